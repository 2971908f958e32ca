// Sound: the multimedia services the program relies on, on SDL2 audio. Device counts,
// asynchronous playing of a RIFF/WAVE image from memory, and wave input that fills a
// caller's buffer and tells a form by a posted message when the buffer is full.
//
//   if (WaveOutDeviceCount() > 0)
//       PlayWaveFromMemory(image, length);          // returns at once; the image is copied
//
//   WaveInHandle device;
//   WaveInOpen(device, format, mainForm);            // MM_WIM_DATA reaches mainForm later
//   WaveInPrepareHeader(device, &header, sizeof header);
//   WaveInAddBuffer(device, &header, sizeof header);
//   WaveInStart(device);
//   ... MM_WIM_DATA ...
//   WaveInUnprepareHeader(device, &header, sizeof header);
//   WaveInClose(device);
//
// Everything here is called on the user-interface thread. The audio subsystem starts at
// the first call that needs it. The audio threads never touch the caller's memory: a sound
// is copied into the player's own buffer before its device opens, and recorded bytes wait
// in SDL's queue until a timer on the user-interface thread copies them into the caller's
// buffer. So a caller may rebuild its image at any time; it only has to leave a buffer
// that it added to the input alone until the buffer comes back done.
#pragma once
#include <cstddef>
#include <cstdint>

class Form;

// --- Devices ------------------------------------------------------------------------------
// 0 when the audio subsystem cannot start or the driver lists no device.
uint32_t WaveOutDeviceCount();
uint32_t WaveInDeviceCount();

// --- Playback -----------------------------------------------------------------------------
// What a player reads from a RIFF/WAVE image.
struct TWaveImageInfo {
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    std::size_t DataOffset = 0;  // first sample byte
    std::size_t DataBytes = 0;   // whole frames, cut to the bytes the image holds
};

// Accepts a RIFF/WAVE image of 16-bit PCM with 1 or 2 channels and a "fmt " chunk before
// its "data" chunk; other chunks are skipped. `length` is how many bytes the image holds;
// a data chunk that claims more is cut to them.
bool ParseWaveImage(const uint8_t* image, std::size_t length, TWaveImageInfo& info);

// Stops the sound still playing and starts this one, at the image's own rate. False, and
// nothing played, for an image ParseWaveImage rejects or a device that will not open.
bool PlayWaveFromMemory(const uint8_t* image, std::size_t length);
// True while a sound (or the short silence that lets it drain) is still playing.
bool WavePlaybackActive();
// The channels and rate the device was opened with for the last sound started, also after
// it has ended; false when nothing has been played since the audio subsystem started.
bool WavePlaybackFormat(uint16_t& channels, uint32_t& rate);

// --- Wave input ---------------------------------------------------------------------------
using WaveResult = uint32_t;
constexpr WaveResult MMSYSERR_NOERROR = 0;
constexpr WaveResult MMSYSERR_ERROR = 1;
constexpr WaveResult MMSYSERR_BADDEVICEID = 2;
constexpr WaveResult MMSYSERR_ALLOCATED = 4;
constexpr WaveResult MMSYSERR_INVALHANDLE = 5;
constexpr WaveResult MMSYSERR_NODRIVER = 6;
constexpr WaveResult MMSYSERR_INVALPARAM = 11;
constexpr WaveResult WAVERR_BADFORMAT = 32;
constexpr WaveResult WAVERR_STILLPLAYING = 33;
constexpr WaveResult WAVERR_UNPREPARED = 34;

constexpr uint16_t WaveFormatPCM = 1;

struct TWaveFormat {
    uint16_t FormatTag = WaveFormatPCM;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;  // channels × rate × 2
    uint16_t BlockAlign = 0;      // channels × 2
    uint16_t BitsPerSample = 16;
    uint16_t ExtraSize = 0;
};

// Header flags, set by the input.
constexpr uint32_t WaveHeaderDone = 1u << 0;
constexpr uint32_t WaveHeaderPrepared = 1u << 1;
constexpr uint32_t WaveHeaderInQueue = 1u << 4;

// One input buffer. The caller sets Data and BufferLength; the rest belongs to the input.
struct TWaveHeader {
    uint8_t* Data = nullptr;
    uint32_t BufferLength = 0;
    uint32_t BytesRecorded = 0;
    uint32_t Flags = 0;
};

// 0 is never a valid handle. Only one input device can be open at a time.
using WaveInHandle = uint32_t;

// Opens the default input at `format` (16-bit PCM, 1 or 2 channels). MM_WIM_OPEN is posted
// to `notify` at once, MM_WIM_DATA (WParam the handle, LParam the header) whenever a
// buffer is full, MM_WIM_CLOSE on closing.
WaveResult WaveInOpen(WaveInHandle& device, const TWaveFormat& format, Form* notify);
WaveResult WaveInPrepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize);
// Queues a prepared buffer; buffers fill in the order they were added.
WaveResult WaveInAddBuffer(WaveInHandle device, TWaveHeader* header, uint32_t headerSize);
WaveResult WaveInStart(WaveInHandle device);
// Stops the input and hands every queued buffer back, marked done, without a message.
WaveResult WaveInReset(WaveInHandle device);
// WAVERR_STILLPLAYING while the buffer is still queued.
WaveResult WaveInUnprepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize);
// WAVERR_STILLPLAYING while any buffer is still queued.
WaveResult WaveInClose(WaveInHandle device);
// False once the device has been closed, also by ShutdownSound.
bool WaveInOpened(WaveInHandle device);

// Closes every device and stops the audio subsystem; the next call starts it afresh and
// so reads SDL_AUDIODRIVER and the disk driver's settings again.
void ShutdownSound();

// --- For tests: a machine without devices, or with an input that fails ---------------------
// A count of -1 asks the driver again. The variables SD_SOUND_OUTPUT_DEVICES and
// SD_SOUND_INPUT_DEVICES, when set to a number, force the counts the same way.
void ForceSoundDeviceCounts(int32_t outputs, int32_t inputs);

enum class WaveInStep { Open, PrepareHeader, AddBuffer, Start, UnprepareHeader, Close };
// The step fails with `result` (0: no longer forced) and does nothing else.
void ForceWaveInResult(WaveInStep step, WaveResult result);
// A stalled input keeps its buffers but never fills them, as a device that stopped
// delivering would.
void StallWaveIn(bool stalled);
// Back to the driver's own behaviour: no forced counts, results or stall.
void ClearSoundFaults();
