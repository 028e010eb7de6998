// The delay engine as a listener hears it: the engine with its four lines runs on its own block buffer, driven
// sub-block by sub-block like the circuit that hosts it.

#include "AudioModulesFrame/test_audio_man.h"
#include "product/QDXmain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
// Sync 1/4 at 120 bpm is 500 ms = 22050 samples; the millisecond tap set-up reads one sample short of it.
constexpr int kDefaultDelay = 22049;

float dB(float x) { return 20.0f * std::log10(std::fabs(x)); }

bool isBadFloat(float x) { return !std::isfinite(x) || std::fpclassify(x) == FP_SUBNORMAL; }

// The engine and its lines on a stand-alone block buffer.
class EngineRig {
public:
    explicit EngineRig(float rate = kRate)
    {
        AM_ProcessInfo& info = am.info;
        info.sampleRate = rate;
        info.invSampleRate = 1.0f / rate;
        info.sampleRateD = rate;
        info.invSampleRateD = 1.0 / rate;
        info.intSampleRate = static_cast<int32_t>(rate);
        info.tempo = 120.0;
        info.beatsPerBar = 4.0f;
        info.blockBuffer = block;
        info.mainChannels = kChannels;
        info.modBuffers = modBuffers;
        info.modBufferCount = kModBuffers;

        engine = new QDXmain(&am, "QDX2: QDX2");
        engine->setNumChannels(2);
        engine->createDelayLines();
        memory = enginetest::assignMemory(engine, &info);
        engine->resetTree();
        run.voiceData = engine->getVoiceData(0);
        run.state = engine->getStateMemory();
        run.module = engine;
        run.callback = engine->getProcessCallback(&info);
        run.stateWord = 3;
    }
    ~EngineRig() { delete engine; }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    QDXmainParams& params() { return engine->getState()->params; }
    QDX_LineParams& line(int i) { return *engine->getLine(i)->getLineParams(); }
    AM_ProcessInfo& info() { return am.info; }
    void bypassFilters()
    {
        for (int i = 0; i < QDX_NumLines; ++i)
            line(i).filter = 0;
    }

    // Runs samples (a multiple of 64) through the engine in sub-blocks of 64, each as calls of framesPerCall
    // frames (1, 2 or 4).
    void process(const float* inL, const float* inR, float* outL, float* outR, int samples, int framesPerCall = 4)
    {
        for (int at = 0; at + 64 <= samples; at += 64) {
            std::memcpy(block, inL + at, sizeof(float) * 64);
            std::memcpy(block + 64, inR + at, sizeof(float) * 64);
            for (int f = 0; f < 4; f += framesPerCall) {
                int first = f;
                int count = framesPerCall;
                run.callback(&first, &count, &run, &am.info);
            }
            std::memcpy(outL + at, block, sizeof(float) * 64);
            std::memcpy(outR + at, block + 64, sizeof(float) * 64);
        }
    }

    // The same signal on both inputs.
    struct Stereo {
        std::vector<float> left, right;
    };
    Stereo process(const std::vector<float>& in, int framesPerCall = 4)
    {
        Stereo out{std::vector<float>(in.size()), std::vector<float>(in.size())};
        process(in.data(), in.data(), out.left.data(), out.right.data(), static_cast<int>(in.size()), framesPerCall);
        return out;
    }

    static constexpr int kChannels = 10;
    static constexpr int kModBuffers = 8;
    enginetest::TestAudioMan am;
    alignas(16) float block[kChannels * 64] = {};
    alignas(16) float modBuffers[kModBuffers * 16] = {};
    QDXmain* engine = nullptr;
    enginetest::Block memory;
    AM_ModuleRunRecord run;
};

std::vector<float> click(int samples, int at = 0, float amplitude = 1.0f)
{
    std::vector<float> x(static_cast<size_t>(samples), 0.0f);
    x[static_cast<size_t>(at)] = amplitude;
    return x;
}

std::vector<float> sine(int samples, float hz, float amplitude)
{
    std::vector<float> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(6.2831853f * hz * static_cast<float>(i) / kRate);
    return x;
}

std::vector<float> noise(int samples, float amplitude, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> x(static_cast<size_t>(samples));
    for (float& v : x)
        v = u(generator);
    return x;
}

float rms(const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
    return static_cast<float>(std::sqrt(sum / (to - from)));
}

int peakIndex(const std::vector<float>& x, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs(x[static_cast<size_t>(i)]) > std::fabs(x[static_cast<size_t>(best)]))
            best = i;
    return best;
}

