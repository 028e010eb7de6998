// Block processing: sub-blocks and the 16-sample latency, the output gain, bad floats, the MIDI event queue,
// bypass and reset.

#include "audio_manager_test_product.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <immintrin.h>

using namespace amtest;

namespace {

// A set-up engine with one pass-through module, sample rate written and reset.
struct PassEngine {
    explicit PassEngine(int matrixSlots = 0) : engine(onePass(), matrixSlots)
    {
        engine.setup();
        engine.prepare();
        pass = engine.passes[0];
    }
    TestProduct engine;
    PassModule* pass = nullptr;
};

float signal(int t, int channel) { return static_cast<float>(t + 1) * (channel == 0 ? 1.0f : -0.5f); }

} // namespace

TEST(AudioManagerProcess, SubBlocksCarryAndPendingFollowTheHostBlocks)
{
    PassEngine e;
    HostBuffers in(2, 100), out(2, 100);
    e.engine.runBlock(in.ptr(), out.ptr(), 100);
    EXPECT_EQ(e.pass->subBlocks, (std::vector<int>{64, 48}));
    EXPECT_EQ(e.engine.getOutputCarryCount(), 12);
    EXPECT_EQ(e.engine.getPendingInputCount(), 4);
    EXPECT_EQ(e.engine.getProcessInfo()->groupsDone, 7);

    e.engine.runBlock(in.ptr(), out.ptr(), 10);
    EXPECT_EQ(e.pass->subBlocks.size(), 2u);
    EXPECT_EQ(e.engine.getOutputCarryCount(), 2);
    EXPECT_EQ(e.engine.getPendingInputCount(), 14);

    e.engine.runBlock(in.ptr(), out.ptr(), 0);
    EXPECT_EQ(e.pass->subBlocks.size(), 2u);
    EXPECT_EQ(e.engine.getOutputCarryCount(), 2);
}

// Output sample t is input sample t - 16, for every host block length and also when the host processes in place.
// The last run of lengths moves back and forth between blocks of whole sub-blocks with no carried output and the
// others, so each kind of block takes over from the other.
TEST(AudioManagerProcess, ACopyingTreeDelaysByExactly16Samples)
{
    const std::vector<int> runs[] = {{1}, {16}, {48}, {64}, {100}, {512}, {37},
                                     {16, 37, 64, 1, 10, 32, 48, 100, 12, 64, 16, 5, 11}};
    for (const std::vector<int>& run : runs) {
        for (bool inPlace : {false, true}) {
            PassEngine e;
            const int total = 2048;
            const int longest = *std::max_element(run.begin(), run.end());
            HostBuffers in(2, longest), out(2, longest);
            int t0 = 0;
            for (size_t next = 0; t0 < total; next = (next + 1) % run.size()) {
                const int blockLength = run[next];
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockLength; ++i)
                        in.data[c][i] = signal(t0 + i, c);
                e.engine.runBlock(in.ptr(), inPlace ? in.ptr() : out.ptr(), blockLength);
                float** result = inPlace ? in.ptr() : out.ptr();
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < blockLength; ++i) {
                        const int t = t0 + i;
                        const float expected = t < 16 ? 0.0f : signal(t - 16, c);
                        ASSERT_EQ(result[c][i], expected)
                            << "block " << blockLength << (inPlace ? " in place" : "") << " t " << t << " ch " << c;
                    }
                }
                t0 += blockLength;
            }
            EXPECT_EQ(e.engine.getOutputCarryCount() + e.engine.getPendingInputCount(), 16);
        }
    }
}

