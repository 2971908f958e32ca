// SoundOut: plays a RIFF/WAVE image from memory on the default output, asynchronously.
//
//   PlayWaveFromMemory(image, length);   // returns at once; the image is copied
#pragma once
#include <cstddef>
#include <cstdint>

// Stops the sound still playing and starts this one, at the image's own rate. False, and
// nothing played, for an image ParseWaveImage rejects or no output device. The device opens
// on the device thread once the sound before has closed; one that will not open plays
// nothing, and WavePlaybackActive() turns false once it has been tried.
bool PlayWaveFromMemory(const uint8_t* image, std::size_t length);
// True while a sound (or the short silence that lets it drain) is still playing.
bool WavePlaybackActive();
// The channels and rate the device was opened with for the last sound started, also after
// it has ended; false when nothing has been played since the audio subsystem started. Waits
// for the opens still to come of the sounds started so far.
bool WavePlaybackFormat(uint16_t& channels, uint32_t& rate);
