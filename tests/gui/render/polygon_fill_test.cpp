// Software polygon fills: coverage, gradients, origins and bounds.

#include "test_context.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Corners in order around the shape, as x, y pairs. The first corner is not repeated, so the fill
// has to close the outline itself.
std::vector<float> rectangle(float x0, float y0, float x1, float y1)
{
    return {x0, y0, x1, y0, x1, y1, x0, y1};
}

// The fill functions take the number of points, which is half the number of floats.
int count(const std::vector<float>& points)
{
    return static_cast<int>(points.size() / 2);
}

// Pixels with alpha, as the set of (x, y) inside [x0, x1) x [y0, y1) must equal it exactly.
bool coversExactly(const TestContext& c, int x0, int y0, int x1, int y1, Bytes inside)
{
    for (int y = 0; y < c.getHeight(); ++y)
        for (int x = 0; x < c.getWidth(); ++x)
        {
            // The right and bottom bounds are exclusive, and equal bounds make the region empty:
            // 0, 0, 0, 0 demands a completely clear buffer.
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (c.pixel(x, y) != (in ? inside : Bytes{0, 0, 0, 0}))
                return false;
        }
    return true;
}
} // namespace

// Runs the same square through both entry points: fillPolygonSoftware is handed its colour, while
// fillPolygon takes it from setPaint and also logs the box and origin.
TEST(PolygonFill, OpaqueSquareCoversExactlyItsPixels)
{
    // Colours are written as 0xRRGGBBAA: 0x33, 0x66, 0x99 are the 51, 102, 153 expected below.
    AM_Colour colour(nullptr, "c", 0x336699ff);
    const std::vector<float> square = rectangle(2, 2, 6, 6);

    TestContext software(10, 9);
    software.fillPolygonSoftware(square.data(), count(square), &colour);
    EXPECT_TRUE(coversExactly(software, 2, 2, 6, 6, {51, 102, 153, 255}));

    LogCapture log;
    TestContext painted(10, 9);
    painted.setPaint(&colour);
    painted.fillPolygon(square.data(), count(square));
    EXPECT_TRUE(coversExactly(painted, 2, 2, 6, 6, {51, 102, 153, 255}));
    // The box is logged as left, top, width, height, so the square from 2 to 6 shows a size of 4.
    EXPECT_TRUE(log.contains("boundingBox of path: 2.00 2.00 4.00 4.00"));
    EXPECT_TRUE(log.contains("Origin 0.00 0.00"));
}

TEST(PolygonFill, PartialCoverageAndArea)
{
    AM_Colour white(nullptr, "w", 0xffffffff);
    TestContext c(6, 3);
    // Half a pixel wide and one high: coverage 0.5 of 255 is 127.5, cut to 127. All four bytes are
    // scaled, not just alpha, and the neighbouring columns stay clear.
    const std::vector<float> sliver = rectangle(2.25f, 0, 2.75f, 1);
    c.fillPolygonSoftware(sliver.data(), count(sliver), &white);
    EXPECT_EQ(c.pixel(2, 0), (Bytes{127, 127, 127, 127}));
    EXPECT_EQ(c.coveredPixels(), 1);

    // A half-transparent colour scales the coverage.
    AM_Colour half(nullptr, "h", 0xff000080);
    TestContext h(4, 4);
    const std::vector<float> full = rectangle(0, 0, 4, 4);
    h.fillPolygonSoftware(full.data(), count(full), &half);
    EXPECT_NEAR(h.pixel(3, 3)[3], 128, 1);

    // A right triangle of area 32: the coverage sums to the area.
    TestContext t(10, 10);
    // Legs of 8 give 8 x 8 / 2 = 32. The long edge runs along x + y = 8, so pixel (1, 1) is wholly
    // inside and (8, 1) wholly outside.
    const std::vector<float> triangle{0, 0, 8, 0, 0, 8};
    t.fillPolygonSoftware(triangle.data(), count(triangle), &white);
    double area = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            area += t.pixel(x, y)[3] / 255.0;
    EXPECT_NEAR(area, 32.0, 0.5);
    EXPECT_EQ(t.pixel(1, 1)[3], 255);
    EXPECT_EQ(t.pixel(8, 1)[3], 0);
}

