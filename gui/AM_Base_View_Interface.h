#pragma once
// AM_Base_View_Interface: the framework's view interface bound to an engine given at construction, without a host
// of its own. It copies the engine's module and parameter tables at attach, maps published ids to internal indexes,
// reads and sets values in the engine, formats integer values with the engine's value names, writes the ".fxp"
// program image, hands state texts to and from the engine and keeps the current preset name in step with the
// state the host set. The host adapters complete it: the VST 2.4 editor's view interface (automation, begin and
// end of edits, window size) and the VST3 editor view (the component handler, the plug frame).
//
// ".fxp" program image: "CcnK", byte size (text length + 52), "FPCh", version 1, the engine's instance id,
// version 1, the published parameter count, the preset name in 28 bytes (at most 27 characters, "init" when
// there is none), the text length, the text; all header integers big-endian.
//
// Owns: the copied tables. Not owned: the engine (the adapter's), the view manager.
// Threads: UI thread only. Failures: without an engine every operation answers its neutral value (null, 0).

#include "gui/AM_View_Interface.h"

#include <cstdint>
#include <memory>
#include <vector>

class AM_Base_View_Interface : public AM_View_Interface
{
public:
    static constexpr int kFxpHeaderSize = 60;
    static constexpr int kFxpNameSize = 28;

    explicit AM_Base_View_Interface(AM_AudioMan* engine);
    ~AM_Base_View_Interface() override;

    // The engine changes (the VST3 controller adopts the processor's): the tables are copied again when attached.
    virtual void setAudioMan(AM_AudioMan* engine);

    void attach(AM_ViewMan* viewMan) override;
    AM_AudioMan* getAudioMan() override;
    // The copied counts (published: the published records).
    int getNumParameters(bool published = false) override;
    AM_ParameterInfo* getParameterInfo(int index, bool published = false) override;
    int getNumModules() override;
    // Sets the value in the engine (a data block for type 4), then the change notification; a record with flag
    // 0x1000 makes the view manager re-send every value.
    void setParameter(int index, const float* value) override;
    // Integers: the engine's value name of the row value - min, else the number; other types: the base's text.
    void getParameterText(int index, const float* value, char* out, int capacity = kTextSize) override;
    const float* getParameterValue(int index, AM_ViewControl* caller = nullptr) override;
    void getProcessDescription(AM_PluginInfo* target) override;
    void nativePresetChanged(const char* name) override;
    // The ".fxp" image of the engine's state; null when the engine gives no text.
    std::unique_ptr<char[]> getProgramChunk(AM_File* file, int* length) override;
    std::unique_ptr<char[]> getStateInfo(const char* moduleName, int* length) override;
    // Reads the text as a preset file: with a module selected (a module preset list's, or the one a look's control
    // left selected) it is that module's preset.
    void setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item) override;
    void revealFile(AM_FileObject* file) override;

    // The host set a state: the current preset follows it (unless this editor loaded the state itself).
    virtual void presentPresetChanged();
    // The current preset becomes (name, "fxp").
    virtual void externSetPresetName(const char* name);
    // The editor opened on the host's sound, named name by the host. A sound without a name (null, empty or the
    // preset list's "...") and a new instance's are shown and offered to a save as "initialize"
    // (externSetPresetName); any other follows the state the engine holds (presentPresetChanged).
    void presentOpenedSound(const char* name);
    // True for a name that names no sound: null, empty or "...".
    static bool isUnnamedSound(const char* name);

    // The ".fxp" image of a state text (n bytes) for an instance id, parameter count and preset name (null: "init").
    static std::unique_ptr<char[]> makeProgramImage(const char* text, int n, uint32_t instanceId, int parameterCount,
                                                    const char* presetName, int* size);

protected:
    // Sets "SelMod" of "PCore" to the module number of a module preset list (0 to clear); the VST 2.4 form goes
    // through setParameter, the base sets the engine directly.
    virtual void selectStateModule(int moduleNumber);
    // The module number of a module preset list of that name, -1 for any other list.
    int stateModuleOf(const char* moduleName);
    // The view manager redraws and shows the preset name.
    void refreshEditor();
    // The engine's state text as a preset file holds it (PatchCompression applies); kept by the engine until its
    // next state.
    const char* presetFileState(int* length);

    AM_AudioMan* engine = nullptr;
    bool ignorePresetNotification = false;
    std::vector<AM_ParameterInfo> parameterTable;
    std::vector<int32_t> publishedMap;
    int publishedCount = 0;
    float valueBuffer = 0.0f;
};
