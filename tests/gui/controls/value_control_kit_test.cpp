// Shared helpers of the value controls: float-to-int truncation of coordinates and indexes.

#include "gui/controls/AM_ValueControlKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

TEST(ValueControlKit, TruncatedPinsHugeValuesAndGivesTheFallbackForNaN)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float v;
        int fallback, expected;
    };
    const Case cases[] = {
        {2.9f, 0, 2},
        {-2.9f, 0, -2},
        {0.0f, 7, 0},
        {3.0e9f, 0, 1000000000}, // sums of a few such values still fit an int
        {-3.0e9f, 0, -1000000000},
        {kInf, -1, 1000000000},
        {-kInf, -1, -1000000000},
        {std::nanf(""), 0, 0},
        {std::nanf(""), -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_ValueControlKit::truncated(c.v, c.fallback), c.expected) << c.v;
}
} // namespace
