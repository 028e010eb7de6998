#include "product/AM_MultiStage.h"

#include "product/AM_ModSourceCall.h"
#include "product/QDX_ParamWord.h"

#include "foundation/AM_Debug.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace {

constexpr int kValuesPerGroup = AM_ModSourceCall::kValuesPerGroup;
constexpr int kMaxGroups = AM_ModSourceCall::kMaxGroups;
constexpr int kBufferFloats = AM_ModSourceCall::kBufferFloats;

const AM_ParameterInfo kParameters[AM_MultiStage::kParameterCount] = {
    {0, "TmUn", "TimeUnit", k_integer, 0.0f, 3.0f, 1.0f, 0x0, -1, 0, -1},
    {1, "Env", "Envelope", 0x504, 0.0f, 560.0f, 1.0f, 0x80, -1, 1, -1},
    {2, "Phs", "Phase Meter", k_meter, -1.0f, 128.0f, 0.0f, 0x0, -1, 2, -1},
    {3, "Vel", "Velocity", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 3, -1},
    {4, "Atk", "Attack", k_continuous, -4.0f, 4.0f, 0.0f, 0xf, -1, 4, -1},
    {5, "Lpt", "Loop", k_continuous, -4.0f, 4.0f, 0.0f, 0xf, -1, 5, -1},
    {6, "Rel", "Release", k_continuous, -4.0f, 4.0f, 0.0f, 0xf, -1, 6, -1},
    {7, "Trig", "Trigger", k_integer, 0.0f, 2.0f, 0.0f, 0x0, -1, 7, -1},
};

const AM_ValueName kTimeUnitNames[] = {"Sixteenth", "Quarters", "Notes", "Seconds"};
const AM_ValueName kTriggerNames[] = {"poly", "single", "mono"};

// Denormals met in the output buffers of all envelopes since the last report.
std::atomic<int> denormalCount{0};


float clampUnit(float x) { return x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f; } // NaN gives 0

float clampSigned(float x) { return x >= -1.0f ? (x <= 1.0f ? x : 1.0f) : (x < -1.0f ? -1.0f : 0.0f); }

using AM_ModSource::flushed;

// A value flushed() would set to 0 among four values.
bool anyBadFloat4(const float* p) { return _mm_movemask_ps(AM_ModSource::badLanes(_mm_loadu_ps(p))) != 0; }

// Every field of the segment finite: four loads of four words, the last run starting at lastY so it covers prevX
// and prevY.
bool cubicIsFinite(const AM_MSEGCubic& c)
{
    static_assert(offsetof(AM_MSEGCubic, lastY) == 40 && offsetof(AM_MSEGCubic, prevY) == 52);
    const auto* words = reinterpret_cast<const unsigned char*>(&c);
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const auto special = [&](__m128i bits) {
        return _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
    };
    const __m128i any = _mm_or_si128(
        _mm_or_si128(special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words))),
                     special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16)))),
        _mm_or_si128(special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 32))),
                     special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 40)))));
    return _mm_movemask_epi8(any) == 0;
}

// The curve's marks as the audio thread may use them: the block can be rewritten at any time, so the marks are read
// once and brought into range. Every index the envelope then uses lies between 0 and `last` (at most 32): a mark, a
// segment found between two marks, or the point after a segment that ends before `last`.
struct Marks {
    const AM_MSEGPoint* points;
    int last;
    int loopStart;
    int loopEnd;

    const AM_MSEGPoint& at(int i) const { return points[i]; }
    double time(int i) const { return at(i).time; }
};

Marks readMarks(const AM_MSEGData& envelope)
{
    Marks m;
    m.points = envelope.points;
    const int last = envelope.lastPoint;
    const int start = envelope.loopStart;
    const int end = envelope.loopEnd;
    // A curve that has been through sanitize (every curve but one being rewritten right now) has its marks in
    // range: three unsigned comparisons find that, and the marks are taken as they stand, as the clamps would.
    if (static_cast<unsigned>(last) <= static_cast<unsigned>(AM_MSEGMaxSegments) &&
        static_cast<unsigned>(start) <= static_cast<unsigned>(last) &&
        static_cast<unsigned>(end) - static_cast<unsigned>(start) <= static_cast<unsigned>(last - start)) [[likely]] {
        m.last = last;
        m.loopStart = start;
        m.loopEnd = end;
        return m;
    }
    m.last = std::clamp(last, 0, AM_MSEGMaxSegments);
    m.loopStart = std::clamp(start, 0, m.last);
    m.loopEnd = std::clamp(end, m.loopStart, m.last);
    return m;
}

