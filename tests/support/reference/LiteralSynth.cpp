/*
 * Synthesises a four-part sung piece one sample at a time in long double. BuildTestPiece sets
 * target parameters, RampVoice slides the voice towards them, and GenerateSample shapes pulse,
 * noise and tone through three resonators into EmitSample. The parts are added over one another in
 * the same buffers, and the echoes come last. One voice state and one random seed run through the
 * whole piece, so the order and number of calls affect the result.
 */
#include "support/reference/LiteralSynth.h"

#include <cmath>

#include "main/SignalStore.h"

namespace {

const long double TwoPi = 2 * 3.14159265358979323846264338327950288L;

// Adds modulo 65536 instead of clipping: 32767 + 1 gives -32768. Unsigned arithmetic keeps the
// wrap well defined, and only the addend's low 16 bits count.
int16_t AddWrapped(int16_t value, int64_t addend)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(value) +
                                                      static_cast<uint16_t>(addend)));
}

// NoteOffset is in semitones and LeadIn in samples. A VibratoRate of 48 is 48 / 16 = 3 Hz, and a
// VibratoDepth of 16 is 16 / 64 = a quarter of a semitone.
struct PartSetting {
    long double NoteOffset, FormantScale;
    int32_t LeadIn;
    long double VibratoRate, VibratoDepth;
};

const PartSetting Parts[4] = {
    { 41, 1.2L, 256, 48, 16 },
    { 41, 1.1L, 512, 47, 8 },
    { 38, 0.9L, 1024, 46, 8 },
    { 27, 0.7L, 2048, 45, 8 },
};

// By part, then step; each pair is the note for SingEe and then for SingAh, before the part's
// NoteOffset is added.
const int32_t Notes[4][8][2] = {
    { { 10, 12 }, { 14, 12 }, { 10, 7 }, { 9, 10 }, { 17, 14 }, { 10, 12 }, { 15, 14 }, { 12, 10 } },
    { { 2, 5 }, { 5, 5 }, { 5, 3 }, { 3, 5 }, { 5, 5 }, { 7, 9 }, { 12, 10 }, { 9, 5 } },
    { { 1, 0 }, { 1, 0 }, { 1, 1 }, { 3, 5 }, { 5, 1 }, { 5, 8 }, { 10, 8 }, { 8, 5 } },
    { { 9, 7 }, { 12, 7 }, { 4, 5 }, { 2, 0 }, { 12, 12 }, { 9, 7 }, { 2, 4 }, { 7, 0 } },
};

} // namespace

// The seed after 65535 steps of Random's generator from zero.
uint32_t StartUpRandSeed()
{
    uint32_t seed = 0;
    for (int k = 0; k < 65535; ++k)
        seed = seed * 134775813u + 1u;
    return seed;
}

LiteralSynth::LiteralSynth(uint32_t randSeed, int32_t sampleRate)
    : Signal(BufferLength), Left(BufferLength), Right(BufferLength), Seed(randSeed),
      SampleRate(sampleRate)
{
}

// The seed wraps modulo 2^32, so the result is at least 0 and below 1.
long double LiteralSynth::Random()
{
    Seed = Seed * 134775813u + 1u;
    return static_cast<long double>(Seed) / 4294967296.0L;
}

// Phases are counted in turns. Only one turn is corrected, so the value must be at least -1 and
// below 2: 1.25 becomes 0.25.
long double LiteralSynth::WrapPhase(long double value)
{
    long double r = value;
    if (value < 0)
        r = value + 1;
    if (value >= 1)
        r = value - 1;
    return r;
}

// A count of 0 replaces the whole state, phases and resonators included, and emits nothing.
// Otherwise each field moves in a straight line from its present value and `count` samples are
// produced; unchanged targets simply hold the sound.
void LiteralSynth::RampVoice(VoiceState& state, VoiceParams targets, int32_t count)
{
    if (count == 0) {
        state = VoiceState{};
        state.Current = targets;
        return;
    }
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        state.Increment[i] = (targets[i] - state.Current[i]) / count;
    for (int32_t k = 0; k < count; ++k)
        GenerateSample(state);
}

