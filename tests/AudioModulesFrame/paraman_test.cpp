/*
 * Drives the parameter manager through a miniature engine and checks what reaches the modules, the
 * process-info record and the listeners. Most tests build a Rig, which numbers the modules,
 * assigns their memory and then fills the parameter tables. After that a test changes a parameter
 * through set(), advances time with subBlock() and compares the manager's answer with the variable
 * in the module's own memory. Ramps and coordinate offsets move when a sub-block runs, so a test
 * that expects them must run one first. Small probe classes record messages, change reports and
 * engine requests for later comparison.
 */
#include "AudioModulesFrame/AM_ParaMan.h"

#include "foundation/AM_Debug.h"
#include "test_audio_man.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using enginetest::TestModule;

// The audio manager as the parameter manager sees it: host name, MIDI learn and routing requests recorded.
class Engine : public enginetest::TestAudioMan {
public:
    const char* getHostName() override { return hostName.c_str(); }
    void startMIDILearn(int parameter) override { learned.push_back(parameter); }
    void MIDIUnLearn(int parameter) override { unlearned.push_back(parameter); }
    void requestModulationRebuild() override { ++rebuilds; }

    // Read through getHostName(). A Rig assigns it before the tables are filled, because the
    // default channel layout depends on it.
    std::string hostName = "unknown";
    std::vector<int> learned;
    std::vector<int> unlearned;
    int rebuilds = 0;
};

// Meter source whose levels the tests write directly. The last two getters hand out addresses
// instead of values, so a later write to midiActivity becomes visible to the manager without
// another call.
class Meters : public AM_EngineMeterSource {
public:
    float getInputMeter(int channel) override { return in[channel]; }
    float getOutputMeter(int channel) override { return out[channel]; }
    float* getMidiActivityAddress() override { return &midiActivity; }
    float* getChannelMeterAddress() override { return &channelMeter; }

    // One entry for each of 16 channels, indexed without a range check, so channel must stay
    // within 0 to 15.
    float in[16] = {};
    float out[16] = {};
    float midiActivity = 0.0f;
    float channelMeter = 0.0f;
};

// A module with sources: source 1 is a trigger source of group 3, source 2 a modulation value. It runs only while
// one of its trigger bits is set.
class Lfo : public TestModule {
public:
    explicit Lfo(AM_AudioMan* engine) : TestModule(engine, "LFO1: LFO1", 0, 16)
    {
        // The declared maximum of 0 is a placeholder: table set-up widens a selector's range to
        // the number of sources it can choose from.
        addParameter("LSrc", k_integer, 0, 0, 0, AM_ParamFlag_ModSelector);
        configure(AM_ModuleFlag_TriggerActive, 1, 1, 2, 2);
    }
    // Sources count from 0 here but from 1 in a general selector's values, where 0 means "none".
    // Source 0 is therefore value 1 of the synth's Src parameter, and source 1 is value 2.
    void getModSourceDescriptor(int source, AM_ModSourceInfo* out) override
    {
        *out = AM_ModSourceInfo{};
        std::strcpy(out->name, source == 0 ? "LFO1 a" : "LFO1 v");
        // The 0x30000 part is what GSel carries in its own flags, so that selector matches the
        // first source. The second source carries the value-selector flag instead, which is what
        // VSel looks for.
        out->kindFlags = source == 0 ? 0x30001 : (AM_ParamFlag_ValueSelector | AM_ParamFlag_DefaultFirstValue);
        out->units = 1;
    }
};

// Each enumerator serves as local parameter index and as position in the module's memory, so the
// order must match the addParameter calls in Synth exactly. A new entry belongs before SynthCount
// and needs its call at the same place.
enum SynthParameter { Cut, Phase, Mode, Src, Lvl, Wide, Amt, VSel, GSel, Ref, Bare, SynthCount };

// A product module with one parameter of each kind the manager treats differently.
class Synth : public TestModule {
public:
    // The last argument reserves four bytes per parameter, 4 * 11 = 44 in total, which floatAt and
    // intAt rely on for their offsets.
    explicit Synth(AM_AudioMan* engine) : TestModule(engine, "Synth: Synth", 0, 4 * SynthCount)
    {
        addParameter("Cut", k_continuous, 0, 1, 0,
                     AM_ParamFlag_Smoothed | AM_ParamFlag_ModTarget | AM_ParamFlag_Published);
        // The default of 350 lies 20 degrees from 10 across the wrap and 340 degrees the other
        // way, which lets the cyclic test tell the two directions apart.
        addParameter("Phase", k_continuous, 0, 360, 350, AM_ParamFlag_Smoothed | AM_ParamFlag_Cyclic);
        addParameter("Mode", k_integer, -5, 5, 0, AM_ParamFlag_Published);
        addParameter("Src", k_integer, 0, 0, 0, AM_ParamFlag_ModSelector);
        addParameter("Lvl", k_meter, 0, 1, 0);
        // Not smoothed, so a change to the plain value applies without a ramp and the offset tests
        // can expect exact sums after one sub-block.
        addParameter("Wide", k_continuous, -200, 200, 0, AM_ParamFlag_ModTarget);
        addParameter("Amt", k_continuous, 0, 10, 0, AM_ParamFlag_Notify | AM_ParamFlag_SwitchesProcess);
        addParameter("VSel", k_integer, 0, 0, 0, AM_ParamFlag_ModSelector | AM_ParamFlag_ValueSelector);
        addParameter("GSel", k_integer, 0, 0, 0, AM_ParamFlag_ModSelector | 0x30000);
        // The maximum of 0 is replaced during table set-up by the last index of the whole table.
        addParameter("Ref", k_parameterReference, -1, 0, -1);
        addParameter("Bare", k_continuous, 0, 1, 0, AM_ParamFlag_Smoothed);
    }
    void* getParameterAddress(int local) override
    {
        // Bare gets no address on purpose: the manager then has no variable to write and must
        // deliver the value through parameterChanged, and it has to drop the smoothing flag
        // because there is nothing to ramp.
        return local == Bare ? nullptr : TestModule::getParameterAddress(local);
    }
    // Both pointers are dereferenced at once, so the recorded pair stays valid after the call
    // whatever the caller does with its variables.
    void parameterChanged(int* local, float* value, float*) override { changes.emplace_back(*local, *value); }

