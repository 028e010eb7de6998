// Edits a host has given the controller and queued for the processor, with no block run since (a host whose
// transport is stopped): the component's state and the presets the editor saves hold them, a state read and
// restored in between keeps every setting as the host set it, and a preset the editor loads shows its values,
// whether the processor is active or not yet. In the shipped look, driven as a user and a host drive it.

#include "vst3_editor_rig.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/ui_window.h"

#include "../x11/editor_walk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace vst3rig;

constexpr uintptr_t kParent = 0x500002;

// The value of a line "name=" in the section "#cm=module" of a state or preset text; NaN when there is none.
float valueInText(const std::string& text, const char* module, const char* name)
{
    const size_t section = text.find(std::string("\n#cm=") + module + "\n");
    if (section == std::string::npos)
        return NAN;
    const size_t next = text.find("\n#cm=", section + 1);
    const size_t line = text.find(std::string("\n") + name + "=", section + 1);
    if (line == std::string::npos || (next != std::string::npos && line > next))
        return NAN;
    return std::stof(text.substr(line + std::strlen(name) + 2));
}

// The host's clock as the echo rule reads it, run by the rig: a block moves it on by the block's length, a wait by
// the time waited; it stands still otherwise, so no case leans on how fast the machine runs.
class HostClock
{
  public:
    HostClock()
    {
        nanoseconds = 0;
        AM_VST3_TakenValues::setClockForTesting(&nowMs);
    }
    ~HostClock() { AM_VST3_TakenValues::setClockForTesting(nullptr); }
    HostClock(const HostClock&) = delete;
    HostClock& operator=(const HostClock&) = delete;
    static void advance(double seconds) { nanoseconds += static_cast<uint64_t>(std::llround(seconds * 1e9)); }
    // The length of the rig's blocks (ComponentHandler::deliver).
    static constexpr double kBlockSeconds = 64 / Instance::kSampleRate;

  private:
    static uint64_t nowMs() noexcept { return nanoseconds.load() / 1000000u; }
    static inline std::atomic<uint64_t> nanoseconds{0};
};

std::string componentState(Instance& plugin)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    EXPECT_EQ(plugin.component->getState(stream), kResultOk);
    return streamBytes(*stream);
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What a host and its user do to one parameter, one step at a time (values normalised).
struct Step
{
    enum Kind
    {
        Play,       // a block whose changes end with the value (automation), after what the host queued
        Show,       // the host shows the value in the controller (setParamNormalized), as it shows automation
        Edit,       // the user sets the value in the host's generic editor: given to the controller alone
        EditQueued, // the same, and queued for the processor's next block as well
        Idle,       // `value` blocks that change nothing of the parameter (they bring what the host queued)
        Wait,       // the host's clock runs `value` seconds with no call
        Stop,       // setProcessing(false), setActive(false)
        Start,      // set up, setActive(true), setProcessing(true)
        Restore,    // the state saved when the instance was new, set on the processor, then on the controller
        Saved,      // the host saves (getState): the state holds the value
    };
    Kind kind;
    double value = 0.0;
};
using Steps = std::vector<Step>;

Steps operator+(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An automation lane, one value per block, that the host shows in the controller `late` blocks after the processor
// played it (from its UI thread); catchUp: what such a host shows after the last block.
Steps lane(const std::vector<double>& values, int late)
{
    Steps steps;
    for (size_t block = 0; block < values.size(); ++block)
    {
        steps.push_back({Step::Play, values[block]});
        if (block >= static_cast<size_t>(late))
            steps.push_back({Step::Show, values[block - static_cast<size_t>(late)]});
    }
    return steps;
}
Steps catchUp(const std::vector<double>& values, int late)
{
    Steps steps;
    for (size_t i = values.size() - std::min(values.size(), static_cast<size_t>(late)); i < values.size(); ++i)
        steps.push_back({Step::Show, values[i]});
    return steps;
}

// One parameter of an instance as a host drives it through the steps; the host's queue is the component
// handler's (where our editor's performEdit puts its values too).
class OneParameterHost
{
  public:
    OneParameterHost(Instance& instance, ComponentHandler& handler, int parameterIndex)
        : plugin(instance), host(handler), index(parameterIndex), start(componentState(instance))
    {
        const AM_ParameterInfo* found = record();
        EXPECT_NE(found, nullptr);
        if (!found)
            return;
        id = VarnelParameter::hostIdOf(*found);
        module = plugin.engine()->getModuleInfo(found->moduleIndex)->shortName;
        name = found->shortName;
    }
    void run(const Steps& steps)
    {
        for (const Step& step : steps)
        {
            switch (step.kind)
            {
            case Step::Play:
                host.pending.add(id, step.value);
                ASSERT_TRUE(active);
                deliver();
                break;
            case Step::EditQueued:
                host.pending.add(id, step.value);
                [[fallthrough]];
            case Step::Show:
            case Step::Edit:
                ASSERT_EQ(plugin.controller->setParamNormalized(id, step.value), kResultTrue);
                break;
            case Step::Idle:
                ASSERT_TRUE(active);
                for (int block = 0; block < static_cast<int>(step.value); ++block)
                    deliver();
                break;
            case Step::Wait:
                HostClock::advance(step.value);
                break;
            case Step::Stop:
                plugin.processor->setProcessing(false);
                ASSERT_EQ(plugin.component->setActive(false), kResultOk);
                active = false;
                break;
            case Step::Start:
                plugin.activate();
                active = true;
                break;
            case Step::Restore: {
                IPtr<MemoryStream> stream = owned(
                    new MemoryStream(const_cast<char*>(start.data()), static_cast<TSize>(start.size())));
                ASSERT_EQ(plugin.component->setState(stream), kResultOk);
                stream->seek(0, IBStream::kIBSeekSet, nullptr);
                ASSERT_EQ(plugin.controller->setComponentState(stream), kResultOk);
                break;
            }
            case Step::Saved:
                EXPECT_NEAR(saved(), plain(step.value), 0.0051f) << "saved at step " << (&step - steps.data());
                break;
            }
        }
    }
    // The parameter's value in the state the host saves now.
    float saved() { return valueInText(componentState(plugin), module.c_str(), name.c_str()); }
    // The host's next block, the processor activated first when it is stopped.
    void nextBlock()
    {
        if (!active)
            run({{Step::Start}});
        deliver();
    }
    float engineValue() const { return plugin.engine()->getParameterValue(index, false); }
    // A normalised value as the engine keeps it.
    float plain(double normalized) const
    {
        const AM_ParameterInfo* found = record();
        const VarnelParameter parameter(*found);
        const float value = static_cast<float>(parameter.toPlain(normalized));
        return found->baseType() == k_integer ? std::floor(value + 0.5f) : value;
    }

  private:
    const AM_ParameterInfo* record() const { return plugin.engine()->getParameterInfo(index, false); }
    void deliver()
    {
        host.deliver(plugin);
        HostClock::advance(HostClock::kBlockSeconds);
    }

    Instance& plugin;
    ComponentHandler& host;
    int index;
    std::string start; // the state of the new instance
    ParamID id = 0;
    std::string module;
    std::string name;
    bool active = true;
};

// Each case on a new instance, on line 1's Filter (0..7) or on the switch "Mode" (host id 17): after its steps
// the state holds the value expected, and after the host's next block (the processor activated again when it is
// stopped) the engine plays it and the state still holds it.
struct HostCase
{
    std::string name;
    bool onSwitch;
    Steps steps;
    double expect;
    // Another parameter than those two: its module and short name.
    const char* module = nullptr;
    const char* parameter = nullptr;
    // Only from the host's next block on (the limit docs/hosts.md names).
    bool fromNextBlock = false;
};

void runHostCases(const std::vector<HostCase>& cases)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    HostClock clock;
    for (const HostCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance plugin;
        ComponentHandler host;
        plugin.controller->setComponentHandler(&host);
        const std::optional<VarnelParameter> mode = VarnelParameter::createParameterFromHostId(plugin.engine(), 17);
        ASSERT_TRUE(mode.has_value());
        ASSERT_STREQ(plugin.engine()->getParameterInfo(mode->getRecordIndex(), false)->shortName, "Mode");
        const AM_ParameterInfo* other =
            plugin.engine()->findParameter(c.module ? c.module : "QDXc1", c.module ? c.parameter : "FTyp");
        ASSERT_NE(other, nullptr);
        OneParameterHost driven(plugin, host, c.onSwitch ? mode->getRecordIndex() : other->index);
        ASSERT_NO_FATAL_FAILURE(driven.run(c.steps));
        const float expect = driven.plain(c.expect);
        if (!c.fromNextBlock)
        {
            EXPECT_NEAR(driven.saved(), expect, 0.0051f) << "the state holds the value";
        }
        driven.nextBlock();
        EXPECT_FLOAT_EQ(driven.engineValue(), expect) << "the engine plays it";
        EXPECT_NEAR(driven.saved(), expect, 0.0051f);
    }
}

