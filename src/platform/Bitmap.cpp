#include "platform/Bitmap.h"

#include <algorithm>
#include <climits>

namespace {

constexpr uint32_t WhitePixel = 0x00FFFFFF;

int64_t Area(const TRect& rect)
{
    return rect.Empty() ? 0 : int64_t(rect.Width()) * rect.Height();
}

bool Covers(const TRect& outer, const TRect& inner)
{
    return outer.Left <= inner.Left && outer.Top <= inner.Top && inner.Right <= outer.Right
        && inner.Bottom <= outer.Bottom;
}

TRect Union(const TRect& a, const TRect& b)
{
    return { std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
        std::max(a.Bottom, b.Bottom) };
}

} // namespace

void DamageList::Add(const TRect& rect)
{
    if (rect.Empty())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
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
        const int64_t growth = Area(Union(m_rects[i], rect)) - Area(m_rects[i]);
        if (growth < bestGrowth) {
            best = i;
            bestGrowth = growth;
        }
    }
    m_rects[best] = Union(m_rects[best], rect);
}

void Bitmap32::AddDamage(const TRect& rect)
{
    if (!m_tracksDamage)
        return;
    m_damage.Add({ std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, m_width),
        std::min(rect.Bottom, m_height) });
}

void Bitmap32::SetSize(int32_t width, int32_t height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // assign() reuses the storage whenever the new count fits the capacity.
    m_pixels.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), WhitePixel);
    DamageAll();
}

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

void Bitmap32::Fill(uint32_t pixel)
{
    std::fill(m_pixels.begin(), m_pixels.end(), pixel);
    DamageAll();
}
