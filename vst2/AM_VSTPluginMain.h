#pragma once
// The library's VST 2.4 entry point. It is exported a second time under the name "main" for older hosts; that
// alias lives in AM_VSTPluginMainAlias.cpp, which only the plug-in library links in.
//
// Asks the host for its interface version and, when it answers, makes one AM_VST_Edit and returns its effect
// record; null without host, without a version answer, or when the effect cannot be made. Any thread the host
// loads on; never throws.

#include "platform/vst2_abi.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host);
