// What spectrum-render does for one file, in process: the file's first window read and
// laid out, the window brought to its settings and drawn, the client area encoded as PNG.
// Reported against the spectrogram build alone (the 1-thread and all-thread builds at zoom
// 3, timed in the same benchmark) as "xBuild1" and "xBuildAll", and with the PNG encoding
// on its own as "pngMs".
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>

#include "main/MainForm.h"
#include "main/PictureFile.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/WindowSettings.h"
#include "support/SoundFileFixtures.h"

namespace {

template <class Body> double SecondsOf(int repeats, Body body)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

std::span<const uint32_t> ClientPixels(TMainForm& form)
{
    Bitmap32& client = form.ClientBitmap();
    return { client.ScanLine(0), static_cast<std::size_t>(client.Width()) * static_cast<std::size_t>(client.Height()) };
}

void BM_RenderPicture(benchmark::State& state)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "sd-bench-render-chord.flac";
    if (!std::filesystem::exists(path))
        WriteSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, Chord(44100, 9.0));
    // A window of its own, off screen; the program's main window, if any, is restored.
    TMainForm* const shown = MainForm;
    const int32_t shownZoom = ZoomLevel;
    {
        TMainForm form;
        form.FormCreate();
        for (auto _ : state) {
            form.LoadSoundFile(path.string(), 0);
            ApplyWindowSettings(form, WindowSettings {});
            benchmark::DoNotOptimize(EncodePng(ClientPixels(form), form.ClientWidth(), form.ClientHeight()));
        }
        const double png = SecondsOf(5, [&] {
            benchmark::DoNotOptimize(EncodePng(ClientPixels(form), form.ClientWidth(), form.ClientHeight()));
        });
        SetSpectrogramThreads(1);
        const double build1 = SecondsOf(10, [] { BuildSpectrogram(); });
        SetSpectrogramThreads(0);
        const double buildAll = SecondsOf(10, [] { BuildSpectrogram(); });
        const double perRender = SecondsOf(5, [&] {
            form.LoadSoundFile(path.string(), 0);
            ApplyWindowSettings(form, WindowSettings {});
            benchmark::DoNotOptimize(EncodePng(ClientPixels(form), form.ClientWidth(), form.ClientHeight()));
        });
        state.counters["pngMs"] = png * 1000;
        state.counters["build1Ms"] = build1 * 1000;
        state.counters["buildAllMs"] = buildAll * 1000;
        state.counters["xBuild1"] = perRender / build1;
        state.counters["xBuildAll"] = perRender / buildAll;
        form.FormDestroy();
    }
    MainForm = shown;
    ZoomLevel = shownZoom;
}

}  // namespace

BENCHMARK(BM_RenderPicture)->Unit(benchmark::kMillisecond);
