// The voice engine, the built-in piece and the echo, held against the literal long double
// evaluation in support/reference/LiteralSynth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "main/SignalStore.h"
#include "shell/RunTime.h"
#include "support/reference/LiteralSynth.h"
#include "synth/CycleTrig.h"
#include "synth/ExactRamp.h"
#include "synth/PieceWorker.h"
#include "synth/SynthUnit.h"
#include "synth/TestPiece.h"

namespace {

// A power of two, so multiplying a moderate number by it is exact in binary: n * SampleUnit is
// stored as exactly n, which is what lets these tests compare samples with EXPECT_EQ.
constexpr long double SampleUnit = 1.0L / 65536;  // one step of the stored samples

// Predicts the generator's state after a known number of draws, using the same multiply-and-add
// modulo 2^32, so a test can tell from RandSeed alone how many draws the engine made. Zero steps
// give the seed back.
uint32_t StepGenerator(uint32_t seed, uint32_t steps)
{
    // One state change for each draw. Unsigned overflow wraps by definition, and that wrap is the
    // modulus of the recurrence.
    for (uint32_t k = 0; k < steps; ++k)
        seed = seed * 134775813u + 1u;
    return seed;
}

// Clears the three global outputs only. SynthPosition, RandSeed and the sample rate stay as they
// are, so a test that starts a second run in the same body has to reset those itself.
void ClearBuffers()
{
    std::fill_n(SignalBuffer, BufferLength, 0);
    std::fill_n(LeftBuffer, BufferLength, 0);
    std::fill_n(RightBuffer, BufferLength, 0);
}

// Looks at the half-open range [from, to) in all three global buffers at once; an empty range
// counts as silent. It checks no bounds, so to must not exceed BufferLength.
bool StretchIsSilent(int32_t from, int32_t to)
{
    for (int32_t p = from; p < to; ++p)
        if (SignalBuffer[p] != 0 || LeftBuffer[p] != 0 || RightBuffer[p] != 0)
            return false;
    return true;
}

// A voice that adds nothing: no pulse, no breath, no tone, resonators deaf.
VoiceParams QuietTargets()
{
    // Fields not set here keep what VoiceParams gives them on construction. Tests start from this
    // and raise the one or two fields they are about, so whatever turns up in the buffers comes
    // from those fields.
    VoiceParams t;
    t.PulseCycles() = 0.5L;
    t.PulseCompression() = 1;
    return t;
}

// Every field away from zero, so that nothing can go unnoticed when it is lost.
VoiceState BusyState()
{
    // The values differ from field to field as well, so a mix-up between two fields shows as
    // clearly as a lost one: field 0 holds 1.5 and -0.25, field 1 holds 2.5 and -1.25.
    VoiceState s;
    for (int i = 0; i < VoiceParams::FieldCount; ++i) {
        s.Current[i] = 1.5L + i;
        s.Increment[i] = -0.25L - i;
    }
    s.VibratoPhase = 0.1L;
    s.PitchPhase = 0.2L;
    s.Formant1Re = 1, s.Formant1Im = 2, s.Formant2Re = 3, s.Formant2Im = 4;
    s.Formant3Re = 5, s.Formant3Im = 6;
    s.TonePhase = 0.3L;
    return s;
}

// The engine works on globals, so each test starts from cleared buffers, position 0, a rate of
// 22050 and seed 12345. Several tests spell out 12345 again when they compute the expected
// generator state, so the two must change together.
class SynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearBuffers();
        SynthPosition = 0;
        SampleFormat.SampleRate = 22050;
        RandSeed = 12345;
    }
};

// --- WrapPhase --------------------------------------------------------------------------

TEST(WrapPhase, CorrectsOnceAtMost)
{
    // The inputs are all sums of a few powers of two, so adding or taking away 1 is exact and
    // equality can be asked for. The cases at 1 and -1 fix the borders: a phase of exactly 1 goes
    // to 0, and so does -1, while 0 stays.
    struct Case { long double Value, Expected; };
    const Case cases[] = {
        { -0.25L, 0.75L }, { 1.25L, 0.25L }, { 1, 0 }, { -1, 0 }, { 0, 0 }, { 0.5L, 0.5L },
        { 2.5L, 1.5L },    // one correction only: still above 1
        { -1.5L, -0.5L },  // and still below 0
        { 1.9375L, 0.9375L }, { -0.0625L, 0.9375L },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapPhase(c.Value), c.Expected) << "WrapPhase(" << static_cast<double>(c.Value) << ")";
}

// --- Ramps ------------------------------------------------------------------------------

TEST_F(SynthTest, CountZeroResetsOntoTheTargetsAndSingsNothing)
{
    // Starts from a state with nothing at zero, so a field or phase the reset forgets keeps a
    // visible value. The targets begin at 10 and rise by one per field, which also catches a field
    // copied from the wrong place.
    VoiceState state = BusyState();
    VoiceParams targets;
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        targets[i] = 10.0L + i;
    // A position other than 0 tells "left alone" apart from "set back to the start".
    SynthPosition = 77;
    RampVoice(state, targets, 0);
    for (int i = 0; i < VoiceParams::FieldCount; ++i) {
        EXPECT_EQ(state.Current[i], targets[i]) << "field " << i;
        EXPECT_EQ(state.Increment[i], 0) << "field " << i;
    }
    // The reset clears the vibrato, pitch and tone phases and the resonator states as well as the
    // ramps. Many tests below rely on this to start a voice afresh by calling RampVoice with a
    // count of 0.
    const long double rest[] = { state.VibratoPhase, state.PitchPhase, state.Formant1Re,
        state.Formant1Im, state.Formant2Re, state.Formant2Im, state.Formant3Re,
        state.Formant3Im, state.TonePhase };
    for (long double value : rest)
        EXPECT_EQ(value, 0);
    EXPECT_EQ(SynthPosition, 77);
    EXPECT_EQ(RandSeed, 12345u);
    EXPECT_TRUE(StretchIsSilent(0, BufferLength));
}

TEST_F(SynthTest, NegativeCountSetsTheIncrementsOnly)
{
    // With a negative count the difference is divided by that count and nothing moves. For field 2
    // the start is 3.5 and the target 7, so the increment becomes 3.5 / -4 = -0.875.
    // SampleBySampleEqualsWholeRamps uses this to get increments without singing.
    VoiceState state = BusyState();
    const VoiceState before = state;
    VoiceParams targets;
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        targets[i] = 3.5L * i;
    RampVoice(state, targets, -4);
    for (int i = 0; i < VoiceParams::FieldCount; ++i) {
        EXPECT_EQ(state.Increment[i], (targets[i] - before.Current[i]) / -4) << "field " << i;
        EXPECT_EQ(state.Current[i], before.Current[i]) << "field " << i;
    }
    // One phase and one resonator state stand for the rest of the voice here: had any sample been
    // computed, the phase would have been stepped.
    EXPECT_EQ(state.PitchPhase, before.PitchPhase);
    EXPECT_EQ(state.Formant3Im, before.Formant3Im);
    EXPECT_EQ(SynthPosition, 0);
    EXPECT_EQ(RandSeed, 12345u);
    EXPECT_TRUE(StretchIsSilent(0, BufferLength));
}

// The tone at phase 0 adds exactly ToneLevel to X, so each stored value shows the level in
// force at its sample: 0 for the first, then one increment more per sample.
TEST_F(SynthTest, RampStartsAtTheFieldsPresentValueAndEndsOnTheTarget)
{
    // With a count of 4 the target is 12 units and the increment 3, so the samples read 0, 3, 6, 9
    // and the level ends on 12. The target itself is reached after the last sample and is never
    // stored by this ramp.
    for (int32_t count : { 1, 4, 200, 300 }) {
        SCOPED_TRACE(count);
        ClearBuffers();
        SynthPosition = 0;
        VoiceState state;
        VoiceParams targets = QuietTargets();
        // Puts the voice on the quiet targets with its phases at 0, so the next ramp glides in
        // ToneLevel alone and starts from 0.
        RampVoice(state, targets, 0);
        targets.ToneLevel() = 3 * count * SampleUnit;
        RampVoice(state, targets, count);
        EXPECT_EQ(state.Increment.ToneLevel(), 3 * SampleUnit);
        EXPECT_EQ(state.Current.ToneLevel(), targets.ToneLevel());
        EXPECT_EQ(SynthPosition, count);
        for (int32_t p = 0; p < count; ++p) {
            ASSERT_EQ(SignalBuffer[p], 3 * p) << "sample " << p;
            ASSERT_EQ(LeftBuffer[p], 3 * p) << "sample " << p;
            // The tone goes into X, which feeds the signal and left buffers; Y, which feeds the
            // right one, gets nothing from it.
            ASSERT_EQ(RightBuffer[p], 0) << "sample " << p;
        }
        EXPECT_TRUE(StretchIsSilent(count, BufferLength));
    }
}

