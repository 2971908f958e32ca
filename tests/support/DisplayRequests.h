// Requests to the X server a window of this process is shown on, made on SDL's own
// connection to it, so that they keep their order with what SDL sent.
//
//   SyncWithDisplay(window);       // every event the server sent so far is read in
//   AskDisplayToExpose(window);    // the server sends the window an expose, as when it is uncovered
#pragma once
#include <SDL.h>

// Both do nothing for a window that is not on X11.
void SyncWithDisplay(SDL_Window* window);
void AskDisplayToExpose(SDL_Window* window);
