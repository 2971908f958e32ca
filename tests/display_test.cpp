// The main window's panels, drawn by the real TMainForm under the offscreen video driver and
// read back pixel by pixel. Each test sets the store's data directly, calls one drawing
// routine and checks the bitmaps (and, for the frames and repaints, the window itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/ColourTables.h"
#include "main/MainForm.h"
#include "main/PanelPainting.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/Application.h"
#include "support/PngRead.h"
#include "support/TestSupport.h"

namespace {

// Drives the real main form through layouts, drawing calls, keys and mouse moves, then compares
// panel bitmaps and window pixels with values worked out here. The DisplayTest fixture starts the
// program once and shares its form, and tests write the program's global signal, spectrogram,
// peaks, gain and cursor directly. LayOut comes first in a test, because a layout resets gain,
// cursor and magnification and decides how Cell addresses the spectrogram. HasCaption and ColumnIs
// do much of the pixel checking. Tests outside the fixture cover the row arithmetic, the threaded
// painting and a repaint that throws.
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Black = 0x000000;
constexpr uint32_t SkyBlue = ColorToPixel(clSkyBlue);
constexpr uint32_t Shadow = ColorToPixel(clBtnShadow);
constexpr uint32_t Highlight = ColorToPixel(clBtnHighlight);
constexpr uint32_t Face = ColorToPixel(clBtnFace);
// The number in each name is a position on the blue to red scale. In the cases below it is 68 for
// each doubling of the level above 1: level 2 gives 68, level 32 gives 340 and level 32768 gives
// 1020.
constexpr uint32_t Heat0 = 0x0000FF;      // blue
constexpr uint32_t Heat68 = 0x0044FF;     // red 0, green 68, blue 255
constexpr uint32_t Heat340 = 0x00FFAB;    // red 0, green 255, blue 511 - 340
constexpr uint32_t Heat1020 = 0xFF0300;   // red 255, green 3, blue 0

int32_t CharW() { return static_cast<int32_t>(CharWidth); }
int32_t CharH() { return static_cast<int32_t>(CharHeight); }

// Where the corner table puts a caption of width `textWidth` on a bitmap.
TPoint CaptionOrigin(const Bitmap32& bitmap, int corner, int32_t textWidth)
{
    // Corners run anticlockwise from the top right: 0 top right, 1 top left, 2 bottom left, 3
    // bottom right. Tests cast the same numbers to CaptionCorner, so the two orders must agree.
    const bool right = corner == 0 || corner == 3;
    const bool top = corner == 0 || corner == 1;
    return { right ? bitmap.Width() - 1 - CharW() / 2 - textWidth : CharW() / 2,
        top ? CharH() / 8 : bitmap.Height() - 1 - CharH() / 8 - CharH() };
}

// A white bitmap of the panel's size with `text` drawn as a caption would be at `origin`.
struct ScratchCaption {
    PanelBitmap Panel;
    int32_t TextWidth = 0;

