/*
 * Draws into small software-rendered buffers and reads single pixels back to pin down scaling,
 * origin, clipping, coverage, blending, window blits and compositing. Canvas prepares a context:
 * it sets the scale and then calls beginPaint, which resets the clip to the whole buffer. Tests
 * that move the origin afterwards call beginPaint again before they draw. FakeWindow stands at the
 * other end of a window context and records the device calls and the rectangles that reach it.
 * Expected pixels are chosen fully inside or outside a shape where an exact value is wanted, and
 * get a tolerance where an edge cuts through them.
 */
#include "gui/render/AM_AGG_Context.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Px = std::array<int, 4>;
constexpr Px kWhite{255, 255, 255, 255};
constexpr Px kBlack{0, 0, 0, 255};

Px px(const AM_AGG_Context& c, int x, int y)
{
    uint8_t p[4];
    c.getPixel(p, x, y);
    return {p[0], p[1], p[2], p[3]};
}

// A context of w x h, white, black pen, painting started (the clip is the whole buffer).
struct Canvas
{
    Canvas(int w, int h, float scale = 1.0f) : context(w, h)
    {
        // The scale has to come before beginPaint, because the clip is set in view units and
        // depends on it.
        context.setScale(scale);
        context.beginPaint();
    }
    Px at(int x, int y) const { return px(context, x, y); }
    // Pixels that are not white.
    int inked() const
    {
        // Partly covered and transparent pixels count too, since only opaque white is left out.
        int n = 0;
        for (int y = 0; y < context.getHeight(); ++y)
            for (int x = 0; x < context.getWidth(); ++x)
                n += at(x, y) != kWhite;
        return n;
    }
    AM_AGG_Context context;
};

TEST(AggContext, BufferStartsWhiteAndIsRenewedOnlyWhenItsSizeChanges)
{
    Canvas canvas(20, 10);
    AM_AGG_Context& c = canvas.context;
    EXPECT_EQ(c.getWidth(), 20);
    EXPECT_EQ(c.getHeight(), 10);
    EXPECT_EQ(canvas.inked(), 0);
    EXPECT_EQ(c.getPixels(), c.getPixelMap().bits()); // the base works on the same memory

    c.fillRect({1, 1, 2, 2});
    c.setBufferRect({5, 6, 20, 10});
    EXPECT_EQ(canvas.at(1, 1), kBlack) << "same size keeps the pixels";
    EXPECT_EQ(c.getWindowRect(), (AM_Rect{5, 6, 20, 10}));

    c.setSize(30, 12);
    EXPECT_EQ(c.getWidth(), 30);
    EXPECT_EQ(canvas.inked(), 0) << "a new size gives a white buffer";
    EXPECT_EQ(c.getWindowRect(), (AM_Rect{5, 6, 30, 12})) << "setSize keeps the origin";

    // The form with three arguments also resizes the buffer, here to 8 x 4. The form with one
    // changes only the scale.
    c.setScale(2.0f, 8.0f, 4.0f);
    EXPECT_EQ(c.getWidth(), 8);
    EXPECT_EQ(c.getScale(), 2.0f);
    c.setScale(1.0f);
    EXPECT_EQ(c.getWidth(), 8);

    LogCapture log;
    c.setSize(20000, 10);
    // A refused size leaves no buffer at all, and not the previous one, so drawing calls have to
    // cope with null pixels.
    EXPECT_EQ(c.getPixels(), nullptr);
    EXPECT_EQ(c.getWidth(), 0);
    EXPECT_TRUE(log.contains("refused"));
    c.beginPaint();
    c.fillRect({0, 0, 5, 5}); // nothing to draw into, nothing happens
}

TEST(AggContext, BeginPaintClipsToTheWholeBufferInViewUnits)
{
    AM_AGG_Context c(100, 60);
    c.setScale(2.0f);
    // A clip left on the stack must not reach the next paint: beginPaint empties the stack and
    // sets 100 / 2 by 60 / 2 view units.
    c.pushClip();
    c.clipTo({1, 1, 2, 2});
    c.beginPaint();
    EXPECT_EQ(c.getClipRect(), (AM_Rect{0, 0, 50, 30}));
    EXPECT_EQ(c.getClipDepth(), 0);
}

