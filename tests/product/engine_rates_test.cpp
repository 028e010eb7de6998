// The engine's filters and level protection as hosts drive them at other sample rates and with extreme input:
// line filters and the dynamics variant's sidechain filter keep their response from 44.1 to 192 kHz, a resonant
// line filter swept by an LFO stays bounded at low rates, and a burst of huge finite input does not switch the
// lines' level protection off. Parameters are set by their published names; the engine runs as the adapters run
// it (rate set, reset, blocks of host frames).

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"
#include "support/process_rate.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

// One product engine at a sample rate, on a scratch data folder removed afterwards.
class RateEngine {
public:
    RateEngine(AM_ProductCode product, float rate)
    {
        char pattern[] = "/tmp/qdx2_rates_XXXXXX";
        if (const char* made = mkdtemp(pattern))
            scratch = made;
        ::mkdir((scratch + "/QDX2.data").c_str(), 0777);
        platform::setModulePathOverride(scratch + "/QDX2.so");
        resetFolderDiscoveryForTesting();
        engine = std::make_unique<QDX2_AudioMan>(product);
        engine->setup();
        AM_ProcessInfo* info = engine->getProcessInfo();
        setProcessRate(*info, rate);
        info->tempo = 120.0;
        info->beatsPerBar = 4.0f;
        engine->reset();
    }
    ~RateEngine()
    {
        engine.reset();
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        if (!scratch.empty())
            nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    RateEngine(const RateEngine&) = delete;
    RateEngine& operator=(const RateEngine&) = delete;

    void set(const char* module, const char* parameter, float value)
    {
        AM_ParameterInfo* p = engine->findParameter(module, parameter);
        ASSERT_NE(p, nullptr) << module << " " << parameter;
        engine->setParameterValue(p->index, value, false);
    }
    void setSource(const char* module, const char* parameter, const char* source)
    {
        set(module, parameter, static_cast<float>(engine->getModSourceIndex(source)));
    }
    float value(const char* module, const char* parameter)
    {
        AM_ParameterInfo* p = engine->findParameter(module, parameter);
        return p ? engine->getParameterValue(p->index, false) : NAN;
    }

    // Every parameter a host can set (menus, switches and continuous values; no meters, blocks or references).
    std::vector<AM_ParameterInfo*> settableParameters()
    {
        std::vector<AM_ParameterInfo*> all;
        for (int i = 0; i < engine->getNumParameters(false); ++i) {
            AM_ParameterInfo* p = engine->getParameterInfo(i, false);
            const AM_ParameterType type = p ? p->baseType() : k_meter;
            if (type == k_integer || type == k_continuous || type == k_xyCoordinate)
                all.push_back(p);
        }
        return all;
    }
    void set(const AM_ParameterInfo* p, float value) { engine->setParameterValue(p->index, value, false); }
    AM_ParameterInfo* parameter(const char* module, const char* name)
    {
        AM_ParameterInfo* p = engine->findParameter(module, name);
        EXPECT_NE(p, nullptr) << module << " " << name;
        return p;
    }

    // Runs the input through the engine in host blocks of `block` frames; the output replaces the input.
    void process(std::vector<float>& left, std::vector<float>& right, int block = 256)
    {
        process(left, right, block, [](size_t) {});
    }
    // The same, with beforeBlock(frame) called before the block that starts at that frame (a host's automation).
    template <class BeforeBlock>
    void process(std::vector<float>& left, std::vector<float>& right, int block, BeforeBlock beforeBlock)
    {
        AM_ProcessInfo* info = engine->getProcessInfo();
        std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
        for (size_t at = 0; at < left.size(); at += static_cast<size_t>(block)) {
            beforeBlock(at);
            const int frames = static_cast<int>(std::min(left.size() - at, static_cast<size_t>(block)));
            info->frames = frames;
            info->inputs[0] = left.data() + at;
            info->inputs[1] = right.data() + at;
            info->outputs[0] = outL.data();
            info->outputs[1] = outR.data();
            engine->process();
            std::copy_n(outL.begin(), frames, left.begin() + static_cast<long>(at));
            std::copy_n(outR.begin(), frames, right.begin() + static_cast<long>(at));
        }
    }

private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        ::remove(p);
        return 0;
    }

    std::string scratch;
    std::unique_ptr<QDX2_AudioMan> engine;
};

