/*
 * Resolves a font request to a file through fontconfig, has SDL_ttf render its glyphs, and keeps
 * their alpha as coverage bytes that text is later blended from. A request goes from FaceFor
 * through OpenFace, which searches the cache and on a miss runs MatchFont and then FontFace::Open.
 * Measuring and drawing both walk the text with NextGlyph and need neither library any more. The
 * cache has no lock of its own: FaceFor and OpenFacesAside join the worker thread before they
 * touch it, and that order keeps the two threads apart.
 */
#include "platform/Fonts.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"

namespace {

constexpr const char* FontPackage = "fonts-liberation2";
constexpr int32_t LargestPixelSize = 1024;

// Callers pass the problem without a final full stop, since the advice is appended after it. As
// this does not return, code after a failed check may rely on the check.
[[noreturn]] void ThrowFontError(const std::string& problem)
{
    throw EFontError(problem + "; install the Debian package " + FontPackage + ".");
}

std::string DescribeFont(const std::string& family, bool bold)
{
    return "\"" + family + "\"" + (bold ? " bold" : "");
}

using PatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

struct FontMatch {
    std::string File;
    bool IsBold = false;
};

// The && chain stops at the first step that fails, so one test covers them all. The
// configuration's substitutions run before the defaults are filled in; FcFontMatch expects both to
// have been applied.
PatternPtr MakeRequest(const std::string& family, bool bold)
{
    PatternPtr request(FcPatternCreate(), &FcPatternDestroy);
    if (!request)
        ThrowFontError("fontconfig could not create a request for the font " + DescribeFont(family, bold));
    const auto* name = reinterpret_cast<const FcChar8*>(family.c_str());
    const bool filled = FcPatternAddString(request.get(), FC_FAMILY, name)
        && FcPatternAddInteger(request.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR)
        && FcPatternAddInteger(request.get(), FC_SLANT, FC_SLANT_ROMAN)
        && FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue)
        && FcConfigSubstitute(nullptr, request.get(), FcMatchPattern);
    if (!filled)
        ThrowFontError("fontconfig could not prepare a request for the font " + DescribeFont(family, bold));
    FcDefaultSubstitute(request.get());
    return request;
}

// fontconfig hands back what it holds only in FcFini; leak checkers would report it otherwise.
// FcFini stops the process on an assertion while another user of fontconfig still holds its
// caches: pango, through which the window decorations SDL draws under Wayland (libdecor)
// write their titles, keeps its own for as long as the process lives.
void FinishFontconfig()
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so this asks
    // whether pango is present without loading it.
    if (::dlopen("libpangoft2-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr)
        return;
    FcFini();
}

void EnsureFontconfigInitialised(const std::string& family, bool bold)
{
    static bool initialised = false;
    if (initialised)
        return;
    if (!FcInit())
        ThrowFontError("fontconfig could not be initialised to find the font " + DescribeFont(family, bold));
    // Registered only after FcInit has succeeded, and once, because the flag set next ends later
    // calls early. A failed start leaves the flag false, so the next request tries again.
    std::atexit(FinishFontconfig);
    initialised = true;
}

FontMatch MatchFont(const std::string& family, bool bold)
{
    EnsureFontconfigInitialised(family, bold);
    PatternPtr request = MakeRequest(family, bold);
    FcResult result = FcResultNoMatch;
    // fontconfig answers with the closest font it has, so an unknown family normally yields a
    // substitute and not a failure.
    PatternPtr match(FcFontMatch(nullptr, request.get(), &result), &FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || result != FcResultMatch || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch
        || file == nullptr)
        ThrowFontError("No font file matches the font " + DescribeFont(family, bold));
    int weight = FC_WEIGHT_REGULAR;
    // Without a stated weight the face counts as regular, so a bold request gets synthesised bold.
    if (FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight) != FcResultMatch)
        weight = FC_WEIGHT_REGULAR;
    // The string belongs to the match pattern, which is freed on return, so the path is copied.
    std::string path(reinterpret_cast<const char*>(file));
    // With an error code the check returns false for an unreadable path and does not throw a
    // filesystem exception, so callers still see EFontError.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        ThrowFontError("The font file " + path + " found for the font " + DescribeFont(family, bold)
            + " does not exist");
    // Demibold and heavier count as bold, which keeps OpenFace from emboldening them a second
    // time.
    return { path, weight >= FC_WEIGHT_DEMIBOLD };
}

void EnsureTtfInitialised()
{
    // SDL_ttf counts its initialisations, so one of our own keeps it up whatever others do.
    static bool initialised = false;
    if (initialised)
        return;
    if (TTF_Init() != 0)
        ThrowFontError(std::string("SDL_ttf could not be initialised (") + TTF_GetError() + ")");
    initialised = true;
}

