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

// Four lines' filters set up as the engine sets them up: qdxSetFilters4 once per call of 64 samples, the engine's
// count of 16-sample groups moving on by the call's four, the first call clearing as a line's reset does. Each line's
// filter runs on its own input in the form the set-up left it in (qdxFilterRun). Lines the test leaves alone stand
// bypassed.
struct FilterLines {
    static constexpr float kStep = 1.0f / 64.0f;
    explicit FilterLines(float rate) : rig(rate)
    {
        for (int k = 0; k < 4; ++k) {
            std::memset(static_cast<void*>(&voice[k]), 0, sizeof voice[k]);
            voice[k].clearRequest = 1;
            params[k].filter = 0;
            paramPointers[k] = &params[k];
            voicePointers[k] = &voice[k];
        }
    }
    // Line k as Filter `filter` at Resonance `resonance`, its cutoff note set at each call.
    void use(int k, int filter, float resonance)
    {
        params[k].filter = filter;
        params[k].resonance = resonance;
    }
    // One call's set-up with line k's cutoff at note[k].
    void setUp(const float note[4])
    {
        for (int k = 0; k < 4; ++k)
            params[k].cutoff = note[k];
        qdxSetFilters4(paramPointers, voicePointers, &rig.info, kStep);
        for (QDX_LineVoice& v : voice)
            v.clearRequest = 0;
        rig.info.groupsDone += 4;
    }
    void setUp(float note)
    {
        const float notes[4] = {note, note, note, note};
        setUp(notes);
    }
    void run(int k, float* samples) { qdxFilterRun(&voice[k].filter, &voice[k].filterMotion, samples, 64); }

    InfoRig rig;
    QDX_LineParams params[4];
    QDX_LineVoice voice[4];
    const QDX_LineParams* paramPointers[4];
    QDX_LineVoice* voicePointers[4];
};

// q of a line's filter as the set-up makes it from Resonance.
float lineQ(int filter, float resonance)
{
    const float r = resonance / 100.0f;
    return r * r * (filter == 2 ? 25.0f : 50.0f);
}

