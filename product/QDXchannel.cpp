#include "product/QDXchannel.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "platform/made_at_load.h"
#include "product/QDX_TimeBase.h"

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

struct ParameterRow {
    const char* shortName;
    const char* longName;
    AM_ParameterType type;
    float minValue;
    float maxValue;
    float defaultValue;
    uint32_t flags;
};

constexpr ParameterRow kParameterRows[QDXchannel::kNumParameters] = {
    {"Inp", "Input", k_integer, 0, 3, 2, 0x0},
    {"Flow", "Flow", k_integer, 0, 6, 1, 0x0},
    {"Tbse", "TimeBase", k_integer, 0, 5, 0, 0x0},
    {"Sync1", "Sync", k_integer, 0, 16, 4, 0x0},
    {"Rto", "Ratio", k_continuous, 0, 200, 100, 0xf},
    {"RTSrc", "RatioSrc", k_integer, 0, 0, 0, 0x10},
    {"RTMod", "RatioDpt", k_continuous, -100, 100, 0, 0xf},
    {"MS", "MilliSec", k_continuous, 1, 2000, 500, 0xf},
    {"MSSrc", "MilliSrc", k_integer, 0, 0, 0, 0x10},
    {"MSMod", "MilliDpt", k_continuous, -500, 500, 0, 0xf},
    {"KeySrc", "key source", k_integer, 0, 0, 0, 0x20110},
    {"Tune", "Tune", k_continuous, -48, 48, 0, 0xf},
    {"TMSrc", "TuneSrc", k_integer, 0, 0, 0, 0x14},
    {"TMDpt", "TuneDpt", k_continuous, -48, 48, 0, 0xf},
    {"FB1", "Feedback1", k_continuous, -100, 100, 0, 0xf},
    {"FB2", "Feedback2", k_continuous, -100, 100, 0, 0xf},
    {"FB3", "Feedback3", k_continuous, -100, 100, 0, 0xf},
    {"FB4", "Feedback4", k_continuous, -100, 100, 0, 0xf},
    {"Pan", "Pan", k_continuous, -100, 100, 0, 0xf},
    {"PanSc", "PanSrc", k_integer, 0, 0, 0, 0x10},
    {"PanDt", "PanDpt", k_continuous, -100, 100, 0, 0xf},
    {"Out", "Output", k_continuous, 0, 200, 100, 0xf},
    {"OutSc", "OutSrc", k_integer, 0, 0, 0, 0x10},
    {"OutDt", "OutDpt", k_continuous, -100, 100, 0, 0xf},
    {"FTyp", "Filter", k_integer, 0, 7, 1, 0x24},
    {"Cut", "Cutoff", k_continuous, 0, 150, 150, 0xf},
    {"Res", "Resonance", k_continuous, 0, 100, 0, 0xf},
    {"FS1", "FiltSrc", k_integer, 0, 0, 0, 0x10},
    {"FM1", "FiltDpt", k_continuous, -150, 150, 0, 0xf},
    {"KeyFol", "KeyFollow", k_continuous, 0, 100, 0, 0xf},
    {"RMS", "RMSMeter", k_meter, 0, 1, 0, 0x0},
};

const std::array<AM_ParameterInfo, QDXchannel::kNumParameters>& parameterTable()
{
    static const std::array<AM_ParameterInfo, QDXchannel::kNumParameters> table = [] {
        std::array<AM_ParameterInfo, QDXchannel::kNumParameters> t{};
        for (int i = 0; i < QDXchannel::kNumParameters; ++i) {
            const ParameterRow& row = kParameterRows[i];
            AM_ParameterInfo& p = t[static_cast<size_t>(i)];
            p.index = i;
            std::strncpy(p.shortName, row.shortName, sizeof(p.shortName) - 1);
            std::strncpy(p.longName, row.longName, sizeof(p.longName) - 1);
            p.type = row.type;
            p.minValue = row.minValue;
            p.maxValue = row.maxValue;
            p.defaultValue = row.defaultValue;
            p.flags = row.flags;
            p.moduleIndex = -1;
            p.localIndex = i;
            p.publishedIndex = -1;
        }
        return t;
    }();
    return table;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadProduct)]] void makeAtLoad() { parameterTable(); }

