#include "platform/WindowPresenter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "main/WorkerPool.h"
#include "platform/PagesInMemory.h"
#include "platform/RowRuns.h"
#include "platform/WindowExposures.h"

namespace {

// The threads that share out a large shrink, made when the first window is shrunk; a few
// are enough to keep a shrunk window as quick as one shown at its own size.
constexpr int32_t MostShrinkThreads = 4;
// Screen rows a thread takes at a time.
constexpr int32_t RowsPerShrinkPiece = 8;

WorkerPool& ShrinkPool()
{
    static WorkerPool pool(std::min(CoreCount(), MostShrinkThreads) - 1);
    return pool;
}

// A surface's pages are written once each, a piece of this many bytes at a time per thread.
constexpr std::size_t SmallestPageBytes = 4096;
constexpr std::size_t BytesPerTouchPiece = 64 * SmallestPageBytes;
// Client rows a thread copies into the surface at a time (about 300 KB of a wide window).
constexpr int32_t RowsPerCopyPiece = 64;

// Room for the updates of a typical present, reserved once.
constexpr std::size_t ExpectedUpdates = 16;
// The weights of the client pixels under one screen pixel add up to this.
constexpr uint32_t WeightBits = 12;
constexpr uint32_t WeightTotal = 1u << WeightBits;
TRect Clipped(const TRect& rect, TSize size)
{
    return { std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, size.Width),
        std::min(rect.Bottom, size.Height) };
}

constexpr uint32_t Half = WeightTotal / 2;
// Weights go into signed 16-bit lanes, two neighbours' at a time.
static_assert(WeightTotal <= INT16_MAX);

// out[i] = the weighed sum of rows[0..count)[i], for the bytes of a run of pixels: each
// channel on its own. `weights` has an even number of entries (0 past `count`).
void BlendRows(const uint8_t* const* rows, const uint16_t* weights, int32_t count, std::size_t bytes, uint8_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: two rows' bytes paired in 16-bit lanes, multiplied by the
    // two weights and summed in one step.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        __m128i sums[4];
        for (__m128i& sum : sums)
            sum = _mm_set1_epi32(static_cast<int>(Half));
        for (int32_t tap = 0; tap < count; tap += 2) {
            const uint8_t* first = rows[tap];
            const uint8_t* second = rows[std::min(tap + 1, count - 1)];  // at weight 0 past the end
            const __m128i weighs = _mm_set1_epi32(static_cast<int>(weights[tap] | (uint32_t { weights[tap + 1] } << 16)));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
            const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), weighs));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), weighs));
            sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), weighs));
            sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), weighs));
        }
        for (__m128i& sum : sums)
            sum = _mm_srli_epi32(sum, WeightBits);
        const __m128i packed
            = _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < bytes; ++i) {
        uint32_t sum = Half;
        for (int32_t tap = 0; tap < count; ++tap)
            sum += uint32_t { rows[tap][i] } * weights[tap];
        out[i] = static_cast<uint8_t>(sum >> WeightBits);
    }
}

// Screen pixels [from, to) of one row, each the weighed sum of the blended row's pixels
// from first[x] on, channel by channel; `weights` holds `stride` of them per screen pixel.
void BlendColumns(const uint8_t* blended, const int32_t* first, const uint16_t* weights, int32_t stride,
    int32_t from, int32_t to, uint8_t* out)
{
    constexpr int Channels = sizeof(uint32_t);
#if defined(__SSE2__)
    // Two neighbours at a time: their channels paired in 16-bit lanes, multiplied by the two
    // weights and summed in one step, four channels at once.
    const __m128i zero = _mm_setzero_si128();
    for (int32_t x = from; x < to; ++x) {
        const uint8_t* source = blended + static_cast<std::ptrdiff_t>(first[x]) * Channels;
        const uint16_t* weight = weights + static_cast<std::ptrdiff_t>(x) * stride;
        __m128i sum = _mm_set1_epi32(static_cast<int>(Half));
        for (int32_t pair = 0; pair < stride; pair += 2) {
            // Most screen pixels cover fewer neighbours than the most any covers.
            if ((weight[pair] | weight[pair + 1]) == 0)
                continue;
            const __m128i two = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + pair * Channels)), zero);
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            const __m128i weighs = _mm_set1_epi32(static_cast<int>(weight[pair] | (uint32_t { weight[pair + 1] } << 16)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, weighs));
        }
        const __m128i channels = _mm_srli_epi32(sum, WeightBits);
        const int pixel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(channels, zero), zero));
        std::memcpy(out + static_cast<std::ptrdiff_t>(x) * Channels, &pixel, sizeof pixel);
    }