    ScratchCaption(const Bitmap32& like, const std::string& text)
    {
        // Same size as the panel, so CaptionOrigin gives the same point on both and pixels can be
        // compared at equal coordinates.
        Panel.Bitmap.SetSize(like.Width(), like.Height());
        // These font settings have to match the ones the form uses for captions; any difference in
        // face, weight, size or colour makes the pixel comparison fail.
        Panel.Canvas.Font.Name = "Courier New";
        Panel.Canvas.Font.Bold = true;
        Panel.Canvas.Font.Size = 12;
        Panel.Canvas.Font.Color = clSkyBlue;
        // A clear brush leaves the background between the strokes alone, as a caption lies over
        // what the panel already shows.
        Panel.Canvas.Brush.Style = TBrushStyle::bsClear;
        // Measured last, since the width depends on the font set above.
        TextWidth = Panel.Canvas.TextWidth(text);
    }
};

// The caption's cell on the panel holds exactly the pixels of `text` drawn over white there.
::testing::AssertionResult HasCaption(const PanelBitmap& panel, int corner, const std::string& text)
{
    // The comparison covers the whole cell, background included, so a bar or trace running under
    // the caption makes this fail. Callers arrange data that stays clear of it or accept just
    // white behind the text.
    ScratchCaption scratch(panel.Bitmap, text);
    const TPoint at = CaptionOrigin(panel.Bitmap, corner, scratch.TextWidth);
    scratch.Panel.Canvas.TextOut(at.X, at.Y, text);
    bool ink = false;
    for (int32_t y = at.Y; y < at.Y + CharH(); ++y) {
        for (int32_t x = at.X; x < at.X + scratch.TextWidth; ++x) {
            const uint32_t expected = scratch.Panel.Bitmap.Pixel(x, y);
            ink = ink || expected != White;
            if (panel.Bitmap.Pixel(x, y) != expected)
                return ::testing::AssertionFailure() << "caption \"" << text << "\" in corner " << corner << ": pixel ("
                                                     << x << ", " << y << ") is " << std::hex << panel.Bitmap.Pixel(x, y)
                                                     << ", expected " << expected;
        }
    }
    // Without this a text that draws nothing would match an empty panel.
    if (!ink) return ::testing::AssertionFailure() << "caption \"" << text << "\" has no ink";
    return ::testing::AssertionSuccess();
}

// Column x of a bitmap holds `ink` on exactly the rows listed and white elsewhere
// (rows from `fromRow` to `toRow` inclusive are checked).
::testing::AssertionResult ColumnIs(const Bitmap32& bitmap, int32_t x, const std::vector<std::pair<int32_t, uint32_t>>& ink,
    int32_t fromRow, int32_t toRow)
{
    // Rows not listed must be white, so a stray pixel fails as surely as a missing one. If a row
    // is listed twice the later entry decides, which callers have to mind when adding the zero
    // line to a trace.
    for (int32_t y = fromRow; y <= toRow; ++y) {
        uint32_t expected = White;
        for (const auto& [row, pixel] : ink)
            if (row == y) expected = pixel;
        if (bitmap.Pixel(x, y) != expected)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                 << bitmap.Pixel(x, y) << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

// Rows first..last (inclusive) in `pixel`.
std::vector<std::pair<int32_t, uint32_t>> Rows(int32_t first, int32_t last, uint32_t pixel)
{
    std::vector<std::pair<int32_t, uint32_t>> rows;
    // The ends may come in either order, so a trace step can be passed as previous row and current
    // row whether it rises or falls.
    for (int32_t y = std::min(first, last); y <= std::max(first, last); ++y) rows.push_back({ y, pixel });
    return rows;
}

// The bottom `length` rows of a 64-row column in `pixel`.
std::vector<std::pair<int32_t, uint32_t>> BarRows(int32_t length, uint32_t pixel)
{
    // Needed because Rows(64, 63) would be put in order and give two rows instead of none. A
    // length of 16 gives rows 48 to 63.
    if (length == 0) return {};
    return Rows(64 - length, 63, pixel);
}

// The rows of the 129-row waveform panel between the top and the bottom caption bands.
int32_t FirstFreeWaveRow() { return CharH() / 8 + CharH(); }
// The bottom captions begin at 129 - 1 - CharH / 8 - CharH; this is the row just above.
int32_t LastFreeWaveRow() { return 129 - 2 - CharH() / 8 - CharH(); }

// One running program and one form serve the whole suite, so globals changed by a test carry over
// to the next one unless a layout or SetUp resets them.
class DisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartProgram();
        m_form = MainForm;
    }
    static void TearDownTestSuite()
    {
        StopProgram();
        m_form = nullptr;
    }
    void SetUp() override
    {
        // A fatal check, so a start-up that made no form ends the test here and not in a null
        // dereference.
        ASSERT_NE(m_form, nullptr);
        // A layout leaves HexDisplay as it is, so it is reset by hand before and after each test.
        // TearDown runs even when an ASSERT has ended the test body.
        HexDisplay = false;
    }
    void TearDown() override { HexDisplay = false; }

    // Sets the zoom and lays the window out at once. The layout zeroes GainShift, CursorColumn and
    // CursorRow and turns MagnifyWave off, so values set before this call are lost.
    static void LayOut(int32_t zoom)
    {
        ZoomLevel = zoom;
        m_form->LayoutWindow();
    }
    // The peak is given separately from the cells, so a test can scale against a peak that no cell
    // reaches.
    static void ClearSpectrogram(int32_t peak)
    {
        std::fill(std::begin(Spectrogram), std::end(Spectrogram), 0);
        SpectrogramPeak = peak;
    }
    // Values are stored column by column, and the step between columns is the row count of the
    // current zoom. At zoom 0 with 64 rows, Cell(400, 5) is element 25605; after a zoom change the
    // same call names another element.
    static uint16_t& Cell(int32_t column, int32_t row) { return Spectrogram[column * SpectrogramRows(ZoomLevel) + row]; }
    static void ClearEnergies(int32_t peak)
    {
        std::fill(std::begin(ColumnEnergy), std::end(ColumnEnergy), 0);
        std::fill(std::begin(RowEnergy), std::end(RowEnergy), 0);
        ColumnEnergyPeak = peak;
        RowEnergyPeak = peak;
    }
    // Silences the whole buffer, then writes the stretch. sampleOf receives the offset inside the
    // stretch, not the buffer index, and samples that would fall past BufferLength are left out.
    // Being a plain function pointer, it takes lambdas without captures only.
    static void SetStretch(int32_t start, int32_t length, int32_t (*sampleOf)(int32_t))
    {
        std::fill(std::begin(SignalBuffer), std::end(SignalBuffer), 0);
        for (int32_t k = 0; k < length && start + k < BufferLength; ++k)
            SignalBuffer[start + k] = static_cast<int16_t>(sampleOf(k));
    }

    static TMainForm* m_form;
};

TMainForm* DisplayTest::m_form = nullptr;

// --- Layout ------------------------------------------------------------------------------

TEST_F(DisplayTest, ClientSizeFollowsTheZoomLevelAndTheWidthNeverChanges)
{
    // Each height is the spectrogram's row count plus 307, before the status text's character
    // height: 64 + 307 = 371, 512 + 307 = 819 and 1024 + 307 = 1331.
    const std::pair<int32_t, int32_t> cases[] = { { 0, 371 }, { 3, 819 }, { 4, 1331 } };
    for (const auto& [zoom, height] : cases) {
        LayOut(zoom);
        EXPECT_EQ(m_form->ClientWidth(), 1188) << "zoom " << zoom;
        EXPECT_EQ(m_form->ClientHeight(), height + CharH()) << "zoom " << zoom;
        const int32_t rows = 64 << zoom;
        EXPECT_EQ(m_form->SpectrogramPanel.Bitmap.Height(), rows);
        // The two frequency panels share the image's top and height, so a given row lies on the
        // same line in all three.
        for (const PanelPlace* place : { &m_form->SpectrumPlace, &m_form->FreqEnergyPlace }) {
            EXPECT_EQ(place->Top, m_form->SpectrogramPlace.Top) << "zoom " << zoom;
            EXPECT_EQ(place->Height, rows) << "zoom " << zoom;
        }
        EXPECT_EQ(m_form->SpectrumPlace.Left, 1042);
        EXPECT_EQ(m_form->FreqEnergyPlace.Left, 1114);
        EXPECT_EQ(m_form->StatusLine.Top, 303 + rows);
    }
}

TEST_F(DisplayTest, LayoutResetsCursorGainAndScalingAndClearsTheStatusLine)
{
    LayOut(0);
    // Everything below is moved off its default first, so a value that the layout failed to reset
    // would be noticed.
    m_form->SetStatusText("2153Hz    2902ms   +1234");
    GainShift = 7;
    CursorColumn = 99;
    CursorRow = 12;
    MagnifyWave = true;
    HexDisplay = true;
    std::fill(std::begin(SignalBuffer), std::end(SignalBuffer), 0);  // empty bars under the captions
    LayOut(0);
    EXPECT_EQ(GainShift, 0);
    EXPECT_EQ(CursorColumn, 0);
    EXPECT_EQ(CursorRow, 0);
    EXPECT_FALSE(MagnifyWave);
    // The one setting changed here that survives a layout.
    EXPECT_TRUE(HexDisplay);
    EXPECT_EQ(m_form->StatusText, "");
    EXPECT_TRUE(HasCaption(m_form->TimeEnergyPanel, 1, "1x"));
    const PanelPlace& status = m_form->StatusLine;
    for (int32_t y = status.Top; y < status.Top + status.Height; ++y)
        for (int32_t x = status.Left; x < status.Left + status.Width; ++x)
            ASSERT_EQ(m_form->ClientBitmap().Pixel(x, y), Face) << "status line pixel (" << x << ", " << y << ")";
}

// A relayout sizes the panels without drawing them; a repaint while events are still queued
// (the build waiting for them) shows each panel white, not what its memory held before.
TEST_F(DisplayTest, ARepaintBeforeTheRelayoutsDrawingShowsEveryPanelWhite)
{
    // One change shrinks the window's panels and the other grows them; memory reused from the
    // earlier size could show old pixels in either.
    for (const auto& [from, to] : { std::pair { 4, 3 }, std::pair { 3, 4 } }) {
        LayOut(from);
        ZoomLevel = to;
        m_form->ScheduleLayout();
        // The argument false draws as though events were still waiting, so the panels are sized
        // and not yet filled with their data.
        m_form->DrawPending(false);
        m_form->PaintNow();
        const Bitmap32& window = m_form->ClientBitmap();
        for (const PanelPlace* place : { &m_form->WavePlace, &m_form->TimeEnergyPlace, &m_form->RowHistoryPlace,
                 &m_form->SpectrogramPlace, &m_form->SpectrumPlace, &m_form->FreqEnergyPlace })
            for (int32_t y = place->Top; y < place->Top + place->Height; ++y)
                for (int32_t x = place->Left; x < place->Left + place->Width; ++x)
                    ASSERT_EQ(window.Pixel(x, y), White) << "zoom " << from << " to " << to << ", pixel (" << x << ", " << y << ")";
        // Carries out the drawing still outstanding, so the next pair starts from a finished
        // window.
        m_form->DrawNow();
    }
}

// Where two pictures of the window first differ, or "" when they are the same.
std::string Mismatch(const Picture& shown, const Bitmap32& expected)
{
    // Sizes are settled first, because the loop below indexes one picture with coordinates taken
    // from the other.
    if (shown.Width != expected.Width() || shown.Height != expected.Height())
        return "sizes " + std::to_string(shown.Width) + " x " + std::to_string(shown.Height) + " and "
            + std::to_string(expected.Width()) + " x " + std::to_string(expected.Height());
    for (int32_t y = 0; y < expected.Height(); ++y)
        for (int32_t x = 0; x < expected.Width(); ++x)
            if (shown.Pixels[static_cast<std::size_t>(y) * shown.Width + x] != expected.Pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "";
}

// Copies a bitmap line by line into the row-major form that Mismatch reads, the same type that
// WindowSurface returns.
Picture PictureOf(const Bitmap32& bitmap)
{
    Picture picture { bitmap.Width(), bitmap.Height(), {} };
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        picture.Pixels.insert(picture.Pixels.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
    return picture;
}

// The spectrogram image is drawn in place, in the window's pixels, which a zoom change
// resizes. After a change that grows the window and one that shrinks it, then a gain
// change, the window holds and shows what it holds when drawn afresh at that zoom and gain
// over a poisoned window, and a repaint keeps it so.
TEST_F(DisplayTest, AfterZoomChangesBothWaysTheWindowIsWhatAFreshDrawingGives)
{
    constexpr uint32_t Poison = 0x123456;
    // A sawtooth between -10000 and 9999 whose phase jumps by a growing amount every 64 samples,
    // which spreads its energy over many cells and levels.
    SetStretch(0, BufferLength, [](int32_t k) { return (k * 37 + (k / 64) * (k / 64)) % 20000 - 10000; });
    Bitmap32& window = m_form->ClientBitmap();
    // V steps the zoom up and wraps after the last level, so 3 leads to 4 and 4 leads to 0.
    for (const auto& [from, to] : { std::pair { 3, 4 }, std::pair { 4, 0 } }) {
        SCOPED_TRACE(::testing::Message() << "zoom " << from << " to " << to);
        LayOut(from);
        Pump();
        SendKey(*m_form, SDLK_v);
        ASSERT_EQ(ZoomLevel, to);
        // One gain step after the layout's reset to 0, so the comparison depends on the gain as
        // well as the zoom.
        SendKey(*m_form, SDLK_UP);
        // A copy, not a reference: the window itself is painted over further down.
        const Bitmap32 changed = window;
        EXPECT_EQ(Mismatch(WindowSurface(m_form->WindowId()), changed), "") << "shown";
        std::set<uint32_t> colours;
        const PanelPlace& image = m_form->SpectrogramPlace;
        for (int32_t y = image.Top; y < image.Top + image.Height; ++y)
            colours.insert(changed.ScanLine(y) + image.Left, changed.ScanLine(y) + image.Left + image.Width);
        // A blank or nearly uniform image would make the comparisons below pass without proving
        // anything.
        ASSERT_GT(colours.size(), 64u) << "an image of many levels";

        // Each pixel the fresh layout fails to draw keeps this colour and turns up in the
        // mismatch.
        window.Fill(Poison);
        LayOut(to);
        // The layout has reset the gain again, so the step is repeated to reach the state in which
        // the copy was taken.
        SendKey(*m_form, SDLK_UP);
        EXPECT_EQ(Mismatch(PictureOf(window), changed), "") << "drawn afresh";
        m_form->Invalidate();
        m_form->Update();
        EXPECT_EQ(Mismatch(PictureOf(window), changed), "") << "repainted";
        EXPECT_EQ(Mismatch(WindowSurface(m_form->WindowId()), changed), "") << "repainted and shown";
    }
}

// Where every pixel that differs between two pictures of the window lies inside `damage`,
// "", else the first that does not; `changes` counts those inside `panel`.
std::string ChangedOutside(const std::vector<uint32_t>& before, const Bitmap32& window,
    std::span<const TRect> damage, const TRect& panel, int32_t& changes)
{
    for (int32_t y = 0; y < window.Height(); ++y)
        for (int32_t x = 0; x < window.Width(); ++x) {
            if (before[static_cast<std::size_t>(y) * window.Width() + x] == window.Pixel(x, y))
                continue;
            // Rectangles leave out their right and bottom edges, so a single pixel spans x to x +
            // 1 and y to y + 1.
            const TRect pixel { x, y, x + 1, y + 1 };
            if (std::none_of(damage.begin(), damage.end(), [&](const TRect& rect) { return Covers(rect, pixel); }))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            // The count is only added to, so the caller starts it at 0. It is incomplete when the
            // function returns early with a pixel outside the damage.
            changes += Covers(panel, pixel) ? 1 : 0;
        }
    return "";
}

// Every panel but the waveform is drawn in place, in the window's pixels, where no copy
// finds what changed: each gain step, up and down, and each mouse move leaves every pixel
// it changed inside the window's damage, so the screen is sent all of it. The panel named
// changes each time, so the steps are not vacuous.
TEST_F(DisplayTest, GainStepsAndMovesRecordEveryPixelTheyChangeAsDamage)
{
    SetStretch(0, BufferLength, [](int32_t k) { return (k * 37 + (k / 64) * (k / 64)) % 20000 - 10000; });
    Bitmap32& window = m_form->ClientBitmap();
    // Builds a step that calls the key handler directly, without the event queue. The code is
    // captured by value because the step runs after this lambda has returned.
    const auto key = [&](uint16_t code) {
        return [this, code] {
            uint16_t pressed = code;
            m_form->FormKeyDown(pressed, {});
        };
    };
    // Turns a spectrogram cell into window coordinates. Row 0 is the bottom line, so the row is
    // subtracted from the last line of the image.
    const auto move = [&](int32_t column, int32_t row) {
        return [this, column, row] {
            const PanelPlace& place = m_form->SpectrogramPlace;
            m_form->FormMouseMove({}, place.Left + column, place.Top + place.Height - 1 - row);
        };
    };
    struct Step {
        const char* Name;
        std::function<void()> Act;
        const PanelPlace* Changing;
    };
    // The steps build on one another: the cursor goes from column 300 to 301, which changes the
    // spectrum, then from row 40 to 47, which changes the row history, and the last gain step
    // finds it still on the image.
    const Step steps[] = {
        { "up", key(VK_UP), &m_form->TimeEnergyPlace },
        { "up again", key(VK_UP), &m_form->FreqEnergyPlace },
        { "down", key(VK_DOWN), &m_form->RowHistoryPlace },
        { "move onto the image", move(300, 40), &m_form->SpectrumPlace },
        { "move along the row", move(301, 40), &m_form->SpectrumPlace },
        { "move along the column", move(301, 47), &m_form->RowHistoryPlace },
        { "up under the cursor", key(VK_UP), &m_form->SpectrogramPlace },
    };
    for (const int32_t zoom : { 3, 4 }) {
        LayOut(zoom);
        for (const Step& step : steps) {
            SCOPED_TRACE(::testing::Message() << "zoom " << zoom << ", " << step.Name);
            // Damage from earlier drawing is dropped first; otherwise it could cover a pixel that
            // this step changed without recording it.
            window.ClearDamage();
            const std::vector<uint32_t> before = PixelsOf(window);
            step.Act();
            // The handlers may leave drawing for later, so it is done now, before the two pictures
            // are compared.
            m_form->DrawNow();
            const PanelPlace& place = *step.Changing;
            int32_t changes = 0;
            EXPECT_EQ(ChangedOutside(before, window, window.Damage(),
                          { place.Left, place.Top, place.Left + place.Width, place.Top + place.Height }, changes),
                "")
                << "changed outside the damage";
            EXPECT_GT(changes, 0) << "the panel shows the step";
        }
    }
}

// --- Frames ------------------------------------------------------------------------------

TEST_F(DisplayTest, EveryPanelHasTwoSunkenRingsWithTheEndPointCorners)
{
    LayOut(0);
    const Bitmap32& window = m_form->ClientBitmap();
    const PanelPlace* places[] = { &m_form->WavePlace, &m_form->TimeEnergyPlace, &m_form->FreqEnergyPlace,
        &m_form->RowHistoryPlace, &m_form->SpectrumPlace, &m_form->SpectrogramPlace };
    for (const PanelPlace* place : places) {
        const int32_t left = place->Left, top = place->Top;
        const int32_t right = left + place->Width - 1, bottom = top + place->Height - 1;
        // k is the distance from the bitmap's edge: the rings lie 2 and 3 pixels out, and distance
        // 1 is the gap checked further down.
        for (int32_t k = 2; k <= 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "panel at (" << left << ", " << top << "), ring " << k);
            // The vertical edges own the corners: both left ones are dark and both right ones
            // light. So the top edge ends in a light pixel on the right, and the bottom edge
            // begins with a dark one on the left.
            EXPECT_EQ(window.Pixel(left - k, top - k), Shadow) << "top-left corner";
            EXPECT_EQ(window.Pixel(left - k, bottom + k), Shadow) << "bottom-left corner";
            EXPECT_EQ(window.Pixel(right + k, top - k), Highlight) << "top-right corner";
            EXPECT_EQ(window.Pixel(right + k, bottom + k), Highlight) << "bottom-right corner";
            // Runs between the corners, which have been checked above.
            for (int32_t y = top - k + 1; y < bottom + k; ++y) {
                ASSERT_EQ(window.Pixel(left - k, y), Shadow) << "left edge row " << y;
                ASSERT_EQ(window.Pixel(right + k, y), Highlight) << "right edge row " << y;
            }
            for (int32_t x = left - k + 1; x < right + k; ++x) {
                ASSERT_EQ(window.Pixel(x, top - k), Shadow) << "top edge column " << x;
                ASSERT_EQ(window.Pixel(x, bottom + k), Highlight) << "bottom edge column " << x;
            }
        }
        // The ring at distance 1 keeps the background; inside, the bitmap's own pixels.
        for (int32_t y = top - 1; y <= bottom + 1; ++y) {
            ASSERT_EQ(window.Pixel(left - 1, y), Face) << "inner gap, row " << y;
            ASSERT_EQ(window.Pixel(right + 1, y), Face) << "inner gap, row " << y;
        }
        for (int32_t x = left - 1; x <= right + 1; ++x) {
            ASSERT_EQ(window.Pixel(x, top - 1), Face) << "inner gap, column " << x;
            ASSERT_EQ(window.Pixel(x, bottom + 1), Face) << "inner gap, column " << x;
        }
    }
    // The window must show the image's own pixels right up to its border, with nothing of the
    // frame drawn over them.
    const PanelBitmap& image = m_form->SpectrogramPanel;
    for (int32_t y = 0; y < image.Bitmap.Height(); ++y)
        for (int32_t x = 0; x < image.Bitmap.Width(); ++x)
            ASSERT_EQ(window.Pixel(m_form->SpectrogramPlace.Left + x, m_form->SpectrogramPlace.Top + y), image.Bitmap.Pixel(x, y));
}

// A panel drawn again finds a frame pixel that something drew over, wherever on either ring
// it lies, and draws its frame again.
TEST_F(DisplayTest, APanelDrawnAgainMendsAnyPixelOfItsFrame)
{
    constexpr uint32_t Poison = 0x123456;
    LayOut(4);
    Bitmap32& window = m_form->ClientBitmap();
    // Place is a reference into the form, so it stays valid while the form lives. Some panels
    // share a drawing routine: one call draws both energy panels and another both cursor panels.
    struct PanelCase {
        const char* Name;
        const PanelPlace& Place;
        std::function<void()> Draw;
    };
    const PanelCase panels[] = {
        { "waveform", m_form->WavePlace, [&] { m_form->DrawWaveform(); } },
        { "time energy", m_form->TimeEnergyPlace, [&] { m_form->DrawEnergyPanels(); } },
        { "frequency energy", m_form->FreqEnergyPlace, [&] { m_form->DrawEnergyPanels(); } },
        { "row history", m_form->RowHistoryPlace, [&] { m_form->DrawCursorPanels(); } },
        { "spectrum", m_form->SpectrumPlace, [&] { m_form->DrawCursorPanels(); } },
        { "spectrogram", m_form->SpectrogramPlace, [&] { m_form->DrawSpectrogramImage(); } },
    };
    for (const PanelCase& panel : panels) {
        const int32_t left = panel.Place.Left, top = panel.Place.Top;
        const int32_t right = left + panel.Place.Width - 1, bottom = top + panel.Place.Height - 1;
        const int32_t midX = (left + right) / 2, midY = (top + bottom) / 2;
        for (int32_t k = 2; k <= 3; ++k) {
            // Twelve points for each ring: the four corners, the middle of each edge, and on each
            // edge one pixel next to a corner. A check that sampled just corners or middles would
            // miss some of them.
            const TPoint pixels[] = { { left - k, top - k }, { left - k, top - k + 1 }, { left - k, midY },
                { left - k, bottom + k }, { midX, top - k }, { right + k - 1, top - k }, { right + k, top - k },
                { right + k, midY }, { right + k, bottom + k - 1 }, { right + k, bottom + k },
                { midX, bottom + k }, { left - k + 1, bottom + k } };
            for (const TPoint& at : pixels) {
                SCOPED_TRACE(::testing::Message() << panel.Name << ", ring " << k << ", pixel (" << at.X << ", " << at.Y << ")");
                const uint32_t frame = window.Pixel(at.X, at.Y);
                // Confirms that the point does lie on the frame, so a mistake in the coordinates
                // above cannot pass unnoticed.
                ASSERT_TRUE(frame == Shadow || frame == Highlight);
                // Written through the line pointer, behind the drawing routines, so the panel has
                // to find the change by looking at the pixels.
                window.ScanLine(at.Y)[at.X] = Poison;
                panel.Draw();
                EXPECT_EQ(window.Pixel(at.X, at.Y), frame);
            }
        }
    }
}

// --- Captions ----------------------------------------------------------------------------

// A panel all white again, as before a caption is drawn on it.
void ClearPanel(PanelBitmap& panel)
{
    // FillRect paints with the current brush, so colour and style are set before it.
    panel.Canvas.Brush.Color = clWhite;
    panel.Canvas.Brush.Style = TBrushStyle::bsSolid;
    panel.Canvas.FillRect(0, 0, panel.Bitmap.Width(), panel.Bitmap.Height());
}

TEST_F(DisplayTest, RightCaptionsEndHalfACharacterAndOnePixelBeforeTheRightEdge)
{
    LayOut(0);
    PanelBitmap& panel = m_form->TimeEnergyPanel;
    // For a character 10 pixels wide the margin is 6, and the caption's cell ends where those last
    // 6 columns begin.
    const int32_t margin = CharW() / 2 + 1;
    for (const std::string text : { "Waveform", "1x", "Spectrum vs Time" }) {
        for (int corner : { 0, 3 }) {
            ClearPanel(panel);
            m_form->DrawCaption(panel, static_cast<CaptionCorner>(corner), text);
            EXPECT_TRUE(HasCaption(panel, corner, text));
            // A temporary made just to measure the text in the caption font.
            const int32_t width = ScratchCaption(panel.Bitmap, text).TextWidth;
            EXPECT_EQ(CaptionOrigin(panel.Bitmap, corner, width).X + width, panel.Bitmap.Width() - margin);
            for (int32_t y = 0; y < panel.Bitmap.Height(); ++y)
                for (int32_t x = panel.Bitmap.Width() - margin; x < panel.Bitmap.Width(); ++x)
                    ASSERT_EQ(panel.Bitmap.Pixel(x, y), White) << text << " corner " << corner << " at (" << x << ", " << y << ")";
            bool skyBlue = false;
            for (int32_t y = 0; y < panel.Bitmap.Height(); ++y)
                for (int32_t x = 0; x < panel.Bitmap.Width(); ++x) skyBlue = skyBlue || panel.Bitmap.Pixel(x, y) == SkyBlue;
            // Smoothed glyph edges are blends with the background, so at least one pixel in the
            // pure colour shows that the text was drawn at full strength.
            EXPECT_TRUE(skyBlue) << text << ": no pixel in the full caption colour";
        }
    }
}

TEST_F(DisplayTest, LeftCaptionsStartHalfACharacterIn)
{
    LayOut(0);
    PanelBitmap& panel = m_form->RowHistoryPanel;
    for (int corner : { 1, 2 }) {
        ClearPanel(panel);
        m_form->DrawCaption(panel, static_cast<CaptionCorner>(corner), "+32767");
        EXPECT_TRUE(HasCaption(panel, corner, "+32767"));
        // A text of the same width that differs in its last digit must not match, which shows that
        // HasCaption tells glyphs apart.
        EXPECT_FALSE(HasCaption(panel, corner, "+32766"));
    }
}

// --- Status line and the waveform message -----------------------------------------------

TEST_F(DisplayTest, StatusTextIsCentredAndReplacedWhole)
{
    LayOut(0);
    const PanelPlace& status = m_form->StatusLine;
    const Bitmap32& window = m_form->ClientBitmap();
    m_form->SetStatusText("11025Hz   5938ms  +65535");
    EXPECT_EQ(m_form->StatusText, "11025Hz   5938ms  +65535");
    // The extremes are started the wrong way round, so they stay in that order if no pixel of text
    // is found, and the check after the loop catches it.
    int32_t first = INT32_MAX, last = INT32_MIN;
    for (int32_t y = status.Top; y < status.Top + status.Height; ++y)
        for (int32_t x = status.Left; x < status.Left + status.Width; ++x)
            if (window.Pixel(x, y) != Face) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_LE(first, last) << "no text drawn";
    // The text has 24 characters in a fixed-width font, so its width is 24 cells.
    const int32_t width = 24 * CharW();
    const int32_t textLeft = status.Left + (status.Width - width) / 2;
    EXPECT_GE(first, textLeft);
    EXPECT_LT(last, textLeft + width);
    // Some ink must fall in the first character's cell and some in the last one's, which pins the
    // text to the centred position within a cell's width.
    EXPECT_LT(first, textLeft + CharW());
    EXPECT_GE(last, textLeft + width - CharW());

    m_form->SetStatusText("");
    for (int32_t y = status.Top; y < status.Top + status.Height; ++y)
        for (int32_t x = status.Left; x < status.Left + status.Width; ++x)
            ASSERT_EQ(window.Pixel(x, y), Face) << "pixel (" << x << ", " << y << ") left over";
}

TEST_F(DisplayTest, WaveMessageStandsOnTheWindowOnlyAndARepaintShowsTheWaveformAgain)
{
    LayOut(0);
    const PanelPlace& wave = m_form->WavePlace;
    const Bitmap32& window = m_form->ClientBitmap();
    std::vector<uint32_t> trace;
    // Kept line by line, in the order in which the later loop reads it back through one running
    // index.
    for (int32_t y = 0; y < wave.Height; ++y)
        for (int32_t x = 0; x < wave.Width; ++x) trace.push_back(m_form->WavePanel.Bitmap.Pixel(x, y));

    m_form->WaveMessage("Recording...");
    int32_t red = 0, black = 0;
    for (int32_t y = wave.Top; y < wave.Top + wave.Height; ++y)
        for (int32_t x = wave.Left; x < wave.Left + wave.Width; ++x) {
            const uint32_t pixel = window.Pixel(x, y);
            red += pixel == 0xFF0000;
            black += pixel == Black;
            const uint32_t r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
            // Red on white, smoothed, gives pixels with full red and equal green and blue:
            // 0xFF8080 passes, while black or sky blue from the trace fails.
            ASSERT_TRUE(r == 255 && g == b) << "pixel (" << x << ", " << y << ") is neither white nor red: " << std::hex << pixel;
        }
    EXPECT_GT(red, 0);
    EXPECT_EQ(black, 0) << "the trace still shows";
    // The message is one character line high and centred, so the rows just above and below it must
    // be blank across the panel.
    const int32_t textTop = wave.Top + (wave.Height - CharH()) / 2;
    for (int32_t x = wave.Left; x < wave.Left + wave.Width; ++x) {
        ASSERT_EQ(window.Pixel(x, textTop - 1), White) << "above the message, column " << x;
        ASSERT_EQ(window.Pixel(x, textTop + CharH()), White) << "below the message, column " << x;
    }

    std::size_t i = 0;
    for (int32_t y = 0; y < wave.Height; ++y)
        for (int32_t x = 0; x < wave.Width; ++x)
            ASSERT_EQ(m_form->WavePanel.Bitmap.Pixel(x, y), trace[i++]) << "the bitmap was touched at (" << x << ", " << y << ")";

    // The message never reached the panel's bitmap, so copying that bitmap to the window again is
    // enough to remove it.
    m_form->FormPaint();
    for (int32_t y = 0; y < wave.Height; ++y)
        for (int32_t x = 0; x < wave.Width; ++x)
            ASSERT_EQ(window.Pixel(wave.Left + x, wave.Top + y), m_form->WavePanel.Bitmap.Pixel(x, y)) << "(" << x << ", " << y << ")";
}

// --- Waveform ----------------------------------------------------------------------------

struct RowCase {
    int32_t Value, Top, Bottom, Row;
};

TEST(WaveRowOf, MapsTopToRowZeroAndRoundsHalvesToEven)
{
    // The expected row is 128 less the value's height above Bottom, scaled to 128 steps and
    // rounded. For 30 in -54..74 the height is 84 in a range of 128, which gives row 44.
    const RowCase cases[] = {
        { 0, 32767, -32768, 64 }, { 32767, 32767, -32768, 0 }, { -32768, 32767, -32768, 128 },
        { 1000, 32767, -32768, 62 },  // 33768 × 128 / 65535 = 65.95
        { 30, 74, -54, 44 }, { -10, 74, -54, 84 }, { 0, 74, -54, 74 },
        { 1, 256, 0, 128 },  // 0.5 rounds to 0
        { 3, 256, 0, 126 },  // 1.5 rounds to 2
        { 5, 256, 0, 126 },  // 2.5 rounds to 2
        { 7, 256, 0, 124 },  // 3.5 rounds to 4
        { 32767, 32767, 32639, 0 }, { 32667, 32767, 32639, 100 },
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(WaveRowOf(c.Value, c.Top, c.Bottom), c.Row) << c.Value << " in " << c.Bottom << ".." << c.Top;
}

TEST(WaveRowOf, WithoutDivisionsAtFullScaleIsTheSameAtEverySixteenBitValue)
{
    // All 65536 values are tried, because a replacement for the division could be one row off at a
    // few isolated values.
    for (int32_t value = -32768; value <= 32767; ++value)
        ASSERT_EQ(FullScaleWaveRow(value), WaveRowOf(value, 32767, -32768)) << value;
}

TEST_F(DisplayTest, FullScaleTraceJoinsColumnsAndShowsTheZeroLineAtRow64)
{
    LayOut(3);
    // At zoom 3 the trace starts at 128 samples for each cursor column, so column 4 begins at
    // sample 512, where the stretch is placed.
    CursorColumn = 4;
    SetStretch(512, 1024, [](int32_t k) { return k == 500 || k == 501 ? 32767 : k == 502 ? -32768 : 0; });
    m_form->DrawWaveform();
    const Bitmap32& wave = m_form->WavePanel.Bitmap;
    // Each column is inked from the previous sample's row to its own. The jump at 500 fills rows 0
    // to 64; 501 stays at the top, so the zero line shows at 64; 502 crosses the whole panel and
    // hides it; 503 returns from row 128.
    EXPECT_TRUE(ColumnIs(wave, 499, { { 64, Black } }, 0, 128));
    EXPECT_TRUE(ColumnIs(wave, 500, Rows(0, 64, Black), 0, 128));
    EXPECT_TRUE(ColumnIs(wave, 501, { { 0, Black }, { 64, SkyBlue } }, 0, 128));
    EXPECT_TRUE(ColumnIs(wave, 502, Rows(0, 128, Black), 0, 128));
    EXPECT_TRUE(ColumnIs(wave, 503, Rows(64, 128, Black), 0, 128));
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 0, "Waveform"));
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 1, "+32767"));
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 2, "-32768"));
    // 1024 samples at 22050 a second last 46.4 ms, and the caption drops the fraction.
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 3, "46ms"));

    HexDisplay = true;
    m_form->DrawWaveform();
    // Hex captions show the 16-bit pattern, so -32768 reads as $8000.
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 1, "$7FFF"));
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 2, "$8000"));
}

