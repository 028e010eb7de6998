// The drawing context's buffer, pixel access, drawing state, clip stack, circle strokes and lighting lists.

#include "test_context.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// A read of a pixel that does not exist gives four zero bytes, so pixel(0, 0) is a valid question
// even while getPixels() is null.
TEST(Context, NewContextHasNoBufferAndNormalBlending)
{
    TestContext c;
    EXPECT_EQ(c.getPixels(), nullptr);
    EXPECT_EQ(c.getWidth(), 0);
    EXPECT_EQ(c.getBlendMode(), AM_Blend_Normal);
    EXPECT_EQ(c.getScale(), 1.0f);
    EXPECT_STREQ(c.getName(), "Context");
    EXPECT_STREQ(c.getFontFileName(), "Vera.ttf");
    EXPECT_EQ(c.pixel(0, 0), (Bytes{0, 0, 0, 0}));

    // Operations that need the buffer do nothing without one.
    c.setPixel(0, 0, 0xffffffff);
    c.clear();
    c.fade(0.5f);
    c.gaussianBlur(3);
    c.addNoise(1, 1);
    EXPECT_EQ(c.getPixels(), nullptr);

    // AM_Blend_Selected does not replace the stored mode: after Multiply and then Selected the
    // context still reports Multiply.
    c.setBlendMode(AM_Blend_Multiply);
    c.setBlendMode(AM_Blend_Selected);
    EXPECT_EQ(c.getBlendMode(), AM_Blend_Multiply);
}

TEST(Context, SetSizeKeepsTheBufferUntilTheAreaGrows)
{
    TestContext c(200, 200);
    ASSERT_NE(c.getPixels(), nullptr);
    c.fillAll({1, 2, 3, 4});
    // Kept to prove that shrinking does not move the buffer. After the growth below no address is
    // compared, because an allocator may hand the same address out again; the contents are checked
    // instead.
    const uint8_t* first = c.getPixels();

    c.setSize(100, 100);
    EXPECT_EQ(c.getPixels(), first);
    EXPECT_EQ(c.getWidth(), 100);
    // In the 100 wide layout this pixel starts at byte (99 + 99 * 100) * 4 = 39996, well inside
    // the 160000 bytes filled at 200 x 200. The row length has changed, but since the whole old
    // area held one colour the value still matches.
    EXPECT_EQ(c.pixel(99, 99), (Bytes{1, 2, 3, 4}));

    c.setSize(300, 300);
    ASSERT_NE(c.getPixels(), nullptr);
    const uint8_t* p = c.getPixels();
    bool allZero = true;
    // Folded into one flag so that a failure is reported once and not up to 360000 times.
    for (int i = 0; i < 300 * 300 * 4; ++i)
        allZero = allZero && p[i] == 0;
    EXPECT_TRUE(allZero);
}

TEST(Context, SetSizeRefusesOversizedOrNegativeBuffers)
{
    LogCapture log;
    TestContext c(10, 10);
    // One past the limit on a single axis is enough for a refusal. The old 10 x 10 buffer goes
    // too: the context ends up empty instead of keeping its former size.
    c.setSize(AM_Context::kMaxDimension + 1, 10);
    EXPECT_EQ(c.getPixels(), nullptr);
    EXPECT_EQ(c.getWidth(), 0);
    EXPECT_TRUE(log.contains("refused"));

    // A negative size counts as zero, and on its own axis only: the width becomes 0 while the
    // height is stored as 20.
    c.setSize(-5, 20);
    EXPECT_EQ(c.getWidth(), 0);
    EXPECT_EQ(c.getHeight(), 20);
    c.setPixel(0, 0, 0xffffffff); // no pixel exists: ignored
    c.setSize(4, 4);
    EXPECT_EQ(c.pixel(0, 0), (Bytes{0, 0, 0, 0}));
}

