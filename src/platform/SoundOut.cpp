// Playback of an image from memory.
//
// Threads: the user-interface thread copies each sound into a player of its own and hands
// it to the device thread (SoundDeviceThread.h), which opens the device for it, watches it
// drain and closes it, so the window never waits for a close. SDL's thread of the open
// device reads that player, inside the fill callback; the device thread frees it only once
// the device's close has ended that thread. The count of plays underway and the format of
// the last one opened are the two things both sides read.
#include "platform/SoundOut.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/WaveReader.h"
#include "platform/Sound.h"
#include "platform/SoundDevice.h"
#include "platform/SoundDeviceThread.h"

namespace {

// How often the device thread looks whether the sound has drained.
constexpr uint32_t DrainPollMs = 20;
// Silence played after a sound so that the device's own buffers empty before it closes.
constexpr uint32_t DrainMs = 250;
static_assert(DrainMs > ServerLatencyMs, "the end of a sound would be cut off with what the server still holds");

// One sound. Made on the user-interface thread before it is handed over; from then on
// touched only by the fill callback, except for the drain flag.
struct PlayerState {
    std::vector<uint8_t> Samples;
    std::size_t Position = 0;
    std::size_t SilenceWritten = 0;
    std::size_t DrainBytes = 0;
    std::atomic<bool> Drained { false };
};

// The device thread's sound: its device and its player, both empty when none is open.
struct Playing {
    SDL_AudioDeviceID Device = 0;
    std::shared_ptr<PlayerState> Player;
};

// Never destroyed: a sound may still be playing while the program's statics are torn down.
Playing& Current = *new Playing;
// Plays handed to the device thread and not yet over: raised as one is handed over,
// lowered by the device thread as it fails to open or closes.
std::atomic<uint32_t> PlaysUnderway { 0 };
std::mutex FormatLock;
SDL_AudioSpec PlaySpec {};  // under FormatLock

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
        state.Drained.store(true);
}

// --- On the device thread ------------------------------------------------------------------

// The play is over, its device closed or gone.
void ClearCurrentPlay()
{
    if (Current.Player != nullptr)
        PlaysUnderway.fetch_sub(1);
    Current = Playing {};
    SetDeviceThreadTick(nullptr, 0);
}

void EndCurrentPlay()
{
    if (Current.Device != 0)
        CloseDevice(Current.Device);
    ClearCurrentPlay();
}

void EndDrainedPlay()
{
    if (Current.Device == 0)
        return;
    bool stopped = false;
    {
        std::lock_guard calls(DeviceCallLock());
        stopped = SDL_GetAudioDeviceStatus(Current.Device) == SDL_AUDIO_STOPPED;
    }
    if (Current.Player->Drained.load() || stopped)
        EndCurrentPlay();
}

void StartPlay(std::shared_ptr<PlayerState> player, SDL_AudioSpec wanted)
{
    EndCurrentPlay();
    wanted.userdata = player.get();
    SDL_AudioSpec obtained {};
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard calls(DeviceCallLock());
        // No changes allowed: SDL converts to whatever the hardware wants.
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device != 0)
            SDL_PauseAudioDevice(device, 0);
    }
    if (device == 0) {
        PlaysUnderway.fetch_sub(1);
        return;
    }
    {
        std::lock_guard format(FormatLock);
        PlaySpec = obtained;
    }
    Current = Playing { device, std::move(player) };
    SetDeviceThreadTick(EndDrainedPlay, DrainPollMs);
}

// --- On the user-interface thread ------------------------------------------------------------

void StopPlayback()
{
    if (PlaysUnderway.load() != 0)
        RunOnDeviceThread(EndCurrentPlay);
}

std::shared_ptr<PlayerState> MakePlayer(const uint8_t* samples, const WaveImageInfo& info)
{
    auto player = std::make_shared<PlayerState>();
    player->Samples.assign(samples, samples + info.DataBytes);
    const std::size_t bytesPerSecond = std::size_t(info.SampleRate) * info.Channels * 2;
    const std::size_t deviceBuffer = std::size_t(DeviceBufferFrames) * info.Channels * 2;
    player->DrainBytes = std::max(2 * deviceBuffer, bytesPerSecond * DrainMs / 1000);
    return player;
}

SDL_AudioSpec PlaybackSpec(const WaveImageInfo& info)
{
    SDL_AudioSpec wanted {};
    wanted.freq = static_cast<int>(info.SampleRate);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(info.Channels);
    wanted.samples = DeviceBufferFrames;
    wanted.callback = FillPlayback;
    return wanted;
}

} // namespace

void ForgetPlayback()
{
    // The device went with SDL, and its thread with it: nothing is left to close.
    RunOnDeviceThread(ClearCurrentPlay);
}

void ShutdownPlayback()
{
    StopPlayback();
    RunOnDeviceThread([] {
        std::lock_guard format(FormatLock);
        PlaySpec = SDL_AudioSpec {};
    });
}

bool PlayWaveFromMemory(const uint8_t* image, std::size_t length)
{
    StopPlayback();
    if (WaveOutDeviceCount() == 0 || !EnsureAudio())
        return false;
    WaveImageInfo info;
    if (!ParseWaveImage(image, length, info))
        return false;
    if (info.DataBytes == 0)
        return true;
    PlaysUnderway.fetch_add(1);
    RunOnDeviceThread([player = MakePlayer(image + info.DataOffset, info), wanted = PlaybackSpec(info)] {
        StartPlay(player, wanted);
    });
    return true;
}

bool WavePlaybackActive()
{
    return PlaysUnderway.load() != 0;
}

bool WavePlaybackFormat(uint16_t& channels, uint32_t& rate)
{
    AwaitDeviceThread(DeviceThreadAllowance());
    std::lock_guard format(FormatLock);
    if (PlaySpec.freq == 0)
        return false;
    channels = PlaySpec.channels;
    rate = static_cast<uint32_t>(PlaySpec.freq);
    return true;
}
