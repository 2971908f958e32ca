#include "platform/WindowPresenter.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for the updates of a typical present, reserved once.
constexpr std::size_t ExpectedUpdates = 16;
// Changed rows this far apart are shown as two areas, not one that covers the rows between.
constexpr int32_t RowGapBetweenAreas = 16;
// The weights of the client pixels under one screen pixel add up to this.
constexpr uint32_t WeightBits = 12;
constexpr uint32_t WeightTotal = 1u << WeightBits;
// Each channel of a pixel gets a lane of a 64-bit word wide enough for 255 × WeightTotal,
// so that one multiplication weighs all three channels.
constexpr uint32_t LaneBits = 21;
static_assert(255u * WeightTotal < (1u << LaneBits) && 3 * LaneBits <= 64);

TRect Clipped(const TRect& rect, TSize size)
{
    return { std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, size.Width),
        std::min(rect.Bottom, size.Height) };
}

// 0x00RRGGBB spread into three lanes, blue at the bottom.
constexpr uint64_t Spread(uint32_t pixel)
{
    return (pixel & 0xFFu) | (static_cast<uint64_t>((pixel >> 8) & 0xFFu) << LaneBits)
        | (static_cast<uint64_t>((pixel >> 16) & 0xFFu) << (2 * LaneBits));
}

// A sum of spread pixels whose weights add up to WeightTotal, rounded back to a pixel.
constexpr uint32_t Pack(uint64_t sum)
{
    constexpr uint64_t half = WeightTotal / 2;
    const uint64_t rounded = sum + (half | (half << LaneBits) | (half << (2 * LaneBits)));
    const auto channel = [rounded](uint32_t lane) {
        return static_cast<uint32_t>((rounded >> (lane * LaneBits + WeightBits)) & 0xFFu);
    };
    return channel(0) | (channel(1) << 8) | (channel(2) << 16);
}

// floor(numerator / denominator) for a positive denominator.
int64_t FloorDivide(int64_t numerator, int64_t denominator)
{
    const int64_t quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// The client pixel under the centre of screen pixel `position`: floor((position + ½) × logical / screen).
int32_t ToLogical(int32_t position, int32_t logical, int32_t screen)
{
    const int64_t mapped = FloorDivide((2 * int64_t { position } + 1) * logical, 2 * int64_t { screen });
    return static_cast<int32_t>(std::clamp<int64_t>(mapped, INT32_MIN, INT32_MAX));
}

} // namespace

// Client pixel i covers [i × screen, (i + 1) × screen) and screen pixel X covers
// [X × logical, (X + 1) × logical), in units of 1 / (logical × screen) of the picture's
// width: each overlap, out of `logical`, is a weight.
void WindowPresenter::AxisTaps::Build(int32_t logical, int32_t screen)
{
    First.clear();
    Offset.clear();
    Weight.clear();
    if (logical <= 0 || screen <= 0)
        return;
    for (int64_t x = 0; x < screen; ++x) {
        const int64_t start = x * logical, end = start + logical;
        const int64_t firstPixel = start / screen, lastPixel = (end - 1) / screen;
        First.push_back(static_cast<int32_t>(firstPixel));
        Offset.push_back(static_cast<int32_t>(Weight.size()));
        std::size_t largest = Weight.size();
        uint32_t largestWeight = 0, given = 0;
        for (int64_t i = firstPixel; i <= lastPixel; ++i) {
            const int64_t overlap = std::min((i + 1) * screen, end) - std::max(i * screen, start);
            const auto weight = static_cast<uint32_t>(overlap * WeightTotal / logical);
            if (weight > largestWeight) {
                largest = Weight.size();
                largestWeight = weight;
            }
            Weight.push_back(weight);
            given += weight;
        }
        // What rounding down left over goes to the pixel that counts most.
        Weight[largest] += WeightTotal - given;
    }
    Offset.push_back(static_cast<int32_t>(Weight.size()));
}

WindowPresenter::WindowPresenter()
{
    m_updates.reserve(ExpectedUpdates);
}

