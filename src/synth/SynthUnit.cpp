// The engine keeps the exact recurrences of the voice (the ramped parameters, the vibrato
// and tone phases) in long double, addition for addition as they are defined, and the
// pitch phase in long double too; everything that merely reads them is computed in double,
// a block of samples at a time:
//
//   1. the random draws (in interleaved streams), the parameters and the vibrato phase (in
//      integer stretches of the same sums, see synth/ExactRamp), the tone phase;
//   2. the pitch of every sample of the block (a sine, one power of two), as a batch;
//   3. the pitch phase and the pulse's open test, sample by sample;
//   4. pulse, carrier, noise, tone and the resonators' pole factors, as a batch;
//   5. the resonator chain, sample by sample, then the store into the buffers.
//
// A resonator's turn by Frequency / 2 cycles and shrink by 1 - Damping is the complex
// product (Re + i·Im) · (1 - Damping) · e^{iπ·Frequency}, so no angle is ever measured.
// Over the built-in piece the values that reach the truncation differ from an all
// extended-precision evaluation by less than 2·10^-10 of a sample step, while the closest
// of them lies 5·10^-7 from an integer: every stored sample comes out the same.
#include "synth/SynthUnit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "main/SignalStore.h"
#include "shell/RunTime.h"
#include "shell/WrapAround.h"
#include "synth/CycleTrig.h"
#include "synth/ExactRamp.h"
#include "synth/VectorClones.h"

int32_t SynthPosition = 0;

namespace {

constexpr int32_t BlockLength = 128;
constexpr double SampleScale = 65536;
constexpr int CopiedFieldCount = 17;  // the fields StepParameters copies into the block

int64_t TruncScaled(double value)
{
    const double scaled = value * SampleScale;
    if (std::fabs(scaled) < 0x1p62)
        return static_cast<int64_t>(scaled);
    return Trunc(scaled);
}

void StoreSample(VoiceRun& run, int64_t a, int64_t b)
{
    const int32_t n = run.Position;
    run.Signal[n] = AddWrapped(run.Signal[n], a);
    run.Left[n] = AddWrapped(run.Left[n], a);
    run.Right[n] = AddWrapped(run.Right[n], b);
    ++run.Position;
}

struct Resonator {
    double Re, Im;
};

// What an array filled with one value holds, so that a value held over many blocks is
// written once: most of the voice's fields hold still through most ramps. Length 0: the
// array holds something else.
struct HeldFill {
    uint64_t Bits = 0;
    int32_t Length = 0;
};

} // namespace

// The per-sample values of one block. Names follow the fields they copy.
struct SynthBlock {
    int32_t Length;
    double VibratoPhase[BlockLength];
    double VibratoDepth[BlockLength];
    double TuningOffset[BlockLength];
    double Note[BlockLength];
    double FineTune[BlockLength];
    double PulseCycles[BlockLength];
    double PulseCompression[BlockLength];
    long double OpenLimit[BlockLength];  // 1 / PulseCompression
    bool OpenLimitHeld;                  // the same for the whole block, in OpenLimit[0]
    double VoicedLevel[BlockLength];
    double NoiseLevel[BlockLength];
    double Frequency[3][BlockLength];
    double Damping[3][BlockLength];
    double Gain[3][BlockLength];
    double ToneLevel[BlockLength];
    double TonePhase[BlockLength];  // before its update
    double NoiseDraw[BlockLength];
    double JitterDraw[BlockLength];
    uint32_t RandomStates[2 * BlockLength];  // the generator after each of the block's steps

    double PitchStep[BlockLength];  // f / SR
    double PitchPhase[BlockLength];
    bool Open[BlockLength];

    double PulsePhase[BlockLength];
    double PulseCosines[BlockLength];
    double Sines[BlockLength], Cosines[BlockLength];  // scratch

