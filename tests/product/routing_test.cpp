// Feedback gains, the seven routing matrices and the line input and output stages.

#include "delay_line_rig.h"

#include "product/QDX_Routing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace delaytest;

namespace {

// Checks the stages a line's signal passes in the routing, each called directly with constant
// inputs so that the expected values can be worked out by hand. Feedback gains are set per line
// from the master amount and the line's time; a matrix then turns four line outputs into four
// feedback signals, an input stage mixes feedback with the dry input into the ring, and an output
// stage adds the line to the stereo sum. A frame is 16 samples, and buffers for four lines hold
// line k from index 16 * k. Gains are ramped: a set-up call gives the increments and the stages
// then move the gains, so a test must run a frame before it can read a target.
TEST(Routing, FeedbackGainTargets)
{
    struct Row {
        const char* what;
        float master;
        int mode;
        float seconds;
        float expected;
    };
    // Mode 0 takes c = master / 100 to the power of 3 T, so 25 at 0.5 s gives 0.25^1.5 = 0.125.
    // From c = 0.1 downwards the factor is 10 c * 0.001^T: master 5 at 1 s gives 0.5 * 0.001 =
    // 0.0005. At c = 0.1 both formulas give 0.001^T, so there is no jump where they meet.
    const Row rows[] = {
        {"proportional 25 at 500 ms repeats at 0.125", 25, 0, 0.5f, 0.125f},
        {"proportional 25 at 1 s loses c^3", 25, 0, 1.0f, 0.015625f},
        {"proportional 100 keeps unit gain", 100, 0, 0.7f, 1.0f},
        {"proportional below 0.1: 10 c 0.001^T", 5, 0, 1.0f, 0.0005f},
        {"the two branches meet at 0.1", 10, 0, 0.3f, std::pow(0.001f, 0.3f)},
        {"linear", 40, 1, 0.5f, 0.4f},
        {"an unknown mode counts as linear", 40, 7, 0.5f, 0.4f},
    };
    for (const Row& r : rows) {
        QDX_LineVoice voices[4] = {};
        const QDX_LineVoice* lines[4];
        for (int i = 0; i < 4; ++i) {
            // The time is the one thing the gain set-up is given here about a line; all four get
            // the same, so all four gains must agree.
            voices[i].lastTime = r.seconds;
            lines[i] = &voices[i];
        }
        QDX_FeedbackGains gains;
        // The step of 1/16 spreads the way to the target over 16 samples, the length of the single
        // frame run below.
        qdxSetFeedbackGains(&gains, r.master, r.mode, lines, 1.0f / 16.0f);
        // One frame of 16 samples carries the gains to their targets.
        float x[64] = {};
        float fb[64];
        // The input is silent and fb is not looked at: the matrix is called for its side effect of
        // advancing the gains.
        qdxSelectMatrix(0)(x, fb, &gains, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(gains.gain[i], r.expected, 1e-5f) << r.what;
    }
}

TEST(Routing, KeptFeedbackTargetsFollowEveryChangeOfTheirInputs)
{
    // Call after call on one gains record, each call's gains and increments equal those of a record that keeps
    // nothing, as MasterFeedback, one line's time or the mode changes (and changes back).
    struct Call {
        float master;
        int mode;
        int line;      // whose time changes, or -1
        float seconds;
    };
    const Call calls[] = {{60, 0, -1, 0}, {60, 0, -1, 0}, {60, 0, 2, 0.5f}, {30, 0, -1, 0},  {30, 1, -1, 0},
                          {30, 0, 0, 1.5f}, {30, 0, -1, 0}, {5, 0, 3, 0.05f}, {5, 0, 3, 0.3f}, {60, 0, -1, 0}};
    QDX_LineVoice voices[4] = {};
    const QDX_LineVoice* lines[4];
    for (int i = 0; i < 4; ++i) {
        voices[i].lastTime = 0.1f * static_cast<float>(i + 1);
        lines[i] = &voices[i];
    }
    QDX_FeedbackGains kept;
    int n = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(n++);
        if (c.line >= 0)
            voices[c.line].lastTime = c.seconds;
        QDX_FeedbackGains fresh;
        // The increments depend on where the gains stand now as well as on the targets, so the
        // fresh record must start from the same gains. Nothing else is copied, which forces it to
        // work out its targets anew.
        for (int i = 0; i < 4; ++i)
            fresh.gain[i] = kept.gain[i];
        qdxSetFeedbackGains(&kept, c.master, c.mode, lines, 1.0f / 16.0f);
        qdxSetFeedbackGains(&fresh, c.master, c.mode, lines, 1.0f / 16.0f);
        for (int i = 0; i < 4; ++i) {
            // Exact equality is meant: a kept target must be the same float that a new computation
            // gives, not one close to it.
            EXPECT_EQ(kept.gain[i], fresh.gain[i]) << i;
            EXPECT_EQ(kept.increment[i], fresh.increment[i]) << i;
        }
        // A frame carries the gains on toward the targets.
        float x[64] = {};
        float fb[64];
        // Moves the kept gains, so the next call has to derive its increments from a new starting
        // point even when its inputs are unchanged.
        qdxSelectMatrix(0)(x, fb, &kept, nullptr);
    }
}

TEST(Routing, MatricesRouteTheLineOutputs)
{
    // Constant line outputs x = 1, 2, 3, 4 and steady gains g = 0.5, 0.25, 0.75, 1.
    const std::array<float, 4> x = {1, 2, 3, 4};
    const std::array<float, 4> g = {0.5f, 0.25f, 0.75f, 1.0f};
    struct Row {
        int matrix;
        const char* what;
        std::array<float, 4> feedback;
    };
    const Row rows[] = {
        {0, "Four mono", {0.5f, 0.5f, 2.25f, 4.0f}},
        {1, "Dual Pingpong", {0.25f * 2, 0.5f * 1, 1.0f * 4, 0.75f * 3}},
        {2, "Quad Pingpong", {0.75f * 3, 0.5f * 1, 1.0f * 4, 0.25f * 2}},
        {3, "Quad Permute", {0.5f * (2 + 3), -0.25f * (1 + 4), 0.75f * (1 - 4), 1.0f * (2 - 3)}},
        {4, "Quad Network", {0.5f * (1 - 5), 0.25f * (2 - 5), 0.75f * (3 - 5), 1.0f * (4 - 5)}},
        {5, "12 into 34", {0, 0, 0.75f * 3 + 1, 1.0f * 4 + 2}},
        {7, "the eighth entry repeats Four mono", {0.5f, 0.5f, 2.25f, 4.0f}},
        {-3, "a negative value counts as Four mono", {0.5f, 0.5f, 2.25f, 4.0f}},
    };
    for (const Row& r : rows) {
        float in[64];
        float fb[64];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i)
                in[16 * k + i] = x[static_cast<size_t>(k)];
        QDX_FeedbackGains gains;
        for (int k = 0; k < 4; ++k)
            gains.gain[k] = g[static_cast<size_t>(k)];
        // Rows inside the table call their entry directly, so entry 7 is tested itself; -3 must go
        // through the selection, as it cannot index the table.
        const QDX_MatrixFunction matrix =
            r.matrix >= 0 && r.matrix < QDX_MatrixCount ? qdxMatrixFunctions[r.matrix] : qdxSelectMatrix(r.matrix);
        matrix(in, fb, &gains, nullptr);
        // Looks at samples 0 and 15 of each line, so a gain that drifted within the frame would
        // show at the second.
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; i += 15)
                EXPECT_FLOAT_EQ(fb[16 * k + i], r.feedback[static_cast<size_t>(k)]) << r.what << " line " << k + 1;
    }
}

