#pragma once
// How far one pass round the delay engine's feedback loops can raise what circulates in them, from the settings of
// a span (and of each call within it) alone. A line's loop runs from its ring through its effect slot and the
// routing matrix (with the feedback gains) into its input stage (the line filter where Flow puts it in the loop,
// the DC blocker) and back into a ring. Each stage's largest gain (over all frequencies, and as it runs: along its
// coefficients' glide and with their motion) bounds what it passes, so a loop whose bound per pass stays at or
// below 1 cannot grow, whatever comes in and whatever the delay times; one whose bound passes 1 may run away and
// keep itself going once the input stops.
//
// The bound of a group of lines that feed each other (loops through the matrix) is the smaller of two that each
// suffice: the spectral radius of the matrix of the stages' absolute largest gains, and the largest singular value
// of the signed matrix (an orthogonal matrix such as "Quad Network" passes the second, a chain into a loop such as
// "12 into 34" the first).
//
// Threads: audio thread, at a span's set-up and at each call within a span; nothing here allocates, locks or
// throws.

#include <cstdint>

struct QDX_EffectSlot;
struct QDX_EffectSlotParams;

// The largest gain of a biquad with coefficients b0, b1, b2, a1, a2 and the leak on its first state, over all
// frequencies (exact: the stationary points of the squared response are the roots of a quadratic in cos w). An
// unstable or broken set gives infinity.
float qdxBiquadPeak(const float coeff[5], float leak) noexcept;

// The largest gain of the DC blocker y = x - x1 + R y1 (at half the sample rate): 2 / (1 + R).
inline float qdxDcBlockerPeak(float dcCoefficient) noexcept { return 2.0f / (1.0f + dcCoefficient); }

// The largest gain of the biquad whose running coefficients coeff move by decrement at each of the next samples
// steps (the filter step's glide), leak on its first state: a bound for every filter along the glide and for what
// the motion itself adds (a swept filter lifts what passes it beyond every frozen response on its way). Without a
// decrement, qdxBiquadPeak. A motion too large to bound (or an unstable filter on the way) gives infinity.
float qdxGlidingBiquadPeak(const float coeff[5], const float decrement[5], float leak, int samples) noexcept;

// The largest gain of "SideBand" (sqrt(2), rounded up; qdxEffectPeak says why).
inline constexpr float qdxSideBandPeak = 1.41422f;

// The largest gain an effect slot running effect number `effect` (0..5) can add to what grows in its lines over the
// next samples samples of the call, from what its set-up left in slot and its live parameters:
// - "Phaser": 1 / (1 - feedback) while its coefficient stands; while it moves (its centre modulated), what the
//   motion may add on top (a bound that grows with the move and with how near z = 1 the stages' poles lie);
// - "SideBand": sqrt(2), whatever the shift (a tone near 0 Hz comes out as two images of the transition band that
//   add up when in phase);
// - "Filter": 1 while its one-pole filters stand, gliding, their bound along the glide;
// - "SoftClip": the gain of a weak drive (1 at most); "Decimate" and "off": 1. "SoftClip" drives small signals
//   harder but holds its output under a ceiling, and "Decimate" rounds to steps, so neither can carry a loop far
//   over full scale: a loop that grows only through them settles at their ceiling.
float qdxEffectPeak(int effect, const QDX_EffectSlot& slot, const QDX_EffectSlotParams& params,
                    int samples) noexcept;
// qdxEffectPeak, the effects whose bound is a constant ("off", "Decimate", "SideBand") answered in place.
inline float qdxEffectPeakOf(int effect, const QDX_EffectSlot& slot, const QDX_EffectSlotParams& params,
                             int samples) noexcept
{
    if (effect == 0 || effect == 2)
        return 1.0f;
    return effect == 4 ? qdxSideBandPeak : qdxEffectPeak(effect, slot, params, samples);
}

// The lines (bit k for line k) on a loop whose bound per pass exceeds limit. gain[k][j]: the largest gain from line
// j's ring to what line k writes in one pass (0 where j does not feed k). A value that is not a number counts as
// one that passes every limit.
int qdxGrowingLoops(const float gain[4][4], float limit) noexcept;
