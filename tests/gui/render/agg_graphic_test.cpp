/*
 * Checks how a PNG becomes a drawable graphic, from the bytes on disk to the pixels in a paint
 * buffer. The tests build small images in memory, write them to a scratch folder and call
 * acquire(), which decodes the file; until then a graphic has no pixels and reports a default
 * size. Decoded images sit in a static cache that counts their uses, so graphics of the same file
 * share one pixel map. The drawing tests set up a context, call beginPaint(), draw, and read
 * single pixels back to check scaling, clipping, turning and fading.
 */
#include "gui/render/AM_AGG_Graphic.h"

#include "gui/AM_ViewMan.h"
#include "gui/render/AM_AGG_Context.h"
#include "png_test_writer.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace
{
using Px = std::array<int, 4>;
// What beginPaint() leaves in a buffer: a pixel still equal to this has not been drawn on.
constexpr Px kWhite{255, 255, 255, 255};

Px px(const AM_AGG_Context& c, int x, int y)
{
    uint8_t p[4];
    c.getPixel(p, x, y);
    return {p[0], p[1], p[2], p[3]};
}

// An 8-bit RGBA image whose pixel (x, y) is colour(x, y), stored with a gAMA chunk that makes the decoder's gamma
// correction the identity, so drawn pixels can be compared with the written ones.
std::vector<uint8_t> imagePng(int w, int h, const std::function<Px(int, int)>& colour, bool withAlpha = true)
{
    PngRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.colourType = withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    recipe.fileGamma = 1.0 / 2.6;
    // Samples go in row by row, left to right, so y has to be the outer loop. Without alpha the
    // fourth value of the colour is dropped: a 4 x 4 image then gives 48 samples instead of 64.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const Px p = colour(x, y);
            for (int k = 0; k < (withAlpha ? 4 : 3); ++k)
                recipe.samples.push_back(static_cast<uint8_t>(p[static_cast<size_t>(k)]));
        }
    return writePng(recipe);
}

Px solidRed(int, int)
{
    return {255, 0, 0, 255};
}

// Columns alternate black and white.
Px stripes(int x, int)
{
    return (x & 1) ? Px{255, 255, 255, 255} : Px{0, 0, 0, 255};
}

// GoogleTest builds a new fixture object for every test, so no test shares its scratch folder
// object with another.
class AggGraphic : public ::testing::Test
{
protected:
    ScratchFolder folder;
};

// The limit counts bytes of the file name including its extension, which is removed only if the
// whole name fits. The accented letter takes two bytes, so that name has 2 + 29 + 4 = 35 bytes and
// keeps the letter plus 28 times "d", which makes 30.
TEST_F(AggGraphic, NameIsTheFileNameWithoutExtensionOrItsFirst30Characters)
{
    const struct
    {
        std::string file, name;
    } cases[] = {
        {"knob.png", "knob"},
        {std::string(26, 'a') + ".png", std::string(26, 'a')},        // 30 characters
        {std::string(27, 'b') + ".png", std::string(27, 'b') + ".pn"}, // 31: the first 30
        {std::string(30, 'c') + ".png", std::string(30, 'c')},        // 34: the first 30
        {"\xC3\xA9" + std::string(29, 'd') + ".png", "\xC3\xA9" + std::string(28, 'd')}, // whole characters only
        // A Latin-1 name ends in a byte that would start a UTF-8 sequence: it is no cut character and stays.
        {"Caf\xE9.png", "Caf\xE9"},
        {std::string(29, 'e') + "\xE9.png", std::string(29, 'e') + "\xE9"},
    };
    for (const auto& k : cases)
    {
        // No file is written here: the names must be available without reading anything. The path
        // is a temporary string that is gone after this statement, so the comparisons below also
        // need the graphic to hold its own copy.
        AM_AGG_Graphic graphic(nullptr, folder.file(k.file).c_str(), k.file.c_str(), 0);
        EXPECT_EQ(std::string(graphic.getName()), k.name) << k.file;
        EXPECT_EQ(std::string(graphic.getFullPath()), folder.file(k.file));
        EXPECT_EQ(std::string(graphic.getFileName()), k.file);
    }
}

