#include "synth/CycleTrig.h"

#include <bit>
#include <cmath>

#include "shell/Turns.h"
#include "synth/VectorClones.h"

namespace {

// Adding and then subtracting 1.5·2^52 rounds to the nearest integer, and the sum's low
// mantissa bits hold that integer modulo 2^51.
constexpr double RoundingShift = 0x1.8p52;
constexpr double ReducibleLimit = 0x1p48;

// Taylor coefficients (-1)^n / (2n+1)! and (-1)^n / (2n)!: on |x| <= π/4 the first omitted
// terms are below 1e-16 of the result.
constexpr double Factorial(int n)
{
    return n <= 1 ? 1.0 : n * Factorial(n - 1);
}
constexpr double S3 = -1 / Factorial(3), S5 = 1 / Factorial(5), S7 = -1 / Factorial(7),
                 S9 = 1 / Factorial(9), S11 = -1 / Factorial(11), S13 = 1 / Factorial(13),
                 S15 = -1 / Factorial(15), S17 = 1 / Factorial(17);
constexpr double C2 = -1 / Factorial(2), C4 = 1 / Factorial(4), C6 = -1 / Factorial(6),
                 C8 = 1 / Factorial(8), C10 = -1 / Factorial(10), C12 = 1 / Factorial(12),
                 C14 = -1 / Factorial(14), C16 = 1 / Factorial(16);

// The kernel: phase = q/4 + r with |r| <= 1/8 exactly, then sin and cos of 2π·r swapped and
// negated by the quarter q. No branches, so every lane runs the same instructions.
SD_VECTOR_CLONES
void SinCosReduced(const double* phases, double* sines, double* cosines, int32_t count)
{
#pragma omp simd
    for (int32_t k = 0; k < count; ++k) {
        const double shifted = 4 * phases[k] + RoundingShift;
        const uint64_t quarter = std::bit_cast<uint64_t>(shifted);
        const double q = shifted - RoundingShift;
        const double x = (phases[k] - q * 0.25) * TwoPi<double>;
        const double x2 = x * x;
        const double s = x + x * x2 * (S3 + x2 * (S5 + x2 * (S7 + x2 * (S9 + x2 * (S11 +
                         x2 * (S13 + x2 * (S15 + x2 * S17)))))));
        const double c = 1 + x2 * (C2 + x2 * (C4 + x2 * (C6 + x2 * (C8 + x2 * (C10 +
                         x2 * (C12 + x2 * (C14 + x2 * C16)))))));
        const uint64_t swap = 0 - (quarter & 1);
        const uint64_t sBits = std::bit_cast<uint64_t>(s), cBits = std::bit_cast<uint64_t>(c);
        const uint64_t sineBits = ((sBits & ~swap) | (cBits & swap)) ^ ((quarter & 2) << 62);
        const uint64_t cosineBits = ((cBits & ~swap) | (sBits & swap)) ^ (((quarter + 1) & 2) << 62);
        sines[k] = std::bit_cast<double>(sineBits);
        cosines[k] = std::bit_cast<double>(cosineBits);
    }
}

// A phase too large for the kernel, infinite or NaN.
inline bool Irreducible(double phase)
{
    return !(std::fabs(phase) < ReducibleLimit);
}

// True when some phase is irreducible: one pass in vector lanes, so that the common case
// pays no branch per phase.
SD_VECTOR_CLONES
bool AnyIrreducible(const double* phases, int32_t count)
{
    uint32_t irreducible = 0;
#pragma omp simd reduction(|:irreducible)
    for (int32_t k = 0; k < count; ++k)
        irreducible |= Irreducible(phases[k]);
    return irreducible != 0;
}

} // namespace

void SinCosCycles(const double* phases, double* sines, double* cosines, int32_t count)
{
    SinCosReduced(phases, sines, cosines, count);
    if (!AnyIrreducible(phases, count))
        return;
    for (int32_t k = 0; k < count; ++k) {
        if (Irreducible(phases[k])) {
            sines[k] = std::sin(TwoPi<double> * phases[k]);
            cosines[k] = std::cos(TwoPi<double> * phases[k]);
        }
    }
}
