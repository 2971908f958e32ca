// The waveform panel: the stretch of the signal that the cursor's column analyses, traced
// over 1024 pixel columns, in the full 16-bit range or magnified to its own range.
#include "main/MainForm.h"

#include <algorithm>

#include "main/PixelMasks.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

constexpr int32_t LastRow = WaveHeight - 1;
constexpr int32_t TraceColumns = 1024;
constexpr int32_t FullTop = 32767;
constexpr int32_t FullBottom = -32768;
constexpr uint32_t WhitePixel = ColorToPixel(clWhite);
constexpr uint32_t BlackPixel = ColorToPixel(clBlack);
constexpr uint32_t SkyBluePixel = ColorToPixel(clSkyBlue);

struct WaveScale {
    int32_t Top;
    int32_t Bottom;
};

// The stretch's own range, widened to 128 around its middle when it is narrower, and kept
// inside the 16-bit range.
WaveScale MagnifiedScale(int32_t start, int32_t length)
{
    WaveScale scale { SampleAt(start), SampleAt(start) };
    for (int32_t k = 0; k < length; ++k) {
        const int32_t sample = SampleAt(start + k);
        scale.Top = std::max(scale.Top, sample);
        scale.Bottom = std::min(scale.Bottom, sample);
    }
    if (scale.Top - scale.Bottom < LastRow) {
        const int32_t mid = (scale.Top + scale.Bottom) / 2;  // truncates toward zero
        scale.Top = mid + WaveHeight / 2;
        scale.Bottom = mid - (WaveHeight - WaveHeight / 2 - 1);
    }
    if (scale.Top > FullTop) {
        scale.Top = FullTop;
        scale.Bottom = FullTop - LastRow;
    }
    if (scale.Bottom < FullBottom) {
        scale.Bottom = FullBottom;
        scale.Top = FullBottom + LastRow;
    }
    return scale;
}

// The rows each pixel column's stroke covers, from Low to High.
struct StrokeSpans {
    int32_t Low[TraceColumns];
    int32_t High[TraceColumns];
};
StrokeSpans Strokes;

// Pixels of one line: black where a stroke covers line y, the background elsewhere.
template <int32_t Count>
void PaintStrokesCrossing(uint32_t* __restrict line, const int32_t* __restrict low, const int32_t* __restrict high,
    int32_t y, uint32_t background)
{
    for (int32_t i = 0; i < Count; ++i) {
        const uint32_t outside = LessMask(y, low[i]) | LessMask(high[i], y);
        line[i] = (background & outside) | (BlackPixel & ~outside);
    }
}

// Clears the panel to white, draws the zero line across it on `zeroRow` (none when it is
// outside the panel) and the strokes over both, in one pass over the lines.
void PaintWave(Bitmap32& bitmap, int32_t zeroRow)
{
    const int32_t width = std::min(bitmap.Width(), TraceColumns);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint32_t* line = bitmap.ScanLine(y);
        const uint32_t background = y == zeroRow ? SkyBluePixel : WhitePixel;
        int32_t i = 0;
        for (; i + PixelBlock <= width; i += PixelBlock)
            PaintStrokesCrossing<PixelBlock>(line + i, Strokes.Low + i, Strokes.High + i, y, background);
        for (; i < width; ++i) PaintStrokesCrossing<1>(line + i, Strokes.Low + i, Strokes.High + i, y, background);
        std::fill(line + width, line + bitmap.Width(), background);
    }
}

} // namespace

// (Hw − 1) − Round((value − bottom) × (Hw − 1) / (top − bottom)), halves to even. The
// quotient is rounded exactly in integers: a quotient that is not a half lies at least
// 1 / (2 × (top − bottom)) from one, far beyond any floating-point error, so this is the
// rounding of the floating-point division. Needs top > bottom.
int32_t WaveRowOf(int32_t value, int32_t top, int32_t bottom)
{
    const int64_t numerator = (static_cast<int64_t>(value) - bottom) * LastRow;
    const int64_t span = static_cast<int64_t>(top) - bottom;
    if (span <= 0) return LastRow;
    int64_t quotient = numerator / span;
    int64_t remainder = numerator % span;
    if (remainder < 0) {
        remainder += span;
        --quotient;
    }
    if (2 * remainder > span || (2 * remainder == span && (quotient & 1) != 0)) ++quotient;
    return static_cast<int32_t>(LastRow - quotient);
}

void TMainForm::RenderWaveform()
{
    static const std::string NormalTitle = "Waveform";
    static const std::string MagnifiedTitle = "Magnified Waveform";

    const int32_t start = CursorColumn * ColumnStep;
    const int32_t length = ColumnStep << ZoomLevel;
    const WaveScale scale = MagnifyWave ? MagnifiedScale(start, length) : WaveScale { FullTop, FullBottom };
    auto rowOf = [&](int32_t position) { return WaveRowOf(SampleAt(position), scale.Top, scale.Bottom); };

    // Each column's stroke joins the previous column's last sample to its own samples.
    int32_t prev = rowOf(start);
    for (int32_t i = 0; i < TraceColumns; ++i) {
        int32_t a, b;
        if (ZoomLevel == 4) {
            a = rowOf(start + 2 * i);
            b = rowOf(start + 2 * i + 1);
        } else {
            a = b = rowOf(start + ((i << ZoomLevel) / 8));
        }
        Strokes.Low[i] = std::min({ prev, a, b });
        Strokes.High[i] = std::max({ prev, a, b });
        prev = b;
    }

    // The white background, the sky-blue zero line from (0, row) to (1024, row) where 0 is in
    // range, and the black strokes over it, written in one pass.
    const bool zeroShown = scale.Bottom <= 0 && 0 <= scale.Top;
    PaintWave(WavePanel.Bitmap, zeroShown ? WaveRowOf(0, scale.Top, scale.Bottom) : -1);

    const uint32_t rate = static_cast<uint32_t>(SampleFormat.SampleRate);
    const uint32_t frameMilliseconds = rate != 0 ? (static_cast<uint32_t>(length) * 1000) / rate : 0;
    DrawCaption(WavePanel, CaptionCorner::TopRight, MagnifyWave ? MagnifiedTitle : NormalTitle);
    DrawCaption(WavePanel, CaptionCorner::TopLeft, FormatValue(scale.Top));
    DrawCaption(WavePanel, CaptionCorner::BottomLeft, FormatValue(scale.Bottom));
    DrawCaption(WavePanel, CaptionCorner::BottomRight, DecimalWithUnit(frameMilliseconds, "ms"));
}
