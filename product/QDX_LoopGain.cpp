#include "product/QDX_LoopGain.h"

#include "product/QDX_EffectSlot.h"
#include "product/QDX_LineFilter.h"
#include "product/QDX_ParamWord.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle as a quadratic in u = 1 - cos w (0 at DC, 2 at half the rate):
// p[0] + p[1] u + p[2] u^2. Taken about DC, so the low cutoffs whose poles lie within a hair of z = 1 keep their
// precision: p[0] is the square of the sum, not a difference of terms near 4.
void squaredResponse(double b0, double b1, double b2, double p[3])
{
    const double sum = b0 + b1 + b2;
    p[0] = sum * sum;
    p[1] = -2.0 * b1 * (b0 + b2) - 8.0 * b0 * b2;
    p[2] = 4.0 * b0 * b2;
}

double atU(const double p[3], double u) { return p[0] + (p[1] + p[2] * u) * u; }

// The largest singular value of a: the square root of the largest eigenvalue of a^T a, found by Jacobi rotations
// (a 4 x 4 symmetric matrix is diagonal to double precision within a few sweeps), and lifted by what is left off the
// diagonal, which bounds its error from above (Gershgorin).
double largestSingularValue(const float a[4][4])
{
    double b[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double dot = 0.0;
            for (int m = 0; m < 4; ++m)
                dot += static_cast<double>(a[m][r]) * a[m][c];
            b[r][c] = dot;
        }
    for (int sweep = 0; sweep < 8; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q)
                off += b[p][q] * b[p][q];
        if (off < 1e-30)
            break;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                if (b[p][q] == 0.0)
                    continue;
                const double theta = (b[q][q] - b[p][p]) / (2.0 * b[p][q]);
                const double t = std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double sn = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double bkp = b[k][p];
                    const double bkq = b[k][q];
                    b[k][p] = c * bkp - sn * bkq;
                    b[k][q] = sn * bkp + c * bkq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double bpk = b[p][k];
                    const double bqk = b[q][k];
                    b[p][k] = c * bpk - sn * bqk;
                    b[q][k] = sn * bpk + c * bqk;
                }
            }
    }
    double most = 0.0;
    for (int r = 0; r < 4; ++r) {
        double row = b[r][r];
        for (int c = 0; c < 4; ++c)
            if (c != r)
                row += std::fabs(b[r][c]);
        most = std::max(most, row);
    }
    return std::sqrt(std::max(most, 0.0));
}

} // namespace

namespace {

// The largest gain of the biquad of the (double) coefficients c with the leak l (as qdxBiquadPeak), or infinity.
double biquadPeakAt(const double c[5], double l)
{
    // With the leak l on the first state the filter is (b0 + l b1 z^-1 + l b2 z^-2) / (1 + l a1 z^-1 + l a2 z^-2).
    // Each product of two floats is exact in double.
    const double a1 = l * c[3];
    const double a2 = l * c[4];
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2. Anything else (and anything not a number) has no
    // finite peak.
    if (!(std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2) ||
        !(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])))
        return std::numeric_limits<double>::infinity();
    double n[3], d[3];
    squaredResponse(c[0], l * c[1], l * c[2], n);
    squaredResponse(1.0, a1, a2, d);
    // The stationary points of n / d: (n' d - n d') = q2 u^2 + q1 u + q0 = 0 (the cubic terms cancel).
    const double q2 = n[2] * d[1] - n[1] * d[2];
    const double q1 = 2.0 * (n[2] * d[0] - n[0] * d[2]);
    const double q0 = n[1] * d[0] - n[0] * d[1];
    // The largest n / d of the candidates, kept as a fraction (one division at the end).
    double mostNum = 0.0;
    double mostDen = 1.0;
    const auto consider = [&](double u) {
        if (u >= 0.0 && u <= 2.0) {
            const double den = atU(d, u);
            const double num = atU(n, u);
            if (den > 0.0 && num * mostDen > mostNum * den) {
                mostNum = num;
                mostDen = den;
            }
        }
    };
    consider(0.0);
    consider(2.0);
    if (q2 != 0.0) {
        const double disc = q1 * q1 - 4.0 * q2 * q0;
        if (disc >= 0.0) {
            // The two roots without cancellation.
            const double r = -0.5 * (q1 + std::copysign(std::sqrt(disc), q1));
            consider(r / q2);
            if (r != 0.0)
                consider(q0 / r);
        }
    } else if (q1 != 0.0) {
        consider(-q0 / q1);
    }
    const double peak = std::sqrt(mostNum / mostDen);
    return std::isfinite(peak) ? peak : std::numeric_limits<double>::infinity();
}

