// What a VST 2.4 host's block size, channel count and rate changes must not change: the main output's gain at
// every block size (automated every block, and a mono output), the longest delay at a rate whatever ran before
// in the process, a rate raised from another thread while the audio thread processes, the rates the engine
// refuses, and two host threads that reset at once.

#include "vst2/AM_VSTPluginMain.h"
#include "vst2_test_host.h"

#include "support/long_delays.h"
#include "support/racing_threads.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "product/QDXchannel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

AM_AudioMan* engineOf(AEffect* e)
{
    return static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e))->getAudioMan();
}

void setPlain(AEffect* e, const char* module, const char* name, float value)
{
    AM_ParameterInfo* p = engineOf(e)->findParameter(module, name);
    ASSERT_NE(p, nullptr) << module << " " << name;
    e->setParameter(e, AM_VST2_InternalBase + p->index, (value - p->minValue) / (p->maxValue - p->minValue));
    ASSERT_EQ(engineOf(e)->getParameterValue(p->index, false), value) << module << " " << name;
}

AEffect* openAt(float rate, int blockSize)
{
    AEffect* e = VSTPluginMain(TestHost::callback);
    if (!e)
        return nullptr;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
    e->dispatcher(e, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effStartProcess, 0, 0, nullptr, 0.0f);
    return e;
}

void close(AEffect* e)
{
    e->dispatcher(e, effStopProcess, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// What the host heard on its first output: the count of samples that are not finite and the RMS of the last
// `tail` frames.
struct Heard {
    int nonFinite = 0;
    double peak = 0.0;
    double settled = 0.0;
};

Heard listen(const std::vector<float>& out, size_t tail)
{
    Heard h;
    double sum = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const float x = out[i];
        if (!std::isfinite(x)) {
            ++h.nonFinite;
            continue;
        }
        h.peak = std::max(h.peak, static_cast<double>(std::fabs(x)));
        if (i >= out.size() - tail)
            sum += static_cast<double>(x) * x;
    }
    h.settled = std::sqrt(sum / static_cast<double>(tail));
    return h;
}

// A 441 Hz tone at 0.5 on both inputs, at 48 kHz.
float tone(int frame)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * kPi * 441.0 * frame / 48000.0));
}

const int kBlockSizes[] = {64, 1, 2, 4, 7, 8, 16};

} // namespace

// The main "Output" (parameter 0) automated in every host block on a tone, the lines silent: at every block size
// the output stays finite and settles at the level blocks of 64 give. (The gain used to step per host sample
// over 16-sample sub-blocks, which at blocks below 8 passed its target further each time until it was Inf/NaN.)
TEST_F(Vst2Test, MainOutputAutomatedInEveryBlockSettlesAsAtBlocksOf64)
{
    constexpr int kFrames = 48000;
    double settled64 = 0.0;
    for (int block : kBlockSizes) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        AEffect* e = openAt(48000.0f, block);
        ASSERT_NE(e, nullptr);
        for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"})
            setPlain(e, line, "Inp", 3.0f);
        setPlain(e, "QDX2", "Dry", 100.0f);
        std::vector<float> inL(static_cast<size_t>(block)), inR(inL.size()), outL(inL.size()), outR(inL.size());
        std::vector<float> heard;
        for (int at = 0; at < kFrames; at += block) {
            // A wobble for half a second, then a steady 0.35 (70 %), still sent with every block.
            const double t = at / 48000.0;
            const float value = t < 0.5 ? static_cast<float>(0.5 + 0.45 * std::sin(2.0 * kPi * 3.0 * t)) : 0.35f;
            e->setParameter(e, 0, value);
            for (int i = 0; i < block; ++i)
                inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = tone(at + i);
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            e->processReplacing(e, ins, outs, block);
            heard.insert(heard.end(), outL.begin(), outL.end());
        }
        EXPECT_FLOAT_EQ(engineOf(e)->getParameterValue(engineOf(e)->findParameter("main", "CcOp")->index, false),
                        70.0f);
        close(e);
        const Heard h = listen(heard, 4800);
        std::printf("blocks of %d: %d non-finite, peak %.4f, settled RMS %.6f\n", block, h.nonFinite, h.peak,
                    h.settled);
        EXPECT_EQ(h.nonFinite, 0);
        EXPECT_LE(h.peak, 0.5 * 2.0 + 1e-3); // the tone at most at the gain's top (200 %)
        if (block == 64) {
            settled64 = h.settled;
            EXPECT_NEAR(settled64, 0.7 * 0.5 / std::sqrt(2.0), 0.01);
            continue;
        }
        EXPECT_NEAR(h.settled, settled64, 0.01 * settled64);
    }
}