TEST_F(SynthTest, RampOfThreeEndsOnTheTargetUpToRounding)
{
    // One third has no exact binary form, so three additions of the rounded third may miss 1 in
    // the last bits of a long double. The tolerance is finer than the spacing of doubles near 1,
    // so the result must still round to exactly 1.0 as a double.
    VoiceState state;
    VoiceParams targets = QuietTargets();
    RampVoice(state, targets, 0);
    targets.VibratoDepth() = 1;
    RampVoice(state, targets, 3);
    EXPECT_EQ(state.Increment.VibratoDepth(), 1.0L / 3);
    EXPECT_NEAR(static_cast<double>(state.Current.VibratoDepth()), 1.0, 1e-18);
    EXPECT_EQ(SynthPosition, 3);
}

TEST_F(SynthTest, SilentVoiceStillAdvancesAndDrawsTwicePerSample)
{
    // The draws must not depend on whether noise or jitter is audible, or else turning a level to
    // zero would shift the random sequence for everything sung afterwards. Here 1000 silent
    // samples take 2000 draws.
    VoiceState state;
    RampVoice(state, QuietTargets(), 0);
    SynthPosition = 500;
    RampVoice(state, QuietTargets(), 1000);
    EXPECT_EQ(SynthPosition, 1500);
    EXPECT_EQ(RandSeed, StepGenerator(12345, 2000));
    EXPECT_TRUE(StretchIsSilent(0, BufferLength));
}

// At 110 samples per second a 13.75 Hz pitch steps the phase by exactly 1/8 per sample.
TEST_F(SynthTest, CompressedPulseIsSilentFromHalfThePeriod)
{
    // The pulse is heard while the phase is below 1 / PulseCompression. With a compression of 2
    // that border is 4/8, which is itself silent, so phases 1/8 to 3/8 sound. Phase 0 is silent
    // too, since the pulse starts from zero there.
    SampleFormat.SampleRate = 110;
    VoiceState state;
    VoiceParams targets = QuietTargets();
    targets.PulseCompression() = 2;
    targets.VoicedLevel() = 0.25L;
    RampVoice(state, targets, 0);
    RampVoice(state, targets, 16);
    for (int32_t p = 0; p < 16; ++p) {
        // The phase is stepped before the sample is made: sample 0 already sees 1/8 and sample 7
        // sees 8/8, wrapped to 0. Sixteen samples cover two whole periods.
        const int32_t eighths = (p + 1) % 8;  // the phase just updated, in eighths
        const bool sounding = SignalBuffer[p] != 0 || RightBuffer[p] != 0;
        EXPECT_EQ(sounding, eighths >= 1 && eighths <= 3) << "phase " << eighths << "/8";
    }
    // With the pulse open for the whole period, the same phases sound.
    ClearBuffers();
    // Clearing the buffers does not rewind the voice. The ramp of count 0 below is what brings the
    // pitch phase back to 0, so that sample 0 is at 1/8 again.
    SynthPosition = 0;
    targets.PulseCompression() = 1;
    RampVoice(state, targets, 0);
    RampVoice(state, targets, 8);
    // Stops after seven samples because the eighth is at phase 0, where the pulse is zero however
    // wide it is open.
    for (int32_t p = 0; p < 7; ++p)
        EXPECT_TRUE(SignalBuffer[p] != 0 || RightBuffer[p] != 0) << "phase " << p + 1 << "/8";
}

// --- Storing samples --------------------------------------------------------------------

struct StoreCase {
    long double Scaled;  // X × 65536
    // What the buffers hold at the position beforehand. New samples are added to it, so voices can
    // be mixed one after another.
    int16_t Before;
    int16_t After;
};

// The value is cut toward zero first, then added modulo 2^16. So -0.999 on top of 5 leaves 5,
// where rounding down would give 4; 70000.5 becomes 70000 - 65536 = 4464; and 16000 on 30000 makes
// 46000, which is stored as 46000 - 65536 = -19536.
const StoreCase StoreCases[] = {
    { -0.7L, 0, 0 }, { 1.9L, 0, 1 }, { -1.9L, 0, -1 }, { 2, 0, 2 }, { -0.999L, 5, 5 },
    { 1, 32767, -32768 },       // 16-bit wrap-around, no clipping
    { -1, -32768, 32767 },
    { 70000.5L, 0, 4464 },      // only the low 16 bits take part
    { -70000.5L, 0, -4464 },
    { 16000, 30000, -19536 },
    { 0x1p31L + 3, 0, 3 },      // past 32 bits: still the low 16 bits of the whole truncation
    { -0x1p31L - 3, 10, 7 },
    { 0x1p40L + 5.5L, 0, 5 },
};

TEST_F(SynthTest, EmitSampleTruncatesAndWraps)
{
    for (const StoreCase& c : StoreCases) {
        SynthPosition = 10;
        SignalBuffer[10] = LeftBuffer[10] = RightBuffer[10] = c.Before;
        // X and Y are given opposite signs so that a mix-up of the channels cannot pass: signal
        // and left must take X, right must take Y.
        EmitSample(c.Scaled * SampleUnit, -c.Scaled * SampleUnit);
        EXPECT_EQ(SignalBuffer[10], c.After) << static_cast<double>(c.Scaled);
        EXPECT_EQ(LeftBuffer[10], c.After) << static_cast<double>(c.Scaled);
        // After is Before + t, so the right buffer should hold Before - t, which is Before +
        // (Before - After) in 16 bits. For 30000 and -19536 that is 30000 + 49536 = 79536, wrapped
        // to 14000, the same as 30000 - 16000. Unsigned arithmetic keeps the wrap well defined.
        const int16_t negated = static_cast<int16_t>(
            static_cast<uint16_t>(c.Before) + static_cast<uint16_t>(c.Before - c.After));
        EXPECT_EQ(RightBuffer[10], negated) << static_cast<double>(c.Scaled);
        EXPECT_EQ(SynthPosition, 11);
    }
}

// The engine stores through its own batch path: the same rules must hold there.
TEST_F(SynthTest, EngineTruncatesAndWrapsLikeEmitSample)
{
    VoiceState state;
    VoiceParams targets = QuietTargets();
    for (const StoreCase& c : StoreCases) {
        SynthPosition = 10;
        SignalBuffer[10] = LeftBuffer[10] = RightBuffer[10] = c.Before;
        // The level has to be in force at the first sample. The count 0 puts it there and returns
        // the tone phase to 0, where the tone adds exactly ToneLevel; the single sample that
        // follows then stores precisely the wanted X.
        targets.ToneLevel() = c.Scaled * SampleUnit;
        RampVoice(state, targets, 0);
        RampVoice(state, targets, 1);
        EXPECT_EQ(SignalBuffer[10], c.After) << static_cast<double>(c.Scaled);
        EXPECT_EQ(LeftBuffer[10], c.After) << static_cast<double>(c.Scaled);
        // The right buffer keeps its earlier content, as the tone has no part in Y.
        EXPECT_EQ(RightBuffer[10], c.Before) << static_cast<double>(c.Scaled);
        EXPECT_EQ(SynthPosition, 11);
    }
}

TEST_F(SynthTest, NothingIsStoredAtOrPastTheEnd)
{
    // The last valid index still takes a sample, and the position then rests on BufferLength. A
    // further EmitSample neither stores nor moves it, so the position can never run beyond the
    // end.
    SynthPosition = BufferLength - 1;
    EmitSample(5 * SampleUnit, 6 * SampleUnit);
    EXPECT_EQ(SignalBuffer[BufferLength - 1], 5);
    EXPECT_EQ(RightBuffer[BufferLength - 1], 6);
    EXPECT_EQ(SynthPosition, BufferLength);
    EmitSample(5 * SampleUnit, 6 * SampleUnit);
    EXPECT_EQ(SynthPosition, BufferLength);
    EXPECT_EQ(SignalBuffer[BufferLength - 1], 5);

    // The voice goes on being computed, random draws included.
    VoiceState state;
    VoiceParams targets = QuietTargets();
    targets.ToneLevel() = 7 * SampleUnit;
    RampVoice(state, targets, 0);
    // Two places are left for 300 samples. The first was empty and gets 7; the last already holds
    // 5 from EmitSample and becomes 12. The other 298 samples are computed and dropped, yet all
    // 600 draws are made.
    SynthPosition = BufferLength - 2;
    const uint32_t seed = RandSeed;
    RampVoice(state, targets, 300);
    EXPECT_EQ(SynthPosition, BufferLength);
    EXPECT_EQ(SignalBuffer[BufferLength - 2], 7);
    EXPECT_EQ(SignalBuffer[BufferLength - 1], 12);
    EXPECT_EQ(RandSeed, StepGenerator(seed, 600));
    // Samples past the end must not wrap round to the start of the buffer.
    EXPECT_EQ(SignalBuffer[0], 0);
}

// --- The engine against the literal evaluation -------------------------------------------

