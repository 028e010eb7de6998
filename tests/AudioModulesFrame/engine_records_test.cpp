/*
 * Checks four small engine pieces in isolation: trigger flags packed into two floats, the linked
 * chain of MIDI listeners, the random generator and the host callback. The trigger tests look at
 * raw float bits, since flags share a word with the float's exponent. The other tests observe
 * effects through a log, a second engine or a struct handed over as user pointer.
 */
#include "AudioModulesFrame/AM_EngineRecords.h"

#include "test_audio_man.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

TEST(TriggerWords, IndexMapsToWordAndBit)
{
    struct Case {
        int index;
        int word; // -1: the index has no bit
        uint32_t bit;
    };
    // Each word carries 23 flags, the mantissa bits of a float, and indices start at 1: index 24
    // is the first past word 0, so it lands in word 1, bit 0.
    const Case cases[] = {{1, 0, 1u << 0},  {23, 0, 1u << 22}, {24, 1, 1u << 0},
                          {46, 1, 1u << 22}, {0, -1, 0},        {47, -1, 0}};
    for (const Case& c : cases) {
        float words[2] = {1.0f, 1.0f};
        AM_setTriggerWordBit(words, c.index, true);
        const uint32_t w0 = std::bit_cast<uint32_t>(words[0]);
        const uint32_t w1 = std::bit_cast<uint32_t>(words[1]);
        // 0x3F800000 is the bit pattern of 1.0f, so this also proves that the other word and the
        // exponent stay untouched.
        EXPECT_EQ(w0, c.word == 0 ? (0x3F800000u | c.bit) : 0x3F800000u) << c.index;
        EXPECT_EQ(w1, c.word == 1 ? (0x3F800000u | c.bit) : 0x3F800000u) << c.index;
        EXPECT_EQ(AM_isTriggerBitSet(words, c.index), c.word >= 0) << c.index;
        AM_setTriggerWordBit(words, c.index, false);
        EXPECT_FALSE(AM_isTriggerBitSet(words, c.index)) << c.index;
        EXPECT_EQ(words[0], 1.0f);
        EXPECT_EQ(words[1], 1.0f);
    }
}

TEST(TriggerWords, AlwaysReadAsAFloatBetweenOneAndTwo)
{
    // Starting from zero shows that setting a bit also supplies the exponent of 1.0f; mantissa
    // bits alone would read as a tiny denormal.
    float words[2] = {0.0f, 0.0f}; // a zeroed block
    for (int index = 1; index <= 46; ++index)
        AM_setTriggerWordBit(words, index, true);
    EXPECT_GE(words[0], 1.0f);
    EXPECT_LT(words[0], 2.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(words[1]), 0x3FFFFFFFu);
    EXPECT_TRUE(AM_isTriggerBitSet(words, 24));
    EXPECT_FALSE(AM_isTriggerBitSet(words, 47));
}

struct Listener : AM_MidiEventList {
    explicit Listener(std::vector<int>& log, int id) : log(log), id(id) {}
    int receiveMidiEvent(int type, int index, float, float, uint32_t) override
    {
        // Packs listener, type and index into one number: listener 1 with type 1 and index 2 logs
        // 112.
        log.push_back(id * 100 + type * 10 + index);
        return id;
    }
    std::vector<int>& log;
    int id;
};

TEST(MidiEventList, DispatchWalksTheChainAndReturnsTheLastResult)
{
    std::vector<int> log;
    Listener a(log, 1), b(log, 2), c(log, 3);
    a.nextMidiListener = &b;
    b.nextMidiListener = &c;
    EXPECT_EQ(a.dispatchMidiEvent(AM_MidiEvent_Controller, 2, 0.5f, 0.0f, 0), 3);
    EXPECT_EQ(log, (std::vector<int>{112, 212, 312}));
    EXPECT_EQ(c.dispatchMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, 0), 3); // end of the chain: its own
}

TEST(AudioManRandom, EveryInstanceDrawsTheSameSequenceInRange)
{
    enginetest::TestAudioMan first;
    enginetest::TestAudioMan second;
    float low = 1.0f;
    float high = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const float a = first.getRandom(-3.0f, 5.0f);
        ASSERT_EQ(a, second.getRandom(-3.0f, 5.0f));
        ASSERT_GE(a, -3.0f);
        ASSERT_LT(a, 5.0f);
        low = std::min(low, a);
        high = std::max(high, a);
    }
    // Each tail is 0.5 of a range 8 wide, so an even spread puts about 125 of the 2000 draws in
    // it.
    EXPECT_LT(low, -2.5f); // spread over the range, not stuck
    EXPECT_GT(high, 4.5f);
}

TEST(AudioManHostCallback, PassesCodeValueAndUserPointer)
{
    enginetest::TestAudioMan engine;
    EXPECT_EQ(engine.callHostCallback(AM_HostNotify_ParameterChanged, 7), 0); // none registered
    struct Seen {
        int code = -1, value = -1;
    } seen;
    engine.setHostCallback(
        [](int code, int value, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->code = code;
            s->value = value;
            return 42;
        },
        &seen);
    EXPECT_EQ(engine.callHostCallback(AM_HostNotify_PageChanged, 5), 42);
    // The field started at -1, so 0 can only come from the callback.
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.value, 5);
}

} // namespace
