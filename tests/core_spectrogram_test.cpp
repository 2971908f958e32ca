// The spectrogram build: its listed edge cases, and the fast build against the plain
// reference at every zoom level, on the AVX2 path (where the processor has it) and on the
// portable one, with one thread and with all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/Transform.h"
#include "main/WorkerPool.h"
#include "support/reference/ReferenceSpectrogram.h"

namespace {

struct Path {
    std::string Name;
    bool Portable;
    int32_t Threads;  // 0: all
};

std::vector<Path> Paths()
{
    std::vector<Path> paths = { { "portable, 1 thread", true, 1 }, { "portable, all threads", true, 0 } };
    ForcePortableSpectrogram(false);
    if (SpectrogramUsesAvx2()) {
        paths.push_back({ "AVX2, 1 thread", false, 1 });
        paths.push_back({ "AVX2, 3 threads", false, 3 });
        paths.push_back({ "AVX2, all threads", false, 0 });
    }
    return paths;
}

class SpectrogramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildTransformTables(); }

    void TearDown() override
    {
        ForcePortableSpectrogram(false);
        SetSpectrogramThreads(0);
    }

    // Builds at the zoom level on every path, calling before ahead of each build and check
    // after it.
    static void ForEachPath(int32_t zoom, const std::function<void()>& check, const std::function<void()>& before = [] {})
    {
        for (const Path& path : Paths()) {
            SCOPED_TRACE(path.Name + ", zoom " + std::to_string(zoom));
            ForcePortableSpectrogram(path.Portable);
            SetSpectrogramThreads(path.Threads);
            ZoomLevel = zoom;
            before();
            BuildSpectrogram();
            check();
        }
    }
};

uint16_t Cell(int32_t zoom, int32_t column, int32_t row)
{
    return Spectrogram[column * SpectrogramRows(zoom) + row];
}

void Fill(const std::function<int16_t(int32_t)>& sample)
{
    for (int32_t n = 0; n < BufferLength; ++n)
        SignalBuffer[n] = sample(n);
}

void ExpectEqualToReference(int32_t zoom, const ReferenceSpectrogram& reference)
{
    const int32_t rows = reference.Rows;
    for (int32_t c = 0; c < SpectrogramColumns; ++c)
        for (int32_t r = 0; r < rows; ++r)
            ASSERT_EQ(Cell(zoom, c, r), reference.Cells[c * rows + r]) << "column " << c << " row " << r;
    for (int32_t c = 0; c < SpectrogramColumns; ++c)
        ASSERT_EQ(ColumnEnergy[c], reference.ColumnEnergy[c]) << "column " << c;
    for (int32_t r = 0; r < rows; ++r)
        ASSERT_EQ(RowEnergy[r], reference.RowEnergy[r]) << "row " << r;
    EXPECT_EQ(SpectrogramPeak, reference.Peak);
    EXPECT_EQ(ColumnEnergyPeak, reference.ColumnEnergyPeak);
    EXPECT_EQ(RowEnergyPeak, reference.RowEnergyPeak);
}

TEST_F(SpectrogramTest, SilenceGivesZeroEverywhereAndPeaksOfOne)
{
    Fill([](int32_t) { return int16_t{ 0 }; });
    for (int32_t zoom = 0; zoom <= 4; ++zoom) {
        ForEachPath(zoom, [zoom] {
            const int32_t rows = SpectrogramRows(zoom);
            for (int32_t i = 0; i < SpectrogramColumns * rows; ++i)
                ASSERT_EQ(Spectrogram[i], 0) << i;
            for (int32_t c = 0; c < SpectrogramColumns; ++c)
                ASSERT_EQ(ColumnEnergy[c], 0) << c;
            for (int32_t r = 0; r < rows; ++r)
                ASSERT_EQ(RowEnergy[r], 0) << r;
            EXPECT_EQ(SpectrogramPeak, 1);
            EXPECT_EQ(ColumnEnergyPeak, 1);
            EXPECT_EQ(RowEnergyPeak, 1);
        });
    }
}

