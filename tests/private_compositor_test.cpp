// The installed program under SDL's wayland driver on a private compositor, in each of its
// states when the compositor goes away as one that crashed: idle, a box up, a sound playing,
// a recording running. SDL reports the broken connection as a quit; the program must tell
// it from a quit the user asked for, and end within a second with one line and status 1.
// Sound goes through the disk driver at a device's pace.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/AudioSandbox.h"
#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/PrivateCompositor.h"
#include "support/ProgramProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using CaseNames::PrintTo;

constexpr auto WindowWait = 30s;
const std::string Recorded = "input.raw";
const std::string Played = "played.raw";
const std::vector<std::string> BadArguments { "x", "y" };

enum class Ender { CompositorGone, Signal, Key };

struct CompositorCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Window;  // the window to wait for
    const char* Key;     // typed once that window has the keyboard, or null
    Ender How;
    int Status;  // the exit status expected
};

class CompositorEnding : public ::testing::TestWithParam<CompositorCase> {
protected:
    void SetUp() override
    {
        if (!m_compositor.Available())
            GTEST_SKIP() << "weston or Xvfb is not installed or would not start (Debian packages weston, xvfb)";
        ASSERT_TRUE(m_sandbox.Open("sd-compositor", AudioSandbox::Naming::PerTest, AudioSandbox::Enter::Yes));
        WriteFile(m_sandbox.Directory() / Recorded, std::vector<uint8_t>(600000, 0x11));
        // One buffer of 512 frames at 22050 Hz: the disk driver then runs at a device's pace.
        m_sandbox.PointDiskAudio({ .Played = Played, .Recorded = Recorded, .Delay = "23" });
    }
    void TearDown() override { m_sandbox.Close(); }

    ProgramOptions Options(const std::vector<std::string>& args) const
    {
        std::vector<std::string> environment = m_compositor.Environment();
#if defined(__SANITIZE_ADDRESS__)
        // Under Wayland SDL loads a GPU driver for its renderer and a plugin that draws the
        // window decorations (through pango, beside which fontconfig's FcFini cannot run),
        // and unloads both before LeakSanitizer looks: what they keep has no frames to be
        // told apart by. The program's own leaks are looked for on X and off screen.
        const char* options = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") + "detect_leaks=0");
#endif
        // A Wayland session alone: nothing may fall back to an X server.
        return ProgramOptions { args, environment, { "DISPLAY" } };
    }

    // Names in the working directory other than the sound files: the saves and any leftover.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_sandbox.Directory())) {
            const std::string name = entry.path().filename().string();
            if (name != Recorded && name != Played)
                names.push_back(name);
        }
        return names;
    }

    bool SoundPlayed(std::chrono::milliseconds limit) const
    {
        const fs::path played = m_sandbox.Directory() / Played;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::error_code absent;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::file_size(played, absent) > 0 && !absent)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    PrivateCompositor m_compositor;
    AudioSandbox m_sandbox;
};

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST_P(CompositorEnding, EndsWithinTheBoundWithItsStatusAndLittleProcessorTime)
{
    const CompositorCase& c = GetParam();
    ProgramProcess program(Options(c.Args));
    // Once the window has the keyboard the program has shown its first picture and waits for
    // input, in every case: the bound then counts the end alone. A window merely created may
    // still have its first layout and paint to come, which under load took up to 0.6 s of
    // the bound before the program next read the broken connection.
    const bool up = m_compositor.WaitForFocus(c.Window, WindowWait);
    ASSERT_TRUE(up) << "no window \"" << c.Window << "\"; stderr: " << program.Stderr();
    if (c.Args == BadArguments) {
        ASSERT_TRUE(program.WaitForOutput("Invalid number", 5s)) << program.Stderr();
    }
    const std::string key = c.Key != nullptr ? c.Key : "";
    if (!key.empty() && c.How != Ender::Key) {
        m_compositor.Key(key);
        std::this_thread::sleep_for(300ms);  // well inside the sound's six seconds
    }
    if (key == "space") {
        ASSERT_TRUE(SoundPlayed(5s)) << "the sound did not start; stderr: " << program.Stderr();
    }
    ASSERT_FALSE(program.Ended()) << program.Stderr();
    // What the end would wait for on a busy machine: no thread may be put below the rest.
    EXPECT_EQ(program.ThreadsBelowOrdinaryPriority(), std::vector<std::string> {});

    const double cpuBefore = program.CpuSeconds();
    if (c.How == Ender::CompositorGone) {
        m_compositor.Kill();
    } else if (c.How == Ender::Signal) {
        program.Signal(SIGTERM);
    } else {
        m_compositor.Key(key);
    }
    ASSERT_TRUE(program.WaitForEnd(EndBound)) << "still running; stderr: " << program.Stderr();
    EXPECT_EQ(program.KilledBy(), 0) << program.Stderr();
    EXPECT_EQ(program.ExitStatus(), c.Status) << program.Stderr();
    EXPECT_LE(program.CpuSeconds() - cpuBefore, EndCpuBound);
    const std::string& err = program.Stderr();
    const std::string line = "spectrum-display: the connection to the display " + m_compositor.Name() + " was lost\n";
    if (c.How == Ender::CompositorGone) {
        EXPECT_EQ(Occurrences(err, "was lost"), 1u) << err;
        // The last line: nothing after it, from the program or the libraries under it.
        EXPECT_TRUE(err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0) << err;
    } else {
        EXPECT_EQ(Occurrences(err, "was lost"), 0u) << "an ordinary quit taken for a lost display: " << err;
    }
    if (c.How == Ender::Key) {
        // A session that ends as it should says nothing, nor do the libraries under it.
        EXPECT_EQ(err, "");
    }
    EXPECT_EQ(err.find("Sound-recording error"), std::string::npos) << err;
    EXPECT_EQ(Leftovers(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(States, CompositorEnding,
    ::testing::Values(CompositorCase { "idleCompositorGone", {}, "Spectrum Display", nullptr, Ender::CompositorGone, 1 },
        CompositorCase { "boxUpCompositorGone", BadArguments, "Error", nullptr, Ender::CompositorGone, 1 },
        CompositorCase { "playingCompositorGone", {}, "Spectrum Display", "space", Ender::CompositorGone, 1 },
        CompositorCase { "recordingCompositorGone", {}, "Spectrum Display", "Return", Ender::CompositorGone, 1 },
        // The quits that must stay quits: Escape in the main window, and a signal, which
        // SDL reports as a quit too.
        CompositorCase { "escapeQuits", {}, "Spectrum Display", "Escape", Ender::Key, 0 },
        CompositorCase { "playingTerminated", {}, "Spectrum Display", "space", Ender::Signal, 143 }),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
