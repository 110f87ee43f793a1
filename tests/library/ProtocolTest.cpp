/*
 * Checks the report codec on its own, without a bus: decoding state replies (mode byte, line bits
 * and little-endian analog values), the mapping between read modes, their command codes and names,
 * which lines each mode leaves digital, the command encoders and the value-request sequence, and
 * the device-side encoders read back through the host decoder. Every report is a byte array with
 * the report ID at byte 0, the command or mode at byte 1 and operands from byte 2. No test shares
 * state with another.
 */
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace pinvale;

TEST(ProtocolTest, StateReplyAnalogValuesAreUnsignedLittleEndianFromOddOffsets)
{
    // Byte 1 is mode 0x43 (D1A3); byte 2 holds the lines; the analog values are byte pairs
    // starting at bytes 3, 5 and 7, low byte first: 0x00,0x01 gives 256, 0xFF,0x03 gives 1023, and
    // 0xFF,0xFF gives 65535.
    const std::array<std::uint8_t, 9> report{0, 0x43, 0x00, 0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF};
    const StateReply reply = DecodeStateReply(report.data());
    EXPECT_EQ(reply.Mode(), ReadMode::D1A3);
    EXPECT_EQ(reply.adc0, 256);
    EXPECT_EQ(reply.adc2, 1023);
    EXPECT_EQ(reply.adc3, 65535);
}

TEST(ProtocolTest, LineBitsIgnoreTheUpperFourBits)
{
    // 0xF9 keeps only its low nibble, 0x09, which is bits 3 and 0, the PB5 and PB0 masks.
    const std::array<std::uint8_t, 9> report{0, 0x40, 0xF9, 0, 0, 0, 0, 0, 0};
    const StateReply reply = DecodeStateReply(report.data());
    EXPECT_EQ(reply.lineBits, LINE_PB5 | LINE_PB0);
}

TEST(ProtocolTest, OnlyTheFourModeCommandsAreReadModes)
{
    EXPECT_EQ(ReadModeFromCode(0x40), ReadMode::D4A0);
    EXPECT_EQ(ReadModeFromCode(0x43), ReadMode::D1A3);
    // Only 0x40 to 0x43 are read modes; their neighbours 0x3F and 0x44 give an empty result.
    EXPECT_FALSE(ReadModeFromCode(0x00));
    EXPECT_FALSE(ReadModeFromCode(0x3F));
    EXPECT_FALSE(ReadModeFromCode(0x44));
}

// Mode names as the command names spell them, read in any letter case.
TEST(ProtocolTest, ModeNamesGoBothWays)
{
    // ReadMode values are the mode command codes themselves, so the loop casts each code from D4A0
    // to D1A3 and checks that its name reads back as the same mode.
    for (std::uint8_t code = CMD_MODE_D4A0; code <= CMD_MODE_D1A3; ++code) {
        const auto mode = static_cast<ReadMode>(code);
        EXPECT_EQ(ReadModeFromName(ShortModeName(mode)), mode) << ShortModeName(mode);
    }
    EXPECT_STREQ(ShortModeName(ReadMode::D3A1), "D3A1");
    EXPECT_EQ(ReadModeFromName("d2a2"), ReadMode::D2A2);
    EXPECT_EQ(ReadModeFromName("D1a3"), ReadMode::D1A3);
    // Names must match in full: a missing or extra digit, a digit outside the range, a hex code or
    // a trailing space is refused.
    const char* notModes[] = {"", "D4A", "D4A00", "d0a4", "D5A0", "0x40", "D4A0 "};
    for (const char* name : notModes) EXPECT_EQ(ReadModeFromName(name), std::nullopt) << name;
}

TEST(ProtocolTest, AnalogChannelsTakeLinesFromPb5Downwards)
{
    // Each analog channel takes one more line, starting from PB5: D4A0 leaves all four lines
    // digital (0x0F), and D1A3 leaves only PB0.
    EXPECT_EQ(DigitalLines(ReadMode::D4A0), 0x0F);
    EXPECT_EQ(DigitalLines(ReadMode::D3A1), LINE_PB4 | LINE_PB3 | LINE_PB0);
    EXPECT_EQ(DigitalLines(ReadMode::D2A2), LINE_PB3 | LINE_PB0);
    EXPECT_EQ(DigitalLines(ReadMode::D1A3), LINE_PB0);
    EXPECT_EQ(AnalogChannelCount(ReadMode::D2A2), 2);
}

// What a reply says of each line and channel: a level or value where its mode
// gives one, nothing for lines in analog use and unused channels; an unknown
// mode code leaves every line a level and no channel a value.
TEST(ProtocolTest, ReplyAnswersLevelsAndValuesOnlyWhereTheModeGivesThem)
{
    using Level = std::optional<bool>;
    using Value = std::optional<std::uint16_t>;
    // Each case uses one line byte, 0xFB, whose low nibble 0xB reads PB4 low and the other three
    // high, and the analog bytes of the first test; 0x00 and 0x44 are unknown mode codes.
    const struct {
        std::uint8_t mode;
        std::array<Level, 4> levels;  // PB5, PB4, PB3, PB0
        std::array<Value, 3> values;  // ADC0, ADC2, ADC3
    } cases[] = {
        {0x40, {true, false, true, true}, {}},
        {0x41, {std::nullopt, false, true, true}, {Value{256}}},
        {0x42, {std::nullopt, std::nullopt, true, true}, {Value{256}, Value{1023}}},
        {0x43, {std::nullopt, std::nullopt, std::nullopt, true}, {Value{256}, Value{1023}, Value{65535}}},
        {0x00, {true, false, true, true}, {}},
        {0x44, {true, false, true, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.mode});
        const std::array<std::uint8_t, 9> report{0, c.mode, 0xFB, 0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF};
        const StateReply reply = DecodeStateReply(report.data());
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(reply.LineLevel(LINES[i].mask), c.levels[i]) << LINES[i].name;
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(reply.ChannelValue(channel), c.values[static_cast<std::size_t>(channel)]) << channel;
        }
        // Channel indices outside 0 to 2 give nothing in every mode.
        EXPECT_EQ(reply.ChannelValue(-1), std::nullopt);
        EXPECT_EQ(reply.ChannelValue(3), std::nullopt);
    }
}

