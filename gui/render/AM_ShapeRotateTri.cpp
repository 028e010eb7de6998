/*
 * Draws a triangular pointer that turns around the rect's centre as the value goes from minAngle
 * to maxAngle. The table describes the parameters and parameterField gives their storage, so both
 * must keep the same order. getOutline computes the corners, and drawShape fills them if slot 0
 * has a colour.
 */
#include "gui/render/AM_Shape.h"

#include "gui/render/AM_Context.h"
#include "gui/render/AM_ShapeMath.h"

#include <iterator>

using namespace AM_ShapeMath;

namespace
{
// The default of maxAngle is -150 although a new pointer starts at 150: a fresh pointer writes its maxAngle.
const AM_ShapeTableKind::TableEntry rotateTriTable[] = {
    {"minAngle", -360.0f, 360.0f, -150.0f, 1.0f},
    {"maxAngle", -360.0f, 360.0f, -150.0f, 1.0f},
    {"innerRadius", 0.0f, 100.0f, 50.0f, 1.0f},
    {"outerRadius", 0.0f, 100.0f, 70.0f, 1.0f},
    {"arrowAngle", 1.0f, 120.0f, 60.0f, 1.0f},
};
} // namespace

AM_ShapeRotateTri::AM_ShapeRotateTri(AM_ViewMan* owner, int theme)
    : AM_ShapeTableKind(owner, theme)
{
}

const AM_ShapeTableKind::TableEntry* AM_ShapeRotateTri::getTable(int& count) const
{
    count = static_cast<int>(std::size(rotateTriTable));
    return rotateTriTable;
}

float* AM_ShapeRotateTri::parameterField(int index)
{
    // There is no bounds check: index must be 0 to 4.
    float* fields[] = {&minAngle, &maxAngle, &innerRadius, &outerRadius, &arrowAngle};
    return fields[index];
}

int AM_ShapeRotateTri::getOutline(float* points, const AM_Rect& rect, float value, int maxPoints)
{
    if (!points || maxPoints < 3)
        return 0;
    const float a = minAngle + (maxAngle - minAngle) * value;
    const float cx = rect.x + rect.width / 2.0f, cy = rect.y + rect.height / 2.0f;
    const float e = rect.width / 2.0f;
    polarPoint(points, cx, cy, e * outerRadius / 100.0f, a);
    // The base corners lie back from the tip, so the apex angle is arrowAngle.
    const float side = e * (outerRadius - innerRadius) / 100.0f;
    // In a rect 100 wide, radii 50 and 70 put the tip 35 from the centre and make the sides 10
    // long. An innerRadius above outerRadius makes side negative and turns the pointer inward.
    polarPoint(points + 2, points[0], points[1], side, a - 180.0f + arrowAngle / 2.0f);
    polarPoint(points + 4, points[0], points[1], side, a - 180.0f - arrowAngle / 2.0f);
    return 3;
}

void AM_ShapeRotateTri::drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* slots)
{
    if (!slots[0])
        return;
    float points[6];
    if (getOutline(points, rect, value, 3) != 3 || !allFinite(points, 6))
        return;
    context->setPaint(slots[0]);
    context->fillPolygon(points, 3);
}
