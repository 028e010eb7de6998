#include "product/QDX_LineFilter.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDXchannel.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kHalfPi = 1.5707963267948966f;
// The two-pole designs stay below half the sample rate: past pi their sine turns negative and the poles leave
// the unit circle. Only sample rates below about 24 kHz reach this bound.
constexpr double kMaxTwoPoleW = 3.0;

// The note's frequency as the engine computes it per call: 110 * 2^((n - 69) / 12) through the fast exp2.
float noteFrequency(float n)
{
    return AM_math::NoteToFrequency(n);
}

double sinePolynomial(double w)
{
    const double w2 = w * w;
    return w * (1.0 - w2 * 0.1666666716337204 + w2 * w2 * 0.008333333767950535 -
                w2 * w2 * w2 * 0.00019841270113829523 + w2 * w2 * w2 * w2 * 2.7557318844628753e-6);
}

float sinePolynomialF(float w)
{
    const float w2 = w * w;
    return w * (1.0f - w2 * 0.1666666716337204f + w2 * w2 * 0.008333333767950535f -
                w2 * w2 * w2 * 0.00019841270113829523f + w2 * w2 * w2 * w2 * 2.7557318844628753e-6f);
}

double cosinePolynomial(double w)
{
    const double w2 = w * w;
    const double w4 = w2 * w2;
    return 1.0 - 0.4999999963 * w2 + 0.0416666418 * w4 - 0.0013888397 * w4 * w2 + 2.47609e-5 * w4 * w4 -
           2.605e-7 * w4 * w4 * w2;
}

double angularFrequency(float n, const AM_ProcessInfo* info)
{
    const double w = kTwoPi * static_cast<double>(noteFrequency(n)) * static_cast<double>(info->invSampleRate);
    return w < kMaxTwoPoleW ? w : kMaxTwoPoleW;
}

QDX_FilterTargets toTargets(double b0, double b1, double b2, double a1, double a2)
{
    return QDX_FilterTargets{{static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2),
                              static_cast<float>(a1), static_cast<float>(a2)}};
}

// A setter's common part: the running coefficients become the old values, the targets the new ones, and the
// glide from one to the other is set up over the call; the states are zeroed on a clear. The same values as
// keeping the old coefficients and calling rampCoefficients: with a glide the running coefficients stay and each
// decrement is (old - new) * step, without one the targets hold at once.
[[gnu::always_inline]] inline void applyTargets(QDX_Biquad* bq, const QDX_FilterTargets& targets, int32_t clear,
                                              float step)
{
    static_assert(offsetof(QDX_Biquad, coeff) == offsetof(QDX_Biquad, decrement) + 20);
    if (!clear && step > 1e-5f) {
        const __m128 steps = _mm_set1_ps(step);
        const __m128 old = _mm_loadu_ps(bq->coeff);
        _mm_storeu_ps(bq->decrement, qdxFlushed4(_mm_mul_ps(_mm_sub_ps(old, _mm_loadu_ps(targets.coeff)), steps)));
        const __m128 last = _mm_mul_ss(_mm_sub_ss(_mm_load_ss(&bq->coeff[4]), _mm_load_ss(&targets.coeff[4])), steps);
        _mm_store_ss(&bq->decrement[4], qdxFlushed4(last));
        _mm_storeu_ps(bq->state, qdxFlushed4(_mm_loadu_ps(bq->state)));
    } else {
        for (int k = 0; k < 5; ++k) {
            bq->decrement[k] = 0.0f;
            bq->coeff[k] = targets.coeff[k];
        }
        _mm_storeu_ps(bq->state, clear ? _mm_setzero_ps() : qdxFlushed4(_mm_loadu_ps(bq->state)));
    }
}

