/*
 * Bounds an integer in place through its reference, writing only when the limit is passed.
 */
#include "shell/GlobalUnit.h"

void RaiseTo(int32_t& value, int32_t limit)
{
    if (limit > value)
        value = limit;
}

void LowerTo(int32_t& value, int32_t limit)
{
    if (limit < value)
        value = limit;
}

void ClampTo(int32_t& value, int32_t low, int32_t high)
{
    RaiseTo(value, low);
    LowerTo(value, high);
}
