// The record knob: drag rates per range, reset, the Menu name in the label, recording a dragged value into a row
// of step parameters, the offset menu and property, and steps that would leave the engine's table.

#include "gui/controls/AM_View_Rec_Knob.h"

#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct RecKnobTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};

    std::unique_ptr<AM_View_Rec_Knob> make(float maximum, uint32_t flags, float start)
    {
        AM_ParameterInfo* p = editor.viewInterface.record(0);
        p->minValue = 0;
        p->maxValue = maximum;
        p->defaultValue = 0;
        p->flags = flags;
        editor.viewInterface.values[0] = start;
        auto knob = editor.make<AM_View_Rec_Knob>(AM_Rect{0, 0, 28, 28});
        knob->connectPort(0, p);
        return knob;
    }
    float value(int i) const { return editor.viewInterface.values[static_cast<size_t>(i)]; }
};

TEST_F(RecKnobTest, DragRatePerRangeAndFlag)
{
    struct Case
    {
        float maximum;
        uint32_t flags;
        uint32_t buttons;
        float perPixel;
    };
    const Case cases[] = {
        {1, 0x1, 0, 0.02f}, {127, 0, 0, 0.5f}, {200, 0, 0, 2.0f}, {1, 0x1, AM_Input_Shift, 0.01f},
        {200, 0, AM_Input_Shift, 0.01f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximum);
        auto knob = make(c.maximum, c.flags, 0);
        ASSERT_TRUE(knob->mouseDown({10, 50}, c.buttons));
        knob->mouseDrag({10, 40}, 0);
        EXPECT_NEAR(value(0), 10 * c.perPixel, 1e-5f);
    }
    auto knob = make(10, 0, 7);
    EXPECT_FALSE(knob->mouseDown({10, 10}, AM_Input_Control));
    EXPECT_FLOAT_EQ(value(0), 0.0f);
}

TEST_F(RecKnobTest, MenuNameNoneShowsDots)
{
    editor.viewInterface.valueNames[1] = {"none", "Delay", "Filter", "Mix"};
    editor.viewInterface.values[1] = 2;
    auto knob = make(10, 0, 0);
    auto* label = new rig::TestLabel(editor.viewMan());
    knob->addChild(label, 0xffffffffu, false);
    knob->connectPort(1, editor.viewInterface.record(1));
    EXPECT_EQ(label->text, "Filter");
    const float none = 0;
    knob->setParameterValue(1, &none);
    EXPECT_EQ(label->text, "...");
    EXPECT_FALSE(knob->isMenuNameShown());
    knob->handleMenuCommand({}, 0, 1, (3u << 16) | 5u);
    EXPECT_FLOAT_EQ(value(1), 3.0f);
    EXPECT_EQ(label->text, "Mix");
}

TEST_F(RecKnobTest, RecordsTheDraggedValueIntoTheStepParameters)
{
    // Row start "B0" (index 5), offset 1: steps 0, 1, 2 write B0, B1, B2; the step comes from the meter "Level".
    auto knob = make(10, 0, 0);
    knob->setProperty("recParamOffset", 0, "1");
    knob->connectPort(2, editor.viewInterface.record(5));
    knob->connectPort(3, editor.viewInterface.record(2));
    editor.viewInterface.record(2)->maxValue = 15;
    ASSERT_TRUE(knob->mouseDown({10, 100}, AM_Input_Alt));
    EXPECT_EQ(knob->getRecordMode(), AM_View_Rec_Knob::kRecordArmed);
    knob->mouseDrag({10, 60}, 0); // armed: nothing written yet
    EXPECT_TRUE(editor.viewInterface.sent.empty());

    struct Case
    {
        float meter;
        float y;
        int written;
        float value;
    };
    // 0..1 range without the fine flag: 0.5 per pixel of the row's 0..1, clamped to 1.
    for (const Case& c : {Case{-1, 99.6f, 5, 0.2f}, Case{0, 99.2f, 6, 0.4f}, Case{1, 99.0f, 7, 0.5f}})
    {
        editor.viewInterface.values[2] = c.meter;
        knob->mouseDrag({10, c.y}, 0);
        editor.viewInterface.sent.clear();
        knob->timerTick();
        ASSERT_EQ(editor.viewInterface.sent.size(), 1u) << c.meter;
        EXPECT_EQ(editor.viewInterface.sent[0].first, c.written);
        EXPECT_NEAR(editor.viewInterface.sent[0].second, c.value, 1e-5f);
        knob->timerTick(); // same step, same value: written once
        EXPECT_EQ(editor.viewInterface.sent.size(), 1u);
    }
    knob->mouseUp({10, 99}, 0);
    EXPECT_EQ(knob->getRecordMode(), AM_View_Rec_Knob::kRecordOff);
    EXPECT_FLOAT_EQ(value(0), 0.0f); // the knob's own value was never touched

    // A step whose parameter lies past the engine's table writes nothing.
    knob->recordParameterOffset = 1000;
    knob->mouseDown({10, 100}, AM_Input_Alt);
    knob->mouseDrag({10, 99}, 0);
    editor.viewInterface.sent.clear();
    knob->timerTick();
    EXPECT_TRUE(editor.viewInterface.sent.empty());
}

TEST_F(RecKnobTest, OffsetMenuAndProperty)
{
    auto knob = make(10, 0, 0);
    knob->buildContextMenu({}, true);
    ASSERT_EQ(menus.shown.size(), 1u);
    const auto texts = menus.shown[0].texts();
    ASSERT_EQ(texts.size(), 19u);
    EXPECT_EQ(texts[2], "Rec Param Offset");
    EXPECT_EQ(texts[3], "Param +1");
    EXPECT_EQ(texts[18], "Param +16");
    knob->handleMenuCommand({}, 0x7fffffff, 7, (1u << 16) | 5u); // "Param +4"
    EXPECT_EQ(knob->recordParameterOffset, 4);
    rig::ScriptCapture script;
    knob->writeControl(script.get());
    EXPECT_NE(script.text().find("name='recParamOffset' id='0' value='4'"), std::string::npos);
}

} // namespace
