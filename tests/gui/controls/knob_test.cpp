// The knob: drag rules per range, fine and custom drags, rounding, quantize and modulo grids, the Menu port with
// its "none" entry, wheel, double-click and Control-click, snap hold, script properties, and safety against
// stray values and bindings.

#include "gui/controls/AM_View_Knob.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

struct KnobTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};

    // Parameter 0 ("Gain") as a continuous parameter of the given range.
    std::unique_ptr<AM_View_Knob> make(float minimum = 0.0f, float maximum = 100.0f, float defaultValue = 50.0f,
                                       float start = 50.0f)
    {
        AM_ParameterInfo* p = editor.viewInterface.record(0);
        p->minValue = minimum;
        p->maxValue = maximum;
        p->defaultValue = defaultValue;
        editor.viewInterface.values[0] = start;
        auto knob = editor.make<AM_View_Knob>(AM_Rect{10, 10, 28, 28});
        knob->connectPort(0, p);
        return knob;
    }
    float gain() const { return editor.viewInterface.values[0]; }
    // Press at (20, 100), drag to 100 - dy.
    void drag(AM_View_Knob& knob, float dy, uint32_t flags = 0)
    {
        ASSERT_TRUE(knob.mouseDown({20, 100}, flags));
        knob.mouseDrag({20, 100 - dy}, flags);
    }
};

TEST_F(KnobTest, DragScaleFollowsTheRange)
{
    struct Case
    {
        float minimum, maximum, scale;
    };
    const Case cases[] = {
        {0, 100, 1},     {0, 1, 0.04f},  {20, 20000, 40}, {0, 75, 1},  {0, 130, 1},
        {0, 190, 2},     {0, 191, 4},    {0, 1001, 10},   {0, 10, 0.2f}, {0, 20, 0.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximum);
        auto knob = make(c.minimum, c.maximum, c.minimum, c.minimum);
        EXPECT_FLOAT_EQ(knob->getDragScale(), c.scale);
    }
    // 0..100: 200 px sweep the whole range; 0..1: 50 px.
    auto knob = make(0, 100, 0, 0);
    drag(*knob, 200);
    EXPECT_FLOAT_EQ(gain(), 100.0f);
    auto small = make(0, 1, 0, 0);
    drag(*small, 50);
    EXPECT_FLOAT_EQ(gain(), 1.0f);
}

