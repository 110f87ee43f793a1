// The dialog window's own rules: which system commands mean About, Close and
// the signals window, where a minimised window draws its icon, and where a
// dialog opens.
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

// A rectangle in screen pixels: left and top inside, right and bottom just past.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
struct WindowOrigin {
    int x = 0;
    int y = 0;
};
// Where a dialog of the given size opens: centred over `over` (its owner, or
// the work area for a dialog without one), then moved the least that keeps it
// inside the work area; a dialog larger than the work area keeps its top left
// corner (and so its caption) inside.
WindowOrigin CentredWindowOrigin(int width, int height, const ScreenRect& over, const ScreenRect& workArea);

} // namespace pinvale::console
