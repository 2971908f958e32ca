/*
 * Draws lines, rectangles, ellipses and text into a bitmap and copies blocks of pixels between
 * bitmaps. The drawing calls turn the pen, brush and font state into pixel values, then hand
 * 64-bit coordinates to the helpers above them, which clip to the bitmap before touching a row.
 * Lines go through DrawLine to WalkLine; filled shapes end in FillPixels. Each call that writes
 * also records a damage rectangle, because the helpers write through ScanLine, which records
 * nothing itself. Only LineTo and MoveTo change the pen position.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Fonts.h"

// Coordinates are widened to 64 bits before any arithmetic, so no call can overflow or
// write outside the bitmap whatever its arguments. Pens draw one pixel wide.

namespace {

// An inclusive run of pixels along a row; empty when First > Last.
struct Span {
    // The defaults make an empty run that also empties whatever it is intersected with: Ellipse
    // takes the largest First and the smallest Last of several runs, so one empty neighbour row
    // leaves nothing inside.
    int64_t First = std::numeric_limits<int32_t>::max();
    int64_t Last = std::numeric_limits<int32_t>::min();
    bool Empty() const { return First > Last; }
};

void FillPixels(Bitmap32& bitmap, int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t pixel)
{
    // Clipping happens while the edges are still 64-bit, so the later cast of y and the offsets
    // into the row are within the bitmap. A reversed or empty rectangle writes nothing.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, bitmap.Width());
    bottom = std::min<int64_t>(bottom, bitmap.Height());
    if (left >= right || top >= bottom)
        return;
    for (int64_t y = top; y < bottom; ++y) {
        uint32_t* row = bitmap.ScanLine(static_cast<int32_t>(y));
        std::fill(row + left, row + right, pixel);
    }
}

void FillSpan(Bitmap32& bitmap, int64_t y, int64_t first, int64_t last, uint32_t pixel)
{
    // Turns the inclusive run into the half-open box FillPixels takes; a run with last = first - 1
    // becomes zero wide and writes nothing.
    FillPixels(bitmap, first, y, last + 1, y + 1, pixel);
}

// Step i of n along the major axis sets minor offset floor((2·dMinor·i + n) / (2n)), that is
// i·dMinor/n rounded half up; only the steps whose major coordinate lies inside the bitmap
// are walked, the error term carried from the first of them.
struct LineWalk {
    // The distance is never negative, since MinorStep carries the direction, and it must not
    // exceed Steps: WalkLine moves the minor coordinate by at most one pixel a step.
    int64_t MajorStart, MajorStep, MajorSize;
    int64_t MinorStart, MinorStep, MinorSize, MinorDistance;
    int64_t Steps;
    bool XMajor;
};

void WalkLine(Bitmap32& bitmap, const LineWalk& line, uint32_t pixel)
{
    int64_t first = 0;
    int64_t last = line.Steps - 1;
    if (line.MajorStep > 0) {
        // Keeps the steps whose major coordinate is in 0 .. MajorSize - 1. Starting at -3 and
        // going up in a bitmap 10 wide, steps 3 to 12 remain, or fewer if the line ends sooner.
        first = std::max(first, -line.MajorStart);
        last = std::min(last, line.MajorSize - 1 - line.MajorStart);
    } else {
        first = std::max(first, line.MajorStart - (line.MajorSize - 1));
        last = std::min(last, line.MajorStart);
    }
    if (first > last)
        return;
    if (line.MinorDistance == 0) {
        // Parallel to an axis, as every frame line is: one run of a row, or one pixel of
        // each row down a column, without the stepping.
        if (line.MinorStart < 0 || line.MinorStart >= line.MinorSize)
            return;
        // The run is written in ascending order, so a line going backwards begins at its last
        // step: from 10 downwards with steps 0 to 3, from is 7 and count 4, covering 7 to 10.
        const int64_t from = line.MajorStart + line.MajorStep * (line.MajorStep > 0 ? first : last);
        const int64_t count = last - first + 1;
        const auto minor = static_cast<int32_t>(line.MinorStart);
        if (line.XMajor) {
            std::fill_n(bitmap.ScanLine(minor) + from, count, pixel);
        } else {
            for (int64_t k = 0; k < count; ++k)
                bitmap.ScanLine(static_cast<int32_t>(from + k))[minor] = pixel;
        }
        return;
    }
    const int64_t period = 2 * line.Steps;
    // Both the doubled distance and the first step can need more than 32 bits, so their product
    // can exceed 64 bits; it is 128 bits wide until the division brings it back.
    const __int128 numerator = static_cast<__int128>(2 * line.MinorDistance) * first + line.Steps;
    auto offset = static_cast<int64_t>(numerator / period);
    auto error = static_cast<int64_t>(numerator % period);
    for (int64_t i = first; i <= last; ++i) {
        const int64_t minor = line.MinorStart + line.MinorStep * offset;
        if (minor >= 0 && minor < line.MinorSize) {
            const int64_t major = line.MajorStart + line.MajorStep * i;
            if (line.XMajor)
                bitmap.ScanLine(static_cast<int32_t>(minor))[major] = pixel;
            else
                bitmap.ScanLine(static_cast<int32_t>(major))[minor] = pixel;
        }
        // Since MinorDistance is at most Steps, one subtraction always brings the error back below
        // period. From (0, 0) to (5, 2), period is 10 and error starts at 5, giving offsets 0, 0,
        // 1, 1, 2 for x = 0 to 4.
        error += 2 * line.MinorDistance;
        if (error >= period) {
            error -= period;
            ++offset;
        }
    }
}

// Covers (x0, y0) and not (x1, y1).
void DrawLine(Bitmap32& bitmap, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t pixel)
{
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    // One pixel per step along the longer axis leaves no gaps, and stopping at steps - 1 leaves
    // out the end point. Halves round away from the start, so a line drawn backwards may cover
    // other pixels: (0, 0) to (2, 1) takes (1, 1), the reverse takes (1, 0).
    const int64_t steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    const int64_t xStep = dx < 0 ? -1 : 1;
    const int64_t yStep = dy < 0 ? -1 : 1;
    if (std::abs(dx) >= std::abs(dy))
        WalkLine(bitmap, { x0, xStep, bitmap.Width(), y0, yStep, bitmap.Height(), std::abs(dy), steps, true }, pixel);
    else
        WalkLine(bitmap, { y0, yStep, bitmap.Height(), x0, xStep, bitmap.Width(), std::abs(dx), steps, false }, pixel);
}

// The pixels of a box whose centres lie inside its inscribed ellipse, one row at a time.
class EllipseRows {
public:
    // The box must have right > left and bottom > top: Row divides by the vertical radius. Ellipse
    // returns early for a box without width or height.
    EllipseRows(int64_t left, int64_t top, int64_t right, int64_t bottom)
        : m_top(top), m_bottom(bottom), m_centreX((static_cast<double>(left) + static_cast<double>(right)) / 2),
          m_centreY((static_cast<double>(top) + static_cast<double>(bottom)) / 2),
          m_radiusX(static_cast<double>(right - left) / 2), m_radiusY(static_cast<double>(bottom - top) / 2)
    {
    }

    Span Row(int64_t y) const
    {
        if (y < m_top || y >= m_bottom)
            return {};
        // Measures from the row's centre line, half a pixel below y. In the box 0 to 4 both ways,
        // row 0 has v = -0.75 and half about 1.32, so the run is 1 to 2; row 1 has v = -0.25 and
        // gives 0 to 3.
        const double v = (static_cast<double>(y) + 0.5 - m_centreY) / m_radiusY;
        const double q = 1 - v * v;
        if (q < 0)
            return {};
        const double half = m_radiusX * std::sqrt(q);
        // Where the ellipse is so narrow that it holds no pixel centre, First comes out above Last
        // and the run is empty.
        Span span { static_cast<int64_t>(std::ceil(m_centreX - half - 0.5)),
            static_cast<int64_t>(std::floor(m_centreX + half - 0.5)) };
        return span;
    }

private:
    int64_t m_top, m_bottom;
    double m_centreX, m_centreY, m_radiusX, m_radiusY;
};

int32_t SaturateToInt32(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Records [left, right) × [top, bottom) as written, for a bitmap that tracks its damage.
void Damage(Bitmap32& bitmap, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    bitmap.AddDamage({ SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(right), SaturateToInt32(bottom) });
}

} // namespace

void Canvas::MoveTo(int32_t x, int32_t y)
{
    m_penPos = { x, y };
}

void Canvas::LineTo(int32_t x, int32_t y)
{
    DrawLine(*m_target, m_penPos.X, m_penPos.Y, x, y, ColorToPixel(Pen.Color));
    // The box is half-open, hence the + 1, widened first because a coordinate may be the largest
    // int32_t. It includes the end pixel, which the line leaves alone, so it can be slightly
    // larger than what was drawn.
    Damage(*m_target, std::min(m_penPos.X, x), std::min(m_penPos.Y, y), int64_t(std::max(m_penPos.X, x)) + 1,
        int64_t(std::max(m_penPos.Y, y)) + 1);
    m_penPos = { x, y };
}

void Canvas::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    FillPixels(*m_target, left, top, right, bottom, ColorToPixel(Brush.Color));
    Damage(*m_target, left, top, right, bottom);
}

void Canvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Corners may come in any order here, unlike in FillRect, where a reversed rectangle draws
    // nothing.
    const int64_t l = std::min(left, right), r = std::max(left, right);
    const int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    if (l == r || t == b)
        return;
    Damage(*m_target, l, t, r, b);
    const EllipseRows rows(l, t, r, b);
    const uint32_t penPixel = ColorToPixel(Pen.Color);
    const uint32_t brushPixel = ColorToPixel(Brush.Color);
    const int64_t firstRow = std::max<int64_t>(t, 0);
    const int64_t lastRow = std::min<int64_t>(b, m_target->Height()) - 1;
    for (int64_t y = firstRow; y <= lastRow; ++y) {
        const Span row = rows.Row(y);
        if (row.Empty())
            continue;
        // A pixel is on the outline when one of its four neighbours is outside the ellipse.
        const Span above = rows.Row(y - 1), below = rows.Row(y + 1);
        // The + 1 and - 1 stand for the left and right neighbours, the other two runs for those
        // above and below. In a 4 × 4 box, row 1 is 0 to 3 and the row above 1 to 2, so the inside
        // is 1 to 2; row 0 has no row above it and is all outline.
        const Span inside { std::max({ row.First + 1, above.First, below.First }),
            std::min({ row.Last - 1, above.Last, below.Last }) };
        if (inside.Empty()) {
            FillSpan(*m_target, y, row.First, row.Last, penPixel);
            continue;
        }
        // The outline to the left, the outline to the right and the inside do not overlap, so each
        // pixel is written once and a clear brush leaves the inside as it was.
        FillSpan(*m_target, y, row.First, inside.First - 1, penPixel);
        FillSpan(*m_target, y, inside.Last + 1, row.Last, penPixel);
        if (Brush.Style != TBrushStyle::bsClear)
            FillSpan(*m_target, y, inside.First, inside.Last, brushPixel);
    }
}

void Canvas::TextOut(int32_t x, int32_t y, const std::string& text)
{
    const FontFace& face = FaceFor(Font);
    const int64_t right = static_cast<int64_t>(x) + face.TextWidth(text);
    const int64_t bottom = static_cast<int64_t>(y) + face.LineHeight();
    // The background must go down before the glyphs, or it would cover them.
    if (Brush.Style != TBrushStyle::bsClear)
        FillPixels(*m_target, x, y, right, bottom, ColorToPixel(Brush.Color));
    // Clipping to the cell keeps the glyphs within the rectangle recorded as damage below; ink
    // that reaches past the cell is cut off.
    face.DrawText(*m_target, x, y, text, ColorToPixel(Font.Color),
        TextClip { x, y, SaturateToInt32(right), SaturateToInt32(bottom) });
    Damage(*m_target, x, y, right, bottom);
}

void Canvas::TextRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y,
    const std::string& text)
{
    const FontFace& face = FaceFor(Font);
    if (Brush.Style != TBrushStyle::bsClear)
        FillPixels(*m_target, left, top, right, bottom, ColorToPixel(Brush.Color));
    face.DrawText(*m_target, x, y, text, ColorToPixel(Font.Color), TextClip { left, top, right, bottom });
    // The whole rectangle counts as written, even when the brush is clear and only glyphs were
    // drawn.
    Damage(*m_target, left, top, right, bottom);
}

int32_t Canvas::TextWidth(const std::string& text)
{
    return FaceFor(Font).TextWidth(text);
}

TRect Canvas::TextReach(int32_t x, int32_t y, const std::string& text)
{
    const FontFace& face = FaceFor(Font);
    const auto [first, end] = face.TextReach(text);
    return { SaturateToInt32(x + first), y, SaturateToInt32(x + end),
        SaturateToInt32(static_cast<int64_t>(y) + face.LineHeight()) };
}

int32_t Canvas::TextHeight(const std::string&)
{
    return FaceFor(Font).LineHeight();
}

TRect LandingRect(const Bitmap32& target, int32_t x, int32_t y, const Bitmap32& source, const TRect& part)
{
    // The part is cut to the source first, then moved by (x, y) and cut to the target. With x =
    // -5, a source 20 wide copied whole and a target 12 wide, columns 0 to 12 are landed on.
    const int64_t left = std::max<int64_t>(int64_t { x } + std::max(part.Left, 0), 0);
    const int64_t right = std::min<int64_t>(int64_t { x } + std::min(part.Right, source.Width()), target.Width());
    const int64_t top = std::max<int64_t>(int64_t { y } + std::max(part.Top, 0), 0);
    const int64_t bottom = std::min<int64_t>(int64_t { y } + std::min(part.Bottom, source.Height()), target.Height());
    if (left >= right || top >= bottom)
        return {};
    return { static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
        static_cast<int32_t>(bottom) };
}

void Canvas::CopyBitmap(int32_t x, int32_t y, const Bitmap32& source)
{
    CopyBitmap(x, y, source, { 0, 0, source.Width(), source.Height() });
}

void Canvas::CopyBitmap(int32_t x, int32_t y, const Bitmap32& source, const TRect& part)
{
    const TRect landing = LandingRect(*m_target, x, y, source, part);
    if (landing.Empty())
        return;
    m_target->AddDamage(landing);
    const auto count = static_cast<std::size_t>(landing.Width());
    // The source column that falls on landing.Left: with x = -5 and Left = 0 it is 5, as the first
    // five columns fall off the target.
    const int64_t sourceLeft = int64_t { landing.Left } - x;
    // Pixels copied onto themselves (a bitmap onto itself, a view onto its owner) lower down
    // must be walked from the bottom up, and their rows may overlap themselves.
    const bool ontoItself = &source.PixelOwner() == &m_target->PixelOwner();
    // The addresses are compared only when both bitmaps share storage. Copying a bitmap onto
    // itself one row lower from the top down would overwrite row 1 before it was copied to row 2.
    const bool upwards = ontoItself
        && m_target->ScanLine(landing.Top) > source.ScanLine(static_cast<int32_t>(int64_t { landing.Top } - y));
    for (int32_t i = 0; i < landing.Height(); ++i) {
        const int32_t row = upwards ? landing.Bottom - 1 - i : landing.Top + i;
        const uint32_t* from = source.ScanLine(static_cast<int32_t>(int64_t { row } - y)) + sourceLeft;
        uint32_t* to = m_target->ScanLine(row) + landing.Left;
        // Within one row, source and destination may overlap when the shift is sideways, which
        // CopyPixels does not allow.
        if (ontoItself)
            std::memmove(to, from, count * sizeof(uint32_t));
        else
            CopyPixels(to, from, count);
    }
}
