/*
 * Checks how a level becomes a colour or a bar: above 1 it picks an entry of a 1024-entry heat
 * ramp, up to 1 it gives a grey pixel or a black bar of matching length. The fixture builds the
 * shared heat and grey tables once, before its tests read them. Worked rows pin down the ramps and
 * the index functions. LiteralPixel and LiteralBar then apply the rule one value at a time on top
 * of those, and the table builders and LevelRuns must agree with them exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "main/ColourTables.h"
#include "platform/Types.h"

namespace {

class ColourTablesTest : public ::testing::Test {
protected:
    // Runs once for the suite. LiteralPixel and LiteralBar read these tables too, so a test that
    // calls them needs this fixture; the ColourIndexTest cases read no table and do without it.
    static void SetUpTestSuite()
    {
        BuildHeatTables();
        BuildGreyTable();
    }
};

struct HeatRow {
    int Index;
    uint32_t Red, Green, Blue;
};

TEST_F(ColourTablesTest, HeatRampHitsItsTellingRowsInBothPackings)
{
    // The ramp has four stretches of 256 entries: green rises, blue falls, red rises, green falls.
    // Entry 896 is 128 into the last one, so its green is 255 - 128 = 127.
    const HeatRow rows[] = {
        { 0, 0, 0, 255 }, { 64, 0, 64, 255 }, { 128, 0, 128, 255 }, { 255, 0, 255, 255 },
        { 256, 0, 255, 255 }, { 384, 0, 255, 127 }, { 511, 0, 255, 0 }, { 512, 0, 255, 0 },
        { 640, 128, 255, 0 }, { 767, 255, 255, 0 }, { 768, 255, 255, 0 }, { 896, 255, 127, 0 },
        { 1020, 255, 3, 0 }, { 1023, 255, 0, 0 },
    };
    for (const HeatRow& row : rows) {
        // A pen colour holds red in its low byte, a pixel holds blue there; green sits in the
        // middle of both.
        EXPECT_EQ(PenHeatTable[row.Index], row.Red | row.Green << 8 | row.Blue << 16) << "pen entry " << row.Index;
        EXPECT_EQ(PixelHeatTable[row.Index], row.Red << 16 | row.Green << 8 | row.Blue) << "pixel entry " << row.Index;
    }
}

TEST_F(ColourTablesTest, PureBlueAndPureRedDifferBetweenPenAndPixel)
{
    EXPECT_EQ(PenHeatTable[0], 0x00FF0000u);
    EXPECT_EQ(PixelHeatTable[0], 0x000000FFu);
    EXPECT_EQ(PenHeatTable[1023], 0x000000FFu);
    EXPECT_EQ(PixelHeatTable[1023], 0x00FF0000u);
}

TEST_F(ColourTablesTest, StretchEndsAreDoubledAndEveryEntryMatchesAcrossPackings)
{
    // Each stretch runs through its full 0 to 255, so it starts on the colour the one before ended
    // on: 255 and 256 are both (0, 255, 255).
    for (int end : { 255, 511, 767 }) {
        EXPECT_EQ(PenHeatTable[end], PenHeatTable[end + 1]) << "pen " << end;
        EXPECT_EQ(PixelHeatTable[end], PixelHeatTable[end + 1]) << "pixel " << end;
    }
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(PixelHeatTable[i], ColorToPixel(PenHeatTable[i])) << "entry " << i;
        ASSERT_EQ(PenHeatTable[i] >> 24, 0u) << "entry " << i;
    }
}

TEST_F(ColourTablesTest, GreyRampHitsItsTellingRows)
{
    const std::pair<int, uint32_t> rows[] = {
        { 0, 255 }, { 1, 252 }, { 2, 249 }, { 5, 241 }, { 10, 230 }, { 20, 211 },
        { 50, 175 }, { 100, 140 }, { 200, 100 }, { 300, 76 }, { 400, 58 }, { 700, 23 },
        { 500, 44 }, { 800, 15 }, { 900, 7 }, { 990, 1 }, { 999, 1 }, { 1000, 0 },
    };
    // Multiplying by 0x010101 copies the level into all three colour bytes: 252 becomes 0xFCFCFC.
    for (const auto& [index, grey] : rows)
        EXPECT_EQ(PixelGreyTable[index], grey * 0x010101u) << "grey entry " << index;
}

TEST_F(ColourTablesTest, GreyRampDarkensMonotonicallyThrough226Levels)
{
    std::set<uint32_t> levels;
    for (int i = 0; i <= 1000; ++i) {
        const uint32_t grey = PixelGreyTable[i] & 0xFF;
        ASSERT_EQ(PixelGreyTable[i], grey * 0x010101u) << "entry " << i << " is not grey";
        if (i > 0) {
            ASSERT_LE(grey, PixelGreyTable[i - 1] & 0xFF) << "entry " << i;
        }
        levels.insert(grey);
    }
    // Fewer than 256 because the light end falls in steps greater than one, starting 255, 252,
    // 249, and so skips some levels.
    EXPECT_EQ(levels.size(), 226u);
}

TEST(ColourIndexTest, HeatIndexMovesSixtyEightEntriesPerDoubling)
{
    // The index is 68 × log2(level), truncated. A value no greater than its peak, at gain 15,
    // reaches at most level 2^15, whose index 1020 still lies inside the 1024 entries.
    const std::pair<long double, int32_t> cases[] = {
        { 2.0L, 68 }, { 4.0L, 136 }, { 32768.0L, 1020 }, { 1.0L + 1e-15L, 0 }, { 1.0001L, 0 },
        { 3.0L, 107 },  // log2(3) × 68 = 107.78
    };
    for (const auto& [level, index] : cases) EXPECT_EQ(HeatIndex(level), index) << "level " << (double)level;
}

TEST(ColourIndexTest, GreyIndexTruncatesThousandths)
{
    // Level 1 gives index 1000, so the grey table needs 1001 entries; anything below 1 stops at
    // 999.
    const std::pair<long double, int32_t> cases[] = {
        { 0.0L, 0 }, { 0.000999L, 0 }, { 0.0015L, 1 }, { 0.5L, 500 }, { 0.9999L, 999 }, { 1.0L, 1000 },
    };
    for (const auto& [level, index] : cases) EXPECT_EQ(GreyIndex(level), index) << "level " << (double)level;
}

TEST(ColourIndexTest, DisplayLevelKeepsSixtyFourBitProducts)
{
    // An energy sum near 2^26 at gain 15 passes 2^31 before the division.
    EXPECT_EQ(DisplayLevel(67107840, 15, 67107840), 32768.0L);
    EXPECT_EQ(DisplayLevel(67107840, 15, 67107840 * 2 - 1) > 1.0L, true);
    // (1 << 1) / 2 is exactly 1, the highest level still drawn in grey or black.
    EXPECT_EQ(DisplayLevel(1, 1, 2), 1.0L);
    EXPECT_EQ(DisplayLevel(0, 15, 1), 0.0L);
}

TEST_F(ColourTablesTest, LevelBarIsBlackUpToOneAndFullHeatAbove)
{
    struct Case {
        long double Level;
        uint32_t Color;
        int32_t Length;
    };
    // Up to level 1 the length is 64 × level, truncated: 0.999 gives 63.9 and so 63, and just
    // under 1/64 gives 0. Above 1 the length stays 64 and only the colour changes; level 2 takes
    // heat entry 68.
    const Case cases[] = {
        { 0.0L, clBlack, 0 },
        { 0.5L, clBlack, 32 },
        { 1.0L / 64 - 1e-12L, clBlack, 0 },
        { 0.999L, clBlack, 63 },
        { 1.0L, clBlack, 64 },
        { 1.0L + 1e-12L, RGBColor(0, 0, 255), 64 },
        { 2.0L, RGBColor(0, 68, 255), 64 },
        { 32768.0L, RGBColor(255, 3, 0), 64 },
    };
    for (const Case& c : cases) {
        const Bar bar = LevelBar(c.Level);
        EXPECT_EQ(bar.Color, c.Color) << "level " << (double)c.Level;
        EXPECT_EQ(bar.Length, c.Length) << "level " << (double)c.Level;
    }
}

// The plain rule, evaluated per value: level (v << gain) / peak in extended precision.
uint32_t LiteralPixel(uint32_t value, int32_t gain, int32_t peak)
{
    // The value is widened before the shift, as an energy near 2^31 at gain 15 needs 46 bits.
    const long double level = static_cast<long double>(uint64_t { value } << gain) / peak;
    // The comparison is strict: exactly 1 takes grey entry 1000, which is black, while the least
    // step above takes heat entry 0, pure blue.
    return level > 1 ? PixelHeatTable[HeatIndex(level)] : PixelGreyTable[GreyIndex(level)];
}

Bar LiteralBar(uint32_t value, int32_t gain, int32_t peak)
{
    const long double level = static_cast<long double>(uint64_t { value } << gain) / peak;
    if (level > 1) return { PenHeatTable[HeatIndex(level)], 64 };
    return { clBlack, static_cast<int32_t>(truncl(64 * level)) };
}

// Peak 3 gives thirds, which have no exact binary form, while 64 and 32768 give exact levels.
// Values run up to the peak itself, so the arrays must have an entry 65535.
const int32_t TablePeaks[] = { 1, 3, 64, 23457, 32768, 65535 };

TEST_F(ColourTablesTest, PixelTableEqualsThePlainRuleForEveryValueGainAndPeak)
{
    // Static, because an array of this size is better kept off the stack.
    static uint32_t pixels[LevelTableSize];
    for (int32_t peak : TablePeaks) {
        for (int32_t gain = 0; gain <= 15; ++gain) {
            BuildLevelPixelTable(pixels, peak, gain);
            for (int32_t v = 0; v <= peak; ++v)
                ASSERT_EQ(pixels[v], LiteralPixel(v, gain, peak)) << "peak " << peak << " gain " << gain << " value " << v;
        }
    }
}

TEST_F(ColourTablesTest, BarTableEqualsThePlainRuleForEveryValueGainAndPeak)
{
    static Bar bars[LevelTableSize];
    for (int32_t peak : TablePeaks) {
        for (int32_t gain = 0; gain <= 15; ++gain) {
            BuildLevelBarTable(bars, peak, gain);
            for (int32_t v = 0; v <= peak; ++v) {
                const Bar expected = LiteralBar(v, gain, peak);
                ASSERT_EQ(bars[v].Color, expected.Color) << "peak " << peak << " gain " << gain << " value " << v;
                ASSERT_EQ(bars[v].Length, expected.Length) << "peak " << peak << " gain " << gain << " value " << v;
            }
        }
    }
}

// The tables come from runs of codes kept between calls: a call after others, at any peak
// and gain, in any order, gives what the plain rule gives.
TEST_F(ColourTablesTest, TablesAfterEarlierPeaksAndGainsInAnyOrderEqualThePlainRule)
{
    static uint32_t pixels[LevelTableSize];
    static Bar bars[LevelTableSize];
    // Gains fall as well as rise, and 23457 comes back after both smaller and larger peaks, so
    // state left by one call is met by a different one.
    const std::pair<int32_t, int32_t> calls[] = { { 23457, 15 }, { 23457, 0 }, { 3, 0 }, { 23457, 2 }, { 65535, 9 },
        { 65535, 15 }, { 65535, 1 }, { 1, 15 }, { 1, 0 }, { 23457, 8 } };
    for (const auto& [peak, gain] : calls) {
        BuildLevelPixelTable(pixels, peak, gain);
        BuildLevelBarTable(bars, peak, gain);
        for (int32_t v = 0; v <= peak; ++v) {
            ASSERT_EQ(pixels[v], LiteralPixel(v, gain, peak)) << "peak " << peak << " gain " << gain << " value " << v;
            const Bar expected = LiteralBar(v, gain, peak);
            ASSERT_EQ(bars[v].Color, expected.Color) << "peak " << peak << " gain " << gain << " value " << v;
            ASSERT_EQ(bars[v].Length, expected.Length) << "peak " << peak << " gain " << gain << " value " << v;
        }
    }
}

// Energies reach 2^31 and their numerators 2^46: the runs' code of each gives its bar by
// the plain rule, the runs reached as far as the largest and kept across peaks and gains.
TEST_F(ColourTablesTest, LevelRunsGiveThePlainBarOfEveryEnergy)
{
    // One object serves every peak and gain below, so runs kept for an earlier peak are still
    // there when 1000 comes round again.
    static LevelRuns runs(BarLength);
    const int32_t peaks[] = { 1, 1000, 67107840, 2147483647, 1000 };
    for (int32_t peak : peaks) {
        // The edges come first: zero, one, the peak and its neighbour, a half and a third. At peak
        // 1 some of them coincide, which does no harm.
        std::vector<uint32_t> energies = { 0, 1, static_cast<uint32_t>(peak), static_cast<uint32_t>(peak) / 2,
            static_cast<uint32_t>(peak) / 3, static_cast<uint32_t>(peak) - 1 };
        uint32_t state = 99;
        for (int32_t i = 0; i < 400; ++i) {
            state = state * 1664525u + 1013904223u;
            // The high half of the product scales the 32-bit state to 0 through peak; state 2^31
            // with peak 1000 gives 500. The 1u keeps the sum unsigned, since 2147483647 + 1 would
            // overflow a signed int.
            energies.push_back(static_cast<uint32_t>((uint64_t { state } * (static_cast<uint32_t>(peak) + 1u)) >> 32));
        }
        for (int32_t gain : { 15, 0, 7, 1, 15 }) {
            // Reach gets the peak and the largest numerator before any CodeOf call. No energy
            // exceeds the peak, so each numerator looked up lies within that reach.
            runs.Reach(peak, uint64_t { static_cast<uint32_t>(peak) } << gain);
            for (uint32_t energy : energies) {
                const Bar bar = LevelCodeBar(runs.CodeOf(uint64_t { energy } << gain));
                const Bar expected = LiteralBar(energy, gain, peak);
                ASSERT_EQ(bar.Color, expected.Color) << "peak " << peak << " gain " << gain << " energy " << energy;
                ASSERT_EQ(bar.Length, expected.Length) << "peak " << peak << " gain " << gain << " energy " << energy;
            }
        }
    }
}

TEST_F(ColourTablesTest, PixelTableLeavesEntriesPastThePeakAlone)
{
    static uint32_t pixels[LevelTableSize];
    // The filler has a non-zero top byte, which no heat or grey pixel has, so an entry that was
    // written cannot be mistaken for one left alone.
    std::fill(std::begin(pixels), std::end(pixels), 0xDEADBEEFu);
    BuildLevelPixelTable(pixels, 3, 15);
    // (3 << 15) / 3 is 32768, the top level at this gain, hence heat entry 1020.
    EXPECT_EQ(pixels[3], PixelHeatTable[1020]);
    EXPECT_EQ(pixels[4], 0xDEADBEEFu);
}

TEST_F(ColourTablesTest, PixelTableAtLevelExactlyOneIsBlackAndJustAboveIsBlue)
{
    static uint32_t pixels[LevelTableSize];
    BuildLevelPixelTable(pixels, 1000, 3);  // 125 × 8 = 1000: level exactly 1
    EXPECT_EQ(pixels[125], 0x000000u);
    EXPECT_EQ(pixels[126], 0x0000FFu);  // 1.008: heat entry 0
    // Value 0 is level 0 and takes grey entry 0, which is white.
    EXPECT_EQ(pixels[0], 0xFFFFFFu);
}

} // namespace