float peakIn(const std::vector<float>& x, int from, int to)
{
    return std::fabs(x[static_cast<size_t>(peakIndex(x, from, to))]);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(DelayEngine, DefaultClickComesBackAfterTheDelayTimeAndDecays)
{
    EngineRig rig;
    rig.bypassFilters(); // the default low-pass would smear the click over a few samples
    const int samples = 3 * kDefaultDelay + 64 * 8;
    const auto out = rig.process(click(samples / 64 * 64));

    // Dry 80 %: the click itself at 0.8.
    EXPECT_FLOAT_EQ(out.left[0], 0.8f);
    EXPECT_FLOAT_EQ(out.right[0], 0.8f);
    // Nothing between the click and its echo.
    EXPECT_LT(peakIn(out.left, 2, kDefaultDelay - 1), 1e-6f);

    // Each line writes the mono sum (1 + 1) * 0.707 and plays it at Output 100 % x Wet 25 %, centred (sqrt 0.5):
    // four lines together give 4 * 1.414 * 0.25 * 0.7071 = 1.0 on each side.
    for (const auto* side : {&out.left, &out.right}) {
        const int first = peakIndex(*side, kDefaultDelay - 100, kDefaultDelay + 100);
        EXPECT_EQ(first, kDefaultDelay);
        EXPECT_NEAR(dB((*side)[static_cast<size_t>(first)]), dB(4.0f * 1.414f * 0.25f * 0.70710678f), 0.05f);

        // MasterFeedback 25 %, Proportional: every echo is (0.25^3)^0.5 = 0.125 of the one before (-18.06 dB).
        const int second = peakIndex(*side, 2 * kDefaultDelay - 100, 2 * kDefaultDelay + 100);
        const int third = peakIndex(*side, 3 * kDefaultDelay - 100, 3 * kDefaultDelay + 100);
        EXPECT_EQ(second, 2 * kDefaultDelay);
        EXPECT_EQ(third, 3 * kDefaultDelay);
        const float level1 = dB((*side)[static_cast<size_t>(first)]);
        const float level2 = dB((*side)[static_cast<size_t>(second)]);
        const float level3 = dB((*side)[static_cast<size_t>(third)]);
        EXPECT_NEAR(level2 - level1, -18.06f, 0.1f);
        EXPECT_NEAR(level3 - level2, -18.06f, 0.1f);
    }
}

TEST(DelayEngine, DefaultFilterKeepsTheEchoAtTheDelayTime)
{
    EngineRig rig; // default line filter: low-pass at 11.8 kHz on the fed-back path
    const auto out = rig.process(click((kDefaultDelay + 64 * 4) / 64 * 64));
    const int echo = peakIndex(out.left, 2, static_cast<int>(out.left.size()));
    EXPECT_NEAR(echo, kDefaultDelay, 2);
    // The low-pass spreads the click over a few samples and takes the top of the spectrum away: a few dB of the
    // click's energy, not more.
    const float energy = rms(out.left, kDefaultDelay - 32, kDefaultDelay + 32) * 8.0f; // sqrt(64)
    EXPECT_GT(dB(energy), -9.0f);
    EXPECT_LT(dB(energy), -1.0f);
}

TEST(DelayEngine, SilenceStaysSilentAndTailsStayClean)
{
    {
        // Silence in, with the loudest feedback the engine allows.
        EngineRig rig;
        rig.params().masterFeedback = 100.0f;
        rig.params().feedbackMode = 1;
        const auto out = rig.process(std::vector<float>(64 * 400, 0.0f));
        for (size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_EQ(out.left[i], 0.0f) << i;
            ASSERT_EQ(out.right[i], 0.0f) << i;
        }
    }
    {
        // A click decaying through 40 echoes (about 20 s) until it falls below the smallest normal float, and a
        // NaN and an infinity from the host: no output sample is NaN, infinite or denormal.
        EngineRig rig;
        std::vector<float> in = click(40 * kDefaultDelay / 64 * 64, 0, 1.0f);
        in[100] = std::nanf("");
        in[200] = INFINITY;
        const auto out = rig.process(in);
        int bad = 0;
        for (size_t i = 0; i < out.left.size(); ++i)
            bad += isBadFloat(out.left[i]) + isBadFloat(out.right[i]);
        EXPECT_EQ(bad, 0);
    }
}

TEST(DelayEngine, WetZeroAndDryFullPassTheInputUnchanged)
{
    EngineRig rig;
    rig.params().wet = 0.0f;
    rig.params().dry = 100.0f;
    const auto in = noise(64 * 800, 0.9f, 7); // beyond the first echo
    const auto out = rig.process(in);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], in[i]) << i;
        ASSERT_EQ(out.right[i], in[i]) << i;
    }
}

TEST(DelayEngine, OneFrameCallsSoundLikeFourFrameCalls)
{
    const auto in = noise(64 * 1000, 0.3f, 11); // two echoes' worth of feedback
    EngineRig four;
    EngineRig one;
    const auto a = four.process(in, 4);
    const auto b = one.process(in, 1);
    // The first call only differs in how long the output gains take to rise from 0.
    for (size_t i = 64; i < in.size(); ++i) {
        ASSERT_NEAR(a.left[i], b.left[i], 1e-5f) << i;
        ASSERT_NEAR(a.right[i], b.right[i], 1e-5f) << i;
    }
}

