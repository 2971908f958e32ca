// The main window's redraws on the real TMainForm, under the offscreen video driver:
//   BM_GainChangeRedraw  what an up or down key redraws (bars of four panels and the image)
//   BM_MouseMoveRedraw   what a mouse move over the spectrogram redraws (the real handler)
//   BM_LayoutWindow      a whole layout: the spectrogram build and every panel
// Compare each with BM_FftwSpectrogram of the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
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

void BM_GainChangeRedraw(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)));
    int32_t step = 0;
    for (auto _ : state) {
        GainShift = 1 + step++ % 8;  // a new gain every time, as each key press gives
        form.DrawEnergyPanels();
        form.DrawCursorPanels();
        form.DrawSpectrogramImage();
    }
    GainShift = 0;
}
BENCHMARK(BM_GainChangeRedraw)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_MouseMoveRedraw(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)));
    const PanelPlace place = form.SpectrogramPlace;
    int32_t step = 0;
    for (auto _ : state) {
        // A diagonal walk, so that both the row and the column change on every move.
        const int32_t x = place.Left + step * 7 % place.Width;
        const int32_t y = place.Top + step * 5 % place.Height;
        ++step;
        form.FormMouseMove(0, x, y);
    }
}
BENCHMARK(BM_MouseMoveRedraw)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_LayoutWindow(benchmark::State& state)
{
    TMainForm& form = ProgramAt(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) form.LayoutWindow();
}
BENCHMARK(BM_LayoutWindow)->ArgName("zoom")->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
