// One delay line over a 512-sample block, run the way the delay engine runs it: eight calls of four 16-sample
// frames, each call with the time-base and filter set-up, per frame the tap read, self-feedback, the input stage
// (filter in the feedback path) and the output stage, then the end-of-call update and the meter.

#include "product/QDX_Routing.h"
#include "product/QDXchannel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct BenchLine {
    explicit BenchLine(int timeBase, int filter)
        : ring(QDXchannel::kBaseRingSize, 0.0f)
    {
        info.sampleRate = 48000.0f;
        info.invSampleRate = 1.0f / 48000.0f;
        info.sampleRateD = 48000.0;
        info.invSampleRateD = 1.0 / 48000.0;
        info.tempo = 120.0;
        info.modBuffers = modBuffers.data();
        info.modBufferCount = 4;
        voice.ring = ring.data();
        voice.mask = QDXchannel::kBaseRingSize - 1u;
        voice.maxDelay = static_cast<float>(QDXchannel::kBaseRingSize - 3u);
        voice.minDelay = 17.0f;
        voice.clearRequest = 1;
        params.timeBase = timeBase;
        params.filter = filter;
        params.flow = 1;
        params.input = 2;
        params.resonance = 40.0f;
        params.cutoff = 100.0f;
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }

    void runBlock()
    {
        constexpr int frames = 4;
        constexpr float step = 1.0f / (16.0f * frames);
        const float dc = qdxDcBlockerCoefficient(&info);
        for (int call = 0; call < 512; call += 16 * frames) {
            qdxLineSetupCall(&params, &voice, &info, step, 0.5f);
            const QDX_InputStage input = qdxSelectInputStage(params.input, params.flow, &voice);
            const QDX_OutputStage output = qdxSelectOutputStage(params.flow);
            for (int f = 0; f < frames; ++f) {
                const int at = call + 16 * f;
                float x[16];
                float fb[16];
                qdxReadLine(&voice, x, step);
                for (int i = 0; i < 16; ++i)
                    fb[i] = 0.7f * x[i];
                input(in.data() + at, in.data() + at, fb, &voice, dc);
                output(outL.data() + at, outR.data() + at, x, &voice);
            }
            qdxLineEndCall(&voice, step);
            qdxLineMeter(&voice);
        }
    }

    AM_ProcessInfo info{};
    std::vector<float> modBuffers = std::vector<float>(16 * 4, 0.0f);
    std::vector<float> ring;
    std::vector<float> in = std::vector<float>(512);
    std::vector<float> outL = std::vector<float>(512, 0.0f);
    std::vector<float> outR = std::vector<float>(512, 0.0f);
    QDX_LineParams params;
    QDX_LineVoice voice{};
};

void BM_DelayLineBlock(benchmark::State& state)
{
    BenchLine line(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        line.runBlock();
        benchmark::DoNotOptimize(line.outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

} // namespace

// (TimeBase, Filter): synced with the lowpass; milliseconds with the bandpass; note with the filter bypassed.
BENCHMARK(BM_DelayLineBlock)->Args({0, 1})->Args({2, 2})->Args({4, 0});
