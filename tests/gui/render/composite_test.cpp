// Compositing one context into another: placement, resampling, blend mode choice and bounds.

#include "test_context.h"

#include <gtest/gtest.h>

namespace
{
// A w x h source whose pixel (x, y) is opaque with bytes (x * 10 + 1, y * 10 + 1, 7).
void paintRamp(TestContext& c)
{
    // Each pixel gets its own bytes, so a shifted or swapped copy is noticed. Widths and heights
    // up to 26 keep x * 10 + 1 within a byte.
    for (int y = 0; y < c.getHeight(); ++y)
        for (int x = 0; x < c.getWidth(); ++x)
            c.put(x, y, {static_cast<uint8_t>(x * 10 + 1), static_cast<uint8_t>(y * 10 + 1), 7, 255});
}

// Every pixel outside the rectangle [x0, x1) x [y0, y1) still holds the fill bytes.
bool untouchedOutside(const TestContext& c, int x0, int y0, int x1, int y1, Bytes fill)
{
    // The right and bottom edges are exclusive, so a pixel at x1 or y1 already counts as outside.
    for (int y = 0; y < c.getHeight(); ++y)
        for (int x = 0; x < c.getWidth(); ++x)
            if ((x < x0 || x >= x1 || y < y0 || y >= y1) && c.pixel(x, y) != fill)
                return false;
    return true;
}
} // namespace

TEST(Composite, SameSizeCopiesPixelForPixelWhateverTheAlgorithm)
{
    TestContext source(5, 4);
    paintRamp(source);
    // At equal size no algorithm may filter. The cubic kernel with a centre weight of 4/6, for
    // example, would blur even an unscaled copy.
    for (int algorithm = 0; algorithm <= 8; ++algorithm)
    {
        TestContext target(12, 10);
        target.setScaleAlgorithm(algorithm);
        // Both contexts get the algorithm because the tests below choose it on the target for
        // compositeInto, but on the source for compositeCubicInto.
        source.setScaleAlgorithm(algorithm);
        target.setOrigin(1, 2);
        // The target's origin is added to the rectangle: (1, 2) + (3, 4) puts the first pixel at
        // (4, 6), and the last row just reaches the bottom of the target.
        source.compositeInto(&target, {3, 4, 5, 4}, AM_Blend_Normal);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(target.pixel(x + 4, y + 6), source.pixel(x, y)) << algorithm << ": " << x << "," << y;
        EXPECT_TRUE(untouchedOutside(target, 4, 6, 9, 10, {0, 0, 0, 0})) << algorithm;

        // The cubic variant ignores the target's origin.
        TestContext second(12, 10);
        second.setOrigin(1, 2);
        // Multiply over a fully transparent target leaves the source colour unchanged, so the copy
        // can still be compared exactly.
        source.compositeCubicInto(&second, {3, 4, 5, 4}, AM_Blend_Multiply);
        EXPECT_EQ(second.pixel(3, 4), source.pixel(0, 0)) << algorithm;
        EXPECT_TRUE(untouchedOutside(second, 3, 4, 8, 8, {0, 0, 0, 0})) << algorithm;
    }
}

TEST(Composite, NearestUpscaleTakesColumnsAndRowsWithTheRowOffset)
{
    TestContext source(2, 2);
    paintRamp(source);
    TestContext target(4, 4);
    // An opaque background makes the last row tell: where the source has no row, these bytes must
    // remain.
    target.fillAll({50, 50, 50, 255});
    source.compositeInto(&target, {0, 0, 4, 4}, AM_Blend_Normal);
    // Columns 0, 0, 1, 1; rows 0, 1, 1, 2 (row 2 lies outside: transparent, the pixel stays).
    const int rows[] = {0, 1, 1};
    // Columns follow i * 0.5 cut to an integer. The rows match j * 0.5 + 0.5 cut the same way,
    // which gives 0, 1, 1, 2.
    const int columns[] = {0, 0, 1, 1};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(target.pixel(i, j), source.pixel(columns[i], rows[j])) << i << "," << j;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(target.pixel(i, 3), (Bytes{50, 50, 50, 255}));
}

TEST(Composite, BilinearBlendsTheFourNeighbours)
{
    TestContext source(2, 1);
    source.put(0, 0, {0, 0, 0, 255});
    source.put(1, 0, {200, 100, 0, 255});
    TestContext target(4, 1);
    target.setScaleAlgorithm(AM_Scale_Bilinear);
    source.compositeInto(&target, {0, 0, 4, 1}, AM_Blend_Normal);
    // Column 1 samples x = 0.5: fx = 127, weights 127 (left) and 126 (right); the row below is transparent.
    EXPECT_EQ(target.pixel(1, 0)[0], (200 * 126 + 255) >> 8);
    // Each neighbour is rounded on its own before the sum: 127 + 126 = 253. Adding the weights
    // first would give 254, so an opaque source comes out slightly translucent.
    EXPECT_EQ(target.pixel(1, 0)[3], ((255 * 127 + 255) >> 8) + ((255 * 126 + 255) >> 8));
    // Column 0 samples x = 0: weight 254 of 256 on the left pixel alone.
    EXPECT_EQ(target.pixel(0, 0)[3], (255 * 254 + 255) >> 8);
}

