#include "support/DisplayRequests.h"

#include <SDL_syswm.h>

namespace {

bool X11Info(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

} // namespace

void SyncWithDisplay(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (X11Info(window, info))
        XSync(info.info.x11.display, False);
}

void AskDisplayToExpose(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (!X11Info(window, info))
        return;
    XClearArea(info.info.x11.display, info.info.x11.window, 0, 0, 0, 0, True);
    XSync(info.info.x11.display, False);
}