// The tree runs with flush-to-zero and denormals-are-zero, and the host's MXCSR (its exception flags included)
// comes back after the block: whether the host had those modes on already or not, and also where the tree raised
// flags or changed the rounding itself.
TEST(AudioManagerProcess, TheTreeRunsWithoutDenormalsAndTheHostsMxcsrComesBack)
{
    constexpr unsigned kModes = 0x8040;        // flush-to-zero, denormals-are-zero
    constexpr unsigned kFlags = 0x003F;        // the exception flags
    constexpr unsigned kTowardZero = 0x6000;   // rounding control
    const unsigned original = _mm_getcsr();
    for (unsigned host : {0x1F80u, 0x1F80u | kModes, 0x1F80u | kModes | kFlags, 0x1F80u | 0x20u | 0x8000u})
        for (bool treeChanges : {false, true}) {
            PassEngine e;
            unsigned seen = 0;
            e.pass->process = [&](int, int, AM_ProcessInfo&) {
                seen = _mm_getcsr();
                if (treeChanges)
                    _mm_setcsr(seen | kFlags | kTowardZero);
            };
            HostBuffers in(2, 16), out(2, 16);
            _mm_setcsr(host);
            e.engine.runBlock(in.ptr(), out.ptr(), 16);
            const unsigned after = _mm_getcsr();
            _mm_setcsr(original);
            EXPECT_EQ(seen & ~kFlags, (host | kModes) & ~kFlags) << std::hex << host << " " << treeChanges;
            EXPECT_EQ(after, host) << std::hex << host << " " << treeChanges;
        }
}

TEST(AudioManagerProcess, WithoutInputTheTreeHearsSilence)
{
    PassEngine e;
    HostBuffers out(2, 64);
    out.data[0].assign(64, 7.0f);
    e.engine.runBlock(nullptr, out.ptr(), 64);
    for (float x : out.data[0])
        EXPECT_EQ(x, 0.0f);
}

TEST(AudioManagerProcess, MonoOutputIsTheSumAtHalfGain)
{
    PassEngine e;
    HostBuffers in(2, 64);
    std::vector<float> mono(64, 0.0f);
    float* outputs[2] = {mono.data(), mono.data()};
    for (int i = 0; i < 64; ++i) {
        in.data[0][i] = 1.0f;
        in.data[1][i] = 3.0f;
    }
    e.engine.runBlock(in.ptr(), outputs, 64);
    e.engine.runBlock(in.ptr(), outputs, 64);
    // Gain 1.0 halved: (1 + 3) * 0.5, once the ramp toward the halved target has settled.
    e.engine.runBlock(in.ptr(), outputs, 64);
    EXPECT_NEAR(mono[63], 2.0f, 1e-3f);
}

TEST(AudioManagerProcess, AMissingChannelPointerFollowsTheOther)
{
    // Steady 16-sample blocks with a null channel pointer: a missing second input repeats the first, a single
    // output (either one) carries the mono sum at half gain.
    struct Case {
        bool input1, output0, output1;
    };
    const Case cases[] = {{false, true, true}, {true, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        PassEngine e;
        HostBuffers in(2, 16), out(2, 16);
        float* inputs[2] = {in.data[0].data(), c.input1 ? in.data[1].data() : nullptr};
        float* outputs[2] = {c.output0 ? out.data[0].data() : nullptr, c.output1 ? out.data[1].data() : nullptr};
        const int last = 240;
        for (int t0 = 0; t0 <= last; t0 += 16) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 16; ++i)
                    in.data[static_cast<size_t>(ch)][static_cast<size_t>(i)] = signal(t0 + i, ch);
            e.engine.runBlock(inputs, outputs, 16);
        }
        const bool mono = !c.output0 || !c.output1;
        const std::vector<float>& single = c.output0 ? out.data[0] : out.data[1];
        for (int i = 0; i < 16; ++i) {
            const int t = last + i - 16;
            const float left = signal(t, 0);
            const float right = c.input1 ? signal(t, 1) : left;
            const size_t at = static_cast<size_t>(i);
            if (mono) {
                const float expected = (left + right) * 0.5f;
                EXPECT_NEAR(single[at], expected, 1e-4f * std::fabs(expected)) << c.output0 << " " << i;
            } else {
                EXPECT_EQ(out.data[0][at], left) << i;
                EXPECT_EQ(out.data[1][at], right) << i;
            }
        }
    }
}

TEST(AudioManagerProcess, BadFloatsBecomeZeroBeforeTheGain)
{
    PassEngine e;
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), denormal, -0.0f};
    HostBuffers in(2, 64), out(2, 64);
    for (int i = 0; i < 64; ++i) {
        in.data[0][i] = bad[i % 5];
        in.data[1][i] = i % 2 ? bad[i % 5] : 0.25f;
    }
    e.engine.runBlock(in.ptr(), out.ptr(), 64);
    HostBuffers silence(2, 64);
    e.engine.runBlock(silence.ptr(), out.ptr(), 64);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) {
            const int t = i + 48; // input sample t arrives 16 samples later, in this second block at t - 48
            const float x = out.data[c][i];
            ASSERT_FALSE(std::isnan(x));
            ASSERT_TRUE(x == 0.0f || std::fpclassify(x) == FP_NORMAL) << x;
            if (t < 64 && (c == 0 || t % 2)) {
                EXPECT_EQ(x, 0.0f) << c << " " << i;
            }
        }
    }
    AM_flushInvalid(nullptr, 0);
}

