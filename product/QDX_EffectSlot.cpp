#include "product/QDX_EffectSlot.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDX_ParamWord.h"

#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

// Coefficients of the two allpass branches of the polyphase halfband pair.
constexpr float kBranchA1 = 0.12073212f;
constexpr float kBranchA2 = 0.66320205f;
constexpr float kBranchB1 = 0.39036217f;
constexpr float kBranchB2 = 0.8907868f;

constexpr float kClipLimit = 1.2471f; // the clip polynomial's maximum
constexpr float kSoftClipOutputGain = 0.80186033f;

template <typename Array>
void flushAll(Array& values)
{
    for (float& v : values)
        qdxFlush(v);
}

void flushHalfband(QDX_HalfbandMemory& m)
{
    flushAll(m.in);
    flushAll(m.a1);
    flushAll(m.a2);
    flushAll(m.b1);
    flushAll(m.b2);
}

void flushSideBand(QDX_EffectSlot* slot)
{
    for (auto& line : slot->sideBand)
        for (QDX_HalfbandMemory& m : line)
            flushHalfband(m);
    if (!(slot->oscPhase >= 0.0f && slot->oscPhase <= kTwoPi))
        slot->oscPhase = 0.0f;
}

void flushPhaser(QDX_EffectSlot* slot)
{
    qdxFlush(slot->phaserCoeff);
    qdxFlush(slot->phaserFeedback);
    for (int line = 0; line < 2; ++line) {
        flushAll(slot->phaserIn[line]);
        flushAll(slot->phaserOut[line]);
    }
}

// The heavier set-ups are kept out of line, so the common ones need no saved registers.
[[gnu::noinline]] void setupPhaser(const QDX_EffectSlotParams* p, QDX_EffectSlot* slot, const AM_ProcessInfo* info,
                                   float step)
{
    float a = qdxModValue(info, qdxLoadParam(p->phaseSrc)) * qdxLoadParam(p->phaseDepth) +
              qdxLoadParam(p->phase) * 1.3f + 24.0f;
    a = (std::fabs(a - 24.0f) + 184.0f - std::fabs(a - 160.0f)) * 0.5f; // a clamped to 24..160
    float w = kTwoPi * AM_math::NoteToFrequency(a) * info->invSampleRate;
    if (!(w <= 0.999f))
        w = 0.999f;
    flushPhaser(slot);
    const float target = std::tan(w) - 1.0f;
    slot->phaserCoeffInc = (target - slot->phaserCoeff) * step;
    slot->phaserFeedbackInc = (qdxLoadParam(p->phaseFeedback) * 0.0089f - slot->phaserFeedback) * step;
}

[[gnu::noinline]] void setupSideBand(const QDX_EffectSlotParams* p, QDX_EffectSlot* slot, const AM_ProcessInfo* info)
{
    flushSideBand(slot);
    const float shift =
        10.0f * (qdxLoadParam(p->freqShift) + qdxModValue(info, qdxLoadParam(p->freqSrc)) * qdxLoadParam(p->freqDepth));
    slot->oscIncrement = (shift + info->sampleRate * (kPi / 2.0f)) * info->invSampleRate;
}

[[gnu::noinline]] void setupFilter(const QDX_EffectSlotParams* p, QDX_EffectSlot* slot, const AM_ProcessInfo* info,
                                   float step, int32_t clear)
{
    setLowpass6dB(qdxLoadParam(p->loPass) + 50.0f, 0.0f, &slot->lowpass, info, clear, step);
    setHighpass6dB(qdxLoadParam(p->hiPass) + 24.0f, 0.0f, &slot->highpass, info, clear, step);
}

void fxOff(float*, const QDX_EffectSlotParams*, QDX_EffectSlot*) {}

