// LinePort over a device object with the methods of CMorvikPinvale
// (Write(data, mask), SetDirection(bits), Read(&success)). Header-only, so the
// HVSP unit links against neither build of the device library.
#pragma once

#include "HvspProgrammer.h"

namespace pinvale::hvsp {

template <typename Device>
class DevicePort final : public LinePort {
public:
    explicit DevicePort(Device& device) : m_device(device) {}

    bool Write(std::uint8_t data, std::uint8_t mask) override { return m_device.Write(data, mask) != 0; }
    bool SetDirection(std::uint8_t directions) override { return m_device.SetDirection(directions) != 0; }
    LineState ReadLines() override
    {
        unsigned char success = 0;
        const unsigned char bits = m_device.Read(&success);
        return {static_cast<std::uint8_t>(bits & ALL_LINES), success != 0};
    }

private:
    Device& m_device;
};

} // namespace pinvale::hvsp
