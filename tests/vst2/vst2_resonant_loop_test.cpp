// A short resonant loop on line 1 through the VST 2.4 adapter: Ratio 0 and a high Resonance set by the host, noise
// in. It never blasts and settles.

#include "vst2/AM_VSTPluginMain.h"
#include "vst2_test_host.h"

#include "support/resonant_loop_runs.h"

#include "AudioModulesFrame/AM_AudioMan.h"

#include <vector>

namespace {

class Vst2ResonantLoop : public Vst2Test, public testing::WithParamInterface<resonant_loop_runs::Case> {};

TEST_P(Vst2ResonantLoop, NeverBurstsAndSettles)
{
    using namespace resonant_loop_runs;
    const Case& run = GetParam();
    host.time.sampleRate = kRate;
    AEffect* e = openEffect(run.block, static_cast<float>(kRate));
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e))->getAudioMan();
    // As a host sets them: by the published index where there is one.
    const auto set = [&](const char* name, float value) {
        const AM_ParameterInfo* p = engine->findParameter("QDXc1", name);
        ASSERT_NE(p, nullptr) << name;
        const int32_t index = p->publishedIndex >= 0 ? p->publishedIndex : AM_VST2_InternalBase + p->index;
        e->setParameter(e, index, (value - p->minValue) / (p->maxValue - p->minValue));
        ASSERT_EQ(engine->getParameterValue(p->index, false), value) << name;
    };
    set("Rto", 0.0f);
    set("Res", run.resonance);
    std::vector<float> inL(static_cast<size_t>(run.block)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    std::vector<float> heard;
    for (int b = 0; b < blocksOf(run); ++b) {
        const int64_t at = static_cast<int64_t>(b) * run.block;
        for (int i = 0; i < run.block; ++i)
            inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = inputAt(run, at + i);
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        e->processReplacing(e, ins, outs, run.block);
        heard.insert(heard.end(), outL.begin(), outL.end());
    }
    closeEffect(e);
    expectSettles(heard);
}

INSTANTIATE_TEST_SUITE_P(Runs, Vst2ResonantLoop, testing::ValuesIn(resonant_loop_runs::cases()),
                         [](const auto& info) { return resonant_loop_runs::nameOf(info.param); });

} // namespace