TEST(Composite, CubicScalingMixesInTransparentBlackAtTheEdges)
{
    TestContext source(8, 8);
    source.fillAll({255, 255, 255, 255});
    for (int algorithm : {AM_Scale_Mitchell, AM_Scale_Mitchell2Pass})
    {
        TestContext target(16, 16);
        target.setScaleAlgorithm(algorithm);
        source.compositeInto(&target, {0, 0, 16, 16}, AM_Blend_Normal);
        // The taps that fall outside the source count as transparent black and pull the alpha of
        // the corner down.
        EXPECT_LT(target.pixel(0, 0)[3], 235) << algorithm;
        // This pixel lies far enough inside that all its taps hit the source; the margin of one
        // allows for rounding.
        EXPECT_GE(target.pixel(6, 6)[3], 254) << algorithm;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const Bytes p = target.pixel(x, y);
                // Negative kernel lobes can push colour and alpha apart, and a colour above its
                // alpha would no longer be valid premultiplied data.
                ASSERT_LE(p[0], p[3]) << algorithm; // colours stay within alpha
            }
    }
    // Only the source is set this time; the new target below keeps its default algorithm.
    source.setScaleAlgorithm(AM_Scale_Catrom);
    TestContext target(16, 16);
    source.compositeCubicInto(&target, {0, 0, 16, 16}, AM_Blend_Normal);
    EXPECT_EQ(target.pixel(6, 6)[3], 255);
    EXPECT_LT(target.pixel(15, 15)[3], 255); // the last taps reach past the source
}

TEST(Composite, DrawIntoTakesTheTargetsModeForModeZero)
{
    TestContext source(2, 2);
    source.fillAll({100, 100, 100, 255});
    TestContext target(2, 2);
    target.fillAll({200, 200, 200, 255});
    target.setBlendMode(AM_Blend_Multiply);
    source.drawInto(&target, {0, 0, 2, 2}, AM_Blend_Selected);
    // Multiply gives 20255 >> 8 = 79, whereas normal mode with this opaque source would give 100.
    EXPECT_EQ(target.pixel(1, 1)[0], (200 * 100 + 255) >> 8); // multiply, not source-over

    TestContext empty;
    empty.drawInto(&target, {0, 0, 2, 2}, AM_Blend_Normal); // no buffer: nothing
    source.drawInto(&empty, {0, 0, 2, 2}, AM_Blend_Normal);
    source.drawInto(nullptr, {0, 0, 2, 2}, AM_Blend_Normal);
    // The calls with an empty or null context must leave the earlier result as it was.
    EXPECT_EQ(target.pixel(0, 0)[0], (200 * 100 + 255) >> 8);
}

TEST(Composite, RectanglesPartlyOrWhollyOutsideNeverWriteOutside)
{
    TestContext source(6, 6);
    source.fillAll({10, 20, 30, 255});
    // Besides shifted rectangles the list has fractional edges, a huge one whose clipping must
    // happen before any pixel loop, a negative width and a width below one pixel.
    const AM_Rect rects[] = {{-3, -3, 6, 6},      {7, 7, 6, 6},        {-100, 2, 6, 6},   {2, 50, 6, 6},
                             {-2.5f, -1.5f, 12, 3}, {-1e9f, -1e9f, 2e9f, 2e9f}, {0, 0, -5, 5}, {0, 0, 0.5f, 4}};
    for (int algorithm : {0, 1, 3, 6})
    {
        for (const AM_Rect& r : rects)
        {
            // The 256 pixel bytes sit between two guard zones of 32 bytes. The vector is declared
            // before the context that points into it, so it outlives that context.
            std::vector<uint8_t> guarded(8 * 8 * 4 + 64, 0xAB);
            TestContext target;
            target.attachPixels(guarded.data() + 32, 8, 8);
            target.setScaleAlgorithm(algorithm);
            source.setScaleAlgorithm(algorithm);
            source.compositeInto(&target, r, AM_Blend_Normal);
            source.compositeCubicInto(&target, r, AM_Blend_Screen);
            for (int i = 0; i < 32; ++i)
            {
                ASSERT_EQ(guarded[i], 0xAB) << algorithm;
                // The same counter walks the rear guard backwards from the last byte.
                ASSERT_EQ(guarded[guarded.size() - 1 - i], 0xAB) << algorithm;
            }
        }
    }
    // Partly outside: the visible part lands where it should.
    TestContext target(8, 8);
    // The rectangle spans -3 to 3, so only columns and rows 0 to 2 are visible: (2, 2) is the last
    // pixel drawn and (3, 3) the first one left alone.
    source.compositeInto(&target, {-3, -3, 6, 6}, AM_Blend_Normal);
    EXPECT_EQ(target.pixel(2, 2), (Bytes{10, 20, 30, 255}));
    EXPECT_EQ(target.pixel(3, 3), (Bytes{0, 0, 0, 0}));
}
