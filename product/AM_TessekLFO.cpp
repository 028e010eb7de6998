#include "product/AM_TessekLFO.h"

#include "product/AM_ModSourceCall.h"
#include "product/QDX_ParamWord.h"

#include "AudioModulesFrame/AM_ScriptMachine.h"
#include "foundation/AM_Debug.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <numbers>

#include <emmintrin.h>

namespace {

constexpr int kValuesPerGroup = AM_ModSourceCall::kValuesPerGroup;
constexpr int kMaxGroups = AM_ModSourceCall::kMaxGroups;
constexpr int kBufferFloats = AM_ModSourceCall::kBufferFloats;
constexpr int kMaxValues = kMaxGroups * kValuesPerGroup;

// Above 1 the slew filter rings with alternating sign, and beyond sqrt(5) - 1 it grows without bound: below
// 12 kHz the fast setting would get there. At 1 it settles in two values without overshoot.
constexpr float kMaxSlewCoefficient = 1.0f;

constexpr AM_ParameterInfo kVariant2Table[AM_TessekLFO::kParameterCount] = {
    {0, "Sync", "Sync", k_integer, -3.0f, 23.0f, 4.0f, 0x4, -1, 0, -1},
    {1, "Trig", "Restart", k_integer, -1.0f, 32.0f, 0.0f, 0x0, -1, 1, -1},
    {2, "Wave", "Waveform", k_integer, 0.0f, 8.0f, 0.0f, 0xa0, -1, 2, -1},
    {3, "Phse", "Phase", k_continuous, 0.0f, 100.0f, 0.0f, 0xb, -1, 3, -1},
    {4, "VMet", "ValueMeter", k_meter, -1.0f, 1.0f, 0.0f, 0x0, -1, 4, -1},
    {5, "Rate", "Rate", k_continuous, 0.0f, 200.0f, 100.0f, 0xb, -1, 5, -1},
    {6, "Amp", "Amplitude", k_continuous, 0.0f, 100.0f, 100.0f, 0xb, -1, 6, -1},
    {7, "Slew", "SlewRate", k_integer, 0.0f, 2.0f, 1.0f, 0x0, -1, 7, -1},
    {8, "Nstp", "Num Steps", k_integer, 2.0f, 32.0f, 16.0f, 0x0, -1, 8, -1},
    {9, "Stps", "Steps", AM_ParamType_LevelBlock, 0.0f, 128.0f, 1.0f, 0x80, -1, 9, -1},
    {10, "Run", "Running", k_meter, 0.0f, 31.0f, 0.0f, 0x0, -1, 10, -1},
    {11, "UWv", "User Wave Mode", k_integer, 0.0f, 1.0f, 0.0f, 0x0, -1, 11, -1},
    {12, "USE", "UseStepEdit", k_meter, 0.0f, 1.0f, 0.0f, 0x0, -1, 12, -1},
    {13, "Dly", "Delay", k_continuous, 0.0f, 100.0f, 0.0f, 0xf, -1, 13, -1},
    {14, "DMS1", "DepthMod Src1", k_integer, 0.0f, 7.0f, 0.0f, 0x10, -1, 14, -1},
    {15, "DMD1", "DepthMod Dpt1", k_continuous, 0.0f, 100.0f, 0.0f, 0xb, -1, 15, -1},
    {16, "FMS1", "FreqMod Src1", k_integer, 0.0f, 7.0f, 0.0f, 0x10, -1, 16, -1},
    {17, "FMD1", "FreqMod Dpt", k_continuous, -100.0f, 100.0f, 0.0f, 0xb, -1, 17, -1},
};

struct VariantTable {
    AM_ParameterInfo rows[AM_TessekLFO::kParameterCount];
};

constexpr VariantTable makeTable(int variant)
{
    VariantTable t{};
    for (int i = 0; i < AM_TessekLFO::kParameterCount; ++i)
        t.rows[i] = kVariant2Table[i];
    if (variant != 2)
        t.rows[1].minValue = 0.0f;
    if (variant == 1)
        t.rows[1].maxValue = 1.0f;
    if (variant == 0)
        t.rows[3].flags = 0xf;
    return t;
}

constexpr VariantTable kTables[3] = {makeTable(0), makeTable(1), makeTable(2)};

const AM_ValueName kSyncNames[] = {
    "0.1s", "1s", "10s", "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1",
    "1/32 dot", "1/16 dot", "1/8 dot", "1/4 dot", "1/2 dot",
    "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip",
    "2/1", "3/1", "4/1", "5/1", "6/1", "7/1", "8/1"};
static_assert(std::size(kSyncNames) == 27);

const AM_ValueName kWaveformNames[] = {"sine", "triangle", "saw up", "saw down", "sqr hi-lo",
                                       "sqr lo-hi", "rand hold", "rand glide", "user"};
const AM_ValueName kSlewNames[] = {"off", "fast", "slow"};
const AM_ValueName kUserWaveNames[] = {"steps", "lines"};
const AM_ValueName kRestartNames1[] = {"free", "gate"};

// "each bar", "2 bars" ... "32 bars" after the given leading names.
struct RestartNames {
    AM_ValueName rows[34];
    int count;
};

RestartNames makeRestartNames(std::initializer_list<const char*> leading)
{
    RestartNames r{};
    int i = 0;
    for (const char* name : leading)
        std::strncpy(r.rows[i++], name, sizeof(AM_ValueName) - 1);
    std::strncpy(r.rows[i++], "each bar", sizeof(AM_ValueName) - 1);
    for (int bars = 2; bars <= 32; ++bars) {
        char* row = r.rows[i++];
        int k = 0;
        if (bars >= 10)
            row[k++] = static_cast<char>('0' + bars / 10);
        row[k++] = static_cast<char>('0' + bars % 10);
        std::memcpy(row + k, " bars", 6);
    }
    r.count = i;
    return r;
}

// Made while the library loads, as every process-wide object (platform/made_at_load.h).
const RestartNames kRestartNamesOff = makeRestartNames({"off"});
const RestartNames kRestartNamesGate = makeRestartNames({"gate", "free"});


using AM_ModSource::flushed;

// flushed() on four values at once.
__m128 flushedPs(__m128 x)
{
    return _mm_andnot_ps(AM_ModSource::badLanes(x), x);
}


float clampStep(float x) { return x >= -1.0f ? (x <= 1.0f ? x : 1.0f) : (x < -1.0f ? -1.0f : 0.0f); } // NaN: 0

// The value of a modulation buffer at the last position of this call; 0 for a buffer the engine does not have.
// Only called once the call's own buffer has been found within the engine's buffers (so there are some, and their
// count is positive: a negative index is out of range as an unsigned one).
float sourceValue(const AM_ProcessInfo* info, int buffer, int endPosition)
{
    if (static_cast<uint32_t>(buffer) >= static_cast<uint32_t>(info->modBufferCount))
        return 0.0f;
    return flushed(info->modBuffers[buffer * kBufferFloats + endPosition - 1]);
}

// std::floor, for the usual positive phase by truncation (exact there, and cheaper without SSE4.1). Zeros keep the
// library's way: the sign of a zero result matters to what is subtracted from it.
double wholeCycles(double x)
{
    if (x > 0.0 && x < 0x1p62)
        return static_cast<double>(static_cast<int64_t>(x));
    return std::floor(x);
}

// Advances the phase by one value; returns how many times it wrapped past 1 (or below 0 when running backwards).
double advancePhase(double& phase, double step)
{
    phase += step;
    if (phase > 1.0) {
        const double wraps = std::ceil(phase - 1.0);
        phase -= wraps;
        return wraps;
    }
    if (phase < 0.0) {
        const double wraps = std::ceil(-phase);
        phase += wraps;
        return wraps;
    }
    return 0.0;
}

struct PhasePairs {
    __m128d low;  // the first two
    __m128d high; // the last two
};

// The phases of the next four values (the phase itself runs value by value).
PhasePairs nextFourPhases(double& phase, double step)
{
    advancePhase(phase, step);
    const double a = phase;
    advancePhase(phase, step);
    const double b = phase;
    advancePhase(phase, step);
    const double c = phase;
    advancePhase(phase, step);
    return {_mm_setr_pd(a, b), _mm_setr_pd(c, phase)};
}

__m128d absPd(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }

// Two pairs of doubles as four floats, each rounded as a static_cast<float> rounds it.
__m128 toFloats(__m128d low, __m128d high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }

} // namespace

