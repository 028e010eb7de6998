// The three rectangle shapes: rounded rect, lolli rect (with shadow) and captioned rect.
#include "gui/render/AM_Shape.h"

#include "foundation/AM_STD_Format.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_ShapeMath.h"

#include <algorithm>
#include <cstring>

using namespace AM_ShapeMath;

namespace
{
// Serves two shapes: the rounded rect uses the first two entries, the lolli rect all four. The
// order must match their fields arrays, and the names double as the property names in writeValues.
const char* const rectParameterNames[] = {"border", "radius", "shadowSize", "shadowAlpha"};
const char* const captionParameterNames[] = {"border", "radius", "caption"};

// Corner radius (radius x 100) and border width (border x 25) in pixels, each at most half the smaller side.
struct RectMetrics
{
    float cornerRadius;
    float borderWidth;
};

RectMetrics rectMetrics(float radius, float border, float width, float height)
{
    const float half = std::min(width, height) / 2.0f;
    // A negative border from a script would stroke with a negative width: it counts as none.
    return {std::min(radius * 100.0f, half), clampTo(border * 25.0f, 0.0f, half)};
}

// Reads a float into the field of that name (names and fields in the same order).
bool readNamedValue(const char* propertyName, const char* valueText, const char* const* names, float* const* fields,
                    int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (std::strcmp(propertyName, names[i]) == 0)
        {
            // A matching name is enough for true; what SScanf makes of the text is not checked.
            // Names past count are not compared, so a rounded rect does not accept shadowSize.
            SScanf(valueText, "%f", fields[i]);
            return true;
        }
    }
    return false;
}

