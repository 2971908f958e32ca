// The sound layer on SDL's disk driver: playback bytes, wave input into a
// caller's buffer with its messages and result codes, and machines without devices.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/Sound.h"
#include "platform/SoundDeviceThread.h"
#include "platform/SoundFaults.h"
#include "platform/Types.h"
#include "support/AudioSandbox.h"
#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/RiffImages.h"
#include "support/SoundFixtures.h"

namespace fs = std::filesystem;

namespace {

using CaseNames::PrintTo;

using namespace riff;

std::vector<int16_t> Ramp(std::size_t count, int16_t start, int16_t step)
{
    std::vector<int16_t> samples(count);
    uint16_t value = uint16_t(start);
    for (int16_t& s : samples) {
        s = int16_t(value);
        value = uint16_t(value + uint16_t(step));  // wraps on purpose
        if (s == 0)
            s = 1;  // no silent samples, so the sound stands out from the driver's silence
    }
    return samples;
}

// --- A window to receive the input's messages, and the event loop ---------------------------

class MessageProbe : public Form {
public:
    void HandleMessage(TMessage& message) override { Messages.push_back(message); }
    std::vector<TMessage> Messages;

    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> codes;
        for (const TMessage& m : Messages)
            codes.push_back(m.Msg);
        return codes;
    }
};

MessageProbe* Probe()
{
    static MessageProbe* probe = [] {
        Application::Instance().Initialize();
        return Application::Instance().CreateForm<MessageProbe>();
    }();
    return probe;
}

// Runs the event loop until `done` or ten seconds have passed.
void PumpFor(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until)
        Application::Instance().HandleMessage(5);
}

// Each test starts the audio subsystem afresh on the disk driver, writing to and reading
// from files of its own.
class SoundDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        Probe()->Messages.clear();
        ASSERT_TRUE(m_sandbox.Open("sd-sound", AudioSandbox::Naming::PerTest, AudioSandbox::Enter::No));
        m_dir = m_sandbox.Directory();
        m_played = m_dir / "played.raw";
        m_recorded = m_dir / "recorded.raw";
        // A short pause per device buffer keeps the silence after a sound small.
        m_sandbox.PointDiskAudio({ .Played = "played.raw", .Recorded = "recorded.raw", .Delay = "1" });
        ::unsetenv("SD_SOUND_OUTPUT_DEVICES");
        ::unsetenv("SD_SOUND_INPUT_DEVICES");
    }
    void TearDown() override
    {
        m_sandbox.Close();
        ::unsetenv("SD_SOUND_OUTPUT_DEVICES");
        ::unsetenv("SD_SOUND_INPUT_DEVICES");
    }

    // Plays `image` to the end and returns the bytes the device wrote.
    std::vector<uint8_t> PlayToTheEnd(const std::vector<uint8_t>& image)
    {
        EXPECT_TRUE(PlayWaveFromMemory(image.data(), image.size()));
        EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); })) << "the sound never finished";
        ShutdownSound();
        return ReadFile(m_played);
    }

    AudioSandbox m_sandbox;
    fs::path m_dir, m_played, m_recorded;
};

// The driver's output: silence, then exactly `samples`, then silence to the end.
void ExpectSoundAmidSilence(const std::vector<uint8_t>& written, const std::vector<int16_t>& samples)
{
    const std::vector<uint8_t> wanted = SampleBytes(samples);
    std::size_t lead = 0;
    while (lead < written.size() && written[lead] == 0)
        ++lead;
    ASSERT_LE(lead + wanted.size(), written.size()) << "the sound is not all there: " << written.size()
                                                   << " bytes written, " << lead << " silent at the start";
    EXPECT_EQ(lead % 4, 0u) << "leading silence is not whole device frames";
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), written.begin() + std::ptrdiff_t(lead)))
        << "the sound's bytes differ after " << lead << " bytes of silence";
    const bool silentTail = std::all_of(written.begin() + std::ptrdiff_t(lead + wanted.size()), written.end(),
        [](uint8_t b) { return b == 0; });
    EXPECT_TRUE(silentTail) << "something other than silence follows the sound";
}

