// The samples of a history as CSV: one header line, then one line per sample,
// oldest first. Lines in analog use and analog channels that the sample's mode
// does not use are left empty.
#pragma once

#include "SignalHistory.h"

#include <string>

namespace pinvale::console {

// "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3", each line ended by "\n".
std::string SamplesCsv(const SignalHistory& history);

} // namespace pinvale::console
