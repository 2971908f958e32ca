#include "main/PictureFile.h"

#include <png.h>

std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Filters and compression chosen for speed: a picture of flat panels compresses well
    // either way, and the default settings cost several times the analysis.
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr))
        return {};
    png.resize(size);
    return png;
}

std::optional<FileFailure> SavePng(const std::string& path, std::span<const uint32_t> pixels, int32_t width,
    int32_t height)
{
    const std::vector<uint8_t> png = EncodePng(pixels, width, height);
    if (png.empty())
        return FileFailure { "write", "the picture cannot be encoded as PNG" };
    return WriteFileAtomically(path, png);
}
