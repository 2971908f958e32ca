// Wave input into the caller's buffers.
//
// Threads: a capture device is opened without a callback: SDL queues what it records on its
// own thread, and a timer on the user-interface thread dequeues it into the caller's buffer.
// So the caller's memory is never seen by an audio thread. The device thread opens and
// closes the device (SoundDeviceThread.h): a close waits until SDL's capture thread is out of
// the driver, which a device that stopped delivering may not leave for a long while (one
// that delivers a buffer every half minute), and the window goes on answering meanwhile.
// An open that has to wait behind such work is not waited for either: the handle is given at
// once, and the capture poll takes the device up when the device thread has opened it.
#include "platform/SoundIn.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Form.h"
#include "platform/FormWindow.h"
#include "platform/Sound.h"
#include "platform/SoundDevice.h"
#include "platform/SoundDeviceThread.h"
#include "platform/SoundFaults.h"
#include "platform/Timer.h"
#include "shell/Clock.h"

namespace {

// How often the user-interface thread copies what the device recorded.
constexpr uint32_t CapturePollMs = 10;
// How long an open that waits behind other device work is given, on the program's clock:
// past the longest ordinary close (a replaced sound's device on PulseAudio, up to 2 s), while
// the recording still fills inside its watchdog's twice its length. A device not free by
// then is stuck in its driver, and the recording fails at once rather than waiting on it.
constexpr uint64_t QueuedOpenAllowanceMs = 3000;
// What a failed open answers: the device is busy, gone or refuses to open, and the closest
// of the codes is "allocated".
constexpr WaveResult OpenRefused = MMSYSERR_ALLOCATED;

// An open asked of the device thread. If the caller stopped waiting for it, a device that
// opens after all is closed again there.
struct OpenRequest {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Done = false;
    bool GivenUp = false;
    SDL_AudioDeviceID Device = 0;
};

struct WaveInState {
    WaveInHandle Handle = 0;
    SDL_AudioDeviceID Device = 0;  // 0 while Opening
    std::shared_ptr<OpenRequest> Opening;  // an open queued behind other device work, until answered
    uint64_t OpeningDeadlineMs = 0;        // NowMs() by which it must have been answered
    WaveResult OpenFailure = MMSYSERR_NOERROR;  // such an open failed: the device never came
    uint32_t NotifyWindow = 0;  // by id: a form destroyed meanwhile is simply not found
    std::vector<TWaveHeader*> Queue;  // buffers in the order they fill
    bool Started = false;
    bool Lost = false;  // the device went away while it was open
    bool Abandoned = false;  // its buffers were taken back unfilled: it may be stuck
};

WaveInState WaveIn;
WaveInHandle LastWaveInHandle = 0;
Timer* CapturePoller = nullptr;

bool ValidRecordFormat(const TWaveFormat& format)
{
    const uint32_t channels = format.Channels;
    return format.FormatTag == WaveFormatPCM && format.BitsPerSample == 16
        && (channels == 1 || channels == 2) && format.BlockAlign == channels * 2
        && format.SamplesPerSec > 0 && format.SamplesPerSec <= HighestSampleRate
        && format.AvgBytesPerSec == format.SamplesPerSec * format.BlockAlign;
}

WaveResult CheckHandle(WaveInHandle device)
{
    return device != 0 && device == WaveIn.Handle ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

WaveResult CheckHeader(WaveInHandle device, const TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    if (header == nullptr || headerSize != sizeof(TWaveHeader))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// What a step answers before it looks at its own work: a result forced on it, then a bad handle.
WaveResult CheckStep(WaveInStep step, WaveInHandle device)
{
    const WaveResult forced = ForcedWaveInResult(step);
    return forced != MMSYSERR_NOERROR ? forced : CheckHandle(device);
}

// The same for a step given a buffer, which also answers a bad header.
WaveResult CheckBufferStep(WaveInStep step, WaveInHandle device, const TWaveHeader* header, uint32_t headerSize)
{
    const WaveResult forced = ForcedWaveInResult(step);
    return forced != MMSYSERR_NOERROR ? forced : CheckHeader(device, header, headerSize);
}

// Recording runs only while it has somewhere to go, so a fast driver cannot pile up
// sound that nobody will take.
// The poll also runs while an open waits for its answer.
void UpdateCaptureRunning()
{
    const bool run = WaveIn.Started && !WaveIn.Queue.empty();
    if (WaveIn.Device != 0) {
        std::lock_guard calls(DeviceCallLock());
        SDL_PauseAudioDevice(WaveIn.Device, run ? 0 : 1);
        if (!run)
            SDL_ClearQueuedAudio(WaveIn.Device);
    }
    if (CapturePoller != nullptr)
        CapturePoller->SetEnabled(run || WaveIn.Opening != nullptr);
}

// Hands the oldest queued buffer back to the caller, marked done.
void ReturnFullBuffer()
{
    TWaveHeader* header = WaveIn.Queue.front();
    WaveIn.Queue.erase(WaveIn.Queue.begin());
    header->Flags = (header->Flags & ~WaveHeaderInQueue) | WaveHeaderDone;
    PostWindowMessage(WaveIn.NotifyWindow, MM_WIM_DATA, WaveIn.Handle, reinterpret_cast<intptr_t>(header));
}

// The device went away, or never came: every queued buffer goes back as it is.
void HandBackEveryBuffer()
{
    while (!WaveIn.Queue.empty())
        ReturnFullBuffer();
    UpdateCaptureRunning();
}

// Copies what the device has recorded into the queued buffers and hands back every buffer
// that is full; true when none is left queued. Called holding DeviceCallLock.
bool FillQueuedBuffers()
{
    while (!WaveIn.Queue.empty()) {
        TWaveHeader* header = WaveIn.Queue.front();
        const uint32_t room = header->BufferLength - header->BytesRecorded;
        if (room > 0)
            header->BytesRecorded += SDL_DequeueAudio(WaveIn.Device, header->Data + header->BytesRecorded, room);
        if (header->BytesRecorded < header->BufferLength)
            return false;
        ReturnFullBuffer();
    }
    return true;
}

// The device of an open that waited behind other device work: taken up once the device
// thread has opened it. Refused, or not answered in time, the open has failed.
void TakeOpenAnswer()
{
    OpenRequest& request = *WaveIn.Opening;
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard lock(request.Lock);
        if (!request.Done) {
            if (NowMs() < WaveIn.OpeningDeadlineMs)
                return;
            request.GivenUp = true;
        }
        device = request.Device;
    }
    WaveIn.Opening = nullptr;
    WaveIn.Device = device;
    if (device != 0) {
        UpdateCaptureRunning();
        return;
    }
    WaveIn.OpenFailure = OpenRefused;
    HandBackEveryBuffer();
}

// On the user-interface thread.
void PollCapture()
{
    if (WaveIn.Opening != nullptr) {
        TakeOpenAnswer();
        return;
    }
    if (WaveIn.Device == 0 || !WaveIn.Started)
        return;
    std::unique_lock calls(DeviceCallLock(), std::try_to_lock);
    // The device thread is opening or closing a device: the next poll takes what this one
    // would have, and the window does not wait.
    if (!calls.owns_lock())
        return;
    // SDL goes on delivering silence from a capture device that has gone away, which would
    // fill the buffers as if it had been recorded.
    if (SDL_GetAudioDeviceStatus(WaveIn.Device) == SDL_AUDIO_STOPPED) {
        calls.unlock();
        WaveIn.Lost = true;
        HandBackEveryBuffer();
        return;
    }
    if (WaveInStalled()) {
        SDL_ClearQueuedAudio(WaveIn.Device);
        return;
    }
    const bool allFull = FillQueuedBuffers();
    calls.unlock();
    if (allFull)
        UpdateCaptureRunning();
}

void CloseCaptureDevice(SDL_AudioDeviceID device, DeviceJob kind)
{
    RunOnDeviceThread([device] { CloseDevice(device); }, kind);
}

// Asks the device thread to open the capture device; `next` tells whether nothing is ahead
// of the open there.
std::shared_ptr<OpenRequest> RequestCaptureOpen(const SDL_AudioSpec& wanted, bool& next)
{
    auto request = std::make_shared<OpenRequest>();
    next = RunOnDeviceThread([request, wanted] {
        SDL_AudioSpec obtained {};
        SDL_AudioDeviceID device = 0;
        {
            std::lock_guard calls(DeviceCallLock());
            device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
        }
        std::lock_guard lock(request->Lock);
        if (request->GivenUp && device != 0)
            CloseCaptureDevice(device, DeviceJob::Ordinary);
        request->Device = device;
        request->Done = true;
        request->Answered.notify_one();
    });
    return request;
}

// 0 when the device will not open, or when the device thread is still busy after `allowance`.
SDL_AudioDeviceID AwaitOpen(OpenRequest& request, std::chrono::milliseconds allowance)
{
    std::unique_lock lock(request.Lock);
    if (!request.Answered.wait_for(lock, allowance, [&request] { return request.Done; })) {
        request.GivenUp = true;
        return 0;
    }
    return request.Device;
}

// An open still waiting for its answer is given up; a device it opened meanwhile is closed,
// unless it went with SDL.
void AbandonOpen(bool deviceStillThere)
{
    if (WaveIn.Opening == nullptr)
        return;
    std::lock_guard lock(WaveIn.Opening->Lock);
    WaveIn.Opening->GivenUp = true;
    if (WaveIn.Opening->Device != 0 && deviceStillThere)
        CloseCaptureDevice(WaveIn.Opening->Device, DeviceJob::Ordinary);
}

void CloseWaveInDevice()
{
    AbandonOpen(true);
    if (WaveIn.Device != 0)
        // A device that still holds buffers may be stuck in its driver, as one abandoned by a reset.
        CloseCaptureDevice(WaveIn.Device,
            WaveIn.Abandoned || !WaveIn.Queue.empty() ? DeviceJob::MayHang : DeviceJob::Ordinary);
    WaveIn = WaveInState {};
    if (CapturePoller != nullptr)
        CapturePoller->SetEnabled(false);
}

} // namespace

void ForgetWaveIn()
{
    AbandonOpen(false);
    WaveIn = WaveInState {};
    if (CapturePoller != nullptr)
        CapturePoller->SetEnabled(false);
}

void ShutdownWaveIn()
{
    CloseWaveInDevice();
    delete CapturePoller;
    CapturePoller = nullptr;
}

WaveResult WaveInOpen(WaveInHandle& device, const TWaveFormat& format, Form* notify)
{
    device = 0;
    if (const WaveResult forced = ForcedWaveInResult(WaveInStep::Open); forced != MMSYSERR_NOERROR)
        return forced;
    if (!ValidRecordFormat(format))
        return WAVERR_BADFORMAT;
    if (!EnsureAudio())
        return MMSYSERR_NODRIVER;
    if (WaveInDeviceCount() == 0)
        return MMSYSERR_BADDEVICEID;
    if (WaveIn.Handle != 0)
        return MMSYSERR_ALLOCATED;
    SDL_AudioSpec wanted {};
    wanted.freq = static_cast<int>(format.SamplesPerSec);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.Channels);
    wanted.samples = DeviceBufferFrames;
    const std::chrono::milliseconds allowance = DeviceThreadAllowance();
    bool next = false;
    std::shared_ptr<OpenRequest> request = RequestCaptureOpen(wanted, next);
    // Only an open that is next on the device thread is waited for: one behind a close may
    // wait out a device stuck in its driver, and the window would wait with it.
    const SDL_AudioDeviceID id = next ? AwaitOpen(*request, allowance) : 0;
    if (next && id == 0)
        return OpenRefused;
    if (++LastWaveInHandle == 0)
        ++LastWaveInHandle;
    WaveIn.Handle = LastWaveInHandle;
    WaveIn.Device = id;
    if (!next) {
        WaveIn.Opening = std::move(request);
        WaveIn.OpeningDeadlineMs = NowMs() + std::min<uint64_t>(QueuedOpenAllowanceMs, uint64_t(allowance.count()));
    }
    WaveIn.NotifyWindow = notify != nullptr ? notify->WindowId() : 0;
    if (CapturePoller == nullptr)
        CapturePoller = new Timer(CapturePollMs, [] { PollCapture(); }, false);
    CapturePoller->SetEnabled(WaveIn.Opening != nullptr);
    device = WaveIn.Handle;
    PostWindowMessage(WaveIn.NotifyWindow, MM_WIM_OPEN, device, 0);
    return MMSYSERR_NOERROR;
}

