// The four bar panels: energy over time and over frequency, and the spectrogram row and
// column under the cursor. A bar is black and proportional up to level 1 and full length in
// a heat colour above it (ColourTables.h).
#include "main/MainForm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "main/ChangedRuns.h"
#include "main/ColourTables.h"
#include "main/PanelPainting.h"
#include "main/PixelMasks.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

constexpr int32_t MaxBars = std::max(SpectrogramColumns, MaxSpectrogramRows);

// The bars of one panel, ready to be drawn: pixel colour and length by index.
struct BarSet {
    uint32_t Pixel[MaxBars];
    int32_t Length[MaxBars];
    int32_t Count = 0;

    void Set(int32_t i, const Bar& bar)
    {
        Pixel[i] = ColorToPixel(bar.Color);
        Length[i] = bar.Length;
    }
};

// Bars of spectrogram values.
KeptLevelTable<Bar, BuildLevelBarTable> ValueBars;

// Energy sums exceed the 16-bit range of the value tables, so each bar's code is looked up
// in the runs of codes kept for the panel's peak; the bars are kept with the sums, peak
// and gain they came from, since every mouse move redraws these panels with unchanged inputs.
class EnergyBars {
public:
    const BarSet& For(const int32_t* energies, int32_t count, int32_t peak)
    {
        count = std::clamp(count, 0, MaxBars);
        if (count != m_bars.Count || peak != m_peak || GainShift != m_gain
            || std::memcmp(energies, m_energies, sizeof(int32_t) * static_cast<std::size_t>(count)) != 0) {
            std::memcpy(m_energies, energies, sizeof(int32_t) * static_cast<std::size_t>(count));
            m_peak = peak;
            m_gain = GainShift;
            m_bars.Count = count;
            int32_t largest = 0;
            for (int32_t i = 0; i < count; ++i) largest = std::max(largest, energies[i]);
            m_runs.Reach(std::max(peak, 1), static_cast<uint64_t>(largest) << GainShift);
            for (int32_t i = 0; i < count; ++i) {
                const uint64_t energy = static_cast<uint64_t>(std::max(energies[i], 0));
                m_bars.Set(i, LevelCodeBar(m_runs.CodeOf(energy << GainShift)));
            }
        }
        return m_bars;
    }

private:
    BarSet m_bars;
    LevelRuns m_runs { BarLength };
    int32_t m_energies[MaxBars] = {};
    int32_t m_peak = -1;
    int32_t m_gain = -1;
};

EnergyBars TimeEnergyBars;
EnergyBars FreqEnergyBars;

// The cursor panels as drawn: their bars, and what the bars and captions were drawn from.
struct CursorLook {
    int32_t Peak = -1;
    int32_t Gain = -1;
    bool Hex = false;
    TSize History;
    TSize Spectrum;
    int32_t Rows = 0;
    bool operator==(const CursorLook&) const = default;
};
BarSet RowHistoryBars;
BarSet SpectrumBars;
// The spectrogram values the cursor panels' bars were drawn from, by bar.
uint16_t RowHistoryValues[MaxBars];
uint16_t SpectrumValues[MaxBars];
CursorLook DrawnCursorLook;

// What the changed bars cover in a panel `height` high: of columns standing up from the
// bottom, or of lines going right from the left edge, bar 0 the bottom one.
TRect InColumns(const ChangedRuns& bars, int32_t height)
{
    return bars.Empty() ? TRect {} : TRect { bars.First, height - bars.End, bars.Last + 1, height - bars.From };
}

TRect InLines(const ChangedRuns& bars, int32_t height)
{
    return bars.Empty() ? TRect {} : TRect { bars.From, height - 1 - bars.Last, bars.End, height - bars.First };
}

// Stores bar i, `extent` the panel's size along the bars, and adds the pixels along it that
// differ: those between the old and the new length, or all up to the longer in a new colour.
void SetBar(BarSet& bars, int32_t i, const Bar& bar, int32_t extent, ChangedRuns& changes)
{
    const uint32_t pixel = ColorToPixel(bar.Color);
    const int32_t length = std::clamp(bar.Length, 0, extent);
    const int32_t oldLength = std::clamp(bars.Length[i], 0, extent);
    const int32_t first = pixel != bars.Pixel[i] ? 0 : std::min(length, oldLength);
    const int32_t end = std::max(length, oldLength);
    bars.Pixel[i] = pixel;
    bars.Length[i] = bar.Length;
    changes.Add(first < end, i, first, end);
}

