#include "platform/WindowPresenter.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for the updates of a typical present, reserved once.
constexpr std::size_t ExpectedUpdates = 16;

TRect Clipped(const TRect& rect, int32_t width, int32_t height)
{
    return { std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, width),
        std::min(rect.Bottom, height) };
}

uint32_t SurfaceColour(const SDL_Surface* surface, TColor colour)
{
    const uint32_t pixel = ColorToPixel(colour);
    return SDL_MapRGB(surface->format, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

} // namespace

WindowPresenter::WindowPresenter()
{
    m_updates.reserve(ExpectedUpdates);
}

bool WindowPresenter::Present(
    SDL_Window* window, const Bitmap32& client, std::span<const TRect> changed, TColor background)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr)
        return false;
    if (surface != m_surface) {
        m_surface = surface;
        m_screenLost = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return false;
    m_updates.clear();
    CopyToSurface(surface, client, changed, background);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (m_updates.empty())
        return true;
    if (SDL_UpdateWindowSurfaceRects(window, m_updates.data(), static_cast<int>(m_updates.size())) == 0)
        m_screenLost = false;
    return true;
}

void WindowPresenter::CopyToSurface(
    SDL_Surface* surface, const Bitmap32& client, std::span<const TRect> changed, TColor background)
{
    const int32_t width = std::min(surface->w, client.Width());
    const int32_t height = std::min(surface->h, client.Height());
    if (m_screenLost && (width < surface->w || height < surface->h))
        SDL_FillRect(surface, nullptr, SurfaceColour(surface, background));
    if (width > 0 && height > 0) {
        if (surface->format->format != SDL_PIXELFORMAT_RGB888) {
            ConvertAll(surface, client);
        } else if (m_screenLost) {
            CopyChangedRows(surface, client, { 0, 0, width, height });
        } else {
            for (const TRect& rect : changed)
                CopyChangedRows(surface, client, Clipped(rect, width, height));
        }
    }
    if (m_screenLost && surface->h > 0) {
        m_updates.clear();
        m_updates.push_back({ 0, 0, surface->w, surface->h });
    }
}

// The client bitmap's 0x00RRGGBB is the surface's own layout: copy only the rows of `area`
// that differ from what the surface already shows, so an unchanged window costs no screen
// update.
void WindowPresenter::CopyChangedRows(SDL_Surface* surface, const Bitmap32& client, const TRect& area)
{
    if (area.Empty())
        return;
    int32_t first = INT32_MAX;
    int32_t last = -1;
    const std::size_t bytes = static_cast<std::size_t>(area.Width()) * sizeof(uint32_t);
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        auto* target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels)
                           + static_cast<std::ptrdiff_t>(y) * surface->pitch)
            + area.Left;
        const uint32_t* source = client.ScanLine(y) + area.Left;
        if (!m_screenLost && std::memcmp(target, source, bytes) == 0)
            continue;
        std::memcpy(target, source, bytes);
        first = std::min(first, y);
        last = y;
    }
    if (last >= first)
        m_updates.push_back({ area.Left, first, area.Width(), last - first + 1 });
}

// Any other surface layout: convert the whole bitmap.
void WindowPresenter::ConvertAll(SDL_Surface* surface, const Bitmap32& client)
{
    const int32_t width = std::min(surface->w, client.Width());
    const int32_t height = std::min(surface->h, client.Height());
    if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, client.ScanLine(0),
            client.Width() * static_cast<int>(sizeof(uint32_t)), surface->format->format, surface->pixels,
            surface->pitch)
        == 0)
        m_updates.push_back({ 0, 0, surface->w, height });
}
