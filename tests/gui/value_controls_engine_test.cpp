// The value controls end to end: a GUI script lays out a knob, a slider, an XY pad and a fader box bound to a
// delay line's time and feedback and to two line filter cutoffs of the product engine. Presses, drags and the
// wheel at window points go through the view manager; they change exactly those engine parameters by the
// amounts the controls' drag rules give, each inside a begin/end edit gesture, and undo restores each.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_FaderBox.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_XY.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

// The adapters' view interface, recording the edit gestures it passes to the host.
class GestureInterface : public EngineInterface
{
public:
    using EngineInterface::EngineInterface;
    void setEditGesture(int index, bool begin) override { gestures.push_back((begin ? "+" : "-") + std::to_string(index)); }
    std::vector<std::string> gestures;
};

class ValueControlsOnTheEngine : public ::testing::Test
{
protected:
    ValueControlsOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        viewMan.setProcessDescription(*engine->getPluginInfo());
        viewMan.setPath(3, home.scripts().c_str());
        viewMan.setPath(4, (home.root + "/Images/").c_str());
        viewMan.setPath(5, (home.root + "/Fonts/").c_str());
        AM_Rect rect{0.0f, 0.0f, 450.0f, 200.0f};
        viewMan.openEditor(rect);
    }
    template <class T> T* control(const char* name) { return findControl<T>(viewMan, name); }
    int index(const char* module, const char* name) { return parameterIndex(viewInterface, module, name); }
    float engineValue(int i) { return engine->getParameterValue(i, false); }
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (int i = 0; i < engine->getNumParameters(false); ++i)
            values.push_back(engine->getParameterInfo(i, false)->baseType() == k_meter ? 0.0f : engineValue(i));
        return values;
    }
    void expectValues(const std::vector<float>& expected)
    {
        const std::vector<float> now = allValues();
        ASSERT_EQ(now.size(), expected.size());
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_NEAR(now[i], expected[i], 1e-3f) << engine->getParameterInfo(static_cast<int>(i), false)->longName;
    }
    // A press, a drag and the release at window points (GUI scale 1; whole pixels, as a window gives them).
    void gesture(AM_Point from, AM_Point to)
    {
        from = {std::round(from.x), std::round(from.y)};
        to = {std::round(to.x), std::round(to.y)};
        viewMan.handleMouseDown(from, 0);
        viewMan.handleMouseDrag(to, 0);
        viewMan.handleMouseUp(to, 0);
    }
    std::vector<std::string> takeGestures()
    {
        std::vector<std::string> out;
        out.swap(viewInterface.gestures);
        return out;
    }
    static std::string begin(int i) { return "+" + std::to_string(i); }
    static std::string end(int i) { return "-" + std::to_string(i); }

    LogCapture log;
    ScratchHome home;
    static std::unique_ptr<QDX2_AudioMan> setUpEngine()
    {
        auto made = std::make_unique<QDX2_AudioMan>(static_cast<AM_ProductCode>(0x51445832));
        made->setup();
        return made;
    }

    std::unique_ptr<QDX2_AudioMan> engine = setUpEngine();
    GestureInterface viewInterface{engine.get()};
    HeadlessViewMan viewMan{&viewInterface};
};

TEST_F(ValueControlsOnTheEngine, EditsReachExactlyTheBoundParametersAndUndoRestoresThem)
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
    EXPECT_FLOAT_EQ(knob->getKnobValue(), engineValue(time));

    const std::vector<float> start = allValues();
    std::vector<float> expected = start;
    std::vector<std::vector<float>> steps;

    // Knob on 1..2000 ms (drag scale 10): a vertical drag of 50 px down takes 250 ms off.
    const AM_Rect k = knob->getBounds();
    gesture({k.x + 14, k.y + 14}, {k.x + 14, k.y + 14 + 50});
    expected[static_cast<size_t>(time)] -= 250.0f;
    expectValues(expected);
    EXPECT_EQ(takeGestures(), (std::vector<std::string>{begin(time), end(time)}));
    steps.push_back(expected);

    // Slider on -100..100 over a 101 px track: 1 per pixel of relative drag.
    const AM_Rect s = slider->getBounds();
    gesture({s.x + 12, s.y + 70}, {s.x + 12, s.y + 40});
    expected[static_cast<size_t>(feedback)] += 30.0f;
    expectValues(expected);
    EXPECT_EQ(takeGestures(), (std::vector<std::string>{begin(feedback), end(feedback)}));
    steps.push_back(expected);

    // A click in the pad's centre puts both cutoffs (0..150) in the middle.
    const AM_Rect p = pad->getBounds();
    gesture({p.x + 83, p.y + 83}, {p.x + 83, p.y + 83});
    expected[static_cast<size_t>(cutoff1)] = 75.0f;
    expected[static_cast<size_t>(cutoff2)] = 75.0f;
    expectValues(expected);
    EXPECT_EQ(takeGestures(), (std::vector<std::string>{begin(cutoff1), begin(cutoff2), end(cutoff1), end(cutoff2)}));
    EXPECT_FLOAT_EQ(faders->getFaderValue(0), 75.0f); // the box shows the cutoffs it shares with the pad
    steps.push_back(expected);

    // The wheel on the fader box belongs to its parent: no fader moves, no gesture.
    const AM_Rect f = faders->getBounds();
    viewMan.handleMouseWheel({f.x + 20, f.y + 50}, 0, 1.0f);
    for (int i = 0; i <= AM_ViewMan::kWheelTicks; ++i)
        viewMan.idle();
    expectValues(expected);
    EXPECT_TRUE(takeGestures().empty());

    // The wheel on the knob: one step of its drag scale, as one gesture.
    viewMan.handleMouseWheel({k.x + 14, k.y + 14}, 0, 1.0f);
    for (int i = 0; i <= AM_ViewMan::kWheelTicks; ++i)
        viewMan.idle();
    expected[static_cast<size_t>(time)] += 10.0f;
    expectValues(expected);
    EXPECT_EQ(takeGestures(), (std::vector<std::string>{begin(time), end(time)}));

    // Undo walks back step by step.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    {
        viewMan.undo();
        expectValues(*step);
    }
    viewMan.undo();
    viewMan.undo();
    viewMan.undo();
    expectValues(start);
}

TEST_F(ValueControlsOnTheEngine, AControlOnAParameterPastTheTableDrawsAndIgnoresInput)
{
    auto* knob = control<AM_View_Knob>("Time");
    ASSERT_NE(knob, nullptr);
    AM_ParameterInfo past = *viewInterface.findParameter("QDXc1", "MS");
    past.index = engine->getNumParameters(false) + 5;
    knob->connectPort(0, &past);
    const std::vector<float> before = allValues();
    const AM_Rect k = knob->getBounds();
    gesture({k.x + 14, k.y + 14}, {k.x + 14, k.y - 100});
    viewMan.handleMouseWheel({k.x + 14, k.y + 14}, 0, 3.0f);
    viewMan.handleMouseDoubleClick({k.x + 14, k.y + 14}, 0);
    EXPECT_EQ(allValues(), before);
    viewMan.render(AM_Rect{0.0f, 0.0f, 450.0f, 200.0f});
    // The wheel's edit ends (and its undo step closes) while the record it names is still there.
    viewMan.endRunningGestures();
}

} // namespace
