// The WAV reader takes outside files: sizes that lie, cut-off files and formats it does not handle must give an
// error, never a read past the image; the formats it does handle must decode to exact values.

#include "tools/wav_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using qdx2tools::WavAudio;
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putTag(Bytes& b, const char* tag)
{
    b.insert(b.end(), tag, tag + 4);
}

// A chunk whose stated size is the body's unless told otherwise; odd bodies get their pad byte.
void putChunk(Bytes& b, const char* tag, const Bytes& body, int64_t statedSize = -1)
{
    putTag(b, tag);
    put32(b, statedSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(statedSize));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
}

Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1)
{
    Bytes b;
    const uint16_t align = blockAlign < 0 ? static_cast<uint16_t>(channels * bits / 8) : static_cast<uint16_t>(blockAlign);
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    return b;
}

// RIFF header around the chunks; the RIFF size is the true one unless told otherwise.
Bytes riff(const Bytes& chunks, int64_t statedSize = -1)
{
    Bytes b;
    putTag(b, "RIFF");
    put32(b, statedSize < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(statedSize));
    putTag(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes pcm16(std::initializer_list<int16_t> samples)
{
    Bytes b;
    for (int16_t s : samples)
        put16(b, static_cast<uint16_t>(s));
    return b;
}

bool decode(const Bytes& image, WavAudio& audio, std::string& error)
{
    // A copy of exactly the image's size, so AddressSanitizer sees any read past its end.
    std::vector<uint8_t> exact(image);
    exact.shrink_to_fit();
    return qdx2tools::decodeWav(exact.data(), exact.size(), audio, error);
}

TEST(WavReader, DecodesEachSupportedFormatExactly)
{
    // 16-bit stereo.
    {
        Bytes chunks;
        putChunk(chunks, "fmt ", fmtBody(1, 2, 44100, 16));
        putChunk(chunks, "data", pcm16({0, -32768, 16384, 32767}));
        WavAudio a;
        std::string error;
        ASSERT_TRUE(decode(riff(chunks), a, error)) << error;
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.sampleRate, 44100);
        EXPECT_EQ(a.samples, (std::vector<float>{0.0f, -1.0f, 0.5f, 32767.0f / 32768.0f}));
    }
    // 24-bit mono: the sign of the top byte carries through.
    {
        Bytes chunks, data = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40};
        putChunk(chunks, "fmt ", fmtBody(1, 1, 48000, 24));
        putChunk(chunks, "data", data); // 9 bytes: padded
        WavAudio a;
        std::string error;
        ASSERT_TRUE(decode(riff(chunks), a, error)) << error;
        EXPECT_EQ(a.samples, (std::vector<float>{-1.0f, -1.0f / 8388608.0f, 0.5f}));
    }
    // 32-bit float in the extensible format, bits kept as they are.
    {
        Bytes fmt = fmtBody(0xFFFE, 2, 96000, 32);
        put16(fmt, 22); // extension size
        put16(fmt, 32); // valid bits
        put32(fmt, 3);  // channel mask
        put16(fmt, 3);  // sub-format: float, then the rest of its id
        for (int i = 0; i < 14; ++i)
            fmt.push_back(0);
        Bytes data;
        for (float x : {0.25f, -0.0f, 1.5f, -2.0f})
            put32(data, std::bit_cast<uint32_t>(x));
        Bytes chunks;
        putChunk(chunks, "fmt ", fmt);
        putChunk(chunks, "data", data);
        WavAudio a;
        std::string error;
        ASSERT_TRUE(decode(riff(chunks), a, error)) << error;
        ASSERT_EQ(a.samples.size(), 4u);
        EXPECT_EQ(std::bit_cast<uint32_t>(a.samples[1]), 0x80000000u);
        EXPECT_EQ(a.samples[2], 1.5f);
        EXPECT_EQ(a.sampleRate, 96000);
    }
}

TEST(WavReader, WalksOtherChunksAndToleratesHarmlessSizeSlips)
{
    Bytes fmt = fmtBody(1, 1, 8000, 16);
    struct Case {
        const char* what;
        Bytes image;
        size_t frames;
    };
    std::vector<Case> cases;
    {
        // An odd-sized chunk before the data, with its pad byte; data before fmt.
        Bytes chunks;
        putChunk(chunks, "LIST", Bytes{1, 2, 3});
        putChunk(chunks, "data", pcm16({1, 2, 3}));
        putChunk(chunks, "fmt ", fmt);
        cases.push_back({"odd chunk, data first", riff(chunks), 3});
    }
    {
        // A partial frame at the end of the data is dropped.
        Bytes chunks;
        putChunk(chunks, "fmt ", fmtBody(1, 2, 8000, 16));
        putChunk(chunks, "data", pcm16({1, 2, 3}));
        cases.push_back({"partial frame", riff(chunks), 1});
    }
    {
        // Bytes behind the stated RIFF size are not read as chunks.
        Bytes chunks;
        putChunk(chunks, "fmt ", fmt);
        putChunk(chunks, "data", pcm16({7, 8}));
        Bytes image = riff(chunks);
        putChunk(image, "junk", Bytes{}, 0x7FFFFFFF);
        cases.push_back({"trailing bytes", image, 2});
    }
    {
        // An odd data chunk that ends the file without its pad byte.
        Bytes chunks;
        putChunk(chunks, "fmt ", fmt);
        putTag(chunks, "data");
        put32(chunks, 3);
        chunks.insert(chunks.end(), {1, 0, 2});
        cases.push_back({"missing last pad byte", riff(chunks), 1});
    }
    for (const Case& c : cases) {
        WavAudio a;
        std::string error;
        EXPECT_TRUE(decode(c.image, a, error)) << c.what << ": " << error;
        EXPECT_EQ(a.frames(), c.frames) << c.what;
    }
}