#else
    for (int32_t x = from; x < to; ++x) {
        const uint8_t* source = blended + static_cast<std::ptrdiff_t>(first[x]) * Channels;
        const uint16_t* weight = weights + static_cast<std::ptrdiff_t>(x) * stride;
        for (int channel = 0; channel < Channels; ++channel) {
            uint32_t sum = Half;
            for (int32_t tap = 0; tap < stride; ++tap)
                sum += uint32_t { source[tap * Channels + channel] } * weight[tap];
            out[static_cast<std::ptrdiff_t>(x) * Channels + channel] = static_cast<uint8_t>(sum >> WeightBits);
        }
    }
#endif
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
    Count = 0;
    Stride = 0;
    First.clear();
    Weight.clear();
    if (logical <= 0 || screen <= 0)
        return;
    const auto firstPixel = [&](int64_t x) { return x * logical / screen; };
    const auto lastPixel = [&](int64_t x) { return ((x + 1) * logical - 1) / screen; };
    for (int64_t x = 0; x < screen; ++x)
        Count = std::max(Count, static_cast<int32_t>(lastPixel(x) - firstPixel(x) + 1));
    Stride = Count + Count % 2;
    Weight.assign(static_cast<std::size_t>(screen) * Stride, 0);
    for (int64_t x = 0; x < screen; ++x) {
        const int64_t start = x * logical, end = start + logical;
        // Every screen pixel reads Count pixels; near the end they start earlier.
        const int64_t first = std::min<int64_t>(firstPixel(x), logical - Count);
        First.push_back(static_cast<int32_t>(first));
        uint16_t* weights = Weight.data() + x * Stride;
        int64_t largest = firstPixel(x) - first;
        uint32_t given = 0;
        for (int64_t i = firstPixel(x); i <= lastPixel(x); ++i) {
            const int64_t overlap = std::min((i + 1) * screen, end) - std::max(i * screen, start);
            const auto weight = static_cast<uint16_t>(overlap * WeightTotal / logical);
            if (weight > weights[largest])
                largest = i - first;
            weights[i - first] = weight;
            given += weight;
        }
        // What rounding down left over goes to the pixel that counts most.
        weights[largest] = static_cast<uint16_t>(weights[largest] + WeightTotal - given);
    }
}

WindowPresenter::WindowPresenter()
{
    m_updates.reserve(ExpectedUpdates);
}

// The client is not touched here: it may be gone already.
WindowPresenter::~WindowPresenter()
{
    if (m_watchedWindow != 0)
        SDL_DelEventWatch(&WatchSize, this);
}

void WindowPresenter::SetScreenSize(TSize logical, TSize screen)
{
    if (logical == m_logical && screen == m_screen)
        return;
    GiveBack();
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
    m_lanes.resize(static_cast<std::size_t>(ShrinkPool().Capacity()));
    for (ShrinkLane& lane : m_lanes) {
        lane.RowBytes.assign(static_cast<std::size_t>(m_rows.Count), nullptr);
        // With room for the pixel after the last, which an even stride reads at weight 0.
        lane.Blended.assign((static_cast<std::size_t>(std::max(logical.Width, 0)) + 1) * sizeof(uint32_t), 0);
    }
}

TPoint WindowPresenter::ToClient(int32_t x, int32_t y) const
{
    if (SameSize() || m_screen.Width <= 0 || m_screen.Height <= 0)
        return { x, y };
    return { ToLogical(x, m_logical.Width, m_screen.Width), ToLogical(y, m_logical.Height, m_screen.Height) };
}

