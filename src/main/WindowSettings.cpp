/*
 * Drives the form through its own key and mouse handlers until the global settings match the
 * requested ones, then draws it, and saves the client bitmap as a PNG.
 */
#include "main/WindowSettings.h"

#include <span>

#include "audio/WAVUnit.h"
#include "main/MainForm.h"
#include "main/PictureFile.h"
#include "main/SignalStore.h"

void ApplyWindowSettings(TMainForm& form, const WindowSettings& settings)
{
    const TShiftState none {};
    // V is pressed at most MaxZoomLevel + 1 times, so a zoom it never reaches cannot loop forever.
    for (int presses = 0; ZoomLevel != settings.Zoom && presses <= MaxZoomLevel; ++presses) {
        uint16_t key = 'V';
        form.FormKeyDown(key, none);
    }
    for (int32_t step = 0; step < settings.Gain; ++step) {
        uint16_t key = VK_UP;
        form.FormKeyDown(key, none);
    }
    if (settings.Magnify != MagnifyWave) {
        uint16_t key = 'M';
        form.FormKeyDown(key, none);
    }
    if (settings.Hex != HexDisplay) {
        uint16_t key = VK_TAB;
        form.FormKeyDown(key, none);
    }
    const PanelPlace& place = form.SpectrogramPlace;
    // Cursor rows count upwards from the panel's lowest pixel line, while mouse positions count
    // downwards.
    form.FormMouseMove(none, place.Left + settings.CursorColumn, place.Top + place.Height - 1 - settings.CursorRow);
    form.DrawNow();
}

void SaveWindowPicture(TMainForm& form, const std::string& path)
{
    form.DrawNow();
    Bitmap32& client = form.ClientBitmap();
    const std::size_t count = static_cast<std::size_t>(client.Width()) * static_cast<std::size_t>(client.Height());
    const std::span<const uint32_t> pixels(count == 0 ? nullptr : client.ScanLine(0), count);
    if (const auto failure = SavePng(path, pixels, client.Width(), client.Height()))
        throw EInOutError(failure->Message(path));
}
