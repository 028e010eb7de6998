/*
 * Sits between the editor's controls and one engine: attach copies module and parameter records
 * and builds the published-to-internal map, and later calls go to the engine by internal index.
 * Edits flow from setParameter into the engine, then out again through the change notification
 * and, for some records, a full refresh. Preset texts travel both ways through getStateInfo and
 * setStateInfo, which may narrow the transfer to one module by setting a selector parameter first
 * and clearing it afterwards. setStateInfo also raises a flag that the next presentPresetChanged
 * consumes, so the editor's own load does not rename the current preset.
 */
#include "gui/AM_Base_View_Interface.h"

#include "AM_Files/AM_FileObject.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_PresetFileText.h"
#include "foundation/AM_Debug.h"
#include "gui/AM_ViewMan.h"
#include "platform/desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// A parameter whose change makes the editor re-send every value (a preset-like switch).
constexpr uint32_t kRedrawAllFlag = 0x1000;

// Shifting the value, not copying its memory, makes the byte order independent of the machine:
// 1052 (0x41C) is written as 00 00 04 1C.
void putBigEndian(char* out, uint32_t value)
{
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
}

} // namespace

AM_Base_View_Interface::AM_Base_View_Interface(AM_AudioMan* audioMan) : engine(audioMan) {}

AM_Base_View_Interface::~AM_Base_View_Interface()
{
    AM_STD::debugPrint("AM_Base_View_Interface::~AM_Base_View_Interface()");
}

// Swaps the pointer only. The copied parameter table, the published map and their counts keep
// describing the former engine until attach runs again.
void AM_Base_View_Interface::setAudioMan(AM_AudioMan* audioMan)
{
    engine = audioMan;
}

// A missing engine is logged and null is still returned, so callers have to test the result.
AM_AudioMan* AM_Base_View_Interface::getAudioMan()
{
    if (!engine)
        AM_STD::debugPrint("Assertion failed: AudioMan != NULL");
    return engine;
}

void AM_Base_View_Interface::attach(AM_ViewMan* manager)
{
    parameterTable.clear();
    publishedMap.clear();
    publishedCount = 0;
    const AM_ParameterInfo* selector = nullptr;
    if (engine)
    {
        std::vector<AM_ModuleInfo> modules;
        const int moduleTotal = engine->getNumModules();
        // A null module record is skipped and the copy goes on, while the first null parameter
        // record further down ends that copy.
        for (int i = 0; i < moduleTotal; ++i)
            if (const AM_ModuleInfo* info = engine->getModuleInfo(i))
                modules.push_back(*info);
        setModuleTable(modules.data(), static_cast<int>(modules.size()));

        const int count = engine->getNumParameters(false);
        for (int i = 0; i < count; ++i)
        {
            const AM_ParameterInfo* info = engine->getParameterInfo(i, false);
            if (!info)
                break;
            parameterTable.push_back(*info);
            // Published data blocks are counted too, although they get no entry in the map below;
            // the count therefore fixes the size of the index range, not the number of usable
            // entries.
            if (info->hasFlags(AM_ParamFlag_Published))
                ++publishedCount;
        }
        // A separate pass over the finished table, because selector points into the vector and a
        // later push_back could move its elements. If several integer records carry the flag, the
        // last one wins.
        for (const AM_ParameterInfo& info : parameterTable)
            if (info.baseType() == k_integer && info.hasFlags(AM_ParamFlag_ModSelector))
                selector = &info;
    }
    AM_View_Interface::attach(manager);

    // Starts with -1 everywhere, so a published index that is never filled stays recognisable.
    // With published indexes 0, 1 and 2, where 1 is a data block, the map holds an internal index,
    // -1, and an internal index.
    publishedMap.assign(static_cast<size_t>(publishedCount), -1);
    for (const AM_ParameterInfo& info : parameterTable)
        if (info.hasFlags(AM_ParamFlag_Published) && info.baseType() != k_complex && info.publishedIndex >= 0 &&
            info.publishedIndex < publishedCount)
            publishedMap[static_cast<size_t>(info.publishedIndex)] = info.index;
    setHostIndexMap(publishedMap.data(), static_cast<int>(publishedMap.size()));
    if (selector)
        buildValueNames(selector->index);
    if (manager)
        manager->showPresetName();
}

