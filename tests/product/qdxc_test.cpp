// The dynamics module heard from outside: gain reduction of steady signals, knee, make-up, attack and release
// times, the clipper's ceilings, sidechain filtering, stereo link, silence handling and state hygiene.

#include "product/QDXc.h"

#include "AudioModulesFrame/test_audio_man.h"
#include "foundation/AM_VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kPi = 3.14159265f;

using Signal = std::function<std::pair<float, float>(int)>;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

Signal dc(float left, float right) { return [=](int) { return std::make_pair(left, right); }; }
Signal dc(float level) { return dc(level, level); }
Signal sine(float amplitude, float hz)
{
    return [=](int i) {
        const float x = amplitude * std::sin(2.0f * kPi * hz * static_cast<float>(i) / kRate);
        return std::make_pair(x, x);
    };
}

// One dynamics module with its own memory, block buffer (4 channels) and run record.
class Dynamics {
public:
    explicit Dynamics(int type, bool inPlace = true)
    {
        engine.info.sampleRate = kRate;
        engine.info.invSampleRate = 1.0f / kRate;
        engine.info.sampleRateD = kRate;
        engine.info.invSampleRateD = 1.0 / kRate;
        engine.info.intSampleRate = static_cast<int>(kRate);
        engine.info.blockBuffer = block;
        module = std::make_unique<QDXc>(&engine, "QDXc: QDXc1");
        memory = enginetest::assignMemory(module.get(), &engine.info);
        record.voiceData = module->getVoiceData(0);
        record.state = module->getStateMemory();
        record.module = module.get();
        record.inputOffset = 0;
        record.outputOffset = inPlace ? 0 : 2;
        const AM_ParameterInfo* table = QDXc::parameterTable();
        for (int i = 0; i < QDXc_ParameterCount; ++i) {
            void* address = module->getParameterAddress(i);
            if (table[i].type == k_integer)
                *static_cast<int32_t*>(address) = static_cast<int32_t>(table[i].defaultValue);
            else
                *static_cast<float*>(address) = table[i].defaultValue;
        }
        p().type = type;
        refresh();
    }

    QDXcParameters& p() { return *static_cast<QDXcParameters*>(record.state); }
    QDXcVoice& voice() { return *static_cast<QDXcVoice*>(record.voiceData); }
    void refresh() { record.callback = module->getProcessCallback(&engine.info); }

    // Runs n samples (a multiple of 16) in calls of groupsPerCall groups.
    Stereo run(int n, const Signal& signal, int groupsPerCall = 4)
    {
        Stereo out;
        for (int done = 0; done < n; done += 16 * groupsPerCall) {
            for (int i = 0; i < 16 * groupsPerCall; ++i) {
                const auto [l, r] = signal(position + i);
                block[i] = l;
                block[64 + i] = r;
            }
            call(0, groupsPerCall);
            position += 16 * groupsPerCall;
            for (int i = 0; i < 16 * groupsPerCall; ++i) {
                out.left.push_back(outL()[i]);
                out.right.push_back(outR()[i]);
            }
        }
        return out;
    }

    void call(int first, int count) { record.callback(&first, &count, &record, &engine.info); }

    float* inL() { return block; }
    float* inR() { return block + 64; }
    float* outL() { return block + 64 * record.outputOffset; }
    float* outR() { return block + 64 * record.outputOffset + 64; }

    enginetest::TestAudioMan engine;
    std::unique_ptr<QDXc> module;
    enginetest::Block memory;
    AM_ModuleRunRecord record;
    alignas(16) float block[4 * 64] = {};
    int position = 0;
};

// A quiet, feed-forward peak detector with an instant attack and an unfiltered sidechain: the envelope equals a
// steady level, so the gain reduction follows the gain computer exactly.
void plainSettings(Dynamics& d)
{
    d.p().attack = 0.0f;
    d.p().release = 250.0f;
    d.p().lowCut = 0.0f;
    d.p().autoMakeUp = 0;
    d.p().threshold = -20.0f;
    d.p().knee = 1.0f;
}

