#pragma once
// AM_Context: the one drawing interface of the editor. Every control, graphic and shape draws through it.
//
// The class keeps a software RGBA8 pixel buffer (premultiplied: bytes 0..2 colour channels never above byte 3,
// alpha) and the drawing state (colour, paint source, tint, blend mode, scale algorithm, clip stack, origin, scale),
// and implements what works on the buffer directly: pixel access, clearing, compositing one context into another,
// software polygon fills, image filters, stroked circles, text fitting and word wrap, and the light and primitive
// lists of the lighting controls. The vector operations, text output, font handling and the window blit do nothing
// here: the anti-aliased subclass supplies them. The class is abstract (strokePolyline).
//
// Pixel (x, y) starts at byte (x + y x width) x 4; rows have no padding. Points are passed as arrays of (x, y)
// float pairs; counts are numbers of points.
//
// Ownership: the context owns its buffer (unless a subclass attached its own with attachPixels) and its two
// embedded colours. The paint source, the tint colour, the lights and the primitives are borrowed from the GUI
// tree. Threads: the UI thread only; nothing is locked. Failures: operations that need the buffer do nothing
// without one (reads give zeros); out-of-range coordinates are ignored or clamped; nothing ever writes outside the
// buffer.

#include "gui/AM_Rect.h"
#include "gui/render/AM_Blend.h"
#include "gui/render/AM_Colour.h"

#include <cstdint>

// What the context needs of a light: the lighting controls (a layer above this one) implement it beside their
// control base; addLight prepares the light once per registration.
class AM_ContextLight
{
public:
    virtual void prepare() = 0;

protected:
    ~AM_ContextLight() = default;
};

// The same for a lit primitive.
class AM_ContextPrimitive
{
public:
    virtual void prepare() = 0;

protected:
    ~AM_ContextPrimitive() = default;
};

class AM_Context
{
public:
    static constexpr int kMaxLights = 32;
    static constexpr int kMaxPrimitives = 256;
    // Record 0 holds the base clip: at most 31 pushes stay open. A look nests a clip for each paint of a dirty
    // rectangle, each container and each wrapped text: the Presets page of the shipped look takes 9.
    static constexpr int kClipRecords = 32;
    static constexpr int kPointBufferSize = 256; // points of strokeCircle
    static constexpr int kCrossingCapacity = 1024;
    static constexpr int kTextBufferSize = 256;  // fitText results hold at most 255 characters
    static constexpr int kFillMaxPoints = 512;   // software fills of more points draw nothing
    static constexpr int kMaxDimension = 16384;  // setSize refuses larger buffers (sizes come from GUI scripts)

    // No buffer; colour opaque black; blend mode "normal"; scale 1; font "Vera.ttf"; name "Context".
    AM_Context();
    virtual ~AM_Context();
    AM_Context(const AM_Context&) = delete;
    AM_Context& operator=(const AM_Context&) = delete;

    virtual void beginPaint() {}
    virtual void endPaint() {}
    // Stores the size (negative values count as 0). When the new area exceeds the old one the buffer is replaced
    // by an all-zero one; otherwise the old buffer and its bytes are kept. A side above kMaxDimension or a failed
    // allocation leaves the context without a buffer (size 0 x 0) and logs.
    virtual void setSize(int newWidth, int newHeight);
    // 0 ("selected") is ignored.
    virtual void setBlendMode(int mode);
    virtual int getBlendMode() const { return blendMode; }
    virtual void setScaleAlgorithm(int algorithm) { scaleAlgorithm = algorithm; }

    // Compositing of this context's whole buffer into a rectangle of the target (view units).
    // Mode 0 takes the target's blend mode; nothing happens unless both contexts have buffers.
    virtual void drawInto(AM_Context* target, const AM_Rect& rect, int mode);
    // Scaled with the TARGET's scale algorithm; the target's origin is added to the rectangle.
    virtual void compositeInto(AM_Context* target, const AM_Rect& rect, int mode);
    // Scaled with THIS context's algorithm (cubic kernels); the target's origin is not added.
    virtual void compositeCubicInto(AM_Context* target, const AM_Rect& rect, int mode);

    // Colours. setColour stores r, g, b, a (0..1, not premultiplied) and clears the paint source.
    virtual void setColourFloats(const float* rgba);
    virtual void setColour(float red, float green, float blue, float alpha);
    // 0xRRGGBBAA, each byte x 0.003921569.
    virtual void setColourPacked(uint32_t rgba);
    // The colour at the position of a colour or gradient becomes the current colour and the (solid) paint source.
    // NULL is ignored.
    virtual void setColourAt(const AM_Colour* colour, float position);
    // The colour at position 0 becomes the current colour; the gradient itself the paint source of fillPolygon.
    // NULL is ignored.
    virtual void setPaint(const AM_Colour* colour);
    // NULL: no tint.
    virtual void setTintColour(const AM_Colour* tint) { tintColour = tint; }
    // A copy of the colour, pulled toward the tint colour when one is set; valid until the next call.
    virtual const AM_Colour& getTintedColour(const AM_Colour& colour);

