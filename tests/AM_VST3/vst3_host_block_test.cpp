// What a VST3 host's block size and rate changes must not change: the main output's gain automated in every
// block at every block size, the longest delay at a rate whatever ran before in the process, a rate raised from
// another thread while the audio thread processes, the rates the engine refuses, and two host threads that reset
// at once.

#include "vst3_host_rig.h"

#include "support/long_delays.h"
#include "support/racing_threads.h"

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

using namespace vst3rig;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Moves an active instance to another rate as a host does (stop, deactivate, set up, activate, start).
void moveTo(Instance& plugin, double rate, int32 maxBlock)
{
    plugin.processor->setProcessing(false);
    plugin.component->setActive(false);
    ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
    ASSERT_EQ(plugin.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(plugin.component->setActive(true), kResultOk);
    plugin.processor->setProcessing(true);
}

// The peak of what the host hears on its first output over `blocks` blocks of noise at 0.5; -1 when a sample is not
// finite.
double noisePeak(Instance& plugin, int blocks, int32 frames)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    StereoBlock block(frames);
    double peak = 0.0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < frames; ++i)
            block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] = noise(random);
        plugin.processor->process(block.data);
        for (float x : block.outL) {
            if (!std::isfinite(x))
                return -1.0;
            peak = std::max(peak, static_cast<double>(std::fabs(x)));
        }
    }
    return peak;
}

} // namespace

// The main "Output" (id 0) automated in every block on a tone, the lines silent: at every block size the output
// stays finite and settles at the level blocks of 64 give.
TEST(VST3HostBlocks, MainOutputAutomatedInEveryBlockSettlesAsAtBlocksOf64)
{
    constexpr int kFrames = 48000;
    double settled64 = 0.0;
    for (int32 frames : {64, 1, 2, 4, 7, 8, 16}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << frames);
        ScratchDataFolder data;
        Instance plugin;
        ASSERT_NE(plugin.engine(), nullptr);
        moveTo(plugin, 48000.0, frames);
        ASSERT_EQ(plugin.hostId("main", "CcOp"), 0u);
        // Every line's input "none" and Dry at 100, with the first block.
        std::vector<std::pair<ParamID, double>> start;
        for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"})
            start.emplace_back(plugin.hostId(line, "Inp"), 1.0);
        const VarnelParameter dry(*plugin.engine()->findParameter("QDX2", "Dry"));
        start.emplace_back(dry.getInfo().id, dry.toNormalized(100.0));

        ProcessContext context = contextAt(48000.0, 120.0);
        StereoBlock block(frames);
        block.data.processContext = &context;
        std::vector<float> heard;
        for (int at = 0; at < kFrames; at += frames) {
            const double t = at / 48000.0;
            ParamChanges output;
            if (at == 0)
                for (const auto& [id, value] : start)
                    output.add(id, value);
            output.add(0, t < 0.5 ? 0.5 + 0.45 * std::sin(2.0 * kPi * 3.0 * t) : 0.35);
            for (int i = 0; i < frames; ++i)
                block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] =
                    0.5f * static_cast<float>(std::sin(2.0 * kPi * 441.0 * (at + i) / 48000.0));
            block.data.inputParameterChanges = &output;
            ASSERT_EQ(plugin.processor->process(block.data), kResultOk);
            heard.insert(heard.end(), block.outL.begin(), block.outL.end());
        }
        EXPECT_FLOAT_EQ(plugin.engine()->getParameterValue(plugin.engine()->findParameter("main", "CcOp")->index,
                                                           false),
                        70.0f);
        int nonFinite = 0;
        double sum = 0.0;
        for (size_t i = 0; i < heard.size(); ++i) {
            if (!std::isfinite(heard[i]))
                ++nonFinite;
            else if (i >= heard.size() - 4800)
                sum += static_cast<double>(heard[i]) * heard[i];
        }
        const double settled = std::sqrt(sum / 4800.0);
        std::printf("blocks of %d: %d non-finite, settled RMS %.6f\n", static_cast<int>(frames), nonFinite, settled);
        EXPECT_EQ(nonFinite, 0);
        if (frames == 64) {
            settled64 = settled;
            EXPECT_GT(settled64, 0.1);
            continue;
        }
        EXPECT_NEAR(settled, settled64, 0.01 * settled64);
    }
}

