// Why no device may have been found on Linux: a hidraw node of a device with
// the Pinvale USB identifiers exists, but this user may not open it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pinvale::cli {

// Whether this user may open a device node for reading and writing.
using NodeAccessCheck = std::function<bool(const std::filesystem::path&)>;
// access(node, R_OK | W_OK) where the system has it.
bool CanOpenForReadWrite(const std::filesystem::path& node);

// Looks at <sysClassHidraw>/*/device/uevent for HID_ID of 16C0:05DF and checks
// <devDirectory>/<node> with `canOpen`. A sentence naming the nodes and the
// udev rule, or nothing.
std::optional<std::string> ExplainUnopenableHidraw(const std::filesystem::path& sysClassHidraw = "/sys/class/hidraw",
                                                    const std::filesystem::path& devDirectory = "/dev",
                                                    const NodeAccessCheck& canOpen = CanOpenForReadWrite);

} // namespace pinvale::cli
