// Memory of the real program: once it has started, the events that come most often (mouse
// moves, gain changes) allocate nothing on their way through the event loop, and starting
// and stopping the program leaves no memory behind; in the AddressSanitizer build the leak
// checker looks over the same start-ups and shut-downs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "platform/Application.h"
#include "resonator/ResonatorForm.h"
#include "support/AllocationCounter.h"
#include "support/CaseNames.h"
#include "support/SdlEvents.h"
#include "support/TestSupport.h"
#include "shell/RunTime.h"
#include "synth/SynthUnit.h"
#include "synth/TestPiece.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// fontconfig holds two blocks of its own (the same 288 bytes in any program that matches a
// font) where the leak checker cannot see them, until FcFini gives them back at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

using CaseNames::PrintTo;

// The events go into the platform's queue first; only their handling is counted.
class DispatchCount {
public:
    explicit DispatchCount(Form& form) : m_window(form.WindowId()) { }

    void Move(int x, int y) { PushEvent(MotionEvent(m_window, x, y)); }
    void Wheel(int notches) { PushEvent(WheelEvent(m_window, notches)); }
    void Key(SDL_Keycode key)
    {
        PushEvent(KeyEvent(m_window, true, key));
        PushEvent(KeyEvent(m_window, false, key));
    }

    // Handles everything queued and returns the allocations made meanwhile.
    uint64_t Dispatch()
    {
        StartCountingAllocations();
        Pump();
        return StopCountingAllocations();
    }

private:
    uint32_t m_window;
};

struct HotPathCase {
    const char* Name;
    int32_t Zoom;
    bool Hex;
    bool Magnify;
};

class HotPaths : public ::testing::TestWithParam<HotPathCase> {
protected:
    void SetUp() override
    {
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
        const HotPathCase& c = GetParam();
        while (ZoomLevel != c.Zoom)
            SendKey(*MainForm, SDLK_v);
        if (c.Hex)
            SendKey(*MainForm, SDLK_TAB);
        if (c.Magnify)
            SendKey(*MainForm, SDLK_m);
        ASSERT_EQ(HexDisplay, c.Hex);
        ASSERT_EQ(MagnifyWave, c.Magnify);
        // The resonator's tick formats its read-outs whenever it falls due; it belongs to
        // the other window, not to the main window's events.
        ResonatorForm->Timer1.SetEnabled(false);
    }
    void TearDown() override { StopProgram(); }

    int32_t ColumnX(int32_t column) { return MainForm->SpectrogramPlace.Left + column; }
    int32_t RowY(int32_t row)
    {
        const PanelPlace& place = MainForm->SpectrogramPlace;
        return place.Top + place.Height - 1 - row;
    }

    // Moves over the whole spectrogram, onto its edges and off it, as a hand would.
    void QueueMoves(DispatchCount& queue, int count)
    {
        const int32_t rows = MainForm->SpectrogramPlace.Height;
        for (int i = 0; i < count; ++i) {
            queue.Move(ColumnX((i * 37) % 1024), RowY((i * 11) % rows));
            if (i % 8 == 0)
                queue.Move(ColumnX(1024), RowY(0));  // just right of the panel
            if (i % 8 == 4)
                queue.Move(ColumnX(0), RowY(rows - 1));
        }
    }
};

TEST_P(HotPaths, MouseMovesAllocateNothingOnceStarted)
{
    DispatchCount queue(*MainForm);
    QueueMoves(queue, 40);
    queue.Dispatch();  // the first moves may still fill lazily built caches
    QueueMoves(queue, 200);
    EXPECT_EQ(queue.Dispatch(), 0u);
    EXPECT_EQ(CursorColumn, (199 * 37) % 1024) << "the moves were not handled";
}

