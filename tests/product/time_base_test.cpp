// Delay time bases, the tap set-up and the output gains of a line.

#include "delay_line_rig.h"

#include "product/QDX_TimeBase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace delaytest;

namespace {

// Checks how a line's settings become a delay time, two read taps and a pair of output gains. The
// tap set-up chosen by the time base works out the time from tempo, milliseconds or note plus
// modulation, stores it as lastTime and places tap B, while tap A keeps the running position for
// the crossfade. A pending clearRequest changes this: the ring is restarted and both taps begin
// together, so tests of the normal path clear the request first. The output gains move by an
// increment per sample, and this step of 1/64 brings them to their targets after 64 samples.
constexpr float kStep = 1.0f / 64.0f;

void setUp(LineRig& rig, float wet = 1.0f)
{
    // The request is still as the rig left it during the first set-up, so that one restarts the
    // ring. It is reset by hand at the end, and a second setUp on the same rig then takes the
    // crossfade path.
    qdxSelectTaps(rig.params->timeBase)(rig.params, rig.voice, &rig.info());
    qdxSetOutputGains(rig.params, rig.voice, &rig.info(), kStep, wet);
    rig.voice->clearRequest = 0;
}

TEST(TimeBase, DelayTimesOfEachBase)
{
    // Note 69 is 110 Hz in this numbering, so 76 lies 7 semitones above it, at about 164.8 Hz or
    // 6.07 ms.
    const double note76Period = 1.0 / (110.0 * std::pow(2.0, 7.0 / 12.0));
    struct Row {
        const char* what;
        int timeBase;
        int sync;
        float ratio;
        int ratioSrc;
        float ratioDepth;
        float milliSec;
        int milliSrc;
        float milliDepth;
        float tune;
        int tuneSrc;
        float tuneDepth;
        double tempo;
        double seconds;
    };
    // Modulation source 1 reads 0.5 throughout.
    const Row rows[] = {
        {"1/4 at 120 bpm", 0, 4, 100, 0, 0, 500, 0, 0, 0, 0, 0, 120, 0.5},
        {"ratio 50", 0, 4, 50, 0, 0, 500, 0, 0, 0, 0, 0, 120, 0.25},
        {"1/16 trip at 90 bpm", 1, 12, 100, 0, 0, 500, 0, 0, 0, 0, 0, 90, 60.0 / 90.0 / 6.0},
        {"1/1 at 60 bpm", 0, 6, 100, 0, 0, 500, 0, 0, 0, 0, 0, 60, 4.0},
        {"no usable tempo counts as 120", 0, 4, 100, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0.5},
        {"fine ratio modulation: 100 + 0.5 * 40 / 100", 0, 4, 100, 1, 40, 500, 0, 0, 0, 0, 0, 120, 0.5 * 1.002},
        {"coarse ratio modulation: 100 + 0.5 * 40", 1, 4, 100, 1, 40, 500, 0, 0, 0, 0, 0, 120, 0.5 * 1.2},
        {"ratio driven below 1 stays at 1 percent", 1, 4, 10, 1, -100, 500, 0, 0, 0, 0, 0, 120, 0.005},
        {"ratio 0 without modulation: the 0.1 ms floor", 0, 4, 0, 0, 0, 500, 0, 0, 0, 0, 0, 120, 0.0001},
        {"milliseconds", 2, 0, 0, 0, 0, 250, 0, 0, 0, 0, 0, 120, 0.25},
        {"fine milliseconds modulation", 2, 0, 0, 0, 0, 250, 1, 100, 0, 0, 0, 120, 0.2505},
        {"coarse milliseconds modulation", 3, 0, 0, 0, 0, 250, 1, 100, 0, 0, 0, 120, 0.3},
        {"note 76", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 120, note76Period},
        {"note 76 + 12", 5, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 120, note76Period / 2.0},
        {"coarse tune modulation: + 0.5 * 24", 5, 0, 0, 0, 0, 0, 0, 0, 0, 1, 24, 120, note76Period / 2.0},
        {"fine tune modulation: + 0.5 * 24 * 0.02", 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 24, 120,
         note76Period / std::pow(2.0, 0.24 / 12.0)},
    };
    for (const Row& r : rows) {
        LineRig rig;
        rig.modRig.setMod(1, 0.5f);
        rig.info().tempo = r.tempo;
        QDX_LineParams& p = *rig.params;
        p.timeBase = r.timeBase;
        p.sync = r.sync;
        p.ratio = r.ratio;
        p.ratioSrc = r.ratioSrc;
        p.ratioDepth = r.ratioDepth;
        p.milliSec = r.milliSec;
        p.milliSrc = r.milliSrc;
        p.milliDepth = r.milliDepth;
        p.tune = r.tune;
        p.tuneSrc = r.tuneSrc;
        p.tuneDepth = r.tuneDepth;
        setUp(rig);
        // The tolerance is relative, because the times run from 0.1 ms to 4 s. It is still tight
        // enough to see fine modulation, which shifts 250 ms by 0.2 percent.
        EXPECT_NEAR(rig.voice->lastTime, r.seconds, r.seconds * 3e-4) << r.what;
    }
}

TEST(TimeBase, TapGeometryOfBothSetUps)
{
    // 10.5 ms at 48 kHz: D = 504, working delay 503.7, k = 503, fraction 1.0.
    LineRig ms;
    // With a request pending the write index would be moved, and the tap positions below are
    // counted back from 1000.
    ms.voice->clearRequest = 0;
    ms.voice->writeIndex = 1000;
    setDelayTimeMs(ms.voice, &ms.info(), 10.5f, 1.0f);
    EXPECT_NEAR(ms.voice->workingDelay, 503.7f, 1e-3f);
    EXPECT_EQ(ms.voice->tapBIndex, 1000u - 502u);
    // The coefficient is (1 - f) / (1 + f) for a fraction f, which is 0 at f = 1.
    EXPECT_NEAR(ms.voice->tapBCoeff, 0.0f, 1e-4f);

    // A note whose period is 100.5 samples: offset 100, fraction 0.5, coefficient 1/3.
    LineRig note;
    note.voice->clearRequest = 0;
    note.voice->writeIndex = 1000;
    // Inverts the note formula: 48000 / 100.5 is about 477.6 Hz, or 25.42 semitones above 110 Hz,
    // so n is about 94.42.
    const float n = 69.0f + 12.0f * std::log2(48000.0f / 100.5f / 110.0f);
    setDelayTimeNote(note.voice, &note.info(), n);
    EXPECT_EQ(note.voice->tapBIndex, 1000u - 100u);
    // An error of 0.015 samples in the period moves the coefficient by about 0.013, which the
    // tolerance has to admit.
    EXPECT_NEAR(note.voice->tapBCoeff, (1.0f - 0.5f) / (1.0f + 0.5f), 0.02f); // fast exp2: 1.5e-4 of 100 samples
}

TEST(TimeBase, ClearRequestRestartsTheRing)
{
    LineRig rig;
    // Marks every seventh sample up to the end of the ring, so the test can tell how far the
    // clearing went.
    for (uint32_t i = 0; i <= rig.voice->mask; i += 7)
        rig.voice->ring[i] = 1.0f;
    rig.voice->writeIndex = 5000;
    rig.voice->level = 3.0f;
    // A new rig must start with the request set; otherwise the call below would not take the
    // restart path.
    ASSERT_EQ(rig.voice->clearRequest, 1);
    setDelayTimeMs(rig.voice, &rig.info(), 10.0f, 1.0f); // 480 samples: offset 478
    // The write index is put one offset ahead of 0, so both taps start at the beginning of the
    // cleared region and read silence until the first new samples arrive.
    EXPECT_EQ(rig.voice->writeIndex, 478u);
    EXPECT_EQ(rig.voice->tapAIndex, 0u);
    EXPECT_EQ(rig.voice->tapBIndex, 0u);
    EXPECT_EQ(rig.voice->level, 1.0f);
    EXPECT_EQ(rig.voice->writeGainPrev, 1.0f);
    EXPECT_EQ(rig.voice->writeGainNow, 1.0f);
    for (uint32_t i = 0; i < 478u * 3u / 2u; ++i)
        ASSERT_EQ(rig.voice->ring[i], 0.0f) << i;
    // One and a half offsets, 478 * 3 / 2 = 717 samples, are cleared. The next marked sample is
    // the following multiple of 7, which is 721.
    EXPECT_EQ(rig.voice->ring[(478u * 3u / 2u + 7u) / 7u * 7u], 1.0f); // beyond the cleared region
}

TEST(TimeBase, UnchangedTimeLeavesTapBOnTapA)
{
    LineRig rig;
    rig.params->milliSec = 7.3f;
    rig.run(sine(500.0f, 48000.0f, 640));
    setUp(rig);
    const QDX_LineVoice& v = *rig.voice;
    // Position, coefficient and both memories must match exactly: the crossfade then runs between
    // two identical signals and cannot be heard.
    EXPECT_EQ(v.tapBIndex, v.tapAIndex);
    EXPECT_EQ(v.tapBCoeff, v.tapACoeff);
    EXPECT_EQ(v.tapBPrevX, v.tapAPrevX);
    EXPECT_EQ(v.tapBPrevY, v.tapAPrevY);
    EXPECT_EQ(v.weight, 0.0f);
}

TEST(TimeBase, ChangedTimeStartsTapBInItsSteadyState)
{
    // A steady sine read through the new tap: its first samples already match the running interpolator.
    LineRig rig;
    rig.params->milliSec = 10.0f;
    const std::vector<float> in = sine(300.0f, 48000.0f, 4800, 0.5f);
    rig.run(in);
    // Goes from 480 to 497.76 samples, so tap B gets a new position as well as a fractional part
    // to interpolate.
    rig.params->milliSec = 10.37f;
    setUp(rig);
    QDX_LineVoice primed = *rig.voice;
    // The same tap run from long before: what its memories would hold by now.
    QDX_LineVoice longRun = *rig.voice;
    // 400 samples are the 25 frames of 16 read below, so this tap ends where the primed one
    // starts. Its memories begin at 0 and have that long to settle.
    longRun.tapBIndex -= 400;
    longRun.tapBPrevX = longRun.tapBPrevY = 0.0f;
    // At weight 1 the result comes from tap B alone, which is the tap under test.
    longRun.weight = 1.0f;
    float scratch[16];
    for (int f = 0; f < 25; ++f)
        qdxReadLine(&longRun, scratch, 0.0f);
    primed.weight = 1.0f;
    longRun.weight = 1.0f;
    float a[16];
    float b[16];
    qdxReadLine(&primed, a, 0.0f);
    qdxReadLine(&longRun, b, 0.0f);
    // Memories that started at 0 would show as a difference in the first samples, before the
    // interpolator has settled.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-3f) << i;
}

TEST(TimeBase, OutputGainsFromPanOutputAndWet)
{
    struct Row {
        const char* what;
        float pan;
        float output;
        float wet;
        float left;
        float right;
    };
    // Pan sets the squared gains, which add up to 1: 0.5 each at the centre, hence about 0.707.
    // They stay within 1e-6 and 1 - 1e-6, so the far side at hard pan keeps a gain of 0.001
    // instead of 0. Output and wet then scale both: 0.5 * 0.5 * 0.707 is about 0.177.
    const Row rows[] = {
        {"centre", 0, 100, 1, std::sqrt(0.5f), std::sqrt(0.5f)},
        {"hard left", -100, 100, 1, std::sqrt(1.0f - 1e-6f), std::sqrt(1e-6f)},
        {"hard right", 100, 100, 1, std::sqrt(1e-6f), std::sqrt(0.999999f)},
        {"output above 100 counts as 100", 0, 200, 1, std::sqrt(0.5f), std::sqrt(0.5f)},
        {"half output, half wet", 0, 50, 0.5f, 0.25f * std::sqrt(0.5f), 0.25f * std::sqrt(0.5f)},
        {"no wet", 0, 100, 0, 0, 0},
    };
    for (const Row& r : rows) {
        LineRig rig;
        rig.params->pan = r.pan;
        rig.params->output = r.output;
        setUp(rig, r.wet);
        // The output stage arrives at the targets after the call's 64 samples.
        float outL[16] = {};
        float outR[16] = {};
        const float ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        // Four frames of 16 samples make up the 64 steps of kStep; with fewer the gains would
        // still be on their way.
        for (int f = 0; f < 4; ++f)
            qdxSelectOutputStage(0)(outL, outR, ones, rig.voice);
        EXPECT_NEAR(rig.voice->gainL, r.left, 1e-5f) << r.what;
        EXPECT_NEAR(rig.voice->gainR, r.right, 1e-5f) << r.what;
    }
}

TEST(TimeBase, OutOfRangeMenuValuesAreClamped)
{
    LineRig rig;
    rig.params->timeBase = 99;
    rig.params->tune = 12.0f;
    setUp(rig);
    // 99 ends at the last base, 5, and tune 12 gives note 88, which is 19 semitones above 110 Hz
    // or about 3.03 ms.
    EXPECT_NEAR(rig.voice->lastTime, 1.0 / (110.0 * std::pow(2.0, 19.0 / 12.0)), 2e-6); // "Note Coarse"
    rig.params->timeBase = 0;
    rig.params->sync = -5;
    setUp(rig);
    // A negative sync counts as entry 0, a sixteenth of the 0.5 s beat: 31.25 ms.
    EXPECT_NEAR(rig.voice->lastTime, 60.0 / 120.0 / 16.0, 1e-6); // "1/64"
    rig.params->timeBase = 0;
    rig.params->ratioSrc = 1000; // a source index beyond the buffers reads 0
    rig.params->ratioDepth = 100.0f;
    rig.params->sync = 4;
    setUp(rig);
    // With the source read as 0 the depth of 100 has no effect and the quarter note stays at 0.5
    // s; a source at 0.5 would give 0.5025 s.
    EXPECT_NEAR(rig.voice->lastTime, 0.5, 1e-6);
}

} // namespace
