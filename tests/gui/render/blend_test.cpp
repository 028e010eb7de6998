// Per-pixel blend modes and the cubic resampling weights.

#include "gui/render/AM_Blend.h"
#include "gui/AM_GuiObject.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
using Bytes = std::array<uint8_t, 4>;

// Byte 0 goes into the lowest eight bits, so {40, 80, 20, 160} packs to 0xA0145028. The shifts fix
// this order whatever the byte order of the machine.
uint32_t pack(Bytes b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The destination arrives by value, so blendPixel writes into this copy. The caller's pixel keeps
// its old bytes and can still be compared with the result.
Bytes blended(Bytes destination, Bytes source, int mode)
{
    blendPixel(destination.data(), pack(source), mode);
    return destination;
}
} // namespace

TEST(BlendPixel, FormulaOfEachModeAtKnownPairs)
{
    // Destination, source (premultiplied), result; both branches of overlay, dodge and burn occur.
    struct Case
    {
        int mode;
        // In the normal rows each destination channel is weighted by 255 minus the source alpha,
        // biased by 255 and shifted: 40 + ((60 * 95 + 255) >> 8) = 40 + 23 = 63. The other modes
        // round differently, which is why the second pair ends with alpha 244 for normal but 243
        // elsewhere.
        Bytes destination, source, expected;
    } cases[] = {
        {AM_Blend_Selected, {60, 120, 180, 200}, {40, 80, 20, 160}, {63, 125, 87, 235}},
        {AM_Blend_Normal, {60, 120, 180, 200}, {40, 80, 20, 160}, {63, 125, 87, 235}},
        {AM_Blend_Normal, {10, 200, 90, 220}, {150, 30, 100, 170}, {154, 97, 130, 244}},
        {AM_Blend_Multiply, {60, 120, 180, 200}, {40, 80, 20, 160}, {41, 100, 86, 235}},
        {AM_Blend_Multiply, {10, 200, 90, 220}, {150, 30, 100, 170}, {30, 94, 79, 243}},
        {AM_Blend_Screen, {60, 120, 180, 200}, {40, 80, 20, 160}, {90, 162, 185, 235}},
        {AM_Blend_Screen, {10, 200, 90, 220}, {150, 30, 100, 170}, {154, 206, 154, 243}},
        {AM_Blend_Overlay, {60, 120, 180, 200}, {40, 80, 20, 160}, {49, 137, 175, 235}},
        {AM_Blend_Overlay, {10, 200, 90, 220}, {150, 30, 100, 170}, {35, 195, 113, 243}},
        {AM_Blend_Darken, {60, 120, 180, 200}, {40, 80, 20, 160}, {63, 125, 87, 235}},
        {AM_Blend_Darken, {10, 200, 90, 220}, {150, 30, 100, 170}, {31, 97, 104, 243}},
        {AM_Blend_Lighten, {60, 120, 180, 200}, {40, 80, 20, 160}, {69, 137, 184, 235}},
        {AM_Blend_Lighten, {10, 200, 90, 220}, {150, 30, 100, 170}, {153, 204, 130, 243}},
        {AM_Blend_ColourDodge, {60, 120, 180, 200}, {40, 80, 20, 160}, {81, 187, 197, 235}},
        {AM_Blend_ColourDodge, {10, 200, 90, 220}, {150, 30, 100, 170}, {80, 217, 189, 243}},
        {AM_Blend_ColourBurn, {60, 120, 180, 200}, {40, 80, 20, 160}, {30, 87, 97, 235}},
        {AM_Blend_ColourBurn, {10, 200, 90, 220}, {150, 30, 100, 170}, {23, 142, 43, 243}},
        {AM_Blend_Difference, {60, 120, 180, 200}, {40, 80, 20, 160}, {37, 75, 168, 235}},
        {AM_Blend_Difference, {10, 200, 90, 220}, {150, 30, 100, 170}, {146, 178, 70, 243}},
        {AM_Blend_Colour, {60, 120, 180, 200}, {40, 80, 20, 160}, {27, 54, 13, 235}},
        {AM_Blend_Colour, {10, 200, 90, 220}, {150, 30, 100, 170}, {93, 18, 62, 243}},
    };
    // The mode also indexes the keyword table to name a failing row, so the table must be in the
    // order of the mode values.
    for (const Case& c : cases)
        EXPECT_EQ(blended(c.destination, c.source, c.mode), c.expected) << AM_BlendModeKeywords[c.mode];
}

TEST(BlendPixel, ModesThatMustNotChangeTheDestination)
{
    const Bytes destination{30, 60, 90, 120};
    // Colour has to stay the highest mode for this loop to reach every one.
    for (int mode = 0; mode <= AM_Blend_Colour; ++mode)
    {
        // A fully transparent black source must return the exact bytes. The bias of 255 makes that
        // possible in normal mode: (120 * 255 + 255) >> 8 is 120, where a plain shift would give
        // 119.
        EXPECT_EQ(blended(destination, {0, 0, 0, 0}, mode), destination) << mode;
        // The comparison leaves out selected as well, which gives the same results as normal in
        // the table above.
        if (mode > AM_Blend_Normal) // alpha 0 with colour: only "normal" adds it
        {
                EXPECT_EQ(blended(destination, {10, 10, 10, 0}, mode), destination) << mode;
        }
    }
    // Numbers outside the mode list draw nothing, even with an opaque source; they do not fall
    // back to normal.
    for (int mode : {11, 12, 255, -1})
        EXPECT_EQ(blended(destination, {200, 100, 50, 255}, mode), destination) << mode;
}

