#include "main/Spectrogram.h"

#include <algorithm>
#include <atomic>
#include <emmintrin.h>
#include <exception>
#include <memory>

#include "main/SignalStore.h"
#include "main/SpectrogramKernel.h"
#include "main/Transform.h"
#include "main/WorkerPool.h"
#include "shell/GlobalUnit.h"

uint16_t Spectrogram[SpectrogramColumns * MaxSpectrogramRows];
uint16_t SpectrogramByRow[SpectrogramColumns * MaxSpectrogramRows];
int32_t SpectrogramPeak = 1;
int32_t ColumnEnergy[SpectrogramColumns];
int32_t ColumnEnergyPeak = 1;
int32_t RowEnergy[MaxSpectrogramRows];
int32_t RowEnergyPeak = 1;

namespace {

constexpr int32_t Batches = SpectrogramColumns / KernelLanes;
// The samples one batch reads: seven column steps and then the longest frame.
constexpr int32_t BatchSpan = (KernelLanes - 1) * ColumnStep + TransformLength;

using BatchKernel = void (*)(const KernelJob&, int32_t, const int16_t*, KernelScratch&, KernelTotals&);

// Everything one thread of a build works in, made once with the pool.
struct ThreadState {
    KernelScratch Scratch;
    KernelTotals Totals;
    bool Joined;  // took part in the current build, so Totals belong to it
    int16_t Frames[BatchSpan];  // a batch's samples, where its frames run past the signal
};

struct BuildEngine {
    WorkerPool Pool;
    std::unique_ptr<ThreadState[]> States;

    BuildEngine() : Pool(CoreCount() - 1), States(std::make_unique<ThreadState[]>(static_cast<size_t>(Pool.Capacity()))) {}
};

// Made on the first build, so a program that never builds starts no threads; its
// destructor joins them at exit.
BuildEngine& Engine()
{
    static BuildEngine engine;
    return engine;
}

int32_t RequestedThreads = 0;
bool PortableForced = false;
TwiddlePack Twiddles[TransformBins];

struct BuildJob {
    KernelJob Job;
    BatchKernel Kernel;
    int32_t Rows;
    const std::function<void()>* Aside = nullptr;
    // What the aside threw, thrown again once every thread has left the build.
    std::exception_ptr AsideFailure;
    std::atomic<int32_t> NextBatch{ 0 };
};

bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Group g's twiddle, the one at the bit reversal of 2g, as both kernels take it.
void BuildTwiddles()
{
    for (int32_t g = 0; g < TransformBins; ++g) {
        const int32_t idx = BitReverseTable[2 * g];
        const int16_t wr = CosineTable[idx];
        const int16_t wi = CosineTable[(idx + TransformLength / 4) % TransformLength];
        const auto half = [](int32_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); };
        Twiddles[g] = { wr, wi, half(wr) | half(-wi) << 16, half(wi) | half(wr) << 16, half(wr), half(wi) };
    }
}

// Lane k of the batch reads sample firstColumn × 128 + 128 k + a at the result's [128 k + a].
const int16_t* BatchFrames(int32_t firstColumn, int32_t frame, ThreadState& state)
{
    const int32_t first = firstColumn * ColumnStep;
    const int32_t span = (KernelLanes - 1) * ColumnStep + frame;
    if (first + span <= BufferLength)
        return SignalBuffer + first;
    for (int32_t a = 0; a < span; ++a)
        state.Frames[a] = static_cast<int16_t>(SampleAt(first + a));
    return state.Frames;
}

// One participant's share: batches of eight columns taken in turn until none is left.
void BuildBatches(void* context, int32_t participant)
{
    BuildJob& build = *static_cast<BuildJob*>(context);
    if (participant == 0 && build.Aside != nullptr && *build.Aside) {
        try {
            (*build.Aside)();
        } catch (...) {
            build.AsideFailure = std::current_exception();
        }
    }
    ThreadState& state = Engine().States[participant];
    state.Joined = true;
    state.Totals.Peak = 0;
    std::fill_n(state.Totals.RowEnergy, build.Rows, 0);
    const int32_t frame = 128 << build.Job.Zoom;
    for (;;) {
        const int32_t batch = build.NextBatch.fetch_add(1, std::memory_order_relaxed);
        if (batch >= Batches)
            return;
        const int32_t firstColumn = batch * KernelLanes;
        build.Kernel(build.Job, firstColumn, BatchFrames(firstColumn, frame, state), state.Scratch, state.Totals);
    }
}

// Rows are copied a band at a time, in blocks of eight columns by eight rows turned in
// registers: a band's share of a column is one cache line, and the band's lines of
// SpectrogramByRow stay in cache while every column is read.
constexpr int32_t RowBand = 32;
constexpr int32_t Block = 8;

struct RowCopy {
    int32_t Rows;
    std::atomic<int32_t> NextBand{ 0 };
};