// The smallest |1 + a1 z^-1 + a2 z^-2| on the unit circle (its square is a quadratic in u = 1 - cos w on [0, 2]).
double smallestDenominator(double a1, double a2)
{
    double d[3];
    squaredResponse(1.0, a1, a2, d);
    double least = std::min(atU(d, 0.0), atU(d, 2.0));
    if (d[2] > 0.0) {
        const double vertex = -d[1] / (2.0 * d[2]);
        if (vertex > 0.0 && vertex < 2.0)
            least = std::min(least, atU(d, vertex));
    }
    return std::sqrt(std::max(least, 0.0));
}

// The float step (unit in the last place) of a float of magnitude up to x (x below the largest float): the step of
// the binade of x as a float, rounded up.
double floatStepAt(double x)
{
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(x)) & 0x7F800000u;
    // 2^(e - 127 - 23) for the biased exponent e; the smallest binades share the denormals' step.
    return bits > (23u << 23) ? static_cast<double>(std::bit_cast<float>(bits - (23u << 23))) : 0x1p-149;
}

// Where a value that moves by `decrement` each of `samples` steps (value -= decrement, rounded to float each
// time) can lie: within spread of middle. Each rounded step moves it by at most |decrement| plus half a float
// step, and never by more than twice |decrement| (a step smaller than half a float step moves nothing or one
// float step of a lower binade).
void pathOf(float value, float decrement, int samples, double& middle, double& spread)
{
    if (value - decrement == value) {
        // Too small a step to move it: it stays where it is (a glide's rounding left over).
        middle = value;
        spread = 0.0;
        return;
    }
    const double d = decrement;
    const double far = std::fabs(static_cast<double>(value)) + 2.0 * samples * std::fabs(d);
    const double step = std::fabs(d) + std::min(std::fabs(d), 0.5 * floatStepAt(far));
    spread = 0.5 * samples * step;
    middle = value - std::copysign(spread, d);
}

// An upper bound taken up by a hair, so that its rounding to float never falls below it.
float roundedUp(double x)
{
    return std::isfinite(x) && x < 1e30 ? static_cast<float>(x * (1.0 + 1e-6)) : kInfinity;
}

} // namespace

float qdxBiquadPeak(const float coeff[5], float leak) noexcept
{
    const double c[5] = {coeff[0], coeff[1], coeff[2], coeff[3], coeff[4]};
    const double peak = biquadPeakAt(c, leak);
    return std::isfinite(peak) ? static_cast<float>(peak) : kInfinity;
}

float qdxGlidingBiquadPeak(const float coeff[5], const float decrement[5], float leak, int samples) noexcept
{
    if (qdxCoefficientsStand(coeff, decrement))
        return qdxBiquadPeak(coeff, leak);
    // Every set of coefficients the glide passes lies within spread of the middle ones m. Written as the filter of
    // m plus what the differences add at each step (e0 = db0 x into the output, e1 = db1 x - da1 y into the first
    // state, e2 = db2 x - da2 y into the second), y = H_m x + (e0 + l z^-1 e1 + l z^-2 e2) / D_m, so
    // |y| <= P |x| + M (bx |x| + by |y|) with P the peak of H_m, M = 1 / min |D_m|, bx = s0 + l (s1 + s2),
    // by = l (s3 + s4): |y| <= (P + M bx) / (1 - M by) |x|, for the frozen filters along the way and for the
    // motion itself.
    double middle[5];
    double spread[5];
    for (int c = 0; c < 5; ++c)
        pathOf(coeff[c], decrement[c], samples, middle[c], spread[c]);
    const double l = leak;
    const double least = smallestDenominator(l * middle[3], l * middle[4]);
    const double by = l * (spread[3] + spread[4]);
    // Past bounding (most sweeps of a resonant or low filter) before its peak is looked for.
    if (!(least > by))
        return kInfinity;
    const double peak = biquadPeakAt(middle, l);
    const double m = 1.0 / least;
    const double bx = spread[0] + l * (spread[1] + spread[2]);
    return std::isfinite(peak) ? roundedUp((peak + m * bx) / (1.0 - m * by)) : kInfinity;
}

