// Where a run of UTF-8 bytes may be cut without splitting a character: a
// stream that converts its text in pieces converts the complete characters
// and keeps the rest for the next piece.
#pragma once

#include <cstddef>
#include <string_view>

namespace pinvale::cli {

// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence. Bytes that cannot begin or continue a sequence count as
// complete (the converter replaces them), so at most three bytes are held back.
std::size_t CompleteUtf8Length(std::string_view bytes);

} // namespace pinvale::cli
