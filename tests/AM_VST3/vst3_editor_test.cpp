// The VST3 editor view on the headless window system, driven as a host drives it: created by the controller,
// attached with the X11 platform type, sized through the plug frame, run by the host's run loop; GUI edits reach
// the host as begin, perform and end edit and, through the processor, the engine. In the shipped look: keys the
// host delivers (typed values, arrows, Alt+u and Alt+r), the web button's link menu and the place of the
// "Enter Text" dialog.

#include "vst3_editor_rig.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_MultiStage.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/desktop.h"
#include "platform/ui_window.h"
#include "support/design_session.h"
#include "support/editor_probe.h"
#include "support/learn_controller.h"
#include "support/saved_settings.h"
#include "support/told_clock.h"
#include "support/told_edits.h"

#include "../x11/editor_walk.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace vst3rig;

constexpr uintptr_t kParent = 0x500001;

void restore(Instance& into, MemoryStream& saved);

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
    // A pointer event at the window point of the editor's window (or of another window of the editor: a menu).
    void post(platform::UiEventType type, int x, int y, platform::UiWindow window = 0, int button = 1,
              uint32_t modifiers = 0)
    {
        platform::UiEvent e;
        e.type = type;
        e.window = window ? window : editor()->getViewMan()->getChildWindow();
        e.x = x;
        e.y = y;
        e.button = button;
        e.modifiers = modifiers;
        lastConnection->post(e);
    }

    // The value the controller shows the host of every automatable parameter, by host id.
    std::map<ParamID, ParamValue> hostView()
    {
        std::map<ParamID, ParamValue> values;
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (instance.controller->getParameterInfo(i, info) == kResultTrue && (info.flags & ParameterInfo::kCanAutomate))
                values[info.id] = instance.controller->getParamNormalized(info.id);
        }
        return values;
    }
    // What the host was told since its view was `before`: each automatable parameter that changed since, once, as
    // an edit (begin, perform with the value the controller now shows, end), and none other; then setDirty.
    size_t expectToldAsEdits(const std::map<ParamID, ParamValue>& before)
    {
        return expectEachChangeToldOnce(ToldAs::Edit, handler.log, handler.performed, before, hostView(),
                                        handler.dirtyCalls, handler.editsBeforeDirty);
    }

    // The host's last edits reach the processor and the controller; then the value stands in the engine, in the editor
    // (its probe) and in the processor's next save as a host reopens it.
    void expectStandsEverywhere(const AM_ParameterInfo* parameter, EditorProbe* probe, float value)
    {
        handler.clearEdits();
        frame.runLoop.run();
        handler.deliver(instance);
        handler.showPerformed(instance);
        frame.runLoop.run();
        QDX2_AudioMan& engine = *instance.engine();
        EXPECT_FLOAT_EQ(engine.getParameterValue(parameter->index, false), value);
        EXPECT_FLOAT_EQ(probe->shown.back(), value);
        IPtr<MemoryStream> saved = owned(new MemoryStream());
        ASSERT_EQ(instance.component->getState(saved), kResultOk);
        Instance reopened;
        ASSERT_NO_FATAL_FAILURE(restore(reopened, *saved));
        EXPECT_EQ(saved::differentSettings(*reopened.engine(), engine), std::vector<std::string>{});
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

// What the plug-in changes itself, on the audio thread (a learned MIDI controller, through the processor) or in the
// editor (Randomize), is told to the host as its edits on its run loop (the UI thread), never from the audio thread;
// the host's echo of the values (its next block, its display showing the controller the single floats it keeps)
// leaves the engine's values as they are.
TEST_F(Vst3EditorTest, SettingsThePlugInChangesItselfAreToldAsEditsFromTheRunLoop)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan& engine = *instance.engine();
    handler.singlePrecision = true;
    const LineOneDelayUnlearnedAtEnd unlearn(&engine);
    ASSERT_TRUE(armLearnOfLineOneDelay(&engine));
    const ParamID controller20 = AM_VST3Param_MidiControllerBase + 20;
    auto sendController = [&](int value) {
        std::thread audio([&] {
            ParamChanges changes;
            changes.add(controller20, value / 127.0);
            StereoBlock block(64);
            block.data.inputParameterChanges = &changes;
            instance.processor->process(block.data);
        });
        audio.join();
    };
    sendController(64);
    frame.runLoop.run();
    const struct {
        const char* name;
        std::function<void()> change;
        size_t atLeast; // automatable parameters it changes
    } rows[] = {
        {"a learned controller moved on the audio thread", [&] { sendController(100); }, 1},
        {"Randomize pressed in the editor",
         [&] {
             const int randomize = engine.findParameter("main", "RnDmB")->index;
             const float down = 1.0f;
             const float up = 0.0f;
             editor()->setParameter(randomize, &down);
             editor()->setParameter(randomize, &up);
         },
         10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        handler.deliver(instance);
        handler.showPerformed(instance);
        const std::map<ParamID, ParamValue> before = hostView();
        handler.clearEdits();
        row.change();
        EXPECT_TRUE(handler.log.empty()) << "nothing is told before the run loop turns";
        const std::map<int, float> settings = saved::settingsOf(engine);
        frame.runLoop.run();
        EXPECT_GE(expectToldAsEdits(before), row.atLeast);
        handler.deliver(instance);
        handler.showPerformed(instance);
        EXPECT_EQ(saved::settingsOf(engine), settings);
        handler.clearEdits();
        frame.runLoop.run();
        EXPECT_TRUE(handler.log.empty()) << "each change is told once";
    }
}

// The editor attached, line 1's delay time learned by controller 20 (the learn undone at the end); blocks run the
// controller's steps and the host's values on the audio thread.
class Vst3LearnedDelayTest : public Vst3EditorTest
{
  protected:
    void SetUp() override
    {
        Vst3EditorTest::SetUp();
        ASSERT_TRUE(attach());
        QDX2_AudioMan& engine = *instance.engine();
        handler.singlePrecision = true;
        unlearn.emplace(&engine);
        ASSERT_TRUE(armLearnOfLineOneDelay(&engine));
        time = engine.findParameter("QDXc1", "MS");
        timeId = instance.hostId("QDXc1", "MS");
        block({{controller20, 64 / 127.0}}); // learns
        frame.runLoop.run();
        handler.deliver(instance);
        handler.showPerformed(instance);
    }
    void TearDown() override
    {
        unlearn.reset();
        Vst3EditorTest::TearDown();
    }
    // One block of 64 frames on an audio thread with these parameter changes, each queue's points in order.
    void block(const std::vector<std::pair<ParamID, ParamValue>>& points)
    {
        std::thread audio([&] {
            ParamChanges changes;
            int32 offset = 0;
            for (const auto& [id, value] : points)
                changes.add(id, value, offset++);
            StereoBlock run(64);
            run.data.inputParameterChanges = &changes;
            instance.processor->process(run.data);
        });
        audio.join();
    }
    static constexpr ParamID controller20 = AM_VST3Param_MidiControllerBase + 20;
    std::optional<LineOneDelayUnlearnedAtEnd> unlearn;
    const AM_ParameterInfo* time = nullptr;
    ParamID timeId = 0;
};

// A learned controller turned on (CC 20 from 30 to 44): the host gives back the value told at 30's step after later
// steps reached the processor, in the next block listed after the controller's queue, or a block after the steps
// 41 to 44. The echo is recognised by the value told, so the knob's last step stands in the engine, the editor and
// the next save.
TEST_F(Vst3LearnedDelayTest, AHostsLateEchoLeavesALearnedControllersLaterStepsStanding)
{
    QDX2_AudioMan& engine = *instance.engine();
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, time->index);
    // One block with the controller's steps (the queue's last point is the one taken), then, when given, the host's
    // echo of the delay time listed after them.
    auto turn = [&](std::vector<int> steps, std::optional<ParamValue> echo = std::nullopt) {
        std::vector<std::pair<ParamID, ParamValue>> points;
        for (int value : steps)
            points.emplace_back(controller20, value / 127.0);
        if (echo)
            points.emplace_back(timeId, *echo);
        block(points);
    };
    const struct {
        const char* name;
        std::vector<std::vector<int>> stepsBeforeEcho; // blocks of steps before the echo's block
        std::vector<int> stepsWithEcho;                 // the steps in the echo's block, listed before it
    } rows[] = {
        {"in the next block, listed after the controller's queue", {}, {31, 35, 41}},
        {"a block after the steps 41 to 44", {{41}, {42}, {43}, {44}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // What the last step sets (a learned controller sets its value whatever came before).
        const int last = row.stepsWithEcho.empty() ? row.stepsBeforeEcho.back().back() : row.stepsWithEcho.back();
        turn({last});
        const float expected = engine.getParameterValue(time->index, false);
        turn({30});
        handler.clearEdits();
        frame.runLoop.run();
        ASSERT_EQ(handler.performed.size(), 1u);
        ASSERT_EQ(handler.performed[0].first, timeId);
        const ParamValue told = static_cast<float>(handler.performed[0].second);
        handler.pending.queues.clear();
        for (const std::vector<int>& steps : row.stepsBeforeEcho)
            turn(steps);
        turn(row.stepsWithEcho, told);
        expectStandsEverywhere(time, probe, expected);
    }
}

// A learned controller turned from CC 30 to CC 40, one step a block; the controller tells each step from the
// editor's timer, and the host gives each told value back to the processor some blocks late, its queue listed before
// or after the controller's. Each echo is known, and the turn ends at its last step: in the engine, the editor and
// the next save.
TEST_F(Vst3LearnedDelayTest, EchoesOfValuesToldLatelyLeaveALearnedControllersTurnAtItsLastStep)
{
    QDX2_AudioMan& engine = *instance.engine();
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, time->index);
    // One block: the controller's step, when given, and the host's echoes, their queue listed first or last.
    auto turn = [&](std::optional<int> step, const std::vector<ParamValue>& echoes, bool echoesFirst) {
        std::vector<std::pair<ParamID, ParamValue>> points;
        for (const ParamValue v : echoes)
            points.emplace_back(timeId, v);
        if (step)
            points.insert(echoesFirst ? points.end() : points.begin(), {controller20, *step / 127.0});
        block(points);
    };
    for (const EchoLateness& row : kEchoLatenesses) {
        SCOPED_TRACE(row.name());
        // What the last step sets (a learned controller sets its value whatever came before); the turn starts
        // further down.
        turn(40, {}, false);
        const float last = engine.getParameterValue(time->index, false);
        turn(20, {}, false);
        frame.runLoop.run();
        handler.clearEdits();
        handler.pending.queues.clear();
        std::deque<std::pair<int, ParamValue>> owed; // the block each echo comes in, and its value
        for (int b = 0, step = 30; step <= 40 || !owed.empty(); ++b, ++step) {
            std::vector<ParamValue> echoes;
            for (; !owed.empty() && owed.front().first <= b; owed.pop_front())
                echoes.push_back(owed.front().second);
            turn(step <= 40 ? std::optional<int>(step) : std::nullopt, echoes, row.beforeMidi);
            handler.clearEdits();
            frame.runLoop.run();
            for (const auto& [id, value] : handler.performed)
                if (id == timeId)
                    owed.emplace_back(b + 1 + row.late, static_cast<float>(value));
            handler.pending.queues.clear();
        }
        expectStandsEverywhere(time, probe, last);
    }
}

// A value told to the host is the host's own when the host sets it later: once a learned controller changed the
// parameter while the editor was closed (nothing could tell the host), and once the host's echo is long overdue.
TEST_F(Vst3LearnedDelayTest, AHostsOwnLaterSettingOfAToldValueIsTaken)
{
    ToldValuesClock clock;
    QDX2_AudioMan& engine = *instance.engine();
    const struct {
        const char* name;
        bool closeEditor;
        ParamID changed; // what changes next: the controller (to CC 50), or the host's own value of the delay time
        ParamValue to;
        uint64_t laterMs;
    } rows[] = {{"CC 50 with the editor closed", true, controller20, 50 / 127.0, 0},
                {"CC 50 told, 1.5 s later", false, controller20, 50 / 127.0, 1500},
                {"the host's own value in between", false, timeId, 0.05, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!editor()->isAttached()) {
            ASSERT_TRUE(attach());
        }
        block({{controller20, 30 / 127.0}}); // from elsewhere, whatever the row before left
        block({{controller20, 40 / 127.0}});
        const float at40 = engine.getParameterValue(time->index, false);
        handler.clearEdits();
        frame.runLoop.run();
        ASSERT_EQ(handler.performed.size(), 1u);
        ASSERT_EQ(handler.performed[0].first, timeId);
        const ParamValue told = static_cast<float>(handler.performed[0].second);
        handler.pending.queues.clear();
        if (row.closeEditor) {
            ASSERT_EQ(view->removed(), kResultOk);
        }
        block({{row.changed, row.to}});
        if (!row.closeEditor)
            frame.runLoop.run();
        handler.pending.queues.clear();
        clock.advance(row.laterMs);
        ASSERT_NE(engine.getParameterValue(time->index, false), at40);
        block({{timeId, told}});
        EXPECT_NEAR(engine.getParameterValue(time->index, false), at40, 1e-3 * (time->maxValue - time->minValue));
    }
}

// The shipped look (the data folder as it ships) attached in the host's window; links go to a recorder.
class Vst3ShippedEditorTest : public Vst3EditorTest
{
  protected:
    static std::vector<std::string>& openedLinks()
    {
        static std::vector<std::string> links;
        return links;
    }
    static bool recordLink(const std::string& link)
    {
        openedLinks().push_back(link);
        return true;
    }
    void SetUp() override
    {
        Vst3EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        platform::setLinkOpener(recordLink);
        openedLinks().clear();
        ASSERT_TRUE(attach());
        frame.runLoop.run();
        ASSERT_FALSE(vm()->isMessagePaneShown());
    }
    void TearDown() override
    {
        platform::setLinkOpener(nullptr);
        Vst3EditorTest::TearDown();
    }
    AM_AGG_ViewMan* vm() { return editor()->getViewMan(); }
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(vm()->getRootPane()->findByName(name));
    }
    // A click near the middle of the control, through the editor's window; each one a pixel away from the last,
    // so that two never make a double click. What the press sent reaches the engine.
    // (The look's "Save" carries its caption over it: a click on the caption is one on the button.)
    void click(AM_ViewControl* c, uint32_t modifiers = 0, const char* caption = nullptr)
    {
        const AM_Rect b = c->getBounds();
        const float s = vm()->getGuiScale();
        const int x = static_cast<int>((b.x + b.width * 0.5f) * s) + (clicks++ % 2);
        const int y = static_cast<int>((b.y + b.height * 0.5f) * s);
        AM_ViewControl* hit = vm()->findControlAt({static_cast<float>(x), static_cast<float>(y)});
        if (!caption || !hit || std::strcmp(hit->getName(), caption) != 0)
        {
            ASSERT_EQ(hit, c);
        }
        post(platform::UiEventType::ButtonDown, x, y, 0, 1, modifiers);
        post(platform::UiEventType::ButtonUp, x, y, 0, 1, modifiers);
        frame.runLoop.run();
        handler.deliver(instance);
    }
    // Chooses the row of the open menu with that text (or, with prefix, the first beginning with it), as a
    // click on it does.
    void choose(const std::string& text, bool prefix = false)
    {
        AM_PopupMenuWindow* menu = vm()->getOpenMenu();
        ASSERT_NE(menu, nullptr);
        int row = -1;
        for (size_t r = 0; r < menu->getRows(0).size(); ++r)
            if (prefix ? row < 0 && menu->getRows(0)[r].text.rfind(text, 0) == 0 : menu->getRows(0)[r].text == text)
                row = static_cast<int>(r);
        ASSERT_GE(row, 0) << text;
        int x = 0, y = 0;
        ASSERT_TRUE(menu->rowCentre(0, row, x, y));
        post(platform::UiEventType::Motion, x, y, menu->getOpenWindow(0));
        post(platform::UiEventType::ButtonDown, x, y, menu->getOpenWindow(0));
        post(platform::UiEventType::ButtonUp, x, y, menu->getOpenWindow(0));
        frame.runLoop.run();
    }
    float timeValue()
    {
        handler.deliver(instance);
        const AM_ParameterInfo* p = instance.engine()->findParameter("QDXc1", "MS");
        return instance.engine()->getParameterValue(p->index, false);
    }
    // A key as the host gives it: the press's answer; the release is answered alike.
    Steinberg::tresult key(char16_t character, Steinberg::int16 keyCode = 0, Steinberg::int16 modifiers = 0)
    {
        const Steinberg::tresult down = view->onKeyDown(character, keyCode, modifiers);
        EXPECT_EQ(view->onKeyUp(character, keyCode, modifiers), down);
        frame.runLoop.run();
        return down;
    }

    ScratchDataFolder shipped{ScratchDataFolder::kShipped};
    int clicks = 0;
};

