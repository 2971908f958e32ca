// EventAdapter: turns SDL's events into calls of the forms' handlers (FormKeyDown,
// FormMouseMove, …), each run through the application's Guard. It maps SDL keys to the
// virtual-key codes the handlers expect, sends the mouse to the form that took a press until
// every button is up, and drops the key presses X11 carries into a window that gains the
// focus. The application owns one and hands it every event it takes from the queue:
//
//   adapter.Dispatch(event);
#pragma once
#include <cstdint>
#include <vector>

class Application;
class Form;
union SDL_Event;
struct SDL_KeyboardEvent;
struct SDL_MouseMotionEvent;
struct SDL_MouseButtonEvent;
struct SDL_MouseWheelEvent;
struct SDL_WindowEvent;
struct SDL_UserEvent;
struct SDL_DropEvent;

class EventAdapter {
public:
    explicit EventAdapter(Application& app);

    void Dispatch(const SDL_Event& event);

    // Gives the mouse back to whatever window it is over (a box opened, the forms went).
    void ReleaseCapture();

    // X11 presses the keys still held again in a window that gains the focus, as if they
    // were new strokes; the adapter drops those presses on the drivers that do it. Tests turn
    // the filter on or off for any driver.
    void SetCarriedKeyFilter(bool enabled) { m_filterCarriedKeys = enabled; }
    bool CarriedKeyFilter() const { return m_filterCarriedKeys; }

private:
    Form* FindForm(uint32_t windowId) const;
    Form* InputTarget(uint32_t windowId) const;
    Form* MouseTarget(uint32_t windowId, int32_t& x, int32_t& y);
    bool WantsTab(Form& form) const;
    bool TakeCarriedKey(const SDL_KeyboardEvent& event);

    void OnKeyDown(const SDL_KeyboardEvent& event);
    void OnKeyUp(const SDL_KeyboardEvent& event);
    void OnMouseMotion(const SDL_MouseMotionEvent& event);
    void OnMouseButton(const SDL_MouseButtonEvent& event);
    void OnMouseWheel(const SDL_MouseWheelEvent& event);
    void OnWindowEvent(const SDL_WindowEvent& event);
    void OnPostedMessage(const SDL_UserEvent& event);
    void OnDrop(const SDL_DropEvent& event);

    Application& m_app;
    uint32_t m_captureWindow = 0;  // the form that took a press, until all buttons are up
    uint32_t m_heldButtons = 0;    // SDL button masks
    // X11 releases every held key when the focus leaves a window, then presses the keys
    // still held again in the window that gains it, as new strokes, also when the server
    // repeats them ("R" would reach the resonator window it just opened, which hides on any
    // key). Keys released moments before a focus loss still belong to the old window: their
    // presses are dropped until they are released. Both hold SDL keycodes.
    std::vector<int32_t> m_recentReleases;
    uint32_t m_lastReleaseAt = 0;
    std::vector<int32_t> m_carriedKeys;
    uint32_t m_focusLostAt = 0;
    bool m_filterCarriedKeys = false;
    bool m_dropTaken = false;  // a file of the current drop has gone to its form
};
