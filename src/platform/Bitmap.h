// Bitmap32: a width × height block of 32-bit pixels (0x00RRGGBB), rows top to bottom.
// It only holds pixels; drawing on it goes through a Canvas (Canvas.h).
//
//   Bitmap32 panel;
//   panel.SetSize(1024, 129);          // contents become white
//   uint32_t* row = panel.ScanLine(0); // direct access to one row of Width() pixels
//
// A bitmap that tracks its damage (a window's client area) records the rectangles that
// its canvas, Fill, SetPixel and SetSize wrote since ClearDamage; writes through ScanLine
// are the writer's to record with AddDamage.
//
// A bitmap may instead be a view: a rectangle of another bitmap's pixels, drawn on in place
// (a panel that lives inside the window's client area, so that its picture is written once).
//
//   panel.ViewInto(window, { 10, 300, 1034, 1324 });  // panel row y is window row 300 + y
//
// Rows of a view lie Stride() pixels apart, not Width(): walk a bitmap row by row with
// ScanLine, never as one block from ScanLine(0). The owner re-points its views whenever its
// size or storage changes and empties them when it is destroyed, so a view never dangles.
//
// A bitmap that holds its own pixels may keep them in storage someone else owns for a while
// (a window's client area in the window's screen surface, so that drawing it is showing it):
//
//   client.UseExternalStorage(pixels, pitch / 4);  // what it holds is copied there
//   client.UseOwnStorage();                         // and back, before that storage goes
#pragma once
#include <array>
#include <cstdint>
#include <cstddef>
#include <span>
#include <vector>

#include "platform/Types.h"

// A few rectangles covering every pixel written; a rectangle inside another is dropped,
// and once all slots are used a new one joins the slot it enlarges least.
class DamageList {
public:
    void Add(const TRect& rect);
    void Clear() { m_count = 0; }
    bool Empty() const { return m_count == 0; }
    std::span<const TRect> Rects() const { return { m_rects.data(), m_count }; }

private:
    static constexpr std::size_t Capacity = 16;
    std::array<TRect, Capacity> m_rects {};
    std::size_t m_count = 0;
};

// Copies `count` pixels from one row to another that does not overlap it. Rows of a few
// thousand bytes are where the C library's memcpy turns to `rep movsb`, which on some
// processors (AMD EPYC among them) runs at a fifth of memory speed or less when the two
// rows are aligned differently, as a panel inside a window and the window's surface
// usually are; this copy stores 16 bytes at a time at aligned addresses instead.
void CopyPixels(uint32_t* to, const uint32_t* from, std::size_t count);

class Bitmap32 {
public:
    Bitmap32() = default;
    Bitmap32(int32_t width, int32_t height) { SetSize(width, height); }
    // A copy holds its own pixels, also when made from a view, and has no views.
    Bitmap32(const Bitmap32& other);
    Bitmap32& operator=(const Bitmap32& other);
    ~Bitmap32();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // Pixels from the start of one row to the start of the next.
    std::size_t Stride() const { return m_stride; }

    // Resizing keeps no old content: every pixel becomes white. Negative sizes count as 0.
    // Storage is kept when the bitmap shrinks, so resizing back does not allocate.
    // A view that is resized stops being a view and holds pixels of its own again.
    void SetSize(int32_t width, int32_t height);
    // The same without the white: pixels keep whatever the bitmap's own storage held (zero
    // where that storage had to grow), for a caller that writes every pixel before any is read.
    void SetSizeForOverwrite(int32_t width, int32_t height);

    // Moves the pixels into `pixels`, rows `stride` (at least Width()) pixels apart, which
    // the caller keeps valid for Height() such rows until the bitmap leaves them: by
    // UseOwnStorage, or by a resize, an assignment or its end, which use its own storage
    // again as they do anyway. What the bitmap holds is copied there first, unless the caller
    // says it has `copied` it; its views follow. A view is left as it is.
    void UseExternalStorage(uint32_t* pixels, std::size_t stride, bool copied = false);
    // Back into the bitmap's own storage, with what it holds copied there.
    void UseOwnStorage();
    // The storage given to UseExternalStorage while the pixels are there, else nullptr.
    const uint32_t* ExternalStorage() const { return m_external ? m_base : nullptr; }

    // Makes this bitmap a view of the part of `place` that lies inside `owner`, which must
    // hold its own pixels (a view of a view, or of itself, ends up empty): its pixel (0, 0)
    // is the owner's at the clipped top-left corner, and it keeps its place while the owner
    // is resized, clipped again each time. Its own storage is kept for a later SetSize.
    void ViewInto(Bitmap32& owner, const TRect& place);
    // The bitmap whose pixels this one shows, or nullptr when it holds its own.
    const Bitmap32* Owner() const { return m_owner; }
    // The bitmap that holds the pixels: the owner of a view, else this one.
    const Bitmap32& PixelOwner() const { return m_owner != nullptr ? *m_owner : *this; }

    // Callers must keep 0 <= y < Height().
    uint32_t* ScanLine(int32_t y) { return m_base + static_cast<std::size_t>(y) * m_stride; }
    const uint32_t* ScanLine(int32_t y) const { return m_base + static_cast<std::size_t>(y) * m_stride; }

    // Bounds-checked single pixel access; outside the bitmap reads 0 and writes nothing.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t pixel);

    void Fill(uint32_t pixel);
    // Fill, leaving the pixels inside `kept` (at most 16 rectangles) as they are; the whole
    // bitmap counts as damaged.
    void FillOutside(uint32_t pixel, std::span<const TRect> kept);

    // Damage is recorded only once tracking is on; rectangles are clipped to the bitmap.
    // What is written through a view is damage of its owner, recorded there.
    void TrackDamage(bool on) { m_tracksDamage = on; }
    void AddDamage(const TRect& rect);
    void ClearDamage() { m_damage.Clear(); }
    bool HasDamage() const { return !m_damage.Empty(); }
    std::span<const TRect> Damage() const { return m_damage.Rects(); }

private:
    void DamageAll() { AddDamage({ 0, 0, m_width, m_height }); }
    void CopyFrom(const Bitmap32& other);
    // After the size or the storage changed: rows start at the storage again, and the views
    // at their places in it.
    // Own storage for the current size, filled with `fill` when it had to grow (then true).
    bool GrowOwnStorage(uint32_t fill);
    void PointAtOwnStorage();
    // Copies every row into `pixels`, rows `stride` apart.
    void CopyRowsTo(uint32_t* pixels, std::size_t stride) const;
    void RepointViews();
    void PointIntoOwner();
    // A view becomes an empty bitmap with its own storage again.
    void LeaveOwner();
    // SetSize (whiten) and SetSizeForOverwrite.
    void Resize(int32_t width, int32_t height, bool whiten);
    void ReleaseViews();

    bool m_tracksDamage = false;
    DamageList m_damage;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::size_t m_stride = 0;
    uint32_t* m_base = nullptr;
    // The pixels are in storage given to UseExternalStorage, not in m_pixels.
    bool m_external = false;
    // At least Width() × Height() pixels; never made smaller, so that growing back within it
    // writes nothing.
    std::vector<uint32_t> m_pixels;
    // A view: its owner, its place there as asked, and the corner it starts at after clipping.
    Bitmap32* m_owner = nullptr;
    TRect m_place {};
    TPoint m_origin {};
    // An owner's views, linked through each view's m_nextView.
    Bitmap32* m_firstView = nullptr;
    Bitmap32* m_nextView = nullptr;
};
