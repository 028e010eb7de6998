// Geometry of the vector shapes: the points each kind produces for given parameters.
#include "gui/render/AM_Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Absolute tolerance in the same units as the coordinates. Values here stay within a few hundred,
// where neighbouring floats are at most about 3e-5 apart, so 1e-3 absorbs rounding in the sines
// and cosines yet still shows a real shift.
constexpr float kTol = 1e-3f;

struct Box
{
    float left, top, right, bottom;
};

// Points are interleaved x, y pairs and count is in points, not floats. The box is seeded from the
// first point, so count must be at least 1.
Box boundsOf(const float* p, int count)
{
    Box b{p[0], p[1], p[0], p[1]};
    for (int i = 1; i < count; ++i)
    {
        b.left = std::min(b.left, p[2 * i]);
        b.right = std::max(b.right, p[2 * i]);
        b.top = std::min(b.top, p[2 * i + 1]);
        b.bottom = std::max(b.bottom, p[2 * i + 1]);
    }
    return b;
}

// Shoelace sum: positive for a polygon that runs clockwise on screen (y grows downward).
float screenArea(const float* p, int count)
{
    float sum = 0;
    for (int i = 0; i < count; ++i)
    {
        // The modulo joins the last point back to the first; without it the closing edge would be
        // left out of the sum. The unit square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2,
        // giving an area of +1.
        const int j = (i + 1) % count;
        sum += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
    }
    return sum / 2;
}

float distance(float x0, float y0, float x1, float y1)
{
    return std::hypot(x1 - x0, y1 - y0);
}
} // namespace

TEST(ShapeGeometry, RoundRectOutlineBelowTwoIsTheFourCorners)
{
    const AM_Rect rect{10, 20, 100, 50};
    // 1.99 sits just under the limit of 2. NaN is listed because it fails every ordered
    // comparison, so a plain "radius < 2" test would let it through to the arc code.
    for (float radius : {0.0f, 1.99f, -5.0f, NAN})
    {
        float p[2 * AM_Shape::kRoundRectMaxPoints];
        ASSERT_EQ(AM_Shape::roundRectOutline(p, rect, radius), 4) << radius;
        // The comparison is exact because the corners are whole numbers. The order is top left,
        // bottom left, bottom right, top right, which runs the opposite way round to the rounded
        // outline tested below.
        const std::vector<float> corners(p, p + 8);
        EXPECT_EQ(corners, (std::vector<float>{10, 20, 10, 70, 110, 70, 110, 20})) << radius;
    }
}

TEST(ShapeGeometry, RoundRectOutlineCornersRunClockwiseAndFillTheRect)
{
    struct Case
    {
        float radius;
        int perCorner;
    };
    // Points per corner are the radius cut to a whole number and capped at 63: 10.9 gives 10 and
    // 140 gives 63. A radius of 140 still fits the 300-wide square, whose half is 150, so it is
    // the point cap that limits the count here.
    const Case cases[] = {{2.0f, 2}, {10.0f, 10}, {10.9f, 10}, {63.5f, 63}, {140.0f, 63}};
    for (const Case& c : cases)
    {
        float p[2 * AM_Shape::kRoundRectMaxPoints];
        const int count = AM_Shape::roundRectOutline(p, AM_Rect{0, 0, 300, 300}, c.radius);
        ASSERT_EQ(count, 4 * c.perCorner) << c.radius;
        EXPECT_GT(screenArea(p, count), 0.0f) << c.radius;
    }

    const AM_Rect rect{10, 20, 100, 50};
    float p[2 * AM_Shape::kRoundRectMaxPoints];
    const int n = AM_Shape::roundRectOutline(p, rect, 10.0f) / 4;
    // The ends of each corner arc: top of the left edge, then clockwise round the rect.
    const float ends[][2] = {{10, 30}, {20, 20}, {100, 20}, {110, 30}, {110, 60}, {100, 70}, {20, 70}, {10, 60}};
    // Each corner owns n consecutive points, so its arc starts at a multiple of n and ends one
    // before the next. With n = 10 the indexes are 0, 9, 10, 19, 20, 29, 30 and 39, starting with
    // the top left corner.
    const int index[] = {0, n - 1, n, 2 * n - 1, 2 * n, 3 * n - 1, 3 * n, 4 * n - 1};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR(p[2 * index[k]], ends[k][0], kTol) << k;
        EXPECT_NEAR(p[2 * index[k] + 1], ends[k][1], kTol) << k;
    }
    // The arc ends already touch all four sides, so this adds that no point between them bulges
    // out of the rect.
    const Box b = boundsOf(p, 4 * n);
    EXPECT_NEAR(b.left, 10, kTol);
    EXPECT_NEAR(b.top, 20, kTol);
    EXPECT_NEAR(b.right, 110, kTol);
    EXPECT_NEAR(b.bottom, 70, kTol);
}

