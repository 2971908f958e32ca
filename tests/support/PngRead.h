// PNG files read back through libpng, and a window's surface read from the offscreen
// driver, both as 0x00RRGGBB pixels row by row.
#pragma once
#include <SDL.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    bool operator==(const Picture&) const = default;
};

// Empty when the file is not a PNG libpng can read.
inline Picture ReadPng(const std::string& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    Picture picture { static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), {} };
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        picture.Pixels.push_back(uint32_t { rgb[i] } << 16 | uint32_t { rgb[i + 1] } << 8 | rgb[i + 2]);
    return picture;
}

// What the window shows now.
inline Picture WindowSurface(uint32_t windowId)
{
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(windowId));
    if (surface == nullptr)
        return {};
    Picture picture { surface->w, surface->h, {} };
    for (int32_t y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int32_t x = 0; x < surface->w; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(row[x], surface->format, &r, &g, &b);
            picture.Pixels.push_back(uint32_t { r } << 16 | uint32_t { g } << 8 | b);
        }
    }
    return picture;
}
