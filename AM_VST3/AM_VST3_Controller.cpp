// The VST3 controller: parameters, units and programs from the engine, the shared engine, MIDI mapping and the
// hand-over of engine-side changes to the main thread.

#include "AM_VST3/AM_VST3_Controller.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"

#include "AM_VST3/AM_VST3_Guard.h"
#include "AM_VST3/AM_VST3_SharedEngines.h"
#include "AM_VST3/AM_VST3_StateChunk.h"
#include "AM_VST3/VarnelParameter.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "product/QDX2_AudioMan.h"

#include "pluginterfaces/vst/ivstattributes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

constexpr int kParameterContainerStart = 10;
constexpr int kParameterContainerGrowth = 100;

int pointerForLog(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); }

} // namespace

AM_VST3_Controller::AM_VST3_Controller(AM_ProductCode code) : productCode(code) {}

AM_VST3_Controller::~AM_VST3_Controller()
{
    try {
        letGoOfEngine();
    } catch (...) {
        AM_VST3_logException("AM_VST3_Controller::~AM_VST3_Controller");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

tresult PLUGIN_API AM_VST3_Controller::initialize(FUnknown* context)
{
    return AM_VST3_guard("AM_VST3_Controller::initialize", kInternalError, [&]() -> tresult {
        AM_STD::debugPrint("INIT VST3 Controller");
        const tresult result = EditControllerEx1::initialize(context);
        if (result != kResultOk)
            return result;

        if (!engine) {
            AM_STD::debugPrint("AudioMan IS NULL IN VST3 CONTROLLER., Creating temporary.");
            auto* created = new QDX2_AudioMan(productCode);
            try {
                created->setup();
            } catch (...) {
                delete created;
                throw;
            }
            engine = created;
            temporaryEngine = true;
            // Changes of the temporary engine's own (a preset the editor loads into it) reach the controller's
            // values as those of a shared engine do.
            created->setHostCallback(&AM_VST3_Controller::engineNotifyTrampoline, this);
        }

        // One unit per module, named by the module's long name.
        const int modules = engine->getNumModules();
        for (int m = 0; m < modules; ++m) {
            const AM_ModuleInfo* module = engine->getModuleInfo(m);
            String128 name = {};
            if (module) {
                const size_t bytes = ::strnlen(module->longName, sizeof module->longName);
                const size_t units = AM_Utf8::toUtf16(module->longName, bytes, reinterpret_cast<char16_t*>(name), 24);
                name[units] = 0;
            }
            addUnit(new Unit(name, m + 1, kRootUnitId, kNoProgramListId));
        }

        addEngineParameters();

        addUnit(new Unit(u"ProgramList0Unit", kProgramUnitId, kRootUnitId, kProgramListId));
        parameters.addParameter(u"ProgramChange", u"", 2, 0.0, ParameterInfo::kIsProgramChange,
                                AM_VST3Param_ProgramChange, kProgramUnitId, u"ProgramChange");

        addUnit(new Unit(u"midi", kMidiUnitId, kRootUnitId, kProgramListId));
        for (int channel = 0; channel < AM_VST3_MidiChannels; ++channel)
            for (int n = 0; n < AM_VST3_ControllersPerChannel; ++n)
                parameters.addParameter(u"MidiController", u"Midi", 0, 0.0, 0,
                                        AM_VST3Param_MidiControllerBase + channel * AM_VST3_ControllersPerChannel + n,
                                        kMidiUnitId);

        const bool bypass = engine->hasBypassParameter();
        if (bypass)
            parameters.addParameter(u"Bypass", u"", 1, 0.0, ParameterInfo::kIsBypass, AM_VST3Param_Bypass, kRootUnitId);
        AM_STD::debugPrint("DO WE HAVE A BYPASS? %d", bypass ? 1 : 0);

        auto* programs = new ProgramList(u"MyFirstProgramList", kProgramListId, kProgramUnitId);
        programs->addProgram(u"MyFirstProgram");
        programs->addProgram(u"MySecondProgram");
        programs->addProgram(u"MyThirdProgram");
        addProgramList(programs);

        readValuesFromEngine();
        return kResultOk;
    });
}

void AM_VST3_Controller::addEngineParameters()
{
    parameters.init(kParameterContainerStart, kParameterContainerGrowth);
    const int count = engine->getNumParameters(false);
    for (int i = 0; i < count; ++i)
        if (const AM_ParameterInfo* record = engine->getParameterInfo(i, false))
            parameters.addParameter(new VarnelParameter(*record));

    // One pending-change bit per internal index.
    pendingWords = (count + 63) / 64;
    pendingChanges = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(pendingWords, 1)));
    ownChanges = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(pendingWords, 1)));
    anyOwnChange.store(false);
    queuedOnTemporary.assign(static_cast<size_t>(std::max(count, 0)), NAN);
    anyPending.store(false);
}

