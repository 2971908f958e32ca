// WindowPresenter: puts a form's client bitmap on its window's screen surface, at the size
// the window has on screen. Each form's platform window (FormWindow.h) owns one; Form sets
// its sizes and calls Present.
//
//   presenter.SetScreenSize({ 1188, 837 }, { 1024, 721 });  // shown shrunk to fit
//   const TRect changed[] { { 0, 500, 1188, 520 } };
//   presenter.Present(window, client, changed, background);
//   const TPoint pixel = presenter.ToClient(windowX, windowY);  // the mouse, in client pixels
//
// The picture on screen is the client bitmap at one of three scales:
//   the same size       copied pixel for pixel, or drawn in place (below);
//   exactly twice       each pixel as a 2 × 2 block;
//   any other size      each screen pixel the average of the client pixels it covers, by
//                       area, so that no line of the picture disappears when it shrinks.
//
// At the same size, on a surface that holds 0x00RRGGBB pixels as the client does, the
// client's pixels can be the surface's own, so that drawing is showing and a present only
// tells the screen which parts to take:
//
//   presenter.TakeIn(window, client);   // the client's pixels now live in the surface
//   presenter.Present(window, client, changed, background);  // copies nothing
//
// SDL frees a window's surface after the window is resized (it makes a new one at the next
// SDL_GetWindowSurface) and when the window is destroyed. The presenter watches for the size
// change SDL reports at the moment the surface becomes invalid, and moves the client back
// into its own storage then, with what it holds; the form gives it back before the window
// goes (GiveBack). A presenter shows one window all its life.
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
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    // The client bitmap is `logical` pixels and the window shows it at `screen` pixels.
    // Until this is called both are taken to be the bitmap's size.
    void SetScreenSize(TSize logical, TSize screen);
    TSize ScreenSize() const { return m_screen; }

    // The client pixel shown at window pixel (x, y): the one under the centre of the window
    // pixel. Positions outside the window map outside the client area in the same way.
    TPoint ToClient(int32_t x, int32_t y) const;

    // Shows `client` in `window`.
    // `changed` names the parts of the client bitmap that may differ from what the window
    // last showed, in logical client pixels: the bitmap's own coordinates, whatever size the
    // window has on screen. Every pixel outside them must be as it was at the last present;
    // the presenter may skip them. Rectangles may overlap, be empty or reach outside the
    // bitmap: they are clipped to it. To show everything, pass the bitmap's whole rectangle.
    // Any part of the window the picture does not cover is filled with `background`.
    // After ScreenLost, or when the window's surface is a new one, the whole window is
    // redrawn whatever `changed` says.
    // Returns false when the window could not be reached (no surface, a failed lock): the
    // caller should present again later.
    bool Present(SDL_Window* window, const Bitmap32& client, std::span<const TRect> changed, TColor background);

    // What the window shows is unknown (it was shown, exposed or resized): the next Present
    // redraws all of it.
    void ScreenLost() { m_screenLost = true; }

    // Gets the window's surface ahead of the next Present: SDL makes it again after a resize.
    // When that Present is to redraw all of it, each of its pages is written once now, since
    // fresh memory costs a page fault per page on its first write (shared out over threads:
    // a large window has thousands): the client is copied there when the surface can hold it
    // (TakeIn), else one byte a page is written, unless every page is in memory already (a
    // driver that zero-fills its new surfaces has written them). Nothing the window shows
    // changes. When the client is `erased` whole before it is next shown, what it holds is
    // not copied: it takes whatever the surface holds.
    void Prepare(SDL_Window* window, Bitmap32& client, bool erased);

    // Moves `client`'s pixels into the window's surface when the window shows it at the same
    // size on a surface of the client's layout, size and rows, copying what it holds there;
    // the same Prepare does when the next present is to redraw all of it, with the copy
    // shared out over threads. True when the client's pixels are the surface's (also
    // already). Otherwise the client keeps its own storage and is presented by copying.
    // The client must outlive the presenter, or be given back first.
    bool TakeIn(SDL_Window* window, Bitmap32& client);
    // The client taken in goes back to its own storage with what it holds: before the window
    // is destroyed, at a change of scale, and when SDL reports the window's new size.
    void GiveBack();

