// Shared helpers of the value controls: float-to-int truncation of coordinates and indexes, the value-name table a
// control reads through the view interface, and the flags their menu items reach the editor's menu with.

#include "gui/controls/AM_ValueControlKit.h"

#include "gui/AM_Menu.h"
#include "gui/control_test_rig.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Slider.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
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

// A design-menu toggle is checkable whether its setting is on or off; an action stays a plain item.
TEST(ValueControlKit, DesignMenuTogglesAreCheckableOnAndOff)
{
    rig::Editor editor;
    RecordingMenus menus(editor);
    auto slider = editor.make<AM_View_Slider>(AM_Rect{0, 0, 24, 103}); // vertical, not upside down
    auto knob = editor.make<AM_View_Knob>(AM_Rect{0, 0, 40, 40});
    auto info = editor.make<AM_View_InfoDisplay>(AM_Rect{0, 0, 200, 24}); // all records shown, no channel menu
    ASSERT_TRUE(slider->vertical);
    ASSERT_FALSE(slider->upsideDown);
    knob->touchSelect = false;
    constexpr uint32_t kCheckable = AM_MenuItem_Checkable;
    constexpr uint32_t kOn = AM_MenuItem_Checkable | AM_MenuItem_Checked;
    struct Case
    {
        AM_ViewControl* control;
        const char* item;
        uint32_t flags;
    };
    const Case cases[] = {
        {slider.get(), "vertical", kOn},
        {slider.get(), "upsideDown", kCheckable},
        {knob.get(), "touchSelect", kCheckable},
        {knob.get(), "Value To CustomScale", 0},
        {info.get(), "parameter info", kOn},
        {info.get(), "channel info", kCheckable},
    };
    for (const Case& c : cases)
    {
        menus.shown.clear();
        c.control->buildContextMenu(AM_Point{}, true);
        ASSERT_EQ(menus.shown.size(), 1u) << c.item;
        const std::vector<std::string> texts = menus.shown[0].texts();
        const auto at = std::find(texts.begin(), texts.end(), c.item);
        ASSERT_NE(at, texts.end()) << c.item;
        EXPECT_EQ(menus.shown[0].items[static_cast<size_t>(at - texts.begin())].flags & 0xff0000u, c.flags) << c.item;
    }
}
} // namespace
