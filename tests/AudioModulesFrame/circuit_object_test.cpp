/*
 * Drives an AM_CircuitObject on a test engine and checks its parameters, run list, fades,
 * modulation slots, controller smoothing and channel splitting. Rig holds the engine, the circuit
 * and the buffers: modules are added first, setUp then numbers them and hands out memory, and run
 * sends one sub-block through the circuit's callback. Both sides meet in the engine's process
 * info, where the tests put input and modulation values and read back audio and controller
 * buffers. SwitchRig and SlotRig extend Rig with modules whose effect can be computed by hand.
 */
#include "AudioModulesFrame/AM_CircuitObject.h"

#include "test_audio_man.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using enginetest::TestAudioMan;
using enginetest::TestModule;

constexpr int kChannels = 10;

// A circuit of 10 channels on its own engine, with block, scratch and modulation buffers in the process info.
struct Rig {
    // The engine is declared first because the circuit's constructor takes its address; it is also
    // destroyed last, after the circuit.
    TestAudioMan engine;
    AM_CircuitObject* circuit = new AM_CircuitObject(&engine, "main: Main Loop Circuit", kChannels, 0);
    // Initialised from the raw pointer, so it has to stay declared after circuit; the tests use
    // the raw pointer and this member frees the object.
    std::unique_ptr<AM_CircuitObject> owner{circuit};
    std::vector<float> modBuffers;
    // 64 samples per channel, one channel after the other: room for 4 groups of 16 samples.
    std::vector<float> block = std::vector<float>(64 * kChannels, 0.0f);
    std::vector<float> scratch = std::vector<float>(64 * kChannels, 0.0f);
    enginetest::Block memory;
    AM_ProcessInfo& info = engine.info;

    Rig() { circuit->setHost(engine.host()); }

    TestModule* add(const char* name, int32_t flags = 0, int channels = 1)
    {
        auto* module = new TestModule(&engine, name, 16, 16);
        module->configure(flags, 0, channels, 0, 0);
        // A refused module still belongs to the caller, so it is deleted here and the test gets
        // null; an accepted one is not freed by the rig.
        if (!circuit->addModule(module)) {
            delete module;
            return nullptr;
        }
        return module;
    }

    // Numbering, buffers and memory, as the audio manager's set-up does it. extraBuffers: modulation buffers
    // beyond the tree's own, for slot sources.
    void setUp(int extraBuffers = 0)
    {
        // Numbering comes first because its trigger count sizes the modulation buffers, and
        // assignMemory comes last because it is given the filled process info. Modules added after
        // this would have neither number nor memory.
        enginetest::Numbering n = enginetest::numberModules(engine);
        info.modBufferCount = n.triggerCounter + extraBuffers;
        // A modulation buffer holds 16 control steps. The extra buffers lie at the end, behind
        // those counted by the numbering.
        modBuffers.assign(static_cast<size_t>(16 * info.modBufferCount), 0.0f);
        info.modBuffers = modBuffers.data();
        info.blockBuffer = block.data();
        info.scratchBuffer = scratch.data();
        info.scratchChannels = kChannels;
        info.mainChannels = kChannels;
        info.sampleRate = 44100.0f;
        info.invSampleRate = 1.0f / 44100.0f;
        memory = enginetest::assignMemory(circuit, &info);
    }

    // One sub-block through the circuit's callback, as the engine calls it.
    void run(int groups = 4, int first = 0)
    {
        // The circuit is itself called like a module, through a run record made afresh for the
        // call. The callback is fetched each time, so no test depends on one kept by the rig.
        AM_ModuleRunRecord record;
        record.voiceData = circuit->getVoiceData(0);
        record.state = circuit->getStateMemory();
        record.module = circuit;
        record.callback = circuit->getProcessCallback(&info);
        // The callback takes the first group and the group count by address. first + groups must
        // not exceed 4, or the run would leave the 64-sample block.
        record.callback(&first, &groups, &record, &info);
    }

    // switchNumber counts only the switchable modules, in the order they were added: with a plain
    // A before a switchable B, switch 0 belongs to B. The call goes through parameterChanged,
    // since it is the change that starts the fade.
    void setSwitch(int switchNumber, float value)
    {
        int index = circuit->getFirstSwitchIndex() + switchNumber;
        circuit->parameterChanged(&index, &value, nullptr);
    }