// Noise at -6 dBFS, the same for a given seed.
float noise(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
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
// -6 dBFS through the set-up the engine makes (qdxSetFilters4): never more than 6 dB over the loudest the same filter
// gives standing at nine points of its path. The direct form alone (its setter, no moving realization) runs far past
// that on the same cases. Above 48 kHz the set-up takes near targets at once, so a low filter there moves by short
// glides between long stands.
TEST(FilterMotion, SteppedAndSweptFiltersStayNearTheirStandingPeaks)
{
    const Setter setters[] = {setLowpass, setHighpass, setBandpass, setBandreject, setAllpass};
    const int filters[] = {1, 3, 2, 4, 5};
    constexpr float kStep = 1.0f / 64.0f;
    // Peak over the render of filter s whose note at each call is note(call); moving: set up as the engine does it,
    // else the direct form alone.
    const auto render = [&](float rate, int calls, int s, float resonance, auto note, bool moving) {
        double peak = 0.0;
        uint32_t seed = 11u;
        float block[64];
        const auto take = [&] {
            for (float y : block)
                peak = std::isfinite(y) ? std::max(peak, std::fabs(static_cast<double>(y))) : INFINITY;
        };
        if (moving) {
            FilterLines lines(rate);
            lines.use(0, filters[s], resonance);
            for (int call = 0; call < calls; ++call) {
                lines.setUp(note(call));
                for (float& x : block)
                    x = noise(seed);
                lines.run(0, block);
                take();
            }
        } else {
            const InfoRig rig(rate);
            QDX_Biquad bq;
            const float q = lineQ(filters[s], resonance);
            setters[s](note(0), q, &bq, &rig.info, 1, 0.0f);
            for (int call = 0; call < calls; ++call) {
                setters[s](note(call), q, &bq, &rig.info, 0, kStep);
                for (float& x : block)
                    x = qdxFilterStep(bq, noise(seed));
                take();
            }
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
        const int calls = static_cast<int>(m.seconds * m.rateHz / 64.0);
        for (int s = 0; s < 5; ++s)
            for (float resonance : {50.0f, 100.0f}) {
                const auto note = [&](int call) {
                    const double phase = 2.0 * 3.141592653589793 * m.hz * call * 64.0 / m.rateHz;
                    const double wave = m.square ? (std::sin(phase) >= 0.0 ? 1.0 : -1.0) : std::sin(phase);
                    return static_cast<float>(m.low + (m.high - m.low) * 0.5 * (wave + 1.0));
                };
                double standing = -INFINITY;
                for (int point = 0; point < 9; ++point) {
                    const float at = m.low + (m.high - m.low) * static_cast<float>(point) / 8.0f;
                    standing = std::max(standing, render(m.rateHz, calls, s, resonance, [&](int) { return at; }, true));
                }
                const double moved = render(m.rateHz, calls, s, resonance, note, true);
                EXPECT_LE(moved, standing + 6.0) << m.what << ", setter " << s << ", resonance " << resonance;
                directRanAway += render(m.rateHz, calls, s, resonance, note, false) > standing + 20.0;
            }
    }
    EXPECT_GT(directRanAway, 0) << "no case made the direct form run away: the cases test nothing";
}

// A filter the moving realization took over, once its coefficients stand, runs the realization of the set they stand
// at. Above 48 kHz a set-up takes its targets at once after a glide, a few float steps from where the glide ended; for
// a low notch or allpass there, whose poles lie within a few float steps of the unit circle, those steps part the
// poles from the zeros, so the realization of the glide's end is another filter: standing still, it rang up a bass
// line by some 12 dB. There the moving realization stands at the design the coefficients are rounded from (they may
// stand a few float steps short of it, where a glide's whole steps do not reach it). Resonant
// designs at 96 to 384 kHz stepped between a low and a high note (a square LFO), noise in, every call set up as the
// engine sets it up.
TEST(FilterMotion, AFilterStandingAfterAMotionRunsTheSetItStandsAt)
{
    int standingCalls = 0;
    for (float rate : {96000.0f, 192000.0f, 384000.0f}) {
        for (int filter : {1, 2, 4, 5}) {
            FilterLines lines(rate);
            lines.use(0, filter, 100.0f);
            const QDX_LineVoice& v = lines.voice[0];
            uint32_t seed = 3u;
            int differing = 0;
            for (int call = 0; call < 3000; ++call) {
                lines.setUp((call / 300) % 2 == 0 ? 28.0f : 100.0f);
                if (v.filterMotion.mode == QDX_FilterMotion::moving &&
                    qdxCoefficientsStand(v.filter.coeff, v.filter.decrement)) {
                    ++standingCalls;
                    const double* design = v.filterTargets.targets.design;
                    float value[8];
                    double toState[4];
                    double toDirect[4];
                    ASSERT_TRUE(qdxMovingRealization(design, v.filter.leak, value, toState, toDirect));
                    differing += std::memcmp(value, v.filterMotion.value, 7 * sizeof(float)) != 0;
                    for (int k = 0; k < 7; ++k)
                        EXPECT_EQ(v.filterMotion.decrement[k], 0.0f);
                }
                float block[64];
                for (float& x : block)
                    x = noise(seed);
                lines.run(0, block);
            }
            EXPECT_EQ(differing, 0) << rate << " Hz, Filter " << filter;
        }
    }
    EXPECT_GT(standingCalls, 0) << "no filter stood while the moving realization ran alone: the cases test nothing";
}

// Slow sweeps of resonant filters (every line a Lowpass or Bandpass at Resonance 30, 55 or 80, its cutoff on a sine
// LFO at 0.05 to 1 Hz over +-50 notes round 85) set up as the engine sets them up: their output is the direct form's,
// bit for bit, as before a filter in motion had a second form beside it, at every rate. Above 48 kHz the direct
// form's coefficients step round the design by whole float steps, which at the low end of such a sweep change the
// filter far more from one call to the next than the sweep does; the motion is judged along the design itself there.
// At 384 kHz the direct form alone runs away at the bottom of the two slowest sweeps (up to 1e19): there it is taken
// over long before, within 60 dB of what the same sweeps give at 48 kHz. (These lines' filters sit on Flow 1, where
// their line's level protection holds what they give, and the watch lets them go far: see the test below for a
// filter nothing holds.)
TEST(FilterMotion, SlowSweepsKeepTheDirectFormsSoundBitForBit)
{
    double peakAt48k[3] = {};
    for (float rate : {48000.0f, 44100.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f, 384000.0f}) {
        for (int h = 0; h < 3; ++h) {
            const double hz = h == 0 ? 0.05 : h == 1 ? 0.2 : 1.0;
            FilterLines lines(rate);
            const int filters[4] = {1, 1, 2, 2};
            const float resonances[4] = {30.0f, 80.0f, 55.0f, 80.0f};
            QDX_Biquad plain[4];
            const Setter setters[3] = {nullptr, setLowpass, setBandpass};
            for (int k = 0; k < 4; ++k) {
                lines.use(k, filters[k], resonances[k]);
                std::memset(static_cast<void*>(&plain[k]), 0, sizeof plain[k]);
            }
            // Two seconds that pass each sweep's lowest note.
            const int calls = static_cast<int>(rate * 2.0 / 64.0);
            const double start = std::max(0.0, 0.75 / hz - 1.0);
            int differing = 0;
            int moving = 0;
            double plainPeak = 0.0;
            double enginePeak = 0.0;
            uint32_t seed = 5u;
            for (int call = 0; call < calls; ++call) {
                const double t = start + call * 64.0 / rate;
                float note[4];
                for (int k = 0; k < 4; ++k)
                    note[k] = 85.0f + 50.0f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * t +
                                                                             k * 0.3));
                lines.setUp(note);
                for (int k = 0; k < 4; ++k) {
                    setters[filters[k]](note[k], lineQ(filters[k], resonances[k]), &plain[k], &lines.rig.info,
                                        call == 0, FilterLines::kStep);
                    moving += lines.voice[k].filterMotion.mode == QDX_FilterMotion::moving;
                    float block[64];
                    for (float& x : block)
                        x = noise(seed);
                    float reference[64];
                    for (int i = 0; i < 64; ++i) {
                        reference[i] = qdxFilterStep(plain[k], block[i]);
                        plainPeak = std::max(plainPeak, std::fabs(static_cast<double>(reference[i])));
                    }
                    lines.run(k, block);
                    for (int i = 0; i < 64; ++i) {
                        differing += std::bit_cast<uint32_t>(block[i]) != std::bit_cast<uint32_t>(reference[i]);
                        enginePeak = std::max(enginePeak, std::fabs(static_cast<double>(block[i])));
                    }
                }
            }
            if (rate == 48000.0f)
                peakAt48k[h] = plainPeak;
            if (plainPeak < 10.0 * peakAt48k[h]) {
                EXPECT_EQ(differing, 0) << rate << " Hz, " << hz << " Hz sweeps";
                EXPECT_EQ(moving, 0) << rate << " Hz, " << hz << " Hz sweeps";
            } else {
                EXPECT_EQ(rate, 384000.0f) << hz << " Hz sweeps: the direct form alone ran away";
                EXPECT_LE(toDb(enginePeak), toDb(peakAt48k[h]) + 60.0) << rate << " Hz, " << hz << " Hz sweeps";
            }
        }
    }
}