struct MagnifiedCase {
    const char* Name;
    int32_t (*SampleOf)(int32_t);
    int32_t Top, Bottom;
    bool ZeroLine;
    const char* TopCaption;
    const char* BottomCaption;
};

TEST_F(DisplayTest, MagnifiedTraceUsesTheStretchsOwnRange)
{
    // In these cases the range is 128 wide and centred on the stretch: -10..30 has its middle at
    // 10, giving 74 and -54. Near the 16-bit limit it is moved down to stay within it:
    // 32667..32767 would reach 32781, so the top is 32767 and the bottom 32639.
    const MagnifiedCase cases[] = {
        { "-10..30", [](int32_t k) { return -10 + k % 41; }, 74, -54, true, "+74", "-54" },
        { "silence", [](int32_t) { return 0; }, 64, -64, true, "+64", "-64" },
        // Away from columns 300..700 the trace stays on row 50, clear of the captions.
        { "near 32767", [](int32_t k) { return k >= 300 && k <= 700 ? 32767 - k % 101 : 32717; }, 32767, 32639, false,
            "+32767", "+32639" },
        { "-3..0", [](int32_t k) { return -(k % 4); }, 63, -65, true, "+63", "-65" },
    };
    LayOut(3);
    for (const MagnifiedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CursorColumn = 10;
        // Set after the layout, which would have turned it off.
        MagnifyWave = true;
        SetStretch(1280, 1024, c.SampleOf);
        m_form->DrawWaveform();
        const Bitmap32& wave = m_form->WavePanel.Bitmap;
        EXPECT_TRUE(HasCaption(m_form->WavePanel, 0, "Magnified Waveform"));
        EXPECT_TRUE(HasCaption(m_form->WavePanel, 1, c.TopCaption));
        EXPECT_TRUE(HasCaption(m_form->WavePanel, 2, c.BottomCaption));
        // Columns 300..700 lie clear of the captions; column i shows sample i.
        int32_t skyBlue = 0;
        for (int32_t i = 300; i <= 700; ++i) {
            // Sample i - 1 is needed because the trace joins neighbours: column i covers the rows
            // between the two samples.
            const int32_t prev = WaveRowOf(c.SampleOf(i - 1), c.Top, c.Bottom);
            const int32_t row = WaveRowOf(c.SampleOf(i), c.Top, c.Bottom);
            auto ink = Rows(prev, row, Black);
            const int32_t zeroRow = WaveRowOf(0, c.Top, c.Bottom);
            // The trace is drawn over the zero line, so the line is expected only where the trace
            // misses it. Added without this test, the later entry would win in ColumnIs and ask
            // for blue in the middle of the trace.
            if (c.ZeroLine && (zeroRow < std::min(prev, row) || zeroRow > std::max(prev, row))) ink.push_back({ zeroRow, SkyBlue });
            ASSERT_TRUE(ColumnIs(wave, i, ink, 0, 128)) << "column " << i;
            for (int32_t y = 0; y < 129; ++y) skyBlue += wave.Pixel(i, y) == SkyBlue;
        }
        if (!c.ZeroLine) {
            // Zero lies outside the range 32639..32767, so no pixel of the line may appear.
            EXPECT_EQ(skyBlue, 0);
        }
        // Leaves the setting off for tests that follow.
        MagnifyWave = false;
    }
}

