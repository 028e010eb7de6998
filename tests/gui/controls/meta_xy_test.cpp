// The meta XY pad: one drag moves every parameter of an axis by the same amount within its own range, fine drags,
// and binding the selected controls' parameters from the design menu.

#include "gui/controls/AM_View_MetaXY.h"

#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

namespace
{

struct MetaXYTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};

    // X ports on "B0" (0..100) and "B1" (-50..50); Y port on "Gain" (0..10); all at 0.
    std::unique_ptr<AM_View_MetaXY> make()
    {
        editor.viewInterface.record(5)->maxValue = 100;
        editor.viewInterface.record(6)->minValue = -50;
        editor.viewInterface.record(6)->maxValue = 50;
        auto pad = editor.make<AM_View_MetaXY>(AM_Rect{0, 0, 28, 28});
        pad->connectPort(0, editor.viewInterface.record(5));
        pad->connectPort(1, editor.viewInterface.record(6));
        pad->connectPort(4, editor.viewInterface.record(0));
        return pad;
    }
    float value(int i) const { return editor.viewInterface.values[static_cast<size_t>(i)]; }
};

TEST_F(MetaXYTest, DragMovesEachAxisWithinEachRange)
{
    auto pad = make();
    EXPECT_FLOAT_EQ(pad->getXScale(), 1.0f); // range 100
    EXPECT_FLOAT_EQ(pad->getYScale(), 0.2f); // range 10
    ASSERT_TRUE(pad->mouseDown({10, 10}, 0));
    pad->mouseDrag({110, 10}, 0); // 100 px x 0.5
    EXPECT_FLOAT_EQ(value(5), 50.0f);
    EXPECT_FLOAT_EQ(value(6), 50.0f);
    EXPECT_FLOAT_EQ(value(0), 0.0f);
    pad->mouseUp({210, -40}, 0); // X clamped to each maximum; Y up 50 px x 0.5 x 0.2
    EXPECT_FLOAT_EQ(value(5), 100.0f);
    EXPECT_FLOAT_EQ(value(6), 50.0f);
    EXPECT_FLOAT_EQ(value(0), 5.0f);

    // A fine drag of 100 px moves every parameter by 1, from the values at the press.
    pad->mouseDown({10, 10}, AM_Input_Shift);
    pad->mouseDrag({-90, 10}, 0);
    EXPECT_FLOAT_EQ(value(5), 99.0f);
    EXPECT_FLOAT_EQ(value(6), 49.0f);
    // Engine changes do not redraw the pad.
    editor.host.dirty.clear();
    const float v = 3.0f;
    pad->setParameterValue(0, &v);
    EXPECT_TRUE(editor.host.dirty.empty());
}

TEST_F(MetaXYTest, SelectionBindsTheFreePortsOfAnAxis)
{
    auto pad = make();
    pad->setHost(&editor.host.objects);
    std::vector<std::unique_ptr<rig::TestControl>> selected;
    for (int i : {5, 6, 7, 8, 0})
    {
        selected.push_back(editor.make(AM_Rect{0, 0, 10, 10}));
        selected.back()->connectPort(0, editor.viewInterface.record(i));
        selected.back()->setStateFlags(selected.back()->getStateFlags() | AM_State_Selected);
    }
    pad->handleMenuCommand({}, 0x7fffffff, 2, (1u << 16) | 5u);
    int bound = 0;
    for (int i = 0; i < 4; ++i)
        bound += pad->getPort(i)->isBound() ? 1 : 0;
    EXPECT_EQ(bound, 4); // the fifth finds no free port
    EXPECT_EQ(pad->getPort(4)->parameter, editor.viewInterface.record(0)); // the Y axis is untouched
}

} // namespace
