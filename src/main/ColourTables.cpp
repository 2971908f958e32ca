#include "main/ColourTables.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/Types.h"

uint32_t PenHeatTable[1024];
uint32_t PixelHeatTable[1024];
uint32_t PixelGreyTable[1001];

namespace {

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
int64_t GuessFirstValueOf(int32_t code, int32_t scale, int32_t peak)
{
    const double unit = static_cast<double>(peak);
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

// The runs of the pixels' and the bars' codes for the spectrogram values, kept between calls.
LevelRuns PixelRuns(GreyScale);
LevelRuns BarRuns(BarLength);

uint32_t LevelCodePixel(int32_t code)
{
    return code <= GreyScale ? PixelGreyTable[code] : PixelHeatTable[code - GreyScale - 1];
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

Bar LevelCodeBar(int32_t code)
{
    return code <= BarLength ? Bar { clBlack, code } : Bar { PenHeatTable[code - BarLength - 1], BarLength };
}

void BuildLevelPixelTable(uint32_t (&pixels)[LevelTableSize], int32_t peak, int32_t gain)
{
    PixelRuns.Fill(pixels, std::max(peak, 1), gain, LevelTableSize - 1, LevelCodePixel);
}

void BuildLevelBarTable(Bar (&bars)[LevelTableSize], int32_t peak, int32_t gain)
{
    BarRuns.Fill(bars, std::max(peak, 1), gain, LevelTableSize - 1, LevelCodeBar);
}

int32_t LevelRuns::Evaluate(int64_t numerator) const
{
    return LevelCode(DisplayLevel(static_cast<uint64_t>(numerator), 0, m_peak), m_scale);
}

// The first numerator past `start` with another code: the guess for where the next code
// begins, corrected with the exact rule, so only a few numerators per run are evaluated.
int64_t LevelRuns::EndOfRun(int64_t start, int32_t code, int32_t& next) const
{
    if (code >= m_scale + HeatEntries)
        return Endless;  // the last code: no level is above it
    int64_t end = std::max(GuessFirstValueOf(code + 1, m_scale, m_peak), start + 1);
    while (end - 1 > start && Evaluate(end - 1) != code) --end;
    int32_t found = Evaluate(end);
    for (; found == code; found = Evaluate(end)) ++end;
    next = found;
    return end;
}

void LevelRuns::Reach(int32_t peak, uint64_t numerator)
{
    peak = std::max(peak, 1);  // a peak is never below 1; this keeps a bad one from dividing by 0
    if (peak != m_peak || m_count == 0) {
        m_peak = peak;
        m_count = 1;
        m_start[0] = 0;
        m_code[0] = Evaluate(0);
        m_start[1] = EndOfRun(0, m_code[0], m_nextCode);
    }
    const auto wanted = static_cast<int64_t>(std::min<uint64_t>(numerator, Endless - 1));
    int32_t count = m_count;
    int32_t next = m_nextCode;
    while (m_start[count] <= wanted && count < MostLevelCodes) {
        m_code[count] = next;
        m_start[count + 1] = EndOfRun(m_start[count], next, next);
        ++count;
    }
    m_count = count;
    m_nextCode = next;
}

int32_t LevelRuns::CodeOf(uint64_t numerator) const
{
    const auto at = static_cast<int64_t>(std::min<uint64_t>(numerator, Endless - 1));
    // The last run that starts at or below the numerator, found by halving without branches:
    // the energies come in no order, and a branch per halving mispredicted half the time
    // (a binary search with branches took longer than evaluating the rule).
    const int64_t* run = m_start;
    for (int32_t count = m_count; count > 1;) {
        const int32_t half = count / 2;
        run = run[half] <= at ? run + half : run;
        count -= half;
    }
    return m_code[run - m_start];
}
