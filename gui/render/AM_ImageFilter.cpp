// Whole-buffer image filters of the drawing context. All work in place on the premultiplied 4-byte pixels and do
// nothing without a buffer.

#include "gui/render/AM_ImageFilter.h"

#include "gui/render/AM_Context.h"
#include "gui/render/AM_ContextMath.h"

#include "foundation/AM_Debug.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

using namespace AM_ContextMath;

namespace
{
// Process-wide generator of addRandomNoise (UI thread only, like every editor of the process).
uint32_t g_noiseA = 0;
// Counter half of the generator. It grows by a fixed odd step per pixel, so it passes through all
// 2^32 values before repeating, and g_noiseA mixes it; resuming a sequence needs both words.
uint32_t g_noiseB = 0;

constexpr int kMaxGaussTaps = 31;
// Longest line gaussianBlur accepts in either direction. It also sizes a 16384-byte stack array
// there, so raising it costs stack.
constexpr int kGaussLine = 4096;

// One-pole pass along a line of n pixels starting at first, stride bytes apart: each of the first `channels`
// bytes keeps a running value y (0 at the start) with y += (x - y) * k, and k moves by kStep per pixel.
void onePole(uint8_t* first, ptrdiff_t stride, int n, int channels, float k, float kStep)
{
    // Starting from 0 treats the outside of the buffer as transparent black, so the first pixels
    // of a line are dimmed: with k = 0.25 a line of 200s gives 50, then 87.5.
    float y[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t* p = first;
    for (int i = 0; i < n; ++i, p += stride)
    {
        for (int c = 0; c < channels; ++c)
        {
            // y keeps its fraction from pixel to pixel and only the stored byte is cut, so
            // rounding does not build up along the line.
            y[c] += (static_cast<float>(p[c]) - y[c]) * k;
            p[c] = truncToByte(y[c]);
        }
        // k moves after the pixel has used it: the first pixel gets the start value exactly and
        // the last one stays one step short of the end value.
        k += kStep;
    }
}

// Negative-feedback pass of sharpen on the colour bytes: y = x (1 - s) - y s.
void sharpenLine(uint8_t* first, ptrdiff_t stride, int n, float s)
{
    float y[3] = {0.0f, 0.0f, 0.0f};
    uint8_t* p = first;
    for (int i = 0; i < n; ++i, p += stride)
    {
        for (int c = 0; c < 3; ++c)
        {
            // The previous result is subtracted, so a high value pushes the next one down: with s
            // = 0.5 a flat line of 100s gives 50, 25, 37.5. With s = 0 the line is unchanged.
            y[c] = static_cast<float>(p[c]) * (1.0f - s) - y[c] * s;
            p[c] = truncToByte(y[c]);
        }
    }
}

// The value from the generator's low 23 bits as the mantissa of a float in 1..2.
float mantissaFloat(uint32_t bits)
{
    // 0x3F800000 is the bit pattern of 1.0f, so the masked bits can only fill the mantissa: 0
    // gives 1.0 and 0x400000 gives 1.5. The result stays below 2.
    return std::bit_cast<float>(0x3F800000u | (bits & 0x7FFFFFu));
}

uint8_t addClamped(uint8_t value, float delta)
{
    // Clamping before the conversion makes noise saturate instead of wrapping: 250 + 20 gives 255.
    return truncToByte(std::clamp(static_cast<float>(value) + delta, 0.0f, 255.0f));
}
} // namespace

float squaredDistance(const float* a, const float* b)
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// a is the mixed word and b the counter; they must go back in the same order as
// getRandomNoiseState returned them. Each pixel addRandomNoise visits advances both, transparent
// ones included.
void AM_ImageFilter::setRandomNoiseState(uint32_t a, uint32_t b)
{
    g_noiseA = a;
    g_noiseB = b;
}

void AM_ImageFilter::getRandomNoiseState(uint32_t& a, uint32_t& b)
{
    a = g_noiseA;
    b = g_noiseB;
}

// ---- Plain byte filters -----------------------------------------------------------------------------------------

void AM_Context::fade(float amount)
{
    if (!pixels)
        return;
    // All four bytes are scaled by the same n / 256, so colour stays within alpha. An amount of
    // 0.5 gives n = 127 and takes 200 to 99.
    const int n = truncToInt(amount * 255.0f);
    if (n < 1)
    {
        clear();
        return;
    }
    // A full amount has to leave early: the shift divides by 256, so n = 255 would turn 255 into
    // 254.
    if (n > 254)
        return;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    for (size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<uint8_t>((pixels[i] * n) >> 8);
}

void AM_Context::applyAlphaMask(const AM_Context* source, float amount, bool invert)
{
    if (!pixels || !source || !source->pixels)
        return;
    const int A = static_cast<uint8_t>(truncToInt(amount * 255.0f));
    // The buffers are aligned at pixel (0, 0) and only their overlap is masked; pixels beyond the
    // source keep their values, with invert too.
    const int columns = std::min(width, source->width);
    const int rows = std::min(height, source->height);
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < columns; ++x)
        {
            const int alpha = source->pixelAddress(x, y)[3];
            const int m = invert ? 255 - alpha : alpha;
            // The 255 added here is too small to let a masked pixel through: with m = 0, 255 * 255
            // + 255 = 65280 still shifts down to 0. With m and A both 255, a byte of 255 becomes
            // 254.
            const int64_t k = m * A + 255;
            uint8_t* p = pixelAddress(x, y);
            for (int c = 0; c < 4; ++c)
                p[c] = static_cast<uint8_t>((p[c] * k + 255) >> 16);
        }
    }
}

