// The waveform panel: the stretch of the signal that the cursor's column analyses, traced
// over 1024 pixel columns, in the full 16-bit range or magnified to its own range.
#include "main/MainForm.h"

#include <algorithm>

#include "main/ChangedRuns.h"
#include "main/PixelMasks.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

constexpr int32_t LastRow = WaveHeight - 1;
constexpr int32_t FullTop = 32767;
constexpr int32_t FullBottom = -32768;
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
    int32_t Low[PanelWidth];
    int32_t High[PanelWidth];
};

// What the panel shows: the strokes, and what its scale and captions were drawn from.
struct WaveLook {
    int32_t Top = 0;
    int32_t Bottom = 0;
    bool Magnified = false;
    bool Hex = false;
    uint32_t FrameMilliseconds = 0;
    TSize Size;
    bool operator==(const WaveLook&) const = default;
};
StrokeSpans Strokes;
WaveLook DrawnLook;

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

// The white background, the sky-blue zero line on `zeroRow` (none when it is outside the
// panel) and the strokes over both, in `area` of the panel, in one pass over its lines.
void PaintWave(Bitmap32& bitmap, int32_t zeroRow, const TRect& area)
{
    const int32_t traceEnd = std::min(area.Right, PanelWidth);
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        uint32_t* line = bitmap.ScanLine(y);
        const uint32_t background = y == zeroRow ? SkyBluePixel : WhitePixel;
        int32_t i = area.Left;
        for (; i + PixelBlock <= traceEnd; i += PixelBlock)
            PaintStrokesCrossing<PixelBlock>(line + i, Strokes.Low + i, Strokes.High + i, y, background);
        for (; i < traceEnd; ++i) PaintStrokesCrossing<1>(line + i, Strokes.Low + i, Strokes.High + i, y, background);
        std::fill(line + i, line + area.Right, background);
    }
}

// The rows of the stretch's samples, the one column after another traces: a frame's, at
// most the largest zoom's.
constexpr int32_t LongestStretch = ColumnStep << MaxZoomLevel;
int32_t StretchRows[LongestStretch];

// Rows of samples start..start + length − 1 (SampleAt: 0 past the signal's end).
void RowsOfStretch(int32_t start, int32_t length, int32_t top, int32_t bottom)
{
    length = std::min(length, LongestStretch);
    const int32_t inside = std::clamp(BufferLength - start, 0, length);
    const int16_t* samples = SignalBuffer + std::min(start, BufferLength);
    if (top == FullTop && bottom == FullBottom)
        for (int32_t k = 0; k < inside; ++k) StretchRows[k] = FullScaleWaveRow(samples[k]);
    else
        for (int32_t k = 0; k < inside; ++k) StretchRows[k] = WaveRowOf(samples[k], top, bottom);
    std::fill(StretchRows + inside, StretchRows + length, WaveRowOf(0, top, bottom));
}

// Stores column i's stroke and adds the rows the old and the new stroke cover, if it changed.
void SetStroke(int32_t i, int32_t low, int32_t high, ChangedRuns& changes)
{
    const int32_t oldLow = Strokes.Low[i], oldHigh = Strokes.High[i];
    Strokes.Low[i] = low;
    Strokes.High[i] = high;
    changes.Add(low != oldLow || high != oldHigh, i, std::min(low, oldLow), std::max(high, oldHigh) + 1);
}

} // namespace

// WaveRowOf(value, 32767, −32768) without divisions, in 32-bit steps that vectorise. With
// the odd divisor 65535 no quotient is a half, so the rounded n / 65535 is
// ⌊(n + 32767) / 65535⌋; and as 1 / 65535 = 2^−16 + 2^−32 + …, ⌊t / 65535⌋ is
// (t + ⌊t / 2^16⌋ + 1) / 2^16 for every t up to far beyond the 2^23 + 2^15 reached here.
// The test compares the two at every 16-bit value.
int32_t FullScaleWaveRow(int32_t value)
{
    constexpr uint32_t Span = uint32_t { FullTop - FullBottom };
    static_assert(Span == 65535);
    const uint32_t t = static_cast<uint32_t>(value - FullBottom) * LastRow + Span / 2;
    return LastRow - static_cast<int32_t>((t + (t >> 16) + 1) >> 16);
}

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

// Traces the stroke of every column into Strokes; returns what changed from the strokes
// there before.
TRect TMainForm::TraceWaveform(int32_t start, int32_t top, int32_t bottom)
{
    const int32_t length = ColumnStep << ZoomLevel;
    RowsOfStretch(start, length, top, bottom);
    ChangedRuns changes;
    // Each column's stroke joins the previous column's last sample to its own samples.
    int32_t prev = StretchRows[0];
    for (int32_t i = 0; i < PanelWidth; ++i) {
        int32_t a, b;
        if (ZoomLevel == 4) {
            a = StretchRows[2 * i];
            b = StretchRows[2 * i + 1];
        } else {
            a = b = StretchRows[(i << ZoomLevel) / 8];
        }
        SetStroke(i, std::min({ prev, a, b }), std::max({ prev, a, b }), changes);
        prev = b;
    }
    return changes.Empty() ? TRect {} : TRect { changes.First, changes.From, changes.Last + 1, changes.End };
}

void TMainForm::RenderWaveform()
{
    static const std::string NormalTitle = "Waveform";
    static const std::string MagnifiedTitle = "Magnified Waveform";

    const int32_t start = CursorColumn * ColumnStep;
    const int32_t length = ColumnStep << ZoomLevel;
    const WaveScale scale = MagnifyWave ? MagnifiedScale(start, length) : WaveScale { FullTop, FullBottom };
    const uint32_t rate = static_cast<uint32_t>(SampleFormat.SampleRate);
    const uint32_t frameMilliseconds = rate != 0 ? (static_cast<uint32_t>(length) * 1000) / rate : 0;
    Bitmap32& bitmap = WavePanel.Bitmap;
    const WaveLook look { scale.Top, scale.Bottom, MagnifyWave, HexDisplay, frameMilliseconds,
        { bitmap.Width(), bitmap.Height() } };
    const bool afresh = TakeAfresh(RedrawWave) || look != DrawnLook;
    DrawnLook = look;
    const TRect traced = ClippedTo(TraceWaveform(start, scale.Top, scale.Bottom), bitmap);
    const TRect changed = afresh ? Whole(bitmap) : traced;
    if (changed.Empty())
        return;

    // The white background, the sky-blue zero line from (0, row) to (1024, row) where 0 is in
    // range, and the black strokes over it, written in one pass; the captions over them.
    const bool zeroShown = scale.Bottom <= 0 && 0 <= scale.Top;
    const int32_t zeroRow = zeroShown ? WaveRowOf(0, scale.Top, scale.Bottom) : -1;
    const std::string topValue = FormatValue(scale.Top);
    const std::string bottomValue = FormatValue(scale.Bottom);
    const std::string frame = DecimalWithUnit(frameMilliseconds, "ms");
    const PanelCaption captions[] = { { CaptionCorner::TopRight, MagnifyWave ? MagnifiedTitle : NormalTitle },
        { CaptionCorner::TopLeft, topValue }, { CaptionCorner::BottomLeft, bottomValue },
        { CaptionCorner::BottomRight, frame } };
    PaintWave(bitmap, zeroRow, changed);
    m_waveChange.Add(changed);
    RedrawCaptions(WavePanel, captions, changed, m_waveChange,
        [&](const TRect& box) { PaintWave(bitmap, zeroRow, box); });
}
