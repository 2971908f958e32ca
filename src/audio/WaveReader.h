// WaveReader: what a player needs to know of a RIFF/WAVE image in memory, and the
// little-endian readers it is read with. No device is involved: the sound units call it
// before they open one.
//
//   WaveImageInfo info;
//   if (ParseWaveImage(image, length, info))
//       Play(image + info.DataOffset, info.DataBytes, info.Channels, info.SampleRate);
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t WaveFormatPCM = 1;
// The highest rate a sound may be played or recorded at.
constexpr uint32_t HighestSampleRate = 384000;

inline uint32_t ReadU16(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

inline uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

struct WaveImageInfo {
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    std::size_t DataOffset = 0;  // first sample byte
    std::size_t DataBytes = 0;   // whole frames, cut to the bytes the image holds
};

// Accepts a RIFF/WAVE image of 16-bit PCM with 1 or 2 channels and a "fmt " chunk before
// its "data" chunk; other chunks are skipped. `length` is how many bytes the image holds;
// a data chunk that claims more is cut to them.
bool ParseWaveImage(const uint8_t* image, std::size_t length, WaveImageInfo& info);
