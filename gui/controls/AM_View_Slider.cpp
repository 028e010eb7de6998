/*
 * Turns presses, drags and wheel steps into a value and paints it as a handle, a graphic or a bar.
 * User changes leave through send and setValueFromUser, values from outside arrive through
 * setParameterValue, and connectPort takes the range from the parameter. draw also stores the
 * handle's length, which mouseDrag needs to place its track. A second port, polled by the timer,
 * can drive the coloured bar instead of the value.
 */
#include "gui/controls/AM_View_Slider.h"

#include "gui/AM_ViewControlText.h"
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
const int32_t kValueTypes[] = {k_continuous, k_xyCoordinate, k_integer};
const int32_t kMeterTypes[] = {k_meter};
// The third field is the length of the type list. The constructor passes the table lengths to
// setup by hand, so they must follow a change here.
const AM_PortDesc kPorts[] = {{0, "Slider Value", 3, kValueTypes}, {1, "Feedback", 1, kMeterTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"SliderBackground", "SliderValue", "SliderHandle"};

} // namespace

AM_ControlTypeRecord AM_View_Slider::typeRecord = {"Slider", 24.0f, 103.0f, 0x1700, AM_View_Slider::create, nullptr,
                                                   0};

AM_ViewControl* AM_View_Slider::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Slider(viewMan, bounds);
}

AM_View_Slider::AM_View_Slider(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Slider %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 2, kPorts, 0, nullptr, 3, kColourSlots, 3, kGraphicSlots, false);
    usesGestures = true;
}

AM_View_Slider::~AM_View_Slider() = default;

bool AM_View_Slider::inert()
{
    const AM_ControlPort* port = getPort(kPortValue);
    // A slider with no parameter attached still moves; one whose parameter is attached but not
    // usable ignores drags and the wheel.
    return port && port->parameter && !usableParameter(this, kPortValue);
}

void AM_View_Slider::send(float v)
{
    // Goes through this class's override, so an integer slider refreshes its read-out; the value
    // member is not written here.
    setValueFromUser(kPortValue, &v);
}

void AM_View_Slider::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == kPortValue && parameter)
    {
        minimum = finiteOr(parameter->minValue, 0.0f);
        // The minimum has to be read first, as it is the fallback for both the maximum and the
        // default.
        maximum = finiteOr(parameter->maxValue, minimum);
        defaultValue = finiteOr(parameter->defaultValue, minimum);
        integer = parameter->baseType() == k_integer;
        // Names belong to the parameter just connected; a non-integer one empties the table so
        // that no earlier parameter's names stay behind.
        if (integer)
            nameTable.fill(getViewInterface(), parameter);
        else
            nameTable = {};
    }
    else if (port == kPortFeedback && parameter)
        setTimerActive(true);
    AM_ViewControl::connectPort(port, parameter);
}

const float* AM_View_Slider::getPortValue(int port, AM_ViewControl* caller)
{
    if (port == kPortValue)
        return &value;
    return AM_ViewControl::getPortValue(port, caller);
}

void AM_View_Slider::setParameterValue(int port, const float* newValue)
{
    // Stored as given, without clamping to the range, which is why draw has to cut the bar to the
    // slider.
    if (newValue && port == kPortValue)
        value = *newValue;
    else if (newValue && port == kPortFeedback)
        feedbackValue = *newValue;
    AM_ViewControl::setParameterValue(port, newValue);
}

void AM_View_Slider::setValueFromUser(int port, const float* newValue)
{
    AM_ViewControl::setValueFromUser(port, newValue);
    if (port != kPortValue || !integer || !newValue)
        return;
    AM_ParameterInfo* parameter = usableParameter(this, kPortValue);
    AM_ValueDisplayRecord* display = parameter ? valueDisplayFor(kPortValue) : nullptr;
    if (!display)
        return;
    constexpr int kRoom = AM_ValueDisplayRecord::kTextSize;
    AM_ControlText::copyText(display->label, kRoom, parameter->longName, kRoom);
    const float v = *newValue;
    // Names are counted from the minimum: with a minimum of 2, value 5 reads row 3. A value
    // outside the range, or a row beyond the table, is shown as a plain number instead.
    const int row = truncToInt(v - minimum);
    if (nameTable.names && v >= minimum && v <= maximum && row >= 0 && row < nameTable.count)
        AM_ControlText::copyText(display->text, kRoom, nameTable.names[row], AM_ValueNameTable::kNameSize);
    else
        AM_STD::sprintv(display->text, AM_ValueDisplayRecord::kTextSize, "%d", truncToInt(v));
    services()->publishValueDisplay(0, true);
}

void AM_View_Slider::timerTick()
{
    if (!isVisible(true))
        return;
    AM_ParameterInfo* parameter = usableParameter(this, kPortFeedback);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!parameter || !viewInterface)
        return;
    const float* polled = viewInterface->getParameterValue(parameter->index, this);
    if (polled && *polled != feedbackValue)
    {
        feedbackValue = *polled;
        invalidate();
    }
}

