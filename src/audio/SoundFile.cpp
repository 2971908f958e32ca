// Opening a sound file with libsndfile, and the window: seek, down-mix, resample with
// libsoxr, round and clip.
//
// Where a window starts: libsoxr's output at a position depends on the input within its
// filter's reach, and on the phase of its polyphase stage. For a rate whose ratio to 22050
// reduces to in/out with out <= ExactPhaseLimit, the stage's phase repeats exactly every
// `in` input samples, so a resampler started at a multiple of `in` that lies at least
// ResamplerMargin output samples before the window gives the whole-file pass's values
// there (to within double-precision rounding, far below half a 16-bit step). For other
// ratios libsoxr steps its phase approximately, and only a start at the file's beginning
// reproduces the whole-file pass: such files are decoded from the start on each move
// (memory stays bounded; the time grows with the window's position).
#include "audio/SoundFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr int32_t MaxChannels = 256;
constexpr int32_t MinSourceRate = 1000;
constexpr int32_t MaxSourceRate = 768000;
// More frames than any real file holds (about 1.6 years at 22050 Hz).
constexpr int64_t MaxFrames = int64_t { 1 } << 40;
constexpr int64_t ResamplerMargin = 8192;  // output samples decoded before a window
constexpr int64_t ExactPhaseLimit = 1225;
constexpr int64_t ChunkFrames = 4096;
constexpr double FullScale = 32768.0;

[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    throw ESoundFileError("Cannot open " + path + ": " + reason);
}

[[noreturn]] void FailRead(const std::string& path, const std::string& reason)
{
    throw ESoundFileError("Cannot read " + path + ": " + reason);
}

int16_t ToSample(double value, int64_t& clipped)
{
    double scaled = std::round(value * FullScale);
    if (std::isnan(scaled))
        scaled = 0;
    if (scaled > 32767.0) {
        ++clipped;
        return 32767;
    }
    if (scaled < -32768.0) {
        ++clipped;
        return -32768;
    }
    return static_cast<int16_t>(scaled);
}

}  // namespace

struct SoundFile::State {
    std::string Path;
    int Fd = -1;
    SNDFILE* File = nullptr;
    SF_INFO Info {};
    off_t OpenedSize = 0;
    int64_t Length = 0;
    // The ratio Rate / rate reduced to OutStep / InStep.
    int64_t InStep = 1;
    int64_t OutStep = 1;

    ~State()
    {
        if (File != nullptr)
            sf_close(File);
        if (Fd >= 0)
            ::close(Fd);
    }

    bool Resampled() const { return Info.samplerate != Rate; }

    // Frames of the file as mono doubles, from the current position; fewer at its end.
    int64_t ReadMono(std::vector<double>& frames, std::vector<double>& mono, int64_t count)
    {
        const int64_t got = sf_readf_double(File, frames.data(), count);
        if (sf_error(File) != SF_ERR_NO_ERROR)
            FailRead(Path, sf_strerror(File));
        const int32_t channels = Info.channels;
        for (int64_t i = 0; i < got; ++i) {
            double sum = 0;
            for (int32_t c = 0; c < channels; ++c)
                sum += frames[static_cast<std::size_t>(i * channels + c)];
            mono[static_cast<std::size_t>(i)] = channels == 1 ? sum : sum / channels;
        }
        return got;
    }

    void SeekTo(int64_t frame)
    {
        if (sf_seek(File, frame, SEEK_SET) != frame)
            FailRead(Path, std::string("cannot seek to sample ") + std::to_string(frame) + " ("
                    + sf_strerror(File) + ")");
    }

    // A file read short of the frames its header promised is cut off or corrupt.
    void CheckEnded(int64_t position)
    {
        if (position < Info.frames)
            FailRead(Path, "the file ends early, at frame " + std::to_string(position) + " of "
                    + std::to_string(Info.frames) + " (truncated or corrupt)");
    }

    void CheckStillThere()
    {
        struct stat byName {};
        if (::stat(Path.c_str(), &byName) != 0)
            FailRead(Path, std::strerror(errno));
        struct stat held {};
        if (::fstat(Fd, &held) != 0)
            FailRead(Path, std::strerror(errno));
        if (held.st_size < OpenedSize)
            FailRead(Path, "the file has shrunk since it was opened");
    }

    void ReadDirect(int64_t offset, int16_t* out, int64_t need, int64_t& clipped)
    {
        SeekTo(offset);
        std::vector<double> frames(static_cast<std::size_t>(ChunkFrames * Info.channels));
        std::vector<double> mono(static_cast<std::size_t>(ChunkFrames));
        int64_t done = 0;
        while (done < need) {
            const int64_t got = ReadMono(frames, mono, std::min(ChunkFrames, need - done));
            if (got == 0)
                CheckEnded(offset + done);
            for (int64_t i = 0; i < got; ++i)
                out[done + i] = ToSample(mono[static_cast<std::size_t>(i)], clipped);
            done += got;
        }
    }

    void ReadResampled(int64_t offset, int16_t* out, int64_t need, int64_t& clipped);
};

