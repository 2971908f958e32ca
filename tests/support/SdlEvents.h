// SDL events as a window system delivers them, built in one place for every test that
// pushes its own into the platform's queue. Each field the event adapter reads is set; the
// others are what SDL itself would fill in.
//
//   PushEvent(KeyEvent(form.WindowId(), true, SDLK_v));
//   PushEvent(WheelEvent(form.WindowId(), -1, 120, 40));
#pragma once
#include <SDL.h>

#include <cstdint>

// A key going down or up; the scancode is the key's own.
inline SDL_Event KeyEvent(uint32_t window, bool down, SDL_Keycode key, uint16_t mod = 0, uint8_t repeat = 0)
{
    SDL_Event event {};
    event.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = window;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = mod;
    return event;
}

// The pointer at (x, y) in window pixels, having moved by (xrel, yrel), with `buttons` held
// (SDL_BUTTON(...) bits).
inline SDL_Event MotionEvent(uint32_t window, int32_t x, int32_t y, uint32_t buttons = 0, int32_t xrel = 0, int32_t yrel = 0)
{
    SDL_Event event {};
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.windowID = window;
    event.motion.state = buttons;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return event;
}

inline SDL_Event ButtonEvent(uint32_t window, uint8_t button, bool down, int32_t x, int32_t y)
{
    SDL_Event event {};
    event.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// `notches` away from the user (+1) or towards them, with the pointer at (mouseX, mouseY).
inline SDL_Event WheelEvent(uint32_t window, int32_t notches, int32_t mouseX = 0, int32_t mouseY = 0,
    uint32_t direction = SDL_MOUSEWHEEL_NORMAL)
{
    SDL_Event event {};
    event.wheel.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window;
    event.wheel.y = notches;
    event.wheel.preciseY = static_cast<float>(notches);
    event.wheel.direction = direction;
    event.wheel.mouseX = mouseX;
    event.wheel.mouseY = mouseY;
    return event;
}

inline SDL_Event WindowEvent(uint32_t window, SDL_WindowEventID what)
{
    SDL_Event event {};
    event.window.type = SDL_WINDOWEVENT;
    event.window.windowID = window;
    event.window.event = static_cast<uint8_t>(what);
    return event;
}

inline SDL_Event QuitEvent()
{
    SDL_Event event {};
    event.quit.type = SDL_QUIT;
    return event;
}

// One step of a drop: SDL_DROPBEGIN, SDL_DROPFILE with a file from SDL_strdup (the event
// adapter frees it), or SDL_DROPCOMPLETE.
inline SDL_Event DropEvent(uint32_t window, uint32_t type, char* file = nullptr)
{
    SDL_Event event {};
    event.drop.type = type;
    event.drop.windowID = window;
    event.drop.file = file;
    return event;
}

// Stamps the event with the time now and queues it; false when the queue is full.
inline bool PushEvent(SDL_Event event)
{
    event.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&event) == 1;
}
