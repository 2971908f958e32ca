// The main window's keys, mouse and wheel, driven through the platform's event queue on the
// real program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "audio/WAVUnit.h"
#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/Application.h"
#include "platform/Sound.h"
#include "platform/SoundFaults.h"
#include "resonator/ResonatorForm.h"
#include "support/AllocationCounter.h"
#include "support/AudioSandbox.h"
#include "support/ProgramMessages.h"
#include "support/SoundFileFixtures.h"
#include "support/TestSupport.h"

namespace {

// Never drawn by any panel: the heat ramp has no magenta and the grey ramp no colour.
constexpr uint32_t Poison = 0x00FF00FF;

// Runs the program afresh for each test, in a directory and with sound settings of its own. The
// helpers turn spectrogram columns and rows into window pixels and send real events. What the
// tests read back is mostly global state, such as GainShift, ZoomLevel and WaveImage, which is why
// each test starts and stops the program.
class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs.
        ASSERT_TRUE(m_sandbox.Open("sd-input", AudioSandbox::Naming::PerTest, AudioSandbox::Enter::Yes));
        m_directory = m_sandbox.Directory();
        // Sound goes to the disk driver, whatever the environment says; with no output device
        // every play would stop in the error box.
        m_sandbox.PointDiskAudio({});
        // Comes after the sandbox and its sound settings, so that the program starts with both in
        // place.
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
    }

    void TearDown() override
    {
        // The program goes first, so that it is not still running when the sandbox around it
        // closes.
        StopProgram();
        // No sound outlives its test.
        m_sandbox.Close();
    }

    TMainForm& Main() { return *MainForm; }

    // One pixel per column: with the panel's left edge at 10, column 500 is at x 510.
    int32_t XOfColumn(int32_t column) { return Main().SpectrogramPlace.Left + column; }
    // Rows count upwards from the bottom while y grows downwards. In a panel 512 high, row 0 is at
    // Top + 511 and row 511 at Top. The place is read on each call because the zoom changes the
    // height.
    int32_t YOfRow(int32_t row)
    {
        const PanelPlace& place = Main().SpectrogramPlace;
        return place.Top + place.Height - 1 - row;
    }
    void MoveOver(int32_t column, int32_t row) { SendMouseMove(Main(), XOfColumn(column), YOfRow(row)); }
    // Clicks where the last mouse move ended, since MouseX and MouseY are what the window recorded
    // from it. Move first to choose the place.
    void Press(int button) { SendMouseButton(Main(), button, true, MouseX, MouseY); }
    void Release(int button) { SendMouseButton(Main(), button, false, MouseX, MouseY); }

    // V only steps forward and wraps from 4 to 0, so going from 3 to 2 takes four presses. A zoom
    // outside 0 to 4 would loop for ever. Each press also resets gain, cursor and magnification,
    // so set those afterwards.
    void ZoomTo(int32_t zoom)
    {
        while (ZoomLevel != zoom)
            SendKey(Main(), SDLK_v);
    }
    // At most one of the two loops runs. The gain stops at 0 and 15, so a target outside that
    // range would never be reached.
    void GainTo(int32_t gain)
    {
        while (GainShift < gain)
            SendKey(Main(), SDLK_UP);
        while (GainShift > gain)
            SendKey(Main(), SDLK_DOWN);
    }

    // Every box is answered, so that none can stop a test; the tests read what was shown.
    BoxRecorder m_boxes;
    AudioSandbox m_sandbox;
    std::filesystem::path m_directory;
};

// --- The status line --------------------------------------------------------------------

struct StatusCase {
    int32_t Zoom;
    int32_t Column;
    int32_t Row;
    // Written straight into the spectrogram, so the readout does not depend on the signal. 65535
    // shows that the value is read as unsigned.
    uint16_t Value;
    std::string Expected;
};

