#pragma once
// AM_AudioManager: the engine of one plug-in instance - the implementation of the AM_AudioMan interface that the
// host adapters, the editor and the modules talk to. The product derives its own manager from it to name itself
// and build its module tree (createModules).
//
// It owns: its object host ("AudioHost", 100 entries) when constructed without one; the module tree under the
// main circuit "main: Main Loop Circuit" (the parameter manager first); the module table and module pointer
// table; the one 16-byte-aligned engine memory block (process-info record, modulation buffers, latency carry,
// block and scratch buffers, matrix slots and routing lists, then all module state and voice data); the MIDI
// event double buffer; the level meters; the preset adapters it stored; its product file system.
//
// Threads:
// - construction, setup and destruction on the thread that creates the instance;
// - process (and the paths and queue steps it runs) on the audio thread: it allocates nothing, takes no lock
//   except the event queue's spin lock, logs only through the non-blocking log and throws nothing;
// - receiveMidiEvent on any thread;
// - parameter, module and state operations on their caller's thread (automation, editor, state loads, MIDI).
//
// Failures: look-ups that find nothing log and answer null / -1 / 0; indices from outside (parameters, modules,
// published indices, debug flags, meter channels) are range-checked and answer the neutral value.

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiEventQueue.h"
#include "AudioModulesFrame/AM_ParaMan.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

class AM_FilesystemFactory;

// Replaces every float whose exponent field is 0 (zero, denormal) or 255 (infinity, NaN) by +0. Audio thread.
void AM_flushInvalid(float* samples, int count) noexcept;
// The same on count groups of four floats, four lanes at a time (samples 16-byte aligned).
void AM_flushInvalid4(float* samples, int groups) noexcept;

// The channel layout the alternative process paths describe for modules (stereo or mono output).
struct AM_ChannelLayoutRecord {
    int32_t outputChannels = 2;
    int32_t layout = 0; // 0 stereo, 1 mono
};
inline constexpr int32_t AM_ChannelLayout_Stereo = 0;
inline constexpr int32_t AM_ChannelLayout_Mono = 1;

// The own object host, made before the AM_Object base so the manager can join it at construction.
struct AM_AudioManagerHostHolder {
    explicit AM_AudioManagerHostHolder(AM_ObjectHost* given);
    std::unique_ptr<AM_ObjectHost> ownHost; // null when a host was given
};

class AM_AudioManager : private AM_AudioManagerHostHolder, public AM_AudioMan, public AM_EngineMeterSource {
public:
    static constexpr int kLatency = 16;       // samples of block latency
    static constexpr int kSubBlock = 64;      // longest sub-block
    static constexpr int kGroup = 16;         // samples per group
    static constexpr int kMaxHostChannels = 16;
    static constexpr int kPresetAdapters = 16;
    static constexpr int kMeterHoldBlocks = 2000; // meter passes after one meter read

    // host: the object host to join, or null for an own "AudioHost" of 100 entries. mainChannels: channels of
    // the main circuit (the product passes 10). matrixSlots: modulation-matrix slots.
    AM_AudioManager(AM_ObjectHost* host, int mainChannels, int matrixSlots);
    ~AM_AudioManager() override;
    AM_AudioManager(const AM_AudioManager&) = delete;
    AM_AudioManager& operator=(const AM_AudioManager&) = delete;

    // ---- Object ----
    // 15 counts a module; 62 restarts the clock when enabled; 18 and 49 go to messageHook.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;

    // ---- Set-up ----
    void setup() override;
    // Appends to the main circuit, which the first call creates on this manager's host.
    void addModule(AM_AudioObject* module) override;
    // Builds the product file system from the plug-in description's product name and plug-in id.
    void createFilesystem() override;
    AM_ProcessInfo* getProcessInfo() override { return processInfo; }
    AM_PluginInfo* getPluginInfo() override { return &pluginInfo; }
    void setHostName(const char* name) override;
    const char* getHostName() override { return hostName; }
    // Before setup.
    void setXYPadLayout(int pads, int targetsPerPad) override;
    // Before setup: the product sets its matrix slot count here.
    void setNumMatrixSlots(int slots);
    // The factory createFilesystem uses (the standard one when none is set); tests point it at scratch folders.
    void setFilesystemFactory(const boost::shared_ptr<AM_FilesystemFactory>& factory);
    AM_FilesystemPtr getFilesystem() const { return filesystem; }
    AM_CircuitObject* getMainCircuit() const { return mainCircuit; }