TEST(ShapeGeometry, RotateTriTipFollowsTheValueAndApexIsTheArrowAngle)
{
    AM_ShapeRotateTri tri(nullptr, 0);
    const AM_Rect rect{0, 0, 200, 200};
    struct Case
    {
        float value;
        // With the centre at (100, 100) and a tip radius of 70, value 0 gives x = 100 + 70
        // sin(-150°) = 65 and y = 100 - 70 cos(-150°) = 160.6218.
        float tipX, tipY;
    };
    // Angles clockwise from up: -150 at 0, 0 at 0.5, 150 at 1; the tip is 70 % of half the width out.
    const Case cases[] = {{0.5f, 100, 30}, {0.0f, 65, 160.6218f}, {1.0f, 135, 160.6218f}};
    for (const Case& c : cases)
    {
        float p[6];
        ASSERT_EQ(tri.getOutline(p, rect, c.value, 3), 3);
        EXPECT_NEAR(p[0], c.tipX, kTol) << c.value;
        EXPECT_NEAR(p[1], c.tipY, kTol) << c.value;
        // Base corners 20 % of half the width back from the tip, 60 degrees apart: an equilateral triangle.
        EXPECT_NEAR(distance(p[0], p[1], p[2], p[3]), 20, kTol);
        EXPECT_NEAR(distance(p[0], p[1], p[4], p[5]), 20, kTol);
        EXPECT_NEAR(distance(p[2], p[3], p[4], p[5]), 20, kTol);
    }
    float p[6];
    tri.getOutline(p, rect, 0.5f, 3);
    // At 0.5 the tip is (100, 30) and points straight up. Each base corner lies 20 away at 30
    // degrees to either side: 20 sin 30° = 10 across and 20 cos 30° = 17.3205 down. The left
    // corner comes first.
    EXPECT_NEAR(p[2], 90, kTol);
    EXPECT_NEAR(p[3], 47.3205f, kTol);
    EXPECT_NEAR(p[4], 110, kTol);

    // The last argument is the room in points. Too little room gives 0 rather than a partial
    // triangle, and so does a null buffer.
    EXPECT_EQ(tri.getOutline(p, rect, 0.5f, 2), 0);
    EXPECT_EQ(tri.getOutline(nullptr, rect, 0.5f, 3), 0);
}

TEST(ShapeGeometry, TickRingCountsMainAndDivisionTicks)
{
    struct Case
    {
        float numTicks, numDivs;
        int count, mainTicks;
    };
    // The count is ticks + (ticks - 1) x divisions, since divisions only fill the gaps between
    // main ticks: 5 and 1 give 5 + 4 = 9. Divisions are held to 0..10, so 99 gives 5 + 4 x 10 =
    // 45. Limiting has to come before the conversion to int, which is undefined for a float as
    // large as 1e30.
    const Case cases[] = {
        {5, 0, 5, 5},    {5, 1, 9, 5},  {2, 10, 12, 2}, {1, 0, 1, 1}, {0, 0, 0, 0}, {-4, 2, 0, 0},
        {1e30f, 0, 100, 100}, // script values beyond the table's range are drawn as its maximum
        {5, 99, 45, 5},  {5, -3, 5, 5},
    };
    AM_ShapeTickRing ring(nullptr, 0);
    for (const Case& c : cases)
    {
        ring.numTicks = c.numTicks;
        ring.numDivs = c.numDivs;
        ASSERT_EQ(ring.getTickCount(), c.count) << c.numTicks << " " << c.numDivs;
        int mains = 0;
        for (int i = 0; i < c.count; ++i)
            mains += ring.isMainTick(i);
        EXPECT_EQ(mains, c.mainTicks) << c.numTicks << " " << c.numDivs;
    }
}

