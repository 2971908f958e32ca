// How the program ends when the outside asks it to or takes its display away.
//
//   InstallQuitSignals();        // first thing: SIGINT, SIGTERM and SIGHUP become quit requests
//   ...app.Initialize()...       // on X11 it calls WatchDisplayConnection()
//   app.Run();
//   if (QuitSignal() != 0) return 128 + QuitSignal();
//
// A quit signal is written to a pipe by its handler (nothing else is safe there); a watcher
// thread turns it into a quit request that the event loop acts on: boxes close, the main
// window closes, the sound devices close as the program ends. Should the program still be
// running after EndDeadlineMs (a device that will not close, a disk that will not flush),
// the watcher removes the temporary files of unfinished saves and ends the process itself
// with 128 + the signal's number.
//
// A broken connection to the X server or the Wayland compositor ends the program at once
// with one line on standard error and status 1: the sound devices are closed (as far as
// they close within a moment) and nothing more is asked of the display, so nothing can wait
// on it. Xlib reports the break itself; SDL reports a broken Wayland connection as a quit,
// so the event loop asks EndIfDisplayLost() on every quit it sees.
#pragma once
#include <cstdint>

constexpr int32_t EndDeadlineMs = 900;

void InstallQuitSignals();
// The first quit signal received, or 0.
int QuitSignal();

// Called once SDL is up. Installs the handlers for a lost X connection and for refused
// requests; on Wayland, notes the connection as the first window appears. From then on a
// quit signal also wakes the event loop with a quit event.
void WatchDisplayConnection();
// Ends the program as above when the connection to the Wayland compositor has broken;
// returns at once otherwise (a quit from the session or a signal).
void EndIfDisplayLost();