TEST_F(SpectrogramTest, ConstantSignalShowsEnergyOnlyWhereFramesRunPastTheEnd)
{
    Fill([](int32_t) { return int16_t{ 1000 }; });
    for (int32_t zoom = 0; zoom <= 4; ++zoom) {
        ForEachPath(zoom, [zoom] {
            const int32_t frame = 128 << zoom;
            for (int32_t c = 0; c < SpectrogramColumns; ++c) {
                if (c * 128 + frame <= BufferLength)
                    ASSERT_EQ(ColumnEnergy[c], 0) << "column " << c << " lies inside the signal";
                else
                    ASSERT_GT(ColumnEnergy[c], 0) << "column " << c << " runs past the end";
            }
        });
    }
}

TEST_F(SpectrogramTest, ZoomZeroFramesReadExactlyTheirOwn128Samples)
{
    struct Case { int32_t Sample; int32_t Column; };
    const Case cases[] = { { 0, 0 }, { 127, 0 }, { 128, 1 }, { 128 * 500 + 127, 500 }, { 131071, 1023 } };
    for (const Case& k : cases) {
        Fill([&](int32_t n) { return static_cast<int16_t>(n == k.Sample ? 30000 : 0); });
        ForEachPath(0, [&] {
            for (int32_t c = 0; c < SpectrogramColumns; ++c) {
                if (c == k.Column)
                    ASSERT_GT(ColumnEnergy[c], 0) << "impulse at " << k.Sample << ", column " << c;
                else
                    ASSERT_EQ(ColumnEnergy[c], 0) << "impulse at " << k.Sample << ", column " << c;
            }
        });
    }
}

TEST_F(SpectrogramTest, ZoomFourLastFrameReadsSilencePastTheSignal)
{
    // Column 1023 covers samples 130944 to 132991; an impulse at 130944 reaches the 16
    // columns whose frames hold it, and the last 1920 samples of column 1023 read as 0.
    Fill([](int32_t n) { return static_cast<int16_t>(n == 130944 ? -20000 : (n > 130944 ? 7 * (n % 13) - 40 : 0)); });
    int16_t lastFrame[TransformLength] = {};
    for (int32_t a = 0; a < 128; ++a)
        lastFrame[a] = SignalBuffer[130944 + a];
    std::copy(lastFrame, lastFrame + TransformLength, TransformInput);
    TransformFrame();
    const std::vector<uint16_t> expected(TransformOutput, TransformOutput + TransformBins);
    ForEachPath(4, [&] {
        for (int32_t c = 0; c < SpectrogramColumns; ++c) {
            if (c >= 1008)
                ASSERT_GT(ColumnEnergy[c], 0) << "column " << c;
            else
                ASSERT_EQ(ColumnEnergy[c], 0) << "column " << c;
        }
        for (int32_t r = 0; r < 1024; ++r)
            ASSERT_EQ(Cell(4, 1023, r), expected[r]) << "row " << r;
    });
}

// A full-scale sine of `cycles` periods filling the frame of column 0, silence elsewhere.
void FillSineInFirstFrame(int32_t zoom, int32_t cycles)
{
    const int32_t frame = 128 << zoom;
    Fill([&](int32_t n) {
        if (n >= frame)
            return int16_t{ 0 };
        const long double angle = 2 * std::numbers::pi_v<long double> * cycles * n / frame;
        return static_cast<int16_t>(std::nearbyint(32767 * std::sin(angle)));
    });
}

TEST_F(SpectrogramTest, SineFillingTheFirstFrameReadsInItsRowOnly)
{
    struct Case { int32_t Zoom, Cycles, Row, Value; bool OthersZero; };
    const Case cases[] = {
        { 0, 4, 3, 32432, true },
        { 4, 4, 3, 32762, true },
        { 3, 4, 3, 32760, false },
        { 3, 511, 510, 1291, false },
        { 4, 1023, 1022, 32761, false },
    };
    for (const Case& k : cases) {
        FillSineInFirstFrame(k.Zoom, k.Cycles);
        ForEachPath(k.Zoom, [&] {
            SCOPED_TRACE(std::to_string(k.Cycles) + " cycles");
            EXPECT_EQ(Cell(k.Zoom, 0, k.Row), k.Value);
            if (!k.OthersZero)
                return;
            for (int32_t r = 0; r < SpectrogramRows(k.Zoom); ++r) {
                if (r != k.Row) {
                    ASSERT_EQ(Cell(k.Zoom, 0, r), 0) << "row " << r;
                }
            }
        });
    }
}

