#pragma once
// AM_VST_base: the VST 2.4 effect of one plug-in instance. It owns one product engine and turns the host's calls
// into engine calls: audio blocks with transport, MIDI events, parameter automation, suspend and resume,
// sample-rate changes, state chunks ("#pgm=" bank framing), program names, parameter texts, capability texts,
// pins and speaker arrangements.
//
// Owns: the engine (deleted with the effect), the two speaker arrangements, the chunk buffers, the parameter
// hand-over to the editor. The editor object (none yet) is owned by the AudioEffect base.
// Threads: processReplacing and processEvents on the host's audio thread (they allocate nothing, take no lock and
// hold an AM_Debug::AudioThreadScope); the other operations on the host's UI thread; setParameter and
// getParameter on either. Changes for the editor only ever reach it through deliverEditorChanges on its UI thread.
//
// Settings the plug-in changes itself (a preset loaded in the editor, Randomize, a learned MIDI controller, a MIDI
// program change: each published value that changed) are told to the host as automated values from the editor's
// idle tick, on the UI thread (tellHostOwnChanges): hosts take those as changes of the project, and many of them
// may not be called from the audio thread. While the editor is closed they wait for it to open (a chunk the host
// loads first replaces them). What the host sets itself (its chunks, its parameter values) is not told back, and
// its echo of a value told lately (AM_ToldValues) leaves the engine's value standing.
// Failures: without an engine (its allocation failed) every operation answers its neutral value; indices, texts,
// chunks, events and arrangements from the host are checked against their range and length before use.

#include "platform/vst2_base.h"
#include "vst2/AM_VST_ParameterHandover.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AM_AudioMan;
class AM_ToldValues;
struct AM_ParameterInfo;

// The effect's parameter index space: below AM_VST2_InternalBase a published parameter id (what the host is
// told about); from it on, an engine-internal index + AM_VST2_InternalBase (used between engine and editor).
enum AM_VST2ParamIndex : int32_t { AM_VST2_InternalBase = 10000 };

// What the effect tells the editor's view interface. The editor implements it and registers it with
// AM_VST_base::setViewLink while it is open; every call comes from deliverEditorChanges, on the UI thread.
class AM_VST_ViewLink {
public:
    // index: internal parameter index; value: plain value.
    virtual void parameterChanged(int index, float value) = 0;
    virtual void presentPresetChanged() = 0;
    virtual void externSetPresetName(const char* name) = 0;

protected:
    ~AM_VST_ViewLink() = default;
};

class AM_VST_base : public AudioEffectX {
public:
    // Makes the engine the effect owns; null when it cannot be made. The default makes the product engine.
    using EngineFactory = AM_AudioMan* (*)();

    explicit AM_VST_base(audioMasterCallback host, EngineFactory makeEngine = nullptr);
    ~AM_VST_base() override;

    // ---- Host operations ----
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override; // audio thread
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    VstInt32 processEvents(VstEvents* events) override; // audio thread
    VstInt32 startProcess() override;
    VstInt32 stopProcess() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(const char* text) override;

    // ---- Own operations ----
    // The engine's host callback: code 1 (parameter changed, value = internal index) reaches the editor.
    virtual void onEngineNotify(int code, int value);
    // A program name shown by the host: cut to 23 bytes, then the host's display is refreshed (from the audio
    // thread: at the next tellHostOwnChanges).
    virtual void setCurrentProgramName(const char* name);
    // The settings the plug-in changed itself since the last call, told to the host as automated values: for each
    // published parameter among them audioMasterAutomate with the value getParameter answers (no beginEdit and
    // endEdit: no gesture of the user's); then updateDisplay. A change of unpublished settings alone is told as the
    // first published parameter's unchanged value (hosts mark the project changed on an automated value). UI
    // thread (the editor's idle tick).
    void tellHostOwnChanges();
    // Fills the plug-in folder (with its trailing '/') and, behind its terminator, the library's file name.
    virtual void findPluginFolder();
    // The function given to the engine's setHostCallback; user is the effect.
    static int engineNotifyTrampoline(int code, int value, void* user);

