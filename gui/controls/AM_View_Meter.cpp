/*
 * Draws a level control and keeps it current by polling. Each timer tick reads the bound ports,
 * compares the result with the values kept from earlier, and acts only when the difference
 * matters; draw then works from those kept values. The two data-block ports share one level array
 * and one countdown, which slows the polling while nothing changes. The value port follows one of
 * three paths, tested in this order: running light, module update, plain display. Menu commands
 * and script properties switch these modes, and copying a running-light meter extends its chain by
 * one lamp.
 */
#include "gui/controls/AM_View_Meter.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const int32_t kValueTypes[] = {k_integer, k_continuous, k_xyCoordinate, k_meter};
const int32_t kBlockTypes[] = {AM_ParamType_LevelBlock}; // the levels of a multi-meter or surround meter
const AM_PortDesc kPorts[] = {
    {0, "Meter Value", 4, kValueTypes},
    {1, "MultiMeter", 1, kBlockTypes},
    {2, "SurroundVU", 1, kBlockTypes},
};
// The order must match the ColourSlot enum. drawMultiMeter reaches the eight value colours as
// kColourValue + i, so they have to stay together.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value",  "Value2", "Value3",
                                                 "Value4",     "Value5", "Value6", "Value7", "Value8"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"MeterBackground", "MeterValue", "MeterHandle"};

constexpr int kMultiMeterBlockSize = 12; // 8 level bytes and a 32-bit divisor
// announceModule leaves out a parameter that has at least one of these bits set.
constexpr uint32_t kSkipAnnounceFlags = 0x100 | 0x400 | 0x10000000;

// A graphic that is not a multi-frame one, or a null pointer, fails the cast and counts as a
// single frame.
int frameCountOf(const AM_Graphic* graphic)
{
    if (const auto* frames = dynamic_cast<const AM_MultiFrameGraphic*>(graphic))
        return frames->getNumFrames();
    return 1;
}

// Rounds v to the nearest frame: with 32 frames and v = 0.5, 31 * 0.5 + 0.5 = 16 gives frame 16.
// NaN and infinity become frame 0, and the clamp keeps the conversion to int within range.
int frameIndex(int frames, float v)
{
    const float position = static_cast<float>(frames - 1) * v + 0.5f;
    return std::isfinite(position) ? static_cast<int>(std::clamp(position, -1.0e6f, 1.0e6f)) : 0;
}
} // namespace

AM_ControlTypeRecord AM_View_Meter::typeRecord = {"Meter", 103.0f, 16.0f, 0, AM_View_Meter::create, nullptr, 0};

AM_ViewControl* AM_View_Meter::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Meter(viewMan, bounds);
}

AM_View_Meter::AM_View_Meter(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "Meter %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    setup(0, 3, kPorts, 0, nullptr, 10, kColourSlots, 3, kGraphicSlots, true);
}

// The upper end is excluded so that neighbouring lamps of a chain are not lit together: with
// ranges 0.25 to 0.5 and 0.5 to 0.75, a value of 0.5 lights the second lamp only.
bool AM_View_Meter::lampOn(float v) const
{
    return v >= runningStep && v < runningStep + runningRange;
}

// Takes over the parameter's range, which draw and drawBar need for scaling. Disconnecting with a
// null parameter keeps the previous range.
void AM_View_Meter::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == kPortValue && parameter)
    {
        minimum = parameter->minValue;
        maximum = parameter->maxValue;
        defaultValue = parameter->defaultValue;
    }
    AM_ViewControl::connectPort(port, parameter);
}

// Answers with the shown value whatever the port. Code in this class that wants the engine's value
// must therefore call AM_ViewControl::getPortValue explicitly, as pollBlock and timerTick do; an
// unqualified call would compare the value with itself.
const float* AM_View_Meter::getPortValue(int, AM_ViewControl*)
{
    return &value;
}

void AM_View_Meter::setParameterValue(int port, const float* newValue)
{
    if (newValue && port == kPortValue)
        value = *newValue;
    AM_ViewControl::setParameterValue(port, newValue);
}

