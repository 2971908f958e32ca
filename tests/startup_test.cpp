// Start-up, the command line and shut-down of the real program: in process through the
// platform's event loop, and as a subprocess for what a script sees (output, exit status).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "resonator/ResonatorForm.h"
#include "shell/ErrorOutputHold.h"
#include "shell/SerialUnit.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"
#include "synth/TestPiece.h"
#include "shell/RunTime.h"

#include <SDL.h>

// Checks start-up in two ways. The in-process tests call StartProgram, read the program's globals
// and MainForm, and rely on StopProgram to clear them for the next run; where boxes matter, a
// BoxRecorder is built first, because the boxes in question open while StartProgram is still
// running. The process tests launch the program through RunProgram with a chosen environment and
// judge its standard error, its exit status and whether it ended by itself. The last test
// redirects this process's own standard error to see in what order ErrorOutputHold lets text
// through.
extern char** environ;

namespace {

const std::string DefaultCaption = "Spectrum Display";
const std::string BadNumberText = "Invalid number specified in command line.";

// --- In process --------------------------------------------------------------------------

class Startup : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so no test inherits a running program. Several tests have
    // already stopped the program by then, in a loop or through Run, so StopProgram has to cope
    // with nothing being left to stop.
    void TearDown() override { StopProgram(); }
};

uint32_t LaidOutClientHeight(int32_t zoom)
{
    // The spectrogram has 64 << zoom pixel rows: at zoom 3 that is 512, so the height is 819 plus
    // CharHeight. CharHeight belongs to the started program, so call this after StartProgram.
    return 307 + (64u << zoom) + CharHeight;
}

TEST_F(Startup, WithoutArgumentsTheWindowIsLaidOutAtZoomThree)
{
    BoxRecorder recorder;
    StartProgram();
    // An ASSERT rather than an EXPECT, since the lines below dereference the pointer.
    ASSERT_NE(MainForm, nullptr);
    EXPECT_TRUE(recorder.Boxes.empty());
    EXPECT_EQ(MainForm->Caption(), DefaultCaption);
    EXPECT_FALSE(CommandLineFailed);
    EXPECT_TRUE(MainForm->Visible());
    EXPECT_FALSE(MainForm->Closed());
    EXPECT_EQ(MainForm->Color(), clBtnFace);

    EXPECT_EQ(ZoomLevel, 3);
    EXPECT_EQ(MainForm->SpectrogramPlace.Height, 512);
    EXPECT_EQ(MainForm->SpectrogramPanel.Bitmap.Height(), 512);
    EXPECT_EQ(CursorColumn, 0);
    EXPECT_EQ(CursorRow, 0);
    EXPECT_EQ(GainShift, 0);
    EXPECT_EQ(MainForm->StatusText, "");
    EXPECT_FALSE(HexDisplay);
    EXPECT_FALSE(MagnifyWave);
    EXPECT_FALSE(InSpectrogram);
    EXPECT_FALSE(DragActive);
    EXPECT_EQ(SampleFormat.SampleRate, 22050);
    EXPECT_EQ(SampleFormat.SampleCount, 131072);
    EXPECT_EQ(MainForm->ClientWidth(), 1188);
    EXPECT_EQ(static_cast<uint32_t>(MainForm->ClientHeight()), LaidOutClientHeight(3));

    // The second window is created along with the main one but stays hidden, so later code can use
    // the pointer before the window was ever shown.
    ASSERT_NE(ResonatorForm, nullptr);
    EXPECT_FALSE(ResonatorForm->Visible());
}

TEST_F(Startup, TheCharacterCellIsTheSizeOfXInCourierNewBold12)
{
    StartProgram();
    // The expected cell is measured with the program's own Canvas instead of being written as
    // pixel numbers, which would depend on how the font is rendered.
    Bitmap32 scratch(8, 8);
    Canvas canvas(scratch);
    canvas.Font.Name = "Courier New";
    canvas.Font.Bold = true;
    canvas.Font.Size = 12;
    EXPECT_EQ(CharWidth, static_cast<uint32_t>(canvas.TextWidth("X")));
    EXPECT_EQ(CharHeight, static_cast<uint32_t>(canvas.TextHeight("X")));
    // Without these two lines a font that measures as nothing would pass, because zero equals zero
    // above.
    EXPECT_GT(CharWidth, 0u);
    EXPECT_GT(CharHeight, 0u);
}

