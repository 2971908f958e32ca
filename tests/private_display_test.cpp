// The installed program on a private X server, as the machine turns on it: a quit signal
// or a display that goes away in each of its states, standard error closed at start, a
// capture device that stops delivering, no window manager to move the focus. Sound goes
// through the disk driver at the speed of a real device; each run has a bound in seconds
// where it once hung or spun.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/ProgramProcess.h"
#include "support/ShortWatchdog.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using CaseNames::PrintTo;

constexpr auto WindowWait = 30s;
constexpr auto FocusWait = 5s;
const std::string MainTitle = "Spectrum Display";
// One buffer of 512 frames at 22050 Hz: the disk driver then runs at a device's pace.
const std::string DevicePace = "23";

class Ending : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.Available())
            GTEST_SKIP() << "Xvfb is not installed or would not start (Debian package xvfb)";
        char pattern[] = "/tmp/sd-ending-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_directory = pattern;
        m_input = m_directory / "input.raw";
        WriteFile(m_input, std::vector<uint8_t>(600000, 0x11));
        // The program saves into the directory it starts in.
        m_previousDirectory = fs::current_path();
        fs::current_path(m_directory);
    }
    void TearDown() override
    {
        if (!m_previousDirectory.empty())
            fs::current_path(m_previousDirectory);
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

    ProgramOptions Options(std::vector<std::string> args = {}, const std::string& pace = DevicePace) const
    {
        return ProgramOptions { std::move(args),
            { "DISPLAY=" + m_display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null",
                "SDL_DISKAUDIOFILEIN=" + m_input.string(), "SDL_DISKAUDIODELAY=" + pace },
            {} };
    }

    // Sends `key` once `window` has the keyboard, as a person sees a window active before
    // typing into it: a key sent sooner is read as typed into the window that had the focus
    // (under load, a Return sent as the main window was mapped, or an Escape sent before the
    // closed box had handed the focus back, was lost).
    void KeyOnceFocused(unsigned long window, const std::string& key) const
    {
        EXPECT_TRUE(m_display.WaitForFocus(window, FocusWait)) << "the window never took the keyboard for " << key;
        m_display.Key(window, key);
    }

    // Names in the working directory other than the input: the saves and any leftover.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_directory))
            if (entry.path() != m_input)
                names.push_back(entry.path().filename().string());
        return names;
    }

    PrivateDisplay m_display;
    fs::path m_directory, m_input, m_previousDirectory;
};

enum class Ender { Signal, DisplayGone };

struct EndingCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Key;     // pressed in the main window once it is up, or null
    const char* Window;  // the window to wait for
    Ender How;
    int Number;  // the signal
    int Status;  // the exit status expected
};

class EndingInState : public Ending, public ::testing::WithParamInterface<EndingCase> { };

TEST_P(EndingInState, EndsWithinTheBoundWithItsStatusAndLittleProcessorTime)
{
    const EndingCase& c = GetParam();
    ProgramProcess program(Options(c.Args));
    const unsigned long window = m_display.WaitForWindow(c.Window, WindowWait);
    ASSERT_NE(window, 0u) << "no window \"" << c.Window << "\"; stderr: " << program.Stderr();
    if (c.Key != nullptr) {
        KeyOnceFocused(window, c.Key);
        std::this_thread::sleep_for(300ms);  // well inside the sound's six seconds
    }
    ASSERT_FALSE(program.Ended()) << program.Stderr();

    const double cpuBefore = program.CpuSeconds();
    if (c.How == Ender::Signal)
        program.Signal(c.Number);
    else
        m_display.Kill();
    ASSERT_TRUE(program.WaitForEnd(EndBound)) << "still running; stderr: " << program.Stderr();
    EXPECT_EQ(program.KilledBy(), 0) << program.Stderr();
    EXPECT_EQ(program.ExitStatus(), c.Status) << program.Stderr();
    EXPECT_LE(program.CpuSeconds() - cpuBefore, EndCpuBound);
    if (c.How == Ender::DisplayGone) {
        const std::string& err = program.Stderr();
        const std::string line = "spectrum-display: the connection to the display " + m_display.Name() + " was lost\n";
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(err.find("X connection"), std::string::npos) << "a second line from Xlib: " << err;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});
}

const std::vector<std::string> BadArguments { "x", "y" };

INSTANTIATE_TEST_SUITE_P(States, EndingInState,
    ::testing::Values(EndingCase { "idleInterrupted", {}, nullptr, "Spectrum Display", Ender::Signal, SIGINT, 130 },
        EndingCase { "boxUpTerminated", BadArguments, nullptr, "Error", Ender::Signal, SIGTERM, 143 },
        EndingCase { "playingHungUp", {}, "space", "Spectrum Display", Ender::Signal, SIGHUP, 129 },
        EndingCase { "recordingTerminated", {}, "Return", "Spectrum Display", Ender::Signal, SIGTERM, 143 },
        EndingCase { "idleDisplayGone", {}, nullptr, "Spectrum Display", Ender::DisplayGone, 0, 1 },
        EndingCase { "boxUpDisplayGone", BadArguments, nullptr, "Error", Ender::DisplayGone, 0, 1 },
        EndingCase { "playingDisplayGone", {}, "space", "Spectrum Display", Ender::DisplayGone, 0, 1 },
        EndingCase { "recordingDisplayGone", {}, "Return", "Spectrum Display", Ender::DisplayGone, 0, 1 }),
    [](const auto& info) { return std::string(info.param.Name); });

