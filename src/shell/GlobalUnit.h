// In-place signed 32-bit helpers: maximum, minimum and clamp.
#pragma once
#include <cstdint>

// value := limit when limit > value.
void RaiseTo(int32_t& value, int32_t limit);
// value := limit when limit < value.
void LowerTo(int32_t& value, int32_t limit);
// RaiseTo(value, low), then LowerTo(value, high): with low > high the result is high.
void ClampTo(int32_t& value, int32_t low, int32_t high);
