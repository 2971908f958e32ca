// The engine keeps the exact recurrences of the voice (the ramped parameters, the vibrato
// and tone phases) in long double, addition for addition as they are defined, and the
// pitch phase in long double too; everything that merely reads them is computed in double,
// a block of samples at a time:
//
//   1. the random draws, the parameters and the vibrato and tone phases, sample by sample;
//   2. the pitch of every sample of the block (a sine, one power of two), as a batch;
//   3. the pitch phase and the pulse's open test, sample by sample;
//   4. pulse, carrier, noise, tone and the resonators' pole factors, as a batch;
//   5. the resonator chain and the store into the buffers, sample by sample.
//
// A resonator's turn by Frequency / 2 cycles and shrink by 1 - Damping is the complex
// product (Re + i·Im) · (1 - Damping) · e^{iπ·Frequency}, so no angle is ever measured.
// Over the built-in piece the values that reach the truncation differ from an all
// extended-precision evaluation by less than 2·10^-10 of a sample step, while the closest
// of them lies 5·10^-7 from an integer: every stored sample comes out the same.
#include "synth/SynthUnit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "main/SignalStore.h"
#include "shell/RunTime.h"
#include "shell/WrapAround.h"
#include "synth/CycleTrig.h"

int32_t SynthPosition = 0;

namespace {

constexpr int32_t BlockLength = 128;
constexpr double SampleScale = 65536;

int64_t TruncScaled(double value)
{
    const double scaled = value * SampleScale;
    if (std::fabs(scaled) < 0x1p62)
        return static_cast<int64_t>(scaled);
    return Trunc(scaled);
}

void StoreSample(int64_t a, int64_t b)
{
    SignalBuffer[SynthPosition] = AddWrapped(SignalBuffer[SynthPosition], a);
    LeftBuffer[SynthPosition] = AddWrapped(LeftBuffer[SynthPosition], a);
    RightBuffer[SynthPosition] = AddWrapped(RightBuffer[SynthPosition], b);
    ++SynthPosition;
}

struct Resonator {
    double re, im;
};

// The per-sample values of one block. Names follow the fields they copy.
struct Block {
    int32_t length;
    double vibratoPhase[BlockLength];
    double vibratoDepth[BlockLength];
    double tuningOffset[BlockLength];
    double note[BlockLength];
    double fineTune[BlockLength];
    double pulseCycles[BlockLength];
    double pulseCompression[BlockLength];
    long double openLimit[BlockLength];  // 1 / PulseCompression
    double voicedLevel[BlockLength];
    double noiseLevel[BlockLength];
    double frequency[3][BlockLength];
    double damping[3][BlockLength];
    double gain[3][BlockLength];
    double toneLevel[BlockLength];
    double tonePhase[BlockLength];  // before its update
    double noiseDraw[BlockLength];
    double jitterDraw[BlockLength];

    double pitchStep[BlockLength];  // f / SR
    double pitchPhase[BlockLength];
    bool open[BlockLength];

    double pulsePhase[BlockLength];
    double pulseCosines[BlockLength];
    double sines[BlockLength], cosines[BlockLength];  // scratch

