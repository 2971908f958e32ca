// The SDL side shared by the sound units (Sound, SoundOut, SoundIn) and by nothing else.
#pragma once
#include <SDL.h>

#include <cstdint>

// Frames per device buffer: about 23 ms at 22050 Hz. Closing a device waits out two of its
// buffers on the device thread (SDL lets them drain), so they are kept short: the next
// sound's device opens only after that.
constexpr Uint16 DeviceBufferFrames = 512;
// What a sound server (PulseAudio, or PipeWire's PulseAudio service) holds ahead of the
// speaker. SDL asks it for one device buffer only, and a busy machine that runs the audio
// thread late then leaves audible gaps; 150 ms rides out a parallel compile on every core,
// while the close of a device stays short. A value the user has set is kept.
constexpr uint32_t ServerLatencyMs = 150;

// Starts the audio subsystem on first use; false when it cannot start (Sound.cpp).
bool EnsureAudio();
// On the device thread: closes `device`, unless SDL's audio stopped and took it along (Sound.cpp).
void CloseDevice(SDL_AudioDeviceID device);

// SDL was stopped under the unit: its device is gone, nothing is left to close.
void ForgetPlayback();  // SoundOut.cpp
void ForgetWaveIn();    // SoundIn.cpp

// Hands the unit's device to the device thread to close and frees what the unit holds,
// before the audio subsystem stops; ShutdownSound then waits for the device thread.
void ShutdownPlayback();  // SoundOut.cpp
void ShutdownWaveIn();    // SoundIn.cpp