TEST_F(Vst3ShippedEditorTest, HostKeysTypeValuesMoveTheFocusAndUndoAndRedo)
{
    // The host's virtual keys and modifier bits.
    constexpr Steinberg::int16 kKeyReturn = 4;
    constexpr Steinberg::int16 kKeyRight = 13;
    constexpr Steinberg::int16 kAlternate = 2;
    AM_ViewControl* knob = control("Time1");
    ASSERT_NE(knob, nullptr);
    click(knob);
    for (char16_t c : {u'2', u'5', u'0'})
        EXPECT_EQ(key(c), kResultOk);
    EXPECT_EQ(key(0, kKeyReturn), kResultOk);
    EXPECT_NEAR(timeValue(), 250.0f, 0.001f);

    EXPECT_EQ(key(0, kKeyRight), kResultOk);
    ASSERT_NE(vm()->getTrackedControl(), knob);
    EXPECT_EQ(key('k'), kResultFalse) << "a key the editor does not use is left to the host";

    // A drag from another point than the click's (the same point soon after would be a double click), then Alt+u
    // and Alt+r.
    const AM_Rect b = knob->getBounds();
    const int x = static_cast<int>((b.x + b.width * 0.5f) * vm()->getGuiScale());
    const int y = static_cast<int>((b.y + b.height * 0.5f) * vm()->getGuiScale());
    post(platform::UiEventType::ButtonDown, x, y + 2);
    post(platform::UiEventType::Motion, x, y - 20);
    post(platform::UiEventType::ButtonUp, x, y - 20);
    frame.runLoop.run();
    const float dragged = timeValue();
    ASSERT_NE(dragged, 250.0f);
    EXPECT_EQ(key('u', 0, kAlternate), kResultOk);
    EXPECT_FLOAT_EQ(timeValue(), 250.0f);
    EXPECT_EQ(key('r', 0, kAlternate), kResultOk);
    EXPECT_FLOAT_EQ(timeValue(), dragged);
}

