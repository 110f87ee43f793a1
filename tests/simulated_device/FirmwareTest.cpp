// The device model: what the firmware keeps and answers, seen at the wire
// (reports without their report-ID byte).
#include "PinvaleFirmware.h"
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace pinvale;
using pinvale::sim::PinvaleFirmware;

namespace {

void Send(PinvaleFirmware& firmware, std::uint8_t command, std::uint8_t op1 = 0, std::uint8_t op2 = 0)
{
    const std::array<std::uint8_t, 8> payload{command, op1, op2, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    firmware.OnSetReport(payload);
}

std::array<std::uint8_t, 8> Get(PinvaleFirmware& firmware)
{
    std::array<std::uint8_t, 8> payload{};
    payload.fill(0xEE);
    firmware.OnGetReport(payload);
    return payload;
}

} // namespace

TEST(FirmwareTest, WriteDataChangesOnlyTheMaskedLines)
{
    struct Case {
        std::uint8_t before, data, mask, after;
    };
    const Case cases[] = {
        {0x0B, 0x04, 0x04, 0x0F},  // raises PB4 alone
        {0x0B, 0x00, 0x00, 0x0B},  // mask 0 changes nothing
        {0x0B, 0x04, 0x0F, 0x04},  // mask 0x0F: every line takes its data bit
        {0x00, 0xFF, 0xFF, 0x0F},  // bits 7 to 4 are not lines
    };
    for (const Case& c : cases) {
        PinvaleFirmware firmware;
        Send(firmware, CMD_SET_DIRECTION, 0x0F);
        firmware.SetOutputLevels(c.before);
        Send(firmware, CMD_WRITE_DATA, c.data, c.mask);
        EXPECT_EQ(firmware.OutputLevels(), c.after) << int(c.before) << " " << int(c.data) << " " << int(c.mask);
        EXPECT_EQ(Get(firmware)[1], c.after);
    }
}

TEST(FirmwareTest, OutputsReadTheirDrivenLevelAndInputsWhatIsWired)
{
    PinvaleFirmware firmware;
    Send(firmware, CMD_WRITE_DATA, 0x0F, 0x0F);
    Send(firmware, CMD_SET_DIRECTION, 0x07);  // PB5 input, the rest outputs
    EXPECT_EQ(Get(firmware)[1], 0x07);
    firmware.SetExternalLevels(0x08);
    EXPECT_EQ(Get(firmware)[1], 0x0F);
    Send(firmware, CMD_SET_DIRECTION, 0x00);
    EXPECT_EQ(Get(firmware)[1], 0x08);
}

// As on the chip, whose digital input is off while a pin feeds the ADC, a
// line in analog use reads 0, whether it is driven high or wired high.
TEST(FirmwareTest, LinesInAnalogUseReadZero)
{
    const struct {
        std::uint8_t mode;
        std::uint8_t bits;
    } cases[] = {{CMD_MODE_D4A0, 0x0F}, {CMD_MODE_D3A1, 0x07}, {CMD_MODE_D2A2, 0x03}, {CMD_MODE_D1A3, 0x01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.mode});
        PinvaleFirmware firmware;
        Send(firmware, c.mode);
        firmware.SetExternalLevels(0x0F);
        EXPECT_EQ(Get(firmware)[1], c.bits);
        Send(firmware, CMD_WRITE_DATA, 0x0F, 0x0F);
        Send(firmware, CMD_SET_DIRECTION, 0x0F);
        EXPECT_EQ(Get(firmware)[1], c.bits);
        EXPECT_EQ(firmware.LineLevels(), 0x0F);  // the pins themselves are high
    }
}

TEST(FirmwareTest, ValueRequestAnswersTheNextGetOnly)
{
    PinvaleFirmware firmware;
    firmware.SetVersion(200);
    Send(firmware, CMD_WRITE_ID, 42);
    Send(firmware, CMD_READ_VERSION);
    EXPECT_EQ(Get(firmware)[1], 200);
    Send(firmware, CMD_READ_ID);
    EXPECT_EQ(Get(firmware)[1], 42);
    const auto state = Get(firmware);
    EXPECT_EQ(state[0], CMD_MODE_D4A0);
    EXPECT_EQ(state[1], 0x00);  // line bits again, not the ID
}

TEST(FirmwareTest, StateReplyCarriesTheValuesOfTheModesChannelsOnly)
{
    PinvaleFirmware firmware;
    firmware.SetAnalog(0, 256);
    firmware.SetAnalog(1, 1023);
    firmware.SetAnalog(2, 65535);
    Send(firmware, CMD_MODE_D1A3);
    EXPECT_EQ(Get(firmware), (std::array<std::uint8_t, 8>{0x43, 0, 0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF}));
    Send(firmware, CMD_MODE_D3A1);
    EXPECT_EQ(Get(firmware), (std::array<std::uint8_t, 8>{0x41, 0, 0x00, 0x01, 0, 0, 0, 0}));
}

TEST(FirmwareTest, LongerReportsAreZeroBeyondTheReplyAndShorterOnesTruncated)
{
    PinvaleFirmware firmware;
    firmware.SetAnalog(2, 0x1234);
    Send(firmware, CMD_MODE_D1A3);
    std::vector<std::uint8_t> longer(20, 0xEE);
    firmware.OnGetReport(longer);
    EXPECT_EQ(longer[6], 0x34);
    EXPECT_EQ(longer[7], 0x12);
    for (std::size_t i = 8; i < longer.size(); ++i) EXPECT_EQ(longer[i], 0) << i;
    std::vector<std::uint8_t> shorter(3, 0xEE);
    firmware.OnGetReport(shorter);
    EXPECT_EQ(shorter, (std::vector<std::uint8_t>{0x43, 0, 0}));
}

TEST(FirmwareTest, UnknownCommandsAndEmptyReportsChangeNothing)
{
    PinvaleFirmware firmware;
    Send(firmware, 0x44, 0xFF, 0xFF);
    Send(firmware, 0x03, 0xFF, 0xFF);
    firmware.OnSetReport({});
    EXPECT_EQ(firmware.Mode(), CMD_MODE_D4A0);
    EXPECT_EQ(firmware.Directions(), 0);
    EXPECT_EQ(firmware.OutputLevels(), 0);
    EXPECT_FALSE(firmware.PendingValue());
}