TEST_F(SoundDevices, DiskDriverListsOneDeviceEachWay)
{
    EXPECT_EQ(WaveOutDeviceCount(), 1u);
    EXPECT_EQ(WaveInDeviceCount(), 1u);
}

struct CountCase {
    const char* Name;
    int32_t ForcedOutputs;
    int32_t ForcedInputs;
    const char* OutputVariable;  // nullptr: unset
    const char* InputVariable;
    uint32_t Outputs;
    uint32_t Inputs;
};

class SoundDeviceCounts : public SoundDevices, public ::testing::WithParamInterface<CountCase> { };

// The variables that once forced the counts are not read by the installed program.
TEST_P(SoundDeviceCounts, ForcedCountsOverrideTheDriverAndNoVariableDoes)
{
    const CountCase& c = GetParam();
    ForceSoundDeviceCounts(c.ForcedOutputs, c.ForcedInputs);
    if (c.OutputVariable != nullptr)
        ::setenv("SD_SOUND_OUTPUT_DEVICES", c.OutputVariable, 1);
    if (c.InputVariable != nullptr)
        ::setenv("SD_SOUND_INPUT_DEVICES", c.InputVariable, 1);
    EXPECT_EQ(WaveOutDeviceCount(), c.Outputs) << c.Name;
    EXPECT_EQ(WaveInDeviceCount(), c.Inputs) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Seams, SoundDeviceCounts,
    ::testing::Values(CountCase { "none", 0, 0, nullptr, nullptr, 0, 0 },
        CountCase { "no output", 0, -1, nullptr, nullptr, 0, 1 },
        CountCase { "no input", -1, 0, nullptr, nullptr, 1, 0 },
        CountCase { "three", 3, 3, nullptr, nullptr, 3, 3 },
        CountCase { "variables", -1, -1, "0", "0", 1, 1 },
        CountCase { "forced and variables", 2, -1, "0", "5", 2, 1 }));

TEST_F(SoundDevices, NoOutputDevicePlaysNothing)
{
    ForceSoundDeviceCounts(0, -1);
    const auto image = WaveFile(1, 22050, Ramp(100, 1, 1));
    EXPECT_FALSE(PlayWaveFromMemory(image.data(), image.size()));
    EXPECT_FALSE(WavePlaybackActive());
}

TEST_F(SoundDevices, AudioThatCannotStartCountsAsNoDevice)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(WaveOutDeviceCount(), 0u);
    EXPECT_EQ(WaveInDeviceCount(), 0u);
    const auto image = WaveFile(1, 22050, Ramp(100, 1, 1));
    EXPECT_FALSE(PlayWaveFromMemory(image.data(), image.size()));
    TWaveFormat format { WaveFormatPCM, 1, 22050, 44100, 2, 16, 0 };
    WaveInHandle device = 99;
    EXPECT_EQ(WaveInOpen(device, format, Probe()), MMSYSERR_NODRIVER);
    EXPECT_EQ(device, 0u);
    // Once the driver is back, a fresh start finds it.
    ShutdownSound();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    EXPECT_EQ(WaveOutDeviceCount(), 1u);
}

struct PlayCase {
    const char* Name;
    uint32_t Channels;
    uint32_t Rate;
    std::size_t Samples;
};

class SoundPlayback : public SoundDevices, public ::testing::WithParamInterface<PlayCase> { };

