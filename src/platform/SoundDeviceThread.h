// SoundDeviceThread: the one thread that opens and closes the sound devices, and the lock
// that every call of SDL's audio device functions is made under (SoundDevice.h's units only).
//
//   RunOnDeviceThread([device] { std::lock_guard calls(DeviceCallLock()); SDL_CloseAudioDevice(device); });
//   ...
//   AwaitDeviceThread(DeviceThreadAllowance);   // true once everything given has run
//
// Closing a device waits for SDL's thread of that device to end: two device buffers for a
// playback device (SDL lets them drain), a driver's whole wait for a capture device that
// stopped delivering. Done here, none of that holds up the window, and the opens and closes
// still happen one at a time in the order they were asked for: a new sound's device opens
// (and the disk driver truncates its file) only after the old one has closed. SDL says
// nothing about its device functions being safe on two threads at once, so every call of
// them, here or on the user-interface thread, is made holding DeviceCallLock().
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

std::mutex& DeviceCallLock();

// A close of a device that stopped delivering may not end for a long while.
enum class DeviceJob { Ordinary, MayHang };

// Runs `job` on the device thread, after everything given before it. True when nothing else
// was waiting or running: the job is the next thing the thread does. A tick that is running
// counts as running, also a playing sound's quick drain check: that check may go on to close
// the drained device, and a caller who took the job for next would then wait on that close.
// So a job given during playback is now and then reported as not next although it runs at
// once; a caller that waits only for a next job (SoundIn's open) then learns the answer a
// moment later, the same answer.
bool RunOnDeviceThread(std::function<void()> job, DeviceJob kind = DeviceJob::Ordinary);
// On the device thread only: from now on `tick` runs every `intervalMs` while no job is
// waiting (a playing sound's drain check); an empty `tick` stops it.
void SetDeviceThreadTick(std::function<void()> tick, uint32_t intervalMs);
// How long a caller waits for the device thread to finish what it has been given. Every
// ordinary open and close ends well within it on a loaded machine (PulseAudio's close of a
// sound replaced half-way takes up to 2 s). With a job that may hang among them, or at the
// end of the process, the wait is brief: a device stuck in its driver is left to finish by
// itself, or to the end of the process.
std::chrono::milliseconds DeviceThreadAllowance();
constexpr std::chrono::milliseconds BriefDeviceAllowance { 500 };
// Waits up to `limit` until every job given so far has run; false when one still runs.
bool AwaitDeviceThread(std::chrono::milliseconds limit);
