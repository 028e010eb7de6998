#include "product/AM_MultiStage.h"

#include "modulation_source_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

namespace {

using modtest::firstSample;
using Rig = modtest::SourceRig<AM_MultiStage>;

constexpr float kRate = 48000.0f;
constexpr long kOneGroup = 16; // the envelope moves once per 16 samples

void noteOn(Rig& rig, float velocity = 1.0f) { rig.module->voiceEvent(0, 1, velocity, 60.0f, &rig.info()); }
void noteOff(Rig& rig) { rig.module->voiceEvent(0, 0, 0.0f, 60.0f, &rig.info()); }

AM_MSEGData& envelope(Rig& rig) { return rig.module->getState()->envelope; }

// Sample offset of the highest value: where the curve turns at a peak point.
long peakSample(const std::vector<float>& values)
{
    return static_cast<long>(std::max_element(values.begin(), values.end()) - values.begin()) * 4;
}

TEST(MultiStageEnvelope, DefaultCurveAtQuarterNotes)
{
    Rig rig(kRate); // time unit Quarters, 120 BPM: one unit is half a second
    noteOn(rig);
    const std::vector<float> held = rig.run(static_cast<long>(5 * kRate));
    ASSERT_TRUE(modtest::allFinite(held));

    // Attack to 1.0 in 2 units (1 s), decay to 0.75 by 7 units (3.5 s), then the sustain point holds.
    EXPECT_NEAR(peakSample(held), 48000, kOneGroup + 4);
    EXPECT_NEAR(*std::max_element(held.begin(), held.end()), 1.0f, 1e-3f);
    const long sustain = firstSample(held, [](float v) { return v == 0.75f; });
    EXPECT_NEAR(sustain, 168000, kOneGroup + 4);
    for (size_t i = static_cast<size_t>(sustain / 4); i < held.size(); ++i)
        ASSERT_FLOAT_EQ(held[i], 0.75f) << "sample " << i * 4;

    // The release from the sustain point to 0 lasts 5 units.
    noteOff(rig);
    const std::vector<float> released = rig.run(static_cast<long>(3 * kRate));
    EXPECT_LT(released.front(), 0.75f);
    EXPECT_GT(released.front(), 0.7f);
    EXPECT_TRUE(std::is_sorted(released.rbegin(), released.rend())); // never rises again
    EXPECT_NEAR(firstSample(released, [](float v) { return v == 0.0f; }), 120000, kOneGroup + 4);
    EXPECT_FLOAT_EQ(released.back(), 0.0f);
}

// The position step an envelope keeps from call to call is made again whenever anything it is made of changes: it
// runs exactly as one that makes it afresh every call, through attack, loop and release, whatever changes.
TEST(MultiStageEnvelope, KeptStepFollowsEveryChange)
{
    struct Change {
        const char* name;
        void (*apply)(Rig&, int& groups);
    };
    const Change changes[] = {
        {"attack rate", [](Rig& r, int&) { r.module->getState()->attackRate = -1.0f; }},
        {"time unit", [](Rig& r, int&) { r.module->getState()->timeUnit = AM_MultiStage::Quarters; }},
        {"time unit out of range", [](Rig& r, int&) { r.module->getState()->timeUnit = 9; }}, // runs as Seconds
        {"clock tempo", [](Rig& r, int&) { r.info().clockTempo = 97.0; }},
        {"sample rate", [](Rig& r, int&) { r.info().sampleRate = 44100.0f; }},
        {"call length", [](Rig&, int& groups) { groups = 1; }},
    };
    for (const Change& change : changes) {
        Rig kept(kRate);
        Rig fresh(kRate);
        int groups[2] = {4, 4};
        Rig* rigs[2] = {&kept, &fresh};
        for (Rig* rig : rigs) {
            AM_MultiStageState* s = rig->module->getState();
            s->timeUnit = AM_MultiStage::Sixteenth;
            s->envelope.loopStart = 1; // a loop from the peak to the decay's end while the key is held
            s->attackRate = 0.5f;
            s->loopRate = -0.5f;
            s->releaseRate = 1.0f;
            noteOn(*rig);
        }
        for (int call = 0; call < 700; ++call) {
            for (int r = 0; r < 2; ++r) {
                if (call == 60)
                    change.apply(*rigs[r], groups[r]);
                if (call == 450)
                    noteOff(*rigs[r]);
                if (rigs[r] == &fresh)
                    fresh.module->getVoice(0)->stepCache.groups = 0; // nothing kept: made afresh
                rigs[r]->info().groupsDone += groups[r];
                rigs[r]->call(0, groups[r]);
            }
            ASSERT_EQ(std::memcmp(kept.out(), fresh.out(), sizeof(float) * 4 * groups[0]), 0)
                << change.name << ", call " << call;
            ASSERT_EQ(kept.module->getVoice(0)->position, fresh.module->getVoice(0)->position) << change.name;
        }
        EXPECT_EQ(kept.module->getVoice(0)->stage, -1) << change.name; // the run reached the release
    }
}

TEST(MultiStageEnvelope, TimeUnitsAndAttackRate)
{
    struct Case {
        int timeUnit;
        float attackRate;
        double peakSeconds; // point 1 lies 2 units in
    };
    const Case cases[] = {
        {AM_MultiStage::Sixteenth, 0.0f, 0.25}, {AM_MultiStage::Quarters, 0.0f, 1.0},
        {AM_MultiStage::Notes, 0.0f, 4.0},      {AM_MultiStage::Seconds, 0.0f, 8.0},
        {AM_MultiStage::Quarters, 1.0f, 0.5},   {AM_MultiStage::Quarters, -1.0f, 2.0},
    };
    for (const Case& c : cases) {
        Rig rig(kRate);
        rig.set<int32_t>(AM_MultiStage::kTimeUnit, c.timeUnit);
        rig.set<float>(AM_MultiStage::kAttack, c.attackRate);
        // The attack rate only applies before the loop start: start the loop at point 1.
        envelope(rig).loopStart = 1;
        noteOn(rig);
        const std::vector<float> values = rig.run(static_cast<long>((c.peakSeconds + 0.1) * kRate));
        EXPECT_NEAR(peakSample(values), c.peakSeconds * kRate, kOneGroup + 4)
            << "unit " << c.timeUnit << " rate " << c.attackRate;
    }
}

TEST(MultiStageEnvelope, ReleaseDuringAttackStartsFromTheCurrentValue)
{
    Rig rig(kRate);
    noteOn(rig);
    const std::vector<float> attack = rig.run(static_cast<long>(0.5 * kRate));
    const float reached = attack.back();
    ASSERT_GT(reached, 0.3f);
    ASSERT_LT(reached, 0.99f);

    noteOff(rig);
    const std::vector<float> released = rig.run(static_cast<long>(3 * kRate));
    // No jump: the release picks up where the attack stopped and falls from there to 0 in 5 units.
    EXPECT_NEAR(released.front(), reached, 0.01f);
    EXPECT_TRUE(std::is_sorted(released.rbegin(), released.rend()));
    EXPECT_NEAR(firstSample(released, [](float v) { return v == 0.0f; }), 120000, kOneGroup + 4);
}

TEST(MultiStageEnvelope, LoopRepeatsWhileHeld)
{
    Rig rig(kRate);
    ASSERT_EQ(rig.module->setMarks(2, 1, 3), 1); // loop from point 1 (1.0 at 2 units) to point 2 (0.75 at 7)
    EXPECT_EQ(envelope(rig).loopStart, 1);
    EXPECT_EQ(envelope(rig).loopEnd, 2);
    noteOn(rig);
    const std::vector<float> values = rig.run(static_cast<long>(10 * kRate));
    ASSERT_TRUE(modtest::allFinite(values));

    // Each pass restarts at point 1's value: the jumps back up come every 5 units (2.5 s).
    std::vector<long> restarts;
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] - values[i - 1] > 0.1f)
            restarts.push_back(static_cast<long>(i) * 4);
    ASSERT_GE(restarts.size(), 3u);
    EXPECT_NEAR(restarts[0], 3.5 * kRate, kOneGroup + 4);
    for (size_t k = 1; k < restarts.size(); ++k)
        EXPECT_NEAR(restarts[k] - restarts[k - 1], 2.5 * kRate, kOneGroup + 4);
    const auto [low, high] = std::minmax_element(values.begin() + restarts[0] / 4, values.end());
    EXPECT_NEAR(*high, 1.0f, 0.01f);
    EXPECT_NEAR(*low, 0.75f, 0.01f);
}

