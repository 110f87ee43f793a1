// UTF-8 to and from UTF-16 through the platform's converters.
#include "WindowsText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pinvale::text::Utf16FromUtf8;
using pinvale::text::Utf8FromUtf16;

// One case: the label shown on failure, and the same text in each encoding, which must convert
// exactly into each other.
struct Pair {
    const char* what;
    std::string utf8;
    std::wstring utf16;
};

// The surrogate entry checks that one code point above the basic plane becomes two UTF-16 units.
// The inner NUL entry checks that the whole length is converted, not just the part before the NUL.
const Pair wellFormed[] = {
    {"empty", "", L""},
    {"ASCII", "Read ID", L"Read ID"},
    {"Japanese", "\xe3\x81\xa8\xe9\xa0\x86\xe7\x95\xaa", L"\u3068\u9806\u756a"},
    {"outside the basic plane", "\xf0\x9f\x94\x8c", std::wstring{wchar_t(0xD83D), wchar_t(0xDD0C)}},
    {"inner NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
};

TEST(WindowsText, WellFormedTextsGoBothWays)
{
    for (const Pair& pair : wellFormed) {
        // Tags any failure in this iteration with the case's label.
        SCOPED_TRACE(pair.what);
        EXPECT_EQ(Utf16FromUtf8(pair.utf8), pair.utf16);
        EXPECT_EQ(Utf8FromUtf16(pair.utf16), pair.utf8);
    }
}

TEST(WindowsText, IllFormedTextsGiveNothing)
{
    // Each malformed input must give no result at all, rather than a partial or substituted
    // conversion.
    const std::string badUtf8[] = {"\xc3(", "\xff", "ab\xe3\x81", "\xed\xa0\x80"};
    for (const std::string& text : badUtf8) EXPECT_EQ(Utf16FromUtf8(text), std::nullopt) << text;
    // An unpaired lead surrogate alone, and an unpaired trail surrogate between two letters.
    const std::wstring badUtf16[] = {std::wstring{wchar_t(0xD800)}, std::wstring{L'a', wchar_t(0xDC00), L'b'}};
    for (const std::wstring& units : badUtf16) EXPECT_EQ(Utf8FromUtf16(units), std::nullopt);
}

} // namespace
