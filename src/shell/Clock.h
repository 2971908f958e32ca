// Clock: the milliseconds that timers and the event loop go by. A steady clock that a test
// can move forward instead of waiting: a timer due in a minute ticks at the next pass of
// the loop once the clock has been advanced by a minute.
//
//   const uint64_t started = NowMs();
//   AdvanceClock(60000);   // NowMs() - started >= 60000 from now on
#pragma once
#include <cstdint>

uint64_t NowMs();
void AdvanceClock(uint64_t ms);