TEST(Context, PixelAccessIsBoundedAndLittleEndian)
{
    TestContext c(4, 3);
    c.setPixel(1, 2, 0x80402010);
    // Rows follow each other without padding, four bytes a pixel: (1 + 2 * 4) * 4 puts pixel (1,
    // 2) at byte 36. The lowest byte of the packed value, 0x10, comes first.
    const uint8_t* p = c.getPixels() + (1 + 2 * 4) * 4;
    EXPECT_EQ(p[0], 0x10);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x40);
    EXPECT_EQ(p[3], 0x80);

    // The bottom left corner is marked because the clamped read below must land there: x = -5 is
    // limited to 0 and y = 8 to 2.
    c.put(0, 2, {9, 9, 9, 9});
    // Each point lies one step beyond a different edge, so an off-by-one in any of the four bounds
    // shows up.
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}})
    {
        c.setPixel(x, y, 0xffffffff);
        EXPECT_EQ(c.pixel(x, y), (Bytes{0, 0, 0, 0})) << x << "," << y;
    }
    uint8_t out[4];
    // The call stands first in a braced list, whose elements are evaluated left to right, so out
    // is filled before out[1] to out[3] are read.
    EXPECT_EQ(Bytes({c.getPixelClamped(out, -5, 3 + 5)[0], out[1], out[2], out[3]}), (Bytes{9, 9, 9, 9}));
    // The writes outside changed nothing inside.
    int changed = 0;
    for (int i = 0; i < 4 * 3 * 4; ++i)
        changed += c.getPixels()[i] != 0;
    // Four non-zero bytes from the pixel at (1, 2) and four nines from the one at (0, 2).
    EXPECT_EQ(changed, 8);
}

TEST(Context, ClipStackNestsAndNeverWidensOnOverflow)
{
    TestContext c(100, 100);
    c.setBaseClip({0, 0, 100, 100});
    c.pushClip();
    c.clipTo({10, 10, 50, 50});
    c.pushClip();
    // clipTo intersects with the current clip. The old one spans 10 to 60 on both axes and the new
    // one 40 to 140, which leaves 40 to 60, a 20 x 20 square.
    c.clipTo({40, 40, 100, 100});
    EXPECT_EQ(c.getClipRect(), (AM_Rect{40, 40, 20, 20}));
    c.popClip();
    EXPECT_EQ(c.getClipRect(), (AM_Rect{10, 10, 50, 50}));
    c.popClip();
    EXPECT_EQ(c.getClipRect(), (AM_Rect{0, 0, 100, 100}));

    // Unbalanced pop: restores the base clip, depth stays 0.
    c.clipTo({5, 5, 5, 5});
    c.popClip();
    EXPECT_EQ(c.getClipRect(), (AM_Rect{0, 0, 100, 100}));
    EXPECT_EQ(c.getClipDepth(), 0);

    // Nested levels beyond the stack, each narrower: the pops beyond the stack keep a clip inside the one they
    // should restore, and the saved levels come back exactly.
    LogCapture log;
    constexpr int kLevels = AM_Context::kClipRecords + 2;
    AM_Rect expected[kLevels + 1];
    for (int level = 0; level < kLevels; ++level)
    {
        // Saved before the push, since this is the clip that the matching pop has to bring back.
        expected[level] = c.getClipRect();
        c.pushClip();
        // Only the left edge moves, by one unit a level, so x alone tells which level a clip
        // belongs to.
        c.clipTo({static_cast<float>(level + 1), 0, 100, 100});
    }
    EXPECT_TRUE(log.contains("clip stack full"));
    for (int level = kLevels - 1; level >= 0; --level)
    {
        c.popClip();
        const AM_Rect& now = c.getClipRect();
        // A larger x means a narrower clip. Past the capacity of the stack a pop may leave the
        // clip too narrow but must not let drawing out of the area it should restore.
        EXPECT_GE(now.x, expected[level].x) << level;
        if (level < AM_Context::kClipRecords - 1)
        {
                EXPECT_EQ(now, expected[level]) << level;
        }
    }
    EXPECT_EQ(c.getClipDepth(), 0);
}