TEST_F(DisplayTest, TheLastColumnAtZoom4ReadsSilencePastTheBuffersEnd)
{
    LayOut(4);
    CursorColumn = 1023;
    // Column 1023 starts at sample 1023 × 128 = 130944, and 128 samples are written there. At zoom
    // 4 each pixel column stands for two samples, so they fill 64 columns of the panel.
    SetStretch(130944, 128, [](int32_t) { return 1000; });
    m_form->DrawWaveform();
    const Bitmap32& wave = m_form->WavePanel.Bitmap;
    // The columns at the left run under the captions, so the check keeps to the rows between the
    // two caption bands.
    const int32_t first = FirstFreeWaveRow(), last = LastFreeWaveRow();
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_TRUE(ColumnIs(wave, i, { { 62, Black }, { 64, SkyBlue } }, first, last)) << "column " << i;
    // The step from 1000, on row 62, down to the silence on row 64 is joined in this column.
    EXPECT_TRUE(ColumnIs(wave, 64, Rows(62, 64, Black), first, last));
    for (int32_t i = 65; i < 1024; ++i) ASSERT_TRUE(ColumnIs(wave, i, { { 64, Black } }, first, last)) << "column " << i;
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 3, "92ms"));
}

TEST_F(DisplayTest, AtZoom0EachSampleIsAnEightPixelStep)
{
    LayOut(0);
    CursorColumn = 20;
    // 128 samples across 1024 columns make each one 8 pixels wide. Even samples lie on row 64 and
    // odd ones on row 0.
    SetStretch(2560, 128, [](int32_t k) { return k % 2 == 0 ? 0 : 32767; });
    m_form->DrawWaveform();
    const Bitmap32& wave = m_form->WavePanel.Bitmap;
    for (int32_t i = 400; i < 416; ++i) {
        const bool high = (i / 8) % 2 == 1;
        // True at the first pixel of each sample, for steps down as well as up. Columns 400 and
        // 408 both hold the full join between rows 0 and 64.
        const bool stepUp = i % 8 == 0;
        std::vector<std::pair<int32_t, uint32_t>> ink;
        if (stepUp) {
            ink = Rows(0, 64, Black);
        } else if (high) {
            ink = { { 0, Black }, { 64, SkyBlue } };
        } else {
            ink = { { 64, Black } };
        }
        ASSERT_TRUE(ColumnIs(wave, i, ink, 0, 128)) << "column " << i;
    }
    // 128 samples last 5.8 ms, shown without the fraction.
    EXPECT_TRUE(HasCaption(m_form->WavePanel, 3, "5ms"));
}

