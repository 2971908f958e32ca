// Sound end to end on the real program: keys and mouse through the event queue, SDL's disk
// driver standing in for the speaker and the microphone, test.wav in a scratch directory.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "audio/WAVUnit.h"
#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "platform/Application.h"
#include "platform/FormWindow.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/SoundDeviceThread.h"
#include "platform/SoundFaults.h"
#include "shell/Clock.h"
#include "support/AudioSandbox.h"
#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/OrdinaryUser.h"
#include "support/ProgramMessages.h"
#include "support/SoundFixtures.h"
#include "support/SpectrogramDrag.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using CaseNames::PrintTo;

constexpr int32_t WholeStereoLength = 524332;
constexpr int32_t RecordingLength = 262188;

void PutSample(std::vector<uint8_t>& bytes, int16_t sample)
{
    bytes.push_back(uint8_t(uint16_t(sample)));
    bytes.push_back(uint8_t(uint16_t(sample) >> 8));
}

std::vector<uint8_t> ImageBytes()
{
    return std::vector<uint8_t>(WaveImage, WaveImage + WaveImageLength);
}

std::vector<int16_t> Signal()
{
    return std::vector<int16_t>(SignalBuffer, SignalBuffer + BufferLength);
}

// Frames `first` .. `first + count - 1` of the playback buffers, left sample first, in
// the order given.
std::vector<uint8_t> StereoBytes(int32_t first, int32_t count, bool reversed)
{
    std::vector<uint8_t> bytes;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t i = reversed ? first + count - 1 - n : first + n;
        PutSample(bytes, LeftBuffer[i]);
        PutSample(bytes, RightBuffer[i]);
    }
    return bytes;
}

std::vector<uint8_t> MonoBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : samples)
        PutSample(bytes, s);
    return bytes;
}

// The device's output: silence, then exactly `sound`, then silence to the end.
void ExpectSoundAmidSilence(const std::vector<uint8_t>& written, const std::vector<uint8_t>& sound)
{
    std::size_t lead = 0;
    while (lead < written.size() && written[lead] == 0)
        ++lead;
    // The sound itself may start with silent frames.
    lead = std::min(lead, written.size() - std::min(written.size(), sound.size()));
    while (lead > 0 && !std::equal(sound.begin(), sound.end(), written.begin() + std::ptrdiff_t(lead))
        && written[lead - 1] == 0)
        --lead;
    ASSERT_LE(lead + sound.size(), written.size())
        << "the sound is not all there: " << written.size() << " bytes written for " << sound.size();
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), written.begin() + std::ptrdiff_t(lead)))
        << "the bytes played differ from the sound (after " << lead << " bytes of silence)";
    EXPECT_TRUE(std::all_of(written.begin() + std::ptrdiff_t(lead + sound.size()), written.end(),
        [](uint8_t b) { return b == 0; }))
        << "something other than silence follows the sound";
}

class SoundProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.Open("sd-sound-e2e", AudioSandbox::Naming::PerTest, AudioSandbox::Enter::Yes));
        m_dir = m_sandbox.Directory();
        m_played = m_dir / "played.raw";
        m_recorded = m_dir / "recorded.raw";
        // A short pause per device buffer: quick, yet little silence after each sound.
        m_sandbox.PointDiskAudio({ .Played = "played.raw", .Recorded = "recorded.raw", .Delay = "1" });
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
    }

    void TearDown() override
    {
        StopProgram();
        m_sandbox.Close();
    }

    TMainForm& Main() { return *MainForm; }

    void Drag(int fromColumn, int toColumn) { DragAcrossSpectrogram(Main(), fromColumn, toColumn); }

    void ZoomTo(int32_t level)
    {
        while (ZoomLevel != level)
            SendKey(Main(), SDLK_v);
    }

    // Waits for the sound to end and returns what the device wrote.
    std::vector<uint8_t> PlayedBytes()
    {
        EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); })) << "the sound never finished";
        return ReadFile(m_played);
    }

    // The format of the last sound started.
    void ExpectPlayed(uint16_t channels)
    {
        uint16_t playingChannels = 0;
        uint32_t rate = 0;
        ASSERT_TRUE(WavePlaybackFormat(playingChannels, rate)) << "nothing was played";
        EXPECT_EQ(playingChannels, channels);
        EXPECT_EQ(rate, 22050u);
    }

    // Enter, and the event loop until the recording has been taken over.
    void Record()
    {
        SendKey(Main(), SDLK_RETURN);
        ASSERT_TRUE(RecordingInProgress()) << "the recording did not start";
        ASSERT_TRUE(PumpUntil([] { return !RecordingInProgress(); })) << "the recording never completed";
    }

    int RedPixelsInWavePanel()
    {
        const PanelPlace& place = Main().WavePlace;
        const Bitmap32& client = Main().ClientBitmap();
        int red = 0;
        for (int32_t y = place.Top; y < place.Top + place.Height && y < client.Height(); ++y)
            for (int32_t x = place.Left; x < place.Left + place.Width && x < client.Width(); ++x)
                red += client.ScanLine(y)[x] == ColorToPixel(clRed);
        return red;
    }

    AudioSandbox m_sandbox;
    fs::path m_dir, m_played, m_recorded;
};

