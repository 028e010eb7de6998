// What a user sees of the value controls: each drawn at its minimum, middle and maximum value at GUI scale 1 and
// 2 with theme-like vector graphics and colours, compared with golden PNGs.

#include "gui/controls/AM_View_FaderBox.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_MetaRange.h"
#include "gui/controls/AM_View_RadiusDial.h"
#include "gui/controls/AM_View_Rec_Knob.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_XY.h"
#include "gui/render/AM_Shape.h"

#include "gui/control_test_rig.h"
#include "gui/render/AM_AGG_Context.h"
#include "support/golden_png.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <string>

namespace
{

// Pixels lie row after row without padding, four bytes each, so rgba holds width * height * 4
// bytes: a 28 by 28 control at scale 2 gives 56 * 56 * 4 = 12544.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The control drawn over an opaque panel at the GUI scale, its bounds' origin at the picture's corner.
Picture renderControl(AM_ViewControl& control, float scale)
{
    const AM_Rect b = control.getBounds();
    Picture picture;
    // Rounding up keeps a partly covered last column or row: a width of 10.5 at scale 1 would give
    // 11 pixels, not 10.
    picture.width = static_cast<int>(std::ceil(b.width * scale));
    picture.height = static_cast<int>(std::ceil(b.height * scale));
    AM_AGG_Context context(picture.width, picture.height);
    // The scale sits in the context, so the panel and the control are both drawn in unscaled units
    // and the same calls serve both picture sizes.
    context.setScale(scale);
    context.beginPaint();
    // The context receives this colour by address, so it has to stay alive while the panel is
    // filled.
    AM_Colour panel(nullptr, "panel", 0x303438ffu);
    context.setPaint(&panel);
    context.fillRect(b);
    control.draw(&context);
    context.endPaint();
    const uint8_t* pixels = context.getPixels();
    // The pixels are copied because the context they come from ends with this function. Widening
    // before the multiplication keeps the byte count out of int arithmetic.
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4);
    return picture;
}

// Controls and shapes are handed these members by address, so a Theme must outlive the controls
// using it and must not be moved meanwhile. The colours are declared before the shapes and are
// therefore destroyed after them.
struct Theme
{
    AM_Colour panel{nullptr, "panel", 0x22262bffu};
    AM_Colour frame{nullptr, "frame", 0x5a626cffu};
    AM_Colour track{nullptr, "track", 0x3b4148ffu};
    AM_Colour accent{nullptr, "accent", 0xf0a030ffu};
    AM_Colour light{nullptr, "light", 0xe8ecefffu};
    AM_Colour hilite{nullptr, "hilite", 0x40c0f0ffu};

    AM_ShapeCirc knobRing{nullptr, 0};
    AM_ShapeCirc knobArc{nullptr, 0};
    AM_ShapeCirc dot{nullptr, 0};
    AM_RoundRect handle{nullptr, 0};
    AM_RoundRect puck{nullptr, 0};

    Theme()
    {
        // The knob: a full 300-degree track, an arc that grows with the value, a light dot on the arc.
        for (AM_ShapeCirc* circ : {&knobRing, &knobArc})
        {
            circ->setWidth(28);
            circ->setHeight(28);
            // A property whose minimum and maximum are equal stays put as the value changes.
            // Starting at -150 with a 300-degree sweep ends at +150, which leaves a gap of 60
            // degrees.
            circ->minAngleStart = circ->maxAngleStart = -150.0f;
            // Track and arc share both radii, so the arc covers the track's band exactly.
            circ->minRadiusInner = circ->maxRadiusInner = 0.36f;
            circ->minRadiusOuter = circ->maxRadiusOuter = 0.48f;
        }
        knobRing.minAngleArc = knobRing.maxAngleArc = 300.0f;
        // This pair is the one that differs, so the value shows in the length of the sweep alone:
        // nothing at the minimum, the whole track at the maximum.
        knobArc.minAngleArc = 0.0f;
        knobArc.maxAngleArc = 300.0f;
        dot.minAngleStart = dot.maxAngleStart = 0.0f;
        dot.minAngleArc = dot.maxAngleArc = 360.0f;
        dot.minRadiusInner = dot.maxRadiusInner = 0.0f;
        dot.minRadiusOuter = dot.maxRadiusOuter = 0.5f;
        for (int i = 0; i < 3; ++i)
        {
            knobRing.setColour(i, &track);
            knobArc.setColour(i, &accent);
            dot.setColour(i, &light);
        }
        handle.setWidth(24);
        handle.setHeight(10);
        handle.radius = 0.03f;
        handle.border = 0.04f;
        handle.setColour(0, &light);
        handle.setColour(1, &frame);
        puck.setWidth(12);
        puck.setHeight(12);
        puck.radius = 0.06f;
        puck.border = 0.0f;
        puck.setColour(0, &accent);
    }
};

