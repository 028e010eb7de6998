/*
 * Keeps a local array of step values and moves it between the engine, the mouse, a popup menu and
 * the screen. Values arrive through setParameterValue; mouse gestures and menu commands change the
 * array and hand it on through sendSteps. timerTick polls the meter and wave ports and asks for a
 * redraw when something visible moved. draw stores the plot rectangle, and stepToPoint and
 * pointToStep convert against that stored rectangle, so mouse positions refer to what was last
 * drawn. The same test, showSteps non-zero and a connected Steps port, decides in draw and
 * mouseDown whether the steps or the wave display is active.
 */
#include "gui/controls/AM_View_GenericStep.h"

#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace AM_ValueControlKit;

namespace
{
// Same order as the Colour enum, whose values index these slots.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border",    "Dot",  "Line",
                                                 "Text",       "SelectDot", "Meter"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
const int32_t kBlockTypes[] = {AM_View_GenericStep::kStepListTypeWord};
const int32_t kMeterTypes[] = {k_meter};
const int32_t kIntegerTypes[] = {k_integer};
// The leading number of each entry is its Port enum value, so the table and the enum must change
// together.
const AM_PortDesc kPorts[] = {{0, "Steps", 1, kBlockTypes},      {1, "Meter", 1, kMeterTypes},
                              {2, "NumSteps", 1, kIntegerTypes}, {3, "StepMode", 1, kIntegerTypes},
                              {4, "WaveMode", 1, kMeterTypes},   {5, "WaveVal", 1, kMeterTypes}};
constexpr uint32_t kSeparator = 0x80000;
// Grid lines per unit of value: 4 gives a spacing of 0.25. The position in this array is also the
// offset from kQuantizeFirst in the menu command.
constexpr int kQuantizeSteps[] = {4, 6, 8, 12, 16, 24};

// The step clipboard of every step editor of the process: a copy of the values, never a pointer into an editor.
struct Clipboard
{
    float values[AM_View_GenericStep::kMaxSteps] = {};
    bool filled = false;
};
Clipboard& clipboard()
{
    // Created on first use and kept until the process ends, so a copy outlives the editor it came
    // from.
    static Clipboard c;
    return c;
}

// Within [-1, 1]; a value that is not a number becomes -1.
float clampStep(float v)
{
    // The order of the comparisons matters: NaN fails the first one and so falls to -1 instead of
    // passing through.
    return v >= -1.0f ? (v <= 1.0f ? v : 1.0f) : -1.0f;
}

void outline(AM_Context* context, const AM_Rect& r, float width)
{
    const float points[8] = {r.x, r.y, r.x + r.width, r.y, r.x + r.width, r.y + r.height, r.x, r.y + r.height};
    context->strokePolyline(points, 4, width, true);
}

bool connected(AM_ViewControl* control, int port)
{
    // A port may exist without a parameter bound to it; only a bound one counts, which lets
    // callers read record->parameter afterwards.
    AM_ControlPort* record = control->getPort(port);
    return record && record->parameter;
}
} // namespace

// A NumSteps value in table mode is an index here, not a count: index 11 means 16 steps, index 17
// means 128.
const int AM_View_GenericStep::kStepTable[kStepTableSize] = {2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                              11, 12, 16, 24, 32, 48, 64, 96, 128};

AM_ControlTypeRecord AM_View_GenericStep::typeRecord = {"GenericStep", 132.0f, 68.0f, 0x1700,
                                                        AM_View_GenericStep::create, nullptr, 0};

AM_ViewControl* AM_View_GenericStep::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_GenericStep(viewMan, bounds);
}

