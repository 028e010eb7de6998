// The VST3 controller as a host sees it: parameters, units and programs; MIDI controller mapping; the shared
// engine it adopts from the processor; engine-side changes reaching the host's values; the life cycle in
// either terminate order.

#include "vst3_host_rig.h"

#include "support/log_capture.h"

#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_StateText.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

using namespace vst3rig;

namespace
{

std::u16string text(const TChar* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// Sets engine parameters through a block of 0 samples, as host automation does.
void automate(Instance& plugin, ParamID id, ParamValue normalized)
{
    ParamChanges changes;
    changes.add(id, normalized);
    ProcessData flush{};
    flush.symbolicSampleSize = kSample32;
    flush.inputParameterChanges = &changes;
    plugin.processor->process(flush);
}

// Normalised values by host id of the engine parameters that are settings (meters, read-only live readings, are
// left out).
using Values = std::map<ParamID, ParamValue>;

// What the host reads from the controller for every engine parameter it lists.
Values controllerValues(Instance& plugin)
{
    Values values;
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (plugin.controller->getParameterInfo(i, info) == kResultTrue && info.id < AM_VST3Param_MidiControllerBase &&
            !(info.flags & ParameterInfo::kIsReadOnly))
            values[info.id] = plugin.controller->getParamNormalized(info.id);
    }
    return values;
}

// What the engine holds, normalised as the host sees it.
Values engineValues(QDX2_AudioMan& engine)
{
    Values values;
    for (int i = 0; i < engine.getNumParameters(false); ++i) {
        const AM_ParameterInfo* record = engine.getParameterInfo(i, false);
        const VarnelParameter parameter(*record);
        if (parameter.getInfo().flags & ParameterInfo::kIsReadOnly)
            continue;
        values[parameter.getInfo().id] = std::clamp(parameter.toNormalized(engine.getParameterValue(i, false)), 0.0, 1.0);
    }
    return values;
}

// The ids whose values differ (or that only one side has), with both values.
std::vector<std::string> differences(const Values& got, const Values& want)
{
    std::vector<std::string> found;
    if (got.size() != want.size())
        found.push_back("counts " + std::to_string(got.size()) + " / " + std::to_string(want.size()));
    for (const auto& [id, value] : want) {
        const auto it = got.find(id);
        if (it == got.end())
            found.push_back(std::to_string(id) + " missing");
        else if (it->second != value)
            found.push_back(std::to_string(id) + ": " + std::to_string(it->second) + " / " + std::to_string(value));
    }
    return found;
}

IPtr<MemoryStream> streamOf(const std::string& bytes)
{
    return owned(new MemoryStream(const_cast<char*>(bytes.data()), static_cast<TSize>(bytes.size())));
}

TEST(VST3Controller, RegistersParametersUnitsAndPrograms)
{
    ScratchDataFolder data;
    LogCapture log;
    Instance plugin(false);
    AM_VST3_Controller& controller = *plugin.controllerObject();
    ASSERT_TRUE(controller.hasTemporaryEngine());
    QDX2_AudioMan& engine = *controller.getAudioMan();
    EXPECT_NE(&engine, plugin.engine());

    const int engineParameters = engine.getNumParameters(false);
    ASSERT_GT(engineParameters, 0);
    ASSERT_EQ(plugin.controller->getParameterCount(), engineParameters + 1 + 16 * 130);
    // Engine parameters first, in engine order, described by their records.
    for (int i : {0, engineParameters / 2, engineParameters - 1}) {
        ParameterInfo info{};
        ASSERT_EQ(plugin.controller->getParameterInfo(i, info), kResultTrue);
        const VarnelParameter expected(*engine.getParameterInfo(i, false));
        EXPECT_EQ(info.id, expected.getInfo().id) << i;
        EXPECT_EQ(info.unitId, engine.getParameterInfo(i, false)->moduleIndex + 1) << i;
    }
    const struct {
        int32 index;
        ParamID id;
        const char16_t* title;
        const char16_t* units;
        int32 steps;
        int32 flags;
        UnitID unit;
    } fixed[] = {
        {engineParameters, 300000, u"ProgramChange", u"", 2, ParameterInfo::kIsProgramChange, 999},
        {engineParameters + 1, 200000, u"MidiController", u"Midi", 0, 0, 1000},
        {engineParameters + 1 + 130 + 7, 200137, u"MidiController", u"Midi", 0, 0, 1000},
        {engineParameters + 16 * 130, 200000 + 16 * 130 - 1, u"MidiController", u"Midi", 0, 0, 1000},
    };
    for (const auto& f : fixed) {
        ParameterInfo info{};
        ASSERT_EQ(plugin.controller->getParameterInfo(f.index, info), kResultTrue) << f.index;
        EXPECT_EQ(info.id, f.id);
        EXPECT_EQ(text(info.title), f.title);
        EXPECT_EQ(text(info.units), f.units);
        EXPECT_EQ(info.stepCount, f.steps);
        EXPECT_EQ(info.flags, f.flags);
        EXPECT_EQ(info.unitId, f.unit);
        EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    }
    // This engine has no bypass parameter: no id 400000.
    EXPECT_EQ(controller.getParameterObject(AM_VST3Param_Bypass), nullptr);
    EXPECT_TRUE(log.contains("DO WE HAVE A BYPASS? 0"));

    // Indices from the host outside the lists are answered, not followed.
    ParameterInfo none{};
    EXPECT_EQ(plugin.controller->getParameterInfo(-1, none), kInvalidArgument);
    EXPECT_EQ(plugin.controller->getParameterInfo(plugin.controller->getParameterCount(), none), kInvalidArgument);

    FUnknownPtr<IUnitInfo> units(plugin.controller);
    const int modules = engine.getNumModules();
    ASSERT_EQ(units->getUnitCount(), modules + 2);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultTrue);
    EXPECT_EQ(unit.id, 1);
    EXPECT_EQ(text(unit.name), u"Main Loop Circuit");
    EXPECT_EQ(unit.parentUnitId, kRootUnitId);
    EXPECT_EQ(unit.programListId, kNoProgramListId);
    ASSERT_EQ(units->getUnitInfo(modules, unit), kResultTrue);
    EXPECT_EQ(unit.id, 999);
    EXPECT_EQ(text(unit.name), u"ProgramList0Unit");
    EXPECT_EQ(unit.programListId, 0);
    ASSERT_EQ(units->getUnitInfo(modules + 1, unit), kResultTrue);
    EXPECT_EQ(unit.id, 1000);
    EXPECT_EQ(text(unit.name), u"midi");
    EXPECT_EQ(units->getUnitInfo(modules + 2, unit), kInvalidArgument);
    EXPECT_EQ(units->getUnitInfo(-1, unit), kInvalidArgument);

    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultTrue);
    EXPECT_EQ(list.id, 0);
    EXPECT_EQ(text(list.name), u"MyFirstProgramList");
    ASSERT_EQ(list.programCount, 3);
    const char16_t* programs[] = {u"MyFirstProgram", u"MySecondProgram", u"MyThirdProgram"};
    for (int32 p = 0; p < 3; ++p) {
        String128 name = {};
        ASSERT_EQ(units->getProgramName(0, p, name), kResultTrue);
        EXPECT_EQ(text(name), programs[p]);
    }
    EXPECT_TRUE(log.contains("getUnitCount() = " + std::to_string(modules + 2)));

    // Only the editor view is made; the controller's own state is empty.
    IPtr<IPlugView> view = owned(plugin.controller->createView(ViewType::kEditor));
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(plugin.controller->createView("other"), nullptr);
    EXPECT_EQ(plugin.controller->createView(nullptr), nullptr);
    IPtr<MemoryStream> state = owned(new MemoryStream());
    EXPECT_EQ(plugin.controller->getState(state), kResultOk);
    EXPECT_EQ(state->getSize(), 0);
}