// The test framework builds a new fixture for every test, so changes to parameter records or theme
// shapes do not reach the next one. Controls are locals of the test body and go before the editor
// and theme they refer to.
struct GoldenTest : ::testing::Test
{
    rig::Editor editor;
    Theme theme;

    // Draws the control at each value setting and scale; setValue puts it at 0 (minimum), 1 (middle), 2 (maximum).
    void check(const char* name, AM_ViewControl& control, const std::function<void(int)>& setValue)
    {
        const char* levels[] = {"min", "mid", "max"};
        for (int level = 0; level < 3; ++level)
        {
            // The value is set once and then drawn at both scales, so the two pictures of a level
            // show the same state. Levels run in rising order, which a setter may rely on.
            setValue(level);
            for (int scale : {1, 2})
            {
                // Three levels at two scales make six pictures per call, with names such as
                // knob_mid_x2.
                const std::string imageName = std::string(name) + "_" + levels[level] + "_x" + std::to_string(scale);
                SCOPED_TRACE(imageName);
                const Picture picture = renderControl(control, static_cast<float>(scale));
                // An empty result means a match. A mismatch is recorded without stopping, so one
                // run reports all differing pictures of a control.
                EXPECT_EQ(golden::compare("tests/gui/controls/golden/" + imageName + ".png", picture.rgba.data(),
                                          picture.width, picture.height),
                          "");
            }
        }
    }
    // Rewrites the editor's own record and returns it, so a second call for the same index changes
    // the range for whoever already holds that record. Set the range before connecting the port.
    AM_ParameterInfo* ranged(int index, float minimum, float maximum)
    {
        AM_ParameterInfo* p = editor.viewInterface.record(index);
        p->minValue = minimum;
        p->maxValue = maximum;
        return p;
    }
};

TEST_F(GoldenTest, Knob)
{
    auto knob = editor.make<AM_View_Knob>(AM_Rect{0, 0, 28, 28});
    knob->connectPort(0, ranged(0, 0, 100));
    knob->setGraphic(&theme.knobRing, AM_View_Knob::kGraphicBackground);
    knob->setGraphic(&theme.knobArc, AM_View_Knob::kGraphicForeground);
    knob->setGraphic(&theme.dot, AM_View_Knob::kGraphicPointer);
    knob->pointerSize = 18.0f;
    knob->pointerRadius = 84.0f;
    check("knob", *knob, [&](int level) {
        // Levels 0, 1 and 2 give 0, 50 and 100, the ends and centre of the connected range.
        const float v = 50.0f * static_cast<float>(level);
        knob->setParameterValue(0, &v);
    });
}

TEST_F(GoldenTest, Slider)
{
    // A handle on a framed track.
    auto slider = editor.make<AM_View_Slider>(AM_Rect{0, 0, 24, 103});
    slider->connectPort(0, ranged(0, 0, 10));
    slider->setColour(&theme.frame, AM_View_Slider::kColourBorder);
    slider->setGraphic(&theme.handle, AM_View_Slider::kGraphicHandle);
    check("slider_handle", *slider, [&](int level) {
        const float v = 5.0f * static_cast<float>(level);
        slider->setParameterValue(0, &v);
    });
    // A bipolar value bar from the zero line, lying horizontally.
    auto bar = editor.make<AM_View_Slider>(AM_Rect{0, 0, 103, 16});
    // The direction is set explicitly to suit bounds that are wider than high.
    bar->vertical = false;
    bar->connectPort(0, ranged(3, -1, 1));
    bar->setColour(&theme.panel, AM_View_Slider::kColourBackground);
    bar->setColour(&theme.frame, AM_View_Slider::kColourBorder);
    bar->setColour(&theme.accent, AM_View_Slider::kColourValue);
    check("slider_bar", *bar, [&](int level) {
        // Gives -1, 0 and 1, so the outer pictures show bars on opposite sides of zero and the
        // middle one sits exactly on it.
        const float v = -1.0f + static_cast<float>(level);
        bar->setParameterValue(0, &v);
    });
}