// Sine and cosine of the single-precision setters: the cosine is the sine polynomial at pi/2 - w, folded so a
// value above 1 cannot come out.
void singlePrecisionSinCos(float n, const AM_ProcessInfo* info, float& sinW, float& cosW)
{
    const float w = static_cast<float>(angularFrequency(n, info));
    sinW = sinePolynomialF(w);
    cosW = 1.0f - std::fabs(1.0f - sinePolynomialF(kHalfPi - w));
}

QDX_FilterTargets lowpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    const double w = angularFrequency(n, info);
    const double cosW = cosinePolynomial(w);
    const double alpha = sinePolynomial(w) / (static_cast<double>(q) + 0.707);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosW) / 2.0 / a0;
    return toTargets(b0, (1.0 - cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0);
}

QDX_FilterTargets highpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    const double w = angularFrequency(n, info);
    const double cosW = cosinePolynomial(w);
    const double alpha = sinePolynomial(w) / (static_cast<double>(q) + 0.707);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cosW) / 2.0 / a0;
    return toTargets(b0, -(1.0 + cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0);
}

QDX_FilterTargets bandpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    float sinW;
    float cosW;
    singlePrecisionSinCos(n, info, sinW, cosW);
    const float alpha = sinW / (q + 0.707f);
    const float a0 = 1.0f + alpha;
    return toTargets(alpha / a0, 0.0f, -alpha / a0, -2.0f * cosW / a0, (1.0f - alpha) / a0);
}

QDX_FilterTargets bandrejectTargets(float n, float q, const AM_ProcessInfo* info)
{
    float sinW;
    float cosW;
    singlePrecisionSinCos(n, info, sinW, cosW);
    const float alpha = sinW / (q + 0.707f);
    const float a0 = 1.0f + alpha;
    const float b1 = -2.0f * cosW / a0;
    return toTargets(1.0f / a0, b1, 1.0f / a0, b1, (1.0f - alpha) / a0);
}

QDX_FilterTargets allpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    float sinW;
    float cosW;
    singlePrecisionSinCos(n, info, sinW, cosW);
    const float alpha = sinW / (q + 0.707f);
    const float a0 = 1.0f + alpha;
    const float b1 = -2.0f * cosW / a0;
    const float b0 = (1.0f - alpha) / a0;
    return toTargets(b0, b1, (1.0f + alpha) / a0, b1, b0);
}

QDX_FilterTargets lowpass6dBTargets(float n, float, const AM_ProcessInfo* info)
{
    float w = static_cast<float>(kTwoPi) * noteFrequency(n) * info->invSampleRate;
    if (!(w <= 1.5f))
        w = 1.5f;
    const float c = std::cos(w);
    const float twoMinusC = 2.0f - c;
    float p = twoMinusC - std::sqrt(twoMinusC * twoMinusC - 1.0f);
    if (w > 1.0f)
        p *= 3.0f - 2.0f * w;
    return toTargets(1.0f - p, 0.0f, 0.0f, -p, 0.0f);
}

QDX_FilterTargets highpass6dBTargets(float n, float, const AM_ProcessInfo* info)
{
    float f = noteFrequency(n);
    if (!(f <= 8000.0f))
        f = 8000.0f;
    const float k = 2.0f * info->sampleRate;
    const float bigW = static_cast<float>(kTwoPi) * f;
    const float g = 1.0f / (k + bigW);
    return toTargets(g * k, -g * k, 0.0f, -(k - bigW) * g, 0.0f);
}

void filterBypass(const QDX_LineParams*, QDX_LineVoice* voice, const AM_ProcessInfo*, float)
{
    setBypass(&voice->filter);
}

// The line's cutoff note: key follow, Cutoff and modulation, clamped to 24..150 (a broken value goes to 24).
[[gnu::always_inline]] inline float lineCutoffNote(const QDX_LineParams* p, const AM_ProcessInfo* info)
{
    const float n = (qdxModValue(info, p->keySrc) + 1.0f) * 0.64f * p->keyFollow + p->cutoff +
                    qdxModValue(info, p->filtSrc) * p->filtDepth;
    return n > 150.0f ? 150.0f : (n >= 24.0f ? n : 24.0f);
}