// A host that sets a mono output (one channel, which the effect accepts) hears the sum of both channels at half
// the gain, settled as at blocks of 64 and finite at every block size, with nothing changed from the defaults.
TEST_F(Vst2Test, MonoOutputSettlesAsAtBlocksOf64)
{
    constexpr int kFrames = 48000;
    double settled64 = 0.0;
    double peak64 = 0.0;
    for (int block : kBlockSizes) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        AEffect* e = openAt(48000.0f, block);
        ASSERT_NE(e, nullptr);
        VstSpeakerArrangement in{};
        in.type = kSpeakerArrStereo;
        in.numChannels = 2;
        VstSpeakerArrangement out{};
        out.type = kSpeakerArrMono;
        out.numChannels = 1;
        ASSERT_EQ(e->dispatcher(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out, 0.0f), 1);
        std::vector<float> inL(static_cast<size_t>(block)), inR(inL.size()), mono(inL.size());
        std::vector<float> heard;
        for (int at = 0; at < kFrames; at += block) {
            for (int i = 0; i < block; ++i)
                inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = tone(at + i);
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[1] = {mono.data()};
            e->processReplacing(e, ins, outs, block);
            heard.insert(heard.end(), mono.begin(), mono.end());
        }
        close(e);
        const Heard h = listen(heard, 4800);
        std::printf("mono, blocks of %d: %d non-finite, peak %.4f, settled RMS %.6f\n", block, h.nonFinite, h.peak,
                    h.settled);
        EXPECT_EQ(h.nonFinite, 0);
        if (block == 64) {
            settled64 = h.settled;
            peak64 = h.peak;
            EXPECT_GT(settled64, 0.03);
            continue;
        }
        EXPECT_NEAR(h.settled, settled64, 0.01 * settled64);
        EXPECT_LE(h.peak, 1.01 * peak64);
    }
}

// The longest delay at 44.1 kHz is what a ring made for 44.1 kHz holds (262141 samples, 5.944 s), in a fresh
// process and after an instance ran at 192 kHz (whose rate the rings of every later instance are made for): Sync
// 1/1 at 60 bpm with Ratio 200 asks for 8 s.
TEST_F(Vst2Test, LongestDelayAtARateDoesNotDependOnWhatRanBefore)
{
    const auto echoFrames = [&]() {
        host.time.sampleRate = 44100.0;
        host.time.tempo = 60.0;
        AEffect* e = openAt(44100.0f, 512);
        EXPECT_NE(e, nullptr);
        if (!e)
            return -1;
        for (const char* line : {"QDXc2", "QDXc3", "QDXc4"})
            setPlain(e, line, "Inp", 3.0f);
        setPlain(e, "QDXc1", "FTyp", 0.0f);
        setPlain(e, "QDX2", "Wet", 100.0f);
        setPlain(e, "QDXc1", "Tbse", 0.0f);
        setPlain(e, "QDXc1", "Sync1", 6.0f);
        setPlain(e, "QDXc1", "Rto", 200.0f);
        const int latency = e->initialDelay;
        // Long enough to hear an echo at the 8 s asked for.
        const int frames = long_delays::kSettle + latency + static_cast<int>(8.05 * 44100.0);
        std::vector<float> heard = runStereo(e, (frames + 511) / 512, 512,
                                             [](int i) { return i == long_delays::kSettle ? 1.0f : 0.0f; });
        close(e);
        const int echo = long_delays::echoFrame(heard, latency);
        EXPECT_GT(std::fabs(heard[static_cast<size_t>(echo)]), 0.3f);
        return echo - long_delays::kSettle - latency;
    };
    const int first = echoFrames(); // fresh when this test runs first in its process
    {
        host.time.sampleRate = 192000.0;
        AEffect* e = openAt(192000.0f, 512);
        ASSERT_NE(e, nullptr);
        runStereo(e, 4, 512, [](int) { return 0.0f; });
        close(e);
    }
    ASSERT_GE(QDXchannel::largestSampleRate(), 192000.0f);
    const int after = echoFrames();
    std::printf("echo at %.4f s, after an instance at 192 kHz at %.4f s\n", first / 44100.0, after / 44100.0);
    EXPECT_EQ(after, first);
    EXPECT_NEAR(after / 44100.0, 262141.0 / 44100.0, 0.001);
}

