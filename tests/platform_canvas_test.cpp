// Bitmaps, the canvas's drawing calls and its fonts, on tiny bitmaps with every pixel checked.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Fonts.h"
#include "platform/RowRuns.h"
#include "support/AllocationCounter.h"

namespace {

// The drawing tests use a fresh small bitmap for each case, turn the result into text with
// Picture, BlackAndWhite or Letters, and compare it with a picture built by Rows, so a failure
// shows both as drawings. A bitmap given a size starts out white, which is why white stands for
// untouched pixels here and as the default background of FindInk. The view and external storage
// tests number their pixels as letters instead, so that a pixel shows where it came from. Damage
// is cleared just before the call under test, since otherwise earlier drawing would be counted
// with it.
constexpr uint32_t White = 0x00FFFFFF;
// The extremes are used as coordinates because sums and differences such as right - left, or x
// plus a width, then no longer fit in 32 bits.
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

using Point = std::pair<int32_t, int32_t>;

// One character per pixel; `legend` maps pixels to characters, anything else is '?'.
std::string Picture(const Bitmap32& bitmap, const std::vector<std::pair<uint32_t, char>>& legend)
{
    std::string picture;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            char symbol = '?';
            // The loop does not stop at a match, so if two legend entries have the same pixel
            // value the later one wins.
            for (const auto& [pixel, character] : legend)
                if (bitmap.Pixel(x, y) == pixel)
                    symbol = character;
            picture += symbol;
        }
        // The last row ends with a newline too, as it does in Rows, so the two strings can be
        // compared directly. A bitmap of height 0 gives an empty string.
        picture += '\n';
    }
    return picture;
}

// Builds the expected side of a comparison with Picture, which is why a newline follows each row,
// the last included.
std::string Rows(std::initializer_list<const char*> rows)
{
    std::string picture;
    for (const char* row : rows)
        picture += std::string(row) + '\n';
    return picture;
}

// A pixel that is neither exactly white nor exactly 0 shows as '?', so a blended or wrongly
// coloured pixel fails the comparison as well as a misplaced one.
std::string BlackAndWhite(const Bitmap32& bitmap)
{
    return Picture(bitmap, { { White, '.' }, { 0, '#' } });
}

// Size is in points. PointsToPixels makes 16 pixels of 12 points, which gives the ten-pixel
// character cell that the text tests rely on.
TFont CourierBold12()
{
    TFont font;
    font.Name = "Courier New";
    font.Bold = true;
    font.Size = 12;
    font.Color = clBlack;
    return font;
}

// --- Bitmap ---------------------------------------------------------------------------

TEST(Bitmap, SetSizeMakesEveryPixelWhiteAndNegativeSizesEmpty)
{
    Bitmap32 bitmap(3, 2);
    // A colour other than white is put in first, so a pixel that SetSize left alone would show as
    // '?' in the picture.
    bitmap.Fill(0x123456);
    bitmap.SetSize(4, 3);
    EXPECT_EQ(Picture(bitmap, { { White, '.' } }), Rows({ "....", "....", "...." }));
    // A negative size becomes 0 on its own axis and leaves the other axis as given: -5 by 7
    // becomes 0 by 7.
    bitmap.SetSize(-5, 7);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 7);
    bitmap.SetSize(2, -1);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 0);
}

TEST(Bitmap, ShrinkingAndGrowingBackKeepTheStorage)
{
    // The largest size comes first, so all the later sizes fit in the storage this one needed.
    Bitmap32 bitmap(1024, 1024);
    const uint32_t* storage = bitmap.ScanLine(0);
    // The expectations stand outside the counted stretch, because the test framework may allocate
    // for itself.
    StartCountingAllocations();
    bitmap.SetSize(1024, 64);
    bitmap.SetSize(64, 64);
    bitmap.SetSize(1024, 1024);
    EXPECT_EQ(StopCountingAllocations(), 0u);
    EXPECT_EQ(bitmap.ScanLine(0), storage);
    // Growing back within the storage must still repaint: the last pixel was outside the 64 × 64
    // size and has to be white again.
    EXPECT_EQ(bitmap.Pixel(1023, 1023), White);
}

// Overlapping, touching, clipped and empty rectangles, given out of order: each pixel
// inside one keeps its marker, every other pixel takes the fill.
TEST(Bitmap, FillOutsideKeepsEveryPixelInsideTheRectanglesAndFillsTheRest)
{
    constexpr uint32_t Marker = 0x123456, Filled = 0x00ABCDEF;
    // On the 12 × 8 bitmap the second rectangle is cut down to columns 0 and 1 from row 2, and the
    // last one to columns 10 and 11 of row 0. The first and fourth overlap in row 3, columns 6 to
    // 8, the third touches the second at column 2, and { 8, 6, 8, 9 } has no width and keeps
    // nothing.
    const std::vector<TRect> kept = { { 5, 1, 9, 4 }, { -3, 2, 2, 30 }, { 2, 2, 4, 3 },
        { 6, 3, 12, 5 }, { 8, 6, 8, 9 }, { 10, -2, 40, 1 } };
    Bitmap32 bitmap(12, 8);
    bitmap.TrackDamage(true);
    bitmap.Fill(Marker);
    // Tracking was already on during Fill, so its damage has to be dropped before FillOutside is
    // measured.
    bitmap.ClearDamage();
    bitmap.FillOutside(Filled, kept);
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            // The slow but plain rule to compare with: left and top belong to a rectangle, right
            // and bottom do not.
            const bool inside = std::any_of(kept.begin(), kept.end(), [&](const TRect& r) {
                return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom;
            });
            ASSERT_EQ(bitmap.Pixel(x, y), inside ? Marker : Filled) << "pixel (" << x << ", " << y << ")";
        }
    // The damage is a single rectangle of 96 pixels, the whole bitmap. It bounds what was filled
    // and so takes in the kept pixels too.
    ASSERT_EQ(bitmap.Damage().size(), 1u);
    EXPECT_EQ(bitmap.Damage()[0].Width() * bitmap.Damage()[0].Height(), 12 * 8);
}

TEST(Bitmap, PixelAccessOutsideReadsZeroAndWritesNothing)
{
    Bitmap32 bitmap(2, 2);
    // One step beyond each of the four sides, then a pair of extremes for which an index computed
    // before the range check would overflow.
    const Point outside[] = { { -1, 0 }, { 0, -1 }, { 2, 0 }, { 0, 2 }, { Int32Min, Int32Max } };
    for (const auto& [x, y] : outside) {
        bitmap.SetPixel(x, y, 0);
        // Zero is distinguishable from the white that the pixels inside hold, so a read that
        // strayed into the bitmap would be noticed.
        EXPECT_EQ(bitmap.Pixel(x, y), 0u) << x << ", " << y;
    }
    bitmap.SetPixel(1, 0, 0xABCDEF);
    // The picture also shows that the writes outside changed nothing: a stray one would have left
    // a 0, drawn as '?'.
    EXPECT_EQ(Picture(bitmap, { { White, '.' }, { 0xABCDEF, 'x' } }), Rows({ ".x", ".." }));
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0xABCDEFu);
}

TEST(Bitmap, CopyPixelsCopiesEveryCountAtEveryAlignmentAndNothingBeside)
{
    // Source values run from 1 to 64, so this value cannot be mistaken for a copied pixel.
    constexpr uint32_t Untouched = 0xDEAD00;
    // The furthest read ends at element 3 + 40 = 43 and the furthest write at 1 + 3 + 40 = 44, so
    // 64 elements leave room behind the copy to notice an overrun.
    std::vector<uint32_t> source(64), target(64);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint32_t>(i + 1);
    // Start offsets cover every 16-byte alignment of both rows; the counts run past a whole
    // step of stores with every remainder.
    for (std::size_t from = 0; from < 4; ++from)
        for (std::size_t to = 0; to < 4; ++to)
            for (std::size_t count = 0; count <= 40; ++count) {
                std::fill(target.begin(), target.end(), Untouched);
                // The extra 1 keeps at least one untouched element in front of the target, where a
                // write that starts too early would show.
                CopyPixels(target.data() + 1 + to, source.data() + from, count);
                for (std::size_t i = 0; i < target.size(); ++i) {
                    const bool inside = i >= 1 + to && i < 1 + to + count;
                    // With from 2, to 1 and count 3, elements 2 to 4 of the target take source[2]
                    // to source[4], the values 3, 4 and 5.
                    const uint32_t expected = inside ? source[from + i - 1 - to] : Untouched;
                    ASSERT_EQ(target[i], expected) << "from " << from << " to " << to << " count " << count << " at " << i;
                }
            }
}

// --- Lines ----------------------------------------------------------------------------

struct LineCase {
    const char* What;
    // The pixel at X0, Y0 is drawn and the one at X1, Y1 is not, unless both are the same point,
    // when nothing is drawn.
    int32_t X0, Y0, X1, Y1;
    std::string Expected;
};

