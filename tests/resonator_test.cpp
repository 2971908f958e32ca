// The resonator window in the real program: its simulation (stepped through the timer
// handler itself), its picture, its read-outs, the semitone table and its input.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Timer.h"
#include "resonator/ResonatorForm.h"
#include "resonator/ResonatorStep.h"
#include "shell/Clock.h"
#include "support/TestSupport.h"

namespace {

// The colours in the form the bitmap stores, for direct comparison with Pixel().
constexpr uint32_t WhitePixel = ColorToPixel(clWhite);
constexpr uint32_t SilverPixel = ColorToPixel(clSilver);
constexpr uint32_t BluePixel = ColorToPixel(clBlue);
constexpr uint32_t GreenPixel = ColorToPixel(clGreen);
constexpr uint32_t RedPixel = ColorToPixel(clRed);

// A copy of the picture, row by row, which stays as it was when the window draws again.
std::vector<uint32_t> Pixels(const Bitmap32& bitmap)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        pixels.insert(pixels.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
    return pixels;
}

class ResonatorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartProgram();
        ASSERT_NE(ResonatorForm, nullptr);
        // These two start at zero with the program, not with the window.
        DrivePhase = 0;
        DriveAmplitude = 0;
    }
    void TearDown() override
    {
        // An observer may hold references to a test's local variables, which are gone by now, so
        // it is removed before the program is stopped.
        SetMessageBoxObserver(nullptr);
        StopProgram();
    }

    // Usable just while the program runs: ResonatorForm is null once it has ended.
    static TResonatorForm& Window() { return *ResonatorForm; }

    static void ShowByMainWindowKey()
    {
        SendKey(*MainForm, SDLK_r);
        // A failed ASSERT in a helper leaves the helper and not the test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(Window().Visible());
    }

    // Ticks straight through the handler, with no event loop in between.
    static void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            Window().Timer1Timer();
    }

    // The mouse goes to (x, y) and a button goes down; the note table it opens is answered.
    static void HoldLeftButtonAt(int x, int y)
    {
        SendMouseMove(Window(), x, y);
        // The box opens while the button event is being handled, so the recorder has to exist
        // before the button goes down.
        BoxRecorder recorder;
        SendMouseButton(Window(), SDL_BUTTON_LEFT, true, x, y);
        ASSERT_EQ(recorder.Boxes.size(), 1u);
        ASSERT_TRUE(DriveOn);
    }

    static void TurnWheel(int steps)
    {
        // One event for each step, because the window counts wheel events and ignores their size.
        for (int i = 0; i < std::abs(steps); ++i)
            SendWheel(Window(), steps > 0 ? 1 : -1);
    }

    // Waits in the event loop for `ms` of real time.
    static void RunLoopFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The sleep is shorter than the 10 ms between ticks, so the loop looks for due ticks often
        // enough without keeping the processor busy.
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// --- Picture helpers ------------------------------------------------------------------------

// Left of the circle and above it: where the three read-out lines stand.
constexpr int32_t TextAreaSide = 300;

bool IsTextArea(int32_t x, int32_t y)
{
    // The lines begin a quarter of a character height down and take three heights. With a
    // CharHeight of 13 that is 3 + 39, so y from 0 to 41 belongs to the text.
    return x < TextAreaSide && y < static_cast<int32_t>((CharHeight >> 2) + 3 * CharHeight);
}

// The read-out lines drawn on a bitmap of our own, with the window's font and brush, at
// x = CharWidth / 2 and y = CharHeight / 4 + k · CharHeight.
Bitmap32 ExpectedTextArea(const std::array<std::string, 3>& texts)
{
    // The circle's box begins at (300, 300), so this corner of the window holds text and
    // background alone. Nothing fills the bitmap here: the comparison relies on a new one being
    // white.
    Bitmap32 expected(TextAreaSide, TextAreaSide);
    Canvas canvas(expected);
    canvas.Font.Name = "MS Sans Serif";
    canvas.Font.Size = 8;
    canvas.Font.Bold = false;
    canvas.Font.Color = clWindowText;
    canvas.Brush.Color = clWhite;
    for (uint32_t k = 0; k < texts.size(); ++k)
        canvas.TextOut(static_cast<int32_t>(CharWidth >> 1), static_cast<int32_t>((CharHeight >> 2) + k * CharHeight), texts[k]);
    return expected;
}

