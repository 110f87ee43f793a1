// How often Auto Polling reads the device's state.
#pragma once

namespace pinvale::console {

inline constexpr int POLLING_PERIOD_MS = 50;

// How long a poll waits for a device that another program holds: the poll
// then fails and the dialog keeps the values it shows, where the library's
// full wait of over five seconds would stop the whole dialog on every tick.
inline constexpr int POLLING_LOCK_WAIT_MS = POLLING_PERIOD_MS / 2;

} // namespace pinvale::console
