// The VST 2.4 editor on the headless window system: opening inside the host's window, GUI edits reaching the
// engine and the host's automation, the hand-over of changes made on other threads, keys (the key table, and in
// the shipped look typed values, arrows, Alt+u and Alt+r), repeated open and close, and the ".fxp" program image.

#include "vst2_test_host.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/host_keys.h"
#include "platform/ui_window.h"
#include "support/design_session.h"
#include "support/editor_probe.h"
#include "support/learn_controller.h"
#include "support/saved_settings.h"
#include "support/told_clock.h"
#include "support/told_edits.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include "../x11/editor_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace
{

platform::UiHeadless* lastConnection = nullptr;
std::unique_ptr<platform::UiConnection> makeHeadless()
{
    auto made = std::make_unique<platform::UiHeadless>();
    lastConnection = made.get();
    return made;
}

// The MIDI program banks of the scratch data folder: programs written there are scanned; the folder is emptied and the
// banks scanned again when the object ends (they live in the process's shared record: later tests find none again).
class MidiProgramsFolder
{
public:
    MidiProgramsFolder(AM_AudioMan& engine, const std::string& scratch)
        : engine(engine), folder(scratch + "/QDX2.data/Presets/QDX2/MIDI Programs")
    {
        std::filesystem::create_directories(folder);
    }
    ~MidiProgramsFolder()
    {
        std::filesystem::remove_all(folder);
        engine.scanMidiPrograms();
    }
    MidiProgramsFolder(const MidiProgramsFolder&) = delete;
    MidiProgramsFolder& operator=(const MidiProgramsFolder&) = delete;
    // The programs in file order (a bank is two programs or more), then scanned.
    void write(const std::vector<std::pair<std::string, std::string>>& filesAndChunks)
    {
        for (const auto& [file, chunk] : filesAndChunks)
            std::ofstream(folder + "/" + file) << chunk;
        engine.scanMidiPrograms();
    }

private:
    AM_AudioMan& engine;
    std::string folder;
};

// One MIDI message sent from an audio thread of the host's.
void sendMidiOnAudioThread(AEffect* e, int status, int data1, int data2)
{
    std::thread audio([&] { sendMidiToEffect(e, status, data1, data2); });
    audio.join();
}

class Vst2EditorTest : public Vst2Test
{
protected:
    void SetUp() override
    {
        Vst2Test::SetUp();
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        effect = openEffect();
        ASSERT_NE(effect, nullptr);
        vst = dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(effect));
        ASSERT_NE(vst, nullptr);
    }
    void TearDown() override
    {
        closeEffect(effect);
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        Vst2Test::TearDown();
    }
    AM_VST_Editor* editor() { return static_cast<AM_VST_Editor*>(vst->getEditor()); }
    bool openEditor() { return dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(kParent)) == 1; }
    void post(platform::UiEventType type, int x, int y, int button = 1, uint32_t modifiers = 0)
    {
        platform::UiEvent e;
        e.type = type;
        e.window = editor()->getEditorWindow();
        e.x = x;
        e.y = y;
        e.button = button;
        e.modifiers = modifiers;
        lastConnection->post(e);
    }
    void idle() { dispatch(effect, effEditIdle); }
    // The host's chunk of the effect (bank: the project's save; program: a host's program save).
    std::string chunkOf(bool program)
    {
        void* data = nullptr;
        const VstIntPtr length = dispatch(effect, effGetChunk, program ? 1 : 0, 0, &data);
        return length > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(length))
                                  : std::string();
    }
    // A fresh effect restored from a chunk, as a host opens a project: the settings in which it differs from this
    // effect's.
    std::vector<std::string> settingsRestoredFrom(const std::string& chunk, bool program)
    {
        AEffect* loaded = openEffect();
        if (!loaded)
            return {"no effect"};
        std::vector<char> exact(chunk.begin(), chunk.end());
        EXPECT_EQ(dispatch(loaded, effSetChunk, program ? 1 : 0, static_cast<VstIntPtr>(exact.size()), exact.data()), 1);
        AM_AudioMan& restored = *dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(loaded))->getAudioMan();
        std::vector<std::string> different = saved::differentSettings(restored, *vst->getAudioMan());
        closeEffect(loaded);
        return different;
    }
    // A host's load of a chunk into an effect, from a buffer of exactly the chunk's bytes.
    static void load(AEffect* into, const std::string& chunk, bool program)
    {
        std::vector<char> exact(chunk.begin(), chunk.end());
        EXPECT_EQ(dispatch(into, effSetChunk, program ? 1 : 0, static_cast<VstIntPtr>(exact.size()), exact.data()), 1);
    }
    int feedbackIndex()
    {
        const AM_ParameterInfo* fb = vst->getAudioMan()->findParameter("QDXc1", "FB1");
        return fb ? fb->index : -1;
    }
    // Every published parameter's value as the host reads it.
    std::map<VstInt32, float> hostView()
    {
        std::map<VstInt32, float> values;
        for (VstInt32 i = 0; i < effect->numParams; ++i)
            values[i] = effect->getParameter(effect, i);
        return values;
    }
    // What the host was told since its view was `before`: each published parameter that changed since, once, as an
    // automated value (the value the host now reads, no gesture around it), and none other; then updateDisplay.
    size_t expectToldValues(const std::map<VstInt32, float>& before)
    {
        return expectEachChangeToldOnce(ToldAs::Value, host.editLog, host.automated, before, hostView(),
                                        host.updateDisplayCalls, host.editsBeforeDisplay);
    }

    // The value stands in the engine, in the editor (its probe, after the next idle tick) and in the project's next
    // save as the host reopens it.
    void expectStandsEverywhere(const AM_ParameterInfo* parameter, EditorProbe* probe, float value)
    {
        EXPECT_FLOAT_EQ(vst->getAudioMan()->getParameterValue(parameter->index, false), value);
        idle();
        EXPECT_FLOAT_EQ(probe->shown.back(), value);
        EXPECT_EQ(settingsRestoredFrom(chunkOf(false), false), std::vector<std::string>{});
    }

    static constexpr uintptr_t kParent = 0x400001;
    AEffect* effect = nullptr;
    AM_VST_base* vst = nullptr;
};

TEST_F(Vst2EditorTest, EffectReportsAnEditorThatOpensAsAChildAtItsSize)
{
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    ASSERT_TRUE(openEditor());
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const platform::UiHeadless::Window* child = lastConnection->find(editor()->getEditorWindow());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, kParent);
    EXPECT_EQ(child->bounds.width, rect->right - rect->left);
    EXPECT_EQ(child->bounds.height, rect->bottom - rect->top);
    EXPECT_GT(child->bounds.width, 0);
    idle();
    EXPECT_GT(lastConnection->getBlitCount(), 0);
}

TEST_F(Vst2EditorTest, DragOnAPublishedParameterAutomatesBetweenBeginAndEndEdit)
{
    ASSERT_TRUE(openEditor());
    const int index = feedbackIndex();
    ASSERT_GE(index, 0);
    const AM_ParameterInfo* record = vst->getAudioMan()->getParameterInfo(index, false);
    ASSERT_TRUE(record->flags & AM_ParamFlag_Published);
    EditorProbe* dragged = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, index);
    ASSERT_TRUE(dragged->reachableAt(20.0f, 20.0f));
    host.editLog.clear();
    post(platform::UiEventType::ButtonDown, 20, 30);
    post(platform::UiEventType::Motion, 20, 20);
    post(platform::UiEventType::Motion, 20, 5);
    post(platform::UiEventType::ButtonUp, 20, 5);
    idle();
    // 25 px up of 100 px for the whole range of -100..100: +50.
    EXPECT_FLOAT_EQ(vst->getAudioMan()->getParameterValue(index, false), 50.0f);
    ASSERT_GE(host.editLog.size(), 3u);
    const std::string id = std::to_string(record->publishedIndex);
    EXPECT_EQ(host.editLog.front(), "begin " + id);
    EXPECT_EQ(host.editLog[1].rfind("automate " + id, 0), 0u);
    EXPECT_EQ(host.editLog.back(), "end " + id);
    EXPECT_EQ(host.editLog[host.editLog.size() - 2], "automate " + id + " 0.75");
}

