// The in-memory RIFF/WAVE image: one fixed buffer, rebuilt from byte 0 by every build.
#include "audio/WaveImage.h"

uint8_t WaveImage[WaveImageCapacity];
int32_t WaveImageLength = 0;
int32_t WaveDataOffset = 0;
int32_t WaveDataSize = 0;
int32_t WaveFrameCount = 0;

// Appends the `count` low-order bytes of value, least significant first. Bytes that would
// pass the capacity are dropped, so WaveImageLength never exceeds it.
void PutBytes(uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        if (WaveImageLength >= WaveImageCapacity)
            return;
        WaveImage[WaveImageLength] = static_cast<uint8_t>(value & 0xFF);
        ++WaveImageLength;
        value >>= 8;
    }
}

void PutTag(const std::string& text)
{
    for (char c : text)
        PutBytes(static_cast<uint8_t>(c), 1);
}

void PutLong(uint32_t value)
{
    PutBytes(value, 4);
}

void PutWord(uint32_t value)
{
    PutBytes(value, 2);
}

namespace {

// Sizes are computed as unsigned 32-bit values: the header fields are 32-bit and a caller
// that overfills the image must still get a well-defined (wrapped) declared size.
uint32_t U32(int32_t value)
{
    return static_cast<uint32_t>(value);
}

void PutHeader(int32_t channels, int32_t rate)
{
    const uint32_t dataSize = U32(WaveDataSize);
    PutTag("RIFF");                                // 0
    PutLong(dataSize + 36);                        // 4   the rest of the file after this field
    PutTag("WAVE");                                // 8
    PutTag("fmt ");                                // 12
    PutLong(16);                                   // 16  length of the format chunk
    PutWord(1);                                    // 20  PCM
    PutWord(U32(channels));                        // 22
    PutLong(U32(rate));                            // 24  frames per second
    PutLong(U32(rate) * U32(channels) * 2);        // 28  bytes per second
    PutWord(U32(channels) * 2);                    // 32  bytes per frame
    PutWord(16);                                   // 34  bits per sample
    PutTag("data");                                // 36
    PutLong(dataSize);                             // 40
}

void PutFrame(int32_t channels, const int16_t* first, const int16_t* second, int32_t i)
{
    PutWord(static_cast<uint16_t>(first[i]));
    if (channels == 2)
        PutWord(static_cast<uint16_t>(second[i]));
}

}  // namespace

void BuildWaveImage(int32_t channels, int32_t rate, int32_t frameCount, const int16_t* first,
    const int16_t* second, bool reverse)
{
    WaveFrameCount = frameCount;
    WaveDataSize = static_cast<int32_t>(U32(channels) * U32(frameCount) * 2);
    WaveImageLength = 0;
    PutHeader(channels, rate);
    WaveDataOffset = WaveImageLength;
    if (reverse) {
        for (int32_t i = frameCount - 1; i >= 0; --i)
            PutFrame(channels, first, second, i);
    } else {
        for (int32_t i = 0; i < frameCount; ++i)
            PutFrame(channels, first, second, i);
    }
}
