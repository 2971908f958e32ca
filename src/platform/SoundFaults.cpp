#include "platform/SoundFaults.h"

#include <array>

namespace {

int32_t forcedOutputs = -1;
int32_t forcedInputs = -1;
std::array<WaveResult, 6> forcedResults {};
bool inputStalled = false;

} // namespace

void ForceSoundDeviceCounts(int32_t outputs, int32_t inputs)
{
    forcedOutputs = outputs;
    forcedInputs = inputs;
}

void ForceWaveInResult(WaveInStep step, WaveResult result)
{
    forcedResults[static_cast<std::size_t>(step)] = result;
}

void StallWaveIn(bool stalled)
{
    inputStalled = stalled;
}

void ClearSoundFaults()
{
    ForceSoundDeviceCounts(-1, -1);
    forcedResults.fill(0);
    inputStalled = false;
}

int32_t ForcedDeviceCount(bool capture)
{
    return capture ? forcedInputs : forcedOutputs;
}

WaveResult ForcedWaveInResult(WaveInStep step)
{
    return forcedResults[static_cast<std::size_t>(step)];
}

bool WaveInStalled()
{
    return inputStalled;
}
