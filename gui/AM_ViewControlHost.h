#pragma once
// AM_ViewControlHost: what a control needs of its view manager: the registries (colours, graphics, value
// formatters), the view interface, the value displays, the timer and display chains, the selection and the dirty
// area. The view manager implements it; tests supply a fake. Every operation has a neutral default, so a fake
// overrides only what it checks.
//
// Controls keep an AM_ViewMan pointer (AM_GuiObject). They reach these services through
// AM_ViewControlHost::of(viewMan), which asks the resolver the view manager installs once
// (setResolver([](AM_ViewMan* v) -> AM_ViewControlHost* { return v; })). Without a resolver, or for a control
// without view manager, of() gives a shared do-nothing host, so callers never test for null.
//
// Threads: UI thread only.

#include "gui/AM_Rect.h"

#include <cstdint>

class AM_ViewMan;
class AM_ViewControl;
class AM_View_Interface;
class AM_Colour;
class AM_Graphic;
class AM_ValueToStringObject;
class AM_Context;
class AM_UndoObject;
struct AM_MenuItem;
struct AM_ControlTypeRecord;

// One of the view manager's two value-display records: 0 carries a parameter value report (source = the
// parameter's module record, AM_ViewModuleInfo, or null), 1 a design-mode report (source = the control it is about,
// or null). The view manager drops a source control that leaves the tree or is destroyed.
struct AM_ValueDisplayRecord
{
    static constexpr int kTextSize = 32;

    const void* source = nullptr;
    uint8_t shown = 0;
    char label[kTextSize] = {};
    char text[kTextSize] = {};
};

// Makes a control of one class with the given bounds (a control type's factory; also used by clone).
using AM_ControlFactory = AM_ViewControl* (*)(AM_ViewMan* viewMan, const AM_Rect& bounds);

class AM_ViewControlHost
{
public:
    virtual ~AM_ViewControlHost() = default;

    // The bridge to the engine; null while none is attached.
    virtual AM_View_Interface* getViewInterface() { return nullptr; }

    // Registries: null when the name is unknown.
    virtual AM_Colour* findColour(const char* /*name*/) { return nullptr; }
    virtual AM_Graphic* findGraphic(const char* /*name*/) { return nullptr; }
    virtual AM_ValueToStringObject* findValueFormatter(const char* /*name*/) { return nullptr; }
    // Tells a graphic that one more control uses it (AM_Graphic::acquire: a picture loads its pixels then).
    virtual void acquireGraphic(AM_Graphic* /*graphic*/) {}
    // A new control of the registered type with the bounds, or the type's default size at (0, 0) for null
    // bounds; null for an unknown type.
    virtual AM_ViewControl* createControl(const char* /*typeName*/, const AM_Rect* /*bounds*/) { return nullptr; }
    // The object size recorded for the control type of that factory; 0 when not registered.
    virtual int getControlTypeSize(AM_ControlFactory /*factory*/) { return 0; }

    // Tree membership: gives the control the view manager's object host and rebuilds the chains it belongs to.
    virtual void addRootPane(AM_ViewControl* /*control*/, bool /*nested*/) {}
    virtual AM_ViewControl* getRootPane() { return nullptr; }

    // Chains.
    virtual void requestTimerChainUpdate() {}
    virtual void updateTimerChain() {}
    virtual void updateDisplayChain() {}

    // Value display.
    virtual bool isValueReportSuppressed() { return false; }
    virtual AM_ValueDisplayRecord* getValueDisplayRecord(int /*index*/) { return nullptr; }
    virtual void publishValueDisplay(int /*index*/, bool /*shown*/) {}

    // Shows the page of that name (touch-select controls); nothing here.
    virtual void showPage(const char* /*pageName*/) {}

    // Design state.
    virtual AM_ViewControl* getSelection() { return nullptr; }
    virtual bool isPropagationEnabled() { return false; }

    // Queues an area (view coordinates) for redrawing.
    virtual void invalidateRect(const AM_Rect& /*rect*/) {}
    // Limits the areas queued from now on to the rectangle (null: no limit).
    virtual void setClipRect(const AM_Rect* /*rect*/) {}

    // Drawing: the editor's context (null without one), and a new offscreen context of the rectangle's size that
    // the caller owns (null when none can be made).
    virtual AM_Context* getContext() { return nullptr; }
    virtual AM_Context* createOffscreenContext(const AM_Rect& /*rect*/) { return nullptr; }
    virtual float getGuiScale() const { return 1.0f; }

    // Input: the control that tracks the mouse, and the control that takes the wheel until the gesture ends.
    virtual AM_ViewControl* getTrackedControl() { return nullptr; }
    virtual void setWheelControl(AM_ViewControl* /*control*/, int /*countdown*/ = 20) {}
    virtual AM_ViewControl* getRootView() { return nullptr; }
    // The "Enter Text" entry: on OK the text (at most maxLength bytes with the terminator) lands in buffer and
    // the requester gets message 51 with userData.
    virtual void openTextEntry(AM_ViewControl* /*requester*/, int /*maxLength*/, char* /*buffer*/, void* /*userData*/,
                               bool /*multiLine*/)
    {
    }

    // UI preferences: a value text by type, property and id (the editor instance's list first, then the global
    // one), null when none is stored; setting one stores it for the instance (scope 0 or 1) or globally.
    virtual const char* findPreference(const char* /*type*/, const char* /*property*/, int /*id*/) { return nullptr; }
    virtual void setPreference(const char* /*type*/, const char* /*property*/, const char* /*value*/, int /*id*/,
                               int /*scope*/)
    {
    }

