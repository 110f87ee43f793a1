// Instruction frames, instruction tables, SDO alignment and the wiring prompt.
#include "HvspFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pinvale::hvsp;

namespace {

// Turns a frame into plain (data, mask) int pairs, so that it can be compared with a brace list
// and any mismatch prints as numbers.
std::vector<std::pair<int, int>> Pairs(const Frame& frame)
{
    std::vector<std::pair<int, int>> pairs;
    for (const LineWrite& write : frame) pairs.emplace_back(write.data, write.mask);
    return pairs;
}

} // namespace

TEST(HvspFrame, LoadWriteFuseCommandGivesTheListedWrites)
{
    // The 23 writes of one frame. The first write clears all four lines (mask 0x0F). Then each of
    // the 11 bits takes a data write with SCI low, followed by {0x04, 0x04}, which raises only
    // SCI. That is the leading 0, the 8 bits MSB first and two trailing 0s, and a last clear. For
    // bit 6, SDI 0x40 and SII 0x4C both have the bit set, so the data write is SDI|SII = 0x03.
    const std::vector<std::pair<int, int>> expected = {
        {0x00, 0x0F}, {0x04, 0x04},
        {0x00, 0x0F}, {0x04, 0x04}, {0x03, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04},
        {0x00, 0x0F}, {0x04, 0x04}, {0x02, 0x0F}, {0x04, 0x04}, {0x02, 0x0F}, {0x04, 0x04},
        {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04},
        {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}};
    EXPECT_EQ(Pairs(BuildFrame({0x40, 0x4C})), expected);
}

TEST(HvspFrame, FuseHighDataBitsAreListedValues)
{
    const Frame frame = BuildFrame({0xDF, 0x2C});
    // Worked from SDI 0xDF = 1101 1111 and SII 0x2C = 0010 1100, bit 7 down to bit 0. For example,
    // bit 5 has SDI 0 and SII 1, which gives 0x02, and bits 3 and 2 have both set, which gives
    // 0x03.
    const int bitData[8] = {0x01, 0x01, 0x02, 0x01, 0x03, 0x03, 0x01, 0x01};
    for (int bit = 0; bit < 8; ++bit) {
        // Index 2 skips the opening clear and the leading bit's edge. Data bit 7-k sits at 2+2k,
        // and its SCI-only rising write follows it.
        const std::size_t call = 2 + 2 * static_cast<std::size_t>(bit);  // calls 3, 5, ... 17 (1-based)
        EXPECT_EQ(frame[call].data, bitData[bit]) << "bit " << 7 - bit;
        EXPECT_EQ(frame[call].mask, 0x0F);
        EXPECT_EQ(frame[call + 1].data, 0x04);
        EXPECT_EQ(frame[call + 1].mask, 0x04);
    }
}

