// The MIDI support files read by the engine's first instance: the MIDI assignment file (pages and controller
// assignments, resolved against the real engine's parameters), written out again and read back, and the
// published-parameter table. The first byte picks the file; the rest is its text. With bit 1 of the first byte set,
// the assignment file is the one this process read and another process's edit at once: this process unlearns the
// parameter of the file's first entry and learns controller 21, and its merge into the file must read back as the
// file's entries less the unlearned ones plus the learned one.

#include "AudioModulesFrame/AM_MidiAssignment.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "AudioModulesFrame/AM_PublishedParameters.h"
#include "fuzz/fuzz_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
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

// The engine's parameters by module and parameter short names, as the first instance reads the file.
AM_MidiParameterLookup lookupIn(QDX2_AudioMan& e)
{
    return [&e](const char* module, const char* parameter) {
        const AM_ParameterInfo* record = e.findParameter(module, parameter);
        return record ? record->index : -1;
    };
}

void assignmentFile(QDX2_AudioMan& e, const std::string& text)
{
    const AM_MidiParameterLookup lookup = lookupIn(e);
    auto tables = std::make_unique<AM_MidiTables>();
    AM_MidiAssignmentFile::read(text.c_str(), *tables, lookup);

    static const std::vector<AM_MidiParameterNames> names = parameterNames(e);
    std::string written;
    AM_MidiAssignmentFile::writeLines(*tables, names, [&written](const std::string& line) { written += line; });
    auto again = std::make_unique<AM_MidiTables>();
    AM_MidiAssignmentFile::read(written.c_str(), *again, lookup);
}

// The assignments of a text as the reader takes them into empty lists.
std::vector<AM_MidiAssignment> entriesOf(const std::string& text, const AM_MidiParameterLookup& lookup)
{
    auto tables = std::make_unique<AM_MidiTables>();
    AM_MidiAssignmentFile::read(text.c_str(), *tables, lookup);
    return std::vector<AM_MidiAssignment>(tables->assignments, tables->assignments + tables->assignmentCount);
}

std::string describe(const std::vector<AM_MidiAssignment>& entries)
{
    std::string out;
    for (const AM_MidiAssignment& a : entries)
        out += std::to_string(a.channel) + ":" + std::to_string(a.controller) + "=" + std::to_string(a.parameter) +
               "," + std::to_string(a.mode) + "," + std::to_string(a.page) + "," + std::to_string(a.type) + "," +
               std::to_string(a.pageBound) + " ";
    return out;
}

void mergedAssignmentFile(QDX2_AudioMan& e, const std::string& text)
{
    const AM_MidiParameterLookup lookup = lookupIn(e);
    auto before = std::make_unique<AM_MidiTables>();
    std::vector<std::string> beforeLines;
    AM_MidiAssignmentFile::read(text.c_str(), *before, lookup, &beforeLines);
    if (before->assignmentCount >= AM_MidiTables::kMaxAssignments || before->pageCount >= AM_MidiTables::kMaxPages)
        return; // a full list: a learn is not kept
    const int unlearned = before->assignmentCount > 0 ? before->assignments[0].parameter : -2;
    auto now = std::make_unique<AM_MidiTables>();
    *now = *before;
    now->assignmentCount = 0;
    for (int i = 0; i < before->assignmentCount; ++i)
        if (before->assignments[i].parameter != unlearned)
            now->assignments[now->assignmentCount++] = before->assignments[i];
    // The learn, of a parameter whose names find it again; not added when the list holds it (as a learn does).
    static const int learnedParameter = [&e] {
        for (int i = 0; i < e.getNumParameters(false); ++i) {
            const AM_ParameterInfo* record = e.getParameterInfo(i, false);
            const AM_ModuleInfo* module = record ? e.getModuleInfo(record->moduleIndex) : nullptr;
            const AM_ParameterInfo* found =
                module ? e.findParameter(std::string(module->shortName, strnlen(module->shortName, 8)).c_str(),
                                         std::string(record->shortName, strnlen(record->shortName, 8)).c_str())
                       : nullptr;
            if (found && found->index == i)
                return i;
        }
        return -1;
    }();
    AM_MidiAssignment learned{};
    learned.channel = 1;
    learned.controller = 21;
    learned.parameter = learnedParameter;
    learned.type = 2;
    bool held = false;
    for (int i = 0; i < now->assignmentCount; ++i) {
        const AM_MidiAssignment& a = now->assignments[i];
        held = held || (a.channel == 1 && a.controller == 21 && a.parameter == learnedParameter && a.mode == 0 &&
                        a.page == 0 && a.type == 2 && a.pageBound == 0);
    }
    if (!held)
        now->assignments[now->assignmentCount++] = learned;
    std::vector<AM_MidiAssignment> expected(now->assignments, now->assignments + now->assignmentCount);

    static const std::vector<AM_MidiParameterNames> names = parameterNames(e);
    const std::string merged = AM_MidiSupportFiles::mergeAssignmentFile(text, before.get(), *now, names, &beforeLines);
    std::vector<AM_MidiAssignment> after = entriesOf(merged, lookup);
    auto order = [](const AM_MidiAssignment& a, const AM_MidiAssignment& b) {
        return std::tie(a.channel, a.controller, a.parameter, a.mode, a.page, a.type, a.pageBound) <
               std::tie(b.channel, b.controller, b.parameter, b.mode, b.page, b.type, b.pageBound);
    };
    std::sort(expected.begin(), expected.end(), order);
    std::sort(after.begin(), after.end(), order);
    const bool same = std::equal(expected.begin(), expected.end(), after.begin(), after.end(),
                                 [&order](const AM_MidiAssignment& a, const AM_MidiAssignment& b) {
                                     return !order(a, b) && !order(b, a);
                                 });
    if (!same) {
        std::fprintf(stderr, "The merged assignment file lost or hid an entry:\nexpected %s\nread     %s\n",
                     describe(expected).c_str(), describe(after).c_str());
        std::abort();
    }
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
    else if (data[0] & 2)
        mergedAssignmentFile(fuzz::engine(), text);
    else
        assignmentFile(fuzz::engine(), text);
    return 0;
}
