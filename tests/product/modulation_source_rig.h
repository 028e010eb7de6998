#pragma once
// A bench for one modulation source: the module in a test audio manager's host, numbered and given memory, its
// parameters at their defaults (as the parameter manager leaves them), its trigger bit set, and a run record that
// calls its process routine sub-block by sub-block. Each value it writes stands for 4 samples.

#include "AudioModulesFrame/test_audio_man.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace modtest {

inline constexpr int kBuffers = 8;
inline constexpr int kSubBlock = 64; // samples per sub-block
inline constexpr int kValuesPerSubBlock = 16;

template <class Module>
struct SourceRig {
    enginetest::TestAudioMan engine;
    Module* module = nullptr;
    std::unique_ptr<Module> owner;
    enginetest::Block memory;
    float modBuffers[kBuffers * 16] = {};
    int32_t modFlags[kBuffers] = {};
    AM_ModuleRunRecord record{};
    long samplesRun = 0; // samples processed since construction

    template <class... Extra>
    explicit SourceRig(float sampleRate, Extra... extra)
    {
        module = new Module(&engine, "SRC1: Src1", extra...);
        owner.reset(module);
        module->setHost(engine.host());
        enginetest::numberModules(engine);
        AM_ProcessInfo& info = engine.info;
        info.sampleRate = sampleRate;
        info.invSampleRate = 1.0f / sampleRate;
        info.sampleRateD = sampleRate;
        info.invSampleRateD = 1.0 / sampleRate;
        info.intSampleRate = static_cast<int32_t>(sampleRate);
        info.tempo = 120.0;
        info.clockTempo = 120.0;
        info.beatsPerBar = 4.0f;
        info.modBuffers = modBuffers;
        info.modBufferCount = kBuffers;
        info.modFlags = modFlags;
        info.triggerWords[0] = 1.0f;
        info.triggerWords[1] = 1.0f;
        memory = enginetest::assignMemory(module, &info);
        for (int i = 0; i < module->getNumParameters(false); ++i) {
            const AM_ParameterInfo* p = module->getParameterDescriptor(i);
            void* address = module->getParameterAddress(i);
            if (!p || !address)
                continue;
            if (p->baseType() == k_integer)
                *static_cast<int32_t*>(address) = static_cast<int32_t>(p->defaultValue);
            else if (p->baseType() == k_continuous)
                *static_cast<float*>(address) = p->defaultValue;
        }
        setInUse(true);
        module->reset();
        record.voiceData = module->getVoiceData(0);
        record.state = module->getStateMemory();
        record.module = module;
        record.callback = module->getProcessCallback(&info);
        record.stateWord = AM_RunState_Active;
    }

    AM_ProcessInfo& info() { return engine.info; }
    int buffer() const { return module->getFirstTriggerIndex(); }
    float* out() { return modBuffers + buffer() * 16; }
    void setInUse(bool on) { AM_setTriggerWordBit(engine.info.triggerWords, module->getFirstTriggerIndex(), on); }

    template <class T>
    void set(int parameter, T value)
    {
        *static_cast<T*>(module->getParameterAddress(parameter)) = value;
    }

    // One call of the process routine over groups [first, first + count) of the current sub-block.
    void call(int first, int count)
    {
        int f = first;
        int n = count;
        record.callback(&f, &n, &record, &engine.info);
    }

    // One whole sub-block of 64 samples: the values it wrote.
    std::vector<float> subBlock()
    {
        engine.info.groupsDone += 4;
        call(0, 4);
        samplesRun += kSubBlock;
        return std::vector<float>(out(), out() + kValuesPerSubBlock);
    }

    // At least the given number of samples, in whole sub-blocks: one value per 4 samples.
    std::vector<float> run(long samples)
    {
        std::vector<float> values;
        for (long done = 0; done < samples; done += kSubBlock) {
            const std::vector<float> block = subBlock();
            values.insert(values.end(), block.begin(), block.end());
        }
        return values;
    }
};

// Sample offset (from the start of the run) of the first value that satisfies the predicate, or -1.
template <class Predicate>
long firstSample(const std::vector<float>& values, Predicate predicate)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (predicate(values[i]))
            return static_cast<long>(i) * 4;
    return -1;
}

inline bool allFinite(const std::vector<float>& values)
{
    for (float v : values)
        if (!std::isfinite(v) || (v != 0.0f && std::fabs(v) < 1.17549435e-38f))
            return false;
    return true;
}

} // namespace modtest