TEST_F(Vst2EditorTest, DragOnAnUnpublishedParameterTellsTheHostNothing)
{
    ASSERT_TRUE(openEditor());
    int unpublished = -1;
    AM_AudioMan* engine = vst->getAudioMan();
    for (int i = 0; i < engine->getNumParameters(false) && unpublished < 0; ++i)
    {
        const AM_ParameterInfo* p = engine->getParameterInfo(i, false);
        if (p && !(p->flags & AM_ParamFlag_Published) && p->baseType() == k_continuous)
            unpublished = i;
    }
    ASSERT_GE(unpublished, 0);
    EditorProbe* dragged = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, unpublished);
    ASSERT_TRUE(dragged->reachableAt(20.0f, 20.0f));
    const float before = engine->getParameterValue(unpublished, false);
    host.editLog.clear();
    post(platform::UiEventType::ButtonDown, 20, 30);
    post(platform::UiEventType::Motion, 20, 10);
    post(platform::UiEventType::ButtonUp, 20, 10);
    idle();
    EXPECT_NE(engine->getParameterValue(unpublished, false), before);
    EXPECT_TRUE(host.editLog.empty());
}

TEST_F(Vst2EditorTest, ParameterSetOnAnotherThreadShowsAtTheNextIdle)
{
    ASSERT_TRUE(openEditor());
    const int index = feedbackIndex();
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, index);
    const int published = vst->getAudioMan()->getParameterInfo(index, false)->publishedIndex;
    std::thread audio([&] { effect->setParameter(effect, published, 0.25f); });
    audio.join();
    EXPECT_TRUE(probe->shown.empty()); // nothing touches the GUI off its thread
    idle();
    ASSERT_FALSE(probe->shown.empty());
    EXPECT_FLOAT_EQ(probe->shown.back(), -50.0f);
}

// What the plug-in changes itself, on the audio thread (a learned MIDI controller) or in the editor (Randomize), is
// told to the host as automated values, at the editor's next idle tick on the UI thread, never from the audio
// thread; the host giving each value back leaves the engine's values as they are. A move the host's load of a chunk
// replaces before the tick is not told.
TEST_F(Vst2EditorTest, SettingsThePlugInChangesItselfAreToldAsAutomatedValuesFromTheIdleTick)
{
    ASSERT_TRUE(openEditor());
    AM_AudioMan& engine = *vst->getAudioMan();
    host.echoAutomation = true;
    AM_View_Interface& view = *editor()->getViewMan()->getViewInterface();
    const LineOneDelayUnlearnedAtEnd unlearn(&engine);
    ASSERT_TRUE(armLearnOfLineOneDelay(&engine));
    std::thread learn([&] { sendControllerToEffect(effect, 20); });
    learn.join();
    idle();
    const struct {
        const char* name;
        std::function<void()> change;
        size_t atLeast; // published parameters it changes
    } rows[] = {
        {"a learned controller moved on the audio thread",
         [&] {
             std::thread audio([&] { sendControllerToEffect(effect, 20, 100); });
             audio.join();
         },
         1},
        {"Randomize pressed in the editor",
         [&] {
             const int randomize = engine.findParameter("main", "RnDmB")->index;
             const float down = 1.0f;
             const float up = 0.0f;
             view.setParameter(randomize, &down);
             view.setParameter(randomize, &up);
         },
         10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::map<VstInt32, float> before = hostView();
        host.clearEdits();
        row.change();
        EXPECT_TRUE(host.editLog.empty()) << "nothing is told before the idle tick";
        const std::map<int, float> settings = saved::settingsOf(engine);
        idle();
        EXPECT_GE(expectToldValues(before), row.atLeast);
        EXPECT_EQ(saved::settingsOf(engine), settings);
        host.clearEdits();
        idle();
        EXPECT_TRUE(host.editLog.empty()) << "each change is told once";
    }

    // A move that the host's load of a project replaces before the next idle tick is not told: the host's values
    // are the ones it loaded.
    const std::string project = chunkOf(false);
    std::thread audio([&] { sendControllerToEffect(effect, 20, 10); });
    audio.join();
    load(effect, project, false);
    const std::map<int, float> loaded = saved::settingsOf(engine);
    host.clearEdits();
    idle();
    EXPECT_TRUE(host.editLog.empty());
    EXPECT_EQ(saved::settingsOf(engine), loaded);
}

// The editor open, line 1's delay time learned by controller 20 (the learn undone at the end).
class Vst2LearnedDelayTest : public Vst2EditorTest
{
protected:
    void SetUp() override
    {
        Vst2EditorTest::SetUp();
        ASSERT_TRUE(openEditor());
        AM_AudioMan& engine = *vst->getAudioMan();
        unlearn.emplace(&engine);
        ASSERT_TRUE(armLearnOfLineOneDelay(&engine));
        time = engine.findParameter("QDXc1", "MS");
        ASSERT_TRUE(time->flags & AM_ParamFlag_Published);
        published = time->publishedIndex;
        std::thread learn([&] { sendControllerToEffect(effect, 20, 64); });
        learn.join();
        idle();
    }
    void TearDown() override
    {
        unlearn.reset();
        Vst2EditorTest::TearDown();
    }
    std::optional<LineOneDelayUnlearnedAtEnd> unlearn;
    const AM_ParameterInfo* time = nullptr;
    VstInt32 published = -1;
};

// A learned controller turned on (CC 20 from 30 to 44, one step a block): the host gives the value told at an
// earlier step back after later steps reached the engine (its echo comes late, after the block's MIDI). The echo is
// recognised by the value told, so the knob's last step stands in the engine, the editor and the next save; so it
// does when the echo comes first.
TEST_F(Vst2LearnedDelayTest, AHostsLateEchoLeavesALearnedControllersLaterStepsStanding)
{
    AM_AudioMan& engine = *vst->getAudioMan();
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, time->index);
    auto turn = [&](int from, int to) {
        std::thread audio([&] {
            for (int value = from; value <= to; ++value)
                sendControllerToEffect(effect, 20, value);
        });
        audio.join();
    };
    for (const bool echoFirst : {false, true}) {
        SCOPED_TRACE(echoFirst ? "echo before the later steps" : "echo after the later steps");
        turn(30, 30);
        host.clearEdits();
        idle();
        ASSERT_FALSE(host.automated.empty());
        ASSERT_EQ(host.automated.back().first, published);
        const float toldAt30 = host.automated.back().second;
        if (echoFirst)
            effect->setParameter(effect, published, toldAt30);
        turn(31, 44);
        const float at44 = engine.getParameterValue(time->index, false);
        ASSERT_NE(effect->getParameter(effect, published), toldAt30);
        if (!echoFirst)
            effect->setParameter(effect, published, toldAt30);
        expectStandsEverywhere(time, probe, at44);
    }
}

// A learned controller turned from CC 30 to CC 40, one step a block, each step told to the host at the editor's idle
// tick after its block. The host gives each told value back some blocks late, before or after that block's MIDI, so
// after later values were told. Each echo is known, and the turn ends at its last step: in the engine, the editor and
// the next save.
TEST_F(Vst2LearnedDelayTest, EchoesOfValuesToldLatelyLeaveALearnedControllersTurnAtItsLastStep)
{
    AM_AudioMan& engine = *vst->getAudioMan();
    EditorProbe* probe = EditorProbe::addTo(editor()->getViewMan(), {10, 10, 40, 40}, time->index);
    for (const EchoLateness& row : kEchoLatenesses) {
        SCOPED_TRACE(row.name());
        // What the last step sets (a learned controller sets its value whatever came before); the turn starts
        // further down.
        float last = 0.0f;
        std::thread start([&] {
            sendControllerToEffect(effect, 20, 40);
            last = engine.getParameterValue(time->index, false);
            sendControllerToEffect(effect, 20, 20);
        });
        start.join();
        idle();
        std::deque<std::pair<int, float>> owed; // the block each echo comes in, and its value
        for (int block = 0, step = 30; step <= 40 || !owed.empty(); ++block, ++step) {
            std::vector<float> echoes;
            for (; !owed.empty() && owed.front().first <= block; owed.pop_front())
                echoes.push_back(owed.front().second);
            std::thread audio([&] {
                if (row.beforeMidi)
                    for (const float v : echoes)
                        effect->setParameter(effect, published, v);
                if (step <= 40)
                    sendControllerToEffect(effect, 20, step);
                if (!row.beforeMidi)
                    for (const float v : echoes)
                        effect->setParameter(effect, published, v);
            });
            audio.join();
            host.clearEdits();
            idle();
            for (const auto& [index, value] : host.automated)
                if (index == published)
                    owed.emplace_back(block + 1 + row.late, value);
        }
        expectStandsEverywhere(time, probe, last);
    }
}

