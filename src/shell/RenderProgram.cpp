// spectrum-render: the main window drawn off screen, with no display and no sound device,
// written as a PNG (or its spectrogram's values as CSV). Several files are rendered by as
// many worker processes as there are cores, one file each: the window's state is the
// process's own, so each worker has a window to itself.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "audio/AtomicFile.h"
#include "audio/WAVUnit.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/SpectrogramValues.h"
#include "main/WindowSettings.h"
#include "shell/RenderOptions.h"

namespace {

constexpr const char* ProgramName = "spectrum-render";
// More files than this get a progress line.
constexpr std::size_t QuietBatch = 4;

void WriteText(const std::string& path, const std::string& text)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (const auto failure = WriteFileAtomically(path, bytes))
        throw EInOutError(failure->Message(path));
}

// One input (empty: the built-in piece) to its outputs. Returns the exit status.
int RenderOne(const RenderOptions& options, const std::string& file)
{
    try {
        TMainForm form;
        form.FormCreate();
        if (!file.empty())
            form.LoadSoundFile(file, options.Offset);
        ApplyWindowSettings(form, options.Window);
        if (!options.Values.empty())
            WriteText(options.Values, SpectrogramValuesCsv(ZoomLevel, options.Offset));
        if (!options.Energies.empty())
            WriteText(options.Energies, SpectrogramEnergiesCsv(ZoomLevel, options.Offset));
        if (options.Values.empty() && options.Energies.empty())
            SaveWindowPicture(form, PictureName(options, file));
        form.FormDestroy();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return 1;
    }
}

void ShowProgress(std::size_t done, std::size_t total)
{
    if (total > QuietBatch)
        std::fprintf(stderr, "\r%s: %zu of %zu files done%s", ProgramName, done, total, done == total ? "\n" : "");
}

// One worker process a file, as many at once as there are cores.
int RenderBatch(const RenderOptions& options)
{
    const std::size_t total = options.Files.size();
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t done = 0;
    int status = 0;
    ShowProgress(0, total);
    while (done < total) {
        while (running < workers && next < total) {
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(RenderOne(options, options.Files[next]));
            if (child < 0) {
                std::fprintf(stderr, "%s: cannot start a worker for %s\n", ProgramName, options.Files[next].c_str());
                status = 1;
                ++done;
            } else {
                ++running;
            }
            ++next;
        }
        if (running == 0)
            continue;
        int childStatus = 0;
        if (::wait(&childStatus) < 0)
            break;
        --running;
        ++done;
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
        ShowProgress(done, total);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    RenderOptions options;
    if (const std::string error = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), options);
        !error.empty()) {
        std::fprintf(stderr, "%s: %s (see --help)\n", ProgramName, error.c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(RenderUsage, stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s %s\n", ProgramName, SD_VERSION);
        return 0;
    }
    if (options.Files.size() <= 1)
        return RenderOne(options, options.Files.empty() ? std::string() : options.Files.front());
    return RenderBatch(options);
}