    // Refers to the variable as the module's processing would see it, including ramp position and
    // modulation offset, which can differ from what value() returns. Mode, for example, is local
    // index 2 and lies at byte 8. Use it once the memory block has been assigned.
    float& floatAt(int local) { return *reinterpret_cast<float*>(state() + 4 * local); }
    int32_t& intAt(int local) { return *reinterpret_cast<int32_t*>(state() + 4 * local); }

    std::vector<std::pair<int, float>> changes;
};

// The audio manager's set-up in small: main circuit stand-in, parameter manager first, then an LFO and a synth;
// numbering, one memory block, the parameter tables.
struct Rig {
    // Members are initialised in declaration order, so the engine must stay first: the root
    // module, the manager, the LFO and the synth all take its address while being constructed. It
    // is also destroyed last.
    Engine engine;
    Meters meters;
    TestModule* root = new TestModule(&engine, "main: Main Loop Circuit", 0, 16);
    std::unique_ptr<TestModule> owner{root};
    AM_ParaMan* paraMan;
    Lfo* lfo = new Lfo(&engine);
    Synth* synth = new Synth(&engine);
    // The process-info record points into this array, so the matrixSlots argument must not exceed
    // 4. Tests read the slots here to see what the manager wrote.
    AM_MatrixSlot slots[4];
    // Kept as a member because the process-info record stores a pointer to its module list, which
    // has to stay valid while the rig is in use.
    enginetest::Numbering numbering;
    enginetest::Block block;

    Rig(int coordinates, int targets, int matrixSlots, const char* host = "unknown")
        : paraMan(new AM_ParaMan(&engine, coordinates, targets, matrixSlots))
    {
        // The manager has already been constructed at this point. Its host-dependent default
        // therefore has to be worked out later, from the name set here.
        engine.hostName = host;
        // Gives the main circuit one parameter of its own, so the manager's parameters start at
        // table index 1. A mix-up of local and table indices then shows up instead of passing by
        // accident.
        root->addParameter("CcOp", k_continuous, 0, 200, 100, 0x7);
        root->setHost(engine.host());
        root->setNumChannels(10); // children take the main circuit's channel count
        // The order of these calls sets the order of the parameter table: the manager, then the
        // LFO, then the synth, all behind the main circuit's own parameter.
        root->addModule(paraMan);
        root->addModule(lfo);
        root->addModule(synth);
        engine.info.sampleRate = 44100.0f;
        engine.info.matrixSlots = slots;
        engine.info.matrixSlotCount = matrixSlots;
        numbering = enginetest::numberModules(engine);
        engine.info.modulePointers = numbering.modules.data();
        engine.info.moduleCount = numbering.moduleCounter;
        // Memory must be assigned before the tables are filled, because filling them writes the
        // defaults into the modules' variables.
        block = enginetest::assignMemory(root, &engine.info);
        paraMan->setMeterSource(&meters);
        paraMan->initParameterTables(&engine.info);
    }

    int own(int local) const { return paraMan->getFirstParameterIndex() + local; }
    int synthIndex(int local) const { return synth->getFirstParameterIndex() + local; }
    // Two translations in a row: the enumerator becomes a local index, which shifts with the
    // number of coordinates, targets and slots, and that becomes a table index.
    int core(AM_ParaMan::CoreParameter c) const { return own(paraMan->localCore(c)); }
    const AM_ParameterInfo& info(int index) { return *paraMan->getParameterInfo(index); }

    // With immediate left false a smoothed parameter starts a ramp, and its variable does not move
    // before the next sub-block.
    void set(int index, float value, bool immediate = false) { paraMan->setParam(index, value, 44100.0f, immediate); }
    // The false selects plain table indices; with true the same call takes a position in the
    // published map.
    float value(int index) { return paraMan->getParameterValue(index, false); }
    // Reads the value array of the parameter block directly, so a test can check it independently
    // of getParameterValue.
    float plain(int index) { return paraMan->getParameterBlock()->values[index]; }

    // One sub-block of the manager's per-block routine (of `groups` 16-sample groups), as the main circuit runs it.
    void subBlock(int groups = 4)
    {
        AM_ModuleRunRecord record;
        record.module = paraMan;
        int first = 0;
        // The routine takes the first group and the number of groups by pointer, plus a run record
        // of which just the module is filled in. The default of 4 groups is 64 samples, and 50
        // such calls make the 200 groups of a full ramp.
        paraMan->getProcessCallback(&engine.info)(&first, &groups, &record, &engine.info);
    }
    void subBlocks(int n)
    {
        for (int i = 0; i < n; ++i)
            subBlock();
    }
    // Trigger words are stored as floats but carry bits: 1.0f is 0x3F800000, and the 23 mantissa
    // bits below it hold the triggers. A bit comparison is needed because neighbouring patterns
    // differ by about 0.0000001 as numbers.
    uint32_t word(int w) { return std::bit_cast<uint32_t>(engine.info.triggerWords[w]); }
};

TEST(ParaManLayout, OwnParameterCountsAndOrder)
{
    struct Case {
        int coordinates, targets, slots, expected;
        const char* first;
    };
    // A coordinate contributes itself plus three parameters per target, so two coordinates with
    // three targets give 2 * (1 + 3 * 3) = 20. Each matrix slot adds five, then come two usage
    // meters and 28 core parameters; the third row totals 70. Targets without coordinates add
    // nothing, as the second row shows.
    const Case cases[] = {
        {0, 0, 4, 2 + 20 + 28, "ModU1"},
        {0, 5, 0, 2 + 28, "ModU1"},
        {2, 3, 4, 2 * 10 + 20 + 2 + 28, "X_1"},
        {8, 1, 0, 8 * 4 + 2 + 28, "X_1"},
    };
    for (const Case& c : cases) {
        Engine engine;
        // No rig is needed: the descriptors are complete after construction, before any memory or
        // table exists.
        AM_ParaMan paraMan(&engine, c.coordinates, c.targets, c.slots);
        EXPECT_EQ(paraMan.getNumParameters(false), c.expected);
        EXPECT_STREQ(paraMan.getParameterDescriptor(0)->shortName, c.first);
        EXPECT_STREQ(paraMan.getParameterDescriptor(paraMan.localCore(AM_ParaMan::Core_SBase))->shortName, "SBase");
        EXPECT_STREQ(paraMan.getParameterDescriptor(c.expected - 1)->shortName, "Slice");
        EXPECT_EQ(paraMan.getParameterDescriptor(c.expected), nullptr);
        EXPECT_STREQ(paraMan.getName(), "PCore: Core");
    }
}

