/*
 * Explains an empty device list on Linux by finding hidraw nodes whose device reports the Pinvale
 * vendor and product IDs but which this user cannot open. ExplainUnopenableHidraw walks the hidraw
 * class directory and asks IsPinvaleUevent about each entry's uevent file. It then tests the
 * matching node under the device directory with the given access check and builds one sentence
 * from the sorted node paths. The directories and the check are parameters, so other ones can be
 * passed in.
 */
#include "HidrawAccess.h"

#include "MorvikPinvale.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace pinvale::cli {
namespace {

// HID_ID=0003:000016C0:000005DF: bus, vendor and product in hexadecimal.
bool IsPinvaleUevent(const std::filesystem::path& uevent)
{
    std::ifstream file(uevent);
    std::string line;
    while (std::getline(file, line)) {
        // rfind at position 0 tests for the prefix; lines without HID_ID= are skipped.
        if (line.rfind("HID_ID=", 0) != 0) continue;
        unsigned bus = 0;
        unsigned vendor = 0;
        unsigned product = 0;
        // Parsing starts after the 7-character prefix. The first HID_ID line decides, and a
        // malformed one gives false without looking further.
        if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) != 3) return false;
        return vendor == PINVALE_VENDOR_ID && product == PINVALE_PRODUCT_ID;
    }
    // A missing or unreadable file, or one with no HID_ID line, also gives false.
    return false;
}

} // namespace

bool CanOpenForReadWrite(const std::filesystem::path& node)
{
#if defined(__unix__)
    // On systems without access() the node counts as openable, so nothing is reported there.
    return ::access(node.c_str(), R_OK | W_OK) == 0;
#else
    (void)node;
    return true;
#endif
}

std::optional<std::string> ExplainUnopenableHidraw(const std::filesystem::path& sysClassHidraw,
                                                    const std::filesystem::path& devDirectory,
                                                    const NodeAccessCheck& canOpen)
{
    std::error_code error;
    std::vector<std::string> blocked;
    // With the error_code overload a missing directory gives no entries instead of throwing, and
    // the result is nothing.
    for (const auto& entry : std::filesystem::directory_iterator(sysClassHidraw, error)) {
        const std::string node = entry.path().filename().string();
        if (!IsPinvaleUevent(entry.path() / "device" / "uevent")) continue;
        const std::filesystem::path devNode = devDirectory / node;
        // Nodes absent from the device directory are skipped; only existing ones that fail the
        // check are named.
        if (std::filesystem::exists(devNode, error) && !canOpen(devNode)) blocked.push_back(devNode.string());
    }
    if (blocked.empty()) return std::nullopt;
    // Sorted so that the sentence does not depend on directory order.
    std::sort(blocked.begin(), blocked.end());
    std::string nodes;
    for (const std::string& node : blocked) nodes += (nodes.empty() ? "" : ", ") + node;
    return "A device with the Pinvale USB IDs is present at " + nodes +
           ", but this user may not open it: install udev/70-pinvale.rules into /etc/udev/rules.d, "
           "run 'sudo udevadm control --reload && sudo udevadm trigger', and plug the device in again.";
}

} // namespace pinvale::cli