    // Valid only after setUp, which assigns the trigger index and the buffers. The tests use k = 0
    // to 3 for mod wheel, pitch bend, breath and expression.
    float* controllerBuffer(int k) { return info.modBuffers + 16 * (circuit->getFirstTriggerIndex() + k); }
};

TEST(CircuitSetup, RefusesModulesNeedingMoreChannels)
{
    Rig r;
    // 12 channels do not fit into 10. The counts below show that the refused module leaves neither
    // a child nor a run record behind.
    EXPECT_EQ(r.add("W: Wide", 0, 12), nullptr);
    EXPECT_NE(r.add("F: Fits", 0, 10), nullptr);
    EXPECT_EQ(r.circuit->getNumChildren(), 1);
    EXPECT_EQ(r.circuit->getNumRunRecords(), 1);
    EXPECT_EQ(r.circuit->getFirstChildModule()->getNumChannels(), kChannels); // the circuit's count is handed on
}

TEST(CircuitSetup, RemoveStandardParametersReturnsThreeThenZero)
{
    Rig r;
    EXPECT_EQ(r.circuit->getNumParameters(false), 3);
    EXPECT_EQ(r.circuit->removeStandardParameters(), 3);
    EXPECT_EQ(r.circuit->removeStandardParameters(), 0);
    EXPECT_EQ(r.circuit->getNumParameters(false), 0);
}

TEST(CircuitParameters, LayoutNamesAndAddresses)
{
    Rig r;
    static const AM_ValueName routes[3] = {"serial", "parallel", "split"};
    r.circuit->enableRouting(3);
    r.circuit->setRoutingNames(routes);
    r.add("MSEG1: MSEG1", AM_ModuleFlag_Switchable);
    r.add("Plain: P");
    r.add("LongName: L", AM_ModuleFlag_Switchable);
    r.circuit->enableSyncTrigger();
    r.circuit->enableSyncTrigger(); // a second call adds nothing

    struct Expect {
        const char* shortName;
        const char* longName;
        int type;
        float max;
        float def;
        uint32_t flags;
    };
    // In index order: three standard parameters, the routing, one switch for each switchable
    // module, the sync trigger. The plain module gets no switch. Three routes give a maximum of 2,
    // and a switch takes its name from the text before the colon, cut to six characters, so
    // "LongName" becomes "LongNa".
    const Expect expected[] = {
        {"CcOp", "Output", k_continuous, 200, 100, 0x7},
        {"RnDm", "Random", k_continuous, 100, 10, 0x403},
        {"RnDmB", "Randomize", k_integer, 1, 0, 0x1480},
        {"CrcR", "Circuit Routing", k_integer, 2, 0, 0x84},
        {"#MSEG1", "Active MSEG1", k_integer, 1, 1, 0x884},
        {"#LongNa", "Active LongNa", k_integer, 1, 1, 0x884},
        {"CiTr", "Sync Trigger", k_integer, 1, 1, 0x2104},
    };
    ASSERT_EQ(r.circuit->getNumParameters(false), 7);
    // Copies taken before setUp are compared byte for byte afterwards, so the descriptors have to
    // be final before memory is assigned.
    std::vector<AM_ParameterInfo> before;
    for (int i = 0; i < 7; ++i)
        before.push_back(*r.circuit->getParameterDescriptor(i));
    EXPECT_EQ(r.circuit->getParameterDescriptor(7), nullptr);

    r.setUp();
    for (int i = 0; i < 7; ++i) {
        const AM_ParameterInfo* p = r.circuit->getParameterDescriptor(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, &before[static_cast<size_t>(i)], sizeof *p), 0) << i;
        EXPECT_STREQ(p->shortName, expected[i].shortName);
        EXPECT_STREQ(p->longName, expected[i].longName);
        EXPECT_EQ(p->type, expected[i].type);
        EXPECT_EQ(p->minValue, 0.0f);
        EXPECT_EQ(p->maxValue, expected[i].max);
        EXPECT_EQ(p->defaultValue, expected[i].def);
        EXPECT_EQ(p->flags, expected[i].flags);
        EXPECT_EQ(p->index, i);
        EXPECT_NE(r.circuit->getParameterAddress(i), nullptr);
    }
    const AM_ValueName* names = nullptr;
    // The return value is the number of names; a parameter without value names gives 0.
    EXPECT_EQ(r.circuit->getValueNames(3, &names), 3);
    EXPECT_STREQ(names[2], "split");
    EXPECT_EQ(r.circuit->getValueNames(0, &names), 0);

    // The Active switches point at the records of their modules.
    AM_CircuitState* state = r.circuit->getCircuitState();
    // The table is ordered by switch, its entries hold record indices: the second switch leads to
    // record 2 because the plain module occupies record 1.
    EXPECT_EQ(state->activeTable[0].recordIndex, 0);
    EXPECT_EQ(state->activeTable[1].recordIndex, 2);
    // Parameter 5 is the second switch, as the switches start at index 4.
    EXPECT_EQ(r.circuit->getParameterAddress(5), &state->activeTable[1].value);
}

