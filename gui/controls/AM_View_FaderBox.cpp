/*
 * Draws and edits a row of faders whose values sit in one array, with fader i served by port i +
 * 1. connectPort takes a fader's range from its parameter, setParameterValue stores incoming
 * values, and draw turns value and range into a bar, a value graphic and a handle. Presses, drags
 * and releases all end in mouseDrag, which finds the fader through faderAt and hands the new value
 * to setValueFromUser. cellRect lays out the row for both drawing and hit testing; faderAt repeats
 * its cell length, so the two must change together. timerTick polls port 0 and moves the highlight
 * that draw reads.
 */
#include "gui/controls/AM_View_FaderBox.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AM_ValueControlKit;

namespace
{
const int32_t kMeterTypes[] = {k_meter};
const int32_t kValueTypes[] = {k_continuous, k_xyCoordinate};
// The constructor passes the first faderCount + 1 entries to setup, so the table must hold at
// least kMaxFaders + 1 of them, with port 0 first and the faders after it in order.
const AM_PortDesc kPorts[] = {
    {0, "Hilite Step", 1, kMeterTypes}, {1, "Value 1", 2, kValueTypes},   {2, "Value 2", 2, kValueTypes},
    {3, "Value 3", 2, kValueTypes},     {4, "Value 4", 2, kValueTypes},   {5, "Value 5", 2, kValueTypes},
    {6, "Value 6", 2, kValueTypes},     {7, "Value 7", 2, kValueTypes},   {8, "Value 8", 2, kValueTypes},
    {9, "Value 9", 2, kValueTypes},     {10, "Value 10", 2, kValueTypes}, {11, "Value 11", 2, kValueTypes},
    {12, "Value 12", 2, kValueTypes},   {13, "Value 13", 2, kValueTypes}, {14, "Value 14", 2, kValueTypes},
    {15, "Value 15", 2, kValueTypes},   {16, "Value 16", 2, kValueTypes},
};
// The order must match the ColourSlot enum, because draw fetches colours by those numbers; the
// graphic names below follow GraphicSlot in the same way.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value", "Hilite"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"SliderBackground", "SliderValue", "SliderHandle"};
} // namespace

AM_ControlTypeRecord AM_View_FaderBox::typeRecord = {"FaderBox16", 161.0f, 103.0f, 0x1700, AM_View_FaderBox::create,
                                                     nullptr, 0};

// Controls made through the type record get the full 16 faders; a smaller bank has to be
// constructed directly.
AM_ViewControl* AM_View_FaderBox::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_FaderBox(viewMan, bounds, kMaxFaders);
}

AM_View_FaderBox::AM_View_FaderBox(AM_ViewMan* viewMan, const AM_Rect& b, int count)
    : AM_ViewControl(viewMan, b)
    , faderCount(std::clamp(count, 1, kMaxFaders))
{
    // All 16 entries are filled even for a smaller bank, so no array element is left
    // uninitialised. The range 0..1 holds until a parameter is connected.
    for (int i = 0; i < kMaxFaders; ++i)
    {
        minimum[i] = 0.0f;
        maximum[i] = 1.0f;
        defaults[i] = 0.0f;
        values[i] = 0.0f;
    }
    char text[64];
    AM_STD::sprintv(text, sizeof text, "FaderBox %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, faderCount + 1, kPorts, 0, nullptr, 4, kColourSlots, 3, kGraphicSlots, true);
}

AM_View_FaderBox::~AM_View_FaderBox() = default;

// Keeps a copy of the parameter's range for draw and mouseDrag. The minimum is settled first
// because it is the fallback for the other two: a maximum that is not finite becomes the minimum,
// which gives an empty range and no bar. A null parameter leaves the previous range in place.
void AM_View_FaderBox::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port >= 1 && port <= faderCount)
    {
        minimum[port - 1] = finiteOr(parameter->minValue, 0.0f);
        maximum[port - 1] = finiteOr(parameter->maxValue, minimum[port - 1]);
        defaults[port - 1] = finiteOr(parameter->defaultValue, minimum[port - 1]);
    }
    AM_ViewControl::connectPort(port, parameter);
}

// Returns the address of the array element itself, so the pointer shows later changes and is valid
// only while this control exists.
const float* AM_View_FaderBox::getPortValue(int port, AM_ViewControl* caller)
{
    if (port >= 1 && port <= faderCount)
        return &values[port - 1];
    return AM_ViewControl::getPortValue(port, caller);
}

