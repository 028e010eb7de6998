#pragma once
// AM_VST_Edit: the effect class the VST 2.4 entry point creates, one per plug-in instance. It is an AM_VST_base
// that also makes the editor object. The editor is not part of this build: the effect has no editor object and
// does not set effFlagsHasEditor, so hosts offer no editor window. The editor, once it exists, is made in the
// constructor, registers itself with setEditor and its view interface with setViewLink.
//
// Threads and failures: those of AM_VST_base.

#include "vst2/AM_VST_base.h"

class AM_VST_Edit : public AM_VST_base {
public:
    explicit AM_VST_Edit(audioMasterCallback host, EngineFactory makeEngine = nullptr);
    ~AM_VST_Edit() override = default;
};
