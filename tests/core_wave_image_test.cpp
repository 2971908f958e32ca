// The in-memory RIFF/WAVE image: header bytes, frame order, capacity rule.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "audio/WaveImage.h"

namespace {

// Runs the image builder and its byte writers, then reads the result back from the globals they
// share: the WaveImage bytes, WaveImageLength and the data offset, size and frame count. The small
// readers here put little-endian values together from an absolute byte offset, and HandHeader
// supplies the expected 44 header bytes without calling the builder. The tests share one buffer
// that is not cleared between them, so each sets the length or builds an image before it checks
// anything. Bytes past the current length may be left from an earlier build.
uint32_t ReadLong(int32_t offset)
{
    return uint32_t(WaveImage[offset]) | uint32_t(WaveImage[offset + 1]) << 8
        | uint32_t(WaveImage[offset + 2]) << 16 | uint32_t(WaveImage[offset + 3]) << 24;
}

uint32_t ReadWord(int32_t offset)
{
    return uint32_t(WaveImage[offset]) | uint32_t(WaveImage[offset + 1]) << 8;
}

// ReadWord yields 0 to 65535; the narrowing cast turns the upper half into negative samples, so
// the bytes 00 80 read as 0x8000 and come back as -32768.
int16_t ReadSample(int32_t offset)
{
    return static_cast<int16_t>(ReadWord(offset));
}

std::vector<uint8_t> ImageBytes()
{
    return std::vector<uint8_t>(WaveImage, WaveImage + WaveImageLength);
}

// A header written out by hand, field by field, for a check that does not go through the
// builder's own arithmetic.
std::vector<uint8_t> HandHeader(uint32_t riffSize, uint16_t channels, uint32_t rate,
    uint32_t byteRate, uint16_t blockAlign, uint32_t dataSize)
{
    std::vector<uint8_t> bytes;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(t[i]));
    };
    // Low byte first, n bytes: num(22050, 4) appends 22 56 00 00, since 22050 is 0x5622.
    auto num = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    // The fields add up to 44 bytes: 12 for RIFF, size and WAVE, 24 for the format chunk with its
    // 16-byte body, and 8 for the data chunk's tag and size. The RIFF size comes from the caller,
    // who must pass 36 plus the data size.
    tag("RIFF"); num(riffSize, 4); tag("WAVE"); tag("fmt "); num(16, 4); num(1, 2);
    num(channels, 2); num(rate, 4); num(byteRate, 4); num(blockAlign, 2); num(16, 2);
    tag("data"); num(dataSize, 4);
    return bytes;
}

TEST(WaveImage, PutBytesWritesLowOrderBytesLeastSignificantFirst)
{
    // Writes go to the position held in the length, so zeroing it starts the image again at byte
    // 0.
    WaveImageLength = 0;
    PutBytes(0x11223344u, 4);
    // The count selects the low bytes: here DD and CC go out, and AA and BB are dropped.
    PutBytes(0xAABBCCDDu, 2);
    PutBytes(0x000000EEu, 1);
    PutTag("ab");
    PutLong(0xFFFFFFFFu);
    PutWord(0x12345u);  // only the low 16 bits
    const std::vector<uint8_t> expected { 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xEE, 'a', 'b',
        0xFF, 0xFF, 0xFF, 0xFF, 0x45, 0x23 };
    EXPECT_EQ(ImageBytes(), expected);
}

TEST(WaveImage, PutBytesDropsBytesPastTheCapacity)
{
    // Two bytes stay free, so the four-byte write below is cut in the middle: 01 and 02 are
    // stored, 03 and 04 are lost, and the length stops at the capacity instead of counting them.
    WaveImageLength = WaveImageCapacity - 2;
    // Cleared first, so a 0x02 found here later must come from this write and not from an earlier
    // image.
    WaveImage[WaveImageCapacity - 1] = 0x00;
    PutLong(0x04030201u);
    EXPECT_EQ(WaveImageLength, WaveImageCapacity);
    EXPECT_EQ(WaveImage[WaveImageCapacity - 2], 0x01);
    EXPECT_EQ(WaveImage[WaveImageCapacity - 1], 0x02);
    // On a full image a write changes neither the length nor the last byte.
    PutWord(0xFFFF);
    EXPECT_EQ(WaveImageLength, WaveImageCapacity);
    EXPECT_EQ(WaveImage[WaveImageCapacity - 1], 0x02);
}

TEST(WaveImage, ZeroFramesGiveABareHeader)
{
    // No sample is read for zero frames; the single element just gives valid pointers to pass.
    const int16_t none[1] = { 0 };
    BuildWaveImage(2, 22050, 0, none, none, false);
    EXPECT_EQ(WaveImageLength, 44);
    EXPECT_EQ(WaveDataOffset, 44);
    EXPECT_EQ(WaveDataSize, 0);
    EXPECT_EQ(WaveFrameCount, 0);
    // 36 is the 44 header bytes less the 8 of the RIFF tag and size; 88200 is 22050 frames of 4
    // bytes.
    EXPECT_EQ(ImageBytes(), HandHeader(36, 2, 22050, 88200, 4, 0));
}