// A host that runs its blocks on an audio thread while the editor's idle tick runs on its UI thread, and gives each
// told value back from the audio thread 1 to 4 blocks after it was told: 100 turns of a learned controller, each from
// one controller value to another a step a block, end at their last step, with blocks of 256 and of 2048 frames.
TEST_F(Vst2LearnedDelayTest, TurnsOfALearnedControllerEndAtTheirLastStepWithAThreadedHost)
{
    AM_AudioMan& engine = *vst->getAudioMan();
    for (const int frames : {256, 2048}) {
        SCOPED_TRACE(std::to_string(frames) + " frames a block");
        std::mutex guard;
        std::deque<std::pair<uint64_t, float>> owed; // the block each echo is due in, and its value
        std::atomic<uint64_t> blocks{0};
        std::atomic<uint64_t> idles{0};
        std::atomic<bool> done{false};
        std::atomic<int> off{0};
        std::thread audio([&] {
            std::mt19937 random(frames);
            float stepSets = 0.0f; // what the block's step set, before the echoes in the block
            std::vector<float> in(static_cast<size_t>(frames)), outL(in.size()), outR(in.size());
            float* ins[2] = {in.data(), in.data()};
            float* outs[2] = {outL.data(), outR.data()};
            auto run = [&](std::optional<int> step) {
                std::vector<float> echoes;
                {
                    const std::lock_guard<std::mutex> lock(guard);
                    for (; !owed.empty() && owed.front().first <= blocks.load(); owed.pop_front())
                        echoes.push_back(owed.front().second);
                }
                if (step) {
                    sendControllerToEffect(effect, 20, *step);
                    stepSets = engine.getParameterValue(time->index, false);
                }
                for (const float v : echoes)
                    effect->setParameter(effect, published, v);
                effect->processReplacing(effect, ins, outs, frames);
                blocks.fetch_add(1);
            };
            int at = 64;
            for (int turn = 0; turn < 100; ++turn) {
                const int to = std::uniform_int_distribution<int>(0, 127)(random);
                for (int step = at; step != to; step += to > at ? 1 : -1)
                    run(step);
                run(to);
                at = to;
                const float last = stepSets;
                // Until every value told since is given back: the UI thread's idle ticks after the last step, and
                // the blocks the echoes are due in.
                const uint64_t idlesThen = idles.load();
                for (bool settled = false; !settled;) {
                    run(std::nullopt);
                    const std::lock_guard<std::mutex> lock(guard);
                    settled = idles.load() >= idlesThen + 2 && owed.empty();
                }
                if (engine.getParameterValue(time->index, false) != last)
                    off.fetch_add(1);
            }
            done.store(true);
        });
        std::mt19937 lateness(7);
        while (!done.load()) {
            host.clearEdits();
            idle();
            const std::lock_guard<std::mutex> lock(guard);
            for (const auto& [index, value] : host.automated)
                if (index == published)
                    owed.emplace_back(blocks.load() + std::uniform_int_distribution<uint64_t>(1, 4)(lateness), value);
            idles.fetch_add(1);
            std::this_thread::yield();
        }
        audio.join();
        EXPECT_EQ(off.load(), 0) << "turns of 100 that ended off their last step";
    }
}

// A value told to a host is the host's own when the host sets it later: once the plug-in changed the parameter while
// the editor was closed (a learned controller, a MIDI program change: nothing could tell the host), and once the
// host's echo is long overdue.
TEST_F(Vst2LearnedDelayTest, AHostsOwnLaterSettingOfAToldValueIsTaken)
{
    ToldValuesClock clock;
    AM_AudioMan& engine = *vst->getAudioMan();
    // Program 0 sets the delay time to 0.9 of its range.
    MidiProgramsFolder programs(engine, scratch);
    const std::string start = chunkOf(false);
    std::vector<std::pair<std::string, std::string>> chunks;
    for (const auto& [file, value] : {std::pair{"a.tvq", 0.9f}, {"b.tvq", 0.1f}}) {
        effect->setParameter(effect, published, value);
        chunks.emplace_back(file, chunkOf(true));
    }
    load(effect, start, false);
    programs.write(chunks);
    auto audio = [&](int status, int data1, int data2) { sendMidiOnAudioThread(effect, status, data1, data2); };
    const struct {
        const char* name;
        bool closeEditor;
        std::function<void()> change;
        uint64_t laterMs;
    } rows[] = {
        {"CC 50 with the editor closed", true, [&] { audio(0xB0, 20, 50); }, 0},
        {"a program change with the editor closed", true, [&] { audio(0xC0, 0, 0); }, 0},
        {"CC 50 told, 1.5 s later", false, [&] { audio(0xB0, 20, 50); }, 1500},
        {"the host's own value in between", false, [&] { effect->setParameter(effect, published, 0.05f); }, 0},
    };
    bool open = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!open) {
            ASSERT_TRUE(openEditor());
            open = true;
        }
        audio(0xB0, 20, 30); // from elsewhere, whatever the row before left
        audio(0xB0, 20, 40);
        host.clearEdits();
        idle();
        ASSERT_FALSE(host.automated.empty());
        ASSERT_EQ(host.automated.back().first, published);
        const float told = host.automated.back().second;
        if (row.closeEditor) {
            dispatch(effect, effEditClose);
            open = false;
        }
        row.change();
        if (!row.closeEditor)
            idle();
        clock.advance(row.laterMs);
        ASSERT_NE(effect->getParameter(effect, published), told);
        effect->setParameter(effect, published, told);
        EXPECT_FLOAT_EQ(effect->getParameter(effect, published), told);
    }
}

// A host that never gives a told value back (Ardour): once the user edits the parameter in the editor, or the host
// loads a state, a value the host sets equal to the one told before is the host's own (its automation), and the
// engine takes it.
TEST_F(Vst2EditorTest, AValueToldBeforeAndSetByTheHostAfterAnEditIsTheHosts)
{
    ASSERT_TRUE(openEditor());
    AM_AudioMan& engine = *vst->getAudioMan();
    const LineOneDelayUnlearnedAtEnd unlearn(&engine);
    ASSERT_TRUE(armLearnOfLineOneDelay(&engine));
    const AM_ParameterInfo* time = engine.findParameter("QDXc1", "MS");
    const VstInt32 published = time->publishedIndex;
    AM_View_Interface& view = *editor()->getViewMan()->getViewInterface();
    const std::string project = chunkOf(false);
    const struct {
        const char* name;
        std::function<void()> after;
    } rows[] = {
        {"the user's edit in the editor",
         [&] {
             const float edited = 120.0f;
             view.setParameter(time->index, &edited);
         }},
        {"the host's load of a project", [&] { load(effect, project, false); }},
    };
    std::thread learn([&] { sendControllerToEffect(effect, 20, 64); });
    learn.join();
    idle();
    int step = 30;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        step += 10; // a step the engine does not hold yet
        std::thread audio([&] { sendControllerToEffect(effect, 20, step); });
        audio.join();
        host.clearEdits();
        idle();
        ASSERT_FALSE(host.automated.empty());
        const float told = host.automated.back().second;
        row.after();
        ASSERT_NE(effect->getParameter(effect, published), told);
        effect->setParameter(effect, published, told);
        EXPECT_FLOAT_EQ(effect->getParameter(effect, published), told);
    }
}

