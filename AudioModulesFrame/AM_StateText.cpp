/*
 * Gathers setting lines through two callbacks that share a signature: one totals their lengths,
 * the other copies them into a bounded buffer. The total leaves out the terminating zero, so a
 * buffer sized from it needs one byte more. Separately it keeps the script runner factory in one
 * atomic, where null stands for the default.
 */
#include "AudioModulesFrame/AM_StateText.h"

#include <atomic>
#include <cstring>

void measureSettingLine(AM_ParaMan*, const char* lineText, void* userData)
{
    if (lineText && userData)
        *static_cast<int*>(userData) += static_cast<int>(std::strlen(lineText));
}

void appendSettingLine(AM_ParaMan*, const char* lineText, void* userData)
{
    auto* text = static_cast<AM_SettingText*>(userData);
    if (!lineText || !text || !text->buffer || text->capacity <= 0)
        return;
    // One byte stays reserved for the terminator: capacity 8 with length 5 leaves room 2, so a
    // four-character line is cut to 2.
    const int room = text->capacity - 1 - text->length;
    int n = static_cast<int>(std::strlen(lineText));
    if (n > room) {
        n = room > 0 ? room : 0;
        text->overflow = true;
    }
    std::memcpy(text->buffer + text->length, lineText, static_cast<size_t>(n));
    text->length += n;
    text->buffer[text->length] = 0;
}

namespace {

std::atomic<AM_StateScriptRunnerFactory>& scriptFactory()
{
    static std::atomic<AM_StateScriptRunnerFactory> factory{nullptr};
    return factory;
}

} // namespace

void AM_setStateScriptRunnerFactory(AM_StateScriptRunnerFactory factory) { scriptFactory().store(factory); }

AM_StateScriptRunnerFactory AM_getStateScriptRunnerFactory()
{
    const AM_StateScriptRunnerFactory factory = scriptFactory().load();
    return factory ? factory : AM_makeScriptMachineRunner;
}