// Pixels of a line of a vertical-bar panel: white, or the colour of the bars at least
// `reach` long.
template <int32_t Count>
void PaintBarsCrossing(uint32_t* __restrict line, const uint32_t* __restrict pixels,
    const int32_t* __restrict lengths, int32_t reach)
{
    for (int32_t i = 0; i < Count; ++i) {
        const uint32_t shorter = LessMask(lengths[i], reach);
        line[i] = (WhitePixel & shorter) | (pixels[i] & ~shorter);
    }
}

// Pixels from..to − 1 of such a line.
void PaintBarsCrossingLine(uint32_t* line, const BarSet& bars, int32_t from, int32_t to, int32_t reach)
{
    int32_t i = from;
    for (; i + PixelBlock <= to; i += PixelBlock) PaintBarsCrossing<PixelBlock>(line + i, bars.Pixel + i, bars.Length + i, reach);
    for (; i < to; ++i) PaintBarsCrossing<1>(line + i, bars.Pixel + i, bars.Length + i, reach);
}

// Pixels of a line of a horizontal-bar panel from `first` on: the bar's colour before
// `length`, white from there.
template <int32_t Count>
void PaintBarAlong(uint32_t* __restrict line, int32_t first, uint32_t pixel, int32_t length)
{
    for (int32_t x = 0; x < Count; ++x) {
        const uint32_t inside = LessMask(first + x, length);
        line[x] = (pixel & inside) | (WhitePixel & ~inside);
    }
}

// Pixels from..to − 1 of such a line.
void PaintBarAlongLine(uint32_t* line, int32_t from, int32_t to, uint32_t pixel, int32_t length)
{
    int32_t x = from;
    for (; x + PixelBlock <= to; x += PixelBlock) PaintBarAlong<PixelBlock>(line + x, x, pixel, length);
    for (; x < to; ++x) PaintBarAlong<1>(line + x, x, pixel, length);
}

// The white background and bar i as the line from (i, Hp − 1) to (i, Hp − 1 − length),
// which fills the bottom `length` pixels of column i, in `area` of the panel. Done line by
// line, so that every pixel is written once and in memory order.
void PaintVerticalBars(Bitmap32& bitmap, const BarSet& bars, const TRect& area)
{
    const int32_t height = bitmap.Height();
    const int32_t barsEnd = std::clamp(std::min(bars.Count, bitmap.Width()), area.Left, area.Right);
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        uint32_t* line = bitmap.ScanLine(y);
        PaintBarsCrossingLine(line, bars, area.Left, barsEnd, height - y);  // a bar covers line y when it is this long
        std::fill(line + barsEnd, line + area.Right, WhitePixel);
    }
}

// The white background and bar r as the line from (0, Hp − 1 − r) to (length, Hp − 1 − r):
// the leftmost `length` pixels of that line, row 0 at the bottom; in `area` of the panel.
void PaintHorizontalBars(Bitmap32& bitmap, const BarSet& bars, const TRect& area)
{
    const int32_t height = bitmap.Height();
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        const int32_t r = height - 1 - y;
        const bool barred = r < bars.Count;
        PaintBarAlongLine(bitmap.ScanLine(y), area.Left, area.Right, barred ? bars.Pixel[r] : WhitePixel,
            barred ? bars.Length[r] : 0);
    }
}

// The same for lines top..bottom − 1 of a painting's area (PanelPainting), whose data are the bars.
void PaintVerticalBarLines(const PaintArea& area, int32_t top, int32_t bottom)
{
    PaintVerticalBars(*area.Bitmap, *static_cast<const BarSet*>(area.Data), { area.Rect.Left, top, area.Rect.Right, bottom });
}

void PaintHorizontalBarLines(const PaintArea& area, int32_t top, int32_t bottom)
{
    PaintHorizontalBars(*area.Bitmap, *static_cast<const BarSet*>(area.Data), { area.Rect.Left, top, area.Rect.Right, bottom });
}

// Bars 0..count − 1 of `set` from spectrogram values through the value bars, `extent` the
// panel's size along them. Where the values are those the bars were drawn from, under the
// same gain and peak, the bars stay: runs of such are passed over a block at a time.
ChangedRuns SetValueBars(
    BarSet& set, const uint16_t* values, uint16_t* drawn, int32_t count, int32_t extent, bool afresh)
{
    constexpr int32_t Block = 16;
    const Bar* bars = ValueBars.For(SpectrogramPeak, GainShift);
    ChangedRuns changes;
    set.Count = count;
    for (int32_t first = 0; first < count; first += Block) {
        const int32_t end = std::min(first + Block, count);
        const auto bytes = static_cast<std::size_t>(end - first) * sizeof(uint16_t);
        if (!afresh && std::memcmp(values + first, drawn + first, bytes) == 0)
            continue;
        for (int32_t i = first; i < end; ++i) SetBar(set, i, bars[values[i]], extent, changes);
        std::memcpy(drawn + first, values + first, bytes);
    }
    return changes;
}

