// The device exchanges the tool needs on top of CMorvikPinvale's methods:
// value requests, state reads and plain commands, each through one report
// buffer of the device's report length.
#pragma once

#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace pinvale::cli {

// A transfer to or from an open device failed; ends the run with exit status 1.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceLink {
public:
    explicit DeviceLink(CMorvikPinvale& device) : m_device(device) {}

    // A set with the command, then a get into the same buffer: byte 2.
    std::uint8_t RequestValue(std::uint8_t command, const char* what);
    // A set report with the command and its first operand.
    void SendCommand(std::uint8_t command, std::uint8_t operand, const char* what);
    // One get that does not follow a value request.
    StateReply ReadState();

    CMorvikPinvale& Device() { return m_device; }

private:
    CMorvikPinvale& m_device;
};

} // namespace pinvale::cli