TEST(ParaManLayout, XYTargetAndMatrixNames)
{
    Engine engine;
    AM_ParaMan paraMan(&engine, 2, 3, 4);
    struct Case {
        int local;
        const char* shortName;
        const char* longName;
        int type;
        float defaultValue;
    };
    // Arguments count from 0 and names from 1. Coordinates alternate between X and Y, so
    // coordinate 1 with target 2 is the third target of the first pair's Y axis, "MT23". The
    // offsets 0, 1 and 2 are the target reference, the amount for positive positions and the
    // amount for negative ones.
    const Case cases[] = {
        {paraMan.localXYTarget(1, 2) + 0, "MT23", "XY1 TargetY3", k_parameterReference, -1},
        {paraMan.localXYTarget(1, 2) + 1, "ML23", "XY1 Up3", k_continuous, 50},
        {paraMan.localXYTarget(1, 2) + 2, "MR23", "XY1 Down3", k_continuous, -50},
        {paraMan.localXYTarget(0, 0) + 0, "MT11", "XY1 TargetX1", k_parameterReference, -1},
        {paraMan.localXYTarget(0, 0) + 1, "ML11", "XY1 Right1", k_continuous, 50},
        {paraMan.localXYTarget(0, 0) + 2, "MR11", "XY1 Left1", k_continuous, -50},
        {paraMan.localCoordinate(1), "Y_1", "Y1", k_xyCoordinate, 0},
        {paraMan.localMatrix(3, 4), "MMVD4", "Matrix4 Via", k_continuous, 0},
        {paraMan.localMatrix(0, 1), "MMS1", "Matrix1 Source", k_integer, 0},
        {paraMan.localUsageMeter(1), "ModU2", "Mod usage2", k_meter, 1},
    };
    for (const Case& c : cases) {
        const AM_ParameterInfo* p = paraMan.getParameterDescriptor(c.local);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->shortName, c.shortName);
        EXPECT_STREQ(p->longName, c.longName);
        EXPECT_EQ(p->baseType(), c.type) << c.shortName;
        EXPECT_EQ(p->defaultValue, c.defaultValue) << c.shortName;
    }
}

TEST(ParaManLayout, ChannelLayoutDefaultsToStereoInLive)
{
    for (const auto& [host, expected] : {std::pair{"Live", 2.0f}, std::pair{"unknown", 0.0f}}) {
        Rig rig(0, 0, 4, host);
        EXPECT_EQ(rig.value(rig.core(AM_ParaMan::Core_ChLay)), expected) << host;
        EXPECT_EQ(rig.engine.info.channelLayout, static_cast<int>(expected));
    }
}

TEST(ParaManTables, LiveTableIndicesAddressesAndDefaults)
{
    Rig rig(2, 3, 4);
    const int n = rig.paraMan->getParameterCount();
    // For this rig the sum is 1 for the main circuit, 70 for the manager, 1 for the LFO and 11 for
    // the synth, 83 in all.
    EXPECT_EQ(n, 1 + rig.paraMan->getNumParameters(false) + 1 + SynthCount);
    for (int j = 0; j < n; ++j)
        EXPECT_EQ(rig.info(j).index, j);
    EXPECT_EQ(rig.own(0), 1); // after the main circuit's own parameter
    EXPECT_STREQ(rig.info(rig.synthIndex(Cut)).shortName, "Cut");
    EXPECT_EQ(rig.info(rig.synthIndex(Cut)).moduleIndex, rig.synth->getModuleIndex());
    // Defaults reach the variables: the module's float, the process-info record, the manager's own.
    EXPECT_EQ(rig.synth->floatAt(Phase), 350.0f);
    EXPECT_EQ(rig.engine.info.clockRateIndex, 4);
    EXPECT_EQ(rig.engine.info.clockRestartEnable, 1);
    EXPECT_EQ(rig.value(rig.core(AM_ParaMan::Core_Rev)), 1559.0f);
    EXPECT_EQ(rig.value(rig.core(AM_ParaMan::Core_MidiT)), 2.0f);
    // A smoothed parameter without an address is not smoothed; references reach the whole table.
    EXPECT_FALSE(rig.info(rig.synthIndex(Bare)).flags & AM_ParamFlag_Smoothed);
    EXPECT_EQ(rig.info(rig.synthIndex(Ref)).maxValue, n - 1);
    // Coordinates belong to the manager under their coordinate number.
    EXPECT_EQ(rig.info(rig.own(1)).localIndex, 1);
    EXPECT_EQ(rig.info(rig.own(1)).moduleIndex, rig.paraMan->getModuleIndex());
    // Exactly 1.0 means that no trigger bit is set in the second word. The first word would not
    // pass this check, since the default of GSel already switches source 1 on there.
    EXPECT_EQ(rig.engine.info.triggerWords[1], 1.0f);
}

TEST(ParaManTables, PublishedIndicesFollowTableOrder)
{
    Rig rig(0, 0, 1);
    const int* map = rig.paraMan->getPublishedMap();
    const int published = rig.paraMan->getNumPublished();
    int next = 0;
    // Walks the table once and checks the mapping in both directions: published parameters get
    // consecutive numbers, the others -1. Comparing next with the count afterwards catches map
    // entries that no parameter claims.
    for (int j = 0; j < rig.paraMan->getParameterCount(); ++j) {
        if (rig.info(j).flags & AM_ParamFlag_Published) {
            EXPECT_EQ(rig.info(j).publishedIndex, next);
            EXPECT_EQ(map[next++], j);
        } else {
            EXPECT_EQ(rig.info(j).publishedIndex, -1);
        }
    }
    EXPECT_EQ(next, published);
    EXPECT_EQ(map[0], 0); // the main circuit's output comes first
    EXPECT_EQ(rig.paraMan->getParameterValue(0, true), 100.0f);
    rig.set(rig.synthIndex(Mode), 4);
    EXPECT_EQ(rig.paraMan->getParameterValue(rig.info(rig.synthIndex(Mode)).publishedIndex, true), 4.0f);
    EXPECT_EQ(rig.paraMan->getParameterValue(published, true), 0.0f); // outside the map
}

