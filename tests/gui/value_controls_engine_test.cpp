// The value controls end to end: a GUI script lays out a knob, a slider, an XY pad and a fader box bound to a
// delay line's time and feedback and to two line filter cutoffs of the product engine; edits on the controls
// change exactly those engine parameters by the amounts the controls' drag rules give, and the controls that
// share a parameter follow each other.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_FaderBox.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_XY.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='Knob' name='Time' bounds='10 10 28 28' parent='root'\n"
                       "PARAMETER control='Time' port='Knob Value' module='QDXc1' parameter='MS'\n"
                       "CONTROL type='Slider' name='Feedback' bounds='50 10 24 103' parent='root'\n"
                       "PARAMETER control='Feedback' port='Slider Value' module='QDXc1' parameter='FB1'\n"
                       "CONTROL type='XY' name='Cutoffs' bounds='90 10 167 167' parent='root'\n"
                       "PARAMETER control='Cutoffs' port='X Value' module='QDXc1' parameter='Cut'\n"
                       "PARAMETER control='Cutoffs' port='Y Value' module='QDXc2' parameter='Cut'\n"
                       "CONTROL type='FaderBox16' name='Faders' bounds='270 10 161 103' parent='root'\n"
                       "PARAMETER control='Faders' port='Value 1' module='QDXc1' parameter='Cut'\n"
                       "PARAMETER control='Faders' port='Value 2' module='QDXc2' parameter='Cut'\n";

class ValueControlsOnTheEngine : public ::testing::Test
{
protected:
    ValueControlsOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        editor.open(AM_Rect{0.0f, 0.0f, 450.0f, 200.0f});
    }
    template <class T> T* control(const char* name)
    {
        AM_ViewControl* root = editor.viewMan->getRootPane();
        return root ? dynamic_cast<T*>(root->findByName(name)) : nullptr;
    }
    int index(const char* module, const char* parameter)
    {
        AM_ParameterInfo* record = editor.viewInterface->findParameter(module, parameter);
        return record ? record->index : -1;
    }
    float engineValue(int i) { return editor.engine->getParameterValue(i, false); }
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (int i = 0; i < editor.engine->getNumParameters(false); ++i)
            values.push_back(editor.engine->getParameterInfo(i, false)->baseType() == k_meter ? 0.0f : engineValue(i));
        return values;
    }
    // A press at from, a drag to to and the release there, as the view manager hands them to the control.
    static void gesture(AM_ViewControl* c, AM_Point from, AM_Point to)
    {
        if (c->dispatchMouseDown(from, 0))
        {
            c->dispatchMouseDrag(to, 0);
            c->dispatchMouseUp(to, 0);
        }
    }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
};

TEST_F(ValueControlsOnTheEngine, EditsReachExactlyTheBoundParameters)
{
    auto* knob = control<AM_View_Knob>("Time");
    auto* slider = control<AM_View_Slider>("Feedback");
    auto* pad = control<AM_View_XY>("Cutoffs");
    auto* faders = control<AM_View_FaderBox>("Faders");
    ASSERT_TRUE(knob && slider && pad && faders);
    const int time = index("QDXc1", "MS");
    const int feedback = index("QDXc1", "FB1");
    const int cutoff1 = index("QDXc1", "Cut");
    const int cutoff2 = index("QDXc2", "Cut");
    ASSERT_TRUE(time >= 0 && feedback >= 0 && cutoff1 >= 0 && cutoff2 >= 0);
    // The controls start at the engine's values.
    EXPECT_FLOAT_EQ(knob->getKnobValue(), engineValue(time));
    EXPECT_FLOAT_EQ(pad->getY(), engineValue(cutoff2));

    std::vector<float> expected = allValues();
    // Knob on 1..2000 ms (drag scale 10): 50 px up adds 250 ms.
    gesture(knob, {24, 60}, {24, 10});
    expected[static_cast<size_t>(time)] += 250.0f;
    // Slider on -100..100 over a 101 px track: 1 per pixel of relative drag.
    gesture(slider, {62, 80}, {62, 50});
    expected[static_cast<size_t>(feedback)] += 30.0f;
    // A click in the pad's centre puts both cutoffs (0..150) in the middle.
    const AM_Rect padBounds = pad->getBounds();
    const AM_Point centre{padBounds.x + 83.0f, padBounds.y + 83.0f};
    gesture(pad, centre, centre);
    expected[static_cast<size_t>(cutoff1)] = 75.0f;
    expected[static_cast<size_t>(cutoff2)] = 75.0f;
    // The wheel on the fader box is its parent's: no fader moves.
    faders->beginWheelEdit();
    faders->mouseWheel({300, 50}, 1.0f, 0);
    faders->endEdit();

    const std::vector<float> after = allValues();
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], expected[i], 1e-3f) << editor.engine->getParameterInfo(static_cast<int>(i), false)->longName;

    // The fader box follows the cutoffs it shares with the pad, and a press on its second fader sets the second
    // cutoff, which the pad then shows.
    EXPECT_FLOAT_EQ(faders->getFaderValue(0), 75.0f);
    EXPECT_FLOAT_EQ(faders->getFaderValue(1), 75.0f);
    const AM_Rect second = faders->cellRect(1);
    const AM_Point threeQuarters{second.x + 2.0f, faders->getBounds().y + 1.0f + 0.25f * 101.0f};
    gesture(faders, threeQuarters, threeQuarters);
    EXPECT_NEAR(engineValue(cutoff2), 112.5f, 1e-3f);
    EXPECT_NEAR(pad->getY(), 112.5f, 1e-3f);
    EXPECT_NEAR(engineValue(cutoff1), 75.0f, 1e-3f);
}

TEST_F(ValueControlsOnTheEngine, AControlOnAParameterPastTheTableDrawsAndIgnoresInput)
{
    auto* knob = control<AM_View_Knob>("Time");
    ASSERT_NE(knob, nullptr);
    AM_ParameterInfo past = *editor.viewInterface->findParameter("QDXc1", "MS");
    past.index = editor.engine->getNumParameters(false) + 5;
    knob->connectPort(0, &past);
    const std::vector<float> before = allValues();
    gesture(knob, {24, 60}, {24, 0});
    knob->mouseWheel({24, 24}, 3.0f, 0);
    knob->mouseDoubleClick({24, 24}, 0);
    EXPECT_EQ(allValues(), before);
    editor.viewMan->render(AM_Rect{0.0f, 0.0f, 450.0f, 200.0f});
}

} // namespace