TEST_F(AggGraphic, GraphicsOfOneFileShareOnePixelMap)
{
    const std::string path = folder.write("shared.png", imagePng(3, 2, solidRed));
    // The cache belongs to the whole process and may already hold images, so the test looks at the
    // change from this value.
    const int cachedBefore = AM_AGG_Graphic::cachedImageCount();
    // Created on the heap so that it can be destroyed while the second graphic still uses the
    // image.
    auto* first = new AM_AGG_Graphic(nullptr, path.c_str(), "shared.png", 0);
    AM_AGG_Graphic second(nullptr, path.c_str(), "shared.png", 1);
    EXPECT_EQ(first->getPixelMap(), nullptr) << "nothing is read before the first use";
    EXPECT_EQ(first->getWidth(), AM_Graphic::kDefaultSize);

    ASSERT_TRUE(first->acquire());
    ASSERT_TRUE(second.acquire());
    EXPECT_EQ(first->getPixelMap(), second.getPixelMap());
    EXPECT_EQ(AM_AGG_Graphic::cachedImageCount(), cachedBefore + 1);
    EXPECT_EQ(AM_AGG_Graphic::cachedUseCount(path.c_str(), "shared.png"), 2);
    EXPECT_EQ(second.getWidth(), 3.0f);
    EXPECT_EQ(second.getHeight(), 2.0f);

    delete first; // unloads
    ASSERT_NE(second.getPixelMap(), nullptr);
    EXPECT_EQ(second.getPixelMap()->bits()[0], 255) << "the other user keeps the pixels";
    EXPECT_EQ(AM_AGG_Graphic::cachedUseCount(path.c_str(), "shared.png"), 1);

    // This gives up the last use, so the image itself leaves the cache and the count returns to
    // its starting value.
    second.unload();
    EXPECT_EQ(second.getPixelMap(), nullptr);
    EXPECT_EQ(AM_AGG_Graphic::cachedImageCount(), cachedBefore);
    EXPECT_EQ(second.getWidth(), 3.0f) << "the size read stays";
    second.unload(); // twice is harmless

    ASSERT_TRUE(second.acquire()); // decoded again
    // A count of exactly 1 shows that the repeated unload() did not disturb the counting.
    EXPECT_EQ(AM_AGG_Graphic::cachedUseCount(path.c_str(), "shared.png"), 1);
}

TEST_F(AggGraphic, HasAlphaWhenAnyPixelIsNotOpaqueOrWhileDesigning)
{
    PngRecipe palette;
    palette.width = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}};
    // Entry 0 is opaque and entry 1 fully transparent, so the samples alone decide whether
    // transparency occurs in the image.
    palette.paletteAlpha = {255, 0};
    palette.samples = {0, 1};
    PngRecipe paletteUnused = palette;
    paletteUnused.samples = {0, 0}; // the transparent entry is never used

    // The pixels decide, not the file format: a column with alpha 254 is already enough, while a
    // palette with a transparent entry counts as opaque if no pixel refers to it.
    const struct
    {
        const char* file;
        std::vector<uint8_t> bytes;
        bool alpha;
    } cases[] = {
        {"rgb.png", imagePng(2, 2, solidRed, false), false},
        {"rgba.png", imagePng(2, 2, [](int x, int) { return Px{0, 0, 0, x ? 255 : 254}; }), true},
        {"palette.png", writePng(palette), true},
        {"palette-unused.png", writePng(paletteUnused), false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.file);
        const std::string path = folder.write(k.file, k.bytes);
        AM_AGG_Graphic graphic(nullptr, path.c_str(), k.file, 0);
        ASSERT_TRUE(graphic.acquire());
        EXPECT_EQ(graphic.hasAlpha(), k.alpha);
    }

    // A graphic of a view manager in design mode counts as having alpha all the same.
    LogCapture log;
    AM_ViewMan designer(nullptr, nullptr, nullptr);
    // The image below is plain RGB, which gave false in the table above, so a true result can come
    // only from design mode, set here before acquire().
    designer.setDesignMode(true);
    const std::string path = folder.write("opaque.png", imagePng(2, 2, solidRed, false));
    AM_AGG_Graphic graphic(&designer, path.c_str(), "opaque.png", 0);
    ASSERT_TRUE(graphic.acquire());
    EXPECT_TRUE(graphic.hasAlpha());
    EXPECT_TRUE(log.contains("overriding Alpha - opaque.png"));
}

