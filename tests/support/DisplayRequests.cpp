/*
 * Reaches through an SDL window to its X11 connection and makes requests there directly. Each
 * function first asks X11Info for the handles and gives up when there are none. The functions that
 * draw or expose end with XSync, so the server has handled the request by the time they return.
 */
#include "support/DisplayRequests.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace {

bool X11Info(SDL_Window* window, SDL_SysWMinfo& info)
{
    // SDL fills in the structure only when the caller has stated its version first.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

} // namespace

void SyncWithDisplay(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // False keeps the events that arrive in the queue, for SDL to read.
    if (X11Info(window, info))
        XSync(info.info.x11.display, False);
}

void AskDisplayToExpose(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (!X11Info(window, info))
        return;
    // A width and height of 0 reach to the window's far edges, and True asks for the expose
    // events.
    XClearArea(info.info.x11.display, info.info.x11.window, 0, 0, 0, 0, True);
    XSync(info.info.x11.display, False);
}

void PaintOnDisplay(SDL_Window* window, const TRect& rect, uint32_t pixel)
{
    SDL_SysWMinfo info;
    if (!X11Info(window, info) || rect.Empty())
        return;
    Display* display = info.info.x11.display;
    const GC gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, info.info.x11.window, gc, rect.Left, rect.Top, static_cast<unsigned>(rect.Width()),
        static_cast<unsigned>(rect.Height()));
    XFreeGC(display, gc);
    XSync(display, False);
}

std::vector<uint32_t> PixelsOnDisplay(SDL_Window* window, int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels;
    SDL_SysWMinfo info;
    if (!X11Info(window, info) || width <= 0 || height <= 0)
        return pixels;
    XSync(info.info.x11.display, False);
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    // Pixel (x, y) lands at y * width + x: for a width of 200, (5, 2) is entry 405.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFF);
    XDestroyImage(image);
    return pixels;
}