TEST(WavReader, RefusesBrokenAndUnsupportedFiles)
{
    const Bytes fmt = fmtBody(1, 2, 44100, 16);
    const Bytes data = pcm16({1, 2, 3, 4});
    auto with = [](std::initializer_list<std::pair<const char*, Bytes>> chunks) {
        Bytes b;
        for (const auto& [tag, body] : chunks)
            putChunk(b, tag, body);
        return b;
    };
    Bytes good = riff(with({{"fmt ", fmt}, {"data", data}}));

    struct Case {
        const char* what;
        Bytes image;
        const char* message; // part of the expected message
    };
    std::vector<Case> cases = {
        {"empty", Bytes{}, "truncated header"},
        {"cut in the RIFF header", Bytes(good.begin(), good.begin() + 11), "truncated header"},
        {"not RIFF", [&] { Bytes b = good; b[0] = 'X'; return b; }(), "not a RIFF WAVE"},
        {"RIFF size below the WAVE tag", riff(with({{"fmt ", fmt}, {"data", data}}), 2), "RIFF size"},
        {"cut in the fmt chunk", Bytes(good.begin(), good.begin() + 30), "'fmt ' chunk states"},
        {"cut in the data", Bytes(good.begin(), good.end() - 3), "'data' chunk states"},
        {"data size beyond the file", [&] {
             Bytes b;
             putChunk(b, "fmt ", fmt);
             putChunk(b, "data", data, 0xFFFFFFFF);
             return riff(b);
         }(), "'data' chunk states"},
        {"huge unknown chunk", [&] {
             Bytes b;
             putChunk(b, "fmt ", fmt);
             putChunk(b, "LIST", Bytes{}, 0xFFFFFFF0);
             putChunk(b, "data", data);
             return riff(b);
         }(), "'LIST' chunk states"},
        {"fmt too short", riff(with({{"fmt ", Bytes(fmt.begin(), fmt.begin() + 14)}, {"data", data}})), "at least 16"},
        {"two fmt chunks", riff(with({{"fmt ", fmt}, {"fmt ", fmt}, {"data", data}})), "more than one fmt"},
        {"no fmt", riff(with({{"data", data}})), "no fmt chunk"},
        {"no data", riff(with({{"fmt ", fmt}})), "no data chunk"},
        {"8-bit PCM", riff(with({{"fmt ", fmtBody(1, 2, 44100, 8)}, {"data", data}})), "sample size"},
        {"64-bit float", riff(with({{"fmt ", fmtBody(3, 1, 44100, 64)}, {"data", data}})), "sample size"},
        {"compressed", riff(with({{"fmt ", fmtBody(2, 2, 44100, 16)}, {"data", data}})), "sample format"},
        {"three channels", riff(with({{"fmt ", fmtBody(1, 3, 44100, 16)}, {"data", data}})), "channel count"},
        {"no channels", riff(with({{"fmt ", fmtBody(1, 0, 44100, 16)}, {"data", data}})), "channel count"},
        {"rate 0", riff(with({{"fmt ", fmtBody(1, 2, 0, 16)}, {"data", data}})), "sample rate"},
        {"block align lies", riff(with({{"fmt ", fmtBody(1, 2, 44100, 16, 1)}, {"data", data}})), "block alignment"},
        {"extensible too short", riff(with({{"fmt ", fmtBody(0xFFFE, 2, 44100, 16)}, {"data", data}})), "extensible"},
    };
    for (const Case& c : cases) {
        WavAudio a;
        std::string error;
        EXPECT_FALSE(decode(c.image, a, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(a.samples.empty()) << c.what;
    }
}

TEST(WavWriter, FloatFilesReadBackBitForBit)
{
    WavAudio a;
    a.channels = 2;
    a.sampleRate = 48000;
    a.samples = {0.0f, -0.0f, 1.0f, -1.0f, std::numeric_limits<float>::denorm_min(), 3.5f, 1e-3f, -7.25f};
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(qdx2tools::encodeWavFloat(a, image, error)) << error;
    // RIFF, fmt (18 bytes), fact, data: 58 bytes of headers.
    EXPECT_EQ(image.size(), 58u + 4u * a.samples.size());

    WavAudio back;
    ASSERT_TRUE(qdx2tools::decodeWav(image.data(), image.size(), back, error)) << error;
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.sampleRate, 48000);
    ASSERT_EQ(back.samples.size(), a.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(back.samples[i]), std::bit_cast<uint32_t>(a.samples[i])) << i;

    WavAudio none;
    none.sampleRate = 44100;
    EXPECT_FALSE(qdx2tools::encodeWavFloat(none, image, error));
}

} // namespace