// The halfband low-pass of the SideBand paths at the full rate: sections y[n] = c (x[n] - y[n-2]) + x[n-2],
// H = (A[n] + B[n-1]) / 2.
inline float halfband(QDX_HalfbandMemory& m, float x)
{
    const float a1 = kBranchA1 * (x - m.a1[1]) + m.in[1];
    const float a2 = kBranchA2 * (a1 - m.a2[1]) + m.a1[1];
    const float b1 = kBranchB1 * (x - m.b1[1]) + m.in[1];
    const float b2 = kBranchB2 * (b1 - m.b2[1]) + m.b1[1];
    const float h = 0.5f * (a2 + m.b2[0]);
    m.in[1] = m.in[0];
    m.in[0] = x;
    m.a1[1] = m.a1[0];
    m.a1[0] = a1;
    m.a2[1] = m.a2[0];
    m.a2[0] = a2;
    m.b1[1] = m.b1[0];
    m.b1[0] = b1;
    m.b2[1] = m.b2[0];
    m.b2[0] = b2;
    return h;
}

} // namespace

void qdxEffectSlotSetupEffect(int effect, const QDX_EffectSlotParams* params, QDX_EffectSlot* slot,
                              const AM_ProcessInfo* info, float step, int32_t clearRequest)
{
    // SoftClip's memory needs no flush here: its last frame of every call stored it flushed.
    switch (effect) {
    case 1:
        slot->softClipAmount = qdxEffectAmount(params->softClip, params->softClipSrc, params->softClipDepth, info);
        break;
    case 2:
        slot->decimateAmount = qdxEffectAmount(params->decimate, params->decimateSrc, params->decimateDepth, info);
        break;
    case 3: setupPhaser(params, slot, info, step); break;
    case 4: setupSideBand(params, slot, info); break;
    case 5: setupFilter(params, slot, info, step, clearRequest); break;
    default: break;
    }
}

void qdxEffectSlotClear(QDX_EffectSlot* slot)
{
    slot->softClip = QDX_EffectSlot::SoftClipMemory{};
    for (auto& line : slot->sideBand)
        for (QDX_HalfbandMemory& m : line)
            m = QDX_HalfbandMemory{};
    slot->oscPhase = 0.0f;
}