TEST(AggContext, FillRectCoversWholePixelsOfTheScaledShiftedRect)
{
    // Position and size are scaled and truncated separately. In the last case 2.7 becomes 2 and
    // 3.9 becomes 3, which inks columns 2 to 4; truncating the right edge, 2.7 + 3.9 = 6.6, would
    // ink column 5 as well. With scale 2, start 1 and size 2 become 2 and 4, so columns 2 to 5.
    // With origin 10, x 12 lands on column 2.
    struct Case
    {
        const char* name;
        float scale;
        float originX;
        AM_Rect rect;
        int x1, y1, x2, y2; // inked box, inclusive
    } cases[] = {
        {"plain", 1, 0, {2, 3, 4, 5}, 2, 3, 5, 7},
        {"scale 2", 2, 0, {1, 1, 2, 2}, 2, 2, 5, 5},
        {"buffer origin", 1, 10, {12, 0, 3, 3}, 2, 0, 4, 2},
        {"fractions truncated", 1, 0, {2.7f, 0, 3.9f, 2}, 2, 0, 4, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Canvas canvas(16, 12, k.scale);
        // The size stays the same, so only the origin moves. beginPaint runs again to make the
        // clip follow it.
        canvas.context.setBufferRect({k.originX, 0, 16, 12});
        canvas.context.beginPaint();
        canvas.context.fillRect(k.rect);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool inside = x >= k.x1 && x <= k.x2 && y >= k.y1 && y <= k.y2;
                EXPECT_EQ(canvas.at(x, y), inside ? kBlack : kWhite) << x << "," << y;
            }
    }
}

TEST(AggContext, FrameRectDrawsAnAliasedOutlineWithBothCorners)
{
    Canvas canvas(12, 10);
    // The far edges are drawn at 2 + 4 = 6 and 2 + 3 = 5, so the outline is 5 x 4 pixels, one more
    // each way than fillRect would cover.
    canvas.context.frameRect({2, 2, 4, 3});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
        {
            const bool inBox = x >= 2 && x <= 6 && y >= 2 && y <= 5;
            const bool onEdge = inBox && (x == 2 || x == 6 || y == 2 || y == 5);
            EXPECT_EQ(canvas.at(x, y), onEdge ? kBlack : kWhite) << x << "," << y;
        }
}

TEST(AggContext, LinesAreAntiAliasedByCoverage)
{
    Canvas canvas(40, 20);
    // A 1-pixel line on a pixel boundary half covers the two rows beside it ...
    canvas.context.drawLine(2, 5, 30, 5, 1);
    // The line spans y 4.5 to 5.5, half of row 4 and half of row 5. Black at half coverage over
    // white gives about 128.
    EXPECT_NEAR(canvas.at(15, 4)[0], 128, 2);
    EXPECT_NEAR(canvas.at(15, 5)[0], 128, 2);
    EXPECT_EQ(canvas.at(15, 3), kWhite);
    EXPECT_EQ(canvas.at(15, 6), kWhite);
    // ... and on a pixel centre fills its row; the ends are butt caps.
    canvas.context.drawLine(2, 12.5f, 30, 12.5f, 1);
    EXPECT_EQ(canvas.at(15, 12), kBlack);
    // The line runs from x 2 to 30, so butt caps ink columns 2 to 29 and leave 1 and 30 white.
    EXPECT_EQ(canvas.at(2, 12), kBlack);
    EXPECT_EQ(canvas.at(29, 12), kBlack);
    EXPECT_EQ(canvas.at(1, 12), kWhite);
    EXPECT_EQ(canvas.at(30, 12), kWhite);
    EXPECT_EQ(canvas.at(15, 11), kWhite);
    EXPECT_EQ(canvas.at(15, 13), kWhite);
}

TEST(AggContext, LineWidthAndPositionFollowTheScaleAndOrigin)
{
    Canvas canvas(40, 40, 2.0f);
    canvas.context.setBufferRect({10, 0, 40, 40});
    canvas.context.beginPaint();
    // The origin is taken off before scaling: (12 - 10) x 2 = 4 and (20 - 10) x 2 = 20. The width
    // becomes 2 pixels around y 10.
    canvas.context.drawLine(12, 5, 20, 5, 1); // pixels x 4..20, y 9..11
    EXPECT_EQ(canvas.at(10, 9), kBlack);
    EXPECT_EQ(canvas.at(10, 10), kBlack);
    EXPECT_EQ(canvas.at(10, 8), kWhite);
    EXPECT_EQ(canvas.at(10, 11), kWhite);
    EXPECT_EQ(canvas.at(3, 9), kWhite);
    EXPECT_EQ(canvas.at(4, 9), kBlack);
}

