// Font faces for the canvas: a family name is matched through fontconfig and opened with
// SDL_ttf once per (name, bold, size); later lookups reuse the open face.
#pragma once
#include <stdexcept>
#include <string>

struct TFont;

// Raised when no usable face can be found or opened; its message names the package to install.
class EFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path of the face fontconfig picks for a family name (bold or not). Throws EFontError.
std::string FindFontFile(const std::string& family, bool bold);

// Width and height in pixels of text in a font, as Canvas::TextWidth / TextHeight give them.
int MeasureTextWidth(const TFont& font, const std::string& text);
int MeasureTextHeight(const TFont& font, const std::string& text);
