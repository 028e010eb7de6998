// The VST3 factory of the product: class ids, class descriptions, GetPluginFactory and the Linux module entries.

#include "AM_VST3/AM_VST3_Factory.h"

#include "AM_VST3/AM_VST3_Controller.h"
#include "AM_VST3/AM_VST3_Guard.h"
#include "AM_VST3/AM_VST3_PluginFactory.h"
#include "AM_VST3/AM_VST3_Processor.h"
#include "foundation/AM_Debug.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"

#include "base/source/fstring.h"
#include "pluginterfaces/base/conststringtable.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <mutex>

using namespace Steinberg;

// Offers a VST3 host two classes, the processor and its controller, through one reference-counted
// factory. GetPluginFactory takes the lock, then either adds a reference to the factory in
// gPluginFactory or has makeFactory build one and register both classes with their create
// functions. The lazily made statics are built earlier, by a constructor that runs while the
// library loads. ModuleEntry and ModuleExit keep a count of their own, which does not touch the
// factory.
const FUID kQDX2ProcessorUID(0xD39D5B69, 0xD6AF42FA, 0x12345678, 0x51445832);
// Differs from the processor's id in the third word only. Hosts store class ids in projects, so a
// changed id is no longer found there.
const FUID kQDX2ControllerUID(0xD39D5B69, 0xD6AF42FA, 0x84AF4AC8, 0x51445832);

namespace
{

constexpr const char* kVendor = "Varnel";
constexpr const char* kVendorUrl = "https://www.varnel-audio.example";
constexpr const char* kVendorEmail = "mailto:support@varnel-audio.example";
constexpr const char* kClassVersion = "1.2.0.1";
constexpr const char* kClassSdkVersion = "VST 3.5.1";
constexpr int32 kProcessorClassFlags = 2;

// Constant-initialised; a forked child makes it anew (platform/fork_safety.h).
std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}

const PFactoryInfo& factoryInfo()
{
    static const PFactoryInfo info(kVendor, kVendorUrl, kVendorEmail, PFactoryInfo::kUnicode);
    return info;
}

// Made while the library loads (platform/made_at_load.h), the SDK's own first: its string table and the UTF-8
// converters its string classes make on first use, reached through the calls that make them.
[[gnu::constructor(platform::kMadeAtLoadHostFormats)]] void makeAtLoad()
{
    ConstStringTable::instance();
    // Two zeroed units: the conversion below writes one, the other stays as the terminator that
    // scanFloat needs.
    char16 wide[2] = {};
    ConstString::multiByteToWideString(nullptr, "0", 0, kCP_Utf8);
    ConstString::multiByteToWideString(wide, "0", 1, kCP_Utf8);
    double number = 0.0;
    UString(wide, 2).scanFloat(number);
    platform::renewAcrossFork<&factoryLock>();
    factoryInfo();
}

IPluginFactory* makeFactory()
{
    auto* factory = new CPluginFactory(factoryInfo());
    TUID processorId;
    TUID controllerId;
    kQDX2ProcessorUID.toTUID(processorId);
    kQDX2ControllerUID.toTUID(controllerId);
    const PClassInfo2 processorClass(processorId, PClassInfo::kManyInstances, kVstAudioEffectClass, "QDX2",
                                     kProcessorClassFlags, "Fx|Varnel", nullptr, kClassVersion, kClassSdkVersion);
    const PClassInfo2 controllerClass(controllerId, PClassInfo::kManyInstances, kVstComponentControllerClass,
                                      "QDX2Controller", 0, nullptr, nullptr, kClassVersion, kClassSdkVersion);
    // The order gives the host its class indices, 0 for the processor and 1 for the controller.
    // registerClass copies the descriptions, so these locals may end here.
    factory->registerClass(&processorClass, &AM_VST3_Processor_QDX2::createInstance);
    factory->registerClass(&controllerClass, &AM_VST3_ControllerQDX2::createInstance);
    return factory;
}

std::atomic<int> moduleEntries{0};

} // namespace

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    try {
        // Held over both the test and the creation, so that two first calls at once cannot make
        // two factories.
        std::lock_guard<std::mutex> guard(factoryLock());
        if (gPluginFactory) {
            gPluginFactory->addRef();
            return gPluginFactory;
        }
        gPluginFactory = makeFactory();
        return gPluginFactory;
    } catch (...) {
        AM_VST3_logException("GetPluginFactory");
        return nullptr;
    }
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle)
{
    static_cast<void>(sharedLibraryHandle);
    try {
        moduleEntries.fetch_add(1);
    } catch (...) {
        AM_VST3_logException("ModuleEntry");
    }
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    try {
        // fetch_sub gives the count before the subtraction: after two entries the first exit sees
        // 2 and does nothing, the second sees 1 and flushes. An exit without an entry sees 0, and
        // the store lifts the count from -1 back to 0.
        if (moduleEntries.fetch_sub(1) <= 1) {
            moduleEntries.store(0);
            AM_Debug::flush();
        }
    } catch (...) {
        AM_VST3_logException("ModuleExit");
    }
    return true;
}

} // extern "C"
