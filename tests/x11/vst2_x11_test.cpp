// The VST 2.4 editor under a real X server (Xvfb): a child of the host's window at the editor's size, a drag sent
// as X input changing the engine and the host's automation, a right click opening a menu window whose item runs
// its command, repeated open and close leaving nothing behind, a host that destroys its window first, and a host
// whose windows the editor sizes.

#include "../vst2/vst2_test_host.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "support/editor_probe.h"
#include "vst2/AM_VST_Editor.h"

#include "vst2_editor_x11_fixture.h"
#include "x11_test_kit.h"

namespace
{

class Vst2X11Test : public Vst2EditorX11Test
{
protected:
    // Brings the drag over the target at (x, y) and reads the editor's status answer.
    void hover(x11_test::XdndSource& source, Window target, int x, int y)
    {
        source.enter(target);
        source.position(target, x, y);
        idle(2);
        source.serve();
    }
    // Drops on the target and gives the editor idle calls until it answers that the drop is finished.
    void drop(x11_test::XdndSource& source, Window target)
    {
        source.dropOn(target);
        x11_test::turnUntil(
            [&] {
                idle(1);
                source.serve();
            },
            [&] { return source.finished; });
    }
};

TEST_F(Vst2X11Test, EditorIsAChildAtItsSizeAndADragAutomatesTheFeedback)
{
    ASSERT_TRUE(open());
    const std::vector<Window> children = hostWindow->children();
    ASSERT_EQ(children.size(), 1u);
    ERect* rect = nullptr;
    dispatch(effect, effEditGetRect, 0, 0, &rect);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(hostWindow->geometry(children[0], x, y, w, h));
    EXPECT_EQ(w, rect->right - rect->left);
    EXPECT_EQ(h, rect->bottom - rect->top);

    const AM_ParameterInfo* feedback = vst->getAudioMan()->findParameter("QDXc1", "FB1");
    ASSERT_NE(feedback, nullptr);
    EditorProbe* dragged = EditorProbe::addTo(editor()->getViewMan(), {20, 20, 40, 40}, feedback->index);
    ASSERT_TRUE(dragged->reachableAt(30.0f, 30.0f));
    host.editLog.clear();
    hostWindow->send(children[0], ButtonPress, 30, 50);
    hostWindow->send(children[0], MotionNotify, 30, 40, 1, Button1Mask);
    hostWindow->send(children[0], ButtonRelease, 30, 40, 1, Button1Mask);
    idle();
    EXPECT_FLOAT_EQ(vst->getAudioMan()->getParameterValue(feedback->index, false), 20.0f);
    const std::string id = std::to_string(feedback->publishedIndex);
    ASSERT_EQ(host.editLog.size(), 3u);
    EXPECT_EQ(host.editLog[0], "begin " + id);
    EXPECT_EQ(host.editLog[1], "automate " + id + " 0.6");
    EXPECT_EQ(host.editLog[2], "end " + id);
}

TEST_F(Vst2X11Test, MenuWindowShowsAndItsItemIsChosenByAClick)
{
    ASSERT_TRUE(open());
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    int chosen = -1;
    XWarpPointer(hostWindow->display, None, hostWindow->window, 0, 0, 0, 0, 100, 100);
    XSync(hostWindow->display, False);
    ASSERT_TRUE(vm->showPopupMenu({{"First", 0}, {"Second", 0}}, [&](int n) { chosen = n; }));
    idle(1);
    const std::vector<Window> popups = hostWindow->popups();
    ASSERT_EQ(popups.size(), 1u);
    int x = 0, y = 0;
    ASSERT_TRUE(vm->getOpenMenu()->rowCentre(0, 1, x, y));
    hostWindow->click(popups[0], x, y);
    idle();
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(hostWindow->popups().empty());
}

TEST_F(Vst2X11Test, OpenCloseCyclesLeaveNoWindowNorFileAndAGoneParentIsSurvived)
{
    ASSERT_TRUE(open()); // the first open loads fonts and caches that stay for the process
    dispatch(effect, effEditClose);
    const int files = x11_test::countOpenFiles();
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        ASSERT_TRUE(open());
        idle(1);
        EXPECT_EQ(hostWindow->children().size(), 1u);
        dispatch(effect, effEditClose);
        XSync(hostWindow->display, False);
        EXPECT_TRUE(hostWindow->children().empty());
    }
    EXPECT_EQ(x11_test::countOpenFiles(), files);

