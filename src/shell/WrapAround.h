// Sums that wrap around as the machine's registers do, computed on unsigned types so that
// no signed overflow ever happens.
#pragma once
#include <cstdint>

// The 16-bit sample sum: only the low 16 bits of each term take part.
constexpr int16_t AddWrapped(int16_t value, int64_t addend)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(value) +
                                                      static_cast<uint16_t>(addend)));
}
