// The EQ curve views on the product engine: a GUI script binds an EQView's first band to the first line's filter
// cutoff and resonance and its gain to a dB gain of the engine, the second band to the second line's cutoff. A
// handle dragged through the editor's input changes exactly those engine parameters, a right-button drag the
// resonance, and undo takes them back. A golden picture shows both views with curves and handles.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_EQ6_View.h"
#include "gui/controls/AM_View_EQView.h"
#include "gui/render/AM_Colour.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='EQView' name='Lines' bounds='10 10 221 117' parent='root'\n"
                       "PARAMETER control='Lines' port='Freq LowShelf' module='QDXc1' parameter='Cut'\n"
                       "PARAMETER control='Lines' port='S/Q Low' module='QDXc1' parameter='Res'\n"
                       "PARAMETER control='Lines' port='Gain LowShelf' module='QDX2' parameter='DyOu1'\n"
                       "PARAMETER control='Lines' port='Freq Mid1' module='QDXc2' parameter='Cut'\n"
                       "CONTROL type='EQ6_View' name='Six' bounds='250 10 221 117' parent='root'\n";

class EQViewsOnTheEngine : public ::testing::Test
{
protected:
    EQViewsOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        // The lines' cutoffs inside the curve's 0..100 (their default 150 lies past its right edge).
        editor.engine->setParameterValue(index("QDXc1", "Cut"), 40.0f, false);
        editor.engine->setParameterValue(index("QDXc2", "Cut"), 70.0f, false);
        editor.open(AM_Rect{0.0f, 0.0f, 480.0f, 150.0f});
    }
    template <class T> T* control(const char* name) { return findControl<T>(*editor.viewMan, name); }
    int index(const char* module, const char* name) { return parameterIndex(*editor.viewInterface, module, name); }
    float engineValue(int i) { return editor.engine->getParameterValue(i, false); }
    void gesture(AM_Point from, AM_Point to, uint32_t buttons = 0)
    {
        editor.viewMan->handleMouseDown({std::round(from.x), std::round(from.y)}, buttons);
        editor.viewMan->handleMouseDrag({std::round(to.x), std::round(to.y)}, buttons);
        editor.viewMan->handleMouseUp({std::round(to.x), std::round(to.y)}, buttons);
    }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
};

TEST_F(EQViewsOnTheEngine, DraggingAHandleSetsTheBoundCutoffAndGain)
{
    auto* eq = control<AM_View_EQView>("Lines");
    ASSERT_NE(eq, nullptr);
    const int cutoff1 = index("QDXc1", "Cut");
    const int resonance1 = index("QDXc1", "Res");
    const int gain = index("QDX2", "DyOu1");
    const int cutoff2 = index("QDXc2", "Cut");
    ASSERT_TRUE(cutoff1 >= 0 && resonance1 >= 0 && gain >= 0 && cutoff2 >= 0);
    // The view shows the engine's values.
    EXPECT_FLOAT_EQ(eq->baseValue(eq->frequencyPort(0)), 40.0f);
    EXPECT_FLOAT_EQ(eq->baseValue(eq->frequencyPort(1)), 70.0f);
    const float resonanceBefore = engineValue(resonance1);

    // Band 1's handle to frequency 30 and +6 dB: x + 10 + 2 x 30, y + 10 + 2 x (24 - 6).
    const AM_Rect b = eq->getBounds();
    const AM_Rect h = eq->handleRect(0);
    gesture({h.x + h.width / 2.0f, h.y + h.height / 2.0f}, {b.x + 70.0f, b.y + 46.0f});
    EXPECT_FLOAT_EQ(engineValue(cutoff1), 30.0f);
    EXPECT_FLOAT_EQ(engineValue(gain), 6.0f);
    EXPECT_FLOAT_EQ(engineValue(cutoff2), 70.0f) << "the other band is untouched";
    EXPECT_FLOAT_EQ(engineValue(resonance1), resonanceBefore);

    // The right button drags the same handle's Q: 25 pixels up is 25 more resonance.
    const AM_Rect q = eq->handleRect(0);
    const AM_Point at{q.x + q.width / 2.0f, q.y + q.height / 2.0f};
    gesture(at, {at.x, at.y - 25.0f}, AM_Input_Secondary);
    EXPECT_FLOAT_EQ(engineValue(resonance1), resonanceBefore + 25.0f);
    EXPECT_FLOAT_EQ(engineValue(cutoff1), 30.0f);

    // Each drag is one undo step.
    editor.viewMan->undo();
    EXPECT_FLOAT_EQ(engineValue(resonance1), resonanceBefore);
    editor.viewMan->undo();
    EXPECT_FLOAT_EQ(engineValue(cutoff1), 40.0f);
    EXPECT_FLOAT_EQ(engineValue(gain), 0.0f);
    EXPECT_FLOAT_EQ(eq->baseValue(eq->frequencyPort(0)), 40.0f);
}

TEST_F(EQViewsOnTheEngine, Picture)
{
    auto* eq = control<AM_View_EQView>("Lines");
    auto* six = control<AM_View_EQ6_View>("Six");
    ASSERT_TRUE(eq && six);
    AM_Colour background(nullptr, nullptr, 0x1c2026ffu), border(nullptr, nullptr, 0x8890a0ffu),
        value(nullptr, nullptr, 0x40c8ffffu), meter(nullptr, nullptr, 0xffa040ffu);
    for (AM_EQCurveView* v : {static_cast<AM_EQCurveView*>(eq), static_cast<AM_EQCurveView*>(six)})
    {
        v->setColour(&background, AM_EQCurveView::kColourBackground);
        v->setColour(&border, AM_EQCurveView::kColourBorder);
        v->setColour(&value, AM_EQCurveView::kColourValue);
        v->setColour(&meter, AM_EQCurveView::kColourMeter);
    }
    auto set = [](AM_EQCurveView* v, int port, float x) { v->setParameterValue(port, &x); };
    // The four-band view: a low shelf cut, a narrow boost, a wide dip, a high shelf lift, output +3; the modulated
    // curve a little apart.
    const float eqValues[13] = {30, 45, 65, 85, -6, 9, -5, 7, 40, 80, 10, 50, 3};
    for (int p = 0; p < 13; ++p)
    {
        set(eq, p, eqValues[p]);
        set(eq, eq->meterPort(p), eqValues[p] + (p < 4 ? 4.0f : 0.0f));
    }
    // The six-band view in its equaliser mode.
    const float sixValues[19] = {15, 30, 45, 60, 75, 90, 4, -8, 10, -4, 6, -3, 30, 60, 20, 90, 40, 30, 0};
    for (int p = 0; p < 19; ++p)
    {
        set(six, p, sixValues[p]);
        set(six, six->meterPort(p), sixValues[p]);
    }
    const AM_Rect rect{0.0f, 0.0f, 480.0f, 150.0f};
    editor.viewMan->context->clear();
    editor.viewMan->render(rect);
    AM_AGG_Context& picture = *editor.viewMan->context;
    EXPECT_EQ(golden::compare("tests/gui/golden/eq_views.png", picture.getPixels(), picture.getWidth(),
                              picture.getHeight()),
              "");
    for (AM_EQCurveView* v : {static_cast<AM_EQCurveView*>(eq), static_cast<AM_EQCurveView*>(six)})
        for (int slot = 0; slot < 4; ++slot)
            v->setColour(nullptr, slot);
}
} // namespace