const AM_ValueName kInputNames[] = {"left", "right", "monosum", "none"};
// Only the first three rows are reported; the rest name the values the range still allows.
const AM_ValueName kFlowNames[] = {"filt Input", "filt Feedback", "filt Output", "filt In L",
                                   "filt In R",  "filt Dry L",    "filt Dry R"};
const AM_ValueName kTimeBaseNames[] = {"Sync Fine",  "Sync Coarse", "MilliSec F",
                                       "MilliSec C", "Note Fine",   "Note Coarse"};
const AM_ValueName kSyncNames[] = {"1/64",     "1/32",     "1/16",      "1/8",       "1/4",      "1/2",
                                   "1/1",      "1/32 dot", "1/16 dot",  "1/8 dot",   "1/4 dot",  "1/2 dot",
                                   "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip"};
const AM_ValueName kFilterNames[] = {"Bypass",     "Lowpass", "Bandpass", "Highpass",
                                     "Bandreject", "Allpass", "LP 6dB",   "HP 6dB"};

std::atomic<float>& largestRate()
{
    static std::atomic<float> rate{44100.0f};
    return rate;
}

void raiseLargestRate(float sampleRate)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;
    std::atomic<float>& rate = largestRate();
    float current = rate.load();
    while (sampleRate > current && !rate.compare_exchange_weak(current, sampleRate)) {
    }
}

// A fresh voice around a new ring: everything the ring's positions and the level protection depend on is zeroed.
void startVoiceOnRing(QDX_LineVoice* v, float* ring, uint32_t size)
{
    v->tapAPrevX = v->tapAPrevY = 0.0f;
    v->dcPrevX = v->dcPrevY = 0.0f;
    v->tapACoeff = v->tapBCoeff = 0.0f;
    v->writeGainPrev = v->writeGainNow = 0.0f;
    v->level = 0.0f;
    v->workingDelay = 0.0f;
    v->lastTime = 0.0f;
    v->writeIndex = 0;
    v->tapAIndex = 0;
    v->mask = size - 1u;
    v->maxDelay = static_cast<float>(size - 3u);
    v->minDelay = 17.0f;
    v->ring = ring;
    std::memset(ring, 0, sizeof(float) * size);
    v->clearRequest = 1;
}

} // namespace

QDXchannel::QDXchannel(AM_AudioMan* audioMan, const char* name, int index, QDX_LineOwner* lineOwner)
    : AM_AudioObject(audioMan, name), lineIndex(index), owner(lineOwner)
{
    configure(0x10, kNumParameters, 1, 0, 0);
}

QDXchannel::~QDXchannel()
{
    // The rings are freed from this module's own list: the engine memory holding the voice records may already
    // be gone when the module tree is destroyed.
    for (float* ring : ownedRings)
        delete[] ring;
}

void QDXchannel::createDelayLines(AM_AudioObject* engine, QDX_LineOwner* lineOwner, QDXchannel* lines[4])
{
    for (int i = 1; i <= 4; ++i) {
        char name[48];
        std::snprintf(name, sizeof(name), "QDXc%d: DelayLine%d", i, i);
        auto* line = new QDXchannel(engine->getAudioMan(), name, i - 1, lineOwner);
        lines[i - 1] = line;
        engine->addModule(line);
    }
}

int QDXchannel::getVoiceDataSize()
{
    return static_cast<int>(sizeof(QDX_LineVoice));
}

int QDXchannel::getStateSize()
{
    return static_cast<int>(sizeof(QDX_LineParams));
}

void QDXchannel::initState(AM_ProcessInfo* info)
{
    if (info)
        raiseLargestRate(info->sampleRate);
    if (stateMemory)
        *getLineParams() = QDX_LineParams{};
    for (int v = 0; v < voices; ++v) {
        QDX_LineVoice* record = getLineVoice(v);
        if (!record)
            continue;
        record->clearRequest = 0;
        record->ring = nullptr; // new voice memory: any ring of an earlier layout stays in ownedRings
    }
}

