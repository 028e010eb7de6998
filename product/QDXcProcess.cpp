// The process routines of the dynamics module: the work around the sample loop (silence probe, per-call set-up,
// reset handling, meter) and the five sample loops. The routine is chosen per Type when the circuit asks for it;
// each loop below is plain, with every branch on settings resolved at compile time.

#include "product/QDXc.h"
#include "product/QDX_ParamWord.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDX_LineFilter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr int kChannelFloats = 64; // floats per channel in the block buffer
constexpr float kSilenceSum = 1e-5f;
constexpr float kMinLevel = 1e-5f;  // levels below read as -120 dB
constexpr float kFloorDb = -120.0f;
constexpr float kMeterMax = 36.0f;
constexpr float kSatPeakX = 1.2471f;

// Denormal, infinite or not a number become 0.
inline float flushInvalid(float x) { return qdxIsBadFloat(x) ? 0.0f : x; }

// One channel's filter state during a loop, with the record's leak on s1 (set for the sample rate by the setter);
// the coefficients stay constant within a call (decrements are 0).
struct FilterChannel {
    float s1;
    float s2;
    float leak;

    float step(float z, const float* c)
    {
        const float y = c[0] * z + leak * s1;
        s1 = c[1] * z - c[3] * y + s2;
        s2 = c[2] * z - c[4] * y;
        return y;
    }
};

// The call's channels and sample range.
struct Call {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int start;
    int end;
    bool inPlace;
};

Call callOf(int first, int count, const AM_ModuleRunRecord& record, const AM_ProcessInfo& info)
{
    float* block = info.blockBuffer;
    Call call;
    call.inL = block + record.inputOffset * kChannelFloats;
    call.inR = call.inL + kChannelFloats;
    call.outL = block + record.outputOffset * kChannelFloats;
    call.outR = call.outL + kChannelFloats;
    call.start = 16 * first;
    call.end = call.start + (count > 0 ? 16 * count : 0);
    call.inPlace = record.inputOffset == record.outputOffset;
    return call;
}

void zeroOutput(const Call& call)
{
    if (call.inPlace || call.end <= call.start)
        return;
    const size_t bytes = sizeof(float) * static_cast<size_t>(call.end - call.start);
    std::memset(call.outL + call.start, 0, bytes);
    std::memset(call.outR + call.start, 0, bytes);
}

// The silence probe: sums every 15th input sample of both channels. Returns false when the call ends here (the
// voice is silent already); otherwise the voice is active (0) or falling silent (1).
bool probeSilence(int first, int count, const Call& call, QDXcVoice& voice)
{
    float sum = 0.0f;
    for (int k = 0; k <= count; ++k) {
        const int position = 16 * first + 15 * k;
        if (position < 0 || position >= kChannelFloats) // a zero-group call at the block's end has nothing to read
            continue;
        sum += std::fabs(call.inL[position]);
        sum += std::fabs(call.inR[position]);
    }
    if (sum >= kSilenceSum) {
        voice.silence = QDXc_Active;
        return true;
    }
    if (voice.silence == QDXc_Silent) {
        zeroOutput(call);
        return false;
    }
    voice.silence = QDXc_FallingSilent;
    return true;
}

// Starts the loop state. A pending reset starts from zero; otherwise the saved state resumes, unless this
// is the first silent call, which marks the voice silent and zeroes the output instead of running the loop.
bool startState(bool resetPending, const Call& call, QDXcVoice& voice, float& env, float& ms)
{
    if (resetPending) {
        std::atomic_ref<int32_t>(voice.resetFlag).store(0, std::memory_order_relaxed);
        env = 0.0f;
        ms = 0.0f;
        return true;
    }
    env = voice.envelope;
    ms = voice.meanSquare;
    if (voice.silence == QDXc_FallingSilent) {
        voice.silence = QDXc_Silent;
        zeroOutput(call);
        return false;
    }
    return true;
}

QDXcParameters snapshot(QDXcParameters& shared)
{
    QDXcParameters p;
    p.type = qdxLoadParam(shared.type);
    p.compression = qdxLoadParam(shared.compression);
    p.threshold = qdxLoadParam(shared.threshold);
    p.attack = qdxLoadParam(shared.attack);
    p.release = qdxLoadParam(shared.release);
    p.input = qdxLoadParam(shared.input);
    p.output = qdxLoadParam(shared.output);
    p.inMeter = 0.0f;
    p.outMeter = 0.0f;
    p.sat = qdxLoadParam(shared.sat);
    p.lowCut = qdxLoadParam(shared.lowCut);
    p.window = qdxLoadParam(shared.window);
    p.satRange = qdxLoadParam(shared.satRange);
    p.knee = qdxLoadParam(shared.knee);
    p.autoMakeUp = qdxLoadParam(shared.autoMakeUp);
    return p;
}