TEST(VST3Controller, MapsMidiControllersToTheirIds)
{
    ScratchDataFolder data;
    Instance plugin(false);
    FUnknownPtr<IMidiMapping> mapping(plugin.controller);
    ASSERT_TRUE(mapping);
    const struct {
        int32 bus;
        int16 channel;
        CtrlNumber controller;
        tresult result;
        ParamID id;
    } cases[] = {
        {0, 1, 7, kResultOk, 200000 + 130 + 7},
        {0, 0, kPitchBend, kResultOk, 200000 + 129},
        {0, 0, kAfterTouch, kResultOk, 200000 + 128},
        {5, 15, 0, kResultOk, 200000 + 15 * 130}, // any bus
        // Outside the 16 x 130 block the id would name another channel's controller.
        {0, 16, 0, kResultFalse, 0},
        {0, -1, 7, kResultFalse, 0},
        {0, 0, 130, kResultFalse, 0},
        {0, 0, -1, kResultFalse, 0},
    };
    for (const auto& c : cases) {
        ParamID id = 0;
        EXPECT_EQ(mapping->getMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.result)
            << c.channel << "/" << c.controller;
        EXPECT_EQ(id, c.id) << c.channel << "/" << c.controller;
        // Every mapped id is a registered controller parameter.
        if (c.result == kResultOk) {
            EXPECT_NE(plugin.controllerObject()->getParameterObject(id), nullptr);
        }
    }
}

