// The fixed-point transform: its tables, its listed edge cases, the exact square root and
// agreement with the plain reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "main/Transform.h"
#include "support/reference/ReferenceSpectrogram.h"

namespace {

// The tables are built once, before the first test of this suite, and shared by all of its tests.
// Tests that call the transform or read its tables therefore need TEST_F with this fixture.
class TransformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildTransformTables(); }
};

using Frame = std::vector<int16_t>;

// Round(32767 × f(2π × 64 × n / 2048 + phase)), halves to even.
Frame Tone(long double (*f)(long double), long double phase)
{
    Frame frame(TransformLength);
    for (int32_t n = 0; n < TransformLength; ++n) {
        // Evaluated left to right in long double, so n / 2048 is never an integer division. One
        // cycle spans 32 samples: n = 8 gives a quarter turn.
        const long double angle = 2 * std::numbers::pi_v<long double> * 64 * n / 2048 + phase;
        frame[n] = static_cast<int16_t>(std::nearbyint(32767 * f(angle)));
    }
    return frame;
}

long double Cos(long double x) { return std::cos(x); }
long double Sin(long double x) { return std::sin(x); }

Frame Constant(int16_t value) { return Frame(TransformLength, value); }

// A lone sample at position 0 has the same spectrum value in every bin, so all outputs must be
// equal.
Frame Impulse()
{
    Frame frame(TransformLength, 0);
    frame[0] = 32767;
    return frame;
}

// Swings over the full 16-bit range at half the sample rate, which puts all the energy into bin
// 1024, the last output.
Frame Alternating()
{
    Frame frame(TransformLength);
    for (int32_t n = 0; n < TransformLength; ++n)
        frame[n] = n % 2 == 0 ? 32767 : -32768;
    return frame;
}

Frame Noise(uint32_t seed)
{
    Frame frame(TransformLength);
    for (int16_t& s : frame) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same frame on every platform.
        // The upper half becomes the sample: seed 1 steps to 134775814, whose top 16 bits are
        // 2056.
        seed = seed * 134775813u + 1u;
        s = static_cast<int16_t>(seed >> 16);
    }
    return frame;
}

// Runs one frame through the global buffers and returns a copy of the output, so a later call
// can't change an earlier result. The frame must hold no more than TransformInput can take, since
// std::copy checks nothing. TransformRe and TransformIm can still be read afterwards.
std::vector<uint16_t> Transform(const Frame& frame)
{
    std::copy(frame.begin(), frame.end(), TransformInput);
    TransformFrame();
    return { TransformOutput, TransformOutput + TransformBins };
}

TEST_F(TransformTest, TablesHoldTheListedEntriesAndMatchTheReference)
{
    struct Entry { int32_t Index; int32_t Expected; };
    // Indices have 11 bits, so reversing them swaps bit 0 with bit 10: 1 becomes 1024 and 2
    // becomes 512, while 0 and 2047 map to themselves.
    for (const Entry& e : { Entry{ 0, 0 }, Entry{ 1, 1024 }, Entry{ 2, 512 }, Entry{ 1024, 1 }, Entry{ 2047, 2047 } })
        EXPECT_EQ(BitReverseTable[e.Index], e.Expected) << "BitReverseTable[" << e.Index << "]";
    for (const Entry& e : { Entry{ 0, 32767 }, Entry{ 256, 23170 }, Entry{ 512, 0 }, Entry{ 1024, -32767 },
             Entry{ 1536, 0 }, Entry{ 1792, 23170 } })
        EXPECT_EQ(CosineTable[e.Index], e.Expected) << "CosineTable[" << e.Index << "]";
    const ReferenceTables& reference = ReferenceTransformTables();
    for (int32_t i = 0; i < TransformLength; ++i) {
        ASSERT_EQ(BitReverseTable[i], reference.BitReverse[i]) << i;
        ASSERT_EQ(CosineTable[i], reference.Cosine[i]) << i;
        // The quarter-turn offset serves as the sine table.
        const long double angle = 2 * std::numbers::pi_v<long double> * i / 2048;
        // cos(x + π/2) = -sin(x), hence the minus sign; the modulo wraps the last quarter to the
        // start of the table. At i = 512 entry 1024 must be -32767.
        ASSERT_EQ(CosineTable[(i + 512) % 2048], -std::nearbyint(32767 * std::sin(angle))) << i;
    }
}