// Rows [top, bottom) of the text area, pixel by pixel; returns the inked pixels expected.
int CompareTextRows(const Bitmap32& picture, const Bitmap32& expected, int32_t top, int32_t bottom)
{
    // Counting ink keeps two blank areas from passing as equal text. After the first difference
    // the result is -1, which fails the callers' minimum too and saves reporting thousands of
    // pixels.
    int inked = 0;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = 0; x < TextAreaSide; ++x) {
            EXPECT_EQ(picture.Pixel(x, y), expected.Pixel(x, y)) << "(" << x << ", " << y << ")";
            if (picture.Pixel(x, y) != expected.Pixel(x, y))
                return -1;
            inked += expected.Pixel(x, y) != WhitePixel;
        }
    }
    return inked;
}

// --- Simulation -------------------------------------------------------------------------

// The simulation itself is tested on its own (core_resonator_step_test.cpp); the window
// must run exactly that step on its variables, tick after tick.
TEST_F(ResonatorWindow, EachTickIsOneSimulationStepOfTheWindowsVariables)
{
    ShowByMainWindowKey();
    HoldLeftButtonAt(500, 400);
    TurnWheel(9);
    // Taken after the last event, so ticks that ran while the events were handled are already in
    // it. From here on both sides start from the same values.
    ResonatorState expected { MousePhasor, DrivePhasor, ResonatorPhasor, DrivePhase, DriveAmplitude, DriveOn,
        FrequencyTenths };
    for (int i = 0; i < 300; ++i) {
        Tick(1);
        expected = StepResonator(expected);
        // Compared exactly and without a tolerance: the same step on the same values must give the
        // same bits. Stopping at the first difference names the tick where the two part.
        ASSERT_EQ(ResonatorPhasor.Magnitude, expected.Resonator.Magnitude) << "tick " << i;
        ASSERT_EQ(ResonatorPhasor.Angle, expected.Resonator.Angle) << "tick " << i;
        ASSERT_EQ(DrivePhasor.Magnitude, expected.Drive.Magnitude) << "tick " << i;
        ASSERT_EQ(DrivePhasor.Angle, expected.Drive.Angle) << "tick " << i;
        ASSERT_EQ(DrivePhase, expected.DrivePhase) << "tick " << i;
        ASSERT_EQ(DriveAmplitude, expected.DriveAmplitude) << "tick " << i;
    }
    // Without this, a simulation that stayed at zero would pass the comparisons above.
    EXPECT_GT(ResonatorPhasor.Magnitude, 1.0L) << "the drive never reached the resonator";
}

TEST_F(ResonatorWindow, UndrivenLengthHalvesIn693Ticks)
{
    // With the drive off a tick only multiplies the length by 0.999, so going from 8 to 4 measures
    // the half-life. The limit of 10000 ends the loop if the length does not fall.
    ResonatorPhasor = MakePhasor(0.3L, 8);
    ASSERT_FALSE(DriveOn);
    int ticks = 0;
    while (ResonatorPhasor.Magnitude > 4 && ticks < 10000) {
        Tick(1);
        ++ticks;
    }
    // 0.999^692 = 0.50038, 0.999^693 = 0.49988.
    EXPECT_EQ(ticks, 693);
    EXPECT_EQ(DrivePhasor.Magnitude, 0.0L);
}

TEST_F(ResonatorWindow, ReleasingTheButtonStopsTheDrive)
{
    ShowByMainWindowKey();
    HoldLeftButtonAt(500, 400);
    TurnWheel(10);
    Tick(500);
    SendMouseButton(Window(), SDL_BUTTON_LEFT, false, 500, 400);
    EXPECT_FALSE(DriveOn);

    const long double released = ResonatorPhasor.Magnitude;
    // About 0.1 comes in with a tick and a thousandth of the length is lost, so 500 ticks lead
    // towards 100 · (1 − 0.999^500), about 39. A minimum of 30 leaves room for the drive to build
    // up.
    ASSERT_GT(released, 30.0L);
    // The first tick after the release already clears the drive, and the resonator gets nothing
    // more from it.
    Tick(1);
    EXPECT_EQ(DriveAmplitude, 0.0L);
    EXPECT_EQ(DrivePhasor.Magnitude, 0.0L);
    // With the single tick above this makes 100 ticks of pure decay, hence the power of 100 below.
    Tick(99);
    EXPECT_NEAR(static_cast<double>(ResonatorPhasor.Magnitude / released), std::pow(0.999, 100), 1e-12);
}