// --- Playback ---------------------------------------------------------------------------------

TEST_F(SoundProgram, SpaceRightAfterStartUpPlaysTheWholeStereoPiece)
{
    EXPECT_FALSE(fs::exists(m_played)) << "start-up played something";
    // The piece's channels differ, so the order of the channels shows.
    bool channelsDiffer = false;
    for (int32_t i = 0; i < BufferLength && !channelsDiffer; ++i)
        channelsDiffer = LeftBuffer[i] != RightBuffer[i];
    ASSERT_TRUE(channelsDiffer);
    BoxRecorder recorder;
    SendKey(Main(), SDLK_SPACE);
    ExpectPlayed(2);
    ExpectSoundAmidSilence(PlayedBytes(), StereoBytes(0, BufferLength, false));
    EXPECT_TRUE(recorder.Boxes.empty());
}

struct DragCase {
    const char* Name;
    int FromColumn;
    int ToColumn;
    bool Reversed;
};

class SoundDrag : public SoundProgram, public ::testing::WithParamInterface<DragCase> { };

TEST_P(SoundDrag, DragAtZoomZeroPlaysItsFramesInTheDirectionOfTheDrag)
{
    const DragCase& c = GetParam();
    ZoomTo(0);
    Drag(c.FromColumn, c.ToColumn);
    EXPECT_EQ(WaveFrameCount, 768);
    EXPECT_EQ(WaveImageLength, 44 + 768 * 4);
    ExpectPlayed(2);
    ExpectSoundAmidSilence(PlayedBytes(), StereoBytes(640, 768, c.Reversed));
}

INSTANTIATE_TEST_SUITE_P(Directions, SoundDrag,
    ::testing::Values(DragCase { "leftwards", 10, 5, true }, DragCase { "rightwards", 5, 10, false }),
    [](const auto& info) { return std::string(info.param.Name); });

struct ReplayCase {
    const char* Name;
    std::function<void(SoundProgram&, TMainForm&)> Replay;
};

class SoundReplay : public SoundProgram, public ::testing::WithParamInterface<ReplayCase> { };

// P and the right button play the image as the last build left it: here a selection.
TEST_P(SoundReplay, ReplaysTheLastImage)
{
    ZoomTo(0);
    Drag(10, 5);
    PlayedBytes();
    fs::remove(m_played);
    const std::vector<uint8_t> image = ImageBytes();
    GetParam().Replay(*this, Main());
    ExpectPlayed(2);
    ExpectSoundAmidSilence(PlayedBytes(), StereoBytes(640, 768, true));
    EXPECT_EQ(ImageBytes(), image);
}

INSTANTIATE_TEST_SUITE_P(Ways, SoundReplay,
    ::testing::Values(ReplayCase { "P", [](SoundProgram&, TMainForm& form) { SendKey(form, SDLK_p); } },
        ReplayCase { "shiftP", [](SoundProgram&, TMainForm& form) { SendKey(form, SDLK_p, KMOD_LSHIFT); } },
        ReplayCase { "rightButton",
            [](SoundProgram&, TMainForm& form) {
                SendMouseButton(form, SDL_BUTTON_RIGHT, true, 5, 5);
                SendMouseButton(form, SDL_BUTTON_RIGHT, false, 5, 5);
            } }),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Saving --------------------------------------------------------------------------------------

TEST_F(SoundProgram, SAfterStartUpWritesTheWholeImage)
{
    BoxRecorder recorder;
    SendKey(Main(), SDLK_s);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { Saved });
    const std::vector<uint8_t> file = ReadFile("test.wav");
    EXPECT_EQ(file.size(), std::size_t(WholeStereoLength));
    EXPECT_EQ(file, ImageBytes());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), StereoBytes(0, BufferLength, false));
}

