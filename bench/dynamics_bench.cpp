// Cost of the dynamics module per 512-sample host block (eight sub-blocks of 64 samples, in place), per detector
// type, on a steady tone above the threshold; and the cost of a silent block.
//
// Needs the product library in the benchmark's link (QDX2_BENCH_PRODUCT marks that it is there).

#if defined(QDX2_BENCH_PRODUCT)

#include "product/QDXc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr int kSubBlock = 64;
constexpr float kRate = 48000.0f;

// Zeroed memory on a 16-byte boundary, owned for the length of one run. The size is rounded up to
// a multiple of 16, as aligned_alloc expects: 100 bytes become 112, and a request for 0 still gets
// 16.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t bytes)
        : data(static_cast<uint8_t*>(std::aligned_alloc(16, bytes == 0 ? 16 : (bytes + 15) & ~size_t{15})))
    {
        std::memset(data, 0, bytes == 0 ? 16 : (bytes + 15) & ~size_t{15});
    }
    ~AlignedBuffer() { std::free(data); }
    // A copy would free the same block twice.
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data;
};

// Builds the module by hand, without an engine around it: memory first, then parameters, then the
// run record. All of this happens before the timed loop, so only the copying of input and the
// callback are measured. The module keeps its state from one iteration to the next.
void runBlock(benchmark::State& state, int type, float amplitude)
{
    AM_ProcessInfo info{};
    info.sampleRate = kRate;
    info.invSampleRate = 1.0f / kRate;
    info.sampleRateD = kRate;
    info.invSampleRateD = 1.0 / kRate;
    // The channels lie one after the other: samples 0 to 63 are the first, 64 to 127 the second.
    alignas(16) float channels[2 * kSubBlock] = {};
    info.blockBuffer = channels;

    QDXc module(nullptr, "QDXc: QDXc1");
    AlignedBuffer data(static_cast<size_t>(module.getTotalDataSize()));
    AlignedBuffer stateMemory(static_cast<size_t>(module.getTotalStateSize()));
    uint8_t* dataPointer = data.data;
    uint8_t* statePointer = stateMemory.data;
    module.assignMemory(dataPointer, statePointer, &info);
    const AM_ParameterInfo* table = QDXc::parameterTable();
    for (int i = 0; i < QDXc_ParameterCount; ++i) {
        void* address = module.getParameterAddress(i);
        // The address is untyped, so the table's type decides whether the default is written as an
        // integer or a float; the wrong choice would store a meaningless bit pattern.
        if (table[i].type == k_integer)
            *static_cast<int32_t*>(address) = static_cast<int32_t>(table[i].defaultValue);
        else
            *static_cast<float*>(address) = table[i].defaultValue;
    }
    *static_cast<int32_t*>(module.getParameterAddress(QDXc_Type)) = type;
    *static_cast<float*>(module.getParameterAddress(QDXc_LowCut)) = 40.0f;

    AM_ModuleRunRecord record;
    record.voiceData = module.getVoiceData(0);
    record.state = module.getStateMemory();
    record.module = &module;
    record.callback = module.getProcessCallback(&info);

    std::vector<float> input(kBlock);
    // 512 samples hold about 4.7 periods of 440 Hz, so the tone jumps in phase each time the block
    // repeats.
    for (int i = 0; i < kBlock; ++i)
        input[static_cast<size_t>(i)] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / kRate);

    for (auto _ : state) {
        for (int offset = 0; offset < kBlock; offset += kSubBlock) {
            // The module writes its output over its input, so both channels are filled afresh
            // before each call; otherwise it would process its own result again.
            std::memcpy(channels, input.data() + offset, sizeof(float) * kSubBlock);
            std::memcpy(channels + kSubBlock, input.data() + offset, sizeof(float) * kSubBlock);
            int first = 0;
            // The callback counts in frames of 16 samples, so 64 samples are 4 frames.
            int count = kSubBlock / 16;
            record.callback(&first, &count, &record, &info);
        }
        benchmark::DoNotOptimize(channels);
        benchmark::ClobberMemory();
    }
    // A stereo pair counts as one item.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_DynamicsPeakFB(benchmark::State& s) { runBlock(s, 0, 0.5f); }
void BM_DynamicsRmsFB(benchmark::State& s) { runBlock(s, 1, 0.5f); }
void BM_DynamicsPeakFW(benchmark::State& s) { runBlock(s, 2, 0.5f); }
void BM_DynamicsRmsFW(benchmark::State& s) { runBlock(s, 3, 0.5f); }
void BM_DynamicsOther(benchmark::State& s) { runBlock(s, 4, 0.5f); }
// Same detector type as the PeakFB case, so the two differ only in the input level.
void BM_DynamicsSilent(benchmark::State& s) { runBlock(s, 0, 0.0f); }

BENCHMARK(BM_DynamicsPeakFB);
BENCHMARK(BM_DynamicsRmsFB);
BENCHMARK(BM_DynamicsPeakFW);
BENCHMARK(BM_DynamicsRmsFW);
BENCHMARK(BM_DynamicsOther);
BENCHMARK(BM_DynamicsSilent);

} // namespace

#endif