TEST(AggContext, PolygonEdgesCarryPartialCoverage)
{
    Canvas canvas(30, 12);
    const float box[] = {10.5f, 2, 20, 2, 20, 8, 10.5f, 8};
    canvas.context.fillPolygon(box, 4);
    // The left edge at 10.5 halves column 10. The right edge at 20 and the bottom at 8 lie on
    // pixel boundaries, so column 19 and row 7 are the last full ones.
    EXPECT_NEAR(canvas.at(10, 5)[0], 128, 2);
    EXPECT_EQ(canvas.at(11, 5), kBlack);
    EXPECT_EQ(canvas.at(19, 7), kBlack);
    EXPECT_EQ(canvas.at(9, 5), kWhite);
    EXPECT_EQ(canvas.at(20, 5), kWhite);
    EXPECT_EQ(canvas.at(15, 8), kWhite);
}

TEST(AggContext, FillPolygonAndStrokeUseNoOrigin)
{
    Canvas canvas(30, 12, 2.0f);
    canvas.context.setBufferRect({100, 100, 30, 12});
    canvas.context.beginPaint();
    // Scale 2 alone turns 1 to 3 into 2 to 6. Had the origin been taken off, the box would start
    // at (1 - 100) x 2 = -198, far outside the buffer.
    const float box[] = {1, 1, 3, 1, 3, 3, 1, 3};
    canvas.context.fillPolygon(box, 4); // pixels 2..5 whatever the origin
    EXPECT_EQ(canvas.at(2, 2), kBlack);
    EXPECT_EQ(canvas.at(5, 5), kBlack);
    EXPECT_EQ(canvas.at(6, 5), kWhite);
}

TEST(AggContext, RoundedRectangleHasSoftCornersAndSharpStraightEdges)
{
    // A rounded rectangle (5, 5)-(35, 25) of corner radius 6, as the shapes build it: straight edges joined by arcs.
    std::vector<float> points;
    const float corners[4][2] = {{29, 11}, {29, 19}, {11, 19}, {11, 11}}; // arc centres, clockwise from top right
    for (int corner = 0; corner < 4; ++corner)
        for (int step = 0; step <= 18; ++step)
        {
            // Each arc covers 90 degrees in 5-degree steps. With y growing downward, -90 degrees
            // points up, so the first arc starts at (29, 5) and ends at (35, 11). The straight
            // edges arise where the last point of one arc joins the first of the next.
            const double angle = (corner * 90.0 + step * 5.0 - 90.0) * 3.14159265358979323846 / 180.0;
            points.push_back(static_cast<float>(corners[corner][0] + 6.0 * std::cos(angle)));
            points.push_back(static_cast<float>(corners[corner][1] + 6.0 * std::sin(angle)));
        }
    Canvas canvas(40, 30);
    canvas.context.fillPolygon(points.data(), static_cast<int>(points.size() / 2));
    EXPECT_EQ(canvas.at(20, 5), kBlack);  // top edge on a pixel boundary: full rows
    EXPECT_EQ(canvas.at(20, 4), kWhite);
    EXPECT_EQ(canvas.at(5, 15), kBlack);  // left edge
    EXPECT_EQ(canvas.at(4, 15), kWhite);
    // Distances from the arc centre (11, 11) decide these pixels. The inner corner of pixel (5, 5)
    // is 7.07 away, beyond the radius of 6. The outer corner of pixel (7, 7) is 5.66 away, so it
    // is filled. Pixel (6, 6) reaches from 7.07 to 5.66 and is cut.
    EXPECT_EQ(canvas.at(5, 5), kWhite);   // the corner itself lies outside the arc
    EXPECT_EQ(canvas.at(7, 7), kBlack);   // wholly inside the arc
    const int partial = canvas.at(6, 6)[0]; // cut by the arc
    EXPECT_GT(partial, 20);
    EXPECT_LT(partial, 235);
    EXPECT_EQ(canvas.at(34, 24), kWhite); // opposite corner
    EXPECT_EQ(canvas.at(32, 22), kBlack);
}

