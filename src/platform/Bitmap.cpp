/*
 * Holds 32-bit pixels in a bitmap's own vector, in a buffer supplied from outside, or as a view
 * into a rectangle of another bitmap, and records which parts have changed. Pixels are reached
 * through m_base and m_stride, so whenever the storage moves or changes size these are set again
 * and the views linked from m_firstView are repointed. Views go one level deep, and their damage
 * is recorded by the owner in its own coordinates.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t WhitePixel = 0x00FFFFFF;

int64_t Area(const TRect& rect)
{
    // One side is widened before multiplying: 50,000 × 50,000 is 2,500,000,000, more than int32_t
    // holds.
    return rect.Empty() ? 0 : int64_t(rect.Width()) * rect.Height();
}

} // namespace

void DamageList::Add(const TRect& rect)
{
    if (rect.Empty())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
        // Returning midway loses nothing: an entry already dropped lies inside rect, and rect lies
        // inside this one.
        if (Covers(m_rects[i], rect))
            return;
        if (!Covers(rect, m_rects[i]))
            m_rects[kept++] = m_rects[i];
    }
    m_count = kept;
    if (m_count < Capacity) {
        m_rects[m_count++] = rect;
        return;
    }
    std::size_t best = 0;
    int64_t bestGrowth = INT64_MAX;
    for (std::size_t i = 0; i < m_count; ++i) {
        // The new rectangle joins the entry that grows least, to repaint little extra. A 10 × 10
        // entry and a 10 × 10 rectangle touching its right side make 20 × 10, a growth of 200 −
        // 100 = 100.
        const int64_t growth = Area(Bounding(m_rects[i], rect)) - Area(m_rects[i]);
        if (growth < bestGrowth) {
            best = i;
            bestGrowth = growth;
        }
    }
    m_rects[best] = Bounding(m_rects[best], rect);
}

void CopyPixels(uint32_t* to, const uint32_t* from, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    constexpr std::size_t PixelsPerStore = sizeof(__m128i) / sizeof(uint32_t);
    constexpr std::size_t PixelsPerStep = 4 * PixelsPerStore;
    // The aligned stores below fault on a target that is not on a 16-byte boundary, so single
    // pixels go first; the source may lie anywhere. With 37 pixels and a target 8 bytes past a
    // boundary, 2 go singly, 32 in two steps and 3 through memcpy. The two ranges must not
    // overlap.
    for (; i < count && reinterpret_cast<uintptr_t>(to + i) % sizeof(__m128i) != 0; ++i)
        to[i] = from[i];
    for (; i + PixelsPerStep <= count; i += PixelsPerStep) {
        const auto* source = reinterpret_cast<const __m128i*>(from + i);
        auto* target = reinterpret_cast<__m128i*>(to + i);
        const __m128i a = _mm_loadu_si128(source), b = _mm_loadu_si128(source + 1);
        const __m128i c = _mm_loadu_si128(source + 2), d = _mm_loadu_si128(source + 3);
        _mm_store_si128(target, a);
        _mm_store_si128(target + 1, b);
        _mm_store_si128(target + 2, c);
        _mm_store_si128(target + 3, d);
    }
#endif
    if (i < count)
        std::memcpy(to + i, from + i, (count - i) * sizeof(uint32_t));
}

Bitmap32::Bitmap32(const Bitmap32& other) : m_tracksDamage(other.m_tracksDamage), m_damage(other.m_damage)
{
    CopyFrom(other);
}

Bitmap32& Bitmap32::operator=(const Bitmap32& other)
{
    if (this == &other)
        return *this;
    // Assigning to a view detaches it, so the owner's pixels are not written.
    LeaveOwner();
    m_tracksDamage = other.m_tracksDamage;
    m_damage = other.m_damage;
    CopyFrom(other);
    return *this;
}

// Unlinks in both directions: the owner must not keep a pointer to this bitmap, nor the views one
// into its pixels.
Bitmap32::~Bitmap32()
{
    LeaveOwner();
    ReleaseViews();
}

// Row by row into fresh storage, since `other` may be a view of this bitmap's own pixels.
void Bitmap32::CopyFrom(const Bitmap32& other)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(other.m_width) * static_cast<std::size_t>(other.m_height));
    other.CopyRowsTo(pixels.data(), static_cast<std::size_t>(other.m_width));
    m_pixels = std::move(pixels);
    // Read before PointAtOwnStorage, which changes the size of `other` if it is a view of this
    // bitmap.
    m_width = other.m_width;
    m_height = other.m_height;
    PointAtOwnStorage();
}

void Bitmap32::ViewInto(Bitmap32& owner, const TRect& place)
{
    LeaveOwner();
    ReleaseViews();
    m_width = 0;
    m_height = 0;
    PointAtOwnStorage();
    // This bitmap is already empty here and stays so when refused. A view cannot own views, so
    // repointing never has to go deeper than one level.
    if (&owner == this || owner.m_owner != nullptr)
        return;
    m_owner = &owner;
    // Kept as asked, not clipped, so a view cut short by a small owner regains its size when the
    // owner grows.
    m_place = place;
    m_nextView = owner.m_firstView;
    owner.m_firstView = this;
    PointIntoOwner();
}

// The buffer stays the caller's and must outlive its use here; the stride counts pixels, not
// bytes. With `copied` set, the buffer is taken to hold the picture already.
void Bitmap32::UseExternalStorage(uint32_t* pixels, std::size_t stride, bool copied)
{
    if (m_owner != nullptr || pixels == nullptr || stride < static_cast<std::size_t>(m_width))
        return;
    if (!copied)
        CopyRowsTo(pixels, stride);
    m_external = true;
    m_base = pixels;
    m_stride = stride;
    RepointViews();
}

void Bitmap32::UseOwnStorage()
{
    if (!m_external)
        return;
    // m_base still points at the external buffer after this, so the rows can be read from there
    // until PointAtOwnStorage switches over.
    GrowOwnStorage(0);
    CopyRowsTo(m_pixels.data(), static_cast<std::size_t>(m_width));
    PointAtOwnStorage();
}

void Bitmap32::CopyRowsTo(uint32_t* pixels, std::size_t stride) const
{
    for (int32_t y = 0; y < m_height; ++y)
        CopyPixels(pixels + static_cast<std::size_t>(y) * stride, ScanLine(y), static_cast<std::size_t>(m_width));
}

// True means that every pixel now holds `fill`; false means that the old contents remain. Storage
// never shrinks: going from 10 × 10 to 5 × 5 keeps all 100 pixels. After growth m_base may dangle
// until the caller sets it again.
bool Bitmap32::GrowOwnStorage(uint32_t fill)
{
    const std::size_t count = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    if (count <= m_pixels.size())
        return false;
    // Emptied first, so that nothing old is copied across into the new storage.
    m_pixels.clear();
    m_pixels.resize(count, fill);
    return true;
}

void Bitmap32::PointAtOwnStorage()
{
    m_external = false;
    m_stride = static_cast<std::size_t>(m_width);
    m_base = m_pixels.data();
    RepointViews();
}

void Bitmap32::RepointViews()
{
    for (Bitmap32* view = m_firstView; view != nullptr; view = view->m_nextView)
        view->PointIntoOwner();
}

void Bitmap32::PointIntoOwner()
{
    const Bitmap32& owner = *m_owner;
    // For an owner 100 wide, a place from 80 to 130 gives left 80 and width 20. A place wholly
    // outside, or with Right before Left, gives width 0 and a null base.
    const int32_t left = std::clamp(m_place.Left, 0, owner.m_width);
    const int32_t top = std::clamp(m_place.Top, 0, owner.m_height);
    m_width = std::clamp(m_place.Right, left, owner.m_width) - left;
    m_height = std::clamp(m_place.Bottom, top, owner.m_height) - top;
    m_origin = { left, top };
    m_stride = owner.m_stride;
    m_base = m_width > 0 && m_height > 0
        ? owner.m_base + static_cast<std::size_t>(top) * owner.m_stride + static_cast<std::size_t>(left)
        : nullptr;
}

void Bitmap32::LeaveOwner()
{
    if (m_owner == nullptr)
        return;
    // `link` is the pointer that leads to this view, so the head of the list needs no case of its
    // own. The walk has no end check: it relies on a bitmap with an owner being in that owner's
    // list.
    Bitmap32** link = &m_owner->m_firstView;
    while (*link != this)
        link = &(*link)->m_nextView;
    *link = m_nextView;
    m_owner = nullptr;
    m_nextView = nullptr;
    m_width = 0;
    m_height = 0;
    PointAtOwnStorage();
}

// The views become empty bitmaps of their own.
void Bitmap32::ReleaseViews()
{
    while (m_firstView != nullptr)
        m_firstView->LeaveOwner();
}

void Bitmap32::AddDamage(const TRect& rect)
{
    // Clamped on both sides, so that a view can move it to its place without overflow.
    const TRect clipped { std::clamp(rect.Left, 0, m_width), std::clamp(rect.Top, 0, m_height),
        std::min(rect.Right, m_width), std::min(rect.Bottom, m_height) };
    if (m_owner != nullptr) {
        // In a view whose origin is (10, 20), damage {2, 3, 5, 6} becomes {12, 23, 15, 26}. The
        // owner's m_tracksDamage decides whether it is recorded.
        m_owner->AddDamage({ clipped.Left + m_origin.X, clipped.Top + m_origin.Y, clipped.Right + m_origin.X,
            clipped.Bottom + m_origin.Y });
        return;
    }
    if (m_tracksDamage)
        m_damage.Add(clipped);
}

void Bitmap32::SetSize(int32_t width, int32_t height)
{
    Resize(width, height, true);
}

void Bitmap32::SetSizeForOverwrite(int32_t width, int32_t height)
{
    Resize(width, height, false);
}

void Bitmap32::Resize(int32_t width, int32_t height, bool whiten)
{
    LeaveOwner();
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // GrowOwnStorage stands first so that it runs whether or not whitening is wanted. Growth has
    // already filled the pixels, so only reused storage needs the second fill; without `whiten` it
    // keeps its old pixels.
    if (!GrowOwnStorage(whiten ? WhitePixel : 0) && whiten)
        std::fill_n(m_pixels.begin(), static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), WhitePixel);
    PointAtOwnStorage();
    DamageAll();
}

// Outside the bitmap the result is 0, which a pixel inside may hold too.
uint32_t Bitmap32::Pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return ScanLine(y)[x];
}

void Bitmap32::SetPixel(int32_t x, int32_t y, uint32_t pixel)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    ScanLine(y)[x] = pixel;
    AddDamage({ x, y, x + 1, y + 1 });
}

void Bitmap32::FillOutside(uint32_t pixel, std::span<const TRect> kept)
{
    // Per line, the kept rectangles that cross it, as spans sorted by their left edge; a
    // window keeps a few panels.
    constexpr std::size_t MostKept = 16;
    std::array<std::pair<int32_t, int32_t>, MostKept> spans {};
    // Rectangles past the first 16 are not kept: their area is filled like the rest.
    const std::size_t limit = std::min(kept.size(), spans.size());
    for (int32_t y = 0; y < m_height; ++y) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < limit; ++i) {
            const TRect& rect = kept[i];
            const int32_t left = std::max(rect.Left, 0), right = std::min(rect.Right, m_width);
            if (rect.Top <= y && y < rect.Bottom && left < right)
                spans[count++] = { left, right };
        }
        std::sort(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(count));
        uint32_t* line = ScanLine(y);
        int32_t x = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (spans[i].first > x)
                std::fill(line + x, line + spans[i].first, pixel);
            // The maximum matters for nested spans: after {10, 60}, the span {20, 30} must not
            // pull x back to 30, or 30 to 60 would be filled.
            x = std::max(x, spans[i].second);
        }
        std::fill(line + x, line + m_width, pixel);
    }
    DamageAll();
}

void Bitmap32::Fill(uint32_t pixel)
{
    // Line by line, because the stride may exceed the width: in a view, the pixels between lines
    // belong to the owner.
    for (int32_t y = 0; y < m_height; ++y)
        std::fill_n(ScanLine(y), m_width, pixel);
    DamageAll();
}