TEST_F(AggGraphic, UnreadableFilesLeaveTheGraphicEmpty)
{
    LogCapture log;
    const std::string missing = folder.file("missing.png");
    AM_AGG_Graphic absent(nullptr, missing.c_str(), "missing.png", 0);
    EXPECT_FALSE(absent.acquire());
    EXPECT_TRUE(log.contains("Can't open '" + missing + "'"));
    EXPECT_EQ(absent.getWidth(), AM_Graphic::kDefaultSize);

    std::vector<uint8_t> bytes = imagePng(4, 4, solidRed);
    // The closing IEND chunk of a PNG takes 12 bytes, so removing 20 also cuts into the chunk
    // before it. The file still opens, and the failure comes while reading, with a different
    // message from that for a missing file.
    bytes.resize(bytes.size() - 20);
    const std::string truncated = folder.write("truncated.png", bytes);
    AM_AGG_Graphic broken(nullptr, truncated.c_str(), "truncated.png", 0);
    EXPECT_FALSE(broken.acquire());
    EXPECT_TRUE(log.contains("problem reading '" + truncated + "'"));
    // A failed decode holds no use of the cache, so there is nothing to give back for it.
    EXPECT_EQ(AM_AGG_Graphic::cachedUseCount(truncated.c_str(), "truncated.png"), 0);

    // Drawing a graphic whose acquire() failed, or a null pixel map, must return without touching
    // the buffer; the loop below checks all 400 pixels.
    AM_AGG_Context c(20, 20);
    c.beginPaint();
    broken.drawPlain(&c, {0, 0, 10, 10}, 0);
    broken.draw(&c, {0, 0, 10, 10}, 0, 0, 1, nullptr, nullptr);
    c.drawPixelMap(nullptr, {0, 0, 10, 10});
    EXPECT_TRUE(log.contains("Graphic is NULL"));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(px(c, x, y), kWhite);
}

TEST_F(AggGraphic, FitDrawsStretchTheImageIntoTheRect)
{
    const std::string path = folder.write("red.png", imagePng(4, 4, solidRed));
    AM_AGG_Graphic graphic(nullptr, path.c_str(), "red.png", 0);
    ASSERT_TRUE(graphic.acquire());
    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        AM_AGG_Context c(40, 40);
        c.setScale(scale);
        c.beginPaint();
        graphic.drawPlain(&c, {5, 5, 8, 8}, 0);
        // The rect covers view units 5 to 13, which are pixels 5 to 12 at scale 1 and 10 to 25 at
        // scale 2; "to" is the first pixel outside.
        const int from = static_cast<int>(5 * scale);
        const int to = static_cast<int>(13 * scale);
        EXPECT_EQ(px(c, from + 2, from + 2), (Px{255, 0, 0, 255}));
        EXPECT_EQ(px(c, to - 3, to - 3), (Px{255, 0, 0, 255}));
        // The bilinear filter blends the edge pixels with the transparent surroundings of the image.
        const Px edge = px(c, (from + to) / 2, to - 1);
        // Red over white keeps the red channel at 255 whatever the mix, so the green channel has
        // to show the blending: 0 would be pure red and 255 untouched white.
        EXPECT_EQ(edge[0], 255);
        EXPECT_GT(edge[1], 0);
        EXPECT_LT(edge[1], 255);
        EXPECT_EQ(px(c, from - 1, from), kWhite);
        EXPECT_EQ(px(c, to, from), kWhite);
    }
}

