#pragma once
// A VST3 host's side of a plug-in, shared by the VST3 tests and tools/qdx2_vst3_dump.cpp: an instance made from a
// factory and connected and activated as hosts do, the lists of parameter changes a host hands to process, stereo
// buffers of one block with the process data pointing at them, and the line a parameter's description makes in a
// listing of what a host sees. The VST3 SDK alone (its host classes included).

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vst3host
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// Interfaces the host owns on the stack: no reference counting, no other interface.
#define VST3HOST_STACK_UNKNOWN(Interface)                                                                          \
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
    VST3HOST_STACK_UNKNOWN(IParamValueQueue)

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
    VST3HOST_STACK_UNKNOWN(IParameterChanges)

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

// Stereo buffers of one block and the process data pointing at them.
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

// One plug-in instance as a host makes it from a factory: processor (IComponent + IAudioProcessor) and controller
// of the given classes, initialised with a host application, connected through their connection points and
// activated when asked; close (or going) deactivates, disconnects, terminates and releases everything.
class HostedInstance
{
  public:
    HostedInstance() : host(std::make_unique<HostApplication>()) {}
    ~HostedInstance() { close(); }
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    // Makes and initialises both halves (their answers in componentInitialized, controllerInitialized); false when
    // there is no factory or it makes either half not.
    bool make(IPluginFactory* made, const TUID processorClass, const TUID controllerClass)
    {
        factory = owned(made);
        if (!factory)
            return false;
        void* object = nullptr;
        if (factory->createInstance(processorClass, IComponent::iid, &object) != kResultOk)
            return false;
        component = owned(static_cast<IComponent*>(object));
        if (factory->createInstance(controllerClass, IEditController::iid, &object) != kResultOk)
            return false;
        controller = owned(static_cast<IEditController*>(object));
        processor = FUnknownPtr<IAudioProcessor>(component);
        componentInitialized = component->initialize(host.get());
        controllerInitialized = controller->initialize(host.get());
        return true;
    }
    // Sets the processor up and activates it (a connected controller hears of the processor then): the answers of
    // setupProcessing and setActive.
    std::pair<tresult, tresult> activate(double rate, int32 maxBlock)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        const tresult setUp = processor->setupProcessing(setup);
        const tresult active = component->setActive(true);
        processor->setProcessing(true);
        return {setUp, active};
    }
    // Joins processor and controller through their connection points (the processor's word travels at the next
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

    // The SDK's host application counts no references: it lives as long as the instance.
    std::unique_ptr<HostApplication> host;
    IPtr<IPluginFactory> factory;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentPoint;
    IPtr<IConnectionPoint> controllerPoint;
    tresult componentInitialized = kNotInitialized;
    tresult controllerInitialized = kNotInitialized;
};

// A text of the SDK (at most 128 units, UTF-16) as UTF-8.
inline std::string utf8(const TChar* text)
{
    std::string out;
    for (size_t i = 0; i < 128 && text[i] != 0; ++i) {
        const char16_t c = static_cast<char16_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What a host sees of a parameter, as one line: "id<TAB>automatable<TAB>read-only<TAB>hidden<TAB>title<TAB>flags".
inline std::string parameterRow(const ParameterInfo& info)
{
    std::ostringstream row;
    row << info.id << '\t' << ((info.flags & ParameterInfo::kCanAutomate) ? 1 : 0) << '\t'
        << ((info.flags & ParameterInfo::kIsReadOnly) ? 1 : 0) << '\t' << ((info.flags & ParameterInfo::kIsHidden) ? 1 : 0)
        << '\t' << utf8(info.title) << '\t' << info.flags;
    return row.str();
}

} // namespace vst3host
