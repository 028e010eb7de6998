// Drawing of the vector shapes: which context calls each kind makes, in which order, with which colours.
#include "gui/render/AM_Shape.h"

#include "shape_recording_context.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A thousandth of a pixel, enough for float rounding in computed coordinates. Values compared
// exactly do not use it.
constexpr float kTol = 1e-3f;
using Call = ShapeRecordingContext::Call;

// For fillRect and frameRect the four numbers are x, y, width and height, not two corners, so
// boundsOf would give a wrong answer for such calls.
std::vector<float> rectOf(const Call& c)
{
    return c.points;
}

// Holds edges, unlike AM_Rect with its width and height.
struct Box
{
    float left, top, right, bottom;
};

// Starts from the first point, so the call must have at least one. Meant for calls that record x,
// y pairs, such as polygons and strokes.
Box boundsOf(const Call& c)
{
    Box b{c.points[0], c.points[1], c.points[0], c.points[1]};
    for (int i = 1; i < c.pointCount(); ++i)
    {
        b.left = std::min(b.left, c.points[2 * i]);
        b.right = std::max(b.right, c.points[2 * i]);
        b.top = std::min(b.top, c.points[2 * i + 1]);
        b.bottom = std::max(b.bottom, c.points[2 * i + 1]);
    }
    return b;
}

// The size is asserted first because the loop indexes both lists. A failed assert leaves only this
// helper; the calling test goes on.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kTol) << what << " [" << i << "]";
}

void expectBox(const Call& c, Box expected, const char* what)
{
    const Box b = boundsOf(c);
    EXPECT_NEAR(b.left, expected.left, kTol) << what;
    EXPECT_NEAR(b.top, expected.top, kTol) << what;
    EXPECT_NEAR(b.right, expected.right, kTol) << what;
    EXPECT_NEAR(b.bottom, expected.bottom, kTol) << what;
}

// Values are 0xRRGGBBAA. Shapes and recorded calls refer to these colours by address, so the tests
// declare the palette before the shape and it outlives it.
struct Palette
{
    AM_Colour red{nullptr, "red", 0xFF0000FF};
    AM_Colour green{nullptr, "green", 0x00FF00FF};
    AM_Colour blue{nullptr, "blue", 0x0000FFFF};
    AM_Colour white{nullptr, "white", 0xFFFFFFFF};
    AM_Colour black{nullptr, "black", 0x000000FF};
};
} // namespace

TEST(ShapeDraw, RoundRectWithoutRadiusFillsAndFramesRectangles)
{
    Palette c;
    AM_RoundRect shape(nullptr, 0);
    // Exactly 0 selects the plain rectangle calls; a radius of one pixel already goes through
    // polygons, as the next test shows.
    shape.radius = 0;
    shape.setColour(0, &c.red);
    shape.setColour(1, &c.blue);
    ShapeRecordingContext ctx;
    shape.drawPlain(&ctx, AM_Rect{0, 0, 100, 50}, 0);

    ASSERT_EQ(ctx.ops(), "fillRect frameRect");
    // Border 0.1 x 25 = 2.5: the fill inside the border, the one-pixel frame on its middle.
    EXPECT_EQ(rectOf(ctx.calls[0]), (std::vector<float>{2.5f, 2.5f, 95, 45}));
    // Rectangle calls are checked by colour value, while polygon and stroke calls are checked by
    // the AM_Colour they were painted with.
    EXPECT_EQ(ctx.calls[0].colour, 0xFF0000FFu);
    EXPECT_EQ(rectOf(ctx.calls[1]), (std::vector<float>{1.25f, 1.25f, 97.5f, 47.5f}));
    EXPECT_EQ(ctx.calls[1].colour, 0x0000FFFFu);
}

