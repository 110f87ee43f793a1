// The samples of a history as a file the user can open elsewhere: CSV, a value
// change dump or a sigrok session, in the forms of captures/ (the same as the
// tool's watch --output), oldest sample first.
#pragma once

#include "SignalHistory.h"
#include "StateCapture.h"

#include <optional>
#include <string>
#include <string_view>

namespace pinvale::console {

// The whole file's bytes.
std::string ExportSamples(const SignalHistory& history, captures::CaptureFormat format);

// Why a samples file is refused: its name asks for no format the export writes.
inline constexpr char UNKNOWN_EXPORT_NAME_TEXT[] = "name the file .csv, .vcd or .sr to choose its format";

// The bytes of the file `fileName`, in the format its extension asks for
// (.csv, .vcd, .sr); none for any other name.
std::optional<std::string> ExportSamplesNamed(const SignalHistory& history, std::string_view fileName);

} // namespace pinvale::console
