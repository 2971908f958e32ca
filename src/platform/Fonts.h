// Font faces for the canvas: a family name is matched through fontconfig and opened with
// SDL_ttf once per (name, bold, size); later lookups reuse the face.
//
//   const FontFace& face = FaceFor(canvas.Font);   // may throw EFontError the first time
//   int32_t width = face.TextWidth("X");
//   face.DrawText(bitmap, x, y, "X", ColorToPixel(clRed), TextClip{ x, y, x + width, y + face.LineHeight() });
//
// Opening a face rasterises every printable ASCII glyph once (anti-aliased coverage), so
// measuring and drawing text afterwards only reads the cache and allocates nothing. Bytes
// outside printable ASCII are drawn as '?', one per UTF-8 sequence (continuation bytes are
// skipped). Faces live until the program ends. User-interface thread only, but for the
// faces opened aside:
//
//   OpenFacesAside({ PanelFont() });   // fontconfig and the rasterising on a worker thread
//   ...                                // while the display is set up
//   FaceFor(PanelFont());              // waits for the worker, then finds the face open
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Bitmap32;
struct TFont;

// Raised when no usable face can be found or opened; its message names the package to install.
class EFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path of the face fontconfig picks for a family name (bold or not), checked to be a
// regular file. Throws EFontError.
std::string FindFontFile(const std::string& family, bool bold);

// Pixel size of the em for a font size in points at 96 dots per inch (12 points = 16 pixels).
int32_t PointsToPixels(int32_t points);

// Pixels outside [Left, Right) × [Top, Bottom) are never written.
struct TextClip {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

class FontFace {
public:
    // Opens `file` at an em of `pixels` pixels and rasterises its glyphs; `synthesiseBold`
    // emboldens a regular face. Throws EFontError when the file does not open as a font.
    static FontFace Open(const std::string& file, int32_t pixels, bool synthesiseBold);

    // The height of a line of text: ascent plus descent, widened so that every printable
    // ASCII glyph lies inside it. The same for any text.
    int32_t LineHeight() const { return m_lineHeight; }
    // Rows from the top of a line to its baseline.
    int32_t Baseline() const { return m_baseline; }
    // The sum of the characters' advances.
    int32_t TextWidth(std::string_view text) const;
    // Columns [first, end), counted from where the text starts, that hold every pixel its
    // glyphs may cover and every pen position of its characters: drawing it clipped to
    // these writes what drawing it unclipped writes.
    std::pair<int64_t, int64_t> TextReach(std::string_view text) const;

    // Blends the text onto the bitmap in `pixel` (0x00RRGGBB), its line's top-left corner at
    // (x, y), clipped to `clip` and to the bitmap.
    void DrawText(Bitmap32& target, int32_t x, int32_t y, std::string_view text, uint32_t pixel,
        const TextClip& clip) const;

private:
    // Coverage of one glyph trimmed to its ink, placed relative to the pen and the line top.
    struct Glyph {
        int32_t Left = 0;
        int32_t Top = 0;
        int32_t Width = 0;
        int32_t Height = 0;
        int32_t Advance = 0;
        std::size_t Offset = 0; // into m_coverage
    };
    static constexpr int FirstPrintable = 32;
    static constexpr int LastPrintable = 126;
    static constexpr char Placeholder = '?';

    FontFace() = default;
    const Glyph* NextGlyph(std::string_view text, std::size_t& index) const;
    void BlendGlyph(Bitmap32& target, int64_t penX, int64_t lineTop, const Glyph& glyph, uint32_t pixel,
        const TextClip& visible) const;

    std::array<Glyph, LastPrintable - FirstPrintable + 1> m_glyphs {};
    std::vector<uint8_t> m_coverage;
    int32_t m_lineHeight = 0;
    int32_t m_baseline = 0;
};

// The face for a font's name, boldness and size, opened on first use. Throws EFontError.
const FontFace& FaceFor(const TFont& font);

// Opens the faces of `fonts` on a worker thread. Where that fails, the first FaceFor of the
// face tries again and throws what it finds.
void OpenFacesAside(std::vector<TFont> fonts);
// Waits until the worker is done; FaceFor does this by itself.
void AwaitFacesAside();
