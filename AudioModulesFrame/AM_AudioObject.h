#pragma once
// AM_AudioObject: the base class of every engine module (circuits, the parameter manager, the product's DSP
// modules). A module is a node of the module tree; it declares its per-voice data and state memory, publishes a
// table of parameter descriptions, may offer modulation sources, and gives a process routine that its circuit
// calls once per sub-block. The base implements the tree-wide set-up work of the audio manager: memory sizing
// and assignment, numbering by broadcast messages, the listener chains, parameter look-up across the tree, reset
// and randomisation.
//
// Ownership: a module owns its first child and its next sibling (deleting a module deletes its subtree and every
// later sibling) and the shared memory record it created. Its data and state lie in the audio manager's engine
// memory block.
//
// Threads: set-up operations on the thread that sets the instance up; process callbacks, isActive, MIDI and voice
// dispatch on the audio thread (they allocate nothing and take no lock); randomize where the parameter that
// triggers it is set.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Object.h"

#include <cstdint>

class AM_AudioMan;
class AM_AudioObject;
class AM_AudioObjectMethod;
struct AM_ModuleRunRecord;

// A module's process routine, called per sub-block with the first 16-sample group, the group count, the module's
// run record and the process-info record. The sub-block's samples are (first * 16) .. ((first + count) * 16 - 1)
// of the module's channels in the block buffer (64 floats per channel). Audio thread.
using AM_ProcessCallback = void (*)(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                    AM_ProcessInfo* info);

// How a circuit runs one module (or one copy of a split module).
struct alignas(16) AM_ModuleRunRecord {
    void* voiceData = nullptr;
    void* state = nullptr;
    AM_AudioObject* module = nullptr;
    AM_ProcessCallback callback = nullptr;
    uint8_t inputOffset = 0;  // first input channel in the block buffer
    uint8_t outputOffset = 0; // first output channel in the block buffer
    // Bit 0: active (the target state); bits 16..27: the bypass crossfade counter, 0..511. Shared between the
    // audio thread and the thread that switches the module: always read and written as one whole word.
    int32_t stateWord = 0;
};

inline constexpr int32_t AM_RunState_Active = 0x1;
inline constexpr int AM_RunCounterShift = 16;
inline constexpr int32_t AM_RunCounterMask = 0xFFF << AM_RunCounterShift;
inline constexpr int AM_RunCounterFull = 511; // groups of 16 samples for a complete crossfade

inline int AM_runCounter(int32_t stateWord) { return (stateWord & AM_RunCounterMask) >> AM_RunCounterShift; }

// A buffer that several modules share; freed by the module that created it.
struct AM_SharedMemory {
    uint8_t* buffer = nullptr;
    int size = 0;
    AM_AudioObject* owner = nullptr;
};

class AM_AudioObject : public AM_Tree, public AM_MidiEventList {
public:
    // name: "short: long" (null gives "untitled"); kept up to 31 bytes, cut on a character boundary. Flags 0x2,
    // one channel needed, one copy, one voice, no parameters, sources or trigger bits, channel count -1.
    AM_AudioObject(AM_AudioMan* audioMan, const char* name);
    // Frees the shared memory record when this module created it; AM_Tree deletes the first child and the later
    // siblings.
    ~AM_AudioObject() override;
    AM_AudioObject(const AM_AudioObject&) = delete;
    AM_AudioObject& operator=(const AM_AudioObject&) = delete;

    // Answers the set-up messages 2-7, 16, 17 and 18, then passes every message to AM_Object.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const char* getName() const override;

