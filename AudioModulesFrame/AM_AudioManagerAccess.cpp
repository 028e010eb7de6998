// Parameter and module access of the audio manager: index mapping, values, data blocks, look-ups by name, state,
// preset adapters, render mode, developer flags, the modulation routing tables, controller pages and MIDI program
// selection.

#include "AudioModulesFrame/AM_AudioManager.h"

#include "AudioModulesFrame/AM_CircuitObject.h"
#include "AudioModulesFrame/AM_PresetAdapter.h"
#include "AudioModulesFrame/AM_SharedInstance.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Equality of a stored fixed-size name (zero-padded, possibly filling its field) and a query text.
bool sameName(const char* stored, size_t capacity, const char* query)
{
    // A null query matches nothing; strncmp must not be given one.
    if (!query)
        return false;
    // A stored name that fills its field has no terminator, so only its first `capacity`
    // characters count: in an 8-byte field "ABCDEFGH" also matches the longer query "ABCDEFGHIJ".
    // Shorter names have to end where the query ends.
    return std::strncmp(stored, query, capacity) == 0 && (std::strlen(query) < capacity || stored[capacity - 1]);
}

// Taking the array by reference keeps its size in the type, so a plain pointer with the wrong
// length cannot be passed.
bool sameShortName(const char (&stored)[8], const char* query) { return sameName(stored, sizeof stored, query); }

// Relaxed access to a field that stays a plain float or int because its address is handed out or
// it lies in a plain record. It prevents torn values but orders nothing around it.
template <class T> T loadShared(T& value) { return std::atomic_ref<T>(value).load(std::memory_order_relaxed); }
template <class T> void storeShared(T& value, T newValue)
{
    std::atomic_ref<T>(value).store(newValue, std::memory_order_relaxed);
}