// Host blocks that split a sub-block between the output and the carry at every position of a 4-sample vector: each
// bad float of the tree's output becomes exactly zero, each good one comes through.
TEST(AudioManagerProcess, BadFloatsBecomeZeroAtEveryHostBlockSize)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::denorm_min(), -0.0f};
    constexpr int kFrames = 160;
    for (const int block : {64, 16, 13, 7, 6, 5, 3, 1}) {
        PassEngine e;
        std::vector<float> stream[2];
        int t = 0;
        while (t < kFrames) {
            const int n = std::min(block, kFrames - t);
            HostBuffers in(2, n), out(2, n);
            for (int i = 0; i < n; ++i) {
                const int k = t + i;
                in.data[0][i] = k % 3 == 0 ? bad[k % 4] : 0.5f;
                in.data[1][i] = k % 5 == 1 ? bad[k % 4] : -0.25f;
            }
            e.engine.runBlock(in.ptr(), out.ptr(), n);
            for (int c = 0; c < 2; ++c)
                stream[c].insert(stream[c].end(), out.data[c].begin(), out.data[c].end());
            t += n;
        }
        for (int k = 16; k < kFrames; ++k) {
            const int source = k - 16; // the 16 samples of latency
            const bool bad0 = source % 3 == 0;
            const bool bad1 = source % 5 == 1;
            const float x0 = stream[0][static_cast<size_t>(k)];
            const float x1 = stream[1][static_cast<size_t>(k)];
            if (bad0)
                ASSERT_EQ(std::bit_cast<uint32_t>(x0), 0u) << "block " << block << " frame " << k;
            else
                ASSERT_EQ(std::fpclassify(x0), FP_NORMAL) << "block " << block << " frame " << k;
            if (bad1)
                ASSERT_EQ(std::bit_cast<uint32_t>(x1), 0u) << "block " << block << " frame " << k;
            else
                ASSERT_EQ(std::fpclassify(x1), FP_NORMAL) << "block " << block << " frame " << k;
        }
    }
}

TEST(AudioManagerProcess, FlushHelpersTestTheExponent)
{
    alignas(16) float v[8] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, std::numeric_limits<float>::denorm_min(),
                              -2.5f, -std::numeric_limits<float>::infinity(), 1.2e-38f, 1e30f, -0.0f};
    alignas(16) float w[8];
    std::memcpy(w, v, sizeof v);
    AM_flushInvalid(v, 8);
    AM_flushInvalid4(w, 2);
    const float expected[8] = {0.0f, 1.0f, 0.0f, -2.5f, 0.0f, 1.2e-38f, 1e30f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(v[i], expected[i]) << i;
        EXPECT_EQ(w[i], expected[i]) << i;
        EXPECT_FALSE(std::signbit(v[i]) && v[i] == 0.0f) << i; // +0, never -0
        EXPECT_FALSE(std::signbit(w[i]) && w[i] == 0.0f) << i;
    }
    // Runs of four vectors and a rest, with the exponent's edges: largest finite and smallest normal kept, the
    // negative NaN and denormal flushed, as the one-value helper does.
    using limits = std::numeric_limits<float>;
    const float edges[20] = {limits::max(),         -limits::max(),      limits::min(),       -limits::min(),
                             -limits::quiet_NaN(),  -limits::denorm_min(), limits::infinity(), 0.0f,
                             1.0f,                  -1.0f,               3e-38f,              -limits::signaling_NaN(),
                             0x1p-149f * 3.0f,      1.17549421e-38f,     2.0f,                0.5f,
                             -limits::infinity(),   6e37f,               -0.0f,               1e-45f};
    alignas(16) float one[20];
    alignas(16) float four[20];
    std::memcpy(one, edges, sizeof edges);
    std::memcpy(four, edges, sizeof edges);
    AM_flushInvalid(one, 20);
    AM_flushInvalid4(four, 5);
    EXPECT_EQ(std::memcmp(one, four, sizeof one), 0);
    EXPECT_EQ(four[0], limits::max());
    EXPECT_EQ(four[3], -limits::min());
    EXPECT_EQ(four[5], 0.0f);
    EXPECT_EQ(four[13], 0.0f); // the largest denormal
}

