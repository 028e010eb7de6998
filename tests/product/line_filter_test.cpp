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

// ---- a filter whose coefficients move ----

// The largest singular value of a 2x2 matrix (row by row).
double largestSingularValue(const float m[4])
{
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    const double sum = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    return std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det))));
}

// Every design, at low and high cutoffs, resonances and rates: the moving realization has the direct form's impulse
// response (to float precision), its state matrix shrinks every state, and the two maps between the coordinates
// undo each other.
TEST(LineFilter, MovingRealizationIsTheSameFilterWithAShrinkingState)
{
    const Setter setters[] = {setLowpass,    setHighpass,   setBandpass,   setBandreject,
                              setAllpass,    setLowpass6dB, setHighpass6dB};
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 384000.0f}) {
        InfoRig rig(rate);
        for (int s = 0; s < 7; ++s)
            for (float note : {24.0f, 60.0f, 110.0f, 150.0f})
                for (float q : {0.0f, 12.5f, 50.0f}) {
                    QDX_Biquad direct;
                    setters[s](note, q, &direct, &rig.info, 1, 0.0f);
                    QDX_FilterMotion motion{};
                    double toState[4];
                    double toDirect[4];
                    double contraction = 1.0;
                    ASSERT_TRUE(qdxMovingRealization(direct.coeff, direct.leak, motion.value, toState, toDirect,
                                                     &contraction))
                        << rate << " Hz, setter " << s << ", note " << note << ", q " << q;
                    EXPECT_LT(contraction, 1.0) << rate << " Hz, setter " << s;
                    EXPECT_LE(largestSingularValue(motion.value), contraction + 1e-6) << rate << " Hz, setter " << s;
                    for (int r = 0; r < 2; ++r)
                        for (int c = 0; c < 2; ++c) {
                            const double product = toDirect[2 * r] * toState[c] + toDirect[2 * r + 1] * toState[2 + c];
                            EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-9) << rate << " Hz, setter " << s;
                        }
                    QDX_Biquad moving = direct;
                    motion.mode = QDX_FilterMotion::moving;
                    double peak = 0.0;
                    double largestDifference = 0.0;
                    for (int i = 0; i < 4096; ++i) {
                        const float x = i == 0 ? 1.0f : 0.0f;
                        const float a = qdxFilterStep(direct, x);
                        const float b = qdxMovingFilterStep(moving, motion, x);
                        peak = std::max(peak, std::fabs(static_cast<double>(a)));
                        largestDifference = std::max(largestDifference, std::fabs(static_cast<double>(a) - b));
                    }
                    EXPECT_LT(largestDifference, 1e-4 * std::max(1.0, peak))
                        << rate << " Hz, setter " << s << ", note " << note << ", q " << q;
                }
    }
}

