// The VST 2.4 entry point under its older name "main". A C++ function cannot be called main with this signature,
// so the name is given at assembly level. This file is referenced by nothing: the plug-in library, which takes
// every object of this layer, links it in. A program linking this layer must define its own main, or the linker
// takes this one as the program's entry.

#include "vst2/AM_VSTPluginMain.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMainAlias(audioMasterCallback host) __asm__("main");

extern "C" AEffect* VSTPluginMainAlias(audioMasterCallback host) { return VSTPluginMain(host); }