    // Design mode and editing.
    virtual bool isEditMode() { return false; }
    virtual bool isHoverInfoEnabled() { return false; }
    virtual void selectControl(AM_ViewControl* /*control*/, bool /*select*/) {}
    // "Live Scale": a press on a selected control's handle resizes it.
    virtual bool getDesignOption1() { return false; }
    // The cloning mode: 0 unbound clones, 1..16 a parameter offset, above 16 the next module.
    virtual int getDesignOption3() { return 0; }
    // A modified click is cloning the selection (clones keep their parameters).
    virtual bool isCloning() { return false; }
    // The grid's correction for a target point; false (offset untouched) when nothing snapped.
    virtual bool snapToGrid(const AM_Point& /*target*/, AM_Point& /*offset*/) { return false; }
    // The control is going away for good: references to it or its subtree are dropped.
    virtual void forgetControl(AM_ViewControl* /*control*/) {}
    // The control is being destroyed (its destructor tells): every pointer the editor keeps to that control itself
    // is dropped, whatever path destroys it. The controls destroyed with it (children, siblings) tell for themselves.
    virtual void controlDestroyed(AM_ViewControl* /*control*/) {}

    // Undo: the record joins the pending group (owned from then on; without a view manager it is deleted).
    virtual void addUndo(AM_UndoObject* record);
    virtual void commitUndo() {}

    // Menus: the one menu under construction (see AM_Menu).
    virtual void beginMenu(AM_ViewControl* /*owner*/, const AM_Point& /*position*/, int /*menuId*/) {}
    virtual int addMenuItem(int /*submenu*/, uint32_t /*command*/, const char* /*text*/, int64_t /*value*/,
                            uint32_t /*flags*/, void* /*data*/)
    {
        return 0;
    }
    virtual int addSubMenu(int /*parent*/, const char* /*text*/, int64_t /*value*/ = 0) { return 0; }
    // Shows the menu; true when an item was chosen and handled at once. The headless view manager only keeps it
    // for a later pick.
    virtual bool showMenu() { return false; }
    virtual const AM_MenuItem* getMenuItem(int /*index*/) { return nullptr; }
    // One submenu per image path and an item per editable graphic (data = the graphic).
    virtual void addPathMenuItems(int /*baseSubmenu*/, uint32_t /*command*/) {}
    // One item per built-in action (data = its AM_ViewMan::ActionRecord); the action with code checkedCode checked.
    virtual void addActionMenuItems(int /*submenu*/, uint32_t /*command*/, int32_t /*checkedCode*/ = 0) {}
    virtual const AM_ControlTypeRecord* getControlTypes() { return nullptr; }

    // Operations the controls and the view interface ask of the editor.
    virtual void startMidiLearn(int /*parameterIndex*/) {}
    virtual void stopMidiLearn(int /*parameterIndex*/) {}
    // A built-in action by four-character code ('undo', 'nepr', '_web', ...); text: a preset list or a link.
    virtual void performAction(uint32_t /*code*/, const char* /*text*/, int /*extra*/) {}
    virtual void setGuiScale(float /*scale*/) {}
    virtual void requestModulationRefresh(int /*mask*/) {}
    virtual void setLedValue(float /*value*/) {}
    // 0 cancel, 1 back up the existing preset and save, 2 overwrite.
    virtual int askPresetExists() { return 0; }
    // Tells the user why something they did was refused or failed (a message of the editor).
    virtual void showMessage(const char* /*title*/, const char* /*text*/) {}
    // Starts a drag of the control's data (getDragData, else length bytes of text; -1: up to its zero) that can
    // leave the editor; kind 1 is a preset list. Answers whether the drag completed (no drag here: false).
    virtual bool startDragDrop(AM_ViewControl* /*control*/, int /*kind*/, int /*length*/, const char* /*text*/)
    {
        return false;
    }
    // True when the screen shows the editor at the point (view coordinates): no other window, another editor's or
    // another program's, lies over it there. A drag released where this is false belongs elsewhere.
    virtual bool isPointShown(const AM_Point& /*point*/) { return true; }
    // A control whose drop() takes a drop that it carries out later says so from drop() (dropCarriedOutLater), and
    // reports what it did once done: files copied, moved and refused. A drop taken without that counts as copied.
    virtual void dropCarriedOutLater() {}
    virtual void dropCarriedOut(int /*copied*/, int /*moved*/, int /*refused*/) {}
    // Themes: the name of theme k (0, 1, ...), null past the last; switching happens at the next idle tick.
    virtual const char* getThemeName(int /*theme*/) { return nullptr; }
    virtual void scheduleThemeSwitch(int /*theme*/) {}
    virtual void makeDefault() {}
    // UI preferences: the value of a preference, the default when unset.
    virtual int getIntPreference(const char* /*type*/, const char* /*property*/, int /*id*/, int defaultValue)
    {
        return defaultValue;
    }
    virtual float getFloatPreference(const char* /*type*/, const char* /*property*/, int /*id*/, float defaultValue)
    {
        return defaultValue;
    }
    virtual void createDefaultControls(AM_ViewControl* /*pane*/, int /*moduleIndex*/) {}

    // The services of a view manager (never null).
    static AM_ViewControlHost* of(AM_ViewMan* viewMan);
    using Resolver = AM_ViewControlHost* (*)(AM_ViewMan* viewMan);
    // Installs how a view manager pointer becomes its host; NULL removes it.
    static void setResolver(Resolver resolver);
};