// A resonant filter whose cutoff steps (square LFOs at 10 to 80 Hz) or sweeps at the top LFO rate, fed noise at
// -6 dBFS through the set-up the engine makes (setter, then qdxPrepareFilterMotion): never more than 6 dB over the
// loudest the same filter gives standing at nine points of its path. The direct form alone (no moving realization)
// runs far past that on the same cases. Above 48 kHz the set-up takes near targets at once, so a low filter there
// moves by short glides between long stands.
TEST(LineFilter, SteppedAndSweptFiltersStayNearTheirStandingPeaks)
{
    const Setter setters[] = {setLowpass, setHighpass, setBandpass, setBandreject, setAllpass};
    constexpr float kStep = 1.0f / 64.0f;
    const auto noise = [](uint32_t& seed) {
        seed = seed * 1664525u + 1013904223u;
        return 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    };
    // Peak over the render of a filter whose note at each call is note(call); moving: with the moving realization.
    const auto render = [&](const InfoRig& rig, int calls, Setter setter, float q, auto note, bool moving) {
        QDX_Biquad bq;
        QDX_FilterMotion motion{};
        setter(note(0), q, &bq, &rig.info, 1, 0.0f);
        uint32_t seed = 11u;
        double peak = 0.0;
        for (int call = 0; call < calls; ++call) {
            setter(note(call), q, &bq, &rig.info, 0, kStep);
            if (moving)
                qdxPrepareFilterMotion(bq, motion, kStep);
            float block[64];
            for (float& x : block)
                x = noise(seed);
            qdxFilterRun(&bq, &motion, block, 64);
            for (float y : block)
                peak = std::isfinite(y) ? std::max(peak, std::fabs(static_cast<double>(y))) : INFINITY;
        }
        return toDb(peak);
    };
    struct Motion {
        const char* what;
        double hz;
        bool square;
        float low;
        float high;
        float rateHz;
        double seconds;
    };
    const Motion motions[] = {{"square 10 Hz", 10.0, true, 40.0f, 80.0f, 44100.0f, 2.0},
                              {"square 35 Hz", 35.0, true, 30.0f, 100.0f, 44100.0f, 2.0},
                              {"square 70 Hz", 70.0, true, 49.3f, 79.3f, 44100.0f, 2.0},
                              {"sine 80 Hz", 80.0, false, 24.0f, 120.0f, 44100.0f, 2.0},
                              {"square 80 Hz at 96 kHz", 80.0, true, 24.0f, 52.0f, 96000.0f, 1.0},
                              {"sine 80 Hz at 96 kHz", 80.0, false, 24.0f, 52.0f, 96000.0f, 1.0},
                              {"square 80 Hz at 176.4 kHz", 80.0, true, 24.0f, 52.0f, 176400.0f, 1.0},
                              {"sine 80 Hz at 384 kHz", 80.0, false, 24.0f, 44.0f, 384000.0f, 1.0}};
    int directRanAway = 0;
    for (const Motion& m : motions) {
        const InfoRig rig(m.rateHz);
        const int calls = static_cast<int>(m.seconds * m.rateHz / 64.0);
        for (int s = 0; s < 5; ++s)
            for (float resonance : {50.0f, 100.0f}) {
                const float q = resonance * resonance / 10000.0f * (s == 2 ? 25.0f : 50.0f);
                const auto note = [&](int call) {
                    const double phase = 2.0 * 3.141592653589793 * m.hz * call * 64.0 / m.rateHz;
                    const double wave = m.square ? (std::sin(phase) >= 0.0 ? 1.0 : -1.0) : std::sin(phase);
                    return static_cast<float>(m.low + (m.high - m.low) * 0.5 * (wave + 1.0));
                };
                double standing = -INFINITY;
                for (int point = 0; point < 9; ++point) {
                    const float at = m.low + (m.high - m.low) * static_cast<float>(point) / 8.0f;
                    standing = std::max(standing, render(rig, calls, setters[s], q, [&](int) { return at; }, true));
                }
                const double moved = render(rig, calls, setters[s], q, note, true);
                EXPECT_LE(moved, standing + 6.0) << m.what << ", setter " << s << ", resonance " << resonance;
                directRanAway += render(rig, calls, setters[s], q, note, false) > standing + 20.0;
            }
    }
    EXPECT_GT(directRanAway, 0) << "no case made the direct form run away: the cases test nothing";
}

// A filter the moving realization took over, once its coefficients stand, runs the realization of the set they stand
// at. Above 48 kHz a set-up takes its targets at once after a glide, a few float steps from where the
// glide ended; for a low notch or allpass there, whose poles lie within a few float steps of the unit circle, those
// steps part the poles from the zeros, so the realization of the glide's end is another filter: standing still, it
// rang up a bass line by some 12 dB. Resonant designs at 96 to 384 kHz stepped between a low and a high note (a square
// LFO), noise in, every call set up as the engine sets it up.
TEST(LineFilter, AFilterStandingAfterAMotionRunsTheSetItStandsAt)
{
    const Setter setters[] = {setLowpass, setBandpass, setBandreject, setAllpass};
    constexpr float kStep = 1.0f / 64.0f;
    int standingCalls = 0;
    for (float rate : {96000.0f, 192000.0f, 384000.0f}) {
        const InfoRig rig(rate);
        for (int s = 0; s < 4; ++s) {
            QDX_Biquad bq;
            QDX_FilterMotion motion{};
            setters[s](40.0f, 50.0f, &bq, &rig.info, 1, 0.0f);
            uint32_t seed = 3u;
            int differing = 0;
            for (int call = 0; call < 3000; ++call) {
                const float note = (call / 300) % 2 == 0 ? 28.0f : 100.0f;
                setters[s](note, 50.0f, &bq, &rig.info, 0, kStep);
                qdxPrepareFilterMotion(bq, motion, kStep);
                if (motion.mode == QDX_FilterMotion::moving && qdxCoefficientsStand(bq.coeff, bq.decrement)) {
                    ++standingCalls;
                    float value[8];
                    double toState[4];
                    double toDirect[4];
                    ASSERT_TRUE(qdxMovingRealization(bq.coeff, bq.leak, value, toState, toDirect));
                    differing += std::memcmp(value, motion.value, 7 * sizeof(float)) != 0;
                    for (int k = 0; k < 7; ++k)
                        EXPECT_EQ(motion.decrement[k], 0.0f);
                }
                float block[64];
                for (float& x : block) {
                    seed = seed * 1664525u + 1013904223u;
                    x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                }
                qdxFilterRun(&bq, &motion, block, 64);
            }
            EXPECT_EQ(differing, 0) << rate << " Hz, setter " << s;
        }
    }
    EXPECT_GT(standingCalls, 0) << "no filter stood while the moving realization ran alone: the cases test nothing";
}