TEST(CircuitParameters, OutputDrivesTheGain)
{
    Rig r;
    // The gain is 1 even before the parameter has memory.
    EXPECT_EQ(r.circuit->getOutputGain(), 1.0f);
    r.setUp();
    EXPECT_EQ(r.circuit->getOutputGain(), 1.0f);
    auto* output = static_cast<float*>(r.circuit->getParameterAddress(0));
    *output = 200.0f;
    // The gain is the Output value divided by 100, read from parameter memory: writing there is
    // enough, without a parameterChanged call.
    EXPECT_EQ(r.circuit->getOutputGain(), 2.0f);
}

TEST(CircuitParameters, RoutingAndRandomizeReachTheEngine)
{
    Rig r;
    r.circuit->enableRouting(2);
    TestModule* m = r.add("M: M");
    m->addParameter("x", k_continuous, 0, 1, 0.5f);
    r.setUp();
    r.engine.buildParameterTable(r.circuit);

    int index = r.circuit->getRoutingIndex();
    float value = 1.0f;
    r.circuit->parameterChanged(&index, &value, nullptr);
    EXPECT_EQ(r.engine.routedCircuit, r.circuit);
    EXPECT_EQ(r.engine.routedValue, 1);

    index = 2; // Randomize
    value = 1.0f;
    r.circuit->parameterChanged(&index, &value, nullptr);
    // Only the module's parameter moves: a circuit with standard parameters does not randomise its own.
    EXPECT_EQ(r.engine.setCalls, std::vector<int>{r.engine.findParameterIndex(m->getModuleIndex(), 0)});
}

TEST(CircuitRun, ModulesRunInRunListOrder)
{
    Rig r;
    r.add("A: A");
    r.add("B: B");
    r.add("C: C");
    r.setUp();
    // The log is shared by all test modules, so it has to be emptied before each run that is to be
    // checked.
    TestModule::runOrder().clear();
    r.run();
    EXPECT_EQ(TestModule::runOrder(), (std::vector<std::string>{"A: A", "B: B", "C: C"}));

    // Length 0 empties the list that set-up filled in the order of adding. Each successful
    // setModule then appends one entry, found by module name, with its input and output offset.
    r.circuit->setRunListLength(0);
    EXPECT_TRUE(r.circuit->setModule("C: C", 2, 3));
    EXPECT_FALSE(r.circuit->setModule("nobody", 0, 0)); // the run list stays as it is
    EXPECT_TRUE(r.circuit->setModule("A: A", 0, 0));
    TestModule::runOrder().clear();
    r.run();
    EXPECT_EQ(TestModule::runOrder(), (std::vector<std::string>{"C: C", "A: A"}));
    // Records keep the order of adding whatever the run list says, so C is still record 2.
    EXPECT_EQ(r.circuit->getRunRecord(2)->inputOffset, 2);
    EXPECT_EQ(r.circuit->getRunRecord(2)->outputOffset, 3);

    EXPECT_TRUE(r.circuit->setModule("B: B", 0, 0));
    EXPECT_FALSE(r.circuit->setModule("A: A", 0, 0)); // the list holds one entry per record
    EXPECT_EQ(r.circuit->getCircuitState()->runListLength, 3);
}

