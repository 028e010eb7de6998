#pragma once
// The settings a state holds, read from an engine: for comparing an instance with one loaded from its save.

#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/AM_View_Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace saved
{

// The value of every parameter a host's save keeps whatever the load mode, by internal index: settings (no meters
// or data blocks), not the editor's own, not those only an in-song load reads.
inline std::map<int, float> settingsOf(AM_AudioMan& engine)
{
    std::map<int, float> values;
    for (int i = 0; i < engine.getNumParameters(false); ++i) {
        const AM_ParameterInfo* record = engine.getParameterInfo(i, false);
        if (!record || record->baseType() == k_meter || record->baseType() == k_complex || record->isEditorOwn() ||
            record->hasFlags(AM_ParamFlag_NoState | AM_ParamFlag_SongOnly))
            continue;
        values[i] = engine.getParameterValue(i, false);
    }
    return values;
}

// An action's count of changed settings that stands for "more than 100" (a randomisation).
constexpr int kManySettings = -1;

// Runs the action on the engine and answers its settings right after it; the action is expected to change
// `expected` of them (kManySettings: more than 100).
template <class Action> std::map<int, float> settingsAfter(AM_AudioMan& engine, Action&& action, int expected)
{
    const std::map<int, float> before = settingsOf(engine);
    action();
    std::map<int, float> after = settingsOf(engine);
    int changed = 0;
    for (const auto& [index, value] : after) {
        const auto it = before.find(index);
        changed += it == before.end() || it->second != value ? 1 : 0;
    }
    if (expected == kManySettings) {
        EXPECT_GT(changed, 100);
    } else {
        EXPECT_EQ(changed, expected);
    }
    return after;
}

// An action on the engine in a test table: what it is, how it is done, how many settings it changes.
struct SettingsAction
{
    std::string name;
    std::function<void()> run;
    int changed;
};

// The actions every host format's table of engine-side changes holds, done through the format's editor and host:
// Randomize and Panic pressed in the editor (Randomize changes many settings, Panic none) and a host's value of
// either (ignored).
inline std::vector<SettingsAction> editorButtonsAndHostValues(AM_AudioMan& engine,
                                                              const std::function<void(const AM_ParameterInfo&)>& press,
                                                              const std::function<void(const AM_ParameterInfo&)>& hostSets)
{
    const AM_ParameterInfo& randomize = *engine.findParameter("main", "RnDmB");
    const AM_ParameterInfo& panic = *engine.findParameter("QDX2", "Pnc");
    return {
        {"Randomize from the editor", [&randomize, press] { press(randomize); }, kManySettings},
        {"Panic from the editor", [&panic, press] { press(panic); }, 0},
        {"a host's value of Randomize", [&randomize, hostSets] { hostSets(randomize); }, 0},
        {"a host's value of Panic", [&panic, hostSets] { hostSets(panic); }, 0},
    };
}

// The user's settings of the save tables: several non-default settings in several modules (the delay, two lines,
// an envelope that is not in use, an LFO), by internal index, each at three tenths of its range (continuous values
// to the two decimals a state keeps).
inline std::vector<std::pair<int, float>> userSettings(AM_AudioMan& engine)
{
    const char* const names[][2] = {{"QDX2", "Wet"},  {"QDXc1", "FTyp"}, {"QDXc2", "Rto"},  {"MSEG1", "Vel"},
                                    {"MSEG1", "Atk"}, {"LFO1", "Rate"},  {"LFO1", "Wave"}, {"LFO2", "Amp"}};
    std::vector<std::pair<int, float>> settings;
    for (const auto& [module, name] : names) {
        const AM_ParameterInfo* record = engine.findParameter(module, name);
        EXPECT_NE(record, nullptr) << module << ":" << name;
        if (!record)
            continue;
        const float value = record->minValue + 0.3f * (record->maxValue - record->minValue);
        settings.emplace_back(record->index,
                              record->baseType() == k_integer ? std::round(value) : std::round(value * 100) / 100);
        EXPECT_NE(settings.back().second, record->defaultValue) << module << ":" << name;
    }
    return settings;
}

// The rows of the save tables, both formats: what a user's look may set that decides what a preset file holds (a
// control bound to the module selected for module presets, SelectModule, at LFO1; PatchCompression "active only";
// both), each followed by the host's save and a restore into a fresh instance, which must hold the user's settings;
// and the editor's own module preset of LFO1, which holds that module alone.
struct SaveRow
{
    const char* name;
    bool moduleSelected; // SelectModule at LFO1, as a look's control sets it
    bool activeOnly;     // PatchCompression "active only"
    bool modulePreset;   // the editor saves a module preset of LFO1 in place of the host's save
};
inline constexpr SaveRow kSaveRows[] = {
    {"a module selected, host's save", true, false, false},
    {"active only, host's save", false, true, false},
    {"a module selected and active only, host's save", true, true, false},
    {"the editor's module preset of LFO1", false, false, true},
};

// The rows of the load tables, both formats: what a user's look may have set that decides what preset files hold
// when the host loads a state into the live instance (a host's preset or program menu, its undo or A/B compare):
// SelectModule at LFO1 as a look's control sets it; at PCore; PatchCompression "active only". After the load the
// instance holds what a fresh instance restored from the same save holds, and SelectModule and PatchCompression
// what they held. The last row is the editor's read of its own module preset of LFO1 from that module's preset
// list, which changes LFO1 alone.
struct LoadRow
{
    const char* name;
    const char* selectedModule; // SelectModule at this module (short name), as a look's control sets it; "" none
    bool activeOnly;            // PatchCompression "active only"
    bool modulePreset;          // the editor reads its module preset of LFO1 in place of the host's load
};
inline constexpr LoadRow kLoadRows[] = {
    {"LFO1 selected, host's load", "LFO1", false, false},
    {"PCore selected, host's load", "PCore", false, false},
    {"active only, host's load", "", true, false},
    {"LFO1 selected, the editor's module preset of LFO1", "LFO1", false, true},
};

// The number SelectModule gives a module (by short name); 0 for "" or a module the engine does not have.
inline float moduleNumber(AM_AudioMan& engine, const char* shortName)
{
    for (int m = 0; shortName[0] && m < engine.getNumModules(); ++m) {
        const AM_ModuleInfo* info = engine.getModuleInfo(m);
        if (info && std::string(info->shortName, strnlen(info->shortName, sizeof info->shortName)) == shortName)
            return static_cast<float>(info->moduleIndex);
    }
    return 0.0f;
}

// The settings with those of one module as another engine of the product holds them: what reading a preset of
// that module leaves.
inline std::map<int, float> withModuleOf(std::map<int, float> settings, AM_AudioMan& from, int moduleIndex)
{
    for (auto& [index, value] : settings)
        if (from.getParameterInfo(index, false)->moduleIndex == moduleIndex)
            value = from.getParameterValue(index, false);
    return settings;
}

// The text of the preset file name.tvq that a save wrote anywhere below HOME ("" when there is none).
inline std::string presetFileText(const std::string& name)
{
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("HOME")))
        if (entry.path().filename() == name + ".tvq") {
            std::ifstream in(entry.path(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return text;
}

// The setting lines ("name=value", name a parameter's short name of at most 8 bytes) of a preset file's text, each
// with its module section ("#cm=" line), that the state text does not hold as they stand: "module:line" in the
// preset's order. (The packed block of texts after the settings names the file a preset was loaded from.)
inline std::vector<std::string> stateLinesMissing(const std::string& preset, const std::string& state)
{
    auto lines = [](const std::string& text) {
        std::vector<std::string> found;
        std::string module;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            if (line.rfind("#cm=", 0) == 0)
                module = line.substr(4);
            else if (!line.empty() && line[0] != '#' && line.find('=') != std::string::npos &&
                     line.find('=') <= 8)
                found.push_back(module + ":" + line);
            at = end + 1;
        }
        return found;
    };
    const std::vector<std::string> held = lines(state);
    std::vector<std::string> missing;
    for (const std::string& line : lines(preset))
        if (std::find(held.begin(), held.end(), line) == held.end())
            missing.push_back(line);
    return missing;
}

// The module sections ("#cm=" lines) of a state text, in order.
inline std::vector<std::string> moduleSections(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t at = text.find("#cm="); at != std::string::npos; at = text.find("#cm=", at + 4))
        if (at == 0 || text[at - 1] == '\n')
            found.push_back(text.substr(at + 4, text.find('\n', at) - at - 4));
    return found;
}