// The shipped editor of an instance, on the headless window system; the processor active or not yet.
class QueuedEditsEditor : public ::testing::Test
{
  protected:
    // The shipped data folder with two more presets: "Pad" (Dry 10) and "Plain" (the default sound).
    void addPresets()
    {
        const std::filesystem::path presets = std::string(std::getenv("HOME")) + "/QDX2.data/Presets/QDX2";
        std::string text = fileText(presets / "default.tvq");
        const size_t dry = text.find("\nDry=80.00\n");
        ASSERT_NE(dry, std::string::npos);
        std::ofstream(presets / "Plain.tvq", std::ios::binary) << text;
        text.replace(dry, 11, "\nDry=10.00\n");
        std::ofstream(presets / "Pad.tvq", std::ios::binary) << text;
    }
    void open(bool active)
    {
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        ASSERT_NO_FATAL_FAILURE(addPresets());
        plugin = std::make_unique<Instance>(true, active);
        ASSERT_NE(plugin->controller, nullptr);
        view = openEditorView(*plugin, handler, frame);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID"), kResultOk);
        frame.runLoop.run();
        ASSERT_FALSE(vm()->isMessagePaneShown());
    }
    void TearDown() override
    {
        closeEditorView(view);
        if (plugin)
            plugin->close();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
    }
    AM_VST3_ViewInterface* editor() { return dynamic_cast<AM_VST3_ViewInterface*>(view.get()); }
    AM_AGG_ViewMan* vm() { return editor()->getViewMan(); }
    AM_VST3_Controller* controller() { return plugin->controllerObject(); }
    // The engine the editor works on (the controller's: temporary until the processor is active).
    QDX2_AudioMan* engine() { return controller()->getAudioMan(); }
    const AM_ParameterInfo& dry()
    {
        const AM_ParameterInfo* found = engine()->findParameter("QDX2", "Dry");
        EXPECT_NE(found, nullptr);
        static const AM_ParameterInfo none{};
        return found ? *found : none;
    }
    // A host's edit: the controller's value, and the change queued for the processor's next block.
    void hostEdit(const AM_ParameterInfo& record, float plain)
    {
        const VarnelParameter parameter(record);
        const ParamValue normalized = parameter.toNormalized(plain);
        ASSERT_EQ(plugin->controller->setParamNormalized(parameter.getInfo().id, normalized), kResultTrue);
        handler.pending.add(parameter.getInfo().id, normalized);
    }
    // What the knob bound to the parameter shows (the value its port holds).
    float shownBy(const AM_ParameterInfo& record)
    {
        float shown = NAN;
        editor_walk::findFirst<AM_ViewControl>(vm()->getRootPane(), [&](AM_ViewControl* c) {
            AM_ControlPort* port = c->getPort(0);
            if (!port || !port->parameter || port->parameter->index != record.index || !c->isVisible(true))
                return false;
            shown = port->value;
            return true;
        });
        return shown;
    }
    // A press and release at the window point (a pixel beside the last one's, so that two never make a double
    // click); the host's loop turns, no audio block runs.
    void press(int x, int y, platform::UiWindow window = 0)
    {
        x += presses++ % 3;
        for (platform::UiEventType type : {platform::UiEventType::ButtonDown, platform::UiEventType::ButtonUp})
        {
            platform::UiEvent e;
            e.type = type;
            e.window = window ? window : vm()->getChildWindow();
            e.x = x;
            e.y = y;
            e.button = 1;
            lastConnection->post(e);
        }
        frame.runLoop.run();
    }
    void pressControl(const AM_Rect& bounds)
    {
        int x = 0, y = 0;
        editor_walk::windowPoint(vm(), bounds, x, y);
        press(x, y);
    }
    // The preset of that name clicked in the list on the Presets page.
    void clickPreset(const char* name)
    {
        AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm()->getRootPane());
        ASSERT_NE(tabs, nullptr);
        int x = 0, y = 0;
        constexpr int kPresetsPage = 9;
        editor_walk::tabPoint(vm(), tabs, kPresetsPage, x, y);
        press(x, y);
        auto* list = editor_walk::findFirst<AM_View_PresetSelector>(vm()->getRootPane());
        ASSERT_TRUE(list && list->isVisible(true));
        PresetListItem* item = list->firstShown();
        while (item && std::strcmp(item->name, name) != 0)
            item = AM_View_PresetSelector::nextShown(item);
        ASSERT_NE(item, nullptr) << name;
        const float gx = list->getBounds().x + 24.0f;
        const float gy = editor_walk::rowCentre(list, item, gx);
        ASSERT_GE(gy, 0.0f);
        press(static_cast<int>(gx * vm()->getGuiScale()), static_cast<int>(gy * vm()->getGuiScale()));
        for (int i = 0; i < 3; ++i)
            frame.runLoop.run();
        ASSERT_STREQ(editor()->getCurrentPresetName(nullptr), name);
    }
    // "Save", the name typed over the proposed one, Return: the text of the file written.
    std::string savePreset(const char* name)
    {
        auto* save = dynamic_cast<AM_ViewControl*>(vm()->getRootPane()->findByName("SavePreset"));
        EXPECT_NE(save, nullptr);
        if (!save)
            return "";
        pressControl(save->getBounds());
        AM_DialogWindow* dialog = vm()->findDialog("Save Preset");
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return "";
        dialog->setFieldText(1003, name);
        platform::UiEvent e;
        e.type = platform::UiEventType::Key;
        e.window = dialog->getWindow();
        e.key = platform::UiKey::Return;
        lastConnection->post(e);
        frame.runLoop.run();
        EXPECT_EQ(vm()->findDialog("Save Preset"), nullptr);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("HOME")))
            if (entry.path().filename() == std::string(name) + ".tvq")
                return fileText(entry.path());
        ADD_FAILURE() << name << ".tvq not written";
        return "";
    }

    ScratchDataFolder data{ScratchDataFolder::kShipped};
    HostClock clock;
    std::unique_ptr<Instance> plugin;
    ComponentHandler handler;
    PlugFrame frame;
    IPtr<Steinberg::IPlugView> view;
    int presses = 0;
};