TEST(ShapeGeometry, TickRingBarsSpanInnerToOuterRadiusWithTheirWidths)
{
    AM_ShapeTickRing ring(nullptr, 0);
    ring.minAngle = -90;
    ring.maxAngle = 90;
    ring.numTicks = 3;
    ring.numDivs = 1; // ticks at -90 (main), -45 (division), 0, 45, 90
    ring.divLen = 50;
    ring.divWidth = 50;
    const AM_Rect rect{0, 0, 200, 200};
    float p[2 * AM_Shape::kTickMaxPoints];

    // Main tick pointing left: from radius 50 to 70, 2 wide.
    ASSERT_EQ(ring.getTickPolygon(p, rect, 0), 4);
    // Pointing left from a centre of 100, radii 50 and 70 become x = 50 and x = 30, and the width
    // of 2 is split evenly about y = 100.
    const Box b = boundsOf(p, 4);
    EXPECT_NEAR(b.left, 30, kTol);
    EXPECT_NEAR(b.right, 50, kTol);
    EXPECT_NEAR(b.top, 99, kTol);
    EXPECT_NEAR(b.bottom, 101, kTol);

    // Division tick at -45: outer radius 70 % x 50 % = 35, width 50 % x 2 % of 100 = 1.
    ASSERT_EQ(ring.getTickPolygon(p, rect, 1), 4);
    // Averages two corners to get a point on the tick's centre line. A single corner would not do:
    // half a unit sideways at radius 50 measures about 50.0025, which is already outside kTol.
    auto radiusOfMid = [&](int a, int b) {
        return distance(100, 100, (p[2 * a] + p[2 * b]) / 2, (p[2 * a + 1] + p[2 * b + 1]) / 2);
    };
    // Points 0 and 3 form the end at the inner radius, 1 and 2 the other end. As 35 is less than
    // 50, this division tick reaches from the ring towards the centre.
    EXPECT_NEAR(radiusOfMid(0, 3), 50, kTol);
    EXPECT_NEAR(radiusOfMid(1, 2), 35, kTol);
    EXPECT_NEAR(distance(p[0], p[1], p[6], p[7]), 1, kTol);
    EXPECT_LT((p[0] + p[6]) / 2, 100.0f); // up and to the left
    EXPECT_LT((p[1] + p[7]) / 2, 100.0f);

    // The ring has five ticks, so 5 is the first index past the end.
    EXPECT_EQ(ring.getTickPolygon(p, rect, 5), 0);
    EXPECT_EQ(ring.getTickPolygon(p, rect, -1), 0);
}

TEST(ShapeGeometry, TickRingDotsAreCirclesAtTheInnerRadius)
{
    AM_ShapeTickRing ring(nullptr, 0);
    ring.shape = 1;
    // Equal limits put every tick at angle 0, straight up, so with an inner radius of 50 each dot
    // is centred on (100, 50).
    ring.minAngle = ring.maxAngle = 0;
    const AM_Rect rect{0, 0, 200, 200};
    float p[2 * AM_Shape::kTickMaxPoints];
    struct Case
    {
        float outerRadius;
        // Radius 70 asks for 140 points and is cut to 30, radius 2 asks for 4 and is raised to 5,
        // and radius 6 gets its 12 unchanged.
        int points;
    };
    // Dot radius = the tick's outer radius value; clamp(int(2 x radius), 5, 30) points.
    for (const Case& c : {Case{70, 30}, Case{2, 5}, Case{6, 12}})
    {
        ring.outerRadius = c.outerRadius;
        ASSERT_EQ(ring.getTickPolygon(p, rect, 0), c.points) << c.outerRadius;
        for (int k = 0; k < c.points; ++k)
            EXPECT_NEAR(distance(100, 50, p[2 * k], p[2 * k + 1]), c.outerRadius, kTol);
    }
}

TEST(ShapeGeometry, StarVerticesAreMeasuredFromPlusXClockwiseInRadians)
{
    AM_ShapeStar star(nullptr, 0);
    const AM_Rect rect{0, 0, 100, 100};
    float p[2 * AM_Shape::kStarMaxPoints];
    ASSERT_EQ(star.getOutline(p, rect, 0, 601), 5);
    EXPECT_NEAR(p[0], 100, kTol);
    EXPECT_NEAR(p[1], 50, kTol);
    const float a = 2 * 3.14159265f / 5;
    EXPECT_NEAR(p[2], 50 + 50 * std::cos(a), kTol);
    EXPECT_NEAR(p[3], 50 + 50 * std::sin(a), kTol); // below the centre: clockwise on screen

    star.minAngle = 0.0f;
    star.maxAngle = 1.0f;
    // The value interpolates between the two limits, so 0.5 turns the star by 0.5 radians and y
    // becomes about 73.97. Read as degrees, the same number would leave y near 50.44.
    ASSERT_EQ(star.getOutline(p, rect, 0.5f, 601), 5);
    EXPECT_NEAR(p[0], 50 + 50 * std::cos(0.5f), kTol);
    EXPECT_NEAR(p[1], 50 + 50 * std::sin(0.5f), kTol);
}

