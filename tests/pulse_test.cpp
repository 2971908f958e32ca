// Sound through a real sound server: the program, in process, plays into and records from
// a private PulseAudio server through SDL's pulseaudio driver. What the server's output
// played is recorded from its monitor; what the program records is played into its input.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/WAVUnit.h"
#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "platform/Application.h"
#include "platform/Sound.h"
#include "platform/SoundFaults.h"
#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/ProgramMessages.h"
#include "support/PulseServer.h"
#include "support/SoundFixtures.h"
#include "support/SpectrogramDrag.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using CaseNames::PrintTo;

// A block of the piece, as the device's buffers hand it over.
constexpr std::size_t BlockFrames = 512;

struct Frame {
    int16_t Left = 0;
    int16_t Right = 0;
    bool operator==(const Frame&) const = default;
    bool Silent() const { return Left == 0 && Right == 0; }
};

std::vector<Frame> FramesOf(const std::vector<uint8_t>& raw)
{
    std::vector<Frame> frames(raw.size() / 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const uint8_t* at = raw.data() + 4 * i;
        frames[i].Left = static_cast<int16_t>(uint16_t(at[0] | at[1] << 8));
        frames[i].Right = static_cast<int16_t>(uint16_t(at[2] | at[3] << 8));
    }
    return frames;
}

// Frames `first` .. `first + count - 1` of the playback buffers, in the order given.
std::vector<Frame> PlaybackFrames(int32_t first, int32_t count, bool reversed)
{
    std::vector<Frame> frames;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t i = reversed ? first + count - 1 - n : first + n;
        frames.push_back({ LeftBuffer[i], RightBuffer[i] });
    }
    return frames;
}

// How a recording of the output compares with the sound that was played. A loaded machine
// may leave gaps, which the server fills with silence; nothing else may differ.
struct Hearing {
    bool SoundInOrder = false;  // every sounding frame, in order, and nothing else
    std::string Difference;
    std::size_t Blocks = 0;       // blocks of the sound that hold any sound
    std::size_t WholeBlocks = 0;  // of those, heard without a gap inside
};

Hearing Compare(const std::vector<Frame>& heard, const std::vector<Frame>& played)
{
    Hearing result;
    // Where each sounding frame of the played sound was heard.
    std::vector<std::size_t> heardAt(played.size(), 0);
    std::size_t h = 0;
    for (std::size_t p = 0; p < played.size(); ++p) {
        if (played[p].Silent())
            continue;
        while (h < heard.size() && heard[h].Silent())
            ++h;
        if (h == heard.size()) {
            result.Difference = "the sound breaks off at frame " + std::to_string(p) + " of " + std::to_string(played.size());
            return result;
        }
        if (!(heard[h] == played[p])) {
            result.Difference = "frame " + std::to_string(p) + " was heard as (" + std::to_string(heard[h].Left) + ", "
                + std::to_string(heard[h].Right) + ") instead of (" + std::to_string(played[p].Left) + ", "
                + std::to_string(played[p].Right) + ")";
            return result;
        }
        heardAt[p] = h++;
    }
    while (h < heard.size() && heard[h].Silent())
        ++h;
    if (h < heard.size()) {
        result.Difference = "something follows the sound at heard frame " + std::to_string(h);
        return result;
    }
    result.SoundInOrder = true;
    for (std::size_t start = 0; start < played.size(); start += BlockFrames) {
        const std::size_t end = std::min(start + BlockFrames, played.size());
        std::size_t first = end, last = end;
        for (std::size_t p = start; p < end; ++p)
            if (!played[p].Silent()) {
                first = first == end ? p : first;
                last = p;
            }
        if (first == end)
            continue;
        ++result.Blocks;
        result.WholeBlocks += heardAt[last] - heardAt[first] == last - first;
    }
    return result;
}

// Samples no built-in signal could be mistaken for, longer than a recording.
std::vector<int16_t> FeedSamples(std::size_t count)
{
    std::vector<int16_t> samples(count);
    uint32_t state = 2463534242u;
    for (int16_t& s : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        s = static_cast<int16_t>(state >> 16);
    }
    return samples;
}

// The feed outlasts a recording that the program would give up on (after twice its length),
// so a recording never runs out of input however late it starts.
constexpr std::size_t FedLength = 4 * BufferLength;