tresult PLUGIN_API AM_VST3_Controller::terminate()
{
    return AM_VST3_guard("AM_VST3_Controller::terminate", kInternalError, [&]() -> tresult {
        AM_STD::debugPrint("terminating!");
        releaseView();
        letGoOfEngine();
        return EditControllerEx1::terminate();
    });
}

void AM_VST3_Controller::letGoOfEngine()
{
    QDX2_AudioMan* held = engine;
    const bool wasTemporary = temporaryEngine;
    const bool wasShared = sharedEngine;
    engine = nullptr;
    temporaryEngine = false;
    sharedEngine = false;
    taken = nullptr;
    if (!held)
        return;
    if (wasTemporary) {
        held->setHostCallback(nullptr, nullptr);
        delete held;
    } else if (wasShared) {
        // The engine may outlive the controller (the processor still holds it): stop its calls first.
        held->setHostCallback(nullptr, nullptr);
        AM_VST3_SharedEngines::clearEditKeeper(held, this);
        AM_VST3_SharedEngines::release(held);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The "audioPtr" message

tresult PLUGIN_API AM_VST3_Controller::notify(IMessage* message)
{
    return AM_VST3_guard("AM_VST3_Controller::notify", kResultOk, [&]() -> tresult {
        if (!message)
            return kInvalidArgument;
        const char* id = message->getMessageID();
        AM_STD::debugPrint("VST3 Controller received message %s", id ? id : "");
        if (!id || std::strcmp(id, "audioPtr") != 0)
            return kResultOk;

        IAttributeList* attributes = message->getAttributes();
        int64 address = 0;
        if (!attributes || attributes->getInt("ptr", address) != kResultOk) {
            AM_STD::debugPrint("no proper result in list->getInt(ptr");
            return kResultOk;
        }
        if (sharedEngine && reinterpret_cast<uintptr_t>(engine) == static_cast<uint64_t>(address))
            return kResultOk; // already working on it
        // Only an engine a processor of this library created, and still holds, is taken.
        QDX2_AudioMan* shared = AM_VST3_SharedEngines::acquire(static_cast<uint64_t>(address));
        if (!shared) {
            AM_STD::debugPrint("VST3 Controller: ptr is no engine of this library, ignored");
            return kResultOk;
        }
        adoptEngine(shared);
        return kResultOk;
    });
}

void AM_VST3_Controller::adoptEngine(QDX2_AudioMan* shared)
{
    AM_STD::debugPrint("Set AudioMan to %d", pointerForLog(shared));
    QDX2_AudioMan* previous = engine;
    const bool previousTemporary = temporaryEngine;
    const bool previousShared = sharedEngine;
    // A preset the user loaded before the processor was active is newer than what the processor holds, unless
    // the host set a state on the processor since.
    if (previous && previousTemporary && temporaryPresetStamp > AM_VST3_SharedEngines::hostStateStamp(shared))
        carryTemporaryState(shared);
    temporaryPresetStamp = 0;
    std::fill(queuedOnTemporary.begin(), queuedOnTemporary.end(), NAN);
    if (previous)
        previous->setHostCallback(nullptr, nullptr);
    if (previous && previousShared)
        AM_VST3_SharedEngines::clearEditKeeper(previous, this);

    // The change table must cover the new engine before it can report.
    const int count = shared->getNumParameters(false);
    if ((count + 63) / 64 > pendingWords) {
        pendingWords = (count + 63) / 64;
        pendingChanges = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(pendingWords));
        ownChanges = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(pendingWords));
        anyPending.store(false);
        anyOwnChange.store(false);
    }

    engine = shared;
    sharedEngine = true;
    temporaryEngine = false;
    taken = AM_VST3_SharedEngines::takenValues(shared);
    // The view moves to the new engine before the old one can go.
    viewEngineChanged(shared);
    shared->setHostCallback(&AM_VST3_Controller::engineNotifyTrampoline, this);
    readValuesFromEngine();
    // Whoever writes the shared engine's state (the processor's getState) has the host's queued edits handed over.
    AM_VST3_SharedEngines::setEditKeeper(shared, &AM_VST3_Controller::handHeldValuesTrampoline, this);

    if (previous && previousTemporary) {
        AM_STD::debugPrint("Temporary AudioMan freed.");
        delete previous;
    } else if (previous && previousShared) {
        AM_VST3_SharedEngines::release(previous);
    }
    // The host still shows what the previous engine held (automation or a state it never told the controller
    // about may differ): have it read every value again.
    if (componentHandler)
        componentHandler->restartComponent(kParamValuesChanged);
}

