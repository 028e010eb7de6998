// The slider and the fader box: absolute and relative drags, integer steps with their names in the value display,
// the wheel, the zero-line value bar, the feedback overlay, the fader box's cells, gaps and highlight, their
// script properties and safety against stray bindings.

#include "gui/controls/AM_View_FaderBox.h"
#include "gui/controls/AM_View_Slider.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

// Fixture for the slider tests. Sliders are made inside each test, so they are destroyed before
// the editor, menus and colour held here.
struct SliderTest : ::testing::Test
{
    // Must stay ahead of menus, which is constructed from it; members are built in declaration
    // order.
    rig::Editor editor;
    RecordingMenus menus{editor};
    AM_Colour valueColour{nullptr, "value", 0x80ff80ffu};

    // A vertical slider of height 103 at (0, 0) on parameter index with the given range.
    std::unique_ptr<AM_View_Slider> make(int index, float minimum, float maximum, float start)
    {
        // This is the interface's own record, so a changed range stays in force for later sliders
        // in the same test. Range and start value are both written before the port is connected.
        AM_ParameterInfo* p = editor.viewInterface.record(index);
        p->minValue = minimum;
        p->maxValue = maximum;
        editor.viewInterface.values[static_cast<size_t>(index)] = start;
        auto slider = editor.make<AM_View_Slider>(AM_Rect{0, 0, 24, 103});
        slider->connectPort(0, p);
        return slider;
    }
    // Reads the interface's value, which shows what the control sent rather than the copy it keeps
    // for itself.
    float value(int index) const { return editor.viewInterface.values[static_cast<size_t>(index)]; }
};

TEST_F(SliderTest, IntegerSliderDividesTheTrackIntoEqualSteps)
{
    editor.viewInterface.valueNames[1] = {"Off", "Low", "Mid", "High"};
    auto slider = make(1, 0, 3, 0);
    ASSERT_TRUE(slider->isInteger());
    struct Case
    {
        // The step is the height above y = 102, divided by 101 and multiplied by 4, rounded down:
        // y = 27 gives 75 / 101 x 4 = 2.97, so 2, and y = 26 gives 3.01, so 3. The very top would
        // give 4 and is held at 3, as are points beyond the track.
        float y, expected;
    };
    // Track from y = 1 to 102 (101 px): quarters from the bottom.
    for (const Case& c : {Case{101, 0}, Case{78, 0}, Case{75, 1}, Case{50, 2}, Case{27, 2}, Case{26, 3}, Case{1, 3},
                          Case{-40, 3}, Case{140, 0}})
    {
        slider->mouseDown({10, c.y}, 0);
        EXPECT_FLOAT_EQ(value(1), c.expected) << c.y;
    }
    // The value display shows the value's name.
    slider->mouseDown({10, 50}, 0);
    EXPECT_STREQ(editor.host.records[0].label, "Main Mode");
    EXPECT_STREQ(editor.host.records[0].text, "Mid");
}

TEST_F(SliderTest, WheelOnAnIntegerSliderStepsOnceAndStopsAtTheEnds)
{
    auto slider = make(1, 0, 3, 2);
    slider->mouseWheel({}, 1.0f, 0);
    EXPECT_FLOAT_EQ(value(1), 3.0f);
    // Emptying the log first lets the next event prove that a wheel turn at the maximum sends
    // nothing, not even a repeated 3.
    editor.viewInterface.sent.clear();
    slider->mouseWheel({}, 1.0f, 0);
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    // Reversing the slider reverses the wheel too, so the same positive delta now steps down from
    // 3 to 2.
    slider->upsideDown = true;
    slider->mouseWheel({}, 1.0f, 0);
    EXPECT_FLOAT_EQ(value(1), 2.0f);
}

