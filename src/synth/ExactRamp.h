// The voice's exact recurrences, value := value + increment in long double (the x87 unit's
// 64-bit significand, rounded to nearest at every step), with each value also wanted in
// double. Stepped one addition at a time they wait on each other; within one binade,
// though, the significand of every sum is the previous one plus the same whole number of
// units, so whole stretches are computed in integer vector lanes, and only the steps that
// leave the binade, round a tie or meet a zero go through the unit one by one. Every value,
// the last included, is the one the additions one by one give.
//
//   RampField(value, increment, values, count);   // values[k]: before addition k
//   RampPhase(phase, step, values, count);        // WrapPhase after each addition
#pragma once
#include <cstdint>

// count times: values[k] = value in double, then value = value + increment.
void RampField(long double& value, long double increment, double* values, int32_t count);
// count times: phase = WrapPhase(phase + step), then values[k] = phase in double.
void RampPhase(long double& phase, long double step, double* values, int32_t count);
