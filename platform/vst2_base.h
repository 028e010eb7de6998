#pragma once
// The VST 2.4 effect and editor bases: `AudioEffect` owns the AEffect record a host receives and routes the
// host's opcodes to virtual operations; `AudioEffectX` adds the 2.x operations (events, pins, speaker
// arrangements, capability texts) and the effect's calls into the host; `AEffEditor` is the editor object an
// effect may own.
//
// Ownership: the effect owns its editor (deleted by the effect's destructor). effClose deletes the effect.
// Threads: the dispatcher runs on the host's UI thread; processReplacing (and processEvents through the
// dispatcher) on its audio thread; setParameter / getParameter on either.
// Failures: every call-in the host makes through the AEffect record catches every exception, reports it through
// the fault log (setVst2FaultLog) and answers 0 (nothing processed, parameter value 0).

#include "platform/vst2_abi.h"

class AudioEffect;

// Where the call-ins report a caught exception: the call-in's name, the exception text ("unknown exception" when
// it is not a std::exception or a text) and whether the call-in is an audio-thread one. Without a log function
// the report is dropped. Set once at load, before any effect exists.
using Vst2FaultLog = void (*)(const char* where, const char* what, bool audioThread);
void setVst2FaultLog(Vst2FaultLog log);

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual AudioEffect* getEffect() { return effect; }
    // The editor's size; false (and *rect null) when it has none.
    virtual bool getRect(ERect** rect)
    {
        if (rect)
            *rect = nullptr;
        return false;
    }
    // parent: the host's window (an X11 window id on Linux).
    virtual bool open(void* parent)
    {
        systemWindow = parent;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode& keyCode)
    {
        static_cast<void>(keyCode);
        return false;
    }
    virtual bool onKeyUp(VstKeyCode& keyCode)
    {
        static_cast<void>(keyCode);
        return false;
    }
    virtual bool onWheel(float distance)
    {
        static_cast<void>(distance);
        return false;
    }
    virtual bool setKnobMode(VstInt32 mode)
    {
        static_cast<void>(mode);
        return false;
    }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};

class AudioEffect {
public:
    // host may be null (no host calls are then made). Programs and parameters as the host should count them.
    AudioEffect(audioMasterCallback host, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record handed to the host; its `object` is this effect.
    AEffect* getAeffect() { return &cEffect; }
    // The effect behind a record the host passes back, or null.
    static AudioEffect* fromAeffect(AEffect* effect);

    // Routes one host opcode; answers 0 for opcodes nothing handles.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // ---- Operations the host drives ----
    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char* name) { static_cast<void>(name); }
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    virtual void suspend() {}
    virtual void resume() {}
    // Chunks: *data stays valid until the next getChunk. Byte counts; 0 for none.
    virtual VstInt32 getChunk(void** data, bool isPreset = false);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false);
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    // audio thread
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // audio thread; only called when canDoubleReplacing was set.
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    // ---- Set-up of the record (constructor time) ----
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 count) { cEffect.numInputs = count; }
    void setNumOutputs(VstInt32 count) { cEffect.numOutputs = count; }
    void setNumParams(VstInt32 count);
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    void setInitialDelay(VstInt32 delaySamples) { cEffect.initialDelay = delaySamples; }
    // Takes ownership of the editor (the previous one is not deleted); sets or clears effFlagsHasEditor.
    virtual void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    // ---- Calls into the host ----
    // The host's interface version; 0 without host (or when the host gives none).
    VstInt32 getMasterVersion();
    // Sets the parameter, then tells the host (audioMasterAutomate).
    virtual void setParameterAutomated(VstInt32 index, float value);

    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

protected:
    // Host callback with this effect's record; 0 without host.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback host, VstInt32 numPrograms, VstInt32 numParams);
    ~AudioEffectX() override = default;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Asks the host for MIDI events when the effect says it receives them.
    void resume() override;

    // ---- 2.x operations the host drives ----
    // audio thread; answers 1 when the events were taken.
    virtual VstInt32 processEvents(VstEvents* events)
    {
        static_cast<void>(events);
        return 0;
    }
    virtual bool canParameterBeAutomated(VstInt32 index)
    {
        static_cast<void>(index);
        return true;
    }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties);
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties);
    virtual VstPlugCategory getPlugCategory() { return kPlugCategEffect; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);
    virtual bool setBypass(bool on)
    {
        static_cast<void>(on);
        return false;
    }
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // 1 yes, -1 no, 0 don't know.
    virtual VstInt32 canDo(const char* text);
    virtual VstInt32 getGetTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool setProcessPrecision(VstInt32 precision) { return precision == kVstProcessPrecision32; }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }

    // ---- Set-up of the record ----
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    // The effect stops sounding when its input stops (no tail).
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // ---- Calls into the host ----
    // The host's transport; null when it gives none. filter: the kVst*Valid flags wanted.
    VstTimeInfo* getTimeInfo(VstInt32 filter);
    // kVstProcessLevel*; 0 (unknown) without host.
    VstInt32 getCurrentProcessLevel();
    // Writes the host's product name into text (terminated within kVstMaxProductStrLen bytes); false when the
    // host gives none (text then holds an empty string).
    bool getHostProductString(char* text);
    bool getHostVendorString(char* text);
    // The host's own version number, as it gives it (0 when it gives none).
    VstInt32 getHostVendorVersion();
    // 1 yes, -1 no, 0 don't know.
    VstInt32 canHostDo(const char* text);
    bool sizeWindow(VstInt32 width, VstInt32 height);
    bool beginEdit(VstInt32 index);
    bool endEdit(VstInt32 index);
    bool updateDisplay();
    bool ioChanged();
    // Tells the host the effect wants MIDI events.
    void wantEvents(VstInt32 filter = 1);

    // ---- Speaker arrangements owned by the effect ----
    // A zeroed arrangement with room for max(channels, 8) speakers and numChannels = channels; the previous one
    // in *arrangement is released first. False (and *arrangement null) for a negative count or no memory.
    static bool allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels);
    // Releases *arrangement and sets it to null.
    static bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    // Makes *to a copy of from (type, channel count, speakers). False when from is null or its count negative.
    static bool matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from);
};
