// The audio subsystem and the device counts, shared by playback and wave input.
//
// Threads: SDL runs one thread per open device, and the device thread (SoundDeviceThread.h)
// opens and closes them; see SoundOut.cpp and SoundIn.cpp for what each one touches. The
// subsystem starts and stops under DeviceCallLock, and stops only once the device thread
// has nothing left to do.
#include "platform/Sound.h"

#include <cstdlib>
#include <string>

#include "platform/SoundDevice.h"
#include "platform/SoundDeviceThread.h"
#include "platform/SoundFaults.h"

namespace {

bool AudioStartedHere = false;
bool AudioStartFailed = false;

uint32_t DeviceCount(bool capture)
{
    const int32_t forced = ForcedDeviceCount(capture);
    if (forced >= 0)
        return static_cast<uint32_t>(forced);
    if (!EnsureAudio())
        return 0;
    // SDL's dummy driver stands for a machine without sound: it plays into nothing and
    // records silence, which would replace the signal without a word.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && SDL_strcasecmp(driver, "dummy") == 0)
        return 0;
    // Not under DeviceCallLock: SDL keeps its device lists under a lock of its own, which its
    // hotplug threads take too, and a close stuck in its driver must not hold up a count.
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    // -1: the driver cannot list its devices, but its default device can still be opened.
    return count < 0 ? 1u : static_cast<uint32_t>(count);
}

// Closes every device and stops the audio subsystem once none is left closing. A process
// that is ending waits only briefly: what is still closing then goes with the process.
void CloseEveryDevice(bool processEnding)
{
    ShutdownPlayback();
    ShutdownWaveIn();
    const std::chrono::milliseconds limit = processEnding ? BriefDeviceAllowance : DeviceThreadAllowance();
    // A device stuck in its driver keeps the device thread, and the audio subsystem under it.
    if (AwaitDeviceThread(limit) && AudioStartedHere) {
        std::lock_guard calls(DeviceCallLock());
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    AudioStartedHere = false;
    AudioStartFailed = false;
}

void CloseAtProcessEnd()
{
    CloseEveryDevice(true);
}

} // namespace

// A failed start is not retried until ShutdownSound, so a machine without sound does not
// pay for it on every key.
bool EnsureAudio()
{
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        return true;
    // Someone stopped SDL altogether (SDL_Quit): the devices we knew of are gone.
    if (AudioStartedHere) {
        ForgetPlayback();
        ForgetWaveIn();
        AudioStartedHere = false;
    }
    if (AudioStartFailed)
        return false;
    // The PulseAudio client library reads this as each stream opens.
    ::setenv("PULSE_LATENCY_MSEC", std::to_string(ServerLatencyMs).c_str(), 0);
    std::unique_lock calls(DeviceCallLock());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        AudioStartFailed = true;
        return false;
    }
    calls.unlock();
    AudioStartedHere = true;
    // The devices close before the program's statics go, whichever way it ends.
    static const bool closesAtExit = std::atexit(CloseAtProcessEnd) == 0;
    (void)closesAtExit;
    return true;
}

void CloseDevice(SDL_AudioDeviceID device)
{
    std::lock_guard calls(DeviceCallLock());
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_CloseAudioDevice(device);
}

uint32_t WaveOutDeviceCount()
{
    return DeviceCount(false);
}

uint32_t WaveInDeviceCount()
{
    return DeviceCount(true);
}

void ShutdownSound()
{
    CloseEveryDevice(false);
}
