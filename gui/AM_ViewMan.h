#pragma once
// AM_ViewMan: the hub of one editor. Owns the editor's object host ("ViewHost", 3072 entries), the registered
// graphics, colours and value formatters, the control tree under the root pane and the named paths; keeps up to
// eight dirty rectangles and redraws them into the drawing context; runs the idle tick (scheduled theme switch,
// modulation refresh, end of a wheel gesture, timer chain, redraw, one delayed rescale).
//
// Controls reach it through AM_ViewControlHost::of(viewMan): the constructor installs a resolver that answers only
// for live view managers, so a stray pointer still gets the do-nothing host. It also installs the object-id
// allocator of AM_GuiObject.
//
// Input dispatch (mouse, wheel, drag and drop, keys) is defined in AM_ViewManInput.cpp. The script reader, the
// control-type registry, editor opening and themes, preferences and menus/undo are separate units; their entry
// points here are virtual seams that do nothing yet.
//
// Ownership: owns the host, the chains of graphics, colours and formatters, the root pane with its tree and
// siblings, the dirty rectangles, the overlay array and the path texts. Not owned: the view interface, the editor.
// Threads: UI thread only; takes no lock. The instance records, the author text and the count of view managers
// are process-wide and touched only from the UI thread.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "foundation/AM_Object.h"
#include "gui/AM_ControlTypeRegistry.h"
#include "gui/AM_Rect.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlHost.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class AM_Context;
class AM_Colour;
class AM_Graphic;
class AM_ValueToStringObject;
class AM_UndoObject;
class AM_View_Interface;

// One per product name, process-wide: how many editors of the product are open, and its preference list.
struct AM_InstanceRecord
{
    char productName[32] = {};
    int32_t referenceCount = 0;
    void* preferences = nullptr; // first preference record of scopes 0 and 1 (not owned here)
    AM_InstanceRecord* next = nullptr;
};

enum AM_ViewManMessage : int
{
    AM_Message_KeyShortcut = 57,  // data: the shortcut text (char*)
    AM_Message_ShowPage = 58,     // value 1 shown / 0 hidden; data: the page name (char*)
    AM_Message_QueryMessagePane = 90, // data: int32_t* set to 1 while a message pane is shown
};

class AM_ViewMan : public AM_Object, public AM_ViewControlHost
{
public:
    static constexpr int kHostCapacity = 3072;
    static constexpr int kDirtySlots = 8;
    static constexpr int kOverlayCapacity = 128;
    static constexpr int kPathCount = 8;
    static constexpr int kPathSpare = 127;
    static constexpr int kPageNameSize = 32;
    static constexpr int kAuthorSize = 127; // 126 characters and the terminator
    static constexpr int kRescaleTicks = 20;
    static constexpr float kMergeSlack = 500.0f; // square GUI pixels a merge may waste
    static constexpr int kWheelTicks = 20;       // idle ticks after the last wheel event that end the gesture

    AM_ViewMan(AM_View_Interface* viewInterface, void* hostData, void* editor);
    ~AM_ViewMan() override;
    AM_ViewMan(const AM_ViewMan&) = delete;
    AM_ViewMan& operator=(const AM_ViewMan&) = delete;