// The segment that starts at point seg: to the next point, or flat (the point and a copy one unit later) at or
// past the last point and when holding at the loop end.
void buildSegment(const Marks& m, int seg, bool flat, AM_MSEGCubic* cubic)
{
    const AM_MSEGPoint& start = m.at(seg);
    if (flat || seg >= m.last) {
        AM_MSEGPoint end = start;
        end.time += 1.0f;
        AM_MultiStage::segmentToCubic(start, end, cubic);
    } else {
        AM_MultiStage::segmentToCubic(start, m.at(seg + 1), cubic);
    }
}

[[gnu::noinline, gnu::cold]] void reportFlatStep() { AM_STD::debugPrint("MSEG div by zero\n"); }

// Walks the cubic's parameter forward in steps of 0.1 until its x reaches the position, then interpolates
// between the last two of these points.
float evaluate(AM_MSEGCubic& c, double position)
{
    const float x = static_cast<float>(position);
    while (c.lastX < x && c.lastT < 1.0f) {
        c.prevX = c.lastX;
        c.prevY = c.lastY;
        const float t = std::min(c.lastT + 0.1f, 1.0f);
        c.lastT = t;
        c.lastX = ((c.ax * t + c.bx) * t + c.cx) * t + c.x0;
        c.lastY = ((c.ay * t + c.by) * t + c.cy) * t + c.y0;
    }
    const float dx = c.lastX - c.prevX;
    if (dx == 0.0f) {
        // At the very start of a segment both points coincide with the position: nothing to report.
        if (x != c.lastX) [[unlikely]]
            reportFlatStep();
        return c.lastY;
    }
    return c.prevY + (c.lastY - c.prevY) * (x - c.prevX) / dx;
}

// Moves the position back by whole loop lengths until it lies before the loop end.
double wrapIntoLoop(const Marks& m, double position)
{
    const double start = m.time(m.loopStart);
    const double end = m.time(m.loopEnd);
    const double length = end - start;
    if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(position))
        return start;
    if (position >= end) {
        position -= (std::floor((position - end) / length) + 1.0) * length;
        if (position >= end)
            position -= length;
        if (position < start)
            position = start;
    }
    return position;
}

// The last point from the loop start up to the one before the loop end whose time the position has reached.
int segmentInLoop(const Marks& m, double position)
{
    int seg = m.loopStart;
    for (int k = m.loopStart; k < m.loopEnd; ++k)
        if (position >= m.time(k))
            seg = k;
    return seg;
}

// The position step per group for a rate, time unit (as set: out of range means the nearest), call length, sample
// rate and tempo, kept with them.
[[gnu::noinline]] void makeStep(AM_MultiStageStep& cache, float rate, int32_t timeUnit, int n, float sampleRate,
                                double clockTempo)
{
    double callStep = 4.0 * n / sampleRate;
    switch (std::clamp(static_cast<int>(timeUnit), 0, 3)) {
    case AM_MultiStage::Seconds: break;
    case AM_MultiStage::Notes: callStep *= clockTempo / 60.0; break;
    case AM_MultiStage::Quarters: callStep *= clockTempo / 60.0 * 4.0; break;
    default: callStep *= clockTempo / 60.0 * 16.0; break;
    }
    const double made = callStep * std::exp2(static_cast<double>(rate)) / n;
    cache.step = std::isfinite(made) ? made : 0.0;
    cache.rate = std::bit_cast<uint32_t>(rate);
    cache.sampleRate = std::bit_cast<uint32_t>(sampleRate);
    cache.timeUnit = timeUnit;
    cache.groups = n;
    cache.clockTempo = std::bit_cast<uint64_t>(clockTempo);
}