    // ---- Shared instances ----
    AM_SharedInstance* getSharedInstance() override { return sharedInstance; }
    int getInstanceRefCount() override;
    int registerInstance(uint32_t productCode) override;
    uint32_t getInstanceId() override { return instanceId; }

    // ---- Block processing (audio thread) ----
    void process() override;
    void processMultiChannel() override;
    void processWithoutBlockLatency() override;
    void reset() override;
    // Any thread. Type 7 sets the parameter at once; types 0-4, 6 and 8 are queued while modules listen.
    int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) override;
    void swapMidiEventBuffers();
    // Passes the read events with from <= offset < to to the MIDI listener chain, timed to the sub-block start.
    void deliverMidiEvents(uint32_t from, uint32_t to);
    void requeueMidiEvents(uint32_t consumed);
    // Any thread.
    void setBypass(bool on);
    bool hasBypassParameter() const { return false; }

    // ---- Level meters (any thread; a read keeps the meters running for kMeterHoldBlocks passes) ----
    float getInputMeter(int channel) override;
    float getOutputMeter(int channel) override;
    float* getMidiActivityAddress() override { return &midiActivity; }
    float* getChannelMeterAddress() override { return &channelMeter; }
    float getMidiActivity() const;

    // ---- Parameters ----
    void setParameterValue(int index, float value, bool published) override;
    float getParameterValue(int index, bool published) override;
    void* getParameterValueComplex(int index) override;
    void setParameterValueComplex(int index, const void* data, int size) override;
    int getParameterValueNames(int index, const AM_ValueName** names, bool published) override;
    int getPublishedIndex(int internalIndex) override;
    int getInternalIndex(int publishedIndex) override;
    AM_ParameterInfo* getParameterInfo(int index, bool published) override;
    int findParameterIndex(int moduleIndex, int localIndex) override;
    AM_ParameterInfo* findParameterByName(const char* parameterShortName) override;
    AM_ParameterInfo* findParameter(const char* moduleShortName, const char* parameterShortName) override;
    void hideParameter(const char* moduleName, const char* parameterName) override;
    void exposeParameter(const char* moduleName, const char* parameterName) override;
    void setDefaultModSource(const char* moduleName, const char* parameterName, const char* sourceName) override;
    void addToParameterMax(const char* moduleName, const char* parameterName, float amount) override;
    void setParameterSink(AM_ParameterInterface* sink) override { parameterSink = sink; }
    AM_ParaMan* getParaMan() override { return paraMan; }
    int getModSourceIndex(const char* name) override;
    int getNumParameters(bool published) override;
    int getNumModSources() override { return modSourceCounter; }
    int getLastSetParameter() const { return lastSetParameter.load(); }

    // ---- Modules ----
    int getNumModules() override { return moduleCount; }
    // Null for an index no module has.
    const char* getModuleName(int moduleIndex) override;
    AM_ModuleInfo* getModuleInfo(int moduleIndex) override;
    AM_AudioObject* getModuleByName(const char* name) override;

    // ---- State ----
    const char* getState(int* length) override;
    void setState(char* text, int length, int mode) override;
    void reloadState() override;
    void importStateInfo() override;
    // The place it was stored in, or -1 when all places are taken (the caller then keeps the adapter).
    int addPresetAdapter(PresetAdapter* adapter) override;
    PresetAdapter* findPresetAdapter(const char* name) override;

    // ---- Processing control ----
    void setRenderMode(int mode) override;
    int getRenderMode() override { return renderMode.load(); }
    void setDebugFlag(int index, int value) override;
    int getDebugFlag(int index) override;
    void requestModulationRebuild() override { modulationDirty.store(true); }
    void rebuildModulationTables() override;

    // ---- Controller pages and MIDI programs ----
    int getCurrentPage() override { return currentPage.load(); }
    void selectPage(int page) override;
    uint8_t* getPageRecord(int page) override;
    bool selectMidiProgram(int program, char* nameOut, int nameCapacity) override;

    // ---- MIDI controller input, MIDI learn and support files (AM_AudioManagerMidi.cpp) ----
    // startMIDILearn and MIDIUnLearn: not on the audio thread (an unlearn there is tried once, without waiting).
    // processMidiController: audio thread. A learn it completes has the support files written by the support-file
    // writer thread (AM_MidiSupportFiles.h). loadSupportFiles, scanMidiPrograms, loadPresetFile, loadMidiBank:
    // the set-up thread. saveSupportFiles: any thread but the audio thread writes at once; on the audio thread it
    // files a request for the writer.
    void startMIDILearn(int parameter) override;
    void MIDIUnLearn(int parameter) override;
    void processMidiController(int channel, int controller, int value, int sampleOffset) override;
    void loadSupportFiles() override;
    void saveSupportFiles() override;
    void scanMidiPrograms() override;
    void loadPresetFile(const path& file) override;
    void loadMidiBank(const std::vector<path>& files, int bank, AM_MidiBankList* banks) override;

    // ---- Inspection ----
    int getOutputCarryCount() const { return outputCarryCount; }
    int getPendingInputCount() const { return pendingInputCount; }
    float getCurrentGain() const { return currentGain; }
    int getHostChannels() const { return hostChannels; }
    size_t getEngineMemorySize() const { return engineMemorySize; }
    int getMeterRequestCounter() const { return meterRequestCounter.load(); }
    const AM_MidiEventQueue& getMidiEventQueue() const { return midiQueue; }

