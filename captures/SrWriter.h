// A sigrok session file (.sr) written as the samples come: logic probes and
// analog channels on one fixed 1 kHz grid. Each sample holds its values until
// the next one (sample-and-hold), so that irregular polls show at their true
// times to the millisecond in sigrok-cli and PulseView. The data go out in
// chunks (members logic-1-N and analog-1-K-N, as sigrok writes them); the
// central directory at Finish() makes the file whole.
#pragma once

#include "ZipWriter.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace pinvale::captures {

inline constexpr int SR_SAMPLES_PER_SECOND = 1000;

class SrWriter {
public:
    // `probes`: at most 8 logic channel names; `analog`: the analog channels.
    // `chunkSamples`: grid samples per chunk member.
    SrWriter(std::ostream& out, std::vector<std::string> probes, std::vector<std::string> analog,
             std::size_t chunkSamples = 65536);

    // The values from `time` on; the first call's time is sample 0. Levels
    // that are unknown are written as 0, analog values that are unknown as
    // NaN. Two calls in one millisecond: the later one is kept.
    void Sample(std::chrono::microseconds time, std::span<const std::optional<bool>> levels,
                std::span<const std::optional<double>> analog);
    // Holds the last values up to `end` (at least one sample each), writes
    // the rest and the central directory. Nothing may follow.
    void Finish(std::chrono::microseconds end);

    std::uint64_t SamplesWritten() const { return m_written; }

private:
    void HoldUntil(std::int64_t slot);
    void FlushChunk();
    std::string Metadata() const;

    ZipWriter m_zip;
    std::vector<std::string> m_probes;
    std::vector<std::string> m_analog;
    std::size_t m_chunkSamples;
    // The values being held and the grid slot they start at.
    std::uint8_t m_heldLogic = 0;
    std::vector<float> m_heldAnalog;
    std::optional<std::chrono::microseconds> m_origin;
    std::int64_t m_heldSlot = 0;
    // The chunk being filled.
    std::vector<std::uint8_t> m_logic;
    std::vector<std::vector<std::uint8_t>> m_analogBytes;
    int m_chunk = 0;
    std::uint64_t m_written = 0;
};

} // namespace pinvale::captures
