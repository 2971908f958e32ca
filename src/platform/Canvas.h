// Canvas: pen, brush and font state over a Bitmap32, with the classic desktop drawing calls.
// A canvas on a panel bitmap and the canvas on a window's client area are the same class;
// the window's canvas draws into the window's client bitmap, which the platform shows.
//
//   Canvas canvas(bitmap);
//   canvas.Pen.Color = clBlack;
//   canvas.MoveTo(0, 63);
//   canvas.LineTo(0, 10);   // covers (0, 63) .. (0, 11): the start point, not the end point
//
// The canvas keeps a reference to its bitmap; the bitmap must outlive it and may be resized.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Types.h"

enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

// Size is in points at 96 dots per inch (12 points = 16 pixels). Name is a family name,
// found through fontconfig ("Courier New" resolves to its metric-compatible face).
struct TFont {
    std::string Name = "MS Sans Serif";
    bool Bold = false;
    int32_t Size = 8;
    TColor Color = clWindowText;
};

// Where `part` of `source` lands on `target` when the source's top-left is put at (x, y),
// in the target's coordinates: clipped to the source and to the target, empty when none of
// it lands. It cannot overflow whatever its arguments.
TRect LandingRect(const Bitmap32& target, int32_t x, int32_t y, const Bitmap32& source, const TRect& part);

class Canvas {
public:
    explicit Canvas(Bitmap32& target) : m_target(&target) { }

    TPen Pen;
    TBrush Brush;
    TFont Font;

    TPoint PenPos() const { return m_penPos; }
    void MoveTo(int32_t x, int32_t y);
    // Draws from the pen position to (x, y) with the pen (Bresenham, any direction), then
    // moves the pen there. Covers the start pixel, not the end pixel; clipped to the bitmap.
    void LineTo(int32_t x, int32_t y);

    // Fills [left, right) × [top, bottom) with the brush colour (whatever the brush style).
    void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Ellipse inside the box [left, right) × [top, bottom): outline in the pen colour,
    // inside filled with the brush unless the brush style is clear.
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Text with its top-left corner at (x, y) in the font colour. With a solid brush the
    // text's cell is filled with the brush colour first; with a clear brush it is not.
    void TextOut(int32_t x, int32_t y, const std::string& text);
    // Fills the rectangle with the brush unless its style is clear, then draws the text at
    // (x, y), clipped to the rectangle.
    void TextRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y,
        const std::string& text);
    // TextWidth sums the characters' advances; TextHeight is the font's line height, the
    // same for any text. Both throw EFontError (Fonts.h) when the font cannot be found.
    int32_t TextWidth(const std::string& text);
    // The rectangle, a line high, that holds whatever drawing the text at (x, y) may write
    // (FontFace::TextReach): text drawn clipped to a rectangle that holds it comes out the same.
    TRect TextReach(int32_t x, int32_t y, const std::string& text);
    int32_t TextHeight(const std::string& text);

    // Block copy (source copy) of the whole of `source` with its top-left at (x, y), clipped.
    void CopyBitmap(int32_t x, int32_t y, const Bitmap32& source);
    // The same for only `part` of `source`, in the source's own coordinates: a panel's
    // changed pixels, put where they stand when the whole is copied.
    void CopyBitmap(int32_t x, int32_t y, const Bitmap32& source, const TRect& part);

private:
    Bitmap32* m_target;
    TPoint m_penPos;
};
