#include "platform/Application.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "platform/FormWindow.h"
#include "platform/MessageBox.h"
#include "platform/Timer.h"

namespace {

constexpr const char* NoDisplayMessage =
    "no display: set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=offscreen";

// While events keep coming, windows are still brought up to date this often.
constexpr uint64_t PresentIntervalMs = 16;

std::atomic<uint32_t> PostedMessageType { 0 };

// What the event adapter remembers between events. Forms are named by window id where the
// form may be gone by the next event, so a stale entry finds nothing instead of dangling.
struct AdapterState {
    const Form* Active = nullptr;  // compared, never dereferenced
    uint32_t CaptureWindow = 0;   // the form that took a press, until all buttons are up
    uint32_t HeldButtons = 0;     // SDL button masks
    uint64_t LastPresentMs = 0;
    // X11 releases every held key when the focus leaves a window, then presses the keys
    // still held again in the window that gains it, as new strokes, also when the server
    // repeats them ("R" would reach the resonator window it just opened, which hides on any
    // key). Keys released moments before a focus loss still belong to the old window: their
    // presses are dropped until they are released.
    std::vector<SDL_Keycode> RecentReleases;
    uint32_t LastReleaseAt = 0;
    std::vector<SDL_Keycode> CarriedKeys;
    uint32_t FocusLostAt = 0;
    bool FilterCarriedKeys = false;  // on the drivers that do it, or when a test asks
};
AdapterState Adapter;

constexpr uint32_t CarryMs = 50;
constexpr uint32_t CarryExpiryMs = 1000;
constexpr std::size_t RecentReleaseLimit = 16;

uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// SDL starts its headless drivers by itself when no display can be reached; a user who did
// not ask for one would get a program with no visible window.
bool IsHeadlessDriver(const char* driver)
{
    return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0
        || SDL_strcasecmp(driver, "evdev") == 0;
}

bool DriverRequested(const char* driver)
{
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (hint == nullptr)
        return false;
    const std::string requested = hint;
    std::size_t start = 0;
    while (start <= requested.size()) {
        const std::size_t end = std::min(requested.find(',', start), requested.size());
        if (SDL_strcasecmp(requested.substr(start, end - start).c_str(), driver) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// SDL keycodes to the virtual-key codes the key handlers expect; 0 for a key they never see.
uint16_t VirtualKeyOf(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<uint16_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<uint16_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<uint16_t>(112 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return static_cast<uint16_t>(124 + (key - SDLK_F13));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<uint16_t>(97 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
    }
}

TShiftState ShiftOfModifiers(uint16_t mod)
{
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT)
        shift |= ssShift;
    if (mod & KMOD_ALT)
        shift |= ssAlt;
    if (mod & KMOD_CTRL)
        shift |= ssCtrl;
    return shift;
}

TShiftState ShiftOfButtons(uint32_t buttons)
{
    TShiftState shift = 0;
    if (buttons & SDL_BUTTON_LMASK)
        shift |= ssLeft;
    if (buttons & SDL_BUTTON_RMASK)
        shift |= ssRight;
    if (buttons & SDL_BUTTON_MMASK)
        shift |= ssMiddle;
    return shift;
}

std::optional<TMouseButton> MouseButtonOf(uint8_t button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return TMouseButton::mbLeft;
    case SDL_BUTTON_RIGHT: return TMouseButton::mbRight;
    case SDL_BUTTON_MIDDLE: return TMouseButton::mbMiddle;
    default: return std::nullopt;
    }
}

void ReleaseCapture()
{
    if (Adapter.CaptureWindow != 0)
        SDL_CaptureMouse(SDL_FALSE);
    Adapter.CaptureWindow = 0;
    Adapter.HeldButtons = 0;
}

// The program's forms, then the open boxes from the lowest up. Handlers may change the
// lists during the walk (a paint may open a box), so it goes by index.
template <class Visit> void ForEachForm(const Application& app, Visit visit)
{
    for (std::size_t i = 0; i < app.Forms().size(); ++i)
        visit(*app.Forms()[i]);
    for (std::size_t i = 0; i < app.ModalForms().size(); ++i)
        visit(*app.ModalForms()[i]);
}

// Handlers reach Guard by reference: a std::function holding the lambda itself, with the
// references it captures, would allocate on every event.
template <class Handler> void GuardHandler(Application& app, const Handler& handler)
{
    app.Guard(std::cref(handler));
}

class EventAdapter {
public:
    explicit EventAdapter(Application& app) : m_app(app) { }

    void Dispatch(const SDL_Event& event);

private:
    Form* FindForm(uint32_t windowId) const;
    Form* InputTarget(uint32_t windowId) const;
    Form* MouseTarget(uint32_t windowId, int32_t& x, int32_t& y) const;
    bool WantsTab(Form& form) const;

    void OnKeyDown(const SDL_KeyboardEvent& event);
    void OnKeyUp(const SDL_KeyboardEvent& event);
    void OnMouseMotion(const SDL_MouseMotionEvent& event);
    void OnMouseButton(const SDL_MouseButtonEvent& event);
    void OnMouseWheel(const SDL_MouseWheelEvent& event);
    void OnWindowEvent(const SDL_WindowEvent& event);
    void OnPostedMessage(const SDL_UserEvent& event);

    Application& m_app;
};

Form* EventAdapter::FindForm(uint32_t windowId) const
{
    if (windowId == 0)
        return nullptr;
    for (const auto& form : m_app.Forms())
        if (form->WindowId() == windowId)
            return form.get();
    for (Form* modal : m_app.ModalForms())
        if (modal->WindowId() == windowId)
            return modal;
    return nullptr;
}

// While a modal box is open only the box takes input; the rest is dropped.
Form* EventAdapter::InputTarget(uint32_t windowId) const
{
    Form* form = FindForm(windowId);
    if (form == nullptr || (m_app.TopModal() != nullptr && form != m_app.TopModal()))
        return nullptr;
    return form;
}

// A pressed button sends the mouse to the form that took the press, wherever it goes.
Form* EventAdapter::MouseTarget(uint32_t windowId, int32_t& x, int32_t& y) const
{
    if (Adapter.CaptureWindow != 0 && Adapter.CaptureWindow != windowId) {
        SDL_Window* captor = SDL_GetWindowFromID(Adapter.CaptureWindow);
        SDL_Window* under = SDL_GetWindowFromID(windowId);
        if (captor == nullptr) {
            ReleaseCapture();
            return InputTarget(windowId);
        }
        if (under != nullptr) {
            int captorX = 0, captorY = 0, underX = 0, underY = 0;
            SDL_GetWindowPosition(captor, &captorX, &captorY);
            SDL_GetWindowPosition(under, &underX, &underY);
            x += underX - captorX;
            y += underY - captorY;
        }
        windowId = Adapter.CaptureWindow;
    }
    return InputTarget(windowId);
}

bool EventAdapter::WantsTab(Form& form) const
{
    TMessage message;
    message.Msg = WM_GETDLGCODE;
    GuardHandler(m_app, [&] { form.WMGetDlgCode(message); });
    return (message.Result & DLGC_WANTTAB) != 0;
}

void EventAdapter::Dispatch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: OnKeyDown(event.key); break;
    case SDL_KEYUP: OnKeyUp(event.key); break;
    case SDL_MOUSEMOTION: OnMouseMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: OnMouseButton(event.button); break;
    case SDL_MOUSEWHEEL: OnMouseWheel(event.wheel); break;
    case SDL_WINDOWEVENT: OnWindowEvent(event.window); break;
    case SDL_QUIT:
        // An interrupt from the terminal, or the session ending: as the close button, and
        // any open box goes too, or its loop would keep the program from ending.
        for (Form* box : m_app.ModalForms())
            box->Close();
        if (m_app.MainForm() != nullptr)
            GuardHandler(m_app, [&] { m_app.MainForm()->Close(); });
        break;
    default:
        if (event.type == PostedMessageType.load() && event.type != 0)
            OnPostedMessage(event.user);
        break;
    }
}

namespace {

bool TakeCarriedKey(const SDL_KeyboardEvent& event)
{
    auto& carried = Adapter.CarriedKeys;
    if (!Adapter.FilterCarriedKeys)
        return false;
    const auto found = std::find(carried.begin(), carried.end(), event.keysym.sym);
    if (found == carried.end())
        return false;
    // A release that happened while no window had the focus is never reported: a fresh
    // stroke after a while is the user's again. The server's repeats of a key still held
    // are not.
    if (event.repeat == 0 && event.timestamp - Adapter.FocusLostAt > CarryExpiryMs) {
        carried.erase(found);
        return false;
    }
    return true;
}

} // namespace

void EventAdapter::OnKeyDown(const SDL_KeyboardEvent& event)
{
    if (TakeCarriedKey(event))
        return;
    Form* form = InputTarget(event.windowID);
    uint16_t key = VirtualKeyOf(event.keysym.sym);
    if (form == nullptr || key == 0)
        return;
    if (key == VK_TAB && !WantsTab(*form))
        return;
    const TShiftState shift = ShiftOfModifiers(event.keysym.mod);
    GuardHandler(m_app, [&] { form->FormKeyDown(key, shift); });
}

void EventAdapter::OnKeyUp(const SDL_KeyboardEvent& event)
{
    auto& carried = Adapter.CarriedKeys;
    carried.erase(std::remove(carried.begin(), carried.end(), event.keysym.sym), carried.end());
    if (event.timestamp - Adapter.LastReleaseAt > CarryMs)
        Adapter.RecentReleases.clear();
    Adapter.LastReleaseAt = event.timestamp;
    if (Adapter.RecentReleases.size() < RecentReleaseLimit)
        Adapter.RecentReleases.push_back(event.keysym.sym);
}

void EventAdapter::OnMouseMotion(const SDL_MouseMotionEvent& event)
{
    int32_t x = event.x, y = event.y;
    Form* form = MouseTarget(event.windowID, x, y);
    if (form == nullptr)
        return;
    const TShiftState shift = ShiftOfModifiers(SDL_GetModState()) | ShiftOfButtons(event.state);
    GuardHandler(m_app, [&] { form->FormMouseMove(shift, x, y); });
}

void EventAdapter::OnMouseButton(const SDL_MouseButtonEvent& event)
{
    const std::optional<TMouseButton> button = MouseButtonOf(event.button);
    int32_t x = event.x, y = event.y;
    Form* form = button ? MouseTarget(event.windowID, x, y) : nullptr;
    if (form == nullptr)
        return;
    const uint32_t mask = SDL_BUTTON(event.button);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        if (Adapter.HeldButtons == 0) {
            Adapter.CaptureWindow = form->WindowId();
            SDL_CaptureMouse(SDL_TRUE);
        }
        Adapter.HeldButtons |= mask;
    } else {
        Adapter.HeldButtons &= ~mask;
        if (Adapter.HeldButtons == 0)
            ReleaseCapture();
    }
    const TShiftState shift = ShiftOfModifiers(SDL_GetModState()) | ShiftOfButtons(Adapter.HeldButtons);
    if (event.type == SDL_MOUSEBUTTONDOWN)
        GuardHandler(m_app, [&] { form->FormMouseDown(*button, shift, x, y); });
    else
        GuardHandler(m_app, [&] { form->FormMouseUp(*button, shift, x, y); });
}

