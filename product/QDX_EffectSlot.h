#pragma once
// The delay engine's two effect slots. Slot "12" processes the output frames of lines 1 and 2, slot "34" those
// of lines 3 and 4, in place inside the feedback loop. Each slot runs one of six effects chosen by its MXEffect
// value: "off", "SoftClip", "Decimate", "Phaser", "SideBand", "Filter". The set-up runs once per engine call;
// the effect function once per 16-sample frame on 32 samples (the slot's first line frame, then its second).
//
// Threads: audio thread; nothing allocates, locks or throws.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "product/QDX_LineFilter.h"
#include "product/QDX_ParamWord.h"

#include <cstddef>
#include <cstdint>

// A slot's 16 parameter values as the engine stores them (engine parameters 5..20 for slot "12", 21..36 for slot
// "34"): int32 for integer parameters. No pointers: fixed 64-byte layout.
struct QDX_EffectSlotParams {
    int32_t effect = 0;          // MXEffect 0..5
    float softClip = 25.0f;
    int32_t softClipSrc = 0;
    float softClipDepth = 0.0f;
    float decimate = 50.0f;
    int32_t decimateSrc = 0;
    float decimateDepth = 0.0f;
    float freqShift = 0.0f;
    int32_t freqSrc = 0;
    float freqDepth = 0.0f;
    float phase = 50.0f;         // PhaseC
    int32_t phaseSrc = 0;
    float phaseDepth = 0.0f;
    float phaseFeedback = 50.0f; // PhaseFB
    float hiPass = 0.0f;
    float loPass = 100.0f;
};
static_assert(sizeof(QDX_EffectSlotParams) == 16 * 4);
static_assert(offsetof(QDX_EffectSlotParams, loPass) == 15 * 4);

// Memory of one polyphase halfband path of the SideBand effect: input and section outputs over two samples.
struct QDX_HalfbandMemory {
    float in[2];   // x[n-1], x[n-2]
    float a1[2];   // branch A, first and second section outputs
    float a2[2];
    float b1[2];   // branch B
    float b2[2];
};

// One slot's record, in the engine's voice record. Plain floats: zeroed voice memory is a valid start.
struct QDX_EffectSlot {
    // SoftClip of the slot's two lines, each value in the order of the SIMD lanes that run it (line 1 branch A,
    // line 1 branch B, line 2 branch A, line 2 branch B): the up-sampler input (the same in both branches of a
    // line), the outputs of the up-sampler's first and second sections, the down-sampler inputs and the outputs of
    // its two sections.
    struct SoftClipMemory {
        float upIn[4];
        float upFirst[4];
        float upSecond[4];
        float downIn[4];
        float downFirst[4];
        float downSecond[4];
    } softClip;
    // SideBand, per line: the sine-path and cosine-path halfbands; one oscillator for both lines.
    QDX_HalfbandMemory sideBand[2][2];
    float oscPhase;
    float oscIncrement;
    // Modulated amounts of the call, 0..100.
    float softClipAmount;
    float decimateAmount;
    // Phaser: shared coefficient and feedback with increments; per line four stages of (input, output).
    float phaserCoeff;
    float phaserCoeffInc;
    float phaserFeedback;
    float phaserFeedbackInc;
    float phaserIn[2][4];
    float phaserOut[2][4];
    // Filter: the low-pass then the high-pass, both lines in each record.
    QDX_Biquad lowpass;
    QDX_Biquad highpass;
};

// Engine step 6: the set-up of the selected effect (modulated amount, coefficient and feedback ramps, oscillator
// increment or filter coefficients). clearRequest is the engine's; step = 1/N of the call. params may be the
// engine's live parameter block: each value the set-up uses is read once, as one whole word. Returns the effect
// number, clamped to 0..5.
inline int qdxEffectSlotSetup(const QDX_EffectSlotParams* params, QDX_EffectSlot* slot, const AM_ProcessInfo* info,
                              float step, int32_t clearRequest); // audio thread
// qdxEffectSlotSetup of an effect number 1..5 (the set-up "off" has nothing to do).
void qdxEffectSlotSetupEffect(int effect, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot,
                              const AM_ProcessInfo* info, float step, int32_t clearRequest); // audio thread
// qdxEffectSlotSetupEffect of an effect number 0..5, the amounts of SoftClip and Decimate worked out in place
// (they are only an amount each: the engine's call spares a call for them).
inline void qdxEffectSlotSetupNumber(int effect, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot,
                                     const AM_ProcessInfo* info, float step, int32_t clearRequest); // audio thread

// Engine step 7 (clear request): zeroes the SoftClip and SideBand memories and the oscillator phase.
void qdxEffectSlotClear(QDX_EffectSlot* slot); // audio thread

// Effect function: (32 samples: first line frame then second line frame, the slot's parameters, its record).
// The effect functions read their values from the record (the set-up put them there), never from the parameters.
using QDX_EffectFunction = void (*)(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);
inline constexpr int QDX_EffectCount = 6;
// The functions of the effect numbers. These leave the record as the next call starts from it (SoftClip flushes
// its memory as it stores it), so the last frame of a call runs them.
extern const QDX_EffectFunction qdxEffectFunctions[QDX_EffectCount];
// The same for the frames before a call's last one: SoftClip keeps its memory as it stands between those frames.
extern const QDX_EffectFunction qdxEffectFunctionsWithinCall[QDX_EffectCount];
// Clamped to 0..5.
inline QDX_EffectFunction qdxSelectEffect(int32_t effect) noexcept
{
    return qdxEffectFunctions[qdxClampIndex(effect, QDX_EffectCount)];
}

// SoftClip, its memory flushed (zero, denormal, infinite and NaN values as 0) as it is stored.
void fxSoftClip(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);
// SoftClip with its memory stored as it stands.
void fxSoftClipWithinCall(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);
void fxDecimate(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);
void fxPhaser(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);
void fxSideBand(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);
void fxFilter(float* frames, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot);

// The modulated amount of SoftClip and Decimate: value + source x depth, clamped to 0..100.
inline float qdxEffectAmount(const float& value, const int32_t& source, const float& depth,
                             const AM_ProcessInfo* info) noexcept
{
    const float x = qdxLoadParam(value) + qdxModValue(info, qdxLoadParam(source)) * qdxLoadParam(depth);
    return x > 100.0f ? 100.0f : (x >= 0.0f ? x : 0.0f);
}

inline void qdxEffectSlotSetupNumber(int effect, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot,
                                     const AM_ProcessInfo* info, float step, int32_t clearRequest)
{
    // SoftClip's memory needs no flush here: its last frame of every call stored it flushed.
    if (effect == 0) [[likely]]
        return;
    if (effect == 1)
        slot->softClipAmount = qdxEffectAmount(params->softClip, params->softClipSrc, params->softClipDepth, info);
    else if (effect == 2)
        slot->decimateAmount = qdxEffectAmount(params->decimate, params->decimateSrc, params->decimateDepth, info);
    else
        qdxEffectSlotSetupEffect(effect, params, slot, info, step, clearRequest);
}

inline int qdxEffectSlotSetup(const QDX_EffectSlotParams* params, QDX_EffectSlot* slot, const AM_ProcessInfo* info,
                              float step, int32_t clearRequest)
{
    const int effect = qdxClampIndex(qdxLoadParam(params->effect), QDX_EffectCount);
    if (effect != 0)
        qdxEffectSlotSetupEffect(effect, params, slot, info, step, clearRequest);
    return effect;
}
