// The multimedia services on SDL2 audio.
//
// Threads: SDL runs one thread per open device. The playback thread reads only the
// player's own copy of the sound, inside the fill callback, which SDL runs under the
// device's lock; the user-interface thread writes that copy only while no playback device
// is open, and reads the drain flag under the same lock. A capture device is opened
// without a callback: SDL queues what it records, and a timer on the user-interface thread
// dequeues it into the caller's buffer. So the caller's memory is never seen by an audio
// thread.
#include "platform/Sound.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/Timer.h"
#include "platform/Types.h"

namespace {

// Frames per device buffer: about 23 ms at 22050 Hz. Closing a device waits out its
// buffers on the user-interface thread, so they are kept short.
constexpr Uint16 DeviceBufferFrames = 512;
// How often the user-interface thread looks after the devices.
constexpr uint32_t CapturePollMs = 10;
constexpr uint32_t DrainPollMs = 20;
// Silence played after a sound so that the device's own buffers empty before it closes.
constexpr uint32_t DrainMs = 250;
constexpr uint32_t HighestSampleRate = 384000;

// --- Audio subsystem ------------------------------------------------------------------------

bool audioStartedHere = false;
bool audioStartFailed = false;

void ForgetDevices();

// Starts the audio subsystem on first use. A failed start is not retried until
// ShutdownSound, so a machine without sound does not pay for it on every key.
bool EnsureAudio()
{
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        return true;
    // Someone stopped SDL altogether (SDL_Quit): the devices we knew of are gone.
    if (audioStartedHere) {
        ForgetDevices();
        audioStartedHere = false;
    }
    if (audioStartFailed)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        audioStartFailed = true;
        return false;
    }
    audioStartedHere = true;
    // The devices close before the program's statics go, whichever way it ends.
    static const bool closesAtExit = std::atexit(ShutdownSound) == 0;
    (void)closesAtExit;
    return true;
}

// --- Device counts ---------------------------------------------------------------------------

int32_t forcedOutputs = -1;
int32_t forcedInputs = -1;

// A count from the environment, or -1 when the variable is unset or not a count.
int32_t CountFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT32_MAX)
        return -1;
    return static_cast<int32_t>(value);
}

uint32_t DeviceCount(int32_t forced, const char* variable, bool capture)
{
    if (forced >= 0)
        return static_cast<uint32_t>(forced);
    const int32_t fromEnvironment = CountFromEnvironment(variable);
    if (fromEnvironment >= 0)
        return static_cast<uint32_t>(fromEnvironment);
    if (!EnsureAudio())
        return 0;
    // SDL's dummy driver stands for a machine without sound: it plays into nothing and
    // records silence, which would replace the signal without a word.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && SDL_strcasecmp(driver, "dummy") == 0)
        return 0;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    // -1: the driver cannot list its devices, but its default device can still be opened.
    return count < 0 ? 1u : static_cast<uint32_t>(count);
}

// --- Posting to forms --------------------------------------------------------------------------

bool FormAlive(const Form* form)
{
    if (form == nullptr)
        return false;
    for (const auto& owned : Application::Instance().Forms())
        if (owned.get() == form)
            return true;
    return false;
}

void PostTo(Form* form, uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    if (FormAlive(form))
        form->PostMessage(msg, wparam, lparam);
}

// --- Little-endian reading ------------------------------------------------------------------

