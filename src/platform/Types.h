// Small value types shared by the platform layer and the windows built on it.
#pragma once
#include <algorithm>
#include <cstdint>

// A colour as the drawing calls take it: 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;

constexpr TColor RGBColor(uint32_t red, uint32_t green, uint32_t blue)
{
    return red | (green << 8) | (blue << 16);
}

// A colour turned into a 32-bit bitmap pixel, 0x00RRGGBB.
constexpr uint32_t ColorToPixel(TColor color)
{
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clBtnFace = RGBColor(240, 240, 240);
constexpr TColor clBtnShadow = RGBColor(160, 160, 160);
constexpr TColor clBtnHighlight = RGBColor(255, 255, 255);
constexpr TColor clBtnText = RGBColor(0, 0, 0);
constexpr TColor clWindowText = RGBColor(0, 0, 0);
constexpr TColor clSkyBlue = RGBColor(166, 202, 240);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clGreen = RGBColor(0, 128, 0);
constexpr TColor clBlue = RGBColor(0, 0, 255);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Modifier keys and held buttons at the time of an input event.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1u << 0;
constexpr TShiftState ssAlt = 1u << 1;
constexpr TShiftState ssCtrl = 1u << 2;
constexpr TShiftState ssLeft = 1u << 3;
constexpr TShiftState ssRight = 1u << 4;
constexpr TShiftState ssMiddle = 1u << 5;

enum class TCursor { crDefault, crArrow, crCross };

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

struct TSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TSize&) const = default;
};

// A rectangle of pixels: Left and Top inside, Right and Bottom just outside.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

// Every pixel of `inner` lies in `outer`.
inline bool Covers(const TRect& outer, const TRect& inner)
{
    return outer.Left <= inner.Left && outer.Top <= inner.Top && inner.Right <= outer.Right
        && inner.Bottom <= outer.Bottom;
}

// Some pixel lies in both.
inline bool Overlap(const TRect& a, const TRect& b)
{
    return !a.Empty() && !b.Empty() && a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The smallest rectangle that covers both; an empty one counts for nothing.
inline TRect Bounding(const TRect& a, const TRect& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return { std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
        std::max(a.Bottom, b.Bottom) };
}

// Virtual-key codes as the key handlers see them; letters and digits use their upper-case
// character code. The runs F1-F12, F13-F24 and NUMPAD0-NUMPAD9 are consecutive.
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;  // either Alt key
constexpr uint16_t VK_PAUSE = 19;
constexpr uint16_t VK_CAPITAL = 20;  // Caps Lock
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;  // Page Up
constexpr uint16_t VK_NEXT = 34;   // Page Down
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_NUMPAD0 = 96;
constexpr uint16_t VK_NUMPAD1 = 97;
constexpr uint16_t VK_MULTIPLY = 106;
constexpr uint16_t VK_ADD = 107;
constexpr uint16_t VK_SUBTRACT = 109;
constexpr uint16_t VK_DECIMAL = 110;
constexpr uint16_t VK_DIVIDE = 111;
constexpr uint16_t VK_F1 = 112;
constexpr uint16_t VK_F13 = 124;
// The punctuation keys of a US layout, named as the system names them.
constexpr uint16_t VK_OEM_1 = 186;       // ;
constexpr uint16_t VK_OEM_PLUS = 187;    // =
constexpr uint16_t VK_OEM_COMMA = 188;   // ,
constexpr uint16_t VK_OEM_MINUS = 189;   // -
constexpr uint16_t VK_OEM_PERIOD = 190;  // .
constexpr uint16_t VK_OEM_2 = 191;       // /
constexpr uint16_t VK_OEM_3 = 192;       // `
constexpr uint16_t VK_OEM_4 = 219;       // [
constexpr uint16_t VK_OEM_5 = 220;       // backslash
constexpr uint16_t VK_OEM_6 = 221;       // ]
constexpr uint16_t VK_OEM_7 = 222;       // '

// Window messages used by the program.
constexpr uint32_t WM_GETDLGCODE = 0x0087;
constexpr uint32_t MM_WIM_OPEN = 0x3BE;
constexpr uint32_t MM_WIM_CLOSE = 0x3BF;
constexpr uint32_t MM_WIM_DATA = 0x3C0;
constexpr uint32_t DLGC_WANTARROWS = 1;
constexpr uint32_t DLGC_WANTTAB = 2;

struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};
