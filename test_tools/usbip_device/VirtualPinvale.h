// The Pinvale device as the USB host sees it on endpoint 0: its descriptors and
// the HID class requests, with the feature reports handed to the firmware
// model. Knows nothing of the transport that carries the requests.
#pragma once

#include "PinvaleFirmware.h"
#include "pinvale_identity.h"

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace pinvale::usbip {

struct DeviceIdentity {
    std::uint16_t vendorId = PINVALE_VENDOR_ID;
    std::uint16_t productId = PINVALE_PRODUCT_ID;
    std::uint16_t release = 0x0100;
    std::string manufacturer;
    std::string product = PINVALE_PRODUCT;
    std::optional<std::string> serial;  // none: the device has no serial number string
    bool lowSpeed = true;
};

struct ControlResult {
    // 0, or a negative errno such as -EPIPE for a stall.
    std::int32_t status = 0;
    // Bytes moved: the data of an IN request, or the count taken of an OUT one.
    std::int32_t actualLength = 0;
    std::vector<std::uint8_t> inData;
};

class VirtualPinvale {
public:
    VirtualPinvale(DeviceIdentity identity, sim::PinvaleFirmware& firmware);

    // One control transfer: the 8-byte setup packet and, for OUT requests,
    // the data stage.
    ControlResult OnControl(const std::array<std::uint8_t, 8>& setup,
                            std::span<const std::uint8_t> outData);

    // Which feature-report request a setup packet holds, if any.
    enum class FeatureRequest { None, Set, Get };
    static FeatureRequest FeatureRequestOf(const std::array<std::uint8_t, 8>& setup);

    // The 8-byte interrupt IN endpoint that usbhid polls; it never answers.
    static constexpr std::uint8_t INTERRUPT_IN_ENDPOINT = 1;
    static const std::vector<std::uint8_t>& ReportDescriptor();

    std::uint32_t SetReportCount() const { return m_setReports; }
    std::uint32_t GetReportCount() const { return m_getReports; }

private:
    ControlResult GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t length) const;
    ControlResult HidRequest(std::uint8_t request, std::uint16_t value,
                             std::span<const std::uint8_t> outData, std::uint16_t length);
    std::vector<std::uint8_t> DeviceDescriptor() const;
    std::vector<std::uint8_t> ConfigurationDescriptor() const;
    std::vector<std::uint8_t> StringDescriptor(std::uint8_t index) const;

    DeviceIdentity m_identity;
    sim::PinvaleFirmware& m_firmware;
    std::uint8_t m_configuration = 0;
    std::uint32_t m_setReports = 0;
    std::uint32_t m_getReports = 0;
};

} // namespace pinvale::usbip
