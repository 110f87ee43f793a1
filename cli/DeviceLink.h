// The tool's device: one open handle of the library's C interface, with the
// exchanges the commands need. Every failure becomes a DeviceError that says
// what failed and why, in the library's words.
#pragma once

#include "PinvaleProtocol.h"
#include "pinvale.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pinvale::cli {

// A transfer to or from an open device failed; ends the run with exit status 1.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library's list of attached devices, freed when it goes. `count` is
// negative when the list could not be read (pinvale_last_error(NULL) says why).
class DeviceList {
public:
    DeviceList() : m_count(pinvale_list_devices(&m_entries)) {}
    ~DeviceList() { pinvale_free_device_list(m_entries); }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    int Count() const { return m_count; }
    const pinvale_device_info& operator[](int index) const { return m_entries[index]; }

private:
    pinvale_device_info* m_entries = nullptr;
    int m_count;
};

class DeviceLink {
public:
    // Takes over an open handle.
    explicit DeviceLink(pinvale_device* device) : m_device(device) {}
    ~DeviceLink() { pinvale_close(m_device); }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // A value request, CMD_READ_VERSION or CMD_READ_ID: the byte it returns.
    std::uint8_t RequestValue(std::uint8_t command, const char* what);
    // CMD_WRITE_ID with the new ID.
    void WriteId(std::uint8_t id);
    // One get that does not follow a value request.
    StateReply ReadState();
    int ReportLength() const { return pinvale_report_length(m_device); }
    // Whole raw reports of ReportLength() bytes; false when the transfer failed.
    bool SetReport(const std::uint8_t* report);
    bool GetReport(std::uint8_t* report);

    // The line port the HVSP programmer drives (hvsp::DevicePort): results
    // as CMorvikPinvale gives them, 0 for failure.
    std::int32_t Write(unsigned char data, unsigned char mask);
    std::int32_t SetDirection(unsigned char directions);
    std::int32_t SetReadMode(ReadMode mode);
    unsigned char Read(unsigned char* success);

    // The library's detail of the last failure on this device.
    std::string LastError() const { return pinvale_last_error(m_device); }

private:
    [[noreturn]] void Fail(const std::string& what) const;

    pinvale_device* m_device;
};

} // namespace pinvale::cli
