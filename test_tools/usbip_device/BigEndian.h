// USB/IP's fields travel big-endian (network order), whatever the host's order.
#pragma once

#include <cstdint>

namespace pinvale::usbip {

// Most significant byte first: the bytes 12 34 56 78 read as 0x12345678.
inline std::uint32_t ReadBigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

inline std::uint16_t ReadBigEndian16(const std::uint8_t* bytes)
{
    // The bytes promote to int before shifting, so the high byte survives; the cast keeps the low
    // 16 bits.
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void WriteBigEndian32(std::uint8_t* bytes, std::uint32_t value)
{
    // Each cast keeps the low 8 bits of its shift, so 0x12345678 is written as 12 34 56 78.
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

inline void WriteBigEndian16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

} // namespace pinvale::usbip
