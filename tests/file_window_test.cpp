// Opening a sound file in the main window: the command line, drops through the event loop,
// moving the window through the file, captions and status line, failures that change
// nothing, and the program's --help and --version.
#include <gtest/gtest.h>
#include <SDL.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "platform/Sound.h"
#include "shell/KeyHelp.h"
#include "support/CommandOutput.h"
#include "support/FileBytes.h"
#include "support/ProgramProcess.h"
#include "support/SoundFileFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Sound files of reproducible noise make the content of every window computable: Noise gives the
// samples, WindowOf cuts out the stretch that should be showing and MonoImageOf turns it into
// bytes. ExpectWindow compares these with the global signal buffers and the WAV image that the
// program fills. The fixture works inside a scratch directory, because S writes test.wav to the
// current one, and it stops the program after each test since that state is global. The last tests
// run the built program as a separate process and judge it by its window, its output and the file
// it saves.
constexpr int64_t Half = BufferLength / 2;
// More than three windows of 131072 samples, so two Page Downs of half a window fit before the
// end, and the last window starts at 268928, which is no multiple of half a window.
constexpr int32_t NoiseLength = 400000;  // 18.1 s at 22050 Hz

// The same seed gives the same samples, so a test can call this again instead of keeping a copy.
// The shift by 17 keeps the upper 15 bits, which vary better than the low bits of such a
// generator, and leaves values from 0 to 32767, never negative ones.
std::vector<int16_t> Noise(std::size_t count, uint32_t seed)
{
    std::vector<int16_t> samples(count);
    for (int16_t& s : samples) {
        seed = seed * 1103515245u + 12345u;
        s = static_cast<int16_t>(seed >> 17);
    }
    return samples;
}

// Returns a copy, so a signal kept from before an action can still be compared after the program
// has overwritten its buffer.
std::vector<int16_t> Signal() { return std::vector<int16_t>(SignalBuffer, SignalBuffer + BufferLength); }

std::vector<int16_t> WindowOf(const std::vector<int16_t>& samples, int64_t offset)
{
    // Starts as silence, so a file shorter than the window leaves zeros behind its last sample:
    // with 1000 samples, positions 1000 onwards stay 0.
    std::vector<int16_t> window(BufferLength, 0);
    for (int64_t i = 0; i < BufferLength && offset + i < static_cast<int64_t>(samples.size()); ++i)
        window[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(offset + i)];
    return window;
}

// The mono 16-bit file of the window, as the WAV image holds it.
std::vector<uint8_t> MonoImageOf(const std::vector<int16_t>& window)
{
    // The header is taken from the program's current image, so a comparison with this result tests
    // the length and the samples but not the header fields. ImageChannels tests the channel count
    // separately.
    std::vector<uint8_t> bytes(WaveImage, WaveImage + WaveHeaderSize);
    for (int16_t s : window) {
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return bytes;
}

// The channel count of a WAV header is a little-endian 16-bit number at bytes 22 and 23.
int32_t ImageChannels() { return WaveImage[22] | WaveImage[23] << 8; }

class FileWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL picks its audio driver from the environment when audio starts, so the variables are
        // set before the program runs. The disk driver writes to /dev/null, so no sound card is
        // needed.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        ShutdownSound();
        m_previous = fs::current_path();
        // S writes test.wav into the current directory, so the test moves into the scratch one and
        // remembers where it was.
        fs::current_path(m_dir.Path);
        m_samples = Noise(NoiseLength, 5);
        WriteSoundFile16(m_dir / "noise.wav", 22050, m_samples);
    }
    void TearDown() override
    {
        StopProgram();
        ShutdownSound();
        // Restored here, while m_dir still exists: members are destroyed only after TearDown.
        fs::current_path(m_previous);
    }

    std::string NoisePath() const { return (m_dir / "noise.wav").string(); }

    // The window at `offset` is in the three buffers and the WAV image, as a recording's.
    void ExpectWindow(int64_t offset)
    {
        const std::vector<int16_t> window = WindowOf(m_samples, offset);
        EXPECT_EQ(MainForm->FileWindowOffset(), offset);
        EXPECT_TRUE(Signal() == window) << "signal at " << offset;
        // A file window is mono, so the left and right playback buffers both hold the same samples
        // as the signal.
        EXPECT_TRUE(std::equal(window.begin(), window.end(), LeftBuffer)) << offset;
        EXPECT_TRUE(std::equal(window.begin(), window.end(), RightBuffer)) << offset;
        // 44 header bytes and 2 bytes for each of 131072 samples. A failure leaves this helper
        // before the image is compared, but the calling test goes on.
        ASSERT_EQ(WaveImageLength, 262188);
        EXPECT_EQ(ImageChannels(), 1);
        EXPECT_TRUE(std::vector<uint8_t>(WaveImage, WaveImage + WaveImageLength) == MonoImageOf(window)) << offset;
    }

    // Over the spectrogram the status line reads out the cursor. The point 2, 2 lies outside the
    // panel, which brings the file's own line back.
    void MoveOffTheSpectrogram() { SendMouseMove(*MainForm, 2, 2); }

    ScratchDirectory m_dir;
    fs::path m_previous;
    std::vector<int16_t> m_samples;
    BoxRecorder m_boxes;
};

