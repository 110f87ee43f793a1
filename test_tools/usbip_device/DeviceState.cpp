/*
 * Backs the USB/IP test device's state report. WiredChip owns a simulated ATtiny45 wired to the
 * firmware as its peer. DescribeState prints firmware, device and chip values as key=value lines
 * that end with an "end" line. WriteFileAtomically puts such text in place through a temporary
 * file and a rename.
 */
#include "DeviceState.h"

#include "UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinvale::usbip {

WiredChip::WiredChip() = default;

WiredChip::~WiredChip()
{
    // The firmware keeps a plain pointer to its peer: unwire before freeing.
    if (m_firmware != nullptr) m_firmware->AttachPeer(nullptr);
}

// The firmware is held by address and the destructor calls back into it, so the firmware must
// outlive this WiredChip.
void WiredChip::Attach(sim::PinvaleFirmware& firmware, std::uint8_t fuseLow, std::uint8_t fuseHigh)
{
    sim::Attiny45Config config;
    config.fuseLow = fuseLow;
    config.fuseHigh = fuseHigh;
    m_chip = std::make_unique<sim::SimulatedAttiny45>(config);
    m_firmware = &firmware;
    firmware.AttachPeer(m_chip.get());
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> WiredChip::Fuses() const
{
    if (m_chip) return std::make_pair(m_chip->FuseLow(), m_chip->FuseHigh());
    return std::nullopt;
}

namespace {
std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

bool WriteWhole(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // A short write continues from where it stopped and EINTR retries; any other error, or a
        // write of zero bytes, fails.
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written > 0) done += static_cast<std::size_t>(written);
        else if (written == 0 || errno != EINTR) return false;
    }
    return true;
}
} // namespace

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
    // The last line tells the reader whether the device detached cleanly.
    line("end", clean ? "detached" : "error");
    return text;
}

// The temporary file is new (mkstemp opens it O_EXCL, under a name nobody can
// guess beforehand) and beside the target, so that no link planted in the
// folder redirects the write and the rename stays within one file system.
bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X's and creates the file exclusively; O_CLOEXEC keeps the
    // descriptor out of child processes.
    UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0) return false;
    // Mode 0644 replaces mkostemp's owner-only mode, and fsync makes the bytes durable before the
    // rename makes them visible.
    const bool written = fchmod(file.Get(), 0644) == 0 && WriteWhole(file.Get(), text) && fsync(file.Get()) == 0;
    // The file is closed before the rename, on failure as well.
    file.Reset();
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    // On any failure the temporary file is removed and the target is left as it was.
    unlink(temporary.c_str());
    return false;
}

} // namespace pinvale::usbip
