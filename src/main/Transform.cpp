#include "main/Transform.h"

#include <cmath>
#include <numbers>

#include "shell/RunTime.h"
#include "shell/WrapAround.h"

int16_t CosineTable[TransformLength];
uint16_t BitReverseTable[TransformLength];
int16_t TransformInput[TransformLength];
uint16_t TransformOutput[TransformBins];
int32_t TransformRe[TransformLength];
int32_t TransformIm[TransformLength];

namespace {

constexpr int32_t TransformStages = 11;
constexpr int32_t QuarterTurn = TransformLength / 4;

// Work values add and subtract in plain 32 bits (WrapAdd, WrapSub).

void LoadWorkValues()
{
    for (int32_t k = 0; k < TransformLength; ++k) {
        TransformRe[k] = TransformInput[k];
        TransformIm[k] = 0;
    }
}

// One stage: every group of 2 × half values pairs j with j + half under the twiddle of
// the bit reversal of 2g.
void RunStage(int32_t half, int32_t groups)
{
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t start = 2 * half * g;
        const int32_t idx = BitReverseTable[start / half];
        const int32_t wr = CosineTable[idx];
        const int32_t wi = CosineTable[(idx + QuarterTurn) % TransformLength];
        for (int32_t j = start; j < start + half; ++j) {
            const int32_t p = j + half;
            const int32_t ar = TransformRe[j];
            const int32_t ai = TransformIm[j];
            const int32_t tr = WrapSub(Q15(TransformRe[p], wr), Q15(TransformIm[p], wi));
            const int32_t ti = WrapAdd(Q15(TransformRe[p], wi), Q15(TransformIm[p], wr));
            TransformRe[j] = WrapAdd(ar, tr);
            TransformIm[j] = WrapAdd(ai, ti);
            TransformRe[p] = WrapSub(ar, tr);
            TransformIm[p] = WrapSub(ai, ti);
        }
    }
}

// |Im² − Re²| >> 20 in its low 32 bits: the difference of the squares, not their sum.
uint32_t ScaledSquareDifference(int32_t re, int32_t im)
{
    int64_t s = static_cast<int64_t>(im) * im - static_cast<int64_t>(re) * re;
    if (s < 0)
        s = -s;
    return static_cast<uint32_t>(static_cast<uint64_t>(s) >> 20);
}

} // namespace

uint32_t IntegerSquareRoot(uint32_t v)
{
    // A double holds v exactly and its square root is correctly rounded. Just below a
    // perfect square n², the root lies at least 1/(2n) > 2^-17 under n, while rounding
    // moves it by at most 2^-36, so truncation never reaches n: the estimate is exact.
    // The integer checks keep the result right whatever the floating-point mode.
    auto f = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (f * f > v)
        --f;
    while ((f + 1) * (f + 1) <= v)
        ++f;
    return static_cast<uint32_t>(f);
}

void BuildTransformTables()
{
    for (int32_t i = 0; i < TransformLength; ++i) {
        uint32_t rest = static_cast<uint32_t>(i);
        uint32_t r = 0;
        for (int32_t bit = 0; bit < TransformStages; ++bit) {
            r = r * 2 + (rest & 1);
            rest >>= 1;
        }
        BitReverseTable[i] = static_cast<uint16_t>(r);
    }
    for (int32_t i = 0; i < TransformLength; ++i) {
        const long double angle = static_cast<long double>(i) / TransformLength * 2 * std::numbers::pi_v<long double>;
        CosineTable[i] = static_cast<int16_t>(Round(std::cos(angle) * 32767));
    }
}

void TransformFrame()
{
    LoadWorkValues();
    for (int32_t half = TransformLength / 2, groups = 1; half >= 1; half /= 2, groups *= 2)
        RunStage(half, groups);
    for (int32_t j = 0; j < TransformBins; ++j) {
        const int32_t c = BitReverseTable[j + 1];
        TransformOutput[j] = static_cast<uint16_t>(IntegerSquareRoot(ScaledSquareDifference(TransformRe[c], TransformIm[c])));
    }
}
