// A seeded storm of user input on the real program: keys, mouse, buttons and wheel of both
// windows, recordings, saves and restarts, sent through the platform's event queue, with
// the program's state checked against a small model after every single event.
//
// The storm runs as several shards, each with a seed of its own, that ctest runs side by
// side; together they send FullEventCount events.
//
//   SD_STORM_SEED=1234 ./storm_test --gtest_filter='*/0'   replays the storm of that seed
//   SD_STORM_EVENTS=100000 ./storm_test                    longer storms
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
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
#include "support/AudioSandbox.h"
#include "support/FileBytes.h"
#include "support/ProgramMessages.h"
#include "support/SoundFixtures.h"
#include "shell/KeyHelp.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Drives the running program with random but repeatable input and predicts the outcome of each
// event in a Model. Action picks what to do and ends in Move, Button, Wheel, MainKey or
// ResonatorKey; each of these drains the queue, notes the event, sends it, updates the prediction
// and compares it with the program's globals. Recordings finish in their own time, so Drain
// notices their end and brings the model and the buffer snapshot up to date. Escape leads to
// Restart, which begins again with a fresh model. The first mismatch stops the storm, and the seed
// in the message replays it.
constexpr uint32_t ShardSeeds[] = { 20250611, 20250612, 20250614, 20250615 };
constexpr int ShardCount = static_cast<int>(std::size(ShardSeeds));
constexpr int FullEventCount = 20000;
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer makes every drawn pixel some fifty times slower, and the program draws
// a panel or two for nearly every event; its storms are shorter, while still playing,
// recording, rebuilding the spectrogram on its worker threads and restarting.
constexpr int ShardEventCount = 1500;
#else
// With 20000 events and four seeds each shard sends 5000, so adding a seed shortens the shards
// instead of lengthening the whole run.
constexpr int ShardEventCount = FullEventCount / ShardCount;
#endif
// Each recording ends in a layout and each V in a spectrogram build, the expensive steps:
// the storm presses Enter at most this often (restarts included).
constexpr int MaxRecordingStarts = 12;

constexpr int32_t ClientWidth = 1188;
// Playback images hold four bytes per sample position, left and right; the recording's image below
// is mono and needs two.
constexpr int32_t WholeStereoImage = WaveHeaderSize + 4 * BufferLength;
constexpr int32_t RecordingImage = WaveHeaderSize + 2 * BufferLength;
constexpr int32_t ResonatorSize = 800;

// An unset or empty variable gives the fallback. Base 0 lets the value be written in decimal, in
// hexadecimal with 0x or in octal with a leading 0, so 010 means 8. Text that is no number gives
// 0, not the fallback.
uint32_t EnvironmentNumber(const char* name, uint32_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
}

// Writes the samples as raw 16-bit words without a header, twice in a row, so the input does not
// run out exactly where the first copy ends.
void WriteRecordingInput(const fs::path& path, const std::vector<int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int copy = 0; copy < 2; ++copy)
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

uint32_t ImageLong(int32_t offset)
{
    // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    return uint32_t(WaveImage[offset]) | uint32_t(WaveImage[offset + 1]) << 8 | uint32_t(WaveImage[offset + 2]) << 16
        | uint32_t(WaveImage[offset + 3]) << 24;
}

bool Contains(const PanelPlace& place, int64_t x, int64_t y)
{
    // The right and bottom edges lie outside: a panel at 100 with width 10 contains 100 to 109.
    // The 64-bit coordinates leave room for extreme positions with a window offset added.
    return place.Left <= x && x < place.Left + place.Width && place.Top <= y && y < place.Top + place.Height;
}

int32_t Sign(int64_t value)
{
    return (value > 0) - (value < 0);
}

// The read-out of the status line, written here from its rule: frequency and time share 16
// characters with the time flush right, then the value flush right in 8.
std::string ExpectedReadOut(int32_t column, int32_t row, int32_t zoom, uint32_t value)
{
    // Row 511 at zoom 3 gives 512 * 22050 >> 7 = 88200, and >> 3 makes 11025 Hz, half the sample
    // rate. Row 0 gives 21 Hz. The shifts drop fractions one after the other.
    const uint32_t hertz = ((static_cast<uint32_t>(row + 1) * 22050u) >> 7) >> zoom;
    // A column is 128 samples wide. Column 1023 gives 130944000 / 22050 = 5938 ms, and the product
    // still fits in 32 bits.
    const uint32_t ms = static_cast<uint32_t>(column) * 128u * 1000u / 22050u;
    const std::string f = std::to_string(hertz) + "Hz";
    const std::string t = std::to_string(ms) + "ms";
    const std::string v = "+" + std::to_string(value);
    // A negative width is cut to zero, because converted to size_t it would ask for an enormous
    // string. Texts too long for their field therefore just run on.
    const auto pad = [](int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); };
    // Column 0, row 0 at zoom 3 with the value 5 gives "21Hz", nine spaces, "0ms", six spaces and
    // "+5".
    return f + pad(16 - int(f.size()) - int(t.size())) + t + pad(8 - int(v.size())) + v;
}

// Samples of the playback buffers that a selection from `from` to `to` covers.
int32_t SelectionFrames(int32_t from, int32_t to, int32_t zoom)
{
    // The direction of the drag does not matter. At zoom 3 a selection from column 10 to 20 starts
    // at sample 1280 and covers 1024 + 1280 = 2304 samples; with both ends on one column it still
    // covers 1024.
    const int32_t first = std::min(from, to) * 128;
    int32_t count = (128 << zoom) + std::abs(to - from) * 128;
    // Near the end the selection is clipped: in a buffer of 131072 samples, column 1023 starts at
    // 130944 and leaves 128.
    if (first + count > BufferLength)
        count = BufferLength - first;
    return count;
}

// None stands both for no window holding the mouse and for an event that is expected to reach
// neither window.
enum class Window { None, Main, Resonator };

// What the program should show after each event, as far as the events alone decide it.
struct Model {
    int32_t Zoom = 3;
    int32_t Gain = 0;
    bool Hex = false;
    bool Magnify = false;
    int32_t Column = 0;
    int32_t Row = 0;
    bool InSpectrogram = false;
    bool Drag = false;
    // Meaningful while Drag is set; CheckState does not compare it otherwise.
    int32_t DragStart = 0;
    int32_t ImageLength = WholeStereoImage;
    std::string Status;
    bool ResonatorVisible = false;
    int32_t FrequencyTenths = 0;
    // The platform sends every button event to the window that took the first press.
    Window Captor = Window::None;
    uint32_t HeldButtons = 0;