TEST_F(SliderTest, RelativeDragRates)
{
    struct Case
    {
        const char* what;
        float minimum, maximum, start;
        uint32_t flags;
        float dy, expected;
    };
    // For 0..1 a pixel is worth 0.005, so 10 pixels add 0.05; shift makes that a hundred times
    // finer, so 100 pixels add 0.005. The clamped case would reach 0.5 + 5 = 5.5 and stops at 1.
    const Case cases[] = {
        {"0..1 over a tall track", 0, 1, 0.5f, 0, 10, 0.55f},
        {"0..1 with shift", 0, 1, 0.5f, AM_Input_Shift, 100, 0.505f},
        {"20..20000: 1 per pixel", 20, 20000, 1000, 0, 30, 1030},
        {"clamped", 0, 1, 0.5f, 0, 1000, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto slider = make(0, c.minimum, c.maximum, c.start);
        ASSERT_TRUE(slider->mouseDown({10, 50}, c.flags));
        EXPECT_TRUE(slider->isRelative());
        // Upward movement lowers y but raises the value, hence the subtraction. The flags are
        // passed again because the drag receives its own set.
        slider->mouseDrag({10, 50 - c.dy}, c.flags);
        EXPECT_NEAR(value(0), c.expected, 1e-4f);
    }
    // The wheel drags relatively by its delta in pixels.
    auto slider = make(0, 20, 20000, 1000);
    slider->mouseWheel({}, 3.0f, 0);
    EXPECT_FLOAT_EQ(value(0), 1003.0f);
}

TEST_F(SliderTest, HorizontalSliderJumpsUntilTheFirstWheelEvent)
{
    auto slider = make(0, 0, 10, 0);
    slider->vertical = false;
    slider->setBounds(AM_Rect{0, 0, 102, 24});
    // (51 - 1) / 100 of the range 0..10 is 5. Reversed, x = 21 lies 0.2 along the track and counts
    // as 0.8, which gives 8.
    slider->mouseDown({51, 10}, 0); // track from x = 1, 100 px wide
    EXPECT_FLOAT_EQ(value(0), 5.0f);
    slider->upsideDown = true;
    slider->mouseDown({21, 10}, 0);
    EXPECT_FLOAT_EQ(value(0), 8.0f);
    slider->mouseWheel({}, 1.0f, 0);
    EXPECT_TRUE(slider->isRelative());
    // Taken after the wheel event, which may itself move the value. A jump to x = 90 would give
    // 1.1 on this reversed slider, so an unchanged value shows that the press did not jump.
    const float before = value(0);
    slider->mouseDown({90, 10}, 0);
    EXPECT_FLOAT_EQ(value(0), before); // relative now: a press no longer jumps
}

TEST_F(SliderTest, ValueBarStartsAtTheZeroLine)
{
    auto slider = make(3, -1, 1, 0.5f); // "Pan", continuous -1..1
    slider->setColour(&valueColour, AM_View_Slider::kColourValue);
    struct Case
    {
        float v;
        AM_Rect bar;
    };
    // Inner rectangle (1, 1, 22, 101): zero line at 51.5.
    for (const Case& c : {Case{0.5f, {1, 26.25f, 22, 25.25f}}, Case{-0.5f, {1, 51.5f, 22, 25.25f}},
                          Case{5.0f, {1, 1, 22, 50.5f}}})
    {
        // Feeds the value straight to port 0. The value 5 lies outside -1..1 and is drawn as 1:
        // the bar fills the upper half, 50.5 pixels, and goes no farther.
        slider->setParameterValue(0, &c.v);
        RectContext context;
        slider->draw(&context);
        ASSERT_EQ(context.fills().size(), 1u) << c.v;
        EXPECT_TRUE(sameRect(context.fills()[0].rect, c.bar)) << c.v;
    }
    // A NaN value draws no bar and no handle at a NaN place.
    RecordingGraphic handle(24, 10);
    slider->setGraphic(&handle, AM_View_Slider::kGraphicHandle);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    slider->setParameterValue(0, &nan);
    RectContext context;
    slider->draw(&context);
    EXPECT_TRUE(context.fills().empty());
    // The handle is still drawn once for a NaN value; only its position has to be finite.
    ASSERT_EQ(handle.draws.size(), 1u);
    EXPECT_TRUE(std::isfinite(handle.draws[0].rect.y));
}

TEST_F(SliderTest, FeedbackPortDrivesTheBarOnTheTimer)
{
    auto slider = make(0, 0, 10, 2);
    slider->setColour(&valueColour, AM_View_Slider::kColourValue);
    slider->connectPort(1, editor.viewInterface.record(2)); // "Level", meter 0..1
    EXPECT_TRUE(slider->isTimerActive());
    // The slider picks this up on the next tick. Its own value, 2 of 10, would give a bar 20.2
    // pixels high; the expected 25.25 is a quarter of 101, so the bar follows the feedback.
    editor.viewInterface.values[2] = 0.25f;
    slider->timerTick();
    EXPECT_FLOAT_EQ(slider->getFeedbackValue(), 0.25f);
    RectContext context;
    slider->draw(&context);
    ASSERT_EQ(context.fills().size(), 1u);
    EXPECT_TRUE(sameRect(context.fills()[0].rect, {1, 76.75f, 22, 25.25f}));
}

TEST_F(SliderTest, MenusAndScriptProperties)
{
    auto slider = make(0, 0, 10, 0);
    slider->mouseDown({10, 10}, AM_Input_Secondary);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].texts(), (std::vector<std::string>{"MidiLearn", "MidiUnLearn"}));
    // The command word holds the item's number in the upper 16 bits and 5 in the lower ones. Here
    // 201 is "MidiUnLearn", and the recorded 0 is the index of the bound parameter.
    slider->handleMenuCommand({}, 0, 2, (201u << 16) | 5u);
    EXPECT_EQ(menus.learnStopped, std::vector<int>{0});
    slider->handleMenuCommand({}, 0x7fffffff, 3, (2u << 16) | 5u);
    EXPECT_TRUE(slider->upsideDown);

    // A word that names no known direction makes the slider horizontal, and the script then writes
    // "horizontal" rather than the word given.
    slider->setProperty("direction", 0, "sideways");
    EXPECT_FALSE(slider->vertical);
    rig::ScriptCapture script;
    slider->writeControl(script.get());
    const std::string name = slider->getName();
    EXPECT_NE(script.text().find("\nPROPERTY control='" + name + "' name='direction' id='0' value='horizontal'"),
              std::string::npos);
    EXPECT_NE(script.text().find("name='order' id='0' value='upsideDown'"), std::string::npos);
    slider->setProperty("order", 0, "normal");
    EXPECT_FALSE(slider->upsideDown);
}