TEST(DelayEngine, PanicClearsOncePerPress)
{
    EngineRig rig;
    rig.bypassFilters();
    rig.params().masterFeedback = 0.0f; // single echoes only
    std::vector<float> in(64 * 1300, 0.0f);
    const int clicks[3] = {0, 30000, 55000};
    for (int at : clicks)
        in[static_cast<size_t>(at)] = 1.0f;

    std::vector<float> outL(in.size()), outR(in.size());
    // Panic pressed at 10000 and held until 50000; released; pressed again at 60000.
    auto panicAt = [](int sample) { return (sample >= 10000 && sample < 50000) || sample >= 60000; };
    for (int at = 0; at < static_cast<int>(in.size()); at += 64) {
        rig.params().panic = panicAt(at) ? 1 : 0;
        rig.process(in.data() + at, in.data() + at, outL.data() + at, outR.data() + at, 64);
    }

    const struct {
        int click;
        bool heard;
    } cases[] = {
        {0, false},     // cleared by the first press
        {30000, true},  // the press held on does not clear again
        {55000, false}, // the second press clears again
    };
    for (const auto& c : cases) {
        const int echo = c.click + kDefaultDelay;
        const float level = peakIn(outL, echo - 8, echo + 8);
        if (c.heard)
            EXPECT_GT(level, 0.5f) << c.click;
        else
            EXPECT_LT(level, 1e-6f) << c.click;
    }
}

TEST(DelayEngine, ClearsInMidSpanTakeEffectAtOnce)
{
    // The lines set themselves up once per 64 samples; a clear (a reset of the engine, a Panic press) that comes
    // after the first frames of such a span must still clear them before the next frame, not at the span's end:
    // what comes in from then on is echoed, what came in before is not.
    const struct {
        const char* name;
        void (*clear)(EngineRig&);
    } clears[] = {
        {"reset", [](EngineRig& r) { r.engine->resetTree(); }},
        {"Panic", [](EngineRig& r) { r.params().panic = 1; }},
    };
    // One-frame calls, each at the start of the block buffer.
    const auto run = [](EngineRig& r, const std::vector<float>& in) {
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += 16) {
            std::memcpy(r.block, in.data() + at, sizeof(float) * 16);
            std::memcpy(r.block + 64, in.data() + at, sizeof(float) * 16);
            int first = 0;
            int count = 1;
            r.run.callback(&first, &count, &r.run, &r.am.info);
            std::memcpy(out.data() + at, r.block, sizeof(float) * 16);
        }
        return out;
    };
    for (const auto& c : clears)
        for (int framesBefore = 1; framesBefore < 4; ++framesBefore) {
            EngineRig rig;
            rig.bypassFilters();
            rig.params().masterFeedback = 0.0f; // single echoes only
            run(rig, click(16 * framesBefore));  // cleared: never heard
            c.clear(rig);
            const auto out = run(rig, click((kDefaultDelay + 64) / 16 * 16));
            EXPECT_GT(peakIn(out, kDefaultDelay - 8, kDefaultDelay + 8), 0.5f)
                << c.name << " after " << framesBefore << " frames";
            EXPECT_LT(peakIn(out, kDefaultDelay - 16 * framesBefore - 8, kDefaultDelay - 8), 1e-6f)
                << c.name << " after " << framesBefore << " frames";
        }
}

TEST(DelayEngine, ClearOfTheEngineAloneLeavesTheLinesGliding)
{
    // A refresh of the engine's callbacks clears the engine (its effect slots) but not the lines. Coming in mid-span
    // while a line glides to a new delay time, it must leave the lines sounding as if it had not come.
    EngineRig plain;
    EngineRig refreshed;
    for (EngineRig* r : {&plain, &refreshed}) {
        r->line(0).timeBase = 2;
        r->line(0).milliSec = 3.0f;
    }
    const auto in = noise(16 * 32, 0.5f, 3);
    for (int call = 0; call < 32; ++call) {
        if (call == 20) // a span starts: the new time glides in over it
            for (EngineRig* r : {&plain, &refreshed})
                r->line(0).milliSec = 5.0f;
        if (call == 22)
            refreshed.run.callback = refreshed.engine->getProcessCallback(&refreshed.info());
        for (EngineRig* r : {&plain, &refreshed}) {
            std::memcpy(r->block, in.data() + 16 * call, sizeof(float) * 16);
            std::memcpy(r->block + 64, in.data() + 16 * call, sizeof(float) * 16);
            int first = 0;
            int count = 1;
            r->run.callback(&first, &count, &r->run, &r->am.info);
        }
        ASSERT_EQ(std::memcmp(plain.block, refreshed.block, sizeof(float) * 16), 0) << "call " << call;
        ASSERT_EQ(std::memcmp(plain.block + 64, refreshed.block + 64, sizeof(float) * 16), 0) << "call " << call;
    }
}

TEST(DelayEngine, EffectSlotsWorkOnTheirOwnLines)
{
    // Only lines 1 and 2 are heard; Decimate 100 quantises to steps of 1/4, so a quiet echo grows.
    auto echoLevel = [](int slot) {
        EngineRig rig;
        rig.bypassFilters();
        rig.line(2).output = 0.0f;
        rig.line(3).output = 0.0f;
        if (slot >= 0) {
            rig.params().slot[slot].effect = 2;
            rig.params().slot[slot].decimate = 100.0f;
        }
        const auto out = rig.process(click((kDefaultDelay + 64 * 2) / 64 * 64, 0, 0.1f));
        return peakIn(out.left, kDefaultDelay - 4, kDefaultDelay + 4);
    };
    const float plain = echoLevel(-1);
    EXPECT_NEAR(plain, 2 * 0.1f * 1.414f * 0.25f * 0.70710678f, 1e-4f);
    EXPECT_NEAR(echoLevel(0), 2 * 0.25f * 0.25f * 0.70710678f, 1e-4f); // slot "12": lines 1 and 2
    EXPECT_FLOAT_EQ(echoLevel(1), plain);                               // slot "34": lines 3 and 4 only
}