TEST_F(SpectrogramTest, RowEnergyPastTheRowCountIsLeftAlone)
{
    Fill([](int32_t n) { return static_cast<int16_t>((n * 7919) % 20001 - 10000); });
    for (int32_t zoom = 0; zoom <= 3; ++zoom) {
        const int32_t rows = SpectrogramRows(zoom);
        ForEachPath(
            zoom,
            [&] {
                for (int32_t r = rows; r < MaxSpectrogramRows; ++r)
                    ASSERT_EQ(RowEnergy[r], -1 - r) << "row " << r;
                for (int32_t r = 0; r < rows; ++r)
                    ASSERT_GE(RowEnergy[r], 0) << "row " << r << " was not written";
            },
            [] {
                for (int32_t r = 0; r < MaxSpectrogramRows; ++r)
                    RowEnergy[r] = -1 - r;
            });
    }
    // A build at zoom 4 writes every row; one at zoom 2 afterwards keeps rows 256 on.
    ZoomLevel = 4;
    BuildSpectrogram();
    const std::vector<int32_t> atZoomFour(RowEnergy, RowEnergy + MaxSpectrogramRows);
    ZoomLevel = 2;
    BuildSpectrogram();
    for (int32_t r = SpectrogramRows(2); r < MaxSpectrogramRows; ++r)
        ASSERT_EQ(RowEnergy[r], atZoomFour[r]) << "row " << r;
}

// Signals for the comparison with the reference, each a function of the sample position.
struct Signal {
    std::string Name;
    std::function<int16_t(int32_t)> Sample;
};

uint32_t Lcg(uint32_t n)
{
    uint32_t s = n * 2654435761u;
    for (int32_t i = 0; i < 3; ++i)
        s = s * 134775813u + 1u;
    return s;
}

std::vector<Signal> Signals()
{
    return {
        { "tones and noise", [](int32_t n) {
              const double t = n / 22050.0;
              const double v = 9000 * std::sin(2 * std::numbers::pi * 440 * t) + 6000 * std::sin(2 * std::numbers::pi * 3150.5 * t * (1 + t / 10))
                  + 3000 * std::sin(2 * std::numbers::pi * 97 * t) + static_cast<int32_t>(Lcg(n) >> 20) - 2048;
              return static_cast<int16_t>(n % 40000 < 30000 ? v : v / 8);
          } },
        { "full-scale alternating", [](int32_t n) { return static_cast<int16_t>(n % 2 == 0 ? 32767 : -32768); } },
        { "full-scale impulses", [](int32_t n) {
              return static_cast<int16_t>(n % 997 == 0 ? -32768 : (n % 1511 == 3 ? 32767 : 0));
          } },
        { "maximum-magnitude frames", [](int32_t n) {
              // Stretches of each extreme constant, the extreme alternation and square waves.
              switch ((n / 4096) % 4) {
              case 0: return int16_t{ -32768 };
              case 1: return int16_t{ 32767 };
              case 2: return static_cast<int16_t>((n / 2) % 2 == 0 ? 32767 : -32768);
              default: return static_cast<int16_t>((n / 64) % 2 == 0 ? 32767 : -32768);
              }
          } },
        { "full-scale noise", [](int32_t n) { return static_cast<int16_t>(Lcg(n) >> 16); } },
    };
}

