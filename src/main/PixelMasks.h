// Branch-free pixel choices for the panel painters, which write every pixel of a panel in
// one pass over its lines. Loops over a fixed count of these become vector code.
//
//   const uint32_t outside = LessMask(y, low) | LessMask(high, y);   // y not in [low, high]
//   line[i] = (background & outside) | (ink & ~outside);
#pragma once
#include <cstdint>

#include "platform/Types.h"

// All ones when a < b, else zero. Both are small (pixel counts), so a − b cannot overflow.
inline uint32_t LessMask(int32_t a, int32_t b)
{
    return static_cast<uint32_t>((a - b) >> 31);
}

// The painters' loops work in blocks of this many pixels.
constexpr int32_t PixelBlock = 16;

// The panels' background.
constexpr uint32_t WhitePixel = ColorToPixel(clWhite);