float AM_sharedNoise() noexcept
{
    // Sign 0 and the exponent of 1.0 over the low 23 bits of w: a float in [1, 2).
    const float unit = std::bit_cast<float>(0x3F800000u | (AM_drawNoiseWord() & 0x007FFFFFu));
    return (unit - 1.0f) * 2.0f - 1.0f;
}

AM_TessekLFO::AM_TessekLFO(AM_AudioMan* owner, const char* name, int lfoVariant)
    : AM_AudioObject(owner, name), variant(lfoVariant == 0 || lfoVariant == 1 ? lfoVariant : 2)
{
    const int32_t moduleFlags = variant == 0
                                    ? (AM_ModuleFlag_Switchable | AM_ModuleFlag_TriggerActive)
                                    : (AM_ModuleFlag_Switchable | AM_ModuleFlag_VoiceListener |
                                       AM_ModuleFlag_TriggerActive);
    configure(moduleFlags, variant == 0 ? 13 : 18, 0, 1, 1);
}

int AM_TessekLFO::gateRestartValue() const { return variant == 0 ? -2 : (variant == 1 ? 1 : -1); }

double AM_TessekLFO::syncRate(int sync)
{
    static constexpr double freeRates[3] = {10.0, 1.0, 0.1};
    if (sync >= -3 && sync < 0)
        return freeRates[sync + 3];
    if (sync >= 0 && sync < 24)
        return AM_ClockRates[sync];
    return 0.0;
}