// The settings that differ between two engines of the product, named, with both values. The state text keeps
// continuous values to two decimals.
inline std::vector<std::string> differentSettings(AM_AudioMan& got, AM_AudioMan& want)
{
    std::vector<std::string> found;
    const std::map<int, float> a = settingsOf(got);
    const std::map<int, float> b = settingsOf(want);
    for (const auto& [index, value] : b) {
        const AM_ParameterInfo* record = want.getParameterInfo(index, false);
        const float within = record->baseType() == k_integer || record->baseType() == k_parameterReference ? 0.0f
                                                                                                           : 0.0051f;
        const auto it = a.find(index);
        if (it != a.end() && std::fabs(it->second - value) <= within)
            continue;
        found.push_back(std::string(want.getModuleName(record->moduleIndex)) + ":" + record->shortName + " " +
                        (it == a.end() ? std::string("missing") : std::to_string(it->second)) + " / " +
                        std::to_string(value));
    }
    return found;
}

// One row of the load tables on a format's live instance, whose editor saved the module preset of LFO1
// `modulePreset` in that module's list; `fresh` is an instance restored from the save. Randomize pressed in the
// editor moves the live settings away from the saved ones, and the row's SelectModule and PatchCompression are set
// as the editor sets them; then the host loads the save (hostLoads) or the editor reads the module preset. `block`
// is what the format runs after an edit (an audio block; the host's delivery of the edits to the processor).
inline void checkLoadRow(const LoadRow& row, AM_View_Interface& view, AM_AudioMan& engine, AM_AudioMan& fresh,
                         const char* modulePreset, const std::function<void()>& block,
                         const std::function<void()>& hostLoads)
{
    auto set = [&](const char* module, const char* name, float value) {
        view.setParameter(engine.findParameter(module, name)->index, &value);
        block();
    };
    set("main", "RnDmB", 1.0f);
    set("main", "RnDmB", 0.0f);
    const float selected = moduleNumber(engine, row.selectedModule);
    const float compression = row.activeOnly ? 1.0f : 0.0f;
    set("PCore", "SelMod", selected);
    set("PCore", "PComp", compression);
    const AM_ParameterInfo& selector = *engine.findParameter("PCore", "SelMod");
    ASSERT_EQ(engine.getParameterValue(selector.index, false), selected);
    ASSERT_GT(differentSettings(engine, fresh).size(), 100u);
    if (row.modulePreset) {
        const std::map<int, float> expected = withModuleOf(settingsOf(engine), fresh, static_cast<int>(selected));
        PresetListItem* preset = view.doesPresetExist(modulePreset, "tvq", "Lfo1");
        ASSERT_NE(preset, nullptr);
        ASSERT_TRUE(view.loadPreset(preset, "Lfo1"));
        EXPECT_EQ(settingsOf(engine), expected);
    } else {
        hostLoads();
        EXPECT_EQ(differentSettings(engine, fresh), std::vector<std::string>{});
        EXPECT_EQ(engine.getParameterValue(selector.index, false), selected);
        EXPECT_EQ(engine.getParameterValue(engine.findParameter("PCore", "PComp")->index, false), compression);
    }
    set("PCore", "SelMod", 0.0f);
    set("PCore", "PComp", 0.0f);
}

} // namespace saved
