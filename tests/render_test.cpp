// spectrum-render against the window: the same pixels at every zoom and setting, the same
// spectrogram values, a batch equal to single calls, its refusals; and the E key's picture.
#include <gtest/gtest.h>
#include <SDL.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/Sound.h"
#include "support/CommandOutput.h"
#include "support/FileBytes.h"
#include "support/OrdinaryUser.h"
#include "support/PngRead.h"
#include "support/SoundFileFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Standard error and standard output together.
CommandOutput RunRender(const std::vector<std::string>& args)
{
    std::string command = SD_RENDER_PATH;
    // Each argument goes into single quotes for the shell, so paths with spaces stay whole; an
    // argument must not hold a single quote itself.
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    return RunCommand(command + " 2>&1");
}

// One state of the picture that both sides can reach: Options() turns it into arguments,
// ReachInTheWindow() into keys and a mouse move. A new field needs its counterpart in both.
struct Setting {
    const char* Name;
    int32_t Zoom, Gain, Column, Row;
    bool Magnify, Hex;
    bool File;  // the test's sound file, its second window, instead of the piece
};

// The renderer's options for a setting.
std::vector<std::string> Options(const Setting& s)
{
    std::vector<std::string> args = { "--zoom", std::to_string(s.Zoom), "--gain", std::to_string(s.Gain), "--cursor",
        std::to_string(s.Column) + "," + std::to_string(s.Row) };
    if (s.Magnify)
        args.push_back("--magnify");
    if (s.Hex)
        args.push_back("--hex");
    return args;
}

// The same setting reached in the window by the user's keys and mouse.
void ReachInTheWindow(const Setting& s)
{
    // One Page Down must land where the renderer's offset of BufferLength / 2 does.
    if (s.File)
        SendKey(*MainForm, SDLK_PAGEDOWN);
    // The key is pressed until the level matches, from whatever level the program starts at. A
    // Zoom the key cannot reach would loop here for ever.
    while (ZoomLevel != s.Zoom)
        SendKey(*MainForm, SDLK_v);
    for (int32_t i = 0; i < s.Gain; ++i)
        SendKey(*MainForm, SDLK_UP);
    if (s.Magnify)
        SendKey(*MainForm, SDLK_m);
    if (s.Hex)
        SendKey(*MainForm, SDLK_TAB);
    const PanelPlace& place = MainForm->SpectrogramPlace;
    // Rows count upwards from the bottom while window coordinates grow downwards: row 0 is at Top
    // + Height - 1, row 37 is 37 pixels above it.
    SendMouseMove(*MainForm, place.Left + s.Column, place.Top + place.Height - 1 - s.Row);
}

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL's disk driver writes the sound to a file, here /dev/null, so no sound device is
        // needed. Sound is shut down after the variables are set because SDL reads them when audio
        // is initialised.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        ShutdownSound();
        WriteSoundFile(m_dir / "chord.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, Chord(44100, 9.0));
    }
    void TearDown() override
    {
        // Also needed after a test has stopped the program itself: a failed ASSERT leaves the test
        // body early, perhaps with the program still running.
        StopProgram();
        ShutdownSound();
    }
    ScratchDirectory m_dir;
};