int AM_TessekLFO::getVoiceDataSize() { return static_cast<int>(sizeof(AM_TessekLFOVoice)); }

int AM_TessekLFO::getStateSize() { return static_cast<int>(sizeof(AM_TessekLFOState)); }

AM_TessekLFOVoice* AM_TessekLFO::getVoice(int voice) const
{
    if (!voiceData || voice < 0 || voice >= voices)
        return nullptr;
    const int stride = voices > 1 ? voiceStride : 0;
    return reinterpret_cast<AM_TessekLFOVoice*>(voiceData + static_cast<long>(voice) * stride);
}

void AM_TessekLFO::initState(AM_ProcessInfo* info)
{
    AM_TessekLFOState* s = getState();
    if (!s)
        return;
    if (!info)
        info = processInfo();
    s->bufferIndex = firstTriggerIndex;
    s->variant = variant;
    const int b = firstTriggerIndex;
    s->triggerWord = nullptr;
    s->triggerMask = 0;
    int word = 0;
    int bit = 0;
    if (info && AM_triggerBitPosition(b, word, bit)) {
        s->triggerWord = &info->triggerWords[word];
        s->triggerMask = 1u << bit;
    } else {
        AM_STD::debugPrint("%s has no trigger bit (index %d)\n", getName(), b);
    }
    std::memset(s->steps, 0, sizeof s->steps);
}

void AM_TessekLFO::reset()
{
    AM_TessekLFOState* s = getState();
    if (s) {
        const AM_ProcessInfo* info = processInfo();
        float rate = info ? info->sampleRate : 0.0f;
        if (!(rate > 0.0f) || !std::isfinite(rate))
            rate = 44100.0f;
        const float twoPi = 2.0f * std::numbers::pi_v<float>;
        s->fastSlew = std::clamp(2.0f * std::sin(twoPi * 1000.0f / rate), 0.0f, kMaxSlewCoefficient);
        s->slowSlew = std::clamp(2.0f * std::sin(twoPi * 80.0f / rate), 0.0f, kMaxSlewCoefficient);
    }
    for (int v = 0; v < voices; ++v) {
        AM_TessekLFOVoice* voice = getVoice(v);
        if (!voice)
            continue;
        voice->total = 0.0;
        voice->barCounter = 0;
        voice->plan.groups = 0;
        voice->randA = AM_sharedNoise();
        voice->randB = AM_sharedNoise();
    }
}

const AM_ParameterInfo* AM_TessekLFO::getParameterDescriptor(int localIndex)
{
    if (localIndex < 0 || localIndex >= numParameters)
        return nullptr;
    return &kTables[variant].rows[localIndex];
}

