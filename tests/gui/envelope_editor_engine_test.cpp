// The envelope editor on the product engine: the editor bound to the first envelope module's curve and play
// position by a GUI script. A point inserted with Alt-click, dragged and released changes the curve the engine
// plays: a held note rendered through the engine reaches the point's level at the point's time. A golden picture
// shows the editor with both envelopes.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_MultiStage.h"
#include "product/AM_MultiStage.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='MultiStage' name='Envelopes' bounds='20 20 400 150' parent='root'\n"
                       "PARAMETER control='Envelopes' port='MSEG1' module='MSEG1' parameter='Env'\n"
                       "PARAMETER control='Envelopes' port='MSEG2' module='MSEG2' parameter='Env'\n"
                       "PARAMETER control='Envelopes' port='Phase1' module='MSEG1' parameter='Phs'\n";

class EnvelopeEditorOnTheEngine : public ::testing::Test
{
protected:
    EnvelopeEditorOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        editor.open(AM_Rect{0.0f, 0.0f, 400.0f, 150.0f});
        runFirstEnvelope(editor);
    }
    AM_View_MultiStage* envelopes() { return findControl<AM_View_MultiStage>(*editor.viewMan, "Envelopes"); }
    AM_MultiStage* module() { return dynamic_cast<AM_MultiStage*>(editor.engine->getModuleByName("MSEG1")); }

    // Holds a note and renders sub-block by sub-block; (phase, output) after each.
    std::vector<std::pair<float, float>> render(int subBlocks)
    {
        AM_ProcessInfo* info = editor.engine->getProcessInfo();
        SilentBlocks silence;
        editor.engine->receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 100.0f, 0);
        std::vector<std::pair<float, float>> trace;
        AM_MultiStageState* state = module()->getState();
        for (int b = 0; b < subBlocks; ++b)
        {
            silence.render(*editor.engine);
            trace.emplace_back(state->phaseMeter, info->modBuffers[state->bufferIndex * 16 + 15]);
        }
        return trace;
    }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
};

TEST_F(EnvelopeEditorOnTheEngine, AnInsertedAndDraggedPointChangesWhatTheEnginePlays)
{
    AM_View_MultiStage* env = envelopes();
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->getCurrentEnvelope(), 0);
    // The editor shows the engine's curve: attack to 1 at 2, decay to 0.75 at 7.
    const AM_MSEGData& played = module()->getState()->envelope;
    ASSERT_EQ(std::memcmp(&env->envelope(0), &played, sizeof played), 0);
    const int before = played.lastPoint;

    // Alt-click at time 4.5 inserts a point; dragging it down to level 0.2 and releasing sends the curve.
    const float t = 4.5f;
    ASSERT_FALSE(env->dispatchMouseDown({env->pixelX(t), env->pixelY(0.9f)}, AM_Input_Alt));
    ASSERT_EQ(played.lastPoint, before + 1);
    const AM_Point grab{env->pixelX(t), env->pixelY(env->envelope(0).points[2].value)};
    ASSERT_TRUE(env->dispatchMouseDown(grab, 0));
    env->dispatchMouseDrag({grab.x, env->pixelY(0.2f)}, 0);
    env->dispatchMouseUp({grab.x, env->pixelY(0.2f)}, 0);
    ASSERT_NEAR(played.points[2].time, t, 1e-3f);
    ASSERT_NEAR(played.points[2].value, 0.2f, 0.01f);
    const float level = played.points[2].value;

    // A held note: where the play position passes the point's time, the output is the point's level within one
    // sub-block's change.
    const auto trace = render(2000);
    size_t k = 1;
    while (k < trace.size() && trace[k].first < t)
        ++k;
    ASSERT_LT(k + 1, trace.size()) << "the play position never reached the point";
    const float low = std::min({trace[k - 1].second, trace[k].second, trace[k + 1].second});
    const float high = std::max({trace[k - 1].second, trace[k].second, trace[k + 1].second});
    EXPECT_LE(low, level + 1e-3f);
    EXPECT_GE(high, level - 1e-3f);
    EXPECT_LT(high, 0.5f) << "the old curve was above 0.8 there";
}

TEST_F(EnvelopeEditorOnTheEngine, Picture)
{
    AM_View_MultiStage* env = envelopes();
    ASSERT_NE(env, nullptr);
    struct Slot
    {
        int index;
        uint32_t rgba;
    };
    const Slot colours[] = {{AM_View_MultiStage::kBackground, 0x202428FFu}, {AM_View_MultiStage::kBorder, 0x808890FFu},
                            {AM_View_MultiStage::kDot, 0xFFFFFFFFu},        {AM_View_MultiStage::kLine, 0x40C0FFFFu},
                            {AM_View_MultiStage::kText, 0xC0C0C0FFu},       {AM_View_MultiStage::kSelectDot, 0xFF4040FFu},
                            {AM_View_MultiStage::kGrid, 0x50585FFFu},       {AM_View_MultiStage::kLoopRegion, 0x406080FFu},
                            {AM_View_MultiStage::kShadeEnv, 0x607080FFu},   {AM_View_MultiStage::kLoopPoint, 0xFFC040FFu},
                            {AM_View_MultiStage::kPhaseLine, 0x80FF80FFu}};
    std::vector<std::unique_ptr<AM_Colour>> made;
    for (const Slot& s : colours)
    {
        made.push_back(std::make_unique<AM_Colour>(nullptr, nullptr, s.rgba));
        env->setColour(made.back().get(), s.index);
    }
    // Both envelopes in use, the second with a different curve; a bent segment; the play position at 3.
    env->receiveMessage(nullptr, 21, 1, const_cast<char*>("MSEG1"));
    env->receiveMessage(nullptr, 21, 1, const_cast<char*>("MSEG2"));
    env->setVisible(true, 0x2, false);
    env->insertPoint(1.0f, 0.4f);
    env->mouseUp({}, 0);
    env->setVisible(true, 0x1, false);
    env->mouseDoubleClick({}, 0);
    const AM_Rect rect{0.0f, 0.0f, 400.0f, 150.0f};
    editor.viewMan->context->clear();
    editor.viewMan->render(rect);
    AM_AGG_Context& picture = *editor.viewMan->context;
    EXPECT_EQ(golden::compare("tests/gui/golden/envelope_editor.png", picture.getPixels(), picture.getWidth(),
                              picture.getHeight()),
              "");
    for (const Slot& s : colours)
        env->setColour(nullptr, s.index);
}
} // namespace
