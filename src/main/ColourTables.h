// The colour tables that turn a display level into a colour: a 1024-entry heat ramp (blue,
// cyan, green, yellow, red) for levels above 1, kept both as pen colours (0x00BBGGRR) and as
// pixels (0x00RRGGBB), and a 1001-entry logarithmic grey ramp (white to black) for 0..1.
//
// A display level is a value shifted left by the gain and divided by its peak. The image
// and the bar panels take their colours from per-value tables built for the current gain
// and peak, so that no logarithm is evaluated per pixel:
//
//   static uint32_t pixels[LevelTableSize];
//   BuildLevelPixelTable(pixels, SpectrogramPeak, GainShift);   // pixels[v] for v = 0..peak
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

// (value × 2^gain) / peak: the product exact in 64 bits, the division in extended precision.
long double DisplayLevel(uint64_t value, int32_t gain, int32_t peak);

// A bar of at most BarLength pixels: above level 1 full length in a heat pen colour, up to 1
// black and Trunc(BarLength × level) long.
constexpr int32_t BarLength = 64;
struct Bar {
    uint32_t Color = 0;  // pen colour, 0x00BBGGRR
    int32_t Length = 0;
};
Bar LevelBar(long double level);

// Room for every 16-bit value; a peak is 1..65535 and no value exceeds it.
constexpr int32_t LevelTableSize = 65536;
// table[v] for every v in 0..peak: the spectrogram pixel (heat above level 1, grey up to it).
void BuildLevelPixelTable(uint32_t (&pixels)[LevelTableSize], int32_t peak, int32_t gain);
// table[v] for every v in 0..peak: LevelBar(DisplayLevel(v, gain, peak)).
void BuildLevelBarTable(Bar (&bars)[LevelTableSize], int32_t peak, int32_t gain);