void AM_Context::copyAlphaAsGrey(const AM_Context* source)
{
    if (!pixels || !source || !source->pixels)
        return;
    const int columns = std::min(width, source->width);
    const int rows = std::min(height, source->height);
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < columns; ++x)
        {
            const uint8_t alpha = source->pixelAddress(x, y)[3];
            uint8_t* p = pixelAddress(x, y);
            // Four equal bytes are valid premultiplied data: white at the coverage given by the
            // source's alpha. Pixels outside the overlap are not touched.
            p[0] = p[1] = p[2] = p[3] = alpha;
        }
    }
}

void AM_Context::desaturate()
{
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t* p = pixels + i * 4;
        if (p[3] == 0)
            continue;
        // The length of the colour vector can reach 441; it is kept within the alpha, as premultiplied data needs.
        const float length = std::sqrt(static_cast<float>(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        // The length is not an average: three channels of 100 have length 173.2, so an opaque
        // pixel becomes 173, while at alpha 120 it is held at 120.
        const uint8_t grey = truncToByte(std::min(length, static_cast<float>(p[3])));
        p[0] = p[1] = p[2] = grey;
    }
}

// ---- One-pole blurs ----------------------------------------------------------------------------------------------

void AM_Context::blurDirectional(float left, float right, float down, float up)
{
    // Equal start and end values make every step 0, so k stays constant along each line.
    blurDirectionalPairs(left, right, down, up, left, right, down, up);
}

// The up to four passes run one after another on the same buffer, each reading what the one before
// wrote. A pass named left starts at column 0 and smears towards higher x; down starts at row 0
// and smears towards higher y.
void AM_Context::blurDirectionalPairs(float leftStart, float rightStart, float downStart, float upStart,
                                      float leftEnd, float rightEnd, float downEnd, float upEnd)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const ptrdiff_t row = static_cast<ptrdiff_t>(width) * 4;
    // k runs from 1 - start to 1 - end along a line of n pixels.
    auto step = [](float start, float end, int n) { return ((1.0f - end) - (1.0f - start)) / static_cast<float>(n); };
    // A pass is needed as soon as either end blurs. With both at 0, k would be 1 throughout and
    // each pixel would just be copied onto itself. From 0 to 0.8 over 100 pixels, k falls by 0.008
    // per pixel and ends at 0.208.
    if (leftStart > 0.0f || leftEnd > 0.0f)
        for (int y = 0; y < height; ++y)
            onePole(pixelAddress(0, y), 4, width, 4, 1.0f - leftStart, step(leftStart, leftEnd, width));
    if (rightStart > 0.0f || rightEnd > 0.0f)
        for (int y = 0; y < height; ++y)
            onePole(pixelAddress(width - 1, y), -4, width, 4, 1.0f - rightStart, step(rightStart, rightEnd, width));
    if (downStart > 0.0f || downEnd > 0.0f)
        for (int x = 0; x < width; ++x)
            onePole(pixelAddress(x, 0), row, height, 4, 1.0f - downStart, step(downStart, downEnd, height));
    if (upStart > 0.0f || upEnd > 0.0f)
        for (int x = 0; x < width; ++x)
            onePole(pixelAddress(x, height - 1), -row, height, 4, 1.0f - upStart, step(upStart, upEnd, height));
}

