// Phasor arithmetic: angles in turns counter-clockwise from +x with y up, lengths in units.
#include <gtest/gtest.h>

#include <cmath>

#include "resonator/Phasor.h"

namespace {

// The mouse handler's mapping: 100 pixels a unit around the centre (400, 400), y up.
TPhasor PhasorOfMouse(int x, int y)
{
    return PhasorFromXY((x - 400) / 100.0L, (400 - y) / 100.0L);
}

}  // namespace

TEST(Phasor, MakePhasorKeepsBothFields)
{
    const TPhasor p = MakePhasor(-0.75L, 2.5L);
    EXPECT_EQ(p.Angle, -0.75L);
    EXPECT_EQ(p.Magnitude, 2.5L);
}

TEST(Phasor, MousePositionsGiveQuarterTurnsInMinusHalfToHalf)
{
    struct Case { int X, Y; long double Angle, Magnitude; };
    const Case cases[] = {
        { 500, 400, 0.0L, 1.0L },
        { 400, 300, 0.25L, 1.0L },
        { 300, 400, 0.5L, 1.0L },     // the upper end of the range, not -0.5
        { 400, 500, -0.25L, 1.0L },   // below the centre: negative, not wrapped to 0.75
        { 400, 400, 0.0L, 0.0L },     // at the centre: no length, no direction
        { 700, 0, 0.14758361765043327L, 5.0L },  // (3, 4): atan(4/3) / 2π
    };
    for (const auto& c : cases) {
        const TPhasor p = PhasorOfMouse(c.X, c.Y);
        EXPECT_NEAR(static_cast<double>(p.Angle), static_cast<double>(c.Angle), 1e-15)
            << "mouse at (" << c.X << ", " << c.Y << ")";
        EXPECT_NEAR(static_cast<double>(p.Magnitude), static_cast<double>(c.Magnitude), 1e-15)
            << "mouse at (" << c.X << ", " << c.Y << ")";
    }
}

TEST(Phasor, QuarterAndHalfTurnsAreExactInExtendedPrecision)
{
    // 2π and atan2's π/2 differ only by a power of two, so the quotients are exact.
    EXPECT_EQ(PhasorFromXY(0, 1).Angle, 0.25L);
    EXPECT_EQ(PhasorFromXY(-1, 0).Angle, 0.5L);
    EXPECT_EQ(PhasorFromXY(0, -1).Angle, -0.25L);
    EXPECT_EQ(PhasorFromXY(1, 0).Angle, 0.0L);
}

TEST(Phasor, ToXYTurnsCounterClockwiseWithYUp)
{
    struct Case { long double Angle, Magnitude, X, Y; };
    const Case cases[] = {
        { 0.0L, 1.0L, 1.0L, 0.0L },
        { 0.25L, 2.0L, 0.0L, 2.0L },
        { 0.5L, 1.0L, -1.0L, 0.0L },
        { -0.25L, 1.0L, 0.0L, -1.0L },
        { 0.125L, std::sqrt(2.0L), 1.0L, 1.0L },
        { 1.25L, 3.0L, 0.0L, 3.0L },  // more than a turn is the same direction
        { 0.3L, 0.0L, 0.0L, 0.0L },
    };
    for (const auto& c : cases) {
        long double x = -99, y = -99;
        PhasorToXY(MakePhasor(c.Angle, c.Magnitude), x, y);
        EXPECT_NEAR(static_cast<double>(x), static_cast<double>(c.X), 1e-15) << "angle " << static_cast<double>(c.Angle);
        EXPECT_NEAR(static_cast<double>(y), static_cast<double>(c.Y), 1e-15) << "angle " << static_cast<double>(c.Angle);
    }
}

