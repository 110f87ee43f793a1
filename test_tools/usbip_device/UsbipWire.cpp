/*
 * Converts between 48-byte USB/IP headers and the Command struct. DecodeCommand reads the five
 * common words, then only the words that belong to that command's type. The two encoders fill a
 * zeroed header with the reply code, seqnum and status words. Every word goes through
 * ReadBigEndian32 or WriteBigEndian32, while the setup packet is copied byte for byte.
 */
#include "UsbipWire.h"

#include "BigEndian.h"

#include <algorithm>

namespace pinvale::usbip {
namespace {

// Offsets of the header fields: five basic words, then the command's words.
constexpr std::size_t OFF_COMMAND = 0;
constexpr std::size_t OFF_SEQNUM = 4;
constexpr std::size_t OFF_DEVID = 8;
constexpr std::size_t OFF_DIRECTION = 12;
constexpr std::size_t OFF_ENDPOINT = 16;
// One offset holds a different field for each command, so a decoder has to pick by command code
// before reading it.
constexpr std::size_t OFF_WORD0 = 20;  // transfer_flags / unlink seqnum / status
constexpr std::size_t OFF_WORD1 = 24;  // transfer_buffer_length / actual_length
constexpr std::size_t OFF_PACKETS = 32;
constexpr std::size_t OFF_SETUP = 40;

} // namespace

Command DecodeCommand(const std::array<std::uint8_t, HEADER_SIZE>& header)
{
    const std::uint8_t* h = header.data();
    Command command;
    command.command = ReadBigEndian32(h + OFF_COMMAND);
    command.seqnum = ReadBigEndian32(h + OFF_SEQNUM);
    command.devid = ReadBigEndian32(h + OFF_DEVID);
    command.direction = ReadBigEndian32(h + OFF_DIRECTION);
    command.endpoint = ReadBigEndian32(h + OFF_ENDPOINT);
    // For any command code other than submit or unlink, the command-specific fields keep their
    // zero defaults.
    if (command.command == CMD_SUBMIT) {
        command.transferFlags = ReadBigEndian32(h + OFF_WORD0);
        // Both the length and the packet count are cast to signed, so a word of 0x80000000 or
        // above decodes as a negative number.
        command.transferLength = static_cast<std::int32_t>(ReadBigEndian32(h + OFF_WORD1));
        command.numberOfPackets = static_cast<std::int32_t>(ReadBigEndian32(h + OFF_PACKETS));
        // The setup packet travels as the device sees it, little-endian.
        std::copy_n(h + OFF_SETUP, SETUP_SIZE, command.setup.begin());
    } else if (command.command == CMD_UNLINK) {
        command.unlinkSeqnum = ReadBigEndian32(h + OFF_WORD0);
    }
    return command;
}

std::array<std::uint8_t, HEADER_SIZE> EncodeRetSubmit(std::uint32_t seqnum, std::int32_t status,
                                                      std::int32_t actualLength)
{
    // The header starts zeroed, so devid, direction, endpoint and every unused word go out as
    // zero.
    std::array<std::uint8_t, HEADER_SIZE> header{};
    WriteBigEndian32(header.data() + OFF_COMMAND, RET_SUBMIT);
    WriteBigEndian32(header.data() + OFF_SEQNUM, seqnum);
    // A negative status travels as its two's-complement word, e.g. -32 becomes 0xFFFFFFE0.
    WriteBigEndian32(header.data() + OFF_WORD0, static_cast<std::uint32_t>(status));
    WriteBigEndian32(header.data() + OFF_WORD1, static_cast<std::uint32_t>(actualLength));
    return header;
}

std::array<std::uint8_t, HEADER_SIZE> EncodeRetUnlink(std::uint32_t seqnum, std::int32_t status)
{
    std::array<std::uint8_t, HEADER_SIZE> header{};
    WriteBigEndian32(header.data() + OFF_COMMAND, RET_UNLINK);
    WriteBigEndian32(header.data() + OFF_SEQNUM, seqnum);
    WriteBigEndian32(header.data() + OFF_WORD0, static_cast<std::uint32_t>(status));
    return header;
}

} // namespace pinvale::usbip
