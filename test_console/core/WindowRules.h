// The dialog window's own rules: which system commands mean About and which
// the signals window, and where a minimised window draws its icon.
#pragma once

#include <QPoint>

#include <cstdint>

namespace pinvale::console {

// The platform keeps the low four bits of a system command for itself.
bool IsAboutCommand(std::uint32_t systemCommand);
bool IsSignalsCommand(std::uint32_t systemCommand);

// Top left corner of an icon centred in a client area, rounding as the
// platform's integer division does (toward zero).
QPoint MinimisedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

} // namespace pinvale::console