float qdxEffectPeak(int effect, const QDX_EffectSlot& slot, const QDX_EffectSlotParams& params, int samples) noexcept
{
    switch (effect) {
    case 1:
        // The clip's slope is 1 at most (at 0), the drive before it and 0.5 * 0.80186 after it; its ceiling holds
        // whatever that lifts beyond 1.
        return std::min(1.0f, (1.2471f + 0.08f * slot.softClipAmount) * 0.40093f);
    case 3: {
        // Four allpass stages with feedback k round them: 1 / (1 - |k|) at most, for the feedback now and the
        // one the ramp heads for.
        const float k = std::max(std::fabs(slot.phaserFeedback), std::fabs(qdxLoadParam(params.phaseFeedback) * 0.0089f));
        if (slot.phaserCoeff + slot.phaserCoeffInc == slot.phaserCoeff)
            return k < 1.0f ? 1.0f / (1.0f - k) : kInfinity;
        // A stage whose coefficient t moves within spread of t0: y = A_t0 v + e / (1 + t0 z^-1) with
        // e = (t - t0) (v - y z^-1), so |y| <= g |v|, g = (1 + M spread) / (1 - M spread), M = 1 / (1 - |t0|);
        // four of them inside the feedback: g^4 / (1 - |k| g^4).
        double middle;
        double spread;
        pathOf(slot.phaserCoeff, -slot.phaserCoeffInc, samples, middle, spread);
        const double room = 1.0 - std::fabs(middle);
        if (!(room > spread))
            return kInfinity;
        const double stage = (room + spread) / (room - spread);
        const double stages = stage * stage * stage * stage;
        const double loop = 1.0 - k * stages;
        return loop > 0.0 ? roundedUp(stages / loop) : kInfinity;
    }
    case 4:
        // The quarter-rate carrier moves the input by a quarter of the rate up (the sine and cosine paths, one
        // complex signal) before the halfband H, then the oscillator moves it back with the shift, and twice the
        // real part is kept: out = z e^-ip + conj(z) e^ip with z = H(x e^(i pi n / 2)). z carries x through
        // H(w + pi/2) and conj(z) through H(w - pi/2), half a rate apart; H is the half sum of two allpass branches,
        // so |H(w)|^2 + |H(w + pi)|^2 = 1 and |z|^2 + |conj(z)|^2 = |x|^2 for a real x: |out| <= |z| + |conj(z)|
        // <= sqrt(2) |x|, whatever the shift and its motion. Reached where both images meet in the transition
        // band in phase: a tone near 0 Hz shifted by nearly nothing.
        return qdxSideBandPeak;
    case 5: {
        // The low-pass and high-pass of one pole each: at most 1 while they stand, bounded along their glides
        // (over what is left of the call) while they move.
        const float* const lowDecrement = slot.lowpass.decrement;
        const float* const highDecrement = slot.highpass.decrement;
        if (qdxCoefficientsStand(slot.lowpass.coeff, lowDecrement) &&
            qdxCoefficientsStand(slot.highpass.coeff, highDecrement))
            return 1.0f;
        const float low = qdxGlidingBiquadPeak(slot.lowpass.coeff, lowDecrement, slot.lowpass.leak, samples);
        const float high = qdxGlidingBiquadPeak(slot.highpass.coeff, highDecrement, slot.highpass.leak, samples);
        return low * high;
    }
    default: return 1.0f;
    }
}

