#include "platform/SoundFaults.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

int32_t forcedOutputs = -1;
int32_t forcedInputs = -1;
std::array<WaveResult, 6> forcedResults {};
bool inputStalled = false;

// A count from the environment, or -1 when the variable is unset or not a count.
int32_t CountFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT32_MAX)
        return -1;
    return static_cast<int32_t>(value);
}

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
    const int32_t forced = capture ? forcedInputs : forcedOutputs;
    if (forced >= 0)
        return forced;
    return CountFromEnvironment(capture ? "SD_SOUND_INPUT_DEVICES" : "SD_SOUND_OUTPUT_DEVICES");
}

WaveResult ForcedWaveInResult(WaveInStep step)
{
    return forcedResults[static_cast<std::size_t>(step)];
}

bool WaveInStalled()
{
    return inputStalled;
}
