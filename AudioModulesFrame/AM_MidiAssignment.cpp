/*
 * Turns MIDI controller assignments and controller pages into text lines and back, and moves both
 * lists between a shared record and a private snapshot. Reading scans one bounded line at a time
 * and turns names into numbers through the two name tables and the caller's lookup. Writing uses
 * the same names and field order, so its lines can be read back. Parsing and writing touch the
 * snapshot alone; the record is reached in copyFrom as a walker and in publishTo under the
 * exclusive lock.
 */
#include "AudioModulesFrame/AM_MidiAssignment.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The index is the AM_MidiAssignMode value, so the order must follow that enum. The strings are
// also the words in the file: after renaming one, lines saved with the old word read as an unknown
// mode.
const char* const kModeNames[AM_MidiModeCount] = {
    "none",     "normal",        "integer",  "fine",       "octaves",  "semitone", "fineSelected",
    "page",     "pageUpDown",    "pageLeftRight", "pageLeft", "pageRight", "pageUp", "pageDown",
};
const char* const kTypeNames[AM_MidiTypeCount] = {"Encoder127", "Encoder64", "Continuous7bit", "Continuous14bit"};

// Copies text (stopping at its zero) into out, terminated: whole when it has at most maxBytes bytes, else cut on a
// code-point boundary.
void copyCut(char* out, size_t maxBytes, const char* text)
{
    // Looking up to three bytes past the limit lets fitPrefix see that the text goes on, without
    // measuring the whole text.
    const size_t length = AM_Utf8::fitPrefix(text, strnlen(text, maxBytes + 3), maxBytes);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// A fixed name field that may fill its whole size without a terminator, as a terminated text.
template <size_t N, size_t M> void fieldText(char (&out)[M], const char (&field)[N])
{
    static_assert(M > N);
    const size_t length = strnlen(field, N);
    std::memcpy(out, field, length);
    out[length] = 0;
}

// The entry fields that survive a copy; the accumulator is read atomically because walkers turn it.
void copyEntry(AM_MidiAssignment& to, AM_MidiAssignment& from)
{
    to.channel = from.channel;
    to.controller = from.controller;
    to.parameter = from.parameter;
    to.mode = from.mode;
    to.page = from.page;
    to.accumulator = std::atomic_ref<int32_t>(from.accumulator).load(std::memory_order_relaxed);
    to.type = from.type;
    to.readerFlags[0] = from.readerFlags[0];
    to.readerFlags[1] = from.readerFlags[1];
    to.pageBound = from.pageBound;
}

// The parameter named by an assignment target, -1 for none, -2 when the line is to be dropped.
int resolveTarget(const char* target, const AM_MidiParameterLookup& lookup)
{
    const unsigned char first = static_cast<unsigned char>(target[0]);
    // An empty target lands here too, as its zero byte is below the space. The result -1 keeps the
    // line as an entry without a parameter, where -2 would drop it.
    if (first <= ' ' || first > 127) {
        AM_STD::debugPrint("Param starts non-ascii '%s'", target);
        return -1;
    }
    int colon = -1;
    // The colon is accepted at index 7 at the latest, so the module name has at most seven bytes
    // and keeps its terminator. In "abc:vol" the colon is at 3, which gives module "abc" and
    // parameter "vol".
    for (int i = 0; i < 8 && target[i]; ++i) {
        if (target[i] == ':') {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return -1; // "none"
    char moduleName[9] = {};
    std::memcpy(moduleName, target, static_cast<size_t>(colon));
    char parameterName[9] = {};
    const char* rest = target + colon + 1;
    for (int i = 0; i < 8 && rest[i] && rest[i] != ' '; ++i)
        parameterName[i] = rest[i];
    // Without a lookup function a target with a colon counts as not found, and read drops its
    // line.
    const int index = lookup ? lookup(moduleName, parameterName) : -1;
    return index >= 0 ? index : -2;
}

} // namespace

const char* AM_midiAssignModeName(int mode) { return mode >= 0 && mode < AM_MidiModeCount ? kModeNames[mode] : "?"; }

const char* AM_midiControllerTypeName(int type)
{
    return type >= 0 && type < AM_MidiTypeCount ? kTypeNames[type] : "?";
}

int AM_findMidiAssignMode(const char* text)
{
    for (int i = 0; i < AM_MidiModeCount; ++i)
        if (text && std::strcmp(text, kModeNames[i]) == 0)
            return i;
    return -1;
}

int AM_findMidiControllerType(const char* text)
{
    for (int i = 0; i < AM_MidiTypeCount; ++i)
        if (text && std::strcmp(text, kTypeNames[i]) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Snapshots of a record's lists

bool AM_MidiTables::copyFrom(AM_SharedInstance& record)
{
    if (!record.assignments || !record.pages)
        return false;
    // As a walker: audio threads go on walking and appending meanwhile; a writer is waited out.
    AM_MidiTableGuard& guard = record.midi.guard;
    // Yielding gives the writer that holds the lists a chance to finish. A successful entry must
    // be paired with the leaveWalk below, so do not return in between.
    while (!guard.enterWalk())
        std::this_thread::yield();
    // The count is loaded once, so the copy and the clearing use the same number even if an audio
    // thread appends meanwhile.
    const int32_t count = std::atomic_ref<int32_t>(record.assignmentCount).load();
    assignmentCount = std::clamp(count, 0, kMaxAssignments);
    // Slots beyond the count may be taking a learned entry right now: only the counted ones are read.
    for (int i = 0; i < assignmentCount; ++i)
        copyEntry(assignments[i], record.assignments[i]);
    // These slots get default values instead of stale ones, because publishTo writes the whole
    // array back.
    for (int i = assignmentCount; i < AM_SharedInstance::kAssignmentSlots; ++i)
        assignments[i] = AM_MidiAssignment{};
    pageCount = std::clamp(record.pageCount, 0, kMaxPages);
    std::memcpy(pages, record.pages.get(), sizeof pages);
    guard.leaveWalk();
    return true;
}

bool AM_MidiTables::publishTo(AM_SharedInstance& record) const
{
    if (!record.assignments || !record.pages)
        return false;
    AM_MidiTableGuard& guard = record.midi.guard;
    // Walkers stay out until both lists and both counts are in place, so none meets a new count
    // with old entries. The arrays go over whole: entries appended to the record since copyFrom
    // are replaced.
    guard.lockExclusive();
    std::memcpy(record.assignments.get(), assignments, sizeof assignments);
    std::memcpy(record.pages.get(), pages, sizeof pages);
    std::atomic_ref<int32_t>(record.pageCount).store(std::clamp(pageCount, 0, kMaxPages));
    std::atomic_ref<int32_t>(record.assignmentCount).store(std::clamp(assignmentCount, 0, kMaxAssignments));
    guard.unlockExclusive();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The assignment file

const char* AM_MidiAssignmentFile::headerText() { return "// Global MidiCC Map\n\n\n"; }

// Stores each accepted line in the next slot of its list and raises that list's count at once.
// Older entries after the last stored line stay in memory but lie beyond the new count. A null
// text clears entryLines and leaves the tables alone.
void AM_MidiAssignmentFile::read(const char* text, AM_MidiTables& tables, const AM_MidiParameterLookup& lookup,
                                 std::vector<std::string>* entryLines)
{
    if (entryLines)
        entryLines->clear();
    if (!text)
        return;
    AM_LineReader reader(text);
    char line[kLineLength + 1];
    int pagesStored = 0;
    int assignmentsStored = 0;
    while (reader.readLine(line, kLineLength) > 0) {
        AM_STD::debugPrint("\n%s", line);
        // The first letter decides the kind of line. Header and comment lines fall through to the
        // assignment scan, where they yield fewer than seven fields and are skipped.
        if (line[0] == 'P') {
            AM_STD::debugPrint("PAGE!");
            int id = 0, left = 0, right = 0, up = 0, down = 0;
            char name[kLineLength + 1] = {};
            const int found = SScanf(line, "Page%d:%s, %d, %d, %d, %d", &id, name, &left, &right, &up, &down);
            if (found != 6) {
                AM_STD::debugPrint("%d results", found);
                continue;
            }
            AM_STD::debugPrint("result: Page id %d, %s, %d, %d, %d, %d ", id, name, left, right, up, down);
            // Past the last counted page, lines land in the working slot.
            AM_MidiPage& page = tables.pages[std::min(pagesStored, AM_MidiTables::kMaxPages)];
            // Clears the whole field so that no tail of a longer earlier name stays behind the new
            // terminator.
            std::memset(page.name, 0, sizeof page.name);
            copyCut(page.name, sizeof page.name - 1, name);
            page.id = static_cast<uint8_t>(id);
            page.left = static_cast<uint8_t>(left);
            page.right = static_cast<uint8_t>(right);
            page.up = static_cast<uint8_t>(up);
            page.down = static_cast<uint8_t>(down);
            ++pagesStored;
            // pagesStored counts on past the limit while the published count stops: the 128th page
            // line goes to slot 127, and pageCount stays 127.
            tables.pageCount = std::min(pagesStored, AM_MidiTables::kMaxPages);
            continue;
        }

        int channel = 0, controller = 0, pageId = 0;
        char target[kLineLength + 1] = {};
        char mode[kLineLength + 1] = {};
        char type[kLineLength + 1] = {};
        char bound[kLineLength + 1] = {};
        const int found =
            SScanf(line, "%d:%d=%s, %s, %d, %s, %s ", &channel, &controller, target, mode, &pageId, type, bound);
        AM_STD::debugPrint("numFounds = %d", found);
        if (found != 7)
            continue;
        if (controller < 0 || controller > 127) {
            // Not a MIDI controller: stored as a byte it would come back as another number.
            AM_STD::debugPrint("controller %d out of range", controller);
            continue;
        }
        AM_STD::debugPrint("Result: %d:%d=%s, %s, %d, %s, %s", channel, controller, target, mode, pageId, type, bound);
        const int parameter = resolveTarget(target, lookup);
        if (parameter == -2)
            continue; // the module or parameter no longer exists

        // Works as for pages: the 1024th accepted line goes to slot 1023, outside the counted
        // entries, and later ones overwrite it.
        AM_MidiAssignment& entry = tables.assignments[std::min(assignmentsStored, AM_MidiTables::kMaxAssignments)];
        entry.channel = static_cast<uint8_t>(channel);
        entry.controller = static_cast<uint8_t>(controller);
        entry.parameter = parameter;
        entry.page = static_cast<uint8_t>(pageId);
        // An unknown type or mode keeps what the slot held.
        const int typeValue = AM_findMidiControllerType(type);
        if (typeValue >= 0) {
            entry.type = static_cast<uint8_t>(typeValue);
            AM_STD::debugPrint("Type = %d - %s", typeValue, type);
        }
        const int modeValue = AM_findMidiAssignMode(mode);
        if (modeValue >= 0) {
            entry.mode = static_cast<uint8_t>(modeValue);
            AM_STD::debugPrint("Mode = %d - %s", modeValue, mode);
        }
        entry.pageBound = std::strcmp(bound, "Yes") == 0 ? 1 : 0;
        entry.readerFlags[0] = 1;
        entry.readerFlags[1] = 1;
        // Lines that land in the working slot are left out, so entryLines[i] belongs to
        // assignments[i].
        if (entryLines && assignmentsStored < AM_MidiTables::kMaxAssignments)
            entryLines->emplace_back(line);
        ++assignmentsStored;
        tables.assignmentCount = std::min(assignmentsStored, AM_MidiTables::kMaxAssignments);
    }
}

void AM_MidiAssignmentFile::writeLines(const AM_MidiTables& tables, const std::vector<AM_MidiParameterNames>& names,
                                       const std::function<void(const std::string& line)>& emit)
{
    emit(headerText());
    std::string line;

    const int pageCount = std::clamp(tables.pageCount, 0, AM_MidiTables::kMaxPages);
    if (pageCount > 0)
        AM_STD::debugPrint("// PAGE Layout\n\n");
    for (int i = 0; i < pageCount; ++i) {
        const AM_MidiPage& page = tables.pages[i];
        char name[sizeof page.name + 1];
        fieldText(name, page.name);
        AM_STD::sprintv(line, "Page%d:%s, %d, %d, %d, %d\n", page.id, name, page.left, page.right, page.up,
                        page.down);
        AM_STD::debugPrint("%s", line.c_str());
        emit(line);
    }

    const int count = std::clamp(tables.assignmentCount, 0, AM_MidiTables::kMaxAssignments);
    if (count > 0)
        AM_STD::debugPrint("// Controller List\n\n");
    for (int i = 0; i < count; ++i) {
        const AM_MidiAssignment& entry = tables.assignments[i];
        const char* mode = AM_midiAssignModeName(entry.mode);
        const char* type = AM_midiControllerTypeName(entry.type);
        const char* bound = entry.pageBound ? "Yes" : "No";
        // The index may be -1 or lie past the end of names. Either way the entry is written as
        // "none", which has no colon and so resolves to -1 when read back.
        const bool named = entry.parameter >= 0 && static_cast<size_t>(entry.parameter) < names.size();
        if (named) {
            const AM_MidiParameterNames& n = names[static_cast<size_t>(entry.parameter)];
            // The long names after // are for people: the reader's format ends with the bound
            // field and does not scan them.
            AM_STD::sprintv(line, "%d:%d=%s:%s, %s, %d, %s, %s //%s:%s\n", entry.channel, entry.controller,
                            n.moduleShortName, n.parameterShortName, mode, entry.page, type, bound, n.moduleLongName,
                            n.parameterLongName);
        } else {
            AM_STD::sprintv(line, "%d:%d=none, %s, %d, %s, %s //no parameter\n", entry.channel, entry.controller, mode,
                            entry.page, type, bound);
        }
        AM_STD::debugPrint("%s", line.c_str());
        emit(line);
    }
}
