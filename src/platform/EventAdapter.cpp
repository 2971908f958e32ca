#include "platform/EventAdapter.h"

#include <algorithm>
#include <functional>
#include <string>
#include <optional>

#include "platform/Application.h"
#include "platform/FormWindow.h"
#include "platform/ProgramEnd.h"

namespace {

// A position in a form's window to the client pixel it shows.
void ToClientPixels(Form& form, int32_t& x, int32_t& y)
{
    const TPoint client = form.Window()->Presenter.ToClient(x, y);
    x = client.X;
    y = client.Y;
}

constexpr uint32_t CarryMs = 50;
constexpr uint32_t CarryExpiryMs = 1000;
constexpr std::size_t RecentReleaseLimit = 16;

// SDL keycodes to the virtual-key codes the key handlers expect; 0 for a key they never see.
uint16_t VirtualKeyOf(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<uint16_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<uint16_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return static_cast<uint16_t>(VK_F1 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return static_cast<uint16_t>(VK_F13 + (key - SDLK_F13));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<uint16_t>(VK_NUMPAD1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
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

// Handlers reach Guard by reference: a std::function holding the lambda itself, with the
// references it captures, would allocate on every event.
template <class Handler> void GuardHandler(Application& app, const Handler& handler)
{
    app.Guard(std::cref(handler));
}

} // namespace

EventAdapter::EventAdapter(Application& app) : m_app(app)
{
    // Room for every key they can hold (the two swap at a focus loss), so that typing
    // allocates nothing.
    m_recentReleases.reserve(RecentReleaseLimit);
    m_carriedKeys.reserve(RecentReleaseLimit);
}

void EventAdapter::ReleaseCapture()
{
    if (m_captureWindow != 0)
        SDL_CaptureMouse(SDL_FALSE);
    m_captureWindow = 0;
    m_heldButtons = 0;
}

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
// (x, y) come in the pixels of the window under the mouse and go out in the client pixels of
// the form that gets the event, whatever the window's scale on screen.
Form* EventAdapter::MouseTarget(uint32_t windowId, int32_t& x, int32_t& y)
{
    if (m_captureWindow != 0 && m_captureWindow != windowId) {
        SDL_Window* captor = SDL_GetWindowFromID(m_captureWindow);
        SDL_Window* under = SDL_GetWindowFromID(windowId);
        if (captor == nullptr) {
            ReleaseCapture();
        } else {
            if (under != nullptr) {
                int captorX = 0, captorY = 0, underX = 0, underY = 0;
                SDL_GetWindowPosition(captor, &captorX, &captorY);
                SDL_GetWindowPosition(under, &underX, &underY);
                x += underX - captorX;
                y += underY - captorY;
            }
            windowId = m_captureWindow;
        }
    }
    Form* form = InputTarget(windowId);
    if (form != nullptr)
        ToClientPixels(*form, x, y);
    return form;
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
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE: OnDrop(event.drop); break;
    case SDL_QUIT:
        // The session ending, or a quit signal: the event loop closes everything. SDL says
        // so also when the Wayland compositor has gone; then the program ends here.
        EndIfDisplayLost();
        m_app.RequestQuit();
        break;
    default:
        if (event.type == PostedMessageEventType() && event.type != 0)
            OnPostedMessage(event.user);
        break;
    }
}

bool EventAdapter::TakeCarriedKey(const SDL_KeyboardEvent& event)
{
    auto& carried = m_carriedKeys;
    if (!m_filterCarriedKeys)
        return false;
    const auto found = std::find(carried.begin(), carried.end(), event.keysym.sym);
    if (found == carried.end())
        return false;
    // A release that happened while no window had the focus is never reported: a fresh
    // stroke after a while is the user's again. The server's repeats of a key still held
    // are not.
    if (event.repeat == 0 && event.timestamp - m_focusLostAt > CarryExpiryMs) {
        carried.erase(found);
        return false;
    }
    return true;
}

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
    auto& carried = m_carriedKeys;
    carried.erase(std::remove(carried.begin(), carried.end(), event.keysym.sym), carried.end());
    if (event.timestamp - m_lastReleaseAt > CarryMs)
        m_recentReleases.clear();
    m_lastReleaseAt = event.timestamp;
    if (m_recentReleases.size() < RecentReleaseLimit)
        m_recentReleases.push_back(event.keysym.sym);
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
        if (m_heldButtons == 0) {
            m_captureWindow = form->WindowId();
            SDL_CaptureMouse(SDL_TRUE);
        }
        m_heldButtons |= mask;
    } else {
        m_heldButtons &= ~mask;
        if (m_heldButtons == 0)
            ReleaseCapture();
    }
    const TShiftState shift = ShiftOfModifiers(SDL_GetModState()) | ShiftOfButtons(m_heldButtons);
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
    const TShiftState shift = ShiftOfModifiers(SDL_GetModState()) | ShiftOfButtons(m_heldButtons);
    TPoint position { event.mouseX, event.mouseY };
    ToClientPixels(*form, position.X, position.Y);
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
        // The screen lost what it showed; the client bitmap still holds it.
        if (Form* form = FindForm(event.windowID))
            form->ScreenLost();
        break;
    case SDL_WINDOWEVENT_ENTER:
        if (Form* form = FindForm(event.windowID))
            form->SetCursor(form->Cursor());
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        m_carriedKeys.clear();
        if (event.timestamp - m_lastReleaseAt <= CarryMs)
            m_carriedKeys.swap(m_recentReleases);
        m_recentReleases.clear();
        m_focusLostAt = event.timestamp;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // Boxes take no part in activation; nor does a form behind an open box.
        Form* form = InputTarget(event.windowID);
        if (form != nullptr && form != m_app.TopModal())
            m_app.Activate(*form);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        if (Form* form = InputTarget(event.windowID); form == m_app.MainForm() && form != nullptr)
            m_app.RequestQuit();
        else if (form != nullptr)
            GuardHandler(m_app, [&] { form->Close(); });
        break;
    default:
        break;
    }
}

// A drop of several files arrives as a begin, one event a file and a completion; only the
// first file reaches the form. The adapter owns each event's copy of the name.
void EventAdapter::OnDrop(const SDL_DropEvent& event)
{
    if (event.type == SDL_DROPFILE && event.file != nullptr) {
        const std::string path = event.file;
        SDL_free(event.file);
        Form* form = InputTarget(event.windowID);
        if (form != nullptr && !m_dropTaken)
            GuardHandler(m_app, [&] { form->FormDropFile(path); });
        m_dropTaken = true;
    } else {
        m_dropTaken = false;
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