void LiteralSynth::GenerateSample(VoiceState& s)
{
    const long double sr = SampleRate;
    const VoiceParams& c = s.Current;
    s.VibratoPhase = WrapPhase(s.VibratoPhase + c.VibratoRate() / 16 / sr);
    const long double v = -sinl(TwoPi * s.VibratoPhase) * c.VibratoDepth() / 64 / 12;
    // Note 0 is 440 / 32 = 13.75 Hz and 12 notes make an octave: note 51 gives 13.75 * 2^4.25,
    // about 261.6 Hz. FineTune counts sixteenths of a semitone.
    const long double f = ((440 + c.TuningOffset()) / powl(2, 5)) * powl(2, c.Note() / 12) *
                          powl(2, c.FineTune() / 16 / 12 + v);
    s.PitchPhase = WrapPhase(s.PitchPhase + f / sr);
    long double g;
    // The pulse fills the first 1 / PulseCompression of the period and the rest is silent: at 2
    // the second half is zero, at 1 nothing is cut.
    if (s.PitchPhase >= 1 / c.PulseCompression())
        g = 0;
    else
        g = (1 - cosl(TwoPi * s.PitchPhase * c.PulseCompression() * c.PulseCycles())) / 2;
    long double x = cosl(TwoPi * s.PitchPhase) * c.VoicedLevel() * g;
    long double y = sinl(TwoPi * s.PitchPhase) * c.VoicedLevel() * g;
    // One draw sets the angle of noise of fixed size. Both draws in this method happen even at
    // zero levels, so the random sequence does not depend on the levels.
    long double r = Random();
    x = x + cosl(TwoPi * r) * c.NoiseLevel();
    y = y + sinl(TwoPi * r) * c.NoiseLevel();
    // The resonators are in series: each one changes x and y, and the next takes them as input.
    Resonate(x, y, s.Formant1Re, s.Formant1Im, c.Formant1Frequency(), c.Formant1Damping(), c.Formant1Gain());
    Resonate(x, y, s.Formant2Re, s.Formant2Im, c.Formant2Frequency(), c.Formant2Damping(), c.Formant2Gain());
    Resonate(x, y, s.Formant3Re, s.Formant3Im, c.Formant3Frequency(), c.Formant3Damping(), c.Formant3Gain());
    x = x + cosl(TwoPi * s.TonePhase) * c.ToneLevel();
    y = y + sinl(TwoPi * s.TonePhase) * c.ToneLevel();
    r = Random();
    s.TonePhase = WrapPhase((2 * r - 1) * c.ToneJitter() / 2 + (c.ToneFrequency() / 2 + s.TonePhase));
    // Stepped after the sample is computed, so a ramp's first sample still has the old values and
    // the target is reached after its last.
    for (int i = 0; i < VoiceParams::FieldCount; ++i)
        s.Current[i] = s.Current[i] + s.Increment[i];
    EmitSample(x, y);
}

// Adds the input to a stored vector, shrinks it by the damping and turns it by half of
// `frequency`, in turns. At 22050 Hz, 730 / 11025 turns 0.0331 a sample, which is 730 Hz.
void LiteralSynth::Resonate(long double& x, long double& y, long double& re, long double& im,
    long double frequency, long double damping, long double gain)
{
    re = re + x * gain;
    im = im + y * gain;
    long double m = hypotl(re, im);
    long double a = atan2l(im, re) / TwoPi;
    m = m * (1 - damping);
    a = WrapPhase(a + frequency / 2);
    re = m * cosl(TwoPi * a);
    im = m * sinl(TwoPi * a);
    x = x + re;
    y = y + im;
}

void LiteralSynth::EmitSample(long double x, long double y)
{
    // Past the end samples are dropped, but the voice and the seed have still advanced.
    if (Position >= BufferLength)
        return;
    if (Trace) {
        Trace->push_back(x * 65536);
        Trace->push_back(y * 65536);
    }
    // Truncates towards zero after scaling: 0.00013 gives 8.5, stored as 8. At 0.5 the result is
    // 32768, which already wraps.
    const int64_t a = static_cast<int64_t>(truncl(x * 65536));
    const int64_t b = static_cast<int64_t>(truncl(y * 65536));
    Signal[Position] = AddWrapped(Signal[Position], a);
    Left[Position] = AddWrapped(Left[Position], a);
    Right[Position] = AddWrapped(Right[Position], b);
    Position = Position + 1;
}

// Glides to the new note and formants, swells, then settles as the noise fades: 2048 + 1024 + 4096
// = 7168 samples. `targets` is the caller's, so its last levels carry into the next sound.
void LiteralSynth::SingEe(VoiceState& state, VoiceParams& targets, long double note, long double scale)
{
    targets.Note() = note;
    targets.FineTune() = 0;
    targets.Formant1Frequency() = 270.0L / 11025.0L * scale;
    targets.Formant2Frequency() = 2290.0L / 11025.0L * scale;
    targets.Formant3Frequency() = 3010.0L / 11025.0L * scale;
    targets.NoiseLevel() = 0.00013L;
    RampVoice(state, targets, 2048);
    targets.VoicedLevel() = 0.003L;
    RampVoice(state, targets, 1024);
    targets.FineTune() = 0;
    targets.VoicedLevel() = 0.002L;
    targets.NoiseLevel() = 0;
    RampVoice(state, targets, 4096);
}

