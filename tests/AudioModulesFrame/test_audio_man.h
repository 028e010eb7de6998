/*
 * Lets engine code run in a test without the real audio manager. A TestAudioMan owns the object
 * host that its modules register with, and TestModule objects form the tree. A test adds
 * parameters and submodules first, then calls numberModules, which broadcasts through the host,
 * and assignMemory, which sizes one block from the finished tree. Calls into the doubles are
 * logged in public vectors for the test to compare, but the run and init order lists are static
 * and so shared by all modules.
 */
#pragma once
// Test doubles for the engine layer: an audio manager with its own object host, a process-info record and a
// plain parameter table built from a module tree; a configurable module; and the set-up steps that number the
// modules and hand out one aligned memory block.

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_AudioObject.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

// A base class rather than a member, because bases are constructed in the order listed: the host
// must exist before AM_AudioMan's constructor receives its pointer. It is also destroyed after
// AM_AudioMan.
struct HostHolder {
    std::unique_ptr<AM_ObjectHost> ownHost = std::make_unique<AM_ObjectHost>(100);
};

// Overrides without a use in the plain double do nothing or return a neutral value such as 0, -1,
// null or an empty string. A test that needs more derives from this class.
class TestAudioMan : private HostHolder, public AM_AudioMan {
public:
    TestAudioMan() : AM_AudioMan(ownHost.get()) {}

    AM_ObjectHost* host() { return ownHost.get(); }

