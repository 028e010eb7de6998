// Compositing one drawing context into another: nearest, bilinear and cubic resampling, blended per pixel.

#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "gui/render/AM_ContextMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace AM_ContextMath;

namespace
{
// The destination pixels of a composite: columns i in [firstI, endI) and rows j in [firstJ, endJ) of the
// rectangle, limited to those whose target pixel int(i + x) / int(j + y) can lie inside the target, so a huge or
// far-away rectangle costs nothing.
struct DestinationRange
{
    // The default range is empty, so loops over it do nothing.
    int firstI = 0, endI = 0, firstJ = 0, endJ = 0;
};

// Example: start -10, 100 columns and a target 50 wide give columns 9 to 60. Columns 10 to 59 land
// on 0 to 49; the spare one at each end is rejected by blendInto.
DestinationRange destinationRange(float x, float y, int columns, int rows, int targetWidth, int targetHeight)
{
    // int() truncates toward zero, so i + x in (-1, targetWidth) reaches the buffer.
    auto range = [](float start, int count, int limit, int& first, int& end) {
        // The bounds are worked out in double and clamped before the cast, because converting an
        // out-of-range value to int is undefined.
        const double lo = std::floor(-1.0 - static_cast<double>(start));
        const double hi = std::ceil(static_cast<double>(limit) - static_cast<double>(start)) + 1.0;
        first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(count)));
        end = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(count)));
    };
    DestinationRange r;
    // NaN is the one value unequal to itself. It would pass through the clamps unbounded, so it
    // gets the empty range.
    if (!(x == x) || !(y == y))
        return r;
    range(x, columns, targetWidth, r.firstI, r.endI);
    range(y, rows, targetHeight, r.firstJ, r.endJ);
    return r;
}

// Coordinates outside the source give 0, transparent black, because getPixel fills the bytes with
// zeros there.
uint32_t readPacked(const AM_Context& context, int x, int y)
{
    uint8_t p[4];
    return packBytes(context.getPixel(p, x, y));
}

// Blends one computed source pixel into the target pixel at (x, y); outside the target nothing happens.
void blendInto(AM_Context* target, int x, int y, uint32_t source, int mode)
{
    // destinationRange is slightly generous, so this test has the final say on which pixels are
    // touched.
    if (x < 0 || y < 0 || x >= target->getBufferWidth() || y >= target->getBufferHeight())
        return;
    uint8_t d[4];
    target->getPixel(d, x, y);
    blendPixel(d, source, mode);
    target->setPixel(x, y, packBytes(d));
}

// 4 x 4 taps around (x0, y0) (the taps are x0 - 1 .. x0 + 2), weights hw per column and vw per row; alpha limited
// to 0..255 and colours to 0..alpha. Taps outside the source count as transparent black.
uint32_t cubicSample(const AM_Context& source, int x0, int y0, const float* hw, const float* vw)
{
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int ty = 0; ty < 4; ++ty)
    {
        for (int tx = 0; tx < 4; ++tx)
        {
            uint8_t p[4];
            source.getPixel(p, x0 - 1 + tx, y0 - 1 + ty);
            // The filter is separable: a tap's weight is its row weight times its column weight.
            const float w = vw[ty] * hw[tx];
            for (int k = 0; k < 4; ++k)
                sum[k] += static_cast<float>(p[k]) * w;
        }
    }
    // Cubic weights can be negative, so a sum may overshoot at sharp edges. Alpha is limited first
    // because it is the upper bound for the colours: a red of 104 with an alpha of 100 becomes
    // 100, which keeps the pixel premultiplied.
    const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
    uint8_t out[4];
    for (int k = 0; k < 3; ++k)
        out[k] = truncToByte(std::clamp(sum[k], 0.0f, alpha));
    out[3] = truncToByte(alpha);
    return packBytes(out);
}

