#include "product/QDX_FilterMotion.h"

#include "product/QDXchannel.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The records' arithmetic in the lanes of either precision: four floats (__m128) or two doubles (__m128d), each lane
// as one value alone.
__m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
__m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
__m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
__m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
__m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
__m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
__m128 div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
__m128d div(__m128d a, __m128d b) { return _mm_div_pd(a, b); }
__m128 root(__m128 a) { return _mm_sqrt_ps(a); }
__m128d root(__m128d a) { return _mm_sqrt_pd(a); }
// a where a > b, else b (b where either is not a number).
__m128 larger(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
__m128d larger(__m128d a, __m128d b) { return _mm_max_pd(a, b); }
__m128 both(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
__m128d both(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
__m128 either(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
__m128d either(__m128d a, __m128d b) { return _mm_or_pd(a, b); }
__m128 butNot(__m128 a, __m128 b) { return _mm_andnot_ps(b, a); }
__m128d butNot(__m128d a, __m128d b) { return _mm_andnot_pd(b, a); }
__m128 flipped(__m128 a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
__m128d flipped(__m128d a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
__m128 below(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
__m128d below(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
__m128 above(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
__m128d above(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
__m128 atLeast(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
__m128d atLeast(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
template <class V>
V all(double x);
template <>
__m128 all<__m128>(double x)
{
    return _mm_set1_ps(static_cast<float>(x));
}
template <>
__m128d all<__m128d>(double x)
{
    return _mm_set1_pd(x);
}
template <class V>
V magnitude(V a)
{
    return butNot(a, all<V>(-0.0));
}
template <class V>
V finite(V a)
{
    return below(magnitude(a), all<V>(HUGE_VAL));
}

// The two kinds of lanes.
struct FourFloats {
    using Lane = __m128;
};
struct TwoDoubles {
    using Lane = __m128d;
};

// Records of QDX_FilterLyapunov in lanes.
template <class Kind>
struct Records {
    using V = typename Kind::Lane;
    V p11;
    V p12;
    V p22;
    V mu;
    V leak;
    V contraction;
};

using LyapunovPair = Records<TwoDoubles>;

LyapunovPair pairOf(const QDX_FilterLyapunov& first, const QDX_FilterLyapunov& second)
{
    return {_mm_setr_pd(first.p11, second.p11), _mm_setr_pd(first.p12, second.p12),
            _mm_setr_pd(first.p22, second.p22), _mm_setr_pd(first.mu, second.mu),
            _mm_setr_pd(first.leak, second.leak), _mm_setr_pd(first.contraction, second.contraction)};
}

// The record in half `half` (0 or 1) of a pair.
QDX_FilterLyapunov halfOf(const LyapunovPair& pair, int half)
{
    alignas(16) double field[6][2];
    _mm_store_pd(field[0], pair.p11);
    _mm_store_pd(field[1], pair.p12);
    _mm_store_pd(field[2], pair.p22);
    _mm_store_pd(field[3], pair.mu);
    _mm_store_pd(field[4], pair.leak);
    _mm_store_pd(field[5], pair.contraction);
    return {field[0][half], field[1][half], field[2][half], field[3][half], field[4][half], field[5][half]};
}

// qdxFilterLyapunov in lanes, from the sets' a1, a2 and leaks: the mask of the lanes that have a record, and the
// poles' largest radius of each.
template <class Kind, class V = typename Kind::Lane>
V lyapunovLanes(V a1, V a2, V leak, Records<Kind>& set, V& radius)
{
    const V zero = all<V>(0.0);
    const V one = all<V>(1.0);
    const V half = all<V>(0.5);
    // The direct form as a state-space system: s' = A s + B x, y = C s + D x with
    // A = [[alpha, 1], [beta, 0]], B = (b1 - a1 b0, b2 - a2 b0), C = (leak, 0), D = b0.
    const V alpha = mul(flipped(a1), leak);
    const V beta = mul(flipped(a2), leak);
    // The poles' largest radius (the roots of z^2 - alpha z - beta), and mu halfway from it to 1.
    const V discriminant = add(mul(alpha, alpha), mul(all<V>(4.0), beta));
    const V real = atLeast(discriminant, zero);
    const V realRadius = mul(half, add(magnitude(alpha), root(larger(discriminant, zero))));
    const V complexRadius = root(larger(flipped(beta), zero));
    radius = either(both(real, realRadius), butNot(complexRadius, real));
    const V mu = mul(half, add(one, radius));
    // P with A'^T P A' - P = -I for A' = A / mu (solved by hand for this form, A' being A with alpha / mu and
    // beta / mu^2): P = [[p, q], [q, p + 1]]. It exists, and is positive, as A' has its poles inside the unit circle
    // too. In the coordinates P^(1/2) s, A then shrinks a state to at most mu sqrt(1 - 1 / largest eigenvalue of P):
    // a bound near the poles' own radius, so that one call's decay is not taken for much less than it is.
    const V inverseMu = div(one, mu);
    const V inverseMu2 = mul(inverseMu, inverseMu);
    const V scaledAlpha = mul(alpha, inverseMu);
    const V scaledBeta = mul(beta, inverseMu2);
    const V under = sub(one, scaledBeta);
    const V over = add(one, scaledBeta);
    const V denominator = mul(over, sub(mul(under, under), mul(scaledAlpha, scaledAlpha)));
    const V solvable = both(above(denominator, zero), both(above(under, zero), above(over, zero)));
    // p = (1 + beta'^2) (1 - beta') / denominator and q = alpha' p / (1 - beta').
    const V shared = div(add(one, mul(scaledBeta, scaledBeta)), denominator);
    const V p = mul(shared, under);
    const V q = mul(scaledAlpha, shared);
    // A / mu is that form in the coordinates (s1, s2 / mu): P in the direct form's own coordinates is
    // [[p, q / mu], [q / mu, (p + 1) / mu^2]].
    set.p11 = p;
    set.p12 = mul(q, inverseMu);
    set.p22 = mul(add(p, one), inverseMu2);
    set.mu = mu;
    set.leak = leak;
    // mu^2 (1 - 1 / largest eigenvalue of P).
    const V apart = mul(half, sub(set.p11, set.p22));
    const V largest = add(mul(half, add(set.p11, set.p22)), root(add(mul(apart, apart), mul(set.p12, set.p12))));
    set.contraction = mul(mul(mu, mu), sub(one, div(one, largest)));
    return both(both(below(radius, one), solvable), both(finite(p), finite(q)));
}

// qdxStretchBound in lanes.
template <class Kind, class V = typename Kind::Lane>
V stretchLanes(const Records<Kind>& from, const Records<Kind>& to)
{
    // The realizations' coordinates G = |C P^-1/2| R P^1/2 (R a rotation), so |G_to G_from^-1|^2 is
    // (|C P_to^-1/2| / |C P_from^-1/2|)^2 times the largest eigenvalue of P_to P_from^-1;
    // |C P^-1/2|^2 = leak^2 (P^-1)_11 = leak^2 p22 / det P.
    const V detFrom = sub(mul(from.p11, from.p22), mul(from.p12, from.p12));
    const V detTo = sub(mul(to.p11, to.p22), mul(to.p12, to.p12));
    const V gains = div(mul(mul(mul(to.leak, to.leak), to.p22), detFrom),
                        mul(mul(mul(from.leak, from.leak), from.p22), detTo));
    // The eigenvalues of P_to P_from^-1: the roots of det(P_to - x P_from) = detFrom x^2 - t x + detTo.
    const V t = add(sub(mul(to.p11, from.p22), mul(mul(all<V>(2.0), to.p12), from.p12)), mul(to.p22, from.p11));
    const V inverseFrom = div(all<V>(1.0), detFrom);
    const V half = mul(mul(all<V>(0.5), t), inverseFrom);
    return mul(gains, add(half, root(larger(sub(mul(half, half), mul(detTo, inverseFrom)), all<V>(0.0)))));
}

// x to a whole power in lanes, by squarings (as decayOver).
template <class V>
V powerLanes(V x, uint32_t whole)
{
    V result = all<V>(1.0);
    for (uint32_t n = whole; n != 0; n >>= 1) {
        if (n & 1u)
            result = mul(result, x);
        x = mul(x, x);
    }
    return result;
}

// How far a map M (its entries in lanes, row by row) stretches a state in the metric of a set's record: the root of
// the largest eigenvalue of P^-1 M^T P M.
template <class Kind, class V = typename Kind::Lane>
V stretchIn(const V m[4], const Records<Kind>& set)
{
    // Q = M^T P M.
    const V pm[4] = {add(mul(set.p11, m[0]), mul(set.p12, m[2])), add(mul(set.p11, m[1]), mul(set.p12, m[3])),
                     add(mul(set.p12, m[0]), mul(set.p22, m[2])), add(mul(set.p12, m[1]), mul(set.p22, m[3]))};
    const V q11 = add(mul(m[0], pm[0]), mul(m[2], pm[2]));
    const V q12 = add(mul(m[0], pm[1]), mul(m[2], pm[3]));
    const V q22 = add(mul(m[1], pm[1]), mul(m[3], pm[3]));
    // The largest root of det(Q - x P) = det P x^2 - t x + det Q.
    const V detP = sub(mul(set.p11, set.p22), mul(set.p12, set.p12));
    const V detQ = sub(mul(q11, q22), mul(q12, q12));
    const V t = add(sub(mul(q11, set.p22), mul(mul(all<V>(2.0), q12), set.p12)), mul(q22, set.p11));
    const V half = div(mul(all<V>(0.5), t), detP);
    const V zero = all<V>(0.0);
    return root(larger(add(half, root(larger(sub(mul(half, half), div(detQ, detP)), zero))), zero));
}

} // namespace

namespace {

// qdxFilterLyapunov of a set in either precision.
template <class Coefficient>
bool lyapunovOf(const Coefficient coeff[5], float leak, QDX_FilterLyapunov* set) noexcept
{
    LyapunovPair pair;
    __m128d radius;
    const __m128d made = lyapunovLanes(_mm_set1_pd(static_cast<double>(coeff[3])),
                                       _mm_set1_pd(static_cast<double>(coeff[4])), _mm_set1_pd(leak), pair, radius);
    *set = halfOf(pair, 0);
    return (_mm_movemask_pd(made) & 1) != 0;
}

// qdxMovingRealization of a set in either precision.
template <class Coefficient>
bool realizationOf(const Coefficient coeff[5], float leak, float value[8], double toState[4], double toDirect[4],
                   double* contraction, const QDX_FilterLyapunov* known) noexcept
{
    QDX_FilterLyapunov set;
    if (known)
        set = *known;
    else if (!lyapunovOf(coeff, leak, &set))
        return false;
    const double l = leak;
    const double b0 = static_cast<double>(coeff[0]);
    const double alpha = -static_cast<double>(coeff[3]) * l;
    const double beta = -static_cast<double>(coeff[4]) * l;
    const double p = set.p11;
    const double q = set.p12;
    const double r = set.p22;
    // M = P^(1/2) (for a positive 2x2 matrix: (P + sqrt(det P) I) / sqrt(trace P + 2 sqrt(det P))): in the
    // coordinates M s the state matrix M A M^-1 has length at most mu sqrt(1 - 1 / largest eigenvalue of P).
    const double det = p * r - q * q;
    if (!(det > 0.0) || !std::isfinite(det))
        return false;
    const double s = std::sqrt(det);
    const double inverseT = 1.0 / std::sqrt(p + r + 2.0 * s);
    const double m11 = (p + s) * inverseT;
    const double m12 = q * inverseT;
    const double m22 = (r + s) * inverseT;
    // det M = s; M^-1 = [[m22, -m12], [-m12, m11]] / s.
    const double inverseS = 1.0 / s;
    const double i11 = m22 * inverseS;
    const double i12 = -m12 * inverseS;
    const double i22 = m11 * inverseS;
    // A rotation and a scale put the output on the first state alone with weight 1: h = C M^-1 = leak (i11, i12),
    // G = |h| R M with R = [[u1, u2], [-u2, u1]], u = h / |h|, so that C G^-1 = (1, 0). Neither changes the length
    // of the state matrix.
    const double h1 = l * i11;
    const double h2 = l * i12;
    const double gain = std::sqrt(h1 * h1 + h2 * h2);
    if (!(gain > 0.0) || !std::isfinite(gain))
        return false;
    const double inverseGain = 1.0 / gain;
    const double u1 = h1 * inverseGain;
    const double u2 = h2 * inverseGain;
    const double g[4] = {gain * (u1 * m11 + u2 * m12), gain * (u1 * m12 + u2 * m22),
                         gain * (-u2 * m11 + u1 * m12), gain * (-u2 * m12 + u1 * m22)};
    // G^-1 = M^-1 R^T / |h|.
    const double gi[4] = {(i11 * u1 + i12 * u2) * inverseGain, (-i11 * u2 + i12 * u1) * inverseGain,
                          (i12 * u1 + i22 * u2) * inverseGain, (-i12 * u2 + i22 * u1) * inverseGain};
    // G A G^-1, with G A = [[g11 alpha + g12 beta, g11], [g21 alpha + g22 beta, g21]].
    const double ga[4] = {g[0] * alpha + g[1] * beta, g[0], g[2] * alpha + g[3] * beta, g[2]};
    const double c1 = static_cast<double>(coeff[1]) - static_cast<double>(coeff[3]) * b0;
    const double c2 = static_cast<double>(coeff[2]) - static_cast<double>(coeff[4]) * b0;
    const double realization[7] = {ga[0] * gi[0] + ga[1] * gi[2], ga[0] * gi[1] + ga[1] * gi[3],
                                   ga[2] * gi[0] + ga[3] * gi[2], ga[2] * gi[1] + ga[3] * gi[3],
                                   g[0] * c1 + g[1] * c2,         g[2] * c1 + g[3] * c2,
                                   b0};
    for (int k = 0; k < 7; ++k) {
        if (!std::isfinite(realization[k]))
            return false;
        value[k] = static_cast<float>(realization[k]);
    }
    value[7] = 0.0f;
    for (int k = 0; k < 4; ++k) {
        toState[k] = g[k];
        toDirect[k] = gi[k];
    }
    if (contraction) {
        const double half = 0.5 * (p - r);
        const double largest = 0.5 * (p + r) + std::sqrt(half * half + q * q);
        *contraction = set.mu * std::sqrt(std::max(0.0, 1.0 - 1.0 / largest));
    }
    return true;
}

} // namespace

bool qdxMovingRealization(const float coeff[5], float leak, float value[8], double toState[4], double toDirect[4],
                          double* contraction, const QDX_FilterLyapunov* known) noexcept
{
    return realizationOf(coeff, leak, value, toState, toDirect, contraction, known);
}

bool qdxMovingRealization(const double coeff[5], float leak, float value[8], double toState[4],
                          double toDirect[4]) noexcept
{
    return realizationOf(coeff, leak, value, toState, toDirect, nullptr, nullptr);
}

bool qdxFilterLyapunov(const float coeff[5], float leak, QDX_FilterLyapunov* set) noexcept
{
    return lyapunovOf(coeff, leak, set);
}

double qdxStretchBound(const QDX_FilterLyapunov& from, const QDX_FilterLyapunov& to) noexcept
{
    return _mm_cvtsd_f64(stretchLanes(pairOf(from, from), pairOf(to, to)));
}

double qdxContractionBound(const QDX_FilterLyapunov& set) noexcept { return set.contraction; }

namespace {

// How far one call's glide may carry the direct form's state coordinates (the largest factor by which the end set's
// coordinates stretch a state measured in the start set's) before the moving realization takes over at once: a slow
// sweep (1 Hz) of a low resonant filter moves them by under 1.02 per call, a step or a fast sweep of a low filter by
// 1.1 to 7.
constexpr double kLargestWatchedStretch = 1.1;
// ...unless the filter's own decay leaves no more than this of its state after the call: a filter that forgets that
// fast cannot be pumped up from call to call, so its glides are only watched (up to kLargestUnwatchedStretch).
constexpr double kQuickDecay = 0.5;
// A glide is watched unless the square of its stretch times the filter's own decay over the call (the larger of
// the two ends' contraction factors to the power of the call's samples) stays at or below this: then the direct form
// cannot gain over the call, with room for the way the stretch adds up sample by sample along the glide. Both come
// from bounds at least as large (qdxStretchBound, qdxContractionBound). Within the call the direct form's state may
// still be lifted by up to the stretch, so the glide must stretch by no more than kLargestUnwatchedStretch too.
constexpr double kUnwatchedGrowth = 0.5;
constexpr double kLargestUnwatchedStretch = 2.0;
// What the motion lifted the direct form's state by (its difference from the moving realization's, in the same
// coordinates) may reach this many times the moving realization's recent state (`level`) plus kWatchFloor before
// the moving realization takes over: in slow sweeps of low resonant filters in long feedback loops it stays within
// a third of it, a filter pumped up by its motion leaves it behind by millions within a second.
constexpr double kLiftedRatio = 2.0;
constexpr double kWatchFloor = 0.03;
// Where a glide of the watch stretched the coordinates by more than kQuickStretch in one call (a step, or a fast
// sweep of a low filter), the moving realization takes over once the direct form's state
// holds kQuickWatchRatio times its own: what a quick motion pumps into the direct form comes out soon after it, so it
// is stopped before it adds much.
constexpr double kQuickStretch = 1.03;
constexpr double kQuickWatchRatio = 2.0;
// A watched filter goes back to the direct form alone once the two states lie this close (relative to the moving
// realization's, plus the floor): what the motion lifted has died away.
constexpr double kConverged = 1.0 / 64.0;
constexpr double kConvergedFloor = 1e-4;
// A filter the moving realization took over from goes back to the direct form once it has stood or moved slowly
// (no call stretching by more than kQuickStretch) long enough for its own decay to shrink any state by this factor:
// what the direct form held over the moving realization is then gone.
constexpr float kTakenOverLeft = 1.0f / 16.0f;
// Above 48 kHz a cutoff that turns back twice within this time (a wobble faster than 20 Hz) moves quickly however
// little it moves in one call: the direct form's whole-float-step glides there overstate a small fast wobble of a low
// filter many times over (qdxFollowFilterPath). A turn is a move back by more than kTurnNotes.
constexpr double kOscillationSeconds = 0.025;
constexpr float kTurnNotes = 0.01f;
// Above 48 kHz a filter that moves slowly is watched by the moving realization following the design beside it, which
// takes over once the direct form's output memory (its first state) holds this many times what the moving
// realization's (its first state, the same thing of the same filter) has held lately, plus kWatchFloor. The whole
// states cannot be compared there: the coordinates of a low filter's sets change wildly with the float steps its
// coefficients move by. Where no line's level protection holds the filter (Flows 2 to 6), what it gives is heard as
// it comes: the watch is as close as at 48 kHz and below. Where the line's protection holds it, the direct form runs
// until it is lifted by hundreds of times (about 54 dB): slow sweeps of low resonant filters in long feedback loops
// lift it there by up to 44 dB and sound as they always have, while a direct form that runs away by its own glide
// (passing 60 dB, till the line has to be cleared) is stopped well before.
constexpr double kPathLiftedRatio = 2.0;
constexpr double kGuardedLiftedRatio = 512.0;
// ...up to this rate. Above it (352.8 and 384 kHz) the direct form of a slow sweep at the lowest notes can lift itself
// from a quiet ring to over full scale within a few hundredths of a second, and more of that lift hides in its second
// state than its output memory shows; on a held Flow the loop carries what passes round again, so the output burst to
// +14 dBFS before the loose watch took over. There a held Flow's watch takes over once the direct form's output memory
// passes four times the moving realization's level plus a tenth of full scale, and the moving realization goes on
// from its own state beside it, so what the motion lifted is left behind instead of carried into the loop. Ordinary
// slow sweeps there lift a quiet direct form 15 to 30 dB over the moving realization without ringing up, at levels
// under the floor; at twice with the usual floor, as on the other Flows, they would be taken over too, and some
// slow Lowpass sweeps come out louder.
constexpr double kLooseWatchRate = 192000.0;
constexpr double kTopRateGuardedLiftedRatio = 4.0;
constexpr double kTopRateGuardedWatchFloor = 0.1;

// A 2x2 map (row by row) applied to two floats in place.
void mapPair(float* pair, const double map[4])
{
    const double s1 = pair[0];
    const double s2 = pair[1];
    pair[0] = static_cast<float>(map[0] * s1 + map[1] * s2);
    pair[1] = static_cast<float>(map[2] * s1 + map[3] * s2);
    qdxFlush(pair[0]);
    qdxFlush(pair[1]);
}

// out = a x b (2x2 maps, row by row; out may be either).
void multiply(double out[4], const double a[4], const double b[4])
{
    const double m[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                         a[2] * b[1] + a[3] * b[3]};
    std::memcpy(out, m, sizeof m);
}

// The largest factor by which a x b (2x2 maps, row by row) stretches a vector.
double stretchOf(const double a[4], const double b[4])
{
    double m[4];
    multiply(m, a, b);
    const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    const double det = m[0] * m[3] - m[1] * m[2];
    return std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det))));
}

// A power as a whole number from 1 to 65536 for taking it by squarings; 0 for any other.
uint32_t wholePower(double power)
{
    const auto whole = power >= 1.0 && power <= 65536.0 ? static_cast<uint32_t>(power) : 0u;
    return static_cast<double>(whole) == power ? whole : 0u;
}

// x to the power given, by squarings where that is a whole number (32 for the square of a contraction over a call
// of 64 samples: five), else by pow.
double decayOver(double x, double power)
{
    const uint32_t whole = wholePower(power);
    if (whole == 0u)
        return std::pow(x, power);
    double result = 1.0;
    for (uint32_t n = whole; n != 0; n >>= 1) {
        if (n & 1u)
            result *= x;
        x *= x;
    }
    return result;
}

// How much of a state's length a set standing for `power` samples leaves at most, in the coordinates of its moving
// realization (the metric of its P): the norm of its state matrix A to that power, the root of the largest eigenvalue
// of P^-1 (A^n)^T P A^n, where the power is a whole number; else `bound`. Far below the contraction factor's power for
// filters that are not resonant (whose poles lie far inside, or on the real axis), near it for resonant ones.
// Two sets at once (one in each half, each as alone) for a whole power, with the larger of the two.
double ownDecayPair(const float* firstCoeff, const QDX_FilterLyapunov& first, const float* secondCoeff,
                    const QDX_FilterLyapunov& second, uint32_t whole, double bound)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const LyapunovPair set = pairOf(first, second);
    // The direct form's state matrix [[-a1 leak, 1], [-a2 leak, 0]] to the power, by squarings.
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d a[4] = {_mm_mul_pd(_mm_xor_pd(_mm_setr_pd(firstCoeff[3], secondCoeff[3]), sign), set.leak), one,
                    _mm_mul_pd(_mm_xor_pd(_mm_setr_pd(firstCoeff[4], secondCoeff[4]), sign), set.leak), zero};
    __m128d m[4] = {one, zero, zero, one};
    // out = x y (2x2 maps, row by row; out may be either).
    const auto times = [](__m128d out[4], const __m128d x[4], const __m128d y[4]) {
        const __m128d product[4] = {_mm_add_pd(_mm_mul_pd(x[0], y[0]), _mm_mul_pd(x[1], y[2])),
                                    _mm_add_pd(_mm_mul_pd(x[0], y[1]), _mm_mul_pd(x[1], y[3])),
                                    _mm_add_pd(_mm_mul_pd(x[2], y[0]), _mm_mul_pd(x[3], y[2])),
                                    _mm_add_pd(_mm_mul_pd(x[2], y[1]), _mm_mul_pd(x[3], y[3]))};
        for (int k = 0; k < 4; ++k)
            out[k] = product[k];
    };
    for (uint32_t n = whole;; n >>= 1) {
        if (n & 1u)
            times(m, m, a);
        if (n <= 1u)
            break;
        times(a, a, a);
    }
    const __m128d decay = stretchIn(m, set);
    // At most the bound (which stands for one that is not finite).
    const __m128d bounds = _mm_set1_pd(bound);
    const __m128d made = finite(decay);
    const __m128d own = _mm_or_pd(_mm_and_pd(made, _mm_min_pd(bounds, decay)), _mm_andnot_pd(made, bounds));
    return _mm_cvtsd_f64(_mm_max_pd(_mm_unpackhi_pd(own, own), own));
}

// ownDecayPair of one set, for any power.
double ownDecay(const float coeff[5], const QDX_FilterLyapunov& set, double power, double bound)
{
    const uint32_t whole = wholePower(power);
    return whole == 0u ? bound : ownDecayPair(coeff, set, coeff, set, whole, bound);
}

// Whether two sets differ by no more than the rounding of a glide over the given number of samples (each of its
// steps rounds every coefficient by up to half a float step): the running set after a glide against the end it was
// made for, or a set the filter stands at against one kept. A set-up above 48 kHz that takes near targets at once
// moves by no more than this at a time, and what it moves unseen adds up against the kept set until it is seen.
bool sameSet(const float a[5], const float b[5], double samples)
{
    const __m128 ulps = _mm_set1_ps(static_cast<float>(std::max(1.0, samples) * static_cast<double>(FLT_EPSILON)));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // |x - y| <= ulps * max(|x|, |y|) for four coefficients at once (false where either is not a number).
    const auto near = [&](__m128 x, __m128 y) {
        const __m128 apart = _mm_and_ps(_mm_sub_ps(x, y), magnitude);
        const __m128 size = _mm_max_ps(_mm_and_ps(x, magnitude), _mm_and_ps(y, magnitude));
        return _mm_movemask_ps(_mm_cmple_ps(apart, _mm_mul_ps(ulps, size)));
    };
    return near(_mm_loadu_ps(a), _mm_loadu_ps(b)) == 0xF && (near(_mm_load_ss(a + 4), _mm_load_ss(b + 4)) & 1) != 0;
}

// A glide between two sets whose poles both lie within this radius is first checked in single precision
// (quickClears4): the records of such sets are well conditioned, so single precision leaves them far closer to the
// records in double precision than the margins below.
constexpr float kQuickRadius = 0.99f;
// The room it leaves on both bounds of the check: single precision moves them by well under 1 % there.
constexpr double kQuickRoom = 0.9;

using FloatRecords = Records<FourFloats>;

// ownDecayPair in single precision, four sets in lanes with their records (the power `whole` a whole number from 1).
// The state matrix's powers are taken as p A + q I (A^2 = alpha A + beta I for A = [[alpha, 1], [beta, 0]]).
__m128 quickOwnDecay4(__m128 a1, __m128 a2, __m128 leak, const FloatRecords& set, uint32_t whole)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 alpha = _mm_mul_ps(_mm_xor_ps(a1, sign), leak);
    const __m128 beta = _mm_mul_ps(_mm_xor_ps(a2, sign), leak);
    // A^(2^j) as (p, q), from A itself; the power's bits gather into (power, powerQ), from I.
    __m128 p = _mm_set1_ps(1.0f);
    __m128 q = zero;
    __m128 power = zero;
    __m128 powerQ = _mm_set1_ps(1.0f);
    for (uint32_t n = whole;; n >>= 1) {
        if (n & 1u) {
            // (P A + Q I)(p A + q I) = (P p alpha + P q + Q p) A + (P p beta + Q q) I.
            const __m128 both = _mm_mul_ps(power, p);
            const __m128 next = _mm_add_ps(_mm_add_ps(_mm_mul_ps(both, alpha), _mm_mul_ps(power, q)),
                                           _mm_mul_ps(powerQ, p));
            powerQ = _mm_add_ps(_mm_mul_ps(both, beta), _mm_mul_ps(powerQ, q));
            power = next;
        }
        if (n <= 1u)
            break;
        // (p A + q I)^2 = (p^2 alpha + 2 p q) A + (p^2 beta + q^2) I.
        const __m128 square = _mm_mul_ps(p, p);
        const __m128 cross = _mm_mul_ps(p, q);
        const __m128 next = _mm_add_ps(_mm_mul_ps(square, alpha), _mm_add_ps(cross, cross));
        q = _mm_add_ps(_mm_mul_ps(square, beta), _mm_mul_ps(q, q));
        p = next;
    }
    // M = power A + powerQ I.
    const __m128 m[4] = {_mm_add_ps(_mm_mul_ps(power, alpha), powerQ), power, _mm_mul_ps(power, beta), powerQ};
    return stretchIn(m, set);
}

// What the single-precision check keeps of the last set each line's glide was cleared to (QDX_FilterMotion::quickSet),
// line k's in lane k: its record, poles and leak, and whether it is made.
struct QuickSets {
    FloatRecords set;
    __m128 a1;
    __m128 a2;
    __m128 made;
};

QuickSets quickSets(const float* const kept[4])
{
    __m128 p11 = _mm_loadu_ps(kept[0]);
    __m128 p12 = _mm_loadu_ps(kept[1]);
    __m128 p22 = _mm_loadu_ps(kept[2]);
    __m128 contraction = _mm_loadu_ps(kept[3]);
    _MM_TRANSPOSE4_PS(p11, p12, p22, contraction);
    __m128 a1 = _mm_loadu_ps(kept[0] + 4);
    __m128 a2 = _mm_loadu_ps(kept[1] + 4);
    __m128 leak = _mm_loadu_ps(kept[2] + 4);
    __m128 made = _mm_loadu_ps(kept[3] + 4);
    _MM_TRANSPOSE4_PS(a1, a2, leak, made);
    QuickSets sets{};
    sets.set.p11 = p11;
    sets.set.p12 = p12;
    sets.set.p22 = p22;
    sets.set.contraction = contraction;
    sets.set.leak = leak;
    sets.a1 = a1;
    sets.a2 = a2;
    sets.made = made;
    return sets;
}

// The end sets of quickClears4's glides, as QuickSets keeps them: line k's eight floats in rows 2k and 2k + 1.
struct QuickEnds {
    __m128 row[8];
};

// The lanes whose glide from the start set to the end set (a1 and a2 of each, and the leak, in lanes) the check of
// qdxPrepareFilterMotion clears with room to spare (kQuickRoom), computed in single precision for sets within
// kQuickRadius: the stretch bound, and the stretch bound times the contraction factors' decay over the call
// (`whole`: half the call's samples), else times the sets' own decay (wholeCall: the call's samples). One bit a lane.
// A start the kept sets hold (the set an earlier glide was cleared to, within the rounding of a glide of `samples`
// steps) takes its record from there. `ends` gets the end sets as the kept sets hold them.
int quickClears4(__m128 startA1, __m128 startA2, __m128 endA1, __m128 endA2, __m128 leak, uint32_t whole,
                 uint32_t wholeCall, double samples, const QuickSets& kept, QuickEnds& ends)
{
    // The records, for sets within kQuickRadius.
    FloatRecords from;
    FloatRecords to;
    __m128 fromRadius;
    __m128 toRadius;
    const __m128 within = _mm_set1_ps(kQuickRadius);
    const __m128 toMade = lyapunovLanes(endA1, endA2, leak, to, toRadius);
    __m128 inside = _mm_and_ps(toMade, _mm_cmple_ps(toRadius, within));
    // The starts the kept sets hold, as sameSet finds a set (a kept set was within the radius).
    const __m128 ulps = _mm_set1_ps(static_cast<float>(std::max(1.0, samples) * static_cast<double>(FLT_EPSILON)));
    const auto near = [&](__m128 x, __m128 y) {
        const __m128 apart = magnitude(sub(x, y));
        return _mm_cmple_ps(apart, mul(ulps, larger(magnitude(x), magnitude(y))));
    };
    const __m128 known =
        both(both(near(startA1, kept.a1), near(startA2, kept.a2)),
             both(_mm_cmpeq_ps(leak, kept.set.leak), _mm_cmpeq_ps(kept.made, _mm_set1_ps(1.0f))));
    if (_mm_movemask_ps(known) == 0xF) {
        from = kept.set;
    } else {
        const __m128 fromMade = lyapunovLanes(startA1, startA2, leak, from, fromRadius);
        const __m128 fromInside = _mm_and_ps(fromMade, _mm_cmple_ps(fromRadius, within));
        const auto pick = [&](__m128 keptLane, __m128 madeLane) {
            return either(both(known, keptLane), butNot(madeLane, known));
        };
        from.p11 = pick(kept.set.p11, from.p11);
        from.p12 = pick(kept.set.p12, from.p12);
        from.p22 = pick(kept.set.p22, from.p22);
        from.contraction = pick(kept.set.contraction, from.contraction);
        inside = both(inside, either(fromInside, known));
    }
    {
        __m128 p11 = to.p11;
        __m128 p12 = to.p12;
        __m128 p22 = to.p22;
        __m128 contraction = to.contraction;
        _MM_TRANSPOSE4_PS(p11, p12, p22, contraction);
        __m128 a1 = endA1;
        __m128 a2 = endA2;
        __m128 l = leak;
        __m128 one = _mm_set1_ps(1.0f);
        _MM_TRANSPOSE4_PS(a1, a2, l, one);
        ends.row[0] = p11;
        ends.row[1] = a1;
        ends.row[2] = p12;
        ends.row[3] = a2;
        ends.row[4] = p22;
        ends.row[5] = l;
        ends.row[6] = contraction;
        ends.row[7] = one;
    }
    const __m128 stretch = stretchLanes(from, to);
    const __m128 decay = powerLanes(_mm_max_ps(from.contraction, to.contraction), whole);
    const __m128 growth = _mm_set1_ps(static_cast<float>(kQuickRoom * kUnwatchedGrowth));
    const __m128 bounded = _mm_and_ps(
        inside,
        _mm_cmple_ps(stretch,
                     _mm_set1_ps(static_cast<float>(kQuickRoom * kLargestUnwatchedStretch * kLargestUnwatchedStretch))));
    const int clears = _mm_movemask_ps(_mm_and_ps(bounded, _mm_cmple_ps(_mm_mul_ps(stretch, decay), growth)));
    const int undecided = _mm_movemask_ps(bounded) & ~clears;
    if (undecided == 0)
        return clears;
    // Each set's own decay over the call, at most the contraction factors' decay: the starts' and the ends' of two
    // lanes in one pass, lanes 0 and 1 (unpacked low) or 2 and 3 (high), for the halves with a lane undecided.
    int cleared = 0;
    const auto half = [&](auto unpack, int lanes) {
        if ((undecided & lanes) == 0)
            return;
        FloatRecords pairs{};
        pairs.p11 = unpack(from.p11, to.p11);
        pairs.p12 = unpack(from.p12, to.p12);
        pairs.p22 = unpack(from.p22, to.p22);
        const __m128 own = quickOwnDecay4(unpack(startA1, endA1), unpack(startA2, endA2), unpack(leak, leak), pairs,
                                          wholeCall);
        // own: the first lane's start and end, then the second's; in lanes 0 and 1 or 2 and 3 of these.
        const __m128 ownStart = _mm_shuffle_ps(own, own, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ownEnd = _mm_shuffle_ps(own, own, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 bound = _mm_max_ps(_mm_min_ps(decay, ownStart), _mm_min_ps(decay, ownEnd));
        cleared |= _mm_movemask_ps(_mm_cmple_ps(_mm_mul_ps(stretch, bound), growth)) & undecided & lanes;
    };
    half([](__m128 a, __m128 b) { return _mm_unpacklo_ps(a, b); }, 0x3);
    half([](__m128 a, __m128 b) { return _mm_unpackhi_ps(a, b); }, 0xC);
    return clears | cleared;
}

// Where a glide of `samples` steps ends: each coefficient less its decrement times the samples, in double precision.
void glideEnd(const QDX_Biquad& bq, double samples, float end[5])
{
    const __m128d times = _mm_set1_pd(samples);
    const auto pair = [&](int c) {
        const auto load = [](const float* p) {
            return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        };
        return _mm_cvtpd_ps(_mm_sub_pd(load(bq.coeff + c), _mm_mul_pd(load(bq.decrement + c), times)));
    };
    _mm_storeu_ps(end, _mm_movelh_ps(pair(0), pair(2)));
    end[4] = static_cast<float>(static_cast<double>(bq.coeff[4]) - static_cast<double>(bq.decrement[4]) * samples);
}

// The set a glide was checked for and cleared or watched, with its record.
void keepChecked(QDX_FilterMotion& motion, const QDX_FilterLyapunov& set, const float coeff[5], bool glided)
{
    motion.checked = set;
    motion.checkedMade = 1;
    std::memcpy(motion.checkedCoeff, coeff, sizeof motion.checkedCoeff);
    motion.checkedValid = 1;
    motion.checkedGlided = glided;
}

// A glide the single-precision check cleared: the direct form glides alone, and the set it ends at is kept without
// its record.
void clearedQuickly(QDX_FilterMotion& motion, const float end[5], float leak, bool glides, const QuickEnds& ends,
                    int lane)
{
    motion.checked.leak = leak;
    motion.checkedMade = 0;
    motion.checkedPoles[0] = end[3];
    motion.checkedPoles[1] = end[4];
    _mm_storeu_ps(motion.quickSet, ends.row[2 * lane]);
    _mm_storeu_ps(motion.quickSet + 4, ends.row[2 * lane + 1]);
    std::memcpy(motion.checkedCoeff, end, sizeof motion.checkedCoeff);
    motion.checkedValid = 1;
    motion.checkedGlided = glides;
    motion.mode = QDX_FilterMotion::standing;
}

// The realization a call's glide starts from, with its maps: the last call's end where `kept` (the moving
// realization runs, its state in those coordinates, or the glide goes on from it), else the realization of `from`
// (its record `set`). False where it has none.
bool glideStart(const QDX_FilterMotion& motion, bool kept, const float from[5], float leak,
                const QDX_FilterLyapunov& set, float start[8], double toState[4], double toDirect[4])
{
    if (!kept)
        return qdxMovingRealization(from, leak, start, toState, toDirect, nullptr, &set);
    std::memcpy(start, motion.end, sizeof motion.end);
    std::memcpy(toState, motion.toState, sizeof motion.toState);
    std::memcpy(toDirect, motion.toDirect, sizeof motion.toDirect);
    return true;
}

// Copies a realization into the motion record as the end of the call's glide (a glide from start, or standing there
// where start is null).
void realizeEnd(QDX_FilterMotion& motion, const float* start, const float target[8], const double toState[4],
                const double toDirect[4], float step)
{
    for (int k = 0; k < 8; ++k) {
        const float from = start ? start[k] : target[k];
        const float decrement = (from - target[k]) * step;
        motion.value[k] = from;
        motion.decrement[k] = qdxIsBadFloat(decrement) ? 0.0f : decrement;
        motion.end[k] = target[k];
    }
    std::memcpy(motion.toState, toState, sizeof motion.toState);
    std::memcpy(motion.toDirect, toDirect, sizeof motion.toDirect);
    motion.realized = 1;
}

// The direct-form set a design rounds to.
void roundedDesign(const double design[5], float coeff[5])
{
    for (int k = 0; k < 5; ++k)
        coeff[k] = static_cast<float>(design[k]);
}

// A filter taken over on the design's path stands at its design for a call (its state stays as it is).
void standAtDesign(QDX_FilterMotion& motion, float leak)
{
    float rounded[5];
    roundedDesign(motion.design, rounded);
    if (motion.designs < 1 || std::memcmp(rounded, motion.endCoeff, sizeof rounded) == 0)
        return;
    float target[8];
    double toState[4];
    double toDirect[4];
    if (!qdxMovingRealization(motion.design, leak, target, toState, toDirect))
        return;
    realizeEnd(motion, nullptr, target, toState, toDirect, 0.0f);
    std::memcpy(motion.endCoeff, rounded, sizeof rounded);
}

// A glide above 48 kHz that may lift the direct form (qdxPrepareFilterMotion, on the path): the moving realization
// takes over where the motion is quick along the design's own path (from the last call's design to this call's: the
// glide of the rounded coefficients steps round it by whole float steps, which at the lowest cutoffs change the
// filter by far more than the cutoff's own motion), or where the watch found the direct form lifted (takeOver), and
// then glides along that path. A slow motion leaves the direct form running, as it has always run there, watched.
// from: where the direct form's glide starts; startSet: its record; decay: the filter's own decay over the call.
// fromWatch: a takeover from a watch goes on from the watch's own state (a held Flow above kLooseWatchRate).
void takeUpPath(QDX_Biquad& bq, QDX_FilterMotion& motion, float step, const float from[5],
                const QDX_FilterLyapunov& startSet, double decay, bool takeOver, bool fromWatch)
{
    using Mode = QDX_FilterMotion::Mode;
    const bool moving = motion.mode == Mode::moving;
    const bool watched = motion.mode == Mode::watched;
    const auto leave = [&] {
        if (moving)
            mapPair(bq.state, motion.toDirect);
        motion.mode = Mode::standing;
    };
    // Where the glide ends: the realization of this call's design, or where the path is not known (the first call
    // after a bypass or a change of rate), of the glide's own end.
    float target[8];
    double toState[4];
    double toDirect[4];
    float endCoeff[5];
    if (motion.designs >= 1) {
        roundedDesign(motion.design, endCoeff);
        if (!qdxMovingRealization(motion.design, bq.leak, target, toState, toDirect)) [[unlikely]] {
            leave();
            return;
        }
    } else {
        std::memcpy(endCoeff, motion.checkedCoeff, sizeof endCoeff);
        if (!qdxMovingRealization(endCoeff, bq.leak, target, toState, toDirect, nullptr, &motion.checked))
            [[unlikely]] {
            leave();
            return;
        }
    }
    // Where it starts: the last call's end where the moving realization runs (its state is in those coordinates),
    // else the direct form's set, whose state it takes over.
    float start[8];
    double startToState[4];
    double startToDirect[4];
    if (!glideStart(motion, moving, from, bq.leak, startSet, start, startToState, startToDirect)) [[unlikely]] {
        leave();
        return;
    }
    // How far the call moves the coordinates along the path: from the last call's design (where the moving
    // realization runs, the start of its glide), else from where the glide starts.
    double stretch;
    if (motion.designs >= 2 && !moving) {
        float last[8];
        double lastToState[4];
        double lastToDirect[4];
        stretch = qdxMovingRealization(motion.lastDesign, bq.leak, last, lastToState, lastToDirect)
                      ? stretchOf(toState, lastToDirect)
                      : stretchOf(toState, startToDirect);
    } else {
        stretch = stretchOf(toState, startToDirect);
    }
    if (moving) {
        // Goes on while the motion is quick; once it has stood or moved slowly long enough for what it took over to
        // die away with the filter's own decay, the direct form goes on alone.
        if (stretch > kQuickStretch || motion.oscillating) {
            motion.remaining = 1.0f;
        } else {
            motion.remaining *= static_cast<float>(decay);
            if (motion.remaining <= kTakenOverLeft) {
                leave();
                return;
            }
        }
    } else if (takeOver || motion.oscillating ||
               (stretch > kLargestWatchedStretch && (stretch > kLargestUnwatchedStretch || decay > kQuickDecay))) {
        if (watched && fromWatch) {
            // The watch's state, in the coordinates of the last call's end, glides on from there.
            std::memcpy(start, motion.end, sizeof start);
            bq.state[0] = motion.shadow[0];
            bq.state[1] = motion.shadow[1];
        } else {
            mapPair(bq.state, startToState);
        }
        motion.mode = Mode::moving;
        motion.remaining = 1.0f;
    } else {
        if (watched) {
            // The watch glides on from where it stood.
            std::memcpy(start, motion.end, sizeof start);
        } else {
            // Watched anew, from the direct form's state.
            motion.shadow[0] = bq.state[0];
            motion.shadow[1] = bq.state[1];
            mapPair(motion.shadow, startToState);
            motion.level = 0.0f;
            motion.mode = Mode::watched;
        }
        qdxFlush(motion.shadow[0]);
        qdxFlush(motion.shadow[1]);
    }
    realizeEnd(motion, start, target, toState, toDirect, step);
    std::memcpy(motion.endCoeff, endCoeff, sizeof endCoeff);
}

} // namespace

void qdxFollowFilterPath(QDX_FilterMotion& motion, const double design[5], float note,
                         const AM_ProcessInfo* info) noexcept
{
    std::memcpy(motion.lastDesign, motion.design, sizeof motion.lastDesign);
    std::memcpy(motion.design, design, sizeof motion.design);
    const uint32_t now = static_cast<uint32_t>(info->groupsDone);
    motion.topRate = static_cast<double>(info->sampleRate) > kLooseWatchRate;
    if (motion.designs < 2) {
        if (motion.designs++ == 0) {
            motion.turnNote = note;
            motion.turnDirection = 0;
            motion.turned = 0;
            motion.oscillating = 0;
        }
    }
    // The cutoff's turns: a move back by more than kTurnNotes from the furthest it went since the last one.
    const double window = kOscillationSeconds * static_cast<double>(info->sampleRate) / 16.0;
    if (motion.turnDirection == 0) {
        if (std::fabs(note - motion.turnNote) > kTurnNotes) {
            motion.turnDirection = note > motion.turnNote ? 1 : -1;
            motion.turnNote = note;
        }
    } else if ((note - motion.turnNote) * static_cast<float>(motion.turnDirection) >= 0.0f) {
        motion.turnNote = note;
    } else if (std::fabs(note - motion.turnNote) > kTurnNotes) {
        motion.oscillating = motion.turned && static_cast<double>(now - motion.turnedAt) < window;
        motion.turned = 1;
        motion.turnedAt = now;
        motion.turnDirection = -motion.turnDirection;
        motion.turnNote = note;
    }
    if (motion.oscillating && static_cast<double>(now - motion.turnedAt) >= window)
        motion.oscillating = 0;
}

void qdxEmptyFilter(QDX_Biquad& bq, QDX_FilterMotion& motion) noexcept
{
    for (float& s : bq.state)
        s = 0.0f;
    motion.shadow[0] = 0.0f;
    motion.shadow[1] = 0.0f;
    motion.mode = QDX_FilterMotion::standing;
}

void qdxForgetFilterPath(QDX_FilterMotion& motion) noexcept
{
    motion.designs = 0;
    motion.oscillating = 0;
}

bool qdxCheckedRecord(QDX_FilterMotion& motion) noexcept
{
    if (!motion.checkedMade) {
        // The record is of the glide's end, which the kept coefficients may since have left for where the glide
        // stood (its rounding).
        const float coeff[5] = {0.0f, 0.0f, 0.0f, motion.checkedPoles[0], motion.checkedPoles[1]};
        if (!qdxFilterLyapunov(coeff, static_cast<float>(motion.checked.leak), &motion.checked))
            return false;
        motion.checkedMade = 1;
    }
    return true;
}

void qdxPrepareFilterMotion(QDX_Biquad& bq, QDX_FilterMotion& motion, float step, bool onPath, bool guarded) noexcept
{
    using Mode = QDX_FilterMotion::Mode;
    // On the design's path a watch compares the two forms' output memories (kPathLiftedRatio, kGuardedLiftedRatio).
    bool liftedOnPath = false;
    if (onPath && motion.mode == Mode::watched) {
        const double direct = std::fabs(static_cast<double>(bq.leak) * static_cast<double>(bq.state[0]));
        const double level =
            std::max(std::fabs(static_cast<double>(motion.shadow[0])),
                     static_cast<double>(motion.level) *
                         decayOver(qdxContractionBound(motion.checked), 0.5 / static_cast<double>(step)));
        motion.level = static_cast<float>(level);
        const bool held = guarded && !motion.topRate;
        const bool heldAtTopRate = guarded && motion.topRate;
        const double ratio = held ? kGuardedLiftedRatio : heldAtTopRate ? kTopRateGuardedLiftedRatio : kPathLiftedRatio;
        liftedOnPath = direct > ratio * level + (heldAtTopRate ? kTopRateGuardedWatchFloor : kWatchFloor);
    }
    // What the last call showed where it was watched: the direct form's state against the moving realization's, both
    // in the coordinates of the set the last call ended at. The two get the same input, so what the direct form holds
    // over the moving realization is what the motion lifted it by, and it dies away as the filter decays.
    // A state with nothing in it (a clear, the bypass) holds nothing a motion lifted, nor anything a jump could lift.
    const bool empty = bq.state[0] == 0.0f && bq.state[1] == 0.0f;
    const double samples = 1.0 / static_cast<double>(step);
    bool takeOver = liftedOnPath;
    bool converged = true;
    if (motion.mode == Mode::watched && !onPath) {
        const double direct0 = motion.toState[0] * bq.state[0] + motion.toState[1] * bq.state[1];
        const double direct1 = motion.toState[2] * bq.state[0] + motion.toState[3] * bq.state[1];
        const double shadow0 = motion.shadow[0];
        const double shadow1 = motion.shadow[1];
        const double beside = std::sqrt(shadow0 * shadow0 + shadow1 * shadow1);
        const double apart0 = direct0 - shadow0;
        const double apart1 = direct1 - shadow1;
        const double apart = std::sqrt(apart0 * apart0 + apart1 * apart1);
        if (motion.quick) {
            const double direct = std::sqrt(direct0 * direct0 + direct1 * direct1);
            takeOver = direct > kQuickWatchRatio * beside + kWatchFloor;
        } else {
            // What the motion lifted against what the moving realization has held lately (its longest state, less
            // the filter's decay since), not against its state at this moment: that passes near zero now and then
            // (a transient of the input against the ringing), while what was lifted stays.
            const double level = std::max(beside, static_cast<double>(motion.level) *
                                                      decayOver(qdxContractionBound(motion.checked), samples * 0.5));
            motion.level = static_cast<float>(level);
            takeOver = apart > kLiftedRatio * level + kWatchFloor;
        }
        converged = empty || apart <= kConverged * beside + kConvergedFloor;
    }
    const auto leave = [&] {
        if (motion.mode == Mode::moving)
            mapPair(bq.state, motion.toDirect);
        motion.mode = Mode::standing;
    };
    // Holds the moving realization for a call the coefficients stand. Where it runs alone, at the set they stand at:
    // that set may lie a few float steps from the end the last call's glide was realized for (the glide rounds on the
    // way, and above 48 kHz a set-up takes targets that near at once). Where the poles lie that near the unit circle
    // (a low notch or allpass above 48 kHz), those steps part the poles from the zeros, and the realization of the
    // glide's end would answer the input as another filter altogether. The state stays as it is (the matrix moves a
    // little, as in any glide). Beside the direct form (watched), it stays at the glide's end, as the watch was made.
    const auto holdAtEnd = [&] {
        if (onPath && motion.mode == Mode::moving) {
            // On the path: at the design the coefficients are rounded from.
            standAtDesign(motion, bq.leak);
        } else if (motion.mode == Mode::moving && std::memcmp(bq.coeff, motion.endCoeff, sizeof bq.coeff) != 0) {
            QDX_FilterLyapunov set;
            float target[8];
            double toState[4];
            double toDirect[4];
            if (qdxFilterLyapunov(bq.coeff, bq.leak, &set) &&
                qdxMovingRealization(bq.coeff, bq.leak, target, toState, toDirect, nullptr, &set)) {
                std::memcpy(motion.end, target, sizeof motion.end);
                std::memcpy(motion.endCoeff, bq.coeff, sizeof motion.endCoeff);
                std::memcpy(motion.toState, toState, sizeof toState);
                std::memcpy(motion.toDirect, toDirect, sizeof toDirect);
                keepChecked(motion, set, bq.coeff, false);
            }
        }
        std::memcpy(motion.value, motion.end, sizeof motion.value);
        std::memset(motion.decrement, 0, sizeof motion.decrement);
    };
    // The direct form moves where its coefficients glide this call, or where they jumped to another set since the
    // last call (a set-up above 48 kHz takes targets near its coefficients at once, so a slow motion there moves
    // by jumps); a jump is taken up as a glide from the last set over this call.
    const bool glides = !qdxCoefficientsStand(bq.coeff, bq.decrement) && step > 1e-5f;
    // The end a glide was checked for is computed exactly, where the glide itself rounds on the way: the first call
    // the coefficients stand after it takes that rounding as no jump, and keeps the set they stand at.
    const bool jumped = !glides && step > 1e-5f && motion.checkedValid &&
                        (motion.checkedGlided ? !sameSet(bq.coeff, motion.checkedCoeff, samples)
                                              : std::memcmp(bq.coeff, motion.checkedCoeff, sizeof bq.coeff) != 0);
    if (!glides && !jumped && motion.checkedGlided) {
        // The record stays that of the glide's end.
        std::memcpy(motion.checkedCoeff, bq.coeff, sizeof motion.checkedCoeff);
        motion.checkedGlided = 0;
    }
    // A filter that stands where it was kept, with nothing watched or taken over: nothing more to do.
    if (!glides && !jumped && motion.mode == Mode::standing && motion.checkedValid)
        return;
    if (!glides && (!jumped || (empty && motion.mode != Mode::moving))) {
        // The coefficients stand. A filter the moving realization took over from stays with it until what the
        // direct form held over it has died away; a watched one stays watched until the two agree.
        const bool atEnd =
            !jumped && motion.realized && motion.checkedValid && sameSet(bq.coeff, motion.endCoeff, samples);
        if (atEnd && motion.mode == Mode::moving && !empty) {
            motion.remaining *= static_cast<float>(decayOver(qdxContractionBound(motion.checked), samples * 0.5));
            if (motion.remaining > kTakenOverLeft) {
                holdAtEnd();
                return;
            }
        } else if (atEnd && motion.mode == Mode::watched && (onPath ? takeOver : !converged)) {
            if (takeOver) {
                mapPair(bq.state, motion.toState);
                motion.mode = Mode::moving;
                motion.remaining = 1.0f;
            }
            holdAtEnd();
            return;
        }
        leave();
        // The set the filter stands at is kept (the first one, or where it jumped with an empty state), so that a
        // jump from it is seen.
        QDX_FilterLyapunov set;
        if ((!motion.checkedValid || jumped) && step > 1e-5f && qdxFilterLyapunov(bq.coeff, bq.leak, &set)) {
            keepChecked(motion, set, bq.coeff, false);
        }
        return;
    }
    // Where the motion starts and ends.
    float from[5];
    float end[5];
    if (glides) {
        std::memcpy(from, bq.coeff, sizeof from);
        glideEnd(bq, samples, end);
    } else {
        std::memcpy(from, motion.checkedCoeff, sizeof from);
        std::memcpy(end, bq.coeff, sizeof end);
    }
    // A glide that can lift nothing, the usual case of filters that are neither resonant nor low, needs no
    // realization: first in single precision where the sets allow it, then from the Lyapunov records alone (the
    // start's kept from the last call where the glide goes on from its end).
    const uint32_t whole = wholePower(samples * 0.5);
    if (motion.mode == Mode::standing && whole != 0u) {
        const __m128 leak = _mm_set1_ps(bq.leak);
        const float* const kept[4] = {motion.quickSet, motion.quickSet, motion.quickSet, motion.quickSet};
        QuickEnds ends;
        if (quickClears4(_mm_set1_ps(from[3]), _mm_set1_ps(from[4]), _mm_set1_ps(end[3]), _mm_set1_ps(end[4]), leak,
                         whole, wholePower(samples), samples, quickSets(kept), ends) &
            1) {
            clearedQuickly(motion, end, bq.leak, glides, ends, 0);
            return;
        }
    }
    QDX_FilterLyapunov endSet;
    QDX_FilterLyapunov startSet;
    const bool startKept = motion.checkedValid && sameSet(from, motion.checkedCoeff, samples) && qdxCheckedRecord(motion);
    if (!qdxFilterLyapunov(end, bq.leak, &endSet) ||
        (!startKept && !qdxFilterLyapunov(from, bq.leak, &startSet))) [[unlikely]] {
        // No stable set at an end (the setters make none): the direct form glides as it always has.
        leave();
        motion.checkedValid = 0;
        return;
    }
    // The filter's own decay over the call: how much of a state's length the larger of the two ends' contraction
    // factors leaves after the call's samples (a bound at least as large, qdxContractionBound).
    const QDX_FilterLyapunov& startKeptOrMade = startKept ? motion.checked : startSet;
    const double decay =
        decayOver(std::max(qdxContractionBound(startKeptOrMade), qdxContractionBound(endSet)), samples * 0.5);
    // A glide that cannot lift the direct form: the contraction factors' powers tell first, else the sets' own decay
    // over the call.
    bool unwatched = false;
    if (motion.mode != Mode::moving && !takeOver && converged) {
        // (qdxStretchBound bounds the stretch's square.)
        const double squaredStretch = qdxStretchBound(startKeptOrMade, endSet);
        unwatched = squaredStretch <= kLargestUnwatchedStretch * kLargestUnwatchedStretch &&
                    (squaredStretch * decay <= kUnwatchedGrowth ||
                     squaredStretch * std::max(ownDecay(from, startKeptOrMade, samples, decay),
                                               ownDecay(end, endSet, samples, decay)) <=
                         kUnwatchedGrowth);
    }
    if (startKept && !unwatched)
        startSet = motion.checked;
    keepChecked(motion, endSet, end, glides);
    if (onPath && !unwatched) {
        takeUpPath(bq, motion, step, from, startSet, decay, takeOver, guarded && motion.topRate);
        return;
    }
    if (unwatched) {
        // The direct form glides alone.
        motion.mode = Mode::standing;
        return;
    }
    // The moving realizations at the two ends. The start's is the last call's end wherever the moving realization
    // runs (its state is in those coordinates) or the glide goes on from it.
    float target[8];
    double toState[4];
    double toDirect[4];
    if (!qdxMovingRealization(end, bq.leak, target, toState, toDirect, nullptr, &endSet)) [[unlikely]] {
        leave();
        return;
    }
    float start[8];
    double startToState[4];
    double startToDirect[4];
    const bool kept = motion.mode != Mode::standing || (motion.realized && sameSet(from, motion.endCoeff, samples));
    if (!glideStart(motion, kept, from, bq.leak, startSet, start, startToState, startToDirect)) [[unlikely]] {
        leave();
        return;
    }
    const double stretch = stretchOf(toState, startToDirect);
    if (motion.mode == Mode::moving) {
        // Goes on as it is while the motion is quick. Over calls that stand or move slowly, what it took over dies
        // away with the filter's own decay, and then the direct form takes up the motion again, watched from here.
        if (stretch > kQuickStretch) {
            motion.remaining = 1.0f;
        } else {
            motion.remaining *= static_cast<float>(decay);
            if (motion.remaining <= kTakenOverLeft) {
                motion.shadow[0] = bq.state[0];
                motion.shadow[1] = bq.state[1];
                mapPair(bq.state, startToDirect);
                motion.mode = Mode::watched;
                motion.quick = 0;
                motion.level = 0.0f;
            }
        }
    } else if (takeOver || (stretch > kLargestWatchedStretch &&
                            (stretch > kLargestUnwatchedStretch || decay > kQuickDecay))) {
        mapPair(bq.state, startToState);
        motion.mode = Mode::moving;
        motion.remaining = 1.0f;
    } else {
        if (motion.mode != Mode::watched) {
            // Watched anew, from the direct form's state.
            motion.shadow[0] = bq.state[0];
            motion.shadow[1] = bq.state[1];
            mapPair(motion.shadow, startToState);
            motion.quick = 0;
            motion.level = 0.0f;
        }
        motion.mode = Mode::watched;
        motion.quick |= stretch > kQuickStretch;
    }
    for (int k = 0; k < 8; ++k) {
        const float decrement = (start[k] - target[k]) * step;
        motion.value[k] = start[k];
        motion.decrement[k] = qdxIsBadFloat(decrement) ? 0.0f : decrement;
        motion.end[k] = target[k];
    }
    std::memcpy(motion.endCoeff, end, sizeof end);
    motion.realized = 1;
    qdxFlush(motion.shadow[0]);
    qdxFlush(motion.shadow[1]);
    std::memcpy(motion.toState, toState, sizeof toState);
    std::memcpy(motion.toDirect, toDirect, sizeof toDirect);
}


namespace {

// Each line's moving realization taken up or left after its set-up. The usual case of a modulated filter, a glide
// with nothing watched, is decided for the four lines at once, as qdxPrepareFilterMotion decides it: first in single
// precision (quickClears4), then, where the glide goes on from the kept set, in double precision two lines at a time.
// Where either clears the glide, the direct form glides alone; every other line takes qdxPrepareFilterMotion.
} // namespace

void qdxPrepareFilterMotions4(QDX_LineVoice* const lines[4], float step, bool onPath, unsigned guarded) noexcept
{
    const double samples = 1.0 / static_cast<double>(step);
    const uint32_t whole = wholePower(samples * 0.5);
    const uint32_t wholeCall = wholePower(samples);
    unsigned gliding = 0;
    unsigned quickly = 0;
    unsigned candidates = 0;
    alignas(16) float end[4][8];
    alignas(16) double a1[4];
    alignas(16) double a2[4];
    alignas(16) double leak[4];
    if (step > 1e-5f && whole != 0u && wholeCall != 0u) {
        // Each line's a1 and a2 at the start and at the end of its glide, a row each (the end's as glideEnd
        // computes it; where a line does not glide, its lanes' outcome is not read).
        __m128 poles[4];
        const float* kept[4];
        const __m128d times = _mm_set1_pd(samples);
        for (int k = 0; k < 4; ++k) {
            const QDX_Biquad& bq = lines[k]->filter;
            const QDX_FilterMotion& motion = lines[k]->filterMotion;
            const __m128 start = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bq.coeff + 3)));
            const __m128 decrement =
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bq.decrement + 3)));
            poles[k] = _mm_movelh_ps(
                start, _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtps_pd(start), _mm_mul_pd(_mm_cvtps_pd(decrement), times))));
            kept[k] = motion.quickSet;
            if (motion.mode != QDX_FilterMotion::standing || qdxCoefficientsStand(bq.coeff, bq.decrement))
                continue;
            glideEnd(bq, samples, end[k]);
            gliding |= 1u << k;
        }
        if (gliding != 0u) {
            // The single-precision check first, on a1 and a2 of the starts and ends in lanes.
            __m128 startA1 = poles[0];
            __m128 startA2 = poles[1];
            __m128 endA1 = poles[2];
            __m128 endA2 = poles[3];
            _MM_TRANSPOSE4_PS(startA1, startA2, endA1, endA2);
            const __m128 leaks = _mm_setr_ps(lines[0]->filter.leak, lines[1]->filter.leak, lines[2]->filter.leak,
                                             lines[3]->filter.leak);
            QuickEnds ends;
            quickly = static_cast<unsigned>(quickClears4(startA1, startA2, endA1, endA2, leaks, whole,
                                                         wholeCall, samples, quickSets(kept), ends)) &
                      gliding;
            for (int k = 0; k < 4; ++k) {
                if (!(gliding & 1u << k))
                    continue;
                QDX_FilterMotion& motion = lines[k]->filterMotion;
                const QDX_Biquad& bq = lines[k]->filter;
                if (quickly & 1u << k) {
                    clearedQuickly(motion, end[k], bq.leak, true, ends, k);
                    continue;
                }
                // Then in double precision where the glide goes on from the kept set.
                if (!motion.checkedValid || !sameSet(bq.coeff, motion.checkedCoeff, samples) || !qdxCheckedRecord(motion))
                    continue;
                a1[k] = end[k][3];
                a2[k] = end[k][4];
                leak[k] = bq.leak;
                candidates |= 1u << k;
            }
        }
    }
    if (candidates != 0u) {
        for (int k = 0; k < 4; ++k)
            if (!(candidates & 1u << k)) {
                a1[k] = 0.0;
                a2[k] = 0.0;
                leak[k] = 1.0;
            }
        unsigned cleared = 0;
        for (int pair = 0; pair < 2; ++pair) {
            if ((candidates >> 2 * pair & 3u) == 0u)
                continue;
            LyapunovPair to;
            __m128d radius;
            const __m128d valid = lyapunovLanes(_mm_load_pd(a1 + 2 * pair), _mm_load_pd(a2 + 2 * pair),
                                                _mm_load_pd(leak + 2 * pair), to, radius);
            const LyapunovPair from =
                pairOf(lines[2 * pair]->filterMotion.checked, lines[2 * pair + 1]->filterMotion.checked);
            // decayOver(std::max(start's, end's), samples / 2), by the same squarings.
            const __m128d decay = powerLanes(_mm_max_pd(to.contraction, from.contraction), whole);
            const __m128d stretch = stretchLanes(from, to);
            const __m128d bounded = _mm_and_pd(
                valid, _mm_cmple_pd(stretch, _mm_set1_pd(kLargestUnwatchedStretch * kLargestUnwatchedStretch)));
            const __m128d clears =
                _mm_and_pd(bounded, _mm_cmple_pd(_mm_mul_pd(stretch, decay), _mm_set1_pd(kUnwatchedGrowth)));
            unsigned mask = static_cast<unsigned>(_mm_movemask_pd(clears)) << 2 * pair & candidates;
            // Those the contraction factors do not clear: the sets' own decay over the call.
            const unsigned undecided =
                (static_cast<unsigned>(_mm_movemask_pd(bounded)) << 2 * pair & candidates) & ~mask;
            if ((mask | undecided) == 0u)
                continue;
            alignas(16) double stretches[2];
            alignas(16) double decays[2];
            _mm_store_pd(stretches, stretch);
            _mm_store_pd(decays, decay);
            for (int half = 0; half < 2; ++half) {
                const int k = 2 * pair + half;
                if (!((mask | undecided) & 1u << k))
                    continue;
                const QDX_FilterLyapunov endSet = halfOf(to, half);
                QDX_FilterMotion& motion = lines[k]->filterMotion;
                if ((undecided & 1u << k) &&
                    stretches[half] * ownDecayPair(lines[k]->filter.coeff, motion.checked, end[k], endSet, wholeCall,
                                                   decays[half]) >
                        kUnwatchedGrowth)
                    continue;
                keepChecked(motion, endSet, end[k], true);
                cleared |= 1u << k;
            }
        }
        candidates = cleared;
    }
    for (int k = 0; k < 4; ++k)
        if (!((candidates | quickly) & 1u << k))
            qdxPrepareFilterMotion(lines[k]->filter, lines[k]->filterMotion, step, onPath, guarded >> k & 1u);
}