// Connected like a host connects them, the controller works on the processor's engine from activation on and
// frees its temporary one; the engine goes when the last of the two lets go, in either order.
TEST(VST3Controller, SharesTheProcessorEngineUntilBothLetGo)
{
    ScratchDataFolder data;
    for (bool processorFirst : {true, false}) {
        LogCapture log;
        Instance plugin;
        AM_VST3_Controller& controller = *plugin.controllerObject();
        QDX2_AudioMan* engine = plugin.engine();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(controller.getAudioMan(), engine);
        EXPECT_FALSE(controller.hasTemporaryEngine());
        EXPECT_EQ(AM_VST3_SharedEngines::holders(engine), 2);
        EXPECT_TRUE(log.contains("Temporary AudioMan freed."));
        EXPECT_TRUE(log.contains("VST3 Controller received message TextMessage"));

        // Activating again sends the address again: still one engine, two holders.
        plugin.component->setActive(false);
        plugin.component->setActive(true);
        EXPECT_EQ(AM_VST3_SharedEngines::holders(engine), 2);

        plugin.close(processorFirst);
        EXPECT_EQ(AM_VST3_SharedEngines::count(), 0) << processorFirst;
    }
}

TEST(VST3Controller, TakesOnlyEnginesOfThisLibrary)
{
    ScratchDataFolder data;
    LogCapture log;
    Instance plugin(false);
    AM_VST3_Controller& controller = *plugin.controllerObject();
    QDX2_AudioMan* temporary = controller.getAudioMan();

    auto send = [&](std::optional<int64> address) {
        IPtr<HostMessage> message = owned(new HostMessage());
        message->setMessageID("audioPtr");
        if (address)
            message->getAttributes()->setInt("ptr", *address);
        EXPECT_EQ(controller.notify(message), kResultOk);
    };
    int stranger = 0;
    send(reinterpret_cast<intptr_t>(&stranger)); // an address that is no engine
    send(0);
    send(std::nullopt);
    EXPECT_EQ(controller.getAudioMan(), temporary);
    EXPECT_TRUE(controller.hasTemporaryEngine());
    EXPECT_TRUE(log.contains("no proper result in list->getInt(ptr"));

    // The processor's engine is taken, whoever delivers its address.
    send(reinterpret_cast<intptr_t>(plugin.engine()));
    EXPECT_EQ(controller.getAudioMan(), plugin.engine());
    EXPECT_FALSE(controller.hasTemporaryEngine());
}

// Changes made inside the engine (here a state load by the processor, and a change reported from the audio
// thread) reach the values the host reads from the controller; host edits on the controller do not touch the
// engine.
TEST(VST3Controller, EngineChangesReachTheHostValues)
{
    ScratchDataFolder data;
    Instance plugin;
    QDX2_AudioMan& engine = *plugin.engine();
    const AM_ParameterInfo* pan = engine.findParameter("QDXc3", "Pan");
    ASSERT_NE(pan, nullptr);
    const ParamID panId = VarnelParameter::hostIdOf(*pan);

    automate(plugin, panId, 0.75);
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    ASSERT_EQ(plugin.component->getState(saved), kResultOk);
    automate(plugin, panId, 0.25);

    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(plugin.component->setState(saved), kResultOk);
    saved->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(plugin.controller->setComponentState(saved), kResultOk);
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(panId), 0.75);

    // Reported on the audio thread: held until the main thread asks.
    engine.setParameterValue(pan->index, -100.0f, false);
    {
        AM_Debug::AudioThreadScope audioThread;
        engine.callHostCallback(AM_HostNotify_ParameterChanged, pan->index);
        engine.callHostCallback(AM_HostNotify_ParameterChanged, 1 << 30); // no such parameter
        engine.callHostCallback(AM_HostNotify_ParameterChanged, -1);
    }
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(panId), 0.0);

    // The host's edit on the controller stays there: the engine hears it through the processor.
    EXPECT_EQ(plugin.controller->setParamNormalized(panId, 1.0), kResultTrue);
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(panId), 1.0);
    EXPECT_FLOAT_EQ(engine.getParameterValue(pan->index, false), -100.0f);

    String128 shown = {};
    ASSERT_EQ(plugin.controller->getParamStringByValue(panId, 0.5, shown), kResultTrue);
    EXPECT_EQ(text(shown), u"0.00");
    ParamValue typed = 0.0;
    ASSERT_EQ(plugin.controller->getParamValueByString(panId, const_cast<TChar*>(reinterpret_cast<const TChar*>(u"50")), typed),
              kResultTrue);
    EXPECT_DOUBLE_EQ(typed, 0.75);
}

