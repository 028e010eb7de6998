// Line 2's filter turned down to its lowest cutoffs at 176.4 to 200 kHz through the VST 2.4 adapter, as a host
// automates it: swept or stepped, from the engine's defaults or the shipped preset, what is heard stays finite and
// dies away.

#include "vst2/AM_VSTPluginMain.h"
#include "vst2_test_host.h"

#include "support/low_cutoff_runs.h"

#include "AudioModulesFrame/AM_AudioMan.h"

#include <filesystem>
#include <vector>

namespace {

class Vst2LowCutoff : public Vst2Test, public testing::WithParamInterface<low_cutoff_runs::Case> {};

// Feeds the effect block by block, sending the cutoff ahead of each block as a host would, and
// judges the collected output only after the effect is closed.
TEST_P(Vst2LowCutoff, DiesAway)
{
    using namespace low_cutoff_runs;
    const Case& run = GetParam();
    // The data folder must be in place before the effect opens for the run to start from the
    // shipped preset.
    if (run.shipped)
        std::filesystem::copy(QDX2_SHIPPED_DATA_DIR, scratch + "/QDX2.data", std::filesystem::copy_options::recursive);
    host.time.sampleRate = run.rate;
    AEffect* e = openEffect(run.block, static_cast<float>(run.rate));
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e))->getAudioMan();
    const AM_ParameterInfo* cutoff = engine->findParameter("QDXc2", "Cut");
    ASSERT_NE(cutoff, nullptr);
    // The loop automates by this fixed number, so a renumbered parameter list stops the test here
    // instead of moving some other control.
    ASSERT_EQ(cutoff->publishedIndex, kCutoffParameter);
    if (run.highpass) {
        const AM_ParameterInfo* filter = engine->findParameter("QDXc2", "FTyp");
        ASSERT_NE(filter, nullptr);
        e->setParameter(e, AM_VST2_InternalBase + filter->index,
                        (3.0f - filter->minValue) / (filter->maxValue - filter->minValue));
        ASSERT_EQ(engine->getParameterValue(filter->index, false), 3.0f);
    }
    std::vector<float> inL(static_cast<size_t>(run.block)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    std::vector<float> heard;
    for (int b = 0; b < blocksOf(run); ++b) {
        // Widened before multiplying, so a long run's frame position cannot overflow int.
        const int64_t at = static_cast<int64_t>(b) * run.block;
        // The host's value is the cutoff over 150: a cutoff of 75 goes out as 0.5.
        e->setParameter(e, kCutoffParameter, cutoffAt(run, at) / 150.0f);
        for (int i = 0; i < run.block; ++i)
            inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = inputAt(run, at + i);
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        e->processReplacing(e, ins, outs, run.block);
        heard.insert(heard.end(), outL.begin(), outL.end());
    }
    // The last value sent was for the start of the final block, while this asks for the frame
    // after it, so the cutoff curve must have levelled off by then. Read before the close, while
    // the engine still exists.
    EXPECT_NEAR(engine->getParameterValue(cutoff->index, false), cutoffAt(run, blocksOf(run) * int64_t{run.block}),
                1e-3f);
    closeEffect(e);
    expectDiesAway(run, heard);
}

INSTANTIATE_TEST_SUITE_P(Runs, Vst2LowCutoff, testing::ValuesIn(low_cutoff_runs::cases()),
                         [](const auto& info) { return low_cutoff_runs::nameOf(info.param); });

} // namespace