std::vector<float> sine(double hz, double rate, size_t frames, float amplitude)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return v;
}

std::vector<float> noise(size_t frames, float amplitude, uint32_t seed)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

double rmsOf(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double noteHz(double note) { return 110.0 * std::pow(2.0, (note - 69.0) / 12.0); }

double toDb(double ratio) { return 20.0 * std::log10(ratio); }

// Gain in dB through line filters at `rate` for a sine at a quarter of the cutoff's frequency. Flow 1: all four
// lines filter what goes into their rings (the lanes of the engine), heard through the wet path alone without
// feedback; Flow 3: line 1 filters the engine's left input, heard through the dry path alone.
double quarterCutoffDb(float rate, float filterType, float cutoff, int flow)
{
    RateEngine e(QDX_ProductCode, rate);
    e.set("QDX2", "Dry", flow == 3 ? 100.0f : 0.0f);
    e.set("QDX2", "Wet", flow == 3 ? 0.0f : 100.0f);
    e.set("QDX2", "FBM", 0.0f);
    for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"}) {
        if (flow == 1 || line[4] == '1') {
            e.set(line, "Flow", static_cast<float>(flow));
            e.set(line, "FTyp", filterType);
            e.set(line, "Cut", cutoff);
            e.set(line, "Res", 0.0f);
        }
    }
    // 2 s to settle (the echoes arrive after half a second), then 20 periods.
    const double hz = noteHz(cutoff) / 4.0;
    const size_t settle = static_cast<size_t>(2.0 * rate);
    const size_t span = static_cast<size_t>(20.0 * rate / hz);
    std::vector<float> left = sine(hz, rate, settle + span, 0.25f);
    const std::vector<float> in = left;
    std::vector<float> right = left;
    e.process(left, right);
    return toDb(rmsOf(left, settle, left.size()) / rmsOf(in, settle, in.size()));
}

