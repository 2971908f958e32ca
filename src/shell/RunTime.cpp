/*
 * Converts numbers to and from text, rounds long doubles to 64-bit integers and steps the random
 * generator. StrToInt collects an unsigned magnitude and applies the sign last; Round and Trunc
 * share one saturating conversion. Random and SkipRandom both advance RandSeed, so each draw
 * depends on all the steps before it.
 */
#include "shell/RunTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

uint32_t RandSeed = 0;

namespace {

[[noreturn]] void ConversionFailed(const std::string& text)
{
    // Long or odd input must not turn the message into a wall of bytes.
    std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    for (char& c : shown) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            c = '?';
    }
    throw EConvertError("'" + shown + "' is not a valid integer value");
}

// Serves decimal text too: "a" gives 10, which the caller's test against the base refuses.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Skips a hexadecimal prefix ("$", "0x", "0X", "x", "X") at text[i]; true when there was one.
bool SkipHexPrefix(const std::string& text, size_t& i)
{
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        ++i;
        return true;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        return true;
    }
    return false;
}

} // namespace

int32_t StrToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const bool hex = SkipHexPrefix(text, i);
    const uint64_t base = hex ? 16 : 10;
    // Hexadecimal text covers the whole 32-bit pattern ($FFFFFFFF is -1); decimal text the
    // signed range, with one more on the negative side.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    // Tested after the sign and prefix, so "", "-" and "$" are all refused.
    if (i == text.size())
        ConversionFailed(text);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base)
            ConversionFailed(text);
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
        // Checking after every digit keeps the magnitude within 32 bits before the next
        // multiplication, so even very long text cannot overflow the 64-bit product.
        if (magnitude > limit)
            ConversionFailed(text);
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negating as unsigned is defined for 0x80000000 too, which maps to itself and so gives
    // -2147483648.
    if (negative)
        bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

std::string IntToStr(int64_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    return buffer;
}

std::string FloatToStr(long double value)
{
    constexpr int precision = 15;
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Negative zero also ends here and loses its sign.
    if (value == 0)
        return "0";

    // 15 significant digits, correctly rounded: d.dddddddddddddde±x
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Le", precision - 1, value);
    std::string text(buffer);
    const size_t ePos = text.find('e');
    // The exponent is read after rounding, so a value that rounds up to 1E15 is already treated as
    // one. 440 gives exponent 2 and, once its zeros are dropped, the digits "44".
    const int exponent = std::atoi(text.c_str() + ePos + 1);
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t k = negative ? 1 : 0; k < ePos; ++k)
        if (text[k] != '.')
            digits += text[k];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    // Each piece is appended in place: no temporary strings joined at their front.
    std::string result;
    if (negative)
        result += '-';
    // 1e14 is still written out in full and 1e15 becomes "1E15"; at the small end 0.00001 stays
    // plain and 0.000001 becomes "1E-6".
    if (exponent >= precision || exponent < -5) {
        result += digits[0];
        if (digits.size() > 1)
            result.append(".").append(digits, 1);
        result.append("E").append(std::to_string(exponent));
        return result;
    }
    if (exponent < 0) {
        // 0.05 has exponent -2, hence one zero between the point and the 5.
        result.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
        return result;
    }
    // For 440 three whole digits are due and two are left, so one zero is put back.
    const auto whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole)
        return result.append(digits).append(whole - digits.size(), '0');
    return result.append(digits, 0, whole).append(".").append(digits, whole);
}

namespace {

// Casting a NaN or an out-of-range value to an integer is undefined, so NaN becomes 0 and the rest
// is clamped to the nearest limit.
int64_t ToInt64(long double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0L)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0L)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

int64_t Round(long double value)
{
    // The default rounding mode rounds halves to even.
    return ToInt64(std::nearbyintl(value));
}

int64_t Trunc(long double value)
{
    return ToInt64(std::truncl(value));
}

long double Random()
{
    // Steps before drawing: from state 0 the first draw is 1 / 2^32, not 0.
    RandSeed = NextRandSeed(RandSeed);
    return RandomValue(RandSeed);
}

void SkipRandom(uint32_t count)
{
    // Leaves the state that `count` calls of Random would, in at most 32 rounds of doubling; a
    // count of 0 changes nothing.
    RandSeed = LeapOfRandom(count).From(RandSeed);
}
