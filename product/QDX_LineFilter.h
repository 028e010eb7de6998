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

// The five target coefficients a setter computes (b0, b1, b2, a1, a2).
struct QDX_FilterTargets {
    float coeff[5];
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

// ---- a line filter in motion ----
//
// The direct form above has a state whose meaning changes with its coefficients: where they step, or move at a
// rate that meets the resonance, a resonant or low filter pumps its state up from one set to the next and runs
// away, although every set it passes through is stable. Another realization of the same filters cannot: state
// coordinates in which each set's state matrix shrinks every state it maps (a contraction in the plain Euclidean
// length, from the set's Lyapunov equation), with the output taken from the first state alone. Gliding the entries
// of that realization linearly from the set at the start of a call to the set at its end keeps every matrix on the
// way a contraction (they form a convex set), so whatever the motion, the state stays within what the input can fill
// it to, as a standing filter's does.
//
// The two differ in how a moving filter sounds, though, even where nothing runs away (a slow sweep of a low resonant
// filter, whose direct-form state changes its meaning fastest), so a filter that moves slowly keeps the direct form's
// sound as long as it stays near what the moving realization would hold. Once its coefficients move, the moving
// realization runs beside the direct form on the same input (`watched`); the two states differ only by what the motion
// lifted the direct form by, which dies away with the filter's own decay, so the watch goes on through calls the filter
// stands until the two agree. The filter goes over to the moving realization (`moving`) once what the motion lifted the
// direct form's state by outgrows what the moving realization's has held lately (in the same coordinates, at the end of
// a call), and at once where one call's glide moves quickly (a step, or a fast sweep of a low filter, where the direct
// form alone could lift its state a lot within the call); after a watch that moved at all quickly, once the direct
// form's state holds twice the moving realization's. It stays there while the filter moves quickly, and goes back to
// the direct form only once the filter has stood or moved slowly long enough for its decay to take away what the direct
// form held over the moving realization. A glide that cannot lift the direct form's state at all (the filter's own
// decay over the call outweighs what the glide may stretch, as with filters that are not resonant and not low) is not
// watched, unless a watch is still under way. A jump of the coefficients to another set (a set-up above 48 kHz takes
// near targets at once) counts as a glide from the last set. A filter that stands (qdxCoefficientsStand, at the set it
// stood at) runs the direct form alone, bit for bit as always, once no watch or takeover is under way.

// What the moving realization of a direct-form set is made from: P = [[p11, p12], [p12, p22]] with
// A'^T P A' - P = -I for its state matrix A' = A / mu, mu halfway from the poles' radius to 1, and the leak.
struct QDX_FilterLyapunov {
    double p11;
    double p12;
    double p22;
    double mu;
    double leak;
    double contraction; // qdxContractionBound of the set
};

// The line's record of its filter in motion sits beside the line's biquad. The biquad's first state pair holds the
// direct form's state, or, while `moving`, the moving realization's. The biquad's own coefficients glide as they
// always have in every mode (so what reads them, the loop watch and the set-up's arrival checks, sees what it always
// saw).
struct QDX_FilterMotion {
    enum Mode : int32_t {
        standing = 0, // the direct form alone (standing, or a glide that cannot lift it)
        watched = 1,  // the direct form, and the moving realization on `shadow` beside it (gliding or standing)
        moving = 2,   // the moving realization alone (gliding or standing)
    };
    float value[8];     // running a11, a12, a21, a22 (state matrix), c1, c2 (input into each state), d (input to
                        // the output), unused
    float decrement[8]; // per-sample decrements of value
    float end[8];       // the realization the call's glide ends at: where the next call's glide starts
    float endCoeff[5];  // the direct-form set it was made for (where `realized`)
    float shadow[2];    // while watched: the moving realization's state
    float remaining;    // while moving: how much of a state the filter's decay has left since it last moved quickly
    float level;        // while watched slowly: the longest the moving realization's state has been, less the
                        // filter's decay since
    QDX_FilterLyapunov checked; // the last set a glide was checked for (where `realized` or `checkedValid`), and its
    float checkedCoeff[5];      // direct-form coefficients
    int32_t realized;           // end, endCoeff, toState and toDirect hold a set's realization
    int32_t checkedValid;
    int32_t checkedGlided;      // checkedCoeff is the exact end of a glide, not yet the set the glide stood at
    int32_t checkedMade;        // `checked` is made (else only its leak is kept: a glide the single-precision check
                                // cleared needs no record, and the next one that needs it makes it)
    float checkedPoles[2];      // where not made: a1 and a2 of the set it is the record of (the glide's end)
    float quickSet[8];          // the single-precision check's record of the last set it cleared a glide to (p11,
                                // p12, p22, contraction), that set's a1 and a2, the leak, and 1 where made
    double toState[4];  // from the direct form's state at the end set to the end realization's, row by row
    double toDirect[4]; // and back
    int32_t mode;
    int32_t quick;      // while watched: a glide of the watch moved quickly
};

// The realization of a direct-form set (b0, b1, b2, a1, a2 with the leak on s1) in which its state matrix is a
// contraction and the output is the first state plus d times the input: value[0..6] as QDX_FilterMotion orders
// them, toState (direct-form state into it) and toDirect (back), each 2x2 row by row, and the contraction's factor
// (the largest length it leaves of a state of length 1). known: the set's qdxFilterLyapunov record where made
// already. False for a set whose poles are not inside the unit circle (or that is not a number): it has no such
// realization. Any thread.
bool qdxMovingRealization(const float coeff[5], float leak, float value[8], double toState[4], double toDirect[4],
                          double* contraction = nullptr, const QDX_FilterLyapunov* known = nullptr) noexcept;

// That record of a set; false as qdxMovingRealization. Any thread.
bool qdxFilterLyapunov(const float coeff[5], float leak, QDX_FilterLyapunov* set) noexcept;

// Whether the motion's kept set (`checked`, where checkedValid) has its record, made now where it was left unmade.
// Audio thread.
bool qdxCheckedRecord(QDX_FilterMotion& motion) noexcept;

// Cheap bounds from the records alone, for deciding without the realizations: at least the square of how far the
// coordinates of `to` stretch a state measured in those of `from`, and at least the square of a set's contraction.
double qdxStretchBound(const QDX_FilterLyapunov& from, const QDX_FilterLyapunov& to) noexcept;
double qdxContractionBound(const QDX_FilterLyapunov& set) noexcept;

// At a line's set-up, after its biquad's setter: where the coefficients glide this call (or jumped since the last),
// the moving realization is set to glide from the start set to the set the direct form's glide ends at over
// 1 / step samples, watching the direct form or taking over from it as above; where they stand, a watch or takeover
// under way holds the moving realization at the set they stand at, until the filter goes back to the direct form
// (its state into the direct form's coordinates). Audio thread, once per call; nothing allocates.
void qdxPrepareFilterMotion(QDX_Biquad& bq, QDX_FilterMotion& motion, float step) noexcept;

// One step of the first channel while the filter moves (mode watched or moving): the direct-form coefficients move by
// their decrements (as qdxFilterStep moves them) and the moving realization by its own; then the moving
// realization's step on its state, and, while watched, the direct form's step, whose output it is. Audio thread,
// per sample.
inline float qdxMovingFilterStep(QDX_Biquad& bq, QDX_FilterMotion& motion, float x) noexcept
{
    qdxGlideCoefficients(bq);
    float* m = motion.value;
    for (int k = 0; k < 7; ++k)
        m[k] -= motion.decrement[k];
    const bool moving = motion.mode == QDX_FilterMotion::moving;
    float* z = moving ? bq.state : motion.shadow;
    const float z1 = z[0];
    const float z2 = z[1];
    z[0] = m[0] * z1 + m[1] * z2 + m[4] * x;
    z[1] = m[2] * z1 + m[3] * z2 + m[5] * x;
    return moving ? z1 + m[6] * x : qdxFilterStepFixed(bq, 0, x);
}

// Runs a line's filter on its first channel in place over count samples (the engine's whole-channel filters,
// Flow 3 to 6). Audio thread.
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
