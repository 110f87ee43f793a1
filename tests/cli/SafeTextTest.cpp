// Text from outside the tool as its messages show it.
#include "SafeText.h"

#include <gtest/gtest.h>

#include <string>

using namespace pinvale::cli;

TEST(SafeTextTest, ControlBytesAndInvalidUtf8AreEscaped)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    // Control bytes and invalid UTF-8 become \xHH with uppercase hex, while valid multi-byte
    // characters pass through unchanged.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"bell\a and escape \x1b[2J", "bell\\x07 and escape \\x1B[2J"},
        {std::string("nul\0cr\r\nlf del\x7f", 15), "nul\\x00cr\\x0D\\x0Alf del\\x7F"},
        {"J-\xff\xc3", "J-\\xFF\\xC3"},
        {"Fuse を消す \xc3\xa9", "Fuse を消す \xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

TEST(SafeTextTest, LongArgumentsAreCutAfterSixtyCharacters)
{
    // Exactly the limit, so the third case shows that nothing is cut at the boundary.
    const std::string sixty(SHOWN_ARGUMENT_LENGTH, 'x');
    struct Case {
        std::string argument;
        std::string quoted;
    };
    // One character past the limit adds an ellipsis; a 120 KiB argument is cut to the same length.
    const Case cases[] = {
        {"PB7", "'PB7'"},
        {"", "''"},
        {sixty, "'" + sixty + "'"},
        {sixty + "y", "'" + sixty + "\u2026'"},
        {std::string(120 * 1024, 'z'), "'" + std::string(SHOWN_ARGUMENT_LENGTH, 'z') + "\u2026'"},
        // Characters, not bytes: a three-byte character is never split.
        {std::string(SHOWN_ARGUMENT_LENGTH - 1, 'x') + "を消す", "'" + std::string(SHOWN_ARGUMENT_LENGTH - 1, 'x') + "を\u2026'"},
    };
    // The failure message shows only the first 80 bytes, so a huge case cannot flood the output.
    for (const Case& c : cases) EXPECT_EQ(QuotedArgument(c.argument), c.quoted) << c.quoted.substr(0, 80);
}