[[gnu::noinline, gnu::cold]] double negativeStep()
{
    AM_STD::debugPrint("MultiStage Phase proceed negative");
    return 0.0;
}

// Where a voice stands on its curve: the position, the segment and the last value (before the velocity gain). The
// rare parts of a call below run out of line and take and give it whole (in registers), so the usual call's loop
// keeps its values in registers instead of spilling them around calls it seldom makes.
struct Place {
    double position;
    int seg;
    float last;
};

// The start of a call that is not the usual one: a position or segment to mend, a restart, or the start of the
// release (the voice's stage then moves on).
[[gnu::noinline]] Place startCall(const Marks& m, AM_MultiStageVoice* v, Place p)
{
    if (!std::isfinite(p.position))
        p.position = 0.0;
    if (!cubicIsFinite(v->cubic))
        buildSegment(m, p.seg, false, &v->cubic);
    if (v->restart) {
        v->restart = 0;
        v->released = 0;
        p.seg = 0;
        p.position = 0.0;
        buildSegment(m, 0, false, &v->cubic);
        p.last = m.at(0).value;
    } else if (v->stage == 0) {
        v->released = 1;
        if (m.loopEnd == m.last) {
            v->stage = 1;
        } else {
            v->stage = -1;
            p.seg = m.loopEnd;
            p.position = m.time(p.seg);
            AM_MSEGPoint from = m.at(p.seg);
            from.value = p.last;
            AM_MultiStage::segmentToCubic(from, m.at(p.seg + 1), &v->cubic);
        }
    }
    return p;
}

// A group that does not move along its segment: at or past the last point, or held at a sustain point. The value
// it reports is given as `last`.
[[gnu::noinline]] Place standingGroup(const Marks& m, AM_MultiStageVoice* v, Place p, bool held)
{
    const AM_MSEGPoint& lastPoint = m.at(m.last);
    if (p.position >= lastPoint.time) {
        if (held) {
            if (m.time(m.loopStart) == m.time(m.loopEnd)) {
                p.seg = m.loopStart;
                p.position = m.time(p.seg);
                p.last = m.at(p.seg).value;
            } else {
                p.position = wrapIntoLoop(m, p.position);
                p.seg = segmentInLoop(m, p.position);
                buildSegment(m, p.seg, false, &v->cubic);
                p.last = evaluate(v->cubic, p.position);
            }
        } else {
            p.last = lastPoint.value;
        }
    } else {
        p.last = m.at(p.seg).value;
    }
    return p;
}

// A group whose step reached the loop end while held, or the next point: the segment it lies in, built anew.
[[gnu::noinline]] Place crossingGroup(const Marks& m, AM_MultiStageVoice* v, Place p, bool held)
{
    bool flat = false;
    if (held && p.position >= m.time(m.loopEnd)) {
        if (m.loopStart == m.loopEnd) {
            p.position = m.time(m.loopEnd);
            p.seg = m.loopStart;
            p.last = m.at(p.seg).value;
        } else if (m.time(m.loopStart) >= m.time(m.loopEnd)) {
            p.position = m.time(m.loopEnd);
            p.seg = m.loopEnd;
            flat = true;
        } else {
            p.last = m.at(m.loopStart).value;
            p.position = wrapIntoLoop(m, p.position);
            p.seg = segmentInLoop(m, p.position);
        }
    } else {
        while (p.seg < m.last && p.position >= m.time(p.seg + 1))
            ++p.seg;
        if (p.seg >= m.last)
            p.position = m.at(m.last).time;
    }
    buildSegment(m, p.seg, flat, &v->cubic);
    return p;
}

// Makes an outside curve safe to play: marks in range, times finite and non-decreasing, values 0..1,
// curvatures -1..1. A curve that already is all that stays as it is.
void sanitizeEnvelope(AM_MSEGData& e)
{
    e.lastPoint = std::clamp(e.lastPoint, 0, AM_MSEGMaxSegments);
    e.loopStart = std::clamp(e.loopStart, 0, e.lastPoint);
    e.loopEnd = std::clamp(e.loopEnd, e.loopStart, e.lastPoint);
    float previous = 0.0f;
    for (int i = 0; i < AM_MSEGPointCount; ++i) {
        AM_MSEGPoint& p = e.points[i];
        if (!std::isfinite(p.time))
            p.time = previous;
        if (i > 0 && p.time < previous)
            p.time = previous;
        previous = p.time;
        p.value = clampUnit(p.value);
        p.curveA = clampSigned(p.curveA);
        p.curveB = clampSigned(p.curveB);
    }
}

} // namespace