TEST(ShapeDraw, RoundRectWithRadiusFillsAndStrokesItsOutline)
{
    Palette c;
    AM_RoundRect shape(nullptr, 0);
    shape.setColour(0, &c.red);
    shape.setColour(1, &c.blue);
    struct Case
    {
        float radius;
        int points;
    };
    // 0.01 is one pixel: the polygon path with the plain four corners. 0.1: r = 10 - 1.25 gives 8 per corner.
    // 1.0 is limited to half the height (25): r = 23.75, 23 per corner.
    for (const Case& k : {Case{0.01f, 4}, Case{0.1f, 32}, Case{1.0f, 92}})
    {
        // The radius counts in hundreds of pixels, so 0.1 is 10 pixels. Four corners of 8 points
        // make 32, and four of 23 make 92.
        shape.radius = k.radius;
        ShapeRecordingContext ctx;
        shape.drawPlain(&ctx, AM_Rect{0, 0, 100, 50}, 0);
        ASSERT_EQ(ctx.ops(), "fillPolygon strokePolyline") << k.radius;
        EXPECT_EQ(ctx.calls[0].pointCount(), k.points) << k.radius;
        EXPECT_EQ(ctx.calls[0].paint, &c.red);
        // Rounding cuts only the corners, so the bounds are the same for each radius: the rect
        // inset by half the border.
        expectBox(ctx.calls[0], {1.25f, 1.25f, 98.75f, 48.75f}, "fill");
        EXPECT_EQ(ctx.calls[1].points, ctx.calls[0].points);
        EXPECT_EQ(ctx.calls[1].paint, &c.blue);
        EXPECT_TRUE(ctx.calls[1].closed);
        // Stroked 2.5 wide along an outline inset by 1.25, the frame reaches from the edge of the
        // rect to 2.5 inside it. The fill shares that outline, so its rim lies under the stroke.
        EXPECT_FLOAT_EQ(ctx.calls[1].lineWidth, 2.5f);
    }
}

TEST(ShapeDraw, OverrideColoursStandInForSlotsZeroAndOneAndMissingColoursSkipTheirPart)
{
    Palette c;
    AM_RoundRect shape(nullptr, 0);
    shape.setColour(0, &c.red);
    shape.setColour(1, &c.blue);

    ShapeRecordingContext overridden;
    // The two colours at the end stand in for slot 0, the fill, and slot 1, the frame.
    shape.draw(&overridden, AM_Rect{0, 0, 100, 50}, 0, 0, 1, &c.green, &c.white);
    ASSERT_EQ(overridden.ops(), "fillPolygon strokePolyline");
    EXPECT_EQ(overridden.calls[0].paint, &c.green);
    EXPECT_EQ(overridden.calls[1].paint, &c.white);
    EXPECT_EQ(shape.getColour(0), &c.red); // only for this draw

    // An empty slot drops just its own part: first the stroke goes and the fill stays, then with
    // slot 0 empty too no call is made.
    shape.setColour(1, nullptr);
    ShapeRecordingContext noFrame;
    shape.drawPlain(&noFrame, AM_Rect{0, 0, 100, 50}, 0);
    EXPECT_EQ(noFrame.ops(), "fillPolygon");

    shape.setColour(0, nullptr);
    ShapeRecordingContext nothing;
    shape.drawPlain(&nothing, AM_Rect{0, 0, 100, 50}, 0);
    EXPECT_EQ(nothing.ops(), "");
}

TEST(ShapeDraw, LolliRectShadowPassesGrowAndFadeBeforeBodyAndFrame)
{
    Palette c;
    AM_LolliRect shape(nullptr, 0);
    shape.shadowSize = 0.6f; // 6 pixels: the first pass and 6 / 2 - 1 = 2 softer ones
    shape.shadowAlpha = 1.0f;
    shape.setColour(0, &c.red);
    shape.setColour(1, &c.blue);
    shape.setColour(2, &c.black);
    ShapeRecordingContext ctx;
    shape.drawPlain(&ctx, AM_Rect{0, 0, 100, 100}, 0);

    // Three shadow passes, then the body and its frame. The order matters, because the body has to
    // cover the middle of the shadow.
    ASSERT_EQ(ctx.ops(), "fillPolygon fillPolygon fillPolygon fillPolygon strokePolyline");
    // With s = 6 the first pass starts at 9 and is 100 - 12 = 88 wide, so it ends at 97. Each
    // later pass is one pixel larger on every side.
    expectBox(ctx.calls[0], {9, 9, 97, 97}, "shadow 1"); // offset 1.5 s, reduced by 2 s
    expectBox(ctx.calls[1], {8, 8, 98, 98}, "shadow 2");
    expectBox(ctx.calls[2], {7, 7, 99, 99}, "shadow 3");
    EXPECT_EQ(ctx.calls[0].colour, 0x000000FFu);
    // Each pass takes 0.707 of the alpha before it: 255 gives 180, and that gives 127.
    EXPECT_EQ(ctx.calls[1].colour & 0xFF, 180u); // 0.707
    EXPECT_EQ(ctx.calls[2].colour & 0xFF, 127u); // 0.707 squared
    // The body on the rect reduced by the shadow, inset by half the border.
    expectBox(ctx.calls[3], {1.25f, 1.25f, 92.75f, 92.75f}, "body");
    EXPECT_EQ(ctx.calls[3].paint, &c.red);
    EXPECT_EQ(ctx.calls[4].paint, &c.blue);
    // The frame strokes the same points the body was filled with, so the shadow size shifts both
    // alike.
    EXPECT_EQ(ctx.calls[4].points, ctx.calls[3].points);
}

