// The line filter: responses in dB of each setter, the line's cutoff and resonance rules, the coefficient glide
// and the clear.

#include "delay_line_rig.h"

#include "product/QDX_LineFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace delaytest;

namespace {

constexpr float kRate = 48000.0f;

float noteFor(double hz)
{
    return static_cast<float>(69.0 + 12.0 * std::log2(hz / 110.0));
}

// Steady-state gain in dB of the record's first channel at one frequency.
double responseDb(QDX_Biquad bq, double hz)
{
    const size_t n = 48000;
    const std::vector<float> in = sine(static_cast<float>(hz), kRate, n);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = qdxFilterStep(bq, in[i]);
    return toDb(rms(out.data() + n / 2, n / 2) / rms(in.data() + n / 2, n / 2));
}

using Setter = void (*)(float, float, QDX_Biquad*, const AM_ProcessInfo*, int32_t, float);

QDX_Biquad designed(Setter setter, float note, float q)
{
    InfoRig rig(kRate);
    QDX_Biquad bq;
    setter(note, q, &bq, &rig.info, 1, 1.0f / 64.0f);
    return bq;
}

TEST(LineFilter, ResponsesOfEachSetter)
{
    const float at1k = noteFor(1000.0);
    constexpr double kBelow = -1.0; // tolerance marker: the response must lie below the expected value
    struct Row {
        const char* what;
        Setter setter;
        float q;
        double hz;
        double expectedDb;
        double toleranceDb;
    };
    // The two-pole designs divide sin w by q + 0.707: at resonance 0 the low- and high-pass sit 9 dB down at
    // their cutoff (a pole quality of 0.35), and resonance 100 (q = 50) peaks by 20 log10(50.707 / 2) dB.
    const Row rows[] = {
        {"lowpass passband", setLowpass, 0, 100, -0.25, 0.1},
        {"lowpass at cutoff", setLowpass, 0, 1000, -9.03, 0.15},
        {"lowpass two octaves up", setLowpass, 0, 4000, -25.8, 0.3},
        {"lowpass resonance 100 peaks", setLowpass, 50, 1000, 28.08, 0.3},
        {"highpass passband", setHighpass, 0, 10000, -0.19, 0.1},
        {"highpass at cutoff", setHighpass, 0, 1000, -9.03, 0.15},
        {"highpass two octaves down", setHighpass, 0, 250, -25.5, 0.3},
        {"bandpass peak gain 1", setBandpass, 0, 1000, 0.0, 0.1},
        {"bandpass far below", setBandpass, 0, 50, -17.07, 0.3},
        {"bandreject notch", setBandreject, 0, 1000, -40.0, kBelow},
        {"bandreject far away", setBandreject, 0, 100, -0.34, 0.1},
        {"allpass below", setAllpass, 0, 200, 0.0, 0.05},
        {"allpass at centre", setAllpass, 0, 1000, 0.0, 0.05},
        {"allpass above", setAllpass, 0, 7000, 0.0, 0.05},
        {"6 dB lowpass passband", setLowpass6dB, 0, 30, 0.0, 0.1},
        {"6 dB lowpass at cutoff", setLowpass6dB, 0, 1000, -3.01, 0.1},
        {"6 dB lowpass a decade up", setLowpass6dB, 0, 10000, -19.43, 0.3},
        {"6 dB highpass passband", setHighpass6dB, 0, 15000, 0.0, 0.1},
        {"6 dB highpass at cutoff", setHighpass6dB, 0, 1000, -3.0, 0.1},
        {"6 dB highpass a decade down", setHighpass6dB, 0, 100, -20.04, 0.3},
    };
    for (const Row& r : rows) {
        const double db = responseDb(designed(r.setter, at1k, r.q), r.hz);
        if (r.toleranceDb == kBelow)
            EXPECT_LT(db, r.expectedDb) << r.what;
        else
            EXPECT_NEAR(db, r.expectedDb, r.toleranceDb) << r.what;
    }
}

TEST(LineFilter, SixDbHighpassStopsAt8kHz)
{
    InfoRig rig(kRate);
    QDX_Biquad a;
    QDX_Biquad b;
    setHighpass6dB(noteFor(8000.0), 0, &a, &rig.info, 1, 0.0f);
    setHighpass6dB(150.0f, 0, &b, &rig.info, 1, 0.0f); // about 11.8 kHz, capped
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(a.coeff[k], b.coeff[k], 1e-3f) << k;
}

TEST(LineFilter, LineCutoffResonanceAndKeyFollow)
{
    struct Row {
        const char* what;
        float cutoff;
        float resonance;
        float keyFollow;
        int filter;
        float expectedNote;
        float q;
    };
    // Modulation source 3 (the key) reads 0.5: key follow adds 1.5 * 0.64 * KeyFollow.
    const Row rows[] = {
        {"cutoff 150 is about 11.8 kHz", 150, 0, 0, 1, 150, 0},
        {"a cutoff below 24 is raised to 24", 0, 0, 0, 1, 24, 0},
        {"key follow", 60, 0, 50, 1, 60 + 1.5f * 0.64f * 50, 0},
        {"resonance 100 lowpass: q 50", 80, 100, 0, 1, 80, 50},
        {"resonance 100 bandpass: q 25", 80, 100, 0, 2, 80, 25},
        {"resonance 50 allpass: q 12.5", 80, 50, 0, 5, 80, 12.5f},
    };
    const Setter setters[] = {nullptr, setLowpass, setBandpass, setHighpass, setBandreject, setAllpass};
    for (const Row& r : rows) {
        LineRig rig;
        rig.modRig.setMod(3, 0.5f);
        rig.params->keySrc = 3;
        rig.params->cutoff = r.cutoff;
        rig.params->resonance = r.resonance;
        rig.params->keyFollow = r.keyFollow;
        rig.params->filter = r.filter;
        qdxSelectFilter(r.filter)(rig.params, rig.voice, &rig.info(), 1.0f / 64.0f);
        const QDX_Biquad expected = designed(setters[r.filter], r.expectedNote, r.q);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(rig.voice->filter.coeff[k], expected.coeff[k], 1e-6f) << r.what << " coefficient " << k;
    }
    EXPECT_NEAR(110.0 * std::pow(2.0, 81.0 / 12.0), 11839.8, 0.5);
}

TEST(LineFilter, BypassPassesTheSignalUnchanged)
{
    LineRig rig;
    rig.voice->filter.state[0] = 0.3f;
    rig.voice->filter.decrement[2] = 0.1f;
    qdxSelectFilter(0)(rig.params, rig.voice, &rig.info(), 1.0f / 64.0f);
    for (float x : {0.25f, -1.0f, 3.5f, 0.0f})
        EXPECT_EQ(qdxFilterStep(rig.voice->filter, x), x);
}

TEST(LineFilter, CoefficientsGlideOverOneCall)
{
    InfoRig rig(kRate);
    QDX_Biquad bq;
    setBypass(&bq);
    setLowpass(noteFor(1000.0), 0, &bq, &rig.info, 0, 1.0f / 64.0f);
    // Still at the bypass values before the first step, at the new ones after 64.
    EXPECT_EQ(bq.coeff[0], 1.0f);
    EXPECT_EQ(bq.coeff[3], 0.0f);
    const QDX_Biquad target = designed(setLowpass, noteFor(1000.0), 0);
    for (int i = 0; i < 64; ++i)
        qdxFilterStep(bq, 0.0f);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(bq.coeff[k], target.coeff[k], 1e-5f) << k;

    // Unchanged coefficients: no decrements, the filter is time-invariant.
    setLowpass(noteFor(1000.0), 0, &bq, &rig.info, 0, 1.0f / 64.0f);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(bq.decrement[k], 0.0f, 1e-7f) << k; // only the glide's rounding left
}

TEST(LineFilter, ClearJumpsAndZeroesTheState)
{
    InfoRig rig(kRate);
    QDX_Biquad bq;
    setBypass(&bq);
    bq.state[0] = 0.5f;
    bq.state[3] = -0.5f;
    setHighpass(noteFor(500.0), 0, &bq, &rig.info, 1, 1.0f / 64.0f);
    const QDX_Biquad target = designed(setHighpass, noteFor(500.0), 0);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(bq.coeff[k], target.coeff[k]);
        EXPECT_EQ(bq.decrement[k], 0.0f);
    }
    for (float s : bq.state)
        EXPECT_EQ(s, 0.0f);
}

