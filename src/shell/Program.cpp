// The program file: creates the main window and the resonator window, then runs the
// event loop until the main window closes.
#include <cstdio>
#include <string>

#include "main/CharacterCell.h"
#include "main/MainForm.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/Fonts.h"
#include "resonator/ResonatorForm.h"
#include "shell/ErrorOutputHold.h"
#include "shell/StandardDescriptors.h"

namespace {

// The program's own line first, then what the libraries said while it started.
int StartFailure(const char* message, const std::string& librariesSaid)
{
    std::fprintf(stderr, "spectrum-display: %s\n", message);
    std::fputs(librariesSaid.c_str(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenStandardDescriptors();
    Application& app = Application::Instance();
    ErrorOutputHold probing;
    try {
        app.Initialize();
        probing.Release();
        // Every panel and the character cell use this face: without it no window could be
        // laid out, so the user learns which package is missing before any window opens.
        MeasureTextHeight(PanelFont(), "X");
    } catch (const EPlatformError& error) {
        return StartFailure(error.what(), probing.Take());
    } catch (const EFontError& error) {
        return StartFailure(error.what(), probing.Take());
    }
    app.CreateForm<TMainForm>(argc, argv);
    app.CreateForm<TResonatorForm>();
    app.Run();
    // A script that started the program with a bad command line sees the failure.
    return CommandLineFailed ? 2 : 0;
}
