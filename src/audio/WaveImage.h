// The one in-memory RIFF/WAVE image (16-bit PCM, mono or stereo) that the program plays,
// saves and records into. Every build starts again at byte 0; bytes past the capacity are
// dropped while the header still declares the full sizes.
//
//   BuildWaveImage(2, 22050, frames, LeftBuffer + first, RightBuffer + first, reverse);
//   // WaveImage[0 .. WaveImageLength) is a complete file
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t WaveImageCapacity = 524544;  // 0x80100
constexpr int32_t WaveHeaderSize = 44;

extern uint8_t WaveImage[WaveImageCapacity];
extern int32_t WaveImageLength;
extern int32_t WaveDataOffset;
extern int32_t WaveDataSize;
extern int32_t WaveFrameCount;

void PutBytes(uint32_t value, int count);
void PutTag(const std::string& text);
void PutLong(uint32_t value);
void PutWord(uint32_t value);

// `second` is read only when channels is 2.
void BuildWaveImage(int32_t channels, int32_t rate, int32_t frameCount, const int16_t* first,
    const int16_t* second, bool reverse);
