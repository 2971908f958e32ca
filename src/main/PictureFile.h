// The main window's picture as a PNG file (8-bit RGB, through libpng), written whole or
// not at all (AtomicFile.h).
//
//   std::vector<uint8_t> png = EncodePng(pixels, width, height);   // 0x00RRGGBB, rows top down
//   if (auto failure = SavePng("test.png", pixels, width, height))
//       ShowErrorBox(failure->Message("test.png"));
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/AtomicFile.h"

// Empty when libpng fails (which it does only for sizes it cannot hold).
std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, int32_t width, int32_t height);

// Nothing on success, otherwise what failed; an earlier file at `path` then stays as it was.
std::optional<FileFailure> SavePng(const std::string& path, std::span<const uint32_t> pixels, int32_t width,
    int32_t height);