void EventAdapter::OnMouseWheel(const SDL_MouseWheelEvent& event)
{
    Form* form = InputTarget(event.windowID);
    // Flipped means the system reverses the values: undo it, so a notch away is positive.
    const int64_t notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -int64_t(event.y) : int64_t(event.y);
    if (form == nullptr || notches == 0)
        return;
    const TShiftState shift = ShiftOfModifiers(SDL_GetModState()) | ShiftOfButtons(Adapter.HeldButtons);
    const TPoint position { event.mouseX, event.mouseY };
    bool handled = false;
    // However many notches one event reports, the delta keeps their sign instead of wrapping.
    const int32_t delta = static_cast<int32_t>(std::clamp<int64_t>(notches * 120, INT32_MIN, INT32_MAX));
    GuardHandler(m_app, [&] { form->FormMouseWheel(shift, delta, position, handled); });
}

void EventAdapter::OnWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (Form* form = FindForm(event.windowID))
            form->Invalidate();
        break;
    case SDL_WINDOWEVENT_ENTER:
        if (Form* form = FindForm(event.windowID))
            form->SetCursor(form->Cursor());
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Adapter.CarriedKeys.clear();
        if (event.timestamp - Adapter.LastReleaseAt <= CarryMs)
            Adapter.CarriedKeys.swap(Adapter.RecentReleases);
        Adapter.RecentReleases.clear();
        Adapter.FocusLostAt = event.timestamp;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // Boxes take no part in activation; nor does a form behind an open box.
        Form* form = InputTarget(event.windowID);
        if (form != nullptr && form != m_app.TopModal())
            m_app.Activate(*form);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        if (Form* form = InputTarget(event.windowID))
            GuardHandler(m_app, [&] { form->Close(); });
        break;
    default:
        break;
    }
}