    double X[BlockLength], Y[BlockLength];
    double ToneX[BlockLength], ToneY[BlockLength];
    double PoleRe[3][BlockLength], PoleIm[3][BlockLength];
    bool PolesHeld[3];  // the resonator's frequency and damping hold through the block
    double ShadowX[BlockLength], ShadowY[BlockLength];  // VoiceWork::Check's other chain

    HeldFill FieldFills[CopiedFieldCount];
    HeldFill CompressionFill;
    HeldFill ToneFills[2];
    HeldFill PoleFills[3][2];
};

void SynthBlockFree::operator()(SynthBlock* block) const
{
    delete block;
}

SynthBlockStore NewSynthBlock()
{
    return SynthBlockStore(new SynthBlock {});
}

namespace {

using Block = SynthBlock;

void FillHeld(double* values, double value, int32_t length, HeldFill& filled)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    if (filled.Length >= length && filled.Bits == bits)
        return;
    std::fill_n(values, length, value);
    filled = { bits, length };
}

Block ProgramBlock;  // the block of the program's own voice

// Stage 1: everything whose recurrence is exact and independent of the output. A field
// whose increment is zero stays where it is; the others go through RampField.
struct FieldRun {
    long double* Field;
    long double Increment;
    double* Out;
};

void StepVibratoPhase(VoiceState& s, Block& b, long double sr)
{
    long double& rate = s.Current.VibratoRate();
    const long double increment = s.Increment.VibratoRate();
    long double phase = s.VibratoPhase;
    if (increment == 0) {
        RampPhase(phase, rate / 16 / sr, b.VibratoPhase, b.Length);
    } else {
        long double value = rate;
        for (int32_t k = 0; k < b.Length; ++k) {
            phase = WrapPhase(phase + value / 16 / sr);
            b.VibratoPhase[k] = static_cast<double>(phase);
            value = value + increment;
        }
        rate = value;
    }
    s.VibratoPhase = phase;
}

void StepOpenLimit(VoiceState& s, Block& b)
{
    long double& compression = s.Current.PulseCompression();
    const long double increment = s.Increment.PulseCompression();
    b.OpenLimitHeld = increment == 0;
    if (b.OpenLimitHeld) {
        FillHeld(b.PulseCompression, static_cast<double>(compression), b.Length, b.CompressionFill);
        b.OpenLimit[0] = 1 / compression;
        return;
    }
    b.CompressionFill.Length = 0;
    long double value = compression;
    for (int32_t k = 0; k < b.Length; ++k) {
        b.PulseCompression[k] = static_cast<double>(value);
        b.OpenLimit[k] = 1 / value;
        value = value + increment;
    }
    compression = value;
}

// The program's generator: two draws per sample, as Random makes them. The states run in
// RandomLanes interleaved streams, each leaping RandomLanes steps at once, so that the
// multiplications of neighbouring states do not wait for each other.
constexpr int32_t RandomLanes = 8;

SD_VECTOR_CLONES
void DrawRandom(Block& b, uint32_t& seed)
{
    const int32_t count = 2 * b.Length;
    uint32_t* states = b.RandomStates;
    uint32_t state = seed;
    for (int32_t j = 0; j < std::min(count, RandomLanes); ++j) {
        state = NextRandSeed(state);
        states[j] = state;
    }
    constexpr RandomLeap leap = LeapOfRandom(RandomLanes);
    for (int32_t j = RandomLanes; j < count; ++j)
        states[j] = leap.From(states[j - RandomLanes]);
    for (int32_t k = 0; k < b.Length; ++k) {
        b.NoiseDraw[k] = RandomValue(states[2 * k]);
        b.JitterDraw[k] = RandomValue(states[2 * k + 1]);
    }
    seed = states[count - 1];
}

// Every update of the tone phase adds a zero: the phase never moves, and reads no draw.
bool ToneStill(const VoiceState& s)
{
    return s.Current.ToneFrequency() == 0 && s.Current.ToneJitter() == 0 &&
           s.Increment.ToneFrequency() == 0 && s.Increment.ToneJitter() == 0 &&
           s.TonePhase >= 0 && s.TonePhase < 1;
}