TEST_F(Render, ThePictureIsTheWindowsClientAreaPixelForPixel)
{
    // The corner cases use the last row of their zoom. Rows double with each level: 256 at zoom 2,
    // 512 at zoom 3 and 1024 at zoom 4, so 255 and 1023 are the highest valid rows there.
    const Setting settings[] = {
        { "zoom 0", 0, 0, 0, 0, false, false, false },
        { "zoom 1", 1, 0, 0, 0, false, false, false },
        { "zoom 2", 2, 0, 0, 0, false, false, false },
        { "zoom 3", 3, 0, 0, 0, false, false, false },
        { "zoom 4", 4, 0, 0, 0, false, false, false },
        { "gain and cursor", 3, 6, 412, 37, false, false, false },
        { "loudest, far corner, magnified, hex", 2, 15, 1023, 255, true, true, false },
        { "top row at zoom 4, hex", 4, 2, 700, 1023, false, true, false },
        { "file at its second window", 3, 4, 250, 20, true, false, true },
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.Name);
        const fs::path out = m_dir / "out.png";
        std::vector<std::string> args = Options(s);
        args.insert(args.end(), { "-o", out.string() });
        // The options come first and the sound file last, as its plain argument.
        if (s.File)
            args.insert(args.end(), { "--offset", std::to_string(BufferLength / 2), (m_dir / "chord.flac").string() });
        const CommandOutput run = RunRender(args);
        ASSERT_EQ(run.Status, 0) << run.Text;
        const Picture rendered = ReadPng(out.string());

        StartProgram(s.File ? std::vector<std::string> { (m_dir / "chord.flac").string() } : std::vector<std::string> {});
        ReachInTheWindow(s);
        const Picture shown = WindowSurface(MainForm->WindowId());
        StopProgram();
        // Two empty pictures would compare equal, so the window's must have a size.
        ASSERT_GT(shown.Width, 0);
        EXPECT_EQ(rendered.Width, shown.Width);
        EXPECT_EQ(rendered.Height, shown.Height);
        // The count tells how far off a failing picture is. It covers just the length both have;
        // the comparison of the whole pictures below catches the rest.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < std::min(rendered.Pixels.size(), shown.Pixels.size()); ++i)
            differing += rendered.Pixels[i] != shown.Pixels[i];
        EXPECT_EQ(differing, 0u);
        EXPECT_TRUE(rendered == shown);
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline takes a final newline as the end of its line, so a file ending in one gives no extra
    // empty line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(Render, ValuesAndEnergiesAreTheWindowsOwnArrays)
{
    const fs::path values = m_dir / "values.csv";
    const fs::path energies = m_dir / "energies.csv";
    const CommandOutput run = RunRender({ "--values", values.string(), "--energies", energies.string() });
    ASSERT_EQ(run.Status, 0) << run.Text;

    StartProgram();
    // The renderer was given no --zoom, so its default has to be the level the window starts with.
    ASSERT_EQ(ZoomLevel, 3);
    const int32_t rows = SpectrogramRows(3);
    std::string expected = "# zoom 3, offset 0: 512 rows of 1024 columns, highest frequency first\n";
    // The array holds one column after another, lowest row first, while the file lists the highest
    // row first. With 512 rows the first line therefore begins with elements 511, 1023 and 1535.
    for (int32_t row = rows - 1; row >= 0; --row)
        for (int32_t column = 0; column < SpectrogramColumns; ++column)
            expected += std::to_string(Spectrogram[column * rows + row]) + (column + 1 < SpectrogramColumns ? "," : "\n");
    const std::vector<uint8_t> bytes = ReadFile(values);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(Lines(text).size(), 1u + rows);
    // Compared as a bool, so that a failure prints the header line and not half a million values.
    EXPECT_TRUE(text == expected) << "first line: " << Lines(text)[0];

    std::string expectedEnergies = "# zoom 3, offset 0: column and row energies\nkind,index,energy\n";
    for (int32_t column = 0; column < SpectrogramColumns; ++column)
        expectedEnergies += "column," + std::to_string(column) + "," + std::to_string(ColumnEnergy[column]) + "\n";
    for (int32_t row = 0; row < rows; ++row)
        expectedEnergies += "row," + std::to_string(row) + "," + std::to_string(RowEnergy[row]) + "\n";
    const std::vector<uint8_t> energyBytes = ReadFile(energies);
    EXPECT_TRUE(std::string(energyBytes.begin(), energyBytes.end()) == expectedEnergies);
}

// Twenty short files in one call, and one that cannot be read among them.
TEST_F(Render, ABatchGivesTheSinglePicturesAndGoesOnPastABadFile)
{
    std::vector<std::string> batch;
    for (int i = 0; i < 20; ++i) {
        const fs::path file = m_dir / ("tone" + std::to_string(i) + ".wav");
        // Length and frequency both grow with i, up to 2.4 and 3050 for the last file, so pictures
        // swapped between files would be noticed.
        WriteSoundFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, Tone(22050, 1, 0.5 + 0.1 * i, { 200.0 + 150 * i }));
        batch.push_back(file.string());
    }
    // The missing file stands between tone6 and tone7, leaving thirteen good files to be done
    // after the failure.
    batch.insert(batch.begin() + 7, (m_dir / "missing.wav").string());
    std::vector<std::string> args = { "--gain", "3" };
    args.insert(args.end(), batch.begin(), batch.end());
    const CommandOutput run = RunRender(args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Text.find("spectrum-render: Cannot open " + (m_dir / "missing.wav").string()
                  + ": No such file or directory\n"),
        std::string::npos)
        << run.Text;
    // The file that failed counts as done too: twenty tones and the missing one.
    EXPECT_NE(run.Text.find("21 of 21 files done\n"), std::string::npos) << run.Text;

    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const fs::path single = m_dir / "single.png";
        const CommandOutput one = RunRender({ "--gain", "3", "-o", single.string(), (m_dir / ("tone" + std::to_string(i) + ".wav")).string() });
        ASSERT_EQ(one.Status, 0) << one.Text;
        // Without -o the batch puts a picture next to its sound file, under the same name with
        // .png.
        const std::vector<uint8_t> fromBatch = ReadFile(m_dir / ("tone" + std::to_string(i) + ".png"));
        EXPECT_FALSE(fromBatch.empty());
        EXPECT_TRUE(fromBatch == ReadFile(single));
    }
}

