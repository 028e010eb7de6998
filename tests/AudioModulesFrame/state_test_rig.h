/*
 * Builds a small engine in memory so that a test can set parameters, write the state text and read
 * it back. Rig creates the module tree, numbers it, gives it memory and then lets the parameter
 * manager build its tables; the index helpers and state calls are for use after that. StateEngine
 * and the parameter manager refer to each other: the manager is created with the engine, and the
 * engine answers parameter questions from the manager's tables. Data blocks bypass the float
 * values and are copied to the address their module returns.
 */
#pragma once
// A small engine for the state text tests: the parameter manager first, then an LFO and an envelope module with
// one parameter of each kind the state text treats differently. The audio manager double answers module and
// parameter look-ups, data blocks, value names, preset adapters, debug flags and the host callback from the
// parameter manager's tables, as the real audio manager does.

#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_PresetAdapter.h"
#include "test_audio_man.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace statetest {

using enginetest::TestModule;

// paraMan and modules start out empty, and the parameter calls go straight through the pointer, so
// Rig sets both before the parameter tables are built.
class StateEngine : public enginetest::TestAudioMan {
public:
    StateEngine()
    {
        std::strcpy(plugin.pluginId, "QDX2");
        std::strcpy(plugin.vendorName, "Varnel");
        std::strcpy(plugin.productName, "QDX2");
        // The state text shows this number in hexadecimal digits: 0x20200 becomes "#Vers=20200".
        plugin.versionNumber = 0x20200;
    }

    AM_ParaMan* getParaMan() override { return paraMan; }
    int getNumModules() override { return static_cast<int>(modules.size()); }
    AM_ModuleInfo* getModuleInfo(int index) override
    {
        // A slot can be null inside the range too, because numberModules fills the table with null
        // before the modules enter themselves.
        if (index < 0 || index >= static_cast<int>(modules.size()) || !modules[static_cast<size_t>(index)])
            return nullptr;
        // One record serves every call, so a result holds only until the next call. Clearing it
        // first and copying at most 7 characters keeps a zero behind the name.
        moduleInfo = AM_ModuleInfo{};
        std::strncpy(moduleInfo.shortName, modules[static_cast<size_t>(index)]->getShortName(), 7);
        moduleInfo.moduleIndex = index;
        return &moduleInfo;
    }
    AM_ParameterInfo* getParameterInfo(int index, bool published) override
    {
        // Translates a published index into the full table's index. One outside the published
        // range becomes -1, which is still handed to the parameter manager.
        if (published)
            index = index >= 0 && index < paraMan->getNumPublished() ? paraMan->getPublishedMap()[index] : -1;
        return paraMan->getParameterInfo(index);
    }
    int getNumParameters(bool published) override
    {
        return published ? paraMan->getNumPublished() : paraMan->getParameterCount();
    }
    AM_ParameterInfo* findParameter(const char* module, const char* parameter) override
    {
        for (AM_AudioObject* m : modules) {
            if (!m || std::strcmp(m->getShortName(), module) != 0)
                continue;
            for (int j = 0; j < paraMan->getParameterCount(); ++j) {
                AM_ParameterInfo* p = paraMan->getParameterInfo(j);
                if (p->moduleIndex == m->getModuleIndex() && std::strcmp(p->shortName, parameter) == 0)
                    return p;
            }
            // The first module with this short name decides. If it lacks the parameter the search
            // ends here, even if a later module has the same name.
            return nullptr;
        }
        return nullptr;
    }
    float getParameterValue(int index, bool published) override { return paraMan->getParameterValue(index, published); }
    int getParameterValueNames(int index, const AM_ValueName** names, bool) override
    {
        return paraMan->getValueNames(index, names);
    }
    void* getParameterValueComplex(int index) override
    {
        AM_ParameterInfo* p = paraMan->getParameterInfo(index);
        if (!p || p->baseType() != k_complex)
            return nullptr;
        AM_AudioObject* m = moduleOf(*p);
        if (!m)
            return nullptr;
        void* address = m->getParameterAddress(p->localIndex);
        // A module without a direct address for the block can still supply it through
        // getParameterData.
        return address ? address : m->getParameterData(p->localIndex);
    }
    void setParameterValueComplex(int index, const void* data, int size) override
    {
        // Logged before the checks, so a refused call is counted as well.
        complexSets.push_back(index);
        AM_ParameterInfo* p = paraMan->getParameterInfo(index);
        if (!data || !p || p->baseType() != k_complex || size > static_cast<int>(p->maxValue))
            return;
        // Size 0 stands for the whole block, whose byte count is maxValue. For a 40-byte block, 0
        // copies 40 bytes, 12 replaces the first 12 and keeps the rest, and 41 has already been
        // refused above.
        const int n = size == 0 ? static_cast<int>(p->maxValue) : size;
        AM_AudioObject* m = moduleOf(*p);
        // Unlike the read above there is no fallback to getParameterData: without an address
        // nothing is copied.
        if (void* address = m ? m->getParameterAddress(p->localIndex) : nullptr)
            std::memcpy(address, data, static_cast<size_t>(n));
    }
    int callHostCallback(int code, int value) override
    {
        // Other notification codes are accepted but leave no trace in reported.
        if (code == AM_HostNotify_ParameterChanged)
            reported.push_back(value);
        return 0;
    }
    void setDebugFlag(int index, int value) override
    {
        if (index >= 0 && index < 4)
            debugFlags[index] = value;
    }
    int getDebugFlag(int index) override { return index >= 0 && index < 4 ? debugFlags[index] : 0; }
    PresetAdapter* findPresetAdapter(const char* name) override
    {
        for (PresetAdapter* a : adapters)
            if (std::strcmp(a->getNameText(), name) == 0)
                return a;
        return nullptr;
    }