void StepTonePhase(VoiceState& s, Block& b)
{
    long double& frequency = s.Current.ToneFrequency();
    long double& jitter = s.Current.ToneJitter();
    const long double frequencyIncrement = s.Increment.ToneFrequency();
    const long double jitterIncrement = s.Increment.ToneJitter();
    long double phase = s.TonePhase;
    if (ToneStill(s)) {
        const double value = static_cast<double>(phase);
        for (int32_t k = 0; k < b.Length; ++k)
            b.TonePhase[k] = value;
        return;
    }
    for (int32_t k = 0; k < b.Length; ++k) {
        b.TonePhase[k] = static_cast<double>(phase);
        const long double draw = b.JitterDraw[k];
        phase = WrapPhase((2 * draw - 1) * jitter / 2 + (frequency / 2 + phase));
        frequency = frequency + frequencyIncrement;
        jitter = jitter + jitterIncrement;
    }
    s.TonePhase = phase;
}

using CopiedFields = std::array<FieldRun, CopiedFieldCount>;

// The first PitchFieldCount of them are all the pitch reads.
constexpr int PitchFieldCount = 4;

CopiedFields FieldsToCopy(VoiceState& s, Block& b)
{
    VoiceParams& c = s.Current;
    const VoiceParams& inc = s.Increment;
    return { {
        { &c.VibratoDepth(), inc.VibratoDepth(), b.VibratoDepth },
        { &c.TuningOffset(), inc.TuningOffset(), b.TuningOffset },
        { &c.Note(), inc.Note(), b.Note },
        { &c.FineTune(), inc.FineTune(), b.FineTune },
        { &c.PulseCycles(), inc.PulseCycles(), b.PulseCycles },
        { &c.VoicedLevel(), inc.VoicedLevel(), b.VoicedLevel },
        { &c.NoiseLevel(), inc.NoiseLevel(), b.NoiseLevel },
        { &c.Formant1Frequency(), inc.Formant1Frequency(), b.Frequency[0] },
        { &c.Formant1Damping(), inc.Formant1Damping(), b.Damping[0] },
        { &c.Formant1Gain(), inc.Formant1Gain(), b.Gain[0] },
        { &c.Formant2Frequency(), inc.Formant2Frequency(), b.Frequency[1] },
        { &c.Formant2Damping(), inc.Formant2Damping(), b.Damping[1] },
        { &c.Formant2Gain(), inc.Formant2Gain(), b.Gain[1] },
        { &c.Formant3Frequency(), inc.Formant3Frequency(), b.Frequency[2] },
        { &c.Formant3Damping(), inc.Formant3Damping(), b.Damping[2] },
        { &c.Formant3Gain(), inc.Formant3Gain(), b.Gain[2] },
        { &c.ToneLevel(), inc.ToneLevel(), b.ToneLevel },
    } };
}

void CopyField(const FieldRun& run, Block& b, HeldFill& filled)
{
    if (run.Increment == 0) {
        FillHeld(run.Out, static_cast<double>(*run.Field), b.Length, filled);
    } else {
        RampField(*run.Field, run.Increment, run.Out, b.Length);
        filled.Length = 0;
    }
}

void StepParameters(VoiceState& s, Block& b, uint32_t& seed, long double sr)
{
    DrawRandom(b, seed);
    StepVibratoPhase(s, b, sr);
    StepTonePhase(s, b);
    StepOpenLimit(s, b);
    const CopiedFields copied = FieldsToCopy(s, b);
    for (int i = 0; i < CopiedFieldCount; ++i)
        CopyField(copied[i], b, b.FieldFills[i]);
}

