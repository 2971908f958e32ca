#include "synth/ExactRamp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "synth/SynthUnit.h"
#include "synth/VectorClones.h"

namespace {

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
    "the integer stretches follow the x87 extended format");

constexpr int ExtendedBias = 16383;
constexpr int DoubleBias = 1023;
constexpr uint16_t ExponentMask = 0x7FFF;
constexpr int DroppedBits = 64 - std::numeric_limits<double>::digits;  // 11
constexpr uint64_t DroppedMask = (uint64_t { 1 } << DroppedBits) - 1;
constexpr uint64_t HalfDropped = uint64_t { 1 } << (DroppedBits - 1);

// Each exact sum lies less than half a unit from the significand plus Step, never a half
// (ties are left to the unit). Where that lands in [Lowest, Highest], the sum lay inside the
// binade, not below 2^63 where finer units would apply, and rounds to it.
constexpr uint64_t Lowest = (uint64_t { 1 } << 63) + 1;
constexpr uint64_t Highest = ~uint64_t { 0 };
// Adding and subtracting 1.5·2^63 rounds a long double below 2^62 to a whole number w; the
// sum's significand is 3·2^62 + w, so w is read from it without the unit's slow conversion.
constexpr long double WholeShift = 0x1.8p63L;
constexpr uint64_t WholeShiftSignificand = uint64_t { 3 } << 62;
constexpr long double WholeLimit = 0x1p62L;

// A finite long double's 64-bit significand (integer bit included), sign and biased exponent.
struct Extended {
    uint64_t Significand;
    uint16_t SignAndExponent;
};

Extended Split(long double value)
{
    Extended e;
    std::memcpy(&e.Significand, &value, sizeof e.Significand);
    std::memcpy(&e.SignAndExponent, reinterpret_cast<const char*>(&value) + sizeof e.Significand,
        sizeof e.SignAndExponent);
    return e;
}

long double Join(Extended e)
{
    long double value = 0;
    std::memcpy(&value, &e.Significand, sizeof e.Significand);
    std::memcpy(reinterpret_cast<char*>(&value) + sizeof e.Significand, &e.SignAndExponent,
        sizeof e.SignAndExponent);
    return value;
}

// 2^power, for powers a long double holds as a normal number.
long double PowerOfTwo(int power)
{
    return Join({ uint64_t { 1 } << 63, static_cast<uint16_t>(power + ExtendedBias) });
}

// How far the integer path goes from a value: every sum's significand is the previous one
// plus Step, for Additions sums of those wanted (0: the next sum goes through the unit).
struct Stretch {
    Extended Start;
    uint64_t Step;         // two's complement, added with wrap-around
    int32_t Additions;
    uint64_t DoubleBase;   // sign and exponent of the values in double, less the integer bit
};

// Of the wanted sums, how many land in [Lowest, Highest]; a division only where not all do.
int32_t AdditionsWithin(uint64_t significand, int64_t step, int32_t wanted)
{
    if (significand < Lowest)
        return 0;  // the first sum might need the finer units below
    const uint64_t room = step >= 0 ? Highest - significand : significand - Lowest;
    const uint64_t size = step >= 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
    uint64_t reach = 0;
    if (!__builtin_mul_overflow(size, static_cast<uint64_t>(wanted), &reach) && reach <= room)
        return wanted;
    return static_cast<int32_t>(room / size);  // fewer than wanted, so size > 0
}

