// Big-endian fields as the tests write and read them on the wire, spelled out
// here rather than taken from the code under test.
#pragma once

#include <cstdint>

namespace pinvale::usbip::test_bytes {

inline void PutBigEndian32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

inline void PutBigEndian16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

inline std::int32_t GetBigEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                     (std::uint32_t{bytes[2]} << 8) | bytes[3]);
}

inline std::uint16_t GetBigEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

} // namespace pinvale::usbip::test_bytes
