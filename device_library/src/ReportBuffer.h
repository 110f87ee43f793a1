// One heap report buffer per command, released on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace pinvale {

class ReportBuffer {
public:
    // Zero-filled; empty when the heap cannot supply it.
    explicit ReportBuffer(std::size_t length)
        : m_bytes(new (std::nothrow) std::uint8_t[length]()), m_length(length)
    {
    }

    explicit operator bool() const { return m_bytes != nullptr; }
    std::uint8_t* data() { return m_bytes.get(); }
    std::uint8_t& operator[](std::size_t index) { return m_bytes[index]; }
    std::size_t size() const { return m_length; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_length;
};

} // namespace pinvale
