/*
 * Draws a rotary control for one value and lets a second, optional port pick a named entry from a
 * menu. connectPort caches the value's range and the entry names, and setParameterValue stores
 * incoming values and derives from the entry whether the knob is active. Mouse input goes the
 * other way: mouseDown records the start of a drag or opens a menu, and mouseDrag computes a new
 * value from that start and sends it. knobPosition turns the stored state into a position from 0
 * to 1 for draw. Settings such as step and pointer size come from script properties or from the
 * design menu, which takes over the current value.
 */
#include "gui/controls/AM_View_Knob.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/render/AM_Blend.h"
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
const int32_t kContinuousTypes[] = {k_continuous, k_xyCoordinate};
const int32_t kIntegerTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {{0, "Knob Value", 2, kContinuousTypes}, {1, "Menu", 1, kIntegerTypes}};
const AM_ViewControl::SlotName kGraphicSlots[] = {"KnobBackground", "KnobForeGround", "KnobForePointer"};
constexpr float kSweepDegrees = 300.0f;
constexpr double kPi = 3.14159265358979323846;
// A quantize grid finer than this many steps is drawn without the grid.
constexpr int kMaxGridSteps = 65536;

// Value units per two pixels of drag for the parameter's range (first match wins).
float dragScaleFor(float range)
{
    if (range > 4000.0f)
        return 40.0f;
    if (range > 1000.0f)
        return 10.0f;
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

bool isWhole(float v)
{
    // Infinity and NaN count as not whole, so a value that is not finite does not trigger the
    // snapping in mouseDrag.
    return std::isfinite(v) && v == std::trunc(v);
}

void drawWithBlend(AM_Context* context, int mode, AM_Graphic* graphic, const AM_Rect& rect, float v)
{
    if (mode > 0)
    {
        // The blend mode belongs to the context, so it is put back for whatever is drawn next.
        // Mode 0 draws with the mode already set there.
        const int saved = context->getBlendMode();
        context->setBlendMode(mode);
        graphic->drawPlain(context, rect, v);
        context->setBlendMode(saved);
    }
    else
        graphic->drawPlain(context, rect, v);
}
} // namespace

AM_ControlTypeRecord AM_View_Knob::typeRecord = {"Knob", 28.0f, 28.0f, 0x1700, AM_View_Knob::create, nullptr, 0};

AM_ViewControl* AM_View_Knob::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Knob(viewMan, bounds);
}

AM_View_Knob::AM_View_Knob(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Knob %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 2, kPorts, 0, nullptr, 0, nullptr, 3, kGraphicSlots, false);
    usesGestures = true;
}

AM_View_Knob::~AM_View_Knob() = default;

const char* AM_View_Knob::currentEntryName() const
{
    if (!menuTable.names || menuTable.count <= 0)
        return nullptr;
    // The engine keeps the Menu value in range; a stray value still picks a name that exists.
    const int index = std::clamp(truncToInt(menuValue - menuTable.minimum), 0, menuTable.count - 1);
    return menuTable.names[index];
}

bool AM_View_Knob::inert()
{
    const AM_ControlPort* port = getPort(kPortValue);
    // A value port without a parameter is not inert, so an unconnected knob still reacts to the
    // mouse.
    return port && port->parameter && !usableParameter(this, kPortValue);
}

void AM_View_Knob::send(float v)
{
    setValueFromUser(kPortValue, &v);
}

