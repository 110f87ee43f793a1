/*
 * Tests the command-line parsers for line masks, bounded numbers and read modes. Each failure must
 * be a UsageError whose message quotes the bad text.
 */
#include "Arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace pinvale::cli;

namespace {

struct BitsCase {
    const char* text;
    std::uint8_t bits;
};

struct BadCase {
    const char* text;
    const char* messagePart;
};

// Returns the UsageError's message, or a text that matches no expected part when parse succeeds.
// Any other exception escapes and fails the test.
std::string UsageMessage(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(no usage error)";
}

} // namespace

TEST(LineBitsTest, AcceptsNumbersInEveryBaseAndLineNames)
{
    // Numbers take 0x/0X, 0b or decimal, and leading zeros stay decimal ("00012" is 12). Names
    // ignore case and are ORed, so PB5 is bit 3 and PB0 bit 0, giving 0x09; a repeated name counts
    // once.
    const BitsCase cases[] = {
        {"0x09", 0x09}, {"0X0f", 0x0F}, {"0b1001", 0x09}, {"9", 0x09},      {"0", 0x00},
        {"15", 0x0F},   {"PB5,PB0", 0x09}, {"pb4", 0x04}, {"PB0,PB3,PB4,PB5", 0x0F}, {"PB5,PB5", 0x08},
        {"00012", 12},
    };
    for (const BitsCase& c : cases) EXPECT_EQ(ParseLineBits(c.text, "DATA"), c.bits) << c.text;
}

TEST(LineBitsTest, RejectsBadValuesNamingThem)
{
    // Masks above 0x0F are out of range. An empty piece from a leading or trailing comma rejects
    // the whole text, and an empty text names the argument.
    const BadCase cases[] = {
        {"PB7", "'PB7' is not a line name"},
        {"PB5,PB1", "'PB1' is not a line name"},
        {"0x10", "'0x10' is out of range"},
        {"16", "'16' is out of range"},
        {"0b10000", "'0b10000' is out of range"},
        {"99999999999999999999999", "is out of range"},
        {"0x", "'0x'"},
        {"0b102", "'0b102'"},
        {"9a", "'9a'"},
        {"-1", "'-1'"},
        {"PB5,", "'PB5,'"},
        {",PB5", "',PB5'"},
        {"", "DATA is empty"},
    };
    for (const BadCase& c : cases) {
        // The message is built a second time only to show it when the check fails.
        EXPECT_NE(UsageMessage([&] { ParseLineBits(c.text, "DATA"); }).find(c.messagePart), std::string::npos)
            << c.text << ": " << UsageMessage([&] { ParseLineBits(c.text, "DATA"); });
    }
}

TEST(NumberTest, ParsesWithinLimitsAndNamesValuesOutside)
{
    // The limit itself is accepted.
    EXPECT_EQ(ParseNumber("254", 254, "--id"), 254u);
    EXPECT_EQ(ParseNumber("0xFE", 254, "--id"), 254u);
    EXPECT_EQ(ParseNumber("0b11", 254, "--id"), 3u);
    EXPECT_EQ(ParseNumber("4294967295", 4294967295u, "N"), 4294967295u);
    EXPECT_EQ(UsageMessage([] { ParseNumber("255", 254, "--id"); }), "'255' is out of range: --id goes from 0 to 254.");
    // Far too many digits must not wrap round to a small number.
    EXPECT_NE(UsageMessage([] { ParseNumber("18446744073709551617", 4294967295u, "N"); }).find("out of range"),
              std::string::npos);
    EXPECT_NE(UsageMessage([] { ParseNumber("12ms", 1000, "--interval"); }).find("'12ms' is not a number"),
              std::string::npos);
    // Surrounding spaces make the text invalid rather than being trimmed.
    EXPECT_NE(UsageMessage([] { ParseNumber(" 1", 1000, "N"); }).find("' 1'"), std::string::npos);
}

TEST(ReadModeTest, ParsesTheFourModesOnly)
{
    EXPECT_EQ(ParseReadMode("d4a0"), pinvale::ReadMode::D4A0);
    EXPECT_EQ(ParseReadMode("D3A1"), pinvale::ReadMode::D3A1);
    EXPECT_EQ(ParseReadMode("d2A2"), pinvale::ReadMode::D2A2);
    EXPECT_EQ(ParseReadMode("D1a3"), pinvale::ReadMode::D1A3);
    // Only the four listed modes parse; the error lists them in upper case.
    EXPECT_EQ(UsageMessage([] { ParseReadMode("d0a4"); }), "'d0a4' is not a read mode: use D4A0, D3A1, D2A2 or D1A3 (any letter case).");
    EXPECT_STREQ(pinvale::ShortModeName(pinvale::ReadMode::D2A2), "D2A2");  // how the tool writes a mode
}