// The circuit keeps what one walk of its run list called for the sub-blocks after it: each kind of change shows on
// the very next sub-block.
TEST(CircuitRun, KeptRunFollowsEachChangeOnTheNextSubBlock)
{
    using Order = std::vector<std::string>;
    Rig r;
    r.add("A: A");
    TestModule* b = r.add("B: B", AM_ModuleFlag_Switchable);
    r.setUp();
    const auto runOnce = [&r] {
        TestModule::runOrder().clear();
        r.run();
        return TestModule::runOrder();
    };
    // Run twice: the first call walks the run list, the second has to get the same result from
    // what was kept.
    EXPECT_EQ(runOnce(), (Order{"A: A", "B: B"}));
    EXPECT_EQ(runOnce(), (Order{"A: A", "B: B"}));

    r.circuit->setRunListLength(1);
    EXPECT_EQ(runOnce(), (Order{"A: A"}));
    r.circuit->setRunListLength(0);
    r.circuit->setModule("B: B", 0, 0);
    r.circuit->setModule("A: A", 0, 0);
    EXPECT_EQ(runOnce(), (Order{"B: B", "A: A"}));

    // A new callback, and the old one back.
    static int otherRuns = 0;
    // The lambda captures nothing, so that it converts to a plain function pointer; that is why
    // its counter is static. It does not write to the run log, so B disappears from the order
    // while otherRuns counts it.
    b->callback = [](int*, int*, AM_ModuleRunRecord*, AM_ProcessInfo*) { ++otherRuns; };
    // Changing the module's callback is not enough: the circuit runs the pointer in its record
    // until this message makes it fetch the callback again.
    r.engine.sendMessage(0, AM_Message_RefreshProcessCallbacks, b->getModuleIndex(), b);
    EXPECT_EQ(runOnce(), (Order{"A: A"}));
    EXPECT_EQ(runOnce(), (Order{"A: A"}));
    EXPECT_EQ(otherRuns, 2);
    b->callback = nullptr;
    r.engine.sendMessage(0, AM_Message_RefreshProcessCallbacks, b->getModuleIndex(), b);
    EXPECT_EQ(runOnce(), (Order{"B: B", "A: A"}));

    // The switch: B fades out over 511 groups (still run), then is left out; switched on, it runs again at once.
    r.setSwitch(0, 0.0f);
    // 511 groups at 4 per sub-block are 127 full sub-blocks and one with 3 groups, 128 in all.
    for (int i = 0; i < 128; ++i) // the last of these runs the last 3 groups of the fade
        EXPECT_EQ(runOnce(), (Order{"B: B", "A: A"}));
    EXPECT_EQ(runOnce(), (Order{"A: A"}));
    EXPECT_EQ(runOnce(), (Order{"A: A"}));
    r.setSwitch(0, 1.0f);
    EXPECT_EQ(runOnce(), (Order{"B: B", "A: A"}));
}

// A switchable module that writes 1.0 over input 0.0: the circuit's output is then the wet gain itself.
struct SwitchRig : Rig {
    TestModule* module;
    int runs = 0;

    SwitchRig()
    {
        module = add("FX: Effect", AM_ModuleFlag_Switchable);
        // The lambda captures this, so a SwitchRig must stay where it was built and not be copied.
        module->process = [this](TestModule&, int first, int count, AM_ModuleRunRecord& record, AM_ProcessInfo& i) {
            ++runs;
            float* out = i.blockBuffer + 64 * record.outputOffset;
            for (int s = first * 16; s < (first + count) * 16; ++s)
                out[s] = 1.0f;
        };
        setUp();
    }

    // Runs groups (<= 4) with a silent input and returns the circuit's output of those samples.
    std::vector<float> step(int groups)
    {
        // The circuit works in place in the block: without clearing, the last output would be the
        // next dry input and the result would no longer equal the wet gain.
        std::fill(block.begin(), block.begin() + 64, 0.0f);
        run(groups);
        return std::vector<float>(block.begin(), block.begin() + groups * 16);
    }

    // The groups left in the fade, unpacked from the state word that also holds the Active bit.
    // Record 0 is the rig's only module.
    int counter() { return AM_runCounter(circuit->getRunRecord(0)->stateWord); }
    int32_t word() { return circuit->getRunRecord(0)->stateWord; }
};

