// The HVSP programmer's line activity as a value change dump: a line port
// that passes every call on to the real one and records, with its time, each
// level that a write sets and each SDO level that a read returns. The wires
// are PB5 (SDO), PB4 (SCI), PB3 (SII) and PB0 (SDI), so sigrok's spi decoder
// with 11-bit words reads the instructions back:
//   sigrok-cli -i trace.vcd -P spi:clk=PB4:mosi=PB0:miso=PB3:wordsize=11
#pragma once

#include "HvspProgrammer.h"
#include "OutputFile.h"
#include "VcdWriter.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace pinvale::captures {

class HvspTracePort final : public hvsp::LinePort {
public:
    using Clock = std::function<std::chrono::microseconds()>;

    // Writes the dump's header onto `out`; `clock` gives the time of each
    // event (by default the steady clock).
    HvspTracePort(hvsp::LinePort& port, std::ostream& out, Clock clock = {});

    bool Write(std::uint8_t data, std::uint8_t mask) override;
    bool SetDirection(std::uint8_t directions) override { return m_port.SetDirection(directions); }
    bool SetReadMode(ReadMode mode) override { return m_port.SetReadMode(mode); }
    hvsp::LineState ReadLines() override;

    // Writes the closing stamp; no event may follow.
    void Finish();

private:
    void Record();

    hvsp::LinePort& m_port;
    Clock m_clock;
    VcdWriter m_vcd;
    // Levels in the order of LINES (PB5 first); unknown until set or read.
    std::array<std::optional<bool>, 4> m_levels;
};

// A trace written into a file, ended whole by Finish() or, when an error
// ends the programming first, by the destructor.
class HvspTraceFile {
public:
    // Throws std::runtime_error when the file cannot be made.
    HvspTraceFile(const std::string& path, hvsp::LinePort& port);
    ~HvspTraceFile();
    HvspTraceFile(const HvspTraceFile&) = delete;
    HvspTraceFile& operator=(const HvspTraceFile&) = delete;

    hvsp::LinePort& Port() { return m_port; }
    // Throws std::runtime_error when the file could not be written whole.
    void Finish();

private:
    OutputFile m_file;
    HvspTracePort m_port;
    bool m_finished = false;
};

} // namespace pinvale::captures
