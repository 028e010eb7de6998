// qdx2-vst3-dump: what a VST3 host sees of a built QDX2.so, for comparing two builds (a release against the one
// before it).
//
//   qdx2-vst3-dump LIB params            the controller's parameter list in its order, one line each:
//                                        "id<TAB>automatable<TAB>read-only<TAB>hidden<TAB>title<TAB>flags"
//   qdx2-vst3-dump LIB save OUT [ID=V..] a new instance, the given host values (normalised) sent in one block,
//                                        the processor's state written to OUT
//   qdx2-vst3-dump LIB resave IN OUT     a new instance loads IN as a host restores a project (processor, then
//                                        controller) and writes its state to OUT
//
// The library is loaded as a host loads it (dlopen, GetPluginFactory); processor and controller are made from the
// factory's classes, connected and activated as a host does. Run it with HOME and XDG_DATA_HOME pointing at a
// scratch folder: the plug-in writes its user files there.
//
// Exit codes: 0 done; 1 the run failed; 2 bad command line.

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/common/memorystream.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

#define DUMP_STACK_UNKNOWN(Interface)                                                                             \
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

// One point per parameter, at the block's start.
class OnePointQueue : public IParamValueQueue
{
  public:
    OnePointQueue(ParamID parameter, ParamValue point) : id(parameter), value(point) {}
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& point) override
    {
        if (index != 0)
            return kInvalidArgument;
        sampleOffset = 0;
        point = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    DUMP_STACK_UNKNOWN(IParamValueQueue)

  private:
    ParamID id;
    ParamValue value;
};

class Changes : public IParameterChanges
{
  public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t>(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
    DUMP_STACK_UNKNOWN(IParameterChanges)

    std::vector<std::unique_ptr<OnePointQueue>> queues;
};

class Plugin
{
  public:
    explicit Plugin(const char* path) : library(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Plugin()
    {
        close();
        factory = nullptr;
        // The plug-in's static objects may still be referred to by the SDK's: the library stays loaded.
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool open()
    {
        if (!library) {
            std::fprintf(stderr, "qdx2-vst3-dump: %s\n", ::dlerror());
            return false;
        }
        using Entry = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(library, "GetPluginFactory"));
        if (!entry || !(factory = owned(entry())))
            return false;
        TUID processorClass{};
        TUID controllerClass{};
        bool haveProcessor = false;
        bool haveController = false;
        for (int32 i = 0; i < factory->countClasses(); ++i) {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) != kResultOk)
                continue;
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0 && !haveProcessor) {
                std::memcpy(processorClass, info.cid, sizeof(TUID));
                haveProcessor = true;
            } else if (std::strcmp(info.category, kVstComponentControllerClass) == 0 && !haveController) {
                std::memcpy(controllerClass, info.cid, sizeof(TUID));
                haveController = true;
            }
        }
        void* object = nullptr;
        if (!haveProcessor || !haveController ||
            factory->createInstance(processorClass, IComponent::iid, &object) != kResultOk)
            return false;
        component = owned(static_cast<IComponent*>(object));
        if (factory->createInstance(controllerClass, IEditController::iid, &object) != kResultOk)
            return false;
        controller = owned(static_cast<IEditController*>(object));
        processor = FUnknownPtr<IAudioProcessor>(component);
        if (!processor || component->initialize(&host) != kResultOk || controller->initialize(&host) != kResultOk)
            return false;
        componentPoint = FUnknownPtr<IConnectionPoint>(component);
        controllerPoint = FUnknownPtr<IConnectionPoint>(controller);
        if (componentPoint && controllerPoint) {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
        ProcessSetup setup{kRealtime, kSample32, kBlock, 44100.0};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
        return true;
    }

