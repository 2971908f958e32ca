// The program file: creates the main window and the resonator window, then runs the
// event loop until the main window closes.
#include <cstdio>

#include "main/MainForm.h"
#include "platform/Application.h"
#include "platform/Fonts.h"
#include "resonator/ResonatorForm.h"

int main(int argc, char** argv)
{
    Application& app = Application::Instance();
    try {
        app.Initialize();
    } catch (const EPlatformError& error) {
        std::fprintf(stderr, "spectrum-display: %s\n", error.what());
        return 1;
    }
    // Without its faces every window would fail to draw on every tick; better to say what
    // to install and stop before any window opens.
    try {
        FindFontFile("Courier New", true);
        FindFontFile("MS Sans Serif", false);
    } catch (const EFontError& error) {
        std::fprintf(stderr, "spectrum-display: %s\n", error.what());
        return 1;
    }
    app.CreateForm<TMainForm>(argc, argv);
    app.CreateForm<TResonatorForm>();
    app.Run();
    // A script that started the program with a bad command line sees the failure.
    return CommandLineFailed ? 2 : 0;
}
