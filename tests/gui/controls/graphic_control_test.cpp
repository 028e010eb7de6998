// The graphic control: what reaches the picture (background, filtered and scaled edit image, blend mode), the
// wheel parameters and their ranges, the menu commands and the blend mode in the script.

#include "gui/controls/AM_ViewGraphicControl.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "gui/render/AM_Blend.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Offscreen contexts that record compositing and filters.
class OffscreenContext : public TestContext
{
public:
    // The log is held by reference, so every context made by one control appends to that control's
    // single list and the order of calls across contexts is kept.
    OffscreenContext(int w, int h, std::vector<std::string>& log)
        : TestContext(w, h), log(log)
    {
    }
    void compositeInto(AM_Context* target, const AM_Rect& rect, int mode) override
    {
        // The target's scale algorithm is read at the moment of compositing, because that is where
        // the control has to have set it. The call is then passed on, so the compositing itself
        // still takes place.
        composites.push_back({rect, mode, target->getScaleAlgorithm()});
        TestContext::compositeInto(target, rect, mode);
    }
    // The three filter overrides only note their call and leave the pixels alone; the tests see
    // which filters ran and in what order, not their effect.
    void gaussianBlur(float) override { log.push_back("blur"); }
    void brightnessContrast(float, float) override { log.push_back("brightnessContrast"); }
    void gamma(float) override { log.push_back("gamma"); }

    struct Composite
    {
        AM_Rect rect;
        int mode;
        int algorithm;
    };
    std::vector<Composite> composites;
    std::vector<std::string>& log;
};

class RecordingGraphicControl : public AM_ViewGraphicControl
{
public:
    using AM_ViewGraphicControl::AM_ViewGraphicControl;
    std::vector<std::string> log;
    // Contexts in the order of creation, for looking into after a draw. This list does not delete
    // them.
    std::vector<OffscreenContext*> made;

protected:
    AM_Context* createOffscreenContext(const AM_Rect& rect) override
    {
        made.push_back(new OffscreenContext(static_cast<int>(rect.width), static_cast<int>(rect.height), log));
        return made.back();
    }
    void renderPerlinNoise(AM_Context*, float, float, int octaves) override
    {
        // The octave count goes into the entry, so a test can see which whole number the wheel
        // value became.
        log.push_back("perlin " + std::to_string(octaves));
    }
    void renderCellNoise(AM_Context*, float, float) override { log.push_back("cells"); }
};

struct GraphicControlTest : ::testing::Test
{
    rig::Editor editor;
    AM_Colour red{nullptr, "red", 0xff0000ffu};

    std::unique_ptr<RecordingGraphicControl> make(AM_Rect b = {0, 0, 128, 128})
    {
        return editor.make<RecordingGraphicControl>(b);
    }
    std::string script(AM_ViewGraphicControl& control)
    {
        rig::ScriptCapture capture;
        control.writeControl(capture.get());
        return capture.text();
    }
    // Packs a command as the menu delivers it: the command in the upper 16 bits, 5 in the lower.
    // Command 100 becomes 0x640005.
    static uint32_t own(int command) { return static_cast<uint32_t>(command) << 16 | 5; }
};

TEST_F(GraphicControlTest, NewControlDrawsOnlyItsBackground)
{
    // Real offscreen contexts: the background colour covers exactly the control's bounds in the target.
    auto control = editor.make<AM_ViewGraphicControl>(AM_Rect{2, 3, 16, 8});
    EXPECT_STREQ(control->getTypeRecord()->name, "GraphicControl");
    EXPECT_EQ(control->getTypeRecord()->defaultWidth, 128.0f);
    EXPECT_EQ(control->getBlendMode(), AM_Blend_Normal);
    EXPECT_EQ(control->getWheelValue(AM_ViewGraphicControl::kScale), 1.0f);
    EXPECT_EQ(control->getScaleAlgorithm(), AM_Scale_Cubic);
    control->setColour(&red, 0);
    TestContext target(24, 16);
    control->draw(&target);
    EXPECT_EQ(target.pixel(2, 3)[3], 255);
    // The last covered pixel: 2 + 16 - 1 = 17 across and 3 + 8 - 1 = 10 down. The pixels at 1 and
    // 18 below lie just outside.
    EXPECT_EQ(target.pixel(17, 10)[3], 255);
    EXPECT_EQ(target.pixel(9, 6), target.pixel(2, 3));
    EXPECT_EQ(target.pixel(1, 3)[3], 0);
    EXPECT_EQ(target.pixel(18, 10)[3], 0);
    EXPECT_EQ(target.coveredPixels(), 16 * 8);
    // Without a graphic there is no edit image, so drawing must not create a context for it.
    EXPECT_EQ(control->getEditContext(), nullptr);
}

