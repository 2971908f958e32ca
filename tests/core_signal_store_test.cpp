// The signal store and the in-place integer helpers.
#include <gtest/gtest.h>

#include "main/SignalStore.h"
#include "shell/GlobalUnit.h"

TEST(SignalStore, SampleAtReadsTheBufferAndSilencePastItsEnd)
{
    // Extreme positions of the buffer, 0 and 131071, hold distinct values, so a read shifted by
    // one shows.
    SignalBuffer[131071] = 1234;
    SignalBuffer[0] = static_cast<int16_t>(0x8000);
    EXPECT_EQ(SampleAt(131071), 1234);
    EXPECT_EQ(SampleAt(0), -32768);
    EXPECT_EQ(SampleAt(131072), 0);
    // The last position a 2048-sample frame starting at 130944 touches: 130944 + 2047.
    EXPECT_EQ(SampleAt(132991), 0);
}

TEST(SignalStore, CopySignalToPlaybackMakesAllThreeBuffersEqual)
{
    for (int32_t p = 0; p < BufferLength; ++p) {
        // The product wraps into 16 bits, e.g. 4682 * 7 = 32774 becomes -32762. The playback
        // buffers start out different, so one that is not copied fails.
        SignalBuffer[p] = static_cast<int16_t>(p * 7);
        LeftBuffer[p] = 1;
        RightBuffer[p] = -1;
    }
    CopySignalToPlayback();
    for (int32_t p = 0; p < BufferLength; ++p) {
        ASSERT_EQ(LeftBuffer[p], SignalBuffer[p]) << p;
        ASSERT_EQ(RightBuffer[p], SignalBuffer[p]) << p;
    }
}

TEST(GlobalUnit, RaiseLowerAndClamp)
{
    struct Case { const char* What; int32_t Value; int32_t Expected; };
    // The helpers change their argument in place; these wrappers work on a copy and return it, so
    // results fit in a table.
    auto raise = [](int32_t v, int32_t limit) { RaiseTo(v, limit); return v; };
    auto lower = [](int32_t v, int32_t limit) { LowerTo(v, limit); return v; };
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { ClampTo(v, lo, hi); return v; };
    // With the limits crossed, as in (10, 5), the upper one wins: 0 is raised to 10, then lowered
    // to 5. Lowering first would give 10.
    const Case cases[] = {
        { "RaiseTo(5, 5)", raise(5, 5), 5 },
        { "RaiseTo(5, 6)", raise(5, 6), 6 },
        { "RaiseTo(-1, 0)", raise(-1, 0), 0 },
        { "LowerTo(3, -2)", lower(3, -2), -2 },
        { "LowerTo(3, 3)", lower(3, 3), 3 },
        { "ClampTo(16, 0, 15)", clamp(16, 0, 15), 15 },
        { "ClampTo(-1, 0, 15)", clamp(-1, 0, 15), 0 },
        { "ClampTo(0, 10, 5)", clamp(0, 10, 5), 5 },
        { "ClampTo(7, 10, 5)", clamp(7, 10, 5), 5 },
        { "ClampTo(100, 10, 5)", clamp(100, 10, 5), 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Value, c.Expected) << c.What;
}