TEST(ParaManTables, SelectorsAndValueNames)
{
    Rig rig(0, 0, 1);
    const AM_ValueName* names = nullptr;
    // Sources: 0 "none", 1 LFO1 a (group 3), 2 LFO1 v (modulation value).
    EXPECT_EQ(rig.info(rig.synthIndex(Src)).maxValue, 2.0f);
    EXPECT_EQ(rig.paraMan->getValueNames(rig.synthIndex(Src), &names), 3);
    EXPECT_STREQ(names[0], "none");
    EXPECT_STREQ(names[2], "LFO1 v");
    // Declared with default 0, but set-up moves it to the first source of the selector's group,
    // the LFO's source 1.
    EXPECT_EQ(rig.info(rig.synthIndex(GSel)).defaultValue, 1.0f);
    // This selector lists the modulation value alone and has no "none" entry, so its one choice is
    // value 0 and the range shrinks to 0 to 0.
    EXPECT_EQ(rig.info(rig.synthIndex(VSel)).maxValue, 0.0f);
    EXPECT_EQ(rig.paraMan->getValueNames(rig.synthIndex(VSel), &names), 1);
    EXPECT_STREQ(names[0], "LFO1 v");

    struct Case {
        AM_ParaMan::CoreParameter parameter;
        int count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {AM_ParaMan::Core_SBase, 24, "1/64", "8/1"},
        {AM_ParaMan::Core_PForm, 3, "native", "tvq extended"},
        {AM_ParaMan::Core_PComp, 2, "all modules", "active only"},
        {AM_ParaMan::Core_ChLay, 8, "auto/surround", "stereo-surround"},
        {AM_ParaMan::Core_SurrO, 3, "all channels", "dry c + lfe"},
        {AM_ParaMan::Core_MidiL, 14, "none", "pageDown"},
        {AM_ParaMan::Core_MidiT, 4, "Encoder127", "Continuous14bit"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rig.paraMan->getValueNames(rig.core(c.parameter), &names), c.count);
        EXPECT_STREQ(names[0], c.first);
        EXPECT_STREQ(names[c.count - 1], c.last);
    }
    EXPECT_EQ(rig.paraMan->getValueNames(rig.core(AM_ParaMan::Core_Swing), &names), 0);
    EXPECT_EQ(rig.paraMan->getValueNames(rig.core(AM_ParaMan::Core_GScale), &names), 0);
}

TEST(ParaManSetParam, TypeRulesAndClamping)
{
    Rig rig(0, 0, 1);
    const int mode = rig.synthIndex(Mode);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float input;
        float expected;
    };
    // Integers round to the nearest with halves going up, which is why 2.5 gives 3 but -2.5 gives
    // -2; clamping to -5 to 5 follows. The rows share one rig and depend on their order: the last
    // three expect the -5 left by the -9 row.
    const Case cases[] = {
        {2.5f, 3.0f}, {-2.5f, -2.0f}, {1.49f, 1.0f}, {7.0f, 5.0f}, {-9.0f, -5.0f},
        // Not a number: refused, the parameter keeps its value.
        {std::nanf(""), -5.0f}, {inf, -5.0f}, {-inf, -5.0f},
    };
    for (const Case& c : cases) {
        rig.set(mode, c.input);
        EXPECT_EQ(rig.value(mode), c.expected) << c.input;
        EXPECT_EQ(rig.synth->intAt(Mode), static_cast<int>(c.expected)) << c.input;
        EXPECT_EQ(rig.plain(mode), c.expected) << c.input;
    }
    // Meters and data blocks are not set; neither are indices outside the table.
    rig.set(rig.synthIndex(Lvl), 0.3f);
    EXPECT_EQ(rig.synth->floatAt(Lvl), 0.0f);
    rig.set(rig.core(AM_ParaMan::Core_MidiC), 3.0f);
    EXPECT_EQ(rig.plain(rig.core(AM_ParaMan::Core_MidiC)), 0.0f);
    // Neither call has a result to compare; they must simply leave the table and memory alone. The
    // second index is one past the last valid one.
    rig.set(-1, 1.0f);
    rig.set(rig.paraMan->getParameterCount(), 1.0f);
    // A smoothed parameter refuses a value that is not a number as well.
    rig.set(rig.synthIndex(Cut), std::nanf(""));
    // Sub-blocks are run because a ramp started towards a value that is not a number would first
    // show up in the variable here.
    rig.subBlocks(2);
    EXPECT_EQ(rig.value(rig.synthIndex(Cut)), 0.0f);
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.0f);
}

// Listens on the engine's object host and keeps the two message kinds the tests care about. Every
// message is still passed on to the base class.
class MessageProbe : public AM_Object {
public:
    explicit MessageProbe(AM_ObjectHost* host) : AM_Object(host) {}
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_StateVersionChanged)
            versions.push_back(value);
        if (message == AM_Message_RefreshProcessCallbacks)
            refreshes.emplace_back(value, data);
        AM_Object::receiveMessage(sender, message, value, data);
    }
    std::vector<int> versions;
    std::vector<std::pair<int, void*>> refreshes;
};

TEST(ParaManSetParam, ModulesHearChangesWithoutAddressOrWithNotify)
{
    Rig rig(0, 0, 1);
    MessageProbe probe(rig.engine.host());
    // Drops anything reported during set-up, so that the comparison below covers these three
    // changes and no others.
    rig.synth->changes.clear();
    rig.set(rig.synthIndex(Amt), 4.0f);
    // Arrives without a sub-block although Bare was declared as smoothed, because set-up cleared
    // that flag.
    rig.set(rig.synthIndex(Bare), 0.5f);
    rig.set(rig.synthIndex(Mode), 1.0f); // has an address and no notify flag
    EXPECT_EQ(rig.synth->changes, (std::vector<std::pair<int, float>>{{Amt, 4.0f}, {Bare, 0.5f}}));
    EXPECT_EQ(rig.synth->floatAt(Amt), 4.0f);
    // A parameter that switches the process routine asks the circuits to fetch the module's routine again.
    EXPECT_EQ(probe.refreshes,
              (std::vector<std::pair<int, void*>>{{rig.synth->getModuleIndex(), rig.synth->getStateMemory()}}));
}

TEST(ParaManSmoothing, RampOfFiftySubBlocksEndsExactlyOnTarget)
{
    Rig rig(0, 0, 1);
    const int cut = rig.synthIndex(Cut);
    rig.set(cut, 1.0f);
    EXPECT_EQ(rig.value(cut), 1.0f); // the target at once
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.0f);
    // A full ramp takes 50 sub-blocks of 4 groups, so the way from 0 to 1 advances by 0.02 each
    // time. Only 49 are run here, and none may reach the target early.
    for (int step = 1; step < 50; ++step) {
        rig.subBlock();
        EXPECT_NEAR(rig.synth->floatAt(Cut), 0.02f * step, 1e-5f) << step;
        EXPECT_NE(rig.synth->floatAt(Cut), 1.0f) << step;
    }
    rig.subBlock();
    // Compared exactly: 0.02 has no exact float form, so a sum of fifty steps could end slightly
    // beside 1. The last step has to land on the target itself.
    EXPECT_EQ(rig.synth->floatAt(Cut), 1.0f);
    EXPECT_EQ(rig.plain(cut), 1.0f);
    EXPECT_EQ(rig.paraMan->getParameterBlock()->activeRampCount, 0);
}

