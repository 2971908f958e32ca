// Floods of input on the real program: whatever piles up in the event queue, every event
// changes the state as it would alone, and once the queue is empty the window shows exactly
// what drawing after every single event would have shown.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/Application.h"
#include "support/SdlEvents.h"
#include "support/TestSupport.h"

namespace {

constexpr uint32_t Seed = 20261220;
constexpr int StormEvents = 20000;
// The queued-runs comparison is split over seeds that ctest runs side by side: the same
// number of events in all, and every check in each.
constexpr uint32_t RunSeeds[] = { Seed, Seed + 1, Seed + 2, Seed + 3 };
constexpr int EventsPerSeed = StormEvents / static_cast<int>(std::size(RunSeeds));

void PumpUntilEmpty()
{
    do
        Pump();
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE);
}

// The screen shows the client bitmap, and the bitmap is what drawing every panel and the
// status line afresh from the program's state gives: nothing was left undrawn.
void ExpectShowsItsState(TMainForm& form)
{
    const std::vector<uint32_t> shown = PixelsOf(form.ClientBitmap());
    ASSERT_TRUE(ScreenPixels(form) == shown) << "the screen is not the client bitmap";
    form.DrawWaveform();
    form.DrawEnergyPanels();
    form.DrawCursorPanels();
    form.DrawSpectrogramImage();
    form.SetStatusText(form.StatusText);
    EXPECT_TRUE(PixelsOf(form.ClientBitmap()) == shown) << "a part of the window was left undrawn";
}

// One input event of the main window.
struct Step {
    enum Kind { Move, Press, Release, Wheel, Key } Kind;
    int A = 0;  // x, button, notches or key
    int X = 0;
    int Y = 0;
};

// Mostly moves over and around the spectrogram, drags, wheel turns and gain keys, with the
// keys that redraw other panels or lay the window out again, and now and then a play.
std::vector<Step> StormSteps(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int keys[] = { SDLK_UP, SDLK_UP, SDLK_DOWN, SDLK_DOWN, SDLK_TAB, SDLK_m, SDLK_a, SDLK_LEFT };
    const int rareKeys[] = { SDLK_v, SDLK_SPACE, SDLK_p };
    std::vector<Step> steps;
    int x = 0, y = 0;
    while (int(steps.size()) < count) {
        const int kind = between(0, 999);
        if (kind < 450) {
            x = between(-20, 1210);
            y = between(0, 999) < 800 ? between(290, 1340) : between(-20, 1400);
            steps.push_back({ Step::Move, 0, x, y });
        } else if (kind < 620) {
            const int button = kind < 600 ? SDL_BUTTON_LEFT : kind < 610 ? SDL_BUTTON_MIDDLE : SDL_BUTTON_RIGHT;
            steps.push_back({ kind % 2 == 0 ? Step::Press : Step::Release, button, x, y });
        } else if (kind < 800) {
            const int notches = between(0, 9) == 0 ? between(-100000, 100000) : between(-3, 3);
            steps.push_back({ Step::Wheel, notches == 0 ? 1 : notches });
        } else if (kind < 995) {
            steps.push_back({ Step::Key, keys[between(0, int(std::size(keys)) - 1)] });
        } else {
            steps.push_back({ Step::Key, rareKeys[between(0, int(std::size(rareKeys)) - 1)] });
        }
    }
    return steps;
}

bool Queue(TMainForm& form, const Step& step)
{
    switch (step.Kind) {
    case Step::Move: return QueueMouseMove(form, step.X, step.Y);
    case Step::Press:
    case Step::Release: return QueueMouseButton(form, step.A, step.Kind == Step::Press, step.X, step.Y);
    case Step::Wheel: return QueueWheel(form, step.A);
    case Step::Key: return QueueKey(form, step.A);
    }
    return false;
}

// What the handlers leave behind that the window does not show.
struct State {
    int32_t Zoom, Gain, Column, Row;
    bool Hex, Magnify, Inside, Drag;
    std::string Status;
    int32_t Width, Height;
    bool operator==(const State&) const = default;
};

State StateOf(const TMainForm& form)
{
    return { ZoomLevel, GainShift, CursorColumn, CursorRow, HexDisplay, MagnifyWave, InSpectrogram, DragActive,
        form.StatusText, form.ClientWidth(), form.ClientHeight() };
}

class Flood : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
    }
    void TearDown() override { StopProgram(); }
};

class FloodRuns : public Flood, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FloodRuns, QueuedRunsOfEventsLeaveThePixelsAndStateOfDrawingAfterEachOne)
{
    const std::vector<Step> steps = StormSteps(GetParam(), EventsPerSeed);

    // Runs of up to a few thousand events at a time wait in the queue before the loop runs.
    std::mt19937 runs(GetParam());
    for (std::size_t i = 0; i < steps.size();) {
        const std::size_t end = std::min(steps.size(), i + std::uniform_int_distribution<std::size_t>(1, 3000)(runs));
        for (; i < end; ++i)
            ASSERT_TRUE(Queue(*MainForm, steps[i])) << "the queue is full at event " << i;
        PumpUntilEmpty();
    }
    const State flooded = StateOf(*MainForm);
    const std::vector<uint32_t> floodedScreen = ScreenPixels(*MainForm);
    const std::vector<uint32_t> floodedClient = PixelsOf(MainForm->ClientBitmap());