    // ---- identity and process-wide records --------------------------------------------------------------------
    const char* getName() const override { return "ViewMan"; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    virtual void setProcessDescription(const AM_PluginInfo& info);
    const AM_PluginInfo& getProcessDescription() const { return processDescription; }
    static int getInstanceCount();
    // The record of this product (exact name), appended zeroed when missing.
    virtual AM_InstanceRecord* getInstanceRecord();
    static const char* getAuthor();
    static void setAuthor(const char* text);

    // ---- paths ------------------------------------------------------------------------------------------------
    // Index 0..7; others are ignored (set) or answer null (get).
    virtual void setPath(int index, const char* text);
    virtual const char* getPath(int index) const;
    // Opens the path's file ("w+" writing, "r" reading); null for an unset path or a failed open.
    virtual FILE* openPathFile(int index, bool forWriting);
    virtual int getNumPathNames() const { return 7; }
    virtual const char* getPathName(int index) const;
    virtual int findPathName(const char* text) const;

    // ---- GUI scale and view origin ----------------------------------------------------------------------------
    virtual void setGuiScale(float scale);
    float getGuiScale() const { return guiScale; }
    float getInverseGuiScale() const { return inverseGuiScale; }
    virtual void setViewOrigin(float x, float y);
    AM_Point getViewOrigin() const { return viewOrigin; }
    // The drawing context; none in this class.
    virtual AM_Context* getContext() { return nullptr; }

    // ---- registries -------------------------------------------------------------------------------------------
    void addRootPane(AM_ViewControl* control, bool nested) override;
    virtual void registerGraphic(AM_Graphic* graphic);
    virtual void registerColour(AM_Colour* colour);
    virtual void registerValueFormatter(AM_ValueToStringObject* formatter);
    // The index of the control (already there or newly stored); kOverlayCapacity when full. Removing (add false)
    // drops every occurrence and keeps the order; answers -1.
    virtual int registerOverlay(AM_ViewControl* control, bool add);
    int getOverlayCount() const;
    AM_ViewControl* getOverlay(int index) const;
    virtual AM_Graphic* findGraphicInTheme(const char* graphicName, int theme);
    AM_Graphic* findGraphic(const char* graphicName) override;
    AM_Colour* findColour(const char* colourName) override;
    AM_ValueToStringObject* findValueFormatter(const char* formatterName) override;
    void acquireGraphic(AM_Graphic* graphic) override;
    virtual void setLedValue(float value);
    virtual uint32_t allocateObjectId() { return nextObjectId++; }
    AM_View_Interface* getViewInterface() override { return viewInterface; }
    AM_ObjectHost* getViewHost() const { return viewHost.get(); }
    void* getHostData() const { return hostData; }
    void* getEditor() const { return editor; }

    AM_ViewControl* getRootPane() override { return rootPane; }
    AM_ViewControl* getRootView() { return rootView; }
    AM_ViewControl* getTrackedControl() { return trackedControl; }
    // Commits an open undo step, makes the control the tracked one and shows its value and bounds reports.
    virtual void setTrackedControl(AM_ViewControl* control);
    AM_ViewControl* getSelection() override { return selection; }

    // ---- chains and value displays ----------------------------------------------------------------------------
    void updateTimerChain() override;
    void updateDisplayChain() override;
    void requestTimerChainUpdate() override { timerChainRebuildRequested = true; }
    AM_ViewControl* getTimerChain() const { return timerChain; }
    AM_ViewControl* getDisplayChain() const { return displayChain; }
    // Index 0 or 1; null otherwise.
    AM_ValueDisplayRecord* getValueDisplayRecord(int index) override;
    void publishValueDisplay(int index, bool shown) override;
    bool isValueReportSuppressed() override { return false; }

    // ---- drawing ----------------------------------------------------------------------------------------------
    virtual void setClipRect(const AM_Rect* rect);
    virtual void setInputBlockRect(const AM_Rect* rect);
    const AM_Rect& getInputBlockRect() const { return inputBlockRect; }
    void invalidateRect(const AM_Rect& rect) override { invalidateRect(&rect); }
    // Queues the rectangle (null: the root pane's bounds) for the next redraw.
    virtual void invalidateRect(const AM_Rect* rect);
    // With a rectangle: draws it now; with null: draws the queued rectangles.
    virtual void redraw(const AM_Rect* rect);
    virtual void redrawAll();
    // Slot i of the dirty list (0..7), zero when free.
    const AM_Rect& getDirtyRect(int index) const { return *dirty[index]; }

    // ---- text entry -------------------------------------------------------------------------------------------
    // buffer holds the text and receives the edit (at most maxLength bytes with the terminator).
    virtual void openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData,
                               bool multiLine);
    virtual void finishTextEntry();

