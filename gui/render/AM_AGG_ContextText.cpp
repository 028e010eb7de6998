// Text of the anti-aliased context: the process-wide font state, font look-up, measuring and drawing through AGG's
// FreeType font engine.

#include "gui/render/AM_AGG_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"
#include "gui/render/AM_AGG_ContextState.h"
#include "gui/render/AM_ContextMath.h"
#include "platform/folders.h"
#include "platform/made_at_load.h"

#include <agg_conv_contour.h>
#include <agg_conv_curve.h>
#include <agg_gamma_functions.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

using namespace AM_ContextMath;

namespace
{
constexpr const char* kDefaultFontName = "Vera.ttf";
// Where the system keeps Vera when the data folder has no copy.
constexpr const char* kSystemVeraPath = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";
constexpr int kFontSearchDepth = 3;
constexpr int kFontSearchEntries = 20000;

// Text state shared by every context of the process (UI thread only).
struct TextState
{
    float fontSize = 0.0f;
    char fontFolder[AM_AGG_Context::kFontFolderCapacity] = {};
    std::string resolvedPath[2]; // [0] measuring, [1] drawing
    bool resolved[2] = {false, false};
};

TextState& textState()
{
    static TextState state;
    return state;
}

agg::glyph_rendering renderingOf(int mode)
{
    switch (mode)
    {
    case AM_AGG_Glyph_NativeGrey8:
        return agg::glyph_ren_native_gray8;
    case AM_AGG_Glyph_Outline:
        return agg::glyph_ren_outline;
    case AM_AGG_Glyph_AggMono:
        return agg::glyph_ren_agg_mono;
    case AM_AGG_Glyph_AggGrey8:
        return agg::glyph_ren_agg_gray8;
    default:
        return agg::glyph_ren_native_mono;
    }
}

// A file called name somewhere below folder (a few levels deep, as the system font folders are laid out), or "".
std::string findFontFile(const std::string& folder, const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path direct = fs::path(folder) / name;
    if (fs::is_regular_file(direct, error))
        return direct.string();
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    int visited = 0;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (++visited > kFontSearchEntries)
            break;
        if (it.depth() >= kFontSearchDepth)
            it.disable_recursion_pending();
        if (it->path().filename() == name && it->is_regular_file(error))
            return it->path().string();
    }
    return {};
}

// Decodes one character of UTF-8 text at p and advances past it; a byte that does not start a well-formed
// sequence stands for itself (so Latin-1 text still shows). Never reads past the terminator.
unsigned nextCharacter(const unsigned char*& p)
{
    const unsigned lead = p[0];
    if (lead >= 0xC2 && lead <= 0xF4)
    {
        const int length = lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4);
        unsigned character = lead & (0x3Fu >> (length - 1));
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i)
            character = (character << 6) | (p[i] & 0x3Fu);
        const bool wellFormed = i == length &&
                                !(length == 3 && (character < 0x800 || (character >= 0xD800 && character <= 0xDFFF))) &&
                                !(length == 4 && (character < 0x10000 || character > 0x10FFFF));
        if (wellFormed)
        {
            p += length;
            return character;
        }
    }
    ++p;
    return lead;
}

// The glyph of a character, or NULL when the font has none (the font's "missing glyph" counts as none). The glyph
// cache keys on 16 bits, so characters beyond them have no glyph.
const agg::glyph_cache* glyphOf(AM_AGG_FontCache& cache, unsigned character)
{
    if (character > 0xFFFF)
        return nullptr;
    const agg::glyph_cache* glyph = cache.glyph(character);
    return (glyph && glyph->glyph_index != 0) ? glyph : nullptr;
}

// Small sizes are rasterised at five times their size and scaled down by the engine's transform. FreeType's own
// (native) rasterisers ignore that transform, so they are never supersampled.
double supersamplingFor(float fontSize, int glyphRendering)
{
    const agg::glyph_rendering rendering = renderingOf(glyphRendering);
    const bool native = rendering == agg::glyph_ren_native_mono || rendering == agg::glyph_ren_native_gray8;
    return (fontSize <= 10.0f && !native) ? 5.0 : 1.0;
}
} // namespace

AM_AGG_Fonts& AM_AGG_sharedFonts()
{
    static AM_AGG_Fonts fonts;
    return fonts;
}

namespace
{
// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiRender)]] void makeAtLoad()
{
    textState();
    AM_AGG_sharedFonts();
}
} // namespace

