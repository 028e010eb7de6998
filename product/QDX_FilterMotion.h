#pragma once
// A line filter in motion: the second form of a line's filter that runs beside the direct form, or in its place,
// while the filter's coefficients move (QDX_FilterMotion), and the set-up that decides which form runs.
//
// Threads: the set-up (qdxPrepareFilterMotion, qdxPrepareFilterMotions4) runs on the audio thread once per engine
// call after the line's filter setter, the step once per sample; the records and realizations may be made on any
// thread (tests). Nothing allocates, locks or throws.

#include "product/QDX_LineFilter.h"

#include <cstdint>

// The direct form of QDX_LineFilter.h has a state whose meaning changes with its coefficients: where they step, or move at a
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
    // Above 48 kHz (qdxFollowFilterPath, at each set-up there): the path of the filter's design.
    double design[5];     // this call's design (QDX_FilterTargets::design)
    double lastDesign[5]; // the last call's
    int32_t designs;      // how many of the two are known (0 after a set-up at 48 kHz or below, or a bypass)
    float turnNote;       // the cutoff note where its motion last turned back (or where it was first followed)
    int32_t turnDirection; // 1 the cutoff rose since, -1 it fell, 0 it has not yet moved by kTurnNotes
    uint32_t turnedAt;    // the engine's count of 16-sample groups at that turn
    int32_t turned;       // the cutoff has turned at least once
    int32_t oscillating;  // it turned back twice within kOscillationSeconds, the last time no longer ago than that
    int32_t topRate;      // the path was last followed above kLooseWatchRate (192 kHz)
};

// The realization of a direct-form set (b0, b1, b2, a1, a2 with the leak on s1) in which its state matrix is a
// contraction and the output is the first state plus d times the input: value[0..6] as QDX_FilterMotion orders
// them, toState (direct-form state into it) and toDirect (back), each 2x2 row by row, and the contraction's factor
// (the largest length it leaves of a state of length 1). known: the set's qdxFilterLyapunov record where made
// already. False for a set whose poles are not inside the unit circle (or that is not a number): it has no such
// realization. Any thread.
bool qdxMovingRealization(const float coeff[5], float leak, float value[8], double toState[4], double toDirect[4],
                          double* contraction = nullptr, const QDX_FilterLyapunov* known = nullptr) noexcept;

// The same for a set in double precision (a design before its rounding to floats, QDX_FilterTargets::design).
bool qdxMovingRealization(const double coeff[5], float leak, float value[8], double toState[4],
                          double toDirect[4]) noexcept;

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
// onPath: the set-up is above 48 kHz and has followed the filter's design (qdxFollowFilterPath) this call. guarded:
// the line's level protection holds what the filter gives (its Flow puts it in what the line writes into its ring,
// Flows 0 and 1), so that above 48 kHz the watch of a slow motion lets the direct form go further (far further up to
// 192 kHz), and above 192 kHz a takeover from the watch goes on from the watch's own state.
void qdxPrepareFilterMotion(QDX_Biquad& bq, QDX_FilterMotion& motion, float step, bool onPath = false,
                            bool guarded = false) noexcept;

// At a line's set-up above 48 kHz, after its setter: the design the set-up made (targets.design) and the cutoff note
// it made it for, at the engine's count of 16-sample groups (info->groupsDone). qdxForgetFilterPath where the filter
// has no design this call (bypassed, or set up at 48 kHz or below), so that the next design's motion is not taken
// from one before it. Audio thread, once per call.
void qdxFollowFilterPath(QDX_FilterMotion& motion, const double design[5], float note,
                         const AM_ProcessInfo* info) noexcept;
void qdxForgetFilterPath(QDX_FilterMotion& motion) noexcept;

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

// A line's filter placed anew (its Flow moved it elsewhere in the signal path): its state emptied, in either form,
// and nothing watched or taken over. Audio thread.
void qdxEmptyFilter(QDX_Biquad& bq, QDX_FilterMotion& motion) noexcept;

// qdxPrepareFilterMotion of the four lines of the engine after their set-up (qdxSetFilters4), the usual case of a
// modulated filter (a glide with nothing watched) decided for the four at once; guarded: bit k for line k, as
// qdxPrepareFilterMotion takes it. Audio thread, once per call.
void qdxPrepareFilterMotions4(QDX_LineVoice* const lines[4], float step, bool onPath, unsigned guarded) noexcept;

// Whether a line's filter at Flow `flow` is held by the line's level protection (qdxPrepareFilterMotion's guarded).
inline bool qdxFilterGuarded(int32_t flow) noexcept { return flow == 0 || flow == 1; }