void AM_VST3_Controller::carryTemporaryState(QDX2_AudioMan* shared)
{
    // Plain edits made since the load belong to what the editor shows; the host's queue brings the same values
    // with the processor's first block.
    handHeldValuesToEngine();
    int length = 0;
    const char* text = engine->getState(&length);
    if (!text || length <= 0)
        return;
    // The reader may write into its text, and the text is the temporary engine's own buffer: a copy is read.
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    shared->setState(copy.data(), length, 0);
    AM_STD::debugPrint("VST3 Controller: the preset loaded before activation is now the processor's");
    requeueCarriedValues(shared);
}

void AM_VST3_Controller::requeueCarriedValues(QDX2_AudioMan* shared)
{
    const int count = std::min(shared->getNumParameters(false), static_cast<int>(queuedOnTemporary.size()));
    for (int i = 0; i < count; ++i) {
        const double queued = queuedOnTemporary[static_cast<size_t>(i)];
        const AM_ParameterInfo* record = shared->getParameterInfo(i, false);
        if (!std::isfinite(queued) || !record || record->baseType() == k_meter || record->baseType() == k_complex)
            continue;
        const VarnelParameter parameter(*record);
        const float carried = shared->getParameterValue(i, false);
        // Within the state text's precision (two decimals) the queued value is the finer one: it stays.
        if (std::fabs(static_cast<float>(parameter.toPlain(queued)) - carried) <= 0.0051f + std::fabs(carried) * 1e-6f)
            continue;
        const double normalized = parameter.toNormalized(carried);
        if (!std::isfinite(normalized))
            continue;
        const ParamID id = parameter.getInfo().id;
        beginEdit(id);
        performEdit(id, std::clamp(normalized, 0.0, 1.0));
        endEdit(id);
    }
}

void AM_VST3_Controller::notePresetLoaded()
{
    // The preset replaced the values the processor played: none is due as an echo any more.
    if (taken)
        taken->endDue();
    if (temporaryEngine)
        temporaryPresetStamp = AM_VST3_SharedEngines::nextStateStamp();
}

// ---------------------------------------------------------------------------------------------------------------
// Engine-side changes

int AM_VST3_Controller::engineNotifyTrampoline(int code, int value, void* user)
{
    if (user)
        static_cast<AM_VST3_Controller*>(user)->onEngineNotify(code, value);
    return 0;
}

void AM_VST3_Controller::onEngineNotify(int code, int value)
{
    // Often on the audio thread: only mark the parameter; the main thread applies it.
    if (code != AM_HostNotify_ParameterChanged || value < 0 || value >= pendingWords * 64 || !pendingChanges)
        return;
    const uint64_t bit = uint64_t{1} << (value % 64);
    // A change of the plug-in's own (not of a state the host sets) is also for the host to hear of.
    if (!AM_HostStateScope::active() && ownChanges) {
        ownChanges[static_cast<size_t>(value / 64)].fetch_or(bit, std::memory_order_relaxed);
        anyOwnChange.store(true, std::memory_order_release);
        // While no editor tells the host of it, a value the host sets equal to one told before is the host's own.
        if (taken && !editorTellsHost.load(std::memory_order_relaxed))
            taken->forgetTold(value);
    }
    pendingChanges[static_cast<size_t>(value / 64)].fetch_or(bit, std::memory_order_relaxed);
    anyPending.store(true, std::memory_order_release);
}

void AM_VST3_Controller::deliverEngineChanges()
{
    if (!engine || !pendingChanges || !anyPending.exchange(false, std::memory_order_acquire))
        return;
    for (int w = 0; w < pendingWords; ++w) {
        uint64_t bits = pendingChanges[static_cast<size_t>(w)].exchange(0, std::memory_order_relaxed);
        while (bits) {
            applyEngineChange(w * 64 + std::countr_zero(bits));
            bits &= bits - 1;
        }
    }
}

