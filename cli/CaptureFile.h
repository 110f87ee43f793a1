// The files that the tool writes: watch's capture (CSV, JSON lines, VCD or a
// sigrok session, by the file's extension), opened at once and ended whole by
// Finish() or, when an error ends the command, by the destructor; and the
// names that watch and fuse-reset --trace accept.
#pragma once

#include "OutputFile.h"
#include "PinvaleProtocol.h"
#include "StateCapture.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace pinvale::cli {

// Throw UsageError for a name whose extension names no format the command
// writes: watch's .csv, .json, .vcd, .sr; fuse-reset's trace .vcd. Checked
// before the device is opened, so that a bad name costs no transfer.
const std::string& RequireCaptureName(const std::string& path);
const std::string& RequireTraceName(const std::string& path);

class WatchCapture {
public:
    explicit WatchCapture(const std::string& path);
    ~WatchCapture();
    WatchCapture(const WatchCapture&) = delete;
    WatchCapture& operator=(const WatchCapture&) = delete;

    void Add(std::chrono::microseconds time, const StateReply& state);
    void Finish(std::chrono::microseconds end);
    std::uint64_t Samples() const { return m_samples; }

private:
    captures::OutputFile m_file;
    std::unique_ptr<captures::StateCapture> m_capture;
    std::chrono::microseconds m_last{0};
    std::uint64_t m_samples = 0;
    bool m_finished = false;
};

} // namespace pinvale::cli