uint16_t ImageWord(int32_t offset)
{
    // The low byte comes first: the bytes 0x34 0x12 give 0x1234. The result is unsigned, so
    // callers that read samples cast it to int16_t to get the sign back.
    return static_cast<uint16_t>(WaveImage[offset] | WaveImage[offset + 1] << 8);
}

TEST_F(Startup, TheImageHoldsTheWholeSignalInStereoForwards)
{
    StartProgram();
    // Both lengths are asserted before the loop, which indexes the image up to its last byte on
    // the strength of them.
    ASSERT_EQ(WaveFrameCount, BufferLength);
    ASSERT_EQ(WaveImageLength, WaveHeaderSize + 4 * BufferLength);
    EXPECT_EQ(ImageWord(22), 2) << "channels";
    bool playbackDiffersFromSignal = false;
    for (int32_t frame = 0; frame < BufferLength; ++frame) {
        // A stereo frame takes four bytes, left sample first and right sample two bytes later;
        // frame 1 therefore starts at WaveHeaderSize + 4.
        const int32_t offset = WaveHeaderSize + 4 * frame;
        ASSERT_EQ(static_cast<int16_t>(ImageWord(offset)), LeftBuffer[frame]) << frame;
        ASSERT_EQ(static_cast<int16_t>(ImageWord(offset + 2)), RightBuffer[frame]) << frame;
        playbackDiffersFromSignal = playbackDiffersFromSignal || LeftBuffer[frame] != SignalBuffer[frame];
    }
    // The playback channels carry the echo; the analysed signal stays dry.
    EXPECT_TRUE(playbackDiffersFromSignal);
}

// The generator state 65535 steps after 0, stepped here by hand.
uint32_t StateAfterSkip()
{
    // The unsigned type matters: the product wraps modulo 2^32 at each step. The first states are
    // 0, 1 and 134775814.
    uint32_t state = 0;
    for (int step = 0; step < 65535; ++step)
        state = state * 134775813u + 1u;
    return state;
}

TEST_F(Startup, ThePieceIsSungFromTheGeneratorState65535StepsAfterZero)
{
    StartProgram();
    // A copy is needed because BuildTestPiece writes the new piece over SignalBuffer.
    const std::vector<int16_t> started(SignalBuffer, SignalBuffer + BufferLength);

    RandSeed = StateAfterSkip();
    BuildTestPiece();
    EXPECT_TRUE(std::equal(started.begin(), started.end(), SignalBuffer)) << "from the skipped state";

    // The counter-check. If the piece did not depend on RandSeed, the comparison above would pass
    // from whatever state it started.
    RandSeed = 0;
    BuildTestPiece();
    EXPECT_FALSE(std::equal(started.begin(), started.end(), SignalBuffer)) << "from state 0";
}

// Arguments with the port name and speed they must lead to. Speed is unsigned because a negative
// argument is expected to show as its 32-bit pattern: -1 becomes 4294967295.
struct CaptionCase {
    std::vector<std::string> Args;
    std::string Port;
    uint32_t Speed;
};

std::string Thousands(char digit, size_t count, const std::string& tail)
{
    // Builds arguments of extreme length: '0' repeated 9999 times with the tail "7" is a number of
    // 10000 characters whose value is still 7.
    return std::string(count, digit) + tail;
}

TEST_F(Startup, TwoIntegersExtendTheCaptionWithPortAndUnsignedSpeed)
{
    // Leading zeros, a sign and the hexadecimal prefixes $ and 0x are all accepted, and the last
    // row shows that length alone does not make a number invalid.
    const CaptionCase cases[] = {
        { { "3", "9600" }, "COM3", 9600 },
        { { "3", "-1" }, "COM3", 4294967295u },
        { { "007", "9600" }, "COM7", 9600 },
        { { "-2", "0" }, "COM-2", 0 },
        { { "+5", "$10" }, "COM5", 16 },
        { { "0x10", "10" }, "COM16", 10 },
        { { "-2147483648", "2147483647" }, "COM-2147483648", 2147483647u },
        { { "1", "-2147483648" }, "COM1", 2147483648u },
        { { "1", "$FFFFFFFF" }, "COM1", 4294967295u },
        { { Thousands('0', 9999, "7"), "1" }, "COM7", 1 },
    };
    for (const CaptionCase& c : cases) {
        BoxRecorder recorder;
        StartProgram(c.Args);
        // The label is cut to 12 characters so that the 10000-character argument does not flood a
        // failure message.
        const std::string what = c.Args[0].substr(0, 12) + " " + c.Args[1];
        ASSERT_NE(MainForm, nullptr) << what;
        EXPECT_TRUE(recorder.Boxes.empty()) << what;
        EXPECT_FALSE(CommandLineFailed) << what;
        EXPECT_EQ(PortName, c.Port) << what;
        EXPECT_EQ(PortSpeed, c.Speed) << what;
        EXPECT_EQ(MainForm->Caption(), DefaultCaption + "    " + c.Port + "-" + std::to_string(c.Speed)) << what;
        EXPECT_EQ(static_cast<uint32_t>(MainForm->ClientHeight()), LaidOutClientHeight(3)) << what;
        EXPECT_FALSE(MainForm->Closed()) << what;
        StopProgram();
    }
}

