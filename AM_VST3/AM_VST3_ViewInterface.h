#pragma once
// AM_VST3_ViewInterface: the VST3 editor. The host gets it from the controller's createView("editor") as an
// IPlugView and attaches it to an X11 window ("X11EmbedWindowID"); it is at the same time the editor's view
// interface to the engine (AM_Base_View_Interface). Attached, it builds the window back end of the view manager
// (AM_AGG_ViewMan) from the GUI script, creates the child window, registers the connection's file descriptor and
// a 50 ms timer on the host's run loop (asked of the plug frame), and asks the frame to size the host's window.
// GUI edits go to the host as beginEdit, performEdit and endEdit of the controller; the engine takes them from the
// host through the processor; until the processor has taken an edit, the editor reads the controller's value.
//
// Ownership: reference counted (the controller keeps one reference, each createView hands out one more); owns the
// view manager while attached. The controller, the frame and the run loop are borrowed.
// Threads: the host's UI thread only; the run loop calls the timer and the descriptor handler there.
// Failures: attached answers kResultFalse for other platform types, without an engine, display or parent window;
// removed twice, or after the host destroyed its window, is harmless.

#include "gui/AM_Base_View_Interface.h"
#include "platform/host_keys.h"

#include "pluginterfaces/gui/iplugview.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AM_AGG_ViewMan;
class AM_VST3_Controller;

class AM_VST3_ViewInterface : public Steinberg::IPlugView,
                              public Steinberg::Linux::IEventHandler,
                              public Steinberg::Linux::ITimerHandler,
                              public AM_Base_View_Interface
{
public:
    static constexpr Steinberg::uint32 kTimerMs = 50;

    AM_VST3_ViewInterface(AM_VST3_Controller* controller, AM_AudioMan* engine);
    ~AM_VST3_ViewInterface() override;

    // ---- FUnknown ----
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // ---- IPlugView ----
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // ---- the host's run loop ----
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;

    // ---- view interface ----
    // Asks the host's frame for the size. A host that refuses it keeps its window: a new GUI scale the editor
    // took for that size is given up again (the editor and the "GScale" parameter go back to the scale the window
    // shows); a host that sizes its window to the refused size later (onSize) gets that scale then.
    void resizeEditor(int width, int height) override;
    void setParameter(int index, const float* value) override;
    void setEditGesture(int index, bool begin) override;
    // The value the controller holds (the host's view) where it is newer than the engine's, else the engine's.
    const float* getParameterValue(int index, AM_ViewControl* caller = nullptr) override;
    void* getParentWindow() override;
    // A preset or program image the editor saves holds the controller's values, edits the host has queued for the
    // processor included (they are handed to the engine first).
    std::unique_ptr<char[]> getStateInfo(const char* moduleName, int* length) override;
    std::unique_ptr<char[]> getProgramChunk(AM_File* file, int* length) override;
    // A preset the editor loads: the queued edits reach the engine first, so every value the preset sets is a
    // change of the engine's that the controller takes over (and the editor shows). Loaded into the controller's
    // temporary engine, it reaches the processor's engine when the controller adopts it.
    void setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item) override;
    // A new engine (the controller adopted the processor's): an open editor is built again on it.
    void setAudioMan(AM_AudioMan* engine) override;

    // The controller goes (terminate): the editor closes and the view keeps neither controller nor engine.
    void forgetController();

    // The editor key of a VST3 key code (0: not used).
    static int editorKeyOf(int keyCode);
    AM_AGG_ViewMan* getViewMan() const { return aggViewMan.get(); }
    bool isAttached() const { return aggViewMan != nullptr; }
    // Tests: the rectangle the view keeps.
    void getGuiRect(float& x, float& y, float& w, float& h) const;

private:
    bool attachTo(uint64_t parent);
    void detach();
    // The GUI scale the window shows (and its "GScale" step) becomes the editor's current one.
    void noteShownScale();
    // The editor takes the scale and its "GScale" step without asking the host for a size.
    void takeScale(float scale, float step);

    std::atomic<int32_t> referenceCount{1};
    AM_VST3_Controller* controller;
    Steinberg::IPlugFrame* frame = nullptr;
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
    bool fdRegistered = false;
    bool timerRegistered = false;
    std::unique_ptr<AM_AGG_ViewMan> aggViewMan;
    platform::HostKeyState keys; // keys whose press the editor took
    uint64_t parentWindow = 0;
    float guiX = 0.0f;
    float guiY = 0.0f;
    float guiWidth = 0.0f;
    float guiHeight = 0.0f;
    // Sizes: set once the editor is open in its window (the sizes asked for while it opens are not the user's).
    bool sizeSettled = false;
    bool takingScale = false; // no size is asked of the host meanwhile
    float shownScale = 0.0f;
    float shownStep = 0.0f;
    // The last size the host refused, with the scale and step it was asked for (scale 0: none).
    int refusedWidth = 0;
    int refusedHeight = 0;
    float refusedScale = 0.0f;
    float refusedStep = 0.0f;
};
