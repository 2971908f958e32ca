// WindowExposures: the events that say a window lost its screen (an expose, a size change)
// dropped where the window's own whole present has already painted over what they report.
// A whole present (after a resize, a show) covers every such event queued before it, so
// those are taken out of the queue. And an X server tells a window that it lost its pixels
// after every resize and map, while the program's present that follows usually reaches the
// server before that expose reaches the program: presenting again for it would send the
// whole window twice. Each expose carries the serial of the last request the server had
// handled from the program; one from before the whole present's update is covered by it and
// is not queued. Any later expose is kept.
//
//   WatchExposures();                                 // once, after SDL_Init, on X11
//   const uint64_t mark = MarkBeforeWholeUpdate(window);
//   if (SDL_UpdateWindowSurface(window) == 0)
//       ShownWholeFrom(window, mark);
//   ...
//   if (ExposureAlreadyShown(event)) return 0;        // in the event filter: not queued
#pragma once
#include <cstdint>

#include <SDL.h>

void WatchExposures();
// The display's serial of the next request, just before a whole window's update; 0 when
// exposures are not watched.
uint64_t MarkBeforeWholeUpdate(SDL_Window* window);
// The whole window was sent to the display, by requests from `mark` on (0: no serials).
void ShownWholeFrom(SDL_Window* window, uint64_t mark);
// The window is about to go: what was recorded for it is forgotten.
void ForgetExposures(uint32_t windowId);
// True for an event that is not to be queued: the display's own messages (which nothing in
// the program reads), and a window's expose that its last whole present painted over.
bool ExposureAlreadyShown(const SDL_Event& event);
