#include "platform/Form.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Application.h"
#include "platform/FormWindow.h"

namespace {

bool PlatformReady()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Centred on the usable desktop, but never with its top-left corner (or its title bar)
// pushed off the screen when the window is larger than the desktop.
void CentreOnDesktop(SDL_Window* window, int32_t width, int32_t height)
{
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0) {
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    int titleBar = 0;
    SDL_GetWindowBordersSize(window, &titleBar, nullptr, nullptr, nullptr);
    const int x = area.x + std::max(0, (area.w - width) / 2);
    const int y = area.y + std::max(std::max(titleBar, 0), (area.h - height) / 2);
    SDL_SetWindowPosition(window, x, y);
}

// An inclusive range of surface rows that a present changed; empty when First > Last.
struct RowRange {
    int32_t First = INT32_MAX;
    int32_t Last = -1;
    void Add(int32_t row)
    {
        First = std::min(First, row);
        Last = std::max(Last, row);
    }
    bool Empty() const { return First > Last; }
};

// The client bitmap's 0x00RRGGBB is the surface's own layout: copy only the rows that differ
// from what the surface already shows, so an unchanged window costs no screen update.
RowRange CopyChangedRows(const Bitmap32& client, SDL_Surface* surface, int32_t width, int32_t height, bool all)
{
    RowRange changed;
    const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(uint32_t);
    for (int32_t y = 0; y < height; ++y) {
        auto* target = static_cast<uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        const uint32_t* source = client.ScanLine(y);
        if (!all && std::memcmp(target, source, bytes) == 0)
            continue;
        std::memcpy(target, source, bytes);
        changed.Add(y);
    }
    return changed;
}

RowRange ConvertAllRows(const Bitmap32& client, SDL_Surface* surface, int32_t width, int32_t height)
{
    RowRange changed;
    if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, client.ScanLine(0),
            client.Width() * static_cast<int>(sizeof(uint32_t)), surface->format->format, surface->pixels,
            surface->pitch)
        == 0) {
        changed.Add(0);
        changed.Add(height - 1);
    }
    return changed;
}

RowRange CopyToSurface(const Bitmap32& client, SDL_Surface* surface, bool fullUpdate, TColor background)
{
    const int32_t width = std::min(surface->w, client.Width());
    const int32_t height = std::min(surface->h, client.Height());
    if (fullUpdate && (width < surface->w || height < surface->h)) {
        const uint32_t pixel = ColorToPixel(background);
        SDL_FillRect(surface, nullptr,
            SDL_MapRGB(surface->format, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
    }
    RowRange changed;
    if (width > 0 && height > 0) {
        changed = surface->format->format == SDL_PIXELFORMAT_RGB888
            ? CopyChangedRows(client, surface, width, height, fullUpdate)
            : ConvertAllRows(client, surface, width, height);
    }
    if (fullUpdate && surface->h > 0) {
        changed.Add(0);
        changed.Add(surface->h - 1);
    }
    return changed;
}

} // namespace

void ApplySystemCursor(TCursor cursor)
{
    static std::array<SDL_Cursor*, 2> cursors {};
    const bool cross = cursor == TCursor::crCross;
    SDL_Cursor*& slot = cursors[cross ? 1 : 0];
    if (slot == nullptr)
        slot = SDL_CreateSystemCursor(cross ? SDL_SYSTEM_CURSOR_CROSSHAIR : SDL_SYSTEM_CURSOR_ARROW);
    if (slot != nullptr && SDL_GetCursor() != slot)
        SDL_SetCursor(slot);
}

Form::Form() : m_window(std::make_unique<FormWindow>())
{
    if (!PlatformReady())
        return;
    m_window->Handle = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1, 1, SDL_WINDOW_HIDDEN);
    if (m_window->Handle != nullptr)
        m_window->Id = SDL_GetWindowID(m_window->Handle);
}

Form::~Form()
{
    if (m_window->Handle != nullptr)
        SDL_DestroyWindow(m_window->Handle);
}

uint32_t Form::WindowId() const
{
    return m_window->Id;
}

void Form::SetCaption(const std::string& caption)
{
    m_caption = caption;
    if (m_window->Handle != nullptr)
        SDL_SetWindowTitle(m_window->Handle, caption.c_str());
}

void Form::SetClientSize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_clientWidth && height == m_clientHeight)
        return;
    m_clientWidth = width;
    m_clientHeight = height;
    m_client.SetSize(width, height);
    Invalidate();
    if (m_window->Handle == nullptr)
        return;
    // A window cannot be empty; a 0-pixel client area shows as one background pixel.
    SDL_SetWindowSize(m_window->Handle, std::max(width, 1), std::max(height, 1));
    CentreOnDesktop(m_window->Handle, width, height);
}

void Form::SetCursor(TCursor cursor)
{
    m_cursor = cursor;
    if (m_window->Handle != nullptr && SDL_GetMouseFocus() == m_window->Handle)
        ApplySystemCursor(cursor);
}

void Form::Show()
{
    if (m_visible) {
        if (m_window->Handle != nullptr)
            SDL_RaiseWindow(m_window->Handle);
        return;
    }
    m_visible = true;
    Invalidate();
    if (m_window->Handle != nullptr) {
        SDL_ShowWindow(m_window->Handle);
        SDL_RaiseWindow(m_window->Handle);
    }
    // Not every video driver reports focus; a form's first show is its first activation.
    if (!m_activatedOnce)
        Application::Instance().Activate(*this);
}

void Form::Hide()
{
    m_visible = false;
    if (m_window->Handle != nullptr)
        SDL_HideWindow(m_window->Handle);
}

void Form::Close()
{
    if (Application::Instance().MainForm() == this)
        m_closed = true;
    Hide();
}

void Form::Invalidate()
{
    m_paintPending = true;
    m_window->FullUpdate = true;
    m_window->Dirty = true;
}

void Form::PaintNow()
{
    // Cleared first, so a FormPaint that invalidates again gets another paint.
    m_paintPending = false;
    m_client.Fill(ColorToPixel(m_color));
    Application::Instance().Guard([this] { FormPaint(); });
}

void Form::Update()
{
    if (m_paintPending && m_visible)
        PaintNow();
    Present();
}

void Form::Present()
{
    FormWindow& window = *m_window;
    if (window.Handle == nullptr || !m_visible)
        return;
    SDL_Surface* surface = SDL_GetWindowSurface(window.Handle);
    if (surface == nullptr)
        return;
    if (surface != window.Surface) {
        window.Surface = surface;
        window.FullUpdate = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    const RowRange changed = CopyToSurface(m_client, surface, window.FullUpdate, m_color);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    window.Dirty = false;
    if (changed.Empty())
        return;
    const SDL_Rect rows { 0, changed.First, surface->w, changed.Last - changed.First + 1 };
    if (SDL_UpdateWindowSurfaceRects(window.Handle, &rows, 1) == 0)
        window.FullUpdate = false;
}

void Form::PostMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    const uint32_t type = PostedMessageEventType();
    if (type == 0 || m_window->Id == 0)
        return;
    SDL_Event event {};
    event.type = type;
    event.user.windowID = m_window->Id;
    event.user.code = static_cast<Sint32>(msg);
    event.user.data1 = reinterpret_cast<void*>(wparam);
    event.user.data2 = reinterpret_cast<void*>(lparam);
    SDL_PushEvent(&event);
}