// Lowers the process-wide count of program selections when a selection ends.
struct ProgramSelection {
    // Tied to the scope, so every return of selectMidiProgram after its construction lowers the
    // count again.
    ProgramSelection() { AM_SharedInstanceTable::programSelectionsInProgress().fetch_add(1); }
    ~ProgramSelection() { AM_SharedInstanceTable::programSelectionsInProgress().fetch_sub(1); }
    // A copy would lower the count a second time for a single raise.
    ProgramSelection(const ProgramSelection&) = delete;
    ProgramSelection& operator=(const ProgramSelection&) = delete;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Index helpers

int AM_AudioManager::mapIndex(int index, bool published)
{
    // Turns a host-side or internal index into a checked internal one. -1 stands for every
    // failure, and the callers pass it on without testing it first.
    if (!paraMan)
        return -1;
    if (published) {
        const int* map = paraMan->getPublishedMap();
        if (!map || index < 0 || index >= paraMan->getNumPublished())
            return -1;
        index = map[index];
    }
    // Both routes end in this check, so an entry of the published map that lies outside the
    // parameter table also becomes -1.
    return index >= 0 && index < paraMan->getParameterCount() ? index : -1;
}

// Does no range check of its own: the -1 of mapIndex goes straight to the parameter manager's
// look-up, and the callers here test the result for null.
AM_ParameterInfo* AM_AudioManager::liveRecord(int internalIndex)
{
    return paraMan ? paraMan->getParameterInfo(internalIndex) : nullptr;
}

AM_AudioObject* AM_AudioManager::moduleByIndex(int moduleIndex)
{
    // The limit is the module count in the process-info record, so before that record exists every
    // index gives null.
    if (moduleIndex < 0 || !processInfo || moduleIndex >= processInfo->moduleCount || !modulePointerTable)
        return nullptr;
    return modulePointerTable[moduleIndex];
}

// Answers the module index stored in the entry, not the entry's position in the table. The first
// match wins when short names repeat.
int AM_AudioManager::firstModuleWithShortName(const char* shortName)
{
    for (int m = 0; m < moduleTableSize; ++m)
        if (sameShortName(moduleTable[m].shortName, shortName))
            return moduleTable[m].moduleIndex;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Parameters

AM_ParameterInfo* AM_AudioManager::getParameterInfo(int index, bool published)
{
    return liveRecord(mapIndex(index, published));
}

void AM_AudioManager::setParameterValue(int index, float value, bool published)
{
    // From here on everything works with the internal index, hence the false passed to the calls
    // below.
    const int internal = mapIndex(index, published);
    AM_ParameterInfo* record = liveRecord(internal);
    if (!record)
        return;
    // Whole-number types are rounded before the comparison further down: 2.4 becomes 2, 2.5
    // becomes 3 and -2.5 becomes -2. A request of 2.4 for a parameter that already holds 2
    // therefore sends nothing.
    switch (record->baseType()) {
    case k_integer:
    case k_parameterReference:
        value = std::floor(value + 0.5f);
        break;
    case k_meter:
        // Meters are refused before lastSetParameter is touched, so they never show up as the last
        // parameter set.
        AM_STD::debugPrint("type = k_meter!");
        return;
    default:
        break;
    }
    // Recorded even when the value turns out unchanged or no sink is set.
    lastSetParameter.store(internal);
    // The sink is what carries the change out; without one the value is not applied here. The
    // sample rate is 0 as long as there is no process-info record.
    if (value != getParameterValue(internal, false) && parameterSink)
        parameterSink->setParam(internal, value, processInfo ? processInfo->sampleRate : 0.0f, false);
}

float AM_AudioManager::getParameterValue(int index, bool published)
{
    const int internal = mapIndex(index, published);
    return internal >= 0 ? paraMan->getParameterValue(internal, false) : 0.0f;
}

// Takes an internal index only. The module's own storage address is preferred, and its
// getParameterData is asked only when it has none. The caller gets a pointer to the data without
// its size.
void* AM_AudioManager::getParameterValueComplex(int index)
{
    AM_ParameterInfo* record = liveRecord(index);
    if (!record || record->baseType() != k_complex)
        return nullptr;
    AM_AudioObject* module = moduleByIndex(record->moduleIndex);
    if (!module)
        return nullptr;
    void* address = module->getParameterAddress(record->localIndex);
    return address ? address : module->getParameterData(record->localIndex);
}

void AM_AudioManager::setParameterValueComplex(int index, const void* data, int size)
{
    if (!data) {
        AM_STD::debugPrint("AM_AudioMan::setParameterValueComplex with NULL data");
        return;
    }
    AM_ParameterInfo* record = liveRecord(index);
    if (!record || record->baseType() != k_complex)
        return;
    // For a data-block parameter maxValue is the size limit in bytes, not a value range. A
    // negative one counts as 0.
    const int maximum = std::max(static_cast<int>(record->maxValue), 0);
    if (size > maximum || size < 0) {
        AM_STD::debugPrint("COMPLEX PARAM TOO BIG");
        return;
    }
    AM_AudioObject* module = moduleByIndex(record->moduleIndex);
    if (!module)
        return;
    // Size 0 means the full block, so the caller's data must then hold `maximum` bytes. With a
    // maximum of 256, size 0 copies 256 bytes, 40 copies 40 and leaves the rest of the block
    // alone, and 300 was refused above.
    const int bytes = size != 0 ? size : maximum;
    int local = record->localIndex;
    // There are two ways in: a module that exposes an address gets the bytes copied there, one
    // that does not gets them through setParameterData.
    void* address = module->getParameterAddress(local);
    if (address && bytes > 0)
        std::memcpy(address, data, static_cast<size_t>(bytes));
    const bool notify = record->hasFlags(AM_ParamFlag_Notify);
    // A parameter with an address but without the notify flag is changed by the copy alone, and
    // its module is not called. With the flag the module receives the data here even though it was
    // already copied.
    if (notify || !address)
        module->setParameterData(&local, data, bytes);
    // Runs last so that the module finds the new data in place. The value arguments are zero
    // because a data block has no single float value.
    if (notify) {
        float zeroValue = 0.0f;
        float zeroExtra = 0.0f;
        // Loaded again because setParameterData was given the address of this variable and could
        // have changed it.
        local = record->localIndex;
        module->parameterChanged(&local, &zeroValue, &zeroExtra);
    }
}

int AM_AudioManager::getParameterValueNames(int index, const AM_ValueName** names, bool published)
{
    if (!paraMan || !names)
        return 0;
    const int internal = mapIndex(index, published);
    return internal >= 0 ? paraMan->getValueNames(internal, names) : 0;
}

int AM_AudioManager::getPublishedIndex(int internalIndex)
{
    // The way back from internal to published comes from the record itself, while getInternalIndex
    // reads the parameter manager's map. printPublishedParameters compares the two.
    AM_ParameterInfo* record = liveRecord(internalIndex);
    return record ? record->publishedIndex : -1;
}

int AM_AudioManager::getInternalIndex(int publishedIndex)
{
    if (!paraMan)
        return -1;
    const int* map = paraMan->getPublishedMap();
    if (!map || publishedIndex < 0 || publishedIndex >= paraMan->getNumPublished())
        return -1;
    // The entry is returned as it stands, without the check against the parameter count that
    // mapIndex makes.
    return map[publishedIndex];
}

int AM_AudioManager::getNumParameters(bool published)
{
    if (!paraMan)
        return 0;
    return published ? paraMan->getNumPublished() : paraMan->getParameterCount();
}

AM_ParameterInfo* AM_AudioManager::findParameter(const char* moduleShortName, const char* parameterShortName)
{
    if (!paraMan || !moduleShortName || !parameterShortName)
        return nullptr;
    // Only the first module with that short name is searched.
    const int module = firstModuleWithShortName(moduleShortName);
    if (module < 0)
        return nullptr;
    const int count = paraMan->getParameterCount();
    for (int i = 0; i < count; ++i) {
        AM_ParameterInfo* record = paraMan->getParameterInfo(i);
        // Parameter short names can repeat between modules, so the module index has to match as
        // well.
        if (record->moduleIndex == module && sameShortName(record->shortName, parameterShortName))
            return record;
    }
    return nullptr;
}

AM_ParameterInfo* AM_AudioManager::findParameterByName(const char* parameterShortName)
{
    if (!paraMan || !parameterShortName)
        return nullptr;
    // Searches all modules in parameter order and returns the first match. Where several modules
    // use the same short name, findParameter is the one that can tell them apart.
    const int count = paraMan->getParameterCount();
    for (int i = 0; i < count; ++i) {
        AM_ParameterInfo* record = paraMan->getParameterInfo(i);
        if (sameShortName(record->shortName, parameterShortName))
            return record;
    }
    return nullptr;
}

int AM_AudioManager::findParameterIndex(int moduleIndex, int localIndex)
{
    if (!paraMan)
        return -1;
    // A linear scan over all parameters, so its cost grows with the size of the product.
    const int count = paraMan->getParameterCount();
    for (int i = 0; i < count; ++i) {
        const AM_ParameterInfo* record = paraMan->getParameterInfo(i);
        if (record->moduleIndex == moduleIndex && record->localIndex == localIndex)
            return i;
    }
    return -1;
}

void AM_AudioManager::hideParameter(const char* moduleName, const char* parameterName)
{
    AM_ParameterInfo* record = findParameter(moduleName, parameterName);
    if (!record) {
        AM_STD::debugPrint("couldn't hide %s %s", moduleName ? moduleName : "", parameterName ? parameterName : "");
        return;
    }
    // Only the record's flags change here and in exposeParameter; neither touches the published
    // map that mapIndex reads.
    record->flags = (record->flags & ~uint32_t{AM_ParamFlag_Published}) | AM_ParamFlag_ModulePresetOnly;
}

void AM_AudioManager::exposeParameter(const char* moduleName, const char* parameterName)
{
    AM_ParameterInfo* record = findParameter(moduleName, parameterName);
    if (!record) {
        AM_STD::debugPrint("Couldn't find param object %s %s", moduleName ? moduleName : "",
                           parameterName ? parameterName : "");
        return;
    }
    record->flags |= AM_ParamFlag_Published;
}

void AM_AudioManager::setDefaultModSource(const char* moduleName, const char* parameterName, const char* sourceName)
{
    AM_ParameterInfo* record = findParameter(moduleName, parameterName);
    if (!record) {
        AM_STD::debugPrint("Couldn't find param object %s %s", moduleName ? moduleName : "",
                           parameterName ? parameterName : "");
        return;
    }
    // Changes the default only, not the current value. getModSourceIndex answers 0 for a name it
    // can't find or while there is no source table, so the default then becomes source 0.
    record->defaultValue = static_cast<float>(getModSourceIndex(sourceName));
}

void AM_AudioManager::addToParameterMax(const char* moduleName, const char* parameterName, float amount)
{
    AM_ParameterInfo* record = findParameter(moduleName, parameterName);
    if (!record) {
        AM_STD::debugPrint("Couldn't find param object %s %s", moduleName ? moduleName : "",
                           parameterName ? parameterName : "");
        return;
    }
    // Relative, so repeated calls add up: a maximum of 10 raised twice by 5 ends at 20.
    record->maxValue += amount;
}

int AM_AudioManager::getModSourceIndex(const char* name)
{
    const AM_ModSourceInfo* table = paraMan ? paraMan->getModSourceTable() : nullptr;
    if (!table) {
        AM_STD::debugPrint("can't not find modSource %s yet", name ? name : "");
        return 0;
    }
    const int count = paraMan->getModSourceTableSize();
    // An unknown or null name gives 0 without a log line, which the caller cannot tell from a
    // match on entry 0.
    for (int i = 0; i < count; ++i)
        if (sameName(table[i].name, sizeof table[i].name, name))
            return i;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Modules

AM_ModuleInfo* AM_AudioManager::getModuleInfo(int moduleIndex)
{
    // Checked against both the number of modules counted and the number of table entries, since
    // the two are kept separately.
    if (!moduleTable || moduleIndex < 0 || moduleIndex >= moduleCount || moduleIndex >= moduleTableSize)
        return nullptr;
    return &moduleTable[moduleIndex];
}

const char* AM_AudioManager::getModuleName(int moduleIndex)
{
    if (moduleIndex < 0 || moduleIndex >= moduleCount)
        return nullptr;
    AM_AudioObject* module = moduleByIndex(moduleIndex);
    return module ? module->getName() : nullptr;
}

AM_AudioObject* AM_AudioManager::getModuleByName(const char* name)
{
    if (!name || !moduleTable)
        return nullptr;
    // Long and short name are tried entry by entry, so the short name of an earlier module wins
    // over the long name of a later one.
    for (int m = 0; m < moduleTableSize; ++m) {
        const AM_ModuleInfo& entry = moduleTable[m];
        const bool longMatch = sameName(entry.longName, sizeof entry.longName, name);
        if (longMatch) {
            // The first matching entry ends the search even if the tree holds no module for its
            // index; the result is then null.
            AM_AudioObject* module = mainCircuit->findByIndex(entry.moduleIndex);
            AM_STD::debugPrint("AM_AudioMan::getModuleByName found %s", module ? module->getName() : name);
            return module;
        }
        if (sameShortName(entry.shortName, name)) {
            AM_AudioObject* module = mainCircuit->findByIndex(entry.moduleIndex);
            AM_STD::debugPrint("AM_AudioMan::getModuleByName found %s (shortname)", module ? module->getName() : name);
            return module;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// State

const char* AM_AudioManager::getState(int* length)
{
    if (!paraMan) {
        if (length)
            *length = 0;
        return nullptr;
    }
    int written = 0;
    // The text stays in the parameter manager's own buffer, so callers must not free it, and must
    // copy it before anything that may rewrite it.
    const char* text = paraMan->writeState(&written, nullptr);
    if (length)
        *length = written;
    return text;
}

void AM_AudioManager::setState(char* text, int length, int mode)
{
    if (!paraMan || !text || length <= 0)
        return;
    paraMan->readState(text, length, mode);
    // Clears 64 samples for each main channel, so audio left from before the load does not stay in
    // the block buffer. With 10 channels that is 640 floats or 2560 bytes.
    if (blockBuffer)
        std::memset(blockBuffer, 0, sizeof(float) * 64 * static_cast<size_t>(mainChannels));
}

void AM_AudioManager::reloadState()
{
    int length = 0;
    const char* text = getState(&length);
    if (!text || length <= 0)
        return;
    // The reader may write into its text, and the text is the parameter manager's own buffer: read a copy.
    std::vector<char> copy(text, text + length);
    // The terminator is added for readers that expect one and is not counted in the length passed
    // on.
    copy.push_back(0);
    setState(copy.data(), length, 1);
}

void AM_AudioManager::importStateInfo() { AM_STD::debugPrint("Call to deprecated method AM_AudioMan::importStateInfo()"); }

int AM_AudioManager::addPresetAdapter(PresetAdapter* adapter)
{
    if (!adapter)
        return -1;
    // Takes the lowest free place, which keeps the used places together at the front;
    // findPresetAdapter relies on that.
    for (int i = 0; i < kPresetAdapters; ++i) {
        if (!presetAdapters[i]) {
            presetAdapters[i] = adapter;
            return i;
        }
    }
    return -1;
}

PresetAdapter* AM_AudioManager::findPresetAdapter(const char* name)
{
    if (!name)
        return nullptr;
    for (PresetAdapter* adapter : presetAdapters) {
        // The first empty place marks the end of the stored adapters.
        if (!adapter)
            break;
        if (std::strcmp(adapter->getNameText(), name) == 0)
            return adapter;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Processing control

void AM_AudioManager::setRenderMode(int mode)
{
    if (renderMode.load() == mode)
        return;
    // Stored before the message goes out, so a receiver that asks getRenderMode already sees the
    // new mode.
    renderMode.store(mode);
    AM_STD::debugPrint("AM_Message_RenderModeChanged! %d", mode);
    sendMessage(0, AM_Message_RenderModeChanged, mode, nullptr);
}

int AM_AudioManager::getDebugFlag(int index)
{
    if (index < 0 || index >= 4)
        return 0;
    return debugFlags[index].load();
}

void AM_AudioManager::setDebugFlag(int index, int value)
{
    if (index < 0 || index >= 4)
        return;
    // The side effects run before the flag is stored, because case 1 needs the old value to notice
    // the change.
    switch (index) {
    case 0:
        if (value == 1)
            pluginInfo.editorFlag = 1;
        break;
    case 1:
        // Subtracts the block latency only when the flag goes from 0 to 1, and never below zero: a
        // latency of 16 becomes 0, and sending 1 again leaves it there.
        if (value == 1 && debugFlags[1].load() == 0 && pluginInfo.latency >= kLatency)
            pluginInfo.latency -= kLatency;
        break;
    case 2:
        // Prints the list on each call, whatever the value.
        printPublishedParameters();
        break;
    default:
        break;
    }
    debugFlags[index].store(value);
}

void AM_AudioManager::printPublishedParameters()
{
    if (!paraMan)
        return;
    const int published = paraMan->getNumPublished();
    for (int i = 0; i < published; ++i) {
        const AM_ParameterInfo* record = liveRecord(getInternalIndex(i));
        if (!record)
            continue;
        // The published map and the records should mirror each other; a difference is logged and
        // the listing goes on.
        if (record->publishedIndex != i)
            AM_STD::debugPrint("WRONG! %d != %d", record->publishedIndex, i);
        const AM_ModuleInfo* module = getModuleInfo(record->moduleIndex);
        AM_AudioObject* object = moduleByIndex(record->moduleIndex);
        AM_STD::debugPrint("%d: %s:%s:\"%s\"\t\t//%s->%s", i, module ? module->shortName : "", record->shortName,
                           record->longName, object ? object->getName() : "", record->longName);
    }
}

void AM_AudioManager::rebuildModulationTables()
{
    // Cleared before the work starts, so a request that arrives during the rebuild stays set for
    // another pass. Clearing it at the end would lose that request.
    modulationDirty.store(false);
    AM_ProcessInfo* info = processInfo;
    if (!info || !paraMan)
        return;
    const int slots = info->matrixSlotCount;
    const int flagged = info->flaggedModuleCount;
    // Resetting the counts empties the lists. Old entries stay in memory, but only as many as the
    // count says are valid.
    for (int k = 0; k < flagged; ++k) {
        info->slotCountsA[k] = 0;
        info->slotCountsB[k] = 0;
    }
    // Until a slot is placed below, every list is empty: the sub-blocks' slot checks end at this word.
    info->slotListsEmpty = 1;
    for (int j = 0; j < slots; ++j) {
        AM_MatrixSlot& slot = info->matrixSlots[j];
        // Read once into a local, since another thread may change the target. The record, the
        // lists and the address below then all belong to the same parameter.
        const int target = loadShared(slot.target);
        const AM_ParameterInfo* record = liveRecord(target);
        // A skipped slot keeps its old address and range, but as it goes on no list those are not
        // reached through the lists.
        if (!record || record->baseType() != k_continuous)
            continue;
        const int targetModule = record->moduleIndex;
        // The flagged module whose subtree holds the target (list B).
        int owner = -1;
        // Walks from the target's module up through its parents and stops at the first flagged
        // one, so the innermost flagged module wins.
        for (AM_AudioObject* m = moduleByIndex(targetModule); m && owner < 0; m = m->getParentModule()) {
            const int index = m->getModuleIndex();
            for (int k = 0; k < flagged; ++k) {
                if (info->flaggedModules[k] == index) {
                    owner = k;
                    break;
                }
            }
        }
        if (owner < 0)
            continue;
        // The last flagged module, in flagged order, not beyond the target's module (list A).
        int applier = -1;
        // Needs flaggedModules in ascending order, as the loop stops at the first larger index.
        // With flagged modules 3, 8 and 12 and a target in module 10, the applier is entry 1
        // (module 8). If module 10 lies under 3 and not under 8, the owner is entry 0, so the two
        // lists can differ.
        for (int k = 0; k < flagged && info->flaggedModules[k] <= targetModule; ++k)
            applier = k;
        if (applier < 0)
            continue;
        // Each flagged module has a row of `slots` entries. With 16 slots, applier 1 and 2 entries
        // already placed, the slot goes to position 1 * 16 + 2 = 18. A slot is added at most once
        // per list, so a row cannot overflow.
        info->slotListsA[applier * slots + info->slotCountsA[applier]++] = j;
        info->slotListsB[owner * slots + info->slotCountsB[owner]++] = j;
        info->slotListsEmpty = 0;
        // Address and range are kept in the slot so that its users need no parameter look-up. They
        // are only as current as the last rebuild.
        slot.targetAddress = static_cast<float*>(paraMan->getParameterPointer(target));
        slot.minimum = record->minValue;
        slot.maximum = record->maxValue;
        // The change in value for one percent of the range: from 20 to 220 it is 2.0.
        slot.rangePercent = (record->maxValue - record->minValue) * 0.01f;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Controller pages and MIDI programs

void AM_AudioManager::selectPage(int page)
{
    if (currentPage.load() == page)
        return;
    // The page is remembered even when the product has no page parameter; only the parameter and
    // the host notifications are then left out.
    currentPage.store(page);
    AM_ParameterInfo* record = findParameter("PCore", "PAGE");
    if (!record)
        return;
    const int index = record->index;
    // The value is set before the host is told, and the parameter notification comes before the
    // page one.
    setParameterValue(index, static_cast<float>(page), false);
    callHostCallback(AM_HostNotify_ParameterChanged, index);
    callHostCallback(AM_HostNotify_PageChanged, page);
}

uint8_t* AM_AudioManager::getPageRecord(int page)
{
    AM_SharedInstance* shared = sharedInstance;
    if (shared && shared->pages) {
        // The count is limited to the size of the page array, so a wrong count cannot lead past
        // its end.
        const int count = std::clamp(shared->pageCount, 0, AM_SharedInstance::kPageSlots);
        for (int i = 0; i < count; ++i)
            if (shared->pages[i].id == page)
                return reinterpret_cast<uint8_t*>(&shared->pages[i]);
    }
    AM_STD::debugPrint("can't find page %d", page);
    return nullptr;
}

bool AM_AudioManager::selectMidiProgram(int program, char* nameOut, int nameCapacity)
{
    // Lights the MIDI activity even when no program matches.
    storeShared(midiActivity, 1.0f);
    AM_SharedInstance* shared = sharedInstance;
    if (!shared)
        return false;
    // Raised before the bank list is loaded and lowered only on return, so the count covers the
    // whole time the list and its entries are in use.
    ProgramSelection selection;
    const AM_MidiBankList* banks = shared->bankList.load();
    if (!banks)
        return false;
    // Read once, so a bank select that arrives during the search does not mix two banks.
    const int bank = currentMidiBank.load();
    for (const AM_MidiBankEntry& entry : banks->entries) {
        if (entry.bank != bank || entry.program != program)
            continue;
        if (nameOut && nameCapacity > 0) {
            // Cuts the name to leave room for the terminator: with a capacity of 8, a name of 12
            // characters gives 7 characters and the zero.
            const size_t length = std::min(std::strlen(entry.name), static_cast<size_t>(nameCapacity - 1));
            std::memcpy(nameOut, entry.name, length);
            nameOut[length] = 0;
        }
        // A matching entry without packed data, or a manager without a sink, still fills in the
        // name and returns true. Nothing is loaded in that case.
        if (parameterSink && entry.packed)
            parameterSink->selectProgram(entry.packed.get());
        return true;
    }
    // No entry matched; nameOut is left as the caller passed it.
    return false;
}