// The value is stored as it comes, without a cut to the fader's range; draw clips the bar instead.
// Null changes nothing here but is still passed to the base, as is port 0.
void AM_View_FaderBox::setParameterValue(int port, const float* newValue)
{
    if (newValue && port >= 1 && port <= faderCount)
        values[port - 1] = *newValue;
    AM_ViewControl::setParameterValue(port, newValue);
}

void AM_View_FaderBox::timerTick()
{
    AM_ParameterInfo* parameter = usableParameter(this, 0);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!parameter || !viewInterface)
        return;
    const float* polled = viewInterface->getParameterValue(parameter->index, this);
    if (!polled)
        return;
    const float x = *polled;
    // With 16 faders a polled 17.8 truncates to 17 and highlights fader 1, the second one.
    const int step = truncToInt(x) % faderCount; // the sign of the step: a negative one highlights none
    if (step != highlighted)
    {
        highlighted = step;
        // Passes on the polled value, not the step. Port 0 has no place in the values array, so
        // this goes straight through to the base.
        setParameterValue(0, &x);
    }
}

// Divides the box, less one pixel at each edge, into equal pitches and makes each cell one pixel
// shorter than its pitch. At a width of 161 the pitch is 159 / 16 = 9.9375: cell 0 covers 1.5 to
// 10.4375 and cell 1 starts at 11.4375.
AM_Rect AM_View_FaderBox::cellRect(int i) const
{
    const float n = static_cast<float>(faderCount);
    if (vertical)
    {
        const float c = (bounds.width - 2.0f) / n;
        return AM_Rect{bounds.x + 1.5f + static_cast<float>(i) * c, bounds.y + 1.0f, c - 1.0f, bounds.height - 2.0f};
    }
    const float c = (bounds.height - 2.0f) / n;
    return AM_Rect{bounds.x + 1.0f, bounds.y + 1.5f + static_cast<float>(i) * c, bounds.width - 2.0f, c - 1.0f};
}

// Tests one axis only, x for vertical faders and y for horizontal ones. A drag that leaves the box
// past the end of a fader therefore still finds that fader, and mouseDrag cuts the value to the
// end of the range.
int AM_View_FaderBox::faderAt(const AM_Point& point) const
{
    const float n = static_cast<float>(faderCount);
    for (int i = 0; i < faderCount; ++i)
    {
        const AM_Rect cell = cellRect(i);
        if (vertical)
        {
            const float c = (bounds.width - 2.0f) / n;
            if (cell.x <= point.x && point.x < cell.x + c - 1.0f)
                return i;
        }
        else
        {
            const float c = (bounds.height - 2.0f) / n;
            if (cell.y <= point.y && point.y < cell.y + c - 1.0f)
                return i;
        }
    }
    return -1;
}