// --- Bars --------------------------------------------------------------------------------

struct BarCase {
    int32_t Gain;
    int32_t Value;
    uint32_t Pixel;
    int32_t Length;
};

TEST_F(DisplayTest, EnergyBarsFollowTheLevelRuleAtEveryGain)
{
    constexpr int32_t BigPeak = 67107840;  // 1024 × 65535: energy × 2^15 passes 2^31
    struct PeakCases {
        int32_t Peak;
        std::vector<BarCase> Bars;
    };
    // The level is the value times 2 to the gain, divided by the peak. Up to 1 the bar is black
    // and 64 × level long, rounded down; above 1 it is full length in a heat colour. With the big
    // peak at gain 15, value 1024 gives 32.0 pixels and 1023 gives 31.97, drawn as 31, while 2048
    // is just over level 1.
    const PeakCases peaks[] = {
        { 1000, { { 0, 1000, Black, 64 }, { 0, 500, Black, 32 }, { 0, 0, Black, 0 }, { 0, 250, Black, 16 },
                    { 1, 1000, Heat68, 64 }, { 1, 500, Black, 64 }, { 1, 250, Black, 32 }, { 1, 0, Black, 0 } } },
        { BigPeak, { { 15, BigPeak, Heat1020, 64 }, { 15, 65536, Heat340, 64 }, { 15, 2048, Heat0, 64 },
                       { 15, 1, Black, 0 }, { 15, 1024, Black, 32 }, { 15, 1023, Black, 31 } } },
    };
    LayOut(0);
    for (const PeakCases& p : peaks) {
        for (const BarCase& bar : p.Bars) {
            SCOPED_TRACE(::testing::Message() << "gain " << bar.Gain << " value " << bar.Value << " peak " << p.Peak);
            // Clears the previous bar as well, so the neighbouring column and row must come out
            // empty.
            ClearEnergies(p.Peak);
            ColumnEnergy[500] = bar.Value;
            RowEnergy[40] = bar.Value;
            GainShift = bar.Gain;
            m_form->DrawEnergyPanels();
            EXPECT_TRUE(ColumnIs(m_form->TimeEnergyPanel.Bitmap, 500, BarRows(bar.Length, bar.Pixel), 0, 63));
            EXPECT_TRUE(ColumnIs(m_form->TimeEnergyPanel.Bitmap, 501, {}, 0, 63));
            const Bitmap32& freq = m_form->FreqEnergyPanel.Bitmap;
            for (int32_t x = 0; x < 64; ++x) {
                ASSERT_EQ(freq.Pixel(x, 63 - 40), x < bar.Length ? bar.Pixel : White) << "frequency bar pixel " << x;
                ASSERT_EQ(freq.Pixel(x, 63 - 41), White) << "empty row, pixel " << x;
            }
            // The caption is the factor itself: gain 0 reads 1x and gain 15 reads 32768x.
            EXPECT_TRUE(HasCaption(m_form->TimeEnergyPanel, 1, std::to_string(1 << bar.Gain) + "x"));
        }
    }
}