AM_View_GenericStep::AM_View_GenericStep(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[40];
    AM_STD::sprintv(text, sizeof text, "GenericStep %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, kPortCount, kPorts, 0, nullptr, kColourCount, kColourSlots, 1, kGraphicSlots, true);
    // A new editor shows a random pattern until a block arrives. A draw of 1 gives -1, 1.5 gives 0
    // and 2 gives 1.
    for (float& s : steps)
        s = (AM_STD::nextRandom() - 1.0f) * 2.0f - 1.0f;
}

bool AM_View_GenericStep::clipboardFilled()
{
    return clipboard().filled;
}

int AM_View_GenericStep::stepsInUse() const
{
    // Loops over the steps use this bound, so a count can never lead them past the array.
    return std::clamp(stepCount, 0, kMaxSteps);
}

// ---- geometry -------------------------------------------------------------------------------------------------

AM_Rect AM_View_GenericStep::plot() const
{
    return AM_Rect{bounds.x + 5.0f, bounds.y + 5.0f, bounds.width - 10.0f, bounds.height - 10.0f};
}

// Also refreshes the stepWidth member, which the drawing and mouse code read afterwards. x is the
// left edge of the step; y runs from the top of the plot for 1 to its bottom for -1.
void AM_View_GenericStep::stepToPoint(int index, float* x, float* y)
{
    // Whole pixels keep all steps equally wide; the remainder stays empty at the right. A plot 122
    // wide with 16 steps gives 7 per step and leaves 10 unused.
    stepWidth = stepCount > 0 ? std::trunc(plotRect.width / static_cast<float>(stepCount)) : 0.0f;
    const float value = index >= 0 && index < kMaxSteps ? steps[index] : 0.0f;
    *x = plotRect.x + static_cast<float>(index) * stepWidth;
    *y = plotRect.y + plotRect.height / 2.0f - (plotRect.height / 2.0f) * value;
}

// Inverse of stepToPoint. Truncation goes toward zero, so a point less than one step left of the
// plot still yields step 0.
void AM_View_GenericStep::pointToStep(float x, float y, int* index, float* value)
{
    stepWidth = stepCount > 0 ? std::trunc(plotRect.width / static_cast<float>(stepCount)) : 0.0f;
    if (stepWidth > 0.0f)
    {
        // The range test comes before the cast because converting a float that does not fit an int
        // is undefined; NaN fails it too and yields -1.
        const float at = (x - plotRect.x) / stepWidth;
        *index = at >= -1.0e6f && at <= 1.0e6f ? static_cast<int>(std::trunc(at)) : -1;
    }
    else
    {
        *index = -1;
    }
    // The middle of the plot is value 0 and the top is 1; a plot without height gives 0 instead of
    // dividing by zero.
    const float half = plotRect.height / 2.0f;
    *value = half > 0.0f ? (plotRect.y + half - y) / half : 0.0f;
}

// ---- ports ----------------------------------------------------------------------------------------------------

void AM_View_GenericStep::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port == kSteps)
    {
        // Only step lists: another kind of block would be read as steps.
        if (parameter->type != kStepListTypeWord)
        {
            // Returning before the base call leaves the port's previous binding as it was.
            AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
            return;
        }
        // For a block, maxValue is taken as its size in bytes, four per step: 64 gives 16 steps.
        // In table mode the count comes from NumSteps instead.
        if (!useStepTable)
            stepCount = std::clamp(truncToInt(parameter->maxValue) / 4, 0, kMaxSteps);
    }
    else if (parameter && port == kNumSteps)
    {
        // A maximum strictly between 16 and 32 selects table mode, which fits the table's last
        // index, 17. Other maxima, such as 16 or 128, mean the parameter holds the count itself.
        useStepTable = parameter->maxValue > 16.0f && parameter->maxValue < 32.0f;
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_GenericStep::setParameterValue(int port, const float* value)
{
    AM_ControlPort* record = getPort(port);
    if (port == kSteps)
    {
        // Compares addresses, not contents: when the editor's own array is handed back there is
        // nothing to copy.
        if (value != steps)
        {
            // The byte count is rounded up to whole floats, so a last step that was only partly
            // written is clamped as well: 10 bytes cover 3 steps.
            const size_t bytes = copyBlockIn(record ? record->parameter : nullptr, value, steps, sizeof steps);
            for (size_t i = 0; i < (bytes + 3) / 4; ++i)
                steps[i] = clampStep(steps[i]);
        }
    }
    else if (port == kNumSteps && value)
    {
        int n = truncToInt(*value);
        // The index is clamped before the lookup, so an out-of-range parameter picks the first or
        // last table entry.
        n = useStepTable ? kStepTable[std::clamp(n, 0, kStepTableSize - 1)] : std::clamp(n, 0, kMaxSteps);
        if (n != stepCount)
        {
            stepCount = n;
            invalidate();
        }
    }
    else if (port == kStepMode && value)
    {
        const int m = truncToInt(*value);
        if (m != stepMode)
        {
            stepMode = m;
            invalidate();
        }
    }
    AM_ViewControl::setParameterValue(port, value);
}

void AM_View_GenericStep::sendValue(int port, const float* value)
{
    AM_ViewControl::sendValue(port, value);
    if (port != kSteps)
        return;
    // A drag can leave editStep outside the sequence, so the display names the nearest real step.
    // With no steps at all the inner minimum is -1 and the result is 0.
    const int i = std::max(0, std::min(editStep, stepCount - 1));
    if (AM_ValueDisplayRecord* display = valueDisplayFor(kSteps))
    {
        AM_STD::sprintv(display->label, AM_ValueDisplayRecord::kTextSize, "Step Value");
        // Steps are numbered from 1 and shown in percent: index 4 holding 0.5 reads "#5=50.00".
        AM_STD::sprintv(display->text, AM_ValueDisplayRecord::kTextSize, "#%d=%.2f", i + 1,
                        static_cast<double>(steps[std::clamp(i, 0, kMaxSteps - 1)] * 100.0f));
        services()->publishValueDisplay(0, true);
    }
}

void AM_View_GenericStep::sendSteps()
{
    // Sends all 128 values whatever the step count, so steps beyond the count keep their values if
    // the sequence is lengthened later.
    sendBlock(this, kSteps, steps, sizeof steps);
}

// ---- timer ----------------------------------------------------------------------------------------------------

void AM_View_GenericStep::timerTick()
{
    if (!isVisible(true))
        return;
    // Without a WaveMode parameter the step display is the default; with one, any non-zero reading
    // selects it.
    if (connected(this, kWaveMode))
    {
        if (const float* w = getPortValue(kWaveMode, this))
        {
            const int mode = truncToInt(*w);
            if (mode != showSteps)
                invalidate();
            showSteps = mode;
        }
    }
    else
    {
        showSteps = 1;
    }
    const bool meter = connected(this, kMeter);
    if (showSteps != 0 && meter)
    {
        if (const float* m = getPortValue(kMeter, this))
        {
            float v = *m;
            const AM_ParameterInfo* parameter = getPort(kMeter)->parameter;
            // A reading above the parameter's maximum is treated as its minimum, moving the
            // highlight back to the start of the range.
            if (v > parameter->maxValue)
                v = parameter->minValue;
            const int p = truncToInt(v);
            // The meter may move continuously, but only a change of whole step costs a redraw.
            if (p != playStep)
            {
                playStep = p;
                invalidate();
            }
        }
    }
    // The rest feeds the wave display. It is also reached in step mode when no Steps parameter is
    // bound, matching the choice made in draw.
    if (showSteps != 0 && connected(this, kSteps))
        return;
    if (!meter)
        return;
    // wavePhase changes only when the threshold is passed, so slow movement adds up and is not
    // lost: from 0.5, a reading of 0.501 is ignored and 0.503 is taken.
    if (const float* m = getPortValue(kMeter, this); m && std::fabs(wavePhase - *m) > 0.002f)
    {
        wavePhase = *m;
        invalidate();
    }
    if (connected(this, kWaveVal))
        if (const float* v = getPortValue(kWaveVal, this))
            waveValue = *v;
}

// ---- mouse ----------------------------------------------------------------------------------------------------

bool AM_View_GenericStep::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (showSteps == 0 || !connected(this, kSteps))
        return false;
    if (buttons & AM_Input_Secondary)
    {
        showPopupMenu(point);
        return false;
    }
    // Cleared on each press, so a grab from an earlier gesture cannot pin this one.
    anchorStep = -1;
    lastMouse = point;
    // Polyline points sit on the left edge of their steps. Shifting by half a step selects the
    // nearest point: with steps 8 wide, a press at 13 becomes 17 and picks step 2, whose point is
    // at 16.
    if (stepMode == kPolyline)
        lastMouse.x += stepWidth / 2.0f;
    pointToStep(lastMouse.x, lastMouse.y, &editStep, &editValue);
    // Remembered for the whole gesture; mouseDrag does not look at the buttons again.
    zeroDrag = (buttons & AM_Input_Alt) != 0;
    if (zeroDrag)
        editValue = 0.0f;
    if (stepMode == kBars && playStep >= 0 && playStep < stepsInUse() && editStep >= 0)
    {
        // Bars narrower than 6 are hard to hit, so a press up to 4 steps away and less than 0.5
        // off in value still grabs the playing step. Wider bars must be hit exactly. anchorStep
        // then holds the drag on that step even when playback moves on.
        const bool grab = stepWidth < 6.0f ? std::abs(editStep - playStep) < 5 &&
                                                 std::fabs(editValue - steps[playStep]) < 0.5f
                                           : std::abs(editStep - playStep) < 1;
        if (grab)
            editStep = anchorStep = playStep;
    }
    // A press outside the sequence writes nothing, but editStep and editValue still serve as the
    // start of the first drag segment.
    if (editStep >= 0 && editStep < stepsInUse())
    {
        const float v = clampStep(editValue);
        if (v != steps[editStep])
        {
            steps[editStep] = v;
            sendSteps();
        }
    }
    return true;
}

