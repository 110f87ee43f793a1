// Numbers on pinvale-usbip's command line.
#pragma once

#include <optional>
#include <string_view>

namespace pinvale::usbip {

// Digits of `base` (10 or 16) only: no sign, no blanks, no prefix. Nothing
// when the text is empty, has another character or is above `max`.
std::optional<long> ParseDigits(std::string_view text, int base, long max);

// Decimal, or hexadecimal after "0x" / "0X". A leading zero is no octal
// prefix: "010" is ten.
std::optional<long> ParseDecimalOrHex(std::string_view text, long max);

} // namespace pinvale::usbip