// Shorter sub-blocks (small host blocks) move a ramp by their share of a whole one: it ends on its target after
// the same 200 groups of 16 samples whatever the mix of sub-block lengths, and runs straight on its way there.
TEST(ParaManSmoothing, ShortSubBlocksMoveByTheirShare)
{
    // Each pattern adds up to exactly 200 groups: 200 * 1, then 66 * (2 + 1) + 2, then 25 * (3 + 4
    // + 1). The loop therefore stops on the ramp's end without overshooting, which the exact
    // comparison afterwards depends on.
    const std::vector<std::vector<int>> runs = {{1}, {2, 1}, {3, 4, 1}};
    for (const std::vector<int>& run : runs) {
        Rig rig(0, 0, 1);
        const int cut = rig.synthIndex(Cut);
        rig.set(cut, 1.0f);
        int groups = 0;
        for (size_t next = 0; groups < AM_ParaMan::kRampGroups; ++next) {
            // One group is 1/200 of the way, so a sub-block of 3 groups moves by 0.015. The check
            // comes before the sub-block and so also covers the start at 0.
            EXPECT_NEAR(rig.synth->floatAt(Cut), groups * 0.005f, 1e-4f) << groups;
            EXPECT_NE(rig.synth->floatAt(Cut), 1.0f) << groups;
            const int g = run[next % run.size()];
            rig.subBlock(g);
            groups += g;
        }
        EXPECT_EQ(rig.synth->floatAt(Cut), 1.0f) << run.size();
        EXPECT_EQ(rig.paraMan->getParameterBlock()->activeRampCount, 0);
    }
}

TEST(ParaManSmoothing, NewValueRestartsRepeatedTargetContinues)
{
    Rig rig(0, 0, 1);
    const int cut = rig.synthIndex(Cut);
    rig.set(cut, 1.0f);
    rig.subBlocks(10);
    // A restart here would leave the value at about 0.84 after the next 40 sub-blocks: 0.2 reached
    // so far plus 40/50 of the remaining 0.8.
    rig.set(cut, 1.0f); // the running target again: no restart
    rig.subBlocks(40);
    EXPECT_EQ(rig.synth->floatAt(Cut), 1.0f);

    rig.set(cut, 0.0f);
    rig.subBlocks(10);
    const float from = rig.synth->floatAt(Cut);
    EXPECT_NEAR(from, 0.8f, 1e-5f);
    // The step becomes (0.5 - 0.8) / 50 = -0.006, so the first sub-block gives 0.794. The 1 + 48
    // sub-blocks that follow are one short of the end, and the last one must hit 0.5 exactly.
    rig.set(cut, 0.5f); // restarts from the current value with 50 fresh steps
    rig.subBlock();
    EXPECT_NEAR(rig.synth->floatAt(Cut), from + (0.5f - from) * 0.02f, 1e-5f);
    rig.subBlocks(48);
    EXPECT_NE(rig.synth->floatAt(Cut), 0.5f);
    rig.subBlock();
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.5f);
}

TEST(ParaManSmoothing, ImmediateChangesJump)
{
    Rig rig(0, 0, 1);
    const int cut = rig.synthIndex(Cut);

    // During a running ramp: the value is set at once and the ramp ends on it at the next sub-block.
    rig.set(cut, 1.0f);
    rig.subBlocks(5);
    // The ramp stands at about 0.1 here. The next sub-block must not carry on from there and
    // overwrite the value that was just set.
    rig.set(cut, 0.25f, true);
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.25f);
    rig.subBlock();
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.25f);
    EXPECT_EQ(rig.paraMan->getParameterBlock()->activeRampCount, 0);

    // After a state load (ramp count -1) the next change jumps; after a sub-block changes ramp again.
    rig.paraMan->setImmediateUntilNextBlock();
    rig.set(cut, 0.75f);
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.75f);
    rig.subBlock();
    // Ramps again from 0.75, and the first of 50 steps is -0.01, hence 0.74.
    rig.set(cut, 0.25f);
    rig.subBlock();
    EXPECT_NEAR(rig.synth->floatAt(Cut), 0.74f, 1e-5f);

    // While a state load runs every change jumps.
    rig.paraMan->setStateInfoLevel(1);
    rig.set(cut, 0.5f);
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.5f);
    // Has to return to 0, otherwise the change below would jump and leave no ramp to cancel.
    rig.paraMan->setStateInfoLevel(0);

    // Cancelling ends every running ramp on its target at the next sub-block.
    rig.set(cut, 1.0f);
    rig.subBlocks(3);
    rig.paraMan->cancelPendingRamps();
    rig.subBlock();
    EXPECT_EQ(rig.synth->floatAt(Cut), 1.0f);
    EXPECT_EQ(rig.paraMan->getParameterBlock()->activeRampCount, 0);
}

TEST(ParaManSmoothing, CyclicParameterTakesTheShortWayRound)
{
    Rig rig(0, 0, 1);
    const int phase = rig.synthIndex(Phase);
    rig.set(phase, 10.0f);
    float highest = 0.0f;
    for (int step = 1; step <= 50; ++step) {
        rig.subBlock();
        const float v = rig.synth->floatAt(Phase);
        // The short way covers 20 degrees in steps of 0.4 and wraps about halfway. The long way
        // would already leave the allowed range with its first step, 350 - 6.8 = 343.2.
        EXPECT_TRUE((v >= 350.0f && v <= 360.0f) || (v >= 0.0f && v <= 10.0f)) << step << ": " << v;
        if (v >= 350.0f)
            highest = std::max(highest, v);
    }
    // Makes sure the value really travelled up to the wrap instead of jumping straight to the low
    // end.
    EXPECT_GT(highest, 359.0f);
    EXPECT_EQ(rig.synth->floatAt(Phase), 10.0f);
}

