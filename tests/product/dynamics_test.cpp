// The delay engine's dynamics units: slot placement, the gain curve, PeakComp and Maximize levels, the meter.

#include "delay_line_rig.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDX_Dynamics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace delaytest;

namespace {

// InfoRig gets this rate, and the release test turns seconds into frames with it. Both must use
// the same value, or the decay would be measured after the wrong time.
constexpr float kRate = 48000.0f;

// Fields not set here keep the defaults of QDX_DynamicsParams. The release test depends on that,
// because it counts on the default release.
QDX_DynamicsParams peakComp(float threshold, float compression)
{
    QDX_DynamicsParams p;
    p.mode = 1;
    p.threshold = threshold;
    p.compression = compression;
    p.attack = 0.0f; // 0.001 ms: the envelope jumps to the peak
    p.link = 1;
    return p;
}

// Feeds constant levels through `frames` frames: detector copy of (detL, detR), then the gain stage on the
// targets (tL, tR). Returns the last target samples.
std::pair<float, float> runConstant(QDX_DynamicsFunction gain, QDX_DynamicsParams& p, QDX_DynamicsUnit& unit,
                                    float detL, float detR, float tL, float tR, int frames = 20)
{
    // The rig is new on each call, but p and unit belong to the caller. Followers therefore carry
    // on from one call to the next, which lets a test charge the envelope in one run and watch it
    // fall in another.
    InfoRig rig(kRate);
    float l[16];
    float r[16];
    for (int f = 0; f < frames; ++f) {
        // Both buffers are refilled before each stage because the gain stage writes its result in
        // place. Without the refill the reduction would pile up from frame to frame.
        for (int i = 0; i < 16; ++i) {
            l[i] = detL;
            r[i] = detR;
        }
        qdxDetectorCopy(l, r, &p, &unit, &rig.info);
        for (int i = 0; i < 16; ++i) {
            l[i] = tL;
            r[i] = tR;
        }
        gain(l, r, &p, &unit, &rig.info);
    }
    // The last sample of the last frame is the most settled one. At least one frame is needed, as
    // l and r hold nothing before the loop.
    return {l[15], r[15]};
}

// PeakComp needs a copy slot for its source and a gain slot for its target, and the two are placed
// independently. Maximize gets a gain slot only, whatever its source.
TEST(Dynamics, SlotsFollowModeSourceAndTarget)
{
    const QDX_DynamicsFunction none = qdxDynamicsNone;
    const QDX_DynamicsFunction copy = qdxDetectorCopy;
    struct Row {
        int mode;
        int source;
        int target;
        QDX_DynamicsFunction preCopy, preGain, postCopy, postGain;
    };
    // Source or target 3 lands in the post slots, the lower values in the pre slots. With mode 1,
    // source 3 and target 2, the gain is in preGain while its detector copy is in postCopy.
    const Row rows[] = {
        {0, 3, 3, none, none, none, none},
        {1, 0, 1, copy, compPeakComp, none, none},
        {1, 3, 2, none, compPeakComp, copy, none},
        {1, 1, 3, copy, none, none, compPeakComp},
        {1, 3, 3, none, none, copy, compPeakComp},
        {2, 3, 0, none, compMaximize, none, none},
        {2, 0, 3, none, none, none, compMaximize},
        {9, 0, 0, none, compMaximize, none, none}, // clamped to Maximize
    };
    for (const Row& r : rows) {
        QDX_DynamicsParams p;
        p.mode = r.mode;
        p.peakSource = r.source;
        p.target = r.target;
        QDX_DynamicsCalls calls;
        qdxDynamicsSetup(&p, &calls);
        // The three numbers print without separators: 132 means mode 1, source 3, target 2.
        EXPECT_EQ(calls.preCopy, r.preCopy) << r.mode << r.source << r.target;
        EXPECT_EQ(calls.preGain, r.preGain) << r.mode << r.source << r.target;
        EXPECT_EQ(calls.postCopy, r.postCopy) << r.mode << r.source << r.target;
        EXPECT_EQ(calls.postGain, r.postGain) << r.mode << r.source << r.target;
    }
}

// Signal 1 is the first two 16-sample blocks of lines and signal 2 the last two. Signals 0 and 3
// are the pair, and so are out-of-range numbers such as -4 and 12. Only pointers are compared, so
// the buffers need no contents.
TEST(Dynamics, FramesOfEachSignal)
{
    float pairL[16];
    float pairR[16];
    float lines[64];
    float* l = nullptr;
    float* r = nullptr;
    const struct {
        int signal;
        float* left;
        float* right;
    } rows[] = {{0, pairL, pairR}, {1, lines, lines + 16}, {2, lines + 32, lines + 48}, {3, pairL, pairR},
                {-4, pairL, pairR}, {12, pairL, pairR}};
    for (const auto& row : rows) {
        qdxDynamicsFrames(row.signal, pairL, pairR, lines, &l, &r);
        EXPECT_EQ(l, row.left) << row.signal;
        EXPECT_EQ(r, row.right) << row.signal;
    }
}

// Inside the knee the reduction is slope * (level + 24)^2 / 24, so -18 with slope 0.5 gives 36 /
// 24 * 0.5 = 0.75 dB. From -12 up it is slope * (level + 18), so 0 with slope 0.75 gives 13.5 dB.
// At -12 both forms give 6 dB for slope 1, so the curve has no step there.
TEST(Dynamics, GainCurve)
{
    // Threshold -12: the knee runs from -24 to -12.
    struct Row {
        float level;
        float slope;
        float expectedDb;
    };
    const Row rows[] = {
        {-40, 1, 0},       {-24, 1, 0},         {-18, 0.5f, -36.0f / 24 * 0.5f},
        {-12, 1, -6},      {-12, 0.5f, -3},     {-6, 1, -12},
        {0, 0.75f, -13.5f}, {0, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(qdxDynamicsGainComputer(r.level, -12.0f, r.slope), r.expectedDb) << r.level << " " << r.slope;
}

TEST(Dynamics, PeakCompLevels)
{
    // A steady level through the linked compressor: out = in * gain(-reduction) * 10^(0.025 * makeUp).
    struct Row {
        const char* what;
        float threshold;
        float compression;
        int source;
        int target;
        float output;
        float inDb;
        float reductionDb;
        float makeUp; // the argument of the 0.025 exponent
        float meter;
    };
    // Compression 10 gives slope 1, 1 gives 0.5 and 0 gives 0. The knee middle lies 6 dB under the
    // threshold, so a 0 dB input at threshold -12 is reduced by 18 dB times the slope. A make-up
    // of 18 is 10^0.45, which is 9 dB, so the second row ends at -9 dB.
    const Row rows[] = {
        {"limit: 18 dB above the knee middle", -12, 10, 0, 1, 0, 0, 18, 0, 18},
        {"make-up -h c when detecting what it reduces", -12, 10, 1, 1, 0, 0, 18, 18, 18},
        {"no make-up for another source, output added", -12, 10, 0, 1, 6, 0, 18, 6, 18},
        {"ratio 2: half the slope", -12, 1, 0, 1, 0, 0, 9, 0, 9},
        {"compression 0: no reduction", -12, 0, 0, 1, 0, 0, 0, 0, 0},
        {"more than 12 dB below the threshold: untouched", 0, 10, 0, 1, 0, -30, 0, 0, 0},
        {"meter capped at 36", -96, 10, 0, 1, 0, 0, 102, 0, 36},
    };
    for (const Row& r : rows) {
        QDX_DynamicsParams p = peakComp(r.threshold, r.compression);
        p.peakSource = r.source;
        p.target = r.target;
        p.output = r.output;
        const float level = AM_math::dBToGain(r.inDb);
        QDX_DynamicsUnit unit{};
        const auto out = runConstant(compPeakComp, p, unit, level, level, level, level);
        const float expected =
            level * AM_math::dBToGain(-r.reductionDb) * std::pow(10.0f, 0.025f * r.makeUp);
        // The tolerance scales with the expected value. In the last row that is about 8e-6, and a
        // fixed 1e-4 would accept silence there.
        EXPECT_NEAR(out.first, expected, 1e-4f * expected) << r.what;
        EXPECT_EQ(out.first, out.second) << r.what;
        EXPECT_NEAR(p.gainReduction, r.meter, 0.01f) << r.what;
    }
}

// The quiet channel sits at -40 dB, under the knee that starts at -24, so unlinked it must pass
// unchanged. The meter then shows the larger reduction of the two channels, 18 dB, not an average.
TEST(Dynamics, UnlinkedChannelsAreReducedSeparately)
{
    QDX_DynamicsParams p = peakComp(-12, 10);
    p.link = 0;
    // The target must differ from the detected source. Otherwise a make-up gain would be added,
    // and the expected bare -18 dB would not hold.
    p.target = 1;
    const float quiet = AM_math::dBToGain(-40.0f);
    QDX_DynamicsUnit unit{};
    auto out = runConstant(compPeakComp, p, unit, 1.0f, quiet, 1.0f, quiet);
    EXPECT_NEAR(out.first, AM_math::dBToGain(-18.0f), 1e-4f);
    EXPECT_FLOAT_EQ(out.second, quiet);
    EXPECT_NEAR(p.gainReduction, 18.0f, 0.01f);

    p.link = 1; // linked: the loud channel sets both
    QDX_DynamicsUnit linked{};
    out = runConstant(compPeakComp, p, linked, 1.0f, quiet, 1.0f, quiet);
    EXPECT_NEAR(out.second, quiet * AM_math::dBToGain(-18.0f), 1e-6f);
}

TEST(Dynamics, PeakCompGainsFollowTheEnvelopeSampleBySample)
{
    // Each sample's gain comes from its own envelope: the follower, the level, the gain curve and the gain, one
    // sample at a time, give the unit's output bit for bit, through quiet passages, the knee and loud ones.
    InfoRig rig(kRate);
    // The fixed seed makes a failure repeatable. The generator is shared by both link settings, so
    // the second pass runs on different noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int link : {0, 1}) {
        QDX_DynamicsParams p = peakComp(-20, 4);
        p.attack = 3.0f;
        p.release = 6.0f;
        p.output = 2.0f;
        p.link = link;
        p.target = 1;
        QDX_DynamicsUnit unit{};
        // These start at zero like the followers of the fresh unit, and they live outside the
        // frame loop because the envelope carries over from frame to frame.
        float envelope[2] = {0.0f, 0.0f};
        for (int f = 0; f < 400; ++f) {
            // Levels from -60 to +6 dBFS and back, the right channel 10 dB under the left half of the time.
            const float level = AM_math::dBToGain(-60.0f + 66.0f * std::fabs(std::sin(0.02f * static_cast<float>(f))));
            const float right = f % 100 < 50 ? AM_math::dBToGain(-10.0f) : 1.0f;
            float detector[2][16];
            float target[2][16];
            for (int i = 0; i < 16; ++i) {
                detector[0][i] = level * noise(random);
                detector[1][i] = level * right * noise(random);
                target[0][i] = noise(random);
                target[1][i] = noise(random);
            }
            float l[16];
            float r[16];
            std::copy(detector[0], detector[0] + 16, l);
            std::copy(detector[1], detector[1] + 16, r);
            qdxDetectorCopy(l, r, &p, &unit, &rig.info);
            std::copy(target[0], target[0] + 16, l);
            std::copy(target[1], target[1] + 16, r);
            compPeakComp(l, r, &p, &unit, &rig.info);

            // The coefficients are read after the unit has processed the frame. The unit was
            // zeroed before its first frame, so an earlier read could see zeros instead of the
            // values in use.
            const QDX_DynamicsCoefficients& c = unit.coefficients;
            const auto gainDb = [&](float e) {
                // The floor avoids the logarithm of zero. The knee starts at -32 dB here, so the
                // jump from -100 to -120 dB lies where the gain is 0 dB anyway.
                return qdxDynamicsGainComputer(e < 1e-5f ? -120.0f : AM_math::gainToDb(e), p.threshold, c.slope);
            };
            // The coefficient is the share of the old distance to the input that remains after one
            // sample, so a smaller one is faster. The order of operations matters, since the
            // results are compared exactly.
            const auto follow = [&](float& e, float x) { e = (e - x) * (e < x ? c.attack : c.release) + x; };
            float reduction[2] = {0.0f, 0.0f};
            for (int i = 0; i < 16; ++i) {
                float k[2];
                if (link) {
                    // Linked, one follower tracks the louder channel and both channels share its
                    // gain; envelope[1] stays unused.
                    follow(envelope[0], std::fmax(std::fabs(detector[0][i]), std::fabs(detector[1][i])));
                    k[0] = k[1] = gainDb(envelope[0]);
                } else {
                    for (int ch = 0; ch < 2; ++ch) {
                        follow(envelope[ch], std::fabs(detector[ch][i]));
                        k[ch] = gainDb(envelope[ch]);
                    }
                }
                for (int ch = 0; ch < 2; ++ch) {
                    const float g = (k[ch] == 0.0f ? 1.0f : AM_math::dBToGain(k[ch])) * c.outputGain;
                    ASSERT_EQ((ch == 0 ? l : r)[i], target[ch][i] * g) << link << " " << f << " " << i << " " << ch;
                    // Each sample overwrites the last, so the meter is checked against the frame's
                    // final sample only.
                    reduction[ch] = -k[ch];
                }
            }
            ASSERT_EQ(p.gainReduction, std::min(std::fmax(reduction[0], reduction[1]), 36.0f)) << link << " " << f;
        }
        // 0.1 is -20 dB, the threshold itself, where the knee ends. The run stops near a level
        // peak: frame 399 is at about +5.5 dBFS before the noise factor.
        EXPECT_GT(envelope[0], 0.1f); // the loud passages were reached
    }
}

TEST(Dynamics, AttackAndReleaseTimes)
{
    QDX_DynamicsParams p = peakComp(-12, 10);
    p.target = 1;
    QDX_DynamicsUnit unit{};
    runConstant(compPeakComp, p, unit, 0.5f, 0.5f, 1.0f, 1.0f, 1);
    EXPECT_FLOAT_EQ(unit.envelope[0], 0.5f); // attack 0 is practically instant

    // Release 7: 127 ms; after 127 ms of silence the envelope has fallen to 1 %.
    const int frames = static_cast<int>(0.127f * kRate / 16.0f);
    // 127 ms is 6096 samples, or 381 frames. Losing one frame to truncation would shift the result
    // by about 1 %, well within the tolerance of 10 % around 0.005, which is 1 % of the starting
    // 0.5.
    runConstant(compPeakComp, p, unit, 0.0f, 0.0f, 1.0f, 1.0f, frames);
    EXPECT_NEAR(unit.envelope[0], 0.005f, 0.0005f);
}

// The input is silent, so a follower that was not zeroed would keep a decayed remainder and fail
// the exact comparison. One value of each follower is preset, on different channels. The unit must
// also clear the request itself, or it would reset again on the next frame.
TEST(Dynamics, ResetRequestZeroesTheFollowers)
{
    QDX_DynamicsParams p = peakComp(-12, 10);
    p.mode = 2;
    QDX_DynamicsUnit unit{};
    unit.envelope[0] = 0.7f;
    unit.power[1] = 0.3f;
    unit.resetRequest = 1;
    InfoRig rig(kRate);
    float l[16] = {};
    float r[16] = {};
    compMaximize(l, r, &p, &unit, &rig.info);
    EXPECT_EQ(unit.resetRequest, 0);
    EXPECT_EQ(unit.envelope[0], 0.0f);
    EXPECT_EQ(unit.power[1], 0.0f);
}

TEST(Dynamics, MaximizeHoldsLoudSignalsDown)
{
    for (int link : {0, 1}) {
        QDX_DynamicsParams p;
        p.mode = 2;
        p.threshold = -20.0f;
        p.compression = 10.0f;
        p.link = link;
        // The automatic make-up is 6 minus the threshold at slope 1, here 26. An output of -26
        // brings the sum in the exponent to 0, so any drop in level comes from the reduction
        // alone.
        p.output = (p.threshold - 6.0f) * 1.0f; // cancels the automatic make-up: G = 1
        QDX_DynamicsUnit unit{};
        InfoRig rig(kRate);
        const size_t n = 48000;
        const std::vector<float> in = sine(200.0f, kRate, n, 0.9f);
        std::vector<float> outL = in;
        std::vector<float> outR = in;
        for (size_t f = 0; f < n; f += 16)
            compMaximize(outL.data() + f, outR.data() + f, &p, &unit, &rig.info);
        // Only the second half is measured, to leave the followers half a second to settle. It
        // holds 100 whole periods of 200 Hz, so the RMS is not skewed by a partial one.
        const double inDb = toDb(rms(in.data() + n / 2, n / 2));
        const double outDb = toDb(rms(outL.data() + n / 2, n / 2));
        EXPECT_LT(outDb, inDb - 6.0) << link;
        EXPECT_GT(p.gainReduction, 6.0f) << link;
        EXPECT_LE(p.gainReduction, 36.0f) << link;
        for (float s : outR)
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(Dynamics, BelowTheKneeSignalsPassBitForBit)
{
    // The units skip their log and exp work below the knee, which relies on 0 dB giving a gain of exactly 1.
    EXPECT_EQ(AM_math::dBToGain(0.0f), 1.0f);
    // Negative zero compares equal to zero, so it takes the same shortcut and must give the same
    // gain.
    EXPECT_EQ(AM_math::dBToGain(-0.0f), 1.0f);
    // The knee of threshold -20 starts at -32 dB, so a peak of -50 dB stays 18 dB below it.
    const std::vector<float> in = sine(300.0f, kRate, 4800, AM_math::dBToGain(-50.0f));
    for (QDX_DynamicsFunction fn : {compPeakComp, compMaximize})
        for (int link : {0, 1}) {
            QDX_DynamicsParams p = peakComp(-20, 10);
            p.mode = fn == compMaximize ? 2 : 1;
            p.target = 1; // PeakComp detects what the test copies in, not what it reduces
            p.link = link;
            p.output = fn == compMaximize ? p.threshold - 6.0f : 0.0f; // unity output gain
            QDX_DynamicsUnit unit{};
            InfoRig rig(kRate);
            std::vector<float> l = in;
            std::vector<float> r = in;
            for (size_t f = 0; f < in.size(); f += 16) {
                // The copy has to come first, because the gain stage then overwrites the same
                // samples.
                qdxDetectorCopy(l.data() + f, r.data() + f, &p, &unit, &rig.info);
                fn(l.data() + f, r.data() + f, &p, &unit, &rig.info);
            }
            EXPECT_EQ(l, in) << link;
            EXPECT_EQ(r, in) << link;
            EXPECT_EQ(p.gainReduction, 0.0f) << link;
        }
}

TEST(Dynamics, SilenceLeavesNoBrokenState)
{
    for (QDX_DynamicsFunction fn : {compPeakComp, compMaximize}) {
        QDX_DynamicsParams p = peakComp(-30, 5);
        p.release = 12.0f;
        QDX_DynamicsUnit unit{};
        runConstant(fn, p, unit, 0.8f, 0.8f, 0.8f, 0.8f, 100);
        // This is 30 seconds of silence, 90000 frames, during which the followers decay from a
        // charged state. Zero passes the check below, but a tiny denormal left over from the decay
        // does not.
        runConstant(fn, p, unit, 0.0f, 0.0f, 0.0f, 0.0f, 48000 * 30 / 16);
        for (float v : {unit.envelope[0], unit.envelope[1], unit.power[0], unit.power[1], p.gainReduction})
            EXPECT_FALSE(isBroken(v));
    }
}

} // namespace
