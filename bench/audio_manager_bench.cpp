// Throughput of the audio manager's block processing: the stereo path with its 16-sample latency (host blocks
// that are and are not multiples of 16), the path without block latency, and the MIDI event queue.

#include "AudioModulesFrame/AM_AudioManager.h"
#include "AudioModulesFrame/AM_CircuitObject.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// A module that scales its two channels, so the tree does a little real work per sample.
class ScaleModule : public AM_AudioObject {
public:
    explicit ScaleModule(AM_AudioMan* owner) : AM_AudioObject(owner, "Scale: Scale")
    {
        configure(AM_ModuleFlag_MidiListener, 0, 2, 0, 0);
    }
    int getVoiceDataSize() override { return 0; }
    int getStateSize() override { return 16; }
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo*) override { return run; }

    static void run(int* first, int* count, AM_ModuleRunRecord*, AM_ProcessInfo* info)
    {
        float* block = info->blockBuffer;
        for (int c = 0; c < 2; ++c)
            for (int i = *first * 16; i < (*first + *count) * 16; ++i)
                block[64 * c + i] *= 0.5f;
    }
};

class BenchProduct : public AM_AudioManager {
public:
    explicit BenchProduct(int modules) : AM_AudioManager(nullptr, 10, 0), moduleCount(modules) {}
    void createModules() override
    {
        for (int i = 0; i < moduleCount; ++i)
            addModule(new ScaleModule(this));
    }

private:
    int moduleCount;
};

struct Rig {
    explicit Rig(int frames, int modules = 4) : engine(modules), buffers(4, std::vector<float>(frames, 0.25f))
    {
        engine.setup();
        AM_ProcessInfo* info = engine.getProcessInfo();
        info->sampleRate = 48000.0f;
        info->invSampleRate = 1.0f / 48000.0f;
        info->sampleRateD = 48000.0;
        info->invSampleRateD = 1.0 / 48000.0;
        info->intSampleRate = 48000;
        engine.reset();
        info->inputs[0] = buffers[0].data();
        info->inputs[1] = buffers[1].data();
        info->outputs[0] = buffers[2].data();
        info->outputs[1] = buffers[3].data();
        info->frames = frames;
    }
    BenchProduct engine;
    std::vector<std::vector<float>> buffers;
};

void BM_StereoBlock(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    Rig rig(frames);
    for (auto _ : state) {
        rig.engine.process();
        benchmark::DoNotOptimize(rig.buffers[2][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_StereoBlock)->Arg(64)->Arg(100)->Arg(512)->Arg(2048);

void BM_BlockWithoutLatency(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    Rig rig(frames);
    rig.engine.setDebugFlag(1, 1);
    for (auto _ : state) {
        rig.engine.process();
        benchmark::DoNotOptimize(rig.buffers[2][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_BlockWithoutLatency)->Arg(512);

// 64 notes per block at descending offsets: the queue writes, the swap, the sort and the delivery.
void BM_BlockWithEvents(benchmark::State& state)
{
    const int frames = 512;
    Rig rig(frames);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            rig.engine.receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 1.0f, static_cast<uint32_t>(frames - 1 - 8 * i));
        rig.engine.process();
        benchmark::DoNotOptimize(rig.buffers[2][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_BlockWithEvents);

} // namespace