const AM_ParameterInfo* QDXchannel::getParameterDescriptor(int localIndex)
{
    if (localIndex < 0 || localIndex >= kNumParameters)
        return nullptr;
    return &parameterTable()[static_cast<size_t>(localIndex)];
}

int QDXchannel::getValueNames(int localIndex, const AM_ValueName** names)
{
    const AM_ValueName* rows = nullptr;
    int count = 0;
    switch (localIndex) {
    case 0: rows = kInputNames; count = 4; break;
    case 1: rows = kFlowNames; count = 3; break;
    case 2: rows = kTimeBaseNames; count = 3; break;
    case 3: rows = kSyncNames; count = 17; break;
    case 24: rows = kFilterNames; count = 8; break;
    default: break;
    }
    if (names)
        *names = rows;
    return count;
}

void* QDXchannel::getParameterAddress(int localIndex)
{
    if (localIndex >= 0 && localIndex < kMeterParameter)
        return stateMemory ? stateMemory + 4 * localIndex : nullptr;
    if (localIndex == kMeterParameter) {
        QDX_LineVoice* record = getLineVoice(0);
        return record ? &record->meter : nullptr;
    }
    return nullptr;
}

int QDXchannel::voiceEvent(int voice, int gate, float, float, AM_ProcessInfo*)
{
    if (gate == 1) {
        if (QDX_LineVoice* record = getLineVoice(voice))
            record->clearRequest = 1;
    }
    return 0;
}

void QDXchannel::reset()
{
    // The adapters write the host's rate before they reset: a rate above the one the rings were made for grows
    // them here, before the next block.
    if (const AM_ProcessInfo* info = processInfo())
        raiseLargestRate(info->sampleRate);
    const uint32_t size = ringSizeForRate(largestSampleRate());
    const bool audioThread = AM_Debug::isAudioThread();
    if (ownedRings.size() < static_cast<size_t>(voices))
        ownedRings.resize(static_cast<size_t>(voices), nullptr);
    for (int v = 0; v < voices; ++v) {
        QDX_LineVoice* record = getLineVoice(v);
        if (!record)
            continue;
        if (owner)
            owner->registerLine(lineIndex, v, getLineParams(), record);

        float*& owned = ownedRings[static_cast<size_t>(v)];
        const bool hasOwnRing = record->ring != nullptr && record->ring == owned;
        if (hasOwnRing && record->mask >= size - 1u) {
            if (record->clearRequest == 0)
                std::memset(record->ring, 0, sizeof(float) * size);
            record->clearRequest = 1;
            continue;
        }
        // The audio thread never allocates: there a ring too small stays as it is until a reset off that thread.
        float* fresh = audioThread ? nullptr : new (std::nothrow) float[size];
        if (!fresh) {
            if (!audioThread)
                AM_STD::debugPrint("%s: no memory for a delay ring of %d samples\n", getName(), static_cast<int>(size));
            if (hasOwnRing) {
                // Keep the smaller ring: the set-up clamps every delay to it.
                std::memset(record->ring, 0, sizeof(float) * (record->mask + 1u));
                record->clearRequest = 1;
            } else {
                record->ring = nullptr;
            }
            continue;
        }
        delete[] owned;
        owned = fresh;
        startVoiceOnRing(record, fresh, size);
    }
}

QDX_LineVoice* QDXchannel::getLineVoice(int v) const
{
    if (!voiceData || v < 0 || v >= voices)
        return nullptr;
    if (v == 0)
        return reinterpret_cast<QDX_LineVoice*>(voiceData);
    return reinterpret_cast<QDX_LineVoice*>(voiceData + static_cast<size_t>(v) * static_cast<size_t>(voiceStride & ~3));
}

uint32_t QDXchannel::ringSizeForRate(float sampleRate)
{
    uint32_t size = kBaseRingSize;
    float rate = sampleRate;
    while (rate > 65000.0f && size < kMaxRingSize) {
        rate *= 0.5f;
        size <<= 1;
    }
    return size;
}