// A MIDI program change is a change of the plug-in's own, as a preset clicked in the editor is: the host is told
// each published value that changed, as automated values from the editor's idle tick, then to redraw; while the
// editor is closed, when it opens next.
TEST_F(Vst2EditorTest, AMidiProgramChangeIsToldAsAPresetIsFromTheEditorsIdleTick)
{
    AM_AudioMan& engine = *vst->getAudioMan();
    MidiProgramsFolder programs(engine, scratch);
    const VstInt32 dry = engine.findParameter("QDX2", "Dry")->publishedIndex;
    const VstInt32 wet = engine.findParameter("QDX2", "Wet")->publishedIndex;
    const std::string start = chunkOf(false);
    std::vector<std::pair<std::string, std::string>> chunks;
    for (const auto& [file, value] : {std::pair{"a.tvq", 0.2f}, {"b.tvq", 0.7f}}) {
        effect->setParameter(effect, dry, value);
        effect->setParameter(effect, wet, 1.0f - value);
        chunks.emplace_back(file, chunkOf(true));
    }
    load(effect, start, false);
    programs.write(chunks);
    auto programChange = [&](int program) { sendMidiOnAudioThread(effect, 0xC0, program, 0); };

    for (const bool editorOpen : {true, false}) {
        SCOPED_TRACE(editorOpen ? "editor open" : "editor closed until after the change");
        if (editorOpen) {
            ASSERT_TRUE(openEditor());
        }
        idle();
        const std::map<VstInt32, float> before = hostView();
        host.clearEdits();
        programChange(editorOpen ? 1 : 0);
        EXPECT_TRUE(host.editLog.empty()) << "nothing is told from the audio thread";
        if (!editorOpen) {
            ASSERT_TRUE(openEditor());
            EXPECT_TRUE(host.editLog.empty()) << "nothing before the editor's idle tick";
        }
        idle();
        EXPECT_GE(expectToldValues(before), 2u);
        EXPECT_FLOAT_EQ(effect->getParameter(effect, dry), editorOpen ? 0.7f : 0.2f);
        dispatch(effect, effEditClose);
    }
}

// Opening the editor tells the host nothing, whether the host asked for its size before opening it or after: a host
// marks its project changed when told to redraw (Ardour does). The host is asked to size its window to the editor.
TEST_F(Vst2EditorTest, OpeningTheEditorTellsTheHostNothing)
{
    // The shipped look.
    const std::filesystem::path scripts = scratch + "/QDX2.data/Data/Scripts";
    std::filesystem::create_directories(scripts);
    std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts", scripts);
    for (const bool sizeAskedFirst : {false, true}) {
        SCOPED_TRACE(sizeAskedFirst ? "size asked before opening" : "size asked after opening");
        ERect* rect = nullptr;
        if (sizeAskedFirst) {
            ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
        }
        host.clearEdits();
        host.sizeRequests.clear();
        ASSERT_TRUE(openEditor());
        if (!sizeAskedFirst) {
            ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
        }
        // The editor takes its scale again some idle ticks after it opens.
        for (int i = 0; i < AM_ViewMan::kRescaleTicks + 5; ++i)
            idle();
        EXPECT_EQ(host.updateDisplayCalls, 0);
        EXPECT_TRUE(host.editLog.empty());
        ASSERT_FALSE(host.sizeRequests.empty());
        EXPECT_EQ(host.sizeRequests.back(),
                  (std::pair<int, int>{rect->right - rect->left, rect->bottom - rect->top}));
        dispatch(effect, effEditClose);
    }
}

TEST_F(Vst2EditorTest, OpenAndCloseCyclesLeaveNothingAndSurviveAGoneParent)
{
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        ASSERT_TRUE(openEditor());
        idle();
        dispatch(effect, effEditClose);
        EXPECT_EQ(editor()->getViewMan(), nullptr);
        EXPECT_EQ(vst->getViewLink(), nullptr);
    }
    dispatch(effect, effEditClose); // closed twice
    // A parent that does not exist: nothing opens.
    AM_AGG_ViewMan::setConnectionFactory([]() -> std::unique_ptr<platform::UiConnection> {
        auto made = std::make_unique<platform::UiHeadless>();
        made->setParentMissing(kParent);
        return made;
    });
    EXPECT_FALSE(openEditor());
    EXPECT_EQ(editor()->getViewMan(), nullptr);
}

TEST_F(Vst2EditorTest, HostKeysReachTheEditorByTheKeyTable)
{
    struct Case
    {
        int virtualKey;
        int editorKey;
    };
    for (const Case c : {Case{6, 27}, Case{11, 28}, Case{12, 30}, Case{13, 29}, Case{14, 31}, Case{22, 8},
                         Case{42, 's'}, Case{44, 'h'}, Case{20, 0}})
        EXPECT_EQ(platform::editorKeyOfHostKey(0, c.virtualKey, true), c.editorKey) << c.virtualKey;
}

// The host's windows around the editor: its pane (kParent) inside its top-level window. The editor goes from
// 760 x 464 to a new size. A host that can size its window is asked to; a host that cannot, or "Orion" (which
// answers the call without sizing), gets each of its windows sized to the editor plus the margin it had around
// the editor's previous size (a window smaller than the editor gets the editor's size).
// As in VST3: what the engine sets itself from the editor (Randomize, Panic: a press sends 1, the release 0) and a
// host's value of an editor-own parameter (under its internal index, which no host is offered): the chunks the host
// saves next, at once or after a block and the editor's idle, and the engine keep the settings as they were right
// after the action.
TEST_F(Vst2EditorTest, WhatTheEngineSetsItselfStaysInTheEngineAndTheNextChunk)
{
    ASSERT_TRUE(openEditor());
    AM_AudioMan& engine = *vst->getAudioMan();
    AM_View_Interface& view = *editor()->getViewMan()->getViewInterface();
    auto block = [&] { runStereo(effect, 1, 64, [](int) { return 0.0f; }); };
    auto press = [&](const AM_ParameterInfo& record) {
        const float down = 1.0f;
        const float up = 0.0f;
        view.setParameter(record.index, &down);
        block();
        view.setParameter(record.index, &up);
    };
    auto hostSets = [&](const AM_ParameterInfo& record) {
        effect->setParameter(effect, AM_VST2_InternalBase + record.index, 1.0f);
        block();
    };
    for (const saved::SettingsAction& row : saved::editorButtonsAndHostValues(engine, press, hostSets)) {
        SCOPED_TRACE(row.name);
        const std::map<int, float> after = saved::settingsAfter(engine, row.run, row.changed);
        for (const bool hostMovesFirst : {false, true}) {
            SCOPED_TRACE(hostMovesFirst ? "saved after a block and the editor's idle" : "saved at once");
            if (hostMovesFirst) {
                block();
                idle();
            }
            for (const bool program : {false, true}) {
                const std::string chunk = chunkOf(program);
                EXPECT_EQ(saved::settingsOf(engine), after);
                EXPECT_EQ(settingsRestoredFrom(chunk, program), std::vector<std::string>{}) << program;
            }
        }
    }
}

// PatchCompression "active only" thins the editor's preset files only: the bank and program chunks a host saves
// hold every module, so an envelope shaped but not in use comes back with its shape.
TEST_F(Vst2EditorTest, PatchCompressionThinsPresetFilesNotTheHostsChunks)
{
    ASSERT_TRUE(openEditor());
    AM_AudioMan& engine = *vst->getAudioMan();
    AM_View_Interface& view = *editor()->getViewMan()->getViewInterface();
    const float activeOnly = 1.0f;
    view.setParameter(engine.findParameter("PCore", "PComp")->index, &activeOnly);
    const struct {
        const char* name;
        float value;
    } shape[] = {{"Vel", 40.0f}, {"Atk", 2.5f}, {"Lpt", -1.5f}, {"Rel", 3.25f}};
    for (const auto& s : shape)
        view.setParameter(engine.findParameter("MSEG1", s.name)->index, &s.value);

    int length = 0;
    const std::unique_ptr<char[]> preset = view.getStateInfo(nullptr, &length);
    ASSERT_GT(length, 0);
    const std::string presetText(preset.get(), static_cast<size_t>(length));
    ASSERT_NE(presetText.find("#cm=QDX2"), std::string::npos);
    EXPECT_EQ(presetText.find("#cm=MSEG1"), std::string::npos);

    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "program chunk" : "bank chunk");
        const std::string chunk = chunkOf(program);
        EXPECT_NE(chunk.find("#cm=MSEG1\n"), std::string::npos);
        EXPECT_EQ(settingsRestoredFrom(chunk, program), std::vector<std::string>{});
    }
}