TEST(CanvasLine, CoversTheStartPointAndNotTheEndPointInEveryDirection)
{
    // In the shallow case, x takes the five steps 0 to 4 and y is 2 * x / 5 rounded: 0, 0.4, 0.8,
    // 1.2 and 1.6 give rows 0, 0, 1, 1 and 2. The way back starts from the other end and rounds
    // from there, so it does not cover the same pixels.
    const LineCase cases[] = {
        { "east", 1, 2, 5, 2, Rows({ "......", "......", ".####.", "......", "......", "......" }) },
        { "west", 5, 2, 1, 2, Rows({ "......", "......", "..####", "......", "......", "......" }) },
        { "south", 2, 1, 2, 5, Rows({ "......", "..#...", "..#...", "..#...", "..#...", "......" }) },
        { "north", 2, 5, 2, 1, Rows({ "......", "......", "..#...", "..#...", "..#...", "..#..." }) },
        { "south-east", 1, 1, 4, 4, Rows({ "......", ".#....", "..#...", "...#..", "......", "......" }) },
        { "north-west", 4, 4, 1, 1, Rows({ "......", "......", "..#...", "...#..", "....#.", "......" }) },
        { "north-east", 1, 4, 4, 1, Rows({ "......", "......", "...#..", "..#...", ".#....", "......" }) },
        { "south-west", 4, 1, 1, 4, Rows({ "......", "....#.", "...#..", "..#...", "......", "......" }) },
        { "zero length", 3, 3, 3, 3, Rows({ "......", "......", "......", "......", "......", "......" }) },
        // Shallow and steep slopes step the minor axis at the halfway points.
        { "shallow", 0, 0, 5, 2, Rows({ "##....", "..##..", "....#.", "......", "......", "......" }) },
        { "shallow back", 5, 2, 0, 0, Rows({ ".#....", "..##..", "....##", "......", "......", "......" }) },
        { "steep", 0, 0, 2, 6, Rows({ "#.....", "#.....", ".#....", ".#....", ".#....", "..#..." }) },
    };
    for (const LineCase& line : cases) {
        Bitmap32 bitmap(6, 6);
        Canvas canvas(bitmap);
        canvas.MoveTo(line.X0, line.Y0);
        canvas.LineTo(line.X1, line.Y1);
        EXPECT_EQ(BlackAndWhite(bitmap), line.Expected) << line.What;
        // The pen moves to the end point although that pixel is not drawn. The next LineTo starts
        // by drawing it, so connected lines paint a joint once, in the colour of the later line.
        EXPECT_EQ(canvas.PenPos().X, line.X1) << line.What;
        EXPECT_EQ(canvas.PenPos().Y, line.Y1) << line.What;
    }
}

TEST(CanvasLine, DrawsInThePenColour)
{
    Bitmap32 bitmap(3, 1);
    Canvas canvas(bitmap);
    // Three different components show up a mix-up of channels: red must land in bits 16 to 23 of
    // the pixel, green in bits 8 to 15 and blue in the lowest byte.
    canvas.Pen.Color = RGBColor(1, 2, 3);
    canvas.MoveTo(0, 0);
    canvas.LineTo(2, 0);
    EXPECT_EQ(bitmap.Pixel(0, 0), 0x010203u);
    EXPECT_EQ(bitmap.Pixel(1, 0), 0x010203u);
    EXPECT_EQ(bitmap.Pixel(2, 0), White);
}

TEST(CanvasLine, IsClippedWhateverTheCoordinates)
{
    // The full diagonal is 4294967295 steps long, more than 32 signed bits hold. On the
    // anti-diagonal x + y is -1 at each step, as Int32Max + Int32Min is, so it passes beside pixel
    // (0, 0) and touches nothing. The last case ends at row 4, just below the bitmap, so all four
    // rows are drawn.
    const LineCase cases[] = {
        { "across a row", -1000000000, 2, 1000000000, 2, Rows({ "....", "....", "####", "...." }) },
        { "down a column", 1, Int32Max, 1, Int32Min, Rows({ ".#..", ".#..", ".#..", ".#.." }) },
        { "full diagonal", Int32Min, Int32Min, Int32Max, Int32Max, Rows({ "#...", ".#..", "..#.", "...#" }) },
        { "anti-diagonal missing it", Int32Max, Int32Min, Int32Min, Int32Max, Rows({ "....", "....", "....", "...." }) },
        { "left of it", -5, -100, -5, 100, Rows({ "....", "....", "....", "...." }) },
        { "below it", -100, 4, 100, 4, Rows({ "....", "....", "....", "...." }) },
        { "ending on its edge", 3, 0, 3, 4, Rows({ "...#", "...#", "...#", "...#" }) },
    };
    for (const LineCase& line : cases) {
        Bitmap32 bitmap(4, 4);
        Canvas canvas(bitmap);
        canvas.MoveTo(line.X0, line.Y0);
        canvas.LineTo(line.X1, line.Y1);
        EXPECT_EQ(BlackAndWhite(bitmap), line.Expected) << line.What;
    }
}

// Every step of the line, one by one, through the bounds-checked pixel writer.
void ReferenceLine(Bitmap32& bitmap, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const int64_t dx = x1 - x0, dy = y1 - y0;
    // The longer axis sets the number of steps. For a line without length n is 0, the loop below
    // does not run, and the division by 2 * n is not reached.
    const int64_t n = std::max(std::abs(dx), std::abs(dy));
    auto along = [n](int64_t start, int64_t delta, int64_t i) {
        // Rounds |delta| * i / n to the nearest whole number, with halves going up. For delta -2,
        // n 5 and i 2 this is (8 + 5) / 10 = 1, so the coordinate is start - 1.
        const int64_t offset = (2 * std::abs(delta) * i + n) / (2 * n);
        // The sign is applied after rounding, so a half step goes away from the start in both
        // directions. Dividing a negative number would truncate towards zero and make lines to the
        // left or up differ.
        return start + (delta < 0 ? -offset : offset);
    };
    for (int64_t i = 0; i < n; ++i)
        bitmap.SetPixel(static_cast<int32_t>(along(x0, dx, i)), static_cast<int32_t>(along(y0, dy, i)), 0);
}

TEST(CanvasLine, ClippedLinesMatchTheUnclippedWalk)
{
    // A fixed seed gives the same 2000 lines on each run, so a failing one can be found again.
    uint32_t state = 12345;
    auto next = [&state](int32_t low, int32_t high) {
        // The multiplication is meant to wrap at 32 bits, which is well defined because the state
        // is unsigned.
        state = state * 134775813u + 1;
        // The low eight bits are dropped because in a generator of this kind they repeat after
        // short periods. Both ends can come up: -40 to 50 takes the remainder by 91, which is 0 to
        // 90.
        return low + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(high - low + 1));
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const int32_t x0 = next(-40, 50), y0 = next(-40, 50), x1 = next(-40, 50), y1 = next(-40, 50);
        // The end points range far beyond 13 × 9, so the trials include lines that start outside,
        // cross the bitmap or miss it.
        Bitmap32 drawn(13, 9), expected(13, 9);
        Canvas canvas(drawn);
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
        ReferenceLine(expected, x0, y0, x1, y1);
        ASSERT_EQ(BlackAndWhite(drawn), BlackAndWhite(expected))
            << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
    }
}

// --- Rectangles -----------------------------------------------------------------------

struct RectCase {
    const char* What;
    // Right and Bottom are the first column and row not filled. Rectangles without area or with
    // swapped sides are allowed and fill nothing.
    int32_t Left, Top, Right, Bottom;
    std::string Expected;
};

TEST(CanvasFillRect, FillsLeftAndTopButNotRightAndBottomClipped)
{
    // For "everything", the width Int32Max - Int32Min does not fit in 32 signed bits, so the sides
    // have to be clipped before they are subtracted. The inverted rectangle draws nothing and is
    // not turned round.
    const RectCase cases[] = {
        { "inside", 1, 1, 4, 3, Rows({ ".....", ".###.", ".###.", "....." }) },
        { "one pixel", 4, 3, 5, 4, Rows({ ".....", ".....", ".....", "....#" }) },
        { "over the left", -100, -100, 2, 100, Rows({ "##...", "##...", "##...", "##..." }) },
        { "everything", Int32Min, Int32Min, Int32Max, Int32Max, Rows({ "#####", "#####", "#####", "#####" }) },
        { "inverted", 4, 3, 1, 1, Rows({ ".....", ".....", ".....", "....." }) },
        { "empty", 2, 2, 2, 3, Rows({ ".....", ".....", ".....", "....." }) },
        { "beyond the right", 5, 0, Int32Max, 4, Rows({ ".....", ".....", ".....", "....." }) },
    };
    for (const RectCase& rect : cases) {
        // Both styles expect the same picture: FillRect paints in the brush colour even when the
        // style is clear, unlike Ellipse, which then leaves its inside alone.
        for (const TBrushStyle style : { TBrushStyle::bsSolid, TBrushStyle::bsClear }) {
            Bitmap32 bitmap(5, 4);
            Canvas canvas(bitmap);
            canvas.Brush.Color = clBlack;
            canvas.Brush.Style = style;
            canvas.FillRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
            EXPECT_EQ(BlackAndWhite(bitmap), rect.Expected) << rect.What;
        }
    }
}

// --- Frames, the way a panel is framed on the window ----------------------------------