// Writes a straight line of values between two mouse positions, so a fast drag leaves no untouched
// steps. From step 2 at 0 to step 5 at 0.6 it writes 0, 0.2, 0.4 and 0.6.
void AM_View_GenericStep::fillLine(int fromStep, float fromValue, int toStep, float toValue)
{
    // Within one step the new position's value counts, so a drag up or down a step changes it.
    int low = fromStep, high = toStep;
    float value = fromValue, end = toValue;
    // Equality is included so that within one step the swap puts the new value first, where the
    // loop picks it up.
    if (toStep <= fromStep)
    {
        std::swap(low, high);
        std::swap(value, end);
    }
    const float slope = high != low ? (end - value) / static_cast<float>(high - low) : 0.0f;
    const int n = stepsInUse();
    for (int i = low; i <= high; ++i)
    {
        value = clampStep(value);
        // The ends may lie outside the sequence; the loop still walks those positions so the line
        // keeps its slope where it enters.
        if (i >= 0 && i < n)
            steps[i] = value;
        value += slope;
    }
}

void AM_View_GenericStep::mouseDrag(const AM_Point& point, uint32_t)
{
    lastMouse = point;
    if (stepMode == kPolyline)
        lastMouse.x += stepWidth / 2.0f;
    int i = 0;
    float v = 0.0f;
    pointToStep(lastMouse.x, lastMouse.y, &i, &v);
    if (zeroDrag)
        v = 0.0f;
    // With a grabbed step the horizontal position is ignored and only the height counts.
    const int target = anchorStep >= 0 ? anchorStep : i;
    // Positions far outside the steps write nothing; they only bound the line.
    if (target >= -kMaxSteps && target < 2 * kMaxSteps && editStep >= -kMaxSteps && editStep < 2 * kMaxSteps)
        fillLine(editStep, editValue, target, v);
    // Set after fillLine, which needs the old position, and before sending, because sendValue
    // reports editStep.
    editValue = v;
    editStep = target;
    sendSteps();
}