float peak(const std::vector<float>& v, size_t from)
{
    float m = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

bool clean(float x) { return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL; }

TEST(QDXcModule, DeclaresItsParametersAndLayout)
{
    Dynamics d(0);
    QDXc& m = *d.module;
    EXPECT_EQ(m.getNumParameters(false), 15);
    EXPECT_EQ(m.getNumChannelsNeeded(), 2);
    EXPECT_EQ(m.getFlags() & (AM_ModuleFlag_Split | AM_ModuleFlag_Switchable),
              AM_ModuleFlag_Split | AM_ModuleFlag_Switchable);
    EXPECT_EQ(m.getFlags() & (AM_ModuleFlag_MidiListener | AM_ModuleFlag_VoiceListener), 0);
    EXPECT_EQ(m.getStateSize(), 60);
    EXPECT_EQ(m.getNumModSources(), 0);

    struct Row {
        const char* shortName;
        const char* longName;
        int type;
        float min, max, def;
        uint32_t flags;
    };
    const Row rows[] = {
        {"Type", "Type", 0, 0, 3, 0, 0x20},          {"Rat", "Compression", 1, 0, 10, 2, 0xF},
        {"Thres", "Threshold", 1, -96, 0, -20, 0xF}, {"Att", "Attack", 1, 0, 250, 30, 0xF},
        {"Rel", "Release", 1, 0, 250, 100, 0xF},     {"Input", "Input", 1, -24, 24, 0, 0xF},
        {"Output", "Output", 1, -48, 48, 0, 0xF},    {"InM", "InMeter", 3, -96, 12, 0, 0},
        {"OutM", "OutMeter", 3, 0, 36, 0, 0},        {"Sat", "Sat", 1, 0, 100, 0, 0xF},
        {"LCut", "LowCut", 1, 0, 100, 0, 0xF},       {"Wind", "Window", 1, 1, 10, 1, 0xF},
        {"SCRng", "SatRange", 1, 1, 96, 1, 0xF},     {"Knee", "Knee", 1, 1, 36, 1, 0xF},
        {"AMU", "AutoMakeUp", 0, 0, 1, 1, 0},
    };
    for (int i = 0; i < 15; ++i) {
        const AM_ParameterInfo* info = m.getParameterDescriptor(i);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_STREQ(info->shortName, rows[i].shortName);
        EXPECT_STREQ(info->longName, rows[i].longName);
        EXPECT_EQ(info->type, rows[i].type) << i;
        EXPECT_EQ(info->minValue, rows[i].min) << i;
        EXPECT_EQ(info->maxValue, rows[i].max) << i;
        EXPECT_EQ(info->defaultValue, rows[i].def) << i;
        EXPECT_EQ(info->flags, rows[i].flags) << i;
        EXPECT_EQ(m.getParameterAddress(i), static_cast<uint8_t*>(m.getStateMemory()) + 4 * i);
    }
    for (int outside : {-1, 15, 1000}) {
        EXPECT_EQ(m.getParameterDescriptor(outside), nullptr);
        EXPECT_EQ(m.getParameterAddress(outside), nullptr);
    }

    const AM_ValueName* names = nullptr;
    ASSERT_EQ(m.getValueNames(0, &names), 4);
    EXPECT_STREQ(names[0], "Peak FB");
    EXPECT_STREQ(names[1], "RMS FB");
    EXPECT_STREQ(names[2], "Peak FW");
    EXPECT_STREQ(names[3], "RMS FW");
    const AM_ValueName* untouched = nullptr;
    EXPECT_EQ(m.getValueNames(14, &untouched), 0);
    EXPECT_EQ(untouched, nullptr);

    // The integer parameters read back through the base as whole numbers; randomising keeps every value.
    EXPECT_EQ(m.getParameterValue(14), 1.0f);
    std::vector<uint8_t> before(60);
    std::memcpy(before.data(), m.getStateMemory(), 60);
    m.randomizeTree(100.0f);
    EXPECT_EQ(std::memcmp(before.data(), m.getStateMemory(), 60), 0);
}

TEST(QDXcModule, TypeChoosesTheRoutine)
{
    const std::pair<int, AM_ProcessCallback> cases[] = {
        {0, processDynamicsPeakFB}, {1, processDynamicsRmsFB}, {2, processDynamicsPeakFW},
        {3, processDynamicsRmsFW},  {4, processDynamicsOther},  {-1, processDynamicsOther},
        {7, processDynamicsOther},
    };
    for (const auto& [type, routine] : cases) {
        Dynamics d(type);
        EXPECT_EQ(d.record.callback, routine) << type;
    }
}

TEST(QDXcModule, ResetRaisesTheFlagOfEveryCopy)
{
    enginetest::TestAudioMan engine;
    QDXc module(&engine, "QDXc: QDXc1");
    module.setCopies(2);
    enginetest::Block memory = enginetest::assignMemory(&module, &engine.info);
    for (int copy = 0; copy < 2; ++copy) {
        auto* voice = static_cast<QDXcVoice*>(module.getVoiceData(copy));
        EXPECT_EQ(voice->resetFlag, 1) << copy; // memory assignment
        voice->resetFlag = 0;
    }
    module.resetTree();
    for (int copy = 0; copy < 2; ++copy)
        EXPECT_EQ(static_cast<QDXcVoice*>(module.getVoiceData(copy))->resetFlag, 1) << copy;
}

// Changing Type clears the envelope and the filter: the next call sounds exactly like a fresh module's.
TEST(QDXcModule, ChangingTypeStartsFromACleanState)
{
    Dynamics used(2);
    used.run(4096, sine(0.8f, 300.0f));
    used.p().type = 0;
    used.refresh();
    EXPECT_EQ(used.voice().resetFlag, 1);

    Dynamics fresh(0);
    fresh.position = used.position;
    const Stereo a = used.run(1024, sine(0.8f, 300.0f));
    const Stereo b = fresh.run(1024, sine(0.8f, 300.0f));
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(used.voice().envelope, fresh.voice().envelope);
}

// Every value the call's set-up and the sidechain filter are made of, changed between two calls, is heard in the
// very next call (the module keeps what it made from them while they stay as they were).
TEST(QDXcModule, ValuesChangedBetweenCallsAreHeardOnTheNextCall)
{
    const auto setRate = [](Dynamics& d, float rate) {
        d.engine.info.sampleRate = rate;
        d.engine.info.invSampleRate = 1.0f / rate;
        d.engine.info.sampleRateD = rate;
        d.engine.info.invSampleRateD = 1.0 / rate;
        d.engine.info.intSampleRate = static_cast<int>(rate);
    };
    const Signal tone = sine(0.9f, 1000.0f);
    const auto nothing = [](Dynamics&) {};
    const struct {
        const char* name;
        std::function<void(Dynamics&)> before;
        std::function<void(Dynamics&)> change;
    } cases[] = {
        {"Compression", nothing, [](Dynamics& d) { d.p().compression = 6.0f; }},
        {"Threshold", nothing, [](Dynamics& d) { d.p().threshold = -20.0f; }},
        {"Attack", nothing, [](Dynamics& d) { d.p().attack = 2.0f; }},
        {"Release", nothing, [](Dynamics& d) { d.p().release = 20.0f; }},
        {"Input", nothing, [](Dynamics& d) { d.p().input = 3.0f; }},
        {"Output", nothing, [](Dynamics& d) { d.p().output = 3.0f; }},
        {"Sat", nothing, [](Dynamics& d) { d.p().sat = 90.0f; }},
        {"Window", nothing, [](Dynamics& d) { d.p().window = 5.0f; }},
        {"SatRange", nothing, [](Dynamics& d) { d.p().satRange = 20.0f; }},
        {"Knee", nothing, [](Dynamics& d) { d.p().knee = 36.0f; }},
        {"AutoMakeUp", nothing, [](Dynamics& d) { d.p().autoMakeUp = 0; }},
        {"LowCut", nothing, [](Dynamics& d) { d.p().lowCut = 90.0f; }},
        {"LowCut off", nothing, [](Dynamics& d) { d.p().lowCut = 0.0f; }},
        // Feed-forward without a sidechain filter for a while, then the filter at the note it had before.
        {"LowCut back on",
         [&](Dynamics& d) {
             d.run(64, tone, 1);
             d.p().lowCut = 0.0f;
         },
         [](Dynamics& d) { d.p().lowCut = 60.0f; }},
        {"sample rate", nothing, [&](Dynamics& d) { setRate(d, 44100.0f); }},
        {"sample rate, no sidechain filter", [](Dynamics& d) { d.p().lowCut = 0.0f; },
         [&](Dynamics& d) { setRate(d, 44100.0f); }},
    };
    for (int type : {1, 3}) // RMS feedback and feed-forward: every value above takes part
        for (const auto& c : cases) {
            Dynamics same(type);
            Dynamics changed(type);
            for (Dynamics* d : {&same, &changed}) {
                d->p().threshold = -30.0f;
                d->p().sat = 50.0f;
                d->p().satRange = 12.0f;
                d->p().compression = 1.0f;
                d->p().output = 6.0f; // the clipper works in both types
                d->p().lowCut = 60.0f;
                d->p().window = 2.0f;
                c.before(*d);
            }
            const Stereo a = same.run(64 * 40, tone, 1);
            const Stereo b = changed.run(64 * 40, tone, 1);
            ASSERT_EQ(a.left, b.left) << c.name << " " << type;
            c.change(changed);
            const Stereo a2 = same.run(16, tone, 1);
            const Stereo b2 = changed.run(16, tone, 1);
            int differing = 0;
            for (size_t i = 0; i < 16; ++i)
                differing += (a2.left[i] != b2.left[i]) + (a2.right[i] != b2.right[i]);
            EXPECT_GT(differing, 0) << c.name << " " << type;
            if (std::string(c.name) == "sample rate" && type == 1) {
                // The sidechain filter is made for the new rate, as a module started at that rate makes it.
                Dynamics fresh(type);
                fresh.p().lowCut = 60.0f;
                setRate(fresh, 44100.0f);
                fresh.run(16, tone, 1);
                for (int k = 0; k < 5; ++k)
                    EXPECT_EQ(changed.voice().filter.coeff[k], fresh.voice().filter.coeff[k]) << k;
            }
        }
}

// Steady levels through the feed-forward peak detector. Levels are powers of two, so the detector's dB value is
// exact: 0.5 reads -6.0377364 dB, 0.125 reads -18.113209 dB, 0.0625 reads -24.150946 dB.
TEST(QDXcGainComputer, SteadyLevelReduction)
{
    struct Case {
        float compression;
        float threshold;
        float knee;
        float level;
        float reductionDb;
    };
    const float l05 = -6.0377364f;
    const float l0125 = -18.113209f;
    const Case cases[] = {
        {0.0f, -20.0f, 1.0f, 0.5f, 0.0f},                               // ratio 1: nothing
        {1.0f, -20.0f, 1.0f, 0.5f, (l05 + 20.0f) * 0.5f},               // 2:1
        {2.0f, -20.0f, 1.0f, 0.5f, (l05 + 20.0f) * 0.75f},              // 4:1
        {9.99f, -20.0f, 1.0f, 0.5f, (l05 + 20.0f) * (1.0f - std::exp2(-9.99f))},
        {10.0f, -20.0f, 1.0f, 0.5f, l05 + 20.0f},                       // limiter: slope exactly 1
        {2.0f, -20.0f, 1.0f, 0.0625f, 0.0f},                            // below the knee
        {2.0f, -18.0f, 2.0f, 0.125f, 0.125f * (l0125 + 20.0f) * (l0125 + 20.0f) * 0.75f}, // inside the knee
        {2.0f, -18.0f, 2.0f, 0.5f, (l05 + 18.0f) * 0.75f},              // above the knee
    };
    for (const Case& c : cases) {
        Dynamics d(2);
        plainSettings(d);
        d.p().compression = c.compression;
        d.p().threshold = c.threshold;
        d.p().knee = c.knee;
        const Stereo out = d.run(1024, dc(c.level));
        const float expected = c.level * AM_math::dBToGain(-c.reductionDb);
        EXPECT_NEAR(d.p().outMeter, c.reductionDb, 1e-4f) << c.compression << " " << c.level;
        EXPECT_NEAR(out.left.back(), expected, 1e-6f) << c.compression << " " << c.level;
        EXPECT_EQ(out.left.back(), out.right.back());
        if (c.reductionDb == 0.0f) {
            EXPECT_EQ(out.left.back(), c.level); // unity gain exactly
        }
    }
}

// A limiter whose envelope stands above the knee brings the level down to the threshold.
TEST(QDXcGainComputer, LimiterHoldsTheThresholdLevel)
{
    Dynamics d(2);
    plainSettings(d);
    d.p().compression = 10.0f;
    const Stereo out = d.run(1024, dc(0.9f));
    EXPECT_NEAR(out.left.back(), AM_math::dBToGain(-20.0f), 1e-2f * AM_math::dBToGain(-20.0f));
}

// Gains on the 0.025 scale and automatic make-up of -Threshold x slope, on a signal below the knee.
TEST(QDXcGainComputer, InputOutputAndMakeUpGains)
{
    struct Case {
        float input;
        float output;
        int autoMakeUp;
        float expectedGain;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1, 2.3713737f}, // 10^(20 x 0.75 x 0.025)
        {0.0f, 0.0f, 0, 1.0f},
        {0.0f, -12.0f, 1, std::pow(10.0f, (15.0f - 12.0f) * 0.025f)},
        {12.0f, 0.0f, 0, std::pow(10.0f, 0.3f)},
        {-24.0f, 24.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        Dynamics d(2);
        plainSettings(d);
        d.p().input = c.input;
        d.p().output = c.output;
        d.p().autoMakeUp = c.autoMakeUp;
        const float level = 0.0078125f; // -42 dB: below the knee even after +12 dB of input gain
        const Stereo out = d.run(256, dc(level));
        EXPECT_NEAR(out.left.back(), level * c.expectedGain, 1e-5f * c.expectedGain) << c.input << " " << c.output;
        EXPECT_EQ(d.p().outMeter, 0.0f);
    }
}

// The envelope covers 99 % of a step in the attack or release time (48 kHz: 1 ms = 48 samples).
TEST(QDXcEnvelope, AttackAndReleaseTimesInSamples)
{
    struct Case {
        float attackMs;
        float releaseMs;
        float from;
        float to;
        int samples;      // time of 99 %
    };
    const Case cases[] = {
        {10.0f, 100.0f, 0.0f, 1.0f, 480},
        {100.0f, 100.0f, 0.0f, 0.5f, 4800},
        {0.0f, 250.0f, 1.0f, 0.001f, 12000},
        {0.0f, 10.0f, 0.5f, 0.01f, 480},
    };
    for (const Case& c : cases) {
        Dynamics d(2);
        plainSettings(d);
        d.p().compression = 0.0f;
        if (c.from > 0.0f) {
            d.p().attack = 0.0f;
            d.run(64, dc(c.from));
            EXPECT_EQ(d.voice().envelope, c.from); // Attack 0 follows a rise at once
        }
        d.p().attack = c.attackMs;
        d.p().release = c.releaseMs;
        d.run(c.samples / 2, dc(c.to), 1);
        const float half = (d.voice().envelope - c.to) / (c.from - c.to);
        d.run(c.samples / 2, dc(c.to), 1);
        const float full = (d.voice().envelope - c.to) / (c.from - c.to);
        EXPECT_NEAR(half, 0.1f, 1e-3f) << c.attackMs << " " << c.releaseMs;
        EXPECT_NEAR(full, 0.01f, 1e-4f) << c.attackMs << " " << c.releaseMs;
    }
}

// Steady 1 kHz tones, threshold -20 dB, 4:1. Feed-forward types reduce by the full (L - T) x 0.75; the feedback
// types hear their own reduced output, which settles at (L - T) x 0.75 / 1.75. The RMS level of a stereo sine
// of amplitude A is 0.7 A.
TEST(QDXcDetector, SteadyTonePerType)
{
    const float peakDb = -6.0377364f;                       // amplitude 0.5
    const float rmsDb = AM_math::gainToDb(0.7f * 0.5f);     // -9.15 dB
    struct Case {
        int type;
        float reductionDb;
    };
    const Case cases[] = {
        {0, (peakDb + 20.0f) * 0.75f / 1.75f},
        {1, (rmsDb + 20.0f) * 0.75f / 1.75f},
        {2, (peakDb + 20.0f) * 0.75f},
        {3, (rmsDb + 20.0f) * 0.75f},
    };
    for (const Case& c : cases) {
        Dynamics d(c.type);
        plainSettings(d);
        d.p().window = 10.0f;
        const Stereo out = d.run(48000, sine(0.5f, 1000.0f));
        EXPECT_NEAR(d.p().outMeter, c.reductionDb, 0.3f) << c.type;
        const float outDb = AM_math::gainToDb(peak(out.left, out.left.size() - 480));
        EXPECT_NEAR(outDb, peakDb - c.reductionDb, 0.4f) << c.type;
    }
}

// The sidechain high-pass: LowCut 100 (659 Hz) makes a 40 Hz bass nearly invisible to the detector; feed-forward
// types with LowCut 0 hear the sidechain unfiltered, DC included.
TEST(QDXcDetector, SidechainLowCut)
{
    struct Case {
        int type;
        float lowCut;
        Signal signal;
        float minReduction;
        float maxReduction;
    };
    const float full = (-6.0377364f + 30.0f) * 0.75f;
    const Case cases[] = {
        {2, 0.0f, sine(0.5f, 40.0f), full - 0.5f, full + 0.1f},
        {2, 100.0f, sine(0.5f, 40.0f), 0.0f, 0.5f},
        {3, 100.0f, sine(0.5f, 40.0f), 0.0f, 0.5f},
        {2, 0.0f, dc(0.5f), full - 0.01f, full + 0.01f},
        {0, 100.0f, sine(0.5f, 40.0f), 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        Dynamics d(c.type);
        plainSettings(d);
        d.p().threshold = -30.0f;
        d.p().lowCut = c.lowCut;
        d.run(48000, c.signal);
        float most = 0.0f;
        for (int k = 0; k < 150; ++k) { // the largest reduction over the last 0.2 s
            d.run(64, c.signal);
            most = std::max(most, d.p().outMeter);
        }
        EXPECT_GE(most, c.minReduction) << c.type << " " << c.lowCut;
        EXPECT_LE(most, c.maxReduction) << c.type << " " << c.lowCut;
    }
}

// One detector for both channels: a loud channel turns the quiet one down by the same gain.
TEST(QDXcDetector, StereoLinked)
{
    struct Case {
        int type;
        float left;
        float right;
    };
    const Case cases[] = {{2, 0.5f, 0.03125f}, {2, 0.03125f, 0.5f}, {3, 0.5f, 0.0f}, {3, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        Dynamics d(c.type);
        plainSettings(d);
        const Stereo out = d.run(4096, dc(c.left, c.right));
        const float loud = std::max(c.left, c.right);
        const float quiet = std::min(c.left, c.right);
        const float outLoud = c.left > c.right ? out.left.back() : out.right.back();
        const float outQuiet = c.left > c.right ? out.right.back() : out.left.back();
        EXPECT_GT(d.p().outMeter, 5.0f);
        EXPECT_FLOAT_EQ(outQuiet, quiet * (outLoud / loud)) << c.type << " " << c.left;
    }
}

// The clipper: with SatRange 1 the threshold E is 10^-0.025; the left channel saturates upward with the flatter
// curve (ceiling E + 0.835947 N), the right one downward, so the same loud signal lands on different ceilings.
TEST(QDXcClipper, CeilingsAndCurvesPerChannel)
{
    const float e = std::pow(10.0f, -0.025f);
    const float n100 = 1.0f - e;         // Sat 100
    const float n0 = 10.0f * (1.0f - e); // Sat 0
    struct Case {
        float sat;
        float input;
        float left;
        float right;
    };
    const Case cases[] = {
        {100.0f, 10.0f, e + 0.835947f * n100, 1.0f},
        {100.0f, -10.0f, -1.0f, -e - 0.835947f * n100},
        {0.0f, 10.0f, e + 0.835947f * n0, e + n0},
        {0.0f, -10.0f, -e - n0, -e - 0.835947f * n0},
        {100.0f, e + 0.5f * n100, e + 0.4525f * n100, e + 0.625f * n100}, // mid-curve: p(0.5), c(0.5)
        {100.0f, 0.9f, 0.9f, 0.9f},                                      // below E: unchanged
    };
    for (const Case& c : cases) {
        Dynamics d(2);
        plainSettings(d);
        d.p().compression = 0.0f;
        d.p().sat = c.sat;
        const Stereo out = d.run(64, dc(c.input));
        EXPECT_NEAR(out.left.back(), c.left, 2e-6f) << c.sat << " " << c.input;
        EXPECT_NEAR(out.right.back(), c.right, 2e-6f) << c.sat << " " << c.input;
    }
}

// A reduction beyond 120 dB silences the sample; the meter stops at 36 and InMeter stays 0.
TEST(QDXcMeter, CapsAt36AndSilencesPast120dB)
{
    Dynamics d(2);
    plainSettings(d);
    d.p().compression = 10.0f;
    d.p().threshold = -96.0f;
    d.p().input = 24.0f; // 5.0 becomes about 19.9, 26 dB: 122 dB above the threshold
    const Stereo out = d.run(256, dc(5.0f));
    EXPECT_EQ(out.left.back(), 0.0f);
    EXPECT_EQ(out.right.back(), 0.0f);
    EXPECT_EQ(d.p().outMeter, 36.0f);
    EXPECT_EQ(d.p().inMeter, 0.0f);

    d.inL()[16] = 0.5f; // sound at the one probe position of a zero-group call
    d.call(1, 0);       // no samples processed: the meter reads 0
    EXPECT_EQ(d.p().outMeter, 0.0f);
}

// Other Types: a plain ratio of Compression / 100, no make-up and no clipper.
TEST(QDXcOther, PlainRatioWithoutClipper)
{
    struct Case {
        float compression;
        float slope;
    };
    const Case cases[] = {{50.0f, 0.5f}, {10.0f, 0.1f}};
    for (const Case& c : cases) {
        Dynamics d(5);
        plainSettings(d);
        d.p().compression = c.compression;
        d.p().output = 48.0f;
        const Stereo out = d.run(48000, sine(0.5f, 1000.0f));
        const float reduction = (-6.0377364f + 20.0f) * c.slope;
        EXPECT_NEAR(d.p().outMeter, reduction, 0.2f) << c.compression;
        const float expected = 0.5f * AM_math::dBToGain(-reduction) * std::pow(10.0f, 1.2f);
        EXPECT_GT(expected, 1.5f); // far above any clipper ceiling
        EXPECT_NEAR(peak(out.left, out.left.size() - 480), expected, 0.03f * expected) << c.compression;
    }
}

// Silence: a click that falls between the probe positions (every 15th sample) counts as silence. In place the
// buffer is left alone; into other channels zeros are written. The first silent call after a reset still runs.
TEST(QDXcSilence, ProbeAndOutputPerCall)
{
    for (bool inPlace : {true, false}) {
        Dynamics d(2, inPlace);
        plainSettings(d);
        auto click = [](int i) { return i % 16 == 7 ? std::make_pair(0.5f, 0.5f) : std::make_pair(0.0f, 0.0f); };

        // Right after the reset the silent call is processed normally.
        std::fill(std::begin(d.block) + 128, std::end(d.block), 9.0f);
        Stereo out = d.run(16, click, 1);
        EXPECT_NE(out.left[7], 0.0f);
        EXPECT_NE(out.left[7], 9.0f);
        EXPECT_EQ(d.voice().resetFlag, 0);
        EXPECT_EQ(d.voice().silence, QDXc_FallingSilent);

        d.run(64, sine(0.5f, 1000.0f));
        EXPECT_EQ(d.voice().silence, QDXc_Active);
        const float envelope = d.voice().envelope;
        const QDX_Biquad filter = d.voice().filter;

        for (int call = 0; call < 3; ++call) {
            std::fill(std::begin(d.block) + 128, std::end(d.block), 9.0f);
            out = d.run(16, click, 1);
            EXPECT_EQ(d.voice().silence, QDXc_Silent);
            for (int i = 0; i < 16; ++i) {
                const float expected = inPlace && i == 7 ? 0.5f : 0.0f; // untouched in place, zeroed otherwise
                EXPECT_EQ(out.left[static_cast<size_t>(i)], expected) << inPlace << " " << i;
                EXPECT_EQ(out.right[static_cast<size_t>(i)], expected) << inPlace << " " << i;
            }
        }
        // Frozen while silent; sound resumes from there.
        EXPECT_EQ(d.voice().envelope, envelope);
        EXPECT_EQ(std::memcmp(&d.voice().filter, &filter, sizeof filter), 0);
        d.run(16, dc(0.5f), 1);
        EXPECT_EQ(d.voice().silence, QDXc_Active);
    }
}

// Nothing non-finite or denormal survives a call: a NaN and an infinity in the input, near-silence with an
// instant release (whose envelope decays into the denormal range at once), then sound again.
TEST(QDXcSilence, NoNaNOrDenormalAfterwards)
{
    for (int type : {0, 1, 2, 3, 5}) {
        Dynamics d(type);
        d.p().attack = 0.0f;
        d.p().release = 0.0f;
        d.p().lowCut = 60.0f;
        d.run(1024, sine(0.7f, 500.0f));
        d.run(64, [](int i) {
            if (i % 64 == 10)
                return std::make_pair(std::nanf(""), std::numeric_limits<float>::infinity());
            return std::make_pair(0.3f, -0.3f);
        });
        // Only the probe positions carry signal: just above the silence limit.
        auto sparse = [](int i) {
            return i % 64 % 15 == 0 ? std::make_pair(2e-6f, 2e-6f) : std::make_pair(0.0f, 0.0f);
        };
        d.run(4096, sparse);
        Stereo out = d.run(2048, sine(0.7f, 500.0f));
        for (size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(clean(out.left[i]) && clean(out.right[i])) << type << " " << i;
        }
        EXPECT_TRUE(clean(d.voice().envelope)) << type;
        EXPECT_TRUE(clean(d.voice().meanSquare)) << type;
        for (float s : d.voice().filter.state)
            EXPECT_TRUE(std::isfinite(s)) << type;
        EXPECT_TRUE(std::isfinite(d.p().outMeter)) << type;
    }
}

} // namespace
