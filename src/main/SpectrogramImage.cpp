// The spectrogram image: one pixel per column and row, time to the right and frequency
// upward, grey up to full scale and heat colours above it.
#include "main/MainForm.h"

#include <algorithm>
#include <array>

#include "main/ColourTables.h"
#include "main/PanelPainting.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

// Pixels of spectrogram values.
KeptLevelTable<uint32_t, BuildLevelPixelTable> ValuePixels;

// Each line of the bitmap is one row of values, read in order through the colour table,
// the last row on the first line. A line is gathered in a buffer that stays in the
// first-level cache and then stored to the bitmap 16 bytes at a time: stored one pixel at
// a time, straight into the window's pixels, the stores waited on the memory (a gain change
// took a quarter longer).
void WriteImageLines(const PaintArea& area, int32_t top, int32_t bottom)
{
    const auto* pixels = static_cast<const uint32_t*>(area.Data);
    const int32_t width = area.Rect.Width();
    alignas(64) std::array<uint32_t, SpectrogramColumns> gathered;
    for (int32_t y = top; y < bottom; ++y) {
        const uint16_t* values = SpectrogramByRow + (area.Rect.Bottom - 1 - y) * SpectrogramColumns;
        for (int32_t j = 0; j < width; ++j) gathered[j] = pixels[values[j]];
        CopyPixels(area.Bitmap->ScanLine(y) + area.Rect.Left, gathered.data(), static_cast<std::size_t>(width));
    }
}

} // namespace

// The lines from the bottom of the panel up are the rows of values from 0 on.
void TMainForm::RenderSpectrogramImage(PanelPainting& painting)
{
    Bitmap32& bitmap = SpectrogramPanel.Bitmap;
    const TRect lines { 0, 0, std::min(bitmap.Width(), SpectrogramColumns), std::min(bitmap.Height(), SpectrogramRows(ZoomLevel)) };
    painting.Add({ WriteImageLines, &bitmap, ValuePixels.For(SpectrogramPeak, GainShift), lines });
}

void TMainForm::DrawImageCaptions()
{
    static const std::string Title = "Spectrum vs Time";
    // The length of the whole buffer in milliseconds, whatever SampleCount says.
    constexpr uint32_t BufferMilliseconds = static_cast<uint32_t>(BufferLength) * 1000;

    const uint32_t rate = static_cast<uint32_t>(SampleFormat.SampleRate);
    DrawCaption(SpectrogramPanel, CaptionCorner::TopRight, Title);
    DrawCaption(SpectrogramPanel, CaptionCorner::TopLeft, DecimalWithUnit(rate / 2, "Hz"));
    DrawCaption(SpectrogramPanel, CaptionCorner::BottomRight, DecimalWithUnit(rate != 0 ? BufferMilliseconds / rate : 0, "ms"));
}