    AM_AudioMan* getAudioMan() const { return engine; }
    const char* getPluginFolder() const { return pluginFolder; }
    const char* getPluginFileName() const { return pluginFolder + pluginFileOffset; }
    const char* getStoredProgramName() const { return programName; }
    uint32_t getConstructionTime() const { return constructionTimeMs; }
    bool isArrangementNegotiated() const { return arrangementNegotiated.load(); }
    bool isProcessStateChanged() const { return processStateChanged.load(); }
    // Whether the editor tells the host the begin and end of the user's edit gestures, and whether the host is told
    // values from the editor's thread now. Ardour 7 crashes on both from the thread it runs plug-in editors on: on
    // the begin of an edit while the parameter's lane is in Touch or Latch mode and the transport rolls, and on a
    // value while the lane writes and the transport is stopped. It gets no gestures, and values only while its
    // transport rolls (as the audio thread last saw it); while it is stopped it is only told to redraw, which
    // marks its project changed (its save holds the values all the same), and the values that changed are told at
    // the first editor idle once it rolls.
    bool takesEditGestures() const { return !editorThreadEditsCrashHost; }
    bool takesValuesNow() const { return !editorThreadEditsCrashHost || hostRolling.load(std::memory_order_relaxed); }
    // A value of a published parameter the user set in the editor (normalised; changed: the engine's value moved),
    // told to the host when it takes values now (setParameterAutomated). Else, when it changed, the host is told to
    // redraw at the next tellHostOwnChanges, and the value once the host takes values (at the first editor idle
    // with its transport rolling): so the host's own control of the parameter ends at the user's value, not the
    // one it held. A press that changes nothing asks nothing of such a host. UI thread.
    void tellEditedValue(VstInt32 published, float normalised, bool changed = true);

    // ---- Editor seam ----
    // The editor registers its view interface while open (null when it closes). UI thread.
    void setViewLink(AM_VST_ViewLink* link) { viewLink.store(link); }
    AM_VST_ViewLink* getViewLink() const { return viewLink.load(); }
    // The editor's idle tick: hands the parameter changes, the preset name and the preset-changed notice made
    // on any thread since the last call to the view link. UI thread.
    void deliverEditorChanges();

    // Tests: clears the process-wide in-song flag that state loads set.
    static void resetInSongFlagForTesting();
    // Tests: the file name of the program that loads the library, as effects made from now on see it (null or
    // empty: the real one). The text is not copied: it must outlive its use (a literal).
    static void setProgramFileNameForTesting(const char* name);

protected:
    static constexpr int kProgramNameBytes = 64; // 63 bytes and the terminator
    static constexpr int kPluginFolderBytes = 256;

    // The record of a host index (published id below AM_VST2_InternalBase, else internal index + base), or null.
    AM_ParameterInfo* recordOf(VstInt32 index) const;
    // Plain value -> editor, through the hand-over. Any thread.
    void notifyEditor(int internalIndex, float plainValue) noexcept;
    void configureChannels(bool forceStereo);
    void takeHostName();
    // Channel count of an arrangement the audio thread may read.
    void publishArrangementCounts();
    void storeProgramName(const char* name, int maxBytes);
    // audioMasterAutomate with the value getParameter answers; the host's echo of that value is then due.
    void tellValue(VstInt32 published);
    // No echo of what was told of the parameter is due any more (the user or the host set it since).
    void forgetTold(VstInt32 published);
    // The values that changed while the host took none, told now that it takes them. UI thread.
    void tellUntoldValues();
    // Whether a value of the published parameter waits for the host to take values. Any thread.
    void markUntold(VstInt32 published, bool untold);

    AM_AudioMan* engine = nullptr;
    char programName[kProgramNameBytes] = "initialize";
    // The folder, its terminator, then the file name (one byte more than the path it holds).
    char pluginFolder[kPluginFolderBytes + 1] = {};
    int pluginFileOffset = 0;
    uint32_t constructionTimeMs = 0;
    std::atomic<bool> processStateChanged{true};
    VstSpeakerArrangement* inputArrangement = nullptr;
    VstSpeakerArrangement* outputArrangement = nullptr;
    std::atomic<bool> arrangementNegotiated{false};
    std::atomic<int> inputArrangementChannels{0};
    std::atomic<int> outputArrangementChannels{0};

private:
    std::vector<char> chunkText;   // setChunk's terminated copy of the host's data
    std::unique_ptr<AM_VST_ParameterHandover> handover; // sized after the engine's set-up
    // The engine's own changes (not the host's) waiting to be told to the host; sized with the hand-over.
    std::unique_ptr<AM_VST_ParameterHandover> ownChanges;
    // Per published parameter: the normalised values told to the host lately, whose echo is due. The echo is
    // recognised by the value told, not by what the engine holds when it comes: a learned controller may have
    // moved on meanwhile.
    std::unique_ptr<AM_ToldValues> told;
    // Per published parameter: it changed while the host took no values (Ardour 7 stopped), and the host has not
    // set it since: told once the host takes values.
    std::unique_ptr<std::atomic<bool>[]> untoldWhileStopped;
    bool editorThreadEditsCrashHost = false;
    // The host's transport rolled in the last audio block (false while suspended).
    std::atomic<bool> hostRolling{false};
    // A program name set on the audio thread (a MIDI program change), or an edit the host could not be told as a
    // value: the host's display is refreshed at the next tell.
    std::atomic<bool> displayPending{false};
    std::atomic<AM_VST_ViewLink*> viewLink{nullptr};
    std::atomic<bool> presetChangedPending{false};
    std::atomic<bool> presetNamePending{false};
};