// --- Read-outs ------------------------------------------------------------------------------

TEST_F(ResonatorWindow, ReadOutsFollowResonatorMouseAndWheel)
{
    // The steps run in order on one window and build on each other: three wheel steps down and
    // fifteen up leave 12 tenths, shown as 1.2.
    struct Step {
        const char* What;
        std::function<void()> Act;
        std::array<std::string, 3> Lines;
    };
    // A unit is 100 pixels from the centre at (400, 400). The mouse at (300, 400) is 1 away; at
    // (700, 0) it is 3 to the right and 4 up, so its length is 5.
    const Step steps[] = {
        { "fresh window", [] { Tick(1); },
            { "Resonator Power = 0", "Mouse Power = 0", "Freq = 0" } },
        { "three wheel steps down", [] { TurnWheel(-3); },
            { "Resonator Power = 0", "Mouse Power = 0", "Freq = -0.3" } },
        { "mouse 100 pixels left", [] { SendMouseMove(Window(), 300, 400); },
            { "Resonator Power = 0", "Mouse Power = 1", "Freq = -0.3" } },
        { "mouse at (3, 4) units", [] { SendMouseMove(Window(), 700, 0); },
            { "Resonator Power = 0", "Mouse Power = 5", "Freq = -0.3" } },
        { "fifteen steps up", [] { TurnWheel(15); },
            { "Resonator Power = 0", "Mouse Power = 5", "Freq = 1.2" } },
        // Set last: the event loop's own ticks would decay it.
        { "a resonator of 2.5", [] { ResonatorPhasor = MakePhasor(0.1L, 2.5L); },
            { "Resonator Power = 2.5", "Mouse Power = 5", "Freq = 1.2" } },
    };
    ShowByMainWindowKey();
    for (const Step& step : steps) {
        step.Act();
        // Read straight after the action with no event loop in between, or the resonator set in
        // the last step could have decayed below 2.5.
        const std::array<std::string, 3> lines = ResonatorTextLines();
        for (size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(lines[k], step.Lines[k]) << step.What << ", line " << k;
    }
}

TEST_F(ResonatorWindow, WheelCountsEventsNotTheirSize)
{
    ShowByMainWindowKey();
    struct Case { int Notches; int32_t Expected; };
    // Only the sign of an event matters. The counter goes 1, 2, 1, 0, -1, -2, and an event of -5
    // takes off a single tenth.
    const Case cases[] = { { 3, 1 }, { 1, 2 }, { -5, 1 }, { -1, 0 }, { -1, -1 }, { -2, -2 } };
    for (const Case& c : cases) {
        SendWheel(Window(), c.Notches);
        EXPECT_EQ(FrequencyTenths, c.Expected) << "after an event of " << c.Notches << " notches";
    }
}

// --- Note table -----------------------------------------------------------------------------

std::vector<std::string> SplitAtCarriageReturns(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char ch : text) {
        // The carriage return ends a line and is not kept in it; two in a row would give an empty
        // line.
        if (ch == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!line.empty())
        lines.push_back(line);  // an unterminated last line shows up as an extra line
    return lines;
}

TEST(NoteTable, TwentyFourSemitonesFrom440EachEndedByACarriageReturn)
{
    const std::string text = NoteTableText();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    ASSERT_FALSE(text.empty());
    // Checked on its own because the split below gives the same 24 lines whether or not the last
    // one is terminated.
    EXPECT_EQ(text.back(), '\r');
    const std::vector<std::string> lines = SplitAtCarriageReturns(text);
    ASSERT_EQ(lines.size(), 24u);

    struct Line { int Number; const char* Text; };
    const Line known[] = {
        { 1, "A = 440" },
        { 2, "A# = 466.1637615184" },
        { 3, "B = 493.883301256781" },
        { 12, "G# = 830.609395165968" },
        { 13, "A = 880.000000007024" },  // the ratio is a hair sharp, so octaves drift
        { 24, "G# = 1661.2187903452" },
    };
    for (const Line& line : known)
        EXPECT_EQ(lines[line.Number - 1], line.Text) << "line " << line.Number;

    // The names start again after twelve lines: index 12, the thirteenth line, is A once more.
    const char* const names[12] = { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find(" = ")), names[i % 12]) << "line " << i + 1;
}