TEST_F(Vst3ShippedEditorTest, WebButtonOpensItsSixLinksWithTheProductsAddress)
{
    AM_ViewControl* made = vm()->createControl("Button On-Off", nullptr);
    auto* button = dynamic_cast<AM_View_Button*>(made);
    ASSERT_NE(button, nullptr);
    button->setActionCode(AM_View_Button::kActionWeb);
    button->setEditMode(false); // as the script reader leaves the look's controls
    vm()->getRootPane()->addChild(button, 0xffffffffu, false);
    button->setVisible(true, 0xffffffffu, false);
    button->setBounds({4.0f, 4.0f, 26.0f, 12.0f});

    click(button);
    AM_PopupMenuWindow* menu = vm()->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (const AM_PopupMenuWindow::Row& row : menu->getRows(0))
        texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"QDX2 Web Site", "User Guide", "Support Forum", "Varnel News",
                                               "Varnel Videos", "Varnel Community"}));
    choose("QDX2 Web Site");
    EXPECT_EQ(openedLinks(), std::vector<std::string>{"https://qdx2.example.org/"});

    click(button);
    choose("Support Forum");
    ASSERT_EQ(openedLinks().size(), 2u);
    EXPECT_EQ(openedLinks()[1], "https://forum.varnel-audio.example/qdx2/");

    // A button named by a web address opens its own address.
    button->setName("https://qdx2.example.org/tour/");
    click(button);
    choose("QDX2 Web Site");
    ASSERT_EQ(openedLinks().size(), 3u);
    EXPECT_EQ(openedLinks()[2], "https://qdx2.example.org/tour/");
}