std::vector<int16_t> MonoSamplesOf(const std::vector<uint8_t>& bytes, std::size_t from)
{
    std::vector<int16_t> samples;
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(uint16_t(bytes[i] | bytes[i + 1] << 8)));
    return samples;
}

// Where `part` starts as a stretch of `whole`, or -1.
std::ptrdiff_t StretchAt(const std::vector<int16_t>& whole, const std::vector<int16_t>& part)
{
    const auto found = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return found == whole.end() ? -1 : found - whole.begin();
}

// For a failure message: how far `saved` runs on as one stretch of `fed` from its start.
std::string HowMuchWasFed(const std::vector<int16_t>& fed, const std::vector<int16_t>& saved)
{
    constexpr std::size_t Probe = 64;
    if (saved.size() < Probe)
        return "only " + std::to_string(saved.size()) + " samples saved";
    const std::ptrdiff_t at = StretchAt(fed, std::vector<int16_t>(saved.begin(), saved.begin() + Probe));
    if (at < 0)
        return "its first samples were never fed";
    std::size_t run = 0;
    while (run < saved.size() && std::size_t(at) + run < fed.size() && saved[run] == fed[std::size_t(at) + run])
        ++run;
    return "the first " + std::to_string(run) + " samples are fed samples from " + std::to_string(at);
}

std::vector<int16_t> Signal()
{
    return std::vector<int16_t>(SignalBuffer, SignalBuffer + BufferLength);
}

// Runs the event loop for a while, as a user's session would while the sound goes on.
void PumpFor(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

class PulseProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldDirectory = fs::current_path();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_dir = fs::temp_directory_path() / ("sd-pulse-e2e-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        ShutdownSound();
        ClearSoundFaults();
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        ASSERT_TRUE(m_server.Start()) << m_server.Log();
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
    }

    void TearDown() override
    {
        StopProgram();
        ShutdownSound();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        fs::current_path(m_oldDirectory);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    TMainForm& Main() { return *MainForm; }

    void Drag(int fromColumn, int toColumn) { DragAcrossSpectrogram(Main(), fromColumn, toColumn); }

    // Plays through `play` while the output is recorded, and compares what was heard.
    Hearing PlayAndListen(const std::function<void()>& play, const std::vector<Frame>& expected)
    {
        PulseProcess listener = m_server.RecordOutput();
        EXPECT_TRUE(listener.WaitUntilStreaming()) << m_server.Log();
        play();
        EXPECT_TRUE(WavePlaybackActive()) << "nothing is playing";
        EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); })) << "the sound never finished";
        const Hearing hearing = Compare(FramesOf(listener.Finish()), expected);
        std::cout << "blocks of " << BlockFrames << " frames heard whole: " << hearing.WholeBlocks << " of "
                  << hearing.Blocks << "\n";
        ::testing::Test::RecordProperty("WholeBlocks", std::to_string(hearing.WholeBlocks));
        ::testing::Test::RecordProperty("Blocks", std::to_string(hearing.Blocks));
        return hearing;
    }

    // Enter with the input fed, the event loop until the recording is taken over, then S.
    // Returns the samples of the file saved.
    std::vector<int16_t> RecordFedInputAndSave(const std::vector<int16_t>& fed)
    {
        PulseProcess feeder = m_server.Feed(fed);
        EXPECT_TRUE(feeder.WaitUntilStreaming()) << m_server.Log();
        SendKey(Main(), SDLK_RETURN);
        EXPECT_TRUE(RecordingInProgress()) << "the recording did not start";
        EXPECT_TRUE(PumpUntil([] { return !RecordingInProgress(); })) << "the recording never completed";
        SendKey(Main(), SDLK_s);
        return MonoSamplesOf(ReadFile("test.wav"), WaveHeaderSize);
    }

    PulseServer m_server;
    fs::path m_oldDirectory, m_dir;
};

TEST_F(PulseProgram, SpacePlaysTheWholePieceAndTheOutputHearsBothChannelsInOrder)
{
    BoxRecorder recorder;
    const Hearing hearing
        = PlayAndListen([&] { SendKey(Main(), SDLK_SPACE); }, PlaybackFrames(0, BufferLength, false));
    EXPECT_TRUE(hearing.SoundInOrder) << hearing.Difference;
    EXPECT_GT(hearing.Blocks, 0u);
    EXPECT_TRUE(recorder.Boxes.empty());
    uint16_t channels = 0;
    uint32_t rate = 0;
    ASSERT_TRUE(WavePlaybackFormat(channels, rate));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 22050u);
}

