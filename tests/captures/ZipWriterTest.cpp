/*
 * Writes small archives with ZipWriter and reads them back with ReadStoredZip, which checks
 * signatures, stored method, CRC and directory layout. Crc32 is checked on its own, including
 * continuing from an earlier result.
 */
#include "StoredZip.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <sstream>

using pinvale::captures::Crc32;
using pinvale::captures::ZipWriter;

namespace {

// The span points into the string's buffer, so the string must outlive it.
std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

TEST(ZipWriterTest, Crc32MatchesTheCheckValueAndContinues)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(Bytes("")), 0u);
    // Passing the CRC of the first part as the start value gives the same result as one pass over
    // the whole text.
    EXPECT_EQ(Crc32(Bytes("6789"), Crc32(Bytes("12345"))), 0xCBF43926u);
}

TEST(ZipWriterTest, MembersReadBackThroughTheDirectoryInOrder)
{
    std::ostringstream out;
    ZipWriter zip(out);
    // The explicit length keeps the leading zero byte, which a C string would end on.
    const std::string binary("\x00\xFF\x01\x80", 4);
    zip.Add("version", Bytes("2"));
    zip.Add("empty", Bytes(""));
    zip.Add("logic-1-1", Bytes(binary));
    zip.Close();

    const StoredZip read = ReadStoredZip(out.str());
    EXPECT_EQ(read.order, (std::vector<std::string>{"version", "empty", "logic-1-1"}));
    EXPECT_EQ(read.members.at("version"), "2");
    EXPECT_EQ(read.members.at("empty"), "");
    EXPECT_EQ(read.members.at("logic-1-1"), binary);
}

TEST(ZipWriterTest, AnEmptyArchiveIsOnlyTheEndRecord)
{
    std::ostringstream out;
    ZipWriter zip(out);
    zip.Close();
    // 22 bytes is exactly the end-of-directory record that ReadStoredZip looks for.
    EXPECT_EQ(out.str().size(), 22u);
    EXPECT_TRUE(ReadStoredZip(out.str()).order.empty());
}
