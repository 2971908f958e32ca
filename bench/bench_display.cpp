// The main window's redraws on the real TMainForm under the offscreen video driver, each
// through the event loop until the window is presented, as the user pays it:
//   BM_MemcpyWindow      one memcpy of the whole client area: the memory-speed limit
//   BM_GainChangeRedraw  an Up or Down key (bars of four panels and the image)
//   BM_MouseMoveRedraw   a mouse move over the spectrogram, a diagonal jump of several pixels
//   BM_MouseStepRedraw   a mouse move of one pixel, as a hand moves
//   BM_ZoomChange        a V key into the zoom: relayout, build, draw, present
//   BM_WheelFlood        10,000 queued wheel notches until the window is presented
//   BM_LayoutWindow      a whole layout called directly: the build and every panel
//   BM_SpectrogramImage  the image alone written into the window at a new gain, as a key
//                        press writes it (its colour table rebuilt, the captions drawn)
// The gain and mouse redraws present the window at a scale: 1, 2, or 0 for the one that
// fits the driver's 1024 × 768 display; the others at scale 1.
// Each reports its time as a ratio to its limit measured in the same run: "xMemcpy" to
// BM_MemcpyWindow of its zoom; BM_ZoomChange "xBudget" to one spectrogram build on every
// core plus three window copies; BM_WheelFlood "xGainChange" to BM_GainChangeRedraw.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/WindowScale.h"
#include "BenchTiming.h"
#include "support/TestSupport.h"

namespace {

constexpr int WheelFloodEvents = 10000;

// Seconds per iteration of the peers, by zoom, for the ratios.
PeerSeconds MemcpySeconds;
PeerSeconds GainChangeSeconds;

// One program for every display benchmark, laid out at the zoom asked for and presented.
TMainForm& ProgramAt(int32_t zoom)
{
    static bool started = false;
    if (!started) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "disk", 0);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        StartProgram();
        started = true;
    }
    if (ZoomLevel != zoom) {
        ZoomLevel = zoom;
        MainForm->LayoutWindow();
    }
    Pump();
    return *MainForm;
}

// The program at `zoom`, its window shown at the scale of benchmark argument `scale`.
TMainForm& ProgramAt(int32_t zoom, int64_t scale)
{
    const char* setting = scale == 0 ? "fit" : scale == 1 ? "1" : "2";
    const char* previous = std::getenv(ScaleVariable);
    const bool rescale = previous == nullptr || std::strcmp(previous, setting) != 0;
    setenv(ScaleVariable, setting, 1);
    TMainForm& form = ProgramAt(zoom);
    if (rescale) {
        form.LayoutWindow();
        Pump();
    }
    return form;
}

void PumpUntilEmpty()
{
    do
        Pump();
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE);
}

