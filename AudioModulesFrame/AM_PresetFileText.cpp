// The core parameter "PFile" read and written as a text.

#include "AudioModulesFrame/AM_PresetFileText.h"

#include <algorithm>
#include <cstring>

// Both functions look the record up by name on each call and bound the text by its maxValue; the
// reader returns a view without copying, the writer passes a zero-padded local buffer.
AM_PresetFileText AM_readPresetFileText(AM_AudioMan& engine)
{
    AM_ParameterInfo* record = engine.findParameter("PCore", "PFile");
    if (!record)
        return {};
    const auto* text = static_cast<const char*>(engine.getParameterValueComplex(record->index));
    if (!text)
        return {};
    // Clamped first because a negative float has no valid conversion to size_t.
    const size_t capacity = static_cast<size_t>(std::max(0.0f, record->maxValue));
    return {text, ::strnlen(text, capacity)};
}

void AM_writePresetFileText(AM_AudioMan& engine, const char* name)
{
    AM_ParameterInfo* record = engine.findParameter("PCore", "PFile");
    if (!record || !name)
        return;
    char text[256] = {};
    const int capacity = std::clamp(static_cast<int>(record->maxValue), 0, static_cast<int>(sizeof text));
    if (capacity <= 0)
        return;
    // With capacity 64, at most 63 bytes are copied, so the zeroed last byte still ends the text.
    std::strncpy(text, name, static_cast<size_t>(capacity) - 1);
    engine.setParameterValueComplex(record->index, text, capacity);
}