TEST_F(GraphicControlTest, EditImageIsScaledCentredAndBlended)
{
    auto control = make({0, 0, 128, 128});
    RecordingGraphic image(101, 51);
    control->setGraphic(&image, 1);
    control->setWheelValue(AM_ViewGraphicControl::kScale, 0.5f);
    // Commands are a base plus a value: 50 for the wheel parameter, 100 for the blend mode, 200
    // for the scale algorithm. The 1 before the command marks the item as selected.
    control->handleMenuCommand({}, 0, 1, own(100 + AM_Blend_Multiply));
    control->handleMenuCommand({}, 0, 1, own(200 + AM_Scale_Bilinear));
    TestContext target(128, 128);
    control->draw(&target);
    // Fatal on failure, since the next line indexes the second context.
    ASSERT_EQ(control->made.size(), 2u);
    OffscreenContext* edit = control->made[1];
    EXPECT_EQ(edit->getWidth(), 101);
    EXPECT_EQ(edit->getHeight(), 51);
    ASSERT_EQ(image.draws.size(), 1u);
    // The graphic is drawn at its full size into its own context; scaling happens only when that
    // context is composited.
    EXPECT_TRUE(sameRect(image.draws[0].rect, {0, 0, 101, 51}));
    ASSERT_EQ(edit->composites.size(), 1u);
    // Half of 101 by 51 is 50.5 by 25.5, expected as 51 by 26. Centring in 128 gives (128 - 51) /
    // 2 = 38.5, expected as 38, and (128 - 26) / 2 = 51.
    EXPECT_TRUE(sameRect(edit->composites[0].rect, {38, 51, 51, 26}));
    EXPECT_EQ(edit->composites[0].mode, AM_Blend_Multiply);
    EXPECT_EQ(edit->composites[0].algorithm, AM_Scale_Bilinear);
    // The chosen mode applies to the edit image alone; the picture keeps its normal mode.
    EXPECT_EQ(control->getPictureContext()->getBlendMode(), AM_Blend_Normal);

    // A blend mode the script names wrongly leaves the edit image out.
    control->setProperty("blendMode", 0, "nonsense");
    EXPECT_EQ(control->getBlendMode(), -1);
    control->draw(&target);
    // Still the one composite from the first draw.
    EXPECT_EQ(edit->composites.size(), 1u);
    EXPECT_EQ(script(*control).find("blendMode"), std::string::npos);
}

TEST_F(GraphicControlTest, FiltersRunOnlyAwayFromTheirNeutralValues)
{
    auto control = make();
    RecordingGraphic image(10, 10);
    control->setGraphic(&image, 1);
    TestContext target(128, 128);
    control->draw(&target);
    EXPECT_TRUE(control->log.empty()); // perlinN 0 and WorleySeed 1: no noise either

    control->setWheelValue(AM_ViewGraphicControl::kBlur, 2.0f);
    control->setWheelValue(AM_ViewGraphicControl::kContrast, 0.5f);
    control->setWheelValue(AM_ViewGraphicControl::kGamma, 1.5f);
    control->setWheelValue(AM_ViewGraphicControl::kPerlinN, 3.0f);
    control->setWheelValue(AM_ViewGraphicControl::kWorleySeed, 1.5f);
    control->draw(&target);
    // The list was empty after the first draw, so this also proves that each step ran once, in
    // this order.
    EXPECT_EQ(control->log,
              (std::vector<std::string>{"blur", "brightnessContrast", "gamma", "perlin 3", "cells"}));
}

TEST_F(GraphicControlTest, WheelStepsStayInRange)
{
    auto control = make();
    for (int i = 0; i < 10; ++i)
        control->mouseWheel({}, 1.0f, 0);
    // Ten steps lead from 1 to 2, about 0.1 each; summed floats need the tolerance.
    EXPECT_NEAR(control->getWheelValue(AM_ViewGraphicControl::kScale), 2.0f, 1e-4f);
    for (int i = 0; i < 40; ++i)
        control->mouseWheel({}, 0.0f, 0); // a delta of 0 counts as up
    // Forty more steps would reach about 6, so the exact 5 is the upper limit.
    EXPECT_EQ(control->getWheelValue(AM_ViewGraphicControl::kScale), 5.0f);

    control->handleMenuCommand({}, 0, 1, own(50 + AM_ViewGraphicControl::kWorleyZoom));
    ASSERT_EQ(control->getWheelParameter(), AM_ViewGraphicControl::kWorleyZoom);
    control->mouseWheel({}, -1.0f, 0);
    EXPECT_EQ(control->getWheelValue(AM_ViewGraphicControl::kWorleyZoom), 1.0f);
    for (int i = 0; i < 25; ++i)
        control->mouseWheel({}, 1.0f, 0);
    EXPECT_EQ(control->getWheelValue(AM_ViewGraphicControl::kWorleyZoom), 20.0f);
}

TEST_F(GraphicControlTest, MenuCommandsAndBlendModeInTheScript)
{
    auto control = make();
    EXPECT_NE(script(*control).find("name='blendMode' id='0' value='normal'"), std::string::npos);
    control->handleMenuCommand({}, 0, 1, own(100 + AM_Blend_Multiply));
    const std::string name = control->getName();
    EXPECT_NE(script(*control).find("\nPROPERTY control='" + name + "' name='blendMode' id='0' value='multiply'"),
              std::string::npos);
    control->handleMenuCommand({}, 0, 1, own(100 + AM_Blend_Selected));
    // This mode has no name in the script, so the property is left out although the mode is set.
    EXPECT_EQ(script(*control).find("blendMode"), std::string::npos);

    // Not selected, out of range or from the design menu: nothing changes.
    control->handleMenuCommand({}, 0, 0, own(100 + AM_Blend_Screen));
    control->handleMenuCommand({}, 0, 1, own(100 + 40));
    control->handleMenuCommand({}, 0, 1, own(200 + 9));
    // The command is a valid one and is reported as handled; only the menu it comes from keeps the
    // mode unchanged.
    EXPECT_TRUE(control->handleMenuCommand({}, AM_ViewGraphicControl::kDesignMenu, 1, own(100 + AM_Blend_Screen)));
    EXPECT_EQ(control->getBlendMode(), AM_Blend_Selected);
    EXPECT_EQ(control->getScaleAlgorithm(), AM_Scale_Cubic);

    control->setProperty("blendMode", 0, "screen");
    EXPECT_EQ(control->getBlendMode(), AM_Blend_Screen);
}

} // namespace