// The slot's two lines run side by side in four SIMD lanes: (line 1 branch A, line 1 branch B, line 2 branch A,
// line 2 branch B). Each lane does the same operations in the same order as the one-line form would, so the
// result is identical. With flushMemory the memory is stored as the next call's set-up would have it: zero,
// denormal, infinite and NaN values as 0 (flushed in the registers, so nothing is read back from memory).
namespace {

template <bool flushMemory>
void softClipFrames(float* frames, QDX_EffectSlot* slot)
{
    const __m128 drive = _mm_set1_ps(1.2471f + 0.08f * slot->softClipAmount);
    QDX_EffectSlot::SoftClipMemory& m = slot->softClip;
    // Up-sampling: the two phases from branch A and branch B; down-sampling with the branches swapped.
    const __m128 up1 = _mm_setr_ps(kBranchA1, kBranchB1, kBranchA1, kBranchB1);
    const __m128 up2 = _mm_setr_ps(kBranchA2, kBranchB2, kBranchA2, kBranchB2);
    const __m128 down1 = _mm_setr_ps(kBranchB1, kBranchA1, kBranchB1, kBranchA1);
    const __m128 down2 = _mm_setr_ps(kBranchB2, kBranchA2, kBranchB2, kBranchA2);
    __m128 upIn = _mm_loadu_ps(m.upIn);
    __m128 upFirst = _mm_loadu_ps(m.upFirst);
    __m128 upSecond = _mm_loadu_ps(m.upSecond);
    __m128 downIn = _mm_loadu_ps(m.downIn);
    __m128 downFirst = _mm_loadu_ps(m.downFirst);
    __m128 downSecond = _mm_loadu_ps(m.downSecond);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 limit = _mm_set1_ps(kClipLimit);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 outputGain = _mm_set1_ps(kSoftClipOutputGain);
    float* x0 = frames;
    float* x1 = frames + 16;
    // One sample: e is (line 1, line 1, line 2, line 2) of the sample times the drive; the result holds the
    // down-sampler's two branches of both lines (line 1 A, line 1 B, line 2 A, line 2 B).
    const auto sample = [&](__m128 e) {
        const __m128 first = _mm_add_ps(_mm_mul_ps(up1, _mm_sub_ps(e, upFirst)), upIn);
        const __m128 phase = _mm_add_ps(_mm_mul_ps(up2, _mm_sub_ps(first, upSecond)), upFirst);
        upIn = e;
        upFirst = first;
        upSecond = phase;
        // The clip of each phase: the polynomial of |p / 2| is flat from 1.2471 on, so larger values (and NaN)
        // stay at its maximum (the minimum takes the limit for NaN); the sign of p / 2 is kept (a NaN's gives -).
        const __m128 h = _mm_mul_ps(phase, half);
        const __m128 u = _mm_min_ps(_mm_andnot_ps(signBit, h), limit);
        const __m128 poly = _mm_mul_ps(
            _mm_add_ps(
                _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(0.18f), _mm_mul_ps(_mm_set1_ps(0.16f), u)), u),
                                      _mm_set1_ps(0.24f)),
                           u),
                _mm_set1_ps(1.0f)),
            u);
        const __m128 q = _mm_xor_ps(poly, _mm_andnot_ps(_mm_cmpge_ps(h, zero), signBit));
        const __m128 downA = _mm_add_ps(_mm_mul_ps(down1, _mm_sub_ps(q, downFirst)), downIn);
        const __m128 downB = _mm_add_ps(_mm_mul_ps(down2, _mm_sub_ps(downA, downSecond)), downFirst);
        downIn = q;
        downFirst = downA;
        downSecond = downB;
        return downB;
    };
    // Four samples of each line are read before any of them is written. The drive scales the four samples of
    // each line at once (every lane of an input multiplies by the same drive); the outputs of the four samples,
    // (branch A + branch B) * 0.5 * gain per line, are then formed four samples at a time.
    for (int i = 0; i < 16; i += 4) {
        const __m128 a = _mm_mul_ps(_mm_loadu_ps(x0 + i), drive);
        const __m128 b = _mm_mul_ps(_mm_loadu_ps(x1 + i), drive);
        const __m128 d0 = sample(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m128 d1 = sample(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128 d2 = sample(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 2, 2)));
        const __m128 d3 = sample(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128 branchA01 = _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(2, 0, 2, 0)); // 1A0 2A0 1A1 2A1
        const __m128 branchB01 = _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(3, 1, 3, 1)); // 1B0 2B0 1B1 2B1
        const __m128 branchA23 = _mm_shuffle_ps(d2, d3, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 branchB23 = _mm_shuffle_ps(d2, d3, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 line1 = _mm_add_ps(_mm_shuffle_ps(branchA01, branchA23, _MM_SHUFFLE(2, 0, 2, 0)),
                                        _mm_shuffle_ps(branchB01, branchB23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 line2 = _mm_add_ps(_mm_shuffle_ps(branchA01, branchA23, _MM_SHUFFLE(3, 1, 3, 1)),
                                        _mm_shuffle_ps(branchB01, branchB23, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(x0 + i, _mm_mul_ps(_mm_mul_ps(line1, half), outputGain));
        _mm_storeu_ps(x1 + i, _mm_mul_ps(_mm_mul_ps(line2, half), outputGain));
    }
    const auto store = [](float* to, __m128 value) {
        _mm_storeu_ps(to, flushMemory ? qdxFlushed4(value) : value);
    };
    store(m.upIn, upIn);
    store(m.upFirst, upFirst);
    store(m.upSecond, upSecond);
    store(m.downIn, downIn);
    store(m.downFirst, downFirst);
    store(m.downSecond, downSecond);
}

} // namespace

void fxSoftClip(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    softClipFrames<true>(frames, slot);
}

void fxSoftClipWithinCall(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    softClipFrames<false>(frames, slot);
}

void fxDecimate(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    const float q = std::pow(2.0f, 9.0f - 0.07f * slot->decimateAmount);
    for (int i = 0; i < 32; ++i)
        frames[i] = std::trunc(q * frames[i] + 0.5f) / q;
}

void fxPhaser(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    // The two lines side by side in lanes 0 and 1 (lanes 2 and 3 run on zeros), their stages' memories held in
    // registers through the frame: the same operations per line as one stage after another.
    float t = slot->phaserCoeff;
    float k = slot->phaserFeedback;
    const float tInc = slot->phaserCoeffInc;
    const float kInc = slot->phaserFeedbackInc;
    // (a, b, 0, 0), as AM_set4 would give it, in one unpack per sample.
    const auto pair = [](float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); };
    __m128 in[4];
    __m128 out[4];
    for (int s = 0; s < 4; ++s) {
        in[s] = pair(slot->phaserIn[0][s], slot->phaserIn[1][s]);
        out[s] = pair(slot->phaserOut[0][s], slot->phaserOut[1][s]);
    }
    for (int i = 0; i < 16; ++i) {
        t += tInc;
        k += kInc;
        const __m128 coefficient = _mm_set1_ps(t);
        __m128 v = _mm_add_ps(pair(frames[i], frames[16 + i]), _mm_mul_ps(_mm_set1_ps(k), out[3]));
        for (int s = 0; s < 4; ++s) {
            const __m128 y = _mm_add_ps(_mm_mul_ps(coefficient, _mm_sub_ps(v, out[s])), in[s]);
            in[s] = v;
            out[s] = y;
            v = y;
        }
        _mm_store_ss(frames + i, v);
        _mm_store_ss(frames + 16 + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    for (int s = 0; s < 4; ++s) {
        alignas(16) float lanes[2][4];
        _mm_store_ps(lanes[0], in[s]);
        _mm_store_ps(lanes[1], out[s]);
        slot->phaserIn[0][s] = lanes[0][0];
        slot->phaserIn[1][s] = lanes[0][1];
        slot->phaserOut[0][s] = lanes[1][0];
        slot->phaserOut[1][s] = lanes[1][1];
    }
    slot->phaserCoeff = t;
    slot->phaserFeedback = k;
}

void fxSideBand(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    // The quarter-rate carrier (sin, cos of pi k / 2) by the sample's position in its frame, modulo 4.
    static constexpr float kSin[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    static constexpr float kCos[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    float cosPhi[16];
    float sinPhi[16];
    float phase = slot->oscPhase;
    const float increment = slot->oscIncrement;
    for (int i = 0; i < 16; ++i) {
        phase += increment;
        if (phase > kTwoPi)
            phase -= kTwoPi;
        cosPhi[i] = std::cos(phase);
        sinPhi[i] = std::sin(phase);
    }
    slot->oscPhase = phase;
    for (int line = 0; line < 2; ++line) {
        QDX_HalfbandMemory& sinePath = slot->sideBand[line][0];
        QDX_HalfbandMemory& cosinePath = slot->sideBand[line][1];
        float* x = frames + 16 * line;
        for (int i = 0; i < 16; ++i) {
            const float inPhase = halfband(sinePath, x[i] * kSin[i & 3]);
            const float quadrature = halfband(cosinePath, x[i] * kCos[i & 3]);
            x[i] = 2.0f * (quadrature * cosPhi[i] + inPhase * sinPhi[i]);
        }
    }
}

void fxFilter(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    for (int i = 0; i < 16; ++i) {
        qdxGlideCoefficients(slot->lowpass);
        qdxGlideCoefficients(slot->highpass);
        frames[i] = qdxFilterStepFixed(slot->highpass, 0, qdxFilterStepFixed(slot->lowpass, 0, frames[i]));
        frames[16 + i] =
            qdxFilterStepFixed(slot->highpass, 1, qdxFilterStepFixed(slot->lowpass, 1, frames[16 + i]));
    }
}

const QDX_EffectFunction qdxEffectFunctions[QDX_EffectCount] = {fxOff, fxSoftClip, fxDecimate,
                                                                fxPhaser, fxSideBand, fxFilter};
const QDX_EffectFunction qdxEffectFunctionsWithinCall[QDX_EffectCount] = {fxOff,    fxSoftClipWithinCall, fxDecimate,
                                                                          fxPhaser, fxSideBand,           fxFilter};