// Above 48 kHz a slow motion of a low filter can still lift the direct form by itself: its coefficients step round
// the design by whole float steps, and at the lowest notes the sets they stand at between steps are far more or far
// less damped than the design. A Lowpass at Resonance 25 swept slowly up from note 38.7 to 40.4 over a second at
// 384 kHz, a kick-like thump in: the direct form alone grows without bound; on a Flow no line's level protection
// holds (2 to 6) the set-up takes it over within 6 dB of the same filter standing.
TEST(FilterMotion, ASlowMotionThatLiftsTheDirectFormIsTakenOver)
{
    constexpr float kRate = 384000.0f;
    const int calls = static_cast<int>(kRate * 2.0 / 64.0);
    const auto thump = [](int sample) {
        const double t = std::fmod(sample / static_cast<double>(kRate), 0.5);
        return static_cast<float>(std::exp(-t * 20.0) * std::sin(2.0 * 3.141592653589793 * 50.0 * t));
    };
    const auto note = [&](int call) {
        return 38.7f + 1.7f * std::min(1.0f, static_cast<float>(call) * 64.0f / kRate);
    };
    // The peak through the engine's set-up with the filter on `flow` (standing at `at`, or moving where at < 0).
    const auto render = [&](int flow, float at) {
        FilterLines lines(kRate);
        lines.use(0, 1, 25.0f);
        lines.params[0].flow = flow;
        double peak = 0.0;
        for (int call = 0; call < calls; ++call) {
            lines.setUp(at < 0.0f ? note(call) : at);
            float block[64];
            for (int i = 0; i < 64; ++i)
                block[i] = thump(call * 64 + i);
            lines.run(0, block);
            for (float y : block)
                peak = std::isfinite(y) ? std::max(peak, std::fabs(static_cast<double>(y))) : INFINITY;
        }
        return toDb(peak);
    };
    double standing = -INFINITY;
    for (float at : {38.7f, 39.125f, 39.55f, 39.975f, 40.4f})
        standing = std::max(standing, render(3, at));
    // The direct form alone.
    const InfoRig rig(kRate);
    QDX_Biquad bq;
    setLowpass(note(0), lineQ(1, 25.0f), &bq, &rig.info, 1, 0.0f);
    double direct = 0.0;
    for (int call = 0; call < calls; ++call) {
        setLowpass(note(call), lineQ(1, 25.0f), &bq, &rig.info, 0, FilterLines::kStep);
        for (int i = 0; i < 64; ++i) {
            const float y = qdxFilterStep(bq, thump(call * 64 + i));
            direct = std::isfinite(y) ? std::max(direct, std::fabs(static_cast<double>(y))) : INFINITY;
        }
    }
    EXPECT_GT(toDb(direct), standing + 30.0) << "the direct form alone did not run away: the case tests nothing";
    for (int flow : {2, 3, 5})
        EXPECT_LE(render(flow, -1.0f), standing + 6.0) << "Flow " << flow << "; standing " << standing;
    // Held by its line's level protection (Flows 0 and 1), it is let go further before it is taken over, as slow
    // sweeps there lift the direct form a long way and sound as they always have: stopped some 29 dB over standing,
    // where the direct form alone grows without bound.
    for (int flow : {0, 1})
        EXPECT_LE(render(flow, -1.0f), standing + 40.0) << "Flow " << flow << "; standing " << standing;
}