    // ---- idle and notifications -------------------------------------------------------------------------------
    virtual void idle();
    virtual void requestModulationRefresh(int mask);
    virtual void showPage(const char* pageName);
    const char* getCurrentPage() const { return currentPage; }
    virtual void startMidiLearn(int parameterIndex);
    virtual void stopMidiLearn(int parameterIndex);
    virtual void setWheelControl(AM_ViewControl* control, int countdown = kWheelTicks);
    AM_ViewControl* getWheelControl() const { return wheelControl; }
    virtual void scheduleThemeSwitch(int theme) { scheduledTheme = theme; }
    int getCurrentTheme() const { return currentTheme; }

    // ---- input (window points in, GUI points to the controls) ------------------------------------------------
    // Editor key code of a virtual-key code (low byte indexes the table); 0 for no key.
    static int translateVirtualKey(int virtualKey);
    // Window point -> GUI point: view origin removed, GUI scale undone, each coordinate rounded half up.
    AM_Point convertPoint(const AM_Point& windowPoint) const;
    // True inside the input-block rectangle (only while it has a width).
    bool isInputBlocked(const AM_Point& guiPoint) const;
    // True when the tracked control accepted the press (a gesture runs until handleMouseUp).
    virtual bool handleMouseDown(const AM_Point& point, uint32_t flags);
    virtual void handleMouseDrag(const AM_Point& point, uint32_t flags);
    virtual void handleMouseUp(const AM_Point& point, uint32_t flags);
    virtual void handleMouseDoubleClick(const AM_Point& point, uint32_t flags);
    // delta +1 for a turn away from the user, -1 otherwise.
    virtual void handleMouseWheel(const AM_Point& point, uint32_t flags, float delta);
    // True when a control under the point took the drag.
    virtual bool handleDragOver(const AM_Point& point, uint32_t flags, int kind);
    // The drop's result of the control under the point; false without one.
    virtual bool handleDrop(const AM_Point& point, uint32_t flags, int kind, int size, const char* data);
    // GUI scale undone (no view origin removed); null inside the input-block rectangle.
    virtual AM_ViewControl* findControlAt(const AM_Point& point);
    // An editor key code; extra is the message value of a key shortcut. True when handled.
    virtual bool handleKey(int key, uint32_t flags, int extra);
    // A key-shortcut text: each leading "@" adds Alt, each leading "^" Shift; the next character is the key.
    virtual void handleKey(const char* shortcut);
    bool isTracking() const { return tracking; }
    bool isSelectionPainting() const { return selectionPainting; }
    bool isPaintingSelects() const { return paintingSelects; }
    AM_ViewControl* getNavigationAnchor() const { return navigationAnchor; }
    int getNavigationDirection() const { return navigationDirection; }
    int getWheelCountdown() const { return wheelCountdown; }
    // The design flag of the process description: design hot keys and design-mode presses.
    void setDesignMode(bool on) { designMode = on; }
    bool isDesignMode() const { return designMode; }
    bool isFirstClick() const { return firstClick; }
    bool isConstructionHistory() const { return constructionHistory; }
    bool isCloning() const { return cloning; }
    // Selects or deselects one control (root view and locked controls are left alone), then rebuilds the selection.
    virtual void selectControl(AM_ViewControl* control, bool select);

    // ---- seams of the units not built here (do nothing) -------------------------------------------------------
    virtual void switchTheme(int theme) { currentTheme = theme; }
    virtual void saveUIPrefs() {}
    virtual bool isMessagePaneShown() const { return messageLabel != nullptr; }
    virtual bool startDragDrop() { return false; }
    virtual bool isHoverInfoEnabled() { return false; }
    virtual void requestRefresh() {}
    virtual void showPresetName() {}
    virtual void scanImageFolder() {}
    virtual int askPresetExists() { return 0; }
    bool isEditMode() const { return editMode; }
    // Undo history: closing the open step, stepping back and forth.
    virtual void commitUndo()
    {
        undoStepOpen = false;
        pendingUndo = nullptr;
    }
    virtual void undo() {}
    virtual void redo() {}
    // Edit mode of the tree under the root view.
    virtual void setEditMode(bool on);
    bool isPropagationEnabled() override { return false; }

    // Cuts a module name into its preset-list name (see the definition); the result lives in one process-wide
    // buffer until the next call.
    static const char* cutModuleName(const char* name);

