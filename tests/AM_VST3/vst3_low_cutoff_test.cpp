// Line 2's filter turned down to its lowest cutoffs at 176.4 to 200 kHz through the VST3 plug-in, as a host
// automates it: swept or stepped, from the engine's defaults or the shipped preset, what is heard stays finite and
// dies away.

#include "vst3_host_rig.h"

#include "support/low_cutoff_runs.h"

#include <optional>
#include <vector>

using namespace vst3rig;

namespace
{

// Each case plays one run through a freshly made plug-in, sending the cutoff as a parameter change
// with every block and collecting the left output. The engine's final values are checked first,
// then the whole recording is judged.
class Vst3LowCutoff : public testing::TestWithParam<low_cutoff_runs::Case>
{
};

TEST_P(Vst3LowCutoff, DiesAway)
{
    using namespace low_cutoff_runs;
    const Case& run = GetParam();
    // Declared before the instance so that the folder overrides are in place when the engine is
    // made and outlast it.
    ScratchDataFolder data(run.shipped ? ScratchDataFolder::kShipped : ScratchDataFolder::kEmpty);
    std::vector<float> heard;
    {
        // Connected but not yet activated, because the constructor would activate at 44.1 kHz and
        // 512 samples instead of the run's values.
        Instance plugin(true, false);
        plugin.activate(run.rate, run.block);
        ASSERT_NE(plugin.engine(), nullptr);
        const ParamID cutoff = plugin.hostId("QDXc2", "Cut");
        ASSERT_EQ(cutoff, static_cast<ParamID>(kCutoffParameter));
        std::optional<VarnelParameter> filter;
        if (run.highpass) {
            filter.emplace(*plugin.engine()->findParameter("QDXc2", "FTyp"));
            ASSERT_NE(filter->getInfo().id, 0u);
        }
        ProcessContext context = contextAt(run.rate);
        StereoBlock block(run.block);
        block.data.processContext = &context;
        for (int b = 0; b < blocksOf(run); ++b) {
            // Widened before multiplying, so the frame position cannot overflow an int.
            const int64_t at = static_cast<int64_t>(b) * run.block;
            ParamChanges changes;
            // The host sends 0 to 1 over a plain range of 150, so a cutoff of 75 goes out as 0.5.
            changes.add(cutoff, cutoffAt(run, at) / 150.0);
            if (filter && b == 0)
                changes.add(filter->getInfo().id, filter->toNormalized(3.0));
            for (int i = 0; i < run.block; ++i)
                block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] = inputAt(run, at + i);
            // The list lives for one pass only, so the pointer is set anew for every block.
            block.data.inputParameterChanges = &changes;
            ASSERT_EQ(plugin.processor->process(block.data), kResultOk);
            heard.insert(heard.end(), block.outL.begin(), block.outL.end());
        }
        const auto value = [&](const char* name) {
            return plugin.engine()->getParameterValue(plugin.engine()->findParameter("QDXc2", name)->index, false);
        };
        // The last change sent was for the start of the final block, so this holds only if the
        // cutoff has settled by then.
        EXPECT_NEAR(value("Cut"), cutoffAt(run, blocksOf(run) * int64_t{run.block}), 1e-3f);
        EXPECT_EQ(value("FTyp"), run.highpass ? 3.0f : 1.0f);
    }
    expectDiesAway(run, heard);
}

INSTANTIATE_TEST_SUITE_P(Runs, Vst3LowCutoff, testing::ValuesIn(low_cutoff_runs::cases()),
                         [](const auto& info) { return low_cutoff_runs::nameOf(info.param); });

} // namespace
