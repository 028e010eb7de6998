#include "product/QDX_Dynamics.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDX_LineFilter.h"

#include <cmath>

namespace {

constexpr float kMaxReductionDb = 36.0f;

// Values every gain-stage call computes first.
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

CommonValues commonValues(const QDX_DynamicsParams* p, const AM_ProcessInfo* info)
{
    CommonValues v;
    v.slope = p->compression == 10.0f ? 1.0f : 1.0f - 1.0f / std::pow(2.0f, p->compression);
    v.knee = p->threshold - 6.0f;
    v.attack = followerCoefficient(p->attack, info->sampleRate);
    v.release = followerCoefficient(p->release, info->sampleRate);
    return v;
}

inline float levelDb(float a)
{
    return a < 1e-5f ? -120.0f : AM_math::gainToDb(a);
}

[[gnu::noinline]] float gainFromDb(float dB)
{
    return AM_math::dBToGain(dB);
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
    const CommonValues v = commonValues(p, info);
    // Detecting what it reduces, the unit restores the level it takes at the threshold (make-up -h c).
    const float outputDb = p->target == p->peakSource ? p->output - v.knee * v.slope : p->output;
    const float outputGain = std::pow(10.0f, 0.025f * outputDb);
    const float* detL = unit->detector[0];
    const float* detR = unit->detector[1];
    if (p->link) {
        float e = unit->envelope[0];
        float k = 0.0f;
        for (int i = 0; i < 16; ++i) {
            const float x = std::fmax(std::fabs(detL[i]), std::fabs(detR[i]));
            e = follow(e, x, v);
            k = gainComputer(levelDb(e), v);
            const float g = gainFromDb(k) * outputGain;
            left[i] *= g;
            right[i] *= g;
        }
        unit->envelope[0] = e;
        showReduction(p, -k);
    } else {
        float eL = unit->envelope[0];
        float eR = unit->envelope[1];
        float kL = 0.0f;
        float kR = 0.0f;
        for (int i = 0; i < 16; ++i) {
            eL = follow(eL, std::fabs(detL[i]), v);
            eR = follow(eR, std::fabs(detR[i]), v);
            kL = gainComputer(levelDb(eL), v);
            kR = gainComputer(levelDb(eR), v);
            left[i] *= gainFromDb(kL) * outputGain;
            right[i] *= gainFromDb(kR) * outputGain;
        }
        unit->envelope[0] = eL;
        unit->envelope[1] = eR;
        showReduction(p, std::fmax(-kL, -kR));
    }
}

void compMaximize(float* left, float* right, QDX_DynamicsParams* p, QDX_DynamicsUnit* unit,
                  const AM_ProcessInfo* info)
{
    startCall(unit);
    const CommonValues v = commonValues(p, info);
    const float outputGain = std::pow(10.0f, 0.025f * (p->output - v.knee * v.slope));
    const float b = std::exp(-1.0f / (info->sampleRate * 0.007f));
    if (p->link) {
        float e = unit->envelope[0];
        float power = unit->power[0];
        float k = 0.0f;
        for (int i = 0; i < 16; ++i) {
            // The gain comes from the envelope of earlier output, before this sample updates it.
            k = gainComputer(levelDb(e), v);
            const float g = gainFromDb(k);
            const float yL = g * left[i];
            const float yR = g * right[i];
            left[i] = yL * outputGain;
            right[i] = yR * outputGain;
            const float s = yL * yL + yR * yR;
            power = (power - s) * b + s;
            e = follow(e, std::sqrt(power) * 0.7f, v);
        }
        unit->envelope[0] = e;
        unit->power[0] = power;
        showReduction(p, -k);
    } else {
        float* frames[2] = {left, right};
        float k[2] = {0.0f, 0.0f};
        for (int ch = 0; ch < 2; ++ch) {
            float e = unit->envelope[ch];
            float power = unit->power[ch];
            float* x = frames[ch];
            for (int i = 0; i < 16; ++i) {
                k[ch] = gainComputer(levelDb(e), v);
                const float y = gainFromDb(k[ch]) * x[i];
                x[i] = y * outputGain;
                power = (power - y * y) * b + y * y;
                e = follow(e, std::sqrt(power) * 1.33f, v);
            }
            unit->envelope[ch] = e;
            unit->power[ch] = power;
        }
        showReduction(p, std::fmax(-k[0], -k[1]));
    }
}

void qdxDynamicsSetup(const QDX_DynamicsParams* params, QDX_DynamicsCalls* calls) noexcept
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

void qdxDynamicsFrames(int32_t signal, float* pairL, float* pairR, float* lineOut, float** left,
                       float** right) noexcept
{
    switch (qdxClampIndex(signal, 4)) {
    case 1:
        *left = lineOut;
        *right = lineOut + 16;
        break;
    case 2:
        *left = lineOut + 32;
        *right = lineOut + 48;
        break;
    default:
        *left = pairL;
        *right = pairR;
        break;
    }
}
