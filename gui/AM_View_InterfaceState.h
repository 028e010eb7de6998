#pragma once
// Inner parts of AM_View_Interface shared by its two source files: bounded text helpers and the private state
// that is not part of the class's contract (tuning targets of the lists, scratch texts handed out to callers).

#include "gui/AM_View_Interface.h"

#include <string>
#include <vector>

namespace AM_ViewText {
// A fixed-size text field (maybe filling its whole size without terminator) equals a terminated text.
bool fieldEquals(const char* field, int fieldSize, const char* text);
// Copies at most capacity - 1 bytes, cut on a UTF-8 code-point boundary, always terminated. Null text: "".
void copy(char* out, int capacity, const char* text);
// copy, then cut at the first '/' unless that '/' is among the last keepWithinLast characters; the length.
int cutAtSlash(char* out, int capacity, const char* text, int keepWithinLast);
} // namespace AM_ViewText

struct AM_View_Interface::State {
    struct TuningTarget {
        const ModulePresetList* list;
        int parameter; // the parameter a tuning file of the list sets; 0 = none
    };
    std::vector<TuningTarget> tuningTargets;
    char metaName[64] = {};    // the text nextMetaParameterName hands out
    char tuningName[64] = {};  // the text ensureTuningList hands out
    // The save that asked "Preset exists" without waiting for the answer, and the answer it is repeated with.
    bool hasPendingSave = false;
    std::string pendingSaveName;
    std::string pendingSaveModule;
    bool pendingSaveHasModule = false;
    int presetAnswer = -1;
};