TEST_F(SoundProgram, SAfterASelectionWritesItsFramesAndASecondSReplacesTheFirst)
{
    BoxRecorder recorder;
    SendKey(Main(), SDLK_s);
    ASSERT_EQ(fs::file_size("test.wav"), std::uintmax_t(WholeStereoLength));
    // Zoom 3: 1024 samples for the first column and 128 for each further one.
    Drag(100, 102);
    PlayedBytes();
    SendKey(Main(), SDLK_s, KMOD_LSHIFT);
    const int32_t frames = 1024 + 2 * 128;
    const std::vector<uint8_t> file = ReadFile("test.wav");
    EXPECT_EQ(file.size(), std::size_t(44 + 4 * frames));
    EXPECT_EQ(file, ImageBytes());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), StereoBytes(100 * 128, frames, false));
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string> { Saved, Saved }));
}

// A link named test.wav is replaced by the saved file; the file it pointed at keeps its bytes.
TEST_F(SoundProgram, SReplacesALinkNamedTestWavInsteadOfWritingThroughIt)
{
    const std::vector<uint8_t> elsewhere { 'k', 'e', 'e', 'p' };
    WriteFile(m_dir / "elsewhere.wav", elsewhere);
    fs::create_symlink(m_dir / "elsewhere.wav", m_dir / "test.wav");
    BoxRecorder recorder;
    SendKey(Main(), SDLK_s);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { Saved });
    EXPECT_FALSE(fs::is_symlink(m_dir / "test.wav"));
    EXPECT_EQ(ReadFile(m_dir / "test.wav"), ImageBytes());
    EXPECT_EQ(ReadFile(m_dir / "elsewhere.wav"), elsewhere);
}

std::set<fs::path> Names(const fs::path& directory)
{
    return std::set<fs::path>(fs::directory_iterator(directory), fs::directory_iterator());
}

struct SaveFailureCase {
    const char* Name;
    std::function<void(const fs::path&)> Prepare;
    const char* Message;
    bool EarlierFileKept;
    fs::file_type TargetType = fs::file_type::regular;  // what test.wav is, before and after
};

class SoundSaveFailure : public SoundProgram, public ::testing::WithParamInterface<SaveFailureCase> { };

