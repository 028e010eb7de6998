// The delay line module: parameters, ring sizing and ownership, registration, delay times as heard, level
// protection, the meter and the end-of-call hygiene.

#include "delay_line_rig.h"

#include "foundation/AM_Debug.h"
#include "product/QDX_TimeBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

using namespace delaytest;

namespace {

// The output gains glide in from 0 over the first call: impulses start after it.
constexpr size_t kPreRoll = 64;

std::vector<float> impulseAfterPreRoll(size_t length)
{
    std::vector<float> v(kPreRoll + length, 0.0f);
    v[kPreRoll] = 1.0f;
    return v;
}

TEST(DelayLine, DescribesItsParameters)
{
    LineRig rig;
    QDXchannel& line = *rig.line;
    EXPECT_EQ(line.getNumParameters(false), 31);
    struct Row {
        int index;
        const char* shortName;
        const char* longName;
        int type;
        float minValue, maxValue, defaultValue;
        uint32_t flags;
    };
    const Row rows[] = {
        {0, "Inp", "Input", k_integer, 0, 3, 2, 0x0},
        {1, "Flow", "Flow", k_integer, 0, 6, 1, 0x0},
        {3, "Sync1", "Sync", k_integer, 0, 16, 4, 0x0},
        {10, "KeySrc", "key source", k_integer, 0, 0, 0, 0x20110},
        {12, "TMSrc", "TuneSrc", k_integer, 0, 0, 0, 0x14},
        {24, "FTyp", "Filter", k_integer, 0, 7, 1, 0x24},
        {25, "Cut", "Cutoff", k_continuous, 0, 150, 150, 0xf},
        {30, "RMS", "RMSMeter", k_meter, 0, 1, 0, 0x0},
    };
    for (const Row& r : rows) {
        const AM_ParameterInfo* p = line.getParameterDescriptor(r.index);
        ASSERT_NE(p, nullptr) << r.index;
        EXPECT_STREQ(p->shortName, r.shortName);
        EXPECT_STREQ(p->longName, r.longName);
        EXPECT_EQ(p->type, r.type) << r.shortName;
        EXPECT_EQ(p->minValue, r.minValue) << r.shortName;
        EXPECT_EQ(p->maxValue, r.maxValue) << r.shortName;
        EXPECT_EQ(p->defaultValue, r.defaultValue) << r.shortName;
        EXPECT_EQ(p->flags, r.flags) << r.shortName;
    }
    EXPECT_EQ(line.getParameterDescriptor(31), nullptr);
    EXPECT_EQ(line.getParameterDescriptor(-1), nullptr);

    // Every stored value's address matches the parameter block, the meter lives in the voice record.
    EXPECT_EQ(line.getParameterAddress(4), &rig.params->ratio);
    EXPECT_EQ(line.getParameterAddress(17), &rig.params->feedback[3]);
    EXPECT_EQ(line.getParameterAddress(29), &rig.params->keyFollow);
    EXPECT_EQ(line.getParameterAddress(30), &rig.voice->meter);
    EXPECT_EQ(line.getParameterAddress(31), nullptr);
}

TEST(DelayLine, ValueNamesReportTheirCountsButListEveryValue)
{
    LineRig rig;
    struct Row {
        int index;
        int count;
        const char* first;
        const char* last;
    };
    const Row rows[] = {
        {0, 4, "left", "none"},
        {1, 3, "filt Input", "filt Output"},
        {2, 3, "Sync Fine", "MilliSec F"},
        {3, 17, "1/64", "1/1 trip"},
        {24, 8, "Bypass", "HP 6dB"},
        {4, 0, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        const AM_ValueName* names = nullptr;
        EXPECT_EQ(rig.line->getValueNames(r.index, &names), r.count) << r.index;
        if (r.count) {
            EXPECT_STREQ(names[0], r.first);
            EXPECT_STREQ(names[r.count - 1], r.last);
        }
    }
    // The rows beyond the reported count still name Flow 3..6 and TimeBase 3..5.
    const AM_ValueName* flow = nullptr;
    rig.line->getValueNames(1, &flow);
    EXPECT_STREQ(flow[6], "filt Dry R");
    const AM_ValueName* timeBase = nullptr;
    rig.line->getValueNames(2, &timeBase);
    EXPECT_STREQ(timeBase[5], "Note Coarse");
}

TEST(DelayLine, CreatesFourNamedLinesUnderTheEngine)
{
    enginetest::TestAudioMan audioMan;
    RecordingOwner owner;
    auto engine = std::make_unique<enginetest::TestModule>(&audioMan, "QDX2: QDX2");
    QDXchannel* lines[4] = {};
    QDXchannel::createDelayLines(engine.get(), &owner, lines);
    AM_AudioObject* child = engine->getFirstChildModule();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(child, lines[i]);
        EXPECT_EQ(std::string(lines[i]->getName()), "QDXc" + std::to_string(i + 1) + ": DelayLine" +
                                                        std::to_string(i + 1));
        EXPECT_EQ(lines[i]->getLineIndex(), i);
        child = child->getNextModule();
    }
    EXPECT_EQ(child, nullptr);
}

TEST(DelayLine, ResetRegistersAndSizesTheRing)
{
    LineRig rig;
    EXPECT_EQ(rig.owner.calls, 1);
    EXPECT_EQ(rig.owner.lastIndex, 0);
    EXPECT_EQ(rig.owner.lastVoice, 0);
    EXPECT_EQ(rig.owner.params, rig.params);
    EXPECT_EQ(rig.owner.record, rig.voice);

    const uint32_t size = QDXchannel::ringSizeForRate(QDXchannel::largestSampleRate());
    ASSERT_NE(rig.voice->ring, nullptr);
    EXPECT_EQ(rig.voice->mask, size - 1u);
    EXPECT_EQ(rig.voice->maxDelay, static_cast<float>(size - 3u));
    EXPECT_EQ(rig.voice->minDelay, 17.0f);
    EXPECT_EQ(rig.voice->clearRequest, 1);

    // A second reset keeps a ring that is big enough and zeroes it.
    float* ring = rig.voice->ring;
    rig.voice->clearRequest = 0;
    ring[100] = 0.5f;
    rig.line->reset();
    EXPECT_EQ(rig.voice->ring, ring);
    EXPECT_EQ(ring[100], 0.0f);
    EXPECT_EQ(rig.voice->clearRequest, 1);
    EXPECT_EQ(rig.owner.calls, 2);
}

// A host rate above the one the ring was made for grows the ring at the next reset, which the adapters make
// after writing the rate; a reset on the audio thread never allocates and keeps the ring it has. (The rings
// follow the largest rate the process has seen, which other tests of the process may have raised further.)
TEST(DelayLine, ResetAtAHigherRateGrowsTheRingOffTheAudioThread)
{
    const float largest = std::max(QDXchannel::largestSampleRate(), 192000.0f);
    const uint32_t size = QDXchannel::ringSizeForRate(largest);
    LineRig rig(48000.0f);
    float* const ring = rig.voice->ring;
    const uint32_t mask = rig.voice->mask;
    setSampleRate(rig.info(), 192000.0f);
    {
        AM_Debug::AudioThreadScope audio;
        rig.line->reset();
    }
    EXPECT_EQ(rig.voice->ring, ring);
    EXPECT_EQ(rig.voice->mask, mask);

    rig.line->reset();
    EXPECT_GE(size, 1048576u);
    EXPECT_EQ(rig.voice->mask, size - 1u);
    EXPECT_EQ(rig.voice->maxDelay, static_cast<float>(size) - 3.0f);
    EXPECT_EQ(rig.voice->clearRequest, 1);
    EXPECT_EQ(QDXchannel::largestSampleRate(), largest);
}

TEST(DelayLine, RingSizeFollowsTheLargestSampleRate)
{
    struct Row {
        float rate;
        uint32_t size;
    };
    const Row rows[] = {
        {44100.0f, 262144u}, {48000.0f, 262144u}, {65000.0f, 262144u}, {88200.0f, 524288u},
        {96000.0f, 524288u}, {192000.0f, 1048576u}, {1e12f, QDXchannel::kMaxRingSize},
    };
    for (const Row& r : rows)
        EXPECT_EQ(QDXchannel::ringSizeForRate(r.rate), r.size) << r.rate;
    // 262141 samples at 48 kHz are about 5.46 s.
    EXPECT_NEAR((262144.0 - 3.0) / 48000.0, 5.46, 0.01);
}

TEST(DelayLine, GateOneClearsTheVoice)
{
    LineRig rig;
    rig.voice->clearRequest = 0;
    rig.line->voiceEvent(0, 0, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(rig.voice->clearRequest, 0);
    rig.line->voiceEvent(0, 1, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(rig.voice->clearRequest, 1);
    rig.line->voiceEvent(7, 1, 0.0f, 0.0f, nullptr); // no such voice: ignored
}

// Delay times as heard: an impulse comes out after the set-up's offset plus its allpass fraction.
TEST(DelayLine, ImpulseArrivesAfterTheDelayTime)
{
    struct Row {
        const char* what;
        int timeBase;
        float milliSec;
        int sync;
        float ratio;
        size_t expectedSamples;
    };
    const Row rows[] = {
        // 500 ms is 24000 samples; the millisecond set-up reads one sample short of it.
        {"1/4 at 120 bpm", 0, 0, 4, 100, 23999},
        {"1/4 at ratio 50", 0, 0, 4, 50, 11999},
        {"1/8 dot", 1, 0, 9, 100, 17999},
        {"10 ms", 2, 10, 0, 0, 479},
        {"1 ms", 3, 1, 0, 0, 47},
    };
    for (const Row& r : rows) {
        LineRig rig;
        rig.params->timeBase = r.timeBase;
        rig.params->milliSec = r.milliSec;
        rig.params->sync = r.sync;
        rig.params->ratio = r.ratio;
        const std::vector<float> out = rig.run(impulseAfterPreRoll(26000));
        EXPECT_EQ(peakIndex(out), kPreRoll + r.expectedSamples) << r.what;
        EXPECT_GT(out[peakIndex(out)], 0.9f) << r.what;
    }
}

TEST(DelayLine, ShortestDelayIsSeventeenSamplesAndStillPassesTheSignal)
{
    // MilliSec modulated down to 0.3 ms (14 samples at 48 kHz) is raised to the 17-sample minimum.
    LineRig rig;
    rig.params->timeBase = 3;
    rig.params->milliSec = 1.0f;
    rig.params->milliSrc = 1;
    rig.params->milliDepth = -500.0f;
    rig.modRig.setMod(1, 1.0f);
    std::vector<float> out = rig.run(impulseAfterPreRoll(256));
    EXPECT_EQ(peakIndex(out), kPreRoll + 17u);
    EXPECT_GT(out[kPreRoll + 17u], 0.99f);

    // The note set-up at the same bound: offset 16 plus a whole-sample fraction.
    LineRig note;
    note.params->timeBase = 4;
    note.params->tune = 48.0f;
    note.params->keySrc = 2;
    note.modRig.setMod(2, 1.0f);
    out = note.run(impulseAfterPreRoll(256));
    EXPECT_EQ(peakIndex(out), kPreRoll + 17u);
    EXPECT_GT(out[kPreRoll + 17u], 0.99f);
}

TEST(DelayLine, OutputIsSilentForTheDelayTimeAfterAClear)
{
    LineRig rig;
    rig.params->milliSec = 10.0f; // 480 samples
    std::vector<float> noise(4800);
    uint32_t seed = 1;
    for (float& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    rig.run(noise);
    rig.line->voiceEvent(0, 1, 0.0f, 0.0f, nullptr);
    std::vector<float> out = rig.run(std::vector<float>(960, 0.0f));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(DelayLine, CallSizeDoesNotChangeTheOutput)
{
    LineRig one;
    LineRig four;
    one.params->milliSec = four.params->milliSec = 3.3f;
    const std::vector<float> in = sine(440.0f, 48000.0f, 4096, 0.3f); // below the level protection
    const std::vector<float> a = one.run(in, 1, 0.5f);
    const std::vector<float> b = four.run(in, 4, 0.5f);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-5f) << i;
}

TEST(DelayLine, LevelProtectionHoldsTheWrittenLevelWhateverTheInput)
{
    // Below RMS 1 the write gain is exactly 1.
    LineRig quiet;
    quiet.run(sine(1000.0f, 48000.0f, 48000, 0.5f));
    EXPECT_EQ(quiet.voice->writeGainNow, 1.0f);

    // Above it the smoothed level drives the gain down; the written RMS settles near 1.1 (0.01 smoothing with
    // 0.999 decay per call), whether the input is 2 or 4 RMS. The centre pan puts sqrt(0.5) of it on the left.
    for (float amplitude : {2.0f * 1.41421356f, 4.0f * 1.41421356f}) {
        LineRig loud;
        loud.params->input = 0;
        const std::vector<float> out = loud.run(sine(1000.0f, 48000.0f, 48000 * 4, amplitude));
        EXPECT_LT(loud.voice->writeGainNow, 1.0f);
        const double level = rms(out.data() + out.size() - 4800, 4800) / std::sqrt(0.5);
        EXPECT_NEAR(level, 1.1, 0.05) << amplitude;
    }
}

TEST(DelayLine, UnitFeedbackStaysBoundedAndClean)
{
    // A line feeding itself back at gain 1 is held by its level protection.
    LineRig rig;
    rig.params->milliSec = 20.0f;
    std::vector<float> in = sine(220.0f, 48000.0f, 48000 * 3, 0.9f);
    const std::vector<float> out = rig.run(in, 4, 1.0f);
    double peak = 0.0;
    for (float s : out) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
    }
    EXPECT_LT(peak, 4.0);
}

TEST(DelayLine, NothingDenormalOrBrokenAfterSilence)
{
    LineRig rig;
    rig.params->milliSec = 5.0f;
    rig.params->filter = 1; // a lowpass in the feedback path
    rig.params->flow = 1;
    rig.params->cutoff = 90.0f;
    rig.params->resonance = 60.0f;
    std::vector<float> in = sine(300.0f, 48000.0f, 4800, 0.8f);
    in.resize(48000 * 20, 0.0f);
    const std::vector<float> out = rig.run(in, 4, 0.95f);
    for (size_t i = out.size() - 4800; i < out.size(); ++i)
        ASSERT_FALSE(isBroken(out[i])) << i;
    const QDX_LineVoice& v = *rig.voice;
    for (float x : {v.tapAPrevX, v.tapAPrevY, v.tapBPrevX, v.tapBPrevY, v.dcPrevX, v.dcPrevY, v.level,
                    v.filter.state[0], v.filter.state[1], v.rms, v.meter})
        EXPECT_FALSE(isBroken(x));
}

TEST(DelayLine, EndOfCallFlushesBrokenStateAndHandsTapBOver)
{
    LineRig rig;
    QDX_LineVoice& v = *rig.voice;
    v.tapAPrevX = std::numeric_limits<float>::quiet_NaN();
    v.dcPrevY = std::numeric_limits<float>::infinity();
    v.level = 1e-40f;
    v.tapBIndex = 1234;
    v.tapBCoeff = 0.25f;
    v.tapBPrevX = 0.5f;
    v.writeGainNow = 0.75f;
    v.sumSquares = 64.0f * 4.0f; // RMS 2 over 64 samples
    qdxLineEndCall(&v, 1.0f / 64.0f);
    EXPECT_EQ(v.dcPrevY, 0.0f);
    EXPECT_EQ(v.tapAIndex, 1234u);
    EXPECT_EQ(v.tapACoeff, 0.25f);
    EXPECT_EQ(v.tapAPrevX, 0.5f);
    EXPECT_EQ(v.writeGainPrev, 0.75f);
    EXPECT_FLOAT_EQ(v.rms, 2.0f);
    EXPECT_FLOAT_EQ(v.level, 0.02f * 0.999f);
}

TEST(DelayLine, MeterRisesAtOnceAndFallsByAFactorPerCall)
{
    QDX_LineVoice v{};
    v.rms = 0.5f;
    qdxLineMeter(&v);
    EXPECT_FLOAT_EQ(v.meter, 0.5f * 1.33f + 0.125f);
    v.rms = 0.0f;
    float expected = v.meter;
    int calls = 0;
    while (v.meter > 0.0f && calls < 100) {
        qdxLineMeter(&v);
        expected *= 0.9f;
        ++calls;
        if (expected < 0.05f)
            expected = 0.0f;
        ASSERT_FLOAT_EQ(v.meter, expected);
    }
    EXPECT_EQ(v.meter, 0.0f);
    EXPECT_EQ(calls, 27); // 0.79 * 0.9^k drops below 0.05 at k = 27
}

} // namespace
