#pragma once
// MIDI controller assignments and controller pages: the assignment modes and controller types with their names,
// a snapshot of a product's two lists, and the text of the MIDI assignment file "com.<maker>.<plug-in>.midiassign.txt".
//
// The file is outside input: lines are read at most 127 characters at a time, every field through the bounded
// scanner, and at most 127 pages and 1023 assignments are kept (further lines overwrite the working slot).
//
// Threads: the functions here work on their arguments only; AM_MidiTables::copyFrom and publishTo take the
// record's guard for writers (not on an audio thread).

#include "AudioModulesFrame/AM_SharedInstance.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The assignment modes; their names are the file's and the value names of the core parameter "MidiL".
enum AM_MidiAssignMode : uint8_t {
    AM_MidiMode_None = 0,
    AM_MidiMode_Normal = 1,
    AM_MidiMode_Integer = 2,
    AM_MidiMode_Fine = 3,
    AM_MidiMode_Octaves = 4,
    AM_MidiMode_Semitone = 5,
    AM_MidiMode_FineSelected = 6,
    AM_MidiMode_Page = 7,
    AM_MidiMode_PageUpDown = 8,
    AM_MidiMode_PageLeftRight = 9,
    AM_MidiMode_PageLeft = 10,
    AM_MidiMode_PageRight = 11,
    AM_MidiMode_PageUp = 12,
    AM_MidiMode_PageDown = 13,
};
inline constexpr int AM_MidiModeCount = 14;

// What a controller sends; the names are the file's and the value names of the core parameter "MidiT".
enum AM_MidiControllerType : uint8_t {
    AM_MidiType_Encoder127 = 0,     // relative, two's complement
    AM_MidiType_Encoder64 = 1,      // relative, offset 64
    AM_MidiType_Continuous7bit = 2, // absolute
    AM_MidiType_Continuous14bit = 3 // absolute; controllers 32..63 carry the low 7 bits
};
inline constexpr int AM_MidiTypeCount = 4;

// The name of a mode or type, "?" outside the tables (read back as unknown, which keeps the field).
const char* AM_midiAssignModeName(int mode);
const char* AM_midiControllerTypeName(int type);
// The value whose name equals text exactly, or -1.
int AM_findMidiAssignMode(const char* text);
int AM_findMidiControllerType(const char* text);

// A copy of a product's assignment and page lists, working slots included.
struct AM_MidiTables {
    static constexpr int kMaxAssignments = AM_SharedInstance::kAssignmentSlots - 1; // 1023
    static constexpr int kMaxPages = AM_SharedInstance::kPageSlots - 1;             // 127

    AM_MidiAssignment assignments[AM_SharedInstance::kAssignmentSlots] = {};
    int32_t assignmentCount = 0;
    AM_MidiPage pages[AM_SharedInstance::kPageSlots] = {};
    int32_t pageCount = 0;

    // Both lists of the record (all slots); false for a record without lists. Not on an audio thread.
    bool copyFrom(AM_SharedInstance& record);
    // Replaces both lists of the record. Not on an audio thread.
    bool publishTo(AM_SharedInstance& record) const;
};

// The internal index of module:parameter (short names), or -1 when there is no such parameter.
using AM_MidiParameterLookup = std::function<int(const char* moduleShortName, const char* parameterShortName)>;

class AM_MidiAssignmentFile {
public:
    static constexpr int kLineLength = 127;

    // The file's first lines: "// Global MidiCC Map" and two empty lines.
    static const char* headerText();

    // Reads a file's text (zero-terminated; read up to its first zero) into tables: page lines and assignment
    // lines are stored from the start of their list; a list the text has no lines for stays as it was. Every
    // line and result is logged. lookup resolves "module:parameter" targets; a line whose target it does not
    // find is dropped. entryLines, when given, becomes the line each stored assignment was read from, as the
    // reader took it (without its line end, cut to kLineLength), in list order.
    static void read(const char* text, AM_MidiTables& tables, const AM_MidiParameterLookup& lookup,
                     std::vector<std::string>* entryLines = nullptr);

    // The file's lines in order (header, pages, assignments), each ended by a line feed; names gives the four
    // names of each parameter by internal index (an entry whose parameter has none is written as "none").
    static void writeLines(const AM_MidiTables& tables, const std::vector<AM_MidiParameterNames>& names,
                           const std::function<void(const std::string& line)>& emit);
};
