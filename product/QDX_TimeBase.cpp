#include "product/QDX_TimeBase.h"

#include "foundation/AM_VectorMath.h"
#include "product/QDXchannel.h"

#include <algorithm>
#include <bit>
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
        // The longest delay at a rate is what a ring made for that rate holds, whatever ring this line has: a
        // larger ring (another instance of the process ran at a higher rate) gives no longer delays.
        const float longest = std::min(v->maxDelay, qdxLongestDelayForRate(info->sampleRate));
        if (delay > longest)
            delay = longest;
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

// The host's tempo, or the engine's default when the host gives no usable tempo.
[[gnu::always_inline]] inline double usableTempo(const AM_ProcessInfo* info)
{
    const double tempo = info->tempo;
    return tempo > 0.0 && std::isfinite(tempo) ? tempo : 120.0;
}

[[gnu::always_inline]] inline float syncedMilliseconds(const QDX_LineParams* p, double tempo)
{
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

// What the time bases read besides the line's parameters.
struct TimeInputs {
    QDX_ModReader mod;
    double tempo;
    explicit TimeInputs(const AM_ProcessInfo* info) : mod(info), tempo(usableTempo(info)) {}
};

template <bool coarse>
[[gnu::always_inline]] inline TapTime timeSync(const QDX_LineParams* p, const TimeInputs& in)
{
    float r = p->ratio;
    if (p->ratioSrc != 0) {
        const float depth = coarse ? p->ratioDepth : p->ratioDepth / 100.0f;
        r += in.mod(p->ratioSrc) * depth;
        if (!(r >= 1.0f))
            r = 1.0f;
    }
    return millisecondsTime(syncedMilliseconds(p, in.tempo), r / 100.0f);
}

template <bool coarse>
[[gnu::always_inline]] inline TapTime timeMilliSec(const QDX_LineParams* p, const TimeInputs& in)
{
    float t = p->milliSec;
    if (p->milliSrc != 0) {
        const float depth = coarse ? p->milliDepth : p->milliDepth / 100.0f;
        t += in.mod(p->milliSrc) * depth;
        if (!(t >= 0.3f))
            t = 0.3f;
    }
    return millisecondsTime(t, 1.0f);
}

template <bool coarse>
[[gnu::always_inline]] inline TapTime timeNote(const QDX_LineParams* p, const TimeInputs& in)
{
    float n = in.mod(p->keySrc) * 64.0f + p->tune + 76.0f;
    if (p->tuneSrc != 0) {
        const float depth = coarse ? p->tuneDepth : p->tuneDepth * 0.02f;
        n += in.mod(p->tuneSrc) * depth;
        if (n > 130.0f)
            n = 130.0f;
    }
    return noteTime(n);
}

[[gnu::always_inline]] inline TapTime lineTime(const QDX_LineParams* p, const TimeInputs& in)
{
    switch (qdxClampIndex(p->timeBase, QDX_TimeBaseCount)) {
    case 0: return timeSync<false>(p, in);
    case 1: return timeSync<true>(p, in);
    case 2: return timeMilliSec<false>(p, in);
    case 3: return timeMilliSec<true>(p, in);
    case 4: return timeNote<false>(p, in);
    default: return timeNote<true>(p, in);
    }
}

// setupTaps out of the engine's loop over its lines: there most calls only hand the taps over.
[[gnu::noinline]] void setupTapsApart(QDX_LineVoice* v, const AM_ProcessInfo* info, TapTime t)
{
    setupTaps(v, info, t.seconds, t.offsetShift);
}

template <TapTime (*time)(const QDX_LineParams*, const TimeInputs&)>
void taps(const QDX_LineParams* p, QDX_LineVoice* v, const AM_ProcessInfo* info)
{
    const TapTime t = time(p, TimeInputs(info));
    setupTaps(v, info, t.seconds, t.offsetShift);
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

namespace {

// The lines of handOver[k] hand tap A over to tap B and restart the crossfade and the sum of squares, as setupTaps
// does with an unchanged time.
[[gnu::always_inline]] inline void handOverTaps(QDX_LineVoice* const lines[4], const bool handOver[4])
{
    // Their tap A, DC-blocker and level fields are already flushed (the end of every call and every set-up leave
    // them so), which leaves the RMS and the new write gain to flush. Line k in lane k, and everything written in
    // whole rows from registers, so nothing reads back a value it has just stored.
    static_assert(offsetof(QDX_LineVoice, tapAPrevY) == offsetof(QDX_LineVoice, tapAPrevX) + 4);
    static_assert(offsetof(QDX_LineVoice, sumSquares) == offsetof(QDX_LineVoice, tapBPrevX) + 16 &&
                  offsetof(QDX_LineVoice, rms) == offsetof(QDX_LineVoice, sumSquares) + 4 &&
                  offsetof(QDX_LineVoice, writeGainNow) == offsetof(QDX_LineVoice, rms) + 4 &&
                  offsetof(QDX_LineVoice, tapBIndex) == offsetof(QDX_LineVoice, writeGainNow) + 4);
    const auto lanes = [&](auto value) { return _mm_setr_ps(value(0), value(1), value(2), value(3)); };
    const __m128 level = lanes([&](int k) { return lines[k]->level; });
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 above = _mm_cmpgt_ps(level, one);
    // sumSquares, rms, writeGainNow, tapBIndex of each line (the index as its bit pattern).
    __m128 sumSquares = _mm_setzero_ps();
    __m128 rms = qdxFlushed4(lanes([&](int k) { return lines[k]->rms; }));
    __m128 gain = qdxFlushed4(_mm_or_ps(_mm_and_ps(above, _mm_div_ps(one, level)), _mm_andnot_ps(above, one)));
    __m128 index = _mm_castsi128_ps(_mm_setr_epi32(static_cast<int32_t>(lines[0]->tapAIndex),
                                                   static_cast<int32_t>(lines[1]->tapAIndex),
                                                   static_cast<int32_t>(lines[2]->tapAIndex),
                                                   static_cast<int32_t>(lines[3]->tapAIndex)));
    _MM_TRANSPOSE4_PS(sumSquares, rms, gain, index);
    const auto handOverLine = [](QDX_LineVoice* v, __m128 row) {
        // tapBPrevX, tapBPrevY, tapBCoeff, weight = tapAPrevX, tapAPrevY, tapACoeff, 0.
        const __m128 prev = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v->tapAPrevX)));
        _mm_storeu_ps(&v->tapBPrevX, _mm_movelh_ps(prev, _mm_load_ss(&v->tapACoeff)));
        _mm_storeu_ps(&v->sumSquares, row);
    };
    // Written out line by line, so a caller's constant handOver leaves no test behind.
    if (handOver[0])
        handOverLine(lines[0], sumSquares);
    if (handOver[1])
        handOverLine(lines[1], rms);
    if (handOver[2])
        handOverLine(lines[2], gain);
    if (handOver[3])
        handOverLine(lines[3], index);
}