void AM_VST3_Controller::tellHostOwnChanges()
{
    deliverEngineChanges();
    if (!engine || !ownChanges || !anyOwnChange.exchange(false, std::memory_order_acquire))
        return;
    bool saved = false;
    bool performed = false;
    for (int w = 0; w < pendingWords; ++w) {
        uint64_t bits = ownChanges[static_cast<size_t>(w)].exchange(0, std::memory_order_relaxed);
        for (; bits; bits &= bits - 1) {
            const AM_ParameterInfo* record = engine->getParameterInfo(w * 64 + std::countr_zero(bits), false);
            // The editor's own parameters and the readings are in no save.
            if (!record || record->isEditorOwn() || record->baseType() == k_meter || record->baseType() == k_complex)
                continue;
            saved = true;
            // Values the host queues now would reach the processor's engine after whatever state the host sets on
            // it before its first block: a temporary engine's are carried over when the engine is adopted.
            if (temporaryEngine)
                continue;
            Parameter* parameter = parameters.getParameter(VarnelParameter::hostIdOf(*record));
            if (!parameter || !(parameter->getInfo().flags & ParameterInfo::kCanAutomate))
                continue;
            // The value the controller shows (delivered above): the engine's, which the host gives back.
            const ParamID id = parameter->getInfo().id;
            if (taken)
                taken->noteTold(record->index, parameter->getNormalized());
            beginEdit(id);
            performEdit(id, parameter->getNormalized());
            endEdit(id);
            performed = true;
        }
    }
    if (!saved || !componentHandler)
        return;
    // What the host cannot tell from the edits (the settings it does not automate): the project has changed.
    FUnknownPtr<IComponentHandler2> handler2(componentHandler);
    if (handler2)
        handler2->setDirty(true);
    else if (!performed && !temporaryEngine)
        componentHandler->restartComponent(kParamValuesChanged);
}

void AM_VST3_Controller::readValuesFromEngine()
{
    if (!engine)
        return;
    // Marks made before this point are covered by the read below; later ones stay for the next delivery. The
    // values read are the ones the host reads next: none is left to tell it about.
    anyPending.store(false, std::memory_order_relaxed);
    anyOwnChange.store(false, std::memory_order_relaxed);
    for (int w = 0; w < pendingWords; ++w) {
        pendingChanges[static_cast<size_t>(w)].store(0, std::memory_order_relaxed);
        ownChanges[static_cast<size_t>(w)].store(0, std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);

    const int count = engine->getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        const AM_ParameterInfo* record = engine->getParameterInfo(i, false);
        if (!record)
            continue;
        Parameter* parameter = parameters.getParameter(VarnelParameter::hostIdOf(*record));
        if (!parameter)
            continue;
        const double normalized = parameter->toNormalized(engine->getParameterValue(i, false));
        if (std::isfinite(normalized))
            parameter->setNormalized(normalized);
    }
}

void AM_VST3_Controller::applyEngineChange(int index)
{
    const AM_ParameterInfo* record = engine->getParameterInfo(index, false);
    if (!record)
        return;
    const VarnelParameter parameter(*record);
    const double normalized = parameter.toNormalized(engine->getParameterValue(index, false));
    if (!std::isfinite(normalized))
        return;
    applyingEngineChange = true;
    try {
        setParamNormalized(parameter.getInfo().id, normalized);
    } catch (...) {
        applyingEngineChange = false;
        throw;
    }
    applyingEngineChange = false;
}

bool AM_VST3_Controller::isEngineChangePending(int index) const
{
    if (!pendingChanges || index < 0 || index >= pendingWords * 64)
        return false;
    return (pendingChanges[static_cast<size_t>(index / 64)].load(std::memory_order_acquire) >> (index % 64)) & 1u;
}

