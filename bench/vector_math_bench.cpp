// Throughput of the fast approximations over a block of inputs, with the library functions for reference.

#include "foundation/AM_VectorMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times one scalar function at a time over 1024 prepared inputs. runBlock takes the function as a
// template argument, so the compiler can inline it into the loop instead of calling through a
// pointer. A fast version and its library counterpart get the same range, which makes their
// figures comparable.
constexpr int kBlock = 1024;

// Inputs spread over a range, so the branch in dBToGain and the rounding split in fastExp2 see varied values.
std::vector<float> spread(float lo, float hi) {
    std::vector<float> v(kBlock);
    // 617 is odd and so shares no factor with 1024: each step from 0 to 1023 comes up once, in
    // scattered order (0, 617, 210, ...). For -21 to 21, i = 1 gives about 4.3.
    for (int i = 0; i < kBlock; ++i)
        v[i] = lo + (hi - lo) * static_cast<float>((i * 617) % kBlock) / kBlock;
    return v;
}

template <float (*Fn)(float)>
void runBlock(benchmark::State& state, float lo, float hi) {
    const std::vector<float> in = spread(lo, hi);
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i)
            out[i] = Fn(in[i]);
        // Together with the clobber below, this keeps the compiler from dropping the stores to
        // out.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

float libExp2(float y) { return std::exp2(y); }
float libLog2(float x) { return std::log2(x); }
// 0.05 is 1/20: -20 dB gives 10^-1 = 0.1.
float libDbToGain(float dB) { return std::pow(10.0f, dB * 0.05f); }

void BM_fastExp2(benchmark::State& s) { runBlock<AM_math::fastExp2>(s, -21.0f, 21.0f); }
void BM_libExp2(benchmark::State& s) { runBlock<libExp2>(s, -21.0f, 21.0f); }
void BM_fastLog2(benchmark::State& s) { runBlock<AM_math::fastLog2>(s, 1e-5f, 4.0f); }
void BM_libLog2(benchmark::State& s) { runBlock<libLog2>(s, 1e-5f, 4.0f); }
void BM_gainToDb(benchmark::State& s) { runBlock<AM_math::gainToDb>(s, 1e-5f, 4.0f); }
void BM_dBToGain(benchmark::State& s) { runBlock<AM_math::dBToGain>(s, -130.0f, 24.0f); }
void BM_libDbToGain(benchmark::State& s) { runBlock<libDbToGain>(s, -130.0f, 24.0f); }
void BM_NoteToFrequency(benchmark::State& s) { runBlock<AM_math::NoteToFrequency>(s, 0.0f, 127.0f); }

}  // namespace

BENCHMARK(BM_fastExp2);
BENCHMARK(BM_libExp2);
BENCHMARK(BM_fastLog2);
BENCHMARK(BM_libLog2);
BENCHMARK(BM_gainToDb);
BENCHMARK(BM_dBToGain);
BENCHMARK(BM_libDbToGain);
BENCHMARK(BM_NoteToFrequency);
