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

// Where a save goes: the folder written (its path as the system spells it, ending in '/'), the preset's name and
// extension, what is written, whether the list follows the new file, and the list's module name. A save that
// asked "Preset exists" keeps the content gathered when it asked; it becomes the current preset only when the
// sound has not changed by the answer.
struct AM_View_Interface::SaveTarget {
    std::string folder;
    std::string name;
    std::string extension;
    int content = 0;
    bool updatesList = true;
    bool hasGathered = false;
    std::string gathered;
    bool becomesCurrent = true;
    std::string module;
    bool hasModule = false;
    const char* moduleName() const { return hasModule ? module.c_str() : nullptr; }
};

struct AM_View_Interface::State {
    struct TuningTarget {
        const ModulePresetList* list;
        int parameter; // the parameter a tuning file of the list sets; 0 = none
    };
    std::vector<TuningTarget> tuningTargets;
    char metaName[64] = {};    // the text nextMetaParameterName hands out
    char tuningName[64] = {};  // the text ensureTuningList hands out
    // The save that asked "Preset exists" without waiting for the answer: the answer finishes that save, of that
    // file, whatever folder is current by then.
    bool hasPendingSave = false;
    AM_View_Interface::SaveTarget pendingSave;
    int presetAnswer = -1;
};
