/*
 * Carries calls both ways between a VST 2.4 host and a C++ effect object. The host calls the free
 * functions stored in the AEffect record; they find the object with AudioEffect::fromAeffect,
 * forward the call and turn an exception into a fault report and a neutral answer.
 * AudioEffectX::dispatcher takes its own opcodes first and hands the others to
 * AudioEffect::dispatcher. Calls to the host go through callHost, which answers 0 without a host.
 * Most default methods answer "not supported", so a derived effect overrides what it offers.
 * effClose destroys the object, so it has to be the last call.
 */
#include "platform/vst2_base.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace
{

// Shared by all effects in the library and atomic, since it can be set while another thread
// reports a fault. Null means faults are dropped without a report.
std::atomic<Vst2FaultLog> faultLog{nullptr};

// 'stCA' / 'Whee': the vendor-specific call through which hosts deliver mouse-wheel moves to the editor.
constexpr VstInt32 fourChars(char a, char b, char c, char d)
{
    // Going through unsigned char keeps a negative char from smearing ones over the higher bytes.
    // The first character lands in the top byte: 's', 't', 'C', 'A' gives 0x73744341.
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<unsigned char>(d)));
}
constexpr VstInt32 kWheelVendor = fourChars('s', 't', 'C', 'A');
constexpr VstInt32 kWheelCall = fourChars('W', 'h', 'e', 'e');

// Longest speaker arrangement the effect copies from a host.
constexpr VstInt32 kMaxArrangementChannels = 64;

// Must be called from inside a catch block: the bare throw below rethrows the exception being
// handled, and with none active it would end the process.
void reportFault(const char* where, bool audioThread) noexcept
{
    const char* what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        // The pointer outlives this inner handler because the caller's catch block still holds the
        // same exception object.
        what = e.what();
    } catch (const char* text) {
        if (text)
            what = text;
    } catch (...) {
    }
    // Loaded once into a local, so a change to null between the test and the call does no harm.
    if (Vst2FaultLog log = faultLog.load()) {
        // The log itself may throw; letting that out of a noexcept function would terminate the
        // host.
        try {
            log(where, what, audioThread);
        } catch (...) {
        }
    }
}

// Copies text into a host buffer of capacity bytes, cut and terminated.
void copyBounded(char* target, const char* text, size_t capacity)
{
    if (!target || capacity == 0)
        return;
    // One byte is kept for the terminator: a capacity of 64 copies at most 63. strnlen also stops
    // reading there if the text is longer.
    size_t n = text ? strnlen(text, capacity - 1) : 0;
    // memcpy may not get a null pointer even for zero bytes, hence the empty literal.
    std::memcpy(target, text ? text : "", n);
    target[n] = 0;
}

// ---- The call-ins stored in the AEffect record ----

VstIntPtr dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    if (!effect)
        return 0;
    try {
        // close() has to run while the whole object still exists, so the dispatcher goes first and
        // the delete follows. Its answer is replaced by 1, and the effect must not be touched
        // afterwards.
        if (opcode == effClose) {
            effect->dispatcher(opcode, index, value, ptr, opt);
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        // Of the dispatcher's opcodes, event delivery is the one reported as audio-thread work.
        reportFault("dispatcher", opcode == effProcessEvents);
    }
    return 0;
}

void setParameterClass(AEffect* e, VstInt32 index, float value)
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    if (!effect)
        return;
    try {
        effect->setParameter(index, value);
    } catch (...) {
        reportFault("setParameter", false);
    }
}

// Answers 0 both when no object is found and when the effect throws.
float getParameterClass(AEffect* e, VstInt32 index)
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    if (!effect)
        return 0.0f;
    try {
        return effect->getParameter(index);
    } catch (...) {
        reportFault("getParameter", false);
    }
    return 0.0f;
}

// The accumulating process of older hosts: this interface version leaves it unused; it does nothing.
void processNothing(AEffect*, float**, float**, VstInt32) {}

void processClassReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) // audio thread
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    if (!effect)
        return;
    try {
        effect->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        reportFault("processReplacing", true);
    }
}

void processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs, VstInt32 sampleFrames) // audio thread
{
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    if (!effect)
        return;
    try {
        effect->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
        reportFault("processDoubleReplacing", true);
    }
}

} // namespace

// Replaces the earlier log for the whole library; null switches reporting off.
void setVst2FaultLog(Vst2FaultLog log) { faultLog.store(log); }

// ---------------------------------------------------------------------------------------------------------------
// AudioEffect