TEST_F(ResonatorWindow, EveryButtonDownShowsTheNoteTableAndDrivesUntilItComesUp)
{
    ShowByMainWindowKey();
    SendMouseMove(Window(), 450, 350);
    // Left comes twice, so that a press after an earlier release is covered as well.
    const int buttons[] = { SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_LEFT };
    for (int button : buttons) {
        // A new recorder for each button keeps the count at one per press. It lives on past the
        // release, so the last check would see a box opened by that.
        BoxRecorder recorder;
        SendMouseButton(Window(), button, true, 450, 350);
        ASSERT_EQ(recorder.Boxes.size(), 1u) << "button " << button;
        EXPECT_FALSE(recorder.Boxes[0].IsError);
        EXPECT_EQ(recorder.Boxes[0].Text, NoteTableText()) << "button " << button;
        EXPECT_TRUE(DriveOn) << "button " << button;
        SendMouseButton(Window(), button, false, 450, 350);
        EXPECT_FALSE(DriveOn) << "button " << button;
        EXPECT_EQ(recorder.Boxes.size(), 1u) << "a button coming up shows nothing";
    }
}

TEST_F(ResonatorWindow, TimerKeepsSteppingAndDrawingWhileTheNoteTableIsOpen)
{
    ShowByMainWindowKey();
    SendMouseMove(Window(), 500, 400);
    TurnWheel(10);  // in step, so the length grows by about 0.1 a tick
    // The mouse and the wheel are set but no button is down, so the resonator must still be at
    // rest.
    ASSERT_EQ(ResonatorPhasor.Magnitude, 0.0L);

    const auto start = std::chrono::steady_clock::now();
    bool driveOnThroughout = true;
    bool timedOut = false;
    Bitmap32 pictureWhileOpen;
    std::array<std::string, 3> textsWhileOpen;
    // Called again and again while the box is open. Leaving pressOk alone keeps the box up;
    // setting it closes the box and lets the button event below return.
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        driveOnThroughout = driveOnThroughout && DriveOn;
        // Four ticks at 0.1 reach 0.4 at most, so 0.45 takes a fifth.
        if (ResonatorPhasor.Magnitude >= 0.45L) {  // at least five ticks
            // Picture and texts are copied in the same call, so no tick can come between them and
            // they show one state.
            pictureWhileOpen = Window().ClientBitmap();
            textsWhileOpen = ResonatorTextLines();
            pressOk = true;
        } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
            // If the timer stood still the box would stay open for ever, so after 20 seconds it is
            // closed and the test fails.
            timedOut = true;
            pressOk = true;
        }
    });
    SendMouseButton(Window(), SDL_BUTTON_LEFT, true, 500, 400);
    SetMessageBoxObserver(nullptr);

    ASSERT_FALSE(timedOut) << "the resonator did not grow while the box was open";
    EXPECT_TRUE(driveOnThroughout);
    EXPECT_GE(ResonatorPhasor.Magnitude, 0.45L);
    // The picture at that moment already showed the grown resonator's length.
    ASSERT_NE(textsWhileOpen[0], "Resonator Power = 0");
    const int32_t top = static_cast<int32_t>(CharHeight >> 2);
    // Only the first line's rows are compared, since that line holds the resonator's length. More
    // than 20 inked pixels prove that text was there.
    EXPECT_GT(CompareTextRows(pictureWhileOpen, ExpectedTextArea(textsWhileOpen), top, top + static_cast<int32_t>(CharHeight)), 20);
}

// --- Picture --------------------------------------------------------------------------------

