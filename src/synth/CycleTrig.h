// Sine and cosine of angles given in cycles (1 = a full turn), for whole arrays at once.
// The synthesiser's angles are all phases in cycles, so reducing them by quarter turns is
// exact and the kernel loops run in the vector lanes of the machine.
//
//   SinCosCycles(phases, sines, cosines, count);   // sines[k] = sin(2π·phases[k]), ...
//
// Accuracy: within a few units in the last place of double for |phase| < 2^48; larger,
// infinite or NaN phases go through the ordinary library sine and cosine.
#pragma once
#include <cstdint>

void SinCosCycles(const double* phases, double* sines, double* cosines, int32_t count);