// qdxSetTaps4 with each line's delay time from time(k).
template <class Time>
[[gnu::always_inline]] inline void setTaps4(QDX_LineVoice* const lines[4], const AM_ProcessInfo* info, Time time)
{
    // The general set-up where the time changed, a clear is due or the line has no ring.
    bool handOver[4];
    for (int k = 0; k < 4; ++k) {
        QDX_LineVoice* v = lines[k];
        const TapTime t = time(k);
        handOver[k] = v->ring && !v->clearRequest && t.seconds == v->lastTime;
        if (!handOver[k])
            setupTapsApart(v, info, t);
    }
    if (handOver[0] | handOver[1] | handOver[2] | handOver[3])
        handOverTaps(lines, handOver);
}

} // namespace

void qdxSetTaps4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                 const AM_ProcessInfo* info) noexcept
{
    const TimeInputs in(info);
    setTaps4(lines, info, [&](int k) { return lineTime(params[k], in); });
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

namespace {

// Pan, PanDpt, Output and OutDpt of the four lines in lanes (line k in lane k): Pan, PanSrc, PanDpt, Output and
// Output, OutSrc, OutDpt are runs of parameters, read in rows and turned into lanes.
[[gnu::always_inline]] inline QDX_GainLanes gainLanes(const QDX_LineParams* const params[4])
{
    static_assert(offsetof(QDX_LineParams, output) == offsetof(QDX_LineParams, pan) + 12 &&
                  offsetof(QDX_LineParams, outDepth) == offsetof(QDX_LineParams, output) + 8);
    __m128 pan = _mm_loadu_ps(&params[0]->pan);
    __m128 panRow1 = _mm_loadu_ps(&params[1]->pan);
    __m128 panDepth = _mm_loadu_ps(&params[2]->pan);
    __m128 output = _mm_loadu_ps(&params[3]->pan);
    _MM_TRANSPOSE4_PS(pan, panRow1, panDepth, output);
    __m128 outRow0 = _mm_loadu_ps(&params[0]->output);
    __m128 outRow1 = _mm_loadu_ps(&params[1]->output);
    __m128 outDepth = _mm_loadu_ps(&params[2]->output);
    __m128 outRow3 = _mm_loadu_ps(&params[3]->output);
    _MM_TRANSPOSE4_PS(outRow0, outRow1, outDepth, outRow3);
    return {pan, panDepth, output, outDepth};
}

// The output gains the four lines glide to over the call (line k in lane k): pan, Output and their modulation,
// times wet, in the operations of qdxSetOutputGains.
[[gnu::always_inline]] inline void outputGainTargets(const QDX_LineParams* const params[4], const QDX_GainLanes& lanes,
                                                   const AM_ProcessInfo* info, float wet, __m128& targetL,
                                                   __m128& targetR)
{
    const __m128 pan = lanes.pan;
    const __m128 panDepth = lanes.panDepth;
    const __m128 output = lanes.output;
    const __m128 outDepth = lanes.outDepth;
    const QDX_ModReader mod(info);
    const __m128 modPan = _mm_setr_ps(mod(params[0]->panSrc), mod(params[1]->panSrc), mod(params[2]->panSrc),
                                      mod(params[3]->panSrc));
    const __m128 modOut = _mm_setr_ps(mod(params[0]->outSrc), mod(params[1]->outSrc), mod(params[2]->outSrc),
                                      mod(params[3]->outSrc));
    const __m128 hundred = _mm_set1_ps(100.0f);
    __m128 position = _mm_add_ps(_mm_div_ps(_mm_mul_ps(modPan, panDepth), hundred),
                                 _mm_add_ps(_mm_mul_ps(pan, _mm_set1_ps(0.005f)), _mm_set1_ps(0.5f)));
    const __m128 panLow = _mm_set1_ps(1e-6f);
    const __m128 panHigh = _mm_set1_ps(0.999999f);
    // Not at least the lower bound (NaN included) gives the bound; above the upper bound gives that one.
    const __m128 atLeastLow = _mm_cmpge_ps(position, panLow);
    position = _mm_or_ps(_mm_and_ps(atLeastLow, position), _mm_andnot_ps(atLeastLow, panLow));
    const __m128 aboveHigh = _mm_cmpgt_ps(position, panHigh);
    position = _mm_or_ps(_mm_and_ps(aboveHigh, panHigh), _mm_andnot_ps(aboveHigh, position));
    const __m128 left = _mm_sqrt_ps(_mm_sub_ps(_mm_set1_ps(1.0f), position));
    const __m128 right = _mm_sqrt_ps(position);

    __m128 out = _mm_div_ps(_mm_add_ps(_mm_mul_ps(modOut, outDepth), output), hundred);
    out = _mm_and_ps(_mm_cmpge_ps(out, _mm_setzero_ps()), out); // not at least 0 (NaN included) gives 0
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 aboveOne = _mm_cmpgt_ps(out, one);
    out = _mm_or_ps(_mm_and_ps(aboveOne, one), _mm_andnot_ps(aboveOne, out));
    out = _mm_mul_ps(out, _mm_set1_ps(wet));
    targetL = _mm_mul_ps(left, out);
    targetR = _mm_mul_ps(right, out);
}

// The running output gains flushed and their increments toward the targets over the call.
// Flushed is true where the running gains are known to be flushed already (the end of every call flushes them).
template <bool flushed = false>
[[gnu::always_inline]] inline void outputGainsToward(QDX_LineVoice* const voices[4], __m128 targetL, __m128 targetR,
                                                   float step)
{
    // gainL, gainR, incL, incR are a run of the record: the running gains are read in the pairs the end of the
    // last call wrote, and the four values of each line are written as one row.
    static_assert(offsetof(QDX_LineVoice, incR) == offsetof(QDX_LineVoice, gainL) + 12);
    const auto pairs = [&](int k) {
        return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&voices[k]->gainL))),
                            reinterpret_cast<const __m64*>(&voices[k + 1]->gainL));
    };
    const __m128 low = pairs(0);
    const __m128 high = pairs(2);
    __m128 runningL = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 runningR = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    if (!flushed) {
        runningL = qdxFlushed4(runningL);
        runningR = qdxFlushed4(runningR);
    }
    const __m128 steps = _mm_set1_ps(step);
    __m128 incL = _mm_mul_ps(_mm_sub_ps(targetL, runningL), steps);
    __m128 incR = _mm_mul_ps(_mm_sub_ps(targetR, runningR), steps);
    _MM_TRANSPOSE4_PS(runningL, runningR, incL, incR);
    _mm_storeu_ps(&voices[0]->gainL, runningL);
    _mm_storeu_ps(&voices[1]->gainL, runningR);
    _mm_storeu_ps(&voices[2]->gainL, incL);
    _mm_storeu_ps(&voices[3]->gainL, incR);
}

} // namespace