TEST(RenderArguments, BadArgumentsGiveOneLineAndStatusTwo)
{
    // These sit just outside the limits: zoom 4, gain 15, column 1023 and a last row that depends
    // on the zoom, 511 at the default 3 and 255 at 2. The others are an offset without a file, an
    // unknown option, a missing value, and one output named for two inputs.
    const std::vector<std::vector<std::string>> cases = {
        { "--zoom", "5" }, { "--zoom", "x" }, { "--gain", "-1" }, { "--gain", "16" }, { "--cursor", "7" },
        { "--cursor", "1024,0" }, { "--cursor", "0,512" }, { "--zoom", "2", "--cursor", "0,256" }, { "--offset", "-3", "a.wav" },
        { "--offset", "100" }, { "--frobnicate" }, { "--zoom" }, { "-o", "x.png", "a.wav", "b.wav" },
        { "--values", "v.csv", "a.wav", "b.wav" },
    };
    for (const auto& args : cases) {
        const CommandOutput run = RunRender(args);
        std::string shown;
        for (const std::string& arg : args)
            shown += arg + " ";
        EXPECT_EQ(run.Status, 2) << shown;
        EXPECT_EQ(run.Text.rfind("spectrum-render: ", 0), 0u) << shown << ": " << run.Text;
        // The first newline must be the last character, so there is exactly one line. Empty text
        // would pass here, since both sides wrap to the same value, but it fails the prefix check
        // above.
        EXPECT_EQ(run.Text.find('\n'), run.Text.size() - 1) << shown << ": " << run.Text;
    }
    // Row 1023 is valid at zoom 4, so the arguments pass. Nothing can be created below /dev/null,
    // which is no directory, and that failure has status 1 instead of 2.
    const CommandOutput zoomFour = RunRender({ "--zoom", "4", "--cursor", "0,1023", "--values", "/dev/null/x" });
    EXPECT_EQ(zoomFour.Status, 1) << "good arguments, an output that cannot be written: " << zoomFour.Text;
}

// --- The E key ------------------------------------------------------------------------------

class PictureKey : public Render {
protected:
    void SetUp() override
    {
        Render::SetUp();
        // The key saves test.png into the current directory, so the test moves into its scratch
        // directory and goes back in TearDown().
        m_previous = fs::current_path();
        fs::current_path(m_dir.Path);
        StartProgram();
        SendMouseMove(*MainForm, MainForm->SpectrogramPlace.Left + 100, MainForm->SpectrogramPlace.Top + 50);
    }
    void TearDown() override
    {
        // The program stops while its directory is still current; the old one is restored before
        // m_dir is destroyed.
        Render::TearDown();
        fs::current_path(m_previous);
    }
    fs::path m_previous;
    // Built before SetUp() runs, so it is in place when the program starts; a box shown during the
    // start would upset the tests' counts.
    BoxRecorder m_boxes;
};

TEST_F(PictureKey, ESavesWhatTheWindowShows)
{
    SendKey(*MainForm, SDLK_e);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string> { "TEST.PNG saved." });
    const Picture saved = ReadPng((m_dir / "test.png").string());
    ASSERT_GT(saved.Width, 0);
    EXPECT_TRUE(saved == WindowSurface(MainForm->WindowId()));
}

TEST_F(PictureKey, AnUnwritableDirectoryKeepsTheEarlierPicture)
{
    const std::vector<uint8_t> earlier = { 'o', 'l', 'd' };
    WriteFile(m_dir / "test.png", earlier);
    // Write permission is taken from everyone, while read and execute stay so that the old picture
    // can still be read back.
    fs::permissions(m_dir.Path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
            | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The superuser is not held back by permission bits, so the key has to be handled as an
    // ordinary user.
    AsOrdinaryUser([&] { SendKey(*MainForm, SDLK_e); });
    ASSERT_EQ(m_boxes.Boxes.size(), 1u);
    EXPECT_TRUE(m_boxes.Boxes[0].IsError);
    EXPECT_EQ(m_boxes.Boxes[0].Text, "Cannot create file test.png: Permission denied");
    EXPECT_EQ(ReadFile(m_dir / "test.png"), earlier);
}

}  // namespace