TEST(BlendPixel, OpaqueAndWhiteSources)
{
    // The last pixel is translucent, so the normal and screen checks also show that an opaque
    // source brings the alpha up to 255.
    const Bytes pixels[] = {{0, 0, 0, 255}, {12, 130, 250, 255}, {255, 255, 255, 255}, {20, 40, 60, 100}};
    for (const Bytes& d : pixels)
    {
        EXPECT_EQ(blended(d, {7, 99, 201, 255}, AM_Blend_Normal), (Bytes{7, 99, 201, 255}));
        EXPECT_EQ(blended(d, {255, 255, 255, 255}, AM_Blend_Screen), (Bytes{255, 255, 255, 255}));
        // Multiplying by white is neutral only over an opaque destination. Over alpha 100 the
        // white source shows through the uncovered part and the alpha becomes 255, so the result
        // cannot equal d.
        if (d[3] == 255)
        {
                EXPECT_EQ(blended(d, {255, 255, 255, 255}, AM_Blend_Multiply), d);
        }
    }
    // "colour": the source colour at the destination's luminance (white: L = 255, black: 0).
    const Bytes onWhite = blended({255, 255, 255, 255}, {200, 100, 0, 255}, AM_Blend_Colour);
    // The shift divides by 256 and not 255, so full luminance gives 199 and 99, one below the
    // source's 200 and 100.
    EXPECT_EQ(onWhite, (Bytes{(200 * 255) >> 8, (100 * 255) >> 8, 0, 255}));
    EXPECT_EQ(blended({0, 0, 0, 255}, {200, 100, 0, 255}, AM_Blend_Colour), (Bytes{0, 0, 0, 255}));
}

TEST(BlendPixel, ColourAboveAlphaSaturatesInsteadOfWrapping)
{
    // Ill-formed premultiplied data (colour above alpha) must not wrap white to black.
    EXPECT_EQ(blended({255, 255, 255, 255}, {255, 255, 255, 10}, AM_Blend_Normal)[0], 255);
    // The results are dropped on purpose: the calls only have to finish. Alphas of 1 and 2 under
    // channels near 255 push the divisions and products to their extremes.
    for (int mode = AM_Blend_Multiply; mode <= AM_Blend_Colour; ++mode)
        blended({250, 3, 255, 2}, {255, 0, 254, 1}, mode); // no division by zero, no overflow (UBSan)
}

TEST(BlendModes, KeywordListsMatchTheValues)
{
    AM_GuiObject probe(nullptr);
    EXPECT_EQ(probe.findKeyword(AM_BlendModeKeywords, "selected"), AM_Blend_Selected);
    EXPECT_EQ(probe.findKeyword(AM_BlendModeKeywords, "colourburn"), AM_Blend_ColourBurn);
    // "colour" is also the beginning of "colourburn", so this lookup has to match the whole word
    // and not a prefix.
    EXPECT_EQ(probe.findKeyword(AM_BlendModeKeywords, "colour"), AM_Blend_Colour);
    EXPECT_STREQ(AM_ScaleAlgorithmNames[AM_Scale_NearestNeighbour], "Nearest Neighbour");
    EXPECT_STREQ(AM_ScaleAlgorithmNames[AM_Scale_Mitchell2Pass], "Mitchell 2pass");
    // The name list holds one entry more than the count, an empty string that marks its end.
    EXPECT_STREQ(AM_ScaleAlgorithmNames[AM_ScaleAlgorithmCount], "");
}

TEST(CubicFilter, WeightsOfTheThreeKernels)
{
    struct Case
    {
        int algorithm;
        // These follow from the usual two-parameter cubic: the weight is 1 - b/3 at distance 0 and
        // b/6 at distance 1. With b = 1/3 that gives 16/18 and 1/18.
        float atZero, atOne, atHalf;
    } cases[] = {
        {AM_Scale_Cubic, 4.0f / 6.0f, 1.0f / 6.0f, 23.0f / 48.0f},
        {AM_Scale_Catrom, 1.0f, 0.0f, 0.5625f},
        {AM_Scale_Mitchell, 16.0f / 18.0f, 1.0f / 18.0f, 0.5347222f},
    };
    for (const Case& c : cases)
    {
        float b, cc;
        cubicFilterParameters(c.algorithm, b, cc);
        EXPECT_NEAR(cubicFilterWeight(0.0f, b, cc), c.atZero, 1e-6f) << c.algorithm;
        // The negative argument shows that only the distance counts. Distance 1 is also where the
        // two polynomial pieces of the kernel meet.
        EXPECT_NEAR(cubicFilterWeight(-1.0f, b, cc), c.atOne, 1e-6f) << c.algorithm;
        EXPECT_NEAR(cubicFilterWeight(0.5f, b, cc), c.atHalf, 1e-6f) << c.algorithm;
        // The kernel ends at distance 2 with an exact zero, so four taps are enough.
        EXPECT_EQ(cubicFilterWeight(2.0f, b, cc), 0.0f);
        float taps[4];
        cubicFilterTaps(0.3f, b, cc, taps);
        // The four taps lie at distances 1.3, 0.3, 0.7 and 1.7. Their weights must add up to 1, or
        // a flat area would change brightness when scaled.
        EXPECT_NEAR(taps[0] + taps[1] + taps[2] + taps[3], 1.0f, 1e-5f) << c.algorithm;
        EXPECT_FLOAT_EQ(taps[1], cubicFilterWeight(0.3f, b, cc));
        EXPECT_FLOAT_EQ(taps[3], cubicFilterWeight(1.7f, b, cc));
    }
    float b, c;
    // An unknown algorithm number gets b = 0 and c = 0.5, the parameters that also produce the
    // Catrom row above.
    cubicFilterParameters(99, b, c);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 0.5f);
}