TEST_F(QueuedEditsEditor, AHostEditBeforeTheNextBlockIsInTheComponentStateAndTheEditorsPreset)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    const AM_ParameterInfo& record = dry();
    ASSERT_FLOAT_EQ(engine()->getParameterValue(record.index, false), 80.0f);
    ASSERT_NO_FATAL_FAILURE(hostEdit(record, 50.0f));
    frame.runLoop.run();
    EXPECT_FLOAT_EQ(shownBy(record), 50.0f);

    EXPECT_FLOAT_EQ(valueInText(componentState(*plugin), "QDX2", "Dry"), 50.0f);
    EXPECT_FLOAT_EQ(valueInText(savePreset("Held"), "QDX2", "Dry"), 50.0f);

    // A second edit, the preset saved first: the preset holds it, and so does the state.
    ASSERT_NO_FATAL_FAILURE(hostEdit(record, 25.0f));
    EXPECT_FLOAT_EQ(valueInText(savePreset("Held again"), "QDX2", "Dry"), 25.0f);
    EXPECT_FLOAT_EQ(valueInText(componentState(*plugin), "QDX2", "Dry"), 25.0f);
    EXPECT_FLOAT_EQ(shownBy(record), 25.0f);

    // The queued block then brings nothing new.
    handler.deliver(*plugin);
    EXPECT_FLOAT_EQ(engine()->getParameterValue(record.index, false), 25.0f);
}

// A preset clicked in the list: the knobs show its values, on the controller's temporary engine (the processor
// not active yet) and on the processor's, where the host holds an edit of a value the preset sets to what the
// engine has; the host's next block then plays the preset's value.
TEST_F(QueuedEditsEditor, APresetClickedShowsItsValuesBeforeAndAfterActivation)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(controller()->hasTemporaryEngine());
    const AM_ParameterInfo& record = dry();
    ASSERT_FLOAT_EQ(shownBy(record), 80.0f);
    ASSERT_NO_FATAL_FAILURE(clickPreset("Pad"));
    EXPECT_FLOAT_EQ(engine()->getParameterValue(record.index, false), 10.0f);
    EXPECT_FLOAT_EQ(shownBy(record), 10.0f);
    EXPECT_FLOAT_EQ(*editor()->getParameterValue(record.index), 10.0f);

    plugin->activate();
    ASSERT_FALSE(controller()->hasTemporaryEngine());
    frame.runLoop.run();
    const AM_ParameterInfo& shared = dry();
    ASSERT_FLOAT_EQ(engine()->getParameterValue(shared.index, false), 10.0f);
    ASSERT_NO_FATAL_FAILURE(clickPreset("Plain"));
    ASSERT_FLOAT_EQ(engine()->getParameterValue(shared.index, false), 80.0f);
    ASSERT_NO_FATAL_FAILURE(hostEdit(shared, 50.0f));
    frame.runLoop.run();
    ASSERT_FLOAT_EQ(shownBy(shared), 50.0f);
    ASSERT_NO_FATAL_FAILURE(clickPreset("Plain"));
    EXPECT_FLOAT_EQ(shownBy(shared), 80.0f);
    EXPECT_FLOAT_EQ(*editor()->getParameterValue(shared.index), 80.0f);
    EXPECT_FLOAT_EQ(valueInText(componentState(*plugin), "QDX2", "Dry"), 80.0f);
    // The preset's value was told to the host after the host's edit: the block it queued plays the preset.
    handler.deliver(*plugin);
    EXPECT_FLOAT_EQ(engine()->getParameterValue(shared.index, false), 80.0f);
}

// A preset clicked before the processor is active, between host edits queued for the first block (one of a
// setting the preset then sets, one of another setting after it): once active, the processor plays and saves the
// preset with the later edit, under the preset's name, and the editor still shows them.
TEST_F(QueuedEditsEditor, APresetClickedBeforeActivationIsWhatTheProcessorPlaysAndSaves)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(controller()->hasTemporaryEngine());
    ASSERT_NO_FATAL_FAILURE(hostEdit(dry(), 50.0f));
    frame.runLoop.run();
    ASSERT_NO_FATAL_FAILURE(clickPreset("Pad"));
    const AM_ParameterInfo* wet = engine()->findParameter("QDX2", "Wet");
    ASSERT_NE(wet, nullptr);
    ASSERT_FLOAT_EQ(engine()->getParameterValue(wet->index, false), 25.0f);
    ASSERT_NO_FATAL_FAILURE(hostEdit(*wet, 60.0f));
    frame.runLoop.run();

    plugin->activate();
    ASSERT_FALSE(controller()->hasTemporaryEngine());
    ASSERT_EQ(engine(), plugin->engine());
    frame.runLoop.run();
    for (const bool afterBlock : {false, true})
    {
        SCOPED_TRACE(afterBlock ? "after the first block" : "before the first block");
        if (afterBlock)
            handler.deliver(*plugin);
        frame.runLoop.run();
        const AM_ParameterInfo& record = dry();
        const AM_ParameterInfo* edited = engine()->findParameter("QDX2", "Wet");
        ASSERT_NE(edited, nullptr);
        EXPECT_FLOAT_EQ(plugin->engine()->getParameterValue(record.index, false), 10.0f);
        EXPECT_FLOAT_EQ(plugin->engine()->getParameterValue(edited->index, false), 60.0f);
        const std::string state = componentState(*plugin);
        EXPECT_EQ(state.find("#pgm=Pad"), 4u) << state.substr(0, 40);
        EXPECT_FLOAT_EQ(valueInText(state, "QDX2", "Dry"), 10.0f);
        EXPECT_FLOAT_EQ(valueInText(state, "QDX2", "Wet"), 60.0f);
        EXPECT_FLOAT_EQ(shownBy(record), 10.0f);
        EXPECT_FLOAT_EQ(shownBy(*edited), 60.0f);
        EXPECT_STREQ(editor()->getCurrentPresetName(nullptr), "Pad");
    }
}