TEST_F(ResonatorWindow, FreshPictureIsWhiteWithASilverUnitCircleAndNoLines)
{
    ShowByMainWindowKey();
    Tick(1);
    const Bitmap32& picture = Window().ClientBitmap();
    ASSERT_EQ(picture.Width(), 800);
    ASSERT_EQ(picture.Height(), 800);
    EXPECT_EQ(Window().ClientWidth(), 800);
    EXPECT_EQ(Window().ClientHeight(), 800);

    int silver = 0;
    for (int32_t y = 0; y < 800; ++y) {
        for (int32_t x = 0; x < 800; ++x) {
            const uint32_t pixel = picture.Pixel(x, y);
            // The phasors are all zero, so no line may leave a pixel of its colour, not even at
            // the centre. This is checked before the text area is skipped.
            ASSERT_NE(pixel, BluePixel) << "(" << x << ", " << y << ")";
            ASSERT_NE(pixel, GreenPixel) << "(" << x << ", " << y << ")";
            ASSERT_NE(pixel, RedPixel) << "(" << x << ", " << y << ")";
            if (IsTextArea(x, y))
                continue;
            // The circle fills the box from 300 to 499 in both directions, so its centre lies
            // between pixels, at 399.5. The band from 97 to 102 allows for rounding around the
            // radius of 100.
            const double distance = std::hypot(x - 399.5, y - 399.5);
            if (distance < 97 || distance > 102) {
                ASSERT_EQ(pixel, WhitePixel) << "(" << x << ", " << y << ") at " << distance;
            } else {
                ASSERT_TRUE(pixel == WhitePixel || pixel == SilverPixel) << "(" << x << ", " << y << ")";
                silver += pixel == SilverPixel;
            }
        }
    }
    // One ring of about 2π·100 pixels' length, eight-connected.
    EXPECT_GT(silver, 450);
    EXPECT_LT(silver, 900);
    // Its four extremes: the box (300, 300)-(500, 500).
    auto silverIn = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                if (picture.Pixel(x, y) == SilverPixel)
                    return true;
        return false;
    };
    // A few pixels are searched on each side, because rounding may put the extreme one pixel off.
    EXPECT_TRUE(silverIn(299, 301, 398, 401)) << "left";
    EXPECT_TRUE(silverIn(498, 500, 398, 401)) << "right";
    EXPECT_TRUE(silverIn(398, 401, 299, 301)) << "top";
    EXPECT_TRUE(silverIn(398, 401, 498, 500)) << "bottom";
}

TEST_F(ResonatorWindow, TextLinesStandAtTheMainWindowsCharacterCell)
{
    ShowByMainWindowKey();
    Tick(1);
    // With a height of zero the three lines would lie on top of each other, here and in the window
    // alike, and the comparison would prove little.
    ASSERT_GT(CharWidth, 0u);
    ASSERT_GT(CharHeight, 0u);
    const Bitmap32 expected = ExpectedTextArea({ "Resonator Power = 0", "Mouse Power = 0", "Freq = 0" });
    // The whole square is compared, not just the three lines, so stray ink below or beside the
    // text is found too.
    const int inked = CompareTextRows(Window().ClientBitmap(), expected, 0, TextAreaSide);
    EXPECT_GT(inked, 60) << "the texts left no ink (or differ)";
}