    // The live parameter table of a module tree: every parameter of the tree, in tree order.
    void buildParameterTable(AM_AudioObject* root)
    {
        // Emptying both vectors allows a rebuild after the tree changes, but pointers obtained
        // earlier from getParameterInfo become invalid.
        table.clear();
        values.clear();
        const int count = root->getNumParameters(true);
        for (int i = 0; i < count; ++i) {
            AM_ParameterInfo info{};
            if (!root->copyParameterInfo(i, &info))
                continue;
            // The index is the position in the table, not the loop counter, so skipped parameters
            // leave no gap: if i = 2 cannot be copied, i = 3 gets index 2.
            info.index = static_cast<int>(table.size());
            table.push_back(info);
            // Keeps values parallel to table, one value per entry, starting at the default.
            values.push_back(info.defaultValue);
        }
    }

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        // The qualified name calls AM_Object's handler directly, so an override in AM_AudioMan
        // would be passed over.
        AM_Object::receiveMessage(sender, message, value, data);
    }
    int getCurrentPage() override { return -1; }
    void selectPage(int) override {}
    void startMIDILearn(int) override {}
    void MIDIUnLearn(int) override {}
    uint8_t* getPageRecord(int) override { return nullptr; }
    void hideParameter(const char*, const char*) override {}
    void exposeParameter(const char*, const char*) override {}
    void setDefaultModSource(const char*, const char*, const char*) override {}
    void addToParameterMax(const char*, const char*, float) override {}
    void reloadState() override {}
    void setDebugFlag(int index, int value) override
    {
        // Flags outside 0 to 7 are dropped here and read back as 0.
        if (index >= 0 && index < 8)
            debugFlags[index] = value;
    }
    int getDebugFlag(int index) override { return index >= 0 && index < 8 ? debugFlags[index] : 0; }
    int debugFlags[8] = {};
    AM_SharedInstance* getSharedInstance() override { return nullptr; }
    void loadSupportFiles() override {}
    void saveSupportFiles() override {}
    void addModule(AM_AudioObject*) override {}
    void setup() override {}
    void routingChanged(AM_CircuitObject* circuit, int routing) override
    {
        // Only the latest routing change is kept; null and -1 mean that none has arrived.
        routedCircuit = circuit;
        routedValue = routing;
    }
    AM_ProcessInfo* getProcessInfo() override { return &info; }
    AM_PluginInfo* getPluginInfo() override { return &plugin; }
    int getInstanceRefCount() override { return 0; }
    int registerInstance(uint32_t) override { return 0; }
    uint32_t getInstanceId() override { return 0; }
    void setHostName(const char*) override {}
    const char* getHostName() override { return "unknown"; }
    void setXYPadLayout(int, int) override {}
    void reset() override {}
    void processMidiController(int, int, int, int) override {}
    void setRenderMode(int) override {}
    int getRenderMode() override { return 0; }
    void process() override {}
    void processMultiChannel() override {}
    void processWithoutBlockLatency() override {}
    void setParameterValue(int index, float value, bool) override
    {
        // Every index is logged in call order, even one outside the table. A value is stored as
        // given, without limiting it to the parameter's range.
        setCalls.push_back(index);
        if (index >= 0 && index < static_cast<int>(values.size()))
            values[static_cast<size_t>(index)] = value;
    }
    float getParameterValue(int index, bool) override
    {
        // The published flag is ignored, so an index always counts through the full table; one
        // outside it reads as 0.
        return index >= 0 && index < static_cast<int>(values.size()) ? values[static_cast<size_t>(index)] : 0.0f;
    }
    void* getParameterValueComplex(int) override { return nullptr; }
    void setParameterValueComplex(int, const void*, int) override {}
    int getParameterValueNames(int, const AM_ValueName**, bool) override { return 0; }
    int getPublishedIndex(int) override { return -1; }
    int getInternalIndex(int) override { return -1; }
    const char* getState(int* length) override
    {
        // The length pointer is optional.
        if (length)
            *length = 0;
        return "";
    }
    void setState(char*, int, int) override {}
    void requestModulationRebuild() override {}
    int addPresetAdapter(PresetAdapter*) override { return -1; }
    PresetAdapter* findPresetAdapter(const char*) override { return nullptr; }
    void importStateInfo() override {}
    AM_ParameterInfo* getParameterInfo(int index, bool) override
    {
        // Points into the table itself, so changes made through it stay, and it is valid until the
        // table is rebuilt.
        return index >= 0 && index < static_cast<int>(table.size()) ? &table[static_cast<size_t>(index)] : nullptr;
    }
    int findParameterIndex(int moduleIndex, int localIndex) override
    {
        for (const AM_ParameterInfo& p : table)
            if (p.moduleIndex == moduleIndex && p.localIndex == localIndex)
                return p.index;
        // Also the answer while the table has not been built.
        return -1;
    }
    AM_ParameterInfo* findParameterByName(const char*) override { return nullptr; }
    AM_ParameterInfo* findParameter(const char*, const char*) override { return nullptr; }
    void setParameterSink(AM_ParameterInterface*) override {}
    AM_ParaMan* getParaMan() override { return nullptr; }
    int getModSourceIndex(const char*) override { return 0; }
    int getNumParameters(bool) override { return static_cast<int>(table.size()); }
    int getNumModSources() override { return 0; }
    int getNumModules() override { return 0; }
    const char* getModuleName(int) override { return ""; }
    AM_ModuleInfo* getModuleInfo(int) override { return nullptr; }
    AM_AudioObject* getModuleByName(const char*) override { return nullptr; }
    bool selectMidiProgram(int, char*, int) override { return false; }
    void scanMidiPrograms() override {}
    void loadPresetFile(const path&) override {}
    void loadMidiBank(const std::vector<path>&, int, AM_MidiBankList*) override {}
    void rebuildModulationTables() override {}
    void createFilesystem() override {}

    AM_ProcessInfo info{};
    AM_PluginInfo plugin{};
    std::vector<AM_ParameterInfo> table;
    std::vector<float> values;
    std::vector<int> setCalls;
    AM_CircuitObject* routedCircuit = nullptr;
    int routedValue = -1;
};

// A module whose sizes, parameters and processing a test chooses.
class TestModule : public AM_AudioObject {
public:
    // Both sizes are in bytes, voice data first and state second. State needs at least 4 bytes per
    // parameter that uses the default address.
    TestModule(AM_AudioMan* owner, const char* name, int voiceSize = 0, int stateSize = 0)
        : AM_AudioObject(owner, name), voiceBytes(voiceSize), stateBytes(stateSize)
    {
    }