bool AM_VST3_Controller::getHeldValue(int index, float& plain)
{
    const AM_ParameterInfo* record = engine && index >= 0 ? engine->getParameterInfo(index, false) : nullptr;
    // The editor sets its own parameters on the engine directly: the engine's value is theirs.
    if (!record || record->baseType() == k_complex || record->isEditorOwn())
        return false;
    if (record->baseType() == k_meter) {
        // Meters are polled often: only the two usage words are looked up.
        if (std::strncmp(record->shortName, "ModU", 4) != 0)
            return false;
        for (int group = 0; group < 2; ++group) {
            const AM_ParameterInfo* usage = engine->findParameter("PCore", group == 0 ? "ModU1" : "ModU2");
            if (usage && usage->index == index)
                return getHeldUsageWord(group, plain);
        }
        return false;
    }
    // The engine's value is the newer one when the engine reported a change not yet delivered, or when the
    // processor took the host's latest value of it.
    if (isEngineChangePending(index) || (taken && taken->isMarked(index)))
        return false;
    Parameter* parameter = parameters.getParameter(VarnelParameter::hostIdOf(*record));
    if (!parameter)
        return false;
    const double held = parameter->getNormalized();
    const float current = engine->getParameterValue(index, false);
    // Compared as hosts pass values on (one float): the engine's value given back through a host is no edit.
    if (static_cast<float>(held) == static_cast<float>(parameter->toNormalized(current)))
        return false;
    // As the engine stores what the processor hands it: within the range, whole numbers rounded.
    float value = static_cast<float>(parameter->toPlain(held));
    if (!std::isfinite(value))
        return false;
    value = std::max(std::min(value, record->maxValue), record->minValue);
    if (record->baseType() == k_integer || record->baseType() == k_parameterReference)
        value = std::floor(value + 0.5f);
    if (value == current)
        return false;
    plain = value;
    return true;
}

void AM_VST3_Controller::noteEdit(int index)
{
    if (taken) {
        taken->clear(index);
        // What the processor played before the edit is no longer due as an echo.
        if (!applyingEngineChange)
            taken->noteEdit(index);
    }
    if (!temporaryEngine || applyingEngineChange || index < 0 || index >= static_cast<int>(queuedOnTemporary.size()))
        return;
    const AM_ParameterInfo* record = engine->getParameterInfo(index, false);
    if (Parameter* parameter = record ? parameters.getParameter(VarnelParameter::hostIdOf(*record)) : nullptr)
        queuedOnTemporary[static_cast<size_t>(index)] = parameter->getNormalized();
}

void AM_VST3_Controller::noteHostValue(int index, double normalized, double shownBefore)
{
    if (taken && !applyingEngineChange) {
        const double value = std::clamp(normalized, 0.0, 1.0);
        // A value the processor played that the controller has not been shown yet is the host showing its
        // automation (often some blocks late, from its UI thread), not an edit: the engine's value, which the
        // processor took since, stays the newer one. So is the value the host showed last, shown again. The
        // value shown already is an edit otherwise (the user setting a parameter back to what a host that does
        // not show automation still shows). The rule of what is due: AM_VST3_TakenValues.
        if (taken->takeEcho(index, value, shownBefore)) {
            taken->mark(index);
            return;
        }
    }
    noteEdit(index);
}

void AM_VST3_Controller::handHeldValuesTrampoline(void* user)
{
    if (user)
        static_cast<AM_VST3_Controller*>(user)->handHeldValuesToEngine();
}

void AM_VST3_Controller::handHeldValuesToEngine()
{
    if (!engine)
        return;
    int handed = 0;
    const int count = engine->getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        const AM_ParameterInfo* record = engine->getParameterInfo(i, false);
        // Meters are the engine's own (the usage words follow the selectors set here).
        if (!record || record->baseType() == k_meter || record->baseType() == k_complex)
            continue;
        float held = 0.0f;
        if (!getHeldValue(i, held))
            continue;
        engine->setParameterValue(i, held, false);
        ++handed;
    }
    if (handed > 0)
        AM_STD::debugPrint("VST3 Controller: %d queued edits handed to the engine", handed);
}

