#include "platform/WindowExposures.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <SDL_syswm.h>

namespace {

struct WholePresent {
    uint32_t WindowId = 0;
    uint64_t NativeWindow = 0;
    uint64_t Mark = 0;  // the serial from which the display had the whole window
};

std::atomic<bool> Watching { false };
std::mutex PresentsMutex;
std::vector<WholePresent> Presents;
// The window whose next expose event SDL is about to queue comes from a display message
// older than that window's whole present: SDL sends the display's message first and the
// window event it makes of it right after, with nothing between.
std::atomic<uint32_t> CoveredWindow { 0 };

#if defined(SDL_VIDEO_DRIVER_X11)
bool X11Info(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

// The window a display's expose message names, when its last whole present covers it.
uint32_t CoveredBy(const XExposeEvent& expose)
{
    const std::lock_guard<std::mutex> lock(PresentsMutex);
    for (const WholePresent& present : Presents)
        if (present.NativeWindow == expose.window && expose.serial < present.Mark)
            return present.WindowId;
    return 0;
}
#endif

// The display's message that SDL passes on before it makes its own events of it.
void SeeDisplayMessage(const SDL_SysWMmsg* message)
{
    uint32_t covered = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 && message->msg.x11.event.type == Expose)
        covered = CoveredBy(message->msg.x11.event.xexpose);
#else
    (void)message;
#endif
    CoveredWindow.store(covered, std::memory_order_relaxed);
}

// 0 (drop it) for an event that says only that the screen of the window `context` names
// was lost or resized.
int KeepUncoveredEvent(void* context, SDL_Event* event)
{
    const uint32_t id = *static_cast<const uint32_t*>(context);
    const bool lost = event->type == SDL_WINDOWEVENT && event->window.windowID == id
        && (event->window.event == SDL_WINDOWEVENT_EXPOSED || event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
    return lost ? 0 : 1;
}

} // namespace

void WatchExposures()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    Watching.store(true);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

uint64_t MarkBeforeWholeUpdate(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (Watching.load() && X11Info(window, info))
        return XNextRequest(info.info.x11.display);
#else
    (void)window;
#endif
    return 0;
}

void ShownWholeFrom(SDL_Window* window, uint64_t mark)
{
    uint32_t id = SDL_GetWindowID(window);
    // Queued before this present, so the present covers them: the surface it drew on was
    // made after any size change they report.
    SDL_FilterEvents(KeepUncoveredEvent, &id);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (mark == 0 || !X11Info(window, info))
        return;
    const std::lock_guard<std::mutex> lock(PresentsMutex);
    const auto known = std::find_if(Presents.begin(), Presents.end(), [id](const WholePresent& p) { return p.WindowId == id; });
    const WholePresent present { id, info.info.x11.window, mark };
    if (known != Presents.end())
        *known = present;
    else
        Presents.push_back(present);
#else
    (void)window;
    (void)mark;
#endif
}

void ForgetExposures(uint32_t windowId)
{
    const std::lock_guard<std::mutex> lock(PresentsMutex);
    std::erase_if(Presents, [windowId](const WholePresent& p) { return p.WindowId == windowId; });
    uint32_t covered = windowId;
    CoveredWindow.compare_exchange_strong(covered, 0);
}

bool ExposureAlreadyShown(const SDL_Event& event)
{
    if (event.type == SDL_SYSWMEVENT) {
        SeeDisplayMessage(event.syswm.msg);
        return true;
    }
    if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_EXPOSED)
        return false;
    const uint32_t covered = CoveredWindow.exchange(0, std::memory_order_relaxed);
    return covered != 0 && covered == event.window.windowID;
}