TEST(AggContext, StrokesCloseOnlyWhenAsked)
{
    const float square[] = {10, 10, 30, 10, 30, 30, 10, 30};
    for (bool closed : {true, false})
    {
        SCOPED_TRACE(closed);
        Canvas canvas(40, 40);
        // A width of 2 puts one pixel on each side of the path, so the top side inks rows 9 and
        // 10. The side at x 10 exists only as the closing segment from the last point to the
        // first, which is why pixel (9, 20) depends on closed.
        canvas.context.strokePolyline(square, 4, 2, closed);
        EXPECT_EQ(canvas.at(20, 9), kBlack);
        EXPECT_EQ(canvas.at(20, 10), kBlack);
        EXPECT_EQ(canvas.at(30, 20), kBlack);
        EXPECT_EQ(canvas.at(20, 20), kWhite);
        EXPECT_EQ(canvas.at(9, 20), closed ? kBlack : kWhite);
    }
    Canvas canvas(40, 40);
    canvas.context.strokeCircle(20, 20, 10, 2);
    EXPECT_EQ(canvas.at(29, 20), kBlack);
    EXPECT_EQ(canvas.at(20, 10), kBlack);
    EXPECT_EQ(canvas.at(20, 20), kWhite);
}

TEST(AggContext, FillArcDrawsAClockwiseRingSectorFromStraightUp)
{
    Canvas canvas(100, 100);
    // The arguments are the centre, inner and outer radius, and start and end angle in degrees.
    // Pixel (60, 39) has its centre 10.5 right of and 10.5 above the arc's centre, a radius of
    // 14.8 and so between 10 and 20.
    canvas.context.fillArc(50, 50, 10, 20, 0, 90); // the upper right quarter of the ring
    EXPECT_EQ(canvas.at(60, 39), kBlack);   // 45 degrees, radius ~15
    EXPECT_EQ(canvas.at(51, 35), kBlack);   // just right of straight up
    EXPECT_EQ(canvas.at(65, 49), kBlack);   // just above 3 o'clock
    EXPECT_EQ(canvas.at(39, 39), kWhite);   // upper left quarter
    EXPECT_EQ(canvas.at(60, 60), kWhite);   // lower right quarter
    EXPECT_EQ(canvas.at(53, 47), kWhite);   // inside the inner radius
    EXPECT_EQ(canvas.at(70, 30), kWhite);   // outside the outer radius

    // Below 2 degrees there are no segments: a thin quadrilateral.
    Canvas sliver(100, 100);
    sliver.context.fillArc(50, 50, 10, 40, 0, 1);
    // The sliver is at most 0.7 pixels wide and 30 long, so it stays in about one column of 30
    // faint pixels; 40 leaves some room.
    EXPECT_GT(sliver.inked(), 0);
    EXPECT_LT(sliver.inked(), 40);
}

TEST(AggContext, ClippingBoundsEveryClippedOperation)
{
    Canvas canvas(40, 40);
    canvas.context.clipTo({5, 5, 10, 10});
    // This fill alone blackens the clip area. The line and the full disc after it use the same
    // black, so they can only show by leaking outside.
    canvas.context.fillRect({0, 0, 40, 40});
    canvas.context.drawLine(0, 30, 40, 0, 3);
    canvas.context.fillArc(10, 10, 0, 30, 0, 360);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // The right and bottom pixel edges of the clip rectangle are inclusive.
            const bool inside = x >= 5 && x <= 15 && y >= 5 && y <= 15;
            EXPECT_EQ(canvas.at(x, y), inside ? kBlack : kWhite) << x << "," << y;
        }

    Canvas empty(40, 40);
    empty.context.clipTo({50, 50, 10, 10}); // no overlap: an empty clip
    empty.context.fillRect({0, 0, 40, 40});
    empty.context.frameRect({0, 0, 40, 40});
    empty.context.drawLine(0, 0, 40, 40, 5);
    empty.context.fillArc(20, 20, 0, 20, 0, 360);
    empty.context.setFontSize(14);
    empty.context.drawText("Hello", {0, 0, 40, 40}, 0, 0);
    EXPECT_EQ(empty.inked(), 0);
}

