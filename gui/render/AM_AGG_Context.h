#pragma once
// AM_AGG_Context: the drawing context the editor really draws with. It keeps its pixels in an AM_AGG_PixelMap
// (created opaque white) that is also the base context's buffer, so the base's pixel operations, compositing and
// image filters work on the same memory, and renders vector shapes, text and images anti-aliased through AGG and
// AGG's FreeType font engine.
//
// Coordinates passed in are view units, clip rectangles included. Unless said otherwise an operation subtracts the
// buffer origin (the x, y of the buffer rectangle) and multiplies by the scale to get pixels. Vector drawing blends the current colour
// (not premultiplied) into the buffer with AGG's RGBA blender.
//
// Window and offscreen: a window context draws for the editor window and copies its pixels there with
// blitToWindow through an AM_AGG_WindowTarget; it holds the target's device access from beginPaint until its
// buffer changes. Without that access (and always for offscreen contexts) blitToWindow only logs.
//
// Text: the font size, the font folder and the resolved font paths are process-wide (all editors of the process
// share them); fonts are looked up by name: "#name" among the system font folders, otherwise (or when that fails)
// "Vera.ttf" in the font folder, and last the system's Vera. Sizes of 10 and below are rasterised at five times
// their size and scaled down (AGG's glyph modes; FreeType's native ones cannot scale). Text is UTF-8.
//
// Ownership: the context owns its pixel map and its AGG state; window targets and graphics are borrowed.
// Threads: UI thread only; nothing is locked. Failures: drawing without pixels, into an empty clip rectangle, with
// non-finite coordinates or a graphic without pixels draws nothing ("Graphic is NULL" is logged for the latter);
// a font that cannot be loaded measures 0 and draws nothing.

#include "gui/render/AM_AGG_PixelMap.h"
#include "gui/render/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

class AM_AGG_Graphic;
struct AM_AGG_ContextState;

// What the window back end supplies for the editor window.
class AM_AGG_WindowTarget
{
public:
    // Taken by beginPaint when the context holds no access. False: not drawable now (blits only log).
    virtual bool acquireDevice() { return true; }
    // The context gives the access up (new buffer, destruction).
    virtual void releaseDevice() {}
    // Copies w x h pixels from (srcX, srcY) of the RGBA buffer (top-down rows of bufferWidth x 4 bytes) to
    // (destX, destY) of the window. The source rectangle always lies inside the buffer and is not empty.
    virtual void blit(const uint8_t* pixels, int bufferWidth, int bufferHeight, int srcX, int srcY, int w, int h,
                      int destX, int destY) = 0;

protected:
    ~AM_AGG_WindowTarget() = default;
};

// Glyph rendering modes (AGG's): anything else counts as native mono.
enum AM_AGG_GlyphRendering : int
{
    AM_AGG_Glyph_NativeMono = 0,
    AM_AGG_Glyph_NativeGrey8 = 1,
    AM_AGG_Glyph_Outline = 2,
    AM_AGG_Glyph_AggMono = 3,
    AM_AGG_Glyph_AggGrey8 = 4,
};

class AM_AGG_Context : public AM_Context
{
public:
    static constexpr int kFontFolderCapacity = 260;  // 259 characters and the terminator
    static constexpr float kMaxFontPixels = 1024.0f; // taller rendered text (size x supersampling x scale) is refused
    static constexpr int kMaxArcSegments = 360;      // ring sectors beyond 720 degrees are drawn with 360 segments

    // Offscreen context of width x height pixels (white), colour opaque black.
    AM_AGG_Context(int width, int height);
    // Window context for the host's parent window: no pixels until the first setBufferRect, no target until
    // setWindow.
    explicit AM_AGG_Context(uintptr_t parentWindow);
    ~AM_AGG_Context() override;

    // Takes the window target's device access when none is held and a target is set; then the clip becomes the
    // whole buffer (0, 0, buffer width / scale, buffer height / scale) with an empty clip stack.
    void beginPaint() override;
    // setBufferRect with the current origin and the new size.
    void setSize(int newWidth, int newHeight) override;
    // An offscreen buffer of a region of the view: (x, y) is minus the region's top-left corner. Everything drawn
    // afterwards lands there: the buffer rectangle starts at (-x, -y) and polygons and polylines get (x, y) added
    // to their points (setBufferRect alone moves neither polygons nor polylines).
    void setOrigin(float x, float y) override;
    // Mode 0 into another anti-aliased context: the target draws this pixel map stretched into rect
    // (drawPixelMap). Any other mode or target: the base compositing. Nothing without pixels.
    void drawInto(AM_Context* target, const AM_Rect& rect, int mode) override;
    void setColour(float red, float green, float blue, float alpha) override;
    void setColourPacked(uint32_t rgba) override;
    // The anti-aliased context has no software fill.
    void fillPolygonSoftware(const float*, int, const AM_Colour*) override {}
    // (Points + setOrigin's offset) x scale, no buffer origin; renderer clip box as the last clip-setting
    // operation left it.
    void strokePolyline(const float* points, int count, float lineWidth, bool closed) override;
    void fillPolygon(const float* points, int count) override;
    void drawLine(float fromX, float fromY, float toX, float toY, float lineWidth) override;
    // Aliased one-pixel outline, both corners included.
    void frameRect(const AM_Rect& rect) override;
    void fillRect(const AM_Rect& rect) override;
    // Ring sector; angles in degrees clockwise from straight up, one segment per 2 degrees.
    void fillArc(float centreX, float centreY, float innerRadius, float outerRadius, float startDegrees,
                 float endDegrees) override;
    // Process-wide.
    void setFontSize(float size) override;
    float getTextWidth(const char* text) override;
    void drawText(const char* text, const AM_Rect& rect, int hAlign, int vCentre) override;
    void blitToWindow(const AM_Rect& rect) override;
    // Stores the scale; when width and height are both non-zero also setSize(width, height).
    void setScale(float newScale, float newWidth = 0.0f, float newHeight = 0.0f) override;

