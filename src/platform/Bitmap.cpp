#include "platform/Bitmap.h"

#include <algorithm>

namespace {

constexpr uint32_t WhitePixel = 0x00FFFFFF;

}

void Bitmap32::SetSize(int32_t width, int32_t height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // assign() reuses the storage whenever the new count fits the capacity.
    m_pixels.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), WhitePixel);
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
}

void Bitmap32::Fill(uint32_t pixel)
{
    std::fill(m_pixels.begin(), m_pixels.end(), pixel);
}