TEST_F(SliderTest, BindingPastTheEngineTableIgnoresInput)
{
    // A local object, not one of the interface's records. Its integer range would need about a
    // billion value names, which is why the name count is checked against kMaxNames.
    AM_ParameterInfo past = strayParameter(k_integer, 0, 1e9f);
    auto slider = editor.make<AM_View_Slider>(AM_Rect{0, 0, 24, 103});
    slider->connectPort(0, &past);
    EXPECT_LE(slider->getNumNames(), AM_View_Slider::kMaxNames);
    EXPECT_FALSE(slider->mouseDown({10, 10}, 0));
    slider->mouseWheel({}, 1.0f, 0);
    slider->mouseDoubleClick({}, 0);
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    RectContext context;
    // Nothing is asserted here: drawing with such a binding only has to return.
    slider->draw(&context);
}

// ---- Fader box ----

struct FaderBoxTest : SliderTest
{
    // 16 faders over a 161 x 103 box: cells 9.9375 px apart; faders 1 and 2 on "B0" and "B1" (0..1).
    std::unique_ptr<AM_View_FaderBox> makeBox()
    {
        auto box = editor.make<AM_View_FaderBox>(AM_Rect{0, 0, 161, 103});
        box->connectPort(1, editor.viewInterface.record(5));
        box->connectPort(2, editor.viewInterface.record(6));
        return box;
    }
};