// As in VST3: what a user's look may set that decides what preset files hold (the module a module preset is made
// of; PatchCompression "active only"; both), set as the editor sets it, leaves the bank and program chunks whole,
// byte for byte as without them, and a fresh effect restored from either has the user's settings; the editor's
// own module preset still holds its module alone.
TEST_F(Vst2EditorTest, WhatALookSelectsForPresetFilesLeavesTheHostsChunksWhole)
{
    ASSERT_TRUE(openEditor());
    AM_AudioMan& engine = *vst->getAudioMan();
    AM_View_Interface& view = *editor()->getViewMan()->getViewInterface();
    for (const auto& [index, value] : saved::userSettings(engine))
        view.setParameter(index, &value);
    const AM_ParameterInfo& selector = *engine.findParameter("PCore", "SelMod");
    const AM_ParameterInfo& compression = *engine.findParameter("PCore", "PComp");
    const float lfo1 = static_cast<float>(engine.findParameter("LFO1", "Rate")->moduleIndex);
    const std::map<int, float> users = saved::settingsOf(engine);
    const std::string plain[] = {chunkOf(false), chunkOf(true)};
    ASSERT_EQ(saved::moduleSections(plain[0]).size(), 14u);
    ASSERT_TRUE(view.ensurePresetList("Lfo1", AM_PresetList_Native));

    for (const saved::SaveRow& row : saved::kSaveRows) {
        SCOPED_TRACE(row.name);
        const float module = row.moduleSelected ? lfo1 : 0.0f;
        const float activeOnly = row.activeOnly ? 1.0f : 0.0f;
        view.setParameter(selector.index, &module);
        view.setParameter(compression.index, &activeOnly);
        ASSERT_EQ(engine.getParameterValue(selector.index, false), module);
        ASSERT_EQ(engine.getParameterValue(compression.index, false), activeOnly);
        if (row.modulePreset) {
            view.selectModule("Lfo1");
            ASSERT_TRUE(view.savePresetForSelectedModule("Vst2ModuleRow", false));
            const std::string preset = saved::presetFileText("Vst2ModuleRow");
            EXPECT_EQ(saved::moduleSections(preset), std::vector<std::string>{"LFO"}) << preset;
            EXPECT_EQ(engine.getParameterValue(selector.index, false), 0.0f);
            continue;
        }
        for (const bool program : {false, true}) {
            SCOPED_TRACE(program ? "program chunk" : "bank chunk");
            const std::string chunk = chunkOf(program);
            EXPECT_EQ(chunk, plain[program ? 1 : 0]);
            EXPECT_EQ(settingsRestoredFrom(chunk, program), std::vector<std::string>{});
        }
        EXPECT_EQ(saved::settingsOf(engine), users);
    }
}

// As in VST3: a host's load of the bank or the program chunk into the live effect applies the whole state, whatever
// a user's look has set that decides what preset files hold: the effect holds what a fresh effect restored from the
// chunk holds, and SelectModule and PatchCompression hold what they held. The editor's module preset of LFO1, read
// from that module's list, still changes LFO1 alone.
TEST_F(Vst2EditorTest, AHostsLoadAppliesTheWholeStateWhateverALookSelects)
{
    ASSERT_TRUE(openEditor());
    AM_AudioMan& engine = *vst->getAudioMan();
    AM_View_Interface& view = *editor()->getViewMan()->getViewInterface();
    for (const auto& [index, value] : saved::userSettings(engine))
        view.setParameter(index, &value);
    const std::string chunks[] = {chunkOf(false), chunkOf(true)};
    ASSERT_TRUE(view.ensurePresetList("Lfo1", AM_PresetList_Native));
    view.selectModule("Lfo1");
    ASSERT_TRUE(view.savePresetForSelectedModule("Vst2LoadRow", false));
    // Fresh effects restored from the chunks, as a host opens a project.
    AEffect* restored[2] = {};
    for (const bool program : {false, true}) {
        restored[program] = openEffect();
        ASSERT_NE(restored[program], nullptr);
        load(restored[program], chunks[program], program);
    }

    for (const saved::LoadRow& row : saved::kLoadRows) {
        for (const bool program : {false, true}) {
            if (row.modulePreset && program)
                continue;
            const char* chunk = row.modulePreset ? "" : program ? ", program chunk" : ", bank chunk";
            SCOPED_TRACE(std::string(row.name) + chunk);
            AM_AudioMan& fresh = *static_cast<AM_VST_base*>(AudioEffect::fromAeffect(restored[program]))->getAudioMan();
            saved::checkLoadRow(
                row, view, engine, fresh, "Vst2LoadRow", [&] { runStereo(effect, 1, 64, [](int) { return 0.0f; }); },
                [&] { load(effect, chunks[program], program); });
        }
    }
    for (AEffect* e : restored)
        closeEffect(e);
}

TEST_F(Vst2EditorTest, AHostThatCannotSizeItsWindowsGetsThemSizedToTheEditor)
{
    using Size = std::pair<int, int>;
    struct Case
    {
        const char* what;
        bool hostSizes;
        const char* hostName;
        Size paneBefore;
        Size topBefore;
        Size editor;
        Size pane;
        Size top;
    };
    constexpr uintptr_t kTop = 0x400000;
    const Case cases[] = {
        {"sizes its window", true, "Test Host", {300, 200}, {320, 240}, {1140, 696}, {300, 200}, {320, 240}},
        {"Orion", true, "Orion", {300, 200}, {320, 240}, {1140, 696}, {1140, 696}, {1160, 736}},
        {"cannot size, smaller", false, "Test Host", {300, 200}, {320, 240}, {1140, 696}, {1140, 696}, {1160, 736}},
        {"a wide margin kept", false, "Test Host", {760, 464}, {900, 590}, {1140, 696}, {1140, 696}, {1280, 822}},
        {"shrinking keeps the margin", false, "Test Host", {760, 464}, {800, 590}, {380, 232}, {380, 232}, {420, 358}},
        {"Orion, shrinking", true, "Orion", {800, 590}, {800, 590}, {570, 348}, {610, 474}, {610, 474}},
    };
    ASSERT_TRUE(openEditor());
    for (const Case& c : cases)
    {
        // The editor at 760 x 464 first.
        host.hostCanDo = {"sizeWindow"};
        vst->getAudioMan()->setHostName("Test Host");
        editor()->getViewInterface()->resizeEditor(760, 464);

        host.hostCanDo = c.hostSizes ? std::vector<std::string>{"sizeWindow"} : std::vector<std::string>{};
        vst->getAudioMan()->setHostName(c.hostName);
        host.sizeRequests.clear();
        lastConnection->setHostWindow(kParent, kTop, c.paneBefore.first, c.paneBefore.second);
        lastConnection->setHostWindow(kTop, 0, c.topBefore.first, c.topBefore.second);
        editor()->getViewInterface()->resizeEditor(c.editor.first, c.editor.second);

        const platform::UiHeadless::Window* child = lastConnection->find(editor()->getEditorWindow());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(Size(child->bounds.width, child->bounds.height), c.editor) << c.what;
        EXPECT_EQ(host.sizeRequests, c.hostSizes ? std::vector<Size>{c.editor} : std::vector<Size>{}) << c.what;
        const platform::UiRect pane = lastConnection->findHostWindow(kParent)->bounds;
        const platform::UiRect top = lastConnection->findHostWindow(kTop)->bounds;
        EXPECT_EQ(Size(pane.width, pane.height), c.pane) << c.what;
        EXPECT_EQ(Size(top.width, top.height), c.top) << c.what;
    }
}

// Closed, the editor answers the size it will open at: the shipped look at the GUI scale the sound holds, so a
// host can make its window from the answer.
TEST_F(Vst2EditorTest, BeforeOpenTheRectIsTheSizeTheEditorOpensAt)
{
    const std::filesystem::path scripts = scratch + "/QDX2.data/Data/Scripts";
    std::filesystem::create_directories(scripts);
    std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts", scripts);
    const AM_ParameterInfo* scale = vst->getAudioMan()->findParameter("PCore", "GScale");
    ASSERT_NE(scale, nullptr);
    for (const float step : {0.0f, 1.0f, -2.0f})
    {
        vst->getAudioMan()->setParameterValue(scale->index, step, false);
        ERect* rect = nullptr;
        ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        const std::pair<int, int> answered(rect->right - rect->left, rect->bottom - rect->top);
        ASSERT_TRUE(openEditor());
        ASSERT_FALSE(editor()->getViewMan()->isMessagePaneShown());
        const platform::UiHeadless::Window* child = lastConnection->find(editor()->getEditorWindow());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(std::make_pair(child->bounds.width, child->bounds.height), answered) << "GScale " << step;
        dispatch(effect, effEditClose);
    }
}

