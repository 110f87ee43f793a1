/*
 * Answers endpoint-zero control transfers for a virtual HID device. OnControl splits the setup
 * packet into its fields. It sends class requests to HidRequest, handles standard requests in its
 * own switch, and stalls everything else. Descriptors are built on demand from the identity, and
 * IN data is cut to the host's requested length. Feature-report set and get requests go to the
 * firmware model and are counted. FeatureRequestOf only classifies a setup packet and does not act
 * on it.
 */
#include "VirtualPinvale.h"

#include "UsbipWire.h"

#include <algorithm>
#include <utility>

namespace pinvale::usbip {
namespace {

// Standard and HID request codes, descriptor types.
constexpr std::uint8_t REQ_GET_STATUS = 0x00;
constexpr std::uint8_t REQ_CLEAR_FEATURE = 0x01;
constexpr std::uint8_t REQ_SET_FEATURE = 0x03;
constexpr std::uint8_t REQ_GET_DESCRIPTOR = 0x06;
constexpr std::uint8_t REQ_GET_CONFIGURATION = 0x08;
constexpr std::uint8_t REQ_SET_CONFIGURATION = 0x09;
constexpr std::uint8_t REQ_GET_INTERFACE = 0x0A;
constexpr std::uint8_t REQ_SET_INTERFACE = 0x0B;
constexpr std::uint8_t HID_GET_REPORT = 0x01;
constexpr std::uint8_t HID_SET_REPORT = 0x09;
constexpr std::uint8_t HID_SET_IDLE = 0x0A;

constexpr std::uint8_t DESC_DEVICE = 0x01;
constexpr std::uint8_t DESC_CONFIGURATION = 0x02;
constexpr std::uint8_t DESC_STRING = 0x03;
constexpr std::uint8_t DESC_HID = 0x21;
constexpr std::uint8_t DESC_REPORT = 0x22;

constexpr std::uint8_t TYPE_MASK = 0x60;
constexpr std::uint8_t TYPE_STANDARD = 0x00;
constexpr std::uint8_t TYPE_CLASS = 0x20;

constexpr std::uint8_t FEATURE_REPORT_TYPE = 0x03;
constexpr std::uint8_t STRING_MANUFACTURER = 1;
constexpr std::uint8_t STRING_PRODUCT = 2;
constexpr std::uint8_t STRING_SERIAL = 3;

// Low and High split a 16-bit field into the little-endian byte pairs that descriptors carry.
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

ControlResult Stall()
{
    ControlResult result;
    result.status = STATUS_STALL;
    return result;
}

// Data is cut to the host's length but never padded; asking for 8 bytes of the 18-byte device
// descriptor returns the first 8, with actualLength 8.
ControlResult In(std::vector<std::uint8_t> data, std::uint16_t length)
{
    if (data.size() > length) data.resize(length);
    ControlResult result;
    result.actualLength = static_cast<std::int32_t>(data.size());
    result.inData = std::move(data);
    return result;
}

// Reports the OUT bytes as taken; requests with no data stage pass 0.
ControlResult OutAccepted(std::size_t length)
{
    ControlResult result;
    result.actualLength = static_cast<std::int32_t>(length);
    return result;
}

// UTF-8 to a USB string descriptor (UTF-16LE); at most 126 code units fit.
std::vector<std::uint8_t> Utf16StringDescriptor(const std::string& text)
{
    // The first byte is a placeholder for the length, which is filled in once the whole descriptor
    // is built.
    std::vector<std::uint8_t> descriptor{0, DESC_STRING};
    // A code unit is added only while the result stays within 254 bytes: the 2 header bytes plus
    // 126 units of 2.
    for (std::size_t i = 0; i < text.size() && descriptor.size() + 2 <= 254;) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t code = byte;
        // The lead byte sets how many continuation bytes follow. 0xC0 and above take one, 0xE0 and
        // above two, 0xF0 and above three. ASCII and stray continuation bytes are taken as they
        // stand.
        std::size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        // This keeps the payload bits of the lead byte. For example, C3 A9 gives 0x03 here, and
        // then (0x03 << 6) | 0x29 = 0xE9.
        if (extra > 0) code = byte & (0x3F >> extra);
        // A sequence cut short at the end of the text uses only the bytes that are there.
        for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (code > 0xFFFF) code = 0xFFFD;  // outside the basic plane: not needed here
        descriptor.push_back(static_cast<std::uint8_t>(code & 0xFF));
        descriptor.push_back(static_cast<std::uint8_t>(code >> 8));
    }
    // The length byte is the total size; three ASCII characters give 2 + 6 = 8.
    descriptor[0] = static_cast<std::uint8_t>(descriptor.size());
    return descriptor;
}

} // namespace

