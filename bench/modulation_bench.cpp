// Cost of the modulation sources per 512-sample host block (eight sub-blocks of 64 samples): the envelope while
// it loops (the busiest held state: segments rebuilt every pass) and the LFO for several waveforms with the fast
// slew on.
//
// Needs the product library in the benchmark's link (QDX2_BENCH_PRODUCT marks that it is there).

#if defined(QDX2_BENCH_PRODUCT)

#include "product/AM_MultiStage.h"
#include "product/AM_TessekLFO.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

// Runs one modulation module by itself and times its process callback. Bench supplies what the
// module works with: zeroed memory, a process-info record at 48 kHz and tempo 120, default
// parameters and a run record. Its constructor must finish before a benchmark changes parameters
// or sends a voice event. After that, block() calls the callback repeatedly, and the module's
// state carries on from one iteration to the next.
constexpr int kBlock = 512;
constexpr int kSubBlock = 64;
constexpr float kRate = 48000.0f;
constexpr int kBuffers = 4;

struct AlignedBuffer {
    // The size is rounded up to a multiple of the alignment for aligned_alloc: 20 bytes become (20
    // + 15) & ~15 = 32. A size of 0 still allocates 16 bytes.
    explicit AlignedBuffer(size_t bytes)
        : size((bytes + 15) & ~size_t{15}), data(static_cast<uint8_t*>(std::aligned_alloc(16, size ? size : 16)))
    {
        std::memset(data, 0, size ? size : 16);
    }
    ~AlignedBuffer() { std::free(data); }
    // A copy would free the same block twice.
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    // Must stay declared before data, whose initialiser reads it.
    size_t size;
    uint8_t* data;
};

// One module with its memory, its trigger bit set and a run record, on a private process-info record.
template <class Module>
struct Bench {
    AM_ProcessInfo info{};
    alignas(16) float modBuffers[kBuffers * 16] = {};
    int32_t modFlags[kBuffers] = {};
    Module& module;
    AlignedBuffer data;
    AlignedBuffer stateMemory;
    AM_ModuleRunRecord record{};

    explicit Bench(Module& m)
        : module(m), data(static_cast<size_t>(m.getTotalDataSize())),
          stateMemory(static_cast<size_t>(m.getTotalStateSize()))
    {
        info.sampleRate = kRate;
        info.invSampleRate = 1.0f / kRate;
        info.sampleRateD = kRate;
        info.invSampleRateD = 1.0 / kRate;
        info.tempo = 120.0;
        info.clockTempo = 120.0;
        // Points into this object's own array, as modFlags does below, so info is valid only while
        // this Bench lives.
        info.modBuffers = modBuffers;
        info.modBufferCount = kBuffers;
        info.modFlags = modFlags;
        info.triggerWords[0] = 1.0f;
        info.triggerWords[1] = 1.0f;
        int32_t triggerCounter = 1;
        module.receiveMessage(nullptr, AM_Message_AssignTriggerBitIndices, 0, &triggerCounter);
        AM_setTriggerWordBit(info.triggerWords, module.getFirstTriggerIndex(), true);
        uint8_t* dataPointer = data.data;
        uint8_t* statePointer = stateMemory.data;
        module.assignMemory(dataPointer, statePointer, &info);
        // The defaults go in before reset(), so the reset runs with them in place. Parameters
        // without a descriptor or an address are skipped, and other base types keep what they
        // hold.
        for (int i = 0; i < module.getNumParameters(false); ++i) {
            const AM_ParameterInfo* p = module.getParameterDescriptor(i);
            void* address = module.getParameterAddress(i);
            if (!p || !address)
                continue;
            if (p->baseType() == k_integer)
                *static_cast<int32_t*>(address) = static_cast<int32_t>(p->defaultValue);
            else if (p->baseType() == k_continuous)
                *static_cast<float*>(address) = p->defaultValue;
        }
        module.reset();
        record.voiceData = module.getVoiceData(0);
        record.state = module.getStateMemory();
        record.module = &module;
        record.callback = module.getProcessCallback(&info);
    }

    void block()
    {
        for (int done = 0; done < kBlock; done += kSubBlock) {
            // Eight passes of 4 groups make 32 groups per block, so a group stands for 512 / 32 =
            // 16 samples. first and count are set anew on each pass because the callback gets
            // their addresses.
            info.groupsDone += 4;
            int first = 0;
            int count = 4;
            record.callback(&first, &count, &record, &info);
        }
        benchmark::DoNotOptimize(modBuffers);
    }
};

void EnvelopeLooping(benchmark::State& state)
{
    AM_MultiStage envelope(nullptr, "MSEG1: MSEG1");
    Bench<AM_MultiStage> bench(envelope);
    envelope.setMarks(2, 1, 3); // loop between points 1 and 2
    *static_cast<int32_t*>(envelope.getParameterAddress(AM_MultiStage::kTimeUnit)) = AM_MultiStage::Sixteenth;
    envelope.voiceEvent(0, 1, 1.0f, 60.0f, &bench.info);
    for (auto _ : state)
        bench.block();
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(EnvelopeLooping);

void LfoWaveform(benchmark::State& state)
{
    AM_TessekLFO lfo(nullptr, "LFO1: Lfo1", 2);
    // Built before the two writes below, since its constructor would put the defaults back over
    // them.
    Bench<AM_TessekLFO> bench(lfo);
    *static_cast<int32_t*>(lfo.getParameterAddress(AM_TessekLFO::kWaveform)) = static_cast<int32_t>(state.range(0));
    *static_cast<int32_t*>(lfo.getParameterAddress(AM_TessekLFO::kSync)) = 2; // 1/16: several cycles a second
    for (auto _ : state)
        bench.block();
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(LfoWaveform)
    ->Arg(AM_TessekLFO::Sine)
    ->Arg(AM_TessekLFO::Triangle)
    ->Arg(AM_TessekLFO::RandomGlide)
    ->Arg(AM_TessekLFO::User);

} // namespace

#endif