// The state a takeover carries from the direct form into the moving realization, and back when the filter returns to
// the direct form: in the first 16 samples after each, the filter sounds as the same filter whose state was carried
// over exactly (mapped in double precision from the state it had, by the map between the two forms' coordinates at
// that set) and run on in double precision. A Lowpass at Resonance 100 stepped between notes 40 and 80 by a square
// LFO at 35 Hz, noise in, at 44.1 kHz (where the direct form is watched first) and 192 kHz (where it is taken over at
// once), with pauses for it to go back.
TEST(FilterMotion, ATakeoverCarriesTheStateOverAsTheSameFilter)
{
    for (float rate : {44100.0f, 192000.0f}) {
        FilterLines lines(rate);
        lines.use(0, 1, 100.0f);
        QDX_LineVoice& v = lines.voice[0];
        uint32_t seed = 7u;
        int takeovers = 0;
        int returns = 0;
        double worst = 0.0;
        const int calls = static_cast<int>(rate * 3.0 / 64.0);
        for (int call = 0; call < calls; ++call) {
            // Stepping for 0.2 s of every 0.5 s, standing at note 80 between.
            const double t = call * 64.0 / rate;
            const bool stepping = std::fmod(t, 0.5) < 0.2;
            const float note = stepping && std::sin(2.0 * 3.141592653589793 * 35.0 * t) < 0.0 ? 40.0f : 80.0f;
            // What the call starts from: the state in its form, and the last call's end realization's maps.
            const int modeBefore = v.filterMotion.mode;
            const double state[2] = {v.filter.state[0], v.filter.state[1]};
            double toStateBefore[4];
            double toDirectBefore[4];
            std::memcpy(toStateBefore, v.filterMotion.toState, sizeof toStateBefore);
            std::memcpy(toDirectBefore, v.filterMotion.toDirect, sizeof toDirectBefore);
            const QDX_Biquad startFilter = v.filter;
            lines.setUp(note);
            const QDX_FilterMotion motion = v.filterMotion;
            const QDX_Biquad filter = v.filter;
            float block[64];
            for (float& x : block)
                x = noise(seed);
            double input[16];
            std::copy(block, block + 16, input);
            lines.run(0, block);
            const bool tookOver = modeBefore != QDX_FilterMotion::moving && motion.mode == QDX_FilterMotion::moving;
            const bool returned = modeBefore == QDX_FilterMotion::moving && motion.mode != QDX_FilterMotion::moving;
            if (!tookOver && !returned)
                continue;
            // The map the carried state goes through: into the coordinates of the realization the moving form starts
            // from (the watch's, where it was watched, else the direct form's set at the call's start), or back from
            // those of the realization it ran at.
            double map[4];
            if (tookOver && modeBefore == QDX_FilterMotion::watched) {
                std::memcpy(map, toStateBefore, sizeof map);
            } else if (tookOver) {
                float value[8];
                double toDirect[4];
                ASSERT_TRUE(qdxMovingRealization(startFilter.coeff, startFilter.leak, value, map, toDirect));
            } else {
                std::memcpy(map, toDirectBefore, sizeof map);
            }
            double z1 = map[0] * state[0] + map[1] * state[1];
            double z2 = map[2] * state[0] + map[3] * state[1];
            double peak = 1e-3;
            double apart = 0.0;
            double coeff[5];
            std::copy(filter.coeff, filter.coeff + 5, coeff);
            double value[7];
            std::copy(motion.value, motion.value + 7, value);
            for (int i = 0; i < 16; ++i) {
                const double x = input[i];
                double y;
                for (int c = 0; c < 5; ++c)
                    coeff[c] -= filter.decrement[c];
                if (tookOver) {
                    for (int c = 0; c < 7; ++c)
                        value[c] -= motion.decrement[c];
                    y = z1 + value[6] * x;
                    const double n1 = value[0] * z1 + value[1] * z2 + value[4] * x;
                    z2 = value[2] * z1 + value[3] * z2 + value[5] * x;
                    z1 = n1;
                } else {
                    y = coeff[0] * x + filter.leak * z1;
                    z1 = coeff[1] * x - coeff[3] * y + z2;
                    z2 = coeff[2] * x - coeff[4] * y;
                }
                peak = std::max(peak, std::fabs(y));
                apart = std::max(apart, std::fabs(y - block[i]));
            }
            worst = std::max(worst, apart / peak);
            takeovers += tookOver;
            returns += returned;
        }
        EXPECT_LT(worst, 1e-3) << rate << " Hz: the largest difference against the carried filter, of its peak";
        EXPECT_GT(takeovers, 2) << rate << " Hz";
        EXPECT_GT(returns, 2) << rate << " Hz";
    }
}