// The magnitude that fills a bar exactly at the current gain: Round(peak / 2^gain), halves
// to even, and at least 1.
int32_t FullScaleValue()
{
    const long double value = static_cast<long double>(SpectrogramPeak) / static_cast<long double>(1u << GainShift);
    return std::max<int32_t>(1, static_cast<int32_t>(nearbyintl(value)));
}

} // namespace

// The white background and the bars are written in one pass by the painters.
void TMainForm::RenderEnergyPanels(PanelPainting& painting)
{
    Bitmap32& time = TimeEnergyPanel.Bitmap;
    painting.Add({ PaintVerticalBarLines, &time, &TimeEnergyBars.For(ColumnEnergy, SpectrogramColumns, ColumnEnergyPeak), Whole(time) });
    Bitmap32& frequency = FreqEnergyPanel.Bitmap;
    painting.Add({ PaintHorizontalBarLines, &frequency,
        &FreqEnergyBars.For(RowEnergy, SpectrogramRows(ZoomLevel), RowEnergyPeak), Whole(frequency) });
}

void TMainForm::DrawEnergyCaptions()
{
    static const std::string Title = "Integral Energy";
    DrawCaption(TimeEnergyPanel, CaptionCorner::TopRight, Title);
    DrawCaption(TimeEnergyPanel, CaptionCorner::TopLeft, DecimalWithUnit(uint64_t { 1 } << GainShift, "x"));
}

// A move changes the bars of one panel or both; the others keep their pixels. A move's few
// changed bars are painted at once; panels drawn whole go to the painting.
void TMainForm::RenderCursorPanels(PanelPainting& painting)
{
    const int32_t rows = std::min(SpectrogramRows(ZoomLevel), MaxBars);
    Bitmap32& history = RowHistoryPanel.Bitmap;
    Bitmap32& spectrum = SpectrumPanel.Bitmap;
    const CursorLook look { SpectrogramPeak, GainShift, HexDisplay, { history.Width(), history.Height() },
        { spectrum.Width(), spectrum.Height() }, rows };
    const bool afresh = TakeAfresh(RedrawCursor) || look != DrawnCursorLook;
    DrawnCursorLook = look;

    // The row from the build's row copy: one run of memory instead of a value per column.
    const uint16_t* cursorRow = SpectrogramByRow + CursorRow * SpectrogramColumns;
    const TRect rowChanged = InColumns(
        SetValueBars(RowHistoryBars, cursorRow, RowHistoryValues, SpectrogramColumns, history.Height(), afresh),
        history.Height());
    const TRect historyArea = afresh ? Whole(history) : ClippedTo(rowChanged, history);
    if (!historyArea.Empty()) {
        if (afresh)
            painting.Add({ PaintVerticalBarLines, &history, &RowHistoryBars, historyArea });
        else
            PaintVerticalBars(history, RowHistoryBars, historyArea);
        m_rowHistoryChange.Add(historyArea);
        m_historyCaptionsDue = historyArea;
        if (!afresh)
            DrawCursorCaptions();
    }

    const uint16_t* cursorColumn = Spectrogram + CursorColumn * rows;
    const TRect columnChanged = InLines(
        SetValueBars(SpectrumBars, cursorColumn, SpectrumValues, rows, spectrum.Width(), afresh), spectrum.Height());
    const TRect spectrumArea = afresh ? Whole(spectrum) : ClippedTo(columnChanged, spectrum);
    if (!spectrumArea.Empty()) {
        if (afresh)
            painting.Add({ PaintHorizontalBarLines, &spectrum, &SpectrumBars, spectrumArea });
        else
            PaintHorizontalBars(spectrum, SpectrumBars, spectrumArea);
        m_spectrumChange.Add(spectrumArea);
    }
}

// The row history's captions over what RenderCursorPanels painted of it, once that is painted.
void TMainForm::DrawCursorCaptions()
{
    static const std::string Title = "Specific Energy";
    const TRect area = m_historyCaptionsDue;
    if (area.Empty())
        return;
    m_historyCaptionsDue = {};
    Bitmap32& history = RowHistoryPanel.Bitmap;
    const std::string fullScale = FormatValue(FullScaleValue());
    const PanelCaption captions[] = { { CaptionCorner::TopRight, Title }, { CaptionCorner::TopLeft, fullScale } };
    RedrawCaptions(RowHistoryPanel, captions, area, m_rowHistoryChange,
        [&](const TRect& box) { PaintVerticalBars(history, RowHistoryBars, box); });
}