TEST(ParaManSmoothing, ChangesFromAnotherThreadEndOnTheLastValue)
{
    Rig rig(2, 3, 1);
    const int cut = rig.synthIndex(Cut);
    const int wide = rig.synthIndex(Wide);
    const int x1 = rig.own(rig.paraMan->localCoordinate(0));
    std::atomic<bool> done{false};
    // This thread runs sub-blocks without pause while the test thread changes parameters and
    // assignments, so writes can land at any point of a ramp.
    std::thread audio([&] {
        AM_Debug::AudioThreadScope scope;
        while (!done.load())
            rig.subBlock();
    });
    // The fixed seed repeats the same values in each run; how the two threads interleave still
    // varies.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        rig.set(cut, unit(random), i % 61 == 0);
        rig.set(wide, unit(random) * 100.0f);
        rig.set(x1, unit(random) * 200.0f - 100.0f, i % 3 == 0);
        // Every 50th pass moves an assignment: the target slot cycles through 0, 2 and 1 while the
        // parameter alternates between Cut and Wide, so each slot gets both in turn. This puts an
        // offset on parameters that are being changed at the same time.
        if (i % 50 == 0)
            rig.paraMan->setModulationAssignment(0, i % 3, (i / 50) % 2 ? wide : cut);
        if (i % 1000 == 0)
            rig.paraMan->cancelPendingRamps();
    }
    rig.set(cut, 0.375f);
    rig.set(wide, 42.0f);
    rig.paraMan->clearModulationAssignments();
    done.store(true);
    // Must come before the reads below, since the module's variables are plain memory that the
    // other thread writes.
    audio.join();
    // A full ramp's worth of sub-blocks, enough to finish the last change of Cut even if the other
    // thread ran none after it.
    rig.subBlocks(AM_ParaMan::kRampSteps);
    EXPECT_EQ(rig.synth->floatAt(Cut), 0.375f);
    EXPECT_EQ(rig.plain(cut), 0.375f);
    EXPECT_EQ(rig.synth->floatAt(Wide), 42.0f); // no offset left behind by a moved assignment
    EXPECT_EQ(rig.paraMan->getParameterBlock()->activeRampCount, 0);
}