// The converse: a preset clicked before activation, then a project the host restores on the component (told to
// the controller or not): the project is the newer, and the processor plays it once active.
TEST_F(QueuedEditsEditor, AProjectRestoredAfterAPresetClickedBeforeActivationWins)
{
    for (const bool tellController : {true, false})
    {
        SCOPED_TRACE(tellController ? "controller told" : "controller not told");
        ASSERT_NO_FATAL_FAILURE(open(false));
        std::string project = componentState(*plugin);
        const size_t dryLine = project.find("\nDry=80.00\n");
        ASSERT_NE(dryLine, std::string::npos);
        project.replace(dryLine, 11, "\nDry=33.00\n");
        ASSERT_NO_FATAL_FAILURE(clickPreset("Pad"));
        ASSERT_FLOAT_EQ(engine()->getParameterValue(dry().index, false), 10.0f);

        IPtr<MemoryStream> stream =
            owned(new MemoryStream(const_cast<char*>(project.data()), static_cast<TSize>(project.size())));
        ASSERT_EQ(plugin->component->setState(stream), kResultOk);
        if (tellController)
        {
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            ASSERT_EQ(plugin->controller->setComponentState(stream), kResultOk);
        }
        plugin->activate();
        ASSERT_FALSE(controller()->hasTemporaryEngine());
        handler.deliver(*plugin);
        frame.runLoop.run();
        const AM_ParameterInfo& record = dry();
        EXPECT_FLOAT_EQ(plugin->engine()->getParameterValue(record.index, false), 33.0f);
        EXPECT_FLOAT_EQ(valueInText(componentState(*plugin), "QDX2", "Dry"), 33.0f);
        EXPECT_FLOAT_EQ(shownBy(record), 33.0f);
        closeEditorView(view);
        plugin->close();
        plugin.reset();
    }
}

// A host that refuses every resizeView and keeps its window: each size picked from the look's "Size / Theme"
// menu leaves the editor at the size the window has, whole, with the switch inside it and working, and the state
// holds the scale shown. A host that sizes its window to the refused size later gets that scale then.
TEST_F(QueuedEditsEditor, AHostThatRefusesASizeKeepsTheEditorWholeAtTheScaleShown)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    frame.refuse = true;
    Steinberg::ViewRect window;
    view->getSize(&window);
    const int width = window.getWidth();
    const int height = window.getHeight();
    const AM_ParameterInfo* gscale = engine()->findParameter("PCore", "GScale");
    ASSERT_NE(gscale, nullptr);
    auto pickSize = [&](const char* size) {
        auto* look = editor_walk::findFirst<AM_View_GSwitch>(vm()->getRootPane());
        ASSERT_NE(look, nullptr);
        const AM_Rect b = look->getBounds();
        const float s = vm()->getGuiScale();
        Steinberg::ViewRect shown;
        view->getSize(&shown);
        ASSERT_LE((b.x + b.width) * s, static_cast<float>(shown.getWidth())) << "the switch is out of the window";
        ASSERT_LE((b.y + b.height) * s, static_cast<float>(shown.getHeight())) << "the switch is out of the window";
        pressControl(b);
        AM_PopupMenuWindow* menu = vm()->getOpenMenu();
        ASSERT_NE(menu, nullptr) << "the switch opens no menu";
        int row = -1;
        for (size_t r = 0; r < menu->getRows(0).size(); ++r)
            if (row < 0 && menu->getRows(0)[r].text.rfind(size, 0) == 0)
                row = static_cast<int>(r);
        ASSERT_GE(row, 0) << size;
        int x = 0, y = 0;
        ASSERT_TRUE(menu->rowCentre(0, row, x, y));
        press(x, y, menu->getOpenWindow(0));
        frame.runLoop.run();
    };
    for (const char* size : {"large", "cute", "huge", "small", "tiny", "cinematic"})
    {
        SCOPED_TRACE(size);
        const size_t asked = frame.resizes.size();
        ASSERT_NO_FATAL_FAILURE(pickSize(size));
        EXPECT_GT(frame.resizes.size(), asked) << "the host was asked for the size";
        EXPECT_FLOAT_EQ(vm()->getGuiScale(), 1.0f);
        const AM_Rect root = vm()->getRootPane()->getBounds();
        EXPECT_EQ(static_cast<int>(root.width * vm()->getGuiScale()), width);
        EXPECT_EQ(static_cast<int>(root.height * vm()->getGuiScale()), height);
        Steinberg::ViewRect now;
        view->getSize(&now);
        EXPECT_EQ(now.getWidth(), width);
        EXPECT_EQ(now.getHeight(), height);
        EXPECT_FLOAT_EQ(*editor()->getParameterValue(gscale->index), 0.0f);
        EXPECT_FLOAT_EQ(valueInText(componentState(*plugin), "PCore", "GScale"), 0.0f);
    }
    handler.deliver(*plugin);
    EXPECT_FLOAT_EQ(engine()->getParameterValue(gscale->index, false), 0.0f);

    // Refused, then given by the host: the editor takes the scale with the size.
    ASSERT_NO_FATAL_FAILURE(pickSize("large"));
    ASSERT_FALSE(frame.resizes.empty());
    Steinberg::ViewRect refused = frame.resizes.back();
    ASSERT_GT(refused.getWidth(), width);
    view->onSize(&refused);
    EXPECT_FLOAT_EQ(vm()->getGuiScale(), 1.5f);
    EXPECT_FLOAT_EQ(*editor()->getParameterValue(gscale->index), 1.0f);
    EXPECT_FLOAT_EQ(valueInText(componentState(*plugin), "PCore", "GScale"), 1.0f);
    // A host that accepts keeps working as before.
    frame.refuse = false;
    ASSERT_NO_FATAL_FAILURE(pickSize("normal"));
    EXPECT_FLOAT_EQ(vm()->getGuiScale(), 1.0f);
    view->getSize(&window);
    EXPECT_EQ(window.getWidth(), width);
}

