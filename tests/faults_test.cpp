// What the machine can do to the program: take its sound away, make the directory it saves
// into read-only, full or gone, lack its fonts, hand it odd command lines. Each fault shows
// its message, and the signal, the image and an earlier test.wav stay as they were.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/WAVUnit.h"
#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/SoundFaults.h"
#include "support/AudioSandbox.h"
#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/ProgramMessages.h"
#include "support/ProgramProcess.h"
#include "support/SoundFixtures.h"
#include "support/SpectrogramDrag.h"
#include "support/TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using CaseNames::PrintTo;

const std::string BadNumber = "Invalid number specified in command line.";

std::vector<uint8_t> Image()
{
    return std::vector<uint8_t>(WaveImage, WaveImage + WaveImageLength);
}

// The three buffers one after another.
std::vector<int16_t> Buffers()
{
    std::vector<int16_t> all(SignalBuffer, SignalBuffer + BufferLength);
    all.insert(all.end(), LeftBuffer, LeftBuffer + BufferLength);
    all.insert(all.end(), RightBuffer, RightBuffer + BufferLength);
    return all;
}

// --- The program in this process -------------------------------------------------------

class Faults : public ::testing::Test {
public:
    // A small file system of its own at `where`; false where this machine will not mount.
    bool MountTmpfs(const fs::path& where, const char* options)
    {
        fs::create_directories(where);
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0)
            return false;
        m_mounts.push_back(where);
        return true;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.Open("sd-faults", AudioSandbox::Naming::Unique, AudioSandbox::Enter::Yes));
        m_directory = m_sandbox.Directory();
        m_known = KnownRecording();
        WriteFile(m_directory / "input.raw",
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(m_known.data()),
                reinterpret_cast<const uint8_t*>(m_known.data() + m_known.size())));
        m_sandbox.PointDiskAudio({ .Played = {}, .Recorded = "input.raw", .Delay = "0" });
    }

    void TearDown() override
    {
        StopProgram();
        for (const fs::path& mount : m_mounts)
            ::umount2(mount.c_str(), MNT_DETACH);
        m_sandbox.Close();
    }

    void Start()
    {
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
    }

    TMainForm& Main() { return *MainForm; }
    void Drag(int fromColumn, int toColumn) { DragAcrossSpectrogram(Main(), fromColumn, toColumn); }

    AudioSandbox m_sandbox;
    fs::path m_directory;
    std::vector<fs::path> m_mounts;
    std::vector<int16_t> m_known;
};

// --- No sound ------------------------------------------------------------------------------

struct MissingSoundCase {
    const char* Name;
    const char* Driver;
    int32_t OutputDevices;  // forced counts; -1 asks the driver
    int32_t InputDevices;
    bool PlayerPresent;
    bool RecorderPresent;
};

class MissingSound : public Faults, public ::testing::WithParamInterface<MissingSoundCase> { };

// Every request for the missing device says so once; the rest of each event still runs,
// and a failed recording leaves the signal and the image alone.
TEST_P(MissingSound, EachRequestSaysWhatIsMissingAndNothingIsLost)
{
    const MissingSoundCase& c = GetParam();
    ::setenv("SDL_AUDIODRIVER", c.Driver, 1);
    ForceSoundDeviceCounts(c.OutputDevices, c.InputDevices);
    Start();
    BoxRecorder recorder;
    std::vector<std::string> expected;
    const auto played = [&] {
        if (!c.PlayerPresent)
            expected.push_back(NoPlayer);
        EXPECT_EQ(recorder.Texts(), expected);
    };

    Drag(10, 20);  // zoom 3: the first column's 1024 samples and 128 for each further one
    EXPECT_EQ(WaveImageLength, WaveHeaderSize + 4 * (1024 + 10 * 128)) << "the selection was not built";
    played();
    SendKey(Main(), SDLK_SPACE);
    EXPECT_EQ(WaveImageLength, WaveHeaderSize + 4 * BufferLength) << "the whole signal was not built";
    played();
    const std::vector<uint8_t> image = Image();
    SendKey(Main(), SDLK_p);
    played();
    SendMouseButton(Main(), SDL_BUTTON_RIGHT, true, 3, 3);
    SendMouseButton(Main(), SDL_BUTTON_RIGHT, false, 3, 3);
    played();
    EXPECT_EQ(Image(), image);

    const std::vector<int16_t> buffers = Buffers();
    SendKey(Main(), SDLK_RETURN);
    if (c.RecorderPresent) {
        ASSERT_TRUE(PumpUntil([] { return !RecordingInProgress(); })) << "the recording never completed";
        EXPECT_TRUE(std::equal(m_known.begin(), m_known.end(), SignalBuffer)) << "the recording is not the input";
    } else {
        expected.push_back(NoRecorder);
        EXPECT_FALSE(RecordingInProgress());
        EXPECT_EQ(Buffers(), buffers) << "a failed recording changed the signal";
        EXPECT_EQ(Image(), image) << "a failed recording changed the image";
    }
    EXPECT_EQ(recorder.Texts(), expected);

    // Saving needs no sound device.
    SendKey(Main(), SDLK_s);
    expected.push_back(Saved);
    EXPECT_EQ(recorder.Texts(), expected);
    EXPECT_EQ(ReadFile("test.wav"), Image());
    EXPECT_FALSE(Main().Closed());
}