TEST(ParaManXY, CoordinatesOffsetTheirTargetsWithinRange)
{
    Rig rig(2, 3, 1);
    const int wide = rig.synthIndex(Wide);
    const int x1 = rig.own(rig.paraMan->localCoordinate(0));
    const int y1 = rig.own(rig.paraMan->localCoordinate(1));

    // Assigned through the "MT11" parameter: its amounts take the target's range.
    rig.set(rig.own(rig.paraMan->localXYTarget(0, 0)), static_cast<float>(wide));
    EXPECT_EQ(rig.paraMan->getModulationAssignment(0, 0)->target, wide);
    // The range of Wide is 200 - (-200) = 400, which becomes the largest amount.
    EXPECT_EQ(rig.info(rig.own(rig.paraMan->localXYTarget(0, 0) + 1)).maxValue, 400.0f);
    EXPECT_EQ(rig.paraMan->getParameterBlock()->modulationUpdate, 1);

    rig.set(wide, 10.0f);
    struct Case {
        float x, y, expected;
    };
    // A coordinate runs from -100 to 100 and scales one of two amounts by its distance from 0. At
    // x = 50 that is 0.5 * 50 = 25, added to the plain value 10 to give 35.
    const Case cases[] = {
        {100.0f, 0.0f, 60.0f},   // up/right amount 50
        {-100.0f, 0.0f, -40.0f}, // down/left amount -50
        {50.0f, 0.0f, 35.0f},
        {0.0f, 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        // Set immediately to skip the coordinate's own ramp, so a single sub-block shows the full
        // offset.
        rig.set(x1, c.x, true);
        rig.set(y1, c.y, true);
        rig.subBlock();
        EXPECT_EQ(rig.synth->floatAt(Wide), c.expected) << c.x;
        EXPECT_EQ(rig.value(wide), 10.0f); // the plain value stays
    }

    // Two coordinates on one target add their offsets; the sum is clamped into the target's range.
    rig.paraMan->setModulationAssignment(1, 0, wide);
    // Both coordinates at -100 subtract 50 each, 180 - 100 = 80. At +100 the sum would be 280 and
    // is held at the maximum of 200.
    rig.set(wide, 180.0f);
    rig.set(x1, -100.0f, true);
    rig.set(y1, -100.0f, true);
    rig.subBlock();
    EXPECT_EQ(rig.synth->floatAt(Wide), 80.0f);
    rig.set(x1, 100.0f, true);
    rig.set(y1, 100.0f, true);
    rig.subBlock();
    EXPECT_EQ(rig.synth->floatAt(Wide), 200.0f);

    // A new target: the previous one gets its plain value back.
    rig.paraMan->setModulationAssignment(1, 0, -1);
    rig.paraMan->setModulationAssignment(0, 0, rig.synthIndex(Cut));
    // Checked before a sub-block runs: the old target must be restored by the reassignment itself,
    // and the sub-block after it must not bring the offset back.
    EXPECT_EQ(rig.synth->floatAt(Wide), 180.0f);
    rig.subBlock();
    EXPECT_EQ(rig.synth->floatAt(Wide), 180.0f);
    EXPECT_EQ(rig.synth->floatAt(Cut), 1.0f); // amounts clamped to the target's range of 1, then the offset clamped
    EXPECT_EQ(rig.value(rig.own(rig.paraMan->localXYTarget(0, 0) + 1)), 1.0f);
}

TEST(ParaManXY, TargetParameterRefusesWhatCannotBeOffset)
{
    Rig rig(2, 3, 1);
    const int mt = rig.own(rig.paraMan->localXYTarget(1, 2));
    struct Case {
        int target;
        int expected;
    };
    // The valid target comes first on purpose. The following row then shows that a refused target
    // clears the assignment to -1 instead of keeping the earlier one.
    const Case cases[] = {
        {rig.synthIndex(Wide), rig.synthIndex(Wide)},
        {rig.synthIndex(Mode), -1},  // not continuous
        {rig.own(2), -1},            // among the first coordinates x targets x 3 indices
        {-7, -1},
    };
    for (const Case& c : cases) {
        rig.set(mt, static_cast<float>(c.target));
        EXPECT_EQ(rig.value(mt), c.expected) << c.target;
        EXPECT_EQ(rig.paraMan->getModulationAssignment(1, 2)->target, c.expected) << c.target;
    }
    // With two coordinates the valid numbers are 0 and 1; a further one yields a null pointer, not
    // an entry.
    EXPECT_EQ(rig.paraMan->getModulationAssignment(2, 0), nullptr);
}

TEST(ParaManTriggers, BitsAreReferenceCountedInTheTwoWords)
{
    Rig rig(0, 0, 1);
    rig.paraMan->recomputeTriggerBits(false);
    // Releases the reference that this default holds, so the first word starts with no trigger
    // bits and the patterns below show just what the test sets.
    rig.set(rig.synthIndex(GSel), 0.0f); // its default selects source 1
    EXPECT_EQ(rig.word(0), 0x3F800000u);

    // Two requests need two releases: after the first release the count is 1 and the bit stays
    // set, and the second one clears it.
    rig.paraMan->setTriggerBit(24, true);
    rig.paraMan->setTriggerBit(24, true);
    rig.paraMan->setTriggerBit(24, false);
    EXPECT_EQ(rig.word(1), 0x3F800001u);
    rig.paraMan->setTriggerBit(24, false);
    EXPECT_EQ(rig.word(1), 0x3F800000u);
    // Sources 1 to 23 fill the first word and 24 starts the second, so 23 is the highest mantissa
    // bit, 1 << 22. One bit more would alter the exponent of the float.
    rig.paraMan->setTriggerBit(23, true);
    EXPECT_EQ(rig.word(0), 0x3F800000u | (1u << 22));
    rig.paraMan->setTriggerBit(60, true); // counted, but no place in the words
    EXPECT_EQ(rig.paraMan->getTriggerReferenceCount(60), 1);
    // Source 0 stands for "none" and 65 lies outside the range, so both requests must leave the
    // words unchanged.
    rig.paraMan->setTriggerBit(0, true);
    rig.paraMan->setTriggerBit(65, true);
    EXPECT_EQ(rig.word(0), 0x3F800000u | (1u << 22));
    EXPECT_EQ(rig.word(1), 0x3F800000u);
}

TEST(ParaManTriggers, SelectorsSwitchTheirSourcesOn)
{
    Rig rig(0, 0, 1);
    const int lsrc = rig.lfo->getFirstParameterIndex();
    auto lfoSelector = [&] { return *reinterpret_cast<int32_t*>(rig.lfo->state()); };
    // After set-up the group selector's default (source 1) keeps the LFO running.
    EXPECT_EQ(rig.word(0), 0x3F800001u);
    EXPECT_TRUE(rig.lfo->isActive(rig.lfo->getModuleIndex()));

    rig.set(lsrc, 2.0f); // the LFO is active: its selector counts
    // The low bits 3 mean sources 1 and 2: one held by GSel, the other by the LFO's own selector.
    EXPECT_EQ(rig.word(0), 0x3F800003u);
    rig.set(rig.synthIndex(GSel), 0.0f);
    EXPECT_EQ(rig.word(0), 0x3F800000u); // nothing runs the LFO any more, so its own selector does not count
    // The synth's selector counts on its own, since the synth does not depend on a trigger. Source
    // 2 is the second bit, hence the 2 at the end of the word.
    rig.set(rig.synthIndex(Src), 2.0f);
    EXPECT_EQ(rig.word(0), 0x3F800002u);
    rig.set(rig.synthIndex(Src), 0.0f);

    // Resetting inactive modules returns their selectors to the default.
    EXPECT_EQ(lfoSelector(), 2);
    // Passing true also resets the selectors of modules that are not running. Until this call the
    // LFO keeps its stored 2 even though it no longer counts.
    rig.paraMan->recomputeTriggerBits(true);
    EXPECT_EQ(lfoSelector(), 0);
    EXPECT_EQ(rig.value(lsrc), 0.0f);
}

class ListenerProbe : public AM_ParameterChangeListener {
public:
    void parameterChanged(int index, float value) override { reports.emplace_back(index, value); }
    std::vector<std::pair<int, float>> reports;
};

TEST(ParaManMeters, ChangedMetersAreReportedEvery2048Samples)
{
    Rig rig(0, 0, 1);
    ListenerProbe listener;
    rig.paraMan->setChangeListener(&listener);
    const int usage1 = rig.own(rig.paraMan->localUsageMeter(0));
    const int usage2 = rig.own(rig.paraMan->localUsageMeter(1));
    const int level = rig.synthIndex(Lvl);

    // Blocks of 512 samples, so four of them complete one reporting interval of 2048.
    auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i)
            rig.paraMan->reportMeterChanges(512);
    };
    blocks(3);
    EXPECT_TRUE(listener.reports.empty());
    blocks(1); // the usage meters show the trigger words (1.0 and more), all other meters are still 0
    ASSERT_EQ(listener.reports.size(), 2u);
    // Just the index is compared: bit 1 is set in the first word, so its meter reads slightly
    // above 1.0. The second word holds no bits and can be compared exactly.
    EXPECT_EQ(listener.reports[0].first, usage1);
    EXPECT_EQ(listener.reports[1], std::make_pair(usage2, 1.0f));

    listener.reports.clear();
    // Written straight into the module's memory, the way processing code would, because set()
    // ignores meters.
    rig.synth->floatAt(Lvl) = 0.5f;
    blocks(3);
    EXPECT_TRUE(listener.reports.empty());
    blocks(1);
    EXPECT_EQ(listener.reports, (std::vector<std::pair<int, float>>{{level, 0.5f}}));
    EXPECT_EQ(rig.value(level), 0.5f);

    listener.reports.clear();
    blocks(4); // nothing changed
    rig.paraMan->reportMeterChanges(2 * 2048 + 100); // one report; 100 samples carry over
    EXPECT_TRUE(listener.reports.empty());
    rig.meters.midiActivity = 1.0f; // the audio manager's meters are core meters
    blocks(3);
    EXPECT_TRUE(listener.reports.empty());
    // Completes the interval to the sample: 100 carried over + 1536 from the three blocks + 412
    // here = 2048.
    rig.paraMan->reportMeterChanges(2048 - 100 - 3 * 512);
    EXPECT_EQ(listener.reports, (std::vector<std::pair<int, float>>{{rig.core(AM_ParaMan::Core_MidiLed), 1.0f}}));
}

