// The program file: creates the main window and the resonator window, then runs the
// event loop until the main window closes.
#include <cstdio>
#include <string>

#include "main/CharacterCell.h"
#include "main/MainForm.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/DisplayEnvironment.h"
#include "platform/Fonts.h"
#include "platform/ProgramEnd.h"
#include "resonator/ResonatorForm.h"
#include "shell/ErrorOutputHold.h"
#include "shell/StandardDescriptors.h"
#include "shell/KeyHelp.h"
#include "synth/PieceWorker.h"

namespace {

// The program's own line first, then what the libraries said while it started.
int StartFailure(const char* message, const std::string& librariesSaid)
{
    std::fprintf(stderr, "spectrum-display: %s\n", message);
    std::fputs(librariesSaid.c_str(), stderr);
    return 1;
}

void PrintUsage()
{
    std::printf(
        "Usage: spectrum-display [FILE]\n"
        "       spectrum-display [PORT SPEED]\n"
        "       spectrum-display --help | --version\n"
        "\n"
        "Shows about six seconds of sound (131072 samples at 22050 Hz) as an exact spectrogram.\n"
        "\n"
        "  FILE        a sound file (WAV, FLAC, Ogg Vorbis, Opus, MP3, AIFF, ...) to show instead\n"
        "              of the built-in piece; Page Down / Page Up move through it\n"
        "  PORT SPEED  two integers that only extend the caption (\"COM3-9600\")\n"
        "  --help      this text\n"
        "  --version   the program's version\n"
        "\n"
        "%s\n"
        "S writes test.wav, and E test.png, into the directory the program was started in.\n",
        KeyHelpText().c_str());
}

// --help and --version answer on standard output; any other option is refused. Returns
// the exit status, or -1 when the program should start.
int AnswerOptions(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] != '-' || argv[1][1] == '\0')
        return -1;
    const std::string option = argv[1];
    if (option == "--help" || option == "-h") {
        PrintUsage();
        return 0;
    }
    if (option == "--version") {
        std::printf("spectrum-display %s\n", SD_VERSION);
        return 0;
    }
    // A file whose name starts with "-" is reached as ./-name.
    std::fprintf(stderr, "spectrum-display: unknown option %s (see --help)\n", option.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenStandardDescriptors();
    if (const int status = AnswerOptions(argc, argv); status >= 0)
        return status;
    InstallQuitSignals();
    LeaveOutComposeTable();
    LeaveOutShaderCache();
    // The piece is synthesised and the panel face opened while the display is set up.
    StartPieceWorker();
    OpenFacesAside({ PanelFont() });
    Application& app = Application::Instance();
    ErrorOutputHold probing;
    try {
        app.Initialize();
        probing.Release();
        // Every panel and the character cell use this face: without it no window could be
        // laid out, so the user learns which package is missing before any window opens.
        FaceFor(PanelFont());
    } catch (const EPlatformError& error) {
        AwaitFacesAside();
        return StartFailure(error.what(), probing.Take());
    } catch (const EFontError& error) {
        return StartFailure(error.what(), probing.Take());
    }
    TMainForm* mainForm = app.CreateForm<TMainForm>(argc, argv);
    // The main window goes up before the resonator window is made: its window and its
    // 800 × 800 bitmap do not hold up the first picture. The first frame handles only what
    // that picture shows; a key or a button (which may reach the resonator window) waits
    // in the queue for the event loop, when both windows exist.
    if (!mainForm->Closed()) {
        mainForm->Show();
        app.PresentFirstFrame();
    }
    app.CreateForm<TResonatorForm>();
    app.Run();
    // A program ended by a signal says which, as the shell would for one it killed.
    if (QuitSignal() != 0)
        return 128 + QuitSignal();
    // A script that started the program with a bad command line sees the failure.
    return CommandLineFailed ? 2 : 0;
}
