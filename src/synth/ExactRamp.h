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
//
// AccumulatePhase adds a different step each time, the pitch phase's recurrence. Phases that
// are whole multiples of 2^-64 below 1, with steps in [2^-12, 1), are such multiples too, and
// every sum below 1 is exact: the phase runs as a 64-bit integer, and only a sum past 1 is
// rounded, as the unit rounds it, to units of 2^-63 before the 1 is taken off.
#pragma once
#include <cstdint>

// Null values (and below): only the last value is wanted.
//
// count times: values[k] = value in double, then value = value + increment.
void RampField(long double& value, long double increment, double* values, int32_t count);
// count times: phase = WrapPhase(phase + step), then values[k] = phase in double.
void RampPhase(long double& phase, long double step, double* values, int32_t count);
// count times: phase = WrapPhase(phase + steps[k]), values[k] = phase in double and
// below[k] = phase < limits[k · limitStride] (a stride of 0: one limit for all).
void AccumulatePhase(long double& phase, const double* steps, const long double* limits,
    int32_t limitStride, double* values, bool* below, int32_t count);
