// Shared helpers of the value controls: float-to-int truncation of coordinates and indexes, and the value-name
// table a control reads through the view interface.

#include "gui/controls/AM_ValueControlKit.h"

#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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

// A name longer than the table's field ends before the character the field would cut in half.
TEST(ValueControlKit, NameTableCutsALongNameOnACharacterBoundary)
{
    rig::Editor editor;
    AM_ParameterInfo* p = editor.viewInterface.record(1);
    p->minValue = 0;
    p->maxValue = 2;
    const std::string thirty(30, 'n');
    editor.viewInterface.valueNames[1] = {"Off", thirty + "\xc3\xa9" "e", thirty + "e\xc3\xa9"};
    AM_ValueNameTable table;
    table.fill(&editor.viewInterface, p);
    ASSERT_EQ(table.count, 3);
    EXPECT_STREQ(table.names[0], "Off");
    EXPECT_EQ(std::string(table.names[1]), thirty);       // e acute would straddle the last byte: left out
    EXPECT_EQ(std::string(table.names[2]), thirty + "e"); // 31 bytes fit
}
} // namespace