TEST_F(DisplayTest, CursorBarsShowTheCursorsRowAndColumn)
{
    LayOut(0);
    // Called after the layout, since Cell below needs the row count of zoom 0.
    ClearSpectrogram(1000);
    CursorRow = 5;
    CursorColumn = 600;
    Cell(400, 5) = 1000;  // the peak: full bar
    Cell(401, 5) = 500;   // half the peak
    Cell(402, 6) = 1000;  // another row: not in the row history
    Cell(600, 0) = 1000;
    Cell(600, 63) = 500;
    Cell(601, 1) = 1000;  // another column: not in the spectrum
    struct GainCase {
        int32_t Gain;
        uint32_t PeakPixel;
        int32_t PeakLength;
        uint32_t HalfPixel;
        int32_t HalfLength;
    };
    // At gain 1 the peak reaches level 2 and turns to heat, while half the peak reaches exactly 1
    // and is still black, at full length.
    const GainCase gains[] = { { 0, Black, 64, Black, 32 }, { 1, Heat68, 64, Black, 64 } };
    for (const GainCase& g : gains) {
        SCOPED_TRACE(::testing::Message() << "gain " << g.Gain);
        GainShift = g.Gain;
        m_form->DrawCursorPanels();
        const Bitmap32& history = m_form->RowHistoryPanel.Bitmap;
        EXPECT_TRUE(ColumnIs(history, 400, BarRows(g.PeakLength, g.PeakPixel), 0, 63));
        EXPECT_TRUE(ColumnIs(history, 401, BarRows(g.HalfLength, g.HalfPixel), 0, 63));
        EXPECT_TRUE(ColumnIs(history, 402, {}, 0, 63));
        const Bitmap32& spectrum = m_form->SpectrumPanel.Bitmap;
        for (int32_t x = 0; x < 64; ++x) {
            // Row 0 of the cursor's column is drawn on the bottom line and row 63 on the top one,
            // as in the spectrogram.
            ASSERT_EQ(spectrum.Pixel(x, 63), x < g.PeakLength ? g.PeakPixel : White) << "row 0 on the bottom line, pixel " << x;
            ASSERT_EQ(spectrum.Pixel(x, 0), x < g.HalfLength ? g.HalfPixel : White) << "row 63 on the top line, pixel " << x;
            ASSERT_EQ(spectrum.Pixel(x, 62), White) << "row 1 belongs to another column, pixel " << x;
        }
        EXPECT_TRUE(HasCaption(m_form->RowHistoryPanel, 0, "Specific Energy"));
    }
}

TEST_F(DisplayTest, FrequencyPanelsHaveOneBarPerPixelLineAtZoom4)
{
    LayOut(4);
    ClearSpectrogram(100);
    ClearEnergies(100);
    CursorColumn = 7;
    for (int32_t r = 0; r < 1024; ++r) {
        // The two panels get different patterns, every second row and every third, so a panel
        // drawn from the other's data fails.
        Cell(7, r) = static_cast<uint16_t>(r % 2 == 0 ? 100 : 0);
        RowEnergy[r] = r % 3 == 0 ? 100 : 0;
    }
    m_form->DrawEnergyPanels();
    m_form->DrawCursorPanels();
    for (int32_t r = 0; r < 1024; ++r) {
        // Pixel 63 is the last of a full bar, so one look at it tells a full bar from an empty
        // row. With 1024 rows on 1024 lines, no bar may spread to its neighbour.
        ASSERT_EQ(m_form->SpectrumPanel.Bitmap.Pixel(63, 1023 - r), r % 2 == 0 ? Black : White) << "row " << r;
        ASSERT_EQ(m_form->FreqEnergyPanel.Bitmap.Pixel(63, 1023 - r), r % 3 == 0 ? Black : White) << "row " << r;
    }
}

TEST_F(DisplayTest, RowHistoryCaptionRoundsTheFullScaleValueHalvesToEven)
{
    // The caption is the peak divided by 2 to the gain, rounded and never shown below 1. At gain
    // 15, 65535 / 32768 is just under 2 and rounds to 2.
    const std::tuple<int32_t, int32_t, const char*, const char*> cases[] = {
        { 1, 1, "+1", "$0001" },  // Round(0.5) = 0, raised to 1
        { 3, 1, "+2", "$0002" },  // 1.5 rounds to 2
        { 5, 1, "+2", "$0002" },  // 2.5 rounds to 2
        { 7, 1, "+4", "$0004" },  // 3.5 rounds to 4
        { 65535, 0, "+65535", "$FFFF" },
        { 65535, 15, "+2", "$0002" },
    };
    LayOut(0);
    for (const auto& [peak, gain, decimal, hex] : cases) {
        SCOPED_TRACE(::testing::Message() << "peak " << peak << " gain " << gain);
        ClearSpectrogram(peak);
        GainShift = gain;
        HexDisplay = false;
        m_form->DrawCursorPanels();
        EXPECT_TRUE(HasCaption(m_form->RowHistoryPanel, 1, decimal));
        HexDisplay = true;
        m_form->DrawCursorPanels();
        EXPECT_TRUE(HasCaption(m_form->RowHistoryPanel, 1, hex));
    }
}

// --- Mouse moves -------------------------------------------------------------------------

// Loud bursts that carry the trace into the captions' rows now and then, quiet between.
int32_t BurstSample(int32_t k)
{
    // One block of 64 samples in seven is loud, swinging between the extremes every three samples.
    // The others stay within -200..200.
    if ((k / 64) % 7 == 0)
        return (k / 3) % 2 == 0 ? 32767 : -32768;
    return (k * 37) % 401 - 200;
}

// A signal, and values that give bars of every length; from row to row only the bars in
// narrow bands of columns change, some of them under a part of a caption.
void FillMoveData(int32_t zoom)
{
    const int32_t rows = SpectrogramRows(zoom);
    for (int32_t k = 0; k < BufferLength; ++k) SignalBuffer[k] = static_cast<int16_t>(BurstSample(k));
    std::fill(std::begin(Spectrogram), std::end(Spectrogram), 0);
    SpectrogramPeak = 1000;
    for (int32_t c = 0; c < SpectrogramColumns; ++c) {
        // Bands 9 columns wide, repeated every 97. Outside them a column has the same value in all
        // its rows, so a move up or down changes the history bars inside the bands alone.
        const bool banded = c % 97 < 9;
        for (int32_t r = 0; r < rows; ++r)
            Spectrogram[c * rows + r] = static_cast<uint16_t>((c * 7 + (banded ? r * 13 : 0)) % 1001);
    }
    // Writing to Spectrogram does not update the copy ordered by rows, so it is refreshed here;
    // otherwise the two would disagree.
    CopySpectrogramByRow(rows);
}

struct WalkCase {
    const char* Name;
    int32_t Zoom;
    int32_t Gain;
    bool Magnify;
    bool Hex;
    int32_t Column, Row;          // where the walk starts
    int32_t ColumnStep, RowStep;  // per move, wrapping round the spectrogram
    int32_t Moves;
    bool Leaving = false;  // every other move just above the spectrogram
};

