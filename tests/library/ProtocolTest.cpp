#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace pinvale;

TEST(ProtocolTest, StateReplyAnalogValuesAreUnsignedLittleEndianFromOddOffsets)
{
    const std::array<std::uint8_t, 9> report{0, 0x43, 0x00, 0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF};
    const StateReply reply = DecodeStateReply(report.data());
    EXPECT_EQ(reply.Mode(), ReadMode::D1A3);
    EXPECT_EQ(reply.adc0, 256);
    EXPECT_EQ(reply.adc2, 1023);
    EXPECT_EQ(reply.adc3, 65535);
}

TEST(ProtocolTest, LineBitsIgnoreTheUpperFourBits)
{
    const std::array<std::uint8_t, 9> report{0, 0x40, 0xF9, 0, 0, 0, 0, 0, 0};
    const StateReply reply = DecodeStateReply(report.data());
    EXPECT_EQ(reply.lineBits, LINE_PB5 | LINE_PB0);
}

TEST(ProtocolTest, OnlyTheFourModeCommandsAreReadModes)
{
    EXPECT_EQ(ReadModeFromCode(0x40), ReadMode::D4A0);
    EXPECT_EQ(ReadModeFromCode(0x43), ReadMode::D1A3);
    EXPECT_FALSE(ReadModeFromCode(0x00));
    EXPECT_FALSE(ReadModeFromCode(0x3F));
    EXPECT_FALSE(ReadModeFromCode(0x44));
}

TEST(ProtocolTest, AnalogChannelsTakeLinesFromPb5Downwards)
{
    EXPECT_EQ(DigitalLines(ReadMode::D4A0), 0x0F);
    EXPECT_EQ(DigitalLines(ReadMode::D3A1), LINE_PB4 | LINE_PB3 | LINE_PB0);
    EXPECT_EQ(DigitalLines(ReadMode::D2A2), LINE_PB3 | LINE_PB0);
    EXPECT_EQ(DigitalLines(ReadMode::D1A3), LINE_PB0);
    EXPECT_EQ(AnalogChannelCount(ReadMode::D2A2), 2);
}