// Every feature of the voice, with every field gliding, through ramps of odd lengths.
std::vector<VoiceParams> BusyScore()
{
    // The scores are played with BusyCounts: a reset onto a, a glide to b over 1000 samples, b
    // held for 333, a fade to c over 2500, and a return to a in 129. c silences voice, noise and
    // tone, so the resonators are also heard ringing out.
    VoiceParams a;
    a.VibratoDepth() = 40, a.VibratoRate() = 90, a.TuningOffset() = 3.5L, a.Note() = 50,
    a.FineTune() = 5, a.PulseCycles() = 1.5L, a.PulseCompression() = 2, a.VoicedLevel() = 0.01L,
    a.NoiseLevel() = 0.002L, a.Formant1Frequency() = 0.05L, a.Formant1Damping() = 0.02L,
    a.Formant1Gain() = 0.9L, a.Formant2Frequency() = 0.15L, a.Formant2Damping() = 0.04L,
    a.Formant2Gain() = 0.5L, a.Formant3Frequency() = -0.3L, a.Formant3Damping() = 0.05L,
    a.Formant3Gain() = 0.2L, a.ToneFrequency() = 0.03L, a.ToneJitter() = 0.01L, a.ToneLevel() = 0.02L;
    VoiceParams b = a;
    b.Note() = 62, b.FineTune() = -8, b.PulseCompression() = 1.25L, b.VoicedLevel() = 0.02L,
    b.Formant1Frequency() = 0.08L, b.Formant2Damping() = 0.01L, b.Formant3Gain() = 0.6L,
    b.ToneFrequency() = 0.5L, b.ToneJitter() = 0.2L, b.TuningOffset() = -20;
    VoiceParams c = b;
    c.VoicedLevel() = 0, c.NoiseLevel() = 0, c.ToneLevel() = 0, c.VibratoRate() = 16;
    // b stands twice so that one stretch asks for no change beyond the rounding left by the glide
    // before it. Values that glide and values that hold are thus both exercised.
    return { a, b, b, c, a };
}

// Taken by index together with BusyScore, so both need the same number of entries. The leading 0
// is the reset that places the voice; the rest add up to 3962 samples, well inside the buffers.
const int32_t BusyCounts[] = { 0, 1000, 333, 2500, 129 };

// Every stored sample against the literal evaluation's; the number of sounding ones.
int32_t ExpectStoredAsLiteral(const LiteralSynth& literal)
{
    // Call this after both the engine and the literal evaluation have sung the same score from the
    // same seed. Position and generator are compared first: if these differ, the samples cannot be
    // expected to line up.
    EXPECT_EQ(SynthPosition, literal.Position);
    EXPECT_EQ(RandSeed, literal.Seed);
    int32_t sounding = 0;
    for (int32_t p = 0; p < literal.Position; ++p) {
        if (SignalBuffer[p] != literal.Signal[p] || LeftBuffer[p] != literal.Left[p] ||
            RightBuffer[p] != literal.Right[p]) {
            ADD_FAILURE() << "position " << p << ": " << SignalBuffer[p] << ", " << LeftBuffer[p] << ", "
                          << RightBuffer[p] << " against " << literal.Signal[p] << ", "
                          << literal.Left[p] << ", " << literal.Right[p];
            // Gives up at the first difference, as one wrong sample usually drags thousands after
            // it. Google Test's ASSERT macros cannot be used in a function that returns a value,
            // hence the explicit failure and return.
            return sounding;
        }
        // Callers ask for more than half of the positions to sound, so that two silent results
        // cannot pass as agreement.
        sounding += SignalBuffer[p] != 0;
    }
    EXPECT_TRUE(StretchIsSilent(literal.Position, BufferLength));
    return sounding;
}

TEST_F(SynthTest, EngineMatchesTheLiteralEvaluationOnABusyVoice)
{
    // The literal evaluation takes the seed before the engine has drawn from it, and each side has
    // a voice state of its own. Running the engine first would start the two from different random
    // numbers.
    LiteralSynth literal(RandSeed);
    literal.SampleRate = SampleFormat.SampleRate;
    VoiceState state, literalState;
    const std::vector<VoiceParams> score = BusyScore();
    for (size_t i = 0; i < score.size(); ++i) {
        RampVoice(state, score[i], BusyCounts[i]);
        literal.RampVoice(literalState, score[i], BusyCounts[i]);
    }
    // The ramped fields and the two phases that only they drive follow the same additions.
    for (int i = 0; i < VoiceParams::FieldCount; ++i) {
        EXPECT_EQ(state.Current[i], literalState.Current[i]) << "field " << i;
        EXPECT_EQ(state.Increment[i], literalState.Increment[i]) << "field " << i;
    }
    EXPECT_EQ(state.VibratoPhase, literalState.VibratoPhase);
    EXPECT_EQ(state.TonePhase, literalState.TonePhase);
    // The pitch phase and the resonators may differ in their last digits, so these get a
    // tolerance. The stored 16-bit samples get none: they have to be equal one by one.
    EXPECT_NEAR(static_cast<double>(state.PitchPhase), static_cast<double>(literalState.PitchPhase), 1e-13);
    EXPECT_NEAR(static_cast<double>(state.Formant2Re), static_cast<double>(literalState.Formant2Re), 1e-13);
    EXPECT_GT(ExpectStoredAsLiteral(literal), literal.Position / 2);
}

// The block keeps the arrays of held values from block to block: a value held again after a
// glide, bit for bit the one held before it, must still be written again.
TEST_F(SynthTest, ValuesHeldAgainAfterAGlideAreWrittenAgain)
{
    const VoiceParams held = BusyScore()[0];
    VoiceParams gliding = held;
    // Moves every field away from its held value. A field would stay put only at -0.04, and the
    // held voice has no such value.
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        gliding[i] = held[i] * 1.25L + 0.01L;
    // The second reset, with count 0, matters: a ramp back to held would arrive only up to
    // rounding, while the reset copies the targets exactly. That gives the bit-identical return
    // this test is about.
    const VoiceParams score[] = { held, held, gliding, held, held };
    const int32_t counts[] = { 0, 300, 300, 0, 300 };
    LiteralSynth literal(RandSeed);
    literal.SampleRate = SampleFormat.SampleRate;
    VoiceState state, literalState;
    for (size_t i = 0; i < std::size(score); ++i) {
        RampVoice(state, score[i], counts[i]);
        literal.RampVoice(literalState, score[i], counts[i]);
    }
    EXPECT_GT(ExpectStoredAsLiteral(literal), literal.Position / 2);
}

TEST_F(SynthTest, SampleBySampleEqualsWholeRamps)
{
    // Sings the score twice from the same seed, first in whole ramps and then through
    // GenerateSample, and expects the very same bits, phases included, not just close values.
    const std::vector<VoiceParams> score = BusyScore();
    VoiceState whole;
    for (size_t i = 0; i < score.size(); ++i)
        RampVoice(whole, score[i], BusyCounts[i]);
    const std::vector<int16_t> signal(SignalBuffer, SignalBuffer + BufferLength);
    const std::vector<int16_t> right(RightBuffer, RightBuffer + BufferLength);
    const uint32_t seed = RandSeed;

    // Position and seed go back to the fixture's values along with the buffers; otherwise the
    // second pass would continue where the first one ended.
    ClearBuffers();
    SynthPosition = 0;
    RandSeed = 12345;
    VoiceState single;
    RampVoice(single, score[0], 0);
    for (size_t i = 1; i < score.size(); ++i) {
        // The negative count yields (target - current) / -n without singing, and flipping the sign
        // gives exactly the increment a whole ramp of n would use. The loop starts at 1 because
        // entry 0 has a count of 0 and is the reset above.
        RampVoice(single, score[i], -BusyCounts[i]);
        for (int i2 = 0; i2 < VoiceParams::FieldCount; ++i2)
            single.Increment[i2] = -single.Increment[i2];
        for (int32_t k = 0; k < BusyCounts[i]; ++k)
            GenerateSample(single);
    }
    EXPECT_EQ(RandSeed, seed);
    EXPECT_EQ(single.PitchPhase, whole.PitchPhase);
    EXPECT_EQ(single.Formant1Re, whole.Formant1Re);
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), SignalBuffer));
    EXPECT_TRUE(std::equal(right.begin(), right.end(), RightBuffer));
}