    // A new white pixel map when there is none or its size differs from (int)w x (int)h (else the pixels stay);
    // rect becomes the buffer rectangle; any device access is released (the context counts as offscreen until
    // the next beginPaint).
    virtual void setBufferRect(const AM_Rect& rect);
    virtual AM_Rect getWindowRect() const { return bufferRect; }
    // The image fitted to rect and turned by angleDegrees about its centre (bilinear). The image's alpha is
    // multiplied by alpha (0..1).
    virtual void drawGraphic(AM_AGG_Graphic* graphic, const AM_Rect& rect, float angleDegrees, float alpha);
    // The image stretched to rect; large images at 1x, 2x and 2.5x magnification take the fast copies.
    virtual void drawGraphicFit(AM_AGG_Graphic* graphic, const AM_Rect& rect);
    // The image at 1:1, blended.
    virtual void drawGraphicAlpha(AM_AGG_Graphic* graphic, const AM_Rect& rect);
    // Fast opaque copies (whole pixels, no blending) at 1x, 2x (2 x 2 blocks) and 2.5x (5 x 5 blocks per 2 x 2).
    virtual void copyGraphic(AM_AGG_Graphic* graphic, const AM_Rect& rect);
    virtual void copyGraphicDouble(AM_AGG_Graphic* graphic, const AM_Rect& rect);
    virtual void copyGraphicScaled25(AM_AGG_Graphic* graphic, const AM_Rect& rect);
    // Another context's (premultiplied) pixel map stretched to rect (bilinear, source-over).
    virtual void drawPixelMap(const AM_AGG_PixelMap* pixelMap, const AM_Rect& rect);
    // The window whose device access beginPaint takes (NULL: none).
    virtual void setWindow(AM_AGG_WindowTarget* window);
    // Process-wide; at most 259 characters are kept.
    virtual void setFontFolder(const char* path);

    // Text settings of this context.
    void setGlyphRendering(int mode) { glyphRendering = mode; }
    int getGlyphRendering() const { return glyphRendering; }
    void setTextGamma(float value) { textGamma = value; }
    float getTextGamma() const { return textGamma; }
    // The anti-aliasing gamma of filled and stroked shapes (1: linear coverage; not finite or not above 0: 1).
    void setGamma(float value) { gamma = std::isfinite(value) && value > 0.0f ? value : 1.0f; }
    float getGamma() const { return gamma; }
    // Thickens (above 0) or thins (below 0) outline glyphs by this fraction of the font's pixel size.
    void setFontWeight(float value) { fontWeight = std::isfinite(value) ? std::clamp(value, -0.5f, 0.5f) : 0.0f; }
    float getFontWeight() const { return fontWeight; }
    void setKerning(bool on) { kerning = on; }
    void setHinting(bool on) { hinting = on; }

    const AM_AGG_PixelMap& getPixelMap() const { return pixelMap; }
    uintptr_t getParentWindow() const { return parentWindow; }
    // True while the window target's device access is held (a window context).
    bool hasDevice() const { return deviceHeld; }

    static float getProcessFontSize();
    static const char* getFontFolder();
    // The font paths resolved for measuring and drawing ("" until resolved).
    static const char* getResolvedFontPath(bool forDrawing);
    // Tests only: font size 0, no font folder, nothing resolved.
    static void resetTextStateForTesting();

private:
    void initialise();
    void releaseDevice();
    // Renderer clip box = clip rectangle x scale; false when nothing can be drawn.
    bool setClipBoxFromClipRect();
    // Rasterises the path (optionally stroked) in the current colour.
    void renderPath(bool stroked, double strokeWidth);
    bool loadFace(bool forDrawing, double pixelSize, double supersampling);
    // The pixels of a graphic, or NULL after logging "Graphic is NULL".
    const AM_AGG_PixelMap* graphicPixels(AM_AGG_Graphic* graphic);
    // The bilinear image renderer of the graphic draws: source through the destination-to-source transform
    // given as an affine matrix (sx, shy, shx, sy, tx, ty) into the destination rectangle (pixels). Graphics
    // hold plain (not premultiplied) pixels; a context's pixel map is premultiplied (premultipliedSource, drawn
    // unfaded).
    void renderImage(const AM_AGG_PixelMap& source, const double* matrix, double x1, double y1, double x2,
                     double y2, uint32_t backgroundRgba, float alpha, bool premultipliedSource = false);
    // Shared body of the three fast copies: blockSize destination pixels per 2 source pixels (2, 4 or 5).
    void copyBlocks(const AM_AGG_PixelMap& source, const AM_Rect& rect, int blockSize);

    std::unique_ptr<AM_AGG_ContextState> agg;
    AM_AGG_PixelMap pixelMap;
    AM_Rect bufferRect;
    uintptr_t parentWindow = 0;
    AM_AGG_WindowTarget* window = nullptr;
    bool deviceHeld = false;
    int glyphRendering = AM_AGG_Glyph_AggGrey8;
    float textGamma = 0.67f;
    float gamma = 1.0f;
    float fontWeight = 0.0f;
    bool kerning = true;
    bool hinting = true;
};