WaveResult WaveInPrepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult result = CheckBufferStep(WaveInStep::PrepareHeader, device, header, headerSize);
        result != MMSYSERR_NOERROR)
        return result;
    if (header->Data == nullptr && header->BufferLength > 0)
        return MMSYSERR_INVALPARAM;
    if ((header->Flags & WaveHeaderInQueue) != 0)
        return WAVERR_STILLPLAYING;
    header->Flags |= WaveHeaderPrepared;
    return MMSYSERR_NOERROR;
}

WaveResult WaveInAddBuffer(WaveInHandle device, TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult result = CheckBufferStep(WaveInStep::AddBuffer, device, header, headerSize);
        result != MMSYSERR_NOERROR)
        return result;
    // No device will ever fill it: queued, the buffer would hold the close off for good.
    if (WaveIn.OpenFailure != MMSYSERR_NOERROR)
        return WaveIn.OpenFailure;
    if ((header->Flags & WaveHeaderPrepared) == 0)
        return WAVERR_UNPREPARED;
    if ((header->Flags & WaveHeaderInQueue) != 0)
        return WAVERR_STILLPLAYING;
    header->BytesRecorded = 0;
    header->Flags = (header->Flags & ~WaveHeaderDone) | WaveHeaderInQueue;
    WaveIn.Queue.push_back(header);
    UpdateCaptureRunning();
    return MMSYSERR_NOERROR;
}

