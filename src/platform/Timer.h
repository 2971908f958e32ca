// Timer: calls its handler every Interval milliseconds while enabled, from the event loop
// (so on the user-interface thread, also while a modal box is open). Ticks that fall due
// while a handler runs are not queued up: a late timer ticks once and starts its next interval.
//
//   Timer timer(10, [this] { Timer1Timer(); });   // enabled from creation
#pragma once
#include <cstdint>
#include <functional>

class Timer {
public:
    Timer(uint32_t intervalMs, std::function<void()> onTimer, bool enabled = true);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    void SetInterval(uint32_t intervalMs);
    uint32_t Interval() const { return m_interval; }

    // Used by the event loop: milliseconds until the earliest enabled timer is due
    // (-1 when none is enabled), and ticking every timer that is due now.
    static int32_t MillisecondsToNextTick();
    static void TickDueTimers();

private:
    uint32_t m_interval;
    std::function<void()> m_onTimer;
    bool m_enabled;
    uint64_t m_nextDue = 0;
};