float QDXchannel::largestSampleRate()
{
    return largestRate().load();
}

// ---- per-call routines ----

void qdxReadLine(QDX_LineVoice* v, float* out, float step)
{
    if (!v->ring) {
        for (int i = 0; i < 16; ++i)
            out[i] = 0.0f;
        return;
    }
    const float* ring = v->ring;
    const uint32_t mask = v->mask;
    uint32_t ia = v->tapAIndex;
    uint32_t ib = v->tapBIndex;
    float ax = v->tapAPrevX;
    float ay = v->tapAPrevY;
    float bx = v->tapBPrevX;
    float by = v->tapBPrevY;
    const float ca = v->tapACoeff;
    const float cb = v->tapBCoeff;
    float weight = v->weight;
    for (int i = 0; i < 16; ++i) {
        const float xa = ring[ia & mask];
        const float ya = (xa - ay) * ca + ax;
        ax = xa;
        ay = ya;
        const float xb = ring[ib & mask];
        const float yb = (xb - by) * cb + bx;
        bx = xb;
        by = yb;
        out[i] = ya + (yb - ya) * weight;
        weight += step;
        ++ia;
        ++ib;
    }
    v->tapAIndex = ia;
    v->tapBIndex = ib;
    v->tapAPrevX = ax;
    v->tapAPrevY = ay;
    v->tapBPrevX = bx;
    v->tapBPrevY = by;
    v->weight = weight;
}

void qdxLineSetupCall(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step,
                      float wet)
{
    qdxLineSetupTaps(params, voice, info, step);
    qdxSetOutputGains(params, voice, info, step, wet);
}

namespace {

// tapAPrevX, tapAPrevY, dcPrevX, dcPrevY, tapACoeff, writeGainPrev, level, workingDelay, lastTime, maxDelay: a
// run of floats in the record.
static_assert(offsetof(QDX_LineVoice, maxDelay) - offsetof(QDX_LineVoice, tapAPrevX) == 36);

// A level no music reaches. A line whose call writes more than this (RMS), or whose filter state passes it, has
// run away (a filter gone unstable, a broken input). Held down by its write gain it would stay there, so it is
// cleared instead: its ring and filter state zeroed now, the rest (taps, DC blocker, level) by the clear request
// at its next set-up. A loop that may grow is held down frame by frame before (qdxLinesHoldBursts). The most
// a call's RMS counts toward the smoothed write level is this as well.
constexpr float kRunawayLevel = 1e5f;

// Whether a call that wrote rms left the line run away.
bool ranAway(const QDX_LineVoice* v, float rms)
{
    const float* s = v->filter.state;
    return rms > kRunawayLevel ||
           std::max(std::max(std::fabs(s[0]), std::fabs(s[1])), std::max(std::fabs(s[2]), std::fabs(s[3]))) >
               kRunawayLevel;
}

// Clears a line that ran away in a call of `samples` samples. hadRunAway: the call before ran away as well, so
// its clear already zeroed the ring but for what this call wrote. The call's RMS is kept as it came, for the meter
// and for the next call to know.
void clearRunaway(QDX_LineVoice* v, float rms, bool hadRunAway, uint32_t samples)
{
    if (float* ring = v->ring) {
        if (hadRunAway) {
            for (uint32_t i = 1; i <= samples; ++i)
                ring[(v->writeIndex - i) & v->mask] = 0.0f;
        } else {
            std::memset(ring, 0, sizeof(float) * (static_cast<size_t>(v->mask) + 1u));
        }
    }
    for (float& s : v->filter.state)
        s = 0.0f;
    v->rms = rms;
    v->clearRequest = 1;
}

// The samples an input stage writes at a time.
constexpr uint32_t kFrameSamples = 16;

[[gnu::noinline]] void holdBurst(QDX_LineVoice* v, float frameSumSquares)
{
    const float rms = std::sqrt(frameSumSquares * (1.0f / kFrameSamples));
    const float level = std::max(v->level, std::min(rms, kRunawayLevel) / QDX_BurstRatio);
    const float gain = 1.0f / level;
    // The gain the input stage wrote the frame with.
    const float used = v->writeGainPrev + (v->writeGainNow - v->writeGainPrev) * v->weight;
    if (float* ring = v->ring; ring && used > gain) {
        const float scale = gain / used;
        for (uint32_t i = 1; i <= kFrameSamples; ++i)
            ring[(v->writeIndex - i) & v->mask] *= scale;
    }
    v->level = level;
    v->writeGainPrev = gain;
    v->writeGainNow = gain;
}

uint32_t callSamples(float step)
{
    return static_cast<uint32_t>(1.0f / step + 0.5f);
}

} // namespace

