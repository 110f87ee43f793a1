// What a Windows test program inside the Wine VM sees of the Linux side: files
// that the suite script and the virtual device programs leave under
// /tmp/wine-e2e, and sysfs. Wine maps the Linux root to drive Z:.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pinvale::wine_e2e {

// "Z:\\tmp\\x" for "/tmp/x".
std::string GuestPath(const std::string& linuxPath);

// A whole file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& linuxPath, std::vector<std::uint8_t>& bytes);

// The hidraw node name ("hidraw2") the suite script noted for a vhci port.
std::string HidrawNodeOfPort(int port);
// The report descriptor the kernel read from the device on that port.
std::vector<std::uint8_t> ReportDescriptorOfPort(int port);

// Asks the suite script to detach a vhci port, as pulling the cable would
// (Wine's file layer does not write sysfs attributes): it watches for the
// file /tmp/wine-e2e/unplug-PORT. False when the request cannot be made.
bool RequestUnplug(int port);
// The state that the device program of a port printed when it ended
// (key=value lines); empty when none came within the time.
std::map<std::string, std::string> WaitForDeviceState(int port, std::chrono::seconds timeout);

} // namespace pinvale::wine_e2e
