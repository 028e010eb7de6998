#pragma once
// Records shared by the audio manager, every module and the host adapters: the plug-in description, the
// process-info record with its trigger words and clock-rate table, the modulation-matrix slot, the module table
// entry, the modulation-source description, the queued MIDI event with the MIDI listener interface, the engine's
// broadcast message numbers and the codes of the engine-to-adapter callback.
//
// Records without pointers keep their fixed byte layout (static_asserts below); records holding pointers are
// laid out by the compiler for 64-bit and aligned to 16 bytes.

#include <bit>
#include <cstddef>
#include <cstdint>

class AM_AudioObject;

// Broadcast messages of the engine (the object model defines 0 and 19).
enum AM_EngineMessage : int {
    AM_Message_FillModuleTable = 2,          // data: AM_ModuleInfo table, indexed by module index
    AM_Message_AssignModSourceIndices = 3,   // data: int32 counter
    AM_Message_AssignTriggerBitIndices = 4,  // data: int32 counter (modulation-buffer indices)
    AM_Message_FillModSourceTable = 5,       // data: AM_ModSourceInfo table
    AM_Message_AssignModuleIndices = 6,      // data: int32 counter
    AM_Message_FillModulePointerTable = 7,   // data: AM_AudioObject* table
    AM_Message_RefreshProcessCallbacks = 8,  // a parameter flagged 0x20 changed
    AM_Message_ModuleCountReply = 15,        // answer of every module to message 19 during set-up
    AM_Message_AssignFlaggedIndices = 16,    // data: int32 counter
    AM_Message_MapFlaggedIndices = 17,       // data: int32 table, flagged index -> module index
    AM_Message_Diagnostics = 18,
    AM_Message_LfoRestart = 60,
    AM_Message_NoteGateOn = 62,
    AM_Message_NoteGateOff = 63,
    AM_Message_StateWrite = 68,              // value 0: a state write begins, 1: it ends
    AM_Message_ReadStateText = 70,
    AM_Message_StateVersionChanged = 76,
    AM_Message_RenderModeChanged = 88
};

// AM_ObjectFlags bits of the engine's modules.
enum AM_ModuleFlags : int32_t {
    AM_ModuleFlag_AudioModule = 0x2,       // reached by mask-2 broadcasts; always set
    AM_ModuleFlag_Flagged = 0x4,           // evaluates the modulation-matrix slots of its part of the tree
    AM_ModuleFlag_Split = 0x10,            // a splitting circuit runs one copy per channel group
    AM_ModuleFlag_TriggerActive = 0x20,    // active only while one of its trigger bits is set
    AM_ModuleFlag_MidiListener = 0x20000,
    AM_ModuleFlag_VoiceListener = 0x40000,
    AM_ModuleFlag_Switchable = 0x1000000,  // its circuit gives it an Active switch
    AM_ModuleFlag_AlwaysActive = 0x2000000
};

// Codes of the engine-to-adapter callback.
enum AM_HostNotifyCode : int {
    AM_HostNotify_PageChanged = 0,      // value = the controller page
    AM_HostNotify_ParameterChanged = 1  // value = the internal parameter index
};

// The function an adapter registers with the audio manager: (code, value, user pointer).
using AM_HostCallback = int (*)(int code, int value, void* user);

// The engine's description of the plug-in. No pointers: plain layout.
struct AM_PluginInfo {
    char nameAndVersion[32] = "AM_Plugin";
    char vendorName[32] = "Varnel";
    char productName[32] = "AM_PluginComponent"; // first name given to the product file system
    char pluginId[32] = "AM_Plugin";             // written as "#AM="; second name given to the file system
    int32_t creationDate = 0;  // year * 65536 + month * 256 + day; the audio manager stamps it at construction
    int32_t inputBuses = 1;    // 0: the plug-in takes no audio input
    int32_t outputBuses = 1;
    int32_t channelsPerBus = 2; // more than 2 selects the multichannel path
    int32_t latency = 16;       // samples reported to the host as the initial delay
    uint8_t editorFlag = 1;
    int32_t versionNumber = 0;  // written as "#Vers="
    // The pages the editor's link buttons open: the product's own web page (the default of the web action) and
    // up to four further pages named in the link menu (a support forum and pages of the maker). Empty: none.
    struct WebLink {
        char label[32];
        char address[96];
    };
    char webAddress[96] = "";
    WebLink webLinks[4] = {};
};

