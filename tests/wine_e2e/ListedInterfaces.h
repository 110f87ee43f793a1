// The HID interfaces Wine lists at this moment, for the test programs' own
// checks of its list beside the library's.
#pragma once

#include "HidPlatform.h"

#include <vector>

namespace pinvale::wine_e2e {

// Empty when the system's list cannot be read: every check that needs an
// interface then fails.
inline std::vector<hid::InterfaceInfo> ListedInterfaces()
{
    std::vector<hid::InterfaceInfo> interfaces;
    if (!hid::EnumerateInterfaces({}, interfaces)) interfaces.clear();
    return interfaces;
}

} // namespace pinvale::wine_e2e
