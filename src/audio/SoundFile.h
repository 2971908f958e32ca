// SoundFile: a sound file of any length and any format libsndfile reads (WAV, FLAC, Ogg,
// Opus, MP3, ...), seen as mono 16-bit samples at 22050 Hz through a window that can be
// placed anywhere in it. Only what a window needs is decoded and resampled, so memory and
// the time of a move do not grow with the file's length.
//
//   SoundFile file("speech.flac");                  // throws ESoundFileError
//   int16_t window[131072];
//   int64_t clipped = file.ReadWindow(65536, window, 131072);  // zeros past the end
//
// The samples: the mean of the channels, resampled with libsoxr at very high quality
// unless the file's rate already is 22050 Hz (then they pass through untouched), then
// rounded to 16 bits and clipped. A window at any offset holds the samples a resampling of
// the whole file in one pass gives at those positions.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A file that cannot be opened or read; the message names the file and the reason.
class ESoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SoundFile {
public:
    static constexpr int32_t Rate = 22050;

    explicit SoundFile(const std::string& path);
    ~SoundFile();
    SoundFile(SoundFile&&) noexcept;
    SoundFile& operator=(SoundFile&&) noexcept;

    // The path's last component, as captions show it.
    std::string Name() const;
    // The file's length in samples at Rate.
    int64_t Length() const;
    int32_t SourceRate() const;
    int32_t Channels() const;

    // Fills out[0 .. count) with the samples from `offset` on (0 <= offset), zeros past the
    // end, and returns how many were clipped. On failure (the file shrank, vanished or is
    // corrupt further in) throws ESoundFileError and leaves `out` as it was.
    int64_t ReadWindow(int64_t offset, int16_t* out, int32_t count);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The file's name for captions: the last component of `path`.
std::string SoundFileName(const std::string& path);
