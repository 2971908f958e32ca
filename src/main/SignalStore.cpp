/*
 * Holds the program's shared signal state, all zero or off at start, and duplicates the signal for
 * playback.
 */
#include "main/SignalStore.h"

#include <algorithm>

int16_t SignalBuffer[BufferLength];
int16_t LeftBuffer[BufferLength];
int16_t RightBuffer[BufferLength];
SignalFormat SampleFormat;

int32_t ZoomLevel = 0;
int32_t GainShift = 0;
int32_t CursorColumn = 0;
int32_t CursorRow = 0;
bool MagnifyWave = false;
bool HexDisplay = false;

void CopySignalToPlayback()
{
    // The full BufferLength is copied whatever SampleCount says, so no older samples remain at the
    // end.
    std::copy(SignalBuffer, SignalBuffer + BufferLength, LeftBuffer);
    std::copy(SignalBuffer, SignalBuffer + BufferLength, RightBuffer);
}
