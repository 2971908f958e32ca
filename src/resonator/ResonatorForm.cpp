// The resonator window: a decaying phasor that turns 0.01 turns a tick, driven while a
// mouse button is held. The timer runs from creation whether the window is shown or not,
// so the simulation never pauses; every tick of a shown window redraws the whole client
// area, and a hidden window's ticks run ten at a time.
#include "resonator/ResonatorForm.h"

#include <algorithm>

#include "main/CharacterCell.h"
#include "platform/MessageBox.h"
#include "resonator/ResonatorStep.h"
#include "shell/Clock.h"
#include "shell/RunTime.h"
#include "shell/WrapAround.h"

TPhasor MousePhasor;
TPhasor DrivePhasor;
TPhasor ResonatorPhasor;
long double DrivePhase = 0;
long double DriveAmplitude = 0;
bool DriveOn = false;
int32_t FrequencyTenths = 0;
const char* const NoteNames[12] = { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };

TResonatorForm* ResonatorForm = nullptr;

namespace {

constexpr uint32_t TickMilliseconds = 10;
// Ticks a hidden window's timer runs at each of its wakes, one wake a batch.
constexpr uint32_t HiddenTickBatch = 10;
constexpr uint32_t HiddenWakeMilliseconds = TickMilliseconds * HiddenTickBatch;
constexpr int32_t ClientSide = 800;
constexpr int32_t Centre = 400;
constexpr long double PixelsPerUnit = 100;
constexpr int32_t UnitCircleRadius = 100;
// A hair above the twelfth root of 2, so the table drifts slightly sharp of true octaves.
constexpr long double SemitoneRatio = 1.05946309436L;
constexpr int NoteTableLines = 24;

// One tick of the simulation on the window's variables.
void StepWindowResonator()
{
    const ResonatorState next = StepResonator(
        { MousePhasor, DrivePhasor, ResonatorPhasor, DrivePhase, DriveAmplitude, DriveOn, FrequencyTenths });
    DrivePhasor = next.Drive;
    ResonatorPhasor = next.Resonator;
    DrivePhase = next.DrivePhase;
    DriveAmplitude = next.DriveAmplitude;
}

// A line from the centre, y up on the screen; covers the centre pixel, not the tip.
void DrawPhasorLine(Canvas& canvas, const TPhasor& phasor, TColor color)
{
    long double x, y;
    PhasorToXY(phasor, x, y);
    canvas.Pen.Color = color;
    canvas.MoveTo(Centre, Centre);
    canvas.LineTo(static_cast<int32_t>(Centre + Trunc(x * PixelsPerUnit)),
        static_cast<int32_t>(Centre - Trunc(y * PixelsPerUnit)));
}


}  // namespace

std::string NoteTableText()
{
    std::string text;
    long double frequency = 440;
    for (int i = 0; i < NoteTableLines; ++i) {
        text += NoteNames[i % 12];
        text += " = ";
        text += FloatToStr(frequency);
        text += '\r';
        frequency = frequency * SemitoneRatio;
    }
    return text;
}

std::array<std::string, 3> ResonatorTextLines()
{
    return {
        "Resonator Power = " + FloatToStr(ResonatorPhasor.Magnitude),
        "Mouse Power = " + FloatToStr(MousePhasor.Magnitude),
        "Freq = " + FloatToStr(FrequencyTenths / 10.0L),
    };
}

TResonatorForm::TResonatorForm()
    : Timer1(TickMilliseconds, [this] { TimerWake(); }), m_lastWakeMs(NowMs())
{
}

TResonatorForm::~TResonatorForm()
{
    Timer1.SetEnabled(false);
    if (ResonatorForm == this)
        ResonatorForm = nullptr;
}

void TResonatorForm::FormCreate()
{
    SetCaption("ResonatorForm");
    SetCursor(TCursor::crCross);
    SetColor(clBtnFace);
    Canvas& canvas = GetCanvas();
    canvas.Font.Name = "MS Sans Serif";
    canvas.Font.Size = 8;
    canvas.Font.Bold = false;
    canvas.Font.Color = clWindowText;

    SetClientWidth(ClientSide);
    SetClientHeight(ClientSide);
    canvas.Brush.Color = clWhite;
    MousePhasor = MakePhasor(0, 0);
    DrivePhasor = MakePhasor(0, 0);
    ResonatorPhasor = MakePhasor(0, 0);
    DriveOn = false;
    FrequencyTenths = 0;
    ResonatorForm = this;
}

