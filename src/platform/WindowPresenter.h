// WindowPresenter: puts a form's client bitmap on its window's screen surface. Each form's
// platform window (FormWindow.h) owns one; Form::Present calls it.
//
//   const TRect changed[] { { 0, 500, 1188, 520 } };
//   presenter.Present(window, client, changed, background);
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include <SDL.h>

#include "platform/Bitmap.h"
#include "platform/Types.h"

class WindowPresenter {
public:
    WindowPresenter();

    // Shows `client` in `window`.
    // `changed` names the parts of the client bitmap that may differ from what the window
    // last showed, in logical client pixels: the bitmap's own coordinates, whatever size the
    // window has on screen. Every pixel outside them must be as it was at the last present;
    // the presenter may skip them. Rectangles may overlap, be empty or reach outside the
    // bitmap: they are clipped to it. To show everything, pass the bitmap's whole rectangle.
    // Any part of the window the bitmap does not cover is filled with `background`.
    // After ScreenLost, or when the window's surface is a new one, the whole window is
    // redrawn whatever `changed` says.
    // Returns false when the window could not be reached (no surface, a failed lock): the
    // caller should present again later.
    bool Present(SDL_Window* window, const Bitmap32& client, std::span<const TRect> changed, TColor background);

    // What the window shows is unknown (it was shown, exposed or resized): the next Present
    // redraws all of it.
    void ScreenLost() { m_screenLost = true; }

private:
    void CopyToSurface(SDL_Surface* surface, const Bitmap32& client, std::span<const TRect> changed,
        TColor background);
    void CopyChangedRows(SDL_Surface* surface, const Bitmap32& client, const TRect& area);
    void ConvertAll(SDL_Surface* surface, const Bitmap32& client);

    // The surface the last present wrote to; a different one means its content is unknown.
    SDL_Surface* m_surface = nullptr;
    bool m_screenLost = true;
    // The parts of the surface this present changed, sent to the screen at its end; kept
    // between presents so that presenting does not allocate.
    std::vector<SDL_Rect> m_updates;
};