TEST_F(KnobTest, FineAndCustomDrags)
{
    struct Case
    {
        const char* what;
        float maximum, customScale;
        uint32_t flags;
        float dy, expected;
    };
    const Case cases[] = {
        {"shift on 0..100", 100, 0, AM_Input_Shift, 30, 50.3f},
        {"shift above 1000", 2000, 0, AM_Input_Shift, 30, 80.0f},
        {"custom 0.01 is always fine", 100, 0.01f, 0, 30, 50.3f},
        {"custom 0.5 on span 100: grain 1", 100, 0.5f, 0, 7, 53.0f},
        {"plain, down", 100, 0, 0, -10, 45.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto knob = make(0, c.maximum, 0, 50);
        knob->customScale = c.customScale;
        drag(*knob, c.dy, c.flags);
        EXPECT_NEAR(gain(), c.expected, 1e-4f);
    }
}

TEST_F(KnobTest, DragResultIsRoundedToHundredthsAndClamped)
{
    auto knob = make(-100, 100, 0, 0);
    knob->customScale = 0.01f;          // fine: 0.01 per pixel from the start value
    const float start = 12.3f;
    knob->setValueFromUser(0, &start);
    // 4.5 px of fine drag: 12.345 goes out as 12.35.
    drag(*knob, 4.5f);
    EXPECT_FLOAT_EQ(gain(), 12.35f);
    const float negative = -12.3f;
    knob->setValueFromUser(0, &negative);
    drag(*knob, -4.5f);
    EXPECT_FLOAT_EQ(gain(), -12.35f);
    knob->customScale = 0.0f;
    drag(*knob, 10000);
    EXPECT_FLOAT_EQ(gain(), 100.0f);
}

TEST_F(KnobTest, QuantizeMovesOneStepPerEvent)
{
    auto knob = make(0, 100, 0, 50);
    knob->step = 5.0f;
    ASSERT_TRUE(knob->mouseDown({20, 100}, 0));
    editor.viewInterface.sent.clear();
    knob->mouseDrag({20, 92}, 0); // 54: not yet a step
    knob->mouseDrag({20, 90}, 0); // 55
    knob->mouseDrag({20, 40}, 0); // 110, clamped to 100: still one step, to 60
    ASSERT_EQ(editor.viewInterface.sent.size(), 3u);
    EXPECT_FLOAT_EQ(editor.viewInterface.sent[0].second, 50.0f);
    EXPECT_FLOAT_EQ(editor.viewInterface.sent[1].second, 55.0f);
    EXPECT_FLOAT_EQ(editor.viewInterface.sent[2].second, 60.0f);

    // The wheel steps by the grid and stops at the ends.
    const float top = 100.0f;
    knob->setValueFromUser(0, &top);
    editor.viewInterface.sent.clear();
    knob->mouseWheel({}, 1.0f, 0);
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    knob->mouseWheel({}, -1.0f, 0);
    EXPECT_FLOAT_EQ(gain(), 95.0f);
}

TEST_F(KnobTest, PositionOfTheQuantizeAndModuloGrids)
{
    auto knob = make(0, 10, 0, 0);
    knob->step = 1.0f;
    struct Case
    {
        float value, position;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1.0f / 9}, Case{10, 1}})
    {
        knob->setParameterValue(0, &c.value);
        EXPECT_NEAR(knob->knobPosition(), c.position, 1e-5f) << c.value;
    }
    // Fewer than two steps in the range: the ends still draw at the ends.
    knob->step = 20.0f;
    for (const Case& c : {Case{0, 0}, Case{10, 1}})
    {
        knob->setParameterValue(0, &c.value);
        EXPECT_FLOAT_EQ(knob->knobPosition(), c.position);
    }
    // Modulo: a value one period along draws where it started; a zero or negative step leaves the knob plain.
    auto wrap = make(-24, 24, 0, 0);
    wrap->step = 12.0f;
    wrap->modulo = true;
    const float v = 6.0f;
    wrap->setParameterValue(0, &v);
    const float wrapped = wrap->knobPosition();
    EXPECT_GT(wrapped, 0.0f);
    EXPECT_LE(wrapped, 1.0f);
    for (float s : {0.0f, -5.0f})
    {
        wrap->step = s;
        EXPECT_FLOAT_EQ(wrap->knobPosition(), 30.0f / 48.0f);
    }
}

TEST_F(KnobTest, DoubleClickAndControlClickSendTheDefault)
{
    auto knob = make(-24, 24, 0, 23);
    knob->step = 12.0f;
    knob->modulo = true;
    knob->mouseDoubleClick({}, 0);
    EXPECT_FLOAT_EQ(gain(), 24.0f); // the copy of the default nearest 23

    auto plain = make(0, 100, 30, 80);
    plain->mouseDoubleClick({}, 0);
    EXPECT_FLOAT_EQ(gain(), 30.0f);
    const float away = 70.0f;
    plain->setValueFromUser(0, &away);
    EXPECT_FALSE(plain->mouseDown({20, 20}, AM_Input_Control)); // not tracked
    EXPECT_FLOAT_EQ(gain(), 30.0f);
}

TEST_F(KnobTest, WheelChangesByTheDragScale)
{
    auto knob = make(0, 1000, 0, 500);
    knob->customScale = 3.0f; // set aside by the wheel
    knob->mouseWheel({}, 1.0f, 0);
    EXPECT_FLOAT_EQ(gain(), 504.0f);
    knob->mouseWheel({}, -2.0f, 0);
    EXPECT_FLOAT_EQ(gain(), 496.0f);
    EXPECT_FLOAT_EQ(knob->customScale, 3.0f);
}

