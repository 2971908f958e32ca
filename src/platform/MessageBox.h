// Modal message boxes with one OK button, drawn by the platform in a window of their own.
// While one is open the event loop keeps running (timers tick, other windows repaint) but
// other windows take no input. OK, Enter, Space or Escape closes it. Every box's text is
// also written to standard error, for a user who started the program from a terminal; on a
// headless video driver (offscreen, dummy), where no one could answer it, that is all, and
// the box counts as answered with OK at once.
//
//   ShowErrorBox("Invalid number specified in command line.");   // title "Error", error icon
//   ShowMessage("TEST.WAV saved.");                               // title: the program's name
#pragma once
#include <functional>
#include <string>

void ShowErrorBox(const std::string& text);
void ShowMessage(const std::string& text);

constexpr const char* ProgramTitle = "Spectrum Display";

// For tests. The observer is called on the user-interface thread when a
// box has opened (and again on every pass of its loop until it closes); it may read the
// box's text and close it. While one is installed, boxes open on headless drivers too.
struct MessageBoxInfo {
    bool IsError = false;
    std::string Title;
    std::string Text;
};
using MessageBoxObserver = std::function<void(const MessageBoxInfo& box, bool& pressOk)>;
void SetMessageBoxObserver(MessageBoxObserver observer);
