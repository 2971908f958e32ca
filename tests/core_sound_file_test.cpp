// The sound-file loader: exact pass-through, down-mix and level, the formats, windows
// against one resampling of the whole file, clipping, bad input, and mutated files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio/SoundFile.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/Transform.h"
#include "support/FileBytes.h"
#include "support/SoundFileFixtures.h"

#if defined(__SANITIZE_ADDRESS__)
// libsndfile's Ogg Vorbis reader gives up on some corrupt streams without clearing the
// decoder's stream information, a few kilobytes a file inside libvorbis.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its C name and drops leaks whose allocation stack
    // passes through the named library; other leaks are still reported.
    return "leak:libvorbis.so\n";
}
#endif

namespace fs = std::filesystem;

namespace {

// The window is as long as the signal store, 131072 samples or about 5.9 seconds at 22050 Hz, so
// it can be copied there whole.
constexpr int32_t Window = BufferLength;
constexpr int32_t HalfWindow = Window / 2;

// The buffer starts as 0x5A5A rather than zero, so a tail the loader fails to fill with silence
// shows up as a difference.
std::vector<int16_t> ReadWindow(SoundFile& file, int64_t offset)
{
    std::vector<int16_t> window(Window, 0x5A5A);
    file.ReadWindow(offset, window.data(), Window);
    return window;
}

// What the window at `offset` should hold: the whole pass's samples, zeros past its end.
std::vector<int16_t> Expected(const std::vector<int16_t>& whole, int64_t offset)
{
    std::vector<int16_t> window(Window, 0);
    for (int64_t i = 0; i < Window && offset + i < static_cast<int64_t>(whole.size()); ++i)
        window[static_cast<std::size_t>(i)] = whole[static_cast<std::size_t>(offset + i)];
    // An offset at or past the end skips the loop and leaves pure silence.
    return window;
}

// Index of the first difference, or -1.
int64_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // When one vector is a prefix of the other, the result is the shorter length, so a difference
    // in size also counts as a difference.
    return left == a.end() && right == b.end() ? -1 : left - a.begin();
}

// The fixed seed gives the same samples on each run. The upper 16 bits are taken because the low
// bits of such a generator repeat after short periods. The count must be at least 3, since both
// extremes are planted at indices 1 and 2.
std::vector<int16_t> Noise(std::size_t count, uint32_t seed)
{
    std::vector<int16_t> samples(count);
    for (int16_t& s : samples) {
        seed = seed * 1103515245u + 12345u;
        s = static_cast<int16_t>(seed >> 16);
    }
    samples[1] = 32767;
    samples[2] = -32768;
    return samples;
}

// The file already has the store's rate, width and channel count, so the comparison is bit for
// bit, with no tolerance for resampling or rounding.
TEST(SoundFile, SixteenBitMonoAtTheStoreRatePassesThroughExactly)
{
    ScratchDirectory dir;
    const std::vector<int16_t> samples = Noise(300000, 7);
    WriteSoundFile16(dir / "noise.wav", 22050, samples);
    SoundFile file((dir / "noise.wav").string());
    EXPECT_EQ(file.Length(), 300000);
    EXPECT_EQ(file.Name(), "noise.wav");
    // The window at 3 * 65536 = 196608 runs 27680 samples past the end, 300000 - Window stops
    // exactly on it, 299000 holds 1000 samples and then zeros, and 400000 lies wholly beyond.
    for (int64_t offset : { int64_t { 0 }, int64_t { HalfWindow }, int64_t { 3 * HalfWindow }, int64_t { 300000 - Window }, int64_t { 299000 }, int64_t { 400000 }})
        EXPECT_EQ(FirstDifference(ReadWindow(file, offset), Expected(samples, offset)), -1) << "window at " << offset;

    // A three-second file fills the start of the window; silence follows.
    const std::vector<int16_t> shortSamples(samples.begin(), samples.begin() + 3 * 22050);
    // 66150 samples of sound, then 64922 zeros to the end of the window.
    WriteSoundFile16(dir / "short.wav", 22050, shortSamples);
    SoundFile shortFile((dir / "short.wav").string());
    EXPECT_EQ(FirstDifference(ReadWindow(shortFile, 0), Expected(shortSamples, 0)), -1);
}

// The level tolerance is wider for the lossy formats, 0.5 dB against 0.1 dB.
struct ToneCase {
    const char* Name;
    int Format;
    int Rate;
    int Channels;
    double LevelToleranceDb;
};