// A host that raises the rate from its own thread while its audio thread is processing (without suspending
// first): the rings grow while blocks run, and no block may read a freed one. Each run is a process of its own,
// so the rings really are replaced (they follow the largest rate the process has seen); 20 runs.
TEST_F(Vst2Test, RateRaisedWhileProcessingNeverCrashes)
{
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AEffect* e = openAt(44100.0f, 64);
            if (!e)
                ::_exit(2);
            // Rates above any the process has seen, so that every raise replaces the rings.
            const float start = std::max(QDXchannel::largestSampleRate(), 44100.0f);
            const float rates[] = {start * 2.0f, 44100.0f, start * 4.0f, 48000.0f, start * 4.0f};
            std::atomic<bool> stop{false};
            std::atomic<long> blocks{0};
            std::atomic<int> bad{0};
            std::thread audio([&] {
                std::vector<float> inL(100), inR(100), outL(100), outR(100);
                for (int b = 0; !stop.load(); ++b) {
                    const int n = b % 3 == 0 ? 100 : 64; // whole and uneven blocks
                    for (int i = 0; i < n; ++i)
                        inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = tone(b * 64 + i);
                    float* ins[2] = {inL.data(), inR.data()};
                    float* outs[2] = {outL.data(), outR.data()};
                    e->processReplacing(e, ins, outs, n);
                    for (int i = 0; i < n; ++i)
                        if (!std::isfinite(outL[static_cast<size_t>(i)]) || !std::isfinite(outR[static_cast<size_t>(i)]))
                            bad.fetch_add(1);
                    blocks.fetch_add(1);
                }
            });
            for (float rate : rates) {
                // Let the audio thread run a few blocks at the current rate, then change it under it.
                for (const long seen = blocks.load(); blocks.load() < seen + 8;)
                    std::this_thread::yield();
                e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
            }
            for (const long seen = blocks.load(); blocks.load() < seen + 8;)
                std::this_thread::yield();
            stop.store(true);
            audio.join();
            close(e);
            ::_exit(bad.load() == 0 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the run died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a non-finite sample";
        }
    }
}

