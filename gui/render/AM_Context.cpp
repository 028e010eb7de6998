/*
 * Keeps a drawing context's pixel buffer, current colour and paint source, clip stack, and light
 * and primitive lists. setSize and attachPixels decide which memory the pixels live in and whether
 * it is freed here; pixel access relies on width and height matching that memory. The gradient
 * setters go through setColour, which clears the paint source, so they set the source afterwards.
 * setBaseClip starts the clip stack, pushClip saves the current clip, clipTo narrows it and
 * popClip brings the saved one back.
 */
#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"
#include "gui/render/AM_ContextMath.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace AM_ContextMath;

namespace
{
// The capacity must be at least 1, since one byte is kept for the terminator. A null text gives an
// empty string.
void copyCut(char* target, int capacity, const char* text)
{
    // A text that fits keeps every byte; a longer one is cut on a character boundary.
    size_t n = 0;
    if (text)
    {
        const size_t room = static_cast<size_t>(capacity - 1);
        // Scanning stops at room + 3 bytes: enough to see that the text is too long and to include
        // a whole 4-byte UTF-8 character that starts on the last free byte.
        n = AM_Utf8::fitPrefix(text, strnlen(text, room + 3), room);
        std::memcpy(target, text, n);
    }
    target[n] = 0;
}

// Taylor polynomials up to the ninth-power term; the argument stays within 0..pi/2.
float taylorSin(float x)
{
    const float x2 = x * x;
    // Each nested factor turns the term before it into the next one: 6 = 2 x 3, 20 = 4 x 5, 42 = 6
    // x 7, 72 = 8 x 9.
    return x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f * (1.0f - x2 / 72.0f))));
}

float taylorCos(float x)
{
    const float x2 = x * x;
    // The same nesting with 1 x 2, 3 x 4, 5 x 6 and 7 x 8, so this series ends at the eighth
    // power.
    return 1.0f - x2 / 2.0f * (1.0f - x2 / 12.0f * (1.0f - x2 / 30.0f * (1.0f - x2 / 56.0f)));
}
} // namespace

AM_Context::AM_Context() = default;

AM_Context::~AM_Context()
{
    if (ownsPixels)
        delete[] pixels;
}

void AM_Context::setSize(int newWidth, int newHeight)
{
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    if (newWidth > kMaxDimension || newHeight > kMaxDimension)
    {
        AM_STD::debugPrint("AM_Context::setSize %d x %d refused", newWidth, newHeight);
        attachPixels(nullptr, 0, 0);
        return;
    }
    const int64_t newArea = static_cast<int64_t>(newWidth) * newHeight;
    const int64_t oldArea = static_cast<int64_t>(width) * height;
    // Areas are compared, not sides: going from 100 x 50 to 50 x 100 keeps the buffer, and its old
    // bytes are then read with the new row length. The old area is that of the present size, so
    // growing again after a shrink allocates anew.
    if (newArea > oldArea)
    {
        // Freeing first means the old and new buffers never exist together, and a failed
        // allocation already finds the size at 0 x 0.
        attachPixels(nullptr, 0, 0);
        uint8_t* fresh = new (std::nothrow) uint8_t[static_cast<size_t>(newArea) * 4]();
        if (!fresh)
        {
            AM_STD::debugPrint("AM_Context::setSize out of memory for %d x %d", newWidth, newHeight);
            return;
        }
        pixels = fresh;
        ownsPixels = true;
    }
    width = newWidth;
    height = newHeight;
}

void AM_Context::attachPixels(uint8_t* bits, int bitsWidth, int bitsHeight)
{
    // Passing in the buffer already in use must not free it; ownership is given up all the same.
    if (ownsPixels && pixels != bits)
        delete[] pixels;
    pixels = bits;
    ownsPixels = false;
    width = bits ? std::max(bitsWidth, 0) : 0;
    height = bits ? std::max(bitsHeight, 0) : 0;
}

void AM_Context::setBlendMode(int mode)
{
    if (mode != AM_Blend_Selected)
        blendMode = mode;
}

