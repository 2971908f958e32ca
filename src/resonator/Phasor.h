// Phasors for the resonator window: a direction in turns (counter-clockwise from +x, y up)
// and a length in units (100 pixels a unit). Extended precision throughout.
#pragma once

struct TPhasor {
    long double Angle = 0;
    long double Magnitude = 0;
};

TPhasor MakePhasor(long double angle, long double magnitude);
// Angle = ArcTan2(y, x) / 2π in (-0.5, 0.5], Magnitude = hypot(x, y).
TPhasor PhasorFromXY(long double x, long double y);
void PhasorToXY(const TPhasor& p, long double& x, long double& y);
TPhasor AddPhasors(const TPhasor& a, const TPhasor& b);
// angle += step; then +1 if below 0; then -1 if above 1 (one correction each way).
void AdvanceAngle(long double& angle, long double step);