TEST_P(SoundSaveFailure, ShowsWhatFailedInsteadOfTheConfirmation)
{
    const SaveFailureCase& c = GetParam();
    const std::vector<uint8_t> earlier { 'e', 'a', 'r', 'l', 'i', 'e', 'r' };
    rlimit fileSizeLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &fileSizeLimit), 0);
    Drag(10, 12);  // an image other than the start-up one
    PlayedBytes();
    const std::vector<uint8_t> image = ImageBytes();
    c.Prepare(m_dir);
    const std::set<fs::path> names = Names(m_dir);
    BoxRecorder recorder;
    AsOrdinaryUser([&] { SendKey(Main(), SDLK_s); });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &fileSizeLimit), 0);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_TRUE(recorder.Boxes[0].IsError);
    EXPECT_EQ(recorder.Boxes[0].Text, c.Message);
    EXPECT_EQ(ImageBytes(), image);
    if (c.EarlierFileKept) {
        EXPECT_EQ(ReadFile(m_dir / "test.wav"), earlier);
    }
    EXPECT_EQ(fs::status(m_dir / "test.wav").type(), c.TargetType) << "the target was replaced";
    EXPECT_EQ(Names(m_dir), names) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, SoundSaveFailure,
    ::testing::Values(
        SaveFailureCase { "unwritableDirectory",
            [](const fs::path& d) {
                WriteFile(d / "test.wav", { 'e', 'a', 'r', 'l', 'i', 'e', 'r' });
                fs::permissions(d / "test.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                        | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            },
            "Cannot create file test.wav: Permission denied", true },
        SaveFailureCase { "directoryNamedTestWav", [](const fs::path& d) { fs::create_directory(d / "test.wav"); },
            "Cannot create file test.wav: Is a directory", false, fs::file_type::directory },
        SaveFailureCase { "namedPipeNamedTestWav", [](const fs::path& d) { ::mkfifo((d / "test.wav").c_str(), 0666); },
            "Cannot create file test.wav: Is a named pipe", false, fs::file_type::fifo },
        // As `ulimit -f 100` in the shell that starts the program.
        SaveFailureCase { "fileSizeLimit",
            [](const fs::path& d) {
                WriteFile(d / "test.wav", { 'e', 'a', 'r', 'l', 'i', 'e', 'r' });
                fs::permissions(d / "test.wav", fs::perms::all);
                fs::permissions(d, fs::perms::all);
                rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            },
            "Cannot write file test.wav: File too large", true }),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Recording ------------------------------------------------------------------------------------

TEST_F(SoundProgram, EnterRecordsIntoAllThreeBuffersAndLaysTheWindowOutAgain)
{
    const std::vector<int16_t> recording = KnownRecording();
    WriteFile(m_recorded, MonoBytes(recording));
    SendKey(Main(), SDLK_UP);
    SendKey(Main(), SDLK_m);
    SendMouseMove(Main(), SpectrogramColumnX(Main(), 300), SpectrogramMiddleY(Main()));
    ASSERT_EQ(GainShift, 1);
    ASSERT_TRUE(MagnifyWave);
    ASSERT_EQ(CursorColumn, 300);
    const int redBefore = RedPixelsInWavePanel();
    BoxRecorder recorder;

    SendKey(Main(), SDLK_RETURN);
    ASSERT_TRUE(RecordingInProgress());
    EXPECT_GT(RedPixelsInWavePanel(), redBefore) << "no \"Recording...\" in the waveform panel";
    ASSERT_TRUE(PumpUntil([] { return !RecordingInProgress(); }));

    EXPECT_TRUE(recorder.Boxes.empty());
    EXPECT_EQ(Signal(), recording);
    EXPECT_TRUE(std::equal(recording.begin(), recording.end(), LeftBuffer));
    EXPECT_TRUE(std::equal(recording.begin(), recording.end(), RightBuffer));
    // Laid out again: cursor, gain and magnification reset, the message replaced.
    EXPECT_EQ(GainShift, 0);
    EXPECT_FALSE(MagnifyWave);
    EXPECT_EQ(CursorColumn, 0);
    EXPECT_EQ(RedPixelsInWavePanel(), redBefore);

    SendKey(Main(), SDLK_s);
    const std::vector<uint8_t> file = ReadFile("test.wav");
    ASSERT_EQ(file.size(), std::size_t(RecordingLength));
    EXPECT_EQ(file[22], 1) << "not mono";
    EXPECT_EQ(file[23], 0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), MonoBytes(Signal()));
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { Saved });
}

// The event queue refuses the first completion message (as a full one would): the
// watchdog posts it again and the recording still finishes, with the input's samples.
// Once the message is refused nothing happens until the watchdog's time, twice the
// recording's length: the clock moves on a little at each pass instead of the test
// waiting the seconds out.
TEST_F(SoundProgram, ARecordingWhoseCompletionMessageIsRefusedStillFinishes)
{
    const std::vector<int16_t> recording = KnownRecording();
    WriteFile(m_recorded, MonoBytes(recording));
    static int refused;
    refused = 0;
    SDL_SetEventFilter(
        [](void*, SDL_Event* event) -> int {
            const bool completion = event->type == PostedMessageEventType() && event->user.code == int32_t(MM_WIM_DATA);
            if (!completion || refused > 0)
                return 1;
            ++refused;
            return 0;
        },
        nullptr);
    SendKey(Main(), SDLK_RETURN);
    const bool finished = PumpUntil([] {
        if (refused > 0)
            AdvanceClock(10);
        return !RecordingInProgress();
    });
    SDL_SetEventFilter(nullptr, nullptr);
    ASSERT_TRUE(finished) << "the recording stayed in progress";
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(Signal(), recording);
}

