#pragma once
// AM_ParaMan: the engine's parameter manager, module "PCore: Core", the first module of the main circuit.
//
// It owns the live table of every parameter of every module (one global index space), the current values, the
// pointers to the modules' parameter variables, the modulation-source and modulation-value tables, the smoothing
// ramps, the XY pad assignments, the trigger-bit reference counts, the meter list and the preset meta texts.
// Its own parameters are the XY coordinates and their targets, two usage meters, the modulation-matrix slots and
// the core parameters (swing, patch options, GUI file and scale, meta texts, channel layout, meters, MIDI learn
// controls, page).
//
// Threads:
// - Set-up (constructor, getVoiceDataSize, initParameterTables, buildMeterList) on the thread that sets the
//   engine up, before processing starts.
// - setParam, getParameterValue and setModulationAssignment run on any thread, the audio thread included; they
//   allocate nothing and take no lock. Values, variables, XY records and trigger words are written with atomic
//   stores. A smoothed parameter's change reaches the audio thread as a per-slot request (latest target wins),
//   drained by the per-block routine at the next sub-block boundary; only the audio thread moves ramps.
// - The per-block routine (getProcessCallback) and reportMeterChanges run on the audio thread; the change
//   listener is called there.
// - getParameterDescriptor (one scratch record) and the state operations serve one caller at a time.
//
// Failures are logged (through the non-blocking log on the audio thread) and the call returns without change:
// a bad index, a wrong type, a value that is not a finite number, a missing data block.

#include "AM_Files/AM_FileService.h"
#include "AudioModulesFrame/AM_AudioObject.h"
#include "AudioModulesFrame/AM_EngineRecords.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "AudioModulesFrame/AM_StateText.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AM_AudioMan;
class CustomParamTable;
class ParamKeyWords;

// Receives the parameter manager's meter reports (index, value). Called on the audio thread.
class AM_ParameterChangeListener {
public:
    virtual ~AM_ParameterChangeListener() = default;
    virtual void parameterChanged(int index, float value) = 0;
};

// The audio manager's meters that the core parameters show: its input and output level meters (-1 for a channel
// without a host pointer; a read keeps the meters running), the MIDI activity level ("MidiLed") and the channel
// meter ("ChanMet"). The audio manager hands one to the parameter manager right after creating it (the table
// takes the two meters' addresses when it is built); without one the levels read as "no meter" and the two
// meters have no variable.
class AM_EngineMeterSource {
public:
    virtual float getInputMeter(int channel) = 0;
    virtual float getOutputMeter(int channel) = 0;
    virtual float* getMidiActivityAddress() = 0;
    virtual float* getChannelMeterAddress() = 0;

protected:
    ~AM_EngineMeterSource() = default;
};

// One smoothing ramp, one per smoothed parameter (flag 0x2). Audio thread only.
struct AM_RampRecord {
    int32_t parameter;
    float increment;      // per whole sub-block (64 samples)
    int32_t stepsLeft;    // 16-sample groups left, -1 idle
    float target;
    int32_t listPosition; // position in the active list, -1 when not moving
    int32_t cyclic;       // flag 0x200, fixed at set-up
    int32_t reserved[2];
};

// One XY pad assignment, one per (coordinate, target) pair. Written by setModulationAssignment and by setParam on
// the "ML"/"MR" parameters (their variables are the two amounts), read by the audio thread: fields are accessed
// with atomic loads and stores.
struct AM_XYTargetRecord {
    int32_t target;  // global parameter index, -1 none
    float downLeft;  // the pair's "MR" amount, applied to negative coordinates
    float upRight;   // the pair's "ML" amount, applied to positive coordinates
    float offset;    // the offset last applied
};

