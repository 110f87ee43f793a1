// A value change dump written as the values come: one 1-bit wire per line
// and one `real` variable per analog value, a `$timescale` of 1 us, the
// first values right after `#0`, a closing stamp at Finish(). sigrok reads
// the wires at their true times (and drops the reals); GTKWave reads both.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace pinvale::captures {

class VcdWriter {
public:
    // Writes the header. Names must be plain words (no spaces).
    VcdWriter(std::ostream& out, std::vector<std::string> wires, std::vector<std::string> reals);

    // The values at `time`. The first call's time is the dump's #0; each later
    // stamp is strictly after the one before (a time that is not is written
    // 1 us after it), so that no change hides another. Only changed values
    // are written; an unknown level is `x`, an unknown real `nan`.
    void Sample(std::chrono::microseconds time, std::span<const std::optional<bool>> wires,
                std::span<const std::optional<double>> reals);
    // Writes the closing stamp: `end`, or 1 us after the last change if that
    // is later. Nothing may follow.
    void Finish(std::chrono::microseconds end);

    bool Started() const { return m_origin.has_value(); }

private:
    void Stamp(std::chrono::microseconds time);

    std::ostream& m_out;
    std::vector<std::optional<bool>> m_wires;
    std::vector<std::optional<double>> m_reals;
    std::optional<std::chrono::microseconds> m_origin;
    std::int64_t m_lastStamp = -1;
};

} // namespace pinvale::captures