TEST(Routing, QuadNetworkWithOneSignalFeedsItBackInverted)
{
    float in[64];
    float fb[64];
    for (int i = 0; i < 64; ++i)
        in[i] = 0.3f;
    QDX_FeedbackGains gains;
    for (float& g : gains.gain)
        g = 0.6f;
    // Half the sum of four equal signals is 0.6, so each line gets 0.6 * (0.3 - 0.6) = -0.18.
    qdxSelectMatrix(4)(in, fb, &gains, nullptr);
    for (float v : fb)
        EXPECT_FLOAT_EQ(v, -0.6f * 0.3f);
}

TEST(Routing, UserMatrixReadsEachLinesRow)
{
    QDX_LineParams params[4];
    const QDX_LineParams* lines[4];
    // All 16 amounts are zeroed first, so that just the three set below contribute. The row index
    // is the line that receives and the column the line that is read, in percent with sign.
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 4; ++j)
            params[k].feedback[j] = 0.0f;
        lines[k] = &params[k];
    }
    params[0].feedback[3] = 100.0f; // line 4 into line 1
    params[2].feedback[0] = -50.0f; // line 1 into line 3, inverted
    params[2].feedback[1] = 25.0f;  // and line 2
    float in[64];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i)
            in[16 * k + i] = static_cast<float>(k + 1);
    QDX_FeedbackGains gains;
    for (float& g : gains.gain)
        g = 0.5f;
    float fb[64];
    // The user matrix reads its amounts from the line parameters, so here lines must be passed
    // where the other matrices in these tests get a null pointer.
    qdxSelectMatrix(6)(in, fb, &gains, lines);
    EXPECT_FLOAT_EQ(fb[0], 0.5f * 4);
    EXPECT_FLOAT_EQ(fb[16], 0.0f);
    EXPECT_FLOAT_EQ(fb[32], 0.5f * 1 * -0.5f + 0.5f * 2 * 0.25f);
    EXPECT_FLOAT_EQ(fb[48], 0.0f);
}