TEST(AudioManagerProcess, OutputGainRampsToTheMainCircuitsOutput)
{
    TestProduct engine(onePass());
    engine.setup();
    AM_ProcessInfo* info = engine.getProcessInfo();
    info->sampleRate = 48000.0f;
    info->invSampleRateD = 1.0 / 48000.0;
    // Without a reset the gain starts at 0 and ramps up over the first block, one step per fresh sample.
    HostBuffers in(2, 256), out(2, 256);
    for (int c = 0; c < 2; ++c)
        in.data[c].assign(256, 1.0f);
    engine.runBlock(in.ptr(), out.ptr(), 256);
    EXPECT_EQ(out.data[0][15], 0.0f);
    EXPECT_FLOAT_EQ(out.data[0][16], 16.0f / 256.0f);
    EXPECT_FLOAT_EQ(out.data[0][255], 255.0f / 256.0f);

    // Output 200 % doubles the level; the parameter itself ramps over 50 sub-blocks (3200 samples).
    AM_ParameterInfo* output = engine.findParameter("main", "CcOp");
    ASSERT_NE(output, nullptr);
    engine.setParameterValue(output->index, 200.0f, false);
    for (int i = 0; i < 16; ++i)
        engine.runBlock(in.ptr(), out.ptr(), 256);
    EXPECT_NEAR(out.data[1][255], 2.0f, 1e-3f);
    engine.reset();
    EXPECT_FLOAT_EQ(engine.getCurrentGain(), 2.0f);
}

// The gain steps once per fresh sample over the samples it scales, which at host blocks that are not whole
// sub-blocks is not the host block: ramping from 0 to 1 and then down to 0.25 on a steady 1, it never passes its
// target, never turns back and arrives at every block size (it once overshot at blocks of 100 and grew without
// bound below 8).
TEST(AudioManagerProcess, OutputGainNeverPassesItsTargetAtAnyBlockSize)
{
    for (int block : {1, 3, 7, 8, 37, 100, 4000}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        TestProduct engine(onePass());
        engine.setup();
        AM_ProcessInfo* info = engine.getProcessInfo();
        info->sampleRate = 48000.0f;
        info->invSampleRateD = 1.0 / 48000.0;
        HostBuffers in(2, block), out(2, block);
        for (int c = 0; c < 2; ++c)
            in.data[c].assign(static_cast<size_t>(block), 1.0f);
        std::vector<float> heard;
        const auto play = [&](int frames) {
            for (int at = 0; at < frames; at += block) {
                engine.runBlock(in.ptr(), out.ptr(), block);
                heard.insert(heard.end(), out.data[0].begin(), out.data[0].end());
            }
        };
        play(8000); // up from 0 (no reset) to Output 100 %
        const size_t up = heard.size();
        AM_ParameterInfo* output = engine.findParameter("main", "CcOp");
        ASSERT_NE(output, nullptr);
        engine.setParameterValue(output->index, 25.0f, false);
        play(12000);
        for (size_t i = 1; i < heard.size(); ++i) {
            const float target = i < up ? 1.0f : 0.25f;
            const bool rising = i < up;
            ASSERT_TRUE(std::isfinite(heard[i])) << "frame " << i;
            // Never past the target; turning back and arriving within the float rounding of the running sum (a
            // few 1e-5 over a long block).
            if (rising) {
                ASSERT_LE(heard[i], target) << "frame " << i;
                ASSERT_GE(heard[i], heard[i - 1] - 1e-4f) << "frame " << i;
            } else {
                ASSERT_GE(heard[i], target) << "frame " << i;
                ASSERT_LE(heard[i], heard[i - 1] + 1e-4f) << "frame " << i;
            }
        }
        EXPECT_NEAR(heard[up - 1], 1.0f, 1e-4f);
        EXPECT_NEAR(heard.back(), 0.25f, 1e-4f);
    }
}