    // Software scanline fills with a vertical gradient from the top to the bottom of the polygon's box (16
    // sub-scanlines per row, even-odd rule, blended source-over). The polygon is closed implicitly; the caller's
    // points are never written. Nothing without a buffer, a colour, 2 points, or with more than kFillMaxPoints
    // points. Columns from 4000 on stay empty.
    // fillPolygonSoftware takes the points as they are and reads pixel (k, r) at view (origin x + k, origin y + r).
    virtual void fillPolygonSoftware(const float* points, int count, const AM_Colour* colour);
    virtual void strokePolyline(const float* points, int count, float lineWidth, bool closed) = 0;
    // Fills with the paint source (setPaint / setColourAt), the origin added to the points; without a paint source
    // logs "PaintColour is NULL".
    virtual void fillPolygon(const float* points, int count);
    virtual void drawLine(float /*fromX*/, float /*fromY*/, float /*toX*/, float /*toY*/, float /*lineWidth*/) {}
    virtual void frameRect(const AM_Rect& /*rect*/) {}
    virtual void fillRect(const AM_Rect& /*rect*/) {}
    // Ring sector; angles in degrees clockwise from straight up.
    virtual void fillArc(float /*centreX*/, float /*centreY*/, float /*innerRadius*/, float /*outerRadius*/,
                         float /*startDegrees*/, float /*endDegrees*/)
    {
    }
    // A closed polygon of 4 x d points (d = integer part of the radius, 1..64) stroked with strokePolyline.
    virtual void strokeCircle(float centreX, float centreY, float radius, float lineWidth);

    // Text. The base measures every text as 0 wide and draws nothing.
    virtual void setFontSize(float /*size*/) {}
    virtual float getTextWidth(const char* /*text*/) { return 0.0f; }
    // The text, or its middle-shortened form that fits the width; lives in the context until the next call.
    virtual const char* fitText(const char* text, float availableWidth);
    // hAlign 0 left, 1 centred, 2 right; vAlign non-zero centres vertically.
    virtual void drawText(const char* /*text*/, const AM_Rect& /*rect*/, int /*hAlign*/, int /*vAlign*/) {}
    // Word-wrapped lines of lineHeight inside rect (clipped to it); returns the height of all lines laid out.
    virtual float drawTextWrapped(const char* text, const AM_Rect& rect, int hAlign, float lineHeight);

    // Clipping in view units.
    virtual void clipTo(const AM_Rect& rect);
    virtual void pushClip();
    virtual void popClip();
    virtual void setOrigin(float x, float y);
    virtual void blitToWindow(const AM_Rect& /*rect*/) {}
    // The anti-aliased subclass also resizes to (width, height) when both are non-zero.
    virtual void setScale(float newScale, float newWidth = 0.0f, float newHeight = 0.0f);
    virtual float getScale() const { return scale; }
    // Every byte 0.
    virtual void clear();

    // Image filters, in place on the premultiplied buffer; nothing without a buffer.
    // n = int(amount x 255): below 1 clears, above 254 nothing, else every byte x n >> 8.
    virtual void fade(float amount);
    // Scales every byte of this buffer by the source's alpha (255 - alpha when inverted) times amount.
    virtual void applyAlphaMask(const AM_Context* source, float amount, bool invert);
    // Every byte becomes the source pixel's alpha (over the smaller of the two sizes).
    virtual void copyAlphaAsGrey(const AM_Context* source);
    // Colour bytes of non-transparent pixels become the length of their colour vector, limited to the alpha.
    virtual void desaturate();
    // One-pole smears toward the right, left, down and up with k = 1 - amount, for each amount above 0.
    virtual void blurDirectional(float left, float right, float down, float up);
    // The same with k moving from 1 - start to 1 - end along each line.
    virtual void blurDirectionalPairs(float leftStart, float rightStart, float downStart, float upStart,
                                      float leftEnd, float rightEnd, float downEnd, float upEnd);
    // Symmetric one-pole blur: direction below 1/3 both ways, below 2/3 columns only, else rows only.
    virtual void blur(float amount, float direction);
    virtual void brightnessContrast(float brightness, float contrast);
    virtual void gamma(float gammaValue);
    // Separable Gaussian of radius 1..15 (smaller radii count as 1, larger as 15); buffers with a side above 4096
    // are left as they are.
    virtual void gaussianBlur(float radius);
    // One-pole passes with negative feedback on the colour bytes; results limited to 0..255.
    virtual void sharpen(float amount);
    // Repeatable noise: the same seed gives the same noise. Alpha and transparent pixels stay.
    virtual void addNoise(float amount, float seed);
    // Noise from the process-wide generator, which carries on between calls and contexts.
    virtual void addRandomNoise(float amount);
    // Every pixel takes the hue (degrees) and saturation (0..1) and keeps its value.
    virtual void colourize(float hueDegrees, float saturationValue);
    // Hue shift (degrees), saturation and value factors, each result limited to its range.
    virtual void adjustHsv(float hueShift, float saturationFactor, float valueFactor);

