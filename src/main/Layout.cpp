// The main window's geometry, the copy of a panel with its sunken frame, the corner
// captions, the status line, the message over the waveform and the repaint.
#include "main/MainForm.h"

#include <algorithm>
#include <cstring>

#include "main/ColourTables.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/RowRuns.h"

namespace {

constexpr int32_t Margin = 10;
constexpr int32_t BarPanelSize = BarLength;  // a full-length bar fills its panel
constexpr int32_t GapUnderWave = 16;
constexpr int32_t Gap = 8;
constexpr int32_t StatusGap = 4;
constexpr int32_t FrameReach = 3;  // the outer ring of a panel's frame lies this far outside it

TRect RectOf(const PanelPlace& place)
{
    return { place.Left, place.Top, place.Left + place.Width, place.Top + place.Height };
}

void Place(PanelBitmap& panel, PanelPlace& place, PanelPlace where)
{
    place = where;
    panel.Bitmap.SetSizeForOverwrite(place.Width, place.Height);
}

// A panel whose pixels are those of its place in the window; the window's resize at the
// end of the layout points it at the resized storage.
void PlaceInWindow(PanelBitmap& panel, PanelPlace& place, PanelPlace where, Bitmap32& window)
{
    place = where;
    panel.Bitmap.ViewInto(window, RectOf(place));
}

// Corner 0 top right, 1 top left, 2 bottom left, 3 bottom right.
bool IsRightCorner(CaptionCorner corner)
{
    return corner == CaptionCorner::TopRight || corner == CaptionCorner::BottomRight;
}

bool IsTopCorner(CaptionCorner corner)
{
    return corner == CaptionCorner::TopRight || corner == CaptionCorner::TopLeft;
}

} // namespace

void TMainForm::CreatePanelBitmap(PanelBitmap& panel)
{
    panel.Bitmap.SetSize(0, 0);
    UsePanelFont(panel.Canvas.Font);
}

std::array<PanelBitmap*, TMainForm::PanelCount> TMainForm::Panels()
{
    return { &WavePanel, &TimeEnergyPanel, &RowHistoryPanel, &SpectrogramPanel, &SpectrumPanel, &FreqEnergyPanel };
}

std::array<const PanelPlace*, TMainForm::PanelCount> TMainForm::PanelPlaces() const
{
    return { &WavePlace, &TimeEnergyPlace, &RowHistoryPlace, &SpectrogramPlace, &SpectrumPlace, &FreqEnergyPlace };
}

// Everything a layout changes takes effect at once; the spectrogram build and the drawing
// wait for the next present, so that a run of zoom changes builds and draws only the last.
void TMainForm::ScheduleLayout()
{
    PlaceWindow(ZoomLevel);
    // The repaint erases the window in its colour and copies every panel once.
    Invalidate();

    MagnifyWave = false;
    GainShift = 0;
    CursorColumn = 0;
    CursorRow = 0;

    m_spectrogramStale = true;
    Redraw(RedrawPanels);
    RedrawAfresh(RedrawPanels);
    ShowStatus(std::string());
}

// The panels' places and sizes and the window's size for `zoom`; it reads nothing of the
// signal.
void TMainForm::PlaceWindow(int32_t zoom)
{
    const int32_t rows = SpectrogramRows(zoom);
    const int32_t charHeight = static_cast<int32_t>(CharHeight);
    m_panelsUndrawn = true;

    Place(WavePanel, WavePlace, { Margin, Margin, PanelWidth, WaveHeight });
    PlaceInWindow(TimeEnergyPanel, TimeEnergyPlace,
        { Margin, WavePlace.Top + WavePlace.Height + GapUnderWave, PanelWidth, BarPanelSize }, ClientBitmap());
    PlaceInWindow(RowHistoryPanel, RowHistoryPlace,
        { Margin, TimeEnergyPlace.Top + BarPanelSize + Gap, PanelWidth, BarPanelSize }, ClientBitmap());
    PlaceInWindow(SpectrogramPanel, SpectrogramPlace,
        { Margin, RowHistoryPlace.Top + BarPanelSize + Gap, PanelWidth, rows }, ClientBitmap());
    PlaceInWindow(SpectrumPanel, SpectrumPlace,
        { SpectrogramPlace.Left + PanelWidth + Gap, SpectrogramPlace.Top, BarPanelSize, rows }, ClientBitmap());
    PlaceInWindow(FreqEnergyPanel, FreqEnergyPlace,
        { SpectrumPlace.Left + BarPanelSize + Gap, SpectrogramPlace.Top, BarPanelSize, rows }, ClientBitmap());
    StatusLine = { Margin, SpectrogramPlace.Top + rows + StatusGap, PanelWidth, charHeight };
    std::size_t i = 0;
    for (const PanelPlace* place : PanelPlaces())
        m_panelRects[i++] = RectOf(*place);

    const int32_t clientWidth = SpectrumPlace.Width + SpectrumPlace.Left + Gap + FreqEnergyPlace.Width + Margin;
    const int32_t clientHeight = StatusLine.Top + charHeight + StatusGap;
    SetClientSize(clientWidth, clientHeight);
}