// Automation played line 1's Filter and the host showed it; the user then picks a value played before in our
// editor: that is an edit (the host showing it back changes nothing), saved and played. The lane plays on, the
// host has not shown it yet, and the user clicks a preset: the values it replaced are no echoes the host still
// owes, so the user's next edit in the host of one of them is kept too.
TEST_F(QueuedEditsEditor, AnEditInTheEditorOrAfterAPresetClickIsKeptWhateverAutomationPlayedBeforeIt)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    const AM_ParameterInfo* filter = engine()->findParameter("QDXc1", "FTyp");
    ASSERT_NE(filter, nullptr);
    const int index = filter->index;
    const ParamID id = VarnelParameter(*filter).getInfo().id;
    auto play = [&](float plain) {
        handler.pending.add(id, plain / 7.0);
        handler.deliver(*plugin);
    };
    auto saved = [&] { return valueInText(componentState(*plugin), "QDXc1", "FTyp"); };
    for (const float plain : {3.0f, 2.0f, 5.0f})
    {
        play(plain);
        ASSERT_EQ(plugin->controller->setParamNormalized(id, plain / 7.0), kResultTrue);
    }
    frame.runLoop.run();
    auto* control = editor_walk::findFirst<AM_ViewControl>(vm()->getRootPane(), [&](AM_ViewControl* c) {
        AM_ControlPort* port = c->getPort(0);
        return port && port->parameter && port->parameter->index == index;
    });
    ASSERT_NE(control, nullptr);
    const float three = 3.0f;
    control->setValueFromUser(0, &three);
    frame.runLoop.run();
    ASSERT_EQ(plugin->controller->setParamNormalized(id, 3.0 / 7.0), kResultTrue);
    EXPECT_FLOAT_EQ(saved(), 3.0f);
    handler.deliver(*plugin);
    EXPECT_FLOAT_EQ(engine()->getParameterValue(index, false), 3.0f);

    play(2.0f);
    play(5.0f);
    ASSERT_NO_FATAL_FAILURE(clickPreset("Plain"));
    const float preset = engine()->getParameterValue(index, false);
    ASSERT_NE(preset, 5.0f);
    EXPECT_FLOAT_EQ(saved(), preset);
    ASSERT_NO_FATAL_FAILURE(hostEdit(*engine()->getParameterInfo(index, false), 5.0f));
    EXPECT_FLOAT_EQ(saved(), 5.0f);
    handler.deliver(*plugin);
    EXPECT_FLOAT_EQ(engine()->getParameterValue(index, false), 5.0f);
}

// As pluginval's parameter tests do it in random order: every setting the host may automate set through the
// controller the way a host queues edits for the processor, the component's state read with no block between,
// the settings scrambled the same way, the state restored (component, then controller): every setting reads back
// as set, to the state text's precision.
TEST(VST3QueuedEdits, EverySettingSetWithoutABlockSurvivesAStateRestore)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    for (const uint32_t seed : {0x5eed42u, 0xc0ffeeu, 0x1u})
    {
        SCOPED_TRACE(seed);
        Instance plugin;
        ComponentHandler host;
        plugin.controller->setComponentHandler(&host);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> anyValue(0.0, 1.0);
        struct Setting
        {
            ParamID id;
            int index;
            ParamValue set;
        };
        std::vector<Setting> settings;
        for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
        {
            ParameterInfo info{};
            ASSERT_EQ(plugin.controller->getParameterInfo(i, info), kResultTrue);
            if (!(info.flags & ParameterInfo::kCanAutomate) || (info.flags & ParameterInfo::kIsReadOnly) ||
                info.id >= AM_VST3Param_MidiControllerBase)
                continue;
            const std::optional<VarnelParameter> p = VarnelParameter::createParameterFromHostId(plugin.engine(), info.id);
            ASSERT_TRUE(p.has_value());
            settings.push_back({info.id, p->getRecordIndex(), 0.0});
        }
        ASSERT_GT(settings.size(), 20u);
        auto setAll = [&](bool keep) {
            std::shuffle(settings.begin(), settings.end(), random);
            for (Setting& s : settings)
            {
                const ParamValue v = anyValue(random);
                if (keep)
                    s.set = v;
                ASSERT_EQ(plugin.controller->setParamNormalized(s.id, v), kResultTrue);
                host.pending.add(s.id, v);
            }
        };
        ASSERT_NO_FATAL_FAILURE(setAll(true));
        IPtr<MemoryStream> state = owned(new MemoryStream());
        ASSERT_EQ(plugin.component->getState(state), kResultOk);
        ASSERT_NO_FATAL_FAILURE(setAll(false));
        state->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(plugin.component->setState(state), kResultOk);
        state->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(plugin.controller->setComponentState(state), kResultOk);

        int wrong = 0;
        for (const Setting& s : settings)
        {
            const AM_ParameterInfo* record = plugin.engine()->getParameterInfo(s.index, false);
            const VarnelParameter parameter(*record);
            // The value as the engine keeps it: whole numbers rounded; the state text has two decimals.
            float want = static_cast<float>(parameter.toPlain(s.set));
            if (record->baseType() == k_integer || record->baseType() == k_parameterReference)
                want = std::floor(want + 0.5f);
            const float got = static_cast<float>(parameter.toPlain(plugin.controller->getParamNormalized(s.id)));
            const float tolerance = 0.0051f + std::fabs(want) * 1e-6f;
            if (std::fabs(got - want) > tolerance && ++wrong <= 5)
                ADD_FAILURE() << record->longName << " (" << s.id << "): " << got << " where " << want << " was set";
        }
        EXPECT_EQ(wrong, 0) << "of " << settings.size();
    }
}

// The converse: a host edit held by the controller, then a state the host restores on the component that has the
// engine's value of it. Read back before the controller hears of the state (or by a host that never tells it),
// the state is the one restored; the controller then reads it too.
TEST(VST3QueuedEdits, AStateRestoredOnTheComponentSupersedesTheEditsHeldBeforeIt)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    Instance plugin;
    ComponentHandler host;
    plugin.controller->setComponentHandler(&host);
    const AM_ParameterInfo* dry = plugin.engine()->findParameter("QDX2", "Dry");
    ASSERT_NE(dry, nullptr);
    const VarnelParameter parameter(*dry);
    const ParamID id = parameter.getInfo().id;
    const std::string saved = componentState(plugin);
    ASSERT_FLOAT_EQ(valueInText(saved, "QDX2", "Dry"), 80.0f);

    ASSERT_EQ(plugin.controller->setParamNormalized(id, parameter.toNormalized(50.0)), kResultTrue);
    host.pending.add(id, parameter.toNormalized(50.0));
    IPtr<MemoryStream> state = owned(new MemoryStream(const_cast<char*>(saved.data()), static_cast<TSize>(saved.size())));
    ASSERT_EQ(plugin.component->setState(state), kResultOk);
    EXPECT_FLOAT_EQ(valueInText(componentState(plugin), "QDX2", "Dry"), 80.0f);
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(plugin.controller->setComponentState(state), kResultOk);
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(id), parameter.toNormalized(80.0));
    EXPECT_FLOAT_EQ(valueInText(componentState(plugin), "QDX2", "Dry"), 80.0f);

    // An edit after the restore is the newest again.
    ASSERT_EQ(plugin.controller->setParamNormalized(id, parameter.toNormalized(30.0)), kResultTrue);
    EXPECT_FLOAT_EQ(valueInText(componentState(plugin), "QDX2", "Dry"), 30.0f);
}