SDL_Surface* WindowPresenter::AcquireSurface(SDL_Window* window)
{
    // Watched from the first surface on: SDL reports the size change as that surface becomes
    // invalid, and frees it at the next SDL_GetWindowSurface, where a new one may take the
    // same address.
    if (m_watchedWindow == 0 && (m_watchedWindow = SDL_GetWindowID(window)) != 0)
        SDL_AddEventWatch(&WatchSize, this);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr)
        return nullptr;
    const TSize size { surface->w, surface->h };
    if (surface != m_surface || surface->pixels != m_surfacePixels || size != m_surfaceSize) {
        m_surface = surface;
        m_surfacePixels = surface->pixels;
        m_surfaceSize = size;
        m_screenLost = true;
    }
    return surface;
}

struct WindowPresenter::TouchJob {
    uint8_t* Bytes;
    std::size_t Size;
    std::atomic<std::size_t> NextPiece;
};

// One thread's part: pieces of pages until none are left.
void WindowPresenter::TouchPart(void* context, int32_t)
{
    auto& job = *static_cast<TouchJob*>(context);
    for (;;) {
        const std::size_t start = job.NextPiece.fetch_add(BytesPerTouchPiece, std::memory_order_relaxed);
        if (start >= job.Size)
            return;
        const std::size_t end = std::min(start + BytesPerTouchPiece, job.Size);
        for (std::size_t at = start; at < end; at += SmallestPageBytes)
            job.Bytes[at] = 0;
    }
}

struct WindowPresenter::CopyJob {
    const Bitmap32& Client;
    const SDL_Surface& Surface;
    std::atomic<int32_t> NextRow;
};

// One thread's part: pieces of client rows until none are left.
void WindowPresenter::CopyPart(void* context, int32_t)
{
    auto& job = *static_cast<CopyJob*>(context);
    const auto width = static_cast<std::size_t>(job.Client.Width());
    for (;;) {
        const int32_t top = job.NextRow.fetch_add(RowsPerCopyPiece, std::memory_order_relaxed);
        if (top >= job.Client.Height())
            return;
        for (int32_t y = top; y < std::min(top + RowsPerCopyPiece, job.Client.Height()); ++y) {
            auto* row = static_cast<uint8_t*>(job.Surface.pixels) + static_cast<std::ptrdiff_t>(y) * job.Surface.pitch;
            CopyPixels(reinterpret_cast<uint32_t*>(row), job.Client.ScanLine(y), width);
        }
    }
}

void WindowPresenter::Prepare(SDL_Window* window, Bitmap32& client, bool erased)
{
    FollowClientSize(client);
    SDL_Surface* surface = AcquireSurface(window);
    // Written only when the next present draws every pixel; a locked surface is the driver's.
    if (surface == nullptr || !m_screenLost || SDL_MUSTLOCK(surface) || surface->pixels == nullptr
        || HoldsClient(*surface, client))
        return;
    const bool held = CanHold(*surface, client);
    if (held && !erased) {
        CopyJob job { client, *surface, { 0 } };
        ShrinkPool().Run(ShrinkPool().Capacity(), &CopyPart, &job);
    } else {
        TouchJob job { static_cast<uint8_t*>(surface->pixels),
            static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(std::max(surface->h, 0)), { 0 } };
        // Passed over where every page is resident, which here means written by the driver
        // (the offscreen driver fills each new surface; a fresh X11 segment is not resident).
        if (!PagesInMemory(job.Bytes, job.Size, m_residentPages))
            ShrinkPool().Run(ShrinkPool().Capacity(), &TouchPart, &job);
    }
    if (held)
        Hold(*surface, client, true);
}

void WindowPresenter::FollowClientSize(const Bitmap32& client)
{
    const TSize clientSize { client.Width(), client.Height() };
    if (clientSize != m_logical)
        SetScreenSize(clientSize, clientSize);
}

