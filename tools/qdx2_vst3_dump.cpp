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
#include "tools/vst3_host_lists.h"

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

class Plugin : public vst3host::HostedInstance
{
  public:
    // The library stays loaded: the plug-in's static objects may still be referred to by the SDK's.
    explicit Plugin(const char* path) : library(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}

    bool open()
    {
        if (!library) {
            std::fprintf(stderr, "qdx2-vst3-dump: %s\n", ::dlerror());
            return false;
        }
        using Entry = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(library, "GetPluginFactory"));
        IPtr<IPluginFactory> classes = entry ? owned(entry()) : nullptr;
        if (!classes)
            return false;
        // The first processor and controller classes the factory names.
        TUID processorClass{};
        TUID controllerClass{};
        bool haveProcessor = false;
        bool haveController = false;
        for (int32 i = 0; i < classes->countClasses(); ++i) {
            PClassInfo info{};
            if (classes->getClassInfo(i, &info) != kResultOk)
                continue;
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0 && !haveProcessor) {
                std::memcpy(processorClass, info.cid, sizeof(TUID));
                haveProcessor = true;
            } else if (std::strcmp(info.category, kVstComponentControllerClass) == 0 && !haveController) {
                std::memcpy(controllerClass, info.cid, sizeof(TUID));
                haveController = true;
            }
        }
        classes->addRef(); // make takes a reference of its own
        if (!haveProcessor || !haveController || !make(classes, processorClass, controllerClass) || !processor ||
            componentInitialized != kResultOk || controllerInitialized != kResultOk)
            return false;
        connectHalves();
        activate(44100.0, kBlock);
        return true;
    }

    // One block of silence carrying the changes.
    bool process(IParameterChanges* changes)
    {
        vst3host::StereoBlock block(kBlock);
        block.data.inputParameterChanges = changes;
        return processor->process(block.data) == kResultOk;
    }

    static constexpr int32 kBlock = 512;
    void* library;
};

int listParameters(Plugin& plugin)
{
    const int32 count = plugin.controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (plugin.controller->getParameterInfo(i, info) != kResultOk) {
            std::fprintf(stderr, "qdx2-vst3-dump: no parameter %d\n", static_cast<int>(i));
            return 1;
        }
        std::printf("%s\n", vst3host::parameterRow(info).c_str());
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
    vst3host::ParamChanges changes;
    for (int i = 0; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals) {
            std::fprintf(stderr, "qdx2-vst3-dump: expected ID=VALUE, got %s\n", argv[i]);
            return 2;
        }
        const unsigned long id = std::strtoul(argv[i], nullptr, 10);
        const double value = std::strtod(equals + 1, nullptr);
        changes.add(static_cast<ParamID>(id), value);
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
