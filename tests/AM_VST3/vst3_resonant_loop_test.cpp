// A short resonant loop on line 1 through the VST3 plug-in: Ratio 0 and a high Resonance sent by the host in its
// first block, noise in. It never blasts and settles.

#include "vst3_host_rig.h"

#include "support/resonant_loop_runs.h"

#include <vector>

using namespace vst3rig;

namespace
{

// Drives each loop case through a plug-in instance block by block, as a host would. The first
// block carries both parameter changes along with its samples, so the settings arrive with input
// already running. The output of the blocks gathers in one vector. The engine's values are read
// back to show that the changes arrived, and the vector is judged once the instance is gone.
class Vst3ResonantLoop : public testing::TestWithParam<resonant_loop_runs::Case>
{
};

TEST_P(Vst3ResonantLoop, NeverBurstsAndSettles)
{
    using namespace resonant_loop_runs;
    const Case& run = GetParam();
    ScratchDataFolder data(ScratchDataFolder::kEmpty);
    std::vector<float> heard;
    {
        Instance plugin(true, false);
        plugin.activate(kRate, run.block);
        ASSERT_NE(plugin.engine(), nullptr);
        ProcessContext context = contextAt(kRate);
        StereoBlock block(run.block);
        block.data.processContext = &context;
        // Parameter changes travel on a 0 to 1 scale, so this inverts the record's range: in a
        // range of 0 to 10, 2.5 would become 0.25.
        const auto normalized = [&](const char* name, double value) {
            const AM_ParameterInfo* p = plugin.engine()->findParameter("QDXc1", name);
            return (value - p->minValue) / (p->maxValue - p->minValue);
        };
        for (int b = 0; b < blocksOf(run); ++b) {
            // Widened before the multiplication, so the sample position of a long run cannot
            // overflow int.
            const int64_t at = static_cast<int64_t>(b) * run.block;
            ParamChanges changes;
            if (b == 0) {
                changes.add(plugin.hostId("QDXc1", "Rto"), normalized("Rto", 0.0));
                changes.add(plugin.hostId("QDXc1", "Res"), normalized("Res", run.resonance));
            }
            for (int i = 0; i < run.block; ++i)
                block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] = inputAt(run, at + i);
            block.data.inputParameterChanges = &changes;
            ASSERT_EQ(plugin.processor->process(block.data), kResultOk);
            // A whole left block is followed by a whole right block; the samples are not
            // interleaved.
            heard.insert(heard.end(), block.outL.begin(), block.outL.end());
        }
        const auto value = [&](const char* name) {
            return plugin.engine()->getParameterValue(plugin.engine()->findParameter("QDXc1", name)->index, false);
        };
        EXPECT_EQ(value("Rto"), 0.0f);
        EXPECT_EQ(value("Res"), run.resonance);
    }
    expectSettles(heard);
}

INSTANTIATE_TEST_SUITE_P(Runs, Vst3ResonantLoop, testing::ValuesIn(resonant_loop_runs::cases()),
                         [](const auto& info) { return resonant_loop_runs::nameOf(info.param); });

} // namespace