void AM_MultiStage::sanitize(AM_MSEGData* envelope)
{
    if (envelope)
        sanitizeEnvelope(*envelope);
}

AM_MultiStage::AM_MultiStage(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name)
{
    configure(AM_ModuleFlag_VoiceListener | AM_ModuleFlag_TriggerActive, kParameterCount, 0, 1, 1);
}

void AM_MultiStage::segmentToCubic(const AM_MSEGPoint& start, const AM_MSEGPoint& end, AM_MSEGCubic* out)
{
    if (!out)
        return;
    const float x0 = start.time;
    const float y0 = start.value;
    const float x1 = end.time;
    const float y1 = end.value;
    float px = x0 + (x1 - x0) * 0.33333f;
    float py = y0 + (y1 - y0) * 0.33333f;
    float qx = x0 + (x1 - x0) * 0.66667f;
    float qy = y0 + (y1 - y0) * 0.66667f;

    const float a = start.curveA;
    const float b = start.curveB;
    float k;
    // Each control point moves toward a corner of the segment's box by the fraction |k| of the way.
    auto toward = [](float& cx, float& cy, float tx, float ty, float fraction) {
        cx += (tx - cx) * fraction;
        cy += (ty - cy) * fraction;
    };
    if (std::fabs(a) > std::fabs(b)) {
        k = a;
        if (k >= 0.0f) {
            toward(px, py, x0, y1, k);
            toward(qx, qy, x1, y0, k);
        } else {
            toward(px, py, x1, y0, -k);
            toward(qx, qy, x0, y1, -k);
        }
    } else {
        k = b;
        if (k >= 0.0f) {
            toward(px, py, x1, y0, k);
            toward(qx, qy, x1, y0, k);
        } else {
            toward(px, py, x0, y1, -k);
            toward(qx, qy, x0, y1, -k);
        }
    }

    const float cx = 3.0f * (px - x0);
    const float bx = 3.0f * (qx - px) - cx;
    const float ax = x1 - x0 - cx - bx;
    const float cy = 3.0f * (py - y0);
    const float by = 3.0f * (qy - py) - cy;
    const float ay = y1 - y0 - cy - by;

    out->ax = ax;
    out->bx = bx;
    out->cx = cx;
    out->x0 = x0;
    out->x1 = x1;
    out->ay = ay;
    out->by = by;
    out->cy = cy;
    out->y0 = y0;
    out->lastX = x0;
    out->lastY = y0;
    out->lastT = 0.0f;
    out->prevX = x0;
    out->prevY = y0;
}

int AM_MultiStage::getVoiceDataSize() { return static_cast<int>(sizeof(AM_MultiStageVoice)); }

int AM_MultiStage::getStateSize() { return static_cast<int>(sizeof(AM_MultiStageState)); }

void AM_MultiStage::writeDefaultEnvelope(AM_MSEGData* envelope)
{
    if (!envelope)
        return;
    std::memset(envelope, 0, sizeof *envelope);
    envelope->lastPoint = 3;
    envelope->loopStart = 2;
    envelope->loopEnd = 2;
    envelope->editorSettings = 0x401;
    for (int i = 0; i < AM_MSEGMaxSegments; ++i)
        envelope->points[i] = {4.0f * static_cast<float>(i), 0.0f, 0.0f, -0.3f};
    envelope->points[1] = {2.0f, 1.0f, 0.0f, -0.3f};
    envelope->points[2] = {7.0f, 0.75f, 0.0f, -0.3f};
    envelope->points[3] = {12.0f, 0.0f, 0.0f, -0.3f};
}

