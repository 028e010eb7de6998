#pragma once
// AM_CircuitObject: the module that runs other modules. It keeps one run record per child module (or per copy of
// a split child) and a process callback that, once per sub-block, smooths its four MIDI controller sources,
// applies the modulation-matrix slots that belong to it, runs each active child (with a click-free crossfade
// while a child is switched on or off) and takes the modulation back off the parameters.
//
// Its own parameters: "CcOp" Output (percent; drives the engine's output gain on the main circuit), "RnDm"
// Random, "RnDmB" Randomize, the optional "CrcR" Circuit Routing, one "#"-named Active switch per switchable
// child and the optional "CiTr" Sync Trigger.
//
// Threads: configuration and addModule before set-up; the process callback and receiveMidiEvent on the audio
// thread; parameterChanged on the thread that sets the parameter. A run record's state word is only read and
// changed as one whole 32-bit word (compare-and-swap), so a switch never loses a crossfade step or a toggle.

#include "AudioModulesFrame/AM_AudioObject.h"

#include <atomic>
#include <bit>
#include <vector>

#include <xmmintrin.h>

// One Active switch: the parameter's value and the run record it switches (-1: none).
struct AM_CircuitActiveEntry {
    int32_t value;
    int32_t recordIndex;
};

// One child of the run plan: a record that runs plainly (active, no crossfade) and the callback it had.
struct AM_CircuitPlanEntry {
    AM_ProcessCallback callback;
    AM_ModuleRunRecord* record;
};

// Header of the circuit's state memory; the run records, the run plan, the Active table and the run list follow it.
struct alignas(16) AM_CircuitState {
    int32_t recordCount = 0;
    int32_t runListLength = 0;
    AM_ModuleRunRecord* records = nullptr;
    int32_t* runList = nullptr;           // run record indices in running order
    AM_CircuitActiveEntry* activeTable = nullptr;
    // What a walk of the run list calls, kept for the sub-blocks after it: valid while planVersion equals
    // changeCount and planLength >= 0 (-1: a crossfade is running, every sub-block walks the list; or the plan is
    // keyed on the trigger words, see below). planCount: the plan's entries.
    AM_CircuitPlanEntry* plan = nullptr;
    int32_t planLength = -1;
    uint32_t planVersion = 0;
    int32_t planCount = 0;
    // A child that is active only while one of its trigger bits is set (a modulation source) has nothing to do
    // while none is: no modulation assignment reads its buffer then, and its first call with a bit set checks and
    // writes the part of the buffer it is read from. The plan leaves such a child out and is then kept only while
    // both trigger words are as they were at its walk (planByTriggers != 0, planLength -1: the sub-block goes the
    // way of walkCircuit, which compares them; planTriggers: the words' bits as the walk read them before its
    // first child), so the next sub-block after a bit changes walks again.
    int32_t planByTriggers = 0;
    uint32_t planTriggers[2] = {};
    // Counts changes of the run list, of a record's state word and of a record's callback (atomic access only):
    // raised after each change, so a sub-block that sees the new count also sees the change.
    uint32_t changeCount = 1;
    int32_t flaggedIndex = -1;
    int32_t firstModBuffer = 0;           // the four controller sources' first modulation buffer
    int32_t routing = 0;                  // "Circuit Routing"
    float output = 100.0f;                // "Output", percent
    float random = 10.0f;                 // "Random"
    int32_t randomize = 0;                // "Randomize"
    int32_t syncTrigger = 1;              // "Sync Trigger"
    int32_t processVariant = 1;           // 0: trace "in" and "out" around each run
};

// Voice data: the smoothing state of the four controller sources (ModWhl, PitchW, Breath, Xpress).
struct AM_CircuitControllers {
    float target[4];
    float current[4];
    float slope[4];
    float reserved[2];
};
static_assert(sizeof(AM_CircuitControllers) == 56);