TEST_F(AggGraphic, LargeOpaqueImagesAtTwiceTheSizeAreCopiedSmallOnesResampled)
{
    // The same stripes, once above and once below 100 x 100 pixels, drawn at GUI scale 2.
    for (int size : {128, 64})
    {
        SCOPED_TRACE(size);
        const std::string file = "stripes" + std::to_string(size) + ".png";
        const std::string path = folder.write(file, imagePng(size, size, stripes, false));
        AM_AGG_Graphic graphic(nullptr, path.c_str(), file.c_str(), 0);
        ASSERT_TRUE(graphic.acquire());
        ASSERT_FALSE(graphic.hasAlpha());
        // Ten spare pixels leave room to check that nothing is drawn past the image's right edge.
        AM_AGG_Context c(2 * size + 10, 2 * size + 10);
        c.setScale(2.0f);
        c.beginPaint();
        c.drawGraphicFit(&graphic, {0, 0, static_cast<float>(size), static_cast<float>(size)});
        int mixed = 0;
        // The outermost two pixels at either end are skipped, because a resampled edge also blends
        // with what lies around the image and would blur the comparison.
        for (int x = 2; x < 2 * size - 2; ++x)
        {
            const int v = px(c, x, 20)[0];
            mixed += v != 0 && v != 255;
            if (size == 128)
            {
                // Source column x / 2 fills two buffer columns: x = 6 and x = 7 both show column
                // 3, which is odd and therefore white.
                ASSERT_EQ(v, ((x / 2) & 1) ? 255 : 0) << x; // exact 2 x 2 blocks
            }
        }
        if (size == 64)
        {
            // The loop looks at 124 pixels for size 64, and more than half of them must be grey.
            EXPECT_GT(mixed, size) << "bilinear resampling blends neighbouring columns";
        }
        EXPECT_EQ(px(c, 2 * size, 20), kWhite);
    }
}

TEST_F(AggGraphic, TwoAndAHalfTimesCopiesFiveByFiveBlocks)
{
    // Every 2 x 2 block holds four distinct colours A B / C D.
    auto quad = [](int x, int y) {
        // Numbers the position inside a 2 x 2 block from 0 to 3, for A to D. The first two
        // channels encode it, as in (60, 195) for B, and the third holds the block's column, so a
        // pixel taken from a wrong block is noticed too.
        const int cell = (x & 1) + 2 * (y & 1);
        return Px{cell * 60, 255 - cell * 60, (x / 2) % 251, 255};
    };
    const std::string path = folder.write("quads.png", imagePng(120, 120, quad, false));
    AM_AGG_Graphic graphic(nullptr, path.c_str(), "quads.png", 0);
    ASSERT_TRUE(graphic.acquire());
    AM_AGG_Context c(310, 310);
    c.setScale(2.5f);
    c.beginPaint();
    c.drawGraphicFit(&graphic, {0, 0, 120, 120});
    // How 2 x 2 source pixels spread over 5 x 5 buffer pixels without blending: 25 places cannot
    // be shared equally among four colours, so A gets 7 of them and B, C and D get 6 each.
    const char* rows[5] = {"AAABB", "AABBB", "ACADB", "CCDDD", "CCCDD"};
    for (int blockX : {0, 7})
        for (int v = 0; v < 5; ++v)
            for (int u = 0; u < 5; ++u)
            {
                const int cell = rows[v][u] - 'A';
                // Turns the letter back into a source pixel. For block 7 and letter D, cell is 3,
                // so the colour comes from source pixel (15, 1), expected within buffer columns 35
                // to 39.
                const Px expected = quad(2 * blockX + (cell & 1), cell >> 1);
                EXPECT_EQ(px(c, 5 * blockX + u, v), expected) << "block " << blockX << " at " << u << "," << v;
            }
    EXPECT_EQ(px(c, 300, 10), kWhite);
}