void AM_View_FaderBox::draw(AM_Context* context)
{
    if (!context)
        return;
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        context->frameRect(AM_Rect{x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f});
    }
    for (int i = 0; i < faderCount; ++i)
    {
        const AM_Rect cell = cellRect(i);
        const float range = maximum[i] - minimum[i];
        // Zero stands for an empty or non-finite range; it avoids the division and later
        // suppresses the bar.
        const float k = range != 0.0f && std::isfinite(range) ? 1.0f / range : 0.0f;
        const float pos = position01(values[i], minimum[i], maximum[i]);
        const float v = finiteOr(values[i], minimum[i]);
        if (AM_Graphic* valueGraphic = getGraphic(kGraphicValue))
            valueGraphic->drawPlain(context, cell, pos);

        AM_Colour* colour = getColour(kColourValue);
        // Without a highlight colour the highlighted fader keeps the ordinary value colour.
        if (i == highlighted && getColour(kColourHilite))
            colour = getColour(kColourHilite);
        if (colour && k != 0.0f)
        {
            const AM_Rect inner{cell.x + 1.0f, cell.y + 1.0f, cell.width - 2.0f, cell.height - 2.0f};
            AM_Rect bar;
            if (vertical)
            {
                // The y of value 0, from which bars grow up or down. With a range of -1..1 and an
                // inner height of 100, k is 0.5 and zero lies 50 above the bottom; a value of 0.5
                // gives a bar 25 high standing on that line. With a minimum of 0 the line is the
                // bottom edge.
                const float zero = inner.y + inner.height + inner.height * minimum[i] * k;
                float length = inner.height * std::fabs(v * k);
                float top = v >= 0.0f ? zero - length : zero;
                // A highlighted bar shorter than a pixel would be hard or impossible to see, so it
                // becomes a one-pixel line at the end of the bar.
                if (i == highlighted && length < 1.0f)
                {
                    const float centre = v >= 0.0f ? zero - length : zero + length;
                    // Kept inside the cell so that the highlight shows at the ends too.
                    top = std::clamp(centre - 0.5f, inner.y, inner.y + inner.height - 1.0f);
                    length = 1.0f;
                }
                bar = AM_Rect{inner.x, top, inner.width, length};
            }
            else
            {
                const float zero = inner.x - inner.width * minimum[i] * k;
                const float length = inner.width * std::fabs(v * k);
                bar = v >= 0.0f ? AM_Rect{zero, inner.y, length, inner.height}
                                : AM_Rect{zero - length, inner.y, length, inner.height};
            }
            // Value 0 can lie outside the cell, so the bar is cut to it. For a range of 20..100
            // and an inner height of 80, zero is 20 below the bottom; a value of 60 gives a bar 60
            // long, of which the upper 40, half the cell, remain.
            const float left = std::max(bar.x, inner.x), top = std::max(bar.y, inner.y);
            const float right = std::min(bar.x + bar.width, inner.x + inner.width);
            const float bottom = std::min(bar.y + bar.height, inner.y + inner.height);
            if (right > left && bottom > top)
            {
                context->setPaint(colour);
                context->fillRect(AM_Rect{left, top, right - left, bottom - top});
            }
        }
        if (AM_Graphic* handle = getGraphic(kGraphicHandle))
        {
            const float gw = handle->getWidth(), gh = handle->getHeight();
            if (gw > 0.0f && gh > 0.0f)
            {
                if (vertical)
                {
                    // Scales the handle to the cell's width and keeps its proportions: a 20 x 10
                    // graphic in a cell 8 wide is drawn 4 high. Its travel is the cell height less
                    // that length, so it stays inside the cell at both ends if it fits at all.
                    const float length = gh * cell.width / gw;
                    handle->drawPlain(context,
                                      AM_Rect{cell.x, cell.y + (cell.height - length) * (1.0f - pos), cell.width, length},
                                      pos);
                }
                else
                {
                    const float length = gw * cell.height / gh;
                    handle->drawPlain(context, AM_Rect{cell.x + (cell.width - length) * pos, cell.y, length, cell.height},
                                      pos);
                }
            }
        }
    }
}

// A press sets the fader at once, without waiting for movement. The secondary button is declined
// before anything is edited.
bool AM_View_FaderBox::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (buttons & AM_Input_Secondary)
        return false;
    mouseDrag(point, buttons);
    return true;
}

void AM_View_FaderBox::mouseUp(const AM_Point& point, uint32_t buttons)
{
    mouseDrag(point, buttons);
}

void AM_View_FaderBox::mouseDrag(const AM_Point& point, uint32_t)
{
    const int i = faderAt(point);
    if (i < 0)
        return;
    const AM_ControlPort* port = getPort(i + 1);
    // A port with no parameter can still be edited; one whose parameter is not usable ignores the
    // pointer.
    if (port && port->parameter && !usableParameter(this, i + 1))
        return;
    // Measured over the box less its one-pixel edges, with y reversed so that up means more. At a
    // height of 103, a point 26.25 below the top gives 1 - 25.25 / 101 = 0.75, which is 0.5 in a
    // range of -1..1. The lower limit of 1 on the divisor covers boxes too small to have an
    // inside.
    float p = vertical ? 1.0f - (point.y - (bounds.y + 1.0f)) / std::max(bounds.height - 2.0f, 1.0f)
                       : (point.x - (bounds.x + 1.0f)) / std::max(bounds.width - 2.0f, 1.0f);
    p = clampTo(p, 0.0f, 1.0f);
    dragValue = minimum[i] + (maximum[i] - minimum[i]) * p;
    // Pointer events that leave the value as it was are not reported.
    if (dragValue != values[i])
        setValueFromUser(i + 1, &dragValue);
}

void AM_View_FaderBox::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, {menuItem("-", 0), menuItem("vertical", command(kToggleVertical), vertical)});
}

bool AM_View_FaderBox::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    if (menuId == kDesignMenu && item == command(kToggleVertical))
    {
        vertical = !vertical;
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_FaderBox::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    // setProperty reads this word back; the two spellings must stay the same in both methods.
    writeTextProperty(file, getName(), "direction", vertical ? "vertical" : "horizontal");
}

void AM_View_FaderBox::setProperty(const char* propertyName, int id, const char* valueText)
{
    // Any word other than "vertical" makes the box horizontal. The property goes on to the base in
    // either case.
    if (propertyName && valueText && std::strcmp(propertyName, "direction") == 0)
        vertical = std::strcmp(valueText, "vertical") == 0;
    AM_ViewControl::setProperty(propertyName, id, valueText);
}
