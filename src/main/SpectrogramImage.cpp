// The spectrogram image: one pixel per column and row, time to the right and frequency
// upward, grey up to full scale and heat colours above it.
#include "main/MainForm.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "main/ColourTables.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"
#include "main/WorkerPool.h"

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
void WriteLines(Bitmap32& bitmap, const uint32_t* pixels, int32_t height, int32_t width, int32_t first, int32_t end)
{
    alignas(64) std::array<uint32_t, SpectrogramColumns> gathered;
    for (int32_t r = first; r < end; ++r) {
        const uint16_t* values = SpectrogramByRow + r * SpectrogramColumns;
        for (int32_t j = 0; j < width; ++j) gathered[j] = pixels[values[j]];
        CopyPixels(bitmap.ScanLine(height - 1 - r), gathered.data(), static_cast<std::size_t>(width));
    }
}

// The image is written by several threads, a piece of lines at a time: one thread takes
// about twice a memory copy of the window, and a gain change is a key the user waits on.
// Eight threads reach what the memory gives (a standalone loop: 0.72 ms on one, 0.13 on
// eight), and leave the other cores to the rest of the machine.
constexpr int32_t MostImageThreads = 8;
constexpr int32_t LinesPerPiece = 16;

struct ImageJob {
    Bitmap32* Bitmap;
    const uint32_t* Pixels;
    int32_t Height;
    int32_t Width;
    std::atomic<int32_t> NextLine { 0 };
};

void WritePieces(void* context, int32_t /*participant*/)
{
    ImageJob& job = *static_cast<ImageJob*>(context);
    for (;;) {
        const int32_t first = job.NextLine.fetch_add(LinesPerPiece, std::memory_order_relaxed);
        if (first >= job.Height)
            return;
        WriteLines(*job.Bitmap, job.Pixels, job.Height, job.Width, first, std::min(first + LinesPerPiece, job.Height));
    }
}

void WriteImage(Bitmap32& bitmap, const uint32_t* pixels, int32_t rows)
{
    ImageJob job { &bitmap, pixels, std::min(bitmap.Height(), rows), std::min(bitmap.Width(), SpectrogramColumns) };
    // The build's threads, idle between builds.
    WorkerPool& pool = SpectrogramPool();
    pool.Run(std::min(pool.Capacity(), MostImageThreads), WritePieces, &job);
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
