// CharacterCell: the panel font ("Courier New" bold 12) and the size of its "X", the cell
// that the main window's layout and the resonator's text are measured in.
//
//   UsePanelFont(canvas.Font);           // face, weight and size; the colour stays
//   MeasureCharacterCell(canvas);        // sets CharWidth and CharHeight
#pragma once
#include <cstdint>

#include "platform/Canvas.h"

// The panel font with the default colour.
inline TFont PanelFont()
{
    return TFont { "Courier New", true, 12 };
}

inline void UsePanelFont(TFont& font)
{
    const TFont panel = PanelFont();
    font.Name = panel.Name;
    font.Bold = panel.Bold;
    font.Size = panel.Size;
}

extern uint32_t CharWidth;   // width of "X" in the panel font
extern uint32_t CharHeight;  // height of "X" in the panel font

// Puts the panel font on the canvas and measures the cell in it.
void MeasureCharacterCell(Canvas& canvas);
