// The wave editor and its order strip laid out by a GUI script on a view interface that holds the wave blocks: the
// script binds the editor's four ports and attaches the strip by name, the idle tick fetches the thumbnails, and
// presses through the editor's input change the blocks behind the view interface; undo takes back a drag, a menu
// command and a strip operation, each as one step.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_MultiOrder.h"
#include "gui/controls/AM_View_Multipoint.h"
#include "gui/controls/wave_test_kit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace editor_test;
using namespace wave_test;

namespace
{
const char kScript[] = "CONTROL type='MultiPoint' name='Waves' bounds='0 0 210 110' parent='root'\n"
                       "PARAMETER control='Waves' port='Curve' module='Main' parameter='Crv'\n"
                       "PARAMETER control='Waves' port='Wavetables' module='Main' parameter='Wav'\n"
                       "PARAMETER control='Waves' port='Select' module='Main' parameter='Sel'\n"
                       "PARAMETER control='Waves' port='Mode' module='Main' parameter='Mod'\n"
                       "CONTROL type='MultiOrder' name='Order' bounds='0 120 230 16' parent='root'\n"
                       "PROPERTY control='Order' name='clientmultipoint' id='1' value='Waves'\n";

class WaveEditorFromAScript : public ::testing::Test
{
protected:
    WaveEditorFromAScript()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        AM_WaveCurveBlock b = defaultPoints();
        for (int w = 0; w < 16; ++w)
            b.level[w * 32 + 1] = 0.05f * static_cast<float>(w);
        waves.curve() = b;
        viewMan = std::make_unique<HeadlessViewMan>(&waves);
        waves.build(viewMan.get());
        AM_PluginInfo info;
        std::strncpy(info.productName, "QDX2", sizeof info.productName - 1);
        info.editorFlag = 0; // play mode, not design mode
        viewMan->setProcessDescription(info);
        viewMan->setPath(3, home.scripts().c_str());
        viewMan->setPath(4, (home.root + "/Images/").c_str());
        viewMan->setPath(5, (home.root + "/Fonts/").c_str());
        AM_Rect window{0.0f, 0.0f, 240.0f, 140.0f};
        viewMan->openEditor(window);
        AM_ViewControl* root = viewMan->getRootPane();
        wave = root ? dynamic_cast<AM_View_Multipoint*>(root->findByName("Waves")) : nullptr;
        strip = root ? dynamic_cast<AM_View_MultiOrder*>(root->findByName("Order")) : nullptr;
    }
    ~WaveEditorFromAScript() override { viewMan.reset(); }

    // A press, a drag and a release through the editor's input.
    void drag(AM_Point from, AM_Point to, uint32_t flags = 0)
    {
        viewMan->handleMouseDown(from, flags);
        viewMan->handleMouseDrag(to, flags);
        viewMan->handleMouseUp(to, flags);
    }
    float q(int w) { return waves.curve().level[w * 32 + 1]; }

    LogCapture log;
    ScratchHome home;
    WaveInterface waves;
    std::unique_ptr<HeadlessViewMan> viewMan;
    AM_View_Multipoint* wave = nullptr;
    AM_View_MultiOrder* strip = nullptr;
};

TEST_F(WaveEditorFromAScript, ScriptAttachesTheStripAndEditsUndoAsOneStepEach)
{
    ASSERT_NE(wave, nullptr) << log.collected();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getClient(), wave);
    EXPECT_EQ(wave->getClient(), strip);
    EXPECT_FLOAT_EQ(wave->curveBlock().level[7 * 32 + 1], 0.35f) << "the editor holds the block";

    // The idle tick fetches the thumbnails, one a tick.
    for (int k = 0; k < 40; ++k)
        viewMan->idle();
    for (int w = 0; w < 16; ++w)
        EXPECT_FALSE(strip->isMarked(w)) << w;

    // Point 2 of wave 0, (0.5, 0) at (105, 55), dragged down to level 0.4; undo takes it back.
    drag({105.0f, 55.0f}, {105.0f, 75.0f});
    EXPECT_NEAR(waves.curve().level[2], 0.4f, 1e-5f);
    viewMan->undo();
    EXPECT_FLOAT_EQ(waves.curve().level[2], 0.0f);
    EXPECT_FLOAT_EQ(wave->curveBlock().level[2], 0.0f) << "the editor follows";
    viewMan->redo();
    EXPECT_NEAR(waves.curve().level[2], 0.4f, 1e-5f);

    // "distribute all" from the point menu is one step.
    EXPECT_FALSE(viewMan->handleMouseDown({60.0f, 10.0f}, AM_Input_Secondary));
    int item = -1;
    for (int i = 1; viewMan->getMenuItem(i); ++i)
        if (viewMan->getMenuItem(i)->command == static_cast<int32_t>((45u << 16) | 5u))
            item = i;
    ASSERT_GT(item, 0);
    viewMan->pickMenuItem(item);
    EXPECT_NEAR(waves.curve().position[1], 0.25f, 1e-6f);
    viewMan->undo();
    EXPECT_FLOAT_EQ(waves.curve().position[1], 0.1f);

    // Control+Alt on the strip's thumbnail 9 copies the current wave (0) onto it; undo brings wave 9 back.
    const AM_Rect& r = strip->thumbnailRect(9);
    const AM_Point thumbnail{r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    viewMan->handleMouseDown(thumbnail, AM_Input_Control | AM_Input_Alt);
    viewMan->handleMouseUp(thumbnail, AM_Input_Control | AM_Input_Alt);
    EXPECT_FLOAT_EQ(q(9), q(0));
    viewMan->undo();
    EXPECT_FLOAT_EQ(q(9), 0.45f);
}
} // namespace