    AM_AudioObject* moduleOf(const AM_ParameterInfo& p)
    {
        return p.moduleIndex >= 0 && p.moduleIndex < static_cast<int>(modules.size())
                   ? modules[static_cast<size_t>(p.moduleIndex)]
                   : nullptr;
    }

    AM_ParaMan* paraMan = nullptr;
    std::vector<AM_AudioObject*> modules;
    AM_ModuleInfo moduleInfo{};
    std::vector<int> reported;
    std::vector<int> complexSets;
    // Hides the base class's array of eight. Both accessors are overridden here, so only indices 0
    // to 3 can be set, and others read as 0.
    int debugFlags[4] = {};
    std::vector<PresetAdapter*> adapters;
};

// The values are local parameter indices, so their order must match the addParameter calls in Lfo.
enum LfoParameter { LfoRate, LfoWave, LfoSrc, LfoVal, LfoCount };

// Sources: "LFO2 a" (trigger source), "Key Follow" and "LFO2 v" (a modulation value).
class Lfo : public TestModule {
public:
    explicit Lfo(AM_AudioMan* engine) : TestModule(engine, "LFO2: LFO2", 0, 16)
    {
        addParameter("Rate", k_continuous, 0, 20, 1, AM_ParamFlag_Smoothed | AM_ParamFlag_Published);
        addParameter("Wave", k_integer, 0, 2, 0, AM_ParamFlag_WriteByName | AM_ParamFlag_Published);
        addParameter("Src", k_integer, 0, 0, 0, AM_ParamFlag_ModSelector);
        addParameter("Val", k_integer, 0, 0, 0, AM_ParamFlag_ModSelector | AM_ParamFlag_ValueSelector);
        // addParameter has already passed on the parameter count; this call adds one channel,
        // three modulation sources and one trigger. The source count must match the names in
        // getModSourceDescriptor, which indexes them without a range check.
        configure(0, LfoCount, 1, 3, 1);
    }
    void getModSourceDescriptor(int source, AM_ModSourceInfo* out) override
    {
        static const char* const kNames[3] = {"LFO2 a", "Key Follow", "LFO2 v"};
        *out = AM_ModSourceInfo{};
        std::strcpy(out->name, kNames[source]);
        // Only source 2 carries the value-selector flag, which is why the state header lists all
        // three sources under "#ms" but just "LFO2 v" under "#mv".
        out->kindFlags = source == 0 ? 1 : source == 2 ? static_cast<int32_t>(AM_ParamFlag_ValueSelector) : 0;
        out->units = 1;
    }
    int getValueNames(int local, const AM_ValueName** names) override
    {
        static const AM_ValueName kWaves[3] = {"Sine", "Saw", "Square wave"};
        // Other parameters report zero names and leave the output pointer untouched. With
        // WriteByName set, Wave at 1 is written as 'Saw'.
        if (local != LfoWave)
            return 0;
        *names = kWaves;
        return 3;
    }
};

enum EnvParameter { EnvAmt, EnvMode, EnvCurve, EnvLabel, EnvTgt, EnvLvl, EnvHide, EnvSong, EnvNone, EnvCount };
constexpr int kCurveBytes = 40;
constexpr int kLabelBytes = 16;

