// Sound files written by the tests themselves through libsndfile, and the plain reference
// the window loader is held to: the whole file read at once, down-mixed, resampled in one
// libsoxr pass, rounded and clipped.
//
//   auto tone = Tone(44100, 2, 20.0, { 1000.0 });           // interleaved doubles
//   WriteSoundFile(dir / "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, tone);
//   std::vector<int16_t> all = ResampleWhole(dir / "a.flac");
#pragma once
#include <sndfile.h>
#include <soxr.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Interleaved frames: each channel the sum of sines at `hertz`, channel c scaled by
// `amplitude` * (1 + 0.2 * c - 0.1 * (channels - 1)), so that the channels differ while
// their mean is `amplitude` times the sum. A small seeded noise floor keeps the samples
// from repeating.
inline std::vector<double> Tone(int rate, int channels, double seconds, const std::vector<double>& hertz,
    double amplitude = 0.2)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    uint32_t state = 99991;
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 0;
        for (double f : hertz)
            value += std::sin(2 * M_PI * f * static_cast<double>(i) / rate);
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 1e-3;
        for (int c = 0; c < channels; ++c) {
            const double scale = 1 + 0.2 * c - 0.1 * (channels - 1);
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]
                = amplitude * scale * value + noise;
        }
    }
    return samples;
}

// A major chord with a few overtones, rising and falling like plucked strings.
inline std::vector<double> Chord(int rate, double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> samples(frames);
    const double roots[] = { 220.0, 277.18, 329.63, 440.0 };
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double value = 0;
        for (int n = 0; n < 4; ++n) {
            const double start = 0.6 * n;
            if (t < start)
                continue;
            const double age = t - start;
            const double envelope = std::exp(-1.2 * age) * std::min(1.0, age * 200);
            for (int h = 1; h <= 5; ++h)
                value += envelope / (h * h) * std::sin(2 * M_PI * roots[n] * h * age);
        }
        samples[i] = 0.18 * value;
    }
    return samples;
}

inline void WriteSoundFile(const std::filesystem::path& path, int format, int rate, int channels,
    const std::vector<double>& interleaved)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

inline void WriteSoundFile16(const std::filesystem::path& path, int rate, const std::vector<int16_t>& samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

inline int16_t RoundToSample(double value)
{
    const double scaled = std::round(value * 32768.0);
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, scaled)));
}

// The whole file at 22050 Hz in one pass: every frame read, the channels' mean, one
// libsoxr call over all of it (very high quality), then 16 bits.
inline std::vector<int16_t> ResampleWhole(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<double> mono(static_cast<std::size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c)
            sum += frames[static_cast<std::size_t>(i * info.channels + c)];
        mono[static_cast<std::size_t>(i)] = sum / info.channels;
    }
    std::vector<double> resampled = mono;
    if (info.samplerate != 22050) {
        resampled.assign(static_cast<std::size_t>(static_cast<double>(got) * 22050 / info.samplerate) + 64, 0.0);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        std::size_t produced = 0;
        const soxr_error_t error = soxr_oneshot(info.samplerate, 22050, 1, mono.data(), mono.size(), nullptr,
            resampled.data(), resampled.size(), &produced, &io, &quality, nullptr);
        if (error != nullptr)
            throw std::runtime_error(error);
        resampled.resize(produced);
    }
    std::vector<int16_t> samples(resampled.size());
    for (std::size_t i = 0; i < resampled.size(); ++i)
        samples[i] = RoundToSample(resampled[i]);
    return samples;
}

// A fresh directory under the system's temporary directory, removed with all it holds.
struct ScratchDirectory {
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sd-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        Path = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(Path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return Path / name; }

    std::filesystem::path Path;
};
