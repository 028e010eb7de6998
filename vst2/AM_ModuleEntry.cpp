/*
 * Exports stateless entry points: two report success, one returns a constant.
 */
#include "vst2/AM_ModuleEntry.h"

namespace
{
constexpr int kBuildNumber = 1559;
}

extern "C" bool InitDll() { return true; }

extern "C" bool ExitDll() { return true; }

extern "C" int getBuildNo() { return kBuildNumber; }