uint32_t ReadU16(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool TagIs(const uint8_t* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

bool ReadFormatChunk(const uint8_t* body, uint32_t size, TWaveImageInfo& info)
{
    if (size < 16)
        return false;
    const uint32_t formatTag = ReadU16(body);
    const uint32_t channels = ReadU16(body + 2);
    const uint32_t rate = ReadU32(body + 4);
    const uint32_t blockAlign = ReadU16(body + 12);
    const uint32_t bits = ReadU16(body + 14);
    if (formatTag != WaveFormatPCM || bits != 16 || (channels != 1 && channels != 2))
        return false;
    if (blockAlign != channels * 2 || rate == 0 || rate > HighestSampleRate)
        return false;
    info.Channels = static_cast<uint16_t>(channels);
    info.SampleRate = rate;
    return true;
}

// --- Playback -----------------------------------------------------------------------------------

// While `playDevice` is open, touched only by the fill callback and under the device lock.
struct PlayerState {
    std::vector<uint8_t> Samples;
    std::size_t Position = 0;
    std::size_t SilenceWritten = 0;
    std::size_t DrainBytes = 0;
    bool Drained = false;
};

// Never destroyed: a sound may still be playing while the program's statics are torn down.
PlayerState& player = *new PlayerState;
SDL_AudioDeviceID playDevice = 0;
SDL_AudioSpec playSpec {};
Timer* drainTimer = nullptr;

void SDLCALL FillPlayback(void* userdata, Uint8* stream, int len)
{
    PlayerState& state = *static_cast<PlayerState*>(userdata);
    const std::size_t wanted = static_cast<std::size_t>(len);
    const std::size_t taken = std::min(wanted, state.Samples.size() - state.Position);
    std::memcpy(stream, state.Samples.data() + state.Position, taken);
    state.Position += taken;
    // Signed 16-bit silence is all zero bytes.
    std::memset(stream + taken, 0, wanted - taken);
    state.SilenceWritten += wanted - taken;
    if (state.SilenceWritten >= state.DrainBytes)
        state.Drained = true;
}

void ClosePlayer()
{
    if (playDevice != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_CloseAudioDevice(playDevice);
    playDevice = 0;
    if (drainTimer != nullptr)
        drainTimer->SetEnabled(false);
}

void CloseDrainedPlayer()
{
    if (playDevice == 0) {
        ClosePlayer();
        return;
    }
    SDL_LockAudioDevice(playDevice);
    const bool drained = player.Drained;
    SDL_UnlockAudioDevice(playDevice);
    if (drained || SDL_GetAudioDeviceStatus(playDevice) == SDL_AUDIO_STOPPED)
        ClosePlayer();
}

void StartDrainTimer()
{
    if (drainTimer == nullptr)
        drainTimer = new Timer(DrainPollMs, [] { CloseDrainedPlayer(); }, false);
    drainTimer->SetEnabled(true);
}

// Called with no playback device open, so no audio thread can see the player.
void LoadPlayer(const uint8_t* samples, const TWaveImageInfo& info)
{
    player.Samples.assign(samples, samples + info.DataBytes);
    player.Position = 0;
    player.SilenceWritten = 0;
    const std::size_t bytesPerSecond = std::size_t(info.SampleRate) * info.Channels * 2;
    const std::size_t deviceBuffer = std::size_t(DeviceBufferFrames) * info.Channels * 2;
    player.DrainBytes = std::max(2 * deviceBuffer, bytesPerSecond * DrainMs / 1000);
    player.Drained = false;
}

// --- Wave input ---------------------------------------------------------------------------------

struct WaveInState {
    WaveInHandle Handle = 0;
    SDL_AudioDeviceID Device = 0;
    Form* Notify = nullptr;
    std::vector<TWaveHeader*> Queue;  // buffers in the order they fill
    bool Started = false;
};

WaveInState waveIn;
WaveInHandle lastWaveInHandle = 0;
Timer* capturePoller = nullptr;
std::array<WaveResult, 6> forcedResults {};
bool inputStalled = false;

WaveResult Forced(WaveInStep step)
{
    return forcedResults[static_cast<std::size_t>(step)];
}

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
    return device != 0 && device == waveIn.Handle ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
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
    const bool run = waveIn.Started && !waveIn.Queue.empty();
    SDL_PauseAudioDevice(waveIn.Device, run ? 0 : 1);
    if (!run)
        SDL_ClearQueuedAudio(waveIn.Device);
    if (capturePoller != nullptr)
        capturePoller->SetEnabled(run);
}

void ReturnFullBuffer()
{
    TWaveHeader* header = waveIn.Queue.front();
    waveIn.Queue.erase(waveIn.Queue.begin());
    header->Flags = (header->Flags & ~WaveHeaderInQueue) | WaveHeaderDone;
    PostTo(waveIn.Notify, MM_WIM_DATA, waveIn.Handle, reinterpret_cast<intptr_t>(header));
}

// Copies what the device has recorded into the queued buffers, on the user-interface
// thread, and hands back every buffer that is full.
void PollCapture()
{
    if (waveIn.Device == 0 || !waveIn.Started)
        return;
    if (inputStalled) {
        SDL_ClearQueuedAudio(waveIn.Device);
        return;
    }
    while (!waveIn.Queue.empty()) {
        TWaveHeader* header = waveIn.Queue.front();
        const uint32_t room = header->BufferLength - header->BytesRecorded;
        if (room > 0)
            header->BytesRecorded += SDL_DequeueAudio(waveIn.Device, header->Data + header->BytesRecorded, room);
        if (header->BytesRecorded < header->BufferLength)
            return;
        ReturnFullBuffer();
    }
    UpdateCaptureRunning();
}

void CloseWaveInDevice()
{
    if (waveIn.Device != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_CloseAudioDevice(waveIn.Device);
    waveIn = WaveInState {};
    if (capturePoller != nullptr)
        capturePoller->SetEnabled(false);
}

void ForgetDevices()
{
    playDevice = 0;
    waveIn = WaveInState {};
    if (drainTimer != nullptr)
        drainTimer->SetEnabled(false);
    if (capturePoller != nullptr)
        capturePoller->SetEnabled(false);
}

}  // namespace

uint32_t WaveOutDeviceCount()
{
    return DeviceCount(forcedOutputs, "SD_SOUND_OUTPUT_DEVICES", false);
}

uint32_t WaveInDeviceCount()
{
    return DeviceCount(forcedInputs, "SD_SOUND_INPUT_DEVICES", true);
}

bool ParseWaveImage(const uint8_t* image, std::size_t length, TWaveImageInfo& info)
{
    info = TWaveImageInfo {};
    if (image == nullptr || length < 12 || !TagIs(image, "RIFF") || !TagIs(image + 8, "WAVE"))
        return false;
    // The chunks end where the RIFF size says, or where the bytes run out.
    const std::size_t end = std::min<std::size_t>(length, std::size_t(ReadU32(image + 4)) + 8);
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= end) {
        const uint32_t size = ReadU32(image + at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = end - body;
        if (TagIs(image + at, "data")) {
            if (!haveFormat)
                return false;
            const std::size_t frameBytes = std::size_t(info.Channels) * 2;
            const std::size_t bytes = std::min<std::size_t>(size, available);
            info.DataOffset = body;
            info.DataBytes = bytes - bytes % frameBytes;
            return true;
        }
        if (size > available)
            return false;
        if (TagIs(image + at, "fmt ")) {
            if (!ReadFormatChunk(image + body, size, info))
                return false;
            haveFormat = true;
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1u);
    }
    return false;
}

bool PlayWaveFromMemory(const uint8_t* image, std::size_t length)
{
    ClosePlayer();
    if (WaveOutDeviceCount() == 0 || !EnsureAudio())
        return false;
    TWaveImageInfo info;
    if (!ParseWaveImage(image, length, info))
        return false;
    if (info.DataBytes == 0)
        return true;
    LoadPlayer(image + info.DataOffset, info);
    SDL_AudioSpec wanted {};
    wanted.freq = static_cast<int>(info.SampleRate);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(info.Channels);
    wanted.samples = DeviceBufferFrames;
    wanted.callback = FillPlayback;
    wanted.userdata = &player;
    SDL_AudioSpec obtained {};
    // No changes allowed: SDL converts to whatever the hardware wants.
    playDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (playDevice == 0)
        return false;
    playSpec = obtained;
    SDL_PauseAudioDevice(playDevice, 0);
    StartDrainTimer();
    return true;
}

bool WavePlaybackActive()
{
    return playDevice != 0;
}

bool WavePlaybackFormat(uint16_t& channels, uint32_t& rate)
{
    if (playSpec.freq == 0)
        return false;
    channels = playSpec.channels;
    rate = static_cast<uint32_t>(playSpec.freq);
    return true;
}

WaveResult WaveInOpen(WaveInHandle& device, const TWaveFormat& format, Form* notify)
{
    device = 0;
    if (const WaveResult forced = Forced(WaveInStep::Open); forced != MMSYSERR_NOERROR)
        return forced;
    if (!ValidRecordFormat(format))
        return WAVERR_BADFORMAT;
    if (!EnsureAudio())
        return MMSYSERR_NODRIVER;
    if (WaveInDeviceCount() == 0)
        return MMSYSERR_BADDEVICEID;
    if (waveIn.Handle != 0)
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
    if (++lastWaveInHandle == 0)
        ++lastWaveInHandle;
    waveIn.Handle = lastWaveInHandle;
    waveIn.Device = id;
    waveIn.Notify = notify;
    if (capturePoller == nullptr)
        capturePoller = new Timer(CapturePollMs, [] { PollCapture(); }, false);
    device = waveIn.Handle;
    PostTo(notify, MM_WIM_OPEN, device, 0);
    return MMSYSERR_NOERROR;
}

WaveResult WaveInPrepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult forced = Forced(WaveInStep::PrepareHeader); forced != MMSYSERR_NOERROR)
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
    if (const WaveResult forced = Forced(WaveInStep::AddBuffer); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHeader(device, header, headerSize); result != MMSYSERR_NOERROR)
        return result;
    if ((header->Flags & WaveHeaderPrepared) == 0)
        return WAVERR_UNPREPARED;
    if ((header->Flags & WaveHeaderInQueue) != 0)
        return WAVERR_STILLPLAYING;
    header->BytesRecorded = 0;
    header->Flags = (header->Flags & ~WaveHeaderDone) | WaveHeaderInQueue;
    waveIn.Queue.push_back(header);
    UpdateCaptureRunning();
    return MMSYSERR_NOERROR;
}