int qdxGrowingLoops(const float gain[4][4], float limit) noexcept
{
    // Every group's spectral radius is at most the largest row sum of |gain| and at most the largest column sum:
    // where either stays within the limit, no loop grows (most settings end here).
    float rowMost = 0.0f;
    float columnMost = 0.0f;
    bool numbers = true;
    for (int r = 0; r < 4; ++r) {
        const float row = std::fabs(gain[r][0]) + std::fabs(gain[r][1]) + std::fabs(gain[r][2]) + std::fabs(gain[r][3]);
        const float column =
            std::fabs(gain[0][r]) + std::fabs(gain[1][r]) + std::fabs(gain[2][r]) + std::fabs(gain[3][r]);
        numbers = numbers && std::isfinite(row) && std::isfinite(column);
        rowMost = std::max(rowMost, row);
        columnMost = std::max(columnMost, column);
    }
    if (numbers && std::min(rowMost, columnMost) <= limit)
        return 0;
    // Which line reaches which (through any number of passes): the loops are the groups that reach each other.
    // reach[k] bit j: line k gets something of line j.
    int reach[4];
    for (int k = 0; k < 4; ++k) {
        int row = 0;
        for (int j = 3; j >= 0; --j)
            row = row << 1 | (gain[k][j] != 0.0f ? 1 : 0); // a value that is not a number is a path too
        reach[k] = row;
    }
    for (int m = 0; m < 4; ++m)
        for (int k = 0; k < 4; ++k)
            if (reach[k] >> m & 1)
                reach[k] |= reach[m];
    int growing = 0;
    int seen = 0;
    for (int k = 0; k < 4; ++k) {
        if (seen >> k & 1)
            continue;
        seen |= 1 << k;
        if (!(reach[k] >> k & 1))
            continue; // on no loop: what passes through it comes from elsewhere
        int group = 0;
        for (int j = 0; j < 4; ++j)
            if ((reach[k] >> j & 1) && (reach[j] >> k & 1))
                group |= 1 << j;
        seen |= group;
        if (group == 1 << k) {
            // A line on a loop of its own: its gain is the bound.
            if (!(std::fabs(gain[k][k]) <= limit))
                growing |= group;
            continue;
        }
        const auto in = [&](int j) { return (group >> j & 1) != 0; };
        float a[4][4] = {};
        bool broken = false;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (in(r) && in(c)) {
                    a[r][c] = gain[r][c];
                    broken = broken || !std::isfinite(gain[r][c]);
                }
        if (broken) {
            growing |= group;
            continue;
        }
        // The spectral radius is at most the largest row sum of |a| and the largest column sum: most groups end here.
        // It is at least the smallest row sum of the group (whose lines all reach each other), and the largest
        // singular value at least the largest entry: where both pass the limit, so does the bound.
        double rowMost = 0.0;
        double columnMost = 0.0;
        double rowLeast = std::numeric_limits<double>::infinity();
        double entryMost = 0.0;
        for (int r = 0; r < 4; ++r) {
            double row = 0.0;
            double column = 0.0;
            for (int c = 0; c < 4; ++c) {
                row += std::fabs(static_cast<double>(a[r][c]));
                column += std::fabs(static_cast<double>(a[c][r]));
                entryMost = std::max(entryMost, std::fabs(static_cast<double>(a[r][c])));
            }
            rowMost = std::max(rowMost, row);
            columnMost = std::max(columnMost, column);
            if (in(r))
                rowLeast = std::min(rowLeast, row);
        }
        if (std::min(rowMost, columnMost) <= limit)
            continue;
        if (rowLeast > limit && entryMost > limit) {
            growing |= group;
            continue;
        }
        // The spectral radius of |a| from above (Collatz-Wielandt): max (|a| x)_r / x_r for the positive x that
        // the power iteration of |a| + I (which converges also where |a| is a cycle) comes to; from below, the
        // smallest such ratio. Along the iteration the first never rises and the second never falls, so the
        // iteration ends where either settles which side of the limit the radius lies (the largest singular value
        // at least the largest length of a row or a column of a).
        double sigmaLeast = 0.0;
        for (int r = 0; r < 4; ++r) {
            double row = 0.0;
            double column = 0.0;
            for (int c = 0; c < 4; ++c) {
                row += static_cast<double>(a[r][c]) * a[r][c];
                column += static_cast<double>(a[c][r]) * a[c][r];
            }
            sigmaLeast = std::max(sigmaLeast, std::max(row, column));
        }
        sigmaLeast = std::sqrt(sigmaLeast);
        double x[4] = {1.0, 1.0, 1.0, 1.0};
        double ax[4] = {};
        const auto ratios = [&](double& most, double& least) {
            most = 0.0;
            least = std::numeric_limits<double>::infinity();
            for (int r = 0; r < 4; ++r) {
                ax[r] = 0.0;
                for (int c = 0; c < 4; ++c)
                    ax[r] += std::fabs(static_cast<double>(a[r][c])) * x[c];
                if (!in(r))
                    continue;
                const double ratio = x[r] > 0.0 ? ax[r] / x[r] : std::numeric_limits<double>::infinity();
                most = std::max(most, ratio);
                least = std::min(least, ratio);
            }
        };
        double radius = 0.0;
        double radiusLeast = 0.0;
        bool settled = false;
        for (int step = 0; step < 24 && !settled; ++step) {
            ratios(radius, radiusLeast);
            if (radius <= limit) {
                settled = true; // cannot grow
            } else if (radiusLeast > limit && sigmaLeast > limit) {
                growing |= group;
                settled = true;
            } else {
                double largest = 0.0;
                for (int r = 0; r < 4; ++r)
                    largest = std::max(largest, x[r] + ax[r]);
                for (int r = 0; r < 4; ++r)
                    x[r] = in(r) ? (x[r] + ax[r]) / largest : 0.0;
            }
        }
        if (settled)
            continue;
        ratios(radius, radiusLeast);
        const double bound = std::min(radius, largestSingularValue(a));
        if (!(bound <= limit))
            growing |= group;
    }
    return growing;
}