// One modulation-matrix slot, 64 bytes in the engine memory block.
struct alignas(16) AM_MatrixSlot {
    // Written by the parameter manager from the slot's parameters.
    int32_t target = -1;     // global parameter index; negative: slot unused
    int32_t source = 0;      // modulation-buffer index
    float depth = 0.0f;      // -100..100
    int32_t viaSource = 0;   // modulation-buffer index, 0 = none
    float viaDepth = 0.0f;   // -100..100
    // Written when the audio manager rebuilds the routing tables.
    float* targetAddress = nullptr;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float rangePercent = 0.0f; // (maximum - minimum) * 0.01
    // Used by the circuit that applies the slot and takes it back within one sub-block.
    float baseValue = 0.0f;
    float modulatedValue = 0.0f;
    int32_t applied = 0;
};
static_assert(sizeof(AM_MatrixSlot) == 64);

// The record the audio manager shares with every module for every sub-block, at the start of the engine memory
// block. Audio-thread readers: every field; the adapters write the transport and channel fields before a block.
struct alignas(16) AM_ProcessInfo {
    float sampleRate = 0.0f;
    float invSampleRate = 0.0f;
    double sampleRateD = 0.0;
    double invSampleRateD = 0.0;
    int32_t intSampleRate = 0;
    double tempo = 0.0;             // beats per minute
    double songPosition = 0.0;      // quarter notes
    double lastHostPosition = 0.0;
    int32_t clockRateIndex = 0;     // into AM_ClockRates
    float swing = 0.0f;             // 0..100; 0 or less: no clock shaping
    double clockTempo = 0.0;
    double clockPosition = 0.0;
    float clockGate = 0.0f;         // 1.0 or 0.0
    int32_t clockRestartEnable = 0;
    double clockRestartPosition = 0.0;
    double clockPhase = 0.0;        // 0..1
    double shapedClockPhase = 0.0;  // 0..1
    float beatsPerBar = 0.0f;       // quarter notes
    double barStart = 0.0;
    int32_t barFlag = 0;            // 1 while a bar line falls inside the current sub-block
    int32_t positionJump = 0;       // set by the adapter when the host position jumped
    int32_t groupsDone = 0;         // 16-sample groups processed since set-up
    int32_t groupsLeft = 0;         // groups still to come in this block after the current sub-block
    int32_t versionNumber = 0;
    float* outputs[16] = {};
    float* inputs[16] = {};
    float* modBuffers = nullptr;    // 16 floats (one per 4 samples) per modulation-buffer index
    float* blockBuffer = nullptr;   // 64 floats per channel of the main circuit's block
    float* scratchBuffer = nullptr; // 64 floats per channel, used by the bypass crossfade
    AM_AudioObject** modulePointers = nullptr; // indexed by module index
    class AM_MidiEventList* midiListeners = nullptr;
    AM_AudioObject* voiceListeners = nullptr;
    int32_t modBufferCount = 0;
    int32_t mainChannels = 0;
    int32_t moduleCount = 0;
    int32_t modSourceCount = 0;
    int32_t* modFlags = nullptr;    // one per modulation-buffer index
    float triggerWords[2] = {};     // exponent of 1.0, 23 trigger bits in each mantissa
    int32_t frames = 0;             // samples in the current host block
    int32_t matrixSlotCount = 0;
    int32_t flaggedModuleCount = 0;
    // 1 while the last rebuild of the slot lists placed no slot in any list (0: not known, the counts tell).
    int32_t slotListsEmpty = 0;
    AM_MatrixSlot* matrixSlots = nullptr;
    int32_t* flaggedModules = nullptr; // flagged index -> module index
    int32_t* slotCountsA = nullptr;    // per flagged index
    int32_t* slotListsA = nullptr;     // matrixSlotCount entries per flagged index
    int32_t* slotCountsB = nullptr;
    int32_t* slotListsB = nullptr;
    // Fields the parameter manager and the multichannel paths keep here as well.
    int32_t scratchChannels = 0;       // channels of 64 floats the scratch buffer holds
    int32_t channelLayout = 0;         // the "Channel Layout" parameter
    int32_t surroundOptions = 0;       // the "Surround Options" parameter
    uint8_t slice[4] = {};             // the "Slice" data block
    const void* channelLayoutRecord = nullptr;
};
static_assert(alignof(AM_ProcessInfo) == 16);
static_assert(sizeof(AM_ProcessInfo) % 16 == 0);

// The sample rates the engine runs soundly at, in Hz. Below the lowest, time constants tuned per sample stop
// making sense (the input stages' DC blocker, 1 - 126 / rate, turns negative below 126 Hz): a host that sends kHz
// for Hz would drive the lines to 1e30 and more. The highest is the largest rate the 32-bit integer form holds.
inline constexpr double AM_LowestSampleRate = 1000.0;
inline constexpr double AM_HighestSampleRate = 2147483647.0;

// True for a rate the engine can be set to; false for a rate outside the range, not a number and infinity.
inline bool AM_isUsableSampleRate(double rate)
{
    return rate >= AM_LowestSampleRate && rate <= AM_HighestSampleRate;
}