uint32_t bilinearSample(const AM_Context& source, float sx, float sy)
{
    const int x0 = truncToInt(sx);
    const int y0 = truncToInt(sy);
    // The fractions count in 255ths and are rounded down. With sx = 2.5 and sy = 4, fx is 127 and
    // fy is 0, so the weights are 127, 126, 0 and 0 out of 256.
    const int fx = static_cast<uint8_t>(truncToInt((sx - static_cast<float>(x0)) * 255.0f));
    const int fy = static_cast<uint8_t>(truncToInt((sy - static_cast<float>(y0)) * 255.0f));
    const int w[4] = {((255 - fx) * (255 - fy)) >> 8, ((255 - fy) * fx) >> 8, ((255 - fx) * fy) >> 8,
                      (fx * fy) >> 8};
    uint8_t p[4][4];
    // Neighbours beyond the right or bottom edge read as zeros, so the picture blends toward
    // transparent there.
    source.getPixel(p[0], x0, y0);
    source.getPixel(p[1], x0 + 1, y0);
    source.getPixel(p[2], x0, y0 + 1);
    source.getPixel(p[3], x0 + 1, y0 + 1);
    uint8_t out[4];
    for (int k = 0; k < 4; ++k)
    {
        int channel = 0;
        // Adding 255 rounds each product up, so a faint contribution survives: value 1 with weight
        // 100 gives 1, not 0.
        for (int t = 0; t < 4; ++t)
            channel += (p[t][k] * w[t] + 255) >> 8;
        out[k] = clampToByte(channel);
    }
    return packBytes(out);
}

// The 16 phases of the Mitchell weights, once per process, for whoever reads the log.
void logMitchellPhasesOnce()
{
    static std::atomic<bool> logged{false};
    // exchange returns the previous value, so just one caller gets past this line even if several
    // arrive together.
    if (logged.exchange(true))
        return;
    for (int i = 0; i < 16; ++i)
    {
        float w[4];
        // The last figure logged for each phase is the sum of its four weights, which shows how
        // far the phase is from 1.
        cubicFilterTaps(static_cast<float>(i) / 16.0f, 1.0f / 3.0f, 1.0f / 3.0f, w);
        AM_STD::debugPrint("%f %f %f %f - %f", static_cast<double>(w[0]), static_cast<double>(w[1]),
                           static_cast<double>(w[2]), static_cast<double>(w[3]),
                           static_cast<double>(w[0] + w[1] + w[2] + w[3]));
    }
}
} // namespace

void AM_Context::drawInto(AM_Context* target, const AM_Rect& rect, int mode)
{
    if (!target)
        return;
    // Resolved before the virtual call, so compositeInto receives a definite mode. It repeats the
    // step for those who call it directly.
    if (mode == AM_Blend_Selected)
        mode = target->getBlendMode();
    if (pixels && target->getPixels())
        compositeInto(target, rect, mode);
}

