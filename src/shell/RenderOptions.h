// The command line of spectrum-render, read into settings or refused with a one-line
// reason.
//
//   RenderOptions options;
//   if (std::string error = ParseRenderOptions(args, options); !error.empty()) ...  // status 2
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "main/WindowSettings.h"

struct RenderOptions {
    WindowSettings Window;
    int64_t Offset = 0;
    std::string Output;    // -o: the picture's name for a single input
    std::string Values;    // --values: the spectrogram's values instead of a picture
    std::string Energies;  // --energies: the energies instead of a picture
    std::vector<std::string> Files;
    bool Help = false;
    bool Version = false;
};

// `args` without the program's name. Empty on success, otherwise the reason.
std::string ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options);

// The picture's name for an input: -o when given, else FILE with its extension replaced
// by ".png", or "spectrum.png" for the built-in piece.
std::string PictureName(const RenderOptions& options, const std::string& file);

extern const char* const RenderUsage;
