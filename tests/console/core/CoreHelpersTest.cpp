// The core's rules that need no window: the ID field, the system commands,
// the minimised icon's place and the analog texts.
#include "IdField.h"
#include "PortTexts.h"
#include "WindowRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace pinvale::console;

namespace {

// Written as -2147483647 - 1 so the constant keeps type int; the literal 2147483648 does not fit
// in int, so -2147483648 would negate a wider type.
constexpr std::int32_t INT32_LOW = -2147483647 - 1;

} // namespace

TEST(IdField, IsReadLikePercentD)
{
    constexpr auto ok = IdFieldOutcome::Accepted;
    constexpr auto nan = IdFieldOutcome::NotAnInteger;
    constexpr auto range = IdFieldOutcome::OutOfRange;
    struct Case {
        std::string text;
        IdFieldOutcome outcome;
        std::optional<std::int32_t> value;
    };
    // Leading whitespace is skipped, a sign counts only when a digit follows it directly, and
    // reading stops at the first non-digit. An out-of-range number still reports its value,
    // clamped to the int32 limits, so "4294967301" gives 2147483647 and never 5. Only the first 63
    // characters are read, so 63 spaces before "42" leave no digit.
    const Case cases[] = {
        {"42", ok, 42},
        {"0", ok, 0},
        {"255", ok, 255},
        {"+7", ok, 7},
        {" 42xyz", ok, 42},
        {"\t\n12 34", ok, 12},
        {"abc", nan, std::nullopt},
        {"", nan, std::nullopt},
        {"-", nan, std::nullopt},
        {"+ 5", nan, std::nullopt},
        {"\xef\xbc\x95", nan, std::nullopt},  // a full-width digit
        {"300", range, 300},
        {"256", range, 256},
        {"-1", range, -1},
        {"2147483648", range, 2147483647},
        {"4294967301", range, 2147483647},  // 2^32 + 5 never wraps to 5
        {"1099511627818", range, 2147483647},
        {"-9999999999", range, INT32_LOW},
        {std::string(61, ' ') + "42", ok, 42},             // 63 characters read
        {std::string(63, ' ') + "42", nan, std::nullopt},  // the 64th is not
    };
    for (const Case& c : cases) {
        const IdFieldResult result = ParseIdField(c.text);
        // The text is printed in quotes so that leading whitespace shows in a failure.
        EXPECT_EQ(result.outcome, c.outcome) << '"' << c.text << '"';
        EXPECT_EQ(result.value, c.value) << '"' << c.text << '"';
    }
}

TEST(IdField, WarningTexts)
{
    // Each failing outcome has its own fixed warning text, and the range text names the bounds 0
    // to 255.
    EXPECT_EQ(IdFieldWarning(IdFieldOutcome::NotAnInteger), "Enter an integer.");
    EXPECT_EQ(IdFieldWarning(IdFieldOutcome::OutOfRange), "Enter an integer between 0 and 255.");
}

TEST(WindowRules, AboutCommandIgnoresTheLowFourBits)
{
    // 0x0010 and 0x001F both count as About because the low four bits are ignored, and 0x10010
    // counts too, so bits above the low sixteen don't stop the match. 0x0020 and 0x0000 do not
    // count.
    const std::pair<std::uint32_t, bool> cases[] = {
        {0x0010, true}, {0x001F, true}, {0x0020, false}, {0xF060, false}, {0x0000, false}, {0x10010, true},
    };
    for (const auto& [command, about] : cases) EXPECT_EQ(IsAboutCommand(command), about) << command;
    EXPECT_TRUE(IsSignalsCommand(0x0033));
    EXPECT_FALSE(IsSignalsCommand(0x0010));
}

TEST(WindowRules, MinimisedIconIsCentredTruncatingTowardZero)
{
    // The origin is (client - icon + 1) / 2 with C++ truncation toward zero: 37 gives 6 / 2 = 3,
    // and 0 gives -31 / 2 = -15, not -16.
    const std::pair<int, int> cases[] = {{36, 2}, {37, 3}, {0, -15}, {32, 0}};
    for (const auto& [client, expected] : cases) {
        const IconOrigin origin = MinimisedIconOrigin(client, client, 32, 32);
        EXPECT_EQ(origin.x, expected) << client;
        EXPECT_EQ(origin.y, expected) << client;
        // With a client height of 100 the origin's y is (100 - 32 + 1) / 2 = 34 whatever the
        // width, so each axis is computed on its own.
        EXPECT_EQ(MinimisedIconOrigin(client, 100, 32, 32).y, 34);
    }
}

TEST(WindowRules, DialogsOpenCentredInsideTheWorkArea)
{
    const ScreenRect workArea{0, 0, 1024, 738};  // a taskbar of 30 pixels below
    const struct {
        const char* what;
        int width, height;
        ScreenRect over;
        WindowOrigin expected;
    } cases[] = {
        {"in the work area", 450, 460, workArea, {287, 139}},
        {"odd leftover rounds toward the top left", 451, 461, workArea, {286, 138}},
        {"over its owner", 260, 120, {287, 139, 737, 599}, {382, 309}},
        {"owner near the right edge", 260, 120, {900, 100, 1200, 400}, {764, 190}},
        {"owner above the top left", 260, 120, {-400, -300, 100, 50}, {0, 0}},
        {"wider and taller than the work area", 1200, 900, workArea, {0, 0}},
        {"work area of a second monitor", 400, 300, {1024, 0, 2944, 1050}, {1784, 375}},
    };
    for (const auto& c : cases) {
        // A case whose rectangle starts at x 1024 or beyond is its own work area; every other case
        // uses the primary work area.
        const ScreenRect area = c.over.left >= 1024 ? c.over : workArea;
        const WindowOrigin origin = CentredWindowOrigin(c.width, c.height, c.over, area);
        EXPECT_EQ(origin.x, c.expected.x) << c.what;
        EXPECT_EQ(origin.y, c.expected.y) << c.what;
    }
}

TEST(PortTexts, AnalogTextsFollowTheReplyMode)
{
    using Texts = std::array<std::string, 3>;
    const std::pair<std::uint8_t, std::optional<Texts>> cases[] = {
        {0x43, Texts{"256", "1023", "65535"}},
        {0x42, Texts{"256", "1023", "---"}},
        {0x41, Texts{"256", "---", "---"}},
        {0x40, Texts{"---", "---", "---"}},
        {0x00, std::nullopt},
        {0x44, std::nullopt},
    };
    for (const auto& [mode, texts] : cases) {
        // Each analog value is two bytes, low byte first, starting at index 3: 0x00 0x01 reads as
        // 256 and 0xFF 0x03 as 1023. The mode's low two bits count the values shown, and modes
        // outside 0x40 to 0x43 give no texts at all.
        const std::uint8_t reply[9] = {0x00, mode, 0x00, 0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF};
        EXPECT_EQ(AnalogTexts(reply), texts) << int(mode);
    }
}
