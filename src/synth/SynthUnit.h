// The singing synthesiser; the piece it sings at start is in synth/TestPiece.
//
// A voice is a raised-cosine pulse on a complex carrier at the pitch frequency, plus
// random-phase breath noise, through three complex one-pole formant resonators, plus an
// optional jittering tone. Every parameter glides in equal steps to its target over a
// ramp. Each sample's real part is added into SignalBuffer and LeftBuffer, its imaginary
// part into RightBuffer, at SynthPosition.
//
//   RampVoice(state, targets, 0);      // onto the starting targets
//   RampVoice(state, targets, 2048);   // glide there over 2048 samples, singing them
#pragma once
#include <array>
#include <cstdint>
#include <memory>

// The parameters of a voice, each one glided to its target on its own. Stored as one array
// so that a ramp can walk them by index; each has a named accessor.
struct VoiceParams {
    static constexpr int FieldCount = 21;
    std::array<long double, FieldCount> Fields {};

    long double& operator[](int i) { return Fields[i]; }
    long double operator[](int i) const { return Fields[i]; }

    long double& VibratoDepth() { return Fields[0]; }  // 1/64 semitone
    long double VibratoDepth() const { return Fields[0]; }
    long double& VibratoRate() { return Fields[1]; }  // 1/16 Hz
    long double VibratoRate() const { return Fields[1]; }
    long double& TuningOffset() { return Fields[2]; }  // Hz added to 440
    long double TuningOffset() const { return Fields[2]; }
    long double& Note() { return Fields[3]; }  // semitones above (440 + TuningOffset) / 32 Hz
    long double Note() const { return Fields[3]; }
    long double& FineTune() { return Fields[4]; }  // 1/16 semitone
    long double FineTune() const { return Fields[4]; }
    long double& PulseCycles() { return Fields[5]; }
    long double PulseCycles() const { return Fields[5]; }
    long double& PulseCompression() { return Fields[6]; }  // never 0 while samples are made
    long double PulseCompression() const { return Fields[6]; }
    long double& VoicedLevel() { return Fields[7]; }
    long double VoicedLevel() const { return Fields[7]; }
    long double& NoiseLevel() { return Fields[8]; }
    long double NoiseLevel() const { return Fields[8]; }
    long double& Formant1Frequency() { return Fields[9]; }  // fraction of half the sample rate
    long double Formant1Frequency() const { return Fields[9]; }
    long double& Formant1Damping() { return Fields[10]; }
    long double Formant1Damping() const { return Fields[10]; }
    long double& Formant1Gain() { return Fields[11]; }
    long double Formant1Gain() const { return Fields[11]; }
    long double& Formant2Frequency() { return Fields[12]; }
    long double Formant2Frequency() const { return Fields[12]; }
    long double& Formant2Damping() { return Fields[13]; }
    long double Formant2Damping() const { return Fields[13]; }
    long double& Formant2Gain() { return Fields[14]; }
    long double Formant2Gain() const { return Fields[14]; }
    long double& Formant3Frequency() { return Fields[15]; }
    long double Formant3Frequency() const { return Fields[15]; }
    long double& Formant3Damping() { return Fields[16]; }
    long double Formant3Damping() const { return Fields[16]; }
    long double& Formant3Gain() { return Fields[17]; }
    long double Formant3Gain() const { return Fields[17]; }
    long double& ToneFrequency() { return Fields[18]; }
    long double ToneFrequency() const { return Fields[18]; }
    long double& ToneJitter() { return Fields[19]; }
    long double ToneJitter() const { return Fields[19]; }
    long double& ToneLevel() { return Fields[20]; }
    long double ToneLevel() const { return Fields[20]; }
};

struct VoiceState {
    VoiceParams Current;
    VoiceParams Increment;
    long double VibratoPhase = 0;
    long double PitchPhase = 0;
    long double Formant1Re = 0, Formant1Im = 0;
    long double Formant2Re = 0, Formant2Im = 0;
    long double Formant3Re = 0, Formant3Im = 0;
    long double TonePhase = 0;
};

extern int32_t SynthPosition;

// What a run of the voice makes of its samples.
enum class VoiceWork {
    // The samples, added into the outputs.
    Sing,
    // Only what carries from sample to sample besides the resonators (the parameters, the
    // phases, the generator, the position), at about a third of the cost: a later stretch of
    // the same voice can then start where this one ends without singing this one.
    Phases,
    // The samples again, into outputs that already hold those of a Sing run that started the
    // resonators from other states (Shadow) than this run's own: the shadow chain runs beside
    // the voice's, each sample where their truncations differ gets the difference added, and
    // once the two chains' states are equal bit for bit (Agreed) everything after is the same
    // and the run makes nothing more.
    Check,
};

// The resonators' states as the engine runs them, Re and Im in turn. The engine leaves
// doubles in a VoiceState, so their round trip through ResonatorStates changes no bit.
using ResonatorStates = std::array<double, 6>;
ResonatorStates ResonatorStatesOf(const VoiceState& state);
void SetResonatorStates(VoiceState& state, const ResonatorStates& resonators);

struct SynthBlock;  // the engine's per-sample arrays for one block (about 40 KB)
struct SynthBlockFree {
    void operator()(SynthBlock* block) const;
};
using SynthBlockStore = std::unique_ptr<SynthBlock, SynthBlockFree>;
SynthBlockStore NewSynthBlock();

// A voice's generator, position and outputs, and the engine's arrays: a thread that sings
// has its own. Each sample's real part is added into Signal and Left, its imaginary part
// into Right, at Position, as far as BufferLength.
struct VoiceRun {
    uint32_t Seed = 0;
    int32_t Position = 0;
    int16_t* Signal = nullptr;
    int16_t* Left = nullptr;
    int16_t* Right = nullptr;
    VoiceWork Work = VoiceWork::Sing;
    SynthBlock* Block = nullptr;
    ResonatorStates Shadow {};  // Check: the other chain's states
    bool Agreed = false;
    // Nothing reads the voice after this run: once the outputs are full only the generator
    // moves on, and the voice's state is left where the outputs ended.
    bool Final = false;
};

// The program's own voice: RandSeed, SynthPosition and the three buffers, with a block of
// its own; LeaveProgramVoice hands the generator and the position back.
VoiceRun ProgramVoice();
void LeaveProgramVoice(const VoiceRun& run);

// Count 0: reset the state onto the targets. Count > 0: glide there over Count samples.
// Count < 0: set the increments only. Without a run: RandSeed, SynthPosition and the
// program's three buffers.
void RampVoice(VoiceState& state, VoiceParams targets, int32_t count);
void RampVoice(VoiceRun& run, VoiceState& state, const VoiceParams& targets, int32_t count);
void GenerateSample(VoiceState& state);
void Resonate(long double& x, long double& y, long double& re, long double& im,
    long double frequency, long double damping, long double gain);
// One correction at most: x < 0 gives x + 1, x >= 1 gives x - 1.
long double WrapPhase(long double value);
void EmitSample(long double x, long double y);