TEST_F(Input, MovingOverTheSpectrogramReadsOutFrequencyTimeAndValue)
{
    // Frequency is (row + 1) * 11025 / rows and time is column * 128 / 22050 seconds, both cut to
    // whole numbers. At zoom 3, row 99 of 512 gives 2153 Hz and column 500 gives 2902 ms.
    const StatusCase cases[] = {
        { 3, 500, 99, 1234, "2153Hz    2902ms   +1234" },
        { 4, 1023, 1023, 65535, "11025Hz   5938ms  +65535" },
        { 0, 0, 0, 0, "172Hz        0ms      +0" },
        { 0, 1023, 63, 7, "11025Hz   5938ms      +7" },
        { 2, 1, 255, 100, "11025Hz      5ms    +100" },
    };
    for (const StatusCase& c : cases) {
        ZoomTo(c.Zoom);
        // The array holds one column after another: at zoom 3, column 500 and row 99 are at 500 *
        // 512 + 99 = 256099. The value is planted after ZoomTo, which rebuilds the spectrogram,
        // and before the move that reads it.
        Spectrogram[c.Column * SpectrogramRows(c.Zoom) + c.Row] = c.Value;
        MoveOver(c.Column, c.Row);
        EXPECT_EQ(Main().StatusText, c.Expected) << "zoom " << c.Zoom << " column " << c.Column << " row " << c.Row;
        EXPECT_TRUE(InSpectrogram);
        EXPECT_EQ(CursorColumn, c.Column);
        EXPECT_EQ(CursorRow, c.Row);
        EXPECT_EQ(Main().Cursor(), TCursor::crCross);
    }
}

struct EdgeCase {
    const char* What;
    int32_t DX;  // from the spectrogram's left
    int32_t DY;  // from the spectrogram's top
    bool Inside;
    // Column and Row count only when Inside is true. The outside cases expect the cursor to stay
    // at 300, 200 instead.
    int32_t Column;
    int32_t Row;
};

TEST_F(Input, TheHitTestCoversExactlyTheSpectrogramPanel)
{
    const PanelPlace place = Main().SpectrogramPlace;
    // The table below is written for these sizes, so the test stops here if the layout differs.
    ASSERT_EQ(place.Left, 10);
    ASSERT_EQ(place.Width, 1024);
    ASSERT_EQ(place.Height, 512);
    const EdgeCase cases[] = {
        { "bottom-left pixel", 0, 511, true, 0, 0 },
        { "top-left pixel", 0, 0, true, 0, 511 },
        { "top-right pixel", 1023, 0, true, 1023, 511 },
        { "bottom-right pixel", 1023, 511, true, 1023, 0 },
        { "just right", 1024, 100, false, 0, 0 },
        { "just left", -1, 100, false, 0, 0 },
        { "just above", 100, -1, false, 0, 0 },
        { "just below", 100, 512, false, 0, 0 },
        { "far outside the window", 5000, 5000, false, 0, 0 },
    };
    for (const EdgeCase& c : cases) {
        // Each case starts from the same cursor inside the panel. That gives the outside cases a
        // cursor to keep and the inside cases a waveform that has to change.
        MoveOver(300, 200);
        const std::vector<uint32_t> before = PixelsOf(Main().WavePanel.Bitmap);
        // A move redraws only the waveform's pixels that change, so the mark is set where
        // nothing may draw.
        if (!c.Inside)
            Main().WavePanel.Bitmap.SetPixel(0, 0, Poison);
        SendMouseMove(Main(), place.Left + c.DX, place.Top + c.DY);
        EXPECT_EQ(MouseX, place.Left + c.DX) << c.What;
        EXPECT_EQ(MouseY, place.Top + c.DY) << c.What;
        EXPECT_EQ(InSpectrogram, c.Inside) << c.What;
        if (c.Inside) {
            EXPECT_EQ(CursorColumn, c.Column) << c.What;
            EXPECT_EQ(CursorRow, c.Row) << c.What;
            EXPECT_NE(Main().StatusText, PlayHint) << c.What;
            const std::vector<uint32_t> after = PixelsOf(Main().WavePanel.Bitmap);
            EXPECT_TRUE(after != before) << c.What << ": the waveform is redrawn";
            // A full redraw into the same bitmap must give the same pixels as the partial one made
            // by the move.
            Main().DrawWaveform();
            EXPECT_TRUE(after == PixelsOf(Main().WavePanel.Bitmap)) << c.What << ": as drawing it afresh draws it";
            EXPECT_EQ(Main().Cursor(), TCursor::crCross) << c.What;
        } else {
            // Without an opened file, the hint takes the place of the readout as soon as the mouse
            // is off the panel.
            EXPECT_EQ(Main().StatusText, PlayHint) << c.What;
            EXPECT_EQ(CursorColumn, 300) << c.What << ": the cursor stays";
            EXPECT_EQ(CursorRow, 200) << c.What;
            EXPECT_EQ(Main().WavePanel.Bitmap.Pixel(0, 0), Poison) << c.What << ": nothing is redrawn";
            EXPECT_EQ(Main().Cursor(), TCursor::crDefault) << c.What;
        }
    }
}