    // Control types: the registry the GUI script's CONTROL records create their controls through.
    virtual void registerControlType(const AM_ControlTypeRecord* record, int32_t objectSize)
    {
        controlTypes.registerControlType(record, objectSize);
    }
    virtual const AM_ControlTypeRecord* getControlTypes() { return controlTypes.getControlTypes(); }
    int getControlTypeSize(AM_ControlFactory factory) override { return controlTypes.getControlTypeSize(factory); }
    AM_ViewControl* createControl(const char* typeName, const AM_Rect* bounds) override
    {
        return controlTypes.createControl(this, typeName, bounds);
    }
    virtual void initBuiltins() { AM_initBuiltins(this, controlTypes); }
    virtual void createDefaultControls(AM_ViewControl* pane, int moduleIndex)
    {
        AM_createDefaultControls(this, controlTypes, pane, moduleIndex);
    }

protected:
    AM_ControlTypeRegistry controlTypes;

    // Draws one rectangle, cut around the input-block rectangle.
    void drawRect(AM_Context* context, const AM_Rect& rect);
    void drawPiece(AM_Context* context, const AM_Rect& rect);
    void freeSlot(int index) { *dirty[index] = AM_Rect{}; }

    // Clears the selection and rebuilds it from the root view (clicked: the control that gets the selected bit).
    void rebuildSelection(AM_ViewControl* clicked, bool reset);
    // Shows or hides a design pane by name; false when there is none.
    bool togglePane(const char* paneName);
    bool handleDesignKey(int key, uint32_t flags);
    AM_ViewControl* findNavigationTarget(const AM_Rect& search);

    bool undoStepOpen = false;
    AM_UndoObject* pendingUndo = nullptr; // the undo step recorded but not yet committed
    AM_View_Interface* viewInterface = nullptr;
    void* hostData = nullptr;
    void* editor = nullptr;
    AM_Graphic* graphics = nullptr;
    AM_Colour* colours = nullptr;
    AM_ValueToStringObject* valueFormatters = nullptr;
    AM_ViewControl* rootPane = nullptr;
    AM_ViewControl* trackedControl = nullptr;
    AM_ViewControl* navigationAnchor = nullptr;
    int32_t navigationDirection = 0;
    AM_ViewControl* timerChain = nullptr;
    AM_ViewControl* wheelControl = nullptr;
    int32_t wheelCountdown = 0;
    bool tracking = false;
    std::unique_ptr<AM_Rect> dirty[kDirtySlots];
    AM_Rect clipRect;
    AM_Rect inputBlockRect;
    bool anythingDirty = false;
    bool timerChainRebuildRequested = false;
    bool modulationRefreshRequested = false;
    uint8_t modulationRefreshMask = 0;
    std::unique_ptr<AM_ObjectHost> viewHost;
    char currentPage[kPageNameSize] = {};
    AM_ValueDisplayRecord valueDisplays[2];
    AM_ViewControl* displayChain = nullptr;
    bool noDrawing = false;
    bool inIdle = false;
    bool designMode = false;
    bool editMode = false;
    bool constructionHistory = true;
    bool liveScale = true;
    bool firstClick = true;
    bool selectionPainting = false;
    bool paintingSelects = true;
    bool cloning = false;
    int32_t rescaleCountdown = kRescaleTicks;
    int32_t cloningMode = 0;
    AM_ViewControl* selection = nullptr;
    AM_ViewControl* rootView = nullptr;
    AM_ViewControl* editRootPane = nullptr;
    std::unique_ptr<AM_ViewControl*[]> overlays;
    std::unique_ptr<char[]> paths[kPathCount];
    uint32_t nextObjectId = 0;
    AM_ViewControl* textRequester = nullptr;
    int textMaxLength = 0;
    char* textBuffer = nullptr;
    void* textUserData = nullptr;
    int32_t redrawCursor = 0;
    AM_PluginInfo processDescription;
    int32_t scheduledTheme = -1;
    int32_t currentTheme = 0;
    float guiScale = 1.0f;
    float inverseGuiScale = 1.0f;
    AM_Point viewOrigin;
    AM_ViewControl* messageLabel = nullptr;
};
