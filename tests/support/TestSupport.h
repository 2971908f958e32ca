// Drives the real program headlessly for end-to-end tests: starts it as the program file
// does, sends keys, mouse and wheel through the platform's event queue, and records the
// message boxes it shows (pressing OK at once).
//
//   StartProgram({ "3", "9600" });
//   SendKey(*MainForm, SDLK_v);
//   BoxRecorder recorder;
//   SendKey(*MainForm, SDLK_s);            // recorder.Boxes[0].Text == "TEST.WAV saved."
//   StopProgram();
//
// Tests run with SDL_VIDEODRIVER=offscreen (and SDL_AUDIODRIVER=disk for sound).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Form.h"
#include "support/BoxRecorder.h"

// Initialises the platform, resets the random generator, creates the main window (with
// argv[0] "spectrum-display" followed by `args`) and the resonator window, shows and
// activates the main window as the event loop's start does, and handles what is pending.
void StartProgram(const std::vector<std::string>& args = {});
// The same with the main window made by `makeMainForm` (a test's own kind of TMainForm).
void StartProgram(const std::vector<std::string>& args, const std::function<void(int argc, char** argv)>& makeMainForm);
// Destroys every window (each FormDestroy runs), ready for the next StartProgram.
void StopProgram();
// Handles every waiting event and due timer.
void Pump();

// Each pushes the events to the form's window and pumps. Keys are SDL keycodes (SDLK_...),
// modifiers SDL's KMOD_... bits, buttons SDL_BUTTON_LEFT / RIGHT / MIDDLE, and coordinates
// window pixels (client pixels at scale 1, as the tests run). A wheel notch away from the user is +1.
void SendKey(Form& form, int sdlKeycode, uint16_t sdlMod = 0);
void SendMouseMove(Form& form, int x, int y);
void SendMouseButton(Form& form, int sdlButton, bool down, int x, int y);
void SendWheel(Form& form, int notches);
// Drops the files on the form's window together, as a file manager does.
void SendDrop(Form& form, const std::vector<std::string>& paths);
// The same events left in the queue for the next pump; false when the queue was full.
bool QueueKey(Form& form, int sdlKeycode, uint16_t sdlMod = 0);
bool QueueMouseMove(Form& form, int x, int y);
bool QueueMouseButton(Form& form, int sdlButton, bool down, int x, int y);
bool QueueWheel(Form& form, int notches);

// Every pixel of the bitmap, row after row.
std::vector<uint32_t> PixelsOf(const Bitmap32& bitmap);
// The window's pixels as its screen surface has them, 0x00RRGGBB, over the client area.
std::vector<uint32_t> ScreenPixels(Form& form);