TEST(Context, StrokeCircleBuildsFourQuadrantsOfPoints)
{
    // The expected counts follow four points for each whole unit of radius, held between 4 and
    // 256: 1.9 gives 4 * 1 = 4, 64.7 gives 4 * 64 = 256, and 200 would give 800 but stops at 256.
    struct Case
    {
        float radius;
        int points;
    } cases[] = {{0.5f, 4}, {1.9f, 4}, {10.0f, 40}, {64.7f, 256}, {200.0f, 256}};
    for (const Case& k : cases)
    {
        TestContext c;
        c.strokeCircle(50, 60, k.radius, 2.5f);
        ASSERT_EQ(c.strokes.size(), 1u);
        const TestContext::Stroke& s = c.strokes[0];
        // Points are stored flat as x, y pairs, hence two floats for each point.
        ASSERT_EQ(static_cast<int>(s.points.size()), 2 * k.points) << k.radius;
        EXPECT_TRUE(s.closed);
        EXPECT_EQ(s.lineWidth, 2.5f);
        for (int i = 0; i < k.points; ++i)
            EXPECT_NEAR(std::hypot(s.points[2 * i] - 50, s.points[2 * i + 1] - 60), k.radius, k.radius * 1e-5f);
        // Below the centre, then right, top, left.
        const int d = k.points / 4;
        EXPECT_NEAR(s.points[1], 60 + k.radius, 1e-3f);
        EXPECT_NEAR(s.points[2 * d], 50 + k.radius, 1e-3f);
        EXPECT_NEAR(s.points[2 * (2 * d) + 1], 60 - k.radius, 1e-3f);
        EXPECT_NEAR(s.points[2 * (3 * d)], 50 - k.radius, 1e-3f);
    }
}

TEST(Context, ColourOperationsSetColourAndPaintSource)
{
    TestContext c;
    AM_Colour gradient(nullptr, "g", 0xff0000ff);
    auto* blue = new AM_Colour(nullptr, "b", 0x0000ffff);
    gradient.addElement(blue, 1.0f);

    c.setPaint(&gradient);
    EXPECT_EQ(c.getPaintSource(), &gradient);
    EXPECT_FLOAT_EQ(c.getCurrentColour().r, 1.0f);
    EXPECT_FLOAT_EQ(c.getCurrentColour().b, 0.0f);

    // Packed colours are read as RRGGBBAA, so 0x80 is the alpha. Setting a plain colour also drops
    // the gradient as paint source.
    c.setColourPacked(0xFF000080);
    EXPECT_EQ(c.getPaintSource(), nullptr);
    EXPECT_FLOAT_EQ(c.getCurrentColour().r, 1.0f);
    EXPECT_FLOAT_EQ(c.getCurrentColour().g, 0.0f);
    EXPECT_NEAR(c.getCurrentColour().a, 128.0f / 255.0f, 1e-6f);

    // A quarter of the way from red to blue gives r = 0.75 and b = 0.25. The sampled colour lives
    // in the context itself, and the paint source points there and not at the gradient.
    c.setColourAt(&gradient, 0.25f);
    EXPECT_EQ(c.getPaintSource(), &c.getCurrentColour());
    EXPECT_NEAR(c.getCurrentColour().r, 0.75f, 1e-6f);
    EXPECT_NEAR(c.getCurrentColour().b, 0.25f, 1e-6f);

    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    c.setColourFloats(rgba);
    EXPECT_EQ(c.getPaintSource(), nullptr);
    EXPECT_FLOAT_EQ(c.getCurrentColour().b, 0.3f);
    c.setPaint(nullptr);
    c.setColourAt(nullptr, 0.5f);
    EXPECT_EQ(c.getPaintSource(), nullptr);
}