// A host that shows a playing automation lane in the controller some blocks after the processor played it (from
// its UI thread), and saves the project meanwhile, with the processor active or stopped after the lane: what the
// controller shows then is an echo of what has played, not an edit. The state holds the value the processor took
// last, and the engine keeps playing it; an edit made in the controller after the echoes (a value the processor
// never took) is still the newest, before the next block as after it.
TEST(VST3QueuedEdits, ALaneShownLateInTheControllerLeavesTheValueLastPlayed)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    HostClock clock;
    for (const bool stopped : {false, true})
    {
        for (const int late : {4, 1, 0})
        {
            SCOPED_TRACE(std::to_string(late) + (stopped ? " blocks late, stopped" : " blocks late, active"));
            Instance plugin;
            const AM_ParameterInfo* dry = plugin.engine()->findParameter("QDX2", "Dry");
            ASSERT_NE(dry, nullptr);
            const VarnelParameter parameter(*dry);
            const ParamID id = parameter.getInfo().id;
            // A sine lane: one point per block of 64 samples.
            auto lane = [](int block) { return 0.5 + 0.4 * std::sin(2.0 * M_PI * block / 40.0); };
            constexpr int kBlocks = 27; // on a slope: every block plays another value
            for (int block = 0; block < kBlocks; ++block)
            {
                ParamChanges changes;
                changes.add(id, lane(block));
                StereoBlock audio(64);
                audio.data.inputParameterChanges = &changes;
                ASSERT_EQ(plugin.processor->process(audio.data), kResultOk);
                if (block >= late)
                {
                    ASSERT_EQ(plugin.controller->setParamNormalized(id, lane(block - late)), kResultTrue);
                }
            }
            if (stopped)
            {
                plugin.processor->setProcessing(false);
                ASSERT_EQ(plugin.component->setActive(false), kResultOk);
            }
            const float played = static_cast<float>(parameter.toPlain(lane(kBlocks - 1)));
            const float shown = static_cast<float>(parameter.toPlain(lane(kBlocks - 1 - late)));
            EXPECT_TRUE(late == 0 || std::fabs(shown - played) > 0.5f) << "the controller shows an older value";
            EXPECT_NEAR(valueInText(componentState(plugin), "QDX2", "Dry"), played, 0.0051f);
            EXPECT_FLOAT_EQ(plugin.engine()->getParameterValue(dry->index, false), played) << "the engine plays on";

            // The user then sets a value in the host: that edit is the newest, before the next block as after it.
            ASSERT_EQ(plugin.controller->setParamNormalized(id, parameter.toNormalized(12.5)), kResultTrue);
            EXPECT_FLOAT_EQ(valueInText(componentState(plugin), "QDX2", "Dry"), 12.5f);
            if (stopped)
                plugin.activate();
            StereoBlock audio(64);
            ASSERT_EQ(plugin.processor->process(audio.data), kResultOk);
            EXPECT_FLOAT_EQ(plugin.engine()->getParameterValue(dry->index, false), 12.5f);
            EXPECT_FLOAT_EQ(valueInText(componentState(plugin), "QDX2", "Dry"), 12.5f);
        }
    }
}

// The user's edit in the host's generic editor while nothing plays (the processor stopped, or active with no block
// between the edit and the save) of a value automation played before it, shown in the controller as it played: the
// save holds the edit, and the engine plays it, whether the host queues the edit for the processor or not. So does
// every toggle of a switch (also after the processor played the queued edit and the host showed it back), and an
// edit after the processor was stopped and started again.
TEST(VST3QueuedEdits, AnEditWhileNothingPlaysIsKeptWhateverAutomationPlayedBeforeIt)
{
    const std::vector<double> toggles{1.0, 0.0, 1.0};
    const std::vector<double> filter{3 / 7.0, 2 / 7.0, 5 / 7.0};
    const Steps playedMode = lane(toggles, 0) + Steps{{Step::Idle, 20}};
    const Steps playedFilter = lane(filter, 0) + Steps{{Step::Idle, 20}};
    const Step stop{Step::Stop};
    runHostCases({
        {"Mode 1, 0, 1 played; stopped; set to 0", true, playedMode + Steps{stop, {Step::Edit, 0.0}}, 0.0},
        {"Mode 1, 0, 1 played; set to 0, no block before the save", true, playedMode + Steps{{Step::Edit, 0.0}}, 0.0},
        {"Filter 3/7, 2/7, 5/7 played; stopped; set to 3/7", false, playedFilter + Steps{stop, {Step::Edit, 3 / 7.0}},
         3 / 7.0},
        {"Filter played; set to 3/7, no block before the save", false, playedFilter + Steps{{Step::Edit, 3 / 7.0}},
         3 / 7.0},
        {"Filter played; set to 6/7 (never played)", false, playedFilter + Steps{{Step::Edit, 6 / 7.0}}, 6 / 7.0},
        {"Filter played; set to 3/7, four blocks without it", false,
         playedFilter + Steps{{Step::Edit, 3 / 7.0}, {Step::Idle, 4}}, 3 / 7.0},
        {"Mode played; stopped; every toggle kept", true,
         playedMode + Steps{stop, {Step::Edit, 0.0}, {Step::Saved, 0.0}, {Step::Edit, 1.0}, {Step::Saved, 1.0},
                            {Step::Edit, 0.0}},
         0.0},
        {"Mode played; the edit queued as well, played and shown back; toggled again", true,
         playedMode + Steps{{Step::EditQueued, 0.0}, {Step::Saved, 0.0}, {Step::Idle, 1}, {Step::Show, 0.0},
                            {Step::Saved, 0.0}, {Step::Edit, 1.0}, {Step::Saved, 1.0}, {Step::Edit, 0.0}},
         0.0},
        {"Filter played; stopped and started again; set twice", false,
         playedFilter + Steps{stop, {Step::Start}, {Step::Edit, 3 / 7.0}, {Step::Saved, 3 / 7.0}, stop,
                              {Step::Edit, 2 / 7.0}, {Step::Start}, {Step::Idle, 2}},
         2 / 7.0},
    });
}