TEST_F(SynthTest, ResonateTurnsAndShrinksTheStateAndAddsIt)
{
    // Resonate changes x, y, re and im in place, so each side works on its own copies. Frequency
    // counts half turns per sample: 1 turns the state by 180 degrees.
    struct Case { long double X, Y, Re, Im, Frequency, Damping, Gain; };
    const Case cases[] = {
        { 0.5L, -0.25L, 0.1L, 0.2L, 0.3L, 0.02L, 0.9L },
        { 0, 0, -1, 0, 1, 0, 0 },          // half a turn
        { 1, 1, 0, 0, 0.5L, 0.5L, 2 },
        { -0.3L, 0.7L, 0.4L, -0.9L, -0.1L, 0.03L, 0.2L },
        { 0, 0, 0, 0, 0.4L, 0.1L, 1 },     // at rest with nothing coming in
    };
    for (const Case& c : cases) {
        long double x = c.X, y = c.Y, re = c.Re, im = c.Im;
        long double lx = c.X, ly = c.Y, lre = c.Re, lim = c.Im;
        Resonate(x, y, re, im, c.Frequency, c.Damping, c.Gain);
        LiteralSynth::Resonate(lx, ly, lre, lim, c.Frequency, c.Damping, c.Gain);
        const long double got[] = { x, y, re, im }, expected[] = { lx, ly, lre, lim };
        // Doubles of magnitude 1/16 and more lie further apart than 1e-17, so results of that size
        // must round to the very same double. The tolerance leaves room only for smaller ones.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(static_cast<double>(got[i]), static_cast<double>(expected[i]), 1e-17)
                << "case x=" << static_cast<double>(c.X) << ", value " << i;
    }
}

// --- Vowels ------------------------------------------------------------------------------

TEST_F(SynthTest, VowelsSingOneNoteOfThreeStages)
{
    // A vowel glides the voice state and also leaves its last targets in the caller's VoiceParams,
    // so both are examined afterwards. The formants are in Hz divided by 11025, half of the 22050
    // rate, which matches Resonate's frequency of 1 for half a turn.
    struct Case {
        const char* Name;
        void (*Sing)(VoiceState&, VoiceParams&, long double, long double);
        long double Formants[3];
        // The noise level of the opening stage, from which the allowed peak is worked out below.
        long double Breath;
    };
    const Case cases[] = {
        { "SingEe", SingEe, { 270.0L / 11025, 2290.0L / 11025, 3010.0L / 11025 }, 0.00013L },
        { "SingAh", SingAh, { 730.0L / 11025, 1090.0L / 11025, 2440.0L / 11025 }, 0.0001L },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearBuffers();
        SynthPosition = 100;
        VoiceState state;
        VoiceParams targets = QuietTargets();  // resonators deaf: the excitation is stored as it is
        // A fine tune other than 0 shows that the vowel sets the field back to 0 itself.
        targets.FineTune() = 16;
        RampVoice(state, targets, 0);
        const uint32_t seed = RandSeed;
        // The last argument scales all three formant frequencies alike: the first one of SingEe
        // should end as 270 / 11025 * 1.1.
        c.Sing(state, targets, 45, 1.1L);
        EXPECT_EQ(SynthPosition, 100 + 7168);
        EXPECT_EQ(RandSeed, StepGenerator(seed, 2 * 7168));
        EXPECT_EQ(targets.Note(), 45);
        EXPECT_EQ(targets.FineTune(), 0);
        EXPECT_EQ(targets.Formant1Frequency(), c.Formants[0] * 1.1L);
        EXPECT_EQ(targets.Formant2Frequency(), c.Formants[1] * 1.1L);
        EXPECT_EQ(targets.Formant3Frequency(), c.Formants[2] * 1.1L);
        EXPECT_EQ(targets.VoicedLevel(), 0.002L);
        EXPECT_EQ(targets.NoiseLevel(), 0);
        // The targets are exact but the voice gets to them by repeated addition, hence a tolerance
        // for the state and equality for the targets above.
        EXPECT_NEAR(static_cast<double>(state.Current.Note()), 45, 1e-12);
        EXPECT_NEAR(static_cast<double>(state.Current.VoicedLevel()), 0.002, 1e-18);
        // Breath alone for 2048 samples (at most 0.00013 · 65536 ≈ 8.5), then the voice.
        const int16_t breathPeak = static_cast<int16_t>(c.Breath * 65536);
        int16_t early = 0, late = 0;
        for (int32_t p = 100; p < 100 + 2048; ++p)
            early = std::max<int16_t>(early, static_cast<int16_t>(std::abs(SignalBuffer[p])));
        for (int32_t p = 100 + 2048; p < 100 + 7168; ++p)
            late = std::max<int16_t>(late, static_cast<int16_t>(std::abs(SignalBuffer[p])));
        EXPECT_LE(early, breathPeak);
        EXPECT_GT(early, breathPeak / 2);
        EXPECT_GT(late, 150);  // 0.003 · 65536 ≈ 197 at the height of the attack
        // The vowel starts at position 100 and takes 7168 samples; whatever lies on either side
        // must be untouched.
        EXPECT_TRUE(StretchIsSilent(0, 100));
        EXPECT_TRUE(StretchIsSilent(100 + 7168, BufferLength));
    }
}

// --- The echo ----------------------------------------------------------------------------

TEST(AddEcho, ImpulseGivesHalvingRepeatsTowardZero)
{
    // Each repeat comes one delay later at half the value, cut toward zero: 125 gives 62 and -125
    // gives -62, where an arithmetic shift would give -63. After ten repeats 1 halves to 0 and the
    // train ends.
    struct Case { int16_t Impulse; int16_t Train[11]; };
    const Case cases[] = {
        { 1000, { 1000, 500, 250, 125, 62, 31, 15, 7, 3, 1, 0 } },
        { -1000, { -1000, -500, -250, -125, -62, -31, -15, -7, -3, -1, 0 } },
    };
    std::vector<int16_t> buffer(BufferLength);
    for (const Case& c : cases) {
        std::fill(buffer.begin(), buffer.end(), 0);
        buffer[0] = c.Impulse;
        AddEcho(buffer.data(), 2000);
        for (int32_t p = 0; p < BufferLength; ++p) {
            // Nonzero values may appear only at multiples of 2000 up to 20000, the eleven places
            // of the train; every other position has to stay 0.
            const int16_t expected = p % 2000 == 0 && p <= 20000 ? c.Train[p / 2000] : 0;
            ASSERT_EQ(buffer[p], expected) << "impulse " << c.Impulse << ", position " << p;
        }
    }
}

TEST(AddEcho, SumsWrapAround)
{
    // With a delay of 5, position 3 echoes into 8 and 9 into 14. The sum 46000 is stored as 46000
    // - 65536 = -19536, and half of that, -9768, reaches position 13; echoing the unwrapped sum
    // would put 23000 there. Likewise -36000 + 65536 = 29536.
    std::vector<int16_t> buffer(BufferLength);
    buffer[3] = 32000;
    buffer[8] = 30000;   // + 16000 = 46000
    buffer[9] = -32000;
    buffer[14] = -20000; // - 16000 = -36000
    AddEcho(buffer.data(), 5);
    EXPECT_EQ(buffer[8], -19536);
    EXPECT_EQ(buffer[13], -9768);  // the wrapped value is what echoes on
    EXPECT_EQ(buffer[14], 29536);
}

TEST(AddEcho, ReachesTheLastPositionAtEveryDelay)
{
    // 131071 is the last index of the buffer. Each source lies a whole number of delays before it:
    // with a delay of 1 and a distance of 3, 800 arrives as 400, 200 and then 100. The odd value
    // -999 checks the cut toward zero at the edge.
    struct Case { int32_t Delay; int32_t Source; int16_t Value; int16_t Last; };
    const Case cases[] = {
        { 65536, 131071 - 65536, 1000, 500 },  // the longest line
        { 1, 131071 - 3, 800, 100 },           // three halvings in a row
        { 2000, 131071 - 2000, -999, -499 },
    };
    std::vector<int16_t> buffer(BufferLength);
    for (const Case& c : cases) {
        std::fill(buffer.begin(), buffer.end(), 0);
        buffer[c.Source] = c.Value;
        AddEcho(buffer.data(), c.Delay);
        EXPECT_EQ(buffer[131071], c.Last) << "delay " << c.Delay;
        // The source has nothing before it to echo, so it must keep its own value.
        EXPECT_EQ(buffer[c.Source], c.Value) << "delay " << c.Delay;
    }
}

TEST(AddEcho, StartsWithAnEmptyLineEachTime)
{
    // The first call runs on a loud buffer and would leave its tail behind if the delay line
    // outlived the call. The second, on silence, would then pick it up and sound.
    std::vector<int16_t> buffer(BufferLength, 12000);
    AddEcho(buffer.data(), 3000);
    std::vector<int16_t> silence(BufferLength, 0);
    AddEcho(silence.data(), 2000);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](int16_t v) { return v == 0; }));
}

TEST(AddEcho, DelaysTheLineCannotHoldChangeNothing)
{
    // 65537 is one more than the longest delay tested above. For these values the buffer has to
    // come back as it went in: the impulse in place and zeros everywhere else.
    for (int32_t delay : { 0, -1, 65537 }) {
        std::vector<int16_t> buffer(BufferLength, 0);
        buffer[0] = 1000;
        AddEcho(buffer.data(), delay);
        EXPECT_EQ(buffer[0], 1000) << "delay " << delay;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), BufferLength - 1) << "delay " << delay;
    }
}

