// The SDL side shared by the sound units (Sound, SoundOut, SoundIn) and by nothing else.
#pragma once
#include <SDL.h>

// Frames per device buffer: about 23 ms at 22050 Hz. Closing a device waits out its
// buffers on the user-interface thread, so they are kept short.
constexpr Uint16 DeviceBufferFrames = 512;

// Starts the audio subsystem on first use; false when it cannot start (Sound.cpp).
bool EnsureAudio();

// SDL was stopped under the unit: its device is gone, nothing is left to close.
void ForgetPlayback();  // SoundOut.cpp
void ForgetWaveIn();    // SoundIn.cpp

// Closes the unit's device and frees what it holds, before the audio subsystem stops.
void ShutdownPlayback();  // SoundOut.cpp
void ShutdownWaveIn();    // SoundIn.cpp