// A 1 kHz tone in each format: its level after the down-mix, and the spectrogram's peak row.
TEST(SoundFile, ToneInEachFormatKeepsItsLevelAndPitch)
{
    const ToneCase cases[] = {
        { "stereo-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 0.1 },
        { "stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 0.1 },
        { "stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 0.5 },
        { "mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 0.5 },
        { "stereo.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 0.5 },
    };
    // The transform tables must exist before BuildSpectrogram runs further down.
    BuildTransformTables();
    ScratchDirectory dir;
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.Name);
        constexpr double amplitude = 0.5;
        // Seven seconds make 154350 samples at the store's rate, more than one window, so the
        // measured stretch holds tone throughout.
        WriteSoundFile(dir / c.Name, c.Format, c.Rate, c.Channels, Tone(c.Rate, c.Channels, 7.0, { 1000.0 }, amplitude));
        SoundFile file((dir / c.Name).string());
        // Lossy codecs may pad or trim the ends, so the length may be off by 2048 samples, about
        // 93 ms.
        EXPECT_NEAR(static_cast<double>(file.Length()), 7.0 * 22050, 2048);
        const std::vector<int16_t> window = ReadWindow(file, 0);

        double sum = 0;
        // The stretch stays clear of the start of the file, where codec and resampler are still
        // settling.
        constexpr int32_t from = 20000, to = 120000;
        for (int32_t i = from; i < to; ++i)
            sum += static_cast<double>(window[i]) * window[i];
        const double rms = std::sqrt(sum / (to - from));
        // A sine of amplitude A has an RMS of A / √2, here 16384 / √2 = 11585, which reads as 0
        // dB. Doubling the level would read as +6 dB.
        const double levelDb = 20 * std::log10(rms / (amplitude * 32768 / std::sqrt(2.0)));
        EXPECT_LT(std::abs(levelDb), c.LevelToleranceDb) << "level " << levelDb << " dB";

        // BuildSpectrogram takes its input from the global SignalBuffer and ZoomLevel, so both
        // must be set first.
        std::copy(window.begin(), window.end(), SignalBuffer);
        ZoomLevel = 3;
        BuildSpectrogram();
        const int32_t rows = SpectrogramRows(ZoomLevel);
        // 1000 Hz falls between rows 45 (990.5 Hz) and 46 (1012.1 Hz); the tolerance of one row's
        // width accepts either.
        const int32_t peakRow = static_cast<int32_t>(std::max_element(RowEnergy, RowEnergy + rows) - RowEnergy);
        // Row r stands for (r + 1) * 22050 / 1024 Hz.
        EXPECT_NEAR((peakRow + 1) * 22050.0 / 1024, 1000.0, 22050.0 / 1024) << "peak row " << peakRow;
    }
}

struct RateCase {
    const char* Name;
    int Format;
    int Rate;
    int Channels;
};

// Home, PageDown, PageDown, a window across the end and End against one whole-file pass.
TEST(SoundFile, WindowsAnywhereEqualOneResamplingOfTheWholeFile)
{
    const RateCase cases[] = {
        { "44100-stereo-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2 },
        { "48000-stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2 },
        { "8000-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1 },
        { "96000-three-channels.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 3 },
        // A ratio libsoxr steps through approximately: read from the start each time.
        { "44110-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44110, 1 },
        { "44100-stereo.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2 },
    };
    ScratchDirectory dir;
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSoundFile(dir / c.Name, c.Format, c.Rate, c.Channels, Tone(c.Rate, c.Channels, 16.5, { 440.0, 3001.0, 7919.0 }, 0.3));
        // The reference is one resampling pass over the same file, so codec losses are common to
        // both sides and the samples must match exactly.
        const std::vector<int16_t> whole = ResampleWhole(dir / c.Name);
        SoundFile file((dir / c.Name).string());
        // Stops here on a mismatch, because the offsets below are taken from this length.
        ASSERT_EQ(file.Length(), static_cast<int64_t>(whole.size()));
        const int64_t end = file.Length() - Window;
        // A window that starts mid-file needs the resampler filter to have seen the samples before
        // it; starting cold at the offset would change the first values. The last offset leaves
        // 1000 samples of sound followed by zeros.
        for (int64_t offset : { int64_t { 0 }, int64_t { HalfWindow }, int64_t { Window }, end, file.Length() - 1000 })
            EXPECT_EQ(FirstDifference(ReadWindow(file, offset), Expected(whole, offset)), -1) << "window at " << offset;
    }
}

// 1.0 is one step beyond the largest sample; -1.0 is the smallest; halves round away from 0.
TEST(SoundFile, ClipsToSixteenBitsAndCountsTheClippedSamples)
{
    ScratchDirectory dir;
    std::vector<double> samples(50000, 0.25);
    // Scaled by 32768, 32767.4 rounds to 32767 and fits, while -32768.6 rounds to -32769 and
    // 0.99999 (32767.67) rounds to 32768, so both clip. With 1.0 and ±1.5 that makes five clipped
    // samples.
    const double extremes[] = { 1.0, -1.0, 1.5, -1.5, 32767.4 / 32768, -32768.6 / 32768, 0.99999 };
    std::copy(std::begin(extremes), std::end(extremes), samples.begin() + 100);
    // Doubles at the store's rate reach the rounding step unchanged; an integer format would lose
    // the fractions, and resampling would smear the extremes.
    WriteSoundFile(dir / "loud.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 22050, 1, samples);
    SoundFile file((dir / "loud.wav").string());
    std::vector<int16_t> window(Window);
    EXPECT_EQ(file.ReadWindow(0, window.data(), Window), 5);
    const std::vector<int16_t> expected = { 32767, -32768, 32767, -32768, 32767, -32768, 32767 };
    EXPECT_EQ(std::vector<int16_t>(window.begin() + 100, window.begin() + 107), expected);
    // The neighbour of the extremes keeps its own value, 0.25 * 32768.
    EXPECT_EQ(window[99], 8192);
}

// A WAV header written field by field, for headers no writer would make.
std::vector<uint8_t> WavHeader(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    std::vector<uint8_t> bytes;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(t[i]));
    };
    // WAV numbers are little-endian: the lowest byte goes out first.
    auto put = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    // Format code 1 is plain integer PCM.
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * block, 4);
    put(block, 2);
    put(bits, 2);
    tag("data");
    put(dataBytes, 4);
    return bytes;
}

// The count should match the header's data size, so that the odd header field stays the one thing
// wrong with the file.
std::vector<uint8_t> WithData(std::vector<uint8_t> bytes, std::size_t count)
{
    bytes.resize(bytes.size() + count, 0x11);
    return bytes;
}

struct BadInput {
    const char* Name;
    // Makes the bad input in the directory and returns its path.
    std::function<fs::path(const fs::path&)> Make;
    // A part of the expected message, not the whole of it.
    const char* Reason;
    // Done to the file after it opened, before the window that fails.
    std::function<void(const fs::path&)> AfterOpen = nullptr;
    // The offset of the second read, the one that must fail if opening and the first read succeed.
    int64_t FailingOffset = 0;
};

// Returns the path so that a Make function can write its file and name it in one expression.
fs::path Written(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, bytes);
    return path;
}

fs::path Flac(const fs::path& dir, double seconds)
{
    const fs::path path = dir / "tone.flac";
    WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, Tone(44100, 1, seconds, { 500.0 }));
    return path;
}

TEST(SoundFile, BadInputGivesAnErrorNamingTheFileAndTheReasonAndChangesNothing)
{
    // The pipe has no writer, so a blocking open for reading would hang the test, and /dev/zero
    // never reaches an end; both must be turned away for what they are before any reading.
    const std::vector<BadInput> cases = {
        { "missing", [](const fs::path& d) { return d / "nothing.wav"; }, "No such file or directory" },
        { "directory", [](const fs::path& d) { fs::create_directory(d / "folder.wav"); return d / "folder.wav"; },
            "Is a directory" },
        { "not sound", [](const fs::path& d) { return Written(d / "notes.wav", std::vector<uint8_t>(300, 'a')); },
            "not recognised" },
        { "empty", [](const fs::path& d) { return Written(d / "empty.wav", {}); }, "the file is empty" },
        { "header only", [](const fs::path& d) { return Written(d / "header.wav", WavHeader(1, 22050, 16, 0)); },
            "holds no sound" },
        { "absurd channels",
            [](const fs::path& d) { return Written(d / "channels.wav", WithData(WavHeader(60000, 22050, 16, 120000), 120000)); },
            "Too many channels" },
        { "absurd rate",
            [](const fs::path& d) { return Written(d / "rate.wav", WithData(WavHeader(1, 5, 16, 1000), 1000)); },
            "unsupported sample rate (5 Hz)" },
        { "fifo", [](const fs::path& d) { ::mkfifo((d / "pipe.wav").c_str(), 0600); return d / "pipe.wav"; },
            "not a regular file" },
        { "device", [](const fs::path&) { return fs::path("/dev/zero"); }, "not a regular file" },
        { "absurd length",
            [](const fs::path& d) {
                // FLAC's stream info holds the total sample count in 36 bits from byte 21 on.
                std::vector<uint8_t> bytes = ReadFile(Flac(d, 1.0));
                // The high four bits of byte 21 belong to another field and are kept. The 36 count
                // bits become ones, which claims 2^36 - 1 samples for a file of one second.
                bytes[21] = static_cast<uint8_t>((bytes[21] & 0xF0) | 0x0F);
                bytes[22] = bytes[23] = bytes[24] = bytes[25] = 0xFF;
                return Written(d / "long.flac", bytes);
            },
            "ends early" },
        { "truncated further in",
            [](const fs::path& d) {
                // Half of a 20-second file still covers the first window of about 6 seconds, so
                // the error has to come from the later read at 8 seconds, whose window runs past
                // the cut.
                std::vector<uint8_t> bytes = ReadFile(Flac(d, 20.0));
                bytes.resize(bytes.size() / 2);
                return Written(d / "cut.flac", bytes);
            },
            "lost sync", nullptr, 8 * 22050 },
        { "vanishes", [](const fs::path& d) { return Flac(d, 8.0); }, "No such file or directory",
            [](const fs::path& p) { fs::remove(p); }, HalfWindow },
        { "shrinks", [](const fs::path& d) { return Flac(d, 8.0); }, "shrunk",
            [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 3); }, HalfWindow },
    };
    ScratchDirectory dir;
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = c.Make(dir.Path);
        std::vector<int16_t> window(Window, 0x1234);
        try {
            SoundFile file(path.string());
            file.ReadWindow(0, window.data(), Window);
            // The file was opened and read well by now, so removing or shrinking it tests whether
            // a later read notices the change on disk.
            if (c.AfterOpen)
                c.AfterOpen(path);
            // The first read filled the window with sound; the marker goes back in so that the
            // check after the catch can detect a write by the failing read.
            window.assign(Window, 0x1234);
            file.ReadWindow(c.FailingOffset, window.data(), Window);
            // Reached when neither the constructor nor a read threw. An exception of another type
            // is not caught here and fails the test through the framework.
            ADD_FAILURE() << "no error";
        } catch (const ESoundFileError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
            // Beyond the path the message must have more than 12 characters, so a bare path with a
            // few words does not pass.
            EXPECT_GT(message.size(), path.string().size() + 12) << message;
        }
        // Holds for a failure at either stage: a failing read must leave the caller's buffer
        // untouched, not half filled.
        EXPECT_TRUE(std::all_of(window.begin(), window.end(), [](int16_t s) { return s == 0x1234; }))
            << "the window changed";
    }
}

// Copies of good files with bytes changed, cut or repeated: each opens and reads its
// first and last window, or gives the loader's error. SD_MUTATION_SEED replays a run.
TEST(SoundFile, MutatedFilesLoadOrGiveAClearError)
{
    ScratchDirectory dir;
    // Short files keep 300 rounds quick and make it likelier that an edit lands in a header.
    const std::vector<double> tone = Tone(44100, 2, 0.4, { 700.0 });
    const struct {
        const char* Name;
        int Format;
    } sources[] = {
        { "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
    };
    std::vector<std::vector<uint8_t>> originals;
    for (const auto& source : sources) {
        WriteSoundFile(dir / source.Name, source.Format, 44100, 2, tone);
        originals.push_back(ReadFile(dir / source.Name));
    }
    const char* seedText = std::getenv("SD_MUTATION_SEED");
    // Without the variable the seed is fixed, so runs repeat. Text that is not a number gives seed
    // 0.
    const uint32_t seed = seedText != nullptr ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 20261220u;
    // The standard fixes this generator's output, and plain remainders are used instead of library
    // distributions, whose results may differ between implementations.
    std::mt19937 random(seed);
    int loaded = 0;
    for (int n = 0; n < 300; ++n) {
        const std::size_t which = random() % originals.size();
        // A fresh copy each round, so damage does not pile up across rounds.
        std::vector<uint8_t> bytes = originals[which];
        const int edits = 1 + static_cast<int>(random() % 8);
        // A cut at position 0 empties the file; the loop must then stop, because the remainder by
        // a size of zero is undefined.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 1: bytes[at] = static_cast<uint8_t>(random() % 2 ? 0xFF : 0x00); break;
            case 2: bytes.resize(at); break;
            default: {
                // One to 64 bytes, limited to what is left after the chosen position.
                const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1 + random() % 64);
                // Copied out first, because a vector must not insert a range of its own elements
                // into itself.
                std::vector<uint8_t> copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(random() % bytes.size()), copy.begin(), copy.end());
            }
            }
        }
        const fs::path path = dir / ("mutated-" + std::to_string(n) + fs::path(sources[which].Name).extension().string());
        WriteFile(path, bytes);
        try {
            SoundFile file(path.string());
            std::vector<int16_t> window(Window);
            file.ReadWindow(0, window.data(), Window);
            // An unharmed source gives about 8820 samples, less than a window, so the difference
            // is negative and is raised to 0; an edited header may claim far more.
            file.ReadWindow(std::max<int64_t>(0, file.Length() - Window), window.data(), Window);
            ++loaded;
        } catch (const ESoundFileError& error) {
            // Other exception types are not caught, so they fail the test just as a crash would.
            // The seed and copy number in the message allow a replay.
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos)
                << "seed " << seed << " copy " << n << ": " << error.what();
        }
        fs::remove(path);
    }
    // Most single edits leave a file that still decodes; the loads must not all fail.
    EXPECT_GT(loaded, 0) << "seed " << seed;
}

}  // namespace
