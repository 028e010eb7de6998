#pragma once
// The delay engine's two dynamics units. Each compresses ("PeakComp") or maximises ("Maximize") one of four
// signals ("Dry", lines "1+2", lines "3+4", "Mix"), its detector fed from one of the same four, and reports its
// gain reduction on a meter parameter. Per call the engine fills a unit's four call slots (pre-mix detector copy
// and gain stage, post-mix detector copy and gain stage); per 16-sample frame it calls, at the pre-mix point and
// again at the post-mix point: unit 1 copy, unit 1 gain, unit 2 copy, unit 2 gain. Empty slots hold a function
// that does nothing, so the frame loop never tests them.
//
// Threads: audio thread; nothing allocates, locks or throws.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "product/QDX_LineFilter.h"

#include <cstddef>
#include <cstdint>

// A unit's 10 parameter values as the engine stores them (engine parameters 38..47 and 48..57). No pointers.
struct QDX_DynamicsParams {
    int32_t mode = 0;          // 0 "Bypass", 1 "PeakComp", 2 "Maximize"
    int32_t peakSource = 0;    // 0 "Dry", 1 "1+2", 2 "3+4", 3 "Mix"
    int32_t target = 0;        // same values
    int32_t link = 0;          // 0 or 1
    float threshold = -12.0f;  // dB, -96..0
    float compression = 5.0f;  // 0..10, ratio 2^compression; 10 limits
    float attack = 3.0f;       // 0..10: 2^value - 1 ms
    float release = 7.0f;      // 0..12: 2^value - 1 ms
    float gainReduction = 0.0f; // meter, 0..36 dB, written by the unit
    float output = 0.0f;       // -24..24
};
static_assert(sizeof(QDX_DynamicsParams) == 10 * 4);
static_assert(offsetof(QDX_DynamicsParams, gainReduction) == 8 * 4);

// The values a gain stage derives from its parameters and the sample rate (powers, exponentials, logarithms),
// kept with the inputs they came from and computed again only when one of those changes.
struct QDX_DynamicsCoefficients {
    int32_t valid;         // 0 in zeroed voice memory: nothing computed yet
    uint32_t inputs[7];    // bit patterns of the inputs, and the kind of stage
    float slope;           // c
    float knee;            // h = threshold - 6
    float attack;          // follower coefficients
    float release;
    float outputGain;
    float powerCoefficient; // Maximize's power smoothing
};

// One unit's record, in the engine's voice record. Zeroed voice memory is a valid start.
struct QDX_DynamicsUnit {
    int32_t resetRequest;  // when set at the start of a gain-stage call: envelopes and powers zeroed
    float envelope[2];
    float power[2];        // smoothed powers of Maximize
    float detector[2][16]; // left and right detector frames
    QDX_DynamicsCoefficients coefficients;
};

// A copy or gain slot: (left frame, right frame, unit parameters, unit record, process info).
using QDX_DynamicsFunction = void (*)(float* left, float* right, QDX_DynamicsParams* params, QDX_DynamicsUnit* unit,
                                      const AM_ProcessInfo* info);

// The four call slots of a unit for one call, and the frames they read.
struct QDX_DynamicsCalls {
    QDX_DynamicsFunction preCopy;
    QDX_DynamicsFunction preGain;
    QDX_DynamicsFunction postCopy;
    QDX_DynamicsFunction postGain;
    int32_t source; // detector signal 0..3 (clamped)
    int32_t target; // target signal 0..3 (clamped)
};

void qdxDynamicsNone(float* left, float* right, QDX_DynamicsParams* params, QDX_DynamicsUnit* unit,
                     const AM_ProcessInfo* info);
// Copies the 16 left and right source samples into the unit's detector frames.
void qdxDetectorCopy(float* left, float* right, QDX_DynamicsParams* params, QDX_DynamicsUnit* unit,
                     const AM_ProcessInfo* info);
// Feed-forward peak compressor on the target frames, detecting from the detector frames.
void compPeakComp(float* left, float* right, QDX_DynamicsParams* params, QDX_DynamicsUnit* unit,
                  const AM_ProcessInfo* info);
// Feedback RMS compressor with automatic make-up; detects its own output. The gain is computed once per group of
// 4 samples (from the envelope as the group starts) and held for the group.
void compMaximize(float* left, float* right, QDX_DynamicsParams* params, QDX_DynamicsUnit* unit,
                  const AM_ProcessInfo* info);

// The static gain curve in dB for a level in dB (knee from threshold - 12 to threshold, slope c above).
float qdxDynamicsGainComputer(float levelDb, float threshold, float slope) noexcept;

// Engine step 6: fills the slots from CompMode, CompPeakSource and CompTarget (see the class comment). Inline: the
// engine runs it in every call where the unit works.
inline void qdxDynamicsSetup(const QDX_DynamicsParams* params, QDX_DynamicsCalls* calls) noexcept // audio thread
{
    calls->preCopy = qdxDynamicsNone;
    calls->preGain = qdxDynamicsNone;
    calls->postCopy = qdxDynamicsNone;
    calls->postGain = qdxDynamicsNone;
    calls->source = qdxClampIndex(params->peakSource, 4);
    calls->target = qdxClampIndex(params->target, 4);
    const int mode = qdxClampIndex(params->mode, 3);
    if (mode == 0)
        return;
    QDX_DynamicsFunction gain = mode == 1 ? compPeakComp : compMaximize;
    (calls->target == 3 ? calls->postGain : calls->preGain) = gain;
    if (mode == 1)
        (calls->source == 3 ? calls->postCopy : calls->preCopy) = qdxDetectorCopy;
}

// The left and right frames of a signal value: 0 "Dry" and 3 "Mix" the engine's in-place pair at the frame,
// 1 the frames of lines 1 and 2, 2 those of lines 3 and 4 (lineOut holds the four line frames one after another).
inline void qdxDynamicsFrames(int32_t signal, float* pairL, float* pairR, float* lineOut, float** left,
                              float** right) noexcept
{
    // Only 1 and 2 name line frames; every other value (0, 3, and what clamps to them) names the pair. Without
    // branches: the engine finds four of these in every call where a unit works.
    const bool lineFrames = signal == 1 || signal == 2;
    float* const lineL = lineOut + (signal == 2 ? 32 : 0);
    *left = lineFrames ? lineL : pairL;
    *right = lineFrames ? lineL + 16 : pairR;
}
