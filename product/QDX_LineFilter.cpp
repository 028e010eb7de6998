#include "product/QDX_LineFilter.h"

#include "product/QDX_FilterMotion.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDX_ParamWord.h"
#include "product/QDXchannel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cfloat>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kHalfPi = 1.5707963267948966f;
// The two-pole designs stay below half the sample rate: past pi their sine turns negative and the poles leave
// the unit circle. Only sample rates below about 24 kHz reach this bound.
constexpr double kMaxTwoPoleW = 3.0;
// Above this w the resonance of the two-pole designs is faded out toward the bound: there a resonant filter whose
// cutoff moves fast (an LFO sweep, a step) pumps itself up from call to call, far beyond what its fixed response
// allows, and grows without bound. Note 150, the highest cutoff, stays below it from 44.1 kHz up (w = 1.687), so
// only lower rates hear the fade.
constexpr double kResonanceFadeW = 1.7;
constexpr float kResonanceFadeScale = static_cast<float>(1.0 / (kMaxTwoPoleW - kResonanceFadeW));

// Up to this rate the set-ups stay as they have always been (single-precision band designs, the float one-pole
// low-pass, the leak of 0.99999 and the plain glide), so sessions made there sound as they did. Above it the
// lowest cutoffs come so near z = 1 that those lose their precision: there the set-ups compute every design in
// double precision and glide the poles by exact steps (preciseGlide).
constexpr float kHighestPlainRate = 48000.0f;

bool preciseSetUp(const AM_ProcessInfo* info)
{
    return info->sampleRate > kHighestPlainRate;
}

// q of a two-pole design at w: as given up to kResonanceFadeW, then times the square of what is left of the way
// to the bound (0 there). Bit for bit q wherever the fade does not reach.
double fadedResonance(double w, float q)
{
    const double left = std::min((kMaxTwoPoleW - w) * static_cast<double>(kResonanceFadeScale), 1.0);
    return static_cast<double>(q) * left * left;
}

float fadedResonanceF(float w, float q)
{
    const float left = std::min((static_cast<float>(kMaxTwoPoleW) - w) * kResonanceFadeScale, 1.0f);
    return q * left * left;
}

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

double angularFrequencyAt(float n, float invSampleRate)
{
    const double w = kTwoPi * static_cast<double>(noteFrequency(n)) * static_cast<double>(invSampleRate);
    return w < kMaxTwoPoleW ? w : kMaxTwoPoleW;
}

double angularFrequency(float n, const AM_ProcessInfo* info)
{
    return angularFrequencyAt(n, info->invSampleRate);
}

// The rate whose response a rate above kHighestPlainRate takes: 48 kHz there, moving over to 44.1 kHz by 88.2 kHz,
// then 44.1 kHz.
double matchedRate(double rate)
{
    return rate < 88200.0 ? 48000.0 - (rate - 48000.0) * (3900.0 / 40200.0) : 44100.0;
}

QDX_FilterTargets toTargets(double b0, double b1, double b2, double a1, double a2)
{
    return QDX_FilterTargets{{static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2),
                              static_cast<float>(a1), static_cast<float>(a2)},
                             {b0, b1, b2, a1, a2}};
}

// The float step (the unit in the last place) at |x|.
double floatStep(float x)
{
    int exponent;
    std::frexp(static_cast<double>(x), &exponent);
    return std::ldexp(1.0, exponent - 24);
}

// The glide of a set-up above kHighestPlainRate from the running coefficients to the targets over the call's
// samples. There a low cutoff's poles lie within a few float steps of z = 1, while a plain glide's sum of
// decrements may miss its end by half a step per sample, all in one direction: enough to carry a pole outside
// the unit circle, and to keep it there when the next decrement is too small to move the coefficient. So:
// - coefficients that are all within two calls' rounding of their targets take them at once;
// - a1 and a2 glide by whole float steps u (the step of the larger of start and target), so every sum is exact and
//   the path a straight line, to an end no further from z = 1 at DC (a1 + a2 at least the targets') and in radius
//   (a2 at most the target's): a straight line between stable poles keeps them stable. A start in a lower binade
//   than its target moves to the nearest multiple of u first (half a float step of the target's binade at most,
//   where the poles lie far from the circle);
// - b0, b1 and b2, which leave the poles alone, glide as below that rate.
[[gnu::noinline]] void preciseGlide(QDX_Biquad* bq, const QDX_FilterTargets& targets, float step)
{
    const double samples = std::nearbyint(1.0 / static_cast<double>(step));
    bool arrived = true;
    for (int k = 0; k < 5; ++k) {
        const float old = bq->coeff[k];
        const float target = targets.coeff[k];
        const float decrement = (old - target) * step;
        bq->decrement[k] = qdxIsBadFloat(decrement) ? 0.0f : decrement;
        arrived = arrived && std::fabs(static_cast<double>(old) - target) <=
                                 2.0 * samples * floatStep(std::max(std::fabs(old), std::fabs(target)));
    }
    if (arrived) {
        for (int k = 0; k < 5; ++k) {
            bq->coeff[k] = targets.coeff[k];
            bq->decrement[k] = 0.0f;
        }
        return;
    }
    // Start, whole-step decrement and end of a1 (k = 3) and a2 (k = 4), from the start's distance to the end
    // wanted: rounded up (the end at or below it) or down (at or above it).
    struct Glide {
        double start;
        double decrement;
        double end;
        bool exact;
    };
    const auto glide = [&](int k, double wanted, bool endBelow) {
        const double unit = floatStep(std::max(std::fabs(bq->coeff[k]), std::fabs(targets.coeff[k])));
        const double start = std::nearbyint(bq->coeff[k] / unit) * unit;
        const double steps = (start - wanted) / (samples * unit);
        const double decrement = (endBelow ? std::ceil(steps) : std::floor(steps)) * unit;
        const double end = start - samples * decrement;
        const double top = std::ldexp(unit, 24);
        const float single = static_cast<float>(decrement);
        return Glide{start, decrement, end,
                     std::fabs(start) < top && std::fabs(end) < top && (single == 0.0f || !qdxIsBadFloat(single))};
    };
    const double t1 = targets.coeff[3];
    const double t2 = targets.coeff[4];
    const Glide a2 = glide(4, t2, true);
    const Glide a1 = glide(3, t1 + (t2 - a2.end), false);
    if (!a1.exact || !a2.exact)
        return;
    bq->coeff[3] = static_cast<float>(a1.start);
    bq->coeff[4] = static_cast<float>(a2.start);
    bq->decrement[3] = static_cast<float>(a1.decrement);
    bq->decrement[4] = static_cast<float>(a2.decrement);
}