using FontPtr = std::unique_ptr<TTF_Font, decltype(&TTF_CloseFont)>;
using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// The ink of one rendered glyph: its box within the surface and the surface's pen origin.
struct InkBox {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Renders in white, so the alpha channel alone carries the coverage. Other pixel formats are
// converted to ARGB8888 because AlphaAt reads alpha from the top byte. The result is null when
// rendering or converting fails, and Open then skips the ink.
SurfacePtr RenderGlyph(TTF_Font* font, uint32_t code)
{
    SurfacePtr rendered(TTF_RenderGlyph32_Blended(font, code, SDL_Color { 255, 255, 255, 255 }), &SDL_FreeSurface);
    if (!rendered || rendered->format->format == SDL_PIXELFORMAT_ARGB8888)
        return rendered;
    return SurfacePtr(SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0), &SDL_FreeSurface);
}

uint8_t AlphaAt(const SDL_Surface& surface, int32_t x, int32_t y)
{
    // Rows are stepped by the pitch in bytes, which may exceed the width times four.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface.pixels) + y * surface.pitch);
    return static_cast<uint8_t>(row[x] >> 24);
}

// The box starts inside out and shrinks onto the pixels with non-zero alpha: ink in columns 2 to 5
// gives Left 2 and Width 4. If no pixel has ink, right stays -1 and the empty box is returned,
// which Open recognises by its zero width.
InkBox FindInk(const SDL_Surface& surface)
{
    int32_t left = surface.w, right = -1, top = surface.h, bottom = -1;
    for (int32_t y = 0; y < surface.h; ++y) {
        for (int32_t x = 0; x < surface.w; ++x) {
            if (AlphaAt(surface, x, y) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

// One surface locked for reading for as long as this lives.
class SurfaceLock {
public:
    // Borrows the surface, which must outlive the lock. In Open the lock is declared after the
    // surface's owner, so it is released before the surface is freed.
    explicit SurfaceLock(SDL_Surface* surface) : m_surface(surface)
    {
        // A surface that needs no locking counts as locked; the destructor repeats the test so
        // that it unlocks only what was locked here.
        m_locked = !SDL_MUSTLOCK(surface) || SDL_LockSurface(surface) == 0;
    }
    ~SurfaceLock()
    {
        if (m_locked && SDL_MUSTLOCK(m_surface))
            SDL_UnlockSurface(m_surface);
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    SDL_Surface* m_surface;
    bool m_locked = false;
};

// channel = src·a + dst·(255 − a), divided by 255 with rounding.
uint32_t BlendChannel(uint32_t source, uint32_t destination, uint32_t alpha)
{
    // Adding 128 rounds, and the two shifts replace the division by 255. Source 255 over 0 at
    // alpha 128 gives 32640 + 128 = 32768, then (32768 + 128) >> 8 = 128. The inputs must lie
    // within 0 to 255.
    const uint32_t sum = source * alpha + destination * (255 - alpha) + 128;
    return (sum + (sum >> 8)) >> 8;
}

// Blends red, green and blue separately; the top byte of the result is zero whatever the inputs
// held there.
uint32_t BlendPixel(uint32_t source, uint32_t destination, uint32_t alpha)
{
    return BlendChannel(source >> 16 & 0xFF, destination >> 16 & 0xFF, alpha) << 16
        | BlendChannel(source >> 8 & 0xFF, destination >> 8 & 0xFF, alpha) << 8
        | BlendChannel(source & 0xFF, destination & 0xFF, alpha);
}

// The key is the request as it was made, not the file found, so two names that lead to the same
// file get a face each.
struct CachedFace {
    std::string Name;
    bool Bold = false;
    int32_t Size = 0;
    FontFace Face;
};

// Entries sit behind pointers so that the references OpenFace hands out stay valid when the vector
// grows.
std::vector<std::unique_ptr<CachedFace>>& FaceCache()
{
    static std::vector<std::unique_ptr<CachedFace>> cache;
    return cache;
}

} // namespace

std::string FindFontFile(const std::string& family, bool bold)
{
    return MatchFont(family, bold).File;
}

// Adding 36, half of 72, rounds to the nearest pixel: 11 points give (1056 + 36) / 72 = 15, while
// -13 gives 13. The 64-bit arithmetic keeps extreme sizes from overflowing before the clamp, which
// also turns 0 into 1.
int32_t PointsToPixels(int32_t points)
{
    // Negative sizes are pixel heights already, as on the desktop.
    const int64_t pixels = points < 0 ? -static_cast<int64_t>(points) : (static_cast<int64_t>(points) * 96 + 36) / 72;
    return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, LargestPixelSize));
}

FontFace FontFace::Open(const std::string& file, int32_t pixels, bool synthesiseBold)
{
    EnsureTtfInitialised();
    FontPtr font(TTF_OpenFont(file.c_str(), pixels), &TTF_CloseFont);
    if (!font)
        ThrowFontError("The font file " + file + " could not be opened (" + TTF_GetError() + ")");
    // The style is set before any metrics are read, so that advances and bearings are those of the
    // emboldened glyphs.
    if (synthesiseBold)
        TTF_SetFontStyle(font.get(), TTF_STYLE_BOLD);
    // Text is composed glyph by glyph from advances alone.
    TTF_SetFontKerning(font.get(), 0);

    FontFace face;
    const int32_t ascent = TTF_FontAscent(font.get());
    int32_t above = ascent;
    // SDL_ttf reports the descent as a negative number, hence the sign change.
    int32_t below = -TTF_FontDescent(font.get());
    for (int code = FirstPrintable; code <= LastPrintable; ++code) {
        Glyph& glyph = face.m_glyphs[code - FirstPrintable];
        int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
        // A glyph that fails here keeps its zero advance and size; one that fails later keeps its
        // advance and is measured but leaves no ink.
        if (TTF_GlyphMetrics32(font.get(), static_cast<uint32_t>(code), &minX, &maxX, &minY, &maxY, &advance) != 0)
            continue;
        glyph.Advance = std::max(advance, 0);
        SurfacePtr surface = RenderGlyph(font.get(), static_cast<uint32_t>(code));
        if (!surface)
            continue;
        SurfaceLock lock(surface.get());
        if (!lock.Locked())
            continue;
        const InkBox ink = FindInk(*surface);
        if (ink.Width == 0)
            continue;
        // The surface puts the pen where a negative left bearing ends and the baseline at the
        // ascent, or lower when the glyph rises above it.
        const int32_t penColumn = std::max(0, -minX);
        const int32_t baselineRow = std::max(ascent, maxY);
        // With minX = -2 the pen is in column 2, so ink starting in column 0 gets Left = -2.
        glyph.Left = ink.Left - penColumn;
        // Counted from the baseline for now, negative above it: ink from row 3 with the baseline
        // at row 12 gives -9.
        glyph.Top = ink.Top - baselineRow;
        glyph.Width = ink.Width;
        glyph.Height = ink.Height;
        // Must be read before the coverage is appended, as the buffer's current size is where this
        // glyph's rows begin.
        glyph.Offset = face.m_coverage.size();
        for (int32_t y = ink.Top; y < ink.Top + ink.Height; ++y)
            for (int32_t x = ink.Left; x < ink.Left + ink.Width; ++x)
                face.m_coverage.push_back(AlphaAt(*surface, x, y));
        above = std::max(above, -glyph.Top);
        below = std::max(below, glyph.Top + glyph.Height);
    }
    face.m_baseline = above;
    face.m_lineHeight = above + below;
    // Moves each Top from the baseline to the top of the line, which is possible only now that the
    // tallest glyph is known: -9 with 12 rows above becomes 3.
    for (Glyph& glyph : face.m_glyphs)
        glyph.Top += above;
    return face;
}

// Moves the index past the bytes it consumes and returns null only at the end of the text. The two
// bytes 0xC3 0xA9 yield one placeholder: the first maps to it and the second is skipped on the
// next call.
const FontFace::Glyph* FontFace::NextGlyph(std::string_view text, std::size_t& index) const
{
    while (index < text.size()) {
        const auto byte = static_cast<unsigned char>(text[index++]);
        if (byte >= 0x80 && byte < 0xC0)
            continue;
        const int code = byte >= FirstPrintable && byte <= LastPrintable ? byte : Placeholder;
        return &m_glyphs[code - FirstPrintable];
    }
    return nullptr;
}

int32_t FontFace::TextWidth(std::string_view text) const
{
    int64_t width = 0;
    std::size_t index = 0;
    while (const Glyph* glyph = NextGlyph(text, index))
        width += glyph->Advance;
    return static_cast<int32_t>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
}

// For a single glyph with Left -1, Width 6 and Advance 5 the ink spans [-1, 5) and the pen ends at
// 5, so the result is {-1, 6}. Empty text gives {0, 1}.
std::pair<int64_t, int64_t> FontFace::TextReach(std::string_view text) const
{
    int64_t first = 0, penX = 0, end = 0;
    std::size_t index = 0;
    while (const Glyph* glyph = NextGlyph(text, index)) {
        if (glyph->Width > 0) {
            first = std::min(first, penX + glyph->Left);
            end = std::max(end, penX + glyph->Left + glyph->Width);
        }
        penX += glyph->Advance;
    }
    // DrawText stops at the first character whose pen lies at or past the clip's right edge.
    return { first, std::max(end, penX + 1) };
}

void FontFace::DrawText(Bitmap32& target, int32_t x, int32_t y, std::string_view text, uint32_t pixel,
    const TextClip& clip) const
{
    // Intersecting the clip with the bitmap here is what keeps BlendGlyph's row and column indices
    // within the target.
    const TextClip visible { std::max(clip.Left, 0), std::max(clip.Top, 0), std::min(clip.Right, target.Width()),
        std::min(clip.Bottom, target.Height()) };
    if (visible.Left >= visible.Right || visible.Top >= visible.Bottom)
        return;
    // The pen is 64 bits wide so that a long text cannot overflow it.
    int64_t penX = x;
    std::size_t index = 0;
    while (const Glyph* glyph = NextGlyph(text, index)) {
        // Glyphs left of the clip still move the pen, but the walk ends at the first one that
        // would start beyond the right edge.
        if (penX + glyph->Left >= visible.Right)
            break;
        BlendGlyph(target, penX, y, *glyph, pixel, visible);
        penX += glyph->Advance;
    }
}

void FontFace::BlendGlyph(Bitmap32& target, int64_t penX, int64_t lineTop, const Glyph& glyph, uint32_t pixel,
    const TextClip& visible) const
{
    const int64_t glyphLeft = penX + glyph.Left;
    const int64_t glyphTop = lineTop + glyph.Top;
    const int64_t left = std::max<int64_t>(glyphLeft, visible.Left);
    const int64_t right = std::min<int64_t>(glyphLeft + glyph.Width, visible.Right);
    const int64_t top = std::max<int64_t>(glyphTop, visible.Top);
    const int64_t bottom = std::min<int64_t>(glyphTop + glyph.Height, visible.Bottom);
    for (int64_t row = top; row < bottom; ++row) {
        // Skips the clipped rows and columns of the glyph's coverage: in a glyph 6 wide, its
        // second row with 2 columns cut off starts at 1 * 6 + 2 = 8.
        const uint8_t* coverage = m_coverage.data() + glyph.Offset
            + static_cast<std::size_t>((row - glyphTop) * glyph.Width + (left - glyphLeft));
        uint32_t* line = target.ScanLine(static_cast<int32_t>(row));
        for (int64_t column = left; column < right; ++column, ++coverage) {
            if (*coverage == 0)
                continue;
            // Full coverage stores the colour directly; anything less is mixed with what the
            // bitmap already holds.
            line[column] = *coverage == 255 ? pixel : BlendPixel(pixel, line[column], *coverage);
        }
    }
}

namespace {

// The worker that opens faces ahead of their first use; FaceFor waits for it.
std::jthread& FacesAside()
{
    static std::jthread worker;
    return worker;
}

// The entry is added only after matching and opening have succeeded, so a failure leaves no trace
// in the cache and the next call tries again.
const FontFace& OpenFace(const TFont& font)
{
    auto& cache = FaceCache();
    for (const auto& entry : cache)
        if (entry->Size == font.Size && entry->Bold == font.Bold && entry->Name == font.Name)
            return entry->Face;
    const FontMatch match = MatchFont(font.Name, font.Bold);
    cache.push_back(std::make_unique<CachedFace>(CachedFace { font.Name, font.Bold, font.Size,
        FontFace::Open(match.File, PointsToPixels(font.Size), font.Bold && !match.IsBold) }));
    return cache.back()->Face;
}

} // namespace

void OpenFacesAside(std::vector<TFont> fonts)
{
    // An earlier worker may still be filling the cache, so it has to finish before this thread
    // touches the cache.
    AwaitFacesAside();
    // Made first, so that the cache outlives the worker's thread at exit.
    FaceCache();
    // The list is moved into the closure, so the thread owns its fonts after this function
    // returns.
    FacesAside() = std::jthread([fonts = std::move(fonts)] {
        // An exception leaving the thread's function would end the program. The first font that
        // fails also ends the loop, and those after it are opened on first use.
        try {
            for (const TFont& font : fonts)
                OpenFace(font);
        } catch (const EFontError&) {
            // The first FaceFor tries again and reports it where the program can say so.
        }
    });
}

void AwaitFacesAside()
{
    // False when no worker was started or it has already been joined, so repeated calls cost
    // little. The join also makes the faces the worker stored visible to the caller.
    if (FacesAside().joinable())
        FacesAside().join();
}

const FontFace& FaceFor(const TFont& font)
{
    AwaitFacesAside();
    return OpenFace(font);
}