TEST(MultiStageEnvelope, VelocityGain)
{
    struct Case {
        float amount;
        float velocity;
        float gain;
    };
    const Case cases[] = {{-100.0f, 1.0f, 0.0f}, {-100.0f, 0.0f, 1.0f}, {100.0f, 0.5f, 0.5f},
                          {100.0f, 1.0f, 1.0f},  {0.0f, 0.3f, 1.0f},    {50.0f, 0.5f, 0.75f}};
    for (const Case& c : cases) {
        Rig rig(kRate);
        rig.set<float>(AM_MultiStage::kVelocity, c.amount);
        noteOn(rig, c.velocity);
        const std::vector<float> values = rig.run(static_cast<long>(1.2 * kRate));
        EXPECT_NEAR(*std::max_element(values.begin(), values.end()), c.gain, 1e-3f)
            << "amount " << c.amount << " velocity " << c.velocity;
    }
}

TEST(MultiStageEnvelope, MonoAndSingleFollowTheGateMessages)
{
    // Mono: a voice gate-off releases only after the MIDI manager's gate-off message.
    {
        Rig rig(kRate);
        rig.set<int32_t>(AM_MultiStage::kTrigger, AM_MultiStage::Mono);
        noteOn(rig);
        rig.run(static_cast<long>(4 * kRate));
        noteOff(rig);
        EXPECT_FLOAT_EQ(rig.run(static_cast<long>(kRate)).back(), 0.75f);
        rig.module->receiveMessage(nullptr, AM_Message_NoteGateOff, 0, nullptr);
        noteOff(rig);
        EXPECT_FLOAT_EQ(rig.run(static_cast<long>(3 * kRate)).back(), 0.0f);
    }
    // Single: a gate-on retriggers only after a gate-on message since the last retrigger.
    {
        Rig rig(kRate);
        rig.set<int32_t>(AM_MultiStage::kTrigger, AM_MultiStage::Single);
        noteOn(rig);
        EXPECT_LT(rig.run(static_cast<long>(kRate)).back(), 0.01f); // nothing started it
        rig.module->receiveMessage(nullptr, AM_Message_NoteGateOn, 0, nullptr);
        noteOn(rig);
        EXPECT_NEAR(rig.run(static_cast<long>(kRate)).back(), 1.0f, 0.01f);
        noteOn(rig); // legato: no new gate-on message, so the curve goes on
        const std::vector<float> after = rig.run(static_cast<long>(kRate));
        EXPECT_GT(*std::min_element(after.begin(), after.end()), 0.7f);
    }
}

