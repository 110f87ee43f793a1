// How often Auto Polling reads the device's state.
#pragma once

namespace pinvale::console {

inline constexpr int POLLING_PERIOD_MS = 50;

} // namespace pinvale::console
