/*
 * Runs the real program inside the test process and feeds it made-up input. StartProgram builds
 * the forms, the Queue functions push SDL events, and the Send functions push the same events and
 * then pump the application, so their effects are there on return. The mouse functions share one
 * remembered pointer and button state, which StartProgram resets. The pixel readers copy a bitmap
 * or a window's surface into plain vectors for comparison.
 */
#include "support/TestSupport.h"

#include <SDL.h>

#include <algorithm>

#include "main/MainForm.h"
#include "platform/Application.h"
#include "shell/RunTime.h"
#include "platform/Sound.h"
#include "resonator/ResonatorForm.h"
#include "support/SdlEvents.h"

namespace {

// What the synthetic mouse has done, so later events carry a consistent state.
struct SyntheticMouse {
    int X = 0;
    int Y = 0;
    uint32_t Buttons = 0;
};
// One state for all windows: a move in a second form is measured from the last position in the
// first.
SyntheticMouse Mouse;

} // namespace

void StartProgram(const std::vector<std::string>& args)
{
    StartProgram(args, [](int argc, char** argv) { Application::Instance().CreateForm<TMainForm>(argc, argv); });
}

void StartProgram(const std::vector<std::string>& args, const std::function<void(int argc, char** argv)>& makeMainForm)
{
    // The main form keeps argv, so it must outlive the program.
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    arguments.assign(1, "spectrum-display");
    arguments.insert(arguments.end(), args.begin(), args.end());
    argv.clear();
    // Pointers are taken only once every argument is in place, since growing the vector could move
    // the strings. The closing null is not counted: { "3", "9600" } gives argc 3.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Application& app = Application::Instance();
    app.Initialize();
    // Reset before any form is made, so random draws during creation start from the same seed in
    // each run.
    RandSeed = 0;
    Mouse = {};
    makeMainForm(static_cast<int>(arguments.size()), argv.data());
    app.CreateForm<TResonatorForm>();
    // The main form may be missing or already closed by its own creation; then it is not shown.
    if (app.MainForm() != nullptr && !app.MainForm()->Closed())
        app.MainForm()->Show();
    app.ProcessMessages();
}

void StopProgram()
{
    Application::Instance().DestroyForms();
    // A sound still playing or a recording still running would outlive the program.
    ShutdownSound();
}

void Pump()
{
    Application::Instance().ProcessMessages();
}

// If the key-down finds the queue full, the key-up is not pushed either.
bool QueueKey(Form& form, int sdlKeycode, uint16_t sdlMod)
{
    return PushEvent(KeyEvent(form.WindowId(), true, sdlKeycode, sdlMod))
        && PushEvent(KeyEvent(form.WindowId(), false, sdlKeycode, sdlMod));
}

bool QueueMouseMove(Form& form, int x, int y)
{
    // The relative motion needs the old position, so the event is built before the state changes:
    // from (10, 10) to (15, 8) it is (5, -2).
    const SDL_Event event = MotionEvent(form.WindowId(), x, y, Mouse.Buttons, x - Mouse.X, y - Mouse.Y);
    Mouse.X = x;
    Mouse.Y = y;
    return PushEvent(event);
}

bool QueueMouseButton(Form& form, int sdlButton, bool down, int x, int y)
{
    const uint32_t mask = SDL_BUTTON(sdlButton);
    // Buttons are kept as SDL's bits, so later moves report a drag: left is 1, right is 4, both
    // held 5.
    Mouse.Buttons = down ? Mouse.Buttons | mask : Mouse.Buttons & ~mask;
    Mouse.X = x;
    Mouse.Y = y;
    return PushEvent(ButtonEvent(form.WindowId(), static_cast<uint8_t>(sdlButton), down, x, y));
}

bool QueueWheel(Form& form, int notches)
{
    return PushEvent(WheelEvent(form.WindowId(), notches, Mouse.X, Mouse.Y));
}

// The queue's result is dropped here and in the other Send functions; a test that must know uses
// the Queue form.
void SendKey(Form& form, int sdlKeycode, uint16_t sdlMod)
{
    QueueKey(form, sdlKeycode, sdlMod);
    Pump();
}

void SendMouseMove(Form& form, int x, int y)
{
    QueueMouseMove(form, x, y);
    Pump();
}

void SendMouseButton(Form& form, int sdlButton, bool down, int x, int y)
{
    QueueMouseButton(form, sdlButton, down, x, y);
    Pump();
}

void SendWheel(Form& form, int notches)
{
    QueueWheel(form, notches);
    Pump();
}

void SendDrop(Form& form, const std::vector<std::string>& paths)
{
    PushEvent(DropEvent(form.WindowId(), SDL_DROPBEGIN));
    // Each path is copied with SDL's allocator, because the receiver of the event frees it.
    for (const std::string& path : paths)
        PushEvent(DropEvent(form.WindowId(), SDL_DROPFILE, SDL_strdup(path.c_str())));
    PushEvent(DropEvent(form.WindowId(), SDL_DROPCOMPLETE));
    Pump();
}

std::vector<uint32_t> PixelsOf(const Bitmap32& bitmap)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()));
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        pixels.insert(pixels.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
    return pixels;
}

std::vector<uint32_t> ScreenPixels(Form& form)
{
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(form.WindowId()));
    std::vector<uint32_t> pixels;
    if (surface == nullptr)
        return pixels;
    // Surface and client area can differ in size; only their overlap is read.
    for (int y = 0; y < std::min(surface->h, form.ClientHeight()); ++y) {
        // Rows are found by pitch, which is in bytes and may include padding. Pixels are read as
        // 32-bit values, so the surface needs a four-byte format.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < std::min(surface->w, form.ClientWidth()); ++x) {
            uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(row[x], surface->format, &r, &g, &b);
            pixels.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
    }
    return pixels;
}
