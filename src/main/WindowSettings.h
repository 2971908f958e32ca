// The main window brought to a zoom, gain, cursor, magnify and hex setting the way a user
// gets there (V, Up, M, Tab and the mouse over the cursor's cell), then drawn: what the
// renderer writes and what the window shows after the same keys and move are the same
// pixels. The window's picture as a PNG.
//
//   TMainForm form;  form.FormCreate();      // off screen: no display needed
//   ApplyWindowSettings(form, { .Zoom = 4, .Gain = 2 });
//   SaveWindowPicture(form, "out.png");      // throws EInOutError on failure
#pragma once
#include <cstdint>
#include <string>

class TMainForm;

struct WindowSettings {
    int32_t Zoom = 3;
    int32_t Gain = 0;
    int32_t CursorColumn = 0;
    int32_t CursorRow = 0;
    bool Magnify = false;
    bool Hex = false;
};

// Starts from a freshly laid-out window (gain 0, cursor 0, no magnify) and leaves every
// part drawn into the client bitmap. The cursor row must be below the zoom's row count.
void ApplyWindowSettings(TMainForm& form, const WindowSettings& settings);

// The client area as it is now, drawing still pending done first.
void SaveWindowPicture(TMainForm& form, const std::string& path);
