// Sums that wrap around as the machine's registers do, computed on unsigned types so that
// no signed overflow ever happens; and the sign that a wheel step takes.
#pragma once
#include <cstdint>

// The 32-bit sum and difference of the transform's work values and of the wheel's counters.
constexpr int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// -1, 0 or +1: one step a wheel event, whatever its size.
constexpr int32_t SignOf(int32_t value)
{
    return (value > 0) - (value < 0);
}

// The 16-bit sample sum: only the low 16 bits of each term take part.
constexpr int16_t AddWrapped(int16_t value, int64_t addend)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(value) +
                                                      static_cast<uint16_t>(addend)));
}