using TargetsFunction = QDX_FilterTargets (*)(float, float, const AM_ProcessInfo*);

// The line's filter for the call: the target coefficients are computed only when the cutoff note, the
// resonance, the filter type or the sample rate changed since the last call; the glide runs every call.
template <TargetsFunction targets, int resonanceFactor, uint32_t kind>
void filterHandler(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step)
{
    static_assert(kind != 0);
    const float r = params->resonance / 100.0f;
    const float q = r * r * static_cast<float>(resonanceFactor);
    const float n = lineCutoffNote(params, info);
    QDX_FilterTargetCache& cache = voice->filterTargets;
    // The inputs n, q, sample rate and its inverse as one word each, compared at once.
    static_assert(offsetof(AM_ProcessInfo, invSampleRate) == offsetof(AM_ProcessInfo, sampleRate) + 4);
    const __m128i inputs = _mm_castps_si128(
        _mm_loadh_pi(_mm_unpacklo_ps(_mm_set_ss(n), _mm_set_ss(q)), reinterpret_cast<const __m64*>(&info->sampleRate)));
    const __m128i cached = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cache.inputs));
    if (cache.kind != kind || _mm_movemask_epi8(_mm_cmpeq_epi32(inputs, cached)) != 0xFFFF) [[unlikely]] {
        cache.targets = targets(n, q, info);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cache.inputs), inputs);
        cache.kind = kind;
    }
    applyTargets(&voice->filter, cache.targets, voice->clearRequest, step);
}

} // namespace

void rampCoefficients(QDX_Biquad* bq, float step, int32_t clear)
{
    if (!clear && step > 1e-5f) {
        for (int k = 0; k < 5; ++k) {
            const float oldValue = bq->decrement[k];
            bq->decrement[k] = (oldValue - bq->coeff[k]) * step;
            bq->coeff[k] = oldValue;
        }
    } else {
        for (float& d : bq->decrement)
            d = 0.0f;
    }
    // state[4] and decrement[5] are one run of 9 floats.
    static_assert(offsetof(QDX_Biquad, decrement) == offsetof(QDX_Biquad, state) + 16);
    qdxFlush4(bq->state);
    qdxFlush4(bq->decrement);
    qdxFlush4(bq->decrement + 1);
}

void setLowpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, lowpassTargets(n, q, info), clear, step);
}

void setHighpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, highpassTargets(n, q, info), clear, step);
}

void setBandpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, bandpassTargets(n, q, info), clear, step);
}

void setBandreject(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, bandrejectTargets(n, q, info), clear, step);
}

void setAllpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, allpassTargets(n, q, info), clear, step);
}

void setLowpass6dB(float n, float, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, lowpass6dBTargets(n, 0.0f, info), clear, step);
}

void setHighpass6dB(float n, float, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, highpass6dBTargets(n, 0.0f, info), clear, step);
}

void setBypass(QDX_Biquad* bq)
{
    *bq = QDX_Biquad{};
    bq->coeff[0] = 1.0f;
}

void qdxFilterRun(QDX_Biquad* bq, float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        samples[i] = qdxFilterStep(*bq, samples[i]);
}

void qdxSetFilters4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4], const AM_ProcessInfo* info,
                    float step) noexcept
{
    for (int k = 0; k < 4; ++k)
        qdxSelectFilter(params[k]->filter)(params[k], lines[k], info, step);
}

const QDX_FilterHandler qdxFilterHandlers[QDX_FilterCount] = {
    filterBypass,
    filterHandler<lowpassTargets, 50, 1>,
    filterHandler<bandpassTargets, 25, 2>,
    filterHandler<highpassTargets, 50, 3>,
    filterHandler<bandrejectTargets, 50, 4>,
    filterHandler<allpassTargets, 50, 5>,
    filterHandler<lowpass6dBTargets, 0, 6>,
    filterHandler<highpass6dBTargets, 0, 7>,
};
