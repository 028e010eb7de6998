#include "product/QDX_EffectSlot.h"

#include "foundation/AM_VectorMath.h"

#include <cmath>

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

float clampPercent(float x)
{
    return x > 100.0f ? 100.0f : (x >= 0.0f ? x : 0.0f);
}

template <typename Array>
void flushAll(Array& values)
{
    for (float& v : values)
        qdxFlush(v);
}

void flushSoftClip(QDX_EffectSlot* slot)
{
    for (auto& m : slot->softClip) {
        qdxFlush(m.upIn);
        flushAll(m.upOut);
        qdxFlush(m.downInA);
        qdxFlush(m.downInB);
        flushAll(m.downOut);
    }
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

void setupPhaser(const QDX_EffectSlotParams* p, QDX_EffectSlot* slot, const AM_ProcessInfo* info, float step)
{
    float a = qdxModValue(info, p->phaseSrc) * p->phaseDepth + p->phase * 1.3f + 24.0f;
    a = (std::fabs(a - 24.0f) + 184.0f - std::fabs(a - 160.0f)) * 0.5f; // a clamped to 24..160
    float w = kTwoPi * AM_math::NoteToFrequency(a) * info->invSampleRate;
    if (!(w <= 0.999f))
        w = 0.999f;
    flushPhaser(slot);
    const float target = std::tan(w) - 1.0f;
    slot->phaserCoeffInc = (target - slot->phaserCoeff) * step;
    slot->phaserFeedbackInc = (p->phaseFeedback * 0.0089f - slot->phaserFeedback) * step;
}

void setupSideBand(const QDX_EffectSlotParams* p, QDX_EffectSlot* slot, const AM_ProcessInfo* info)
{
    flushSideBand(slot);
    const float shift = 10.0f * (p->freqShift + qdxModValue(info, p->freqSrc) * p->freqDepth);
    slot->oscIncrement = (shift + info->sampleRate * (kPi / 2.0f)) * info->invSampleRate;
}

void setupFilter(const QDX_EffectSlotParams* p, QDX_EffectSlot* slot, const AM_ProcessInfo* info, float step,
                 int32_t clear)
{
    setLowpass6dB(p->loPass + 50.0f, 0.0f, &slot->lowpass, info, clear, step);
    setHighpass6dB(p->hiPass + 24.0f, 0.0f, &slot->highpass, info, clear, step);
}

void fxOff(float*, const QDX_EffectSlotParams*, QDX_EffectSlot*) {}

// One halfband clip phase: the polynomial is flat from 1.2471 on, so larger values stay at its maximum.
inline float clipPhase(float p)
{
    const float h = p * 0.5f;
    float u = std::fabs(h);
    if (!(u <= kClipLimit))
        u = kClipLimit;
    const float q = (((0.18f - 0.16f * u) * u - 0.24f) * u + 1.0f) * u;
    return h >= 0.0f ? q : -q;
}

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

void qdxEffectSlotSetup(const QDX_EffectSlotParams* params, QDX_EffectSlot* slot, const AM_ProcessInfo* info,
                        float step, int32_t clearRequest)
{
    switch (qdxClampIndex(params->effect, QDX_EffectCount)) {
    case 1:
        flushSoftClip(slot);
        slot->softClipAmount =
            clampPercent(params->softClip + qdxModValue(info, params->softClipSrc) * params->softClipDepth);
        break;
    case 2:
        slot->decimateAmount =
            clampPercent(params->decimate + qdxModValue(info, params->decimateSrc) * params->decimateDepth);
        break;
    case 3: setupPhaser(params, slot, info, step); break;
    case 4: setupSideBand(params, slot, info); break;
    case 5: setupFilter(params, slot, info, step, clearRequest); break;
    default: break;
    }
}

void qdxEffectSlotClear(QDX_EffectSlot* slot)
{
    for (auto& m : slot->softClip)
        m = QDX_EffectSlot::SoftClipMemory{};
    for (auto& line : slot->sideBand)
        for (QDX_HalfbandMemory& m : line)
            m = QDX_HalfbandMemory{};
    slot->oscPhase = 0.0f;
}

void fxSoftClip(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    const float drive = 1.2471f + 0.08f * slot->softClipAmount;
    for (int line = 0; line < 2; ++line) {
        QDX_EffectSlot::SoftClipMemory& m = slot->softClip[line];
        float* x = frames + 16 * line;
        for (int i = 0; i < 16; ++i) {
            const float e = x[i] * drive;
            // Up-sampling: the two phases from branch A and branch B.
            const float a1 = kBranchA1 * (e - m.upOut[0]) + m.upIn;
            const float a2 = kBranchA2 * (a1 - m.upOut[1]) + m.upOut[0];
            const float b1 = kBranchB1 * (e - m.upOut[2]) + m.upIn;
            const float b2 = kBranchB2 * (b1 - m.upOut[3]) + m.upOut[2];
            m.upIn = e;
            m.upOut[0] = a1;
            m.upOut[1] = a2;
            m.upOut[2] = b1;
            m.upOut[3] = b2;
            const float qA = clipPhase(a2);
            const float qB = clipPhase(b2);
            // Down-sampling with the branches swapped.
            const float da1 = kBranchB1 * (qA - m.downOut[0]) + m.downInA;
            const float da2 = kBranchB2 * (da1 - m.downOut[1]) + m.downOut[0];
            const float db1 = kBranchA1 * (qB - m.downOut[2]) + m.downInB;
            const float db2 = kBranchA2 * (db1 - m.downOut[3]) + m.downOut[2];
            m.downInA = qA;
            m.downInB = qB;
            m.downOut[0] = da1;
            m.downOut[1] = da2;
            m.downOut[2] = db1;
            m.downOut[3] = db2;
            x[i] = (da2 + db2) * 0.5f * kSoftClipOutputGain;
        }
    }
}

void fxDecimate(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    const float q = std::pow(2.0f, 9.0f - 0.07f * slot->decimateAmount);
    for (int i = 0; i < 32; ++i)
        frames[i] = std::trunc(q * frames[i] + 0.5f) / q;
}

void fxPhaser(float* frames, const QDX_EffectSlotParams*, QDX_EffectSlot* slot)
{
    float t = slot->phaserCoeff;
    float k = slot->phaserFeedback;
    const float tInc = slot->phaserCoeffInc;
    const float kInc = slot->phaserFeedbackInc;
    for (int i = 0; i < 16; ++i) {
        t += tInc;
        k += kInc;
        for (int line = 0; line < 2; ++line) {
            float* in = slot->phaserIn[line];
            float* out = slot->phaserOut[line];
            float v = frames[16 * line + i] + k * out[3];
            for (int s = 0; s < 4; ++s) {
                const float y = t * (v - out[s]) + in[s];
                in[s] = v;
                out[s] = y;
                v = y;
            }
            frames[16 * line + i] = v;
        }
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

QDX_EffectFunction qdxSelectEffect(int32_t effect) noexcept
{
    return qdxEffectFunctions[qdxClampIndex(effect, QDX_EffectCount)];
}