// The manager's block of parameter state, laid out by initParameterTables in the manager's voice data (the
// engine memory block): the header fields first, the arrays after them.
struct AM_ParameterData {
    AM_ParameterInfo* info;       // the live table
    int32_t count;                // parameters
    float* values;                // the value as the engine sees it, per parameter (atomic access)
    void** addresses;             // the module's variable per parameter, or null (atomic access)
    int32_t* rampSlots;           // per parameter: its ramp slot, -1 when not smoothed
    int32_t rampCount;            // smoothed parameters
    int32_t activeRampCount;      // audio thread
    int32_t* activeRamps;         // the slots currently moving; audio thread
    AM_RampRecord* ramps;         // per slot; audio thread
    uint64_t* rampRequests;       // per slot: the latest requested target (low 32 bits) and the jump bit (bit 32)
    uint64_t* pendingRamps;       // one bit per slot: a request waits for the next sub-block
    int32_t pendingWords;
    int32_t xyCoordinates;        // coordinates with targets (the constructor's count)
    int32_t xyTargetsPerCoordinate;
    AM_XYTargetRecord* xyTargets; // coordinate * targets per coordinate + target
    int32_t* xyApplied;           // audio thread: the target each pair's offset was last applied to
    int32_t modulationUpdate;     // set by assignments and changes that need no ramp; cleared per sub-block
    int32_t* marks;               // audio thread: -1 idle, -3 offset this sub-block, else position in `changed`
    int32_t changedCount;
    int32_t* changed;             // parameters whose variable the current sub-block rewrites
    int32_t modTargetCount;
    int32_t* modTargets;          // continuous modulation targets (type 1 with 0x8)
    int32_t publishedCount;
    int32_t* publishedMap;        // published index -> global index
    int32_t coordinateCount;
    int32_t* coordinateList;      // global indices of the XY coordinates (type 2), in order
    int32_t xyNotedCount;
    int32_t xyNotedCapacity;
    int32_t* xyNoted;             // parameters offset by XY pads in the current sub-block
};

class AM_ParaMan : public AM_ParameterInterface {
public:
    // Local layout of the manager's own parameters.
    static constexpr int kMaxXYCoordinates = 8;
    static constexpr int kCoreParameterCount = 28;
    static constexpr int kRevision = 1559;
    static constexpr int kDefaultMeterInterval = 2048;
    // A ramp moves in kRampSteps equal steps of one whole sub-block (kGroupsPerStep groups of 16 samples) each: a
    // shorter sub-block moves it by its share of a step, so a ramp takes the same time at every host block size.
    static constexpr int kRampSteps = 50;
    static constexpr int kGroupsPerStep = 4;
    static constexpr int kRampGroups = kRampSteps * kGroupsPerStep;

    // Core parameters in local order after the matrix slots.
    enum CoreParameter {
        Core_SBase, Core_Swing, Core_SLite, Core_STrig, Core_SelMod, Core_PForm, Core_PComp, Core_PName,
        Core_PFold, Core_PFile, Core_GFile, Core_GScale, Core_MetaA, Core_MetaD, Core_MetaH, Core_ChLay,
        Core_SurrO, Core_Levels, Core_MidiLed, Core_ChanMet, Core_Rev, Core_LED, Core_PAGE, Core_MidiL,
        Core_MidiT, Core_MidiC, Core_PagesOn, Core_Slice
    };

    // xyCoordinates: coordinates with targets (two per pad, at most 8); targetsPerCoordinate: targets of each;
    // matrixSlots: modulation-matrix slots (their records lie in the process-info record).
    AM_ParaMan(AM_AudioMan* engine, int xyCoordinates, int targetsPerCoordinate, int matrixSlots);
    ~AM_ParaMan() override;

