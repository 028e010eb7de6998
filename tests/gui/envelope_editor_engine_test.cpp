// The envelope editor on the product engine: the editor bound to the first envelope module's curve and play
// position by a GUI script. A point inserted with Alt-click, dragged and released changes the curve the engine
// plays: a held note rendered through the engine reaches the point's level at the point's time. A golden picture
// shows the editor with both envelopes.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_MultiStage.h"
#include "product/AM_MultiStage.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "gui/render/AM_Graphic.h"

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

// The two envelope editors of the shipped look on its Envelopes page, each on its own envelope module, used as a
// musician uses them: clicks, drags and menus through the view manager.
class EnvelopePageOfTheShippedLook : public ::testing::Test
{
protected:
    EnvelopePageOfTheShippedLook()
    {
        copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
        editor.viewInterface->setCore("GScale", 0.0f);
        editor.viewInterface->setCore("PAGE", 5.0f);
        rect = editor.open(AM_Rect{0.0f, 0.0f, 2000.0f, 2000.0f});
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 12; ++i)
            editor.viewMan->idle();
    }
    AM_View_MultiStage* envelopeEditor(int number)
    {
        return findControl<AM_View_MultiStage>(*editor.viewMan, number == 1 ? "EnvEdit1" : "EnvEdit2");
    }
    // The block the envelope module plays.
    const AM_MSEGData& played(int number)
    {
        auto* module = dynamic_cast<AM_MultiStage*>(editor.engine->getModuleByName(number == 1 ? "MSEG1" : "MSEG2"));
        return module->getState()->envelope;
    }
    void click(const AM_Point& at, uint32_t flags = 0)
    {
        editor.viewMan->handleMouseDown(at, flags);
        editor.viewMan->handleMouseUp(at, flags);
    }
    void drag(const AM_Point& from, const std::vector<AM_Point>& path, uint32_t flags = 0)
    {
        editor.viewMan->handleMouseDown(from, flags);
        for (const AM_Point& p : path)
            editor.viewMan->handleMouseDrag(p, flags);
        editor.viewMan->handleMouseUp(path.empty() ? from : path.back(), flags);
    }
    // A point on segment s of the current envelope, away from its points.
    static AM_Point onSegment(AM_View_MultiStage& env, int s)
    {
        const AM_MSEGData& e = env.envelope(env.getCurrentEnvelope());
        const float x = env.pixelX((e.points[s].time + e.points[s + 1].time) * 0.5f);
        const AM_Rect plot = env.plotRect();
        for (float y = plot.y; y <= plot.y + plot.height; y += 0.5f)
            if (env.findSegmentAt({x, y}) == s && env.findPointAt({x, y}) < 0)
                return {x, y};
        ADD_FAILURE() << "segment " << s << " not found";
        return {};
    }

    ScratchHome home;
    Editor editor{home};
    AM_Rect rect{};
};

TEST_F(EnvelopePageOfTheShippedLook, EachEditorShowsItsOwnEnvelopeInUse)
{
    AM_View_MultiStage* first = envelopeEditor(1);
    AM_View_MultiStage* second = envelopeEditor(2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getCurrentEnvelope(), 0);
    EXPECT_EQ(second->getCurrentEnvelope(), 1);
    EXPECT_EQ(std::memcmp(&second->envelope(1), &played(2), sizeof(AM_MSEGData)), 0) << "the second envelope";

    // Line 1's cutoff follows envelope 2 alone.
    const float source = static_cast<float>(editor.engine->getModSourceIndex("MSEG2"));
    editor.viewInterface->setParameter(parameterIndex(*editor.viewInterface, "QDXc1", "FS1"), &source);
    SilentBlocks silence;
    for (int i = 0; i < 4; ++i)
        silence.render(*editor.engine);
    settle();
    EXPECT_TRUE(second->isInUse(1));
    EXPECT_FALSE(first->isInUse(0));
    // Envelope 2 in the line colour, envelope 1 in the colour of unused envelopes.
    editor.viewMan->render(rect);
    const AM_AGG_Context& c = *editor.viewMan->context;
    EXPECT_EQ(golden::compare("tests/gui/golden/product_envelope_2_in_use.png", c.getPixelMap().bits(), c.getWidth(),
                              c.getHeight()),
              "");
}

