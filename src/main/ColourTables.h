// The colour tables that turn a display level into a colour: a 1024-entry heat ramp (blue,
// cyan, green, yellow, red) for levels above 1, kept both as pen colours (0x00BBGGRR) and as
// pixels (0x00RRGGBB), and a 1001-entry logarithmic grey ramp (white to black) for 0..1.
#pragma once
#include <cstdint>

extern uint32_t PenHeatTable[1024];
extern uint32_t PixelHeatTable[1024];
extern uint32_t PixelGreyTable[1001];

void BuildHeatTables();
void BuildGreyTable();

// Trunc(Log2(level) × 68) for 1 < level <= 2^15: 0..1020.
int32_t HeatIndex(long double level);
// Trunc(level × 1000) for 0 <= level <= 1: 0..1000.
int32_t GreyIndex(long double level);