void qdxSetOutputGains4(const QDX_LineParams* const params[4], QDX_LineVoice* const voices[4],
                        const AM_ProcessInfo* info, float step, float wet) noexcept
{
    __m128 targetL, targetR;
    outputGainTargets(params, gainLanes(params), info, wet, targetL, targetR);
    outputGainsToward(voices, targetL, targetR, step);
}

void qdxGainLanes(const QDX_LineParams* const params[4], QDX_GainLanes* lanes) noexcept
{
    *lanes = gainLanes(params);
}

void qdxSetOutputGains4(const QDX_LineParams* const params[4], const QDX_GainLanes& lanes,
                        QDX_LineVoice* const voices[4], const AM_ProcessInfo* info, float step, float wet,
                        float* targetPairs) noexcept
{
    __m128 targetL, targetR;
    outputGainTargets(params, lanes, info, wet, targetL, targetR);
    _mm_store_ps(targetPairs, _mm_unpacklo_ps(targetL, targetR));
    _mm_store_ps(targetPairs + 4, _mm_unpackhi_ps(targetL, targetR));
    outputGainsToward(voices, targetL, targetR, step);
}

namespace {

// Whether the time base of p reads no modulation source but 0 and the line's key source.
bool timeFollowsKeptSources(const QDX_LineParams& p)
{
    switch (qdxClampIndex(p.timeBase, QDX_TimeBaseCount)) {
    case 0:
    case 1: return p.ratioSrc == 0;
    case 2:
    case 3: return p.milliSrc == 0;
    default: return p.tuneSrc == 0;
    }
}

// Whether the filter (key follow and cutoff) and the output gains (pan and Output) of p read no modulation source
// but 0 and the line's key source.
bool restFollowsKeptSources(const QDX_LineParams& p)
{
    return (p.filtSrc | p.panSrc | p.outSrc) == 0;
}

// The set-up of a call that changes nothing but what every call changes: the taps handed over, the filter states
// flushed (the glides have arrived and no clear is due), the output gains' ramps toward the kept targets (the
// running gains as the end of the last call on these records flushed them).
[[gnu::always_inline]] inline void steadySetup(QDX_LineVoice* const lines[4], const float* targetPairs, float step)
{
    const bool all[4] = {true, true, true, true};
    handOverTaps(lines, all);
    for (int k = 0; k < 4; ++k) {
        float* state = lines[k]->filter.state;
        _mm_storeu_ps(state, qdxFlushed4(_mm_loadu_ps(state)));
    }
    const __m128 low = _mm_load_ps(targetPairs);
    const __m128 high = _mm_load_ps(targetPairs + 4);
    outputGainsToward<true>(lines, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)), step);
}