// OutMeter: the gain reduction of the call's last sample, at most 36 dB.
void writeMeter(QDXcParameters& shared, float reduction)
{
    std::atomic_ref<float>(shared.outMeter).store(reduction > kMeterMax ? kMeterMax : reduction,
                                                  std::memory_order_relaxed);
}

// The gain for a reduction in dB (dBToGain inlined with the module's own -120 test): 0 dB gives exactly 1.
inline float gainOf(float reductionDb)
{
    return -reductionDb < kFloorDb ? 0.0f : AM_math::fastExp2(-reductionDb * AM_math::kDbToLog2);
}

inline float levelDb(float env) { return env >= kMinLevel ? AM_math::gainToDb(env) : kFloorDb; }

// The clipper's curves: p rises to 0.835947 at 1.2471, c to 1 at 1, both with zero slope there.
inline float curveP(float x) { return (((0.18f - 0.16f * x) * x - 0.24f) * x + 1.0f) * x; }
inline float curveC(float x) { return ((1.0f - x) * x + 1.0f) * x; }

enum class Detector { Peak, Rms };

// Set-up values of the four main routines, held for the whole call.
struct MainSetup {
    float threshold, slope, clipThreshold, inGain, outGain, attack, release, window, kneeLow, kneeHigh, kneeFactor,
        clipScale;
};

MainSetup mainSetup(const QDXcParameters& p, float sampleRate, bool rms)
{
    MainSetup s;
    const float compression = p.compression;
    s.threshold = p.threshold;
    s.slope = compression == 10.0f ? 1.0f : 1.0f - 1.0f / std::pow(2.0f, compression);
    s.clipThreshold = std::pow(10.0f, -p.satRange * 0.025f);
    s.inGain = std::pow(10.0f, p.input * 0.025f);
    s.outGain = std::pow(10.0f, (p.output - static_cast<float>(p.autoMakeUp) * s.threshold * s.slope) * 0.025f);
    const double rate = sampleRate;
    s.attack = static_cast<float>(std::exp(std::log(0.01) / ((p.attack + 0.001) * 0.001 * rate)));
    s.release = static_cast<float>(std::exp(std::log(0.01) / ((p.release + 0.001) * 0.001 * rate)));
    const float saturation = p.sat * 0.01f;
    s.window = rms ? std::exp(-1.0f / (p.window * 0.001f * sampleRate)) : 0.0f;
    s.kneeLow = s.threshold - p.knee;
    s.kneeHigh = s.threshold + p.knee;
    s.kneeFactor = 0.25f / p.knee;
    s.clipScale = (1.0f - s.clipThreshold) / (0.9f * saturation + 0.1f);
    return s;
}

static_assert(sizeof(MainSetup) == sizeof(QDXcVoice::setup));

// mainSetup made and kept in the voice with the inputs it was made of (kept apart: those rarely change).
[[gnu::noinline]] MainSetup makeSetup(const QDXcParameters& p, float sampleRate, bool rms, QDXcVoice& voice,
                                      const uint32_t (&key)[13])
{
    const MainSetup s = mainSetup(p, sampleRate, rms);
    std::memcpy(voice.setup, &s, sizeof s);
    std::memcpy(voice.setupKey, key, sizeof key);
    voice.setupValid = 1;
    return s;
}

// mainSetup, taken from the voice while the values it is made of (the parameters, the sample rate, the detector)
// stay as they were, checked word by word; else made and kept. The values never depend on the keeping: the same
// expressions of the same inputs.
inline MainSetup mainSetupFor(const QDXcParameters& p, float sampleRate, bool rms, QDXcVoice& voice)
{
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    const uint32_t key[13] = {bits(p.compression), bits(p.threshold), bits(p.satRange),
                              bits(p.input),       bits(p.output),    static_cast<uint32_t>(p.autoMakeUp),
                              bits(p.attack),      bits(p.release),   bits(p.sat),
                              bits(p.window),      bits(p.knee),      bits(sampleRate),
                              rms ? 1u : 0u};
    static_assert(sizeof key == sizeof voice.setupKey);
    // Word by word, each with its own comparison (the key is not read back from memory as a block).
    bool same = voice.setupValid != 0;
    for (int k = 0; k < 13 && same; ++k)
        same = key[k] == voice.setupKey[k];
    if (!same)
        return makeSetup(p, sampleRate, rms, voice, key);
    MainSetup s;
    std::memcpy(&s, voice.setup, sizeof s);
    return s;
}