// A setter's common part: the running coefficients become the old values, the targets the new ones, and the
// glide from one to the other is set up over the call; the states are zeroed on a clear; the leak is set. The same
// values as keeping the old coefficients and calling rampCoefficients: with a glide the running coefficients stay
// and each decrement is (old - new) * step, without one the targets hold at once. precise: preciseGlide's glide.
[[gnu::always_inline]] inline void applyTargets(QDX_Biquad* bq, const QDX_FilterTargets& targets, int32_t clear,
                                              float step, float leak, bool precise)
{
    static_assert(offsetof(QDX_Biquad, coeff) == offsetof(QDX_Biquad, decrement) + 20);
    bq->leak = leak;
    if (!clear && step > 1e-5f) {
        if (precise) [[unlikely]] {
            preciseGlide(bq, targets, step);
        } else {
            const __m128 steps = _mm_set1_ps(step);
            const __m128 old = _mm_loadu_ps(bq->coeff);
            _mm_storeu_ps(bq->decrement,
                          qdxFlushed4(_mm_mul_ps(_mm_sub_ps(old, _mm_loadu_ps(targets.coeff)), steps)));
            const __m128 last =
                _mm_mul_ss(_mm_sub_ss(_mm_load_ss(&bq->coeff[4]), _mm_load_ss(&targets.coeff[4])), steps);
            _mm_store_ss(&bq->decrement[4], qdxFlushed4(last));
        }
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
void singlePrecisionSinCos(float n, const AM_ProcessInfo* info, float& sinW, float& cosW, float& w)
{
    w = static_cast<float>(angularFrequency(n, info));
    sinW = sinePolynomialF(w);
    cosW = 1.0f - std::fabs(1.0f - sinePolynomialF(kHalfPi - w));
}

// cos w, alpha and a0 of a two-pole design at note n and resonance q, in double precision.
struct TwoPoleDesign {
    double cosW;
    double alpha;
    double a0;
};

TwoPoleDesign twoPoleDesign(float n, float q, const AM_ProcessInfo* info)
{
    const double w = angularFrequency(n, info);
    const double alpha = sinePolynomial(w) / (fadedResonance(w, q) + 0.707);
    return {cosinePolynomial(w), alpha, 1.0 + alpha};
}

// The band designs above kHighestPlainRate: twoPoleDesign, with 1 - cos w in the proportion the single-precision
// set-up gives it at the matched rate. That set-up's cosine misses 1 - cos w of low cutoffs by a good part (its
// polynomial lies some 4e-6 off near pi/2, and 1 - cos w of a low cutoff is below 1e-5), which shapes their
// response at 44.1 and 48 kHz; carried over in proportion, the response above follows theirs. `rounded` takes the
// proportion from the polynomial in single precision, as the set-up there does, and gives the coefficients; its
// rounding moves the proportion by steps that, at the lowest cutoffs, make the design jump back and forth while the
// cutoff moves smoothly. `smooth`, the design a moving filter's second form follows, takes the same polynomial in
// double precision.
struct BandDesigns {
    TwoPoleDesign rounded;
    TwoPoleDesign smooth;
};

BandDesigns bandDesigns(float n, float q, const AM_ProcessInfo* info)
{
    const TwoPoleDesign d = twoPoleDesign(n, q, info);
    BandDesigns both{d, d};
    const double wMatched =
        angularFrequencyAt(n, static_cast<float>(1.0 / matchedRate(static_cast<double>(info->sampleRate))));
    const float cosSingle =
        1.0f - std::fabs(1.0f - sinePolynomialF(kHalfPi - static_cast<float>(wMatched)));
    const double cosSmooth = 1.0 - std::fabs(1.0 - sinePolynomial(static_cast<double>(kHalfPi) - wMatched));
    const double exact = 1.0 - cosinePolynomial(wMatched);
    if (exact > 0.0) {
        both.rounded.cosW = 1.0 - (1.0 - d.cosW) * ((1.0 - static_cast<double>(cosSingle)) / exact);
        both.smooth.cosW = 1.0 - (1.0 - d.cosW) * ((1.0 - cosSmooth) / exact);
    }
    return both;
}

// The targets of a band design above kHighestPlainRate: coefficients of the rounded design, the smooth one as the
// design (response(d) gives b0, b1, b2, a1, a2 of a design d).
template <class Response>
QDX_FilterTargets bandTargets(float n, float q, const AM_ProcessInfo* info, Response response)
{
    const BandDesigns designs = bandDesigns(n, q, info);
    const std::array<double, 5> rounded = response(designs.rounded);
    const std::array<double, 5> smooth = response(designs.smooth);
    QDX_FilterTargets targets = toTargets(rounded[0], rounded[1], rounded[2], rounded[3], rounded[4]);
    std::copy(smooth.begin(), smooth.end(), targets.design);
    return targets;
}

QDX_FilterTargets lowpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    const TwoPoleDesign d = twoPoleDesign(n, q, info);
    const double b0 = (1.0 - d.cosW) / 2.0 / d.a0;
    return toTargets(b0, (1.0 - d.cosW) / d.a0, b0, -2.0 * d.cosW / d.a0, (1.0 - d.alpha) / d.a0);
}

QDX_FilterTargets highpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    const TwoPoleDesign d = twoPoleDesign(n, q, info);
    const double b0 = (1.0 + d.cosW) / 2.0 / d.a0;
    return toTargets(b0, -(1.0 + d.cosW) / d.a0, b0, -2.0 * d.cosW / d.a0, (1.0 - d.alpha) / d.a0);
}