// Whether the parameter words a set-up reads (words 2..13 and 18..29) of each line still hold what the copies
// hold, compared as whole rows.
[[gnu::always_inline]] inline bool copiesStand(const QDX_LineParams* const params[4], const QDX_LinesSetupKept* kept)
{
    static_assert(offsetof(QDX_LinesSetupKept::Line, params) == 8 && sizeof(QDX_LinesSetupKept::Line) % 16 == 0);
    __m128i same = _mm_set1_epi32(-1);
    for (int k = 0; k < 4; ++k) {
        const auto* live = reinterpret_cast<const int32_t*>(params[k]);
        const auto* copy = reinterpret_cast<const int32_t*>(&kept->line[k].params);
        for (int word : {2, 6, 10, 18, 22, 26})
            same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(live + word)),
                                                       _mm_load_si128(reinterpret_cast<const __m128i*>(copy + word))));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// Whether lines are the records kept was made for (the four pointers compared as two rows).
[[gnu::always_inline]] inline bool sameRecords(QDX_LineVoice* const lines[4], const QDX_LinesSetupKept* kept)
{
    static_assert(sizeof(QDX_LineVoice*) == 8 && offsetof(QDX_LinesSetupKept, records) % 16 == 0);
    const auto row = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(row(lines), row(kept->records)),
                                       _mm_cmpeq_epi32(row(lines + 2), row(kept->records + 2)));
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// The values a set-up of the copies reads besides them, as bit patterns: the tempo (the times), the sample rate and
// its inverse (the filters), wet (the output gains), and the modulation sources whose values are kept: source 0
// and each line's key source.
struct SetupInputs {
    uint64_t tempo;
    uint64_t rate;
    __m128i keyValues;
    uint32_t sourceZero;
    uint32_t wet;
};