TEST(AudioManagerProcess, ResetTwiceBetweenBlocksWorksOnce)
{
    PassEngine e; // prepare() already reset once
    const int resets = e.pass->resets;
    e.engine.reset();
    e.engine.reset();
    EXPECT_EQ(e.pass->resets, resets);
    HostBuffers in(2, 32), out(2, 32);
    e.engine.runBlock(in.ptr(), out.ptr(), 32);
    e.engine.reset();
    EXPECT_EQ(e.pass->resets, resets + 1);
    EXPECT_EQ(e.engine.getOutputCarryCount(), 0);
    EXPECT_EQ(e.engine.getPendingInputCount(), 16);
}

TEST(AudioManagerProcess, BypassLeavesTheHostBuffersAlone)
{
    PassEngine e;
    HostBuffers in(2, 64), out(2, 64);
    out.data[0].assign(64, 9.0f);
    e.engine.setBypass(true);
    EXPECT_FALSE(e.engine.hasBypassParameter());
    e.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, 0);
    e.engine.runBlock(in.ptr(), out.ptr(), 64);
    EXPECT_TRUE(e.pass->subBlocks.empty());
    EXPECT_TRUE(e.pass->events.empty());
    EXPECT_EQ(out.data[0][10], 9.0f);
    e.engine.setBypass(false);
    e.engine.runBlock(in.ptr(), out.ptr(), 64);
    EXPECT_EQ(e.pass->subBlocks.size(), 1u);
}

TEST(AudioManagerProcess, SongPositionAndBarFlagAdvancePerSubBlock)
{
    PassEngine e;
    AM_ProcessInfo* info = e.engine.getProcessInfo();
    info->tempo = 120.0;
    // One bar of 4 beats at 120 bpm is 96000 samples at 48 kHz; start just before the bar line.
    info->songPosition = 4.0 - 100.0 / 24000.0;
    info->barStart = 0.0;
    HostBuffers in(2, 512), out(2, 512);
    e.engine.runBlock(in.ptr(), out.ptr(), 512);
    // Beats per 64-sample sub-block: 64 / 24000. The bar line falls in the second sub-block.
    EXPECT_EQ(e.pass->barFlags, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_NEAR(info->songPosition, 4.0 - 100.0 / 24000.0 + 512.0 / 24000.0, 1e-12);
    // Without swing the clock follows the song position.
    EXPECT_EQ(info->clockGate, 1.0f);
    EXPECT_EQ(info->clockPhase, 0.5);
    EXPECT_DOUBLE_EQ(info->clockPosition, info->songPosition);
    EXPECT_EQ(info->clockTempo, 120.0);
}

// With swing the clock counts steps from the restart position; a restart position beyond the song position is
// moved back by whole steps, however far it is.
TEST(AudioManagerProcess, SwingClockStepsBackToTheSongPosition)
{
    struct Case {
        double restart;
        double song;
        double expectedRestart;
    } cases[] = {{10.0, 2.0, 2.0}, {10.0, 2.3, 2.0}, {1e9, 0.25, 0.0}};
    for (const Case& c : cases) {
        PassEngine e;
        AM_ProcessInfo* info = e.engine.getProcessInfo();
        info->swing = 50.0f;
        info->clockRateIndex = 2; // 4 steps, the clock runs at 2 steps per quarter note
        info->clockRestartEnable = 1;
        info->clockRestartPosition = c.restart;
        info->songPosition = c.song;
        HostBuffers in(2, 64), out(2, 64);
        e.engine.runBlock(in.ptr(), out.ptr(), 64);
        EXPECT_DOUBLE_EQ(info->clockRestartPosition, c.expectedRestart) << c.restart;
        // One sub-block of 64 samples: x = (song - restart + beats) * 2.
        const double beats = 64.0 / 24000.0;
        const double x = (c.song - c.expectedRestart + beats) * 2.0;
        const double phase = x - std::floor(x);
        EXPECT_NEAR(info->clockPhase, phase, 1e-9);
        const double shaped = (0.5 * phase + 0.5) * phase;
        EXPECT_NEAR(info->shapedClockPhase, shaped, 1e-9);
        EXPECT_EQ(info->clockGate, shaped > 0.5 ? 1.0f : 0.0f);
        EXPECT_NEAR(info->clockPosition, std::floor(x) + shaped, 1e-9);
        EXPECT_GE(info->clockTempo, 1.0);
    }
}

TEST(AudioManagerProcess, ANoteGateRestartsTheClockWhenEnabled)
{
    PassEngine e;
    AM_ProcessInfo* info = e.engine.getProcessInfo();
    info->songPosition = 7.5;
    info->clockPosition = 3.0;
    info->clockRestartEnable = 0;
    e.engine.receiveMessage(nullptr, AM_Message_NoteGateOn, 0, nullptr);
    EXPECT_EQ(info->clockPosition, 3.0);
    info->clockRestartEnable = 1;
    e.engine.receiveMessage(nullptr, AM_Message_NoteGateOn, 0, nullptr);
    EXPECT_EQ(info->clockRestartPosition, 7.5);
    EXPECT_EQ(info->clockPosition, 0.0);
}

// ---------------------------------------------------------------------------------------------------------------
// MIDI events

TEST(AudioManagerEvents, EventsArriveInTheirSubBlockInOrder)
{
    PassEngine e;
    HostBuffers in(2, 100), out(2, 100);
    e.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 62.0f, 1.0f, 70);
    e.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, 5);
    e.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 61.0f, 1.0f, 5);
    e.engine.receiveMidiEvent(AM_MidiEvent_Pressure, -1, 0.5f, 0.0f, 0);
    e.engine.runBlock(in.ptr(), out.ptr(), 100);
    ASSERT_EQ(e.pass->events.size(), 4u);
    // Sorted by offset, equal offsets keep their order, all timed to the start of their sub-block.
    EXPECT_EQ(e.pass->events[0].type, AM_MidiEvent_Pressure);
    EXPECT_EQ(e.pass->events[1].value, 60.0f);
    EXPECT_EQ(e.pass->events[2].value, 61.0f);
    EXPECT_EQ(e.pass->events[3].value, 62.0f);
    EXPECT_EQ(e.pass->events[3].subBlock, 1);
    for (const SeenEvent& ev : e.pass->events)
        EXPECT_EQ(ev.offset, 0u);
    EXPECT_FLOAT_EQ(e.engine.getMidiActivity(), 0.97f);
}