    // Pixels.
    virtual uint8_t* getPixels() { return pixels; }
    virtual int getWidth() const { return width; }
    virtual int getHeight() const { return height; }
    // Copies the pixel's 4 bytes; all 0 without a buffer or outside. Returns out.
    virtual uint8_t* getPixel(uint8_t* out, int x, int y) const;
    // The pixel at (x, y) clamped into the buffer.
    virtual uint8_t* getPixelClamped(uint8_t* out, int x, int y) const;
    // Writes the little-endian bytes of packed; ignored without a buffer or outside.
    virtual void setPixel(int x, int y, uint32_t packed);
    virtual int getBufferWidth() const { return width; }
    virtual int getBufferHeight() const { return height; }
    virtual void setViewOrigin(float x, float y);

    // Lights and primitives of the lighting controls (borrowed; the context never interprets them). Adding beyond
    // the capacity is ignored and does not prepare the object.
    virtual int getLightCount() const { return lightCount; }
    virtual void addLight(AM_ContextLight* light);
    // NULL outside 0..count-1.
    virtual AM_ContextLight* getLight(int index) const;
    virtual void clearLights() { lightCount = 0; }
    virtual int getPrimitiveCount() const { return primitiveCount; }
    virtual void addPrimitive(AM_ContextPrimitive* primitive);
    virtual AM_ContextPrimitive* getPrimitive(int index) const;
    virtual void clearPrimitives() { primitiveCount = 0; }

    // Plain accessors.
    const uint8_t* getPixels() const { return pixels; }
    const AM_Rect& getClipRect() const { return clipRect; }
    int getClipDepth() const { return clipDepth; }
    float getOriginX() const { return originX; }
    float getOriginY() const { return originY; }
    float getViewOriginX() const { return viewOriginX; }
    float getViewOriginY() const { return viewOriginY; }
    int getScaleAlgorithm() const { return scaleAlgorithm; }
    const AM_Colour& getCurrentColour() const { return currentColour; }
    // The colour fillPolygon fills with; NULL after setColour.
    const AM_Colour* getPaintSource() const { return paintSource; }
    const AM_Colour* getTintColour() const { return tintColour; }
    const char* getName() const { return name; }
    // Cut to 31 characters.
    void setName(const char* text);
    const char* getFontFileName() const { return fontFileName; }
    // Cut to 63 characters.
    void setFontFileName(const char* fileName);
    // The point buffer of the last strokeCircle.
    const float* getPointBuffer() const { return pointBuffer; }

protected:
    // Uses memory the subclass owns (its pixel map) as the buffer from now on; the context's own buffer is freed
    // and the attached one is never freed here. NULL detaches.
    void attachPixels(uint8_t* bits, int bitsWidth, int bitsHeight);
    // Empties the clip stack and makes rect the base clip (record 0) and the current clip.
    void setBaseClip(const AM_Rect& rect);

    uint8_t* pixelAddress(int x, int y) const { return pixels + (static_cast<size_t>(y) * width + x) * 4; }
    bool contains(int x, int y) const { return pixels && x >= 0 && y >= 0 && x < width && y < height; }

    char fontFileName[64] = "Vera.ttf";
    float originX = 0.0f;
    float originY = 0.0f;
    float viewOriginX = 0.0f;
    float viewOriginY = 0.0f;
    char name[32] = "Context";
    float pointBuffer[kPointBufferSize * 2] = {};
    float crossingX[kCrossingCapacity] = {}; // x of the crossings of one sub-scanline of the fills
    char textBuffer[kTextBufferSize] = {};
    const AM_Colour* paintSource = nullptr;
    const AM_Colour* tintColour = nullptr;
    AM_Colour currentColour;
    AM_Colour tintedColour;
    int scaleAlgorithm = AM_Scale_NearestNeighbour;
    int blendMode = AM_Blend_Normal;
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    AM_ContextLight* lights[kMaxLights] = {};
    int lightCount = 0;
    AM_ContextPrimitive* primitives[kMaxPrimitives] = {};
    int primitiveCount = 0;
    int clipDepth = 0;
    AM_Rect clipRecords[kClipRecords] = {};
    AM_Rect clipRect;
    float scale = 1.0f;

private:
    // Runs the scanline fill shared by both fills; pointOffset is added to the points, sampleOffset to the sample
    // heights (see the two callers).
    void scanFill(const float* points, int count, const AM_Colour& colour, float pointOffsetX, float pointOffsetY,
                  bool software);

    AM_Colour scratchColour;      // row colours of the fills, pixels of the colour filters
    bool ownsPixels = true;
    int clipOverflow = 0;         // pushes beyond the last clip record (not saved)
};
