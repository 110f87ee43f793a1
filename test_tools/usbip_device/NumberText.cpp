/*
 * Strict parsing of unsigned digit strings, with a hexadecimal prefix check on top.
 */
#include "NumberText.h"

namespace pinvale::usbip {
namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above any base, so an unknown character always fails the digit check.
    return 99;
}

} // namespace

std::optional<long> ParseDigits(std::string_view text, int base, long max)
{
    if (text.empty()) return std::nullopt;
    long value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c);
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit: ParseDigits("1f", 16, 40) gives 31.
        if (value > max) return std::nullopt;
    }
    return value;
}

std::optional<long> ParseDecimalOrHex(std::string_view text, long max)
{
    // "0x" alone is not taken as hex; it falls through to decimal and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseDigits(text.substr(2), 16, max);
    }
    return ParseDigits(text, 10, max);
}

} // namespace pinvale::usbip