int AM_Base_View_Interface::getNumParameters(bool published)
{
    return published ? publishedCount : static_cast<int>(parameterTable.size());
}

// Asks the engine each time and does not use the copied table, so the record is the engine's own.
// Null covers both a missing engine and a negative index; callers here rely on a non-null record
// to mean that the engine exists.
AM_ParameterInfo* AM_Base_View_Interface::getParameterInfo(int index, bool published)
{
    if (!engine || index < 0)
        return nullptr;
    return engine->getParameterInfo(index, published);
}

int AM_Base_View_Interface::getNumModules() { return moduleCount; }

// A data block is passed on as a pointer, while other types use only the first float. The engine
// is updated before parameterChanged, so listeners that read the value back find the new one.
void AM_Base_View_Interface::setParameter(int index, const float* value)
{
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    if (!record || !value)
        return;
    if (record->baseType() == k_complex)
    {
        AM_STD::debugPrint("is complex.");
        engine->setParameterValueComplex(index, value, 0);
    }
    else
        engine->setParameterValue(index, *value, false);
    parameterChanged(index, value);
    if (record->hasFlags(kRedrawAllFlag) && viewMan)
        viewMan->requestRefresh();
}

void AM_Base_View_Interface::getParameterText(int index, const float* value, char* out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    if (!record || record->baseType() != k_integer)
    {
        AM_View_Interface::getParameterText(index, value, out, capacity);
        return;
    }
    float current = 0.0f;
    // With no value given, the virtual getter supplies the current one. It is copied into a local
    // that outlives this block, since value points to it until the text is written.
    if (!value)
    {
        // The current value as the subclass reads it.
        const float* read = getParameterValue(index);
        current = read ? *read : 0.0f;
        value = &current;
    }
    const AM_ValueName* names = nullptr;
    const int count = engine->getParameterValueNames(index, &names, false);
    // Both numbers are truncated before subtracting: with a minimum of 1, a value of 3.0 or 3.9
    // gives row 2, the third name. A row outside the table falls through to the plain number.
    const int row = static_cast<int>(*value) - static_cast<int>(record->minValue);
    if (names && row >= 0 && row < count)
    {
        // The length is bounded by the array size, so a name that fills its field without a
        // terminator is not read past its end.
        const size_t n = strnlen(names[row], sizeof names[row]);
        std::snprintf(out, static_cast<size_t>(capacity), "%.*s", static_cast<int>(n), names[row]);
        return;
    }
    std::snprintf(out, static_cast<size_t>(capacity), "%d", static_cast<int>(*value));
}

const float* AM_Base_View_Interface::getParameterValue(int index, AM_ViewControl*)
{
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    if (!record)
        return nullptr;
    if (record->baseType() == k_complex)
        return static_cast<const float*>(engine->getParameterValueComplex(index));
    // The result lives in a single member that the next scalar read overwrites. Callers must copy
    // the number before asking for another parameter; data blocks return the engine's pointer
    // instead.
    valueBuffer = index < 0 ? 0.0f : engine->getParameterValue(index, false);
    return &valueBuffer;
}

void AM_Base_View_Interface::getProcessDescription(AM_PluginInfo* target)
{
    if (target && engine && engine->getPluginInfo())
        *target = *engine->getPluginInfo();
}

void AM_Base_View_Interface::nativePresetChanged(const char* name)
{
    AM_STD::debugPrint("AM_Base_View_Interface::nativePresetChanged( %s )", name ? name : "");
    refreshEditor();
}

void AM_Base_View_Interface::refreshEditor()
{
    if (!viewMan)
        return;
    viewMan->requestRefresh();
    viewMan->showPresetName();
}