TEST_F(SpectrogramTest, EqualsThePlainReferenceAtEveryZoomLevel)
{
    for (const Signal& signal : Signals()) {
        SCOPED_TRACE(signal.Name);
        Fill(signal.Sample);
        for (int32_t zoom = 0; zoom <= 4; ++zoom) {
            const ReferenceSpectrogram reference = BuildReferenceSpectrogram(SignalBuffer, zoom);
            ForEachPath(zoom, [&] { ExpectEqualToReference(zoom, reference); });
        }
    }
}

// The image is drawn from the row copy, so it must hold every value of the build at its
// place, at every zoom and on every path; noise gives each cell its own value.
TEST_F(SpectrogramTest, RowCopyHoldsEveryValueOfTheBuild)
{
    Fill([](int32_t n) { return static_cast<int16_t>(Lcg(n) >> 16); });
    for (int32_t zoom : { 4, 0, 2 }) {
        ForEachPath(zoom, [zoom] {
            for (int32_t r = 0; r < SpectrogramRows(zoom); ++r)
                for (int32_t c = 0; c < SpectrogramColumns; ++c)
                    ASSERT_EQ(SpectrogramByRow[r * SpectrogramColumns + c], Cell(zoom, c, r)) << "column " << c << " row " << r;
        });
    }
}

// Work given to do beside the build runs once, on the calling thread, while the other
// threads build; the results are those of a build without it, also when it throws, which
// reaches the caller only once the build is whole.
TEST_F(SpectrogramTest, WorkAsideRunsOnceOnTheCallingThreadAndLeavesTheBuildAsItIs)
{
    Fill(Signals().front().Sample);
    for (int32_t zoom : { 4, 1 }) {
        const ReferenceSpectrogram reference = BuildReferenceSpectrogram(SignalBuffer, zoom);
        for (const bool throws : { false, true }) {
            SCOPED_TRACE(throws ? "aside throws" : "aside returns");
            for (const Path& path : Paths()) {
                SCOPED_TRACE(path.Name + ", zoom " + std::to_string(zoom));
                ForcePortableSpectrogram(path.Portable);
                SetSpectrogramThreads(path.Threads);
                ZoomLevel = zoom;
                // Nothing of an earlier build is left to pass for this one's.
                std::fill(std::begin(Spectrogram), std::end(Spectrogram), uint16_t { 0x5555 });
                std::fill(std::begin(SpectrogramByRow), std::end(SpectrogramByRow), uint16_t { 0x5555 });
                std::fill(std::begin(ColumnEnergy), std::end(ColumnEnergy), -1);
                std::fill(std::begin(RowEnergy), std::end(RowEnergy), -1);
                SpectrogramPeak = ColumnEnergyPeak = RowEnergyPeak = -1;
                int runs = 0;
                std::thread::id ranOn;
                const auto aside = [&] {
                    ++runs;
                    ranOn = std::this_thread::get_id();
                    // Long enough for the other threads to take most of the batches.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (throws)
                        throw std::runtime_error("aside");
                };
                if (throws)
                    EXPECT_THROW(BuildSpectrogram(aside), std::runtime_error);
                else
                    BuildSpectrogram(aside);
                EXPECT_EQ(runs, 1);
                EXPECT_EQ(ranOn, std::this_thread::get_id());
                ExpectEqualToReference(zoom, reference);
                for (int32_t r = 0; r < SpectrogramRows(zoom); ++r)
                    ASSERT_EQ(SpectrogramByRow[r * SpectrogramColumns + 5], Cell(zoom, 5, r)) << "row " << r;
            }
        }
    }
}

TEST_F(SpectrogramTest, PathSelectionFollowsTheProcessorUnlessForced)
{
    ForcePortableSpectrogram(false);
    EXPECT_EQ(SpectrogramUsesAvx2(), __builtin_cpu_supports("avx2") != 0);
    ForcePortableSpectrogram(true);
    EXPECT_FALSE(SpectrogramUsesAvx2());
}

// The caller's part below waits until `expected` parts have started, so every worker that
// may join does; with a quick caller part, late workers may stay out but never run twice.
struct PoolCounts {
    std::atomic<int32_t> Runs[15];
    std::atomic<int32_t> Started{ 0 };
    std::atomic<int32_t> Finished{ 0 };
    int32_t Expected = 1;
    std::atomic<bool> FirstOffCaller{ false };
    std::thread::id Caller = std::this_thread::get_id();
};

