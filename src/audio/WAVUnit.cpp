// Playing, saving and recording the WaveImage, and the main form's handler for the sound
// input's "buffer full" message.
#include "audio/WAVUnit.h"

#include <algorithm>
#include <string>

#include "audio/AtomicFile.h"
#include "main/SignalStore.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/Timer.h"

namespace {

TWaveFormat RecordFormat;
TWaveHeader RecordHeader;
WaveInHandle RecordDevice = 0;

bool RecordingActive = false;
// Ends a recording whose device never fills the buffer, so the program cannot hang on it.
Timer* RecordingWatchdog = nullptr;
// What a test set for the watchdog instead of twice the recording's length; 0 when unset.
uint32_t WatchdogLimitMs = 0;
// How soon a completion message that was refused is posted again.
constexpr uint32_t CompletionRetryMs = 100;

struct ResultName {
    uint32_t Code;
    const char* Name;
};

constexpr ResultName WaveResultNames[] = {
    { 1, "MMSYSERR_ERROR" },
    { 2, "MMSYSERR_BADDEVICEID" },
    { 3, "MMSYSERR_NOTENABLED" },
    { 4, "MMSYSERR_ALLOCATED" },
    { 5, "MMSYSERR_INVALHANDLE" },
    { 6, "MMSYSERR_NODRIVER" },
    { 7, "MMSYSERR_NOMEM" },
    { 8, "MMSYSERR_NOTSUPPORTED" },
    { 9, "MMSYSERR_BADERRNUM" },
    { 10, "MMSYSERR_INVALFLAG" },
    { 11, "MMSYSERR_INVALPARAM" },
    { 12, "MMSYSERR_HANDLEBUSY" },
    { 32, "WAVERR_BADFORMAT" },
    { 33, "WAVERR_STILLPLAYING" },
    { 34, "WAVERR_UNPREPARED" },
    { 35, "WAVERR_SYNC" },
    { 257, "MMIOERR_FILENOTFOUND" },
    { 258, "MMIOERR_OUTOFMEMORY" },
    { 259, "MMIOERR_CANNOTOPEN" },
    { 260, "MMIOERR_CANNOTCLOSE" },
    { 261, "MMIOERR_CANNOTREAD" },
    { 262, "MMIOERR_CANNOTWRITE" },
    { 263, "MMIOERR_CANNOTSEEK" },
    { 264, "MMIOERR_CANNOTEXPAND" },
    { 265, "MMIOERR_CHUNKNOTFOUND" },
    { 266, "MMIOERR_UNBUFFERED" },
    { 267, "MMIOERR_PATHNOTFOUND" },
    { 268, "MMIOERR_ACCESSDENIED" },
    { 269, "MMIOERR_SHARINGVIOLATION" },
    { 270, "MMIOERR_NETWORKERROR" },
    { 271, "MMIOERR_TOOMANYOPENFILES" },
    { 272, "MMIOERR_INVALIDFILE" },
};

// --- Recording ----------------------------------------------------------------------------

void FillRecordFormat(int32_t channels, int32_t rate)
{
    RecordFormat.FormatTag = WaveFormatPCM;
    RecordFormat.Channels = static_cast<uint16_t>(channels);
    RecordFormat.SamplesPerSec = static_cast<uint32_t>(rate);
    RecordFormat.AvgBytesPerSec = static_cast<uint32_t>(channels) * static_cast<uint32_t>(rate) * 2;
    RecordFormat.BlockAlign = static_cast<uint16_t>(channels * 2);
    RecordFormat.BitsPerSample = 16;
    RecordFormat.ExtraSize = 0;
}

// The data area as the image holds it; never more than the image's own bytes.
uint32_t RecordBufferLength()
{
    const int32_t held = WaveImageLength - WaveDataOffset;
    return static_cast<uint32_t>(std::max<int32_t>(0, std::min(WaveDataSize, held)));
}

// An earlier recording that failed half-way may have left the device open; take it back
// so that the next recording can open it again.
void ReleaseLeftoverDevice()
{
    if (RecordDevice == 0)
        return;
    WaveInReset(RecordDevice);
    WaveInUnprepareHeader(RecordDevice, &RecordHeader, sizeof RecordHeader);
    WaveInClose(RecordDevice);
    if (!WaveInOpened(RecordDevice)) {
        RecordDevice = 0;
        // A device closed behind the recording's back (the sound layer shut down) took its
        // queue with it: the buffer is no longer in it, whatever its flags still say.
        RecordHeader = TWaveHeader {};
    }
}

void StopWatchdog()
{
    if (RecordingWatchdog != nullptr)
        RecordingWatchdog->SetEnabled(false);
}

void RecordingOverdue();

// Twice the recording's length, rounded up to whole milliseconds, unless a test set a limit.
uint32_t WatchdogInterval(int32_t frameCount, int32_t rate)
{
    if (WatchdogLimitMs != 0)
        return WatchdogLimitMs;
    const uint64_t frames = static_cast<uint64_t>(std::max<int32_t>(frameCount, 0));
    const uint64_t perSecond = static_cast<uint64_t>(std::max<int32_t>(rate, 1));
    const uint64_t ms = (2 * frames * 1000 + perSecond - 1) / perSecond;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(ms, 1), UINT32_MAX));
}