    virtual void trace(const char* marker);
    // Bytes of data of one copy of one voice; modules implement it (0 in the base).
    virtual int getVoiceDataSize();
    // Bytes of state; modules implement it (0 in the base).
    virtual int getStateSize();
    // Hands out this module's data and state, then its subtree's and its later siblings', advancing both
    // pointers; runs initState of this module last.
    virtual void assignMemory(uint8_t*& data, uint8_t*& state, AM_ProcessInfo* info);
    virtual void initState(AM_ProcessInfo* info);
    virtual void voicesChanged();
    // The shared buffer, created (zeroed) or enlarged to size bytes. Set-up only.
    virtual void* getSharedMemory(int size);
    // Adopts another module's record when this module has none; a second record is refused with a log line.
    virtual void setSharedMemory(AM_SharedMemory* record);
    // The module's description of its own parameter, or null.
    virtual const AM_ParameterInfo* getParameterDescriptor(int localIndex);
    // Number of value names of the parameter and its first row in *names; 0 when none.
    virtual int getValueNames(int localIndex, const AM_ValueName** names);
    // Address of the parameter's value in the module's state, or null.
    virtual void* getParameterAddress(int localIndex);
    // The value at the parameter's address (int32 for integer parameters); 0 without an address.
    virtual float getParameterValue(int localIndex);
    virtual void* getParameterData(int localIndex);
    // Called by the parameter manager for parameters flagged 0x80 or without an address.
    virtual void parameterChanged(int* localIndex, float* value, float* extra);
    virtual void setParameterData(int* localIndex, const void* data, int size);
    // Sets the parameter through the audio manager and tells the host.
    virtual void setParameter(int localIndex, float value);
    virtual AM_AudioObjectMethod* createScriptMethod(const char** names, int count);
    virtual int getFirstParameterIndex();
    virtual int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info);
    virtual void printSideChain(int n);
    // The base's callback does nothing.
    virtual AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info);
    virtual void reset();
    virtual int getNumModSources();
    virtual int getFirstModSourceIndex();
    // Named after the long part of the module name: "%s" for a single source, else "%s %d"; kind 0xa0000.
    virtual void getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out);
    virtual void setNumChannels(int n);
    virtual int getNumChannels();
    virtual void printDataDiagnostics();
    virtual void setTestProbe(float* probe);
    virtual void printTestProbe(const char* label);
    // Moves the module's own parameters toward random values by amount percent (0..100).
    virtual void randomize(float amount);
    // Modules switched together with this one; *modules receives the module's own list. 0 in the base.
    virtual int getLinkedModules(AM_AudioObject* const** modules);
    // Appends the module as the last child and gives it this module's channel count. Returns whether it was added.
    virtual bool addModule(AM_AudioObject* module);
    // Links every module flagged 0x20000 (resp. 0x40000) of the subtree and later siblings into the chain at
    // tail, depth first; returns the new tail.
    virtual AM_MidiEventList** collectMidiListeners(AM_MidiEventList** tail);
    virtual AM_AudioObject** collectVoiceListeners(AM_AudioObject** tail);
    virtual void setVoices(int voices, int stride);
    // Own count; withChildren: own + subtree + later siblings.
    virtual int getNumParameters(bool withChildren);
    // Tree-local index: own parameters first, then the subtree's, then the later siblings'. Null when absent.
    virtual const AM_ParameterInfo* getParameterDescriptorInTree(int treeIndex);
    // Copies the record and sets its module index and local index; false when absent.
    virtual bool copyParameterInfo(int treeIndex, AM_ParameterInfo* out);
    virtual void* getParameterAddressInTree(int treeIndex);
    virtual void setFirstParameterIndex(int index);
    virtual void* getVoiceData(int copy);
    virtual void* getStateMemory();
    // voiceEvent here, then down the voice listener chain; returns the last listener's result.
    virtual int passVoiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info);
    virtual int getNumChannelsNeeded();
    virtual int getChannelOffset();
    virtual void setChannelOffset(int n);
    virtual void resetTree();
    virtual void randomizeTree(float amount);
    virtual int getModuleIndex();
    // Audio thread. Always-active modules are; otherwise the parent must agree, and a trigger-driven module needs
    // one of its trigger bits.
    virtual bool isActive(int moduleIndex);
    virtual void setAlwaysActive(bool on);

    // Called by every module constructor: flags are OR-ed in, the counts replace the defaults.
    void configure(int32_t flagsToAdd, int parameters, int channelsNeeded, int modSources, int triggers);
    void setCopies(int n);
    // Depth first over this module, its subtree and its later siblings; the first exact match or null.
    AM_AudioObject* findByName(const char* fullName);
    AM_AudioObject* findByIndex(int moduleIndex);
    // Bytes over this module, its subtree and its later siblings; every part a multiple of 16.
    int getTotalDataSize();
    int getTotalStateSize();

    AM_AudioMan* getAudioMan() const { return audioMan; }
    const char* getShortName() const { return shortName; }
    // The long part of the name: the text after the colon and one blank, or the whole name without a colon in
    // the short-name span.
    const char* getLongName() const;
    int getCopies() const { return copies; }
    int getVoices() const { return voices; }
    int getVoiceStride() const { return voiceStride; }
    int getFlaggedIndex() const { return flaggedIndex; }
    // The first trigger index is also the module's first modulation-buffer index.
    int getFirstTriggerIndex() const { return firstTriggerIndex; }
    int getNumTriggers() const { return numTriggers; }
    // Bytes of one copy of one voice, rounded to 16, and of all copies (known after sizing or assignment).
    int getCopyDataSize() const { return copyDataBytes; }
    int getDataSize() const { return dataBytes; }
    int getStateSizeRounded() const { return stateBytes; }
    AM_AudioObject* getNextVoiceListener() const { return nextVoiceListener; }
    AM_SharedMemory* getSharedMemoryRecord() const { return sharedMemory; }
    AM_AudioObject* getFirstChildModule() const { return static_cast<AM_AudioObject*>(firstChild); }
    AM_AudioObject* getNextModule() const { return static_cast<AM_AudioObject*>(nextSibling); }
    AM_AudioObject* getParentModule() const { return static_cast<AM_AudioObject*>(parent); }

    static int roundUp16(int bytes) { return bytes <= 0 ? 0 : (bytes + 15) & ~15; }

