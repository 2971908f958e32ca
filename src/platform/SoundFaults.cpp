/*
 * Keeps forced answers in plain variables without a lock, so setting and asking belong on one
 * thread; asking does not use a setting up.
 */
#include "platform/SoundFaults.h"

#include <array>

namespace {

int32_t ForcedOutputs = -1;
int32_t ForcedInputs = -1;
// Indexed by WaveInStep, Open at 0 to Close at 5: a step added there needs a larger array.
std::array<WaveResult, 6> ForcedResults {};
bool InputStalled = false;

} // namespace

void ForceSoundDeviceCounts(int32_t outputs, int32_t inputs)
{
    ForcedOutputs = outputs;
    ForcedInputs = inputs;
}

void ForceWaveInResult(WaveInStep step, WaveResult result)
{
    ForcedResults[static_cast<std::size_t>(step)] = result;
}

void StallWaveIn(bool stalled)
{
    InputStalled = stalled;
}

void ClearSoundFaults()
{
    // Not 0, which DeviceCount would report as no devices.
    ForceSoundDeviceCounts(-1, -1);
    ForcedResults.fill(0);
    InputStalled = false;
}

int32_t ForcedDeviceCount(bool capture)
{
    return capture ? ForcedInputs : ForcedOutputs;
}

WaveResult ForcedWaveInResult(WaveInStep step)
{
    return ForcedResults[static_cast<std::size_t>(step)];
}

bool WaveInStalled()
{
    return InputStalled;
}