TEST(LineFilter, RampFlushesBrokenStates)
{
    QDX_Biquad bq;
    setBypass(&bq);
    bq.state[0] = std::numeric_limits<float>::quiet_NaN();
    bq.state[1] = 1e-41f;
    bq.state[2] = -std::numeric_limits<float>::infinity();
    bq.state[3] = 0.25f;
    for (int k = 0; k < 5; ++k)
        bq.decrement[k] = bq.coeff[k];
    rampCoefficients(&bq, 1.0f / 64.0f, 0);
    EXPECT_EQ(bq.state[0], 0.0f);
    EXPECT_EQ(bq.state[1], 0.0f);
    EXPECT_EQ(bq.state[2], 0.0f);
    EXPECT_EQ(bq.state[3], 0.25f);
}

TEST(LineFilter, FourValueFlushMatchesTheOneValueTestAtTheExponentEdges)
{
    using limits = std::numeric_limits<float>;
    const float values[16] = {limits::max(),        -limits::max(),  limits::min(),        -limits::min(),
                              -limits::quiet_NaN(), limits::infinity(), -limits::infinity(), 1.17549421e-38f,
                              -1e-45f,              -0.0f,           0.0f,                 1.0f,
                              -3.5f,                6e37f,           limits::signaling_NaN(), 2e-38f};
    for (int i = 0; i < 16; i += 4) {
        alignas(16) float out[4];
        _mm_store_ps(out, qdxFlushed4(_mm_loadu_ps(values + i)));
        for (int k = 0; k < 4; ++k) {
            const float expected = qdxIsBadFloat(values[i + k]) ? 0.0f : values[i + k];
            EXPECT_EQ(std::bit_cast<uint32_t>(out[k]), std::bit_cast<uint32_t>(expected)) << i + k;
        }
    }
}

