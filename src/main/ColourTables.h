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
//
// The tables are filled from runs of levels that share a code (LevelRuns), kept between
// calls for the peak, so they are built from one thread.
#pragma once
#include <algorithm>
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

// The bar of a level code of the bars' quantisation (LevelRuns): Trunc(BarLength × level)
// long and black up to 1, full length in heat entry code − BarLength − 1 above it.
Bar LevelCodeBar(int32_t code);

// Codes of one quantisation of the display level: Trunc(level × scale) up to level 1, and
// scale + 1 + the heat index above it (GreyScale for the pixels, BarLength for the bars).
constexpr int32_t GreyScale = 1000;
constexpr int32_t HeatEntries = 1024;
constexpr int32_t MostLevelCodes = GreyScale + 1 + HeatEntries;

// The runs of numerators (value × 2^gain) that share a code, for one peak: a level depends
// on the numerator alone, so the runs serve every gain. They are found upward from 0 as
// far as a call needs and kept, so that a gain change evaluates the rule only for the
// levels no earlier gain reached; a new peak finds them again.
class LevelRuns {
public:
    explicit LevelRuns(int32_t scale) : m_scale(scale) {}
    // Finds the runs for `peak` (at least 1) up to the one that holds `numerator`.
    void Reach(int32_t peak, uint64_t numerator);
    // The code of a numerator no beyond the last Reach.
    int32_t CodeOf(uint64_t numerator) const;
    // table[v] = entryOf(code of v × 2^gain) for v = 0..min(peak, last); reaches that far first.
    template <class Entry, class EntryOf>
    void Fill(Entry* table, int32_t peak, int32_t gain, int32_t last, EntryOf entryOf);

private:
    // The first numerator past `start` with another code, whose code goes to `next`.
    int64_t EndOfRun(int64_t start, int32_t code, int32_t& next) const;
    int32_t Evaluate(int64_t numerator) const;

    static constexpr int64_t Endless = INT64_MAX;
    int32_t m_scale;
    int32_t m_peak = 0;
    int32_t m_count = 0;                   // runs known
    int32_t m_nextCode = 0;                // the code of the run after them
    int64_t m_start[MostLevelCodes + 1];   // run k's first numerator; m_start[m_count] ends the last
    int32_t m_code[MostLevelCodes];
};

template <class Entry, class EntryOf>
void LevelRuns::Fill(Entry* table, int32_t peak, int32_t gain, int32_t last, EntryOf entryOf)
{
    last = std::min(last, peak);
    Reach(peak, static_cast<uint64_t>(last) << gain);
    const int64_t round = (int64_t { 1 } << gain) - 1;
    int64_t from = 0;
    for (int32_t k = 0; k < m_count && from <= last; ++k) {
        // The values whose numerators lie in run k: from Ceil(start / 2^gain) on.
        const int64_t end = m_start[k + 1] == Endless ? int64_t { last } + 1 : std::min<int64_t>((m_start[k + 1] + round) >> gain, int64_t { last } + 1);
        if (end > from) {
            std::fill(table + from, table + end, entryOf(m_code[k]));
            from = end;
        }
    }
}

// Room for every 16-bit value; a peak is 1..65535 and no value exceeds it.
constexpr int32_t LevelTableSize = 65536;
// table[v] for every v in 0..peak: the spectrogram pixel (heat above level 1, grey up to it).
void BuildLevelPixelTable(uint32_t (&pixels)[LevelTableSize], int32_t peak, int32_t gain);
// table[v] for every v in 0..peak: LevelBar(DisplayLevel(v, gain, peak)).
void BuildLevelBarTable(Bar (&bars)[LevelTableSize], int32_t peak, int32_t gain);

// One of these tables kept for the peak and gain it was last built for, and built again
// only when either changes:
//
//   KeptLevelTable<uint32_t, BuildLevelPixelTable> pixels;
//   const uint32_t* table = pixels.For(SpectrogramPeak, GainShift);
template <class Entry, void (*Build)(Entry (&)[LevelTableSize], int32_t, int32_t)>
class KeptLevelTable {
public:
    const Entry* For(int32_t peak, int32_t gain)
    {
        if (peak != m_peak || gain != m_gain) {
            Build(m_table, peak, gain);
            m_peak = peak;
            m_gain = gain;
        }
        return m_table;
    }

private:
    Entry m_table[LevelTableSize];
    int32_t m_peak = -1;
    int32_t m_gain = -1;
};
