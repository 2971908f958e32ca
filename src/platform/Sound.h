// Sound: the multimedia services the program relies on, on SDL2 audio. Device counts and
// the audio subsystem here; asynchronous playing of a RIFF/WAVE image from memory in
// SoundOut; wave input that fills a caller's buffer and tells a form by a posted message
// when the buffer is full in SoundIn.
//
//   if (WaveOutDeviceCount() > 0)
//       PlayWaveFromMemory(image, length);          // returns at once; the image is copied
//
// Everything here is called on the user-interface thread. The audio subsystem starts at
// the first call that needs it. The devices open and close on a thread of their own, so the
// window never waits for a close (SoundDeviceThread.h). The audio threads never touch the
// caller's memory: a sound is copied into a player of its own before it is handed over, and
// recorded bytes wait in SDL's queue until a timer on the user-interface thread copies them
// into the caller's buffer. So a caller may rebuild its image at any time; it only has to leave a buffer
// that it added to the input alone until the buffer comes back done.
#pragma once
#include <cstdint>

#include "platform/SoundIn.h"
#include "platform/SoundOut.h"

// 0 when the audio subsystem cannot start or the driver lists no device.
uint32_t WaveOutDeviceCount();
uint32_t WaveInDeviceCount();

// Closes every device and stops the audio subsystem; the next call starts it afresh and
// so reads SDL_AUDIODRIVER and the disk driver's settings again. Waits for the closes
// (SoundDeviceThread.h's allowance); under a device stuck in its driver the subsystem
// stays up.
void ShutdownSound();