// A move redraws only what differs from the last drawing; after each, the screen shows the
// window, and the window and the panels are what drawing them afresh gives.
TEST_F(DisplayTest, EveryMoveShowsWhatDrawingAfreshShows)
{
    const WalkCase cases[] = {
        { "one pixel right", 4, 0, false, false, 100, 30, 1, 0, 20 },
        { "one pixel up", 4, 0, false, false, 100, 30, 0, 1, 20 },
        { "diagonal", 4, 0, false, false, 0, 0, 7, 5, 30 },
        { "jumps", 4, 0, false, false, 3, 2, 301, 211, 12 },
        { "heat bars", 4, 1, false, false, 500, 10, 3, 7, 16 },
        { "hex, zoom 3", 3, 0, false, true, 900, 400, -5, -3, 16 },
        { "zoom 0", 0, 0, false, false, 20, 60, 11, 1, 16 },
        { "magnified", 4, 0, true, false, 40, 40, 9, 2, 12 },
        { "on and off the panel", 4, 0, false, false, 600, 20, 13, 1, 12, true },
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LayOut(c.Zoom);
        FillMoveData(c.Zoom);
        GainShift = c.Gain;
        MagnifyWave = c.Magnify;
        HexDisplay = c.Hex;
        // A copy of the place, taken after the layout, whose height gives the number of rows at
        // this zoom.
        const PanelPlace place = m_form->SpectrogramPlace;
        for (int32_t move = 0; move < c.Moves; ++move) {
            // The second modulo keeps the result in 0..1023 even if a negative step takes the sum
            // below zero, because % keeps the sign of its left operand. The jumps wrap: 3 + 4 ×
            // 301 = 1207 becomes 183.
            const int32_t column = ((c.Column + move * c.ColumnStep) % 1024 + 1024) % 1024;
            const int32_t row = ((c.Row + move * c.RowStep) % place.Height + place.Height) % place.Height;
            const bool off = c.Leaving && move % 2 == 1;
            // One line above the image lies in the gap inside its frame, so that move takes the
            // pointer off the spectrogram.
            SendMouseMove(*m_form, place.Left + column, off ? place.Top - 1 : place.Top + place.Height - 1 - row);
            ASSERT_EQ(InSpectrogram, !off);
            if (!off) {
                ASSERT_EQ(CursorColumn, column);
                ASSERT_EQ(CursorRow, row);
            }
            // The state left by the move is saved before anything is drawn afresh; the fresh
            // drawing below overwrites the same bitmaps.
            const std::vector<uint32_t> window = PixelsOf(m_form->ClientBitmap());
            ASSERT_TRUE(ScreenPixels(*m_form) == window) << "move " << move << ": the screen is not the window";
            const std::vector<uint32_t> wave = PixelsOf(m_form->WavePanel.Bitmap);
            const std::vector<uint32_t> history = PixelsOf(m_form->RowHistoryPanel.Bitmap);
            const std::vector<uint32_t> spectrum = PixelsOf(m_form->SpectrumPanel.Bitmap);
            // From here the panels are drawn again for the same cursor. If the move had left out a
            // pixel that needed changing, the new bitmaps would differ from the saved ones.
            m_form->DrawWaveform();
            m_form->DrawCursorPanels();
            m_form->SetStatusText(m_form->StatusText);
            ASSERT_TRUE(PixelsOf(m_form->WavePanel.Bitmap) == wave) << "move " << move << ": the waveform";
            ASSERT_TRUE(PixelsOf(m_form->RowHistoryPanel.Bitmap) == history) << "move " << move << ": the row history";
            ASSERT_TRUE(PixelsOf(m_form->SpectrumPanel.Bitmap) == spectrum) << "move " << move << ": the spectrum";
            ASSERT_TRUE(PixelsOf(m_form->ClientBitmap()) == window) << "move " << move << ": the window";
        }
    }
    MagnifyWave = false;
}

// The waveform and the spectrum follow the cursor's column, the row history its row: a move
// along one leaves the panels of the other as they were.
TEST_F(DisplayTest, AMoveRedrawsOnlyThePanelsOfWhatChanged)
{
    constexpr uint32_t Mark = 0x00FF00FF;  // drawn by no panel
    LayOut(4);
    FillMoveData(4);
    const PanelPlace place = m_form->SpectrogramPlace;
    const auto moveTo = [&](int32_t column, int32_t row) {
        SendMouseMove(*m_form, place.Left + column, place.Top + place.Height - 1 - row);
    };
    // A known starting cell, so each later move changes one coordinate by one.
    moveTo(300, 40);
    Bitmap32& wave = m_form->WavePanel.Bitmap;
    Bitmap32& history = m_form->RowHistoryPanel.Bitmap;
    Bitmap32& spectrum = m_form->SpectrumPanel.Bitmap;

    // A redraw of the history would paint over this pixel, so its survival proves that none took
    // place.
    history.SetPixel(0, 0, Mark);
    const std::vector<uint32_t> waveBefore = PixelsOf(wave);
    moveTo(301, 40);
    EXPECT_EQ(history.Pixel(0, 0), Mark) << "the row history was drawn for the same row";
    EXPECT_TRUE(PixelsOf(wave) != waveBefore) << "the waveform shows the new column";

    // The same check the other way round: both panels that follow the column are marked before a
    // move that changes the row alone.
    wave.SetPixel(0, 0, Mark);
    spectrum.SetPixel(0, 0, Mark);
    const std::vector<uint32_t> historyBefore = PixelsOf(history);
    moveTo(301, 41);
    EXPECT_EQ(wave.Pixel(0, 0), Mark) << "the waveform was drawn for the same column";
    EXPECT_EQ(spectrum.Pixel(0, 0), Mark) << "the spectrum was drawn for the same column";
    // Guards against the marks surviving just because the move was ignored altogether.
    EXPECT_TRUE(PixelsOf(history) != historyBefore) << "the row history shows the new row";
}

// --- Spectrogram image -------------------------------------------------------------------

TEST_F(DisplayTest, SilenceIsWhiteAtEveryGain)
{
    LayOut(1);
    for (int32_t gain : { 0, 1, 15 }) {
        // A cell of 0 has level 0 whatever the gain, so even a shift of 15 against the smallest
        // peak leaves it white.
        ClearSpectrogram(1);
        GainShift = gain;
        m_form->DrawSpectrogramImage();
        const Bitmap32& image = m_form->SpectrogramPanel.Bitmap;
        // Columns 300..700 lie clear of every caption.
        for (int32_t y = 0; y < image.Height(); ++y)
            for (int32_t x = 300; x <= 700; ++x) ASSERT_EQ(image.Pixel(x, y), White) << "gain " << gain << " (" << x << ", " << y << ")";
        EXPECT_TRUE(HasCaption(m_form->SpectrogramPanel, 0, "Spectrum vs Time"));
        // 11025 Hz is half of the 22050 samples a second, and 1024 columns of 128 samples last
        // 5944 ms.
        EXPECT_TRUE(HasCaption(m_form->SpectrogramPanel, 1, "11025Hz"));
        EXPECT_TRUE(HasCaption(m_form->SpectrogramPanel, 3, "5944ms"));
    }
}

TEST_F(DisplayTest, ImageIsGreyUpToLevelOneAndHeatAbove)
{
    struct PixelCase {
        int32_t Gain;
        uint16_t Value;
        uint32_t Pixel;
    };
    // The level is value × 2 to the gain over the peak of 1000. 250 at gain 1 reaches the same
    // level as 500 at gain 0, so both take the same grey.
    const PixelCase cases[] = {
        { 0, 1000, Black }, { 1, 1000, Heat68 }, { 15, 1000, Heat1020 },
        { 3, 125, Black },   // 125 × 8 = 1000: level exactly 1
        { 3, 126, Heat0 },   // just above 1
        { 0, 0, White },
        { 0, 500, 0x2C2C2C },  // level 0.5: grey entry 500
        { 1, 250, 0x2C2C2C },
    };
    LayOut(1);
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gain " << c.Gain << " value " << c.Value);
        ClearSpectrogram(1000);
        Cell(512, 64) = c.Value;
        GainShift = c.Gain;
        m_form->DrawSpectrogramImage();
        const Bitmap32& image = m_form->SpectrogramPanel.Bitmap;
        EXPECT_EQ(image.Pixel(512, 127 - 64), c.Pixel);
        EXPECT_EQ(image.Pixel(511, 127 - 64), White);
        EXPECT_EQ(image.Pixel(512, 127 - 63), White);
    }
}

// The image is written in pieces of lines over several threads: every pixel outside the
// captions' cells, at every zoom's row count, must be its value's colour at the gain and
// peak, from the bottom line to the top and from the first column to the last.
TEST_F(DisplayTest, EveryPixelOfTheImageIsItsValuesColourAtEveryZoom)
{
    struct ImageCase {
        int32_t Zoom;
        int32_t Gain;
        int32_t Peak;
    };
    const ImageCase cases[] = {
        { 0, 0, 1 }, { 1, 15, 1 }, { 2, 7, 5621 }, { 3, 1, 65535 }, { 4, 0, 65535 }, { 4, 15, 5621 }, { 4, 3, 1000 },
    };
    // Static keeps the table off the stack; its contents are rebuilt for each case below.
    static uint32_t colours[LevelTableSize];
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.Zoom << " gain " << c.Gain << " peak " << c.Peak);
        LayOut(c.Zoom);
        const int32_t rows = SpectrogramRows(c.Zoom);
        ClearSpectrogram(c.Peak);
        // Every value from 0 to the peak, spread over the image, and the peak in each corner.
        uint32_t state = 12345;
        for (int32_t column = 0; column < SpectrogramColumns; ++column)
            for (int32_t row = 0; row < rows; ++row) {
                // A fixed start value gives the same picture on each run, and the unsigned product
                // simply wraps. The shift leaves out the lowest bits, which repeat soonest in such
                // a generator; the modulo then gives 0 to the peak.
                state = state * 1664525u + 1013904223u;
                Cell(column, row) = static_cast<uint16_t>((state >> 8) % (static_cast<uint32_t>(c.Peak) + 1));
            }
        // Written after the spread, so the corners hold the peak whatever the generator put there.
        for (const auto& [column, row] : { std::pair { 0, 0 }, { SpectrogramColumns - 1, 0 }, { 0, rows - 1 }, { SpectrogramColumns - 1, rows - 1 } })
            Cell(column, row) = static_cast<uint16_t>(c.Peak);
        GainShift = c.Gain;
        m_form->DrawSpectrogramImage();
        // Indexed by the cell's value, so the expected colour of a pixel is a plain lookup once
        // gain and peak are fixed.
        BuildLevelPixelTable(colours, c.Peak, c.Gain);

        PanelBitmap& panel = m_form->SpectrogramPanel;
        const Bitmap32& image = panel.Bitmap;
        ASSERT_EQ(image.Height(), rows);
        ASSERT_EQ(image.Width(), SpectrogramColumns);
        // The form's own caption boxes, left out of the check because text covers the image there.
        const TRect captions[] = {
            m_form->CaptionBox(panel, CaptionCorner::TopRight, "Spectrum vs Time"),
            m_form->CaptionBox(panel, CaptionCorner::TopLeft, "11025Hz"),
            m_form->CaptionBox(panel, CaptionCorner::BottomRight, "5944ms"),
        };
        int64_t checked = 0;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < SpectrogramColumns; ++x) {
                const TRect pixel { x, y, x + 1, y + 1 };
                if (std::any_of(std::begin(captions), std::end(captions), [&](const TRect& box) { return Covers(box, pixel); }))
                    continue;
                ++checked;
                ASSERT_EQ(image.Pixel(x, y), colours[Cell(x, rows - 1 - y)]) << "(" << x << ", " << y << ")";
            }
        // More than half of the image must have been compared, so oversized caption boxes cannot
        // make the test empty.
        EXPECT_GT(checked, int64_t { SpectrogramColumns } * rows / 2);
        EXPECT_EQ(image.Pixel(0, rows - 1), colours[c.Peak]);
        EXPECT_EQ(image.Pixel(SpectrogramColumns - 1, rows - 1), colours[c.Peak]);
    }
    GainShift = 0;
}