// VoiceWork::Phases, once a ramp: every field the pitch does not read moved to the ramp's
// end, and the generator too when the tone phase reads no draw in it (true then).
bool SkipUnreadFields(VoiceState& s, Block& b, uint32_t& seed, int32_t count)
{
    const bool drawsUnread = ToneStill(s);  // and so through the ramp
    if (drawsUnread)
        seed = LeapOfRandom(static_cast<uint32_t>(2 * count)).From(seed);
    if (s.Increment.PulseCompression() != 0)  // held as StepOpenLimit holds it
        RampField(s.Current.PulseCompression(), s.Increment.PulseCompression(), nullptr, count);
    const CopiedFields copied = FieldsToCopy(s, b);
    for (int i = PitchFieldCount; i < CopiedFieldCount; ++i) {
        if (copied[i].Increment != 0)
            RampField(*copied[i].Field, copied[i].Increment, nullptr, count);
    }
    return drawsUnread;
}

// VoiceWork::Phases, each block: the phases and the fields the pitch reads. The arrays left
// alone keep what their fills say they hold.
void StepPhaseParameters(VoiceState& s, Block& b, uint32_t& seed, long double sr, bool drawsUnread)
{
    if (!drawsUnread)
        DrawRandom(b, seed);
    StepVibratoPhase(s, b, sr);
    StepTonePhase(s, b);
    const CopiedFields copied = FieldsToCopy(s, b);
    for (int i = 0; i < PitchFieldCount; ++i)
        CopyField(copied[i], b, b.FieldFills[i]);
}

// Stage 2: f = ((440 + TuningOffset) / 32) · 2^(Note/12 + FineTune/192 + v), as a phase step.
// The two powers of two of the pitch are one. The power goes to the library one value at a
// time; the arithmetic around it runs in vector lanes, in PitchStep as it goes.
SD_VECTOR_CLONES
void ComputePitchSteps(Block& b, double sr)
{
    double* step = b.PitchStep;
    SinCosCycles(b.VibratoPhase, b.Sines, b.Cosines, b.Length);
    for (int32_t k = 0; k < b.Length; ++k)
        step[k] = (b.Note[k] + b.FineTune[k] / 16 - b.Sines[k] * b.VibratoDepth[k] / 64) / 12;
    for (int32_t k = 0; k < b.Length; ++k)
        step[k] = std::exp2(step[k]);
    // Dividing by the rate rather than multiplying by its rounded reciprocal: a constant
    // bias in the step would build up in the pitch phase over the whole piece.
    for (int32_t k = 0; k < b.Length; ++k)
        step[k] = (440 + b.TuningOffset[k]) / 32 * step[k] / sr;
}

// Stage 3.
void StepPitchPhase(VoiceState& s, Block& b)
{
    AccumulatePhase(s.PitchPhase, b.PitchStep, b.OpenLimit, b.OpenLimitHeld ? 0 : 1, b.PitchPhase,
        b.Open, b.Length);
}

// VoiceWork::Phases: the phase alone, whatever the limits (it never reads them).
void AdvancePitchPhase(VoiceState& s, Block& b)
{
    AccumulatePhase(s.PitchPhase, b.PitchStep, b.OpenLimit, 0, nullptr, nullptr, b.Length);
}

// Within a block every field moves by one fixed increment per sample, so its values run
// monotonically and its first and last values bound all the others.
bool AllEqual(const double* values, int32_t length)
{
    return values[0] == values[length - 1];
}

bool AllZero(const double* values, int32_t length)
{
    return values[0] == 0 && values[length - 1] == 0;
}

