// Modal message boxes with one OK button, drawn by the platform in a window of their own.
// While one is open the event loop keeps running (timers tick, other windows repaint) but
// other windows take no input. OK, Enter, Space or Escape closes it. Every box's text is
// also written to standard error, for a user who started the program from a terminal.
//
//   ShowErrorBox("Invalid number specified in command line.");   // title "Error", error icon
//   ShowMessage("TEST.WAV saved.");                               // title: the program's name
#pragma once
#include <functional>
#include <string>

void ShowErrorBox(const std::string& text);
void ShowMessage(const std::string& text);

constexpr const char* ProgramTitle = "Spectrum Display";

// For tests and scripted runs. The observer is called on the user-interface thread when a
// box has opened (and again on every pass of its loop until it closes); it may read the
// box's text and close it.
struct MessageBoxInfo {
    bool IsError = false;
    std::string Title;
    std::string Text;
};
using MessageBoxObserver = std::function<void(const MessageBoxInfo& box, bool& pressOk)>;
void SetMessageBoxObserver(MessageBoxObserver observer);

// For scripted runs of the program: when this environment variable is set to anything but
// "" or "0", every box is answered with OK as soon as it opens (its text still goes to
// standard error).
constexpr const char* MessageBoxAutoOkVariable = "SD_MESSAGE_BOX_AUTO_OK";