TEST_P(HotPaths, GainChangesAllocateNothingOnceStarted)
{
    DispatchCount queue(*MainForm);
    queue.Move(ColumnX(500), RowY(20));
    queue.Wheel(1);
    queue.Key(SDLK_UP);
    queue.Key(SDLK_DOWN);
    queue.Dispatch();
    // Up to the top, past it, and back to the bottom, by wheel and by key.
    for (int i = 0; i < 18; ++i)
        queue.Wheel(i % 3 == 0 ? 120 : 1);
    for (int i = 0; i < 18; ++i)
        queue.Key(SDLK_DOWN);
    for (int i = 0; i < 18; ++i)
        queue.Key(SDLK_UP);
    for (int i = 0; i < 18; ++i)
        queue.Wheel(-1);
    EXPECT_EQ(queue.Dispatch(), 0u);
    EXPECT_EQ(GainShift, 0) << "the gain changes were not handled";
}

INSTANTIATE_TEST_SUITE_P(Settings, HotPaths,
    ::testing::Values(HotPathCase { "zoom0", 0, false, false }, HotPathCase { "zoom3", 3, false, false },
        HotPathCase { "zoom4", 4, false, false }, HotPathCase { "zoom2Hex", 2, true, false },
        HotPathCase { "zoom3HexMagnified", 3, true, true }, HotPathCase { "zoom4Magnified", 4, false, true }),
    [](const auto& info) { return std::string(info.param.Name); });

// Start-up builds caches that live until the program ends (faces, tables, the worker
// threads); after the first run, each further start and stop returns what it took. So every
// run goes down the same paths, the first included: the resonator's tick, which draws its
// read-outs in a face of its own, is called rather than left to fall due while the window
// happens to be shown.
TEST(Lifetime, StartingAndStoppingAgainLeavesNoBlockBehind)
{
    const auto run = [] {
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
        SendMouseMove(*MainForm, MainForm->SpectrogramPlace.Left + 100, MainForm->SpectrogramPlace.Top + 10);
        SendKey(*MainForm, SDLK_v);
        SendKey(*MainForm, SDLK_TAB);
        SendWheel(*MainForm, 1);
        SendKey(*MainForm, SDLK_r);
        SendMouseMove(*ResonatorForm, 500, 400);
        ASSERT_TRUE(ResonatorForm->Visible());
        ResonatorForm->Timer1Timer();
        SendKey(*ResonatorForm, SDLK_x);
        StopProgram();
    };
    run();
    const int64_t held = LiveHeapBlocks();
    StartRecordingBlocks();
    for (int i = 0; i < 3; ++i)
        run();
    StopRecordingBlocks();
    EXPECT_EQ(LiveHeapBlocks(), held) << "blocks kept by three further runs; " << RecordedBlocksStillHeld();
#if defined(__SANITIZE_ADDRESS__)
    // Nothing the runs allocated, by any allocator, is unreachable now.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks, listed above";
#endif
}

// The piece's lanes cannot have what they sing with (their samples, or the engine's arrays
// of every voice as well): the piece is sung on the calling thread instead, every sample the
// same, and nothing escapes from it or from a lane's thread.
TEST(Memory, ThePieceIsTheSameWhenItsLanesCannotHaveTheirMemory)
{
    struct Case {
        const char* Name;
        std::size_t Refused;
    };
    const Case cases[] = { { "a lane's samples", 3 * sizeof(int16_t) * BufferLength },
        { "an engine's arrays", 16 * 1024 } };
    const uint32_t seed = RandSeed;
    BuildTestPiece();
    const std::vector<int16_t> signal(SignalBuffer, SignalBuffer + BufferLength);
    const std::vector<int16_t> left(LeftBuffer, LeftBuffer + BufferLength);
    const std::vector<int16_t> right(RightBuffer, RightBuffer + BufferLength);
    const uint32_t endSeed = RandSeed;
    const int32_t endPosition = SynthPosition;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RandSeed = seed;
        RefuseAllocationsOfAtLeast(c.Refused);
        EXPECT_NO_THROW(BuildTestPiece());
        RefuseAllocationsOfAtLeast(0);
        EXPECT_TRUE(std::equal(signal.begin(), signal.end(), SignalBuffer));
        EXPECT_TRUE(std::equal(left.begin(), left.end(), LeftBuffer));
        EXPECT_TRUE(std::equal(right.begin(), right.end(), RightBuffer));
        EXPECT_EQ(RandSeed, endSeed);
        EXPECT_EQ(SynthPosition, endPosition);
    }
}

}  // namespace
