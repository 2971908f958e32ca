// The spectrogram image: one pixel per column and row, time to the right and frequency
// upward, grey up to full scale and heat colours above it.
#include "main/MainForm.h"

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "main/ColourTables.h"
#include "main/PanelPainting.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

// Pixels of spectrogram values.
KeptLevelTable<uint32_t, BuildLevelPixelTable> ValuePixels;

// Pixels 0..width − 1 of a line from its values, through the colour table. Four pixels are
// gathered into a register and stored 16 bytes at a time: stored one pixel at a time,
// straight into the window's pixels, the stores waited on the memory (a gain change took a
// quarter longer), and gathered into a buffer first, the copy from it was a third of the
// image's time.
void GatherLine(uint32_t* to, const uint16_t* values, const uint32_t* pixels, int32_t width)
{
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j < width && reinterpret_cast<uintptr_t>(to + j) % sizeof(__m128i) != 0; ++j) to[j] = pixels[values[j]];
    for (; j + 4 <= width; j += 4) {
        const __m128i four = _mm_setr_epi32(static_cast<int32_t>(pixels[values[j]]), static_cast<int32_t>(pixels[values[j + 1]]),
            static_cast<int32_t>(pixels[values[j + 2]]), static_cast<int32_t>(pixels[values[j + 3]]));
        _mm_store_si128(reinterpret_cast<__m128i*>(to + j), four);
    }
#endif
    for (; j < width; ++j) to[j] = pixels[values[j]];
}

// Each line of the bitmap is one row of values, read in order, the last row on the first
// line.
void WriteImageLines(const PaintArea& area, int32_t top, int32_t bottom)
{
    const auto* pixels = static_cast<const uint32_t*>(area.Data);
    for (int32_t y = top; y < bottom; ++y)
        GatherLine(area.Bitmap->ScanLine(y) + area.Rect.Left,
            SpectrogramByRow + (area.Rect.Bottom - 1 - y) * SpectrogramColumns, pixels, area.Rect.Width());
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
