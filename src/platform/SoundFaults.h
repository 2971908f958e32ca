// SoundFaults: switches that let tests stand the sound units on a machine without devices,
// or with an input that fails or stalls. The sound units ask them before the driver. Only
// code calls them: nothing in the environment turns them on in the installed program.
//
//   ForceSoundDeviceCounts(0, -1);                               // no output; inputs as listed
//   ForceWaveInResult(WaveInStep::Start, MMSYSERR_NODRIVER);     // the next starts fail
//   ClearSoundFaults();                                          // the driver's behaviour again
#pragma once
#include <cstdint>

#include "platform/SoundIn.h"

enum class WaveInStep { Open, PrepareHeader, AddBuffer, Start, UnprepareHeader, Close };

// A count of -1 asks the driver again.
void ForceSoundDeviceCounts(int32_t outputs, int32_t inputs);
// The step fails with `result` (0: no longer forced) and does nothing else.
void ForceWaveInResult(WaveInStep step, WaveResult result);
// A stalled input keeps its buffers but never fills them, as a device that stopped
// delivering would.
void StallWaveIn(bool stalled);
// Back to the driver's own behaviour: no forced counts, results or stall.
void ClearSoundFaults();

// What the sound units ask. A forced count, or -1 when the driver's own count holds.
int32_t ForcedDeviceCount(bool capture);
// The result forced on the step, 0 when none is.
WaveResult ForcedWaveInResult(WaveInStep step);
bool WaveInStalled();
