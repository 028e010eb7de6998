#pragma once
// AM_TessekLFO: the low-frequency oscillator, a modulation source with nine waveforms (sine, triangle, two saws,
// two squares, random hold, random glide, user steps). Its rate is synchronised to the tempo or free; it has
// phase offset, rate and amplitude with modulation inputs, a fade-in delay, two slew settings, a step sequence of
// up to 32 steps, and restart on gate or every N bars. It writes one value per 4 samples into its modulation
// buffer and does nothing while no modulation assignment uses it.
//
// Variants: 0 (13 parameters, restart every N bars), 1 (18 parameters, restart "free" or "gate"), 2 (18
// parameters, restart "gate", "free" or every 1..32 bars). The product uses variant 2.
//
// Owns nothing outside the engine memory block. The Steps data block comes from presets and states: the steps
// are clamped to -1..1 and the step count and index are kept within the 32 steps.
//
// Threads: set-up and parameter changes on the thread that sets the instance up or loads a state; voice events
// and the process routine on the audio thread.

#include "AudioModulesFrame/AM_AudioObject.h"

#include <cstdint>

inline constexpr int AM_LfoMaxSteps = 32;

// Shared by all voices; the parameters' values live here.
struct AM_TessekLFOState {
    int32_t sync;           // -3..23: free rates, then note values
    int32_t restart;
    int32_t waveform;       // AM_TessekLFO::Waveform
    float phase;            // 0..100
    int32_t bufferIndex;    // the module's modulation buffer
    float valueMeter;
    float rate;             // 0..200, 100 = the nominal rate
    float amplitude;        // 0..100
    int32_t slew;           // 0 off, 1 fast, 2 slow
    float fastSlew;         // filter coefficients for the current sample rate
    float slowSlew;
    int32_t variant;
    float delay;            // 0..100: fade-in time
    float depthModDepth;    // 0..100
    int32_t depthModSource; // modulation-buffer index, 0 = none
    float freqModDepth;     // -100..100
    int32_t freqModSource;  // modulation-buffer index, 0 = none
    float* triggerWord;     // the trigger word holding the module's trigger bit (null: none)
    uint32_t triggerMask;
    float steps[AM_LfoMaxSteps];
    int32_t numSteps;       // 2..32
    float runningMeter;
    int32_t userWaveMode;   // 0 steps, 1 lines
    float stepEditMeter;
    int32_t groupsDoneCopy;
};

// What the process routine makes of the parameters, the tempo, the sample rate, the frequency modulation and the
// call length, kept from the last call together with all of these (compared bit for bit): made again only when one
// of them differs. groups 0 marks it empty.
struct AM_TessekLFOPlan {
    // The parameter words the plan is made of, as read when it was made.
    enum Word { kSync, kWaveform, kPhase, kRate, kAmplitude, kSlew, kFastSlew, kSlowSlew, kFreqModDepth, kWordCount };
    uint32_t words[kWordCount];
    uint32_t fmSource;      // the frequency-modulation value (from whichever buffer), as bits
    uint32_t sampleRate;
    int32_t groups;
    uint64_t clockTempo;
    uint64_t tempo;
    double step;            // phase step per value
    double advance;         // cycles per call
    double phaseOffset;     // phase / 100
    float amplitude;        // amplitude / 100
    float slewCoefficient;  // the filter coefficient in use, 0..1
    int32_t slewOn;
    int32_t waveform;       // 0..8
};

struct AM_TessekLFOVoice {
    double total;       // cycles run since the last restart
    float fadeIn;       // 0..1
    int32_t barCounter;
    float lastOutput;
    float slewG;
    float slewI;
    float randA;        // also the current step value
    float randB;        // also the previous step value
    int32_t stepIndex;
    int32_t slewRestart;
    AM_TessekLFOPlan plan;
};

class AM_TessekLFO : public AM_AudioObject {
public:
    enum Waveform : int32_t {
        Sine = 0,
        Triangle,
        SawUp,
        SawDown,
        SquareHiLo,
        SquareLoHi,
        RandomHold,
        RandomGlide,
        User
    };
    enum Parameter : int {
        kSync = 0,
        kRestart,
        kWaveform,
        kPhase,
        kValueMeter,
        kRate,
        kAmplitude,
        kSlewRate,
        kNumSteps,
        kSteps,
        kRunning,
        kUserWaveMode,
        kUseStepEdit,
        kDelay,
        kDepthModSource,
        kDepthModDepth,
        kFreqModSource,
        kFreqModDepth,
        kParameterCount
    };

    // name: "LFO1: Lfo1" and the like; variant 0, 1 or 2 (others are taken as 2).
    AM_TessekLFO(AM_AudioMan* audioMan, const char* name, int variant);

    int getVoiceDataSize() override;
    int getStateSize() override;
    // Buffer index, variant, trigger bit; clears the steps.
    void initState(AM_ProcessInfo* info) override;
    // Slew coefficients for the current sample rate; every voice starts again with new random values.
    void reset() override;
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    void* getParameterAddress(int localIndex) override;
    // Waveform sets the step-edit meter; Steps clamps the 32 steps to -1..1.
    void parameterChanged(int* localIndex, float* value, float* extra) override;
    // gate 1: restarts when the restart value means "gate"; always starts the fade-in again. Audio thread.
    int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info) override;
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;
    void getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out) override;

    int getVariant() const { return variant; }
    // The restart value that means "gate": -2 (none) for variant 0, 1 for variant 1, -1 for variant 2.
    int gateRestartValue() const;
    AM_TessekLFOState* getState() const { return reinterpret_cast<AM_TessekLFOState*>(stateMemory); }
    AM_TessekLFOVoice* getVoice(int voice) const;

    // Cycles per quarter note of sync values 0..23; for -3..-1 the rate in Hz. 0 outside -3..23.
    static double syncRate(int sync);

    // audio thread
    static void processLfo(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);

private:
    // The work of processLfo once its source is in use (kept out of line: an idle LFO's call stays short).
    static void runLfo(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);

    int variant;
};

// A value in [-1, 1) from the process-wide noise words that the LFOs share with the script language's "rand" and
// the editor (AM_drawNoiseWord). Lock-free; any thread.
float AM_sharedNoise() noexcept;