void AM_View_GenericStep::mouseUp(const AM_Point& point, uint32_t buttons)
{
    // The release counts as a last drag movement, so its position is applied and sent too.
    mouseDrag(point, buttons);
}

// ---- menus ----------------------------------------------------------------------------------------------------

bool AM_View_GenericStep::showPopupMenu(const AM_Point& point)
{
    AM_ViewControlHost* host = services();
    // Items are collected between beginMenu and showMenu; choices are decoded in
    // handleMenuCommand.
    host->beginMenu(this, point, kPlayMenu);
    host->addMenuItem(0, command(kCopy), "copy", 0, 0, nullptr);
    if (clipboard().filled)
        host->addMenuItem(0, command(kPaste), "paste", 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    host->addMenuItem(0, command(kRandomize), "randomize", 0, 0, nullptr);
    host->addMenuItem(0, command(kSoften), "soften", 0, 0, nullptr);
    host->addMenuItem(0, command(kNormalize), "normalize", 0, 0, nullptr);
    host->addMenuItem(0, command(kStraighten), "straighten", 0, 0, nullptr);
    host->addMenuItem(0, command(kReset), "reset", 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    for (int g = 0; g < 6; ++g)
    {
        char text[16];
        AM_STD::sprintv(text, sizeof text, "Quantize %d", kQuantizeSteps[g]);
        host->addMenuItem(0, command(static_cast<uint32_t>(kQuantizeFirst + g)), text, 0, 0, nullptr);
    }
    // Step counts are offered only in table mode, because these commands send a table index.
    if (connected(this, kNumSteps) && useStepTable)
    {
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
        for (int k = 0; k < kStepTableSize; ++k)
        {
            char text[8];
            AM_STD::sprintv(text, sizeof text, "%d", kStepTable[k]);
            host->addMenuItem(0, command(static_cast<uint32_t>(kStepCountFirst + k)), text, 0, 0, nullptr);
        }
    }
    return host->showMenu();
}

bool AM_View_GenericStep::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // Closing the menu without a choice counts as handled and changes nothing.
    if (itemIndex <= 0)
        return true;
    // The low 16 bits hold the kind and the upper 16 the command: 0x00140005 is kind 5, command
    // 20, the first quantize entry.
    const int kind = static_cast<int>(item & 0xffff);
    const int code = static_cast<int>(item >> 16);
    if (menuId == kDesignMenu)
    {
        if (kind == 5 && code == 1)
        {
            invalidate();
            return true;
        }
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    }
    if (kind != 5)
        return true;
    const int n = stepsInUse();
    switch (code)
    {
    // Steps beyond the count are stored as 0, so pasting into a longer sequence fills its extra
    // steps with 0.
    case kCopy:
        for (int i = 0; i < kMaxSteps; ++i)
            clipboard().values[i] = i < n ? steps[i] : 0.0f;
        clipboard().filled = true;
        return true;
    case kPaste:
        if (!clipboard().filled)
            return true;
        std::memcpy(steps, clipboard().values, sizeof steps);
        break;
    case kRandomize:
        // Shifts every step by a random amount instead of replacing it: draws of 1 and 2 move it
        // by -0.5 and 0.5.
        for (float& s : steps)
            s = clampStep(s + (AM_STD::nextRandom() - 1.5f));
        break;
    case kSoften: {
        // The filter reads from an unchanged copy; working in place would feed already softened
        // neighbours into the next step. A lone 1 among zeros becomes 0.2, 0.6, 0.2. The weights
        // add up to 1, so the range is kept, and the array's first and last entries stay as they
        // are.
        float before[kMaxSteps];
        std::memcpy(before, steps, sizeof before);
        for (int i = 1; i < kMaxSteps - 1; ++i)
            steps[i] = 0.2f * before[i - 1] + 0.6f * before[i] + 0.2f * before[i + 1];
        break;
    }
    // Stretches the used steps to span -1 to 1 around their middle: with a low of -0.2 and a high
    // of 0.6, the middle 0.2 becomes 0 and the ends become -1 and 1. When all are equal nothing is
    // scaled, which avoids dividing by zero.
    case kNormalize: {
        float lo = 1.0f, hi = -1.0f;
        for (int i = 0; i < n; ++i)
        {
            lo = std::min(lo, steps[i]);
            hi = std::max(hi, steps[i]);
        }
        if (lo != hi)
            for (int i = 0; i < n; ++i)
                steps[i] = (steps[i] - (hi + lo) / 2.0f) * 2.0f / (hi - lo);
        break;
    }
    case kStraighten: {
        // A line needs two ends; this also keeps n - 1 from being zero in the division.
        if (n < 2)
            return true;
        // The last step is the line's end as it stands: adding up the slope must not move it.
        const float slope = (steps[n - 1] - steps[0]) / static_cast<float>(n - 1);
        float v = steps[0];
        for (int i = 0; i < n - 1; ++i, v += slope)
            steps[i] = v;
        break;
    }
    case kReset:
        std::fill(std::begin(steps), std::end(steps), 0.0f);
        break;
    default:
        if (code >= kQuantizeFirst && code < kQuantizeFirst + 6)
        {
            const float g = static_cast<float>(kQuantizeSteps[code - kQuantizeFirst]);
            // Adding 1 makes the value non-negative, so adding 0.5 and truncating rounds to the
            // nearest grid line. With g = 4, 0.3 becomes 5.7, then 5, then 0.25.
            for (float& s : steps)
                s = std::trunc((s + 1.0f) * g + 0.5f) * (1.0f / g) - 1.0f;
            break;
        }
        if (code >= kStepCountFirst && code < kStepCountFirst + kStepTableSize)
        {
            // Sends the table index, not the count. The steps themselves are unchanged, so this
            // path returns without sendSteps.
            const float index = static_cast<float>(code - kStepCountFirst);
            setValueFromUser(kNumSteps, &index);
        }
        return true;
    }
    sendSteps();
    return true;
}

void AM_View_GenericStep::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, {});
}