TEST_P(SoundPlayback, DeviceWritesTheImageSamplesUnchanged)
{
    const PlayCase& c = GetParam();
    const std::vector<int16_t> samples = Ramp(c.Samples, -30000, 77);
    const std::vector<uint8_t> image = WaveFile(c.Channels, c.Rate, samples);
    ASSERT_TRUE(PlayWaveFromMemory(image.data(), image.size()));
    uint16_t channels = 0;
    uint32_t rate = 0;
    ASSERT_TRUE(WavePlaybackFormat(channels, rate));
    EXPECT_EQ(channels, c.Channels);
    EXPECT_EQ(rate, c.Rate);
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); })) << "the sound never finished";
    channels = 0;
    rate = 0;
    EXPECT_TRUE(WavePlaybackFormat(channels, rate));
    EXPECT_EQ(channels, c.Channels);
    ShutdownSound();
    EXPECT_FALSE(WavePlaybackFormat(channels, rate));
    ExpectSoundAmidSilence(ReadFile(m_played), samples);
}

// The device runs at the image's own format, and the bytes arrive unchanged.
INSTANTIATE_TEST_SUITE_P(Formats, SoundPlayback,
    ::testing::Values(PlayCase { "stereo22050", 2, 22050, 2 * 5000 }, PlayCase { "mono22050", 1, 22050, 7001 },
        PlayCase { "mono8000", 1, 8000, 3000 }, PlayCase { "stereo44100", 2, 44100, 2 * 100 }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SoundDevices, PlaybackReturnsAtOnceAndDrainsByItself)
{
    const auto image = WaveFile(2, 22050, Ramp(2 * 22050, 5, 3));  // one second
    ASSERT_TRUE(PlayWaveFromMemory(image.data(), image.size()));
    EXPECT_TRUE(WavePlaybackActive());
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); }));
}

TEST_F(SoundDevices, ANewRequestReplacesTheSoundStillPlaying)
{
    const std::vector<int16_t> first = Ramp(2 * 22050 * 4, 1000, 1);  // four seconds
    const std::vector<int16_t> second = Ramp(2 * 300, -1000, -7);
    const auto firstImage = WaveFile(2, 22050, first);
    ASSERT_TRUE(PlayWaveFromMemory(firstImage.data(), firstImage.size()));
    PumpFor(30);
    const std::vector<uint8_t> written = PlayToTheEnd(WaveFile(2, 22050, second));
    ExpectSoundAmidSilence(written, second);
}

// A run of requests, some after the device before has played a while, the last two before
// the one before them has even opened: only the last sound is left in the driver's file,
// and the format read back is the last sound's, not that of one still waiting to open.
TEST_F(SoundDevices, RequestsInARowLeaveOnlyTheLastSoundAndItsFormat)
{
    const std::vector<int16_t> last = Ramp(2 * 700, -500, 11);
    const auto mono = WaveFile(1, 8000, Ramp(4 * 8000, 300, 1));
    const auto stereo = WaveFile(2, 44100, Ramp(2 * 44100, 700, 3));
    const auto lastImage = WaveFile(2, 22050, last);
    for (const auto* image : { &mono, &stereo, &mono, &stereo }) {
        ASSERT_TRUE(PlayWaveFromMemory(image->data(), image->size()));
        PumpFor(100);
    }
    ASSERT_TRUE(PlayWaveFromMemory(mono.data(), mono.size()));
    ASSERT_TRUE(PlayWaveFromMemory(lastImage.data(), lastImage.size()));
    uint16_t channels = 0;
    uint32_t rate = 0;
    ASSERT_TRUE(WavePlaybackFormat(channels, rate));
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 22050u);
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); })) << "the sound never finished";
    ShutdownSound();
    ExpectSoundAmidSilence(ReadFile(m_played), last);
}

// The driver cannot write its file: the request is taken, nothing plays, and the sound is
// over as soon as the device has been tried.
TEST_F(SoundDevices, ADeviceThatWillNotOpenPlaysNothingAndIsOverAtOnce)
{
    ::setenv("SDL_DISKAUDIOFILE", m_dir.c_str(), 1);  // a directory
    const auto image = WaveFile(1, 22050, Ramp(22050, 1, 1));
    PlayWaveFromMemory(image.data(), image.size());
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); })) << "a sound that never opened is still playing";
    uint16_t channels = 0;
    uint32_t rate = 0;
    EXPECT_FALSE(WavePlaybackFormat(channels, rate));
}

