#pragma once
// Module entry points a VST3 host may call right after loading the library, and the build number export.
// On this platform there is no module handle to keep: the library's file is found through its own address
// (platform/module_path.h), so InitDll and ExitDll only answer. Any thread; never throw.

extern "C" {
__attribute__((visibility("default"))) bool InitDll();
__attribute__((visibility("default"))) bool ExitDll();
// The build number, 1559.
__attribute__((visibility("default"))) int getBuildNo();
}