TEST_F(Vst3ShippedEditorTest, TextEntryOpensAtTheControlThatAskedForIt)
{
    AM_ViewControl* knob = control("Time1");
    ASSERT_NE(knob, nullptr);
    // The host places the editor inside its window.
    Steinberg::ViewRect size;
    view->getSize(&size);
    Steinberg::ViewRect placedEditor(30, 40, 30 + size.getWidth(), 40 + size.getHeight());
    view->onSize(&placedEditor);
    platform::UiRect window;
    ASSERT_TRUE(lastConnection->getScreenRect(vm()->getChildWindow(), window));
    ASSERT_EQ(window.x, 30);
    char text[32] = "name";
    for (AM_ViewControl* requester : {knob, control("Pan2")})
    {
        ASSERT_NE(requester, nullptr);
        vm()->openTextEntry(requester, sizeof text, text, nullptr, false);
        AM_DialogWindow* dialog = vm()->findDialog("Enter Text");
        ASSERT_NE(dialog, nullptr);
        platform::UiRect placed;
        ASSERT_TRUE(lastConnection->getScreenRect(dialog->getWindow(), placed));
        const AM_Rect b = requester->getBounds();
        const float s = vm()->getGuiScale();
        EXPECT_EQ(placed.x, window.x + static_cast<int>(std::lround(b.x * s))) << requester->getName();
        EXPECT_EQ(placed.y, window.y + static_cast<int>(std::lround(b.y * s))) << requester->getName();
    }
}

// The design tools of the shipped editor setup in the VST3 editor opened in design mode (the engine asks for it):
// each tool the design keys show, through the host's keys, lies inside the editor's window, so that every field
// of the layer tools (down to the fourth effect slot) can be reached with the pointer.
class Vst3DesignEditorTest : public Vst3EditorTest
{
  protected:
    // Opens the editor in design mode (the engine asks for it before the editor opens).
    AM_AGG_ViewMan* openInDesignMode()
    {
        instance.engine()->setDebugFlag(0, 1);
        EXPECT_TRUE(attach());
        frame.runLoop.run();
        AM_AGG_ViewMan* vm = editor() ? editor()->getViewMan() : nullptr;
        EXPECT_TRUE(vm && vm->isDesignMode() && !vm->isMessagePaneShown());
        return vm;
    }
    ScratchDataFolder shipped{ScratchDataFolder::kShipped};
};

TEST_F(Vst3DesignEditorTest, DesignToolsShownByTheirKeysLieInsideTheWindow)
{
    AM_AGG_ViewMan* vm = openInDesignMode();
    ASSERT_NE(vm, nullptr);
    Steinberg::ViewRect size;
    view->getSize(&size);
    const float scale = vm->getGuiScale();
    const AM_Rect window{0.0f, 0.0f, size.getWidth() / scale, size.getHeight() / scale};
    auto inside = [&](const AM_Rect& b) {
        return b.x >= window.x && b.y >= window.y && b.x + b.width <= window.x + window.width &&
               b.y + b.height <= window.y + window.height;
    };
    struct Tool
    {
        char16_t key;
        const char* pane;
    };
    // The layer tools last: drawn over the others they overlap.
    const Tool tools[] = {{u't', "*i*TreeViewPane"}, {u'i', "*i*Inspector"},      {u'C', "*i*Colours"},
                          {u'c', "*i*GradientLab"},  {u's', "editShapeLabPane"}, {u'x', "*i*XFormTools"},
                          {u'L', "*i*CompLayerPane"}, {u'l', "*i*CompLayerMan"}};
    for (const Tool& tool : tools)
    {
        SCOPED_TRACE(tool.pane);
        auto* pane = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName(tool.pane));
        ASSERT_NE(pane, nullptr);
        ASSERT_FALSE(pane->isVisible(false));
        EXPECT_EQ(view->onKeyDown(tool.key, 0, 0), kResultOk);
        view->onKeyUp(tool.key, 0, 0);
        frame.runLoop.run();
        ASSERT_TRUE(pane->isVisible(false));
        const AM_Rect b = pane->getBounds();
        EXPECT_TRUE(inside(b)) << b.x << " " << b.y << " " << b.width << " x " << b.height << " in "
                               << window.width << " x " << window.height;
    }
    for (const char* name : {"*i*CompFX1", "*i*CompFX3", "*i*CompFX4", "*i*CompLayerMask"})
    {
        auto* field = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName(name));
        ASSERT_NE(field, nullptr) << name;
        const AM_Rect b = field->getBounds();
        EXPECT_TRUE(inside(b)) << name;
        const AM_Point centre{(b.x + b.width * 0.5f) * scale, (b.y + b.height * 0.5f) * scale};
        EXPECT_EQ(vm->findControlAt(centre), field) << name << " under the pointer";
    }
}

