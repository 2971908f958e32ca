// What the sound tests share: input samples no built-in signal could be mistaken for, and
// running the event loop until the sound layer has done what a test waits for.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "main/SignalStore.h"
#include "platform/Application.h"

// A full buffer of pseudo-random samples, the same in every run.
inline std::vector<int16_t> KnownRecording()
{
    std::vector<int16_t> samples(BufferLength);
    uint32_t state = 12345;
    for (int16_t& s : samples) {
        state = state * 1103515245u + 12345u;
        s = static_cast<int16_t>(state >> 16);
    }
    return samples;
}

// Handles events and timers until `done` holds or `limit` has passed, then whatever is
// still queued. Returns whether `done` held.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    Application& app = Application::Instance();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        app.HandleMessage(5);
    app.ProcessMessages();
    return done();
}