// The longest delay at 44.1 kHz (Sync 1/1 at 60 bpm, Ratio 200: 8 s asked) is what a ring made for 44.1 kHz holds
// (262141 samples, 5.944 s), fresh and after an instance ran at 192 kHz.
TEST(VST3HostBlocks, LongestDelayAtARateDoesNotDependOnWhatRanBefore)
{
    ScratchDataFolder data;
    const auto echoFrames = [&]() {
        Instance plugin; // active at 44.1 kHz
        EXPECT_NE(plugin.engine(), nullptr);
        if (!plugin.engine())
            return -1;
        ParamChanges changes;
        queueLineOneAlone(changes, *plugin.engine());
        addPlain(changes, *plugin.engine(), "QDXc1", "Tbse", 0.0);
        addPlain(changes, *plugin.engine(), "QDXc1", "Sync1", 6.0);
        addPlain(changes, *plugin.engine(), "QDXc1", "Rto", 200.0);
        ProcessContext context = contextAt(44100.0, 60.0);
        constexpr int32 kBlock = 512;
        constexpr int kLatency = 16;
        StereoBlock block(kBlock);
        block.data.processContext = &context;
        std::vector<float> heard;
        const int frames = long_delays::kSettle + kLatency + static_cast<int>(8.05 * 44100.0);
        for (int at = 0; at < frames; at += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] =
                    at + i == long_delays::kSettle ? 1.0f : 0.0f;
            block.data.inputParameterChanges = at == 0 ? &changes : nullptr;
            EXPECT_EQ(plugin.processor->process(block.data), kResultOk);
            heard.insert(heard.end(), block.outL.begin(), block.outL.end());
        }
        const int echo = long_delays::echoFrame(heard, kLatency);
        EXPECT_GT(std::fabs(heard[static_cast<size_t>(echo)]), 0.3f);
        return echo - long_delays::kSettle - kLatency;
    };
    const int first = echoFrames(); // fresh when this test runs first in its process
    {
        Instance plugin;
        ASSERT_NE(plugin.engine(), nullptr);
        moveTo(plugin, 192000.0, 512);
        ProcessContext context = contextAt(192000.0, 120.0);
        StereoBlock block(512);
        block.data.processContext = &context;
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(plugin.processor->process(block.data), kResultOk);
    }
    ASSERT_GE(QDXchannel::largestSampleRate(), 192000.0f);
    const int after = echoFrames();
    std::printf("echo at %.4f s, after an instance at 192 kHz at %.4f s\n", first / 44100.0, after / 44100.0);
    EXPECT_EQ(after, first);
    EXPECT_NEAR(after / 44100.0, 262141.0 / 44100.0, 0.001);
}