TEST_F(SoundProgram, PAfterARecordingPlaysItInMono)
{
    const std::vector<int16_t> recording = KnownRecording();
    WriteFile(m_recorded, MonoBytes(recording));
    Record();
    SendKey(Main(), SDLK_p);
    ExpectPlayed(1);
    ExpectSoundAmidSilence(PlayedBytes(), MonoBytes(recording));
}

TEST_F(SoundProgram, ARecordingRefusesWhatWouldRebuildTheImage)
{
    WriteFile(m_recorded, MonoBytes(KnownRecording()));
    SendKey(Main(), SDLK_RETURN);
    ASSERT_TRUE(RecordingInProgress());
    const int32_t length = WaveImageLength;
    SendKey(Main(), SDLK_SPACE);
    SendKey(Main(), SDLK_RETURN);
    EXPECT_EQ(WaveImageLength, length);
    EXPECT_FALSE(WavePlaybackActive());
    ASSERT_TRUE(PumpUntil([] { return !RecordingInProgress(); }));
    EXPECT_EQ(Signal(), KnownRecording());
}

struct StepFailureCase {
    const char* Name;
    WaveInStep Step;
    WaveResult Result;
    const char* Message;
    bool AtCompletion;
};

class SoundRecordingFailure : public SoundProgram, public ::testing::WithParamInterface<StepFailureCase> { };

TEST_P(SoundRecordingFailure, BoxNamesStepAndCodeAndTheSignalStays)
{
    const StepFailureCase& c = GetParam();
    const std::vector<int16_t> recording = KnownRecording();
    WriteFile(m_recorded, MonoBytes(recording));
    const std::vector<int16_t> before = Signal();
    const std::vector<int16_t> leftBefore(LeftBuffer, LeftBuffer + BufferLength);
    ForceWaveInResult(c.Step, c.Result);
    BoxRecorder recorder;
    SendKey(Main(), SDLK_RETURN);
    if (c.AtCompletion) {
        ASSERT_TRUE(PumpUntil([&] { return !recorder.Boxes.empty(); }));
    }
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_TRUE(recorder.Boxes[0].IsError);
    EXPECT_EQ(recorder.Boxes[0].Text, c.Message);
    EXPECT_FALSE(RecordingInProgress());
    EXPECT_EQ(Signal(), before);
    EXPECT_TRUE(std::equal(leftBefore.begin(), leftBefore.end(), LeftBuffer));
    // The image was rebuilt as the mono recording image before the failing step.
    EXPECT_EQ(WaveImageLength, RecordingLength);
    const std::vector<int16_t> placeholders(LeftBuffer, LeftBuffer + BufferLength);
    const std::vector<uint8_t> data(WaveImage + 44, WaveImage + WaveImageLength);
    EXPECT_EQ(data, MonoBytes(c.AtCompletion ? recording : placeholders));

    // The device is free again for the next recording.
    ClearSoundFaults();
    Record();
    EXPECT_EQ(Signal(), recording);
    EXPECT_EQ(recorder.Boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, SoundRecordingFailure,
    ::testing::Values(
        StepFailureCase { "open", WaveInStep::Open, 4, "Sound-recording error - Open - MMSYSERR_ALLOCATED", false },
        StepFailureCase { "prepare", WaveInStep::PrepareHeader, 4294967295u,
            "Sound-recording error - Prepare Header - Unknown Error : 4294967295", false },
        StepFailureCase { "add", WaveInStep::AddBuffer, 34, "Sound-recording error - Add Buffer - WAVERR_UNPREPARED",
            false },
        StepFailureCase { "start", WaveInStep::Start, 13, "Sound-recording error - Start - Unknown Error : 13", false },
        StepFailureCase { "unprepare", WaveInStep::UnprepareHeader, 33,
            "Sound-recording error - Unprepare Header - WAVERR_STILLPLAYING", true },
        StepFailureCase { "close", WaveInStep::Close, 1, "Sound-recording error - Close - MMSYSERR_ERROR", true }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SoundProgram, MissingInputFileFailsAtTheOpen)
{
    BoxRecorder recorder;
    SendKey(Main(), SDLK_RETURN);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { "Sound-recording error - Open - MMSYSERR_ALLOCATED" });
    EXPECT_FALSE(RecordingInProgress());
}

// An input that stops delivering is given twice the recording's length, then ended.
TEST_F(SoundProgram, RecordingThatNeverCompletesIsEndedAfterTwiceItsLength)
{
    WriteFile(m_recorded, MonoBytes(KnownRecording()));
    const std::vector<int16_t> before = Signal();
    StallWaveIn(true);
    BoxRecorder recorder;
    SendKey(Main(), SDLK_RETURN);
    ASSERT_TRUE(RecordingInProgress());
    // The clock moves on a little at each pass instead of the test waiting the seconds out.
    const uint64_t started = NowMs();
    ASSERT_TRUE(PumpUntil([&] {
        AdvanceClock(10);
        return !recorder.Boxes.empty();
    }));
    const uint64_t waited = NowMs() - started;
    EXPECT_GE(waited, uint64_t(2 * 131072 * 1000 / 22050 - 50));
    EXPECT_EQ(recorder.Texts(),
        std::vector<std::string> { "Sound-recording error - Unprepare Header - WAVERR_STILLPLAYING" });
    EXPECT_FALSE(RecordingInProgress());
    EXPECT_EQ(Signal(), before);

    StallWaveIn(false);
    Record();
    EXPECT_EQ(Signal(), KnownRecording());
    EXPECT_EQ(recorder.Boxes.size(), 1u);
}

// The sound layer shut down while a recording was still under way: the next Enter records
// afresh instead of finding its buffer still queued on the device that went.
TEST_F(SoundProgram, ARecordingCutOffByASoundShutdownLeavesTheNextOneFree)
{
    WriteFile(m_recorded, MonoBytes(KnownRecording()));
    StallWaveIn(true);
    SendKey(Main(), SDLK_RETURN);
    ASSERT_TRUE(RecordingInProgress());
    ShutdownSound();
    EXPECT_FALSE(RecordingInProgress());

    StallWaveIn(false);
    BoxRecorder recorder;
    Record();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> {});
    EXPECT_EQ(Signal(), KnownRecording());
}

