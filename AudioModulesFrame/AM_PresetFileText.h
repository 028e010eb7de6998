#pragma once
// The text of the core parameter "PFile" (the current preset's file name, a text block of "PCore"), as the host
// adapters read it for a state's header and set it on a new instance.
//
// Threads: the caller's (main) thread, like every text-parameter access. No engine record: an empty text, nothing
// written.

#include "AudioModulesFrame/AM_AudioMan.h"

#include <cstddef>

// The name of a sound that has none (a new instance, nothing loaded yet): its preset file, the name the editors
// show and offer to a save.
inline constexpr const char AM_kUnnamedSoundName[] = "initialize";

struct AM_PresetFileText {
    const char* text = nullptr; // the engine's text block, not necessarily zero-terminated
    size_t length = 0;          // up to the first zero, never beyond the block's capacity
};

AM_PresetFileText AM_readPresetFileText(AM_AudioMan& engine);
// Writes name (cut to the block's capacity) as the text of "PFile".
void AM_writePresetFileText(AM_AudioMan& engine, const char* name);
