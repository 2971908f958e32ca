// WindowScale: how large a window appears on screen. Its picture is always drawn at its
// logical size; on screen it is shown at that size when it fits the desktop's usable area,
// doubled on a high-density display when the doubled window fits, and otherwise shrunk to
// fit with its aspect kept. The user can ask for one of these with SPECTRUM_DISPLAY_SCALE.
//
//   const TSize screen = ScreenSizeFor({ 1188, 837 }, { 1366, 740 }, false, ScaleSetting::Automatic);
#pragma once
#include <optional>

#include "platform/Types.h"

enum class ScaleSetting { Automatic, One, Two, Fit };

// The variable the user sets to choose a scale: "1", "2" or "fit".
inline constexpr const char* ScaleVariable = "SPECTRUM_DISPLAY_SCALE";

// The setting a value of ScaleVariable asks for; unset or empty is Automatic, anything
// else that is not "1", "2" or "fit" is nullopt.
std::optional<ScaleSetting> ParseScaleSetting(const char* value);

// A display of this many dots per inch or more has high density.
inline constexpr float HighDensityDpi = 144.0f;

// The dots per inch that an X desktop's resources ("Xft.dpi: 192" among lines of
// "name: value") ask for, where desktops keep their scale setting; 0 when they name none.
float DesktopDpiOfResources(const char* resources);

// The window's size on screen for a picture of `logical` size, on a desktop whose usable
// area (less the window's borders) is `usable`. One and Two are exact; Fit never enlarges.
// An empty usable area (unknown) counts as room for anything.
TSize ScreenSizeFor(TSize logical, TSize usable, bool highDensity, ScaleSetting setting);
