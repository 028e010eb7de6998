/*
 * Edits the two ranges through which a pad axis moves a target parameter. connectPort caches the
 * limits of the range ports and looks up the axis, setParameterValue turns the Param port's value
 * into the target record and rescales both ranges to it, and timerTick polls the live target and
 * axis values that draw needs. Range edits leave through setValueFromUser, while dragging the
 * scale writes the target straight to the interface. In edit mode a typed number comes back
 * through receiveMessage to bindSlot. The text buffer and the double-click cycle are shared by all
 * instances.
 */
#include "gui/controls/AM_View_MetaRange.h"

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
const int32_t kContinuousTypes[] = {k_continuous};
const int32_t kReferenceTypes[] = {k_parameterReference};
const AM_PortDesc kPorts[] = {
    {0, "Upper", 1, kContinuousTypes}, {1, "Lower", 1, kContinuousTypes}, {2, "Param", 1, kReferenceTypes}};
// Both name lists follow the order of the ColourSlot and GraphicSlot enums, whose values index
// them, so names and enum values must be moved together.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value", "MetaLine"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"MetaRangeBackground", "MetaRangeUpper", "MetaRangeLower",
                                                  "MetaUniPolar", "MetaBiPolar"};
// Indexed by group - 1, so odd groups read an X axis and even groups a Y axis: group 3 gives
// "X_2".
const char* const kAxisNames[] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};
constexpr int kMessageTextEntered = 51;

// The typed slot number; one shared entry for all editors (one text entry is open at a time).
char slotEntry[AM_View_MetaRange::kEntrySize];
} // namespace

int AM_View_MetaRange::doubleClickCycle = 0;

AM_ControlTypeRecord AM_View_MetaRange::typeRecord = {"MetaRange", 167.0f, 167.0f, 0x1700, AM_View_MetaRange::create,
                                                      nullptr, 0};

AM_ViewControl* AM_View_MetaRange::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_MetaRange(viewMan, bounds);
}

AM_View_MetaRange::AM_View_MetaRange(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "MetaRange %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 3, kPorts, 0, nullptr, 4, kColourSlots, 5, kGraphicSlots, true);
}

AM_View_MetaRange::~AM_View_MetaRange() = default;

// Limits that are not finite fall back to -100..100 with default 0, so later position arithmetic
// starts from usable numbers. A null parameter skips the caching and goes straight to the base
// class.
void AM_View_MetaRange::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port == kPortUpper)
    {
        upperMinimum = finiteOr(parameter->minValue, -100.0f);
        upperMaximum = finiteOr(parameter->maxValue, 100.0f);
        upperDefault = finiteOr(parameter->defaultValue, 0.0f);
        // "ML" and the slot's digits: the tens digit is the group, whose pad axis drives the slot.
        axis = nullptr;
        int slot = 0;
        if (std::strncmp(parameter->shortName, "ML", 2) == 0)
        {
            // The zeroed copy drops the two prefix letters; the buffer must stay at least as large
            // as shortName less two bytes.
            char digits[8] = {};
            std::memcpy(digits, parameter->shortName + 2, sizeof parameter->shortName - 2);
            SScanf(digits, "%d", &slot);
        }
        // "ML23" gives slot 23 and group 2, hence "Y_1". Without a parsed number slot stays 0,
        // group is 0 and the axis stays null.
        const int group = slot / 10;
        AM_View_Interface* viewInterface = getViewInterface();
        if (group >= 1 && group <= 8 && viewInterface)
            axis = viewInterface->findParameter("PCore", kAxisNames[group - 1]);
    }
    else if (parameter && port == kPortLower)
    {
        lowerMinimum = finiteOr(parameter->minValue, -100.0f);
        lowerMaximum = finiteOr(parameter->maxValue, 100.0f);
        lowerDefault = finiteOr(parameter->defaultValue, 0.0f);
    }
    AM_ViewControl::connectPort(port, parameter);
}