std::unique_ptr<char[]> AM_Base_View_Interface::makeProgramImage(const char* text, int n, uint32_t instanceId,
                                                                  int parameterCount, const char* presetName,
                                                                  int* size)
{
    // Cleared first, so a refused call leaves a size of 0 beside the null result.
    if (size)
        *size = 0;
    if (!text || n < 0)
        return nullptr;
    auto image = std::make_unique<char[]>(static_cast<size_t>(n) + kFxpHeaderSize);
    char* p = image.get();
    std::memset(p, 0, kFxpHeaderSize);
    std::memcpy(p, "CcnK", 4);
    // The size field leaves out the tag and itself, 8 of the 60 header bytes, hence 52. A text of
    // 1000 bytes gives 1052 here and an image of 1060 bytes.
    putBigEndian(p + 4, static_cast<uint32_t>(n + 52));
    std::memcpy(p + 8, "FPCh", 4);
    putBigEndian(p + 12, 1);
    putBigEndian(p + 16, instanceId);
    putBigEndian(p + 20, 1);
    putBigEndian(p + 24, static_cast<uint32_t>(parameterCount));
    const char* name = presetName ? presetName : "init";
    // At most 27 bytes are copied into the 28-byte field at offset 28, so byte 55 stays zero and
    // ends the name.
    std::memcpy(p + 28, name, strnlen(name, kFxpNameSize - 1));
    putBigEndian(p + 56, static_cast<uint32_t>(n));
    std::memcpy(p + kFxpHeaderSize, text, static_cast<size_t>(n));
    if (size)
        *size = n + kFxpHeaderSize;
    return image;
}

// Uses the engine without a check, so callers must have tested it. The text still belongs to the
// engine side and has to be copied before the state is written again.
const char* AM_Base_View_Interface::presetFileState(int* length)
{
    // A preset file is where PatchCompression may leave out the modules not in use.
    AM_ParaMan* manager = engine->getParaMan();
    return manager ? manager->writePresetFileState(length, nullptr) : engine->getState(length);
}

std::unique_ptr<char[]> AM_Base_View_Interface::getProgramChunk(AM_File*, int* length)
{
    if (length)
        *length = 0;
    if (!engine)
        return nullptr;
    int n = 0;
    const char* text = presetFileState(&n);
    if (!text || n < 0)
        return nullptr;
    const char* name = getCurrentPresetName(nullptr);
    // An empty name is turned into null so that the image carries "init" and not a blank name.
    return makeProgramImage(text, n, engine->getInstanceId(), engine->getNumParameters(true),
                            name && *name ? name : nullptr, length);
}

int AM_Base_View_Interface::stateModuleOf(const char* moduleName)
{
    ModulePresetList* list = moduleName ? getPresetList(moduleName) : nullptr;
    if (!list || list->listType != AM_PresetList_Native)
        return -1;
    // Reached only for a native preset list, whose name is then looked up as a module name.
    const AM_ViewModuleInfo* module = getModuleInfoL(moduleName);
    if (!module)
    {
        AM_STD::debugPrint("getStateInfo Module not found: %s/n", moduleName);
        return -1;
    }
    return module->moduleIndex;
}

void AM_Base_View_Interface::selectStateModule(int moduleNumber)
{
    const AM_ParameterInfo* selector = engine ? engine->findParameter("PCore", "SelMod") : nullptr;
    if (!selector)
    {
        AM_STD::debugPrint("findParameter ( PCore, SelMod ) FAILED\n");
        return;
    }
    engine->setParameterValue(selector->index, static_cast<float>(moduleNumber), false);
}

// Selection, text and copy must follow in this order, because the selector decides what the text
// covers. The caller owns the copy, which is exactly n bytes with no terminator added; an empty
// text gives null and length 0.
std::unique_ptr<char[]> AM_Base_View_Interface::getStateInfo(const char* moduleName, int* length)
{
    if (length)
        *length = 0;
    if (!engine)
        return nullptr;
    const int module = stateModuleOf(moduleName);
    if (module >= 0)
    {
        AM_STD::debugPrint("setting ModuleSelect %f - %s\n", static_cast<double>(module), moduleName);
        selectStateModule(module);
    }
    int n = 0;
    const char* text = presetFileState(&n);
    std::unique_ptr<char[]> copy;
    if (text && n > 0)
    {
        copy = std::make_unique<char[]>(static_cast<size_t>(n));
        std::memcpy(copy.get(), text, static_cast<size_t>(n));
        if (length)
            *length = n;
    }
    // Cleared even when no text came back, so a failed read does not leave the module selected for
    // the next transfer.
    if (module >= 0)
        selectStateModule(0);
    return copy;
}

