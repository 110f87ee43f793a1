// The requests that come before the URB traffic when a device is exported over
// TCP, as usbipd answers them: the device list and the import. Every message
// starts with an 8-byte header (version, code, status), big-endian like the
// rest of USB/IP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pinvale::usbip {

class VirtualPinvale;

inline constexpr std::uint16_t PROTOCOL_VERSION = 0x0111;
inline constexpr std::uint16_t OP_REQ_IMPORT = 0x8003;
inline constexpr std::uint16_t OP_REP_IMPORT = 0x0003;
inline constexpr std::uint16_t OP_REQ_DEVLIST = 0x8005;
inline constexpr std::uint16_t OP_REP_DEVLIST = 0x0005;

// Reply status. The client prints its own text for each.
inline constexpr std::uint32_t OP_STATUS_OK = 0;
inline constexpr std::uint32_t OP_STATUS_FAILED = 1;
inline constexpr std::uint32_t OP_STATUS_BUSY = 2;
inline constexpr std::uint32_t OP_STATUS_NO_DEVICE = 4;

inline constexpr std::size_t OP_HEADER_SIZE = 8;
inline constexpr std::size_t BUSID_SIZE = 32;
inline constexpr std::size_t PATH_SIZE = 256;
// path, busid, busnum/devnum/speed, IDs and release, six one-byte fields.
inline constexpr std::size_t DEVICE_RECORD_SIZE = PATH_SIZE + BUSID_SIZE + 3 * 4 + 3 * 2 + 6;
inline constexpr std::size_t INTERFACE_RECORD_SIZE = 4;

// The kernel's speed codes, as vhci_hcd's attach takes them.
inline constexpr std::uint32_t SPEED_LOW = 1;
inline constexpr std::uint32_t SPEED_FULL = 2;

struct OpHeader {
    std::uint16_t version = 0;
    std::uint16_t code = 0;
    std::uint32_t status = 0;
};

OpHeader DecodeOpHeader(std::span<const std::uint8_t, OP_HEADER_SIZE> bytes);
std::array<std::uint8_t, OP_HEADER_SIZE> EncodeOpHeader(const OpHeader& header);

// The bus ID of an import request: the text before the first NUL. Nothing when
// the field has no NUL (the text would run past it) or the text is empty.
std::optional<std::string> DecodeBusid(std::span<const std::uint8_t, BUSID_SIZE> field);

struct InterfaceClass {
    std::uint8_t interfaceClass = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
};

// What the list and the import tell of one exported device.
struct ExportRecord {
    std::string path;
    std::string busid;
    std::uint32_t busnum = 0;
    std::uint32_t devnum = 0;
    std::uint32_t speed = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t configurationValue = 0;
    std::uint8_t configurationCount = 0;
    std::vector<InterfaceClass> interfaces;
};

// The record of a virtual device, read from its own device and configuration
// descriptors, as usbipd reads a real device's from sysfs.
ExportRecord DescribeExport(VirtualPinvale& device, const std::string& busid, std::uint32_t busnum,
                            std::uint32_t devnum, std::uint32_t speed);

// OP_REP_DEVLIST: header, count, then each record followed by its interfaces.
std::vector<std::uint8_t> EncodeDeviceList(const std::vector<ExportRecord>& records);
// OP_REP_IMPORT that accepts: the header and the record without its interfaces.
std::vector<std::uint8_t> EncodeImportReply(const ExportRecord& record);
// OP_REP_IMPORT that refuses with `status`: the header alone.
std::vector<std::uint8_t> EncodeImportRefusal(std::uint32_t status);

} // namespace pinvale::usbip
