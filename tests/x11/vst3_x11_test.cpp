// The VST3 editor view under a real X server (Xvfb), driven through a plug frame with the host's run loop: a
// child of the host's window at the editor's size, a drag sent as X input reported as begin, perform and end
// edit, the connection's descriptor and the timer registered while attached, and a host that destroys its
// window before removing the view.

#include "vst3_editor_rig.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "support/editor_probe.h"

#include "editor_walk.h"
#include "vst3_editor_x11_fixture.h"
#include "x11_test_kit.h"
#include "xdnd_drop_sender.h"

namespace
{
using namespace vst3rig;

// Adds to the fixture the three steps the tests share: attach the view to the host's window, reach
// the editor behind the view, and turn the host's run loop. SetUp only creates the view, so each
// test attaches it itself.
class Vst3X11Test : public Vst3EditorX11Test
{
  protected:
    // Null when the view is not of this type; run() allows for that, while the tests use the
    // result unchecked.
    AM_VST3_ViewInterface* editor() { return dynamic_cast<AM_VST3_ViewInterface*>(view.get()); }
    bool attach()
    {
        // The window's id itself travels in the pointer argument, not the address of a variable
        // holding it.
        return view->attached(reinterpret_cast<void*>(hostWindow->window), "X11EmbedWindowID") == kResultOk;
    }
    // Each turn settles first, so that events just sent are already in the editor's queue when the
    // loop runs. The last settle lets the server finish what the final turn sent before a test
    // looks at the windows.
    void run(int times = 3)
    {
        for (int i = 0; i < times; ++i)
        {
            x11_test::settle(editor() ? editor()->getViewMan() : nullptr);
            frame.runLoop.run();
        }
        x11_test::settle(editor() ? editor()->getViewMan() : nullptr);
    }
};

TEST_F(Vst3X11Test, ChildAtTheEditorSizeAndADragReportsTheEdit)
{
    ASSERT_TRUE(attach());
    ASSERT_EQ(frame.runLoop.handlers.size(), 1u);
    EXPECT_EQ(frame.runLoop.timers.size(), 1u);
    const std::vector<Window> children = hostWindow->children();
    ASSERT_EQ(children.size(), 1u);
    Steinberg::ViewRect size;
    view->getSize(&size);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(hostWindow->geometry(children[0], x, y, w, h));
    EXPECT_EQ(w, size.right - size.left);
    EXPECT_EQ(h, size.bottom - size.top);

    // The engine is asked by the parameter's index, while the handler's log carries the host's id,
    // so the test needs both.
    const AM_ParameterInfo* feedback = instance->engine()->findParameter("QDXc2", "FB2");
    ASSERT_NE(feedback, nullptr);
    EditorProbe* dragged = EditorProbe::addTo(editor()->getViewMan(), {20, 20, 40, 40}, feedback->index);
    ASSERT_TRUE(dragged->reachableAt(30.0f, 30.0f));
    const Steinberg::Vst::ParamID id = instance->hostId("QDXc2", "FB2");
    // The events only queue up here; run() makes the editor handle them. The drag goes up 10
    // pixels, from y 50 to 40, and ends at 0.6 on the host's scale, which the engine reads as 20.
    hostWindow->send(children[0], ButtonPress, 30, 50);
    hostWindow->send(children[0], MotionNotify, 30, 40, 1, Button1Mask);
    hostWindow->send(children[0], ButtonRelease, 30, 40, 1, Button1Mask);
    run();
    ASSERT_EQ(handler.log.size(), 3u);
    EXPECT_EQ(handler.log[0], "begin " + std::to_string(id));
    EXPECT_EQ(handler.log[1], "perform " + std::to_string(id) + " 0.6");
    EXPECT_EQ(handler.log[2], "end " + std::to_string(id));
    handler.deliver(*instance);
    EXPECT_FLOAT_EQ(instance->engine()->getParameterValue(feedback->index, false), 20.0f);
}

TEST_F(Vst3X11Test, RemovedLeavesNoWindowHandlerTimerOrFileAndAGoneParentIsSurvived)
{
    ASSERT_TRUE(attach());
    view->removed();
    // Counted after one full attach and removal, so that whatever the first one leaves open for
    // the process is not taken for a leak. The count includes the directory scan's own entries, so
    // only differences mean something.
    const int files = x11_test::countOpenFiles();
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        ASSERT_TRUE(attach());
        run(1);
        EXPECT_EQ(view->removed(), kResultOk);
        XSync(hostWindow->display, False);
        EXPECT_TRUE(hostWindow->children().empty());
        EXPECT_TRUE(frame.runLoop.handlers.empty());
        EXPECT_TRUE(frame.runLoop.timers.empty());
    }
    EXPECT_EQ(x11_test::countOpenFiles(), files);