// Above 48 kHz a cutoff that turns back twice within 25 ms (a wobble faster than 20 Hz) counts as moving quickly
// however little it moves; a slower wobble, a sweep, steps that keep their direction and a cutoff that stands do not.
TEST(FilterMotion, AFastWobbleOfTheCutoffCountsAsQuick)
{
    struct Case {
        const char* what;
        double hz;        // the wobble's rate, 0: none
        double depth;     // notes either side
        double stepNotes; // notes a step moves on every 10 ms, the same way
        bool oscillating;
    };
    const Case cases[] = {{"40 Hz wobble of 1.8 notes", 40.0, 1.8, 0.0, true},
                          {"80 Hz wobble of 0.1 notes", 80.0, 0.1, 0.0, true},
                          {"10 Hz wobble", 10.0, 1.8, 0.0, false},
                          {"1 Hz sweep of 50 notes", 1.0, 50.0, 0.0, false},
                          {"steps one way", 0.0, 0.0, 2.0, false},
                          {"standing", 0.0, 0.0, 0.0, false}};
    for (float rate : {96000.0f, 384000.0f})
        for (const Case& c : cases) {
            InfoRig rig(rate);
            QDX_FilterMotion motion{};
            const double design[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
            bool oscillating = false;
            const int calls = static_cast<int>(rate * 1.0 / 64.0);
            for (int call = 0; call < calls; ++call) {
                const double t = call * 64.0 / rate;
                const double note = 60.0 + c.depth * std::sin(2.0 * 3.141592653589793 * c.hz * t) +
                                    c.stepNotes * std::floor(t / 0.01);
                qdxFollowFilterPath(motion, design, static_cast<float>(note), &rig.info);
                rig.info.groupsDone += 4;
                oscillating = oscillating || motion.oscillating;
            }
            EXPECT_EQ(oscillating, c.oscillating) << c.what << " at " << rate << " Hz";
            EXPECT_EQ(motion.oscillating != 0, c.oscillating) << c.what << " at " << rate << " Hz, at the end";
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
