/*
 * Runs a set of child modules as one audio module and offers their switches, a routing choice and
 * a few standard controls as parameters. Adding children fixes how many run records are needed;
 * initState then lays out the records, a cached plan, the switch table and the run list in one
 * state block. Control calls edit the run list or a record's state word atomically and raise a
 * change count. A full processing pass glides the controllers, applies modulation, runs the
 * children from the plan or by a fresh walk, and takes the modulation back.
 */
#include "AudioModulesFrame/AM_CircuitObject.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include <xmmintrin.h>

namespace {

// The position in this table is the local index and also the StandardParameter value. The three
// must stay in step, because describeParameter indexes the table directly while
// getParameterAddress and parameterChanged go by the enumerators.
const AM_ParameterInfo kStandardParameters[3] = {
    {0, "CcOp", "Output", k_continuous, 0.0f, 200.0f, 100.0f, 0x7, -1, 0, -1},
    {1, "RnDm", "Random", k_continuous, 0.0f, 100.0f, 10.0f, 0x403, -1, 1, -1},
    {2, "RnDmB", "Randomize", k_integer, 0.0f, 1.0f, 0.0f, 0x1480, -1, 2, -1},
};
// The maximum given here is replaced in describeParameter by the number of choices minus one, so
// five choices give a range of 0 to 4.
const AM_ParameterInfo kRoutingParameter = {0, "CrcR", "Circuit Routing", k_integer, 0.0f, 0.0f, 0.0f, 0x84,
                                            -1, 0, -1};
const AM_ParameterInfo kActiveParameter = {0, "", "", k_integer, 0.0f, 1.0f, 1.0f, 0x884, -1, 0, -1};
const AM_ParameterInfo kSyncParameter = {0, "CiTr", "Sync Trigger", k_integer, 0.0f, 1.0f, 1.0f, 0x2104,
                                         -1, 0, -1};

enum StandardParameter { kOutput = 0, kRandom = 1, kRandomize = 2 };

struct ControllerSource {
    const char* name;
    int32_t kind;
};
// The order is a contract: receiveMidiEvent stores targets under these same positions, and
// glideControllers writes position k to modulation buffer firstBuffer + k.
const ControllerSource kControllerSources[4] = {
    {"ModWhl", 0x60000}, {"PitchW", 0x50001}, {"Breath", 0x70000}, {"Xpress", 0x70000}};

// Sub-blocks are counted in groups of 16 samples, at most 64 / 16 = 4 of them. A group spans four
// control steps, so group 2 starts at sample 32 and at control step 8.
constexpr int kGroupSamples = 16;
constexpr int kChannelFloats = 64;  // one channel of the block and scratch buffers
constexpr int kControlSteps = 16;   // values per modulation buffer (one per 4 samples)
constexpr int kMaxGroups = kChannelFloats / kGroupSamples;

int32_t loadWord(int32_t& word) { return std::atomic_ref<int32_t>(word).load(std::memory_order_acquire); }

// The modulation-slot list (A or B) of the engine's flagged index, bounded by the slot count; null when none.
const int32_t* slotList(const int32_t* counts, const int32_t* lists, int flaggedIndex, const AM_ProcessInfo* info,
                        int& count)
{
    count = 0;
    if (!counts || !lists || !info->matrixSlots || flaggedIndex < 0 || flaggedIndex >= info->flaggedModuleCount)
        return nullptr;
    count = std::clamp(counts[flaggedIndex], 0, info->matrixSlotCount);
    // Each flagged module owns a row of matrixSlotCount entries, whatever its own count is. With 8
    // slots, the row of index 2 starts at entry 16.
    return lists + static_cast<long>(flaggedIndex) * info->matrixSlotCount;
}

bool validBuffer(int index, const AM_ProcessInfo* info) { return index >= 0 && index < info->modBufferCount; }

} // namespace

// Writes the four controller sources that are not at their targets into their modulation buffers, one value per
// 4 samples. The slope is set from the size of a jump when it starts: the larger the jump, the steeper (and
// quicker) the glide.
void AM_CircuitObject::glideControllers(AM_CircuitControllers* controllers, int firstBuffer, int f, int n,
                                        AM_ProcessInfo* info)
{
    for (int k = 0; k < 4; ++k) {
        const int buffer = firstBuffer + k;
        if (buffer < 0 || buffer >= info->modBufferCount)
            continue;
        const float a = controllers->target[k];
        float b = controllers->current[k];
        float c = controllers->slope[k];
        // A controller at rest costs nothing and leaves its buffer as the last glide wrote it.
        if (a == b)
            continue;
        // Zero marks a jump that has no slope yet. The slope is the change per control step of 4
        // samples. At 48000 Hz a jump of 0.5 gives d = 0.275 and a slope of about 0.00165, so it
        // takes some 302 steps or 1210 samples; a jump of 1 gives 0.4 per step and is over within
        // one group.
        if (c == 0.0f) {
            const float jump = a - b;
            const float d = (1.05f - std::fabs(jump)) * 0.5f;
            c = info->invSampleRate * 12.0f * jump / (d * d);
        }
        // A glide that would pass its target within this call jumps to it instead, and the zero
        // slope fills all n groups with the target value. A slope that is not finite, as when the
        // jump is exactly 1.05 and d is 0, ends the same way.
        const float end = b + c * 4.0f * static_cast<float>(n);
        if (!std::isfinite(c) || (c > 0.0f && end > a) || (c < 0.0f && end < a)) {
            b = a;
            c = 0.0f;
        }
        float* out = info->modBuffers + buffer * kControlSteps;
        for (int g = 0; g < n; ++g) {
            float* step = out + (f + g) * 4;
            step[0] = b + c;
            step[1] = b + 2.0f * c;
            step[2] = b + 3.0f * c;
            step[3] = b + 4.0f * c;
            // The fourth step of a group is the starting point of the next, so the ramp has no
            // seam between groups or between calls.
            b += 4.0f * c;
        }
        controllers->current[k] = b;
        controllers->slope[k] = c;
    }
}