// Stage 4: everything that only reads the phases and the draws.
SD_VECTOR_CLONES
void ComputeCarrier(Block& b)
{
    const int32_t n = b.Length;
    if (AllZero(b.VoicedLevel, n)) {
        std::fill_n(b.X, n, 0.0);
        std::fill_n(b.Y, n, 0.0);
        return;
    }
    for (int32_t k = 0; k < n; ++k)
        b.PulsePhase[k] = b.PitchPhase[k] * b.PulseCompression[k] * b.PulseCycles[k];
    SinCosCycles(b.PulsePhase, b.Sines, b.PulseCosines, n);
    SinCosCycles(b.PitchPhase, b.Sines, b.Cosines, n);
    for (int32_t k = 0; k < n; ++k) {
        const double g = b.Open[k] ? (1 - b.PulseCosines[k]) / 2 : 0;
        const double level = b.VoicedLevel[k] * g;
        b.X[k] = b.Cosines[k] * level;
        b.Y[k] = b.Sines[k] * level;
    }
}

SD_VECTOR_CLONES
void AddNoise(Block& b)
{
    const int32_t n = b.Length;
    if (AllZero(b.NoiseLevel, n))
        return;
    SinCosCycles(b.NoiseDraw, b.Sines, b.Cosines, n);
    for (int32_t k = 0; k < n; ++k) {
        b.X[k] += b.Cosines[k] * b.NoiseLevel[k];
        b.Y[k] += b.Sines[k] * b.NoiseLevel[k];
    }
}

SD_VECTOR_CLONES
void ComputeTone(Block& b)
{
    const int32_t n = b.Length;
    if (AllZero(b.ToneLevel, n)) {
        FillHeld(b.ToneX, 0.0, n, b.ToneFills[0]);
        FillHeld(b.ToneY, 0.0, n, b.ToneFills[1]);
        return;
    }
    b.ToneFills[0].Length = b.ToneFills[1].Length = 0;
    SinCosCycles(b.TonePhase, b.Sines, b.Cosines, n);
    for (int32_t k = 0; k < n; ++k) {
        b.ToneX[k] = b.Cosines[k] * b.ToneLevel[k];
        b.ToneY[k] = b.Sines[k] * b.ToneLevel[k];
    }
}

// (1 - Damping) · e^{iπ·Frequency}, once for the block when the resonator holds still.
SD_VECTOR_CLONES
void ComputePoles(Block& b)
{
    for (int r = 0; r < 3; ++r) {
        const double* frequency = b.Frequency[r];
        const double* damping = b.Damping[r];
        const bool still = AllEqual(frequency, b.Length) && AllEqual(damping, b.Length);
        b.PolesHeld[r] = still;
        const int32_t count = still ? 1 : b.Length;
        for (int32_t k = 0; k < count; ++k)
            b.PulsePhase[k] = frequency[k] / 2;
        SinCosCycles(b.PulsePhase, b.Sines, b.Cosines, count);
        for (int32_t k = 0; k < count; ++k) {
            const double radius = 1 - damping[k];
            b.PoleRe[r][k] = radius * b.Cosines[k];
            b.PoleIm[r][k] = radius * b.Sines[k];
        }
        HeldFill (&fills)[2] = b.PoleFills[r];
        if (still) {
            FillHeld(b.PoleRe[r], b.PoleRe[r][0], b.Length, fills[0]);
            FillHeld(b.PoleIm[r], b.PoleIm[r][0], b.Length, fills[1]);
        } else {
            fills[0].Length = fills[1].Length = 0;
        }
    }
}

// One resonator of the chain on one sample: the input (x, y) joins the state, which turns
// and shrinks, and the state is added to the signal passed on.
inline void TurnAndAdd(double& re, double& im, double& x, double& y, double gain,
    double poleRe, double poleIm)
{
    const double inRe = re + x * gain;
    const double inIm = im + y * gain;
    re = inRe * poleRe - inIm * poleIm;
    im = inRe * poleIm + inIm * poleRe;
    x += re;
    y += im;
}

// Stage 5: the only part that feeds back on itself. The states are held in locals: the
// block's arrays are doubles too and, as far as the compiler knows, could alias an array of
// states, which would then go through memory on every sample. A block whose gains and pole
// factors hold still takes them from registers (HeldChain), which leaves more room in the
// processor's window for the next samples' chains.
struct MovingChain {
    const Block& B;
    double Gain(int r, int32_t k) const { return B.Gain[r][k]; }
    double PoleRe(int r, int32_t k) const { return B.PoleRe[r][k]; }
    double PoleIm(int r, int32_t k) const { return B.PoleIm[r][k]; }
};

