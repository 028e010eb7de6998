#pragma once
// AM_View_Interface: the editor's one path to the engine. Controls bind their ports through it, send user values
// through it and are told of every parameter change through it (at most 8 listening ports per parameter). It
// resolves module and parameter names, formats values as text, keeps the module marks and the modulation-usage
// state, serves the meta parameters of the XY pads, and keeps the preset lists (loading, saving, stepping).
//
// The class knows nothing of the engine's hosting. A host adapter derives from it and supplies the engine
// (getAudioMan), how a value reaches the engine (setParameter), edit gestures, program chunks, state text and the
// parent window; its attach fills the module table (setModuleTable) and the host index map first, then calls
// AM_View_Interface::attach. The operations marked "subclass" below do nothing (or answer null) here.
//
// Owns: the listener table, the module table copy, the first-parameter array, the value names and the chain of
// preset lists. Not owned: the view manager, the ports in the listener table, the engine.
// Threads: UI thread only; nothing here locks. An adapter whose engine reports changes on the audio thread hands
// them to the UI thread before calling parameterChanged.
// Failures: logged through the debug log; queries answer null, 0 or -1; out-of-range indices touch nothing.

#include "AM_Files/AM_PresetList.h"
#include "AudioModulesFrame/AM_EngineRecords.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "gui/AM_EditGestures.h"

#include <cstdint>
#include <memory>
#include <string>

class AM_AudioMan;
class AM_ViewMan;
class AM_ViewControl;
struct AM_ControlPort;
class AM_File;
class AM_FileObject;

// One module of the editor's copy of the engine's module table. The same 40-byte layout as the engine's
// AM_ModuleInfo, with the editor's flags word in place of the engine's channel count.
struct AM_ViewModuleInfo {
    char shortName[8];  // terminated, at most 7 characters
    char longName[24];  // terminated, at most 23 characters
    int32_t moduleIndex;
    uint32_t flags;     // AM_ViewModuleFlags; low byte: the module's menu group
};
static_assert(sizeof(AM_ViewModuleInfo) == 40);

enum AM_ViewModuleFlags : uint32_t {
    AM_ViewModule_Marked = 0x100 // set on every copied entry; cleared while a modulation source's module is unused
};

// GUI messages sent by the view interface through the view manager's root pane.
enum AM_ViewInterfaceMessage : int {
    AM_Message_ModulationSourceUsed = 21, // value: used (1) or not (0); data: the source's name (char*)
    AM_Message_PresetLoaded = 54,         // data: the module name (char*, may be null)
    AM_Message_PresetListChanged = 55,    // data: the module name (char*, may be null)
    AM_Message_QueryIncludeJunk = 89      // data: uint8_t* flag the preset browser sets to include Junk items
};

class AM_View_Interface {
public:
    static constexpr int kListenersPerParameter = 8;
    static constexpr int kMaxMetaTargets = 16;
    static constexpr int kValueNameSize = 32;
    static constexpr int kMaxValueNames = 1024; // value names kept for one selector
    static constexpr int kTextSize = 64;        // parameter texts of getParameterText
    static constexpr int kLocationPathSize = 256; // "PFold": 255 characters and the terminator

    AM_View_Interface();
    virtual ~AM_View_Interface();

    AM_View_Interface(const AM_View_Interface&) = delete;
    AM_View_Interface& operator=(const AM_View_Interface&) = delete;

