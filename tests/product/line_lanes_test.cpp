// The four lines side by side in SIMD lanes compute exactly what the one-line routines compute: same ring
// contents, same line records, bit for bit, for every input and flow in every lane.

#include "product/QDX_LineLanes.h"
#include "product/QDX_Routing.h"
#include "product/QDX_TimeBase.h"
#include "delay_line_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRingSize = 256;

// Four lines with rings and every field of their records set to arbitrary but plausible values.
struct FourLines {
    explicit FourLines(uint32_t seed)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
        std::uniform_real_distribution<float> small(-0.001f, 0.001f);
        std::uniform_int_distribution<uint32_t> index(0, 100000);
        for (int k = 0; k < 4; ++k) {
            rings[k].resize(kRingSize);
            for (float& x : rings[k])
                x = signal(generator);
            QDX_LineVoice& v = voice[k];
            std::memset(static_cast<void*>(&v), 0, sizeof v);
            v.ring = rings[k].data();
            v.mask = kRingSize - 1;
            v.writeIndex = index(generator);
            v.tapAIndex = index(generator);
            v.tapBIndex = index(generator);
            v.tapAPrevX = signal(generator);
            v.tapAPrevY = signal(generator);
            v.tapBPrevX = signal(generator);
            v.tapBPrevY = signal(generator);
            v.tapACoeff = signal(generator) * 0.5f;
            v.tapBCoeff = signal(generator) * 0.5f;
            v.weight = (signal(generator) + 1.0f) * 0.4f;
            v.dcPrevX = signal(generator);
            v.dcPrevY = signal(generator);
            v.writeGainPrev = signal(generator);
            v.writeGainNow = signal(generator);
            v.sumSquares = signal(generator) + 1.0f;
            for (int c = 0; c < 5; ++c) {
                v.filter.coeff[c] = signal(generator) * 0.5f;
                v.filter.decrement[c] = small(generator);
            }
            for (float& s : v.filter.state)
                s = signal(generator);
        }
    }
    FourLines(const FourLines& other) : rings(other.rings)
    {
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&voice[k], &other.voice[k], sizeof voice[k]); // padding included, for memcmp below
            voice[k].ring = rings[k].data();
        }
    }
    // The delay limits the set-ups below work with; `clear` also makes a clear due on every line.
    void setDelayLimits(bool clear)
    {
        for (QDX_LineVoice& v : voice) {
            v.maxDelay = static_cast<float>(kRingSize - 3);
            v.minDelay = 17.0f;
            if (clear)
                v.clearRequest = 1;
        }
    }
    // Each line's filter in motion as the modes say (standing, watched, moving), its realization gliding from
    // arbitrary values and, while watched, its watching state arbitrary too.
    void setMotion(const int32_t modes[4], uint32_t seed)
    {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
        std::uniform_real_distribution<float> small(-0.001f, 0.001f);
        for (int k = 0; k < 4; ++k) {
            QDX_FilterMotion& motion = voice[k].filterMotion;
            motion.mode = modes[k];
            for (int c = 0; c < 7; ++c) {
                motion.value[c] = signal(generator) * 0.5f;
                motion.decrement[c] = small(generator);
            }
            for (float& s : motion.shadow)
                s = signal(generator);
        }
    }
    QDX_LineVoice* const* pointers()
    {
        for (int k = 0; k < 4; ++k)
            pointer[k] = &voice[k];
        return pointer;
    }

    std::array<std::vector<float>, 4> rings;
    QDX_LineVoice voice[4];
    QDX_LineVoice* pointer[4] = {};
};

void expectSame(const FourLines& a, const FourLines& b)
{
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        QDX_LineVoice va, vb;
        std::memcpy(&va, &a.voice[k], sizeof va);
        std::memcpy(&vb, &b.voice[k], sizeof vb);
        va.ring = vb.ring = nullptr;
        EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0) << "line records differ";
        EXPECT_EQ(std::memcmp(a.rings[k].data(), b.rings[k].data(), sizeof(float) * kRingSize), 0)
            << "ring contents differ";
    }
}

TEST(LineLanes, ReadingMatchesTheOneLineReader)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        FourLines one(seed);
        FourLines four(one);
        float expected[64];
        float actual[64];
        for (int frame = 0; frame < 3; ++frame) {
            for (int k = 0; k < 4; ++k)
                qdxReadLine(&one.voice[k], expected + 16 * k, 1.0f / 48.0f);
            qdxReadLines4(four.pointers(), actual, 1.0f / 48.0f);
            ASSERT_EQ(std::memcmp(expected, actual, sizeof expected), 0) << "seed " << seed;
        }
        expectSame(one, four);
    }
}