struct HeldChain {
    double Gains[3], PoleRes[3], PoleIms[3];
    double Gain(int r, int32_t) const { return Gains[r]; }
    double PoleRe(int r, int32_t) const { return PoleRes[r]; }
    double PoleIm(int r, int32_t) const { return PoleIms[r]; }
};

// The chain's output goes to outX and outY, which may be the block's X and Y themselves.
template <typename Chain>
void RunChain(Resonator (&res)[3], const Block& b, const Chain& chain, double* outX, double* outY)
{
    double re0 = res[0].Re, im0 = res[0].Im;
    double re1 = res[1].Re, im1 = res[1].Im;
    double re2 = res[2].Re, im2 = res[2].Im;
    for (int32_t k = 0; k < b.Length; ++k) {
        double x = b.X[k], y = b.Y[k];
        TurnAndAdd(re0, im0, x, y, chain.Gain(0, k), chain.PoleRe(0, k), chain.PoleIm(0, k));
        TurnAndAdd(re1, im1, x, y, chain.Gain(1, k), chain.PoleRe(1, k), chain.PoleIm(1, k));
        TurnAndAdd(re2, im2, x, y, chain.Gain(2, k), chain.PoleRe(2, k), chain.PoleIm(2, k));
        outX[k] = x + b.ToneX[k];
        outY[k] = y + b.ToneY[k];
    }
    res[0] = { re0, im0 };
    res[1] = { re1, im1 };
    res[2] = { re2, im2 };
}

void Resonate(Resonator (&res)[3], const Block& b, double* outX, double* outY)
{
    const int32_t n = b.Length;
    bool held = true;
    for (int r = 0; r < 3; ++r)
        held = held && b.PolesHeld[r] && AllEqual(b.Gain[r], n);
    if (!held) {
        RunChain(res, b, MovingChain { b }, outX, outY);
        return;
    }
    HeldChain chain;
    for (int r = 0; r < 3; ++r) {
        chain.Gains[r] = b.Gain[r][0];
        chain.PoleRes[r] = b.PoleRe[r][0];
        chain.PoleIms[r] = b.PoleIm[r][0];
    }
    RunChain(res, b, chain, outX, outY);
}

// Truncations toward zero of x · 65536 that fit in 32 bits have the low 16 bits of the 64-bit
// ones, so a block whose values all fit is stored in vector lanes. |x| < 2^15 exactly when
// the high word of its magnitude's bits lies below that of 2^15 (NaNs and infinities above).
constexpr uint32_t NarrowHighWord = static_cast<uint32_t>(std::bit_cast<uint64_t>(0x1p31 / SampleScale) >> 32);

SD_VECTOR_CLONES
bool AllNarrow(const double* values, int32_t count)
{
    uint32_t wide = 0;
    for (int32_t k = 0; k < count; ++k) {
        const auto highWord = static_cast<uint32_t>(std::bit_cast<uint64_t>(values[k]) >> 32);
        wide |= (highWord & 0x7FFFFFFFu) >= NarrowHighWord;
    }
    return wide == 0;
}

SD_VECTOR_CLONES
void StoreNarrow(VoiceRun& run, const Block& b, int32_t count)
{
    int16_t* signal = run.Signal + run.Position;
    int16_t* left = run.Left + run.Position;
    int16_t* right = run.Right + run.Position;
    for (int32_t k = 0; k < count; ++k) {
        const auto a = static_cast<int32_t>(b.X[k] * SampleScale);
        const auto c = static_cast<int32_t>(b.Y[k] * SampleScale);
        signal[k] = AddWrapped(signal[k], a);
        left[k] = AddWrapped(left[k], a);
        right[k] = AddWrapped(right[k], c);
    }
    run.Position += count;
}