    ASSERT_TRUE(attach());
    run(1);
    // The server destroys the editor's child along with its parent, so the view is still attached
    // but its window is gone when the loop runs and removed() is called.
    hostWindow->destroy();
    run(2);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(x11_test::countOpenFiles(), files);
}

TEST_F(Vst3X11Test, FilesFromAnotherProgramSentInPartsArriveThroughTheHostsRunLoop)
{
    ASSERT_TRUE(attach());
    run(1);
    const Window child = hostWindow->children().at(0);
    const AM_ParameterInfo* feedback = instance->engine()->findParameter("QDXc2", "FB2");
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {0, 0, 200, 200}, feedback->index);
    ASSERT_TRUE(probe->reachableAt(50.0f, 50.0f));
    // A list of 300 KB in parts of 64 KB, the pump only the host's loop.
    std::string uris;
    std::string paths;
    // Stops at the first size of 300000 or more: 1333 entries, 300148 bytes. The number in each
    // name makes a lost, repeated or swapped part show in the comparison.
    for (int i = 0; uris.size() < 300000; ++i)
    {
        const std::string path = "/presets/" + std::string(200, 'p') + std::to_string(i) + ".tvq";
        uris += "file://" + path + "\r\n";
        paths += (paths.empty() ? "" : "\n") + path;
    }
    int x = 0, y = 0;
    Window unused = 0;
    // The drop is aimed at a point of the screen, so the child's (50, 50) is translated to root
    // coordinates.
    XTranslateCoordinates(hostWindow->display, child, DefaultRootWindow(hostWindow->display), 50, 50, &x, &y,
                          &unused);
    EXPECT_EQ(x11_test::dropWithOurSource(uris, x, y, 64 * 1024, [&] { frame.runLoop.run(); }), "taken");
    ASSERT_EQ(probe->drops.size(), 1u);
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes instead of two very long
    // strings; the 2 added is the length of the "1 " prefix.
    EXPECT_TRUE(probe->drops[0] == "1 " + paths) << probe->drops[0].size() << " of " << paths.size() + 2;
}

// The shipped first page in a VST3 host: a drag on a line's pan knob is reported to the host as one edit
// and reaches the engine through the processor.
class Vst3PageX11Test : public Vst3X11Test
{
  protected:
    // Constructed after the fixture's own data folder but before SetUp runs, so it is in place
    // when the plug-in is made.
    ScratchDataFolder shipped{ScratchDataFolder::kShipped};
};

TEST_F(Vst3PageX11Test, DragOnALinePanKnobIsOneEditThatReachesTheEngine)
{
    ASSERT_TRUE(attach());
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    ASSERT_FALSE(vm->isMessagePaneShown());
    AM_ViewControl* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("Pan1"));
    ASSERT_NE(knob, nullptr);
    int x = 0;
    int y = 0;
    editor_walk::windowPoint(vm, knob->getBounds(), x, y);
    // If another control covered the knob, the test would stop here instead of failing later on a
    // missing edit.
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    const Window child = hostWindow->children().at(0);
    hostWindow->send(child, ButtonPress, x, y);
    hostWindow->send(child, MotionNotify, x, y - 20, 1, Button1Mask);
    hostWindow->send(child, ButtonRelease, x, y - 20, 1, Button1Mask);
    run();
    const Steinberg::Vst::ParamID id = instance->hostId("QDXc1", "Pan");
    // The number of perform entries and their values are left open; only the first, second and
    // last entries are checked.
    ASSERT_GE(handler.log.size(), 3u);
    EXPECT_EQ(handler.log.front(), "begin " + std::to_string(id));
    EXPECT_EQ(handler.log[1].rfind("perform " + std::to_string(id), 0), 0u);
    EXPECT_EQ(handler.log.back(), "end " + std::to_string(id));
    const AM_ParameterInfo* pan = instance->engine()->findParameter("QDXc1", "Pan");
    // Read after the drag but before delivery: the edit has so far only been logged by the
    // handler, and deliver() is what carries it to the engine.
    const float before = instance->engine()->getParameterValue(pan->index, false);
    handler.deliver(*instance);
    EXPECT_GT(instance->engine()->getParameterValue(pan->index, false), before);
}

} // namespace
