// Cost of the whole product engine per frame for the fixed scenes (default, modulated lines, both dynamics units,
// the worst case with everything at work), in host blocks of 16, 64 and 512 frames at 48 kHz.
//
// Needs the product library in the benchmark's link (QDX2_BENCH_PRODUCT marks that it is there).

#if defined(QDX2_BENCH_PRODUCT)

#include "tests/product/engine_scenes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The cost of small host blocks against 64-frame blocks, measured side by side: one engine runs each 64 frames as
// four 16-frame calls, a second engine the same 64 frames as one call, in turn. On a shared machine the two
// figures then see the same disturbances; the medians over all pairs leave out the pairs a disturbance hit.
// Counters: ns per frame at 16 and at 64 frames, and their ratio.
void BM_EngineSceneSmallBlocks(benchmark::State& state)
{
    const auto scene = static_cast<Scene>(state.range(0));
    engine_scenes::SceneEngine small(scene);
    engine_scenes::SceneEngine whole(scene);
    std::vector<float> inL, inR;
    engine_scenes::fillSceneInput(inL, inR, kInputFrames);
    std::vector<float> outL(64), outR(64);
    std::vector<double> smallTimes, wholeTimes;
    smallTimes.reserve(1 << 20);
    wholeTimes.reserve(1 << 20);
    using Clock = std::chrono::steady_clock;
    int at = 0;
    for (auto _ : state) {
        if (at + 64 > kInputFrames)
            at = 0;
        const auto t0 = Clock::now();
        for (int k = 0; k < 64; k += 16)
            small.process(inL.data() + at + k, inR.data() + at + k, outL.data() + k, outR.data() + k, 16);
        const auto t1 = Clock::now();
        whole.process(inL.data() + at, inR.data() + at, outL.data(), outR.data(), 64);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(outL[0]);
        at += 64;
        if (smallTimes.size() < smallTimes.capacity()) {
            smallTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            wholeTimes.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
        }
    }
    if (smallTimes.empty())
        return;
    const double perFrame16 = median(smallTimes) / 64.0;
    const double perFrame64 = median(wholeTimes) / 64.0;
    state.counters["ns16"] = perFrame16;
    state.counters["ns64"] = perFrame64;
    state.counters["ratio"] = perFrame16 / perFrame64;
    static const char* const names[] = {"default", "modulated", "dynamics", "busy"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_EngineSceneSmallBlocks)->DenseRange(0, 3)->MinTime(1.0);

} // namespace

#endif
