#include "SafeText.h"

#include <cstdint>
#include <cstdio>

namespace pinvale::cli {
namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character that a valid sequence of `length` bytes encodes.
std::uint32_t Decode(std::string_view text, std::size_t length)
{
    static constexpr unsigned char leadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t value = static_cast<unsigned char>(text[0]) & leadMask[length];
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

// The length a sequence announces by its first byte, or 0 for a byte that
// starts none (a continuation byte, 0xC0 and 0xC1 of overlong forms, 0xF5 on).
std::size_t LengthFromLeadByte(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

bool IsControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

std::size_t Utf8SequenceLength(std::string_view text)
{
    if (text.empty()) return 0;
    const std::size_t length = LengthFromLeadByte(static_cast<unsigned char>(text[0]));
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
    }
    static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    const std::uint32_t value = Decode(text, length);
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

std::string Printable(std::string_view text)
{
    std::string shown;
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0 || (length == 1 && IsControl(static_cast<unsigned char>(text[0])))) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[0])));
            shown += escape;
            text.remove_prefix(1);
        } else {
            shown.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return shown;
}

std::string QuotedArgument(std::string_view argument)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < argument.size() && characters < SHOWN_ARGUMENT_LENGTH; ++characters) {
        const std::size_t length = Utf8SequenceLength(argument.substr(end));
        end += length == 0 ? 1 : length;
    }
    // Appended rather than "'" + string: GCC 12 at -O3 warns falsely
    // (-Wrestrict) on a literal in front of a temporary string.
    std::string quoted = std::string("'").append(argument.substr(0, end));
    if (end < argument.size()) quoted += "\u2026";
    return quoted + "'";
}

} // namespace pinvale::cli