void WindowPresenter::SetScreenSize(TSize logical, TSize screen)
{
    if (logical == m_logical && screen == m_screen)
        return;
    m_logical = logical;
    m_screen = screen;
    m_screenLost = true;
    if (SameSize())
        return;
    m_shown.SetSize(logical.Width, logical.Height);
    if (Doubled())
        return;
    m_columns.Build(logical.Width, screen.Width);
    m_rows.Build(logical.Height, screen.Height);
    m_blendedRow.assign(static_cast<std::size_t>(std::max(logical.Width, 0)), 0);
}

TPoint WindowPresenter::ToClient(int32_t x, int32_t y) const
{
    if (SameSize() || m_screen.Width <= 0 || m_screen.Height <= 0)
        return { x, y };
    return { ToLogical(x, m_logical.Width, m_screen.Width), ToLogical(y, m_logical.Height, m_screen.Height) };
}

bool WindowPresenter::Present(
    SDL_Window* window, const Bitmap32& client, std::span<const TRect> changed, TColor background)
{
    const TSize clientSize { client.Width(), client.Height() };
    if (clientSize != m_logical)
        SetScreenSize(clientSize, clientSize);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr)
        return false;
    if (surface != m_surface) {
        m_surface = surface;
        m_screenLost = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return false;
    m_updates.clear();
    const bool ownLayout = surface->format->format == SDL_PIXELFORMAT_RGB888;
    PixelRows target { static_cast<uint8_t*>(surface->pixels), surface->pitch };
    if (!ownLayout) {
        if (m_staging.Width() != surface->w || m_staging.Height() != surface->h) {
            m_staging.SetSize(surface->w, surface->h);
            m_screenLost = true;
        }
        target = { reinterpret_cast<uint8_t*>(m_staging.ScanLine(0)), surface->w * static_cast<int>(sizeof(uint32_t)) };
    }
    Draw(target, { surface->w, surface->h }, client, changed, background);
    if (!ownLayout) {
        for (const SDL_Rect& rect : m_updates) {
            auto* into = static_cast<uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(rect.y) * surface->pitch
                + static_cast<std::ptrdiff_t>(rect.x) * surface->format->BytesPerPixel;
            SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_RGB888, target.Row(rect.y) + rect.x, target.Pitch,
                surface->format->format, into, surface->pitch);
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (m_updates.empty())
        return true;
    if (SDL_UpdateWindowSurfaceRects(window, m_updates.data(), static_cast<int>(m_updates.size())) == 0)
        m_screenLost = false;
    return true;
}

void WindowPresenter::Draw(const PixelRows& target, TSize surface, const Bitmap32& client,
    std::span<const TRect> changed, TColor background)
{
    m_visible = { std::min(surface.Width, m_screen.Width), std::min(surface.Height, m_screen.Height) };
    if (!m_screenLost) {
        for (const TRect& rect : changed)
            DrawChangedRows(target, client, rect);
        return;
    }
    if (m_visible != surface) {
        const uint32_t pixel = ColorToPixel(background);
        for (int32_t y = 0; y < surface.Height; ++y)
            std::fill_n(target.Row(y), surface.Width, pixel);
    }
    DrawChangedRows(target, client, { 0, 0, m_logical.Width, m_logical.Height });
    m_updates.clear();
    if (surface.Width > 0 && surface.Height > 0)
        m_updates.push_back({ 0, 0, surface.Width, surface.Height });
}

// Finds the rows of `area` that differ from what the window shows (all of them when the
// screen is lost) and draws them, in runs of nearby rows, so that an unchanged window costs
// no screen update. At scale 1 the surface itself is what the window shows.
void WindowPresenter::DrawChangedRows(const PixelRows& target, const Bitmap32& client, const TRect& area)
{
    const TRect clipped = Clipped(area, SameSize() ? m_visible : m_logical);
    if (clipped.Empty())
        return;
    const std::size_t bytes = static_cast<std::size_t>(clipped.Width()) * sizeof(uint32_t);
    int32_t runTop = -1, runBottom = -1;
    for (int32_t y = clipped.Top; y < clipped.Bottom; ++y) {
        uint32_t* shown = (SameSize() ? target.Row(y) : m_shown.ScanLine(y)) + clipped.Left;
        const uint32_t* source = client.ScanLine(y) + clipped.Left;
        if (!m_screenLost && std::memcmp(shown, source, bytes) == 0)
            continue;
        std::memcpy(shown, source, bytes);
        if (runTop >= 0 && y - runBottom >= RowGapBetweenAreas) {
            DrawArea(target, client, { clipped.Left, runTop, clipped.Right, runBottom });
            runTop = -1;
        }
        if (runTop < 0)
            runTop = y;
        runBottom = y + 1;
    }
    if (runTop >= 0)
        DrawArea(target, client, { clipped.Left, runTop, clipped.Right, runBottom });
}

void WindowPresenter::DrawArea(const PixelRows& target, const Bitmap32& client, const TRect& area)
{
    if (SameSize())
        m_updates.push_back({ area.Left, area.Top, area.Width(), area.Height() });
    else if (Doubled())
        DrawDoubled(target, client, area);
    else
        DrawShrunk(target, client, area);
}

void WindowPresenter::DrawDoubled(const PixelRows& target, const Bitmap32& client, const TRect& area)
{
    const TRect screen = Clipped({ 2 * area.Left, 2 * area.Top, 2 * area.Right, 2 * area.Bottom }, m_visible);
    if (screen.Empty())
        return;
    for (int32_t y = screen.Top; y < screen.Bottom; y += 2) {
        const uint32_t* source = client.ScanLine(y / 2);
        uint32_t* row = target.Row(y);
        for (int32_t x = screen.Left; x < screen.Right; ++x)
            row[x] = source[x / 2];
        if (y + 1 < screen.Bottom)
            std::memcpy(target.Row(y + 1) + screen.Left, row + screen.Left,
                static_cast<std::size_t>(screen.Width()) * sizeof(uint32_t));
    }
    m_updates.push_back({ screen.Left, screen.Top, screen.Width(), screen.Height() });
}

// Every screen pixel that covers part of `area` is computed whole, from all the client
// pixels under it, also those outside the area: a shrunk change leaves no seam.
void WindowPresenter::DrawShrunk(const PixelRows& target, const Bitmap32& client, const TRect& area)
{
    const auto firstCovering = [](int32_t from, int32_t logical, int32_t screen) {
        return static_cast<int32_t>(int64_t { from } * screen / logical);
    };
    const auto endCovering = [](int32_t to, int32_t logical, int32_t screen) {
        return static_cast<int32_t>((int64_t { to } * screen - 1) / logical + 1);
    };
    const TRect screen = Clipped({ firstCovering(area.Left, m_logical.Width, m_screen.Width),
                                     firstCovering(area.Top, m_logical.Height, m_screen.Height),
                                     endCovering(area.Right, m_logical.Width, m_screen.Width),
                                     endCovering(area.Bottom, m_logical.Height, m_screen.Height) },
        m_visible);
    if (screen.Empty())
        return;
    const int32_t firstColumn = m_columns.First[screen.Left];
    const int32_t lastX = screen.Right - 1;
    const int32_t endColumn = m_columns.First[lastX] + (m_columns.Offset[lastX + 1] - m_columns.Offset[lastX]);
    for (int32_t y = screen.Top; y < screen.Bottom; ++y) {
        // Down the rows first, over the columns that the screen pixels need...
        const int32_t firstRow = m_rows.First[y];
        const uint32_t* rowWeights = m_rows.Weight.data() + m_rows.Offset[y];
        const int32_t rowCount = m_rows.Offset[y + 1] - m_rows.Offset[y];
        for (int32_t column = firstColumn; column < endColumn; ++column) {
            uint64_t sum = 0;
            for (int32_t tap = 0; tap < rowCount; ++tap)
                sum += Spread(client.ScanLine(firstRow + tap)[column]) * rowWeights[tap];
            m_blendedRow[column] = Pack(sum);
        }
        // ...then along the blended row.
        uint32_t* row = target.Row(y);
        for (int32_t x = screen.Left; x < screen.Right; ++x) {
            const uint32_t* weights = m_columns.Weight.data() + m_columns.Offset[x];
            const int32_t count = m_columns.Offset[x + 1] - m_columns.Offset[x];
            const uint32_t* source = m_blendedRow.data() + m_columns.First[x];
            uint64_t sum = 0;
            for (int32_t tap = 0; tap < count; ++tap)
                sum += Spread(source[tap]) * weights[tap];
            row[x] = Pack(sum);
        }
    }
    m_updates.push_back({ screen.Left, screen.Top, screen.Width(), screen.Height() });
}