AudioEffect::AudioEffect(audioMasterCallback host, VstInt32 programs, VstInt32 params)
    : audioMaster(host), numPrograms(programs), numParams(params)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processNothing;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    // The counts exist twice, here for the host and as members for the range checks. setNumParams
    // keeps the parameter pair in step.
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    // No feature is claimed at first; setFlag adds each one later.
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, which is the type fromAeffect casts back to. Storing a
    // derived pointer instead could shift the address under multiple inheritance.
    cEffect.object = this;
    cEffect.uniqueID = 0;
    cEffect.version = 1;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = processClassDoubleReplacing;
}

// The effect owns its editor. This body runs after the derived destructor, so the editor's
// destructor must not rely on derived parts of the effect.
AudioEffect::~AudioEffect()
{
    delete editor;
    editor = nullptr;
    // A host that keeps a stale pointer to the record finds no object behind it.
    cEffect.object = nullptr;
    cEffect.magic = 0;
}

// Gives null for a null record or a wrong magic, and the call-ins then do nothing or answer 0.
AudioEffect* AudioEffect::fromAeffect(AEffect* effect)
{
    if (!effect || effect->magic != kEffectMagic)
        return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // Checked at pointer width before narrowing: 4294967296 would otherwise become 0 and
        // select the first program.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        // The rate arrives in the float option, while the block size below comes in value.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        // Nonzero switches processing on, zero switches it off.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor && ptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effGetChunk:
        // The answer is the byte count and the data's address goes into *ptr, so the effect's
        // memory must stay valid after the return. A nonzero index asks for one program instead of
        // the bank.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // Rejects sizes that do not fit 32 bits: 4294967312 would otherwise be cut to 16. A null
        // ptr is still passed on, so setChunk overrides have to check it.
        if (value < 0 || value > INT32_MAX)
            return 0;
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}

// This and the three text getters below write an empty string, so the host does not show old bytes
// from its buffer.
void AudioEffect::getProgramName(char* name)
{
    if (name)
        name[0] = 0;
}

void AudioEffect::getParameterLabel(VstInt32, char* label)
{
    if (label)
        label[0] = 0;
}

void AudioEffect::getParameterDisplay(VstInt32, char* text)
{
    if (text)
        text[0] = 0;
}

void AudioEffect::getParameterName(VstInt32, char* text)
{
    if (text)
        text[0] = 0;
}

// Null data with length 0 means there is no chunk to save.
VstInt32 AudioEffect::getChunk(void** data, bool)
{
    if (data)
        *data = nullptr;
    return 0;
}

VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::setParameter(VstInt32, float) {}

float AudioEffect::getParameter(VstInt32) { return 0.0f; }

// Leaves the outputs untouched, so override it before setting effFlagsCanDoubleReplacing.
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}

void AudioEffect::setNumParams(VstInt32 count)
{
    numParams = count;
    cEffect.numParams = count;
}

// The destructor deletes the editor set here, but one it replaces is not deleted by this call. The
// flag follows the pointer because the host reads it to learn whether an editor exists.
void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

VstInt32 AudioEffect::getMasterVersion()
{
    return static_cast<VstInt32>(callHost(audioMasterVersion));
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    // The effect changes first, so a host that reads the parameter back during the callback sees
    // the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Passes the effect's own record so the host knows who is calling.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// Touches just the given bits: clearing effFlagsHasEditor from 0x11 leaves 0x10,
// effFlagsCanReplacing.
void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// ---------------------------------------------------------------------------------------------------------------
// AudioEffectX

AudioEffectX::AudioEffectX(audioMasterCallback host, VstInt32 programs, VstInt32 params)
    : AudioEffect(host, programs, params)
{
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        // The pointer is not checked here, so processEvents overrides must cope with null.
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
        // Mind the order: value goes first and index second.
        return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effGetInputProperties:
        return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // Two records are needed but the call has one pointer argument, so the input arrangement
        // travels as an integer in value and the output one in ptr.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement:
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // Passed through unfolded, since a negative answer means a definite "no" and 0 means
        // "don't know".
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
        if (editor) {
            VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
            return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
        }
        return 0;
    case effSetEditKnobMode:
        return editor && editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // Opening, programs, parameters, chunks and the basic editor calls are handled there.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Asks for events just when canDo answers exactly 1; the default canDo gives 0. An override of
// resume that still wants MIDI has to call this or wantEvents.
void AudioEffectX::resume()
{
    if (canDo("receiveVstMidiEvent") == 1)
        wantEvents();
}

bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32, char* text)
{
    if (text)
        text[0] = 0;
    return false;
}

bool AudioEffectX::getInputProperties(VstInt32, VstPinProperties*) { return false; }

bool AudioEffectX::getOutputProperties(VstInt32, VstPinProperties*) { return false; }

bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }

// Both pointers are cleared so that a host ignoring the false answer finds null, not a stale
// address.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    if (input)
        *input = nullptr;
    if (output)
        *output = nullptr;
    return false;
}