// One argument names a sound file: one that cannot be read gives its box, and the
// program goes on with the piece as if no argument had been given.
TEST_F(Startup, OneUnreadableFileOrThreeArgumentsLeaveTheDefaultStart)
{
    // A single argument is taken as a file name even when it is a number, so "3" gets the box as
    // well. With three arguments neither their text nor their being empty matters.
    const std::vector<std::string> cases[] = {
        { "3" }, { "x" }, { "3", "9600", "1" }, { "x", "y", "z" }, { "", "", "" },
    };
    for (const auto& args : cases) {
        BoxRecorder recorder;
        StartProgram(args);
        ASSERT_NE(MainForm, nullptr) << args.size();
        if (args.size() == 1) {
            ASSERT_EQ(recorder.Boxes.size(), 1u) << args[0];
            // The text ends in the system's message for a missing file, so the working directory
            // must not contain files called "3" or "x".
            EXPECT_EQ(recorder.Boxes[0].Text, "Cannot open " + args[0] + ": No such file or directory");
        } else {
            EXPECT_TRUE(recorder.Boxes.empty()) << args[0];
        }
        EXPECT_EQ(MainForm->Caption(), DefaultCaption) << args[0];
        EXPECT_FALSE(CommandLineFailed) << args[0];
        EXPECT_EQ(static_cast<uint32_t>(MainForm->ClientHeight()), LaidOutClientHeight(3)) << args[0];
        EXPECT_FALSE(MainForm->Closed()) << args[0];
        StopProgram();
    }
}

TEST_F(Startup, ArgumentsThatAreNotBothIntegersShowTheBoxAndCloseWithoutALayout)
{
    // Besides plain words and empty strings, the rows hold the decimals one step beyond the signed
    // 32-bit range, a 10000-digit overflow, bytes that are not valid UTF-8, numbers with trailing
    // text, and a prefix or sign with no digit after it. Either argument alone is enough to fail.
    const std::vector<std::string> cases[] = {
        { "x", "9600" },
        { "3", "fast" },
        { "", "" },
        { "", "9600" },
        { "3", "" },
        { "2147483648", "9600" },
        { "3", "-2147483649" },
        { "3", Thousands('9', 10000, "") },
        { Thousands('1', 10000, "x"), "3" },
        { "\xff\xfe", "9600" },
        { "3", "\xc3\x28" },
        { "1.5", "9600" },
        { "12abc", "9600" },
        { "$", "1" },
        { "0x", "1" },
        { "-", "1" },
    };
    for (const auto& args : cases) {
        const std::string what = args[0].substr(0, 12) + " " + args[1].substr(0, 12);
        std::vector<bool> mainWindowVisible;
        // The callback runs while the box is being shown, which is the moment the order of box and
        // window can be observed. MainForm is tested for null since the callback may run before it
        // is set.
        BoxRecorder recorder([&](const MessageBoxInfo&) { mainWindowVisible.push_back(MainForm != nullptr && MainForm->Visible()); });
        StartProgram(args);
        ASSERT_NE(MainForm, nullptr) << what;
        ASSERT_EQ(recorder.Boxes.size(), 1u) << what;
        EXPECT_TRUE(recorder.Boxes[0].IsError) << what;
        EXPECT_EQ(recorder.Boxes[0].Title, "Error") << what;
        EXPECT_EQ(recorder.Boxes[0].Text, BadNumberText) << what;
        EXPECT_FALSE(mainWindowVisible[0]) << what << ": the box comes before the window";

        EXPECT_TRUE(CommandLineFailed) << what;
        EXPECT_TRUE(MainForm->Closed()) << what;
        EXPECT_EQ(MainForm->Caption(), DefaultCaption) << what;
        // The abort ended the creation before the layout.
        EXPECT_EQ(MainForm->ClientWidth(), 235) << what;
        EXPECT_EQ(MainForm->ClientHeight(), 172) << what;
        EXPECT_EQ(MainForm->SpectrogramPanel.Bitmap.Height(), 0) << what;
        StopProgram();
    }
}