    // ---- Parameter bridge ----
    virtual void resizeEditor(int width, int height);
    // Part of the preset half: remembers the main list's folder and preset in "PFold" and "PFile".
    virtual void storePresetLocation();
    // Logs "WTF?!?".
    virtual void unexpectedCall();
    // Keeps the view manager, sizes the listener table (parameter count x 8 empty slots), builds the first
    // parameter of every module, counts the meta parameters and finds the special parameters of "PCore".
    virtual void attach(AM_ViewMan* viewMan);
    virtual AM_ViewMan* getViewMan();
    // Subclass: the engine. Null here.
    virtual AM_AudioMan* getAudioMan();
    // All parameters (published false) or the published ones. Without an engine: logged, 0.
    virtual int getNumParameters(bool published = false);
    // The engine's record of the internal index (or of the published id); null without engine or out of range.
    virtual AM_ParameterInfo* getParameterInfo(int index, bool published = false);
    virtual int getNumModules();
    // Entries of the module table by short name, by module index, by long name (cut at its first '/', unless
    // that '/' is the last character); null when absent.
    virtual AM_ViewModuleInfo* getModuleInfo(const char* shortName);
    virtual AM_ViewModuleInfo* getModuleInfoByID(int moduleIndex);
    virtual AM_ViewModuleInfo* getModuleInfoL(const char* longName);
    // Set or clear the mark (AM_ViewModule_Marked); the entry or null.
    virtual AM_ViewModuleInfo* setModuleMark(const char* shortName, bool on);
    virtual AM_ViewModuleInfo* setModuleMarkL(const char* longName, bool on);
    virtual bool isModuleMarked(const char* shortName);
    // Re-sends the current values of the module's parameters to their listeners (types other than meters,
    // flags without 0x10000500).
    virtual void refreshModule(int moduleIndex);
    // Subclass: sets the engine parameter (internal index) and then calls parameterChanged. value points at a
    // float, or for a data block (type 4, text parameters included) at the block.
    virtual void setParameter(int index, const float* value);
    // The fan-out to the listening ports; hostNumbering: index is a published id, translated through the host
    // index map (ignored while there is none). Negative or out-of-range indices are ignored.
    virtual void parameterChanged(int index, const float* value, bool hostNumbering = false);
    // The value as text into out (capacity bytes, always terminated): value null takes the current value ("void"
    // when there is none); types 2 and 3 and unknown parameters "%.2f", other types "%d" of the value truncated.
    virtual void getParameterText(int index, const float* value, char* out, int capacity = kTextSize);
    // Subclass: the parameter's current value (a float, or the data block for type 4); valid until the next
    // call. caller: the control asking, may be null. Null here.
    virtual const float* getParameterValue(int index, AM_ViewControl* caller = nullptr);
    // Subclass: begin (true) or end (false) of a user edit.
    virtual void setEditGesture(int index, bool begin);
    // A value the editor sets itself as one edit of the host's (undo and redo): here setParameter inside an edit
    // gesture, as the user's gesture it takes back was. A format whose hosts are told such values as a preset's
    // (no gesture) overrides it.
    virtual void setParameterAsEdit(int index, const float* value);
    // Removes the port from the parameter it is bound to (its record's index) and, with connect, enters it in the
    // first empty of the 8 slots of index. A ninth port is not registered. An index outside the parameter range
    // touches nothing.
    virtual void registerListener(AM_ControlPort* port, int index, bool connect);
    // The record of the module's parameter, searched from the module's first parameter; null when the module or
    // the parameter is absent.
    virtual AM_ParameterInfo* findParameter(const char* moduleShortName, const char* parameterShortName);
    // The count of type-2 parameters; resets the cursor of nextMetaParameterName.
    virtual int getNumMetaParameters();
    virtual int getNumMetaTargets();
    // The long name of the next type-2 parameter after the cursor, or "NoMeta".
    virtual const char* nextMetaParameterName();
    // slot -1 with a target 1..65534 picks a slot (or unassigns the slot already holding the target); target
    // 65535 means unassigned. Sets "MT", and the ranges "ML" and "MR" from the target's range.
    virtual void assignMetaTarget(int meta, int target, int slot);
    // The target index of the slot, -1 when unassigned or absent.
    virtual int getMetaTarget(int meta, int slot);
    // Names of the values 0..max of the parameter (getParameterText of each value), kValueNameSize bytes each.
    virtual void buildValueNames(int parameter);
    virtual const char* getValueNames();
    int getNumValueNames() const { return valueNameCount; }
    // Marks and announces the modulation sources whose usage bit changed (all with force).
    virtual void refreshModulationStates(bool force);
    virtual bool getModulationState(const AM_ParameterInfo* parameter);
    // Subclass: the engine's plug-in description copied into target. Nothing here (target unchanged).
    virtual void getProcessDescription(AM_PluginInfo* target);

