// The samples of a history as a file the user can open elsewhere: CSV, a value
// change dump or a sigrok session, in the forms of captures/ (the same as the
// tool's watch --output), oldest sample first.
#pragma once

#include "SignalHistory.h"
#include "StateCapture.h"

#include <string>

namespace pinvale::console {

// The whole file's bytes.
std::string ExportSamples(const SignalHistory& history, captures::CaptureFormat format);

} // namespace pinvale::console