TEST(AggContext, NonFiniteOrHugeGeometryIsHarmless)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Canvas canvas(20, 20);
    // One NaN among finite points must drop the whole shape and not just that point, as the
    // untouched buffer below proves.
    const float bad[] = {1, 1, nan, 5, 10, 10};
    canvas.context.fillPolygon(bad, 3);
    canvas.context.strokePolyline(bad, 3, 1, true);
    canvas.context.drawLine(0, 0, inf, 5, 1);
    canvas.context.fillArc(10, 10, 0, 5, 0, nan);
    canvas.context.fillRect({nan, 0, 5, 5});
    canvas.context.frameRect({0, 0, inf, 5});
    canvas.context.fillPolygon(nullptr, 3);
    EXPECT_EQ(canvas.inked(), 0);

    const float huge[] = {-1e30f, -1e30f, 1e30f, -1e30f, 0, 1e30f};
    canvas.context.fillPolygon(huge, 3);
    // Huge but finite points are not dropped: the triangle encloses the buffer, so its middle must
    // be filled.
    EXPECT_EQ(canvas.at(10, 10), kBlack);
    // The pen turns white so that the next shapes show on the black left by the triangle.
    canvas.context.setColour(1, 1, 1, 1);
    canvas.context.strokePolyline(huge, 3, 1e30f, false);
    canvas.context.fillArc(10, 10, 0, 5, 0, 1e9f); // capped segment count
    EXPECT_EQ(canvas.at(10, 10), kWhite);
}

TEST(AggContext, ColoursBlendUnpremultipliedIntoThePremultipliedBuffer)
{
    Canvas canvas(10, 10);
    canvas.context.setColourPacked(0xFF000080);
    EXPECT_EQ(canvas.context.getPaintSource(), nullptr);
    EXPECT_FLOAT_EQ(canvas.context.getCurrentColour().a, 128 * 0.003921569f);
    // The packed value is red, green, blue, alpha from the high byte down, so alpha is 128 / 255,
    // about 0.5. Over white, green and blue keep 255 x (1 - 0.502) = 127, while red adds 128 to
    // 127.
    canvas.context.fillRect({0, 0, 5, 10});
    EXPECT_EQ(canvas.at(2, 2), (Px{255, 127, 127, 255}));
    canvas.context.clear(); // transparent
    // Over transparent black nothing is added, so the buffer shows the premultiplied colour
    // itself: red is 128 and not 255, with alpha 128.
    canvas.context.fillRect({0, 0, 5, 10});
    EXPECT_EQ(canvas.at(2, 2), (Px{128, 0, 0, 128}));
    EXPECT_EQ(canvas.at(7, 2), (Px{0, 0, 0, 0}));
}

// A window that records what reaches it.
class FakeWindow : public AM_AGG_WindowTarget
{
public:
    struct Blit
    {
        int srcX, srcY, w, h, destX, destY;
        // The defaulted comparison goes field by field, which lets a test compare a whole list of
        // blits at once.
        bool operator==(const Blit&) const = default;
    };
    bool acquireDevice() override
    {
        ++acquired;
        // With grant set to false the window refuses the device, so grant has to be set before
        // beginPaint.
        return grant;
    }
    void releaseDevice() override { ++released; }
    void blit(const uint8_t* pixels, int bufferWidth, int bufferHeight, int srcX, int srcY, int w, int h,
              int destX, int destY) override
    {
        EXPECT_NE(pixels, nullptr);
        // These checks run on every blit in any test: the source rectangle must lie inside the
        // buffer, or a real window would read beyond it.
        EXPECT_GE(srcX, 0);
        EXPECT_GE(srcY, 0);
        EXPECT_LE(srcX + w, bufferWidth);
        EXPECT_LE(srcY + h, bufferHeight);
        blits.push_back({srcX, srcY, w, h, destX, destY});
    }
    bool grant = true;
    int acquired = 0;
    int released = 0;
    std::vector<Blit> blits;
};

