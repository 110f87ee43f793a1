// A device's state reply with the fields the signals tests set, for samples
// of a known pattern.
#pragma once

#include "PinvaleProtocol.h"

#include <cstdint>

namespace console_test {

inline pinvale::StateReply MakeState(std::uint8_t mode, std::uint8_t lines, std::uint16_t adc0 = 0,
                                     std::uint16_t adc2 = 0, std::uint16_t adc3 = 0)
{
    pinvale::StateReply state;
    state.modeCode = mode;
    state.lineBits = lines;
    state.adc0 = adc0;
    state.adc2 = adc2;
    state.adc3 = adc3;
    return state;
}

} // namespace console_test
