// Cost of the whole product engine per frame for the fixed scenes (default, modulated lines, both dynamics units,
// the worst case with everything at work), in host blocks of 16, 64 and 512 frames at 48 kHz.
//
// Needs the product library in the benchmark's link (QDX2_BENCH_PRODUCT marks that it is there).

#if defined(QDX2_BENCH_PRODUCT)

#include "tests/product/engine_scenes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using engine_scenes::Scene;

constexpr int kInputFrames = 48000;

void BM_EngineScene(benchmark::State& state)
{
    const auto scene = static_cast<Scene>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    engine_scenes::SceneEngine engine(scene);
    std::vector<float> inL, inR;
    engine_scenes::fillSceneInput(inL, inR, kInputFrames);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    int at = 0;
    for (auto _ : state) {
        if (at + block > kInputFrames)
            at = 0;
        engine.process(inL.data() + at, inR.data() + at, outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL[0]);
        at += block;
    }
    state.SetItemsProcessed(state.iterations() * block);
    static const char* const names[] = {"default", "modulated", "dynamics", "busy"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_EngineScene)->ArgsProduct({{0, 1, 2, 3}, {16, 64, 512}});

} // namespace

#endif