TEST(AggContext, BlitCopiesTheScaledRectangleToTheWindow)
{
    // The source is (rect - origin) x scale, cut to the buffer. With origin (100, 50), the point
    // (110, 60) reads from (10, 10) but still lands at (110, 60) in the window. In the third case
    // x -5 to 5 is cut to 0 to 5 and y 390 to 410 to 390 to 400, and the destination moves along
    // with the cut.
    struct Case
    {
        const char* name;
        float originX, originY, scale;
        AM_Rect rect;
        std::vector<FakeWindow::Blit> expected;
    } cases[] = {
        {"scale 2", 0, 0, 2, {0, 0, 10, 10}, {{0, 0, 20, 20, 0, 0}}},
        {"buffer origin", 100, 50, 1, {110, 60, 5, 5}, {{10, 10, 5, 5, 110, 60}}},
        {"cut at the buffer", 0, 0, 1, {-5, 390, 10, 20}, {{0, 390, 5, 10, 0, 390}}},
        {"outside", 0, 0, 1, {500, 0, 10, 10}, {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        FakeWindow window;
        AM_AGG_Context c(uintptr_t{42});
        EXPECT_EQ(c.getParentWindow(), 42u);
        // A context made from a window handle has no buffer until setBufferRect gives it a size.
        EXPECT_EQ(c.getPixels(), nullptr);
        c.setBufferRect({k.originX, k.originY, 400, 400});
        c.setScale(k.scale);
        // The window has to be set before beginPaint, which is the call that acquires the device.
        c.setWindow(&window);
        c.beginPaint();
        c.blitToWindow(k.rect);
        EXPECT_EQ(window.blits, k.expected);
    }
}

TEST(AggContext, OnlyAContextHoldingTheWindowBlits)
{
    LogCapture log;
    AM_AGG_Context offscreen(10, 10);
    offscreen.beginPaint();
    offscreen.blitToWindow({0, 0, 5, 5});
    EXPECT_TRUE(log.contains("Trying to blit an OffscreenContect"));

    // Declared outside the inner block because the context's destructor still calls releaseDevice
    // on it.
    FakeWindow window;
    {
        AM_AGG_Context c(uintptr_t{1});
        c.setBufferRect({0, 0, 50, 50});
        c.setWindow(&window);
        EXPECT_FALSE(c.hasDevice());
        c.beginPaint();
        c.beginPaint();
        // The second beginPaint finds the device already held and does not acquire it again.
        EXPECT_EQ(window.acquired, 1);
        c.blitToWindow({0, 0, 5, 5});
        EXPECT_EQ(window.blits.size(), 1u);

        // A new buffer gives the window up until the next paint.
        c.setBufferRect({0, 0, 60, 50});
        EXPECT_EQ(window.released, 1);
        // Without the device this blit is dropped, so the count stays at 1 until beginPaint has
        // acquired the window again.
        c.blitToWindow({0, 0, 5, 5});
        EXPECT_EQ(window.blits.size(), 1u);
        c.beginPaint();
        EXPECT_EQ(window.acquired, 2);
        c.blitToWindow({0, 0, 5, 5});
        EXPECT_EQ(window.blits.size(), 2u);
    }
    EXPECT_EQ(window.released, 2) << "the destructor releases the window";

    FakeWindow refusing;
    refusing.grant = false;
    AM_AGG_Context c(uintptr_t{1});
    c.setBufferRect({0, 0, 50, 50});
    c.setWindow(&refusing);
    c.beginPaint();
    c.blitToWindow({0, 0, 5, 5});
    EXPECT_TRUE(refusing.blits.empty());
}

TEST(AggContext, DrawIntoStretchesThePixelMapForModeZero)
{
    LogCapture log; // the base compositing logs its filter table once
    AM_AGG_Context source(10, 10);
    source.beginPaint();
    source.setColour(1, 0, 0, 1);
    source.fillRect({0, 0, 10, 10});

    // The source is 10 x 10 and the target rectangle 20 x 20, so both modes have to stretch by 2.
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        Canvas target(40, 40);
        source.drawInto(&target.context, {0, 0, 20, 20}, mode);
        EXPECT_EQ(target.at(10, 10), (Px{255, 0, 0, 255}));
        EXPECT_EQ(target.at(25, 25), kWhite);
    }

    AM_AGG_Context empty(0, 0);
    Canvas target(10, 10);
    empty.drawInto(&target.context, {0, 0, 10, 10}, 0);
    EXPECT_EQ(target.inked(), 0);

    // Into a buffer that shows a region away from the view's corner (an offscreen buffer of a control at
    // (100, 50)): the region's own rectangle lands on the whole buffer.
    Canvas region(20, 20);
    // setOrigin is added to a position, unlike the origin of the buffer rectangle, which is
    // subtracted. Thus (100, 50) falls on pixel (0, 0), and the 20 x 20 rectangle below fills the
    // buffer to its far corner.
    region.context.setOrigin(-100.0f, -50.0f);
    region.context.beginPaint();
    source.drawInto(&region.context, {100, 50, 20, 20}, 0);
    EXPECT_EQ(region.at(10, 10), (Px{255, 0, 0, 255}));
    EXPECT_EQ(region.at(18, 18), (Px{255, 0, 0, 255}));
}

// An offscreen buffer holds premultiplied pixels; composited over an opaque background it must give source-over:
// out = premultiplied source + background x (1 - alpha), however it gets there (mode 0 or "normal", 1:1 or
// stretched).
TEST(AggContext, DrawIntoCompositesTranslucentContentAsSourceOver)
{
    LogCapture log; // the base compositing logs its filter table once
    struct Case
    {
        const char* name;
        std::array<float, 4> colour; // not premultiplied
    };
    const Case cases[] = {
        {"half red", {1.0f, 0.0f, 0.0f, 0.5f}},
        {"quarter white", {1.0f, 1.0f, 1.0f, 0.25f}},
        {"opaque green", {0.0f, 1.0f, 0.0f, 1.0f}},
        {"transparent", {1.0f, 1.0f, 1.0f, 0.0f}},
    };
    const std::array<int, 3> background{40, 120, 200};
    for (const Case& c : cases)
    {
        AM_AGG_Context source(10, 10);
        source.beginPaint();
        // A new buffer is opaque white. Without clear the translucent colour would blend into that
        // white and the source would no longer be translucent.
        source.clear();
        source.setColour(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        source.fillRect({0, 0, 10, 10});
        for (int mode : {0, 1})
        {
            // Size 10 copies 1:1 and size 20 stretches by 2. Pixel (5, 5) lies well inside both.
            for (float size : {10.0f, 20.0f})
            {
                SCOPED_TRACE(::testing::Message() << c.name << ", mode " << mode << ", size " << size);
                Canvas target(30, 30);
                target.context.setColour(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                                         1.0f);
                target.context.fillRect({0, 0, 30, 30});
                source.drawInto(&target.context, {0, 0, size, size}, mode);
                const Px got = target.at(5, 5);
                // For half red over (40, 120, 200) this expects 127.5 + 20 = 147.5 for red, 60 for
                // green and 100 for blue. The tolerance of 2 takes up rounding in the buffers.
                const float a = c.colour[3];
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(got[i], c.colour[i] * a * 255.0f + background[i] * (1.0f - a), 2.0f) << "channel " << i;
                EXPECT_EQ(got[3], 255);
            }
        }
    }
}

// A stretched offscreen picture fades out at its edges toward transparent black: no colour appears there that
// the picture does not hold.
TEST(AggContext, StretchedDrawIntoAddsNoFringeColour)
{
    AM_AGG_Context source(10, 10);
    source.beginPaint();
    source.clear();
    source.setColour(1, 0, 0, 1);
    source.fillRect({0, 0, 10, 10});
    Canvas target(30, 30);
    // On a black target, any green or blue found later can only come from drawing the picture.
    target.context.setColour(0, 0, 0, 1);
    target.context.fillRect({0, 0, 30, 30});
    // The half-pixel position and the unequal factors, 1.7 and 2.3, force partly covered pixels on
    // the edges. If those faded toward white instead of transparent black, green and blue would
    // rise above 0 there.
    source.drawInto(&target.context, {2.5f, 2.5f, 17.0f, 23.0f}, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            const Px p = target.at(x, y);
            // ASSERT ends the test at the first wrong pixel, where EXPECT could report hundreds.
            ASSERT_EQ(p[1], 0) << x << ", " << y;
            ASSERT_EQ(p[2], 0) << x << ", " << y;
            ASSERT_EQ(p[3], 255) << x << ", " << y;
        }
    EXPECT_EQ(target.at(10, 10), (Px{255, 0, 0, 255}));
}
} // namespace
