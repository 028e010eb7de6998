#pragma once
// The line filter of the delay engine: one biquad record whose coefficients glide linearly to new targets over an
// engine call, eight selectable responses, and the small helpers every stage of the delay engine shares (reading
// a modulation source, flushing bad floats).
//
// Threads: everything here runs on the audio thread inside the delay engine's block process; nothing allocates,
// locks or throws. The setters and handlers run once per engine call, qdxFilterStep once per sample.

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <bit>
#include <cstdint>

#include <emmintrin.h>

struct QDX_LineParams;
struct QDX_LineVoice;
struct QDX_FilterMotion;

// ---- shared helpers ----

// True for a float whose exponent bits are all zero (zero or denormal) or all one (infinite, not a number).
inline bool qdxIsBadFloat(float x) noexcept
{
    const uint32_t e = std::bit_cast<uint32_t>(x) & 0x7F800000u;
    return e == 0u || e == 0x7F800000u;
}

// Sets a zero, denormal, infinite or not-a-number value to 0 (zero stays zero). Once per call on feedback state.
inline void qdxFlush(float& x) noexcept
{
    if (qdxIsBadFloat(x))
        x = 0.0f;
}

// qdxFlush on four values at once: in a register, or the four consecutive floats at p (for runs of float fields of
// a record; runs may overlap, a second flush changes nothing).
// One comparison finds both: with the exponent field e (k << 23) raised by one step, (k + 1) << 23 lies below 2 << 23
// (as a signed word) only for k = 0 and for k = 255, whose sum wraps to the sign bit.
inline __m128 qdxFlushed4(__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128i raised =
        _mm_add_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7F800000)), _mm_set1_epi32(0x00800000));
    // Kept: the values above it.
    const __m128i good = _mm_cmpgt_epi32(raised, _mm_set1_epi32(0x00FFFFFF));
    return _mm_castsi128_ps(_mm_and_si128(good, bits));
}

inline void qdxFlush4(float* p) noexcept { _mm_storeu_ps(p, qdxFlushed4(_mm_loadu_ps(p))); }

// The value a set-up reads from modulation source `source`: the first of the 16 values of its buffer in the
// current sub-block. Selector values come from presets and automation, so an index outside the buffers (or a
// record without buffers) reads as 0, like the unwritten buffer 0.
inline float qdxModValue(const AM_ProcessInfo* info, int32_t source) noexcept
{
    if (!info || !info->modBuffers || source < 0 || source >= info->modBufferCount)
        return 0.0f;
    return info->modBuffers[static_cast<int64_t>(source) * 16];
}

// qdxModValue for several reads in a row: the record's checks made once.
struct QDX_ModReader {
    const float* buffers = nullptr;
    uint32_t count = 0; // 0 when there are no buffers: every source then reads as 0
    explicit QDX_ModReader(const AM_ProcessInfo* info) noexcept
    {
        if (info && info->modBuffers && info->modBufferCount > 0) {
            buffers = info->modBuffers;
            count = static_cast<uint32_t>(info->modBufferCount);
        }
    }
    float operator()(int32_t source) const noexcept
    {
        // A negative source wraps to a huge index and reads as 0 like one past the end.
        return static_cast<uint32_t>(source) < count ? buffers[static_cast<int64_t>(source) * 16] : 0.0f;
    }
};

// Clamps a menu value from a preset or the host into 0..count-1 before it indexes a handler table.
inline int qdxClampIndex(int32_t value, int count) noexcept
{
    return value < 0 ? 0 : (value >= count ? count - 1 : value);
}

// qdxClampIndex of four values (SSE2 has no 32-bit minimum or maximum).
inline __m128i qdxClampIndex4(__m128i value, int count) noexcept
{
    const __m128i nonNegative = _mm_andnot_si128(_mm_srai_epi32(value, 31), value);
    const __m128i last = _mm_set1_epi32(count - 1);
    const __m128i over = _mm_cmpgt_epi32(nonNegative, last);
    return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, nonNegative));
}