// --- Gain ----------------------------------------------------------------------------------

// Marks a pixel of each panel that a gain change redraws; true while all marks survive.
void PoisonGainPanels(TMainForm& form)
{
    form.TimeEnergyPanel.Bitmap.SetPixel(0, 0, Poison);
    form.SpectrumPanel.Bitmap.SetPixel(0, 0, Poison);
    form.SpectrogramPanel.Bitmap.SetPixel(0, 0, Poison);
}

// Counts the marks that survive: 3 means that no panel was redrawn, 0 that all three were, and
// anything between that only some were.
int PoisonedGainPanels(TMainForm& form)
{
    return (form.TimeEnergyPanel.Bitmap.Pixel(0, 0) == Poison) + (form.SpectrumPanel.Bitmap.Pixel(0, 0) == Poison)
        + (form.SpectrogramPanel.Bitmap.Pixel(0, 0) == Poison);
}

TEST_F(Input, UpAndDownStopAtTheBoundsWithoutRedrawing)
{
    // The program starts with gain 0, so the first Down is already at the lower bound.
    PoisonGainPanels(Main());
    SendKey(Main(), SDLK_DOWN);
    EXPECT_EQ(GainShift, 0);
    EXPECT_EQ(PoisonedGainPanels(Main()), 3) << "Down at 0 redraws nothing";

    for (int32_t expected = 1; expected <= 15; ++expected) {
        // The marks are set again on each step, because the redraw before has wiped them out.
        PoisonGainPanels(Main());
        SendKey(Main(), SDLK_UP);
        ASSERT_EQ(GainShift, expected);
        ASSERT_EQ(PoisonedGainPanels(Main()), 0) << "Up to " << expected << " redraws all three";
    }
    PoisonGainPanels(Main());
    SendKey(Main(), SDLK_UP);
    EXPECT_EQ(GainShift, 15);
    EXPECT_EQ(PoisonedGainPanels(Main()), 3) << "Up at 15 redraws nothing";

    SendKey(Main(), SDLK_DOWN);
    EXPECT_EQ(GainShift, 14);
    EXPECT_EQ(PoisonedGainPanels(Main()), 0);
}

struct WheelCase {
    int32_t Start;
    // Only the sign counts: +3 from 5 gives 6, not 8, and -4 gives 4.
    int Notches;
    int32_t Expected;
};

TEST_F(Input, TheWheelStepsOncePerEventAndRedrawsEvenAtTheBounds)
{
    const WheelCase cases[] = {
        { 5, +1, 6 }, { 5, +3, 6 }, { 5, -1, 4 }, { 5, -4, 4 }, { 0, -1, 0 }, { 15, +1, 15 }, { 14, +9, 15 },
    };
    for (const WheelCase& c : cases) {
        // Has to come before the marks are set, since the keys it sends redraw the same panels.
        GainTo(c.Start);
        PoisonGainPanels(Main());
        SendWheel(Main(), c.Notches);
        EXPECT_EQ(GainShift, c.Expected) << c.Start << " " << c.Notches;
        // Unlike the Up and Down keys, a wheel event redraws at 0 and 15 too, although the gain
        // stays the same.
        EXPECT_EQ(PoisonedGainPanels(Main()), 0) << c.Start << " " << c.Notches;
    }
}

// --- Zoom, flags -------------------------------------------------------------------------

