#include "resonator/ResonatorStep.h"

namespace {

constexpr long double ResonatorTurnPerTick = 0.01L;
constexpr long double ResonatorKeptPerTick = 0.999L;
constexpr long double DriveShare = 10;  // the drive is a tenth of the mouse phasor

} // namespace

// Steps 1 to 6 of a tick: take the drive from the mouse, turn it, add it, turn and decay.
ResonatorState StepResonator(ResonatorState s)
{
    s.DriveAmplitude = s.DriveOn ? s.Mouse.Magnitude : 0;
    AdvanceAngle(s.DrivePhase, s.FrequencyTenths / 1000.0L);
    // The drive's angle is the sum of the two, deliberately not wrapped.
    s.Drive = MakePhasor(s.DrivePhase + s.Mouse.Angle, s.DriveAmplitude / DriveShare);
    s.Resonator = AddPhasors(s.Resonator, s.Drive);
    AdvanceAngle(s.Resonator.Angle, ResonatorTurnPerTick);
    s.Resonator.Magnitude = s.Resonator.Magnitude * ResonatorKeptPerTick;
    return s;
}