void AM_View_Knob::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port == kPortValue)
    {
        // A limit that is not finite falls back to the minimum, and the minimum itself to 0, so
        // the drag scale starts from finite limits. The minimum has to be set first because the
        // other two use it.
        minimum = finiteOr(parameter->minValue, 0.0f);
        maximum = finiteOr(parameter->maxValue, minimum);
        defaultValue = finiteOr(parameter->defaultValue, minimum);
        dragScale = dragScaleFor(maximum - minimum);
    }
    else if (parameter && port == kPortMenu && parameter->baseType() == k_integer)
    {
        menuTable.fill(getViewInterface(), parameter);
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Knob::updateActive()
{
    const char* entry = currentEntryName();
    // The entry named "none" switches the knob off. Without any entry name the knob stays active,
    // but its label shows "...".
    active = !(entry && std::strcmp(entry, "none") == 0);
    if (AM_ViewControl* label = getFirstChildControl())
    {
        setLabelText(active && entry ? entry : "...");
        label->invalidate();
    }
}

void AM_View_Knob::setParameterValue(int port, const float* newValue)
{
    if (port == kPortValue)
    {
        if (newValue)
            value = *newValue;
        AM_ViewControl::setParameterValue(port, newValue);
    }
    else if (port == kPortMenu)
    {
        // The value has to be stored before updateActive runs, because the entry name is looked up
        // from menuValue.
        if (newValue)
            menuValue = *newValue;
        AM_ViewControl::setParameterValue(port, newValue);
        if (menuTable.names)
            updateActive();
    }
    else
        AM_ViewControl::setParameterValue(port, newValue);
}

// Gives the position on the sweep, where 0 is the left end and 1 the right end. An inactive knob
// shows its default value. An active one shows its value plainly, wrapped by modulo or counted in
// grid steps, and the exact ends of the range override all three.
float AM_View_Knob::knobPosition() const
{
    float span = maximum - minimum;
    if (span == 0.0f || !std::isfinite(span))
        span = 1.0f;
    float p;
    if (!active)
        p = (defaultValue - minimum) / span;
    else
    {
        float v = value;
        // Stretches one step over the whole sweep. With a range of 0 to 48 and a step of 12, value
        // 18 becomes 72 and p becomes 1.5, which the wrap further down turns into 0.5.
        if (moduloing())
            v = value * span / step;
        p = (v - minimum) / span;
        if (quantizing())
        {
            if (minimum <= 0.0f)
            {
                const float steps = span / step;
                // A grid that is too fine, or a quotient that is not a number, gives 0 steps and
                // keeps the plain position. It also bounds the loop below.
                const int n = steps < static_cast<float>(kMaxGridSteps) ? truncToInt(steps) : 0;
                if (n >= 2)
                {
                    float g = minimum + step;
                    p = 0.0f;
                    // Counts the grid points below the value, starting one step above the minimum.
                    // With a range of 0 to 10 and a step of 2.5 there are 4 steps, so 2.5, 5, 7.5
                    // and 10 land on 0, 1/3, 2/3 and 1.
                    for (int k = 0; k <= n && g < v; ++k)
                    {
                        p += 1.0f / static_cast<float>(n - 1);
                        g += step;
                    }
                }
            }
            else
            {
                // Only the inactive position uses the grid's span (see above); the active one stays plain.
            }
        }
        // Brings p into the span above 0 up to and including 1, so a whole multiple of the step
        // shows at the right end rather than the left.
        if (moduloing() && ports[kPortValue].isBound() && std::isfinite(p) && (p > 1.0f || p <= 0.0f))
            p = p - std::ceil(p) + 1.0f;
        // Exact comparison pins both ends, whatever rounding or wrapping made of them. If minimum
        // and maximum are equal, the right end wins.
        if (value == maximum)
            p = 1.0f;
        else if (value == minimum)
            p = 0.0f;
    }
    if (!active && quantizing() && minimum > 0.0f)
    {
        // The grid of a range above zero: its top and bottom steps span the sweep.
        const auto roundHalfUp = [](float x) { return std::trunc(x + 0.5f); };
        // For a range of 1 to 10 with a step of 2, top comes out as 11 and is lowered to 9, while
        // bottom is 1. The grid then spans 8, and a default of 3 sits at 2 / 8 = 0.25 instead of 2
        // / 9.
        float top = roundHalfUp((span + maximum) / step) * step - std::trunc(span);
        if (top > maximum)
            top -= step;
        float bottom = roundHalfUp((span + minimum) / step) * step - std::trunc(span);
        if (bottom < minimum)
            bottom += step;
        const float gridSpan = top - bottom;
        if (gridSpan != 0.0f && std::isfinite(gridSpan))
            p = (defaultValue - minimum) / gridSpan;
    }
    // Catches what a zero or unusual step may have produced, so draw gets a finite number from 0
    // to 1.
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

void AM_View_Knob::draw(AM_Context* context)
{
    if (!context)
        return;
    const float p = knobPosition();
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, backgroundNeedsValue ? p : 1.0f);
    if (AM_Graphic* foreground = getGraphic(kGraphicForeground))
        drawWithBlend(context, foregroundBlend, foreground, bounds, p);
    if (AM_Graphic* pointer = getGraphic(kGraphicPointer))
    {
        if (pointerNeedsRotation)
        {
            // Size is a percentage of the width and radius a percentage of half the width. On a 28
            // pixel knob, a size of 10 gives a side of 2.8 and a radius of 50 gives 7 pixels.
            const float side = bounds.width * pointerSize * 0.01f;
            const float radius = bounds.width * pointerRadius * 0.005f;
            // The middle position points straight up, and the ends lie 150 degrees to either side.
            // The cosine is subtracted because y grows downwards.
            const double angle = (p - 0.5) * kSweepDegrees * kPi / 180.0;
            const float cx = bounds.x + bounds.width * 0.5f + static_cast<float>(std::sin(angle)) * radius;
            const float cy = bounds.y + bounds.height * 0.5f - static_cast<float>(std::cos(angle)) * radius;
            drawWithBlend(context, pointerBlend, pointer, AM_Rect{cx - side * 0.5f, cy - side * 0.5f, side, side},
                          1.0f);
        }
        else
            drawWithBlend(context, pointerBlend, pointer, bounds, p);
    }
}

std::vector<AM_ValueMenuItem> AM_View_Knob::buildLearnMenu()
{
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("MidiLearn", kLearnCommand));
    items.push_back(menuItem("MidiUnLearn", kUnlearnCommand));
    return items;
}