TEST_F(Input, VCyclesTheZoomAndEachLayoutResetsGainCursorAndMagnification)
{
    // The program starts at zoom 3, so the first V gives 4 and the second wraps round to 0.
    const int32_t sequence[] = { 4, 0, 1, 2, 3, 4 };
    bool hex = false;
    for (const int32_t zoom : sequence) {
        SendKey(Main(), SDLK_UP);
        // Row 33 exists even at zoom 0, where the spectrogram has only 64 rows, so the same point
        // works in every round.
        MoveOver(77, 33);
        SendKey(Main(), SDLK_m);
        SendKey(Main(), SDLK_TAB);
        // Tab flips the format once a round and no layout resets it, so both values are carried
        // through a layout in turn.
        hex = !hex;
        // Makes sure there is something to reset. Otherwise the checks after V could pass without
        // V doing anything.
        ASSERT_TRUE(MagnifyWave);
        ASSERT_NE(GainShift, 0);

        SendKey(Main(), SDLK_v);
        EXPECT_EQ(ZoomLevel, zoom);
        EXPECT_EQ(GainShift, 0) << zoom;
        EXPECT_EQ(CursorColumn, 0) << zoom;
        EXPECT_EQ(CursorRow, 0) << zoom;
        EXPECT_FALSE(MagnifyWave) << zoom;
        EXPECT_EQ(HexDisplay, hex) << zoom << ": a layout keeps the number format";
        EXPECT_TRUE(InSpectrogram) << zoom << ": a layout keeps the last move's place";
        EXPECT_EQ(Main().StatusText, "") << zoom;
        // 64 rows at zoom 0, doubled by each step up to 1024 at zoom 4. The rest of the window
        // keeps its height, so the client height grows by the same amount.
        EXPECT_EQ(Main().SpectrogramPlace.Height, 64 << zoom);
        EXPECT_EQ(Main().ClientWidth(), 1188) << zoom;
        EXPECT_EQ(Main().ClientHeight(), 307 + (64 << zoom) + static_cast<int32_t>(CharHeight)) << zoom;
    }
}

TEST_F(Input, MAndTheMiddleButtonToggleTheMagnifiedWaveform)
{
    // Shift and Ctrl make no difference to M. The middle button has to toggle on only one of its
    // two events, or the press and release together would cancel out.
    const std::function<void()> toggles[] = {
        [&] { SendKey(Main(), SDLK_m); },
        [&] { SendKey(Main(), SDLK_m, KMOD_LSHIFT); },
        [&] { SendKey(Main(), SDLK_m, KMOD_LCTRL); },
        [&] { Press(SDL_BUTTON_MIDDLE); Release(SDL_BUTTON_MIDDLE); },
    };
    bool expected = false;
    for (const auto& toggle : toggles) {
        Main().WavePanel.Bitmap.SetPixel(0, 0, Poison);
        toggle();
        expected = !expected;
        EXPECT_EQ(MagnifyWave, expected);
        EXPECT_NE(Main().WavePanel.Bitmap.Pixel(0, 0), Poison) << "the waveform is redrawn";
    }
}

TEST_F(Input, TabReachesTheKeysBecauseTheWindowAsksForItAndTogglesHex)
{
    // Windows asks a control with this message which keys it wants for itself. Without the Tab
    // bit, Tab would be used to move between controls.
    TMessage message;
    message.Msg = WM_GETDLGCODE;
    Main().WMGetDlgCode(message);
    // The mask leaves the answer free to ask for other keys as well.
    EXPECT_EQ(message.Result & DLGC_WANTTAB, DLGC_WANTTAB);

    // Two presses, on and off again, and both must redraw, since the numbers change their format
    // each time.
    for (const bool expected : { true, false }) {
        Main().WavePanel.Bitmap.SetPixel(0, 0, Poison);
        Main().RowHistoryPanel.Bitmap.SetPixel(0, 0, Poison);
        SendKey(Main(), SDLK_TAB);
        EXPECT_EQ(HexDisplay, expected);
        EXPECT_NE(Main().WavePanel.Bitmap.Pixel(0, 0), Poison) << "the waveform is redrawn";
        EXPECT_NE(Main().RowHistoryPanel.Bitmap.Pixel(0, 0), Poison) << "the cursor panels are redrawn";
    }
}

// Holds what a key could change apart from the pixels. The defaulted comparison takes in each
// member, so a new one is compared as soon as Snapshot fills it.
struct State {
    int32_t Zoom, Gain, Column, Row, ClientHeight, FrameCount, ImageLength;
    bool Hex, Magnify, Closed, ResonatorShown;
    std::string Caption, Status;
    bool operator==(const State&) const = default;
};

State Snapshot(TMainForm& form)
{
    // The values are matched to the members by position. Several neighbours have the same type, so
    // a swapped pair would compile and only mix up the meaning.
    return { ZoomLevel, GainShift, CursorColumn, CursorRow, form.ClientHeight(), WaveFrameCount, WaveImageLength,
        HexDisplay, MagnifyWave, form.Closed(), ResonatorForm->Visible(), form.Caption(), form.StatusText };
}