class AM_CircuitObject : public AM_AudioObject {
public:
    // channelsAvailable: channels a child may need; channelOffset: the circuit's first block-buffer channel.
    AM_CircuitObject(AM_AudioMan* audioMan, const char* name, int channelsAvailable, int channelOffset);
    ~AM_CircuitObject() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    int getVoiceDataSize() override;
    int getStateSize() override;
    void initState(AM_ProcessInfo* info) override;
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    void* getParameterAddress(int localIndex) override;
    void parameterChanged(int* localIndex, float* value, float* extra) override;
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;
    void getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out) override;
    void randomize(float amount) override;
    // Refuses (with a log line) a module needing more channels than the circuit has.
    bool addModule(AM_AudioObject* module) override;
    bool isActive(int moduleIndex) override;
    // Audio thread: modulation wheel, pitch bend, breath (CC 2) and expression (CC 11) set the controller targets.
    int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) override;

    // Configuration, before set-up.
    virtual void setSplitChannels(bool on);
    virtual void enableSyncTrigger();
    // Returns how many parameters it removed: 3 the first time, then 0.
    virtual int removeStandardParameters();
    virtual void enableRouting(int choices);
    // Rows of value names for "Circuit Routing"; kept as a pointer, so they must outlive the circuit.
    virtual void setRoutingNames(const AM_ValueName* names);
    // A running order of one's own, after set-up: set the length (usually 0), then append modules by full name.
    virtual void setRunListLength(int n);
    // Appends the first run record of the named module of the subtree with these channel offsets. False (with a
    // log line) when the name is unknown, the module has no record here or the run list is full.
    virtual bool setModule(const char* fullName, int inputOffset, int outputOffset);
    virtual void setProcessVariant(int variant);

    // The circuit's per-sub-block work; subclasses that write their own sources first call it afterwards.
    static void processCircuit(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
    // processCircuit without its argument checks, for callers that know them to hold: the record has state
    // memory and 0 <= firstGroup, 0 < groupCount, firstGroup + groupCount <= 4. Inline: in the usual sub-block
    // (the plan of the last walk kept, no trace) it runs the plan directly.
    [[gnu::always_inline]] static void runSubBlock(int firstGroup, int groupCount, AM_ModuleRunRecord* record,
                                                   AM_ProcessInfo* info)
    {
        auto* circuit = static_cast<AM_CircuitState*>(record->state);
        // Unless something changed since the last walk, the children it called run again as they are.
        const uint32_t version = std::atomic_ref<uint32_t>(circuit->changeCount).load(std::memory_order_acquire);
        if (circuit->planVersion != version || circuit->planLength < 0 || circuit->processVariant == 0)
            [[unlikely]] {
            walkCircuit(circuit, version, firstGroup, groupCount, record, info);
            return;
        }
        smoothControllers(static_cast<AM_CircuitControllers*>(record->voiceData), circuit->firstModBuffer, firstGroup,
                          groupCount, info);
        applyModulationSlots(circuit->flaggedIndex, firstGroup, groupCount, info);
        const AM_CircuitPlanEntry* const end = circuit->plan + circuit->planLength;
        for (const AM_CircuitPlanEntry* entry = circuit->plan; entry != end; ++entry) {
            int first = firstGroup;
            int count = groupCount;
            entry->callback(&first, &count, entry->record, info);
        }
        takeBackModulationSlots(circuit->flaggedIndex, info);
    }

    // runSubBlock for a process callback that hands its own group numbers on (pointing at numbers its caller made
    // for this call and reads no more, as every caller of a process callback does): where the plan holds a single
    // child and the sub-block has nothing else to do (controllers settled, no modulation slot of the circuit), the
    // child's call ends the sub-block, so the caller's own call can end in it.
    [[gnu::always_inline]] static void runSubBlockPassing(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                                          AM_ProcessInfo* info)
    {
        auto* circuit = static_cast<AM_CircuitState*>(record->state);
        if (circuit->planCount == 1 &&
            circuit->planVersion == std::atomic_ref<uint32_t>(circuit->changeCount).load(std::memory_order_acquire) &&
            circuit->processVariant != 0 && planStands(circuit, info) &&
            controllersSettled(static_cast<const AM_CircuitControllers*>(record->voiceData), info) &&
            !hasSlotList(info->slotCountsA, circuit->flaggedIndex, info) &&
            !hasSlotList(info->slotCountsB, circuit->flaggedIndex, info))
            return circuit->plan->callback(firstGroup, groupCount, circuit->plan->record, info);
        runSubBlockOutOfLine(firstGroup, groupCount, record, info);
    }

    // The modulation-matrix slots of one flagged module: applied at the sub-block's last control step (list A)
    // and taken back afterwards (list B, last to first). A target changed meanwhile by another thread keeps that
    // value. Modules that run their own sub-blocks (the delay engine) call these too.
    // Most calls have no slot in either list: that is found here, without a call.
    static void applyModulationSlots(int flaggedIndex, int f, int n, AM_ProcessInfo* info) // audio thread
    {
        if (hasSlotList(info->slotCountsA, flaggedIndex, info))
            applySlotList(flaggedIndex, f, n, info);
    }
    static void takeBackModulationSlots(int flaggedIndex, AM_ProcessInfo* info) // audio thread
    {
        if (hasSlotList(info->slotCountsB, flaggedIndex, info))
            takeBackSlotList(flaggedIndex, info);
    }

    // "Output" x 0.01: the gain the engine's output approaches (1.0 before set-up).
    float getOutputGain() const { return (state ? state->output : 100.0f) * 0.01f; }
    int getChannelsAvailable() const { return channelsAvailable; }
    int getNumRunRecords() const { return numRunRecords; }
    int getNumActiveSwitches() const { return static_cast<int>(switchModules.size()); }
    // After set-up: the state header and the run records (null before).
    AM_CircuitState* getCircuitState() const { return state; }
    AM_ModuleRunRecord* getRunRecord(int recordIndex) const;
    // Local index of the first Active switch, of "Circuit Routing" and of "Sync Trigger" (-1 when absent).
    int getFirstSwitchIndex() const;
    int getRoutingIndex() const;
    int getSyncTriggerIndex() const;

private:
    // The two trigger words as a sub-block reads them (other threads set and clear their bits as whole words).
    static uint32_t triggerBits(const AM_ProcessInfo* info, int word)
    {
        return std::bit_cast<uint32_t>(
            std::atomic_ref<float>(const_cast<float&>(info->triggerWords[word])).load(std::memory_order_relaxed));
    }
    // Whether a trigger word differs from the one the kept plan was made under.
    static bool triggersMoved(const AM_CircuitState* circuit, const AM_ProcessInfo* info)
    {
        return triggerBits(info, 0) != circuit->planTriggers[0] || triggerBits(info, 1) != circuit->planTriggers[1];
    }
    // Whether the plan of the current change count may run: no crossfade, and the trigger words as they were
    // where the plan is keyed on them.
    static bool planStands(const AM_CircuitState* circuit, const AM_ProcessInfo* info)
    {
        return circuit->planLength >= 0 || (circuit->planByTriggers && !triggersMoved(circuit, info));
    }
    // Whether the child only works while one of its trigger bits is set and none is in these words.
    static bool idleByTriggers(const AM_AudioObject* module, const uint32_t words[2]);
    // Whether the list with these counts may hold a slot of the flagged index (never while the last rebuild left
    // every list empty: the usual case ends at that word); the list calls check the rest.
    static bool hasSlotList(const int32_t* counts, int flaggedIndex, const AM_ProcessInfo* info)
    {
        return !info->slotListsEmpty && counts &&
               static_cast<unsigned>(flaggedIndex) < static_cast<unsigned>(info->flaggedModuleCount) &&
               counts[flaggedIndex] > 0;
    }
    static void applySlotList(int flaggedIndex, int f, int n, AM_ProcessInfo* info);
    static void takeBackSlotList(int flaggedIndex, AM_ProcessInfo* info);

    bool describeParameter(int localIndex, AM_ParameterInfo& out) const;
    int firstRecordOf(const AM_AudioObject* module) const;
    // Sets bit 0 and mirrors the crossfade counter; false when the record already had that target state.
    static bool switchRecord(AM_ModuleRunRecord& record, bool on);
    static void crossfade(AM_ModuleRunRecord& record, int32_t stateWord, int firstGroup, int groupCount,
                          AM_ProcessInfo* info);
    // Runs the children of the run list and keeps what it called as the run plan of `version`.
    static void walkRunList(AM_CircuitState* circuit, uint32_t version, int firstGroup, int groupCount,
                            AM_ProcessInfo* info);
    // The four controller sources of a sub-block. Settled controllers (each at its target) leave their buffers as
    // they are: nothing to do when all four are.
    static void smoothControllers(AM_CircuitControllers* controllers, int firstBuffer, int f, int n,
                                  AM_ProcessInfo* info)
    {
        if (controllersSettled(controllers, info))
            return;
        glideControllers(controllers, firstBuffer, f, n, info);
    }
    // Whether smoothControllers has nothing to do.
    static bool controllersSettled(const AM_CircuitControllers* controllers, const AM_ProcessInfo* info)
    {
        return !controllers || !info->modBuffers ||
               _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(controllers->target), _mm_loadu_ps(controllers->current))) ==
                   0xF;
    }
    // Writes the controller sources that are not at their targets into their modulation buffers (out of line: the
    // controllers are settled in most sub-blocks).
    [[gnu::noinline]] static void glideControllers(AM_CircuitControllers* controllers, int firstBuffer, int f, int n,
                                                   AM_ProcessInfo* info);
    // runSubBlock of the numbers the pointers hold (runSubBlockPassing's other case).
    [[gnu::noinline]] static void runSubBlockOutOfLine(const int* firstGroup, const int* groupCount,
                                                       AM_ModuleRunRecord* record, AM_ProcessInfo* info);
    // A sub-block that traces or walks the run list (runSubBlock's rare case), with the change count it read.
    [[gnu::noinline]] static void walkCircuit(AM_CircuitState* circuit, uint32_t version, int firstGroup,
                                              int groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
    // After a change the next sub-block walks the run list again (any thread).
    void noteRunChange();

    int channelsAvailable;
    int circuitChannelOffset;
    int numRunRecords = 0;
    std::vector<AM_AudioObject*> switchModules; // switchable children, in child order
    int routingChoices = 0;
    const AM_ValueName* routingNames = nullptr;
    int standardParameters = 3;
    bool syncTriggerEnabled = false;
    int syncTriggerIndex = -1;
    bool splitChannels = false;
    int processVariant = 1;

    AM_ParameterInfo* parameterRecords = nullptr;
    int parameterRecordCount = 0;
    AM_ParameterInfo scratchRecord{};
    AM_ProcessInfo* savedInfo = nullptr;
    AM_CircuitState* state = nullptr;
};