void AM_View_Meter::pollBlock(int port, bool withDivisor)
{
    // A countdown of 4 skips four ticks and reads on the fifth; a countdown of 0 reads on the very
    // next tick.
    if (--countdown >= 0)
        return;
    const AM_ControlPort* p = getPort(port);
    const auto* block = reinterpret_cast<const uint8_t*>(AM_ViewControl::getPortValue(port, this));
    // The block is as long as its parameter says: never read past that.
    const float size = p && p->parameter ? p->parameter->maxValue : 0.0f;
    // Written as a negated comparison so that a NaN size is refused too. A missing block, an
    // unbound parameter (size 0) or a block shorter than the levels is tried again after four
    // skipped ticks.
    if (!block || !(size >= static_cast<float>(kLevelCount)))
    {
        countdown = 4;
        return;
    }
    // The divisor follows the 8 level bytes, so a block of 8 to 11 bytes has none and the previous
    // divisor stays. memcpy is used because the block is a byte pointer with no promised alignment
    // for an int32_t.
    if (withDivisor && size >= static_cast<float>(kMultiMeterBlockSize))
    {
        int32_t newDivisor = 0;
        std::memcpy(&newDivisor, block + kLevelCount, sizeof newDivisor);
        if (newDivisor != divisor)
        {
            divisor = newDivisor;
            countdown = 0;
            invalidate();
        }
    }
    // Unchanged levels slow the polling down; a change keeps it at every tick while the levels
    // move.
    if (std::memcmp(block, levels, kLevelCount) == 0)
        countdown = 4;
    else
    {
        std::memcpy(levels, block, kLevelCount);
        countdown = 0;
        invalidate();
    }
}

// Reports the current values of the meter's module to the interface again. It relies on a module's
// parameters having consecutive indices: if 10 to 14 belong to the module and the meter is 12, the
// first loop walks back to 10 and the second runs forward until 15 shows another module.
void AM_View_Meter::announceModule(const AM_ParameterInfo* meter)
{
    AM_View_Interface* vi = getViewInterface();
    if (!vi || !meter)
        return;
    const int count = vi->getNumParameters(false);
    const int module = meter->moduleIndex;
    int i = meter->index;
    while (i > 0 && i - 1 < count)
    {
        const AM_ParameterInfo* previous = vi->getParameterInfo(i - 1, false);
        if (!previous || previous->moduleIndex != module)
            break;
        --i;
    }
    for (; i >= 0 && i < count; ++i)
    {
        const AM_ParameterInfo* info = vi->getParameterInfo(i, false);
        if (!info || info->moduleIndex != module)
            break;
        // Meters are left out, so a changing level does not announce itself or other levels.
        if (info->baseType() == k_meter || (info->flags & kSkipAnnounceFlags) != 0)
            continue;
        if (const float* current = vi->getParameterValue(i, this))
            vi->parameterChanged(i, current, false);
    }
}