TEST(CircuitActiveSwitch, SwitchingOffFadesOver8176Samples)
{
    SwitchRig r;
    EXPECT_EQ(r.step(4)[63], 1.0f);
    r.setSwitch(0, 0.0f);
    EXPECT_EQ(r.word() & AM_RunState_Active, 0);
    EXPECT_EQ(r.counter(), 511);

    int samples = 0;
    float previous = 1.0f;
    while (r.counter() > 0) {
        // Steps of 4 while they fit, then the rest: 127 steps of 4 groups and one of 3. This makes
        // the sample count exact, 511 * 16 = 8176.
        const std::vector<float> out = r.step(r.counter() >= 4 ? 4 : r.counter());
        for (float v : out) {
            // The small tolerance allows for rounding; apart from that, no sample may rise above
            // the one before it, even across sub-blocks.
            ASSERT_LE(v, previous + 1e-6f); // falls steadily from wet to dry
            ASSERT_GE(v, -1e-6f);
            previous = v;
        }
        samples += static_cast<int>(out.size());
    }
    EXPECT_EQ(samples, 8176);
    // The last faded sample is close to dry but not yet there; only the next sub-block is fully
    // dry.
    EXPECT_NEAR(previous, 0.0f, 1.0f / 511.0f);
    EXPECT_GT(previous, 0.0f);

    const int runsBefore = r.runs;
    EXPECT_EQ(r.step(4)[0], 0.0f); // dry
    EXPECT_EQ(r.runs, runsBefore); // the module is no longer run
    EXPECT_FALSE(r.circuit->isActive(r.module->getModuleIndex()));
    EXPECT_FALSE(r.module->isActive(0));
}

TEST(CircuitActiveSwitch, SwitchingBackContinuesFromTheMirroredPosition)
{
    SwitchRig r;
    r.setSwitch(0, 0.0f);
    std::vector<float> out;
    for (int i = 0; i < 25; ++i)
        out = r.step(4);
    // 25 steps of 4 groups took 100 off 511.
    EXPECT_EQ(r.counter(), 411);
    const float lastOff = out.back();
    EXPECT_NEAR(lastOff, 411.0f / 511.0f, 1.5f / (511.0f * 16.0f));

    r.setSwitch(0, 0.0f); // the same value changes nothing
    EXPECT_EQ(r.counter(), 411);
    EXPECT_EQ(r.module->resets, 0);

    r.setSwitch(0, 1.0f);
    // The counter is mirrored, 511 - 411 = 100. Fading out, the gain is 411 / 511; fading in, it
    // is 1 - 100 / 511, the same value, so the turn makes no jump.
    EXPECT_EQ(r.counter(), 100);
    EXPECT_EQ(r.word() & AM_RunState_Active, 1);
    EXPECT_EQ(r.module->resets, 1); // switched on: starts clean
    const float firstOn = r.step(4)[0];
    EXPECT_NEAR(firstOn, 1.0f - 100.0f / 511.0f, 1e-6f);
    // One sample moves the gain by 1 / (511 * 16), so the tolerance allows one and a half samples'
    // worth of change.
    EXPECT_NEAR(firstOn, lastOff, 1.5f / (511.0f * 16.0f)); // no jump
    // With the step above these make 104 groups, more than the 100 left, so the counter must also
    // stop at 0.
    for (int i = 0; i < 25; ++i)
        r.step(4);
    EXPECT_EQ(r.counter(), 0);
    EXPECT_EQ(r.step(4)[0], 1.0f);
    EXPECT_TRUE(r.circuit->isActive(r.module->getModuleIndex()));
}

TEST(CircuitActiveSwitch, LinkedModulesSwitchAlong)
{
    Rig r;
    TestModule* lead = r.add("L: Lead", AM_ModuleFlag_Switchable);
    TestModule* follower = r.add("F: Follow");
    // The follower has no switch of its own; it takes over the lead's state together with the full
    // 511-group fade.
    lead->linked = {follower};
    r.setUp();
    r.setSwitch(0, 0.0f);
    EXPECT_EQ(r.circuit->getRunRecord(1)->stateWord & AM_RunState_Active, 0);
    EXPECT_EQ(AM_runCounter(r.circuit->getRunRecord(1)->stateWord), 511);
    EXPECT_EQ(follower->resets, 0);

    float value = 1.0f;
    // Only the lead is switchable, so the index after the first switch belongs to no switch.
    int beyond = r.circuit->getFirstSwitchIndex() + 1;
    r.circuit->parameterChanged(&beyond, &value, nullptr); // logged and ignored
    EXPECT_EQ(r.circuit->getRunRecord(0)->stateWord & AM_RunState_Active, 0);
}

