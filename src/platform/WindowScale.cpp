/*
 * Picks a window's on-screen size by testing the picture, or its double, against the usable
 * desktop area and shrinking it when it does not fit. The parsers turn the user's setting and the
 * desktop's resource text into values, and nothing is kept between calls.
 */
#include "platform/WindowScale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool Fits(TSize size, TSize usable)
{
    // An unknown area counts as fitting, so Shrunk only ever gets an area with both sides
    // positive.
    const bool unknown = usable.Width <= 0 || usable.Height <= 0;
    return unknown || (size.Width <= usable.Width && size.Height <= usable.Height);
}

// The largest size of the same aspect within `usable` (at least one pixel each way).
TSize Shrunk(TSize logical, TSize usable)
{
    // Products are 64-bit so that they cannot overflow. For 1188 × 837 in 1366 × 740, 1366 * 837 =
    // 1143342 exceeds 740 * 1188 = 879120, so the height limits and the width is 879120 / 837 =
    // 1050, rounded down.
    const int64_t width = logical.Width, height = logical.Height;
    // Width-limited when usable.Width / width <= usable.Height / height.
    if (int64_t { usable.Width } * height <= int64_t { usable.Height } * width)
        return { usable.Width, static_cast<int32_t>(std::max<int64_t>(1, height * usable.Width / width)) };
    return { static_cast<int32_t>(std::max<int64_t>(1, width * usable.Height / height)), usable.Height };
}

} // namespace

std::optional<ScaleSetting> ParseScaleSetting(const char* value)
{
    if (value == nullptr || *value == '\0')
        return ScaleSetting::Automatic;
    if (std::strcmp(value, "1") == 0)
        return ScaleSetting::One;
    if (std::strcmp(value, "2") == 0)
        return ScaleSetting::Two;
    if (std::strcmp(value, "fit") == 0)
        return ScaleSetting::Fit;
    return std::nullopt;
}

float DesktopDpiOfResources(const char* resources)
{
    if (resources == nullptr)
        return 0;
    constexpr std::string_view name = "Xft.dpi:";
    for (std::string_view rest = resources; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // Drops the newline too; on a last line without one, end + 1 would pass the end, hence the
        // min.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line.starts_with(name))
            continue;
        // Copied because strtof needs a terminator, which a view of one line lacks.
        const std::string value(line.substr(name.size()));
        char* parsedTo = nullptr;
        const float dpi = std::strtof(value.c_str(), &parsedTo);
        // The first matching line decides, even when its value is unusable and gives 0.
        return parsedTo != value.c_str() && dpi > 0 ? dpi : 0;
    }
    return 0;
}

TSize ScreenSizeFor(TSize logical, TSize usable, bool highDensity, ScaleSetting setting)
{
    const auto twice = [](int32_t length) { return static_cast<int32_t>(std::min<int64_t>(2 * int64_t { length }, INT32_MAX)); };
    const TSize doubled { twice(logical.Width), twice(logical.Height) };
    // Also keeps zero sides away from the divisions in Shrunk.
    if (logical.Width <= 0 || logical.Height <= 0)
        return logical;
    switch (setting) {
    case ScaleSetting::One: return logical;
    case ScaleSetting::Two: return doubled;
    case ScaleSetting::Fit: return Fits(logical, usable) ? logical : Shrunk(logical, usable);
    case ScaleSetting::Automatic: break;
    }
    if (highDensity && Fits(doubled, usable))
        return doubled;
    return Fits(logical, usable) ? logical : Shrunk(logical, usable);
}