// Each chosen axis is run forwards and then backwards, so the smear reaches both ways. A direction
// below 1/3 blurs both axes, 0.5 only columns, 0.7 only rows. An amount of 0 gives k = 1 and
// changes nothing; an amount of 1 gives k = 0, so y never leaves 0 and the pixels become
// transparent black.
void AM_Context::blur(float amount, float direction)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const float k = 1.0f - amount;
    // 0: both ways, 1: columns only, 2: rows only (a direction of 1 and above counts as 2).
    const int m = std::clamp(truncToInt(direction * 3.0f), 0, 2);
    const ptrdiff_t row = static_cast<ptrdiff_t>(width) * 4;
    if (m == 0 || m == 2)
    {
        for (int y = 0; y < height; ++y)
        {
            onePole(pixelAddress(0, y), 4, width, 4, k, 0.0f);
            onePole(pixelAddress(width - 1, y), -4, width, 4, k, 0.0f);
        }
    }
    if (m == 0 || m == 1)
    {
        for (int x = 0; x < width; ++x)
        {
            onePole(pixelAddress(x, 0), row, height, 4, k, 0.0f);
            onePole(pixelAddress(x, height - 1), -row, height, 4, k, 0.0f);
        }
    }
}

// Rows are finished before columns, and each line is filtered in both directions, with every pass
// working on the previous one's output. Alpha is never written.
void AM_Context::sharpen(float amount)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const ptrdiff_t row = static_cast<ptrdiff_t>(width) * 4;
    for (int y = 0; y < height; ++y)
    {
        sharpenLine(pixelAddress(0, y), 4, width, amount);
        sharpenLine(pixelAddress(width - 1, y), -4, width, amount);
    }
    for (int x = 0; x < width; ++x)
    {
        sharpenLine(pixelAddress(x, 0), row, height, amount);
        sharpenLine(pixelAddress(x, height - 1), -row, height, amount);
    }
}

// ---- Gaussian blur -----------------------------------------------------------------------------------------------

void AM_Context::gaussianBlur(float radius)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // The line array below is fixed at kGaussLine pixels, so a larger buffer is left unblurred
    // rather than overrunning it.
    if (width > kGaussLine || height > kGaussLine)
    {
        AM_STD::debugPrint("gaussianBlur: buffer %d x %d too large", width, height);
        return;
    }
    // Radius 1..15: the kernel holds at most 31 taps.
    const float r = std::clamp(radius, 1.0f, 15.0f);
    // std::clamp lets NaN through; r == r is false for it alone, so a NaN radius falls back to 1
    // before it reaches the integer conversion.
    const float rr = (r == r) ? r : 1.0f;
    const int e = truncToInt(rr + 0.5f);
    // A third of the radius puts the kernel's ends near three sigma, where the curve has dropped
    // to about 0.011 of its peak.
    const float sigma = rr * 0.33333334f;
    float weights[kMaxGaussTaps];
    float sum = 0.0f;
    for (int k = -e; k <= e; ++k)
    {
        const float w = std::exp(-static_cast<float>(k * k) / (2.0f * sigma * sigma)) /
                        std::sqrt(2.0f * 3.14159265f * sigma * sigma);
        weights[k + e] = w;
        sum += w;
    }
    // Dividing by the sum makes up for the cut-off tails, so flat areas keep their level. At
    // radius 1 the weights come out at about 0.011, 0.978 and 0.011.
    for (int k = 0; k < 2 * e + 1; ++k)
        weights[k] /= sum;

    // Results wait here until the whole line is done, because the taps of later pixels still read
    // the unblurred neighbours.
    uint8_t line[kGaussLine * 4];
    // One line of n pixels starting at (x0, y0), dx/dy apart; taps outside the buffer are transparent black.
    auto blurLine = [&](int x0, int y0, int dx, int dy, int n) {
        for (int i = 0; i < n; ++i)
        {
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = -e; k <= e; ++k)
            {
                uint8_t p[4];
                getPixel(p, x0 + (i + k) * dx, y0 + (i + k) * dy);
                for (int c = 0; c < 4; ++c)
                    acc[c] += static_cast<float>(p[c]) * weights[k + e];
            }
            // Rounding can bring the weighted sum slightly above 255. Capping alpha first and then
            // colour by alpha keeps the pixel valid as premultiplied data.
            const float alpha = std::min(acc[3], 255.0f);
            for (int c = 0; c < 3; ++c)
                line[i * 4 + c] = truncToByte(std::min(acc[c], alpha));
            line[i * 4 + 3] = truncToByte(alpha);
        }
        for (int i = 0; i < n; ++i)
            setPixel(x0 + i * dx, y0 + i * dy, packBytes(line + i * 4));
    };
    for (int y = 0; y < height; ++y)
        blurLine(0, y, 1, 0, width);
    // The columns read the already blurred rows. Splitting the kernel this way needs at most 31 +
    // 31 taps per pixel instead of 31 * 31.
    for (int x = 0; x < width; ++x)
        blurLine(x, 0, 0, 1, height);
}

