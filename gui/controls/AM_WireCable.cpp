/*
 * Turns two end points into a sagging polyline, measures it and paints it as a shaded tube or one
 * thin stroke. computeCablePoints fills the caller's array, which needs room for 64 points;
 * cableBounds and drawCable then read it. drawCable asks findPointsNearRect which stretch lies
 * near the redraw area and builds the tube for that stretch from parallel lines, coloured between
 * two process-wide colours. It changes those colours as it goes, so a call leaves its settings
 * behind for the next one.
 */
#include "gui/controls/AM_WireCable.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "platform/made_at_load.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The position is the style number, so the order must match kStyles and kStyleLine.
const char* const kStyleNames[AM_WireCable::kStyleCount] = {"thick and solid", "thick and see thru",
                                                             "slim and solid", "slim and see thru", "line"};

// For a tube, thickness is both its width and the number of lines laid across it, which puts them
// 1 unit apart. Strokes 2 wide overlap their neighbours; see-thru rows use 1, so half-transparent
// lines do not pile up.
struct StyleRow
{
    int thickness;
    float strokeWidth;
    bool seeThru;
};
const StyleRow kStyles[AM_WireCable::kStyleCount] = {
    {9, 2.0f, false}, {9, 1.0f, true}, {7, 2.0f, false}, {7, 1.0f, true}, {0, 3.0f, true}};

// The tube's edge colour and the colour of the cable being drawn.
AM_Colour& edgeColour()
{
    // Set up once, on the first call; later changes through the returned reference persist.
    static AM_Colour colour;
    static const bool made = (colour.setPacked(0x000000FFu), true);
    static_cast<void>(made);
    return colour;
}
AM_Colour& bodyColour()
{
    static AM_Colour colour;
    static const bool made = (colour.setPacked(0x808080FFu), true);
    static_cast<void>(made);
    return colour;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiControls)]] void makeAtLoad()
{
    edgeColour();
    bodyColour();
}

// Point j, or past either end the neighbour mirrored about the end point, so that end points have
// a direction too. With x of 10 and 13 at the start, index -1 gives 7. Needs at least two points.
AM_Point at(const AM_Point* p, int count, int j)
{
    if (j < 0)
        return {2.0f * p[0].x - p[1].x, 2.0f * p[0].y - p[1].y};
    if (j >= count)
        return {2.0f * p[count - 1].x - p[count - 2].x, 2.0f * p[count - 1].y - p[count - 2].y};
    return p[j];
}

// The left and right tube edges at point j.
void offsets(const AM_Point* p, int count, int j, float h, AM_Point* left, AM_Point* right)
{
    const AM_Point before = at(p, count, j - 1);
    const AM_Point after = at(p, count, j + 1);
    const float dx = after.x - before.x;
    const float dy = after.y - before.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coinciding neighbours give no direction: both edges then fall on the point itself instead of
    // dividing by zero.
    const float n = length > 0.0f ? h / length : 0.0f;
    *left = {p[j].x - n * dy, p[j].y + n * dx};
    *right = {p[j].x + n * dy, p[j].y - n * dx};
}
} // namespace

