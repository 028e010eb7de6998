/*
 * Checks AM_TessekLFO through a rig that runs the module and hands back its output as one float
 * per four samples, so an index times 4 is a sample offset. Tests build a fresh rig, call setUp,
 * override single parameters, then run for a length chosen so that the wrap, edge or step they
 * look for falls inside it. Tempo, bar flag and group count are written straight into rig.info(),
 * and results are read from the output, the module's state and its voice.
 */
#include "product/AM_TessekLFO.h"

#include "AudioModulesFrame/AM_ScriptMachine.h"

#include "modulation_source_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using modtest::firstSample;
using Rig = modtest::SourceRig<AM_TessekLFO>;

constexpr float kRate = 48000.0f;

// Sync values (from -3 upward): "0.1s", "1s", "10s", "1/64" ... "1/1", dotted, triplets, "2/1" ... "8/1".
constexpr int kSync10Hz = -3;
// A sync value plus 3 is its index in the module's list of value names: -3 is entry 0 and the
// dotted quarter, 10, is entry 13.
constexpr int kSync1Hz = -2;
// A tenth of a hertz, so a cycle of 10 s; the 0.1 s cycle is kSync10Hz.
constexpr int kSyncTenth = -1;
constexpr int kSyncQuarter = 4;
constexpr int kSyncDottedQuarter = 10;
constexpr int kSyncWholeTriplet = 16;
constexpr int kSyncTwoBars = 17;

// A free-running LFO without slew, so its values are the bare waveform.
void setUp(Rig& rig, int waveform, int sync)
{
    // Slew is forced to 0 here, so a test that wants slew has to set it after this call or lose
    // its setting.
    rig.set<int32_t>(AM_TessekLFO::kWaveform, waveform);
    rig.set<int32_t>(AM_TessekLFO::kSync, sync);
    rig.set<int32_t>(AM_TessekLFO::kSlewRate, 0);
}

void noteOn(Rig& rig) { rig.module->voiceEvent(0, 1, 1.0f, 60.0f, &rig.info()); }

// Sample offsets at which a rising saw falls back.
std::vector<long> wraps(const std::vector<float>& values)
{
    std::vector<long> at;
    // A full-size saw drops by almost 2 when it wraps, so a fall of more than 1 between neighbours
    // picks out wraps only. This needs full amplitude and no slew: at half amplitude the drop is
    // only about 1.
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] < values[i - 1] - 1.0f)
            at.push_back(static_cast<long>(i) * 4);
    return at;
}

// Collects the value of every restart message in order of arrival, so a test can check both how
// often a restart was announced and what was sent with it.
struct RestartListener : AM_Object {
    explicit RestartListener(AM_ObjectHost* host) : AM_Object(host) {}
    void receiveMessage(AM_Object*, int message, int value, void*) override
    {
        if (message == AM_Message_LfoRestart)
            values.push_back(value);
    }
    std::vector<int> values;
};

