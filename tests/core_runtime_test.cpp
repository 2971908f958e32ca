// The run-time pieces: integer parsing, number text, rounding and the random generator.
#include <gtest/gtest.h>

#include "shell/RunTime.h"

// Each text must give exactly its listed value. Leading spaces, one sign, leading zeros and the
// hex prefixes "$" and "0x" are all part of the accepted grammar.
TEST(StrToInt, AcceptsWhatTheRunTimeLibraryAccepts)
{
    struct Case { const char* Text; int32_t Value; };
    // Hex may fill 32 bits and is then read as a signed pattern, so "$FFFFFFFF" is -1, while
    // decimal text stops at the signed limits.
    const Case cases[] = {
        { "0", 0 }, { "9600", 9600 }, { "007", 7 }, { "-2", -2 }, { "+5", 5 }, { "-1", -1 },
        { "2147483647", 2147483647 }, { "-2147483648", INT32_MIN }, { "$10", 16 }, { "0x10", 16 },
        { "$FFFFFFFF", -1 }, { "-$10", -16 }, { "  42", 42 }, { "$7fffffff", 2147483647 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
}

TEST(StrToInt, RejectsEverythingElse)
{
    // Leading spaces pass but a trailing one fails. "$100000000" needs 33 bits. The last entry
    // gives its length, 3, so the zero byte stays inside the string, and its literal is split
    // because "\02" would be one octal escape.
    const std::string cases[] = { "", " ", "+", "-", "$", "0x", "x", "fast", "12a", "1 ", "1.5",
        "2147483648", "-2147483649", "$100000000", "99999999999999999999", std::string(10000, '9'),
        "\xff\xfe", "--1", "+-1", std::string("1\0" "2", 3) };
    for (const auto& text : cases)
        EXPECT_THROW(StrToInt(text), EConvertError) << '"' << text << '"';
}

TEST(NumberText, IntegersAndGeneralFloats)
{
    EXPECT_EQ(IntToStr(-32768), "-32768");
    EXPECT_EQ(IntToStr(4294967295LL), "4294967295");

    struct Case { long double Value; const char* Text; };
    // Fifteen significant digits, with the exponent form starting at 1E15 and below 0.00001.
    const Case cases[] = {
        { 0.0L, "0" }, { 440.0L, "440" }, { -0.3L, "-0.3" }, { 99.9L, "99.9" }, { 0.1L, "0.1" },
        { 1.0L / 3.0L, "0.333333333333333" }, { 123456789012345.0L, "123456789012345" },
        { 1e15L, "1E15" }, { 0.00001L, "0.00001" }, { 0.000001L, "1E-6" }, { 1.5e-20L, "1.5E-20" },
        { -2.5L, "-2.5" }, { 880.000000007024L, "880.000000007024" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.Value), c.Text);
}

TEST(Rounding, HalvesGoToEvenAndTruncGoesTowardZero)
{
    EXPECT_EQ(Round(0.5L), 0);
    EXPECT_EQ(Round(1.5L), 2);
    EXPECT_EQ(Round(2.5L), 2);
    EXPECT_EQ(Round(-0.5L), 0);
    EXPECT_EQ(Round(-1.5L), -2);
    EXPECT_EQ(Round(2.6L), 3);
    EXPECT_EQ(Trunc(-0.7L), 0);
    EXPECT_EQ(Trunc(1.9L), 1);
    EXPECT_EQ(Trunc(-1.9L), -1);
}

TEST(Random, LinearCongruentialSequenceFromZero)
{
    // One step from 0 is 0 * 134775813 + 1 = 1, and the draw is that new state over 2^32. The next
    // step gives 134775814.
    RandSeed = 0;
    EXPECT_EQ(Random(), 1.0L / 4294967296.0L);
    EXPECT_EQ(RandSeed, 1u);
    Random();
    EXPECT_EQ(RandSeed, 134775814u);
    RandSeed = 0;
    SkipRandom(3);
    uint32_t expected = 0;
    for (int k = 0; k < 3; ++k)
        expected = expected * 134775813u + 1u;
    EXPECT_EQ(RandSeed, expected);
    const long double draw = Random();
    EXPECT_GE(draw, 0.0L);
    EXPECT_LT(draw, 1.0L);
}

// A leap of n steps lands where n single steps do, from any state; SkipRandom leaps.
TEST(Random, LeapEqualsThatManySteps)
{
    const uint32_t starts[] = { 0, 1, 12345, 0x80000000u, 0xFFFFFFFFu };
    const uint32_t counts[] = { 0, 1, 2, 3, 7, 8, 255, 256, 65535, 65536, 100003 };
    for (uint32_t start : starts) {
        // The state carries over from count to count, so the counts must stay in ascending order;
        // a smaller one would leave it too far on.
        uint32_t stepped = start;
        uint32_t done = 0;
        for (uint32_t count : counts) {
            for (; done < count; ++done)
                stepped = stepped * 134775813u + 1u;
            EXPECT_EQ(LeapOfRandom(count).From(start), stepped) << start << " + " << count;
            RandSeed = start;
            SkipRandom(count);
            EXPECT_EQ(RandSeed, stepped) << start << " + " << count;
        }
    }
    // Compiles only while the leap can be worked out in a constant expression.
    static_assert(LeapOfRandom(1).From(0) == 1 && LeapOfRandom(2).From(0) == 134775814u);
}