TEST_F(GoldenTest, FaderBox)
{
    auto box = editor.make<AM_View_FaderBox>(AM_Rect{0, 0, 161, 103});
    box->setColour(&theme.panel, AM_View_FaderBox::kColourBackground);
    box->setColour(&theme.frame, AM_View_FaderBox::kColourBorder);
    box->setColour(&theme.accent, AM_View_FaderBox::kColourValue);
    box->setColour(&theme.hilite, AM_View_FaderBox::kColourHilite);
    box->connectPort(0, editor.viewInterface.record(2));
    // The value is written straight into the fake engine, so the control learns of it through the
    // tick below. Counting starts at 0, which makes 5 the sixth fader.
    editor.viewInterface.values[2] = 5.0f; // the sixth fader highlighted
    box->timerTick();
    check("faderbox", *box, [&](int level) {
        // A ramp around the level: every fader shows, the first at the level itself.
        for (int i = 1; i <= AM_View_FaderBox::kMaxFaders; ++i)
        {
            // Fader 1 gets 0, fader 16 gets 0.5 and fader 31 gets 1.
            const float ramp = static_cast<float>(i - 1) / 30.0f;
            // In the middle picture odd faders rise from 0.5 and even ones fall: fader 15 has ramp
            // 14/30 and stands near 0.73, fader 16 has ramp 0.5 and stands at 0.25. The maximum
            // picture is the minimum one reversed, from 1 downwards.
            const float v = level == 0 ? ramp : level == 1 ? 0.5f + (i % 2 ? ramp : -ramp) * 0.5f : 1.0f - ramp;
            box->setParameterValue(i, &v);
        }
    });
}

TEST_F(GoldenTest, XYPad)
{
    auto pad = editor.make<AM_View_XY>(AM_Rect{0, 0, 167, 167});
    pad->connectPort(0, ranged(5, -100, 100));
    pad->connectPort(1, ranged(6, -100, 100));
    pad->setColour(&theme.panel, AM_View_XY::kColourBackground);
    pad->setColour(&theme.frame, AM_View_XY::kColourBorder);
    pad->setColour(&theme.light, AM_View_XY::kColourValue);
    check("xy_marker", *pad, [&](int level) {
        // Both axes get the same value, so the marker runs along one diagonal: (-100, -100), (0,
        // 0), (100, 100).
        const float v = -100.0f + 100.0f * static_cast<float>(level);
        pad->setParameterValue(0, &v);
        pad->setParameterValue(1, &v);
    });
    // The same pad is reused, so the marker pictures have to be taken before this graphic is set.
    pad->setGraphic(&theme.puck, AM_View_XY::kGraphicPuck);
    check("xy_puck", *pad, [&](int level) {
        const float x = -100.0f + 100.0f * static_cast<float>(level);
        // y falls while x rises, from (-100, 100) through (0, 0) to (100, -100). Together with the
        // marker pictures this reaches all four corners, and swapped axes would show.
        const float y = 100.0f - 100.0f * static_cast<float>(level);
        pad->setParameterValue(0, &x);
        pad->setParameterValue(1, &y);
    });
}

TEST_F(GoldenTest, RecordKnob)
{
    auto knob = editor.make<AM_View_Rec_Knob>(AM_Rect{0, 0, 28, 28});
    knob->connectPort(0, ranged(0, 0, 100));
    knob->setGraphic(&theme.knobRing, AM_View_Rec_Knob::kGraphicBackground);
    knob->setGraphic(&theme.knobArc, AM_View_Rec_Knob::kGraphicForeground);
    check("rec_knob", *knob, [&](int level) {
        const float v = 50.0f * static_cast<float>(level);
        knob->setParameterValue(0, &v);
    });
}

