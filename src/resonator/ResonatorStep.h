// ResonatorStep: one 10 ms tick of the resonator window's simulation, as a pure function of
// what the window holds. The blue resonator phasor turns 0.01 turns and keeps 0.999 of its
// length a tick; while the drive is on, the green drive phasor (a tenth of the mouse
// phasor, its angle turning at FrequencyTenths / 10 Hz) is added to it first.
//
//   state = StepResonator(state);   // one tick
#pragma once
#include <cstdint>

#include "resonator/Phasor.h"

struct ResonatorState {
    TPhasor Mouse;
    TPhasor Drive;
    TPhasor Resonator;
    long double DrivePhase = 0;
    long double DriveAmplitude = 0;
    bool DriveOn = false;
    int32_t FrequencyTenths = 0;
};

ResonatorState StepResonator(ResonatorState state);