TEST(CanvasFrame, TwoRingsTakeShadowAtTopLeftAndHighlightAtBottomRight)
{
    constexpr TColor Shadow = RGBColor(160, 160, 160);
    // One step short of white, so that the highlight can be told from the white window behind it.
    constexpr TColor Highlight = RGBColor(255, 255, 254);
    Bitmap32 window(14, 12);
    Bitmap32 panel(5, 3);
    panel.Fill(0x0000FF);
    Canvas canvas(window);
    const int32_t left = 4, top = 4;
    canvas.CopyBitmap(left, top, panel);
    // The last column and row of the panel itself, 8 and 6, and not the ones after them.
    const int32_t right = left + panel.Width() - 1, bottom = top + panel.Height() - 1;
    // Rings at distances 2 and 3 leave a white gap one pixel wide round the panel. The inner ring
    // spans columns 2 to 10 and rows 2 to 8, the outer one columns 1 to 11 and rows 1 to 9.
    for (const int32_t k : { 2, 3 }) {
        canvas.Pen.Color = Shadow;
        // One connected path: up the left side and along the top in shadow, then down the right
        // side and back along the bottom in highlight. The order decides who gets the corners.
        canvas.MoveTo(left - k, bottom + k);
        canvas.LineTo(left - k, top - k);
        canvas.LineTo(right + k, top - k);
        // LineTo leaves out its end point, so the top right corner is painted by the next line and
        // takes the highlight. The bottom left corner was the start of the path and stays in
        // shadow, because the closing line stops just before it.
        canvas.Pen.Color = Highlight;
        canvas.LineTo(right + k, bottom + k);
        canvas.LineTo(left - k, bottom + k);
    }
    const std::string expected = Rows({
        "..............",
        ".SSSSSSSSSSH..",
        ".SSSSSSSSSHH..",
        ".SS.......HH..",
        ".SS.IIIII.HH..",
        ".SS.IIIII.HH..",
        ".SS.IIIII.HH..",
        ".SS.......HH..",
        ".SSHHHHHHHHH..",
        ".SHHHHHHHHHH..",
        "..............",
        "..............",
    });
    EXPECT_EQ(Picture(window, { { White, '.' }, { ColorToPixel(Shadow), 'S' }, { ColorToPixel(Highlight), 'H' },
                                  { 0x0000FF, 'I' } }),
        expected);
}

// --- Ellipses -------------------------------------------------------------------------

constexpr uint32_t PenPixel = 0x0000FF;
// The pen and brush colours that DrawEllipse sets, as they stand in a pixel, where blue is the
// lowest byte.
constexpr uint32_t BrushPixel = 0x00FF00;

// Draws on white with a blue pen and a green brush, so a pixel's value alone tells outline, fill
// and untouched ground apart. The box is half-open, as in FillRect.
Bitmap32 DrawEllipse(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
    TBrushStyle style)
{
    Bitmap32 bitmap(width, height);
    Canvas canvas(bitmap);
    canvas.Pen.Color = RGBColor(0, 0, 255);
    canvas.Brush.Color = RGBColor(0, 255, 0);
    canvas.Brush.Style = style;
    canvas.Ellipse(left, top, right, bottom);
    return bitmap;
}

TEST(CanvasEllipse, OutlineInsideTheBoxTouchingEachSideAndSymmetric)
{
    // The box covers columns 2 to 14 and rows 1 to 9. Both counts are odd, so the ellipse has a
    // centre pixel, (8, 5).
    const Bitmap32 bitmap = DrawEllipse(17, 12, 2, 1, 15, 10, TBrushStyle::bsSolid);
    const std::string picture = Picture(bitmap, { { White, '.' }, { PenPixel, 'o' }, { BrushPixel, '-' } });
    // No '?' means there are just the three plain colours: the outline is not blended into its
    // surroundings.
    EXPECT_EQ(picture.find('?'), std::string::npos) << picture;
    std::set<int32_t> rowsTouched, columnsTouched;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint32_t pixel = bitmap.Pixel(x, y);
            const bool inBox = x >= 2 && x < 15 && y >= 1 && y < 10;
            if (!inBox) {
                EXPECT_EQ(pixel, White) << x << ", " << y << "\n" << picture;
                continue;
            }
            // Mirror images across the box's centre lines.
            EXPECT_EQ(pixel, bitmap.Pixel(2 + 15 - 1 - x, y)) << x << ", " << y << "\n" << picture;
            // The first and last row of the box add up to 1 + 9 = 10, so row y is mirrored at row
            // 10 - y.
            EXPECT_EQ(pixel, bitmap.Pixel(x, 1 + 10 - 1 - y)) << x << ", " << y << "\n" << picture;
            if (pixel == PenPixel) {
                rowsTouched.insert(y);
                columnsTouched.insert(x);
            }
        }
    }
    // Rows 1 and 9 are the first and last inside the half-open box, so the outline fills the box's
    // whole height.
    EXPECT_TRUE(rowsTouched.count(1) && rowsTouched.count(9)) << picture;
    EXPECT_TRUE(columnsTouched.count(2) && columnsTouched.count(14)) << picture;
    EXPECT_EQ(bitmap.Pixel(8, 5), BrushPixel) << picture;
    // White corners tell an ellipse from a frame drawn round the same box.
    const Point corners[] = { { 2, 1 }, { 14, 1 }, { 2, 9 }, { 14, 9 } };
    for (const auto& [x, y] : corners)
        EXPECT_EQ(bitmap.Pixel(x, y), White) << "box corner " << x << ", " << y << "\n" << picture;
}

TEST(CanvasEllipse, OutlineEnclosesTheFillAndClearBrushLeavesTheInside)
{
    // The box stays at least two pixels away from the bitmap's sides, so the neighbours checked
    // below lie inside the bitmap. Outside it Pixel reads 0, which would pass for not white.
    const Bitmap32 solid = DrawEllipse(40, 30, 3, 2, 37, 28, TBrushStyle::bsSolid);
    const Bitmap32 clear = DrawEllipse(40, 30, 3, 2, 37, 28, TBrushStyle::bsClear);
    int32_t filled = 0;
    for (int32_t y = 0; y < solid.Height(); ++y) {
        for (int32_t x = 0; x < solid.Width(); ++x) {
            const uint32_t pixel = solid.Pixel(x, y);
            if (pixel == BrushPixel) {
                ++filled;
                // No fill pixel touches the outside: the outline is closed.
                const Point neighbours[] = { { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
                for (const auto& [nx, ny] : neighbours)
                    EXPECT_NE(solid.Pixel(nx, ny), White) << x << ", " << y;
            }
            // The clear brush must give the same outline pixel for pixel, with white wherever the
            // solid one left fill.
            const uint32_t expected = pixel == BrushPixel ? White : pixel;
            EXPECT_EQ(clear.Pixel(x, y), expected) << x << ", " << y;
        }
    }
    // Keeps the neighbour check from passing on an empty ellipse. Half axes of 17 and 13 enclose
    // about 694 pixels, outline included.
    EXPECT_GT(filled, 500);
}

TEST(CanvasEllipse, CircleOutlineLiesAtItsRadius)
{
    const Bitmap32 bitmap = DrawEllipse(40, 40, 0, 0, 40, 40, TBrushStyle::bsClear);
    int32_t outline = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            if (bitmap.Pixel(x, y) != PenPixel)
                continue;
            ++outline;
            // Distances are taken from the middle of the pixel to (20, 20), the corner shared by
            // the four middle pixels of an even-sized box.
            const double distance = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
            // With a radius of 20 the outline may reach at most one and a half pixels inwards and
            // may not pass the true circle.
            EXPECT_GE(distance, 18.5) << x << ", " << y;
            EXPECT_LE(distance, 20.0) << x << ", " << y;
        }
    }
    // Roughly the circumference, 2π·20.
    EXPECT_GT(outline, 110);
    // A thin circle of radius 20 takes about 113 pixels if it steps diagonally and about 160 if
    // its pixels join edge to edge, so both pass. One twice as thick would take well over 200.
    EXPECT_LT(outline, 170);
}

TEST(CanvasEllipse, EmptyAndHugeBoxesAreSafe)
{
    // Left equals Right, so the box has no columns and not even an outline is drawn.
    const Bitmap32 empty = DrawEllipse(4, 4, 1, 1, 1, 3, TBrushStyle::bsSolid);
    EXPECT_EQ(Picture(empty, { { White, '.' } }), Rows({ "....", "....", "....", "...." }));
    // The sides of this box are longer than 32 signed bits can hold. The bitmap lies near its
    // centre, far from the outline, so nothing but fill is visible.
    const Bitmap32 huge = DrawEllipse(4, 4, Int32Min, Int32Min, Int32Max, Int32Max, TBrushStyle::bsSolid);
    EXPECT_EQ(Picture(huge, { { BrushPixel, '-' } }), Rows({ "----", "----", "----", "----" }));
}

// --- Block copy -----------------------------------------------------------------------

Bitmap32 NumberedBitmap(int32_t width, int32_t height)
{
    Bitmap32 bitmap(width, height);
    // Values go up in reading order from 'a', so a 4 × 3 bitmap ends at 'l' and a 6 × 4 one at
    // 'x'. More than 26 pixels would run past 'z', and Letters would show those as '?'.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, static_cast<uint32_t>('a' + y * width + x));
    return bitmap;
}

// Turns pixels written by NumberedBitmap back into letters, with '.' for white. A pixel of 0, or
// of any value that is neither white nor a lower-case letter, shows as '?'.
std::string Letters(const Bitmap32& bitmap)
{
    std::vector<std::pair<uint32_t, char>> legend { { White, '.' } };
    for (char c = 'a'; c <= 'z'; ++c)
        legend.emplace_back(static_cast<uint32_t>(c), c);
    return Picture(bitmap, legend);
}

TEST(CanvasCopyBitmap, CopiesTheWholeSourceClippedToTheTarget)
{
    const Bitmap32 source = NumberedBitmap(4, 3); // rows "abcd", "efgh", "ijkl"
    // At -1, -2 the source pixel (1, 2), which is 'j', lands on (0, 0), so "jkl" is all that is
    // left. At the largest x the right side of the copy, x + 4, does not fit in 32 bits, and the
    // copy must vanish instead of wrapping round to the left.
    const struct {
        const char* What;
        int32_t X, Y;
        std::string Expected;
    } cases[] = {
        { "inside", 1, 1, Rows({ "......", ".abcd.", ".efgh.", ".ijkl.", "......" }) },
        { "over the top left", -1, -2, Rows({ "jkl...", "......", "......", "......", "......" }) },
        { "over the bottom right", 4, 3, Rows({ "......", "......", "......", "....ab", "....ef" }) },
        { "far away", 100, 100, Rows({ "......", "......", "......", "......", "......" }) },
        { "at the largest x", Int32Max, 0, Rows({ "......", "......", "......", "......", "......" }) },
        { "at the smallest y", 0, Int32Min, Rows({ "......", "......", "......", "......", "......" }) },
    };
    for (const auto& copy : cases) {
        Bitmap32 target(6, 5);
        Canvas canvas(target);
        canvas.CopyBitmap(copy.X, copy.Y, source);
        EXPECT_EQ(Letters(target), copy.Expected) << copy.What;
    }
}

