// LinePort over a device object with the methods of CMorvikPinvale
// (Write(data, mask), SetDirection(bits), Read(&success)); the read mode goes
// through the object's SetReadMode(mode) where it has one, else through the
// class's raw report. Header-only, so the HVSP unit links against neither
// build of the device library.
#pragma once

#include "HvspProgrammer.h"
#include "MorvikPinvale.h"

#include <vector>

namespace pinvale::hvsp {

template <typename Device>
class DevicePort final : public LinePort {
public:
    explicit DevicePort(Device& device) : m_device(device) {}

    bool Write(std::uint8_t data, std::uint8_t mask) override { return m_device.Write(data, mask) != 0; }
    bool SetDirection(std::uint8_t directions) override { return m_device.SetDirection(directions) != 0; }
    bool SetReadMode(ReadMode mode) override
    {
        if constexpr (requires { m_device.SetReadMode(mode); }) {
            return m_device.SetReadMode(mode) != 0;
        } else {
            // CMorvikPinvale has no mode method: a raw report, after the same
            // opening on demand that its Write would make.
            if (m_device.IsInitialized() == 0 && m_device.Initialize(ANY_DEVICE_ID) == 0) return false;
            std::vector<std::uint8_t> report(static_cast<std::size_t>(m_device.GetFeatureReportByteLength()));
            EncodeReadMode(report.data(), report.size(), mode);
            return m_device.WriteRAW(report.data()) != 0;
        }
    }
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