INSTANTIATE_TEST_SUITE_P(Machines, MissingSound,
    ::testing::Values(MissingSoundCase { "noSoundSystem", "no-such-driver", -1, -1, false, false },
        MissingSoundCase { "dummyDriver", "dummy", -1, -1, false, false },
        MissingSoundCase { "noOutputDevice", "disk", 0, -1, false, true },
        MissingSoundCase { "noInputDevice", "disk", -1, 0, true, false }),
    [](const auto& info) { return std::string(info.param.Name); });

// --- test.wav cannot be written --------------------------------------------------------------

struct SaveFaultCase {
    const char* Name;
    // Makes the directory to save into and returns it; empty where the machine cannot.
    std::function<fs::path(Faults&, const fs::path& scratch, const std::vector<uint8_t>& earlier)> Prepare;
    bool RemovedOnceEntered;  // someone deletes the directory the program works in
    const char* Message;
    bool EarlierFileKept;  // the failure came at the file's creation
};

class SaveFault : public Faults, public ::testing::WithParamInterface<SaveFaultCase> { };

TEST_P(SaveFault, ShowsTheReasonInsteadOfTheConfirmationAndKeepsTheImage)
{
    const SaveFaultCase& c = GetParam();
    const std::vector<uint8_t> earlier { 'e', 'a', 'r', 'l', 'i', 'e', 'r' };
    const fs::path target = c.Prepare(*this, m_directory / "target", earlier);
    if (target.empty())
        GTEST_SKIP() << "this machine does not let the test mount a file system (needs CAP_SYS_ADMIN); "
                        "sound_test covers the failure through a seam";
    Start();
    fs::current_path(target);
    if (c.RemovedOnceEntered)
        fs::remove(target);
    const std::vector<uint8_t> image = Image();
    const std::vector<int16_t> buffers = Buffers();
    BoxRecorder recorder;

    SendKey(Main(), SDLK_s);
    ASSERT_EQ(recorder.Boxes.size(), 1u) << "expected only the error, got " << ::testing::PrintToString(recorder.Texts());
    EXPECT_TRUE(recorder.Boxes[0].IsError);
    EXPECT_EQ(recorder.Boxes[0].Text, c.Message);
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(Buffers(), buffers);
    if (c.EarlierFileKept) {
        EXPECT_EQ(ReadFile(target / "test.wav"), earlier);
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1)
            << "something beside test.wav was left";
    }

    // Somewhere writable the next save works.
    fs::current_path(m_directory);
    SendKey(Main(), SDLK_s);
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string> { c.Message, Saved }));
    EXPECT_EQ(ReadFile(m_directory / "test.wav"), image);
    EXPECT_FALSE(Main().Closed());
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SaveFault,
    ::testing::Values(
        SaveFaultCase { "readOnlyFileSystem",
            [](Faults& test, const fs::path& where, const std::vector<uint8_t>& earlier) {
                if (!test.MountTmpfs(where, "size=1m"))
                    return fs::path();
                WriteFile(where / "test.wav", earlier);
                if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") != 0)
                    return fs::path();
                return where;
            },
            false, "Cannot create file test.wav: Read-only file system", true },
        SaveFaultCase { "fullFileSystem",
            [](Faults& test, const fs::path& where, const std::vector<uint8_t>& earlier) {
                if (!test.MountTmpfs(where, "size=64k"))
                    return fs::path();
                WriteFile(where / "test.wav", earlier);
                return where;
            },
            false, "Cannot write file test.wav: No space left on device", true },
        SaveFaultCase { "directoryRemoved",
            [](Faults&, const fs::path& where, const std::vector<uint8_t>&) {
                fs::create_directories(where);
                return where;
            },
            true, "Cannot create file test.wav: No such file or directory", false }),
    [](const auto& info) { return std::string(info.param.Name); });