bool WindowPresenter::CanHold(const SDL_Surface& surface, const Bitmap32& client) const
{
    // The callers have followed the client's size: m_logical is it.
    return SameSize() && client.Owner() == nullptr && client.Width() > 0
        && client.Height() > 0 && surface.w == client.Width() && surface.h == client.Height()
        && surface.format->format == SDL_PIXELFORMAT_RGB888 && (surface.flags & SDL_RLEACCEL) == 0
        && surface.pixels != nullptr
        // Rows one after another, as in the client's own storage, which a picture's save reads
        // as one block.
        && static_cast<int64_t>(surface.pitch) == int64_t { surface.w } * static_cast<int64_t>(sizeof(uint32_t));
}

bool WindowPresenter::HoldsClient(const SDL_Surface& surface, const Bitmap32& client) const
{
    return m_held == &client && &surface == m_surface && client.ExternalStorage() == surface.pixels
        && surface.pixels != nullptr;
}

bool WindowPresenter::TakeIn(SDL_Window* window, Bitmap32& client)
{
    FollowClientSize(client);
    SDL_Surface* surface = window != nullptr ? AcquireSurface(window) : nullptr;
    if (surface == nullptr)
        return false;
    if (HoldsClient(*surface, client))
        return true;
    if (!CanHold(*surface, client))
        return false;
    Hold(*surface, client, false);
    return true;
}

void WindowPresenter::Hold(SDL_Surface& surface, Bitmap32& client, bool copied)
{
    GiveBack();
    client.UseExternalStorage(static_cast<uint32_t*>(surface.pixels),
        static_cast<std::size_t>(surface.pitch) / sizeof(uint32_t), copied);
    m_held = &client;
    // What the screen shows need not be the surface's pixels now.
    m_screenLost = true;
}

void WindowPresenter::GiveBack()
{
    if (m_held == nullptr)
        return;
    Bitmap32& client = *m_held;
    m_held = nullptr;
    client.UseOwnStorage();
}

// Called on the thread that sends an event, which for window events is the one that
// presents.
int WindowPresenter::WatchSize(void* context, SDL_Event* event)
{
    auto& presenter = *static_cast<WindowPresenter*>(context);
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED
        && event->window.windowID == presenter.m_watchedWindow) {
        presenter.GiveBack();
        // SDL makes the surface again at the next SDL_GetWindowSurface: nothing it shows is known.
        presenter.m_surface = nullptr;
        presenter.m_screenLost = true;
    }
    return 0;
}

void WindowPresenter::PresentInPlace(SDL_Window* window, const SDL_Surface& surface, std::span<const TRect> changed)
{
    m_updates.clear();
    if (m_screenLost) {
        m_updates.push_back({ 0, 0, surface.w, surface.h });
    } else {
        for (const TRect& rect : changed) {
            const TRect clipped = Clipped(rect, m_logical);
            if (!clipped.Empty())
                m_updates.push_back({ clipped.Left, clipped.Top, clipped.Width(), clipped.Height() });
        }
    }
    SendUpdates(window);
}

void WindowPresenter::SendUpdates(SDL_Window* window)
{
    if (m_updates.empty())
        return;
    // Still set here only when the whole window was drawn.
    const bool whole = m_screenLost;
    const uint64_t mark = whole ? MarkBeforeWholeUpdate(window) : 0;
    if (SDL_UpdateWindowSurfaceRects(window, m_updates.data(), static_cast<int>(m_updates.size())) == 0) {
        m_screenLost = false;
        if (whole)
            ShownWholeFrom(window, mark);
    }
}

