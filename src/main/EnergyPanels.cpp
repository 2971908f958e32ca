// The four bar panels: energy over time and over frequency, and the spectrogram row and
// column under the cursor. A bar is black and proportional up to level 1 and full length in
// a heat colour above it (ColourTables.h).
#include "main/MainForm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
BarSet CursorBars;

// Pixels first..first + count − 1 of a line of a vertical-bar panel: white, or the colour
// of the bars at least `reach` long.
template <int32_t Count>
void PaintBarsCrossing(uint32_t* __restrict line, const uint32_t* __restrict pixels,
    const int32_t* __restrict lengths, int32_t reach)
{
    for (int32_t i = 0; i < Count; ++i) {
        const uint32_t shorter = LessMask(lengths[i], reach);
        line[i] = (WhitePixel & shorter) | (pixels[i] & ~shorter);
    }
}

void PaintBarsCrossingLine(uint32_t* line, const BarSet& bars, int32_t count, int32_t reach)
{
    int32_t i = 0;
    for (; i + PixelBlock <= count; i += PixelBlock) PaintBarsCrossing<PixelBlock>(line + i, bars.Pixel + i, bars.Length + i, reach);
    for (; i < count; ++i) PaintBarsCrossing<1>(line + i, bars.Pixel + i, bars.Length + i, reach);
}

// Pixels first..first + count − 1 of a line of a horizontal-bar panel: the bar's colour
// before `length`, white from there.
template <int32_t Count>
void PaintBarAlong(uint32_t* __restrict line, int32_t first, uint32_t pixel, int32_t length)
{
    for (int32_t x = 0; x < Count; ++x) {
        const uint32_t inside = LessMask(first + x, length);
        line[x] = (pixel & inside) | (WhitePixel & ~inside);
    }
}

void PaintBarAlongLine(uint32_t* line, int32_t width, uint32_t pixel, int32_t length)
{
    int32_t x = 0;
    for (; x + PixelBlock <= width; x += PixelBlock) PaintBarAlong<PixelBlock>(line + x, x, pixel, length);
    for (; x < width; ++x) PaintBarAlong<1>(line + x, x, pixel, length);
}

// Clears the panel to white and draws bar i as the line from (i, Hp − 1) to
// (i, Hp − 1 − length), which fills the bottom `length` pixels of column i. Done line by
// line, so that every pixel is written once and in memory order.
void PaintVerticalBars(Bitmap32& bitmap, const BarSet& bars)
{
    const int32_t height = bitmap.Height();
    const int32_t count = std::min(bars.Count, bitmap.Width());
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* line = bitmap.ScanLine(y);
        PaintBarsCrossingLine(line, bars, count, height - y);  // a bar covers line y when it is this long
        std::fill(line + count, line + bitmap.Width(), WhitePixel);
    }
}

// Clears the panel to white and draws bar r as the line from (0, Hp − 1 − r) to
// (length, Hp − 1 − r): the leftmost `length` pixels of that line, row 0 at the bottom.
void PaintHorizontalBars(Bitmap32& bitmap, const BarSet& bars)
{
    const int32_t height = bitmap.Height();
    const int32_t width = bitmap.Width();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t r = height - 1 - y;
        if (r < bars.Count)
            PaintBarAlongLine(bitmap.ScanLine(y), width, bars.Pixel[r], bars.Length[r]);
        else
            PaintBarAlongLine(bitmap.ScanLine(y), width, WhitePixel, 0);
    }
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
    PaintVerticalBars(TimeEnergyPanel.Bitmap, TimeEnergyBars.For(ColumnEnergy, SpectrogramColumns, ColumnEnergyPeak));
    DrawCaption(TimeEnergyPanel, CaptionCorner::TopRight, Title);
    DrawCaption(TimeEnergyPanel, CaptionCorner::TopLeft, DecimalWithUnit(uint64_t { 1 } << GainShift, "x"));

    PaintHorizontalBars(FreqEnergyPanel.Bitmap, FreqEnergyBars.For(RowEnergy, SpectrogramRows(ZoomLevel), RowEnergyPeak));
}

void TMainForm::RenderCursorPanels()
{
    static const std::string Title = "Specific Energy";

    const Bar* bars = ValueBarTable();
    const int32_t rows = std::min(SpectrogramRows(ZoomLevel), MaxBars);

    // The row from the build's row copy: one run of memory instead of a value per column.
    const uint16_t* cursorRow = SpectrogramByRow + CursorRow * SpectrogramColumns;
    CursorBars.Count = SpectrogramColumns;
    for (int32_t i = 0; i < SpectrogramColumns; ++i) CursorBars.Set(i, bars[cursorRow[i]]);
    PaintVerticalBars(RowHistoryPanel.Bitmap, CursorBars);
    DrawCaption(RowHistoryPanel, CaptionCorner::TopRight, Title);
    DrawCaption(RowHistoryPanel, CaptionCorner::TopLeft, FormatValue(FullScaleValue()));

    const uint16_t* cursorColumn = Spectrogram + CursorColumn * rows;
    CursorBars.Count = rows;
    for (int32_t r = 0; r < rows; ++r) CursorBars.Set(r, bars[cursorColumn[r]]);
    PaintHorizontalBars(SpectrumPanel.Bitmap, CursorBars);
}