void AM_MultiStage::initState(AM_ProcessInfo* info)
{
    AM_MultiStageState* s = getState();
    if (!s)
        return;
    if (!info)
        info = processInfo();
    s->bufferIndex = firstTriggerIndex;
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
    s->timeUnit = Sixteenth;
    writeDefaultEnvelope(&s->envelope);
    s->phaseMeter = 0.0f;
    s->velocityAmount = 0.0f;
}

const AM_ParameterInfo* AM_MultiStage::getParameterDescriptor(int localIndex)
{
    return localIndex >= 0 && localIndex < kParameterCount ? &kParameters[localIndex] : nullptr;
}

int AM_MultiStage::getValueNames(int localIndex, const AM_ValueName** names)
{
    if (!names)
        return 0;
    if (localIndex == kTimeUnit) {
        *names = kTimeUnitNames;
        return 4;
    }
    if (localIndex == kTrigger) {
        *names = kTriggerNames;
        return 3;
    }
    return 0;
}

void* AM_MultiStage::getParameterAddress(int localIndex)
{
    AM_MultiStageState* s = getState();
    if (!s)
        return nullptr;
    switch (localIndex) {
    case kTimeUnit: return &s->timeUnit;
    case kEnvelope: return &s->envelope;
    case kPhaseMeter: return &s->phaseMeter;
    case kVelocity: return &s->velocityAmount;
    case kAttack: return &s->attackRate;
    case kLoop: return &s->loopRate;
    case kRelease: return &s->releaseRate;
    case kTrigger: return &s->trigger;
    default: return nullptr;
    }
}

AM_MultiStageVoice* AM_MultiStage::getVoice(int voice) const
{
    if (!voiceData || voice < 0 || voice >= voices)
        return nullptr;
    const int stride = voices > 1 ? voiceStride : 0;
    return reinterpret_cast<AM_MultiStageVoice*>(voiceData + static_cast<long>(voice) * stride);
}

void AM_MultiStage::parameterChanged(int* localIndex, float*, float*)
{
    AM_MultiStageState* s = getState();
    if (!localIndex || *localIndex != kEnvelope || !s)
        return;
    AM_MSEGData& e = s->envelope;
    sanitizeEnvelope(e);
    const int last = e.lastPoint;
    for (int v = 0; v < voices; ++v) {
        AM_MultiStageVoice* voice = getVoice(v);
        if (!voice)
            continue;
        if (voice->segment > last) {
            voice->segment = last;
            voice->position = e.points[last].time;
            if (e.loopEnd == last)
                voice->stage = 1;
        }
        if (e.loopEnd != last && voice->released && voice->stage != -1)
            voice->stage = 0;
    }
}

void AM_MultiStage::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_NoteGateOn || message == AM_Message_NoteGateOff) {
        if (AM_MultiStageState* s = getState())
            s->gateMessage = message == AM_Message_NoteGateOn ? 1 : 2;
        return;
    }
    AM_AudioObject::receiveMessage(sender, message, value, data);
}

int AM_MultiStage::voiceEvent(int voice, int gate, float value, float, AM_ProcessInfo*)
{
    AM_MultiStageState* s = getState();
    if (!s)
        return 0;
    const int32_t trigger = qdxLoadParam(s->trigger);
    AM_MultiStageVoice* v = getVoice(trigger == Poly ? voice : 0);
    if (!v)
        return 0;
    if (gate == 1) {
        if (trigger == Single && s->gateMessage == 0)
            return 0;
        v->restart = 1;
        v->stage = 1;
        v->velocity = std::isfinite(value) ? value : 0.0f;
        s->gateMessage = 0;
    } else if (gate == 0) {
        if (trigger == Poly || s->gateMessage == 2)
            v->stage = 0;
    }
    return 0;
}

void AM_MultiStage::reset()
{
    AM_MultiStageState* s = getState();
    for (int v = 0; v < voices; ++v) {
        AM_MultiStageVoice* voice = getVoice(v);
        if (!voice)
            continue;
        voice->restart = 1;
        voice->velocity = 0.0f;
        voice->stage = 0;
        voice->position = 0.0;
        voice->segment = 0;
        voice->lastOutput = 0.0f;
        voice->released = 0;
        voice->stepCache.groups = 0;
    }
    if (s)
        s->gateMessage = 0;
}

