// The four bar panels: energy over time and over frequency, and the spectrogram row and
// column under the cursor. A bar is black and proportional up to level 1 and full length in
// a heat colour above it (ColourTables.h).
#include "main/MainForm.h"

#include <algorithm>
#include <cmath>

#include "main/ColourTables.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

// Bars of spectrogram values for the gain and peak they were built for.
TBar ValueBars[LevelTableSize];
int32_t ValueBarsPeak = -1;
int32_t ValueBarsGain = -1;

const TBar* ValueBarTable()
{
    if (ValueBarsPeak != SpectrogramPeak || ValueBarsGain != GainShift) {
        BuildLevelBarTable(ValueBars, SpectrogramPeak, GainShift);
        ValueBarsPeak = SpectrogramPeak;
        ValueBarsGain = GainShift;
    }
    return ValueBars;
}

// Energy sums exceed the 16-bit range of the tables; the rule is evaluated per bar.
TBar EnergyBar(int32_t energy, int32_t peak)
{
    return LevelBar(DisplayLevel(static_cast<uint64_t>(std::max(energy, 0)), GainShift, std::max(peak, 1)));
}

// The line from (x, Hp − 1) to (x, Hp − 1 − length): the bottom `length` pixels of column x.
void VerticalBar(Bitmap32& bitmap, int32_t x, const TBar& bar)
{
    const uint32_t pixel = ColorToPixel(bar.Color);
    const int32_t height = bitmap.Height();
    for (int32_t y = height - 1; y >= std::max(height - bar.Length, 0); --y) bitmap.ScanLine(y)[x] = pixel;
}

// The line from (0, Hp − 1 − row) to (length, Hp − 1 − row): row 0 is the bottom line.
void HorizontalBar(Bitmap32& bitmap, int32_t row, const TBar& bar)
{
    uint32_t* line = bitmap.ScanLine(bitmap.Height() - 1 - row);
    std::fill(line, line + std::min(bar.Length, bitmap.Width()), ColorToPixel(bar.Color));
}

int32_t ColumnCount(const Bitmap32& bitmap) { return std::min(bitmap.Width(), SpectrogramColumns); }
int32_t RowCount(const Bitmap32& bitmap) { return std::min(bitmap.Height(), SpectrogramRows(ZoomLevel)); }

// The magnitude that fills a bar exactly at the current gain: Round(peak / 2^gain), halves
// to even, and at least 1.
int32_t FullScaleValue()
{
    const long double value = static_cast<long double>(SpectrogramPeak) / static_cast<long double>(1u << GainShift);
    return std::max<int32_t>(1, static_cast<int32_t>(nearbyintl(value)));
}

} // namespace

void TMainForm::DrawEnergyPanels()
{
    static const std::string Title = "Integral Energy";

    ClearBitmap(TimeEnergyPanel);
    for (int32_t i = 0; i < ColumnCount(TimeEnergyPanel.Bitmap); ++i)
        VerticalBar(TimeEnergyPanel.Bitmap, i, EnergyBar(ColumnEnergy[i], ColumnEnergyPeak));
    DrawCaption(TimeEnergyPanel, 0, Title);
    DrawCaption(TimeEnergyPanel, 1, DecimalWithUnit(uint64_t { 1 } << GainShift, "x"));

    ClearBitmap(FreqEnergyPanel);
    for (int32_t r = 0; r < RowCount(FreqEnergyPanel.Bitmap); ++r)
        HorizontalBar(FreqEnergyPanel.Bitmap, r, EnergyBar(RowEnergy[r], RowEnergyPeak));

    PaintEnergyPanels();
}

void TMainForm::DrawCursorPanels()
{
    static const std::string Title = "Specific Energy";

    const TBar* bars = ValueBarTable();
    const int32_t rows = SpectrogramRows(ZoomLevel);

    ClearBitmap(RowHistoryPanel);
    const uint16_t* cursorRow = Spectrogram + CursorRow;
    for (int32_t i = 0; i < ColumnCount(RowHistoryPanel.Bitmap); ++i)
        VerticalBar(RowHistoryPanel.Bitmap, i, bars[cursorRow[i * rows]]);
    DrawCaption(RowHistoryPanel, 0, Title);
    DrawCaption(RowHistoryPanel, 1, FormatValue(FullScaleValue()));

    ClearBitmap(SpectrumPanel);
    const uint16_t* cursorColumn = Spectrogram + CursorColumn * rows;
    for (int32_t r = 0; r < RowCount(SpectrumPanel.Bitmap); ++r)
        HorizontalBar(SpectrumPanel.Bitmap, r, bars[cursorColumn[r]]);

    PaintCursorPanels();
}