    ASSERT_TRUE(open());
    idle(1);
    hostWindow->destroy();
    idle(2);
    dispatch(effect, effEditClose);
    dispatch(effect, effEditClose);
    EXPECT_EQ(x11_test::countOpenFiles(), files);
    // No such window at all: the editor does not open.
    EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7ffff1})), 0);
}

TEST_F(Vst2X11Test, FilesFromAnotherProgramAreAcceptedAndOtherDataRefused)
{
    ASSERT_TRUE(open());
    const Window child = hostWindow->children().at(0);
    const AM_ParameterInfo* feedback = vst->getAudioMan()->findParameter("QDXc1", "FB1");
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {0, 0, 200, 200}, feedback->index);

    x11_test::XdndSource text(hostWindow->display, {"text/plain"}, "words");
    hover(text, child, 50, 50);
    EXPECT_FALSE(text.accepted);

    x11_test::XdndSource files(hostWindow->display, {"text/plain", "text/uri-list"},
                               "file:///presets/My%20Echo.tvq\r\n");
    hover(files, child, 50, 50);
    EXPECT_TRUE(files.accepted);
    drop(files, child);
    EXPECT_TRUE(files.finished);
    ASSERT_TRUE(probe->reachableAt(50.0f, 50.0f));
    EXPECT_EQ(probe->drops, std::vector<std::string>{"1 /presets/My Echo.tvq"});
}

TEST_F(Vst2X11Test, ADroppedListOfMoreThanAMegabyteArrivesWhole)
{
    ASSERT_TRUE(open());
    const Window child = hostWindow->children().at(0);
    const AM_ParameterInfo* feedback = vst->getAudioMan()->findParameter("QDXc1", "FB1");
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {0, 0, 200, 200}, feedback->index);

    // Past the megabyte a drop could carry before: its second path comes whole, not cut short.
    const std::string longName = std::string(1 << 20, 'x');
    x11_test::XdndSource files(hostWindow->display, {"text/uri-list"},
                               "file:///presets/A.tvq\r\nfile:///presets/" + longName + ".tvq\r\n");
    hover(files, child, 50, 50);
    EXPECT_TRUE(files.accepted);
    drop(files, child);
    EXPECT_TRUE(files.finished);
    EXPECT_TRUE(files.finishedAccepted);
    ASSERT_TRUE(probe->reachableAt(50.0f, 50.0f));
    ASSERT_EQ(probe->drops.size(), 1u);
    EXPECT_TRUE(probe->drops[0] == "1 /presets/A.tvq\n/presets/" + longName + ".tvq") << probe->drops[0].size();
}

// A host that cannot size its windows: the editor sizes them, from the host's pane up to its top-level window,
// each to the editor plus the margins the windows below it had; the window manager's frame above is left to the
// window manager. Here the window manager's frame is the fixture's window; the host's top-level window (320 x
// 240, marked as managed with WM_STATE) holds the pane (300 x 200) at (10, 30).
TEST_F(Vst2X11Test, AHostThatCannotSizeItsWindowsGetsThemSizedUpToItsTopLevelWindow)
{
    host.hostCanDo.clear();
    Display* d = hostWindow->display;
    const Window top = XCreateSimpleWindow(d, hostWindow->window, 0, 0, 320, 240, 0, 0, 0);
    const long normalState[2] = {1, 0};
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    XChangeProperty(d, top, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(normalState),
                    2);
    const Window pane = XCreateSimpleWindow(d, top, 10, 30, 300, 200, 0, 0, 0);
    XMapWindow(d, pane);
    XMapWindow(d, top);
    XSync(d, False);

    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(pane)), 1);
    idle(2);
    ERect* rect = nullptr;
    dispatch(effect, effEditGetRect, 0, 0, &rect);
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    ASSERT_GT(width, 300);
    EXPECT_TRUE(host.sizeRequests.empty());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(hostWindow->geometry(pane, x, y, w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(width, height));
    ASSERT_TRUE(hostWindow->geometry(top, x, y, w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(width + 20, height + 40));
    ASSERT_TRUE(hostWindow->geometry(hostWindow->window, x, y, w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1100, 900));
    dispatch(effect, effEditClose);
}

} // namespace