bool AudioEffectX::getEffectName(char* name)
{
    if (name)
        name[0] = 0;
    return false;
}

bool AudioEffectX::getVendorString(char* text)
{
    if (text)
        text[0] = 0;
    return false;
}

bool AudioEffectX::getProductString(char* text)
{
    if (text)
        text[0] = 0;
    return false;
}

// The wheel distance comes in opt. An override should forward calls it does not know, or the
// editor loses its wheel moves.
VstIntPtr AudioEffectX::vendorSpecific(VstInt32 index, VstIntPtr value, void*, float opt)
{
    if (editor && index == kWheelVendor && value == kWheelCall)
        return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

VstInt32 AudioEffectX::canDo(const char*) { return 0; }

// The filter names the wanted fields, but the host may fill fewer: test the matching *Valid bit in
// flags before using one. The host owns the record, and the result can be null.
VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter)
{
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

VstInt32 AudioEffectX::getCurrentProcessLevel()
{
    // Without a host this yields 0, which is kVstProcessLevelUnknown.
    return static_cast<VstInt32>(callHost(audioMasterGetCurrentProcessLevel));
}

bool AudioEffectX::getHostProductString(char* text)
{
    // Hosts are known to write past the documented 64 bytes: they get a larger scratch buffer.
    char scratch[256] = {};
    const bool given = callHost(audioMasterGetProductString, 0, 0, scratch) != 0;
    // Forces an end to the text even if the host filled the whole buffer.
    scratch[sizeof scratch - 1] = 0;
    // The caller's buffer must hold kVstMaxProductStrLen bytes. A refusal by the host leaves it
    // empty, even if scratch was written.
    copyBounded(text, given ? scratch : "", kVstMaxProductStrLen);
    return given && text && text[0] != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion()
{
    return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion, 0, 0, nullptr));
}

// Works like getHostProductString, with kVstMaxVendorStrLen as the size the caller must provide.
bool AudioEffectX::getHostVendorString(char* text)
{
    char scratch[256] = {};
    const bool given = callHost(audioMasterGetVendorString, 0, 0, scratch) != 0;
    scratch[sizeof scratch - 1] = 0;
    copyBounded(text, given ? scratch : "", kVstMaxVendorStrLen);
    return given && text && text[0] != 0;
}

VstInt32 AudioEffectX::canHostDo(const char* text)
{
    if (!text)
        return 0;
    // The host takes a non-const pointer; it only reads the text.
    return static_cast<VstInt32>(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
{
    // Width travels as the index and height as the value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

// Opens a parameter gesture; setParameterAutomated calls belong between it and the endEdit for the
// same index.
bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

// Update the counts or delay in the record first, because the host rereads them in response.
bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels)
{
    if (!arrangement)
        return false;
    // Frees what the slot held, so it must start as null or hold an earlier allocation from here.
    // After a failure below the slot stays null.
    deallocateArrangement(arrangement);
    if (channels < 0)
        return false;
    // Never shorter than the declared record, so a reader of the full record stays inside it.
    const size_t speakers = channels > 8 ? static_cast<size_t>(channels) : 8;
    // Two channels still get 8 + 8 * 112 = 904 bytes; ten get 8 + 10 * 112 = 1128.
    const size_t bytes = offsetof(VstSpeakerArrangement, speakers) + speakers * sizeof(VstSpeakerProperties);
    // Zeroed memory leaves type at 0, kSpeakerArrMono, until the caller sets it.
    auto* made = static_cast<VstSpeakerArrangement*>(std::calloc(1, bytes));
    if (!made)
        return false;
    // Holds the requested count, which can be smaller than the number of allocated speakers.
    made->numChannels = channels;
    *arrangement = made;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement)
{
    if (!arrangement)
        return false;
    // Freeing null does nothing, so repeated calls on one slot are harmless.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

// Makes *to an own copy of from; the slot follows the same rule as in allocateArrangement.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from)
{
    // The count comes from the host and sets the sizes below, so it is bounded first. The limit of
    // 64 means at most 8 + 64 * 112 = 7176 bytes.
    if (!to || !from || from->numChannels < 0 || from->numChannels > kMaxArrangementChannels)
        return false;
    // With both the same record, allocating would free the source before it is copied.
    if (*to == from)
        return true;
    if (!allocateArrangement(to, from->numChannels))
        return false;
    (*to)->type = from->type;
    // Copies just the channels in use, 224 bytes for stereo; speakers beyond them stay zero.
    std::memcpy((*to)->speakers, from->speakers,
                static_cast<size_t>(from->numChannels) * sizeof(VstSpeakerProperties));
    return true;
}