QDX_FilterTargets bandpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    if (preciseSetUp(info)) {
        return bandTargets(n, q, info, [](const TwoPoleDesign& d) {
            return std::array<double, 5>{d.alpha / d.a0, 0.0, -d.alpha / d.a0, -2.0 * d.cosW / d.a0,
                                         (1.0 - d.alpha) / d.a0};
        });
    }
    float sinW;
    float cosW;
    float w;
    singlePrecisionSinCos(n, info, sinW, cosW, w);
    const float alpha = sinW / (fadedResonanceF(w, q) + 0.707f);
    const float a0 = 1.0f + alpha;
    return toTargets(alpha / a0, 0.0f, -alpha / a0, -2.0f * cosW / a0, (1.0f - alpha) / a0);
}

QDX_FilterTargets bandrejectTargets(float n, float q, const AM_ProcessInfo* info)
{
    if (preciseSetUp(info)) {
        return bandTargets(n, q, info, [](const TwoPoleDesign& d) {
            const double b1 = -2.0 * d.cosW / d.a0;
            return std::array<double, 5>{1.0 / d.a0, b1, 1.0 / d.a0, b1, (1.0 - d.alpha) / d.a0};
        });
    }
    float sinW;
    float cosW;
    float w;
    singlePrecisionSinCos(n, info, sinW, cosW, w);
    const float alpha = sinW / (fadedResonanceF(w, q) + 0.707f);
    const float a0 = 1.0f + alpha;
    const float b1 = -2.0f * cosW / a0;
    return toTargets(1.0f / a0, b1, 1.0f / a0, b1, (1.0f - alpha) / a0);
}

QDX_FilterTargets allpassTargets(float n, float q, const AM_ProcessInfo* info)
{
    if (preciseSetUp(info)) {
        return bandTargets(n, q, info, [](const TwoPoleDesign& d) {
            const double b1 = -2.0 * d.cosW / d.a0;
            const double b0 = (1.0 - d.alpha) / d.a0;
            return std::array<double, 5>{b0, b1, (1.0 + d.alpha) / d.a0, b1, b0};
        });
    }
    float sinW;
    float cosW;
    float w;
    singlePrecisionSinCos(n, info, sinW, cosW, w);
    const float alpha = sinW / (fadedResonanceF(w, q) + 0.707f);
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
    float p;
    if (preciseSetUp(info)) {
        // With m = 1 - cos w = 2 sin^2(w/2): p = (1 + m) - sqrt(m (2 + m)). In float, cos w of a low cutoff rounds
        // to 1 at these rates and p to 1, which passes nothing.
        const double s = std::sin(0.5 * static_cast<double>(w));
        const double m = 2.0 * s * s;
        p = static_cast<float>(1.0 + m - std::sqrt(m * (2.0 + m)));
    } else {
        const float c = std::cos(w);
        const float twoMinusC = 2.0f - c;
        p = twoMinusC - std::sqrt(twoMinusC * twoMinusC - 1.0f);
    }
    if (w > 1.0f)
        p *= 3.0f - 2.0f * w;
    QDX_FilterTargets targets = toTargets(1.0f - p, 0.0f, 0.0f, -p, 0.0f);
    if (preciseSetUp(info)) {
        // The design: the same in double precision.
        const double wide = static_cast<double>(w);
        const double s = std::sin(0.5 * wide);
        const double m = 2.0 * s * s;
        double exactP = 1.0 + m - std::sqrt(m * (2.0 + m));
        if (wide > 1.0)
            exactP *= 3.0 - 2.0 * wide;
        const double design[5] = {1.0 - exactP, 0.0, 0.0, -exactP, 0.0};
        std::copy(design, design + 5, targets.design);
    }
    return targets;
}

QDX_FilterTargets highpass6dBTargets(float n, float, const AM_ProcessInfo* info)
{
    float f = noteFrequency(n);
    if (!(f <= 8000.0f))
        f = 8000.0f;
    const float k = 2.0f * info->sampleRate;
    const float bigW = static_cast<float>(kTwoPi) * f;
    const float g = 1.0f / (k + bigW);
    QDX_FilterTargets targets = toTargets(g * k, -g * k, 0.0f, -(k - bigW) * g, 0.0f);
    if (preciseSetUp(info)) {
        // The design: the same in double precision.
        const double wideK = 2.0 * static_cast<double>(info->sampleRate);
        const double wideW = kTwoPi * static_cast<double>(f);
        const double wideG = 1.0 / (wideK + wideW);
        const double design[5] = {wideG * wideK, -wideG * wideK, 0.0, -(wideK - wideW) * wideG, 0.0};
        std::copy(design, design + 5, targets.design);
    }
    return targets;
}

void filterBypass(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step)
{
    setBypass(&voice->filter);
    voice->filterTargets.keyed = 0;
    qdxForgetFilterPath(voice->filterMotion);
    qdxPrepareFilterMotion(voice->filter, voice->filterMotion, step, preciseSetUp(info),
                           qdxFilterGuarded(qdxLoadParam(params->flow)));
}

// The raw values a line's cutoff note and q are made of, as two rows of bit patterns: Filter, Cutoff, Resonance,
// FiltSrc, then FiltDpt, KeyFollow and the values of the key and cutoff modulation sources.
struct FilterKey {
    __m128i first;
    __m128i second;
};

[[gnu::always_inline]] inline FilterKey filterKey(const QDX_LineParams* p, const QDX_ModReader& mod)
{
    static_assert(offsetof(QDX_LineParams, cutoff) == offsetof(QDX_LineParams, filter) + 4 &&
                  offsetof(QDX_LineParams, filtDepth) == offsetof(QDX_LineParams, filter) + 16 &&
                  offsetof(QDX_LineParams, keyFollow) == offsetof(QDX_LineParams, filter) + 20);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p->filter));
    const __m128i depthFollow = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p->filtDepth));
    // mod's reads written out (the compiler leaves its operator out of line here).
    const float keyMod = static_cast<uint32_t>(p->keySrc) < mod.count
                             ? mod.buffers[static_cast<int64_t>(p->keySrc) * 16] : 0.0f;
    const float cutoffMod = static_cast<uint32_t>(p->filtSrc) < mod.count
                                ? mod.buffers[static_cast<int64_t>(p->filtSrc) * 16] : 0.0f;
    const __m128 mods = _mm_unpacklo_ps(_mm_set_ss(keyMod), _mm_set_ss(cutoffMod));
    return {first, _mm_unpacklo_epi64(depthFollow, _mm_castps_si128(mods))};
}