    StopProgram();
    StartProgram();
    for (const Step& step : steps) {
        ASSERT_TRUE(Queue(*MainForm, step));
        PumpUntilEmpty();
    }
    EXPECT_TRUE(StateOf(*MainForm) == flooded) << "zoom " << ZoomLevel << ", gain " << GainShift << ", status \""
                                               << MainForm->StatusText << "\" against \"" << flooded.Status << "\"";
    EXPECT_TRUE(PixelsOf(MainForm->ClientBitmap()) == floodedClient);
    EXPECT_TRUE(ScreenPixels(*MainForm) == floodedScreen);
    ExpectShowsItsState(*MainForm);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FloodRuns, ::testing::ValuesIn(RunSeeds));

TEST_F(Flood, AHundredThousandWheelNotchesAtTheLargestZoomAreAllAppliedAndShown)
{
    SendKey(*MainForm, SDLK_v);
    ASSERT_EQ(ZoomLevel, 4);
    SendMouseMove(*MainForm, 600, MainForm->SpectrogramPlace.Top + 700);
    std::mt19937 random(Seed);
    int32_t gain = GainShift;
    // More than the queue holds at once: four runs, each handled as a whole.
    for (int run = 0; run < 4; ++run) {
        for (int i = 0; i < 25000; ++i) {
            const int notch = random() % 3 == 0 ? -1 : 1;
            ASSERT_TRUE(QueueWheel(*MainForm, notch)) << "the queue is full after " << i << " notches";
            gain = std::clamp(gain + notch, 0, 15);
        }
        PumpUntilEmpty();
    }
    QueueKey(*MainForm, SDLK_DOWN);
    PumpUntilEmpty();
    EXPECT_EQ(GainShift, std::max(gain - 1, 0));
    ExpectShowsItsState(*MainForm);
}

TEST_F(Flood, ZoomKeysQueuedTogetherBuildTheSpectrogramOnceForTheZoomShownLast)
{
    for (const int presses : { 100, 101 }) {
        const int32_t zoom = (ZoomLevel + presses) % 5;
        const uint32_t builds = SpectrogramBuilds();
        for (int i = 0; i < presses; ++i)
            ASSERT_TRUE(QueueKey(*MainForm, SDLK_v));
        PumpUntilEmpty();
        EXPECT_EQ(SpectrogramBuilds() - builds, 1u) << presses << " presses";
        EXPECT_EQ(ZoomLevel, zoom);
        EXPECT_EQ(MainForm->ClientHeight(), 307 + SpectrogramRows(zoom) + int32_t(CharHeight));
        int width = 0, height = 0;
        SDL_GetWindowSize(SDL_GetWindowFromID(MainForm->WindowId()), &width, &height);
        EXPECT_EQ(width, 1188);
        EXPECT_EQ(height, MainForm->ClientHeight());

        const std::vector<uint16_t> shown(Spectrogram, Spectrogram + SpectrogramColumns * SpectrogramRows(zoom));
        BuildSpectrogram();
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), Spectrogram)) << "the spectrogram is not of zoom " << zoom;
        ExpectShowsItsState(*MainForm);
    }
}

TEST_F(Flood, AQuitOrTheCloseButtonBehindAFullQueueEndsTheProgramBeforeTheBacklog)
{
    for (const bool closeButton : { false, true }) {
        for (int i = 0; i < 40000; ++i)
            ASSERT_TRUE(QueueWheel(*MainForm, i % 2 == 0 ? 1 : -1));
        ASSERT_TRUE(PushEvent(closeButton ? WindowEvent(MainForm->WindowId(), SDL_WINDOWEVENT_CLOSE) : QuitEvent()));
        Pump();
        EXPECT_TRUE(Application::Instance().Terminated()) << (closeButton ? "close button" : "quit");
        EXPECT_EQ(SDL_HasEvent(SDL_MOUSEWHEEL), SDL_TRUE) << "the whole backlog was worked off first";
        StopProgram();
        StartProgram();
    }
}

TEST_F(Flood, MovesBeyondWhatTheQueueCanHoldAreShedAndTheKeysBehindThemKept)
{
    int taken = 0;
    for (int i = 0; i < 70000; ++i)
        taken += QueueMouseMove(*MainForm, 20 + i % 1000, 400 + i % 300) ? 1 : 0;
    EXPECT_LT(taken, 65535 - 1000) << "the moves filled the queue";
    EXPECT_GT(taken, 30000) << "moves were shed long before the queue was full";
    ASSERT_TRUE(QueueKey(*MainForm, SDLK_UP));
    ASSERT_TRUE(QueueKey(*MainForm, SDLK_ESCAPE));
    Pump();
    EXPECT_EQ(GainShift, 1);
    EXPECT_TRUE(MainForm->Closed());
}

} // namespace
