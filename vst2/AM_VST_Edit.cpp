#include "vst2/AM_VST_Edit.h"

AM_VST_Edit::AM_VST_Edit(audioMasterCallback host, EngineFactory makeEngine) : AM_VST_base(host, makeEngine)
{
    // The editor object is made here once the editor exists; until then the effect stays without one.
}