private:
    // Rows of 0x00RRGGBB pixels: the window's surface, or the staging copy of it when the
    // surface has another layout.
    struct PixelRows {
        uint8_t* Pixels = nullptr;
        int Pitch = 0;
        uint32_t* Row(int32_t y) const
        {
            return reinterpret_cast<uint32_t*>(Pixels + static_cast<std::ptrdiff_t>(y) * Pitch);
        }
    };
    // For each screen pixel along one axis: the Count client pixels from First on that it
    // reads, and their weights (out of a fixed total; those it does not cover weigh 0), so
    // that shrinking reads each neighbour it needs, also outside a change.
    struct AxisTaps {
        int32_t Count = 0;
        int32_t Stride = 0;  // Count made even, so that weights come in pairs
        std::vector<int32_t> First;
        std::vector<uint16_t> Weight;  // Stride per screen pixel
        void Build(int32_t logical, int32_t screen);
    };

    // What each thread of a shrink works in: one screen row's blend of client rows, as the
    // bytes of client pixels, and the client rows it reads.
    struct ShrinkLane {
        std::vector<uint8_t> Blended;
        std::vector<const uint8_t*> RowBytes;
    };

    // The window's surface, noted as unknown when it is not the one drawn on last.
    SDL_Surface* AcquireSurface(SDL_Window* window);
    struct TouchJob;
    static void TouchPart(void* job, int32_t participant);
    struct CopyJob;
    static void CopyPart(void* job, int32_t participant);
    // Until SetScreenSize is called the window shows the client at its own size.
    void FollowClientSize(const Bitmap32& client);
    // The client can live in this surface.
    bool CanHold(const SDL_Surface& surface, const Bitmap32& client) const;
    // `client`'s pixels are the surface's.
    bool HoldsClient(const SDL_Surface& surface, const Bitmap32& client) const;
    void Hold(SDL_Surface& surface, Bitmap32& client, bool copied);
    // At the same size, in place: only the screen is told what changed.
    void PresentInPlace(SDL_Window* window, const SDL_Surface& surface, std::span<const TRect> changed);
    void SendUpdates(SDL_Window* window);
    // The event watch that, when SDL reports the window's new size, notes the screen lost and
    // gives the client back.
    static int WatchSize(void* presenter, SDL_Event* event);

    bool SameSize() const { return m_screen == m_logical; }
    bool Doubled() const
    {
        return m_screen.Width == 2 * m_logical.Width && m_screen.Height == 2 * m_logical.Height;
    }
    void Draw(const PixelRows& target, TSize surface, const Bitmap32& client, std::span<const TRect> changed,
        TColor background);
    void DrawChangedRows(const PixelRows& target, const Bitmap32& client, const TRect& area);
    void DrawArea(const PixelRows& target, const Bitmap32& client, const TRect& area);
    void DrawDoubled(const PixelRows& target, const Bitmap32& client, const TRect& area);
    void DrawShrunk(const PixelRows& target, const Bitmap32& client, const TRect& area);
    struct ShrinkJob;
    static void ShrinkPart(void* job, int32_t participant);
    void ShrinkRow(ShrinkLane& lane, const ShrinkJob& job, int32_t y) const;

    TSize m_logical;
    TSize m_screen;
    // The part of the screen picture inside the surface at this present.
    TSize m_visible;
    // The surface the last present wrote to, its pixels and size; a different one means its
    // content is unknown. SDL makes a new surface after a resize, and the allocator may give
    // it the freed one's address, so the address alone does not tell.
    SDL_Surface* m_surface = nullptr;
    void* m_surfacePixels = nullptr;
    TSize m_surfaceSize;
    // The client whose pixels live in m_surface (if it has not left them since).
    Bitmap32* m_held = nullptr;
    // The window whose size changes the presenter watches, from its first surface on.
    uint32_t m_watchedWindow = 0;
    bool m_screenLost = true;
    // At another scale than 1: the client bitmap as last shown, for finding changed rows.
    Bitmap32 m_shown;
    // The surface's pixels as 0x00RRGGBB when its own layout differs.
    Bitmap32 m_staging;
    AxisTaps m_columns;
    AxisTaps m_rows;
    std::vector<ShrinkLane> m_lanes;
    // The parts of the surface this present changed, sent to the screen at its end; kept
    // between presents so that presenting does not allocate.
    std::vector<SDL_Rect> m_updates;
    // Which of a surface's pages are in memory, kept between prepares.
    std::vector<unsigned char> m_residentPages;
};
