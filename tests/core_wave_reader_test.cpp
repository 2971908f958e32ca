// The wave reader: which RIFF images a player accepts, and what it reads from them.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "audio/WaveReader.h"
#include "support/CaseNames.h"
#include "support/RiffImages.h"

namespace {

using CaseNames::PrintTo;

using namespace riff;

// Feeds RIFF images to ParseWaveImage, some well formed and others wrong in one respect, and
// checks whether each is accepted and what is read from it. ParseCases is the table, one rule of
// the reader to a row, and SoundParse runs once for each row. The expected format and data range
// count for accepted rows; for a rejected one the test ends after the verdict. A row may set
// Length below the image's size, and the reader is then told of that many bytes.
struct ParseCase {
    const char* Name;
    std::vector<uint8_t> Image;
    bool Accepted;
    uint16_t Channels = 0;
    uint32_t Rate = 0;
    std::size_t DataOffset = 0;
    std::size_t DataBytes = 0;
    std::optional<std::size_t> Length {};  // bytes the image holds, if fewer than its size
};

std::vector<ParseCase> ParseCases()
{
    const std::vector<uint8_t> sixBytes { 1, 0, 2, 0, 3, 0 };
    const std::vector<uint8_t> eightBytes { 1, 0, 2, 0, 3, 0, 4, 0 };
    std::vector<ParseCase> cases;
    cases.push_back({ "mono", Riff({ { "fmt ", PcmFormat(1, 22050) }, { "data", sixBytes } }), true, 1,
        22050, 44, 6 });
    // The usual layout puts the data at 44: 12 bytes of RIFF header, 8 + 16 of format chunk and 8
    // of data chunk header.
    cases.push_back({ "stereo", Riff({ { "fmt ", PcmFormat(2, 44100) }, { "data", eightBytes } }), true, 2,
        44100, 44, 8 });
    // A data chunk with no bytes is still a valid image, reported with size 0.
    cases.push_back({ "empty data", Riff({ { "fmt ", PcmFormat(2, 22050) }, { "data", {} } }), true, 2,
        22050, 44, 0 });
    // The LIST body of 3 bytes is padded to 4, as RIFF chunks start on even offsets. A reader that
    // skipped just the declared 3 would miss the format chunk; with the padding the data starts at
    // 68.
    cases.push_back({ "chunks before and between",
        Riff({ { "LIST", { 'a', 'b', 'c' } }, { "fmt ", PcmFormat(1, 8000) }, { "fact", { 0, 0, 0, 0 } },
            { "data", sixBytes } }),
        true, 1, 8000, 12 + 8 + 4 + 24 + 12 + 8, 6 });
    // Two more bytes in the format body move the data from 44 to 46, so the offset must come from
    // the chunk's own size.
    cases.push_back({ "format chunk with extra bytes",
        Riff({ { "fmt ", FormatBody(1, 1, 22050, 16, 2, 2) }, { "data", sixBytes } }), true, 1, 22050, 46,
        6 });
    // A stereo frame takes 4 bytes, so 6 bytes hold one whole frame, and the 2 left over are not
    // reported.
    cases.push_back({ "half a stereo frame dropped",
        Riff({ { "fmt ", PcmFormat(2, 22050) }, { "data", sixBytes } }), true, 2, 22050, 44, 4 });
    // The chunk declares 1000 bytes and the RIFF size agrees with it, yet 6 are present, and 6 is
    // what counts.
    cases.push_back({ "data cut to the bytes held",
        Riff({ { "fmt ", PcmFormat(1, 22050) }, { "data", sixBytes, 1000 } }, "WAVE", 1036), true, 1, 22050,
        44, 6 });
    // The full image has 52 bytes; told of 48, the reader finds 4 after offset 44, one stereo
    // frame.
    cases.push_back({ "image shorter than it declares",
        Riff({ { "fmt ", PcmFormat(2, 22050) }, { "data", eightBytes } }), true, 2, 22050, 44, 4, 48 });
    // The RIFF size counts from byte 8, so 38 ends the chunks at byte 46, two bytes into the data.
    cases.push_back({ "RIFF size ends the chunks",
        Riff({ { "fmt ", PcmFormat(1, 22050) }, { "data", sixBytes } }, "WAVE", 36 + 2), true, 1, 22050,
        44, 2 });
    cases.push_back({ "not RIFF", [&] {
                         auto image = Riff({ { "fmt ", PcmFormat(1, 22050) }, { "data", sixBytes } });
                         image[0] = 'X';
                         return image;
                     }(),
        false });
    cases.push_back({ "not WAVE", Riff({ { "fmt ", PcmFormat(1, 22050) }, { "data", sixBytes } }, "AVI "),
        false });
    // Eleven bytes, one fewer than the RIFF header needs.
    cases.push_back({ "too short", { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V' }, false });
    cases.push_back({ "no format chunk", Riff({ { "data", sixBytes } }), false });
    // Both chunks are present and sound; their order alone makes the image unacceptable.
    cases.push_back({ "data before format", Riff({ { "data", sixBytes }, { "fmt ", PcmFormat(1, 22050) } }),
        false });
    cases.push_back({ "no data chunk", Riff({ { "fmt ", PcmFormat(1, 22050) } }), false });
    // Cut to 14 bytes, the body ends before its last field, the bits per sample.
    cases.push_back({ "short format chunk",
        Riff({ { "fmt ", [] {
                    auto body = PcmFormat(1, 22050);
                    body.resize(14);
                    return body;
                }() },
            { "data", sixBytes } }),
        false });
    cases.push_back({ "float samples", Riff({ { "fmt ", FormatBody(3, 1, 22050, 32, 4) }, { "data", eightBytes } }),
        false });
    cases.push_back({ "8-bit samples", Riff({ { "fmt ", FormatBody(1, 1, 22050, 8, 1) }, { "data", sixBytes } }),
        false });
    cases.push_back({ "three channels", Riff({ { "fmt ", FormatBody(1, 3, 22050, 16, 6) }, { "data", sixBytes } }),
        false });
    cases.push_back({ "no channels", Riff({ { "fmt ", FormatBody(1, 0, 22050, 16, 0) }, { "data", sixBytes } }),
        false });
    // Two channels of 16 bits need 4 bytes a frame, so a block align of 2 contradicts the other
    // fields.
    cases.push_back({ "wrong block align", Riff({ { "fmt ", FormatBody(1, 2, 22050, 16, 2) }, { "data", sixBytes } }),
        false });
    cases.push_back({ "rate 0", Riff({ { "fmt ", PcmFormat(1, 0) }, { "data", sixBytes } }), false });
    // The declared size leads far past the image, so the valid chunks that follow cannot be
    // reached and the image is refused.
    cases.push_back({ "chunk runs past the end",
        Riff({ { "LIST", { 1, 2 }, 0x7FFFFFF0u }, { "fmt ", PcmFormat(1, 22050) }, { "data", sixBytes } }),
        false });
    return cases;
}

class SoundParse : public ::testing::TestWithParam<ParseCase> { };

TEST_P(SoundParse, PlayerReadsTheHeaderAsWritten)
{
    const ParseCase& c = GetParam();
    WaveImageInfo info;
    const std::size_t length = c.Length.value_or(c.Image.size());
    // A Length above the image's size would let the reader run past the vector, so such a row
    // stops here.
    ASSERT_LE(length, c.Image.size());
    EXPECT_EQ(ParseWaveImage(c.Image.data(), length, info), c.Accepted) << c.Name;
    if (!c.Accepted)
        return;
    EXPECT_EQ(info.Channels, c.Channels) << c.Name;
    EXPECT_EQ(info.SampleRate, c.Rate) << c.Name;
    EXPECT_EQ(info.DataOffset, c.DataOffset) << c.Name;
    EXPECT_EQ(info.DataBytes, c.DataBytes) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Images, SoundParse, ::testing::ValuesIn(ParseCases()), [](const auto& info) {
    std::string name = info.param.Name;
    // The cast matters because isalnum is undefined for a negative char. "8-bit samples" becomes
    // "8_bit_samples".
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(SoundParseEdge, NullImageIsRejected)
{
    // A length of 100 is more than the header needs, so it is the null pointer and not the size
    // that causes the refusal.
    WaveImageInfo info;
    EXPECT_FALSE(ParseWaveImage(nullptr, 100, info));
}

} // namespace