    // What a new layout resets, after V as well as after a finished recording. Zoom, hexadecimal
    // display, a drag in progress and the image length are deliberately left alone.
    void LaidOut()
    {
        Gain = 0;
        Column = 0;
        Row = 0;
        Magnify = false;
        Status.clear();
    }
    // A box takes the mouse from whichever window held it.
    void BoxOpened()
    {
        Captor = Window::None;
        // With no button counted as held, the next press is a first press again and chooses the
        // captor anew.
        HeldButtons = 0;
    }
};

// Totals for the whole storm. Unlike the Model they survive a restart, since the limits on
// recordings and the coverage checks at the end depend on them.
struct Counts {
    int Events = 0;
    int Keys = 0;
    int Moves = 0;
    int Presses = 0;
    int Releases = 0;
    int Wheels = 0;
    int ResonatorEvents = 0;
    int RecordingsStarted = 0;
    int RecordingsCompleted = 0;
    int RecordingsAbandoned = 0;  // under way when the program closed
    int RefusedDuringRecording = 0;
    int EnterDuringRecording = 0;
    int Saves = 0;
    int NoteTables = 0;
    int Restarts = 0;
    int Drags = 0;
    int Plays = 0;
    std::array<int, 5> ZoomPresses {};  // V pressed at each zoom level
    // Each key once, in the order of its first press; it is searched before a key is added.
    std::vector<int> MainKeysSeen;
};

// This list serves three purposes: each key in it must have been pressed by the end of a full
// shard, ResonatorKey takes these keys except Tab as delivered, and SomeMainKey keeps them out of
// its arbitrary codes. A key added here also needs a weight in that function's table.
const std::vector<SDL_Keycode> MeaningfulMainKeys { SDLK_BACKSPACE, SDLK_TAB, SDLK_RETURN, SDLK_KP_ENTER, SDLK_SPACE,
    SDLK_UP, SDLK_DOWN, SDLK_m, SDLK_p, SDLK_r, SDLK_s, SDLK_v, SDLK_ESCAPE };

// Keys with no meaning in the main window, every one of which the platform delivers.
const std::vector<SDL_Keycode> OtherDeliveredKeys { SDLK_a, SDLK_b, SDLK_c, SDLK_q, SDLK_x, SDLK_z, SDLK_0, SDLK_9,
    SDLK_F1, SDLK_F12, SDLK_F24, SDLK_LEFT, SDLK_RIGHT, SDLK_HOME, SDLK_END, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_INSERT,
    SDLK_DELETE, SDLK_KP_0, SDLK_KP_5, SDLK_KP_PLUS, SDLK_KP_DIVIDE, SDLK_SEMICOLON, SDLK_COMMA, SDLK_SLASH,
    SDLK_BACKSLASH, SDLK_QUOTE, SDLK_LSHIFT, SDLK_RCTRL, SDLK_LALT, SDLK_CAPSLOCK, SDLK_PAUSE };

// Keys that may or may not reach a window at all.
const std::vector<SDL_Keycode> StrangeKeys { SDLK_UNKNOWN, SDLK_MENU, SDLK_VOLUMEUP, SDLK_AUDIOPLAY, SDLK_APPLICATION,
    SDLK_LGUI, SDLK_MODE, SDLK_SYSREQ, SDLK_CLEAR, SDLK_KP_EQUALS, SDLK_EXCLAIM, SDLK_AT, SDLK_CARET, SDLK_POWER };

const std::vector<uint16_t> Modifiers { 0, KMOD_LSHIFT, KMOD_RSHIFT, KMOD_LCTRL, KMOD_RCTRL, KMOD_LSHIFT | KMOD_LCTRL,
    KMOD_LALT, KMOD_CAPS, KMOD_NUM, KMOD_LGUI, KMOD_MODE, 0xFFFF };