TEST_F(Startup, AfterAFailedCommandLineTheEventLoopEndsAtOnceAndReportsTheFailure)
{
    BoxRecorder recorder;
    StartProgram({ "x", "9600" });
    const auto begun = std::chrono::steady_clock::now();
    // The main window is already closed here, so Run must return without waiting for input. It
    // also takes the windows down, which is why MainForm is null afterwards.
    Application::Instance().Run();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_EQ(MainForm, nullptr) << "the windows are gone";
    EXPECT_TRUE(CommandLineFailed) << "the program file turns this into exit status 2";
}

TEST_F(Startup, EscapeClosesTheMainWindowAndDestructionFreesTheBitmaps)
{
    StartProgram();
    SendKey(*MainForm, SDLK_ESCAPE);
    EXPECT_TRUE(MainForm->Closed());

    // Called directly, while the closed form still exists, so that its panels can be inspected
    // afterwards. A bitmap of size zero by zero counts as freed.
    MainForm->FormDestroy();
    for (const PanelBitmap* panel : { &MainForm->WavePanel, &MainForm->TimeEnergyPanel, &MainForm->FreqEnergyPanel,
             &MainForm->RowHistoryPanel, &MainForm->SpectrumPanel, &MainForm->SpectrogramPanel }) {
        EXPECT_EQ(panel->Bitmap.Width(), 0);
        EXPECT_EQ(panel->Bitmap.Height(), 0);
    }
}

TEST_F(Startup, TheDriversOpenAndCloseMessagesChangeNothing)
{
    BoxRecorder recorder;
    StartProgram();
    const std::vector<int16_t> signal(SignalBuffer, SignalBuffer + BufferLength);
    MainForm->PostMessage(MM_WIM_OPEN);
    MainForm->PostMessage(MM_WIM_CLOSE);
    // Posted messages wait in the queue; without the pump the checks below would run before the
    // form had handled them.
    Pump();
    EXPECT_TRUE(recorder.Boxes.empty());
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), SignalBuffer));
    EXPECT_EQ(MainForm->StatusText, "");
    EXPECT_EQ(WaveFrameCount, BufferLength);
}

// --- What a script sees ----------------------------------------------------------------

const std::vector<std::string> HeadlessEnvironment {
    "SDL_VIDEODRIVER=offscreen",
    "SDL_AUDIODRIVER=dummy",
};

// Nobody could answer a box on the headless driver: its text on standard error is all, and
// the program goes on as after OK, here to its end with status 2.
TEST(StartupProcess, ABadCommandLinePutsTheBoxTextOnStandardErrorAndEndsWithoutAnAnswer)
{
    const std::vector<std::string> cases[] = { { "x", "9600" }, { "3", "fast" } };
    const std::string line = "spectrum-display: " + BadNumberText + "\n";
    for (const auto& args : cases) {
        const ProgramRun run = RunProgram({ .Args = args, .Environment = HeadlessEnvironment }, "", std::chrono::seconds(10));
        // Checked before the ASSERT on the ending, so a program stuck in its box still has its
        // output judged and printed. The line is searched for, not compared, because other
        // libraries may write there too.
        EXPECT_NE(run.Stderr.find(line), std::string::npos) << args[0] << " " << args[1] << ": stderr was: " << run.Stderr;
        ASSERT_TRUE(run.EndedByItself) << args[0] << " " << args[1] << ": still waiting in the box after 10 s";
        EXPECT_EQ(run.ExitStatus, 2) << args[0] << " " << args[1];
    }
}