// A part lands where it stands in the whole copy, clipped to the source and the target, and
// only where it lands is recorded as damage.
TEST(CanvasCopyBitmap, APartLandsWhereItStandsInTheWholeCopy)
{
    const Bitmap32 source = NumberedBitmap(4, 3); // rows "abcd", "efgh", "ijkl"
    // Part is in source coordinates, Damage in target coordinates. In "beyond the source", { 2,
    // -5, 9, 2 } is first cut to the source, giving { 2, 0, 4, 2 }, and then moved by (1, 1) to {
    // 3, 1, 5, 3 }. With both X and the part's left side at Int32Min, adding them before clipping
    // would overflow.
    const struct {
        const char* What;
        int32_t X, Y;
        TRect Part;
        std::string Expected;
        TRect Damage;
    } cases[] = {
        { "inside", 1, 1, { 1, 1, 3, 3 }, Rows({ "......", "......", "..fg..", "..jk..", "......" }), { 2, 2, 4, 4 } },
        { "beyond the source", 1, 1, { 2, -5, 9, 2 }, Rows({ "......", "...cd.", "...gh.", "......", "......" }),
            { 3, 1, 5, 3 } },
        { "beyond the target", 4, 3, { 1, 0, 4, 3 }, Rows({ "......", "......", "......", ".....b", ".....f" }),
            { 5, 3, 6, 5 } },
        { "over everything", -1, -2, { Int32Min, Int32Min, Int32Max, Int32Max },
            Rows({ "jkl...", "......", "......", "......", "......" }), { 0, 0, 3, 1 } },
        { "empty", 1, 1, { 2, 2, 2, 3 }, Rows({ "......", "......", "......", "......", "......" }), {} },
        { "inside out", 1, 1, { 3, 0, 1, 3 }, Rows({ "......", "......", "......", "......", "......" }), {} },
        { "at the largest x", Int32Max, 0, { 0, 0, 4, 3 }, Rows({ "......", "......", "......", "......", "......" }),
            {} },
        { "at the smallest x", Int32Min, 0, { Int32Min, 0, Int32Max, 3 },
            Rows({ "......", "......", "......", "......", "......" }), {} },
    };
    for (const auto& copy : cases) {
        Bitmap32 target(6, 5);
        target.TrackDamage(true);
        // Cleared after tracking is switched on, so that nothing but the copy is on record.
        target.ClearDamage();
        Canvas canvas(target);
        canvas.CopyBitmap(copy.X, copy.Y, source, copy.Part);
        EXPECT_EQ(Letters(target), copy.Expected) << copy.What;
        // LandingRect works out the rectangle without drawing and must agree with the damage that
        // the copy really left.
        EXPECT_EQ(LandingRect(target, copy.X, copy.Y, source, copy.Part), copy.Damage) << copy.What;
        const std::vector<TRect> damage(target.Damage().begin(), target.Damage().end());
        // A copy that lands nowhere records no rectangle at all, not an empty one.
        EXPECT_EQ(damage, copy.Damage.Empty() ? std::vector<TRect> {} : std::vector<TRect> { copy.Damage })
            << copy.What;
    }
}

TEST(CanvasCopyBitmap, OverlappingCopyOntoItselfMovesTheOriginal)
{
    // The two directions need opposite orders of copying. When moving down and right, going
    // forward would overwrite pixels before they are read and smear 'a' along the diagonal; when
    // moving up and left, going backward would. Pixels the copy does not reach keep their letters.
    const std::tuple<int32_t, int32_t, std::string> cases[] = {
        { 1, 1, Rows({ "abcd", "eabc", "iefg" }) },
        { -1, -1, Rows({ "fghd", "jklh", "ijkl" }) },
    };
    for (const auto& [x, y, expected] : cases) {
        Bitmap32 bitmap = NumberedBitmap(4, 3);
        Canvas canvas(bitmap);
        canvas.CopyBitmap(x, y, bitmap);
        EXPECT_EQ(Letters(bitmap), expected) << x << ", " << y;
    }
}

// --- Bitmap views ---------------------------------------------------------------------

// A view of the 4 × 2 middle of a 6 × 4 owner lettered "abcdef" / "ghijkl" / "mnopqr" / "stuvwx".
constexpr TRect ViewPlace { 1, 1, 5, 3 };

TEST(BitmapView, EveryWayOfDrawingOnAViewWritesItsPlaceInTheOwnerAndNothingBeside)
{
    const struct {
        const char* What;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*Draw)(Bitmap32& view);
        std::string Expected;
    } cases[] = {
        { "fill", [](Bitmap32& view) { view.Fill(White); }, Rows({ "abcdef", "g....l", "m....r", "stuvwx" }) },
        { "pixels at two corners and beside",
            [](Bitmap32& view) {
                // The last three points are outside the view but inside the owner, where they
                // would hit 'l', 'm' and 't'. They must be dropped by the view's own bounds.
                for (const auto& [x, y] : { Point { 0, 0 }, Point { 3, 1 }, Point { 4, 0 }, Point { -1, 1 }, Point { 0, 2 } })
                    view.SetPixel(x, y, White);
            },
            Rows({ "abcdef", "g.ijkl", "mnop.r", "stuvwx" }) },
        { "a line past both ends",
            [](Bitmap32& view) {
                Canvas canvas(view);
                canvas.Pen.Color = clWhite;
                canvas.MoveTo(-3, 1);
                // Clipped to the view and not to the owner: 'm' and 'r' at both ends of the
                // owner's row 2 have to survive.
                canvas.LineTo(10, 1);
            },
            Rows({ "abcdef", "ghijkl", "m....r", "stuvwx" }) },
        { "a rectangle over the top right corner",
            [](Bitmap32& view) {
                Canvas canvas(view);
                canvas.Brush.Color = clWhite;
                // Just columns 2 and 3 of the view's row 0 remain after clipping, which are 'j'
                // and 'k' in the owner.
                canvas.FillRect(2, -5, 9, 1);
            },
            Rows({ "abcdef", "ghi..l", "mnopqr", "stuvwx" }) },
        { "a fill around a kept rectangle",
            [](Bitmap32& view) {
                // Kept rectangles are in the view's coordinates, so this one saves 'i' and 'j',
                // one column and one row further on in the owner.
                const TRect kept[] = { { 1, 0, 3, 1 } };
                view.FillOutside(White, kept);
            },
            Rows({ "abcdef", "g.ij.l", "m....r", "stuvwx" }) },
        { "a block copy over the bottom right corner",
            [](Bitmap32& view) { Canvas(view).CopyBitmap(2, 1, NumberedBitmap(3, 2)); },
            Rows({ "abcdef", "ghijkl", "mnoabr", "stuvwx" }) },
    };
    for (const auto& c : cases) {
        Bitmap32 owner = NumberedBitmap(6, 4);
        Bitmap32 view;
        view.ViewInto(owner, ViewPlace);
        ASSERT_EQ(view.Owner(), &owner);
        // Checked before drawing, so a view that starts out in the wrong place is not blamed on
        // the drawing call.
        ASSERT_EQ(Letters(view), Rows({ "hijk", "nopq" }));
        // The view is 4 pixels wide but its rows are 6 apart, as in the owner. Code that steps
        // from row to row has to use Stride and not Width.
        EXPECT_EQ(view.Stride(), 6u);
        c.Draw(view);
        EXPECT_EQ(Letters(owner), c.Expected) << c.What;
    }
}

TEST(BitmapView, WhatIsDrawnThroughAViewIsTheOwnersDamageAtTheViewsPlace)
{
    Bitmap32 owner(6, 4);
    // Tracking is switched on for the owner alone; the view reports what it draws to it.
    owner.TrackDamage(true);
    Bitmap32 view;
    view.ViewInto(owner, ViewPlace);
    owner.ClearDamage();
    // Reads the damage and clears it at once, so each expectation below sees just the drawing
    // since the previous one.
    const auto damage = [&] {
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> rects;
        for (const TRect& rect : owner.Damage())
            rects.emplace_back(rect.Left, rect.Top, rect.Right, rect.Bottom);
        owner.ClearDamage();
        return rects;
    };
    // The view stands at (1, 1), so its pixel (2, 1) is the owner's (3, 2).
    view.SetPixel(2, 1, 0);
    EXPECT_EQ(damage(), (std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> { { 3, 2, 4, 3 } }));
    Canvas canvas(view);
    canvas.FillRect(-10, -10, 10, 10);
    EXPECT_EQ(damage(), (std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> { { 1, 1, 5, 3 } }));
    // First clipped to the view, giving { 3, 0, 4, 1 }, then moved by (1, 1). Without the
    // clipping, damage would be reported in parts of the owner the view cannot draw on.
    view.AddDamage({ 3, -1, 9, 1 });
    EXPECT_EQ(damage(), (std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> { { 4, 1, 5, 2 } }));
    // Moving these rectangles by the view's place before clipping could overflow at Int32Max. None
    // of them covers a pixel of the view, so nothing may be recorded.
    for (const TRect& outside : { TRect { Int32Max, Int32Max, Int32Max, Int32Max }, TRect { Int32Min, 0, 0, 1 },
             TRect { 0, Int32Min, 1, Int32Min } }) {
        view.AddDamage(outside);
        EXPECT_TRUE(damage().empty()) << outside.Left << ", " << outside.Top;
    }
}

