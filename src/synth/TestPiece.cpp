// The built-in four-part test piece: the score each part sings, then the echo.
#include "synth/TestPiece.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

#include "main/SignalStore.h"
#include "shell/RunTime.h"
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
void SingVowel(VoiceRun& run, VoiceState& state, VoiceParams& targets, long double note,
    long double scale, const Vowel& vowel)
{
    targets.Note() = note;
    targets.FineTune() = 0;
    targets.Formant1Frequency() = vowel.Formant1 * scale;
    targets.Formant2Frequency() = vowel.Formant2 * scale;
    targets.Formant3Frequency() = vowel.Formant3 * scale;
    targets.NoiseLevel() = vowel.BreathLevel;
    RampVoice(run, state, targets, 2048);
    targets.VoicedLevel() = 0.003L;
    RampVoice(run, state, targets, 1024);
    targets.FineTune() = 0;
    targets.VoicedLevel() = 0.002L;
    targets.NoiseLevel() = 0;
    RampVoice(run, state, targets, 4096);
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

void SingPart(VoiceRun& run, VoiceState& state, VoiceParams& targets, int part)
{
    const PartSetting& setting = PartSettings[part];
    targets.VibratoRate() = setting.VibratoRate;
    targets.VibratoDepth() = setting.VibratoDepth;
    run.Position = 0;
    RampVoice(run, state, targets, setting.LeadIn);
    for (int step = 0; step < StepCount; ++step) {
        const int32_t* notes = PartNotes[part][step];
        SingVowel(run, state, targets, notes[0] + setting.NoteOffset, setting.FormantScale, VowelEe);
        SingVowel(run, state, targets, notes[1] + setting.NoteOffset, setting.FormantScale, VowelAh);
        if (step == StepCount / 2 - 1)
            RampVoice(run, state, targets, 8192);  // hold the chord that ends the first half
    }
    RampVoice(run, state, targets, 16384);
    targets.VoicedLevel() = 0;
    RampVoice(run, state, targets, 256);
    targets.NoiseLevel() = 0;
    RampVoice(run, state, targets, 8192);
}

// The parts are sung in lanes side by side, each on a thread of its own but the first. A part
// starts where the one before it ends: its parameters, phases and generator come from a
// VoiceWork::Phases run over the parts before it, which leaves out the resonators. Those a
// lane starts at rest, where the part before leaves them decayed over 8448 silent samples by
// 0.98^8448 at least: after the lanes are joined, a VoiceWork::Check run from the states the
// part before really left mends every sample that differs, until the two chains agree (in the
// piece, within a part's first blocks, once its breath begins). So every sample is the one
// the parts sung one after another give. The first lane sings two parts: a part after the
// first costs its lane the Phases runs before it, each about 0.4 of a part sung.
struct Lane {
    int FirstPart, LastPart;
};
constexpr Lane Lanes[] = { { 0, 1 }, { 2, 2 }, { 3, 3 } };
constexpr int LaneCount = static_cast<int>(std::size(Lanes));

constexpr bool LanesSingEveryPartOnceInTurn()
{
    int next = 0;
    for (const Lane& lane : Lanes) {
        if (lane.FirstPart != next || lane.LastPart < next)
            return false;
        next = lane.LastPart + 1;
    }
    return next == PartCount;
}
static_assert(LanesSingEveryPartOnceInTurn());

// Where a lane's first part starts and where its last part ends, and the samples of a lane
// after the first (added into the program's buffers once it is checked).
struct LaneRun {
    VoiceState StartState;
    VoiceParams StartTargets;
    uint32_t StartSeed = 0;
    VoiceState EndState;
    uint32_t EndSeed = 0;
    int32_t EndPosition = 0;
    std::unique_ptr<int16_t[]> Samples;  // signal, left, right: BufferLength each
};

VoiceRun LaneVoice(LaneRun& lane, SynthBlock* block)
{
    VoiceRun run;
    run.Block = block;
    if (lane.Samples) {
        run.Signal = lane.Samples.get();
        run.Left = run.Signal + BufferLength;
        run.Right = run.Left + BufferLength;
    } else {
        run.Signal = SignalBuffer;
        run.Left = LeftBuffer;
        run.Right = RightBuffer;
    }
    return run;
}

void SingLane(const Lane& lane, uint32_t seed, LaneRun& out)
{
    if (out.Samples)
        std::fill_n(out.Samples.get(), 3 * BufferLength, 0);
    const SynthBlockStore block = NewSynthBlock();
    VoiceRun run = LaneVoice(out, block.get());
    run.Seed = seed;
    VoiceParams targets = StartingTargets();
    VoiceState state;
    RampVoice(run, state, targets, 0);
    run.Work = VoiceWork::Phases;
    for (int part = 0; part < lane.FirstPart; ++part)
        SingPart(run, state, targets, part);
    out.StartState = state;
    out.StartTargets = targets;
    out.StartSeed = run.Seed;
    run.Work = VoiceWork::Sing;
    run.Final = &lane == &Lanes[LaneCount - 1];  // the voice is dropped after the piece
    for (int part = lane.FirstPart; part <= lane.LastPart; ++part)
        SingPart(run, state, targets, part);
    out.EndState = state;
    out.EndSeed = run.Seed;
    out.EndPosition = run.Position;
}

void SetResonators(VoiceState& state, const VoiceState& from)
{
    state.Formant1Re = from.Formant1Re;
    state.Formant1Im = from.Formant1Im;
    state.Formant2Re = from.Formant2Re;
    state.Formant2Im = from.Formant2Im;
    state.Formant3Re = from.Formant3Re;
    state.Formant3Im = from.Formant3Im;
}

// The lane's samples made right for the resonators the lane before really left.
void CheckLane(const Lane& lane, LaneRun& run, const VoiceState& before)
{
    const SynthBlockStore block = NewSynthBlock();
    VoiceRun check = LaneVoice(run, block.get());
    check.Seed = run.StartSeed;
    check.Work = VoiceWork::Check;
    check.Final = &lane == &Lanes[LaneCount - 1];
    const VoiceState& s = run.StartState;
    check.Shadow = { static_cast<double>(s.Formant1Re), static_cast<double>(s.Formant1Im),
        static_cast<double>(s.Formant2Re), static_cast<double>(s.Formant2Im),
        static_cast<double>(s.Formant3Re), static_cast<double>(s.Formant3Im) };
    VoiceState state = run.StartState;
    SetResonators(state, before);
    VoiceParams targets = run.StartTargets;
    for (int part = lane.FirstPart; part <= lane.LastPart && !check.Agreed; ++part)
        SingPart(check, state, targets, part);
    if (!check.Agreed)
        SetResonators(run.EndState, state);
}

void AddLane(const LaneRun& lane)
{
    const int16_t* samples = lane.Samples.get();
    int16_t* buffers[3] = { SignalBuffer, LeftBuffer, RightBuffer };
    for (int16_t* buffer : buffers) {
        for (int32_t n = 0; n < BufferLength; ++n)
            buffer[n] = AddWrapped(buffer[n], samples[n]);
        samples += BufferLength;
    }
}

// 65536 slots of 16 bits: too large for the stack of a small thread.
constexpr int32_t EchoLineLength = 65536;
int16_t EchoLine[EchoLineLength];

} // namespace

