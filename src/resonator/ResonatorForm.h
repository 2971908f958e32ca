// TResonatorForm: the second window. A blue resonator phasor turns 0.01 turns and keeps
// 0.999 of its length every 10 ms tick; while a mouse button is held, a green drive phasor
// (a tenth of the red mouse phasor, turning at a wheel-set frequency) is added to it.
// Any mouse button also shows a table of 24 semitones from 440 Hz; any key hides the window.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/Form.h"
#include "platform/Timer.h"
#include "resonator/Phasor.h"

extern TPhasor MousePhasor;
extern TPhasor DrivePhasor;
extern TPhasor ResonatorPhasor;
extern long double DrivePhase;
extern long double DriveAmplitude;
extern bool DriveOn;
extern int32_t FrequencyTenths;
extern const char* const NoteNames[12];

// The semitone table's text: "A = 440\r", "A# = 466.1637615184\r", ... 24 lines.
std::string NoteTableText();

// The three read-out lines DrawResonator writes: resonator length, mouse length, frequency.
std::array<std::string, 3> ResonatorTextLines();

class TResonatorForm : public Form {
public:
    TResonatorForm();
    ~TResonatorForm() override;

    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(uint16_t& key, TShiftState shift) override;
    void FormMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void FormMouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void FormMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void FormMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos, bool& handled) override;
    // One tick: one step of the simulation, and the drawing of a shown window.
    void Timer1Timer();
    void DrawResonator();
    void ShowNoteTable();

    Timer Timer1;

private:
    // What the timer calls: one tick while the window is shown; while it is hidden, a wake
    // every HiddenTickBatch ticks that runs them together, so that a hidden window wakes
    // the program ten times a second instead of a hundred.
    void TimerWake();
    // The ticks due since the last wake, at least `least` and at most one batch.
    void RunTicksDue(uint64_t least);
    uint64_t m_lastWakeMs = 0;
};

extern TResonatorForm* ResonatorForm;
