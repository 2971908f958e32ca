// The spectrogram build against FFTW's single-precision real transform of the same 1024
// frames of 2048 samples (each zoom-3 frame of 1024 samples with every sample doubled, as
// the build feeds its transform) plus the magnitudes of the 512 rows kept, on one thread,
// and against FFTW's transform of each frame at its own 1024 samples. Every build benchmark
// reports its time as a ratio to both peers ("xFftw", "xFftwFrame"), measured in the same
// run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/Transform.h"

namespace {

constexpr int32_t BenchZoom = 3;
constexpr int32_t Frame = 128 << BenchZoom;
constexpr int32_t Repeat = 16 >> BenchZoom;
constexpr int32_t Rows = 64 << BenchZoom;

PeerSeconds FftwSecondsPerBuild;
PeerSeconds FftwFrameSecondsPerBuild;

// A deterministic mix: three steady tones, a slow chirp, a pulse train and noise.
void FillRealisticSignal()
{
    uint32_t state = 1;
    for (int32_t n = 0; n < BufferLength; ++n) {
        const double t = n / 22050.0;
        state = state * 134775813u + 1u;
        const double noise = (static_cast<double>(state) / 4294967296.0 - 0.5) * 2000;
        const double tones = 6000 * std::sin(2 * std::numbers::pi * 220 * t) + 4000 * std::sin(2 * std::numbers::pi * 330 * t)
            + 2500 * std::sin(2 * std::numbers::pi * 1760 * t);
        const double chirp = 3000 * std::sin(2 * std::numbers::pi * (100 + 400 * t) * t);
        const double pulses = n % 180 < 4 ? 8000 : 0;
        SignalBuffer[n] = static_cast<int16_t>(tones + chirp + pulses + noise);
    }
}

void Prepare()
{
    static bool done = false;
    if (done)
        return;
    BuildTransformTables();
    FillRealisticSignal();
    done = true;
}

void ReportRatio(benchmark::State& state, double seconds)
{
    if (const double peer = FftwSecondsPerBuild.Median(); peer > 0)
        state.counters["xFftw"] = seconds / peer;
    if (const double peer = FftwFrameSecondsPerBuild.Median(); peer > 0)
        state.counters["xFftwFrame"] = seconds / peer;
}

// The magnitudes of the rows kept: bins 1 to Rows of one transform.
void StoreMagnitudes(const fftwf_complex* output, float* column)
{
    for (int32_t r = 0; r < Rows; ++r)
        column[r] = std::sqrt(output[r + 1][0] * output[r + 1][0] + output[r + 1][1] * output[r + 1][1]);
}

// FFTW's transform of every frame, each sample repeated `repeat` times, plus the magnitudes
// of the rows kept; the seconds per spectrogram.
double TimeFftw(benchmark::State& state, int32_t repeat)
{
    Prepare();
    const int32_t length = Frame * repeat;
    float* input = fftwf_alloc_real(length);
    fftwf_complex* output = fftwf_alloc_complex(length / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(length, input, output, FFTW_MEASURE);
    std::vector<float> magnitudes(static_cast<size_t>(SpectrogramColumns) * Rows);
    const double seconds = SecondsPerIteration(state, [&] {
        for (int32_t c = 0; c < SpectrogramColumns; ++c) {
            for (int32_t a = 0; a < Frame; ++a) {
                const auto s = static_cast<float>(SampleAt(c * 128 + a));
                for (int32_t q = 0; q < repeat; ++q)
                    input[a * repeat + q] = s;
            }
            fftwf_execute(plan);
            StoreMagnitudes(output, magnitudes.data() + static_cast<size_t>(c) * Rows);
        }
        benchmark::DoNotOptimize(magnitudes.data());
        benchmark::ClobberMemory();
    });
    fftwf_destroy_plan(plan);
    fftwf_free(output);
    fftwf_free(input);
    return seconds;
}

// The doubled 2048-sample input, as the build feeds its transform.
void BM_FftwSpectrogram(benchmark::State& state)
{
    static_assert(Frame * Repeat == TransformLength);
    FftwSecondsPerBuild.Add(0, TimeFftw(state, Repeat));
}

// Each frame at its own length (1024 samples at zoom 3): the plainest peer of the build.
void BM_FftwFrameSpectrogram(benchmark::State& state)
{
    FftwFrameSecondsPerBuild.Add(0, TimeFftw(state, 1));
}

void BM_BuildSpectrogram(benchmark::State& state, int32_t threads, bool portable, int32_t zoom)
{
    Prepare();
    ForcePortableSpectrogram(portable);
    SetSpectrogramThreads(threads);
    const int32_t shownZoom = ZoomLevel;
    ZoomLevel = zoom;
    BuildSpectrogram();  // the pool and its threads exist before the timing starts
    const double seconds = SecondsPerIteration(state, [] {
        BuildSpectrogram();
        benchmark::DoNotOptimize(Spectrogram);
        benchmark::ClobberMemory();
    });
    state.counters["threads"] = SpectrogramThreads();
    ReportRatio(state, seconds);
    ForcePortableSpectrogram(false);
    SetSpectrogramThreads(0);
    ZoomLevel = shownZoom;
}

const bool Registered = [] {
    benchmark::RegisterBenchmark("BM_FftwSpectrogram", BM_FftwSpectrogram)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FftwFrameSpectrogram", BM_FftwFrameSpectrogram)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildSpectrogram/1thread/zoom:3", BM_BuildSpectrogram, 1, false, BenchZoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildSpectrogram/allthreads/zoom:3", BM_BuildSpectrogram, 0, false, BenchZoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildSpectrogram/allthreads/zoom:4", BM_BuildSpectrogram, 0, false, 4)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildSpectrogram/portable/1thread/zoom:3", BM_BuildSpectrogram, 1, true, BenchZoom)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