TEST_F(FaderBoxTest, PressSetsTheFaderUnderThePointerAndGapsSetNone)
{
    auto box = makeBox();
    EXPECT_TRUE(box->isTimerActive());
    // Fader indices start at 0 and belong to the port one higher. The first cell ends at 1 +
    // 9.9375 = 10.9375, and the gap takes half a pixel on either side, from 10.4375 to 11.4375.
    EXPECT_EQ(box->faderAt({1.5f, 50}), 0);
    EXPECT_EQ(box->faderAt({10.4f, 50}), 0);
    EXPECT_EQ(box->faderAt({11.0f, 50}), -1); // the one-pixel gap
    EXPECT_EQ(box->faderAt({11.5f, 50}), 1);

    EXPECT_TRUE(box->mouseDown({5, 26.25f}, 0)); // 3/4 up
    EXPECT_FLOAT_EQ(value(5), 0.75f);
    // One drag can set several faders: each move acts on the fader now under the pointer, not on
    // the one first pressed.
    box->mouseDrag({15, 200}, 0); // sweep to fader 2, below the box: clamped
    EXPECT_FLOAT_EQ(value(6), 0.0f);
    // From here on nothing may be sent: the drag is over a gap, and the secondary press is not
    // taken as a fader press.
    editor.viewInterface.sent.clear();
    box->mouseDrag({11.0f, 10}, 0);
    EXPECT_FALSE(box->mouseDown({5, 10}, AM_Input_Secondary));
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    EXPECT_FLOAT_EQ(*box->getPortValue(1), 0.75f);
}

TEST_F(FaderBoxTest, HiliteStepPicksTheFaderModuloTheCount)
{
    auto box = makeBox();
    box->connectPort(0, editor.viewInterface.record(2)); // the meter "Level"
    struct Case
    {
        float step;
        int highlighted;
    };
    // The step is cut to a whole number and reduced by the 16 faders: 17 leaves 1 and 3.9 becomes
    // 3. Negative steps that leave -1 highlight nothing, and NaN counts as step 0.
    for (const Case& c : {Case{17, 1}, Case{3.9f, 3}, Case{-1, -1}, Case{-17, -1},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0}})
    {
        editor.viewInterface.values[2] = c.step;
        box->timerTick();
        EXPECT_EQ(box->getHighlighted(), c.highlighted) << c.step;
    }
}

TEST_F(FaderBoxTest, HighlightedFaderDrawsInTheHiliteColour)
{
    AM_Colour hilite{nullptr, "hilite", 0x2040ffffu};
    auto box = makeBox();
    box->setColour(&valueColour, AM_View_FaderBox::kColourValue);
    box->setColour(&hilite, AM_View_FaderBox::kColourHilite);
    box->connectPort(0, editor.viewInterface.record(2));
    // Step 1 highlights the second fader, whose value is 0, while port 1 below half fills the
    // first. Each therefore contributes one bar, in fader order.
    editor.viewInterface.values[2] = 1.0f;
    box->timerTick();
    const float half = 0.5f;
    box->setParameterValue(1, &half);
    RectContext context;
    box->draw(&context);
    const auto fills = context.fills();
    ASSERT_EQ(fills.size(), 2u); // faders at 0 show no bar, but the highlighted one shows 1 px
    EXPECT_FLOAT_EQ(fills[0].red, valueColour.getRed());
    EXPECT_FLOAT_EQ(fills[1].red, hilite.getRed());
    EXPECT_NEAR(fills[1].rect.height, 1.0f, 1e-4f);
    // Fader 1: inner cell (2.5, 2, 6.9375, 99) half full from the bottom.
    EXPECT_TRUE(sameRect(fills[0].rect, {2.5f, 51.5f, 6.9375f, 49.5f}));
}

TEST_F(FaderBoxTest, StrayBindingIgnoresInput)
{
    AM_ParameterInfo past = strayParameter(k_continuous, 0, 1);
    auto box = editor.make<AM_View_FaderBox>(AM_Rect{0, 0, 161, 103});
    box->connectPort(1, &past);
    // The press lands on the first fader, the one bound to the stray parameter, so the empty log
    // shows that its input is ignored.
    box->mouseDown({5, 10}, 0);
    EXPECT_TRUE(editor.viewInterface.sent.empty());
    RectContext context;
    box->draw(&context);
}

} // namespace
