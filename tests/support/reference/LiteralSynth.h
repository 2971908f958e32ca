// A plain, literal evaluation of the singing synthesiser and the built-in piece: every
// formula computed in long double exactly as written, with sinl, cosl, powl, atan2l and
// hypotl, one sample at a time. It is slow (seconds for the piece) and exists only so
// that the tests and the benchmarks can hold the optimised engine against it.
//
//   LiteralSynth synth(seedAfterStartUp);
//   synth.BuildTestPiece();      // fills synth.Signal, synth.Left, synth.Right
//
// It owns its buffers, write position, sample rate and generator state, so it never
// touches the program's own.
#pragma once
#include <cstdint>
#include <vector>

#include "synth/SynthUnit.h"

class LiteralSynth {
public:
    explicit LiteralSynth(uint32_t randSeed, int32_t sampleRate = 22050);

    std::vector<int16_t> Signal, Left, Right;
    // The playback buffers as they stood just before the echo pass of BuildTestPiece.
    std::vector<int16_t> LeftBeforeEcho, RightBeforeEcho;
    int32_t Position = 0;
    uint32_t Seed;
    int32_t SampleRate;
    // When set, every X × 65536 and Y × 65536 that reaches the buffers is appended here,
    // before it is truncated.
    std::vector<long double>* Trace = nullptr;

    long double Random();
    static long double WrapPhase(long double value);
    void RampVoice(VoiceState& state, VoiceParams targets, int32_t count);
    void GenerateSample(VoiceState& state);
    static void Resonate(long double& x, long double& y, long double& re, long double& im,
        long double frequency, long double damping, long double gain);
    void EmitSample(long double x, long double y);
    void SingEe(VoiceState& state, VoiceParams& targets, long double note, long double scale);
    void SingAh(VoiceState& state, VoiceParams& targets, long double note, long double scale);
    static void AddEcho(std::vector<int16_t>& buffer, int32_t delay);
    void BuildTestPiece();
};

// The generator's state at the moment start-up sings the piece: 65535 steps from 0.
uint32_t StartUpRandSeed();
