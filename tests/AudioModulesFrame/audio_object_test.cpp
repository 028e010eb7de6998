/*
 * Checks the module tree on its own, with a test engine in place of the full audio manager: names,
 * memory layout, numbering, parameters, listener chains, activity, randomizing and shared memory.
 * Modules are linked into a tree and joined to the engine's host; numbering then goes by joining
 * order, while parameters, listeners and memory follow the tree. The order of calls matters: flags
 * and counts are configured before numberModules, and the parameter table is built after it and
 * before anything is randomized. State addresses exist only once memory has been assigned.
 */
#include "AudioModulesFrame/AM_AudioObject.h"

#include "test_audio_man.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using enginetest::Numbering;
using enginetest::TestAudioMan;
using enginetest::TestModule;

TEST(AudioObjectNames, ShortAndLongNamesInTheModuleTable)
{
    // The first field is the name given to the constructor; the other three are the expected full
    // name and the two table entries.
    struct Case {
        const char* name;
        const char* full;
        const char* shortName;
        const char* longName;
    };
    // The longest case shows the limits: 31 characters of the full name and 23 of the long name
    // survive, and "untitle" shows 7 for the short name. A null name becomes "untitled", and the
    // blank after the colon is optional.
    const Case cases[] = {
        {"MSEG1: MSEG1", "MSEG1: MSEG1", "MSEG1", "MSEG1"},
        {nullptr, "untitled", "untitle", "untitled"},
        {"untitled", "untitled", "untitle", "untitled"},
        {"main: Main Loop Circuit", "main: Main Loop Circuit", "main", "Main Loop Circuit"},
        {"X: a long name of thirty characters", "X: a long name of thirty charac", "X", "a long name of thirty c"},
        {"Env:NoBlank", "Env:NoBlank", "Env", "NoBlank"},
        // Latin-1 names end in a byte that would start a UTF-8 sequence: whole, they keep it.
        {"Caf\xE9: Caf\xE9", "Caf\xE9: Caf\xE9", "Caf\xE9", "Caf\xE9"},
    };
    for (const Case& c : cases) {
        TestAudioMan engine;
        auto* module = new TestModule(&engine, c.name);
        // Declared after the engine, so the module is destroyed first, while the engine it points
        // to still exists.
        std::unique_ptr<TestModule> owner(module);
        module->setHost(engine.host());
        Numbering n = enginetest::numberModules(engine);
        ASSERT_EQ(n.moduleTable.size(), 1u);
        EXPECT_STREQ(module->getName(), c.full);
        EXPECT_STREQ(n.moduleTable[0].shortName, c.shortName);
        EXPECT_STREQ(n.moduleTable[0].longName, c.longName);
        EXPECT_EQ(n.moduleTable[0].channels, -1); // never given a channel count
    }
}

TEST(AudioObjectNames, ModulationSourcesAreNamedAfterTheLongName)
{
    TestAudioMan engine;
    auto* two = new TestModule(&engine, "ENV1: Env");
    two->configure(0, 0, 1, 2, 0);
    auto* one = new TestModule(&engine, "LFO1: Lfo");
    one->configure(0, 0, 1, 1, 0);
    two->appendSibling(one);
    // Only the first module is held by the pointer; the second hangs from it as a sibling.
    std::unique_ptr<TestModule> owner(two);
    two->setHost(engine.host());
    Numbering n = enginetest::numberModules(engine);
    EXPECT_EQ(n.sourceCounter, 4); // index 0 is "none"
    // One entry for each index below the source counter: 1 + 2 + 1 = 4. The modules fill entries 1
    // to 3, and entry 0 keeps its zero bytes, so its name is empty.
    AM_ModSourceInfo table[4] = {};
    engine.sendMessage(0, AM_Message_FillModSourceTable, 0, table);
    // Several sources of one module are told apart by a number counted from 0; a single source
    // takes the bare long name.
    EXPECT_STREQ(table[1].name, "Env 0");
    EXPECT_STREQ(table[2].name, "Env 1");
    EXPECT_STREQ(table[3].name, "Lfo");
    EXPECT_EQ(table[3].kindFlags, 0xa0000);
    EXPECT_EQ(table[3].units, 1);
    EXPECT_STREQ(table[0].name, "");
}