// ---- the biquad record ----

struct QDX_Biquad {
    float state[4] = {};     // s1, s2 of the first channel, s1, s2 of the second channel
    float decrement[5] = {}; // per-sample decrements of b0, b1, b2, a1, a2 (old values while a setter runs)
    float coeff[5] = {};     // running b0, b1, b2, a1, a2
    float leak = 0.99999f;   // factor on s1 in every step, for the sample rate of the last setter (qdxFilterLeak)
};
static_assert(sizeof(QDX_Biquad) == 60);

// The leak on s1 of the filter step at the process info's sample rate. It adds about (1 - leak) * rate^2 to the
// squares of the pole and zero frequencies (rad/s) of a low cutoff, which lowers the passband of low low-passes and
// lifts the stopband of low high-passes. Up to 48 kHz it is 0.99999, the filters' own leak (so every rate there
// sounds as it always has); above, 1 - leak scales with 1 / rate^2 so that it adds what 0.99999 adds at 48 kHz,
// moving over to what it adds at 44.1 kHz by 88.2 kHz, but stays at least two float steps below 1. A rate that is
// not a positive number gives 0.99999. Once per set-up.
float qdxFilterLeak(const AM_ProcessInfo* info) noexcept;

// Old coefficients are the running ones; new ones replace them; N filter steps then glide from old to new.
// Without a glide (clear set or step <= 1e-5) the new values hold at once. Flushes states and decrements; the
// leak stays as it is.
void rampCoefficients(QDX_Biquad* bq, float step, int32_t clear); // audio thread

// The five target coefficients a setter computes (b0, b1, b2, a1, a2), and above 48 kHz the design they are rounded
// from, in double precision and smooth in the cutoff (the path a moving filter's second form takes there,
// QDX_FilterMotion.h; unused, and not kept up, at 48 kHz and below).
struct QDX_FilterTargets {
    float coeff[5];
    double design[5];
};

// A line's last filter targets with the inputs they came from (in the line's voice record; zeroed memory holds
// none), and the raw values the cutoff note and q of the last set-up were made of: while these, the sample rate
// and the targets stay and the glide has arrived, a set-up only has the states to flush.
struct QDX_FilterTargetCache {
    uint32_t kind;      // the filter type the targets are for; 0: none
    uint32_t inputs[4]; // cutoff note, q, sample rate and its inverse (bit patterns)
    QDX_FilterTargets targets;
    uint32_t keyed;     // the filter type of the last set-up when key holds its raw values; 0: none
    uint32_t key[8];    // Filter, Cutoff, Resonance, FiltSrc, FiltDpt, KeyFollow, key and cutoff modulation values
};

// Coefficient setters: (cutoff note n, resonance q, record, process info, clear flag, step). Each keeps the old
// running coefficients for the glide, writes the new ones and the leak of the sample rate, zeroes the states when
// clear is set and then calls rampCoefficients. The 6 dB setters ignore q. Above 48 kHz every design is computed
// in double precision and the glide keeps the poles inside the unit circle: a1 and a2 move by whole float steps
// to an end within a float step per sample of their targets (on the stable side), and coefficients that near
// their targets take them at once.
void setLowpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);
void setHighpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);
void setBandpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);
void setBandreject(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);
void setAllpass(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);
void setLowpass6dB(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);
// n here is turned into a frequency capped at 8000 Hz.
void setHighpass6dB(float n, float q, QDX_Biquad* bq, const AM_ProcessInfo* info, int32_t clear, float step);

// Immediate pass-through: b0 = 1, everything else (states, decrements) 0; the leak as in a new record.
void setBypass(QDX_Biquad* bq); // audio thread