TEST(MultiStageEnvelope, UnusedSourceLeavesItsBufferAndStands)
{
    Rig rig(kRate);
    noteOn(rig);
    rig.run(static_cast<long>(0.5 * kRate));
    const float meter = rig.module->getState()->phaseMeter;
    EXPECT_GT(meter, 0.5f);

    rig.setInUse(false);
    float* out = rig.out();
    for (int i = 0; i < 16; ++i)
        out[i] = 0.25f;
    out[3] = std::numeric_limits<float>::quiet_NaN();
    out[5] = 1e-40f; // denormal
    rig.run(static_cast<long>(kRate));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], (i == 3 || i == 5) ? 0.0f : 0.25f) << i; // only the bad values are cleared
    EXPECT_EQ(rig.module->getState()->phaseMeter, meter);
    EXPECT_EQ(rig.modFlags[rig.buffer()], 1); // from the calls while it was in use
}

TEST(MultiStageEnvelope, SecondCallInOneSubBlockOnlyRepeatsTheLastValue)
{
    Rig rig(kRate);
    noteOn(rig);
    rig.run(static_cast<long>(0.25 * kRate));
    const double position = rig.module->getVoice(0)->position;
    rig.call(2, 2); // same sub-block: the groups-done counter has not moved
    EXPECT_EQ(rig.module->getVoice(0)->position, position);
    EXPECT_EQ(rig.out()[15], rig.module->getVoice(0)->lastOutput);
}

