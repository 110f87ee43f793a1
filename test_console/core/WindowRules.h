// The dialog window's own rules: which system commands mean About, Close and
// the signals window, and where a minimised window draws its icon.
#pragma once

#include <cstdint>

namespace pinvale::console {

// The window menu's Close command (Alt+F4 on Windows).
inline constexpr std::uint32_t SYSTEM_COMMAND_CLOSE = 0xF060;

// The platform keeps the low four bits of a system command for itself.
bool IsAboutCommand(std::uint32_t systemCommand);
bool IsSignalsCommand(std::uint32_t systemCommand);
bool IsCloseCommand(std::uint32_t systemCommand);

// Top left corner of an icon centred in a client area, rounding as the
// platform's integer division does (toward zero).
struct IconOrigin {
    int x = 0;
    int y = 0;
};
IconOrigin MinimisedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

} // namespace pinvale::console