TEST_F(KnobTest, CustomSnapHoldsForThreeEvents)
{
    auto knob = make(0, 100, 0, 20);
    knob->customSnap = 10.0f;
    ASSERT_TRUE(knob->mouseDown({20, 100}, 0));
    knob->mouseDrag({20, 80}, 0); // 30: held from here
    EXPECT_FLOAT_EQ(gain(), 30.0f);
    for (int i = 0; i < 3; ++i)
    {
        knob->mouseDrag({20, 70 - 2.0f * i}, 0);
        EXPECT_FLOAT_EQ(gain(), 30.0f) << i;
    }
    knob->mouseDrag({20, 64}, 0); // the hold is over: 20 + 36 x 0.5
    EXPECT_FLOAT_EQ(gain(), 38.0f);
}

TEST_F(KnobTest, MenuPortShowsEntriesAndNoneMakesTheKnobInactive)
{
    // Parameter 1 ("Mode", integer 0..3) as the Menu port.
    editor.viewInterface.valueNames[1] = {"none", "LFO 1", "LFO 2", "Env"};
    editor.viewInterface.values[1] = 1.0f;
    auto knob = make(0, 100, 40, 80);
    rig::TestLabel* label = new rig::TestLabel(editor.viewMan());
    knob->addChild(label, 0xffffffffu, false); // owned by the knob
    knob->connectPort(1, editor.viewInterface.record(1));
    ASSERT_EQ(knob->getNumMenuNames(), 4);
    EXPECT_TRUE(knob->isActive());
    EXPECT_EQ(label->text, "LFO 1");

    // A right click opens the entry menu with the MIDI items, the current entry checked.
    EXPECT_FALSE(knob->mouseDown({20, 20}, AM_Input_Secondary));
    ASSERT_EQ(menus.shown.size(), 1u);
    const std::vector<std::string> expected = {"none", "LFO 1", "LFO 2", "Env", "-", "MidiLearn", "MidiUnLearn"};
    EXPECT_EQ(menus.shown[0].texts(), expected);
    EXPECT_TRUE(menus.shown[0].items[1].flags & AM_MenuItem_Checked);
    EXPECT_EQ(static_cast<uint32_t>(menus.shown[0].items[3].command), (3u << 16) | 5u);
    EXPECT_EQ(static_cast<uint32_t>(menus.shown[0].items[5].command), (200u << 16) | 5u);

    // Picking "Env" sets the Menu parameter; the MIDI item starts learn for port 0's parameter.
    knob->handleMenuCommand({}, 0, 4, (3u << 16) | 5u);
    EXPECT_FLOAT_EQ(editor.viewInterface.values[1], 3.0f);
    EXPECT_EQ(label->text, "Env");
    knob->handleMenuCommand({}, 0, 6, (200u << 16) | 5u);
    EXPECT_EQ(menus.learnStarted, std::vector<int>{0});

    // "none": drawn at the default, drags and wheel ignored, a left click opens the entry menu, label "...".
    knob->handleMenuCommand({}, 0, 1, (0u << 16) | 5u);
    EXPECT_FALSE(knob->isActive());
    EXPECT_EQ(label->text, "...");
    EXPECT_FLOAT_EQ(knob->knobPosition(), 0.4f);
    editor.viewInterface.sent.clear();
    EXPECT_FALSE(knob->mouseDown({20, 100}, 0));
    knob->mouseDrag({20, 0}, 0);
    knob->mouseWheel({}, 1.0f, 0);
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    EXPECT_EQ(menus.shown.size(), 2u);
    EXPECT_FALSE(knob->canMidiLearn());
}

