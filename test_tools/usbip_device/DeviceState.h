// The target chip that may be wired to the virtual device, and the state
// report printed when the device ends.
#pragma once

#include "PinvaleFirmware.h"
#include "SimulatedAttiny45.h"
#include "VirtualPinvale.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pinvale::usbip {

// A simulated ATtiny45 on the device's lines, when one is wired.
class WiredChip {
public:
    WiredChip();
    ~WiredChip();
    WiredChip(const WiredChip&) = delete;
    WiredChip& operator=(const WiredChip&) = delete;

    // Creates the chip with these fuses and wires it to the firmware.
    void Attach(sim::PinvaleFirmware& firmware, std::uint8_t fuseLow, std::uint8_t fuseHigh);
    // Fuse low and high, while a chip is wired.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> Fuses() const;

private:
    std::unique_ptr<sim::SimulatedAttiny45> m_chip;
    sim::PinvaleFirmware* m_firmware = nullptr;
};

// "key=value" lines: lines, directions, outputs, mode, id, version, transfer
// counts, chip fuses (or chip=none), and whether the host closed cleanly.
std::string DescribeState(const sim::PinvaleFirmware& firmware, const WiredChip& chip,
                          const VirtualPinvale& device, bool clean);

// Writes to a new temporary file beside `path` and renames it, so a reader
// never sees half a file; the file is readable by all (0644).
bool WriteFileAtomically(const std::string& path, const std::string& text);

} // namespace pinvale::usbip
