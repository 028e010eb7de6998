#pragma once
// The plug-in factory a VST3 host gets from GetPluginFactory, which the SDK subset we build on does not ship: the
// factory information, a table of registered classes (class information and create function) and instance
// creation by class id. Implements IPluginFactory, IPluginFactory2 and IPluginFactory3.
//
// Reference counted; the process's factory is held in gPluginFactory, which the factory clears when its last
// reference goes. Threads: the host's main thread; the reference count is atomic.
//
// Failures: a class index outside the table gives kInvalidArgument, an unknown class id kNoInterface, a created
// object without the requested interface is released again and kNoInterface returned.

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

namespace Steinberg
{

class CPluginFactory : public IPluginFactory3
{
  public:
    // Creates one object of a class; context is the pointer given at registration.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Adds a class; false for a missing record or function, or a class id already registered.
    bool registerClass(const PClassInfo2* info, CreateFunction createFunction, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;

    //---from FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    uint32 PLUGIN_API release() SMTG_OVERRIDE;

    //---from IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;
    //---from IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;
    //---from IPluginFactory3
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
    tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

  private:
    struct ClassEntry {
        PClassInfo2 info;
        CreateFunction createFunction;
        void* context;
    };
    const ClassEntry* entryAt(int32 index) const;

    std::atomic<uint32> refCount{1};
    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
};

// The process's factory, or null.
extern IPluginFactory* gPluginFactory;

} // namespace Steinberg
