// Construction and set-up of the audio manager: defaults, module numbering, the engine memory block, the random
// generator and the plug-in name export.

#include "audio_manager_test_product.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace amtest;

TEST(AudioManagerSetup, DefaultsBeforeSetup)
{
    // No setup() is called in this test, so every value read here comes from construction alone:
    // no process info exists yet and the page is -1.
    TestProduct engine;
    AM_PluginInfo* plugin = engine.getPluginInfo();
    EXPECT_STREQ(plugin->nameAndVersion, "AM_Plugin");
    EXPECT_STREQ(plugin->productName, "AM_PluginComponent");
    EXPECT_EQ(plugin->inputBuses, 1);
    EXPECT_EQ(plugin->outputBuses, 1);
    // TestProduct's constructor writes its own channelsPerBus argument, 2 by default, so this
    // value comes from the test product.
    EXPECT_EQ(plugin->channelsPerBus, 2);
    EXPECT_EQ(plugin->latency, 16);
    EXPECT_GT(plugin->creationDate, 2020 * 65536);
    EXPECT_STREQ(engine.getHostName(), "unknown");
    EXPECT_EQ(engine.getProcessInfo(), nullptr);
    EXPECT_EQ(engine.getCurrentPage(), -1);
    ASSERT_NE(engine.getHost(), nullptr);
    EXPECT_STREQ(engine.getHost()->getName(), "AudioHost");
    EXPECT_EQ(engine.getHost()->getCapacity(), 100);

    engine.setHostName("Some Host");
    EXPECT_STREQ(engine.getHostName(), "Some Host");
    // A long name is cut on a character boundary.
    std::string longName(70, 'a');
    // 70 one-byte letters plus one two-byte character make 72 bytes; 63 remain, which with the
    // terminator fill 64 bytes.
    longName += "\xC3\xA9";
    engine.setHostName(longName.c_str());
    EXPECT_EQ(std::strlen(engine.getHostName()), 63u);
}

TEST(AudioManagerSetup, JoinsAGivenHost)
{
    // Declared outside the inner scope so that the host outlives the manager and can still be
    // counted after the manager's destructor has run.
    AM_ObjectHost host(50);
    {
        // TestProduct passes a null host, so a small subclass is needed to hand one in. It adds no
        // modules, which leaves the main circuit and the parameter manager.
        struct Joined : AM_AudioManager {
            explicit Joined(AM_ObjectHost* h) : AM_AudioManager(h, 10, 0) {}
        } engine(&host);
        EXPECT_EQ(engine.getHost(), &host);
        engine.setup();
        EXPECT_EQ(engine.getNumModules(), 2);
    }
    // Destroying the manager must take all of its objects out of a host it does not own.
    EXPECT_EQ(host.getCount(), 0);
}

