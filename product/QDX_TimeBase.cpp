#include "product/QDX_TimeBase.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDXchannel.h"

#include <cmath>
#include <cstddef>
#include <cstring>

const double qdxNotesPerBeat[17] = {16.0,       8.0,        4.0,        2.0,        1.0,  0.5,
                                    0.25,       16.0 / 3.0, 8.0 / 3.0,  4.0 / 3.0,  2.0 / 3.0,
                                    1.0 / 3.0,  6.0,        3.0,        1.5,        0.75, 0.375};

namespace {

// The shortest read offset: the engine reads all 16 samples of a frame before the input stage writes them, so
// a shorter offset would read the position the frame's first write is about to fill (a ring-length-old sample).
constexpr int32_t kMinReadOffset = 16;

// tapAPrevX .. maxDelay and tapBPrevX .. writeGainNow are runs of floats in the record.
static_assert(offsetof(QDX_LineVoice, maxDelay) - offsetof(QDX_LineVoice, tapAPrevX) == 36);
static_assert(offsetof(QDX_LineVoice, writeGainNow) - offsetof(QDX_LineVoice, tapBPrevX) == 24);

[[gnu::always_inline]] inline void flushTapState(QDX_LineVoice* v)
{
    // tapA*, dc*, writeGainPrev, level, workingDelay, lastTime, maxDelay
    float* a = &v->tapAPrevX;
    qdxFlush4(a);
    qdxFlush4(a + 4);
    qdxFlush4(a + 6);
    // tapB*, weight, sumSquares, rms, writeGainNow
    float* b = &v->tapBPrevX;
    qdxFlush4(b);
    qdxFlush4(b + 3);
}

// The common tap set-up for a delay of T seconds; offsetShift is 0 for the note set-up, -1 for milliseconds.
// Inlined into each time-base handler: the call runs it for every line.
[[gnu::always_inline]] inline void setupTaps(QDX_LineVoice* v, const AM_ProcessInfo* info, float seconds,
                                             int32_t offsetShift)
{
    if (!v->ring) {
        // No ring (its allocation failed): the line stays silent; only the per-call values are kept sane.
        v->weight = 0.0f;
        v->sumSquares = 0.0f;
        v->lastTime = seconds;
        flushTapState(v);
        return;
    }
    const int32_t clear = v->clearRequest;
    int32_t offset = 0;
    float coefficient = v->tapACoeff;
    if (seconds != v->lastTime || clear) {
        v->lastTime = seconds;
        float delay = seconds * info->sampleRate;
        if (!(delay >= v->minDelay))
            delay = v->minDelay;
        if (delay > v->maxDelay)
            delay = v->maxDelay;
        const float working = delay - 0.3f;
        v->workingDelay = working;
        const int32_t k = static_cast<int32_t>(working);
        offset = k + offsetShift;
        if (offset < kMinReadOffset)
            offset = kMinReadOffset;
        const float delta = working - static_cast<float>(k - 1) - 0.7f;
        coefficient = (1.0f - delta) / (1.0f + delta);

        const uint32_t mask = v->mask;
        const uint32_t index = (v->writeIndex - static_cast<uint32_t>(offset)) & mask;
        v->tapBIndex = index;
        v->tapBCoeff = coefficient;
        v->tapBPrevX = 0.0f;
        v->tapBPrevY = 0.0f;
        if (!clear) {
            // Run the interpolator over the 8 samples before the new position, as if it had been reading.
            float prevX = v->ring[(index - 9u) & mask];
            float prevY = v->ring[(index - 10u) & mask];
            for (uint32_t j = 8; j >= 1; --j) {
                const float x = v->ring[(index - j) & mask];
                prevY = (x - prevY) * coefficient + prevX;
                prevX = x;
            }
            v->tapBPrevX = prevX;
            v->tapBPrevY = prevY;
        }
    } else {
        v->tapBIndex = v->tapAIndex;
        v->tapBPrevX = v->tapAPrevX;
        v->tapBPrevY = v->tapAPrevY;
        v->tapBCoeff = v->tapACoeff;
    }

    v->weight = 0.0f;
    v->sumSquares = 0.0f;

    if (clear) {
        v->writeIndex = static_cast<uint32_t>(offset);
        v->tapAIndex = 0;
        v->tapBIndex = 0;
        v->tapAPrevX = 0.0f;
        v->tapAPrevY = 0.0f;
        v->dcPrevX = 0.0f;
        v->dcPrevY = 0.0f;
        v->tapACoeff = coefficient;
        v->level = 1.0f;
        v->writeGainPrev = 1.0f;
        // Silence the region the taps read during the next offset samples.
        uint32_t count = static_cast<uint32_t>(offset) * 3u / 2u;
        if (count >= v->mask)
            count = v->mask - 1u;
        std::memset(v->ring, 0, sizeof(float) * count);
    }

    v->writeGainNow = v->level > 1.0f ? 1.0f / v->level : 1.0f;
    flushTapState(v);
}

[[gnu::always_inline]] inline float syncedMilliseconds(const QDX_LineParams* p, const AM_ProcessInfo* info)
{
    double tempo = info->tempo;
    if (!(tempo > 0.0) || !std::isfinite(tempo))
        tempo = 120.0; // the engine's default when the host gives no usable tempo
    return static_cast<float>(60000.0 / (qdxNotesPerBeat[qdxClampIndex(p->sync, 17)] * tempo));
}

// The delay time a TimeBase asks for: seconds and the read-offset shift of its kind (-1 for milliseconds, 0 for
// notes).
struct TapTime {
    float seconds;
    int32_t offsetShift;
};

[[gnu::always_inline]] inline TapTime millisecondsTime(float ms, float multiplier)
{
    float seconds = ms * 0.001f * multiplier;
    if (!(seconds >= 0.0001f))
        seconds = 0.0001f;
    return {seconds, -1};
}

[[gnu::always_inline]] inline TapTime noteTime(float note)
{
    // Far below any audible pitch the delay is capped anyway; this keeps the fast exp2 inside its range.
    if (!(note >= -600.0f))
        note = -600.0f;
    return {1.0f / AM_math::NoteToFrequency(note), 0};
}

template <bool coarse>
[[gnu::always_inline]] inline TapTime timeSync(const QDX_LineParams* p, const AM_ProcessInfo* info)
{
    float r = p->ratio;
    if (p->ratioSrc != 0) {
        const float depth = coarse ? p->ratioDepth : p->ratioDepth / 100.0f;
        r += qdxModValue(info, p->ratioSrc) * depth;
        if (!(r >= 1.0f))
            r = 1.0f;
    }
    return millisecondsTime(syncedMilliseconds(p, info), r / 100.0f);
}

template <bool coarse>
[[gnu::always_inline]] inline TapTime timeMilliSec(const QDX_LineParams* p, const AM_ProcessInfo* info)
{
    float t = p->milliSec;
    if (p->milliSrc != 0) {
        const float depth = coarse ? p->milliDepth : p->milliDepth / 100.0f;
        t += qdxModValue(info, p->milliSrc) * depth;
        if (!(t >= 0.3f))
            t = 0.3f;
    }
    return millisecondsTime(t, 1.0f);
}

template <bool coarse>
[[gnu::always_inline]] inline TapTime timeNote(const QDX_LineParams* p, const AM_ProcessInfo* info)
{
    float n = qdxModValue(info, p->keySrc) * 64.0f + p->tune + 76.0f;
    if (p->tuneSrc != 0) {
        const float depth = coarse ? p->tuneDepth : p->tuneDepth * 0.02f;
        n += qdxModValue(info, p->tuneSrc) * depth;
        if (n > 130.0f)
            n = 130.0f;
    }
    return noteTime(n);
}

[[gnu::always_inline]] inline TapTime lineTime(const QDX_LineParams* p, const AM_ProcessInfo* info)
{
    switch (qdxClampIndex(p->timeBase, QDX_TimeBaseCount)) {
    case 0: return timeSync<false>(p, info);
    case 1: return timeSync<true>(p, info);
    case 2: return timeMilliSec<false>(p, info);
    case 3: return timeMilliSec<true>(p, info);
    case 4: return timeNote<false>(p, info);
    default: return timeNote<true>(p, info);
    }
}

template <TapTime (*time)(const QDX_LineParams*, const AM_ProcessInfo*)>
void taps(const QDX_LineParams* p, QDX_LineVoice* v, const AM_ProcessInfo* info)
{
    const TapTime t = time(p, info);
    setupTaps(v, info, t.seconds, t.offsetShift);
}

// The general set-up for the engine's lines, where the time changed, a clear is due or the line has no ring.
[[gnu::noinline]] void setupTapsChanged(QDX_LineVoice* v, const AM_ProcessInfo* info, TapTime t)
{
    setupTaps(v, info, t.seconds, t.offsetShift);
}

// A flushed value in a register: zero, denormal, infinite and NaN give 0.
[[gnu::always_inline]] inline float flushed(float x)
{
    return _mm_cvtss_f32(qdxFlushed4(_mm_set_ss(x)));
}

// setupTaps for a line with a ring, no clear request and an unchanged time, on a record whose tap A, DC-blocker
// and level fields are already flushed (as every call's end leaves them): tap B takes over tap A as it stands,
// the crossfade and the sum of squares restart. Written in whole words from registers, so nothing reads back a
// value it has just stored.
[[gnu::always_inline]] inline void handOverUnchanged(QDX_LineVoice* v)
{
    static_assert(offsetof(QDX_LineVoice, tapAPrevY) == offsetof(QDX_LineVoice, tapAPrevX) + 4);
    static_assert(offsetof(QDX_LineVoice, tapBIndex) == offsetof(QDX_LineVoice, tapBPrevX) + 28);
    // tapBPrevX, tapBPrevY, tapBCoeff, weight = tapAPrevX, tapAPrevY, tapACoeff, 0.
    const __m128 prev = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v->tapAPrevX)));
    _mm_storeu_ps(&v->tapBPrevX, _mm_movelh_ps(prev, _mm_load_ss(&v->tapACoeff)));
    const float level = v->level;
    v->sumSquares = 0.0f;
    v->rms = flushed(v->rms);
    v->writeGainNow = flushed(level > 1.0f ? 1.0f / level : 1.0f);
    v->tapBIndex = v->tapAIndex;
}

} // namespace

