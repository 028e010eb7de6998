#pragma once
// AM_VST_Edit: the effect class the VST 2.4 entry point creates, one per plug-in instance. It is an AM_VST_base
// that also makes the editor object (AM_VST_Editor, which registers itself with setEditor, so the effect reports
// an editor; while open, its view interface is the effect's view link).
//
// Threads and failures: those of AM_VST_base.

#include "vst2/AM_VST_base.h"

class AM_VST_Edit : public AM_VST_base {
public:
    explicit AM_VST_Edit(audioMasterCallback host, EngineFactory makeEngine = nullptr);
    // Closes an open editor while the engine it shows still exists.
    ~AM_VST_Edit() override;
};
