#include "product/QDX_Dynamics.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDX_LineFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

constexpr float kMaxReductionDb = 36.0f;

// Values every gain-stage call uses.
struct CommonValues {
    float slope;     // c
    float knee;      // h = threshold - 6
    float attack;    // follower coefficients
    float release;
};

float followerCoefficient(float timeExponent, float sampleRate)
{
    const float ms = std::pow(2.0f, timeExponent) - 1.0f + 0.001f;
    float coefficient = std::exp(std::log(0.01f) / (ms * 0.001f * sampleRate));
    if (!(coefficient >= 0.0f))
        coefficient = 0.0f;
    qdxFlush(coefficient); // an instant attack gives a coefficient far below the normal range
    return coefficient;
}

enum class Stage : uint32_t { PeakComp = 1, PeakCompSameSignal = 2, Maximize = 3 };

// The unit's coefficients, computed from the parameters and the sample rate (the same expressions every time, so
// the values never depend on the caching below) and kept in its record with the values they came from.
[[gnu::noinline]] const QDX_DynamicsCoefficients& computeCoefficients(Stage stage, const QDX_DynamicsParams* p,
                                                                      QDX_DynamicsUnit* unit,
                                                                      const AM_ProcessInfo* info)
{
    QDX_DynamicsCoefficients& c = unit->coefficients;
    const uint32_t inputs[7] = {static_cast<uint32_t>(stage),        std::bit_cast<uint32_t>(p->compression),
                                std::bit_cast<uint32_t>(p->threshold), std::bit_cast<uint32_t>(p->attack),
                                std::bit_cast<uint32_t>(p->release),   std::bit_cast<uint32_t>(p->output),
                                std::bit_cast<uint32_t>(info->sampleRate)};
    std::copy(inputs, inputs + 7, c.inputs);
    c.slope = p->compression == 10.0f ? 1.0f : 1.0f - 1.0f / std::pow(2.0f, p->compression);
    c.knee = p->threshold - 6.0f;
    c.attack = followerCoefficient(p->attack, info->sampleRate);
    c.release = followerCoefficient(p->release, info->sampleRate);
    if (stage == Stage::Maximize) {
        c.outputGain = std::pow(10.0f, 0.025f * (p->output - c.knee * c.slope));
        c.powerCoefficient = std::exp(-1.0f / (info->sampleRate * 0.007f));
    } else {
        // Detecting what it reduces, the unit restores the level it takes at the threshold (make-up -h c).
        const float outputDb = stage == Stage::PeakCompSameSignal ? p->output - c.knee * c.slope : p->output;
        c.outputGain = std::pow(10.0f, 0.025f * outputDb);
        c.powerCoefficient = 0.0f;
    }
    c.valid = 1;
    return c;
}

// The unit's coefficients for this frame: taken from its record while the parameters and the sample rate stay
// as they were (checked word by word, every frame), else computed.
inline const QDX_DynamicsCoefficients& coefficientsFor(Stage stage, const QDX_DynamicsParams* p,
                                                       QDX_DynamicsUnit* unit, const AM_ProcessInfo* info)
{
    const QDX_DynamicsCoefficients& c = unit->coefficients;
    if (c.valid && c.inputs[0] == static_cast<uint32_t>(stage) &&
        c.inputs[1] == std::bit_cast<uint32_t>(p->compression) && c.inputs[2] == std::bit_cast<uint32_t>(p->threshold) &&
        c.inputs[3] == std::bit_cast<uint32_t>(p->attack) && c.inputs[4] == std::bit_cast<uint32_t>(p->release) &&
        c.inputs[5] == std::bit_cast<uint32_t>(p->output) && c.inputs[6] == std::bit_cast<uint32_t>(info->sampleRate))
        return c;
    return computeCoefficients(stage, p, unit, info);
}

CommonValues commonValues(const QDX_DynamicsCoefficients& c)
{
    return CommonValues{c.slope, c.knee, c.attack, c.release};
}

inline float levelDb(float a)
{
    return a < 1e-5f ? -120.0f : AM_math::gainToDb(a);
}

inline float gainFromDb(float dB)
{
    return AM_math::dBToGain(dB);
}

