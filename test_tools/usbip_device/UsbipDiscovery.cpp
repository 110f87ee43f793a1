/*
 * Builds the replies a usbip client gets before URB traffic starts. DescribeExport fills an
 * ExportRecord by sending standard GET_DESCRIPTOR requests to the virtual device's OnControl. The
 * Encode functions lay records out in USB/IP's fixed big-endian layout through PutRecord, which
 * the list and the import reply share. Descriptor fields the device does not return stay zero in
 * the record.
 */
#include "UsbipDiscovery.h"

#include "BigEndian.h"
#include "VirtualPinvale.h"

#include <algorithm>

namespace pinvale::usbip {
namespace {

// Descriptor type codes from the USB standard, placed in the high byte of wValue.
constexpr std::uint8_t DESCRIPTOR_DEVICE = 0x01;
constexpr std::uint8_t DESCRIPTOR_CONFIGURATION = 0x02;
constexpr std::uint8_t DESCRIPTOR_INTERFACE = 0x04;

// A standard GET_DESCRIPTOR on endpoint 0; empty when the device refuses it.
std::vector<std::uint8_t> ReadDescriptor(VirtualPinvale& device, std::uint8_t type, std::uint16_t length)
{
    // bmRequestType 0x80 is a device-to-host standard request to the device and bRequest 6 is
    // GET_DESCRIPTOR. wValue carries index 0 and the type, wIndex is 0, and wLength goes
    // little-endian into the last two bytes.
    const std::array<std::uint8_t, 8> setup{0x80, 0x06, 0, type, 0, 0, static_cast<std::uint8_t>(length & 0xFF),
                                            static_cast<std::uint8_t>(length >> 8)};
    ControlResult result = device.OnControl(setup, {});
    if (result.status != 0) return {};
    return std::move(result.inData);
}

// Descriptors are little-endian, unlike the wire, so the low byte comes first.
std::uint16_t Little16(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Copies `text` into a fixed field, always leaving room for the closing NUL.
void PutText(std::uint8_t* field, std::size_t size, const std::string& text)
{
    // Needs a size of at least one; the bytes left unwritten, the last included, stay as PutRecord
    // zeroed them.
    std::copy_n(text.begin(), std::min(text.size(), size - 1), field);
}

void PutRecord(std::vector<std::uint8_t>& out, const ExportRecord& record)
{
    const std::size_t start = out.size();
    // The zero fill here is what NUL-terminates the text fields.
    out.resize(start + DEVICE_RECORD_SIZE, 0);
    std::uint8_t* r = out.data() + start;
    PutText(r, PATH_SIZE, record.path);
    PutText(r + PATH_SIZE, BUSID_SIZE, record.busid);
    // Offsets in the 312-byte record: path 0, busid 256, busnum 288, devnum 292, speed 296, IDs
    // and release 300 to 305, and the single bytes 306 to 311.
    std::uint8_t* numbers = r + PATH_SIZE + BUSID_SIZE;
    WriteBigEndian32(numbers, record.busnum);
    WriteBigEndian32(numbers + 4, record.devnum);
    WriteBigEndian32(numbers + 8, record.speed);
    WriteBigEndian16(numbers + 12, record.vendorId);
    WriteBigEndian16(numbers + 14, record.productId);
    WriteBigEndian16(numbers + 16, record.release);
    std::uint8_t* bytes = numbers + 18;
    bytes[0] = record.deviceClass;
    bytes[1] = record.deviceSubClass;
    bytes[2] = record.deviceProtocol;
    bytes[3] = record.configurationValue;
    bytes[4] = record.configurationCount;
    // This is the count of interfaces DescribeExport found, not the configuration's own
    // bNumInterfaces.
    bytes[5] = static_cast<std::uint8_t>(record.interfaces.size());
}

} // namespace

OpHeader DecodeOpHeader(std::span<const std::uint8_t, OP_HEADER_SIZE> bytes)
{
    return {ReadBigEndian16(bytes.data()), ReadBigEndian16(bytes.data() + 2), ReadBigEndian32(bytes.data() + 4)};
}

std::array<std::uint8_t, OP_HEADER_SIZE> EncodeOpHeader(const OpHeader& header)
{
    std::array<std::uint8_t, OP_HEADER_SIZE> bytes{};
    WriteBigEndian16(bytes.data(), header.version);
    WriteBigEndian16(bytes.data() + 2, header.code);
    WriteBigEndian32(bytes.data() + 4, header.status);
    return bytes;
}

std::optional<std::string> DecodeBusid(std::span<const std::uint8_t, BUSID_SIZE> field)
{
    // A busid that fills all 32 bytes has no NUL and is refused.
    const auto end = std::find(field.begin(), field.end(), 0);
    if (end == field.end() || end == field.begin()) return std::nullopt;
    return std::string(field.begin(), end);
}

ExportRecord DescribeExport(VirtualPinvale& device, const std::string& busid, std::uint32_t busnum,
                            std::uint32_t devnum, std::uint32_t speed)
{
    ExportRecord record;
    record.path = "pinvale-usbip/" + busid;  // no sysfs path: the device lives in this program
    record.busid = busid;
    record.busnum = busnum;
    record.devnum = devnum;
    record.speed = speed;

    // Offsets follow the standard device descriptor: class 4 to 6, idVendor 8, idProduct 10,
    // bcdDevice 12 and bNumConfigurations 17. A shorter answer leaves these at zero.
    const std::vector<std::uint8_t> descriptor = ReadDescriptor(device, DESCRIPTOR_DEVICE, 18);
    if (descriptor.size() >= 18) {
        record.deviceClass = descriptor[4];
        record.deviceSubClass = descriptor[5];
        record.deviceProtocol = descriptor[6];
        record.vendorId = Little16(descriptor, 8);
        record.productId = Little16(descriptor, 10);
        record.release = Little16(descriptor, 12);
        record.configurationCount = descriptor[17];
    }
    // wLength 0xFFFF asks for the whole configuration, with its interface and endpoint
    // descriptors, in one read.
    const std::vector<std::uint8_t> configuration = ReadDescriptor(device, DESCRIPTOR_CONFIGURATION, 0xFFFF);
    if (configuration.size() >= 9) record.configurationValue = configuration[5];
    // The interfaces in their first alternate setting, in descriptor order.
    for (std::size_t at = 0; at + 1 < configuration.size() && configuration[at] > 0; at += configuration[at]) {
        // Each step moves on by bLength, and a zero bLength ends the walk, which would otherwise
        // stay in place forever. An interface descriptor is 9 bytes, with bAlternateSetting at 3
        // and class, subclass and protocol at 5 to 7.
        const bool whole = at + 9 <= configuration.size() && configuration[at] >= 9;
        if (whole && configuration[at + 1] == DESCRIPTOR_INTERFACE && configuration[at + 3] == 0)
            record.interfaces.push_back({configuration[at + 5], configuration[at + 6], configuration[at + 7]});
    }
    return record;
}

std::vector<std::uint8_t> EncodeDeviceList(const std::vector<ExportRecord>& records)
{
    const auto header = EncodeOpHeader({PROTOCOL_VERSION, OP_REP_DEVLIST, OP_STATUS_OK});
    std::vector<std::uint8_t> out(header.begin(), header.end());
    // The four bytes after the header hold the device count.
    out.resize(out.size() + 4);
    WriteBigEndian32(out.data() + OP_HEADER_SIZE, static_cast<std::uint32_t>(records.size()));
    // Each record is followed by 4 bytes per interface, the last of them padding: one device with
    // one interface makes 8 + 4 + 312 + 4 = 328 bytes.
    for (const ExportRecord& record : records) {
        PutRecord(out, record);
        for (const InterfaceClass& interface : record.interfaces)
            out.insert(out.end(), {interface.interfaceClass, interface.subClass, interface.protocol, 0});
    }
    return out;
}

std::vector<std::uint8_t> EncodeImportReply(const ExportRecord& record)
{
    // The 8 header bytes and the 312-byte record make 320 bytes; an import reply carries no
    // interface list.
    const auto header = EncodeOpHeader({PROTOCOL_VERSION, OP_REP_IMPORT, OP_STATUS_OK});
    std::vector<std::uint8_t> out(header.begin(), header.end());
    PutRecord(out, record);
    return out;
}

std::vector<std::uint8_t> EncodeImportRefusal(std::uint32_t status)
{
    // A refusal is the 8-byte header alone, with the status in its last four bytes.
    const auto header = EncodeOpHeader({PROTOCOL_VERSION, OP_REP_IMPORT, status});
    return {header.begin(), header.end()};
}

} // namespace pinvale::usbip