AM_ProcessCallback AM_MultiStage::getProcessCallback(AM_ProcessInfo*) { return processMultiStage; }

void AM_MultiStage::getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out)
{
    AM_AudioObject::getModSourceDescriptor(sourceIndex, out);
    if (out)
        out->kindFlags = 0x90000;
}

AM_AudioObjectMethod* AM_MultiStage::createScriptMethod(const char** names, int count)
{
    if (!names || count < 1 || !names[0])
        return nullptr;
    if (std::strcmp(names[0], "setSegment") == 0) {
        AM_STD::debugPrint("okay, let's do MultiStageSetSegment()\n");
        return new MultiStageSetSegment();
    }
    if (std::strcmp(names[0], "setMarks") == 0) {
        AM_STD::debugPrint("okay, let's do MultiStageSetMarks()\n");
        return new MultiStageSetMarks();
    }
    return nullptr;
}

int MultiStageSetSegment::callInt()
{
    if (auto* envelope = dynamic_cast<AM_MultiStage*>(selectTarget()))
        envelope->setSegment(intArgument(0), floatArgument(1), floatArgument(2), floatArgument(3), intArgument(4));
    return 1;
}

float MultiStageSetSegment::callFloat()
{
    AM_STD::debugPrint("MultiStageSetSegment::callFloat\n");
    return 0.0f;
}

int MultiStageSetMarks::callInt()
{
    if (auto* envelope = dynamic_cast<AM_MultiStage*>(selectTarget()))
        envelope->setMarks(intArgument(0), intArgument(1), intArgument(2));
    return 1;
}

float MultiStageSetMarks::callFloat()
{
    AM_STD::debugPrint("MultiStageSetMarks::callFloat\n");
    return 0.0f;
}

int AM_MultiStage::setSegment(int point, float value, float time, float curve, int select)
{
    AM_MultiStageState* s = getState();
    if (!s || point < 1 || point > AM_MSEGPointCount)
        return 0;
    AM_MSEGPoint* points = s->envelope.points;
    const int p = point - 1;
    value = clampUnit(value);
    time = time >= 0.0f ? std::min(time, 64.0f) : 0.0f;
    curve = clampSigned(curve);
    points[p].value = value;
    if (select != 0) {
        points[p].curveA = curve;
        points[p].curveB = 0.0f;
    } else {
        points[p].curveB = curve;
        points[p].curveA = 0.0f;
    }
    if (p < AM_MSEGMaxSegments) {
        // The time is the length of the segment that starts at the point: every later point moves with the next.
        const float shift = time + points[p].time - points[p + 1].time;
        for (int k = p + 1; k < AM_MSEGPointCount; ++k)
            points[k].time += shift;
    }
    return 1;
}

int AM_MultiStage::setMarks(int loopStart, int loopLength, int last)
{
    AM_MultiStageState* s = getState();
    if (!s || last > AM_MSEGMaxSegments)
        return 0;
    AM_MSEGData& e = s->envelope;
    const int newLast = last < 1 ? std::clamp(e.lastPoint, 0, AM_MSEGMaxSegments) : last;
    int start = loopStart == 0 ? e.loopStart : loopStart - 1;
    start = std::min(start, newLast);
    if (start < -1)
        return 0;
    start = std::max(start, 0); // a stored start of -1 would index before the first point
    int end = loopLength == -1 ? e.loopEnd : start + loopLength;
    end = std::min(std::max(end, start), newLast);
    e.lastPoint = newLast;
    e.loopStart = start;
    e.loopEnd = end;
    return 1;
}

namespace {

// Sets the non-finite values and denormals among the first `count` values of a buffer to 0 (logged now and then).
[[gnu::noinline, gnu::cold]] void cleanValues(float* out, int count, const AM_MultiStage* self)
{
    bool notFinite = false;
    for (int i = 0; i < count; ++i) {
        const uint32_t exponent = (std::bit_cast<uint32_t>(out[i]) >> 23) & 0xffu;
        if (exponent == 0xffu) {
            out[i] = 0.0f;
            notFinite = true;
        } else if (exponent == 0 && out[i] != 0.0f) {
            out[i] = 0.0f;
            if (denormalCount.fetch_add(1, std::memory_order_relaxed) + 1 > 32) {
                denormalCount.store(0, std::memory_order_relaxed);
                AM_STD::debugPrint("MSEGDen1: %s\n", self->getName());
            }
        }
    }
    if (notFinite)
        AM_STD::debugPrint("MSEGNaN1: %s\n", self->getName());
}

} // namespace