// gainFromDb without its exp work at 0 dB (the gain computer's answer below the knee), where it is exactly 1 (for
// -0 dB too).
inline float gainFromDbOrUnity(float dB)
{
    return dB == 0.0f ? 1.0f : gainFromDb(dB);
}

// The scalar steps above in four lanes, each lane bit for bit the same.
inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

inline __m128 levelDbLanes(__m128 a)
{
    return select(_mm_cmplt_ps(a, _mm_set1_ps(1e-5f)), _mm_set1_ps(-120.0f), AM_math::gainToDbx4(a));
}

// The gain computer's part above the knee: -(level - h) c.
inline __m128 aboveKneeLanes(__m128 level, const CommonValues& v)
{
    return _mm_mul_ps(_mm_xor_ps(_mm_sub_ps(level, _mm_set1_ps(v.knee)), _mm_set1_ps(-0.0f)), _mm_set1_ps(v.slope));
}

inline __m128 gainComputerLanes(__m128 level, const CommonValues& v)
{
    const __m128 lower = _mm_set1_ps(v.knee - 6.0f);
    const __m128 slope = _mm_set1_ps(v.slope);
    const __m128 over = _mm_sub_ps(level, lower);
    const __m128 inKnee =
        _mm_mul_ps(_mm_div_ps(_mm_mul_ps(_mm_xor_ps(over, _mm_set1_ps(-0.0f)), over), _mm_set1_ps(24.0f)), slope);
    const __m128 above = aboveKneeLanes(level, v);
    const __m128 belowKnee = _mm_cmple_ps(level, lower);
    const __m128 withinKnee = _mm_cmple_ps(level, _mm_set1_ps(v.knee + 6.0f));
    return select(belowKnee, _mm_setzero_ps(), select(withinKnee, inKnee, above));
}

// The gain computer of the lanes in `used` (a mask, lane 0 in bit 0): where all of them lie above the knee (or are
// NaN) only that part is computed, else all of it.
inline __m128 gainComputerIn(__m128 level, const CommonValues& v, int used)
{
    if ((_mm_movemask_ps(_mm_cmple_ps(level, _mm_set1_ps(v.knee + 6.0f))) & used) == 0)
        return aboveKneeLanes(level, v);
    return gainComputerLanes(level, v);
}

// Whether the lanes in `used` all lie at or below the knee, where the gain computer gives exactly 0 dB and dBToGain
// of 0 dB is exactly 1: the log and exp work can be skipped without changing a value.
inline bool allBelowKnee(__m128 level, const CommonValues& v, int used)
{
    return (_mm_movemask_ps(_mm_cmple_ps(level, _mm_set1_ps(v.knee - 6.0f))) & used) == used;
}

// Left and right in lanes 0 and 1.
constexpr int kLeftRight = 0x3;
constexpr int kAllLanes = 0xF;

inline __m128 followLanes(__m128 envelope, __m128 x, const CommonValues& v)
{
    // The attack coefficient where the envelope lies below x, else the release one, picked bit for bit as
    // release ^ (mask & (attack ^ release)): one operation fewer than a select.
    const __m128 release = _mm_set1_ps(v.release);
    const __m128 coefficient =
        _mm_xor_ps(release, _mm_and_ps(_mm_cmplt_ps(envelope, x), _mm_xor_ps(_mm_set1_ps(v.attack), release)));
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(envelope, x), coefficient), x);
}

inline float lane(__m128 v, int k)
{
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return out[k];
}

inline float gainComputer(float levelDb, const CommonValues& v)
{
    const float lower = v.knee - 6.0f;
    if (levelDb <= lower)
        return 0.0f;
    if (levelDb <= v.knee + 6.0f) {
        const float over = levelDb - lower;
        return -over * over / 24.0f * v.slope;
    }
    return -(levelDb - v.knee) * v.slope;
}

inline float follow(float envelope, float x, const CommonValues& v)
{
    return (envelope - x) * (envelope < x ? v.attack : v.release) + x;
}

void startCall(QDX_DynamicsUnit* unit)
{
    if (unit->resetRequest) {
        unit->envelope[0] = unit->envelope[1] = 0.0f;
        unit->power[0] = unit->power[1] = 0.0f;
        unit->resetRequest = 0;
    }
    for (int ch = 0; ch < 2; ++ch) {
        qdxFlush(unit->envelope[ch]);
        qdxFlush(unit->power[ch]);
    }
}