TEST(ShapeDraw, LolliRectUnderSixteenPixelsHasNoShadow)
{
    Palette c;
    AM_LolliRect shape(nullptr, 0);
    shape.shadowSize = 0.6f;
    shape.setColour(0, &c.red);
    shape.setColour(2, &c.black);
    // One short side is enough to drop the shadow, although the size and the shadow colour in slot
    // 2 are both set. Slot 1 is empty, so there is no frame call either.
    for (AM_Rect rect : {AM_Rect{0, 0, 15, 100}, AM_Rect{0, 0, 100, 15}})
    {
        ShapeRecordingContext ctx;
        shape.drawPlain(&ctx, rect, 0);
        ASSERT_EQ(ctx.ops(), "fillPolygon");
        // Nothing taken off for a shadow either.
        expectBox(ctx.calls[0], {1.25f, 1.25f, rect.width - 1.25f, rect.height - 1.25f}, "body");
    }
}

TEST(ShapeDraw, CaptionedRectRoundedSplitsTheOutlineIntoCaptionAndBodyWithABevel)
{
    Palette c;
    AM_CaptionRect shape(nullptr, 0);
    shape.setColour(0, &c.red);   // body
    shape.setColour(1, &c.green); // caption
    shape.setColour(2, &c.white); // frame
    shape.setColour(3, &c.black); // second frame colour
    ShapeRecordingContext ctx;
    shape.drawPlain(&ctx, AM_Rect{0, 0, 100, 60}, 0);

    // Inset 1.25, corner radius 10 - 1.25 = 8.75: 8 points per corner; the band ends 12 below the inset top.
    ASSERT_EQ(ctx.ops(), "fillPolygon fillPolygon strokePolyline strokePolyline");
    EXPECT_EQ(ctx.calls[0].paint, &c.green);
    EXPECT_EQ(ctx.calls[0].pointCount(), 18);
    expectBox(ctx.calls[0], {1.25f, 1.25f, 98.75f, 13.25f}, "caption");
    EXPECT_EQ(ctx.calls[1].paint, &c.red);
    EXPECT_EQ(ctx.calls[1].pointCount(), 18);
    expectBox(ctx.calls[1], {1.25f, 13.25f, 98.75f, 58.75f}, "body");

    const Call& lit = ctx.calls[2];
    const Call& shaded = ctx.calls[3];
    EXPECT_EQ(lit.paint, &c.white);
    EXPECT_EQ(shaded.paint, &c.black);
    // The outline has 4 x 8 = 32 points. Each half takes 16 of them plus the point where the other
    // half starts, which makes 17 and leaves no gap at the joints.
    EXPECT_EQ(lit.pointCount(), 17);
    EXPECT_EQ(shaded.pointCount(), 17);
    EXPECT_FALSE(lit.closed);
    EXPECT_FALSE(shaded.closed);
    // The lit half ends at the foot of the right edge where the shaded half begins; the shaded half closes the loop.
    EXPECT_NEAR(lit.points[32], 98.75f, kTol);
    // Indices 32 and 33 are x and y of the 17th point. The right edge ends where the bottom corner
    // begins, at 58.75 - 8.75 = 50.
    EXPECT_NEAR(lit.points[33], 50.0f, kTol);
    EXPECT_EQ(shaded.points[0], lit.points[32]);
    EXPECT_EQ(shaded.points[1], lit.points[33]);
    EXPECT_EQ(shaded.points[32], lit.points[0]);
    EXPECT_EQ(shaded.points[33], lit.points[1]);

    // Without a second frame colour there is nothing to split, so the frame is one closed stroke
    // of all 32 points.
    shape.setColour(3, nullptr);
    ShapeRecordingContext single;
    shape.drawPlain(&single, AM_Rect{0, 0, 100, 60}, 0);
    ASSERT_EQ(single.ops(), "fillPolygon fillPolygon strokePolyline");
    EXPECT_TRUE(single.calls[2].closed);
    EXPECT_EQ(single.calls[2].pointCount(), 32);
}

