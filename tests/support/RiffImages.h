// Hand-made RIFF images for the tests of the wave reader and the player: chunks in any
// order, with sizes that may lie.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace riff {

// Writes the low `count` bytes, least significant first: 0x0102 with count 2 gives 02 01. `count`
// goes up to 4, the width of the value.
inline void Put(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// Reads exactly four characters, so a shorter name must be padded with spaces, as in "fmt ".
inline void PutTag(std::vector<uint8_t>& bytes, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(tag[i]));
}

struct Chunk {
    const char* Tag;
    std::vector<uint8_t> Body;
    std::optional<uint32_t> DeclaredSize {};  // a lie about the body's size
};

// Gives 16 bytes plus `extra` zeros. The byte rate is derived: 22050 with a block of 4 gives
// 88200.
inline std::vector<uint8_t> FormatBody(uint32_t formatTag, uint32_t channels, uint32_t rate, uint32_t bits,
    uint32_t blockAlign, uint32_t extra = 0)
{
    std::vector<uint8_t> body;
    Put(body, formatTag, 2);
    Put(body, channels, 2);
    Put(body, rate, 4);
    Put(body, rate * blockAlign, 4);
    Put(body, blockAlign, 2);
    Put(body, bits, 2);
    for (uint32_t i = 0; i < extra; ++i)
        body.push_back(0);
    return body;
}

inline std::vector<uint8_t> PcmFormat(uint32_t channels, uint32_t rate)
{
    return FormatBody(1, channels, rate, 16, channels * 2);
}

inline std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : samples)
        Put(bytes, uint16_t(s), 2);
    return bytes;
}

// The part after the size field is built first, because the default RIFF size counts it: the form
// tag, chunk headers, bodies and padding. One chunk with a 3-byte body gives 4 + 8 + 3 + 1 = 16.
inline std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE",
    std::optional<uint32_t> riffSize = {})
{
    std::vector<uint8_t> rest;
    PutTag(rest, form);
    for (const Chunk& chunk : chunks) {
        PutTag(rest, chunk.Tag);
        // A declared size changes only this number; the body is still written whole.
        Put(rest, chunk.DeclaredSize.value_or(uint32_t(chunk.Body.size())), 4);
        rest.insert(rest.end(), chunk.Body.begin(), chunk.Body.end());
        // Padding follows the real body's length and is left out of the chunk's own size.
        if (chunk.Body.size() % 2 == 1)
            rest.push_back(0);
    }
    std::vector<uint8_t> image;
    PutTag(image, "RIFF");
    Put(image, riffSize.value_or(uint32_t(rest.size())), 4);
    image.insert(image.end(), rest.begin(), rest.end());
    return image;
}

inline std::vector<uint8_t> WaveFile(uint32_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    return Riff({ { "fmt ", PcmFormat(channels, rate) }, { "data", SampleBytes(samples) } });
}

} // namespace riff
