/*
 * Works out which parameter each automation slot stands for. initialise takes the engine's
 * published parameters as entries in table order and leaves the slots empty; load finds the
 * support file and passes its text to loadFromText, which hands the lines to assignLine and ends
 * with fillGaps. Where there is no usable file, load goes straight to fillGaps. initialise has to
 * run first, since the others work on its arrays. Slots and entries pair off one to one, and the
 * maps from slot to entry and to parameter are written together with the entry's own slot.
 */
#include "AudioModulesFrame/AM_PublishedParameters.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <cstring>
#include <string>

CustomParamTable::CustomParamTable() = default;

CustomParamTable::~CustomParamTable() = default;

void CustomParamTable::initialise(AM_AudioMan* engine)
{
    // Starts from an empty table, so a null engine leaves count 0 and the other methods find
    // nothing to do.
    count = 0;
    entries.reset();
    slotToEntry.reset();
    slotToInternal.reset();
    if (!engine)
        return;
    count = std::max(engine->getNumParameters(true), 0);
    // At least one place, so the arrays exist even when count is 0.
    const size_t n = static_cast<size_t>(std::max(count, 1));
    entries = std::make_unique<Entry[]>(n);
    slotToEntry = std::make_unique<int32_t[]>(n);
    slotToInternal = std::make_unique<int32_t[]>(n);
    // Entries follow the published parameters in table order (the default numbering).
    const int parameters = engine->getNumParameters(false);
    // entry moves on for published parameters alone: if parameters 0 and 2 of three are published,
    // entry 1 gets internalIndex 2.
    int entry = 0;
    for (int j = 0; j < parameters && entry < count; ++j) {
        const AM_ParameterInfo* p = engine->getParameterInfo(j, false);
        if (!p || !(p->flags & AM_ParamFlag_Published))
            continue;
        Entry& e = entries[static_cast<size_t>(entry)];
        e.slot = -1;
        e.defaultPublishedIndex = entry;
        e.internalIndex = j;
        // The long name cut to the display name's room, on a character boundary.
        std::memset(e.name, 0, sizeof e.name);
        AM_Utf8::copyBounded(e.name, sizeof e.name, p->longName, sizeof p->longName);
        ++entry;
    }
    for (; entry < count; ++entry) {
        // Fewer published records than the engine counts: such entries name no parameter.
        Entry& e = entries[static_cast<size_t>(entry)];
        // fillGaps still gives such an entry a slot, and the slot then maps to -1.
        e = Entry{-1, entry, -1, {}};
    }
    std::fill_n(slotToEntry.get(), n, -1);
    std::fill_n(slotToInternal.get(), n, -1);
}

void CustomParamTable::load(AM_AudioMan* engine)
{
    if (!engine || count == 0) {
        fillGaps();
        return;
    }
    const AM_PluginInfo* plugin = engine->getPluginInfo();
    // One byte longer than the fields and zeroed, so a name that fills its whole field still ends
    // in a zero. sizeof does not evaluate plugin, which may be null here.
    char maker[sizeof plugin->vendorName + 1] = {};
    char id[sizeof plugin->pluginId + 1] = {};
    char product[sizeof plugin->productName + 1] = {};
    if (plugin) {
        std::memcpy(maker, plugin->vendorName, sizeof plugin->vendorName);
        std::memcpy(id, plugin->pluginId, sizeof plugin->pluginId);
        std::memcpy(product, plugin->productName, sizeof plugin->productName);
    }
    char fileName[128];
    AM_STD::sprintv(fileName, sizeof fileName, "com.%s.%s.publicparams.txt", maker, id);

    AM_FileErr err = 0;
    AM_Directory folder;
    getSpecialFolder(err, folder, AM_FolderKind_Support, 0, AM_String(maker), AM_String(product));
    if (err != 0 || !folder.exists(AM_String(fileName))) {
        fillGaps();
        return;
    }
    AM_File file;
    folder.openFile(err, AM_String(fileName), file, false);
    if (err == 0)
        file.open(err, AM_FileAccess_Read);
    if (err != 0) {
        AM_STD::debugPrint("Can't load Published: %d", err);
        fillGaps();
        return;
    }
    int64_t size = 0;
    file.size(err, size);
    std::string content;
    if (err == 0 && size > 0) {
        // A longer file is cut at kMaxFileBytes, 1048576 bytes.
        content.resize(static_cast<size_t>(std::min<int64_t>(size, kMaxFileBytes)));
        size_t read = 0;
        file.readBytes(err, content.data(), content.size(), read);
        content.resize(err == 0 ? read : 0);
    }
    // A separate error, so that a failed close does not discard text already read.
    AM_FileErr closeErr = 0;
    file.close(closeErr);
    if (content.empty()) {
        AM_STD::debugPrint("published file Size < 1");
        fillGaps();
        return;
    }
    loadFromText(engine, content.data(), static_cast<int>(content.size()));
}