TEST(LineLanes, FlushedReadingZeroesWhatTheOneLineReaderGivesAsBadFloats)
{
    FourLines one(7);
    // A NaN, an infinity, a denormal and a negative zero where the taps read them.
    const float bad[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-40f,
                          -0.0f};
    for (int k = 0; k < 4; ++k) {
        one.voice[k].tapAPrevX = one.voice[k].tapAPrevY = one.voice[k].tapBPrevX = one.voice[k].tapBPrevY = 0.0f;
        one.voice[k].tapACoeff = one.voice[k].tapBCoeff = 0.0f; // each output is the ring sample one step back
        one.voice[k].weight = 0.0f;
        for (uint32_t i = 0; i < 16; ++i)
            one.rings[k][(one.voice[k].tapAIndex + i) & (kRingSize - 1)] = i == 5 ? bad[k] : 0.25f;
    }
    FourLines four(one);
    float expected[64];
    float actual[64];
    for (int k = 0; k < 4; ++k)
        qdxReadLine(&one.voice[k], expected + 16 * k, 0.0f);
    int zeroed = 0;
    for (float& x : expected)
        if (qdxIsBadFloat(x)) {
            x = 0.0f;
            ++zeroed;
        }
    qdxReadLines4(four.pointers(), actual, 0.0f, true);
    EXPECT_GE(zeroed, 4);
    EXPECT_EQ(std::memcmp(expected, actual, sizeof expected), 0);
    expectSame(one, four);
}

TEST(LineLanes, FlushedReadingWithTapBOnTapAMatchesTheOneLineReader)
{
    // Lines whose delay time did not change read tap B where tap A reads: the engine's usual case.
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        FourLines one(seed);
        for (int k = 0; k < 4; ++k) {
            QDX_LineVoice& v = one.voice[k];
            v.tapBIndex = v.tapAIndex;
            v.tapBPrevX = v.tapAPrevX;
            v.tapBPrevY = v.tapAPrevY;
            v.tapBCoeff = v.tapACoeff;
            v.weight = 0.0f;
            one.rings[k][(v.tapAIndex + 3 * seed) & (kRingSize - 1)] = k == 0 ? -0.0f : 1e-40f;
        }
        FourLines four(one);
        float expected[64];
        float actual[64];
        for (int frame = 0; frame < 2; ++frame) {
            for (int k = 0; k < 4; ++k)
                qdxReadLine(&one.voice[k], expected + 16 * k, 1.0f / 32.0f);
            for (float& x : expected)
                qdxFlush(x);
            qdxReadLines4(four.pointers(), actual, 1.0f / 32.0f, true);
            ASSERT_EQ(std::memcmp(expected, actual, sizeof expected), 0) << "seed " << seed;
        }
        expectSame(one, four);
    }
}

TEST(LineLanes, InputStagesMatchTheOneLineStagesForEveryInputAndFlow)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    float inL[16], inR[16], feedback[64];
    for (float& x : inL)
        x = signal(generator);
    for (float& x : inR)
        x = signal(generator);
    for (float& x : feedback)
        x = signal(generator);
    feedback[3] = -0.0f; // Flow 0 without input passes the feedback itself, sign of zero included
    feedback[16 + 5] = -0.0f;

    // Every (input, flow) in all four lanes alike, then in lane 0 and lane 3 with the other lanes on other
    // combinations; with every filter standing, every one watched, and some standing, watched and moving.
    constexpr int32_t kStanding = QDX_FilterMotion::standing;
    constexpr int32_t kWatched = QDX_FilterMotion::watched;
    constexpr int32_t kMoving = QDX_FilterMotion::moving;
    const int32_t motions[][4] = {{kStanding, kStanding, kStanding, kStanding},
                                  {kWatched, kWatched, kWatched, kWatched},
                                  {kWatched, kStanding, kMoving, kWatched}};
    for (const auto& modes : motions) {
        for (int32_t run = 0; run < 2 * QDX_InputCount * QDX_FlowCount; ++run) {
            const bool alike = run < QDX_InputCount * QDX_FlowCount;
            const int32_t combination = run % (QDX_InputCount * QDX_FlowCount);
            const int32_t in = combination % QDX_InputCount;
            const int32_t fl = combination / QDX_InputCount;
            const int32_t input[4] = {in, alike ? in : (combination + 1) % QDX_InputCount, alike ? in : 3,
                                      alike ? in : (combination * 3) % QDX_InputCount};
            const int32_t flow[4] = {fl, alike ? fl : 0, alike ? fl : (combination + 2) % QDX_FlowCount,
                                     alike ? fl : (fl + 1) % QDX_FlowCount};
            FourLines one(100 + static_cast<uint32_t>(run));
            one.setMotion(modes, 200 + static_cast<uint32_t>(run));
            FourLines four(one);
            for (int frame = 0; frame < 2; ++frame) {
                for (int k = 0; k < 4; ++k)
                    qdxSelectInputStage(input[k], flow[k], &one.voice[k])(inL, inR, feedback + 16 * k, &one.voice[k],
                                                                          0.9973f);
                qdxInputStages4(inL, inR, feedback, four.pointers(), input, flow, 0.9973f);
            }
            SCOPED_TRACE(testing::Message() << "run " << run << ", motion modes " << modes[0] << modes[1] << modes[2]
                                            << modes[3]);
            expectSame(one, four);
        }
    }
}