TEST(ParaManMeters, LevelsPackTwoNibblesPerChannel)
{
    Rig rig(0, 0, 1);
    struct Case {
        float level;
        int nibble;
    };
    // Negative levels give 0, silence gives 1, and 1.0 or more gives 15. The input goes into the
    // high nibble and the output into the low one, so an input of 0.5 with a negative output packs
    // to 8 << 4 = 128.
    const Case cases[] = {{-1.0f, 0}, {0.0f, 1}, {0.0005f, 1}, {0.001f, 2}, {0.5f, 8}, {1.0f, 15}, {3.0f, 15}};
    int channel = 0;
    for (const Case& c : cases) {
        rig.meters.in[channel] = c.level;
        rig.meters.out[channel] = cases[0].level;
        ++channel;
    }
    // The reverse pairing on the last channel, a level on the output alone, gives a plain 8 and
    // shows that the nibbles are not swapped.
    rig.meters.out[15] = 0.5f;
    rig.meters.in[15] = -1.0f;
    const int local = rig.paraMan->localCore(AM_ParaMan::Core_Levels);
    const auto* levels = static_cast<const uint8_t*>(rig.paraMan->getParameterData(local));
    ASSERT_NE(levels, nullptr);
    for (int i = 0; i < channel; ++i)
        EXPECT_EQ(levels[i], cases[i].nibble << 4) << cases[i].level;
    EXPECT_EQ(levels[15], 8);
    EXPECT_EQ(rig.paraMan->getParameterData(rig.paraMan->localCore(AM_ParaMan::Core_Slice)), nullptr);
}

TEST(ParaManCore, MatrixTargetsPageAndMidiLearnCommands)
{
    Rig rig(0, 0, 2);
    const int mmt2 = rig.own(rig.paraMan->localMatrix(1, 0));
    // Taken as a baseline, so requests made during set-up do not count.
    const int rebuilds = rig.engine.rebuilds;
    rig.set(mmt2, static_cast<float>(rig.synthIndex(Cut)));
    EXPECT_EQ(rig.slots[1].target, rig.synthIndex(Cut));
    EXPECT_EQ(rig.engine.rebuilds, rebuilds + 1);
    // A refused target is stored as -1 and still asks for a rebuild, because the slot just lost
    // its earlier target.
    rig.set(mmt2, static_cast<float>(rig.synthIndex(Mode))); // not continuous
    EXPECT_EQ(rig.slots[1].target, -1);
    EXPECT_EQ(rig.value(mmt2), -1.0f);
    EXPECT_EQ(rig.engine.rebuilds, rebuilds + 2);
    // The slot's other fields are the slot parameters' variables.
    rig.set(rig.own(rig.paraMan->localMatrix(1, 3)), 2.0f);
    rig.set(rig.own(rig.paraMan->localMatrix(1, 4)), -30.0f, true);
    EXPECT_EQ(rig.slots[1].viaSource, 2);
    EXPECT_EQ(rig.slots[1].viaDepth, -30.0f);

    // "MIDI Learn Cmd" is a data block {parameter, command} written by the audio manager, which then calls
    // parameterChanged with no values.
    int local = rig.paraMan->localCore(AM_ParaMan::Core_MidiC);
    // The pointer lookup takes a table index, while parameterChanged below takes the local one.
    auto* command = static_cast<int32_t*>(rig.paraMan->getParameterPointer(rig.own(local)));
    ASSERT_NE(command, nullptr);
    // Command 1 starts learning and 0 removes the assignment. The third entry carries a command
    // that is neither, and must reach neither list.
    const int32_t sequence[][2] = {{7, 1}, {9, 0}, {11, 5}};
    for (const auto& c : sequence) {
        command[0] = c[0];
        command[1] = c[1];
        rig.paraMan->parameterChanged(&local, nullptr, nullptr);
    }
    EXPECT_EQ(rig.engine.learned, std::vector<int>{7});
    EXPECT_EQ(rig.engine.unlearned, std::vector<int>{9});

    rig.set(rig.core(AM_ParaMan::Core_PAGE), 12.0f);
    EXPECT_EQ(rig.value(rig.core(AM_ParaMan::Core_PAGE)), 12.0f);
}

TEST(ParaManLookups, ModulesAndParametersByName)
{
    Rig rig(0, 0, 1);
    const int synth = rig.synth->getModuleIndex();
    EXPECT_EQ(rig.paraMan->findModule("Synth"), synth);
    EXPECT_EQ(rig.paraMan->findModule("Synth"), synth); // found again after wrapping round
    EXPECT_EQ(rig.paraMan->findModule("Core"), rig.paraMan->getModuleIndex());
    EXPECT_EQ(rig.paraMan->findModule("Nothing"), -1);
    EXPECT_EQ(rig.paraMan->findModule("Current"), -1);
    rig.paraMan->setCurrentModule(synth);
    EXPECT_EQ(rig.paraMan->findModule("Selected"), synth);
    // "Selected" is answered from a setting, not by comparing names. It follows setCurrentModule
    // as well as this parameter, and the later change wins.
    rig.set(rig.core(AM_ParaMan::Core_SelMod), 2.0f);
    EXPECT_EQ(rig.paraMan->findModule("Selected"), 2);

    EXPECT_EQ(rig.paraMan->findParameterInModule(synth, "Mode"), rig.synthIndex(Mode));
    EXPECT_EQ(rig.paraMan->findParameterInModule(synth, "Cut"), rig.synthIndex(Cut));
    // SBase exists in the table but belongs to the manager, so the search has to stay within the
    // given module.
    EXPECT_EQ(rig.paraMan->findParameterInModule(synth, "SBase"), -1);
    EXPECT_EQ(rig.paraMan->findParameterInModule(99, "Mode"), -1);
}

TEST(ParaManState, VersionChangesAreAnnouncedUnlessQuiet)
{
    Rig rig(0, 0, 1);
    MessageProbe probe(rig.engine.host());
    rig.paraMan->setStateVersion(0x20200, false);
    rig.paraMan->setStateVersion(0x20200, false); // unchanged
    rig.paraMan->setStateVersion(0x20300, true);
    // One announcement from three calls: the second repeats the version and the third is quiet.
    // The quiet one still updates the record, as the next check shows.
    EXPECT_EQ(probe.versions, std::vector<int>{0x20200});
    EXPECT_EQ(rig.engine.info.versionNumber, 0x20300);
    EXPECT_EQ(rig.paraMan->getStateVersion(), 0x20300u);

    // Growing a meta text moves the parameter's pointer to the new buffer.
    rig.paraMan->allocateMetaText(100, 2000, 10);
    // Capacities round up to a multiple of 32: 100 becomes 128 and 2000 becomes 2016.
    EXPECT_EQ(rig.paraMan->getMetaCapacity(0), 128);
    EXPECT_EQ(rig.paraMan->getMetaCapacity(1), 2016);
    EXPECT_EQ(rig.paraMan->getParameterPointer(rig.core(AM_ParaMan::Core_MetaD)), rig.paraMan->getMetaText(1));
}

} // namespace