    // ---- Module interface ----
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // Bytes of the manager's parameter block for the whole module tree (counted on every call).
    int getVoiceDataSize() override;
    void initState(AM_ProcessInfo* info) override;
    // The manager's own parameters; copies are written into one scratch record that the next call overwrites.
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    // Global index (the audio manager's value-name look-up): selectors give the source or value table, integers
    // of other modules their module's names, the core parameters their lists; 0 otherwise.
    int getValueNames(int index, const AM_ValueName** names) override;
    void* getParameterAddress(int localIndex) override;
    // Only "Levels": 16 bytes, a nibble of input and of output level per channel pair. Null otherwise.
    void* getParameterData(int localIndex) override;
    // Changes of the manager's own parameters (XY targets and amounts, matrix targets, PAGE, MidiC).
    void parameterChanged(int* localIndex, float* value, float* extra) override;
    // The per-block routine: ramps, XY offsets, clamping. Audio thread.
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;

    // ---- AM_ParameterInterface ----
    // Range checks, type rules and smoothing; see the class comment for threads. The sample rate is handed to
    // the module's change handler.
    void setParam(int index, float value, float sampleRate, bool immediate) override;
    // The state text reader and writer, binary chunks and packed programs live with the state text code
    // (AM_ParaManState.cpp).
    // The complete state text after prefix (may be null; ended by a line feed), in a buffer the manager keeps
    // until the next call; *length receives its length (padding and terminator included).
    // Every module's settings are written whatever SelectModule and PatchCompression say: this is what a host's
    // save, and every copy of the state the engine or an adapter keeps or carries, holds.
    char* writeState(int* length, const char* prefix) override;
    // The state text as a preset file holds it: as writeState, but with a module selected (SelectModule) only that
    // module, as a module preset; else with PatchCompression at "active only" the modules not in use are left out
    // (a smaller file; loading it returns them to their defaults).
    char* writePresetFileState(int* length, const char* prefix);
    // Applies a state text; mode 0 normal, 1 in song, 2 module preset. Nothing at or after text[length] is read;
    // the text is zero-terminated there at the latest. The reader may write into the text.
    // Modes 0 and 1 apply the whole state whatever SelectModule says (a host's load, every copy of the state the
    // engine or an adapter reads back), unless a PresetFileRead lives; a module preset (mode 2) applies to the
    // selected module alone.
    void readState(char* text, int length, int mode) override;
    // While one lives, the states the manager reads are preset files: with a module selected (SelectModule) a text
    // is that module's preset, as writePresetFileState writes it. The editor reads preset files under one. A null
    // manager makes it do nothing.
    class PresetFileRead {
    public:
        explicit PresetFileRead(AM_ParaMan* manager);
        ~PresetFileRead();
        PresetFileRead(const PresetFileRead&) = delete;
        PresetFileRead& operator=(const PresetFileRead&) = delete;

    private:
        AM_ParaMan* manager;
        bool previous = false;
    };
    // A packed parameter set of the current values in the manager's state buffer; *length as the program banks
    // take it (they copy *length + 4 bytes, which the buffer always holds).
    uint8_t* packBinaryChunks(int* length) override;
    // Applies a packed parameter set made by packBinaryChunks (walked up to its end record). Audio thread
    // (program changes): allocates nothing, takes no lock.
    void selectProgram(const uint8_t* packed) override;
    // The same, reading nothing at or after packed[length]. // audio thread
    void selectProgram(const uint8_t* packed, int length);

    // ---- Values ----
    using AM_AudioObject::getParameterValue; // the module interface's value by local index
    // A smoothed parameter gives its latest target, a meter its module's variable, an integer with an address its
    // module's integer, anything else the value array. 0 for an index outside the table.
    virtual float getParameterValue(int index, bool byPublished);
    virtual void* getParameterPointer(int index);
    virtual void setParameterPointer(int index, void* pointer);
    virtual void setProductNames(const AM_ProductNames* names);
    // Builds every table from the module tree and sets every value to its default. Called once by set-up after
    // the module memory is assigned.
    virtual void initParameterTables(AM_ProcessInfo* info);