// Run also under AddressSanitizer: a view left pointing at storage its owner gave up fails there.
TEST(BitmapView, TheOwnerPointsItsViewsAtItsStorageAfterEveryResizeAndEmptiesThemAtItsEnd)
{
    const struct {
        const char* What;
        int32_t Width, Height;
        bool Overwrite;
        // What is left of ViewPlace, columns 1 to 4 and rows 1 to 2, inside the new size. A 4 × 2
        // owner leaves columns 1 to 3 of row 1, so 3 × 1; growing again does not enlarge the view
        // beyond its 4 × 2.
        int32_t ViewWidth, ViewHeight;
    } cases[] = {
        { "shrunk across the view", 4, 2, false, 3, 1 },
        { "grown past its storage", 640, 480, false, 4, 2 },
        { "grown past its storage, not filled", 641, 481, true, 4, 2 },
        { "narrower and taller", 3, 8, true, 2, 2 },
        { "shrunk to the view's corner", 1, 1, false, 0, 0 },
        { "emptied", 0, 0, true, 0, 0 },
    };
    for (const auto& c : cases) {
        Bitmap32 owner(6, 4);
        Bitmap32 first, last;
        // Registered between the other two and destroyed before the resize, so the owner has to
        // drop a view from the middle and still reach those on either side. If it kept the dead
        // one, the resize would write to it.
        std::optional<Bitmap32> gone(std::in_place);
        first.ViewInto(owner, ViewPlace);
        gone->ViewInto(owner, { 0, 0, 2, 2 });
        last.ViewInto(owner, ViewPlace);
        gone.reset();
        if (c.Overwrite)
            owner.SetSizeForOverwrite(c.Width, c.Height);
        else
            owner.SetSize(c.Width, c.Height);
        for (Bitmap32* view : { &first, &last }) {
            ASSERT_EQ(view->Width(), c.ViewWidth) << c.What;
            ASSERT_EQ(view->Height(), c.ViewHeight) << c.What;
            EXPECT_EQ(view->Stride(), static_cast<std::size_t>(c.Width)) << c.What;
            // The view starts at (1, 1), so its row y begins one pixel into the owner's row y + 1.
            for (int32_t y = 0; y < view->Height(); ++y)
                EXPECT_EQ(view->ScanLine(y), owner.ScanLine(y + 1) + 1) << c.What << ", row " << y;
            // The view's last pixel, (ViewWidth - 1, ViewHeight - 1), is the owner's (ViewWidth,
            // ViewHeight), because the view is offset by one each way. For an emptied view the
            // write goes to (-1, -1) and must leave the owner as it was.
            const uint32_t before = owner.Pixel(c.ViewWidth, c.ViewHeight);
            view->SetPixel(c.ViewWidth - 1, c.ViewHeight - 1, 0x42);
            EXPECT_EQ(owner.Pixel(c.ViewWidth, c.ViewHeight), c.ViewWidth > 0 ? 0x42u : before) << c.What;
        }
    }
    // Here the owner goes first. The view outlives it and must end up empty and without an owner,
    // so that later reads and writes do nothing.
    Bitmap32 view;
    {
        Bitmap32 owner(4, 4);
        view.ViewInto(owner, { 0, 0, 2, 2 });
    }
    EXPECT_EQ(view.Owner(), nullptr);
    EXPECT_EQ(view.Width(), 0);
    EXPECT_EQ(view.Height(), 0);
    view.SetPixel(0, 0, 0);
    EXPECT_EQ(view.Pixel(0, 0), 0u);
}

TEST(BitmapView, AViewGivenASizeOrCopiedHoldsPixelsOfItsOwn)
{
    Bitmap32 owner = NumberedBitmap(6, 4);
    const std::string lettered = Letters(owner);
    Bitmap32 view;
    view.ViewInto(owner, ViewPlace);

    // Copying a view copies its pixels, so the result has no owner and drawing on it does not show
    // in the original.
    Bitmap32 copy = view;
    EXPECT_EQ(copy.Owner(), nullptr);
    EXPECT_EQ(Letters(copy), Rows({ "hijk", "nopq" }));
    copy.Fill(White);
    EXPECT_EQ(Letters(owner), lettered) << "writing the copy";

    // A view can be made neither of another view nor of the bitmap itself. Both attempts leave the
    // bitmap empty and without an owner.
    Bitmap32 ofAView, ofItself;
    ofAView.ViewInto(view, { 0, 0, 2, 2 });
    ofItself.ViewInto(ofItself, { 0, 0, 2, 2 });
    for (const Bitmap32* refused : { &ofAView, &ofItself }) {
        EXPECT_EQ(refused->Owner(), nullptr);
        EXPECT_EQ(refused->Width() * refused->Height(), 0);
    }

    Bitmap32 second;
    second.ViewInto(owner, { 0, 0, 6, 1 });
    // The pixels assigned come from the very storage being replaced, so they have to be taken
    // before it is resized or overwritten. The owner shrinks to 4 × 2, and its views must be
    // fitted to the new size.
    owner = view;
    EXPECT_EQ(Letters(owner), Rows({ "hijk", "nopq" })) << "the owner given a copy of its own middle";
    EXPECT_EQ(Letters(second), Rows({ "hijk" })) << "its other view follows the new pixels";

    // Giving a view a size detaches it: it gets white pixels of its own, and the owner keeps its
    // picture.
    view.SetSize(2, 2);
    EXPECT_EQ(view.Owner(), nullptr);
    EXPECT_EQ(Letters(view), Rows({ "..", ".." }));
    EXPECT_EQ(Letters(owner), Rows({ "hijk", "nopq" })) << "resizing the view";
}

TEST(CanvasCopyBitmap, ACopyFromAnOwnerOntoItsViewMovesTheOriginal)
{
    Bitmap32 owner = NumberedBitmap(4, 3);
    Bitmap32 view;
    view.ViewInto(owner, { 1, 1, 4, 3 });
    // Drawing at the view's (0, 0) is drawing at the owner's (1, 1), so this is an overlapping
    // copy although the two bitmaps are different objects. Comparing their addresses alone would
    // not reveal it.
    Canvas(view).CopyBitmap(0, 0, owner);
    EXPECT_EQ(Letters(owner), Rows({ "abcd", "eabc", "iefg" }));
    // The other way round: the view now holds "abc" and "efg", and they move up and left by one.
    Canvas(owner).CopyBitmap(0, 0, view);
    EXPECT_EQ(Letters(owner), Rows({ "abcd", "efgc", "iefg" }));
}

// --- External storage ----------------------------------------------------------------

// Storage for a 6 × 4 bitmap with rows 8 pixels apart: the last two of each row are not its own.
constexpr std::size_t OuterStride = 8;

TEST(BitmapExternalStorage, ThePixelsMoveThereWithTheViewsAndComeBackWithWhatWasDrawn)
{
    // Filled with 'z', so the padding at the end of each row shows whether a copy ran past column
    // 5.
    std::vector<uint32_t> storage(OuterStride * 4, 'z');
    Bitmap32 bitmap = NumberedBitmap(6, 4);
    const std::string numbered = Letters(bitmap);
    bitmap.TrackDamage(true);
    Bitmap32 view;
    view.ViewInto(bitmap, ViewPlace);
    // Without the third argument the present pixels are copied into the new storage, row by row at
    // its wider stride.
    bitmap.UseExternalStorage(storage.data(), OuterStride);
    EXPECT_EQ(bitmap.ExternalStorage(), storage.data());
    EXPECT_EQ(bitmap.Stride(), OuterStride);
    EXPECT_EQ(Letters(bitmap), numbered);
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(bitmap.ScanLine(y), storage.data() + y * OuterStride);
        EXPECT_EQ(storage[y * OuterStride + 6], uint32_t { 'z' }) << "row " << y;
        EXPECT_EQ(storage[y * OuterStride + 7], uint32_t { 'z' }) << "row " << y;
    }
    // The existing view has followed: its row 1 is the bitmap's row 2, starting at column 1, which
    // is element 2 * 8 + 1 = 17.
    EXPECT_EQ(view.ScanLine(1), storage.data() + 2 * OuterStride + 1);

    bitmap.ClearDamage();
    view.SetPixel(0, 0, 'a');
    bitmap.SetPixel(5, 3, 'b');
    EXPECT_EQ(storage[OuterStride + 1], uint32_t { 'a' });
    EXPECT_EQ(storage[3 * OuterStride + 5], uint32_t { 'b' });
    ASSERT_FALSE(bitmap.Damage().empty());
    // The test asks for cover and not equality, which leaves the bitmap free to merge the two
    // single pixels into a larger rectangle.
    EXPECT_TRUE(Covers(bitmap.Damage()[0], { 1, 1, 2, 2 }));

    // The way back copies the pixels too, so what was drawn in the external storage is kept, and
    // the rows are 6 apart again.
    bitmap.UseOwnStorage();
    EXPECT_EQ(bitmap.ExternalStorage(), nullptr);
    EXPECT_EQ(bitmap.Stride(), 6u);
    // Overwritten after the bitmap has left: if it still read from here, the letters below would
    // all be 'y'. The count at the end shows that the later write did not land here either.
    std::fill(storage.begin(), storage.end(), 'y');
    const std::string drawn = Rows({ "abcdef", "gaijkl", "mnopqr", "stuvwb" });
    EXPECT_EQ(Letters(bitmap), drawn);
    view.SetPixel(1, 1, 'c');
    EXPECT_EQ(bitmap.Pixel(2, 2), uint32_t { 'c' }) << "the view follows the pixels back";
    EXPECT_EQ(std::count(storage.begin(), storage.end(), uint32_t { 'y' }), static_cast<std::ptrdiff_t>(storage.size()));
}