void SingEe(VoiceState& state, VoiceParams& targets, long double note, long double scale)
{
    VoiceRun run = ProgramVoice();
    SingVowel(run, state, targets, note, scale, VowelEe);
    LeaveProgramVoice(run);
}

void SingAh(VoiceState& state, VoiceParams& targets, long double note, long double scale)
{
    VoiceRun run = ProgramVoice();
    SingVowel(run, state, targets, note, scale, VowelAh);
    LeaveProgramVoice(run);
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
    LaneRun lanes[LaneCount];
    for (int i = 1; i < LaneCount; ++i)
        lanes[i].Samples.reset(new int16_t[3 * BufferLength]);  // each lane's thread writes it first
    const uint32_t seed = RandSeed;
    {
        std::jthread threads[LaneCount - 1];
        for (int i = 1; i < LaneCount; ++i) {
            try {
                threads[i - 1] = std::jthread(SingLane, std::cref(Lanes[i]), seed, std::ref(lanes[i]));
            } catch (const std::system_error&) {
                SingLane(Lanes[i], seed, lanes[i]);  // no thread to be had: sung here instead
            }
        }
        SingLane(Lanes[0], seed, lanes[0]);
    }
    for (int i = 1; i < LaneCount; ++i) {
        CheckLane(Lanes[i], lanes[i], lanes[i - 1].EndState);
        AddLane(lanes[i]);
    }
    RandSeed = lanes[LaneCount - 1].EndSeed;
    SynthPosition = lanes[LaneCount - 1].EndPosition;
    AddEcho(LeftBuffer, 2000);
    AddEcho(RightBuffer, 2500);
}