    // ---- XY pads (coordinate and target are 0-based) ----
    virtual void clearModulationAssignments();
    // parameterIndex -2 keeps the current target and only recomputes the offset; any other negative index (or
    // one outside the table) removes the assignment.
    virtual void setModulationAssignment(int coordinate, int target, int parameterIndex);
    virtual AM_XYTargetRecord* getModulationAssignment(int coordinate, int target);

    // ---- Published parameters ----
    virtual int* getPublishedMap();
    // Applies a product's published-parameter table: slot i maps to the table's parameter for it, which takes
    // published index i and, when the slot has a display name, that name (15 characters) as its long name.
    virtual void setPublishedTable(CustomParamTable* table);

    // ---- State text pieces ----
    // Appends one binary chunk per data block marked by createSetting (chunk pending) to area, clearing the marks;
    // never writes at or after area[capacity]. Returns the bytes written.
    virtual int writeBinaryChunks(uint8_t* area, int capacity);
    // Reports the lines of the state text (header, module sections) to proc, in order. Adds (maximum + 16) of each
    // data block written to the binary-area total and marks it chunk pending.
    virtual void createSetting(AM_SettingReportProc proc, void* userData);
    int getBinaryAreaTotal() const { return binaryAreaTotal; }
    int getNumPublished() const { return data ? data->publishedCount : 0; }

    // ---- Trigger bits ----
    // bit 1..64 (others ignored); reference counted. Bits 1..23 and 24..46 show in the two trigger words.
    virtual void setTriggerBit(int bit, bool set);
    virtual void recomputeTriggerBits(bool resetInactive);

    // ---- State version and look-ups ----
    virtual void setStateVersion(unsigned version, bool quiet);
    // "Current", "Selected" or a module's long name (searched from after the module found last); -1 when absent.
    // "Selected" is the module the state being read is narrowed to (outside a read, SelectModule's); the current
    // module when there is none, so a host's load sees it as it does with no module selected.
    virtual int findModule(const char* name);
    // A parameter of the module by long name (searched from the last match, wrapping); -1 when absent.
    virtual int findParameterInModule(int module, const char* name);
    virtual int getReadPosition();
    virtual void setReadPosition(int position);
    // Replaces each meta buffer smaller than asked by one of the size + 16 bytes, zero-filled.
    virtual void allocateMetaText(int author, int description, int usage);
    virtual void enableStateOptions(bool on);

    // ---- Meters ----
    virtual void buildMeterList();
    virtual void setMeterReportInterval(int samples);
    // Audio thread, after each host block: reports changed meter values to the listener every interval samples.
    // Inline: most blocks only count their frames.
    void reportMeterChanges(int frames)
    {
        if (!data || frames <= 0)
            return;
        int interval = meterInterval.load();
        if (interval <= 0)
            interval = kDefaultMeterInterval; // an unset interval must not stall the audio thread below
        meterCounter += frames;
        if (meterCounter >= interval)
            reportMeters(interval);
    }

    // ---- Seams for the audio manager, the host adapters and the state code ----
    void setChangeListener(AM_ParameterChangeListener* listener) { changeListener.store(listener); }
    AM_ParameterChangeListener* getChangeListener() const { return changeListener.load(); }
    void setMeterSource(AM_EngineMeterSource* source) { meterSource = source; }
    // The script keyword table bound to this manager (owned; made by the constructor).
    ParamKeyWords* getKeyWords() const { return keyWords; }

    // Every moving ramp ends on its target and pending changes jump, at the next sub-block (state loads and
    // program changes).
    void cancelPendingRamps();
    // Changes jump without a ramp until the next sub-block (the ramp count -1 after a load).
    void setImmediateUntilNextBlock();
    void setImmediateFlag(bool on) { immediateFlag.store(on); }
    bool getImmediateFlag() const { return immediateFlag.load(); }
    // Nesting depth of running state loads; above 0 every change is immediate.
    int getStateInfoLevel() const { return stateInfoLevel.load(); }
    void setStateInfoLevel(int level) { stateInfoLevel.store(level); }