void AM_View_Slider::draw(AM_Context* context)
{
    if (!context)
        return;
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    float pos = position01(value, minimum, maximum);
    if (upsideDown)
        pos = 1.0f - pos;

    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Graphic* handle = getGraphic(kGraphicHandle))
    {
        const float gw = handle->getWidth(), gh = handle->getHeight();
        if (gw > 0.0f && gh > 0.0f)
        {
            if (vertical)
            {
                // Scales the handle to the slider's width with its proportions kept: a 40 by 20
                // graphic in a width of 24 gives 20 * 24 / 40 = 12. mouseDrag reads the stored
                // length, so its track fits the handle last painted.
                thumbLength = gh * w / gw;
                handle->drawPlain(context, AM_Rect{x, y + (h - thumbLength) * (1.0f - pos), w, thumbLength}, 1.0f);
            }
            else
            {
                thumbLength = gw * h / gh;
                handle->drawPlain(context, AM_Rect{x + (w - thumbLength) * pos, y, thumbLength, h}, 1.0f);
            }
        }
    }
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
    if (AM_Graphic* valueGraphic = getGraphic(kGraphicValue))
        valueGraphic->drawPlain(context, bounds, pos);
    if (AM_Colour* valueColour = getColour(kColourValue))
    {
        float v = value, lo = minimum, r = maximum - minimum;
        // With a parameter on the feedback port, the bar shows the polled value within that
        // parameter's own range.
        if (AM_ControlPort* feedback = getPort(kPortFeedback); feedback && feedback->parameter)
        {
            v = feedbackValue;
            lo = feedback->parameter->minValue;
            r = feedback->parameter->maxValue - feedback->parameter->minValue;
        }
        const AM_Rect inner{x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f};
        // A zero range would divide by zero below, and the feedback limits come straight from the
        // parameter without a finite check.
        if (r != 0.0f && std::isfinite(r) && std::isfinite(v) && std::isfinite(lo))
        {
            AM_Rect bar;
            if (vertical)
            {
                // The bar grows from the place of zero, which may lie outside the slider. For a
                // range of 20 to 100 in a height of 80, zero is 20 below the bottom; value 60
                // gives a length of 60, and clipping leaves 40, half the height.
                const float zero = inner.y + inner.height + lo * inner.height / r;
                const float length = std::fabs(v / r) * inner.height;
                bar = v >= 0.0f ? AM_Rect{inner.x, zero - length, inner.width, length}
                                : AM_Rect{inner.x, zero, inner.width, length};
            }
            else
            {
                // The same, running from the left: for -1 to 1 in a width of 100, zero lies at 50
                // and a value of -0.5 fills 25 to 50.
                const float zero = inner.x - lo * inner.width / r;
                const float length = std::fabs(v / r) * inner.width;
                bar = v >= 0.0f ? AM_Rect{zero, inner.y, length, inner.height}
                                : AM_Rect{zero - length, inner.y, length, inner.height};
            }
            // A value outside its range never paints past the slider.
            const float left = std::max(bar.x, inner.x), top = std::max(bar.y, inner.y);
            const float right = std::min(bar.x + bar.width, inner.x + inner.width);
            const float bottom = std::min(bar.y + bar.height, inner.y + inner.height);
            if (right > left && bottom > top)
            {
                context->setPaint(valueColour);
                context->fillRect(AM_Rect{left, top, right - left, bottom - top});
            }
        }
    }
}

std::vector<AM_ValueMenuItem> AM_View_Slider::buildLearnMenu()
{
    return {menuItem("MidiLearn", kLearnCommand), menuItem("MidiUnLearn", kUnlearnCommand)};
}

bool AM_View_Slider::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (inert())
        return false;
    if ((buttons & AM_Input_Secondary) && getPort(kPortValue)->isBound())
        return showMenu(this, point, kPlayMenu, buildLearnMenu());
    // Shift is read at the press; mouseDrag ignores its own buttons argument, so pressing or
    // releasing the key later does not change the drag.
    fine = (buttons & AM_Input_Shift) != 0;
    if (vertical)
        relative = true;
    // A relative drag keeps the value at the press and records where it began; an integer slider,
    // even a vertical one, jumps to the point at once.
    if (relative && !integer)
    {
        dragStartValue = value;
        dragStartPoint = point;
    }
    else
        mouseDrag(point, buttons);
    sendValue(kPortValue, &value);
    return true;
}

