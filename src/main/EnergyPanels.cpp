// The four bar panels: energy over time and over frequency, and the spectrogram row and
// column under the cursor. A bar is black and proportional up to level 1 and full length in
// a heat colour above it (ColourTables.h).
#include "main/MainForm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "main/ColourTables.h"
#include "main/PixelMasks.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

constexpr uint32_t WhitePixel = ColorToPixel(clWhite);
constexpr int32_t MaxBars = 1024;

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

// Bars of spectrogram values for the gain and peak they were built for.
Bar ValueBars[LevelTableSize];
int32_t ValueBarsPeak = -1;
int32_t ValueBarsGain = -1;

const Bar* ValueBarTable()
{
    if (ValueBarsPeak != SpectrogramPeak || ValueBarsGain != GainShift) {
        BuildLevelBarTable(ValueBars, SpectrogramPeak, GainShift);
        ValueBarsPeak = SpectrogramPeak;
        ValueBarsGain = GainShift;
    }
    return ValueBars;
}

// Energy sums exceed the 16-bit range of the value tables, so their rule is evaluated per
// bar; the bars are kept with the sums, peak and gain they came from, since every mouse
// move redraws these panels with unchanged inputs.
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
            for (int32_t i = 0; i < count; ++i) {
                const uint64_t energy = static_cast<uint64_t>(std::max(energies[i], 0));
                m_bars.Set(i, LevelBar(DisplayLevel(energy, GainShift, std::max(peak, 1))));
            }
        }
        return m_bars;
    }

private:
    BarSet m_bars;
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
CursorLook DrawnCursorLook;

// Stores bar i; returns the pixels along it, counted from its base, that differ from the bar
// it replaces, as [first, end): those between the two lengths, or all up to the longer in a
// new colour. `extent` is the panel's size along the bars.
std::pair<int32_t, int32_t> SetBar(BarSet& bars, int32_t i, const Bar& bar, int32_t extent)
{
    const uint32_t oldPixel = bars.Pixel[i];
    const int32_t oldLength = std::clamp(bars.Length[i], 0, extent);
    bars.Set(i, bar);
    const int32_t length = std::clamp(bars.Length[i], 0, extent);
    if (bars.Pixel[i] != oldPixel)
        return { 0, std::max(length, oldLength) };
    return { std::min(length, oldLength), std::max(length, oldLength) };
}

// Bar i of a vertical-bar panel `height` high: its pixels that SetBar changes.
TRect SetVerticalBar(BarSet& bars, int32_t i, const Bar& bar, int32_t height)
{
    const auto [first, end] = SetBar(bars, i, bar, height);
    return { i, height - end, i + 1, height - first };
}

// Bar r of a horizontal-bar panel: its line, height − 1 − r, from its first changed pixel.
TRect SetHorizontalBar(BarSet& bars, int32_t r, const Bar& bar, int32_t width, int32_t height)
{
    const auto [first, end] = SetBar(bars, r, bar, width);
    return { first, height - 1 - r, end, height - r };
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

TRect Whole(const Bitmap32& bitmap)
{
    return { 0, 0, bitmap.Width(), bitmap.Height() };
}

// The magnitude that fills a bar exactly at the current gain: Round(peak / 2^gain), halves
// to even, and at least 1.
int32_t FullScaleValue()
{
    const long double value = static_cast<long double>(SpectrogramPeak) / static_cast<long double>(1u << GainShift);
    return std::max<int32_t>(1, static_cast<int32_t>(nearbyintl(value)));
}

} // namespace

void TMainForm::RenderEnergyPanels()
{
    static const std::string Title = "Integral Energy";

    // The white background and the bars are written in one pass by the painters.
    Bitmap32& time = TimeEnergyPanel.Bitmap;
    PaintVerticalBars(time, TimeEnergyBars.For(ColumnEnergy, SpectrogramColumns, ColumnEnergyPeak), Whole(time));
    DrawCaption(TimeEnergyPanel, CaptionCorner::TopRight, Title);
    DrawCaption(TimeEnergyPanel, CaptionCorner::TopLeft, DecimalWithUnit(uint64_t { 1 } << GainShift, "x"));

    Bitmap32& frequency = FreqEnergyPanel.Bitmap;
    PaintHorizontalBars(
        frequency, FreqEnergyBars.For(RowEnergy, SpectrogramRows(ZoomLevel), RowEnergyPeak), Whole(frequency));
}

// A move changes the bars of one panel or both; the others keep their pixels.
void TMainForm::RenderCursorPanels()
{
    static const std::string Title = "Specific Energy";

    const Bar* bars = ValueBarTable();
    const int32_t rows = std::min(SpectrogramRows(ZoomLevel), MaxBars);
    Bitmap32& history = RowHistoryPanel.Bitmap;
    Bitmap32& spectrum = SpectrumPanel.Bitmap;
    const CursorLook look { SpectrogramPeak, GainShift, HexDisplay, { history.Width(), history.Height() },
        { spectrum.Width(), spectrum.Height() }, rows };
    const bool afresh = TakeAfresh(RedrawCursor) || look != DrawnCursorLook;
    DrawnCursorLook = look;

    // The row from the build's row copy: one run of memory instead of a value per column.
    const uint16_t* cursorRow = SpectrogramByRow + CursorRow * SpectrogramColumns;
    TRect rowChanged;
    RowHistoryBars.Count = SpectrogramColumns;
    for (int32_t i = 0; i < SpectrogramColumns; ++i)
        rowChanged = Bounding(rowChanged, SetVerticalBar(RowHistoryBars, i, bars[cursorRow[i]], history.Height()));
    const TRect historyArea = afresh ? Whole(history) : ClippedTo(rowChanged, history);
    if (!historyArea.Empty()) {
        PaintVerticalBars(history, RowHistoryBars, historyArea);
        m_rowHistoryChange.Add(historyArea);
        const std::string fullScale = FormatValue(FullScaleValue());
        const PanelCaption captions[] = { { CaptionCorner::TopRight, Title }, { CaptionCorner::TopLeft, fullScale } };
        RedrawCaptions(RowHistoryPanel, captions, historyArea, m_rowHistoryChange,
            [&](const TRect& box) { PaintVerticalBars(history, RowHistoryBars, box); });
    }

    const uint16_t* cursorColumn = Spectrogram + CursorColumn * rows;
    TRect columnChanged;
    SpectrumBars.Count = rows;
    for (int32_t r = 0; r < rows; ++r)
        columnChanged = Bounding(
            columnChanged, SetHorizontalBar(SpectrumBars, r, bars[cursorColumn[r]], spectrum.Width(), spectrum.Height()));
    const TRect spectrumArea = afresh ? Whole(spectrum) : ClippedTo(columnChanged, spectrum);
    if (!spectrumArea.Empty()) {
        PaintHorizontalBars(spectrum, SpectrumBars, spectrumArea);
        m_spectrumChange.Add(spectrumArea);
    }
}
