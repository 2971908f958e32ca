// Playback of an image from memory.
//
// Threads: the playback thread reads only the Player's own copy of the sound, inside the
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

// While `PlayDevice` is open, touched only by the fill callback and under the device lock.
struct PlayerState {
    std::vector<uint8_t> Samples;
    std::size_t Position = 0;
    std::size_t SilenceWritten = 0;
    std::size_t DrainBytes = 0;
    bool Drained = false;
};

// Never destroyed: a sound may still be playing while the program's statics are torn down.
PlayerState& Player = *new PlayerState;
SDL_AudioDeviceID PlayDevice = 0;
SDL_AudioSpec PlaySpec {};
Timer* DrainTimer = nullptr;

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
    if (PlayDevice != 0 && SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_CloseAudioDevice(PlayDevice);
    PlayDevice = 0;
    if (DrainTimer != nullptr)
        DrainTimer->SetEnabled(false);
}

void CloseDrainedPlayer()
{
    if (PlayDevice == 0) {
        ClosePlayer();
        return;
    }
    SDL_LockAudioDevice(PlayDevice);
    const bool drained = Player.Drained;
    SDL_UnlockAudioDevice(PlayDevice);
    if (drained || SDL_GetAudioDeviceStatus(PlayDevice) == SDL_AUDIO_STOPPED)
        ClosePlayer();
}

void StartDrainTimer()
{
    if (DrainTimer == nullptr)
        DrainTimer = new Timer(DrainPollMs, [] { CloseDrainedPlayer(); }, false);
    DrainTimer->SetEnabled(true);
}

// Called with no playback device open, so no audio thread can see the Player.
void LoadPlayer(const uint8_t* samples, const WaveImageInfo& info)
{
    Player.Samples.assign(samples, samples + info.DataBytes);
    Player.Position = 0;
    Player.SilenceWritten = 0;
    const std::size_t bytesPerSecond = std::size_t(info.SampleRate) * info.Channels * 2;
    const std::size_t deviceBuffer = std::size_t(DeviceBufferFrames) * info.Channels * 2;
    Player.DrainBytes = std::max(2 * deviceBuffer, bytesPerSecond * DrainMs / 1000);
    Player.Drained = false;
}

} // namespace

void ForgetPlayback()
{
    PlayDevice = 0;
    if (DrainTimer != nullptr)
        DrainTimer->SetEnabled(false);
}

void ShutdownPlayback()
{
    ClosePlayer();
    PlaySpec = SDL_AudioSpec {};
    delete DrainTimer;
    DrainTimer = nullptr;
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
    wanted.userdata = &Player;
    SDL_AudioSpec obtained {};
    // No changes allowed: SDL converts to whatever the hardware wants.
    PlayDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (PlayDevice == 0)
        return false;
    PlaySpec = obtained;
    SDL_PauseAudioDevice(PlayDevice, 0);
    StartDrainTimer();
    return true;
}

bool WavePlaybackActive()
{
    return PlayDevice != 0;
}

bool WavePlaybackFormat(uint16_t& channels, uint32_t& rate)
{
    if (PlaySpec.freq == 0)
        return false;
    channels = PlaySpec.channels;
    rate = static_cast<uint32_t>(PlaySpec.freq);
    return true;
}
