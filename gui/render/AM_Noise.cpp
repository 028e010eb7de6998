/*
 * Fills a drawing context with fractal or cellular noise, weighting each pixel by the alpha
 * already there. The fractal renderers share perlinPasses, which evaluates the noise twice per
 * pixel: first to find its range over the buffer, then to normalise it and hand it to a callback
 * that writes the pixel. That noise is a sum of noise2 octaves, which read one constant table set
 * shared by the process. The cellular renderer needs no tables or range pass, because its feature
 * points are recomputed from a hash of cell and seed.
 */
#include "gui/render/AM_Noise.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_ImageFilter.h"

#include "foundation/AM_Debug.h"
#include "platform/made_at_load.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
struct Tables
{
    // The first 256 entries are repeated so that noise2 can add two indices of up to 255 without
    // wrapping; the largest index it forms is 510.
    int permutation[514];
    double gradient[514][2];

    Tables()
    {
        for (int i = 0; i < 256; ++i)
            permutation[i] = i;
        // The swaps are fixed, not random: they leave permutation[i] = i + 1 below 255 and
        // permutation[255] = 0, so the table is the same in every run.
        for (int j = 255; j >= 1; --j)
            std::swap(permutation[j], permutation[0]);
        for (int i = 0; i < 258; ++i)
            permutation[256 + i] = permutation[i];
        const double g = -1.0 / std::sqrt(2.0);
        for (auto& entry : gradient)
        {
            entry[0] = g;
            entry[1] = g;
        }
    }
};

// The function-local static is built once, on the first call, so code that runs before makeAtLoad
// still gets complete tables.
const Tables& tables()
{
    static const Tables filled;
    return filled;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiRender)]] void makeAtLoad() { tables(); }

