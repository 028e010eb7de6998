#pragma once
// AM_VST_View_Interface: the VST 2.4 editor's bridge to the engine and the host. On top of the engine-bound view
// interface it tells the host about GUI edits of published parameters (automation with begin and end of the
// edit gesture that carries them), sizes the editor window through the editor, keeps the host's program name and the editor's
// preset name in step, and receives the effect's hand-over of changes made on other threads (AM_VST_ViewLink).
//
// Ownership: made and deleted by AM_VST_Editor; the editor and its effect are borrowed. Threads: UI thread only.

#include "gui/AM_Base_View_Interface.h"
#include "vst2/AM_VST_base.h"

class AM_VST_Editor;

class AM_VST_View_Interface : public AM_Base_View_Interface, public AM_VST_ViewLink
{
public:
    explicit AM_VST_View_Interface(AM_VST_Editor* editor);
    ~AM_VST_View_Interface() override;

    void resizeEditor(int width, int height) override;
    // Engine value, host automation for a published parameter (normalised to its range, after the begin of an edit
    // gesture that sends its first value), the change notification.
    void setParameter(int index, const float* value) override;
    // beginEdit / endEdit of the host for published parameters only, for gestures that send a value, and none for a
    // host that must not have them (AM_VST_base::takesEditGestures).
    void setEditGesture(int index, bool begin) override;
    // Undo and redo: the value alone, as a preset's values are told.
    void setParameterAsEdit(int index, const float* value) override;
    void nativePresetChanged(const char* name) override;
    void setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item) override;
    void* getParentWindow() override;
    void presentPresetChanged() override;
    void externSetPresetName(const char* name) override;

    // The effect's hand-over (AM_VST_ViewLink).
    using AM_View_Interface::parameterChanged;
    void parameterChanged(int index, float value) override;

    AM_VST_Editor* getEditor() const { return editor; }

protected:
    void selectStateModule(int moduleNumber) override;

private:
    AM_VST_Editor* editor;
};
