/*
 * Builds the short texts shown around the panels: signed or hexadecimal sample values, numbers
 * with units, the cursor status and the position within a file. The pieces are appended to one
 * string with AppendDecimal, and padding is worked out from digit counts before anything is
 * written. Fractions are cut off, except in a file's total length, which rounds up.
 */
#include "main/TextFormat.h"

#include <algorithm>
#include <cstdlib>

#include "main/SignalStore.h"

namespace {

// A negative count adds nothing, so fields too long for their width make the text longer instead
// of being cut.
void AppendSpaces(std::string& text, int64_t count)
{
    if (count > 0) text.append(static_cast<std::size_t>(count), ' ');
}

// Zero counts as one digit, matching what AppendDecimal writes for it.
int64_t DecimalLength(uint64_t value)
{
    int64_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

} // namespace

std::string FormatValue(int32_t value)
{
    std::string text;
    if (HexDisplay) {
        static constexpr char HexDigits[] = "0123456789ABCDEF";
        // Negative values show as 16-bit two's complement, so -1 reads $FFFF.
        const uint32_t low = static_cast<uint32_t>(value) & 0xFFFF;
        text += '$';
        for (int shift = 12; shift >= 0; shift -= 4) text += HexDigits[(low >> shift) & 0xF];
    } else {
        text += value < 0 ? '-' : '+';
        // Widened before taking the absolute value, because that of the lowest 32-bit integer does
        // not fit in 32 bits. Zero reads +0.
        AppendDecimal(text, static_cast<uint64_t>(std::llabs(static_cast<int64_t>(value))));
    }
    return text;
}

std::string DecimalWithUnit(uint64_t number, const char* unit)
{
    std::string text;
    AppendDecimal(text, number);
    text += unit;
    return text;
}

std::string CursorStatusText(int32_t cursorRow, int32_t cursorColumn, int32_t zoomLevel,
    int32_t sampleRate, uint32_t value)
{
    std::string text;
    CursorStatusText(text, cursorRow, cursorColumn, zoomLevel, sampleRate, value);
    return text;
}

// F: the hertz of the row's bin, the product taken as unsigned 32 bits; T: the start of the
// column's frame in milliseconds; V: the value with its sign.
void CursorStatusText(std::string& text, int32_t cursorRow, int32_t cursorColumn, int32_t zoomLevel,
    int32_t sampleRate, uint32_t value)
{
    // Row 0 stands for bin 1, hence the added one. Row 63 at 11025 Hz and zoom 3: 64 * 11025 =
    // 705600, shifted by 7 gives 5512, then by 3 gives 689.
    const uint32_t hertz = ((static_cast<uint32_t>(cursorRow) + 1) * static_cast<uint32_t>(sampleRate) >> 7)
        >> static_cast<uint32_t>(zoomLevel);
    // A rate of 0 (never set) would divide by zero; the time then reads 0.
    const uint64_t milliseconds = sampleRate > 0
        ? static_cast<uint64_t>(cursorColumn) * 128 * 1000 / static_cast<uint64_t>(sampleRate)
        : 0;

    // The added 2 covers the unit's letters; the 1 for the value covers its plus sign.
    const int64_t frequencyLength = DecimalLength(hertz) + 2;
    const int64_t timeLength = DecimalLength(milliseconds) + 2;
    const int64_t valueLength = DecimalLength(value) + 1;

    text.clear();
    AppendDecimal(text, hertz);
    text += "Hz";
    // "689Hz" and "5944ms" take 11 of the 16 characters, leaving 5 spaces between them.
    AppendSpaces(text, 16 - frequencyLength - timeLength);
    AppendDecimal(text, milliseconds);
    text += "ms";
    AppendSpaces(text, 8 - valueLength);
    text += '+';
    AppendDecimal(text, value);
}

namespace {

// Tenths of a second, rounded down: "12.3 s".
void AppendSeconds(std::string& text, int64_t samples, int32_t sampleRate)
{
    // Multiplying before dividing keeps the tenths: 135000 samples at 11025 Hz give 122, written
    // as 12.2 s. The rate must not be 0.
    const int64_t tenths = samples * 10 / sampleRate;
    AppendDecimal(text, static_cast<uint64_t>(tenths / 10));
    text += '.';
    AppendDecimal(text, static_cast<uint64_t>(tenths % 10));
    text += " s";
}

// Needs a value from 0 to 99; the callers ensure it by taking remainders of 60.
void AppendTwoDigits(std::string& text, int64_t value)
{
    text += static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
}

// Whole seconds, rounded up so that a file never reads shorter than it is.
void AppendClock(std::string& text, int64_t samples, int32_t sampleRate)
{
    // One sample past a full second counts as another: 11026 samples at 11025 Hz read 0:02.
    const int64_t seconds = (samples + sampleRate - 1) / sampleRate;
    if (seconds >= 3600) {
        AppendDecimal(text, static_cast<uint64_t>(seconds / 3600));
        text += ':';
        // For 13265 seconds the minutes are 221 % 60 = 41, giving 3:41:05.
        AppendTwoDigits(text, seconds / 60 % 60);
    } else {
        AppendDecimal(text, static_cast<uint64_t>(seconds / 60));
    }
    text += ':';
    AppendTwoDigits(text, seconds % 60);
}

} // namespace

std::string FilePositionText(const std::string& name, int64_t offset, int64_t windowLength,
    int64_t fileLength, int32_t sampleRate, int64_t clipped)
{
    std::string text = name;
    // Every time below divides by the rate, so without one the name stands alone, with no clipping
    // note either.
    if (sampleRate <= 0)
        return text;
    text += "  ";
    AppendSeconds(text, offset, sampleRate);
    text += " - ";
    AppendSeconds(text, std::min(offset + windowLength, fileLength), sampleRate);
    text += " of ";
    AppendClock(text, fileLength, sampleRate);
    if (clipped > 0) {
        text += "  (";
        AppendDecimal(text, static_cast<uint64_t>(clipped));
        text += clipped == 1 ? " sample clipped)" : " samples clipped)";
    }
    return text;
}
