// The soak: a long seeded run of input on both windows, far longer than the storm, with
// the process's peak memory, open descriptors and threads sampled as it goes; all three
// must stay flat once the first samples have warmed the caches up. It runs only when asked:
//
//   SD_SOAK_EVENTS=200000 ./soak_test        prints one line per sample
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "main/MainForm.h"
#include "platform/MessageBox.h"
#include "resonator/ResonatorForm.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int SampleEvery = 10000;
constexpr int WarmUpSamples = 2;
constexpr long MemoryGrowthLimitKb = 8 * 1024;
constexpr uint32_t Seed = 20261220;

struct Sample {
    int Events = 0;
    long PeakKb = 0;
    long Descriptors = 0;
    long Threads = 0;
};

long StatusField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

Sample Take(int events)
{
    long descriptors = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++descriptors;
    return { events, StatusField("VmHWM"), descriptors, StatusField("Threads") };
}

// Keys of the main window that leave it running (Escape would end it), mouse and wheel on
// both windows, the resonator opened and hidden again.
class Soaker {
public:
    explicit Soaker(uint32_t seed) : m_random(seed) { }

    void Step()
    {
        TMainForm& main = *MainForm;
        Form& resonator = *ResonatorForm;
        const bool onResonator = resonator.Visible() && Pick(3) == 0;
        Form& form = onResonator ? resonator : main;
        const int x = static_cast<int>(Pick(static_cast<uint32_t>(form.ClientWidth() + 40))) - 20;
        const int y = static_cast<int>(Pick(static_cast<uint32_t>(form.ClientHeight() + 40))) - 20;
        switch (Pick(10)) {
        case 0: case 1: case 2: case 3: SendMouseMove(form, x, y); break;
        case 4: SendMouseButton(form, Pick(2) == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT, Pick(2) == 0, x, y); break;
        case 5: SendWheel(form, Pick(2) == 0 ? 1 : -1); break;
        default: SendKey(form, MainKeys[Pick(std::size(MainKeys))]); break;
        }
    }

private:
    static constexpr int MainKeys[] = { SDLK_v, SDLK_UP, SDLK_DOWN, SDLK_m, SDLK_TAB, SDLK_SPACE, SDLK_p, SDLK_s,
        SDLK_r, SDLK_RETURN, SDLK_LEFT, SDLK_RIGHT, SDLK_x };
    uint32_t Pick(std::size_t count) { return static_cast<uint32_t>(m_random() % count); }
    std::mt19937 m_random;
};

TEST(Soak, MemoryDescriptorsAndThreadsStayFlatOverALongRun)
{
    const char* asked = std::getenv("SD_SOAK_EVENTS");
    if (asked == nullptr)
        GTEST_SKIP() << "a long run: set SD_SOAK_EVENTS (e.g. 200000) to soak";
    const int events = std::atoi(asked);
    ASSERT_GE(events, SampleEvery * (WarmUpSamples + 1));
    char pattern[] = "/dev/shm/sd-soak-XXXXXX";  // saves flush to memory, not to a disk
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path previous = fs::current_path();
    fs::current_path(pattern);
    long boxes = 0;
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        ++boxes;
        pressOk = true;
    });
    StartProgram();
    ASSERT_NE(MainForm, nullptr);
    Soaker soaker(Seed);
    std::vector<Sample> samples;
    for (int i = 1; i <= events; ++i) {
        soaker.Step();
        if (i % SampleEvery == 0) {
            samples.push_back(Take(i));
            const Sample& s = samples.back();
            std::printf("soak events %7d  peak %6ld kB  descriptors %3ld  threads %3ld  boxes %ld\n", s.Events, s.PeakKb,
                s.Descriptors, s.Threads, boxes);
            std::fflush(stdout);
        }
    }
    StopProgram();
    SetMessageBoxObserver(nullptr);
    fs::current_path(previous);
    fs::remove_all(pattern);

    // A sound device that happens to be open at a sample holds a descriptor and a thread.
    Sample warm = samples[0];
    for (int i = 1; i < WarmUpSamples; ++i) {
        warm.PeakKb = std::max(warm.PeakKb, samples[i].PeakKb);
        warm.Descriptors = std::max(warm.Descriptors, samples[i].Descriptors);
        warm.Threads = std::max(warm.Threads, samples[i].Threads);
    }
    for (std::size_t i = WarmUpSamples; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        EXPECT_LE(s.PeakKb - warm.PeakKb, MemoryGrowthLimitKb) << "peak memory grew by event " << s.Events;
        EXPECT_LE(s.Descriptors, warm.Descriptors + 1) << "descriptors at event " << s.Events;
        EXPECT_LE(s.Threads, warm.Threads + 1) << "threads at event " << s.Events;
    }
}

}  // namespace
