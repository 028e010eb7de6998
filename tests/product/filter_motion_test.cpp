// A line filter in motion: its moving realization is the same filter with a state that shrinks, a filter moved
// fast stays near its standing peaks, a slow sweep keeps the direct form's sound, and the checks that clear a glide
// agree in single and double precision.

#include "delay_line_rig.h"

#include "product/QDX_FilterMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

using namespace delaytest;

namespace {

using Setter = void (*)(float, float, QDX_Biquad*, const AM_ProcessInfo*, int32_t, float);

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
TEST(FilterMotion, MovingRealizationIsTheSameFilterWithAShrinkingState)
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
TEST(FilterMotion, SteppedAndSweptFiltersStayNearTheirStandingPeaks)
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
TEST(FilterMotion, AFilterStandingAfterAMotionRunsTheSetItStandsAt)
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
TEST(FilterMotion, SlowSweepsKeepTheDirectFormsSoundBitForBit)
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
TEST(FilterMotion, GlidesClearedInSinglePrecisionAreClearedInDouble)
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

} // namespace
