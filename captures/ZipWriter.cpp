/*
 * Builds a ZIP archive of stored members front to back. Each Add writes a local header and the
 * data at once and remembers the member's name, CRC, size and offset. Close writes a central
 * directory record for each remembered member, then the end record that points back at that
 * directory. m_offset tracks every byte put out, which gives each member's offset and the
 * directory's start and size.
 */
#include "ZipWriter.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace pinvale::captures {
namespace {

// Computed at compile time, so Crc32 needs one table lookup per byte.
constexpr std::array<std::uint32_t, 256> CrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = CrcTable();

// Little-endian fields of the ZIP records.
class Record {
public:
    Record& U16(std::uint32_t value) { return Bytes(value, 2); }
    Record& U32(std::uint32_t value) { return Bytes(value, 4); }
    Record& Text(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    std::span<const std::uint8_t> View() const { return m_bytes; }

private:
    Record& Bytes(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    std::vector<std::uint8_t> m_bytes;
};

constexpr std::uint32_t LOCAL_HEADER = 0x04034B50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014B50;
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054B50;
constexpr std::uint32_t VERSION_STORED = 10;  // 1.0: stored members only
// 1980-01-01 00:00, the earliest MS-DOS date: the members carry no real time.
constexpr std::uint32_t DOS_TIME = 0;
constexpr std::uint32_t DOS_DATE = (1 << 5) | 1;

std::uint32_t Fits32(std::uint64_t value)
{
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("the capture is larger than the 4 GiB a session file can hold");
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    // Inverting on entry and exit lets a result be passed back as `crc` to continue over more
    // bytes; the default 0 starts a fresh CRC.
    crc = ~crc;
    for (std::uint8_t byte : bytes) crc = CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void ZipWriter::Put(std::span<const std::uint8_t> bytes)
{
    m_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    m_offset += bytes.size();
}

void ZipWriter::Add(const std::string& name, std::span<const std::uint8_t> data)
{
    const Entry entry{name, Crc32(data), Fits32(data.size()), Fits32(m_offset)};
    // Also checked: the offset just past this member, where 30 is the local header's fixed length,
    // so the next member's offset fits too.
    Fits32(m_offset + 30 + name.size() + data.size());
    Record header;
    header.U32(LOCAL_HEADER).U16(VERSION_STORED).U16(0).U16(0).U16(DOS_TIME).U16(DOS_DATE);
    // Stored data has equal compressed and uncompressed sizes, so entry.size goes in twice; the
    // two zero fields before the time are the flags and the method.
    header.U32(entry.crc).U32(entry.size).U32(entry.size).U16(static_cast<std::uint32_t>(name.size())).U16(0);
    Put(header.Text(name).View());
    Put(data);
    m_entries.push_back(entry);
}

void ZipWriter::Close()
{
    const std::uint64_t directoryStart = m_offset;
    for (const Entry& entry : m_entries) {
        Record central;
        central.U32(CENTRAL_HEADER).U16(VERSION_STORED).U16(VERSION_STORED).U16(0).U16(0);
        central.U16(DOS_TIME).U16(DOS_DATE).U32(entry.crc).U32(entry.size).U32(entry.size);
        central.U16(static_cast<std::uint32_t>(entry.name.size())).U16(0).U16(0).U16(0).U16(0).U32(0);
        Put(central.U32(entry.offset).Text(entry.name).View());
    }
    const auto count = static_cast<std::uint32_t>(m_entries.size());
    // The directory counts are 16-bit fields.
    if (count > 0xFFFF) throw std::runtime_error("the capture has more parts than a session file can hold");
    Record end;
    end.U32(END_OF_DIRECTORY).U16(0).U16(0).U16(count).U16(count);
    // The directory's size, then its start offset, then an empty archive comment.
    end.U32(Fits32(m_offset - directoryStart)).U32(Fits32(directoryStart)).U16(0);
    Put(end.View());
}

} // namespace pinvale::captures