// The design tools over the shipped look: a control chosen with a right press, Redo and Undo, the control deleted,
// the look saved and read again (design_session.h). The status line never names a control that left the editor,
// and never draws a freed one.
TEST_F(Vst3DesignEditorTest, StatusLineLetsGoOfADeletedControlThroughUndoSaveAndReload)
{
    AM_AGG_ViewMan* vm = openInDesignMode();
    ASSERT_NE(vm, nullptr);
    design_session::User user(*vm, *lastConnection, [this] { frame.runLoop.run(); });
    design_session::selectUndoDeleteSaveReload(user, *vm);
}

// A new instance's sound has no preset yet. Saved from a fresh editor, through "Save Preset" (which offers the name
// "initialize", as the VST 2.4 editor does) and OK, or by the quick save (Alt+click on "Save") after a knob move, it
// is written as initialize.tvq into the user's presets, and no save leaves a file that listings hide.
class Vst3FreshSoundSaveTest : public Vst3ShippedEditorTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(Vst3FreshSoundSaveTest, IsWrittenAsInitialize)
{
    const bool quick = GetParam();
    AM_ViewControl* save = control("SavePreset");
    ASSERT_NE(save, nullptr);
    PresetFolder* root = editor()->getRootFolder(nullptr);
    ASSERT_TRUE(root && root->directory);
    const std::filesystem::path written = std::filesystem::path(root->directory->nativePath()) / "initialize.tvq";
    if (quick)
    {
        AM_ViewControl* knob = control("Time1");
        ASSERT_NE(knob, nullptr);
        click(knob);
        for (char16_t c : {u'3', u'2', u'0'})
            ASSERT_EQ(key(c), kResultOk);
        ASSERT_EQ(key(0, 4), kResultOk); // Return
        ASSERT_NEAR(timeValue(), 320.0f, 0.001f);
        click(save, platform::UiMod_Alt, "SaveCaption");
        EXPECT_EQ(vm()->findDialog("Save Preset"), nullptr);
    }
    else
    {
        click(save, 0, "SaveCaption");
        AM_DialogWindow* dialog = vm()->findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getFieldText(1003), "initialize");
        dialog->press(AM_DialogWindow::kButtonOk);
        frame.runLoop.run();
    }
    EXPECT_EQ(vm()->findDialog("Preset exists"), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(written)) << written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(written.parent_path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    EXPECT_STREQ(editor()->getCurrentPresetName(nullptr), "initialize");
}

INSTANTIATE_TEST_SUITE_P(DialogAndQuickSave, Vst3FreshSoundSaveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("QuickSave") : std::string("SavePresetDialog");
                         });

// A host that has run no process call since the user's edits: the controller holds them (the host's view), the
// engine does not have them yet. Whatever the editor shows afresh shows the controller's values.
class Vst3HeldValuesEditorTest : public Vst3ShippedEditorTest
{
  protected:
    // A press and release at the window point with the button (3: the secondary one); the host's loop turns, no
    // audio block runs.
    void press(int x, int y, int button = 1)
    {
        post(platform::UiEventType::ButtonDown, x, y, 0, button);
        post(platform::UiEventType::ButtonUp, x, y, 0, button);
        frame.runLoop.run();
    }
    void pressTab(int tab)
    {
        AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm()->getRootPane());
        ASSERT_NE(tabs, nullptr);
        int x = 0, y = 0;
        editor_walk::tabPoint(vm(), tabs, tab, x, y);
        ASSERT_EQ(vm()->findControlAt({static_cast<float>(x), static_cast<float>(y)}), tabs);
        press(x, y);
    }
    int shownPage()
    {
        AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm()->getRootPane());
        return tabs ? tabs->getClientPane()->getCurrentLayer() : -1;
    }
    const AM_ParameterInfo& record(const char* module, const char* name)
    {
        const AM_ParameterInfo* found = instance.engine()->findParameter(module, name);
        EXPECT_NE(found, nullptr) << name;
        static const AM_ParameterInfo none{};
        return found ? *found : none;
    }
    // The value the controller holds (what the host shows) and the engine's.
    float hostValue(const AM_ParameterInfo& r)
    {
        const ParamValue normalized = instance.controller->getParamNormalized(VarnelParameter::hostIdOf(r));
        return static_cast<float>(VarnelParameter(r).toPlain(normalized));
    }
    float engineValue(const AM_ParameterInfo& r) { return instance.engine()->getParameterValue(r.index, false); }
};

TEST_F(Vst3HeldValuesEditorTest, ThePageShownIsTheControllersAfterALookSwitchAndAPresetClick)
{
    const AM_ParameterInfo& page = record("PCore", "PAGE");
    constexpr int kEnvelopes = 5;
    constexpr int kPresets = 9;
    ASSERT_NO_FATAL_FAILURE(pressTab(kEnvelopes));
    ASSERT_EQ(shownPage(), kEnvelopes);
    EXPECT_FLOAT_EQ(hostValue(page), kEnvelopes);
    EXPECT_EQ(engineValue(page), 0.0f) << "no audio block has taken the page to the engine";

    // The look picked again: the editor's tree is built anew.
    auto* look = editor_walk::findFirst<AM_View_GSwitch>(vm()->getRootPane());
    ASSERT_NE(look, nullptr);
    int x = 0, y = 0;
    editor_walk::windowPoint(vm(), look->getBounds(), x, y);
    press(x, y);
    ASSERT_NO_FATAL_FAILURE(choose("Standard", true));
    for (int i = 0; i < 3; ++i)
        frame.runLoop.run();
    EXPECT_EQ(shownPage(), kEnvelopes);
    EXPECT_FLOAT_EQ(hostValue(page), kEnvelopes);

    // A preset clicked on the Presets page.
    ASSERT_NO_FATAL_FAILURE(pressTab(kPresets));
    auto* list = editor_walk::findFirst<AM_View_PresetSelector>(vm()->getRootPane());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible(true));
    PresetListItem* preset = list->firstShown();
    ASSERT_NE(preset, nullptr);
    const float gx = list->getBounds().x + 24.0f;
    const float gy = editor_walk::rowCentre(list, preset, gx);
    ASSERT_GE(gy, 0.0f);
    press(static_cast<int>(gx * vm()->getGuiScale()), static_cast<int>(gy * vm()->getGuiScale()));
    for (int i = 0; i < 3; ++i)
        frame.runLoop.run();
    EXPECT_STREQ(editor()->getCurrentPresetName(nullptr), preset->name);
    EXPECT_EQ(shownPage(), kPresets);
    EXPECT_FLOAT_EQ(hostValue(page), kPresets);
    EXPECT_TRUE(list->isVisible(true));
}

