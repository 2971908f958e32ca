// Playback of an image from memory.
//
// Threads: the playback thread reads only the player's own copy of the sound, inside the
// fill callback, which SDL runs under the device's lock; the user-interface thread writes
// that copy only while no playback device is open, and reads the drain flag under the same
// lock.
#include "platform/SoundOut.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/WaveReader.h"
#include "platform/Sound.h"
#include "platform/SoundDevice.h"
#include "platform/Timer.h"

namespace {

// How often the user-interface thread looks whether the sound has drained.
constexpr uint32_t DrainPollMs = 20;
// Silence played after a sound so that the device's own buffers empty before it closes.
constexpr uint32_t DrainMs = 250;
static_assert(DrainMs > ServerLatencyMs, "the end of a sound would be cut off with what the server still holds");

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
void LoadPlayer(const uint8_t* samples, const WaveImageInfo& info)
{
    player.Samples.assign(samples, samples + info.DataBytes);
    player.Position = 0;
    player.SilenceWritten = 0;
    const std::size_t bytesPerSecond = std::size_t(info.SampleRate) * info.Channels * 2;
    const std::size_t deviceBuffer = std::size_t(DeviceBufferFrames) * info.Channels * 2;
    player.DrainBytes = std::max(2 * deviceBuffer, bytesPerSecond * DrainMs / 1000);
    player.Drained = false;
}

} // namespace

void ForgetPlayback()
{
    playDevice = 0;
    if (drainTimer != nullptr)
        drainTimer->SetEnabled(false);
}

void ShutdownPlayback()
{
    ClosePlayer();
    playSpec = SDL_AudioSpec {};
    delete drainTimer;
    drainTimer = nullptr;
}

bool PlayWaveFromMemory(const uint8_t* image, std::size_t length)
{
    ClosePlayer();
    if (WaveOutDeviceCount() == 0 || !EnsureAudio())
        return false;
    WaveImageInfo info;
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