const QDX_TapHandler qdxTapHandlers[QDX_TimeBaseCount] = {
    taps<timeSync<false>>,     taps<timeSync<true>>, taps<timeMilliSec<false>>,
    taps<timeMilliSec<true>>, taps<timeNote<false>>, taps<timeNote<true>>,
};

void setDelayTimeMs(QDX_LineVoice* voice, const AM_ProcessInfo* info, float ms, float multiplier)
{
    const TapTime t = millisecondsTime(ms, multiplier);
    setupTaps(voice, info, t.seconds, t.offsetShift);
}

void setDelayTimeNote(QDX_LineVoice* voice, const AM_ProcessInfo* info, float note)
{
    const TapTime t = noteTime(note);
    setupTaps(voice, info, t.seconds, t.offsetShift);
}

void qdxSetTaps4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                 const AM_ProcessInfo* info) noexcept
{
    for (int k = 0; k < 4; ++k) {
        QDX_LineVoice* v = lines[k];
        const TapTime t = lineTime(params[k], info);
        if (v->ring && !v->clearRequest && t.seconds == v->lastTime)
            handOverUnchanged(v);
        else
            setupTapsChanged(v, info, t);
    }
}

void qdxSetOutputGains(const QDX_LineParams* p, QDX_LineVoice* v, const AM_ProcessInfo* info, float step, float wet)
{
    float pan = qdxModValue(info, p->panSrc) * p->panDepth / 100.0f + (p->pan * 0.005f + 0.5f);
    if (!(pan >= 1e-6f))
        pan = 1e-6f;
    if (pan > 0.999999f)
        pan = 0.999999f;
    const float left = std::sqrt(1.0f - pan);
    const float right = std::sqrt(pan);

    float out = (qdxModValue(info, p->outSrc) * p->outDepth + p->output) / 100.0f;
    if (!(out >= 0.0f))
        out = 0.0f;
    if (out > 1.0f)
        out = 1.0f;
    out *= wet;

    qdxFlush(v->gainL);
    qdxFlush(v->gainR);
    v->incL = (left * out - v->gainL) * step;
    v->incR = (right * out - v->gainR) * step;
}