// Does nothing while hidden, so the kept values go stale and are caught up on the first tick after
// the control is visible again.
void AM_View_Meter::timerTick()
{
    if (!isVisible(false))
        return;
    const AM_ControlPort* multi = getPort(kPortMultiMeter);
    if (multi && multi->isBound())
        pollBlock(kPortMultiMeter, true);
    const AM_ControlPort* surround = getPort(kPortSurroundVU);
    if (surround && surround->isBound())
        pollBlock(kPortSurroundVU, false);

    const AM_ControlPort* port = getPort(kPortValue);
    if (!port || !port->isBound())
        return;
    const float* read = AM_ViewControl::getPortValue(kPortValue, this);
    if (!read)
        return;
    const float v = *read;
    if (runningLight)
    {
        if (v == value)
            return;
        // Both lamp states have to be worked out before value is overwritten. A lamp that stays
        // lit needs an update only when dimming, because only then does its brightness depend on
        // the exact value.
        const bool wasOn = lampOn(value);
        const bool isOn = lampOn(v);
        value = v;
        if (wasOn != isOn || (isOn && dimming))
            setParameterValue(kPortValue, &v);
        return;
    }
    // Here the meter serves as a trigger: a new value announces the module's other parameters, and
    // the tick ends without the repaint test below.
    if (moduleUpdate)
    {
        if (v != value)
        {
            value = v;
            announceModule(port->parameter);
        }
        return;
    }
    // The comparison is with the value kept at the last repaint, not with the last one read, so
    // slow drift adds up. Without a graphic, 0.500 to 0.506 is ignored, but a following 0.512
    // differs by 0.012 and repaints.
    bool changed;
    if (const AM_Graphic* graphic = getGraphic(kGraphicValue))
    {
        const int frames = frameCountOf(graphic);
        changed = frameIndex(frames, value) != frameIndex(frames, v);
    }
    else
        changed = std::fabs(v - value) > 0.01f;
    if (changed)
    {
        value = v;
        invalidate();
    }
}

// c matters only to a running light, where it scales the colour's alpha. Otherwise the bar's
// length comes from value and the range. The bar is inset by one unit so that it does not cover
// the border.
void AM_View_Meter::drawBar(AM_Context* context, float c)
{
    AM_Colour* colour = getColour(kColourValue);
    if (!colour)
        return;
    const AM_Rect inner{bounds.x + 1.0f, bounds.y + 1.0f, bounds.width - 2.0f, bounds.height - 2.0f};
    if (runningLight)
    {
        context->setColour(colour->getRed(), colour->getGreen(), colour->getBlue(), colour->getAlpha() * c);
        context->fillRect(inner);
        return;
    }
    // The bar grows from the position of zero, not from the minimum. For a range of -1 to 1, a is
    // 0.5 and zero lies in the middle; a value of 0.5 covers a quarter of the length upwards or to
    // the right, and -0.5 the same on the other side. An empty range gives a = 0 and a bar without
    // length.
    const float range = maximum - minimum;
    const float a = range != 0.0f ? 1.0f / range : 0.0f;
    const float length = std::fabs(a * value);
    context->setPaint(colour);
    AM_Rect bar;
    if (vertical)
    {
        const float zero = inner.y + inner.height * (1.0f + minimum * a);
        const float extent = inner.height * length;
        bar = {inner.x, value >= 0.0f ? zero - extent : zero, inner.width, extent};
    }
    else
    {
        const float zero = inner.x - inner.width * minimum * a;
        const float extent = inner.width * length;
        bar = {value >= 0.0f ? zero : zero - extent, inner.y, extent, inner.height};
    }
    context->fillRect(bar);
}

void AM_View_Meter::drawMultiMeter(AM_Context* context)
{
    // Used until a divisor of at least 1 has arrived. It is about 1/254, which puts level 254, the
    // highest one below kNoLevel, at the far end.
    float e = 0.003937008f;
    if (divisor < 1)
        AM_STD::debugPrint("div not set - %d", static_cast<int>(divisor));
    else
        e = 1.0f / static_cast<float>(divisor);
    AM_Colour* colour = nullptr;
    for (int i = 0; i < kLevelCount; ++i)
    {
        // A level without a colour of its own takes the last one found before it. The lookup comes
        // before the kNoLevel test so that a skipped level still passes its colour on.
        if (AM_Colour* slot = getColour(kColourValue + i))
            colour = slot;
        if (levels[i] == kNoLevel)
            continue;
        if (colour)
            context->setPaint(colour);
        // With a divisor of 200, level 50 gives f = 0.25. The marker is one unit thick, so its
        // travel is the bounds less 1 to keep it inside at f = 1.
        const float f = static_cast<float>(levels[i]) * e;
        if (vertical)
            context->fillRect({bounds.x, bounds.y + (1.0f - f) * (bounds.height - 1.0f), bounds.width, 1.0f});
        else
            context->fillRect({bounds.x + f * (bounds.width - 1.0f), bounds.y, 1.0f, bounds.height});
    }
}