TEST(Routing, GainsAdvanceBeforeEachSample)
{
    QDX_FeedbackGains gains;
    for (int k = 0; k < 4; ++k) {
        gains.gain[k] = 0.0f;
        gains.increment[k] = 1.0f / 16.0f;
    }
    float in[64];
    for (float& v : in)
        v = 1.0f;
    float fb[64];
    qdxSelectMatrix(5)(in, fb, &gains, nullptr); // lines 1 and 2 do not use their gains: they still advance
    EXPECT_FLOAT_EQ(fb[32], 1.0f / 16.0f + 1.0f);
    EXPECT_FLOAT_EQ(fb[47], 1.0f + 1.0f);
    for (float g : gains.gain)
        EXPECT_FLOAT_EQ(g, 1.0f);
}

// What an input stage writes: the ring content after one frame, with the DC blocker undone.
struct InputStageCase {
    const char* what;
    int input;
    int flow;
    float left;
    float right;
    float feedback;
    float expected; // x before the DC blocker, first sample
};

TEST(Routing, InputStagesMixDryAndFeedback)
{
    // Flow 0 filters the input alone: 0.5 * 0.5 + 0.125 = 0.375. Flow 1 filters the sum with the
    // feedback: 0.625 * 0.5 = 0.3125. The rows with other flows expect the mix unfiltered,
    // although the halving filter is set for them too.
    const InputStageCase rows[] = {
        {"left + feedback", 0, 2, 0.5f, 0.25f, 0.125f, 0.625f},
        {"right + feedback", 1, 3, 0.5f, 0.25f, 0.125f, 0.375f},
        {"monosum", 2, 6, 0.5f, 0.25f, 0.125f, 0.75f * 0.707f + 0.125f},
        {"none: feedback only", 3, 4, 0.5f, 0.25f, 0.125f, 0.125f},
        {"Flow 0 with none: feedback, unfiltered", 3, 0, 0.5f, 0.25f, 0.125f, 0.125f},
        {"Flow 0: filtered input + feedback", 0, 0, 0.5f, 0.25f, 0.125f, 0.5f * 0.5f + 0.125f},
        {"Flow 1: filtered input and feedback", 0, 1, 0.5f, 0.25f, 0.125f, 0.625f * 0.5f},
        {"Flow 1 with none: filtered feedback", 3, 1, 0.5f, 0.25f, 0.125f, 0.125f * 0.5f},
    };
    for (const InputStageCase& r : rows) {
        LineRig rig;
        QDX_LineVoice& v = *rig.voice;
        // A filter that halves its input: b0 = 0.5, nothing else.
        setBypass(&v.filter);
        v.filter.coeff[0] = 0.5f;
        v.writeIndex = 100;
        // Equal gains of 1 on both sides of the crossfade keep it out of the result, whatever the
        // weight is.
        v.writeGainPrev = v.writeGainNow = 1.0f;
        float inL[16];
        float inR[16];
        float fb[16];
        for (int i = 0; i < 16; ++i) {
            inL[i] = r.left;
            inR[i] = r.right;
            fb[i] = r.feedback;
        }
        qdxSelectInputStage(r.input, r.flow, &v)(inL, inR, fb, &v, 0.99f);
        // The first sample passes the DC blocker unchanged; the next ones decay by R.
        EXPECT_FLOAT_EQ(v.ring[100], r.expected) << r.what;
        // For a constant input the blocker's difference x - previous x is 0 from the second sample
        // on, which leaves R times the previous output.
        EXPECT_FLOAT_EQ(v.ring[101], 0.99f * r.expected) << r.what;
        EXPECT_EQ(v.writeIndex, 116u);
    }
}