// Data block "Curve" (words), text block "Label", a reference, a meter, a module-preset-only, an in-song-only
// and a never-saved parameter.
class Env : public TestModule {
public:
    // Nine parameters at 4 bytes each need 36 bytes of state. The words of Curve and Label go
    // unused, since getParameterAddress sends those two to the member arrays.
    explicit Env(AM_AudioMan* engine, const char* name = "Env1: Env1") : TestModule(engine, name, 0, 4 * EnvCount)
    {
        addParameter("Amt", k_continuous, -100, 100, 10, AM_ParamFlag_Published);
        addParameter("Mode", k_integer, -2, 5, 1, AM_ParamFlag_Published);
        // For the block types the maximum is a size in bytes, not a value limit.
        addParameter("Curve", k_complex, 0, kCurveBytes, 0);
        addParameter("Label", static_cast<AM_ParameterType>(AM_ParamType_TextBlock), 0, kLabelBytes, 0,
                     AM_ParamFlag_ByteString);
        // The value is the index of another parameter, written as "LFO2:Rate" for instance; the
        // default -1 is written as "none:assigned".
        addParameter("Tgt", k_parameterReference, -1, 0, -1);
        addParameter("Lvl", k_meter, 0, 1, 0);
        addParameter("Hide", k_integer, 0, 9, 3, AM_ParamFlag_ModulePresetOnly);
        addParameter("Song", k_integer, 0, 9, 4, AM_ParamFlag_SongOnly);
        addParameter("None", k_integer, 0, 9, 5, AM_ParamFlag_NoState);
    }
    void* getParameterAddress(int local) override
    {
        if (local == EnvCurve)
            return curve;
        if (local == EnvLabel)
            return label;
        return TestModule::getParameterAddress(local);
    }

    uint8_t curve[kCurveBytes] = {};
    char label[kLabelBytes] = {};
};

// Members are built in the order they are declared and destroyed in reverse, so the engine
// outlives the modules that were created with it.
struct Rig {
    StateEngine engine;
    TestModule* root = new TestModule(&engine, "main: Main Loop Circuit", 0, 16);
    std::unique_ptr<TestModule> owner{root};
    // Declared ahead of lfo and env, so it is created before them although its initialiser stands
    // in the constructor.
    AM_ParaMan* paraMan;
    Lfo* lfo = new Lfo(&engine);
    Env* env = new Env(&engine);
    AM_MatrixSlot slots[2];
    enginetest::Numbering numbering;
    // Being last, the block is freed first, so a module destructor must not touch its state
    // memory.
    enginetest::Block block;

    // Two XY coordinates with one target each, two matrix slots.
    Rig() : paraMan(new AM_ParaMan(&engine, 2, 1, 2))
    {
        engine.paraMan = paraMan;
        root->setHost(engine.host());
        root->setNumChannels(2);
        root->addModule(paraMan);
        root->addModule(lfo);
        root->addModule(env);
        engine.info.sampleRate = 44100.0f;
        engine.info.matrixSlots = slots;
        // Must agree with the length of slots and with the last argument given to AM_ParaMan.
        engine.info.matrixSlotCount = 2;
        // Numbering needs the complete tree, and the pointers taken below lead into this member's
        // vectors, so it must not be renumbered or resized while the engine is in use.
        numbering = enginetest::numberModules(engine);
        engine.info.modulePointers = numbering.modules.data();
        engine.info.moduleCount = numbering.moduleCounter;
        engine.modules = numbering.modules;
        block = enginetest::assignMemory(root, &engine.info);
        // Comes last, when the modules have their indices and memory and the engine can look them
        // up.
        paraMan->initParameterTables(&engine.info);
    }

    // A table index is the module's first index plus the local one, so these helpers depend on the
    // numbering done in the constructor.
    int lfoIndex(int local) const { return lfo->getFirstParameterIndex() + local; }
    int envIndex(int local) const { return env->getFirstParameterIndex() + local; }
    int core(AM_ParaMan::CoreParameter c) const { return paraMan->getFirstParameterIndex() + paraMan->localCore(c); }
    int own(int local) const { return paraMan->getFirstParameterIndex() + local; }

    void set(int index, float value) { paraMan->setParam(index, value, 44100.0f, true); }
    float value(int index) { return paraMan->getParameterValue(index, false); }

    std::string write(const char* prefix = nullptr)
    {
        int length = 0;
        const char* text = paraMan->writeState(&length, prefix);
        // The explicit length keeps the zero bytes that end the state, which a plain C string
        // conversion would drop. The copy is needed because the next write reuses the same buffer.
        return std::string(text, static_cast<size_t>(length));
    }
    // The text as a preset file holds it.
    std::string writePresetFile()
    {
        int length = 0;
        // A selected module or patch compression narrows this text, whereas write() still returns
        // all modules.
        const char* text = paraMan->writePresetFileState(&length, nullptr);
        return std::string(text, static_cast<size_t>(length));
    }
    // Reads a copy, as a host hands its chunk over.
    void read(const std::string& text, int mode = 0)
    {
        std::vector<char> copy(text.begin(), text.end());
        // The added zero is counted in the size passed on. The copy is writable and lives only for
        // this call.
        copy.push_back(0);
        paraMan->readState(copy.data(), static_cast<int>(copy.size()), mode);
    }
};

} // namespace statetest