// For every pair of bytes: replaying the writes on four lines, SDI and SII
// change only while SCI is low, PB5 and bits 7..4 are never driven high,
// sampling at the 11 rising edges gives 0, the two bytes MSB first, 0, 0, and
// every line ends low.
TEST(HvspFrame, EveryInstructionIsAWellFormedElevenBitFrame)
{
    // All 65536 (SDI, SII) pairs are checked, so the checks hold for every byte value, not just
    // the tabled instructions.
    for (int sdi = 0; sdi < 256; ++sdi) {
        for (int sii = 0; sii < 256; ++sii) {
            const Instruction instruction{static_cast<std::uint8_t>(sdi), static_cast<std::uint8_t>(sii)};
            std::uint8_t lines = 0x0F;  // start from an arbitrary state: the first write sets all
            std::uint16_t sdiBits = 0, siiBits = 0;
            int edges = 0;
            for (const LineWrite& write : BuildFrame(instruction)) {
                ASSERT_EQ(write.data & ~write.mask, 0) << sdi << "," << sii;
                ASSERT_EQ(write.data & 0xF8, 0) << "PB5 or a high bit driven: " << sdi << "," << sii;
                const auto next = static_cast<std::uint8_t>((lines & ~write.mask) | write.data);
                const bool sciWasHigh = (lines & SCI_LINE) != 0;
                if (sciWasHigh && (next & SCI_LINE) != 0) {
                    ASSERT_EQ(next & (SDI_LINE | SII_LINE), lines & (SDI_LINE | SII_LINE))
                        << "SDI/SII changed while SCI high: " << sdi << "," << sii;
                }
                // A low-to-high SCI change is where the chip samples. Each sample shifts the
                // current SDI and SII levels into 16-bit accumulators, which have room for all 11
                // bits.
                if (!sciWasHigh && (next & SCI_LINE) != 0) {
                    ASSERT_EQ(next & (SDI_LINE | SII_LINE), lines & (SDI_LINE | SII_LINE))
                        << "SDI/SII changed with the rising edge: " << sdi << "," << sii;
                    sdiBits = static_cast<std::uint16_t>((sdiBits << 1) | ((next & SDI_LINE) ? 1 : 0));
                    siiBits = static_cast<std::uint16_t>((siiBits << 1) | ((next & SII_LINE) ? 1 : 0));
                    ++edges;
                }
                lines = next;
            }
            ASSERT_EQ(edges, 11);
            // The 11 sampled bits are 0, the byte, 0, 0, so the accumulator is the byte shifted
            // left by two. For example, SDI 0x40 gives 0x100.
            ASSERT_EQ(sdiBits, sdi << 2);
            ASSERT_EQ(siiBits, sii << 2);
            // Every frame must leave SDI, SII, SCI and the SDO bit low, so that frames can follow
            // one another from a known state.
            ASSERT_EQ(lines, 0);
        }
    }
}

// Each write-fuse table has four instructions and each read table has three. The tables are
// compared as whole vectors with ==, and the case name is printed on failure.
TEST(HvspInstructions, TablesMatchTheChipsInstructionSet)
{
    struct Case {
        const char* name;
        std::vector<Instruction> actual;
        std::vector<Instruction> expected;
    };
    // Copies whatever the table function returns (anything with begin/end) into a vector, so it
    // can be compared with the expected list.
    auto vec = [](const auto& array) { return std::vector<Instruction>(array.begin(), array.end()); };
    const Case cases[] = {
        {"write fuse low 0x62", vec(WriteFuseLowInstructions(0x62)),
         {{0x40, 0x4C}, {0x62, 0x2C}, {0x00, 0x64}, {0x00, 0x6C}}},
        {"write fuse high 0xDF", vec(WriteFuseHighInstructions(0xDF)),
         {{0x40, 0x4C}, {0xDF, 0x2C}, {0x00, 0x74}, {0x00, 0x7C}}},
        {"read fuse low", vec(ReadFuseLowInstructions()), {{0x04, 0x4C}, {0x00, 0x68}, {0x00, 0x6C}}},
        {"read fuse high", vec(ReadFuseHighInstructions()), {{0x04, 0x4C}, {0x00, 0x7A}, {0x00, 0x7E}}},
        {"read fuse extended", vec(ReadFuseExtendedInstructions()), {{0x04, 0x4C}, {0x00, 0x6A}, {0x00, 0x6E}}},
        {"read lock bits", vec(ReadLockBitsInstructions()), {{0x04, 0x4C}, {0x00, 0x78}, {0x00, 0x7C}}},
        {"read signature byte 2", vec(ReadSignatureInstructions(2)),
         {{0x08, 0x4C}, {0x02, 0x0C}, {0x00, 0x68}, {0x00, 0x6C}}},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.actual == c.expected) << c.name;
}