TEST(LineLanes, OutputStagesMatchTheOneLineStagesInTheirOrder)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        FourLines one(seed);
        FourLines four(one);
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
        float lineOut[64], outL[16], outR[16];
        for (float& x : lineOut)
            x = signal(generator);
        for (int i = 0; i < 16; ++i) {
            outL[i] = signal(generator);
            outR[i] = signal(generator);
        }
        for (int k = 0; k < 4; ++k) {
            one.voice[k].incL = four.voice[k].incL = signal(generator) * 0.01f;
            one.voice[k].incR = four.voice[k].incR = signal(generator) * 0.01f;
        }
        float oneL[16], oneR[16];
        std::memcpy(oneL, outL, sizeof outL);
        std::memcpy(oneR, outR, sizeof outR);
        for (int frame = 0; frame < 2; ++frame) {
            for (int k = 0; k < 4; ++k)
                qdxSelectOutputStage(0)(oneL, oneR, lineOut + 16 * k, &one.voice[k]);
            qdxOutputStages4(outL, outR, lineOut, four.pointers());
        }
        EXPECT_EQ(std::memcmp(oneL, outL, sizeof outL), 0);
        EXPECT_EQ(std::memcmp(oneR, outR, sizeof outR), 0);
        expectSame(one, four);
    }
}

TEST(LineLanes, FlushedOutputStagesZeroTheBadSums)
{
    FourLines one(3);
    FourLines four(one);
    float lineOut[64] = {};
    // A host's NaN and infinity on the dry path, a denormal, a zero sum of a negative zero.
    float outL[16] = {std::numeric_limits<float>::quiet_NaN(), 1e-40f, -0.0f, 0.5f};
    float outR[16] = {std::numeric_limits<float>::infinity(), -1e-39f, 0.25f, -0.0f};
    for (int k = 0; k < 4; ++k)
        one.voice[k].gainL = one.voice[k].gainR = four.voice[k].gainL = four.voice[k].gainR = 0.0f;
    float oneL[16], oneR[16];
    std::memcpy(oneL, outL, sizeof outL);
    std::memcpy(oneR, outR, sizeof outR);
    qdxOutputStages4(oneL, oneR, lineOut, one.pointers());
    for (int i = 0; i < 16; ++i) {
        qdxFlush(oneL[i]);
        qdxFlush(oneR[i]);
    }
    qdxOutputStages4(outL, outR, lineOut, four.pointers(), true);
    EXPECT_EQ(std::memcmp(oneL, outL, sizeof outL), 0);
    EXPECT_EQ(std::memcmp(oneR, outR, sizeof outR), 0);
    EXPECT_EQ(outL[3], 0.5f);
    EXPECT_EQ(std::bit_cast<uint32_t>(outR[3]), 0u);
    expectSame(one, four);
}

TEST(LineLanes, NeedEveryLineToHaveARing)
{
    FourLines lines(3);
    EXPECT_TRUE(qdxLanesUsable(lines.pointers()));
    lines.voice[2].ring = nullptr;
    EXPECT_FALSE(qdxLanesUsable(lines.pointers()));
}

