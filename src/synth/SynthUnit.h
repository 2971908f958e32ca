// The singing synthesiser and the built-in four-part test piece.
//
// A voice is a raised-cosine pulse on a complex carrier at the pitch frequency, plus
// random-phase breath noise, through three complex one-pole formant resonators, plus an
// optional jittering tone. Every parameter glides in equal steps to its target over a
// ramp. Each sample's real part is added into SignalBuffer and LeftBuffer, its imaginary
// part into RightBuffer, at SynthPosition.
//
//   BuildTestPiece();   // fills the three buffers; uses the program's random generator
#pragma once
#include <cstdint>

struct VoiceParams {
    long double VibratoDepth = 0;      // 1/64 semitone
    long double VibratoRate = 0;       // 1/16 Hz
    long double TuningOffset = 0;      // Hz added to 440
    long double Note = 0;              // semitones above (440 + TuningOffset) / 32 Hz
    long double FineTune = 0;          // 1/16 semitone
    long double PulseCycles = 0;
    long double PulseCompression = 0;  // never 0 while samples are made
    long double VoicedLevel = 0;
    long double NoiseLevel = 0;
    long double Formant1Frequency = 0;  // fraction of half the sample rate
    long double Formant1Damping = 0;
    long double Formant1Gain = 0;
    long double Formant2Frequency = 0;
    long double Formant2Damping = 0;
    long double Formant2Gain = 0;
    long double Formant3Frequency = 0;
    long double Formant3Damping = 0;
    long double Formant3Gain = 0;
    long double ToneFrequency = 0;
    long double ToneJitter = 0;
    long double ToneLevel = 0;

    static constexpr int FieldCount = 21;
    long double& operator[](int i) { return (&VibratoDepth)[i]; }
    long double operator[](int i) const { return (&VibratoDepth)[i]; }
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

// Count 0: reset the state onto the targets. Count > 0: glide there over Count samples.
// Count < 0: set the increments only.
void RampVoice(VoiceState& state, VoiceParams targets, int32_t count);
void GenerateSample(VoiceState& state);
void Resonate(long double& x, long double& y, long double& re, long double& im,
    long double frequency, long double damping, long double gain);
// One correction at most: x < 0 gives x + 1, x >= 1 gives x - 1.
long double WrapPhase(long double value);
void EmitSample(long double x, long double y);

// One note of 7168 samples on /i/ or /a/.
void SingEe(VoiceState& state, VoiceParams& targets, long double note, long double scale);
void SingAh(VoiceState& state, VoiceParams& targets, long double note, long double scale);
// Each value becomes itself plus half the value stored `delay` positions earlier (1..65536).
// Any other delay leaves the buffer as it is.
void AddEcho(int16_t* buffer, int32_t delay);
void BuildTestPiece();
