// Host states into both halves of the VST3 plug-in as a host restores a session: the processor's setState, then
// the controller's setComponentState with the same stream, on one real instance made through the factory and
// connected like a host connects it. The first byte picks the stream's form: as the host stored it (the input is
// the whole stream), or a text behind a length that matches it. Afterwards the processor writes its state and
// runs a block.

#include "AM_VST3/AM_VST3_Factory.h"
#include "fuzz/fuzz_support.h"

#include "public.sdk/source/common/memorystream.h"
#include "tools/vst3_host_lists.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kBlock = 64;

struct Plugin : vst3host::HostedInstance {
    Plugin()
    {
        TUID processorClass;
        TUID controllerClass;
        kQDX2ProcessorUID.toTUID(processorClass);
        kQDX2ControllerUID.toTUID(controllerClass);
        if (!make(GetPluginFactory(), processorClass, controllerClass) || !processor ||
            componentInitialized != kResultOk || controllerInitialized != kResultOk)
            std::abort();
        connectHalves();
        activate(44100.0, kBlock);
    }

    void runBlock()
    {
        static vst3host::StereoBlock block(kBlock);
        block.inL[0] = block.inR[0] = 0.5f;
        processor->process(block.data);
    }
};

Plugin& plugin()
{
    // Never destroyed: the process ends with the fuzzer.
    static Plugin* made = [] {
        fuzz::ScratchHome::get();
        return new Plugin();
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 0;
    Plugin& p = plugin();
    std::vector<char> bytes;
    if (data[0] & 1) {
        const int32 length = static_cast<int32>(size - 1);
        bytes.resize(sizeof length);
        std::memcpy(bytes.data(), &length, sizeof length);
    }
    bytes.insert(bytes.end(), data + 1, data + size);

    MemoryStream forProcessor(bytes.data(), static_cast<TSize>(bytes.size()));
    p.component->setState(&forProcessor);
    MemoryStream forController(bytes.data(), static_cast<TSize>(bytes.size()));
    p.controller->setComponentState(&forController);

    MemoryStream written;
    p.component->getState(&written);
    for (int32 i = 0; i < p.controller->getParameterCount(); i += 7) {
        ParameterInfo info{};
        if (p.controller->getParameterInfo(i, info) == kResultOk)
            p.controller->getParamNormalized(info.id);
    }
    p.runBlock();
    return 0;
}