// ---- Colour filters ----------------------------------------------------------------------------------------------

void AM_Context::gamma(float gammaValue)
{
    if (!pixels)
        return;
    uint8_t table[256];
    // Gammas above 1 brighten the midtones: with 2 the exponent is 0.5 and entry 64 becomes 128,
    // while 0 and 255 stay put.
    const double exponent = 1.0 / static_cast<double>(gammaValue);
    for (int i = 0; i < 256; ++i)
    {
        const double v = 255.0 * std::pow(static_cast<double>(i) / 255.0, exponent) + 0.5;
        // A negative gamma makes pow infinite at 0 and a NaN gamma can give NaN; the clamp and the
        // v == v test keep both out of the integer conversion.
        table[i] = (v == v) ? clampToByte(truncToInt(std::clamp(v, 0.0, 255.0))) : 0;
    }
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t n = 0; n < count; ++n)
    {
        uint8_t* p = pixels + n * 4;
        const int a = p[3];
        for (int c = 0; c < 3; ++c)
        {
            int value = p[c];
            // The table expects colour without alpha, so alpha is divided out with rounding: 64 at
            // alpha 128 becomes 128. Alpha 0 cannot be divided by, and alpha 255 would change
            // nothing.
            if (a != 0 && a != 255)
                value = std::min((a / 2 + value * 255) / a, 255);
            // Multiplies alpha back in. Adding 255 lets 255 * 255 come out as exactly 255, and
            // alpha 0 gives 0. In the gamma 2 example 128 maps to 181 and is stored as 91.
            p[c] = static_cast<uint8_t>((table[value] * a + 255) >> 8);
        }
    }
}

void AM_Context::brightnessContrast(float brightness, float contrast)
{
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t n = 0; n < count; ++n)
    {
        uint8_t* p = pixels + n * 4;
        const float a = static_cast<float>(p[3]) * kByteToFloat;
        float rgb[3];
        for (int c = 0; c < 3; ++c)
        {
            rgb[c] = static_cast<float>(p[c]) * kByteToFloat;
            if (a != 0.0f)
                rgb[c] /= a;
            // Contrast scales the distance from mid-grey: with contrast 1, 0.6 becomes 0.7, and
            // with -1 everything lands on 0.5 before brightness is added.
            rgb[c] = std::clamp((rgb[c] - 0.5f) * (contrast + 1.0f) + 0.5f + brightness, 0.0f, 1.0f);
        }
        // Colour is multiplied by the same whole alpha that is stored, so it cannot exceed it.
        // Fully transparent pixels end with colour 0.
        const int A = truncToByte(a * 255.0f);
        for (int c = 0; c < 3; ++c)
            p[c] = truncToByte(rgb[c] * static_cast<float>(A));
        p[3] = static_cast<uint8_t>(A);
    }
}

