// Wave input into the caller's buffers.
//
// Threads: a capture device is opened without a callback: SDL queues what it records on its
// own thread, and a timer on the user-interface thread dequeues it into the caller's buffer.
// So the caller's memory is never seen by an audio thread.
#include "platform/SoundIn.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Form.h"
#include "platform/FormWindow.h"
#include "platform/Sound.h"
#include "platform/SoundDevice.h"
#include "platform/SoundFaults.h"
#include "platform/Timer.h"

namespace {

// How often the user-interface thread copies what the device recorded.
constexpr uint32_t CapturePollMs = 10;


struct WaveInState {
    WaveInHandle Handle = 0;
    SDL_AudioDeviceID Device = 0;
    uint32_t NotifyWindow = 0;  // by id: a form destroyed meanwhile is simply not found
    std::vector<TWaveHeader*> Queue;  // buffers in the order they fill
    bool Started = false;
    bool Lost = false;  // the device went away while it was open
    bool Abandoned = false;  // its buffers were taken back unfilled
};

// Closing a capture device waits until SDL's capture thread is out of the driver, which a
// device that stopped delivering may not leave for a long while (one that delivers a
// buffer every half minute). A device whose buffers were taken back unfilled is closed on
// a thread of its own, so the window goes on answering.
class DeviceClosers {
public:
    void Close(SDL_AudioDeviceID device)
    {
        JoinFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_closers.push_back({ std::thread([device, done] {
            SDL_CloseAudioDevice(device);
            done->store(true);
        }),
            done });
    }
    // Waits up to `limit` for every close; true when none is left.
    bool AwaitAll(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!AllDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        JoinFinished();
        if (m_closers.empty())
            return true;
        // Still in the driver: left to finish by itself, or to the end of the process.
        for (Closer& closer : m_closers)
            closer.Thread.detach();
        m_closers.clear();
        return false;
    }

private:
    struct Closer {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    bool AllDone() const
    {
        return std::all_of(m_closers.begin(), m_closers.end(), [](const Closer& c) { return c.Done->load(); });
    }
    void JoinFinished()
    {
        for (auto it = m_closers.begin(); it != m_closers.end();) {
            if (!it->Done->load()) {
                ++it;
                continue;
            }
            it->Thread.join();
            it = m_closers.erase(it);
        }
    }
    std::vector<Closer> m_closers;
};

// How long ending the sound waits for a stuck device before leaving it to the process's end.
constexpr auto StuckCloseAllowance = std::chrono::milliseconds(500);
DeviceClosers Closers;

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

// Recording runs only while it has somewhere to go, so a fast driver cannot pile up
// sound that nobody will take.
void UpdateCaptureRunning()
{
    const bool run = WaveIn.Started && !WaveIn.Queue.empty();
    SDL_PauseAudioDevice(WaveIn.Device, run ? 0 : 1);
    if (!run)
        SDL_ClearQueuedAudio(WaveIn.Device);
    if (CapturePoller != nullptr)
        CapturePoller->SetEnabled(run);
}

// Hands the oldest queued buffer back to the caller, marked done.
void ReturnFullBuffer()
{
    TWaveHeader* header = WaveIn.Queue.front();
    WaveIn.Queue.erase(WaveIn.Queue.begin());
    header->Flags = (header->Flags & ~WaveHeaderInQueue) | WaveHeaderDone;
    PostWindowMessage(WaveIn.NotifyWindow, MM_WIM_DATA, WaveIn.Handle, reinterpret_cast<intptr_t>(header));
}

// SDL goes on delivering silence from a capture device that has gone away, which would
// fill the buffers as if it had been recorded.
bool CaptureDeviceLost()
{
    return SDL_GetAudioDeviceStatus(WaveIn.Device) == SDL_AUDIO_STOPPED;
}

void HandBackLostBuffers()
{
    WaveIn.Lost = true;
    while (!WaveIn.Queue.empty())
        ReturnFullBuffer();
    UpdateCaptureRunning();
}

// Copies what the device has recorded into the queued buffers, on the user-interface
// thread, and hands back every buffer that is full.
void PollCapture()
{
    if (WaveIn.Device == 0 || !WaveIn.Started)
        return;
    if (CaptureDeviceLost()) {
        HandBackLostBuffers();
        return;
    }
    if (WaveInStalled()) {
        SDL_ClearQueuedAudio(WaveIn.Device);
        return;
    }
    while (!WaveIn.Queue.empty()) {
        TWaveHeader* header = WaveIn.Queue.front();
        const uint32_t room = header->BufferLength - header->BytesRecorded;
        if (room > 0)
            header->BytesRecorded += SDL_DequeueAudio(WaveIn.Device, header->Data + header->BytesRecorded, room);
        if (header->BytesRecorded < header->BufferLength)
            return;
        ReturnFullBuffer();
    }
    UpdateCaptureRunning();
}

void CloseWaveInDevice()
{
    if (WaveIn.Device != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        if (WaveIn.Abandoned)
            Closers.Close(WaveIn.Device);
        else
            SDL_CloseAudioDevice(WaveIn.Device);
    }
    WaveIn = WaveInState {};
    if (CapturePoller != nullptr)
        CapturePoller->SetEnabled(false);
}

} // namespace

void ForgetWaveIn()
{
    WaveIn = WaveInState {};
    if (CapturePoller != nullptr)
        CapturePoller->SetEnabled(false);
}

bool ShutdownWaveIn()
{
    CloseWaveInDevice();
    delete CapturePoller;
    CapturePoller = nullptr;
    return Closers.AwaitAll(StuckCloseAllowance);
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
    SDL_AudioSpec obtained {};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    // The device is busy, gone or refuses to open: the closest of the codes is "allocated".
    if (id == 0)
        return MMSYSERR_ALLOCATED;
    if (++LastWaveInHandle == 0)
        ++LastWaveInHandle;
    WaveIn.Handle = LastWaveInHandle;
    WaveIn.Device = id;
    WaveIn.NotifyWindow = notify != nullptr ? notify->WindowId() : 0;
    if (CapturePoller == nullptr)
        CapturePoller = new Timer(CapturePollMs, [] { PollCapture(); }, false);
    device = WaveIn.Handle;
    PostWindowMessage(WaveIn.NotifyWindow, MM_WIM_OPEN, device, 0);
    return MMSYSERR_NOERROR;
}

WaveResult WaveInPrepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult forced = ForcedWaveInResult(WaveInStep::PrepareHeader); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHeader(device, header, headerSize); result != MMSYSERR_NOERROR)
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
    if (const WaveResult forced = ForcedWaveInResult(WaveInStep::AddBuffer); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHeader(device, header, headerSize); result != MMSYSERR_NOERROR)
        return result;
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
    if (const WaveResult forced = ForcedWaveInResult(WaveInStep::Start); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    if (SDL_GetAudioDeviceStatus(WaveIn.Device) == SDL_AUDIO_STOPPED)
        return MMSYSERR_NODRIVER;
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
    if (const WaveResult forced = ForcedWaveInResult(WaveInStep::UnprepareHeader); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHeader(device, header, headerSize); result != MMSYSERR_NOERROR)
        return result;
    if ((header->Flags & WaveHeaderInQueue) != 0)
        return WAVERR_STILLPLAYING;
    if (WaveIn.Lost)
        return MMSYSERR_NODRIVER;
    header->Flags &= ~WaveHeaderPrepared;
    return MMSYSERR_NOERROR;
}

WaveResult WaveInClose(WaveInHandle device)
{
    if (const WaveResult forced = ForcedWaveInResult(WaveInStep::Close); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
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

bool WaveInNotifyAgain(WaveInHandle device, TWaveHeader* header)
{
    if (CheckHeader(device, header, sizeof(TWaveHeader)) != MMSYSERR_NOERROR || (header->Flags & WaveHeaderDone) == 0)
        return false;
    return PostWindowMessage(WaveIn.NotifyWindow, MM_WIM_DATA, device, reinterpret_cast<intptr_t>(header));
}