int AM_TessekLFO::getValueNames(int localIndex, const AM_ValueName** names)
{
    if (!names || localIndex < 0 || localIndex >= numParameters)
        return 0;
    switch (localIndex) {
    case kSync:
        *names = kSyncNames;
        return 27;
    case kRestart: {
        if (variant == 1) {
            *names = kRestartNames1;
            return 2;
        }
        const RestartNames& table = variant == 0 ? kRestartNamesOff : kRestartNamesGate;
        *names = table.rows;
        return table.count;
    }
    case kWaveform:
        *names = kWaveformNames;
        return 9;
    case kSlewRate:
        *names = kSlewNames;
        return 3;
    case kUserWaveMode:
        *names = kUserWaveNames;
        return 2;
    default:
        return 0;
    }
}

void* AM_TessekLFO::getParameterAddress(int localIndex)
{
    AM_TessekLFOState* s = getState();
    if (!s || localIndex < 0 || localIndex >= numParameters)
        return nullptr;
    switch (localIndex) {
    case kSync: return &s->sync;
    case kRestart: return &s->restart;
    case kWaveform: return &s->waveform;
    case kPhase: return &s->phase;
    case kValueMeter: return &s->valueMeter;
    case kRate: return &s->rate;
    case kAmplitude: return &s->amplitude;
    case kSlewRate: return &s->slew;
    case kNumSteps: return &s->numSteps;
    case kSteps: return s->steps;
    case kRunning: return &s->runningMeter;
    case kUserWaveMode: return &s->userWaveMode;
    case kUseStepEdit: return &s->stepEditMeter;
    case kDelay: return &s->delay;
    case kDepthModSource: return &s->depthModSource;
    case kDepthModDepth: return &s->depthModDepth;
    case kFreqModSource: return &s->freqModSource;
    case kFreqModDepth: return &s->freqModDepth;
    default: return nullptr;
    }
}

void AM_TessekLFO::parameterChanged(int* localIndex, float*, float*)
{
    AM_TessekLFOState* s = getState();
    if (!localIndex || !s)
        return;
    if (*localIndex == kWaveform) {
        s->stepEditMeter = s->waveform == User ? 1.0f : 0.0f;
    } else if (*localIndex == kSteps) {
        for (float& step : s->steps)
            step = clampStep(step);
    }
}

int AM_TessekLFO::voiceEvent(int voice, int gate, float, float, AM_ProcessInfo*)
{
    AM_TessekLFOState* s = getState();
    AM_TessekLFOVoice* v = getVoice(voice);
    if (!s || !v || gate != 1)
        return 0;
    if (qdxLoadParam(s->restart) == gateRestartValue()) {
        v->total = 0.0;
        v->lastOutput = 0.0f;
        v->slewG = 0.0f;
        v->slewI = 0.0f;
        v->slewRestart = 1;
        // Stored flushed: the process routine reads them as they stand.
        if (qdxLoadParam(s->waveform) == User) {
            const int steps = std::clamp(static_cast<int>(qdxLoadParam(s->numSteps)), 1, AM_LfoMaxSteps);
            const float first = clampStep(s->steps[0]);
            v->randA = flushed(first);
            v->randB = flushed(clampStep(s->steps[steps - 1]) - first);
        } else {
            const float r1 = AM_sharedNoise();
            const float r2 = AM_sharedNoise();
            v->randA = flushed(r1);
            v->randB = flushed(r2 - r1);
        }
        v->stepIndex = 0;
        s->runningMeter = 0.0f;
    }
    v->fadeIn = 0.0f;
    return 0;
}

AM_ProcessCallback AM_TessekLFO::getProcessCallback(AM_ProcessInfo*) { return processLfo; }

void AM_TessekLFO::getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out)
{
    AM_AudioObject::getModSourceDescriptor(sourceIndex, out);
    if (!out)
        return;
    out->kindFlags |= 0x80001;
    if (variant == 1)
        out->kindFlags |= 0x800000;
}