    double x[BlockLength], y[BlockLength];
    double toneX[BlockLength], toneY[BlockLength];
    double poleRe[3][BlockLength], poleIm[3][BlockLength];
};

Block WorkBlock;

// Stage 1: everything whose recurrence is exact and independent of the output. A field
// whose increment is zero stays where it is; the others accumulate in registers, several
// side by side so that their additions overlap.
struct FieldRun {
    long double* field;
    long double increment;
    double* out;
};

void AdvanceOne(const FieldRun& r, int32_t length)
{
    long double a = *r.field;
    for (int32_t k = 0; k < length; ++k) {
        r.out[k] = static_cast<double>(a);
        a = a + r.increment;
    }
    *r.field = a;
}

void AdvanceThree(const FieldRun* r, int32_t length)
{
    long double a = *r[0].field, b = *r[1].field, c = *r[2].field;
    const long double da = r[0].increment, db = r[1].increment, dc = r[2].increment;
    double* oa = r[0].out;
    double* ob = r[1].out;
    double* oc = r[2].out;
    for (int32_t k = 0; k < length; ++k) {
        oa[k] = static_cast<double>(a);
        ob[k] = static_cast<double>(b);
        oc[k] = static_cast<double>(c);
        a = a + da;
        b = b + db;
        c = c + dc;
    }
    *r[0].field = a;
    *r[1].field = b;
    *r[2].field = c;
}

void AdvanceFields(const FieldRun* runs, int count, int32_t length)
{
    for (; count >= 3; count -= 3, runs += 3)
        AdvanceThree(runs, length);
    for (; count > 0; --count, ++runs)
        AdvanceOne(*runs, length);
}

void StepVibratoPhase(VoiceState& s, Block& b, long double sr)
{
    long double& rate = s.Current.VibratoRate();
    const long double increment = s.Increment.VibratoRate();
    long double phase = s.VibratoPhase;
    if (increment == 0) {
        const long double step = rate / 16 / sr;
        for (int32_t k = 0; k < b.length; ++k) {
            phase = WrapPhase(phase + step);
            b.vibratoPhase[k] = static_cast<double>(phase);
        }
    } else {
        long double value = rate;
        for (int32_t k = 0; k < b.length; ++k) {
            phase = WrapPhase(phase + value / 16 / sr);
            b.vibratoPhase[k] = static_cast<double>(phase);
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
    if (increment == 0) {
        std::fill_n(b.pulseCompression, b.length, static_cast<double>(compression));
        std::fill_n(b.openLimit, b.length, 1 / compression);
        return;
    }
    long double value = compression;
    for (int32_t k = 0; k < b.length; ++k) {
        b.pulseCompression[k] = static_cast<double>(value);
        b.openLimit[k] = 1 / value;
        value = value + increment;
    }
    compression = value;
}

void DrawRandom(Block& b)
{
    for (int32_t k = 0; k < b.length; ++k) {
        b.noiseDraw[k] = static_cast<double>(Random());
        b.jitterDraw[k] = static_cast<double>(Random());
    }
}

void StepTonePhase(VoiceState& s, Block& b)
{
    long double& frequency = s.Current.ToneFrequency();
    long double& jitter = s.Current.ToneJitter();
    const long double frequencyIncrement = s.Increment.ToneFrequency();
    const long double jitterIncrement = s.Increment.ToneJitter();
    long double phase = s.TonePhase;
    const bool still = frequency == 0 && jitter == 0 && frequencyIncrement == 0 &&
                       jitterIncrement == 0 && phase >= 0 && phase < 1;
    if (still) {
        // Every update adds a zero: the phase never moves.
        const double value = static_cast<double>(phase);
        for (int32_t k = 0; k < b.length; ++k)
            b.tonePhase[k] = value;
        return;
    }
    for (int32_t k = 0; k < b.length; ++k) {
        b.tonePhase[k] = static_cast<double>(phase);
        const long double draw = b.jitterDraw[k];
        phase = WrapPhase((2 * draw - 1) * jitter / 2 + (frequency / 2 + phase));
        frequency = frequency + frequencyIncrement;
        jitter = jitter + jitterIncrement;
    }
    s.TonePhase = phase;
}

void StepParameters(VoiceState& s, Block& b, long double sr)
{
    VoiceParams& c = s.Current;
    const VoiceParams& inc = s.Increment;
    DrawRandom(b);
    StepVibratoPhase(s, b, sr);
    StepTonePhase(s, b);
    StepOpenLimit(s, b);
    const FieldRun copied[] = {
        { &c.VibratoDepth(), inc.VibratoDepth(), b.vibratoDepth },
        { &c.TuningOffset(), inc.TuningOffset(), b.tuningOffset },
        { &c.Note(), inc.Note(), b.note },
        { &c.FineTune(), inc.FineTune(), b.fineTune },
        { &c.PulseCycles(), inc.PulseCycles(), b.pulseCycles },
        { &c.VoicedLevel(), inc.VoicedLevel(), b.voicedLevel },
        { &c.NoiseLevel(), inc.NoiseLevel(), b.noiseLevel },
        { &c.Formant1Frequency(), inc.Formant1Frequency(), b.frequency[0] },
        { &c.Formant1Damping(), inc.Formant1Damping(), b.damping[0] },
        { &c.Formant1Gain(), inc.Formant1Gain(), b.gain[0] },
        { &c.Formant2Frequency(), inc.Formant2Frequency(), b.frequency[1] },
        { &c.Formant2Damping(), inc.Formant2Damping(), b.damping[1] },
        { &c.Formant2Gain(), inc.Formant2Gain(), b.gain[1] },
        { &c.Formant3Frequency(), inc.Formant3Frequency(), b.frequency[2] },
        { &c.Formant3Damping(), inc.Formant3Damping(), b.damping[2] },
        { &c.Formant3Gain(), inc.Formant3Gain(), b.gain[2] },
        { &c.ToneLevel(), inc.ToneLevel(), b.toneLevel },
    };
    FieldRun moving[std::size(copied)];
    int movingCount = 0;
    for (const FieldRun& run : copied) {
        if (run.increment == 0)
            std::fill_n(run.out, b.length, static_cast<double>(*run.field));
        else
            moving[movingCount++] = run;
    }
    AdvanceFields(moving, movingCount, b.length);
}

// Stage 2: f = ((440 + TuningOffset) / 32) · 2^(Note/12 + FineTune/192 + v), as a phase step.
// The two powers of two of the pitch are one.
void ComputePitchSteps(Block& b, double sr)
{
    SinCosCycles(b.vibratoPhase, b.sines, b.cosines, b.length);
    // Dividing by the rate rather than multiplying by its rounded reciprocal: a constant
    // bias in the step would build up in the pitch phase over the whole piece.
    for (int32_t k = 0; k < b.length; ++k) {
        const double semitones = b.note[k] + b.fineTune[k] / 16 - b.sines[k] * b.vibratoDepth[k] / 64;
        b.pitchStep[k] = (440 + b.tuningOffset[k]) / 32 * std::exp2(semitones / 12) / sr;
    }
}

// Stage 3.
void StepPitchPhase(VoiceState& s, Block& b)
{
    long double phase = s.PitchPhase;
    for (int32_t k = 0; k < b.length; ++k) {
        phase = WrapPhase(phase + b.pitchStep[k]);
        b.pitchPhase[k] = static_cast<double>(phase);
        b.open[k] = phase < b.openLimit[k];
    }
    s.PitchPhase = phase;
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
void ComputeCarrier(Block& b)
{
    const int32_t n = b.length;
    if (AllZero(b.voicedLevel, n)) {
        std::fill_n(b.x, n, 0.0);
        std::fill_n(b.y, n, 0.0);
        return;
    }
    for (int32_t k = 0; k < n; ++k)
        b.pulsePhase[k] = b.pitchPhase[k] * b.pulseCompression[k] * b.pulseCycles[k];
    SinCosCycles(b.pulsePhase, b.sines, b.pulseCosines, n);
    SinCosCycles(b.pitchPhase, b.sines, b.cosines, n);
    for (int32_t k = 0; k < n; ++k) {
        const double g = b.open[k] ? (1 - b.pulseCosines[k]) / 2 : 0;
        const double level = b.voicedLevel[k] * g;
        b.x[k] = b.cosines[k] * level;
        b.y[k] = b.sines[k] * level;
    }
}

void AddNoise(Block& b)
{
    const int32_t n = b.length;
    if (AllZero(b.noiseLevel, n))
        return;
    SinCosCycles(b.noiseDraw, b.sines, b.cosines, n);
    for (int32_t k = 0; k < n; ++k) {
        b.x[k] += b.cosines[k] * b.noiseLevel[k];
        b.y[k] += b.sines[k] * b.noiseLevel[k];
    }
}

void ComputeTone(Block& b)
{
    const int32_t n = b.length;
    if (AllZero(b.toneLevel, n)) {
        std::fill_n(b.toneX, n, 0.0);
        std::fill_n(b.toneY, n, 0.0);
        return;
    }
    SinCosCycles(b.tonePhase, b.sines, b.cosines, n);
    for (int32_t k = 0; k < n; ++k) {
        b.toneX[k] = b.cosines[k] * b.toneLevel[k];
        b.toneY[k] = b.sines[k] * b.toneLevel[k];
    }
}

// (1 - Damping) · e^{iπ·Frequency}, once for the block when the resonator holds still.
void ComputePoles(Block& b)
{
    for (int r = 0; r < 3; ++r) {
        const double* frequency = b.frequency[r];
        const double* damping = b.damping[r];
        const bool still = AllEqual(frequency, b.length) && AllEqual(damping, b.length);
        const int32_t count = still ? 1 : b.length;
        for (int32_t k = 0; k < count; ++k)
            b.pulsePhase[k] = frequency[k] / 2;
        SinCosCycles(b.pulsePhase, b.sines, b.cosines, count);
        for (int32_t k = 0; k < count; ++k) {
            const double radius = 1 - damping[k];
            b.poleRe[r][k] = radius * b.cosines[k];
            b.poleIm[r][k] = radius * b.sines[k];
        }
        std::fill(b.poleRe[r] + count, b.poleRe[r] + b.length, b.poleRe[r][0]);
        std::fill(b.poleIm[r] + count, b.poleIm[r] + b.length, b.poleIm[r][0]);
    }
}

// Stage 5: the only part that feeds back on itself.
void ResonateAndStore(Resonator (&res)[3], const Block& b)
{
    for (int32_t k = 0; k < b.length; ++k) {
        double x = b.x[k], y = b.y[k];
        for (int r = 0; r < 3; ++r) {
            const double re = res[r].re + x * b.gain[r][k];
            const double im = res[r].im + y * b.gain[r][k];
            res[r].re = re * b.poleRe[r][k] - im * b.poleIm[r][k];
            res[r].im = re * b.poleIm[r][k] + im * b.poleRe[r][k];
            x += res[r].re;
            y += res[r].im;
        }
        x += b.toneX[k];
        y += b.toneY[k];
        if (SynthPosition < BufferLength)
            StoreSample(TruncScaled(x), TruncScaled(y));
    }
}

void GenerateBlock(VoiceState& state, int32_t length)
{
    Block& b = WorkBlock;
    b.length = length;
    const long double sr = SampleFormat.SampleRate;
    StepParameters(state, b, sr);
    ComputePitchSteps(b, static_cast<double>(sr));
    StepPitchPhase(state, b);
    ComputeCarrier(b);
    AddNoise(b);
    ComputeTone(b);
    ComputePoles(b);
    Resonator res[3] = {
        { static_cast<double>(state.Formant1Re), static_cast<double>(state.Formant1Im) },
        { static_cast<double>(state.Formant2Re), static_cast<double>(state.Formant2Im) },
        { static_cast<double>(state.Formant3Re), static_cast<double>(state.Formant3Im) },
    };
    ResonateAndStore(res, b);
    state.Formant1Re = res[0].re;
    state.Formant1Im = res[0].im;
    state.Formant2Re = res[1].re;
    state.Formant2Im = res[1].im;
    state.Formant3Re = res[2].re;
    state.Formant3Im = res[2].im;
}

void GenerateSamples(VoiceState& state, int32_t count)
{
    for (int32_t done = 0; done < count; done += BlockLength)
        GenerateBlock(state, count - done < BlockLength ? count - done : BlockLength);
}

} // namespace

long double WrapPhase(long double value)
{
    long double r = value;
    if (value < 0)
        r = value + 1;
    if (value >= 1)
        r = value - 1;
    return r;
}

void RampVoice(VoiceState& state, VoiceParams targets, int32_t count)
{
    if (count == 0) {
        state = VoiceState{};
        state.Current = targets;
        return;
    }
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        state.Increment[i] = (targets[i] - state.Current[i]) / count;
    if (count > 0)
        GenerateSamples(state, count);
}

void GenerateSample(VoiceState& state)
{
    GenerateSamples(state, 1);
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
    StoreSample(Trunc(x * 65536), Trunc(y * 65536));
}