// A module whose parameter "x" (state word 0) is a modulation target; it notes the value it sees while running.
struct SlotRig : Rig {
    TestModule* target;
    // Three slots for one target module. Both count pointers share one array and both lists name
    // the slots in the same order, so the A and B sets describe the same routing.
    std::vector<AM_MatrixSlot> slots = std::vector<AM_MatrixSlot>(3);
    int32_t counts[1] = {0};
    int32_t listA[3] = {0, 1, 2};
    int32_t listB[3] = {0, 1, 2};
    std::vector<float> seen;
    int sourceBuffer = 0;

    SlotRig()
    {
        target = add("T: Target");
        target->addParameter("x", k_continuous, 0, 20, 10);
        target->process = [this](TestModule&, int, int, AM_ModuleRunRecord&, AM_ProcessInfo&) {
            seen.push_back(*x());
        };
        // A second module later in the run list sees the same modulated value.
        add("R: Reader")->process = [this](TestModule&, int, int, AM_ModuleRunRecord&, AM_ProcessInfo&) {
            seen.push_back(*x());
        };
        // Two extra buffers: sourceBuffer feeds the slots, and the one after it serves as the via
        // source.
        setUp(2);
        sourceBuffer = info.modBufferCount - 2;
        *x() = 10.0f;
        info.matrixSlots = slots.data();
        info.matrixSlotCount = 3;
        info.flaggedModuleCount = 1;
        info.slotCountsA = counts;
        info.slotListsA = listA;
        info.slotCountsB = counts;
        info.slotListsB = listB;
    }

    float* x() { return static_cast<float*>(target->getParameterAddress(0)); }

    // The depth is in percent of the parameter's range. Slots have to be filled from 0 upwards,
    // because the count set at the end covers all slots up to this one.
    void route(int slot, float depth, int source, float sourceValue, int via = 0, float viaDepth = 0)
    {
        AM_MatrixSlot& s = slots[static_cast<size_t>(slot)];
        s.target = 0;
        s.source = source;
        s.depth = depth;
        s.viaSource = via;
        s.viaDepth = viaDepth;
        s.targetAddress = x();
        s.minimum = 0.0f;
        s.maximum = 20.0f;
        // One percent of the range 0 to 20, so depth 50 with source 0.5 adds 50 * 0.5 * 0.2 = 5.
        s.rangePercent = 0.2f;
        info.modBuffers[16 * source + 15] = sourceValue; // the sub-block's last control step
        counts[0] = slot + 1;
    }
};

TEST(CircuitModulation, SlotsApplyBeforeTheRunAndComeOffAfterIt)
{
    struct Case {
        const char* what;
        float depth;
        float source;
        float viaDepth;
        float viaValue;
        float seen;
    };
    // All start from 10. Depth 100 would reach 30 and is held at 20; depth -100 would reach -10
    // and is held at 0. The via source scales the amount by 1 - viaDepth / 100 * (1 - viaValue):
    // with value 0, depth 100 leaves nothing, and depth 50 leaves half of 5, giving 12.5.
    const Case cases[] = {
        {"plain", 50, 0.5f, 0, 0, 15.0f},
        {"clamped at the maximum", 100, 1.0f, 0, 0, 20.0f},
        {"clamped at the minimum", -100, 1.0f, 0, 0, 0.0f},
        {"via at zero mutes", 50, 0.5f, 100, 0.0f, 10.0f},
        {"via half way", 50, 0.5f, 50, 0.0f, 12.5f},
    };
    for (const Case& c : cases) {
        SlotRig r;
        // Via source 0 stands for none in these cases, so the second extra buffer is named only
        // when a via depth is given.
        const int via = c.viaDepth != 0 ? r.sourceBuffer + 1 : 0;
        r.route(0, c.depth, r.sourceBuffer, c.source, via, c.viaDepth);
        if (via)
            r.info.modBuffers[16 * via + 15] = c.viaValue;
        r.run();
        r.run(); // applied afresh each sub-block, never on top of the last one
        // Two sub-blocks with two modules each. Entry 1 is the reader in the same sub-block; entry
        // 2 is the target in the next one, which would see 20 instead of 15 if the first change
        // had stayed.
        ASSERT_EQ(r.seen.size(), 4u) << c.what;
        EXPECT_FLOAT_EQ(r.seen[0], c.seen) << c.what;
        EXPECT_EQ(r.seen[1], r.seen[0]) << c.what;
        EXPECT_EQ(r.seen[2], r.seen[0]) << c.what;
        EXPECT_EQ(*r.x(), 10.0f) << c.what;
        EXPECT_EQ(r.slots[0].applied, 0) << c.what;
    }
}

