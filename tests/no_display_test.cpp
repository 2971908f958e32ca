// Started where there is no display, the program says so in one line and ends with status 1
// instead of opening a window nobody can see.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int status = -1;
    std::string output;
};

RunResult RunShell(const std::string& command)
{
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 512> chunk {};
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        result.output += chunk.data();
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

} // namespace

TEST(NoDisplay, SaysSoOnStandardErrorAndExitsWithStatusOne)
{
    const RunResult run = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "
                                   "timeout 30 \"" SD_PROGRAM_PATH "\" 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("spectrum-display: no display"), std::string::npos) << run.output;
}

TEST(NoDisplay, OffscreenDriverStillStartsTheProgram)
{
    // Escape is not available to a subprocess; `timeout` ends the running program instead,
    // which shows it started and kept running rather than failing at once.
    const RunResult run = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                                   "timeout 3 \"" SD_PROGRAM_PATH "\" 2>&1 >/dev/null");
    EXPECT_EQ(run.status, 124) << run.output;
    EXPECT_EQ(run.output.find("no display"), std::string::npos) << run.output;
}