// A switch lane whose values repeat, shown in the controller 4, 1 and 0 blocks after the processor played it (or
// each value shown twice): the late values are echoes, and the save holds the value played last. Once the host has
// caught up (after the processor stopped), the user's toggles are edits. A state restored on the processor (a
// preset or project loaded) ends the echoes the host still owed: an edit after it is kept.
TEST(VST3QueuedEdits, ASwitchLaneShownLateLeavesTheValueLastPlayedAndTheTogglesAfterIt)
{
    const std::vector<double> values{1, 0, 1, 1, 0, 1, 0, 0, 1, 0};
    std::vector<HostCase> cases;
    for (const int late : {4, 1, 0})
    {
        cases.push_back({std::to_string(late) + " blocks late", true,
                         lane(values, late) + Steps{{Step::Saved, 0.0}, {Step::Stop}, {Step::Saved, 0.0}} +
                             catchUp(values, late) +
                             Steps{{Step::Saved, 0.0}, {Step::Edit, 1.0}, {Step::Saved, 1.0}, {Step::Edit, 0.0},
                                   {Step::Saved, 0.0}, {Step::Edit, 1.0}},
                         1.0});
    }
    cases.push_back({"each value shown twice, 1 block late", true,
                     Steps{{Step::Play, 1.0}, {Step::Play, 0.0}, {Step::Show, 1.0}, {Step::Show, 1.0},
                           {Step::Play, 1.0}, {Step::Show, 0.0}, {Step::Show, 0.0}, {Step::Saved, 1.0},
                           {Step::Stop}, {Step::Show, 1.0}, {Step::Show, 1.0}, {Step::Saved, 1.0},
                           {Step::Edit, 0.0}, {Step::Show, 0.0}},
                     0.0});
    cases.push_back({"4 blocks late, a state restored before the host caught up", true,
                     lane({0, 1, 0, 1}, 4) + Steps{{Step::Stop}, {Step::Restore}, {Step::Saved, 0.0},
                                                   {Step::Edit, 1.0}},
                     1.0});
    runHostCases(cases);
}

// How a host shows a playing automation lane in the controller.
enum class Shows
{
    OnTime,
    Late,
    AtUiRate,
    OnlyOnChange,
    Never
};

// A lane played one value per block, then `idle` blocks that bring nothing of it, shown in the controller as the
// host shows it: after each block; 4 blocks late and in the order played (the rest while the idle blocks run); at
// its UI rate, every third block, the newest value when the lane played since the host last looked; at its UI
// rate, the newest value when it differs from what its display shows (nothing before its first look); or never.
// Then `stop`, and `frames` frames of the host's display at 30 Hz, its clock running: a host late shows the values
// it still owes, one a frame; one at its UI rate shows the newest value every frame; one that shows changes shows
// the newest if its display differs; the others show nothing more.
Steps shownLane(const std::vector<double>& values, Shows shows, int idle, const Steps& stop = {}, int frames = 0)
{
    constexpr size_t kLate = 4;
    constexpr size_t kUiPeriod = 3;
    Steps steps;
    bool playedSinceLook = false;
    double displayed = NAN;
    size_t shownInTurn = 0;
    auto show = [&](double value) {
        steps.push_back({Step::Show, value});
        displayed = value;
    };
    for (size_t block = 0; block < values.size() + static_cast<size_t>(idle); ++block)
    {
        const bool playing = block < values.size();
        const double newest = values[std::min(block, values.size() - 1)];
        steps.push_back(playing ? Step{Step::Play, values[block]} : Step{Step::Idle, 1});
        playedSinceLook = playedSinceLook || playing;
        if (shows == Shows::OnTime && playing)
            show(values[block]);
        if (shows == Shows::Late && block >= kLate && block - kLate < values.size())
            show(values[shownInTurn++]);
        const bool look = block % kUiPeriod == kUiPeriod - 1;
        if (shows == Shows::AtUiRate && look && playedSinceLook)
        {
            show(newest);
            playedSinceLook = false;
        }
        if (shows == Shows::OnlyOnChange && look && !(newest == displayed))
            show(newest);
    }
    steps = steps + stop;
    for (int frame = 0; frame < frames; ++frame)
    {
        if (shows == Shows::Late && shownInTurn < values.size())
            show(values[shownInTurn++]);
        if (shows == Shows::AtUiRate)
            show(values.back());
        if (shows == Shows::OnlyOnChange && !(values.back() == displayed))
            show(values.back());
        steps.push_back({Step::Wait, 1 / 30.0});
    }
    return steps;
}

