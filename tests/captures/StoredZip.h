// Reads back the members of a ZIP whose members are stored (as ZipWriter
// writes them), through the central directory as an unzip tool does, and
// checks each member's CRC.
#pragma once

#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline std::uint32_t ReadLe(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// Member name -> data, in the order of the central directory (names sorted
// by the map; the order is in `order`).
struct StoredZip {
    std::map<std::string, std::string> members;
    std::vector<std::string> order;
};

inline StoredZip ReadStoredZip(const std::string& zip)
{
    StoredZip result;
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(ReadLe(zip, end, 4), 0x06054B50u) << "no end-of-directory record at the end";
    const std::uint32_t count = ReadLe(zip, end + 10, 2);
    std::size_t at = ReadLe(zip, end + 16, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(ReadLe(zip, at, 4), 0x02014B50u);
        const std::uint32_t crc = ReadLe(zip, at + 16, 4);
        const std::uint32_t size = ReadLe(zip, at + 20, 4);
        const std::uint32_t nameLength = ReadLe(zip, at + 28, 2);
        const std::uint32_t local = ReadLe(zip, at + 42, 4);
        const std::string name = zip.substr(at + 46, nameLength);
        EXPECT_EQ(ReadLe(zip, local, 4), 0x04034B50u) << name;
        EXPECT_EQ(ReadLe(zip, local + 8, 2), 0u) << name << " is not stored";
        const std::size_t dataAt = local + 30 + ReadLe(zip, local + 26, 2) + ReadLe(zip, local + 28, 2);
        const std::string data = zip.substr(dataAt, size);
        EXPECT_EQ(pinvale::captures::Crc32({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}), crc)
            << name;
        result.members[name] = data;
        result.order.push_back(name);
        at += 46 + nameLength + ReadLe(zip, at + 30, 2) + ReadLe(zip, at + 32, 2);
    }
    EXPECT_EQ(at, end) << "the directory does not end where the end record starts";
    return result;
}
