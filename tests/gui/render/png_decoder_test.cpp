/*
 * Writes small PNG files into memory from recipes and checks what AM_PngDecoder makes of them:
 * RGBA bytes with gamma-corrected colours, or a failure result with an empty map. decodeCases
 * pairs recipes with the pixels they must give, corrected() works out the expected gamma step and
 * pixelAt reads the decoded map. The other tests feed in interlaced, cut, altered and oversized
 * data, then real paths, to pin down how decoding fails. Random input comes from fixed seeds, so
 * each run sees the same bytes.
 */
#include "gui/render/AM_PngDecoder.h"

#include "png_test_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <random>
#include <cstring>

namespace
{
using Pixel = std::array<int, 4>;
using AM_PngDecoder::Result;

// The decoder corrects every file for a screen gamma of 2.6; files without gAMA count as gamma 0.45455.
int corrected(int v, double fileGamma = 0.45455)
{
    // The exponent is 1 / (0.45455 x 2.6), about 0.846, so the middle tones get brighter: 128
    // becomes 142 and 10 becomes 16. 0 and 255 map to themselves, which is why the cases can write
    // them as plain numbers.
    return static_cast<int>(std::floor(255.0 * std::pow(v / 255.0, 1.0 / (fileGamma * 2.6)) + 0.5));
}

Pixel pixelAt(const AM_AGG_PixelMap& map, int x, int y)
{
    // Rows follow each other without padding, four bytes a pixel: (8, 6) in a map 9 wide starts at
    // byte (6 x 9 + 8) x 4 = 248. Nothing checks x and y here, so they must lie inside a decoded
    // map.
    const uint8_t* p = map.bits() + (static_cast<size_t>(y) * map.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct DecodeCase
{
    const char* name;
    PngRecipe recipe;
    // Needs width x height entries, because the test indexes it by pixel number.
    std::vector<Pixel> expected; // row by row
};

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;
    {
        DecodeCase c{"rgba8", {}, {}};
        c.recipe.width = 2;
        // The second pixel separates colour from alpha: green 128 is corrected to 142, while alpha
        // 64 must come out as 64.
        c.recipe.samples = {255, 0, 0, 255, 0, 128, 255, 64};
        c.expected = {{255, 0, 0, 255}, {0, corrected(128), 255, 64}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"rgb8 gets opaque alpha", {}, {}};
        c.recipe.colourType = PNG_COLOR_TYPE_RGB;
        c.recipe.samples = {10, 200, 30};
        c.expected = {{corrected(10), corrected(200), corrected(30), 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"gAMA of 1/2.6 needs no correction", {}, {}};
        c.recipe.colourType = PNG_COLOR_TYPE_RGB;
        c.recipe.samples = {10, 200, 30};
        // 1 / 2.6 times 2.6 is 1, so the exponent is 1 and the samples come through unchanged.
        c.recipe.fileGamma = 1.0 / 2.6;
        c.expected = {{10, 200, 30, 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"sRGB counts as gamma 0.45455", {}, {}};
        c.recipe.colourType = PNG_COLOR_TYPE_RGB;
        c.recipe.samples = {10, 200, 30};
        c.recipe.srgb = true;
        c.expected = {{corrected(10), corrected(200), corrected(30), 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"2-bit palette with tRNS", {}, {}};
        c.recipe.width = 3;
        c.recipe.colourType = PNG_COLOR_TYPE_PALETTE;
        c.recipe.bitDepth = 2;
        c.recipe.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        c.recipe.paletteAlpha = {255, 0}; // entries past the table stay opaque
        // Pixels are packed from the high bits down: 00, 01, 10, and the last two bits only fill
        // up the byte.
        c.recipe.samples = {0b00011000};  // indices 0, 1, 2
        c.expected = {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"1-bit grey", {}, {}};
        c.recipe.width = 3;
        c.recipe.colourType = PNG_COLOR_TYPE_GRAY;
        c.recipe.bitDepth = 1;
        // The top three bits are the pixels 1, 0, 1. One-bit levels must spread to 255 and 0, not
        // stay 1 and 0.
        c.recipe.samples = {0b10100000};
        c.expected = {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"grey with a transparent level", {}, {}};
        c.recipe.width = 2;
        c.recipe.colourType = PNG_COLOR_TYPE_GRAY;
        c.recipe.samples = {50, 255};
        // The transparent level is matched against the file's value 50, although the grey that
        // comes out is the corrected 64. Only the alpha of that pixel drops to 0.
        c.recipe.greyTransparent = true;
        c.recipe.transparentGrey = 50;
        c.expected = {{corrected(50), corrected(50), corrected(50), 0}, {255, 255, 255, 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"16-bit grey and alpha", {}, {}};
        c.recipe.width = 2;
        c.recipe.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.recipe.bitDepth = 16;
        // Big-endian pairs: grey 0xFFFF with alpha 0x8000, then grey 0 with alpha 0xFFFF. Alpha
        // 0x8000 comes down to 0x80.
        c.recipe.samples = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF};
        c.expected = {{255, 255, 255, 0x80}, {0, 0, 0, 255}};
        cases.push_back(c);
    }
    {
        DecodeCase c{"16-bit rgb", {}, {}};
        c.recipe.colourType = PNG_COLOR_TYPE_RGB;
        c.recipe.bitDepth = 16;
        // Green 0x0010 is too small to survive the step to 8 bits and comes out as 0; blue 0xFF00
        // lands within 1 of 255.
        c.recipe.samples = {0xFF, 0xFF, 0x00, 0x10, 0xFF, 0x00};
        c.expected = {{255, 0, 255, 255}};
        cases.push_back(c);
    }
    return cases;
}

TEST(PngDecoder, ConvertsEveryKindToRgba)
{
    for (const DecodeCase& c : decodeCases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = writePng(c.recipe);
        AM_AGG_PixelMap map;
        // The asserts on result and size end the test before the loop could read an empty map or
        // run past the expected pixels.
        ASSERT_EQ(AM_PngDecoder::decodeMemory(bytes.data(), bytes.size(), map), Result::Ok);
        ASSERT_EQ(map.width(), c.recipe.width);
        ASSERT_EQ(map.height(), c.recipe.height);
        for (int i = 0; i < c.recipe.width * c.recipe.height; ++i)
        {
            const Pixel got = pixelAt(map, i % c.recipe.width, i / c.recipe.width);
            // The tolerance of 1 leaves room for a decoder that rounds differently from
            // corrected().
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], c.expected[static_cast<size_t>(i)][k], 1) << "pixel " << i << " byte " << k;
        }
    }
}

// At 9 x 7 each of the seven Adam7 passes holds at least one pixel, so a pass that is dropped or
// misplaced shows up in the comparison.
TEST(PngDecoder, InterlacedImageDecodesLikeItsPlainTwin)
{
    PngRecipe recipe;
    recipe.width = 9;
    recipe.height = 7;
    std::mt19937 random(7);
    for (int i = 0; i < recipe.width * recipe.height * 4; ++i)
        recipe.samples.push_back(static_cast<uint8_t>(random()));
    const std::vector<uint8_t> plain = writePng(recipe);
    recipe.interlaced = true;
    const std::vector<uint8_t> interlaced = writePng(recipe);
    // If the interlace flag had no effect, the comparison below would prove nothing.
    ASSERT_NE(plain, interlaced);

    AM_AGG_PixelMap a;
    AM_AGG_PixelMap b;
    ASSERT_EQ(AM_PngDecoder::decodeMemory(plain.data(), plain.size(), a), Result::Ok);
    ASSERT_EQ(AM_PngDecoder::decodeMemory(interlaced.data(), interlaced.size(), b), Result::Ok);
    ASSERT_EQ(a.byteSize(), b.byteSize());
    EXPECT_EQ(0, std::memcmp(a.bits(), b.bits(), a.byteSize()));
    // Alpha is never gamma corrected.
    EXPECT_EQ(pixelAt(a, 8, 6)[3], recipe.samples.back());
}

// Runs from an empty input to a file short of its last byte, so even a cut in the closing IEND
// chunk, after the image data, must count as a failure.
TEST(PngDecoder, RefusesEveryTruncationOfAValidFile)
{
    PngRecipe recipe;
    recipe.width = 5;
    recipe.height = 5;
    recipe.samples.assign(5 * 5 * 4, 0x5a);
    const std::vector<uint8_t> bytes = writePng(recipe);
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        AM_AGG_PixelMap map;
        EXPECT_EQ(AM_PngDecoder::decodeMemory(bytes.data(), length, map), Result::ReadFailed) << length;
        EXPECT_FALSE(map.hasPixels());
    }
}

TEST(PngDecoder, SurvivesGarbledBytes)
{
    PngRecipe recipe;
    recipe.width = 6;
    recipe.height = 4;
    recipe.colourType = PNG_COLOR_TYPE_PALETTE;
    recipe.bitDepth = 4;
    recipe.palette = {{1, 2, 3}, {4, 5, 6}};
    // Six pixels of 4 bits make 3 bytes a row, times 4 rows. 0x01 holds the indices 0 and 1, both
    // inside the two-entry palette.
    recipe.samples.assign(12, 0x01);
    const std::vector<uint8_t> original = writePng(recipe);
    std::mt19937 random(11);
    for (size_t i = 0; i < original.size(); ++i)
    {
        std::vector<uint8_t> bytes = original;
        // The mask lies between 1 and 255, so the XOR is sure to change the byte.
        bytes[i] ^= static_cast<uint8_t>(1u + random() % 255u);
        AM_AGG_PixelMap map;
        const Result result = AM_PngDecoder::decodeMemory(bytes.data(), bytes.size(), map);
        // A changed byte may or may not spoil the file, so both outcomes pass. What must hold is
        // that Ok comes with a buffer matching its size and a failure with no pixels.
        if (result == Result::Ok)
            EXPECT_EQ(map.byteSize(), static_cast<size_t>(map.width()) * map.height() * 4);
        else
            EXPECT_FALSE(map.hasPixels());
    }
    for (int n = 0; n < 200; ++n)
    {
        std::vector<uint8_t> bytes(original.begin(), original.begin() + 8); // a real signature, then noise
        for (int k = 0; k < 64; ++k)
            bytes.push_back(static_cast<uint8_t>(random()));
        AM_AGG_PixelMap map;
        EXPECT_EQ(AM_PngDecoder::decodeMemory(bytes.data(), bytes.size(), map), Result::ReadFailed);
    }
    AM_AGG_PixelMap map;
    EXPECT_EQ(AM_PngDecoder::decodeMemory(nullptr, 100, map), Result::ReadFailed);
}

TEST(PngDecoder, RefusesOversizedImagesFromTheHeader)
{
    // 10000 x 10000 has sides only half as long as the refused 20000, but its RGBA pixels would
    // take 400,000,000 bytes. 0 x 5 covers an empty side.
    const struct
    {
        uint32_t width, height;
    } sizes[] = {{20000, 1}, {1, 20000}, {10000, 10000}, {0, 5}};
    for (const auto& size : sizes)
    {
        const std::vector<uint8_t> bytes = pngHeaderOnly(size.width, size.height);
        AM_AGG_PixelMap map;
        EXPECT_EQ(AM_PngDecoder::decodeMemory(bytes.data(), bytes.size(), map), Result::ReadFailed)
            << size.width << " x " << size.height;
        EXPECT_FALSE(map.hasPixels());
    }
}

TEST(PngDecoder, DecodesFilesAndReportsMissingOnes)
{
    ScratchFolder folder;
    PngRecipe recipe;
    recipe.samples = {1, 2, 3, 4};
    const std::string path = folder.write("one.png", writePng(recipe));
    AM_AGG_PixelMap map;
    EXPECT_EQ(AM_PngDecoder::decodeFile(path.c_str(), map), Result::Ok);
    EXPECT_EQ(map.width(), 1);
    // The map still holds one.png here, so the check after this call shows that a failed open also
    // clears earlier pixels.
    EXPECT_EQ(AM_PngDecoder::decodeFile(folder.file("missing.png").c_str(), map), Result::OpenFailed);
    EXPECT_FALSE(map.hasPixels());
    // Folders and pipes are not image files (a pipe must not block the reader).
    EXPECT_EQ(AM_PngDecoder::decodeFile(folder.path.c_str(), map), Result::OpenFailed);
    // Nothing opens this pipe for writing, so a plain blocking open for reading would wait forever
    // and hang the test.
    ASSERT_EQ(mkfifo(folder.file("pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(AM_PngDecoder::decodeFile(folder.file("pipe.png").c_str(), map), Result::OpenFailed);
}
} // namespace
