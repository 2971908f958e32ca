// A private Wayland compositor for tests of the real program under SDL's wayland driver:
// weston, drawing with its CPU renderer into a window on a private X server (its headless
// backend has no seat, and SDL cannot start without one), with a runtime directory of its
// own. Keys typed on the X server reach whichever Wayland window has the keyboard. weston
// logs every request its clients make, which tells when a window has come up. The
// compositor, its helper clients and the X server are killed and reaped when the object
// goes.
//
//   PrivateCompositor compositor;                        // Available() false without weston
//   ProgramProcess program({ .Environment = compositor.Environment() });
//   ASSERT_TRUE(compositor.WaitForFocus("Spectrum Display", 30s));
//   compositor.Key("space");
//   compositor.Kill();                                    // as a compositor that crashed
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramProcess.h"

class PrivateCompositor {
public:
    PrivateCompositor();
    ~PrivateCompositor();
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    // False where weston or Xvfb is missing or would not start.
    bool Available() const { return m_compositor > 0; }
    // The socket's name, as WAYLAND_DISPLAY gives it.
    const std::string& Name() const { return m_name; }
    // What a program needs to run on this compositor with SDL's wayland driver alone.
    std::vector<std::string> Environment() const;
    // The compositor ends at once, as one that crashed; its X server stays.
    void Kill();

    // True once the window titled exactly `title` has the keyboard: it is on screen and takes
    // keys. False after `limit`.
    bool WaitForFocus(const std::string& title, std::chrono::milliseconds limit) const;
    // An X key name (space, Return, Escape) typed into the focused window.
    void Key(const std::string& key) const;

private:
    std::string Log() const;

    PrivateDisplay m_display;
    std::filesystem::path m_runtimeDirectory;
    std::string m_name;
    pid_t m_compositor = -1;
};
