#include "vst2/AM_VST_Edit.h"

#include "vst2/AM_VST_Editor.h"

AM_VST_Edit::AM_VST_Edit(audioMasterCallback host, EngineFactory makeEngine) : AM_VST_base(host, makeEngine)
{
    // The editor registers itself with the effect (which owns it from then on) and sets effFlagsHasEditor.
    if (getAudioMan())
        new AM_VST_Editor(this);
}

AM_VST_Edit::~AM_VST_Edit()
{
    if (editor)
        editor->close();
}
