#pragma once
// A small VST3 host for the adapter tests: a scratch data folder for the engines, the host-side lists a host
// hands to process (parameter changes, events), and one plug-in instance made through the factory's interfaces
// and connected the way a host connects processor and controller.

#include "AM_Files/AM_SpecialFolders.h"
#include "AM_VST3/AM_VST3_Controller.h"
#include "AM_VST3/AM_VST3_Factory.h"
#include "AM_VST3/AM_VST3_Processor.h"
#include "AM_VST3/AM_VST3_SharedEngines.h"
#include "AM_VST3/VarnelParameter.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vst3rig
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// Interfaces the tests own on the stack: no reference counting, no other interface.
#define VST3RIG_STACK_UNKNOWN(Interface)                                                                          \
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override                                        \
    {                                                                                                             \
        if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {    \
            *obj = this;                                                                                          \
            return kResultOk;                                                                                     \
        }                                                                                                         \
        *obj = nullptr;                                                                                           \
        return kNoInterface;                                                                                      \
    }                                                                                                             \
    uint32 PLUGIN_API addRef() override { return 1; }                                                             \
    uint32 PLUGIN_API release() override { return 1; }

class ParamQueue : public IParamValueQueue
{
  public:
    explicit ParamQueue(ParamID parameter) : id(parameter) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        sampleOffset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.emplace_back(sampleOffset, value);
        return kResultOk;
    }
    VST3RIG_STACK_UNKNOWN(IParamValueQueue)

    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParamChanges : public IParameterChanges
{
  public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t>(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->id == id) {
                index = static_cast<int32>(i);
                return queues[i].get();
            }
        index = getParameterCount();
        queues.push_back(std::make_unique<ParamQueue>(id));
        return queues.back().get();
    }
    VST3RIG_STACK_UNKNOWN(IParameterChanges)

    // Adds one point to the queue of id.
    ParamChanges& add(ParamID id, ParamValue value, int32 offset = 0)
    {
        int32 index = 0;
        int32 point = 0;
        addParameterData(id, index)->addPoint(offset, value, point);
        return *this;
    }
    const ParamQueue* find(ParamID id) const
    {
        for (const auto& q : queues)
            if (q->id == id)
                return q.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<ParamQueue>> queues;
};

// Queues the plain value of an engine parameter found by module and name, as a host sends it.
inline void addPlain(ParamChanges& changes, QDX2_AudioMan& engine, const char* module, const char* name,
                     double plain)
{
    const VarnelParameter parameter(*engine.findParameter(module, name));
    changes.add(parameter.getInfo().id, parameter.toNormalized(plain));
}

// Line 1 alone, without its filter, at full wet level: the echo a delay time test listens to.
inline void queueLineOneAlone(ParamChanges& changes, QDX2_AudioMan& engine)
{
    for (const char* line : {"QDXc2", "QDXc3", "QDXc4"})
        addPlain(changes, engine, line, "Inp", 3.0);
    addPlain(changes, engine, "QDXc1", "FTyp", 0.0);
    addPlain(changes, engine, "QDX2", "Wet", 100.0);
}

class EventQueue : public IEventList
{
  public:
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        e = events[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override
    {
        events.push_back(e);
        return kResultOk;
    }
    VST3RIG_STACK_UNKNOWN(IEventList)

    static Event noteOn(int16 channel, int16 pitch, float velocity, float tuningCents, int32 noteId, int32 offset)
    {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn = NoteOnEvent{channel, pitch, tuningCents, velocity, 0, noteId};
        return e;
    }
    static Event noteOff(int16 channel, int16 pitch, float tuningCents, int32 noteId, int32 offset)
    {
        Event e{};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = offset;
        e.noteOff = NoteOffEvent{channel, pitch, 0.0f, noteId, tuningCents};
        return e;
    }
    static Event polyPressure(int16 pitch, float pressure, int32 offset)
    {
        Event e{};
        e.type = Event::kPolyPressureEvent;
        e.sampleOffset = offset;
        e.polyPressure = PolyPressureEvent{0, pitch, pressure, -1};
        return e;
    }

    std::vector<Event> events;
};

// Every engine builds its product file system: the data folder and the home folders point into a scratch
// folder that is removed afterwards. The data folder starts empty, or as it ships (with its default preset).
class ScratchDataFolder
{
  public:
    enum Contents { kEmpty, kShipped };

    explicit ScratchDataFolder(Contents contents = kEmpty)
    {
        char pattern[] = "/tmp/qdx2_vst3_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        if (!made)
            return;
        scratch = made;
        if (contents == kShipped) {
            std::error_code failed;
            std::filesystem::copy(QDX2_SHIPPED_DATA_DIR, scratch + "/QDX2.data",
                                  std::filesystem::copy_options::recursive, failed);
            EXPECT_FALSE(failed) << failed.message();
            EXPECT_TRUE(std::filesystem::exists(scratch + "/QDX2.data/Presets/QDX2/default.tvq"));
        } else {
            ::mkdir((scratch + "/QDX2.data").c_str(), 0777);
        }
        for (auto& [name, saved] : savedEnvironment)
            if (const char* value = std::getenv(name))
                saved = value;
        ::setenv("HOME", scratch.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch + "/share").c_str(), 1);
        platform::setModulePathOverride(scratch + "/QDX2.so");
        resetFolderDiscoveryForTesting();
    }
    ~ScratchDataFolder()
    {
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        for (const auto& [name, saved] : savedEnvironment) {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (!scratch.empty())
            ::nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchDataFolder(const ScratchDataFolder&) = delete;
    ScratchDataFolder& operator=(const ScratchDataFolder&) = delete;

  private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        ::remove(p);
        return 0;
    }
    std::string scratch;
    std::pair<const char*, std::optional<std::string>> savedEnvironment[2] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}};
};