TEST(CircuitModulation, TakenBackLastToFirstOnlyWhereTheValueIsStillThere)
{
    SlotRig r;
    r.route(0, 25, r.sourceBuffer, 1.0f); // 10 -> 15
    r.route(1, 10, r.sourceBuffer, 1.0f); // 15 -> 17
    r.run();
    EXPECT_FLOAT_EQ(r.seen.at(0), 17.0f);
    // Taking slot 1 back first restores 15, the value slot 0 had set, so slot 0 can then restore
    // 10. In the other order slot 0 would meet 17 and leave it alone.
    EXPECT_EQ(*r.x(), 10.0f);

    // The host sets the parameter while the module runs: its value stays.
    SlotRig host;
    host.route(0, 50, host.sourceBuffer, 0.5f);
    // The slot has set 15 when this writes 7. As 7 is not the slot's value it is left in place,
    // yet the slot still ends up marked as not applied.
    host.target->process = [&host](TestModule&, int, int, AM_ModuleRunRecord&, AM_ProcessInfo&) {
        *host.x() = 7.0f;
    };
    host.run();
    EXPECT_EQ(*host.x(), 7.0f);
    EXPECT_EQ(host.slots[0].applied, 0);
}

TEST(CircuitControllers, LargeJumpsArriveQuicklySmallOnesSlowly)
{
    Rig r;
    r.setUp();
    float* wheel = r.controllerBuffer(0);
    // A value no controller produces, so any write to the buffer would show.
    wheel[0] = -5.0f;
    r.run();
    EXPECT_EQ(wheel[0], -5.0f); // nothing to smooth: the buffer is left alone

    r.circuit->receiveMidiEvent(AM_MidiEvent_ModWheel, 0, 1.0f, 0.0f, 0);
    r.run();
    int steps = 0;
    while (steps < 16 && wheel[steps] != 1.0f)
        ++steps;
    EXPECT_LE(steps, 4); // 0 -> 1 within a few control steps
    EXPECT_GT(wheel[0], 0.0f);
    EXPECT_EQ(wheel[15], 1.0f);

    r.circuit->receiveMidiEvent(AM_MidiEvent_ModWheel, 0, 0.99f, 0.0f, 0);
    int subBlocks = 0;
    // The limit ends the loop should the value never arrive exactly.
    while (wheel[15] != 0.99f && subBlocks < 1000) {
        r.run();
        ++subBlocks;
    }
    EXPECT_GT(subBlocks * 16, 500); // 0.01 takes hundreds of control steps
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(wheel[i], 0.99f);

    // Pitch bend, breath and expression drive the other three sources.
    r.circuit->receiveMidiEvent(AM_MidiEvent_PitchBend, 0, -1.0f, 0.0f, 0);
    r.circuit->receiveMidiEvent(AM_MidiEvent_Controller, 2, 0.5f, 0.0f, 0);
    r.circuit->receiveMidiEvent(AM_MidiEvent_Controller, 11, 0.5f, 0.0f, 0);
    r.circuit->receiveMidiEvent(AM_MidiEvent_Controller, 7, 0.5f, 0.0f, 0); // not a source
    // 40 sub-blocks are 640 control steps, enough for these jumps to land exactly on their
    // targets.
    for (int i = 0; i < 40; ++i)
        r.run();
    EXPECT_EQ(r.controllerBuffer(1)[15], -1.0f);
    EXPECT_EQ(r.controllerBuffer(2)[15], 0.5f);
    EXPECT_EQ(r.controllerBuffer(3)[15], 0.5f);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(std::isfinite(r.controllerBuffer(k)[i]));
}

