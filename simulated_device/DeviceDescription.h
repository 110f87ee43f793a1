// Simulated devices described by a line of text, so that a program which does
// not use the control API (a script, a demo, another language) can still choose
// what is on the simulated bus. The simulated bus reads the text from the
// environment variable DEVICES_VARIABLE.
//
// Format: devices separated by ';', each a comma-separated list of key=value:
//   id (0-255, default 0), version (0-255, default 1), length (feature report
//   length with the report ID byte, 1-4096, default 9), lines (levels the
//   outside world drives on the four lines, 0-15, default 0), adc0, adc2, adc3
//   (0-65535, default 0), mode (the read mode the device starts in: D4A0,
//   D3A1, D2A2 or D1A3 in any letter case, default D4A0), directions (1 bits
//   are outputs, 0-15, default 0), outputs (levels driven on the output lines,
//   0-15, default 0), manufacturer and product (texts, default the ones the
//   library matches), serial (the USB serial number; absent: none), bus (the
//   USB port chain, such as 1-1.4; absent: unknown), chip (attiny45: a
//   simulated ATtiny45 with bricked fuses wired to the lines; absent: nothing
//   wired).
// Numbers are decimal or hexadecimal with 0x. Spaces around keys and values
// are ignored. An empty text describes no device.
#pragma once

#include "SimulatedBus.h"
#include "SimulatorExport.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pinvale::sim {

inline constexpr char DEVICES_VARIABLE[] = "PINVALE_SIM_DEVICES";

enum class WiredChip { None, Attiny45 };

struct DeviceDescription {
    DeviceConfig config;
    std::uint8_t externalLevels = 0;
    std::array<std::uint16_t, 3> analog{};  // ADC0, ADC2, ADC3
    ReadMode mode = ReadMode::D4A0;
    std::uint8_t directions = 0;    // 1 bits are outputs
    std::uint8_t outputLevels = 0;  // levels driven on the output lines
    WiredChip chip = WiredChip::None;
};

// Either devices (error empty) or an error naming the bad part (devices empty).
struct DescriptionResult {
    std::vector<DeviceDescription> devices;
    std::string error;

    bool Ok() const { return error.empty(); }
};

PINVALE_SIM_API DescriptionResult ParseDeviceDescriptions(std::string_view text);

// Attaches one described device at the end of the bus, with its line levels,
// analog values and chip.
PINVALE_SIM_API SimulatedDevice& AttachDescribed(SimulatedBus& bus, const DeviceDescription& description);

// The device that the simulated programs (pinvale-sim, TestMorvikPinvaleSim)
// start with: ID 1, PB0 pulled high, three analog values, and a "bricked"
// ATtiny45 on its lines for the fuse reset.
inline constexpr char DEMO_DEVICES[] = "id=1,version=1,lines=0x01,adc0=512,adc2=300,adc3=1023,chip=attiny45";

// Attaches the devices that DEVICES_VARIABLE describes, if it is set. When
// the description is malformed, nothing is attached and every enumeration
// fails with the reason, which names the bad part.
PINVALE_SIM_API void AttachEnvironmentDevices(SimulatedBus& bus);

// For a simulated program's start: attaches the demo devices, unless
// DEVICES_VARIABLE is set, whose devices the bus then attaches instead.
PINVALE_SIM_API void AttachDemoDevicesUnlessDescribed(SimulatedBus& bus);

} // namespace pinvale::sim