VirtualPinvale::VirtualPinvale(DeviceIdentity identity, sim::PinvaleFirmware& firmware)
    : m_identity(std::move(identity)), m_firmware(firmware)
{
}

// Built once from the firmware's table and returned by reference to every caller.
const std::vector<std::uint8_t>& VirtualPinvale::ReportDescriptor()
{
    static const std::vector<std::uint8_t> descriptor(sim::PinvaleFirmware::REPORT_DESCRIPTOR.begin(),
                                                      sim::PinvaleFirmware::REPORT_DESCRIPTOR.end());
    return descriptor;
}

std::vector<std::uint8_t> VirtualPinvale::DeviceDescriptor() const
{
    const DeviceIdentity& id = m_identity;
    // The serial index is 0 when the identity has no serial, so a host never asks for string 3.
    return {18, DESC_DEVICE, 0x10, 0x01,  // USB 1.1
            0, 0, 0, 8,                   // class per interface, ep0 packet size 8
            Low(id.vendorId), High(id.vendorId), Low(id.productId), High(id.productId),
            Low(id.release), High(id.release),
            STRING_MANUFACTURER, STRING_PRODUCT, id.serial ? STRING_SERIAL : std::uint8_t{0},
            1};
}

std::vector<std::uint8_t> VirtualPinvale::ConfigurationDescriptor() const
{
    // This length goes into the HID descriptor, which tells the host how many bytes to fetch with
    // a report-descriptor request.
    const auto reportLength = static_cast<std::uint16_t>(ReportDescriptor().size());
    // The total length of 34 is the sum 9 + 9 + 9 + 7 of the four descriptors that follow.
    std::vector<std::uint8_t> descriptor{
        9, DESC_CONFIGURATION, 34, 0, 1, 1, 0, 0x80, 50,  // bus powered, 100 mA
        9, 0x04, 0, 0, 1, 0x03, 0, 0, 0,                   // interface 0: HID, one endpoint
        9, DESC_HID, 0x01, 0x01, 0, 1, DESC_REPORT, Low(reportLength), High(reportLength),
        7, 0x05, static_cast<std::uint8_t>(0x80 | INTERRUPT_IN_ENDPOINT), 0x03, 8, 0, 10};
    return descriptor;
}

std::vector<std::uint8_t> VirtualPinvale::StringDescriptor(std::uint8_t index) const
{
    if (index == 0) return {4, DESC_STRING, 0x09, 0x04};  // English (US)
    if (index == STRING_MANUFACTURER) return Utf16StringDescriptor(m_identity.manufacturer);
    if (index == STRING_PRODUCT) return Utf16StringDescriptor(m_identity.product);
    if (index == STRING_SERIAL && m_identity.serial) return Utf16StringDescriptor(*m_identity.serial);
    // Empty marks an unknown index, which GetDescriptor answers with a stall.
    return {};
}

