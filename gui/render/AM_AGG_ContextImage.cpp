// Image drawing of the anti-aliased context: bilinear resampled draws of graphics and pixel maps, and the fast
// opaque copies at 1x, 2x and 2.5x magnification.

#include "gui/render/AM_AGG_Context.h"

#include "foundation/AM_Debug.h"
#include "gui/render/AM_AGG_ContextState.h"
#include "gui/render/AM_AGG_Graphic.h"
#include "gui/render/AM_ContextMath.h"

#include <agg_span_allocator.h>
#include <agg_span_converter.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AM_ContextMath;

namespace
{
// Multiplies the alpha of generated image spans by a constant (the fade of drawGraphic).
class AlphaFade
{
public:
    // The factor is expected in 0..255: 255 leaves alpha unchanged and 0 clears it. A larger value
    // could push the product past a byte and wrap in the cast.
    explicit AlphaFade(unsigned factor255) : factor(factor255) {}
    void prepare() {}
    void generate(agg::rgba8* span, int, int, unsigned length) const
    {
        // Adding 127 before the division rounds to nearest: alpha 255 at factor 128 gives 32767 /
        // 255 = 128. Colour channels stay untouched because these spans are not premultiplied, so
        // fading alpha alone is enough.
        for (unsigned i = 0; i < length; ++i)
            span[i].a = static_cast<agg::int8u>((span[i].a * factor + 127) / 255);
    }

private:
    unsigned factor;
};

bool nearly(double k, double target)
{
    return std::fabs(target - k) < 0.01;
}
} // namespace

// Returns a borrowed pointer, or null after logging when the graphic, its map or the map's pixels
// are absent. Callers just return on null.
const AM_AGG_PixelMap* AM_AGG_Context::graphicPixels(AM_AGG_Graphic* graphic)
{
    const AM_AGG_PixelMap* map = graphic ? graphic->getPixelMap() : nullptr;
    if (!map || !map->hasPixels())
    {
        AM_STD::debugPrint("Graphic is NULL");
        return nullptr;
    }
    return map;
}