TEST(AddEcho, MatchesTheLiteralLoopOnNoise)
{
    // The values are the upper 16 bits of the generator, since the lower bits of such a generator
    // repeat after short periods. They span the whole 16-bit range, so wrapped sums and odd
    // negative halves turn up throughout.
    std::vector<int16_t> buffer(BufferLength);
    uint32_t seed = 99;
    for (int16_t& v : buffer) {
        seed = seed * 134775813u + 1u;
        v = static_cast<int16_t>(seed >> 16);
    }
    std::vector<int16_t> literal = buffer;
    AddEcho(buffer.data(), 2500);
    LiteralSynth::AddEcho(literal, 2500);
    EXPECT_EQ(buffer, literal);
}

// --- Voices of their own: the runs the piece's lanes make ------------------------------------

// Bit for bit: the doubles, and the 80 bits that hold the long double's value.
bool SameBits(long double a, long double b)
{
    // Stops after ten bytes because an x87 long double is padded beyond them in memory, and the
    // padding may hold anything. Unlike ==, this tells -0 from 0 and lets a NaN equal an identical
    // NaN.
    return std::memcmp(&a, &b, 10) == 0;
}

// A voice singing into outputs of its own, with a block of its own.
struct OwnVoice {
    // Three buffers of BufferLength in one block, in the order signal, left, right. Comparing
    // Samples therefore compares all three outputs at once.
    std::vector<int16_t> Samples = std::vector<int16_t>(3 * BufferLength, 0);
    // Owns the block that Run.Block only points to, so it has to live as long as Run is in use.
    SynthBlockStore Block = NewSynthBlock();
    VoiceRun Run;

    // Run holds plain pointers into Samples and Block. A copied OwnVoice would still write to the
    // original's storage, and resizing Samples could leave the pointers dangling, so change the
    // contents in place and do not copy the object.
    OwnVoice(uint32_t seed, VoiceWork work, int32_t position = 0)
    {
        Run.Seed = seed;
        Run.Position = position;
        Run.Work = work;
        Run.Block = Block.get();
        Run.Signal = Samples.data();
        Run.Left = Run.Signal + BufferLength;
        Run.Right = Run.Left + BufferLength;
    }
};

struct ScoreStep {
    VoiceParams Targets;
    int32_t Count;
};

// Continues from whatever state holds. Callers first place the voice with a ramp of count 0, which
// also sets the phases to 0.
void SingScore(VoiceRun& run, VoiceState& state, const std::vector<ScoreStep>& score)
{
    for (const ScoreStep& step : score)
        RampVoice(run, state, step.Targets, step.Count);
}

// A sung vowel: the pulse under vibrato, breath, three formants.
VoiceParams SungTargets(long double note)
{
    // Gliding between two results of this function moves the note alone, since all else is the
    // same for every call. Cases that need another field to move change it on top.
    VoiceParams t = QuietTargets();
    t.VibratoDepth() = 16;
    t.VibratoRate() = 48;
    t.Note() = note;
    t.FineTune() = 3;
    t.VoicedLevel() = 0.003L;
    t.NoiseLevel() = 0.0001L;
    t.Formant1Frequency() = 730.0L / 11025;
    t.Formant1Damping() = 0.02L;
    t.Formant1Gain() = 0.9L;
    t.Formant2Frequency() = 1090.0L / 11025;
    t.Formant2Damping() = 0.02L;
    t.Formant2Gain() = 0.5L;
    t.Formant3Frequency() = 2440.0L / 11025;
    t.Formant3Damping() = 0.03L;
    t.Formant3Gain() = 0.2L;
    return t;
}

struct PhasesCase {
    const char* Name;
    VoiceParams Start;
    std::vector<ScoreStep> Score;
    // Where in the buffers the run begins. Near the end, part of the score is computed without
    // being stored.
    int32_t Position;
};

std::vector<PhasesCase> PhasesCases()
{
    // Each variant differs from start in its note and, but for the plain one, in the feature the
    // case is named after. The comparison is by bits, so the case with -0 demands that singing and
    // the phases run treat the sign of zero alike.
    VoiceParams glide = SungTargets(50), compressed = SungTargets(40), toned = SungTargets(45),
                negativeZero = SungTargets(41);
    glide.Formant2Frequency() = 1500.0L / 11025;
    compressed.PulseCompression() = 1.75L;  // from exactly 1, a power of two
    toned.ToneFrequency() = 0.05L;
    toned.ToneJitter() = 0.01L;  // the tone phase reads the draws
    toned.ToneLevel() = 0.001L;
    VoiceParams start = SungTargets(38);
    VoiceParams startNegativeZero = start;
    startNegativeZero.FineTune() = -0.0L;
    negativeZero.FineTune() = -0.0L;  // held: -0 stays -0
    return {
        { "pitch and formants glide", start, { { glide, 700 }, { glide, 300 } }, 0 },
        { "the compression glides", start, { { compressed, 500 }, { compressed, 200 } }, 0 },
        { "the tone jitters", start, { { toned, 450 }, { start, 333 } }, 0 },
        { "a field held at -0", startNegativeZero, { { negativeZero, 640 } }, 0 },
        { "past the buffers' end", start, { { glide, 1000 } }, BufferLength - 100 },
    };
}

// A VoiceWork::Phases run takes the voice where singing it takes it, bit for bit, all but the
// resonators: the parameters, the phases, the generator and the position.
TEST_F(SynthTest, APhasesRunEndsWhereSingingEndsButForTheResonators)
{
    // Both voices share seed, start and score and differ only in the kind of work. The resonators
    // are left out of the comparison on purpose, as a phases run does not follow them.
    for (const PhasesCase& c : PhasesCases()) {
        SCOPED_TRACE(c.Name);
        OwnVoice sung(777, VoiceWork::Sing, c.Position), phases(777, VoiceWork::Phases, c.Position);
        VoiceState sungState, phasesState;
        RampVoice(sung.Run, sungState, c.Start, 0);
        RampVoice(phases.Run, phasesState, c.Start, 0);
        SingScore(sung.Run, sungState, c.Score);
        SingScore(phases.Run, phasesState, c.Score);
        for (int i = 0; i < VoiceParams::FieldCount; ++i) {
            EXPECT_TRUE(SameBits(phasesState.Current[i], sungState.Current[i])) << "field " << i;
            EXPECT_TRUE(SameBits(phasesState.Increment[i], sungState.Increment[i])) << "field " << i;
        }
        EXPECT_TRUE(SameBits(phasesState.VibratoPhase, sungState.VibratoPhase));
        EXPECT_TRUE(SameBits(phasesState.PitchPhase, sungState.PitchPhase));
        EXPECT_TRUE(SameBits(phasesState.TonePhase, sungState.TonePhase));
        EXPECT_EQ(phases.Run.Seed, sung.Run.Seed);
        EXPECT_EQ(phases.Run.Position, sung.Run.Position);
        // Guards the test itself: the phases run writes nothing, so equal outputs would mean that
        // the sung voice was silent.
        EXPECT_NE(sung.Samples, phases.Samples) << "nothing was sung to compare";
        EXPECT_TRUE(std::all_of(phases.Samples.begin(), phases.Samples.end(), [](int16_t v) { return v == 0; }));
    }
}

// A final run (nothing reads the voice after it, as after the piece's last part) stops at the
// buffers' end: the same samples, the generator stepped twice for every sample asked for, and
// the voice itself no further than the buffers reached.
TEST_F(SynthTest, AFinalRunStopsSingingWhereTheBuffersEnd)
{
    // 300 places are left. The first step fills 200 of them, the second runs out after 100 of its
    // 900 samples, and the third lies wholly past the end; so a step that is cut short and one
    // that is skipped are both covered.
    OwnVoice whole(31, VoiceWork::Sing, BufferLength - 300), final(31, VoiceWork::Sing, BufferLength - 300);
    final.Run.Final = true;
    VoiceState wholeState, finalState;
    RampVoice(whole.Run, wholeState, SungTargets(40), 0);
    RampVoice(final.Run, finalState, SungTargets(40), 0);
    const std::vector<ScoreStep> score = { { SungTargets(47), 200 }, { SungTargets(52), 900 },
        { SungTargets(44), 500 } };
    SingScore(whole.Run, wholeState, score);
    SingScore(final.Run, finalState, score);
    EXPECT_EQ(final.Samples, whole.Samples);
    // The generator is stepped for all 200 + 900 + 500 = 1600 samples, sung or not, so whoever
    // draws next gets the same numbers as after a full run.
    EXPECT_EQ(final.Run.Seed, StepGenerator(31, 2 * 1600));
    EXPECT_EQ(final.Run.Seed, whole.Run.Seed);
    EXPECT_EQ(final.Run.Position, BufferLength);
    // The whole run glided on to note 44, while the final run stopped during the glide from 47 to
    // 52.
    EXPECT_NE(finalState.Current.Note(), wholeState.Current.Note()) << "sung past the buffers' end";
}