TEST(BitmapExternalStorage, AViewShortRowsOrNoStorageAreRefusedAndCopiedPixelsAreTakenAsTheyAre)
{
    std::vector<uint32_t> storage(OuterStride * 4, 'z');
    Bitmap32 owner = NumberedBitmap(6, 4);
    Bitmap32 view;
    view.ViewInto(owner, ViewPlace);
    // Three calls that must change nothing: one on a view, whose pixels belong to its owner, one
    // with rows of 5 pixels for a width of 6, and one without storage.
    view.UseExternalStorage(storage.data(), OuterStride);
    owner.UseExternalStorage(storage.data(), 5);
    owner.UseExternalStorage(nullptr, OuterStride);
    EXPECT_EQ(view.ExternalStorage(), nullptr);
    EXPECT_EQ(view.Owner(), &owner);
    EXPECT_EQ(owner.ExternalStorage(), nullptr);
    EXPECT_EQ(std::count(storage.begin(), storage.end(), uint32_t { 'z' }), static_cast<std::ptrdiff_t>(storage.size()));

    // With true as the third argument the storage's present content becomes the picture, and the
    // bitmap's own letters are not copied in.
    owner.UseExternalStorage(storage.data(), OuterStride, true);
    EXPECT_EQ(Letters(owner), Rows({ "zzzzzz", "zzzzzz", "zzzzzz", "zzzzzz" }));
    EXPECT_EQ(Letters(view), Rows({ "zzzz", "zzzz" }));
}

// Every way of leaving the storage; afterwards it is freed, and drawing on the bitmap and its
// view must not reach it (run also under AddressSanitizer).
TEST(BitmapExternalStorage, AResizeAnAssignmentOrACopyLeavesTheStorageForGood)
{
    const struct {
        const char* What;
        void (*Leave)(Bitmap32&);
        // Rows are parted by '/', which is turned into a newline before the comparison.
        const char* Expected;
    } cases[] = {
        { "resized", [](Bitmap32& b) { b.SetSize(5, 3); }, "...../...../....." },
        // Its own storage still holds the numbered pixels it had before it moved.
        { "resized for overwrite", [](Bitmap32& b) { b.SetSizeForOverwrite(6, 4); }, "abcdef/ghijkl/mnopqr/stuvwx" },
        { "assigned", [](Bitmap32& b) { b = NumberedBitmap(3, 2); }, "abc/def" },
        { "copied", [](Bitmap32& b) { b = Bitmap32(b); }, "zzzzzz/zzzzzz/zzzzzz/zzzzzz" },
    };
    for (const auto& c : cases) {
        // Held by pointer so that it can be freed while the bitmap and its view are still alive.
        auto storage = std::make_unique<std::vector<uint32_t>>(OuterStride * 4, 'z');
        Bitmap32 bitmap = NumberedBitmap(6, 4);
        Bitmap32 view;
        view.ViewInto(bitmap, { 0, 0, 2, 2 });
        bitmap.UseExternalStorage(storage->data(), OuterStride, true);
        c.Leave(bitmap);
        EXPECT_EQ(bitmap.ExternalStorage(), nullptr) << c.What;
        std::string expected = c.Expected;
        std::replace(expected.begin(), expected.end(), '/', '\n');
        EXPECT_EQ(Letters(bitmap) , expected + "\n") << c.What;
        // From here on a pointer kept by the bitmap or its view would be dangling, and the drawing
        // below would write through it.
        storage.reset();
        view.Fill(White);
        Canvas canvas(bitmap);
        canvas.Brush.Color = clWhite;
        canvas.FillRect(0, 0, 2, 2);
        EXPECT_EQ(bitmap.Pixel(1, 1), White) << c.What;
    }
}

// Storage is kept when a bitmap shrinks and grows back: for overwrite nothing is written.
TEST(BitmapExternalStorage, SizedBackForOverwriteWithinItsStorageTheBitmapKeepsWhatItHeld)
{
    Bitmap32 bitmap = NumberedBitmap(6, 4);
    bitmap.SetSizeForOverwrite(2, 2);
    bitmap.SetSizeForOverwrite(6, 4);
    EXPECT_EQ(Letters(bitmap), Rows({ "abcdef", "ghijkl", "mnopqr", "stuvwx" }));
    // 7 × 4 needs 28 pixels where 24 were held, so the storage has to grow. The added pixels are
    // 0, not the white that SetSize would give.
    bitmap.SetSizeForOverwrite(7, 4);
    EXPECT_EQ(bitmap.Pixel(6, 3), 0u) << "where the storage grew";
}

// --- Fonts and text -------------------------------------------------------------------

TEST(Fonts, CourierNewResolvesToTheMetricCompatibleMonospacedFace)
{
    const std::string regular = FindFontFile("Courier New", false);
    const std::string bold = FindFontFile("Courier New", true);
    // FindFontFile returns the path of the face that stands in for the family name, so the test
    // looks for the face in the file name. For the sans face it is enough that some file is found.
    EXPECT_NE(regular.find("LiberationMono"), std::string::npos) << regular;
    EXPECT_NE(bold.find("LiberationMono-Bold"), std::string::npos) << bold;
    EXPECT_FALSE(FindFontFile("MS Sans Serif", false).empty());
}

TEST(Fonts, PointsAreConvertedAtNinetySixDotsPerInch)
{
    // Pixels are points * 96 / 72, rounded: 8 points make 10.67 and so 11, 10 make 13.33 and so
    // 13. A negative size is a height given directly in pixels, and size 0 still yields 1.
    const std::pair<int32_t, int32_t> cases[] = { { 12, 16 }, { 8, 11 }, { 9, 12 }, { 10, 13 }, { -20, 20 }, { 0, 1 } };
    for (const auto& [points, pixels] : cases)
        EXPECT_EQ(PointsToPixels(points), pixels) << points << " points";
}

TEST(Fonts, CourierNewBold12IsMonospacedWithACharacterCellOfTenPixels)
{
    // Measuring needs a canvas but draws nothing, so one pixel is enough.
    Bitmap32 bitmap(1, 1);
    Canvas canvas(bitmap);
    canvas.Font = CourierBold12();
    const int32_t charWidth = canvas.TextWidth("X");
    const int32_t charHeight = canvas.TextHeight("X");
    std::printf("CharWidth %d CharHeight %d\n", charWidth, charHeight);
    // The face advances 1229/2048 of its 16-pixel em, 9.6 pixels, hinted to whole pixels.
    EXPECT_EQ(charWidth, 10);
    // Ascent and descent of 1705 and 615 units make 18.1 pixels.
    EXPECT_GE(charHeight, 18);
    EXPECT_LE(charHeight, 19);
    // The width grows by exactly ten pixels per character. Adding up the unrounded 9.6 would
    // already fall behind at the second one.
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(canvas.TextWidth(std::string(n, 'X')), n * charWidth) << n;
    for (const char* text : { "i", "W", ".", " ", "Magnified Waveform" })
        EXPECT_EQ(canvas.TextWidth(text) % charWidth, 0) << text;
    // The height belongs to the face and not to the text, so empty text is as tall as a line with
    // descenders.
    for (const char* text : { "", "g", "Waveform", "|_j" })
        EXPECT_EQ(canvas.TextHeight(text), charHeight) << text;
    EXPECT_EQ(FaceFor(canvas.Font).TextWidth("XX"), 2 * charWidth);
    EXPECT_EQ(FaceFor(canvas.Font).LineHeight(), charHeight);
}

TEST(Fonts, SansFaceMeasuresProportionally)
{
    TFont font;
    font.Size = 8;
    // FaceFor hands out a reference to a shared face, so asking again with the same font gives the
    // same address.
    const FontFace& face = FaceFor(font);
    EXPECT_LT(face.TextWidth("i"), face.TextWidth("W"));
    EXPECT_GE(face.LineHeight(), PointsToPixels(8));
    EXPECT_EQ(&face, &FaceFor(font)) << "the face is opened once";
}

TEST(Fonts, AFaceOpenedAsideIsTheFaceOpenedInPlace)
{
    // No other test here uses this name and size, so they do not leave the face open for this one.
    TFont aside;
    aside.Name = "Sans";
    aside.Size = 13;
    OpenFacesAside({ aside });
    const FontFace& face = FaceFor(aside);
    // Opened directly and not through FaceFor, as an independent face to compare with. 13 points
    // are 17.33 pixels, rounded to 17.
    const FontFace inPlace = FontFace::Open(FindFontFile("Sans", false), PointsToPixels(13), false);
    EXPECT_EQ(face.LineHeight(), inPlace.LineHeight());
    EXPECT_EQ(face.Baseline(), inPlace.Baseline());
    const std::string text = "Resonator Power = 0.25 |_j";
    EXPECT_EQ(face.TextWidth(text), inPlace.TextWidth(text));
    Bitmap32 drawn(320, 30), expected(320, 30);
    face.DrawText(drawn, 2, 3, text, 0x102030, { 0, 0, 320, 30 });
    inPlace.DrawText(expected, 2, 3, text, 0x102030, { 0, 0, 320, 30 });
    // One comparison covers the whole picture because a bitmap with its own storage keeps its rows
    // without gaps: 320 * 30 pixels in a line.
    EXPECT_TRUE(std::equal(drawn.ScanLine(0), drawn.ScanLine(0) + 320 * 30, expected.ScanLine(0)));
    EXPECT_EQ(&face, &FaceFor(aside)) << "the face is opened once";
}

