// Bitmap32: a width × height block of 32-bit pixels (0x00RRGGBB), rows top to bottom.
// It only holds pixels; drawing on it goes through a Canvas (Canvas.h).
//
//   Bitmap32 panel;
//   panel.SetSize(1024, 129);          // contents become white
//   uint32_t* row = panel.ScanLine(0); // direct access to one row of Width() pixels
#pragma once
#include <cstdint>
#include <cstddef>
#include <vector>

class Bitmap32 {
public:
    Bitmap32() = default;
    Bitmap32(int32_t width, int32_t height) { SetSize(width, height); }

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    // Resizing keeps no old content: every pixel becomes white. Negative sizes count as 0.
    // Storage is kept when the bitmap shrinks, so resizing back does not allocate.
    void SetWidth(int32_t width) { SetSize(width, m_height); }
    void SetHeight(int32_t height) { SetSize(m_width, height); }
    void SetSize(int32_t width, int32_t height);

    // Callers must keep 0 <= y < Height().
    uint32_t* ScanLine(int32_t y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_width; }
    const uint32_t* ScanLine(int32_t y) const { return m_pixels.data() + static_cast<std::size_t>(y) * m_width; }

    // Bounds-checked single pixel access; outside the bitmap reads 0 and writes nothing.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t pixel);

    void Fill(uint32_t pixel);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};