struct BehindACloseCase {
    const char* Name;
    const char* OldDevicePace;  // the disk driver's milliseconds per buffer of the replaced sound's device
    bool Stuck;                 // its close outlasts the time a recording waits for the device
};

class SoundRecordingBehindAClose : public SoundProgram, public ::testing::WithParamInterface<BehindACloseCase> { };

// Enter while the device of a sound just replaced is still closing. The window does not wait
// for that close: the recording starts once the device is free, and one stuck in its driver
// fails the recording with the open's message, the signal kept. The stuck device takes
// seconds to close; the program's clock is moved on instead of the test waiting the
// recording's wait for the device out.
TEST_P(SoundRecordingBehindAClose, StartsOnceTheDeviceIsFreeOrFailsAtTheOpen)
{
    const BehindACloseCase& c = GetParam();
    WriteFile(m_recorded, MonoBytes(KnownRecording()));
    m_sandbox.PointDiskAudio({ .Played = "played.raw", .Recorded = "recorded.raw", .Delay = c.OldDevicePace });
    const std::vector<int16_t> before = Signal();
    BoxRecorder recorder;
    SendKey(Main(), SDLK_SPACE);
    ExpectPlayed(2);  // its device is open
    // SDL's thread of the device starts and gets into the driver's wait: closed before it got
    // there, it would end at once.
    const auto started = std::chrono::steady_clock::now();
    PumpUntil([&] { return std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(100); });
    // Only the device whose close is waited on runs at the slow pace.
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    SendKey(Main(), SDLK_SPACE);
    SendKey(Main(), SDLK_RETURN);
    EXPECT_FALSE(AwaitDeviceThread(std::chrono::milliseconds(0))) << "Enter waited for the old device's close";
    ASSERT_TRUE(RecordingInProgress()) << "the recording did not start";
    // Long steps, so that the wait runs out well before the stuck close ends in real time.
    ASSERT_TRUE(PumpUntil([&] {
        if (c.Stuck)
            AdvanceClock(100);
        return !RecordingInProgress();
    })) << "the recording never ended";
    if (c.Stuck) {
        EXPECT_EQ(recorder.Texts(), std::vector<std::string> { "Sound-recording error - Open - MMSYSERR_ALLOCATED" });
        EXPECT_EQ(Signal(), before);
    } else {
        EXPECT_EQ(recorder.Texts(), std::vector<std::string> {});
        EXPECT_EQ(Signal(), KnownRecording());
    }
}