TEST(Fonts, NonAsciiBytesDrawOnePlaceholderPerCharacter)
{
    const FontFace& face = FaceFor(CourierBold12());
    const int32_t placeholder = face.TextWidth("?");
    EXPECT_EQ(face.TextWidth("\xC3\xA9"), placeholder); // é in UTF-8
    // The literal is split because a hexadecimal escape takes all the hex digits that follow, and
    // 'b' would be read as part of \xAC.
    EXPECT_EQ(face.TextWidth("a\xE2\x82\xAC" "b"), 3 * placeholder); // a€b
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end. Control characters and a byte that is not valid UTF-8 count as one placeholder each.
    EXPECT_EQ(face.TextWidth(std::string("\x01\xFF\t\0", 4)), 4 * placeholder);
    Bitmap32 drawn(60, 20), expected(60, 20);
    Canvas canvas(drawn), reference(expected);
    canvas.Font = reference.Font = CourierBold12();
    // A two-byte character followed by the delete character, so two placeholders are expected.
    canvas.TextOut(1, 1, "\xC3\xA9\x7F");
    reference.TextOut(1, 1, "??");
    EXPECT_EQ(BlackAndWhite(drawn), BlackAndWhite(expected));
}

// Every pixel of `bitmap` that differs from white, with its bounds.
struct Ink {
    // The bounds start inside out, so the first pixel found sets all four. Right and Bottom are
    // the last inked column and row, not the ones after them, and without ink the bounds stay
    // inside out.
    int32_t Count = 0, Left = Int32Max, Top = Int32Max, Right = Int32Min, Bottom = Int32Min;
};

// With another background, white pixels count as ink as well, which SolidBrushFillsExactlyTheCell
// has to subtract.
Ink FindInk(const Bitmap32& bitmap, uint32_t background = White)
{
    Ink ink;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            if (bitmap.Pixel(x, y) == background)
                continue;
            ++ink.Count;
            ink.Left = std::min(ink.Left, x);
            ink.Right = std::max(ink.Right, x);
            ink.Top = std::min(ink.Top, y);
            ink.Bottom = std::max(ink.Bottom, y);
        }
    }
    return ink;
}

TEST(CanvasText, TextPlacedByItsWidthStaysLeftOfThatEdgeAndInsideItsCell)
{
    for (const char* text : { "Waveform", "+32767", "|_j_|", "_ms_" }) {
        Bitmap32 bitmap(120, 30);
        Canvas canvas(bitmap);
        canvas.Font = CourierBold12();
        canvas.Brush.Style = TBrushStyle::bsClear;
        const int32_t width = canvas.TextWidth(text), height = canvas.TextHeight(text);
        // The text should end one column short of the bitmap's last one. For "Waveform", 80 pixels
        // wide, x is 120 - 1 - 80 = 39 and the cell ends at column 118.
        const int32_t x = bitmap.Width() - 1 - width, y = 5;
        canvas.TextOut(x, y, text);
        const Ink ink = FindInk(bitmap);
        // Without any ink the bounds would pass the checks below unnoticed.
        EXPECT_GT(ink.Count, 10) << text;
        EXPECT_GE(ink.Left, x) << text;
        EXPECT_LT(ink.Right, bitmap.Width() - 1) << text;
        EXPECT_GE(ink.Top, y) << text;
        EXPECT_LT(ink.Bottom, y + height) << text;
    }
}

TEST(CanvasText, SolidBrushFillsExactlyTheCell)
{
    Bitmap32 bitmap(80, 30);
    Canvas canvas(bitmap);
    canvas.Font = CourierBold12();
    canvas.Brush.Color = RGBColor(255, 0, 0);
    const std::string text = "Ab_";
    const int32_t width = canvas.TextWidth(text), height = canvas.TextHeight(text);
    canvas.TextOut(7, 3, text);
    const Ink ink = FindInk(bitmap);
    // Text and fill together must cover the cell without holes and without going beyond it. The
    // font is black on red, so no blend of the two can be mistaken for white.
    EXPECT_EQ(ink.Count, width * height);
    EXPECT_EQ(ink.Left, 7);
    EXPECT_EQ(ink.Top, 3);
    EXPECT_EQ(ink.Right, 7 + width - 1);
    EXPECT_EQ(ink.Bottom, 3 + height - 1);
    // With red as the background, FindInk counts the white surroundings and the text. Taking off
    // the surroundings, 80 * 30 less the cell, leaves the pixels of the glyphs.
    EXPECT_GT(FindInk(bitmap, 0xFF0000).Count - (80 * 30 - width * height), 10) << "text drawn over the fill";
}

TEST(CanvasText, GlyphsAreAntiAliasedInTheFontColour)
{
    Bitmap32 bitmap(40, 24);
    Canvas canvas(bitmap);
    canvas.Font = CourierBold12();
    canvas.Font.Color = RGBColor(0, 0, 255);
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.TextOut(2, 2, "XO");
    int32_t full = 0, partial = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint32_t pixel = bitmap.Pixel(x, y);
            const uint32_t red = pixel >> 16 & 0xFF, green = pixel >> 8 & 0xFF, blue = pixel & 0xFF;
            // A blend of blue over white keeps blue full and red equal to green.
            EXPECT_EQ(blue, 255u) << x << ", " << y;
            EXPECT_EQ(red, green) << x << ", " << y;
            // The comparisons add 0 or 1. Both counts must be well above zero: solid pixels in the
            // strokes and blended ones at their edges.
            full += pixel == 0x0000FF;
            partial += pixel != 0x0000FF && pixel != White;
        }
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(partial, 5);
}

TEST(CanvasText, ComposedTextMatchesSdlTtfRenderingTheWholeString)
{
    const TFont font = CourierBold12();
    const FontFace& face = FaceFor(font);
    // Paired with TTF_Quit at the end. SDL_ttf counts these calls, so this pair does not shut the
    // library down for faces that are already open.
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    TTF_Font* reference = TTF_OpenFont(FindFontFile(font.Name, font.Bold).c_str(), PointsToPixels(font.Size));
    ASSERT_NE(reference, nullptr) << TTF_GetError();
    // The glyph-by-glyph drawing is compared with an unkerned line, so kerning is switched off in
    // the reference.
    TTF_SetFontKerning(reference, 0);
    const char* text = "Hello, World: +32767 $7FFF (gjpqy) 46ms a_b {|}~";
    SDL_Surface* surface = TTF_RenderUTF8_Blended(reference, text, SDL_Color { 255, 255, 255, 255 });
    ASSERT_NE(surface, nullptr) << TTF_GetError();
    ASSERT_EQ(surface->format->format, SDL_PIXELFORMAT_ARGB8888);
    // The face and the reference may place the baseline at different heights. Surface row sy
    // corresponds to bitmap row sy + shift, which lines the two baselines up.
    const int32_t shift = face.Baseline() - TTF_FontAscent(reference);
    Bitmap32 bitmap(surface->w + 4, surface->h + 4 + shift);
    // White text on black turns coverage straight into the pixel: a glyph alpha of 0x80 must give
    // 0x808080.
    bitmap.Fill(0);
    face.DrawText(bitmap, 0, 0, text, White, TextClip { 0, 0, bitmap.Width(), bitmap.Height() });
    int32_t mismatches = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const int32_t sy = y - shift;
            // Stays 0 outside the rendered surface, so the extra margin of the bitmap must have
            // remained black.
            uint32_t alpha = 0;
            if (x < surface->w && sy >= 0 && sy < surface->h)
                alpha = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels)
                    + sy * surface->pitch)[x] >> 24;
            const uint32_t expected = alpha << 16 | alpha << 8 | alpha;
            // All mismatches are counted but just the first five are reported, so a shifted glyph
            // does not flood the log.
            if (bitmap.Pixel(x, y) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << bitmap.Pixel(x, y) << " instead of "
                              << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    SDL_FreeSurface(surface);
    TTF_CloseFont(reference);
    TTF_Quit();
}

TEST(CanvasText, TextRectFillsTheRectangleAndClipsTheTextToIt)
{
    Bitmap32 bitmap(40, 24);
    Canvas canvas(bitmap);
    canvas.Font = CourierBold12();
    canvas.Font.Color = clBlack;
    canvas.Brush.Color = RGBColor(0, 255, 0);
    // The first four numbers are the rectangle, the next two the place of the text. From (3, 0)
    // the text is 80 pixels wide and at least 18 tall, so it sticks out of columns 10 to 23 and
    // rows 4 to 11 on all four sides.
    canvas.TextRect(10, 4, 24, 12, 3, 0, "XXXXXXXX");
    int32_t text = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint32_t pixel = bitmap.Pixel(x, y);
            const bool inside = x >= 10 && x < 24 && y >= 4 && y < 12;
            if (!inside) {
                EXPECT_EQ(pixel, White) << x << ", " << y;
                continue;
            }
            // Black text blended over green: only the green channel varies.
            EXPECT_EQ(pixel & 0xFF00FF, 0u) << x << ", " << y;
            text += pixel != 0x00FF00;
        }
    }
    EXPECT_GT(text, 20);
}

