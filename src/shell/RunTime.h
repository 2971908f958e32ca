// The run-time library pieces the program relies on: integer text conversion with a
// conversion error, float text in general format, rounding, and the program's one uniform
// random generator. Pure C++, no platform calls.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by StrToInt for text that is not an integer of the signed 32-bit range.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Optional leading spaces, an optional sign, then decimal digits or "$" (or "0x") and
// hexadecimal digits; the whole signed 32-bit range; anything else raises EConvertError.
int32_t StrToInt(const std::string& text);
std::string IntToStr(int64_t value);
// General format with at most 15 significant digits, trailing zeros dropped:
// 440 -> "440", 466.16376151840... -> "466.1637615184", -0.3 -> "-0.3", 1.5e-20 -> "1.5E-20".
std::string FloatToStr(long double value);

// Nearest integer, halves to even (Round(0.5) = 0, Round(1.5) = 2, Round(2.5) = 2).
int64_t Round(long double value);
// Toward zero.
int64_t Trunc(long double value);

// The program's uniform generator: state := state * 134775813 + 1 (mod 2^32); a draw is
// state / 2^32 in [0, 1). Its state is 0 at program start and never seeded from a clock.
extern uint32_t RandSeed;
// Steps the generator and returns the new state as a draw in [0, 1).
long double Random();
// The state the generator steps to from `state`.
constexpr uint32_t NextRandSeed(uint32_t state)
{
    return state * 134775813u + 1u;
}
// `count` steps of the generator as one step state * Multiplier + Increment (mod 2^32):
// the composition of affine maps is affine, so a stream can be stepped many at a time.
struct RandomLeap {
    uint32_t Multiplier = 1;
    uint32_t Increment = 0;

    constexpr uint32_t From(uint32_t state) const { return state * Multiplier + Increment; }
};
constexpr RandomLeap LeapOfRandom(uint32_t count)
{
    RandomLeap leap;
    RandomLeap power { NextRandSeed(1) - NextRandSeed(0), NextRandSeed(0) };  // one step
    for (; count != 0; count >>= 1) {
        if (count & 1)
            leap = { leap.Multiplier * power.Multiplier, leap.Increment * power.Multiplier + power.Increment };
        power = { power.Multiplier * power.Multiplier, power.Increment * power.Multiplier + power.Increment };
    }
    return leap;
}
// The draw Random returns for a state: state / 2^32, exact also in double.
constexpr double RandomValue(uint32_t state)
{
    return state * 0x1p-32;
}
// Steps the generator `count` times without using the values.
void SkipRandom(uint32_t count);