bool AM_VST3_Controller::getHeldUsageWord(int group, float& word)
{
    AM_ParaMan* manager = engine->getParaMan();
    const AM_ParameterInfo* usage = engine->findParameter("PCore", group == 0 ? "ModU1" : "ModU2");
    if (!manager || !usage)
        return false;
    // Trigger bits 1..23 show in the first word, 24..46 in the second; each selector that holds a newer value
    // moves its reference from the bit of the engine's value to the bit of the held one.
    constexpr int kBitsPerWord = 23;
    const int firstBit = 1 + group * kBitsPerWord;
    int change[kBitsPerWord] = {};
    bool moved = false;
    const int count = engine->getNumParameters(false);
    for (int i = 0; i < count; ++i) {
        const AM_ParameterInfo* selector = engine->getParameterInfo(i, false);
        float held = 0.0f;
        if (!selector || !selector->hasFlags(AM_ParamFlag_ModSelector) || !getHeldValue(i, held) ||
            !manager->isSelectorCounted(*selector))
            continue;
        const int bits[2] = {
            manager->getSelectionTriggerBit(*selector, static_cast<int>(engine->getParameterValue(i, false))),
            manager->getSelectionTriggerBit(*selector, static_cast<int>(held))};
        for (int k = 0; k < 2; ++k)
            if (bits[0] != bits[1] && bits[k] >= firstBit && bits[k] < firstBit + kBitsPerWord) {
                change[bits[k] - firstBit] += k == 0 ? -1 : 1;
                moved = true;
            }
    }
    if (!moved)
        return false;
    uint32_t value = std::bit_cast<uint32_t>(engine->getParameterValue(usage->index, false));
    for (int b = 0; b < kBitsPerWord; ++b) {
        if (change[b] == 0)
            continue;
        const bool used = manager->getTriggerReferenceCount(firstBit + b) + change[b] > 0;
        value = used ? value | (1u << b) : value & ~(1u << b);
    }
    word = std::bit_cast<float>(value);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// IEditController

tresult PLUGIN_API AM_VST3_Controller::setComponentState(IBStream* state)
{
    return AM_VST3_guard("AM_VST3_Controller::setComponentState", kResultFalse, [&]() -> tresult {
        AM_STD::debugPrint("setComponentState called on controller");
        if (!state)
            return kInvalidArgument;
        if (engine) {
            // A temporary engine learns the host's state here, through the engine's own reader (as a preset,
            // mode 0). The shared engine has it from the processor already: a second load would run the state's
            // script sections again, so its values are only read.
            std::vector<char> text;
            if (temporaryEngine && AM_VST3_StateChunk::read(*state, text, "setComponentState")) {
                AM_HostStateScope hostState;
                engine->setState(text.data(), static_cast<int>(text.size() - 1), 0);
                // The host's state replaces a preset the editor loaded before: nothing to carry over.
                temporaryPresetStamp = 0;
            }
            // Whatever the stream held, the values are the engine's from here on.
            readValuesFromEngine();
        }
        viewComponentStateSet();
        return kResultOk;
    });
}

tresult PLUGIN_API AM_VST3_Controller::setState(IBStream* state)
{
    static_cast<void>(state);
    return AM_VST3_guard("AM_VST3_Controller::setState", kResultFalse, [&]() -> tresult {
        AM_STD::debugPrint("setState called on gui");
        viewStateSet();
        return kResultOk;
    });
}

tresult PLUGIN_API AM_VST3_Controller::getState(IBStream* state)
{
    static_cast<void>(state);
    AM_STD::debugPrint("getState called on controller");
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= parameters.getParameterCount())
        return kInvalidArgument;
    return AM_VST3_guard("AM_VST3_Controller::getParameterInfo", kResultFalse,
                         [&] { return EditControllerEx1::getParameterInfo(paramIndex, info); });
}

tresult PLUGIN_API AM_VST3_Controller::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string)
{
    return AM_VST3_guard("AM_VST3_Controller::getParamStringByValue", kResultFalse,
                         [&] { return EditControllerEx1::getParamStringByValue(tag, valueNormalized, string); });
}

tresult PLUGIN_API AM_VST3_Controller::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized)
{
    return AM_VST3_guard("AM_VST3_Controller::getParamValueByString", kResultFalse,
                         [&] { return EditControllerEx1::getParamValueByString(tag, string, valueNormalized); });
}

ParamValue PLUGIN_API AM_VST3_Controller::getParamNormalized(ParamID tag)
{
    try {
        deliverEngineChanges();
        return EditControllerEx1::getParamNormalized(tag);
    } catch (...) {
        AM_VST3_logException("AM_VST3_Controller::getParamNormalized");
        return 0.0;
    }
}

