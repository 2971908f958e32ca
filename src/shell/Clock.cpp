/*
 * Returns steady-clock milliseconds plus one process-wide offset that AdvanceClock adds to;
 * relaxed atomics suffice because the offset publishes no other data.
 */
#include "shell/Clock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<uint64_t> AdvancedMs { 0 };

} // namespace

uint64_t NowMs()
{
    using namespace std::chrono;
    const auto steady = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint64_t>(steady) + AdvancedMs.load(std::memory_order_relaxed);
}

void AdvanceClock(uint64_t ms)
{
    AdvancedMs.fetch_add(ms, std::memory_order_relaxed);
}
