#pragma once
// AM_VST3_Controller: the editing half of the VST3 plug-in. It tells the host which parameters, units and
// programs exist, converts values, maps MIDI controllers to parameter ids and relays engine-side parameter
// changes to the host's view of the values. It builds its parameters from a temporary engine of its own until
// the processor of the same instance sends its engine's address ("audioPtr"); from then on it works on that
// shared engine and frees the temporary one.
//
// Owns: the temporary engine while it has one; one holder of the shared engine once adopted
// (AM_VST3_SharedEngines); the SDK's parameter, unit and program-list objects.
//
// Edits the host has queued for the processor but not handed over yet (no process call since) are the
// controller's newer values: they reach the engine before its state is written, by the processor's getState
// (through the shared engines' table) or by an editor's preset save, and before the editor loads a preset.
//
// A value the processor took from the host in a block (marked in the shared engines' table) is the engine's until
// the host or the editor gives the controller another: then the controller's is the newer one. A value the host
// gives the controller that the processor played and the controller has not been shown yet is no edit but an
// echo, counted once: a host shows a playing automation lane in the controller after the processor has played
// it, and the value the processor played last stays the newest. What the processor played before an edit, or
// before a state or preset replaced the values, is no echo any more, so an edit made while nothing plays is kept
// whatever automation played before it (the rule in full: AM_VST3_TakenValues).
//
// A preset the editor loads into the temporary engine (the processor not active yet) is what the user then sees
// and expects to hear: when the controller adopts the processor's engine, the temporary engine's state (with the
// edits the controller holds since) is loaded into it, unless the host set a state on the processor after the
// load (a project restored: the newer of the two wins) or on the controller since (setComponentState). Plain
// edits alone are not carried this way: they reach the processor with the host's queued values. A value the host
// queued before the preset changed it is stale: the host is given the carried one (beginEdit, performEdit,
// endEdit), so that the first block does not undo the preset.
//
// The engine owns the parameter values: the controller's normalised values are read from the engine it works on
// at initialize (the default preset is loaded by then), when it adopts the shared engine, and in
// setComponentState (after loading the host's state into a temporary engine; the shared one has it from the
// processor), so a value the host set on the controller alone never outlives a setComponentState. Adopting the shared engine also asks the host's
// component handler, when one is set, to read all values again (restartComponent, kParamValuesChanged).
//
// Threads: every operation on the host's main (UI) thread. The engine's change callback may come on the audio
// thread: it only marks the parameter in a lock-free table, and the marks are applied on the main thread
// (getParamNormalized, or deliverEngineChanges from the editor's timer).
//
// The editor view (AM_VST3_ViewInterface) is made by the first createView("editor") and kept until terminate; it
// follows the engine the controller works on, and hears every parameter change and state the host sets.
//
// Every host entry catches every exception, logs it and answers a neutral result.

#include "AudioModulesFrame/AM_SharedInstance.h"

#include "public.sdk/source/vst/vsteditcontroller.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AM_VST3_TakenValues;
class AM_VST3_ViewInterface;
class QDX2_AudioMan;

class AM_VST3_Controller : public Steinberg::Vst::EditControllerEx1, public Steinberg::Vst::IMidiMapping
{
  public:
    static constexpr Steinberg::Vst::UnitID kProgramUnitId = 999;
    static constexpr Steinberg::Vst::UnitID kMidiUnitId = 1000;
    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 0;

    explicit AM_VST3_Controller(AM_ProductCode productCode);
    ~AM_VST3_Controller() override;

