// Timers are ticked by the event loop on the user-interface thread, so a handler may do
// anything a window's event handler may do, including destroying its own timer or opening
// a modal box (whose loop ticks the other timers but not the one still inside its handler).
#include "platform/Timer.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/Application.h"
#include "shell/Clock.h"

namespace {

// Never destroyed: forms still alive when the program exits destroy their timers during
// static destruction, perhaps after these lists would have gone.
std::vector<Timer*>& LiveTimers()
{
    static auto* timers = new std::vector<Timer*>;
    return *timers;
}

// Timers whose handler is running; they do not tick again until it returns.
std::vector<const Timer*>& RunningTimers()
{
    static auto* timers = new std::vector<const Timer*>;
    return *timers;
}

template <class T> bool Contains(const std::vector<T*>& list, const Timer* timer)
{
    return std::find(list.begin(), list.end(), timer) != list.end();
}

} // namespace

Timer::Timer(uint32_t intervalMs, std::function<void()> onTimer, bool enabled)
    : m_interval(intervalMs), m_onTimer(std::move(onTimer)), m_enabled(enabled), m_nextDue(NowMs() + intervalMs)
{
    LiveTimers().push_back(this);
}

Timer::~Timer()
{
    auto& timers = LiveTimers();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled && !m_enabled)
        m_nextDue = NowMs() + m_interval;
    m_enabled = enabled;
}

void Timer::SetInterval(uint32_t intervalMs)
{
    m_interval = intervalMs;
    m_nextDue = NowMs() + intervalMs;
}

int32_t Timer::MillisecondsToNextTick()
{
    const uint64_t now = NowMs();
    int64_t earliest = -1;
    for (const Timer* timer : LiveTimers()) {
        if (!timer->m_enabled || timer->m_interval == 0 || Contains(RunningTimers(), timer))
            continue;
        const int64_t wait = timer->m_nextDue > now ? static_cast<int64_t>(timer->m_nextDue - now) : 0;
        if (earliest < 0 || wait < earliest)
            earliest = wait;
    }
    return static_cast<int32_t>(std::min<int64_t>(earliest, INT32_MAX));
}

void Timer::TickDueTimers()
{
    // A handler may create or destroy timers, so walk a snapshot and skip the ones gone. A
    // box opened in a tick ticks the timers again inside it, so each depth keeps a snapshot
    // of its own, reused from pass to pass: steady ticking allocates nothing.
    static std::deque<std::vector<Timer*>> snapshots;
    static std::size_t depth = 0;
    if (snapshots.size() <= depth)
        snapshots.emplace_back();
    std::vector<Timer*>& snapshot = snapshots[depth];
    snapshot.assign(LiveTimers().begin(), LiveTimers().end());
    ++depth;
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    for (Timer* timer : snapshot) {
        if (!Contains(LiveTimers(), timer) || Contains(RunningTimers(), timer))
            continue;
        if (!timer->m_enabled || timer->m_interval == 0 || NowMs() < timer->m_nextDue)
            continue;
        // Missed ticks coalesce: one tick now, the next a full interval later.
        timer->m_nextDue = NowMs() + timer->m_interval;
        // The handler runs from a copy: the timer (and its function) may die inside it.
        const std::function<void()> handler = timer->m_onTimer;
        RunningTimers().push_back(timer);
        if (handler)
            Application::Instance().Guard(handler);
        auto& running = RunningTimers();
        running.erase(std::find(running.begin(), running.end(), timer));
    }
}