// The raw values of a key one by one.
struct FilterValues {
    int32_t filter;
    float cutoff;
    float resonance;
    int32_t filtSrc;
    float filtDepth;
    float keyFollow;
    float keyMod;
    float cutoffMod;
};

[[gnu::always_inline]] inline FilterValues filterValues(const FilterKey& key)
{
    FilterValues v;
    static_assert(sizeof v == sizeof key);
    std::memcpy(&v, &key.first, 16);
    std::memcpy(&v.filtDepth, &key.second, 16);
    return v;
}

// Keeps the raw values key with the targets of type kind (1..7).
[[gnu::noinline]] void keepKey(QDX_FilterTargetCache& cache, uint32_t kind, const FilterKey& key)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cache.key), key.first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cache.key + 4), key.second);
    cache.keyed = kind;
}

// After a set-up that left the line's filter bq with the targets of type kind (0: bypassed): where the glide
// stands still (all decrements 0), the raw values the set-up was made of (key: read once, the very values it used,
// so a parameter written meanwhile is not taken as done) are kept for the next call to compare with; a gliding
// filter cannot be steady on the next call (only set-ups change the decrements), so it keeps none.
template <class Key>
[[gnu::always_inline]] inline void keepKeyIfStill(QDX_FilterTargetCache& cache, uint32_t kind, const QDX_Biquad& bq,
                                                Key key)
{
    const __m128i decrements = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bq.decrement));
    if (kind != 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(decrements, _mm_setzero_si128())) == 0xFFFF &&
        std::bit_cast<uint32_t>(bq.decrement[4]) == 0u)
        keepKey(cache, kind, key());
    else
        cache.keyed = 0;
}

// A set-up leaves the line's filter as it is but for its states when the raw values, the filter type and the
// sample rate are those the kept targets came from, the running coefficients equal the targets bit for bit and
// the decrements are 0: the glide's new decrements (coefficient - target) * step then come out 0 again (a clear
// or no glide sets them to 0 and the coefficients to the targets), so the coefficients stay.

// The part of that found in the line's record: the glide has arrived at targets of the kept raw values' filter
// type and of the sample rate (rate holds it and its inverse).
[[gnu::always_inline]] inline bool filterArrived(const QDX_LineVoice* v, uint64_t rate)
{
    const QDX_FilterTargetCache& c = v->filterTargets;
    const QDX_Biquad& bq = v->filter;
    const auto row = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    // The five decrements as two overlapping rows.
    const __m128i decrements = _mm_or_si128(row(bq.decrement), row(bq.decrement + 1));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(decrements, _mm_setzero_si128()),
                                       _mm_cmpeq_epi32(row(bq.coeff), row(c.targets.coeff)));
    uint64_t cachedRate;
    std::memcpy(&cachedRate, &c.inputs[2], sizeof cachedRate);
    // The motion record settled too: standing at the set it keeps, so a set-up would change nothing there.
    const QDX_FilterMotion& m = v->filterMotion;
    return c.keyed != 0 && c.keyed == c.kind && _mm_movemask_epi8(same) == 0xFFFF &&
           std::bit_cast<uint32_t>(bq.coeff[4]) == std::bit_cast<uint32_t>(c.targets.coeff[4]) && cachedRate == rate &&
           m.mode == QDX_FilterMotion::standing && m.checkedValid &&
           std::memcmp(bq.coeff, m.checkedCoeff, sizeof m.checkedCoeff) == 0;
}

// The rest: the raw values are the kept ones.
[[gnu::always_inline]] inline bool sameKey(const QDX_LineVoice* v, const FilterKey& key)
{
    const uint32_t* kept = v->filterTargets.key;
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi32(key.first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept))),
                      _mm_cmpeq_epi32(key.second, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept + 4))));
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// The line's cutoff note: key follow, Cutoff and modulation, clamped to 24..150 (a broken value goes to 24).
[[gnu::always_inline]] inline float lineCutoffNote(const FilterValues& v)
{
    const float n = (v.keyMod + 1.0f) * 0.64f * v.keyFollow + v.cutoff + v.cutoffMod * v.filtDepth;
    return n > 150.0f ? 150.0f : (n >= 24.0f ? n : 24.0f);
}

using TargetsFunction = QDX_FilterTargets (*)(float, float, const AM_ProcessInfo*);

// The targets for Filter value kind (1..7) and the inputs (n, q, sample rate, inverse sample rate) they came from.
[[gnu::always_inline]] inline void keepTargets(QDX_FilterTargetCache& cache, uint32_t kind, __m128 inputs,
                                             const QDX_FilterTargets& targets, const AM_ProcessInfo* info)
{
    // The design only where a set-up above 48 kHz follows it (the four-line set-up keeps no other).
    std::memcpy(cache.targets.coeff, targets.coeff, sizeof targets.coeff);
    if (preciseSetUp(info))
        std::memcpy(cache.targets.design, targets.design, sizeof targets.design);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cache.inputs), _mm_castps_si128(inputs));
    cache.kind = kind;
}

// Whether the kept targets are not those of kind and inputs.
[[gnu::always_inline]] inline bool targetsChanged(const QDX_FilterTargetCache& cache, uint32_t kind, __m128 inputs)
{
    const __m128i cached = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cache.inputs));
    return cache.kind != kind || _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(inputs), cached)) != 0xFFFF;
}

// The targets computed anew by function targets from the inputs' n and q.
[[gnu::noinline]] void computeTargets(QDX_FilterTargetCache& cache, uint32_t kind, __m128 inputs,
                                      TargetsFunction targets, const AM_ProcessInfo* info)
{
    keepTargets(cache, kind, inputs,
                targets(_mm_cvtss_f32(inputs), _mm_cvtss_f32(_mm_shuffle_ps(inputs, inputs, 1)), info), info);
}