// A host that sets the processor up for a higher rate from its own thread while its audio thread is in process
// (without stopping it first): no block may read a delay ring the set-up replaces. Each run is a process of its
// own, so the rings really are replaced; 20 runs.
TEST(VST3HostBlocks, RateRaisedWhileProcessingNeverCrashes)
{
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int bad = 0;
            {
                ScratchDataFolder data;
                Instance plugin; // processing at 44.1 kHz
                if (!plugin.engine())
                    ::_exit(2);
                // Rates above any the process has seen, so that every raise replaces the rings.
                const double start = std::max(static_cast<double>(QDXchannel::largestSampleRate()), 44100.0);
                const double rates[] = {start * 2.0, 44100.0, start * 4.0, 48000.0, start * 4.0};
                std::atomic<bool> stop{false};
                std::atomic<long> blocks{0};
                std::thread audio([&] {
                    StereoBlock block(64);
                    for (int b = 0; !stop.load(); ++b) {
                        for (int i = 0; i < 64; ++i)
                            block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] =
                                0.5f * static_cast<float>(std::sin(0.06 * (b * 64 + i)));
                        plugin.processor->process(block.data);
                        for (int i = 0; i < 64; ++i)
                            if (!std::isfinite(block.outL[static_cast<size_t>(i)]))
                                ++bad;
                        blocks.fetch_add(1);
                    }
                });
                for (double rate : rates) {
                    for (const long seen = blocks.load(); blocks.load() < seen + 8;)
                        std::this_thread::yield();
                    ProcessSetup setup{kRealtime, kSample32, 512, rate};
                    plugin.processor->setupProcessing(setup);
                }
                for (const long seen = blocks.load(); blocks.load() < seen + 8;)
                    std::this_thread::yield();
                stop.store(true);
                audio.join();
            }
            ::_exit(bad == 0 ? 0 : 3);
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
// its rate, and the default set-up sounds as before (taken, these rates drove it to ~1e30). 1 kHz, the lowest rate
// taken, plays the default set-up finite and at its usual level.
TEST(VST3HostBlocks, RatesBelowOneKilohertzAreRefused)
{
    ScratchDataFolder data;
    Instance plugin;
    ASSERT_NE(plugin.engine(), nullptr);
    const AM_ProcessInfo* info = plugin.engine()->getProcessInfo();
    for (double rate : {1.0, 10.0, 44.1, 48.0, 999.0, 999.99}) {
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        EXPECT_EQ(plugin.processor->setupProcessing(setup), kResultFalse) << rate;
        EXPECT_EQ(info->sampleRateD, 44100.0) << rate;
        EXPECT_EQ(info->sampleRate, 44100.0f) << rate;
    }
    const double refused = noisePeak(plugin, 86, 512);
    std::printf("after the refused rates: peak %.4f\n", refused);
    EXPECT_GE(refused, 0.0) << "a sample that is not finite";
    EXPECT_LT(refused, 2.0);

    moveTo(plugin, 1000.0, 512);
    EXPECT_EQ(info->sampleRateD, 1000.0);
    const double lowest = noisePeak(plugin, 8, 512);
    std::printf("at 1 kHz: peak %.4f\n", lowest);
    EXPECT_GE(lowest, 0.0) << "a sample that is not finite";
    EXPECT_LT(lowest, 2.0);
}

// Two host threads that set the processor up for new rates at once, with no audio thread: 300 set-ups each. The
// resets replace and clear the delay rings, so they must take turns (two at once freed a ring the other was still
// clearing). Each run is a process of its own, so the first rates really replace the rings; 20 runs. Afterwards
// every form of the rate is the same rate and the instance plays.
TEST(VST3HostBlocks, TwoThreadsResettingAtOnceNeverCrash)
{
    racing::expectCleanRuns(20, [] {
        int result = 0;
        {
            ScratchDataFolder data;
            Instance plugin; // processing at 44.1 kHz
            if (!plugin.engine())
                return 2;
            // Rates above any the process has seen, so that the first raises replace the rings.
            const double start = std::max(static_cast<double>(QDXchannel::largestSampleRate()), 44100.0);
            const double rates[2][4] = {{start * 2.0, 44100.0, start * 4.0, 48000.0},
                                        {start * 4.0, 96000.0, start * 2.0, 44100.0}};
            racing::onTwoThreads(300, [&](int thread, int i) {
                ProcessSetup setup{kRealtime, kSample32, 512, rates[thread][i % 4]};
                plugin.processor->setupProcessing(setup);
            });
            const AM_ProcessInfo* info = plugin.engine()->getProcessInfo();
            const double rate = info->sampleRateD;
            if (info->sampleRate != static_cast<float>(rate) || info->invSampleRateD != 1.0 / rate ||
                info->invSampleRate != static_cast<float>(1.0 / rate) ||
                info->intSampleRate != static_cast<int32_t>(rate))
                result = 3;
            else if (!(noisePeak(plugin, 8, 64) > 0.0))
                result = 4;
        }
        return result;
    });
}