bool WindowPresenter::Present(
    SDL_Window* window, const Bitmap32& client, std::span<const TRect> changed, TColor background)
{
    FollowClientSize(client);
    SDL_Surface* surface = AcquireSurface(window);
    if (surface == nullptr)
        return false;
    if (HoldsClient(*surface, client)) {
        PresentInPlace(window, *surface, changed);
        return true;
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
    SendUpdates(window);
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
    const auto copyChanged = [&](int32_t y) {
        uint32_t* shown = (SameSize() ? target.Row(y) : m_shown.ScanLine(y)) + clipped.Left;
        const uint32_t* source = client.ScanLine(y) + clipped.Left;
        if (!m_screenLost && std::memcmp(shown, source, bytes) == 0)
            return false;
        CopyPixels(shown, source, static_cast<std::size_t>(clipped.Width()));
        return true;
    };
    ForEachRunOfChangedRows(clipped.Top, clipped.Bottom, copyChanged, [&](int32_t runTop, int32_t runBottom) {
        DrawArea(target, client, { clipped.Left, runTop, clipped.Right, runBottom });
    });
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
        // Whole pairs first, one 8-byte store each; then the odd last column of a clipped row.
        const int32_t pairsEnd = screen.Left + (screen.Width() & ~1);
        for (int32_t x = screen.Left; x < pairsEnd; x += 2) {
            const uint32_t pixel = source[x / 2];
            const uint32_t twice[2] { pixel, pixel };
            std::memcpy(row + x, twice, sizeof twice);
        }
        if (pairsEnd < screen.Right)
            row[pairsEnd] = source[pairsEnd / 2];
        if (y + 1 < screen.Bottom)
            CopyPixels(target.Row(y + 1) + screen.Left, row + screen.Left, static_cast<std::size_t>(screen.Width()));
    }
    m_updates.push_back({ screen.Left, screen.Top, screen.Width(), screen.Height() });
}

struct WindowPresenter::ShrinkJob {
    WindowPresenter& Presenter;
    const PixelRows& Target;
    const Bitmap32& Client;
    TRect Screen;
    int32_t FirstColumn;
    std::size_t Bytes;
    std::atomic<int32_t> NextRow;
};

// One thread's part of a shrink: pieces of rows until none are left.
void WindowPresenter::ShrinkPart(void* context, int32_t participant)
{
    auto& job = *static_cast<ShrinkJob*>(context);
    ShrinkLane& lane = job.Presenter.m_lanes[static_cast<std::size_t>(participant)];
    for (;;) {
        const int32_t top = job.NextRow.fetch_add(RowsPerShrinkPiece, std::memory_order_relaxed);
        if (top >= job.Screen.Bottom)
            return;
        for (int32_t y = top; y < std::min(top + RowsPerShrinkPiece, job.Screen.Bottom); ++y)
            job.Presenter.ShrinkRow(lane, job, y);
    }
}

void WindowPresenter::ShrinkRow(ShrinkLane& lane, const ShrinkJob& job, int32_t y) const
{
    const int32_t firstRow = m_rows.First[y];
    for (int32_t tap = 0; tap < m_rows.Count; ++tap)
        lane.RowBytes[tap] = reinterpret_cast<const uint8_t*>(job.Client.ScanLine(firstRow + tap) + job.FirstColumn);
    uint8_t* blended = lane.Blended.data() + static_cast<std::size_t>(job.FirstColumn) * sizeof(uint32_t);
    BlendRows(lane.RowBytes.data(), m_rows.Weight.data() + static_cast<std::ptrdiff_t>(y) * m_rows.Stride,
        m_rows.Count, job.Bytes, blended);
    BlendColumns(lane.Blended.data(), m_columns.First.data(), m_columns.Weight.data(), m_columns.Stride,
        job.Screen.Left, job.Screen.Right, reinterpret_cast<uint8_t*>(job.Target.Row(y)));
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
    // Down the rows first, over the columns that the screen pixels need, then along them.
    const int32_t firstColumn = m_columns.First[screen.Left];
    const int32_t endColumn = m_columns.First[screen.Right - 1] + m_columns.Count;
    ShrinkJob job { *this, target, client, screen, firstColumn,
        static_cast<std::size_t>(endColumn - firstColumn) * sizeof(uint32_t), { screen.Top } };
    // A large change is shared out among threads; waking them costs more than a small one.
    if (screen.Height() >= RowsPerShrinkPiece * 4)
        ShrinkPool().Run(static_cast<int32_t>(m_lanes.size()), &ShrinkPart, &job);
    else
        ShrinkPart(&job, 0);
    m_updates.push_back({ screen.Left, screen.Top, screen.Width(), screen.Height() });
}