// A tree: root(A) with children B, C; B with child D. Numbered in the order the modules joined the host.
struct Tree {
    // The engine comes first because members are destroyed in reverse order: the modules must go
    // before the engine they refer to.
    TestAudioMan engine;
    // The two numbers are the bytes of voice data and of state, before rounding.
    TestModule* a = new TestModule(&engine, "A: Root", 20, 8);
    TestModule* b = new TestModule(&engine, "B: Bee", 0, 20);
    TestModule* c = new TestModule(&engine, "C: Sea", 48, 0);
    TestModule* d = new TestModule(&engine, "D: Dee", 4, 4);
    // Holds the root only; the other modules belong to the tree once addModule has linked them.
    std::unique_ptr<TestModule> owner{a};

    Tree()
    {
        // The root joins the host first, so each addModule call joins its module at once. The
        // joining order is A, B, C, D, whereas a walk through the tree gives A, B, D, C; the tests
        // below rely on that difference.
        a->setHost(engine.host());
        a->addModule(b);
        a->addModule(c);
        b->addModule(d);
    }
};

TEST(AudioObjectMemory, SizesRoundTo16AndCopiesMultiply)
{
    TestAudioMan engine;
    TestModule module(&engine, "M: M", 20, 20);
    EXPECT_EQ(module.getTotalDataSize(), 32);
    EXPECT_EQ(module.getTotalStateSize(), 32);
    module.setCopies(2);
    // Rounding comes before multiplying: 20 becomes 32, and two copies take 64. Rounding 2 * 20 =
    // 40 instead would give 48.
    EXPECT_EQ(module.getTotalDataSize(), 64);
    EXPECT_EQ(module.getTotalStateSize(), 32); // state is not multiplied
}

TEST(AudioObjectMemory, EveryModuleGetsAlignedDisjointMemoryInOneBlock)
{
    Tree t;
    t.c->setCopies(2);
    // The list is static and shared by all tests, so entries from earlier ones have to go before
    // the order is compared.
    TestModule::initOrder().clear();
    size_t stateBytes = 0, dataBytes = 0;
    enginetest::Block block = enginetest::assignMemory(t.a, &t.engine.info, &stateBytes, &dataBytes);
    // State sizes 8, 20, 0 and 4 round to 16, 32, 0 and 16. In the next line C's 48 bytes of data
    // count twice, for its two copies.
    EXPECT_EQ(stateBytes, 16u + 32u + 0u + 16u);
    EXPECT_EQ(dataBytes, 32u + 0u + 96u + 16u);

    struct Span {
        uint8_t* start;
        size_t size;
    };
    std::vector<Span> spans;
    for (TestModule* m : {t.a, t.b, t.c, t.d}) {
        if (m->getStateSizeRounded() > 0)
            spans.push_back({m->state(), static_cast<size_t>(m->getStateSizeRounded())});
        if (m->getDataSize() > 0)
            spans.push_back({m->data(), static_cast<size_t>(m->getDataSize())});
    }
    std::set<uint8_t*> seen;
    for (const Span& s : spans) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.start) % 16, 0u);
        EXPECT_GE(s.start, block.get());
        EXPECT_LE(s.start + s.size, block.get() + stateBytes + dataBytes);
        for (const Span& other : spans) {
            if (&other != &s) {
                // Two ranges are disjoint when one ends at or before the start of the other;
                // touching ranges are allowed.
                EXPECT_TRUE(s.start + s.size <= other.start || other.start + other.size <= s.start);
            }
        }
    }
    EXPECT_EQ(static_cast<uint8_t*>(t.c->getVoiceData(1)), t.c->data() + 48);
    // A module's state is initialised after its children and its later siblings.
    EXPECT_EQ(TestModule::initOrder(), (std::vector<std::string>{"D: Dee", "C: Sea", "B: Bee", "A: Root"}));
}

