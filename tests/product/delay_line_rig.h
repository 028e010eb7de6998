#pragma once
// A small stand-in for the delay engine around one delay line: a test audio manager with a process-info record
// and modulation buffers, one QDXchannel with its memory assigned and reset, and a call runner that drives the
// line the way the engine does (set-up, per 16-sample frame: read, feedback, input stage, output stage; then the
// end-of-call update and the meter).

#include "AudioModulesFrame/test_audio_man.h"
#include "product/QDX_Routing.h"
#include "product/QDXchannel.h"
#include "support/process_rate.h"

#include <cmath>
#include <memory>
#include <vector>

namespace delaytest {

inline void setSampleRate(AM_ProcessInfo& info, float sampleRate)
{
    setProcessRate(info, sampleRate);
    info.tempo = 120.0;
    info.beatsPerBar = 4.0f;
}

// Process info with eight modulation buffers; buffer 0 stays zero as in the engine.
struct InfoRig {
    explicit InfoRig(float sampleRate = 48000.0f)
    {
        setSampleRate(info, sampleRate);
        info.modBuffers = modBuffers.data();
        info.modBufferCount = 8;
    }
    void setMod(int source, float value)
    {
        for (int i = 0; i < 16; ++i)
            modBuffers[static_cast<size_t>(source * 16 + i)] = value;
    }
    AM_ProcessInfo info{};
    std::vector<float> modBuffers = std::vector<float>(16 * 8, 0.0f);
};

// Records what the lines register.
struct RecordingOwner : QDX_LineOwner {
    void registerLine(int lineIndex, int voice, QDX_LineParams* p, QDX_LineVoice* r) override
    {
        ++calls;
        lastIndex = lineIndex;
        lastVoice = voice;
        params = p;
        record = r;
    }
    int calls = 0;
    int lastIndex = -1;
    int lastVoice = -1;
    QDX_LineParams* params = nullptr;
    QDX_LineVoice* record = nullptr;
};

struct LineRig {
    explicit LineRig(float sampleRate = 48000.0f)
    {
        setSampleRate(audioMan.info, sampleRate);
        audioMan.info.modBuffers = modRig.modBuffers.data();
        audioMan.info.modBufferCount = 8;
        line = std::make_unique<QDXchannel>(&audioMan, "QDXc1: DelayLine1", 0, &owner);
        memory = enginetest::assignMemory(line.get(), &audioMan.info);
        line->reset();
        params = line->getLineParams();
        voice = line->getLineVoice(0);
        // Plain delay by default: no filter, filter off the signal path, mono sum in.
        params->filter = 0;
        params->flow = 2;
        params->timeBase = 2;
    }

    AM_ProcessInfo& info() { return audioMan.info; }

    // One engine call of `frames` frames over in (mono, both channels) into outL/outR (added to their contents),
    // with the line's own output fed back at `feedbackGain`. Returns the line-output frames.
    std::vector<float> runCall(const float* in, float* outL, float* outR, int frames, float feedbackGain = 0.0f,
                               float wet = 1.0f)
    {
        const int n = 16 * frames;
        const float step = 1.0f / static_cast<float>(n);
        qdxLineSetupCall(params, voice, &info(), step, wet);
        const float dc = qdxDcBlockerCoefficient(&info());
        const QDX_InputStage input = qdxSelectInputStage(params->input, params->flow, voice);
        const QDX_OutputStage output = qdxSelectOutputStage(params->flow);
        std::vector<float> lineOut(static_cast<size_t>(n));
        for (int f = 0; f < frames; ++f) {
            float* x = lineOut.data() + 16 * f;
            float fb[16];
            qdxReadLine(voice, x, step);
            for (int i = 0; i < 16; ++i)
                fb[i] = feedbackGain * x[i];
            input(in + 16 * f, in + 16 * f, fb, voice, dc);
            output(outL + 16 * f, outR + 16 * f, x, voice);
        }
        qdxLineEndCall(voice, step);
        qdxLineMeter(voice);
        return lineOut;
    }

    // Runs `signal` through in calls of `frames` frames; returns the left output.
    std::vector<float> run(const std::vector<float>& signal, int frames = 4, float feedbackGain = 0.0f)
    {
        const size_t callSize = static_cast<size_t>(16 * frames);
        std::vector<float> in = signal;
        in.resize((in.size() + callSize - 1) / callSize * callSize, 0.0f);
        std::vector<float> outL(in.size(), 0.0f);
        std::vector<float> outR(in.size(), 0.0f);
        for (size_t pos = 0; pos < in.size(); pos += callSize)
            runCall(in.data() + pos, outL.data() + pos, outR.data() + pos, frames, feedbackGain);
        outL.resize(signal.size());
        return outL;
    }

    InfoRig modRig;
    enginetest::TestAudioMan audioMan;
    RecordingOwner owner;
    std::unique_ptr<QDXchannel> line;
    enginetest::Block memory;
    QDX_LineParams* params = nullptr;
    QDX_LineVoice* voice = nullptr;
};

inline std::vector<float> impulse(size_t length)
{
    std::vector<float> v(length, 0.0f);
    v[0] = 1.0f;
    return v;
}

inline std::vector<float> sine(float frequencyHz, float sampleRate, size_t length, float amplitude = 1.0f)
{
    std::vector<float> v(length);
    for (size_t i = 0; i < length; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * frequencyHz * static_cast<double>(i) /
                                                       sampleRate));
    return v;
}

inline size_t peakIndex(const std::vector<float>& v)
{
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}

inline double rms(const float* v, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

inline double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Magnitude of one frequency in a signal (a single DFT bin, not windowed: use whole periods or long signals).
inline double toneMagnitude(const float* v, size_t n, double frequencyHz, double sampleRate)
{
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 6.283185307179586 * frequencyHz * static_cast<double>(i) / sampleRate;
        re += v[i] * std::cos(phase);
        im += v[i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

// True when the float is a non-zero denormal, an infinity or not a number.
inline bool isBroken(float x)
{
    return !std::isfinite(x) || (x != 0.0f && std::fpclassify(x) == FP_SUBNORMAL);
}

} // namespace delaytest