// The inputs as they stand for the copies kept.
[[gnu::always_inline]] inline SetupInputs readSetupInputs(const AM_ProcessInfo* info, float wet,
                                                          const QDX_LinesSetupKept* kept)
{
    static_assert(offsetof(AM_ProcessInfo, invSampleRate) == offsetof(AM_ProcessInfo, sampleRate) + 4);
    SetupInputs inputs;
    std::memcpy(&inputs.tempo, &info->tempo, sizeof inputs.tempo);
    std::memcpy(&inputs.rate, &info->sampleRate, sizeof inputs.rate);
    const QDX_ModReader mod(info);
    inputs.sourceZero = std::bit_cast<uint32_t>(mod(0));
    const auto key = [&](int k) { return mod(kept->line[k].params.keySrc); };
    inputs.keyValues = _mm_castps_si128(kept->keySourcesAlike ? _mm_set1_ps(key(0))
                                                              : _mm_setr_ps(key(0), key(1), key(2), key(3)));
    inputs.wet = std::bit_cast<uint32_t>(wet);
    return inputs;
}

// What of the kept set-up stands in a call that is not steady: nothing, the delay times, or the delay times and
// with them the hand-over of every tap.
enum class TapsStand { no, times, handOver };

// The full set-up of the copies (the delay times, or the taps' hand-over, as kept where they stand), then what it
// was made of kept.
// The inputs are handed over field by field, all in registers (the usual call never stores them).
[[gnu::noinline]] void setupAnew(QDX_LineVoice* const lines[4], const AM_ProcessInfo* info, float step, float wet,
                                 QDX_LinesSetupKept* kept, TapsStand taps, uint64_t tempo, uint64_t rate,
                                 __m128i keyValues, float sourceZero)
{
    const SetupInputs inputs = {tempo, rate, keyValues, std::bit_cast<uint32_t>(sourceZero),
                                std::bit_cast<uint32_t>(wet)};
    const QDX_LineParams* const copies[4] = {&kept->line[0].params, &kept->line[1].params, &kept->line[2].params,
                                             &kept->line[3].params};
    QDX_LineTimes* times = &kept->times;
    if (taps == TapsStand::handOver) {
        const bool all[4] = {true, true, true, true};
        handOverTaps(lines, all);
    } else if (taps == TapsStand::times) {
        setTaps4(lines, info, [&](int k) { return TapTime{times->seconds[k], times->offsetShift[k]}; });
    } else {
        setTaps4(lines, info, [&, in = TimeInputs(info)](int k) {
            const TapTime t = lineTime(copies[k], in);
            times->seconds[k] = t.seconds;
            times->offsetShift[k] = t.offsetShift;
            return t;
        });
    }
    qdxSetFilters4(copies, lines, info, step, kept->filterLanes);
    qdxSetOutputGains4(copies, kept->gainLanes, lines, info, step, wet, kept->gainPairs);
    for (int k = 0; k < 4; ++k) {
        lines[k]->clearRequest = 0;
        kept->records[k] = lines[k];
    }
    kept->tempo = inputs.tempo;
    kept->rate = inputs.rate;
    kept->sourceZero = inputs.sourceZero;
    _mm_store_si128(reinterpret_cast<__m128i*>(kept->keyValues), inputs.keyValues);
    kept->wet = inputs.wet;
    // The next call, with the times standing and no clear due, would hand every tap over (each line's time equals
    // the one its record holds); with all of the above standing, it would also find every glide arrived at the
    // same targets and glide the gains to these.
    const auto handedOver = [&](int k) { return lines[k]->ring && times->seconds[k] == lines[k]->lastTime; };
    kept->handOver = kept->timesFollow && handedOver(0) && handedOver(1) && handedOver(2) && handedOver(3);
    kept->steady = kept->handOver && kept->restFollows && qdxFiltersArrived4(lines, info);
}

} // namespace

