// The MIDI support files read by the engine's first instance: the MIDI assignment file (pages and controller
// assignments, resolved against the real engine's parameters), written out again and read back, and the
// published-parameter table. The first byte picks the file; the rest is its text.

#include "AudioModulesFrame/AM_MidiAssignment.h"
#include "AudioModulesFrame/AM_PublishedParameters.h"
#include "fuzz/fuzz_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

template <size_t N> void copyName(char (&out)[N], const char* text)
{
    std::strncpy(out, text ? text : "", N - 1);
    out[N - 1] = 0;
}

std::vector<AM_MidiParameterNames> parameterNames(QDX2_AudioMan& e)
{
    std::vector<AM_MidiParameterNames> names(static_cast<size_t>(std::max(e.getNumParameters(false), 0)));
    for (size_t i = 0; i < names.size(); ++i) {
        AM_MidiParameterNames& n = names[i];
        std::memset(&n, 0, sizeof n);
        const AM_ParameterInfo* record = e.getParameterInfo(static_cast<int>(i), false);
        if (!record)
            continue;
        copyName(n.parameterShortName, record->shortName);
        copyName(n.parameterLongName, record->longName);
        if (const AM_ModuleInfo* module = e.getModuleInfo(record->moduleIndex)) {
            copyName(n.moduleShortName, module->shortName);
            copyName(n.moduleLongName, module->longName);
        }
    }
    return names;
}

void assignmentFile(QDX2_AudioMan& e, const std::string& text)
{
    const AM_MidiParameterLookup lookup = [&e](const char* module, const char* parameter) {
        const AM_ParameterInfo* record = e.findParameter(module, parameter);
        return record ? record->index : -1;
    };
    auto tables = std::make_unique<AM_MidiTables>();
    AM_MidiAssignmentFile::read(text.c_str(), *tables, lookup);

    static const std::vector<AM_MidiParameterNames> names = parameterNames(e);
    std::string written;
    AM_MidiAssignmentFile::writeLines(*tables, names, [&written](const std::string& line) { written += line; });
    auto again = std::make_unique<AM_MidiTables>();
    AM_MidiAssignmentFile::read(written.c_str(), *again, lookup);
}

void publishedTable(QDX2_AudioMan& e, const std::string& text)
{
    CustomParamTable table;
    table.initialise(&e);
    table.loadFromText(&e, text.data(), static_cast<int>(text.size()));
    for (int slot = -1; slot <= table.getCount(); ++slot) {
        table.getInternalIDFromPublished(slot);
        table.getPublishedName(slot);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 0;
    const std::string text = fuzz::asText(data + 1, size - 1);
    if (data[0] & 1)
        publishedTable(fuzz::engine(), text);
    else
        assignmentFile(fuzz::engine(), text);
    return 0;
}
