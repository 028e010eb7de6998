#include "gui/render/AM_Shape.h"

#include "gui/render/AM_Context.h"
#include "gui/render/AM_ShapeMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace AM_ShapeMath;

namespace
{
// divWidth and divLen start at 1 and 0 but their defaults are 90 and 50: a new ring writes both.
const AM_ShapeTableKind::TableEntry tickRingTable[] = {
    {"minAngle", -360.0f, 360.0f, -150.0f, 1.0f},
    {"maxAngle", -360.0f, 360.0f, -150.0f, 1.0f},
    {"numTicks", 2.0f, 100.0f, 5.0f, 1.0f},
    {"numDivs", 0.0f, 10.0f, 0.0f, 1.0f},
    {"innerRadius", 0.0f, 100.0f, 50.0f, 1.0f},
    {"outerRadius", 0.0f, 100.0f, 70.0f, 1.0f},
    {"tickWidth", 0.1f, 10.0f, 2.0f, 0.1f},
    {"divWidth", 1.0f, 100.0f, 90.0f, 1.0f},
    {"divLen", 0.0f, 100.0f, 50.0f, 1.0f},
    {"shape", 0.0f, 1.0f, 0.0f, 1.0f},
};

// Ticks per main-tick gap: the divisions plus one. The script does not bound numDivs, the table's range does.
int divisionStep(float numDivs)
{
    return clampInt(truncToInt(numDivs), 0, AM_ShapeTickRing::kMaxDivisions) + 1;
}
} // namespace

AM_ShapeTickRing::AM_ShapeTickRing(AM_ViewMan* owner, int theme)
    : AM_ShapeTableKind(owner, theme)
{
    setNameFromPattern("Tick Ring #%d");
}

const AM_ShapeTableKind::TableEntry* AM_ShapeTickRing::getTable(int& count) const
{
    count = static_cast<int>(std::size(tickRingTable));
    return tickRingTable;
}

float* AM_ShapeTickRing::parameterField(int index)
{
    float* fields[] = {&minAngle,    &maxAngle,    &numTicks,  &numDivs,  &innerRadius,
                       &outerRadius, &tickWidth,   &divWidth,  &divLen,   &shape};
    return fields[index];
}

int AM_ShapeTickRing::getTickCount() const
{
    // Scripts can ask for any number of ticks; more than the table allows are not drawn.
    const int ticks = std::min(truncToInt(numTicks), kMaxTicks);
    if (ticks < 1)
        return 0;
    return (ticks - 1) * divisionStep(numDivs) + 1;
}

bool AM_ShapeTickRing::isMainTick(int index) const
{
    return index % divisionStep(numDivs) == 0;
}

int AM_ShapeTickRing::getTickPolygon(float* points, const AM_Rect& rect, int index) const
{
    const int count = getTickCount();
    if (!points || index < 0 || index >= count)
        return 0;
    const float cx = rect.x + rect.width / 2.0f, cy = rect.y + rect.height / 2.0f;
    const float e = rect.width / 2.0f;
    // A single tick sits at minAngle: there is no gap to spread over.
    const float angle =
        count > 1 ? minAngle + (maxAngle - minAngle) * static_cast<float>(index) / static_cast<float>(count - 1)
                  : minAngle;
    const bool main = isMainTick(index);
    const float inner = e * innerRadius / 100.0f;
    const float outer = main ? e * outerRadius / 100.0f : e * outerRadius / 100.0f * divLen / 100.0f;
    const float width = main ? e * tickWidth / 100.0f : e * divWidth / 100.0f * tickWidth / 100.0f;

    if (truncToInt(shape) == 1)
    {
        // A dot whose radius is the tick's outer radius, centred on the inner radius.
        float centre[2];
        polarPoint(centre, cx, cy, inner, angle);
        const int n = clampInt(truncToInt(2.0f * outer), 5, 30);
        for (int k = 0; k < n; ++k)
        {
            const float t = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(n);
            points[2 * k] = centre[0] + outer * std::cos(t);
            points[2 * k + 1] = centre[1] + outer * std::sin(t);
        }
        return n;
    }

    // A bar from the inner to the outer radius, centred on the tick's direction.
    const float a = angle * kDegToRad;
    const float sideX = std::cos(a) * width / 2.0f, sideY = std::sin(a) * width / 2.0f;
    float innerPoint[2], outerPoint[2];
    polarPoint(innerPoint, cx, cy, inner, angle);
    polarPoint(outerPoint, cx, cy, outer, angle);
    const float quad[8] = {innerPoint[0] - sideX, innerPoint[1] - sideY, outerPoint[0] - sideX,
                           outerPoint[1] - sideY, outerPoint[0] + sideX, outerPoint[1] + sideY,
                           innerPoint[0] + sideX, innerPoint[1] + sideY};
    std::copy(std::begin(quad), std::end(quad), points);
    return 4;
}

void AM_ShapeTickRing::drawShape(AM_Context* context, const AM_Rect& rect, float, AM_Colour* const* slots)
{
    AM_Colour* colour = slots[0];
    if (!colour)
        return;
    const int count = getTickCount();
    float points[2 * kTickMaxPoints];
    for (int i = 0; i < count; ++i)
    {
        const int n = getTickPolygon(points, rect, i);
        if (n < 3 || !allFinite(points, 2 * n))
            continue;
        // A gradient colours the ring from its first tick to its last.
        context->setColourAt(colour, count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f);
        context->fillPolygon(points, n);
    }
    context->setPaint(colour);
}
