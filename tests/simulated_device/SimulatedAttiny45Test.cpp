// The simulated ATtiny45 on its own: frames, malformed frames, the SDO levels
// of a read edge by edge, the write-busy time, and attaching to a device.
#include "HvspFixture.h"
#include "HvspFrames.h"
#include "SimulatedAttiny45.h"

#include <vector>

using namespace pinvale::hvsp;
using pinvale::sim::Attiny45Config;
using pinvale::sim::SimulatedAttiny45;

namespace {

constexpr std::uint8_t PROGRAMMING_OUTPUTS = 0x07;

// Plays a frame's writes on the chip as the device's output lines would.
class LineDriver {
public:
    explicit LineDriver(SimulatedAttiny45& chip) : m_chip(chip) {}

    void Play(LineWrite write)
    {
        m_levels = static_cast<std::uint8_t>((m_levels & ~write.mask) | (write.data & write.mask));
        m_chip.OnDeviceLines(PROGRAMMING_OUTPUTS, m_levels & PROGRAMMING_OUTPUTS);
    }
    void Send(Instruction instruction)
    {
        for (const LineWrite& write : BuildFrame(instruction)) Play(write);
    }
    // SDO after each rising edge of the frame.
    std::vector<int> SdoAfterEdges(Instruction instruction)
    {
        std::vector<int> levels;
        for (const LineWrite& write : BuildFrame(instruction)) {
            Play(write);
            if (write.mask == SCI_LINE) levels.push_back((m_chip.DrivenLevels() & SDO_LINE) ? 1 : 0);
        }
        return levels;
    }

private:
    SimulatedAttiny45& m_chip;
    std::uint8_t m_levels = 0;
};

} // namespace

// Fuse high 0x5F = 0101 1111: bit 7 follows the first rising edge of the last
// frame, bit 0 the eighth; SDO is high (ready) before and after.
TEST(SimulatedAttiny45, ReadByteComesOutAfterTheFirstEightRisingEdges)
{
    SimulatedAttiny45 chip;  // fuse high 0x5F
    LineDriver lines(chip);
    lines.Send({0x04, 0x4C});
    const std::vector<int> duringSelect = lines.SdoAfterEdges({0x00, 0x7A});
    EXPECT_EQ(duringSelect, std::vector<int>(11, 1));
    const std::vector<int> duringLast = lines.SdoAfterEdges({0x00, 0x7E});
    EXPECT_EQ(duringLast, (std::vector<int>{0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(chip.DrivenLevels() & SDO_LINE, SDO_LINE);
    EXPECT_EQ(chip.DrivenLines(), SDO_LINE);
}

TEST(SimulatedAttiny45, DecodesFramesAndCountsMalformedOnes)
{
    SimulatedAttiny45 chip;
    LineDriver lines(chip);
    lines.Send({0x40, 0x4C});
    lines.Send({0x62, 0x2C});
    ASSERT_EQ(chip.Frames().size(), 2u);
    EXPECT_EQ(chip.Frames()[1].sdi, 0x62);
    EXPECT_EQ(chip.Frames()[1].sii, 0x2C);

    // A frame whose leading bit is 1 on SII: 11 edges, ignored.
    lines.Play({0x02, 0x0F});
    lines.Play({0x04, 0x04});
    for (int bit = 0; bit < 10; ++bit) {
        lines.Play({0x00, 0x0F});
        lines.Play({0x04, 0x04});
    }
    lines.Play({0x00, 0x0F});
    EXPECT_EQ(chip.MalformedFrames(), 1u);
    EXPECT_EQ(chip.Frames().size(), 2u);

    // The pending fuse write still completes with the data loaded before.
    lines.Send({0x00, 0x64});
    lines.Send({0x00, 0x6C});
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.MalformedFrames(), 1u);
}

TEST(SimulatedAttiny45, OnlyRisingEdgesOfAnOutputClockCount)
{
    SimulatedAttiny45 chip;
    // SCI high while the device does not drive it: no edge.
    chip.OnDeviceLines(0x03, 0x04);
    chip.OnDeviceLines(0x07, 0x00);
    chip.OnDeviceLines(0x07, 0x04);  // one edge
    chip.OnDeviceLines(0x07, 0x04);  // still high: no edge
    chip.OnDeviceLines(0x07, 0x05);  // SDI changes while high: no edge
    for (int edge = 1; edge < 11; ++edge) {
        chip.OnDeviceLines(0x07, 0x00);
        chip.OnDeviceLines(0x07, 0x04);
    }
    ASSERT_EQ(chip.Frames().size(), 1u);
    EXPECT_EQ(chip.Frames()[0].sdi, 0x00);
    EXPECT_EQ(chip.Frames()[0].sii, 0x00);
    EXPECT_EQ(chip.UnknownInstructions(), 1u);
}

TEST(SimulatedAttiny45, SdoLowForTheConfiguredStateReads)
{
    Attiny45Config config;
    config.busyStateReads = 2;
    SimulatedAttiny45 chip(config);
    LineDriver lines(chip);
    for (Instruction instruction : WriteFuseHighInstructions(0xDF)) lines.Send(instruction);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    std::vector<int> sdo;
    for (int read = 0; read < 4; ++read) {
        chip.OnStateRead();
        sdo.push_back((chip.DrivenLevels() & SDO_LINE) ? 1 : 0);
    }
    EXPECT_EQ(sdo, (std::vector<int>{0, 0, 1, 1}));

    // Instructions that arrive while a write is in progress are ignored.
    chip.SetNeverRaiseSdo(true);
    for (Instruction instruction : WriteFuseLowInstructions(0x62)) lines.Send(instruction);
    for (Instruction instruction : WriteFuseHighInstructions(0x11)) lines.Send(instruction);
    for (int read = 0; read < 100; ++read) chip.OnStateRead();
    EXPECT_EQ(chip.DrivenLevels() & SDO_LINE, 0);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    EXPECT_EQ(chip.FramesWhileBusy(), 4u);
}

TEST_F(HvspBusTest, ChipIsWiredToTheDevicesLines)
{
    auto& simulated = bus.Attach();
    auto& chip = simulated.AttachAttiny45();
    EXPECT_EQ(simulated.Attiny45(), &chip);
    simulated.Firmware().SetDirections(DIRECTIONS_PROGRAMMING);
    EXPECT_EQ(simulated.Firmware().LineLevels(), SDO_LINE);  // PB5 follows SDO (ready)
    simulated.Firmware().SetDirections(DIRECTIONS_WIRING);
    EXPECT_EQ(simulated.Firmware().LineLevels(), 0x00);      // the device drives PB5 low

    // Replacing the chip detaches the old one.
    Attiny45Config config;
    config.fuseHigh = 0xDF;
    auto& second = simulated.AttachAttiny45(config);
    EXPECT_EQ(simulated.Attiny45(), &second);
    EXPECT_EQ(second.FuseHigh(), 0xDF);
}