// Smooth step from 0 to 1 with zero slope at both ends, so neighbouring lattice cells join without
// a crease; 0.25 gives 0.15625.
double fade(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// Red goes into the lowest byte and alpha into the highest. Each value must be in 0..255, since
// extra bits would spill into the next channel.
uint32_t packed(int r, int g, int b, int a)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

double clampedUnit(double v)
{
    // std::clamp would pass NaN on, and the callers convert the result to an integer. NaN arises
    // when all samples are 0, as the normalisation then divides 0 by 0.
    if (std::isnan(v))
        return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

// Runs both passes of the fractal renderers: the value range over the buffer, then write(pixel, v in 0..1).
template <class Write>
void perlinPasses(AM_Context* context, float zoomX, float zoomY, float alpha, float beta, int octaves, Write write)
{
    if (!context || !context->getPixels())
        return;
    const int w = context->getBufferWidth();
    const int h = context->getBufferHeight();
    if (w < 1 || h < 1)
        return;
    // One step for both axes keeps the pattern unstretched: in a 200 x 100 buffer x runs to about
    // 1 and y to about 0.5 before zooming.
    const float step = 1.0f / static_cast<float>(std::max(w, h));
    auto sample = [&](double x, double y) {
        return AM_Noise::perlinNoise2D(x * zoomX, y * zoomY, alpha, beta, octaves);
    };
    // With these starting values the maximum never drops below 0. Samples from -0.1 to -0.02 are
    // thus normalised against -0.1..0 and peak at 0.8, not 1.
    double minimum = 1.0;
    double maximum = 0.0;
    double y = 0.0;
    for (int r = 0; r < h; ++r, y += step)
    {
        double x = 0.0;
        for (int c = 0; c < w; ++c, x += step)
        {
            const double n = sample(x, y);
            minimum = std::min(minimum, n);
            maximum = std::max(maximum, n);
        }
    }
    // The second pass must add up its coordinates exactly as the first did, so that it sees the
    // same samples the range was taken from.
    y = 0.0;
    uint8_t px[4];
    for (int r = 0; r < h; ++r, y += step)
    {
        double x = 0.0;
        for (int c = 0; c < w; ++c, x += step)
        {
            const double v = clampedUnit((sample(x, y) - minimum) / (maximum - minimum));
            context->getPixel(px, c, r);
            write(c, r, px, v);
        }
    }
}
} // namespace

double AM_Noise::noise2(double x, double y)
{
    const Tables& t = tables();
    // The offset makes coordinates above -4096 positive, so that the truncating casts act as
    // floor: -0.25 becomes 4095.75, which is cell 255 after masking, with fraction 0.75. The mask
    // repeats the lattice every 256 units.
    const double tx = x + 4096.0;
    const int bx0 = static_cast<int>(static_cast<long long>(tx) & 255);
    const int bx1 = (bx0 + 1) & 255;
    const double rx0 = tx - static_cast<double>(static_cast<long long>(tx));
    const double rx1 = rx0 - 1.0;
    const double ty = y + 4096.0;
    const int by0 = static_cast<int>(static_cast<long long>(ty) & 255);
    const int by1 = (by0 + 1) & 255;
    const double ry0 = ty - static_cast<double>(static_cast<long long>(ty));
    const double ry1 = ry0 - 1.0;
    const int i = t.permutation[bx0];
    const int j = t.permutation[bx1];
    const int b00 = t.permutation[i + by0];
    const int b10 = t.permutation[j + by0];
    const int b01 = t.permutation[i + by1];
    const int b11 = t.permutation[j + by1];
    const double sx = fade(rx0);
    const double sy = fade(ry0);
    auto dot = [&](int k, double a, double b) { return t.gradient[k][0] * a + t.gradient[k][1] * b; };
    // Each corner's gradient is dotted with the offset from that corner, then blended along x on
    // both edges and finally along y. At whole x and y the result is 0.
    double u = dot(b00, rx0, ry0);
    double v = dot(b10, rx1, ry0);
    const double a = u + sx * (v - u);
    u = dot(b01, rx0, ry1);
    v = dot(b11, rx1, ry1);
    const double b = u + sx * (v - u);
    return a + sy * (b - a);
}

double AM_Noise::perlinNoise2D(double x, double y, double alpha, double beta, int octaves)
{
    double sum = 0.0;
    double scale = 1.0;
    const int n = std::min(octaves, kMaxOctaves);
    for (int i = 0; i < n; ++i)
    {
        // Positions far outside any buffer (huge zooms from scripts) would overflow the lattice index.
        if (!(std::fabs(x) < 1.0e15 && std::fabs(y) < 1.0e15))
            break;
        // With alpha and beta both 2, the octaves weigh 1, 1/2, 1/4 and so on, at doubling
        // frequency. The negated range test above also stops on NaN, keeping the sum so far.
        sum += noise2(x, y) / scale;
        scale *= alpha;
        x *= beta;
        y *= beta;
    }
    return sum;
}

void AM_Noise::renderPerlinNoise(AM_Context* context, float zoomX, float zoomY, float alpha, float beta, int octaves)
{
    perlinPasses(context, zoomX, zoomY, alpha, beta, octaves, [&](int c, int r, const uint8_t* px, double v) {
        // v is at most 1, so grey never exceeds the alpha that is written back unchanged: alpha
        // 200 with v = 0.5 gives 100.
        const int grey = static_cast<int>(px[3] * v);
        context->setPixel(c, r, packed(grey, grey, grey, px[3]));
    });
}

void AM_Noise::renderPerlinNoiseGradient(AM_Context* context, float zoomX, float zoomY, float alpha, float beta,
                                         int octaves, const AM_Colour* gradient)
{
    if (!gradient)
    {
        renderPerlinNoise(context, zoomX, zoomY, alpha, beta, octaves);
        return;
    }
    AM_Colour scratch;
    perlinPasses(context, zoomX, zoomY, alpha, beta, octaves, [&](int c, int r, const uint8_t* px, double v) {
        scratch.setFromGradient(*gradient, static_cast<float>(v));
        const int a = static_cast<int>(std::clamp(scratch.getAlpha(), 0.0f, 1.0f) * 255.0f);
        // Colour is premultiplied by the gradient's own alpha here and by the pixel's alpha below.
        // Both use whole bytes, so colour stays within alpha.
        const int red = static_cast<int>(std::clamp(scratch.getRed(), 0.0f, 1.0f) * static_cast<float>(a));
        const int green = static_cast<int>(std::clamp(scratch.getGreen(), 0.0f, 1.0f) * static_cast<float>(a));
        const int blue = static_cast<int>(std::clamp(scratch.getBlue(), 0.0f, 1.0f) * static_cast<float>(a));
        const int A = px[3];
        // Adding 255 before the shift leaves values unchanged where the pixel is opaque: 127 at A
        // = 255 stays 127, and at A = 200 it becomes 100.
        context->setPixel(c, r,
                          packed((red * A + 255) >> 8, (green * A + 255) >> 8, (blue * A + 255) >> 8,
                                 (A * a + 255) >> 8));
    });
}

float AM_Noise::cellNoise(float x, float y, int seed)
{
    float nearest = 6666.0f;
    const float point[2] = {x, y};
    // floor, unlike a plain cast, puts -0.25 into cell -1. The coordinates must fit 32 bits, which
    // renderCellNoise ensures by limiting the zoom.
    const auto fx0 = static_cast<int32_t>(std::floor(x));
    const auto fy0 = static_cast<int32_t>(std::floor(y));
    for (int i = -1; i <= 1; ++i)
    {
        const uint32_t cx = static_cast<uint32_t>(fx0) + static_cast<uint32_t>(i);
        // The seed is simply added to the column, so raising it by 1 slides the same field by one
        // cell along x.
        const uint32_t hx = ((cx + static_cast<uint32_t>(seed)) ^ 0x811C9DC5u) * 16777619u;
        for (int k = -1; k <= 1; ++k)
        {
            const uint32_t cy = static_cast<uint32_t>(fy0) + static_cast<uint32_t>(k);
            // The state depends only on cell and seed, so every pixel that looks at a cell finds
            // the same points in it. Bits 16 to 18 then pick 1 to 8 points, so no cell is empty.
            uint32_t s = 12345u - ((hx ^ cy) * 131238505u);
            const uint32_t count = ((s >> 16) & 7u) + 1u;
            for (uint32_t n = 0; n < count; ++n)
            {
                s = s * 1103515245u + 12345u;
                const uint32_t bitsX = (s & 0x7FFFFFu) | 0x3F800000u;
                s = s * 1103515245u + 12345u;
                const uint32_t bitsY = (s & 0x7FFFFFu) | 0x3F800000u;
                // This extra step feeds no coordinate, but removing it would move every point
                // after the first in a cell.
                s = s * 1103515245u + 12345u;
                float fx;
                float fy;
                std::memcpy(&fx, &bitsX, sizeof fx);
                std::memcpy(&fy, &bitsY, sizeof fy);
                // The cast back to signed gives cells left of or above the origin their negative
                // coordinates; subtracting 1 turns the 1..2 float into an offset within the cell.
                const float feature[2] = {static_cast<float>(static_cast<int32_t>(cx)) + fx - 1.0f,
                                          static_cast<float>(static_cast<int32_t>(cy)) + fy - 1.0f};
                nearest = std::min(nearest, squaredDistance(feature, point));
            }
        }
    }
    return std::clamp(nearest, 0.0f, 1.0f);
}

void AM_Noise::renderCellNoise(AM_Context* context, int seed, float zoom)
{
    AM_STD::debugPrint("seed %d", seed);
    if (!context || !context->getPixels())
        return;
    const int w = context->getBufferWidth();
    const int h = context->getBufferHeight();
    if (w < 1 || h < 1)
        return;
    // Cell coordinates must stay within the 32-bit lattice.
    const float z = std::isfinite(zoom) ? std::clamp(zoom, -1000.0f, 1000.0f) : 1.0f;
    // Squaring makes the sign of the zoom irrelevant: 3 and -3 both lay 9 cells along the longer
    // side. The limit of 1000 gives a million cells, well within 32 bits.
    const float step = z * z / static_cast<float>(std::max(w, h));
    uint8_t px[4];
    double y = 0.0;
    for (int r = 0; r < h; ++r, y += step)
    {
        double x = 0.0;
        for (int c = 0; c < w; ++c, x += step)
        {
            const float v = cellNoise(static_cast<float>(x), static_cast<float>(y), seed);
            context->getPixel(px, c, r);
            // The squared distance is used directly, so pixels are darkest at feature points and
            // reach their full alpha at a distance of 1 or more.
            const int grey = static_cast<int>(static_cast<float>(px[3]) * v);
            context->setPixel(c, r, packed(grey, grey, grey, px[3]));
        }
    }
}
