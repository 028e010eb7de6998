// The path without block latency, the multichannel path and the level meters.

#include "audio_manager_test_product.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace amtest;

namespace {

// Fixed point of m = 0.97 * m + sqrt(0.03): the level at which the 3 % lost per update equals the
// amount added, 0.1732 / 0.03 = 5.77.
const float kDcMeter = static_cast<float>(std::sqrt(0.03) / (1.0 - 0.97)); // about 5.77

struct PathEngine {
    // setup() has to come before prepare(). pass is borrowed from the engine's own module list, so
    // it must not be used after this object is gone.
    explicit PathEngine(int channelsPerBus = 2) : engine(onePass(), 0, channelsPerBus)
    {
        engine.setup();
        engine.prepare();
        pass = engine.passes[0];
    }
    TestProduct engine;
    PassModule* pass = nullptr;
};

} // namespace

TEST(AudioManagerPaths, WithoutBlockLatencyTheOutputIsNotDelayed)
{
    PathEngine e;
    e.engine.setDebugFlag(1, 1);
    // Setting the flag again must change nothing: a second subtraction of 16 would leave the
    // latency at -16 instead of 0.
    e.engine.setDebugFlag(1, 1);
    EXPECT_EQ(e.engine.getPluginInfo()->latency, 0); // lowered by 16 once
    EXPECT_EQ(e.engine.getDebugFlag(1), 1);

    HostBuffers in(2, 128), out(2, 128);
    // Every sample has its own value and the channels differ in sign, so a shift by one frame or a
    // channel swap breaks the equality. Matching from frame 0 also relies on the reset in
    // prepare(), as without one the output gain ramps up from 0.
    for (int i = 0; i < 128; ++i) {
        in.data[0][i] = static_cast<float>(i + 1);
        in.data[1][i] = -static_cast<float>(i + 1);
    }
    e.engine.runBlock(in.ptr(), out.ptr(), 128);
    EXPECT_EQ(e.pass->subBlocks, (std::vector<int>{64, 64}));
    EXPECT_EQ(out.data[0], in.data[0]);
    EXPECT_EQ(out.data[1], in.data[1]);
    EXPECT_NE(e.engine.getProcessInfo()->channelLayoutRecord, nullptr);
}

TEST(AudioManagerPaths, WithoutBlockLatencyEveryHostSampleIsWritten)
{
    PathEngine e;
    e.engine.setDebugFlag(1, 1);
    HostBuffers in(2, 40), out(2, 40);
    for (int i = 0; i < 40; ++i)
        in.data[0][i] = in.data[1][i] = 0.5f + static_cast<float>(i);
    // The inputs run from 0.5 to 39.5, so a frame still at -99 was never written and a 0 would be
    // padding that leaked into the output.
    out.data[0].assign(40, -99.0f);
    out.data[1].assign(40, -99.0f);
    // Offset 35 lies past the first sub-block (frames 0 to 31), so the note belongs to the second
    // one, index 1.
    e.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, 35);
    e.engine.runBlock(in.ptr(), out.ptr(), 40);
    // Two whole groups, then the last 8 samples as one group padded with silence.
    EXPECT_EQ(e.pass->subBlocks, (std::vector<int>{32, 16}));
    EXPECT_EQ(out.data[0], in.data[0]);
    EXPECT_EQ(out.data[1], in.data[1]);
    ASSERT_EQ(e.pass->events.size(), 1u);
    EXPECT_EQ(e.pass->events[0].subBlock, 1);
}

TEST(AudioManagerPaths, MultichannelPathKeepsTheLatencyOnEveryChannel)
{
    PathEngine e(4);
    // 100 is 6 groups of 16 plus 4 frames, so host blocks end inside a group and the remainder has
    // to carry over correctly.
    const int frames = 100;
    HostBuffers in(4, frames), out(4, frames);
    std::vector<std::vector<float>> heard(4);
    for (int block = 0; block < 4; ++block) {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < frames; ++i)
                in.data[c][i] = static_cast<float>((block * frames + i + 1) * (c + 1));
        e.engine.runBlock(in.ptr(), out.ptr(), frames, 4);
        for (int c = 0; c < 4; ++c)
            heard[c].insert(heard[c].end(), out.data[c].begin(), out.data[c].end());
    }
    for (int c = 0; c < 4; ++c) {
        for (int t = 0; t < 4 * frames; ++t) {
            // Time runs across all four blocks: t = 16 must give the first input sample, 1 * (c +
            // 1). The largest value, 1600, is exact in a float, so no tolerance is needed.
            const float expected = t < 16 ? 0.0f : static_cast<float>((t - 16 + 1) * (c + 1));
            ASSERT_EQ(heard[c][t], expected) << "channel " << c << " t " << t;
        }
    }
}

