// The XY pad: pointer to both values with the marker margin, clamping, one axis at a time, defaults, the marker
// drawing, MIDI learn per axis and stray bindings.

#include "gui/controls/AM_View_XY.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

namespace
{

// Drives an XY pad through pointer presses, drags, parameter updates and menu commands, and checks
// what it sends, draws or opens. The fixture owns an editor whose view interface holds the
// parameter records, the current values and a log of sent changes. make() prepares records 5 and 6
// and binds them to ports 0 (X) and 1 (Y), so tests call it before reading x() or y(). Tests clear
// the sent log just before the gesture they want to count.
struct XYTest : ::testing::Test
{
    rig::Editor editor;
    // Must stay declared after editor: members are built in declaration order, and this one takes
    // a reference to it.
    RecordingMenus menus{editor};

    // A 167 x 167 pad at (10, 20) on "B0" (X) and "B1" (Y), both -100..100 with default 0.
    std::unique_ptr<AM_View_XY> make(const AM_Rect& bounds = {10, 20, 167, 167})
    {
        for (int i : {5, 6})
        {
            editor.viewInterface.record(i)->minValue = -100;
            editor.viewInterface.record(i)->maxValue = 100;
            editor.viewInterface.record(i)->defaultValue = 0;
        }
        // Starting at 50, away from the default and both limits, makes a press at a corner or the
        // centre a real change.
        editor.viewInterface.values[5] = 50;
        editor.viewInterface.values[6] = 50;
        auto pad = editor.make<AM_View_XY>(bounds);
        pad->connectPort(0, editor.viewInterface.record(5));
        pad->connectPort(1, editor.viewInterface.record(6));
        return pad;
    }
    float x() const { return editor.viewInterface.values[5]; }
    float y() const { return editor.viewInterface.values[6]; }
};

TEST_F(XYTest, PointerSetsBothAxes)
{
    auto pad = make();
    struct Case
    {
        AM_Point point;
        float x, y;
    };
    // The travel is 167 - 7 = 160 pixels, starting 3 inside the edge: x 93 gives (93 - 13) / 160 *
    // 200 - 100 = 0. Y runs upwards, so the top edge gives 100. The last point lies outside and is
    // clamped on both axes.
    for (const Case& c : {Case{{13, 23}, -100, 100}, Case{{93, 103}, 0, 0}, Case{{173, 183}, 100, -100},
                          Case{{-50, 900}, -100, -100}})
    {
        EXPECT_TRUE(pad->mouseDown(c.point, 0));
        EXPECT_NEAR(x(), c.x, 1e-4f) << c.point.x;
        EXPECT_NEAR(y(), c.y, 1e-4f) << c.point.y;
    }
    // Moving only horizontally sends only X.
    pad->mouseDown({93, 103}, 0);
    editor.viewInterface.sent.clear();
    pad->mouseDrag({53, 103}, 0);
    ASSERT_EQ(editor.viewInterface.sent.size(), 1u);
    EXPECT_EQ(editor.viewInterface.sent[0].first, 5);
    pad->mouseDoubleClick({}, 0);
    EXPECT_FLOAT_EQ(x(), 0.0f);
    EXPECT_FLOAT_EQ(y(), 0.0f);
}

TEST_F(XYTest, MarkerFollowsEachAxis)
{
    AM_Colour marker{nullptr, "value", 0xffffffffu};
    auto pad = make({0, 0, 107, 57}); // not square
    const float top = 100.0f, left = -100.0f;
    pad->setParameterValue(0, &left);
    pad->setParameterValue(1, &top);
    RectContext none;
    pad->draw(&none);
    EXPECT_TRUE(none.calls.empty()); // no puck and no colour: no marker
    pad->setColour(&marker, AM_View_XY::kColourValue);
    const float right = 100.0f, bottom = -100.0f;
    pad->setParameterValue(0, &right);
    pad->setParameterValue(1, &bottom);
    RectContext context;
    pad->draw(&context);
    ASSERT_EQ(context.calls.size(), 1u);
    // Travel is 107 - 7 = 100 across and 57 - 7 = 50 down, each shifted by 0.5.
    EXPECT_TRUE(sameRect(context.calls[0].rect, {100.5f, 50.5f, 6, 6}));

    RecordingGraphic puck(20, 10);
    pad->setGraphic(&puck, AM_View_XY::kGraphicPuck);
    pad->draw(&context);
    ASSERT_EQ(puck.draws.size(), 1u);
    // A puck travels by the bounds less its own size: 107 - 20 = 87 and 57 - 10 = 47.
    EXPECT_TRUE(sameRect(puck.draws[0].rect, {87, 47, 20, 10}));
}

TEST_F(XYTest, LearnMenuPerAxisAndStrayBindings)
{
    auto pad = make();
    EXPECT_FALSE(pad->mouseDown({50, 50}, AM_Input_Secondary));
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].texts(), (std::vector<std::string>{"MidiLearn X Axis", "MidiLearn Y Axis"}));
    pad->handleMenuCommand({}, 0, 2, (2u << 16) | 5u);
    // Index 6 is the Y parameter, although the command's low 16 bits carry 5.
    EXPECT_EQ(menus.learnStarted, std::vector<int>{6});

    AM_ParameterInfo past = strayParameter(k_continuous, -1, 1);
    pad->connectPort(1, &past);
    editor.viewInterface.sent.clear();
    pad->mouseDown({13, 23}, 0);
    ASSERT_EQ(editor.viewInterface.sent.size(), 1u); // X only
    EXPECT_EQ(editor.viewInterface.sent[0].first, 5);
}

} // namespace
