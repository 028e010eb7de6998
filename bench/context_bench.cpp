// Cost of the drawing context's software work on an editor-sized pane (400 x 300): compositing at the same size
// and scaled with the cubic filters, the Gaussian blur and the software polygon fill. Built only when the bench
// executable links the GUI drawing library (QDX2_BENCH_GUI).

#ifdef QDX2_BENCH_GUI

#include "gui/render/AM_Context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
class BenchContext : public AM_Context
{
public:
    BenchContext(int w, int h)
    {
        setSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                setPixel(x, y, 0xff000000u | static_cast<uint32_t>((x * 7 + y * 3) & 0xff) * 0x010101u);
    }
    void strokePolyline(const float*, int, float, bool) override {}
};

void compositeSameSize(benchmark::State& state)
{
    BenchContext source(400, 300), target(400, 300);
    for (auto _ : state)
        source.compositeInto(&target, {0, 0, 400, 300}, static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(compositeSameSize)->Arg(AM_Blend_Normal)->Arg(AM_Blend_Overlay);

void compositeScaled(benchmark::State& state)
{
    BenchContext source(200, 150), target(400, 300);
    target.setScaleAlgorithm(static_cast<int>(state.range(0)));
    for (auto _ : state)
        source.compositeInto(&target, {0, 0, 400, 300}, AM_Blend_Normal);
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(compositeScaled)
    ->Arg(AM_Scale_Bilinear)
    ->Arg(AM_Scale_Mitchell)
    ->Arg(AM_Scale_Mitchell2Pass);

void gaussianBlur(benchmark::State& state)
{
    BenchContext c(400, 300);
    for (auto _ : state)
        c.gaussianBlur(static_cast<float>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(gaussianBlur)->Arg(2)->Arg(15);

void softwareFill(benchmark::State& state)
{
    BenchContext c(400, 300);
    AM_Colour colour(nullptr, "bench", 0x336699ff);
    std::vector<float> star;
    for (int i = 0; i < 64; ++i)
    {
        const float radius = (i % 2) ? 60.0f : 140.0f;
        const float angle = 6.2831853f * static_cast<float>(i) / 64.0f;
        star.push_back(200.0f + radius * std::cos(angle));
        star.push_back(150.0f + radius * std::sin(angle));
    }
    for (auto _ : state)
        c.fillPolygonSoftware(star.data(), 64, &colour);
}
BENCHMARK(softwareFill);
} // namespace

#endif