TEST(AudioManagerSetup, NumbersModulesInTheOrderTheyJoined)
{
    // The builder runs from createModules during setup(), after the two built-in modules have
    // joined, so passes[0] becomes module 2.
    TestProduct engine([](TestProduct& p) {
        p.addPass("Env: Envelope", 2, 2);
        p.addPass("LFO1: LFO", 1, 1);
        p.addPass("untitled");
    });
    engine.setup();

    AM_ProcessInfo* info = engine.getProcessInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(engine.getNumModules(), 5);
    EXPECT_EQ(info->moduleCount, engine.getNumModules());

    // A name splits at its colon. Without one, the whole name is the long name and the short name
    // keeps its first seven characters.
    struct Expected {
        const char* shortName;
        const char* longName;
    } expected[] = {{"main", "Main Loop Circuit"}, {"PCore", "Core"}, {"Env", "Envelope"}, {"LFO1", "LFO"},
                    {"untitle", "untitled"}};
    for (int i = 0; i < 5; ++i) {
        const AM_ModuleInfo* entry = engine.getModuleInfo(i);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_STREQ(entry->shortName, expected[i].shortName) << i;
        EXPECT_STREQ(entry->longName, expected[i].longName) << i;
        EXPECT_EQ(entry->moduleIndex, i);
        EXPECT_EQ(info->modulePointers[i]->getModuleIndex(), i);
    }
    EXPECT_STREQ(engine.getModuleName(0), "main: Main Loop Circuit");
    EXPECT_STREQ(engine.getModuleName(2), "Env: Envelope");

    // Counters start at 1: the first source of the tree is source 1, index 0 names nothing. The main circuit has
    // 4 sources and 4 trigger bits of its own.
    EXPECT_EQ(info->modSourceCount, 1 + 4 + 2 + 1);
    EXPECT_EQ(engine.getNumModSources(), info->modSourceCount);
    EXPECT_EQ(info->modBufferCount, 1 + 4 + 2 + 1);
    EXPECT_EQ(engine.getMainCircuit()->getFirstModSourceIndex(), 1);
    // The main circuit takes sources 1 to 4 and PCore takes none, so Env starts at 5 and LFO1
    // would follow at 7.
    EXPECT_EQ(engine.passes[0]->getFirstModSourceIndex(), 5);
    EXPECT_EQ(info->flaggedModuleCount, 1);
    EXPECT_EQ(info->flaggedModules[0], 0);

    // Transport defaults and no host channels.
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->beatsPerBar, 4.0f);
    EXPECT_EQ(info->songPosition, 0.0);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(info->outputs[c], nullptr);
        EXPECT_EQ(info->inputs[c], nullptr);
    }
    // The MIDI chain runs through the main circuit and the three listening modules.
    int listeners = 0;
    for (AM_MidiEventList* l = info->midiListeners; l; l = l->getNextMidiListener())
        ++listeners;
    EXPECT_EQ(listeners, 4);
}

TEST(AudioManagerSetup, AProductWithoutModulesStillHasTheCircuitAndTheParameterManager)
{
    TestProduct engine;
    engine.setup();
    EXPECT_EQ(engine.getNumModules(), 2);
    EXPECT_STREQ(engine.getModuleName(1), "PCore: Core");
    EXPECT_EQ(engine.getModuleName(2), nullptr);
    EXPECT_EQ(engine.getModuleInfo(2), nullptr);
    EXPECT_EQ(engine.getModuleInfo(-1), nullptr);
    EXPECT_NE(engine.getParaMan(), nullptr);
    // A second set-up changes nothing.
    engine.setup();
    EXPECT_EQ(engine.getNumModules(), 2);
}

TEST(AudioManagerSetup, OneAlignedBlockHoldsTheRecordsAndAllModuleMemory)
{
    TestProduct engine([](TestProduct& p) { p.addPass("A: A", 1, 1); p.addPass("B: B"); }, 3);
    engine.setup();
    AM_ProcessInfo* info = engine.getProcessInfo();
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(info);
    const uint8_t* end = begin + engine.getEngineMemorySize();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(begin) % 16, 0u);

    // S is the slot count given to TestProduct and M the 10 it passes to the manager. F and B are
    // read back because they are known only after numbering.
    const size_t H = 2, M = 10, S = 3, F = static_cast<size_t>(info->flaggedModuleCount),
                 B = static_cast<size_t>(info->modBufferCount);
    const size_t state = static_cast<size_t>(engine.getMainCircuit()->getTotalStateSize());
    const size_t data = static_cast<size_t>(engine.getMainCircuit()->getTotalDataSize());
    // A lower bound, so padding may add more. Here the first product is (3 + 80 + 40) * 64 = 7872
    // bytes, B = 1 + 4 + 1 = 6 adds 408, and F = 1 adds 4 + 32.
    EXPECT_GE(engine.getEngineMemorySize(), sizeof(AM_ProcessInfo) + (S + 40 * H + 4 * M) * 64 + 68 * B + 4 * F +
                                                8 * (S + 1) * F + data + state + 256);

    auto inside = [&](const void* p, size_t bytes) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        return q >= begin && q + bytes <= end;
    };
    EXPECT_TRUE(inside(info->blockBuffer, 64 * sizeof(float) * M));
    EXPECT_TRUE(inside(info->modBuffers, 16 * sizeof(float) * B));
    EXPECT_TRUE(inside(info->matrixSlots, sizeof(AM_MatrixSlot) * S));
    // An unused slot has to read -1, which zeroed memory alone would not give.
    EXPECT_EQ(info->matrixSlots[0].target, -1);
    for (int i = 0; i < engine.getNumModules(); ++i) {
        AM_AudioObject* module = info->modulePointers[i];
        // A module without state or voice data has no range to check, so each kind is tested only
        // when its size is above zero.
        if (module->getStateSizeRounded() > 0) {
            EXPECT_TRUE(inside(module->getStateMemory(), static_cast<size_t>(module->getStateSizeRounded()))) << i;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(module->getStateMemory()) % 16, 0u) << i;
        }
        if (module->getDataSize() > 0) {
            EXPECT_TRUE(inside(module->getVoiceData(0), static_cast<size_t>(module->getDataSize()))) << i;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(module->getVoiceData(0)) % 16, 0u) << i;
        }
    }
}