// ---- drawing --------------------------------------------------------------------------------------------------

void AM_View_GenericStep::drawStairs(AM_Context* context)
{
    AM_Colour* line = getColour(kLine);
    if (!line)
        return;
    context->setPaint(line);
    const float midLine = plotRect.y + static_cast<float>(truncToInt(plotRect.height) / 2);
    // The outline starts on the middle line, so the first vertical stroke rises or falls from
    // zero; the stroke after the loop closes it there again.
    float level = midLine + 0.5f;
    float penX = plotRect.x + 0.5f;
    for (int i = 0; i < stepsInUse(); ++i)
    {
        float x = 0.0f, y = 0.0f;
        stepToPoint(i, &x, &y);
        // A vertical stroke from the previous level, then a horizontal one across the step.
        // stepWidth is current because stepToPoint has just refreshed it.
        context->drawLine(x + 0.5f, level, x + 0.5f, y + 0.5f, 1.0f);
        context->drawLine(x + 0.5f, y + 0.5f, x + 0.5f + stepWidth, y + 0.5f, 1.0f);
        level = y + 0.5f;
        penX = x + 0.5f + stepWidth;
    }
    if (stepsInUse() > 0)
        context->drawLine(penX, level, penX, midLine + 0.5f, 1.0f);
}

void AM_View_GenericStep::drawPolyline(AM_Context* context)
{
    AM_Colour* line = getColour(kLine);
    const int n = stepsInUse();
    if (!line || n < 1)
        return;
    context->setPaint(line);
    std::vector<float> points;
    points.reserve(static_cast<size_t>(n + 1) * 2);
    for (int i = 0; i < n; ++i)
    {
        float x = 0.0f, y = 0.0f;
        stepToPoint(i, &x, &y);
        points.push_back(x + 0.5f);
        points.push_back(y + 0.5f);
    }
    // One step further right at the first step's level.
    const float lastX = points[static_cast<size_t>(2 * n - 2)];
    // The extra point repeats the spacing of the last two; with a single step there is no earlier
    // point, so stepWidth stands in.
    const float previousX = n >= 2 ? points[static_cast<size_t>(2 * n - 4)] : lastX - stepWidth;
    points.push_back(lastX + (lastX - previousX));
    // Ending on the first step's level shows the sequence leading back into its start.
    points.push_back(points[1]);
    context->strokePolyline(points.data(), n + 1, 1.0f, false);
}

