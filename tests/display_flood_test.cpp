// The installed program on a private X server while another client floods it with pointer
// moves and wheel notches as fast as the server takes them: the close button and Escape
// still end it within the bound, and its memory stays within a bound however long the
// flood goes on. The window manager's close request and the key arrive behind the flood in
// the server's stream to the program, so they are acted on in time only if the program
// keeps up with the flood or finds them behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/CaseNames.h"
#include "support/DisplayFlood.h"
#include "support/ProgramProcess.h"

using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto EndBound = 10s;  // the sanitizers slow the program down, and add their own work at exit
// An instrumented program converts and handles events several times more slowly than the
// server sends them, and on a busy machine it then falls ever further behind an unpaced
// flood, which no bound can wait for. Paced at ten times a fast mouse's rate, the flood
// still runs the same paths; keeping up with the unpaced one is the plain build's test.
constexpr int64_t FloodRate = 10000;
#else
constexpr auto EndBound = 1s;
constexpr int64_t FloodRate = 0;  // as fast as the server takes them
#endif
// Long enough for a backlog of hundreds of thousands of events to build up in a program
// that falls behind.
constexpr auto FloodBeforeTheEnd = 3s;
// Unbounded, the queues grew by about 40 MB a second of flood; bounded they hold at most
// SDL's queue (about 18 MB) and what one frame reads from the display.
constexpr long GrowthBoundKb = 40 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory back for a while, so its peak follows the rate of
// allocation, not what the program keeps.
constexpr bool PeakIsWhatTheProgramKeeps = false;
#else
constexpr bool PeakIsWhatTheProgramKeeps = true;
#endif
constexpr int64_t FewestSent = 20000;  // a flood that is one
const std::string MainTitle = "Spectrum Display";

// The highest resident memory of the process so far, in kB, or -1.
long PeakResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

using CaseNames::PrintTo;
struct EndingCase {
    const char* Name;
    bool CloseButton;  // else Escape typed into the window
};

class FloodedDisplay : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override
    {
        if (!m_display.Available())
            GTEST_SKIP() << "Xvfb is not installed or would not start (Debian package xvfb)";
    }

    ProgramOptions Options() const
    {
        return ProgramOptions { {},
            { "DISPLAY=" + m_display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null" },
            {} };
    }

    PrivateDisplay m_display;
};

TEST_P(FloodedDisplay, EndsWithinTheBoundWhileTheFloodGoesOnAndItsMemoryStaysBounded)
{
    ProgramProcess program(Options());
    const unsigned long window = m_display.WaitForWindow(MainTitle, 30s);
    ASSERT_NE(window, 0ul) << program.Stderr();
    // Let the start-up settle: its own growth is not the flood's.
    std::this_thread::sleep_for(500ms);
    const long startKb = PeakResidentKb(program.Pid());
    ASSERT_GT(startKb, 0);

    DisplayFlood flood(m_display.Name(), window, FloodRate);
    std::this_thread::sleep_for(FloodBeforeTheEnd);
    ASSERT_TRUE(flood.Flooding()) << "no XTest on the display";
    ASSERT_FALSE(program.Ended()) << program.Stderr();
    const long floodedKb = PeakResidentKb(program.Pid());
    if (GetParam().CloseButton)
        ASSERT_TRUE(SendCloseRequest(m_display.Name(), window));
    else
        m_display.Key(window, "Escape");
    const int64_t sentBeforeTheEnd = flood.Sent();

    EXPECT_TRUE(program.WaitForEnd(EndBound)) << "still running " << EndBound.count() << " s after the request";
    EXPECT_TRUE(flood.Flooding()) << "the flood stopped before the end";
    EXPECT_GT(sentBeforeTheEnd, FewestSent);
    EXPECT_EQ(program.ExitStatus(), 0) << program.Stderr();
    if (PeakIsWhatTheProgramKeeps) {
        EXPECT_LT(floodedKb - startKb, GrowthBoundKb) << "grew from " << startKb << " kB to " << floodedKb << " kB";
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, FloodedDisplay,
    ::testing::Values(EndingCase { "closeButton", true }, EndingCase { "escapeKey", false }),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.Name); });

} // namespace