void SoundFile::State::ReadResampled(int64_t offset, int16_t* out, int64_t need, int64_t& clipped)
{
    int64_t blocks = 0;
    if (OutStep <= ExactPhaseLimit)
        blocks = std::max<int64_t>(0, offset - ResamplerMargin) / OutStep;
    int64_t position = blocks * InStep;
    int64_t skip = offset - blocks * OutStep;
    SeekTo(position);

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::unique_ptr<soxr, void (*)(soxr_t)> resampler(
        soxr_create(Info.samplerate, Rate, 1, &error, &io, &quality, nullptr), soxr_delete);
    if (error != nullptr)
        FailRead(Path, std::string("cannot resample: ") + error);

    std::vector<double> frames(static_cast<std::size_t>(ChunkFrames * Info.channels));
    std::vector<double> mono(static_cast<std::size_t>(ChunkFrames));
    std::vector<double> resampled(static_cast<std::size_t>(ChunkFrames));
    int64_t done = 0;
    bool ended = false;
    while (done < need) {
        int64_t got = 0;
        if (!ended) {
            got = ReadMono(frames, mono, ChunkFrames);
            if (got == 0) {
                CheckEnded(position);
                ended = true;
            }
            position += got;
        }
        // Input held back by a full output buffer is offered again until it is taken.
        std::size_t offered = 0;
        do {
            std::size_t taken = 0;
            std::size_t produced = 0;
            error = soxr_process(resampler.get(), ended ? nullptr : mono.data() + offered,
                static_cast<std::size_t>(got) - offered, &taken, resampled.data(), resampled.size(), &produced);
            if (error != nullptr)
                FailRead(Path, std::string("cannot resample: ") + error);
            offered += taken;
            for (std::size_t i = 0; i < produced && done < need; ++i) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                out[done++] = ToSample(resampled[i], clipped);
            }
            if (ended && produced == 0) {
                // Drained: the rest of the window lies past the end.
                std::fill(out + done, out + need, int16_t { 0 });
                return;
            }
        } while (done < need && (offered < static_cast<std::size_t>(got) || ended));
    }
}

SoundFile::SoundFile(const std::string& path) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.Path = path;
    // Non-blocking, so that a FIFO without a writer cannot hold the open; special files
    // are refused before libsndfile could read from them without end.
    s.Fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (s.Fd < 0)
        Fail(path, std::strerror(errno));
    struct stat status {};
    if (::fstat(s.Fd, &status) != 0)
        Fail(path, std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        Fail(path, std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode))
        Fail(path, "not a regular file");
    if (status.st_size == 0)
        Fail(path, "the file is empty");
    s.OpenedSize = status.st_size;
    ::fcntl(s.Fd, F_SETFL, ::fcntl(s.Fd, F_GETFL) & ~O_NONBLOCK);

    s.File = sf_open_fd(s.Fd, SFM_READ, &s.Info, SF_FALSE);
    if (s.File == nullptr)
        Fail(path, sf_strerror(nullptr));
    const SF_INFO& info = s.Info;
    if (info.channels < 1 || info.channels > MaxChannels)
        Fail(path, "unsupported number of channels (" + std::to_string(info.channels) + ")");
    if (info.samplerate < MinSourceRate || info.samplerate > MaxSourceRate)
        Fail(path, "unsupported sample rate (" + std::to_string(info.samplerate) + " Hz)");
    if (info.frames <= 0)
        Fail(path, "the file holds no sound");
    if (info.frames > MaxFrames)
        Fail(path, "the header claims an impossible length (" + std::to_string(info.frames) + " frames)");
    if (!info.seekable)
        Fail(path, "the file cannot be read at random positions");

    const int64_t common = std::gcd<int64_t>(info.samplerate, Rate);
    s.InStep = info.samplerate / common;
    s.OutStep = Rate / common;
    // libsoxr's whole-file output: the input's duration at Rate, to the nearest sample.
    s.Length = (info.frames * Rate * 2 + info.samplerate) / (2 * int64_t { info.samplerate });
    if (!s.Resampled())
        s.Length = info.frames;
}

SoundFile::~SoundFile() = default;
SoundFile::SoundFile(SoundFile&&) noexcept = default;
SoundFile& SoundFile::operator=(SoundFile&&) noexcept = default;

std::string SoundFile::Name() const { return SoundFileName(m_state->Path); }
int64_t SoundFile::Length() const { return m_state->Length; }
int32_t SoundFile::SourceRate() const { return m_state->Info.samplerate; }
int32_t SoundFile::Channels() const { return m_state->Info.channels; }

int64_t SoundFile::ReadWindow(int64_t offset, int16_t* out, int32_t count)
{
    State& s = *m_state;
    s.CheckStillThere();
    std::vector<int16_t> window(static_cast<std::size_t>(std::max(count, 0)), 0);
    const int64_t need = std::clamp<int64_t>(s.Length - offset, 0, count);
    int64_t clipped = 0;
    if (need > 0) {
        if (s.Resampled())
            s.ReadResampled(offset, window.data(), need, clipped);
        else
            s.ReadDirect(offset, window.data(), need, clipped);
    }
    std::copy(window.begin(), window.end(), out);
    return clipped;
}

std::string SoundFileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