protected:
    // Sizes of this module alone, from getVoiceDataSize and getStateSize.
    void computeOwnSizes();
    // The process-info record of the audio manager, or null.
    AM_ProcessInfo* processInfo() const;

    AM_AudioMan* audioMan;
    AM_AudioObject* nextVoiceListener = nullptr;
    char fullName[32] = {};
    char shortName[8] = {};

    int numParameters = 0;
    int firstParameterIndex = 0;
    int channelsNeeded = 1;
    int copies = 1;
    int voices = 1;
    int voiceStride = 0;
    int numModSources = 0;
    int firstModSourceIndex = 0;
    int numTriggers = 0;
    int firstTriggerIndex = 0;
    int channelOffset = 0;
    int numChannels = -1;
    int moduleIndex = 0;
    int flaggedIndex = -1;

    int copyDataBytes = 0;
    int dataBytes = 0;
    int stateBytes = 0;
    bool sizesKnown = false;
    uint8_t* voiceData = nullptr;
    uint8_t* stateMemory = nullptr;

    float* testProbe = nullptr;
    AM_SharedMemory* sharedMemory = nullptr;
};

// The parameter manager's interface: an AM_AudioObject with the five operations every implementation provides.
class AM_ParameterInterface : public AM_AudioObject {
public:
    using AM_AudioObject::AM_AudioObject;
    ~AM_ParameterInterface() override = default;

    virtual void setParam(int index, float value, float sampleRate, bool immediate) = 0;
    // The state text in a buffer the manager keeps until the next call; prefix (may be null) goes first.
    virtual char* writeState(int* length, const char* prefix) = 0;
    virtual void readState(char* text, int length, int mode) = 0;
    virtual uint8_t* packBinaryChunks(int* length) = 0;
    virtual void selectProgram(const uint8_t* packed) = 0;
};
