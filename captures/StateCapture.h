// State samples of a Pinvale device written to a capture file: CSV (the
// form of state_csv), a value change dump or a sigrok session file. The lines
// are PB5, PB4, PB3, PB0; the analog channels are those in use in the first
// sample (the read mode then). A line in analog use has no level, an analog
// channel that a later mode leaves unused no value (see the writers).
#pragma once

#include "PinvaleProtocol.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

namespace pinvale::captures {

enum class CaptureFormat { Csv, Vcd, Sr };

// The format that a file name's extension (".csv", ".vcd", ".sr", in any
// case) asks for; nothing for any other name.
std::optional<CaptureFormat> FormatOfFileName(std::string_view fileName);

class StateCapture {
public:
    virtual ~StateCapture() = default;
    // One read, `time` after the capture began.
    virtual void Add(std::chrono::microseconds time, const StateReply& state) = 0;
    // Ends the file whole; `end` is when the capture stopped.
    virtual void Finish(std::chrono::microseconds end) = 0;
};

// A capture written onto `out` (opened in binary mode), which must outlive it.
std::unique_ptr<StateCapture> MakeStateCapture(CaptureFormat format, std::ostream& out);

} // namespace pinvale::captures