    int getVoiceDataSize() override { return voiceBytes; }
    int getStateSize() override { return stateBytes; }
    void initState(AM_ProcessInfo*) override
    {
        // Logged before the hook runs, so the order list includes this module when the hook looks
        // at it.
        initOrder().push_back(getName());
        if (initHook)
            initHook(*this);
    }
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override
    {
        // The pointer leads into a vector, so a later addParameter call can invalidate it.
        return localIndex >= 0 && localIndex < static_cast<int>(parameters.size())
                   ? &parameters[static_cast<size_t>(localIndex)]
                   : nullptr;
    }
    // Parameter i lives at word i of the state.
    void* getParameterAddress(int localIndex) override
    {
        // Until assignMemory has run there is no state memory, and the answer is null for every
        // parameter.
        if (!stateMemory || localIndex < 0 || localIndex >= static_cast<int>(parameters.size()))
            return nullptr;
        // Each word is 4 bytes, so parameter 3 lies at byte 12. stateBytes is not consulted here
        // and must be large enough.
        return stateMemory + 4 * localIndex;
    }
    int voiceEvent(int voice, int gate, float, float, AM_ProcessInfo*) override
    {
        // Packs both numbers into one entry: voice 3 with gate 1 gives 31, and gate 0 gives 30.
        // That is unambiguous for gates 0 to 9.
        voiceEvents.push_back(voice * 10 + gate);
        return voiceResult;
    }
    int receiveMidiEvent(int type, int, float, float, uint32_t) override
    {
        midiTypes.push_back(type);
        return midiResult;
    }
    void reset() override { ++resets; }
    // A callback set by the test replaces runLogged completely, so neither the run log nor the
    // process hook is used then.
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo*) override { return callback ? callback : runLogged; }
    int getLinkedModules(AM_AudioObject* const** modules) override
    {
        *modules = linked.data();
        // The array handed out belongs to linked and stays valid until that vector changes.
        return static_cast<int>(linked.size());
    }

    // Logs the module's name and, when set, runs the module's own processing.
    static void runLogged(int* first, int* count, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
    {
        // The cast relies on this function being handed out by a TestModule, so the record must
        // refer to one.
        auto* self = static_cast<TestModule*>(record->module);
        // The name is logged before the processing, so a module that runs others from its hook
        // appears ahead of them.
        runOrder().push_back(self->getName());
        if (self->process)
            self->process(*self, *first, *count, *record, *info);
    }

    static std::vector<std::string>& runOrder()
    {
        // One list for the whole test program. Nothing here clears it, so a test that compares the
        // order must empty it first.
        static std::vector<std::string> order;
        return order;
    }
    static std::vector<std::string>& initOrder()
    {
        // Kept apart from runOrder but with the same lifetime, so names from earlier tests remain
        // until it is cleared.
        static std::vector<std::string> order;
        return order;
    }

    void addParameter(const char* shortName, AM_ParameterType type, float min, float max, float def,
                      uint32_t flags = 0)
    {
        // Zeroing the record and copying at most 7 and 59 characters leaves both names closed by a
        // zero; a longer short name is cut.
        AM_ParameterInfo p{};
        p.index = static_cast<int>(parameters.size());
        std::strncpy(p.shortName, shortName, 7);
        std::strncpy(p.longName, shortName, 59);
        p.type = type;
        p.minValue = min;
        p.maxValue = max;
        p.defaultValue = def;
        p.flags = flags;
        // -1 marks the parameter as not yet tied to a module or a published slot. localIndex is
        // its final position within this module.
        p.moduleIndex = -1;
        p.localIndex = p.index;
        p.publishedIndex = -1;
        parameters.push_back(p);
        // Reports the new count after each addition while passing the channel, source and trigger
        // counts back unchanged, so parameters may be added one by one.
        configure(0, static_cast<int>(parameters.size()), channelsNeeded, numModSources, numTriggers);
    }

    using AM_AudioObject::configure;
    uint8_t* state() { return stateMemory; }
    uint8_t* data() { return voiceData; }

    // Read when the memory is sized, so a change must come before assignMemory.
    int voiceBytes;
    int stateBytes;
    std::vector<AM_ParameterInfo> parameters;
    std::vector<int> voiceEvents;
    std::vector<int> midiTypes;
    std::vector<AM_AudioObject*> linked;
    int voiceResult = 0;
    int midiResult = 0;
    int resets = 0;
    AM_ProcessCallback callback = nullptr;
    // Called from runLogged only, and may be left empty.
    std::function<void(TestModule&, int, int, AM_ModuleRunRecord&, AM_ProcessInfo&)> process;
    std::function<void(TestModule&)> initHook;
};