void AM_AGG_Fonts::admitCurrentFont()
{
    const char* signature = engine.font_signature();
    if (!signature)
        return;
    for (const std::string& known : signatures)
        if (known == signature)
            return;
    if (signatures.size() >= kMaxFonts)
    {
        cache = std::make_unique<AM_AGG_FontCache>(engine, kMaxFonts);
        signatures.clear();
    }
    signatures.emplace_back(signature);
}

void AM_AGG_Context::setFontSize(float size)
{
    textState().fontSize = size;
}

void AM_AGG_Context::setFontFolder(const char* path)
{
    TextState& state = textState();
    // A whole path keeps every byte; one too long for the field is cut on a character boundary.
    const size_t n = path ? AM_Utf8::fitPrefix(path, strnlen(path, kFontFolderCapacity + 2), kFontFolderCapacity - 1)
                          : 0;
    if (n)
        std::memcpy(state.fontFolder, path, n);
    state.fontFolder[n] = 0;
}

float AM_AGG_Context::getProcessFontSize()
{
    return textState().fontSize;
}

const char* AM_AGG_Context::getFontFolder()
{
    return textState().fontFolder;
}

const char* AM_AGG_Context::getResolvedFontPath(bool forDrawing)
{
    return textState().resolvedPath[forDrawing ? 1 : 0].c_str();
}

void AM_AGG_Context::resetTextStateForTesting()
{
    textState() = TextState();
}

bool AM_AGG_Context::loadFace(bool forDrawing, double pixelSize, double supersampling)
{
    TextState& state = textState();
    AM_AGG_Fonts& fonts = AM_AGG_sharedFonts();
    const agg::glyph_rendering rendering = renderingOf(glyphRendering);
    const int slot = forDrawing ? 1 : 0;
    if (!state.resolved[slot])
    {
        // Once per process: "#name" among the system fonts, else (or when it does not load) the font folder's
        // Vera, else the system's Vera.
        std::string candidates[3];
        int count = 0;
        const char* name = getFontFileName();
        if (name[0] == '#' && name[1] && !std::strchr(name + 1, '/') && std::strcmp(name + 1, "..") != 0)
        {
            for (const std::string& folder : platform::fontFolders())
            {
                std::string found = findFontFile(folder, name + 1);
                if (!found.empty())
                {
                    candidates[count++] = found;
                    break;
                }
            }
        }
        if (state.fontFolder[0])
        {
            std::string folderVera = state.fontFolder;
            if (folderVera.back() != '/')
                folderVera += '/';
            candidates[count++] = folderVera + kDefaultFontName;
        }
        candidates[count++] = kSystemVeraPath;
        state.resolvedPath[slot] = candidates[count - 1];
        for (int i = 0; i < count; ++i)
        {
            if (fonts.engine.load_font(candidates[i].c_str(), 0, rendering))
            {
                state.resolvedPath[slot] = candidates[i];
                break;
            }
        }
        state.resolved[slot] = true;
    }
    if (!fonts.engine.load_font(state.resolvedPath[slot].c_str(), 0, rendering))
        return false;
    fonts.engine.hinting(hinting);
    // Glyphs are rasterised into the cache by whichever call meets them first, measuring or drawing: both set the
    // gamma, so a glyph looks the same either way.
    fonts.engine.gamma(agg::gamma_power(textGamma));
    fonts.engine.flip_y(true);
    fonts.engine.height(pixelSize);
    fonts.engine.width(pixelSize);
    fonts.engine.transform(agg::trans_affine_scaling(1.0 / supersampling));
    fonts.admitCurrentFont();
    return true;
}

float AM_AGG_Context::getTextWidth(const char* text)
{
    const float fontSize = textState().fontSize;
    if (!text || !(fontSize > 0.0f))
        return 0.0f;
    const double supersampling = supersamplingFor(fontSize, glyphRendering);
    const double pixelSize = fontSize * supersampling;
    if (!(pixelSize <= kMaxFontPixels) || !loadFace(false, pixelSize, supersampling))
        return 0.0f;
    AM_AGG_FontCache& cache = *AM_AGG_sharedFonts().cache;
    cache.reset_last_glyph();
    double x = 0.0;
    double y = 0.0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;)
    {
        const agg::glyph_cache* glyph = glyphOf(cache, nextCharacter(p));
        if (!glyph)
            continue;
        cache.add_kerning(&x, &y);
        x += glyph->advance_x;
        y += glyph->advance_y;
    }
    return static_cast<float>(x);
}

