// The waveform panel: the stretch of the signal that the cursor's column analyses, traced
// over 1024 pixel columns, in the full 16-bit range or magnified to its own range.
#include "main/MainForm.h"

#include <algorithm>

#include "main/SignalStore.h"
#include "main/TextFormat.h"

namespace {

constexpr int32_t WaveRows = 129;
constexpr int32_t LastRow = WaveRows - 1;
constexpr int32_t TraceColumns = 1024;
constexpr int32_t SamplesPerColumnStep = 128;
constexpr int32_t FullTop = 32767;
constexpr int32_t FullBottom = -32768;

struct TScale {
    int32_t Top;
    int32_t Bottom;
};

// The stretch's own range, widened to 128 around its middle when it is narrower, and kept
// inside the 16-bit range.
TScale MagnifiedScale(int32_t start, int32_t length)
{
    TScale scale { SampleAt(start), SampleAt(start) };
    for (int32_t k = 0; k < length; ++k) {
        const int32_t sample = SampleAt(start + k);
        scale.Top = std::max(scale.Top, sample);
        scale.Bottom = std::min(scale.Bottom, sample);
    }
    if (scale.Top - scale.Bottom < LastRow) {
        const int32_t mid = (scale.Top + scale.Bottom) / 2;  // truncates toward zero
        scale.Top = mid + WaveRows / 2;
        scale.Bottom = mid - (WaveRows - WaveRows / 2 - 1);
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

// Every row from `first` to `last` (either order) of column x.
void VerticalStroke(Bitmap32& bitmap, int32_t x, int32_t first, int32_t last, uint32_t pixel)
{
    if (x < 0 || x >= bitmap.Width()) return;
    const int32_t from = std::max(std::min(first, last), 0);
    const int32_t to = std::min(std::max(first, last), bitmap.Height() - 1);
    for (int32_t y = from; y <= to; ++y) bitmap.ScanLine(y)[x] = pixel;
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

void TMainForm::DrawWaveform()
{
    static const std::string NormalTitle = "Waveform";
    static const std::string MagnifiedTitle = "Magnified Waveform";

    ClearBitmap(WavePanel);
    Bitmap32& bitmap = WavePanel.Bitmap;
    const int32_t start = CursorColumn * SamplesPerColumnStep;
    const int32_t length = SamplesPerColumnStep << ZoomLevel;
    const TScale scale = MagnifyWave ? MagnifiedScale(start, length) : TScale { FullTop, FullBottom };
    auto rowOf = [&](int32_t position) { return WaveRowOf(SampleAt(position), scale.Top, scale.Bottom); };

    if (scale.Bottom <= 0 && 0 <= scale.Top) {
        Canvas& canvas = WavePanel.Canvas;
        const int32_t zeroRow = WaveRowOf(0, scale.Top, scale.Bottom);
        canvas.Pen.Color = clSkyBlue;
        canvas.MoveTo(0, zeroRow);
        canvas.LineTo(TraceColumns, zeroRow);
    }

    const uint32_t black = ColorToPixel(clBlack);
    int32_t prev = rowOf(start);
    for (int32_t i = 0; i < TraceColumns; ++i) {
        int32_t a, b;
        if (ZoomLevel == 4) {
            a = rowOf(start + 2 * i);
            b = rowOf(start + 2 * i + 1);
        } else {
            a = b = rowOf(start + ((i << ZoomLevel) / 8));
        }
        VerticalStroke(bitmap, i, std::min({ prev, a, b }), std::max({ prev, a, b }), black);
        prev = b;
    }

    const uint32_t rate = static_cast<uint32_t>(SampleFormat.SampleRate);
    const uint32_t frameMilliseconds = rate != 0 ? (static_cast<uint32_t>(length) * 1000) / rate : 0;
    DrawCaption(WavePanel, 0, MagnifyWave ? MagnifiedTitle : NormalTitle);
    DrawCaption(WavePanel, 1, FormatValue(scale.Top));
    DrawCaption(WavePanel, 2, FormatValue(scale.Bottom));
    DrawCaption(WavePanel, 3, DecimalWithUnit(frameMilliseconds, "ms"));
    PaintWavePanel();
}