TEST(LineFilter, TwoPoleDesignsStayStableAtLowSampleRates)
{
    // At 22050 Hz the top cutoff (11.8 kHz) lies above half the sample rate.
    InfoRig rig(22050.0f);
    for (Setter setter : {setLowpass, setHighpass, setBandpass, setBandreject, setAllpass}) {
        QDX_Biquad bq;
        setter(150.0f, 50.0f, &bq, &rig.info, 1, 0.0f);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = qdxFilterStep(bq, i == 0 ? 1.0f : 0.0f);
        EXPECT_LT(std::fabs(y), 1.0f);
        EXPECT_TRUE(std::isfinite(y));
    }
}

// Swept fast over the whole range (the cutoff note of each 64-sample call following a sine between 24 and 150,
// clamped as the lines clamp it, at 10 to 50 Hz), the resonant two-pole designs stay within a few hundred on
// noise at 0.7 at rates whose top notes reach the bound near half the rate; they used to overflow there.
TEST(LineFilter, ResonantDesignsSweptFastStayBoundedAtLowRates)
{
    const Setter setters[] = {setLowpass, setBandpass, setHighpass, setBandreject, setAllpass};
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 24000.0f, 32000.0f}) {
        InfoRig rig(rate);
        for (int s = 0; s < 5; ++s) {
            const float q = s == 1 ? 25.0f : 50.0f; // Resonance 100
            for (double sweepHz : {10.0, 30.0, 50.0}) {
                QDX_Biquad bq;
                setters[s](150.0f, q, &bq, &rig.info, 1, 0.0f);
                uint32_t seed = 7u;
                float peak = 0.0f;
                for (int call = 0; call < static_cast<int>(2.0f * rate / 64.0f); ++call) {
                    const double phase = 2.0 * 3.141592653589793 * sweepHz * call * 64.0 / rate;
                    const float note = static_cast<float>(std::clamp(150.0 + 150.0 * std::sin(phase), 24.0, 150.0));
                    setters[s](note, q, &bq, &rig.info, 0, 1.0f / 64.0f);
                    for (int i = 0; i < 64; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        const float x = 0.7f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                        const float y = qdxFilterStep(bq, x);
                        peak = std::isfinite(y) ? std::max(peak, std::fabs(y)) : INFINITY;
                    }
                }
                EXPECT_LT(peak, 1000.0f) << rate << " Hz, setter " << s << ", sweep " << sweepHz << " Hz";
            }
        }
    }
}