// Restores the limits the members start with and zeroes both ranges. The axis is kept, because it
// belongs to the bound slot and not to the target.
void AM_View_MetaRange::clearTarget()
{
    upperMinimum = lowerMinimum = -100.0f;
    upperMaximum = lowerMaximum = 100.0f;
    upperDefault = lowerDefault = 0.0f;
    upperValue = lowerValue = 0.0f;
    target = nullptr;
}

void AM_View_MetaRange::setParameterValue(int port, const float* value)
{
    invalidate();
    if (port == kPortUpper || port == kPortLower)
    {
        if (value)
            (port == kPortUpper ? upperValue : lowerValue) = *value;
        AM_ViewControl::setParameterValue(port, value);
        return;
    }
    if (port != kPortParam)
    {
        AM_ViewControl::setParameterValue(port, value);
        return;
    }
    AM_ViewControl::setParameterValue(port, value);
    if (!value)
        return;
    // Written as a negated comparison so that NaN lands here together with negative values.
    if (!(*value >= 0.0f))
    {
        clearTarget();
        return;
    }
    AM_View_Interface* viewInterface = getViewInterface();
    // The value is a parameter index held in a float; the upper bound keeps the conversion within
    // a 32-bit int, so 12.0 looks up index 12.
    AM_ParameterInfo* record = viewInterface && *value < 2147483520.0f
                                   ? viewInterface->getParameterInfo(truncToInt(*value), false)
                                   : nullptr;
    if (!record)
    {
        target = nullptr;
        return;
    }
    target = record;
    // A target of -50..50 counts as bipolar, one of 0..100 does not; this picks the scale graphic.
    bipolar = record->maxValue == -record->minValue;
    // A range may span the target's whole width in either direction: both 0..100 and -50..50 give
    // limits of -100..100.
    const float r = record->maxValue - record->minValue;
    upperMinimum = lowerMinimum = -r;
    upperMaximum = lowerMaximum = r;
    upperDefault = lowerDefault = 0.0f;
    // The new limits are also written into the bound parameter records themselves, so whatever
    // else reads those records sees them too.
    if (getPort(kPortUpper)->isBound())
        for (int p : {kPortUpper, kPortLower})
            if (AM_ParameterInfo* range = getPort(p)->parameter)
            {
                range->minValue = -r;
                range->maxValue = r;
                range->defaultValue = 0.0f;
            }
    // Values kept from a wider target are cut to the new limits: 80 becomes 50 when the width is
    // 50. The base method is called directly for both ports, and the members are updated
    // afterwards.
    const float upper = clampTo(upperValue, upperMinimum, upperMaximum);
    const float lower = clampTo(lowerValue, lowerMinimum, lowerMaximum);
    AM_ViewControl::setParameterValue(kPortUpper, &upper);
    AM_ViewControl::setParameterValue(kPortLower, &lower);
    upperValue = upper;
    lowerValue = lower;
}

// Polls instead of waiting for messages, and repaints only if one of the two values moved. While
// the control is hidden or has no target the cached values stay as they were.
void AM_View_MetaRange::timerTick()
{
    if (!isVisible(true) || !target)
        return;
    AM_View_Interface* viewInterface = getViewInterface();
    if (!viewInterface)
        return;
    bool changed = false;
    if (const float* v = viewInterface->getParameterValue(target->index, this); v && *v != targetValue)
    {
        targetValue = *v;
        changed = true;
    }
    if (axis)
        if (const float* v = viewInterface->getParameterValue(axis->index, this); v && *v != axisValue)
        {
            axisValue = *v;
            changed = true;
        }
    if (changed)
        invalidate();
}

float AM_View_MetaRange::targetPosition() const
{
    return target ? position01(targetValue, target->minValue, target->maxValue) : 0.0f;
}

AM_Graphic* AM_View_MetaRange::scaleGraphic() const
{
    return getGraphic(bipolar ? kGraphicBiPolar : kGraphicUniPolar);
}