void AM_AGG_Context::drawText(const char* text, const AM_Rect& rect, int hAlign, int vCentre)
{
    if (!text || !pixelMap.hasPixels())
        return;
    const float left = rect.x - bufferRect.x;
    const float top = rect.y - bufferRect.y;
    // The clip rectangle is in view units, as the text's rectangle is; the buffer origin matters only for pixels.
    const AM_Rect& clip = clipRect;
    if (rect.x + rect.width < clip.x || rect.x > clip.x + clip.width || rect.y + rect.height < clip.y ||
        rect.y > clip.y + clip.height || !std::isfinite(left) || !std::isfinite(top))
        return;

    const char* fitted = fitText(text, rect.width);
    const float measured = getTextWidth(fitted);
    const float fontSize = textState().fontSize;
    if (!(fontSize > 0.0f))
        return;
    const double supersampling = supersamplingFor(fontSize, glyphRendering);
    const double pixelSize = fontSize * supersampling * scale;
    if (!(pixelSize > 0.0 && pixelSize <= kMaxFontPixels))
        return;
    if (!loadFace(true, pixelSize, supersampling))
    {
        AM_STD::debugPrint("No load font, arrrgh!");
        return;
    }
    if (!setClipBoxFromClipRect())
        return;

    AM_AGG_Fonts& fonts = AM_AGG_sharedFonts();
    AM_AGG_FontCache& cache = *fonts.cache;
    const agg::rgba8 colour = AM_AGG_packColour(agg->colour);
    agg->solid.color(colour);
    agg->binary.color(colour);
    if (glyphRendering == AM_AGG_Glyph_Outline)
        agg->rasterizer.gamma(agg::gamma_power(textGamma));
    else
        agg->rasterizer.gamma(agg::gamma_none());
    const agg::rect_i& box = agg->base.clip_box();
    agg->rasterizer.clip_box(box.x1 - 1.0, box.y1 - 1.0, box.x2 + 2.0, box.y2 + 2.0);

    agg::conv_curve<AM_AGG_FontCache::path_adaptor_type> curves(cache.path_adaptor());
    curves.approximation_scale(2.0);
    agg::conv_contour<agg::conv_curve<AM_AGG_FontCache::path_adaptor_type>> contour(curves);
    if (fontWeight != 0.0f)
    {
        contour.auto_detect_orientation(true); // so that a heavier weight grows every glyph outward
        contour.width(contour.width() + static_cast<double>(fontWeight) * pixelSize / supersampling);
    }

    const int textWidth = truncToInt(measured);
    float startX = left;
    if (hAlign == 1)
        startX = left + (rect.width - static_cast<float>(textWidth)) / 2.0f;
    else if (hAlign == 2)
        startX = left + rect.width - static_cast<float>(textWidth);
    const float baseline = vCentre ? top + (fontSize + rect.height) / 2.0f : top + fontSize;
    double x = static_cast<double>(startX) * scale;
    double y = static_cast<double>(baseline) * scale;

    cache.reset_last_glyph();
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(fitted); *p;)
    {
        const agg::glyph_cache* glyph = glyphOf(cache, nextCharacter(p));
        if (!glyph)
        {
            AM_STD::debugPrint("no glyph...");
            continue;
        }
        if (kerning)
            cache.add_kerning(&x, &y);
        cache.init_embedded_adaptors(glyph, x, y);
        // A blank glyph (a space) has empty bounds that the scanline adaptors would overflow on: only advance.
        const bool blank = glyph->bounds.x1 > glyph->bounds.x2 || glyph->bounds.y1 > glyph->bounds.y2;
        switch (blank ? agg::glyph_data_invalid : glyph->data_type)
        {
        case agg::glyph_data_mono:
            agg::render_scanlines(cache.mono_adaptor(), cache.mono_scanline(), agg->binary);
            break;
        case agg::glyph_data_gray8:
            agg::render_scanlines(cache.gray8_adaptor(), cache.gray8_scanline(), agg->solid);
            break;
        case agg::glyph_data_outline:
            agg->rasterizer.reset();
            agg->rasterizer.add_path(contour);
            agg::render_scanlines(agg->rasterizer, agg->packedScanline, agg->solid);
            break;
        default:
            break;
        }
        x += glyph->advance_x;
        y += glyph->advance_y;
    }
    agg->rasterizer.gamma(agg::gamma_none());
}