TEST(Context, TintedColourFollowsTheTint)
{
    TestContext c;
    AM_Colour grey(nullptr, "grey", 0x808080ff);
    EXPECT_FLOAT_EQ(c.getTintedColour(grey).r, grey.r);

    AM_Colour red(nullptr, "red", 0xff0000ff);
    c.setTintColour(&red);
    const AM_Colour& tinted = c.getTintedColour(grey);
    // Grey 0x80 is about 0.502 in each channel, so its length is 1.732 * 0.502 = 0.869, and all of
    // that goes into red.
    EXPECT_NEAR(tinted.r, std::sqrt(3.0f) * grey.r, 1e-5f); // grey's length, red's direction
    EXPECT_NEAR(tinted.g, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(tinted.a, 1.0f);
    EXPECT_FLOAT_EQ(grey.g, grey.r); // the given colour is untouched

    c.setTintColour(nullptr);
    EXPECT_FLOAT_EQ(c.getTintedColour(grey).g, grey.g);
}

namespace
{
struct CountingLight : AM_ContextLight
{
    void prepare() override { ++prepared; }
    int prepared = 0;
};
struct CountingPrimitive : AM_ContextPrimitive
{
    void prepare() override { ++prepared; }
    int prepared = 0;
};
} // namespace

TEST(Context, LightAndPrimitiveListsAreBoundedAndPrepareOnRegistration)
{
    TestContext c;
    // One more than the list holds, so the last registration must be refused, and a refused light
    // must not be prepared either.
    CountingLight lights[AM_Context::kMaxLights + 1];
    for (CountingLight& light : lights)
        c.addLight(&light);
    EXPECT_EQ(c.getLightCount(), AM_Context::kMaxLights);
    EXPECT_EQ(lights[0].prepared, 1);
    EXPECT_EQ(lights[AM_Context::kMaxLights].prepared, 0);
    EXPECT_EQ(c.getLight(AM_Context::kMaxLights - 1), &lights[AM_Context::kMaxLights - 1]);
    EXPECT_EQ(c.getLight(AM_Context::kMaxLights), nullptr);
    EXPECT_EQ(c.getLight(-1), nullptr);

    std::vector<CountingPrimitive> primitives(AM_Context::kMaxPrimitives + 1);
    for (CountingPrimitive& primitive : primitives)
        c.addPrimitive(&primitive);
    EXPECT_EQ(c.getPrimitiveCount(), AM_Context::kMaxPrimitives);
    EXPECT_EQ(primitives.back().prepared, 0);

    c.clearLights();
    c.clearPrimitives();
    EXPECT_EQ(c.getLightCount(), 0);
    EXPECT_EQ(c.getPrimitiveCount(), 0);
    c.addLight(&lights[0]); // registration prepares again
    EXPECT_EQ(lights[0].prepared, 2);
}

TEST(Context, AttachedPixelsAreUsedButNotFreed)
{
    // Declared outside the inner scope so that the pixels outlive the context and can be inspected
    // after its destructor has run.
    std::vector<uint8_t> bits(3 * 2 * 4, 0);
    {
        // The context starts with a buffer of its own, which attachPixels has to replace.
        TestContext c(50, 50);
        c.attachPixels(bits.data(), 3, 2);
        c.setPixel(2, 1, 0x01020304);
        c.fade(0.5f);
    } // ASan reports a free of memory the context does not own
    // A fade of 0.5 multiplies by 127 and shifts by 8: 4 * 127 = 508 gives 1, and the alpha 1 *
    // 127 gives 0.
    EXPECT_EQ(bits[(2 + 3) * 4], (0x04 * 127) >> 8);
    EXPECT_EQ(bits[(2 + 3) * 4 + 3], (0x01 * 127) >> 8);
}

TEST(Context, NamesAreCut)
{
    TestContext c;
    c.setName("a name much longer than thirty-one characters");
    EXPECT_EQ(std::strlen(c.getName()), 31u);
    c.setFontFileName("#l_10646.ttf");
    EXPECT_STREQ(c.getFontFileName(), "#l_10646.ttf");
}
