// Text from outside the tool (arguments, device strings, the library's
// reasons) made safe to show: on a terminal no byte may act as a control
// character, and a JSON reader takes only valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pinvale::cli {

// The length of the valid UTF-8 sequence that starts `text` (1 to 4), or 0
// when it starts with a byte that begins no valid sequence (a stray
// continuation byte, a truncated, overlong or surrogate sequence, or one past
// U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text);

// `text` with control bytes and bytes of invalid UTF-8 written as \xNN, so
// that printing it cannot move the cursor, ring, or garble a terminal.
std::string Printable(std::string_view text);

// Arguments longer than this many characters are cut in messages.
inline constexpr std::size_t SHOWN_ARGUMENT_LENGTH = 60;

// An argument as a message shows it: in single quotes, cut after
// SHOWN_ARGUMENT_LENGTH characters with "…" when longer.
std::string QuotedArgument(std::string_view argument);

} // namespace pinvale::cli