    //---from IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;
    //---from IConnectionPoint
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;
    //---from IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID tag, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;
    //---from EditController
    void editorAttached(Steinberg::Vst::EditorView* editor) SMTG_OVERRIDE;
    void editorRemoved(Steinberg::Vst::EditorView* editor) SMTG_OVERRIDE;
    //---from IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) SMTG_OVERRIDE;
    Steinberg::int32 PLUGIN_API getProgramListCount() SMTG_OVERRIDE;
    //---from IMidiMapping
    // 200000 + channel * 130 + controller for channels 0..15 and controllers 0..129 on any bus.
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) SMTG_OVERRIDE;

    // The engine's change report (code 1: parameter value changed, value = internal index). Any thread.
    void onEngineNotify(int code, int value);
    // The plain function given to the engine; user is the controller.
    static int engineNotifyTrampoline(int code, int value, void* user);
    // The plain function entered with the shared engine (AM_VST3_SharedEngines); user is the controller.
    static void handHeldValuesTrampoline(void* user);
    // Applies the changes the engine reported since the last call to the controller's values. Main thread.
    void deliverEngineChanges();
    // Tells the host the settings the plug-in changed itself since the last call (a preset or Randomize in the
    // editor, a learned MIDI controller; not a state the host set): beginEdit, performEdit with the value the
    // controller now shows, endEdit for each automatable one, then setDirty(true) where the host's component
    // handler has IComponentHandler2 (else, when no edit told it, restartComponent(kParamValuesChanged)). On the
    // temporary engine only setDirty: adopting the processor's engine carries the values over. Main thread: the
    // editor's run loop.
    void tellHostOwnChanges();
    // The editor is open on the host's run loop (tellHostOwnChanges runs from its timer), or no longer. Main thread.
    void setEditorTellsHost(bool tells) { editorTellsHost.store(tells, std::memory_order_relaxed); }

    // The host's view of an engine parameter's value (internal index), as the processor will hand it to the engine,
    // when it is newer than the engine's: the controller holds another value (an edit the processor has not taken
    // yet) and no engine-side change of it waits for delivery (the engine's value would be the newer one). False
    // (the engine's value stands) otherwise, and for data blocks and meters; the modulation-usage words are the
    // engine's with each selector counted at the value the host holds. Main thread.
    bool getHeldValue(int index, float& plain);
    // Every value the controller holds that is newer than the engine's (getHeldValue: an edit the host has queued
    // for the processor's next block) is set in the engine now, as that block would set it, so that a state or
    // preset written before the next block holds it. Main thread.
    void handHeldValuesToEngine();
    // The editor gave the controller a new value of the parameter (internal index), as the host does through
    // setParamNormalized: it is newer than what the processor took before. Main thread.
    void noteEdit(int index);
    // The host gave the controller the normalised value of the parameter (internal index), where it showed
    // shownBefore: an edit (noteEdit), unless it is an echo of what the processor played (the host showing
    // automation that has played, or the value it showed last, given again; AM_VST3_TakenValues). Main thread.
    void noteHostValue(int index, double normalized, double shownBefore);
    // The editor loaded a preset (or a module's preset) into the engine. Main thread.
    void notePresetLoaded();

    // The engine the controller works on (temporary or shared), null before initialize and after terminate.
    QDX2_AudioMan* getAudioMan() const { return engine; }
    bool hasTemporaryEngine() const { return temporaryEngine; }
    AM_VST3_ViewInterface* getView() const { return view; }
    AM_ProductCode getProductCode() const { return productCode; }

    OBJ_METHODS(AM_VST3_Controller, EditControllerEx1)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IMidiMapping)
    DEF_INTERFACE(Steinberg::Vst::IUnitInfo)
    END_DEFINE_INTERFACES(EditController)
    REFCOUNT_METHODS(EditControllerEx1)

  protected:
    // The editor view: made here, told about a new engine, a parameter change (internal index, plain value), a
    // state the host set on the component, and a state set on the controller, and released at terminate.
    virtual Steinberg::IPlugView* createEditorView();
    virtual void viewEngineChanged(QDX2_AudioMan* newEngine);
    virtual void viewParameterChanged(int index, float plainValue);
    virtual void viewComponentStateSet();
    virtual void viewStateSet();
    virtual void releaseView();

  private:
    void addEngineParameters();
    void adoptEngine(QDX2_AudioMan* shared);
    // The temporary engine's state, with the edits the controller holds, loaded into the processor's engine.
    void carryTemporaryState(QDX2_AudioMan* shared);
    // For each value queued for the processor while on the temporary engine that the carried state changed: the
    // carried one, as an edit, so the host's queue ends with it.
    void requeueCarriedValues(QDX2_AudioMan* shared);
    // Every engine parameter's value becomes the controller's normalised value; pending marks are dropped.
    void readValuesFromEngine();
    void letGoOfEngine();
    void applyEngineChange(int index);
    bool isEngineChangePending(int index) const;
    // The usage word (group 0 or 1) with the selectors' held values in place of the engine's; false when no
    // selector holds a newer value that moves a trigger bit of the group.
    bool getHeldUsageWord(int group, float& word);

    AM_ProductCode productCode;
    AM_VST3_ViewInterface* view = nullptr; // one reference held by the controller
    QDX2_AudioMan* engine = nullptr;
    bool temporaryEngine = false;
    bool sharedEngine = false; // the controller holds one holder of engine (AM_VST3_SharedEngines)
    AM_VST3_TakenValues* taken = nullptr; // the shared engine's marks of values the processor took
    // When the editor last loaded a preset into the temporary engine (AM_VST3_SharedEngines::nextStateStamp);
    // 0: none since the host's latest state.
    uint64_t temporaryPresetStamp = 0;
    // The normalised value last given to the controller by the host or the editor (queued by the host for the
    // processor) while on the temporary engine, per internal index; NaN: none.
    std::vector<double> queuedOnTemporary;
    bool applyingEngineChange = false; // an engine-side change, not an edit, reaches setParamNormalized

    // Engine-side changes waiting for the main thread: one bit per internal parameter index.
    std::unique_ptr<std::atomic<uint64_t>[]> pendingChanges;
    int pendingWords = 0;
    std::atomic<bool> anyPending{false};
    // Those of them the plug-in made itself (no state the host set), waiting to be told to the host.
    std::unique_ptr<std::atomic<uint64_t>[]> ownChanges;
    std::atomic<bool> anyOwnChange{false};
    // An editor is open on the host's run loop, which tells the host of the plug-in's own changes as they come.
    std::atomic<bool> editorTellsHost{false};
};

// The product controller: the code 'QDX2'.
class AM_VST3_ControllerQDX2 : public AM_VST3_Controller
{
  public:
    AM_VST3_ControllerQDX2();
    // The factory's create function: a new controller as its IEditController.
    static Steinberg::FUnknown* createInstance(void* context);
};