TEST_F(FileWindow, TheCommandLineFileTakesThePlaceOfThePiece)
{
    StartProgram({ NoisePath() });
    ASSERT_NE(MainForm, nullptr);
    // The streamed text is evaluated only when the check fails, so Boxes[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(m_boxes.Boxes.empty()) << m_boxes.Boxes[0].Text;
    ExpectWindow(0);
    EXPECT_EQ(MainForm->Caption(), "Spectrum Display - noise.wav");
    MoveOffTheSpectrogram();
    // Window times are cut to tenths while the total is rounded up to whole seconds: 131072 /
    // 22050 = 5.94 shows as 5.9, and 400000 / 22050 = 18.14 as 0:19.
    EXPECT_EQ(MainForm->StatusText, "noise.wav  0.0 s - 5.9 s of 0:19");
    // S saves the window as a mono file of 262188 bytes.
    SendKey(*MainForm, SDLK_s);
    EXPECT_TRUE(ReadFile(m_dir / "test.wav") == MonoImageOf(WindowOf(m_samples, 0)));
}

// Each move lays the window out again: zoom and hex stay, gain and cursor start over.
TEST_F(FileWindow, PageKeysHomeAndEndMoveTheWindowThroughTheFile)
{
    StartProgram({ NoisePath() });
    // One V takes the zoom from its starting 3 to 4, and Tab turns hex on, so both differ from
    // their starting values and a reset would show.
    SendKey(*MainForm, SDLK_v);
    SendKey(*MainForm, SDLK_TAB);
    const struct {
        int Key;
        int64_t Offset;
        const char* Status;
    } moves[] = {
        { SDLK_PAGEDOWN, Half, "noise.wav  2.9 s - 8.9 s of 0:19" },
        { SDLK_PAGEDOWN, 2 * Half, "noise.wav  5.9 s - 11.8 s of 0:19" },
        { SDLK_PAGEUP, Half, "noise.wav  2.9 s - 8.9 s of 0:19" },
        { SDLK_END, NoiseLength - BufferLength, "noise.wav  12.1 s - 18.1 s of 0:19" },
        { SDLK_PAGEDOWN, NoiseLength - BufferLength, "noise.wav  12.1 s - 18.1 s of 0:19" },
        { SDLK_HOME, 0, "noise.wav  0.0 s - 5.9 s of 0:19" },
        { SDLK_PAGEUP, 0, "noise.wav  0.0 s - 5.9 s of 0:19" },
    };
    // The rows build on each other: each starts from the offset the row before left. The second
    // Page Down after End and the Page Up after Home are the two that cannot move.
    for (const auto& move : moves) {
        SCOPED_TRACE(SDL_GetKeyName(move.Key));
        // Gives the cursor column 300 and, with the Up that follows, a gain of at least 1, so that
        // a new layout is visible as both falling to 0.
        SendMouseMove(*MainForm, MainForm->SpectrogramPlace.Left + 300, MainForm->SpectrogramPlace.Top + 5);
        SendKey(*MainForm, SDLK_UP);
        const int32_t gain = GainShift;
        // Read before the key, since equal offsets before and after mean the key was refused and
        // the gain and cursor must survive.
        const int64_t before = MainForm->FileWindowOffset();
        SendKey(*MainForm, move.Key);
        ExpectWindow(move.Offset);
        // A key that would leave the file does nothing.
        EXPECT_EQ(GainShift, move.Offset == before ? gain : 0);
        EXPECT_EQ(CursorColumn, move.Offset == before ? 300 : 0);
        EXPECT_EQ(ZoomLevel, 4);
        EXPECT_TRUE(HexDisplay);
        MoveOffTheSpectrogram();
        EXPECT_EQ(MainForm->StatusText, move.Status);
    }
    EXPECT_TRUE(m_boxes.Boxes.empty());
}