bool qdxLinesSetupCall4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                        const AM_ProcessInfo* info, float step, float wet, QDX_LinesSetupKept* kept) noexcept
{
    const bool stand = kept->copied && copiesStand(params, kept);
    if (!stand) {
        bool times = true;
        bool rest = true;
        for (int k = 0; k < 4; ++k) {
            kept->line[k].params = *params[k];
            times = times && timeFollowsKeptSources(kept->line[k].params);
            rest = rest && restFollowsKeptSources(kept->line[k].params);
        }
        kept->timesFollow = times;
        kept->restFollows = rest;
        const auto keySource = [&](int k) { return kept->line[k].params.keySrc; };
        kept->keySourcesAlike =
            keySource(1) == keySource(0) && keySource(2) == keySource(0) && keySource(3) == keySource(0);
        const QDX_LineParams* const copies[4] = {&kept->line[0].params, &kept->line[1].params,
                                                 &kept->line[2].params, &kept->line[3].params};
        qdxFilterLanes(copies, &kept->filterLanes);
        qdxGainLanes(copies, &kept->gainLanes);
        kept->copied = 1;
    }

    const SetupInputs inputs = readSetupInputs(info, wet, kept);
    const __m128i keptKeyValues = _mm_load_si128(reinterpret_cast<const __m128i*>(kept->keyValues));
    const bool inputsStand = stand && kept->sourceZero == inputs.sourceZero &&
                             _mm_movemask_epi8(_mm_cmpeq_epi32(inputs.keyValues, keptKeyValues)) == 0xFFFF;
    const bool timesStand = inputsStand && kept->tempo == inputs.tempo && kept->timesFollow;
    const bool handOver = timesStand && kept->handOver && sameRecords(lines, kept) &&
                          (lines[0]->clearRequest | lines[1]->clearRequest | lines[2]->clearRequest |
                           lines[3]->clearRequest) == 0;
    // What the end of the last call prepared holds for this call only.
    const uint32_t prepared = kept->prepared;
    kept->prepared = 0;
    if (handOver && kept->steady && kept->rate == inputs.rate && kept->wet == inputs.wet) {
        if (prepared == std::bit_cast<uint32_t>(step))
            return true;
        steadySetup(lines, kept->gainPairs, step);
    } else {
        setupAnew(lines, info, step, wet, kept,
                  handOver ? TapsStand::handOver : (timesStand ? TapsStand::times : TapsStand::no), inputs.tempo,
                  inputs.rate, inputs.keyValues, std::bit_cast<float>(inputs.sourceZero));
    }
    return false;
}