// The buttons in the strip along the bottom of the editor choose how a dragged point moves; the chosen one is
// drawn over the others, which show dimmed.
TEST_F(EnvelopePageOfTheShippedLook, EachDragModeButtonSwitchesTheMode)
{
    AM_View_MultiStage* env = envelopeEditor(1);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->getDragMode(), 1) << "as shipped";
    AM_Graphic* button = env->getGraphic(1);
    ASSERT_NE(button, nullptr);
    const AM_Rect b = env->getBounds();
    const int stripX = static_cast<int>(b.x);
    const int stripY = static_cast<int>(b.y + b.height) - 18;
    const int stripW = 100;
    const int stripH = 18;
    std::vector<uint8_t> strips;
    for (int mode : {0, 2, 1})
    {
        const float x = b.x + 10.0f + (static_cast<float>(mode) + 0.5f) * button->getWidth();
        click({x, b.y + b.height - 8.0f});
        EXPECT_EQ(env->getDragMode(), mode);
        EXPECT_EQ(played(1).editorSettings & 7, mode) << "kept in the engine's block";
        settle();
        editor.viewMan->render(rect);
        const AM_AGG_Context& c = *editor.viewMan->context;
        for (int y = stripY; y < stripY + stripH; ++y)
        {
            const uint8_t* row = c.getPixelMap().bits() + (static_cast<size_t>(y) * c.getWidth() + stripX) * 4;
            strips.insert(strips.end(), row, row + stripW * 4);
        }
    }
    // Modes 0, 2 and 1, one strip under the other.
    EXPECT_EQ(golden::compare("tests/gui/golden/product_envelope_drag_modes.png", strips.data(), stripW, stripH * 3),
              "");
}

// With the shipped drag mode 1 and unit snap 4: point 1 moved to about 2.06 with Shift (no snap), then point 2
// dragged onto it would snap to 2.0, before point 1; it stays at point 1's time instead, which the engine plays.
TEST_F(EnvelopePageOfTheShippedLook, ASnappedPointStaysAfterItsNeighbourAsTheEnginePlaysIt)
{
    AM_View_MultiStage* env = envelopeEditor(1);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->getDragMode(), 1);
    const AM_MSEGData& mine = env->envelope(0);
    ASSERT_GE(mine.lastPoint, 2);

    // Unit snap 4 from the background menu (a right click away from the curve).
    editor.viewMan->handleMouseDown({env->pixelX(14.0f), env->pixelY(0.95f)}, AM_Input_Secondary);
    editor.viewMan->pickMenuItem(editor.viewMan->getMenu().findItem("Unit snap 4"));
    ASSERT_EQ(env->getUnitSnap(), 4.0f);

    auto grab = [&](int p) { return AM_Point{env->pixelX(mine.points[p].time), env->pixelY(mine.points[p].value)}; };
    drag(grab(1), {{env->pixelX(2.06f), grab(1).y}}, AM_Input_Shift);
    // Between two snap steps, nearer the lower one (on whole pixels of the pointer).
    ASSERT_GT(mine.points[1].time, 2.0f);
    ASSERT_LT(mine.points[1].time, 2.125f);
    drag(grab(2), {{env->pixelX(mine.points[1].time), grab(2).y}});
    EXPECT_GE(mine.points[2].time, mine.points[1].time);
    for (int p = 0; p <= mine.lastPoint; ++p)
        EXPECT_EQ(mine.points[p].time, played(1).points[p].time) << "point " << p;
}

// A bend drag adds up its curvature beyond the range and uses it clamped: up by 3, then down by 1 leaves the
// segment fully bent (1), not straight.
TEST_F(EnvelopePageOfTheShippedLook, BendTotalsAddUpBeforeTheyAreClamped)
{
    AM_View_MultiStage* env = envelopeEditor(1);
    ASSERT_NE(env, nullptr);
    const AM_Point from = onSegment(*env, 0);
    drag(from, {{from.x, from.y - 300.0f}, {from.x, from.y - 200.0f}});
    EXPECT_EQ(env->envelope(0).points[0].curveB, 1.0f);
    EXPECT_EQ(played(1).points[0].curveB, 1.0f);
}
} // namespace