TEST_F(FileWindow, ADropOpensTheFirstFileAndKeepsTheSerialPortCaption)
{
    // The two arguments here are a port and a speed, not a file, and they show up in the caption
    // as COM3-9600.
    StartProgram({ "3", "9600" });
    const fs::path other = m_dir / "other.wav";
    WriteSoundFile16(other, 22050, Noise(1000, 9));
    SendDrop(*MainForm, { NoisePath(), other.string() });
    EXPECT_TRUE(m_boxes.Boxes.empty());
    ExpectWindow(0);
    EXPECT_EQ(MainForm->Caption(), "Spectrum Display - noise.wav    COM3-9600");
    // The next drop is a drop of its own.
    SendDrop(*MainForm, { other.string() });
    EXPECT_EQ(MainForm->Caption(), "Spectrum Display - other.wav    COM3-9600");
    // The file has only 1000 samples, so this also checks that nothing of the longer noise.wav is
    // left behind them.
    EXPECT_EQ(Signal(), WindowOf(Noise(1000, 9), 0));
}

// A file that cannot be read: a box naming it and the reason, and the signal, the WAV image,
// the window's place and the caption as they were.
TEST_F(FileWindow, FilesThatCannotBeReadChangeNothing)
{
    StartProgram({ (m_dir / "missing.wav").string() });
    ASSERT_EQ(m_boxes.Texts(), std::vector<std::string> { "Cannot open " + (m_dir / "missing.wav").string() + ": No such file or directory" });
    EXPECT_EQ(MainForm->Caption(), "Spectrum Display");
    // The signal after the failed opening is kept, then compared with that of a start without
    // arguments, which should give the same piece.
    const std::vector<int16_t> piece = Signal();
    StopProgram();
    StartProgram();
    EXPECT_EQ(Signal(), piece) << "the piece stays when the file cannot be read";

    SendDrop(*MainForm, { NoisePath() });
    // Moves the window off the start of the file, so a failure that fell back to offset 0 would be
    // noticed.
    SendKey(*MainForm, SDLK_PAGEDOWN);
    const std::vector<uint8_t> image(WaveImage, WaveImage + WaveImageLength);
    fs::create_directory(m_dir / "folder.wav");
    WriteFile(m_dir / "text.wav", std::vector<uint8_t>(500, 'x'));
    const struct {
        // The action is stored and runs only in the loop below. The row that deletes noise.wav has
        // to be last, because it takes the file away for good.
        std::function<void()> Act;
        std::string Box;
    } failures[] = {
        { [&] { SendDrop(*MainForm, { (m_dir / "folder.wav").string() }); },
            "Cannot open " + (m_dir / "folder.wav").string() + ": Is a directory" },
        { [&] { SendDrop(*MainForm, { (m_dir / "text.wav").string() }); },
            "Cannot open " + (m_dir / "text.wav").string() + ": Format not recognised." },
        { [&] { SendDrop(*MainForm, { "/dev/zero" }); }, "Cannot open /dev/zero: not a regular file" },
        { [&] { fs::remove(NoisePath()); SendKey(*MainForm, SDLK_PAGEDOWN); },
            "Cannot read " + NoisePath() + ": No such file or directory" },
    };
    for (const auto& failure : failures) {
        // Drops the boxes of earlier steps, the one for missing.wav included, so that exactly one
        // box per failure is expected.
        m_boxes.Boxes.clear();
        failure.Act();
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string> { failure.Box });
        // The expected samples come from memory, so this works even after noise.wav is deleted. In
        // that last row Page Down would have gone to 131072, but the offset stays at 65536.
        ExpectWindow(Half);
        EXPECT_TRUE(std::vector<uint8_t>(WaveImage, WaveImage + WaveImageLength) == image);
        EXPECT_EQ(MainForm->Caption(), "Spectrum Display - noise.wav");
    }
}