// A line that ran away (a call's RMS, or its filter state, beyond any music) is cleared at the end of the call by
// the one-line end and the four-line end alike, prepared for a steady set-up or not: its ring and filter state
// zeroed and a clear due at its next set-up. A loud line short of that keeps everything.
TEST(LineLanes, EndOfCallClearsARunawayLine)
{
    const float step = 1.0f / 64.0f;
    FourLines one(5);
    one.voice[0].sumSquares = 1e12f * 64.0f; // RMS 1e6
    one.voice[1].filter.state[2] = -2e5f;
    one.voice[2].sumSquares = 1e4f * 64.0f;  // RMS 100: loud, but music
    one.voice[3].sumSquares = std::numeric_limits<float>::infinity();
    const FourLines before(one);
    FourLines four(one);
    FourLines prepared(one);
    for (int k = 0; k < 4; ++k) {
        qdxLineEndCall(&one.voice[k], step);
        qdxLineMeter(&one.voice[k]);
    }
    qdxLinesEndCall4(four.pointers(), step);
    QDX_LinesSetupKept kept{};
    kept.steady = 1;
    EXPECT_FALSE(qdxLinesEndCall4(prepared.pointers(), step, &kept));
    expectSame(one, four);
    for (const FourLines* lines : {&one, &four, &prepared}) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const QDX_LineVoice& v = lines->voice[k];
            if (k == 2) {
                EXPECT_EQ(v.clearRequest, 0);
                EXPECT_EQ(lines->rings[k], before.rings[k]);
                continue;
            }
            EXPECT_EQ(v.clearRequest, 1);
            EXPECT_EQ(std::count(lines->rings[k].begin(), lines->rings[k].end(), 0.0f), kRingSize);
            for (float s : v.filter.state)
                EXPECT_EQ(s, 0.0f);
        }
    }
}

} // namespace

TEST(LineLanes, CallSetUpAndEndMatchTheOneLineRoutines)
{
    // Per line: pan, pan depth, output, output depth, running gains, sum of squares, level and meter, chosen so the
    // lanes meet the clamps (pan at both ends, output above 1 and below 0), NaN and infinite values, denormal
    // running gains, the meter's rise, fall and cut to 0, and a silent call.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min() * 7.0f;
    struct Case {
        float pan, panDepth, output, outDepth, gainL, gainR, sumSquares, level, meter;
    };
    const Case cases[][4] = {
        {{0, 0, 100, 0, 0.2f, 0.3f, 4.0f, 0.5f, 0.0f},
         {-100, 0, 200, 0, denormal, -denormal, 0.0f, 1.5f, 0.6f},
         {100, 50, 50, -100, nan, inf, -1.0f, 0.0f, 0.052f},
         {30, -100, -20, 100, 0.7f, 0.1f, 1e-12f, denormal, 3.0f}},
        {{nan, 0, nan, 0, 1.0f, 1.0f, nan, nan, nan},
         {0, 100, 100, 100, 0.0f, 0.0f, inf, inf, 0.1f},
         {-60, -100, 0, -100, -0.5f, 0.5f, 1e30f, 0.3f, 0.0f},
         {99.9999f, 0, 100, 0, 0.0f, 0.0f, 0.5f, 1.0f, 0.0556f}},
    };
    const float mods[2] = {0.75f, -0.4f}; // modulation sources 1 and 2
    for (const auto& lineCases : cases) {
        delaytest::InfoRig rig;
        rig.setMod(1, mods[0]);
        rig.setMod(2, mods[1]);
        QDX_LineParams params[4];
        const QDX_LineParams* paramPointers[4];
        FourLines one(7);
        for (int k = 0; k < 4; ++k) {
            const Case& c = lineCases[k];
            params[k].pan = c.pan;
            params[k].panSrc = k % 3;
            params[k].panDepth = c.panDepth;
            params[k].output = c.output;
            params[k].outSrc = (k + 1) % 3;
            params[k].outDepth = c.outDepth;
            paramPointers[k] = &params[k];
            QDX_LineVoice& v = one.voice[k];
            v.gainL = c.gainL;
            v.gainR = c.gainR;
            v.sumSquares = c.sumSquares;
            v.level = c.level;
            v.meter = c.meter;
        }
        FourLines four(one);
        for (float step : {1.0f / 16.0f, 1.0f / 64.0f}) {
            for (int k = 0; k < 4; ++k) {
                qdxSetOutputGains(&params[k], &one.voice[k], &rig.info, step, 0.6f);
                qdxLineEndCall(&one.voice[k], step);
                qdxLineMeter(&one.voice[k]);
            }
            qdxSetOutputGains4(paramPointers, four.pointers(), &rig.info, step, 0.6f);
            qdxLinesEndCall4(four.pointers(), step);
            expectSame(one, four);
        }
    }
}