// A slow sweep of a resonant filter (a sine LFO at 0.2 and 1 Hz over +-30 semitones), set up as the engine sets it
// up: its output is the direct form's, bit for bit, as before a filter in motion had a second form beside it.
TEST(LineFilter, SlowSweepsKeepTheDirectFormsSoundBitForBit)
{
    InfoRig rig(44100.0f);
    constexpr float kStep = 1.0f / 64.0f;
    for (double hz : {0.2, 1.0})
        for (float note : {60.0f, 90.0f}) {
            QDX_Biquad engine;
            QDX_Biquad plain;
            QDX_FilterMotion motion{};
            setLowpass(note, 18.0f, &engine, &rig.info, 1, 0.0f);
            setLowpass(note, 18.0f, &plain, &rig.info, 1, 0.0f);
            uint32_t seed = 5u;
            int differing = 0;
            for (int call = 0; call < 44100 * 4 / 64; ++call) {
                const float n = note + 30.0f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * call * 64.0 /
                                                                            44100.0));
                setLowpass(n, 18.0f, &engine, &rig.info, 0, kStep);
                setLowpass(n, 18.0f, &plain, &rig.info, 0, kStep);
                qdxPrepareFilterMotion(engine, motion, kStep);
                float block[64];
                for (float& x : block) {
                    seed = seed * 1664525u + 1013904223u;
                    x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                }
                float reference[64];
                for (int i = 0; i < 64; ++i)
                    reference[i] = qdxFilterStep(plain, block[i]);
                qdxFilterRun(&engine, &motion, block, 64);
                for (int i = 0; i < 64; ++i)
                    differing += std::bit_cast<uint32_t>(block[i]) != std::bit_cast<uint32_t>(reference[i]);
            }
            EXPECT_EQ(differing, 0) << hz << " Hz sweep around note " << note;
        }
}

