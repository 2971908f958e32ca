/*
 * Routes the operator new and delete forms defined at the end through Allocate and Release, which
 * keep the counters and, on request, a record of where blocks came from. The switches and counters
 * are atomics that any thread may touch, while the map of call stacks is guarded by RecordLock. A
 * recording runs from StartRecordingBlocks to StopRecordingBlocks, and the report can be asked for
 * later, since blocks freed in between still leave the record.
 */
#include "support/AllocationCounter.h"

#include <execinfo.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<bool> Counting { false };
std::atomic<uint64_t> CountedAllocations { 0 };
std::atomic<int64_t> LiveBlocks { 0 };
std::atomic<std::size_t> RefusedSize { 0 };  // 0: none refused

// The record of blocks takes its own memory straight from malloc, so that keeping it
// neither recurses into operator new nor shows in the counts.
template <class T> struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <class U> MallocAllocator(const MallocAllocator<U>&) { }
    T* allocate(std::size_t count)
    {
        if (void* memory = std::malloc(count * sizeof(T)))
            return static_cast<T*>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T* memory, std::size_t) { std::free(memory); }
    template <class U> bool operator==(const MallocAllocator<U>&) const { return true; }
};

constexpr int RecordedFrames = 24;

struct BlockOrigin {
    std::size_t Size = 0;
    int Frames = 0;
    std::array<void*, RecordedFrames> Stack {};
};

using BlockRecord = std::unordered_map<void*, BlockOrigin, std::hash<void*>, std::equal_to<void*>,
    MallocAllocator<std::pair<void* const, BlockOrigin>>>;

std::atomic<bool> Recording { false };
// Stays true once a recording has started, so that a block noted then leaves the record even when
// it is freed after StopRecordingBlocks. Until then Release skips the lock altogether.
std::atomic<bool> RecordedAny { false };
std::mutex RecordLock;

// Never destroyed: blocks are freed during static destruction too.
BlockRecord& Record()
{
    // Placement new on malloc's memory keeps the map object itself out of LiveBlocks and the
    // allocation count.
    static BlockRecord* record = new (std::malloc(sizeof(BlockRecord))) BlockRecord;
    return *record;
}

void NoteOrigin(void* block, std::size_t size)
{
    BlockOrigin origin;
    origin.Size = size;
    // Walked before the lock is taken, so other threads wait only for the map. A stack deeper than
    // RecordedFrames loses its outermost callers.
    origin.Frames = backtrace(origin.Stack.data(), RecordedFrames);
    const std::lock_guard<std::mutex> lock(RecordLock);
    Record()[block] = origin;
}

void ForgetOrigin(void* block)
{
    const std::lock_guard<std::mutex> lock(RecordLock);
    Record().erase(block);
}

void* Allocate(std::size_t size)
{
    const std::size_t refused = RefusedSize.load(std::memory_order_relaxed);
    // Tested before anything is counted, so a refused request changes no counter. With a limit of
    // 1000, a request for 999 bytes passes and one for 1000 throws.
    if (refused != 0 && size >= refused)
        throw std::bad_alloc();
    if (Counting.load(std::memory_order_relaxed))
        CountedAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a request for 0 bytes with null, which would be taken for failure below;
    // operator new must return a real pointer.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    if (Recording.load(std::memory_order_relaxed))
        NoteOrigin(block, size);
    return block;
}

void Release(void* block)
{
    if (block == nullptr)
        return;
    LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    // Forgotten before the memory is freed: afterwards another thread could be given the same
    // address and note it, and this erase would then drop the new block's entry.
    if (RecordedAny.load(std::memory_order_relaxed))
        ForgetOrigin(block);
    std::free(block);
}

} // namespace

void RefuseAllocationsOfAtLeast(std::size_t size)
{
    RefusedSize.store(size);
}

void StartCountingAllocations()
{
    CountedAllocations.store(0);
    Counting.store(true);
}

uint64_t StopCountingAllocations()
{
    Counting.store(false);
    return CountedAllocations.load();
}

int64_t LiveHeapBlocks()
{
    return LiveBlocks.load();
}

void StartRecordingBlocks()
{
    // The first backtrace loads the unwinder, which allocates; that is not the caller's block.
    void* frame = nullptr;
    backtrace(&frame, 1);
    {
        const std::lock_guard<std::mutex> lock(RecordLock);
        Record().clear();
    }
    // Set ahead of Recording: a block noted while this was still false could be freed without
    // leaving the record.
    RecordedAny.store(true);
    Recording.store(true);
}

void StopRecordingBlocks()
{
    Recording.store(false);
}

std::string RecordedBlocksStillHeld()
{
    // Copied out first: the report's own strings are freed through Release, which takes the lock.
    std::vector<BlockOrigin, MallocAllocator<BlockOrigin>> held;
    {
        const std::lock_guard<std::mutex> lock(RecordLock);
        for (const auto& entry : Record())
            held.push_back(entry.second);
    }
    std::string report = std::to_string(held.size()) + " recorded blocks still held:\n";
    for (const BlockOrigin& origin : held) {
        report += "block of " + std::to_string(origin.Size) + " bytes allocated at\n";
        // backtrace_symbols returns the array and its strings as one malloc block, so a single
        // free releases them all. When it returns null, the block is reported by its size alone.
        const std::unique_ptr<char*, decltype(&std::free)> frames(
            backtrace_symbols(origin.Stack.data(), origin.Frames), &std::free);
        for (int i = 0; frames && i < origin.Frames; ++i)
            report += std::string("    ") + frames.get()[i] + "\n";
    }
    return report;
}

// The replacements pair malloc with free; GCC cannot see that through the inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