void AM_Base_View_Interface::setStateInfo(char* text, int length, const char* moduleName, PresetListItem*)
{
    AM_STD::debugPrint("AM_Base_View_Interface::setStateInfo called! inModuleName %s", moduleName ? moduleName : "");
    if (!engine || !text || length < 0)
        return;
    // Raised after the argument checks, so a refused call does not swallow a later host
    // notification, and before setState, so a notification sent during the load already sees it.
    ignorePresetNotification = true;
    const int module = stateModuleOf(moduleName);
    if (module >= 0)
        selectStateModule(module);
    {
        // A preset file: with a module selected it is that module's preset (a host's load is always whole).
        const AM_ParaMan::PresetFileRead presetFile(engine->getParaMan());
        engine->setState(text, length, 0);
    }
    // The PresetFileRead object has been destroyed by now, so it covers setState alone and not
    // this reset.
    if (module >= 0)
        selectStateModule(0);
}

void AM_Base_View_Interface::revealFile(AM_FileObject* file)
{
    if (!file)
        return;
    const std::string path = file->nativePath();
    if (!platform::revealInFileManager(path))
        AM_STD::debugPrint("Error %d revealing file %s", 666, path.c_str());
}

void AM_Base_View_Interface::externSetPresetName(const char* name)
{
    setCurrentPreset(name, "fxp", nullptr);
    if (viewMan)
        viewMan->showPresetName();
    AM_STD::debugPrint("externSetPresetName");
}

bool AM_Base_View_Interface::isUnnamedSound(const char* name)
{
    return !name || !*name || std::strcmp(name, "...") == 0;
}

void AM_Base_View_Interface::presentOpenedSound(const char* name)
{
    // The unnamed test comes first because it also catches null, which strcmp must not receive.
    if (isUnnamedSound(name) || std::strcmp(name, AM_kUnnamedSoundName) == 0)
    {
        externSetPresetName(AM_kUnnamedSoundName);
        return;
    }
    presentPresetChanged();
    if (viewMan)
        viewMan->showPresetName();
}

void AM_Base_View_Interface::presentPresetChanged()
{
    AM_STD::debugPrint("AM_Base_View_Interface::presentPresetChanged()");
    // The flag works once: this call clears it and only redraws, and the next notification updates
    // the name as usual.
    if (ignorePresetNotification)
    {
        ignorePresetNotification = false;
        AM_STD::debugPrint("ignorePresetNotification true");
        refreshEditor();
        return;
    }
    const char* current = getCurrentPresetName(nullptr);
    // Held as a string of its own, so the comparison below does not depend on the buffer behind
    // current after setCurrentPreset has run.
    std::string name = isUnnamedSound(current) ? AM_kUnnamedSoundName : current;
    setCurrentPreset(name.c_str(), presetExtension, nullptr);
    char file[kLocationPathSize] = {};
    getPresetFileName(file, sizeof file, true);
    std::string saved = isUnnamedSound(file) ? AM_kUnnamedSoundName : file;
    AM_STD::debugPrint("presentPresetChanged saved in state is %s", saved.c_str());
    if (saved.size() > 4)
    {
        // The part before the first dot must equal the current name before the saved extension
        // replaces the default one. For "Bass" and "Bass.fxp" the dot is at 4, the stem matches,
        // and "fxp" is set if presetExtension differs.
        const size_t dot = saved.find('.');
        if (dot != std::string::npos && saved.substr(0, dot) == name && saved.substr(dot + 1) != presetExtension)
            setCurrentPreset(name.c_str(), saved.substr(dot + 1).c_str(), nullptr);
    }
    refreshEditor();
}