WaveResult WaveInStart(WaveInHandle device)
{
    if (const WaveResult forced = Forced(WaveInStep::Start); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    if (SDL_GetAudioDeviceStatus(waveIn.Device) == SDL_AUDIO_STOPPED)
        return MMSYSERR_NODRIVER;
    waveIn.Started = true;
    UpdateCaptureRunning();
    return MMSYSERR_NOERROR;
}

WaveResult WaveInReset(WaveInHandle device)
{
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    waveIn.Started = false;
    for (TWaveHeader* header : waveIn.Queue)
        header->Flags = (header->Flags & ~WaveHeaderInQueue) | WaveHeaderDone;
    waveIn.Queue.clear();
    UpdateCaptureRunning();
    return MMSYSERR_NOERROR;
}

WaveResult WaveInUnprepareHeader(WaveInHandle device, TWaveHeader* header, uint32_t headerSize)
{
    if (const WaveResult forced = Forced(WaveInStep::UnprepareHeader); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHeader(device, header, headerSize); result != MMSYSERR_NOERROR)
        return result;
    if ((header->Flags & WaveHeaderInQueue) != 0)
        return WAVERR_STILLPLAYING;
    header->Flags &= ~WaveHeaderPrepared;
    return MMSYSERR_NOERROR;
}

WaveResult WaveInClose(WaveInHandle device)
{
    if (const WaveResult forced = Forced(WaveInStep::Close); forced != MMSYSERR_NOERROR)
        return forced;
    if (const WaveResult result = CheckHandle(device); result != MMSYSERR_NOERROR)
        return result;
    if (!waveIn.Queue.empty())
        return WAVERR_STILLPLAYING;
    Form* notify = waveIn.Notify;
    CloseWaveInDevice();
    PostTo(notify, MM_WIM_CLOSE, device, 0);
    return MMSYSERR_NOERROR;
}

bool WaveInOpened(WaveInHandle device)
{
    return CheckHandle(device) == MMSYSERR_NOERROR;
}

void ShutdownSound()
{
    ClosePlayer();
    CloseWaveInDevice();
    playSpec = SDL_AudioSpec {};
    delete drainTimer;
    drainTimer = nullptr;
    delete capturePoller;
    capturePoller = nullptr;
    if (audioStartedHere && SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStartedHere = false;
    audioStartFailed = false;
}

void ForceSoundDeviceCounts(int32_t outputs, int32_t inputs)
{
    forcedOutputs = outputs;
    forcedInputs = inputs;
}

void ForceWaveInResult(WaveInStep step, WaveResult result)
{
    forcedResults[static_cast<std::size_t>(step)] = result;
}

void StallWaveIn(bool stalled)
{
    inputStalled = stalled;
}

void ClearSoundFaults()
{
    ForceSoundDeviceCounts(-1, -1);
    forcedResults.fill(MMSYSERR_NOERROR);
    inputStalled = false;
}