void AM_Context::compositeInto(AM_Context* target, const AM_Rect& rect, int mode)
{
    if (!target)
        return;
    if (mode == AM_Blend_Selected)
        mode = target->getBlendMode();
    logMitchellPhasesOnce();
    if (!pixels || !target->getPixels())
        return;

    const float destX = rect.x + target->getOriginX();
    const float destY = rect.y + target->getOriginY();
    // Only whole pixels are drawn: a width of 10.8 covers 10 columns, and one below 1 draws
    // nothing. The return below also keeps zero sizes away from the divisions.
    const int columns = truncToInt(rect.width);
    const int rows = truncToInt(rect.height);
    if (columns <= 0 || rows <= 0)
        return;
    // Source pixels per destination pixel, taken from the full, untruncated size. A source 200
    // wide in a rectangle 100 wide gives a step of 2, so column 30 reads source column 60.
    const float stepX = static_cast<float>(width) / rect.width;
    const float stepY = static_cast<float>(height) / rect.height;
    const DestinationRange range =
        destinationRange(destX, destY, columns, rows, target->getBufferWidth(), target->getBufferHeight());

    const int algorithm = target->getScaleAlgorithm();
    const bool sameSize = rect.width == static_cast<float>(width) && rect.height == static_cast<float>(height);

    // sample receives positions relative to the rectangle, while blendInto receives target pixels.
    // Clipped columns and rows therefore still read the right part of the source.
    auto forEach = [&](auto sample) {
        for (int j = range.firstJ; j < range.endJ; ++j)
        {
            const int ty = truncToInt(static_cast<float>(j) + destY);
            for (int i = range.firstI; i < range.endI; ++i)
                blendInto(target, truncToInt(static_cast<float>(i) + destX), ty, sample(i, j), mode);
        }
    };

    // At equal size the step is 1 and there is nothing to interpolate, so the filter is skipped
    // whatever the algorithm.
    if (sameSize || algorithm == AM_Scale_NearestNeighbour)
    {
        // The half-pixel offset applies to rows only.
        forEach([&](int i, int j) {
            // Example: 100 source rows shown in 200 give a step of 0.5, so row 1 reads int(0.5 +
            // 0.5) = 1, while column 1 at the same step reads int(0.5) = 0.
            return readPacked(*this, truncToInt(static_cast<float>(i) * stepX),
                              truncToInt(0.5f + static_cast<float>(j) * stepY));
        });
        return;
    }
    if (algorithm == AM_Scale_Bilinear)
    {
        forEach([&](int i, int j) {
            return bilinearSample(*this, static_cast<float>(i) * stepX, static_cast<float>(j) * stepY);
        });
        return;
    }

    // b = 0 with c = 0.5 is the Catmull-Rom kernel of the two-parameter cubic family.
    float b = 0.0f, c = 0.5f;
    cubicFilterParameters(algorithm, b, c);
    // Relies on the order of the scale constants: those from Cubic to Mitchell compute exact
    // weights here, and the others that get this far use the table below.
    if (algorithm >= AM_Scale_Cubic && algorithm <= AM_Scale_Mitchell)
    {
        // Horizontal weights once per column (normalised when they sum above 1), vertical ones per row (not).
        for (int j = range.firstJ; j < range.endJ; ++j)
        {
            const float sy = static_cast<float>(j) * stepY;
            // The whole part picks the taps and the fraction their weights: sy = 2.75 gives fy =
            // 2, a fraction of 0.75 and source rows 1 to 4.
            const float fy = std::floor(sy);
            float vw[4];
            cubicFilterTaps(sy - fy, b, c, vw);
            const int ty = truncToInt(static_cast<float>(j) + destY);
            for (int i = range.firstI; i < range.endI; ++i)
            {
                const float sx = static_cast<float>(i) * stepX;
                const float fx = std::floor(sx);
                float hw[4];
                cubicFilterTaps(sx - fx, b, c, hw);
                const float sum = hw[0] + hw[1] + hw[2] + hw[3];
                if (sum > 1.0f)
                {
                    // Dividing by slightly more than the sum leaves the total just under 1: a sum
                    // of 1.02 becomes about 0.999. Sums of 1 or less stay as they are.
                    const float k = 1.0f / (sum + 0.001f);
                    for (float& w : hw)
                        w *= k;
                }
                blendInto(target, truncToInt(static_cast<float>(i) + destX), ty,
                          cubicSample(*this, truncToInt(fx), truncToInt(fy), hw, vw), mode);
            }
        }
        return;
    }

    // 16-phase table, each phase normalised when its weights sum above 1.
    float table[16][4];
    // Rounding positions to sixteenths means the kernel is evaluated 16 times per composite
    // instead of for each pixel.
    for (int k = 0; k < 16; ++k)
    {
        cubicFilterTaps(static_cast<float>(k) / 16.0f, b, c, table[k]);
        const float sum = table[k][0] + table[k][1] + table[k][2] + table[k][3];
        if (sum > 1.0f)
        {
            const float n = 1.0f / (sum + 0.0001f);
            for (float& w : table[k])
                w *= n;
        }
    }
    // Rounds down to a phase: a fraction of 0.7 gives 11.2 and so phase 11. The clamp keeps the
    // index inside the table.
    auto phase = [](float fraction) { return std::clamp(truncToInt(fraction * 16.0f), 0, 15); };
    forEach([&](int i, int j) {
        const float sx = static_cast<float>(i) * stepX;
        const float sy = static_cast<float>(j) * stepY;
        const float fx = std::floor(sx);
        const float fy = std::floor(sy);
        // Rows and columns share the table, so the vertical weights are normalised here too,
        // unlike in the branch above.
        return cubicSample(*this, truncToInt(fx), truncToInt(fy), table[phase(sx - fx)], table[phase(sy - fy)]);
    });
}

