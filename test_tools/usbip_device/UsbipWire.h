// The USB/IP wire format between vhci_hcd and a device: 48-byte headers whose
// fields are big-endian, followed by the transfer data where there is some.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pinvale::usbip {

inline constexpr std::uint32_t CMD_SUBMIT = 1;
inline constexpr std::uint32_t CMD_UNLINK = 2;
inline constexpr std::uint32_t RET_SUBMIT = 3;
inline constexpr std::uint32_t RET_UNLINK = 4;

inline constexpr std::uint32_t DIR_OUT = 0;
inline constexpr std::uint32_t DIR_IN = 1;

inline constexpr std::size_t HEADER_SIZE = 48;
inline constexpr std::size_t SETUP_SIZE = 8;

// Kernel status codes carried in RET_SUBMIT and RET_UNLINK (negative errno).
inline constexpr std::int32_t STATUS_OK = 0;
inline constexpr std::int32_t STATUS_NO_MEMORY = -12;  // -ENOMEM
inline constexpr std::int32_t STATUS_INVALID = -22;    // -EINVAL
inline constexpr std::int32_t STATUS_STALL = -32;      // -EPIPE
inline constexpr std::int32_t STATUS_UNLINKED = -104;  // -ECONNRESET

// A command from the host, decoded to host byte order.
struct Command {
    std::uint32_t command = 0;
    std::uint32_t seqnum = 0;
    std::uint32_t devid = 0;
    std::uint32_t direction = 0;
    std::uint32_t endpoint = 0;
    // CMD_SUBMIT
    std::uint32_t transferFlags = 0;
    std::int32_t transferLength = 0;
    std::int32_t numberOfPackets = 0;
    std::array<std::uint8_t, SETUP_SIZE> setup{};
    // CMD_UNLINK: the seqnum of the submission to cancel.
    std::uint32_t unlinkSeqnum = 0;
};

Command DecodeCommand(const std::array<std::uint8_t, HEADER_SIZE>& header);

// RET_SUBMIT for `seqnum`; the data of an IN transfer follows it on the wire.
std::array<std::uint8_t, HEADER_SIZE> EncodeRetSubmit(std::uint32_t seqnum, std::int32_t status,
                                                      std::int32_t actualLength);
// RET_UNLINK carries the unlink command's own seqnum.
std::array<std::uint8_t, HEADER_SIZE> EncodeRetUnlink(std::uint32_t seqnum, std::int32_t status);

} // namespace pinvale::usbip
