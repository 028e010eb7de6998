/*
 * Draws a gauge as a filled ring segment whose angles, radii and colour follow one value between a
 * minimum and a maximum set. Editing steps go through changeParameter, which passes limits along,
 * while property text goes through setValue and is stored without them. Both write the same eight
 * fields, and drawShape interpolates these afresh on each call. The property ids in writeValues
 * and setValue have to agree, or written text would be read back into other fields.
 */
#include "gui/render/AM_Shape.h"

#include "foundation/AM_STD_Format.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_ShapeMath.h"

#include <algorithm>
#include <cstring>

using namespace AM_ShapeMath;

namespace
{
// Same order as the fields array in changeParameter: four minimum entries, then four maximum ones.
const char* const circParameterNames[] = {"minAngleStart", "minAngleArc", "minRadiusInner", "minRadiusOuter",
                                          "maxAngleStart", "maxAngleArc", "maxRadiusInner", "maxRadiusOuter"};
} // namespace

AM_ShapeCirc::AM_ShapeCirc(AM_ViewMan* owner, int theme)
    : AM_Shape(owner, theme)
{
    setNameFromPattern("Circ #%d");
    // Stored directly: nothing uses a shape under construction yet, so there is nobody to tell.
    for (int i = 0; i < 9; ++i)
    {
        char colourName[32];
        AM_STD::sprintf(colourName, sizeof colourName, "defaultCirc%d", i + 1);
        colours[i] = lookUpColour(colourName);
    }
}

const char* AM_ShapeCirc::getParameterName(int index)
{
    return index >= 0 && index < 8 ? circParameterNames[index] : "huh?";
}

void AM_ShapeCirc::changeParameter(int index, float delta)
{
    float* fields[] = {&minAngleStart, &minAngleArc, &minRadiusInner, &minRadiusOuter,
                       &maxAngleStart, &maxAngleArc, &maxRadiusInner, &maxRadiusOuter};
    if (index < 0 || index >= 8)
    {
        adjustParameter(nullptr, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
        return;
    }
    float* field = fields[index];
    const char* parameterName = circParameterNames[index];
    // The remainder gives the kind of parameter in either set, so the neighbour used as a limit
    // belongs to the same set: index 2 is bounded by 3, and 6 by 7.
    switch (index % 4)
    {
    case 0: // start angle
        adjustParameter(field, delta, -360.0f, 360.0f, "CircParam", parameterName);
        break;
    case 1: // arc
        adjustParameter(field, delta, -359.0f, 359.0f, "CircParam", parameterName);
        break;
    case 2: // inner radius: never beyond its outer radius
        // Radii are fractions of the rect's smaller side, so a delta of 5 asks for a step of 0.1.
        adjustParameter(field, delta * 0.02f, 0.0f, *fields[index + 1], "CircParam", parameterName);
        break;
    default: // outer radius: never inside its inner radius, and within the rect
        adjustParameter(field, delta * 0.02f, *fields[index - 1], 0.499f, "CircParam", parameterName);
        break;
    }
}

// A missing colour leaves the other one unblended rather than fading it to black; with neither,
// the result is opaque black. The position is not clamped.
void AM_ShapeCirc::blendColours(float out[4], const AM_Colour* first, const AM_Colour* second, float position)
{
    if (!first && !second)
    {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    if (!first || !second)
    {
        const AM_Colour* only = first ? first : second;
        out[0] = only->getRed();
        out[1] = only->getGreen();
        out[2] = only->getBlue();
        out[3] = only->getAlpha();
        return;
    }
    const float a[4] = {first->getRed(), first->getGreen(), first->getBlue(), first->getAlpha()};
    const float b[4] = {second->getRed(), second->getGreen(), second->getBlue(), second->getAlpha()};
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * position;
}

void AM_ShapeCirc::drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* slots)
{
    const float v = value;
    const float cx = rect.x + 0.5f * rect.width, cy = rect.y + 0.5f * rect.height;
    const float s = std::min(rect.width, rect.height);
    const float inner = s * (minRadiusInner + (maxRadiusInner - minRadiusInner) * v);
    const float outer = s * (minRadiusOuter + (maxRadiusOuter - minRadiusOuter) * v);
    const float start = minAngleStart + (maxAngleStart - minAngleStart) * v;
    const float end = start + minAngleArc + (maxAngleArc - minAngleArc) * v;
    const float arc[6] = {cx, cy, inner, outer, start, end};
    // A NaN or infinite value carries through to these numbers too, so it is caught before
    // anything is painted.
    if (!allFinite(arc, 6))
        return;

    float rgba[4];
    // Slot 1 is the midpoint: 0.25 lies halfway between slots 0 and 1, 0.75 halfway between 1 and
    // 2.
    if (v < 0.5f)
        blendColours(rgba, slots[0], slots[1], 2.0f * v);
    else
        blendColours(rgba, slots[1], slots[2], 2.0f * (v - 0.5f));
    context->setColourFloats(rgba);
    // The arc may be negative: start 30 with arc -90 ends at -60, so fillArc gets -60 to 30.
    context->fillArc(cx, cy, inner, outer, std::min(start, end), std::max(start, end));

    if (slots[3])
    {
        float from[2], to[2];
        // Takes the unsorted end, so the line marks the moving edge for negative arcs as well.
        polarPoint(from, cx, cy, inner, end);
        polarPoint(to, cx, cy, outer, end);
        context->setPaint(slots[3]);
        context->drawLine(from[0], from[1], to[0], to[1], 1.0f);
    }
}

void AM_ShapeCirc::writeValues(std::string& text)
{
    appendValueLine(text, "angles", 0, minAngleStart);
    appendValueLine(text, "angles", 1, minAngleArc);
    appendValueLine(text, "angles", 2, maxAngleStart);
    appendValueLine(text, "angles", 3, maxAngleArc);
    appendValueLine(text, "radius", 0, minRadiusInner);
    appendValueLine(text, "radius", 1, minRadiusOuter);
    appendValueLine(text, "radius", 2, maxRadiusInner);
    appendValueLine(text, "radius", 3, maxRadiusOuter);
}

bool AM_ShapeCirc::setValue(const char* propertyName, int id, const char* valueText)
{
    float* field = nullptr;
    if (std::strcmp(propertyName, "angles") == 0)
    {
        float* angles[] = {&minAngleStart, &minAngleArc, &maxAngleStart, &maxAngleArc};
        field = id >= 0 && id < 4 ? angles[id] : nullptr;
    }
    else if (std::strcmp(propertyName, "radius") == 0)
    {
        float* radii[] = {&minRadiusInner, &minRadiusOuter, &maxRadiusInner, &maxRadiusOuter};
        field = id >= 0 && id < 4 ? radii[id] : nullptr;
    }
    else
    {
        return false;
    }
    // An id outside 0 to 3 stores nothing yet still returns true; false means the property name is
    // unknown here.
    if (field)
        SScanf(valueText, "%f", field);
    return true;
}