TEST(ShapeDraw, CaptionedRectWithAPixelRadiusKeepsARectangularBand)
{
    // radius 0.02 gives 2 pixels, less the half border a corner too small to round: the band is still a
    // rectangle from the inset top down to the caption height.
    Palette c;
    AM_CaptionRect shape(nullptr, 0);
    shape.radius = 0.02f;
    shape.setColour(0, &c.red);
    shape.setColour(1, &c.green);
    ShapeRecordingContext ctx;
    shape.drawPlain(&ctx, AM_Rect{0, 0, 100, 60}, 0);
    ASSERT_EQ(ctx.ops(), "fillPolygon fillPolygon");
    // The band goes round from its top-left corner. The body starts at the right end of the band
    // and goes down and round to the left end, so the two meet at y = 1.25 + 12 = 13.25 without a
    // gap.
    EXPECT_EQ(ctx.calls[0].points, (std::vector<float>{1.25f, 1.25f, 98.75f, 1.25f, 98.75f, 13.25f, 1.25f, 13.25f}));
    EXPECT_EQ(ctx.calls[1].points,
              (std::vector<float>{98.75f, 13.25f, 98.75f, 58.75f, 1.25f, 58.75f, 1.25f, 13.25f}));
}

TEST(ShapeDraw, CaptionedRectSquareFillsBandAndBodyThenFrames)
{
    Palette c;
    AM_CaptionRect shape(nullptr, 0);
    shape.radius = 0;
    shape.setColour(0, &c.red);
    shape.setColour(1, &c.green);
    shape.setColour(2, &c.white);
    shape.setColour(3, &c.black);
    ShapeRecordingContext ctx;
    shape.drawPlain(&ctx, AM_Rect{0, 0, 100, 60}, 0);

    ASSERT_EQ(ctx.ops(), "fillRect fillRect strokePolyline strokePolyline");
    // The inside is 100 - 5 = 95 wide and 60 - 5 = 55 high. The band takes 12 of that height, so
    // the body starts at 2.5 + 12 = 14.5 and keeps 43.
    EXPECT_EQ(rectOf(ctx.calls[0]), (std::vector<float>{2.5f, 2.5f, 95, 12}));
    EXPECT_EQ(ctx.calls[0].colour, 0x00FF00FFu);
    EXPECT_EQ(rectOf(ctx.calls[1]), (std::vector<float>{2.5f, 14.5f, 95, 43}));
    EXPECT_EQ(ctx.calls[1].colour, 0xFF0000FFu);
    // The first stroke runs up the left side and along the top, the second down the right side and
    // back along the bottom. Both sit on the middle of the border and are left open.
    EXPECT_EQ(ctx.calls[2].points, (std::vector<float>{1.25f, 58.75f, 1.25f, 1.25f, 98.75f, 1.25f}));
    EXPECT_EQ(ctx.calls[2].paint, &c.white);
    EXPECT_EQ(ctx.calls[3].points, (std::vector<float>{98.75f, 1.25f, 98.75f, 58.75f, 1.25f, 58.75f}));
    EXPECT_EQ(ctx.calls[3].paint, &c.black);

    // A caption taller than the inside takes it all; without the second colour the frame is one pixel.
    shape.caption = 100;
    shape.setColour(3, nullptr);
    ShapeRecordingContext tall;
    shape.drawPlain(&tall, AM_Rect{0, 0, 100, 60}, 0);
    ASSERT_EQ(tall.ops(), "fillRect frameRect");
    // The band is held to the inside height of 55. Nothing is left for the body, so its call
    // disappears instead of passing a height of zero or less.
    EXPECT_EQ(rectOf(tall.calls[0]), (std::vector<float>{2.5f, 2.5f, 95, 55}));
    EXPECT_EQ(rectOf(tall.calls[1]), (std::vector<float>{1.25f, 1.25f, 97.5f, 57.5f}));
}