// The host's view of a value (what the editor shows) is the controller's while an edit waits for the processor,
// as the engine will store it; the engine's stands when the two agree, when the engine reported a newer one not yet
// delivered, and for meters. The usage words count each selector at the value the host holds.
TEST(VST3Controller, HeldValuesAreTheHostsUntilTheEngineHasANewerOne)
{
    ScratchDataFolder data;
    Instance plugin;
    QDX2_AudioMan& engine = *plugin.engine();
    AM_VST3_Controller& controller = *plugin.controllerObject();
    const AM_ParameterInfo* page = engine.findParameter("PCore", "PAGE");
    const AM_ParameterInfo* pan = engine.findParameter("QDXc3", "Pan");
    const AM_ParameterInfo* selector = engine.findParameter("QDXc1", "FS1");
    const AM_ParameterInfo* usage = engine.findParameter("PCore", "ModU1");
    ASSERT_TRUE(page && pan && selector && usage);
    float held = 0.0f;
    EXPECT_FALSE(controller.getHeldValue(page->index, held)) << "the same value on both sides";

    // A host value between steps: the step the engine will store.
    const double third = 3.0 / (page->maxValue - page->minValue) - 1e-4;
    controller.setParamNormalized(VarnelParameter::hostIdOf(*page), third);
    ASSERT_TRUE(controller.getHeldValue(page->index, held));
    EXPECT_EQ(held, 3.0f);
    EXPECT_EQ(engine.getParameterValue(page->index, false), 0.0f);

    // The host's edit is held until the engine reports a newer value of its own.
    controller.setParamNormalized(VarnelParameter::hostIdOf(*pan), 1.0);
    ASSERT_TRUE(controller.getHeldValue(pan->index, held));
    EXPECT_EQ(held, pan->maxValue);
    engine.setParameterValue(pan->index, -50.0f, false);
    {
        AM_Debug::AudioThreadScope audioThread;
        engine.callHostCallback(AM_HostNotify_ParameterChanged, pan->index);
    }
    EXPECT_FALSE(controller.getHeldValue(pan->index, held));
    controller.deliverEngineChanges();
    EXPECT_FALSE(controller.getHeldValue(pan->index, held));

    // A source chosen on the host's side: its trigger bit shows in the usage word before the engine has it.
    const int source = engine.getModSourceIndex("MSEG2");
    const int bit = engine.getParaMan()->getSourceTriggerBit(source);
    ASSERT_TRUE(bit >= 1 && bit <= 23);
    const uint32_t engineWord = std::bit_cast<uint32_t>(engine.getParameterValue(usage->index, false));
    ASSERT_EQ(engineWord & (1u << (bit - 1)), 0u);
    EXPECT_FALSE(controller.getHeldValue(usage->index, held));
    controller.setParamNormalized(VarnelParameter::hostIdOf(*selector),
                                  VarnelParameter(*selector).toNormalized(static_cast<double>(source)));
    ASSERT_TRUE(controller.getHeldValue(usage->index, held));
    EXPECT_EQ(std::bit_cast<uint32_t>(held), engineWord | (1u << (bit - 1)));
    // Once the engine has the choice, its own word stands.
    engine.setParameterValue(selector->index, static_cast<float>(source), false);
    EXPECT_FALSE(controller.getHeldValue(usage->index, held));
    EXPECT_EQ(std::bit_cast<uint32_t>(engine.getParameterValue(usage->index, false)), engineWord | (1u << (bit - 1)));
}