void StartWatchdog(int32_t frameCount, int32_t rate)
{
    const uint32_t interval = WatchdogInterval(frameCount, rate);
    if (RecordingWatchdog == nullptr)
        RecordingWatchdog = new Timer(interval, [] { Application::Instance().Guard(RecordingOverdue); }, false);
    RecordingWatchdog->SetInterval(interval);
    RecordingWatchdog->SetEnabled(true);
}

// The device has not filled its buffer in twice the recording's time. Finishing it now
// fails at its first step, because the device still holds the buffer; the device is
// taken back and the signal stays as it was.
void RecordingOverdue()
{
    StopWatchdog();
    if (!RecordingInProgress())
        return;
    // Done, but its message has not come (a full event queue refuses it): it is posted
    // again, and again a moment later until the recording has been finished.
    if ((RecordHeader.Flags & WaveHeaderDone) != 0) {
        WaveInNotifyAgain(RecordDevice, &RecordHeader);
        RecordingWatchdog->SetInterval(CompletionRetryMs);
        RecordingWatchdog->SetEnabled(true);
        return;
    }
    RecordingActive = false;
    WaveResult result = WaveInUnprepareHeader(RecordDevice, &RecordHeader, sizeof RecordHeader);
    if (result == MMSYSERR_NOERROR)
        result = WAVERR_STILLPLAYING;
    ReleaseLeftoverDevice();
    CheckWaveResult(result, "Unprepare Header");
}

int16_t SampleFromBytes(const uint8_t* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

// The whole buffer is taken, however many bytes the input reports.
void TakeRecordedSamples()
{
    const int32_t heldFrames = static_cast<int32_t>(RecordBufferLength() / 2);
    const int32_t count = std::min({ WaveFrameCount, heldFrames, BufferLength });
    const uint8_t* data = WaveImage + WaveDataOffset;
    for (int32_t i = 0; i < count; ++i)
        SignalBuffer[i] = SampleFromBytes(data + 2 * i);
}

}  // namespace

void PlayWaveImage()
{
    if (WaveOutDeviceCount() == 0) {
        ShowErrorBox("No sound-playing device present.");
        return;
    }
    // The result is not examined: a sound the device cannot play goes unreported.
    PlayWaveFromMemory(WaveImage, static_cast<std::size_t>(WaveImageLength));
}

void SaveWaveImage(const std::string& name)
{
    const std::string fileName = name + ".wav";
    AtomicFile file(fileName);
    if (!file.Write(WaveImage, static_cast<std::size_t>(WaveImageLength)) || !file.Commit())
        throw EInOutError(file.Failure().Message(fileName));
}

void StartRecording(int32_t channels, int32_t rate, int32_t frameCount, Form* notify)
{
    if (WaveInDeviceCount() == 0) {
        ShowErrorBox("No sound-recording device present.");
        Abort();
    }
    ReleaseLeftoverDevice();
    // The samples of LeftBuffer are placeholders that the recording overwrites.
    BuildWaveImage(1, rate, frameCount, LeftBuffer, RightBuffer, false);
    FillRecordFormat(channels, rate);
    WaveInHandle opened = 0;
    CheckWaveResult(WaveInOpen(opened, RecordFormat, notify), "Open");
    RecordDevice = opened;
    RecordHeader.Data = WaveImage + WaveDataOffset;
    RecordHeader.BufferLength = RecordBufferLength();
    CheckWaveResult(WaveInPrepareHeader(RecordDevice, &RecordHeader, sizeof RecordHeader), "Prepare Header");
    CheckWaveResult(WaveInAddBuffer(RecordDevice, &RecordHeader, sizeof RecordHeader), "Add Buffer");
    CheckWaveResult(WaveInStart(RecordDevice), "Start");
    RecordingActive = true;
    StartWatchdog(frameCount, rate);
}

void FinishRecording()
{
    RecordingActive = false;
    StopWatchdog();
    // A device that was still busy at the start and never came hands the buffer back unfilled.
    if (const WaveResult opened = WaveInOpenResult(RecordDevice); opened != MMSYSERR_NOERROR) {
        ReleaseLeftoverDevice();
        CheckWaveResult(opened, "Open");
    }
    CheckWaveResult(WaveInUnprepareHeader(RecordDevice, &RecordHeader, sizeof RecordHeader), "Unprepare Header");
    CheckWaveResult(WaveInClose(RecordDevice), "Close");
    RecordDevice = 0;
    TakeRecordedSamples();
}

void SetRecordingWatchdogMs(uint32_t ms)
{
    WatchdogLimitMs = ms;
}

// A device closed behind the recording's back (the sound layer shut down) ends it too.
bool RecordingInProgress()
{
    return RecordingActive && WaveInOpened(RecordDevice);
}

void CheckWaveResult(uint32_t result, const std::string& step)
{
    if (result == 0)
        return;
    ShowErrorBox("Sound-recording error - " + step + " - " + WaveResultName(result));
    Abort();
}

std::string WaveResultName(uint32_t result)
{
    for (const ResultName& entry : WaveResultNames)
        if (entry.Code == result)
            return entry.Name;
    return "Unknown Error : " + std::to_string(result);
}