TEST_F(Input, KeysWithoutAMeaningDoNothing)
{
    // F1 shows the key table; Home and Page Up move through an opened file only.
    const int keys[] = { SDLK_a, SDLK_q, SDLK_z, SDLK_1, SDLK_LEFT, SDLK_RIGHT, SDLK_F2, SDLK_DELETE, SDLK_HOME,
        SDLK_LSHIFT, SDLK_LCTRL, SDLK_PAGEUP };
    // Puts a readout in the status line and the cursor off 0, so that a key which cleared either
    // would be noticed.
    MoveOver(40, 40);
    const State before = Snapshot(Main());
    m_boxes.Boxes.clear();
    for (const int key : keys) {
        PoisonGainPanels(Main());
        Main().WavePanel.Bitmap.SetPixel(0, 0, Poison);
        SendKey(Main(), key);
        // The marks stay in place over both sends, so one check afterwards covers the plain and
        // the shifted key.
        SendKey(Main(), key, KMOD_LSHIFT);
        EXPECT_TRUE(Snapshot(Main()) == before) << SDL_GetKeyName(key);
        EXPECT_EQ(PoisonedGainPanels(Main()), 3) << SDL_GetKeyName(key);
        EXPECT_EQ(Main().WavePanel.Bitmap.Pixel(0, 0), Poison) << SDL_GetKeyName(key);
    }
    EXPECT_TRUE(m_boxes.Boxes.empty());
}

TEST_F(Input, RShowsTheResonatorWindowAndEscapeCloses)
{
    ASSERT_FALSE(ResonatorForm->Visible());
    // Sent with Shift, yet it opens the window: the letter's case does not matter.
    SendKey(Main(), SDLK_r, KMOD_LSHIFT);
    EXPECT_TRUE(ResonatorForm->Visible());
    EXPECT_FALSE(Main().Closed());
    SendKey(Main(), SDLK_BACKSPACE);
    EXPECT_FALSE(Main().Closed()) << "minimising does not close";
    SendKey(Main(), SDLK_ESCAPE);
    EXPECT_TRUE(Main().Closed());
}

// --- Images: selection, Space, P, S ---------------------------------------------------------

int16_t ImageSample(int32_t frame, int32_t channel, int32_t channels)
{
    // Frames lie one after another, with their channels side by side, 2 bytes each. In a stereo
    // image the right sample of frame 3 is at 44 + (3 * 2 + 1) * 2 = 58.
    const int32_t offset = WaveHeaderSize + (frame * channels + channel) * 2;
    // The low byte comes first, and the cast brings the sign back: the bytes FE FF make 65534,
    // which becomes -2.
    return static_cast<int16_t>(WaveImage[offset] | WaveImage[offset + 1] << 8);
}

int32_t ImageChannels()
{
    return WaveImage[22] | WaveImage[23] << 8;
}

// The image holds `count` stereo frames of the playback buffers from `first`, forwards or
// backwards; an empty text when it does.
std::string ImageMismatch(int32_t first, int32_t count, bool reversed)
{
    // The sizes and the channel count are checked before the samples, so that the loop below does
    // not read beyond the image or with the wrong layout.
    if (WaveFrameCount != count)
        return "frames " + std::to_string(WaveFrameCount) + ", expected " + std::to_string(count);
    if (WaveImageLength != WaveHeaderSize + 4 * count)
        return "length " + std::to_string(WaveImageLength);
    if (ImageChannels() != 2)
        return "channels " + std::to_string(ImageChannels());
    for (int32_t frame = 0; frame < count; ++frame) {
        // Backwards, the last frame comes first: with first 640 and count 768, frame 0 is sample
        // 1407 and frame 767 is sample 640. Left and right keep their sides.
        const int32_t position = first + (reversed ? count - 1 - frame : frame);
        if (ImageSample(frame, 0, 2) != LeftBuffer[position] || ImageSample(frame, 1, 2) != RightBuffer[position])
            return "frame " + std::to_string(frame) + " is not sample " + std::to_string(position);
    }
    return "";
}