// Before any "audioPtr" the controller reports the values of the default preset its engine loaded, not the
// records' defaults; adopting the processor's engine takes that engine's values, including host automation the
// temporary engine never saw.
TEST(VST3Controller, ReportsTheEngineValuesFromCreationOn)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    Instance plugin(false);
    AM_VST3_Controller& controller = *plugin.controllerObject();
    ASSERT_TRUE(controller.hasTemporaryEngine());

    const struct {
        const char* module;
        const char* parameter;
        ParamValue preset;
        ParamValue recordDefault;
    } shipped[] = {{"QDX2", "FBM", 0.5, 0.25}, {"QDXc1", "Pan", 0.2, 0.5}, {"QDXc2", "Pan", 0.8, 0.5}};
    for (const auto& p : shipped) {
        const ParamID id = plugin.hostId(p.module, p.parameter);
        EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(id), p.preset) << p.module << " " << p.parameter;
        EXPECT_DOUBLE_EQ(controller.getParameterObject(id)->getInfo().defaultNormalizedValue, p.recordDefault);
    }
    const std::vector<std::string> none;
    EXPECT_EQ(differences(controllerValues(plugin), engineValues(*controller.getAudioMan())), none);
    EXPECT_EQ(differences(controllerValues(plugin), engineValues(*plugin.engine())), none);

    const ParamID pan = plugin.hostId("QDXc1", "Pan");
    automate(plugin, pan, 0.375);
    plugin.connectHalves();
    plugin.component->setActive(false);
    plugin.component->setActive(true);
    ASSERT_FALSE(controller.hasTemporaryEngine());
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(pan), 0.375);
    EXPECT_EQ(differences(controllerValues(plugin), engineValues(*plugin.engine())), none);
}

// A host's component handler that records what the controller asks of it.
class RestartRecorder : public IComponentHandler
{
  public:
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        restarts.push_back(flags);
        return kResultOk;
    }
    VST3RIG_STACK_UNKNOWN(IComponentHandler)

    std::vector<int32> restarts;
};

// Adopting the processor's engine changes values behind the host's back: the controller asks the host once to
// read them again, and the host then reads the engine's values. A second activation with the same engine asks
// nothing.
TEST(VST3Controller, AdoptingTheEngineHasTheHostReadTheValuesAgain)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    Instance plugin(false);
    RestartRecorder handler;
    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), kResultTrue);
    const ParamID pan = plugin.hostId("QDXc1", "Pan");
    automate(plugin, pan, 0.375);
    ASSERT_DOUBLE_EQ(plugin.controller->getParamNormalized(pan), 0.2); // the temporary engine's preset value

    plugin.connectHalves();
    plugin.component->setActive(false);
    plugin.component->setActive(true);
    ASSERT_FALSE(plugin.controllerObject()->hasTemporaryEngine());
    EXPECT_EQ(handler.restarts, std::vector<int32>{kParamValuesChanged});
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(pan), 0.375);

    plugin.component->setActive(false);
    plugin.component->setActive(true);
    EXPECT_EQ(handler.restarts.size(), 1u);
    plugin.controller->setComponentHandler(nullptr);
}

// A host reopening a session: the first instance is automated through process data (the host tells its
// controller the same values), its state is saved; a second instance gets setState and then setComponentState
// with that stream. Its controller then reports exactly the first instance's values, whether its halves share
// the engine yet or not, and values the host had set on the second controller alone are gone.
TEST(VST3Controller, ComponentStateGivesTheSavedValues)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    Instance first;
    const std::pair<ParamID, ParamValue> edits[] = {
        {first.hostId("QDX2", "FBM"), 0.875},  {first.hostId("QDXc1", "Pan"), 0.25},
        {first.hostId("QDXc2", "Pan"), 0.625}, {first.hostId("QDX2", "Wet"), 0.75},
        {first.hostId("QDX2", "Mtrx"), 0.5},
    };
    ParamChanges changes;
    for (const auto& [id, value] : edits) {
        changes.add(id, value);
        first.controller->setParamNormalized(id, value);
    }
    ProcessData flush{};
    flush.symbolicSampleSize = kSample32;
    flush.inputParameterChanges = &changes;
    ASSERT_EQ(first.processor->process(flush), kResultOk);
    const Values saved = controllerValues(first);
    ASSERT_EQ(differences(saved, engineValues(*first.engine())), std::vector<std::string>{});

    IPtr<MemoryStream> written = owned(new MemoryStream());
    ASSERT_EQ(first.component->getState(written), kResultOk);
    const std::string chunk = streamBytes(*written);

    // Dry is not edited: the state holds the same value the second engine starts with.
    const ParamID dry = first.hostId("QDX2", "Dry");
    const ParamID feedback = edits[0].first;
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "temporary engine");
        Instance second(linked);
        ASSERT_EQ(second.controllerObject()->hasTemporaryEngine(), !linked);
        second.controller->setParamNormalized(dry, 0.125);
        second.controller->setParamNormalized(feedback, 0.125);

        ASSERT_EQ(second.component->setState(streamOf(chunk)), kResultOk);
        ASSERT_EQ(second.controller->setComponentState(streamOf(chunk)), kResultOk);
        EXPECT_EQ(differences(controllerValues(second), saved), std::vector<std::string>{});
        EXPECT_DOUBLE_EQ(second.controller->getParamNormalized(dry), 0.8);
        EXPECT_DOUBLE_EQ(second.controller->getParamNormalized(feedback), 0.875);
        EXPECT_EQ(differences(controllerValues(second), engineValues(*second.controllerObject()->getAudioMan())),
                  std::vector<std::string>{});

        if (!linked) {
            second.connectHalves();
            second.component->setActive(false);
            second.component->setActive(true);
            ASSERT_FALSE(second.controllerObject()->hasTemporaryEngine());
            EXPECT_EQ(differences(controllerValues(second), saved), std::vector<std::string>{});
        }
    }
}

