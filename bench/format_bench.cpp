// Cost of the framework's formatter and scanner on the kind of lines the state text and the debug log use.
#include "AM_Files/AM_String.h"
#include "foundation/AM_STD_Format.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_FormatStateLine(benchmark::State& state)
{
    char line[256];
    AM_String module(u"MSEG1: MSEG1");
    int i = 0;
    for (auto _ : state)
    {
        ++i;
        const int n = AM_STD::sprintv(line, sizeof line, "%S.param%d=%.6f;%s\n", &module, i & 127, 0.123456789 * i, "ok");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FormatStateLine);

void BM_FixedPoint(benchmark::State& state)
{
    char out[AM_STD::kDtoAMaxChars];
    double v = 1.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(AM_STD::DtoA(out, sizeof out, v, 6));
        v += 0.37;
    }
}
BENCHMARK(BM_FixedPoint);

void BM_ScanLine(benchmark::State& state)
{
    int page = 0, value = 0;
    char name[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(SScanf("Page12:some name, 345", "Page%d:%s, %d", &page, name, &value));
}
BENCHMARK(BM_ScanLine);
} // namespace