TEST_F(ResonatorWindow, PhasorLinesRunFromTheCentreAndLaterOnesCover)
{
    struct Probe { int32_t X, Y; uint32_t Pixel; const char* What; };
    // Angles are in full turns, counted from the right and upwards: 0.25 is up and 0.5 is left.
    ResonatorPhasor = MakePhasor(0, 1);        // blue, to the right: (400..499, 400)
    DrivePhasor = MakePhasor(0.25L, 1);        // green, up: (400, 301..400)
    MousePhasor = MakePhasor(0.5L, 0.999L);    // red, left, truncated to 99 pixels: (302..400, 400)
    // Drawn directly and not by a tick, which would step the simulation first and clear the drive
    // phasor, as no button is down.
    Window().DrawResonator();
    // The probes depend on the drawing order, blue, green, then red, and on a line leaving out its
    // end point. A length of 1 is 100 pixels, so from 400 the last one covered is 499.
    const Probe probes[] = {
        { 400, 400, RedPixel, "the centre, covered last by the mouse line" },
        { 401, 400, BluePixel, "the resonator line's first pixel past the centre" },
        { 499, 400, BluePixel, "the resonator line's last pixel" },
        { 500, 400, WhitePixel, "the resonator line's end point is not covered" },
        { 400, 399, GreenPixel, "the drive line just above the centre" },
        { 400, 301, GreenPixel, "the drive line's last pixel" },
        { 400, 300, SilverPixel, "the drive line's end point stays on the circle" },
        { 399, 400, RedPixel, "the mouse line just left of the centre" },
        { 302, 400, RedPixel, "the mouse line's last pixel: -99.9 truncates to -99" },
        { 450, 401, WhitePixel, "below the resonator line" },
    };
    const Bitmap32& picture = Window().ClientBitmap();
    for (const Probe& p : probes)
        EXPECT_EQ(picture.Pixel(p.X, p.Y), p.Pixel) << p.What << " (" << p.X << ", " << p.Y << ")";
    EXPECT_NE(picture.Pixel(301, 400), RedPixel) << "the mouse line ends at (301, 400), not covered";
}

// --- Showing, hiding, ending ----------------------------------------------------------------

TEST_F(ResonatorWindow, AnyKeyOnlyHidesIt)
{
    // Several of these act on the main window, such as V for the zoom and Escape for closing. Here
    // they must not get through to it.
    const int keys[] = { SDLK_a, SDLK_r, SDLK_ESCAPE, SDLK_v, SDLK_UP, SDLK_m, SDLK_BACKSPACE };
    const int32_t zoom = ZoomLevel;
    const bool magnify = MagnifyWave;
    for (int key : keys) {
        // The key hides the window, so it is shown again for the next one.
        ShowByMainWindowKey();
        SendKey(Window(), key);
        EXPECT_FALSE(Window().Visible()) << "key " << SDL_GetKeyName(key);
        EXPECT_FALSE(MainForm->Closed()) << "key " << SDL_GetKeyName(key);
        EXPECT_EQ(ZoomLevel, zoom) << "key " << SDL_GetKeyName(key);
        EXPECT_EQ(MagnifyWave, magnify) << "key " << SDL_GetKeyName(key);
    }
}

TEST_F(ResonatorWindow, KeepsDecayingWhileHiddenAndShowsTheSameStateAgain)
{
    ShowByMainWindowKey();
    // Set after the window is shown, so that ticks during the showing do not wear it down.
    ResonatorPhasor = MakePhasor(0, 8);
    SendKey(Window(), SDLK_SPACE);
    ASSERT_FALSE(Window().Visible());

    const long double hidden = ResonatorPhasor.Magnitude;
    const std::vector<uint32_t> atHide = Pixels(Window().ClientBitmap());
    RunLoopFor(300);
    const long double later = ResonatorPhasor.Magnitude;
    // 300 ms is time for about thirty ticks. Asking for five allows for a slow machine and for
    // ticks held back in batches while hidden.
    EXPECT_LT(later, hidden * std::pow(0.999L, 5)) << "fewer than five ticks in 300 ms while hidden";
    EXPECT_TRUE(Pixels(Window().ClientBitmap()) == atHide) << "the hidden window was drawn";

    ShowByMainWindowKey();
    EXPECT_LE(ResonatorPhasor.Magnitude, later);
    // Falling to 0.9 takes about 105 ticks, roughly a second, far more than showing the window
    // needs. A restart would have set the length to zero.
    EXPECT_GT(ResonatorPhasor.Magnitude, later * 0.9L) << "showing the window again restarted it";
    // The first tick after the show draws the whole picture of the state it reached.
    Tick(1);
    const std::vector<uint32_t> firstTick = Pixels(Window().ClientBitmap());
    // Drawing again without a step must change nothing; if it does, the tick had drawn another
    // state than the one it reached.
    Window().DrawResonator();
    EXPECT_TRUE(Pixels(Window().ClientBitmap()) == firstTick);
}