void showReduction(QDX_DynamicsParams* p, float reductionDb)
{
    p->gainReduction = reductionDb < kMaxReductionDb ? reductionDb : kMaxReductionDb;
}

} // namespace

float qdxDynamicsGainComputer(float levelDbValue, float threshold, float slope) noexcept
{
    CommonValues v{slope, threshold - 6.0f, 0.0f, 0.0f};
    return gainComputer(levelDbValue, v);
}

void qdxDynamicsNone(float*, float*, QDX_DynamicsParams*, QDX_DynamicsUnit*, const AM_ProcessInfo*) {}

void qdxDetectorCopy(float* left, float* right, QDX_DynamicsParams*, QDX_DynamicsUnit* unit, const AM_ProcessInfo*)
{
    for (int i = 0; i < 16; ++i) {
        unit->detector[0][i] = left[i];
        unit->detector[1][i] = right[i];
    }
}

void compPeakComp(float* left, float* right, QDX_DynamicsParams* p, QDX_DynamicsUnit* unit,
                  const AM_ProcessInfo* info)
{
    startCall(unit);
    const QDX_DynamicsCoefficients& c = coefficientsFor(
        p->target == p->peakSource ? Stage::PeakCompSameSignal : Stage::PeakComp, p, unit, info);
    const CommonValues v = commonValues(c);
    const __m128 gain = _mm_set1_ps(c.outputGain);
    const float* detL = unit->detector[0];
    const float* detR = unit->detector[1];
    // The envelope follows the detector sample by sample; the gain of a sample depends on its envelope alone, so the
    // envelopes are followed first and the gains then worked out four lanes at a time, each lane with the same
    // operations as the one-sample form (gainComputer, gainFromDbOrUnity).
    alignas(16) float envelopes[32];
    __m128 k = _mm_setzero_ps();
    // The gain of four envelopes: 0 dB (a gain of exactly 1) where all lie at or below the knee, else the gain
    // computer's value.
    const auto gains = [&](__m128 e) {
        const __m128 level = levelDbLanes(e);
        if (allBelowKnee(level, v, kAllLanes)) {
            k = _mm_setzero_ps();
            return gain;
        }
        k = gainComputerIn(level, v, kAllLanes);
        return _mm_mul_ps(AM_math::dBToGainx4(k), gain);
    };
    if (p->link) {
        float e = unit->envelope[0];
        for (int i = 0; i < 16; ++i) {
            e = follow(e, std::fmax(std::fabs(detL[i]), std::fabs(detR[i])), v);
            envelopes[i] = e;
        }
        unit->envelope[0] = e;
        for (int i = 0; i < 16; i += 4) {
            const __m128 g = gains(_mm_load_ps(envelopes + i));
            _mm_storeu_ps(left + i, _mm_mul_ps(_mm_loadu_ps(left + i), g));
            _mm_storeu_ps(right + i, _mm_mul_ps(_mm_loadu_ps(right + i), g));
        }
        showReduction(p, -lane(k, 3));
    } else {
        // Left and right side by side in lanes 0 and 1; two samples' envelopes (left, right, left, right) to a
        // vector of envelopes.
        const __m128 signBit = _mm_set1_ps(-0.0f);
        __m128 e = _mm_setr_ps(unit->envelope[0], unit->envelope[1], 0.0f, 0.0f);
        for (int i = 0; i < 16; ++i) {
            e = followLanes(e, _mm_andnot_ps(signBit, _mm_setr_ps(detL[i], detR[i], 0.0f, 0.0f)), v);
            _mm_storel_pi(reinterpret_cast<__m64*>(envelopes + 2 * i), e);
        }
        unit->envelope[0] = lane(e, 0);
        unit->envelope[1] = lane(e, 1);
        for (int i = 0; i < 16; i += 4) {
            const __m128 first = gains(_mm_load_ps(envelopes + 2 * i));     // samples i and i + 1
            const __m128 second = gains(_mm_load_ps(envelopes + 2 * i + 4)); // samples i + 2 and i + 3
            const __m128 gainLeft = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 gainRight = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(left + i, _mm_mul_ps(_mm_loadu_ps(left + i), gainLeft));
            _mm_storeu_ps(right + i, _mm_mul_ps(_mm_loadu_ps(right + i), gainRight));
        }
        showReduction(p, std::fmax(-lane(k, 2), -lane(k, 3)));
    }
}