WaveResult WaveInStart(WaveInHandle device)
{
    if (const WaveResult result = CheckStep(WaveInStep::Start, device); result != MMSYSERR_NOERROR)
        return result;
    if (WaveIn.OpenFailure != MMSYSERR_NOERROR)
        return WaveIn.OpenFailure;
    if (WaveIn.Device != 0) {
        std::lock_guard calls(DeviceCallLock());
        if (SDL_GetAudioDeviceStatus(WaveIn.Device) == SDL_AUDIO_STOPPED)
            return MMSYSERR_NODRIVER;
    }
    WaveIn.Started = true;
    UpdateCaptureRunning();
    return MMSYSERR_NOERROR;
}

WaveResult WaveInReset(WaveInHandle device)
{
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    WaveIn.Started = false;
    WaveIn.Abandoned = WaveIn.Abandoned || !WaveIn.Queue.empty();
    for (TWaveHeader* header : WaveIn.Queue)
        header->Flags = (header->Flags & ~WaveHeaderInQueue) | WaveHeaderDone;
    WaveIn.Queue.clear();
    UpdateCaptureRunning();
    return MMSYSERR_NOERROR;
}

WaveResult WaveInUnprepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult result = CheckBufferStep(WaveInStep::UnprepareHeader, device, header, headerSize);
        result != MMSYSERR_NOERROR)
        return result;
    if ((header->Flags & WaveHeaderInQueue) != 0)
        return WAVERR_STILLPLAYING;
    if (WaveIn.OpenFailure != MMSYSERR_NOERROR)
        return WaveIn.OpenFailure;
    if (WaveIn.Lost)
        return MMSYSERR_NODRIVER;
    header->Flags &= ~WaveHeaderPrepared;
    return MMSYSERR_NOERROR;
}

WaveResult WaveInClose(WaveInHandle device)
{
    if (const WaveResult result = CheckStep(WaveInStep::Close, device); result != MMSYSERR_NOERROR)
        return result;
    if (!WaveIn.Queue.empty())
        return WAVERR_STILLPLAYING;
    const uint32_t notify = WaveIn.NotifyWindow;
    CloseWaveInDevice();
    PostWindowMessage(notify, MM_WIM_CLOSE, device, 0);
    return MMSYSERR_NOERROR;
}

bool WaveInOpened(WaveInHandle device)
{
    return CheckHandle(device) == MMSYSERR_NOERROR;
}

WaveResult WaveInOpenResult(WaveInHandle device)
{
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    return WaveIn.OpenFailure;
}

bool WaveInNotifyAgain(WaveInHandle device, TWaveHeader* header)
{
    if (CheckHeader(device, header, sizeof(TWaveHeader)) != MMSYSERR_NOERROR || (header->Flags & WaveHeaderDone) == 0)
        return false;
    return PostWindowMessage(WaveIn.NotifyWindow, MM_WIM_DATA, device, reinterpret_cast<intptr_t>(header));
}