// After a meter read a full-scale DC input drives the meter to sqrt(0.03) / (1 - 0.97); a channel without a host
// pointer shows -1.
TEST(AudioManagerPaths, LevelMetersConvergeOnFullScaleDc)
{
    for (bool multichannel : {false, true}) {
        PathEngine e(multichannel ? 4 : 2);
        if (!multichannel)
            e.engine.setDebugFlag(1, 1);
        // Both cases end on an index with no host channel, 2 or 3, which is the one read as
        // getInputMeter(channels) below.
        const int channels = multichannel ? 3 : 2; // in the multichannel case position 3 has no pointer
        HostBuffers in(channels, 64), out(channels, 64);
        for (auto& channel : in.data)
            channel.assign(64, 1.0f);
        e.engine.getInputMeter(0);
        // Even with one update per block the remaining error is 5.77 * 0.97^500, about 1.4e-6,
        // well inside the 1e-3 tolerance.
        for (int block = 0; block < 500; ++block) {
            e.engine.runBlock(in.ptr(), out.ptr(), 64, channels);
            e.engine.getOutputMeter(0);
        }
        EXPECT_NEAR(e.engine.getInputMeter(0), kDcMeter, 1e-3f) << multichannel;
        EXPECT_NEAR(e.engine.getInputMeter(1), kDcMeter, 1e-3f) << multichannel;
        EXPECT_NEAR(e.engine.getOutputMeter(0), kDcMeter, 1e-3f) << multichannel;
        EXPECT_EQ(e.engine.getInputMeter(channels), -1.0f) << multichannel;
        EXPECT_EQ(e.engine.getOutputMeter(15), -1.0f) << multichannel;
        EXPECT_EQ(e.engine.getOutputMeter(16), -1.0f) << multichannel;
        EXPECT_EQ(e.engine.getInputMeter(-1), -1.0f) << multichannel;
    }
}

TEST(AudioManagerPaths, MetersStopWithoutFurtherReads)
{
    struct Case {
        bool multichannel;
        int updatingBlocks;
    } cases[] = {{false, 1000}, {true, 2000}};
    for (const Case& c : cases) {
        PathEngine e(c.multichannel ? 4 : 2);
        if (!c.multichannel)
            e.engine.setDebugFlag(1, 1);
        HostBuffers in(2, 16), out(2, 16);
        in.data[0].assign(16, 1.0f);
        e.engine.getInputMeter(0);
        // Stopping one block short pins the exact length: the counter must still be positive here
        // and reach 0 with the next block.
        for (int block = 0; block < c.updatingBlocks - 1; ++block)
            e.engine.runBlock(in.ptr(), out.ptr(), 16);
        EXPECT_GT(e.engine.getMeterRequestCounter(), 0);
        e.engine.runBlock(in.ptr(), out.ptr(), 16);
        EXPECT_EQ(e.engine.getMeterRequestCounter(), 0) << c.multichannel;
        // Silence now: the meters keep their values because nobody reads them.
        in.data[0].assign(16, 0.0f);
        // A running meter losing 3 % per block would fall from 5.77 to about 4.26 in these ten
        // blocks, far outside the tolerance below.
        for (int block = 0; block < 10; ++block)
            e.engine.runBlock(in.ptr(), out.ptr(), 16);
        const float frozen = e.engine.getInputMeter(0); // this read restarts the meters
        EXPECT_NEAR(frozen, kDcMeter, 1e-3f) << c.multichannel;
        e.engine.runBlock(in.ptr(), out.ptr(), 16);
        EXPECT_LT(e.engine.getInputMeter(0), frozen);
    }
}

TEST(AudioManagerPaths, SmallMeterValuesReadAsZeroWithoutBlockLatency)
{
    PathEngine e;
    e.engine.setDebugFlag(1, 1);
    HostBuffers in(2, 16), out(2, 16);
    in.data[0].assign(16, 1.0f);
    e.engine.getInputMeter(0);
    e.engine.runBlock(in.ptr(), out.ptr(), 16);
    in.data[0].assign(16, 0.0f);
    // Decay alone cannot give the exact zero expected below: 0.173 * 0.97^600 is still about 2e-9,
    // which a float can hold. The read in each pass keeps the meter updating.
    for (int block = 0; block < 600; ++block) {
        e.engine.runBlock(in.ptr(), out.ptr(), 16);
        e.engine.getInputMeter(0);
    }
    EXPECT_EQ(e.engine.getInputMeter(0), 0.0f);
}
