// The meta range editor: ranges that follow the target, the triangles and the target scale under the mouse,
// slots bound by number, the pad axis of the slot's group and the double-click cycle.

#include "gui/controls/AM_View_MetaRange.h"

#include "gui/control_test_rig.h"
#include "display_test_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct MetaRangeTest : ::testing::Test
{
    rig::Editor editor;
    int first = 0; // index of "ML35"

    MetaRangeTest()
    {
        // "PCore" with slot 35 (upper, lower, target) and the pad axes.
        rig::FakeViewInterface& vi = editor.viewInterface;
        vi.addModule("PCore", "Core");
        first = static_cast<int>(vi.params.size());
        int i = first;
        for (const char* name : {"ML35", "MR35", "ML05", "ML95"})
            vi.params.push_back(rig::parameter(i++, name, name, k_continuous, -100, 100, 2));
        vi.params.push_back(rig::parameter(i++, "MT35", "MT35", k_parameterReference, -1, 1000, 2));
        for (const char* name : {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"})
            vi.params.push_back(rig::parameter(i++, name, name, k_xyCoordinate, -100, 100, 2));
        vi.values.resize(vi.params.size(), 0.0f);
        vi.build(editor.viewMan());
    }
    std::unique_ptr<AM_View_MetaRange> make()
    {
        auto range = editor.make<AM_View_MetaRange>(AM_Rect{0, 0, 167, 167});
        range->bindSlot(35);
        return range;
    }
    void setTarget(AM_View_MetaRange& range, int index)
    {
        const float v = static_cast<float>(index);
        range.setParameterValue(AM_View_MetaRange::kPortParam, &v);
    }
    float value(int i) const { return editor.viewInterface.values[static_cast<size_t>(i)]; }
};

TEST_F(MetaRangeTest, RangesFollowTheTarget)
{
    auto range = make();
    ASSERT_EQ(range->getPort(0)->parameter, editor.viewInterface.record(first));
    ASSERT_EQ(range->getPort(2)->parameter, editor.viewInterface.record(first + 4));
    const float upper = 80.0f;
    range->setParameterValue(0, &upper);

    setTarget(*range, 5); // "B0", 0..1: unipolar, ranges -1..1, the upper value clamped
    EXPECT_EQ(range->getTarget(), editor.viewInterface.record(5));
    EXPECT_FALSE(range->isBipolar());
    EXPECT_FLOAT_EQ(range->getUpperMinimum(), -1.0f);
    EXPECT_FLOAT_EQ(range->getUpper(), 1.0f);
    EXPECT_FLOAT_EQ(editor.viewInterface.record(first + 1)->maxValue, 1.0f); // the range records follow

    editor.viewInterface.record(6)->minValue = -5;
    editor.viewInterface.record(6)->maxValue = 5;
    setTarget(*range, 6);
    EXPECT_TRUE(range->isBipolar());
    EXPECT_FLOAT_EQ(range->getUpperMaximum(), 10.0f);

    for (int stray : {-1, 100000})
    {
        setTarget(*range, stray);
        EXPECT_EQ(range->getTarget(), nullptr) << stray;
    }
    EXPECT_FLOAT_EQ(range->getUpperMaximum(), 100.0f);
    EXPECT_FLOAT_EQ(range->getUpper(), 0.0f);
}

TEST_F(MetaRangeTest, TrianglesAndScaleUnderTheMouse)
{
    auto range = make();
    editor.viewInterface.record(5)->maxValue = 100;
    editor.viewInterface.values[5] = 50;
    setTarget(*range, 5);
    range->timerTick();
    // Both triangles in the middle (value 0 of -100..100): upper tip base at (83.5, 0).
    EXPECT_FALSE(range->mouseDown({20, 80}, 0));
    ASSERT_TRUE(range->mouseDown({85, 5}, 0));
    EXPECT_EQ(range->getDragTarget(), AM_View_MetaRange::kDragUpper);
    range->mouseDrag({163, 5}, 0);
    EXPECT_FLOAT_EQ(value(first), 100.0f);
    ASSERT_TRUE(range->mouseDown({80, 160}, 0));
    EXPECT_EQ(range->getDragTarget(), AM_View_MetaRange::kDragLower);
    range->mouseDrag({-20, 160}, 0);
    EXPECT_FLOAT_EQ(value(first + 1), -100.0f);

    // The scale graphic: dragging it right lowers the target.
    RecordingGraphic scale(160, 40);
    range->setGraphic(&scale, AM_View_MetaRange::kGraphicUniPolar);
    ASSERT_TRUE(range->mouseDown({60, 80}, 0));
    EXPECT_EQ(range->getDragTarget(), AM_View_MetaRange::kDragScale);
    range->mouseDrag({76, 80}, 0); // 16 px x 100 / 160
    EXPECT_FLOAT_EQ(value(5), 40.0f);
}

TEST_F(MetaRangeTest, SlotNumbersAndAxes)
{
    // In design mode a double click asks for the slot number; the typed text binds the slot's three parameters.
    auto range = editor.make<AM_View_MetaRange>(AM_Rect{0, 0, 167, 167});
    ASSERT_TRUE(range->isEditMode());
    const auto type = [&](const char* text) {
        range->mouseDoubleClick({}, 0);
        ASSERT_EQ(editor.host.textRequester, range.get());
        ASSERT_NE(editor.host.textBuffer, nullptr);
        std::snprintf(editor.host.textBuffer, static_cast<size_t>(editor.host.textCapacity), "%s", text);
        range->receiveMessage(nullptr, 51, 0, editor.host.textUserData);
    };
    for (const char* ignored : {"9", "89", "x"})
    {
        type(ignored);
        EXPECT_FALSE(range->getPort(0)->isBound()) << ignored;
    }
    type("35");
    EXPECT_EQ(range->getPort(1)->parameter, editor.viewInterface.record(first + 1));
    EXPECT_EQ(range->getPort(2)->parameter, editor.viewInterface.record(first + 4));
    ASSERT_NE(range->getAxis(), nullptr);
    EXPECT_STREQ(range->getAxis()->shortName, "X_2"); // group 3: the third name of the axis list
    for (int group : {first + 2, first + 3}) // "ML05", "ML95": no axis
    {
        range->connectPort(0, editor.viewInterface.record(group));
        EXPECT_EQ(range->getAxis(), nullptr);
    }
}

TEST_F(MetaRangeTest, DoubleClickCycles)
{
    auto range = make();
    range->setStateFlags(range->getStateFlags() & ~AM_State_EditMode);
    editor.viewInterface.record(5)->maxValue = 100;
    editor.viewInterface.values[5] = 30;
    setTarget(*range, 5);
    range->timerTick();
    AM_View_MetaRange::doubleClickCycle = 0;
    struct Case
    {
        float upper, lower;
    };
    for (const Case& c : {Case{0, 0}, Case{-30, 70}, Case{70, -30}, Case{0, 0}})
    {
        range->mouseDoubleClick({}, 0);
        EXPECT_FLOAT_EQ(value(first), c.upper);
        EXPECT_FLOAT_EQ(value(first + 1), c.lower);
    }
}

} // namespace