// A signal right behind S: the save is whole or was never made, and nothing else is left.
TEST_F(Ending, ASignalDuringASaveLeavesAWholeFileOrNone)
{
    ProgramProcess program(Options());
    const unsigned long window = m_display.WaitForWindow(MainTitle, WindowWait);
    ASSERT_NE(window, 0u) << program.Stderr();
    KeyOnceFocused(window, "s");
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForEnd(EndBound)) << program.Stderr();
    EXPECT_EQ(program.ExitStatus(), 143) << program.Stderr();
    const std::vector<std::string> left = Leftovers();
    EXPECT_TRUE(left.empty() || left == std::vector<std::string> { "test.wav" }) << ::testing::PrintToString(left);
    if (!left.empty()) {
        EXPECT_EQ(fs::file_size(m_directory / "test.wav"), 524332u) << "a partial save";
    }
}

// A capture device that delivers one buffer in half a minute cannot close in time; the
// program still ends within the bound, by its own deadline.
TEST_F(Ending, ASignalDuringARecordingOnAStuckDeviceStillEndsTheProgram)
{
    ProgramProcess program(Options({}, "30000"));
    const unsigned long window = m_display.WaitForWindow(MainTitle, WindowWait);
    ASSERT_NE(window, 0u) << program.Stderr();
    KeyOnceFocused(window, "Return");
    std::this_thread::sleep_for(300ms);
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForEnd(EndBound + 1s)) << program.Stderr();
    EXPECT_EQ(program.ExitStatus(), 143) << program.Stderr();
}

// With standard error closed, the descriptor would be the display connection's and the
// box text would go into the protocol stream; instead the box answers as usual.
TEST_F(Ending, WithStandardErrorClosedABoxStillAnswersAndTheProgramEnds)
{
    ProgramOptions options = Options(BadArguments);
    options.ClosedDescriptors = { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO };
    ProgramProcess program(options);
    const unsigned long box = m_display.WaitForWindow("Error", WindowWait);
    ASSERT_NE(box, 0u);
    KeyOnceFocused(box, "Return");
    ASSERT_TRUE(program.WaitForEnd(5s)) << "the program hangs after the box";
    EXPECT_EQ(program.ExitStatus(), 2);
}

// A device that delivers one buffer in half a minute never fills the recording; when the
// watchdog gives up on it, the device closes off the user-interface thread, so its box is
// up at once and answers. The program's build with a short watchdog fires it well inside
// that half minute, instead of after twice the recording's 5.94 s.
TEST_F(Ending, AStuckCaptureDeviceDoesNotFreezeTheWindowWhenTheWatchdogFires)
{
    constexpr std::chrono::milliseconds Watchdog { ShortWatchdogMs };
    ProgramOptions options = Options({}, "30000");
    options.Program = SD_SHORT_WATCHDOG_PROGRAM_PATH;
    ProgramProcess program(options);
    const unsigned long window = m_display.WaitForWindow(MainTitle, WindowWait);
    ASSERT_NE(window, 0u) << program.Stderr();
    KeyOnceFocused(window, "Return");
    ASSERT_TRUE(program.WaitForOutput("Sound-recording error", Watchdog + 3s)) << program.Stderr();
    const unsigned long box = m_display.WaitForWindow("Error", 2s);
    ASSERT_NE(box, 0u) << "the box did not come up";
    KeyOnceFocused(box, "Return");
    KeyOnceFocused(window, "Escape");
    ASSERT_TRUE(program.WaitForEnd(EndBound + 1s)) << "the window does not answer; " << program.Stderr();
    EXPECT_EQ(program.ExitStatus(), 0) << program.Stderr();
}

// A playback device that takes half a minute over each buffer cannot close in time. A sound
// that replaces one playing on it leaves the old device closing off the user-interface
// thread: the window answers at once, and the program still ends within the bound.
TEST_F(Ending, ASoundReplacedOnAStuckDeviceLeavesTheWindowAnswering)
{
    ProgramProcess program(Options({}, "30000"));
    const unsigned long window = m_display.WaitForWindow(MainTitle, WindowWait);
    ASSERT_NE(window, 0u) << program.Stderr();
    KeyOnceFocused(window, "space");
    std::this_thread::sleep_for(300ms);  // the device is open and in its half-minute wait
    KeyOnceFocused(window, "space");
    KeyOnceFocused(window, "r");
    const unsigned long resonator = m_display.WaitForWindow("ResonatorForm", 5s);
    ASSERT_NE(resonator, 0u) << "the window does not answer; " << program.Stderr();
    KeyOnceFocused(resonator, "x");
    KeyOnceFocused(window, "Escape");
    ASSERT_TRUE(program.WaitForEnd(EndBound + 1s)) << "the program does not end; " << program.Stderr();
    EXPECT_EQ(program.ExitStatus(), 0) << program.Stderr();
}

// Without a window manager nothing moves the focus: the resonator hands it back to the
// main window as it hides, and Escape there ends the program.
TEST_F(Ending, HidingTheResonatorGivesTheKeyboardBackToTheMainWindow)
{
    ProgramProcess program(Options());
    const unsigned long window = m_display.WaitForWindow(MainTitle, WindowWait);
    ASSERT_NE(window, 0u) << program.Stderr();
    KeyOnceFocused(window, "r");
    const unsigned long resonator = m_display.WaitForWindow("ResonatorForm", 5s);
    ASSERT_NE(resonator, 0u) << "no resonator window";
    KeyOnceFocused(resonator, "x");
    m_display.WaitForFocus(window, 2s);
    EXPECT_EQ(m_display.FocusedWindow(), window);
    m_display.Key(0, "Escape");  // to whichever window has the focus
    ASSERT_TRUE(program.WaitForEnd(5s)) << "Escape went nowhere";
    EXPECT_EQ(program.ExitStatus(), 0);
}

}  // namespace