AM_MultiStageVoice* AM_MultiStage::voiceOf(const AM_ModuleRunRecord* record)
{
    const auto* self = static_cast<const AM_MultiStage*>(record->module);
    const auto* s = static_cast<const AM_MultiStageState*>(record->state);
    const int32_t trigger = qdxLoadParam(s->trigger);
    AM_MultiStageVoice* v = trigger == Poly ? static_cast<AM_MultiStageVoice*>(record->voiceData) : self->getVoice(0);
    return v ? v : static_cast<AM_MultiStageVoice*>(record->voiceData);
}

void AM_MultiStage::repeatLastValue(float* out, int count, const AM_ModuleRunRecord* record)
{
    const auto* self = static_cast<const AM_MultiStage*>(record->module);
    AM_MultiStageVoice* v0 = self->getVoice(0);
    out[count - 1] = flushed(v0 ? v0->lastOutput : voiceOf(record)->lastOutput);
}

[[gnu::noinline, gnu::cold]] void AM_MultiStage::cleanAndRepeat(float* out, int count,
                                                                const AM_ModuleRunRecord* record, bool repeat)
{
    cleanValues(out, count, static_cast<const AM_MultiStage*>(record->module));
    if (repeat)
        repeatLastValue(out, count, record);
}

void AM_MultiStage::processMultiStage(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                      AM_ProcessInfo* info)
{
    if (!firstGroup || !groupCount || !record || !info || !info->modBuffers)
        return;
    auto* self = static_cast<AM_MultiStage*>(record->module);
    auto* s = static_cast<AM_MultiStageState*>(record->state);
    AM_ModSourceCall call;
    if (!self || !s || !call.open(firstGroup, groupCount, info, s->bufferIndex))
        return;
    const int n = call.groups;
    float* out = call.out;
    const int count = n * kValuesPerGroup;

    // 1. Evaluated once per sub-block; a second call within it only repeats the last value. The voice is picked
    // only where it is used: with the record's voice data at hand there always is one.
    const bool hasVoice = record->voiceData || voiceOf(record);
    const bool repeat = hasVoice && info->groupsDone == s->groupsDoneCopy;
    if (hasVoice && !repeat) [[likely]] {
        s->groupsDoneCopy = info->groupsDone;
        // 2. Nothing to compute while no modulation assignment uses the source.
        const uint32_t word = s->triggerWord ? std::bit_cast<uint32_t>(qdxLoadParam(*s->triggerWord)) : 0u;
        if ((word & s->triggerMask) != 0) {
            if (info->modFlags)
                info->modFlags[call.buffer] = 1;
            const float sampleRate = info->sampleRate;
            // Positive and finite. The evaluation writes every value of the call: nothing the buffer held is left.
            if (sampleRate > 0.0f && sampleRate <= std::numeric_limits<float>::max()) [[likely]]
                return evaluateCall(s, voiceOf(record), n, out, info);
        }
    }

    // 3. Otherwise the buffer keeps what it holds (but its last value on a repeat), which a modulation assignment
    // may read: no denormal or non-finite value. (The rare cleaning runs apart.)
    bool bad = false;
    for (int i = 0; i < count; i += 4)
        bad |= anyBadFloat4(out + i);
    if (bad) [[unlikely]]
        return cleanAndRepeat(out, count, record, repeat);
    if (repeat)
        repeatLastValue(out, count, record);
}

