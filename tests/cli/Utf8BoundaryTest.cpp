// Where the console stream may cut the tool's UTF-8 text.
#include "Utf8Boundary.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using pinvale::cli::CompleteUtf8Length;

TEST(Utf8Boundary, HoldsBackOnlyAnUnfinishedCharacter)
{
    using namespace std::string_view_literals;
    const struct {
        std::string_view bytes;
        std::size_t complete;
    } cases[] = {
        {""sv, 0},
        {"abc"sv, 3},
        {"a\xC3"sv, 1},                  // first byte of "ä"
        {"a\xC3\xA4"sv, 3},
        {"\xE3\x82"sv, 0},               // two of the three bytes of "を"
        {"x\xE3\x82\x92"sv, 4},
        {"\xF0\x9F\x98"sv, 0},           // three of the four bytes of an emoji
        {"\xF0\x9F\x98\x80!"sv, 5},
        {"\x80\x80"sv, 2},               // stray continuation bytes: the converter replaces them
        {"x\x80\x80\x80\x80"sv, 5},      // more than any character has
        {"a\xFF"sv, 2},                  // a byte that begins no character
        {"a\xC3\xA4\xA4"sv, 4},          // one continuation byte too many
    };
    for (const auto& c : cases) EXPECT_EQ(CompleteUtf8Length(c.bytes), c.complete) << testing::PrintToString(c.bytes);
}

} // namespace