// The event methods share an order that must be kept. Drain comes first so that a finished
// recording is accounted for, then Note so that a failure lists the event, then the sending.
// CheckBoxes goes before CheckState because an opened box changes the model.
class Storm : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        // The environment overrides the parameter, so with SD_STORM_SEED set every shard runs the
        // same storm, and a filter for one shard is enough.
        m_seed = EnvironmentNumber("SD_STORM_SEED", GetParam());
        m_eventTarget = static_cast<int>(EnvironmentNumber("SD_STORM_EVENTS", ShardEventCount));
        m_random.seed(m_seed);
        // Printed before anything can go wrong, so that even a crash leaves the seed in the
        // output.
        std::printf("storm seed %u (replay with SD_STORM_SEED=%u)\n", m_seed, m_seed);

        ASSERT_TRUE(m_sandbox.Open("sd-storm", AudioSandbox::Naming::Unique, AudioSandbox::Enter::Yes));
        m_directory = m_sandbox.Directory();
        m_known = KnownRecording();
        // Recordings read this file, and RecordingEnded expects to find exactly these samples in
        // the buffers.
        WriteRecordingInput(m_directory / "input.raw", m_known);
        m_sandbox.PointDiskAudio({ .Played = {}, .Recorded = "input.raw", .Delay = "0" });

        StartProgram();
        ASSERT_NE(MainForm, nullptr);
        ASSERT_NE(ResonatorForm, nullptr);
        // These copies stay fixed for the whole test and show whether a restart produces the same
        // sound. The snapshot taken below moves on with each recording.
        m_startSignal.assign(SignalBuffer, SignalBuffer + BufferLength);
        m_startLeft.assign(LeftBuffer, LeftBuffer + BufferLength);
        m_startRight.assign(RightBuffer, RightBuffer + BufferLength);
        TakeSnapshot();
    }

    void TearDown() override
    {
        // The program is stopped before the sandbox that holds its files is closed.
        StopProgram();
        m_sandbox.Close();
    }

    // --- Random choices -----------------------------------------------------------------

    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_random() % n); }
    int32_t Between(int32_t low, int32_t high)  // inclusive
    {
        // The difference is taken in 64 bits, since high - low can exceed an int32_t. Callers must
        // pass low no greater than high.
        return low + static_cast<int32_t>(Below(static_cast<uint32_t>(int64_t(high) - low + 1)));
    }
    bool Chance(uint32_t perThousand) { return Below(1000) < perThousand; }
    // The list must not be empty: Below(0) gives 0, which would then index past the end.
    template <class T> const T& Pick(const std::vector<T>& items) { return items[Below(uint32_t(items.size()))]; }

    // Fetched anew at each use, because a restart replaces the form and a stored reference would
    // dangle.
    TMainForm& Main() { return *MainForm; }

    // A coordinate along one side of a panel: exactly on its edges, just outside or inside.
    int32_t NearEdges(int32_t start, int32_t length)
    {
        // For a side starting at 100 with length 10 these are 99, 100, 101, 108, 109, 110 and 111,
        // of which 100 to 109 are inside. Off-by-one errors show here, so six draws in ten take
        // one of them.
        const int32_t edges[] = { start - 1, start, start + 1, start + length - 2, start + length - 1, start + length,
            start + length + 1 };
        return Chance(600) ? edges[Below(7)] : Between(start - 2, start + length + 1);
    }

    int32_t Extreme()
    {
        // Far beyond any desktop, as a captured mouse may report.
        const int32_t values[] = { -(1 << 24), -1000000, -65536, -32769, -1, 0, 32768, 65535, 1000000, 1 << 24 };
        return values[Below(10)];
    }

    void MainPoint(int32_t& x, int32_t& y)
    {
        // Read for each point, because V changes the height of the window.
        const int32_t height = Main().ClientHeight();
        const uint32_t kind = Below(100);
        // Of a hundred points 35 fall anywhere in or just around the window, 25 aim at the
        // spectrogram, 25 at the edges of some panel, 10 stay inside the client area, and 5 may
        // lie far outside. x and y are drawn separately, so one can be on an edge while the other
        // is not.
        if (kind < 35) {
            x = Between(-60, ClientWidth + 60);
            y = Between(-60, height + 60);
        } else if (kind < 60) {
            const PanelPlace& place = Main().SpectrogramPlace;
            x = Chance(500) ? NearEdges(place.Left, place.Width) : Between(place.Left, place.Left + place.Width - 1);
            y = Chance(500) ? NearEdges(place.Top, place.Height) : Between(place.Top, place.Top + place.Height - 1);
        } else if (kind < 85) {
            const PanelPlace* places[] = { &Main().SpectrogramPlace, &Main().WavePlace, &Main().TimeEnergyPlace,
                &Main().RowHistoryPlace, &Main().SpectrumPlace, &Main().FreqEnergyPlace, &Main().StatusLine };
            const PanelPlace& place = *places[Below(7)];
            x = NearEdges(place.Left, place.Width);
            y = NearEdges(place.Top, place.Height);
        } else if (kind < 95) {
            x = Between(0, ClientWidth - 1);
            y = Between(0, height - 1);
        } else {
            x = Chance(500) ? Extreme() : Between(-10, ClientWidth + 10);
            y = Chance(500) ? Extreme() : Between(-10, height + 10);
        }
    }

    void ResonatorPoint(int32_t& x, int32_t& y)
    {
        if (Chance(50)) {
            x = Extreme();
            y = Extreme();
            return;
        }
        x = Between(-100, ResonatorSize + 100);
        y = Between(-100, ResonatorSize + 100);
    }

    int32_t WheelNotches()
    {
        // Six turns in ten are ordinary ones of 1 to 3 notches, three go up to 100000 and one
        // takes an extreme. The sign is drawn separately, so the first two groups never give zero.
        const uint32_t kind = Below(100);
        if (kind < 60)
            return Chance(500) ? Between(1, 3) : -Between(1, 3);
        if (kind < 90)
            return Chance(500) ? Between(4, 100000) : -Between(4, 100000);
        // 17895697 * 120 is 2147483640, the last product of 120 that fits in an int32_t; 17895698
        // already exceeds it.
        const int32_t extremes[] = { INT32_MAX, INT32_MIN, INT32_MIN + 1, 17895697, 17895698, -17895698, -17895699 };
        return extremes[Below(7)];
    }

    // --- Sending, one event at a time -------------------------------------------------

    // Everything still queued (window events, the recording's completion) is handled first,
    // so that each event of the storm is handled on its own by the next pump.
    void Drain()
    {
        const bool wasRecording = RecordingInProgress();
        if (wasRecording) {
            // The comparison has to come before the pump, which may deliver the completion and let
            // the recording overwrite the buffers.
            EXPECT_TRUE(BuffersUnchanged(0, BufferLength)) << Context() << "the buffers changed during a recording";
        }
        // The limit of 50 turns a program that keeps queueing events into a failed check instead
        // of a hang.
        for (int pass = 0; pass < 50 && SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE; ++pass)
            Pump();
        EXPECT_EQ(SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT), SDL_FALSE) << Context() << "the queue never empties";
        // A recording that was running before the pump and is not running after it has just
        // finished. Handling it here means the next event is predicted from the state the
        // recording left behind.
        if (wasRecording && !RecordingInProgress())
            RecordingEnded();
    }

    void RecordingEnded()
    {
        // The message may call back() because the streamed part is evaluated when the check fails,
        // and then there is at least one new box.
        EXPECT_TRUE(m_boxes->Boxes.size() == m_boxesSeen)
            << Context() << "the recording ended with a box: " << m_boxes->Boxes.back().Text;
        ++m_counts.RecordingsCompleted;
        m_model.LaidOut();
        EXPECT_TRUE(std::equal(m_known.begin(), m_known.end(), SignalBuffer)) << Context() << "the recording is not the input";
        EXPECT_TRUE(std::equal(m_known.begin(), m_known.end(), LeftBuffer)) << Context();
        EXPECT_TRUE(std::equal(m_known.begin(), m_known.end(), RightBuffer)) << Context();
        EXPECT_EQ(WaveImageLength, RecordingImage) << Context();
        EXPECT_EQ(std::memcmp(WaveImage + WaveHeaderSize, m_known.data(), 2 * BufferLength), 0) << Context();
        // The snapshot must be renewed before CheckState, which would otherwise report the
        // recorded sound itself as an unexpected change.
        TakeSnapshot();
        CheckState("after the recording's completion");
        m_boxesSeen = m_boxes->Boxes.size();
    }

    void TakeSnapshot()
    {
        m_snapSignal.assign(SignalBuffer, SignalBuffer + BufferLength);
        m_snapLeft.assign(LeftBuffer, LeftBuffer + BufferLength);
        m_snapRight.assign(RightBuffer, RightBuffer + BufferLength);
    }

    // Positions [first, first + count) of the three buffers as the last snapshot has them.
    bool BuffersUnchanged(int32_t first, int32_t count) const
    {
        // memcmp counts bytes, two per sample. The caller keeps first + count within BufferLength.
        const std::size_t bytes = std::size_t(count) * sizeof(int16_t);
        return std::memcmp(m_snapSignal.data() + first, SignalBuffer + first, bytes) == 0
            && std::memcmp(m_snapLeft.data() + first, LeftBuffer + first, bytes) == 0
            && std::memcmp(m_snapRight.data() + first, RightBuffer + first, bytes) == 0;
    }

    // A whole comparison after every event would cost more than the events; one slice per
    // event, in turn, and the whole buffers wherever a recording could end or start again,
    // catch every change that lasts, before a recording could cover it.
    bool BuffersUnchangedSoFar()
    {
        if (RecordingInProgress())
            return BuffersUnchanged(0, BufferLength);
        constexpr int32_t Slices = 16;
        // With 131072 samples a slice is 8192 long, so a lasting change outside a recording is
        // found within sixteen checks, wherever it lies.
        constexpr int32_t SliceLength = BufferLength / Slices;
        m_nextSlice = (m_nextSlice + 1) % Slices;
        return BuffersUnchanged(m_nextSlice * SliceLength, SliceLength);
    }

    std::string Context() const
    {
        std::ostringstream text;
        text << "seed " << m_seed << ", event " << m_counts.Events << " (replay with SD_STORM_SEED=" << m_seed
             << "); last events:";
        for (const std::string& line : m_recent)
            text << "\n  " << line;
        text << "\n";
        return text.str();
    }

    void Note(const std::string& description)
    {
        ++m_counts.Events;
        m_recent.push_back(std::to_string(m_counts.Events) + ": " + description);
        // Twelve lines are enough to show what led up to a failure without burying the message.
        if (m_recent.size() > 12)
            m_recent.pop_front();
    }

    // The invariants that hold after any event whatever, and the model's predictions.
    void CheckState(const char* after)
    {
        // The clamp keeps the shift defined even if ZoomLevel is out of range, so that the bad
        // value is reported by the check below.
        const int32_t rows = 64 << std::clamp(ZoomLevel, 0, 4);
        bool ok = true;
        const auto expect = [&](bool condition, const std::string& what) {
            // Only the first broken condition of an event is reported, since one wrong value tends
            // to make others wrong as well.
            if (!condition && ok) {
                ADD_FAILURE() << Context() << after << ": " << what;
                ok = false;
            }
        };
        expect(ZoomLevel >= 0 && ZoomLevel <= 4, "ZoomLevel " + std::to_string(ZoomLevel));
        expect(GainShift >= 0 && GainShift <= 15, "GainShift " + std::to_string(GainShift));
        expect(CursorColumn >= 0 && CursorColumn <= 1023, "CursorColumn " + std::to_string(CursorColumn));
        expect(CursorRow >= 0 && CursorRow < rows, "CursorRow " + std::to_string(CursorRow));
        expect(Main().ClientWidth() == ClientWidth && Main().ClientHeight() == 307 + rows + int32_t(CharHeight),
            "client size " + std::to_string(Main().ClientWidth()) + " x " + std::to_string(Main().ClientHeight()));
        expect(WaveImageLength >= WaveHeaderSize && WaveImageLength <= WaveImageCapacity,
            "WaveImageLength " + std::to_string(WaveImageLength));
        // The data size at offset 40 and the RIFF size at offset 4 must both follow the image
        // length. The RIFF size leaves out the first eight bytes, so with a 44-byte header it is
        // the data size plus 36.
        expect(uint32_t(WaveImageLength) == WaveHeaderSize + ImageLong(40),
            "WaveImageLength " + std::to_string(WaveImageLength) + " with a data size of " + std::to_string(ImageLong(40)));
        expect(ImageLong(4) == 36 + ImageLong(40), "RIFF size " + std::to_string(ImageLong(4)));
        expect(BuffersUnchangedSoFar(), "the buffers changed without a finished recording");
        expect(!Main().Closed(), "the main window closed");

        expect(ZoomLevel == m_model.Zoom, "ZoomLevel " + std::to_string(ZoomLevel) + ", expected " + std::to_string(m_model.Zoom));
        expect(GainShift == m_model.Gain, "GainShift " + std::to_string(GainShift) + ", expected " + std::to_string(m_model.Gain));
        expect(HexDisplay == m_model.Hex, "HexDisplay");
        expect(MagnifyWave == m_model.Magnify, "MagnifyWave");
        expect(CursorColumn == m_model.Column && CursorRow == m_model.Row,
            "cursor " + std::to_string(CursorColumn) + "," + std::to_string(CursorRow) + ", expected "
                + std::to_string(m_model.Column) + "," + std::to_string(m_model.Row));
        expect(InSpectrogram == m_model.InSpectrogram, "InSpectrogram");
        expect(DragActive == m_model.Drag, "DragActive");
        expect(!m_model.Drag || DragStartColumn == m_model.DragStart, "DragStartColumn");
        expect(WaveImageLength == m_model.ImageLength,
            "WaveImageLength " + std::to_string(WaveImageLength) + ", expected " + std::to_string(m_model.ImageLength));
        expect(Main().StatusText == m_model.Status, "status \"" + Main().StatusText + "\", expected \"" + m_model.Status + "\"");
        expect(ResonatorForm->Visible() == m_model.ResonatorVisible, "resonator visibility");
        expect(FrequencyTenths == m_model.FrequencyTenths,
            "FrequencyTenths " + std::to_string(FrequencyTenths) + ", expected " + std::to_string(m_model.FrequencyTenths));
        if (!ok)
            m_failed = true;
    }

    // The boxes that opened during the event must be exactly these.
    void CheckBoxes(const std::vector<std::string>& expected)
    {
        std::vector<std::string> seen;
        // Only boxes that opened since the last check are looked at; the mark then moves to the
        // end, so each box is judged once.
        for (std::size_t i = m_boxesSeen; i < m_boxes->Boxes.size(); ++i)
            seen.push_back(m_boxes->Boxes[i].Text);
        m_boxesSeen = m_boxes->Boxes.size();
        if (seen != expected) {
            std::string list;
            for (const std::string& text : seen)
                list += "\n    \"" + text.substr(0, 80) + "\"";
            ADD_FAILURE() << Context() << "boxes:" << (list.empty() ? " none" : list) << "\n  expected "
                          << expected.size();
            m_failed = true;
        }
        // Goes by the boxes that really opened, not by the expected ones, because those are what
        // took the mouse away.
        if (!seen.empty())
            m_model.BoxOpened();
    }

    // A command refused during a recording shows up in the status line and not as a box, so
    // callers leave their list of expected boxes unchanged.
    void Refused()
    {
        m_model.Status = RecordingBusy;
        ++m_counts.RefusedDuringRecording;
    }

    // Where a mouse event for `window` ends up, with the coordinates it arrives with.
    Window MouseTarget(Window window, int64_t& x, int64_t& y)
    {
        if (m_model.Captor == Window::None || m_model.Captor == window)
            return window;
        SDL_Window* captor = SDL_GetWindowFromID(m_model.Captor == Window::Main ? Main().WindowId() : ResonatorForm->WindowId());
        SDL_Window* under = SDL_GetWindowFromID(window == Window::Main ? Main().WindowId() : ResonatorForm->WindowId());
        int captorX = 0, captorY = 0, underX = 0, underY = 0;
        SDL_GetWindowPosition(captor, &captorX, &captorY);
        SDL_GetWindowPosition(under, &underX, &underY);
        // The captor sees the same screen point in its own coordinates. With the captor at 100,100
        // and the other window at 500,200, the point 10,10 arrives as 410,110.
        x += underX - captorX;
        y += underY - captorY;
        return m_model.Captor;
    }

    // --- Events --------------------------------------------------------------------------

    void MainMoveModel(int64_t x, int64_t y)
    {
        const PanelPlace& place = Main().SpectrogramPlace;
        // Leaving the spectrogram changes the status text but keeps Column and Row, so the cursor
        // stays at its last place.
        if (!Contains(place, x, y)) {
            m_model.InSpectrogram = false;
            m_model.Status = PlayHint;
            return;
        }
        m_model.InSpectrogram = true;
        m_model.Column = int32_t(x - place.Left);
        // Rows count upwards from the bottom: with a height of 512 the lowest pixel line is row 0
        // and the highest is row 511.
        m_model.Row = int32_t(place.Top + place.Height - 1 - y);
        // The values lie column after column: with 512 rows, column 2, row 5 is at index 2 * 512 +
        // 5 = 1029.
        m_model.Status = ExpectedReadOut(m_model.Column, m_model.Row, m_model.Zoom,
            Spectrogram[m_model.Column * SpectrogramRows(m_model.Zoom) + m_model.Row]);
    }

    void Move(Window window, int32_t x, int32_t y)
    {
        Drain();
        Note(std::string(window == Window::Main ? "main" : "resonator") + " move " + std::to_string(x) + ","
            + std::to_string(y));
        ++m_counts.Moves;
        if (window == Window::Resonator)
            ++m_counts.ResonatorEvents;
        int64_t tx = x, ty = y;
        const Window target = MouseTarget(window, tx, ty);
        SendMouseMove(window == Window::Main ? static_cast<Form&>(Main()) : *ResonatorForm, x, y);
        if (target == Window::Main)
            MainMoveModel(tx, ty);
        CheckBoxes({});
        CheckState("a move");
    }

    void Button(Window window, int sdlButton, bool down, int32_t x, int32_t y)
    {
        Drain();
        Note(std::string(window == Window::Main ? "main" : "resonator") + (down ? " press " : " release ")
            + std::to_string(sdlButton) + " at " + std::to_string(x) + "," + std::to_string(y));
        ++(down ? m_counts.Presses : m_counts.Releases);
        if (window == Window::Resonator)
            ++m_counts.ResonatorEvents;
        // Read before the event is sent, because the prediction depends on whether a recording was
        // running at the moment of the press or release.
        const bool recording = RecordingInProgress();
        const bool known = sdlButton == SDL_BUTTON_LEFT || sdlButton == SDL_BUTTON_RIGHT || sdlButton == SDL_BUTTON_MIDDLE;
        int64_t tx = x, ty = y;
        // Worked out before the capture is updated below, so that the release of the last button
        // still goes to the window that held the mouse. Buttons other than the three known ones
        // should have no effect, so they get no target and no mask.
        const Window target = known ? MouseTarget(window, tx, ty) : Window::None;
        const uint32_t mask = known ? SDL_BUTTON(sdlButton) : 0;
        if (known && down) {
            // Only the first of several held buttons chooses the captor; further presses leave it
            // as it is.
            if (m_model.HeldButtons == 0)
                m_model.Captor = target;
            m_model.HeldButtons |= mask;
        } else if (known) {
            m_model.HeldButtons &= ~mask;
            if (m_model.HeldButtons == 0)
                m_model.Captor = Window::None;
        }
        std::vector<std::string> expectedBoxes;
        if (target == Window::Main && down) {
            // The start of a drag comes from the last move, not from the coordinates of the press:
            // InSpectrogram and Column are as that move left them.
            if (sdlButton == SDL_BUTTON_LEFT && m_model.InSpectrogram) {
                m_model.Drag = true;
                m_model.DragStart = m_model.Column;
            } else if (sdlButton == SDL_BUTTON_RIGHT) {
                if (recording)
                    Refused();
                else
                    ++m_counts.Plays;
            } else if (sdlButton == SDL_BUTTON_MIDDLE) {
                m_model.Magnify = !m_model.Magnify;
            }
        } else if (target == Window::Main) {
            const bool wasDragging = m_model.Drag;
            // The release of whichever known button ends the drag, but playback follows only if it
            // was the left one and the cursor is still in the spectrogram. A right release in
            // mid-drag therefore ends it silently.
            m_model.Drag = false;
            if (sdlButton == SDL_BUTTON_LEFT && wasDragging && m_model.InSpectrogram) {
                ++m_counts.Drags;
                if (recording)
                    Refused();
                else
                    m_model.ImageLength = WaveHeaderSize + 4 * SelectionFrames(m_model.DragStart, m_model.Column, m_model.Zoom);
                m_counts.Plays += recording ? 0 : 1;
            }
        } else if (target == Window::Resonator && down) {
            // Any known button opens the note table. CheckBoxes then clears the captor, so the
            // release that follows is judged as if nothing were held.
            expectedBoxes.push_back(NoteTableText());
            ++m_counts.NoteTables;
        }
        SendMouseButton(window == Window::Main ? static_cast<Form&>(Main()) : *ResonatorForm, sdlButton, down, x, y);
        CheckBoxes(expectedBoxes);
        CheckState(down ? "a press" : "a release");
    }

    void Wheel(Window window, int32_t notches)
    {
        Drain();
        Note(std::string(window == Window::Main ? "main" : "resonator") + " wheel " + std::to_string(notches));
        ++m_counts.Wheels;
        if (window == Window::Resonator)
            ++m_counts.ResonatorEvents;
        SendWheel(window == Window::Main ? static_cast<Form&>(Main()) : *ResonatorForm, notches);
        // The wheel ignores the mouse capture and goes to the window named. Only the direction
        // counts, one step per event; the gain stops at 0 and 15, while the frequency has no limit
        // in the model.
        if (window == Window::Main)
            m_model.Gain = std::clamp(m_model.Gain + Sign(notches), 0, 15);
        else
            m_model.FrequencyTenths += Sign(notches);
        CheckBoxes({});
        CheckState("a wheel turn");
    }

    // Returns false when the key closed the program.
    bool MainKey(SDL_Keycode key, uint16_t mod)
    {
        Drain();
        Note("main key " + std::string(SDL_GetKeyName(key)) + " (" + std::to_string(key) + ") mod "
            + std::to_string(mod));
        ++m_counts.Keys;
        const bool recording = RecordingInProgress();
        std::vector<std::string> expectedBoxes;
        if (std::find(m_counts.MainKeysSeen.begin(), m_counts.MainKeysSeen.end(), key) == m_counts.MainKeysSeen.end())
            m_counts.MainKeysSeen.push_back(key);
        switch (key) {
        case SDLK_TAB: m_model.Hex = !m_model.Hex; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (recording) {
                Refused();
                ++m_counts.EnterDuringRecording;
            } else {
                // The image is expected to have the recording's size as soon as Enter is handled,
                // not at completion, since CheckState runs while the recording is still going on.
                m_model.ImageLength = RecordingImage;
                ++m_counts.RecordingsStarted;
            }
            break;
        case SDLK_SPACE:
            if (recording) {
                Refused();
            } else {
                // Space restores the full stereo image, which a selection or a recording may have
                // replaced by a shorter one. P below plays without changing the length.
                m_model.ImageLength = WholeStereoImage;
                ++m_counts.Plays;
            }
            break;
        case SDLK_UP: m_model.Gain = std::min(m_model.Gain + 1, 15); break;
        case SDLK_DOWN: m_model.Gain = std::max(m_model.Gain - 1, 0); break;
        case SDLK_m: m_model.Magnify = !m_model.Magnify; break;
        case SDLK_p:
            if (recording)
                Refused();
            else
                ++m_counts.Plays;
            break;
        case SDLK_r: m_model.ResonatorVisible = true; break;
        case SDLK_s:
            if (recording) {
                Refused();
            } else {
                expectedBoxes.push_back(Saved);
                ++m_counts.Saves;
            }
            break;
        case SDLK_F1:
        case SDLK_SLASH: expectedBoxes.push_back(KeyHelpText()); break;
        case SDLK_v:
            // Counted under the zoom level being left, since the line below moves on, from 4 back
            // to 0. V is not refused during a recording.
            ++m_counts.ZoomPresses[static_cast<std::size_t>(m_model.Zoom)];
            m_model.Zoom = m_model.Zoom == 4 ? 0 : m_model.Zoom + 1;
            m_model.LaidOut();
            break;
        default: break;
        }
        SendKey(Main(), key, mod);
        // CheckState is skipped after Escape because it insists that the main window is open.
        if (key == SDLK_ESCAPE) {
            EXPECT_TRUE(Main().Closed()) << Context() << "Escape did not close the main window";
            CheckBoxes({});
            return false;
        }
        CheckBoxes(expectedBoxes);
        // `recording` holds the state before the key, so this compares the file after an accepted
        // save and not after a refused one.
        if (key == SDLK_s && !recording) {
            EXPECT_EQ(ReadFile(m_directory / "test.wav"), std::vector<uint8_t>(WaveImage, WaveImage + WaveImageLength))
                << Context() << "test.wav is not the image";
        }
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && !recording) {
            EXPECT_TRUE(RecordingInProgress()) << Context() << "Enter did not start a recording";
        }
        CheckState("a key");
        return true;
    }

    void ResonatorKey(SDL_Keycode key, uint16_t mod)
    {
        Drain();
        Note("resonator key " + std::string(SDL_GetKeyName(key)) + " (" + std::to_string(key) + ")");
        ++m_counts.Keys;
        ++m_counts.ResonatorEvents;
        SendKey(*ResonatorForm, key, mod);
        // Any key the window receives hides it. Tab is left out although it is in the list of
        // meaningful keys; for it, as for unlisted keys, the model adopts what the window did.
        const bool delivered = std::find(OtherDeliveredKeys.begin(), OtherDeliveredKeys.end(), key)
                != OtherDeliveredKeys.end()
            || (std::find(MeaningfulMainKeys.begin(), MeaningfulMainKeys.end(), key) != MeaningfulMainKeys.end()
                && key != SDLK_TAB);
        if (delivered)
            m_model.ResonatorVisible = false;
        else
            m_model.ResonatorVisible = ResonatorForm->Visible();  // whether the platform delivers it is its own affair
        CheckBoxes({});
        CheckState("a key in the resonator window");
    }

    void Restart()
    {
        m_recent.push_back("restart");
        // The whole buffers are compared now, because stopping and starting rebuilds them and
        // would hide an earlier change that no slice had reached yet.
        EXPECT_TRUE(BuffersUnchanged(0, BufferLength)) << Context() << "the buffers changed without a recording";
        if (RecordingInProgress())
            ++m_counts.RecordingsAbandoned;
        StopProgram();
        // As a fresh process would find it: no device left open from the last run.
        ShutdownSound();
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
        ++m_counts.Restarts;
        // A fresh model has no captor, no drag and the default zoom, to match the new program. The
        // counts go on.
        m_model = Model {};
        m_boxesSeen = m_boxes->Boxes.size();
        EXPECT_TRUE(std::equal(m_startSignal.begin(), m_startSignal.end(), SignalBuffer)) << Context() << "start-up differs";
        EXPECT_TRUE(std::equal(m_startLeft.begin(), m_startLeft.end(), LeftBuffer)) << Context();
        EXPECT_TRUE(std::equal(m_startRight.begin(), m_startRight.end(), RightBuffer)) << Context();
        TakeSnapshot();
        CheckState("a restart");
    }

    // --- Actions ----------------------------------------------------------------------------

    uint16_t SomeModifiers() { return Chance(500) ? 0 : Pick(Modifiers); }

    SDL_Keycode SomeMainKey()
    {
        // Presses per ten thousand. Every sound played costs the audio device's close, about
        // a tenth of a second, and every V, recording and restart a spectrogram build.
        struct Weighted {
            SDL_Keycode Key;
            uint32_t Weight;
        };
        // These weights add up to 4555 of 10000. Of the remaining 5445 draws, 3000 go to other
        // delivered keys, 1000 to strange ones and 1445 to arbitrary codes.
        static const Weighted table[] = { { SDLK_UP, 800 }, { SDLK_DOWN, 800 }, { SDLK_TAB, 900 }, { SDLK_m, 900 },
            { SDLK_BACKSPACE, 600 }, { SDLK_r, 120 }, { SDLK_SPACE, 20 }, { SDLK_p, 20 }, { SDLK_s, 200 },
            { SDLK_v, 90 }, { SDLK_RETURN, 50 }, { SDLK_KP_ENTER, 50 }, { SDLK_ESCAPE, 5 } };
        uint32_t kind = Below(10000);
        for (const Weighted& entry : table) {
            if (kind < entry.Weight)
                return entry.Key;
            // Subtracting lets the next weight be compared from zero: a draw of 1700 loses 800 for
            // Up and 800 for Down, and the remaining 100 falls to Tab.
            kind -= entry.Weight;
        }
        if (kind < 3000)
            return Pick(OtherDeliveredKeys);
        if (kind < 4000)
            return Pick(StrangeKeys);
        // Any code outside ASCII, where no letter of a command lies.
        SDL_Keycode any = static_cast<SDL_Keycode>(m_random() | 0x80u);
        while (std::find(MeaningfulMainKeys.begin(), MeaningfulMainKeys.end(), any) != MeaningfulMainKeys.end())
            any = static_cast<SDL_Keycode>(m_random() | 0x80u);
        return any;
    }

    // A key for the main window, with the storm's limits on the expensive ones.
    bool MainKeyAction()
    {
        SDL_Keycode key = SomeMainKey();
        // Recordings spread over the whole storm.
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER)
            && int64_t(m_counts.RecordingsStarted) * m_eventTarget >= int64_t(m_counts.Events + 1) * MaxRecordingStarts)
            key = SDLK_F5;
        if (key == SDLK_ESCAPE && m_counts.Events < 200)
            key = SDLK_F6;
        // However short the storm, the program is closed and started again once.
        if (m_counts.Restarts == 0 && m_counts.Events >= m_eventTarget / 2)
            key = SDLK_ESCAPE;
        if (!MainKey(key, SomeModifiers()))
            return false;
        // Commands while the recording runs: most are refused, none may disturb it.
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && RecordingInProgress()) {
            // Escape is not in this list, so the result of MainKey can be ignored below.
            const SDL_Keycode during[] = { SDLK_RETURN, SDLK_SPACE, SDLK_s, SDLK_p, SDLK_KP_ENTER, SDLK_UP };
            for (int n = Between(1, 4); n > 0; --n) {
                const SDL_Keycode next = during[Below(6)];
                // The recording may finish between these keys, and then Enter would start a new
                // one outside the limit above. F7 takes its place.
                const bool startsAnother = (next == SDLK_RETURN || next == SDLK_KP_ENTER) && !RecordingInProgress();
                MainKey(startsAnother ? SDLK_F7 : next, SomeModifiers());
            }
            if (Chance(500))
                DragAction();
        }
        return true;
    }

    void DragAction()
    {
        const PanelPlace& place = Main().SpectrogramPlace;
        const int32_t y = Between(place.Top, place.Top + place.Height - 1);
        // The press starts a drag only if the last move was over the spectrogram, so this move has
        // to come first.
        Move(Window::Main, Between(place.Left, place.Left + place.Width - 1), y);
        int32_t x = 0, dy = 0;
        Button(Window::Main, SDL_BUTTON_LEFT, true, MouseX, MouseY);
        for (int n = Between(1, 5); n > 0; --n) {
            // One move in five may go anywhere, so some drags end outside the spectrogram and must
            // not play.
            if (Chance(800)) {
                x = Between(place.Left, place.Left + place.Width - 1);
                dy = Between(place.Top, place.Top + place.Height - 1);
            } else {
                MainPoint(x, dy);
            }
            Move(Window::Main, x, dy);
        }
        // Now and then another button interferes. Its release ends the drag early, and the left
        // release below then has nothing to play.
        if (Chance(100))
            Button(Window::Main, Chance(500) ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE, Chance(500), MouseX, MouseY);
        Button(Window::Main, SDL_BUTTON_LEFT, false, MouseX, MouseY);
    }

    int SomeButton()
    {
        // The right button and a left release after a press over the spectrogram play.
        if (Chance(10))
            return SDL_BUTTON_RIGHT;
        const int buttons[] = { SDL_BUTTON_MIDDLE, SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
            SDL_BUTTON_X2 };
        // Nine draws in ten use the first four entries, three of them the middle button, which
        // makes no sound. The two extra buttons can come up in the remaining tenth.
        return buttons[Below(Chance(900) ? 4 : 6)];
    }

    void ResonatorAction()
    {
        int32_t x = 0, y = 0;
        const uint32_t kind = Below(100);
        if (kind < 55) {
            ResonatorPoint(x, y);
            Move(Window::Resonator, x, y);
        } else if (kind < 70) {
            ResonatorPoint(x, y);
            Button(Window::Resonator, SomeButton(), Chance(500), x, y);
        } else if (kind < 94) {
            Wheel(Window::Resonator, WheelNotches());
        } else {
            const uint32_t which = Below(3);
            ResonatorKey(which == 0 ? Pick(MeaningfulMainKeys) : which == 1 ? Pick(OtherDeliveredKeys) : Pick(StrangeKeys),
                SomeModifiers());
        }
    }

    // One step of the storm; false when the program was closed.
    bool Action()
    {
        // While the second window is open, three steps in ten go to it; the rest are shared out
        // below.
        if (m_model.ResonatorVisible && Chance(300)) {
            ResonatorAction();
            return true;
        }
        int32_t x = 0, y = 0;
        // Of a hundred steps 45 are moves, 8 buttons, 1 a drag or a wheel turn, 7 wheel turns, 2
        // go to the resonator window and 37 are keys. A step can send several events: a drag sends
        // four to nine.
        const uint32_t kind = Below(100);
        if (kind < 45) {
            MainPoint(x, y);
            Move(Window::Main, x, y);
        } else if (kind < 53) {
            if (Chance(500))
                MainPoint(x, y);
            else
                x = MouseX, y = MouseY;
            Button(Window::Main, SomeButton(), Chance(500), x, y);
        } else if (kind < 54) {
            if (Chance(250))
                DragAction();
            else
                Wheel(Window::Main, WheelNotches());
        } else if (kind < 61) {
            Wheel(Window::Main, WheelNotches());
        } else if (kind < 63) {
            // An event for the hidden window now and then, as a late one from a closed window.
            ResonatorAction();
        } else {
            return MainKeyAction();
        }
        return true;
    }

    uint32_t m_seed = 0;
    int m_eventTarget = ShardEventCount;
    std::mt19937 m_random;
    AudioSandbox m_sandbox;
    fs::path m_directory;
    // m_known is the recording input, the m_start copies hold the first start-up, and the m_snap
    // copies hold what the buffers must contain at present.
    std::vector<int16_t> m_known, m_startSignal, m_startLeft, m_startRight, m_snapSignal, m_snapLeft, m_snapRight;
    std::unique_ptr<BoxRecorder> m_boxes;
    std::size_t m_boxesSeen = 0;
    Model m_model;
    Counts m_counts;
    std::deque<std::string> m_recent;
    // Raised before use, so the first check looks at slice 1 and slice 0 has its turn after slice
    // 15.
    int32_t m_nextSlice = 0;
    bool m_failed = false;
};