TEST(MultiStageEnvelope, ScriptCommandsEditPointsAndMarks)
{
    Rig rig(kRate);
    AM_MSEGData& e = envelope(rig);
    EXPECT_EQ(rig.module->setSegment(2, 0.5f, 3.0f, 0.2f, 0), 1);
    EXPECT_FLOAT_EQ(e.points[1].value, 0.5f);
    EXPECT_FLOAT_EQ(e.points[1].curveB, 0.2f);
    EXPECT_FLOAT_EQ(e.points[1].curveA, 0.0f);
    EXPECT_FLOAT_EQ(e.points[1].time, 2.0f);
    EXPECT_FLOAT_EQ(e.points[2].time, 5.0f); // 3 units after point 1: every later point moves by -2
    EXPECT_FLOAT_EQ(e.points[3].time, 10.0f);
    EXPECT_FLOAT_EQ(e.points[31].time, 122.0f);

    EXPECT_EQ(rig.module->setSegment(1, 7.0f, 100.0f, -5.0f, 1), 1); // clamped to 1, 64 and -1
    EXPECT_FLOAT_EQ(e.points[0].value, 1.0f);
    EXPECT_FLOAT_EQ(e.points[0].curveA, -1.0f);
    EXPECT_FLOAT_EQ(e.points[1].time, 64.0f);
    for (int outside : {0, 34, -1}) {
        AM_MSEGData before = e;
        EXPECT_EQ(rig.module->setSegment(outside, 0.5f, 1.0f, 0.0f, 0), 0);
        EXPECT_EQ(std::memcmp(&before, &e, sizeof e), 0);
    }

    struct Marks {
        int loopStart, loopLength, last;
        int result, expectLast, expectStart, expectEnd;
    };
    const Marks marks[] = {
        {0, -1, 0, 1, 3, 2, 2},  // changes nothing
        {2, 1, 3, 1, 3, 1, 2},   // loop start 1, loop end 2
        {5, 0, 0, 1, 3, 3, 3},   // the start is limited to L
        {1, 9, 5, 1, 5, 0, 5},   // the end is limited to L
        {0, 0, 33, 0, 3, 2, 2},  // last above 32: refused
        {-1, 0, 3, 0, 3, 2, 2},  // start below -1: refused
    };
    for (const Marks& m : marks) {
        AM_MultiStage::writeDefaultEnvelope(&e);
        EXPECT_EQ(rig.module->setMarks(m.loopStart, m.loopLength, m.last), m.result);
        EXPECT_EQ(e.lastPoint, m.expectLast);
        EXPECT_EQ(e.loopStart, m.expectStart);
        EXPECT_EQ(e.loopEnd, m.expectEnd);
    }
}

TEST(MultiStageEnvelope, ScriptMethodsReachTheSelectedEnvelope)
{
    Rig rig(kRate);
    Rig other(kRate);
    const char* segmentName[] = {"setSegment"};
    const char* marksName[] = {"setMarks"};
    const char* unknownName[] = {"setCurve"};
    EXPECT_EQ(rig.module->createScriptMethod(unknownName, 1), nullptr);

    std::unique_ptr<AM_AudioObjectMethod> segment(rig.module->createScriptMethod(segmentName, 1));
    std::unique_ptr<AM_AudioObjectMethod> marks(rig.module->createScriptMethod(marksName, 1));
    ASSERT_NE(segment, nullptr);
    ASSERT_NE(marks, nullptr);
    for (AM_AudioObjectMethod* method : {segment.get(), marks.get()}) {
        method->targets[0] = rig.module;
        method->targets[1] = other.module;
        method->targetCount = 2;
    }
    // Envelope[2].setSegment(2, 0.5, 3, 0.2, 0): the index selects the second target.
    segment->indexValues[0] = 2;
    segment->arguments[0].i = 2;
    segment->arguments[1].f = 0.5f;
    segment->arguments[2].f = 3.0f;
    segment->arguments[3].f = 0.2f;
    segment->arguments[4].i = 0;
    EXPECT_EQ(segment->callInt(), 1);
    EXPECT_FLOAT_EQ(envelope(other).points[2].time, 5.0f);
    EXPECT_FLOAT_EQ(envelope(rig).points[2].time, 7.0f);
    EXPECT_EQ(segment->callFloat(), 0.0f);

    // Index 0 selects the first target.
    marks->indexValues[0] = 0;
    marks->arguments[0].i = 2;
    marks->arguments[1].i = 1;
    marks->arguments[2].i = 3;
    EXPECT_EQ(marks->callInt(), 1);
    EXPECT_EQ(envelope(rig).loopStart, 1);
    EXPECT_EQ(envelope(other).loopStart, 2);
}