// Takes the six values in the order ResonatorsOf returns them, real before imaginary and formant
// by formant; keep the two functions in step.
void SetResonators(VoiceState& state, const std::array<long double, 6>& values)
{
    state.Formant1Re = values[0], state.Formant1Im = values[1];
    state.Formant2Re = values[2], state.Formant2Im = values[3];
    state.Formant3Re = values[4], state.Formant3Im = values[5];
}

std::array<long double, 6> ResonatorsOf(const VoiceState& state)
{
    return { state.Formant1Re, state.Formant1Im, state.Formant2Re, state.Formant2Im,
        state.Formant3Re, state.Formant3Im };
}

// A stretch sung with its resonators at rest where they really held something is mended by a
// VoiceWork::Check run from the real states into the very samples singing from those gives;
// while the voice sounds the two chains soon agree, and the stretch's end state is then the
// real one, while with nothing to hear they never do, and every sample is mended.
TEST_F(SynthTest, ACheckRunMendsAStretchSungFromOtherResonatorStates)
{
    struct Case {
        const char* Name;
        VoiceParams Targets;
        // Whether the chain started at rest is expected to meet the real one before the score
        // ends.
        bool Agrees;
    };
    const Case cases[] = { { "the voice sounds", SungTargets(45), true },
        { "the voice is silent", QuietTargets(), false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The real resonator states: those a sung stretch left.
        OwnVoice before(4242, VoiceWork::Sing);
        VoiceState real;
        RampVoice(before.Run, real, SungTargets(38), 0);
        RampVoice(before.Run, real, SungTargets(38), 3000);
        const std::array<long double, 6> held = ResonatorsOf(real);
        // If the resonators were at rest here, the lane would start from the truth and the test
        // would have nothing to mend.
        ASSERT_NE(held[0], 0);
        const std::vector<ScoreStep> score = { { c.Targets, 2500 }, { c.Targets, 2500 } };

        // The reference starts from the real state, the lane from the same state with its
        // resonators zeroed. Seed, phases and parameters are equal, so any difference between the
        // two comes from the resonators alone.
        OwnVoice reference(99, VoiceWork::Sing), lane(99, VoiceWork::Sing);
        VoiceState referenceState = real, laneState = real;
        SetResonators(laneState, { 0, 0, 0, 0, 0, 0 });
        SingScore(reference.Run, referenceState, score);
        SingScore(lane.Run, laneState, score);
        ASSERT_NE(lane.Samples, reference.Samples) << "the resonators at rest changed nothing";

        OwnVoice check(99, VoiceWork::Check);
        // Copied into the storage Run's outputs point into.
        std::copy(lane.Samples.begin(), lane.Samples.end(), check.Samples.begin());
        // The check follows two chains of resonators: the real one in checkState and, in Shadow,
        // the one the lane was sung with. Shadow must therefore start at rest, just as laneState
        // did.
        check.Run.Shadow = {};
        VoiceState checkState = real;
        SingScore(check.Run, checkState, score);
        EXPECT_EQ(check.Samples, reference.Samples);
        EXPECT_EQ(check.Run.Agreed, c.Agrees);
        // Once the chains agree, the lane's own end state is the right one and is used. If they
        // never do, the state carried by the check itself holds the true resonators.
        const VoiceState& end = c.Agrees ? laneState : checkState;
        EXPECT_EQ(ResonatorsOf(end), ResonatorsOf(referenceState));
    }
}

// --- The built-in piece -------------------------------------------------------------------

constexpr int64_t PieceSamples = 256 + 512 + 1024 + 2048 + 4 * 147712;

// Built on the first call and then shared, because the literal evaluation of the whole piece is
// slow. It starts from StartUpRandSeed, the same generator state that the fixture below brings
// about.
const LiteralSynth& LiteralPiece()
{
    static const LiteralSynth piece = [] {
        LiteralSynth synth(StartUpRandSeed());
        synth.BuildTestPiece();
        return synth;
    }();
    return piece;
}

class TestPiece : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests below all read the same finished buffers and
    // must not change them or RandSeed. The buffers are filled with 1, 2 and 3 beforehand so that
    // anything the piece fails to clear shows up.
    static void SetUpTestSuite()
    {
        SampleFormat.SampleRate = 8000;  // whatever it was, the piece sings at 22050
        SampleFormat.SampleCount = 4321;
        std::fill_n(SignalBuffer, BufferLength, 1);
        std::fill_n(LeftBuffer, BufferLength, 2);
        std::fill_n(RightBuffer, BufferLength, 3);
        // Together these two lines must bring the generator to StartUpRandSeed; the draw count and
        // the comparison with the literal piece both depend on it.
        RandSeed = 0;
        SkipRandom(65535);
        BuildTestPiece();
    }
};

TEST_F(TestPiece, SetsTheRateAndLeavesTheCount)
{
    EXPECT_EQ(SampleFormat.SampleRate, 22050);
    EXPECT_EQ(SampleFormat.SampleCount, 4321);
    // The position rests on BufferLength, since the parts sing on past the end of the buffers.
    EXPECT_EQ(SynthPosition, BufferLength);
}

TEST_F(TestPiece, SingsEveryPartToItsEndWithTwoDrawsPerSample)
{
    // PieceSamples is 3840 + 590848 = 594688, so 1189376 draws are expected. One stretch of 147712
    // is already longer than the 131072 places of a buffer; draws for samples that are never
    // stored count as well.
    EXPECT_EQ(RandSeed, StepGenerator(StartUpRandSeed(), 2 * PieceSamples));
    EXPECT_EQ(RandSeed, LiteralPiece().Seed);
}

TEST_F(TestPiece, FirstPositionsAreSilentInAllThreeBuffers)
{
    EXPECT_TRUE(StretchIsSilent(0, 256));
    EXPECT_FALSE(StretchIsSilent(256, 512));  // the first part's breath has begun
}

TEST_F(TestPiece, EqualsTheLiteralEvaluationEverywhere)
{
    // Counts all differences before judging, so a failure shows whether one sample or a whole
    // stretch is wrong. The position first is shared by the three buffers: it is the earliest
    // difference in any of them, not necessarily in the one named by the message.
    const LiteralSynth& literal = LiteralPiece();
    int32_t differing[3] = { 0, 0, 0 };
    int32_t first = -1;
    for (int32_t p = 0; p < BufferLength; ++p) {
        const bool signal = SignalBuffer[p] != literal.Signal[p];
        const bool left = LeftBuffer[p] != literal.Left[p];
        const bool right = RightBuffer[p] != literal.Right[p];
        differing[0] += signal, differing[1] += left, differing[2] += right;
        if ((signal || left || right) && first < 0)
            first = p;
    }
    EXPECT_EQ(differing[0], 0) << "SignalBuffer, first difference at " << first;
    EXPECT_EQ(differing[1], 0) << "LeftBuffer, first difference at " << first;
    EXPECT_EQ(differing[2], 0) << "RightBuffer, first difference at " << first;
}

TEST_F(TestPiece, SignalStaysDryWhilePlaybackGetsTheEchoes)
{
    const LiteralSynth& literal = LiteralPiece();
    // Before the echo the left channel is the dry mix itself.
    EXPECT_EQ(literal.LeftBeforeEcho, literal.Signal);
    // SignalBuffer still holds the dry mix, so adding an echo of 2000 to a copy must reproduce the
    // left playback buffer. The right channel has no dry copy among the globals and starts from
    // the literal one, with a delay of 2500.
    std::vector<int16_t> left(SignalBuffer, SignalBuffer + BufferLength);
    LiteralSynth::AddEcho(left, 2000);
    EXPECT_TRUE(std::equal(left.begin(), left.end(), LeftBuffer));
    std::vector<int16_t> right = literal.RightBeforeEcho;
    LiteralSynth::AddEcho(right, 2500);
    EXPECT_TRUE(std::equal(right.begin(), right.end(), RightBuffer));
    // Makes sure that the echo really changed something; otherwise the comparisons above would
    // also hold without any echo.
    EXPECT_FALSE(std::equal(left.begin(), left.end(), SignalBuffer));
}

TEST_F(TestPiece, FinalChordStillSoundsAtTheEnd)
{
    // A sounding wave still passes through zero, so a small share of the last 2048 samples may be
    // 0. Fewer than 148 are allowed.
    int32_t sounding = 0;
    for (int32_t p = BufferLength - 2048; p < BufferLength; ++p)
        sounding += SignalBuffer[p] != 0;
    EXPECT_GT(sounding, 1900);
}

// --- Exact ramps --------------------------------------------------------------------------

// The additions one by one, as the recurrences are defined.
void FieldOneByOne(long double& value, long double increment, double* values, int32_t count)
{
    // The value is recorded before the addition. From 0 with an increment of 1 and a count of 3
    // this writes 0, 1, 2 and leaves 3, the value for the next sample.
    for (int32_t k = 0; k < count; ++k) {
        values[k] = static_cast<double>(value);
        value = value + increment;
    }
}