struct DragCase {
    const char* Name;
    int FromColumn;
    int ToColumn;
    bool Reversed;
};

class PulseDrag : public PulseProgram, public ::testing::WithParamInterface<DragCase> { };

TEST_P(PulseDrag, ADragIsHeardInItsDirection)
{
    const DragCase& c = GetParam();
    while (ZoomLevel != 0)
        SendKey(Main(), SDLK_v);
    const Hearing hearing = PlayAndListen([&] { Drag(c.FromColumn, c.ToColumn); }, PlaybackFrames(640, 768, c.Reversed));
    EXPECT_TRUE(hearing.SoundInOrder) << hearing.Difference;
}

INSTANTIATE_TEST_SUITE_P(Directions, PulseDrag,
    ::testing::Values(DragCase { "leftwards", 10, 5, true }, DragCase { "rightwards", 5, 10, false }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PulseProgram, EnterRecordsTheFedInputAndSSavesConsecutiveSamplesOfIt)
{
    const std::vector<int16_t> fed = FeedSamples(FedLength);
    BoxRecorder recorder;
    const std::vector<int16_t> saved = RecordFedInputAndSave(fed);
    ASSERT_EQ(saved.size(), std::size_t(BufferLength));
    EXPECT_GE(StretchAt(fed, saved), 0) << "the file is not one stretch of what was fed: " << HowMuchWasFed(fed, saved);
    EXPECT_EQ(Signal(), saved);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { "TEST.WAV saved." });
}

// The server goes away half-way through a playback: the sound ends without a hang, and
// once the server is back the next playback is heard whole.
TEST_F(PulseProgram, AServerKilledDuringPlaybackEndsTheSoundAndTheNextPlayAfterItsReturnIsHeard)
{
    BoxRecorder recorder;
    SendKey(Main(), SDLK_SPACE);
    ASSERT_TRUE(WavePlaybackActive());
    PumpFor(std::chrono::milliseconds(1000));
    m_server.Kill();
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); }, std::chrono::seconds(10))) << "the sound hangs";

    // Without the server there is nothing to play into: the request says so or goes
    // unreported, and leaves nothing hanging.
    SendKey(Main(), SDLK_SPACE);
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); }, std::chrono::seconds(10))) << "the sound hangs";
    const std::vector<std::string> texts = recorder.Texts();
    EXPECT_TRUE(std::all_of(texts.begin(), texts.end(), [](const std::string& text) { return text == NoPlayer; }))
        << texts.front();

    ASSERT_TRUE(m_server.Start()) << m_server.Log();
    const Hearing hearing
        = PlayAndListen([&] { SendKey(Main(), SDLK_SPACE); }, PlaybackFrames(0, BufferLength, false));
    EXPECT_TRUE(hearing.SoundInOrder) << hearing.Difference;
}

TEST_F(PulseProgram, AServerKilledDuringARecordingGivesTheRecordingErrorAndTheNextRecordingWorks)
{
    const std::vector<int16_t> before = Signal();
    BoxRecorder recorder;
    {
        PulseProcess feeder = m_server.Feed(FeedSamples(FedLength));
        ASSERT_TRUE(feeder.WaitUntilStreaming()) << m_server.Log();
        SendKey(Main(), SDLK_RETURN);
        ASSERT_TRUE(RecordingInProgress());
        PumpFor(std::chrono::milliseconds(1000));
        m_server.Kill();
        const auto killed = std::chrono::steady_clock::now();
        EXPECT_TRUE(PumpUntil([] { return !RecordingInProgress(); }, std::chrono::seconds(30))) << "the recording hangs";
        std::cout << "recording ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()
                  << " ms after the server went\n";
    }
    EXPECT_EQ(recorder.Texts(), std::vector<std::string> { "Sound-recording error - Unprepare Header - MMSYSERR_NODRIVER" });
    EXPECT_EQ(Signal(), before) << "what was recorded before the server went, and silence after, took the signal's place";

    ASSERT_TRUE(m_server.Start()) << m_server.Log();
    const std::vector<int16_t> fed = FeedSamples(FedLength);
    const std::vector<int16_t> saved = RecordFedInputAndSave(fed);
    ASSERT_EQ(saved.size(), std::size_t(BufferLength));
    EXPECT_GE(StretchAt(fed, saved), 0) << "the file is not one stretch of what was fed: " << HowMuchWasFed(fed, saved);
}

}  // namespace
