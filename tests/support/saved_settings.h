#pragma once
// The settings a state holds, read from an engine: for comparing an instance with one loaded from its save.

#include "AudioModulesFrame/AM_AudioMan.h"

#include <cmath>
#include <map>
#include <string>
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

} // namespace saved