// One filter step of the first channel (transposed direct form II with the record's leak on s1); the running
// coefficients first move by their decrements. Audio thread, per sample.
inline float qdxFilterStep(QDX_Biquad& bq, float x) noexcept
{
    for (int k = 0; k < 5; ++k)
        bq.coeff[k] -= bq.decrement[k];
    const float y = bq.coeff[0] * x + bq.leak * bq.state[0];
    bq.state[0] = bq.coeff[1] * x - bq.coeff[3] * y + bq.state[1];
    bq.state[1] = bq.coeff[2] * x - bq.coeff[4] * y;
    return y;
}

// One step of the given channel (0 or 1) without moving the coefficients; the effect slot's Filter glides once
// per sample for both of its lines.
inline float qdxFilterStepFixed(QDX_Biquad& bq, int channel, float x) noexcept
{
    float* s = bq.state + 2 * channel;
    const float y = bq.coeff[0] * x + bq.leak * s[0];
    s[0] = bq.coeff[1] * x - bq.coeff[3] * y + s[1];
    s[1] = bq.coeff[2] * x - bq.coeff[4] * y;
    return y;
}

inline void qdxGlideCoefficients(QDX_Biquad& bq) noexcept
{
    for (int k = 0; k < 5; ++k)
        bq.coeff[k] -= bq.decrement[k];
}

// Whether a glide leaves every coefficient where it is: each decrement is zero, or too small to change its
// coefficient (the rounding a glide leaves over: the coefficients stand while the decrement stays).
inline bool qdxCoefficientsStand(const float coeff[5], const float decrement[5]) noexcept
{
    bool stand = true;
    for (int c = 0; c < 5; ++c)
        stand = stand && coeff[c] - decrement[c] == coeff[c];
    return stand;
}

// Runs a line's filter on its first channel in place over count samples (the engine's whole-channel filters,
// Flow 3 to 6), in its moving form while it has one (QDX_FilterMotion.h). Audio thread.
void qdxFilterRun(QDX_Biquad* bq, QDX_FilterMotion* motion, float* samples, int count);

// ---- the line's filter handlers ----

// (line parameters, line voice record, process info, step = 1/N of the call). Computes the cutoff note from
// Cutoff, KeyFollow and the modulation, the resonance, and sets the line's biquad (and its motion record,
// qdxPrepareFilterMotion); the line's clear request is the clear flag. Audio thread, once per call.
using QDX_FilterHandler = void (*)(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info,
                                   float step);

inline constexpr int QDX_FilterCount = 8;
extern const QDX_FilterHandler qdxFilterHandlers[QDX_FilterCount];

// The handler of a Filter value; values outside 0..7 are clamped.
inline QDX_FilterHandler qdxSelectFilter(int32_t filter) noexcept
{
    return qdxFilterHandlers[qdxClampIndex(filter, QDX_FilterCount)];
}

// The filter handlers of the engine's four lines (params[k] and lines[k]), one after another.
void qdxSetFilters4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4], const AM_ProcessInfo* info,
                    float step) noexcept;

// The part of the four lines' filter set-up their parameters alone give (line k in lane k): the Filter values
// clamped to 0..7, q (from Resonance and the type), Cutoff, FiltDpt and KeyFollow.
struct QDX_FilterLanes {
    __m128i kinds;
    __m128 q;
    __m128 cutoff;
    __m128 depth;
    __m128 keyFollow;
};

// lanes for the parameter blocks params.
void qdxFilterLanes(const QDX_LineParams* const params[4], QDX_FilterLanes* lanes) noexcept;

// qdxSetFilters4 for parameter blocks nobody writes during the call (the set-up's own copies), with lanes made of
// them beforehand.
void qdxSetFilters4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4], const AM_ProcessInfo* info,
                    float step, const QDX_FilterLanes& lanes) noexcept;

// Whether each of the four lines' filter glides has arrived at targets of the raw values its record keeps (its
// running coefficients equal those targets, no decrement left) and of the sample rate, and its motion record stands
// at that set.
bool qdxFiltersArrived4(QDX_LineVoice* const lines[4], const AM_ProcessInfo* info) noexcept;
