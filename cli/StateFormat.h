// How a state reply is shown: as a text line and as JSON members. Lines in
// analog use and analog channels the mode does not use are NO_VALUE_TEXT
// (null in JSON), never numbers.
#pragma once

#include "JsonWriter.h"
#include "PinvaleProtocol.h"
#include "StateCsv.h"

#include <string>

namespace pinvale::cli {

// "PB5=1 PB4=0 PB3=--- PB0=1"
std::string LinesText(const StateReply& state);
// "ADC0=512 ADC2=--- ADC3=---"
std::string AnalogText(const StateReply& state);

// Adds "mode", "mode_code", "lines" {PB5..PB0: 0, 1 or null}, "line_bits" and
// "analog" {ADC0, ADC2, ADC3: number or null}.
void AddState(JsonObject& json, const StateReply& state);

// One watch sample as watch --json prints it: "command", "time_ms", then AddState's.
JsonObject WatchSampleJson(long long timeMs, const StateReply& state);

// The parts of a reply that a person or script can rely on; equal views mean
// nothing worth reporting has changed.
bool SameMeaning(const StateReply& a, const StateReply& b);

} // namespace pinvale::cli