// The user's edit in the host's generic editor after automation played, whichever way the host showed the lane,
// given to the controller alone or queued for the processor as well: the save holds the edit, and the engine plays
// it. The edit comes some blocks after the lane (then with the processor stopped, or active with no block between
// the edit and the save), or the host stops right after the lane (deactivating the processor, or just running no
// more blocks) and the user reaches the control 1.5 s later, while the host's display goes on as it does.
// The lanes come back to a value within one look of a host showing them at its UI rate, so such a host skips a
// value it played, and one that shows only changes of its display shows nothing of a one-block blip. A host that
// never shows automation leaves a value it played due as an echo for a moment: an edit equal to it some blocks
// after it played is kept from the next block on, which brings it (the limit docs/hosts.md names); 1.5 s after, it is
// kept. So is an edit after a display that stopped and shows its value a thousand times more, after a display that
// shows only changes and a blip 3,000 blocks before, and after a display that starts late, its first value held
// 20,000 blocks; and a moment (0.3 s) after a lane that a display skipped a value of, or showed only the changes
// of; a moment after a lane never shown, an edit equal to a value it played is kept from the next block on (the
// limit).
// Last, a host that passes on every value in turn, late, of a lane that comes back to a value within that
// lateness, and pauses between its shows (its UI thread busy) for up to twice as long as it was late, or for
// longer once it has shown a value after the one that came back: until it has caught up, the save holds the value
// played last; the user's edit after that is kept.
TEST(VST3QueuedEdits, AnEditAfterAutomationIsKeptWhicheverWayTheHostShowsTheLane)
{
    constexpr double kShown = -1.0; // the value the controller shows
    struct Action
    {
        const char* name;
        bool onSwitch;
        const char* module;
        const char* parameter;
        std::vector<double> lane;
        double set;
    };
    const std::vector<Action> actions{
        {"Mode 1, 0, 1 played, toggled back to 0", true, nullptr, nullptr, {1, 0, 1}, 0.0},
        {"Mode held at 1 with a one-block 0, toggled back to 0", true, nullptr, nullptr, {1, 1, 1, 1, 0, 1}, 0.0},
        {"Filter 3/7, 2/7, 5/7 played, set back to the value shown", false, nullptr, nullptr,
         {3 / 7.0, 2 / 7.0, 5 / 7.0}, kShown},
        {"Filter 3/7, 2/7, 3/7 played, set to 2/7", false, nullptr, nullptr, {3 / 7.0, 2 / 7.0, 3 / 7.0}, 2 / 7.0},
        {"Dry 50, 25, 50 played, set to 25", false, "QDX2", "Dry", {0.5, 0.25, 0.5}, 0.25},
    };
    const std::pair<Shows, const char*> hosts[] = {{Shows::OnTime, "shown on time"},
                                                   {Shows::Late, "shown 4 blocks late"},
                                                   {Shows::AtUiRate, "shown at the host's UI rate"},
                                                   {Shows::OnlyOnChange, "shown when the host's display changes"},
                                                   {Shows::Never, "never shown"}};
    enum class Then
    {
        Active,        // 20 blocks after the lane, no block between the edit and the save
        Stopped,       // 20 blocks after the lane, then the processor stopped
        StoppedAtOnce, // the processor stopped right after the lane, the edit 1.5 s later
        NoMoreBlocks,  // no block after the lane (no call either), the edit 1.5 s later
    };
    const std::pair<Then, const char*> thens[] = {{Then::Active, ", active"},
                                                  {Then::Stopped, ", stopped"},
                                                  {Then::StoppedAtOnce, ", stopped at once, set 1.5 s later"},
                                                  {Then::NoMoreBlocks, ", no block more, set 1.5 s later"}};
    constexpr int kReachFrames = 45; // 1.5 s of the host's display
    const Steps deactivate{{Step::Stop}};
    std::vector<HostCase> cases;
    for (const Action& action : actions)
        for (const auto& [shows, how] : hosts)
            for (const bool queued : {false, true})
                for (const auto& [then, when] : thens)
                {
                    // The value shown: what played last, or the shipped default (line 1's Filter: 1 of 0..7).
                    const double set = action.set != kShown ? action.set
                                       : shows == Shows::Never ? 1 / 7.0
                                                                : action.lane.back();
                    const bool played = std::find(action.lane.begin(), action.lane.end(), set) != action.lane.end();
                    const bool atOnce = then == Then::StoppedAtOnce || then == Then::NoMoreBlocks;
                    const bool limit = shows == Shows::Never && played && !atOnce;
                    if (limit && !queued)
                        continue;
                    const bool deactivated = then == Then::Stopped || then == Then::StoppedAtOnce;
                    Steps steps = shownLane(action.lane, shows, atOnce ? 0 : 20, deactivated ? deactivate : Steps{},
                                            atOnce ? kReachFrames : 0);
                    if (atOnce)
                        steps.push_back({Step::Saved, action.lane.back()});
                    steps.push_back({queued ? Step::EditQueued : Step::Edit, set});
                    const std::string name =
                        std::string(action.name) + ", " + how + (queued ? ", queued" : ", to the controller") + when;
                    cases.push_back({name, action.onSwitch, steps, set, action.module, action.parameter, limit});
                }
    const std::vector<double> toggles{1, 0, 1};
    const std::vector<double> blip{1, 1, 1, 1, 0, 1};
    // The display that starts late: its first look shows the newest value, the lane's first value played 20,000
    // blocks before.
    const Steps heldLong{
        {Step::Play, 1.0}, {Step::Idle, 19999}, {Step::Play, 0.0}, {Step::Play, 1.0}, {Step::Show, 1.0}};
    for (const bool queued : {false, true})
    {
        const Step edit{queued ? Step::EditQueued : Step::Edit, 0.0};
        const std::string how = queued ? ", queued" : ", to the controller";
        cases.push_back({"Mode 1, 0, 1 played, shown at the host's UI rate, stopped at once, shown 1,000 times more, "
                         "toggled back to 0" + how,
                         true, shownLane(toggles, Shows::AtUiRate, 0, deactivate, 1000) + Steps{edit}, 0.0});
        cases.push_back({"Mode held at 1 with a one-block 0, shown when the host's display changes, toggled back to 0 "
                         "3,000 blocks later" + how,
                         true, shownLane(blip, Shows::OnlyOnChange, 3000) + Steps{edit}, 0.0});
        cases.push_back({"Mode 1 held 20,000 blocks, 0, 1 played, a display that starts then, toggled back to 0" + how +
                             ", active",
                         true, heldLong + Steps{{Step::Idle, 20}, edit}, 0.0});
        cases.push_back({"Mode 1 held 20,000 blocks, 0, 1 played, a display that starts then, toggled back to 0" + how +
                             ", stopped at once",
                         true, heldLong + deactivate + Steps{edit}, 0.0});
        // A moment after the lane (0.3 s): a value a host skipped, or a blip a host showing changes did not show,
        // is no echo any more when no block runs; one a host never showing automation played is (the limit, below).
        cases.push_back({"Mode 1, 0, 1 played, shown at the host's UI rate, stopped at once, toggled back to 0 0.3 s "
                         "later" + how,
                         true, shownLane(toggles, Shows::AtUiRate, 0, deactivate, 9) + Steps{edit}, 0.0});
        cases.push_back({"Mode held at 1 with a one-block 0, shown when the host's display changes, stopped at once, "
                         "toggled back to 0 0.3 s later" + how,
                         true, shownLane(blip, Shows::OnlyOnChange, 0, deactivate, 9) + Steps{edit}, 0.0});
    }
    cases.push_back({"Mode 1, 0, 1 played, never shown, stopped at once, toggled back to 0 0.3 s later, queued", true,
                     shownLane(toggles, Shows::Never, 0, deactivate, 9) + Steps{{Step::EditQueued, 0.0}}, 0.0,
                     nullptr, nullptr, true});
    const Steps comesBack{{Step::Play, 1 / 7.0}, {Step::Play, 2 / 7.0}, {Step::Play, 1 / 7.0}, {Step::Show, 1 / 7.0}};
    const Steps pauseAfterTheFirst = comesBack + Steps{{Step::Play, 5 / 7.0}, {Step::Idle, 4}, {Step::Show, 2 / 7.0}};
    const Steps pauseAfterTheSecond = comesBack + Steps{{Step::Show, 2 / 7.0}, {Step::Play, 5 / 7.0}, {Step::Idle, 9}};
    const Steps caughtUp{{Step::Saved, 5 / 7.0}, {Step::Show, 1 / 7.0}, {Step::Saved, 5 / 7.0},
                         {Step::Show, 5 / 7.0}, {Step::Saved, 5 / 7.0}, {Step::Edit, 2 / 7.0}};
    for (const bool stopped : {false, true})
    {
        const Steps stop = stopped ? Steps{{Step::Stop}} : Steps{};
        const std::string how = stopped ? ", stopped" : ", active";
        cases.push_back({"Filter 1/7, 2/7, 1/7, 5/7 shown in turn, a pause after the first show, set to 2/7" + how,
                         false, pauseAfterTheFirst + stop + caughtUp, 2 / 7.0});
        cases.push_back({"Filter 1/7, 2/7, 1/7, 5/7 shown in turn, a pause after the second show, set to 2/7" + how,
                         false, pauseAfterTheSecond + stop + caughtUp, 2 / 7.0});
    }
    runHostCases(cases);
}

} // namespace
