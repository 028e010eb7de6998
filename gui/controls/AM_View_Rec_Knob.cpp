/*
 * Runs a knob that edits one value and can also record its movement into a row of step parameters,
 * with a label naming the current menu entry. A press with Alt arms recording, the next timerTick
 * while visible starts it, and mouseUp ends it. While recordMode is on, drags change recordValue
 * instead of value, and the knob shows that. Both mouseDrag and timerTick end in recordStep, which
 * writes only when the step or the value has changed. The distance between step parameters is set
 * from the design menu and kept through writeControl and setProperty.
 */
#include "gui/controls/AM_View_Rec_Knob.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_Label.h"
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
const int32_t kMeterTypes[] = {k_meter};
const AM_PortDesc kPorts[] = {{0, "Value", 2, kContinuousTypes},
                              {1, "Menu", 1, kIntegerTypes},
                              {2, "RecParam", 2, kContinuousTypes},
                              {3, "RecStep", 1, kMeterTypes}};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Rec_KnobBackground", "Rec_KnobForeGround"};
constexpr uint32_t kFineSteps = 0x1; // parameter flag: finer steps for small ranges

// Ranges above 130 get coarser steps whatever the flag says; the finer steps need it. A range of
// 10 gives 0.2 with the flag and 1 without.
float sensitivityFor(float range, bool finerSmallRanges)
{
    if (range > 190.0f)
        return 4.0f;
    if (range > 130.0f)
        return 2.0f;
    if (!finerSmallRanges)
        return 1.0f;
    if (range < 8.0f)
        return 0.04f;
    if (range < 16.0f)
        return 0.2f;
    if (range < 75.0f)
        return 0.4f;
    return 1.0f;
}
} // namespace

AM_ControlTypeRecord AM_View_Rec_Knob::typeRecord = {"Rec_Knob", 28.0f, 28.0f, 0x1700, AM_View_Rec_Knob::create,
                                                     nullptr, 0};

AM_ViewControl* AM_View_Rec_Knob::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Rec_Knob(viewMan, bounds);
}

AM_View_Rec_Knob::AM_View_Rec_Knob(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Rec_Knob %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 4, kPorts, 0, nullptr, 0, nullptr, 2, kGraphicSlots, true);
}

AM_View_Rec_Knob::~AM_View_Rec_Knob() = default;

bool AM_View_Rec_Knob::inert()
{
    const AM_ControlPort* port = getPort(kPortValue);
    // An unbound value port does not count as inert, so the knob still reacts without a parameter.
    return port && port->parameter && !usableParameter(this, kPortValue);
}

const char* AM_View_Rec_Knob::currentMenuName() const
{
    if (!menuTable.names)
        return nullptr;
    // Menu values start at the parameter's minimum, rows at 0: with a minimum of 1, a value of 3
    // is row 2. Outside the table the result is null, which callers must expect.
    const int row = truncToInt(menuValue - menuTable.minimum);
    return row >= 0 && row < menuTable.count ? menuTable.names[row] : nullptr;
}

void AM_View_Rec_Knob::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port == kPortValue)
    {
        minimum = finiteOr(parameter->minValue, 0.0f);
        maximum = finiteOr(parameter->maxValue, minimum);
        defaultValue = finiteOr(parameter->defaultValue, minimum);
        sensitivity = sensitivityFor(maximum - minimum, (parameter->flags & kFineSteps) != 0);
    }
    else if (parameter && port == kPortMenu && parameter->baseType() == k_integer)
    {
        menuTable.fill(getViewInterface(), parameter);
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Rec_Knob::showMenuName()
{
    const char* name = currentMenuName();
    // False only for the entry called "none", which the label shows as "...". An unknown name
    // leaves it true, and addChild reads it later.
    menuNameShown = !(name && std::strcmp(name, "none") == 0);
    if (AM_ViewControl* label = getFirstChildControl())
    {
        // A value outside the names' range keeps the label as it is.
        if (name)
            setLabelText(menuNameShown ? name : "...");
        label->invalidate();
    }
}

void AM_View_Rec_Knob::setParameterValue(int port, const float* newValue)
{
    if (port == kPortValue && newValue)
        value = *newValue;
    else if (port == kPortMenu && newValue)
        menuValue = *newValue;
    AM_ViewControl::setParameterValue(port, newValue);
    // Comes after menuValue is stored, because currentMenuName works from it.
    if (port == kPortMenu && menuTable.names)
        showMenuName();
}

void AM_View_Rec_Knob::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool)
{
    AM_ViewControl::addChild(child, childLayerMask, true);
    if (!menuTable.names)
        return;
    if (auto* label = dynamic_cast<AM_View_Label*>(child))
    {
        label->setTextLocked(true);
        const char* name = currentMenuName();
        // A label added after the menu was connected gets its text at once instead of waiting for
        // the next value.
        label->setText(!name ? "" : menuNameShown ? name : "...");
    }
}