// Shared end of the resampled draws. The matrix maps buffer pixels to source pixels, the rectangle
// is in buffer pixels, and the background is packed with red in the top byte. For a premultiplied
// source, alpha only decides whether anything is drawn; it does not fade the picture.
void AM_AGG_Context::renderImage(const AM_AGG_PixelMap& source, const double* matrix, double x1, double y1,
                                 double x2, double y2, uint32_t backgroundRgba, float alpha,
                                 bool premultipliedSource)
{
    agg->rasterizer.reset();
    // Written as a negated comparison so that a NaN alpha is refused along with zero and negative
    // ones.
    if (!pixelMap.hasPixels() || !(alpha > 0.0f) || !setClipBoxFromClipRect())
        return;
    // An infinite or NaN coefficient would reach the interpolator's conversion to integer
    // coordinates, which has no defined result.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(matrix[i]))
            return;
    // The destination polygon: the rectangle cut to the clip rectangle with a pixel of margin. The clip rectangle
    // is in view units: the buffer origin comes off, as for the clip box.
    const double s = scale;
    // For example, clip x 110 with buffer origin 100 gives 10; at scale 2 the left limit below
    // becomes 10 * 2 - 1 = 19.
    const double clipX = static_cast<double>(clipRect.x) - bufferRect.x;
    const double clipY = static_cast<double>(clipRect.y) - bufferRect.y;
    // The extra pixel keeps a cut edge outside the visible area. Cutting exactly at the clip could
    // leave a partly covered, anti-aliased seam there.
    x1 = std::max(x1, clipX * s - 1.0);
    y1 = std::max(y1, clipY * s - 1.0);
    x2 = std::min(x2, (clipX + clipRect.width) * s + 1.0);
    y2 = std::min(y2, (clipY + clipRect.height) * s + 1.0);
    // Also stops NaN rectangles: std::max and std::min above keep a NaN first argument, and the
    // comparison then fails.
    if (!(x2 > x1 && y2 > y1))
        return;

    // The renderer's clip box is inclusive, so its right edge lies at x2 + 1, and the + 2.0 below
    // leaves one pixel of margin, matching the - 1.0 on the left. Setting the rasterizer's clip
    // box also resets it, so this must precede the polygon.
    const agg::rect_i& box = agg->base.clip_box();
    agg->rasterizer.clip_box(box.x1 - 1.0, box.y1 - 1.0, box.x2 + 2.0, box.y2 + 2.0);
    agg->rasterizer.move_to_d(x1, y1);
    agg->rasterizer.line_to_d(x2, y1);
    agg->rasterizer.line_to_d(x2, y2);
    agg->rasterizer.line_to_d(x1, y2);
    agg->rasterizer.close_polygon();

    // The source is only read; AGG's pixel format wants a writable buffer type.
    agg::rendering_buffer sourceBuffer(const_cast<uint8_t*>(source.bits()), static_cast<unsigned>(source.width()),
                                       static_cast<unsigned>(source.height()), source.stride());
    AM_AGG_PixelFormat sourceFormat(sourceBuffer);
    agg::trans_affine toSource(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    using Interpolator = agg::span_interpolator_linear<>;
    using Filter = agg::span_image_filter_rgba_bilinear_clip<AM_AGG_PixelFormat, Interpolator>;
    // The interpolator keeps a pointer to toSource, and the filter refers to the format and
    // interpolator, so these locals must live until the scanlines are rendered.
    Interpolator interpolator(toSource);
    // Bilinear samples that fall off the image blend with this colour. 0xFFFFFF00 unpacks to white
    // with alpha 0, so borders fade out.
    const agg::rgba8 background(static_cast<agg::int8u>(backgroundRgba >> 24),
                                static_cast<agg::int8u>(backgroundRgba >> 16),
                                static_cast<agg::int8u>(backgroundRgba >> 8), static_cast<agg::int8u>(backgroundRgba));
    Filter filter(sourceFormat, background, interpolator);
    agg::span_allocator<agg::rgba8> spans;
    if (premultipliedSource)
    {
        // Another context's pixels are premultiplied already: blended as they are, so translucent content keeps
        // its strength (the plain blender would multiply the colour by alpha a second time).
        agg::pixfmt_rgba32_pre premultipliedFormat(agg->buffer);
        agg::renderer_base<agg::pixfmt_rgba32_pre> premultipliedBase(premultipliedFormat);
        // A new renderer_base clips to the whole buffer only, so the clip rectangle has to be
        // carried over from the shared one.
        premultipliedBase.clip_box(box.x1, box.y1, box.x2, box.y2);
        agg::render_scanlines_aa(agg->rasterizer, agg->unpackedScanline, premultipliedBase, spans, filter);
        return;
    }
    if (alpha >= 1.0f)
    {
        agg::render_scanlines_aa(agg->rasterizer, agg->unpackedScanline, agg->base, spans, filter);
        return;
    }
    // Rounds to nearest: 0.5 gives 128. An alpha below about 0.002 becomes 0 and leaves the buffer
    // unchanged.
    AlphaFade fade(static_cast<unsigned>(alpha * 255.0f + 0.5f));
    // The converter runs the filter first and then the fade on the same span.
    agg::span_converter<Filter, AlphaFade> faded(filter, fade);
    agg::render_scanlines_aa(agg->rasterizer, agg->unpackedScanline, agg->base, spans, faded);
}

// Turns the image about the centre of the rectangle. The polygon passed on is the unturned
// rectangle, so corners that swing outside it are cut off.
void AM_AGG_Context::drawGraphic(AM_AGG_Graphic* graphic, const AM_Rect& rect, float angleDegrees, float alpha)
{
    const AM_AGG_PixelMap* source = graphicPixels(graphic);
    if (!source)
        return;
    const double s = scale;
    const double a = (static_cast<double>(rect.x) - bufferRect.x) * s;
    const double b = (static_cast<double>(rect.y) - bufferRect.y) * s;
    const double w = rect.width * s;
    const double h = rect.height * s;
    if (!(w > 0.0 && h > 0.0))
        return;
    // Buffer pixel -> image pixel: about the rect's centre, scaled to the image, turned, about the image's centre.
    agg::trans_affine toSource = agg::trans_affine_translation(-(a + w / 2.0), -(b + h / 2.0));
    // Each *= appends a step, so the order matters. With a 200 pixel wide image, no turn, and a
    // rectangle from 10 to 110, buffer x 10 becomes -50, then -100, then 0, the image's left edge.
    // Because the matrix runs from buffer to image, the picture itself turns by the opposite angle
    // in buffer coordinates.
    toSource *= agg::trans_affine_scaling(source->width() / w, source->height() / h);
    toSource *= agg::trans_affine_rotation(static_cast<double>(angleDegrees) * agg::pi / 180.0);
    toSource *= agg::trans_affine_translation(source->width() / 2.0, source->height() / 2.0);
    double matrix[6];
    toSource.store_to(matrix);
    const float fade = alpha >= 1.0f ? 1.0f : alpha;
    // The border colour is a grey as bright as the fade, with alpha 0: alpha 0.5 gives 128, so
    // 0x80808000.
    const uint32_t grey = static_cast<uint32_t>(truncToByte(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f));
    renderImage(*source, matrix, a, b, a + w, b + h, grey << 24 | grey << 16 | grey << 8, fade);
}

// Chooses between the block copies, the unscaled blend and general resampling, based on size,
// opacity and the ratio of image to destination pixels.
void AM_AGG_Context::drawGraphicFit(AM_AGG_Graphic* graphic, const AM_Rect& rect)
{
    const AM_AGG_PixelMap* source = graphicPixels(graphic);
    if (!source)
        return;
    const double s = scale;
    const double w = rect.width * s;
    const double h = rect.height * s;
    if (!(w > 0.0 && h > 0.0))
        return;
    // Source pixels per destination pixel, so magnification is the inverse: 0.5 means 2x and 0.4
    // means 2.5x.
    const double kx = source->width() / w;
    const double ky = source->height() / h;
    if (source->width() > 100 && source->height() > 100)
    {
        // The copies overwrite the destination without blending, so a graphic with alpha must not
        // take them.
        if (!graphic->hasAlpha())
        {
            if (kx == 1.0 && ky == 1.0)
                return copyGraphic(graphic, rect);
            // The ratio may be slightly off: an image 200 wide fitted to 396 has kx of about 0.505
            // and is still doubled. The copy sizes itself from the image, so it then covers 400
            // pixels, not 396.
            if (nearly(kx, 0.5) && nearly(ky, 0.5))
                return copyGraphicDouble(graphic, rect);
            if (nearly(kx, 0.4) && nearly(ky, 0.4))
                return copyGraphicScaled25(graphic, rect);
        }
        // Opaque graphics at this ratio have already returned above, so this handles the ones that
        // need blending.
        if (kx == 1.0 && ky == 1.0)
            return drawGraphicAlpha(graphic, rect);
    }
    const double a = (static_cast<double>(rect.x) - bufferRect.x) * s;
    const double b = (static_cast<double>(rect.y) - bufferRect.y) * s;
    agg::trans_affine toSource = agg::trans_affine_translation(-a, -b);
    toSource *= agg::trans_affine_scaling(kx, ky);
    double matrix[6];
    toSource.store_to(matrix);
    renderImage(*source, matrix, a, b, a + w, b + h, 0xFFFFFF00u, 1.0f);
}

// Draws without scaling: the rectangle's size only bounds the area. A larger image is cut, and a
// smaller one leaves the rest untouched because the border colour is transparent.
void AM_AGG_Context::drawGraphicAlpha(AM_AGG_Graphic* graphic, const AM_Rect& rect)
{
    const AM_AGG_PixelMap* source = graphicPixels(graphic);
    if (!source)
        return;
    const double s = scale;
    const double a = (static_cast<double>(rect.x) - bufferRect.x) * s;
    const double b = (static_cast<double>(rect.y) - bufferRect.y) * s;
    const double w = rect.width * s;
    const double h = rect.height * s;
    if (!(w > 0.0 && h > 0.0))
        return;
    // A fractional origin is kept, so at a = 10.5 neighbouring pixels are still mixed.
    const double matrix[6] = {1.0, 0.0, 0.0, 1.0, -a, -b};
    renderImage(*source, matrix, a, b, a + w, b + h, 0xFFFFFF00u, 1.0f);
}

void AM_AGG_Context::drawPixelMap(const AM_AGG_PixelMap* source, const AM_Rect& rect)
{
    if (!source || !source->hasPixels())
    {
        AM_STD::debugPrint("Graphic is NULL");
        return;
    }
    const double s = scale;
    const double w = rect.width * s;
    const double h = rect.height * s;
    if (!(w > 0.0 && h > 0.0))
        return;
    const double a = (static_cast<double>(rect.x) - bufferRect.x) * s;
    const double b = (static_cast<double>(rect.y) - bufferRect.y) * s;
    agg::trans_affine toSource = agg::trans_affine_translation(-a, -b);
    // Scaling comes after the translation, so the rectangle's corner lands on source pixel 0, 0.
    toSource *= agg::trans_affine_scaling(source->width() / w, source->height() / h);
    double matrix[6];
    toSource.store_to(matrix);
    // Outside the picture the filter reads transparent black, the only transparent premultiplied pixel.
    renderImage(*source, matrix, a, b, a + w, b + h, 0x00000000u, 1.0f, true);
}

// Block size 2 means two destination pixels per two source pixels, which is 1x.
void AM_AGG_Context::copyGraphic(AM_AGG_Graphic* graphic, const AM_Rect& rect)
{
    if (const AM_AGG_PixelMap* source = graphicPixels(graphic))
        copyBlocks(*source, rect, 2);
}

void AM_AGG_Context::copyGraphicDouble(AM_AGG_Graphic* graphic, const AM_Rect& rect)
{
    if (const AM_AGG_PixelMap* source = graphicPixels(graphic))
        copyBlocks(*source, rect, 4);
}

void AM_AGG_Context::copyGraphicScaled25(AM_AGG_Graphic* graphic, const AM_Rect& rect)
{
    if (const AM_AGG_PixelMap* source = graphicPixels(graphic))
        copyBlocks(*source, rect, 5);
}

// Writes nearest-pixel copies straight into the buffer, alpha included. Only the rectangle's
// position is used; the extent comes from the source and blockSize, which is 2, 4 or 5.
void AM_AGG_Context::copyBlocks(const AM_AGG_PixelMap& source, const AM_Rect& rect, int blockSize)
{
    if (!pixelMap.hasPixels() || !source.hasPixels())
        return;
    // The image goes where the resampling path would put it (origin and scale applied), so the copies agree with
    // it at any GUI scale; nothing lands outside the clip rectangle or the buffer.
    const double s = scale;
    const int a = truncToInt((static_cast<double>(rect.x) - bufferRect.x) * s);
    const int b = truncToInt((static_cast<double>(rect.y) - bufferRect.y) * s);
    // The clip rectangle is in view units: the buffer origin comes off, as it does for the image.
    const double clipX = static_cast<double>(clipRect.x) - bufferRect.x;
    const double clipY = static_cast<double>(clipRect.y) - bufferRect.y;
    // Limiting to 0 and to the buffer size protects the raw pointer arithmetic below, which has no
    // other bounds check.
    const int clipLeft = std::max(truncToInt(clipX * s), 0);
    const int clipTop = std::max(truncToInt(clipY * s), 0);
    const int clipRight = std::min(truncToInt((clipX + clipRect.width) * s), width);
    const int clipBottom = std::min(truncToInt((clipY + clipRect.height) * s), height);
    // Destination size: blockSize pixels per 2 source pixels.
    const int destWidth = static_cast<int>(static_cast<int64_t>(source.width()) * blockSize / 2);
    const int destHeight = static_cast<int>(static_cast<int64_t>(source.height()) * blockSize / 2);
    const int x1 = std::max(a, clipLeft);
    const int y1 = std::max(b, clipTop);
    const int x2 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(a) + destWidth, clipRight));
    const int y2 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(b) + destHeight, clipBottom));
    if (x1 >= x2 || y1 >= y2)
        return;

    const uint8_t* src = source.bits();
    const int sw = source.width();
    const int sh = source.height();
    auto sourcePixel = [&](int sx, int sy) {
        return src + (static_cast<size_t>(std::min(sy, sh - 1)) * sw + std::min(sx, sw - 1)) * 4;
    };
    // Which of the 2 x 2 source pixels (0 top left, 1 top right, 2 bottom left, 3 bottom right) fills each pixel
    // of a 5 x 5 block.
    static constexpr int kPattern25[5][5] = {
        {0, 0, 0, 1, 1}, {0, 0, 1, 1, 1}, {0, 2, 0, 3, 1}, {2, 2, 3, 3, 3}, {2, 2, 2, 3, 3}};

    for (int y = y1; y < y2; ++y)
    {
        uint8_t* row = pixels + static_cast<size_t>(y) * width * 4;
        // Never negative, since y1 is at least b; the divisions and remainders below rely on that,
        // and dx is alike.
        const int dy = y - b;
        if (blockSize == 2)
        {
            // At 1x a visible row is one contiguous run, starting x1 - a pixels in when the left
            // side is clipped.
            std::memcpy(row + static_cast<size_t>(x1) * 4, sourcePixel(x1 - a, dy), static_cast<size_t>(x2 - x1) * 4);
            continue;
        }
        for (int x = x1; x < x2; ++x)
        {
            const int dx = x - a;
            const uint8_t* p;
            if (blockSize == 4)
            {
                p = sourcePixel(dx / 2, dy / 2);
            }
            else
            {
                // The cell's low bit picks the column and its high bit the row within the 2 x 2
                // group. For dx 8 and dy 7 the entry is kPattern25[2][3] = 3, so the source pixel
                // is column 1 * 2 + 1 = 3, row 1 * 2 + 1 = 3.
                const int cell = kPattern25[dy % 5][dx % 5];
                p = sourcePixel(dx / 5 * 2 + (cell & 1), dy / 5 * 2 + (cell >> 1));
            }
            std::memcpy(row + static_cast<size_t>(x) * 4, p, 4);
        }
    }
}