void AM_View_Meter::drawSurround(AM_Context* context)
{
    AM_Graphic* graphic = getGraphic(kGraphicValue);
    if (!graphic)
        return;
    // Rounding up for whole widths avoids a gap after the eighth cell: a width of 100 gives 107 /
    // 8, so cells of 13.
    const float cellWidth = std::floor((bounds.width + 7.0f) / 8.0f);
    const float cellHeight = std::floor(bounds.height / 2.0f);
    for (int i = 0; i < kLevelCount; ++i)
    {
        const float x = bounds.x + cellWidth * static_cast<float>(i);
        // Each byte holds two levels of 0 to 15: the high four bits fill the upper cell and the
        // low four the lower one. 0xF0 shows a full cell above an empty one.
        graphic->drawPlain(context, {x, bounds.y, cellWidth, cellHeight}, static_cast<float>(levels[i] >> 4) / 15.0f);
        graphic->drawPlain(context, {x, bounds.y + cellHeight, cellWidth, cellHeight},
                           static_cast<float>(levels[i] & 0x0f) / 15.0f);
    }
}

// Clamps the kept value itself, not a copy, so getPortValue and getShownValue return the clamped
// value afterwards. Painting goes from back to front: background, border, value, then the data
// blocks.
void AM_View_Meter::draw(AM_Context* context)
{
    if (!context)
        return;
    if (!(value >= minimum)) // NaN too
        value = minimum;
    if (value > maximum)
        value = maximum;
    const float range = maximum - minimum;
    const float a = range != 0.0f ? 1.0f / range : 0.0f;
    float c = std::min((value - minimum) * a, 1.0f);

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
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }

    const AM_ControlPort* port = getPort(kPortValue);
    if (port && port->isBound())
    {
        // A range of zero or less never counts as lit, which also keeps the dimming division below
        // from dividing by zero.
        const bool on = runningRange > 0.0f && value - runningStep >= 0.0f && value - runningStep < runningRange;
        if (AM_Graphic* graphic = getGraphic(kGraphicValue))
        {
            // A running light with a graphic shows only its full or empty state, and nothing
            // further is painted.
            if (runningLight)
            {
                graphic->drawPlain(context, bounds, on ? 1.0f : 0.0f);
                return;
            }
            graphic->drawPlain(context, bounds, c);
        }
        if (runningLight)
        {
            if (!on)
                return;
            // Dimming is brightest at the lower end of the lamp's range: with step 0.25 and range
            // 0.25, a value of 0.3 gives 1 - 0.05 / 0.25 = 0.8.
            c = dimming ? 1.0f - (value - runningStep) / runningRange : 1.0f;
        }
        drawBar(context, c);
        if (AM_Graphic* handle = getGraphic(kGraphicHandle))
        {
            const float hw = handle->getWidth();
            const float hh = handle->getHeight();
            if (hw > 0.0f && hh > 0.0f)
            {
                if (vertical)
                {
                    // The handle fills the meter's width and keeps its proportions: a 20 by 10
                    // handle in a meter 10 wide becomes 5 high. Its travel is the height less
                    // those 5, so it stays inside at both ends.
                    const float h = hh * bounds.width / hw;
                    handle->drawPlain(context, {bounds.x, bounds.y + (bounds.height - h) * (1.0f - c), bounds.width, h},
                                      c);
                }
                else
                {
                    const float w = hw * bounds.height / hh;
                    handle->drawPlain(context, {bounds.x + (bounds.width - w) * c, bounds.y, w, bounds.height}, c);
                }
            }
        }
    }
    const AM_ControlPort* multi = getPort(kPortMultiMeter);
    if (multi && multi->isBound())
        drawMultiMeter(context);
    const AM_ControlPort* surround = getPort(kPortSurroundVU);
    if (surround && surround->isBound())
        drawSurround(context);
}