TEST_F(GoldenTest, RadiusDial)
{
    auto dial = editor.make<AM_View_RadiusDial>(AM_Rect{0, 0, 64, 64});
    dial->connectPort(0, ranged(5, 0, 100));
    dial->connectPort(1, ranged(6, 0, 100));
    // Closes the track into a full circle for the dial. The ring belongs to this test's own theme,
    // so the knob pictures keep their gap.
    theme.knobRing.minAngleArc = theme.knobRing.maxAngleArc = 360.0f;
    dial->setGraphic(&theme.knobRing, AM_View_RadiusDial::kGraphicBackground);
    dial->setGraphic(&theme.puck, AM_View_RadiusDial::kGraphicBall);
    check("radius_dial", *dial, [&](int level) {
        // Minimum: the middle; middle: half way out at half a turn; maximum: the rim where the turn starts.
        const float angle = level == 1 ? 50.0f : 100.0f;
        // Radii 0, 50 and 100 go with angles 100, 50 and 100. At radius 0 the angle makes no
        // difference to the position, and angle 100 is the end of its range, a whole turn.
        const float radius = 50.0f * static_cast<float>(level);
        dial->setParameterValue(0, &angle);
        dial->setParameterValue(1, &radius);
    });
}

TEST_F(GoldenTest, MetaRange)
{
    auto range = editor.make<AM_View_MetaRange>(AM_Rect{0, 0, 167, 167});
    range->connectPort(0, ranged(5, -100, 100));
    range->connectPort(1, ranged(6, -100, 100));
    range->setColour(&theme.panel, AM_View_MetaRange::kColourBackground);
    range->setColour(&theme.frame, AM_View_MetaRange::kColourBorder);
    range->setColour(&theme.accent, AM_View_MetaRange::kColourValue);
    check("meta_range", *range, [&](int level) {
        const float upper = -100.0f + 100.0f * static_cast<float>(level);
        // The pair is (-100, 100), then (0, 0), then (100, -100). The minimum picture therefore
        // has upper below lower, the middle one an empty range and the maximum one the full range.
        const float lower = -upper;
        range->setParameterValue(0, &upper);
        range->setParameterValue(1, &lower);
    });
}

TEST_F(GoldenTest, InfoDisplay)
{
    // Declared before the display, so it is destroyed after the control that was given its
    // address.
    AM_Colour text{nullptr, "text", 0xe8ecefffu};
    auto display = editor.make<AM_View_InfoDisplay>(AM_Rect{0, 0, 200, 24});
    display->setColour(&theme.panel, AM_View_InfoDisplay::kColourBackground);
    display->setColour(&theme.frame, AM_View_InfoDisplay::kColourBorder);
    display->setColour(&text, AM_View_InfoDisplay::kColourText);
    for (int i = 0; i < 10; ++i)
        display->timerTick();
    // Idle with a preset name, then a parameter report with a short and a long value text.
    const char name[] = "Tape Echo";
    // The message takes a non-const pointer, so the cast holds only as long as the receiver reads
    // the name and does not write to it.
    display->receiveMessage(nullptr, AM_View_InfoDisplay::AM_Message_PresetNameShown, 0, const_cast<char*>(name));
    for (int i = 0; i < 10; ++i)
        display->timerTick();
    // A reference to the host's record, not a copy: the setter below edits its text in place and
    // sends its address with the message.
    AM_ValueDisplayRecord& record = editor.host.records[0];
    record.source = &editor.viewInterface.modules[0];
    std::snprintf(record.label, sizeof record.label, "%s", "Delay Time");
    check("info_display", *display, [&](int level) {
        // No report is sent at the first level, so the minimum picture shows the idle display with
        // the preset name. This depends on level 0 being drawn before any report arrives.
        if (level == 0)
            return;
        std::snprintf(record.text, sizeof record.text, "%s", level == 1 ? "250 ms" : "1999.99 ms, synced");
        display->receiveMessage(nullptr, AM_Message_ValueDisplay, 0, &record);
    });
}

} // namespace
