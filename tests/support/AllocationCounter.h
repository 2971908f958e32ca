// AllocationCounter: a test program that includes this header gets replacements for
// operator new and delete (CMake links them into exactly those programs) that count every
// allocation made while counting is on, from any thread, and the blocks still held.
//
//   StartCountingAllocations();
//   canvas.TextOut(0, 0, caption);
//   EXPECT_EQ(StopCountingAllocations(), 0u);   // allocations since the start
//
// To say where blocks that stay came from, it can also note the call stack of each block
// allocated while recording is on, until that block is freed:
//
//   StartRecordingBlocks();
//   RunTwice();
//   StopRecordingBlocks();
//   EXPECT_EQ(LiveHeapBlocks(), held) << RecordedBlocksStillHeld();
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// While on, every allocation of at least `size` bytes, from any thread, fails with
// std::bad_alloc; 0 turns it off.
void RefuseAllocationsOfAtLeast(std::size_t size);

void StartCountingAllocations();
// Stops counting and returns how many allocations were made since the start.
uint64_t StopCountingAllocations();
// Blocks allocated and not yet freed, counted whether counting is on or not.
int64_t LiveHeapBlocks();

// Notes a call stack for each block allocated from now on, from any thread.
void StartRecordingBlocks();
void StopRecordingBlocks();
// The blocks allocated while recording was on and not freed since, each with its size and
// call stack. Frames name a module and an offset: `addr2line -f -C -i -e MODULE OFFSET`
// gives the function and line.
std::string RecordedBlocksStillHeld();