void EventAdapter::OnPostedMessage(const SDL_UserEvent& event)
{
    Form* form = FindForm(event.windowID);
    if (form == nullptr)
        return;
    TMessage message;
    message.Msg = static_cast<uint32_t>(event.code);
    message.WParam = reinterpret_cast<uintptr_t>(event.data1);
    message.LParam = reinterpret_cast<intptr_t>(event.data2);
    GuardHandler(m_app, [&] { form->HandleMessage(message); });
}

} // namespace

void SetCarriedKeyFilter(bool enabled)
{
    Adapter.FilterCarriedKeys = enabled;
}

uint32_t PostedMessageEventType()
{
    return PostedMessageType.load();
}

[[noreturn]] void Abort()
{
    throw EAbort();
}

Application& Application::Instance()
{
    static Application application;
    return application;
}

void Application::Initialize()
{
    if (m_initialized)
        return;
    // Room for every key they can hold (the two swap at a focus loss), so that typing
    // allocates nothing.
    Adapter.RecentReleases.reserve(RecentReleaseLimit);
    Adapter.CarriedKeys.reserve(RecentReleaseLimit);
    // A desktop tool: leave the compositor and the screen saver alone.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Windows show software-drawn bitmaps: the driver's own framebuffer does that without
    // loading a GPU driver behind a renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    constexpr uint32_t subsystems = SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS;
    if (SDL_Init(subsystems) != 0)
        throw EPlatformError(std::string(NoDisplayMessage) + " (" + SDL_GetError() + ")");
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (IsHeadlessDriver(driver) && !DriverRequested(driver))) {
        SDL_QuitSubSystem(subsystems);
        throw EPlatformError(NoDisplayMessage);
    }
    if (PostedMessageType.load() == 0) {
        const uint32_t type = SDL_RegisterEvents(1);
        if (type == static_cast<uint32_t>(-1)) {
            SDL_QuitSubSystem(subsystems);
            throw EPlatformError("cannot register the window message event");
        }
        PostedMessageType.store(type);
    }
    SDL_StopTextInput();
    const std::string driverName = driver;
    Adapter.FilterCarriedKeys = Adapter.FilterCarriedKeys || driverName == "x11" || driverName == "wayland";
    m_initialized = true;
}