// The line's filter for the call from its cutoff note n and resonance q: the target coefficients are computed
// only when n, q, the filter type (kind, 1..7) or the sample rate changed since the last call; the glide runs
// every call. inputs holds n, q, the sample rate and its inverse.
[[gnu::always_inline]] inline void lineFilterAt(QDX_LineVoice* voice, const AM_ProcessInfo* info, float step,
                                              uint32_t kind, TargetsFunction targets, __m128 inputs)
{
    if (targetsChanged(voice->filterTargets, kind, inputs)) [[unlikely]]
        computeTargets(voice->filterTargets, kind, inputs, targets, info);
    applyTargets(&voice->filter, voice->filterTargets.targets, voice->clearRequest, step, qdxFilterLeak(info),
                 preciseSetUp(info));
}

// The sample rate and its inverse in the upper half of the four inputs of lineFilterAt (both halves here).
[[gnu::always_inline]] inline __m128 rateInputs(const AM_ProcessInfo* info)
{
    static_assert(offsetof(AM_ProcessInfo, invSampleRate) == offsetof(AM_ProcessInfo, sampleRate) + 4);
    const __m128 rate = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&info->sampleRate)));
    return _mm_movelh_ps(rate, rate);
}

// Returns the cutoff note.
[[gnu::always_inline]] inline float lineFilter(const QDX_LineParams* params, QDX_LineVoice* voice,
                                            const AM_ProcessInfo* info, float step, const QDX_ModReader& mod,
                                            uint32_t kind, float resonanceFactor, TargetsFunction targets)
{
    // The raw values read once; kept only when their Filter value is the one whose handler runs.
    const FilterKey key = filterKey(params, mod);
    const FilterValues values = filterValues(key);
    const float r = values.resonance / 100.0f;
    const float q = r * r * resonanceFactor;
    const float n = lineCutoffNote(values);
    lineFilterAt(voice, info, step, kind, targets, _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(n), _mm_set_ss(q)),
                                                                  rateInputs(info)));
    const bool sameKind = static_cast<uint32_t>(qdxClampIndex(values.filter, QDX_FilterCount)) == kind;
    keepKeyIfStill(voice->filterTargets, sameKind ? kind : 0, voice->filter, [&] { return key; });
    return n;
}

template <TargetsFunction targets, int resonanceFactor, uint32_t kind>
void filterHandler(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step)
{
    static_assert(kind != 0);
    const float n =
        lineFilter(params, voice, info, step, QDX_ModReader(info), kind, static_cast<float>(resonanceFactor), targets);
    const bool onPath = preciseSetUp(info);
    if (onPath)
        qdxFollowFilterPath(voice->filterMotion, voice->filterTargets.targets.design, n, info);
    qdxPrepareFilterMotion(voice->filter, voice->filterMotion, step, onPath, qdxFilterGuarded(qdxLoadParam(params->flow)));
}

// singlePrecisionSinCos in four lanes (each lane the same operations, so the same values).
[[gnu::always_inline]] inline __m128 sinePolynomialF4(__m128 w)
{
    const __m128 w2 = _mm_mul_ps(w, w);
    const __m128 w4 = _mm_mul_ps(w2, w2);
    const __m128 w6 = _mm_mul_ps(w4, w2);
    const __m128 w8 = _mm_mul_ps(w6, w2);
    __m128 sum = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(w2, _mm_set1_ps(0.1666666716337204f)));
    sum = _mm_add_ps(sum, _mm_mul_ps(w4, _mm_set1_ps(0.008333333767950535f)));
    sum = _mm_sub_ps(sum, _mm_mul_ps(w6, _mm_set1_ps(0.00019841270113829523f)));
    sum = _mm_add_ps(sum, _mm_mul_ps(w8, _mm_set1_ps(2.7557318844628753e-6f)));
    return _mm_mul_ps(w, sum);
}

// angularFrequency's bound in double precision for two lanes.
[[gnu::always_inline]] inline __m128d boundedW2(__m128 frequency, __m128d inverseRate)
{
    const __m128d w = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(kTwoPi), _mm_cvtps_pd(frequency)), inverseRate);
    const __m128d below = _mm_cmplt_pd(w, _mm_set1_pd(kMaxTwoPoleW)); // NaN gives the bound
    return _mm_or_pd(_mm_and_pd(below, w), _mm_andnot_pd(below, _mm_set1_pd(kMaxTwoPoleW)));
}

// The targets of the single-precision responses (bandpassTargets, bandrejectTargets and allpassTargets, the same
// operations in each lane) for the cutoff notes n, resonances q and Filter values kind (2, 4 or 5; other lanes give
// values nobody uses) of four lanes: row[k] holds lane k's b0, b1, b2, a1, and a2 its a2 in lane k.
struct SinglePrecisionLanes {
    __m128 row[4];
    __m128 a2;

    SinglePrecisionLanes(__m128 n, __m128 q, __m128i kind, const AM_ProcessInfo* info)
    {
        const __m128 frequency = _mm_mul_ps(
            _mm_set1_ps(110.0f), AM_math::fastExp2x4(_mm_mul_ps(_mm_sub_ps(n, _mm_set1_ps(69.0f)),
                                                                _mm_set1_ps(AM_math::kSemitone))));
        const __m128d inverseRate = _mm_set1_pd(static_cast<double>(info->invSampleRate));
        const __m128 w = _mm_movelh_ps(_mm_cvtpd_ps(boundedW2(frequency, inverseRate)),
                                       _mm_cvtpd_ps(boundedW2(_mm_movehl_ps(frequency, frequency), inverseRate)));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 sinW = sinePolynomialF4(w);
        const __m128 fold = _mm_sub_ps(one, sinePolynomialF4(_mm_sub_ps(_mm_set1_ps(kHalfPi), w)));
        const __m128 cosW = _mm_sub_ps(one, _mm_andnot_ps(_mm_set1_ps(-0.0f), fold));
        // fadedResonanceF.
        const __m128 left = _mm_min_ps(
            _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(static_cast<float>(kMaxTwoPoleW)), w), _mm_set1_ps(kResonanceFadeScale)),
            one);
        const __m128 faded = _mm_mul_ps(_mm_mul_ps(q, left), left);
        const __m128 alpha = _mm_div_ps(sinW, _mm_add_ps(faded, _mm_set1_ps(0.707f)));
        const __m128 a0 = _mm_add_ps(one, alpha);
        // Each target value divided by a0 as the one-lane setters divide it.
        const __m128 c = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(-2.0f), cosW), a0);
        const __m128 d = _mm_div_ps(_mm_sub_ps(one, alpha), a0);
        const __m128 bandpass = _mm_castsi128_ps(_mm_cmpeq_epi32(kind, _mm_set1_epi32(2)));
        const __m128 bandreject = _mm_castsi128_ps(_mm_cmpeq_epi32(kind, _mm_set1_epi32(4)));
        const auto select = [](__m128 mask, __m128 a, __m128 b) {
            return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
        };
        const __m128 inverse = _mm_div_ps(one, a0);
        // Bandpass: alpha, 0, -alpha, c, d; band reject: 1, c, 1, c, d; allpass: d, c, 1 + alpha, c, d.
        __m128 b0 = select(bandpass, _mm_div_ps(alpha, a0), select(bandreject, inverse, d));
        __m128 b1 = _mm_andnot_ps(bandpass, c);
        __m128 b2 = select(bandpass, _mm_div_ps(_mm_xor_ps(alpha, _mm_set1_ps(-0.0f)), a0),
                           select(bandreject, inverse, _mm_div_ps(_mm_add_ps(one, alpha), a0)));
        __m128 a1 = c;
        _MM_TRANSPOSE4_PS(b0, b1, b2, a1);
        row[0] = b0;
        row[1] = b1;
        row[2] = b2;
        row[3] = a1;
        a2 = d;
    }
};

