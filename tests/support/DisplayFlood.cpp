/*
 * Floods an X window with fake input from a background thread, and separately sends a window a
 * close request. The constructor starts Run, which opens its own connection, finds the window on
 * the screen and sends batches until the destructor sets m_stop and joins. m_flooding and m_sent
 * carry its progress to other threads.
 */
#include "support/DisplayFlood.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Moves between flushes: enough to keep the connection's buffer full.
constexpr int MovesPerFlush = 256;
// Where the moves go, from the window's top left corner: over the spectrogram.
constexpr int FirstX = 20, Columns = 1000;
constexpr int FirstY = 310, Rows = 500;
constexpr unsigned WheelAway = 4, WheelTowards = 5;

} // namespace

DisplayFlood::DisplayFlood(const std::string& display, unsigned long window, int64_t eventsPerSecond)
    : m_thread(&DisplayFlood::Run, this, display, window, eventsPerSecond)
{
}

DisplayFlood::~DisplayFlood()
{
    // The flag must come before the join, or Run would not leave its loop. A paced flood first
    // finishes the sleep it is in.
    m_stop.store(true);
    m_thread.join();
}

void DisplayFlood::Run(std::string displayName, unsigned long window, int64_t eventsPerSecond)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    int left = 0, top = 0;
    Window child = 0;
    // XTest takes screen coordinates, so the window's corner is translated to the root window,
    // once: a window moved later is not followed.
    if (XTestQueryExtension(display, &event, &error, &major, &minor)
        && XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child)) {
        m_flooding.store(true);
        const auto start = std::chrono::steady_clock::now();
        for (unsigned k = 0; !m_stop.load(); ) {
            for (int i = 0; i < MovesPerFlush; ++i, ++k) {
                XTestFakeMotionEvent(display, -1, left + FirstX + int(k * 7 % Columns), top + FirstY + int(k * 5 % Rows), 0);
                // Runs of three: k 0 to 2 turn the wheel towards the user, 3 to 5 away. A press
                // and release together make one notch.
                const unsigned button = (k / 3) % 2 ? WheelAway : WheelTowards;
                XTestFakeButtonEvent(display, button, True, 0);
                XTestFakeButtonEvent(display, button, False, 0);
            }
            XFlush(display);
            const int64_t sent = m_sent.fetch_add(2 * MovesPerFlush) + 2 * MovesPerFlush;
            // Paced from the start rather than the last batch, so a late batch is caught up. At
            // 1000 events a second, the first 512 sleep until 512 ms after the start.
            if (eventsPerSecond > 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 1000000 / eventsPerSecond));
        }
        m_flooding.store(false);
    }
    XCloseDisplay(display);
}

bool SendCloseRequest(const std::string& displayName, unsigned long window)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return false;
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window. A true result means
    // it was sent, not that the window closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &request) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}