    // One block of silence carrying the changes.
    bool process(IParameterChanges* changes)
    {
        std::vector<float> channels[4];
        float* in[2];
        float* out[2];
        for (int c = 0; c < 4; ++c)
            channels[c].assign(kBlock, 0.0f);
        for (int c = 0; c < 2; ++c) {
            in[c] = channels[c].data();
            out[c] = channels[c + 2].data();
        }
        AudioBusBuffers input{};
        AudioBusBuffers output{};
        input.numChannels = 2;
        input.channelBuffers32 = in;
        output.numChannels = 2;
        output.channelBuffers32 = out;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = changes;
        return processor->process(data) == kResultOk;
    }

    void close()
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
        if (component)
            component->terminate();
        if (controller)
            controller->terminate();
        processor = nullptr;
        component = nullptr;
        controller = nullptr;
    }

    static constexpr int32 kBlock = 512;
    void* library;
    HostApplication host;
    IPtr<IPluginFactory> factory;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentPoint;
    IPtr<IConnectionPoint> controllerPoint;
};

std::string utf8(const TChar* text)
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

int listParameters(Plugin& plugin)
{
    const int32 count = plugin.controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (plugin.controller->getParameterInfo(i, info) != kResultOk) {
            std::fprintf(stderr, "qdx2-vst3-dump: no parameter %d\n", static_cast<int>(i));
            return 1;
        }
        std::printf("%u\t%d\t%d\t%d\t%s\t%d\n", static_cast<unsigned>(info.id),
                    (info.flags & ParameterInfo::kCanAutomate) ? 1 : 0,
                    (info.flags & ParameterInfo::kIsReadOnly) ? 1 : 0, (info.flags & ParameterInfo::kIsHidden) ? 1 : 0,
                    utf8(info.title).c_str(), static_cast<int>(info.flags));
    }
    return 0;
}

bool writeFile(const char* path, MemoryStream& stream)
{
    std::ofstream out(path, std::ios::binary);
    out.write(stream.getData(), static_cast<std::streamsize>(stream.getSize()));
    return static_cast<bool>(out);
}

int save(Plugin& plugin, const char* path, int argc, char** argv)
{
    Changes changes;
    for (int i = 0; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals) {
            std::fprintf(stderr, "qdx2-vst3-dump: expected ID=VALUE, got %s\n", argv[i]);
            return 2;
        }
        const unsigned long id = std::strtoul(argv[i], nullptr, 10);
        const double value = std::strtod(equals + 1, nullptr);
        changes.queues.push_back(std::make_unique<OnePointQueue>(static_cast<ParamID>(id), value));
        // The controller shows what the host sends, as a host's own edit does.
        plugin.controller->setParamNormalized(static_cast<ParamID>(id), value);
    }
    if (!plugin.process(&changes) || !plugin.process(nullptr))
        return 1;
    IPtr<MemoryStream> state = owned(new MemoryStream());
    if (plugin.component->getState(state) != kResultOk || !writeFile(path, *state))
        return 1;
    return 0;
}

int resave(Plugin& plugin, const char* in, const char* out)
{
    std::ifstream file(in, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file && !file.eof())
        return 1;
    IPtr<MemoryStream> state = owned(new MemoryStream());
    int32 written = 0;
    state->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    if (plugin.component->setState(state) != kResultOk)
        return 1;
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    plugin.controller->setComponentState(state);
    if (!plugin.process(nullptr))
        return 1;
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    if (plugin.component->getState(saved) != kResultOk || !writeFile(out, *saved))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qdx2-vst3-dump LIB params | save OUT [ID=VALUE...] | resave IN OUT\n");
        return 2;
    }
    const std::string command = argv[2];
    if (command != "params" && !(command == "save" && argc >= 4) && !(command == "resave" && argc == 5)) {
        std::fprintf(stderr, "qdx2-vst3-dump: bad command line\n");
        return 2;
    }
    Plugin plugin(argv[1]);
    if (!plugin.open()) {
        std::fprintf(stderr, "qdx2-vst3-dump: no plug-in made from %s\n", argv[1]);
        return 1;
    }
    if (command == "params")
        return listParameters(plugin);
    if (command == "save")
        return save(plugin, argv[3], argc - 4, argv + 4);
    return resave(plugin, argv[3], argv[4]);
}