struct SelectionCase {
    const char* What;
    int32_t Zoom;
    // From and To are spectrogram columns in the order they are pressed and released. First and
    // Count are frames of the playback buffers.
    int32_t From;
    int32_t To;
    int32_t First;
    int32_t Count;
    bool Reversed;
};

TEST_F(Input, AClickOrADragPlaysTheFramesOfItsColumns)
{
    // A column is 128 frames. The selection starts at the lower column and, in these cases, lasts
    // 128 frames per column of distance plus 128 << zoom, cut off at 131072. Columns 5 to 10 at
    // zoom 0 give 640 and 5 * 128 + 128 = 768. A click on column 1023 starts at 130944 and has
    // only 128 frames left.
    const SelectionCase cases[] = {
        { "click at 200", 3, 200, 200, 25600, 1024, false },
        { "click at the last column", 3, 1023, 1023, 130944, 128, false },
        { "click at the first column, zoom 0", 0, 0, 0, 0, 128, false },
        { "drag 10 to 5", 0, 10, 5, 640, 768, true },
        { "drag 5 to 10", 0, 5, 10, 640, 768, false },
        { "drag 1023 to 1020, zoom 4", 4, 1023, 1020, 130560, 512, true },
        { "drag 0 to 1023, zoom 1", 1, 0, 1023, 0, 131072, false },
    };
    for (const SelectionCase& c : cases) {
        ZoomTo(c.Zoom);
        // Puts the whole signal into the image first, so that a selection left from the case
        // before cannot pass for this one.
        SendKey(Main(), SDLK_SPACE);
        MoveOver(c.From, 20);
        Press(SDL_BUTTON_LEFT);
        EXPECT_TRUE(DragActive) << c.What;
        // Without a move in between, press and release share a column, which makes it a click.
        if (c.To != c.From)
            MoveOver(c.To, 30);
        Release(SDL_BUTTON_LEFT);
        EXPECT_FALSE(DragActive) << c.What;
        EXPECT_EQ(ImageMismatch(c.First, c.Count, c.Reversed), "") << c.What;
    }
    EXPECT_TRUE(m_boxes.Boxes.empty()) << m_boxes.Boxes.front().Text;
}

TEST_F(Input, DragsThatEndElsewhereOrAreCancelledPlayNothingNew)
{
    const std::function<void()> gestures[] = {
        [&] {  // a right press and release during the drag
            MoveOver(5, 10);
            Press(SDL_BUTTON_LEFT);
            MoveOver(10, 10);
            Press(SDL_BUTTON_RIGHT);
            Release(SDL_BUTTON_RIGHT);
            // The right button ends the drag, so the left release that follows has no selection to
            // play.
            EXPECT_FALSE(DragActive);
            Release(SDL_BUTTON_LEFT);
        },
        [&] {  // released outside the spectrogram
            MoveOver(5, 10);
            Press(SDL_BUTTON_LEFT);
            // One pixel above the panel, though still at a valid column: leaving it vertically is
            // enough.
            SendMouseMove(Main(), XOfColumn(10), Main().SpectrogramPlace.Top - 1);
            Release(SDL_BUTTON_LEFT);
        },
        [&] {  // pressed outside, released inside
            SendMouseMove(Main(), 5, 5);
            Press(SDL_BUTTON_LEFT);
            EXPECT_FALSE(DragActive);
            MoveOver(10, 10);
            Release(SDL_BUTTON_LEFT);
        },
    };
    for (size_t i = 0; i < std::size(gestures); ++i) {
        // The whole signal is the starting image, so any gesture that built a selection would show
        // as a different frame count.
        SendKey(Main(), SDLK_SPACE);
        gestures[i]();
        EXPECT_FALSE(DragActive) << i;
        EXPECT_EQ(ImageMismatch(0, BufferLength, false), "") << "gesture " << i;
    }
}

TEST_F(Input, SpaceBuildsTheWholeSignalAndPKeepsTheImage)
{
    // The smallest and the largest zoom. Dragging from column 10 to 3 selects 1024 frames at zoom
    // 0 and 2944 at zoom 4.
    for (const int32_t zoom : { 0, 4 }) {
        ZoomTo(zoom);
        MoveOver(10, 0);
        Press(SDL_BUTTON_LEFT);
        MoveOver(3, 0);
        Release(SDL_BUTTON_LEFT);
        // With the whole signal still in the image, the checks below could not tell keeping the
        // image from rebuilding it.
        ASSERT_NE(WaveFrameCount, BufferLength);
        const int32_t selected = WaveFrameCount;
        SendKey(Main(), SDLK_p);
        Press(SDL_BUTTON_RIGHT);
        Release(SDL_BUTTON_RIGHT);
        EXPECT_EQ(WaveFrameCount, selected) << "P and the right button play the image as it is";
        SendKey(Main(), SDLK_SPACE);
        EXPECT_EQ(ImageMismatch(0, BufferLength, false), "") << zoom;
    }
}

