#include "product/QDX_LoopGain.h"

#include "product/QDX_EffectSlot.h"
#include "product/QDX_LineFilter.h"
#include "product/QDX_ParamWord.h"

#include <algorithm>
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

float qdxBiquadPeak(const float coeff[5], float leak) noexcept
{
    // With the leak l on the first state the filter is (b0 + l b1 z^-1 + l b2 z^-2) / (1 + l a1 z^-1 + l a2 z^-2).
    // Each product of two floats is exact in double.
    const double l = leak;
    const double a1 = l * coeff[3];
    const double a2 = l * coeff[4];
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2. Anything else (and anything not a number) has no
    // finite peak.
    if (!(std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2) ||
        !(std::isfinite(coeff[0]) && std::isfinite(coeff[1]) && std::isfinite(coeff[2])))
        return kInfinity;
    double n[3], d[3];
    squaredResponse(coeff[0], l * coeff[1], l * coeff[2], n);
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
    return std::isfinite(peak) ? static_cast<float>(peak) : kInfinity;
}

float qdxEffectPeak(int effect, const QDX_EffectSlot& slot, const QDX_EffectSlotParams& params) noexcept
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
        return k < 1.0f ? 1.0f / (1.0f - k) : kInfinity;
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
    bool reach[4][4];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            reach[k][j] = gain[k][j] != 0.0f; // a value that is not a number is a path too
    for (int m = 0; m < 4; ++m)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                reach[k][j] = reach[k][j] || (reach[k][m] && reach[m][j]);
    int growing = 0;
    int seen = 0;
    for (int k = 0; k < 4; ++k) {
        if (seen >> k & 1)
            continue;
        seen |= 1 << k;
        if (!reach[k][k])
            continue; // on no loop: what passes through it comes from elsewhere
        int group = 0;
        for (int j = 0; j < 4; ++j)
            if (reach[k][j] && reach[j][k])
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
        double rowMost = 0.0;
        double columnMost = 0.0;
        for (int r = 0; r < 4; ++r) {
            double row = 0.0;
            double column = 0.0;
            for (int c = 0; c < 4; ++c) {
                row += std::fabs(static_cast<double>(a[r][c]));
                column += std::fabs(static_cast<double>(a[c][r]));
            }
            rowMost = std::max(rowMost, row);
            columnMost = std::max(columnMost, column);
        }
        if (std::min(rowMost, columnMost) <= limit)
            continue;
        // The spectral radius of |a| from above (Collatz-Wielandt): max (|a| x)_r / x_r for the positive x that
        // the power iteration of |a| + I (which converges also where |a| is a cycle) comes to.
        double x[4] = {1.0, 1.0, 1.0, 1.0};
        double ax[4] = {};
        for (int step = 0; step < 24; ++step) {
            double largest = 0.0;
            for (int r = 0; r < 4; ++r) {
                ax[r] = 0.0;
                for (int c = 0; c < 4; ++c)
                    ax[r] += std::fabs(static_cast<double>(a[r][c])) * x[c];
            }
            for (int r = 0; r < 4; ++r)
                largest = std::max(largest, x[r] + ax[r]);
            for (int r = 0; r < 4; ++r)
                x[r] = in(r) ? (x[r] + ax[r]) / largest : 0.0;
        }
        double radius = 0.0;
        for (int r = 0; r < 4; ++r) {
            if (!in(r))
                continue;
            double sum = 0.0;
            for (int c = 0; c < 4; ++c)
                sum += std::fabs(static_cast<double>(a[r][c])) * x[c];
            radius = x[r] > 0.0 ? std::max(radius, sum / x[r]) : std::numeric_limits<double>::infinity();
        }
        const double bound = std::min(radius, largestSingularValue(a));
        if (!(bound <= limit))
            growing |= group;
    }
    return growing;
}