// Phases keep to (0, 1), where WrapPhase changes nothing.
Stretch PlanStretch(long double value, long double increment, bool phase, int32_t wanted)
{
    Stretch s { Split(value), 0, 0, 0 };
    const int biased = s.Start.SignAndExponent & ExponentMask;
    const bool negative = (s.Start.SignAndExponent >> 15) != 0;
    const int exponent = biased - ExtendedBias;
    // Zeros, subnormals, infinities and NaNs, and values whose doubles might not be normal.
    if (biased == 0 || biased == ExponentMask || exponent + DoubleBias < 1 ||
        exponent + DoubleBias > 2 * DoubleBias - 1)
        return s;
    if (phase && (negative || exponent >= 0))
        return s;
    // The increment in units of the value's last place, positive where the magnitude grows.
    const long double units = (negative ? -increment : increment) * PowerOfTwo(63 - exponent);
    if (!(units < WholeLimit && units > -WholeLimit))
        return s;
    const long double shifted = units + WholeShift;
    const long double whole = shifted - WholeShift;
    if (units - whole == 0.5L || units - whole == -0.5L)
        return s;  // a tie: each sum would round by the parity of its significand
    const auto step = static_cast<int64_t>(Split(shifted).Significand - WholeShiftSignificand);
    s.Step = static_cast<uint64_t>(step);
    s.Additions = AdditionsWithin(s.Start.Significand, step, wanted);
    s.DoubleBase = (uint64_t { negative } << 63) +
                   (static_cast<uint64_t>(exponent + DoubleBias - 1) << (64 - DroppedBits - 1));
    return s;
}

// The double nearest a significand (halves to even), with the sign and exponent of the base.
inline double DoubleOf(uint64_t significand, uint64_t base)
{
    const uint64_t kept = significand >> DroppedBits;
    const uint64_t up = ((significand & DroppedMask) + (HalfDropped - 1) + (kept & 1)) >> DroppedBits;
    return std::bit_cast<double>(base + kept + up);
}

// values[k] for the significands first, first + step, ...
SD_VECTOR_CLONES
void WriteStretch(uint64_t first, uint64_t step, uint64_t base, double* values, int32_t count)
{
    uint64_t significand = first;
    for (int32_t k = 0; k < count; ++k) {
        values[k] = DoubleOf(significand, base);
        significand += step;
    }
}

// Phase: each value is written after its addition, wrapped; otherwise before it.
template <bool Phase>
void Ramp(long double& value, long double increment, double* values, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        const Stretch s = PlanStretch(value, increment, Phase, count - done);
        const int32_t length = s.Additions;
        if (length == 0) {
            if (Phase) {
                value = WrapPhase(value + increment);
                if (values != nullptr)
                    values[done] = static_cast<double>(value);
            } else {
                if (values != nullptr)
                    values[done] = static_cast<double>(value);
                value = value + increment;
            }
            ++done;
            continue;
        }
        const uint64_t start = s.Start.Significand;
        if (values != nullptr)
            WriteStretch(Phase ? start + s.Step : start, s.Step, s.DoubleBase, values + done, length);
        value = Join({ start + static_cast<uint64_t>(length) * s.Step, s.Start.SignAndExponent });
        done += length;
    }
}

// The pitch phase in units of 2^-64.
constexpr long double PhaseScale = 0x1p64L;
constexpr double LeastFixedStep = 0x1p-12;  // its multiple of 2^-64 has 53 bits or fewer
constexpr int32_t FixedChunk = 128;

// The phase as a whole number of units, when it is one below 1.
bool ToFixed(long double phase, uint64_t& fixed)
{
    const long double scaled = phase * PhaseScale;
    if (!(scaled >= 0 && scaled < PhaseScale))
        return false;
    fixed = static_cast<uint64_t>(scaled);
    return static_cast<long double>(fixed) == scaled;
}

SD_VECTOR_CLONES
bool StepsFixed(const double* steps, int32_t count)
{
    uint32_t outside = 0;
    for (int32_t k = 0; k < count; ++k)
        outside |= static_cast<uint32_t>(!(steps[k] >= LeastFixedStep)) | static_cast<uint32_t>(!(steps[k] < 1));
    return outside == 0;
}

// phase < limit, for phases in units: the least number of units at or above the limit.
struct FixedLimit {
    bool AllBelow;
    uint64_t Units;
};