// A hidden window's ticks run in batches: the program wakes for it a tenth as often, and
// the simulation still takes every step, one after the other, as a shown window's would.
TEST_F(ResonatorWindow, AHiddenWindowWakesTenTimesASecondAndStillTakesEveryStep)
{
    ASSERT_FALSE(Window().Visible());
    // With the drive off the length falls at each step, so a length belongs to one step and serves
    // as a count of them.
    ResonatorPhasor = MakePhasor(0.3L, 8);
    ResonatorState expected { MousePhasor, DrivePhasor, ResonatorPhasor, DrivePhase, DriveAmplitude, DriveOn,
        FrequencyTenths };
    int steps = 0;
    // The state after exactly each step, until the window's state is reached.
    const auto catchUp = [&] {
        // Steps a copy until it is no longer than the window's resonator. The exact comparison
        // after the loop then shows that a batch took single steps and did not multiply by a power
        // of 0.999 at once.
        while (expected.Resonator.Magnitude > ResonatorPhasor.Magnitude && steps < 10000) {
            expected = StepResonator(expected);
            ++steps;
        }
        ASSERT_EQ(ResonatorPhasor.Magnitude, expected.Resonator.Magnitude) << "after " << steps << " steps";
        ASSERT_EQ(ResonatorPhasor.Angle, expected.Resonator.Angle) << "after " << steps << " steps";
    };
    // The clock is the real one moved on by the test: under load the loop's own time counts too.
    const uint64_t started = NowMs();
    int wakes = 0;
    for (int ms = 0; ms < 1000; ms += 10) {
        AdvanceClock(10);
        const long double before = ResonatorPhasor.Magnitude;
        // Does what the event loop would, with no waiting: the timers run only when one is due,
        // which makes each run a wake of the program.
        if (Timer::MillisecondsToNextTick() == 0)
            Timer::TickDueTimers();
        if (ResonatorPhasor.Magnitude != before)
            ++wakes;
        catchUp();
    }
    const uint64_t passed = NowMs() - started;
    // For 1000 ms passed this allows 12 wakes, ten batches and two to spare; a tick every 10 ms
    // would give about a hundred.
    EXPECT_LE(wakes, passed / 100 + 2) << "a hidden window woke the program for each tick";
    // A second holds 100 ticks, and the last batch of up to ten may still be held back.
    EXPECT_GE(steps, 90) << "the hidden simulation fell behind its ticks";
    EXPECT_LE(steps, passed / 10 + 1);

    // Shown in the middle of a batch: the held-back ticks are run, and ticking is every 10 ms again.
    AdvanceClock(50);
    // 50 ms leaves about five ticks waiting, half a batch.
    const int beforeShow = steps;
    const uint64_t showStarted = NowMs();
    ShowByMainWindowKey();
    // Besides the held-back batch, the shown timer's own ticks while the key is handled.
    const uint64_t showing = NowMs() - showStarted;
    catchUp();
    EXPECT_GE(steps - beforeShow, 4) << "the ticks held back when the window was shown were dropped";
    // At most one batch of ten, and a tick for each 10 ms begun while showing. Adding 9 rounds up:
    // 23 ms gives (23 + 9) / 10 = 3, so 13 in all.
    EXPECT_LE(steps - beforeShow, 10 + (showing + 9) / 10);
    EXPECT_LE(Timer::MillisecondsToNextTick(), 10);
}

TEST_F(ResonatorWindow, ClosingTheMainWindowEndsTheProgramEitherWay)
{
    // The shown case goes first and starts a new program at its end; the second round then tests
    // that program with the resonator window still hidden.
    for (bool shown : { true, false }) {
        if (shown)
            ShowByMainWindowKey();
        ASSERT_EQ(Window().Visible(), shown);
        SendKey(*MainForm, SDLK_ESCAPE);
        EXPECT_TRUE(Application::Instance().Terminated()) << (shown ? "shown" : "hidden");
        Application::Instance().Run();  // returns at once for a closed main window
        EXPECT_EQ(ResonatorForm, nullptr) << (shown ? "shown" : "hidden");
        EXPECT_EQ(Application::Instance().MainForm(), nullptr);
        // The first round's program has ended, so the second needs a fresh one. After the second,
        // TearDown() does the stopping.
        if (shown) {
            StopProgram();
            StartProgram();
            ASSERT_NE(ResonatorForm, nullptr);
        }
    }
}

}  // namespace
