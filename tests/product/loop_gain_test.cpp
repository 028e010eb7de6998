// The bounds on a feedback loop's gain per pass: a biquad's largest gain against its response swept finely, and
// which lines of a routing may grow.

#include "delay_line_rig.h"

#include "product/QDX_EffectSlot.h"
#include "product/QDX_LineFilter.h"
#include "product/QDX_LoopGain.h"
#include "product/QDX_Routing.h"
#include "product/QDXchannel.h"

#include <gtest/gtest.h>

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
    // its drive lifts.
    QDX_EffectSlot slot{};
    QDX_EffectSlotParams effect;
    effect.phaseFeedback = 100.0f;
    EXPECT_NEAR(qdxEffectPeak(3, slot, effect), 1.0f / (1.0f - 0.89f), 1e-3f);
    effect.phaseFeedback = 0.0f;
    slot.phaserFeedback = 0.445f; // still ramping down from 50
    EXPECT_NEAR(qdxEffectPeak(3, slot, effect), 1.0f / (1.0f - 0.445f), 1e-3f);
    slot.softClipAmount = 0.0f;
    EXPECT_NEAR(qdxEffectPeak(1, slot, effect), 0.5f, 0.01f);
    slot.softClipAmount = 100.0f;
    for (const int plain : {0, 1, 2, 4, 5})
        EXPECT_EQ(qdxEffectPeak(plain, slot, effect), 1.0f) << plain;
}

} // namespace