void PhaseOneByOne(long double& phase, long double step, double* values, int32_t count)
{
    // Here the step comes first and the result is recorded, the other way round from
    // FieldOneByOne. From 0 with a step of 0.25 and a count of 3 this writes 0.25, 0.5, 0.75 and
    // leaves 0.75.
    for (int32_t k = 0; k < count; ++k) {
        phase = WrapPhase(phase + step);
        values[k] = static_cast<double>(phase);
    }
}

struct RampCase {
    const char* Name;
    long double Start, Increment;
    int32_t Count;
};

// 2^-63 · Start: one unit in the last place of a long double in [1, 2).
constexpr long double Unit = 0x1p-63L;

// Rounding happens at every addition, so start + k * increment is not the answer. Half a unit
// added to 1.5 is a tie that goes back to the even 1.5, so 300 additions change nothing; one and a
// half units added to 1.25 round to two each time. The cases sit where such behaviour changes: at
// ties, powers of two, zero, and the limits of the formats.
const RampCase RampCases[] = {
    { "up through several binades", 0.3L, 0.7L / 3, 100 },
    { "down through zero", 0.9L, -0.013L, 200 },
    { "negative, growing in magnitude", -0.001L, -0.0007L, 3000 },
    { "negative, shrinking through zero", -1.7L, 0.011L, 400 },
    { "from zero", 0, 1e-5L, 50 },
    { "a tie: half a unit", 1.5L, Unit / 2, 300 },
    { "a tie: three halves of a unit", 1.25L, 3 * Unit / 2, 300 },
    { "a tie below a power of two", 1, -Unit / 4, 20 },
    { "absorbed just above a power of two", 1, Unit / 3, 20 },
    { "absorbed at a power of two, downwards", 1, -Unit / 3, 20 },
    { "just below a power of two, upwards", 2 - 2 * Unit, Unit, 10 },
    { "one unit down onto a power of two", 1 + 2 * Unit, -Unit, 10 },
    { "just short of a power of two, below it before rounding", 1 + 3 * Unit, -1.3L * Unit, 10 },
    { "a third of a unit, many steps", 1.75L, Unit / 3 + Unit, 5000 },
    { "far larger than the value", 1e-9L, 1e10L, 10 },
    { "0x1p62 units at once", 1, 0x1p-1L, 10 },
    { "subnormal value", 0x1p-16440L, 0x1p-16445L, 10 },
    { "beyond double range", 0x1p1100L, 0x1p1090L, 10 },
    { "the piece's formant glide", 730.0L / 11025 * 1.2L, (270.0L / 11025 - 730.0L / 11025) * 1.2L / 2048, 2048 },
    { "no increment", 0.4L, 0, 100 },
    { "infinite increment", 1, INFINITY, 3 },
    { "NaN increment", 1, NAN, 3 },
};

using RampFunction = void (*)(long double&, long double, double*, int32_t);

// The ramp against the additions one by one, from the same start: true when they agree.
::testing::AssertionResult RampsAgree(RampFunction ramp, RampFunction literalRamp,
    long double start, long double increment, int32_t count)
{
    // Runs both functions on separate copies of start. The end value is compared in full long
    // double precision, since the next ramp would continue from it, and the recorded values as
    // doubles.
    std::vector<double> got(count), expected(count);
    long double value = start, literal = start;
    ramp(value, increment, got.data(), count);
    literalRamp(literal, increment, expected.data(), count);
    if (!SameBits(value, literal))
        return ::testing::AssertionFailure() << "ends on " << static_cast<double>(value)
                                             << " against " << static_cast<double>(literal);
    for (int32_t k = 0; k < count; ++k)
        if (std::memcmp(&got[k], &expected[k], sizeof(double)) != 0)
            return ::testing::AssertionFailure() << "value " << k << ": " << got[k] << " against " << expected[k];
    return ::testing::AssertionSuccess();
}

TEST(ExactRamp, FieldsEqualTheAdditionsOneByOne)
{
    for (const RampCase& c : RampCases)
        EXPECT_TRUE(RampsAgree(RampField, FieldOneByOne, c.Start, c.Increment, c.Count)) << c.Name;
}

TEST(ExactRamp, PhasesEqualTheWrappedAdditionsOneByOne)
{
    // From 2.5 the first step gives 2.501, corrected once to 1.501; the next gives 1.502 and then
    // 0.502. A loop that subtracted until the phase was below 1 would differ at the first value.
    // The vibrato case makes 3 cycles in 22050 samples, so its 20000 steps wrap twice.
    const RampCase cases[] = {
        { "through the top, wrapping", 0.9L, 0.0137L, 500 },
        { "downwards through zero, wrapping", 0.1L, -0.0071L, 500 },
        { "the piece's vibrato", 0, 48.0L / 16 / 22050, 20000 },
        { "from one, corrected once", 1, 0.001L, 10 },
        { "from above one, still above after one correction", 2.5L, 0.001L, 10 },
        { "a tie", 0.75L, Unit / 4, 10 },
    };
    for (const RampCase& c : cases)
        EXPECT_TRUE(RampsAgree(RampPhase, PhaseOneByOne, c.Start, c.Increment, c.Count)) << c.Name;
}

// Values and increments of every size relative to each other, in short and long runs.
TEST(ExactRamp, RandomRampsEqualTheAdditionsOneByOne)
{
    uint32_t seed = 17;
    auto draw = [&seed] {
        seed = seed * 134775813u + 1u;
        return seed / 4294967296.0L;
    };
    for (int trial = 0; trial < 3000; ++trial) {
        // Scales the start by 2^-20 to 2^19 and the increment by 2^-90 to 2^-11. Many increments
        // therefore vanish in rounding, others shift only the last few bits, and some outweigh the
        // start.
        const long double start = (draw() - 0.3L) * std::pow(2.0L, static_cast<int>(draw() * 40) - 20);
        const long double increment = (draw() - 0.5L) * std::pow(2.0L, static_cast<int>(draw() * 80) - 90);
        const auto count = static_cast<int32_t>(1 + draw() * 300);
        ASSERT_TRUE(RampsAgree(RampField, FieldOneByOne, start, increment, count)) << "trial " << trial;
        // Taking away the floor brings the start into the range of a phase. ASSERT ends the test
        // at the first failing trial, whose number is enough to repeat it, since the seed is
        // fixed.
        ASSERT_TRUE(RampsAgree(RampPhase, PhaseOneByOne, start - std::floor(start), increment, count))
            << "trial " << trial;
    }
}

// The pitch phase one addition at a time, as the recurrence is defined.
void AccumulateOneByOne(long double& phase, const std::vector<double>& steps,
    const std::vector<long double>& limits, int32_t stride, std::vector<double>& values,
    std::vector<bool>& below)
{
    // The limit is compared with the long double phase, not with the rounded value that is
    // recorded. A phase of 0.125 lies below a limit of 0.125 + 2^-66, yet as doubles the two would
    // be equal. A stride of 0 uses one limit throughout, a stride of 1 gives each step its own.
    for (size_t k = 0; k < steps.size(); ++k) {
        phase = WrapPhase(phase + steps[k]);
        values[k] = static_cast<double>(phase);
        below[k] = phase < limits[k * stride];
    }
}

::testing::AssertionResult AccumulationsAgree(long double start, const std::vector<double>& steps,
    const std::vector<long double>& limits, int32_t stride)
{
    const auto count = static_cast<int32_t>(steps.size());
    std::vector<double> got(count), expected(count);
    // AccumulatePhase writes through a plain bool pointer, which std::vector<bool> cannot offer
    // because it packs its elements into bits.
    std::unique_ptr<bool[]> gotBelow(new bool[count]);
    std::vector<bool> expectedBelow(count);
    long double phase = start, literal = start;
    AccumulatePhase(phase, steps.data(), limits.data(), stride, got.data(), gotBelow.get(), count);
    AccumulateOneByOne(literal, steps, limits, stride, expected, expectedBelow);
    if (!SameBits(phase, literal))
        return ::testing::AssertionFailure() << "ends on " << static_cast<double>(phase)
                                             << " against " << static_cast<double>(literal);
    for (int32_t k = 0; k < count; ++k) {
        if (std::memcmp(&got[k], &expected[k], sizeof(double)) != 0 || gotBelow[k] != expectedBelow[k])
            return ::testing::AssertionFailure() << "value " << k << ": " << got[k] << " " << gotBelow[k]
                                                 << " against " << expected[k] << " " << expectedBelow[k];
    }
    return ::testing::AssertionSuccess();
}