TEST(Routing, WriteGainCrossfadesWithTheWeight)
{
    LineRig rig;
    QDX_LineVoice& v = *rig.voice;
    v.writeIndex = 0;
    v.writeGainPrev = 1.0f;
    v.writeGainNow = 0.5f;
    v.weight = 0.25f;
    v.dcPrevX = v.dcPrevY = 0.0f;
    v.sumSquares = 0.0f;
    float in[16] = {1.0f};
    float fb[16] = {};
    qdxSelectInputStage(0, 2, &v)(in, in, fb, &v, 0.0f);
    // The gain goes from the previous to the current value by the weight: 1 + (0.5 - 1) * 0.25 =
    // 0.875. The blocker passes the first sample as it is, since its memories were set to 0.
    EXPECT_FLOAT_EQ(v.ring[0], 1.0f * (1.0f + (0.5f - 1.0f) * 0.25f));
    EXPECT_FLOAT_EQ(v.sumSquares, 1.0f + 1.0f); // the sample and the blocker's -1 after it, before the gain
}

TEST(Routing, OutputStagesAddTheLinePanned)
{
    for (int flow = 0; flow < QDX_FlowCount; ++flow) {
        LineRig rig;
        QDX_LineVoice& v = *rig.voice;
        setBypass(&v.filter);
        v.filter.coeff[0] = 0.5f;
        v.gainL = 0.25f;
        v.gainR = 0.5f;
        v.incL = v.incR = 0.0f;
        float outL[16];
        float outR[16];
        float x[16];
        for (int i = 0; i < 16; ++i) {
            outL[i] = outR[i] = 1.0f;
            x[i] = 2.0f;
        }
        qdxSelectOutputStage(flow)(outL, outR, x, &v);
        // With the filter halving x = 2, flow 2 gives 1 + 0.25 * 1 = 1.25 on the left; the others
        // give 1 + 0.25 * 2 = 1.5.
        const float y = flow == 2 ? 1.0f : 2.0f; // only "filt Output" filters what it adds
        EXPECT_FLOAT_EQ(outL[5], 1.0f + 0.25f * y) << flow;
        EXPECT_FLOAT_EQ(outR[5], 1.0f + 0.5f * y) << flow;
        // The stage must leave the line signal as it was, even in the flow that filters it for the
        // output.
        EXPECT_EQ(x[5], 2.0f) << flow;
    }
}

TEST(Routing, DcBlockerCoefficient)
{
    InfoRig rig(44100.0f);
    // At 44100 Hz this is about 0.99714; the distance from 1 is inversely proportional to the
    // sample rate.
    EXPECT_FLOAT_EQ(qdxDcBlockerCoefficient(&rig.info), 1.0f - 126.0f / 44100.0f);
}

TEST(Routing, OutOfRangeSelectionsAreClamped)
{
    LineRig rig;
    // The table is laid out as input + 4 * flow, with 3 and 6 as the highest values, so 9 and 9
    // end at entry 27.
    EXPECT_EQ(qdxSelectInputStage(9, 9, rig.voice), qdxInputStages[3 + 4 * 6]);
    EXPECT_EQ(qdxSelectInputStage(-1, -1, rig.voice), qdxInputStages[0]);
    EXPECT_EQ(qdxSelectOutputStage(42), qdxOutputStages[6]);
    // A line without a ring writes nothing.
    QDX_LineVoice empty{};
    // The ring decides the choice as well as the two menu values: without one, a different stage
    // is selected, which also leaves the write index at 0.
    EXPECT_NE(qdxSelectInputStage(0, 0, &empty), qdxInputStages[0]);
    float in[16] = {};
    qdxSelectInputStage(0, 0, &empty)(in, in, in, &empty, 0.99f);
    EXPECT_EQ(empty.writeIndex, 0u);
}

} // namespace