// Applies the slots of list A at the call's last control step.
void AM_CircuitObject::applySlotList(int flaggedIndex, int f, int n, AM_ProcessInfo* info)
{
    int count = 0;
    const int32_t* list = slotList(info->slotCountsA, info->slotListsA, flaggedIndex, info, count);
    if (!list || !info->modBuffers)
        return;
    // Targets get one value for the whole sub-block, taken at its end: f = 1 and n = 2 cover
    // control steps 4 to 11, so step is 11.
    const int step = (f + n) * 4 - 1;
    for (int j = 0; j < count; ++j) {
        const int s = list[j];
        if (s < 0 || s >= info->matrixSlotCount)
            continue;
        AM_MatrixSlot& slot = info->matrixSlots[s];
        // A slot skipped here keeps its applied flag clear if it was clear, and takeBackSlotList
        // then leaves its target alone.
        if (!slot.targetAddress || !validBuffer(slot.source, info))
            continue;
        std::atomic_ref<float> target(*slot.targetAddress);
        const float base = target.load(std::memory_order_relaxed);
        float w = 0.0f;
        float via = 0.0f;
        // The via source scales the depth by a percentage. With viaDepth 50 the factor runs from
        // 0.5 at via 0 to 1 at via 1; without a via source w stays 0 and the factor is 1. A
        // viaSource of 0 counts as none, although buffer 0 is accepted as the main source.
        if (slot.viaSource > 0 && validBuffer(slot.viaSource, info)) {
            w = slot.viaDepth * 0.01f;
            via = info->modBuffers[slot.viaSource * kControlSteps + step];
        }
        const float source = info->modBuffers[slot.source * kControlSteps + step];
        float value = base + slot.rangePercent * slot.depth * (1.0f - w + w * via) * source;
        value = std::fmin(std::fmax(value, slot.minimum), slot.maximum); // a NaN becomes the minimum
        // Both values are kept for takeBackSlotList: the modulated value to recognise an untouched
        // target, the base value to put back.
        slot.baseValue = base;
        target.store(value, std::memory_order_relaxed);
        slot.modulatedValue = value;
        slot.applied = 1;
    }
}

// Takes the modulation back (list B, last to first): a target changed meanwhile by someone else keeps that value.
void AM_CircuitObject::takeBackSlotList(int flaggedIndex, AM_ProcessInfo* info)
{
    int count = 0;
    const int32_t* list = slotList(info->slotCountsB, info->slotListsB, flaggedIndex, info, count);
    if (!list)
        return;
    // Backwards, because slots may share a target. If one slot takes it from 10 to 12 and the next
    // from 12 to 15, undoing the second restores 12, which is what the first expects before it
    // restores 10. Forwards, the first would find 15 and give up, leaving the target at 12.
    for (int j = count - 1; j >= 0; --j) {
        const int s = list[j];
        if (s < 0 || s >= info->matrixSlotCount)
            continue;
        AM_MatrixSlot& slot = info->matrixSlots[s];
        if (slot.applied && slot.targetAddress) {
            float expected = slot.modulatedValue;
            std::atomic_ref<float>(*slot.targetAddress)
                .compare_exchange_strong(expected, slot.baseValue, std::memory_order_relaxed);
        }
        // Cleared even when the exchange failed, so that a stale base value is not written back by
        // a later call.
        slot.applied = 0;
    }
}



AM_CircuitObject::AM_CircuitObject(AM_AudioMan* owner, const char* name, int channels, int offset)
    : AM_AudioObject(owner, name), channelsAvailable(channels), circuitChannelOffset(offset)
{
    configure(AM_ModuleFlag_MidiListener | AM_ModuleFlag_Flagged, 3, channels, 4, 4);
    setChannelOffset(offset);
    // Children take this count in addModule, so modules under a circuit have a channel count in the module table.
    setNumChannels(channels);
}

AM_CircuitObject::~AM_CircuitObject() { delete[] parameterRecords; }