TEST(ShapeGeometry, StarCornersAndBowedEdgesJoinSmoothly)
{
    AM_ShapeStar star(nullptr, 0);
    const AM_Rect rect{0, 0, 100, 100};
    float p[2 * AM_Shape::kStarMaxPoints];

    // Corner radius 20 % of 50 = 10: 10 points per corner, none farther out than the star radius.
    star.cornerRadius = 20;
    ASSERT_EQ(star.getOutline(p, rect, 0, 601), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_LE(distance(50, 50, p[2 * i], p[2 * i + 1]), 50 + kTol);

    // Bow 50: b = 1.5, so each vertex gets 10 corner and 10 edge points.
    star.edgeBow = 50;
    const int count = star.getOutline(p, rect, 0, 601);
    ASSERT_EQ(count, 100);
    for (int k = 0; k < 5; ++k)
    {
        const int lastCorner = 20 * k + 9, firstBow = 20 * k + 10, lastBow = 20 * k + 19;
        // The modulo closes the outline: for k = 4 the next corner would be point 100, which is
        // point 0.
        const int nextCorner = (20 * (k + 1)) % count;
        EXPECT_NEAR(p[2 * firstBow], p[2 * lastCorner], kTol) << k;
        EXPECT_NEAR(p[2 * firstBow + 1], p[2 * lastCorner + 1], kTol) << k;
        EXPECT_NEAR(p[2 * lastBow], p[2 * nextCorner], 1e-2f) << k;
        EXPECT_NEAR(p[2 * lastBow + 1], p[2 * nextCorner + 1], 1e-2f) << k;
        // The edge bows inward: its middle lies inside the straight chord between the corners.
        const float mid = distance(50, 50, (p[2 * (firstBow + 4)] + p[2 * (firstBow + 5)]) / 2,
                                   (p[2 * (firstBow + 4) + 1] + p[2 * (firstBow + 5) + 1]) / 2);
        // The chord's midpoint is where the edge would pass without a bow. Ten edge points have no
        // single middle one, so the mean of the fifth and sixth stands for it above.
        const float chord = distance(50, 50, (p[2 * lastCorner] + p[2 * nextCorner]) / 2,
                                     (p[2 * lastCorner + 1] + p[2 * nextCorner + 1]) / 2);
        EXPECT_LT(mid, chord) << k;
    }
}

TEST(ShapeGeometry, StarThatDoesNotFitGivesNoPolygon)
{
    AM_ShapeStar star(nullptr, 0);
    const AM_Rect rect{0, 0, 100, 100};
    // Holds the largest maxPoints used below, so a zero count comes from the star's own limits and
    // not from the memory given here.
    std::vector<float> p(2 * 1000);
    struct Case
    {
        float numEdges;
        int maxPoints;
        int count;
    };
    // Fewer than three edges make no polygon. Unlike the tick ring, which draws an excessive count
    // as its maximum, the star refuses it and returns 0.
    const Case cases[] = {
        {600, 601, 600}, {600, 600, 0}, // only fewer points than the room are handed out
        {601, 1000, 0},                 // more than the 600-point buffer
        {2, 601, 0},     {-7, 601, 0},  {1e30f, 1000, 0},
    };
    for (const Case& c : cases)
    {
        star.numEdges = c.numEdges;
        EXPECT_EQ(star.getOutline(p.data(), rect, 0, c.maxPoints), c.count) << c.numEdges << " " << c.maxPoints;
    }
    // Back to a valid edge count, so the zero width is the only reason left for an empty result.
    star.numEdges = 5;
    EXPECT_EQ(star.getOutline(p.data(), AM_Rect{0, 0, 0, 100}, 0, 601), 0);
}

TEST(ShapeGeometry, KindsWithoutOutlineAnswerZero)
{
    AM_RoundRect round(nullptr, 0);
    AM_ShapeCirc circ(nullptr, 0);
    float p[16];
    // Eight points of room would be enough for a small shape, so 0 means the kind offers nothing
    // through getOutline. Rounded rect outlines come from the static roundRectOutline instead.
    EXPECT_EQ(round.getOutline(p, AM_Rect{0, 0, 10, 10}, 0, 8), 0);
    EXPECT_EQ(circ.getOutline(p, AM_Rect{0, 0, 10, 10}, 0, 8), 0);
}
