/*
 * Turns a pointer position on a rectangle into two engine values, one per axis, and draws the
 * marker where the values stand. Binding a parameter through connectPort stores that axis's range,
 * which both the drawing and the pointer mapping rely on. Mouse handlers funnel into mouseDrag or
 * sendAxis, which hand new values to the base class. Values arriving through setParameterValue are
 * cached, and that cache is what draw shows and what a drag compares against.
 */
#include "gui/controls/AM_View_XY.h"

#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>

using namespace AM_ValueControlKit;

namespace
{
const int32_t kContinuousTypes[] = {k_continuous, k_xyCoordinate};
const AM_PortDesc kPorts[] = {{0, "X Value", 2, kContinuousTypes}, {1, "Y Value", 2, kContinuousTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"XYBackground", "XYPuck"};
constexpr float kMarkerMargin = 3.0f;    // the pointer sits on the centre of the 6 x 6 marker
// Taken off the pad size to get the marker's travel: a pad 167 wide leaves 160.
constexpr float kMarkerReduction = 7.0f;
} // namespace

AM_ControlTypeRecord AM_View_XY::typeRecord = {"XY", 167.0f, 167.0f, 0x1700, AM_View_XY::create, nullptr, 0};

AM_ViewControl* AM_View_XY::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_XY(viewMan, bounds);
}

AM_View_XY::AM_View_XY(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "XY %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // The counts 2, 3 and 2 are the lengths of the port, colour and graphic tables, so a new entry
    // needs its count raised here too.
    setup(0, 2, kPorts, 0, nullptr, 3, kColourSlots, 2, kGraphicSlots, false);
}

AM_View_XY::~AM_View_XY() = default;

void AM_View_XY::connectPort(int port, AM_ParameterInfo* parameter)
{
    // A null parameter leaves the last range in place but still reaches the base class.
    if (parameter && port == kPortX)
    {
        xMinimum = finiteOr(parameter->minValue, 0.0f);
        xMaximum = finiteOr(parameter->maxValue, xMinimum);
        xDefault = finiteOr(parameter->defaultValue, xMinimum);
    }
    else if (parameter && port == kPortY)
    {
        yMinimum = finiteOr(parameter->minValue, 0.0f);
        yMaximum = finiteOr(parameter->maxValue, yMinimum);
        yDefault = finiteOr(parameter->defaultValue, yMinimum);
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_XY::setParameterValue(int port, const float* newValue)
{
    if (port == kPortX)
    {
        // Null keeps the cached value, though the base class is still told.
        if (newValue)
            xValue = *newValue;
    }
    else if (port == kPortY)
    {
        if (newValue)
            yValue = *newValue;
    }
    else
        return;
    AM_ViewControl::setParameterValue(port, newValue);
}

void AM_View_XY::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool)
{
    // The caller's last argument is ignored; the base class always receives true.
    AM_ViewControl::addChild(child, childLayerMask, true);
}

void AM_View_XY::draw(AM_Context* context)
{
    if (!context)
        return;
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    const float ex = position01(xValue, xMinimum, xMaximum);
    const float ey = position01(yValue, yMinimum, yMaximum);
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
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Graphic* puck = getGraphic(kGraphicPuck))
    {
        const float gw = puck->getWidth(), gh = puck->getHeight();
        // Screen y grows downwards, hence 1 - ey. With h = 167, gh = 27 and ey = 0.25 the puck's
        // top lies 140 * 0.75 = 105 below the pad's top.
        puck->drawPlain(context, AM_Rect{x + (w - gw) * ex, y + (h - gh) * (1.0f - ey), gw, gh}, 1.0f);
    }
    else if (AM_Colour* marker = getColour(kColourValue))
    {
        context->setPaint(marker);
        context->frameRect(AM_Rect{x + (w - kMarkerReduction) * ex + 0.5f,
                                   y + (h - kMarkerReduction) * (1.0f - ey) + 0.5f, 6.0f, 6.0f});
    }
}

std::vector<AM_ValueMenuItem> AM_View_XY::buildLearnMenu()
{
    return {menuItem("MidiLearn X Axis", command(kLearnX)), menuItem("MidiLearn Y Axis", command(kLearnY))};
}

bool AM_View_XY::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (buttons & AM_Input_Secondary)
        return showMenu(this, point, kPlayMenu, buildLearnMenu());
    // A plain press counts as a drag step, so the value jumps to the pointer at once.
    mouseDrag(point, buttons);
    return true;
}

void AM_View_XY::sendAxis(int port, float v)
{
    // Only a bound port is tested for usability; an unbound one still passes its value on.
    const AM_ControlPort* record = getPort(port);
    if (record && record->parameter && !usableParameter(this, port))
        return;
    setValueFromUser(port, &v);
}

void AM_View_XY::mouseDrag(const AM_Point& point, uint32_t)
{
    // With bounds.x = 0 and width 167, a pointer at 43 gives 40 / 160 = 0.25. The floor of 1
    // prevents division by zero on a pad 7 wide.
    const float px = clampTo((point.x - (bounds.x + kMarkerMargin)) / std::max(bounds.width - kMarkerReduction, 1.0f),
                             0.0f, 1.0f);
    const float py = clampTo(
        1.0f - (point.y - (bounds.y + kMarkerMargin)) / std::max(bounds.height - kMarkerReduction, 1.0f), 0.0f, 1.0f);
    const float nx = xMinimum + px * (xMaximum - xMinimum);
    const float ny = yMinimum + py * (yMaximum - yMinimum);
    // An axis that did not change is not sent, so a purely horizontal drag leaves Y alone.
    if (nx != xValue)
        sendAxis(kPortX, nx);
    if (ny != yValue)
        sendAxis(kPortY, ny);
}

void AM_View_XY::mouseUp(const AM_Point& point, uint32_t buttons)
{
    mouseDrag(point, buttons);
}

void AM_View_XY::mouseDoubleClick(const AM_Point&, uint32_t)
{
    // Defaults go out without comparing them to the cached values.
    sendAxis(kPortX, xDefault);
    sendAxis(kPortY, yDefault);
}

bool AM_View_XY::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    if (menuId != kPlayMenu)
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    const int port = item == command(kLearnX) ? kPortX : item == command(kLearnY) ? kPortY : -1;
    if (const AM_ControlPort* record = getPort(port); record && record->parameter)
        startMidiLearn(this, record->parameter->index);
    // A learn item counts as handled even when its axis has no parameter and no learning starts.
    return port >= 0;
}