float AM_View_Rec_Knob::knobPosition() const
{
    // Armed and recording both switch the display to the recorded value, scaled by that
    // parameter's own range.
    const AM_ControlPort& rec = ports[kPortRecParam];
    if (recordMode != kRecordOff && rec.parameter)
        return position01(recordValue, rec.parameter->minValue, rec.parameter->maxValue);
    return position01(value, minimum, maximum);
}

void AM_View_Rec_Knob::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Graphic* foreground = getGraphic(kGraphicForeground))
        foreground->drawPlain(context, bounds, knobPosition());
}

bool AM_View_Rec_Knob::mouseDown(const AM_Point& point, uint32_t buttons)
{
    knobPressPoint = point;
    if (inert())
        return false;
    if (!getPort(kPortMenu)->isBound() && (buttons & AM_Input_Secondary))
        return false;
    if (buttons & AM_Input_Alt)
    {
        // Armed only; timerTick moves on to kRecording. Resetting the last step and value lets a
        // new take write again even where it matches the end of the previous one, and the drag
        // starts from 0.
        recordMode = kRecordArmed;
        lastRecordedValue = 1000.0f;
        dragStartValue = 0.0f;
        recordValue = 0.0f;
        fine = false;
        lastRecordedStep = -1;
        invalidate();
        return true;
    }
    if (buttons & AM_Input_Control)
    {
        setValueFromUser(kPortValue, &defaultValue);
        return false;
    }
    fine = (buttons & AM_Input_Shift) != 0;
    dragStartValue = value;
    sendValue(kPortValue, &value);
    return true;
}

void AM_View_Rec_Knob::mouseDrag(const AM_Point& point, uint32_t)
{
    const float d = knobPressPoint.y - point.y;
    // Uses the whole distance from the press, upwards being positive. Moving up 20 pixels at
    // sensitivity 1 adds 10, or 0.2 in fine mode.
    const float v = dragStartValue + (fine ? d * 0.01f : d * 0.5f * sensitivity);
    if (recordMode != kRecordOff)
    {
        const AM_ControlPort* rec = getPort(kPortRecParam);
        if (!rec->parameter)
            return;
        recordValue = clampTo(v, rec->parameter->minValue, rec->parameter->maxValue);
        // Writes at once if recording has begun, so moving the knob within a step overwrites that
        // step. The normal value stays untouched.
        recordStep();
        return;
    }
    // Needed although mouseDown refuses an inert knob, because mouseUp calls this method without
    // checking.
    if (inert())
        return;
    const float n = clampTo(v, minimum, maximum);
    if (n != value)
        setValueFromUser(kPortValue, &n);
}

void AM_View_Rec_Knob::mouseUp(const AM_Point& point, uint32_t buttons)
{
    // The last move must run before recording is switched off; otherwise mouseDrag would apply the
    // take's position, counted from 0, to the normal value.
    mouseDrag(point, buttons);
    recordMode = kRecordOff;
    invalidate();
}

void AM_View_Rec_Knob::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (!inert())
        setValueFromUser(kPortValue, &defaultValue);
}

