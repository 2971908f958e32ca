// Phasor arithmetic of the resonator window, all in long double so that the slow decay
// (0.999 a tick) and the near-resonant drive keep their precision over many thousand ticks.
#include "resonator/Phasor.h"

#include <cmath>

#include "shell/Turns.h"

TPhasor MakePhasor(long double angle, long double magnitude)
{
    TPhasor p;
    p.Angle = angle;
    p.Magnitude = magnitude;
    return p;
}

// Angle = atan2(y, x) / 2π, Magnitude = √(x² + y²).
TPhasor PhasorFromXY(long double x, long double y)
{
    return MakePhasor(atan2l(y, x) / TwoPi<long double>, hypotl(x, y));
}

// x = cos(2π·Angle)·Magnitude, y = sin(2π·Angle)·Magnitude.
void PhasorToXY(const TPhasor& p, long double& x, long double& y)
{
    const long double radians = TwoPi<long double> * p.Angle;
    x = cosl(radians) * p.Magnitude;
    y = sinl(radians) * p.Magnitude;
}

TPhasor AddPhasors(const TPhasor& a, const TPhasor& b)
{
    long double ax, ay, bx, by;
    PhasorToXY(a, ax, ay);
    PhasorToXY(b, bx, by);
    return PhasorFromXY(ax + bx, ay + by);
}

// One correction at most each way: a step of more than a turn leaves [0, 1], and an angle
// of exactly 1 is not above 1, so it stays.
void AdvanceAngle(long double& angle, long double step)
{
    angle += step;
    if (angle < 0)
        angle += 1;
    if (angle > 1)
        angle -= 1;
}
