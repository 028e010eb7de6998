// The product's first editor page as it ships (the data folder's GUI script), opened by the VST 2.4 editor in a
// host window under Xvfb: its size, a screenshot of the window against the golden picture, and a drag on a
// line's pan knob sent as X input.

#include "../vst2/vst2_test_host.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "support/golden_png.h"
#include "vst2/AM_VST_Editor.h"

#include <filesystem>

#include "editor_walk.h"
#include "vst2_editor_x11_fixture.h"
#include "x11_test_kit.h"

namespace
{

using EditorPageX11Test = Vst2ShippedEditorX11Test;

// The rect the editor answers through effEditGetRect is the reference here: it is checked against
// the scaled page size, then against the last size asked of the host.
TEST_F(EditorPageX11Test, FirstPageOpensAtTheScriptSizeAndLooksAsItShould)
{
    ERect* rect = nullptr;
    dispatch(effect, effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    const float scale = editor()->getViewMan()->getGuiScale();
    // The cast drops any fraction of the scaled size: at scale 1.5 the 760 x 464 page gives 1140 x
    // 696.
    EXPECT_EQ(rect->right - rect->left, static_cast<int>(760 * scale));
    EXPECT_EQ(rect->bottom - rect->top, static_cast<int>(464 * scale));
    EXPECT_FALSE(editor()->getViewMan()->isMessagePaneShown());
    EXPECT_EQ(host.sizeRequests.back(), std::make_pair(rect->right - rect->left, rect->bottom - rect->top));

    const Window child = hostWindow->children().at(0);
    int width = 0;
    int height = 0;
    // The screenshot call fills in width and height, and the comparison takes its dimensions from
    // them. An empty result means there are no pixels to compare, so the test stops before that.
    const std::vector<uint8_t> shot = hostWindow->screenshot(child, width, height);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(golden::compare("tests/x11/golden/editor_page.png", shot.data(), width, height), "");
}

TEST_F(EditorPageX11Test, DragOnALinePanKnobChangesItInTheEngineWithBeginAndEndEdit)
{
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    AM_ViewControl* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("Pan2"));
    ASSERT_NE(knob, nullptr);
    int x = 0;
    int y = 0;
    editor_walk::windowPoint(vm, knob->getBounds(), x, y);
    // The knob must be the topmost control at this point, or the press would go to another one and
    // the checks below would say nothing about the knob.
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    const AM_ParameterInfo* pan = vst->getAudioMan()->findParameter("QDXc2", "Pan");
    ASSERT_NE(pan, nullptr);
    const float before = vst->getAudioMan()->getParameterValue(pan->index, false);
    // Forget edits logged before the drag, so that the front of the log is the drag's own begin.
    host.editLog.clear();
    const Window child = hostWindow->children().at(0);
    hostWindow->send(child, ButtonPress, x, y);
    // Window y grows downwards, so y - 20 is a drag upwards, which must raise the value.
    // Button1Mask marks the button as held during the move.
    hostWindow->send(child, MotionNotify, x, y - 20, 1, Button1Mask);
    hostWindow->send(child, ButtonRelease, x, y - 20, 1, Button1Mask);
    idle(3);
    EXPECT_GT(vst->getAudioMan()->getParameterValue(pan->index, false), before);
    // The host's log names a parameter by its publishedIndex, while the engine's calls above take
    // its index.
    const std::string id = std::to_string(pan->publishedIndex);
    // A begin, at least one automate and an end; this also guards the indexed reads below.
    ASSERT_GE(host.editLog.size(), 3u);
    EXPECT_EQ(host.editLog.front(), "begin " + id);
    EXPECT_EQ(host.editLog[1].rfind("automate " + id, 0), 0u);
    EXPECT_EQ(host.editLog.back(), "end " + id);
}

TEST_F(EditorPageX11Test, RightClickOnAKnobOpensItsMenuWindowAndAnItemRunsItsCommand)
{
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    AM_ViewControl* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("Time3"));
    ASSERT_NE(knob, nullptr);
    int x = 0;
    int y = 0;
    editor_walk::windowPoint(vm, knob->getBounds(), x, y);
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    const Window child = hostWindow->children().at(0);
    host.clearEdits();
    // Button 3 is the right mouse button in X.
    hostWindow->click(child, x, y, 3);
    idle(2);
    ASSERT_EQ(hostWindow->popups().size(), 1u);
    // The press changes nothing: the host hears of no edit (a host may take one for a touch of its lane).
    EXPECT_EQ(host.editLog, std::vector<std::string>{});
    AM_PopupMenuWindow* menu = vm->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    // The row is found by its text, so the menu's order may change; -1 stays when no row matches.
    int row = -1;
    for (size_t r = 0; r < menu->getRows(0).size(); ++r)
        if (menu->getRows(0)[r].text == "MidiLearn")
            row = static_cast<int>(r);
    ASSERT_GE(row, 0);
    int mx = 0;
    int my = 0;
    // The centre is used as a point in the popup's own window, not in the editor's.
    ASSERT_TRUE(menu->rowCentre(0, row, mx, my));
    hostWindow->send(hostWindow->popups()[0], MotionNotify, mx, my);
    hostWindow->click(hostWindow->popups()[0], mx, my);
    idle(3);
    EXPECT_TRUE(hostWindow->popups().empty());
    // The knob's learn command reached the engine: "MidiC" holds {the knob's parameter, on}.
    AM_AudioMan* engine = vst->getAudioMan();
    const AM_ParameterInfo* time = engine->findParameter("QDXc3", "MS");
    const AM_ParameterInfo* learn = engine->findParameter("PCore", "MidiC");
    ASSERT_TRUE(time && learn);
    // The value is read as 32-bit integers, and the first is compared with the engine's index, not
    // the published one.
    const auto* block = static_cast<const int32_t*>(engine->getParameterValueComplex(learn->index));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], time->index);
    EXPECT_EQ(block[1], 1);
}

} // namespace