void Application::Adopt(std::unique_ptr<Form> form)
{
    Form* raw = form.get();
    m_forms.push_back(std::move(form));
    if (m_mainForm == nullptr)
        m_mainForm = raw;
    Guard([raw] { raw->FormCreate(); });
}

void Application::Activate(Form& form)
{
    if (Adapter.Active == &form && form.ActivatedOnce())
        return;
    Adapter.Active = &form;
    form.MarkActivated();
    Guard([&form] { form.FormActivate(); });
}

void Application::Guard(const std::function<void()>& handler)
{
    // Whatever a handler does may have drawn on any form.
    ForEachForm(*this, [](Form& form) { form.Window()->Dirty = true; });
    try {
        handler();
    } catch (const EAbort&) {
        // The silent abort: the event simply ends.
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        ShowErrorBox("Unknown exception");
    }
}

void Application::HandleException(const std::exception& error)
{
    ShowErrorBox(error.what());
}

namespace {

// Pending repaints first, then what changed goes to the screen.
void PaintAndPresent(Application& app)
{
    ForEachForm(app, [](Form& form) {
        if (!form.Visible())
            return;
        if (form.PaintPending())
            form.PaintNow();
        if (form.Window()->Dirty)
            form.Present();
    });
    Adapter.LastPresentMs = NowMs();
}

} // namespace