TEST_P(Storm, EveryEventLeavesTheProgramConsistent)
{
    m_boxes = std::make_unique<BoxRecorder>();
    const auto started = std::chrono::steady_clock::now();
    // HasFatalFailure is needed because a failed ASSERT in Restart leaves only that function;
    // without this check the loop would go on with a null MainForm.
    while (m_counts.Events < m_eventTarget && !m_failed && !HasFatalFailure()) {
        if (!Action())
            Restart();
    }
    // The last recording may still be under way.
    for (int pass = 0; pass < 2000 && RecordingInProgress() && !m_failed; ++pass) {
        Application::Instance().HandleMessage(5);
        Drain();
    }
    EXPECT_TRUE(BuffersUnchanged(0, BufferLength)) << Context() << "the buffers changed without a recording";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    m_boxes.reset();

    std::printf("storm seed %u: %d events (%d keys, %d moves, %d presses, %d releases, %d wheel turns, %d in the "
                "resonator window), %d drags, %d sounds played, %d recordings started and %d completed, %d commands refused during a "
                "recording (%d of them Enter), %d recordings abandoned by a restart, %d saves, %d note tables, %d restarts, V at zoom 0-4: %d %d %d %d %d; "
                "%.1f s\n",
        m_seed, m_counts.Events, m_counts.Keys, m_counts.Moves, m_counts.Presses, m_counts.Releases, m_counts.Wheels,
        m_counts.ResonatorEvents, m_counts.Drags, m_counts.Plays, m_counts.RecordingsStarted, m_counts.RecordingsCompleted,
        m_counts.RefusedDuringRecording, m_counts.EnterDuringRecording, m_counts.RecordingsAbandoned, m_counts.Saves, m_counts.NoteTables, m_counts.Restarts,
        m_counts.ZoomPresses[0], m_counts.ZoomPresses[1], m_counts.ZoomPresses[2], m_counts.ZoomPresses[3],
        m_counts.ZoomPresses[4], seconds);
    ASSERT_FALSE(m_failed) << "seed " << m_seed;

    // The storm reached what it is meant to reach.
    EXPECT_GE(m_counts.Events, m_eventTarget);
    // Each started recording must have an outcome, either a completion seen by Drain or a restart
    // that cut it short.
    EXPECT_EQ(m_counts.RecordingsCompleted + m_counts.RecordingsAbandoned, m_counts.RecordingsStarted) << "seed " << m_seed;
    EXPECT_GT(m_counts.RecordingsCompleted, 0);
    EXPECT_GT(m_counts.Plays, 0);
    EXPECT_GT(m_counts.Saves, 0);
    EXPECT_GT(m_counts.Restarts, 0);
    // Shorter storms send too few events for each rare key and zoom level to be certain to turn
    // up, so these checks are for full shards.
    if (m_eventTarget >= FullEventCount / ShardCount) {
        for (const SDL_Keycode key : MeaningfulMainKeys)
            EXPECT_NE(std::find(m_counts.MainKeysSeen.begin(), m_counts.MainKeysSeen.end(), key), m_counts.MainKeysSeen.end())
                << SDL_GetKeyName(key) << " never pressed, seed " << m_seed;
        for (int zoom = 0; zoom < 5; ++zoom)
            EXPECT_GT(m_counts.ZoomPresses[static_cast<std::size_t>(zoom)], 0) << "V never pressed at zoom " << zoom;
        EXPECT_GT(m_counts.EnterDuringRecording, 0);
        EXPECT_GT(m_counts.NoteTables, 0);
        EXPECT_GT(m_counts.Drags, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Storm, ::testing::ValuesIn(ShardSeeds));

// The storm found this: a wheel event's notches times 120 wrapped for the largest counts.
TEST(WheelOfAnySize, StepsTheGainAndTheFrequencyByItsSignAlone)
{
    struct WheelCase {
        int32_t Notches;
        int32_t Step;
    };
    const WheelCase cases[] = { { 1, 1 }, { 3, 1 }, { 120, 1 }, { 17895697, 1 }, { 17895698, 1 }, { INT32_MAX, 1 },
        { -1, -1 }, { -17895698, -1 }, { -17895699, -1 }, { INT32_MIN + 1, -1 }, { INT32_MIN, -1 } };
    StartProgram();
    ASSERT_NE(MainForm, nullptr);
    for (const WheelCase& c : cases) {
        // The gain is first brought to 7, well inside 0 to 15, so that neither limit can swallow
        // the step being tested.
        while (GainShift < 7)
            SendKey(*MainForm, SDLK_UP);
        while (GainShift > 7)
            SendKey(*MainForm, SDLK_DOWN);
        SendWheel(*MainForm, c.Notches);
        EXPECT_EQ(GainShift, 7 + c.Step) << c.Notches << " notches";
        // The frequency is not reset between cases, so the step is measured from its present
        // value. The resonator window is still hidden and must react all the same.
        const int32_t frequency = FrequencyTenths;
        SendWheel(*ResonatorForm, c.Notches);
        EXPECT_EQ(FrequencyTenths, frequency + c.Step) << c.Notches << " notches";
    }
    StopProgram();
}

}  // namespace
