// Parsing of the tool's argument values: numbers in decimal, hexadecimal
// (0x..) or binary (0b..), line bits as numbers or line names, read modes.
// Every parser throws UsageError with a sentence that names the bad value.
#pragma once

#include "PinvaleProtocol.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pinvale::cli {

// A command line the tool cannot act on; ends the run with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A non-negative number up to `maximum`; `what` names the value in errors.
std::uint32_t ParseNumber(std::string_view text, std::uint32_t maximum, std::string_view what);

// Line bits 0 to 0x0F: a number, or line names joined by commas (PB5,PB0).
std::uint8_t ParseLineBits(std::string_view text, std::string_view what);

// D4A0, D3A1, D2A2 or D1A3 (any letter case).
ReadMode ParseReadMode(std::string_view text);

// "0x09" style, two hexadecimal digits.
std::string HexByte(std::uint8_t value);

} // namespace pinvale::cli