// False for NaN sizes as well, since comparisons with NaN fail.
bool hasArea(const AM_Rect& r)
{
    return r.width > 0.0f && r.height > 0.0f;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// AM_RoundRect

AM_RoundRect::AM_RoundRect(AM_ViewMan* owner, int theme)
    : AM_Shape(owner, theme)
{
    setNameFromPattern("Rounded Rect #%d");
}

const char* AM_RoundRect::getParameterName(int index)
{
    return index >= 0 && index < 2 ? rectParameterNames[index] : "huh?";
}

// Both fields are fractions, hence the 0.01: a delta of 1 moves the radius by one pixel and the
// border by a quarter pixel.
void AM_RoundRect::changeParameter(int index, float delta)
{
    float* fields[] = {&border, &radius};
    if (index < 0 || index >= 2)
        adjustParameter(nullptr, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    else
        adjustParameter(fields[index], delta * 0.01f, 0.0f, 1.0f, "RRParam", rectParameterNames[index]);
}

void AM_RoundRect::drawShape(AM_Context* context, const AM_Rect& rect, float, AM_Colour* const* slots)
{
    const RectMetrics m = rectMetrics(radius, border, rect.width, rect.height);
    const float bw = m.borderWidth;
    // A radius under one pixel counts as square: 0.005 gives 0.5, which truncates to 0 and takes
    // the plain rectangle path below.
    if (truncToInt(m.cornerRadius) != 0)
    {
        float points[2 * kRoundRectMaxPoints];
        // The outline runs along the middle of the border, so a line of width bw centred on it
        // ends at the rect's edge. With a 10 pixel corner and a border of 4, it is inset by 2 and
        // has radius 8, which keeps the curves concentric.
        const int n = roundRectOutline(points, inset(rect, bw / 2.0f), m.cornerRadius - bw / 2.0f);
        if (!allFinite(points, 2 * n))
            return;
        if (slots[0])
        {
            context->setPaint(slots[0]);
            context->fillPolygon(points, n);
        }
        if (slots[1])
        {
            // Stroked after the fill, which reaches to the middle of the border and would
            // otherwise cover its inner half.
            context->setPaint(slots[1]);
            context->strokePolyline(points, n, bw, true);
        }
        return;
    }
    if (slots[0])
    {
        context->setPaint(slots[0]);
        context->fillRect(inset(rect, bw));
    }
    if (slots[1])
    {
        context->setPaint(slots[1]);
        context->frameRect(inset(rect, bw / 2.0f));
    }
}

void AM_RoundRect::writeValues(std::string& text)
{
    appendValueLine(text, "border", 0, border);
    appendValueLine(text, "radius", 0, radius);
}

bool AM_RoundRect::setValue(const char* propertyName, int, const char* valueText)
{
    float* fields[] = {&border, &radius};
    return readNamedValue(propertyName, valueText, rectParameterNames, fields, 2);
}

// ---------------------------------------------------------------------------------------------------------------
// AM_LolliRect

AM_LolliRect::AM_LolliRect(AM_ViewMan* owner, int theme)
    : AM_Shape(owner, theme)
{
    setNameFromPattern("Lolli Rect #%d");
}

const char* AM_LolliRect::getParameterName(int index)
{
    return index >= 0 && index < 4 ? rectParameterNames[index] : "huh?";
}

void AM_LolliRect::changeParameter(int index, float delta)
{
    float* fields[] = {&border, &radius, &shadowSize, &shadowAlpha};
    if (index < 0 || index >= 4)
        adjustParameter(nullptr, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    else
        adjustParameter(fields[index], delta * 0.01f, 0.0f, 1.0f, "RRParam", rectParameterNames[index]);
}

void AM_LolliRect::drawShape(AM_Context* context, const AM_Rect& rect, float, AM_Colour* const* slots)
{
    // Shadow offset in whole pixels; small rects have none. A script's shadow size is bounded so the soft edge
    // stays a few dozen passes.
    constexpr int kMaxShadow = 100;
    // A shadowSize of 0.6 gives 6 pixels. A NaN size truncates to 0, so it means no shadow.
    const int s = rect.width >= 16.0f && rect.height >= 16.0f
                      ? clampInt(truncToInt(shadowSize * 10.0f), 0, kMaxShadow)
                      : 0;
    const float sf = static_cast<float>(s);
    // The body gives up s pixels at the right and bottom, making room for the shadow inside the
    // rect.
    const AM_Rect reduced{rect.x, rect.y, rect.width - sf, rect.height - sf};
    const RectMetrics m = rectMetrics(radius, border, reduced.width, reduced.height);
    const float rr = m.cornerRadius, bw = m.borderWidth;
    float points[2 * kRoundRectMaxPoints];

    if (s > 0 && slots[2])
    {
        // With s = 6 and a width of 100, the first pass spans 9 to 97. Three passes run, and the
        // last, grown by 2 on each side, spans 7 to 99, still within the rect, while the body ends
        // at 94.
        AM_Rect shadow{rect.x + 1.5f * sf, rect.y + 1.5f * sf, rect.width - 2.0f * sf, rect.height - 2.0f * sf};
        float alpha = shadowAlpha;
        float shadowRadius = rr;
        // The fading alpha is set on this copy, so the slot's own colour is left alone. The slot's
        // alpha is not used: shadowAlpha replaces it.
        shadowColour.copyColour(*slots[2]);
        // The first pass, then one pass per pixel of soft edge, each grown by a pixel and fainter.
        for (int i = 0; i < s / 2 || i == 0; ++i)
        {
            if (i > 0)
            {
                shadow = inset(shadow, -1.0f);
                // Roughly halves the alpha every two passes: 0.5, 0.35, 0.25.
                alpha *= 0.707f;
                shadowRadius += 1.0f;
            }
            const int n = roundRectOutline(points, shadow, shadowRadius);
            if (!allFinite(points, 2 * n))
                break;
            shadowColour.a = alpha;
            context->setPaint(&shadowColour);
            context->fillPolygon(points, n);
        }
    }

    // Reuses the points buffer, so the shadow has to be finished first. Unlike the rounded rect,
    // this shape has no separate path for square corners.
    const int n = roundRectOutline(points, inset(reduced, bw / 2.0f), rr - bw / 2.0f);
    if (!allFinite(points, 2 * n))
        return;
    if (slots[0])
    {
        context->setPaint(slots[0]);
        context->fillPolygon(points, n);
    }
    if (slots[1])
    {
        context->setPaint(slots[1]);
        context->strokePolyline(points, n, bw, true);
    }
}

void AM_LolliRect::writeValues(std::string& text)
{
    appendValueLine(text, "border", 0, border);
    appendValueLine(text, "radius", 0, radius);
    appendValueLine(text, "shadowSize", 0, shadowSize);
    appendValueLine(text, "shadowAlpha", 0, shadowAlpha);
}

bool AM_LolliRect::setValue(const char* propertyName, int, const char* valueText)
{
    float* fields[] = {&border, &radius, &shadowSize, &shadowAlpha};
    return readNamedValue(propertyName, valueText, rectParameterNames, fields, 4);
}

// ---------------------------------------------------------------------------------------------------------------
// AM_CaptionRect

AM_CaptionRect::AM_CaptionRect(AM_ViewMan* owner, int theme)
    : AM_Shape(owner, theme)
{
    setNameFromPattern("Captioned Rect #%d");
}

const char* AM_CaptionRect::getParameterName(int index)
{
    return index >= 0 && index < 3 ? captionParameterNames[index] : "huh?";
}

void AM_CaptionRect::changeParameter(int index, float delta)
{
    switch (index)
    {
    case 0:
        adjustParameter(&border, delta * 0.01f, 0.0f, 1.0f, "RRParam", captionParameterNames[0]);
        break;
    case 1:
        adjustParameter(&radius, delta * 0.01f, 0.0f, 1.0f, "RRParam", captionParameterNames[1]);
        break;
    case 2:
        // The caption height is in pixels, not a fraction, so its delta is not scaled.
        adjustParameter(&caption, delta, 5.0f, 100.0f, "RRParam", captionParameterNames[2]);
        break;
    default:
        adjustParameter(nullptr, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
        break;
    }
}

void AM_CaptionRect::drawShape(AM_Context* context, const AM_Rect& rect, float, AM_Colour* const* slots)
{
    AM_Colour* body = slots[0];
    AM_Colour* captionColour = slots[1];
    AM_Colour* frame = slots[2];
    AM_Colour* secondFrame = slots[3];
    const RectMetrics m = rectMetrics(radius, border, rect.width, rect.height);
    const float bw = m.borderWidth;

    if (truncToInt(m.cornerRadius) != 0)
    {
        const AM_Rect in = inset(rect, bw / 2.0f);
        const float r = m.cornerRadius - bw / 2.0f;
        float outline[2 * kRoundRectMaxPoints];
        int perCorner;
        float cornerDrop; // how far below the top the ends of the upper half lie
        if (r >= 2.0f)
        {
            // The division gives the number of points in one corner, which is what the split into
            // upper and lower halves below is based on.
            perCorner = roundRectOutline(outline, in, r) / 4;
            cornerDrop = r;
        }
        else
        {
            // Too small to round: square corners, clockwise like the rounded outline, so it splits the same way.
            const float corners[8] = {in.x, in.y, in.x + in.width, in.y, in.x + in.width, in.y + in.height,
                                      in.x, in.y + in.height};
            std::copy(std::begin(corners), std::end(corners), outline);
            perCorner = 1;
            cornerDrop = 0.0f;
        }
        // The first half holds the two top corners from left to right, the second half the two
        // bottom ones from right to left.
        const int total = 4 * perCorner, half = 2 * perCorner;
        if (!allFinite(outline, 2 * total))
            return;

        // The caption is measured from the top of the outline, but the split is placed from where
        // the corners end. Caption 20 with corners of 8 gives a drop of 12; caption 5 would give
        // -3 and is raised to 1, so the split stays below the curves.
        const float drop = std::max(std::min(caption - cornerDrop, in.height - cornerDrop), 1.0f);
        const float leftX = outline[0], leftY = outline[1] + drop;
        const float rightX = outline[2 * half - 2], rightY = outline[2 * half - 1] + drop;

        float polygon[2 * (kRoundRectMaxPoints + 2)];
        if (captionColour)
        {
            // Upper half, then the points below its right and left ends.
            std::copy(outline, outline + 2 * half, polygon);
            const float tail[4] = {rightX, rightY, leftX, leftY};
            std::copy(std::begin(tail), std::end(tail), polygon + 2 * half);
            context->setPaint(captionColour);
            context->fillPolygon(polygon, half + 2);
        }
        // Shares both split points with the caption polygon, so the two fills meet along one line.
        // With square corners the order is right split, bottom right, bottom left, left split.
        if (body)
        {
            // The point below the right end, the lower half, the point below the left end.
            polygon[0] = rightX;
            polygon[1] = rightY;
            std::copy(outline + 2 * half, outline + 2 * total, polygon + 2);
            polygon[2 * (half + 1)] = leftX;
            polygon[2 * (half + 1) + 1] = leftY;
            context->setPaint(body);
            context->fillPolygon(polygon, half + 2);
        }
        if (secondFrame)
        {
            // A bevel: start over the top to the right edge in the frame colour, on over the bottom back to the
            // start in the second colour.
            if (frame)
            {
                context->setPaint(frame);
                // The extra point is the first of the lower half, which takes the line down the
                // right side to where the second stroke begins.
                context->strokePolyline(outline, half + 1, bw, false);
            }
            // The fills are done with polygon by now, so it can be overwritten.
            std::copy(outline + 2 * half, outline + 2 * total, polygon);
            polygon[2 * half] = outline[0];
            polygon[2 * half + 1] = outline[1];
            context->setPaint(secondFrame);
            context->strokePolyline(polygon, half + 1, bw, false);
        }
        else if (frame)
        {
            context->setPaint(frame);
            context->strokePolyline(outline, total, bw, true);
        }
        return;
    }

    const AM_Rect inner = inset(rect, bw);
    // A caption taller than the inside takes it all: with an inner height of 36, caption 50 gives
    // a band of 36 and a body of 0, which hasArea then skips. A negative or NaN caption gives no
    // band.
    const float band = clampTo(caption, 0.0f, inner.height);
    const AM_Rect captionBand{inner.x, inner.y, inner.width, band};
    const AM_Rect bodyArea{inner.x, inner.y + band, inner.width, inner.height - band};
    if (captionColour && hasArea(captionBand))
    {
        context->setPaint(captionColour);
        context->fillRect(captionBand);
    }
    if (body && hasArea(bodyArea))
    {
        context->setPaint(body);
        context->fillRect(bodyArea);
    }
    const AM_Rect f = inset(rect, bw / 2.0f);
    if (secondFrame)
    {
        // The two strokes meet at the top right and bottom left corners.
        const float left = f.x, top = f.y, right = f.x + f.width, bottom = f.y + f.height;
        if (frame)
        {
            const float litEdges[6] = {left, bottom, left, top, right, top};
            context->setPaint(frame);
            context->strokePolyline(litEdges, 3, bw, false);
        }
        const float shadedEdges[6] = {right, top, right, bottom, left, bottom};
        context->setPaint(secondFrame);
        context->strokePolyline(shadedEdges, 3, bw, false);
    }
    else if (frame)
    {
        context->setPaint(frame);
        context->frameRect(f);
    }
}

void AM_CaptionRect::writeValues(std::string& text)
{
    // These names must stay equal to captionParameterNames, which setValue matches against.
    appendValueLine(text, "border", 0, border);
    appendValueLine(text, "radius", 0, radius);
    appendValueLine(text, "caption", 0, caption);
}

bool AM_CaptionRect::setValue(const char* propertyName, int, const char* valueText)
{
    float* fields[] = {&border, &radius, &caption};
    return readNamedValue(propertyName, valueText, captionParameterNames, fields, 3);
}
