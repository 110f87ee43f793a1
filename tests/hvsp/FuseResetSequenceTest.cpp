// The fuse reset as the console makes it, through CMorvikPinvale alone:
// write 0 under 0x0F, direction 0x0F, (the prompt), direction 0x07, two
// groups of four instructions from the HVSP unit, each followed by a wait of
// at most 1000 state reads for SDO. Every result is ignored, as the console
// does; the device opens on demand.
#include "HvspFixture.h"
#include "HvspFrames.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace pinvale::hvsp;
using pinvale::sim::Attiny45Config;
using pinvale::sim::TransferKind;

namespace {

void SendInstruction(CMorvikPinvale& device, Instruction instruction)
{
    for (const LineWrite& write : BuildFrame(instruction)) device.Write(write.data, write.mask);
}

void WaitForSdo(CMorvikPinvale& device)
{
    for (int read = 0; read < SDO_WAIT_READS; ++read) {
        if ((device.Read(nullptr) & SDO_LINE) != 0) return;
    }
}

void ConsoleFuseReset(CMorvikPinvale& device)
{
    device.Write(0x00, 0x0F);
    device.SetDirection(DIRECTIONS_WIRING);
    // (the prompt is shown here)
    device.SetDirection(DIRECTIONS_PROGRAMMING);
    for (Instruction instruction : WriteFuseLowInstructions(DEFAULT_FUSE_LOW)) SendInstruction(device, instruction);
    WaitForSdo(device);
    for (Instruction instruction : WriteFuseHighInstructions(DEFAULT_FUSE_HIGH)) SendInstruction(device, instruction);
    WaitForSdo(device);
}

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(HvspBusTest, ConsoleSequenceResetsABrickedChip)
{
    Attiny45Config config;
    config.busyStateReads = 0;
    auto& chip = AttachBrickedChip(config);
    CMorvikPinvale device;
    ConsoleFuseReset(device);
    EXPECT_TRUE(device.IsInitialized());  // opened on demand
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    EXPECT_EQ(CountTransfers(TransferKind::Set), 187u);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 2u);
    EXPECT_EQ(chip.MalformedFrames(), 0u);

    const auto& transfers = bus.Transfers();
    ASSERT_GE(transfers.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(transfers[0].bytes.begin(), transfers[0].bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x0F}));
    EXPECT_EQ(std::vector<std::uint8_t>(transfers[1].bytes.begin(), transfers[1].bytes.begin() + 3),
              (std::vector<std::uint8_t>{0x00, 0x02, 0x0F}));
    EXPECT_EQ(std::vector<std::uint8_t>(transfers[2].bytes.begin(), transfers[2].bytes.begin() + 3),
              (std::vector<std::uint8_t>{0x00, 0x02, 0x07}));
    device.Uninitialize();
}

TEST_F(HvspBusTest, ConsoleSequenceWithSlowWrites)
{
    Attiny45Config config;
    config.busyStateReads = 25;
    auto& chip = AttachBrickedChip(config);
    CMorvikPinvale device;
    ConsoleFuseReset(device);
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    EXPECT_EQ(chip.FramesWhileBusy(), 0u);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 52u);
    device.Uninitialize();
}

TEST_F(HvspBusTest, ConsoleSequenceWithSdoNeverHighReadsAThousandTimesPerWait)
{
    Attiny45Config config;
    config.neverRaiseSdo = true;
    auto& chip = AttachBrickedChip(config);
    CMorvikPinvale device;
    ConsoleFuseReset(device);
    EXPECT_EQ(CountTransfers(TransferKind::Set), 187u);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 2000u);
    // The fuse low write started and never finished; the high group was ignored.
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0x5F);
    EXPECT_EQ(chip.FramesWhileBusy(), 4u);
    device.Uninitialize();
}

TEST_F(HvspBusTest, ConsoleSequenceOnALockedChipChangesNothing)
{
    Attiny45Config config;
    config.lockBits = 0xFC;  // LB1 and LB2 programmed
    auto& chip = AttachBrickedChip(config);
    CMorvikPinvale device;
    ConsoleFuseReset(device);
    EXPECT_EQ(chip.FuseLow(), 0x00);
    EXPECT_EQ(chip.FuseHigh(), 0x5F);
    EXPECT_EQ(chip.BlockedFuseWrites(), 2u);
    device.Uninitialize();
}

TEST_F(HvspBusTest, ConsoleSequenceWithoutADeviceMakesEveryCall)
{
    CMorvikPinvale device;
    ConsoleFuseReset(device);
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_TRUE(bus.Transfers().empty());
    // Every call searched again: 187 sets and 2000 reads.
    EXPECT_EQ(bus.CountCalls(pinvale::sim::HidOperation::Enumerate), 2187u);
}

TEST_F(HvspBusTest, TraceShowsTheWholeSequence)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("pinvale-hvsp-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                       ".txt");
    std::filesystem::remove(path);
    ASSERT_TRUE(SetTraceVariable(path.string().c_str()));
    Attiny45Config config;
    config.busyStateReads = 3;
    AttachBrickedChip(config);
    CMorvikPinvale device;
    ConsoleFuseReset(device);
    ASSERT_TRUE(SetTraceVariable(nullptr));
    device.Uninitialize();

    const std::vector<std::string> lines = ReadLines(path);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 187u + 8u);
    std::size_t sets = 0, gets = 0;
    for (const std::string& line : lines) (line.rfind("SET ", 0) == 0 ? sets : gets)++;
    EXPECT_EQ(sets, 187u);
    EXPECT_EQ(gets, 8u);
    EXPECT_EQ(lines[0], "SET 00 00 00 0f 00 00 00 00 00");
    EXPECT_EQ(lines[1], "SET 00 02 0f 00 00 00 00 00 00");
    EXPECT_EQ(lines[2], "SET 00 02 07 00 00 00 00 00 00");
    EXPECT_EQ(lines[3 + 92], "GET 00 40 00 00 00 00 00 00 00");      // SDO still low
    EXPECT_EQ(lines[3 + 92 + 3], "GET 00 40 08 00 00 00 00 00 00");  // SDO high: write done
    EXPECT_EQ(lines.back(), "GET 00 40 08 00 00 00 00 00 00");
}
