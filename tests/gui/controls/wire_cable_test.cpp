// Cable geometry: point counts from the cable's length, the sag under the upper end, the straight vertical
// cable, the bounds, the part of a cable near a redraw area, the style names, and what each style strokes.

#include "gui/controls/AM_WireCable.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Records what a cable strokes.
struct StrokeRecorder : AM_Context
{
    StrokeRecorder() = default;
    struct Line
    {
        float x0, y0, x1, y1, width, alpha;
    };
    void strokePolyline(const float* points, int count, float lineWidth, bool) override
    {
        polylines.push_back({count, lineWidth});
        static_cast<void>(points);
    }
    void drawLine(float x0, float y0, float x1, float y1, float width) override
    {
        lines.push_back({x0, y0, x1, y1, width, getColourAlpha()});
    }
    float getColourAlpha() const { return colourA; }
    void setColour(float r, float g, float b, float a) override
    {
        AM_Context::setColour(r, g, b, a);
        colourA = a;
    }
    void setPaint(const AM_Colour* colour) override
    {
        AM_Context::setPaint(colour);
        paintAlpha = colour ? colour->getAlpha() : -1.0f;
    }
    std::vector<std::pair<int, float>> polylines;
    std::vector<Line> lines;
    float colourA = -1.0f;
    float paintAlpha = -1.0f;
};

TEST(WireCable, PointCountFollowsTheLength)
{
    struct Case
    {
        AM_Point a, b;
        int count;
    };
    const Case cases[] = {
        {{0, 0}, {3, 4}, 8},        // 5 px: at least 8
        {{0, 0}, {0, 100}, 10},     // 100 px: one point per 10 px
        {{0, 0}, {2000, 0}, 64},    // at most 64
        {{5, 5}, {5, 5}, 8},        // no length
    };
    for (const Case& c : cases)
    {
        AM_Point points[AM_WireCable::kPointRoom];
        EXPECT_EQ(AM_WireCable::computeCablePoints(points, c.a, c.b), c.count) << c.b.x << "," << c.b.y;
    }
}

TEST(WireCable, CurveRunsFromTheUpperEndAndSagsAtMostSixtyBelowTheLowerEnd)
{
    AM_Point points[AM_WireCable::kPointRoom];
    // Same x: a straight vertical cable from the upper end.
    int n = AM_WireCable::computeCablePoints(points, {10, 200}, {10, 100});
    ASSERT_EQ(n, 10);
    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(points[i].x, 10.0f);
    EXPECT_FLOAT_EQ(points[0].y, 100.0f);
    EXPECT_NEAR(points[n - 1].y, 200.0f, 1e-3f);

    // A long cable: the control point lies 60 below the lower end, so the lowest point is 30 below the ends.
    n = AM_WireCable::computeCablePoints(points, {0, 100}, {300, 100});
    ASSERT_EQ(n, 30);
    float lowest = 0.0f;
    for (int i = 0; i < n; ++i)
        lowest = std::max(lowest, points[i].y);
    EXPECT_NEAR(lowest, 130.0f, 0.1f);
    // A short one sags by its length instead: control point 40 below the upper end.
    n = AM_WireCable::computeCablePoints(points, {0, 100}, {40, 100});
    lowest = 0.0f;
    for (int i = 0; i < n; ++i)
        lowest = std::max(lowest, points[i].y);
    EXPECT_NEAR(lowest, 120.0f, 0.5f); // 8 samples: the apex lies between two
}

TEST(WireCable, BoundsAndThePartNearARedrawArea)
{
    const AM_Point points[] = {{0.5f, 0.5f}, {10.2f, 5}, {50, 5}, {100, 9.5f}};
    EXPECT_EQ(AM_WireCable::cableBounds(points, 4), (AM_Rect{0, 0, 100, 9}));
    int first = -1, last = -1;
    // Far from every point: nothing.
    EXPECT_FALSE(AM_WireCable::findPointsNearRect({200, 200, 10, 10}, points, 4, &first, &last));
    // Around the middle point: one neighbour on each side.
    ASSERT_TRUE(AM_WireCable::findPointsNearRect({45, 0, 10, 10}, points, 4, &first, &last));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    // Exactly 20 px away counts (edges included).
    ASSERT_TRUE(AM_WireCable::findPointsNearRect({120, 0, 5, 5}, points, 4, &first, &last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
}

TEST(WireCable, StyleNamesAndStrokes)
{
    for (int s = 0; s < AM_WireCable::kStyleCount; ++s)
        EXPECT_EQ(AM_WireCable::styleFromName(AM_WireCable::styleName(s)), s);
    EXPECT_EQ(AM_WireCable::styleFromName("fat"), -1);
    EXPECT_EQ(AM_WireCable::styleFromName(nullptr), -1);
    EXPECT_EQ(AM_WireCable::styleName(5), nullptr);

    AM_Point points[AM_WireCable::kPointRoom];
    const int n = AM_WireCable::computeCablePoints(points, {0, 0}, {100, 0});
    AM_Colour orange;
    orange.setPacked(0xFF8800FFu);
    const AM_Rect everywhere{-100, -100, 400, 400};

    // "line": one 3-pixel polyline of all points in the cable's colour at half opacity.
    StrokeRecorder line;
    AM_WireCable::drawCable(everywhere, &line, points, n, &orange, AM_WireCable::kStyleLine);
    ASSERT_EQ(line.polylines.size(), 1u);
    EXPECT_EQ(line.polylines[0].first, n);
    EXPECT_FLOAT_EQ(line.polylines[0].second, 3.0f);
    EXPECT_FLOAT_EQ(line.paintAlpha, 0.5f);
    EXPECT_TRUE(line.lines.empty());

    // Tubes: T sub-strokes per segment of the stroke width; a solid tube after a see-thru one is opaque again.
    struct Case
    {
        int style, thickness;
        float width, alpha;
    };
    for (const Case& c : {Case{0, 9, 2.0f, 1.0f}, Case{3, 7, 1.0f, 0.5f}, Case{2, 7, 2.0f, 1.0f}})
    {
        SCOPED_TRACE(c.style);
        StrokeRecorder tube;
        AM_WireCable::drawCable(everywhere, &tube, points, n, &orange, c.style);
        ASSERT_EQ(tube.lines.size(), static_cast<size_t>((n - 1) * c.thickness));
        EXPECT_FLOAT_EQ(tube.lines[0].width, c.width);
        for (const auto& l : tube.lines)
            EXPECT_FLOAT_EQ(l.alpha, c.alpha);
    }

    // A redraw area around the middle draws only the segments near it and no end caps.
    StrokeRecorder middle;
    AM_WireCable::drawCable({48, 0, 4, 40}, &middle, points, n, &orange, 0);
    EXPECT_LT(middle.lines.size(), static_cast<size_t>((n - 1) * 9));
    EXPECT_TRUE(middle.polylines.empty()) << "end caps are stroked circles";
    // Nothing near: nothing drawn.
    StrokeRecorder none;
    AM_WireCable::drawCable({500, 500, 4, 4}, &none, points, n, &orange, 0);
    EXPECT_TRUE(none.lines.empty() && none.polylines.empty());
}
} // namespace