// Where a glide between well-damped sets is cleared in single precision (the kept set's record left unmade), the
// check in double precision clears it too: its stretch bound at most 4, and times the decay over the call (the larger
// contraction factor to the power of half the call's samples, or, below that, each set's own decay: the norm of its
// state matrix to the power of the call's samples in the metric of its record, taken here by plain multiplication)
// at most 0.5. Random glides of every design by up to an octave, at rates from 44.1 to 192 kHz, in calls of 16 and
// 64 samples; a second glide from where the first stood, which starts from the set the first kept; and a glide from a
// set the filter was cleared at, which does not.
TEST(LineFilter, GlidesClearedInSinglePrecisionAreClearedInDouble)
{
    const Setter setters[] = {setLowpass, setHighpass, setBandpass, setBandreject, setAllpass, setLowpass6dB,
                              setHighpass6dB};
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The norm of A^n in the metric of the set's record, A the direct form's state matrix.
    const auto ownDecay = [](const float coeff[5], const QDX_FilterLyapunov& set, int n) {
        const double a[4] = {-static_cast<double>(coeff[3]) * set.leak, 1.0, -static_cast<double>(coeff[4]) * set.leak,
                             0.0};
        double m[4] = {1.0, 0.0, 0.0, 1.0};
        for (int k = 0; k < n; ++k) {
            const double next[4] = {m[0] * a[0] + m[1] * a[2], m[0] * a[1] + m[1] * a[3], m[2] * a[0] + m[3] * a[2],
                                    m[2] * a[1] + m[3] * a[3]};
            std::copy(next, next + 4, m);
        }
        // Largest x with det(M^T P M - x P) = 0.
        const double pm[4] = {set.p11 * m[0] + set.p12 * m[2], set.p11 * m[1] + set.p12 * m[3],
                              set.p12 * m[0] + set.p22 * m[2], set.p12 * m[1] + set.p22 * m[3]};
        const double q11 = m[0] * pm[0] + m[2] * pm[2];
        const double q12 = m[0] * pm[1] + m[2] * pm[3];
        const double q22 = m[1] * pm[1] + m[3] * pm[3];
        const double detP = set.p11 * set.p22 - set.p12 * set.p12;
        const double half = 0.5 * (q11 * set.p22 - 2.0 * q12 * set.p12 + q22 * set.p11) / detP;
        return std::sqrt(half + std::sqrt(std::max(0.0, half * half - (q11 * q22 - q12 * q12) / detP)));
    };
    // The bounds in double precision for a glide from `start` to the kept set of `motion`.
    const auto expectBounds = [&](const float start[5], const QDX_FilterMotion& motion, float leak, int samples) {
        QDX_FilterLyapunov startSet;
        QDX_FilterLyapunov endSet;
        ASSERT_TRUE(qdxFilterLyapunov(start, leak, &startSet));
        ASSERT_TRUE(qdxFilterLyapunov(motion.checkedCoeff, leak, &endSet));
        const double stretch = qdxStretchBound(startSet, endSet);
        const double decay = std::pow(std::max(startSet.contraction, endSet.contraction), samples / 2);
        const double own = std::max(std::min(decay, ownDecay(start, startSet, samples)),
                                    std::min(decay, ownDecay(motion.checkedCoeff, endSet, samples)));
        EXPECT_LE(stretch, 4.0);
        EXPECT_LE(stretch * own, 0.5) << "stretch " << stretch << ", decay " << decay;
    };
    int quick = 0;
    int inDouble = 0;
    int fromKept = 0;
    int elsewhere = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        SCOPED_TRACE(trial);
        const InfoRig rig(rates[trial % 4]);
        const int samples = trial % 3 == 0 ? 16 : 64;
        const float step = 1.0f / static_cast<float>(samples);
        const Setter setter = setters[trial % 7];
        const float q = unit(generator) * unit(generator) * 50.0f;
        const float from = 24.0f + 126.0f * unit(generator);
        const float to = std::clamp(from + 24.0f * (unit(generator) - 0.5f), 24.0f, 150.0f);
        const float next = std::clamp(to + 24.0f * (unit(generator) - 0.5f), 24.0f, 150.0f);
        QDX_Biquad bq;
        QDX_FilterMotion motion{};
        setter(from, q, &bq, &rig.info, 1, 0.0f);
        qdxPrepareFilterMotion(bq, motion, step);
        float start[5];
        std::copy(bq.coeff, bq.coeff + 5, start);
        setter(to, q, &bq, &rig.info, 0, step);
        qdxPrepareFilterMotion(bq, motion, step);
        if (motion.mode != QDX_FilterMotion::standing || !motion.checkedValid)
            continue;
        if (motion.checkedMade) {
            ++inDouble;
            continue;
        }
        ++quick;
        expectBounds(start, motion, bq.leak, samples);
        QDX_FilterLyapunov endSet;
        ASSERT_TRUE(qdxFilterLyapunov(motion.checkedCoeff, bq.leak, &endSet));
        // Once the glide has arrived (its rounding leaves every coefficient a float step from the end) and the filter
        // stands there, the kept record is the one of the glide's end, as the check in double precision kept it.
        for (int c = 0; c < 5; ++c) {
            bq.coeff[c] = std::nextafter(motion.checkedCoeff[c], 0.0f);
            bq.decrement[c] = 0.0f;
        }
        qdxPrepareFilterMotion(bq, motion, step);
        ASSERT_TRUE(qdxCheckedRecord(motion));
        EXPECT_EQ(std::memcmp(&motion.checked, &endSet, sizeof endSet), 0);
        // A glide on from there, which the single-precision check takes up from the set it kept.
        std::copy(bq.coeff, bq.coeff + 5, start);
        setter(next, q, &bq, &rig.info, 0, step);
        qdxPrepareFilterMotion(bq, motion, step);
        if (motion.mode == QDX_FilterMotion::standing && motion.checkedValid && !motion.checkedMade) {
            ++fromKept;
            expectBounds(start, motion, bq.leak, samples);
        }
        // Cleared and set up anew elsewhere (another resonance too), then a glide from there: the set the check
        // kept last is not where this glide starts.
        const float q2 = unit(generator) * unit(generator) * 50.0f;
        setter(24.0f + 126.0f * unit(generator), q2, &bq, &rig.info, 1, 0.0f);
        qdxPrepareFilterMotion(bq, motion, step);
        std::copy(bq.coeff, bq.coeff + 5, start);
        setter(std::clamp(next + 24.0f * (unit(generator) - 0.5f), 24.0f, 150.0f), q2, &bq, &rig.info, 0, step);
        qdxPrepareFilterMotion(bq, motion, step);
        if (motion.mode == QDX_FilterMotion::standing && motion.checkedValid && !motion.checkedMade) {
            ++elsewhere;
            expectBounds(start, motion, bq.leak, samples);
        }
        if (HasFailure())
            return;
    }
    // Both checks met glides to clear, the single-precision one from a set it kept and from one it did not.
    EXPECT_GT(quick, 1000);
    EXPECT_GT(inDouble, 100);
    EXPECT_GT(fromKept, 500);
    EXPECT_GT(elsewhere, 200);
}