// The sidechain high-pass at the LowCut note for the call (no glide): its coefficients depend on the note and the
// sample rate only, so while those stay as they were since the filter was last set, the call only flushes the
// state as setHighpass would (a pending reset clears it there).
void setSidechainHighpass(float lowCut, QDXcVoice& voice, const AM_ProcessInfo* info, bool resetPending)
{
    const uint32_t key[2] = {std::bit_cast<uint32_t>(lowCut), std::bit_cast<uint32_t>(info->invSampleRate)};
    if (!resetPending && voice.filterValid && key[0] == voice.filterKey[0] && key[1] == voice.filterKey[1]) {
        qdxFlush4(voice.filter.state);
        return;
    }
    setHighpass(lowCut, 0.0f, &voice.filter, info, resetPending, 0.0f);
    voice.filterKey[0] = key[0];
    voice.filterKey[1] = key[1];
    voice.filterValid = 1;
}

// Gain reduction in dB of the soft-knee computer for a level in dB.
inline float reductionOf(float level, const MainSetup& s)
{
    if (level <= s.kneeLow)
        return 0.0f;
    if (level > s.kneeHigh)
        return (level - s.threshold) * s.slope;
    const float over = level - s.kneeLow;
    return s.kneeFactor * over * over * s.slope;
}

inline float clipLeft(float v, float e, float n)
{
    if (v > e)
        v = e + n * curveP(std::min((v - e) / n, kSatPeakX));
    if (v < -e)
        v = -e - n * curveC(std::min((-e - v) / n, 1.0f));
    return v;
}

inline float clipRight(float v, float e, float n)
{
    if (v > e)
        v = e + n * curveC(std::min((v - e) / n, 1.0f));
    if (v < -e)
        v = -e - n * curveP(std::min((-e - v) / n, kSatPeakX));
    return v;
}

template <Detector D>
inline float detect(float yL, float yR, float& ms, float window)
{
    if constexpr (D == Detector::Peak) {
        return std::max(std::fabs(yL), std::fabs(yR));
    } else {
        const float power = yL * yL + yR * yR;
        ms = (ms - power) * window + power;
        return 0.7f * std::sqrt(ms);
    }
}

inline float follow(float env, float level, float attack, float release)
{
    const float k = level > env ? attack : release;
    return level + (env - level) * k;
}

template <Detector D, bool FeedForward>
void processMain(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info) // audio thread
{
    const int first = *firstGroup;
    const int count = *groupCount;
    const Call call = callOf(first, count, *record, *info);
    auto& voice = *static_cast<QDXcVoice*>(record->voiceData);
    auto& shared = *static_cast<QDXcParameters*>(record->state);

    if (!probeSilence(first, count, call, voice))
        return;
    const QDXcParameters params = snapshot(shared);

    const MainSetup s = mainSetupFor(params, info->sampleRate, D == Detector::Rms, voice);
    const bool resetPending = std::atomic_ref<int32_t>(voice.resetFlag).load(std::memory_order_relaxed) != 0;
    if (FeedForward && params.lowCut == 0.0f) {
        setBypass(&voice.filter);
        voice.filterValid = 0; // the high-pass coefficients are gone
    } else {
        setSidechainHighpass(params.lowCut, voice, info, resetPending);
    }

    float env;
    float ms;
    if (!startState(resetPending, call, voice, env, ms))
        return;

    // The coefficients hold for the whole call (step 0: no glide, decrements 0).
    float coeff[5];
    std::memcpy(coeff, voice.filter.coeff, sizeof coeff);
    FilterChannel left{voice.filter.state[0], voice.filter.state[1], voice.filter.leak};
    FilterChannel right{voice.filter.state[2], voice.filter.state[3], voice.filter.leak};
    const float e = s.clipThreshold;
    const float n = s.clipScale;
    float reduction = 0.0f;

    for (int i = call.start; i < call.end; ++i) {
        const float aL = s.inGain * call.inL[i];
        const float aR = s.inGain * call.inR[i];
        if constexpr (FeedForward) {
            const float yL = left.step(aL, coeff);
            const float yR = right.step(aR, coeff);
            env = follow(env, detect<D>(yL, yR, ms, s.window), s.attack, s.release);
            reduction = reductionOf(levelDb(env), s);
            const float g = gainOf(reduction);
            call.outL[i] = clipLeft(g * aL * s.outGain, e, n);
            call.outR[i] = clipRight(g * aR * s.outGain, e, n);
        } else {
            // The detector hears the compressed signal before the output gain: its gain acts one sample late.
            reduction = reductionOf(levelDb(env), s);
            const float g = gainOf(reduction);
            const float uL = g * aL;
            const float uR = g * aR;
            call.outL[i] = clipLeft(uL * s.outGain, e, n);
            call.outR[i] = clipRight(uR * s.outGain, e, n);
            const float yL = left.step(uL, coeff);
            const float yR = right.step(uR, coeff);
            env = follow(env, detect<D>(yL, yR, ms, s.window), s.attack, s.release);
        }
    }

    voice.filter.state[0] = left.s1;
    voice.filter.state[1] = left.s2;
    voice.filter.state[2] = right.s1;
    voice.filter.state[3] = right.s2;
    writeMeter(shared, reduction);
    // The envelope feeds back into the next call: a NaN or denormal must not survive it.
    voice.envelope = flushInvalid(env);
    voice.meanSquare = flushInvalid(ms);
}

} // namespace