TEST(CircuitControllers, SourcesAreNamed)
{
    Rig r;
    AM_ModSourceInfo info{};
    const char* names[] = {"ModWhl", "PitchW", "Breath", "Xpress"};
    const int32_t kinds[] = {0x60000, 0x50001, 0x70000, 0x70000};
    for (int k = 0; k < 4; ++k) {
        // No setUp is needed: the descriptors do not depend on numbering or memory.
        r.circuit->getModSourceDescriptor(k, &info);
        EXPECT_STREQ(info.name, names[k]);
        EXPECT_EQ(info.kindFlags, kinds[k]);
        EXPECT_EQ(info.units, 1);
    }
    AM_CircuitObject sub(&r.engine, "sub: Sub", 2, 0);
    sub.getModSourceDescriptor(5, &info);
    // Index 5 lies beyond the four controllers; there the sub circuit's name is followed by the
    // index.
    EXPECT_STREQ(info.name, "sub: Sub 5");
    EXPECT_EQ(info.kindFlags, 0xa0000);
    r.circuit->getModSourceDescriptor(5, &info);
    // The circuit's name alone fills the 23 characters, so the index is lost.
    EXPECT_STREQ(info.name, "main: Main Loop Circuit"); // cut to the 23 characters the record holds
}

TEST(CircuitSplit, SplitModulesGetOneRecordPerChannelGroup)
{
    Rig r;
    // Set before the modules are added, since the copies are already counted before setUp runs.
    r.circuit->setSplitChannels(true);
    TestModule* pair = r.add("P: Pair", AM_ModuleFlag_Split, 2);
    TestModule* mono = r.add("M: Mono", AM_ModuleFlag_Switchable);
    // 10 channels in pairs make 5 copies; with the mono module that gives 6 records.
    EXPECT_EQ(pair->getCopies(), 5);
    EXPECT_EQ(r.circuit->getNumRunRecords(), 6);
    r.setUp();
    for (int k = 0; k < 5; ++k) {
        const AM_ModuleRunRecord* record = r.circuit->getRunRecord(k);
        EXPECT_EQ(record->module, pair);
        // The copies start at channels 0, 2, 4, 6 and 8, each with voice data of its own.
        EXPECT_EQ(record->inputOffset, 2 * k);
        EXPECT_EQ(record->voiceData, pair->getVoiceData(k));
    }
    EXPECT_EQ(r.circuit->getRunRecord(5)->module, mono);
    EXPECT_EQ(r.circuit->getRunRecord(5)->inputOffset, 0);
    EXPECT_EQ(r.circuit->getCircuitState()->activeTable[0].recordIndex, -1); // no switches when splitting
    // With no record behind the switch, the value changes nothing and the module stays active.
    r.setSwitch(0, 0.0f);
    EXPECT_EQ(r.circuit->getRunRecord(5)->stateWord & AM_RunState_Active, 1);
}

TEST(CircuitMessages, RefreshFetchesCallbacksAgain)
{
    Rig r;
    TestModule* a = r.add("A: A");
    TestModule* b = r.add("B: B");
    r.setUp();
    auto other = [](int*, int*, AM_ModuleRunRecord*, AM_ProcessInfo*) {};
    // Both modules get a new callback but only a is named in the first message, so record 1 has to
    // keep the old one.
    a->callback = other;
    b->callback = other;
    r.engine.sendMessage(0, AM_Message_RefreshProcessCallbacks, a->getModuleIndex(), a);
    EXPECT_EQ(r.circuit->getRunRecord(0)->callback, static_cast<AM_ProcessCallback>(other));
    EXPECT_EQ(r.circuit->getRunRecord(1)->callback, &TestModule::runLogged);
    // The last argument is the module's state here and the module itself above; the refresh works
    // with both.
    r.engine.sendMessage(0, AM_Message_RefreshProcessCallbacks, b->getModuleIndex(), b->state());
    EXPECT_EQ(r.circuit->getRunRecord(1)->callback, static_cast<AM_ProcessCallback>(other));
}

} // namespace