TEST(ShapeDraw, CircBlendsItsColoursByValue)
{
    Palette c;
    AM_ShapeCirc circ(nullptr, 0);
    // The three slots stand at values 0, 0.5 and 1. A value of 0.25 is therefore halfway from slot
    // 0 to slot 1, and half of 255 is cut to 127, which is 0x7F.
    struct Case
    {
        const char* what;
        AM_Colour *s0, *s1, *s2;
        float value;
        uint32_t colour;
    };
    const Case cases[] = {
        {"quarter: halfway slot 0 to 1", &c.red, &c.green, &c.blue, 0.25f, 0x7F7F00FF},
        {"three quarters: halfway slot 1 to 2", &c.red, &c.green, &c.blue, 0.75f, 0x007F7FFF},
        {"zero: slot 0", &c.red, &c.green, &c.blue, 0.0f, 0xFF0000FF},
        {"one: slot 2", &c.red, &c.green, &c.blue, 1.0f, 0x0000FFFF},
        {"empty first takes the second", nullptr, &c.green, &c.blue, 0.25f, 0x00FF00FF},
        {"empty second leaves the first", &c.red, nullptr, &c.blue, 0.25f, 0xFF0000FF},
        {"both empty: opaque black", nullptr, nullptr, &c.blue, 0.25f, 0x000000FF},
    };
    for (const Case& k : cases)
    {
        // One shape serves all the cases, so each slot is set every time; passing null is what
        // clears a colour left by the case before.
        circ.setColour(0, k.s0);
        circ.setColour(1, k.s1);
        circ.setColour(2, k.s2);
        ShapeRecordingContext ctx;
        circ.drawPlain(&ctx, AM_Rect{0, 0, 100, 100}, k.value);
        // Slot 3 holds the needle colour and is not set here, so the arc is the only call.
        ASSERT_EQ(ctx.ops(), "fillArc") << k.what;
        EXPECT_EQ(ctx.calls[0].colour, k.colour) << k.what;
    }
}

TEST(ShapeDraw, CircSectorAndNeedleFollowTheValue)
{
    Palette c;
    AM_ShapeCirc circ(nullptr, 0);
    circ.setColour(3, &c.white);
    const AM_Rect rect{0, 0, 200, 100}; // centre (100, 50), smaller side 100

    ShapeRecordingContext atZero;
    circ.drawPlain(&atZero, rect, 0);
    ASSERT_EQ(atZero.ops(), "fillArc drawLine");
    // The numbers are centre x, centre y, the two radii, then the start and end angle. At value 0
    // the sector is still one degree wide, from -135 to -134, and the radii are 40; at value 1
    // they have grown to 45.
    expectNear(atZero.calls[0].points, {100, 50, 40, 40, -135, -134}, "value 0");

    ShapeRecordingContext atOne;
    circ.drawPlain(&atOne, rect, 1);
    ASSERT_EQ(atOne.ops(), "fillArc drawLine");
    expectNear(atOne.calls[0].points, {100, 50, 45, 45, -135, 135}, "value 1");
    // The needle at the end angle (135: down and to the right) from the inner to the outer radius.
    const Call& needle = atOne.calls[1];
    EXPECT_EQ(needle.paint, &c.white);
    EXPECT_FLOAT_EQ(needle.lineWidth, 1.0f);
    // Angle 0 points up and angles grow clockwise, hence sine for x and minus cosine for y. At 135
    // degrees and radius 45 the needle starts at about (131.8, 81.8).
    EXPECT_NEAR(needle.points[0], 100 + 45 * std::sin(135 * 3.14159265f / 180), kTol);
    EXPECT_NEAR(needle.points[1], 50 - 45 * std::cos(135 * 3.14159265f / 180), kTol);

    // A negative arc is filled from the smaller to the larger angle.
    circ.minAngleArc = -90;
    circ.setColour(3, nullptr);
    ShapeRecordingContext negative;
    circ.drawPlain(&negative, rect, 0);
    ASSERT_EQ(negative.ops(), "fillArc");
    EXPECT_EQ(negative.calls[0].points[4], -225);
    EXPECT_EQ(negative.calls[0].points[5], -135);
}

