// A state sample as one CSV row, the form shared by the signals window's export
// and the tool's watch log: "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3".
// A level or value that the read mode gives none of is an empty field.
#pragma once

#include "PinvaleProtocol.h"

#include <string>

namespace pinvale {

// "D4A0" .. "D1A3", or "unknown" for a code outside the mode table.
std::string ModeLabel(const StateReply& state);

// The column names, without a line end.
std::string StateCsvHeader();

// Appends one sample's row, without a line end.
void AppendStateCsvRow(std::string& csv, long long timeMs, const StateReply& state);

} // namespace pinvale