// A low cutoff sounds the same at every rate: from 44.1 to 192 kHz within 1 dB, and at 44.1 and 48 kHz as it
// always has (the levels these filters had there before their leak followed the rate).
TEST(EngineRates, LowCutoffsSoundTheSameAtEveryRate)
{
    struct Case {
        const char* what;
        float filterType;
        float cutoff;
        int flow;
        double at44k;
        double at48k;
    };
    const Case cases[] = {
        {"lowpass 40 in the rings", 1.0f, 40.0f, 1, -7.00, -7.72},
        {"lowpass 60 in the rings", 1.0f, 60.0f, 1, 5.99, 5.86},
        {"highpass 40 in the rings", 3.0f, 40.0f, 1, -6.17, -5.35},
        {"lowpass 40 on the input", 1.0f, 40.0f, 3, -6.96, -7.68},
        {"highpass 40 on the input", 3.0f, 40.0f, 3, -6.13, -5.31},
        {"bandpass 40 on the input", 2.0f, 40.0f, 3, -6.30, -6.85},
        {"bandreject 40 on the input", 4.0f, 40.0f, 3, -1.15, -1.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double at44k = quarterCutoffDb(44100.0f, c.filterType, c.cutoff, c.flow);
        const double at48k = quarterCutoffDb(48000.0f, c.filterType, c.cutoff, c.flow);
        EXPECT_NEAR(at44k, c.at44k, 0.05);
        EXPECT_NEAR(at48k, c.at48k, 0.05);
        for (float rate : {96000.0f, 192000.0f})
            EXPECT_NEAR(quarterCutoffDb(rate, c.filterType, c.cutoff, c.flow), at44k, 1.0) << rate;
    }
}

// The largest gain reduction the dynamics variant shows over the last 0.25 s of 2 s of a 15 Hz tone at 0.5, with
// a peak detector that follows at once and holds, and the sidechain low cut at lowCut.
float sidechainReduction(float rate, float lowCut)
{
    RateEngine e(QDXc_ProductCode, rate);
    e.set("QDXc", "Type", 2.0f);
    e.set("QDXc", "Thres", -30.0f);
    e.set("QDXc", "Att", 0.0f);
    e.set("QDXc", "Rel", 250.0f);
    e.set("QDXc", "Knee", 1.0f);
    e.set("QDXc", "AMU", 0.0f);
    e.set("QDXc", "LCut", lowCut);
    const size_t block = 64;
    const size_t total = static_cast<size_t>(2.0 * rate) / block * block;
    const std::vector<float> tone = sine(15.0, rate, total, 0.5f);
    float most = 0.0f;
    for (size_t at = 0; at < total; at += block) {
        std::vector<float> left(tone.begin() + static_cast<long>(at), tone.begin() + static_cast<long>(at + block));
        std::vector<float> right = left;
        e.process(left, right, static_cast<int>(block));
        if (at >= total - static_cast<size_t>(0.25 * rate))
            most = std::max(most, e.value("QDXc", "OutM"));
    }
    return most;
}

// How far LowCut 50 keeps a 15 Hz tone out of the detector, in dB of level (the reduction without the low cut
// against the reduction with it, over the slope the first shows for the tone's -6 dB against the threshold).
TEST(EngineRates, SidechainLowCutSoundsTheSameAtEveryRate)
{
    const auto keptOut = [](float rate) {
        const float open = sidechainReduction(rate, 0.0f);
        const float cut = sidechainReduction(rate, 50.0f);
        return (open - cut) / (open / (30.0f - 6.0206f));
    };
    const float at44k = keptOut(44100.0f);
    EXPECT_NEAR(at44k, 18.50f, 0.05f);
    EXPECT_NEAR(keptOut(48000.0f), 16.29f, 0.05f);
    for (float rate : {96000.0f, 192000.0f})
        EXPECT_NEAR(keptOut(rate), at44k, 1.0f) << rate;
}

double peakOf(const std::vector<float>& v)
{
    double m = 0.0;
    for (float x : v) {
        if (!std::isfinite(x))
            return INFINITY;
        m = std::max(m, static_cast<double>(std::fabs(x)));
    }
    return m;
}

// Line 4's resonant low-pass swept over its whole range by LFO 4 at 34 to 80 Hz, noise at 0.7 in: at low rates
// the top of the sweep lies at the top of the band, where the filter used to pump itself up until it overflowed.
TEST(EngineRates, ResonantSweepStaysBoundedAtLowRates)
{
    for (float rate : {16000.0f, 22050.0f, 24000.0f}) {
        for (float lfoRate : {150.0f, 175.0f, 200.0f}) {
            RateEngine e(QDX_ProductCode, rate);
            e.set("QDXc4", "FTyp", 1.0f);
            e.set("QDXc4", "Res", 100.0f);
            e.setSource("QDXc4", "FS1", "Lfo4");
            e.set("QDXc4", "FM1", 150.0f);
            e.set("LFO4", "Sync", -3.0f); // 10 Hz times (Rate / 100)^3
            e.set("LFO4", "Rate", lfoRate);
            const size_t frames = static_cast<size_t>(4.0 * rate);
            std::vector<float> left = noise(frames, 0.7f, 1u);
            std::vector<float> right = noise(frames, 0.7f, 2u);
            e.process(left, right);
            EXPECT_LT(std::max(peakOf(left), peakOf(right)), 100.0) << rate << " Hz, LFO rate " << lfoRate;
        }
    }
}

// One 64-sample burst at +-1e20 into a feedback-heavy set-up (FBM 95, Quad Network, resonant filters) at 48 kHz:
// the lines' level protection holds the echoes down and the output is back at its level within 5 s.
TEST(EngineRates, HugeBurstLeavesTheLevelProtectionWorking)
{
    const size_t second = 48000;
    RateEngine e(QDX_ProductCode, 48000.0f);
    e.set("QDX2", "FBM", 95.0f);
    e.set("QDX2", "Mtrx", 4.0f); // "Quad Network"
    for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"}) {
        e.set(line, "Res", 80.0f);
        e.set(line, "Cut", 100.0f);
    }
    const size_t burst = 6 * second;
    std::vector<float> left = noise(16 * second, 0.1f, 3u);
    std::vector<float> right = noise(16 * second, 0.1f, 4u);
    for (size_t i = burst; i < burst + 64; ++i)
        left[i] = right[i] = (i & 1) ? 1e20f : -1e20f;
    e.process(left, right);
    const double before = rmsOf(left, burst - second, burst);
    ASSERT_GT(before, 0.1);
    for (size_t s = 5; s < 10; ++s) {
        const double after = rmsOf(left, burst + s * second, burst + (s + 1) * second);
        EXPECT_NEAR(toDb(after / before), 0.0, 3.0) << s << " s after the burst";
    }
}