void AM_View_Slider::mouseDrag(const AM_Point& point, uint32_t)
{
    if (inert())
        return;
    const float half = std::floor(thumbLength * 0.5f);
    const float x0 = bounds.x + 1.0f + half, y0 = bounds.y + 1.0f + half;
    const float trackWidth = bounds.width - 2.0f - thumbLength;
    const float trackHeight = bounds.height - 2.0f - thumbLength;
    const float r = maximum - minimum;
    if (relative && !integer)
    {
        // Measured from the press, not the last move, so an overshoot past a limit must be dragged
        // back first. With a range of 0 to 1 and a track height of 89, 20 units up give 20 * 0.01
        // * 0.5 = 0.1, and a hundredth of that in fine mode; with 0 to 127 they give 20.
        float delta = vertical ? dragStartPoint.y - point.y : point.x - dragStartPoint.x;
        if (fine)
            delta *= 0.01f;
        if (r < 50.0f)
            delta *= 0.01f;
        if (r * 1.5f <= trackHeight)
            delta *= 0.5f;
        send(clampTo(dragStartValue + delta, minimum, maximum));
        return;
    }
    const float track = vertical ? trackHeight : trackWidth;
    float p = vertical ? 1.0f - (point.y - y0) / std::max(track, 1.0f) : (point.x - x0) / std::max(track, 1.0f);
    // Splits the track into r + 1 equal bands: for 0 to 4, p = 0.5 becomes trunc(2.5) / 4 = 0.5,
    // so value 2. At p = 1 it becomes 5 / 4, which is why the clamp follows.
    if (integer && r != 0.0f)
        p = std::trunc((r + 1.0f) * p) / r;
    p = clampTo(p, 0.0f, 1.0f);
    const float n = upsideDown ? maximum - p * r : minimum + p * r;
    if (n != value)
        send(n);
}

bool AM_View_Slider::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    if (mouseGesture || inert() || !std::isfinite(delta))
        return true;
    if (integer)
    {
        // One whole step per event, whatever the size of delta; upsideDown swaps the direction.
        const bool up = (delta >= 0.0f) != upsideDown;
        const float target = clampTo(up ? value + 1.0f : value - 1.0f, minimum, maximum);
        if (target != value)
            send(target);
        return true;
    }
    relative = true;
    dragStartPoint = AM_Point{std::trunc(bounds.x + bounds.width * 0.5f), std::trunc(bounds.y + bounds.height * 0.5f)};
    dragStartValue = value;
    // Replays the wheel as a drag from the centre, where just the difference counts. Moving right
    // and up together makes either orientation read delta as an increase.
    mouseDrag(AM_Point{dragStartPoint.x + delta, dragStartPoint.y - delta}, 0);
    return true;
}

void AM_View_Slider::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (!inert())
        send(defaultValue);
}

std::vector<AM_ValueMenuItem> AM_View_Slider::buildDesignItems()
{
    return {menuItem("-", 0), toggleItem("vertical", command(kToggleVertical), vertical),
            toggleItem("upsideDown", command(kToggleUpsideDown), upsideDown)};
}

void AM_View_Slider::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, buildDesignItems());
}

bool AM_View_Slider::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    // A low word of 5 marks the design toggles, and the whole item tells which one. They end here,
    // whereas the learn commands below act and then still go on to the base.
    if (menuId == kDesignMenu && (item & 0xffff) == 5)
    {
        if (item == command(kToggleVertical))
            vertical = !vertical;
        else if (item == command(kToggleUpsideDown))
            upsideDown = !upsideDown;
        invalidate();
        return true;
    }
    if (menuId == kPlayMenu && (item == kLearnCommand || item == kUnlearnCommand))
    {
        if (AM_ControlPort* port = getPort(kPortValue); port && port->parameter)
        {
            if (item == kLearnCommand)
                startMidiLearn(this, port->parameter->index);
            else
                stopMidiLearn(this, port->parameter->index);
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Slider::copySettingsTo(AM_ViewControl* other)
{
    AM_ViewControl::copySettingsTo(other);
    // Another kind of control gets the base settings alone. The value and range are not copied
    // here, since connectPort sets the range for each slider.
    if (auto* slider = dynamic_cast<AM_View_Slider*>(other))
    {
        slider->vertical = vertical;
        slider->upsideDown = upsideDown;
    }
}

void AM_View_Slider::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    writeTextProperty(file, getName(), "direction", vertical ? "vertical" : "horizontal");
    // Written only when set, so reading a file without this entry leaves the flag as it was.
    if (upsideDown)
        writeTextProperty(file, getName(), "order", "upsideDown");
}

void AM_View_Slider::setProperty(const char* propertyName, int id, const char* valueText)
{
    if (propertyName && valueText)
    {
        // Words are compared exactly, and any direction other than "vertical" means horizontal.
        // The base receives the property as well, whether or not it matched.
        if (std::strcmp(propertyName, "direction") == 0)
            vertical = std::strcmp(valueText, "vertical") == 0;
        else if (std::strcmp(propertyName, "order") == 0)
            upsideDown = std::strcmp(valueText, "upsideDown") == 0;
    }
    AM_ViewControl::setProperty(propertyName, id, valueText);
}
