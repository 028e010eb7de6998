#include "product/QDX_LineFilter.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDXchannel.h"

#include <algorithm>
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
                              static_cast<float>(a1), static_cast<float>(a2)}};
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
// response at 44.1 and 48 kHz; carried over in proportion, the response above follows theirs.
TwoPoleDesign bandDesign(float n, float q, const AM_ProcessInfo* info)
{
    TwoPoleDesign d = twoPoleDesign(n, q, info);
    const double wMatched =
        angularFrequencyAt(n, static_cast<float>(1.0 / matchedRate(static_cast<double>(info->sampleRate))));
    const float cosSingle =
        1.0f - std::fabs(1.0f - sinePolynomialF(kHalfPi - static_cast<float>(wMatched)));
    const double exact = 1.0 - cosinePolynomial(wMatched);
    if (exact > 0.0)
        d.cosW = 1.0 - (1.0 - d.cosW) * ((1.0 - static_cast<double>(cosSingle)) / exact);
    return d;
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
        const TwoPoleDesign d = bandDesign(n, q, info);
        return toTargets(d.alpha / d.a0, 0.0, -d.alpha / d.a0, -2.0 * d.cosW / d.a0, (1.0 - d.alpha) / d.a0);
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
        const TwoPoleDesign d = bandDesign(n, q, info);
        const double b1 = -2.0 * d.cosW / d.a0;
        return toTargets(1.0 / d.a0, b1, 1.0 / d.a0, b1, (1.0 - d.alpha) / d.a0);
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
        const TwoPoleDesign d = bandDesign(n, q, info);
        const double b1 = -2.0 * d.cosW / d.a0;
        const double b0 = (1.0 - d.alpha) / d.a0;
        return toTargets(b0, b1, (1.0 + d.alpha) / d.a0, b1, b0);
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

void filterBypass(const QDX_LineParams*, QDX_LineVoice* voice, const AM_ProcessInfo*, float step)
{
    setBypass(&voice->filter);
    voice->filterTargets.keyed = 0;
    qdxPrepareFilterMotion(voice->filter, voice->filterMotion, step);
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
                                             const QDX_FilterTargets& targets)
{
    cache.targets = targets;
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
                targets(_mm_cvtss_f32(inputs), _mm_cvtss_f32(_mm_shuffle_ps(inputs, inputs, 1)), info));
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

[[gnu::always_inline]] inline void lineFilter(const QDX_LineParams* params, QDX_LineVoice* voice,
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
}

template <TargetsFunction targets, int resonanceFactor, uint32_t kind>
void filterHandler(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step)
{
    static_assert(kind != 0);
    lineFilter(params, voice, info, step, QDX_ModReader(info), kind, static_cast<float>(resonanceFactor), targets);
    qdxPrepareFilterMotion(voice->filter, voice->filterMotion, step);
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

bool qdxMovingRealization(const float coeff[5], float leak, float value[8], double toState[4], double toDirect[4],
                          double* contraction, const QDX_FilterLyapunov* known) noexcept
{
    QDX_FilterLyapunov set;
    if (known)
        set = *known;
    else if (!qdxFilterLyapunov(coeff, leak, &set))
        return false;
    const double l = leak;
    const double b0 = coeff[0];
    const double alpha = -static_cast<double>(coeff[3]) * l;
    const double beta = -static_cast<double>(coeff[4]) * l;
    const double p = set.p11;
    const double q = set.p12;
    const double r = set.p22;
    // M = P^(1/2) (for a positive 2x2 matrix: (P + sqrt(det P) I) / sqrt(trace P + 2 sqrt(det P))): in the
    // coordinates M s the state matrix M A M^-1 has length at most mu sqrt(1 - 1 / largest eigenvalue of P).
    const double det = p * r - q * q;
    if (!(det > 0.0) || !std::isfinite(det))
        return false;
    const double s = std::sqrt(det);
    const double inverseT = 1.0 / std::sqrt(p + r + 2.0 * s);
    const double m11 = (p + s) * inverseT;
    const double m12 = q * inverseT;
    const double m22 = (r + s) * inverseT;
    // det M = s; M^-1 = [[m22, -m12], [-m12, m11]] / s.
    const double inverseS = 1.0 / s;
    const double i11 = m22 * inverseS;
    const double i12 = -m12 * inverseS;
    const double i22 = m11 * inverseS;
    // A rotation and a scale put the output on the first state alone with weight 1: h = C M^-1 = leak (i11, i12),
    // G = |h| R M with R = [[u1, u2], [-u2, u1]], u = h / |h|, so that C G^-1 = (1, 0). Neither changes the length
    // of the state matrix.
    const double h1 = l * i11;
    const double h2 = l * i12;
    const double gain = std::sqrt(h1 * h1 + h2 * h2);
    if (!(gain > 0.0) || !std::isfinite(gain))
        return false;
    const double inverseGain = 1.0 / gain;
    const double u1 = h1 * inverseGain;
    const double u2 = h2 * inverseGain;
    const double g[4] = {gain * (u1 * m11 + u2 * m12), gain * (u1 * m12 + u2 * m22),
                         gain * (-u2 * m11 + u1 * m12), gain * (-u2 * m12 + u1 * m22)};
    // G^-1 = M^-1 R^T / |h|.
    const double gi[4] = {(i11 * u1 + i12 * u2) * inverseGain, (-i11 * u2 + i12 * u1) * inverseGain,
                          (i12 * u1 + i22 * u2) * inverseGain, (-i12 * u2 + i22 * u1) * inverseGain};
    // G A G^-1, with G A = [[g11 alpha + g12 beta, g11], [g21 alpha + g22 beta, g21]].
    const double ga[4] = {g[0] * alpha + g[1] * beta, g[0], g[2] * alpha + g[3] * beta, g[2]};
    const double c1 = static_cast<double>(coeff[1]) - static_cast<double>(coeff[3]) * b0;
    const double c2 = static_cast<double>(coeff[2]) - static_cast<double>(coeff[4]) * b0;
    const double realization[7] = {ga[0] * gi[0] + ga[1] * gi[2], ga[0] * gi[1] + ga[1] * gi[3],
                                   ga[2] * gi[0] + ga[3] * gi[2], ga[2] * gi[1] + ga[3] * gi[3],
                                   g[0] * c1 + g[1] * c2,         g[2] * c1 + g[3] * c2,
                                   b0};
    for (int k = 0; k < 7; ++k) {
        if (!std::isfinite(realization[k]))
            return false;
        value[k] = static_cast<float>(realization[k]);
    }
    value[7] = 0.0f;
    for (int k = 0; k < 4; ++k) {
        toState[k] = g[k];
        toDirect[k] = gi[k];
    }
    if (contraction) {
        const double half = 0.5 * (p - r);
        const double largest = 0.5 * (p + r) + std::sqrt(half * half + q * q);
        *contraction = set.mu * std::sqrt(std::max(0.0, 1.0 - 1.0 / largest));
    }
    return true;
}

namespace {

// The records' arithmetic in the lanes of either precision: four floats (__m128) or two doubles (__m128d), each lane
// as one value alone.
__m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
__m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
__m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
__m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
__m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
__m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
__m128 div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
__m128d div(__m128d a, __m128d b) { return _mm_div_pd(a, b); }
__m128 root(__m128 a) { return _mm_sqrt_ps(a); }
__m128d root(__m128d a) { return _mm_sqrt_pd(a); }
// a where a > b, else b (b where either is not a number).
__m128 larger(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
__m128d larger(__m128d a, __m128d b) { return _mm_max_pd(a, b); }
__m128 both(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
__m128d both(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
__m128 either(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
__m128d either(__m128d a, __m128d b) { return _mm_or_pd(a, b); }
__m128 butNot(__m128 a, __m128 b) { return _mm_andnot_ps(b, a); }
__m128d butNot(__m128d a, __m128d b) { return _mm_andnot_pd(b, a); }
__m128 flipped(__m128 a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
__m128d flipped(__m128d a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
__m128 below(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
__m128d below(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
__m128 above(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
__m128d above(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
__m128 atLeast(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
__m128d atLeast(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
template <class V>
V all(double x);
template <>
__m128 all<__m128>(double x)
{
    return _mm_set1_ps(static_cast<float>(x));
}
template <>
__m128d all<__m128d>(double x)
{
    return _mm_set1_pd(x);
}
template <class V>
V magnitude(V a)
{
    return butNot(a, all<V>(-0.0));
}
template <class V>
V finite(V a)
{
    return below(magnitude(a), all<V>(HUGE_VAL));
}

// The two kinds of lanes.
struct FourFloats {
    using Lane = __m128;
};
struct TwoDoubles {
    using Lane = __m128d;
};

// Records of QDX_FilterLyapunov in lanes.
template <class Kind>
struct Records {
    using V = typename Kind::Lane;
    V p11;
    V p12;
    V p22;
    V mu;
    V leak;
    V contraction;
};

using LyapunovPair = Records<TwoDoubles>;

LyapunovPair pairOf(const QDX_FilterLyapunov& first, const QDX_FilterLyapunov& second)
{
    return {_mm_setr_pd(first.p11, second.p11), _mm_setr_pd(first.p12, second.p12),
            _mm_setr_pd(first.p22, second.p22), _mm_setr_pd(first.mu, second.mu),
            _mm_setr_pd(first.leak, second.leak), _mm_setr_pd(first.contraction, second.contraction)};
}

// The record in half `half` (0 or 1) of a pair.
QDX_FilterLyapunov halfOf(const LyapunovPair& pair, int half)
{
    alignas(16) double field[6][2];
    _mm_store_pd(field[0], pair.p11);
    _mm_store_pd(field[1], pair.p12);
    _mm_store_pd(field[2], pair.p22);
    _mm_store_pd(field[3], pair.mu);
    _mm_store_pd(field[4], pair.leak);
    _mm_store_pd(field[5], pair.contraction);
    return {field[0][half], field[1][half], field[2][half], field[3][half], field[4][half], field[5][half]};
}

// qdxFilterLyapunov in lanes, from the sets' a1, a2 and leaks: the mask of the lanes that have a record, and the
// poles' largest radius of each.
template <class Kind, class V = typename Kind::Lane>
V lyapunovLanes(V a1, V a2, V leak, Records<Kind>& set, V& radius)
{
    const V zero = all<V>(0.0);
    const V one = all<V>(1.0);
    const V half = all<V>(0.5);
    // The direct form as a state-space system: s' = A s + B x, y = C s + D x with
    // A = [[alpha, 1], [beta, 0]], B = (b1 - a1 b0, b2 - a2 b0), C = (leak, 0), D = b0.
    const V alpha = mul(flipped(a1), leak);
    const V beta = mul(flipped(a2), leak);
    // The poles' largest radius (the roots of z^2 - alpha z - beta), and mu halfway from it to 1.
    const V discriminant = add(mul(alpha, alpha), mul(all<V>(4.0), beta));
    const V real = atLeast(discriminant, zero);
    const V realRadius = mul(half, add(magnitude(alpha), root(larger(discriminant, zero))));
    const V complexRadius = root(larger(flipped(beta), zero));
    radius = either(both(real, realRadius), butNot(complexRadius, real));
    const V mu = mul(half, add(one, radius));
    // P with A'^T P A' - P = -I for A' = A / mu (solved by hand for this form, A' being A with alpha / mu and
    // beta / mu^2): P = [[p, q], [q, p + 1]]. It exists, and is positive, as A' has its poles inside the unit circle
    // too. In the coordinates P^(1/2) s, A then shrinks a state to at most mu sqrt(1 - 1 / largest eigenvalue of P):
    // a bound near the poles' own radius, so that one call's decay is not taken for much less than it is.
    const V inverseMu = div(one, mu);
    const V inverseMu2 = mul(inverseMu, inverseMu);
    const V scaledAlpha = mul(alpha, inverseMu);
    const V scaledBeta = mul(beta, inverseMu2);
    const V under = sub(one, scaledBeta);
    const V over = add(one, scaledBeta);
    const V denominator = mul(over, sub(mul(under, under), mul(scaledAlpha, scaledAlpha)));
    const V solvable = both(above(denominator, zero), both(above(under, zero), above(over, zero)));
    // p = (1 + beta'^2) (1 - beta') / denominator and q = alpha' p / (1 - beta').
    const V shared = div(add(one, mul(scaledBeta, scaledBeta)), denominator);
    const V p = mul(shared, under);
    const V q = mul(scaledAlpha, shared);
    // A / mu is that form in the coordinates (s1, mu s2): P in the direct form's own coordinates is
    // [[p, q / mu], [q / mu, (p + 1) / mu^2]].
    set.p11 = p;
    set.p12 = mul(q, inverseMu);
    set.p22 = mul(add(p, one), inverseMu2);
    set.mu = mu;
    set.leak = leak;
    // mu^2 (1 - 1 / largest eigenvalue of P).
    const V apart = mul(half, sub(set.p11, set.p22));
    const V largest = add(mul(half, add(set.p11, set.p22)), root(add(mul(apart, apart), mul(set.p12, set.p12))));
    set.contraction = mul(mul(mu, mu), sub(one, div(one, largest)));
    return both(both(below(radius, one), solvable), both(finite(p), finite(q)));
}

// qdxStretchBound in lanes.
template <class Kind, class V = typename Kind::Lane>
V stretchLanes(const Records<Kind>& from, const Records<Kind>& to)
{
    // The realizations' coordinates G = |C P^-1/2| R P^1/2 (R a rotation), so |G_to G_from^-1|^2 is
    // (|C P_to^-1/2| / |C P_from^-1/2|)^2 times the largest eigenvalue of P_to P_from^-1;
    // |C P^-1/2|^2 = leak^2 (P^-1)_11 = leak^2 p22 / det P.
    const V detFrom = sub(mul(from.p11, from.p22), mul(from.p12, from.p12));
    const V detTo = sub(mul(to.p11, to.p22), mul(to.p12, to.p12));
    const V gains = div(mul(mul(mul(to.leak, to.leak), to.p22), detFrom),
                        mul(mul(mul(from.leak, from.leak), from.p22), detTo));
    // The eigenvalues of P_to P_from^-1: the roots of det(P_to - x P_from) = detFrom x^2 - t x + detTo.
    const V t = add(sub(mul(to.p11, from.p22), mul(mul(all<V>(2.0), to.p12), from.p12)), mul(to.p22, from.p11));
    const V inverseFrom = div(all<V>(1.0), detFrom);
    const V half = mul(mul(all<V>(0.5), t), inverseFrom);
    return mul(gains, add(half, root(larger(sub(mul(half, half), mul(detTo, inverseFrom)), all<V>(0.0)))));
}

// x to a whole power in lanes, by squarings (as decayOver).
template <class V>
V powerLanes(V x, uint32_t whole)
{
    V result = all<V>(1.0);
    for (uint32_t n = whole; n != 0; n >>= 1) {
        if (n & 1u)
            result = mul(result, x);
        x = mul(x, x);
    }
    return result;
}

// How far a map M (its entries in lanes, row by row) stretches a state in the metric of a set's record: the root of
// the largest eigenvalue of P^-1 M^T P M.
template <class Kind, class V = typename Kind::Lane>
V stretchIn(const V m[4], const Records<Kind>& set)
{
    // Q = M^T P M.
    const V pm[4] = {add(mul(set.p11, m[0]), mul(set.p12, m[2])), add(mul(set.p11, m[1]), mul(set.p12, m[3])),
                     add(mul(set.p12, m[0]), mul(set.p22, m[2])), add(mul(set.p12, m[1]), mul(set.p22, m[3]))};
    const V q11 = add(mul(m[0], pm[0]), mul(m[2], pm[2]));
    const V q12 = add(mul(m[0], pm[1]), mul(m[2], pm[3]));
    const V q22 = add(mul(m[1], pm[1]), mul(m[3], pm[3]));
    // The largest root of det(Q - x P) = det P x^2 - t x + det Q.
    const V detP = sub(mul(set.p11, set.p22), mul(set.p12, set.p12));
    const V detQ = sub(mul(q11, q22), mul(q12, q12));
    const V t = add(sub(mul(q11, set.p22), mul(mul(all<V>(2.0), q12), set.p12)), mul(q22, set.p11));
    const V half = div(mul(all<V>(0.5), t), detP);
    const V zero = all<V>(0.0);
    return root(larger(add(half, root(larger(sub(mul(half, half), div(detQ, detP)), zero))), zero));
}

} // namespace

bool qdxFilterLyapunov(const float coeff[5], float leak, QDX_FilterLyapunov* set) noexcept
{
    LyapunovPair pair;
    __m128d radius;
    const __m128d made =
        lyapunovLanes(_mm_set1_pd(coeff[3]), _mm_set1_pd(coeff[4]), _mm_set1_pd(leak), pair, radius);
    *set = halfOf(pair, 0);
    return (_mm_movemask_pd(made) & 1) != 0;
}

double qdxStretchBound(const QDX_FilterLyapunov& from, const QDX_FilterLyapunov& to) noexcept
{
    return _mm_cvtsd_f64(stretchLanes(pairOf(from, from), pairOf(to, to)));
}

double qdxContractionBound(const QDX_FilterLyapunov& set) noexcept { return set.contraction; }

namespace {

// How far one call's glide may carry the direct form's state coordinates (the largest factor by which the end set's
// coordinates stretch a state measured in the start set's) before the moving realization takes over at once: a slow
// sweep (1 Hz) of a low resonant filter moves them by under 1.02 per call, a step or a fast sweep of a low filter by
// 1.1 to 7.
constexpr double kLargestWatchedStretch = 1.1;
// ...unless the filter's own decay leaves no more than this of its state after the call: a filter that forgets that
// fast cannot be pumped up from call to call, so its glides are only watched (up to kLargestUnwatchedStretch).
constexpr double kQuickDecay = 0.5;
// A glide is watched unless the square of its stretch times the filter's own decay over the call (the larger of
// the two ends' contraction factors to the power of the call's samples) stays at or below this: then the direct form
// cannot gain over the call, with room for the way the stretch adds up sample by sample along the glide. Both come
// from bounds at least as large (qdxStretchBound, qdxContractionBound). Within the call the direct form's state may
// still be lifted by up to the stretch, so the glide must stretch by no more than kLargestUnwatchedStretch too.
constexpr double kUnwatchedGrowth = 0.5;
constexpr double kLargestUnwatchedStretch = 2.0;
// What the motion lifted the direct form's state by (its difference from the moving realization's, in the same
// coordinates) may reach this many times the moving realization's recent state (`level`) plus kWatchFloor before
// the moving realization takes over: in slow sweeps of low resonant filters in long feedback loops it stays within
// a third of it, a filter pumped up by its motion leaves it behind by millions within a second.
constexpr double kLiftedRatio = 2.0;
constexpr double kWatchFloor = 0.03;
// Where a glide of the watch stretched the coordinates by more than kQuickStretch in one call (a step, or a fast
// sweep of a low filter), the moving realization takes over once the direct form's state
// holds kQuickWatchRatio times its own: what a quick motion pumps into the direct form comes out soon after it, so it
// is stopped before it adds much.
constexpr double kQuickStretch = 1.03;
constexpr double kQuickWatchRatio = 2.0;
// A watched filter goes back to the direct form alone once the two states lie this close (relative to the moving
// realization's, plus the floor): what the motion lifted has died away.
constexpr double kConverged = 1.0 / 64.0;
constexpr double kConvergedFloor = 1e-4;
// A filter the moving realization took over from goes back to the direct form once it has stood or moved slowly
// (no call stretching by more than kQuickStretch) long enough for its own decay to shrink any state by this factor:
// what the direct form held over the moving realization is then gone.
constexpr float kTakenOverLeft = 1.0f / 16.0f;

// A 2x2 map (row by row) applied to two floats in place.
void mapPair(float* pair, const double map[4])
{
    const double s1 = pair[0];
    const double s2 = pair[1];
    pair[0] = static_cast<float>(map[0] * s1 + map[1] * s2);
    pair[1] = static_cast<float>(map[2] * s1 + map[3] * s2);
    qdxFlush(pair[0]);
    qdxFlush(pair[1]);
}

// out = a x b (2x2 maps, row by row; out may be either).
void multiply(double out[4], const double a[4], const double b[4])
{
    const double m[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                         a[2] * b[1] + a[3] * b[3]};
    std::memcpy(out, m, sizeof m);
}

// The largest factor by which a x b (2x2 maps, row by row) stretches a vector.
double stretchOf(const double a[4], const double b[4])
{
    double m[4];
    multiply(m, a, b);
    const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    const double det = m[0] * m[3] - m[1] * m[2];
    return std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det))));
}

// A power as a whole number from 1 to 65536 for taking it by squarings; 0 for any other.
uint32_t wholePower(double power)
{
    const auto whole = power >= 1.0 && power <= 65536.0 ? static_cast<uint32_t>(power) : 0u;
    return static_cast<double>(whole) == power ? whole : 0u;
}

// x to the power given, by squarings where that is a whole number (32 for the square of a contraction over a call
// of 64 samples: five), else by pow.
double decayOver(double x, double power)
{
    const uint32_t whole = wholePower(power);
    if (whole == 0u)
        return std::pow(x, power);
    double result = 1.0;
    for (uint32_t n = whole; n != 0; n >>= 1) {
        if (n & 1u)
            result *= x;
        x *= x;
    }
    return result;
}

// How much of a state's length a set standing for `power` samples leaves at most, in the coordinates of its moving
// realization (the metric of its P): the norm of its state matrix A to that power, the root of the largest eigenvalue
// of P^-1 (A^n)^T P A^n, where the power is a whole number; else `bound`. Far below the contraction factor's power for
// filters that are not resonant (whose poles lie far inside, or on the real axis), near it for resonant ones.
// Two sets at once (one in each half, each as alone) for a whole power, with the larger of the two.
double ownDecayPair(const float* firstCoeff, const QDX_FilterLyapunov& first, const float* secondCoeff,
                    const QDX_FilterLyapunov& second, uint32_t whole, double bound)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const LyapunovPair set = pairOf(first, second);
    // The direct form's state matrix [[-a1 leak, 1], [-a2 leak, 0]] to the power, by squarings.
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d a[4] = {_mm_mul_pd(_mm_xor_pd(_mm_setr_pd(firstCoeff[3], secondCoeff[3]), sign), set.leak), one,
                    _mm_mul_pd(_mm_xor_pd(_mm_setr_pd(firstCoeff[4], secondCoeff[4]), sign), set.leak), zero};
    __m128d m[4] = {one, zero, zero, one};
    // out = x y (2x2 maps, row by row; out may be either).
    const auto times = [](__m128d out[4], const __m128d x[4], const __m128d y[4]) {
        const __m128d product[4] = {_mm_add_pd(_mm_mul_pd(x[0], y[0]), _mm_mul_pd(x[1], y[2])),
                                    _mm_add_pd(_mm_mul_pd(x[0], y[1]), _mm_mul_pd(x[1], y[3])),
                                    _mm_add_pd(_mm_mul_pd(x[2], y[0]), _mm_mul_pd(x[3], y[2])),
                                    _mm_add_pd(_mm_mul_pd(x[2], y[1]), _mm_mul_pd(x[3], y[3]))};
        for (int k = 0; k < 4; ++k)
            out[k] = product[k];
    };
    for (uint32_t n = whole;; n >>= 1) {
        if (n & 1u)
            times(m, m, a);
        if (n <= 1u)
            break;
        times(a, a, a);
    }
    const __m128d decay = stretchIn(m, set);
    // At most the bound (which stands for one that is not finite).
    const __m128d bounds = _mm_set1_pd(bound);
    const __m128d made = finite(decay);
    const __m128d own = _mm_or_pd(_mm_and_pd(made, _mm_min_pd(bounds, decay)), _mm_andnot_pd(made, bounds));
    return _mm_cvtsd_f64(_mm_max_pd(_mm_unpackhi_pd(own, own), own));
}

// ownDecayPair of one set, for any power.
double ownDecay(const float coeff[5], const QDX_FilterLyapunov& set, double power, double bound)
{
    const uint32_t whole = wholePower(power);
    return whole == 0u ? bound : ownDecayPair(coeff, set, coeff, set, whole, bound);
}

// Whether two sets differ by no more than the rounding of a glide over the given number of samples (each of its
// steps rounds every coefficient by up to half a float step): the running set after a glide against the end it was
// made for, or a set the filter stands at against one kept. A set-up above 48 kHz that takes near targets at once
// moves by no more than this at a time, and what it moves unseen adds up against the kept set until it is seen.
bool sameSet(const float a[5], const float b[5], double samples)
{
    const __m128 ulps = _mm_set1_ps(static_cast<float>(std::max(1.0, samples) * static_cast<double>(FLT_EPSILON)));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // |x - y| <= ulps * max(|x|, |y|) for four coefficients at once (false where either is not a number).
    const auto near = [&](__m128 x, __m128 y) {
        const __m128 apart = _mm_and_ps(_mm_sub_ps(x, y), magnitude);
        const __m128 size = _mm_max_ps(_mm_and_ps(x, magnitude), _mm_and_ps(y, magnitude));
        return _mm_movemask_ps(_mm_cmple_ps(apart, _mm_mul_ps(ulps, size)));
    };
    return near(_mm_loadu_ps(a), _mm_loadu_ps(b)) == 0xF && (near(_mm_load_ss(a + 4), _mm_load_ss(b + 4)) & 1) != 0;
}

// A glide between two sets whose poles both lie within this radius is first checked in single precision
// (quickClears4): the records of such sets are well conditioned, so single precision leaves them far closer to the
// records in double precision than the margins below.
constexpr float kQuickRadius = 0.99f;
// The room it leaves on both bounds of the check: single precision moves them by well under 1 % there.
constexpr double kQuickRoom = 0.9;

using FloatRecords = Records<FourFloats>;

// ownDecayPair in single precision, four sets in lanes with their records (the power `whole` a whole number from 1).
// The state matrix's powers are taken as p A + q I (A^2 = alpha A + beta I for A = [[alpha, 1], [beta, 0]]).
__m128 quickOwnDecay4(__m128 a1, __m128 a2, __m128 leak, const FloatRecords& set, uint32_t whole)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 alpha = _mm_mul_ps(_mm_xor_ps(a1, sign), leak);
    const __m128 beta = _mm_mul_ps(_mm_xor_ps(a2, sign), leak);
    // A^(2^j) as (p, q), from A itself; the power's bits gather into (power, powerQ), from I.
    __m128 p = _mm_set1_ps(1.0f);
    __m128 q = zero;
    __m128 power = zero;
    __m128 powerQ = _mm_set1_ps(1.0f);
    for (uint32_t n = whole;; n >>= 1) {
        if (n & 1u) {
            // (P A + Q I)(p A + q I) = (P p alpha + P q + Q p) A + (P p beta + Q q) I.
            const __m128 both = _mm_mul_ps(power, p);
            const __m128 next = _mm_add_ps(_mm_add_ps(_mm_mul_ps(both, alpha), _mm_mul_ps(power, q)),
                                           _mm_mul_ps(powerQ, p));
            powerQ = _mm_add_ps(_mm_mul_ps(both, beta), _mm_mul_ps(powerQ, q));
            power = next;
        }
        if (n <= 1u)
            break;
        // (p A + q I)^2 = (p^2 alpha + 2 p q) A + (p^2 beta + q^2) I.
        const __m128 square = _mm_mul_ps(p, p);
        const __m128 cross = _mm_mul_ps(p, q);
        const __m128 next = _mm_add_ps(_mm_mul_ps(square, alpha), _mm_add_ps(cross, cross));
        q = _mm_add_ps(_mm_mul_ps(square, beta), _mm_mul_ps(q, q));
        p = next;
    }
    // M = power A + powerQ I.
    const __m128 m[4] = {_mm_add_ps(_mm_mul_ps(power, alpha), powerQ), power, _mm_mul_ps(power, beta), powerQ};
    return stretchIn(m, set);
}

// What the single-precision check keeps of the last set each line's glide was cleared to (QDX_FilterMotion::quickSet),
// line k's in lane k: its record, poles and leak, and whether it is made.
struct QuickSets {
    FloatRecords set;
    __m128 a1;
    __m128 a2;
    __m128 made;
};

QuickSets quickSets(const float* const kept[4])
{
    __m128 p11 = _mm_loadu_ps(kept[0]);
    __m128 p12 = _mm_loadu_ps(kept[1]);
    __m128 p22 = _mm_loadu_ps(kept[2]);
    __m128 contraction = _mm_loadu_ps(kept[3]);
    _MM_TRANSPOSE4_PS(p11, p12, p22, contraction);
    __m128 a1 = _mm_loadu_ps(kept[0] + 4);
    __m128 a2 = _mm_loadu_ps(kept[1] + 4);
    __m128 leak = _mm_loadu_ps(kept[2] + 4);
    __m128 made = _mm_loadu_ps(kept[3] + 4);
    _MM_TRANSPOSE4_PS(a1, a2, leak, made);
    QuickSets sets{};
    sets.set.p11 = p11;
    sets.set.p12 = p12;
    sets.set.p22 = p22;
    sets.set.contraction = contraction;
    sets.set.leak = leak;
    sets.a1 = a1;
    sets.a2 = a2;
    sets.made = made;
    return sets;
}

// The end sets of quickClears4's glides, as QuickSets keeps them: line k's eight floats in rows 2k and 2k + 1.
struct QuickEnds {
    __m128 row[8];
};

// The lanes whose glide from the start set to the end set (a1 and a2 of each, and the leak, in lanes) the check of
// qdxPrepareFilterMotion clears with room to spare (kQuickRoom), computed in single precision for sets within
// kQuickRadius: the stretch bound, and the stretch bound times the contraction factors' decay over the call
// (`whole`: half the call's samples), else times the sets' own decay (wholeCall: the call's samples). One bit a lane.
// A start the kept sets hold (the set an earlier glide was cleared to, within the rounding of a glide of `samples`
// steps) takes its record from there. `ends` gets the end sets as the kept sets hold them.
int quickClears4(__m128 startA1, __m128 startA2, __m128 endA1, __m128 endA2, __m128 leak, uint32_t whole,
                 uint32_t wholeCall, double samples, const QuickSets& kept, QuickEnds& ends)
{
    // The records, for sets within kQuickRadius.
    FloatRecords from;
    FloatRecords to;
    __m128 fromRadius;
    __m128 toRadius;
    const __m128 within = _mm_set1_ps(kQuickRadius);
    const __m128 toMade = lyapunovLanes(endA1, endA2, leak, to, toRadius);
    __m128 inside = _mm_and_ps(toMade, _mm_cmple_ps(toRadius, within));
    // The starts the kept sets hold, as sameSet finds a set (a kept set was within the radius).
    const __m128 ulps = _mm_set1_ps(static_cast<float>(std::max(1.0, samples) * static_cast<double>(FLT_EPSILON)));
    const auto near = [&](__m128 x, __m128 y) {
        const __m128 apart = magnitude(sub(x, y));
        return _mm_cmple_ps(apart, mul(ulps, larger(magnitude(x), magnitude(y))));
    };
    const __m128 known =
        both(both(near(startA1, kept.a1), near(startA2, kept.a2)),
             both(_mm_cmpeq_ps(leak, kept.set.leak), _mm_cmpeq_ps(kept.made, _mm_set1_ps(1.0f))));
    if (_mm_movemask_ps(known) == 0xF) {
        from = kept.set;
    } else {
        const __m128 fromMade = lyapunovLanes(startA1, startA2, leak, from, fromRadius);
        const __m128 fromInside = _mm_and_ps(fromMade, _mm_cmple_ps(fromRadius, within));
        const auto pick = [&](__m128 keptLane, __m128 madeLane) {
            return either(both(known, keptLane), butNot(madeLane, known));
        };
        from.p11 = pick(kept.set.p11, from.p11);
        from.p12 = pick(kept.set.p12, from.p12);
        from.p22 = pick(kept.set.p22, from.p22);
        from.contraction = pick(kept.set.contraction, from.contraction);
        inside = both(inside, either(fromInside, known));
    }
    {
        __m128 p11 = to.p11;
        __m128 p12 = to.p12;
        __m128 p22 = to.p22;
        __m128 contraction = to.contraction;
        _MM_TRANSPOSE4_PS(p11, p12, p22, contraction);
        __m128 a1 = endA1;
        __m128 a2 = endA2;
        __m128 l = leak;
        __m128 one = _mm_set1_ps(1.0f);
        _MM_TRANSPOSE4_PS(a1, a2, l, one);
        ends.row[0] = p11;
        ends.row[1] = a1;
        ends.row[2] = p12;
        ends.row[3] = a2;
        ends.row[4] = p22;
        ends.row[5] = l;
        ends.row[6] = contraction;
        ends.row[7] = one;
    }
    const __m128 stretch = stretchLanes(from, to);
    const __m128 decay = powerLanes(_mm_max_ps(from.contraction, to.contraction), whole);
    const __m128 growth = _mm_set1_ps(static_cast<float>(kQuickRoom * kUnwatchedGrowth));
    const __m128 bounded = _mm_and_ps(
        inside,
        _mm_cmple_ps(stretch,
                     _mm_set1_ps(static_cast<float>(kQuickRoom * kLargestUnwatchedStretch * kLargestUnwatchedStretch))));
    const int clears = _mm_movemask_ps(_mm_and_ps(bounded, _mm_cmple_ps(_mm_mul_ps(stretch, decay), growth)));
    const int undecided = _mm_movemask_ps(bounded) & ~clears;
    if (undecided == 0)
        return clears;
    // Each set's own decay over the call, at most the contraction factors' decay: the starts' and the ends' of two
    // lanes in one pass, lanes 0 and 1 (unpacked low) or 2 and 3 (high), for the halves with a lane undecided.
    int cleared = 0;
    const auto half = [&](auto unpack, int lanes) {
        if ((undecided & lanes) == 0)
            return;
        FloatRecords pairs{};
        pairs.p11 = unpack(from.p11, to.p11);
        pairs.p12 = unpack(from.p12, to.p12);
        pairs.p22 = unpack(from.p22, to.p22);
        const __m128 own = quickOwnDecay4(unpack(startA1, endA1), unpack(startA2, endA2), unpack(leak, leak), pairs,
                                          wholeCall);
        // own: the first lane's start and end, then the second's; in lanes 0 and 1 or 2 and 3 of these.
        const __m128 ownStart = _mm_shuffle_ps(own, own, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ownEnd = _mm_shuffle_ps(own, own, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 bound = _mm_max_ps(_mm_min_ps(decay, ownStart), _mm_min_ps(decay, ownEnd));
        cleared |= _mm_movemask_ps(_mm_cmple_ps(_mm_mul_ps(stretch, bound), growth)) & undecided & lanes;
    };
    half([](__m128 a, __m128 b) { return _mm_unpacklo_ps(a, b); }, 0x3);
    half([](__m128 a, __m128 b) { return _mm_unpackhi_ps(a, b); }, 0xC);
    return clears | cleared;
}

// Where a glide of `samples` steps ends: each coefficient less its decrement times the samples, in double precision.
void glideEnd(const QDX_Biquad& bq, double samples, float end[5])
{
    const __m128d times = _mm_set1_pd(samples);
    const auto pair = [&](int c) {
        const auto load = [](const float* p) {
            return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        };
        return _mm_cvtpd_ps(_mm_sub_pd(load(bq.coeff + c), _mm_mul_pd(load(bq.decrement + c), times)));
    };
    _mm_storeu_ps(end, _mm_movelh_ps(pair(0), pair(2)));
    end[4] = static_cast<float>(static_cast<double>(bq.coeff[4]) - static_cast<double>(bq.decrement[4]) * samples);
}

// The set a glide was checked for and cleared or watched, with its record.
void keepChecked(QDX_FilterMotion& motion, const QDX_FilterLyapunov& set, const float coeff[5], bool glided)
{
    motion.checked = set;
    motion.checkedMade = 1;
    std::memcpy(motion.checkedCoeff, coeff, sizeof motion.checkedCoeff);
    motion.checkedValid = 1;
    motion.checkedGlided = glided;
}

// A glide the single-precision check cleared: the direct form glides alone, and the set it ends at is kept without
// its record.
void clearedQuickly(QDX_FilterMotion& motion, const float end[5], float leak, bool glides, const QuickEnds& ends,
                    int lane)
{
    motion.checked.leak = leak;
    motion.checkedMade = 0;
    motion.checkedPoles[0] = end[3];
    motion.checkedPoles[1] = end[4];
    _mm_storeu_ps(motion.quickSet, ends.row[2 * lane]);
    _mm_storeu_ps(motion.quickSet + 4, ends.row[2 * lane + 1]);
    std::memcpy(motion.checkedCoeff, end, sizeof motion.checkedCoeff);
    motion.checkedValid = 1;
    motion.checkedGlided = glides;
    motion.mode = QDX_FilterMotion::standing;
}

} // namespace

bool qdxCheckedRecord(QDX_FilterMotion& motion) noexcept
{
    if (!motion.checkedMade) {
        // The record is of the glide's end, which the kept coefficients may since have left for where the glide
        // stood (its rounding).
        const float coeff[5] = {0.0f, 0.0f, 0.0f, motion.checkedPoles[0], motion.checkedPoles[1]};
        if (!qdxFilterLyapunov(coeff, static_cast<float>(motion.checked.leak), &motion.checked))
            return false;
        motion.checkedMade = 1;
    }
    return true;
}

void qdxPrepareFilterMotion(QDX_Biquad& bq, QDX_FilterMotion& motion, float step) noexcept
{
    using Mode = QDX_FilterMotion::Mode;
    // What the last call showed where it was watched: the direct form's state against the moving realization's, both
    // in the coordinates of the set the last call ended at. The two get the same input, so what the direct form holds
    // over the moving realization is what the motion lifted it by, and it dies away as the filter decays.
    // A state with nothing in it (a clear, the bypass) holds nothing a motion lifted, nor anything a jump could lift.
    const bool empty = bq.state[0] == 0.0f && bq.state[1] == 0.0f;
    const double samples = 1.0 / static_cast<double>(step);
    bool takeOver = false;
    bool converged = true;
    if (motion.mode == Mode::watched) {
        const double direct0 = motion.toState[0] * bq.state[0] + motion.toState[1] * bq.state[1];
        const double direct1 = motion.toState[2] * bq.state[0] + motion.toState[3] * bq.state[1];
        const double shadow0 = motion.shadow[0];
        const double shadow1 = motion.shadow[1];
        const double beside = std::sqrt(shadow0 * shadow0 + shadow1 * shadow1);
        const double apart0 = direct0 - shadow0;
        const double apart1 = direct1 - shadow1;
        const double apart = std::sqrt(apart0 * apart0 + apart1 * apart1);
        if (motion.quick) {
            const double direct = std::sqrt(direct0 * direct0 + direct1 * direct1);
            takeOver = direct > kQuickWatchRatio * beside + kWatchFloor;
        } else {
            // What the motion lifted against what the moving realization has held lately (its longest state, less
            // the filter's decay since), not against its state at this moment: that passes near zero now and then
            // (a transient of the input against the ringing), while what was lifted stays.
            const double level = std::max(beside, static_cast<double>(motion.level) *
                                                      decayOver(qdxContractionBound(motion.checked), samples * 0.5));
            motion.level = static_cast<float>(level);
            takeOver = apart > kLiftedRatio * level + kWatchFloor;
        }
        converged = empty || apart <= kConverged * beside + kConvergedFloor;
    }
    const auto leave = [&] {
        if (motion.mode == Mode::moving)
            mapPair(bq.state, motion.toDirect);
        motion.mode = Mode::standing;
    };
    // Holds the moving realization for a call the coefficients stand. Where it runs alone, at the set they stand at:
    // that set may lie a few float steps from the end the last call's glide was realized for (the glide rounds on the
    // way, and above 48 kHz a set-up takes targets that near at once). Where the poles lie that near the unit circle
    // (a low notch or allpass above 48 kHz), those steps part the poles from the zeros, and the realization of the
    // glide's end would answer the input as another filter altogether. The state stays as it is (the matrix moves a
    // little, as in any glide). Beside the direct form (watched), it stays at the glide's end, as the watch was made.
    const auto holdAtEnd = [&] {
        if (motion.mode == Mode::moving && std::memcmp(bq.coeff, motion.endCoeff, sizeof bq.coeff) != 0) {
            QDX_FilterLyapunov set;
            float target[8];
            double toState[4];
            double toDirect[4];
            if (qdxFilterLyapunov(bq.coeff, bq.leak, &set) &&
                qdxMovingRealization(bq.coeff, bq.leak, target, toState, toDirect, nullptr, &set)) {
                std::memcpy(motion.end, target, sizeof motion.end);
                std::memcpy(motion.endCoeff, bq.coeff, sizeof motion.endCoeff);
                std::memcpy(motion.toState, toState, sizeof toState);
                std::memcpy(motion.toDirect, toDirect, sizeof toDirect);
                keepChecked(motion, set, bq.coeff, false);
            }
        }
        std::memcpy(motion.value, motion.end, sizeof motion.value);
        std::memset(motion.decrement, 0, sizeof motion.decrement);
    };
    // The direct form moves where its coefficients glide this call, or where they jumped to another set since the
    // last call (a set-up above 48 kHz takes targets near its coefficients at once, so a slow motion there moves
    // by jumps); a jump is taken up as a glide from the last set over this call.
    const bool glides = !qdxCoefficientsStand(bq.coeff, bq.decrement) && step > 1e-5f;
    // The end a glide was checked for is computed exactly, where the glide itself rounds on the way: the first call
    // the coefficients stand after it takes that rounding as no jump, and keeps the set they stand at.
    const bool jumped = !glides && step > 1e-5f && motion.checkedValid &&
                        (motion.checkedGlided ? !sameSet(bq.coeff, motion.checkedCoeff, samples)
                                              : std::memcmp(bq.coeff, motion.checkedCoeff, sizeof bq.coeff) != 0);
    if (!glides && !jumped && motion.checkedGlided) {
        // The record stays that of the glide's end.
        std::memcpy(motion.checkedCoeff, bq.coeff, sizeof motion.checkedCoeff);
        motion.checkedGlided = 0;
    }
    // A filter that stands where it was kept, with nothing watched or taken over: nothing more to do.
    if (!glides && !jumped && motion.mode == Mode::standing && motion.checkedValid)
        return;
    if (!glides && (!jumped || (empty && motion.mode != Mode::moving))) {
        // The coefficients stand. A filter the moving realization took over from stays with it until what the
        // direct form held over it has died away; a watched one stays watched until the two agree.
        const bool atEnd =
            !jumped && motion.realized && motion.checkedValid && sameSet(bq.coeff, motion.endCoeff, samples);
        if (atEnd && motion.mode == Mode::moving && !empty) {
            motion.remaining *= static_cast<float>(decayOver(qdxContractionBound(motion.checked), samples * 0.5));
            if (motion.remaining > kTakenOverLeft) {
                holdAtEnd();
                return;
            }
        } else if (atEnd && motion.mode == Mode::watched && !converged) {
            if (takeOver) {
                mapPair(bq.state, motion.toState);
                motion.mode = Mode::moving;
                motion.remaining = 1.0f;
            }
            holdAtEnd();
            return;
        }
        leave();
        // The set the filter stands at is kept (the first one, or where it jumped with an empty state), so that a
        // jump from it is seen.
        QDX_FilterLyapunov set;
        if ((!motion.checkedValid || jumped) && step > 1e-5f && qdxFilterLyapunov(bq.coeff, bq.leak, &set)) {
            keepChecked(motion, set, bq.coeff, false);
        }
        return;
    }
    // Where the motion starts and ends.
    float from[5];
    float end[5];
    if (glides) {
        std::memcpy(from, bq.coeff, sizeof from);
        glideEnd(bq, samples, end);
    } else {
        std::memcpy(from, motion.checkedCoeff, sizeof from);
        std::memcpy(end, bq.coeff, sizeof end);
    }
    // A glide that can lift nothing, the usual case of filters that are neither resonant nor low, needs no
    // realization: first in single precision where the sets allow it, then from the Lyapunov records alone (the
    // start's kept from the last call where the glide goes on from its end).
    const uint32_t whole = wholePower(samples * 0.5);
    if (motion.mode == Mode::standing && whole != 0u) {
        const __m128 leak = _mm_set1_ps(bq.leak);
        const float* const kept[4] = {motion.quickSet, motion.quickSet, motion.quickSet, motion.quickSet};
        QuickEnds ends;
        if (quickClears4(_mm_set1_ps(from[3]), _mm_set1_ps(from[4]), _mm_set1_ps(end[3]), _mm_set1_ps(end[4]), leak,
                         whole, wholePower(samples), samples, quickSets(kept), ends) &
            1) {
            clearedQuickly(motion, end, bq.leak, glides, ends, 0);
            return;
        }
    }
    QDX_FilterLyapunov endSet;
    QDX_FilterLyapunov startSet;
    const bool startKept = motion.checkedValid && sameSet(from, motion.checkedCoeff, samples) && qdxCheckedRecord(motion);
    if (!qdxFilterLyapunov(end, bq.leak, &endSet) ||
        (!startKept && !qdxFilterLyapunov(from, bq.leak, &startSet))) [[unlikely]] {
        // No stable set at an end (the setters make none): the direct form glides as it always has.
        leave();
        motion.checkedValid = 0;
        return;
    }
    // The filter's own decay over the call: how much of a state's length the larger of the two ends' contraction
    // factors leaves after the call's samples (a bound at least as large, qdxContractionBound).
    const QDX_FilterLyapunov& startKeptOrMade = startKept ? motion.checked : startSet;
    const double decay =
        decayOver(std::max(qdxContractionBound(startKeptOrMade), qdxContractionBound(endSet)), samples * 0.5);
    // A glide that cannot lift the direct form: the contraction factors' powers tell first, else the sets' own decay
    // over the call.
    bool unwatched = false;
    if (motion.mode != Mode::moving && !takeOver && converged) {
        const double stretch = qdxStretchBound(startKeptOrMade, endSet);
        unwatched = stretch <= kLargestUnwatchedStretch * kLargestUnwatchedStretch &&
                    (stretch * decay <= kUnwatchedGrowth ||
                     stretch * std::max(ownDecay(from, startKeptOrMade, samples, decay),
                                        ownDecay(end, endSet, samples, decay)) <=
                         kUnwatchedGrowth);
    }
    if (startKept && !unwatched)
        startSet = motion.checked;
    keepChecked(motion, endSet, end, glides);
    if (unwatched) {
        // The direct form glides alone.
        motion.mode = Mode::standing;
        return;
    }
    // The moving realizations at the two ends. The start's is the last call's end wherever the moving realization
    // runs (its state is in those coordinates) or the glide goes on from it.
    float target[8];
    double toState[4];
    double toDirect[4];
    if (!qdxMovingRealization(end, bq.leak, target, toState, toDirect, nullptr, &endSet)) [[unlikely]] {
        leave();
        return;
    }
    float start[8];
    double startToState[4];
    double startToDirect[4];
    if (motion.mode != Mode::standing || (motion.realized && sameSet(from, motion.endCoeff, samples))) {
        std::memcpy(start, motion.end, sizeof start);
        std::memcpy(startToState, motion.toState, sizeof startToState);
        std::memcpy(startToDirect, motion.toDirect, sizeof startToDirect);
    } else if (!qdxMovingRealization(from, bq.leak, start, startToState, startToDirect, nullptr, &startSet))
        [[unlikely]] {
        leave();
        return;
    }
    const double stretch = stretchOf(toState, startToDirect);
    if (motion.mode == Mode::moving) {
        // Goes on as it is while the motion is quick. Over calls that stand or move slowly, what it took over dies
        // away with the filter's own decay, and then the direct form takes up the motion again, watched from here.
        if (stretch > kQuickStretch) {
            motion.remaining = 1.0f;
        } else {
            motion.remaining *= static_cast<float>(decay);
            if (motion.remaining <= kTakenOverLeft) {
                motion.shadow[0] = bq.state[0];
                motion.shadow[1] = bq.state[1];
                mapPair(bq.state, startToDirect);
                motion.mode = Mode::watched;
                motion.quick = 0;
                motion.level = 0.0f;
            }
        }
    } else if (takeOver || (stretch > kLargestWatchedStretch &&
                            (stretch > kLargestUnwatchedStretch || decay > kQuickDecay))) {
        mapPair(bq.state, startToState);
        motion.mode = Mode::moving;
        motion.remaining = 1.0f;
    } else {
        if (motion.mode != Mode::watched) {
            // Watched anew, from the direct form's state.
            motion.shadow[0] = bq.state[0];
            motion.shadow[1] = bq.state[1];
            mapPair(motion.shadow, startToState);
            motion.quick = 0;
            motion.level = 0.0f;
        }
        motion.mode = Mode::watched;
        motion.quick |= stretch > kQuickStretch;
    }
    for (int k = 0; k < 8; ++k) {
        const float decrement = (start[k] - target[k]) * step;
        motion.value[k] = start[k];
        motion.decrement[k] = qdxIsBadFloat(decrement) ? 0.0f : decrement;
        motion.end[k] = target[k];
    }
    std::memcpy(motion.endCoeff, end, sizeof end);
    motion.realized = 1;
    qdxFlush(motion.shadow[0]);
    qdxFlush(motion.shadow[1]);
    std::memcpy(motion.toState, toState, sizeof toState);
    std::memcpy(motion.toDirect, toDirect, sizeof toDirect);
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

// Each line's moving realization taken up or left after its set-up. The usual case of a modulated filter, a glide
// with nothing watched, is decided for the four lines at once, as qdxPrepareFilterMotion decides it: first in single
// precision (quickClears4), then, where the glide goes on from the kept set, in double precision two lines at a time.
// Where either clears the glide, the direct form glides alone; every other line takes qdxPrepareFilterMotion.
[[gnu::noinline]] void prepareMotions(QDX_LineVoice* const lines[4], float step)
{
    const double samples = 1.0 / static_cast<double>(step);
    const uint32_t whole = wholePower(samples * 0.5);
    const uint32_t wholeCall = wholePower(samples);
    unsigned gliding = 0;
    unsigned quickly = 0;
    unsigned candidates = 0;
    alignas(16) float end[4][8];
    alignas(16) double a1[4];
    alignas(16) double a2[4];
    alignas(16) double leak[4];
    if (step > 1e-5f && whole != 0u && wholeCall != 0u) {
        // Each line's a1 and a2 at the start and at the end of its glide, a row each (the end's as glideEnd
        // computes it; where a line does not glide, its lanes' outcome is not read).
        __m128 poles[4];
        const float* kept[4];
        const __m128d times = _mm_set1_pd(samples);
        for (int k = 0; k < 4; ++k) {
            const QDX_Biquad& bq = lines[k]->filter;
            const QDX_FilterMotion& motion = lines[k]->filterMotion;
            const __m128 start = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bq.coeff + 3)));
            const __m128 decrement =
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bq.decrement + 3)));
            poles[k] = _mm_movelh_ps(
                start, _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtps_pd(start), _mm_mul_pd(_mm_cvtps_pd(decrement), times))));
            kept[k] = motion.quickSet;
            if (motion.mode != QDX_FilterMotion::standing || qdxCoefficientsStand(bq.coeff, bq.decrement))
                continue;
            glideEnd(bq, samples, end[k]);
            gliding |= 1u << k;
        }
        if (gliding != 0u) {
            // The single-precision check first, on a1 and a2 of the starts and ends in lanes.
            __m128 startA1 = poles[0];
            __m128 startA2 = poles[1];
            __m128 endA1 = poles[2];
            __m128 endA2 = poles[3];
            _MM_TRANSPOSE4_PS(startA1, startA2, endA1, endA2);
            const __m128 leaks = _mm_setr_ps(lines[0]->filter.leak, lines[1]->filter.leak, lines[2]->filter.leak,
                                             lines[3]->filter.leak);
            QuickEnds ends;
            quickly = static_cast<unsigned>(quickClears4(startA1, startA2, endA1, endA2, leaks, whole,
                                                         wholeCall, samples, quickSets(kept), ends)) &
                      gliding;
            for (int k = 0; k < 4; ++k) {
                if (!(gliding & 1u << k))
                    continue;
                QDX_FilterMotion& motion = lines[k]->filterMotion;
                const QDX_Biquad& bq = lines[k]->filter;
                if (quickly & 1u << k) {
                    clearedQuickly(motion, end[k], bq.leak, true, ends, k);
                    continue;
                }
                // Then in double precision where the glide goes on from the kept set.
                if (!motion.checkedValid || !sameSet(bq.coeff, motion.checkedCoeff, samples) || !qdxCheckedRecord(motion))
                    continue;
                a1[k] = end[k][3];
                a2[k] = end[k][4];
                leak[k] = bq.leak;
                candidates |= 1u << k;
            }
        }
    }
    if (candidates != 0u) {
        for (int k = 0; k < 4; ++k)
            if (!(candidates & 1u << k)) {
                a1[k] = 0.0;
                a2[k] = 0.0;
                leak[k] = 1.0;
            }
        unsigned cleared = 0;
        for (int pair = 0; pair < 2; ++pair) {
            if ((candidates >> 2 * pair & 3u) == 0u)
                continue;
            LyapunovPair to;
            __m128d radius;
            const __m128d valid = lyapunovLanes(_mm_load_pd(a1 + 2 * pair), _mm_load_pd(a2 + 2 * pair),
                                                _mm_load_pd(leak + 2 * pair), to, radius);
            const LyapunovPair from =
                pairOf(lines[2 * pair]->filterMotion.checked, lines[2 * pair + 1]->filterMotion.checked);
            // decayOver(std::max(start's, end's), samples / 2), by the same squarings.
            const __m128d decay = powerLanes(_mm_max_pd(to.contraction, from.contraction), whole);
            const __m128d stretch = stretchLanes(from, to);
            const __m128d bounded = _mm_and_pd(
                valid, _mm_cmple_pd(stretch, _mm_set1_pd(kLargestUnwatchedStretch * kLargestUnwatchedStretch)));
            const __m128d clears =
                _mm_and_pd(bounded, _mm_cmple_pd(_mm_mul_pd(stretch, decay), _mm_set1_pd(kUnwatchedGrowth)));
            unsigned mask = static_cast<unsigned>(_mm_movemask_pd(clears)) << 2 * pair & candidates;
            // Those the contraction factors do not clear: the sets' own decay over the call.
            const unsigned undecided =
                (static_cast<unsigned>(_mm_movemask_pd(bounded)) << 2 * pair & candidates) & ~mask;
            if ((mask | undecided) == 0u)
                continue;
            alignas(16) double stretches[2];
            alignas(16) double decays[2];
            _mm_store_pd(stretches, stretch);
            _mm_store_pd(decays, decay);
            for (int half = 0; half < 2; ++half) {
                const int k = 2 * pair + half;
                if (!((mask | undecided) & 1u << k))
                    continue;
                const QDX_FilterLyapunov endSet = halfOf(to, half);
                QDX_FilterMotion& motion = lines[k]->filterMotion;
                if ((undecided & 1u << k) &&
                    stretches[half] * ownDecayPair(lines[k]->filter.coeff, motion.checked, end[k], endSet, wholeCall,
                                                   decays[half]) >
                        kUnwatchedGrowth)
                    continue;
                keepChecked(motion, endSet, end[k], true);
                cleared |= 1u << k;
            }
        }
        candidates = cleared;
    }
    for (int k = 0; k < 4; ++k)
        if (!((candidates | quickly) & 1u << k))
            qdxPrepareFilterMotion(lines[k]->filter, lines[k]->filterMotion, step);
}

} // namespace

void qdxSetFilters4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4], const AM_ProcessInfo* info,
                    float step) noexcept
{
    // A steady set-up leaves every motion record standing at its set, where preparing it changes nothing.
    if (!setSteadyFilters(params, lines, info)) {
        setFiltersAnew(params, lines, info, step);
        prepareMotions(lines, step);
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
        prepareMotions(lines, step);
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
