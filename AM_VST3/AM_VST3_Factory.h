#pragma once
// The VST3 entry points of the library: the class identifiers and class descriptions of the product's processor
// and controller, GetPluginFactory, and the Linux module entries ModuleEntry and ModuleExit.
//
// The factory is one CPluginFactory for the process, made on the first GetPluginFactory and gone when the host
// releases it; a later call makes a new one. Threads: the host's main thread (a mutex guards the factory
// pointer). Every export catches every exception, logs it and answers a neutral value (null, false).

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

// Words of the class ids; the fourth is the product code 'QDX2'.
extern const Steinberg::FUID kQDX2ProcessorUID;
extern const Steinberg::FUID kQDX2ControllerUID;

extern "C" {
// The process's factory as IPluginFactory, one reference added for the caller; null on failure.
__attribute__((visibility("default"))) Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
// Called by a Linux host after loading (handle: the dlopen handle) and before unloading; both answer true.
__attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle);
__attribute__((visibility("default"))) bool ModuleExit();
}