// The host opened a project with other settings; the user clicks the preset "default" in the editor's browser. The
// host is told of every automatable parameter the preset changed as of an edit (begin, perform, end), and that the
// project changed (setDirty), and reads the preset's values; what it saves then holds the preset file's values,
// value for value, also after its echo of the values (a block with the single floats it keeps, and its display
// showing them to the controller).
TEST_F(Vst3HeldValuesEditorTest, APresetClickedInTheEditorIsAnEditTheHostSaves)
{
    handler.singlePrecision = true;
    ParamChanges edits;
    for (const auto& [module, name] : {std::pair{"QDX2", "Dry"}, {"QDX2", "Wet"}, {"QDXc1", "FB1"}})
        edits.add(instance.hostId(module, name), 0.2286);
    StereoBlock block(64);
    block.data.inputParameterChanges = &edits;
    ASSERT_EQ(instance.processor->process(block.data), kResultOk);
    IPtr<MemoryStream> session = owned(new MemoryStream());
    ASSERT_EQ(instance.component->getState(session), kResultOk);
    restore(instance, *session);
    ASSERT_NO_FATAL_FAILURE(pressTab(9));
    handler.deliver(instance);
    frame.runLoop.run();
    const std::map<ParamID, ParamValue> before = hostView();
    handler.clearEdits();

    auto* list = editor_walk::findFirst<AM_View_PresetSelector>(vm()->getRootPane());
    ASSERT_NE(list, nullptr);
    PresetListItem* preset = list->firstShown();
    while (preset && std::strcmp(preset->name, "default") != 0)
        preset = preset->next;
    ASSERT_NE(preset, nullptr);
    const float gx = list->getBounds().x + 24.0f;
    const float gy = editor_walk::rowCentre(list, preset, gx);
    ASSERT_GE(gy, 0.0f);
    press(static_cast<int>(gx * vm()->getGuiScale()), static_cast<int>(gy * vm()->getGuiScale()));
    frame.runLoop.run();
    EXPECT_STREQ(editor()->getCurrentPresetName(nullptr), "default");
    EXPECT_GE(expectToldAsEdits(before), 3u);

    handler.deliver(instance);
    handler.showPerformed(instance);
    frame.runLoop.run();
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    ASSERT_EQ(instance.component->getState(saved), kResultOk);
    const std::string presetText = saved::presetFileText("default");
    ASSERT_FALSE(presetText.empty());
    // The editor keeps its page (a setting of its own the state keeps) when it loads a preset.
    EXPECT_EQ(saved::stateLinesMissing(presetText, streamBytes(*saved)), std::vector<std::string>{"PCore:PAGE=0"});
}

TEST_F(Vst3HeldValuesEditorTest, AnEnvelopeChosenAsASourceShowsInUse)
{
    const AM_ParameterInfo& selector = record("QDXc1", "FS1");
    const float before = engineValue(selector);
    const float source = static_cast<float>(instance.engine()->getModSourceIndex("MSEG2"));
    ASSERT_GT(source, 0.0f);
    char name[AM_View_Interface::kTextSize] = {};
    editor()->getParameterText(selector.index, &source, name, sizeof name);

    // Line 1's cutoff modulation on the Filters page: its menu (secondary button) offers the sources.
    ASSERT_NO_FATAL_FAILURE(pressTab(1));
    AM_ViewControl* knob = control("Cutoff1Mod");
    ASSERT_NE(knob, nullptr);
    int x = 0, y = 0;
    editor_walk::windowPoint(vm(), knob->getBounds(), x, y);
    handler.clearEdits();
    press(x, y, 3);
    EXPECT_EQ(handler.log, std::vector<std::string>{}) << "the press that opens the menu changes nothing";
    ASSERT_NO_FATAL_FAILURE(choose(name));
    frame.runLoop.run();
    EXPECT_FLOAT_EQ(hostValue(selector), source);
    EXPECT_EQ(engineValue(selector), before) << "no audio block has taken the choice to the engine";

    auto* first = dynamic_cast<AM_View_MultiStage*>(control("EnvEdit1"));
    auto* second = dynamic_cast<AM_View_MultiStage*>(control("EnvEdit2"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->isInUse(1));
    EXPECT_FALSE(first->isInUse(0));
    // Its text shows the choice as well.
    char shown[AM_View_Interface::kTextSize] = {};
    editor()->getParameterText(selector.index, nullptr, shown, sizeof shown);
    EXPECT_STREQ(shown, name);
}

// A host that sets every parameter it is offered (a generic editor, a randomiser), through both halves as hosts do,
// at 0, 0.5 and 1, after the user's edits of two parameters in the editor: the editor's own parameters (the module
// a module preset is made of among them) are listed under the ids and flags (none) they always had and keep the
// engine's values, so a fresh instance loaded from the save holds the user's edits and every other setting, and
// the editor's module presets still hold their module alone.
TEST_F(Vst3EditorTest, AHostSettingEveryParameterItIsOfferedKeepsTheUsersEditsInTheSave)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan& engine = *instance.engine();
    const AM_ParameterInfo& wet = *engine.findParameter("QDX2", "Wet");
    const AM_ParameterInfo& filter = *engine.findParameter("QDXc1", "FTyp");
    const AM_ParameterInfo& selector = *engine.findParameter("PCore", "SelMod");
    const ParamID userIds[] = {VarnelParameter::hostIdOf(wet), VarnelParameter::hostIdOf(filter)};
    for (const auto& [record, value] : {std::pair{&wet, 37.0f}, std::pair{&filter, 5.0f}})
        editor()->setParameter(record->index, &value);
    handler.deliver(instance);
    ASSERT_EQ(engine.getParameterValue(wet.index, false), 37.0f);
    ASSERT_EQ(engine.getParameterValue(filter.index, false), 5.0f);

    std::string editorsOwn;
    for (int i = 0; i < engine.getNumParameters(false); ++i) {
        const AM_ParameterInfo& record = *engine.getParameterInfo(i, false);
        if (!record.isEditorOwn())
            continue;
        editorsOwn += std::string(engine.getModuleInfo(record.moduleIndex)->shortName) + ":" + record.shortName + " ";
        ParameterInfo info{};
        ASSERT_EQ(instance.controller->getParameterInfo(i, info), kResultTrue);
        EXPECT_EQ(info.id, AM_VST3Param_UnpublishedBase + static_cast<ParamID>(i)) << record.shortName;
        EXPECT_EQ(info.flags, 0) << record.shortName;
    }
    EXPECT_EQ(editorsOwn, "main:RnDm main:RnDmB PCore:SelMod PCore:PForm PCore:PComp PCore:PName PCore:MetaA "
                          "PCore:MetaD PCore:MetaH PCore:Levels PCore:MidiL PCore:MidiT PCore:MidiC Midi:KeyP QDX2:Pnc "
                          "QDXc1:KeySrc QDXc2:KeySrc QDXc3:KeySrc QDXc4:KeySrc ");

    for (const double value : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(value);
        ParamChanges changes;
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            ASSERT_EQ(instance.controller->getParameterInfo(i, info), kResultTrue);
            if (info.id == userIds[0] || info.id == userIds[1])
                continue;
            changes.add(info.id, value);
            instance.controller->setParamNormalized(info.id, value);
        }
        StereoBlock block(64);
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(instance.processor->process(block.data), kResultOk);
        EXPECT_EQ(engine.getParameterValue(selector.index, false), 0.0f);
        EXPECT_EQ(instance.controller->getParamNormalized(VarnelParameter::hostIdOf(selector)), 0.0);

        IPtr<MemoryStream> saved = owned(new MemoryStream());
        ASSERT_EQ(instance.component->getState(saved), kResultOk);
        const std::string state = streamBytes(*saved);
        Instance loaded;
        saved->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(loaded.component->setState(saved), kResultOk);
        saved->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(loaded.controller->setComponentState(saved), kResultOk);
        EXPECT_EQ(loaded.engine()->getParameterValue(wet.index, false), 37.0f);
        EXPECT_EQ(loaded.engine()->getParameterValue(filter.index, false), 5.0f);
        EXPECT_EQ(saved::differentSettings(*loaded.engine(), engine), std::vector<std::string>{});

        // The editor saves a module preset of the module the user edited: it holds that module alone, and the host's
        // save is the whole state as before.
        const char* module = engine.getModuleInfo(wet.moduleIndex)->longName;
        ASSERT_NE(editor()->ensurePresetList(module, AM_PresetList_Native), nullptr);
        const std::string name = "Mine" + std::to_string(static_cast<int>(value * 10));
        ASSERT_TRUE(editor()->savePreset(name.c_str(), module, false));
        std::string presetText;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("HOME")))
            if (entry.path().filename() == name + ".tvq") {
                std::ifstream in(entry.path(), std::ios::binary);
                presetText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        EXPECT_NE(presetText.find("Wet=37.00"), std::string::npos) << presetText;
        EXPECT_EQ(presetText.find("FTyp="), std::string::npos) << presetText;
        EXPECT_EQ(engine.getParameterValue(selector.index, false), 0.0f);
        IPtr<MemoryStream> again = owned(new MemoryStream());
        ASSERT_EQ(instance.component->getState(again), kResultOk);
        EXPECT_EQ(streamBytes(*again), state);
    }
}

