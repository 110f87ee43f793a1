/*
 * Parses the tool's numeric, line-bit and read-mode arguments and formats bytes in hex. SplitBase
 * and DigitValue serve both number parsers: SplitBase strips a 0x or 0b prefix, and DigitValue
 * rates each character against the base. ParseLineBits treats text that starts with a digit as a
 * number and anything else as comma-joined line names, which LineByName looks up.
 */
#include "Arguments.h"
#include "SafeText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pinvale::cli {
namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is at least any base, so the base check rejects every non-digit.
    return 99;
}

// The digits after an optional 0x/0b prefix, and their base.
std::pair<std::string_view, unsigned> SplitBase(std::string_view text)
{
    // The prefix counts only with a digit after it, so "0x" stays in base 10 and then fails on
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return {text.substr(2), 16};
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) return {text.substr(2), 2};
    return {text, 10};
}

bool LooksNumeric(std::string_view text)
{
    // Only the first character decides: "9x" counts as a number and then fails the digit check,
    // while "PB5" goes to the name lookup.
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

std::uint8_t LineByName(std::string_view name, std::string_view whole, std::string_view what)
{
    const std::string upper = [&] {
        std::string u(name);
        std::transform(u.begin(), u.end(), u.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return u;
    }();
    for (const LineInfo& line : LINES) {
        // Names are compared in upper case, so "pb5" matches PB5.
        if (upper == line.name) return line.mask;
    }
    // An empty piece comes from two commas in a row or from a comma at either end, e.g. "PB5,".
    if (name.empty()) throw UsageError(QuotedArgument(whole) + " is not valid " + std::string(what) + ": a line name is missing between commas.");
    throw UsageError(QuotedArgument(name) + " is not a line name: " + std::string(what) +
                     " takes a number (0x09, 0b1001, 9) or line names from PB5, PB4, PB3, PB0 (PB5,PB0).");
}

} // namespace

std::uint32_t ParseNumber(std::string_view text, std::uint32_t maximum, std::string_view what)
{
    const auto [digits, base] = SplitBase(text);
    if (digits.empty()) throw UsageError(std::string(what) + " is missing a number.");
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = DigitValue(c);
        if (digit >= static_cast<int>(base)) {
            throw UsageError(QuotedArgument(text) + " is not a number: " + std::string(what) +
                             " takes decimal, hexadecimal (0x..) or binary (0b..) digits.");
        }
        value = value * base + static_cast<unsigned>(digit);
        // Stopping once past maximum keeps value from overflowing: before the check below, it is
        // at most maximum times 16 plus 15.
        if (value > maximum) break;
    }
    if (value > maximum) {
        throw UsageError(QuotedArgument(text) + " is out of range: " + std::string(what) + " goes from 0 to " +
                         std::to_string(maximum) + ".");
    }
    return static_cast<std::uint32_t>(value);
}

std::uint8_t ParseLineBits(std::string_view text, std::string_view what)
{
    if (text.empty()) throw UsageError(std::string(what) + " is empty: give a number or line names.");
    if (LooksNumeric(text)) {
        const auto [digits, base] = SplitBase(text);
        const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&, b = base](char c) {
            return DigitValue(c) < static_cast<int>(b);
        });
        if (!allDigits) {
            throw UsageError(QuotedArgument(text) + " is not valid " + std::string(what) +
                             ": use a number (0x09, 0b1001, 9) or line names (PB5,PB0).");
        }
        std::uint64_t value = 0;
        // Clamped at 0x100, above any valid value, so a long digit string cannot overflow before
        // the range check.
        for (char c : digits) value = std::min<std::uint64_t>(value * base + static_cast<unsigned>(DigitValue(c)), 0x100);
        if (value > ALL_LINES) {
            throw UsageError(QuotedArgument(text) + " is out of range: " + std::string(what) +
                             " goes from 0 to 0x0F (four lines).");
        }
        return static_cast<std::uint8_t>(value);
    }
    std::uint8_t bits = 0;
    std::size_t start = 0;
    while (true) {
        // Each comma-separated name ORs in its line's mask, so repeating a name changes nothing.
        const std::size_t comma = text.find(',', start);
        const std::string_view name = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        bits |= LineByName(name, text, what);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return bits;
}

ReadMode ParseReadMode(std::string_view text)
{
    if (const std::optional<ReadMode> mode = ReadModeFromName(text)) return *mode;
    throw UsageError(QuotedArgument(text) + " is not a read mode: use D4A0, D3A1, D2A2 or D1A3 (any letter case).");
}

std::string HexByte(std::uint8_t value)
{
    char text[8];
    // %02X pads to two upper-case digits: 9 gives "0x09" and 255 gives "0xFF".
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

} // namespace pinvale::cli