// A wheel move the host delivers reaches the control under the pointer with its distance and the modifier keys
// held.
TEST_F(Vst2EditorTest, HostWheelCarriesItsDistanceAndTheModifiers)
{
    struct WheelProbe : EditorProbe
    {
        using EditorProbe::EditorProbe;
        bool mouseWheel(const AM_Point& p, float delta, uint32_t flags) override
        {
            moves.push_back({p.x, p.y, delta, static_cast<float>(flags)});
            return true;
        }
        std::vector<std::array<float, 4>> moves; // x, y, distance, modifier bits
    };
    ASSERT_TRUE(openEditor());
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    auto* probe = new WheelProbe(vm, {10, 10, 40, 40}, feedbackIndex());
    vm->getRootPane()->addChild(probe, 0xffffffffu, false);
    probe->setVisible(true, 0xffffffffu, false);
    ASSERT_TRUE(probe->reachableAt(30.0f, 30.0f));

    lastConnection->setPointer(30, 25);
    lastConnection->setModifiers(platform::UiMod_Shift | platform::UiMod_Control);
    constexpr VstInt32 kWheelVendor = ('s' << 24) | ('t' << 16) | ('C' << 8) | 'A';
    constexpr VstIntPtr kWheelCall = ('W' << 24) | ('h' << 16) | ('e' << 8) | 'e';
    EXPECT_EQ(dispatch(effect, effVendorSpecific, kWheelVendor, kWheelCall, nullptr, 2.5f), 1);
    lastConnection->setModifiers(0);
    EXPECT_EQ(dispatch(effect, effVendorSpecific, kWheelVendor, kWheelCall, nullptr, -0.5f), 1);
    ASSERT_EQ(probe->moves.size(), 2u);
    EXPECT_EQ(probe->moves[0], (std::array<float, 4>{30.0f, 25.0f, 2.5f, 5.0f}));
    EXPECT_EQ(probe->moves[1], (std::array<float, 4>{30.0f, 25.0f, -0.5f, 0.0f}));
}

// The shipped look (the data folder's GUI scripts) open in the host's window.
class Vst2ShippedEditorTest : public Vst2EditorTest
{
protected:
    void SetUp() override
    {
        Vst2EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::filesystem::path scripts = scratch + "/QDX2.data/Data/Scripts";
        std::filesystem::create_directories(scripts);
        std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts", scripts);
        if (presets)
            std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Presets", scratch + "/QDX2.data/Presets",
                                  std::filesystem::copy_options::recursive);
        // The engine asks for design mode (design tools) before the editor opens.
        if (design)
            vst->getAudioMan()->setDebugFlag(0, 1);
        ASSERT_TRUE(openEditor());
        idle();
        ASSERT_FALSE(editor()->getViewMan()->isMessagePaneShown());
    }
    // A key as the host gives it (character, virtual key, modifiers): the press's answer; the release is
    // answered alike.
    VstIntPtr key(VstInt32 character, VstIntPtr virtualKey = 0, float modifiers = 0.0f)
    {
        const VstIntPtr down = dispatch(effect, effEditKeyDown, character, virtualKey, nullptr, modifiers);
        EXPECT_EQ(dispatch(effect, effEditKeyUp, character, virtualKey, nullptr, modifiers), down);
        idle();
        return down;
    }
    float timeValue()
    {
        const AM_ParameterInfo* p = vst->getAudioMan()->findParameter("QDXc1", "MS");
        return vst->getAudioMan()->getParameterValue(p->index, false);
    }
    bool design = false;
    bool presets = false; // the shipped presets in the data folder too
};

TEST_F(Vst2ShippedEditorTest, HostKeysTypeValuesMoveTheFocusAndUndoAndRedo)
{
    // The host's virtual keys and modifier bits.
    constexpr VstIntPtr kKeyReturn = 4;
    constexpr VstIntPtr kKeyRight = 13;
    constexpr float kAlternate = 2.0f;
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    auto* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("Time1"));
    ASSERT_NE(knob, nullptr);
    const AM_Rect b = knob->getBounds();
    const int x = static_cast<int>((b.x + b.width * 0.5f) * vm->getGuiScale());
    const int y = static_cast<int>((b.y + b.height * 0.5f) * vm->getGuiScale());
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    post(platform::UiEventType::ButtonDown, x, y);
    post(platform::UiEventType::ButtonUp, x, y);
    idle();

    for (char c : {'2', '5', '0'})
        EXPECT_EQ(key(c), 1);
    EXPECT_EQ(key(0, kKeyReturn), 1);
    EXPECT_NEAR(timeValue(), 250.0f, 0.001f);

    EXPECT_EQ(key(0, kKeyRight), 1);
    EXPECT_NE(vm->getTrackedControl(), knob);
    EXPECT_EQ(key('k'), 0) << "a key the editor does not use is left to the host";

    // A drag from another point than the click's (the same point soon after would be a double click).
    post(platform::UiEventType::ButtonDown, x, y + 2);
    post(platform::UiEventType::Motion, x, y - 20);
    post(platform::UiEventType::ButtonUp, x, y - 20);
    idle();
    const float dragged = timeValue();
    ASSERT_NE(dragged, 250.0f);
    host.editLog.clear();
    EXPECT_EQ(key('u', 0, kAlternate), 1);
    EXPECT_FLOAT_EQ(timeValue(), 250.0f);
    // The undo is told as a preset's values are: the value alone, no gesture around it.
    const std::string id = std::to_string(vst->getAudioMan()->findParameter("QDXc1", "MS")->publishedIndex);
    ASSERT_EQ(host.editLog.size(), 1u);
    EXPECT_EQ(host.editLog.front().rfind("automate " + id + " ", 0), 0u) << host.editLog.front();
    EXPECT_EQ(key('r', 0, kAlternate), 1);
    EXPECT_FLOAT_EQ(timeValue(), dragged);
}

// The gestures a user makes on the Dry knob of the shipped look, each through the editor's window, as the host
// hears of them: a right-click (the MidiLearn menu) changes nothing and tells nothing; a drag is one edit gesture
// around its values; the editor's Undo and Redo are their values alone. Ardour 7 crashes on an edit gesture from
// the editor's thread while the parameter's lane is in Touch or Latch mode, and on a value from there while the lane
// writes and the transport is stopped: it is told a drag's values alone while its transport rolls, and only to
// redraw (which marks its project changed) while it is stopped. Later Ardours and other hosts hear every gesture.
struct GestureHost {
    const char* name;
    const char* product;
    const char* program; // the file name of the program that loads the library
    bool rolling;        // the host's transport, as the last audio block saw it
    bool gestures;       // a drag is told between begin and end
    bool values;         // the values are told (else only a redraw)
};

class Vst2DryGesturesTest : public Vst2ShippedEditorTest, public ::testing::WithParamInterface<GestureHost>
{
protected:
    void SetUp() override
    {
        host.productName = GetParam().product;
        host.vendorVersion = 900;
        AM_VST_base::setProgramFileNameForTesting(GetParam().program);
        Vst2ShippedEditorTest::SetUp();
        if (GetParam().rolling)
            host.time.flags |= kVstTransportPlaying;
        runStereo(effect, 1, 64, [](int) { return 0.0f; });
    }
    void TearDown() override
    {
        Vst2ShippedEditorTest::TearDown();
        AM_VST_base::setProgramFileNameForTesting(nullptr);
    }
    // A click at the middle of the control, through the editor's window; button 3 is the right button.
    void click(AM_ViewControl* c, int button = 1)
    {
        int x = 0, y = 0;
        editor_walk::windowPoint(editor()->getViewMan(), c->getBounds(), x, y);
        post(platform::UiEventType::ButtonDown, x, y, button);
        post(platform::UiEventType::ButtonUp, x, y, button);
        idle();
    }
    // The shipped look's Dry knob and the window point at its middle.
    AM_ViewControl* dryKnob(int& x, int& y)
    {
        AM_AGG_ViewMan* vm = editor()->getViewMan();
        auto* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("OutDry"));
        if (knob)
            editor_walk::windowPoint(vm, knob->getBounds(), x, y);
        return knob;
    }
    // What the host heard of one gesture on Dry: the log with each value's text cut off, and whether it was told
    // to redraw.
    std::vector<std::string> heard(const std::string& id)
    {
        std::vector<std::string> log;
        for (const std::string& entry : host.editLog)
            log.push_back(entry.rfind("automate " + id + " ", 0) == 0 ? "automate " + id : entry);
        log.erase(std::unique(log.begin(), log.end()), log.end());
        if (host.updateDisplayCalls > 0)
            log.push_back("redraw");
        return log;
    }
};

