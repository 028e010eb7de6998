#pragma once
// The AGG objects behind one AM_AGG_Context (private to the context's sources), and the process-wide font engine
// the contexts share.

#include "gui/render/AM_AGG_PixelMap.h"

#include <agg_basics.h>
#include <agg_conv_stroke.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_primitives.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>

#include <memory>
#include <string>
#include <vector>

// Red, green, blue, alpha bytes; colours are blended not premultiplied into the (premultiplied) buffer.
using AM_AGG_PixelFormat = agg::pixfmt_rgba32;
using AM_AGG_RendererBase = agg::renderer_base<AM_AGG_PixelFormat>;
// Clipping in double precision: coordinates far outside the buffer are cut before they become integers.
using AM_AGG_Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

// The colour as 8-bit channels, trunc(c x 255 + 0.5) of each channel kept within 0..1 (packed when a draw starts).
inline agg::rgba8 AM_AGG_packColour(const agg::rgba& c)
{
    auto byte = [](double v) {
        return static_cast<agg::int8u>(!(v > 0.0) ? 0 : (v >= 1.0 ? 255 : static_cast<int>(v * 255.0 + 0.5)));
    };
    return agg::rgba8(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

struct AM_AGG_ContextState
{
    AM_AGG_ContextState()
        : pixelFormat(buffer), base(pixelFormat), solid(base), binary(base), primitives(base), stroke(path)
    {
    }

    // Points the renderers at the pixel map (or at nothing) and resets the clip box to the whole buffer.
    void attach(AM_AGG_PixelMap& map)
    {
        buffer.attach(map.bits(), static_cast<unsigned>(map.width()), static_cast<unsigned>(map.height()),
                      map.stride());
        base.reset_clipping(true);
    }

    agg::rendering_buffer buffer;
    AM_AGG_PixelFormat pixelFormat;
    AM_AGG_RendererBase base;
    agg::renderer_scanline_aa_solid<AM_AGG_RendererBase> solid;
    agg::renderer_scanline_bin_solid<AM_AGG_RendererBase> binary;
    agg::renderer_primitives<AM_AGG_RendererBase> primitives;
    AM_AGG_Rasterizer rasterizer;
    agg::scanline_p8 packedScanline;
    agg::scanline_u8 unpackedScanline;
    agg::path_storage path; // blocks of 256 vertices
    agg::conv_stroke<agg::path_storage> stroke;
    agg::rgba colour{0.0, 0.0, 0.0, 1.0};
};

using AM_AGG_FontEngine = agg::font_engine_freetype_int32;
using AM_AGG_FontCache = agg::font_cache_manager<AM_AGG_FontEngine>;

// The process-wide font engine (at most 32 open faces) and its glyph cache (at most 32 fonts), made on first use.
struct AM_AGG_Fonts
{
    static constexpr unsigned kMaxFonts = 32;

    AM_AGG_Fonts() : engine(32), cache(std::make_unique<AM_AGG_FontCache>(engine, kMaxFonts)) {}
    // Called once the engine is set to the font about to be used (face, size, rendering, transform). The glyph
    // cache would make room for a new font in a full list by shifting the list with an overlapping memcpy, so a
    // font beyond the first kMaxFonts starts a fresh cache instead. Glyph pointers of the old cache must not be
    // held across this call.
    void admitCurrentFont();

    AM_AGG_FontEngine engine;
    std::unique_ptr<AM_AGG_FontCache> cache;
    std::vector<std::string> signatures; // of the fonts in the cache
};
AM_AGG_Fonts& AM_AGG_sharedFonts();