void compMaximize(float* left, float* right, QDX_DynamicsParams* p, QDX_DynamicsUnit* unit,
                  const AM_ProcessInfo* info)
{
    // The gain is computed once per group of 4 samples, from the envelope of earlier output as the group starts,
    // and held for the group; the detector still follows every sample.
    startCall(unit);
    const QDX_DynamicsCoefficients& c = coefficientsFor(Stage::Maximize, p, unit, info);
    const CommonValues v = commonValues(c);
    const float outputGain = c.outputGain;
    const float b = c.powerCoefficient;
    if (p->link) {
        float e = unit->envelope[0];
        float power = unit->power[0];
        float k = 0.0f;
        for (int i = 0; i < 16; i += 4) {
            k = gainComputer(levelDb(e), v);
            const float g = gainFromDbOrUnity(k);
            for (int j = i; j < i + 4; ++j) {
                const float yL = g * left[j];
                const float yR = g * right[j];
                left[j] = yL * outputGain;
                right[j] = yR * outputGain;
                const float s = yL * yL + yR * yR;
                power = (power - s) * b + s;
                e = follow(e, std::sqrt(power) * 0.7f, v);
            }
        }
        unit->envelope[0] = e;
        unit->power[0] = power;
        showReduction(p, -k);
    } else {
        // Left and right side by side in lanes 0 and 1 of the detector; lanes 2 and 3 run along on values never
        // used.
        const __m128 gain = _mm_set1_ps(outputGain);
        const __m128 smoothing = _mm_set1_ps(b);
        const __m128 rmsFactor = _mm_set1_ps(1.33f);
        __m128 e = _mm_setr_ps(unit->envelope[0], unit->envelope[1], 0.0f, 0.0f);
        __m128 power = _mm_setr_ps(unit->power[0], unit->power[1], 0.0f, 0.0f);
        __m128 k = _mm_setzero_ps();
        const auto detect = [&](__m128 squared) {
            power = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(power, squared), smoothing), squared);
            e = followLanes(e, _mm_mul_ps(_mm_sqrt_ps(power), rmsFactor), v);
        };
        for (int i = 0; i < 16; i += 4) {
            __m128 l = _mm_loadu_ps(left + i);
            __m128 r = _mm_loadu_ps(right + i);
            const __m128 level = levelDbLanes(e);
            if (allBelowKnee(level, v, kLeftRight)) {
                k = _mm_setzero_ps(); // the gain of 0 dB is exactly 1
            } else {
                k = gainComputerIn(level, v, kLeftRight);
                const __m128 g = AM_math::dBToGainx4(k);
                l = _mm_mul_ps(l, _mm_shuffle_ps(g, g, _MM_SHUFFLE(0, 0, 0, 0)));
                r = _mm_mul_ps(r, _mm_shuffle_ps(g, g, _MM_SHUFFLE(1, 1, 1, 1)));
            }
            _mm_storeu_ps(left + i, _mm_mul_ps(l, gain));
            _mm_storeu_ps(right + i, _mm_mul_ps(r, gain));
            const __m128 squaredL = _mm_mul_ps(l, l);
            const __m128 squaredR = _mm_mul_ps(r, r);
            const __m128 low = _mm_unpacklo_ps(squaredL, squaredR);  // l0 r0 l1 r1
            const __m128 high = _mm_unpackhi_ps(squaredL, squaredR); // l2 r2 l3 r3
            detect(low);
            detect(_mm_movehl_ps(low, low));
            detect(high);
            detect(_mm_movehl_ps(high, high));
        }
        unit->envelope[0] = lane(e, 0);
        unit->envelope[1] = lane(e, 1);
        unit->power[0] = lane(power, 0);
        unit->power[1] = lane(power, 1);
        showReduction(p, std::fmax(-lane(k, 0), -lane(k, 1)));
    }
}