// The same three ramps as SingEe, with other formants and a little less noise.
void LiteralSynth::SingAh(VoiceState& state, VoiceParams& targets, long double note, long double scale)
{
    targets.Note() = note;
    targets.FineTune() = 0;
    targets.Formant1Frequency() = 730.0L / 11025.0L * scale;
    targets.Formant2Frequency() = 1090.0L / 11025.0L * scale;
    targets.Formant3Frequency() = 2440.0L / 11025.0L * scale;
    targets.NoiseLevel() = 0.0001L;
    RampVoice(state, targets, 2048);
    targets.VoicedLevel() = 0.003L;
    RampVoice(state, targets, 1024);
    targets.FineTune() = 0;
    targets.VoicedLevel() = 0.002L;
    targets.NoiseLevel() = 0;
    RampVoice(state, targets, 4096);
}

// The line keeps the output, not the input, so echoes repeat: 1000 returns as 500, then 250.
// `delay` must be from 1 to 65536.
void LiteralSynth::AddEcho(std::vector<int16_t>& buffer, int32_t delay)
{
    std::vector<int16_t> line(65536);
    for (int32_t k = 0; k < delay; ++k)
        line[k] = 0;
    int32_t k = 0;
    for (int32_t n = 0; n < BufferLength; ++n) {
        const int16_t h = static_cast<int16_t>(line[k] / 2);
        const int16_t y = AddWrapped(buffer[n], h);
        line[k] = y;
        buffer[n] = y;
        k = k + 1;
        if (k == delay)
            k = 0;
    }
}

void LiteralSynth::BuildTestPiece()
{
    // Cleared because EmitSample adds to what is there.
    for (int32_t p = 0; p < BufferLength; ++p) {
        Signal[p] = 0;
        Left[p] = 0;
        Right[p] = 0;
    }
    // Replaces the rate given to the constructor.
    SampleRate = 22050;
    VoiceParams targets;
    targets.VibratoDepth() = 1024;
    targets.VibratoRate() = 1024;
    targets.Note() = 30;
    targets.FineTune() = 16;
    targets.PulseCycles() = 0.5L;
    targets.PulseCompression() = 1;
    targets.Formant1Frequency() = 730.0L / 11025.0L;
    targets.Formant1Damping() = 0.02L;
    targets.Formant1Gain() = 0.9L;
    targets.Formant2Frequency() = 1090.0L / 11025.0L;
    targets.Formant2Damping() = 0.02L;
    targets.Formant2Gain() = 0.5L;
    targets.Formant3Frequency() = 2440.0L / 11025.0L;
    targets.Formant3Damping() = 0.03L;
    targets.Formant3Gain() = 0.2L;
    VoiceState state;
    RampVoice(state, targets, 0);
    for (int part = 0; part < 4; ++part) {
        const PartSetting& setting = Parts[part];
        targets.VibratoRate() = setting.VibratoRate;
        targets.VibratoDepth() = setting.VibratoDepth;
        // Rewinds so that this part is mixed over the earlier ones. The voice state is kept, so
        // the lead-in glides from where the previous part ended.
        Position = 0;
        RampVoice(state, targets, setting.LeadIn);
        for (int step = 0; step < 8; ++step) {
            SingEe(state, targets, Notes[part][step][0] + setting.NoteOffset, setting.FormantScale);
            SingAh(state, targets, Notes[part][step][1] + setting.NoteOffset, setting.FormantScale);
            if (step == 3)
                RampVoice(state, targets, 8192);
        }
        RampVoice(state, targets, 16384);
        // The voice fades over 256 samples, then 8192 more let the resonators ring out.
        targets.VoicedLevel() = 0;
        RampVoice(state, targets, 256);
        targets.NoiseLevel() = 0;
        RampVoice(state, targets, 8192);
    }
    LeftBeforeEcho = Left;
    RightBeforeEcho = Right;
    // Different delays, about 91 and 113 ms, set the sides apart; Signal gets no echo.
    AddEcho(Left, 2000);
    AddEcho(Right, 2500);
}