namespace AM_WireCable
{
const char* styleName(int style)
{
    return style >= 0 && style < kStyleCount ? kStyleNames[style] : nullptr;
}

int styleFromName(const char* name)
{
    for (int i = 0; name && i < kStyleCount; ++i)
        if (std::strcmp(name, kStyleNames[i]) == 0)
            return i;
    return -1;
}

int computeCablePoints(AM_Point* out, const AM_Point& start, const AM_Point& end)
{
    // y grows downwards, so the upper end has the smaller y. out[0] is therefore the upper end,
    // not necessarily start.
    const bool startIsUpper = start.y < end.y;
    const AM_Point u = startIsUpper ? start : end;
    const AM_Point l = startIsUpper ? end : start;
    const float dx = l.x - u.x;
    const float dy = l.y - u.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float scaled = length * 0.1f;
    // One point per 10 pixels: length 200 gives 20 points, length 50 gives 5 and is raised to 8. A
    // NaN or huge length must not reach the int conversion and gets 64.
    int count = std::isfinite(scaled) && scaled < static_cast<float>(kMaxPoints) ? static_cast<int>(scaled) : kMaxPoints;
    count = std::clamp(count, kMinPoints, kMaxPoints);
    const float step = 1.0f / static_cast<float>(count - 1);
    const bool curved = u.x != l.x;
    // Control point of a quadratic curve, halfway across and at most 60 below the lower end. Ends
    // (0, 0) and (100, 0) put it at (50, 60), so the curve sags to y = 30 in the middle.
    const AM_Point c{(u.x + l.x) * 0.5f, std::min(u.y + length, l.y + 60.0f)};
    float t = 0.0f;
    for (int i = 0; i < count; ++i, t += step)
    {
        if (curved)
        {
            const float a = (1.0f - t) * (1.0f - t);
            const float b = 2.0f * (1.0f - t) * t;
            const float e = t * t;
            out[i] = {a * u.x + b * c.x + e * l.x, a * u.y + b * c.y + e * l.y};
        }
        else
        {
            out[i] = {u.x + t * dx, u.y + t * dy};
        }
    }
    return count;
}

AM_Rect cableBounds(const AM_Point* points, int count)
{
    if (!points || count < 1)
        return AM_Rect{};
    float left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < count; ++i)
    {
        left = std::min(left, points[i].x);
        right = std::max(right, points[i].x);
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    return AM_Rect{std::floor(left), std::floor(top), std::ceil(right - left), std::ceil(bottom - top)};
}

bool findPointsNearRect(const AM_Rect& rect, const AM_Point* points, int count, int* first, int* last)
{
    const float x0 = rect.x - 20.0f, y0 = rect.y - 20.0f;
    const float x1 = rect.x + rect.width + 20.0f, y1 = rect.y + rect.height + 20.0f;
    int lo = -1, hi = -1;
    for (int i = 0; points && i < count; ++i)
    {
        if (points[i].x >= x0 && points[i].x <= x1 && points[i].y >= y0 && points[i].y <= y1)
        {
            if (lo < 0)
                lo = i;
            hi = i;
        }
    }
    // The outputs are written only on success. The extra neighbour on each side keeps the segments
    // that cross the border of the area.
    if (lo < 0)
        return false;
    *first = std::max(lo - 1, 0);
    *last = std::min(hi + 1, count - 1);
    return true;
}

void drawCable(const AM_Rect& dirty, AM_Context* context, const AM_Point* points, int count,
               const AM_Colour* colour, int style)
{
    if (!context || !points || count < 2)
        return;
    int first = 0, last = 0;
    if (!findPointsNearRect(dirty, points, count, &first, &last))
        return;
    if (style < 0 || style >= kStyleCount)
        style = kDefaultStyle;
    const StyleRow& row = kStyles[style];
    AM_Colour& body = bodyColour();
    AM_Colour& edge = edgeColour();
    if (colour)
        body.setFloats(colour->getRed(), colour->getGreen(), colour->getBlue(), colour->getAlpha());
    if (row.seeThru)
    {
        edge.a = 0.5f;
        body.a = 0.5f;
    }
    else
    {
        // Solid cables keep an opaque edge even after a see-thru one was drawn.
        edge.a = 1.0f;
    }
    // Must return before the shading below, which divides by the thickness, 0 for this style. The
    // whole polyline is stroked, not just the near stretch, and its points are read as packed x, y
    // floats.
    if (style == kStyleLine)
    {
        context->setPaint(&body);
        context->strokePolyline(reinterpret_cast<const float*>(points), count, row.strokeWidth, false);
        return;
    }
    const int T = row.thickness;
    const float h = static_cast<float>(T) * 0.5f;
    auto shade = [&](int k) {
        // s is the position across the tube and f the share of the edge colour. With 9 lines, k =
        // 4 gives s = 0.5 and f = 0, pure body colour; k = 0 gives f = 0.89, nearly the edge.
        const float s = (static_cast<float>(k) + 0.5f) / static_cast<float>(T);
        const float f = std::fabs(2.0f * s - 1.0f);
        context->setColour(body.r + (edge.r - body.r) * f, body.g + (edge.g - body.g) * f,
                           body.b + (edge.b - body.b) * f, body.a + (edge.a - body.a) * f);
        return s;
    };
    AM_Point prevLeft, prevRight;
    offsets(points, count, first, h, &prevLeft, &prevRight);
    for (int j = first + 1; j <= last; ++j)
    {
        AM_Point left, right;
        offsets(points, count, j, h, &left, &right);
        for (int k = 0; k < T; ++k)
        {
            const float s = shade(k);
            context->drawLine(prevLeft.x + s * (prevRight.x - prevLeft.x), prevLeft.y + s * (prevRight.y - prevLeft.y),
                              left.x + s * (right.x - left.x), left.y + s * (right.y - left.y), row.strokeWidth);
        }
        // The next segment starts on the edge points this one ended on, so the tube stays joined
        // at bends.
        prevLeft = left;
        prevRight = right;
    }
    auto cap = [&](const AM_Point& p) {
        for (int k = 0; k < T; ++k)
        {
            const float s = shade(k);
            context->strokeCircle(p.x, p.y, s * h, row.strokeWidth);
        }
    };
    // Only a real cable end gets its rings; a stretch cut off by the redraw area stays open.
    if (first == 0)
        cap(points[0]);
    if (last == count - 1)
        cap(points[count - 1]);
}
} // namespace AM_WireCable