// How many of the block's samples the buffers still take from the run's position on.
int32_t RoomFor(const VoiceRun& run, const Block& b)
{
    const int32_t room = run.Position < BufferLength ? BufferLength - run.Position : 0;
    return std::min(b.Length, room);
}

void StoreBlock(VoiceRun& run, const Block& b)
{
    const int32_t count = RoomFor(run, b);
    if (AllNarrow(b.X, count) && AllNarrow(b.Y, count)) {
        StoreNarrow(run, b, count);
        return;
    }
    for (int32_t k = 0; k < count; ++k)
        StoreSample(run, TruncScaled(b.X[k]), TruncScaled(b.Y[k]));
}

// VoiceWork::Check: where the voice's chain (X, Y) and the shadow chain truncate apart, the
// difference, so that outputs holding the shadow's samples come to hold the voice's.
void StoreDifferences(VoiceRun& run, const Block& b)
{
    const int32_t count = RoomFor(run, b);
    for (int32_t k = 0; k < count; ++k) {
        const int64_t a = TruncScaled(b.X[k]) - TruncScaled(b.ShadowX[k]);
        const int64_t c = TruncScaled(b.Y[k]) - TruncScaled(b.ShadowY[k]);
        StoreSample(run, a, c);
    }
}

void LoadResonators(const ResonatorStates& states, Resonator (&res)[3])
{
    for (int r = 0; r < 3; ++r)
        res[r] = { states[2 * r], states[2 * r + 1] };
}

void SaveResonators(const Resonator (&res)[3], ResonatorStates& states)
{
    for (int r = 0; r < 3; ++r) {
        states[2 * r] = res[r].Re;
        states[2 * r + 1] = res[r].Im;
    }
}

// VoiceWork::Check: the shadow chain on the block's input, into ShadowX and ShadowY.
void ResonateShadow(VoiceRun& run, Block& b)
{
    Resonator shadow[3];
    LoadResonators(run.Shadow, shadow);
    Resonate(shadow, b, b.ShadowX, b.ShadowY);
    SaveResonators(shadow, run.Shadow);
}

void GeneratePhases(VoiceRun& run, VoiceState& state, int32_t length, bool drawsUnread)
{
    Block& b = *run.Block;
    b.Length = length;
    const long double sr = SampleFormat.SampleRate;
    StepPhaseParameters(state, b, run.Seed, sr, drawsUnread);
    ComputePitchSteps(b, static_cast<double>(sr));
    AdvancePitchPhase(state, b);
    run.Position += RoomFor(run, b);
}

void GenerateBlock(VoiceRun& run, VoiceState& state, int32_t length)
{
    Block& b = *run.Block;
    b.Length = length;
    const long double sr = SampleFormat.SampleRate;
    StepParameters(state, b, run.Seed, sr);
    ComputePitchSteps(b, static_cast<double>(sr));
    StepPitchPhase(state, b);
    ComputeCarrier(b);
    AddNoise(b);
    ComputeTone(b);
    ComputePoles(b);
    Resonator res[3];
    LoadResonators(ResonatorStatesOf(state), res);
    if (run.Work == VoiceWork::Check) {
        ResonateShadow(run, b);
        Resonate(res, b, b.X, b.Y);
        StoreDifferences(run, b);
    } else {
        Resonate(res, b, b.X, b.Y);
        StoreBlock(run, b);
    }
    ResonatorStates states;
    SaveResonators(res, states);
    SetResonatorStates(state, states);
}

bool ShadowAgrees(const VoiceRun& run, const VoiceState& state)
{
    const ResonatorStates states = ResonatorStatesOf(state);
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (std::bit_cast<uint64_t>(states[i]) != std::bit_cast<uint64_t>(run.Shadow[i]))
            return false;
    }
    return true;
}

