#pragma once
// Test rig for the MIDI controller, assignment-file and program-bank tests: an engine of one product whose
// file system lives in a scratch folder, with one MIDI-listening module "Midi: MidiManager" of a few parameters
// with chosen ranges, and helpers to reset the product's shared record (it lives for the whole process).

#include "audio_manager_test_product.h"

#include "AM_Files/AM_FilesystemFactory.h"
#include "AudioModulesFrame/AM_MidiAssignment.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "AudioModulesFrame/AM_SharedInstance.h"

#include <boost/make_shared.hpp>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace miditest {

// The product code all MIDI tests share; every test starts by clearing its record.
inline constexpr uint32_t kCode = AM_productCode("tMid");

// A fresh folder under /tmp, removed with its contents at the end.
class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/qdx2_midi_XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made ? made : "";
        makeFolder("support");
        makeFolder("patches");
        makeFolder("data");
    }
    ~Scratch()
    {
        if (!root.empty())
            nftw(root.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string at(const std::string& relative) const { return root + "/" + relative; }
    void makeFolder(const std::string& relative) const { ::mkdir(at(relative).c_str(), 0777); }
    void write(const std::string& relative, const std::string& content) const
    {
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const
    {
        struct stat st;
        return ::lstat(at(relative).c_str(), &st) == 0;
    }

    std::string root;

private:
    static int remove(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
};

class ScratchFactory : public AM_FilesystemFactory {
public:
    explicit ScratchFactory(std::string root) : root(std::move(root)) {}
    void getPatchesFolder(AM_String& folder, const char*) override { folder = AM_String((root + "/patches").c_str()); }
    void getSupportFolder(AM_String& folder, const char*) override { folder = AM_String((root + "/support").c_str()); }
    void getDataFolder(AM_String& folder, const char*) override { folder = AM_String((root + "/data").c_str()); }

private:
    std::string root;
};

// A MIDI listener with a fixed parameter table (values live in the parameter manager).
class KnobModule : public AM_AudioObject {
public:
    struct Knob {
        const char* shortName;
        const char* longName;
        int type;
        float min, max, def;
    };
    static constexpr Knob kKnobs[] = {
        {"Porta", "Portamento", k_continuous, 0.0f, 100.0f, 0.0f},
        {"Unit", "Unit", k_continuous, 0.0f, 1.0f, 0.0f},
        {"Wide", "Wide", k_continuous, 0.0f, 127.0f, 64.0f},
        {"Steps", "Steps", k_integer, 0.0f, 7.0f, 0.0f},
        {"Pitch", "Pitch", k_continuous, -48.0f, 48.0f, 0.0f},
        {"Fine14", "Fine 14 bit", k_continuous, 0.0f, 16383.0f, 0.0f},
    };
    static constexpr int kCount = static_cast<int>(std::size(kKnobs));

    KnobModule(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name)
    {
        configure(AM_ModuleFlag_MidiListener, kCount, 2, 0, 0);
        for (int i = 0; i < kCount; ++i) {
            AM_ParameterInfo& p = records[i];
            std::memset(&p, 0, sizeof p);
            p.index = i;
            std::strncpy(p.shortName, kKnobs[i].shortName, 7);
            std::strncpy(p.longName, kKnobs[i].longName, 59);
            p.type = kKnobs[i].type;
            p.minValue = kKnobs[i].min;
            p.maxValue = kKnobs[i].max;
            p.defaultValue = kKnobs[i].def;
            p.flags = AM_ParamFlag_Published;
            p.moduleIndex = -1;
            p.localIndex = i;
            p.publishedIndex = -1;
        }
    }
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override
    {
        return localIndex >= 0 && localIndex < kCount ? &records[localIndex] : nullptr;
    }
    int receiveMidiEvent(int, int, float, float, uint32_t) override { return 0; }

private:
    AM_ParameterInfo records[kCount];
};

// One engine of the test product. pluginId "AM_Plugin" makes the framework's default plug-in (no support files).
class MidiEngine : public AM_AudioManager {
public:
    MidiEngine(const Scratch& scratch, uint32_t code = kCode, const char* pluginId = "tMid")
        : AM_AudioManager(nullptr, 10, 0)
    {
        registerInstance(code);
        AM_PluginInfo* info = getPluginInfo();
        std::strncpy(info->pluginId, pluginId, sizeof info->pluginId - 1);
        std::strncpy(info->productName, "tMidProduct", sizeof info->productName - 1);
        setFilesystemFactory(boost::make_shared<ScratchFactory>(scratch.root));
        createFilesystem();
    }
    void createModules() override { addModule(new KnobModule(this, "Midi: MidiManager")); }

    int index(const char* name)
    {
        const AM_ParameterInfo* record = findParameter("Midi", name);
        return record ? record->index : -1;
    }
    int core(const char* name)
    {
        const AM_ParameterInfo* record = findParameter("PCore", name);
        return record ? record->index : -1;
    }
    float value(const char* name) { return getParameterValue(index(name), false); }
    void set(const char* name, float v) { setParameterValue(index(name), v, false); }
    void cc(int channel, int controller, int value, int offset = 0)
    {
        processMidiController(channel, controller, value, offset);
    }
    // Arms MIDI learn for a parameter with the learn mode and type of the core parameters "MidiL" and "MidiT".
    void armLearn(const char* name, int mode, int type)
    {
        setParameterValue(core("MidiL"), static_cast<float>(mode), false);
        setParameterValue(core("MidiT"), static_cast<float>(type), false);
        startMIDILearn(index(name));
    }
    int lastTouched() const { return lastTouchedParameter.load(); }
    int learnTargetNow() const { return learnTarget.load(); }
};

// Empties the record of the code: lists, banks, names and the published table (the record itself stays).
inline void clearRecord(uint32_t code = kCode)
{
    AM_MidiSupportFiles::waitUntilWritten();
    AM_SharedInstance* record = AM_SharedInstanceTable::find(code);
    if (!record)
        return;
    if (record->assignments)
        std::memset(record->assignments.get(), 0, sizeof(AM_MidiAssignment) * AM_SharedInstance::kAssignmentSlots);
    if (record->pages)
        std::memset(record->pages.get(), 0, sizeof(AM_MidiPage) * AM_SharedInstance::kPageSlots);
    record->assignmentCount = 0;
    record->pageCount = 0;
    delete record->bankList.exchange(nullptr);
    record->pathList.clear();
    record->midi.parameterNames.clear();
    record->publishedTable.reset();
}

inline AM_MidiAssignment assignment(int channel, int controller, int parameter, int mode, int type, int page = 0,
                                    int pageBound = 0)
{
    AM_MidiAssignment a{};
    a.channel = static_cast<uint8_t>(channel);
    a.controller = static_cast<uint8_t>(controller);
    a.parameter = parameter;
    a.mode = static_cast<uint8_t>(mode);
    a.type = static_cast<uint8_t>(type);
    a.page = static_cast<uint8_t>(page);
    a.pageBound = static_cast<uint8_t>(pageBound);
    return a;
}

// Puts the entries and pages into the record (nothing walks it while a test does this).
inline void setLists(AM_SharedInstance& record, const std::vector<AM_MidiAssignment>& entries,
                     const std::vector<AM_MidiPage>& pages = {})
{
    for (size_t i = 0; i < entries.size(); ++i)
        record.assignments[i] = entries[i];
    record.assignmentCount = static_cast<int32_t>(entries.size());
    for (size_t i = 0; i < pages.size(); ++i)
        record.pages[i] = pages[i];
    record.pageCount = static_cast<int32_t>(pages.size());
}

inline AM_MidiPage page(int id, const char* name, int left = 0, int right = 0, int up = 0, int down = 0)
{
    AM_MidiPage p{};
    std::strncpy(p.name, name, sizeof p.name - 1);
    p.id = static_cast<uint8_t>(id);
    p.left = static_cast<uint8_t>(left);
    p.right = static_cast<uint8_t>(right);
    p.up = static_cast<uint8_t>(up);
    p.down = static_cast<uint8_t>(down);
    return p;
}

// The state text of an engine as a string (without its padding).
inline std::string stateOf(AM_AudioManager& engine)
{
    int length = 0;
    const char* text = engine.getState(&length);
    return text ? std::string(text, strnlen(text, static_cast<size_t>(length))) : std::string();
}

} // namespace miditest