// The Filter values that take their targets from SinglePrecisionLanes, one bit each.
constexpr unsigned kSinglePrecisionKinds = 1u << 2 | 1u << 4 | 1u << 5;

// Per Filter value 1..7: the target function and the resonance factor of its handler above.
const TargetsFunction kTargets[QDX_FilterCount] = {nullptr,           lowpassTargets,    bandpassTargets,
                                                   highpassTargets,   bandrejectTargets, allpassTargets,
                                                   lowpass6dBTargets, highpass6dBTargets};
const float kResonanceFactor[QDX_FilterCount] = {0.0f, 50.0f, 25.0f, 50.0f, 50.0f, 50.0f, 0.0f, 0.0f};

} // namespace

float qdxFilterLeak(const AM_ProcessInfo* info) noexcept
{
    // 1 - 0.99999 as the float has always held it: at a ratio of 1 the leak comes out as that float exactly.
    constexpr double kLoss = 1.0 - static_cast<double>(0.99999f);
    // Two float steps below 1: what the rounding of a1 and a2 to floats may take from the margin of a pole at DC.
    constexpr double kLeastLoss = 0x1p-23;
    const double rate = info ? static_cast<double>(info->sampleRate) : 0.0;
    if (!(rate > static_cast<double>(kHighestPlainRate)) || !std::isfinite(rate))
        return 0.99999f;
    // What 0.99999 adds at the matched rate.
    const double ratio = matchedRate(rate) / rate;
    return static_cast<float>(1.0 - std::max(kLoss * ratio * ratio, kLeastLoss));
}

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
    applyTargets(bq, lowpassTargets(n, q, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setHighpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, highpassTargets(n, q, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setBandpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, bandpassTargets(n, q, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setBandreject(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, bandrejectTargets(n, q, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setAllpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, allpassTargets(n, q, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setLowpass6dB(float n, float, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, lowpass6dBTargets(n, 0.0f, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setHighpass6dB(float n, float, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step)
{
    applyTargets(bq, highpass6dBTargets(n, 0.0f, info), clear, step, qdxFilterLeak(info), preciseSetUp(info));
}

void setBypass(QDX_Biquad* bq)
{
    *bq = QDX_Biquad{};
    bq->coeff[0] = 1.0f;
}

void qdxFilterRun(QDX_Biquad* bq, QDX_FilterMotion* motion, float* samples, int count)
{
    if (motion->mode != QDX_FilterMotion::standing) {
        for (int i = 0; i < count; ++i)
            samples[i] = qdxMovingFilterStep(*bq, *motion, samples[i]);
    } else {
        for (int i = 0; i < count; ++i)
            samples[i] = qdxFilterStep(*bq, samples[i]);
    }
}

namespace {

// Whether every line's filter glides to its targets (a filter type with targets, no clear, a glide step).
[[gnu::always_inline]] inline bool glidesAll(QDX_LineVoice* const lines[4], __m128i kinds, float step)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(kinds, _mm_setzero_si128())) == 0 && step > 1e-5f &&
           (lines[0]->clearRequest | lines[1]->clearRequest | lines[2]->clearRequest | lines[3]->clearRequest) == 0;
}

// applyTargets of the four lines where each glides: the same operations, the fifth decrements of the four in
// lanes and the constants once.
[[gnu::always_inline]] inline void glides4(QDX_LineVoice* const lines[4], float step, float leak)
{
    const __m128 steps = _mm_set1_ps(step);
    for (int k = 0; k < 4; ++k) {
        QDX_Biquad& bq = lines[k]->filter;
        bq.leak = leak;
        const __m128 old = _mm_loadu_ps(bq.coeff);
        _mm_storeu_ps(bq.decrement,
                      qdxFlushed4(_mm_mul_ps(_mm_sub_ps(old, _mm_loadu_ps(lines[k]->filterTargets.targets.coeff)),
                                             steps)));
        _mm_storeu_ps(bq.state, qdxFlushed4(_mm_loadu_ps(bq.state)));
    }
    const auto lanes = [&](auto value) { return _mm_setr_ps(value(0), value(1), value(2), value(3)); };
    const __m128 last = qdxFlushed4(_mm_mul_ps(
        _mm_sub_ps(lanes([&](int k) { return lines[k]->filter.coeff[4]; }),
                   lanes([&](int k) { return lines[k]->filterTargets.targets.coeff[4]; })),
        steps));
    alignas(16) float decrement[4];
    _mm_store_ps(decrement, last);
    for (int k = 0; k < 4; ++k)
        lines[k]->filter.decrement[4] = decrement[k];
}

// The part of the four lines' filter set-up their parameters alone give, from their Filter, Cutoff, Resonance,
// FiltDpt and KeyFollow values in lanes: the operations of lineFilter, line k in lane k.
[[gnu::always_inline]] inline QDX_FilterLanes filterLanes(__m128 filter, __m128 cutoff, __m128 resonance, __m128 depth,
                                                          __m128 keyFollow)
{
    QDX_FilterLanes lanes;
    lanes.kinds = qdxClampIndex4(_mm_castps_si128(filter), QDX_FilterCount);
    alignas(16) uint32_t kind[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(kind), lanes.kinds);
    const __m128 factor = _mm_setr_ps(kResonanceFactor[kind[0]], kResonanceFactor[kind[1]],
                                      kResonanceFactor[kind[2]], kResonanceFactor[kind[3]]);
    const __m128 r = _mm_div_ps(resonance, _mm_set1_ps(100.0f));
    lanes.q = _mm_mul_ps(_mm_mul_ps(r, r), factor);
    lanes.cutoff = cutoff;
    lanes.depth = depth;
    lanes.keyFollow = keyFollow;
    return lanes;
}

// The rows of four keys turned into lanes: the parameter part, and the key and cutoff modulation values.
[[gnu::always_inline]] inline QDX_FilterLanes keyLanes(const FilterKey keys[4], __m128& keyMod, __m128& cutoffMod)
{
    __m128 filter = _mm_castsi128_ps(keys[0].first);
    __m128 cutoff = _mm_castsi128_ps(keys[1].first);
    __m128 resonance = _mm_castsi128_ps(keys[2].first);
    __m128 sourceRow = _mm_castsi128_ps(keys[3].first);
    _MM_TRANSPOSE4_PS(filter, cutoff, resonance, sourceRow);
    __m128 depth = _mm_castsi128_ps(keys[0].second);
    __m128 keyFollow = _mm_castsi128_ps(keys[1].second);
    keyMod = _mm_castsi128_ps(keys[2].second);
    cutoffMod = _mm_castsi128_ps(keys[3].second);
    _MM_TRANSPOSE4_PS(depth, keyFollow, keyMod, cutoffMod);
    return filterLanes(filter, cutoff, resonance, depth, keyFollow);
}

// qdxSetFilters4 where some line is not steady, from the parameter part in lanes and the modulation values: the
// cutoff notes, the targets where their inputs changed, the glides, and the raw values (keyOf(k), the very values
// the lanes were made of) kept for the next call where the glide stands still.
template <class KeyOf>
[[gnu::always_inline]] inline void filtersAnew(QDX_LineVoice* const lines[4], const AM_ProcessInfo* info, float step,
                                               const QDX_FilterLanes& lanes, __m128 keyMod, __m128 cutoffMod,
                                               KeyOf keyOf)
{
    const __m128 q = lanes.q;
    const __m128i kinds = lanes.kinds;
    alignas(16) uint32_t kind[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(kind), kinds);
    __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(keyMod, _mm_set1_ps(1.0f)), _mm_set1_ps(0.64f)),
                                             lanes.keyFollow),
                                  lanes.cutoff),
                       _mm_mul_ps(cutoffMod, lanes.depth));
    // n > 150 gives 150, else not at least 24 (NaN included) gives 24.
    const __m128 low = _mm_set1_ps(24.0f);
    const __m128 high = _mm_set1_ps(150.0f);
    const __m128 atLeastLow = _mm_cmpge_ps(n, low);
    const __m128 aboveHigh = _mm_cmpgt_ps(n, high);
    n = _mm_or_ps(_mm_and_ps(atLeastLow, n), _mm_andnot_ps(atLeastLow, low));
    n = _mm_or_ps(_mm_and_ps(aboveHigh, high), _mm_andnot_ps(aboveHigh, n));

    // Each line's inputs n, q, sample rate, inverse sample rate.
    const __m128 rate = rateInputs(info);
    const __m128 first = _mm_unpacklo_ps(n, q);  // n0 q0 n1 q1
    const __m128 second = _mm_unpackhi_ps(n, q); // n2 q2 n3 q3
    const __m128 inputs[4] = {_mm_movelh_ps(first, rate), _mm_shuffle_ps(first, rate, _MM_SHUFFLE(1, 0, 3, 2)),
                              _mm_movelh_ps(second, rate), _mm_shuffle_ps(second, rate, _MM_SHUFFLE(1, 0, 3, 2))};
    // The lines whose targets must be computed anew (a filter type with targets whose inputs changed), one bit
    // each, and those of them whose targets come from SinglePrecisionLanes.
    unsigned changed = 0;
    unsigned singlePrecision = 0;
    const bool precise = preciseSetUp(info);
    for (int k = 0; k < 4; ++k) {
        if (kind[k] != 0 && targetsChanged(lines[k]->filterTargets, kind[k], inputs[k]))
            changed |= 1u << k;
        if (!precise)
            singlePrecision |= (kSinglePrecisionKinds >> kind[k] & 1u) << k;
    }
    if (changed & singlePrecision) [[unlikely]] {
        // Modulated cutoffs change the targets every call: the single-precision responses of all four lines
        // at once.
        const SinglePrecisionLanes targets(n, q, kinds, info);
        alignas(16) float a2[4];
        _mm_store_ps(a2, targets.a2);
        for (int k = 0; k < 4; ++k)
            if (changed & singlePrecision & 1u << k) {
                QDX_FilterTargetCache& cache = lines[k]->filterTargets;
                _mm_storeu_ps(cache.targets.coeff, targets.row[k]);
                cache.targets.coeff[4] = a2[k];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cache.inputs), _mm_castps_si128(inputs[k]));
                cache.kind = kind[k];
            }
    }
    for (int k = 0; k < 4; ++k)
        if (changed & ~singlePrecision & 1u << k) [[unlikely]]
            computeTargets(lines[k]->filterTargets, kind[k], inputs[k], kTargets[kind[k]], info);
    // The glides, with no call in between.
    const float leak = qdxFilterLeak(info);
    if (!precise && glidesAll(lines, kinds, step)) {
        glides4(lines, step, leak);
    } else {
        for (int k = 0; k < 4; ++k) {
            QDX_LineVoice* v = lines[k];
            if (kind[k] == 0)
                setBypass(&v->filter);
            else
                applyTargets(&v->filter, v->filterTargets.targets, v->clearRequest, step, leak, precise);
        }
    }
    for (int k = 0; k < 4; ++k)
        keepKeyIfStill(lines[k]->filterTargets, kind[k], lines[k]->filter, [&] { return keyOf(k); });
    if (precise) [[unlikely]] {
        alignas(16) float note[4];
        _mm_store_ps(note, n);
        for (int k = 0; k < 4; ++k) {
            QDX_FilterMotion& motion = lines[k]->filterMotion;
            if (kind[k] == 0)
                qdxForgetFilterPath(motion);
            else
                qdxFollowFilterPath(motion, lines[k]->filterTargets.targets.design, note[k], info);
        }
    }
}

// qdxSetFilters4 where some line is not steady: each line's raw values read once (filterKey): the cutoff notes,
// resonances and filter types are made of these, and these are what is kept for the next call's steady check (a
// parameter written meanwhile is then not taken as done).
[[gnu::noinline]] void setFiltersAnew(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                                      const AM_ProcessInfo* info, float step)
{
    const QDX_ModReader mod(info);
    const FilterKey keys[4] = {filterKey(params[0], mod), filterKey(params[1], mod), filterKey(params[2], mod),
                               filterKey(params[3], mod)};
    __m128 keyMod;
    __m128 cutoffMod;
    const QDX_FilterLanes lanes = keyLanes(keys, keyMod, cutoffMod);
    filtersAnew(lines, info, step, lanes, keyMod, cutoffMod, [&](int k) { return keys[k]; });
}

// setFiltersAnew for parameters that stay as they are during the call, with their part in lanes made beforehand:
// only the modulation values are read, and a line's raw values only where its glide stands still.
[[gnu::noinline]] void setFiltersAnew(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                                      const AM_ProcessInfo* info, float step, const QDX_FilterLanes& lanes)
{
    const QDX_ModReader mod(info);
    const auto modulation = [&](int32_t QDX_LineParams::*source) {
        return _mm_setr_ps(mod(params[0]->*source), mod(params[1]->*source), mod(params[2]->*source),
                           mod(params[3]->*source));
    };
    filtersAnew(lines, info, step, lanes, modulation(&QDX_LineParams::keySrc), modulation(&QDX_LineParams::filtSrc),
                [&](int k) { return filterKey(params[k], mod); });
}

// Whether each of the four lines' glides has arrived at targets of its kept raw values' filter type and of the
// sample rate.
[[gnu::always_inline]] inline bool filtersArrived(QDX_LineVoice* const lines[4], const AM_ProcessInfo* info)
{
    static_assert(offsetof(AM_ProcessInfo, invSampleRate) == offsetof(AM_ProcessInfo, sampleRate) + 4);
    uint64_t rateBits;
    std::memcpy(&rateBits, &info->sampleRate, sizeof rateBits);
    return filterArrived(lines[0], rateBits) && filterArrived(lines[1], rateBits) && filterArrived(lines[2], rateBits) &&
           filterArrived(lines[3], rateBits);
}

// What is left of a steady set-up: the states, zeroed on a clear, flushed otherwise.
[[gnu::always_inline]] inline void steadyStates(QDX_LineVoice* const lines[4])
{
    for (int k = 0; k < 4; ++k) {
        float* state = lines[k]->filter.state;
        _mm_storeu_ps(state, lines[k]->clearRequest ? _mm_setzero_ps() : qdxFlushed4(_mm_loadu_ps(state)));
    }
}

// qdxSetFilters4's steady case: with nothing changed since the last call and the glides arrived (a preset nobody
// touches), all that is left are the states. False (nothing done) when a line is not steady. Gliding lines
// (modulated cutoffs) keep no raw values and are turned away first.
[[gnu::noinline]] bool setSteadyFilters(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                                        const AM_ProcessInfo* info)
{
    if (!filtersArrived(lines, info))
        return false;
    const QDX_ModReader mod(info);
    if (!(sameKey(lines[0], filterKey(params[0], mod)) && sameKey(lines[1], filterKey(params[1], mod)) &&
          sameKey(lines[2], filterKey(params[2], mod)) && sameKey(lines[3], filterKey(params[3], mod))))
        return false;
    steadyStates(lines);
    return true;
}

// The lines whose filters their level protection holds (qdxFilterGuarded), bit k for line k.
unsigned guardedFilters(const QDX_LineParams* const params[4])
{
    unsigned guarded = 0;
    for (int k = 0; k < 4; ++k)
        guarded |= static_cast<unsigned>(qdxFilterGuarded(qdxLoadParam(params[k]->flow))) << k;
    return guarded;
}

} // namespace

void qdxSetFilters4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4], const AM_ProcessInfo* info,
                    float step) noexcept
{
    // A steady set-up leaves every motion record standing at its set, where preparing it changes nothing.
    if (!setSteadyFilters(params, lines, info)) {
        setFiltersAnew(params, lines, info, step);
        qdxPrepareFilterMotions4(lines, step, preciseSetUp(info), guardedFilters(params));
    }
}

void qdxFilterLanes(const QDX_LineParams* const params[4], QDX_FilterLanes* lanes) noexcept
{
    const QDX_ModReader none(nullptr);
    const FilterKey keys[4] = {filterKey(params[0], none), filterKey(params[1], none), filterKey(params[2], none),
                               filterKey(params[3], none)};
    __m128 keyMod;
    __m128 cutoffMod;
    *lanes = keyLanes(keys, keyMod, cutoffMod);
}

void qdxSetFilters4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4], const AM_ProcessInfo* info,
                    float step, const QDX_FilterLanes& lanes) noexcept
{
    // A steady set-up leaves every motion record standing at its set, where preparing it changes nothing.
    if (!setSteadyFilters(params, lines, info)) {
        setFiltersAnew(params, lines, info, step, lanes);
        qdxPrepareFilterMotions4(lines, step, preciseSetUp(info), guardedFilters(params));
    }
}

bool qdxFiltersArrived4(QDX_LineVoice* const lines[4], const AM_ProcessInfo* info) noexcept
{
    return filtersArrived(lines, info);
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
