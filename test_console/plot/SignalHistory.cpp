/*
 * Keeps samples in a ring of fixed size. m_first marks the oldest slot and m_size the count, so
 * At(i) reads slot (m_first + i) modulo the capacity.
 */
#include "SignalHistory.h"

#include <algorithm>

namespace pinvale::console {

// A capacity of at least 1 keeps every modulo by the ring's size defined.
SignalHistory::SignalHistory(std::size_t capacity) : m_ring(std::max<std::size_t>(capacity, 1)) {}

void SignalHistory::Add(SignalSample sample)
{
    if (m_size > 0) sample.timeMs = std::max(sample.timeMs, Newest().timeMs);
    if (m_size < m_ring.size()) {
        m_ring[(m_first + m_size) % m_ring.size()] = sample;
        ++m_size;
        return;
    }
    // When the ring is full, the oldest slot is overwritten and becomes the newest. Example: with
    // capacity 3, the fourth sample goes into slot 0 and m_first moves to 1.
    m_ring[m_first] = sample;
    m_first = (m_first + 1) % m_ring.size();
}

std::size_t SignalHistory::FirstAtOrAfter(std::int64_t timeMs) const
{
    // Times are ordered oldest to newest, so a binary search finds it.
    std::size_t low = 0;
    std::size_t high = m_size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (At(middle).timeMs < timeMs) low = middle + 1;
        else high = middle;
    }
    // This is 0 for an empty history.
    return low;
}

} // namespace pinvale::console