int AM_CircuitObject::getVoiceDataSize() { return static_cast<int>(sizeof(AM_CircuitControllers)); }

// Must add up the same arrays that initState places behind the state. The total depends on the
// children added so far, so a size asked for before the last addModule is too small.
int AM_CircuitObject::getStateSize()
{
    return static_cast<int>(sizeof(AM_CircuitState) + sizeof(AM_ModuleRunRecord) * numRunRecords +
                            sizeof(AM_CircuitPlanEntry) * numRunRecords +
                            sizeof(AM_CircuitActiveEntry) * switchModules.size() + sizeof(int32_t) * numRunRecords);
}

// Local indices run in a fixed order: standard parameters, routing, switches, sync trigger, with
// absent groups closing up. With routing, two switches and the sync trigger they are 0 to 2, 3, 4
// to 5 and 6; without the standard parameters they become 0, 1 to 2 and 3.
int AM_CircuitObject::getRoutingIndex() const { return routingChoices > 0 ? standardParameters : -1; }

int AM_CircuitObject::getFirstSwitchIndex() const { return standardParameters + (routingChoices > 0 ? 1 : 0); }

int AM_CircuitObject::getSyncTriggerIndex() const
{
    return syncTriggerEnabled ? getFirstSwitchIndex() + getNumActiveSwitches() : -1;
}

bool AM_CircuitObject::describeParameter(int localIndex, AM_ParameterInfo& out) const
{
    if (localIndex < 0)
        return false;
    const int firstSwitch = getFirstSwitchIndex();
    if (localIndex < standardParameters) {
        out = kStandardParameters[localIndex];
    } else if (localIndex == getRoutingIndex()) {
        out = kRoutingParameter;
        out.maxValue = static_cast<float>(routingChoices - 1);
    } else if (localIndex >= firstSwitch && localIndex < firstSwitch + getNumActiveSwitches()) {
        out = kActiveParameter;
        // "#" and up to 6 characters of the module's short name; "Active " and those characters.
        const char* moduleShort = switchModules[static_cast<size_t>(localIndex - firstSwitch)]->getShortName();
        const size_t length = AM_Utf8::fitPrefix(moduleShort, std::strlen(moduleShort), 6);
        // The copies below bring no terminator with them, so the zeroed field has to supply it.
        // The template's own text is wiped at the same time.
        std::memset(out.shortName, 0, sizeof out.shortName);
        out.shortName[0] = '#';
        std::memcpy(out.shortName + 1, moduleShort, length);
        std::memset(out.longName, 0, sizeof out.longName);
        std::memcpy(out.longName, "Active ", 7);
        std::memcpy(out.longName + 7, moduleShort, length);
    } else if (localIndex == getSyncTriggerIndex()) {
        out = kSyncParameter;
    } else {
        return false;
    }
    out.index = localIndex;
    out.localIndex = localIndex;
    out.moduleIndex = -1;
    out.publishedIndex = -1;
    return true;
}

const AM_ParameterInfo* AM_CircuitObject::getParameterDescriptor(int localIndex)
{
    if (parameterRecords && localIndex >= 0 && localIndex < parameterRecordCount)
        return &parameterRecords[localIndex];
    // Before set-up the records are described from the configuration as it stands.
    return describeParameter(localIndex, scratchRecord) ? &scratchRecord : nullptr;
}

int AM_CircuitObject::getValueNames(int localIndex, const AM_ValueName** names)
{
    // Without routing, getRoutingIndex returns -1, which would match a local index of -1; the
    // second test rules that out.
    if (localIndex != getRoutingIndex() || localIndex < 0 || !routingNames)
        return 0;
    if (names)
        *names = routingNames;
    return routingChoices;
}

void* AM_CircuitObject::getParameterAddress(int localIndex)
{
    // Besides guarding the state, this keeps a negative index from matching the -1 that
    // getRoutingIndex and getSyncTriggerIndex return for an absent parameter.
    if (!state || localIndex < 0)
        return nullptr;
    if (localIndex < standardParameters) {
        switch (localIndex) {
        case kOutput: return &state->output;
        case kRandom: return &state->random;
        default: return &state->randomize;
        }
    }
    if (localIndex == getRoutingIndex())
        return &state->routing;
    const int firstSwitch = getFirstSwitchIndex();
    // The address lies inside the state block, so it is valid only as long as that block and
    // changes if initState is run on another one.
    if (localIndex >= firstSwitch && localIndex < firstSwitch + getNumActiveSwitches())
        return &state->activeTable[localIndex - firstSwitch].value;
    if (localIndex == getSyncTriggerIndex())
        return &state->syncTrigger;
    return nullptr;
}