    // ---- Read access for the state code, the audio manager and tests ----
    int getParameterCount() const { return data ? data->count : 0; }
    AM_ParameterInfo* getParameterInfo(int index);
    AM_ParameterData* getParameterBlock() const { return data; }
    int getModSourceTableSize() const { return modSourceCount; }
    const AM_ModSourceInfo* getModSourceTable() const { return modSources.get(); }
    int getModValueTableSize() const { return modValueCount; }
    const AM_ModSourceInfo* getModValueTable() const { return modValues.get(); }
    // The trigger bit (modulation-buffer index) of a source, 0 for "none" or an index outside the table.
    int getSourceTriggerBit(int source) const;
    // The trigger bit a modulation-source selector's whole value selects (a value selector's value is an entry of
    // the value table); 0 for none.
    int getSelectionTriggerBit(const AM_ParameterInfo& selector, int selected) const;
    // Whether the selector's choice counts towards the trigger bits: its module is active.
    bool isSelectorCounted(const AM_ParameterInfo& selector);
    int getTriggerReferenceCount(int bit) const;
    unsigned getStateVersion() const { return stateVersion; }
    int getSelectedModule() const { return selectedModule; }
    int getCurrentModule() const { return currentModule; }
    void setCurrentModule(int module) { currentModule = module; }
    int getMeterReportInterval() const { return meterInterval.load(); }
    const char* getMetaText(int which) const; // 0 author, 1 description, 2 usage
    int getMetaCapacity(int which) const;
    // Local indices of the manager's own groups.
    int localCoordinate(int coordinate) const { return coordinate; }
    int localXYTarget(int coordinate, int target) const
    {
        return coordinates + 3 * (coordinate * targetsPerCoordinate + target);
    }
    int localUsageMeter(int which) const { return coordinates * (3 * targetsPerCoordinate + 1) + which; }
    int localMatrix(int slot, int field) const { return localUsageMeter(2) + 5 * slot + field; }
    int localCore(CoreParameter parameter) const { return localUsageMeter(2) + 5 * matrixSlots + parameter; }
    int ownParameterCount() const { return localCore(Core_Slice) + 1; }

protected:
    // Audio thread: one sub-block of `groups` 16-sample groups (1 to kGroupsPerStep): ramps, XY offsets and
    // clamping.
    void processSubBlock(int groups);
    // The meters that changed since their last report, once per interval (kept out of the per-block check).
    void reportMeters(int interval);
    static void processCallback(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);

private:
    struct Counts {
        int parameters = 0;
        int smoothed = 0;
        int modTargets = 0;
        int published = 0;
        int coordinates = 0;
    };
    Counts countTree();
    size_t layoutData(uint8_t* base, const Counts& counts); // bytes; fills `data` when base is not null
    AM_AudioObject* rootModule();
    AM_AudioObject* moduleAt(int moduleIndex);
    AM_ProcessInfo* info();
    float currentSampleRate();

    void buildModSourceTables();
    void buildLiveTable();
    void completeSelectors();
    void assignSlotsAndLists();

    // setParam helpers.
    void writeVariable(int index, float value);
    void postRampRequest(int slot, float target, bool jump);
    // Audio thread helpers.
    void drainRampRequests();
    void applyRampRequest(int slot, float target, bool jump);
    void noteChanged(int parameter);
    void removeActive(int slot);
    void applyXYOffsets();

    float readVariableFloat(int index);
    float xyOffset(float x, AM_XYTargetRecord& record);
    void xyChanged(int local, float* value);
    void matrixTargetChanged(int local, float* value);
    int levelNibble(float level) const;