// Rows r .. r + 7 of columns c .. c + 7.
void CopyBlock(int32_t rows, int32_t c, int32_t r)
{
    __m128i a[Block];
    for (int32_t k = 0; k < Block; ++k)
        a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Spectrogram + (c + k) * rows + r));
    __m128i pairs[Block];  // columns 2k and 2k + 1 interleaved, rows 0-3 then 4-7
    for (int32_t k = 0; k < Block / 2; ++k) {
        pairs[k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
        pairs[k + 4] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
    }
    // quads[q]: rows 2q and 2q + 1 of columns 0-3 (q < 4) or of columns 4-7 (q >= 4).
    const __m128i quads[Block] = {
        _mm_unpacklo_epi32(pairs[0], pairs[1]), _mm_unpackhi_epi32(pairs[0], pairs[1]),
        _mm_unpacklo_epi32(pairs[4], pairs[5]), _mm_unpackhi_epi32(pairs[4], pairs[5]),
        _mm_unpacklo_epi32(pairs[2], pairs[3]), _mm_unpackhi_epi32(pairs[2], pairs[3]),
        _mm_unpacklo_epi32(pairs[6], pairs[7]), _mm_unpackhi_epi32(pairs[6], pairs[7]),
    };
    for (int32_t q = 0; q < Block / 2; ++q) {
        uint16_t* line = SpectrogramByRow + (r + 2 * q) * SpectrogramColumns + c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_unpacklo_epi64(quads[q], quads[q + 4]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + SpectrogramColumns), _mm_unpackhi_epi64(quads[q], quads[q + 4]));
    }
}

// Every row count is a multiple of the band (64 << zoom).
void CopyRowBands(void* context, int32_t)
{
    RowCopy& copy = *static_cast<RowCopy*>(context);
    for (;;) {
        const int32_t first = copy.NextBand.fetch_add(1, std::memory_order_relaxed) * RowBand;
        if (first >= copy.Rows)
            return;
        for (int32_t c = 0; c < SpectrogramColumns; c += Block)
            for (int32_t r = first; r < first + RowBand; r += Block) CopyBlock(copy.Rows, c, r);
    }
}

void GatherTotals(const BuildEngine& engine, int32_t participants, int32_t rows)
{
    SpectrogramPeak = 1;
    for (int32_t p = 0; p < participants; ++p)
        if (engine.States[p].Joined)
            RaiseTo(SpectrogramPeak, engine.States[p].Totals.Peak);
    ColumnEnergyPeak = 1;
    for (int32_t c = 0; c < SpectrogramColumns; ++c)
        RaiseTo(ColumnEnergyPeak, ColumnEnergy[c]);
    std::fill_n(RowEnergy, rows, 0);
    for (int32_t p = 0; p < participants; ++p) {
        if (!engine.States[p].Joined)
            continue;
        for (int32_t r = 0; r < rows; ++r)
            RowEnergy[r] += engine.States[p].Totals.RowEnergy[r];
    }
    RowEnergyPeak = 1;
    for (int32_t r = 0; r < rows; ++r)
        RaiseTo(RowEnergyPeak, RowEnergy[r]);
}

} // namespace

void CopySpectrogramByRow(int32_t rows)
{
    RowCopy copy;
    copy.Rows = std::clamp(rows / RowBand * RowBand, 0, MaxSpectrogramRows);
    Engine().Pool.Run(SpectrogramThreads(), CopyRowBands, &copy);
}

void SetSpectrogramThreads(int32_t count)
{
    RequestedThreads = std::max(count, 0);
}

int32_t SpectrogramThreads()
{
    const int32_t capacity = Engine().Pool.Capacity();
    return RequestedThreads == 0 ? capacity : std::min(RequestedThreads, capacity);
}

void ForcePortableSpectrogram(bool portable)
{
    PortableForced = portable;
}

bool SpectrogramUsesAvx2()
{
    return !PortableForced && ProcessorHasAvx2();
}

namespace {
std::atomic<uint32_t> BuildsDone { 0 };
}

uint32_t SpectrogramBuilds()
{
    return BuildsDone.load(std::memory_order_relaxed);
}

WorkerPool& SpectrogramPool()
{
    return Engine().Pool;
}

void PrepareSpectrogramBuild()
{
    Engine();
    // Fresh memory costs a page fault per page on its first write.
    if (SpectrogramBuilds() == 0) {
        std::fill(std::begin(Spectrogram), std::end(Spectrogram), uint16_t { 0 });
        std::fill(std::begin(SpectrogramByRow), std::end(SpectrogramByRow), uint16_t { 0 });
    }
}

void BuildSpectrogram(const std::function<void()>& aside)
{
    BuildsDone.fetch_add(1, std::memory_order_relaxed);
    const int32_t zoom = ZoomLevel;
    const int32_t rows = SpectrogramRows(zoom);
    BuildTwiddles();
    BuildJob build;
    build.Job = { zoom, Twiddles, BitReverseTable, Spectrogram, ColumnEnergy };
    build.Kernel = SpectrogramUsesAvx2() ? TransformBatchAvx2 : TransformBatchPortable;
    build.Rows = rows;
    build.Aside = &aside;
    BuildEngine& engine = Engine();
    const int32_t participants = SpectrogramThreads();
    for (int32_t p = 0; p < participants; ++p)
        engine.States[p].Joined = false;
    engine.Pool.Run(participants, BuildBatches, &build);
    GatherTotals(engine, participants, rows);
    CopySpectrogramByRow(rows);
    if (build.AsideFailure)
        std::rethrow_exception(build.AsideFailure);
}
