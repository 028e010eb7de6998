// A GUI script with a pane of two layers and a layer selector, opened headless: a click on the second tab shows
// the second layer, as the user sees it.

#include "gui/editor_test_kit.h"

#include "gui/controls/AM_View_Pane.h"
#include "support/golden_png.h"

#include <gtest/gtest.h>

namespace
{
using namespace editor_test;

// The two layers are named by ids 0 and 1, while layerMask has one bit per layer: 1 puts AmpPanel
// on layer 0 and 2 puts FilterPanel on layer 1. The clientpane line ties the tabs to Env by name
// and stands after the line that creates Env.
const char kScript[] =
    "CONTROL type='Pane' name='Back' bounds='0 0 300 200' parent='root'\n"
    "PROPERTY control='Back' name='colours' id='0' value='white'\n"
    "CONTROL type='LayerSelector' name='Tabs' bounds='10 10 280 18' parent='Back'\n"
    "PROPERTY control='Tabs' name='colours' id='0' value='greyC0'\n"
    "PROPERTY control='Tabs' name='colours' id='1' value='black'\n"
    "PROPERTY control='Tabs' name='colours' id='2' value='black'\n"
    "PROPERTY control='Tabs' name='colours' id='3' value='orange'\n"
    "PROPERTY control='Tabs' name='colours' id='4' value='white'\n"
    "CONTROL type='Pane' name='Env' bounds='10 34 280 156' parent='Back'\n"
    "PROPERTY control='Env' name='colours' id='0' value='greyA0'\n"
    "PROPERTY control='Env' name='colours' id='1' value='black'\n"
    "PROPERTY control='Env' name='layer' id='0' value='Amp'\n"
    "PROPERTY control='Env' name='layer' id='1' value='Filter'\n"
    "CONTROL type='Pane' name='AmpPanel' bounds='20 20 120 60' parent='Env' layerMask='1'\n"
    "PROPERTY control='AmpPanel' name='colours' id='0' value='red'\n"
    "CONTROL type='Pane' name='FilterPanel' bounds='140 70 120 60' parent='Env' layerMask='2'\n"
    "PROPERTY control='FilterPanel' name='colours' id='0' value='blue'\n"
    "PROPERTY control='Tabs' name='clientpane' id='1' value='Env'\n";

TEST(EditorLayers, ClickOnTheSecondTabShowsTheSecondLayer)
{
    ScratchHome home;
    writeFile(home.scripts() + "QDX2.txt", kScript);
    Editor editor(home);
    // Set before open, because the engine's scale is read while the editor opens. Zero leaves the
    // scale at 1, so the click positions below are plain script pixels.
    editor.viewInterface->setCore("GScale", 0.0f);
    const AM_Rect rect = editor.open();
    auto* env = dynamic_cast<AM_View_Pane*>(editor.viewMan->getRootPane()->findByName("Env"));
    ASSERT_NE(env, nullptr);
    // The starting layer is pinned down so that the 1 expected later can only come from the click.
    ASSERT_EQ(env->getCurrentLayer(), 0);

    // The second of two tabs of the 280-pixel strip at x 10.
    editor.viewMan->handleMouseDown({220, 18}, 0);
    // Two tabs share 280 pixels, 140 each, so the second runs from x 150 to 290 and 220 is its
    // middle; y 18 lies inside the strip's 10 to 28.
    editor.viewMan->handleMouseUp({220, 18}, 0);
    EXPECT_EQ(env->getCurrentLayer(), 1);
    editor.viewMan->render(rect);
    const AM_AGG_Context& c = *editor.viewMan->context;
    EXPECT_EQ(golden::compare("tests/gui/golden/editor_layers.png", c.getPixelMap().bits(), c.getWidth(),
                              c.getHeight()),
              "");
}

} // namespace