std::vector<AM_ValueMenuItem> AM_View_Knob::buildEntryMenu()
{
    std::vector<AM_ValueMenuItem> items;
    const AM_ControlPort* menuPort = getPort(kPortMenu);
    if (menuTable.names && menuPort && menuPort->parameter)
    {
        // The entry number travels in the command and the minimum is added back in
        // handleMenuCommand, so both have to count from the same minimum. The entry matching the
        // current menu value is ticked.
        const int first = truncToInt(menuPort->parameter->minValue);
        const int last = truncToInt(menuPort->parameter->maxValue);
        const int current = truncToInt(menuValue);
        // High words 200 and 201 belong to the MIDI items: the entries stop before them.
        for (int k = 0; k < menuTable.count && k < 200 && first + k <= last; ++k)
            items.push_back(menuItem(menuTable.names[k], command(static_cast<uint32_t>(k)), first + k == current));
    }
    items.push_back(menuItem("-", 0));
    for (const AM_ValueMenuItem& item : buildLearnMenu())
        items.push_back(item);
    return items;
}

void AM_View_Knob::showMenuAt(const AM_Point& point, const std::vector<AM_ValueMenuItem>& items)
{
    // The MIDI items are followed by the "assign to" submenu of the meta parameters.
    services()->beginMenu(this, point, kPlayMenu);
    appendMenuItems(this, items);
    addAssignMenuItems(0);
    services()->showMenu();
}

// Returns true only when a drag starts. A secondary press opens a menu, as does any press on an
// inactive knob; a primary press with Control sends the default and ends there.
bool AM_View_Knob::mouseDown(const AM_Point& point, uint32_t buttons)
{
    knobPressPoint = point;
    lastPoint = point;
    if (inert())
        return false;
    const bool secondary = (buttons & AM_Input_Secondary) != 0;
    const bool menuBound = getPort(kPortMenu)->isBound();
    if (!menuBound && secondary)
    {
        if (getPort(kPortValue)->isBound())
            showMenuAt(point, buildLearnMenu());
        return false;
    }
    if (active && !secondary)
    {
        if (touchSelect && menuBound)
            if (const char* entry = currentEntryName())
                services()->showPage(entry);
        if (buttons & AM_Input_Control)
        {
            send(defaultValue);
            return false;
        }
        fine = (buttons & AM_Input_Shift) != 0 || customScale == 0.01f;
        // The drag measures from this value and the press point, so rounding in single events does
        // not add up.
        dragStartValue = value;
        sendValue(kPortValue, &value);
        return true;
    }
    showMenuAt(point, buildEntryMenu());
    return false;
}

