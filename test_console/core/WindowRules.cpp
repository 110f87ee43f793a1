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
    return (systemCommand & 0xFFF0u) == SYSTEM_COMMAND_CLOSE;
}

IconOrigin MinimisedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

} // namespace pinvale::console