    AM_ProcessInfo* processInfoRecord = nullptr;
    AM_ParameterData* data = nullptr;
    std::unique_ptr<uint8_t[]> ownDataBlock; // when the engine memory block could not hold the tables
    std::unique_ptr<AM_ParameterInfo[]> liveTable;
    std::unique_ptr<AM_ModSourceInfo[]> modSources;
    std::unique_ptr<int32_t[]> sourceTriggerBits; // per source: its modulation-buffer index
    std::unique_ptr<AM_ModSourceInfo[]> modValues;
    std::unique_ptr<int32_t[]> valueSources;      // per value entry: its source index
    std::unique_ptr<int32_t[]> moduleFirstParameter;
    std::unique_ptr<int32_t[]> moduleParameterCount;
    int moduleTableSize = 0;
    int modSourceCount = 0;
    int modValueCount = 0;
    int groupFirstSource[16] = {};
    int firstDefaultValueSource = 0;  // position in the value table of the first value source flagged 0x100000
    int firstMarkedSource = 0;        // first source flagged 0x800000
    uint64_t triggerSourceMask = 0;   // sources (below 64) flagged as trigger sources
    int firstCoreIndex = 0;           // global index of SBase
    int firstOwnIndex = 0;            // global index of the manager's first parameter
    Counts layoutCounts; // what the tables were laid out for

    int coordinates;
    int targetsPerCoordinate;
    int matrixSlots;
    AM_ParameterInfo scratch{};

    // Variables of the manager's own parameters.
    float coordinateValues[kMaxXYCoordinates] = {};
    int32_t selectedModule = 0;
    int32_t patchFormat = 1;
    int32_t patchCompression = 0;
    bool writingPresetFile = false; // SelectModule and PatchCompression apply to the state being written
    // The module the state being written is narrowed to (0: every module).
    int writtenModule();
    bool readingPresetFile = false; // SelectModule applies to the states being read (PresetFileRead)
    // The module a state read in that mode is narrowed to (0: every module).
    int readModule(int mode);
    // The module the state being read is narrowed to, which a script section of it means by "Selected" (0: none,
    // as with no module selected); -1 while no state is being read.
    int stateReadModule = -1;
    int32_t patchNamed = 1;
    char patchFolder[256] = {};
    char patchFile[64] = {};
    char guiFile[64] = {};
    int32_t guiScale = 0;
    float ledColour = 0.0f;
    int32_t page = 0;
    int32_t midiLearnMode = 1;
    int32_t midiType = 2;
    int32_t midiCommand[2] = {};
    int32_t pagesOn = 0;
    uint8_t levels[16] = {};
    std::unique_ptr<char[]> metaTexts[3];
    int metaCapacities[3] = {};

    AM_ProductNames productNames{};
    ParamKeyWords* keyWords = nullptr;
    AM_EngineMeterSource* meterSource = nullptr;

    // State reader and writer state.
    unsigned stateVersion = 0;
    int currentModule = -1;
    int readPosition = 0;
    bool stateOptions = false;
    int lastFoundModule = -1;
    int lastFoundParameter = -1;
    std::unique_ptr<char[]> stateBuffer;
    int stateCapacity = 0;
    std::unique_ptr<uint8_t[]> chunkBuffer;
    int chunkCapacity = 0;
    int binaryAreaTotal = 0;
    static constexpr int kStateLevels = 8;
    std::unique_ptr<uint8_t[]> levelBuffers[kStateLevels]; // the reader's binary area per nesting level
    int levelSizes[kStateLevels] = {};

    friend class AM_StateTextWriter;
    friend class AM_StateTextReader;

    // Meters.
    std::unique_ptr<int32_t[]> meterList;
    std::unique_ptr<float[]> meterLast;
    int meterCount = 0;
    std::atomic<int> meterInterval{0};
    int meterCounter = 0; // audio thread
    std::atomic<AM_ParameterChangeListener*> changeListener{nullptr};

    std::atomic<int> triggerCounts[64] = {};
    std::atomic<int> stateInfoLevel{0};
    std::atomic<bool> immediateFlag{false};
    std::atomic<bool> immediateUntilNextBlock{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> rampsPending{false}; // set after a request's pending bit: the sub-block has words to scan
};
