#include "shell/Clock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<uint64_t> advancedMs { 0 };

} // namespace

uint64_t NowMs()
{
    using namespace std::chrono;
    const auto steady = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint64_t>(steady) + advancedMs.load(std::memory_order_relaxed);
}

void AdvanceClock(uint64_t ms)
{
    advancedMs.fetch_add(ms, std::memory_order_relaxed);
}