// Below 48 kHz a low cutoff keeps the response the filters' own leak of 0.99999 gives it there, as it always has:
// the level at a quarter of the cutoff, Flow 3 (line 1 on the engine's input).
TEST(EngineRates, LowCutoffsBelow48kHzKeepTheirOwnResponse)
{
    struct Case {
        float rate;
        float cutoff;
        double db;
    };
    const Case cases[] = {
        {8000.0f, 40.0f, -1.63},  {22050.0f, 40.0f, -3.04}, {32000.0f, 40.0f, -4.65},
        {8000.0f, 60.0f, -1.42},  {22050.0f, 60.0f, -1.57}, {32000.0f, 60.0f, -1.76},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(quarterCutoffDb(c.rate, 1.0f, c.cutoff, 3), c.db, 0.5) << c.rate << " Hz, Cutoff " << c.cutoff;
}

// "LP 6dB" passes sound at its lowest cutoffs at every rate, as at 44.1 kHz (it used to pass nothing at 176.4 and
// 192 kHz up to Cutoff 30 and at 384 kHz up to 42), on the line and in the effect slot's Filter (LoPass 0: the
// low-pass at note 50, heard through the wet path).
TEST(EngineRates, SixDbLowpassPassesAtEveryRate)
{
    for (float cutoff : {24.0f, 30.0f}) {
        const double at44k = quarterCutoffDb(44100.0f, 6.0f, cutoff, 3);
        EXPECT_NEAR(at44k, 0.0, 1.0);
        for (float rate : {176400.0f, 192000.0f, 384000.0f})
            EXPECT_NEAR(quarterCutoffDb(rate, 6.0f, cutoff, 3), at44k, 1.0) << rate << " Hz, Cutoff " << cutoff;
    }
    const auto slotDb = [](float rate) {
        RateEngine e(QDX_ProductCode, rate);
        e.set("QDX2", "Dry", 0.0f);
        e.set("QDX2", "Wet", 100.0f);
        e.set("QDX2", "FBM", 0.0f);
        e.set("QDX2", "Mfx1", 5.0f);
        e.set("QDX2", "LoD1", 0.0f);
        e.set("QDXc1", "FTyp", 0.0f);
        const double hz = noteHz(50.0) / 4.0;
        const size_t settle = static_cast<size_t>(2.0 * rate);
        std::vector<float> left = sine(hz, rate, settle + static_cast<size_t>(20.0 * rate / hz), 0.25f);
        const std::vector<float> in = left;
        std::vector<float> right = left;
        e.process(left, right);
        return toDb(rmsOf(left, settle, left.size()) / rmsOf(in, settle, in.size()));
    };
    const double slotAt44k = slotDb(44100.0f);
    EXPECT_GT(slotAt44k, -20.0);
    for (float rate : {192000.0f, 384000.0f})
        EXPECT_NEAR(slotDb(rate), slotAt44k, 1.0) << rate << " Hz, effect slot";
}

// The peak of each whole second of v at rate (infinite where a sample is not finite).
std::vector<double> peaksPerSecond(const std::vector<float>& v, float rate)
{
    std::vector<double> peaks;
    const size_t second = static_cast<size_t>(rate);
    for (size_t at = 0; at + second <= v.size(); at += second)
        peaks.push_back(peakOf(std::vector<float>(v.begin() + static_cast<long>(at),
                                                  v.begin() + static_cast<long>(at + second))));
    return peaks;
}

std::string listed(const std::vector<double>& values)
{
    std::string text;
    for (double v : values)
        text += " " + std::to_string(v);
    return text;
}

// Random automation: each host block, every parameter given takes a random value of its range (whole numbers for
// menus and switches), from a seeded generator, for `automated` seconds of noise at 0.5; then every parameter goes
// back to its default and the input falls silent for `silent` seconds. The output's peaks per second.
std::vector<double> automatedThenSilent(RateEngine& e, float rate, const std::vector<AM_ParameterInfo*>& parameters,
                                        uint32_t seed, int block, double automated, double silent)
{
    const size_t noisy = static_cast<size_t>(automated * rate);
    const size_t total = noisy + static_cast<size_t>(silent * rate);
    std::vector<float> left = noise(total, 0.5f, seed);
    std::vector<float> right = noise(total, 0.5f, seed + 1u);
    std::fill(left.begin() + static_cast<long>(noisy), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<long>(noisy), right.end(), 0.0f);
    uint32_t state = seed * 2654435761u + 1u;
    const auto uniform = [&]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    bool restored = false;
    e.process(left, right, block, [&](size_t at) {
        if (at < noisy) {
            for (const AM_ParameterInfo* p : parameters) {
                float value = p->minValue + (p->maxValue - p->minValue) * uniform();
                if (p->baseType() == k_integer)
                    value = std::floor(value + 0.5f);
                e.set(p, value);
            }
        } else if (!restored) {
            for (const AM_ParameterInfo* p : parameters)
                e.set(p, p->defaultValue);
            restored = true;
        }
    });
    return peaksPerSecond(left, rate);
}

// Every filter parameter automated at random, one value per host block (each line's Flow, Filter, Cutoff,
// Resonance, depth of its cutoff's LFO and key follow, and both effect slots' effect and Filter cut-offs) at every
// rate from 8 to 384 kHz: the output stays finite, and once the automation stops and the input falls silent it
// dies away like an echo tail. (Switching a low filter's type or place carries its state into another response,
// and the transient grows with the rate: peaks of some thousands at 384 kHz, which die away.)
TEST(EngineRates, FilterParametersAutomatedAtEveryRateDieAway)
{
    const float rates[] = {8000.0f,  11025.0f, 16000.0f,  22050.0f,  32000.0f,  44100.0f, 48000.0f,
                           88200.0f, 96000.0f, 176400.0f, 192000.0f, 200000.0f, 384000.0f};
    for (float rate : rates) {
        RateEngine e(QDX_ProductCode, rate);
        std::vector<AM_ParameterInfo*> parameters;
        for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"}) {
            e.setSource(line, "FS1", line[4] == '1' || line[4] == '3' ? "Lfo1" : "Lfo2");
            for (const char* name : {"Flow", "FTyp", "Cut", "Res", "FM1", "KeyFol"})
                parameters.push_back(e.parameter(line, name));
        }
        for (const char* name : {"Mfx1", "HiD1", "LoD1", "Mfx2", "HiD2", "LoD2"})
            parameters.push_back(e.parameter("QDX2", name));
        for (const char* lfo : {"LFO1", "LFO2"})
            parameters.push_back(e.parameter(lfo, "Rate"));
        const std::vector<double> peaks = automatedThenSilent(e, rate, parameters, 5u, 256, 1.0, 4.0);
        std::printf("%g Hz: peaks per second%s\n", rate, listed(peaks).c_str());
        for (double peak : peaks)
            EXPECT_TRUE(std::isfinite(peak)) << rate << " Hz:" << listed(peaks);
        EXPECT_LT(peaks.back(), 0.01) << rate << " Hz:" << listed(peaks);
    }
}