void TMainForm::LayoutWindow()
{
    ScheduleLayout();
    DrawNow();
}

// The panel copied onto the window in its frame. Only the rows that differ from what the
// window holds are copied and recorded as damage, and the frame is drawn only when it is
// not there already: a repaint or a redrawn energy panel copies whole panels of which most
// rows may come out as they were, and the screen needs only the rest. (A mouse move's
// changed pixels are known already and go through PaintPanelChange.)
void TMainForm::PaintPanel(const Bitmap32& bitmap, int32_t left, int32_t top)
{
    CopyChangedPanelRows(bitmap, left, top);
    if (!FrameShown(bitmap, left, top))
        PaintFrame(bitmap, left, top);
}

void TMainForm::CopyChangedPanelRows(const Bitmap32& bitmap, int32_t left, int32_t top)
{
    Bitmap32& window = ClientBitmap();
    const TRect landing = LandingRect(window, left, top, bitmap, Whole(bitmap));
    const auto count = static_cast<std::size_t>(landing.Width());
    const int64_t sourceLeft = int64_t { landing.Left } - left;
    const auto copyChanged = [&](int32_t y) {
        uint32_t* shown = window.ScanLine(y) + landing.Left;
        const uint32_t* source = bitmap.ScanLine(static_cast<int32_t>(int64_t { y } - top)) + sourceLeft;
        if (std::memcmp(shown, source, count * sizeof(uint32_t)) == 0)
            return false;
        CopyPixels(shown, source, count);
        return true;
    };
    // Changed rows close together share one rectangle of damage and rows far apart get two:
    // the damage stays small (what is uploaded) without a rectangle for every row.
    ForEachRunOfChangedRows(landing.Top, landing.Bottom, copyChanged, [&](int32_t runTop, int32_t runBottom) {
        window.AddDamage({ landing.Left, runTop, landing.Right, runBottom });
    });
}

// Two rings at 2 and 3 pixels outside the image, shadow on the left and top and highlight on
// the right and bottom. Each line covers its start and not its end, so the top-left and
// bottom-left corners end up in shadow and the two right corners in highlight.
void TMainForm::PaintFrame(const Bitmap32& bitmap, int32_t left, int32_t top)
{
    Canvas& canvas = GetCanvas();
    const int32_t right = left + bitmap.Width() - 1;
    const int32_t bottom = top + bitmap.Height() - 1;
    for (int32_t k = 2; k <= FrameReach; ++k) {
        canvas.Pen.Color = clBtnShadow;
        canvas.MoveTo(left - k, bottom + k);
        canvas.LineTo(left - k, top - k);
        canvas.LineTo(right + k, top - k);
        canvas.Pen.Color = clBtnHighlight;
        canvas.LineTo(right + k, bottom + k);
        canvas.LineTo(left - k, bottom + k);
    }
}

// Whether every pixel PaintFrame draws is on the window already, ring by ring: the left
// side from its bottom corner up to below the top one and the top side from its left
// corner on in shadow, the right side from its top corner down and the bottom side from
// its right corner back in highlight. Pixels outside the window never count as shown.
// The sides are read in one walk down the rows, every ring's pixels of a row together:
// each row of a tall panel's sides is a cache line and a page of its own.
bool TMainForm::FrameShown(const Bitmap32& bitmap, int32_t left, int32_t top)
{
    const Bitmap32& window = ClientBitmap();
    const uint32_t shadow = ColorToPixel(clBtnShadow);
    const uint32_t highlight = ColorToPixel(clBtnHighlight);
    const int64_t right = int64_t { left } + bitmap.Width() - 1;
    const int64_t bottom = int64_t { top } + bitmap.Height() - 1;
    // The outer ring's corners are the frame's farthest pixels.
    if (left - FrameReach < 0 || top - FrameReach < 0 || right + FrameReach >= window.Width()
        || bottom + FrameReach >= window.Height())
        return false;
    const auto rowIs = [&](int64_t y, int64_t fromX, int64_t toX, uint32_t pixel) {
        const uint32_t* row = window.ScanLine(static_cast<int32_t>(y));
        return std::all_of(row + fromX, row + toX + 1, [&](uint32_t shown) { return shown == pixel; });
    };
    for (int64_t k = 2; k <= FrameReach; ++k)
        if (!rowIs(top - k, left - k, right + k - 1, shadow) || !rowIs(bottom + k, left - k + 1, right + k, highlight))
            return false;
    for (int64_t y = top - FrameReach; y <= bottom + FrameReach; ++y) {
        const uint32_t* row = window.ScanLine(static_cast<int32_t>(y));
        bool shown = true;
        for (int64_t k = 2; k <= FrameReach; ++k) {
            shown = shown && (y < top - k + 1 || y > bottom + k || row[left - k] == shadow);
            shown = shown && (y < top - k || y > bottom + k - 1 || row[right + k] == highlight);
        }
        if (!shown)
            return false;
    }
    return true;
}

