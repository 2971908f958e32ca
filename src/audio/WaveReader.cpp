/*
 * Walks the chunks of a RIFF/WAVE image in one forward pass, checking each size against the bytes
 * left before stepping over it. The format chunk supplies the channel count by which the data
 * length is rounded down, so it has to come first. The first data chunk ends the walk.
 */
#include "audio/WaveReader.h"

#include <algorithm>
#include <cstring>

namespace {

bool TagIs(const uint8_t* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

bool ReadFormatChunk(const uint8_t* body, uint32_t size, WaveImageInfo& info)
{
    if (size < 16)
        return false;
    const uint32_t formatTag = ReadU16(body);
    const uint32_t channels = ReadU16(body + 2);
    const uint32_t rate = ReadU32(body + 4);
    const uint32_t blockAlign = ReadU16(body + 12);
    const uint32_t bits = ReadU16(body + 14);
    if (formatTag != WaveFormatPCM || bits != 16 || (channels != 1 && channels != 2))
        return false;
    // A frame takes 2 bytes per channel: 2 for mono, 4 for stereo.
    if (blockAlign != channels * 2 || rate == 0 || rate > HighestSampleRate)
        return false;
    info.Channels = static_cast<uint16_t>(channels);
    info.SampleRate = rate;
    return true;
}

} // namespace

bool ParseWaveImage(const uint8_t* image, std::size_t length, WaveImageInfo& info)
{
    info = WaveImageInfo {};
    if (image == nullptr || length < 12 || !TagIs(image, "RIFF") || !TagIs(image + 8, "WAVE"))
        return false;
    // The chunks end where the RIFF size says, or where the bytes run out.
    const std::size_t end = std::min<std::size_t>(length, std::size_t(ReadU32(image + 4)) + 8);
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= end) {
        const uint32_t size = ReadU32(image + at + 4);
        const std::size_t body = at + 8;
        // Cannot wrap, since the loop condition keeps body at or below end.
        const std::size_t available = end - body;
        if (TagIs(image + at, "data")) {
            if (!haveFormat)
                return false;
            const std::size_t frameBytes = std::size_t(info.Channels) * 2;
            const std::size_t bytes = std::min<std::size_t>(size, available);
            info.DataOffset = body;
            // Drops a partial last frame: 10 bytes of stereo become 8.
            info.DataBytes = bytes - bytes % frameBytes;
            return true;
        }
        // Only a data chunk may be cut short.
        if (size > available)
            return false;
        if (TagIs(image + at, "fmt ")) {
            if (!ReadFormatChunk(image + body, size, info))
                return false;
            haveFormat = true;
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1u);
    }
    // No data chunk was found, though info may already hold a channel count and rate.
    return false;
}