TEST_P(Vst2DryGesturesTest, OnlyADragIsToldAsAGestureAndOnlyWhereTheHostTakesIt)
{
    const GestureHost& h = GetParam();
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    int x = 0, y = 0;
    AM_ViewControl* knob = dryKnob(x, y);
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    AM_AudioMan& engine = *vst->getAudioMan();
    const AM_ParameterInfo* dry = engine.findParameter("QDX2", "Dry");
    const std::string id = std::to_string(dry->publishedIndex);
    const float before = engine.getParameterValue(dry->index, false);
    EXPECT_EQ(vst->takesEditGestures(), h.gestures);

    host.clearEdits();
    click(knob, 3);
    ASSERT_NE(vm->getOpenMenu(), nullptr) << "the right-click opens the MidiLearn menu";
    vm->getOpenMenu()->cancel(); // as Escape or a click elsewhere does
    idle();
    EXPECT_EQ(heard(id), std::vector<std::string>{}) << "a right-click";

    host.clearEdits();
    post(platform::UiEventType::ButtonDown, x, y + 2);
    post(platform::UiEventType::Motion, x, y - 10);
    post(platform::UiEventType::Motion, x, y - 20);
    post(platform::UiEventType::ButtonUp, x, y - 20);
    idle();
    const float dragged = engine.getParameterValue(dry->index, false);
    ASSERT_NE(dragged, before);
    std::vector<std::string> drag;
    if (h.gestures)
        drag = {"begin " + id, "automate " + id, "end " + id};
    else if (h.values)
        drag = {"automate " + id};
    else
        drag = {"redraw"};
    EXPECT_EQ(heard(id), drag) << "a drag";

    auto* undo = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("UndoButton"));
    auto* redo = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("RedoButton"));
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    for (const auto& [button, value] : {std::pair{undo, before}, {redo, dragged}}) {
        SCOPED_TRACE(button->getName());
        host.clearEdits();
        click(button);
        EXPECT_FLOAT_EQ(engine.getParameterValue(dry->index, false), value);
        EXPECT_EQ(heard(id), h.values ? std::vector<std::string>{"automate " + id} : std::vector<std::string>{"redraw"});
    }
}

// A press on Dry that changes nothing: other hosts hear its unchanged value as one gesture (a touch of a lane), Ardour
// 7 rolling the value alone, Ardour 7 stopped nothing at all, not even a redraw (which marks its project changed).
// A drag there asks for a redraw only, and its value is told at the first idle tick once the transport rolls: so
// Ardour's own Dry control ends at the user's value before a pass in Write mode records it.
TEST_P(Vst2DryGesturesTest, APressThatChangesNothingAndADragWhileStoppedAsTheHostHearsThem)
{
    const GestureHost& h = GetParam();
    int x = 0, y = 0;
    AM_ViewControl* knob = dryKnob(x, y);
    ASSERT_NE(knob, nullptr);
    AM_AudioMan& engine = *vst->getAudioMan();
    const AM_ParameterInfo* dry = engine.findParameter("QDX2", "Dry");
    const VstInt32 published = dry->publishedIndex;
    const std::string id = std::to_string(published);
    const float before = engine.getParameterValue(dry->index, false);

    host.clearEdits();
    click(knob);
    EXPECT_FLOAT_EQ(engine.getParameterValue(dry->index, false), before);
    std::vector<std::string> press;
    if (h.gestures)
        press = {"begin " + id, "automate " + id, "end " + id};
    else if (h.values)
        press = {"automate " + id};
    EXPECT_EQ(heard(id), press) << "a press without motion";
    if (h.values)
        return;

    host.clearEdits();
    post(platform::UiEventType::ButtonDown, x, y + 2);
    post(platform::UiEventType::Motion, x, y - 20);
    post(platform::UiEventType::ButtonUp, x, y - 20);
    idle();
    ASSERT_NE(engine.getParameterValue(dry->index, false), before);
    EXPECT_EQ(heard(id), std::vector<std::string>{"redraw"}) << "a drag while stopped";
    host.clearEdits();
    click(knob);
    idle();
    EXPECT_EQ(heard(id), std::vector<std::string>{}) << "a press while stopped after the drag";

    host.time.flags |= kVstTransportPlaying;
    runStereo(effect, 1, 64, [](int) { return 0.0f; });
    idle();
    ASSERT_EQ(host.automated.size(), 1u) << "the first idle tick once the transport rolls";
    EXPECT_EQ(host.automated[0].first, published);
    EXPECT_FLOAT_EQ(host.automated[0].second, effect->getParameter(effect, published));
    EXPECT_EQ(host.editLog.size(), 1u) << "no gesture";
    host.clearEdits();
    idle();
    EXPECT_TRUE(host.editLog.empty()) << "told once";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, Vst2DryGesturesTest,
    ::testing::Values(GestureHost{"OtherHostStopped", "Test Host", "testhost", false, true, true},
                      GestureHost{"Ardour7Stopped", "Ardour", "ardour-7.3.0~ds0", false, false, false},
                      GestureHost{"Ardour7Rolling", "Ardour", "ardour-7.3.0~ds0", true, false, true},
                      GestureHost{"Ardour8Stopped", "Ardour", "ardour-8.12.0", false, true, true}),
    [](const ::testing::TestParamInfo<GestureHost>& info) { return std::string(info.param.name); });

// The shipped look over the data folder as it ships, presets included.
class Vst2ShippedPresetsTest : public Vst2ShippedEditorTest
{
protected:
    void SetUp() override
    {
        presets = true;
        Vst2ShippedEditorTest::SetUp();
    }
    // A press and release at the window point, then the host's idle tick.
    void press(int x, int y)
    {
        post(platform::UiEventType::ButtonDown, x, y);
        post(platform::UiEventType::ButtonUp, x, y);
        idle();
    }
    // Opens the Presets page, as the user does.
    void openPresetsPage()
    {
        AM_AGG_ViewMan* vm = editor()->getViewMan();
        AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm->getRootPane());
        ASSERT_NE(tabs, nullptr);
        constexpr int kPresetsPage = 9;
        int x = 0, y = 0;
        editor_walk::tabPoint(vm, tabs, kPresetsPage, x, y);
        press(x, y);
    }
    // Clicks the preset of that name in the list of the Presets page, as the user does.
    void clickPreset(const char* name)
    {
        AM_AGG_ViewMan* vm = editor()->getViewMan();
        auto* list = editor_walk::findFirst<AM_View_PresetSelector>(vm->getRootPane());
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible(true));
        PresetListItem* item = list->firstShown();
        while (item && std::strcmp(item->name, name) != 0)
            item = item->next;
        ASSERT_NE(item, nullptr) << name;
        const float gx = list->getBounds().x + 24.0f;
        const float gy = editor_walk::rowCentre(list, item, gx);
        ASSERT_GE(gy, 0.0f);
        press(static_cast<int>(gx * vm->getGuiScale()), static_cast<int>(gy * vm->getGuiScale()));
        idle();
    }
};