TEST(LineLanes, SteadyFiltersPickUpEachChangeOnTheNextCall)
{
    // The lines first settle: a clear puts their filters on the targets, and calls with nothing changed follow.
    // Then one input of the filters changes; the four-line set-up must follow the one-line set-up on that very
    // call and after.
    struct Case {
        const char* name;
        void (*change)(QDX_LineParams* params, delaytest::InfoRig& rig, FourLines& one, FourLines& four);
    };
    const Case cases[] = {
        {"cutoff", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[0].cutoff = 80.0f; }},
        {"resonance", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[1].resonance = 70.0f; }},
        {"filter type", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[2].filter = 3; }},
        {"bypass", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[3].filter = 0; }},
        {"key follow", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[1].keyFollow = 5.0f; }},
        {"cutoff depth", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[3].filtDepth = -8.0f; }},
        {"cutoff source", [](QDX_LineParams* p, delaytest::InfoRig&, FourLines&, FourLines&) { p[0].filtSrc = 4; }},
        {"cutoff modulation", [](QDX_LineParams*, delaytest::InfoRig& rig, FourLines&, FourLines&) { rig.setMod(2, -0.5f); }},
        {"key modulation", [](QDX_LineParams*, delaytest::InfoRig& rig, FourLines&, FourLines&) { rig.setMod(3, 0.75f); }},
        {"sample rate",
         [](QDX_LineParams*, delaytest::InfoRig& rig, FourLines&, FourLines&) { delaytest::setSampleRate(rig.info, 44100.0f); }},
        {"clear", [](QDX_LineParams*, delaytest::InfoRig&, FourLines& one, FourLines& four) {
             one.voice[2].clearRequest = four.voice[2].clearRequest = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delaytest::InfoRig rig;
        rig.setMod(2, 0.25f);
        rig.setMod(3, -0.125f);
        rig.setMod(4, 0.5f);
        QDX_LineParams params[4];
        const QDX_LineParams* paramPointers[4];
        // A double-precision, a single-precision and both 6 dB responses.
        const int32_t filter[4] = {1, 2, 6, 7};
        for (int k = 0; k < 4; ++k) {
            params[k].filter = filter[k];
            params[k].cutoff = 60.0f + 10.0f * static_cast<float>(k);
            params[k].resonance = 15.0f * static_cast<float>(k);
            params[k].milliSec = 2.0f + static_cast<float>(k);
            params[k].keySrc = 3;
            params[k].keyFollow = 10.0f;
            params[k].filtSrc = 2;
            params[k].filtDepth = 12.0f;
            paramPointers[k] = &params[k];
        }
        FourLines one(7);
        one.setDelayLimits(true);
        FourLines four(one);
        const float step = 1.0f / 16.0f;
        for (int call = 0; call < 8; ++call) {
            SCOPED_TRACE(call);
            if (call == 5) {
                for (const QDX_LineVoice& v : four.voice)
                    for (float d : v.filter.decrement)
                        ASSERT_EQ(d, 0.0f) << "the filters have not settled";
                c.change(params, rig, one, four);
            }
            for (int k = 0; k < 4; ++k)
                qdxLineSetupTaps(&params[k], &one.voice[k], &rig.info, step);
            qdxLinesSetupTaps4(paramPointers, four.pointers(), &rig.info, step);
            expectSame(one, four);
            // A frame through the filters, the same on both, moves the states (and the coefficients by the
            // decrements); a denormal state reaches the flush.
            for (FourLines* lines : {&one, &four}) {
                for (int k = 0; k < 4; ++k) {
                    float samples[16];
                    for (int i = 0; i < 16; ++i)
                        samples[i] = 0.25f * static_cast<float>((i + k + call) % 5) - 0.5f;
                    qdxFilterRun(&lines->voice[k].filter, &lines->voice[k].filterMotion, samples, 16);
                }
                if (call == 3)
                    lines->voice[1].filter.state[1] = 1e-40f;
            }
        }
    }
}