TEST_F(TransformTest, Q15ShiftsTheExactProductTowardMinusInfinity)
{
    struct Case { int32_t A, W, Expected; };
    // Rounding is toward minus infinity, not toward zero: -3 × 16384 / 32768 is -1.5 and gives -2,
    // while 3 gives 1. The 1 << 26 case has a product near 2^41, so it fails if the multiplication
    // is done in 32 bits.
    const Case cases[] = {
        { -1, 1, -1 },
        { 1, -1, -1 },
        { 1, 1, 0 },
        { 32768, 32767, 32767 },
        { -32768, 32767, -32767 },
        { 1 << 26, -32767, -(1 << 26) + (1 << 11) },
        { -3, 16384, -2 },
        { 3, 16384, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Q15(c.A, c.W), c.Expected) << "Q15(" << c.A << ", " << c.W << ")";
}

// Each case: the frame, then the outputs it must give: `others` everywhere except the
// listed (output, value) pairs; others < 0 leaves the rest to the reference comparison.
TEST_F(TransformTest, ListedEdgeCases)
{
    struct Case {
        std::string Name;
        Frame Input;
        int32_t Others;
        std::vector<std::pair<int32_t, int32_t>> Outputs;
    };
    // Output j holds bin j + 1, so the tone at bin 64 appears at index 63. Bin 0 has no output,
    // which is why constant frames give zeros throughout.
    const Case cases[] = {
        { "zero", Constant(0), 0, {} },
        { "constant 1000", Constant(1000), 0, {} },
        { "constant -1000", Constant(-1000), 0, {} },
        { "impulse 32767 at 0", Impulse(), 31, {} },
        { "cosine at bin 64", Tone(Cos, 0), 0, { { 63, 32761 } } },
        { "sine at bin 64", Tone(Sin, 0), 0, { { 63, 32761 } } },
        { "cosine at bin 64 turned by pi/4", Tone(Cos, std::numbers::pi_v<long double> / 4), -1, { { 63, 86 } } },
        { "alternating 32767, -32768", Alternating(), 0, { { 1023, 65524 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint16_t> out = Transform(c.Input);
        std::vector<int32_t> expected(TransformBins, c.Others);
        for (const auto& [index, value] : c.Outputs)
            expected[index] = value;
        for (int32_t j = 0; j < TransformBins; ++j) {
            // Negative entries are unlisted and skipped here; the reference comparison below still
            // covers them.
            if (expected[j] >= 0) {
                ASSERT_EQ(out[j], expected[j]) << "output " << j;
            }
        }
        uint16_t reference[1024];
        ReferenceTransformFrame(c.Input.data(), reference);
        for (int32_t j = 0; j < TransformBins; ++j)
            ASSERT_EQ(out[j], reference[j]) << "output " << j << " against the reference";
    }
}

TEST_F(TransformTest, ResultComesOutInBitReversedOrder)
{
    // Bin 64 of the cosine is about 2048 × 32767 / 2 and real; it sits at BitReverseTable[64].
    Transform(Tone(Cos, 0));
    // Reversing 11 bits sends bin 64 to position 16 and bin 65 to 1040. The limits are a
    // thousandth of the expected peak of 33553408, leaving room for fixed-point rounding.
    const int32_t position = BitReverseTable[64];
    EXPECT_NEAR(TransformRe[position], 2048 * 32767 / 2, 2048 * 32767 / 2 / 1000);
    EXPECT_LT(std::abs(TransformIm[position]), 2048 * 32767 / 2 / 1000);
    EXPECT_LT(std::abs(TransformRe[BitReverseTable[65]]), 2048 * 32767 / 2 / 1000);
}

TEST_F(TransformTest, NoiseAndFullScaleFramesMatchTheReference)
{
    std::vector<Frame> frames = { Constant(-32768), Constant(32767) };
    for (uint32_t seed = 1; seed <= 6; ++seed)
        frames.push_back(Noise(seed));
    // Despite its name this is a square wave, 32 samples high and 32 low, so full-scale values
    // arrive in long runs as well as in noise.
    Frame saw(TransformLength);
    for (int32_t n = 0; n < TransformLength; ++n)
        saw[n] = static_cast<int16_t>(n % 64 < 32 ? 32767 : -32768);
    frames.push_back(saw);
    for (size_t f = 0; f < frames.size(); ++f) {
        const std::vector<uint16_t> out = Transform(frames[f]);
        uint16_t reference[1024];
        ReferenceTransformFrame(frames[f].data(), reference);
        for (int32_t j = 0; j < TransformBins; ++j)
            ASSERT_EQ(out[j], reference[j]) << "frame " << f << " output " << j;
    }
}

// floor(√v) by its definition: f² <= v < (f + 1)².
bool IsIntegerRoot(uint32_t v, uint32_t f)
{
    // Widened because (f + 1)² reaches 2^32 at f = 65535, which would wrap to 0 in 32 bits and
    // reject a correct root.
    const uint64_t f64 = f;
    return f64 * f64 <= v && (f64 + 1) * (f64 + 1) > v;
}

// The root changes exactly at perfect squares, so an error of one shows up there: around 9, the
// values 7 and 8 must give 2, and 9 to 11 must give 3.
TEST(IntegerSquareRoot, ExactAtEveryPerfectSquareAndItsNeighbours)
{
    for (uint64_t n = 0; n <= 65536; ++n) {
        for (int64_t offset : { -2, -1, 0, 1, 2 }) {
            const int64_t value = static_cast<int64_t>(n * n) + offset;
            // Drops the values below 0 near n = 0 and those above 32 bits near n = 65536, where
            // only 2^32 - 2 and 2^32 - 1 remain.
            if (value < 0 || value > 0xFFFFFFFFll)
                continue;
            const auto v = static_cast<uint32_t>(value);
            const uint32_t f = IntegerSquareRoot(v);
            ASSERT_TRUE(IsIntegerRoot(v, f)) << "v = " << v << " gave " << f;
            ASSERT_EQ(f, ReferenceSquareRoot(v)) << "v = " << v;
        }
    }
    EXPECT_EQ(IntegerSquareRoot(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(IntegerSquareRoot(4293460100u), 65524u);
}

// The first loop counts in 64 bits because a 32-bit counter could never exceed its limit and would
// run forever. The scatter starts from a fixed state, so a failure repeats on the next run.
TEST(IntegerSquareRoot, ExactOnASpreadOfValues)
{
    // Every 4099th value from 0 to 2^32 − 1, plus a pseudo-random scatter.
    for (uint64_t v = 0; v <= 0xFFFFFFFFu; v += 4099)
        ASSERT_TRUE(IsIntegerRoot(static_cast<uint32_t>(v), IntegerSquareRoot(static_cast<uint32_t>(v)))) << v;
    uint32_t state = 12345;
    for (int32_t i = 0; i < 200000; ++i) {
        state = state * 134775813u + 1u;
        ASSERT_EQ(IntegerSquareRoot(state), ReferenceSquareRoot(state)) << state;
    }
}

} // namespace