void AM_View_Knob::mouseDrag(const AM_Point& point, uint32_t)
{
    lastPoint = point;
    if (!active || inert())
        return;
    const float dy = knobPressPoint.y - point.y;
    float n;
    // Fine dragging moves 0.01 per pixel, or 1 per pixel when the drag scale is above 9. For 30
    // pixels that is 0.3 with a range of 100 and 30 with a range of 2000.
    if (fine)
        n = dragStartValue + (dragScale <= 9.0f ? dy * 0.01f : dy);
    else if (customScale != 0.0f)
    {
        const float span = maximum - minimum;
        // The grain makes the custom scale move in round amounts that suit the range. With a scale
        // of 0.5 and a span of 100, 7 pixels give 3.5, cut to 3.
        const float grain = span >= 50.0f ? 1.0f : span >= 25.0f ? 0.5f : span >= 11.0f ? 0.2f : 0.1f;
        n = dragStartValue + std::trunc(customScale * dy / grain) * grain;
    }
    else
        n = dragStartValue + dy * 0.5f * dragScale;

    // While the value rests on a multiple of customSnap, this many drag events are swallowed, so
    // the knob seems to catch there. Fine dragging is exempt.
    if (!fine && customSnap != 0.0f && isWhole(value / customSnap))
    {
        const bool holding = snapHold != 0;
        if (holding)
        {
            --snapHold;
            return;
        }
    }
    n = clampTo(n, minimum, maximum);
    if (n != value)
    {
        float result = roundToHundredth(n);
        if (quantizing())
        {
            // Moves at most one step per event and does not pass the drag target. From 4 with a
            // step of 2, a target of 9 gives 6, and a target of 5 leaves it at 4.
            if (value + step <= result)
                result = value + step;
            else if (value - step >= result)
                result = value - step;
            else
                result = value;
        }
        send(result);
    }
    // Rearms the hold from the value as stored by now, which setParameterValue writes, not from
    // the result just computed.
    if (customSnap != 0.0f && isWhole(value / customSnap))
        snapHold = kSnapHoldEvents;
}

bool AM_View_Knob::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    if (!active || inert() || !std::isfinite(delta))
        return true;
    if (mouseGesture)
    {
        // Shifting the press point instead of the mouse point keeps a drag in progress continuous:
        // a delta of 10 counts as 2 more pixels of upward travel.
        knobPressPoint.y += delta * 0.2f;
        mouseDrag(lastPoint, 0);
        return true;
    }
    if (quantizing())
    {
        // One event is one step, however large delta is. A step that would leave the range is
        // dropped, not shortened.
        const float n = delta > 0.0f ? value + step : value - step;
        if (n >= minimum && n <= maximum)
            send(n);
        return true;
    }
    // The wheel is played as a press and a drag from the centre. With customScale at 0 the plain
    // drag formula applies, and its factor of one half cancels the 2 pixels per unit, so a delta
    // of 3 moves a range of 100 by 3.
    const float savedScale = customScale;
    customScale = 0.0f;
    const AM_Point centre{bounds.x + bounds.width * 0.5f, bounds.y + bounds.height * 0.5f};
    mouseDown(centre, 0);
    mouseDrag(AM_Point{centre.x, centre.y - 2.0f * delta}, 0);
    customScale = savedScale;
    return true;
}

void AM_View_Knob::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (inert())
        return;
    float d = defaultValue;
    if (moduloing() && std::isfinite(value))
    {
        // The copy of the default (whole steps away) nearest the current value.
        const float half = step * 0.5f;
        if (d >= value + half)
            d -= (std::floor((d - value - half) / step) + 1.0f) * step;
        if (d <= value - half)
            d += (std::floor((value - half - d) / step) + 1.0f) * step;
        d = clampTo(d, minimum, maximum);
    }
    send(d);
}

bool AM_View_Knob::canMidiLearn()
{
    return active && AM_ViewControl::canMidiLearn();
}

bool AM_View_Knob::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    // The low word is the command group and the high word the number inside it. For a menu entry,
    // number 2 with a minimum of 1 sends the menu value 3.
    const uint32_t kind = item & 0xffff;
    const uint32_t high = item >> 16;
    if (menuId == kPlayMenu && kind == 5)
    {
        if (item == kLearnCommand || item == kUnlearnCommand)
        {
            if (AM_ControlPort* port = getPort(kPortValue); port && port->parameter)
            {
                if (item == kLearnCommand)
                    startMidiLearn(this, port->parameter->index);
                else
                    stopMidiLearn(this, port->parameter->index);
            }
            return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
        }
        const float entry = static_cast<float>(high) + menuTable.minimum;
        setValueFromUser(kPortMenu, &entry);
        return true;
    }
    // The range test relies on kToggleTouchSelect being the lowest and kValueToPointerSize the
    // highest of these command numbers, so a new one has to lie between them.
    if (menuId == kDesignMenu && kind == 5 && high >= kToggleTouchSelect && high <= kValueToPointerSize)
    {
        switch (high)
        {
        case kToggleTouchSelect: touchSelect = !touchSelect; break;
        case kValueToCustomScale: customScale = value; break;
        case kValueToCustomSnap: customSnap = value; break;
        // Quantize and modulo share the field step, so choosing one replaces the other. With the
        // knob at 12, either command makes 12 the new step.
        case kValueToQuantize:
            step = value;
            modulo = false;
            break;
        case kValueToModulo:
            step = value;
            modulo = true;
            break;
        case kValueToPointerRadius: pointerRadius = value; break;
        case kValueToPointerSize: pointerSize = value; break;
        default: break;
        }
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

std::vector<AM_ValueMenuItem> AM_View_Knob::buildDesignItems()
{
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("-", 0));
    items.push_back(toggleItem("touchSelect", command(kToggleTouchSelect), touchSelect));
    items.push_back(menuItem("Value To CustomScale", command(kValueToCustomScale)));
    items.push_back(menuItem("Value To CustomSnap", command(kValueToCustomSnap)));
    items.push_back(menuItem("Value To Quantize", command(kValueToQuantize)));
    items.push_back(menuItem("Value To Modulo", command(kValueToModulo)));
    items.push_back(menuItem("Value To PointerRadius", command(kValueToPointerRadius)));
    items.push_back(menuItem("Value To PointerSize", command(kValueToPointerSize)));
    return items;
}