// Sections 4 to 9 (kept out of line: an idle envelope's call stays short).
[[gnu::noinline]] void AM_MultiStage::evaluateCall(AM_MultiStageState* s, AM_MultiStageVoice* v, int n, float* out,
                                                  const AM_ProcessInfo* info)
{
    const float sampleRate = info->sampleRate;
    // 4. Velocity gain.
    const float vs = qdxLoadParam(s->velocityAmount) * 0.01f;
    const float velocity = v->velocity;
    const float gain = vs >= 0.0f ? vs * velocity + 1.0f - vs : vs * velocity + 1.0f;

    // 5. The time unit as set (the step made of it follows the rate in section 7).
    const int32_t timeUnit = qdxLoadParam(s->timeUnit);

    const Marks m = readMarks(s->envelope);
    Place place{v->position, std::clamp(static_cast<int>(v->segment), 0, m.last), v->lastOutput}; // stored flushed

    // 6. Start of the call: mending a broken position or segment, a restart, or the start of the release.
    const bool restart = v->restart != 0;
    if (restart || v->stage == 0 || !std::isfinite(place.position) || !cubicIsFinite(v->cubic)) [[unlikely]]
        place = startCall(m, v, place);
    const bool held = restart || v->stage == 1;
    double position = place.position;
    int seg = place.seg;
    float last = place.last;

    // 7. The rate of the part of the curve the position is in.
    float rate;
    if (position < m.time(m.loopStart))
        rate = qdxLoadParam(s->attackRate);
    else if (held)
        rate = qdxLoadParam(s->loopRate);
    else
        rate = qdxLoadParam(s->releaseRate);
    // The step stays the same from call to call unless the rate, the time unit, the tempo, the sample rate or the
    // call length moved.
    AM_MultiStageStep& cache = v->stepCache;
    const double clockTempo = info->clockTempo;
    if (cache.groups != n || cache.rate != std::bit_cast<uint32_t>(rate) || cache.timeUnit != timeUnit ||
        cache.clockTempo != std::bit_cast<uint64_t>(clockTempo) ||
        cache.sampleRate != std::bit_cast<uint32_t>(sampleRate)) [[unlikely]]
        makeStep(cache, rate, timeUnit, n, sampleRate, clockTempo);
    double step = cache.step;
    if (step < 0.0) [[unlikely]]
        step = negativeStep(); // time never runs backwards through the curve

    // 8. One value per group, ramped over its four outputs.
    const __m128 rampSteps = _mm_setr_ps(0.25f, 0.5f, 0.75f, 0.0f);
    const __m128 gainLanes = _mm_set1_ps(gain);
    float* write = out;
    for (int frame = 0; frame < n; ++frame) {
        float value;
        if (position >= m.at(m.last).time || (held && seg == m.loopStart && seg == m.loopEnd)) [[unlikely]] {
            const Place standing = standingGroup(m, v, {position, seg, last}, held);
            position = standing.position;
            seg = standing.seg;
            value = standing.last;
        } else {
            position += step;
            if ((held && position >= m.time(m.loopEnd)) || (seg < m.last && position >= m.time(seg + 1)))
                [[unlikely]] {
                const Place crossed = crossingGroup(m, v, {position, seg, last}, held);
                position = crossed.position;
                seg = crossed.seg;
                last = crossed.last;
            }
            value = evaluate(v->cubic, position);
        }

        value = flushed(clampUnit(value));
        // (last + (value - last) * 0.25, 0.5, 0.75) and the value itself, each times the gain: the same single
        // operations per output as one at a time.
        const __m128 valueLanes = _mm_set1_ps(value);
        const __m128 ramp = _mm_add_ps(_mm_set1_ps(last), _mm_mul_ps(_mm_set1_ps(value - last), rampSteps));
        const __m128 upper = _mm_shuffle_ps(ramp, valueLanes, _MM_SHUFFLE(0, 0, 2, 2)); // ramp 2, ramp 2, value, value
        const __m128 ramped = _mm_shuffle_ps(ramp, upper, _MM_SHUFFLE(2, 0, 1, 0));      // ramp 0..2, value
        _mm_storeu_ps(write, _mm_mul_ps(ramped, gainLanes));
        write += kValuesPerGroup;
        last = value;
    }

    // 9.
    v->position = position;
    v->segment = seg;
    v->lastOutput = last; // flushed in the loop, which runs at least once
    s->phaseMeter = static_cast<float>(position);
}