AM_Rect AM_View_MetaRange::scaleRect() const
{
    AM_Graphic* scale = scaleGraphic();
    if (!scale)
        return AM_Rect{};
    // The graphic is shifted left by its own width times the target's position. At width 200 and
    // position 0.25 it starts 50 pixels left of the centre, which puts the current value on the
    // centre line.
    const float gw = scale->getWidth(), gh = scale->getHeight();
    return AM_Rect{bounds.x + bounds.width * 0.5f - gw * targetPosition(), bounds.y + (bounds.height - gh) * 0.5f, gw,
                   gh};
}

void AM_View_MetaRange::draw(AM_Context* context)
{
    if (!context)
        return;
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    const float cx = x + w * 0.5f, cy = y + h * 0.5f;
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (target)
        if (AM_Graphic* scale = scaleGraphic())
            scale->drawPlain(context, scaleRect(), 1.0f);
    AM_Colour* line = getColour(kColourMetaLine);
    if (target && axis && line)
    {
        // The sign of the axis selects the range, and dividing by that side's limit gives the used
        // fraction: a lower value of -50 with a minimum of -100 gives 0.5. Zero limits are caught
        // before the division.
        const float f = axisValue >= 0.0f ? (upperMaximum != 0.0f ? upperValue / upperMaximum : 0.0f)
                                          : (lowerMinimum != 0.0f ? lowerValue / lowerMinimum : 0.0f);
        // With w = 167, axis 100 and fraction 0.5 the line ends 160 * 100 * 0.5 * 0.005 = 40
        // pixels right of the centre; a full fraction would reach 80, half the track.
        const float end = cx + (w - 7.0f) * finiteOr(axisValue, 0.0f) * finiteOr(f, 0.0f) * 0.005f;
        context->setPaint(line);
        context->drawLine(cx, cy, end, cy, 0.8f);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        context->frameRect(AM_Rect{x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f});
        context->drawLine(cx, y + h - 0.5f, cx, y + 0.5f, 0.8f);
    }
    if (AM_Colour* value = getColour(kColourValue))
    {
        const float tu = position01(upperValue, upperMinimum, upperMaximum);
        const float tl = position01(lowerValue, lowerMinimum, lowerMaximum);
        // The 3.5 pixel inset is half a triangle's width, so at positions 0 and 1 the triangles
        // still end inside the bounds. mouseDown repeats this formula and must change with it.
        const float pu = x + 3.5f + (w - 7.0f) * tu;
        const float pl = x + 3.5f + (w - 7.0f) * tl;
        const float upper[] = {pu - 3.5f, y, pu, cy, pu + 3.5f, y};
        const float lower[] = {pl + 3.5f, y + h, pl, y + h * 0.5f, pl - 3.5f, y + h};
        context->setPaint(value);
        context->fillPolygon(upper, 3);
        context->fillPolygon(lower, 3);
    }
}

bool AM_View_MetaRange::mouseDown(const AM_Point& point, uint32_t)
{
    rangePressPoint = point;
    dragTarget = kDragNone;
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    const float pu = x + 3.5f + (w - 7.0f) * position01(upperValue, upperMinimum, upperMaximum);
    const float pl = x + 3.5f + (w - 7.0f) * position01(lowerValue, lowerMinimum, lowerMaximum);
    // Squared distances to the middle of each triangle's base, on the top edge for upper and the
    // bottom edge for lower. Thus the two can be told apart even when they share the same x.
    const float du = (point.x - pu) * (point.x - pu) + (point.y - y) * (point.y - y);
    const float dl = (point.x - pl) * (point.x - pl) + (point.y - (y + h)) * (point.y - (y + h));
    const int nearer = dl <= du ? kDragLower : kDragUpper;
    // 100 is the square of a 10 pixel reach. Handles are tested before the scale, so they win
    // where they overlap it.
    if ((nearer == kDragLower ? dl : du) < 100.0f)
    {
        dragTarget = nearer;
        return true;
    }
    if (target && scaleGraphic())
    {
        const AM_Rect r = scaleRect();
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height)
        {
            dragTarget = kDragScale;
            targetValueAtPress = targetValue;
            return true;
        }
    }
    return false;
}