// The median of a few timed runs of `body`, for a peer measured inside another benchmark.
template <class Body>
double MedianSeconds(Body body)
{
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

void CopyWindowOnce(TMainForm& form, std::vector<uint32_t>& target)
{
    const Bitmap32& client = form.ClientBitmap();
    std::memcpy(target.data(), client.ScanLine(0), target.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
}

void ReportToMemcpy(benchmark::State& state, int32_t zoom, double seconds)
{
    if (const double peer = MemcpySeconds.Median(zoom); peer > 0)
        state.counters["xMemcpy"] = seconds / peer;
}

void BM_MemcpyWindow(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TMainForm& form = ProgramAt(zoom, 1);
    std::vector<uint32_t> target(static_cast<std::size_t>(form.ClientWidth()) * form.ClientHeight());
    MemcpySeconds.Add(zoom, SecondsPerIteration(state, [&] { CopyWindowOnce(form, target); }));
}
BENCHMARK(BM_MemcpyWindow)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_GainChangeRedraw(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TMainForm& form = ProgramAt(zoom, state.range(1));
    int32_t step = 0;
    // Up and Down in turn: a new gain every time, as each key press gives.
    const double seconds = SecondsPerIteration(state, [&] {
        QueueKey(form, step++ % 2 == 0 ? SDLK_UP : SDLK_DOWN);
        Pump();
    });
    if (state.range(1) == 1)
        GainChangeSeconds.Add(zoom, seconds);
    ReportToMemcpy(state, zoom, seconds);
}
BENCHMARK(BM_GainChangeRedraw)
    ->ArgNames({ "zoom", "scale" })
    ->ArgsProduct({ { 3, 4 }, { 1, 2, 0 } })
    ->Unit(benchmark::kMillisecond);

// Seconds per move of a walk over the spectrogram: `offset(step)` gives move step's client
// pixel from the panel's top-left corner.
template <class Offset>
double SecondsPerMove(benchmark::State& state, TMainForm& form, Offset offset)
{
    const PanelPlace place = form.SpectrogramPlace;
    // Events come in window pixels: the walk's client pixels placed on the scaled window.
    int shownWidth = 0, shownHeight = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(form.WindowId()), &shownWidth, &shownHeight);
    const auto onWindow = [](int32_t client, int32_t clientSize, int shownSize) {
        return static_cast<int32_t>((2 * int64_t { client } + 1) * shownSize / (2 * int64_t { clientSize }));
    };
    int32_t step = 0;
    return SecondsPerIteration(state, [&] {
        const TPoint at = offset(step++, place);
        QueueMouseMove(form, onWindow(place.Left + at.X, form.ClientWidth(), shownWidth),
            onWindow(place.Top + at.Y, form.ClientHeight(), shownHeight));
        Pump();
    });
}

void BM_MouseMoveRedraw(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TMainForm& form = ProgramAt(zoom, state.range(1));
    // A diagonal walk, so that both the row and the column change on every move.
    const double seconds = SecondsPerMove(state, form, [](int32_t step, const PanelPlace& place) {
        return TPoint { step * 7 % place.Width, step * 5 % place.Height };
    });
    ReportToMemcpy(state, zoom, seconds);
}
BENCHMARK(BM_MouseMoveRedraw)
    ->ArgNames({ "zoom", "scale" })
    ->ArgsProduct({ { 3, 4 }, { 1, 2, 0 } })
    ->Unit(benchmark::kMillisecond);

// A hand's move: one pixel at a time, to the right on every move and up on every fourth, so
// that most moves change the column only.
void BM_MouseStepRedraw(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TMainForm& form = ProgramAt(zoom, 1);
    const double seconds = SecondsPerMove(state, form, [](int32_t step, const PanelPlace& place) {
        return TPoint { step % place.Width, place.Height - 1 - step / 4 % place.Height };
    });
    ReportToMemcpy(state, zoom, seconds);
}
BENCHMARK(BM_MouseStepRedraw)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ZoomChange(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    const int32_t before = zoom == 0 ? 4 : zoom - 1;
    TMainForm& form = ProgramAt(zoom, 1);
    std::vector<uint32_t> target(static_cast<std::size_t>(form.ClientWidth()) * form.ClientHeight());
    const double copy = MedianSeconds([&] { CopyWindowOnce(form, target); });
    const double build = MedianSeconds([] { BuildSpectrogram(); });
    ProgramAt(before);
    int64_t iterations = 0;
    std::chrono::duration<double> elapsed {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QueueKey(form, SDLK_v);
        PumpUntilEmpty();
        elapsed += std::chrono::steady_clock::now() - start;
        ++iterations;
        state.PauseTiming();
        ProgramAt(before);
        state.ResumeTiming();
    }
    const double seconds = iterations > 0 ? elapsed.count() / static_cast<double>(iterations) : 0;
    state.counters["xBudget"] = seconds / (build + 3 * copy);
}
BENCHMARK(BM_ZoomChange)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_WheelFlood(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TMainForm& form = ProgramAt(zoom, 1);
    const PanelPlace place = form.SpectrogramPlace;
    SendMouseMove(form, place.Left + 300, place.Top + place.Height / 2);
    int64_t iterations = 0;
    std::chrono::duration<double> elapsed {};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < WheelFloodEvents; ++i)
            QueueWheel(form, i % 3 == 0 ? -1 : 1);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        PumpUntilEmpty();
        elapsed += std::chrono::steady_clock::now() - start;
        ++iterations;
    }
    const double seconds = iterations > 0 ? elapsed.count() / static_cast<double>(iterations) : 0;
    if (const double peer = GainChangeSeconds.Median(zoom); peer > 0)
        state.counters["xGainChange"] = seconds / peer;
}
BENCHMARK(BM_WheelFlood)->ArgName("zoom")->Arg(4)->Unit(benchmark::kMillisecond);

void BM_LayoutWindow(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)), 1);
    for (auto _ : state) form.LayoutWindow();
}
BENCHMARK(BM_LayoutWindow)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SpectrogramImage(benchmark::State& state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TMainForm& form = ProgramAt(zoom, 1);
    const int32_t gain = GainShift;
    int32_t step = 0;
    const double seconds = SecondsPerIteration(state, [&] {
        GainShift = gain + step++ % 2;
        form.RenderSpectrogramImage();
    });
    GainShift = gain;
    form.RenderSpectrogramImage();
    ReportToMemcpy(state, zoom, seconds);
}
BENCHMARK(BM_SpectrogramImage)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