TEST(AudioManagerEvents, LaterEventsAreRequeuedWithTheirOffsetReduced)
{
    PassEngine e;
    HostBuffers in(2, 100), out(2, 100);
    e.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, 200);
    e.engine.runBlock(in.ptr(), out.ptr(), 64); // consumes 64 frames
    EXPECT_TRUE(e.pass->events.empty());
    EXPECT_EQ(e.engine.getMidiEventQueue().writtenCount(), 1);
    e.engine.runBlock(in.ptr(), out.ptr(), 64); // offset now 136
    e.engine.runBlock(in.ptr(), out.ptr(), 64); // offset now 72
    EXPECT_TRUE(e.pass->events.empty());
    e.engine.runBlock(in.ptr(), out.ptr(), 100); // offset 8: first sub-block of this block
    ASSERT_EQ(e.pass->events.size(), 1u);
    EXPECT_EQ(e.pass->events[0].subBlock, 3);
    EXPECT_EQ(e.engine.getMidiEventQueue().writtenCount(), 0);
}

TEST(AudioManagerEvents, A3073rdEventIsDroppedWithTheLogLine)
{
    PassEngine e;
    LogCapture log;
    for (int i = 0; i < 3073; ++i)
        e.engine.receiveMidiEvent(AM_MidiEvent_Controller, 7, static_cast<float>(i), 0.0f, 3072 - i);
    EXPECT_TRUE(log.contains("BAD! difference between write and after-write pointer 0"));
    EXPECT_EQ(log.count("BAD! difference"), 1);
    HostBuffers in(2, 4096), out(2, 4096);
    e.engine.runBlock(in.ptr(), out.ptr(), 4096);
    ASSERT_EQ(e.pass->events.size(), 3072u);
    // Reverse offsets came out sorted: the last written first.
    EXPECT_EQ(e.pass->events.front().value, 3071.0f);
    EXPECT_EQ(e.pass->events.back().value, 0.0f);
    for (size_t i = 0; i + 1 < e.pass->events.size(); ++i)
        ASSERT_LE(e.pass->events[i].subBlock, e.pass->events[i + 1].subBlock);
}