void AM_View_MetaRange::mouseDrag(const AM_Point& point, uint32_t)
{
    // The floor of 1 keeps the divisions below valid for a control 7 pixels wide or narrower.
    const float track = std::max(bounds.width - 7.0f, 1.0f);
    if (dragTarget == kDragUpper || dragTarget == kDragLower)
    {
        // The handle follows the pointer's absolute position: with w = 167 and limits of
        // -100..100, a pointer 123 pixels from the left gives t = 0.75 and the value 50.
        const float t = clampTo((point.x - (bounds.x + 3.0f)) / track, 0.0f, 1.0f);
        const bool upper = dragTarget == kDragUpper;
        const float v = upper ? upperMinimum + t * (upperMaximum - upperMinimum)
                              : lowerMinimum + t * (lowerMaximum - lowerMinimum);
        if (v != (upper ? upperValue : lowerValue))
            setValueFromUser(upper ? kPortUpper : kPortLower, &v);
    }
    else if (dragTarget == kDragScale && target && point.x != rangePressPoint.x)
    {
        AM_View_Interface* viewInterface = getViewInterface();
        const float r = target->maxValue - target->minValue;
        // The scale moves with the pointer, so dragging right lowers the value: with r = 100 and a
        // track of 160, 16 pixels to the right take off 10. Counting from the value at the press
        // avoids accumulated error.
        const float d = clampTo(targetValueAtPress - r / track * (point.x - rangePressPoint.x), target->minValue,
                                target->maxValue);
        if (d != targetValue && viewInterface && target->index < viewInterface->getNumParameters(false))
        {
            viewInterface->setParameter(target->index, &d);
            viewInterface->parameterChanged(target->index, &d);
            // Stored at once so that the scale follows the drag without waiting for the next
            // timerTick.
            targetValue = d;
            invalidate();
        }
    }
}

void AM_View_MetaRange::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (isEditMode())
    {
        slotEntry[0] = 0;
        services()->openTextEntry(this, kEntrySize, slotEntry, slotEntry, false);
        return;
    }
    // Without a target only the defaults can be applied, yet the shared cycle still advances.
    const int action = target ? doubleClickCycle : 0;
    doubleClickCycle = (doubleClickCycle + 1) % 3;
    float upper = upperDefault, lower = lowerDefault;
    if (action != 0)
    {
        // Distances from the current value to the target's ends: 0..100 at 30 gives -30 and 70.
        // Action 1 sets upper to -30 and lower to 70, action 2 sets them the other way round.
        const float below = target->minValue - targetValue;
        const float above = target->maxValue - targetValue;
        upper = action == 1 ? below : above;
        lower = action == 1 ? above : below;
    }
    setValueFromUser(kPortUpper, &upper);
    setValueFromUser(kPortLower, &lower);
}

void AM_View_MetaRange::bindSlot(int number)
{
    // Typing 23 binds "ML23", "MR23" and "MT23"; 10 and below or 89 and above change nothing.
    if (!(number > 10 && number <= 88))
        return;
    const int group = number / 10, slot = number % 10;
    char name[16];
    AM_STD::sprintv(name, sizeof name, "ML%d%d", group, slot);
    connectParameter("Upper", "PCore", name, "generic");
    AM_STD::sprintv(name, sizeof name, "MR%d%d", group, slot);
    connectParameter("Lower", "PCore", name, "generic");
    AM_STD::sprintv(name, sizeof name, "MT%d%d", group, slot);
    connectParameter("Param", "PCore", name, "generic");
}

void AM_View_MetaRange::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // The buffer's address marks the message as the answer to the entry opened by
    // mouseDoubleClick. Text without a number leaves 0, which bindSlot ignores.
    if (message == kMessageTextEntered && isEditMode() && data == slotEntry)
    {
        int number = 0;
        SScanf(slotEntry, "%d", &number);
        bindSlot(number);
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

bool AM_View_MetaRange::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (menuId == kDesignMenu)
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    return false;
}

void AM_View_MetaRange::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool)
{
    // The caller's last argument is ignored and true is passed in its place.
    AM_ViewControl::addChild(child, childLayerMask, true);
}
