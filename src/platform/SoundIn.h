// SoundIn: wave input from the default capture device into buffers the caller owns; the
// window named at the open hears of each full buffer by a posted message.
//
//   WaveInHandle device;
//   WaveInOpen(device, format, mainForm);            // MM_WIM_DATA reaches mainForm later
//   WaveInPrepareHeader(device, &header, sizeof header);
//   WaveInAddBuffer(device, &header, sizeof header);
//   WaveInStart(device);
//   ... MM_WIM_DATA ...
//   WaveInUnprepareHeader(device, &header, sizeof header);
//   WaveInClose(device);
#pragma once
#include <cstdint>

#include "audio/WaveReader.h"

class Form;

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
// buffer is full, MM_WIM_CLOSE on closing. A form destroyed meanwhile hears nothing.
// A device that goes away while it records (its sound server ended, say) hands every
// queued buffer back with MM_WIM_DATA at once, only part filled, and from then on
// unprepares nothing: WaveInUnprepareHeader answers MMSYSERR_NODRIVER, so the caller knows
// the buffer does not hold a whole recording. It can still be reset and closed.
// While other device work is still under way (the close of a sound just replaced) the open
// is not waited for: the handle comes at once and the recording starts once the device has
// opened. An open that then fails, or is not reached within a few seconds (a device stuck in
// its driver), hands every queued buffer back unfilled, and WaveInOpenResult answers why;
// from then on WaveInAddBuffer and WaveInStart answer the same. So MM_WIM_OPEN, posted at
// once, does not tell that such an open will succeed.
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
// MMSYSERR_NOERROR while the device is open or still opening; MMSYSERR_ALLOCATED once an
// open that was not waited for has failed (WaveInUnprepareHeader then answers the same).
WaveResult WaveInOpenResult(WaveInHandle device);
// Posts MM_WIM_DATA again for a buffer the device handed back done, for a caller whose
// first message never came (a full event queue refuses it). False when it is refused again.
bool WaveInNotifyAgain(WaveInHandle device, TWaveHeader* header);