// The generator as the original signed 32-bit arithmetic defines it, computed in 64 bits and wrapped.
static float referenceRandom(int32_t& s1, int32_t& s2, float min, float max)
{
    // Going through unsigned types reduces the value modulo 2^32 without signed overflow; 2^31,
    // for example, becomes -2^31.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
    // The product can reach 65535 * 36969 = 2422763415, beyond a signed 32-bit integer, hence the
    // 64-bit step. The shift of a negative s1 carries its sign into the sum.
    s1 = wrap(static_cast<int64_t>(s1 & 0xffff) * 36969 + (s1 >> 16));
    s2 = wrap(static_cast<int64_t>(s2 & 0xffff) * 18000 + (s2 >> 16));
    const uint32_t r = (static_cast<uint32_t>(s1) << 16) + static_cast<uint32_t>(s2);
    float u;
    // The low 23 bits become the mantissa under the exponent of 1.0, so u lies in [1, 2). Mantissa
    // bits 0x400000 give 1.5, hence 0.5 after the subtraction and 1.0 in the range -3 to 5.
    const uint32_t bits = (r & 0x007FFFFFu) | 0x3F800000u;
    std::memcpy(&u, &bits, 4);
    return min + (max - min) * (u - 1.0f);
}

TEST(AudioManagerSetup, EveryInstanceDrawsTheSameRandomSequence)
{
    TestProduct a;
    TestProduct b;
    int32_t s1 = 5687865;
    int32_t s2 = 0x3e174be;
    for (int i = 0; i < 200000; ++i) {
        const float x = a.getRandom(-3.0f, 5.0f);
        // The draws alternate between the instances, so a generator state shared by both would
        // make them differ at once.
        ASSERT_EQ(x, b.getRandom(-3.0f, 5.0f)) << i;
        ASSERT_EQ(x, referenceRandom(s1, s2, -3.0f, 5.0f)) << i;
        ASSERT_GE(x, -3.0f);
        // The largest fraction is 1 - 2^-23, which gives 5 - 2^-20, so the upper limit is never
        // reached.
        ASSERT_LT(x, 5.0f);
    }
}

TEST(AudioManagerSetup, PlugNameExportChecksItsIndex)
{
    LogCapture log;
    EXPECT_STREQ(getPlugName(0), "QDX2");
    EXPECT_TRUE(log.contains("getPlugName 0"));
    // Index 1 is already past the single name. An index out of range yields an empty string, which
    // EXPECT_STREQ tells apart from a null pointer.
    for (int index : {1, 2, -1, 1000000})
        EXPECT_STREQ(getPlugName(index), "") << index;
}