void PanelChange::Add(const TRect& rect)
{
    Changed = Bounding(Changed, rect);
}

// Only the changed rectangle is copied (or, for a panel drawn in place, only recorded) as
// damage: the rest of the panel and its frame are on the window already.
void TMainForm::PaintPanelChange(Bitmap32& bitmap, const PanelPlace& place, PanelChange& change)
{
    if (!change.WindowHolds) {
        PaintPanelInPlace(bitmap, place);
        change.Shown();
        return;
    }
    if (bitmap.Owner() == &ClientBitmap())
        bitmap.AddDamage(change.Changed);
    else
        GetCanvas().CopyBitmap(place.Left, place.Top, bitmap, change.Changed);
    change.Changed = {};
}

void TMainForm::PaintWavePanel()
{
    PaintPanel(WavePanel.Bitmap, WavePlace.Left, WavePlace.Top);
    m_waveChange.Shown();
}

void TMainForm::PaintWaveChange()
{
    PaintPanelChange(WavePanel.Bitmap, WavePlace, m_waveChange);
}

// A panel drawn in place, in the window (PlaceWindow), is only recorded for the screen, with
// its frame drawn where missing; one that holds its own pixels (the waveform, and every panel
// before the first layout and after the teardown) is copied.
void TMainForm::PaintPanelInPlace(Bitmap32& bitmap, const PanelPlace& place)
{
    if (bitmap.Owner() != &ClientBitmap()) {
        PaintPanel(bitmap, place.Left, place.Top);
        return;
    }
    bitmap.AddDamage(Whole(bitmap));
    if (!FrameShown(bitmap, place.Left, place.Top))
        PaintFrame(bitmap, place.Left, place.Top);
}

void TMainForm::PaintEnergyPanels()
{
    PaintPanelInPlace(TimeEnergyPanel.Bitmap, TimeEnergyPlace);
    PaintPanelInPlace(FreqEnergyPanel.Bitmap, FreqEnergyPlace);
}

void TMainForm::PaintSpectrogramPanel()
{
    PaintPanelInPlace(SpectrogramPanel.Bitmap, SpectrogramPlace);
}

void TMainForm::PaintCursorPanels()
{
    PaintPanelInPlace(RowHistoryPanel.Bitmap, RowHistoryPlace);
    PaintPanelInPlace(SpectrumPanel.Bitmap, SpectrumPlace);
    m_rowHistoryChange.Shown();
    m_spectrumChange.Shown();
}

void TMainForm::PaintCursorChanges()
{
    PaintPanelChange(RowHistoryPanel.Bitmap, RowHistoryPlace, m_rowHistoryChange);
    PaintPanelChange(SpectrumPanel.Bitmap, SpectrumPlace, m_spectrumChange);
}

// The text's cell, which TextOut fills or clips to: its advances wide and a line high.
TRect TMainForm::CaptionBox(PanelBitmap& panel, CaptionCorner corner, const std::string& text)
{
    Canvas& canvas = panel.Canvas;
    const int32_t halfChar = static_cast<int32_t>(CharWidth / 2);
    const int32_t eighthLine = static_cast<int32_t>(CharHeight / 8);
    const int32_t width = canvas.TextWidth(text);
    const int32_t x = IsRightCorner(corner) ? panel.Bitmap.Width() - 1 - halfChar - width : halfChar;
    const int32_t y = IsTopCorner(corner)
        ? eighthLine
        : panel.Bitmap.Height() - 1 - eighthLine - static_cast<int32_t>(CharHeight);
    return { x, y, x + width, y + canvas.TextHeight(text) };
}

TRect ClippedTo(const TRect& rect, const Bitmap32& bitmap)
{
    return { std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, bitmap.Width()),
        std::min(rect.Bottom, bitmap.Height()) };
}

