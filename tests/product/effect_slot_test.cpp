// The effect slots: each effect's level and frequency behaviour on the slot's two line frames, set-up and clear.

#include "delay_line_rig.h"

#include "product/QDX_EffectSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace delaytest;

namespace {

// Checks the effect slot's effects against gains, tones and sample values worked out beforehand or
// by a reference loop. Most tests send sines through runSlot and compare output with input by
// gainDb or toneMagnitude; others call the setup, an effect or the clear directly and look at the
// slot's fields. The slot carries memories from one call to the next, so runs that must be
// independent each get a new zeroed slot. The setup comes before the effect, because it turns
// parameters and modulation into the values kept in the slot; the phaser's reference test fills
// those in by hand instead.
constexpr float kRate = 48000.0f;

// Runs a slot over two line signals in engine calls of four frames; returns both processed signals.
struct SlotRun {
    std::vector<float> first;
    std::vector<float> second;
};

// The second signal must be at least as long as the first, whose length alone sets the loop. The
// slot is the caller's and keeps its state afterwards, while the signals are copies, so the
// caller's input stays available for comparison.
SlotRun runSlot(const QDX_EffectSlotParams& params, QDX_EffectSlot& slot, InfoRig& rig, std::vector<float> first,
                std::vector<float> second, int32_t clear = 0)
{
    // Only whole calls of 64 samples are processed; a remainder would come back unchanged. The
    // lengths used here, such as 640 or 9600 (150 calls), leave none.
    const size_t n = first.size() / 64 * 64;
    for (size_t call = 0; call < n; call += 64) {
        // One setup serves the four 16-sample frames that follow, and 1/64 is the reciprocal of
        // the samples they cover.
        qdxEffectSlotSetup(&params, &slot, &rig.info, 1.0f / 64.0f, clear);
        // The clear request reaches the first setup only; repeated, it would ask for a clear every
        // 64 samples.
        clear = 0;
        const QDX_EffectFunction fx = qdxSelectEffect(params.effect);
        for (size_t f = call; f < call + 64; f += 16) {
            // An effect works in place on one block holding both lines: samples 0 to 15 belong to
            // the first, 16 to 31 to the second.
            float frames[32];
            for (int i = 0; i < 16; ++i) {
                frames[i] = first[f + static_cast<size_t>(i)];
                frames[16 + i] = second[f + static_cast<size_t>(i)];
            }
            fx(frames, &params, &slot);
            for (int i = 0; i < 16; ++i) {
                first[f + static_cast<size_t>(i)] = frames[i];
                second[f + static_cast<size_t>(i)] = frames[16 + i];
            }
        }
    }
    return {first, second};
}

// Compares RMS levels over the second half only, so the start-up transient of the filters is left
// out. With 9600 samples that is the last 4800, ten whole periods at 100 Hz.
double gainDb(const std::vector<float>& in, const std::vector<float>& out)
{
    const size_t half = in.size() / 2;
    return toDb(rms(out.data() + half, half) / rms(in.data() + half, half));
}

TEST(EffectSlot, OffLeavesTheFramesUntouched)
{
    InfoRig rig(kRate);
    QDX_EffectSlotParams params;
    QDX_EffectSlot slot{};
    const std::vector<float> a = sine(1000.0f, kRate, 640);
    const std::vector<float> b = sine(300.0f, kRate, 640, 0.3f);
    // The lines carry different tones, so swapping or mixing them would fail the exact comparison.
    const SlotRun out = runSlot(params, slot, rig, a, b);
    EXPECT_EQ(out.first, a);
    EXPECT_EQ(out.second, b);
}

TEST(EffectSlot, DecimateQuantises)
{
    struct Row {
        float amount;
        float in;
        float out;
    };
    // The rows follow trunc(x * steps + 0.5) / steps, with 4 steps per unit at amount 100 and 512
    // at amount 0. For 0.3 at 100, 1.7 truncates to 1 and gives 0.25; for -0.3, -0.7 truncates to
    // 0. At amount 0, -1 becomes -511.5 and truncates to -511.
    const Row rows[] = {
        {100, 0.3f, 0.25f}, {100, -0.3f, 0.0f}, {100, 0.5f, 0.5f}, {100, 0.13f, 0.25f},
        {0, 0.3f, std::trunc(0.3f * 512.0f + 0.5f) / 512.0f}, {0, -1.0f, -511.0f / 512.0f}, // toward zero after + 0.5
    };
    for (const Row& r : rows) {
        QDX_EffectSlotParams params;
        params.effect = 2;
        params.decimate = r.amount;
        QDX_EffectSlot slot{};
        InfoRig rig(kRate);
        qdxEffectSlotSetup(&params, &slot, &rig.info, 1.0f / 64.0f, 0);
        float frames[32];
        for (float& s : frames)
            s = r.in;
        fxDecimate(frames, &params, &slot);
        // The first sample of one line and the last sample of the other stand for the whole block.
        EXPECT_FLOAT_EQ(frames[0], r.out) << r.amount << " " << r.in;
        EXPECT_FLOAT_EQ(frames[31], r.out) << r.amount << " " << r.in;
    }
}

TEST(EffectSlot, ModulationMovesTheAmount)
{
    InfoRig rig(kRate);
    // Source 2 is held at 0.5, so the expected amount is 50 + 0.5 * 80 = 90; with the depth
    // limited to 100 it is 50 + 0.5 * 100 = 100.
    rig.setMod(2, 0.5f);
    QDX_EffectSlotParams params;
    params.effect = 2;
    params.decimate = 50.0f;
    params.decimateSrc = 2;
    params.decimateDepth = 80.0f;
    QDX_EffectSlot slot{};
    qdxEffectSlotSetup(&params, &slot, &rig.info, 1.0f / 64.0f, 0);
    EXPECT_FLOAT_EQ(slot.decimateAmount, 90.0f);
    params.decimateDepth = 200.0f; // clamped to 100
    qdxEffectSlotSetup(&params, &slot, &rig.info, 1.0f / 64.0f, 0);
    EXPECT_FLOAT_EQ(slot.decimateAmount, 100.0f);
}

TEST(EffectSlot, SoftClipSaturatesLoudSignals)
{
    InfoRig rig(kRate);
    QDX_EffectSlotParams params;
    params.effect = 1;
    params.softClip = 0.0f;
    const size_t n = 9600;
    const std::vector<float> quiet = sine(500.0f, kRate, n, 0.02f);
    const std::vector<float> loud = sine(500.0f, kRate, n, 2.0f);
    QDX_EffectSlot slot{};
    const SlotRun out = runSlot(params, slot, rig, quiet, loud);
    // Small signals: drive 1.2471, half of each clipped phase, output gain 0.80186: 0.5 overall.
    EXPECT_NEAR(gainDb(quiet, out.first), -6.02, 0.1);
    // A loud one is held down by the clip polynomial's ceiling.
    EXPECT_LT(gainDb(loud, out.second), -6.02 - 2.0);

    // Saturation makes odd harmonics: a full-scale sine shows its third, more so with more amount.
    const std::vector<float> full = sine(500.0f, kRate, n, 1.0f);
    double thirdDb[2];
    double peak = 0.0;
    for (int k = 0; k < 2; ++k) {
        params.softClip = k == 0 ? 0.0f : 100.0f;
        // A new slot for each amount keeps the first run's filter memories out of the second
        // measurement.
        QDX_EffectSlot fresh{};
        const SlotRun r = runSlot(params, fresh, rig, full, full);
        const float* tail = r.first.data() + n / 2;
        // The third harmonic of 500 Hz is measured relative to the fundamental, so a change in
        // overall level does not count as distortion. The 4800 samples hold 50 periods of one and
        // 150 of the other.
        thirdDb[k] = toDb(toneMagnitude(tail, n / 2, 1500.0, kRate) / toneMagnitude(tail, n / 2, 500.0, kRate));
        for (float s : r.first)
            peak = std::max(peak, static_cast<double>(std::fabs(s)));
    }
    EXPECT_GT(thirdDb[0], -40.0);
    EXPECT_GT(thirdDb[1], thirdDb[0] + 6.0);
    EXPECT_LT(peak, 1.0); // never above the clip's ceiling, whatever the drive
}

TEST(EffectSlot, PhaserWithoutFeedbackIsFlat)
{
    InfoRig rig(kRate);
    QDX_EffectSlotParams params;
    params.effect = 3;
    // All-pass stages change phase but not level, so without feedback each tone must keep its
    // gain.
    params.phaseFeedback = 0.0f;
    for (float hz : {100.0f, 1000.0f, 5000.0f}) {
        QDX_EffectSlot slot{};
        const std::vector<float> in = sine(hz, kRate, 9600);
        const SlotRun out = runSlot(params, slot, rig, in, in);
        EXPECT_NEAR(gainDb(in, out.first), 0.0, 0.05) << hz;
        EXPECT_NEAR(gainDb(in, out.second), 0.0, 0.05) << hz;
    }
    // With feedback it notches and peaks.
    params.phaseFeedback = 100.0f;
    double lowest = 0.0;
    double highest = -100.0;
    // Steps of a quarter cover 100 Hz to about 8.7 kHz in 21 tones, close enough to meet both
    // raised and lowered regions of the response.
    for (float hz = 100.0f; hz < 10000.0f; hz *= 1.25f) {
        QDX_EffectSlot slot{};
        const std::vector<float> in = sine(hz, kRate, 9600);
        const double db = gainDb(in, runSlot(params, slot, rig, in, in).first);
        lowest = std::min(lowest, db);
        highest = std::max(highest, db);
    }
    EXPECT_GT(highest - lowest, 6.0);
}

TEST(EffectSlot, PhaserRunsEachLineThroughFourAllpassStagesInsideItsFeedback)
{
    // Each line by itself, sample by sample: v = x + k * (last stage's output), then four stages
    // y = t (v - y[-1]) + v[-1], with the coefficient t and the feedback k stepping at every sample. Bit for bit,
    // over frames that carry the stages' memories from one to the next.
    QDX_EffectSlot slot{};
    // The coefficient climbs by 0.003 over 160 samples, from -0.9 to about -0.42, so its magnitude
    // stays below 1; the feedback goes from 0.2 to about 0.36.
    slot.phaserCoeff = -0.9f;
    slot.phaserCoeffInc = 0.003f;
    slot.phaserFeedback = 0.2f;
    slot.phaserFeedbackInc = 0.001f;
    float t = slot.phaserCoeff;
    float k = slot.phaserFeedback;
    float in[2][4] = {};
    float out[2][4] = {};
    const std::vector<float> a = sine(700.0f, kRate, 160, 0.8f);
    const std::vector<float> b = sine(90.0f, kRate, 160, 0.5f);
    const QDX_EffectFunction fx = qdxSelectEffect(3);
    for (size_t f = 0; f < a.size(); f += 16) {
        float frames[32];
        std::copy(a.begin() + static_cast<long>(f), a.begin() + static_cast<long>(f + 16), frames);
        std::copy(b.begin() + static_cast<long>(f), b.begin() + static_cast<long>(f + 16), frames + 16);
        float expected[32];
        for (int i = 0; i < 16; ++i) {
            // Both values step before the sample is computed. Stepping afterwards, or multiplying
            // the increment by the sample index, would give different floats and break the exact
            // comparison.
            t += slot.phaserCoeffInc;
            k += slot.phaserFeedbackInc;
            for (int line = 0; line < 2; ++line) {
                // Each line feeds back its own fourth stage's output from the previous sample; the
                // stage loop below then overwrites it.
                float v = frames[16 * line + i] + k * out[line][3];
                for (int s = 0; s < 4; ++s) {
                    const float y = t * (v - out[line][s]) + in[line][s];
                    in[line][s] = v;
                    out[line][s] = y;
                    v = y;
                }
                expected[16 * line + i] = v;
            }
        }
        // The expected block is finished first because the effect overwrites its input. The null
        // parameters show that the phaser works from the slot's values alone.
        fx(frames, nullptr, &slot);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(frames[i], expected[i]) << f << " " << i;
    }
    // The effect must store the stepped values back, or the next frame would start its ramp again
    // from the old ones.
    EXPECT_EQ(slot.phaserCoeff, t);
    EXPECT_EQ(slot.phaserFeedback, k);
}

TEST(EffectSlot, SideBandShiftsTheFrequency)
{
    InfoRig rig(kRate);
    const size_t n = 48000;
    const std::vector<float> in = sine(1000.0f, kRate, n, 0.5f);
    struct Row {
        float shift;
        double expectedHz;
    };
    // 10 * FreqShift / (2 pi) Hz: 0 keeps the tone, 100 moves it up by about 159 Hz, -50 down by about 80 Hz.
    const Row rows[] = {{0, 1000.0}, {100, 1000.0 + 1000.0 / 6.283185307}, {-50, 1000.0 - 500.0 / 6.283185307}};
    for (const Row& r : rows) {
        QDX_EffectSlotParams params;
        params.effect = 4;
        params.freqShift = r.shift;
        QDX_EffectSlot slot{};
        const SlotRun out = runSlot(params, slot, rig, in, in);
        const float* tail = out.first.data() + n / 2;
        EXPECT_NEAR(toneMagnitude(tail, n / 2, r.expectedHz, kRate), 0.5, 0.02) << r.shift;
        // At shift 0 the 1000 Hz tone is the wanted result. For the other rows it must have gone,
        // to below 0.01 from an input of 0.5.
        if (r.shift != 0.0f) {
            EXPECT_LT(toneMagnitude(tail, n / 2, 1000.0, kRate), 0.01) << r.shift;
        }
        EXPECT_EQ(out.first, out.second); // both lines alike on the shared oscillator
    }
}

TEST(EffectSlot, FilterEffectCorners)
{
    InfoRig rig(kRate);
    struct Row {
        const char* what;
        float loPass;
        float hiPass;
        float hz;
        double expectedDb;
        double toleranceDb;
    };
    // Corner notes map to 110 * 2^((note - 69) / 12) Hz: note 50 gives 36.7 Hz, and 1 kHz lies
    // 27.2 times higher, hence about -28.7 dB at 6 dB per octave. LoPass 0 sits at note 50; HiPass
    // 0 and 100 sit at notes 24 and 124.
    const Row rows[] = {
        {"wide open passes 1 kHz", 100, 0, 1000, 0.0, 0.1},
        {"low-pass at f(50) = 36.7 Hz: 1 kHz is down about 29 dB", 0, 0, 1000, -28.7, 1.0},
        {"high-pass at f(24) = 8.2 Hz: 8.2 Hz is down 3 dB", 100, 0, 8.18f, -3.0, 0.3},
        {"high-pass at f(124) = 2637 Hz: down 3 dB there", 100, 100, 2637, -3.0, 0.5},
    };
    for (const Row& r : rows) {
        QDX_EffectSlotParams params;
        params.effect = 5;
        params.loPass = r.loPass;
        params.hiPass = r.hiPass;
        QDX_EffectSlot slot{};
        // Two seconds leave a full second for measuring, about eight periods of the 8.18 Hz tone.
        const std::vector<float> in = sine(r.hz, kRate, 48000 * 2);
        const SlotRun out = runSlot(params, slot, rig, in, in, 1);
        EXPECT_NEAR(gainDb(in, out.first), r.expectedDb, r.toleranceDb) << r.what;
        EXPECT_NEAR(gainDb(in, out.second), r.expectedDb, r.toleranceDb) << r.what;
    }
}

TEST(EffectSlot, ClearZeroesSoftClipAndSideBandButNotThePhaser)
{
    QDX_EffectSlot slot{};
    // One nonzero value is planted in each group of state, so a zero afterwards can only come from
    // the clear.
    slot.softClip.downFirst[3] = 0.5f;
    slot.sideBand[0][1].b2[1] = 0.25f;
    slot.oscPhase = 2.0f;
    slot.phaserOut[1][3] = 0.75f;
    qdxEffectSlotClear(&slot);
    EXPECT_EQ(slot.softClip.downFirst[3], 0.0f);
    EXPECT_EQ(slot.sideBand[0][1].b2[1], 0.0f);
    EXPECT_EQ(slot.oscPhase, 0.0f);
    EXPECT_EQ(slot.phaserOut[1][3], 0.75f);
}

TEST(EffectSlot, SelectorsAreClampedAndSilenceStaysClean)
{
    // Out-of-range numbers go to the nearest end of the table: -2 picks entry 0 and 77 picks entry
    // 5.
    EXPECT_EQ(qdxSelectEffect(-2), qdxEffectFunctions[0]);
    EXPECT_EQ(qdxSelectEffect(77), qdxEffectFunctions[5]);
    InfoRig rig(kRate);
    for (int effect = 1; effect < QDX_EffectCount; ++effect) {
        QDX_EffectSlotParams params;
        params.effect = effect;
        QDX_EffectSlot slot{};
        std::vector<float> in = sine(700.0f, kRate, 4800, 0.8f);
        // A tenth of a second of tone is followed by silence up to four seconds, so the effects'
        // memories run down with no input; only the last 4800 samples are checked.
        in.resize(48000 * 4, 0.0f);
        const SlotRun out = runSlot(params, slot, rig, in, in);
        for (size_t i = out.first.size() - 4800; i < out.first.size(); ++i)
            ASSERT_FALSE(isBroken(out.first[i])) << effect << " at " << i;
    }
}

} // namespace