void processDynamicsPeakFB(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    processMain<Detector::Peak, false>(firstGroup, groupCount, record, info);
}

void processDynamicsRmsFB(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    processMain<Detector::Rms, false>(firstGroup, groupCount, record, info);
}

void processDynamicsPeakFW(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    processMain<Detector::Peak, true>(firstGroup, groupCount, record, info);
}

void processDynamicsRmsFW(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    processMain<Detector::Rms, true>(firstGroup, groupCount, record, info);
}

// The routine for a Type outside 0..3: a plain ratio without knee, make-up or clipper; the sidechain, scaled by
// its own level and the saturation amount, is taken off the input before the gain.
void processDynamicsOther(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    const int first = *firstGroup;
    const int count = *groupCount;
    const Call call = callOf(first, count, *record, *info);
    auto& voice = *static_cast<QDXcVoice*>(record->voiceData);
    auto& shared = *static_cast<QDXcParameters*>(record->state);

    if (!probeSilence(first, count, call, voice))
        return;
    const QDXcParameters params = snapshot(shared);

    const float threshold = params.threshold;
    const float slope = params.compression * 0.01f;
    const float inGain = std::pow(10.0f, params.input * 0.025f);
    const float outGain = std::pow(10.0f, params.output * 0.025f);
    const double rate = info->sampleRate;
    const float attack = static_cast<float>(std::exp(std::log(0.01) / ((params.attack + 1.0) * 0.001 * rate)));
    const float release = static_cast<float>(std::exp(std::log(0.01) / ((params.release + 1.0) * 0.001 * rate)));
    const float saturation = params.sat * 0.01f;
    const bool resetPending = std::atomic_ref<int32_t>(voice.resetFlag).load(std::memory_order_relaxed) != 0;
    setSidechainHighpass(params.lowCut, voice, info, resetPending);

    float env;
    float ms;
    if (!startState(resetPending, call, voice, env, ms))
        return;

    // The coefficients hold for the whole call (step 0: no glide, decrements 0).
    float coeff[5];
    std::memcpy(coeff, voice.filter.coeff, sizeof coeff);
    FilterChannel left{voice.filter.state[0], voice.filter.state[1], voice.filter.leak};
    FilterChannel right{voice.filter.state[2], voice.filter.state[3], voice.filter.leak};
    float reduction = 0.0f;

    for (int i = call.start; i < call.end; ++i) {
        const float aL = inGain * call.inL[i];
        const float aR = inGain * call.inR[i];
        float yL = left.step(aL, coeff);
        float yR = right.step(aR, coeff);
        const float level = std::max(std::fabs(yL), std::fabs(yR));
        env = follow(env, level, attack, release);
        yL *= level * saturation;
        yR *= level * saturation;
        const float levelIn = levelDb(env);
        reduction = levelIn > threshold ? (levelIn - threshold) * slope : 0.0f;
        const float g = gainOf(reduction);
        call.outL[i] = (aL - yL) * g * outGain;
        call.outR[i] = (aR - yR) * g * outGain;
    }

    voice.filter.state[0] = left.s1;
    voice.filter.state[1] = left.s2;
    voice.filter.state[2] = right.s1;
    voice.filter.state[3] = right.s2;
    writeMeter(shared, reduction);
    voice.envelope = flushInvalid(env);
}
