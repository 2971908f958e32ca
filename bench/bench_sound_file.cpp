// Opening a sound file and moving its window, for a 10-second and a 3-hour file in FLAC
// (44100 Hz, resampled) and MP3 (44100 Hz, resampled): the time of an open (the first
// window included) and of a move (Page Down through the file, then End), and the process's
// peak resident memory after each, which must not grow with the file's length. The files
// are made once, in blocks, under the temporary directory (sd-bench-sound-*), and kept
// for later runs.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/SoundFile.h"
#include "main/SignalStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int BenchRate = 44100;

double PeakRssMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A slow chord with a little noise, written a second at a time.
std::string MadeFile(const char* extension, int format, int64_t seconds)
{
    const fs::path path = fs::temp_directory_path()
        / ("sd-bench-sound-" + std::to_string(seconds) + "s" + extension);
    if (fs::exists(path))
        return path.string();
    const fs::path partial = path.string() + ".partial";
    SF_INFO info {};
    info.samplerate = BenchRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return {};
    std::vector<float> block(BenchRate);
    uint32_t state = 1;
    for (int64_t second = 0; second < seconds; ++second) {
        for (int i = 0; i < BenchRate; ++i) {
            const double t = static_cast<double>(second) + static_cast<double>(i) / BenchRate;
            state = state * 1664525u + 1013904223u;
            block[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t)
                + 0.1 * std::sin(2 * std::numbers::pi * (330 + 30 * std::sin(t)) * t)
                + 0.01 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5));
        }
        sf_writef_float(file, block.data(), BenchRate);
    }
    sf_close(file);
    fs::rename(partial, path);
    return path.string();
}

std::string FileFor(int kind, int64_t seconds)
{
    return kind == 0 ? MadeFile(".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, seconds)
                     : MadeFile(".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, seconds);
}

// Arguments: 0 FLAC / 1 MP3, and the file's length in seconds.
void BM_OpenSoundFile(benchmark::State& state)
{
    const std::string path = FileFor(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        SoundFile file(path);
        benchmark::DoNotOptimize(file.ReadWindow(0, SignalBuffer, BufferLength));
    }
    state.counters["peakRssMB"] = PeakRssMegabytes();
    state.SetLabel(fs::path(path).filename().string());
}

// Page Down through the file, wrapping to the start at its end, and End once every 16.
void BM_MoveSoundFileWindow(benchmark::State& state)
{
    const std::string path = FileFor(static_cast<int>(state.range(0)), state.range(1));
    SoundFile file(path);
    const int64_t last = std::max<int64_t>(0, file.Length() - BufferLength);
    int64_t offset = 0;
    int64_t moves = 0;
    for (auto _ : state) {
        offset = ++moves % 16 == 0 ? last : (offset + BufferLength / 2) % (last + 1);
        benchmark::DoNotOptimize(file.ReadWindow(offset, SignalBuffer, BufferLength));
    }
    state.counters["peakRssMB"] = PeakRssMegabytes();
    state.SetLabel(fs::path(path).filename().string());
}

}  // namespace

BENCHMARK(BM_OpenSoundFile)->Args({ 0, 10 })->Args({ 1, 10 })->Args({ 0, 3 * 3600 })->Args({ 1, 3 * 3600 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveSoundFileWindow)->Args({ 0, 10 })->Args({ 1, 10 })->Args({ 0, 3 * 3600 })->Args({ 1, 3 * 3600 })
    ->Unit(benchmark::kMillisecond);
