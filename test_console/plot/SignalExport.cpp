/*
 * Writes a signal history as the bytes of a capture file. Each sample goes, oldest first, to a
 * state capture of the chosen format that writes into a string stream. The capture is then
 * finished at the newest sample's time.
 */
#include "SignalExport.h"

#include <chrono>
#include <sstream>

namespace pinvale::console {

std::string ExportSamples(const SignalHistory& history, captures::CaptureFormat format)
{
    std::ostringstream out(std::ios::binary);
    const auto capture = captures::MakeStateCapture(format, out);
    for (std::size_t i = 0; i < history.Size(); ++i) {
        const SignalSample& sample = history.At(i);
        capture->Add(std::chrono::milliseconds(sample.timeMs), sample.state);
    }
    // The history ends with its newest sample.
    capture->Finish(std::chrono::milliseconds(history.Empty() ? 0 : history.Newest().timeMs));
    return out.str();
}

std::optional<std::string> ExportSamplesNamed(const SignalHistory& history, std::string_view fileName)
{
    const std::optional<captures::CaptureFormat> format = captures::FormatOfFileName(fileName);
    // A name whose extension matches no format gives no bytes at all.
    if (!format) return std::nullopt;
    return ExportSamples(history, *format);
}

} // namespace pinvale::console