// Differs from compositeInto in more than the origin: there is no bilinear path, the weights are
// not normalised, and they are computed exactly for each pixel without a table.
void AM_Context::compositeCubicInto(AM_Context* target, const AM_Rect& rect, int mode)
{
    if (!target)
        return;
    if (mode == AM_Blend_Selected)
        mode = target->getBlendMode();
    if (!pixels || !target->getPixels())
        return;

    const int columns = truncToInt(rect.width);
    const int rows = truncToInt(rect.height);
    if (columns <= 0 || rows <= 0)
        return;
    const float stepX = static_cast<float>(width) / rect.width;
    const float stepY = static_cast<float>(height) / rect.height;
    const DestinationRange range =
        destinationRange(rect.x, rect.y, columns, rows, target->getBufferWidth(), target->getBufferHeight());
    const bool sameSize = rect.width == static_cast<float>(width) && rect.height == static_cast<float>(height);

    if (sameSize || scaleAlgorithm == AM_Scale_NearestNeighbour)
    {
        // The plain copy is source-over whatever the mode.
        for (int j = range.firstJ; j < range.endJ; ++j)
        {
            // No half-pixel offset here: with a step of 0.5, row 1 reads source row 0, where
            // compositeInto would read row 1.
            const int sy = truncToInt(static_cast<float>(j) * stepY);
            const int ty = truncToInt(static_cast<float>(j) + rect.y);
            for (int i = range.firstI; i < range.endI; ++i)
                blendInto(target, truncToInt(static_cast<float>(i) + rect.x), ty,
                          readPacked(*this, truncToInt(static_cast<float>(i) * stepX), sy), AM_Blend_Normal);
        }
        return;
    }

    float b = 0.0f, c = 0.5f;
    // An algorithm outside this span, such as bilinear, keeps 0 and 0.5 and is drawn with that
    // cubic kernel.
    if (scaleAlgorithm >= AM_Scale_Cubic && scaleAlgorithm <= AM_Scale_Mitchell)
        cubicFilterParameters(scaleAlgorithm, b, c);
    for (int j = range.firstJ; j < range.endJ; ++j)
    {
        const float sy = static_cast<float>(j) * stepY;
        const float fy = std::floor(sy);
        float vw[4];
        // Depends on the row alone, so it is done once outside the column loop.
        cubicFilterTaps(sy - fy, b, c, vw);
        const int ty = truncToInt(static_cast<float>(j) + rect.y);
        for (int i = range.firstI; i < range.endI; ++i)
        {
            const float sx = static_cast<float>(i) * stepX;
            const float fx = std::floor(sx);
            float hw[4];
            cubicFilterTaps(sx - fx, b, c, hw);
            // Unlike the plain copy above, this path honours the requested mode. Any overshoot
            // from the unnormalised weights is limited inside cubicSample.
            blendInto(target, truncToInt(static_cast<float>(i) + rect.x), ty,
                      cubicSample(*this, truncToInt(fx), truncToInt(fy), hw, vw), mode);
        }
    }
}