TEST(PolygonFill, DegeneratePolygonsDrawNothing)
{
    AM_Colour white(nullptr, "w", 0xffffffff);
    const std::vector<std::vector<float>> shapes = {
        {0, 3, 9, 3, 4, 3},   // one height
        {0, 0, 5, 5, 9, 9},   // a diagonal line
        {1, 1, 1, 8},         // a vertical line
        {4, 4},               // one point
        {},
    };
    for (const auto& points : shapes)
    {
        TestContext c(10, 10);
        // The empty shape goes in as a null pointer with a count of 0, and the single point as a
        // count of 1.
        c.fillPolygonSoftware(points.empty() ? nullptr : points.data(), count(points), &white);
        EXPECT_EQ(c.coveredPixels(), 0) << points.size();
    }
    TestContext c(10, 10);
    const std::vector<float> square = rectangle(1, 1, 4, 4);
    c.fillPolygonSoftware(square.data(), count(square), nullptr); // no colour
    // A default-constructed context has no pixels attached, so this fill only has to return; there
    // is nothing to read back from it.
    TestContext empty;
    empty.fillPolygonSoftware(square.data(), count(square), &white); // no buffer
    EXPECT_EQ(c.coveredPixels(), 0);
}

TEST(PolygonFill, VerticalGradientRunsFromTheTopOfTheBox)
{
    AM_Colour gradient(nullptr, "g", 0xff0000ff);
    // The gradient's own red stands at position 0 and this element at position 1.
    gradient.addElement(new AM_Colour(nullptr, "blue", 0x0000ffff), 1.0f);
    TestContext c(4, 10);
    const std::vector<float> box = rectangle(0, 2, 4, 10);
    // A row's position is its distance from the top of the box over the box height. Row 6 gives (6
    // - 2) / 8 = 0.5, and the last row 7 / 8, so red is 255 / 8 cut to 31 and pure blue is not
    // reached.
    c.fillPolygonSoftware(box.data(), count(box), &gradient);
    EXPECT_EQ(c.pixel(1, 2), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(c.pixel(1, 6), (Bytes{127, 0, 127, 255}));     // position 0.5
    EXPECT_EQ(c.pixel(1, 9), (Bytes{31, 0, 223, 255}));      // position 7/8
    EXPECT_EQ(c.pixel(1, 1), (Bytes{0, 0, 0, 0}));
}

TEST(PolygonFill, PaintSourceAndOrigin)
{
    LogCapture log;
    TestContext c(10, 10);
    std::vector<float> square = rectangle(0, 0, 2, 2);
    const std::vector<float> before = square;
    // No paint is set yet, so the call must log that and leave the buffer clear.
    c.fillPolygon(square.data(), count(square));
    EXPECT_TRUE(log.contains("PaintColour is NULL"));
    EXPECT_EQ(c.coveredPixels(), 0);

    // fillPolygon adds the origin to the points; the caller's points stay as they were.
    AM_Colour white(nullptr, "w", 0xffffffff);
    c.setPaint(&white);
    // The square from 0 to 2 moves to columns 3 to 5 and rows 1 to 3.
    c.setOrigin(3, 1);
    c.fillPolygon(square.data(), count(square));
    EXPECT_TRUE(coversExactly(c, 3, 1, 5, 3, {255, 255, 255, 255}));
    EXPECT_EQ(square, before);
    EXPECT_TRUE(log.contains("Origin 3.00 1.00"));

    // fillPolygonSoftware reads row r at view height r + origin y and pixel k at column origin x + k.
    TestContext s(10, 10);
    // Here the origin works the other way round: it is subtracted from the view coordinates, so 4
    // to 6 lands on columns 1 to 3 and 2 to 4 on rows 1 to 3.
    s.setOrigin(3, 1);
    const std::vector<float> view = rectangle(4, 2, 6, 4);
    s.fillPolygonSoftware(view.data(), count(view), &white);
    EXPECT_TRUE(coversExactly(s, 1, 1, 3, 3, {255, 255, 255, 255}));

    // setColour drops the paint source again.
    c.setColour(1, 0, 0, 1);
    // The origin is still (3, 1), so this square would start at pixel (9, 7). That pixel would be
    // white if the old paint were still in use.
    const std::vector<float> other = rectangle(6, 6, 8, 8);
    c.fillPolygon(other.data(), count(other));
    EXPECT_EQ(c.pixel(9, 7)[3], 0);
}

TEST(PolygonFill, ShapesReachingOutsideTheBuffer)
{
    AM_Colour white(nullptr, "w", 0xffffffff);
    const Bytes opaque{255, 255, 255, 255};
    // The first case is a triangle whose long edge runs along x + y = 150, so the whole 10 x 10
    // buffer lies inside it. The four cases with zero bounds miss the buffer on each side in turn.
    struct Case
    {
        std::vector<float> points;
        int x0, y0, x1, y1; // expected covered pixels
    } cases[] = {
        {{-50, -50, 200, -50, -50, 200}, 0, 0, 10, 10},
        {rectangle(-5000, 2, 5, 4), 0, 2, 5, 4}, // far left: the row parity holds
        {rectangle(6, -3, 40000, 3), 6, 0, 10, 3},
        {rectangle(20, 0, 30, 10), 0, 0, 0, 0},
        {rectangle(-30, 0, -20, 10), 0, 0, 0, 0},
        {rectangle(0, 20, 10, 30), 0, 0, 0, 0},
        {rectangle(0, -30, 10, -20), 0, 0, 0, 0},
    };
    for (const Case& k : cases)
    {
        // The 400 pixel bytes sit between two margins of 32 zero bytes. A write just before or
        // after the buffer changes a margin, which the loop at the end looks at from both ends at
        // once.
        std::vector<uint8_t> guarded(10 * 10 * 4 + 64, 0);
        TestContext c;
        c.attachPixels(guarded.data() + 32, 10, 10);
        c.fillPolygonSoftware(k.points.data(), count(k.points), &white);
        EXPECT_TRUE(coversExactly(c, k.x0, k.y0, k.x1, k.y1, opaque)) << k.points[0] << "," << k.points[1];
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(guarded[i] == 0 && guarded[guarded.size() - 1 - i] == 0);
    }

    // A buffer wider than the coverage row: columns from 4000 on stay empty.
    TestContext wide(4200, 2);
    // The band crosses column 4000: 3995 must be filled and 4050 must not, though both lie inside
    // the polygon and the buffer.
    const std::vector<float> band = rectangle(3990, 0, 4150, 2);
    wide.fillPolygonSoftware(band.data(), count(band), &white);
    EXPECT_EQ(wide.pixel(3995, 1)[3], 255);
    EXPECT_EQ(wide.pixel(4050, 1)[3], 0);
    // Pixel 0 now reads column -4100, and only the pixels from 4100 on reach column 0 or higher.
    // The call has no expectation of its own; it has to get through without reading outside the
    // row.
    wide.setOrigin(-4100, 0);
    wide.fillPolygonSoftware(band.data(), count(band), &white); // columns read below 0
}

TEST(PolygonFill, PointCountLimit)
{
    AM_Colour white(nullptr, "w", 0xffffffff);
    // Spreads n points evenly on a circle of radius 8 around (10, 10), without repeating the first
    // one.
    auto circle = [](int n) {
        std::vector<float> points;
        for (int i = 0; i < n; ++i)
        {
            const double a = 2 * 3.14159265358979 * i / n;
            points.push_back(static_cast<float>(10 + 8 * std::cos(a)));
            points.push_back(static_cast<float>(10 + 8 * std::sin(a)));
        }
        return points;
    };
    TestContext c(20, 20);
    // The limit itself is still allowed; one point more refuses the whole polygon with a log line
    // instead of filling a shortened outline.
    const std::vector<float> most = circle(AM_Context::kFillMaxPoints);
    c.fillPolygonSoftware(most.data(), count(most), &white);
    EXPECT_EQ(c.pixel(10, 10)[3], 255);

    LogCapture log;
    TestContext d(20, 20);
    const std::vector<float> tooMany = circle(AM_Context::kFillMaxPoints + 1);
    d.fillPolygonSoftware(tooMany.data(), count(tooMany), &white);
    EXPECT_EQ(d.coveredPixels(), 0);
    EXPECT_TRUE(log.contains("not filled"));
}