TEST(Phasor, AddPhasorsIsTheVectorSum)
{
    struct Case { TPhasor A, B; long double Angle, Magnitude; };
    const Case cases[] = {
        { MakePhasor(0, 1), MakePhasor(0.25L, 1), 0.125L, std::sqrt(2.0L) },
        { MakePhasor(0.25L, 3), MakePhasor(0, 4), 0.10241638234956672L, 5.0L },  // atan(3/4) / 2π
        { MakePhasor(0, 0), MakePhasor(0.3L, 2), 0.3L, 2.0L },
        { MakePhasor(0.7L, 1), MakePhasor(0, 0), -0.3L, 1.0L },    // the sum's angle is in (-0.5, 0.5]
        { MakePhasor(0.1L, 1), MakePhasor(1.1L, 1), 0.1L, 2.0L },  // whole turns drop out
        { MakePhasor(0.2L, 0.5L), MakePhasor(-0.3L, 1.5L), -0.3L, 1.0L },  // opposite directions
    };
    for (const auto& c : cases) {
        const TPhasor sum = AddPhasors(c.A, c.B);
        EXPECT_NEAR(static_cast<double>(sum.Angle), static_cast<double>(c.Angle), 1e-15)
            << "(" << static_cast<double>(c.A.Angle) << ", " << static_cast<double>(c.A.Magnitude) << ") + ("
            << static_cast<double>(c.B.Angle) << ", " << static_cast<double>(c.B.Magnitude) << ")";
        EXPECT_NEAR(static_cast<double>(sum.Magnitude), static_cast<double>(c.Magnitude), 1e-15)
            << "(" << static_cast<double>(c.A.Angle) << ", " << static_cast<double>(c.A.Magnitude) << ") + ("
            << static_cast<double>(c.B.Angle) << ", " << static_cast<double>(c.B.Magnitude) << ")";
    }
}

TEST(Phasor, AddPhasorsKeepsExtendedPrecision)
{
    // A double would lose the 1e-18 step entirely; long double keeps most of it.
    const TPhasor sum = AddPhasors(MakePhasor(0, 1), MakePhasor(0, 1e-18L));
    EXPECT_GT(sum.Magnitude, 1.0L);
    EXPECT_NEAR(static_cast<double>((sum.Magnitude - 1) * 1e18L), 1.0, 0.2);
}

TEST(Phasor, AdvanceAngleCorrectsAtMostOnceEachWay)
{
    struct Case { long double Angle, Step, Expected; const char* What; };
    const Case cases[] = {
        { 0.5L, 0.25L, 0.75L, "inside the turn" },
        { 0.75L, 0.5L, 0.25L, "past 1: one turn back" },
        { 0.25L, -0.5L, 0.75L, "below 0: one turn on" },
        { 0.0L, 1.0L, 1.0L, "exactly 1 stays 1" },
        { 1.0L, 0.0L, 1.0L, "1 with no step stays 1" },
        { 0.0L, 0.0L, 0.0L, "0 stays 0" },
        { 0.0L, -1.0L, 0.0L, "exactly -1 comes back to 0" },
        { 0.5L, 1.5L, 1.0L, "2 comes back to 1 and stays there" },
        { 0.25L, 2.5L, 1.75L, "more than a turn up: corrected once, leaves [0, 1]" },
        { 0.25L, -2.5L, -1.25L, "more than a turn down: corrected once, leaves [0, 1]" },
        { 1.75L, 0.0L, 0.75L, "an angle already above 1 comes back one turn" },
        { -1.25L, 0.0L, -0.25L, "an angle already below 0 goes on one turn only" },
    };
    for (const auto& c : cases) {
        long double angle = c.Angle;
        AdvanceAngle(angle, c.Step);
        EXPECT_EQ(angle, c.Expected) << c.What << ": got " << static_cast<double>(angle);
    }
}

TEST(Phasor, AdvanceAngleByAHundredthKeepsTheAngleInOneTurn)
{
    long double angle = 0;
    for (int tick = 0; tick < 1000; ++tick) {
        AdvanceAngle(angle, 0.01L);
        ASSERT_GE(angle, 0.0L) << "tick " << tick;
        ASSERT_LE(angle, 1.0L) << "tick " << tick;
    }
    // Ten turns of a hundred ticks each come back to the start (0, or 1 that stays 1),
    // up to rounding.
    const long double offTurn = std::fabs(angle - std::round(angle));
    EXPECT_LT(offTurn, 1e-12L) << static_cast<double>(angle);
}