TEST_F(SoundDevices, CallerMayRebuildItsImageWhileItPlays)
{
    const std::vector<int16_t> samples = Ramp(2 * 2000, 42, 5);
    std::vector<uint8_t> image = WaveFile(2, 22050, samples);
    ASSERT_TRUE(PlayWaveFromMemory(image.data(), image.size()));
    std::fill(image.begin() + 44, image.end(), uint8_t(0x55));
    EXPECT_TRUE(PumpUntil([] { return !WavePlaybackActive(); }));
    ShutdownSound();
    ExpectSoundAmidSilence(ReadFile(m_played), samples);
}

// The sound still plays while the program's statics are torn down.
TEST_F(SoundDevices, ProgramEndsCleanlyWhileASoundPlays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto image = WaveFile(2, 22050, Ramp(2 * 22050 * 4, 3, 1));
            if (!PlayWaveFromMemory(image.data(), image.size()))
                std::_Exit(3);
            PumpFor(20);
            // This process ran SetUp for itself and ends before its TearDown.
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SoundDevices, RejectedImagePlaysNothing)
{
    auto image = WaveFile(1, 22050, Ramp(100, 1, 1));
    image[34] = 8;  // 8 bits per sample
    EXPECT_FALSE(PlayWaveFromMemory(image.data(), image.size()));
    EXPECT_FALSE(WavePlaybackActive());
}

// --- Wave input ------------------------------------------------------------------------------

TWaveFormat MonoFormat(uint32_t rate = 22050)
{
    return TWaveFormat { WaveFormatPCM, 1, rate, rate * 2, 2, 16, 0 };
}