// Above 48 kHz the lowest cutoffs put the poles within a few float steps of z = 1, where a glide's rounding used
// to carry them outside the unit circle and leave them there. Jumped about at random (half the jumps into the
// lowest notes), at any resonance, every design's running coefficients stay inside the stability triangle of the
// leaky step (|L a2| < 1 and |L a1| < 1 + L a2) at every sample of their glides, and a set-up whose targets stand
// after a glide brings the coefficients to them exactly.
TEST(LineFilter, GlidesKeepThePolesInsideAtHighRates)
{
    const Setter setters[] = {setLowpass,    setHighpass,   setBandpass,   setBandreject,
                              setAllpass,    setLowpass6dB, setHighpass6dB};
    for (float rate : {88200.0f, 96000.0f, 176400.0f, 192000.0f, 200000.0f, 384000.0f}) {
        InfoRig rig(rate);
        for (int s = 0; s < 7; ++s) {
            std::mt19937 generator(static_cast<uint32_t>(rate) + static_cast<uint32_t>(s));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            QDX_Biquad bq;
            setters[s](150.0f, 0.0f, &bq, &rig.info, 1, 0.0f);
            int outside = 0;
            int missed = 0;
            for (int call = 0; call < 1000; ++call) {
                const float note =
                    unit(generator) < 0.5f ? 24.0f + 16.0f * unit(generator) : 24.0f + 126.0f * unit(generator);
                const float r = unit(generator) < 0.5f ? 0.0f : unit(generator);
                const float q = 50.0f * r * r;
                for (int repeat = 0; repeat < 2; ++repeat) {
                    setters[s](note, q, &bq, &rig.info, 0, 1.0f / 64.0f);
                    for (int i = 0; i < 64; ++i) {
                        qdxGlideCoefficients(bq);
                        const double leak = bq.leak;
                        const double a1 = leak * bq.coeff[3];
                        const double a2 = leak * bq.coeff[4];
                        if (!(std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2))
                            ++outside;
                    }
                }
                // After two calls toward the same targets the next set-up holds them exactly.
                QDX_Biquad target;
                setters[s](note, q, &target, &rig.info, 1, 0.0f);
                setters[s](note, q, &bq, &rig.info, 0, 1.0f / 64.0f);
                for (int k = 0; k < 5; ++k)
                    if (std::bit_cast<uint32_t>(bq.coeff[k]) != std::bit_cast<uint32_t>(target.coeff[k]) ||
                        bq.decrement[k] != 0.0f)
                        ++missed;
            }
            EXPECT_EQ(outside, 0) << rate << " Hz, setter " << s;
            EXPECT_EQ(missed, 0) << rate << " Hz, setter " << s;
        }
    }
}

} // namespace