// A fresh instance restored from the state the host saved, as a host opens a project: the processor, then the
// controller.
void restore(Instance& into, MemoryStream& saved)
{
    saved.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(into.component->setState(&saved), kResultOk);
    saved.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(into.controller->setComponentState(&saved), kResultOk);
}

// What the engine sets itself, from the editor (a look's buttons bound to Randomize and to Panic: a press sends 1,
// the release 0; a preset whose script sets a value), and a host's value of an editor-own parameter: the host's
// next save and the engine keep the settings as they were right after the action, whether the host saves at once
// or after what it does in between (a block, the editor's timer, reading every value from the controller), and the
// controller shows them.
TEST_F(Vst3EditorTest, WhatTheEngineSetsItselfStaysInTheEngineAndTheNextSave)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan& engine = *instance.engine();
    auto press = [&](const AM_ParameterInfo& record) {
        const float down = 1.0f;
        const float up = 0.0f;
        editor()->setParameter(record.index, &down);
        StereoBlock block(64);
        instance.processor->process(block.data);
        editor()->setParameter(record.index, &up);
    };
    auto hostSets = [&](const AM_ParameterInfo& record) {
        const ParamID id = VarnelParameter::hostIdOf(record);
        EXPECT_EQ(instance.controller->setParamNormalized(id, 1.0), kResultFalse);
        ParamChanges changes;
        changes.add(id, 1.0);
        StereoBlock block(64);
        block.data.inputParameterChanges = &changes;
        instance.processor->process(block.data);
    };
    std::vector<saved::SettingsAction> rows = saved::editorButtonsAndHostValues(engine, press, hostSets);
    // A preset the editor loads whose script sets a value (the reader's own lines tell the adapters of theirs).
    rows.push_back({"a preset's script from the editor",
                    [&] {
                        std::string text = "#defaults=no\n<?\n  QDX2.Wet = 12;\n?>\n";
                        editor()->setStateInfo(text.data(), static_cast<int>(text.size()), nullptr, nullptr);
                    },
                    1});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::map<int, float> after = saved::settingsAfter(engine, row.run, row.changed);

        for (const bool hostMovesFirst : {false, true}) {
            SCOPED_TRACE(hostMovesFirst ? "saved after a block, the editor's timer and the host reading the values"
                                        : "saved at once");
            if (hostMovesFirst) {
                handler.deliver(instance);
                frame.runLoop.run();
                for (int i = 0; i < engine.getNumParameters(false); ++i) {
                    const VarnelParameter parameter(*engine.getParameterInfo(i, false));
                    const double shown = instance.controller->getParamNormalized(parameter.getInfo().id);
                    if (after.count(i)) {
                        EXPECT_NEAR(shown, parameter.toNormalized(after.at(i)), 1e-6) << parameter.getRecord().shortName;
                    }
                }
            }
            IPtr<MemoryStream> state = owned(new MemoryStream());
            ASSERT_EQ(instance.component->getState(state), kResultOk);
            EXPECT_EQ(saved::settingsOf(engine), after);
            Instance loaded;
            restore(loaded, *state);
            EXPECT_EQ(saved::differentSettings(*loaded.engine(), engine), std::vector<std::string>{});
        }
    }
}