inline void toTUID(const FUID& id, TUID out) { id.toTUID(out); }

// The bytes of a memory stream as a string.
inline std::string streamBytes(MemoryStream& stream)
{
    return std::string(stream.getData(), static_cast<size_t>(stream.getSize()));
}

// One plug-in instance as a host makes it: factory, processor (IComponent + IAudioProcessor), controller,
// connected through their connection points, set up and activated.
class Instance
{
  public:
    static constexpr double kSampleRate = 44100.0;
    static constexpr int32 kMaxBlock = 512;

    // connect: join processor and controller like a host (false: a host that never connects them); activate:
    // set up and activate the processor (false: the host does that later, activate()). getFactory: the entry of
    // the library the plug-in is made from (a loaded one; by default the plug-in's code in this program).
    explicit Instance(bool connect = true, bool activate = true, IPluginFactory* (*getFactory)() = GetPluginFactory)
        : host(std::make_unique<HostApplication>())
    {
        factory = owned(getFactory ? getFactory() : nullptr);
        if (!factory)
            return;
        TUID cid;
        toTUID(kQDX2ProcessorUID, cid);
        void* object = nullptr;
        if (factory->createInstance(cid, IComponent::iid, &object) != kResultOk)
            return;
        component = owned(static_cast<IComponent*>(object));
        toTUID(kQDX2ControllerUID, cid);
        if (factory->createInstance(cid, IEditController::iid, &object) != kResultOk)
            return;
        controller = owned(static_cast<IEditController*>(object));
        processor = FUnknownPtr<IAudioProcessor>(component);
        EXPECT_EQ(component->initialize(host.get()), kResultOk);
        EXPECT_EQ(controller->initialize(host.get()), kResultOk);
        if (connect)
            connectHalves();
        if (activate)
            this->activate();
    }
    // Sets the processor up and activates it (the engine's address reaches a connected controller).
    void activate(double rate = kSampleRate, int32 maxBlock = kMaxBlock)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(true), kResultOk);
        processor->setProcessing(true);
    }
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Joins processor and controller through their connection points (the engine's address travels at the next
    // activation).
    void connectHalves()
    {
        componentPoint = FUnknownPtr<IConnectionPoint>(component);
        controllerPoint = FUnknownPtr<IConnectionPoint>(controller);
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }

    // Deactivates, disconnects, terminates and releases everything; processorFirst picks the order of the two
    // terminate calls.
    void close(bool processorFirst = true)
    {
        if (processor)
            processor->setProcessing(false);
        if (component)
            component->setActive(false);
        if (componentPoint && controllerPoint) {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        componentPoint = nullptr;
        controllerPoint = nullptr;
        if (processorFirst) {
            if (component)
                component->terminate();
            if (controller)
                controller->terminate();
        } else {
            if (controller)
                controller->terminate();
            if (component)
                component->terminate();
        }
        processor = nullptr;
        component = nullptr;
        controller = nullptr;
        factory = nullptr;
        host.reset();
    }

    AM_VST3_Processor* processorObject() const { return dynamic_cast<AM_VST3_Processor*>(component.get()); }
    AM_VST3_Controller* controllerObject() const { return dynamic_cast<AM_VST3_Controller*>(controller.get()); }
    QDX2_AudioMan* engine() const { return processorObject() ? processorObject()->getAudioMan() : nullptr; }

    // The host id of an engine parameter found by module and short name.
    ParamID hostId(const char* module, const char* parameter) const
    {
        AM_ParameterInfo* record = engine()->findParameter(module, parameter);
        EXPECT_NE(record, nullptr) << module << " " << parameter;
        return record ? VarnelParameter::hostIdOf(*record) : 0;
    }

    // The SDK's host application counts no references: it lives as long as the instance.
    std::unique_ptr<HostApplication> host;
    IPtr<IPluginFactory> factory;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentPoint;
    IPtr<IConnectionPoint> controllerPoint;
};

// Stereo buffers of one block and the process data pointing at them.
// The transport of a host playing at `tempo` in 4/4 at `rate`.
inline ProcessContext contextAt(double rate, double tempo = 120.0)
{
    ProcessContext context{};
    context.sampleRate = rate;
    context.tempo = tempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    return context;
}

struct StereoBlock {
    explicit StereoBlock(int32 frames)
        : inL(static_cast<size_t>(frames)), inR(inL.size()), outL(inL.size()), outR(inL.size())
    {
        inPointers[0] = inL.data();
        inPointers[1] = inR.data();
        outPointers[0] = outL.data();
        outPointers[1] = outR.data();
        input.numChannels = 2;
        input.channelBuffers32 = inPointers;
        output.numChannels = 2;
        output.channelBuffers32 = outPointers;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
    }
    std::vector<float> inL, inR, outL, outR;
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    ProcessData data{};
};

} // namespace vst3rig
