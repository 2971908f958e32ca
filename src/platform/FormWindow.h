// The SDL side of a form, shared by the platform's own units (Form, Application,
// MessageBox) and by nothing else: the rest of the program never sees SDL.
#pragma once
#include <cstdint>

#include <SDL.h>

#include "platform/Types.h"
#include "platform/WindowPresenter.h"

struct FormWindow {
    SDL_Window* Handle = nullptr;
    uint32_t Id = 0;
    WindowPresenter Presenter;
    // The window must be presented even where the client bitmap records no damage: its
    // screen was lost (shown, exposed, resized) and the presenter redraws all of it.
    bool Dirty = true;
};

// Where no window manager hands the focus back when a window goes (a box closes, the
// resonator hides), the keys would go nowhere afterwards; the window named takes it, as it
// would on a desktop. Nothing happens to a window that is hidden or minimised.
void RefocusWindow(uint32_t windowId);

// The SDL event type that carries posted form messages; 0 until the platform is initialised.
uint32_t PostedMessageEventType();

// Queues a message for the form whose window has this id; the event loop hands it to the
// form's HandleMessage, or drops it when no form has that window any more. False when the
// message could not be queued.
bool PostWindowMessage(uint32_t windowId, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Makes the system cursor for `cursor` the mouse pointer (created once, on first use).
void ApplySystemCursor(TCursor cursor);