// Memory from aligned_alloc must go back through free; the default deleter of unique_ptr would use
// delete.
struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, AlignedFree>;

inline Block allocateZeroed(size_t bytes)
{
    // Rounds up to a multiple of 16, as aligned_alloc expects for this alignment: 20 becomes 32,
    // while 16 stays 16.
    const size_t rounded = (bytes + 15) & ~size_t{15};
    // A request for zero bytes still gets 16, so a tree without state or voice data has a real
    // address.
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
    std::memset(p, 0, rounded == 0 ? 16 : rounded);
    return Block(p);
}

// The audio manager's numbering broadcasts (trigger bits, sources, flagged and module indices, tables) over the
// modules registered with its host.
struct Numbering {
    // Triggers and sources count from 1, flagged parameters and modules from 0. The last two
    // counters therefore end up as the lengths of their tables.
    int32_t triggerCounter = 1;
    int32_t sourceCounter = 1;
    int32_t flaggedCounter = 0;
    int32_t moduleCounter = 0;
    std::vector<AM_AudioObject*> modules;
    std::vector<AM_ModuleInfo> moduleTable;
    std::vector<int32_t> flaggedTable;
};

inline Numbering numberModules(TestAudioMan& engine)
{
    Numbering n;
    // Each broadcast passes a pointer to a running counter, which the modules advance as they take
    // their numbers.
    engine.sendMessage(0, AM_Message_AssignTriggerBitIndices, 0, &n.triggerCounter);
    engine.sendMessage(0, AM_Message_AssignModSourceIndices, 0, &n.sourceCounter);
    engine.sendMessage(0, AM_Message_AssignFlaggedIndices, 0, &n.flaggedCounter);
    engine.sendMessage(0, AM_Message_AssignModuleIndices, 0, &n.moduleCounter);
    // The tables are written through raw pointers, so each is sized from its final counter before
    // the broadcast that fills it.
    n.modules.assign(static_cast<size_t>(n.moduleCounter), nullptr);
    engine.sendMessage(0, AM_Message_FillModulePointerTable, 0, n.modules.data());
    n.moduleTable.assign(static_cast<size_t>(n.moduleCounter), AM_ModuleInfo{});
    engine.sendMessage(2, AM_Message_FillModuleTable, 0, n.moduleTable.data());
    // Entries that no module fills in stay at -1.
    n.flaggedTable.assign(static_cast<size_t>(n.flaggedCounter), -1);
    engine.sendMessage(0, AM_Message_MapFlaggedIndices, 0, n.flaggedTable.data());
    return n;
}

// One zeroed block: the tree's state memory first, then its voice data, handed out by assignMemory.
inline Block assignMemory(AM_AudioObject* root, AM_ProcessInfo* info, size_t* stateBytes = nullptr,
                          size_t* dataBytes = nullptr)
{
    // The totals cover the whole tree, so modules added later would have no room in this block.
    const int state = root->getTotalStateSize();
    const int data = root->getTotalDataSize();
    Block block = allocateZeroed(static_cast<size_t>(state + data));
    uint8_t* statePointer = block.get();
    // Voice data follows the state without padding, so its alignment depends on the state total.
    uint8_t* dataPointer = block.get() + state;
    // The data pointer comes first in this call, the reverse of the layout in the block.
    root->assignMemory(dataPointer, statePointer, info);
    if (stateBytes)
        *stateBytes = static_cast<size_t>(state);
    if (dataBytes)
        *dataBytes = static_cast<size_t>(data);
    // The modules hold plain pointers into the block, so the caller must keep it for as long as
    // they are used.
    return block;
}

} // namespace enginetest
