// The main window's redraws on the real TMainForm, under the offscreen video driver:
//   BM_GainChangeRedraw  what an up or down key redraws (bars of four panels and the image)
//   BM_MouseMoveRedraw   what a mouse move over the spectrogram redraws (the real handler)
//                        Both then present the window at a scale: 1, 2, or 0 for the one
//                        that fits the driver's 1024 × 768 display.
//   BM_LayoutWindow      a whole layout: the spectrogram build and every panel
// Compare each with BM_FftwSpectrogram of the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/WindowScale.h"
#include "support/TestSupport.h"

namespace {

// One program for every display benchmark, laid out at the zoom asked for.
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
    if (rescale)
        form.LayoutWindow();
    form.Present();
    return form;
}

void BM_GainChangeRedraw(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)), state.range(1));
    int32_t step = 0;
    for (auto _ : state) {
        GainShift = 1 + step++ % 8;  // a new gain every time, as each key press gives
        form.DrawEnergyPanels();
        form.DrawCursorPanels();
        form.DrawSpectrogramImage();
        form.Present();
    }
    GainShift = 0;
}
BENCHMARK(BM_GainChangeRedraw)
    ->ArgNames({ "zoom", "scale" })
    ->ArgsProduct({ { 3, 4 }, { 1, 2, 0 } })
    ->Unit(benchmark::kMillisecond);

void BM_MouseMoveRedraw(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)), state.range(1));
    const PanelPlace place = form.SpectrogramPlace;
    int32_t step = 0;
    for (auto _ : state) {
        // A diagonal walk, so that both the row and the column change on every move.
        const int32_t x = place.Left + step * 7 % place.Width;
        const int32_t y = place.Top + step * 5 % place.Height;
        ++step;
        form.FormMouseMove(0, x, y);
        form.DrawNow();
        form.Present();
    }
}
BENCHMARK(BM_MouseMoveRedraw)
    ->ArgNames({ "zoom", "scale" })
    ->ArgsProduct({ { 3, 4 }, { 1, 2, 0 } })
    ->Unit(benchmark::kMillisecond);

void BM_LayoutWindow(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) form.LayoutWindow();
}
BENCHMARK(BM_LayoutWindow)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