void qdxSetOutputGains4(const QDX_LineParams* const params[4], QDX_LineVoice* const voices[4],
                        const AM_ProcessInfo* info, float step, float wet) noexcept
{
    // Line k's value in lane k.
    const auto lanes = [&](auto value) { return _mm_setr_ps(value(0), value(1), value(2), value(3)); };
    const __m128 modPan = lanes([&](int k) { return qdxModValue(info, params[k]->panSrc); });
    const __m128 modOut = lanes([&](int k) { return qdxModValue(info, params[k]->outSrc); });
    const __m128 hundred = _mm_set1_ps(100.0f);
    __m128 position =
        _mm_add_ps(_mm_div_ps(_mm_mul_ps(modPan, lanes([&](int k) { return params[k]->panDepth; })), hundred),
                   _mm_add_ps(_mm_mul_ps(lanes([&](int k) { return params[k]->pan; }), _mm_set1_ps(0.005f)),
                              _mm_set1_ps(0.5f)));
    const __m128 panLow = _mm_set1_ps(1e-6f);
    const __m128 panHigh = _mm_set1_ps(0.999999f);
    // Not at least the lower bound (NaN included) gives the bound; above the upper bound gives that one.
    const __m128 atLeastLow = _mm_cmpge_ps(position, panLow);
    position = _mm_or_ps(_mm_and_ps(atLeastLow, position), _mm_andnot_ps(atLeastLow, panLow));
    const __m128 aboveHigh = _mm_cmpgt_ps(position, panHigh);
    position = _mm_or_ps(_mm_and_ps(aboveHigh, panHigh), _mm_andnot_ps(aboveHigh, position));
    const __m128 left = _mm_sqrt_ps(_mm_sub_ps(_mm_set1_ps(1.0f), position));
    const __m128 right = _mm_sqrt_ps(position);

    __m128 out = _mm_div_ps(_mm_add_ps(_mm_mul_ps(modOut, lanes([&](int k) { return params[k]->outDepth; })),
                                       lanes([&](int k) { return params[k]->output; })),
                            hundred);
    out = _mm_and_ps(_mm_cmpge_ps(out, _mm_setzero_ps()), out); // not at least 0 (NaN included) gives 0
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 aboveOne = _mm_cmpgt_ps(out, one);
    out = _mm_or_ps(_mm_and_ps(aboveOne, one), _mm_andnot_ps(aboveOne, out));
    out = _mm_mul_ps(out, _mm_set1_ps(wet));

    const __m128 runningL = qdxFlushed4(lanes([&](int k) { return voices[k]->gainL; }));
    const __m128 runningR = qdxFlushed4(lanes([&](int k) { return voices[k]->gainR; }));
    const __m128 steps = _mm_set1_ps(step);
    alignas(16) float gainL[4], gainR[4], incL[4], incR[4];
    _mm_store_ps(incL, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(left, out), runningL), steps));
    _mm_store_ps(incR, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(right, out), runningR), steps));
    _mm_store_ps(gainL, runningL);
    _mm_store_ps(gainR, runningR);
    for (int k = 0; k < 4; ++k) {
        QDX_LineVoice* v = voices[k];
        v->gainL = gainL[k];
        v->gainR = gainR[k];
        v->incL = incL[k];
        v->incR = incR[k];
    }
}