TEST_F(Input, SWithOrWithoutShiftSavesTheImageAndConfirms)
{
    MoveOver(5, 0);
    Press(SDL_BUTTON_LEFT);
    MoveOver(6, 0);
    Release(SDL_BUTTON_LEFT);
    const std::filesystem::path file = m_directory / "test.wav";
    for (const uint16_t mod : { uint16_t { 0 }, uint16_t { KMOD_LSHIFT } }) {
        // Removed before each save, so that the file found afterwards is the one this key press
        // wrote. A missing file is no error here.
        std::filesystem::remove(file);
        m_boxes.Boxes.clear();
        SendKey(Main(), SDLK_s, mod);
        ASSERT_EQ(m_boxes.Boxes.size(), 1u) << mod;
        EXPECT_FALSE(m_boxes.Boxes[0].IsError);
        EXPECT_EQ(m_boxes.Boxes[0].Text, "TEST.WAV saved.");
        ASSERT_TRUE(std::filesystem::exists(file)) << mod;
        // Columns 5 to 6 at the starting zoom 3 are 1024 + 128 = 1152 stereo frames of 4 bytes,
        // which makes 4652 bytes with the header.
        EXPECT_EQ(std::filesystem::file_size(file), static_cast<uintmax_t>(WaveHeaderSize + 4 * (1024 + 128)));
    }
}

// --- Recording ----------------------------------------------------------------------------

// A recording from the disk driver's input file, long enough for one take.
class Recording : public Input {
protected:
    void SetUp() override
    {
        // The process number in the name keeps tests that run side by side from writing to each
        // other's input.
        const std::filesystem::path input = std::filesystem::temp_directory_path()
            / ("sd-input-recording-" + std::to_string(getpid()) + ".raw");
        std::vector<int16_t> samples(BufferLength * 2);
        // The index is unsigned, so small values wrap round in the subtraction, and the cast to 16
        // bits turns them negative: i = 0 gives -1000 and i = 1 gives -963. The samples run from
        // -1000 to 999.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
        FILE* file = std::fopen(input.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(samples.data(), sizeof samples[0], samples.size(), file);
        std::fclose(file);
        m_input = input;
        // The general set-up comes first, and the recording's own variables are added to its sound
        // settings afterwards.
        Input::SetUp();
        setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
        // A millisecond per device buffer: a recording fills in about a quarter of a second.
        // A test stalls the input for as long as it needs a recording in progress.
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        // Sound is closed once the variables are set, so that its next start reads them.
        ShutdownSound();
    }
    void TearDown() override
    {
        // The program and its sound stop before the input file they may be reading is removed.
        Input::TearDown();
        unsetenv("SDL_DISKAUDIOFILEIN");
        std::filesystem::remove(m_input);
    }

    // Keeps the event loop turning until the recording ends, and gives false if that takes more
    // than 30 seconds. A stalled input must be released first, or the whole time is spent waiting.
    bool WaitForTheRecording()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (RecordingInProgress() && std::chrono::steady_clock::now() < deadline) {
            // Works in short slices, so that the end of the recording and the deadline are both
            // looked at often.
            Application::Instance().HandleMessage(10);
        }
        // One full pass, so that the next event sent is handled by the next pump.
        Pump();
        return !RecordingInProgress();
    }

    std::filesystem::path m_input;
};