FixedLimit ToFixedLimit(long double limit)
{
    const long double scaled = limit * PhaseScale;
    if (!(scaled < PhaseScale))
        return { true, 0 };
    if (!(scaled > 0))
        return { false, 0 };
    const long double least = std::ceil(scaled);
    if (least >= PhaseScale)
        return { true, 0 };
    return { false, static_cast<uint64_t>(least) };
}

// A sum 1 + r·2^-64 rounded to units of 2^-63, halves to even, less the 1.
inline uint64_t WrapFixed(uint64_t r)
{
    const uint64_t half = r >> 1;
    return (half + (r & half & 1)) << 1;
}

// A step in [2^-12, 1) in units: its significand shifted by its exponent, from its bits.
constexpr int SignificandBits = std::numeric_limits<double>::digits - 1;  // 52
constexpr uint64_t SignificandMask = (uint64_t { 1 } << SignificandBits) - 1;
constexpr uint64_t LeastStepExponentBits = std::bit_cast<uint64_t>(LeastFixedStep) >> SignificandBits;

SD_VECTOR_CLONES
void StepsToFixed(const double* steps, uint64_t* units, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const auto bits = std::bit_cast<uint64_t>(steps[k]);
        const uint64_t significand = (bits & SignificandMask) | (uint64_t { 1 } << SignificandBits);
        units[k] = significand << ((bits >> SignificandBits) - LeastStepExponentBits);
    }
}

// A 32-bit count in double: its bits under the exponent of 2^52, less 2^52.
inline double FromWord(uint32_t word)
{
    constexpr double Base = 0x1p52;
    return std::bit_cast<double>(std::bit_cast<uint64_t>(Base) | word) - Base;
}

// Each unit count in double, through its two exact 32-bit halves and one rounding.
SD_VECTOR_CLONES
void FixedToDoubles(const uint64_t* phases, FixedLimit limit, double* values, bool* below, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const double high = FromWord(static_cast<uint32_t>(phases[k] >> 32));
        const double low = FromWord(static_cast<uint32_t>(phases[k]));
        values[k] = (high * 0x1p32 + low) * 0x1p-64;
        below[k] = limit.AllBelow || phases[k] < limit.Units;
    }
}

uint64_t AccumulateFixed(uint64_t phase, const double* steps, FixedLimit limit, double* values,
    bool* below, int32_t count)
{
    uint64_t units[FixedChunk], phases[FixedChunk];
    for (int32_t done = 0; done < count; done += FixedChunk) {
        const int32_t length = std::min(FixedChunk, count - done);
        StepsToFixed(steps + done, units, length);
        for (int32_t k = 0; k < length; ++k) {
            const uint64_t sum = phase + units[k];
            phase = sum < phase ? WrapFixed(sum) : sum;
            phases[k] = phase;
        }
        if (values != nullptr)
            FixedToDoubles(phases, limit, values + done, below + done, length);
    }
    return phase;
}

} // namespace

void AccumulatePhase(long double& phase, const double* steps, const long double* limits,
    int32_t limitStride, double* values, bool* below, int32_t count)
{
    uint64_t fixed = 0;
    if (limitStride == 0 && ToFixed(phase, fixed) && StepsFixed(steps, count)) {
        const uint64_t last = AccumulateFixed(fixed, steps, ToFixedLimit(limits[0]), values, below, count);
        phase = static_cast<long double>(last) / PhaseScale;
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        phase = WrapPhase(phase + steps[k]);
        if (values != nullptr) {
            values[k] = static_cast<double>(phase);
            below[k] = phase < limits[k * limitStride];
        }
    }
}

void RampField(long double& value, long double increment, double* values, int32_t count)
{
    Ramp<false>(value, increment, values, count);
}

void RampPhase(long double& phase, long double step, double* values, int32_t count)
{
    Ramp<true>(phase, step, values, count);
}
