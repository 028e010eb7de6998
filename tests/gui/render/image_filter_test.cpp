// Whole-buffer image filters on small pictures.

#include "test_context.h"

#include "gui/render/AM_ImageFilter.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A copy of all pixel bytes, detached from the context, so that a later filter cannot change it.
// The context must have a buffer.
std::vector<uint8_t> snapshot(const TestContext& c)
{
    const uint8_t* p = c.getPixels();
    return std::vector<uint8_t>(p, p + c.getWidth() * c.getHeight() * 4);
}

// A 4 x 3 picture of assorted premultiplied pixels, one of them transparent.
void paintAssorted(TestContext& c)
{
    c.setSize(4, 3);
    // No colour byte exceeds its alpha, as premultiplied pixels require. The transparent pixel is
    // the fourth, at (3, 0), and several tests below check that position for staying empty.
    const Bytes pixels[12] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {200, 30, 90, 255}, {0, 0, 0, 0},
                              {64, 32, 16, 128},  {10, 250, 10, 255},   {90, 90, 90, 90},   {1, 2, 3, 200},
                              {128, 64, 200, 255}, {40, 0, 40, 60},     {255, 0, 0, 255},   {0, 0, 255, 255}};
    for (int i = 0; i < 12; ++i)
        c.put(i % 4, i / 4, pixels[i]);
}

// The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and does not wrap. A
// tolerance of 1 allows for one step of rounding.
bool within(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return a.size() == b.size();
}
} // namespace

TEST(ImageFilter, Fade)
{
    // The amount becomes a whole factor out of 255, and the product is shifted by 8. For 0.5 the
    // factor is 127: 255 * 127 >> 8 = 126 and 100 * 127 >> 8 = 49. For 0.999 it is 254, giving
    // 253. An amount of 1 must leave 255 at 255, which the shift alone would turn into 254.
    // Negative amounts and NaN count as 0.
    struct Case
    {
        float amount;
        int from, expected;
    } cases[] = {{0.0f, 255, 0}, {1.0f, 255, 255}, {0.5f, 255, 126}, {0.5f, 100, 49},
                 {0.999f, 255, 253}, {-1.0f, 255, 0}, {NAN, 255, 0}};
    for (const Case& k : cases)
    {
        TestContext c(2, 2);
        const auto v = static_cast<uint8_t>(k.from);
        c.fillAll({v, v, v, v});
        c.fade(k.amount);
        EXPECT_EQ(c.pixel(1, 1), (Bytes{static_cast<uint8_t>(k.expected), static_cast<uint8_t>(k.expected),
                                         static_cast<uint8_t>(k.expected), static_cast<uint8_t>(k.expected)}))
            << k.amount;
    }
}