// Every encoder against the bytes the device expects: report ID 0, the
// command, its operands, and every byte after them cleared, whatever the
// buffer held before.
TEST(ProtocolTest, EncodersPutCommandAndOperandsInPlaceAndClearTheRest)
{
    using Report = std::array<std::uint8_t, 10>;
    // Every encoder is given a 10-byte buffer filled with 0xA5 but told its length is 9, so
    // leftover bytes are cleared and the tenth, outside the report, must stay untouched.
    struct Case {
        const char* name;
        void (*encode)(std::uint8_t*, std::size_t);
        Report expected;
    };
    const Case cases[] = {
        {"write", [](std::uint8_t* r, std::size_t n) { EncodeWrite(r, n, 0x09, 0x0B); },
         {0, 0x00, 0x09, 0x0B, 0, 0, 0, 0, 0, 0}},
        {"direction", [](std::uint8_t* r, std::size_t n) { EncodeSetDirection(r, n, 0x07); },
         {0, 0x02, 0x07, 0, 0, 0, 0, 0, 0, 0}},
        {"read mode", [](std::uint8_t* r, std::size_t n) { EncodeReadMode(r, n, ReadMode::D2A2); },
         {0, 0x42, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"write id", [](std::uint8_t* r, std::size_t n) { EncodeWriteId(r, n, 0xFE); },
         {0, 0x01, 0xFE, 0, 0, 0, 0, 0, 0, 0}},
        {"read version", [](std::uint8_t* r, std::size_t n) { EncodeValueRequest(r, n, CMD_READ_VERSION); },
         {0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"read id", [](std::uint8_t* r, std::size_t n) { EncodeValueRequest(r, n, CMD_READ_ID); },
         {0, 0x82, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"get buffer", [](std::uint8_t* r, std::size_t n) { EncodeGetBuffer(r, n); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.fill(0xA5);
        c.encode(report.data(), report.size() - 1);  // the last byte lies outside the report
        Report expected = c.expected;
        expected.back() = 0xA5;
        EXPECT_EQ(report, expected);
    }
}

// A value request always sends its get, and trusts the reply only when both
// transfers moved.
TEST(ProtocolTest, ValueRequestGetsAfterEverySetAndNeedsBothTransfers)
{
    // The set and get lambdas stand in for the transfers; RequestValue must send the command, call
    // the get exactly once whatever the set returned, and give back the value byte only when both
    // returned true.
    struct Case {
        bool setOk, getOk;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {{true, true, 0x2A}, {false, true, std::nullopt}, {true, false, std::nullopt},
                          {false, false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.setOk << " get " << c.getOk);
        std::array<std::uint8_t, 9> report{};
        std::uint8_t sentCommand = 0;
        int gets = 0;
        const auto value = RequestValue(
            report.data(), report.size(), CMD_READ_ID,
            [&](const std::uint8_t* bytes) {
                sentCommand = bytes[COMMAND_OFFSET];
                return c.setOk;
            },
            [&](std::uint8_t* bytes) {
                ++gets;
                bytes[VALUE_OFFSET] = 0x2A;
                return c.getOk;
            });
        EXPECT_EQ(sentCommand, CMD_READ_ID);
        EXPECT_EQ(gets, 1);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(ProtocolTest, DeviceRepliesEncodeWhatTheHostDecodes)
{
    StateReply sent;
    sent.modeCode = CMD_MODE_D1A3;
    // 0xF5 goes out as 0x05; the upper four bits are dropped.
    sent.lineBits = 0xF5;  // only the four line bits travel
    sent.adc0 = 0x0102;
    sent.adc2 = 0x03FF;
    sent.adc3 = 0xBEEF;
    std::array<std::uint8_t, 12> report;
    report.fill(0xA5);
    EncodeStateReply(report.data(), report.size(), sent);
    // The analog values are written low byte first (0x0102 becomes 0x02,0x01), and the bytes after
    // the last value, 9 to 11, are cleared.
    EXPECT_EQ(report, (std::array<std::uint8_t, 12>{0, 0x43, 0x05, 0x02, 0x01, 0xFF, 0x03, 0xEF, 0xBE, 0, 0, 0}));
    const StateReply received = DecodeStateReply(report.data());
    EXPECT_EQ(received.lineBits, 0x05);
    EXPECT_EQ(received.adc3, 0xBEEF);

    report.fill(0xA5);
    // A value reply echoes the command at byte 1, puts the value at byte 2 and clears the rest of
    // the buffer.
    EncodeValueReply(report.data(), report.size(), CMD_MODE_D4A0, 7);
    EXPECT_EQ(report, (std::array<std::uint8_t, 12>{0, 0x40, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}