// The real program on a private X display: the file named on its command line, Page Down
// and S give the file's second window as a mono test.wav.
TEST(FileWindowProgram, TheCommandLineFileIsShownMovedAndSavedByTheRealProgram)
{
    PrivateDisplay display;
    if (!display.Available())
        GTEST_SKIP() << "Xvfb is not installed or would not start (Debian package xvfb)";
    ScratchDirectory dir;
    const std::vector<int16_t> samples = Noise(NoiseLength, 11);
    WriteSoundFile16(dir / "noise.wav", 22050, samples);
    const fs::path previous = fs::current_path();
    // The child process inherits this directory, so its test.wav lands in the scratch directory.
    fs::current_path(dir.Path);
    {
        ProgramProcess program({ { (dir / "noise.wav").string() },
            { "DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy" }, {} });
        // The caption carries the file name, so finding this window shows that the file was
        // opened. A result of 0 means that no such window appeared in time.
        const unsigned long window = display.WaitForWindow("Spectrum Display - noise.wav", std::chrono::seconds(20));
        ASSERT_NE(window, 0u) << program.Stderr();
        // Keys sent before the window has the keyboard are read as typed elsewhere.
        ASSERT_TRUE(display.WaitForFocus(window, std::chrono::seconds(20))) << program.Stderr();
        // Next is the X key name for Page Down.
        display.Key(window, "Next");
        display.Key(window, "s");
        // The message is awaited before SIGTERM, so that the program is not ended before it has
        // saved the file.
        ASSERT_TRUE(program.WaitForOutput("TEST.WAV saved.", std::chrono::seconds(20))) << program.Stderr();
        program.Signal(SIGTERM);
        EXPECT_TRUE(program.WaitForEnd(std::chrono::seconds(5)));
    }
    fs::current_path(previous);
    const std::vector<uint8_t> saved = ReadFile(dir / "test.wav");
    ASSERT_EQ(saved.size(), 262188u);
    const std::vector<int16_t> window = WindowOf(samples, Half);
    // Sample i follows the 44 header bytes as two bytes, low one first: sample 3 is at bytes 50
    // and 51.
    for (std::size_t i = 0; i < window.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(saved[44 + 2 * i] | saved[45 + 2 * i] << 8), window[i]) << "sample " << i;
    EXPECT_EQ(saved[22] | saved[23] << 8, 1) << "mono";
}

// --- The program's options ------------------------------------------------------------------

CommandOutput RunProgramOutput(const std::string& arguments)
{
    // The arguments are appended as plain text, so a caller can add a redirection such as 2>&1.
    return RunCommand(std::string(SD_PROGRAM_PATH) + " " + arguments);
}

TEST(ProgramOptions, HelpAndVersionAnswerOnStandardOutputWithoutADisplay)
{
    const CommandOutput help = RunProgramOutput("--help");
    EXPECT_EQ(help.Status, 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with the usage line.
    EXPECT_EQ(help.Text.rfind("Usage: spectrum-display [FILE]\n", 0), 0u) << help.Text;
    EXPECT_NE(help.Text.find(KeyHelpText()), std::string::npos) << help.Text;
    EXPECT_NE(help.Text.find("S writes test.wav, and E test.png, into the directory the program was started in."),
        std::string::npos);

    const CommandOutput version = RunProgramOutput("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Text.rfind("spectrum-display ", 0), 0u) << version.Text;
    // The first newline is also the last character, so the answer is exactly one line.
    EXPECT_EQ(version.Text.find('\n'), version.Text.size() - 1) << version.Text;

    // The redirection joins standard error to the captured text, so the message is read whichever
    // stream it goes to.
    const CommandOutput unknown = RunProgramOutput("--frobnicate 2>&1");
    EXPECT_EQ(unknown.Status, 2);
    EXPECT_EQ(unknown.Text, "spectrum-display: unknown option --frobnicate (see --help)\n");
}

}  // namespace