void AM_View_GenericStep::drawBars(AM_Context* context)
{
    AM_Colour* line = getColour(kLine);
    if (!line)
        return;
    AM_Colour* meter = getColour(kMeterColour);
    const float midLine = plotRect.y + static_cast<float>(truncToInt(plotRect.height) / 2);
    for (int i = 0; i < stepsInUse(); ++i)
    {
        float x = 0.0f, y = 0.0f;
        stepToPoint(i, &x, &y);
        float X = x + 0.5f;
        float width = 1.0f;
        // From 3 pixels up, a bar leaves a one-pixel gap to its neighbour: a step 7 wide gives a
        // bar 6 wide. X is the centre of the stroke, hence the half width. Narrower steps get a
        // one-pixel line at their left edge.
        if (stepWidth >= 3.0f)
        {
            width = std::floor(stepWidth - 1.0f);
            X = std::floor(X) + width / 2.0f;
        }
        context->setPaint(i == playStep && meter ? meter : line);
        // Each bar starts half a pixel across the middle line, so a step of value 0 still shows as
        // a thin mark.
        if (y >= midLine)
            context->drawLine(X, midLine - 0.5f, X, y + 0.5f, width);
        else
            context->drawLine(X, midLine + 0.5f, X, y - 0.5f, width);
    }
}