// An earlier save on a small file system survives a later save that fills it, and one after
// the file system has become read-only; neither leaves a file behind.
TEST_F(Faults, FailedSavesOnASmallFileSystemKeepTheEarlierSaveByteForByte)
{
    const fs::path small = m_directory / "small";
    if (!MountTmpfs(small, "size=300k"))
        GTEST_SKIP() << "this machine does not let the test mount a file system (needs CAP_SYS_ADMIN)";
    Start();
    fs::current_path(small);
    BoxRecorder recorder;
    Drag(10, 12);
    SendKey(Main(), SDLK_s);
    const std::vector<uint8_t> earlier = ReadFile(small / "test.wav");
    ASSERT_EQ(earlier, Image());

    SendKey(Main(), SDLK_SPACE);  // the whole signal: more than the file system holds
    ASSERT_GT(WaveImageLength, 300 * 1024);
    SendKey(Main(), SDLK_s);
    EXPECT_EQ(ReadFile(small / "test.wav"), earlier);
    ASSERT_EQ(::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=300k"), 0);
    Drag(20, 22);
    SendKey(Main(), SDLK_s);

    EXPECT_EQ(recorder.Texts(),
        (std::vector<std::string> { Saved, "Cannot write file test.wav: No space left on device",
            "Cannot create file test.wav: Read-only file system" }));
    EXPECT_EQ(ReadFile(small / "test.wav"), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()), 1)
        << "something beside test.wav was left";
}

// --- A subprocess, as a user's shell starts it ---------------------------------------------------

const std::vector<std::string> Headless { "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy" };

// A machine without the font package: a fontconfig that knows no font at all.
TEST(FaultsProcess, WithoutItsFontsTheProgramNamesThePackageToInstallAndStops)
{
    char pattern[] = "/tmp/sd-fonts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    std::ofstream(home / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig/>\n";
    const ProgramRun run = RunProgram({ .Environment = { "FONTCONFIG_FILE=" + (home / "fonts.conf").string(), "FONTCONFIG_PATH=" + home.string(), "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + home.string(), "XDG_DATA_HOME=" + home.string(), "XDG_CACHE_HOME=" + home.string() } });
    fs::remove_all(home);
    ASSERT_TRUE(run.EndedByItself) << "the program kept running without fonts; stderr: " << run.Stderr.substr(0, 400);
    EXPECT_FALSE(run.Signalled) << run.Stderr;
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    ASSERT_FALSE(run.Stderr.empty());
    EXPECT_EQ(run.Stderr.rfind("spectrum-display: ", 0), 0u) << run.Stderr;
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "more than one line: " << run.Stderr;
    EXPECT_NE(run.Stderr.find("Courier New"), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("fonts-liberation2"), std::string::npos) << run.Stderr;
    EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << "one line, not one per attempt: " << run.Stderr;
}

// Two arguments that are not both integers end the program with status 2 after the box;
// however odd they are, never with a crash.
TEST(FaultsProcess, OddCommandLinesEndWithStatusTwoAndTheBox)
{
    const std::vector<std::string> cases[] = {
        { "", "" },
        { "2147483648", "9600" },
        { "3", "-2147483649" },
        { std::string(10000, '9'), "1" },
        { "\xff\xfe\x80", "9600" },
        { "0x", "$" },
    };
    for (const auto& args : cases) {
        const std::string what = args[0].substr(0, 12) + " " + args[1].substr(0, 12);
        const ProgramRun run = RunProgram({ .Args = args, .Environment = Headless });
        ASSERT_TRUE(run.EndedByItself) << what;
        EXPECT_FALSE(run.Signalled) << what << ": " << run.Stderr;
        EXPECT_EQ(run.ExitStatus, 2) << what << ": " << run.Stderr;
        EXPECT_NE(run.Stderr.find("spectrum-display: " + BadNumber + "\n"), std::string::npos) << what << ": " << run.Stderr;
    }
}

}  // namespace
