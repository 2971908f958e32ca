// The 2048-point fixed-point Fourier transform: one frame of 16-bit values in, 1024
// unsigned 16-bit magnitudes of bins 1..1024 out, integer arithmetic only.
//
//   BuildTransformTables();                 // once
//   fill TransformInput; TransformFrame();  // TransformOutput[j] = magnitude of bin j + 1
//
// Each output is the integer square root of |Im² − Re²| >> 20 of its bin (the difference
// of the squares, not their sum). TransformFrame is not reentrant: the arrays are shared.
#pragma once
#include <cstdint>

constexpr int32_t TransformLength = 2048;
constexpr int32_t TransformBins = 1024;

extern int16_t CosineTable[TransformLength];       // Round(32767 cos(2π i / 2048))
extern uint16_t BitReverseTable[TransformLength];  // i with its 11 low bits reversed
extern int16_t TransformInput[TransformLength];
extern uint16_t TransformOutput[TransformBins];
extern int32_t TransformRe[TransformLength];
extern int32_t TransformIm[TransformLength];

void BuildTransformTables();
void TransformFrame();

// Q15(a, w) = (a × w) >> 15 on the exact 64-bit product, arithmetic shift, low 32 bits.
constexpr int32_t Q15(int32_t a, int32_t w)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(a) * w >> 15)));
}

// The largest f with f² <= v.
uint32_t IntegerSquareRoot(uint32_t v);