TEST(DelayEngine, ValuesChangedBetweenCallsAreHeardOnTheNextCall)
{
    // Two engines run the same noise until echoes sound; then one value changes in one of them between calls, and
    // the first call after it (16 samples) must already make something different: its output, or what it writes
    // into the lines (routing and line inputs are heard only an echo later). Among the values are those the engine
    // derives its call plan and the dynamics units' routing from.
    const struct {
        const char* name;
        void (*before)(EngineRig&);
        void (*change)(EngineRig&);
    } cases[] = {
        {"Dry", [](EngineRig&) {}, [](EngineRig& r) { r.params().dry = 10.0f; }},
        {"Wet", [](EngineRig&) {}, [](EngineRig& r) { r.params().wet = 90.0f; }},
        // Line 3 hears nothing: the lines' echoes differ, so the routing of their feedback matters.
        {"Matrix", [](EngineRig& r) { r.line(2).input = 3; }, [](EngineRig& r) { r.params().matrix = 1; }},
        {"line Input", [](EngineRig&) {}, [](EngineRig& r) { r.line(2).input = 3; }},
        {"line Flow", [](EngineRig&) {}, [](EngineRig& r) { r.line(1).flow = 5; }},
        {"effect switched on", [](EngineRig&) {}, [](EngineRig& r) { r.params().slot[0].effect = 2; }},
        {"effect exchanged", [](EngineRig& r) { r.params().slot[1].effect = 1; },
         [](EngineRig& r) { r.params().slot[1].effect = 2; }},
        {"effect amount", [](EngineRig& r) { r.params().slot[1].effect = 1; },
         [](EngineRig& r) { r.params().slot[1].softClip = 100.0f; }},
        {"dynamics switched on",
         [](EngineRig& r) {
             r.params().dynamics[0] = {0, 0, 3, 0, -40.0f, 10.0f, 0.0f, 7.0f, 0.0f, 0.0f};
         },
         [](EngineRig& r) { r.params().dynamics[1].mode = 1; r.params().dynamics[0].mode = 1; }},
        {"dynamics threshold",
         [](EngineRig& r) {
             r.params().dynamics[1] = {2, 0, 3, 1, -20.0f, 5.0f, 0.0f, 7.0f, 0.0f, 0.0f};
         },
         [](EngineRig& r) { r.params().dynamics[1].threshold = -50.0f; }},
        {"dynamics target",
         [](EngineRig& r) {
             r.params().dynamics[1] = {1, 0, 3, 0, -40.0f, 10.0f, 0.0f, 7.0f, 0.0f, 0.0f};
         },
         [](EngineRig& r) { r.params().dynamics[1].target = 1; }},
        {"dynamics exchanged",
         [](EngineRig& r) {
             r.params().dynamics[1] = {1, 0, 3, 0, -40.0f, 10.0f, 0.0f, 7.0f, 0.0f, 0.0f};
         },
         [](EngineRig& r) { r.params().dynamics[1].mode = 2; }},
        {"dynamics source",
         [](EngineRig& r) {
             r.params().dynamics[0] = {1, 0, 3, 0, -40.0f, 10.0f, 0.0f, 7.0f, 0.0f, 0.0f};
         },
         [](EngineRig& r) { r.params().dynamics[0].peakSource = 1; }},
    };
    // The samples of the four lines' rings that differ between two engines.
    const auto ringsDiffer = [](EngineRig& a, EngineRig& b) {
        int differing = 0;
        for (int i = 0; i < QDX_NumLines; ++i) {
            const QDX_LineVoice* x = a.engine->getVoice()->lineVoice[i];
            const QDX_LineVoice* y = b.engine->getVoice()->lineVoice[i];
            for (uint32_t k = 0; k <= x->mask; ++k)
                differing += x->ring[k] != y->ring[k];
        }
        return differing;
    };
    const auto in = noise(64 * 360, 0.5f, 5); // beyond the first echo at 22049
    for (const auto& c : cases) {
        EngineRig same;
        EngineRig changed;
        c.before(same);
        c.before(changed);
        const auto a = same.process(in, 1);
        const auto b = changed.process(in, 1);
        ASSERT_EQ(a.left, b.left) << c.name;
        ASSERT_EQ(ringsDiffer(same, changed), 0) << c.name;
        c.change(changed);
        const auto next = noise(16, 0.5f, 6);
        std::vector<float> outA(16), outB(16);
        // One call of one frame on each engine.
        for (EngineRig* rig : {&same, &changed}) {
            std::memcpy(rig->block, next.data(), sizeof(float) * 16);
            std::memcpy(rig->block + 64, next.data(), sizeof(float) * 16);
            int first = 0;
            int count = 1;
            rig->run.callback(&first, &count, &rig->run, &rig->am.info);
        }
        int differing = ringsDiffer(same, changed);
        for (int i = 0; i < 16; ++i)
            differing += same.block[i] != changed.block[i];
        EXPECT_GT(differing, 8) << c.name;
    }
}