// PatchCompression "active only" makes preset files smaller; the host's save holds every module all the same: an
// envelope the user shaped but has not put to use comes back with its shape when the project is opened.
TEST_F(Vst3EditorTest, PatchCompressionThinsPresetFilesNotTheHostsSave)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan& engine = *instance.engine();
    const AM_ParameterInfo& compression = *engine.findParameter("PCore", "PComp");
    const float activeOnly = 1.0f;
    editor()->setParameter(compression.index, &activeOnly);
    const struct {
        const char* name;
        float value;
    } shape[] = {{"Vel", 40.0f}, {"Atk", 2.5f}, {"Lpt", -1.5f}, {"Rel", 3.25f}};
    for (const auto& s : shape)
        editor()->setParameter(engine.findParameter("MSEG1", s.name)->index, &s.value);
    handler.deliver(instance);
    for (const auto& s : shape)
        ASSERT_EQ(engine.getParameterValue(engine.findParameter("MSEG1", s.name)->index, false), s.value) << s.name;

    // A preset file leaves the envelope out: it is not in use.
    ASSERT_TRUE(editor()->savePreset("ActiveOnly", nullptr, false));
    const std::string preset = saved::presetFileText("ActiveOnly");
    ASSERT_NE(preset.find("#cm=QDX2"), std::string::npos) << preset;
    EXPECT_EQ(preset.find("#cm=MSEG1"), std::string::npos) << preset;

    IPtr<MemoryStream> state = owned(new MemoryStream());
    ASSERT_EQ(instance.component->getState(state), kResultOk);
    EXPECT_NE(streamBytes(*state).find("#cm=MSEG1\n"), std::string::npos);
    Instance loaded;
    restore(loaded, *state);
    for (const auto& s : shape)
        EXPECT_EQ(loaded.engine()->getParameterValue(engine.findParameter("MSEG1", s.name)->index, false), s.value)
            << s.name;
    EXPECT_EQ(saved::differentSettings(*loaded.engine(), engine), std::vector<std::string>{});
}

// What a user's look may set that decides what preset files hold, set as the editor sets it (a control bound to the
// module a module preset is made of; PatchCompression "active only"; both): the host's save holds every module all
// the same, byte for byte as without them, and a fresh instance restored from it has the user's settings. The
// editor's own module preset still holds its module alone.
TEST_F(Vst3EditorTest, WhatALookSelectsForPresetFilesLeavesTheHostsSaveWhole)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan& engine = *instance.engine();
    for (const auto& [index, value] : saved::userSettings(engine))
        editor()->setParameter(index, &value);
    handler.deliver(instance);
    const AM_ParameterInfo& selector = *engine.findParameter("PCore", "SelMod");
    const AM_ParameterInfo& compression = *engine.findParameter("PCore", "PComp");
    const float lfo1 = static_cast<float>(engine.findParameter("LFO1", "Rate")->moduleIndex);
    const std::map<int, float> users = saved::settingsOf(engine);
    IPtr<MemoryStream> plain = owned(new MemoryStream());
    ASSERT_EQ(instance.component->getState(plain), kResultOk);
    ASSERT_EQ(saved::moduleSections(streamBytes(*plain)).size(), 14u);
    ASSERT_TRUE(editor()->ensurePresetList("Lfo1", AM_PresetList_Native));

    for (const saved::SaveRow& row : saved::kSaveRows) {
        SCOPED_TRACE(row.name);
        const float module = row.moduleSelected ? lfo1 : 0.0f;
        const float activeOnly = row.activeOnly ? 1.0f : 0.0f;
        editor()->setParameter(selector.index, &module);
        editor()->setParameter(compression.index, &activeOnly);
        handler.deliver(instance);
        ASSERT_EQ(engine.getParameterValue(selector.index, false), module);
        ASSERT_EQ(engine.getParameterValue(compression.index, false), activeOnly);
        if (row.modulePreset) {
            editor()->selectModule("Lfo1");
            ASSERT_TRUE(editor()->savePresetForSelectedModule("Vst3ModuleRow", false));
            const std::string preset = saved::presetFileText("Vst3ModuleRow");
            EXPECT_EQ(saved::moduleSections(preset), std::vector<std::string>{"LFO"}) << preset;
            EXPECT_EQ(engine.getParameterValue(selector.index, false), 0.0f);
            continue;
        }
        IPtr<MemoryStream> state = owned(new MemoryStream());
        ASSERT_EQ(instance.component->getState(state), kResultOk);
        EXPECT_EQ(streamBytes(*state), streamBytes(*plain));
        Instance loaded;
        restore(loaded, *state);
        EXPECT_EQ(saved::differentSettings(*loaded.engine(), engine), std::vector<std::string>{});
        EXPECT_EQ(saved::settingsOf(engine), users);
    }
}

// A host's load into the live instance (its preset menu, its undo or A/B compare: the processor's setState, then
// the controller's setComponentState) applies the whole state, whatever a user's look has set that decides what
// preset files hold: the instance holds what a fresh instance restored from the save holds, and SelectModule and
// PatchCompression hold what they held. The editor's module preset of LFO1, read from that module's list, still
// changes LFO1 alone.
TEST_F(Vst3EditorTest, AHostsLoadAppliesTheWholeStateWhateverALookSelects)
{
    ASSERT_TRUE(attach());
    QDX2_AudioMan& engine = *instance.engine();
    for (const auto& [index, value] : saved::userSettings(engine))
        editor()->setParameter(index, &value);
    handler.deliver(instance);
    IPtr<MemoryStream> state = owned(new MemoryStream());
    ASSERT_EQ(instance.component->getState(state), kResultOk);
    ASSERT_TRUE(editor()->ensurePresetList("Lfo1", AM_PresetList_Native));
    editor()->selectModule("Lfo1");
    ASSERT_TRUE(editor()->savePresetForSelectedModule("Vst3LoadRow", false));
    Instance restored;
    restore(restored, *state);
    for (const saved::LoadRow& row : saved::kLoadRows) {
        SCOPED_TRACE(row.name);
        saved::checkLoadRow(
            row, *editor(), engine, *restored.engine(), "Vst3LoadRow", [&] { handler.deliver(instance); },
            [&] { restore(instance, *state); });
    }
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
