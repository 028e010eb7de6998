/*
 * Moves up to eight parameters with one mouse drag, ports 0 to 3 horizontally and ports 4 to 7
 * vertically. connectPort caches each port's limits and the drag scale of its axis, mouseDown
 * records the starting values, and mouseDrag sets every usable port to its start plus the
 * pointer's offset, clamped to its limits. In design mode a menu command asks the selected
 * controls for their parameters, and receiveMessage places the replies on the chosen axis while
 * assignAxis is set.
 */
#include "gui/controls/AM_View_MetaXY.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

using namespace AM_ValueControlKit;

namespace
{
const int32_t kContinuousTypes[] = {k_continuous, k_xyCoordinate};
// The order matters: connectPort, mouseDrag and the assignment code take the first kPortsPerAxis
// entries as X and the rest as Y.
const AM_PortDesc kPorts[] = {
    {0, "MetaX Value1", 2, kContinuousTypes}, {1, "MetaX Value2", 2, kContinuousTypes},
    {2, "MetaX Value3", 2, kContinuousTypes}, {3, "MetaX Value4", 2, kContinuousTypes},
    {4, "MetaY Value1", 2, kContinuousTypes}, {5, "MetaY Value2", 2, kContinuousTypes},
    {6, "MetaY Value3", 2, kContinuousTypes}, {7, "MetaY Value4", 2, kContinuousTypes},
};
const AM_ViewControl::SlotName kGraphicSlots[] = {"MetaXYBackground", "MetaXYForeGround"};

// Larger ranges move faster per pixel. The tests run from the outside inwards, so their order
// counts; 75 to 130 falls through to 1. A range of 200 gets 4, which mouseDrag halves to 2 units
// per pixel, or 100 pixels for the full range.
float dragScaleFor(float range)
{
    if (range > 190.0f)
        return 4.0f;
    if (range > 130.0f)
        return 2.0f;
    if (range < 8.0f)
        return 0.04f;
    if (range < 16.0f)
        return 0.2f;
    if (range < 75.0f)
        return 0.4f;
    return 1.0f;
}
} // namespace

AM_ControlTypeRecord AM_View_MetaXY::typeRecord = {"MetaXY", 28.0f, 28.0f, 0x1700, AM_View_MetaXY::create, nullptr,
                                                   0};

AM_ViewControl* AM_View_MetaXY::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_MetaXY(viewMan, bounds);
}

AM_View_MetaXY::AM_View_MetaXY(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "MetaXY %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, kPortCount, kPorts, 0, nullptr, 0, nullptr, 2, kGraphicSlots, false);
}

AM_View_MetaXY::~AM_View_MetaXY() = default;

void AM_View_MetaXY::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port >= 0 && port < kPortCount)
    {
        startValues[port] = 0.0f;
        minima[port] = finiteOr(parameter->minValue, 0.0f);
        // A maximum that is not finite collapses to the minimum, which pins the port to that
        // single value.
        maxima[port] = finiteOr(parameter->maxValue, minima[port]);
        (port < kPortsPerAxis ? xScale : yScale) = dragScaleFor(maxima[port] - minima[port]);
    }
    AM_ViewControl::connectPort(port, parameter);
}

// Incoming values are dropped on purpose of the empty body; mouseDown reads the current ones from
// the interface when a drag begins.
void AM_View_MetaXY::setParameterValue(int, const float*) {}

void AM_View_MetaXY::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // Offers count only while handleMenuCommand has an assignment running, and only if they carry
    // this control as data. Each one takes the first unbound port of the axis, so offers beyond
    // the fourth are ignored.
    if (message == AM_Message_OfferPort && assignAxis >= 0 && data == this && sender && sender != this)
    {
        auto* offering = dynamic_cast<AM_ViewControl*>(sender);
        AM_ControlPort* port = offering ? offering->getPort(0) : nullptr;
        if (port && port->parameter)
        {
            const int first = assignAxis * kPortsPerAxis;
            for (int i = first; i < first + kPortsPerAxis; ++i)
                if (!getPort(i)->isBound())
                {
                    connectPort(i, port->parameter);
                    break;
                }
        }
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

bool AM_View_MetaXY::mouseDown(const AM_Point& point, uint32_t buttons)
{
    padPressPoint = point;
    lastPoint = point;
    AM_View_Interface* viewInterface = getViewInterface();
    for (int i = 0; i < kPortCount; ++i)
    {
        AM_ParameterInfo* parameter = usableParameter(this, i);
        const float* v = parameter && viewInterface ? viewInterface->getParameterValue(parameter->index, this) : nullptr;
        // A port whose value cannot be read keeps its earlier start value.
        if (v)
            startValues[i] = finiteOr(*v, minima[i]);
    }
    // Shift is sampled at the press only, so changing it during the drag has no effect.
    fine = (buttons & AM_Input_Shift) != 0;
    return true;
}

void AM_View_MetaXY::mouseDrag(const AM_Point& point, uint32_t)
{
    lastPoint = point;
    // Offsets count from the press point, so a clamped port recovers on the way back: start 90 in
    // 0..100 at scale 1 reaches 100 after 40 pixels and returns to 95 at 10. Fine mode moves 0.01
    // per pixel whatever the range.
    const float dx = (point.x - padPressPoint.x) * (fine ? 0.01f : 0.5f * xScale);
    // Subtracted the other way round because y grows downwards; moving up raises the value.
    const float dy = (padPressPoint.y - point.y) * (fine ? 0.01f : 0.5f * yScale);
    for (int i = 0; i < kPortsPerAxis; ++i)
    {
        if (usableParameter(this, i))
        {
            const float v = clampTo(startValues[i] + dx, minima[i], maxima[i]);
            setValueFromUser(i, &v);
        }
        const int y = i + kPortsPerAxis;
        if (usableParameter(this, y))
        {
            const float v = clampTo(startValues[y] + dy, minima[y], maxima[y]);
            setValueFromUser(y, &v);
        }
    }
}

void AM_View_MetaXY::mouseUp(const AM_Point& point, uint32_t buttons)
{
    // Applies the release position, which may differ from that of the last drag event.
    mouseDrag(point, buttons);
}

bool AM_View_MetaXY::mouseWheel(const AM_Point&, float, uint32_t)
{
    return true;
}

void AM_View_MetaXY::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
}

std::vector<AM_ValueMenuItem> AM_View_MetaXY::buildDesignItems()
{
    return {menuItem("-", 0), menuItem("Selection 2 X", command(kAssignX)), menuItem("Selection 2 Y", command(kAssignY))};
}

void AM_View_MetaXY::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, buildDesignItems());
}

bool AM_View_MetaXY::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    if (menuId == kDesignMenu && (item == command(kAssignX) || item == command(kAssignY)))
    {
        assignAxis = item == command(kAssignX) ? 0 : 1;
        AM_STD::debugPrint(assignAxis == 0 ? "assign X from selection\n" : "assign Y from selection\n");
        // The four ports are emptied first, since receiveMessage fills only unbound ones.
        for (int i = assignAxis * kPortsPerAxis; i < (assignAxis + 1) * kPortsPerAxis; ++i)
            connectPort(i, nullptr);
        // assignAxis must be set before this call and is cleared right after it, so only replies
        // that arrive during the call are accepted.
        sendMessage(0, AM_Message_RequestSelectedReply, AM_Message_OfferPort, this);
        assignAxis = -1;
        return true;
    }
    if (menuId == kDesignMenu)
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    return true;
}