TEST(HvspInstructions, WiringAndConstants)
{
    EXPECT_EQ(SDI_LINE, 0x01);
    EXPECT_EQ(SII_LINE, 0x02);
    EXPECT_EQ(SCI_LINE, 0x04);
    EXPECT_EQ(SDO_LINE, 0x08);
    // Wiring sets all four direction bits. Programming differs only by clearing the SDO bit 0x08,
    // which is what ReleaseSdo uses.
    EXPECT_EQ(DIRECTIONS_WIRING, 0x0F);
    EXPECT_EQ(DIRECTIONS_PROGRAMMING, 0x07);
    EXPECT_EQ(DEFAULT_FUSE_LOW, 0x62);
    EXPECT_EQ(DEFAULT_FUSE_HIGH, 0xDF);
    // This is the default wait limit that the programmer tests see as 1000 state reads.
    EXPECT_EQ(SDO_WAIT_READS, 1000);
}

// The read byte: bit 7 after the first rising edge of the frame, bit 0 after
// the eighth, nothing after the last three.
TEST(HvspInstructions, SdoAlignment)
{
    // Edges are counted from 0. The byte is shifted out MSB first on the first eight edges, and
    // the three trailing edges carry no data bit, so they map to -1.
    const int expected[11] = {7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1};
    for (int edge = 0; edge < 11; ++edge) EXPECT_EQ(SdoBitAfterRisingEdge(edge), expected[edge]) << edge;
    // An edge index below the frame also maps to -1.
    EXPECT_EQ(SdoBitAfterRisingEdge(-1), -1);
}

TEST(HvspInstructions, ChipNames)
{
    // Only the three listed signatures have names. Any other three bytes give nullptr rather than
    // a string.
    EXPECT_STREQ(ChipName({0x1E, 0x91, 0x08}), "ATtiny25");
    EXPECT_STREQ(ChipName({0x1E, 0x92, 0x06}), "ATtiny45");
    EXPECT_STREQ(ChipName({0x1E, 0x93, 0x0B}), "ATtiny85");
    EXPECT_EQ(ChipName({0x1E, 0x95, 0x0F}), nullptr);
    EXPECT_EQ(ChipName({0xFF, 0xFF, 0xFF}), nullptr);
    EXPECT_EQ(ChipName({0x00, 0x00, 0x00}), nullptr);
}

// The prompt, byte for byte; the Japanese is spelled as UTF-8 escapes so the
// check does not depend on how this file is read.
TEST(HvspPrompt, NineLinesExactBytes)
{
    const std::string expected =
        "Pinvale --> Fuse \xE3\x82\x92\xE6\xB6\x88\xE3\x81\x99 Tiny45\n"
        "4pin (GND) --> 4pin (GND)\n"
        "5pin (PB0) --> 5pin (SDI)\n"
        "2pin (PB3) --> 6pin (SII)\n"
        "3pin (PB4) --> 2pin (SCI)\n"
        "1pin (PB5) --> 7pin (SDO)\n"
        "5V         --> 8pin (Vcc)\n"
        "12V        --> 1pin (#RESET)\n"
        " \xE3\x81\xA8\xE9\xA0\x86\xE7\x95\xAA\xE3\x81\xAB\xE7\xB9\x8B\xE3\x81\x92\xE3\x81\xA6"
        "\xE3\x81\x8B\xE3\x82\x89 [OK] \xE3\x82\x92\xE6\x8A\xBC\xE3\x81\x97\xE3\x81\xA6"
        "\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82";
    // Comparing as std::string checks the length as well as every byte, so an extra or missing
    // character fails.
    EXPECT_EQ(std::string(WiringPrompt(CONFIRM_WITH_OK)), expected);
}

TEST(HvspPrompt, ArrowsLineUpAndNoTrailingLineFeed)
{
    std::vector<std::string> lines;
    std::string text(WiringPrompt(CONFIRM_WITH_OK));
    std::size_t start = 0;
    // Each '\n' ends one line, and the text after the last '\n' is added afterwards. A trailing
    // line feed would therefore show up as an extra empty line and break the count of 9.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 9u);
    // The seven wiring rows all have their arrow at column 11, so they line up in the message box.
    for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(lines[i].find("-->"), 11u) << lines[i];
    // The last line starts with exactly one space.
    EXPECT_EQ(lines[8].substr(0, 1), " ");
    EXPECT_NE(lines[8].substr(0, 2), "  ");
    EXPECT_NE(text.back(), '\n');
}
