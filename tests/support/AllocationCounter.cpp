#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting { false };
std::atomic<uint64_t> countedAllocations { 0 };
std::atomic<int64_t> liveBlocks { 0 };

void* Allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        countedAllocations.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block)
{
    if (block == nullptr)
        return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

} // namespace

void StartCountingAllocations()
{
    countedAllocations.store(0);
    counting.store(true);
}

uint64_t StopCountingAllocations()
{
    counting.store(false);
    return countedAllocations.load();
}

int64_t LiveHeapBlocks()
{
    return liveBlocks.load();
}

// The replacements pair malloc with free; GCC cannot see that through the inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