// Steps between lowest and highest (fractions of the rate) at random, with all 53 bits in use
// as the pitch's steps have them.
std::vector<double> PitchSteps(uint32_t seed, double lowest, double highest, int32_t count)
{
    std::vector<double> steps(count);
    for (double& step : steps) {
        // The first draw supplies the upper 32 bits and the second, shifted right by 11, the lower
        // 21, together 53 bits scaled into [0, 1).
        const uint32_t high = seed = seed * 134775813u + 1u;
        const uint32_t low = seed = seed * 134775813u + 1u;
        const double fraction = (high * 0x1p21 + (low >> 11)) * 0x1p-53;
        step = lowest + (highest - lowest) * fraction * (1 + 0x1p-30);
        // The extra factor just above 1 could carry a step past the upper bound, so it is cut
        // back. With equal bounds the difference is 0 and every step is exactly that value.
        step = std::min(step, highest);
    }
    return steps;
}

TEST(ExactRamp, PhaseAccumulationEqualsTheAdditionsOneByOne)
{
    // Limit is the phase below which the pulse is open. Zero and negative limits keep it shut, and
    // one of 1 or more leaves it open for every wrapped phase.
    struct Case {
        const char* Name;
        long double Start;
        double Lowest, Highest;  // equal: every step the same
        long double Limit;
        int32_t Count;
    };
    const Case cases[] = {
        { "the piece's pitches, open throughout", 0, 0.003, 0.02, 1, 3000 },
        { "compressed pulse", 0, 0.003, 0.02, 0.5L, 3000 },
        { "a limit between two units", 0x1p-50L, 0.004, 0.005, 0.2L + 0x1p-66L, 3000 },
        { "a phase on a limit between two units", 0, 0.0625, 0.0625, 0.125L + 0x1p-66L, 10 },
        { "a phase on a limit of whole units", 0, 0.0625, 0.0625, 0.125L, 10 },
        { "a limit of whole units just below 1", 0, 0.01, 0.02, 1 - 0x1p-64L, 3000 },
        { "a limit of zero", 0, 0.01, 0.02, 0, 300 },
        { "a negative limit", 0, 0.01, 0.02, -1, 300 },
        { "a limit above 1", 0, 0.01, 0.02, 2, 300 },
        { "steps of half a turn and more", 0.25L, 0.5, 0.99, 0.7L, 3000 },
        { "steps of odd units, sums past 1 rounded", 0, 0x1p-12, 0x1p-11, 1, 40000 },
        { "steps below the least fixed step", 0, 0x1p-14, 0x1p-12, 1, 3000 },
        { "from a phase finer than 2^-64", 0.125L + 0x1p-66L, 0.003, 0.02, 1, 5 },
        { "from a phase at 1", 1, 0.003, 0.02, 1, 300 },
        { "from a negative phase", -0.25L, 0.003, 0.02, 1, 300 },
    };
    for (const Case& c : cases) {
        // The braces make a vector of a single limit, which is why the stride has to be 0.
        const std::vector<double> steps = PitchSteps(5, c.Lowest, c.Highest, c.Count);
        EXPECT_TRUE(AccumulationsAgree(c.Start, steps, { c.Limit }, 0)) << c.Name;
    }
    std::vector<double> withNan = PitchSteps(6, 0.003, 0.02, 300);
    // From step 150 on the phase is NaN and stays so, and it is below no limit. The 150 values
    // before it must still be exact.
    withNan[150] = NAN;
    EXPECT_TRUE(AccumulationsAgree(0, withNan, { 1 }, 0)) << "a NaN step";
    // A limit for every sample, as while the pulse's compression glides.
    const std::vector<double> steps = PitchSteps(7, 0.003, 0.02, 500);
    std::vector<long double> limits(steps.size());
    // The limits fall from 1 to 0.501 over the 500 samples, read with a stride of 1.
    for (size_t k = 0; k < limits.size(); ++k)
        limits[k] = 1 - 0.001L * static_cast<long double>(k);
    EXPECT_TRUE(AccumulationsAgree(0, steps, limits, 1)) << "gliding limits";
}

// --- Sine and cosine in cycles --------------------------------------------------------------

TEST(SinCosCycles, ExactAtQuarterTurnsAndCloseEverywhere)
{
    // Phases are in cycles, so quarter turns can be written exactly. Going through radians would
    // give about 6e-17 instead of 0 for the cosine of a quarter turn, because pi / 2 is rounded;
    // here exact zeros and ones are required, even at 2^47 + 0.25.
    std::vector<double> phases = { 0, 0.25, 0.5, 0.75, 1, -0.25, -0.5, 3, 0x1p47 + 0.25 };
    // Taken before more phases are appended: it marks how many entries have a counterpart in the
    // two tables of exact results.
    const size_t exactCount = phases.size();
    const double exactSines[] = { 0, 1, 0, -1, 0, -1, 0, 0, 1 };
    const double exactCosines[] = { 1, 0, -1, 0, 1, 0, -1, 1, 0 };
    uint32_t seed = 7;
    for (int k = 0; k < 4000; ++k) {
        seed = seed * 134775813u + 1u;
        // The first 3000 phases lie within two cycles of zero, the last 1000 within a thousand,
        // where the reduction to one turn has more to do.
        phases.push_back((seed / 4294967296.0 - 0.5) * (k < 3000 ? 4 : 2000));
    }
    phases.insert(phases.end(), { 1e-300, -1e-20, 0.125, 0.375, 0.3749999999999999, 1e6 + 1.0 / 3 });
    std::vector<double> sines(phases.size()), cosines(phases.size());
    SinCosCycles(phases.data(), sines.data(), cosines.data(), static_cast<int32_t>(phases.size()));
    for (size_t k = 0; k < exactCount; ++k) {
        EXPECT_EQ(sines[k], exactSines[k]) << "sine of " << phases[k];
        EXPECT_EQ(cosines[k], exactCosines[k]) << "cosine of " << phases[k];
    }
    const long double twoPi = 2 * 3.14159265358979323846264338327950288L;
    for (size_t k = exactCount; k < phases.size(); ++k) {
        // Reduce in long double first, exactly, as the kernel does in double.
        const long double turns = phases[k] - std::nearbyint(phases[k]);
        // The tolerance is absolute, so for tiny phases such as 1e-300 this asks for a result near
        // zero, not for correct leading digits.
        EXPECT_NEAR(sines[k], static_cast<double>(sinl(twoPi * turns)), 4e-16) << "sine of " << phases[k];
        EXPECT_NEAR(cosines[k], static_cast<double>(cosl(twoPi * turns)), 4e-16) << "cosine of " << phases[k];
    }
}

TEST(SinCosCycles, HugeAndInvalidPhasesFallBack)
{
    // The two huge phases are whole numbers of cycles, yet the expected value is not 0: it is what
    // the standard functions give for the rounded product with 2 pi. Infinity and NaN have to come
    // out as NaN in both results.
    const double phases[] = { 0x1p60, -0x1p70, INFINITY, NAN };
    double sines[4], cosines[4];
    SinCosCycles(phases, sines, cosines, 4);
    EXPECT_EQ(sines[0], std::sin(6.283185307179586 * 0x1p60));
    EXPECT_EQ(cosines[1], std::cos(6.283185307179586 * -0x1p70));
    EXPECT_TRUE(std::isnan(sines[2]) && std::isnan(cosines[2]));
    EXPECT_TRUE(std::isnan(sines[3]) && std::isnan(cosines[3]));
}

} // namespace

// The program file starts the piece on a worker; the main window then joins it instead of
// building the piece itself, and must find exactly the buffers it would have built.
TEST(PieceWorker, TheWorkersPieceIsThePieceBuiltInPlace)
{
    // Builds the piece in place first, keeps copies, then has the worker build it again from the
    // same seed and compares. Joining without a started worker has to return false, which tells
    // the caller to build the piece itself.
    EXPECT_FALSE(JoinPieceWorker()) << "no worker was started";
    RandSeed = 0;
    BuildStartingPiece();
    const std::vector<int16_t> signal(SignalBuffer, SignalBuffer + BufferLength);
    const std::vector<int16_t> left(LeftBuffer, LeftBuffer + BufferLength);
    const std::vector<int16_t> right(RightBuffer, RightBuffer + BufferLength);
    const uint32_t seedAfter = RandSeed;

    // Wipes the result of the first build, so that a worker that wrote nothing could not pass on
    // what was left over.
    std::fill(SignalBuffer, SignalBuffer + BufferLength, int16_t { 0 });
    std::fill(LeftBuffer, LeftBuffer + BufferLength, int16_t { 0 });
    std::fill(RightBuffer, RightBuffer + BufferLength, int16_t { 0 });
    RandSeed = 0;
    StartPieceWorker();
    // The buffers are read only after the join, when the worker has finished. ASSERT is used
    // because without a joined worker the comparisons below would mean nothing.
    ASSERT_TRUE(JoinPieceWorker());
    EXPECT_FALSE(JoinPieceWorker()) << "a worker is joined once";
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), SignalBuffer));
    EXPECT_TRUE(std::equal(left.begin(), left.end(), LeftBuffer));
    EXPECT_TRUE(std::equal(right.begin(), right.end(), RightBuffer));
    EXPECT_EQ(RandSeed, seedAfter) << "the generator is left where the piece leaves it";
}
