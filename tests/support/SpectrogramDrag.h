// A drag across the main window's spectrogram, as a person selects a stretch to hear: the
// left button goes down over one column and up over another, halfway down the panel. The
// stretch is built and played as the button goes up.
//
//   DragAcrossSpectrogram(*MainForm, 10, 5);   // columns 10 back to 5: played backwards
#pragma once
#include <SDL.h>

#include "main/MainForm.h"
#include "support/TestSupport.h"

// Window pixels of a spectrogram column, and of the panel's middle row.
inline int SpectrogramColumnX(const TMainForm& form, int column)
{
    return form.SpectrogramPlace.Left + column;
}

inline int SpectrogramMiddleY(const TMainForm& form)
{
    return form.SpectrogramPlace.Top + form.SpectrogramPlace.Height / 2;
}

inline void DragAcrossSpectrogram(TMainForm& form, int fromColumn, int toColumn)
{
    const int y = SpectrogramMiddleY(form);
    SendMouseMove(form, SpectrogramColumnX(form, fromColumn), y);
    SendMouseButton(form, SDL_BUTTON_LEFT, true, SpectrogramColumnX(form, fromColumn), y);
    SendMouseMove(form, SpectrogramColumnX(form, toColumn), y);
    SendMouseButton(form, SDL_BUTTON_LEFT, false, SpectrogramColumnX(form, toColumn), y);
}
