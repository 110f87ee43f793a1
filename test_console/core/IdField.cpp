#include "IdField.h"

#include <limits>

namespace pinvale::console {

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

IdFieldResult ParseIdField(std::string_view fullText)
{
    // Only ASCII is ever read, and the first character that is not ends the
    // number: cutting bytes here cuts what is read exactly as cutting
    // characters would.
    const std::string_view text = fullText.substr(0, ID_FIELD_MAX_CHARS);
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !IsAsciiDigit(text[at])) return {IdFieldOutcome::NotAnInteger, std::nullopt};

    // Accumulate with the sign applied, pinned at the 32-bit ends.
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    long long value = 0;
    for (; at < text.size() && IsAsciiDigit(text[at]); ++at) {
        const int digit = text[at] - '0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        if (value < low) value = low;
        if (value > high) value = high;
    }
    const auto number = static_cast<std::int32_t>(value);
    const bool inRange = number >= ID_MIN && number <= ID_MAX;
    return {inRange ? IdFieldOutcome::Accepted : IdFieldOutcome::OutOfRange, number};
}

std::string IdFieldWarning(IdFieldOutcome outcome)
{
    switch (outcome) {
    case IdFieldOutcome::NotAnInteger: return "Enter an integer.";
    case IdFieldOutcome::OutOfRange:
        return "Enter an integer between " + std::to_string(ID_MIN) + " and " + std::to_string(ID_MAX) + ".";
    case IdFieldOutcome::Accepted: break;
    }
    return {};
}

} // namespace pinvale::console