void AM_View_Rec_Knob::timerTick()
{
    if (!isVisible(true) || recordMode <= kRecordOff)
        return;
    recordMode = kRecording;
    AM_ParameterInfo* stepParameter = usableParameter(this, kPortRecStep);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!stepParameter || !viewInterface)
        return;
    const float* current = viewInterface->getParameterValue(stepParameter->index, this);
    if (!current)
        return;
    // Aims one step ahead of the current one and wraps at the end: with a range of 0 to 15, 3
    // leads to step 4 and 15 leads back to 0.
    step = *current + 1.0f > stepParameter->maxValue ? truncToInt(stepParameter->minValue)
                                                      : truncToInt(*current + 1.0f);
    recordStep();
}

void AM_View_Rec_Knob::recordStep()
{
    if (recordMode != kRecording)
        return;
    AM_ParameterInfo* row = usableParameter(this, kPortRecParam);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!row || !viewInterface)
        return;
    // Called on timer ticks and drags alike, so an unchanged pair is dropped here. A knob held
    // still writes once for each new step.
    if (step == lastRecordedStep && recordValue == lastRecordedValue)
        return;
    // Remembered before the range check below, so a refused target is not tried again until the
    // step or value changes.
    lastRecordedStep = step;
    lastRecordedValue = recordValue;
    // The step's parameter must be one the engine holds: a step or offset from outside never writes elsewhere.
    const long long target = static_cast<long long>(row->index) +
                             static_cast<long long>(step) * static_cast<long long>(recordParameterOffset);
    if (target >= 0 && target < viewInterface->getNumParameters(false))
        viewInterface->setParameter(static_cast<int>(target), &recordValue);
    invalidate();
}

std::vector<AM_ValueMenuItem> AM_View_Rec_Knob::buildDesignItems()
{
    std::vector<AM_ValueMenuItem> items{menuItem("-", 0)};
    AM_ValueMenuItem submenu = menuItem("Rec Param Offset", 0);
    submenu.submenu = true;
    items.push_back(submenu);
    for (int n = 1; n <= kMaxOffsetItem; ++n)
    {
        char text[32];
        AM_STD::sprintv(text, sizeof text, "Param +%d", n);
        // The offset entries share one command, so handleMenuCommand tells them apart by the
        // number n. The current offset is marked.
        items.push_back(menuItem(text, command(kOffsetCommand), n == recordParameterOffset, n));
        items.back().level = 1;
    }
    return items;
}

void AM_View_Rec_Knob::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, buildDesignItems());
}

bool AM_View_Rec_Knob::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    if (menuId == kDesignMenu && item == command(kOffsetCommand))
    {
        int64_t number = 0;
        // A number outside the menu's range leaves the offset alone, yet the command still counts
        // as handled.
        if (chosenItem(this, itemIndex, item, &number, nullptr) && number >= 1 && number <= kMaxOffsetItem)
            recordParameterOffset = static_cast<int32_t>(number);
        return true;
    }
    if (menuId == kPlayMenu && (item & 0xffff) == 5 && (item >> 16) != 200)
    {
        // Reverses the lookup in currentMenuName: with a minimum of 1, row 2 sends 3. A high half
        // of 200 is not a row and goes to the base class.
        const float entry = menuTable.minimum + static_cast<float>(item >> 16);
        setValueFromUser(kPortMenu, &entry);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Rec_Knob::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    char number[16];
    AM_STD::sprintv(number, sizeof number, "%d", static_cast<int>(recordParameterOffset));
    // The property name must match the one setProperty compares with, or the offset is lost on
    // reloading.
    writeTextProperty(file, getName(), "recParamOffset", number);
}

void AM_View_Rec_Knob::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (propertyName && valueText && std::strcmp(propertyName, "recParamOffset") == 0)
    {
        // Starts from the present offset, so text without a number changes nothing. The menu's
        // limits are not applied here; recordStep checks the resulting index before writing.
        int offset = recordParameterOffset;
        SScanf(valueText, "%d", &offset);
        recordParameterOffset = offset;
    }
}