// Every parameter automated at random at 192 kHz, one value per host block of 64 or of 4096 frames, three seeds:
// finite throughout, and back to the level of an echo tail once the parameters are back at their defaults and the
// input is silent.
class EveryParameterAutomated : public testing::TestWithParam<std::tuple<int, uint32_t>> {};

TEST_P(EveryParameterAutomated, At192kHzDiesAway)
{
    const auto [block, seed] = GetParam();
    RateEngine e(QDX_ProductCode, 192000.0f);
    const std::vector<double> peaks = automatedThenSilent(e, 192000.0f, e.settableParameters(), seed, block, 1.0, 4.0);
    std::printf("blocks of %d, seed %u: peaks per second%s\n", block, seed, listed(peaks).c_str());
    for (double peak : peaks)
        EXPECT_TRUE(std::isfinite(peak)) << listed(peaks);
    EXPECT_LT(peaks.back(), 0.01) << listed(peaks);
}

INSTANTIATE_TEST_SUITE_P(EngineRates, EveryParameterAutomated,
                         testing::Combine(testing::Values(64, 4096), testing::Values(1u, 2u, 3u)));

// A 64-sample burst at +-1e20 into the default set-up, heard through the wet path alone: the lines it overloads are
// cleared, so no echo of it comes back (the level protection used to write it into the rings and hold it there).
TEST(EngineRates, HugeBurstIsNotEchoed)
{
    const float rate = 48000.0f;
    RateEngine e(QDX_ProductCode, rate);
    e.set("QDX2", "Dry", 0.0f);
    std::vector<float> left(static_cast<size_t>(3.0f * rate), 0.0f);
    for (size_t i = 1000; i < 1064; ++i)
        left[i] = (i & 1) ? 1e20f : -1e20f;
    std::vector<float> right = left;
    e.process(left, right);
    const std::vector<double> peaks = peaksPerSecond(left, rate);
    EXPECT_LT(*std::max_element(peaks.begin(), peaks.end()), 1.0) << listed(peaks);
}

