// The spectrogram image: one pixel per column and row, time to the right and frequency
// upward, grey up to full scale and heat colours above it.
#include "main/MainForm.h"

#include <algorithm>
#include <array>

#include "main/ColourTables.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

// Pixels of spectrogram values for the gain and peak they were built for.
uint32_t ValuePixels[LevelTableSize];
int32_t ValuePixelsPeak = -1;
int32_t ValuePixelsGain = -1;

const uint32_t* ValuePixelTable()
{
    if (ValuePixelsPeak != SpectrogramPeak || ValuePixelsGain != GainShift) {
        BuildLevelPixelTable(ValuePixels, SpectrogramPeak, GainShift);
        ValuePixelsPeak = SpectrogramPeak;
        ValuePixelsGain = GainShift;
    }
    return ValuePixels;
}

// Each line of the bitmap is one row of values, read in order through the colour table.
// A line is gathered in a buffer that stays in the first-level cache and then stored to
// the bitmap 16 bytes at a time: stored one pixel at a time, straight into the window's
// pixels, the stores waited on the memory (a gain change took a quarter longer).
void WriteImage(Bitmap32& bitmap, const uint32_t* pixels, int32_t rows)
{
    const int32_t height = std::min(bitmap.Height(), rows);
    const int32_t width = std::min(bitmap.Width(), SpectrogramColumns);
    alignas(64) std::array<uint32_t, SpectrogramColumns> gathered;
    for (int32_t r = 0; r < height; ++r) {
        const uint16_t* values = SpectrogramByRow + r * SpectrogramColumns;
        for (int32_t j = 0; j < width; ++j) gathered[j] = pixels[values[j]];
        CopyPixels(bitmap.ScanLine(height - 1 - r), gathered.data(), static_cast<std::size_t>(width));
    }
}

} // namespace

void TMainForm::RenderSpectrogramImage()
{
    static const std::string Title = "Spectrum vs Time";
    // The length of the whole buffer in milliseconds, whatever SampleCount says.
    constexpr uint32_t BufferMilliseconds = static_cast<uint32_t>(BufferLength) * 1000;

    WriteImage(SpectrogramPanel.Bitmap, ValuePixelTable(), SpectrogramRows(ZoomLevel));

    const uint32_t rate = static_cast<uint32_t>(SampleFormat.SampleRate);
    DrawCaption(SpectrogramPanel, CaptionCorner::TopRight, Title);
    DrawCaption(SpectrogramPanel, CaptionCorner::TopLeft, DecimalWithUnit(rate / 2, "Hz"));
    DrawCaption(SpectrogramPanel, CaptionCorner::BottomRight, DecimalWithUnit(rate != 0 ? BufferMilliseconds / rate : 0, "ms"));
}