// The host opened a session with other settings; the user clicks the preset "default" in the editor's browser. The
// host is told every published parameter the preset changed as an automated value, then to redraw, and reads the
// preset's values; what it saves then holds the preset file's values, value for value, also when it gives each
// automated value back to the effect.
TEST_F(Vst2ShippedPresetsTest, APresetClickedInTheEditorIsAChangeTheHostSaves)
{
    AM_AudioMan& engine = *vst->getAudioMan();
    for (const auto& [module, name] : {std::pair{"QDX2", "Dry"}, {"QDX2", "Wet"}, {"QDXc1", "FB1"}})
        effect->setParameter(effect, engine.findParameter(module, name)->publishedIndex, 0.2286f);
    load(effect, chunkOf(false), false);
    ASSERT_NO_FATAL_FAILURE(openPresetsPage());
    idle();
    const std::map<VstInt32, float> before = hostView();
    host.clearEdits();
    host.echoAutomation = true;

    ASSERT_NO_FATAL_FAILURE(clickPreset("default"));
    EXPECT_STREQ(editor()->getViewMan()->getViewInterface()->getCurrentPresetName(nullptr), "default");
    EXPECT_GE(expectToldValues(before), 3u);
    const std::string preset = saved::presetFileText("default");
    ASSERT_FALSE(preset.empty());
    // The editor keeps its page (a setting of its own the state keeps) when it loads a preset.
    EXPECT_EQ(saved::stateLinesMissing(preset, chunkOf(true)), std::vector<std::string>{"PCore:PAGE=0"});
    EXPECT_EQ(saved::stateLinesMissing(preset, chunkOf(false)), std::vector<std::string>{"PCore:PAGE=0"});
}

// The design tools over the shipped look: a control chosen with a right press, Redo and Undo, the control deleted,
// the look saved and read again (design_session.h). The status line never names a control that left the editor,
// and never draws a freed one.
class Vst2DesignEditorTest : public Vst2ShippedEditorTest
{
protected:
    void SetUp() override
    {
        design = true;
        Vst2ShippedEditorTest::SetUp();
    }
};

TEST_F(Vst2DesignEditorTest, StatusLineLetsGoOfADeletedControlThroughUndoSaveAndReload)
{
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    ASSERT_TRUE(vm->isDesignMode());
    design_session::User user(*vm, *lastConnection, [this] { idle(); });
    design_session::selectUndoDeleteSaveReload(user, *vm);
}

// A new instance's sound, saved from a fresh editor through "Save Preset" (which offers "initialize") and OK, or by
// the quick save (Alt+click on "Save") after a knob move: written as initialize.tvq, as in VST3.
class Vst2FreshSoundSaveTest : public Vst2ShippedEditorTest, public ::testing::WithParamInterface<bool>
{
protected:
    // A click at the middle of the control, through the editor's window (the look's "Save" carries its caption
    // over it: a click on the caption is one on the button).
    void click(AM_ViewControl* c, uint32_t modifiers = 0, const char* caption = nullptr)
    {
        AM_AGG_ViewMan* vm = editor()->getViewMan();
        const AM_Rect b = c->getBounds();
        const int x = static_cast<int>((b.x + b.width * 0.5f) * vm->getGuiScale()) + (clicks++ % 2);
        const int y = static_cast<int>((b.y + b.height * 0.5f) * vm->getGuiScale());
        AM_ViewControl* hit = vm->findControlAt({static_cast<float>(x), static_cast<float>(y)});
        if (!caption || !hit || std::strcmp(hit->getName(), caption) != 0)
        {
            ASSERT_EQ(hit, c);
        }
        post(platform::UiEventType::ButtonDown, x, y, 1, modifiers);
        post(platform::UiEventType::ButtonUp, x, y, 1, modifiers);
        idle();
    }
    int clicks = 0;
};

TEST_P(Vst2FreshSoundSaveTest, IsWrittenAsInitialize)
{
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    auto* save = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("SavePreset"));
    ASSERT_NE(save, nullptr);
    PresetFolder* root = editor()->getViewInterface()->getRootFolder(nullptr);
    ASSERT_TRUE(root && root->directory);
    const std::filesystem::path written = std::filesystem::path(root->directory->nativePath()) / "initialize.tvq";
    if (GetParam())
    {
        auto* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("Time1"));
        ASSERT_NE(knob, nullptr);
        click(knob);
        for (char c : {'3', '2', '0'})
            ASSERT_EQ(key(c), 1);
        ASSERT_EQ(key(0, 4), 1); // Return
        ASSERT_NEAR(timeValue(), 320.0f, 0.001f);
        click(save, platform::UiMod_Alt, "SaveCaption");
        EXPECT_EQ(vm->findDialog("Save Preset"), nullptr);
    }
    else
    {
        click(save, 0, "SaveCaption");
        AM_DialogWindow* dialog = vm->findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getFieldText(1003), "initialize");
        dialog->press(AM_DialogWindow::kButtonOk);
        idle();
    }
    EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(written)) << written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(written.parent_path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

INSTANTIATE_TEST_SUITE_P(DialogAndQuickSave, Vst2FreshSoundSaveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("QuickSave") : std::string("SavePresetDialog");
                         });

TEST(HostKeys, CharactersVirtualKeysAndModifiersBecomeEditorKeys)
{
    struct Case
    {
        int character;
        int virtualKey;
        bool deleteIsBackspace;
        int editorKey;
    };
    const Case cases[] = {
        {'u', 0, true, 'u'},   {'U', 0, true, 'U'},  {'7', 0, false, '7'}, {0, 4, true, 13},  {0, 19, true, 13},
        {0, 1, false, 8},      {0, 27, true, '3'},   {0, 35, true, '+'},   {0, 38, true, '.'}, {0, 22, true, 8},
        {0, 22, false, 0},     {0, 128 + 'a', false, 'a'}, {'x', 11, true, 28}, {1, 0, true, 0}, {0, 54, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::editorKeyOfHostKey(c.character, c.virtualKey, c.deleteIsBackspace), c.editorKey)
            << c.character << " " << c.virtualKey;
    EXPECT_EQ(platform::editorModifiersOfHostKey(1), 0x1u);
    EXPECT_EQ(platform::editorModifiersOfHostKey(2), 0x8u);
    EXPECT_EQ(platform::editorModifiersOfHostKey(4), 0x4u);
    EXPECT_EQ(platform::editorModifiersOfHostKey(8 | 1), 0x5u);
}

TEST(HostKeys, ShiftThatTypedTheCharacterIsNoModifier)
{
    platform::UiHeadless keyboard; // a US keyboard: "+" and capitals need Shift, "-" does not
    struct Case
    {
        int character;
        int virtualKey;
        int hostModifiers;
        uint32_t flags;
    };
    const Case cases[] = {
        {'+', 0, 1, 0x0}, {'+', 0, 1 | 8, 0x4}, {'+', 128 + '+', 1, 0x0}, {0, 128 + '+', 1, 0x0}, {'A', 0, 1, 0x0},
        {'-', 0, 1, 0x1}, {0, 35, 1, 0x1},      {'+', 35, 1, 0x1},        {0, 37, 1, 0x1},        {'a', 0, 1, 0x1},
        {'+', 0, 0, 0x0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::editorModifiersOfHostKey(c.character, c.virtualKey, c.hostModifiers, &keyboard), c.flags)
            << c.character << " " << c.virtualKey << " " << c.hostModifiers;
    EXPECT_EQ(platform::editorModifiersOfHostKey('+', 0, 1, nullptr), 0x1u) << "no keyboard to ask";
}

TEST(FxpProgramImage, HeaderCarriesSizesAndTheCutName)
{
    const std::string text(1000, 'x');
    int size = 0;
    auto image = AM_Base_View_Interface::makeProgramImage(text.data(), 1000, 0x51445832, 12,
                                                          "A name of exactly forty characters long!", &size);
    ASSERT_EQ(size, 1060);
    const auto* b = reinterpret_cast<const unsigned char*>(image.get());
    auto be = [b](int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    EXPECT_EQ(std::string(image.get(), 4), "CcnK");
    EXPECT_EQ(be(4), 1052);
    EXPECT_EQ(std::string(image.get() + 8, 4), "FPCh");
    EXPECT_EQ(be(16), 0x51445832);
    EXPECT_EQ(be(24), 12);
    EXPECT_EQ(be(56), 1000);
    EXPECT_EQ(std::string(image.get() + 28), "A name of exactly forty cha"); // 27 characters and a zero
    EXPECT_EQ(image[60], 'x');
    auto unnamed = AM_Base_View_Interface::makeProgramImage("", 0, 1, 0, nullptr, &size);
    EXPECT_EQ(size, 60);
    EXPECT_EQ(std::string(unnamed.get() + 28), "init");
}

} // namespace
