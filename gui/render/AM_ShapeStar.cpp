/*
 * Turns a star's angles, edge count, corner radius and edge bow into a polygon and fills it.
 * buildStar does all the geometry: it places the vertices around the centre of the rect, swaps
 * each for an arc when the corners are big enough, and can join the corners with curved edges.
 * drawShape and getOutline both go through it, so the painted shape and the outline follow the
 * same rules. The remaining methods edit, write and read the parameters and depend on names and
 * fields being listed in one order.
 */
#include "gui/render/AM_Shape.h"

#include "foundation/AM_STD_Format.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_ShapeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace AM_ShapeMath;

namespace
{
const char* const starParameterNames[] = {"minAngle", "maxAngle", "numEdges", "cornerRadius", "edgeBow"};

// The star's polygon into points (room for capacity points) -> its point count; 0 for fewer than 3 vertices or a
// polygon that does not fit (scripts may ask for any number of vertices).
int buildStar(float* points, int capacity, const AM_Rect& rect, const AM_ShapeStar& star, float value)
{
    if (!points || !isDrawable(rect))
        return 0;
    const int vertices = truncToInt(star.numEdges);
    if (vertices < 3)
        return 0;
    const float cx = rect.x + rect.width / 2.0f, cy = rect.y + rect.height / 2.0f;
    const float bigR = rect.width / 2.0f;
    const float rotation = star.minAngle + (star.maxAngle - star.minAngle) * value; // radians
    const float rc = bigR * star.cornerRadius / 100.0f;
    // At edgeBow 0 the factor is 1. With edgeBow 100 and 5 edges it is 100 * 0.002 * 5 + 1 = 2,
    // which doubles the angle each corner covers and curves the edges.
    const float bow = star.edgeBow * 0.002f * star.numEdges + 1.0f;
    // Below 2 points the vertex stays a plain point, which also keeps the divisions by p - 1
    // further down from dividing by zero.
    const int p = std::min(truncToInt(rc * bow), 10);
    const bool rounded = p >= 2;
    const bool bowed = rounded && bow > 1.0f;

    // 64-bit, so a huge vertex count times up to 20 points cannot overflow before it is compared
    // with capacity.
    const int64_t perVertex = rounded ? (bowed ? 2 * p : p) : 1;
    if (static_cast<int64_t>(vertices) * perVertex > capacity)
        return 0;

    const float step = 2.0f * kPi / static_cast<float>(vertices);
    // Pulling the corner circle in by rc keeps its outermost point at bigR: 90 + 10 for a bigR of
    // 100 and a cornerRadius of 10.
    const float distance = rounded ? bigR - rc : bigR;
    int count = 0;
    auto push = [&](float x, float y) {
        points[2 * count] = x;
        points[2 * count + 1] = y;
        ++count;
    };
    for (int k = 0; k < vertices; ++k)
    {
        const float direction = static_cast<float>(k) * step + rotation;
        const float vx = cx + distance * std::cos(direction), vy = cy + distance * std::sin(direction);
        if (!rounded)
        {
            push(vx, vy);
            continue;
        }
        // The corner: p points on a circle of radius rc around the vertex position.
        const float span = bow * step;
        for (int j = 0; j < p; ++j)
        {
            const float a = direction - span / 2.0f + span * static_cast<float>(j) / static_cast<float>(p - 1);
            push(vx + rc * std::cos(a), vy + rc * std::sin(a));
        }
        if (!bowed)
            continue;
        // The bowed edge: a circle tangent to the corner at its last point, centred on the edge's middle line.
        const float lastX = points[2 * count - 2] - cx, lastY = points[2 * count - 1] - cy;
        const float endAngle = direction + span / 2.0f;
        const float ux = std::cos(endAngle), uy = std::sin(endAngle);
        const float middle = direction + step / 2.0f;
        const float mx = std::cos(middle), my = std::sin(middle);
        const float denominator = ux * my - uy * mx;
        if (std::fabs(denominator) < 1e-6f)
            continue; // parallel lines: no bow centre, the edge stays straight
        // Solved so that the last corner point plus t times (ux, uy) falls on the middle line; as
        // that vector has length 1, |t| is the bow's radius.
        const float t = -(lastX * my - lastY * mx) / denominator;
        const float centreX = cx + lastX + t * ux, centreY = cy + lastY + t * uy;
        const float bowRadius = std::fabs(t);
        // Negative, as bow is above 1 here: the arc turns the opposite way to the corners. It
        // starts at endAngle + pi, so for a positive t its first point is the corner's last.
        const float bowSpan = step * (1.0f - bow);
        const float opposite = middle + kPi;
        for (int j = 0; j < p; ++j)
        {
            const float a = opposite - bowSpan / 2.0f + bowSpan * static_cast<float>(j) / static_cast<float>(p - 1);
            push(centreX + bowRadius * std::cos(a), centreY + bowRadius * std::sin(a));
        }
    }
    return allFinite(points, 2 * count) ? count : 0;
}
} // namespace

AM_ShapeStar::AM_ShapeStar(AM_ViewMan* owner, int theme)
    : AM_Shape(owner, theme)
{
    setNameFromPattern("Star Shape #%d");
}

const char* AM_ShapeStar::getParameterName(int index)
{
    return index >= 0 && index < 5 ? starParameterNames[index] : "huh?";
}

void AM_ShapeStar::changeParameter(int index, float delta)
{
    struct Range
    {
        float* field;
        float lo, hi;
    };
    // Same order as starParameterNames, since one index picks from both. The limits apply to
    // changes made here; setValue stores what it reads without them.
    const Range ranges[] = {{&minAngle, -360.0f, 360.0f},
                            {&maxAngle, -360.0f, 360.0f},
                            {&numEdges, 3.0f, 23.0f},
                            {&cornerRadius, 0.0f, 50.0f},
                            {&edgeBow, 0.0f, 100.0f}};
    if (index < 0 || index >= 5)
    {
        adjustParameter(nullptr, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
        return;
    }
    const Range& r = ranges[index];
    adjustParameter(r.field, delta, r.lo, r.hi, "RRParam", starParameterNames[index]);
}

int AM_ShapeStar::getOutline(float* points, const AM_Rect& rect, float value, int maxPoints)
{
    // Only a polygon with fewer points than the caller's room is handed out.
    return buildStar(points, std::min(maxPoints - 1, kStarMaxPoints), rect, *this, value);
}

void AM_ShapeStar::drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* slots)
{
    if (!slots[0])
        return;
    float points[2 * kStarMaxPoints];
    const int count = buildStar(points, kStarMaxPoints, rect, *this, value);
    if (count < 3)
        return;
    context->setPaint(slots[0]);
    context->fillPolygon(points, count);
}

void AM_ShapeStar::writeValues(std::string& text)
{
    // setValue matches these same names, so a rename has to reach starParameterNames too.
    appendValueLine(text, "minAngle", 0, minAngle);
    appendValueLine(text, "maxAngle", 0, maxAngle);
    appendValueLine(text, "numEdges", 0, numEdges);
    appendValueLine(text, "cornerRadius", 0, cornerRadius);
    appendValueLine(text, "edgeBow", 0, edgeBow);
}

bool AM_ShapeStar::setValue(const char* propertyName, int, const char* valueText)
{
    float* fields[] = {&minAngle, &maxAngle, &numEdges, &cornerRadius, &edgeBow};
    for (int i = 0; i < 5; ++i)
    {
        if (std::strcmp(propertyName, starParameterNames[i]) == 0)
        {
            SScanf(valueText, "%f", fields[i]);
            return true;
        }
    }
    return false;
}