// The values the clock rate index selects, in steps per quarter note (the clock runs at half the listed rate).
inline constexpr double AM_ClockRates[24] = {
    16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25,
    16.0 / 3.0, 8.0 / 3.0, 4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0,
    6.0, 3.0, 1.5, 0.75, 0.375, 0.125,
    1.0 / 12.0, 1.0 / 16.0, 1.0 / 20.0, 1.0 / 24.0, 1.0 / 28.0, 1.0 / 32.0};

// Trigger words: index 1..23 is bit (index - 1) of the first word, 24..46 bit (index - 24) of the second. The
// words keep the exponent of 1.0 so they always read as a float in [1, 2). Other indices have no bit.
inline constexpr uint32_t AM_TriggerWordOne = 0x3F800000u;
inline constexpr uint32_t AM_TriggerMantissaMask = 0x007FFFFFu;

// Which word (0 or 1) and bit hold a trigger index; false for an index with no bit.
inline bool AM_triggerBitPosition(int triggerIndex, int& word, int& bit)
{
    if (triggerIndex >= 1 && triggerIndex <= 23) {
        word = 0;
        bit = triggerIndex - 1;
        return true;
    }
    if (triggerIndex >= 24 && triggerIndex <= 46) {
        word = 1;
        bit = triggerIndex - 24;
        return true;
    }
    return false;
}

inline bool AM_isTriggerBitSet(const float words[2], int triggerIndex) // audio thread
{
    int word;
    int bit;
    return AM_triggerBitPosition(triggerIndex, word, bit) && ((std::bit_cast<uint32_t>(words[word]) >> bit) & 1u);
}

inline void AM_setTriggerWordBit(float words[2], int triggerIndex, bool on)
{
    int word;
    int bit;
    if (!AM_triggerBitPosition(triggerIndex, word, bit))
        return;
    uint32_t bits = (std::bit_cast<uint32_t>(words[word]) & AM_TriggerMantissaMask) | AM_TriggerWordOne;
    bits = on ? (bits | (1u << bit)) : (bits & ~(1u << bit));
    words[word] = std::bit_cast<float>(bits);
}

// The module table entry, one per module, filled by message 2. No pointers: plain 40-byte layout.
struct AM_ModuleInfo {
    char shortName[8];  // the module name up to the colon, at most 7 characters
    char longName[24];  // the text after the colon and one blank, at most 23 characters
    int32_t moduleIndex;
    int32_t channels;
};
static_assert(sizeof(AM_ModuleInfo) == 40);
static_assert(offsetof(AM_ModuleInfo, moduleIndex) == 32);

// The description of one modulation source. Kind flags: bit 0 trigger source, bits 16-19 group, 0x100000,
// 0x400000 value source, 0x800000 as in the parameter flags.
struct AM_ModSourceInfo {
    char name[24];
    int32_t kindFlags;
    int32_t units; // modules set 1
};
static_assert(sizeof(AM_ModSourceInfo) == 32);

enum AM_MidiEventType : int32_t {
    AM_MidiEvent_Note = 0,
    AM_MidiEvent_Controller = 1,
    AM_MidiEvent_PitchBend = 2,
    AM_MidiEvent_ModWheel = 3,
    AM_MidiEvent_Pressure = 4,
    AM_MidiEvent_AllNotesOff = 6,
    AM_MidiEvent_SetParameter = 7,
    AM_MidiEvent_Sustain = 8
};

// One queued event. No pointers: plain 20-byte layout.
struct AM_MidiEvent {
    int32_t type;    // AM_MidiEventType
    int32_t index;   // 0 for a note; key (-1 channel pressure); controller number; parameter index for type 7
    float value;     // key of a note; pressure 0..1; controller / 127; pitch bend -1..1; sustain 0..127
    float data;      // velocity of a note (0: note off); passed on unchanged otherwise
    uint32_t offset; // sample position within the host block
};
static_assert(sizeof(AM_MidiEvent) == 20);
static_assert(offsetof(AM_MidiEvent, offset) == 16);

// The MIDI listener interface, a second base of the audio manager and of every module. Listeners form a chain
// through their next-listener links; the audio manager's own link is the head of the chain built at set-up.
class AM_MidiEventList {
public:
    // The listener's own handling; the base does nothing and returns 0. Audio thread (events come from the
    // audio manager's queue).
    virtual int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset);
    // receiveMidiEvent here, then dispatchMidiEvent on the next listener; returns the next listener's result,
    // or this one's at the end of the chain.
    virtual int dispatchMidiEvent(int type, int index, float value, float data, uint32_t offset);

    AM_MidiEventList* getNextMidiListener() const { return nextMidiListener; }

    AM_MidiEventList* nextMidiListener = nullptr;

protected:
    AM_MidiEventList() = default;
    AM_MidiEventList(const AM_MidiEventList&) = default;
    AM_MidiEventList& operator=(const AM_MidiEventList&) = default;
    ~AM_MidiEventList() = default;
};