TEST_F(KnobTest, ScriptPropertiesRoundTrip)
{
    auto knob = make();
    knob->setProperty("touchSelect", 0, "NO");
    knob->setProperty("modulo", 0, "12");
    knob->setProperty("customScale", 0, "0.5");
    knob->setProperty("pointerSize", 0, "14");
    knob->setProperty("pointerRadius", 0, "garbage"); // unreadable: 0
    knob->setProperty("foreGroundBlend", 0, "multiply");
    EXPECT_FALSE(knob->touchSelect);
    EXPECT_TRUE(knob->modulo);
    EXPECT_FLOAT_EQ(knob->step, 12.0f);
    EXPECT_EQ(knob->foregroundBlend, 2);
    EXPECT_FLOAT_EQ(knob->pointerRadius, 0.0f);

    rig::ScriptCapture script;
    knob->writeControl(script.get());
    const std::string text = script.text();
    const std::string name = knob->getName();
    for (const char* line : {"name='touchSelect' id='0' value='NO'", "name='modulo' id='0' value='12.00'",
                             "name='customScale' id='0' value='0.50'", "name='pointerSize' id='0' value='14.00'",
                             "name='pointerRadius' id='0' value='0.00'"})
        EXPECT_NE(text.find("\nPROPERTY control='" + name + "' " + line), std::string::npos) << line;
    EXPECT_EQ(text.find("quantize"), std::string::npos);

    // "quantize" turns modulo off; the table entries are the knob's four.
    knob->setProperty("quantize", 0, "2.5");
    EXPECT_FALSE(knob->modulo);
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    ASSERT_EQ(knob->describeProperties(entries), 4);
    EXPECT_STREQ(entries[3].name, "backgroundNeedsValue");
    EXPECT_FALSE(knob->backgroundNeedsValue); // a new knob leaves it off although the table default is on
}

TEST_F(KnobTest, StrayValuesAndBindingsStaySafe)
{
    // NaN and values outside the range never reach a drawn position.
    auto knob = make(0, 100, 50, 50);
    RecordingGraphic foreground(28, 28);
    knob->setGraphic(&foreground, AM_View_Knob::kGraphicForeground);
    for (float v : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, std::numeric_limits<float>::infinity()})
    {
        knob->setParameterValue(0, &v);
        const float p = knob->knobPosition();
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << v;
    }
    RectContext context;
    knob->draw(&context);
    ASSERT_EQ(foreground.draws.size(), 1u);
    EXPECT_TRUE(std::isfinite(foreground.draws[0].value));

    // A Menu parameter whose range is huge keeps at most the names it can hold; a stray Menu value picks a name.
    AM_ParameterInfo wide = *editor.viewInterface.record(1);
    wide.maxValue = 1e9f;
    knob->connectPort(1, &wide);
    EXPECT_EQ(knob->getNumMenuNames(), AM_View_Knob::kMaxMenuNames);
    const float stray = -5.0f;
    knob->setParameterValue(1, &stray);
    EXPECT_NE(knob->currentEntryName(), nullptr);

    // Bound to a parameter past the engine's table: draws, ignores every input.
    AM_ParameterInfo past = strayParameter(k_continuous, 0, 100);
    auto lost = editor.make<AM_View_Knob>(AM_Rect{0, 0, 28, 28});
    lost->connectPort(0, &past);
    lost->setGraphic(&foreground, AM_View_Knob::kGraphicForeground);
    editor.viewInterface.sent.clear();
    EXPECT_FALSE(lost->mouseDown({5, 50}, 0));
    lost->mouseDrag({5, 0}, 0);
    lost->mouseWheel({}, 1.0f, 0);
    lost->mouseDoubleClick({}, 0);
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    lost->draw(&context);
    EXPECT_EQ(foreground.draws.size(), 2u);
}

TEST_F(KnobTest, DesignMenuAddsTheKnobsItemsToAMenuOpenedByItselfOrAnother)
{
    auto knob = make();
    knob->buildContextMenu({}, true);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].menuId, 0x7fffffff);
    const auto texts = menus.shown[0].texts();
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], knob->getName());
    EXPECT_EQ(texts[2], "touchSelect");
    EXPECT_EQ(texts[8], "Value To PointerSize");
    // Inside a menu another control opened: appended, not shown.
    editor.host.beginMenu(nullptr, {}, 0x7fffffff);
    knob->buildContextMenu({}, false);
    EXPECT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(editor.host.menuTexts.size(), 9u); // header and the knob's eight
    knob->handleMenuCommand({}, 0x7fffffff, 4, (4u << 16) | 5u); // "Value To Quantize" takes the value
    EXPECT_FLOAT_EQ(knob->step, 50.0f);
    EXPECT_FALSE(knob->modulo);
}

} // namespace