class SoundInput : public SoundDevices {
protected:
    void OpenWith(const std::vector<int16_t>& samples, const TWaveFormat& format = MonoFormat())
    {
        WriteFile(m_recorded, SampleBytes(samples));
        ASSERT_EQ(WaveInOpen(m_device, format, Probe()), MMSYSERR_NOERROR);
        ASSERT_NE(m_device, 0u);
    }
    void Queue(TWaveHeader& header, std::vector<uint8_t>& buffer)
    {
        header.Data = buffer.data();
        header.BufferLength = uint32_t(buffer.size());
        ASSERT_EQ(WaveInPrepareHeader(m_device, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveInAddBuffer(m_device, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // The one buffer queued, and the input started.
    void QueueAndStart(TWaveHeader& header, std::vector<uint8_t>& buffer)
    {
        Queue(header, buffer);
        ASSERT_EQ(WaveInStart(m_device), MMSYSERR_NOERROR);
    }
    std::size_t DataMessages() const
    {
        std::size_t n = 0;
        for (const TMessage& m : Probe()->Messages)
            n += m.Msg == MM_WIM_DATA;
        return n;
    }
    WaveInHandle m_device = 0;
};

TEST_F(SoundInput, FullBufferHoldsTheDeviceSamplesAndIsAnnounced)
{
    const std::vector<int16_t> samples = Ramp(5000, -20000, 13);
    OpenWith(samples);
    std::vector<uint8_t> buffer(samples.size() * 2, 0xEE);
    TWaveHeader header;
    QueueAndStart(header, buffer);
    ASSERT_TRUE(PumpUntil([&] { return DataMessages() == 1; })) << "no MM_WIM_DATA";
    EXPECT_EQ(buffer, SampleBytes(samples));
    EXPECT_EQ(header.BytesRecorded, header.BufferLength);
    EXPECT_EQ(header.Flags, WaveHeaderDone | WaveHeaderPrepared);
    const TMessage& data = Probe()->Messages.back();
    EXPECT_EQ(data.WParam, m_device);
    EXPECT_EQ(data.LParam, reinterpret_cast<intptr_t>(&header));
    EXPECT_EQ(WaveInUnprepareHeader(m_device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(header.Flags, WaveHeaderDone);
    EXPECT_EQ(WaveInClose(m_device), MMSYSERR_NOERROR);
    PumpFor(20);
    EXPECT_EQ(Probe()->Codes(), (std::vector<uint32_t> { MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_CLOSE }));
}

TEST_F(SoundInput, BuffersFillInTheOrderTheyWereAdded)
{
    const std::vector<int16_t> samples = Ramp(3000, 7, 11);
    OpenWith(samples);
    std::vector<uint8_t> first(2000), second(4000);
    TWaveHeader a, b;
    Queue(a, first);
    Queue(b, second);
    ASSERT_EQ(WaveInStart(m_device), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return DataMessages() == 2; }));
    const std::vector<uint8_t> all = SampleBytes(samples);
    EXPECT_EQ(first, std::vector<uint8_t>(all.begin(), all.begin() + 2000));
    EXPECT_EQ(second, std::vector<uint8_t>(all.begin() + 2000, all.end()));
    std::vector<intptr_t> order;
    for (const TMessage& m : Probe()->Messages)
        if (m.Msg == MM_WIM_DATA)
            order.push_back(m.LParam);
    EXPECT_EQ(order, (std::vector<intptr_t> { reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b) }));
}

TEST_F(SoundInput, NothingIsRecordedBeforeTheStart)
{
    const std::vector<int16_t> samples = Ramp(1000, 100, 1);
    OpenWith(samples);
    std::vector<uint8_t> buffer(2000, 0xEE);
    TWaveHeader header;
    Queue(header, buffer);
    PumpFor(60);
    EXPECT_EQ(header.BytesRecorded, 0u);
    EXPECT_EQ(DataMessages(), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(2000, 0xEE));
    // The first samples of the device are still there for the start.
    ASSERT_EQ(WaveInStart(m_device), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return DataMessages() == 1; }));
    EXPECT_EQ(buffer, SampleBytes(samples));
}

TEST_F(SoundInput, StalledInputNeverFillsAndResetHandsTheBufferBack)
{
    StallWaveIn(true);
    OpenWith(Ramp(1000, 1, 1));
    std::vector<uint8_t> buffer(2000, 0xEE);
    TWaveHeader header;
    QueueAndStart(header, buffer);
    PumpFor(100);
    EXPECT_EQ(DataMessages(), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(2000, 0xEE));
    EXPECT_EQ(WaveInUnprepareHeader(m_device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInClose(m_device), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInReset(m_device), MMSYSERR_NOERROR);
    EXPECT_EQ(header.Flags & (WaveHeaderDone | WaveHeaderInQueue), WaveHeaderDone);
    EXPECT_EQ(WaveInUnprepareHeader(m_device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInClose(m_device), MMSYSERR_NOERROR);
    PumpFor(20);
    EXPECT_EQ(DataMessages(), 0u) << "a reset posts no data message";
}

// The sound shut down in the middle of a recording whose device is stuck in its driver (as
// at a lost display): it waits only briefly for that device, and so does the next open.
TEST_F(SoundInput, ShuttingDownDuringARecordingOnAStuckDeviceWaitsOnlyBriefly)
{
    // Each read takes the driver 4 s: longer than the test's bound, shorter than an ordinary
    // close's 10 s wait.
    ::setenv("SDL_DISKAUDIODELAY", "4000", 1);
    OpenWith(Ramp(1000, 1, 1));
    std::vector<uint8_t> buffer(2000, 0xEE);
    TWaveHeader header;
    QueueAndStart(header, buffer);
    PumpFor(300);
    const auto elapsedMs = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    };
    const auto shutdownStarted = std::chrono::steady_clock::now();
    ShutdownSound();
    const auto shutdownMs = elapsedMs(shutdownStarted);
    WaveInHandle again = 0;
    const auto openStarted = std::chrono::steady_clock::now();
    WaveResult reopened = WaveInOpen(again, MonoFormat(), Probe());
    const auto openMs = elapsedMs(openStarted);
    ::unsetenv("SDL_DISKAUDIODELAY");
    // A stuck device is given half a second.
    EXPECT_LT(shutdownMs, 2500) << "the shutdown waited out a stuck capture device";
    EXPECT_LT(openMs, 2500) << "the open after it waited out the stuck device";
    // The stuck device closes in the end, and the input is free again for the next case.
    for (int tries = 0; reopened == MMSYSERR_ALLOCATED && tries < 40; ++tries)
        reopened = WaveInOpen(again, MonoFormat(), Probe());
    ASSERT_EQ(reopened, MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInClose(again), MMSYSERR_NOERROR);
}

// The devices SDL has open, of the first few ids it gives out.
int OpenDeviceCount()
{
    std::lock_guard calls(DeviceCallLock());
    int open = 0;
    for (SDL_AudioDeviceID id = 1; id <= 16; ++id)
        open += SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
    return open;
}

enum class LateOpen { Opens, Refused, ClosedFirst, ClosedOnceOpen };

struct QueuedOpenCase {
    const char* Name;
    LateOpen Outcome;
};

class SoundInputBehindAClose : public SoundInput, public ::testing::WithParamInterface<QueuedOpenCase> { };

// An open asked for while a replaced sound's device is still closing is not waited for: the
// handle comes at once. The device then records into the queued buffer, or refuses (no input
// file) and the buffer comes back unfilled with the open's code, and no buffer can be queued
// after it; closed before the device opened, or once it has opened but before the capture
// poll took it up, the input is free for the next open.
TEST_P(SoundInputBehindAClose, TheHandleComesAtOnceAndTheOpenIsAnsweredLater)
{
    const QueuedOpenCase& c = GetParam();
    const std::vector<int16_t> samples = Ramp(3000, 5, 7);
    if (c.Outcome != LateOpen::Refused)
        WriteFile(m_recorded, SampleBytes(samples));
    // A second a buffer: the old device's close outlasts any pause of this thread before the open.
    ::setenv("SDL_DISKAUDIODELAY", "1000", 1);
    const auto sound = WaveFile(2, 22050, Ramp(2 * 22050, 9, 1));
    ASSERT_TRUE(PlayWaveFromMemory(sound.data(), sound.size()));
    uint16_t channels = 0;
    uint32_t rate = 0;
    ASSERT_TRUE(WavePlaybackFormat(channels, rate));  // open
    // SDL's thread of the device starts and gets into the driver's wait: closed before it
    // got there, it would end at once.
    PumpFor(100);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    ASSERT_TRUE(PlayWaveFromMemory(sound.data(), sound.size()));  // the first device now closes
    ASSERT_EQ(WaveInOpen(m_device, MonoFormat(), Probe()), MMSYSERR_NOERROR);
    EXPECT_FALSE(AwaitDeviceThread(std::chrono::milliseconds(0))) << "the open waited for the close";
    EXPECT_EQ(WaveInOpenResult(m_device), MMSYSERR_NOERROR) << "still opening";
    if (c.Outcome == LateOpen::ClosedOnceOpen) {
        // The device thread opens the device; without the event loop no poll takes it up.
        ASSERT_TRUE(AwaitDeviceThread(DeviceThreadAllowance()));
    }
    if (c.Outcome == LateOpen::ClosedFirst || c.Outcome == LateOpen::ClosedOnceOpen) {
        EXPECT_EQ(WaveInClose(m_device), MMSYSERR_NOERROR);
        EXPECT_FALSE(WaveInOpened(m_device));
        ASSERT_TRUE(PumpUntil([] { return !WavePlaybackActive(); }));
        ASSERT_TRUE(AwaitDeviceThread(DeviceThreadAllowance()));
        EXPECT_EQ(OpenDeviceCount(), 0) << "the device opened for the closed handle was left open";
        OpenWith(samples);
    }
    std::vector<uint8_t> buffer(samples.size() * 2, 0xEE);
    TWaveHeader header;
    QueueAndStart(header, buffer);
    ASSERT_TRUE(PumpUntil([&] { return DataMessages() == 1; })) << "the buffer never came back";
    const WaveResult expected = c.Outcome == LateOpen::Refused ? MMSYSERR_ALLOCATED : MMSYSERR_NOERROR;
    EXPECT_EQ(WaveInOpenResult(m_device), expected);
    EXPECT_EQ(WaveInUnprepareHeader(m_device, &header, sizeof header), expected);
    if (c.Outcome == LateOpen::Refused) {
        EXPECT_EQ(header.BytesRecorded, 0u);
        EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));
        // Queued now, the buffer would never come back, and the close below would be refused.
        EXPECT_EQ(WaveInAddBuffer(m_device, &header, sizeof header), MMSYSERR_ALLOCATED);
        EXPECT_EQ(WaveInStart(m_device), MMSYSERR_ALLOCATED);
    } else {
        EXPECT_EQ(buffer, SampleBytes(samples));
    }
    EXPECT_EQ(WaveInClose(m_device), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SoundInputBehindAClose,
    ::testing::Values(QueuedOpenCase { "opens", LateOpen::Opens }, QueuedOpenCase { "refused", LateOpen::Refused },
        QueuedOpenCase { "closedFirst", LateOpen::ClosedFirst },
        QueuedOpenCase { "closedOnceOpen", LateOpen::ClosedOnceOpen }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SoundInput, ResultCodesForMisuse)
{
    OpenWith(Ramp(100, 1, 1));
    std::vector<uint8_t> buffer(200);
    TWaveHeader header;
    header.Data = buffer.data();
    header.BufferLength = 200;
    WaveInHandle second = 0;
    EXPECT_EQ(WaveInOpen(second, MonoFormat(), Probe()), MMSYSERR_ALLOCATED);
    EXPECT_EQ(WaveInPrepareHeader(m_device + 1, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveInPrepareHeader(0, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveInPrepareHeader(m_device, nullptr, sizeof header), MMSYSERR_INVALPARAM);
    EXPECT_EQ(WaveInPrepareHeader(m_device, &header, sizeof header + 8), MMSYSERR_INVALPARAM);
    EXPECT_EQ(WaveInAddBuffer(m_device, &header, sizeof header), WAVERR_UNPREPARED);
    EXPECT_EQ(WaveInStart(m_device + 1), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(WaveInPrepareHeader(m_device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInAddBuffer(m_device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInAddBuffer(m_device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInPrepareHeader(m_device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInUnprepareHeader(m_device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInClose(m_device), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveInReset(m_device), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInUnprepareHeader(m_device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInClose(m_device), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveInClose(m_device), MMSYSERR_INVALHANDLE);
}

struct FormatCase {
    const char* Name;
    TWaveFormat Format;
};

class SoundInputFormats : public SoundDevices, public ::testing::WithParamInterface<FormatCase> { };

TEST_P(SoundInputFormats, OnlySixteenBitPcmOfOneOrTwoChannelsOpens)
{
    WriteFile(m_recorded, SampleBytes(Ramp(10, 1, 1)));
    WaveInHandle device = 0;
    EXPECT_EQ(WaveInOpen(device, GetParam().Format, Probe()), WAVERR_BADFORMAT) << GetParam().Name;
    EXPECT_EQ(device, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bad, SoundInputFormats,
    ::testing::Values(FormatCase { "float", { 3, 1, 22050, 88200, 4, 32, 0 } },
        FormatCase { "eightBit", { 1, 1, 22050, 22050, 1, 8, 0 } },
        FormatCase { "threeChannels", { 1, 3, 22050, 132300, 6, 16, 0 } },
        FormatCase { "noChannels", { 1, 0, 22050, 0, 0, 16, 0 } },
        FormatCase { "rateZero", { 1, 1, 0, 0, 2, 16, 0 } },
        FormatCase { "blockAlignWrong", { 1, 2, 22050, 88200, 2, 16, 0 } },
        FormatCase { "byteRateWrong", { 1, 1, 22050, 22050, 2, 16, 0 } }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SoundInput, StereoInputAlsoOpens)
{
    const std::vector<int16_t> samples = Ramp(2 * 500, 9, 9);
    OpenWith(samples, TWaveFormat { WaveFormatPCM, 2, 22050, 88200, 4, 16, 0 });
    std::vector<uint8_t> buffer(samples.size() * 2);
    TWaveHeader header;
    QueueAndStart(header, buffer);
    ASSERT_TRUE(PumpUntil([&] { return DataMessages() == 1; }));
    EXPECT_EQ(buffer, SampleBytes(samples));
}

TEST_F(SoundInput, NoInputDeviceOrMissingInputFileFailsTheOpen)
{
    WaveInHandle device = 0;
    ForceSoundDeviceCounts(-1, 0);
    EXPECT_EQ(WaveInOpen(device, MonoFormat(), Probe()), MMSYSERR_BADDEVICEID);
    ForceSoundDeviceCounts(-1, -1);
    // The disk driver cannot open an input file that is not there.
    EXPECT_EQ(WaveInOpen(device, MonoFormat(), Probe()), MMSYSERR_ALLOCATED);
    EXPECT_EQ(device, 0u);
    EXPECT_TRUE(Probe()->Messages.empty());
}

struct ForcedCase {
    WaveInStep Step;
    WaveResult Result;
};

void PrintTo(const ForcedCase& c, std::ostream* os)
{
    static constexpr const char* StepNames[] = { "Open", "PrepareHeader", "AddBuffer", "Start", "UnprepareHeader",
        "Close" };
    *os << StepNames[static_cast<std::size_t>(c.Step)] << " fails with " << c.Result;
}

class SoundInputForced : public SoundInput, public ::testing::WithParamInterface<ForcedCase> { };

TEST_P(SoundInputForced, ForcedStepFailsAndDoesNothingElse)
{
    const ForcedCase& c = GetParam();
    WriteFile(m_recorded, SampleBytes(Ramp(100, 1, 1)));
    ForceWaveInResult(c.Step, c.Result);
    std::vector<uint8_t> buffer(200);
    TWaveHeader header;
    header.Data = buffer.data();
    header.BufferLength = 200;
    std::vector<WaveResult> results;
    results.push_back(WaveInOpen(m_device, MonoFormat(), Probe()));
    results.push_back(WaveInPrepareHeader(m_device, &header, sizeof header));
    results.push_back(WaveInAddBuffer(m_device, &header, sizeof header));
    results.push_back(WaveInStart(m_device));
    const bool started = std::all_of(results.begin(), results.end(), [](WaveResult r) { return r == 0; });
    if (started) {
        EXPECT_TRUE(PumpUntil([&] { return DataMessages() == 1; }));
    }
    results.push_back(WaveInUnprepareHeader(m_device, &header, sizeof header));
    results.push_back(WaveInClose(m_device));
    const std::size_t failing = static_cast<std::size_t>(c.Step);
    EXPECT_EQ(results[failing], c.Result);
    // Steps before the forced one all succeed.
    for (std::size_t i = 0; i < failing; ++i)
        EXPECT_EQ(results[i], MMSYSERR_NOERROR) << "step " << i;
    ClearSoundFaults();
    if (m_device != 0 && results.back() != MMSYSERR_NOERROR) {
        WaveInReset(m_device);
        WaveInUnprepareHeader(m_device, &header, sizeof header);
        EXPECT_EQ(WaveInClose(m_device), MMSYSERR_NOERROR);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, SoundInputForced,
    ::testing::Values(ForcedCase { WaveInStep::Open, MMSYSERR_ALLOCATED },
        ForcedCase { WaveInStep::PrepareHeader, 7 },
        ForcedCase { WaveInStep::AddBuffer, 13 }, ForcedCase { WaveInStep::Start, 4294967295u },
        ForcedCase { WaveInStep::UnprepareHeader, WAVERR_STILLPLAYING },
        ForcedCase { WaveInStep::Close, MMSYSERR_ERROR }));

}  // namespace