TEST(ShapeDraw, TickRingColoursEachTickAlongTheRingThenLeavesTheColourAsPaint)
{
    AM_Colour gradient(nullptr, "ring", 0xFF0000FF);
    auto* stop = new AM_Colour(nullptr, "ringEnd", 0x0000FFFF);
    // The gradient is red at position 0 and blue at position 1, so the first and last tick show
    // its two ends.
    gradient.addElement(stop, 1.0f);
    AM_ShapeTickRing ring(nullptr, 0);
    ring.setColour(0, &gradient);
    ShapeRecordingContext ctx;
    ring.drawPlain(&ctx, AM_Rect{0, 0, 200, 200}, 0.3f);

    ASSERT_EQ(ctx.ops(), "fillPolygon fillPolygon fillPolygon fillPolygon fillPolygon");
    // Five ticks split the ring into four equal steps, so tick i takes the colour at i / 4. The
    // value 0.3 passed to drawPlain does not shift these positions.
    const float positions[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(ctx.calls[i].colourPosition, positions[i]) << i;
    EXPECT_EQ(ctx.calls[0].colour, 0xFF0000FFu);
    EXPECT_EQ(ctx.calls[4].colour, 0x0000FFFFu);
    EXPECT_EQ(ctx.getPaintSource(), &gradient);

    // With slot 0 empty the ring makes no calls at all.
    AM_ShapeTickRing bare(nullptr, 0);
    ShapeRecordingContext none;
    bare.drawPlain(&none, AM_Rect{0, 0, 200, 200}, 0);
    EXPECT_EQ(none.ops(), "");
}

TEST(ShapeDraw, RotateTriAndStarFillTheirOutlineWithSlotZero)
{
    Palette c;
    const AM_Rect rect{0, 0, 100, 100};
    AM_ShapeRotateTri tri(nullptr, 0);
    AM_ShapeStar star(nullptr, 0);
    for (AM_Shape* shape : {static_cast<AM_Shape*>(&tri), static_cast<AM_Shape*>(&star)})
    {
        // The first pass runs before a colour is set, to show that an empty slot 0 suppresses the
        // outline.
        ShapeRecordingContext none;
        shape->drawPlain(&none, rect, 0.5f);
        EXPECT_EQ(none.ops(), "") << shape->getTypeName();

        shape->setColour(0, &c.red);
        ShapeRecordingContext ctx;
        shape->drawPlain(&ctx, rect, 0.5f);
        ASSERT_EQ(ctx.ops(), "fillPolygon") << shape->getTypeName();
        EXPECT_EQ(ctx.calls[0].paint, &c.red);
        // Room for x and y of the largest star. The drawn points must equal getOutline's exactly,
        // with no tolerance, so drawing has to use the same rect, value and arithmetic as this
        // call.
        float outline[2 * AM_Shape::kStarMaxPoints];
        const int n = shape->getOutline(outline, rect, 0.5f, 601);
        EXPECT_EQ(ctx.calls[0].points, std::vector<float>(outline, outline + 2 * n)) << shape->getTypeName();
    }
    // A star too large for its buffer is not drawn.
    star.numEdges = 700;
    ShapeRecordingContext tooMany;
    star.drawPlain(&tooMany, rect, 0);
    EXPECT_EQ(tooMany.ops(), "");
}

TEST(ShapeDraw, DegenerateRectsAndMissingContextDrawNothing)
{
    Palette c;
    const char* types[] = {"rotate tri", "tick ring", "circ", "star shape", "rounded rect", "lolli rect",
                           "captioned rect"};
    // Covers empty and negative sizes as well as NaN and infinity. A check written only as width
    // <= 0 would let NaN through, because comparisons with NaN are false.
    const AM_Rect rects[] = {{0, 0, 0, 0}, {0, 0, 0, 50}, {0, 0, 50, 0}, {0, 0, -10, 10}, {0, 0, NAN, 10},
                             {INFINITY, 0, 10, 10}};
    for (const char* type : types)
    {
        std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(nullptr, type, 0));
        ASSERT_TRUE(shape) << type;
        // With all four slots filled, an empty call list can only come from the rect, not from a
        // missing colour.
        for (int i = 0; i < 4; ++i)
            shape->setColour(i, &c.red);
        for (const AM_Rect& rect : rects)
        {
            ShapeRecordingContext ctx;
            shape->drawPlain(&ctx, rect, 0.5f);
            EXPECT_EQ(ctx.ops(), "") << type << " " << rect.width << "x" << rect.height;
        }
        // Nothing can be recorded without a context; the call just has to return.
        shape->drawPlain(nullptr, AM_Rect{0, 0, 50, 50}, 0.5f);
    }
}

