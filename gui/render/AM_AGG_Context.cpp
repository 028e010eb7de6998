// The anti-aliased context: buffer and window handling, colours and the vector operations.

#include "gui/render/AM_AGG_Context.h"

#include "foundation/AM_Debug.h"
#include "gui/render/AM_AGG_ContextState.h"
#include "gui/render/AM_ContextMath.h"

#include <agg_gamma_functions.h>

#include <algorithm>
#include <cmath>

using namespace AM_ContextMath;

namespace
{
// Coordinates of the vector operations beyond this many pixels are pinned: far outside any buffer, but still
// exact enough for the slopes of what crosses it.
constexpr double kCoordinateLimit = 1.0e7;

// Clamps a pixel coordinate for AGG. NaN, which is the one value unequal to itself, becomes 0, and
// infinities land on the limit.
double pinned(double v)
{
    if (!(v == v))
        return 0.0;
    return v < -kCoordinateLimit ? -kCoordinateLimit : (v > kCoordinateLimit ? kCoordinateLimit : v);
}

bool finite(float v)
{
    return std::isfinite(v);
}

bool allFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

AM_AGG_Context::AM_AGG_Context(int newWidth, int newHeight)
{
    // The AGG state has to exist first, because setSize ends in setBufferRect, which attaches the
    // pixel map to it.
    initialise();
    setSize(newWidth, newHeight);
}

AM_AGG_Context::AM_AGG_Context(uintptr_t parentWindowHandle) : parentWindow(parentWindowHandle)
{
    initialise();
}

void AM_AGG_Context::initialise()
{
    agg = std::make_unique<AM_AGG_ContextState>();
    agg->attach(pixelMap);
    setFontFileName("#l_10646.ttf");
    setColour(0.0f, 0.0f, 0.0f, 1.0f);
}

AM_AGG_Context::~AM_AGG_Context()
{
    // Calls into the window target if access is still held, so the target must outlive this
    // context or be taken out with setWindow first.
    releaseDevice();
    // The base must not see the pixel map's memory once it is gone.
    attachPixels(nullptr, 0, 0);
}

// Gives the access back at most once per successful acquire: the flag is cleared, so repeated
// calls do nothing.
void AM_AGG_Context::releaseDevice()
{
    if (deviceHeld && window)
        window->releaseDevice();
    deviceHeld = false;
}

void AM_AGG_Context::setBufferRect(const AM_Rect& rect)
{
    // Sizes are compared as whole pixels, so going from 300.9 to 300.2 keeps the buffer and its
    // contents. Negative sizes count as 0.
    const int newWidth = std::max(truncToInt(rect.width), 0);
    const int newHeight = std::max(truncToInt(rect.height), 0);
    if (!pixelMap.hasPixels() || newWidth != pixelMap.width() || newHeight != pixelMap.height())
    {
        if (!pixelMap.create(newWidth, newHeight, 255))
            AM_STD::debugPrint("AM_AGG_Context: buffer of %d x %d refused", newWidth, newHeight);
        // The renderer works on the map's memory, so it must be attached again whenever the map
        // was recreated.
        agg->attach(pixelMap);
    }
    attachPixels(pixelMap.bits(), pixelMap.width(), pixelMap.height());
    bufferRect = rect;
    // Every operation subtracts the origin: keep it a number.
    if (!std::isfinite(bufferRect.x) || !std::isfinite(bufferRect.y))
        bufferRect.x = bufferRect.y = 0.0f;
    // Also happens when the size is unchanged: after any call the next blit needs a new
    // beginPaint.
    releaseDevice();
}

void AM_AGG_Context::setOrigin(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        x = y = 0.0f;
    // The offset is kept twice with opposite signs, because polygons and polylines add the base's
    // origin while the other shapes subtract bufferRect. With x = -50, a point at 60 lands on 10
    // either way. Both must change together.
    AM_Context::setOrigin(x, y);
    bufferRect.x = -x;
    bufferRect.y = -y;
}

void AM_AGG_Context::setSize(int newWidth, int newHeight)
{
    setBufferRect({bufferRect.x, bufferRect.y, static_cast<float>(newWidth), static_cast<float>(newHeight)});
}

void AM_AGG_Context::setScale(float newScale, float newWidth, float newHeight)
{
    AM_Context::setScale(newScale, newWidth, newHeight);
    // The size is in pixels and is not multiplied by the scale. If either value is 0 the buffer
    // stays as it is.
    if (newWidth != 0.0f && newHeight != 0.0f)
        setSize(truncToInt(newWidth), truncToInt(newHeight));
}

void AM_AGG_Context::setWindow(AM_AGG_WindowTarget* newWindow)
{
    // Has to come before the pointer changes, since releaseDevice speaks to the window stored
    // here. Setting the same window again keeps its access.
    if (newWindow != window)
        releaseDevice();
    window = newWindow;
}

void AM_AGG_Context::beginPaint()
{
    // If the target refuses, painting still goes on into the buffer; only blitToWindow then has
    // nowhere to copy to.
    if (!deviceHeld && window)
        deviceHeld = window->acquireDevice();
    // The clip is in view units, so the pixel size is divided by the scale: 600 pixels at scale 2
    // are 300 units. It starts at the buffer origin because setClipBoxFromClipRect subtracts that
    // again.
    const float s = scale > 0.0f ? scale : 1.0f;
    setBaseClip({bufferRect.x, bufferRect.y, static_cast<float>(width) / s, static_cast<float>(height) / s});
}

void AM_AGG_Context::blitToWindow(const AM_Rect& rect)
{
    if (!deviceHeld || !window)
    {
        AM_STD::debugPrint("Trying to blit an OffscreenContect");
        return;
    }
    if (!pixelMap.hasPixels())
        return;
    const int originX = truncToInt(bufferRect.x);
    const int originY = truncToInt(bufferRect.y);
    int destX = truncToInt(scale * rect.x);
    int destY = truncToInt(scale * rect.y);
    int w = truncToInt(scale * rect.width);
    int h = truncToInt(scale * rect.height);
    int srcX = destX - originX;
    int srcY = destY - originY;
    // Only the part that lies inside the buffer goes to the window.
    if (srcX < 0)
    {
        // srcX is negative here, so this shrinks the width and moves the target right. At scale 1
        // with rect.x = 10 and origin 30, srcX is -20: the width loses 20, destX becomes 30 and
        // the source starts at 0.
        w += srcX;
        destX -= srcX;
        srcX = 0;
    }
    if (srcY < 0)
    {
        h += srcY;
        destY -= srcY;
        srcY = 0;
    }
    // Together with the cuts above this keeps the promise made to blit that the source lies inside
    // the buffer. A rectangle wholly outside ends up with no width or height and is dropped.
    w = std::min(w, pixelMap.width() - srcX);
    h = std::min(h, pixelMap.height() - srcY);
    if (w <= 0 || h <= 0)
        return;
    window->blit(pixelMap.bits(), pixelMap.width(), pixelMap.height(), srcX, srcY, w, h, destX, destY);
}

void AM_AGG_Context::drawInto(AM_Context* target, const AM_Rect& rect, int mode)
{
    if (!target || !pixelMap.hasPixels())
        return;
    if (mode == AM_Blend_Selected)
    {
        // Only an anti-aliased target has drawPixelMap; any other falls through to the base
        // compositing.
        if (auto* aggTarget = dynamic_cast<AM_AGG_Context*>(target))
        {
            aggTarget->drawPixelMap(&pixelMap, rect);
            return;
        }
    }
    AM_Context::drawInto(target, rect, mode);
}

void AM_AGG_Context::setColour(float red, float green, float blue, float alpha)
{
    // The colour is held by the base and by AGG. The shapes in this file read AGG's copy, so the
    // two are set together.
    AM_Context::setColour(red, green, blue, alpha);
    agg->colour = agg::rgba(red, green, blue, alpha);
}

void AM_AGG_Context::setColourPacked(uint32_t rgba)
{
    // Red is the top byte and alpha the lowest: 0xFF800040 splits into 255, 128, 0 and 64.
    setColour(static_cast<float>((rgba >> 24) & 0xff) * kByteToFloat,
              static_cast<float>((rgba >> 16) & 0xff) * kByteToFloat,
              static_cast<float>((rgba >> 8) & 0xff) * kByteToFloat, static_cast<float>(rgba & 0xff) * kByteToFloat);
}

bool AM_AGG_Context::setClipBoxFromClipRect()
{
    if (!pixelMap.hasPixels())
        return false;
    const AM_Rect& clip = clipRect;
    // Written as a negated test so that NaN sizes count as empty too. AGG's box is then made
    // empty, which also stops later polygons and polylines that do not set the clip themselves.
    if (!(clip.width > 0.0f && clip.height > 0.0f))
    {
        agg->base.reset_clipping(false);
        return false;
    }
    // Right and bottom are inclusive pixel edges, so an outline on the clip rectangle's far edge still shows.
    // The clip rectangle is in view units like everything drawn: the buffer origin comes off.
    const double cx = static_cast<double>(clip.x) - bufferRect.x;
    const double cy = static_cast<double>(clip.y) - bufferRect.y;
    const int x1 = truncToInt(cx * scale);
    const int y1 = truncToInt(cy * scale);
    // With the origin at 0, a clip at x = 10 of width 20 and scale 2 runs from pixel 20 to 60
    // inclusive, one column past the 40 it covers.
    const int x2 = truncToInt((cx + clip.width) * scale);
    const int y2 = truncToInt((cy + clip.height) * scale);
    // False when the box misses the buffer altogether.
    return agg->base.clip_box(x1, y1, x2, y2);
}

// Expects the caller to have reset the rasterizer and filled agg->path with pixel coordinates.
// Uses the clip box as it stands.
void AM_AGG_Context::renderPath(bool stroked, double strokeWidth)
{
    // An inverted box is AGG's form of an empty one.
    const agg::rect_i& box = agg->base.clip_box();
    if (box.x1 > box.x2 || box.y1 > box.y2)
        return;
    // The rasterizer cuts at the renderer's clip box (plus a pixel), so far-off geometry costs no cells.
    agg->rasterizer.clip_box(box.x1 - 1.0, box.y1 - 1.0, box.x2 + 2.0, box.y2 + 2.0);
    if (stroked)
    {
        agg->stroke.width(strokeWidth);
        agg->rasterizer.add_path(agg->stroke);
    }
    else
    {
        agg->rasterizer.add_path(agg->path);
    }
    agg->solid.color(AM_AGG_packColour(agg->colour));
    // AGG applies the gamma to the coverage while the scanlines are swept, so it is set before
    // rendering and undone afterwards; otherwise it would stay for the next shape. A gamma of 2
    // turns half coverage into a quarter.
    if (gamma != 1.0f)
        agg->rasterizer.gamma(agg::gamma_power(gamma));
    agg::render_scanlines(agg->rasterizer, agg->packedScanline, agg->solid);
    if (gamma != 1.0f)
        agg->rasterizer.gamma(agg::gamma_none());
}

void AM_AGG_Context::fillPolygon(const float* points, int count)
{
    // Cleared before the checks, so a refused shape leaves no old geometry behind. points holds
    // count pairs of x and y, and one value that is not finite drops the whole shape.
    agg->rasterizer.reset();
    agg->path.remove_all();
    if (!points || count < 1 || !pixelMap.hasPixels() || !allFinite(points, 2 * count))
        return;
    const double s = scale;
    const double ox = originX;
    const double oy = originY;
    agg->path.move_to(pinned((points[0] + ox) * s), pinned((points[1] + oy) * s));
    for (int i = 1; i < count; ++i)
        agg->path.line_to(pinned((points[2 * i] + ox) * s), pinned((points[2 * i + 1] + oy) * s));
    agg->path.close_polygon();
    renderPath(false, 0.0);
}

void AM_AGG_Context::strokePolyline(const float* points, int count, float lineWidth, bool closed)
{
    agg->rasterizer.reset();
    agg->path.remove_all();
    if (!points || count < 1 || !pixelMap.hasPixels() || !allFinite(points, 2 * count) || !finite(lineWidth))
        return;
    const double s = scale;
    const double ox = originX;
    const double oy = originY;
    agg->path.move_to(pinned((points[0] + ox) * s), pinned((points[1] + oy) * s));
    for (int i = 1; i < count; ++i)
        agg->path.line_to(pinned((points[2 * i] + ox) * s), pinned((points[2 * i + 1] + oy) * s));
    if (closed)
        agg->path.close_polygon();
    // The width is in view units: 1.5 at scale 2 strokes 3 pixels.
    renderPath(true, pinned(lineWidth * s));
}

void AM_AGG_Context::drawLine(float fromX, float fromY, float toX, float toY, float lineWidth)
{
    agg->rasterizer.reset();
    agg->path.remove_all();
    if (!finite(fromX) || !finite(fromY) || !finite(toX) || !finite(toY) || !finite(lineWidth))
        return;
    // Unlike the polygon and polyline calls, this applies the current clip rectangle, and the box
    // it sets stays in force for them.
    if (!setClipBoxFromClipRect())
        return;
    const double s = scale;
    agg->path.move_to(pinned((fromX - bufferRect.x) * s), pinned((fromY - bufferRect.y) * s));
    agg->path.line_to(pinned((toX - bufferRect.x) * s), pinned((toY - bufferRect.y) * s));
    renderPath(true, pinned(lineWidth * s));
}

void AM_AGG_Context::frameRect(const AM_Rect& rect)
{
    if (!(rect.width > 0.0f && rect.height > 0.0f) || !finite(rect.x) || !finite(rect.y) || !finite(rect.width) ||
        !finite(rect.height))
        return;
    if (!setClipBoxFromClipRect())
        return;
    // Position and size are cut to whole view units before scaling. With origin 0 and scale 1.5, x
    // = 10.6 and width 20.9 become 10 and 20, so the outline runs from pixel 15 to 45.
    const int x = truncToInt(rect.x - bufferRect.x);
    const int y = truncToInt(rect.y - bufferRect.y);
    const double s = scale;
    agg->primitives.line_color(AM_AGG_packColour(agg->colour));
    agg->primitives.rectangle(truncToInt(x * s), truncToInt(y * s),
                              truncToInt((static_cast<double>(truncToInt(rect.width)) + x) * s),
                              truncToInt((static_cast<double>(truncToInt(rect.height)) + y) * s));
}

void AM_AGG_Context::fillRect(const AM_Rect& rect)
{
    if (!(rect.width > 0.0f && rect.height > 0.0f) || !finite(rect.x) || !finite(rect.y))
        return;
    if (!setClipBoxFromClipRect())
        return;
    const int x = truncToInt(rect.x - bufferRect.x);
    const int y = truncToInt(rect.y - bufferRect.y);
    const double s = scale;
    const int x1 = truncToInt(x * s);
    const int y1 = truncToInt(y * s);
    // blend_bar includes its last pixel, hence the -1: x = 10 and width 20 at scale 1 fill 10 to
    // 29, exactly 20 pixels.
    const int x2 = truncToInt((static_cast<double>(truncToInt(rect.width)) + x) * s) - 1;
    const int y2 = truncToInt((static_cast<double>(truncToInt(rect.height)) + y) * s) - 1;
    // A width below one unit leaves x2 just before x1. AGG would swap such corners and paint a
    // bar, so it has to stop here.
    if (x2 < x1 || y2 < y1)
        return;
    agg->base.blend_bar(x1, y1, x2, y2, AM_AGG_packColour(agg->colour), agg::cover_full);
}

void AM_AGG_Context::fillArc(float centreX, float centreY, float innerRadius, float outerRadius, float startDegrees,
                             float endDegrees)
{
    agg->rasterizer.reset();
    agg->path.remove_all();
    if (!finite(centreX) || !finite(centreY) || !finite(innerRadius) || !finite(outerRadius) ||
        !finite(startDegrees) || !finite(endDegrees))
        return;
    if (!setClipBoxFromClipRect())
        return;
    const double s = scale;
    const double cx = (centreX - bufferRect.x) * s;
    const double cy = (centreY - bufferRect.y) * s;
    const double inner = innerRadius * s;
    const double outer = outerRadius * s;
    // Half the angle in degrees is the segment count: 90 degrees give 45. The cap bounds the work
    // for huge angles.
    const double span = std::fabs(static_cast<double>(endDegrees) - startDegrees) / 2.0;
    const int n = span >= kMaxArcSegments ? kMaxArcSegments : static_cast<int>(span);
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double start = startDegrees * kRadians;
    const double end = endDegrees * kRadians;
    // Negative for a clockwise sector, so subtracting it moves towards the end: from 0 to 90
    // degrees each step is -2 and k = 1 lies at 2 degrees.
    const double step = n > 0 ? (start - end) / n : 0.0;

    auto vertex = [&](double radius, double angle, bool first) {
        // Angle 0 points straight up and 90 degrees to the right, since y grows downwards.
        const double x = pinned(cx + radius * std::sin(angle));
        const double y = pinned(cy - radius * std::cos(angle));
        if (first)
            agg->path.move_to(x, y);
        else
            agg->path.line_to(x, y);
    };
    // The outline goes out along the start edge, round the outer arc, in along the end edge and
    // back round the inner arc in reverse, so it closes without crossing itself. An inner radius
    // of 0 makes a pie slice.
    vertex(inner, start, true);
    vertex(outer, start, false);
    for (int k = 1; k < n; ++k)
        vertex(outer, start - k * step, false);
    // The end angle is used directly rather than reached by steps, which avoids rounding and still
    // closes the shape when n is 0 or 1 and the loops do not run.
    vertex(outer, end, false);
    vertex(inner, end, false);
    for (int k = n - 1; k >= 1; --k)
        vertex(inner, start - k * step, false);
    agg->path.close_polygon();
    renderPath(false, 0.0);
}
