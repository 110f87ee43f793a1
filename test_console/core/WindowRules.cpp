/*
 * Rules for the dialog window. The system-command tests ignore a command's low four bits. Two
 * functions place things: one centres an icon in a minimised client area, and one centres a dialog
 * over a rectangle while keeping it inside the work area.
 */
#include "WindowRules.h"

#include "Resource.h"

namespace pinvale::console {

bool IsAboutCommand(std::uint32_t systemCommand)
{
    return (systemCommand & 0xFFF0u) == IDM_ABOUTBOX;
}

bool IsSignalsCommand(std::uint32_t systemCommand)
{
    return (systemCommand & 0xFFF0u) == IDM_SIGNALS;
}

bool IsCloseCommand(std::uint32_t systemCommand)
{
    // After masking, 0xF061 becomes 0xF060 and still counts as Close.
    return (systemCommand & 0xFFF0u) == SYSTEM_COMMAND_CLOSE;
}

IconOrigin MinimisedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    // Example: a client area 33 wide with a 16-wide icon gives (33 - 16 + 1) / 2 = 9.
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

namespace {

// One axis of CentredWindowOrigin.
int CentredStart(int size, int overStart, int overEnd, int areaStart, int areaEnd)
{
    int start = overStart + (overEnd - overStart - size) / 2;
    // The far edge is pulled in first and the near edge checked last, so a dialog larger than the
    // area starts at areaStart. Example: size 400 over 700..1100 in an area 0..1000 starts at 700
    // and is moved to 600.
    if (start + size > areaEnd) start = areaEnd - size;
    if (start < areaStart) start = areaStart;
    return start;
}

} // namespace

WindowOrigin CentredWindowOrigin(int width, int height, const ScreenRect& over, const ScreenRect& workArea)
{
    return {CentredStart(width, over.left, over.right, workArea.left, workArea.right),
            CentredStart(height, over.top, over.bottom, workArea.top, workArea.bottom)};
}

} // namespace pinvale::console
