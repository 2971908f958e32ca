// The texts of the main window's captions and status line.
#pragma once
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>

// Appends the decimal digits of `value`, after a "-" when it is negative, without allocating
// a temporary.
template <std::integral Integer>
void AppendDecimal(std::string& text, Integer value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

// "$" and four upper-case hex digits of the low 16 bits when HexDisplay is on; otherwise
// "-" or "+" and the decimal digits of the absolute value.
std::string FormatValue(int32_t value);

// The decimal digits of `number` followed directly by `unit`, as in "11025Hz" or "5944ms".
std::string DecimalWithUnit(uint64_t number, const char* unit);

// The status line over the spectrogram: frequency and time sharing 16 characters (time
// flush right), then the value flush right in 8.
std::string CursorStatusText(int32_t cursorRow, int32_t cursorColumn, int32_t zoomLevel,
    int32_t sampleRate, uint32_t value);
// The same text written into `text`, reusing its storage (for the mouse-move path).
void CursorStatusText(std::string& text, int32_t cursorRow, int32_t cursorColumn, int32_t zoomLevel,
    int32_t sampleRate, uint32_t value);

// Where a window of an opened file stands: "NAME  12.3 s - 18.2 s of 3:41:05" (seconds
// with one decimal, rounded down; the end capped at the file's end; the length as H:MM:SS,
// or M:SS under an hour), followed by "  (N samples clipped)" when N > 0.
std::string FilePositionText(const std::string& name, int64_t offset, int64_t windowLength,
    int64_t fileLength, int32_t sampleRate, int64_t clipped);
