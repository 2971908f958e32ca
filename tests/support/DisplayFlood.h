// Input that reaches a window on a private X server from outside the program: a flood of
// pointer moves and wheel notches sent through XTest as fast as the server takes them, as a
// runaway device or client would, and the close request a window manager sends when the
// user clicks the close button.
//
//   DisplayFlood flood(display.Name(), window);   // floods until it goes out of scope
//   std::this_thread::sleep_for(2s);
//   ASSERT_TRUE(SendCloseRequest(display.Name(), window));
//   flood.Sent();                                 // events the server has taken so far
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class DisplayFlood {
public:
    // Moves over the window's spectrogram area, each with a wheel notch, alternating runs of
    // notches towards and away from the user; as fast as the server takes them, or at most
    // `eventsPerSecond` when that is not 0.
    DisplayFlood(const std::string& display, unsigned long window, int64_t eventsPerSecond = 0);
    ~DisplayFlood();
    DisplayFlood(const DisplayFlood&) = delete;
    DisplayFlood& operator=(const DisplayFlood&) = delete;

    // Moves and notches written to the server so far; stays 0 when the display or XTest
    // could not be reached.
    int64_t Sent() const { return m_sent.load(); }
    bool Flooding() const { return m_flooding.load(); }

private:
    void Run(std::string display, unsigned long window, int64_t eventsPerSecond);

    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_flooding { false };
    std::atomic<int64_t> m_sent { 0 };
    std::thread m_thread;
};

// WM_PROTOCOLS with WM_DELETE_WINDOW to the window, as a window manager asks a client to
// close one of its windows. False when the display could not be reached.
bool SendCloseRequest(const std::string& display, unsigned long window);