TEST(TessekLfo, PeriodForSyncRateAndTempo)
{
    struct Case {
        int sync;
        float rate;
        double tempo;
        double seconds;
    };
    // Periods scale with the cube of 100 / rate: a quarter at 120 BPM lasts 0.5 s, which rate 200
    // cuts to 0.5 / 8 = 0.0625 s and rate 50 stretches to 0.5 * 8 = 4 s. Tempo acts on note
    // lengths only: 90 BPM makes the quarter 60 / 90 = 2/3 s but leaves the 1 s setting at 1 s.
    const Case cases[] = {
        {kSyncQuarter, 100.0f, 120.0, 0.5},     {kSyncQuarter, 100.0f, 90.0, 2.0 / 3.0},
        {kSyncDottedQuarter, 100.0f, 120.0, 0.75}, {kSyncWholeTriplet, 100.0f, 120.0, 4.0 / 3.0},
        {kSyncTwoBars, 100.0f, 120.0, 4.0},     {kSync1Hz, 100.0f, 120.0, 1.0},
        {kSync1Hz, 100.0f, 90.0, 1.0},          {kSync10Hz, 100.0f, 120.0, 0.1},
        {kSyncQuarter, 200.0f, 120.0, 0.0625},  {kSyncQuarter, 50.0f, 120.0, 4.0},
    };
    for (const Case& c : cases) {
        Rig rig(kRate, 2);
        setUp(rig, AM_TessekLFO::SawUp, c.sync);
        rig.set<float>(AM_TessekLFO::kRate, c.rate);
        // The module is given two tempos, and a change to either is treated as its own case in
        // KeptPlanFollowsEveryChange; here both must agree for a case to have one well-defined
        // period.
        rig.info().tempo = c.tempo;
        rig.info().clockTempo = c.tempo;
        // 2.2 cycles hold exactly two wraps, one ending the first cycle and one ending the second.
        const std::vector<float> values = rig.run(static_cast<long>(2.2 * c.seconds * kRate));
        const std::vector<long> at = wraps(values);
        // This has to stop the test on failure, because at[0] and at[1] are read next.
        ASSERT_GE(at.size(), 2u) << "sync " << c.sync << " rate " << c.rate;
        // The first wrap shows that the cycle starts at phase 0, the distance to the second that
        // the period holds. The tolerance of 8 samples is two output values.
        EXPECT_NEAR(at[0], c.seconds * kRate, 8) << "sync " << c.sync << " rate " << c.rate;
        EXPECT_NEAR(at[1] - at[0], c.seconds * kRate, 8) << "sync " << c.sync << " rate " << c.rate;
    }
}