// A program that cannot start ends by itself with status 1 and one line saying why.
void ExpectOneLineOfFailure(const ProgramRun& run)
{
    ASSERT_TRUE(run.EndedByItself) << run.Stderr;
    EXPECT_EQ(run.ExitStatus, 1);
    // The emptiness check protects the size() - 1 below from wrapping round.
    ASSERT_FALSE(run.Stderr.empty());
    EXPECT_EQ(run.Stderr.rfind("spectrum-display: ", 0), 0u) << run.Stderr;
    // The first newline being the last character proves exactly one terminated line: in "a\n" it
    // is found at 1, and the size is 2.
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "more than one line: " << run.Stderr;
}

TEST(StartupProcess, WithoutADisplayItSaysSoOnOneLineAndExitsWithStatusOne)
{
    const ProgramRun run = RunProgram({ .Environment = { "SDL_VIDEODRIVER=no-such-driver", "DISPLAY=", "WAYLAND_DISPLAY=" } });
    ExpectOneLineOfFailure(run);
}

// Without its font the program also ends with one line: faults_test.cpp checks it with
// the package it names.

// Probing for a display, SDL's drivers and the libraries under them print their own lines;
// the first thing the user reads is still the program's line.
// The display variables may be empty or not set at all.
TEST(StartupProcess, WithoutADisplayTheProgramsOwnLineComesFirst)
{
    // An empty variable and an absent one are different states for the libraries that read them,
    // hence one case for each.
    const ProgramOptions cases[] = {
        { .Environment = { "SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "SDL_AUDIODRIVER=dummy" } },
        { .Environment = { "SDL_AUDIODRIVER=dummy" }, .Unset = { "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER" } },
    };
    for (const ProgramOptions& options : cases) {
        const ProgramRun run = RunProgram(options, "", std::chrono::seconds(30));
        ASSERT_TRUE(run.EndedByItself) << run.Stderr;
        EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
        // This check and the next fail separately, which tells a missing line from one that came
        // after somebody else's output.
        EXPECT_NE(run.Stderr.find("spectrum-display: no display"), std::string::npos) << run.Stderr;
        EXPECT_EQ(run.Stderr.rfind("spectrum-display: no display", 0), 0u) << run.Stderr;
    }
}

// On the offscreen driver there is no "no display": the program starts and keeps running
// until it is ended.
TEST(StartupProcess, OffscreenDriverStillStartsTheProgram)
{
    const ProgramRun run = RunProgram(
        { .Environment = { "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy" }, .Unset = { "DISPLAY", "WAYLAND_DISPLAY" } },
        "", std::chrono::seconds(3));
    // Being stopped when the three seconds are over is the wanted outcome here; an exit of its own
    // would mean that start-up failed.
    EXPECT_FALSE(run.EndedByItself) << "status " << run.ExitStatus << ": " << run.Stderr;
    EXPECT_EQ(run.Stderr.find("no display"), std::string::npos) << run.Stderr;
}

// What reached this process's standard error while `body` ran.
std::string StandardErrorOf(const std::function<void()>& body)
{
    // Text buffered earlier has to leave for the old destination first, or it would end up in the
    // captured text.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    // A file needs no reader while body runs, whereas a pipe could fill up and block the writer.
    FILE* file = std::tmpfile();
    dup2(fileno(file), STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // The descriptor put in place by dup2 shares its offset with this file, which now stands at
    // the end of what was written.
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(ErrorOutputHold, HeldTextComesOutWhereTheCallerPutsItAndNothingIsLost)
{
    const std::string released = StandardErrorOf([] {
        ErrorOutputHold hold;
        std::fputs("probed\n", stderr);
        // A direct write bypasses stdio, as a library below the program might. It must be held in
        // the same order as the text from fputs.
        ASSERT_EQ(write(STDERR_FILENO, "raw\n", 4), 4);
        hold.Release();
        std::fputs("after\n", stderr);
    });
    EXPECT_EQ(released, "probed\nraw\nafter\n");

    const std::string taken = StandardErrorOf([] {
        ErrorOutputHold hold;
        std::fputs("probed\n", stderr);
        const std::string held = hold.Take();
        // The hold still exists here but has given its text away, so new output has to pass
        // straight through, and its destructor must not write the taken text a second time.
        std::fputs("own line\n", stderr);
        std::fputs(held.c_str(), stderr);
    });
    EXPECT_EQ(taken, "own line\nprobed\n") << "the hold wrote what it had handed over";
}

}  // namespace