// The simulation steps whether or not the window is shown; only a shown window is drawn,
// and each drawing is whole, so the first tick after a show brings it up to date.
void TResonatorForm::Timer1Timer()
{
    StepWindowResonator();
    if (Visible())
        DrawResonator();
}

// Nothing reads the simulation while the window is hidden (it takes no input then), so its
// ticks can wait and run together: the states it goes through are the same, step for step.
void TResonatorForm::TimerWake()
{
    if (Visible()) {
        Timer1Timer();
        m_lastWakeMs = NowMs();
        return;
    }
    // At least the one tick that woke it, as a shown window's timer runs; missed ticks
    // beyond a batch are dropped as a late timer drops them.
    RunTicksDue(1);
    if (Timer1.Interval() != HiddenWakeMilliseconds)
        Timer1.SetInterval(HiddenWakeMilliseconds);
}

void TResonatorForm::RunTicksDue(uint64_t least)
{
    const uint64_t now = NowMs();
    const uint64_t due = now > m_lastWakeMs ? (now - m_lastWakeMs) / TickMilliseconds : 0;
    const uint64_t ticks = std::clamp<uint64_t>(due, least, HiddenTickBatch);
    for (uint64_t tick = 0; tick < ticks; ++tick)
        StepWindowResonator();
    m_lastWakeMs = now;
}

// Shown again: the ticks the hidden timer was holding back are run, and the timer goes
// back to a tick every 10 ms; its first draws the window, as before.
void TResonatorForm::FormShow()
{
    if (!Timer1.Enabled() || Timer1.Interval() == TickMilliseconds)
        return;
    RunTicksDue(0);
    Timer1.SetInterval(TickMilliseconds);
}

void TResonatorForm::DrawResonator()
{
    Canvas& canvas = GetCanvas();
    canvas.Brush.Color = clWhite;
    canvas.FillRect(0, 0, ClientWidth(), ClientHeight());
    canvas.Pen.Color = clSilver;
    canvas.Ellipse(Centre - UnitCircleRadius, Centre - UnitCircleRadius, Centre + UnitCircleRadius,
        Centre + UnitCircleRadius);

    // In this order, so the mouse line lies over the drive and the drive over the resonator.
    DrawPhasorLine(canvas, ResonatorPhasor, clBlue);
    DrawPhasorLine(canvas, DrivePhasor, clGreen);
    DrawPhasorLine(canvas, MousePhasor, clRed);

    // Placed with the main window's character cell, whatever this window's font.
    const std::array<std::string, 3> lines = ResonatorTextLines();
    const int32_t left = static_cast<int32_t>(CharWidth >> 1);
    for (uint32_t k = 0; k < lines.size(); ++k)
        canvas.TextOut(left, static_cast<int32_t>((CharHeight >> 2) + k * CharHeight), lines[k]);
    // No paint handler and no Present here: the event loop shows the client bitmap of a
    // visible window after every handler that ran, the timer's included.
}

void TResonatorForm::ShowNoteTable()
{
    ShowMessage(NoteTableText());
}

void TResonatorForm::FormKeyDown(uint16_t& key, TShiftState shift)
{
    (void)key;
    (void)shift;
    Close();
}

void TResonatorForm::FormMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    (void)button; (void)shift; (void)x; (void)y;
    DriveOn = true;
    ShowNoteTable();
}

void TResonatorForm::FormMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    (void)shift;
    MousePhasor = PhasorFromXY((x - Centre) / PixelsPerUnit, (Centre - y) / PixelsPerUnit);
}

void TResonatorForm::FormMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    (void)button; (void)shift; (void)x; (void)y;
    DriveOn = false;
}

// One step per wheel event whatever its size; `handled` is left as it came.
void TResonatorForm::FormMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos, bool& handled)
{
    (void)shift; (void)mousePos; (void)handled;
    // Wraps like the unsigned 32-bit sum it is; the wheel's frequency has no bounds.
    FrequencyTenths = WrapAdd(FrequencyTenths, SignOf(wheelDelta));
}