TEST_F(AggGraphic, OpaqueCopiesStayInsideTheClip)
{
    const std::string path = folder.write("big.png", imagePng(120, 120, solidRed, false));
    AM_AGG_Graphic graphic(nullptr, path.c_str(), "big.png", 0);
    ASSERT_TRUE(graphic.acquire());
    // The window's buffer at (0, 0), and an offscreen buffer of a pane at (300, 100): the clip and the picture
    // are in view units, so both land at the same pixels of their buffers.
    for (const AM_Point origin : {AM_Point{0, 0}, AM_Point{300, 100}})
        for (float scale : {1.0f, 2.0f, 2.5f})
        {
            SCOPED_TRACE(testing::Message() << scale << " at " << origin.x << "," << origin.y);
            AM_AGG_Context c(320, 320);
            // The origin is negated because it is added to view coordinates: view x 300 with
            // origin -300 lands at buffer x 0.
            c.setOrigin(-origin.x, -origin.y);
            c.setScale(scale);
            c.beginPaint();
            c.clipTo({origin.x + 10, origin.y + 20, 30, 40});
            c.drawGraphicFit(&graphic, {origin.x, origin.y, 120, 120}); // 1x, 2x or 2.5x magnification
            for (int y = 0; y < 320; y += 3)
                for (int x = 0; x < 320; x += 3)
                {
                    // The clip is half open and grows with the scale. At 2.5 it covers x from 25
                    // up to but not including 100, and y from 50 up to 150. The picture is larger
                    // than the clip at each scale, so red outside these bounds means a copy
                    // ignored the clip.
                    const bool inside = x >= 10 * scale && x < 40 * scale && y >= 20 * scale && y < 60 * scale;
                    const Px expected = inside ? Px{255, 0, 0, 255} : kWhite;
                    ASSERT_EQ(px(c, x, y), expected) << x << "," << y;
                }
        }
}

TEST_F(AggGraphic, DrawTurnsTheImageAboutTheRectCentreAndFadesIt)
{
    // Left half red, right half blue.
    auto halves = [](int x, int) { return x < 10 ? Px{255, 0, 0, 255} : Px{0, 0, 255, 255}; };
    const std::string path = folder.write("halves.png", imagePng(20, 20, halves));
    AM_AGG_Graphic graphic(nullptr, path.c_str(), "halves.png", 0);
    ASSERT_TRUE(graphic.acquire());

    AM_AGG_Context c(40, 40);
    c.beginPaint();
    graphic.draw(&c, {10, 10, 20, 20}, 0.3f, 0, 1, nullptr, nullptr);
    // The samples lie two pixels inside the rect's edges, away from the blended border and from
    // the seam between the colours at x = 20.
    EXPECT_EQ(px(c, 12, 20), (Px{255, 0, 0, 255}));
    EXPECT_EQ(px(c, 27, 20), (Px{0, 0, 255, 255}));

    AM_AGG_Context turned(40, 40);
    turned.beginPaint();
    // The angle is in degrees and turns counter-clockwise on screen: 90 brings the right half to
    // the top and the left half to the bottom.
    graphic.draw(&turned, {10, 10, 20, 20}, 0, 90, 1, nullptr, nullptr);
    EXPECT_EQ(px(turned, 20, 12), (Px{0, 0, 255, 255})) << "the right half turns to the top";
    EXPECT_EQ(px(turned, 20, 27), (Px{255, 0, 0, 255}));

    AM_AGG_Context faded(40, 40);
    faded.beginPaint();
    graphic.draw(&faded, {10, 10, 20, 20}, 0, 0, 0.5f, nullptr, nullptr);
    const Px half = px(faded, 12, 20);
    EXPECT_EQ(half[0], 255);
    // Half red over white leaves 255 * 0.5 = 127.5 in green and blue; the tolerance allows for
    // rounding in the blend.
    EXPECT_NEAR(half[1], 127, 2);
    EXPECT_NEAR(half[2], 127, 2);

    AM_AGG_Context invisible(40, 40);
    invisible.beginPaint();
    // With opacity 0 the call must leave the background as it was.
    graphic.draw(&invisible, {10, 10, 20, 20}, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(px(invisible, 12, 20), kWhite);
}
} // namespace