// A host restoring a session hands the state to both halves: setState to the processor, then setComponentState
// to the controller. While the halves share one engine the state is loaded into it once (its script section runs
// once) and the controller only reads the values; a controller on a temporary engine loads it into that one.
int scriptSectionsRun = 0;

TEST(VST3Controller, ComponentStateLoadsTheSharedEngineOnce)
{
    class CountingRunner : public AM_StateScriptRunner {
    public:
        int compileAndRun(char* text, int line, int length) override
        {
            ++scriptSectionsRun;
            const std::string section(text, static_cast<size_t>(length));
            const size_t close = section.find("?>");
            reached = line;
            return static_cast<int>(close == std::string::npos ? section.size() : close + 2);
        }
        int getLine() override { return reached; }
        int reached = 0;
    };
    ScratchDataFolder data;
    const std::string body = "#pgm=Restored\n<? ?>\n#cm=QDXc1\nPan=50.00\n";
    const int32 length = static_cast<int32>(body.size());
    const std::string chunk = std::string(reinterpret_cast<const char*>(&length), 4) + body;
    struct RunnerInstalled {
        RunnerInstalled()
        {
            AM_setStateScriptRunnerFactory([](AM_ParaMan&) -> std::unique_ptr<AM_StateScriptRunner> {
                return std::make_unique<CountingRunner>();
            });
        }
        ~RunnerInstalled() { AM_setStateScriptRunnerFactory(nullptr); }
    } installed;
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "temporary engine");
        Instance plugin(linked);
        const ParamID pan = plugin.hostId("QDXc1", "Pan");
        ASSERT_EQ(plugin.controllerObject()->hasTemporaryEngine(), !linked);
        scriptSectionsRun = 0;
        ASSERT_EQ(plugin.component->setState(streamOf(chunk)), kResultOk);
        ASSERT_EQ(plugin.controller->setComponentState(streamOf(chunk)), kResultOk);
        EXPECT_EQ(scriptSectionsRun, linked ? 1 : 2);
        EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(pan), 0.75);
    }
}

// A stream without a whole state loads nothing, and the controller still reports the engine's values.
TEST(VST3Controller, DamagedComponentStateKeepsTheEngineValues)
{
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    Instance plugin(false);
    const ParamID pan = plugin.hostId("QDXc1", "Pan");
    auto chunkOf = [](int32 length, const std::string& body) {
        return std::string(reinterpret_cast<const char*>(&length), 4) + body;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty stream", ""},
        {"eight bytes", chunkOf(8, "#pgm=abc")},
        {"length beyond the stream", chunkOf(4000, "#pgm=x\n#cm=QDXc1\nPan=100.00\n")},
    };
    for (const auto& c : cases) {
        plugin.controller->setParamNormalized(pan, 1.0);
        EXPECT_EQ(plugin.controller->setComponentState(streamOf(c.bytes)), kResultOk) << c.what;
        EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(pan), 0.2) << c.what;
    }
    EXPECT_EQ(plugin.controller->setComponentState(nullptr), kInvalidArgument);
}

} // namespace
