#include "gui/AM_Rect.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

TEST(Rect, AlignToPlacesByAnchorCode)
{
    const AM_Rect other{100, 200, 50, 40};
    struct Case
    {
        int anchor;
        float x, y;
    } cases[] = {
        {0, 1, 2},                      // unchanged
        {AM_Rect::anchorCode(1, 1), 90, 196},   // outside before on both axes
        {AM_Rect::anchorCode(2, 2), 100, 200},  // flush with the start / top
        {AM_Rect::anchorCode(3, 3), 120, 218},  // centred
        {AM_Rect::anchorCode(4, 4), 140, 236},  // flush with the end / bottom
        {35, 150, 240},                 // diagonally beyond the bottom-right corner
        {0x17, 120, 240},               // label centred below
        {0x11, 100, 240},               // label below, flush left
        {AM_Rect::anchorCode(0, 5), 1, 240},    // vertical only
        {36, 1, 2},                     // out of range: left where it is
        {-1, 1, 2},
    };
    for (const Case& c : cases)
    {
        AM_Rect r{1, 2, 10, 4};
        r.alignTo(other, c.anchor);
        EXPECT_EQ(r, (AM_Rect{c.x, c.y, 10, 4})) << "anchor " << c.anchor;
    }
}

TEST(Rect, UniteAndIntersect)
{
    AM_Rect u{0, 0, 10, 10};
    u.unite({20, -5, 5, 5});
    EXPECT_EQ(u, (AM_Rect{0, -5, 25, 15}));

    struct Case
    {
        AM_Rect a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},     // overlap
        {{0, 0, 10, 10}, {10, 2, 5, 5}, {10, 2, 0, 5}},     // share the right edge only
        {{0, 0, 10, 10}, {2, 10, 5, 5}, {2, 10, 5, 0}},     // share the bottom edge only
        {{3, 4, 10, 10}, {20, 20, 5, 5}, {3, 4, 0, 0}},     // apart: size 0, position kept
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}},       // contained
    };
    for (const Case& c : cases)
    {
        AM_Rect r = c.a;
        r.intersect(c.b);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(Rect, SetBoundingBoxNeedsTwoPoints)
{
    const float points[] = {5, 7, -2, 9, 3, 1};
    AM_Rect r{1, 1, 1, 1};
    r.setBoundingBox(points, 3);
    EXPECT_EQ(r, (AM_Rect{-2, 1, 7, 8}));

    AM_Rect kept{1, 1, 1, 1};
    kept.setBoundingBox(points, 1);
    kept.setBoundingBox(nullptr, 3);
    EXPECT_EQ(kept, (AM_Rect{1, 1, 1, 1}));
}

TEST(Rect, HitTestHandles)
{
    const AM_Rect big{10, 20, 30, 30}; // handles of 7, half 3
    struct Case
    {
        float px, py;
        int handle;
    } cases[] = {
        {25, 35, -1},   // centre
        {17, 27, -1},   // inner corner of the inside area (bounds inclusive)
        {10, 20, 0},    {40, 20, 2},   {10, 50, 6},  {40, 50, 4},
        {25, 20, 1},    {40, 35, 3},   {25, 50, 5},  {10, 35, 7},
        {22, 26, 1},    // top middle square spans 22..29 x 20..27
        {17, 26, 0},    // the top-left square spans 10..17
        {20, 26, -1},   // between the two squares
        {22, 27, -1},   // the inside area wins over a square's inclusive edge
        {9.9f, 20, -1}, // outside the control
        {25, 51, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(big.hitTestHandles(c.px, c.py), c.handle) << c.px << "," << c.py;

    // 14 x 14 uses 5-pixel handles, 15 x 15 uses 7-pixel ones: a point 6 in from the corner tells them apart.
    EXPECT_EQ((AM_Rect{0, 0, 14, 14}).hitTestHandles(6, 0.5f), 1);  // top middle 5..10 x 0..5
    EXPECT_EQ((AM_Rect{0, 0, 14, 14}).hitTestHandles(0, 6), 7);     // left middle 0..5 x 5..10
    EXPECT_EQ((AM_Rect{0, 0, 15, 15}).hitTestHandles(6, 6), 7);     // left middle (0..7 x 4.5..11.5) before top left
    EXPECT_EQ((AM_Rect{0, 0, 14, 14}).hitTestHandles(6, 6), -1);    // 5-pixel handles: inside
    // On a tiny control the squares overlap: the bottom middle is tested first and wins.
    EXPECT_EQ((AM_Rect{0, 0, 4, 4}).hitTestHandles(2, 2), 5);
}

TEST(Rect, PrintWritesLabelAndFields)
{
    LogCapture log;
    (AM_Rect{1, 2.5f, 3, 4}).print("bounds");
    EXPECT_TRUE(log.contains("bounds: 1.00 2.50 3.00 4.00")) << log.collected();
}