// A caption is drawn again when its cell meets the changed part or the cell of another
// caption drawn again: blended twice over the same picture, its pixels would come out
// different, so each cell drawn again is painted whole first.
uint32_t TMainForm::CaptionsTouching(PanelBitmap& panel, std::span<const PanelCaption> captions, const TRect& changed,
    std::array<TRect, MostCaptions>& boxes)
{
    const std::size_t count = std::min(captions.size(), boxes.size());
    boxes.fill({});
    for (std::size_t i = 0; i < count; ++i)
        boxes[i] = ClippedTo(CaptionBox(panel, captions[i].Corner, captions[i].Text), panel.Bitmap);
    uint32_t redraw = 0;
    for (bool grown = true; grown;) {
        grown = false;
        for (std::size_t i = 0; i < count; ++i) {
            if ((redraw >> i & 1) != 0)
                continue;
            bool touches = Overlap(boxes[i], changed);
            for (std::size_t j = 0; j < count; ++j)
                touches = touches || ((redraw >> j & 1) != 0 && Overlap(boxes[i], boxes[j]));
            if (touches) {
                redraw |= 1u << i;
                grown = true;
            }
        }
    }
    return redraw;
}

void TMainForm::DrawCaption(PanelBitmap& panel, CaptionCorner corner, const std::string& text)
{
    Canvas& canvas = panel.Canvas;
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font.Color = clSkyBlue;
    const TRect box = CaptionBox(panel, corner, text);
    canvas.TextOut(box.Left, box.Top, text);
}

void TMainForm::SetStatusText(const std::string& text)
{
    StatusText = text;
    PaintStatusLine();
}

void TMainForm::ShowStatus(const std::string& text)
{
    StatusText = text;
    Redraw(RedrawStatus);
}

// The line in the face colour with the text centred on it.
void TMainForm::PaintStatusLine()
{
    PaintStatusText(RectOf(StatusLine), PlaceStatusText());
}

// Only the columns the old or the new text may cover are painted: the rest of the line is
// in the face colour whichever text stands on it. Until the whole line has been painted at
// its place, it is painted whole.
void TMainForm::PaintStatusChange()
{
    const TRect line = RectOf(StatusLine);
    if (m_statusShown.Line != line) {
        PaintStatusLine();
        return;
    }
    const StatusPlacement text = PlaceStatusText();
    const TRect reach = Bounding(m_statusShown.Text, text.Reach);
    if (!reach.Empty())
        PaintStatusText({ reach.Left, line.Top, reach.Right, line.Bottom }, text);
}

void TMainForm::PaintStatusText(const TRect& area, const StatusPlacement& text)
{
    Canvas& canvas = GetCanvas();
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = clBtnFace;
    canvas.Font.Color = clBtnText;
    canvas.TextRect(area.Left, area.Top, area.Right, area.Bottom, text.X, StatusLine.Top, StatusText);
    m_statusShown = { RectOf(StatusLine), text.Reach };
}

TMainForm::StatusPlacement TMainForm::PlaceStatusText()
{
    Canvas& canvas = GetCanvas();
    const int32_t x = StatusLine.Left + (StatusLine.Width - canvas.TextWidth(StatusText)) / 2;
    const TRect reach = canvas.TextReach(x, StatusLine.Top, StatusText);
    const TRect line = RectOf(StatusLine);
    return { x, { std::max(reach.Left, line.Left), line.Top, std::min(reach.Right, line.Right), line.Bottom } };
}

// Drawn on the window only: the waveform bitmap keeps its trace, so the next copy of the
// panel replaces the message. The drawing still pending is done first, so that it cannot
// wipe the message before it has been seen; the message is shown at once.
void TMainForm::WaveMessage(const std::string& text)
{
    DrawNow();
    m_waveChange.WindowHolds = false;
    Canvas& canvas = GetCanvas();
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Font.Color = clRed;
    const int32_t x = WavePlace.Left + (WavePlace.Width - canvas.TextWidth(text)) / 2;
    const int32_t y = WavePlace.Top + (WavePanel.Bitmap.Height() - static_cast<int32_t>(CharHeight)) / 2;
    canvas.TextRect(WavePlace.Left, WavePlace.Top, WavePlace.Left + WavePlace.Width,
        WavePlace.Top + WavePlace.Height, x, y, text);
    Present();
}

void TMainForm::FormPaint()
{
    if (m_panelsUndrawn) {
        for (PanelBitmap* panel : Panels())
            panel->Bitmap.Fill(ColorToPixel(clWhite));
        m_panelsUndrawn = false;
    }
    PaintWavePanel();
    PaintEnergyPanels();
    PaintSpectrogramPanel();
    PaintCursorPanels();
    PaintStatusLine();
}
