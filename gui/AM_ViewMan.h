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
// control-type registry, editor opening and themes, preferences and menus/undo are separate units. What needs a
// window (refresh, the preset name, dialogs, image folders, drags) is virtual here: the base answers without a
// window and the window back end (AM_AGG_ViewMan) overrides it.
//
// Ownership: owns the host, the chains of graphics, colours and formatters, the root pane with its tree and
// siblings, the dirty rectangles, the overlay array and the path texts. Not owned: the view interface, the editor.
// Threads: UI thread only; takes no lock. The instance records, the author text and the count of view managers
// are process-wide and touched only from the UI thread.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "foundation/AM_Object.h"
#include "gui/AM_ControlTypeRegistry.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Rect.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlHost.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class AM_Context;
class AM_Colour;
class AM_Graphic;
class AM_ValueToStringObject;
class AM_UndoObject;
class AM_View_Interface;
namespace platform
{
class MemoryStream;
}

// One UI preference or default: a text value keyed by type, property and id. Texts hold at most 31 characters.
struct AM_PreferenceRecord
{
    char type[32] = {};
    char property[32] = {};
    char value[32] = {};
    int32_t id = 0;
    int32_t scope = 0; // 0, 1: user preference of the product (preferences file); 2: default (GUI script)
    AM_PreferenceRecord* next = nullptr;
};

// One per product name, process-wide: how many editors of the product are open, and its preference list.
struct AM_InstanceRecord
{
    char productName[32] = {};
    int32_t referenceCount = 0;
    AM_PreferenceRecord* preferences = nullptr; // newest first; process-wide, freed when the library unloads
    AM_InstanceRecord* next = nullptr;
    // What the user changed since the preferences file was last read or written, which is all a save writes into
    // the file (other processes write theirs): the preferences set, each with its latest value (next unused), and
    // the author's change count (AM_ViewMan::getAuthorChangeCount) the file was last in step with.
    std::vector<AM_PreferenceRecord> changes;
    uint32_t authorChangesSaved = 0;
    // The preferences file they were last read from or written to ("" before the first editor opened).
    std::string preferencesFile;
    // The preferences file a failed save was told of (the changes stay for the next save): a later save that fails
    // there too is not told again until one has succeeded.
    std::string preferencesFailureTold;
};

// One theme: a theme folder of the support folder (index 1, 2, ...) or an alternative script (index 0).
struct AM_ThemeRecord
{
    char scriptPath[1024] = {}; // theme folder: full path of its product script; alternative: its file name
    char name[32] = {};
    int32_t index = 0;
    int32_t hasEditorSetup = 0;
    AM_ThemeRecord* next = nullptr;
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
    // False (and the author unchanged, with a log line) when the text holds a line end, which the preferences
    // file cannot hold.
    static bool setAuthor(const char* text);
    // How often the author was changed in this process (a change of the text counts; setting the same text not).
    static uint32_t getAuthorChangeCount();
    // Tests: forgets the process-wide preference lists, counts and author, as a new process starts; refused while
    // a view manager is alive.
    static void resetProcessPreferencesForTesting();

    // ---- paths ------------------------------------------------------------------------------------------------
    // Index 0..7; others are ignored (set) or answer null (get).
    virtual void setPath(int index, const char* text);
    virtual const char* getPath(int index) const;
    // Opens the path's file ("w+" writing, "r" reading); null for an unset path or a failed open. Writing goes to a
    // copy that replaces the file whole when the stream is closed (a failed replace makes fclose fail); only regular
    // files are read, and a file that may not be replaced (read-only, another user's, a broken link) is refused.
    virtual FILE* openPathFile(int index, bool forWriting);
    virtual int getNumPathNames() const { return 7; }
    virtual const char* getPathName(int index) const;
    virtual int findPathName(const char* text) const;

