/*
 * Combines single premultiplied pixels in integer arithmetic and works out the weights for cubic
 * resampling. blendPixel unpacks the source, handles normal and screen with one formula for all
 * four bytes, and for the remaining modes computes the three colour bytes first and alpha last.
 * For scaling, cubicFilterParameters turns an algorithm into b and c, which cubicFilterTaps passes
 * on to cubicFilterWeight. No state is kept between calls.
 */
#include "gui/render/AM_Blend.h"

#include <algorithm>
#include <cmath>

const char AM_BlendModeKeywords[AM_BlendModeCount + 1][32] = {
    "selected", "normal",  "multiply",    "screen",     "overlay", "darken",
    "lighten",  "colourdodge", "colourburn", "difference", "colour", "",
};

const char AM_ScaleAlgorithmNames[AM_ScaleAlgorithmCount + 1][32] = {
    "Nearest Neighbour", "Bilinear",     "Cubic",        "Catrom", "Mitchell",
    "Cubic 2pass",       "Catrom 2pass", "Mitchell 2pass", "",
};

namespace
{
uint8_t toByte(int v)
{
    // The clamp holds a sum such as 260 at 255; a bare cast would wrap it to 4.
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One colour channel of the separable modes (all but normal, screen and colour).
int blendChannel(int mode, int D, int S, int Da, int Sa)
{
    // Adding 255 before the shift lets >> 8 stand in for a division by 255: 255 * 255 + 255 is
    // 65280, which gives exactly 255, and 0 stays 0.
    switch (mode)
    {
    case AM_Blend_Multiply:
        return ((255 - Da + D) * S + (255 - Sa) * D + 255) >> 8;
    case AM_Blend_Overlay:
        if (2 * D < Da)
            return ((255 - Da + 2 * D) * S + D * (255 - Sa)) >> 8;
        return (D * (255 - Sa) + S * (255 - Da) + Da * Sa + (2 * D - 2 * Da) * (Sa - S) + 255) >> 8;
    case AM_Blend_Darken:
        return (std::min(S * Da, D * Sa) + S * (255 - Da) + D * (255 - Sa) + 255) >> 8;
    case AM_Blend_Lighten:
        return (std::max(S * Da, D * Sa) + S * (255 - Da) + D * (255 - Sa) + 255) >> 8;
    case AM_Blend_ColourDodge:
    {
        // An Sa or Da of 0 also ends here, so the division by Sa below never meets zero. With both
        // alphas 255, D = 64 and S = 128 go on: the divisor is 255 - 128 = 127 and the result
        // 16320 / 127 = 128.
        if (S * Da + D * Sa >= Da * Sa)
            return (S * (255 - Da) + Da * Sa + D * (255 - Sa) + 255) >> 8;
        // Reached only with S < Sa, so the divisor is at least 1; guarded all the same.
        const int divisor = 255 - (S * 256) / Sa;
        const int rest = (D * (255 - Sa) + S * (255 - Da) + 255) >> 8;
        return divisor > 0 ? (D * Sa) / divisor + rest : 255;
    }
    case AM_Blend_ColourBurn:
        // The S != 0 test protects the division by S; a source channel of 0 takes the plain sum
        // below.
        if (S * Da + D * Sa > Da * Sa && S != 0)
            return ((S * Da + D * Sa - Da * Sa) * Sa / S + D * (255 - Sa) + S * (255 - Da) + 255) >> 8;
        return (S * (255 - Da) + D * (255 - Sa)) >> 8;
    case AM_Blend_Difference:
        return D + S - ((2 * std::min(S * Da, D * Sa) + 255) >> 8);
    default:
        return D;
    }
}
} // namespace

void blendPixel(uint8_t* d, uint32_t source, int mode)
{
    if (mode < AM_Blend_Selected || mode > AM_Blend_Colour)
        return;
    const int s[4] = {static_cast<int>(source & 0xff), static_cast<int>((source >> 8) & 0xff),
                      static_cast<int>((source >> 16) & 0xff), static_cast<int>(source >> 24)};
    const int Sa = s[3];
    if (mode <= AM_Blend_Normal)
    {
        // Alpha goes through the same formula as the colours. A source alpha of 0 keeps d exactly
        // but still adds the colour bytes, which makes such a pixel purely additive.
        for (int k = 0; k < 4; ++k)
            d[k] = toByte(((d[k] * (255 - Sa) + 255) >> 8) + s[k]);
        return;
    }
    if (Sa == 0)
        return;
    if (mode == AM_Blend_Screen)
    {
        for (int k = 0; k < 4; ++k)
            d[k] = toByte(d[k] + s[k] - ((d[k] * s[k] + 255) >> 8));
        return;
    }
    const int Da = d[3];
    if (mode == AM_Blend_Colour)
    {
        // The destination's colour is replaced by the source colour at the destination's luminance.
        const int L = (d[0] + 2 * d[1] + d[2]) >> 2;
        for (int k = 0; k < 3; ++k)
            d[k] = toByte((s[k] * (L + 255 - Da)) >> 8);
    }
    else
    {
        for (int k = 0; k < 3; ++k)
            d[k] = toByte(blendChannel(mode, d[k], s[k], Da, Sa));
    }
    // Coverage of both pixels together: 128 over 128 gives 256 - 64 = 192.
    d[3] = toByte(Sa + Da - ((Sa * Da + 255) >> 8));
}

float cubicFilterWeight(float distance, float b, float c)
{
    // The two polynomials meet at distance 1 with the value b / 6, and the outer one reaches 0 at
    // distance 2, so the curve has no jumps.
    const float x = std::fabs(distance);
    const float sixth = 0.16666667f;
    if (x < 1.0f)
        return ((12.0f - 9.0f * b - 6.0f * c) * x * x * x + (-18.0f + 12.0f * b + 6.0f * c) * x * x +
                (6.0f - 2.0f * b)) *
               sixth;
    if (x < 2.0f)
        return ((-b - 6.0f * c) * x * x * x + (6.0f * b + 30.0f * c) * x * x + (-12.0f * b - 48.0f * c) * x +
                (8.0f * b + 24.0f * c)) *
               sixth;
    return 0.0f;
}

void cubicFilterTaps(float fraction, float b, float c, float out[4])
{
    // For a fraction in 0..1 the four weights add up to 1, apart from rounding. With b = 0, c =
    // 0.5 and fraction 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625, so a filtered value can
    // leave the range of its inputs.
    out[0] = cubicFilterWeight(fraction + 1.0f, b, c);
    out[1] = cubicFilterWeight(fraction, b, c);
    out[2] = cubicFilterWeight(1.0f - fraction, b, c);
    out[3] = cubicFilterWeight(2.0f - fraction, b, c);
}

void cubicFilterParameters(int algorithm, float& b, float& c)
{
    switch (algorithm)
    {
    case AM_Scale_Cubic:
    case AM_Scale_Cubic2Pass:
        b = 1.0f;
        c = 0.0f;
        break;
    case AM_Scale_Mitchell:
    case AM_Scale_Mitchell2Pass:
        b = 1.0f / 3.0f;
        c = 1.0f / 3.0f;
        break;
    default:
        b = 0.0f;
        c = 0.5f;
        break;
    }
}
