// The built-in four-part test piece the program sings at start: each part's score of /i/
// and /a/ notes on the synthesiser, then an echo on each channel.
//
//   BuildTestPiece();   // fills the three buffers; uses the program's random generator
#pragma once
#include <cstdint>

#include "synth/SynthUnit.h"

// One note of 7168 samples on /i/ or /a/.
void SingEe(VoiceState& state, VoiceParams& targets, long double note, long double scale);
void SingAh(VoiceState& state, VoiceParams& targets, long double note, long double scale);
// Each value becomes itself plus half the value stored `delay` positions earlier (1..65536).
// Any other delay leaves the buffer as it is.
void AddEcho(int16_t* buffer, int32_t delay);
void BuildTestPiece();