protected:
    // The steps of the controller input and support-file code (AM_AudioManagerMidi.cpp).
    friend struct AM_MidiControllerInput;

    // The MIDI bank select value (controller 0) that program changes use.
    std::atomic<int> currentMidiBank{0};
    // MIDI learn: the parameter waiting for a controller (-1 none) and the last parameter a controller moved.
    std::atomic<int> learnTarget{-1};
    std::atomic<int> lastTouchedParameter{-1};

private:
    // Set-up steps.
    void layoutEngineMemory(int totalStateBytes, int totalDataBytes);
    // Block processing steps (audio thread).
    // One host channel of a path with block latency.
    struct LatencyChannel {
        const float* input; // null: silence
        float* output;      // null: not written
        int blockChannel;
    };
    void processBlock() noexcept;
    void processStereo(int frames) noexcept;
    // The sub-blocks of one host block with 16 samples of latency; returns the frames the tree consumed.
    uint32_t runLatencyPath(LatencyChannel* channels, int channelCount, bool monoSum, int clearFrom, float targetGain,
                            int frames) noexcept;
    // The usual stereo block (see processStereo): one sub-block, no output carry, 16 samples pending.
    void runSteadyStereo(const float* in0, const float* in1, float targetGain, int frames) noexcept;
    // Spare channels cleared, the sub-block's MIDI events delivered and the tree run on `samples` samples.
    void runTree(int samples, int clearFrom, uint32_t eventsFrom, uint32_t eventsTo, int groupsLeft) noexcept;
    // The output gains of one sub-block of `samples` samples, stepping currentGain on toward target (never past).
    void stepGains(float* gains, int samples, float step, float target) noexcept;
    void endBlock(int frames, uint32_t consumed) noexcept;
    void mapHostChannels(AM_ChannelLayoutRecord& layout) noexcept;
    void computeMeters(float* meters, float* const* pointers, int positions, int frames, bool floorSmall) noexcept;
    int hostPositions() const noexcept;
    // Parameter helpers.
    int mapIndex(int index, bool published);
    AM_ParameterInfo* liveRecord(int internalIndex);
    AM_AudioObject* moduleByIndex(int moduleIndex);
    int firstModuleWithShortName(const char* shortName);
    void printPublishedParameters();

    // Set-up results.
    AM_CircuitObject* mainCircuit = nullptr; // owns the whole module tree
    AM_ParaMan* paraMan = nullptr;
    AM_ParameterInterface* parameterSink = nullptr;
    AM_AudioObject* voiceChainHead = nullptr;
    std::unique_ptr<AM_ModuleInfo[]> moduleTable;
    std::unique_ptr<AM_AudioObject*[]> modulePointerTable;
    int moduleCount = 0;     // answers to message 19
    int moduleTableSize = 0; // entries of both tables
    int mainChannels;
    int matrixSlotCount;
    int flaggedCount = 0;
    int modBufferCounter = 0;
    int modSourceCounter = 0;
    int xyPads = 0;
    int targetsPerPad = 0;
    int hostChannels = 2;
    bool setupDone = false;

    // The engine memory block and the areas in it.
    uint8_t* engineMemory = nullptr;
    size_t engineMemorySize = 0;
    AM_ProcessInfo* processInfo = nullptr;
    float* carryBuffers = nullptr;   // per host channel: 64 floats of output carry, then the pending input
    float* blockBuffer = nullptr;
    float* scratchBuffer = nullptr;
    int32_t* flaggedModules = nullptr;
    // How the main circuit runs: built once its memory is assigned, passed to it in every sub-block.
    AM_ModuleRunRecord mainRun;

    // Block latency.
    int outputCarryCount = 0;
    int pendingInputCount = 0;
    float currentGain = 0.0f;
    std::atomic<int> resetCounter{0};
    float resetRate = 0.0f; // the sample rate of the last reset that ran (under hostLock off the audio thread)
    // A reset replaces what blocks read (the delay rings among it): one off the audio thread waits until no block
    // runs (blockRunning 0), and a block that starts while one runs (resetsRunning above 0) gives silence.
    std::atomic<int> blockRunning{0};
    std::atomic<int> resetsRunning{0};
    void resetEngine();
    void silenceBlock() noexcept;

    // Alternative paths.
    int8_t inputMap[kMaxHostChannels] = {};
    int8_t outputMap[kMaxHostChannels] = {};
    AM_ChannelLayoutRecord channelLayout;

    // Flags shared with other threads.
    std::atomic<bool> modulationDirty{false};
    std::atomic<bool> hostBypass{false};
    std::atomic<bool> internalBypass{false};
    std::atomic<int> renderMode{0};
    std::atomic<int> debugFlags[4] = {};
    std::atomic<int> lastSetParameter{-1};
    std::atomic<int> currentPage{-1};

    char hostName[64] = "unknown";
    uint32_t instanceId = 0;
    AM_SharedInstance* sharedInstance = nullptr;
    PresetAdapter* presetAdapters[kPresetAdapters] = {};
    AM_PluginInfo pluginInfo;

    AM_MidiEventQueue midiQueue;
    float midiActivity = 0.0f; // shared: atomic access only
    float channelMeter = 0.0f;
    float inputMeters[kMaxHostChannels] = {};  // shared: atomic access only
    float outputMeters[kMaxHostChannels] = {}; // shared: atomic access only
    std::atomic<int> meterRequestCounter{0};

    boost::shared_ptr<AM_FilesystemFactory> filesystemFactory;
    AM_FilesystemPtr filesystem;
};

// The plug-in descriptor table of this library: one entry and an all-zero end entry.
struct AM_PlugDescriptor {
    uint32_t productCode;
    char name[32];
    uint32_t vendorCode;
    char vendorName[32];
    int32_t values[5]; // 1, 2, 1, 800, 560: read by nothing in the library
};

// Logs "getPlugName %d" and returns the name of descriptor entry index; "" for any index but 0.
extern "C" __attribute__((visibility("default"))) const char* getPlugName(int index);
