// The resonator's simulation step: the lengths a driven resonator settles at, and the
// decay of an undriven one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "resonator/ResonatorStep.h"

namespace {

struct SteadyCase {
    const char* Name;
    int WheelSteps;        // tenths of a hertz
    int Ticks;             // before the measured stretch
    double Expected;
    double Tolerance;
};

void PrintTo(const SteadyCase& c, std::ostream* os)
{
    *os << c.Name << " (" << c.WheelSteps << " tenths of a hertz)";
}

class DrivenResonator : public ::testing::TestWithParam<SteadyCase> { };

TEST_P(DrivenResonator, SettlesAtTheLengthItsFrequencyAllows)
{
    const SteadyCase& c = GetParam();
    ResonatorState state;
    state.Mouse = PhasorFromXY(1, 0);  // 100 pixels right of the centre: a drive of 0.1
    state.DriveOn = true;
    state.FrequencyTenths = c.WheelSteps;

    for (int i = 0; i < c.Ticks; ++i)
        state = StepResonator(state);
    // Over the next two turns of the resonator the length must stay put, not beat.
    long double low = state.Resonator.Magnitude, high = low;
    for (int i = 0; i < 200; ++i) {
        state = StepResonator(state);
        low = std::min(low, state.Resonator.Magnitude);
        high = std::max(high, state.Resonator.Magnitude);
    }
    EXPECT_NEAR(static_cast<double>(low), c.Expected, c.Tolerance);
    EXPECT_NEAR(static_cast<double>(high), c.Expected, c.Tolerance);
    EXPECT_EQ(state.DriveAmplitude, 1.0L);
    EXPECT_NEAR(static_cast<double>(state.Drive.Magnitude), 0.1, 1e-18);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, DrivenResonator,
    ::testing::Values(
        // In step with the resonator: 0.999 (r + 0.1) = r at r = 99.9.
        // 15000 ticks leave 99.9 · 0.999^15000 = 3e-5 of the way to go.
        SteadyCase { "OneHertz", 10, 15000, 99.9, 1e-3 },
        // Off step: 0.0999 / |1 - 0.999 e^(±2πi/1000)| = 15.71, the start beat gone to 5e-3.
        SteadyCase { "NineTenthsOfAHertz", 9, 8000, 15.7, 0.05 },
        SteadyCase { "ElevenTenthsOfAHertz", 11, 8000, 15.7, 0.05 },
        // 0.0999 / |1 - 0.999 e^(2πi/100)| = 1.59.
        SteadyCase { "StandingStill", 0, 8000, 1.6, 0.05 }),
    [](const ::testing::TestParamInfo<SteadyCase>& info) { return std::string(info.param.Name); });

TEST(ResonatorStep, UndrivenLengthDecaysByItsShareAndTurnsAHundredthATick)
{
    ResonatorState state;
    state.Resonator = MakePhasor(0.3L, 8);
    state.Mouse = PhasorFromXY(2, 0);  // ignored while the drive is off
    state.FrequencyTenths = 10;
    const ResonatorState next = StepResonator(state);
    EXPECT_EQ(next.DriveAmplitude, 0.0L);
    EXPECT_EQ(next.Drive.Magnitude, 0.0L);
    EXPECT_NEAR(static_cast<double>(next.Resonator.Magnitude), 8 * 0.999, 1e-15);
    EXPECT_NEAR(static_cast<double>(next.Resonator.Angle), 0.31, 1e-15);
    EXPECT_EQ(next.DrivePhase, 0.01L) << "the drive's phase turns whether or not it drives";
}

} // namespace
