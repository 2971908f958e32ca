// The built-in four-part test piece: the score each part sings, then the echo.
#include "synth/TestPiece.h"

#include <cstring>

#include "main/SignalStore.h"
#include "shell/WrapAround.h"
#include "synth/SynthUnit.h"

namespace {

struct Vowel {
    long double Formant1, Formant2, Formant3;
    long double BreathLevel;
};

const Vowel VowelEe = { 270.0L / 11025.0L, 2290.0L / 11025.0L, 3010.0L / 11025.0L, 0.00013L };
const Vowel VowelAh = { 730.0L / 11025.0L, 1090.0L / 11025.0L, 2440.0L / 11025.0L, 0.0001L };

// Breath and glide, voiced attack, then the sustained level as the breath fades.
void SingVowel(VoiceState& state, VoiceParams& targets, long double note, long double scale,
    const Vowel& vowel)
{
    targets.Note() = note;
    targets.FineTune() = 0;
    targets.Formant1Frequency() = vowel.Formant1 * scale;
    targets.Formant2Frequency() = vowel.Formant2 * scale;
    targets.Formant3Frequency() = vowel.Formant3 * scale;
    targets.NoiseLevel() = vowel.BreathLevel;
    RampVoice(state, targets, 2048);
    targets.VoicedLevel() = 0.003L;
    RampVoice(state, targets, 1024);
    targets.FineTune() = 0;
    targets.VoicedLevel() = 0.002L;
    targets.NoiseLevel() = 0;
    RampVoice(state, targets, 4096);
}

struct PartSetting {
    long double NoteOffset;
    long double FormantScale;
    int32_t LeadIn;
    long double VibratoRate;
    long double VibratoDepth;
};

constexpr int PartCount = 4;
constexpr int StepCount = 8;

const PartSetting PartSettings[PartCount] = {
    { 41, 1.2L, 256, 48, 16 },
    { 41, 1.1L, 512, 47, 8 },
    { 38, 0.9L, 1024, 46, 8 },
    { 27, 0.7L, 2048, 45, 8 },
};

// Per part, per step: the note of the /i/, then the note of the /a/.
constexpr int32_t PartNotes[PartCount][StepCount][2] = {
    { { 10, 12 }, { 14, 12 }, { 10, 7 }, { 9, 10 }, { 17, 14 }, { 10, 12 }, { 15, 14 }, { 12, 10 } },
    { { 2, 5 }, { 5, 5 }, { 5, 3 }, { 3, 5 }, { 5, 5 }, { 7, 9 }, { 12, 10 }, { 9, 5 } },
    { { 1, 0 }, { 1, 0 }, { 1, 1 }, { 3, 5 }, { 5, 1 }, { 5, 8 }, { 10, 8 }, { 8, 5 } },
    { { 9, 7 }, { 12, 7 }, { 4, 5 }, { 2, 0 }, { 12, 12 }, { 9, 7 }, { 2, 4 }, { 7, 0 } },
};

VoiceParams StartingTargets()
{
    VoiceParams t;
    t.VibratoDepth() = 1024;
    t.VibratoRate() = 1024;
    t.Note() = 30;
    t.FineTune() = 16;
    t.PulseCycles() = 0.5L;
    t.PulseCompression() = 1;
    t.Formant1Frequency() = 730.0L / 11025.0L;
    t.Formant1Damping() = 0.02L;
    t.Formant1Gain() = 0.9L;
    t.Formant2Frequency() = 1090.0L / 11025.0L;
    t.Formant2Damping() = 0.02L;
    t.Formant2Gain() = 0.5L;
    t.Formant3Frequency() = 2440.0L / 11025.0L;
    t.Formant3Damping() = 0.03L;
    t.Formant3Gain() = 0.2L;
    return t;
}

void SingPart(VoiceState& state, VoiceParams& targets, int part)
{
    const PartSetting& setting = PartSettings[part];
    targets.VibratoRate() = setting.VibratoRate;
    targets.VibratoDepth() = setting.VibratoDepth;
    SynthPosition = 0;
    RampVoice(state, targets, setting.LeadIn);
    for (int step = 0; step < StepCount; ++step) {
        SingEe(state, targets, PartNotes[part][step][0] + setting.NoteOffset, setting.FormantScale);
        SingAh(state, targets, PartNotes[part][step][1] + setting.NoteOffset, setting.FormantScale);
        if (step == StepCount / 2 - 1)
            RampVoice(state, targets, 8192);  // hold the chord that ends the first half
    }
    RampVoice(state, targets, 16384);
    targets.VoicedLevel() = 0;
    RampVoice(state, targets, 256);
    targets.NoiseLevel() = 0;
    RampVoice(state, targets, 8192);
}

// 65536 slots of 16 bits: too large for the stack of a small thread.
constexpr int32_t EchoLineLength = 65536;
int16_t EchoLine[EchoLineLength];

} // namespace

void SingEe(VoiceState& state, VoiceParams& targets, long double note, long double scale)
{
    SingVowel(state, targets, note, scale, VowelEe);
}

void SingAh(VoiceState& state, VoiceParams& targets, long double note, long double scale)
{
    SingVowel(state, targets, note, scale, VowelAh);
}

void AddEcho(int16_t* buffer, int32_t delay)
{
    if (delay < 1 || delay > EchoLineLength)
        return;  // the line could not hold it
    std::memset(EchoLine, 0, sizeof(int16_t) * delay);
    int32_t k = 0;
    for (int32_t n = 0; n < BufferLength; ++n) {
        const int16_t half = static_cast<int16_t>(EchoLine[k] / 2);  // toward zero
        const int16_t y = AddWrapped(buffer[n], half);
        EchoLine[k] = y;
        buffer[n] = y;
        if (++k == delay)
            k = 0;
    }
}

void BuildTestPiece()
{
    std::memset(SignalBuffer, 0, sizeof SignalBuffer);
    std::memset(LeftBuffer, 0, sizeof LeftBuffer);
    std::memset(RightBuffer, 0, sizeof RightBuffer);
    SampleFormat.SampleRate = 22050;
    VoiceParams targets = StartingTargets();
    VoiceState state;
    RampVoice(state, targets, 0);
    for (int part = 0; part < PartCount; ++part)
        SingPart(state, targets, part);
    AddEcho(LeftBuffer, 2000);
    AddEcho(RightBuffer, 2500);
}
