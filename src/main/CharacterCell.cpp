/*
 * Sets the font, then measures; both globals stay 0 until the first call.
 */
#include "main/CharacterCell.h"

uint32_t CharWidth = 0;
uint32_t CharHeight = 0;

void MeasureCharacterCell(Canvas& canvas)
{
    UsePanelFont(canvas.Font);
    CharWidth = static_cast<uint32_t>(canvas.TextWidth("X"));
    CharHeight = static_cast<uint32_t>(canvas.TextHeight("X"));
}
