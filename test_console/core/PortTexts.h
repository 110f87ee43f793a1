// What the port panel shows of a state reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pinvale::console {

// The texts of ADC0, ADC2 and ADC3 for a state reply (at least 9 bytes), or
// nullopt when its mode code is not a known one and the texts stay as they are.
std::optional<std::array<std::string, 3>> AnalogTexts(const std::uint8_t* reply);

} // namespace pinvale::console