void qdxLinesHoldBursts(QDX_LineVoice* const lines[4], int loud, const float frameSums[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        if (loud >> k & 1)
            holdBurst(lines[k], frameSums[k]);
}

void qdxLineEndCall(QDX_LineVoice* v, float step)
{
    // The tap A values and the previous write gain are replaced below; of the rest only the level is read.
    qdxFlush(v->level);
    v->writeGainPrev = v->writeGainNow;
    v->tapAIndex = v->tapBIndex;
    v->tapAPrevX = v->tapBPrevX;
    v->tapAPrevY = v->tapBPrevY;
    v->tapACoeff = v->tapBCoeff;
    const float meanSquare = v->sumSquares * step;
    const bool hadRunAway = v->rms > kRunawayLevel;
    v->rms = std::sqrt(meanSquare > 0.0f ? meanSquare : 0.0f);
    const float counted = v->rms < kRunawayLevel ? v->rms : kRunawayLevel;
    v->level = (v->level + (counted - v->level) * 0.01f) * 0.999f;
    if (ranAway(v, v->rms)) [[unlikely]]
        clearRunaway(v, v->rms, hadRunAway, callSamples(step));
    float* run = &v->tapAPrevX;
    qdxFlush4(run);
    qdxFlush4(run + 4);
    qdxFlush4(run + 6);
    // The output gains glide by increments; keep their leftovers from turning denormal.
    qdxFlush(v->gainL);
    qdxFlush(v->gainR);
}

void qdxLineMeter(QDX_LineVoice* v)
{
    float u = v->rms * 1.33f;
    if (!std::isfinite(u))
        u = 0.0f; // a broken call shows as silence, never as an infinite meter value
    if (u > 1e-7f)
        u += 0.125f;
    if (u > v->meter) {
        v->meter = u;
    } else {
        v->meter *= 0.9f;
        if (v->meter < 0.05f)
            v->meter = 0.0f;
    }
}

namespace {

// qdxLinesEndCall4; with prepare, followed by what a steady set-up of the next call stores, for a call of the same
// step and the output gains' targets given line by line (see qdxLinesEndCall4 with the kept set-up).
// True where a line ran away and was cleared.
template <bool prepare>
[[gnu::always_inline]] inline bool endCall4(QDX_LineVoice* const lineArray[4], float step,
                                            const float* targetPairs)
{
    // The records read once (the stores below could otherwise be taken to change the array).
    QDX_LineVoice* const lines[4] = {lineArray[0], lineArray[1], lineArray[2], lineArray[3]};
    // Line k's value in lane k.
    const auto lanes = [&](auto value) { return _mm_setr_ps(value(0), value(1), value(2), value(3)); };
    // qdxLineEndCall's RMS and level (the level flushed before and after).
    const __m128 meanSquare = _mm_mul_ps(lanes([&](int k) { return lines[k]->sumSquares; }), _mm_set1_ps(step));
    const __m128 rms = _mm_sqrt_ps(_mm_and_ps(_mm_cmpgt_ps(meanSquare, _mm_setzero_ps()), meanSquare));
    const __m128 oldLevel = qdxFlushed4(lanes([&](int k) { return lines[k]->level; }));
    const __m128 counted = _mm_min_ps(rms, _mm_set1_ps(kRunawayLevel));
    const __m128 newLevel = qdxFlushed4(_mm_mul_ps(
        _mm_add_ps(oldLevel, _mm_mul_ps(_mm_sub_ps(counted, oldLevel), _mm_set1_ps(0.01f))), _mm_set1_ps(0.999f)));
    // qdxLineMeter's rise and fall.
    __m128 u = _mm_mul_ps(rms, _mm_set1_ps(1.33f));
    const __m128i exponentMask = _mm_set1_epi32(0x7F800000);
    const __m128 notFinite =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u), exponentMask), exponentMask));
    u = _mm_andnot_ps(notFinite, u);
    u = _mm_add_ps(u, _mm_and_ps(_mm_cmpgt_ps(u, _mm_set1_ps(1e-7f)), _mm_set1_ps(0.125f)));
    const __m128 oldMeter = lanes([&](int k) { return lines[k]->meter; });
    __m128 fallen = _mm_mul_ps(oldMeter, _mm_set1_ps(0.9f));
    fallen = _mm_andnot_ps(_mm_cmplt_ps(fallen, _mm_set1_ps(0.05f)), fallen);
    const __m128 rises = _mm_cmpgt_ps(u, oldMeter);
    alignas(16) float rmsOut[4], level[4], meter[4];
    if (!prepare)
        _mm_store_ps(rmsOut, rms);
    _mm_store_ps(level, newLevel);
    _mm_store_ps(meter, _mm_or_ps(_mm_and_ps(rises, u), _mm_andnot_ps(rises, fallen)));

    static_assert(offsetof(QDX_LineVoice, tapBPrevY) == offsetof(QDX_LineVoice, tapBPrevX) + 4 &&
                  offsetof(QDX_LineVoice, dcPrevX) == offsetof(QDX_LineVoice, tapAPrevX) + 8 &&
                  offsetof(QDX_LineVoice, dcPrevY) == offsetof(QDX_LineVoice, dcPrevX) + 4 &&
                  offsetof(QDX_LineVoice, gainR) == offsetof(QDX_LineVoice, gainL) + 4);
    // The steady set-up's hand-over of the taps, from the values this end leaves: tap B takes tap A's state and
    // coefficient with a weight of 0 and its index (already equal), the sum of squares restarts, and the RMS and
    // the next write gain, worked out in lanes, are each line's pair rms, writeGainNow.
    static_assert(offsetof(QDX_LineVoice, writeGainNow) == offsetof(QDX_LineVoice, rms) + 4 &&
                  offsetof(QDX_LineVoice, weight) == offsetof(QDX_LineVoice, tapBPrevX) + 12);
    __m128 handOver[2];
    if (prepare) {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 above = _mm_cmpgt_ps(newLevel, one);
        const __m128 flushedRms = qdxFlushed4(rms);
        const __m128 gain =
            qdxFlushed4(_mm_or_ps(_mm_and_ps(above, _mm_div_ps(one, newLevel)), _mm_andnot_ps(above, one)));
        handOver[0] = _mm_unpacklo_ps(flushedRms, gain);
        handOver[1] = _mm_unpackhi_ps(flushedRms, gain);
    }
    // The lines that ran away (ranAway), and those whose last call had, read before the stores below.
    const __m128 runawayLevel = _mm_set1_ps(kRunawayLevel);
    int runaway = _mm_movemask_ps(_mm_cmpgt_ps(rms, runawayLevel));
    int hadRunAway = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128 state = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_loadu_ps(lines[k]->filter.state));
        runaway |= (_mm_movemask_ps(_mm_cmpgt_ps(state, runawayLevel)) != 0) << k;
        hadRunAway |= (lines[k]->rms > kRunawayLevel) << k;
    }
    for (int k = 0; k < 4; ++k) {
        QDX_LineVoice* v = lines[k];
        // Tap A takes over tap B. Of the run tapAPrevX .. maxDelay only the interpolator and DC-blocker states
        // (written by this call's frames) and the level are new; the set-up left the rest, and tap B's
        // coefficient and the write gain copied here, flushed. The states are read in the pairs the frames stored.
        // Everything read before anything is stored.
        const __m128 tapB = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v->tapBPrevX)));
        const __m128 state = qdxFlushed4(_mm_loadh_pi(tapB, reinterpret_cast<const __m64*>(&v->dcPrevX)));
        const __m128 coefficient = _mm_load_ss(&v->tapBCoeff);
        const float writeGain = v->writeGainNow;
        const uint32_t index = v->tapBIndex;
        // The filter's state in the two pairs its runs store (the lanes' input stages store the first pair).
        const __m128 filterState =
            prepare ? qdxFlushed4(_mm_loadh_pi(
                          _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v->filter.state))),
                          reinterpret_cast<const __m64*>(v->filter.state + 2)))
                    : _mm_setzero_ps();
        _mm_storeu_ps(&v->tapAPrevX, state);
        _mm_store_ss(&v->tapACoeff, coefficient);
        v->writeGainPrev = writeGain;
        v->level = level[k];
        v->tapAIndex = index;
        v->meter = meter[k];
        if (prepare) {
            _mm_storeu_ps(&v->tapBPrevX, _mm_movelh_ps(state, coefficient));
            v->sumSquares = 0.0f;
            if (k % 2 == 0)
                _mm_storel_pi(reinterpret_cast<__m64*>(&v->rms), handOver[k / 2]);
            else
                _mm_storeh_pi(reinterpret_cast<__m64*>(&v->rms), handOver[k / 2]);
            // The filter's state flushed (a glide that has arrived leaves nothing else to set up).
            _mm_storeu_ps(v->filter.state, filterState);
        } else {
            v->rms = rmsOut[k];
        }
    }
    if (runaway) [[unlikely]] {
        alignas(16) float rmsIn[4];
        _mm_store_ps(rmsIn, rms);
        for (int k = 0; k < 4; ++k)
            if (runaway >> k & 1)
                clearRunaway(lines[k], rmsIn[k], hadRunAway >> k & 1, callSamples(step));
    }
    // The output gains glide by increments; keep their leftovers from turning denormal. Two lines' pairs at once.
    if (prepare) {
        // With the ramps toward the targets over a call of this step: gainL, gainR, incL, incR of a line are a row,
        // made of two lines' running gains and their targets' pairs.
        static_assert(offsetof(QDX_LineVoice, incR) == offsetof(QDX_LineVoice, gainL) + 12);
        const __m128 steps = _mm_set1_ps(step);
        for (int k = 0; k < 4; k += 2) {
            const __m128 gains = qdxFlushed4(_mm_loadh_pi(
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lines[k]->gainL))),
                reinterpret_cast<const __m64*>(&lines[k + 1]->gainL)));
            const __m128 increments = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(targetPairs + 2 * k), gains), steps);
            _mm_storeu_ps(&lines[k]->gainL, _mm_movelh_ps(gains, increments));
            _mm_storeu_ps(&lines[k + 1]->gainL, _mm_movehl_ps(increments, gains));
        }
        return runaway != 0;
    }
    for (int k = 0; k < 4; k += 2) {
        float* first = &lines[k]->gainL;
        float* second = &lines[k + 1]->gainL;
        const __m128 gains = qdxFlushed4(_mm_loadh_pi(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first))), reinterpret_cast<const __m64*>(second)));
        _mm_storel_pi(reinterpret_cast<__m64*>(first), gains);
        _mm_storeh_pi(reinterpret_cast<__m64*>(second), gains);
    }
    return runaway != 0;
}

} // namespace

void qdxLinesEndCall4(QDX_LineVoice* const lines[4], float step) noexcept
{
    endCall4<false>(lines, step, nullptr);
}

bool qdxLinesEndCall4(QDX_LineVoice* const lines[4], float step, QDX_LinesSetupKept* kept) noexcept
{
    bool prepared = false;
    if (kept->steady)
        prepared = !endCall4<true>(lines, step, kept->gainPairs); // a line cleared for running away: nothing stands
    else
        endCall4<false>(lines, step, nullptr);
    kept->prepared = prepared ? std::bit_cast<uint32_t>(step) : 0u;
    return prepared;
}
