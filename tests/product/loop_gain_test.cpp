// The bounds on a feedback loop's gain per pass: a biquad's largest gain against its response swept finely, and
// which lines of a routing may grow.

#include "delay_line_rig.h"

#include "product/QDX_EffectSlot.h"
#include "product/QDX_LineFilter.h"
#include "product/QDX_LoopGain.h"
#include "product/QDX_Routing.h"
#include "product/QDXchannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

using namespace delaytest;

namespace {

using Setter = void (*)(float, float, QDX_Biquad*, const AM_ProcessInfo*, int32_t, float);

// The largest gain of the filter step (with its leak) over 20,000 frequencies spaced evenly on a log scale from
// 1e-6 (radians per sample) to half the rate, so the narrow peaks of low cutoffs are met as well.
double sweptPeak(const QDX_Biquad& bq)
{
    const double l = bq.leak;
    const auto c = [&](int k) { return static_cast<double>(bq.coeff[k]); };
    double most = 0.0;
    for (int i = 0; i <= 20000; ++i) {
        const std::complex<double> z1 = std::polar(1.0, -1e-6 * std::pow(M_PI / 1e-6, i / 20000.0));
        const std::complex<double> num = c(0) + l * (c(1) * z1 + c(2) * z1 * z1);
        const std::complex<double> den = 1.0 + l * (c(3) * z1 + c(4) * z1 * z1);
        most = std::max(most, std::abs(num / den));
    }
    return most;
}

TEST(LoopGain, BiquadPeakIsTheLargestGainOfEveryDesign)
{
    const Setter setters[] = {setLowpass, setHighpass, setBandpass, setBandreject, setAllpass, setLowpass6dB,
                              setHighpass6dB};
    for (const float rate : {8000.0f, 44100.0f, 192000.0f}) {
        InfoRig rig(rate);
        for (const Setter setter : setters)
            for (const float note : {24.0f, 60.0f, 100.0f, 150.0f})
                for (const float q : {0.0f, 1.0f, 5.0f, 20.0f}) {
                    QDX_Biquad bq;
                    setter(note, q, &bq, &rig.info, 1, 1.0f / 64.0f);
                    const double swept = sweptPeak(bq);
                    const double peak = qdxBiquadPeak(bq.coeff, bq.leak);
                    // Never below what any frequency reaches, and no more than the sweep's grid can miss.
                    EXPECT_GE(peak, swept * (1.0 - 1e-5)) << rate << " Hz, note " << note << ", q " << q;
                    EXPECT_LE(peak, swept * 1.01 + 1e-6) << rate << " Hz, note " << note << ", q " << q;
                }
    }
    // Poles on or outside the unit circle, or a value that is not a number: no finite peak.
    const float unstable[5] = {1.0f, 0.0f, 0.0f, -2.0f, 1.0f};
    const float broken[5] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.5f, 0.2f};
    EXPECT_EQ(qdxBiquadPeak(unstable, 1.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(qdxBiquadPeak(broken, 1.0f), std::numeric_limits<float>::infinity());
}

TEST(LoopGain, GrowingLoopsOfTheMatrices)
{
    const QDX_LineParams* const none[4] = {nullptr, nullptr, nullptr, nullptr};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        int32_t matrix;
        float gain[4];
        float peak[4]; // each line's input stage
        int growing;
    };
    const Row rows[] = {
        {"four mono, one resonant line", 0, {0.99f, 0.99f, 0.99f, 0.99f}, {1.0f, 3.0f, 1.0f, 1.0f}, 0b0010},
        {"four mono, just under", 0, {0.998f, 0.998f, 0.998f, 0.998f}, {1.0014f, 1.0014f, 1.0014f, 1.0014f}, 0},
        {"dual pingpong: a pair through one resonant line", 1, {0.9f, 0.9f, 0.9f, 0.9f}, {1.0f, 1.0f, 2.0f, 1.0f},
         0b1100},
        // Round the pair 2.7 x 0.3 = 0.81 (spectral radius 0.9) while one way passes 2.7 (largest singular value).
        {"dual pingpong: peaks 3 and 1/3 round a pair", 1, {0.9f, 0.9f, 0.9f, 0.9f}, {3.0f, 1.0f / 3.0f, 1.0f, 1.0f},
         0},
        {"quad pingpong: the circle", 2, {0.99f, 0.99f, 0.99f, 0.99f}, {1.0f, 1.0f, 1.0f, 1.5f}, 0b1111},
        {"quad permute grows by its own", 3, {0.998f, 0.998f, 0.998f, 0.998f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0b1111},
        {"quad permute at low gains", 3, {0.7f, 0.7f, 0.7f, 0.7f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0},
        {"quad network is orthogonal", 4, {0.998f, 0.998f, 0.998f, 0.998f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0},
        {"quad network, gains apart", 4, {0.9989f, 0.9998f, 0.9094f, 0.549f}, {1.001f, 1.001f, 1.0f, 1.0f}, 0},
        {"quad network, one resonant line", 4, {0.998f, 0.998f, 0.998f, 0.998f}, {1.0f, 1.0f, 4.0f, 1.0f}, 0b1111},
        {"12 into 34: lines 1, 2 only feed", 5, {0.998f, 0.998f, 0.998f, 0.998f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0},
        {"12 into 34: line 4 resonant", 5, {0.998f, 0.998f, 0.998f, 0.998f}, {5.0f, 5.0f, 1.0f, 5.0f}, 0b1000},
        {"a gain that is not a number", 0, {nan, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0b0001},
    };
    for (const Row& row : rows) {
        float gain[4][4];
        qdxMatrixGains(row.matrix, none, row.gain, gain);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                gain[k][j] *= row.peak[k];
        EXPECT_EQ(qdxGrowingLoops(gain, 1.01f), row.growing) << row.what;
    }
}

TEST(LoopGain, UserMatrixWeightsAndEffects)
{
    // Every weight at +100: a loop of four lines that grows fourfold a pass; at +25 it stands at 1.
    QDX_LineParams params[4];
    const QDX_LineParams* const lines[4] = {&params[0], &params[1], &params[2], &params[3]};
    const float unit[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float gain[4][4];
    for (const auto& [weight, growing] : {std::pair{100.0f, 0b1111}, std::pair{25.0f, 0}, std::pair{-25.0f, 0}}) {
        for (QDX_LineParams& p : params)
            for (float& w : p.feedback)
                w = weight;
        qdxMatrixGains(6, lines, unit, gain);
        EXPECT_EQ(qdxGrowingLoops(gain, 1.01f), growing) << weight;
    }
    // The effects' largest gains: the phaser's feedback round its stages; the soft clip's ceiling holds whatever
    // its drive lifts; the frequency shifter's two images.
    QDX_EffectSlot slot{};
    QDX_EffectSlotParams effect;
    effect.phaseFeedback = 100.0f;
    EXPECT_NEAR(qdxEffectPeak(3, slot, effect, 64), 1.0f / (1.0f - 0.89f), 1e-3f);
    effect.phaseFeedback = 0.0f;
    slot.phaserFeedback = 0.445f; // still ramping down from 50
    EXPECT_NEAR(qdxEffectPeak(3, slot, effect, 64), 1.0f / (1.0f - 0.445f), 1e-3f);
    slot.softClipAmount = 0.0f;
    EXPECT_NEAR(qdxEffectPeak(1, slot, effect, 64), 0.5f, 0.01f);
    slot.softClipAmount = 100.0f;
    for (const int plain : {0, 1, 2, 5})
        EXPECT_EQ(qdxEffectPeak(plain, slot, effect, 64), 1.0f) << plain;
    EXPECT_NEAR(qdxEffectPeak(4, slot, effect, 64), std::sqrt(2.0f), 1e-4f);
}

// What one call of an effect slot does to the energy of the 32 samples it gets (two line frames of 16, run frame by
// frame from the slot's state): the largest ratio of output to input energy over the run, as a gain.
template <class Input>
double effectGain(int effect, QDX_EffectSlot& slot, int samples, Input input)
{
    double in = 0.0;
    double out = 0.0;
    double most = 0.0;
    for (int at = 0; at < samples; at += 16) {
        float frames[32];
        for (int i = 0; i < 16; ++i) {
            frames[i] = input(at + i);
            frames[16 + i] = 0.0f;
            in += static_cast<double>(frames[i]) * frames[i];
        }
        qdxEffectFunctions[effect](frames, nullptr, &slot);
        for (const float y : frames)
            out += static_cast<double>(y) * y;
        if (in > 0.0)
            most = std::max(most, std::sqrt(out / in));
    }
    return most;
}

TEST(LoopGain, SideBandLiftsNoSignalMoreThanItsBound)
{
    // Tones from near 0 Hz to the top of the band, shifted by nothing, by a step of FreqShift either way and by the
    // most, the oscillator starting anywhere: none gains more energy than the bound at any time from its start, and
    // a tone near 0 Hz unshifted comes near it (both images of the transition band in phase).
    InfoRig rig(44100.0f);
    QDX_EffectSlotParams params;
    params.effect = 4;
    const float bound = qdxEffectPeak(4, QDX_EffectSlot{}, params, 64);
    double most = 0.0;
    for (const float shift : {0.0f, -1.0f, 1.0f, 100.0f})
        for (const float hz : {0.5f, 3.0f, 12.0f, 19.0f, 200.0f, 5000.0f, 11025.0f, 20000.0f})
            for (const float phase : {0.0f, 0.8f, 1.6f, 2.4f, 3.2f, 4.0f, 4.8f, 5.6f}) {
                params.freqShift = shift;
                QDX_EffectSlot slot{};
                qdxEffectSlotSetup(&params, &slot, &rig.info, 1.0f / 64.0f, 0);
                slot.oscPhase = phase;
                const double gain = effectGain(4, slot, 4096, [&](int n) {
                    return static_cast<float>(std::cos(2.0 * M_PI * hz * n / 44100.0));
                });
                EXPECT_LE(gain, bound) << shift << " " << hz << " Hz, phase " << phase;
                most = std::max(most, gain);
            }
    EXPECT_GT(most, 1.35);
}

TEST(LoopGain, GlidingFilterBoundCoversItsPathAndItsMotion)
{
    // A glide's coefficients pass filters whose peaks lie far above both ends (a Highpass from note 8.9 to 122.3 at
    // Resonance 0: ends 1, first step 3.1), and a filter that moves lifts what passes it beyond its frozen
    // responses. The bound over the glide holds each filter on the way and what the moving filter does to tones and
    // to a click, from rest, at each step of the span. A glide of more than a small step may be past bounding
    // (infinity: its loop counts as one that may grow); a small one is bounded near its frozen peaks.
    struct Glide {
        const char* what;
        Setter setter;
        float from, to, q, rate;
        float near; // > 0: the bound at most this factor over the largest frozen peak on the way
    };
    const Glide glides[] = {
        {"highpass 8.9 to 122.3", setHighpass, 8.9f, 122.3f, 0.0f, 44100.0f, 0.0f},
        {"allpass swept, Resonance 30", setAllpass, 40.0f, 110.0f, 4.5f, 44100.0f, 0.0f},
        {"lowpass swept", setLowpass, 30.0f, 140.0f, 0.0f, 44100.0f, 0.0f},
        {"bandreject at 384 kHz", setBandreject, 30.0f, 90.0f, 5.0f, 384000.0f, 0.0f},
        {"one-pole low-pass swept", setLowpass6dB, 150.0f, 50.0f, 0.0f, 44100.0f, 0.0f},
        {"allpass, Resonance 30, a hundredth of a semitone", setAllpass, 75.0f, 75.01f, 4.5f, 48000.0f, 1.2f},
        {"lowpass at 2 kHz, a tenth of a semitone", setLowpass, 120.0f, 120.1f, 0.0f, 44100.0f, 1.2f},
        {"bandpass, a hundredth of a semitone", setBandpass, 100.0f, 100.01f, 10.0f, 96000.0f, 1.1f},
    };
    for (const Glide& g : glides) {
        InfoRig rig(g.rate);
        QDX_Biquad start;
        g.setter(g.from, g.q, &start, &rig.info, 1, 1.0f / 64.0f);
        g.setter(g.to, g.q, &start, &rig.info, 0, 1.0f / 64.0f);
        const float bound = qdxGlidingBiquadPeak(start.coeff, start.decrement, start.leak, 64);
        // Every filter on the way.
        QDX_Biquad path = start;
        float along = qdxBiquadPeak(start.coeff, start.leak);
        const float first = along;
        for (int i = 0; i < 64; ++i) {
            qdxGlideCoefficients(path);
            along = std::max(along, qdxBiquadPeak(path.coeff, path.leak));
        }
        const float ends = std::max(first, qdxBiquadPeak(path.coeff, path.leak));
        EXPECT_GE(bound, along) << g.what;
        // The moving filter from rest, on tones and a click: the energy out over the energy in, at every sample.
        double moving = 0.0;
        for (const double w : {0.0, 1e-3, 0.01, 0.05, 0.2, 0.7, 1.5, 3.0, -1.0}) {
            QDX_Biquad run = start;
            double in = 0.0;
            double out = 0.0;
            for (int i = 0; i < 64; ++i) {
                const float x = w < 0.0 ? (i == 0 ? 1.0f : 0.0f) : static_cast<float>(std::cos(w * i));
                const float y = qdxFilterStep(run, x);
                in += static_cast<double>(x) * x;
                out += static_cast<double>(y) * y;
                moving = std::max(moving, std::sqrt(out / in));
            }
        }
        EXPECT_GE(bound, moving) << g.what;
        if (g.near > 0.0f) {
            EXPECT_LE(bound, g.near * along) << g.what;
        }
        if (g.setter == setHighpass) {
            EXPECT_GT(along, 2.0f * ends) << g.what << ": a path its ends say nothing of";
        }
    }
    // Standing coefficients: the frozen peak itself.
    InfoRig rig(44100.0f);
    QDX_Biquad still;
    setLowpass(60.0f, 20.0f, &still, &rig.info, 1, 1.0f / 64.0f);
    EXPECT_EQ(qdxGlidingBiquadPeak(still.coeff, still.decrement, still.leak, 64),
              qdxBiquadPeak(still.coeff, still.leak));
}

TEST(LoopGain, MovingPhaserBoundHoldsItsStagesAsTheyMove)
{
    // The Phaser's centre swept within a call (an LFO at its top rate), with and without feedback: what the moving
    // stages do to tones and a click from rest stays within the bound; standing, the bound is 1 / (1 - feedback); a
    // sweep near the lowest centre (the stages' poles near z = 1) is bounded only far above 1.
    InfoRig rig(44100.0f);
    struct Sweep {
        float fromCentre, toCentre, feedback;
        float atLeast; // the moving bound at least
    };
    for (const Sweep& s : {Sweep{50.0f, 80.0f, 0.0f, 1.01f}, Sweep{40.0f, 45.0f, 50.0f, 1.0f},
                           Sweep{60.0f, 61.0f, 80.0f, 1.0f}, Sweep{10.0f, 0.0f, 0.0f, 4.0f}}) {
        QDX_EffectSlotParams params;
        params.effect = 3;
        params.phaseFeedback = s.feedback;
        // Standing at the first centre (with its feedback), then set up for the second over a call of 64.
        QDX_EffectSlot start{};
        params.phase = s.fromCentre;
        qdxEffectSlotSetup(&params, &start, &rig.info, 1.0f / 64.0f, 0);
        start.phaserCoeff = start.phaserCoeffInc * 64.0f;
        start.phaserFeedback = s.feedback * 0.0089f;
        start.phaserCoeffInc = start.phaserFeedbackInc = 0.0f;
        const float standing = qdxEffectPeak(3, start, params, 64);
        EXPECT_NEAR(standing, 1.0f / (1.0f - s.feedback * 0.0089f), 1e-5f);
        params.phase = s.toCentre;
        qdxEffectSlotSetup(&params, &start, &rig.info, 1.0f / 64.0f, 0);
        const float bound = qdxEffectPeak(3, start, params, 64);
        EXPECT_GE(bound, std::max(standing, s.atLeast)) << s.fromCentre << " to " << s.toCentre;
        for (const double w : {0.0, 1e-3, 0.02, 0.3, 1.2, 3.0, -1.0}) {
            QDX_EffectSlot run = start;
            const double gain = effectGain(3, run, 64, [&](int n) {
                return w < 0.0 ? (n == 0 ? 1.0f : 0.0f) : static_cast<float>(std::cos(w * n));
            });
            EXPECT_LE(gain, bound) << s.fromCentre << " to " << s.toCentre << ", w " << w;
        }
    }
}

} // namespace
