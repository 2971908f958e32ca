// The built-in four-part test piece: the score each part sings, then the echo.
#include "synth/TestPiece.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <exception>
#include <new>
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
// first costs its lane the Phases runs before it, each about a third of a part sung.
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

// A lane's own samples: its signal, left and right outputs in turn, BufferLength each.
constexpr int32_t LaneSampleCount = 3 * BufferLength;

// Where a lane's first part starts and where its last part ends, the engine's arrays it sings
// with, and the samples of a lane after the first (added into the program's buffers once it
// is checked).
struct LaneRun {
    VoiceState StartState;
    VoiceParams StartTargets;
    uint32_t StartSeed = 0;
    VoiceState EndState;
    uint32_t EndSeed = 0;
    int32_t EndPosition = 0;
    std::unique_ptr<int16_t[]> Samples;  // LaneSampleCount
    SynthBlockStore Block;
};

VoiceRun LaneVoice(LaneRun& lane)
{
    VoiceRun run;
    run.Block = lane.Block.get();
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

// The parts from `first` to `last` in turn; a check stops once its chains agree.
void SingParts(VoiceRun& run, VoiceState& state, VoiceParams& targets, int first, int last)
{
    for (int part = first; part <= last && !run.Agreed; ++part) {
        run.Final = part == PartCount - 1;  // the voice is dropped after the piece
        SingPart(run, state, targets, part);
    }
}

void SingLane(const Lane& lane, uint32_t seed, LaneRun& out)
{
    if (out.Samples)
        std::fill_n(out.Samples.get(), LaneSampleCount, 0);
    VoiceRun run = LaneVoice(out);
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
    SingParts(run, state, targets, lane.FirstPart, lane.LastPart);
    out.EndState = state;
    out.EndSeed = run.Seed;
    out.EndPosition = run.Position;
}

// The lane's samples made right for the resonators the lane before really left.
void CheckLane(const Lane& lane, LaneRun& run, const VoiceState& before)
{
    VoiceRun check = LaneVoice(run);
    check.Seed = run.StartSeed;
    check.Work = VoiceWork::Check;
    check.Shadow = ResonatorStatesOf(run.StartState);
    VoiceState state = run.StartState;
    SetResonatorStates(state, ResonatorStatesOf(before));
    VoiceParams targets = run.StartTargets;
    SingParts(check, state, targets, lane.FirstPart, lane.LastPart);
    // Chains that never agreed leave the lane's end state one sung from the wrong start: the
    // next lane's check starts from this one's real end.
    if (!check.Agreed)
        SetResonatorStates(run.EndState, ResonatorStatesOf(state));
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

// What the lanes sing with, made before any of them starts, so that no lane's thread
// allocates. False when the memory cannot be had.
bool PrepareLanes(LaneRun (&lanes)[LaneCount])
{
    try {
        for (int i = 0; i < LaneCount; ++i) {
            lanes[i].Block = NewSynthBlock();
            if (i > 0)
                lanes[i].Samples.reset(new int16_t[LaneSampleCount]);  // its thread writes it first
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Every part in turn on the calling thread with the program's own voice, which needs no
// memory of its own.
void SingPartsInTurn()
{
    VoiceRun run = ProgramVoice();
    VoiceParams targets = StartingTargets();
    VoiceState state;
    RampVoice(run, state, targets, 0);
    SingParts(run, state, targets, 0, PartCount - 1);
    LeaveProgramVoice(run);
}

// The lanes side by side, checked and added in.
void SingLanes(LaneRun (&lanes)[LaneCount])
{
    const uint32_t seed = RandSeed;
    {
        std::jthread threads[LaneCount - 1];
        for (int i = 1; i < LaneCount; ++i) {
            try {
                threads[i - 1] = std::jthread(SingLane, std::cref(Lanes[i]), seed, std::ref(lanes[i]));
            } catch (const std::exception&) {
                // No thread to be had (std::system_error, or std::bad_alloc for its state):
                // sung here instead.
                SingLane(Lanes[i], seed, lanes[i]);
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
    if (PrepareLanes(lanes))
        SingLanes(lanes);
    else
        SingPartsInTurn();
    AddEcho(LeftBuffer, 2000);
    AddEcho(RightBuffer, 2500);
}
