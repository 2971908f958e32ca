#include "support/TestSupport.h"

#include <SDL.h>

#include "main/MainForm.h"
#include "platform/Application.h"
#include "shell/RunTime.h"
#include "platform/Sound.h"
#include "resonator/ResonatorForm.h"

namespace {

// What the synthetic mouse has done, so later events carry a consistent state.
struct SyntheticMouse {
    int X = 0;
    int Y = 0;
    uint32_t Buttons = 0;
};
SyntheticMouse Mouse;

bool Push(SDL_Event& event)
{
    event.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&event) == 1;
}

} // namespace

void StartProgram(const std::vector<std::string>& args)
{
    // The main form keeps argv, so it must outlive the program.
    static std::vector<std::string> arguments;
    static std::vector<char*> argv;
    arguments.assign(1, "spectrum-display");
    arguments.insert(arguments.end(), args.begin(), args.end());
    argv.clear();
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Application& app = Application::Instance();
    app.Initialize();
    RandSeed = 0;
    Mouse = {};
    app.CreateForm<TMainForm>(static_cast<int>(arguments.size()), argv.data());
    app.CreateForm<TResonatorForm>();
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

bool QueueKey(Form& form, int sdlKeycode, uint16_t sdlMod)
{
    for (const uint32_t type : { SDL_KEYDOWN, SDL_KEYUP }) {
        SDL_Event event {};
        event.key.type = type;
        event.key.windowID = form.WindowId();
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sdlKeycode;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(sdlKeycode);
        event.key.keysym.mod = sdlMod;
        if (!Push(event))
            return false;
    }
    return true;
}

bool QueueMouseMove(Form& form, int x, int y)
{
    SDL_Event event {};
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.windowID = form.WindowId();
    event.motion.state = Mouse.Buttons;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = x - Mouse.X;
    event.motion.yrel = y - Mouse.Y;
    Mouse.X = x;
    Mouse.Y = y;
    return Push(event);
}

bool QueueMouseButton(Form& form, int sdlButton, bool down, int x, int y)
{
    const uint32_t mask = SDL_BUTTON(sdlButton);
    Mouse.Buttons = down ? Mouse.Buttons | mask : Mouse.Buttons & ~mask;
    Mouse.X = x;
    Mouse.Y = y;
    SDL_Event event {};
    event.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = form.WindowId();
    event.button.button = static_cast<uint8_t>(sdlButton);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return Push(event);
}

bool QueueWheel(Form& form, int notches)
{
    SDL_Event event {};
    event.wheel.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = form.WindowId();
    event.wheel.y = notches;
    event.wheel.preciseY = static_cast<float>(notches);
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouseX = Mouse.X;
    event.wheel.mouseY = Mouse.Y;
    return Push(event);
}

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
    SDL_Event event {};
    event.drop.type = SDL_DROPBEGIN;
    event.drop.windowID = form.WindowId();
    Push(event);
    for (const std::string& path : paths) {
        event.drop.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(path.c_str());  // the event adapter frees it
        Push(event);
    }
    event.drop.type = SDL_DROPCOMPLETE;
    event.drop.file = nullptr;
    Push(event);
    Pump();
}

BoxRecorder::BoxRecorder()
{
    SetMessageBoxObserver([this](const MessageBoxInfo& box, bool& pressOk) {
        boxes.push_back(box);
        pressOk = true;
    });
}

BoxRecorder::~BoxRecorder()
{
    SetMessageBoxObserver(nullptr);
}
