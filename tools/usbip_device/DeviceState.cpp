/*
 * Wires an optional simulated ATtiny45 to a firmware model, renders a device's state as key=value
 * lines, and writes such text to a file through a temporary one. WiredChip owns the chip, but the
 * firmware holds only a plain pointer to it. Attach therefore needs a firmware that outlives the
 * WiredChip, and the destructor clears that pointer. DescribeState reads the firmware, the chip
 * and the USB report counters in a fixed order and always ends with an "end=" line carrying the
 * clean flag. WriteFileAtomically fills "<path>.tmp" and renames it over the target, so the target
 * is replaced in one step.
 */
#include "DeviceState.h"

#include <cstdio>
#include <fstream>

namespace pinvale::usbip {

WiredChip::WiredChip() = default;

WiredChip::~WiredChip()
{
    // The firmware keeps a plain pointer to its peer: unwire before freeing.
    if (m_firmware != nullptr) m_firmware->AttachPeer(nullptr);
}

// Builds the chip from the two fuse bytes. m_chip keeps it alive, and the firmware gets a pointer
// it does not own.
void WiredChip::Attach(sim::PinvaleFirmware& firmware, std::uint8_t fuseLow, std::uint8_t fuseHigh)
{
    sim::Attiny45Config config;
    config.fuseLow = fuseLow;
    config.fuseHigh = fuseHigh;
    m_chip = std::make_unique<sim::SimulatedAttiny45>(config);
    m_firmware = &firmware;
    firmware.AttachPeer(m_chip.get());
}

// Empty until Attach has built a chip; DescribeState then prints "chip=none" in place of the two
// fuse lines.
std::optional<std::pair<std::uint8_t, std::uint8_t>> WiredChip::Fuses() const
{
    if (m_chip) return std::make_pair(m_chip->FuseLow(), m_chip->FuseHigh());
    return std::nullopt;
}

namespace {
// At least two digits, upper case: 5 gives "0x05" and 300 gives "0x12C".
std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}
} // namespace

// `clean` only picks the last line, "end=detached" or "end=error"; every other line comes from the
// three objects.
std::string DescribeState(const sim::PinvaleFirmware& firmware, const WiredChip& chip,
                          const VirtualPinvale& device, bool clean)
{
    std::string text;
    auto line = [&](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    };
    line("lines", Hex(firmware.LineLevels()));
    line("directions", Hex(firmware.Directions()));
    line("outputs", Hex(firmware.OutputLevels()));
    line("mode", Hex(firmware.Mode()));
    line("id", std::to_string(firmware.Id()));
    line("version", std::to_string(firmware.Version()));
    line("set_reports", std::to_string(device.SetReportCount()));
    line("get_reports", std::to_string(device.GetReportCount()));
    if (const auto fuses = chip.Fuses()) {
        line("chip_fuse_low", Hex(fuses->first));
        line("chip_fuse_high", Hex(fuses->second));
    } else {
        line("chip", "none");
    }
    line("end", clean ? "detached" : "error");
    return text;
}

// The inner block closes the stream before the rename, so the whole text is in the temporary
// first. A failed open or write shows up as a failed flush and returns false before `path` is
// touched.
bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace pinvale::usbip
