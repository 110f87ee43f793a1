// The samples behind the signals window: each successful state read with the
// time it was taken, kept in a ring of fixed size so that a console left
// polling for days holds no more than the last ten minutes.
#pragma once

#include "Polling.h"
#include "PinvaleProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pinvale::console {

struct SignalSample {
    std::int64_t timeMs = 0;  // since sampling began
    StateReply state;
};

// Ten minutes of polling.
inline constexpr std::int64_t SIGNAL_HISTORY_MS = 10 * 60 * 1000;
inline constexpr std::size_t SIGNAL_HISTORY_CAPACITY = SIGNAL_HISTORY_MS / POLLING_PERIOD_MS;

class SignalHistory {
public:
    // The whole ring is taken here; adding never allocates.
    explicit SignalHistory(std::size_t capacity = SIGNAL_HISTORY_CAPACITY);

    // Appends a sample; when the ring is full the oldest one goes. Times never
    // run backwards: an earlier time than the newest sample's is raised to it.
    void Add(SignalSample sample);

    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_ring.size(); }
    bool Empty() const { return m_size == 0; }
    // The i-th sample, 0 being the oldest kept.
    const SignalSample& At(std::size_t i) const { return m_ring[(m_first + i) % m_ring.size()]; }
    const SignalSample& Newest() const { return At(m_size - 1); }
    // Index of the first sample taken at or after `timeMs` (Size() if none).
    std::size_t FirstAtOrAfter(std::int64_t timeMs) const;

private:
    std::vector<SignalSample> m_ring;
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};

} // namespace pinvale::console
