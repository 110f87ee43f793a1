#include "Utf8Boundary.h"

namespace pinvale::cli {
namespace {

// The length of the sequence that `lead` begins, or 0 for a byte that begins none.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::size_t CompleteUtf8Length(std::string_view bytes)
{
    // Look back over at most three continuation bytes for the last lead byte.
    std::size_t start = bytes.size();
    std::size_t continuations = 0;
    while (start > 0 && continuations < 3 && IsContinuation(static_cast<unsigned char>(bytes[start - 1]))) {
        --start;
        ++continuations;
    }
    if (start == 0) return bytes.size();  // no lead byte: stray continuation bytes
    const std::size_t lead = start - 1;
    const std::size_t needed = SequenceLength(static_cast<unsigned char>(bytes[lead]));
    return needed > continuations + 1 ? lead : bytes.size();
}

} // namespace pinvale::cli