TEST(WaveImage, MonoSamplesAreStoredAsTwosComplementWords)
{
    const int16_t samples[3] = { 1, -1, -32768 };
    // A mono build takes its samples from the first pointer, so the second may be null.
    BuildWaveImage(1, 22050, 3, samples, nullptr, false);
    ASSERT_EQ(WaveImageLength, 50);
    const std::vector<uint8_t> data(WaveImage + 44, WaveImage + 50);
    EXPECT_EQ(data, (std::vector<uint8_t> { 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80 }));
    // Offset 40 holds the data size, 3 samples of 2 bytes, and offset 4 holds that plus 36.
    EXPECT_EQ(ReadLong(40), 6u);
    EXPECT_EQ(ReadLong(4), 42u);
}

struct FrameCase {
    const char* Name;
    int32_t Channels;
    bool Reverse;
    std::vector<int16_t> Expected;  // data area, sample by sample
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.Name;
}

class WaveImageFrames : public ::testing::TestWithParam<FrameCase> { };

TEST_P(WaveImageFrames, FramesFollowTheDirectionWithTheLeftSampleFirst)
{
    const FrameCase& c = GetParam();
    const int16_t left[3] = { 1, 2, 3 };
    const int16_t right[3] = { 4, 5, 6 };
    BuildWaveImage(c.Channels, 22050, 3, left, right, c.Reverse);
    ASSERT_EQ(WaveImageLength, 44 + int32_t(c.Expected.size()) * 2);
    std::vector<int16_t> data;
    for (int32_t at = 44; at < WaveImageLength; at += 2)
        data.push_back(ReadSample(at));
    EXPECT_EQ(data, c.Expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Orders, WaveImageFrames,
    ::testing::Values(FrameCase { "stereo forwards", 2, false, { 1, 4, 2, 5, 3, 6 } },
        FrameCase { "stereo reversed", 2, true, { 3, 6, 2, 5, 1, 4 } },
        FrameCase { "mono forwards", 1, false, { 1, 2, 3 } },
        FrameCase { "mono reversed", 1, true, { 3, 2, 1 } }),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores but no spaces, so "stereo forwards"
        // becomes "stereo_forwards".
        std::string name = info.param.Name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(WaveImage, ASingleReversedFrameEqualsTheForwardOne)
{
    const int16_t left[1] = { -1234 };
    const int16_t right[1] = { 4321 };
    BuildWaveImage(2, 22050, 1, left, right, false);
    const std::vector<uint8_t> forwards = ImageBytes();
    // Spoils the 48 bytes of the first image and some beyond, so the second build cannot match by
    // leaving old bytes in place.
    std::memset(WaveImage, 0xA5, 64);
    BuildWaveImage(2, 22050, 1, left, right, true);
    EXPECT_EQ(ImageBytes(), forwards);
    EXPECT_EQ(WaveImageLength, 48);
}

struct HeaderCase {
    int32_t Channels;
    int32_t Rate;
    int32_t Frames;
    std::vector<uint8_t> Header;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << "channels " << c.Channels << ", " << c.Rate << " Hz, frames " << c.Frames;
}

class WaveImageHeaders : public ::testing::TestWithParam<HeaderCase> { };

TEST_P(WaveImageHeaders, HeaderHoldsTheRatesAndSizesOfTheFormat)
{
    const HeaderCase& c = GetParam();
    // 131072 samples cover the largest frame count in the table; a case with more frames would
    // read past the end.
    static std::vector<int16_t> silence(131072, 0);
    BuildWaveImage(c.Channels, c.Rate, c.Frames, silence.data(), silence.data(), false);
    EXPECT_EQ(std::vector<uint8_t>(WaveImage, WaveImage + 44), c.Header);
    EXPECT_EQ(WaveImageLength, 44 + c.Channels * c.Frames * 2);
    EXPECT_EQ(WaveDataOffset, 44);
}

// The sizes follow from the format: 131072 stereo frames take 131072 × 4 = 524288 data bytes, and
// the RIFF size is 36 more, 524324.
INSTANTIATE_TEST_SUITE_P(Formats, WaveImageHeaders,
    ::testing::Values(HeaderCase { 1, 22050, 4, HandHeader(44, 1, 22050, 44100, 2, 8) },
        HeaderCase { 2, 22050, 4, HandHeader(52, 2, 22050, 88200, 4, 16) },
        HeaderCase { 1, 22050, 131072, HandHeader(262180, 1, 22050, 44100, 2, 262144) },
        HeaderCase { 2, 22050, 131072, HandHeader(524324, 2, 22050, 88200, 4, 524288) },
        HeaderCase { 2, 44100, 1, HandHeader(40, 2, 44100, 176400, 4, 4) }));

struct CapacityCase {
    int32_t Channels;
    int32_t Frames;
};

void PrintTo(const CapacityCase& c, std::ostream* os)
{
    *os << "channels " << c.Channels << ", frames " << c.Frames;
}

class WaveImageCapacityRule : public ::testing::TestWithParam<CapacityCase> { };

TEST_P(WaveImageCapacityRule, ImageStopsAtTheCapacityWhileTheHeaderDeclaresTheFullSize)
{
    const CapacityCase& c = GetParam();
    std::vector<int16_t> first(c.Frames), second(c.Frames);
    // Two different ramps, cut to 16 bits by the casts, so a sample taken from the wrong channel
    // or frame shows up.
    for (int32_t i = 0; i < c.Frames; ++i) {
        first[i] = static_cast<int16_t>(i * 7 + 1);
        second[i] = static_cast<int16_t>(-i * 3 - 2);
    }
    BuildWaveImage(c.Channels, 22050, c.Frames, first.data(), second.data(), false);
    const uint32_t dataSize = uint32_t(c.Channels) * uint32_t(c.Frames) * 2;
    EXPECT_EQ(WaveImageLength, WaveImageCapacity);
    EXPECT_EQ(WaveFrameCount, c.Frames);
    EXPECT_EQ(uint32_t(WaveDataSize), dataSize);
    EXPECT_EQ(ReadLong(40), dataSize);
    EXPECT_EQ(ReadLong(4), dataSize + 36);
    // The last byte kept is the low byte of the sample that lands on it.
    const int32_t lastSample = (WaveImageCapacity - 2 - 44) / 2;
    // With a capacity of 524544 the last sample is number 262249. In stereo that is frame 131124
    // and, being odd, the second channel; in mono it is frame 262249 of the first.
    const int32_t frame = lastSample / c.Channels;
    const int16_t expected = (c.Channels == 2 && lastSample % 2 == 1) ? second[frame] : first[frame];
    EXPECT_EQ(ReadSample(WaveImageCapacity - 2), expected);
}

// 131125 stereo and 262250 mono frames fill the image exactly; one frame more is cut.
INSTANTIATE_TEST_SUITE_P(Sizes, WaveImageCapacityRule,
    ::testing::Values(CapacityCase { 2, 131125 }, CapacityCase { 2, 131126 },
        CapacityCase { 2, 140000 }, CapacityCase { 1, 262250 }, CapacityCase { 1, 262251 }));

TEST(WaveImage, ASmallerBuildLeavesNoTraceOfALargerOneInTheLength)
{
    std::vector<int16_t> loud(1000, 0x7777);
    BuildWaveImage(2, 22050, 1000, loud.data(), loud.data(), false);
    ASSERT_EQ(WaveImageLength, 4044);
    const int16_t quiet[2] = { 5, 6 };
    BuildWaveImage(1, 8000, 2, quiet, nullptr, false);
    EXPECT_EQ(WaveImageLength, 48);
    EXPECT_EQ(WaveDataSize, 4);
    EXPECT_EQ(WaveFrameCount, 2);
    EXPECT_EQ(ImageBytes().size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(WaveImage, WaveImage + 44), HandHeader(40, 1, 8000, 16000, 2, 4));
    EXPECT_EQ(ReadSample(44), 5);
    EXPECT_EQ(ReadSample(46), 6);
    // Old bytes beyond the new length stay, unread.
    EXPECT_EQ(ReadWord(48), 0x7777u);
}

TEST(WaveImage, WholeStereoSignalLeaves212BytesFree)
{
    std::vector<int16_t> left(131072), right(131072);
    for (int32_t i = 0; i < 131072; ++i) {
        // The right channel is the left with each bit flipped, so the two differ in every frame
        // and a swap cannot pass.
        left[i] = static_cast<int16_t>(i);
        right[i] = static_cast<int16_t>(~i);
    }
    BuildWaveImage(2, 22050, 131072, left.data(), right.data(), false);
    EXPECT_EQ(WaveImageLength, 524332);
    EXPECT_EQ(WaveImageCapacity - WaveImageLength, 212);
    // Frame 131071 is the last: its right sample sits at 46 + 524284 = 524330, the final two bytes
    // of the image.
    for (int32_t i : { 0, 1, 65535, 131071 }) {
        EXPECT_EQ(ReadSample(44 + 4 * i), left[i]) << "frame " << i;
        EXPECT_EQ(ReadSample(46 + 4 * i), right[i]) << "frame " << i;
    }
}

}  // namespace