TEST(DelayEngine, KeptLineSetUpSoundsLikeSetUpsMadeAnew)
{
    // Two engines run the same noise in 16-sample calls; one forgets what its lines' set-up kept before every call.
    // Between calls the values the set-up reads change one after another (and some change back); both must sound
    // the same, bit for bit, all the way.
    using Change = void (*)(EngineRig&);
    const struct {
        int call;
        Change change;
    } changes[] = {
        {40, [](EngineRig& r) { r.line(0).pan = -60.0f; }},
        {44, [](EngineRig& r) { r.line(1).output = 40.0f; }},
        {48, [](EngineRig& r) { r.line(2).milliSec = 9.0f; }},
        {52, [](EngineRig& r) { r.line(3).cutoff = 70.0f; }},
        {56, [](EngineRig& r) { r.line(0).resonance = 50.0f; }},
        {60, [](EngineRig& r) { r.line(1).filter = 3; }},
        {64, [](EngineRig& r) { r.line(2).keyFollow = 20.0f; }},
        {68, [](EngineRig& r) { r.modBuffers[3 * 16] = 0.5f; }}, // line 3's key source
        {72, [](EngineRig& r) { r.modBuffers[0] = 0.25f; }},
        {76, [](EngineRig& r) { r.info().tempo = 97.0; }},      // line 4's synced time
        {80, [](EngineRig& r) { r.params().wet = 70.0f; }},
        {84, [](EngineRig& r) { r.engine->getLine(1)->voiceEvent(0, 1, 0.0f, 0.0f, &r.info()); }},
        {88, [](EngineRig& r) { r.line(0).pan = 0.0f; }},
        {92, [](EngineRig& r) { r.line(3).panSrc = 5; }},
        {96, [](EngineRig& r) { r.modBuffers[5 * 16] = -0.5f; }},
        {100, [](EngineRig& r) { r.line(3).panSrc = 0; }},
        {104, [](EngineRig& r) { r.info().tempo = 120.0; }},
        {108, [](EngineRig& r) { r.line(2).milliSec = 13.0f; }},
        // Glides may take long to arrive bit for bit; clears put the filters on their targets at once.
        {112, [](EngineRig& r) {
             for (int i = 0; i < QDX_NumLines; ++i)
                 r.engine->getLine(i)->voiceEvent(0, 1, 0.0f, 0.0f, &r.info());
         }},
        // The feedback gains, while the lines stand (the end of their span prepares the next span's gains too),
        // changed within spans and at their starts.
        {116, [](EngineRig& r) { r.params().masterFeedback = 35.0f; }},
        {117, [](EngineRig& r) { r.params().masterFeedback = 55.0f; }},
        {119, [](EngineRig& r) { r.params().feedbackMode = 1; }},
        {121, [](EngineRig& r) { r.params().masterFeedback = 20.0f; }},
        {123, [](EngineRig& r) { r.params().feedbackMode = 0; }},
        {125, [](EngineRig& r) { r.params().masterFeedback = 80.0f; }},
    };
    EngineRig kept;
    EngineRig anew;
    for (EngineRig* r : {&kept, &anew}) {
        for (int i = 0; i < 3; ++i) {
            r->line(i).timeBase = 2;
            r->line(i).milliSec = 3.0f + 2.0f * static_cast<float>(i);
        }
        r->line(2).keySrc = 3;
        r->line(3).sync = 0; // 1/64 at 120 bpm
    }
    const auto in = noise(64 * 36, 0.5f, 9);
    int call = 0;
    for (int at = 0; at < static_cast<int>(in.size()); at += 64) {
        for (EngineRig* r : {&kept, &anew}) {
            std::memcpy(r->block, in.data() + at, sizeof(float) * 64);
            std::memcpy(r->block + 64, in.data() + at, sizeof(float) * 64);
        }
        for (int f = 0; f < 4; ++f, ++call) {
            // A 64-sample span starts with each fourth call.
            if (call >= 116 && f == 0) {
                EXPECT_NE(kept.engine->getVoice(0)->lineSetup.prepared, 0u)
                    << "call " << call << ": the lines' set-up does not stand";
            }
            for (const auto& c : changes)
                if (c.call == call) {
                    c.change(kept);
                    c.change(anew);
                }
            std::memset(static_cast<void*>(&anew.engine->getVoice(0)->lineSetup), 0, sizeof(QDX_LinesSetupKept));
            for (EngineRig* r : {&kept, &anew}) {
                int first = f;
                int count = 1;
                r->run.callback(&first, &count, &r->run, &r->am.info);
            }
        }
        ASSERT_EQ(std::memcmp(kept.block, anew.block, sizeof(float) * 128), 0) << "call " << call;
    }
    EXPECT_EQ(kept.engine->getVoice(0)->lineSetup.steady, 1u) << "the kept set-up was not used at the end";
}