ControlResult VirtualPinvale::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                            std::uint16_t length) const
{
    switch (type) {
    case DESC_DEVICE: return In(DeviceDescriptor(), length);
    case DESC_CONFIGURATION: return In(ConfigurationDescriptor(), length);
    case DESC_STRING: {
        std::vector<std::uint8_t> descriptor = StringDescriptor(index);
        if (descriptor.empty()) return Stall();
        return In(std::move(descriptor), length);
    }
    case DESC_HID: {
        const std::vector<std::uint8_t> config = ConfigurationDescriptor();
        // Bytes 18 to 26 are the HID descriptor that comes after the configuration and interface
        // descriptors of 9 bytes each, so both answers always match.
        return In(std::vector<std::uint8_t>(config.begin() + 18, config.begin() + 27), length);
    }
    case DESC_REPORT: return In(ReportDescriptor(), length);
    default: return Stall();  // e.g. device qualifier: a full-speed-only device
    }
}

ControlResult VirtualPinvale::HidRequest(std::uint8_t request, std::uint16_t value,
                                         std::span<const std::uint8_t> outData, std::uint16_t length)
{
    // The high byte of wValue is the report type and the low byte is the report ID, so only 0x0300
    // matches: feature type with ID 0.
    const bool featureReportZero = value == (FEATURE_REPORT_TYPE << 8);
    switch (request) {
    case HID_SET_IDLE: return OutAccepted(0);
    case HID_SET_REPORT:
        // The device declares no numbered and no output reports.
        if (!featureReportZero) return Stall();
        ++m_setReports;
        // The firmware gets the data as received, and the length reported is outData's size, not
        // wLength.
        m_firmware.OnSetReport(outData);
        return OutAccepted(outData.size());
    case HID_GET_REPORT: {
        if (!featureReportZero) return Stall();
        ++m_getReports;
        // The buffer has the firmware's fixed report size, the firmware fills it, and In then cuts
        // it to the host's length.
        std::vector<std::uint8_t> reply(sim::PinvaleFirmware::WIRE_REPORT_SIZE);
        m_firmware.OnGetReport(reply);
        return In(std::move(reply), length);
    }
    default: return Stall();
    }
}

VirtualPinvale::FeatureRequest VirtualPinvale::FeatureRequestOf(const std::array<std::uint8_t, 8>& setup)
{
    // Only the report type in setup[3] is checked; unlike HidRequest, the report ID in setup[2] is
    // not.
    if ((setup[0] & TYPE_MASK) != TYPE_CLASS || setup[3] != FEATURE_REPORT_TYPE) return FeatureRequest::None;
    if (setup[1] == HID_SET_REPORT) return FeatureRequest::Set;
    if (setup[1] == HID_GET_REPORT) return FeatureRequest::Get;
    return FeatureRequest::None;
}

ControlResult VirtualPinvale::OnControl(const std::array<std::uint8_t, 8>& setup,
                                        std::span<const std::uint8_t> outData)
{
    const std::uint8_t requestType = setup[0];
    const std::uint8_t request = setup[1];
    // Setup fields are little-endian, so the low byte comes first.
    const auto value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
    const auto length = static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));

    // Every class request goes to the HID handler, whatever its recipient or direction bits.
    if ((requestType & TYPE_MASK) == TYPE_CLASS) return HidRequest(request, value, outData, length);
    if ((requestType & TYPE_MASK) != TYPE_STANDARD) return Stall();

    switch (request) {
    case REQ_GET_DESCRIPTOR: return GetDescriptor(High(value), Low(value), length);
    case REQ_GET_STATUS: return In({0, 0}, length);
    case REQ_GET_CONFIGURATION: return In({m_configuration}, length);
    case REQ_SET_CONFIGURATION:
        // Only 0 (unconfigured) and 1 are accepted, and m_configuration keeps the last one set.
        if (Low(value) > 1) return Stall();
        m_configuration = Low(value);
        return OutAccepted(0);
    case REQ_GET_INTERFACE: return In({0}, length);
    // Only alternate setting 0 exists.
    case REQ_SET_INTERFACE: return Low(value) == 0 ? OutAccepted(0) : Stall();
    case REQ_CLEAR_FEATURE:
    // Both are accepted without changing any state of the device.
    case REQ_SET_FEATURE: return OutAccepted(0);
    default: return Stall();
    }
}

} // namespace pinvale::usbip