TEST_F(DisplayTest, RowZeroIsTheBottomLineAtZoom0And4)
{
    for (int32_t zoom : { 0, 4 }) {
        SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
        LayOut(zoom);
        const int32_t rows = 64 << zoom;
        ClearSpectrogram(1000);
        // One mark in the first row and one in the last, in different columns, so an image drawn
        // upside down swaps them and fails.
        Cell(400, 0) = 1000;
        Cell(401, rows - 1) = 1000;
        m_form->DrawSpectrogramImage();
        const Bitmap32& image = m_form->SpectrogramPanel.Bitmap;
        ASSERT_EQ(image.Height(), rows);
        EXPECT_EQ(image.Pixel(400, rows - 1), Black);
        EXPECT_EQ(image.Pixel(400, 0), White);
        EXPECT_EQ(image.Pixel(401, 0), Black);
        EXPECT_EQ(image.Pixel(401, rows - 1), White);
    }
}

// --- Painting several panels at once -------------------------------------------------------

// Adds one to every pixel of the lines asked for, so that a line painted twice, or a pixel
// painted outside its area, shows.
void CountLines(const PaintArea& area, int32_t top, int32_t bottom)
{
    // Lines run from top up to but not including bottom, a part of the area that the painter
    // chooses; the columns come from the area itself. An empty or inverted rectangle leaves a loop
    // with nothing to do.
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = area.Rect.Left; x < area.Rect.Right; ++x) ++area.Bitmap->ScanLine(y)[x];
}

struct PaintingCase {
    const char* Name;
    std::vector<TRect> BeforeStart;  // none started: no Start at all
    std::vector<TRect> AfterStart;
    std::vector<TRect> AfterFinish;
    bool Started = true;
};

// Every line of every area is painted exactly once, and nothing else, whether its area came
// before the threads were set to work, while they were, or after; also with more areas than
// the painting holds, and with empty ones.
TEST(PanelPainting, EveryLineOfEveryAreaIsPaintedOnceWhenItWasAdded)
{
    const TRect image { 8, 8, 1032, 1032 };
    const std::vector<TRect> bars = { { 1040, 8, 1104, 1032 }, { 1110, 8, 1174, 1032 }, { 8, 1040, 1032, 1104 },
        { 8, 1110, 1032, 1174 } };
    std::vector<TRect> many;
    // Four areas more than the painting holds, each one pixel wide with gaps between them. Each is
    // a line shorter at both ends than the one before, so no two cover the same lines.
    for (int32_t i = 0; i < PanelPainting::MostAreas + 4; ++i)
        many.push_back({ 1200 + 3 * i, 8 + i, 1201 + 3 * i, 1033 - i });
    many.push_back({ 1260, 8, 1400, 11 });
    // No width, no height, and a left edge beyond the right one: three ways for an area to hold no
    // pixel.
    const std::vector<TRect> empties = { { 1300, 20, 1300, 40 }, { 1300, 20, 1400, 20 }, { 1400, 30, 1300, 50 } };
    std::vector<TRect> barsAndEmpties = bars;
    // Put after the first bar, so an empty area is met between areas that have work in them.
    barsAndEmpties.insert(barsAndEmpties.begin() + 1, empties.begin(), empties.end());
    const PaintingCase cases[] = {
        { "image ahead, bars after the start", { image }, bars, {} },
        { "all ahead", { image, bars[0], bars[1], bars[2], bars[3] }, {}, {} },
        { "none ahead", {}, { image, bars[0], bars[1] }, {} },
        { "never started", { image, bars[0] }, {}, {}, false },
        { "more areas than the painting holds", { image }, many, {} },
        { "empty areas among them", { empties[0] }, barsAndEmpties, {} },
        { "areas after the finish", { image }, { bars[0] }, { bars[1], bars[2] } },
        { "nothing at all", {}, {}, {} },
    };
    Bitmap32 bitmap;
    bitmap.SetSize(1400, 1180);
    for (const PaintingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Repeated because the threads share out the lines differently from run to run, and a line
        // painted twice may not show up the first time.
        for (int32_t run = 0; run < 4; ++run) {
            bitmap.Fill(0);
            {
                // The inner scope destroys the painting before the bitmap is read.
                PanelPainting painting;
                for (const TRect& rect : c.BeforeStart) painting.Add({ CountLines, &bitmap, nullptr, rect });
                // Without a start no threads are set to work, and Finish has to see that the areas
                // already added are painted.
                if (c.Started)
                    painting.Start();
                for (const TRect& rect : c.AfterStart) painting.Add({ CountLines, &bitmap, nullptr, rect });
                painting.Finish();
                // No second Finish follows, so these areas must be complete by the time the
                // painting is gone.
                for (const TRect& rect : c.AfterFinish) painting.Add({ CountLines, &bitmap, nullptr, rect });
            }
            // The same areas counted by one thread with no painting object, which gives 1 for each
            // covered pixel and 0 elsewhere.
            Bitmap32 expected;
            expected.SetSize(bitmap.Width(), bitmap.Height());
            expected.Fill(0);
            for (const auto* list : { &c.BeforeStart, &c.AfterStart, &c.AfterFinish })
                for (const TRect& rect : *list) CountLines({ CountLines, &expected, nullptr, rect }, rect.Top, rect.Bottom);
            ASSERT_EQ(Mismatch(PictureOf(bitmap), expected), "") << "run " << run;
        }
    }
}

// A main window whose repaint fails while Failures lasts, as one does whose glyph cache or
// damage list cannot grow.
class FailingPaintForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    void FormPaint() override
    {
        // Throws before the base class has drawn anything, then counts down, so a value of 1 fails
        // one repaint and lets the next succeed.
        if (Failures > 0) {
            --Failures;
            throw std::runtime_error("The repaint failed");
        }
        TMainForm::FormPaint();
    }
    int32_t Failures = 0;
};

// A V's repaint is done beside the build; when it fails, its error box opens only once the
// build is whole (the box's event loop draws, and may build), and the repaint is done again,
// whole, before the window is shown.
TEST(DisplayPaintFailure, ARepaintThatFailsBesideTheBuildIsReportedAfterItAndDoneAgain)
{
    FailingPaintForm* form = nullptr;
    // The second argument creates the main window, so the program runs with the failing form; the
    // reference capture hands its address back to the test.
    StartProgram({}, [&form](int argc, char** argv) {
        form = Application::Instance().CreateForm<FailingPaintForm>(argc, argv);
    });
    ASSERT_NE(form, nullptr);
    for (int32_t k = 0; k < BufferLength; ++k)
        SignalBuffer[k] = static_cast<int16_t>((k * 37 + (k / 64) * (k / 64)) % 20000 - 10000);
    std::vector<uint16_t> valuesWhenReported;
    // The callback copies the spectrogram's values at the moment the error box opens, so they can
    // be compared with a complete build later.
    BoxRecorder recorder([&valuesWhenReported](const MessageBoxInfo&) {
        valuesWhenReported.assign(SpectrogramByRow, SpectrogramByRow + SpectrogramColumns * SpectrogramRows(ZoomLevel));
    });
    // The V's layout, drawn as the event loop draws once its queue is empty (a key sent
    // through the queue may come due a frame before the build, on a slow machine).
    ZoomLevel = ZoomLevel == MaxZoomLevel ? 0 : ZoomLevel + 1;
    form->ScheduleLayout();
    // Set after the start-up and its own repaints, so the failure meets the drawing below.
    form->Failures = 1;
    // The true stands for an empty event queue, which lets the build go ahead. Guard turns the
    // exception into the error box that the recorder catches.
    Application::Instance().Guard([form] { form->DrawPending(true); });
    ASSERT_EQ(form->Failures, 0) << "the drawing did not repaint";
    // The repeat may already have been done inside the drawing or may still be waiting; either way
    // the window is painted before it is examined.
    if (form->PaintPending())
        form->PaintNow();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { "The repaint failed" });
    const std::vector<uint32_t> shown = PixelsOf(form->ClientBitmap());
    // A full repaint over the window must change nothing if the repeated one was complete.
    form->Invalidate();
    Pump();
    EXPECT_TRUE(PixelsOf(form->ClientBitmap()) == shown) << "the failed repaint was not done again";
    // Builds the same signal at the same zoom again as the reference. An empty copy would compare
    // as equal, so this check relies on the one above that the box did open.
    BuildSpectrogram();
    EXPECT_TRUE(std::equal(valuesWhenReported.begin(), valuesWhenReported.end(), SpectrogramByRow))
        << "the error box opened while the spectrogram was being built";
    StopProgram();
}

} // namespace