TEST(DelayEngine, OutputFiltersLeaveTheirStatesFlushedWhereTheNextSetUpStands)
{
    // Lines filtering the output pair (Flow 5 and 6) run their filters after the end of the lines' 64-sample span.
    // Where that end already did the next span's set-up (which then stores nothing), their states must still come
    // out flushed, as the set-up would have left them. Clicks near the smallest normal number leave denormal states
    // behind.
    EngineRig rig;
    rig.line(1).flow = 5;
    rig.line(2).flow = 6;
    const int calls = 4 * 48;
    std::vector<float> in(static_cast<size_t>(16 * calls), 0.0f);
    for (int c = 0; c < calls; c += 3)
        in[static_cast<size_t>(16 * c + c % 13)] = 1e-37f * static_cast<float>(c % 5 + 1) * (c % 2 ? -1.0f : 1.0f);
    const QDXmainVoice* voice = rig.engine->getVoice(0);
    int checked = 0;
    for (int call = 0; call < calls; ++call) {
        const int f = call % 4;
        if (f == 0) {
            std::memcpy(rig.block, in.data() + 16 * call, sizeof(float) * 64);
            std::memcpy(rig.block + 64, in.data() + 16 * call, sizeof(float) * 64);
        }
        int first = f;
        int count = 1;
        rig.run.callback(&first, &count, &rig.run, &rig.info());
        if (voice->lineSetup.prepared == 0)
            continue;
        ++checked;
        for (int i : {1, 2})
            for (float x : voice->lineVoice[i]->filter.state)
                ASSERT_FALSE(isBadFloat(x)) << "call " << call << ", line " << i + 1;
    }
    EXPECT_GT(checked, calls / 8) << "the set-up did not settle"; // of calls / 4 span ends
}

TEST(DelayEngine, SoftClipMemoryIsCleanAfterEveryCall)
{
    // An echo through SoftClip, then silence: the clip's filter memory decays toward the denormal range, and every
    // call leaves it flushed, whether it ran one frame or four.
    for (int framesPerCall : {1, 4}) {
        EngineRig rig;
        rig.bypassFilters();
        rig.params().masterFeedback = 0.0f;
        rig.params().slot[0].effect = 1;
        const std::vector<float> in = click(64, 0, 1e-30f); // the echo sits near the denormal range
        std::vector<float> silence(64, 0.0f);
        std::vector<float> outL(64), outR(64);
        bool heard = false;
        int bad = 0;
        for (int at = 0; at < kDefaultDelay + 64 * 100; at += 64) {
            const float* from = at == 0 ? in.data() : silence.data();
            rig.process(from, from, outL.data(), outR.data(), 64, framesPerCall);
            const QDX_EffectSlot::SoftClipMemory& m = rig.engine->getVoice()->slot[0].softClip;
            for (const float* lanes : {m.upIn, m.upFirst, m.upSecond, m.downIn, m.downFirst, m.downSecond})
                for (int k = 0; k < 4; ++k) {
                    heard = heard || lanes[k] != 0.0f;
                    bad += isBadFloat(lanes[k]);
                }
        }
        EXPECT_TRUE(heard) << framesPerCall;
        EXPECT_EQ(bad, 0) << framesPerCall;
    }
}

TEST(DelayEngine, DynamicsUnitsReachTheirSourcesAndTargets)
{
    const struct {
        const char* name;
        int32_t mode, source, target;
        bool reduced;
    } cases[] = {
        {"bypass", 0, 0, 3, false},
        {"dry detects, mix is limited", 1, 0, 3, true},
        {"silent lines detect, mix untouched", 1, 1, 3, false},
    };
    const auto in = sine(64 * 256, 1000.0f, 1.0f); // shorter than the delay: the lines stay silent
    for (const auto& c : cases) {
        EngineRig rig;
        rig.params().wet = 0.0f;
        rig.params().dry = 100.0f;
        QDX_DynamicsParams& unit = rig.params().dynamics[0];
        unit.mode = c.mode;
        unit.peakSource = c.source;
        unit.target = c.target;
        unit.threshold = -30.0f;
        unit.compression = 10.0f;
        unit.attack = 0.0f;
        const auto out = rig.process(in);
        const int tail = static_cast<int>(in.size()) - 4096;
        const float change = dB(rms(out.left, tail, static_cast<int>(in.size()))) - dB(rms(in, tail, static_cast<int>(in.size())));
        if (c.reduced) {
            EXPECT_LT(change, -20.0f) << c.name;
            EXPECT_GT(rig.params().dynamics[0].gainReduction, 20.0f) << c.name;
        } else {
            EXPECT_NEAR(change, 0.0f, 0.01f) << c.name;
            EXPECT_EQ(rig.params().dynamics[0].gainReduction, 0.0f) << c.name;
        }
    }
}

