// The signal store: the three sample buffers, the sample format and the analysis settings
// that every unit of the program shares. All of it is touched on the user-interface thread
// only; the sound input never writes these buffers directly.
#pragma once
#include <cstdint>

constexpr int32_t BufferLength = 131072;

struct SignalFormat {
    int32_t SampleRate = 0;
    int32_t SampleCount = 0;
};

extern int16_t SignalBuffer[BufferLength];  // analysed and drawn
extern int16_t LeftBuffer[BufferLength];    // first playback channel
extern int16_t RightBuffer[BufferLength];   // second playback channel
extern SignalFormat SampleFormat;

constexpr int32_t MaxZoomLevel = 4;
constexpr int32_t MaxGainShift = 15;

extern int32_t ZoomLevel;     // 0-4: frames of 128 << ZoomLevel samples, 64 << ZoomLevel rows
extern int32_t GainShift;     // 0-15: display gain as a left shift
extern int32_t CursorColumn;  // 0-1023
extern int32_t CursorRow;     // 0 to (64 << ZoomLevel) - 1, row 0 the lowest frequency
extern bool MagnifyWave;
extern bool HexDisplay;

// SignalBuffer[position] for 0 <= position < BufferLength; 0 at and past the end.
// Callers never pass a negative position.
inline int32_t SampleAt(int32_t position)
{
    return position < BufferLength ? SignalBuffer[position] : 0;
}

// SignalBuffer into both playback buffers.
void CopySignalToPlayback();