    // ---- Preset lists ----
    // Makes sure a list named after the request exists (cut at its first '/' unless among the last three
    // characters; null: "Presets") and scans its folders; the list (without folders when none could be reached).
    virtual ModulePresetList* ensurePresetList(const char* moduleRequest, AM_PresetListType kind);
    // The tuning list of the parameter's module ("%s Tuning"), made on first use; its name, or "not applicable".
    virtual const char* ensureTuningList(int parameter);
    // Chooses the module for savePresetForSelectedModule; null or an unknown module clears the choice.
    virtual void selectModule(const char* moduleName);
    // The list of that name (null: the first list); null when none.
    virtual ModulePresetList* getPresetList(const char* moduleName);
    virtual PresetFolder* getRootFolder(const char* moduleName);
    virtual PresetFolder* getCurrentFolder(const char* moduleName);
    // null folder: the root. Rescans the items and announces message 55.
    virtual void setCurrentFolder(PresetFolder* folder, const char* moduleName);
    virtual PresetListItem* getFirstPreset(const char* moduleName);
    // Subclass: a native preset of the main list became current.
    virtual void nativePresetChanged(const char* name);
    // Stores name and extension in the list (cut to 63 and 15 bytes).
    virtual void setCurrentPreset(const char* name, const char* extension, const char* moduleName);
    virtual const char* getCurrentPresetName(const char* moduleName);
    virtual const char* getCurrentPresetExtension(const char* moduleName);
    // The whole path of the current preset's own file (the one loaded or saved through the list); "" when the
    // current preset is no file of the list (none loaded or saved yet, or the host renamed it since), and "" while
    // that file is not where it was (moved or removed by another program, or another file put at its place).
    virtual std::string getCurrentPresetPath(const char* moduleName);
    // The text of "PFile" into out (capacity bytes); without extension cut at its last '.'. Answers the length
    // (with extension) or the position of the cut; 0 when "PFile" is absent or too short.
    virtual int getPresetFileName(char* out, int capacity, bool withExtension);
    // The first item of the current folder (Junk included) with that name and extension (any extension when
    // extension is null); null when none.
    virtual PresetListItem* doesPresetExist(const char* name, const char* extension, const char* moduleName);
    virtual void nextPreset(const char* moduleName);
    virtual void previousPreset(const char* moduleName);
    virtual bool savePresetForSelectedModule(const char* name, bool force);
    // The user's later answer to the "Preset exists" question of the last save that asked it (a window back end
    // asks without waiting and that save stopped): 1 (backup and save) and 2 (overwrite) finish that save with the
    // answer, into the file it asked about, whatever folder is current by then, with the sound as it was when the
    // question was asked; 0 drops it. The saved preset becomes the current one only when the sound is still that
    // one (another preset loaded meanwhile stays current).
    virtual void answerPresetExists(int answer);
    virtual void rescanPresets(const char* moduleName);
    virtual void createPresetFolder(const char* name, const char* moduleName);
    virtual void refreshCurrentFolder(const char* moduleName);
    virtual void scanPresetFolders(const char* moduleName);
    virtual void scanFolderItems(const char* moduleName);
    // Reads the item's file and hands it to the engine by kind ("tvq", "fxp", "vstpreset", "tun"); false when
    // nothing was loaded.
    virtual bool loadPreset(PresetListItem* item, const char* moduleName);
    // Saves the engine's state into the list's current folder (the user's root folder when the current one is not
    // the user's, as the shipped presets are); the name is cut to what a file name holds with the extension. An
    // existing file of the name in that folder is first offered to the user unless force is set. The file is
    // replaced whole or not at all. True when content was written; the current preset becomes the saved one, and
    // its folder the current folder, only then. Every failure is shown to the user (showMessage). A list kind or
    // format without content leaves an existing file alone (a new one is created empty) and answers false.
    virtual bool savePreset(const char* name, const char* moduleName, bool force);
    // The quick save of the current preset: its own file (getCurrentPresetPath) is overwritten without asking.
    // Where that file can't be written (the shipped presets, a read-only folder), the preset goes to the user's
    // root folder under its whole name, and a preset of that name there is first offered to the user as savePreset
    // does; so is an existing file when the current preset is no file of the list (it is saved by its name into
    // the current folder, as savePreset saves). The file is the one loaded or saved last, followed when this
    // list's drop moved it; when it has left its place otherwise (moved or removed by another program, or another
    // file put there), the old path is never written unasked: a file there now is offered as savePreset does, and
    // without one "Save Preset" opens for the user to name the preset. Answers as savePreset.
    virtual bool quickSavePreset(const char* moduleName);
    // Subclass: reveals a file or folder in the desktop's file manager.
    virtual void revealFile(AM_FileObject* file);
    // Subclass: the program image of the current state (".fxp" in the adapters) and its length; null when none.
    virtual std::unique_ptr<char[]> getProgramChunk(AM_File* file, int* length);
    // The current settings as a device patch; this product has none: null, length 0.
    virtual std::unique_ptr<char[]> exportDevicePatch(int* length);
    // Subclass: the engine's state text for the module's list (null: the main list) and its length.
    virtual std::unique_ptr<char[]> getStateInfo(const char* moduleName, int* length);
    // Subclass: hands a preset text to the engine. text holds length bytes and a terminating zero after them;
    // the engine may write into it.
    virtual void setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item);
    virtual void notifyViewMan(int value);
    // Sets the PAGE parameter to the page number.
    virtual void selectPage(int page);
    virtual void setPresetFormat(int format);
    virtual int getPresetFormat();
    // Subclass: the host window. Null here.
    virtual void* getParentWindow();

    // ---- Read access for controls and tests ----
    int getNumListeningPorts(int index) const;
    AM_ControlPort* getListener(int index, int slot) const;
    int getSelectedModuleIndex() const { return selectedModuleIndex; }
    const char* getSelectedModuleName() const { return selectedModuleName; }
    const char* getPresetExtension() const { return presetExtension; }

    // The process-wide start of findParameter's module search (a hint only; UI threads).
    static void resetFindParameterHintForTesting();

