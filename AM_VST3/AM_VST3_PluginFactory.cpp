// The plug-in factory: factory information, registered classes and instance creation.

#include "AM_VST3/AM_VST3_PluginFactory.h"

#include "pluginterfaces/base/fstrdefs.h"

#include <cstring>

namespace Steinberg
{

// Keeps a list of class descriptions, each with its create function, and serves it to the host.
// registerClass fills the list, the getClassInfo calls read it by index through entryAt, and
// createInstance searches it by class id. The factory lives by its reference count and deletes
// itself at zero. This pointer holds no reference of its own, so the destructor clears it.
IPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

CPluginFactory::~CPluginFactory()
{
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunction, void* context)
{
    // The null tests come first because the last one reads info->cid. Refusing a duplicate id
    // keeps the first match in createInstance the only one.
    if (!info || !createFunction || isClassRegistered(FUID::fromTUID(info->cid)))
        return false;
    classes.push_back(ClassEntry{*info, createFunction, context});
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const
{
    for (const ClassEntry& entry : classes)
        if (FUID::fromTUID(entry.info.cid) == cid)
            return true;
    return false;
}

const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const
{
    // With two classes, indices 0 and 1 give an entry; -1 and 2 give null, which the callers
    // answer with kInvalidArgument.
    if (index < 0 || index >= static_cast<int32>(classes.size()))
        return nullptr;
    return &classes[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() { return refCount.fetch_add(1) + 1; }

uint32 PLUGIN_API CPluginFactory::release()
{
    // The count is taken from the atomic result and not read again: only one caller can see 0, and
    // after the delete no member may be touched.
    const uint32 left = refCount.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    std::memcpy(info, &factoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry)
        return kInvalidArgument;
    *info = PClassInfo();
    // The shorter, older description gets only the fields it shares with PClassInfo2; the
    // fixed-size texts are copied whole, terminator included.
    std::memcpy(info->cid, entry->info.cid, sizeof(TUID));
    info->cardinality = entry->info.cardinality;
    std::memcpy(info->category, entry->info.category, sizeof(info->category));
    std::memcpy(info->name, entry->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry)
        return kInvalidArgument;
    std::memcpy(info, &entry->info, sizeof(PClassInfo2));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry)
        return kInvalidArgument;
    // Widens the stored 8-bit texts to the 16-bit ones of PClassInfoW.
    info->fromAscii(entry->info);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    for (const ClassEntry& entry : classes) {
        // cid points to 16 raw bytes, not to text, so a string compare would stop at the first
        // zero byte.
        if (std::memcmp(entry.info.cid, cid, sizeof(TUID)) != 0)
            continue;
        FUnknown* instance = entry.createFunction(entry.context);
        if (!instance)
            return kOutOfMemory;
        // The created object carries one reference; the caller keeps the one queryInterface adds.
        const tresult result = instance->queryInterface(iid, obj);
        // On success the count goes from 1 to 2 and back to 1, the caller's. When the interface is
        // refused, this drops the only reference, so the object does not leak.
        instance->release();
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context)
{
    // The context is not kept: create functions get the one given at registration.
    static_cast<void>(context);
    return kNotImplemented;
}

} // namespace Steinberg
