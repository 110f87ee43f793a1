// Why no device may have been found on Linux: a hidraw node of a device with
// the Pinvale USB identifiers exists, but this user may not open it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pinvale::cli {

// Looks at <sysClassHidraw>/*/device/uevent for HID_ID of 16C0:05DF and tries
// access() on <devDirectory>/<node> for reading and writing. A sentence naming
// the node and the udev rule, or nothing.
std::optional<std::string> ExplainUnopenableHidraw(const std::filesystem::path& sysClassHidraw = "/sys/class/hidraw",
                                                    const std::filesystem::path& devDirectory = "/dev");

} // namespace pinvale::cli