void CustomParamTable::loadFromText(AM_AudioMan* engine, const char* text, int length)
{
    if (!engine || !text || length <= 0 || count == 0) {
        fillGaps();
        return;
    }
    AM_STD::debugPrint("LOADING CUSTOM PARAMS");
    // A terminated copy: the line reader needs one, the given text need not have it.
    const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(length);
    const std::string content(text, n);
    AM_LineReader reader(content.c_str());
    char line[kLineLength + 1];
    int previousSlot = -1;
    while (reader.readLine(line, kLineLength) > 0)
        assignLine(engine, line, previousSlot);
    // Must wait for the last line: filled earlier, a gap could take a parameter that a later line
    // names.
    fillGaps();
}

void CustomParamTable::assignLine(AM_AudioMan* engine, const char* line, int& previousSlot)
{
    int slot = -1;
    char names[kLineLength + 1] = {};
    char display[kLineLength + 1] = {};
    if (SScanf(line, "%d:%s\"%s\" ", &slot, names, display) != 3)
        return;
    // A jump in the numbering is logged, but the line still counts.
    if (slot != previousSlot + 1)
        AM_STD::debugPrint("Out Of order: Param %d after %d", slot, previousSlot);
    previousSlot = slot;
    if (slot < 0 || slot >= count)
        return;
    // The first line that assigns a slot wins.
    if (slotToInternal[static_cast<size_t>(slot)] >= 0) {
        AM_STD::debugPrint("double assignemnt to Param %d - ignored", slot);
        return;
    }
    // "module:parameter": the module name ends at the first ':' within 8 characters, the parameter name at a
    // blank or ':' within 8 more.
    char moduleName[9] = {};
    char parameterName[9] = {};
    int colon = -1;
    // For 'osc1:freq' the colon is at 4, giving 'osc1' and 'freq'. The colon has to be at index 7
    // or lower, so a module name has at most seven characters; both buffers keep their closing
    // zero.
    for (int k = 0; k < 8 && names[k]; ++k)
        if (names[k] == ':') {
            colon = k;
            break;
        }
    if (colon < 0)
        return;
    std::memcpy(moduleName, names, static_cast<size_t>(colon));
    for (int k = 0; k < 8; ++k) {
        const char c = names[colon + 1 + k];
        if (c == 0 || c == ' ' || c == ':')
            break;
        parameterName[k] = c;
    }
    const AM_ParameterInfo* p = engine->findParameter(moduleName, parameterName);
    if (!p)
        return;
    if (!(p->flags & AM_ParamFlag_Published)) {
        AM_STD::debugPrint("non-automatable parameter %s %s can not be assigned automation slot", moduleName,
                           parameterName);
        return;
    }
    int entry = -1;
    for (int e = 0; e < count; ++e)
        if (entries[static_cast<size_t>(e)].internalIndex == p->index) {
            entry = e;
            break;
        }
    if (entry < 0)
        return;
    Entry& e = entries[static_cast<size_t>(entry)];
    if (e.slot >= 0) {
        // One parameter, one slot: a second slot for it would leave another parameter without one.
        AM_STD::debugPrint("double assignemnt to Param %d - ignored", slot);
        return;
    }
    // These three change together; the duplicate checks above and fillGaps rely on their
    // agreement.
    e.slot = slot;
    slotToEntry[static_cast<size_t>(slot)] = entry;
    slotToInternal[static_cast<size_t>(slot)] = e.internalIndex;
    // The file's name cut to the display name's room, on a character boundary.
    std::memset(e.name, 0, sizeof e.name);
    AM_Utf8::copyBounded(e.name, sizeof e.name, display);
}

// Walks slots and entries upwards together, so leftover parameters keep table order. With three
// entries and entry 2 fixed to slot 0, slot 1 gets entry 0 and slot 2 gets entry 1. Calling it on
// a full table changes nothing.
void CustomParamTable::fillGaps()
{
    int next = 0;
    for (int slot = 0; slot < count; ++slot) {
        if (slotToEntry[static_cast<size_t>(slot)] >= 0)
            continue;
        while (next < count && entries[static_cast<size_t>(next)].slot >= 0)
            ++next;
        if (next >= count)
            break;
        Entry& e = entries[static_cast<size_t>(next)];
        e.slot = slot;
        slotToEntry[static_cast<size_t>(slot)] = next;
        slotToInternal[static_cast<size_t>(slot)] = e.internalIndex;
        ++next;
    }
}

// The 0 for a slot out of range is also the index of the first parameter, so a caller that must
// tell them apart has to check the range itself. A slot whose entry names no parameter gives -1.
int CustomParamTable::getInternalIDFromPublished(int slot) const
{
    if (slot < 0 || slot >= count) {
        AM_STD::debugPrint("CustomParamTable::getInternalIDFromPublished out of bounds!");
        return 0;
    }
    return slotToInternal[static_cast<size_t>(slot)];
}

// The pointer leads into the table's own entry and is good until the next initialise or the
// table's destruction.
const char* CustomParamTable::getPublishedName(int slot) const
{
    if (slot < 0 || slot >= count) {
        AM_STD::debugPrint("CustomParamTable::getInternalIDFromPublished out of bounds!");
        return nullptr;
    }
    const int entry = slotToEntry[static_cast<size_t>(slot)];
    return entry >= 0 ? entries[static_cast<size_t>(entry)].name : "";
}