TEST(MultiStageEnvelope, CurveFromOutsideIsMadeSafe)
{
    Rig rig(kRate);
    noteOn(rig);
    rig.run(static_cast<long>(4 * kRate)); // holding at the sustain point, segment 2

    AM_MSEGData& e = envelope(rig);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Read by the audio thread as it arrives, before the change notice: nothing may index outside the points.
    e.lastPoint = 1000;
    e.loopStart = -7;
    e.loopEnd = 99;
    e.points[1] = {nan, 3.0f, nan, 40.0f};
    e.points[2] = {-5.0f, -1.0f, 0.0f, 0.0f};
    e.points[4] = {std::numeric_limits<float>::infinity(), nan, 0.0f, 0.0f};
    EXPECT_TRUE(modtest::allFinite(rig.run(static_cast<long>(kRate))));

    int index = AM_MultiStage::kEnvelope;
    rig.module->parameterChanged(&index, nullptr, nullptr);
    EXPECT_EQ(e.lastPoint, 32);
    EXPECT_EQ(e.loopStart, 0);
    EXPECT_EQ(e.loopEnd, 32);
    float previous = e.points[0].time;
    for (const AM_MSEGPoint& p : e.points) {
        EXPECT_GE(p.time, previous);
        EXPECT_TRUE(std::isfinite(p.time));
        EXPECT_GE(p.value, 0.0f);
        EXPECT_LE(p.value, 1.0f);
        EXPECT_LE(std::fabs(p.curveA), 1.0f);
        EXPECT_LE(std::fabs(p.curveB), 1.0f);
        previous = p.time;
    }
    const std::vector<float> values = rig.run(static_cast<long>(2 * kRate));
    EXPECT_TRUE(modtest::allFinite(values));
    for (float v : values) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }

    // A curve cut short moves a voice beyond its new end onto the last point; with the loop ending there it holds.
    AM_MultiStage::writeDefaultEnvelope(&e);
    noteOn(rig);
    rig.run(static_cast<long>(5 * kRate)); // at the sustain point 2
    e.lastPoint = 1;
    rig.module->parameterChanged(&index, nullptr, nullptr);
    EXPECT_EQ(rig.module->getVoice(0)->segment, 1);
    EXPECT_EQ(rig.module->getVoice(0)->position, 2.0);
    EXPECT_EQ(rig.module->getVoice(0)->stage, 1);
    EXPECT_FLOAT_EQ(rig.run(static_cast<long>(kRate)).back(), 1.0f);
}

TEST(MultiStageEnvelope, BrokenSegmentOfAVoiceIsRebuilt)
{
    // Each float field of the voice's segment in turn made infinite or NaN while the envelope runs through its
    // attack: the segment is built again and the output stays finite and on the curve of an untouched voice.
    using Field = float AM_MSEGCubic::*;
    const Field fields[] = {&AM_MSEGCubic::ax,    &AM_MSEGCubic::bx,    &AM_MSEGCubic::cx,    &AM_MSEGCubic::x0,
                            &AM_MSEGCubic::x1,    &AM_MSEGCubic::ay,    &AM_MSEGCubic::by,    &AM_MSEGCubic::cy,
                            &AM_MSEGCubic::y0,    &AM_MSEGCubic::lastX, &AM_MSEGCubic::lastY, &AM_MSEGCubic::lastT,
                            &AM_MSEGCubic::prevX, &AM_MSEGCubic::prevY};
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
        for (Field field : fields) {
            Rig broken(kRate);
            Rig intact(kRate);
            noteOn(broken);
            noteOn(intact);
            broken.run(static_cast<long>(0.01 * kRate));
            intact.run(static_cast<long>(0.01 * kRate));
            broken.module->getVoice(0)->cubic.*field = bad;
            const std::vector<float> got = broken.run(static_cast<long>(0.01 * kRate));
            const std::vector<float> want = intact.run(static_cast<long>(0.01 * kRate));
            ASSERT_TRUE(modtest::allFinite(got)) << bad;
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 0.02f) << bad << " at " << i;
        }
}