TEST(LineLanes, FourLineSetUpMatchesTheOneLineSetUp)
{
    // Each line with another time base and filter; over the calls the times, filter inputs, tempo and clear
    // requests change one at a time, so each line meets the hand-over of an unchanged time, a new time, a clear
    // and a reused and a recomputed filter target. A denormal DC-blocker state and an infinite sum of squares
    // reach the flushes; in the second run line 4 has no ring. At 22.05 kHz the top cutoffs meet the resonance
    // fade near half the rate; at 192 kHz every design is set up in double precision and glides by exact steps.
    const float rates[] = {48000.0f, 22050.0f, 192000.0f};
    for (int run = 0; run < 6; ++run) {
        const bool withoutRing = run % 2 != 0;
        const float rate = rates[run / 2];
        SCOPED_TRACE(withoutRing);
        SCOPED_TRACE(rate);
        delaytest::InfoRig rig(rate);
        QDX_LineParams params[4];
        const QDX_LineParams* paramPointers[4];
        const int32_t timeBase[4] = {0, 3, 5, 2};
        // The first run meets the responses computed in single precision, the second those in double precision.
        const int32_t filter[2][4] = {{5, 4, 0, 2}, {1, 3, 6, 7}};
        for (int k = 0; k < 4; ++k) {
            params[k].timeBase = timeBase[k];
            params[k].filter = filter[withoutRing][k];
            params[k].milliSec = 2.0f + static_cast<float>(k);
            params[k].resonance = 20.0f * static_cast<float>(k);
            paramPointers[k] = &params[k];
        }
        params[1].milliSrc = 1;
        params[1].milliDepth = 1.5f;
        params[2].keySrc = 3;
        params[2].tune = 30.0f;
        params[1].filtSrc = 2;
        params[1].filtDepth = -20.0f;
        params[3].filtSrc = 2;
        params[3].filtDepth = 40.0f;
        FourLines one(11);
        one.setDelayLimits(false);
        if (withoutRing)
            one.voice[3].ring = nullptr;
        FourLines four(one);
        if (withoutRing)
            four.voice[3].ring = nullptr;
        const float step = 1.0f / 16.0f;
        for (int call = 0; call < 8; ++call) {
            SCOPED_TRACE(call);
            switch (call) {
            case 2: rig.setMod(1, 0.5f); break;                 // line 2's time
            case 3: rig.info.tempo = 90.0; break;              // line 1's time
            case 4: one.voice[2].clearRequest = four.voice[2].clearRequest = 1; break;
            case 5: rig.setMod(2, -0.25f); break;              // line 2's and line 4's cutoffs
            case 6: params[0].resonance = 55.0f; break;         // line 1's q
            case 7: rig.setMod(3, 0.125f); break;              // line 3's time (key)
            default: break;
            }
            // The one-line side forgets its filter targets each call: the kept ones must match them anew.
            for (int k = 0; k < 4; ++k) {
                one.voice[k].filterTargets.kind = 0;
                qdxLineSetupTaps(&params[k], &one.voice[k], &rig.info, step);
            }
            qdxLinesSetupTaps4(paramPointers, four.pointers(), &rig.info, step);
            expectSame(one, four);

            // A frame of reading and writing, the same on both, then the ends of the call.
            for (FourLines* lines : {&one, &four}) {
                float out[16];
                for (int k = 0; k < 4; ++k) {
                    QDX_LineVoice& v = lines->voice[k];
                    qdxReadLine(&v, out, step);
                    if (v.ring)
                        for (float x : out)
                            qdxLineWrite(v, x * 0.5f + 0.01f);
                    v.dcPrevY = call == 1 ? 1e-40f : out[15];
                }
                if (call == 6)
                    lines->voice[1].sumSquares = std::numeric_limits<float>::infinity();
            }
            for (int k = 0; k < 4; ++k) {
                qdxLineEndCall(&one.voice[k], step);
                qdxLineMeter(&one.voice[k]);
            }
            qdxLinesEndCall4(four.pointers(), step);
            expectSame(one, four);
        }
    }
}