TEST(ShapeDraw, ExtremeScriptValuesNeverReachTheContextAsNonFiniteNumbers)
{
    Palette c;
    // The id picks one value of a property that has several, such as the two angles of the circle.
    struct Property
    {
        const char* type;
        const char* name;
        int id;
    };
    const Property properties[] = {
        {"rotate tri", "minAngle", 0},    {"rotate tri", "maxAngle", 0},     {"rotate tri", "innerRadius", 0},
        {"rotate tri", "outerRadius", 0}, {"rotate tri", "arrowAngle", 0},   {"tick ring", "minAngle", 0},
        {"tick ring", "numTicks", 0},     {"tick ring", "numDivs", 0},       {"tick ring", "outerRadius", 0},
        {"tick ring", "tickWidth", 0},    {"tick ring", "divLen", 0},        {"tick ring", "shape", 0},
        {"circ", "angles", 0},            {"circ", "angles", 1},             {"circ", "radius", 1},
        {"circ", "radius", 3},            {"star shape", "minAngle", 0},     {"star shape", "numEdges", 0},
        {"star shape", "cornerRadius", 0}, {"star shape", "edgeBow", 0},     {"rounded rect", "border", 0},
        {"rounded rect", "radius", 0},    {"lolli rect", "shadowSize", 0},   {"lolli rect", "shadowAlpha", 0},
        {"lolli rect", "radius", 0},      {"captioned rect", "caption", 0}, {"captioned rect", "radius", 0},
        {"captioned rect", "border", 0},
    };
    // Forty digits read as infinity.
    const std::string huge(40, '9');
    for (const Property& p : properties)
    {
        // The plain 7 runs beside the two infinities because an ordinary number can also be far
        // outside a property's usual range.
        for (const std::string& text : {huge, "-" + huge, std::string("7")})
        {
            // A new shape for each text keeps one extreme value from affecting the next check.
            std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(nullptr, p.type, 0));
            for (int i = 0; i < 4; ++i)
                shape->setColour(i, &c.red);
            // Set before the property under test, so the row that tests cornerRadius itself
            // replaces this 20.
            if (std::string(p.type) == "star shape")
                shape->setProperty("cornerRadius", 0, "20");
            shape->setProperty(p.name, p.id, text.c_str());
            ShapeRecordingContext ctx;
            shape->drawPlain(&ctx, AM_Rect{0, 0, 120, 80}, 0.5f);
            // Drawing nothing is acceptable here. The rule is only that whatever reaches the
            // context is finite, line widths included.
            for (const Call& call : ctx.calls)
            {
                for (float v : call.points)
                    ASSERT_TRUE(std::isfinite(v)) << p.type << " " << p.name << " " << text << " " << call.op;
                ASSERT_TRUE(std::isfinite(call.lineWidth));
            }
        }
    }
}

TEST(ShapeDraw, FilledOutlinesCoverTheirInsideInTheSoftwareContext)
{
    // The context's own scanline fill: the polygons the shapes hand over are real, closed outlines.
    Palette c;
    // Each pair is one pixel well inside the outline and one that the shape must leave clear.
    struct Case
    {
        const char* type;
        int insideX, insideY;   // covered
        int outsideX, outsideY; // left clear
    };
    const Case cases[] = {
        {"rounded rect", 20, 20, 1, 1}, // a radius of half the side rounds the corners away
        {"star shape", 20, 20, 38, 38},
        {"lolli rect", 10, 10, 39, 1},  // the top-right corner is rounded
    };
    for (const Case& k : cases)
    {
        std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(nullptr, k.type, 0));
        // 0.2 is 20 pixels, half the side of 40. The corner arc of the rounded rect is then
        // centred on (20, 20), and the centre of pixel (1, 1) is about 26 away from it, outside
        // the radius.
        shape->setProperty("radius", 0, "0.2");
        shape->setProperty("border", 0, "0");
        // Only the fill colour is set, so no frame or shadow can cover a pixel that the polygon
        // itself missed.
        shape->setColour(0, &c.red);
        TestContext ctx(40, 40);
        shape->drawPlain(&ctx, AM_Rect{0, 0, 40, 40}, 0);
        EXPECT_EQ(ctx.pixel(k.insideX, k.insideY)[3], 255) << k.type;
        EXPECT_EQ(ctx.pixel(k.outsideX, k.outsideY)[3], 0) << k.type;
    }
}