protected:
    // The subclass's attach copies the engine's module table here (every entry marked), before the base attach.
    void setModuleTable(const AM_ModuleInfo* entries, int count);
    // The host index map: published id -> internal index (not owned; null: host-numbered changes are ignored).
    void setHostIndexMap(const int32_t* map, int count);
    void setPresetExtension(const char* extension);

    // ---- View manager seam ----
    // Every call of the view interface into the view manager goes through these. The root pane and the value
    // display are reached through AM_ViewControlHost::of(viewMan) (nothing without a view manager), as are the
    // view manager's requestModulationRefresh, setLedValue and showPage; askPresetExists answers 0 (cancel)
    // without a view manager.
    virtual void requestModulationRefresh(int mask);
    virtual void setLedValue(float value);
    virtual void showPage(const char* pageName);
    // A broadcast from the view manager's root pane (mask 0 reaches every object).
    virtual void sendRootPaneMessage(int mask, int message, int value, void* data);
    // Fills value-display record 0 (source, label, text, each cut to 31 bytes) and publishes it.
    virtual void publishValueDisplay(const AM_ViewModuleInfo* source, const char* label, const char* text);
    // 0 cancel, 1 back up the existing preset and save, 2 overwrite.
    virtual int askPresetExists();
    // Tells the user of a failed file operation (the view manager's showMessage; logged without one).
    virtual void showMessage(const char* title, const char* text);

    AM_ViewMan* viewMan = nullptr;
    AM_ControlPort** listeners = nullptr; // parameter count x 8
    int listenerParameterCount = 0;
    ModulePresetList* presetLists = nullptr;
    int moduleCount = 0;
    AM_ViewModuleInfo* moduleTable = nullptr;
    int32_t* firstParameterOfModule = nullptr; // indexed by module index
    int firstParameterCount = 0;
    int selectedModuleIndex = -1;
    char* selectedModuleName = nullptr;
    int presetFormat = 1;
    char presetExtension[16] = "tvq";
    int metaTargetCount = 0;
    int metaParameterCount = 0;
    int metaNameCursor = 0;
    int valueNameCount = 0;
    char* valueNames = nullptr;
    int32_t modUsageParameter[2] = {-1, -1};
    uint32_t modUsageBits[2] = {0x8fffffffu, 0x8fffffffu};
    const int32_t* hostIndexMap = nullptr;
    int hostIndexMapCount = 0;
    int32_t ledParameter = -1;
    int32_t pageParameter = -1;
    int32_t pagesOnParameter = -1;
    // The user's edit gestures as the format's view interface tells them to its host.
    AM_EditGestures editGestures;

private:
    struct State;
    struct SaveTarget;

    void updatePageAndLed(int index, const float* value);
    // "MT", "ML" or "MR" of (meta + 1, slot + 1) in "PCore".
    AM_ParameterInfo* findMetaSlotParameter(const char* prefix, int meta, int slot);
    ModulePresetList* listFor(const char* moduleName);
    // The folder's path from the root ("Local/Bass/Soft"), cut to capacity.
    void makeFolderPath(PresetFolder* folder, char* out, int capacity);
    bool walkFolders(ModulePresetList* list, const char* moduleName, bool forward, bool includeJunk);
    void stepPreset(const char* moduleName, bool forward);
    void loadItemAsCurrent(PresetListItem* item, const char* moduleName);
    // Copies the file at path to the first free "path.bak%d"; false (nothing left behind) when it can't.
    bool makeBackup(const std::string& path);
    // The save into target (savePreset's steps after the folder, name and content were chosen).
    bool savePresetTo(const SaveTarget& target, bool force);
    // The extension, the content and whether the list follows, by the list's kind and the preset format.
    void chooseSaveContent(ModulePresetList* list, SaveTarget& target);
    // The content of target's kind as it is now; false when there is none.
    bool gatherSaveContent(const SaveTarget& target, std::string& out);
    // The folder a save into folderPath writes (with a trailing '/'): folderPath, or the user's root folder when
    // folderPath lies outside it (the shipped presets).
    std::string saveFolderFor(ModulePresetList* list, std::string folderPath);
    // Records path as the current preset's own file, for the name and extension now current.
    void recordCurrentFile(ModulePresetList* list, const std::string& path);
    // A new editor's main list: the file "PFile" names in the folder "PFold" restored, when it is one of that
    // folder's presets under that whole name, is the current preset's file once the adapter names it current.
    void recallCurrentFile(ModulePresetList* list);
    // The text of a text parameter of "PCore" into out; its length, -1 when the parameter is absent.
    int readTextParameter(const char* shortName, char* out, int capacity);
    void setTextParameter(const char* shortName, const char* text);

    std::unique_ptr<State> state;
};
