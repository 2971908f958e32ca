// Requests to the X server a window of this process is shown on, made on SDL's own
// connection to it, so that they keep their order with what SDL sent.
//
//   SyncWithDisplay(window);       // every event the server sent so far is read in
//   AskDisplayToExpose(window);    // the server sends the window an expose, as when it is uncovered
//   PaintOnDisplay(window, { 0, 0, 10, 10 }, 0);  // the server's pixels of the window change
//   std::vector<uint32_t> shown = PixelsOnDisplay(window, 200, 100);  // what the server shows
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/Types.h"

// Both do nothing for a window that is not on X11.
void SyncWithDisplay(SDL_Window* window);
void AskDisplayToExpose(SDL_Window* window);
// Fills `rect` of the window with `pixel` (0x00RRGGBB) on the server only: what a window
// covering it would leave behind.
void PaintOnDisplay(SDL_Window* window, const TRect& rect, uint32_t pixel);
// The server's pixels of the window's top-left `width` × `height`, as 0x00RRGGBB row by row;
// empty off X11.
std::vector<uint32_t> PixelsOnDisplay(SDL_Window* window, int32_t width, int32_t height);
