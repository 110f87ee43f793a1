// What each read-mode radio button does, as a user sees it in either view of
// the console: the mode command that Set Read Mode sends, which input boxes
// stay visible (a line in analog use hides its box; PB0 is always digital),
// and how many analog inputs Read Data then shows as numbers (ADC0, then ADC2,
// then ADC3; the others show "---").
#pragma once

#include "ConsoleResourceIds.h"

#include <cstdint>

namespace console_test {

struct ReadModeCase {
    const char* name;
    int radio;
    std::uint8_t command;
    bool pb5Shown, pb4Shown, pb3Shown;
    int analogInputs;
};

inline constexpr ReadModeCase READ_MODE_CASES[] = {
    {"D4A0", IDC_MODE_D4A0, 0x40, true, true, true, 0},
    {"D3A1", IDC_MODE_D3A1, 0x41, false, true, true, 1},
    {"D2A2", IDC_MODE_D2A2, 0x42, false, false, true, 2},
    {"D1A3", IDC_MODE_D1A3, 0x43, false, false, false, 3},
};

} // namespace console_test