void Application::ProcessMessages()
{
    EventAdapter adapter(*this);
    SDL_Event event;
    // Two passes: a wait that timed out can leave the end marker of SDL's previous pump in
    // the queue, and the first pass stops there before the events queued behind it.
    for (int pass = 0; pass < 2; ++pass) {
        while (m_initialized && SDL_PollEvent(&event) == 1) {
            adapter.Dispatch(event);
            if (NowMs() - Adapter.LastPresentMs >= PresentIntervalMs)
                PaintAndPresent(*this);
        }
    }
    Timer::TickDueTimers();
    PaintAndPresent(*this);
}

bool Application::HandleMessage(int32_t timeoutMs)
{
    const int32_t toTimer = Timer::MillisecondsToNextTick();
    int32_t wait = timeoutMs;
    if (toTimer >= 0 && (wait < 0 || toTimer < wait))
        wait = toTimer;
    if (m_initialized) {
        SDL_Event event;
        const int got = wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait);
        if (got == 1)
            EventAdapter(*this).Dispatch(event);
    } else if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    Timer::TickDueTimers();
    // As on a desktop, windows are repainted once the queue is empty, and regularly while
    // it is not.
    const bool queueEmpty = !m_initialized || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_FALSE;
    if (queueEmpty || NowMs() - Adapter.LastPresentMs >= PresentIntervalMs)
        PaintAndPresent(*this);
    return !Terminated();
}

void Application::Run()
{
    if (m_mainForm != nullptr && !m_mainForm->Closed()) {
        m_mainForm->Show();
        while (!Terminated())
            HandleMessage(-1);
    }
    DestroyForms();
}

void Application::Minimize()
{
    if (m_mainForm != nullptr && m_mainForm->Window()->Handle != nullptr)
        SDL_MinimizeWindow(m_mainForm->Window()->Handle);
}

bool Application::Terminated() const
{
    return m_mainForm == nullptr || m_mainForm->Closed();
}

void Application::DestroyForms()
{
    // Newest first, each one's FormDestroy just before it goes.
    while (!m_forms.empty()) {
        std::unique_ptr<Form> form = std::move(m_forms.back());
        m_forms.pop_back();
        Guard([&form] { form->FormDestroy(); });
        if (form.get() == m_mainForm)
            m_mainForm = nullptr;
        form.reset();
    }
    m_mainForm = nullptr;
    m_modal.clear();
    ReleaseCapture();
    Adapter.Active = nullptr;
    // Whatever is still queued was meant for the windows just destroyed.
    if (m_initialized)
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void Application::PushModal(Form* form)
{
    // A box that opens takes the mouse away from whatever held it, as a desktop does.
    ReleaseCapture();
    m_modal.push_back(form);
}

void Application::PopModal(Form* form)
{
    m_modal.erase(std::remove(m_modal.begin(), m_modal.end(), form), m_modal.end());
}