void AM_View_GenericStep::draw(AM_Context* context)
{
    const AM_Rect& b = bounds;
    // Refreshed before anything converts a step to a point; the mouse handlers go on using it
    // until the next draw.
    plotRect = plot();
    if (AM_Colour* background = getColour(kBackground))
    {
        context->setPaint(background);
        context->fillRect(b);
    }
    if (AM_Colour* border = getColour(kBorder))
    {
        context->setPaint(border);
        outline(context, AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 0.8f);
    }
    if (AM_Graphic* graphic = getGraphic(0))
        graphic->drawPlain(context, b, 1.0f);
    AM_Colour* dot = getColour(kDot);
    if (dot)
    {
        const float cy = b.y + 2.5f + (b.height - 5.0f) / 2.0f;
        context->setPaint(dot);
        context->drawLine(b.x + 2.5f, cy, b.x + 2.5f + b.width - 5.0f, cy, 0.5f);
    }

    if (showSteps != 0 && connected(this, kSteps))
    {
        switch (stepMode)
        {
        case kStairs: drawStairs(context); break;
        case kPolyline: drawPolyline(context); break;
        case kBars: drawBars(context); break;
        default: AM_STD::debugPrint("unknown step mode in generic Step view"); return;
        }
        if (!dot)
            return;
        AM_Colour* meter = getColour(kMeterColour);
        for (int i = 0; i < stepsInUse(); ++i)
        {
            float x = 0.0f, y = 0.0f;
            stepToPoint(i, &x, &y);
            context->setPaint(i == playStep && meter ? meter : dot);
            const AM_Rect square{std::trunc(x) - 1.0f, std::trunc(y) - 1.0f, 3.0f, 3.0f};
            // Filling the same square repeatedly makes a translucent colour denser: with normal
            // blending, an alpha of 0.5 builds up to about 0.94.
            for (int k = 0; k < 4; ++k)
                context->fillRect(square);
        }
        return;
    }

    if (!dot)
        return;
    // The wave display: the trail advances once per draw.
    for (int k = 7; k >= 1; --k)
    {
        trailX[k] = trailX[k - 1];
        trailY[k] = trailY[k - 1];
    }
    float lo = -1.0f, hi = 1.0f;
    if (AM_ControlPort* record = getPort(kWaveVal); record && record->parameter)
    {
        lo = record->parameter->minValue;
        hi = record->parameter->maxValue;
    }
    // Rejects an empty, NaN or infinite range before the divisions below.
    if (!(hi - lo != 0.0f) || !std::isfinite(hi - lo))
        return;
    const float W = b.width - 5.0f;
    const float H = b.height - 5.0f;
    trailX[0] = b.x + 2.5f + W * wavePhase;
    // Maps hi to the top and lo to the bottom. With H = 60, a range of -1 to 1 puts zero 30 below
    // the top, while 0 to 1 puts it at the bottom.
    const float zeroY = b.y + 2.5f + H * hi / (hi - lo);
    trailY[0] = zeroY - H * waveValue / (hi - lo);
    const AM_Colour& base = *dot;
    float alpha = 1.0f;
    for (int k = 1; k <= 7; ++k)
    {
        // Each older entry has 0.7 of the previous opacity: 0.7, 0.49 and so on down to about 0.08
        // for the seventh.
        alpha *= 0.7f;
        context->setColour(base.getRed(), base.getGreen(), base.getBlue(), base.getAlpha() * alpha);
        context->drawLine(trailX[k], zeroY, trailX[k], trailY[k], 2.0f);
    }
    // The current position is drawn last and at full strength, so it lies on top of its trail.
    context->setPaint(dot);
    context->drawLine(trailX[0], zeroY, trailX[0], trailY[0], 2.0f);
}