INSTANTIATE_TEST_SUITE_P(OldDevices, SoundRecordingBehindAClose,
    // A second a buffer: the close outlasts any pause of the window's thread before Enter, and
    // still ends well before the recording stops waiting for the device.
    ::testing::Values(BehindACloseCase { "closing", "1000", false }, BehindACloseCase { "stuck", "4000", true }),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Without devices -------------------------------------------------------------------------------

TEST_F(SoundProgram, WithoutDevicesEachRequestShowsItsMessageOnceAndBuildsStillHappen)
{
    ForceSoundDeviceCounts(0, 0);
    BoxRecorder recorder;

    Drag(10, 20);  // zoom 3: 1024 + 10 * 128 frames
    EXPECT_EQ(WaveImageLength, 44 + 4 * (1024 + 1280));
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { NoPlayer });

    SendKey(Main(), SDLK_SPACE);
    EXPECT_EQ(WaveImageLength, WholeStereoLength);
    SendKey(Main(), SDLK_p);
    SendMouseButton(Main(), SDL_BUTTON_RIGHT, true, 5, 5);
    SendMouseButton(Main(), SDL_BUTTON_RIGHT, false, 5, 5);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>(4, NoPlayer));

    const std::vector<uint8_t> image = ImageBytes();
    const std::vector<int16_t> signal = Signal();
    SendKey(Main(), SDLK_RETURN);
    SendKey(Main(), SDLK_RETURN);
    std::vector<std::string> expected(4, NoPlayer);
    expected.insert(expected.end(), 2, NoRecorder);
    EXPECT_EQ(recorder.Texts(), expected);
    EXPECT_EQ(ImageBytes(), image);
    EXPECT_EQ(Signal(), signal);
    EXPECT_FALSE(RecordingInProgress());
    EXPECT_FALSE(fs::exists(m_played));

    // Saving needs no device.
    SendKey(Main(), SDLK_s);
    EXPECT_EQ(recorder.Boxes.back().Text, Saved);
    EXPECT_EQ(ReadFile("test.wav"), image);
}

// --- Result names ---------------------------------------------------------------------------------

struct NameCase {
    uint32_t Code;
    const char* Name;
};

class SoundResultNames : public ::testing::TestWithParam<NameCase> { };

TEST_P(SoundResultNames, CodesAreNamedOrShownUnsigned)
{
    EXPECT_EQ(WaveResultName(GetParam().Code), GetParam().Name);
}

INSTANTIATE_TEST_SUITE_P(Codes, SoundResultNames,
    ::testing::Values(NameCase { 1, "MMSYSERR_ERROR" }, NameCase { 4, "MMSYSERR_ALLOCATED" },
        NameCase { 12, "MMSYSERR_HANDLEBUSY" }, NameCase { 13, "Unknown Error : 13" },
        NameCase { 31, "Unknown Error : 31" }, NameCase { 32, "WAVERR_BADFORMAT" }, NameCase { 35, "WAVERR_SYNC" },
        NameCase { 36, "Unknown Error : 36" }, NameCase { 256, "Unknown Error : 256" },
        NameCase { 257, "MMIOERR_FILENOTFOUND" }, NameCase { 272, "MMIOERR_INVALIDFILE" },
        NameCase { 273, "Unknown Error : 273" }, NameCase { 0, "Unknown Error : 0" },
        NameCase { 4294967295u, "Unknown Error : 4294967295" }));

TEST_F(SoundProgram, CheckWaveResultReturnsForZeroAndOtherwiseShowsTheBoxAndAborts)
{
    BoxRecorder recorder;
    EXPECT_NO_THROW(CheckWaveResult(0, "Open"));
    EXPECT_TRUE(recorder.Boxes.empty());
    EXPECT_THROW(CheckWaveResult(4294967295u, "Close"), EAbort);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { "Sound-recording error - Close - Unknown Error : 4294967295" });
}

}  // namespace