void AM_TessekLFO::processLfo(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
{
    // Nothing advances while no modulation assignment uses the source (the first check of the run, made here
    // before anything else is read).
    if (!record || !record->state)
        return;
    const auto* s = static_cast<const AM_TessekLFOState*>(record->state);
    if (!s->triggerWord || (std::bit_cast<uint32_t>(qdxLoadParam(*s->triggerWord)) & s->triggerMask) == 0)
        return;
    runLfo(firstGroup, groupCount, record, info);
}

[[gnu::noinline]] void AM_TessekLFO::runLfo(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                            AM_ProcessInfo* info)
{
    if (!firstGroup || !groupCount || !info || !info->modBuffers)
        return;
    auto* self = static_cast<AM_TessekLFO*>(record->module);
    auto* s = static_cast<AM_TessekLFOState*>(record->state);
    auto* v = static_cast<AM_TessekLFOVoice*>(record->voiceData);
    AM_ModSourceCall call;
    if (!self || !v || !call.open(firstGroup, groupCount, info, s->bufferIndex))
        return;
    const int first = call.first;
    const int n = call.groups;
    const int buffer = call.buffer;

    // 1. (processLfo has found the record and its state sound and the source in use.)
    const float sampleRate = info->sampleRate;
    const int count = n * kValuesPerGroup;
    const int endPosition = (first + n) * kValuesPerGroup;
    const int variant = self->variant;

    // The plan: the same from call to call unless a parameter, the modulation, the tempo, the sample rate or the
    // call length moved. Other threads write the parameters as whole words while a call runs: each word is read
    // with a relaxed load and compared with the kept one, and when any differs the plan is made from the words as
    // read again then, which it keeps (a parameter written meanwhile differs from them and makes it again next
    // time). A plan is only made for a sample rate that is positive and finite: a kept plan vouches for the rate.
    using Word = AM_TessekLFOPlan::Word;
    AM_TessekLFOPlan& plan = v->plan;
    const auto bits = [](const auto& value) { return std::bit_cast<uint32_t>(qdxLoadParam(value)); };
    const float fmSource = sourceValue(info, qdxLoadParam(s->freqModSource), endPosition);
    const double clockTempo = info->clockTempo;
    const double tempo = info->tempo;
    // (One comparison after the other: a word at a time costs less than gathering them into vectors.)
    const bool kept = plan.groups == n && plan.sampleRate == std::bit_cast<uint32_t>(sampleRate) &&
                      plan.fmSource == std::bit_cast<uint32_t>(fmSource) &&
                      plan.tempo == std::bit_cast<uint64_t>(tempo) &&
                      plan.clockTempo == std::bit_cast<uint64_t>(clockTempo) &&
                      plan.words[Word::kSync] == bits(s->sync) && plan.words[Word::kWaveform] == bits(s->waveform) &&
                      plan.words[Word::kPhase] == bits(s->phase) && plan.words[Word::kRate] == bits(s->rate) &&
                      plan.words[Word::kAmplitude] == bits(s->amplitude) && plan.words[Word::kSlew] == bits(s->slew) &&
                      plan.words[Word::kFastSlew] == bits(s->fastSlew) &&
                      plan.words[Word::kSlowSlew] == bits(s->slowSlew) &&
                      plan.words[Word::kFreqModDepth] == bits(s->freqModDepth);
    if (!kept) {
        if (!(sampleRate > 0.0f && sampleRate <= std::numeric_limits<float>::max())) // not positive and finite
            return;
        plan.words[Word::kSync] = bits(s->sync);
        plan.words[Word::kWaveform] = bits(s->waveform);
        plan.words[Word::kPhase] = bits(s->phase);
        plan.words[Word::kRate] = bits(s->rate);
        plan.words[Word::kAmplitude] = bits(s->amplitude);
        plan.words[Word::kSlew] = bits(s->slew);
        plan.words[Word::kFastSlew] = bits(s->fastSlew);
        plan.words[Word::kSlowSlew] = bits(s->slowSlew);
        plan.words[Word::kFreqModDepth] = bits(s->freqModDepth);
        const auto floatWord = [&](Word w) { return std::bit_cast<float>(plan.words[w]); };
        const auto intWord = [&](Word w) { return std::bit_cast<int32_t>(plan.words[w]); };

        // Rates.
        const float fmDepth = floatWord(AM_TessekLFOPlan::kFreqModDepth);
        const float rateValue = floatWord(AM_TessekLFOPlan::kRate);
        const double l = (static_cast<double>(fmSource) * fmDepth + rateValue) * 0.01;
        const double factor = l * l * l;
        const int sync = std::clamp(static_cast<int>(intWord(AM_TessekLFOPlan::kSync)), -3, 23);
        const double rate = syncRate(sync);
        double step;
        double perCall;
        if (sync < 0) {
            step = rate * 4.0 / sampleRate * factor;
            perCall = n * 16.0 * rate / sampleRate * factor;
        } else {
            step = rate * 4.0 / sampleRate * clockTempo / 60.0 * factor;
            perCall = n * 16.0 * rate / sampleRate * tempo / 60.0 * factor;
        }
        plan.step = std::isfinite(step) ? step : 0.0;
        plan.advance = std::isfinite(perCall) ? perCall : 0.0;

        plan.phaseOffset = static_cast<double>(floatWord(AM_TessekLFOPlan::kPhase)) / 100.0;
        plan.amplitude = floatWord(AM_TessekLFOPlan::kAmplitude) / 100.0f;
        plan.waveform = std::clamp(static_cast<int>(intWord(AM_TessekLFOPlan::kWaveform)), 0, 8);
        const int slew = intWord(AM_TessekLFOPlan::kSlew);
        plan.slewOn = slew == 1 || slew == 2;
        plan.slewCoefficient = plan.slewOn ? std::clamp(floatWord(slew == 1 ? AM_TessekLFOPlan::kFastSlew
                                                                             : AM_TessekLFOPlan::kSlowSlew),
                                                        0.0f, kMaxSlewCoefficient)
                                           : 0.0f;

        plan.fmSource = std::bit_cast<uint32_t>(fmSource);
        plan.sampleRate = std::bit_cast<uint32_t>(sampleRate);
        plan.groups = n;
        plan.clockTempo = std::bit_cast<uint64_t>(clockTempo);
        plan.tempo = std::bit_cast<uint64_t>(tempo);
    }
    if (info->modFlags)
        info->modFlags[buffer] = 1;

    // 2. Meters once per sub-block.
    const bool meters = info->groupsDone != s->groupsDoneCopy;
    if (meters)
        s->groupsDoneCopy = info->groupsDone;

    // State that feeds back from call to call.
    if (!std::isfinite(v->total))
        v->total = 0.0;
    if (v->fadeIn != 1.0f) // (the usual value, a normal number)
        v->fadeIn = flushed(v->fadeIn);
    // lastOutput, slewG, slewI, randA and randB are stored flushed wherever they are written (here at the end of
    // the call, in voiceEvent and reset), so they are read as they stand.

    const double phaseOffset = plan.phaseOffset;

    // 3. Restart every N bars. A sub-block split by a note event runs the LFO twice: its bar line counts once.
    // (The bar flag first: most sub-blocks hold no bar line, and then the restart value is not read at all.)
    // Whether the restart sets the phase back is decided here, from the total the call ends with (0 + the call's
    // cycles); it is announced at the end of the call.
    bool announce = false;
    if (info->barFlag && meters && variant != 1) {
        const int restart = qdxLoadParam(s->restart);
        if (restart > 0 && ++v->barCounter > restart) {
            const double startMark = phaseOffset + v->total;
            v->total = 0.0;
            v->stepIndex = 0;
            v->barCounter = 1;
            announce = phaseOffset + (0.0 + plan.advance) < startMark;
        }
    }

    // 4. Rates (from the plan).
    const double m = plan.step;
    const double advance = plan.advance;
    const double totalBefore = v->total;
    v->total += advance;

    // 5. Start phase, shifted by the swing of the clock.
    double phase = phaseOffset + totalBefore;
    phase -= wholeCycles(phase);
    if (info->swing > 0.0f) {
        const int index = std::clamp(static_cast<int>(info->clockRateIndex), 0, 23);
        const double q = n * 16.0 * AM_ClockRates[index] * info->tempo / 60.0 / sampleRate;
        if (q > 0.0 && std::isfinite(q)) {
            double o = (info->clockPhase - info->shapedClockPhase) * 2.0 * advance / q;
            if (o > 1.0)
                o -= std::floor(o);
            if (std::isfinite(o)) {
                phase -= o;
                phase -= std::floor(phase);
            }
        }
    }

    // 6. Amplitude.
    float amplitude = plan.amplitude;
    if (variant != 0) {
        if (v->fadeIn < 1.0f) {
            const float d = qdxLoadParam(s->delay) / 100.0f;
            v->fadeIn = std::min(v->fadeIn + 4.0f * n / (4.0f * d * d * d * sampleRate + 1.0f), 1.0f);
        }
        amplitude *= v->fadeIn;
        const int depthSource = qdxLoadParam(s->depthModSource);
        if (depthSource != 0) {
            const float depth = qdxLoadParam(s->depthModDepth) / 100.0f;
            amplitude *= 1.0f - depth + depth * sourceValue(info, depthSource, endPosition);
        }
    }
    if (!std::isfinite(amplitude))
        amplitude = 0.0f;
    const float p = amplitude;

    // 7. Waveform.
    float values[kMaxValues];
    float a = v->randA;
    float b = v->randB;
    const int waveform = plan.waveform;
    switch (waveform) {
    // The phase runs value by value; the values of these shapes are then computed from it in a separate loop.
    case Sine: {
        const float target = static_cast<float>(std::sin(2.0 * std::numbers::pi * (phase + count * m))) * p;
        const float from = v->lastOutput;
        for (int j = 0; j < count; ++j)
            advancePhase(phase, m);
        // from + (target - from) * (j + 1) / count, four at a time.
        const __m128 start = _mm_set1_ps(from);
        const __m128 span = _mm_set1_ps(target - from);
        const __m128 length = _mm_set1_ps(static_cast<float>(count));
        __m128 index = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
        for (int j = 0; j < count; j += 4) {
            _mm_storeu_ps(values + j, _mm_add_ps(start, _mm_div_ps(_mm_mul_ps(span, index), length)));
            index = _mm_add_ps(index, _mm_set1_ps(4.0f));
        }
        break;
    }
    // Four phases at a time go from registers into the shape's arithmetic (stored one by one and loaded in pairs,
    // each load would wait for the stores).
    case Triangle: {
        const __m128 pp = _mm_set1_ps(p);
        const __m128 p4 = _mm_set1_ps(4.0f * p);
        for (int j = 0; j < count; j += 4) {
            const PhasePairs f = nextFourPhases(phase, m);
            const __m128 distance = toFloats(absPd(_mm_sub_pd(f.low, _mm_set1_pd(0.5))),
                                             absPd(_mm_sub_pd(f.high, _mm_set1_pd(0.5))));
            _mm_storeu_ps(values + j, _mm_sub_ps(pp, _mm_mul_ps(p4, distance)));
        }
        break;
    }
    case SawUp:
    case SawDown: {
        const __m128 pp = _mm_set1_ps(p);
        const __m128 p2 = _mm_set1_ps(2.0f * p);
        for (int j = 0; j < count; j += 4) {
            const PhasePairs f = nextFourPhases(phase, m);
            const __m128 scaled = _mm_mul_ps(p2, toFloats(f.low, f.high));
            _mm_storeu_ps(values + j, waveform == SawUp ? _mm_sub_ps(scaled, pp) : _mm_sub_ps(pp, scaled));
        }
        break;
    }
    case SquareHiLo:
    case SquareLoHi: {
        const float high = waveform == SquareHiLo ? p : -p;
        for (int j = 0; j < count; ++j) {
            advancePhase(phase, m);
            values[j] = phase <= 0.5 ? high : -high;
        }
        break;
    }
    case RandomHold: {
        // Two new values per cycle: at half the cycle and at its end.
        bool halfPending = phase < 0.5;
        for (int j = 0; j < count; ++j) {
            if (advancePhase(phase, m) > 0.0)
                a = AM_sharedNoise();
            if (halfPending && phase >= 0.5) {
                a = AM_sharedNoise();
                halfPending = false;
            }
            values[j] = a * p;
        }
        break;
    }
    case RandomGlide: {
        // First half: from a toward b. At half the cycle a new target r is drawn (the value there is r itself),
        // the glide goes on from b toward r, and at the wrap the next glide starts from the value reached. The
        // halves are told apart for every value, so even a cycle shorter than a call stays within its values.
        bool secondHalf = phase >= 0.5;
        for (int j = 0; j < count; ++j) {
            const double wrapsNow = advancePhase(phase, m);
            bool newGlide = false;
            if (secondHalf && wrapsNow > 0.0) {
                a = b;
                b = AM_sharedNoise();
                advancePhase(phase, m); // the value of this position is that of the next one
                secondHalf = false;
                newGlide = true;
            }
            if (!secondHalf) {
                if (phase >= 0.5 || (wrapsNow > 0.0 && !newGlide)) {
                    const float r = AM_sharedNoise();
                    values[j] = r * p;
                    a = b;
                    b = r;
                    secondHalf = true;
                    continue;
                }
                values[j] = (a + (b - a) * 2.0f * static_cast<float>(phase)) * p;
            } else {
                values[j] = (a + (b - a) * 2.0f * static_cast<float>(std::fabs(phase - 0.5))) * p;
            }
        }
        v->randB = flushed(b);
        break;
    }
    default: { // User: one step per cycle
        const int steps = std::clamp(static_cast<int>(qdxLoadParam(s->numSteps)), 1, AM_LfoMaxSteps);
        const bool lines = qdxLoadParam(s->userWaveMode) == 1;
        int index = v->stepIndex;
        if (index < 0 || index >= steps)
            index = ((index % steps) + steps) % steps;
        for (int j = 0; j < count; ++j) {
            const double wraps = advancePhase(phase, m);
            if (wraps > 0.0) {
                const int moves = static_cast<int>(std::fmod(wraps, static_cast<double>(steps)));
                const float oldA = wraps == 1.0 ? a : clampStep(s->steps[(index + moves - 1 + steps) % steps]);
                index = (index + moves) % steps;
                a = clampStep(s->steps[index]);
                b = lines ? oldA : oldA - a;
            }
            values[j] = lines ? (b + (a - b) * static_cast<float>(phase)) * p : a * p;
        }
        v->stepIndex = index;
        v->randB = flushed(b);
        break;
    }
    }

    // 8. Slew: a two-state filter over the values. Its outputs go to the buffer four at a time from registers (a
    // 16-byte load of four floats just stored one by one would wait for the stores).
    float g = v->slewG;
    float output = v->slewRestart ? values[0] : v->slewI;
    float* out = call.out;
    static_assert(kValuesPerGroup == 4);
    float lastValue = 0.0f;
    if (plan.slewOn) {
        const float h = plan.slewCoefficient;
        const auto step = [&](float target) {
            output += h * g;
            const float value = output;
            g += h * (target - output - g);
            return value;
        };
        __m128 lastFour = _mm_setzero_ps();
        for (int j = 0; j < count; j += 4) {
            const float o0 = step(values[j]);
            const float o1 = step(values[j + 1]);
            const float o2 = step(values[j + 2]);
            const float o3 = step(values[j + 3]);
            lastFour = flushedPs(_mm_setr_ps(o0, o1, o2, o3));
            _mm_storeu_ps(out + j, lastFour);
        }
        lastValue = _mm_cvtss_f32(_mm_shuffle_ps(lastFour, lastFour, _MM_SHUFFLE(3, 3, 3, 3)));
    } else {
        // Unfiltered: the filter follows the output, so the meter shows it and a later slew starts from it. (Value
        // by value: some shapes store their values one by one.)
        output = values[count - 1];
        for (int j = 0; j < count; ++j)
            out[j] = flushed(values[j]);
        lastValue = out[count - 1];
    }

    // 9. lastOutput (the last value as stored), slewG, slewI and randA flushed and stored four at a time. (randB
    // only changes in the shapes that store it themselves.)
    static_assert(offsetof(AM_TessekLFOVoice, randA) - offsetof(AM_TessekLFOVoice, lastOutput) == 12);
    _mm_storeu_ps(&v->lastOutput, flushedPs(_mm_setr_ps(lastValue, g, output, a)));
    v->slewRestart = 0;
    if (meters) {
        s->runningMeter = waveform == User ? static_cast<float>(v->stepIndex) : static_cast<float>(phase);
        s->valueMeter = v->slewI;
    }

    // 10. A restart of the phase is announced.
    if (announce)
        self->sendMessage(0, AM_Message_LfoRestart, -1, nullptr);
}
