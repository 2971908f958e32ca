#include "main/ColourTables.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/Types.h"

uint32_t PenHeatTable[1024];
uint32_t PixelHeatTable[1024];
uint32_t PixelGreyTable[1001];

namespace {

constexpr int32_t HeatEntries = 1024;
constexpr int32_t GreyScale = 1000;
constexpr int32_t HeatStepsPerDoubling = 68;

struct Rgb {
    uint32_t Red, Green, Blue;
};

// Four stretches of 256 entries: blue to cyan, cyan to green, green to yellow, yellow to red.
Rgb HeatColour(uint32_t i)
{
    if (i < 256) return { 0, i, 255 };
    if (i < 512) return { 0, 255, 511 - i };
    if (i < 768) return { i - 512, 255, 0 };
    return { 255, 1023 - i, 0 };
}

// HeatIndex, with the extended logarithm only where double precision cannot decide it:
// where Log2(level) × 68 lies more than 1e-9 from an integer, the few units in the last
// place that double precision loses cannot move it across one.
int32_t ExactHeatIndex(long double level)
{
    const double scaled = std::log2(static_cast<double>(level)) * HeatStepsPerDoubling;
    const double whole = std::floor(scaled);
    if (scaled > 0 && scaled - whole > 1e-9 && whole + 1 - scaled > 1e-9) return static_cast<int32_t>(whole);
    return HeatIndex(level);
}

// A level quantised the way one kind of table needs it: Trunc(level × scale) up to 1, and
// scale + 1 + the heat index above 1. Equal codes give equal table entries, and the code
// never falls as the value rises, so a table is filled run by run.
int32_t LevelCode(long double level, int32_t scale)
{
    if (level > 1) return scale + 1 + std::min(ExactHeatIndex(level), HeatEntries - 1);
    return static_cast<int32_t>(level * scale);
}

// 2^(h / 68): roughly the level at which heat entry h begins.
const std::array<double, HeatEntries + 1>& HeatThresholds()
{
    static const std::array<double, HeatEntries + 1> thresholds = [] {
        std::array<double, HeatEntries + 1> levels {};
        for (int32_t h = 0; h <= HeatEntries; ++h) levels[h] = std::exp2(static_cast<double>(h) / HeatStepsPerDoubling);
        return levels;
    }();
    return thresholds;
}

// A first guess at the smallest value whose code is at least `code`, from the inverse of
// the quantisation; the caller corrects it against the exact rule, so double precision
// is enough here.
int64_t GuessFirstValueOf(int32_t code, int32_t scale, int32_t peak, int32_t gain)
{
    const double unit = static_cast<double>(peak) / static_cast<double>(uint64_t { 1 } << gain);
    double level;
    if (code <= scale) {
        level = static_cast<double>(code) / scale;
    } else if (code == scale + 1) {
        return static_cast<int64_t>(std::floor(unit)) + 1;  // just above level 1
    } else if (code - scale - 1 <= HeatEntries) {
        level = HeatThresholds()[code - scale - 1];
    } else {
        return INT64_MAX;
    }
    const double value = std::ceil(level * unit);
    return value > 1e18 ? INT64_MAX : static_cast<int64_t>(value);
}

// Fills table[0..peak] run by run: the guess for where the next code begins is corrected
// with the exact rule, so only a few values per run are evaluated.
template <class Entry, class MakeEntry>
void FillByRuns(Entry* table, int32_t peak, int32_t gain, int32_t scale, MakeEntry makeEntry)
{
    auto codeOf = [&](int64_t value) {
        return LevelCode(DisplayLevel(static_cast<uint64_t>(value), gain, peak), scale);
    };
    peak = std::max(peak, 1);  // a peak is never below 1; this keeps a bad one from dividing by 0
    const int64_t last = std::min(peak, LevelTableSize - 1);
    int64_t value = 0;
    int32_t code = codeOf(0);
    while (value <= last) {
        int64_t end = std::clamp(GuessFirstValueOf(code + 1, scale, peak, gain), value + 1, last + 1);
        while (end - 1 > value && codeOf(end - 1) != code) --end;
        int32_t next = end <= last ? codeOf(end) : code;
        while (end <= last && next == code) {
            ++end;
            next = end <= last ? codeOf(end) : code;
        }
        std::fill(table + value, table + end, makeEntry(code));
        value = end;
        code = next;
    }
}

} // namespace

void BuildHeatTables()
{
    for (uint32_t i = 0; i < HeatEntries; ++i) {
        const Rgb c = HeatColour(i);
        PenHeatTable[i] = c.Blue * 65536 + c.Green * 256 + c.Red;
        PixelHeatTable[i] = c.Red * 65536 + c.Green * 256 + c.Blue;
    }
}

// g = 255 − Trunc(255 × log50(i × 49 / 1000 + 1)): white at 0, black at 1000.
void BuildGreyTable()
{
    const long double log2Of50 = log2l(50.0L);
    for (int32_t i = 0; i <= GreyScale; ++i) {
        const long double x = static_cast<long double>(i * 49) / 1000.0L + 1.0L;
        const long double d = (log2l(x) / log2Of50) * 255.0L;
        const uint32_t grey = 255 - static_cast<uint32_t>(truncl(d));
        PixelGreyTable[i] = grey * 65536 + grey * 256 + grey;
    }
}

// Conversions to an integer here truncate toward zero, which is the Trunc of the rules.
int32_t HeatIndex(long double level)
{
    return static_cast<int32_t>(log2l(level) * HeatStepsPerDoubling);
}

int32_t GreyIndex(long double level)
{
    return static_cast<int32_t>(level * GreyScale);
}

long double DisplayLevel(uint64_t value, int32_t gain, int32_t peak)
{
    return static_cast<long double>(value << gain) / static_cast<long double>(peak);
}

Bar LevelBar(long double level)
{
    if (level > 1) return { PenHeatTable[std::min(ExactHeatIndex(level), HeatEntries - 1)], BarLength };
    return { clBlack, static_cast<int32_t>(BarLength * level) };
}

void BuildLevelPixelTable(uint32_t (&pixels)[LevelTableSize], int32_t peak, int32_t gain)
{
    FillByRuns(pixels, peak, gain, GreyScale, [](int32_t code) {
        return code <= GreyScale ? PixelGreyTable[code] : PixelHeatTable[code - GreyScale - 1];
    });
}

void BuildLevelBarTable(Bar (&bars)[LevelTableSize], int32_t peak, int32_t gain)
{
    FillByRuns(bars, peak, gain, BarLength, [](int32_t code) {
        return code <= BarLength ? Bar { clBlack, code } : Bar { PenHeatTable[code - BarLength - 1], BarLength };
    });
}