TEST(TessekLfo, WaveformValuesAtKnownPhases)
{
    struct Case {
        int waveform;
        float phase; // percent of a cycle
        float amplitude;
        float expected;
    };
    // With the phase p as a fraction, the rising saw is 2p - 1, so 75 percent gives 0.5, and
    // amplitude 50 halves that to 0.25. Amplitude 0 must give 0 even at the triangle's peak.
    const Case cases[] = {
        {AM_TessekLFO::Sine, 0.0f, 100.0f, 0.0f},        {AM_TessekLFO::Sine, 25.0f, 100.0f, 1.0f},
        {AM_TessekLFO::Sine, 75.0f, 100.0f, -1.0f},      {AM_TessekLFO::Triangle, 0.0f, 100.0f, -1.0f},
        {AM_TessekLFO::Triangle, 25.0f, 100.0f, 0.0f},   {AM_TessekLFO::Triangle, 50.0f, 100.0f, 1.0f},
        {AM_TessekLFO::Triangle, 75.0f, 100.0f, 0.0f},   {AM_TessekLFO::SawUp, 0.0f, 100.0f, -1.0f},
        {AM_TessekLFO::SawUp, 50.0f, 100.0f, 0.0f},      {AM_TessekLFO::SawUp, 75.0f, 100.0f, 0.5f},
        {AM_TessekLFO::SawDown, 25.0f, 100.0f, 0.5f},    {AM_TessekLFO::SawDown, 50.0f, 100.0f, 0.0f},
        {AM_TessekLFO::SquareHiLo, 25.0f, 100.0f, 1.0f}, {AM_TessekLFO::SquareHiLo, 75.0f, 100.0f, -1.0f},
        {AM_TessekLFO::SquareLoHi, 25.0f, 100.0f, -1.0f},{AM_TessekLFO::SquareLoHi, 75.0f, 100.0f, 1.0f},
        {AM_TessekLFO::SawUp, 75.0f, 50.0f, 0.25f},      {AM_TessekLFO::Triangle, 50.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig(kRate, 2);
        setUp(rig, c.waveform, kSyncTenth); // so slow that the phase stays at its offset
        rig.set<float>(AM_TessekLFO::kPhase, c.phase);
        rig.set<float>(AM_TessekLFO::kAmplitude, c.amplitude);
        // A sub-block is 16 samples of a 480000-sample cycle, in which even the sine moves by only
        // about 0.0002, a tenth of the tolerance used below.
        const std::vector<float> values = rig.subBlock();
        EXPECT_NEAR(values.back(), c.expected, 2e-3f) << "waveform " << c.waveform << " phase " << c.phase;
    }
}

TEST(TessekLfo, SlewRoundsTheSquaresEdges)
{
    // "sqr hi-lo" at 1/4 and 120 BPM: +1 for the first 0.25 s, -1 for the next.
    Rig plain(kRate, 2);
    setUp(plain, AM_TessekLFO::SquareHiLo, kSyncQuarter);
    const std::vector<float> raw = plain.run(static_cast<long>(0.5 * kRate));
    // Half of the 0.5 s cycle is 0.25 s, or 12000 samples, and the edge may be off by one output
    // value.
    EXPECT_NEAR(firstSample(raw, [](float v) { return v < 0.0f; }), 12000, 4);
    for (float v : raw)
        ASSERT_TRUE(v == 1.0f || v == -1.0f);

    Rig slow(kRate, 2);
    setUp(slow, AM_TessekLFO::SquareHiLo, kSyncQuarter);
    slow.set<int32_t>(AM_TessekLFO::kSlewRate, 2);
    const std::vector<float> rounded = slow.run(static_cast<long>(0.5 * kRate));
    // Index 3000 is the falling edge. Adding 40 looks 160 samples past it; adding 2000 looks 8000
    // samples past it, still short of the next edge, 12000 samples after this one.
    const size_t edge = 12000 / 4;
    EXPECT_GT(rounded[edge + 40], -0.9f); // still on its way down 160 samples after the edge
    EXPECT_LT(rounded[edge + 40], 0.9f);
    EXPECT_NEAR(rounded[edge + 2000], -1.0f, 0.05f); // settled well before the next edge

    // At low sample rates the fast setting must still settle, not ring up.
    for (float rate : {8000.0f, 11025.0f, 192000.0f}) {
        Rig fast(rate, 2);
        setUp(fast, AM_TessekLFO::SquareHiLo, kSyncQuarter);
        fast.set<int32_t>(AM_TessekLFO::kSlewRate, 1);
        // At 0.5 s per cycle, 2.2 s is 4.4 cycles, so the run ends in the high half, 0.2 s after
        // the last rising edge. That is why the last value has to be near +1.
        const std::vector<float> values = fast.run(static_cast<long>(2.2 * rate)); // ends 40% into a cycle
        ASSERT_TRUE(modtest::allFinite(values)) << rate;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        // The bound of 1.6 leaves room for some overshoot past the square's 1.0 but catches a
        // filter whose swings grow from edge to edge.
        EXPECT_LT(*high, 1.6f) << rate;
        EXPECT_GT(*low, -1.6f) << rate;
        EXPECT_NEAR(values.back(), 1.0f, 0.05f) << rate;
    }
}

TEST(TessekLfo, RandomHoldChangesTwicePerCycle)
{
    Rig rig(kRate, 2);
    setUp(rig, AM_TessekLFO::RandomHold, kSync1Hz);
    // New values fall at 0.5 s, 1.0 s and so on up to 4.0 s, which makes 8. Ending at 4.25 s keeps
    // the run a quarter cycle away from the neighbouring changes, so rounding of the phase can't
    // alter the count.
    const std::vector<float> values = rig.run(static_cast<long>(4.25 * kRate));
    int changes = 0;
    // The value at index 0 is not counted, only differences from it onward, so two equal draws in
    // a row would lower the count.
    for (size_t i = 1; i < values.size(); ++i)
        changes += values[i] != values[i - 1];
    EXPECT_EQ(changes, 8);
    for (float v : values) {
        EXPECT_GE(v, -1.0f);
        EXPECT_LT(v, 1.0f);
    }
}

TEST(TessekLfo, UserStepsOnePerCycle)
{
    for (int lines : {0, 1}) {
        Rig rig(kRate, 2);
        setUp(rig, AM_TessekLFO::User, kSync1Hz);
        // Without the gate setting the note below would not be what puts the sequence back to step
        // 0.
        rig.set<int32_t>(AM_TessekLFO::kRestart, -1); // "gate"
        rig.set<int32_t>(AM_TessekLFO::kNumSteps, 4);
        rig.set<int32_t>(AM_TessekLFO::kUserWaveMode, lines);
        const float steps[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        std::copy(steps, steps + 4, rig.module->getState()->steps);
        rig.run(static_cast<long>(1.3 * kRate)); // somewhere in the sequence
        noteOn(rig);                             // back to step 0

        const std::vector<float> values = rig.run(static_cast<long>(6.25 * kRate));
        // "steps" holds each step for a cycle; "lines" glides from the previous step to the current one.
        const float expectedSteps[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f};
        // In the middle of a cycle a glide is the mean of its two ends: cycle 1 gives (0.1 + 0.2)
        // / 2 = 0.15, and cycle 4, wrapping from the last step, (0.4 + 0.1) / 2 = 0.25. Cycle 0
        // also ends at step 0 but expects 0.2, so its glide starts from 0.3 and not from the last
        // step's 0.4.
        const float expectedLines[6] = {0.2f, 0.15f, 0.25f, 0.35f, 0.25f, 0.15f};
        for (int cycle = 0; cycle < 6; ++cycle) {
            // One cycle is 48000 samples or 12000 values, so the middles are at 6000, 18000 and so
            // on, far from the step changes.
            const size_t middle = static_cast<size_t>((cycle + 0.5) * kRate / 4);
            EXPECT_NEAR(values[middle], lines ? expectedLines[cycle] : expectedSteps[cycle], 2e-3f)
                << (lines ? "lines" : "steps") << " cycle " << cycle;
        }
        // At 6.25 s six cycles are complete and the seventh is running, which is step 6 mod 4 = 2.
        EXPECT_FLOAT_EQ(rig.module->getState()->runningMeter, 2.0f);
    }
}

TEST(TessekLfo, FadeInAfterNoteOn)
{
    struct Case {
        int variant;
        float delay;
        double fullSeconds; // when the amplitude is reached
    };
    // The fade lasts 16 s times the cube of delay / 100: 100 gives 16 s, 50 gives 16 / 8 = 2 s,
    // and 0 gives full size at once. Variant 0 is expected to have no fade, so its delay is never
    // set.
    const Case cases[] = {{2, 50.0f, 2.0}, {1, 50.0f, 2.0}, {2, 100.0f, 16.0}, {2, 0.0f, 0.0}, {0, 50.0f, 0.0}};
    for (const Case& c : cases) {
        Rig rig(kRate, c.variant);
        setUp(rig, AM_TessekLFO::SquareHiLo, kSyncTenth);
        if (c.variant != 0)
            rig.set<float>(AM_TessekLFO::kDelay, c.delay);
        // Runs a little first, so that the fade is seen to start from the note and not from the
        // start of the rig.
        rig.run(static_cast<long>(0.1 * kRate));
        noteOn(rig);
        // The extra 0.1 s puts the moment of full size inside the run, and gives the cases without
        // a fade something to look at.
        const std::vector<float> values = rig.run(static_cast<long>((c.fullSeconds + 0.1) * kRate));
        // The square's size is the amplitude reached.
        EXPECT_NEAR(firstSample(values, [](float v) { return std::fabs(v) >= 1.0f; }), c.fullSeconds * kRate, 64)
            << "variant " << c.variant << " delay " << c.delay;
        if (c.fullSeconds > 0.0) {
            // The fade is linear, so half way through it the size is 0.5. The sign is dropped
            // because the 10 s square changes sign every 5 s, which happens during the 16 s fade.
            EXPECT_NEAR(std::fabs(values[static_cast<size_t>(c.fullSeconds * 0.5 * kRate / 4)]), 0.5f, 0.01f);
        }
    }
}

TEST(TessekLfo, RestartEveryBarAnnouncesIt)
{
    Rig rig(kRate, 2);
    // Declared after the rig, so it is destroyed before the rig whose host it was built with.
    RestartListener listener(rig.engine.host());
    setUp(rig, AM_TessekLFO::SawUp, kSync1Hz);
    rig.set<int32_t>(AM_TessekLFO::kRestart, 1); // "each bar"

    // A sub-block split in two by a note event still holds one bar line.
    rig.run(static_cast<long>(0.3 * kRate));
    // The group count is moved on by hand because call() is used directly. Both calls then belong
    // to one new sub-block and see the same bar flag, yet the bar may be counted once only.
    rig.info().groupsDone += 4;
    rig.info().barFlag = 1;
    rig.call(0, 2);
    rig.call(2, 2);
    rig.info().barFlag = 0;
    // The first bar line only brings the counter to 1. Counting it in both calls would show up as
    // a counter of 2 or as an early restart.
    EXPECT_TRUE(listener.values.empty());
    EXPECT_EQ(rig.module->getVoice(0)->barCounter, 1);

    // Without a restart the saw stands at 2 * 0.6 - 1 = 0.2. Had the first bar line restarted it,
    // 0.3 s into the cycle would give -0.4.
    const float before = rig.run(static_cast<long>(0.3 * kRate)).back();
    EXPECT_GT(before, 0.1f); // 0.6 s into the cycle
    rig.info().barFlag = 1;
    const std::vector<float> atBar = rig.subBlock();
    rig.info().barFlag = 0;
    EXPECT_NEAR(atBar.back(), -1.0f, 0.01f); // the phase starts again at 0
    // A single entry means that the restart was announced once. The counter is back at 1 rather
    // than 2, so the bar that restarts the cycle counts as the first of the next span.
    EXPECT_EQ(listener.values, std::vector<int>{-1});
    EXPECT_EQ(rig.module->getVoice(0)->barCounter, 1);
}

// The value meter shows the last value written and the running meter where the cycle stands (the phase, or the
// step of the user shape), both set by the first call of a sub-block only.
TEST(TessekLfo, MetersShowTheLastValueAndWhereTheCycleStands)
{
    for (int waveform : {AM_TessekLFO::SawUp, AM_TessekLFO::User}) {
        Rig rig(kRate, 2);
        setUp(rig, waveform, kSync10Hz);
        rig.set<int32_t>(AM_TessekLFO::kNumSteps, 4);
        for (int i = 0; i < 4; ++i)
            rig.module->getState()->steps[i] = 0.25f * static_cast<float>(i);
        const AM_TessekLFOState* s = rig.module->getState();
        // With a 0.1 s cycle, 0.23 s ends 0.3 into the third cycle: the saw is at about -0.4 and
        // its meter at 0.3, while the user shape is on step 2, whose value is 0.5.
        const float last = rig.run(static_cast<long>(0.23 * kRate)).back(); // 2.3 cycles
        EXPECT_EQ(s->valueMeter, last) << waveform;
        if (waveform == AM_TessekLFO::SawUp) {
            EXPECT_NEAR(s->runningMeter, (last + 1.0f) / 2.0f, 1e-5f); // the saw rises from -1 to 1 over a cycle
        } else {
            EXPECT_EQ(last, 0.5f); // the third step holds
            EXPECT_EQ(s->runningMeter, 2.0f);
        }
    }

    // A second call within the same sub-block moves the output, not the meters.
    Rig rig(kRate, 2);
    setUp(rig, AM_TessekLFO::SawUp, kSync10Hz);
    const float last = rig.run(static_cast<long>(0.23 * kRate)).back();
    const AM_TessekLFOState* s = rig.module->getState();
    const float runningMeter = s->runningMeter;
    // groupsDone stays as run() left it, which is what makes this a second call of the same
    // sub-block and not the first of a new one.
    rig.call(0, 4);
    EXPECT_NE(rig.out()[15], last);
    EXPECT_EQ(s->valueMeter, last);
    EXPECT_EQ(s->runningMeter, runningMeter);
}

TEST(TessekLfo, UnusedSourceStandsStill)
{
    Rig rig(kRate, 2);
    setUp(rig, AM_TessekLFO::SawUp, kSyncQuarter);
    rig.run(static_cast<long>(0.1 * kRate));
    const double total = rig.module->getVoice(0)->total;
    rig.setInUse(false);
    rig.modFlags[rig.buffer()] = 0;
    // 0.5 serves as a marker: if the module wrote anything to the buffer, zeros included, the
    // comparison at the end would fail.
    std::fill(rig.out(), rig.out() + 16, 0.5f);
    rig.run(static_cast<long>(kRate));
    // Exact equality is meant: the position must not advance at all while the source is unused.
    EXPECT_EQ(rig.module->getVoice(0)->total, total);
    EXPECT_EQ(rig.modFlags[rig.buffer()], 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rig.out()[i], 0.5f);
}

TEST(TessekLfo, ExtremeSettingsStayFinite)
{
    struct Setting {
        const char* name;
        float sampleRate;
        int sync;
        float rate;
        double tempo;
        float fmDepth; // with the FM source at +1
        float swing;
    };
    // In "fastest" a 1/64 note at 300 BPM lasts 0.0125 s, and rate 200 divides that by 8 to about
    // 0.0016 s. That is 12.5 samples at 8000 Hz, so a cycle is shorter than a 16-sample sub-block
    // even before frequency modulation. "stopped" sets both rate and tempo to 0, where a period
    // can't be worked out by division.
    const Setting settings[] = {
        {"fastest", 8000.0f, 0, 200.0f, 300.0, 100.0f, 0.0f},
        {"backwards", 48000.0f, kSyncQuarter, 20.0f, 120.0, -100.0f, 0.0f},
        {"swing", 44100.0f, 2, 150.0f, 140.0, 0.0f, 60.0f},
        {"stopped", 48000.0f, kSyncQuarter, 0.0f, 0.0, 0.0f, 0.0f},
    };
    for (const Setting& s : settings) {
        for (int variant : {0, 1, 2}) {
            for (int waveform = 0; waveform <= AM_TessekLFO::User; ++waveform) {
                Rig rig(s.sampleRate, variant);
                setUp(rig, waveform, s.sync);
                // Goes through the three slew settings along with the waveforms, so that slew is
                // covered without another loop.
                rig.set<int32_t>(AM_TessekLFO::kSlewRate, waveform % 3);
                rig.set<float>(AM_TessekLFO::kRate, s.rate);
                rig.info().tempo = s.tempo;
                rig.info().clockTempo = s.tempo;
                rig.info().swing = s.swing;
                rig.info().clockRateIndex = 5;
                rig.info().clockPhase = 0.7;
                rig.info().shapedClockPhase = 0.2;
                // Variant 0 has 13 parameters against 18 in the others, and the modulation
                // settings are used on the larger ones only.
                if (variant != 0) {
                    rig.set<int32_t>(AM_TessekLFO::kFreqModSource, 2);
                    rig.set<float>(AM_TessekLFO::kFreqModDepth, s.fmDepth);
                    rig.set<int32_t>(AM_TessekLFO::kDepthModSource, 2);
                    rig.set<float>(AM_TessekLFO::kDepthModDepth, 100.0f);
                }
                // Each modulation source owns 16 floats, so source 2, chosen above, reads the
                // floats from 2 * 16 up to 3 * 16.
                std::fill(rig.modBuffers + 2 * 16, rig.modBuffers + 3 * 16, 1.0f);
                // Alternating -1 and 1 gives the largest jump the step range allows at every step.
                for (int i = 0; i < AM_LfoMaxSteps; ++i)
                    rig.module->getState()->steps[i] = (i % 2) ? 1.0f : -1.0f;
                noteOn(rig);
                const std::vector<float> values = rig.run(static_cast<long>(s.sampleRate));
                ASSERT_TRUE(modtest::allFinite(values)) << s.name << " variant " << variant << " wave " << waveform;
                // The limit of 4 is loose on purpose, leaving room for slew overshoot while still
                // catching output that runs away.
                for (float v : values)
                    ASSERT_LT(std::fabs(v), 4.0f) << s.name << " variant " << variant << " wave " << waveform;
            }
        }
    }
}

// What an LFO keeps from call to call (rates, phase offset, amplitude, shape, slew) is made again whenever anything
// it is made of changes: it runs exactly as one that makes it afresh every call, whatever changes between two calls.
TEST(TessekLfo, KeptPlanFollowsEveryChange)
{
    struct Change {
        const char* name;
        void (*apply)(Rig&, int& groups);
    };
    // Each entry changes one input from the common setup below. That setup has frequency
    // modulation and the fast slew switched on; otherwise changes to the modulation value or to
    // fastSlew could go unnoticed.
    const Change changes[] = {
        {"fm value", [](Rig& r, int&) { std::fill(r.modBuffers + 2 * 16, r.modBuffers + 3 * 16, -0.5f); }},
        {"fm source", [](Rig& r, int&) { r.set<int32_t>(AM_TessekLFO::kFreqModSource, 3); }},
        {"fm depth", [](Rig& r, int&) { r.set<float>(AM_TessekLFO::kFreqModDepth, -40.0f); }},
        {"rate", [](Rig& r, int&) { r.set<float>(AM_TessekLFO::kRate, 150.0f); }},
        {"sync", [](Rig& r, int&) { r.set<int32_t>(AM_TessekLFO::kSync, kSyncDottedQuarter); }},
        {"sample rate", [](Rig& r, int&) { r.info().sampleRate = 44100.0f; }},
        {"no sample rate", [](Rig& r, int&) { r.info().sampleRate = 0.0f; }}, // the LFO stands still
        {"clock tempo", [](Rig& r, int&) { r.info().clockTempo = 97.0; }},
        {"tempo", [](Rig& r, int&) { r.info().tempo = 97.0; }},
        {"call length", [](Rig&, int& groups) { groups = 1; }},
        {"phase", [](Rig& r, int&) { r.set<float>(AM_TessekLFO::kPhase, 30.0f); }},
        {"amplitude", [](Rig& r, int&) { r.set<float>(AM_TessekLFO::kAmplitude, 40.0f); }},
        {"waveform", [](Rig& r, int&) { r.set<int32_t>(AM_TessekLFO::kWaveform, AM_TessekLFO::Triangle); }},
        {"slew", [](Rig& r, int&) { r.set<int32_t>(AM_TessekLFO::kSlewRate, 2); }},
        {"fast slew", [](Rig& r, int&) { r.module->getState()->fastSlew = 0.01f; }},
    };
    for (const Change& change : changes) {
        Rig kept(kRate, 2);
        Rig fresh(kRate, 2);
        int groups[2] = {4, 4};
        Rig* rigs[2] = {&kept, &fresh};
        for (Rig* rig : rigs) {
            setUp(*rig, AM_TessekLFO::SawUp, kSyncQuarter);
            rig->set<int32_t>(AM_TessekLFO::kSlewRate, 1);
            rig->set<int32_t>(AM_TessekLFO::kFreqModSource, 2);
            rig->set<float>(AM_TessekLFO::kFreqModDepth, 30.0f);
            std::fill(rig->modBuffers + 2 * 16, rig->modBuffers + 3 * 16, 0.25f);
            // Source 3 holds a different value from source 2, so switching the source really
            // changes the modulation.
            std::fill(rig->modBuffers + 3 * 16, rig->modBuffers + 4 * 16, 0.75f);
        }
        for (int call = 0; call < 96; ++call) {
            for (int r = 0; r < 2; ++r) {
                // The first 48 calls let the kept plan be reused. The change then reaches both
                // rigs before the same call, so any difference from there on comes from a stale
                // plan.
                if (call == 48)
                    change.apply(*rigs[r], groups[r]);
                if (rigs[r] == &fresh)
                    fresh.module->getVoice(0)->plan.groups = 0; // nothing kept: made afresh
                // Each call is announced as a new sub-block position, advancing by as many groups
                // as are rendered, also once "call length" has reduced them to 1.
                rigs[r]->info().groupsDone += groups[r];
                rigs[r]->call(0, groups[r]);
            }
            // Compares bits, not values within a tolerance: a kept plan must give the very same
            // floats. Only the part written by this call is compared, four floats per group.
            ASSERT_EQ(std::memcmp(kept.out(), fresh.out(), sizeof(float) * 4 * groups[0]), 0)
                << change.name << ", call " << call;
            // The running position is checked too, since a difference there might not show in the
            // output until later.
            ASSERT_EQ(kept.module->getVoice(0)->total, fresh.module->getVoice(0)->total) << change.name;
        }
    }
}

TEST(TessekLfo, SharedNoiseSequence)
{
    // The sequence is shared, so without this reset the values would depend on how many draws
    // earlier tests had made.
    AM_resetNoiseWords();
    EXPECT_FLOAT_EQ(AM_sharedNoise(), -0.0091586113f);
    EXPECT_FLOAT_EQ(AM_sharedNoise(), -0.42246175f);
    EXPECT_FLOAT_EQ(AM_sharedNoise(), 0.25204968f);
}

TEST(TessekLfo, VariantsDescribeThemselves)
{
    struct Case {
        int variant;
        int parameters;
        float restartMin, restartMax;
        int restartNames;
        const char* firstName;
        const char* thirdName;
        int gateValue;
        uint32_t phaseFlags;
        int32_t kindFlags;
        int32_t moduleFlags;
    };
    // Name lists start at the parameter's minimum. For variant 2 that is -1, so entry 2 is value
    // 1, "each bar"; for variant 0 it is 0, so entry 2 is value 2, "2 bars". Variant 0's gate
    // value of -2 lies below its minimum, so no restart setting in its range equals it.
    const Case cases[] = {
        {0, 13, 0.0f, 32.0f, 33, "off", "2 bars", -2, 0xf, 0xa0001, 0x1000022},
        {1, 18, 0.0f, 1.0f, 2, "free", nullptr, 1, 0xb, 0x8a0001, 0x1040022},
        {2, 18, -1.0f, 32.0f, 34, "gate", "each bar", -1, 0xb, 0xa0001, 0x1040022},
    };
    for (const Case& c : cases) {
        Rig rig(kRate, c.variant);
        AM_TessekLFO& lfo = *rig.module;
        EXPECT_EQ(lfo.getNumParameters(false), c.parameters);
        EXPECT_EQ(lfo.getFlags(), c.moduleFlags);
        EXPECT_EQ(lfo.gateRestartValue(), c.gateValue);
        const AM_ParameterInfo* restart = lfo.getParameterDescriptor(AM_TessekLFO::kRestart);
        EXPECT_EQ(restart->minValue, c.restartMin);
        EXPECT_EQ(restart->maxValue, c.restartMax);
        EXPECT_EQ(lfo.getParameterDescriptor(AM_TessekLFO::kPhase)->flags, c.phaseFlags);
        // The count is one past the last valid index, and both lookups must answer it with null.
        EXPECT_EQ(lfo.getParameterDescriptor(c.parameters), nullptr);
        EXPECT_EQ(lfo.getParameterAddress(c.parameters), nullptr);
        const AM_ValueName* names = nullptr;
        // Stops the test when the count differs, because entries up to restartNames - 1 are read
        // below.
        ASSERT_EQ(lfo.getValueNames(AM_TessekLFO::kRestart, &names), c.restartNames);
        EXPECT_STREQ(names[0], c.firstName);
        if (c.thirdName) {
            EXPECT_STREQ(names[2], c.thirdName);
        }
        EXPECT_STREQ(names[c.restartNames - 1], c.variant == 1 ? "gate" : "32 bars");
        ASSERT_EQ(lfo.getValueNames(AM_TessekLFO::kSync, &names), 27);
        EXPECT_STREQ(names[0], "0.1s");
        EXPECT_STREQ(names[kSyncDottedQuarter + 3], "1/4 dot");
        EXPECT_STREQ(names[26], "8/1");
        AM_ModSourceInfo source{};
        lfo.getModSourceDescriptor(0, &source);
        EXPECT_STREQ(source.name, "Src1");
        EXPECT_EQ(source.kindFlags, c.kindFlags);
    }

    // Steps from outside are kept in -1..1; the user waveform shows the step editor.
    Rig rig(kRate, 2);
    AM_TessekLFOState* s = rig.module->getState();
    s->steps[0] = 5.0f;
    s->steps[1] = -3.0f;
    s->steps[2] = std::numeric_limits<float>::quiet_NaN();
    s->steps[3] = 0.25f;
    // Writing to the state bypasses the module, so the steps keep these raw values until
    // parameterChanged is told which parameter was touched. Values out of range go to the nearer
    // limit, NaN becomes 0 and 0.25 stays as it is.
    int index = AM_TessekLFO::kSteps;
    rig.module->parameterChanged(&index, nullptr, nullptr);
    EXPECT_EQ(s->steps[0], 1.0f);
    EXPECT_EQ(s->steps[1], -1.0f);
    EXPECT_EQ(s->steps[2], 0.0f);
    EXPECT_EQ(s->steps[3], 0.25f);
    s->waveform = AM_TessekLFO::User;
    index = AM_TessekLFO::kWaveform;
    rig.module->parameterChanged(&index, nullptr, nullptr);
    EXPECT_EQ(s->stepEditMeter, 1.0f);
}

} // namespace
