// The VST3 editor view on the headless window system, driven as a host drives it: created by the controller,
// attached with the X11 platform type, sized through the plug frame, run by the host's run loop; GUI edits reach
// the host as begin, perform and end edit and, through the processor, the engine.

#include "vst3_editor_rig.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/ui_window.h"
#include "support/editor_probe.h"

#include <thread>

namespace
{
using namespace vst3rig;

platform::UiHeadless* lastConnection = nullptr;
std::unique_ptr<platform::UiConnection> makeHeadless()
{
    auto made = std::make_unique<platform::UiHeadless>();
    lastConnection = made.get();
    return made;
}

constexpr uintptr_t kParent = 0x500001;

class Vst3EditorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        ASSERT_NE(instance.controller, nullptr);
        view = openEditorView(instance, handler, frame);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        closeEditorView(view);
        instance.close();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
    }
    AM_VST3_ViewInterface* editor() { return dynamic_cast<AM_VST3_ViewInterface*>(view.get()); }
    bool attach() { return view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID") == kResultOk; }
    void post(platform::UiEventType type, int x, int y)
    {
        platform::UiEvent e;
        e.type = type;
        e.window = editor()->getViewMan()->getChildWindow();
        e.x = x;
        e.y = y;
        e.button = 1;
        lastConnection->post(e);
    }

    ScratchDataFolder data;
    Instance instance;
    ComponentHandler handler;
    PlugFrame frame;
    IPtr<Steinberg::IPlugView> view;
};

TEST_F(Vst3EditorTest, AttachesOnlyToX11WindowsAtTheEditorSizeWithItsTimer)
{
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(kParent), "HWND"), kResultFalse);
    Steinberg::ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(size.right - size.left, 0);

    ASSERT_TRUE(attach());
    view->getSize(&size);
    EXPECT_GT(size.right - size.left, 0);
    ASSERT_FALSE(frame.resizes.empty());
    EXPECT_EQ(frame.resizes.back().right, size.right);
    const platform::UiHeadless::Window* child = lastConnection->find(editor()->getViewMan()->getChildWindow());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, kParent);
    EXPECT_EQ(child->bounds.width, size.right - size.left);
    ASSERT_EQ(frame.runLoop.timers.size(), 1u);
    EXPECT_EQ(frame.runLoop.timers.begin()->second, 50u);
    EXPECT_TRUE(frame.runLoop.handlers.empty()); // the headless form has no descriptor

    // The host sizes the view: it moves and sizes its window.
    Steinberg::ViewRect r(10, 20, 810, 610);
    view->onSize(&r);
    child = lastConnection->find(editor()->getViewMan()->getChildWindow());
    EXPECT_EQ(child->bounds.x, 10);
    EXPECT_EQ(child->bounds.y, 20);
    EXPECT_EQ(child->bounds.width, 800);
    EXPECT_EQ(child->bounds.height, 590);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame.runLoop.timers.empty());
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(Vst3EditorTest, CreateViewGivesTheSameViewAndRepeatedAttachLeavesNothing)
{
    IPtr<Steinberg::IPlugView> again = owned(instance.controller->createView("editor"));
    EXPECT_EQ(again.get(), view.get());
    EXPECT_EQ(instance.controller->createView("other"), nullptr);
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        ASSERT_TRUE(attach());
        frame.runLoop.run();
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(frame.runLoop.timers.empty());
        EXPECT_TRUE(frame.runLoop.handlers.empty());
    }
}

TEST_F(Vst3EditorTest, DragIsBeginPerformEndAndReachesTheEngineThroughTheHost)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan* engine = instance.engine();
    const AM_ParameterInfo* feedback = engine->findParameter("QDXc1", "FB1");
    ASSERT_NE(feedback, nullptr);
    EditorProbe* dragged = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, feedback->index);
    ASSERT_TRUE(dragged->reachableAt(20.0f, 20.0f));
    const Steinberg::Vst::ParamID id = instance.hostId("QDXc1", "FB1");
    post(platform::UiEventType::ButtonDown, 20, 30);
    post(platform::UiEventType::Motion, 20, 20);
    post(platform::UiEventType::ButtonUp, 20, 20);
    frame.runLoop.run();
    ASSERT_EQ(handler.log.size(), 3u);
    EXPECT_EQ(handler.log[0], "begin " + std::to_string(id));
    EXPECT_EQ(handler.log[1], "perform " + std::to_string(id) + " 0.6");
    EXPECT_EQ(handler.log[2], "end " + std::to_string(id));
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(id), 0.6);
    handler.deliver(instance);
    EXPECT_FLOAT_EQ(engine->getParameterValue(feedback->index, false), 20.0f);
}

TEST_F(Vst3EditorTest, EngineChangeOnAnotherThreadShowsAtTheNextTimer)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan* engine = instance.engine();
    const AM_ParameterInfo* feedback = engine->findParameter("QDXc1", "FB1");
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, feedback->index);
    std::thread audio([&] {
        engine->setParameterValue(feedback->index, -30.0f, false);
        instance.controllerObject()->onEngineNotify(1, feedback->index);
    });
    audio.join();
    EXPECT_TRUE(probe->shown.empty());
    frame.runLoop.run();
    ASSERT_FALSE(probe->shown.empty());
    EXPECT_FLOAT_EQ(probe->shown.back(), -30.0f);
}

TEST(Vst3EditorKeys, KeyCodesMapToEditorKeys)
{
    struct Case
    {
        int keyCode;
        int key;
    };
    for (const Case c : {Case{128 + 65, 65}, Case{11, 28}, Case{7, 32}, Case{6, 27}, Case{42, 's'}, Case{22, 0}})
        EXPECT_EQ(AM_VST3_ViewInterface::editorKeyOf(c.keyCode), c.key) << c.keyCode;
}

} // namespace