TEST(AudioObjectNumbering, MessagesNumberModulesInJoiningOrder)
{
    Tree t;
    // The last two arguments are the numbers of modulation sources and trigger bits, so A has one
    // source and two triggers.
    t.a->configure(AM_ModuleFlag_Flagged, 0, 1, 1, 2);
    t.c->configure(0, 0, 1, 3, 1);
    t.d->configure(AM_ModuleFlag_Flagged, 0, 1, 0, 0);
    Numbering n = enginetest::numberModules(t.engine);
    EXPECT_EQ(n.moduleCounter, 4);
    EXPECT_EQ(n.modules, (std::vector<AM_AudioObject*>{t.a, t.b, t.c, t.d}));
    EXPECT_EQ(t.a->getFirstTriggerIndex(), 1);
    // A holds triggers 1 and 2, so C's single one is 3 and the counter stops at 4. Likewise A has
    // source 1 and C has 2 to 4, which leaves that counter at 5.
    EXPECT_EQ(t.c->getFirstTriggerIndex(), 3);
    EXPECT_EQ(n.triggerCounter, 4);
    EXPECT_EQ(t.a->getFirstModSourceIndex(), 1);
    EXPECT_EQ(t.c->getFirstModSourceIndex(), 2);
    EXPECT_EQ(n.sourceCounter, 5);
    EXPECT_EQ(t.a->getFlaggedIndex(), 0);
    EXPECT_EQ(t.b->getFlaggedIndex(), -1);
    EXPECT_EQ(t.d->getFlaggedIndex(), 1);
    // The table holds module indices, so D appears as 3, its place in joining order, although its
    // own flagged index is 1. An unflagged module has -1.
    EXPECT_EQ(n.flaggedTable, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(t.a->findByIndex(3), t.d);
    EXPECT_EQ(t.a->findByName("C: Sea"), t.c);
    // The search compares the full name; the short name alone finds nothing.
    EXPECT_EQ(t.a->findByName("C"), nullptr);
}

TEST(AudioObjectParameters, TreeIndexCountsOwnThenSubtreeThenSiblings)
{
    Tree t;
    t.a->addParameter("a0", k_continuous, 0, 1, 0);
    t.a->addParameter("a1", k_continuous, 0, 1, 0);
    t.b->addParameter("b0", k_integer, 0, 5, 2);
    t.d->addParameter("d0", k_continuous, 0, 1, 0);
    t.d->addParameter("d1", k_continuous, 0, 1, 0);
    t.c->addParameter("c0", k_continuous, 0, 1, 0);
    // The address checks below need state memory, and copyParameterInfo reports the module index
    // that the numbering in the next line assigns.
    enginetest::Block block = enginetest::assignMemory(t.a, &t.engine.info);
    enginetest::numberModules(t.engine);

    EXPECT_EQ(t.a->getNumParameters(false), 2);
    EXPECT_EQ(t.a->getNumParameters(true), 6);
    EXPECT_EQ(t.b->getNumParameters(true), 4); // b, its child d and its sibling c
    const char* order[] = {"a0", "a1", "b0", "d0", "d1", "c0"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(t.a->getParameterDescriptorInTree(i)->shortName, order[i]) << i;
    EXPECT_EQ(t.a->getParameterDescriptorInTree(-1), nullptr);
    EXPECT_EQ(t.a->getParameterDescriptorInTree(6), nullptr);
    // Tree index 3 is d0: two parameters of A and one of B come before it. As D's first parameter
    // it lies at the start of D's state.
    EXPECT_EQ(t.a->getParameterAddressInTree(3), t.d->state());
    EXPECT_EQ(t.a->getParameterAddressInTree(6), nullptr);

    AM_ParameterInfo info{};
    ASSERT_TRUE(t.a->copyParameterInfo(4, &info));
    EXPECT_STREQ(info.shortName, "d1");
    // Index 4 is D's second parameter, so the copy carries D's joining number 3 and local index 1.
    EXPECT_EQ(info.moduleIndex, 3);
    EXPECT_EQ(info.localIndex, 1);
    EXPECT_FALSE(t.a->copyParameterInfo(9, &info));
}

TEST(AudioObjectParameters, ValueReadsIntegersAsWholeNumbers)
{
    TestAudioMan engine;
    TestModule m(&engine, "M: M", 0, 16);
    m.addParameter("i", k_integer, 0, 10, 0);
    m.addParameter("f", k_continuous, 0, 10, 0);
    EXPECT_EQ(m.getParameterValue(0), 0.0f); // no memory yet: no address
    // The module has no voice data, so a null data pointer is enough here.
    uint8_t* data = nullptr;
    enginetest::Block block = enginetest::allocateZeroed(16);
    uint8_t* state = block.get();
    m.assignMemory(data, state, &engine.info);
    const int32_t seven = 7;
    const float half = 2.5f;
    // The raw integer bits go into state. Read as a float they would be a tiny number close to
    // zero, so 7.0 proves that the type of the parameter is taken into account.
    std::memcpy(m.state(), &seven, 4);
    std::memcpy(m.state() + 4, &half, 4);
    EXPECT_EQ(m.getParameterValue(0), 7.0f);
    EXPECT_EQ(m.getParameterValue(1), 2.5f);
}

TEST(AudioObjectParameters, SetParameterUsesTheGlobalIndexAndTellsTheHost)
{
    TestAudioMan engine;
    TestModule m(&engine, "M: M");
    // With 40 as the module's first global index, local parameter 2 becomes 42 for both the engine
    // and the host.
    m.setFirstParameterIndex(40);
    int notified = -1;
    engine.setHostCallback(
        [](int code, int value, void* user) {
            if (code == AM_HostNotify_ParameterChanged)
                *static_cast<int*>(user) = value;
            return 0;
        },
        &notified);
    m.setParameter(2, 0.5f);
    EXPECT_EQ(engine.setCalls, std::vector<int>{42});
    EXPECT_EQ(notified, 42);
}

TEST(AudioObjectChains, ListenersAreLinkedDepthFirst)
{
    Tree t;
    // B is left without listener flags, so the walk must pass through it to reach its child D.
    t.a->configure(AM_ModuleFlag_MidiListener, 0, 1, 0, 0);
    t.d->configure(AM_ModuleFlag_MidiListener | AM_ModuleFlag_VoiceListener, 0, 1, 0, 0);
    t.c->configure(AM_ModuleFlag_MidiListener | AM_ModuleFlag_VoiceListener, 0, 1, 0, 0);
    // Both heads start as null, so the last listener collected has no successor.
    AM_MidiEventList* midiHead = nullptr;
    AM_AudioObject* voiceHead = nullptr;
    t.a->collectMidiListeners(&midiHead);
    t.a->collectVoiceListeners(&voiceHead);

    t.c->midiResult = 9;
    // The event enters at the head and reaches each listener once; the 9 set on C, the last in the
    // chain, comes back to the caller.
    EXPECT_EQ(midiHead->dispatchMidiEvent(AM_MidiEvent_ModWheel, 0, 1.0f, 0.0f, 0), 9);
    EXPECT_EQ(t.a->midiTypes.size(), 1u);
    EXPECT_EQ(t.d->midiTypes.size(), 1u);
    EXPECT_EQ(t.c->midiTypes.size(), 1u);
    EXPECT_TRUE(t.b->midiTypes.empty());
    EXPECT_EQ(midiHead, static_cast<AM_MidiEventList*>(t.a));
    EXPECT_EQ(t.a->getNextMidiListener(), static_cast<AM_MidiEventList*>(t.d));
    EXPECT_EQ(t.d->getNextMidiListener(), static_cast<AM_MidiEventList*>(t.c));
    EXPECT_EQ(t.c->getNextMidiListener(), nullptr);

    EXPECT_EQ(voiceHead, t.d);
    t.d->voiceResult = 1;
    t.c->voiceResult = 2;
    // The results 1 and 2 give 2, so they are neither added nor combined bit by bit.
    EXPECT_EQ(voiceHead->passVoiceEvent(0, 1, 0.5f, 60.0f, &t.engine.info), 2);
    EXPECT_EQ(t.d->voiceEvents, std::vector<int>{1});
    EXPECT_EQ(t.c->voiceEvents, std::vector<int>{1});
    EXPECT_TRUE(t.a->voiceEvents.empty());
}

TEST(AudioObjectActivity, AlwaysActiveParentAndTriggerBits)
{
    Tree t;
    enginetest::numberModules(t.engine);
    EXPECT_TRUE(t.d->isActive(0));

    t.d->configure(AM_ModuleFlag_TriggerActive, 0, 1, 0, 2);
    // Numbering runs again because the module receives its first trigger index there, after its
    // bit count has changed.
    enginetest::numberModules(t.engine);
    const int first = t.d->getFirstTriggerIndex();
    EXPECT_FALSE(t.d->isActive(0));
    // D owns the bits first and first + 1. Either one may wake it, while first + 2 belongs to no
    // trigger of D and must have no effect.
    AM_setTriggerWordBit(t.engine.info.triggerWords, first + 1, true);
    EXPECT_TRUE(t.d->isActive(0));
    AM_setTriggerWordBit(t.engine.info.triggerWords, first + 2, true); // beyond its own bits
    AM_setTriggerWordBit(t.engine.info.triggerWords, first + 1, false);
    EXPECT_FALSE(t.d->isActive(0));
    t.d->setAlwaysActive(true);
    EXPECT_TRUE(t.d->isActive(0));
}

TEST(AudioObjectRandomize, IntegersWithAmountZeroKeepTheirValueOrDefault)
{
    TestAudioMan engine;
    TestModule m(&engine, "M: M");
    m.setHost(engine.host());
    m.addParameter("int", k_integer, 0, 100, 3);
    m.addParameter("cont", k_continuous, -1, 1, 0);
    m.addParameter("skip", k_integer, 0, 100, 0, AM_ParamFlag_ModulePresetOnly);
    m.addParameter("nost", k_continuous, 0, 1, 0, AM_ParamFlag_NoState);
    enginetest::numberModules(engine);
    engine.buildParameterTable(&m);
    // The starting values differ from the defaults 3, 0, 0 and 0, so a fall back to a default can
    // be seen.
    engine.values = {50.0f, 0.25f, 50.0f, 0.5f};

    for (int round = 0; round < 200; ++round) {
        m.randomize(0.0f);
        ASSERT_TRUE(engine.values[0] == 50.0f || engine.values[0] == 3.0f) << engine.values[0];
        // Back to 50, so that each round again starts from a value that is not the default.
        if (engine.values[0] == 3.0f)
            engine.values[0] = 50.0f;
        ASSERT_EQ(engine.values[1], 0.25f); // current + 0 x (random - current)
    }
    EXPECT_EQ(engine.values[2], 50.0f);
    EXPECT_EQ(engine.values[3], 0.5f);
    for (int idx : engine.setCalls)
        EXPECT_LT(idx, 2); // the flagged parameters were never set

    engine.setCalls.clear();
    bool changed = false;
    for (int round = 0; round < 50; ++round) {
        m.randomize(100.0f);
        ASSERT_GE(engine.values[0], 0.0f);
        ASSERT_LE(engine.values[0], 100.0f);
        // Truncation leaves the value unchanged only if it is a whole number.
        ASSERT_EQ(engine.values[0], static_cast<float>(static_cast<int>(engine.values[0])));
        ASSERT_GE(engine.values[1], -1.0f);
        ASSERT_LE(engine.values[1], 1.0f);
        // Neither the starting value nor the default counts as a change, so this needs a draw that
        // really came from the range.
        changed = changed || (engine.values[0] != 50.0f && engine.values[0] != 3.0f);
    }
    EXPECT_TRUE(changed);
}

TEST(AudioObjectRandomize, TreeRandomizesChildrenSiblingsThenItself)
{
    Tree t;
    t.a->addParameter("a", k_continuous, 0, 1, 0);
    t.b->addParameter("b", k_continuous, 0, 1, 0);
    t.c->addParameter("c", k_continuous, 0, 1, 0);
    t.d->addParameter("d", k_continuous, 0, 1, 0);
    enginetest::numberModules(t.engine);
    t.engine.buildParameterTable(t.a);
    // A first descends to B, B to its child D (2) and then its sibling C (3); B sets itself (1)
    // afterwards and A (0) comes last.
    t.a->randomizeTree(50.0f);
    // Global indices in tree order: a 0, b 1, d 2, c 3.
    EXPECT_EQ(t.engine.setCalls, (std::vector<int>{2, 3, 1, 0}));
}

TEST(AudioObjectSharedMemory, CreatesGrowsAndRefusesASecondRecord)
{
    TestAudioMan engine;
    TestModule owner(&engine, "O: O");
    TestModule user(&engine, "U: U");
    auto* buffer = static_cast<uint8_t*>(owner.getSharedMemory(8));
    ASSERT_NE(buffer, nullptr);
    // Marks the last byte, so the check after growing can tell a fresh zeroed buffer from one that
    // carried the old contents over.
    buffer[7] = 1;
    EXPECT_EQ(owner.getSharedMemory(4), buffer); // large enough: kept
    auto* bigger = static_cast<uint8_t*>(owner.getSharedMemory(64));
    EXPECT_EQ(bigger[7], 0);
    EXPECT_EQ(owner.getSharedMemoryRecord()->size, 64);

    // This module has no record yet, so it takes over the owner's and both point to the same one.
    user.setSharedMemory(owner.getSharedMemoryRecord());
    EXPECT_EQ(user.getSharedMemoryRecord(), owner.getSharedMemoryRecord());
    TestModule third(&engine, "T: T");
    // Asking for memory first gives the third module a record of its own, and a later
    // setSharedMemory then leaves that record in place.
    third.getSharedMemory(4);
    AM_SharedMemory* own = third.getSharedMemoryRecord();
    third.setSharedMemory(owner.getSharedMemoryRecord());
    EXPECT_EQ(third.getSharedMemoryRecord(), own);
}

TEST(AudioObjectReset, ResetTreeReachesEveryActiveModule)
{
    Tree t;
    // Modules are active by default, so one call on the root resets all four, without memory or
    // numbering having been assigned.
    t.a->resetTree();
    EXPECT_EQ(t.a->resets + t.b->resets + t.c->resets + t.d->resets, 4);
}

} // namespace