void CountPart(void* context, int32_t participant)
{
    auto& c = *static_cast<PoolCounts*>(context);
    c.Started.fetch_add(1);
    c.Runs[participant].fetch_add(1);
    if (participant == 0) {
        if (std::this_thread::get_id() != c.Caller)
            c.FirstOffCaller = true;
        while (c.Started.load() < c.Expected)
            std::this_thread::yield();
    } else {
        std::this_thread::yield();
    }
    c.Finished.fetch_add(1);
}

// Pools of 3 and 14 workers: the wake-ups pass from worker to worker, so the larger one
// needs three steps to reach its last.
// The same for a run started ahead of the caller's part (Start, then Finish).
TEST(WorkerPool, WorkersJoinWhileTheCallersPartRunsAndNoneBeyondTheCount)
{
    for (int32_t workers : { 3, 14 }) {
        WorkerPool pool(workers);
        const int32_t capacity = workers + 1;
        ASSERT_EQ(pool.Capacity(), capacity);
        for (const auto& [waitForAll, split] : { std::pair { true, false }, std::pair { false, false }, std::pair { true, true }, std::pair { false, true } }) {
            for (int32_t requested : { 1, 2, 3, 4, 9, 0, capacity - 1, capacity, capacity + 1 }) {
                const int32_t participants = std::clamp(requested, 1, capacity);
                PoolCounts counts{};
                for (int32_t run = 0; run < 100; ++run) {
                    counts.Started = 0;
                    counts.Expected = waitForAll ? participants : 1;
                    if (split) {
                        pool.Start(requested, CountPart, &counts);
                        pool.Finish();
                    } else {
                        pool.Run(requested, CountPart, &counts);
                    }
                    ASSERT_EQ(counts.Finished.load(), counts.Started.load()) << "a part still ran after the run returned";
                    counts.Finished = 0;
                }
                SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(requested) + " requested"
                    + (waitForAll ? ", caller waits for all" : "") + (split ? ", started ahead" : ""));
                EXPECT_EQ(counts.Runs[0].load(), 100);
                for (int32_t p = 1; p < capacity; ++p) {
                    if (p >= participants || waitForAll) {
                        EXPECT_EQ(counts.Runs[p].load(), p < participants ? 100 : 0) << "participant " << p;
                    } else {
                        EXPECT_LE(counts.Runs[p].load(), 100) << "participant " << p;
                    }
                }
                EXPECT_FALSE(counts.FirstOffCaller) << "participant 0 runs on the calling thread";
            }
        }
    }
}

// A run started ahead has its workers at work while the caller is still busy elsewhere:
// each of them finishes its part before the caller takes its own.
struct EarlyParts {
    std::atomic<int32_t> WorkersDone { 0 };
    std::atomic<int32_t> CallerParts { 0 };
};

void EarlyPart(void* context, int32_t participant)
{
    auto& parts = *static_cast<EarlyParts*>(context);
    if (participant == 0)
        parts.CallerParts.fetch_add(1);
    else
        parts.WorkersDone.fetch_add(1);
}

TEST(WorkerPool, AStartedRunsWorkersWorkBeforeTheCallerTakesItsPart)
{
    WorkerPool pool(3);
    for (int32_t run = 0; run < 20; ++run) {
        EarlyParts parts;
        pool.Start(4, EarlyPart, &parts);
        // Workers may only join while the run is open, which it stays until Finish: the
        // caller waits here, as long as a loaded machine may take to give them a core.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (parts.WorkersDone.load() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(parts.WorkersDone.load(), 3) << "run " << run << ": workers still waiting for the caller";
        EXPECT_EQ(parts.CallerParts.load(), 0);
        pool.Finish();
        EXPECT_EQ(parts.CallerParts.load(), 1);
        EXPECT_EQ(parts.WorkersDone.load(), 3) << "a worker ran twice";
    }
}

} // namespace