TEST_F(Recording, CommandsThatWouldRebuildOrUseTheImageWaitForTheRecording)
{
    auto& boxes = m_boxes;
    // An opened file, so that moving through it is among the refused commands.
    const std::filesystem::path file = m_directory / "opened.wav";
    // Three windows long, so that Page Down and End would have somewhere to go if they were not
    // refused.
    WriteSoundFile16(file, 22050, std::vector<int16_t>(3 * BufferLength, 100));
    SendDrop(Main(), { file.string() });
    ASSERT_TRUE(Main().SoundFileOpened());
    // The recording stays in progress until the input delivers again, however long the
    // commands take.
    StallWaveIn(true);
    SendKey(Main(), SDLK_RETURN);
    ASSERT_TRUE(boxes.Boxes.empty()) << boxes.Boxes[0].Text;
    ASSERT_TRUE(RecordingInProgress());
    // A recording's image is mono, while Space or a selection builds a stereo one. The channel
    // count therefore shows whether a refused command rebuilt the image.
    ASSERT_EQ(ImageChannels(), 1);
    const int32_t recordingLength = WaveImageLength;

    const std::function<void()> refused[] = {
        [&] { SendKey(Main(), SDLK_RETURN); },
        [&] { SendKey(Main(), SDLK_SPACE); },
        [&] { SendKey(Main(), SDLK_p); },
        [&] { SendKey(Main(), SDLK_s); },
        [&] { Press(SDL_BUTTON_RIGHT); Release(SDL_BUTTON_RIGHT); },
        [&] { MoveOver(5, 1); Press(SDL_BUTTON_LEFT); MoveOver(9, 1); Release(SDL_BUTTON_LEFT); },
        [&] { SendKey(Main(), SDLK_PAGEDOWN); },
        [&] { SendKey(Main(), SDLK_END); },
        [&] { SendDrop(Main(), { file.string() }); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        // The commands run one after another during the same recording, so none of them may end it
        // or touch its image.
        refused[i]();
        EXPECT_EQ(Main().StatusText, RecordingBusy) << i;
        EXPECT_EQ(ImageChannels(), 1) << i;
        EXPECT_EQ(WaveImageLength, recordingLength) << i;
        EXPECT_TRUE(RecordingInProgress()) << i;
        // The file was opened at its start, so any other offset would mean that Page Down or End
        // got through.
        EXPECT_EQ(Main().FileWindowOffset(), 0) << i;
    }
    // S was among the refused commands, so no file may have been written. The refusals show in the
    // status line and open no box.
    EXPECT_FALSE(std::filesystem::exists(m_directory / "test.wav"));
    EXPECT_TRUE(boxes.Boxes.empty());

    StallWaveIn(false);
    ASSERT_TRUE(WaitForTheRecording());
    EXPECT_TRUE(boxes.Boxes.empty());
    // Once finished, the recording is in the signal and in both playback buffers, so a stereo
    // image built from them has it on both sides.
    EXPECT_TRUE(std::equal(SignalBuffer, SignalBuffer + BufferLength, LeftBuffer));
    EXPECT_TRUE(std::equal(SignalBuffer, SignalBuffer + BufferLength, RightBuffer));
    SendKey(Main(), SDLK_SPACE);
    EXPECT_EQ(ImageMismatch(0, BufferLength, false), "") << "after the recording Space builds again";
}

// --- Allocation -----------------------------------------------------------------------------

TEST_F(Input, MouseMovesAndGainChangesAllocateNothing)
{
    // Each kind of input is handled once before counting begins, so that anything set up on first
    // use is not counted. The Down brings the gain back to 0.
    MoveOver(1, 1);
    SendWheel(Main(), 1);
    SendKey(Main(), SDLK_DOWN);
    TShiftState noShift = 0;
    bool handled = false;
    StartCountingAllocations();
    for (int32_t step = 0; step < 200; ++step) {
        // The handlers are called directly, so allocations made by the event queue do not count.
        // The multipliers scatter the points over the panel's 1024 columns and 512 rows.
        Main().FormMouseMove(noShift, XOfColumn((step * 37) % 1024), YOfRow((step * 11) % 512));
        // Outside the panel, so each step both enters and leaves the spectrogram, and the hint and
        // the readout are each set 200 times.
        Main().FormMouseMove(noShift, 3, 3);
        // 120 is one notch of the wheel. Wheel and key go the same way within a step, so the gain
        // swings between 0 and 2 and each call really changes it.
        Main().FormMouseWheel(noShift, step % 2 == 0 ? 120 : -120, TPoint { 0, 0 }, handled);
        uint16_t key = step % 2 == 0 ? VK_UP : VK_DOWN;
        Main().FormKeyDown(key, noShift);
    }
    EXPECT_EQ(StopCountingAllocations(), 0u);
}

}  // namespace
