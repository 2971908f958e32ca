// The recording watchdog's limit in the program built with it set short from code
// (tests/ShortWatchdogProgram.cpp, SD_SHORT_WATCHDOG_PROGRAM_PATH): a test of what happens
// when the watchdog fires need not wait out twice a recording's length. In everything else
// that program is the installed one.
#pragma once
#include <cstdint>

inline constexpr uint32_t ShortWatchdogMs = 500;