void AM_View_Knob::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, buildDesignItems());
}

void AM_View_Knob::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool)
{
    // Passes true whatever the caller gave. The label is filled and locked only if the menu names
    // are already loaded, so the menu port has to be connected before.
    AM_ViewControl::addChild(child, childLayerMask, true);
    if (!menuTable.names)
        return;
    if (auto* label = dynamic_cast<AM_View_Label*>(child))
    {
        label->setTextLocked(true);
        const char* entry = currentEntryName();
        label->setText(active && entry ? entry : "...");
    }
}

void AM_View_Knob::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    const char* controlName = getName();
    // Only settings that differ from these constants are written. A setting left out keeps its
    // initial value on loading, so the constants have to match the fields' defaults.
    if (!touchSelect)
        writeTextProperty(file, controlName, "touchSelect", "NO");
    if (step != 0.0f)
        writeFloatProperty(file, controlName, modulo ? "modulo" : "quantize", step);
    if (customScale != 0.0f)
        writeFloatProperty(file, controlName, "customScale", customScale);
    if (pointerSize != 10.0f)
        writeFloatProperty(file, controlName, "pointerSize", pointerSize);
    if (pointerRadius != 50.0f)
        writeFloatProperty(file, controlName, "pointerRadius", pointerRadius);
}

void AM_View_Knob::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText)
        return;
    if (std::strcmp(propertyName, "touchSelect") == 0)
    {
        // Only "NO" has an effect, matching what writeControl puts out; other text leaves the
        // setting alone.
        if (std::strcmp(valueText, "NO") == 0)
            touchSelect = false;
    }
    else if (std::strcmp(propertyName, "quantize") == 0)
    {
        step = readScriptFloat(valueText);
        modulo = false;
    }
    else if (std::strcmp(propertyName, "modulo") == 0)
    {
        step = readScriptFloat(valueText);
        // A step of 0 leaves the modulo flag as it was.
        if (step != 0.0f)
            modulo = true;
    }
    else if (std::strcmp(propertyName, "customScale") == 0)
        customScale = readScriptFloat(valueText);
    else if (std::strcmp(propertyName, "pointerSize") == 0)
        pointerSize = readScriptFloat(valueText);
    else if (std::strcmp(propertyName, "pointerRadius") == 0)
        pointerRadius = readScriptFloat(valueText);
    else
        return;
    invalidate();
}

int AM_View_Knob::describeProperties(AM_PropertyDesc* entries)
{
    // The entries go behind those of the base class, so the array needs room for four more. Each
    // one holds the address of a field and is valid only as long as this knob exists.
    int n = AM_ViewControl::describeProperties(entries);
    entries[n++] = {AM_PropertyKind_Integer, "foreGroundBlend", AM_BlendModeKeywords, &foregroundBlend, 0.0f,
                    10.0f, 0.0f, 1.0f};
    entries[n++] = {AM_PropertyKind_Integer, "pointerBlend", AM_BlendModeKeywords, &pointerBlend, 0.0f, 10.0f, 0.0f,
                    0.01f};
    entries[n++] = {AM_PropertyKind_Bool, "pointerNeedsRotation", nullptr, &pointerNeedsRotation, 0.0f, 1.0f, 1.0f,
                    1.0f};
    entries[n++] = {AM_PropertyKind_Bool, "backgroundNeedsValue", nullptr, &backgroundNeedsValue, 0.0f, 1.0f, 1.0f,
                    1.0f};
    return n;
}