TEST(MultiStageCubic, ShapesBySegmentCurvature)
{
    struct Case {
        float curveA, curveB;
        float x05, y05; // the curve at t = 0.5 for a segment from (0, 0) to (1, 1)
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f, 0.5f},     // straight: control points on the chord
        {0.0f, 1.0f, 0.875f, 0.125f}, // B > 0: both control points at (x1, y0)
        {0.0f, -1.0f, 0.125f, 0.875f},// B < 0: both at (x0, y1)
        {1.0f, 0.5f, 0.5f, 0.5f},     // |A| > |B|: A moves them to opposite corners
        {0.02f, 0.0f, 0.5f, 0.5f},    // nearly straight
    };
    for (const Case& c : cases) {
        AM_MSEGCubic cubic{};
        AM_MultiStage::segmentToCubic({0.0f, 0.0f, c.curveA, c.curveB}, {1.0f, 1.0f, 0.9f, 0.9f}, &cubic);
        const float t = 0.5f;
        EXPECT_NEAR(((cubic.ax * t + cubic.bx) * t + cubic.cx) * t + cubic.x0, c.x05, 1e-4f) << c.curveA << c.curveB;
        EXPECT_NEAR(((cubic.ay * t + cubic.by) * t + cubic.cy) * t + cubic.y0, c.y05, 1e-4f) << c.curveA << c.curveB;
        EXPECT_NEAR(cubic.ax + cubic.bx + cubic.cx + cubic.x0, 1.0f, 1e-6f); // ends at the end point
        EXPECT_NEAR(cubic.ay + cubic.by + cubic.cy + cubic.y0, 1.0f, 1e-6f);
        EXPECT_EQ(cubic.lastT, 0.0f);
        EXPECT_EQ(cubic.lastX, 0.0f);
        EXPECT_EQ(cubic.prevY, 0.0f);
    }
}

// The cubic record is 14 floats: the nine coefficients, then the evaluation state lastX, lastY, lastT, prevX, prevY.
TEST(MultiStageCubic, RecordIsFourteenFloatsInOrder)
{
    EXPECT_EQ(sizeof(AM_MSEGCubic), 14 * sizeof(float));
    const size_t offsets[] = {offsetof(AM_MSEGCubic, ax),    offsetof(AM_MSEGCubic, bx),    offsetof(AM_MSEGCubic, cx),
                              offsetof(AM_MSEGCubic, x0),    offsetof(AM_MSEGCubic, x1),    offsetof(AM_MSEGCubic, ay),
                              offsetof(AM_MSEGCubic, by),    offsetof(AM_MSEGCubic, cy),    offsetof(AM_MSEGCubic, y0),
                              offsetof(AM_MSEGCubic, lastX), offsetof(AM_MSEGCubic, lastY), offsetof(AM_MSEGCubic, lastT),
                              offsetof(AM_MSEGCubic, prevX), offsetof(AM_MSEGCubic, prevY)};
    for (size_t i = 0; i < std::size(offsets); ++i)
        EXPECT_EQ(offsets[i], i * sizeof(float)) << i;
}

TEST(MultiStageModule, DescriptionAndDefaults)
{
    Rig rig(kRate);
    EXPECT_EQ(rig.module->getNumParameters(false), 8);
    EXPECT_EQ(rig.module->getFlags() & 0x40020, 0x40020);
    const AM_ParameterInfo* env = rig.module->getParameterDescriptor(AM_MultiStage::kEnvelope);
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(env->shortName, "Env");
    EXPECT_EQ(env->type, 0x504);
    EXPECT_EQ(env->maxValue, 560.0f);
    const AM_ValueName* names = nullptr;
    ASSERT_EQ(rig.module->getValueNames(AM_MultiStage::kTimeUnit, &names), 4);
    EXPECT_STREQ(names[3], "Seconds");
    ASSERT_EQ(rig.module->getValueNames(AM_MultiStage::kTrigger, &names), 3);
    EXPECT_STREQ(names[2], "mono");

    AM_ModSourceInfo source{};
    rig.module->getModSourceDescriptor(0, &source);
    EXPECT_STREQ(source.name, "Src1");
    EXPECT_EQ(source.kindFlags, 0x90000);

    const AM_MSEGData& e = envelope(rig);
    EXPECT_EQ(e.lastPoint, 3);
    EXPECT_EQ(e.loopStart, 2);
    EXPECT_EQ(e.loopEnd, 2);
    EXPECT_EQ(e.editorSettings, 0x401);
    EXPECT_EQ(e.points[31].time, 124.0f);
    EXPECT_EQ(e.points[31].curveB, -0.3f);
}

} // namespace