    // ---- GUI scale and view origin ----------------------------------------------------------------------------
    void setGuiScale(float scale) override;
    float getGuiScale() const override { return guiScale; }
    float getInverseGuiScale() const { return inverseGuiScale; }
    virtual void setViewOrigin(float x, float y);
    AM_Point getViewOrigin() const { return viewOrigin; }
    // The drawing context; none in this class.
    AM_Context* getContext() override { return nullptr; }
    // A new anti-aliased offscreen context of the rectangle's size (at least 1 x 1); the caller owns it.
    AM_Context* createOffscreenContext(const AM_Rect& rect) override;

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
    void setLedValue(float value) override;
    virtual uint32_t allocateObjectId() { return nextObjectId++; }
    AM_View_Interface* getViewInterface() override { return viewInterface; }
    AM_ObjectHost* getViewHost() const { return viewHost.get(); }
    void* getHostData() const { return hostData; }
    void* getEditor() const { return editor; }

    AM_ViewControl* getRootPane() override { return rootPane; }
    AM_ViewControl* getRootView() override { return rootView; }
    // The design-mode root control that holds the scripted controls (set when the editor is built).
    virtual void setRootView(AM_ViewControl* control) { rootView = control; }
    AM_ViewControl* getTrackedControl() override { return trackedControl; }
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
    void setClipRect(const AM_Rect* rect) override;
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
    void openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData,
                       bool multiLine) override;
    // The open text entry's buffer (edited in place) and its maximum length with the terminator; null when none.
    char* getTextEntryBuffer() const { return textBuffer; }
    int getTextEntryMaxLength() const { return textMaxLength; }
    virtual void finishTextEntry();
    // Whether a control may not take the name wanted: the words a look's script reads as attribute names, and a
    // name another control of the editor holds. reason: the sentence that tells the user why.
    bool isNameRefused(const AM_ViewControl* control, const char* wanted, std::string& reason);

    // ---- idle and notifications -------------------------------------------------------------------------------
    virtual void idle();
    void requestModulationRefresh(int mask) override;
    void showPage(const char* pageName) override;
    const char* getCurrentPage() const { return currentPage; }
    void startMidiLearn(int parameterIndex) override;
    void stopMidiLearn(int parameterIndex) override;
    void setWheelControl(AM_ViewControl* control, int countdown = kWheelTicks) override;
    AM_ViewControl* getWheelControl() const { return wheelControl; }
    // Ends the running wheel gesture and the held control's press-and-drag gesture, so the host hears the end of
    // every edit begun (before the editor closes or the tree they act on goes). Nothing without one.
    void endRunningGestures();
    void scheduleThemeSwitch(int theme) override { scheduledTheme = theme; }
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
    virtual void handleKey(const char* shortcut, int extra = 0);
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
    bool isCloning() override { return cloning; }
    // Selects or deselects one control (root view and locked controls are left alone), then rebuilds the selection.
    void selectControl(AM_ViewControl* control, bool select) override;
    // Stores the preference "AllViews" / "KeyControl" ("YES" or "NO", id 0, scope 1).
    virtual void setKeyControl(bool on);

    // ---- menus (AM_ViewManMenus.cpp) ------------------------------------------------------------------------
    // Starts a new menu for owner; the chosen item goes to owner->handleMenuCommand with this menu id.
    void beginMenu(AM_ViewControl* owner, const AM_Point& position, int menuId) override;
    int addMenuItem(int submenu, uint32_t command, const char* text, int64_t value, uint32_t flags,
                    void* data) override;
    int addSubMenu(int parent, const char* text, int64_t value = 0) override;
    // The headless editor keeps the menu for a later pick (pickMenuItem) and answers false; a window back end
    // shows it.
    bool showMenu() override;
    const AM_MenuItem* getMenuItem(int index) override { return menu.getItem(index); }
    const AM_Menu& getMenu() const { return menu; }
    AM_ViewControl* getMenuOwner() const { return menuOwner; }
    bool isMenuShown() const { return menuShown; }
    // The user chose item index of the shown menu: the owner's handleMenuCommand (position, menu id, index,
    // command word), when the owner is still in the tree. Index 0 cancels. The menu is closed afterwards.
    virtual bool pickMenuItem(int index);
    void addPathMenuItems(int baseSubmenu, uint32_t command) override;
    // A built-in action: its four-character code (most significant byte first) and its label.
    struct ActionRecord
    {
        int32_t code;
        char label[32];
    };
    static constexpr int32_t actionCode(char a, char b, char c, char d)
    {
        return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                    static_cast<uint32_t>(static_cast<uint8_t>(d)));
    }
    // The table, ended by the record {0, "EOL"}.
    static const ActionRecord* getActions();
    // One item per built-in action (text the label, data the action record); the one whose code is checkedCode
    // (0: none) checked.
    void addActionMenuItems(int submenu, uint32_t command, int32_t checkedCode = 0) override;
    void performAction(uint32_t code, const char* text, int extra) override;
    // Opens a web link (http, https and mailto only) with the desktop's opener; false when refused or failed.
    virtual bool openWebLink(const char* link);

    // ---- undo history ---------------------------------------------------------------------------------------
    void addUndo(AM_UndoObject* record) override;
    AM_UndoObject* getUndoHistory() const { return undoHistory; }
    AM_UndoObject* getPendingUndo() const { return pendingUndo; }
    virtual void clearUndo();
    virtual void updateUndoButtons();
    bool canUndo() const;
    bool canRedo() const;

    // ---- design options ---------------------------------------------------------------------------------------
    bool getDesignOption1() override { return liveScale; }
    virtual bool getDesignOption2() { return firstClick; }
    int getDesignOption3() override { return cloningMode; }
    virtual void setDesignOption1(bool on) { liveScale = on; }
    virtual void setDesignOption2(bool on) { firstClick = on; }
    virtual void setDesignOption3(int mode) { cloningMode = mode; }
    virtual void setPropagation(bool on) { constructionHistory = on; }
    virtual bool isMultiSelection() { return selection && selection->getNextSelected(); }
    bool snapToGrid(const AM_Point& target, AM_Point& offset) override;
    // The base of the save dialog: the module is chosen for the next save; a window back end then asks the name.
    virtual void openSavePresetDialog(const char* moduleName);
    void forgetControl(AM_ViewControl* control) override;
    void controlDestroyed(AM_ViewControl* control) override;
    void setHoverInfoEnabled(bool on) { hoverInfo = on; }

    // ---- GUI scripts (AM_ViewManScript.cpp) ---------------------------------------------------------------------
    static constexpr int kMaxScriptDepth = 16;      // scripts read inside scripts (INCLUDE, THEME)
    static constexpr int kScriptPathCapacity = 512; // the current script path: 511 characters
    static constexpr int kMaxNestingDepth = 64;     // controls (and colour elements) a script may nest
    // Reads the records of a GUI script text (length bytes; below 1 reads nothing). editable: the objects made can
    // be edited in design mode.
    virtual void parseScript(const char* text, int length, bool editable);
    // A line beginning with ".": broadcasts message 151 (value: token count, data: the tokens, each ended by a
    // zero byte) to every object of the view host.
    virtual void handleScriptDotLine(const char* line, int tokenCount);
    // The script of the message pane shown when the product script is missing (twelve records, one per line).
    static const char* getMessagePaneScript();
    // True for a script name that stays inside the scripts folder: relative, no ".." part, no backslash.
    static bool isSafeScriptName(const char* name);

    // ---- editor opening, scripts and themes (AM_ViewManEditor.cpp) ---------------------------------------------
    // Builds the editor into the rectangle (window pixels), which receives the final size.
    virtual void openEditor(AM_Rect& editorRect, int unused1 = 0, int unused2 = 0);
    // Reads a GUI script file; a missing or empty file shows the message pane. A null path with editable -1 reads
    // the current script (path 6) as editable. A file already being read (a script that includes itself) or one
    // nested deeper than kMaxScriptDepth is refused with a log line.
    virtual void loadScriptFile(const char* path, int editable);
    // "default": the theme named by "GFile" or the default-theme file; any other name: a file in the scripts folder.
    // A default-theme file that builds no control (it names a theme whose folder is gone, or leads back into a
    // script being read) gives way to the first alternative, the look the product ships, so that the editor still
    // opens with its look menu.
    virtual void loadSetup(const char* name);
    virtual void showMessagePane(const char* text, bool centre);
    virtual void resetRootView();
    virtual void scanThemes();
    // Appends a theme unless one with the same script path exists (path cut to 1023, name to 31 characters).
    virtual void addTheme(const char* scriptPath, const char* themeName, int index, bool hasEditorSetup);
    // The n-th theme record (from 0), or null.
    virtual AM_ThemeRecord* getTheme(int n);
    virtual void switchTheme(int theme);
    // Writes the default-theme file; where the scripts folder is a read-only install's, into the user's scripts
    // folder (setUserScriptsFolder), which is then read in its place.
    void makeDefault() override;
    // The user's own scripts folder (with a trailing "/") when the scripts folder (path 3) is one the user cannot
    // write; empty otherwise. Only the default-theme file goes there.
    void setUserScriptsFolder(const char* folder) { userScriptsFolder = folder ? folder : ""; }
    const char* getThemeName(int theme) override;
    virtual void saveScript();
    virtual void saveControls(AM_ViewControl* container);
    AM_ViewControl* getEditRootPane() const { return editRootPane; }
    // Path 6, or "" when unset.
    const char* getCurrentScriptPath() const;

    // ---- UI preferences (AM_ViewManPrefs.cpp) ------------------------------------------------------------------
    void setPreference(const char* type, const char* property, const char* value, int id, int scope) override;
    // The value of the first record (instance list, then defaults) with that id, type and property; null if none.
    const char* findPreference(const char* type, const char* property, int id) override;
    // The found value read as a number, or the default, stored as a default (scope 2) and returned.
    int getIntPreference(const char* type, const char* property, int id, int defaultValue) override;
    float getFloatPreference(const char* type, const char* property, int id, float defaultValue) override;
    virtual const char* getStringPreference(const char* type, const char* property, int id, const char* defaultValue);
    // A V_PROPERTY record: "ObjectInstance", "Author" or "Preference".
    virtual void handleVProperty(const char* propertyName, int id, const char* value);
    // Reads the UI preferences file of the support folder; a missing file is no error.
    virtual void loadDefaults();
    // Writes the UI preferences file: a new file first, renamed over the old one only when written whole. When its
    // lock is busy the changes are kept and written as soon as it is free (platform/pending_writes.h).
    virtual void saveUIPrefs();
    // Applies the preferences of a save of this process that still waits for the file's lock (after a read).
    void showPendingPreferences(const std::string& path);
    // The defaults (scope 2) of this editor, newest first.
    const AM_PreferenceRecord* getDefaults() const { return defaults; }
    // The UI preferences file's full path (UTF-8); empty when the support folder cannot be reached.
    std::string getUIPrefsPath();

    // ---- what the window back end overrides (the base answers without a window), undo and edit mode ---------
    virtual bool isMessagePaneShown() const { return messageLabel != nullptr; }
    bool isHoverInfoEnabled() override { return hoverInfo; }
    virtual void requestRefresh() {}
    virtual void showPresetName() {}
    // The window back end reads the pictures of an image folder into graphics of the theme.
    virtual void scanImageFolder(const char* /*folder*/, int /*theme*/) {}
    int askPresetExists() override { return 0; }
    // Tells the user of a failed operation (a file that could not be written, a notice of the file layer); without
    // windows it goes to the debug log.
    void showMessage(const char* title, const char* text) override;
    bool isEditMode() override { return editMode; }
    // Undo history: closing the open step, stepping back and forth.
    void commitUndo() override;
    virtual void undo();
    virtual void redo();
    // Edit mode of the tree under the root view.
    virtual void setEditMode(bool on);
    bool isPropagationEnabled() override { return !isMultiSelection() && constructionHistory; }

    // Cuts a module name into its preset-list name (see the definition); the result lives in one process-wide
    // buffer until the next call.
    static const char* cutModuleName(const char* name);

    // Control types: the registry the GUI script's CONTROL records create their controls through.
    virtual void registerControlType(const AM_ControlTypeRecord* record, int32_t objectSize)
    {
        controlTypes.registerControlType(record, objectSize);
    }
    const AM_ControlTypeRecord* getControlTypes() override { return controlTypes.getControlTypes(); }
    int getControlTypeSize(AM_ControlFactory factory) override { return controlTypes.getControlTypeSize(factory); }
    AM_ViewControl* createControl(const char* typeName, const AM_Rect* bounds) override
    {
        return controlTypes.createControl(this, typeName, bounds);
    }
    // The built-in colours, control kinds (installed here: every editor has them) and the "generic" formatter.
    virtual void initBuiltins();
    void createDefaultControls(AM_ViewControl* pane, int moduleIndex) override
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
    // Every control drops its links to the control and its subtree (forgetLinksTo): the inspector's rows, the tool
    // fields and the tree view, which live beside the tree the control leaves.
    void releaseLinksTo(AM_ViewControl* gone);
    // Shows or hides a design pane by name; false when there is none.
    bool togglePane(const char* paneName);
    bool handleDesignKey(int key, uint32_t flags);
    // The root view's design settings (defaults without one).
    AM_DesignSettings designSettings();
    void alignSelection(int anchor);
    void transformSelection();
    void repeatSelection();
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
    AM_ViewControl* renamed = nullptr; // the control whose name the open text entry edits
    std::string nameBefore;            // its name when the entry was opened
    int32_t redrawCursor = 0;
    AM_PluginInfo processDescription;
    int32_t scheduledTheme = -1;
    int32_t currentTheme = 0;
    float guiScale = 1.0f;
    float inverseGuiScale = 1.0f;
    AM_Point viewOrigin;
    AM_ViewControl* messageLabel = nullptr;

    // Script reading: the reader state (last created control, current root view) and the files being read.
    AM_ViewControl* scriptLastControl = nullptr;
    std::string scriptLastName; // the name the last control's record gave it (cut as names are)
    AM_ViewControl* scriptRootView = nullptr;
    int scriptDepth = 0;
    int scriptControlsMade = 0; // controls made by CONTROL records, counted across all reading
    std::string userScriptsFolder;
    bool editorCounted = false; // openEditor counted this editor in the product's instance record
    AM_ViewMan* nextLive = nullptr; // the next older live view manager (AM_ViewMan.cpp)
    friend struct AM_ViewManLiveList;
    std::string scriptsBeingRead[kMaxScriptDepth];
    AM_ThemeRecord* themes = nullptr;
    AM_PreferenceRecord* defaults = nullptr;

    // Resets the reader state to the root pane.
    void resetScriptState();
    // The control a record names: the last control made when its record gave it that name (it may have been
    // renamed since), else the first of that name from the last control on (itself, its children, its later
    // siblings); null when none.
    AM_ViewControl* scriptControlNamed(const char* controlName);
    // The edit root pane and root view of openEditor and resetRootView.
    virtual AM_ViewControl* makeEditRootPane(const AM_Rect& bounds);
    virtual AM_ViewControl* makeRootView(const AM_Rect& bounds);
    // The scripts folder (path 3) joined with a file name.
    std::string scriptsFolderFile(const char* fileName) const;
    // The default-theme file: the user's one when there is a user's scripts folder and it holds the file or the
    // file is to be written, otherwise the scripts folder's.
    std::string defaultThemeFile(bool forWriting) const;
    // Writes the open script file's heading comment block.
    static void writeHeading(FILE* file, const char* heading);
    // Puts what was written into stream in place of the file at path, whole or not at all; a failure is shown to
    // the user under title, saying that before (what the file held) stays as it was.
    bool writeWholeFile(const std::string& path, platform::MemoryStream& stream, const char* title,
                        const char* before);
    AM_UndoObject* undoHistory = nullptr;
    AM_Menu menu;
    AM_ViewControl* menuOwner = nullptr;
    AM_Point menuPosition;
    bool menuShown = false;
    bool hoverInfo = false;
};