// A line with Ratio 0 (the shortest delay, 17 samples) and a resonant low-pass at its default Cutoff 150: a loop
// that grows by some 40 dB a call. Noise in from `level`, blocks of `block` frames; the output's RMS per half second
// and its peak. `burst`: one 64-sample burst at +-1e20 after 1 s as well.
struct LoopRun {
    std::vector<double> rmsPerHalfSecond;
    double peak;
};
LoopRun shortResonantLoop(float rate, const char* line, float resonance, float level, int block, double seconds,
                          bool burst = false)
{
    RateEngine e(QDX_ProductCode, rate);
    e.set(line, "Rto", 0.0f);
    e.set(line, "Res", resonance);
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> left = noise(frames, level, 1u);
    std::vector<float> right = noise(frames, level, 2u);
    if (burst)
        for (size_t i = static_cast<size_t>(rate); i < static_cast<size_t>(rate) + 64; ++i)
            left[i] = right[i] = (i & 1) ? 1e20f : -1e20f;
    e.process(left, right, block);
    LoopRun run{{}, peakOf(left)};
    const size_t half = static_cast<size_t>(rate / 2);
    for (size_t at = 0; at + half <= frames; at += half)
        run.rmsPerHalfSecond.push_back(rmsOf(left, at, at + half));
    return run;
}

// The loop settles where it always settled (output RMS 0.3 to 0.5) from its first half second, whatever the input
// level and the host's blocks, on every line: it is never cleared as a runaway and let through again.
TEST(EngineRates, ShortResonantLoopSettlesAt44kHz)
{
    for (const char* line : {"QDXc1", "QDXc4"})
        for (float resonance : {90.0f, 95.0f, 100.0f})
            for (float level : {0.5f, 0.01f})
                for (int block : {16, 64}) {
                    const LoopRun run = shortResonantLoop(44100.0f, line, resonance, level, block, 4.0);
                    for (size_t half = 3; half < run.rmsPerHalfSecond.size(); ++half)
                        EXPECT_LE(run.rmsPerHalfSecond[half], 1.0)
                            << line << " Res " << resonance << ", noise at " << level << ", blocks of " << block
                            << ":" << listed(run.rmsPerHalfSecond);
                }
}

// The loop's first calls are held down as it grows: no blast far over its input (it used to peak at thousands), at
// the rates where it grows fastest; and it settles.
TEST(EngineRates, ShortResonantLoopNeverBursts)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float resonance : {50.0f, 80.0f, 100.0f}) {
            const LoopRun run = shortResonantLoop(rate, "QDXc1", resonance, 0.5f, 64, 3.0);
            EXPECT_LE(run.peak, 100.0) << rate << " Hz, Res " << resonance;
            for (size_t half = 4; half < run.rmsPerHalfSecond.size(); ++half)
                EXPECT_LE(run.rmsPerHalfSecond[half], 1.0) << rate << " Hz, Res " << resonance << ":"
                                                           << listed(run.rmsPerHalfSecond);
        }
}

// A burst of huge numbers overloads the loop, which is cleared; it starts again held down and settles as before
// (the clear used to take its level with it, and the loop ran away again within a few calls, for ever).
TEST(EngineRates, ShortResonantLoopClearedForABurstSettlesAgain)
{
    const LoopRun run = shortResonantLoop(44100.0f, "QDXc1", 100.0f, 0.5f, 64, 5.0, true);
    for (size_t half = 5; half < run.rmsPerHalfSecond.size(); ++half)
        EXPECT_LE(run.rmsPerHalfSecond[half], 1.0) << listed(run.rmsPerHalfSecond);
}

} // namespace