// The numbers given to command() must match the cases in handleMenuCommand.
void AM_View_Meter::buildContextMenu(const AM_Point& point, bool open)
{
    using namespace AM_ValueControlKit;
    designMenu(this, point, open,
               {menuItem("-", 0), toggleItem("vertical", command(1), vertical),
                toggleItem("ModuleUpdate", command(2), moduleUpdate), toggleItem("Dimming", command(3), dimming),
                toggleItem("RunningLight", command(4), runningLight)});
}

// The low 16 bits of item name the menu group and the high 16 bits the command, so 0x00030005
// toggles dimming. Other groups go to the base class.
bool AM_View_Meter::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if ((item & 0xffff) == kOwnMenuGroup)
    {
        switch (item >> 16)
        {
        case 1: vertical = !vertical; break;
        case 2: moduleUpdate = !moduleUpdate; break;
        case 3: dimming = !dimming; break;
        case 4: runningLight = !runningLight; break;
        default: return true; // other own commands are swallowed
        }
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// Builds a chain by repeated copying: the copy is bound to the same parameter and starts where
// this lamp ends. With range 0.2, a lamp at 0 yields one at 0.2, and copying that yields 0.4.
// ModuleUpdate is not passed on.
void AM_View_Meter::copySettingsTo(AM_ViewControl* other)
{
    AM_View_Meter* meter = dynamic_cast<AM_View_Meter*>(other);
    if (!meter)
        return;
    meter->vertical = vertical;
    meter->dimming = dimming;
    if (runningLight)
    {
        const AM_ControlPort* port = getPort(kPortValue);
        meter->connectPort(kPortValue, port ? port->parameter : nullptr);
        meter->runningLight = true;
        meter->runningStep = runningStep + runningRange;
        meter->runningRange = runningRange;
    }
}

// The switches are written only when on, because setProperty turns them on by their mere presence
// and ignores the text. Writing "No" would switch them on as well.
void AM_View_Meter::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    const char* name = getName();
    AM_ScriptWriter::writeProperty(file, name, "direction", 0, vertical ? "vertical" : "horizontal");
    if (moduleUpdate)
        AM_ScriptWriter::writeProperty(file, name, "ModuleUpdate", 0, "Yes");
    if (dimming)
        AM_ScriptWriter::writeProperty(file, name, "Dimming", 0, "Yes");
    if (runningLight)
    {
        char step[64];
        char range[64];
        AM_STD::sprintv(step, sizeof step, "%.2f", static_cast<double>(runningStep));
        AM_STD::sprintv(range, sizeof range, "%.2f", static_cast<double>(runningRange));
        AM_ScriptWriter::writeProperty(file, name, "RunningLight", 0, "Yes");
        AM_ScriptWriter::writeProperty(file, name, "runningStep", 0, step);
        AM_ScriptWriter::writeProperty(file, name, "runningRange", 0, range);
    }
}

void AM_View_Meter::setProperty(const char* propertyName, int id, const char* valueText)
{
    if (propertyName && valueText)
    {
        float number = 0.0f;
        if (std::strcmp(propertyName, "direction") == 0)
            vertical = std::strcmp(valueText, "vertical") == 0;
        else if (std::strcmp(propertyName, "ModuleUpdate") == 0)
            moduleUpdate = true;
        else if (std::strcmp(propertyName, "Dimming") == 0)
            dimming = true;
        else if (std::strcmp(propertyName, "RunningLight") == 0)
            runningLight = true;
        else if (std::strcmp(propertyName, "runningStep") == 0)
        {
            // Text that AtoF does not accept, or a number that is not finite, leaves the previous
            // step in place; the range below follows the same rule.
            if (AM_STD::AtoF(valueText, number) > 0 && std::isfinite(number))
                runningStep = number;
        }
        else if (std::strcmp(propertyName, "runningRange") == 0)
        {
            if (AM_STD::AtoF(valueText, number) > 0 && std::isfinite(number))
                runningRange = number;
        }
    }
    AM_ViewControl::setProperty(propertyName, id, valueText);
}