// A host that sends its rate in kHz (44.1 for 44100), or any rate below 1 kHz, is refused as 0 is: the engine keeps
// its rate, and the default set-up sounds as before (taken, these rates drove it to ~1e30). 1 kHz is taken.
TEST_F(Vst2Test, RatesBelowOneKilohertzAreRefused)
{
    AEffect* e = openAt(44100.0f, 512);
    ASSERT_NE(e, nullptr);
    const AM_ProcessInfo* info = engineOf(e)->getProcessInfo();
    for (float rate : {1.0f, 10.0f, 44.1f, 48.0f, 999.0f, 999.99f}) {
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(info->sampleRateD, 44100.0) << rate;
        EXPECT_EQ(info->sampleRate, 44100.0f) << rate;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const Heard h = listen(runStereo(e, 86, 512, [&](int) { return noise(random); }), 512);
    std::printf("after the refused rates: peak %.4f\n", h.peak);
    EXPECT_EQ(h.nonFinite, 0);
    EXPECT_LT(h.peak, 2.0);

    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 1000.0f);
    EXPECT_EQ(info->sampleRateD, 1000.0);
    EXPECT_EQ(info->intSampleRate, 1000);
    close(e);
}

// At 1 kHz, the lowest rate taken, everything tuned to the rate stays sound: noise through random automation of
// every published parameter for 10 s, then 6 s of silence, 3 seeds: finite, and no louder than such automation
// gets at 44.1 kHz (a runaway goes to ~1e30).
TEST_F(Vst2Test, LowestRateTakenRunsSoundUnderRandomAutomation)
{
    constexpr int kBlock = 64;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        host.time.sampleRate = 1000.0;
        AEffect* e = openAt(1000.0f, kBlock);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(engineOf(e)->getProcessInfo()->sampleRateD, 1000.0);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        constexpr int kPlayed = 10000;
        constexpr int kBlocks = (kPlayed + 6000) / kBlock;
        int block = -1;
        const std::vector<float> heard = runStereo(e, kBlocks, kBlock, [&](int i) {
            if (i / kBlock != block) {
                block = i / kBlock;
                if (i < kPlayed && block % 4 == 0)
                    for (int k = 0; k < 3; ++k)
                        e->setParameter(e, static_cast<int>(random() % static_cast<unsigned>(e->numParams)),
                                        unit(random));
            }
            return i < kPlayed ? unit(random) - 0.5f : 0.0f;
        });
        close(e);
        const Heard h = listen(heard, 1000);
        std::printf("1 kHz, seed %u: %d non-finite, peak %.4f, last second RMS %.3g\n", seed, h.nonFinite, h.peak,
                    h.settled);
        EXPECT_EQ(h.nonFinite, 0);
        EXPECT_LT(h.peak, 100.0);
    }
}

// Two host threads that reset the instance at once, with no audio thread: one changes the rate 300 times, the other
// changes it too or suspends and resumes. The resets replace and clear the delay rings, so they must take turns
// (two at once freed a ring the other was still clearing). Each run is a process of its own, so the first rates
// really replace the rings; 20 runs. Afterwards every form of the rate is the same rate and the effect plays.
TEST_F(Vst2Test, TwoThreadsResettingAtOnceNeverCrash)
{
    racing::expectCleanRuns(20, [] {
        AEffect* e = openAt(44100.0f, 64);
        if (!e)
            return 2;
        // Rates above any the process has seen, so that the first raises replace the rings.
        const float start = std::max(QDXchannel::largestSampleRate(), 44100.0f);
        const float rates[2][4] = {{start * 2.0f, 44100.0f, start * 4.0f, 48000.0f},
                                   {start * 4.0f, 96000.0f, start * 2.0f, 44100.0f}};
        racing::onTwoThreads(300, [&](int thread, int i) {
            if (thread == 1 && i % 2 == 1) {
                e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
                e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
                return;
            }
            e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rates[thread][i % 4]);
        });
        const AM_ProcessInfo* info = engineOf(e)->getProcessInfo();
        const double rate = info->sampleRateD;
        if (info->sampleRate != static_cast<float>(rate) || info->invSampleRateD != 1.0 / rate ||
            info->invSampleRate != static_cast<float>(1.0 / rate) || info->intSampleRate != static_cast<int32_t>(rate))
            return 3;
        const Heard h = listen(runStereo(e, 50, 64, tone), 64);
        close(e);
        return h.nonFinite == 0 && h.peak > 0.0 ? 0 : 4;
    });
}