void AM_Context::setColourFloats(const float* rgba)
{
    if (rgba)
        setColour(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void AM_Context::setColour(float red, float green, float blue, float alpha)
{
    currentColour.setFloats(red, green, blue, alpha);
    // A solid colour replaces any gradient, so code that wants a paint source has to set it after
    // this call.
    paintSource = nullptr;
}

void AM_Context::setColourPacked(uint32_t rgba)
{
    // Example: 0xFF800040 gives about 1.0, 0.502, 0 and 0.251.
    const float floats[4] = {static_cast<float>(rgba >> 24) * kByteToFloat,
                             static_cast<float>((rgba >> 16) & 0xff) * kByteToFloat,
                             static_cast<float>((rgba >> 8) & 0xff) * kByteToFloat,
                             static_cast<float>(rgba & 0xff) * kByteToFloat};
    setColourFloats(floats);
}

void AM_Context::setColourAt(const AM_Colour* colour, float position)
{
    if (!colour)
        return;
    currentColour.setFromGradient(*colour, position);
    // Goes through the virtual setColour so that an override sees the colour too.
    setColour(currentColour.r, currentColour.g, currentColour.b, currentColour.a);
    paintSource = &currentColour;
}

void AM_Context::setPaint(const AM_Colour* colour)
{
    if (!colour)
        return;
    currentColour.setFromGradient(*colour, 0.0f);
    setColour(currentColour.r, currentColour.g, currentColour.b, currentColour.a);
    // The caller's gradient is kept by pointer, so it must outlive its use as the paint source.
    paintSource = colour;
}

const AM_Colour& AM_Context::getTintedColour(const AM_Colour& colour)
{
    tintedColour.copyColour(colour);
    if (tintColour)
        tintedColour.tintTowards(*tintColour);
    return tintedColour;
}

void AM_Context::strokeCircle(float centreX, float centreY, float radius, float lineWidth)
{
    // d is the number of points per quarter. The limit of 64 gives 256 points, exactly the size of
    // pointBuffer; a radius of 10.7 gives 40 points, 9 degrees apart.
    const int d = std::clamp(truncToInt(radius), 1, 64);
    const float step = 1.5707964f / static_cast<float>(d);
    for (int i = 0; i < d; ++i)
    {
        // One sine and cosine serve four points, each a quarter turn from the last. Storing them d
        // places apart leaves the finished array in order around the circle.
        const float angle = static_cast<float>(i) * step;
        const float s = radius * taylorSin(angle);
        const float c = radius * taylorCos(angle);
        float* p = pointBuffer;
        p[2 * i] = centreX + s;
        p[2 * i + 1] = centreY + c;
        p[2 * (d + i)] = centreX + c;
        p[2 * (d + i) + 1] = centreY - s;
        p[2 * (2 * d + i)] = centreX - s;
        p[2 * (2 * d + i) + 1] = centreY - c;
        p[2 * (3 * d + i)] = centreX - c;
        p[2 * (3 * d + i) + 1] = centreY + s;
    }
    strokePolyline(pointBuffer, 4 * d, lineWidth, true);
}

void AM_Context::clipTo(const AM_Rect& rect)
{
    clipRect.intersect(rect);
}

void AM_Context::pushClip()
{
    // Record 0 holds the base clip. A push beyond the last record is counted, not saved: its pop keeps the
    // current clip, which is never wider than the one it should restore, so drawing cannot escape a clip.
    if (clipDepth >= kClipRecords - 1)
    {
        if (clipOverflow++ == 0)
            AM_STD::debugPrint("AM_Context %s: clip stack full", name);
        return;
    }
    ++clipDepth;
    clipRecords[clipDepth] = clipRect;
}

void AM_Context::popClip()
{
    // The counted pushes are the innermost ones, so their pops come first and must not touch the
    // records.
    if (clipOverflow > 0)
    {
        --clipOverflow;
        return;
    }
    // Reads the record that the matching push wrote, then steps down. At depth 0 it restores the
    // base clip and stays there, so a surplus pop does no harm.
    clipRect = clipRecords[clipDepth];
    if (clipDepth > 0)
        --clipDepth;
}

void AM_Context::setBaseClip(const AM_Rect& rect)
{
    clipDepth = 0;
    clipOverflow = 0;
    clipRecords[0] = rect;
    clipRect = rect;
}

void AM_Context::setOrigin(float x, float y)
{
    originX = x;
    originY = y;
}

void AM_Context::setScale(float newScale, float /*newWidth*/, float /*newHeight*/)
{
    scale = newScale;
}

void AM_Context::clear()
{
    if (pixels)
        std::memset(pixels, 0, static_cast<size_t>(width) * height * 4);
}

uint8_t* AM_Context::getPixel(uint8_t* out, int x, int y) const
{
    if (contains(x, y))
        std::memcpy(out, pixelAddress(x, y), 4);
    else
        std::memset(out, 0, 4);
    return out;
}

uint8_t* AM_Context::getPixelClamped(uint8_t* out, int x, int y) const
{
    // The inner max keeps the upper bound from falling below 0 in an empty buffer, as std::clamp
    // requires; getPixel then returns zeros.
    return getPixel(out, std::clamp(x, 0, std::max(width - 1, 0)), std::clamp(y, 0, std::max(height - 1, 0)));
}

void AM_Context::setPixel(int x, int y, uint32_t packed)
{
    if (!contains(x, y))
        return;
    uint8_t* p = pixelAddress(x, y);
    // Alpha comes from the top byte here, whereas setColourPacked takes it from the lowest.
    p[0] = static_cast<uint8_t>(packed);
    p[1] = static_cast<uint8_t>(packed >> 8);
    p[2] = static_cast<uint8_t>(packed >> 16);
    p[3] = static_cast<uint8_t>(packed >> 24);
}

void AM_Context::setViewOrigin(float x, float y)
{
    viewOriginX = x;
    viewOriginY = y;
}

void AM_Context::addLight(AM_ContextLight* light)
{
    if (!light || lightCount >= kMaxLights)
        return;
    lights[lightCount++] = light;
    light->prepare();
}

AM_ContextLight* AM_Context::getLight(int index) const
{
    // Checked against the count, not the capacity, because clearLights leaves the old pointers in
    // the array.
    return (index >= 0 && index < lightCount) ? lights[index] : nullptr;
}

void AM_Context::addPrimitive(AM_ContextPrimitive* primitive)
{
    if (!primitive || primitiveCount >= kMaxPrimitives)
        return;
    primitives[primitiveCount++] = primitive;
    primitive->prepare();
}

AM_ContextPrimitive* AM_Context::getPrimitive(int index) const
{
    return (index >= 0 && index < primitiveCount) ? primitives[index] : nullptr;
}

void AM_Context::setName(const char* text)
{
    copyCut(name, static_cast<int>(sizeof name), text);
}

void AM_Context::setFontFileName(const char* fileName)
{
    copyCut(fontFileName, static_cast<int>(sizeof fontFileName), fileName);
}
