// The report buffer of one command: on the stack for reports of up to
// INLINE_CAPACITY bytes, on the heap beyond, released on every path. A
// Pinvale's report is 9 bytes; a feature report may be far longer (a control
// transfer carries up to 64 KiB, whatever the bus speed), which the heap
// covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace pinvale {

class ReportBuffer {
public:
    static constexpr std::size_t INLINE_CAPACITY = 64;

    // Zero-filled; empty when the heap cannot supply a long one.
    explicit ReportBuffer(std::size_t length) : m_inline{}, m_length(length)
    {
        if (length > INLINE_CAPACITY) m_heap.reset(new (std::nothrow) std::uint8_t[length]());
    }
    ReportBuffer(const ReportBuffer&) = delete;
    ReportBuffer& operator=(const ReportBuffer&) = delete;

    explicit operator bool() const { return m_length <= INLINE_CAPACITY || m_heap != nullptr; }
    std::uint8_t* data() { return m_heap ? m_heap.get() : m_inline; }
    std::uint8_t& operator[](std::size_t index) { return data()[index]; }
    std::size_t size() const { return m_length; }

private:
    std::uint8_t m_inline[INLINE_CAPACITY];
    std::unique_ptr<std::uint8_t[]> m_heap;
    std::size_t m_length;
};

} // namespace pinvale
