// A ZIP archive written front to back onto a stream, its members stored
// (not compressed): the container of a sigrok session file. Each member is
// handed over whole, so its size and CRC go into its local header and no
// data descriptor is needed; the central directory follows at Close().
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace pinvale::captures {

// CRC-32 (the ZIP polynomial) of `bytes`, continued from `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

class ZipWriter {
public:
    explicit ZipWriter(std::ostream& out) : m_out(out) {}

    // Appends one member. Throws std::runtime_error when the archive would
    // outgrow the 4 GiB that a ZIP without its 64-bit extension can address.
    void Add(const std::string& name, std::span<const std::uint8_t> data);
    // Writes the central directory; no member may follow.
    void Close();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint32_t size;
        std::uint32_t offset;
    };
    void Put(std::span<const std::uint8_t> bytes);

    std::ostream& m_out;
    std::vector<Entry> m_entries;
    std::uint64_t m_offset = 0;
};

} // namespace pinvale::captures