int32_t BlockAt(int32_t done, int32_t count)
{
    return count - done < BlockLength ? count - done : BlockLength;
}

void GenerateSamples(VoiceRun& run, VoiceState& state, int32_t count)
{
    if (run.Work == VoiceWork::Phases) {
        const bool drawsUnread = SkipUnreadFields(state, *run.Block, run.Seed, count);
        for (int32_t done = 0; done < count; done += BlockLength)
            GeneratePhases(run, state, BlockAt(done, count), drawsUnread);
        return;
    }
    for (int32_t done = 0; done < count; done += BlockLength) {
        if (run.Work == VoiceWork::Check && (run.Agreed || ShadowAgrees(run, state))) {
            run.Agreed = true;
            return;
        }
        if (run.Final && run.Position >= BufferLength) {
            run.Seed = LeapOfRandom(static_cast<uint32_t>(2 * (count - done))).From(run.Seed);
            return;
        }
        GenerateBlock(run, state, BlockAt(done, count));
    }
}

} // namespace

ResonatorStates ResonatorStatesOf(const VoiceState& s)
{
    return { static_cast<double>(s.Formant1Re), static_cast<double>(s.Formant1Im),
        static_cast<double>(s.Formant2Re), static_cast<double>(s.Formant2Im),
        static_cast<double>(s.Formant3Re), static_cast<double>(s.Formant3Im) };
}

void SetResonatorStates(VoiceState& s, const ResonatorStates& resonators)
{
    s.Formant1Re = resonators[0];
    s.Formant1Im = resonators[1];
    s.Formant2Re = resonators[2];
    s.Formant2Im = resonators[3];
    s.Formant3Re = resonators[4];
    s.Formant3Im = resonators[5];
}

VoiceRun ProgramVoice()
{
    VoiceRun run;
    run.Seed = RandSeed;
    run.Position = SynthPosition;
    run.Signal = SignalBuffer;
    run.Left = LeftBuffer;
    run.Right = RightBuffer;
    run.Block = &ProgramBlock;
    return run;
}

void LeaveProgramVoice(const VoiceRun& run)
{
    RandSeed = run.Seed;
    SynthPosition = run.Position;
}

long double WrapPhase(long double value)
{
    long double r = value;
    if (value < 0)
        r = value + 1;
    if (value >= 1)
        r = value - 1;
    return r;
}

void RampVoice(VoiceRun& run, VoiceState& state, const VoiceParams& targets, int32_t count)
{
    if (count == 0) {
        state = VoiceState{};
        state.Current = targets;
        return;
    }
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        state.Increment[i] = (targets[i] - state.Current[i]) / count;
    if (count > 0)
        GenerateSamples(run, state, count);
}

void RampVoice(VoiceState& state, VoiceParams targets, int32_t count)
{
    VoiceRun run = ProgramVoice();
    RampVoice(run, state, targets, count);
    LeaveProgramVoice(run);
}

void GenerateSample(VoiceState& state)
{
    VoiceRun run = ProgramVoice();
    GenerateSamples(run, state, 1);
    LeaveProgramVoice(run);
}

void Resonate(long double& x, long double& y, long double& re, long double& im,
    long double frequency, long double damping, long double gain)
{
    re = re + x * gain;
    im = im + y * gain;
    const long double radius = 1 - damping;
    const long double poleRe = radius * std::cos(std::numbers::pi_v<long double> * frequency);
    const long double poleIm = radius * std::sin(std::numbers::pi_v<long double> * frequency);
    const long double turnedRe = re * poleRe - im * poleIm;
    im = re * poleIm + im * poleRe;
    re = turnedRe;
    x = x + re;
    y = y + im;
}

void EmitSample(long double x, long double y)
{
    if (SynthPosition >= BufferLength)
        return;
    VoiceRun run = ProgramVoice();
    StoreSample(run, Trunc(x * 65536), Trunc(y * 65536));
    LeaveProgramVoice(run);
}
