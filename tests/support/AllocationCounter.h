// AllocationCounter: a test program that includes this header gets replacements for
// operator new and delete (CMake links them into exactly those programs) that count every
// allocation made while counting is on, from any thread, and the blocks still held.
//
//   StartCountingAllocations();
//   canvas.TextOut(0, 0, caption);
//   EXPECT_EQ(StopCountingAllocations(), 0u);   // allocations since the start
#pragma once
#include <cstdint>

void StartCountingAllocations();
// Stops counting and returns how many allocations were made since the start.
uint64_t StopCountingAllocations();
// Blocks allocated and not yet freed, counted whether counting is on or not.
int64_t LiveHeapBlocks();
