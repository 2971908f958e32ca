#include "platform/ProgramEnd.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "audio/AtomicFile.h"
#include "platform/Application.h"
#include "platform/Sound.h"

namespace {

constexpr int QuitSignals[] = { SIGINT, SIGTERM, SIGHUP };
// How long closing the sound devices may take when the display has gone.
constexpr auto SoundCloseAllowance = std::chrono::milliseconds(500);

std::atomic<int> ReceivedSignal { 0 };
int SignalPipe[2] = { -1, -1 };
// Set once SDL's event queue is up: the watcher thread may push its wake-up only after it,
// and the flag orders SDL's setting up on the main thread before that push.
std::atomic<bool> EventQueueUp { false };
// The connection to the Wayland compositor, once a window has shown which it is.
std::atomic<wl_display*> WaylandDisplay { nullptr };

void OnQuitSignal(int number)
{
    const int savedErrno = errno;
    int expected = 0;
    ReceivedSignal.compare_exchange_strong(expected, number);
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t ignored = ::write(SignalPipe[1], &byte, 1);
    errno = savedErrno;
}

[[noreturn]] void EndNow(int status)
{
    RemoveUnfinishedTemporaryFiles();
    ::_exit(status);
}

// Turns the first signal into a quit request, then gives the program EndDeadlineMs to end.
void WatchQuitSignals()
{
    pollfd reader { SignalPipe[0], POLLIN, 0 };
    while (::poll(&reader, 1, -1) < 0 && errno == EINTR) {
    }
    Application::Instance().RequestQuit();
    if (EventQueueUp.load(std::memory_order_acquire)) {
        SDL_Event wake {};
        wake.type = SDL_QUIT;
        SDL_PushEvent(&wake);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(EndDeadlineMs));
    EndNow(128 + ReceivedSignal.load());
}

// The sound devices close on a thread of their own: a device stuck in its driver must not
// keep the program from ending.
void CloseSoundBriefly()
{
    std::packaged_task<void()> close(ShutdownSound);
    std::future<void> closed = close.get_future();
    std::thread(std::move(close)).detach();
    closed.wait_for(SoundCloseAllowance);
}

// Nothing more is asked of the display, so nothing can wait on it, and no destructor runs
// that would.
[[noreturn]] void EndForLostDisplay(const char* name)
{
    std::fprintf(stderr, "spectrum-display: the connection to the display%s%s was lost\n", name ? " " : "",
        name ? name : "");
    std::fflush(stderr);
    CloseSoundBriefly();
    EndNow(1);
}

// Xlib calls this once the connection is gone; it must not return.
int OnDisplayConnectionLost(Display* display)
{
    EndForLostDisplay(display != nullptr ? DisplayString(display) : nullptr);
}

// Xlib's default answer to a refused request is to end the process. A request about a
// window that has just gone (a box closed while the focus was handed to it) is refused in
// the ordinary course of things; other refusals are reported and the program goes on.
int OnRequestRefused(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        return 0;
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "spectrum-display: the display refused a request (%s, request %u)\n", text,
        static_cast<unsigned>(error->request_code));
    return 0;
}

// The compositor's name as libwayland-client chose it; none for a connection handed over
// as a descriptor.
const char* WaylandDisplayName()
{
    if (std::getenv("WAYLAND_SOCKET") != nullptr)
        return nullptr;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

// Every window shares the one connection SDL made; the first window event tells it.
int RememberWaylandDisplay(void*, SDL_Event* event)
{
    if (event->type != SDL_WINDOWEVENT || WaylandDisplay.load() != nullptr)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = SDL_GetWindowFromID(event->window.windowID);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND)
        WaylandDisplay.store(info.info.wl.display);
    return 0;
}

}  // namespace

void InstallQuitSignals()
{
    if (SignalPipe[0] >= 0)
        return;
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // SDL would install handlers of its own for two of them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : QuitSignals)
        ::sigaction(number, &action, nullptr);
    std::thread(WatchQuitSignals).detach();
}

int QuitSignal()
{
    return ReceivedSignal.load();
}

void WatchDisplayConnection()
{
    // A display started again after SDL_Quit is a new connection, perhaps of another kind.
    WaylandDisplay.store(nullptr);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        XSetIOErrorHandler(OnDisplayConnectionLost);
        XSetErrorHandler(OnRequestRefused);
    } else if (driver != nullptr && std::strcmp(driver, "wayland") == 0) {
        SDL_DelEventWatch(RememberWaylandDisplay, nullptr);
        SDL_AddEventWatch(RememberWaylandDisplay, nullptr);
    }
    EventQueueUp.store(true, std::memory_order_release);
}

void EndIfDisplayLost()
{
    wl_display* display = WaylandDisplay.load();
    if (display != nullptr && wl_display_get_error(display) != 0)
        EndForLostDisplay(WaylandDisplayName());
}
