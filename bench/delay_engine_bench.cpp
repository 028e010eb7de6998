// Cost of the delay engine over a 512-sample host block: the engine module alone (eight sub-blocks of 64
// samples through its process routine) with the default set-up and with every stage busy, and the whole product
// engine (block latency, parameter manager, MIDI manager, envelopes, LFOs, delay engine) per host block.
#include "product/QDX2_AudioMan.h"
#include "product/QDXmain.h"
#include "tests/product/engine_scenes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int kHostBlock = 512;

// The product engine set up as a host would (the default scene of the shared engine scenes), with direct access
// to its delay engine module.
class BenchEngine
{
  public:
    BenchEngine() : scene(engine_scenes::Scene::Default), engine(&scene.get())
    {
        delay = dynamic_cast<QDXmain*>(engine->getModuleByName("QDX2"));
        run.voiceData = delay->getVoiceData(0);
        run.state = delay->getStateMemory();
        run.module = delay;
        run.callback = processDelayEngine;

        std::mt19937 generator(1);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (float& x : input[c])
                x = u(generator);
    }

    // Every stage at work: SoftClip and Phaser in the slots, both dynamics units, the user matrix, Linear
    // feedback and band-pass line filters.
    void busy()
    {
        QDXmainParams& p = delay->getState()->params;
        p.slot[0].effect = 1;
        p.slot[1].effect = 3;
        p.dynamics[0].mode = 1;
        p.dynamics[0].target = 3;
        p.dynamics[1].mode = 2;
        p.dynamics[1].target = 1;
        p.matrix = 6;
        p.feedbackMode = 1;
        p.masterFeedback = 60.0f;
        for (int i = 0; i < QDX_NumLines; ++i)
        {
            QDX_LineParams* line = delay->getLine(i)->getLineParams();
            line->filter = 2;
            line->feedback[(i + 1) % QDX_NumLines] = 50.0f;
            line->milliSec = 120.0f + 37.0f * i;
            line->timeBase = 2;
        }
    }

    // Every line's cutoff moved a little before each 64 samples, as a modulated filter moves it: each span's set-up
    // then designs the filters again and finds anew how far the loops can grow.
    void moveCutoffs() { moving = true; }

    // The host's blocks of 16 samples: each 64 samples run as four calls of one frame, and the Phaser's centre moves
    // at each call (its set-up then ramps anew, and each call finds again how far the loops can grow).
    void smallBlocks() { framesPerCall = 1; }

    // One host block through the delay engine module alone, as its circuit calls it.
    void engineBlock()
    {
        AM_ProcessInfo* info = engine->getProcessInfo();
        float* block = info->blockBuffer;
        for (int at = 0; at < kHostBlock; at += 64)
        {
            for (int i = 0; i < 64; ++i)
            {
                block[i] = input[0][at + i];
                block[64 + i] = input[1][at + i];
            }
            if (moving)
                for (int i = 0; i < QDX_NumLines; ++i)
                    delay->getLine(i)->getLineParams()->cutoff = 100.0f + static_cast<float>((at / 64 + i) % 7);
            for (int first = 0; first < 4; first += framesPerCall)
            {
                if (framesPerCall < 4)
                    delay->getState()->params.slot[1].phase = 40.0f + static_cast<float>((at / 16 + first) % 5);
                int from = first;
                int count = framesPerCall;
                processDelayEngine(&from, &count, &run, info);
            }
            benchmark::DoNotOptimize(block[0]);
        }
    }

    // One host block through the whole product engine.
    void productBlock()
    {
        AM_ProcessInfo* info = engine->getProcessInfo();
        info->frames = kHostBlock;
        info->inputs[0] = input[0];
        info->inputs[1] = input[1];
        info->outputs[0] = output[0];
        info->outputs[1] = output[1];
        engine->process();
        benchmark::DoNotOptimize(output[0][0]);
    }

  private:
    engine_scenes::SceneEngine scene;
    QDX2_AudioMan* engine;
    QDXmain* delay = nullptr;
    AM_ModuleRunRecord run;
    bool moving = false;
    int framesPerCall = 4;
    float input[2][kHostBlock] = {};
    float output[2][kHostBlock] = {};
};

void BM_DelayEngineDefault(benchmark::State& state)
{
    BenchEngine bench;
    for (auto _ : state)
        bench.engineBlock();
    state.SetItemsProcessed(state.iterations() * kHostBlock);
}
BENCHMARK(BM_DelayEngineDefault);

void BM_DelayEngineAllStages(benchmark::State& state)
{
    BenchEngine bench;
    bench.busy();
    for (auto _ : state)
        bench.engineBlock();
    state.SetItemsProcessed(state.iterations() * kHostBlock);
}
BENCHMARK(BM_DelayEngineAllStages);

void BM_DelayEngineAllStagesMoving(benchmark::State& state)
{
    BenchEngine bench;
    bench.busy();
    bench.moveCutoffs();
    for (auto _ : state)
        bench.engineBlock();
    state.SetItemsProcessed(state.iterations() * kHostBlock);
}
BENCHMARK(BM_DelayEngineAllStagesMoving);

void BM_DelayEngineAllStagesMovingSmallBlocks(benchmark::State& state)
{
    BenchEngine bench;
    bench.busy();
    bench.moveCutoffs();
    bench.smallBlocks();
    for (auto _ : state)
        bench.engineBlock();
    state.SetItemsProcessed(state.iterations() * kHostBlock);
}
BENCHMARK(BM_DelayEngineAllStagesMovingSmallBlocks);

void BM_ProductEngineBlock(benchmark::State& state)
{
    BenchEngine bench;
    for (auto _ : state)
        bench.productBlock();
    state.SetItemsProcessed(state.iterations() * kHostBlock);
}
BENCHMARK(BM_ProductEngineBlock);

} // namespace