bool AM_CircuitObject::addModule(AM_AudioObject* module)
{
    if (!module)
        return false;
    const int needed = module->getNumChannelsNeeded();
    if (needed > channelsAvailable) {
        AM_STD::debugPrint("CIRCUIT ERROR: AudioObject %s needs more Channels than available!\n", module->getName());
        return false;
    }
    AM_AudioObject::addModule(module);
    // With split channels, a module flagged for it is run once per channel set: 8 channels and a
    // module needing 2 give 4 copies and 4 run records. A module that needs no channels is treated
    // as needing one here, which avoids a division by zero.
    if (splitChannels && (module->flags & AM_ModuleFlag_Split)) {
        const int copyCount = channelsAvailable / std::max(needed, 1);
        module->setCopies(copyCount);
        numRunRecords += copyCount;
    } else {
        numRunRecords += 1;
    }
    if (module->flags & AM_ModuleFlag_Switchable) {
        // Switch parameters follow the order in which modules were added, so adding one later also
        // moves the index of the sync trigger up by one.
        switchModules.push_back(module);
        numParameters += 1;
    }
    return true;
}

// Read by addModule when it counts run records and again by initState when it builds them. It
// therefore has to be set before the first child is added and left alone afterwards, or the two
// counts disagree.
void AM_CircuitObject::setSplitChannels(bool on) { splitChannels = on; }

void AM_CircuitObject::enableSyncTrigger()
{
    // A second call must not add a parameter that has no record.
    if (syncTriggerEnabled)
        return;
    syncTriggerEnabled = true;
    numParameters += 1;
}

// Moves the remaining parameters down to start at index 0, so it belongs before initState, which
// freezes the descriptors. Returns how many were taken out; a second call returns 0.
int AM_CircuitObject::removeStandardParameters()
{
    if (standardParameters == 0)
        return 0;
    const int removed = standardParameters;
    standardParameters = 0;
    numParameters -= removed;
    return removed;
}

void AM_CircuitObject::enableRouting(int choices)
{
    if (choices <= 0)
        return;
    // Only the first call adds a parameter. Later calls just change the number of choices, and
    // descriptors already built by initState keep the old maximum.
    if (routingChoices == 0)
        numParameters += 1;
    routingChoices = choices;
}

void AM_CircuitObject::setRoutingNames(const AM_ValueName* names) { routingNames = names; }
void AM_CircuitObject::setProcessVariant(int variant) { processVariant = variant; }

// Linear search over the built records. For a module with several copies this is the record of its
// first copy, and -1 also covers a circuit without state.
int AM_CircuitObject::firstRecordOf(const AM_AudioObject* module) const
{
    if (!state)
        return -1;
    for (int i = 0; i < state->recordCount; ++i)
        if (state->records[i].module == module)
            return i;
    return -1;
}

AM_ModuleRunRecord* AM_CircuitObject::getRunRecord(int recordIndex) const
{
    if (!state || recordIndex < 0 || recordIndex >= state->recordCount)
        return nullptr;
    return &state->records[recordIndex];
}

void AM_CircuitObject::initState(AM_ProcessInfo* info)
{
    // Kept because receiveMessage later has to ask children for their callbacks without being
    // given a process info.
    savedInfo = info;

    // The descriptors are rebuilt on each call, so pointers handed out earlier by
    // getParameterDescriptor no longer hold.
    delete[] parameterRecords;
    // The sync trigger is last when present, so its index plus one is the count; otherwise the
    // parameters end with the last switch.
    parameterRecordCount = getSyncTriggerIndex() >= 0 ? getSyncTriggerIndex() + 1
                                                      : getFirstSwitchIndex() + getNumActiveSwitches();
    parameterRecords = new AM_ParameterInfo[static_cast<size_t>(parameterRecordCount)]();
    for (int i = 0; i < parameterRecordCount; ++i)
        describeParameter(i, parameterRecords[i]);
    syncTriggerIndex = getSyncTriggerIndex();

    if (!stateMemory)
        return;
    // From here the block is carved up in the order getStateSize adds it: state, run records,
    // plan, switch table, run list. An array added or resized in one place must follow in the
    // other, or the run list ends up beyond the block.
    state = new (stateMemory) AM_CircuitState();
    uint8_t* next = stateMemory + sizeof(AM_CircuitState);
    state->records = reinterpret_cast<AM_ModuleRunRecord*>(next);
    next += sizeof(AM_ModuleRunRecord) * numRunRecords;
    state->plan = reinterpret_cast<AM_CircuitPlanEntry*>(next);
    next += sizeof(AM_CircuitPlanEntry) * numRunRecords;
    state->activeTable = reinterpret_cast<AM_CircuitActiveEntry*>(next);
    next += sizeof(AM_CircuitActiveEntry) * switchModules.size();
    state->runList = reinterpret_cast<int32_t*>(next);
    for (int i = 0; i < numRunRecords; ++i)
        new (&state->records[i]) AM_ModuleRunRecord();
    // A record index of -1 means no record is tied to the switch, and parameterChanged then does
    // nothing. With split channels the entries stay this way.
    for (size_t k = 0; k < switchModules.size(); ++k)
        state->activeTable[k] = {0, -1};
    state->recordCount = numRunRecords;
    state->firstModBuffer = firstTriggerIndex;
    state->flaggedIndex = flaggedIndex;
    state->processVariant = processVariant;

    int built = 0;
    // Both loops stop at numRunRecords, the size the arrays were laid out for, even if the
    // children now ask for more records.
    for (AM_AudioObject* child = getFirstChildModule(); child && built < numRunRecords;
         child = child->getNextModule()) {
        const bool split = splitChannels && (child->flags & AM_ModuleFlag_Split);
        const int recordsOfChild = split ? child->getCopies() : 1;
        for (int k = 0; k < recordsOfChild && built < numRunRecords; ++k) {
            AM_ModuleRunRecord& record = state->records[built];
            // Copies of a split module have voice data of their own but share the module's state
            // memory.
            record.voiceData = child->getVoiceData(split ? k : 0);
            record.state = child->getStateMemory();
            record.module = child;
            record.callback = child->getProcessCallback(info);
            int offset = circuitChannelOffset;
            // Copy k works on its own channels: for a module that needs 2, copies 0, 1 and 2 start
            // at channels 0, 2 and 4. In split mode the circuit's own offset is not used, and an
            // unsplit child starts at channel 0.
            if (splitChannels)
                offset = split ? k * child->getNumChannelsNeeded() : 0;
            record.inputOffset = static_cast<uint8_t>(offset);
            record.outputOffset = static_cast<uint8_t>(offset);
            record.stateWord = 3;
            // The run list starts out as the order of the children; setRunListLength and setModule
            // can replace it later.
            state->runList[built] = built;
            ++built;
        }
    }
    if (splitChannels && built < numRunRecords)
        AM_STD::debugPrint("ERROR: %d CircuitModules set up, %d expected\n", built, numRunRecords);
    // Only the records that were built are run.
    state->runListLength = built;

    // Has to come after the records are built, since firstRecordOf searches them by module.
    if (!splitChannels)
        for (size_t k = 0; k < switchModules.size(); ++k)
            state->activeTable[k] = {0, firstRecordOf(switchModules[k])};
}