// Text filled and clipped to its reach comes out as text drawn on a filled bitmap, in a
// monospaced and a proportional face, with glyphs that overhang their cells and blanks at
// either end; and where the text stands, its reach covers its cell.
TEST(CanvasText, TextDrawnWithinItsReachIsTheTextDrawnUnclipped)
{
    TFont sans;
    sans.Size = 8;
    for (const TFont& font : { CourierBold12(), sans }) {
        for (const char* text : { "", " ", "Waveform", "  j_f|  ", "11025Hz   5938ms  +65535", "/\\WAVy", "j", "_y", "fj", "Tj", "\xC3\xA9t\xC3\xA9" }) {
            SCOPED_TRACE(::testing::Message() << "\"" << text << "\" in " << font.Name << " " << font.Size);
            Bitmap32 whole(300, 30), within(300, 30);
            Canvas wholeCanvas(whole), withinCanvas(within);
            for (Canvas* canvas : { &wholeCanvas, &withinCanvas }) {
                canvas->Font = font;
                canvas->Font.Color = RGBColor(0, 0, 160);
                canvas->Brush.Color = RGBColor(200, 210, 220);
            }
            // The picture to match: the rectangle is the whole bitmap, far larger than the text,
            // so no glyph is cut off.
            wholeCanvas.TextRect(0, 0, whole.Width(), whole.Height(), 20, 6, text);
            within.Fill(ColorToPixel(RGBColor(200, 210, 220)));
            // The reach is exactly as tall as the cell but may be wider on both sides, for glyphs
            // such as 'j' and 'f' that lean out of their cells.
            const TRect reach = withinCanvas.TextReach(20, 6, text);
            EXPECT_LE(reach.Left, 20);
            EXPECT_GE(reach.Right, 20 + withinCanvas.TextWidth(text));
            EXPECT_EQ(reach.Top, 6);
            EXPECT_EQ(reach.Bottom, 6 + withinCanvas.TextHeight(text));
            // If the reach were too narrow, the clipping would cut off an overhanging stroke and
            // the pixels there would differ from the whole drawing.
            withinCanvas.TextRect(reach.Left, reach.Top, reach.Right, reach.Bottom, 20, 6, text);
            for (int32_t y = 0; y < whole.Height(); ++y)
                for (int32_t x = 0; x < whole.Width(); ++x)
                    ASSERT_EQ(within.Pixel(x, y), whole.Pixel(x, y)) << x << ", " << y;
        }
    }
}

TEST(CanvasText, TextIsClippedAtTheBitmapEdgesWhateverThePosition)
{
    // The third value says whether any of the text is to be seen. At -7, -9 its lower right part
    // is, and at 35, 20 its first five columns are. At Int32Max - 5 the bottom of the cell no
    // longer fits in 32 bits, and the text must not wrap round into view.
    const std::tuple<int32_t, int32_t, bool> cases[] = {
        { -7, -9, true }, { 35, 20, true }, { Int32Max, 0, false }, { Int32Min, Int32Min, false },
        { 0, Int32Max - 5, false }, { -1000, 0, false },
    };
    for (const auto& [x, y, visible] : cases) {
        Bitmap32 bitmap(40, 24);
        Canvas canvas(bitmap);
        canvas.Font = CourierBold12();
        // With a clear brush just the glyphs can leave ink; the filled cell is tried further down
        // on the same bitmap.
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.TextOut(x, y, "XXXXXX");
        EXPECT_EQ(FindInk(bitmap).Count > 0, visible) << x << ", " << y;
        // The clip rectangle spans the whole 32-bit range, so it has to be cut to the bitmap
        // before anything is computed from its width.
        canvas.TextRect(Int32Min, Int32Min, Int32Max, Int32Max, x, y, "XXXXXX");
        canvas.Brush.Style = TBrushStyle::bsSolid;
        canvas.TextOut(x, y, "XXXXXX");
        EXPECT_EQ(FindInk(bitmap).Count > 0, visible) << x << ", " << y;
    }
}

TEST(CanvasText, DrawingAndMeasuringAllocateNothingOnceTheFaceIsOpen)
{
    Bitmap32 bitmap(200, 60), panel(20, 10);
    Canvas canvas(bitmap);
    canvas.Font = CourierBold12();
    const std::string caption = "Magnified Waveform and a long caption";
    // The first use opens the face, which allocates. It has to happen before counting starts.
    canvas.TextOut(0, 0, caption);
    StartCountingAllocations();
    int32_t width = 0;
    for (int i = 0; i < 10; ++i) {
        width += canvas.TextWidth(caption) + canvas.TextHeight(caption);
        // Alternates the styles, so that text and ellipse are drawn with fill and without it while
        // allocations are counted.
        canvas.Brush.Style = i % 2 ? TBrushStyle::bsClear : TBrushStyle::bsSolid;
        canvas.TextOut(i, 2 * i, caption);
        canvas.TextRect(0, 0, 100, 20, i, 0, caption);
        canvas.MoveTo(0, i);
        canvas.LineTo(199, 59 - i);
        canvas.FillRect(i, i, 50, 50);
        canvas.Ellipse(0, 0, 100, 50);
        canvas.CopyBitmap(i, i, panel);
    }
    EXPECT_EQ(StopCountingAllocations(), 0u);
    EXPECT_GT(width, 0);
}

TEST(Fonts, AFileThatIsNoFontRaisesTheFontError)
{
    const std::string path = testing::TempDir() + "/not-a-font.ttf";
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // written and the file closed before Open reads it.
    std::ofstream(path) << "plain text";
    try {
        FontFace::Open(path, 16, false);
        FAIL() << "no error raised";
    } catch (const EFontError& error) {
        // The error must help whoever meets it, so it has to name the package to install as well
        // as the file.
        EXPECT_NE(std::string(error.what()).find("fonts-liberation2"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

// In a fresh process whose fontconfig knows no fonts at all.
[[noreturn]] void MeasureWithoutFonts(const std::string& config)
{
    // Has to come before the first font lookup, because fontconfig reads its configuration when it
    // is first used.
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    int failures = 0;
    try {
        FindFontFile("Courier New", true);
    } catch (const EFontError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ++failures;
    }
    try {
        // This canvas keeps its default font, so the message names a different family from the one
        // above.
        Bitmap32 bitmap(4, 4);
        Canvas canvas(bitmap);
        canvas.TextOut(0, 0, "X");
    } catch (const EFontError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ++failures;
    }
    // The worker's failure is kept quiet; the first use of the face reports it.
    OpenFacesAside({ CourierBold12() });
    try {
        FaceFor(CourierBold12());
    } catch (const EFontError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ++failures;
    }
    // Exit code 0 means that all three attempts raised the error. One that quietly succeeded gives
    // 1 and fails the death test.
    std::exit(failures == 3 ? 0 : 1);
}

TEST(FontsDeathTest, NoFontsAtAllRaiseTheFontErrorNamingThePackage)
{
    // In this style the child runs the test program anew instead of continuing a copy of this
    // process, so fonts found by earlier tests are not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string config = testing::TempDir() + "/no-fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // The pattern follows the order of the messages on standard error: the lookup by name, the
    // canvas with its default font, then the face whose opening aside had failed.
    EXPECT_EXIT(MeasureWithoutFonts(config), testing::ExitedWithCode(0),
        "Courier New.*install the Debian package fonts-liberation2.*MS Sans Serif.*fonts-liberation2"
        ".*Courier New.*fonts-liberation2");
}

// Changed rows become runs that take in the unchanged rows between two changed ones when
// fewer than the gap are, and end at the last changed row; each row is asked about once, in order, and
// each run is passed on in order once it is complete.
TEST(RowRuns, ChangedRowsWithFewerThanTheGapBetweenShareARunAndOthersStartANewOne)
{
    using Runs = std::vector<std::pair<int32_t, int32_t>>;
    constexpr int32_t Gap = RowGapBetweenRuns;
    struct Case {
        const char* Name;
        // Bottom is the first row not asked about, so equal values mean no rows at all, even if
        // that row is marked as changed.
        int32_t Top, Bottom;
        std::set<int32_t> Changed;
        Runs Expected;
    };
    // Rows 2 and 2 + Gap have Gap - 1 unchanged rows between them and share a run; with 3 + Gap
    // there are Gap of them and a second run starts. The case from 10 to 100 has 18 unchanged rows
    // between 11 and 30, so its expected runs hold as long as Gap is at most 18.
    const Case cases[] = {
        { "nothing changed", 0, 40, {}, {} },
        { "no rows", 5, 5, { 5 }, {} },
        { "one row", 0, 40, { 7 }, { { 7, 8 } } },
        { "every row", 3, 9, { 3, 4, 5, 6, 7, 8 }, { { 3, 9 } } },
        { "the last row of the range", 0, 40, { 39 }, { { 39, 40 } } },
        { "one unchanged row fewer than the gap between", 0, 40, { 2, 2 + Gap }, { { 2, 3 + Gap } } },
        { "the gap's unchanged rows between", 0, 40, { 2, 3 + Gap }, { { 2, 3 }, { 3 + Gap, 4 + Gap } } },
        { "three runs", 10, 100, { 10, 11, 30, 31, 32, 60, 99 }, { { 10, 12 }, { 30, 33 }, { 60, 61 }, { 99, 100 } } },
        { "rows outside the range", 20, 30, { 5, 19, 25, 30, 31 }, { { 25, 26 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int32_t> asked;
        Runs runs;
        ForEachRunOfChangedRows(
            c.Top, c.Bottom,
            [&](int32_t y) {
                // When row y is asked about, the runs already passed on must end at or before y.
                EXPECT_TRUE(runs.empty() || runs.back().second <= y) << "a run passed on before its rows were asked about";
                asked.push_back(y);
                return c.Changed.count(y) != 0;
            },
            [&](int32_t top, int32_t bottom) { runs.emplace_back(top, bottom); });
        std::vector<int32_t> everyRow;
        for (int32_t y = c.Top; y < c.Bottom; ++y)
            everyRow.push_back(y);
        // Equality with the plain list of rows shows three things at once: no row is skipped, none
        // is asked about twice, and the order is from top to bottom.
        EXPECT_EQ(asked, everyRow);
        EXPECT_EQ(runs, c.Expected);
    }
}

} // namespace