TEST(DelayEngine, ChannelFlowsFilterTheWholeInputOrOutputChannel)
{
    // On every line; a Flow beyond the menu acts as its last item, one below it as its first (no channel filtered).
    enum Filtered { kLeft, kRight, kNone };
    const struct {
        int32_t flow;
        Filtered filtered;
    } cases[] = {{3, kLeft}, {4, kRight}, {5, kLeft}, {6, kRight}, {99, kRight}, {-7, kNone}};
    const auto in = sine(64 * 64, 5000.0f, 0.5f);
    for (int line = 0; line < QDX_NumLines; ++line)
        for (const auto& c : cases) {
            EngineRig rig;
            rig.params().wet = 0.0f;
            rig.params().dry = 100.0f;
            rig.line(line).flow = c.flow;
            rig.line(line).filter = 1; // low-pass at the lowest cutoff (about 8 Hz)
            rig.line(line).cutoff = 0.0f;
            const auto out = rig.process(in);
            const int n = static_cast<int>(in.size());
            if (c.filtered == kNone) {
                EXPECT_EQ(out.left, in) << line << " " << c.flow;
                EXPECT_EQ(out.right, in) << line << " " << c.flow;
                continue;
            }
            const std::vector<float>& filtered = c.filtered == kLeft ? out.left : out.right;
            const std::vector<float>& untouched = c.filtered == kLeft ? out.right : out.left;
            EXPECT_LT(dB(rms(filtered, n / 2, n)) - dB(rms(in, n / 2, n)), -60.0f) << line << " " << c.flow;
            EXPECT_EQ(untouched, in) << line << " " << c.flow;
        }
}

// The engine's modulation slots: applied at the start of a call, taken back at its end.
class EngineModulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        AM_ProcessInfo& info = rig.info();
        info.matrixSlots = slots;
        info.matrixSlotCount = 2;
        info.flaggedModuleCount = 1;
        info.slotCountsA = &countA;
        info.slotListsA = listA;
        info.slotCountsB = &countB;
        info.slotListsB = listB;
        rig.engine->getState()->flaggedIndex = 0;
        for (int i = 0; i < 16; ++i)
            rig.modBuffers[1 * 16 + i] = 1.0f; // source 1 holds 1.0 throughout
    }

    EngineRig rig;
    AM_MatrixSlot slots[2];
    int32_t countA = 0, countB = 0;
    int32_t listA[2] = {}, listB[2] = {};
};

TEST_F(EngineModulation, ModulatedValueHoldsForTheCallOnly)
{
    QDXmainParams& p = rig.params();
    p.dry = 0.0f;
    p.wet = 0.0f;
    AM_MatrixSlot& slot = slots[0];
    slot.target = QDXm_Dry;
    slot.source = 1;
    slot.depth = 100.0f;
    slot.targetAddress = &p.dry;
    slot.minimum = 0.0f;
    slot.maximum = 100.0f;
    slot.rangePercent = 1.0f;
    countA = countB = 1;

    const auto in = noise(64 * 4, 0.5f, 3);
    const auto out = rig.process(in);
    EXPECT_EQ(out.left, in);  // Dry modulated from 0 to 100 during every call
    EXPECT_EQ(p.dry, 0.0f);   // and back to its own value after it
    EXPECT_EQ(slot.applied, 0);
}

TEST_F(EngineModulation, ChangeMadeDuringTheCallSurvivesTheTakeBack)
{
    QDXmainParams& p = rig.params();
    // Two slots applied earlier in the call (list B only): Wet was changed by the host meanwhile, Dry was not.
    p.wet = 60.0f;
    p.dry = 40.0f;
    slots[0] = AM_MatrixSlot{};
    slots[0].targetAddress = &p.wet;
    slots[0].baseValue = 25.0f;
    slots[0].modulatedValue = 75.0f;
    slots[0].applied = 1;
    slots[1] = AM_MatrixSlot{};
    slots[1].targetAddress = &p.dry;
    slots[1].baseValue = 80.0f;
    slots[1].modulatedValue = 40.0f;
    slots[1].applied = 1;
    countB = 2;
    listB[0] = 0;
    listB[1] = 1;

    rig.process(std::vector<float>(64, 0.0f));
    EXPECT_EQ(p.wet, 60.0f);
    EXPECT_EQ(p.dry, 80.0f);
    EXPECT_EQ(slots[0].applied, 0);
    EXPECT_EQ(slots[1].applied, 0);
}

TEST(DelayEngine, ClearRequests)
{
    EngineRig rig;
    QDXmainVoice* voice = rig.engine->getVoice(0);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->clearRequest, 1); // fetching the callback reset the engine
    rig.process(std::vector<float>(64, 0.0f));
    EXPECT_EQ(voice->clearRequest, 0); // consumed by the call

    rig.engine->voiceEvent(0, 0, 60.0f, 1.0f, &rig.info());
    EXPECT_EQ(voice->clearRequest, 0);
    rig.engine->voiceEvent(5, 1, 60.0f, 1.0f, &rig.info()); // no such voice
    EXPECT_EQ(voice->clearRequest, 0);
    rig.engine->voiceEvent(0, 1, 60.0f, 1.0f, &rig.info());
    EXPECT_EQ(voice->clearRequest, 1);
    rig.process(std::vector<float>(64, 0.0f));
    rig.engine->reset();
    EXPECT_EQ(voice->clearRequest, 1);
}