// Shortens or restores the run list without touching its entries. Setting 0 and then calling
// setModule once per module builds a new order. The clamp keeps readers inside the list, which has
// recordCount entries.
void AM_CircuitObject::setRunListLength(int n)
{
    if (!state)
        return;
    std::atomic_ref<int32_t>(state->runListLength).store(std::clamp(n, 0, state->recordCount),
                                                         std::memory_order_release);
    noteRunChange();
}

void AM_CircuitObject::noteRunChange()
{
    // Call this after the change itself. The release order means that a thread which acquires the
    // new count also sees the writes made before it.
    if (state)
        std::atomic_ref<uint32_t>(state->changeCount).fetch_add(1, std::memory_order_release);
}

bool AM_CircuitObject::setModule(const char* name, int inputOffset, int outputOffset)
{
    AM_AudioObject* child = getFirstChildModule();
    AM_AudioObject* module = (child && name) ? child->findByName(name) : nullptr;
    const int recordIndex = module ? firstRecordOf(module) : -1;
    // The list must have room for one more entry, so right after initState, with all records
    // listed, setModule fails until the length has been reduced.
    const int length = state ? loadWord(state->runListLength) : 0;
    const bool offsetsFit = inputOffset >= 0 && inputOffset <= 255 && outputOffset >= 0 && outputOffset <= 255;
    // The state is not null by the time the last test reads it: without state, firstRecordOf has
    // returned -1 and the first test ends the evaluation.
    if (recordIndex < 0 || !offsetsFit || length >= state->recordCount) {
        AM_STD::debugPrint("AM_CircuitObject::setModule( '%s' ) failed\n", name ? name : "");
        return false;
    }
    AM_ModuleRunRecord& record = state->records[recordIndex];
    // The offsets belong to the record, not to the list entry, so naming a module twice makes both
    // entries run with the offsets of the later call.
    record.inputOffset = static_cast<uint8_t>(inputOffset);
    record.outputOffset = static_cast<uint8_t>(outputOffset);
    // The entry is written before the length is released, so a walk that sees the longer list also
    // finds a valid index in its last place.
    std::atomic_ref<int32_t>(state->runList[length]).store(recordIndex, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(state->runListLength).store(length + 1, std::memory_order_release);
    noteRunChange();
    return true;
}

// Flips the active bit and starts or reverses the fade in a single exchange, so the processing
// side cannot see one without the other. Returns false if the record is already in the wanted
// position, which lets callers skip the follow-up work.
bool AM_CircuitObject::switchRecord(AM_ModuleRunRecord& record, bool on)
{
    std::atomic_ref<int32_t> word(record.stateWord);
    int32_t old = word.load(std::memory_order_acquire);
    for (;;) {
        if (((old & AM_RunState_Active) != 0) == on)
            return false;
        // Mirroring the counter lets a fade that is reversed half-way continue from the gain it had reached.
        const int counter = AM_RunCounterFull - std::min(AM_runCounter(old), AM_RunCounterFull);
        const int32_t updated = (old & ~(AM_RunState_Active | AM_RunCounterMask)) | (on ? AM_RunState_Active : 0) |
                                (counter << AM_RunCounterShift);
        // On failure the exchange reloads old, so the direction test and the mirrored counter are
        // worked out again from the current word.
        if (word.compare_exchange_weak(old, updated, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

void AM_CircuitObject::parameterChanged(int* localIndex, float* value, float* extra)
{
    static_cast<void>(extra);
    if (!localIndex || !value)
        return;
    const int index = *localIndex;
    if (index >= 0 && index < standardParameters) {
        // Only a value other than zero triggers a randomizing pass. Its amount is the Random
        // parameter, or that parameter's default of 10 while there is no state.
        if (index == kRandomize && *value != 0.0f) {
            AM_STD::debugPrint("randomizing...\n");
            randomizeTree(state ? state->random : kStandardParameters[kRandom].defaultValue);
        }
        return;
    }
    if (index >= 0 && index == getRoutingIndex()) {
        if (audioMan)
            audioMan->routingChanged(this, static_cast<int>(*value));
        return;
    }
    if (index >= 0 && index == getSyncTriggerIndex())
        return;
    const int switchIndex = index - getFirstSwitchIndex();
    if (switchIndex < 0 || switchIndex >= getNumActiveSwitches()) {
        AM_STD::debugPrint("FATAL ERROR: AM_CircuitObject got bypass info for non-existing Module\n");
        return;
    }
    if (!state)
        return;
    const int recordIndex = state->activeTable[switchIndex].recordIndex;
    if (recordIndex < 0 || recordIndex >= state->recordCount)
        return;
    // The value is truncated, so anything between 0 and 1, such as 0.9, still counts as off.
    const bool on = static_cast<int>(*value) != 0;
    AM_ModuleRunRecord& record = state->records[recordIndex];
    if (!switchRecord(record, on))
        return;
    noteRunChange();
    // A module is reset only on a real change from off to on, since an unchanged switch has
    // already returned above.
    if (on && record.module)
        record.module->reset();
    AM_AudioObject* const* linked = nullptr;
    // Linked modules follow the switch to the same position. Each goes through switchRecord, so
    // one that is already there keeps its fade undisturbed.
    const int linkedCount = record.module ? record.module->getLinkedModules(&linked) : 0;
    for (int i = 0; i < linkedCount && linked; ++i) {
        const int other = firstRecordOf(linked[i]);
        if (other > 0 && switchRecord(state->records[other], on))
            noteRunChange();
    }
}

AM_ProcessCallback AM_CircuitObject::getProcessCallback(AM_ProcessInfo*) { return processCircuit; }

void AM_CircuitObject::getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out)
{
    if (!out)
        return;
    // The zero fill also terminates the name, since the copy below leaves the terminator out.
    std::memset(out, 0, sizeof *out);
    if (sourceIndex >= 0 && sourceIndex < 4) {
        std::memcpy(out->name, kControllerSources[sourceIndex].name, std::strlen(kControllerSources[sourceIndex].name));
        out->kindFlags = kControllerSources[sourceIndex].kind;
    } else {
        AM_STD::sprintv(out->name, sizeof out->name, "%s %d", fullName, sourceIndex);
        out->kindFlags = 0xa0000;
    }
    out->units = 1;
}

void AM_CircuitObject::randomize(float amount)
{
    // While the standard parameters are present the call ends here and does not reach the base
    // class; randomizing then starts from the Randomize parameter in parameterChanged.
    if (standardParameters == 0)
        AM_AudioObject::randomize(amount);
}

bool AM_CircuitObject::isActive(int index)
{
    AM_AudioObject* up = getParentModule();
    const bool parentSays = up ? up->isActive(moduleIndex) : true;
    // An inactive parent overrides everything below it. Index 0 and the circuit's own index ask
    // about the circuit itself, so the parent's answer is the whole answer.
    if (!parentSays || index == 0 || index == moduleIndex)
        return parentSays;
    if (!state)
        return false;
    const int length = std::clamp(loadWord(state->runListLength), 0, state->recordCount);
    for (int r = 0; r < length; ++r) {
        const int recordIndex = loadWord(state->runList[r]);
        if (recordIndex < 0 || recordIndex >= state->recordCount)
            continue;
        AM_ModuleRunRecord& record = state->records[recordIndex];
        // The first listed record of the module decides, so for a split module the other copies
        // are not consulted. A module that is not in the run list counts as inactive.
        if (record.module && record.module->getModuleIndex() == index)
            return (loadWord(record.stateWord) & AM_RunState_Active) != 0;
    }
    return false;
}

int AM_CircuitObject::receiveMidiEvent(int type, int index, float value, float data, uint32_t offset)
{
    static_cast<void>(data);
    static_cast<void>(offset);
    auto* controllers = static_cast<AM_CircuitControllers*>(getVoiceData(0));
    if (!controllers)
        return 0;
    int source = -1;
    if (type == AM_MidiEvent_ModWheel)
        source = 0;
    else if (type == AM_MidiEvent_PitchBend)
        source = 1;
    else if (type == AM_MidiEvent_Controller && index == 2)
        source = 2;
    else if (type == AM_MidiEvent_Controller && index == 11)
        source = 3;
    if (source >= 0) {
        // Only the target is set here. The current value moves towards it in glideControllers, so
        // a controller event does not step the modulation buffer at once.
        controllers->target[source] = value;
        controllers->slope[source] = 0.0f; // the next sub-block computes a slope for the new jump
    }
    return 0;
}

void AM_CircuitObject::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_RefreshProcessCallbacks && state) {
        // The data names the module (or its state memory); null refreshes every record.
        for (int i = 0; i < state->recordCount; ++i) {
            AM_ModuleRunRecord& record = state->records[i];
            if (!record.module)
                continue;
            if (data && data != record.module && data != record.state)
                continue;
            std::atomic_ref<AM_ProcessCallback>(record.callback)
                .store(record.module->getProcessCallback(savedInfo), std::memory_order_release);
        }
        // The plan holds copies of the callbacks, so without this it could go on calling the old
        // ones.
        noteRunChange();
    }
    AM_AudioObject::receiveMessage(sender, message, value, data);
}

void AM_CircuitObject::crossfade(AM_ModuleRunRecord& record, int32_t stateWord, int f, int n, AM_ProcessInfo* info)
{
    AM_AudioObject* module = record.module;
    const int channels = module ? module->getNumChannelsNeeded() : 0;
    float* block = info->blockBuffer;
    float* scratch = info->scratchBuffer;
    // If a buffer is absent there is nothing to blend, but the child still runs and its counter
    // still runs down, so the switch completes without a fade.
    const int fadeChannels = (block && scratch) ? std::clamp(channels, 0, info->scratchChannels) : 0;
    const int start = f * kGroupSamples;
    const int samples = n * kGroupSamples;

    // The dry signal has to be saved before the child runs, because the child may write over its
    // input. It comes from the input offset, while the blend further down goes to the output
    // offset.
    for (int c = 0; c < fadeChannels; ++c)
        std::memcpy(scratch + c * kChannelFloats + start, block + (record.inputOffset + c) * kChannelFloats + start,
                    sizeof(float) * static_cast<size_t>(samples));

    AM_ProcessCallback callback = std::atomic_ref<AM_ProcessCallback>(record.callback).load(std::memory_order_acquire);
    if (callback) {
        // The callback receives pointers to locals, so whatever it does to them cannot disturb the
        // fade arithmetic below.
        int first = f;
        int count = n;
        callback(&first, &count, &record, info);
    }

    // The counter is the number of 16-sample groups left in the fade, in either direction.
    // Switching on from 511 with n = 4 moves the gain from 0 to 4/511, about 0.008, over 64
    // samples; a full fade takes 511 groups or 8176 samples, about 170 ms at 48000 Hz.
    const int counter = std::min(AM_runCounter(stateWord), AM_RunCounterFull);
    const int counterAfter = std::max(counter - n, 0);
    const float e = static_cast<float>(counter) * (1.0f / 511.0f);
    const float eAfter = static_cast<float>(counterAfter) * (1.0f / 511.0f);
    const bool on = (stateWord & AM_RunState_Active) != 0;
    const float gainStart = on ? 1.0f - e : e;
    const float gainStep = (on ? e - eAfter : eAfter - e) * (1.0f / static_cast<float>(samples));
    for (int c = 0; c < fadeChannels; ++c) {
        float* wet = block + (record.outputOffset + c) * kChannelFloats + start;
        const float* dry = scratch + c * kChannelFloats + start;
        float gain = gainStart;
        for (int i = 0; i < samples; ++i) {
            // Gain 0 gives the saved dry signal and gain 1 the child's output, so a child that is
            // fully off leaves its input passing through.
            wet[i] = (wet[i] - dry[i]) * gain + dry[i];
            gain += gainStep;
        }
    }

    // Count the groups off the word as it is now: a switch made meanwhile keeps its bit and mirrored counter.
    std::atomic_ref<int32_t> word(record.stateWord);
    int32_t old = word.load(std::memory_order_acquire);
    for (;;) {
        const int left = std::max(std::min(AM_runCounter(old), AM_RunCounterFull) - n, 0);
        const int32_t updated = (old & ~AM_RunCounterMask) | (left << AM_RunCounterShift);
        if (word.compare_exchange_weak(old, updated, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
}

// Tells whether a child can be left out of the plan: it must be flagged as trigger driven, not
// flagged as always active, and have no bit set among its own triggers. A child without triggers
// is never idle by this test.
bool AM_CircuitObject::idleByTriggers(const AM_AudioObject* module, const uint32_t words[2])
{
    if (!module || (module->getFlags() & (AM_ModuleFlag_TriggerActive | AM_ModuleFlag_AlwaysActive)) !=
                       AM_ModuleFlag_TriggerActive)
        return false;
    const int count = module->getNumTriggers();
    if (count <= 0)
        return false;
    // The bit test takes floats, so the words are reinterpreted bit for bit; a numeric conversion
    // would change the bits.
    const float asFloats[2] = {std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1])};
    for (int t = 0; t < count; ++t)
        if (AM_isTriggerBitSet(asFloats, module->getFirstTriggerIndex() + t))
            return false;
    return true;
}

// Runs the listed children once and records on the way which of them a later sub-block could call
// directly. The version comes from the caller and not from a fresh read at the end, so a change
// made during the walk does not get stamped as already covered.
void AM_CircuitObject::walkRunList(AM_CircuitState* circuit, uint32_t version, int f, int n, AM_ProcessInfo* info)
{
    int planned = 0;
    bool fading = false;
    // Read before the first child runs: a bit set meanwhile differs from these and makes the next sub-block walk.
    const uint32_t triggers[2] = {triggerBits(info, 0), triggerBits(info, 1)};
    bool byTriggers = false;
    const int length = std::clamp(loadWord(circuit->runListLength), 0, circuit->recordCount);
    for (int r = 0; r < length; ++r) {
        const int recordIndex = std::atomic_ref<int32_t>(circuit->runList[r]).load(std::memory_order_relaxed);
        // A bad entry is skipped and the rest of the list still runs.
        if (recordIndex < 0 || recordIndex >= circuit->recordCount)
            continue;
        AM_ModuleRunRecord& child = circuit->records[recordIndex];
        const int32_t word = loadWord(child.stateWord);
        // The counter is tested before the active bit, so a child that was switched off keeps
        // running until its fade-out is finished. After that neither branch applies and it is no
        // longer called.
        if (AM_runCounter(word) > 0) {
            crossfade(child, word, f, n, info);
            fading = true;
        } else if (word & AM_RunState_Active) {
            AM_ProcessCallback callback =
                std::atomic_ref<AM_ProcessCallback>(child.callback).load(std::memory_order_acquire);
            if (callback) {
                // The run list is at most recordCount long, the plan's size. A child idle under these trigger
                // words is called by the walk as ever, but the plan leaves it out.
                if (idleByTriggers(child.module, triggers))
                    byTriggers = true;
                else
                    circuit->plan[planned++] = {callback, &child};
                int first = f;
                int count = n;
                callback(&first, &count, &child, info);
            }
        }
    }
    // A crossfade counts down on every sub-block: only a walk without one is worth keeping.
    circuit->planLength = fading || byTriggers ? -1 : planned;
    circuit->planCount = planned;
    circuit->planVersion = version;
    circuit->planByTriggers = !fading && byTriggers ? 1 : 0;
    circuit->planTriggers[0] = triggers[0];
    circuit->planTriggers[1] = triggers[1];
}

void AM_CircuitObject::processCircuit(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                      AM_ProcessInfo* info)
{
    if (!firstGroup || !groupCount || !record || !info || !record->state)
        return;
    const int f = *firstGroup;
    const int n = *groupCount;
    // A sub-block is at most 64 samples: every buffer below holds exactly that much.
    if (f < 0 || n <= 0 || f + n > kMaxGroups)
        return;
    runSubBlock(f, n, record, info);
}

// Checks nothing itself: the pointers must not be null and the group range must already satisfy
// the limits that processCircuit enforces.
void AM_CircuitObject::runSubBlockOutOfLine(const int* firstGroup, const int* groupCount, AM_ModuleRunRecord* record,
                                            AM_ProcessInfo* info)
{
    runSubBlock(*firstGroup, *groupCount, record, info);
}

void AM_CircuitObject::walkCircuit(AM_CircuitState* circuit, uint32_t version, int f, int n,
                                   AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    AM_AudioObject* self = record->module;
    // The same flag guards both trace calls, so an "in" is followed by its "out" even if the
    // variant changes during the pass.
    const bool tracing = circuit->processVariant == 0 && self;
    if (tracing)
        self->trace("in");

    // The order matters: the slots read the modulation buffers, so the controllers move first, and
    // the children must find the modulated targets, so the slots are applied before any of them
    // runs.
    smoothControllers(static_cast<AM_CircuitControllers*>(record->voiceData), circuit->firstModBuffer, f, n, info);
    applyModulationSlots(circuit->flaggedIndex, f, n, info);
    // The plan is replayed only if nothing was changed since it was stamped and planStands agrees.
    // Replay skips the state words, fades and trigger tests, which is why any change to a record
    // has to raise the change count.
    if (circuit->planVersion == version && planStands(circuit, info)) {
        const AM_CircuitPlanEntry* const end = circuit->plan + circuit->planCount;
        for (const AM_CircuitPlanEntry* entry = circuit->plan; entry != end; ++entry) {
            int first = f;
            int count = n;
            entry->callback(&first, &count, entry->record, info);
        }
    } else {
        walkRunList(circuit, version, f, n, info);
    }

    // Done after the last child, so that between passes the targets hold their base values and not
    // the modulated ones.
    takeBackModulationSlots(circuit->flaggedIndex, info);
    if (tracing)
        self->trace("out");
}
