// What the port panel reads from its check boxes and shows of a state reply.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pinvale::console {

// PB5 bit 3, PB4 bit 2, PB3 bit 1, PB0 bit 0.
std::uint8_t RowByte(bool pb5, bool pb4, bool pb3, bool pb0);

// The texts of ADC0, ADC2 and ADC3 for a state reply (at least 9 bytes), or
// nullopt when its mode code is not a known one and the texts stay as they are.
std::optional<std::array<QString, 3>> AnalogTexts(const std::uint8_t* reply);

} // namespace pinvale::console