TEST(AudioManagerEvents, RequeuedEventsCountTowardTheNextBuffer)
{
    PassEngine e;
    LogCapture log;
    for (int i = 0; i < 3000; ++i)
        e.engine.receiveMidiEvent(AM_MidiEvent_Controller, 1, 0.0f, 0.0f, 1000);
    HostBuffers in(2, 64), out(2, 64);
    e.engine.runBlock(in.ptr(), out.ptr(), 64); // all 3000 re-queued
    for (int i = 0; i < 100; ++i)
        e.engine.receiveMidiEvent(AM_MidiEvent_Controller, 1, 0.0f, 0.0f, 1000);
    EXPECT_EQ(log.count("BAD! difference"), 28);
    EXPECT_EQ(e.engine.getMidiEventQueue().writtenCount(), 3072);
}

TEST(AudioManagerEvents, SetParameterEventsActAtOnceAndNotesNeedAListener)
{
    {
        PassEngine e;
        AM_ParameterInfo* gain = e.engine.findParameter("Pass", "Gain");
        ASSERT_NE(gain, nullptr);
        e.engine.receiveMidiEvent(AM_MidiEvent_SetParameter, gain->index, 4.0f, 0.0f, 30);
        EXPECT_EQ(e.engine.getParameterValue(gain->index, false), 4.0f);
        EXPECT_EQ(e.engine.getMidiEventQueue().writtenCount(), 0);
        // Types outside the table are ignored altogether.
        for (int type : {-1, 5, 9})
            e.engine.receiveMidiEvent(type, 0, 1.0f, 0.0f, 0);
        EXPECT_EQ(e.engine.getMidiEventQueue().writtenCount(), 0);
        EXPECT_EQ(e.engine.getMidiActivity(), 0.0f);
    }
    {
        // Without MIDI listeners (the main circuit listens too, so no set-up here) nothing is queued.
        TestProduct engine;
        engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, 0);
        EXPECT_EQ(engine.getMidiEventQueue().writtenCount(), 0);
        EXPECT_EQ(engine.getMidiActivity(), 1.0f);
    }
}

TEST(AudioManagerEvents, TheSortIsStableForLongRanges)
{
    PassEngine e;
    // 700 events with offsets cycling 9..0: each offset's events must keep their writing order.
    for (int i = 0; i < 700; ++i)
        e.engine.receiveMidiEvent(AM_MidiEvent_Controller, i, 0.0f, 0.0f, 9 - i % 10);
    HostBuffers in(2, 16), out(2, 16);
    e.engine.runBlock(in.ptr(), out.ptr(), 16);
    ASSERT_EQ(e.pass->events.size(), 700u);
    // All ten offsets fall in the one sub-block; the order is by offset, then by index.
    int previousOffsetKey = -1;
    int previousIndex = -1;
    for (const SeenEvent& ev : e.pass->events) {
        const int offsetKey = 9 - ev.index % 10;
        if (offsetKey == previousOffsetKey) {
            ASSERT_GT(ev.index, previousIndex);
        } else {
            ASSERT_GT(offsetKey, previousOffsetKey);
        }
        previousOffsetKey = offsetKey;
        previousIndex = ev.index;
    }
}

// A writer thread and the audio thread share the queue: every event arrives exactly once and in writing order.
TEST(AudioManagerEvents, AWriterThreadAndTheAudioThreadShareTheQueue)
{
    PassEngine e;
    constexpr int kEvents = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kEvents; ++i) {
            while (e.engine.getMidiEventQueue().writtenCount() > 2000)
                std::this_thread::yield();
            e.engine.receiveMidiEvent(AM_MidiEvent_Controller, i, 0.0f, 0.0f, 0);
        }
        done.store(true);
    });
    HostBuffers in(2, 64), out(2, 64);
    while (!done.load() || e.engine.getMidiEventQueue().writtenCount() > 0)
        e.engine.runBlock(in.ptr(), out.ptr(), 64);
    e.engine.runBlock(in.ptr(), out.ptr(), 64);
    writer.join();
    ASSERT_EQ(e.pass->events.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(e.pass->events[static_cast<size_t>(i)].index, i);
}