TEST(LineLanes, KeptSetUpFollowsEveryChangeOfItsInputs)
{
    // The four lines settle until the call's set-up takes everything from what it kept; then one input changes
    // and, two calls later, changes back. Every call the records equal those of the one-line set-up, and after a
    // clear the set-up is steady again. A third set of lines ends its calls as the engine does, preparing the next
    // steady set-up: after every set-up its records equal the others'.
    struct Case {
        std::string name;
        std::function<void(QDX_LineParams*, delaytest::InfoRig&, float& wet, float& step,
                           const std::vector<FourLines*>& lines, bool back)>
            change;
    };
    std::vector<Case> cases;
    // Every parameter word a set-up reads (2..13 and 18..29), on all four lines (each with another time base): an
    // integer word (selectors, modulation sources) one up, a float word to another value.
    const std::set<int> integerWords = {2, 3, 5, 8, 10, 12, 19, 22, 24, 27};
    for (int word = 2; word < 30; ++word) {
        if (word >= 14 && word < 18)
            continue;
        cases.push_back({"word " + std::to_string(word), [word, integerWords](QDX_LineParams* p, delaytest::InfoRig&,
                                                                                float&, float&,
                                                                                const std::vector<FourLines*>&,
                                                                                bool back) {
                             for (int k = 0; k < 4; ++k) {
                                 auto* words = reinterpret_cast<int32_t*>(&p[k]);
                                 if (integerWords.count(word)) {
                                     words[word] += back ? -1 : 1;
                                 } else {
                                     float value = std::bit_cast<float>(words[word]);
                                     value = back ? (value - 7.0f) * 2.0f : value * 0.5f + 7.0f;
                                     words[word] = std::bit_cast<int32_t>(value);
                                 }
                             }
                         }});
    }
    cases.push_back({"tempo", [](QDX_LineParams*, delaytest::InfoRig& rig, float&, float&, const std::vector<FourLines*>&, bool back) {
                         rig.info.tempo = back ? 120.0 : 93.0;
                     }});
    cases.push_back({"sample rate", [](QDX_LineParams*, delaytest::InfoRig& rig, float&, float&,
                                       const std::vector<FourLines*>&, bool back) { delaytest::setSampleRate(rig.info, back ? 48000.0f : 44100.0f); }});
    cases.push_back({"source 0", [](QDX_LineParams*, delaytest::InfoRig& rig, float&, float&,
                                    const std::vector<FourLines*>&, bool back) { rig.setMod(0, back ? 0.0f : 0.25f); }});
    cases.push_back({"key source", [](QDX_LineParams*, delaytest::InfoRig& rig, float&, float&,
                                      const std::vector<FourLines*>&, bool back) { rig.setMod(3, back ? 0.5f : -0.75f); }});
    cases.push_back({"wet", [](QDX_LineParams*, delaytest::InfoRig&, float& wet, float&, const std::vector<FourLines*>&, bool back) {
                         wet = back ? 0.6f : 0.35f;
                     }});
    cases.push_back({"clear", [](QDX_LineParams*, delaytest::InfoRig&, float&, float&,
                                 const std::vector<FourLines*>& lines, bool back) {
                         if (!back)
                             for (FourLines* l : lines)
                                 l->voice[1].clearRequest = 1;
                     }});
    // Calls of another length (what the end of a call prepared is for a call of its own length).
    cases.push_back({"step", [](QDX_LineParams*, delaytest::InfoRig&, float&, float& step,
                                const std::vector<FourLines*>&, bool back) { step = back ? 1.0f / 16.0f : 1.0f / 32.0f; }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delaytest::InfoRig rig;
        rig.info.tempo = 120.0;
        for (int source = 1; source < 8; ++source)
            rig.setMod(source, 0.125f * static_cast<float>(source) - 0.3f);
        rig.setMod(3, 0.5f);
        float wet = 0.6f;
        QDX_LineParams params[4];
        const QDX_LineParams* paramPointers[4];
        const int32_t timeBase[4] = {0, 3, 5, 2};
        const int32_t filter[4] = {1, 2, 6, 7};
        for (int k = 0; k < 4; ++k) {
            params[k].timeBase = timeBase[k];
            params[k].milliSec = 2.0f + static_cast<float>(k);
            params[k].keySrc = 3;
            params[k].filter = filter[k];
            params[k].cutoff = 70.0f + 9.0f * static_cast<float>(k);
            params[k].resonance = 20.0f * static_cast<float>(k);
            params[k].keyFollow = 6.0f;
            params[k].pan = 25.0f * static_cast<float>(k) - 40.0f;
            paramPointers[k] = &params[k];
        }
        FourLines one(23);
        one.setDelayLimits(true);
        FourLines four(one);
        FourLines prepared(one);
        const std::vector<FourLines*> all = {&one, &four, &prepared};
        QDX_LinesSetupKept kept;
        std::memset(static_cast<void*>(&kept), 0, sizeof kept);
        QDX_LinesSetupKept keptPrepared;
        std::memset(static_cast<void*>(&keptPrepared), 0, sizeof keptPrepared);
        float step = 1.0f / 16.0f;
        for (int call = 0; call < 12; ++call) {
            SCOPED_TRACE(call);
            if (call == 6) {
                ASSERT_EQ(kept.steady, 1u) << "the set-up has not settled";
                ASSERT_NE(keptPrepared.prepared, 0u) << "the end of the call prepared nothing";
                c.change(params, rig, wet, step, all, false);
            } else if (call == 8) {
                c.change(params, rig, wet, step, all, true);
            } else if (call == 9) {
                // Glides may take long to arrive bit for bit; a clear puts the filters on their targets at once.
                for (FourLines* l : all)
                    for (QDX_LineVoice& v : l->voice)
                        v.clearRequest = 1;
            }
            for (int k = 0; k < 4; ++k)
                qdxLineSetupCall(&params[k], &one.voice[k], &rig.info, step, wet);
            qdxLinesSetupCall4(paramPointers, four.pointers(), &rig.info, step, wet, &kept);
            expectSame(one, four);
            qdxLinesSetupCall4(paramPointers, prepared.pointers(), &rig.info, step, wet, &keptPrepared);
            expectSame(one, prepared);

            // A frame through the lines and their filters, the same on both, then the ends of the call.
            for (FourLines* lines : all) {
                for (int k = 0; k < 4; ++k) {
                    QDX_LineVoice& v = lines->voice[k];
                    float out[16];
                    qdxReadLine(&v, out, step);
                    for (float x : out)
                        qdxLineWrite(v, x * 0.5f + 0.01f);
                    v.dcPrevY = out[15];
                    qdxFilterRun(&v.filter, &v.filterMotion, out, 16);
                }
            }
            for (int k = 0; k < 4; ++k) {
                qdxLineEndCall(&one.voice[k], step);
                qdxLineMeter(&one.voice[k]);
            }
            qdxLinesEndCall4(four.pointers(), step);
            expectSame(one, four);
            qdxLinesEndCall4(prepared.pointers(), step, &keptPrepared);
        }
        EXPECT_EQ(kept.steady, 1u) << "the set-up did not settle again";
        EXPECT_NE(keptPrepared.prepared, 0u) << "the end of the call prepared nothing at the end";
    }
}

// Filters that move every call, with signal through them between the calls: the four lines' filter set-up leaves
// every line record as each line's own handler leaves it, bit for bit, while the filters glide alone, are watched or
// are taken over, at rates whose set-ups run in single and in double precision and for calls of 16, 48 and 64
// samples. A high filter on a slow sine glides alone; a band-pass stepped by a square jumps by more than its
// contraction factor clears, so its own decay decides; a low notch on a fast sine is taken over; an all-pass steps
// at random.
TEST(LineLanes, FourLineFilterSetUpMatchesTheOneLineHandlersWhileFiltersMove)
{
    struct Case {
        float rate;
        int samples;
    };
    const Case cases[] = {{44100.0f, 64}, {48000.0f, 16}, {96000.0f, 48}, {192000.0f, 64}};
    // Lowpass, Bandpass, Bandreject and Allpass in the first run; Highpass and the 6 dB designs in the second.
    const int32_t filter[2][4] = {{1, 2, 4, 5}, {3, 6, 7, 1}};
    const float resonance[4] = {30.0f, 0.0f, 80.0f, 45.0f};
    const float depth[4] = {12.0f, 8.0f, 24.0f, 6.0f};
    const float cutoff[4] = {100.0f, 100.0f, 50.0f, 110.0f};
    int modes[3] = {};
    for (const Case& c : cases) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(c.rate);
            SCOPED_TRACE(run);
            delaytest::InfoRig rig(c.rate);
            QDX_LineParams params[4];
            const QDX_LineParams* paramPointers[4];
            for (int k = 0; k < 4; ++k) {
                params[k].filter = filter[run][k];
                params[k].resonance = resonance[k];
                params[k].cutoff = cutoff[k];
                params[k].filtSrc = k + 1;
                params[k].filtDepth = depth[k];
                paramPointers[k] = &params[k];
            }
            FourLines one(7 + static_cast<uint32_t>(run));
            for (QDX_LineVoice& v : one.voice)
                setBypass(&v.filter);
            FourLines four(one);
            std::mt19937 generator(3);
            std::uniform_real_distribution<float> signal(-0.5f, 0.5f);
            const float step = 1.0f / static_cast<float>(c.samples);
            std::vector<float> input(static_cast<size_t>(c.samples));
            for (int call = 0; call < 400; ++call) {
                SCOPED_TRACE(call);
                const float t = static_cast<float>(call);
                rig.setMod(1, std::sin(t * 0.01f));                      // a slow sine
                rig.setMod(2, (call / 25) % 2 != 0 ? 0.8f : -0.8f);      // a square
                rig.setMod(3, std::sin(t * 0.7f));                       // a sine near the call rate
                rig.setMod(4, call % 40 < 30 ? signal(generator) : 0.1f); // random steps, then a stand
                for (int k = 0; k < 4; ++k)
                    qdxSelectFilter(params[k].filter)(&params[k], &one.voice[k], &rig.info, step);
                qdxSetFilters4(paramPointers, four.pointers(), &rig.info, step);
                expectSame(one, four);
                if (HasFailure())
                    return;
                for (float& x : input)
                    x = signal(generator);
                for (FourLines* lines : {&one, &four})
                    for (QDX_LineVoice& v : lines->voice) {
                        std::vector<float> samples = input;
                        qdxFilterRun(&v.filter, &v.filterMotion, samples.data(), c.samples);
                    }
                for (const QDX_LineVoice& v : four.voice)
                    if (v.filterMotion.mode != QDX_FilterMotion::standing ||
                        !qdxCoefficientsStand(v.filter.coeff, v.filter.decrement))
                        ++modes[v.filterMotion.mode];
            }
        }
    }
    // Every way a filter moves was met: gliding alone, watched and taken over.
    EXPECT_GT(modes[QDX_FilterMotion::standing], 0);
    EXPECT_GT(modes[QDX_FilterMotion::watched], 0);
    EXPECT_GT(modes[QDX_FilterMotion::moving], 0);
}