void AM_Context::colourize(float hueDegrees, float saturationValue)
{
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t n = 0; n < count; ++n)
    {
        uint8_t* p = pixels + n * 4;
        scratchColour.setRGBA8(p[0], p[1], p[2], p[3]);
        // Alpha must be divided out before toHsv, or a half-transparent pixel would be read as a
        // darker colour. Only the value survives from the pixel; hue and saturation are replaced.
        scratchColour.unpremultiply();
        scratchColour.toHsv();
        scratchColour.setHsv(hueDegrees, saturationValue, scratchColour.getValue());
        scratchColour.fromHsv();
        const float A = static_cast<float>(truncToByte(scratchColour.a * 255.0f));
        p[0] = truncToByte(scratchColour.r * A);
        p[1] = truncToByte(scratchColour.g * A);
        p[2] = truncToByte(scratchColour.b * A);
        p[3] = static_cast<uint8_t>(A);
    }
}

void AM_Context::adjustHsv(float hueShift, float saturationFactor, float valueFactor)
{
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t n = 0; n < count; ++n)
    {
        uint8_t* p = pixels + n * 4;
        scratchColour.setRGBA8(p[0], p[1], p[2], p[3]);
        scratchColour.unpremultiply();
        scratchColour.toHsv();
        // The same round trip as in colourize, but relative to the pixel's own hue, saturation and
        // value. Both methods overwrite scratchColour, so nothing may be kept in it across these
        // calls.
        scratchColour.adjustHsv(hueShift, saturationFactor, valueFactor);
        scratchColour.fromHsv();
        const float A = static_cast<float>(truncToByte(scratchColour.a * 255.0f));
        p[0] = truncToByte(scratchColour.r * A);
        p[1] = truncToByte(scratchColour.g * A);
        p[2] = truncToByte(scratchColour.b * A);
        p[3] = static_cast<uint8_t>(A);
    }
}

// ---- Noise -------------------------------------------------------------------------------------------------------

void AM_Context::addNoise(float amount, float seed)
{
    if (!pixels)
        return;
    // Squaring makes small amounts finer and drops the sign: 1 gives 0.36, at most about 46 levels
    // either way at full alpha, and 0.5 gives 0.09.
    const float d = (amount * 0.6f) * (amount * 0.6f);
    // int(seed x 286734) with 32-bit wrap-around (through 64 bits, so large seeds stay defined).
    const float scaledSeed = seed * 286734.0f;
    // The range test is false for NaN as well, so NaN and huge seeds both start from 0 instead of
    // reaching an undefined conversion.
    const uint32_t start = (std::fabs(scaledSeed) < 9.0e18f) ? static_cast<uint32_t>(static_cast<int64_t>(scaledSeed))
                                                              : 0u;
    // The generator state is local, so a seed repeats its pattern for the same buffer size and
    // g_noiseA and g_noiseB are left alone.
    uint32_t G = start;
    uint32_t H = 0;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t n = 0; n < count; ++n)
    {
        G += 859219139u;
        H = (H ^ 0x8C52Fu) + G;
        uint8_t* p = pixels + n * 4;
        // One offset serves all three colour bytes, which makes the grain change brightness rather
        // than tint. Scaling by alpha leaves transparent pixels untouched.
        const float m = (mantissaFloat(H) - 1.5f) * d * static_cast<float>(p[3]);
        for (int c = 0; c < 3; ++c)
            p[c] = addClamped(p[c], m);
    }
}

void AM_Context::addRandomNoise(float amount)
{
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t n = 0; n < count; ++n)
    {
        // The state carries on from the previous call, so successive calls give different grain
        // unless setRandomNoiseState resets it.
        g_noiseB += 859219139u;
        g_noiseA = (g_noiseA ^ 0x8C52Fu) + g_noiseB;
        uint8_t* p = pixels + n * 4;
        const float v = mantissaFloat(g_noiseA) - 1.0f;
        // Maps 0..1 to -1..1, and the amount acts linearly here: 0.1 at full alpha shifts by up to
        // 25.5 levels.
        const float m = (2.0f * v - 1.0f) * amount * static_cast<float>(p[3]);
        for (int c = 0; c < 3; ++c)
            p[c] = addClamped(p[c], m);
    }
}
