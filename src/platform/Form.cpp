#include "platform/Form.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <SDL_syswm.h>

#include "platform/Application.h"
#include "platform/FormWindow.h"
#include "platform/WindowExposures.h"
#include "platform/WindowScale.h"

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

ScaleSetting ScaleSettingOfUser()
{
    const char* value = SDL_getenv(ScaleVariable);
    if (const std::optional<ScaleSetting> setting = ParseScaleSetting(value))
        return *setting;
    static bool told = false;
    if (!told) {
        std::fprintf(stderr, "spectrum-display: %s=%s is not 1, 2 or fit; the display chooses the scale\n",
            ScaleVariable, value);
        told = true;
    }
    return ScaleSetting::Automatic;
}

// The desktop's own scale, as GTK takes it from the environment; 1 when it sets none.
int DesktopScale()
{
    const char* value = SDL_getenv("GDK_SCALE");
    return value != nullptr ? std::max(std::atoi(value), 1) : 1;
}

// The dots per inch the X desktop asks for in its resources; 0 on other systems.
float DesktopDpi(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        return DesktopDpiOfResources(XResourceManagerString(info.info.x11.display));
#else
    (void)window;
#endif
    return 0;
}

// The display is dense, or the desktop is set to scale its windows up.
bool HighDensity(SDL_Window* window, int display)
{
    float dpi = 0;
    const bool denseDisplay = SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi >= HighDensityDpi;
    return denseDisplay || DesktopDpi(window) >= HighDensityDpi || DesktopScale() >= 2;
}

// The window's size on screen for a client area of `logical` pixels, on its display.
TSize ScreenSizeOnDesktop(SDL_Window* window, TSize logical)
{
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_Rect area {};
    TSize usable {};
    if (SDL_GetDisplayUsableBounds(display, &area) == 0) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
        usable = { std::max(area.w - left - right, 1), std::max(area.h - top - bottom, 1) };
    }
    return ScreenSizeFor(logical, usable, HighDensity(window, display), ScaleSettingOfUser());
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
    // What the form draws is recorded, so that a present sends only that to the screen.
    m_client.TrackDamage(true);
    if (!PlatformReady())
        return;
    m_window->Handle = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1, 1, SDL_WINDOW_HIDDEN);
    if (m_window->Handle != nullptr)
        m_window->Id = SDL_GetWindowID(m_window->Handle);
}

Form::~Form()
{
    ForgetExposures(m_window->Id);
    // The client's pixels may live in the window's surface, which goes with the window.
    m_window->Presenter.GiveBack();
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
    const bool resized = width != m_clientWidth || height != m_clientHeight;
    if (resized) {
        m_clientWidth = width;
        m_clientHeight = height;
        // Not filled here: the repaint this asks for erases every pixel before any is shown.
        m_client.SetSizeForOverwrite(width, height);
        Invalidate();
    }
    if (m_window->Handle == nullptr)
        return;
    // The scale is chosen again at every layout: the picture's size or the display may differ.
    const TSize screen = ScreenSizeOnDesktop(m_window->Handle, { width, height });
    WindowPresenter& presenter = m_window->Presenter;
    if (!resized && screen == presenter.ScreenSize())
        return;
    presenter.SetScreenSize({ width, height }, screen);
    if (!resized)
        Invalidate();
    // A window cannot be empty; a 0-pixel client area shows as one background pixel.
    SDL_SetWindowSize(m_window->Handle, std::max(screen.Width, 1), std::max(screen.Height, 1));
    CentreOnDesktop(m_window->Handle, screen.Width, screen.Height);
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
    Application::Instance().Guard([this] { FormShow(); });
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
    if (m_window->Handle == nullptr)
        return;
    const bool hadFocus = SDL_GetKeyboardFocus() == m_window->Handle;
    SDL_HideWindow(m_window->Handle);
    // A box gives the focus back to the window it came from by itself.
    const Application& app = Application::Instance();
    const auto& boxes = app.ModalForms();
    const bool isBox = std::find(boxes.begin(), boxes.end(), this) != boxes.end();
    if (hadFocus && !isBox && app.MainForm() != nullptr && app.MainForm() != this)
        RefocusWindow(app.MainForm()->WindowId());
}

void RefocusWindow(uint32_t windowId)
{
    SDL_Window* window = windowId != 0 ? SDL_GetWindowFromID(windowId) : nullptr;
    if (window == nullptr)
        return;
    const uint32_t flags = SDL_GetWindowFlags(window);
    if ((flags & SDL_WINDOW_SHOWN) == 0 || (flags & SDL_WINDOW_MINIMIZED) != 0)
        return;
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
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
    ScreenLost();
}

void Form::ScreenLost()
{
    m_window->Presenter.ScreenLost();
    m_window->Dirty = true;
}

void Form::PaintNow()
{
    Application::Instance().Guard([this] { PaintOrThrow(); });
}

void Form::PaintOrThrow()
{
    // Cleared first, so a FormPaint that invalidates again gets another paint.
    m_paintPending = false;
    m_client.FillOutside(ColorToPixel(m_color), PaintedWhole());
    FormPaint();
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
    // Drawn in place from now on where the window can hold the client.
    window.Presenter.TakeIn(window.Handle, m_client);
    // Only what was drawn since the last present can differ from what the window shows.
    if (window.Presenter.Present(window.Handle, m_client, m_client.Damage(), m_color)) {
        m_client.ClearDamage();
        window.Dirty = false;
    }
}

void Form::PrepareSurface()
{
    if (m_window->Handle != nullptr)
        m_window->Presenter.Prepare(m_window->Handle, m_client, m_paintPending);
}

bool Form::PostMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    return PostWindowMessage(m_window->Id, msg, wparam, lparam);
}

bool PostWindowMessage(uint32_t windowId, uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    const uint32_t type = PostedMessageEventType();
    if (type == 0 || windowId == 0)
        return false;
    SDL_Event event {};
    event.type = type;
    event.user.windowID = windowId;
    event.user.code = static_cast<Sint32>(msg);
    event.user.data1 = reinterpret_cast<void*>(wparam);
    event.user.data2 = reinterpret_cast<void*>(lparam);
    // A full queue (or a filter) refuses the event: the caller learns the message is lost.
    return SDL_PushEvent(&event) == 1;
}
