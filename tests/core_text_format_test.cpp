/*
 * Compares whole strings, so signs, padding and units all count, for sample values, numbers with a
 * unit, the cursor status and the window's place in a file. Values and status lines run as
 * parameterised tests: a table of cases feeds one body. FormatValue takes its number base from the
 * global HexDisplay, which outlives a single test, so the fixture resets it after each case.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "main/SignalStore.h"
#include "main/TextFormat.h"

namespace {

struct ValueCase {
    int32_t Value;
    bool Hex;
    const char* Text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ValueCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.Value << (c.Hex ? " in hex" : " in decimal");
}

class FormatValueTest : public ::testing::TestWithParam<ValueCase> {
protected:
    void TearDown() override { HexDisplay = false; }
};

TEST_P(FormatValueTest, FormatsSignAndDigits)
{
    const ValueCase& c = GetParam();
    HexDisplay = c.Hex;
    EXPECT_EQ(FormatValue(c.Value), c.Text);
}

// Decimal output always carries a sign, even for zero, while hex keeps only the low 16 bits:
// 0x12345 gives $2345 and -1 gives $FFFF.
INSTANTIATE_TEST_SUITE_P(Cases, FormatValueTest,
    ::testing::Values(ValueCase { -1, false, "-1" }, ValueCase { 0, false, "+0" },
        ValueCase { -32768, false, "-32768" }, ValueCase { 32767, false, "+32767" },
        ValueCase { 74, false, "+74" }, ValueCase { INT32_MIN, false, "-2147483648" },
        ValueCase { -1, true, "$FFFF" }, ValueCase { 0, true, "$0000" },
        ValueCase { -32768, true, "$8000" }, ValueCase { 32767, true, "$7FFF" },
        ValueCase { 74, true, "$004A" }, ValueCase { 0x12345, true, "$2345" }));

TEST(DecimalWithUnit, JoinsDigitsAndUnitWithoutASpace)
{
    EXPECT_EQ(DecimalWithUnit(11025, "Hz"), "11025Hz");
    EXPECT_EQ(DecimalWithUnit(0, "ms"), "0ms");
    EXPECT_EQ(DecimalWithUnit(32768, "x"), "32768x");
    EXPECT_EQ(DecimalWithUnit(UINT64_MAX, ""), "18446744073709551615");
}

struct StatusCase {
    int32_t Row, Column, Zoom, Rate;
    uint32_t Value;
    const char* Text;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << "row " << c.Row << ", column " << c.Column << ", zoom " << c.Zoom << ", " << c.Rate << " Hz, value "
        << c.Value;
}

class CursorStatusTextTest : public ::testing::TestWithParam<StatusCase> { };

TEST_P(CursorStatusTextTest, PadsFieldsToFixedWidths)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(CursorStatusText(c.Row, c.Column, c.Zoom, c.Rate, c.Value), c.Text);

    // The overload that writes into a string must replace its contents, not append; starting with
    // a longer text also exposes leftover characters.
    std::string reused = "an earlier, longer status text that must disappear";
    CursorStatusText(reused, c.Row, c.Column, c.Zoom, c.Rate, c.Value);
    EXPECT_EQ(reused, c.Text);
}

// The expected numbers fit (row + 1) × (rate / 2) / (64 << zoom) and column × 128 / rate, both
// truncated: row 99 at zoom 3 is 100 × 11025 / 512 = 2153 Hz, and column 500 is 2902 ms.
INSTANTIATE_TEST_SUITE_P(Cases, CursorStatusTextTest,
    ::testing::Values(StatusCase { 99, 500, 3, 22050, 1234, "2153Hz    2902ms   +1234" },
        StatusCase { 1023, 1023, 4, 22050, 65535, "11025Hz   5938ms  +65535" },
        StatusCase { 0, 0, 0, 22050, 0, "172Hz        0ms      +0" },
        StatusCase { 63, 1, 0, 22050, 7, "11025Hz      5ms      +7" }));

TEST(CursorStatusText, LengthIsTwentyFourForEveryRowAtTheDefaultZoom)
{
    for (int32_t row = 0; row < 512; ++row)
        ASSERT_EQ(CursorStatusText(row, 1023, 3, 22050, 65535).size(), 24u) << "row " << row;
}

// Tenths rounded down, the end capped at the file's end, the length rounded up to a
// whole second (H:MM:SS from an hour on), and the clipped count only when there is one.
TEST(FilePositionText, SaysWhereTheWindowStandsInTheFile)
{
    const int64_t threeHours = (3 * 3600 + 41 * 60 + 5) * int64_t { 22050 };
    // Offset 271214 is one sample short of 12.3 s, so it must show 12.2. In the second case the
    // 131072-sample window outruns the 66150-sample file, so its end stops at 3.0 s.
    const struct {
        int64_t Offset, Length, Clipped;
        const char* Text;
    } cases[] = {
        { 271214, threeHours, 0, "a.flac  12.2 s - 18.2 s of 3:41:05" },
        { 0, 3 * 22050, 0, "a.flac  0.0 s - 3.0 s of 0:03" },
        { 0, 3 * 22050 + 1, 1, "a.flac  0.0 s - 3.0 s of 0:04  (1 sample clipped)" },
        { 65536, (59 * 60 + 58) * 22050 + 22049, 37, "a.flac  2.9 s - 8.9 s of 59:59  (37 samples clipped)" },
        { 3600 * int64_t { 22050 }, 3600 * int64_t { 22050 } + 10, 0, "a.flac  3600.0 s - 3600.0 s of 1:00:01" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePositionText("a.flac", c.Offset, 131072, c.Length, 22050, c.Clipped), c.Text);
}

} // namespace