TEST(ImageFilter, AlphaMaskAndAlphaAsGrey)
{
    // Smaller than the contexts it is applied to, so that the pixels beyond its edge can be
    // checked for staying as they are.
    TestContext mask(2, 2);
    mask.fillAll({0, 0, 0, 255});
    mask.put(1, 0, {0, 0, 0, 128});

    TestContext c(3, 3);
    c.fillAll({200, 200, 200, 255});
    c.applyAlphaMask(&mask, 1.0f, false);
    // Even a full mask costs a little: the weight is 255 * 255 + 255 = 65280 out of 65536, which
    // takes 200 to 199 and 255 to 254.
    EXPECT_EQ(c.pixel(0, 0), (Bytes{199, 199, 199, 254}));
    EXPECT_EQ(c.pixel(1, 0)[0], (200 * (128 * 255 + 255) + 255) >> 16);
    EXPECT_EQ(c.pixel(2, 2), (Bytes{200, 200, 200, 255})); // beyond the smaller source
    // With the last argument set the mask works inverted, so its alpha of 255 now wipes the pixel
    // out.
    c.applyAlphaMask(&mask, 1.0f, true);
    EXPECT_EQ(c.pixel(0, 0), (Bytes{0, 0, 0, 0}));

    TestContext none;
    // A source without a buffer and a null source both leave the picture alone.
    c.applyAlphaMask(&none, 1.0f, false);
    c.applyAlphaMask(nullptr, 1.0f, false);
    EXPECT_EQ(c.pixel(2, 2), (Bytes{200, 200, 200, 255}));

    TestContext grey(3, 3);
    grey.fillAll({1, 2, 3, 4});
    grey.copyAlphaAsGrey(&mask);
    EXPECT_EQ(grey.pixel(1, 0), (Bytes{128, 128, 128, 128}));
    EXPECT_EQ(grey.pixel(0, 1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(grey.pixel(2, 0), (Bytes{1, 2, 3, 4}));
}

TEST(ImageFilter, DesaturateKeepsColoursWithinAlpha)
{
    TestContext c(3, 1);
    // The grey is the length of the colour vector and not an average: the root of 30 * 30 + 40 *
    // 40 is 50. It can therefore exceed the alpha and has to be limited, or the pixel would no
    // longer be validly premultiplied.
    c.put(0, 0, {30, 40, 0, 255});
    c.put(1, 0, {200, 200, 200, 255});
    c.put(2, 0, {60, 80, 0, 70});
    c.desaturate();
    EXPECT_EQ(c.pixel(0, 0), (Bytes{50, 50, 50, 255}));
    EXPECT_EQ(c.pixel(1, 0), (Bytes{255, 255, 255, 255})); // 346 limited
    EXPECT_EQ(c.pixel(2, 0), (Bytes{70, 70, 70, 70}));     // 100 limited to the alpha
}

TEST(ImageFilter, DirectionalOnePoleBlurs)
{
    struct Case
    {
        float left, right, down, up;
        bool alongRow;
        bool reversed;
    } cases[] = {{0.5f, 0, 0, 0, true, false}, {0, 0.5f, 0, 0, true, true},
                 {0, 0, 0.5f, 0, false, false}, {0, 0, 0, 0.5f, false, true}};
    // Each pixel moves half of the remaining way from the running value, which starts at 0, to
    // 200: 100, 150, 175 and 187.5, cut to 187.
    const int expected[4] = {100, 150, 175, 187};
    for (const Case& k : cases)
    {
        TestContext c(k.alongRow ? 4 : 1, k.alongRow ? 1 : 4);
        c.fillAll({200, 200, 200, 200});
        c.blurDirectional(k.left, k.right, k.down, k.up);
        for (int i = 0; i < 4; ++i)
        {
            // The right and up blurs run from the far end, so the same series is expected in
            // mirrored order.
            const int at = k.reversed ? 3 - i : i;
            const Bytes p = k.alongRow ? c.pixel(at, 0) : c.pixel(0, at);
            EXPECT_EQ(p, (Bytes{static_cast<uint8_t>(expected[i]), static_cast<uint8_t>(expected[i]),
                                static_cast<uint8_t>(expected[i]), static_cast<uint8_t>(expected[i])}))
                << k.left << k.right << k.down << k.up << " pixel " << i;
        }
    }

    TestContext still(4, 4);
    paintAssorted(still);
    const auto before = snapshot(still);
    still.blurDirectional(0, 0, 0, 0);
    still.blurDirectionalPairs(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(snapshot(still), before);

    // k moves from 1 - start to 1 - end: 0.5, 0.625, 0.75, 0.875.
    TestContext ramp(4, 1);
    ramp.fillAll({200, 200, 200, 200});
    // The first two arguments are the start and end amounts of the left blur. With the k values
    // above the results are 100, then 100 + 100 * 0.625 = 162.5, then 190.6 and 198.8, each cut to
    // a whole byte.
    ramp.blurDirectionalPairs(0.5f, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ramp.pixel(0, 0)[0], 100);
    EXPECT_EQ(ramp.pixel(1, 0)[0], 162);
    EXPECT_EQ(ramp.pixel(2, 0)[0], 190);
    EXPECT_EQ(ramp.pixel(3, 0)[0], 198);
}

TEST(ImageFilter, BlurDirectionChoosesRowsColumnsOrBoth)
{
    // Low directions blur both ways, 0.5 columns only, and 0.7 and above rows only. Values outside
    // 0 to 1 act like the nearer end.
    struct Case
    {
        float direction;
        bool rows, columns;
    } cases[] = {{0.0f, true, true}, {0.2f, true, true}, {0.5f, false, true}, {0.7f, true, false},
                 {1.0f, true, false}, {5.0f, true, false}, {-1.0f, true, true}};
    for (const Case& k : cases)
    {
        TestContext c(5, 5);
        // With a single lit pixel, its left neighbour can only light up through a pass along the
        // rows and the one above it only through a pass along the columns.
        c.put(2, 2, {255, 255, 255, 255});
        c.blur(0.5f, k.direction);
        EXPECT_EQ(c.pixel(1, 2)[3] != 0, k.rows) << k.direction;
        EXPECT_EQ(c.pixel(2, 1)[3] != 0, k.columns) << k.direction;
    }
}

TEST(ImageFilter, GaussianBlur)
{
    // Radius 0.2 counts as 1: three taps with sigma 1/3 (side weights e^-4.5 of the centre).
    TestContext c(5, 5);
    c.put(2, 2, {255, 255, 255, 255});
    c.gaussianBlur(0.2f);
    // The centre weight is 1 / (1 + 2 * 0.0111) = 0.978 and each pass cuts fractions off: 255
    // becomes 249 and then 243.
    EXPECT_EQ(c.pixel(2, 2), (Bytes{243, 243, 243, 243}));
    EXPECT_EQ(c.pixel(2, 1), (Bytes{2, 2, 2, 2}));
    // The two neighbours differ because of that cutting. The row pass runs first and leaves 2
    // here, which the column pass then reduces from 1.96 to 1. The pixel above the centre is made
    // by the second pass alone and keeps its 2.
    EXPECT_EQ(c.pixel(1, 2), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(c.pixel(1, 1), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(c.coveredPixels(), 5);

    // A wide kernel keeps an even area even, darkens it toward the transparent outside, keeps colour <= alpha.
    TestContext area(40, 40);
    area.fillAll({100, 200, 50, 255});
    area.gaussianBlur(4);
    EXPECT_GE(area.pixel(20, 20)[3], 253);
    EXPECT_NEAR(area.pixel(20, 20)[1], 200, 2);
    // The corner has transparent surroundings on two sides, so it loses the most.
    EXPECT_LT(area.pixel(0, 0)[3], 200);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_LE(area.pixel(x, y)[1], area.pixel(x, y)[3]);

    TestContext huge(10, 10);
    huge.put(5, 5, {255, 255, 255, 255});
    huge.gaussianBlur(1000); // at most 31 taps
    huge.gaussianBlur(NAN);
    EXPECT_GT(huge.coveredPixels(), 1);

    LogCapture log;
    // A row of 5000 pixels exceeds what the blur accepts. It must then log the refusal and leave
    // the picture as it was, without blurring a part of it.
    TestContext tooWide(5000, 1);
    tooWide.put(0, 0, {9, 9, 9, 9});
    tooWide.gaussianBlur(2);
    EXPECT_EQ(tooWide.pixel(0, 0), (Bytes{9, 9, 9, 9}));
    EXPECT_TRUE(log.contains("too large"));
}

TEST(ImageFilter, GammaWorksOnTheUnpremultipliedColour)
{
    TestContext c(256, 1);
    // The row runs through all 256 byte values, upward in one channel and downward in the next, so
    // gamma 1 is shown to be exact for each of them.
    for (int i = 0; i < 256; ++i)
        c.put(i, 0, {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0, 255});
    const auto before = snapshot(c);
    c.gamma(1);
    EXPECT_EQ(snapshot(c), before);

    TestContext g(3, 1);
    g.put(0, 0, {64, 64, 64, 255});
    g.put(1, 0, {64, 32, 0, 128}); // un-premultiplied 128, 64, 0
    g.put(2, 0, {5, 5, 5, 0});
    g.gamma(2);
    EXPECT_EQ(g.pixel(0, 0), (Bytes{128, 128, 128, 255})); // 255 x (64/255)^0.5 = 127.7
    // The colour is divided by the alpha, 64 * 255 / 128 = 128, sent through the curve to 181 and
    // multiplied back, which gives 91. The second channel goes from 64 to 128 and ends at 64. The
    // alpha itself is not changed.
    EXPECT_EQ(g.pixel(1, 0), (Bytes{(181 * 128 + 255) >> 8, (128 * 128 + 255) >> 8, 0, 128}));
    // A pixel with alpha 0 has no colour to recover, so stray colour bytes are cleared.
    EXPECT_EQ(g.pixel(2, 0), (Bytes{0, 0, 0, 0}));
    g.gamma(0);
    g.gamma(-2);
    g.gamma(NAN); // tables stay within bytes
}

TEST(ImageFilter, BrightnessContrast)
{
    TestContext c;
    paintAssorted(c);
    const auto before = snapshot(c);
    c.brightnessContrast(0, 0);
    // Dividing by the alpha and multiplying back may cost one step on translucent pixels, so the
    // neutral setting is not compared exactly.
    EXPECT_TRUE(within(snapshot(c), before, 1));

    c.brightnessContrast(1, 0);
    // Full brightness means white, and premultiplied white at alpha 128 is 128 in each channel.
    EXPECT_EQ(c.pixel(0, 1), (Bytes{128, 128, 128, 128}));
    EXPECT_EQ(c.pixel(3, 0), (Bytes{0, 0, 0, 0}));
    c.brightnessContrast(0, -1);
    // The previous call left this pixel white. The lowest contrast pulls it to mid grey and leaves
    // its alpha alone.
    EXPECT_EQ(c.pixel(0, 0), (Bytes{127, 127, 127, 255}));
}

TEST(ImageFilter, ColourizeAndHsv)
{
    TestContext c(2, 1);
    c.put(0, 0, {255, 255, 255, 255});
    c.colourize(120, 1);
    EXPECT_EQ(c.pixel(0, 0), (Bytes{0, 255, 0, 255}));
    // This pixel was not painted, and colouring must not make a transparent pixel visible.
    EXPECT_EQ(c.pixel(1, 0), (Bytes{0, 0, 0, 0}));

    TestContext h;
    paintAssorted(h);
    const auto before = snapshot(h);
    h.adjustHsv(0, 1, 1);
    EXPECT_TRUE(within(snapshot(h), before, 1));
    // With no saturation the three colour channels must agree for each pixel, including the
    // translucent ones.
    h.adjustHsv(0, 0, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const Bytes p = h.pixel(x, y);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
    // A shift of 120 degrees turns red into green (hue of byte 0 as red).
    TestContext red(1, 1);
    red.put(0, 0, {255, 0, 0, 255});
    red.adjustHsv(120, 1, 1);
    EXPECT_EQ(red.pixel(0, 0), (Bytes{0, 255, 0, 255}));
}

TEST(ImageFilter, NoiseIsRepeatableAndSparesTransparentPixels)
{
    TestContext a;
    paintAssorted(a);
    const auto picture = snapshot(a);
    TestContext b;
    paintAssorted(b);

    a.addNoise(1, 17);
    b.addNoise(1, 17);
    // The same seed on the same picture gives the same bytes, which shows that no state is carried
    // from one call to the next, unlike addRandomNoise below.
    EXPECT_EQ(snapshot(a), snapshot(b));
    EXPECT_NE(snapshot(a), picture);
    EXPECT_EQ(a.pixel(3, 0), (Bytes{0, 0, 0, 0}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(a.getPixels()[i * 4 + 3], picture[i * 4 + 3]); // alpha stays

    TestContext other;
    paintAssorted(other);
    other.addNoise(1, 18);
    EXPECT_NE(snapshot(other), snapshot(a));
    TestContext quiet;
    paintAssorted(quiet);
    quiet.addNoise(0, 17);
    EXPECT_EQ(snapshot(quiet), picture);
    // A seed this large does not fit an integer, and C++ leaves a direct conversion undefined, so
    // it has to be reduced first.
    quiet.addNoise(1, 3.0e30f); // huge seeds stay defined
}

TEST(ImageFilter, RandomNoiseCarriesOnBetweenCalls)
{
    // The generator state is static and shared by all contexts. Setting it here keeps the result
    // independent of tests that ran before.
    AM_ImageFilter::setRandomNoiseState(0, 0);
    TestContext a, b;
    paintAssorted(a);
    paintAssorted(b);
    a.addRandomNoise(0.3f);
    uint32_t s1, s2;
    AM_ImageFilter::getRandomNoiseState(s1, s2);
    EXPECT_NE(s2, 0u);
    b.addRandomNoise(0.3f); // the generator has moved on
    EXPECT_NE(snapshot(a), snapshot(b));
    EXPECT_EQ(a.pixel(3, 0), (Bytes{0, 0, 0, 0}));

    TestContext again;
    paintAssorted(again);
    // Winding the state back to the same start must reproduce the first picture exactly.
    AM_ImageFilter::setRandomNoiseState(0, 0);
    again.addRandomNoise(0.3f);
    EXPECT_EQ(snapshot(again), snapshot(a));
}

TEST(ImageFilter, SharpenTouchesColoursOnly)
{
    TestContext c;
    paintAssorted(c);
    const auto before = snapshot(c);
    c.sharpen(0);
    EXPECT_EQ(snapshot(c), before);
    c.sharpen(0.5f);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(c.getPixels()[i * 4 + 3], before[i * 4 + 3]);

    // One pixel of 100: y = 100 x 0.5 = 50, then 25, 12.5, 6.25 over the four passes.
    TestContext one(1, 1);
    one.put(0, 0, {100, 100, 100, 255});
    one.sharpen(0.5f);
    // The last value, 6.25, is cut to 6, and the alpha of 255 is left alone.
    EXPECT_EQ(one.pixel(0, 0), (Bytes{6, 6, 6, 255}));
    one.sharpen(-3); // feedback grows: results stay bytes
}

TEST(ImageFilter, SquaredDistance)
{
    const float a[2] = {1, 2};
    const float b[2] = {4, -2};
    // 3 * 3 + 4 * 4 = 25, with no square root taken. Small whole numbers are exact in float, so
    // plain equality will do.
    EXPECT_EQ(squaredDistance(a, b), 25.0f);
}