tresult PLUGIN_API AM_VST3_Controller::setParamNormalized(ParamID tag, ParamValue value)
{
    if (!std::isfinite(value))
        return kInvalidArgument;
    return AM_VST3_guard("AM_VST3_Controller::setParamNormalized", kResultFalse, [&]() -> tresult {
        std::optional<VarnelParameter> parameter;
        if (tag < AM_VST3Param_MidiControllerBase && engine)
            parameter = VarnelParameter::createParameterFromHostId(engine, tag);
        // The editor's own parameters show the engine's value only: a host's is ignored.
        if (parameter && !parameter->takesHostValues() && !applyingEngineChange)
            return kResultFalse;
        const ParamValue shownBefore = EditControllerEx1::getParamNormalized(tag);
        const tresult result = EditControllerEx1::setParamNormalized(tag, value);
        if (parameter) {
            noteHostValue(parameter->getRecordIndex(), value, shownBefore);
            viewParameterChanged(parameter->getRecordIndex(), static_cast<float>(parameter->toPlain(value)));
        }
        return result;
    });
}

IPlugView* PLUGIN_API AM_VST3_Controller::createView(FIDString name)
{
    if (!name || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    AM_STD::debugPrint("Creating View...");
    try {
        return createEditorView();
    } catch (...) {
        AM_VST3_logException("AM_VST3_Controller::createView");
        return nullptr;
    }
}

void AM_VST3_Controller::editorAttached(EditorView* editor)
{
    static_cast<void>(editor);
    AM_STD::debugPrint("AM_VST3_Controller::editorAttached");
}

void AM_VST3_Controller::editorRemoved(EditorView* editor)
{
    static_cast<void>(editor);
    AM_STD::debugPrint("AM_VST3_Controller::editorRemoved");
}

// ---------------------------------------------------------------------------------------------------------------
// IUnitInfo and IMidiMapping

int32 PLUGIN_API AM_VST3_Controller::getUnitCount()
{
    const int32 count = EditControllerEx1::getUnitCount();
    AM_STD::debugPrint("getUnitCount() = %d", static_cast<int>(count));
    return count;
}

tresult PLUGIN_API AM_VST3_Controller::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || unitIndex >= static_cast<int32>(units.size()))
        return kInvalidArgument;
    return AM_VST3_guard("AM_VST3_Controller::getUnitInfo", kResultFalse,
                         [&] { return EditControllerEx1::getUnitInfo(unitIndex, info); });
}

int32 PLUGIN_API AM_VST3_Controller::getProgramListCount()
{
    const int32 count = EditControllerEx1::getProgramListCount();
    AM_STD::debugPrint("getProgramListCount() = %d", static_cast<int>(count));
    return count;
}

tresult PLUGIN_API AM_VST3_Controller::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                                  CtrlNumber midiControllerNumber, ParamID& id)
{
    static_cast<void>(busIndex);
    // Outside the 16 x 130 block an id would name another channel's controller (or nothing).
    if (channel < 0 || channel >= AM_VST3_MidiChannels || midiControllerNumber < 0 ||
        midiControllerNumber >= AM_VST3_ControllersPerChannel)
        return kResultFalse;
    id = AM_VST3Param_MidiControllerBase + static_cast<ParamID>(channel * AM_VST3_ControllersPerChannel) +
         static_cast<ParamID>(midiControllerNumber);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------------
// The product controller

AM_VST3_ControllerQDX2::AM_VST3_ControllerQDX2() : AM_VST3_Controller(QDX_ProductCode) {}

FUnknown* AM_VST3_ControllerQDX2::createInstance(void* context)
{
    static_cast<void>(context);
    return static_cast<IEditController*>(new AM_VST3_ControllerQDX2());
}

// ---------------------------------------------------------------------------------------------------------------
// The editor view

IPlugView* AM_VST3_Controller::createEditorView()
{
    if (!view)
        view = new AM_VST3_ViewInterface(this, engine);
    view->addRef();
    return view;
}

void AM_VST3_Controller::viewEngineChanged(QDX2_AudioMan* newEngine)
{
    if (view)
        view->setAudioMan(newEngine);
}

void AM_VST3_Controller::viewParameterChanged(int index, float plainValue)
{
    if (view)
        view->AM_View_Interface::parameterChanged(index, &plainValue);
}

void AM_VST3_Controller::viewComponentStateSet()
{
    if (view)
        view->presentPresetChanged();
}

void AM_VST3_Controller::viewStateSet()
{
    if (!view)
        return;
    char name[AM_View_Interface::kLocationPathSize] = {};
    view->getPresetFileName(name, sizeof name, false);
    view->externSetPresetName(name);
}

void AM_VST3_Controller::releaseView()
{
    if (!view)
        return;
    AM_VST3_ViewInterface* last = view;
    view = nullptr;
    last->forgetController();
    last->release();
}