TEST(DelayEngine, ChangesWithinASpanAreBoundedBeforeTheyAct)
{
    // Host blocks of 16: the lines' span of 64 samples runs over four calls, while the "User Matrix" weights act at
    // the next frame, an effect's set-up at the next call and a clear of the engine at once. Each of them is taken
    // into which loops may grow (and so which lines a burst holds down) before the frames it acts on: the call it
    // comes in, not the next span. Every line at full feedback (Linear), its filter bypassed.
    const auto call = [](EngineRig& r) {
        std::memset(r.block, 0, sizeof(float) * 128);
        int first = 0;
        int count = 1;
        r.run.callback(&first, &count, &r.run, &r.am.info);
    };
    struct Change {
        const char* what;
        void (*before)(EngineRig&); // a state whose loops cannot grow, or do
        void (*change)(EngineRig&); // made after the span's first call
        int32_t growingAfter;      // the lines whose loops may grow from the next call on
    };
    const Change changes[] = {
        {"user matrix weights", [](EngineRig& r) { r.params().matrix = 6; },
         [](EngineRig& r) {
             for (int k = 0; k < 2; ++k)
                 for (int j = 0; j < 2; ++j)
                     r.line(k).feedback[j] = 100.0f;
         },
         0b0011},
        {"a SideBand switched on", [](EngineRig&) {}, [](EngineRig& r) { r.params().slot[1].effect = 4; }, 0b1100},
        {"a clear of the engine", [](EngineRig& r) { r.params().slot[0].effect = 4; },
         [](EngineRig& r) { r.engine->reset(); }, 0b0011},
        {"a note's gate", [](EngineRig& r) { r.params().slot[0].effect = 4; },
         [](EngineRig& r) { r.engine->voiceEvent(0, 1, 60.0f, 1.0f, &r.info()); }, 0b0011},
    };
    for (const Change& c : changes)
        for (int callsBefore = 1; callsBefore < 4; ++callsBefore) {
            EngineRig rig;
            rig.bypassFilters();
            rig.params().masterFeedback = 100.0f;
            rig.params().feedbackMode = 1;
            c.before(rig);
            QDXmainVoice* voice = rig.engine->getVoice(0);
            for (int i = 0; i < 8 + callsBefore; ++i)
                call(rig);
            ASSERT_EQ(voice->spanFrames, callsBefore);
            c.change(rig);
            call(rig);
            EXPECT_EQ(voice->loops.growing, c.growingAfter) << c.what << " after " << callsBefore << " calls";
        }
}

TEST(DelayEngine, UnregisteredLinesAndBadCallsLeaveTheAudioAlone)
{
    enginetest::TestAudioMan am;
    am.info.sampleRate = kRate;
    am.info.invSampleRate = 1.0f / kRate;
    alignas(16) float block[2 * 64];
    am.info.blockBuffer = block;
    auto* engine = new QDXmain(&am, "QDX2: QDX2");
    engine->setNumChannels(2);
    engine->createDelayLines();
    enginetest::Block memory = enginetest::assignMemory(engine, &am.info); // no reset: lines not registered

    AM_ModuleRunRecord run;
    run.voiceData = engine->getVoiceData(0);
    run.state = engine->getStateMemory();
    run.module = engine;
    const struct {
        int first, count;
    } calls[] = {{0, 4}, {3, 2}, {-1, 1}, {0, 0}};
    for (const auto& c : calls) {
        for (int i = 0; i < 128; ++i)
            block[i] = static_cast<float>(i);
        int first = c.first;
        int count = c.count;
        processDelayEngine(&first, &count, &run, &am.info);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(block[i], static_cast<float>(i)) << c.first << "," << c.count;
    }
    EXPECT_EQ(QDXmain::liveCount(), 1);
    delete engine;
    EXPECT_EQ(QDXmain::liveCount(), 0);
}

TEST(DelayEngine, ParameterTableAndValueNames)
{
    enginetest::TestAudioMan am;
    QDXmain engine(&am, "QDX2: QDX2");
    EXPECT_EQ(engine.getNumParameters(false), 58);
    EXPECT_EQ(engine.getParameterDescriptor(-1), nullptr);
    EXPECT_EQ(engine.getParameterDescriptor(58), nullptr);
    EXPECT_EQ(engine.getParameterAddress(0), nullptr); // before memory assignment

    const struct {
        int index;
        const char* shortName;
        int names;
        const char* first;
        const char* last;
    } rows[] = {
        {0, "Dry", 0, nullptr, nullptr},
        {3, "Mtrx", 7, "Four mono", "User Matrix"},
        {5, "Mfx1", 6, "off", "Filter"},
        {21, "Mfx2", 6, "off", "Filter"},
        {37, "FBMd", 2, "Proportional", "Linear"},
        {38, "DyMo1", 3, "Bypass", "Maximize"},
        {39, "DyPS1", 4, "Dry", "Mix"},
        {50, "DyCT2", 4, "Dry", "Mix"},
        {51, "DyLk2", 0, nullptr, nullptr},
        {57, "DyOu2", 0, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        const AM_ParameterInfo* info = engine.getParameterDescriptor(r.index);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, r.shortName);
        const AM_ValueName* names = nullptr;
        EXPECT_EQ(engine.getValueNames(r.index, &names), r.names) << r.index;
        if (r.names > 0) {
            EXPECT_STREQ(names[0], r.first);
            EXPECT_STREQ(names[r.names - 1], r.last);
        }
    }
}

} // namespace
