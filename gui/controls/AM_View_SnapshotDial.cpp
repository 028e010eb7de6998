/*
 * Turns presses and drags into a dial position and a selected snapshot, and moves controls between
 * copies of the listed parameters. A press is first tested by positionAt: on the rim it goes to
 * chooseSnapshot, elsewhere it starts a vertical drag that feeds setValueFromUser and, with auto
 * select, chooseSnapshot too. The parallel tables parameters and aliases hold the list, with -1
 * for no parameter. The design menu and the script properties both edit these tables,
 * chooseSnapshot reads them to compute offsets, and writeControl saves them as names rather than
 * indices.
 */
#include "gui/controls/AM_View_SnapshotDial.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewControlText.h"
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
#include <string>

using namespace AM_ValueControlKit;
using AM_ControlText::boundedText;

namespace
{
const int32_t kContinuousTypes[] = {k_continuous};
const int32_t kMeterTypes[] = {k_meter};
const AM_PortDesc kPorts[] = {{0, "SnapshotDial Value", 1, kContinuousTypes}, {1, "Snapshot Meter", 1, kMeterTypes}};
// Both name tables follow the order of the ColourSlot and GraphicSlot enums, because draw fetches
// by those indices. The constructor passes the lengths 3 and 7 as plain numbers, so a new slot has
// to be added in all three places.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"SnapshotDialBackground", "SnapshotDialValue", "SelectCirc",
                                                  "DialCirc", "DialHighlite", "DialDownlite", "DialMeter"};
constexpr double kPi = 3.14159265358979323846;
constexpr int kControlsMask = 0x800;
constexpr int kNameCapacity = 16; // module and parameter names of the list entries: up to 15 characters
constexpr uint32_t kNotOfferedFlags = 0x100; // parameters the "add" menu leaves out
constexpr int kAliasChoices = 32;           // an entry's parameter and the ones after it offered as its alias
} // namespace

AM_ControlTypeRecord AM_View_SnapshotDial::typeRecord = {"SnapshotDial", 129.0f, 129.0f, 0x1700,
                                                         AM_View_SnapshotDial::create, nullptr, 0};

AM_ViewControl* AM_View_SnapshotDial::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_SnapshotDial(viewMan, bounds);
}

AM_View_SnapshotDial::AM_View_SnapshotDial(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    // The arrays have no initialiser in the class. Index 0 is a valid parameter, so empty entries
    // need -1 instead of zero.
    std::fill(std::begin(parameters), std::end(parameters), -1);
    std::fill(std::begin(aliases), std::end(aliases), -1);
    char text[64];
    AM_STD::sprintv(text, sizeof text, "SnapshotDial %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 2, kPorts, 0, nullptr, 3, kColourSlots, 7, kGraphicSlots, true);
}

AM_View_SnapshotDial::~AM_View_SnapshotDial() = default;

// A null parameter or one without a finite maximum keeps the previous count. The clamp bounds the
// loops in draw and keeps the conversion to int in range.
void AM_View_SnapshotDial::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port == kPortValue && std::isfinite(parameter->maxValue))
        snapshotCount = std::clamp(parameter->maxValue, 0.0f, 4096.0f);
    AM_ViewControl::connectPort(port, parameter);
}

const float* AM_View_SnapshotDial::getPortValue(int port, AM_ViewControl*)
{
    return port == kPortValue ? &position : &meter;
}

// A null value leaves the stored number alone but is still passed on to the base class. Any port
// other than kPortValue lands in meter, matching getPortValue.
void AM_View_SnapshotDial::setParameterValue(int port, const float* value)
{
    if (value)
        (port == kPortValue ? position : meter) = *value;
    AM_ViewControl::setParameterValue(port, value);
}

// Has no outer limit: everything beyond 65 percent of half the width counts as rim, including the
// corners of the bounds. The distance is measured against the width in both directions.
int AM_View_SnapshotDial::positionAt(const AM_Point& point) const
{
    const int n = truncToInt(snapshotCount);
    if (n <= 0 || bounds.width <= 0.0f)
        return -1;
    const double dx = bounds.x + bounds.width * 0.5 - point.x;
    const double dy = bounds.y + bounds.height * 0.5 - point.y;
    if (std::sqrt(dx * dx + dy * dy) / (bounds.width * 0.5) <= 0.65)
        return -1;
    // The angle becomes a fraction of a turn, with position 0 straight above the centre where y is
    // smaller. With n = 8, a point level with the centre on its right gives atan2 = -pi/2 and turn
    // 0.25.
    const double turn = (std::atan2(dx, -dy) + kPi) / (2.0 * kPi);
    // Adding half a step centres each position on its mark, and the modulo folds the last half
    // step back to 0. For n = 8, turn 0.25 gives 2.5 and so position 2, while turn 1.0 gives 8.5,
    // which becomes 8 and then 0.
    return static_cast<int>((turn + 0.5 / n) * n) % n;
}

// Announces an offset for each usable list entry. Choosing the current snapshot again sends
// nothing, so entries added or changed in the meantime take effect only at the next change of
// snapshot. Without an interface the count is 0, so the selection moves but no message goes out.
void AM_View_SnapshotDial::chooseSnapshot(int k)
{
    if (k == selected)
        return;
    selected = k;
    AM_View_Interface* viewInterface = getViewInterface();
    const int count = viewInterface ? viewInterface->getNumParameters(false) : 0;
    for (int i = 0; i < parameterCount; ++i)
    {
        if (parameters[i] < 0)
            continue;
        // Offsets are relative to the entry's own parameter, not to the snapshot chosen before.
        // Parameter 10 with alias 14 has a stride of 4, so k = 3 gives 12 and lands on parameter
        // 22. An alias of -1 gives -11 x k, which passes the next test only for k = 0. The 64-bit
        // product cannot overflow before that test.
        const long long offset = static_cast<long long>(aliases[i] - parameters[i]) * k;
        // Only offsets onto parameters the engine holds (a missing or lower alias re-binds only snapshot 0).
        if (offset < 0 || parameters[i] + offset >= count)
            continue;
        int32_t m = static_cast<int32_t>(offset);
        sendMessage(kControlsMask, AM_Message_PortOffsetChanged, parameters[i], &m);
    }
    invalidate();
}

bool AM_View_SnapshotDial::addSnapshotParameter(int parameterIndex)
{
    if (parameterCount >= kMaxParameters)
        return false;
    parameters[parameterCount] = parameterIndex;
    aliases[parameterCount] = -1;
    ++parameterCount;
    return true;
}

// Returns true only for a press inside the rim, the one case that prepares lastY for mouseDrag.
// The menu and the rim finish their work here and return false.
bool AM_View_SnapshotDial::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (buttons & AM_Input_Secondary)
    {
        showMenu(this, point, kPlayMenu, {toggleItem("AutoSelect", command(kAutoSelect), autoSelect)});
        return false;
    }
    const int k = positionAt(point);
    if (k >= 0)
    {
        chooseSnapshot(k);
        return false;
    }
    lastY = point.y;
    sendValue(kPortValue, &position);
    return true;
}

// Works in steps from the previous event: lastY moves on each time and the travel is added to the
// stored position. The result therefore depends on setValueFromUser having updated position before
// the next event.
void AM_View_SnapshotDial::mouseDrag(const AM_Point& point, uint32_t)
{
    const float d = lastY - point.y;
    lastY = point.y;
    // A count below one holds no whole position: the dial takes eight, as it does for an unset count.
    if (!(snapshotCount >= 1.0f))
    {
        AM_STD::debugPrint("numSnapSots == 0\n");
        snapshotCount = 8.0f;
    }
    // The position is converted to pixels, the travel added, and the sum wrapped into one turn.
    // With 8 snapshots each step is 42 pixels: from position 7.5, which is 315, a drag of 42 gives
    // 357, wraps to 21 and comes back as 0.5. Because floor rounds downwards, a negative sum wraps
    // as well: -42 becomes 294, position 7.
    float f = d + kTurnPixels / snapshotCount * finiteOr(position, 0.0f);
    f -= std::floor(f / kTurnPixels) * kTurnPixels;
    const float p = f / kTurnPixels * snapshotCount;
    if (autoSelect)
        chooseSnapshot(truncToInt(p + 0.5f) % truncToInt(snapshotCount));
    const AM_ControlPort* port = getPort(kPortValue);
    // A port with no parameter at all still takes the value, so the dial turns unconnected. Only a
    // connected parameter that is not usable stops here.
    if (port->parameter && !usableParameter(this, kPortValue))
        return;
    setValueFromUser(kPortValue, &p);
}

// Applies the travel since the last drag event. A release without movement adds zero but sends the
// value once more.
void AM_View_SnapshotDial::mouseUp(const AM_Point& point, uint32_t buttons)
{
    mouseDrag(point, buttons);
}

// Moves the dial itself to the rim position. Unlike a single press, this does not call
// chooseSnapshot.
void AM_View_SnapshotDial::mouseDoubleClick(const AM_Point& point, uint32_t)
{
    const int k = positionAt(point);
    if (k < 0)
        return;
    const float v = static_cast<float>(k);
    setValueFromUser(kPortValue, &v);
}

bool AM_View_SnapshotDial::mouseWheel(const AM_Point&, float, uint32_t)
{
    return true;
}

void AM_View_SnapshotDial::timerTick()
{
    AM_ParameterInfo* parameter = usableParameter(this, kPortMeter);
    AM_View_Interface* viewInterface = getViewInterface();
    const float* v = parameter && viewInterface ? viewInterface->getParameterValue(parameter->index, this) : nullptr;
    // Differences up to 0.01 are dropped to spare updates. The comparison is with the last
    // accepted reading, so slow drift still gets through once it adds up. A NaN reading fails the
    // test and is ignored.
    if (v && std::fabs(*v - meter) > 0.01f)
        setParameterValue(kPortMeter, v);
}

// Paints from back to front, so the order of the blocks is the stacking order. The dial graphics
// receive a fraction of a turn: position 2 of 8 is drawn at 0.25. Empty slots are skipped.
void AM_View_SnapshotDial::draw(AM_Context* context)
{
    if (!context)
        return;
    // Used only as a divisor, so a count of zero must not reach it. The loops use the whole-number
    // count instead and then draw nothing.
    const float n = snapshotCount > 0.0f ? snapshotCount : 1.0f;
    const int count = std::min(truncToInt(snapshotCount), 4096);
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
        context->frameRect(AM_Rect{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
    if (AM_Graphic* select = getGraphic(kGraphicSelectCirc))
        for (int i = 0; i < count; ++i)
            select->drawPlain(context, bounds, static_cast<float>(i) / n);
    if (AM_Graphic* highlite = getGraphic(kGraphicHighlite))
        for (int i = 0; i < count; ++i)
            if (i != selected)
                highlite->drawPlain(context, bounds, static_cast<float>(i) / n);
    if (AM_Graphic* meterGraphic = getGraphic(kGraphicMeter))
        meterGraphic->drawPlain(context, bounds, finiteOr(meter, 0.0f) / n);
    if (AM_Graphic* downlite = getGraphic(kGraphicDownlite))
        downlite->drawPlain(context, bounds, static_cast<float>(selected) / n);
    if (AM_Graphic* dial = getGraphic(kGraphicDialCirc))
        dial->drawPlain(context, bounds, finiteOr(position, 0.0f) / n);
}

// Builds a flat list in which level gives the nesting and submenu marks a heading, so children
// must directly follow their heading. Each item carries a command and a value, which
// handleMenuCommand reads back.
std::vector<AM_ValueMenuItem> AM_View_SnapshotDial::buildDesignItems()
{
    std::vector<AM_ValueMenuItem> items{menuItem("-", 0)};
    auto add = [&items](AM_ValueMenuItem item, uint8_t level, bool submenu = false) {
        item.level = level;
        item.submenu = submenu;
        items.push_back(item);
    };
    AM_View_Interface* viewInterface = getViewInterface();
    const int count = viewInterface ? viewInterface->getNumParameters(false) : 0;
    auto longName = [viewInterface](int index) -> std::string {
        const AM_ParameterInfo* p = viewInterface ? viewInterface->getParameterInfo(index, false) : nullptr;
        return p ? boundedText(p->longName) : std::string("?");
    };

    add(menuItem("add SnapShotParam", 0), 0, true);
    const int modules = viewInterface ? viewInterface->getNumModules() : 0;
    for (int m = 0; m < modules; ++m)
    {
        const AM_ViewModuleInfo* module = viewInterface->getModuleInfoByID(m);
        add(menuItem(module ? boundedText(module->longName).c_str() : "", 0), 1, true);
        for (int i = 0; i < count; ++i)
        {
            const AM_ParameterInfo* p = viewInterface->getParameterInfo(i, false);
            if (p && p->moduleIndex == m && !(p->flags & kNotOfferedFlags))
                add(menuItem(boundedText(p->longName).c_str(), command(kAddParameter), false, p->index), 2);
        }
    }
    if (parameterCount <= 0)
        return items;

    add(menuItem("remove SnapShotParam", 0), 0, true);
    for (int i = 0; i < parameterCount; ++i)
        add(menuItem(longName(parameters[i]).c_str(), command(kRemoveParameter), false, i), 1);
    add(menuItem("set AliasParam", 0), 0, true);
    for (int i = 0; i < parameterCount; ++i)
    {
        add(menuItem(longName(parameters[i]).c_str(), 0), 1, true);
        // The alias lies among the parameters from the entry's own on.
        const int first = parameters[i];
        // Offers at most 32 candidates and stops at the end of the engine's table. For an
        // unresolved entry first is -1 and end equals it, which leaves the submenu empty.
        const int end = first < 0 ? first : std::min(count, first + kAliasChoices);
        // The entry number travels in the command because the item's value already holds the
        // parameter index. Entry 2 uses command 5, which handleMenuCommand turns back into 2 by
        // subtracting kFirstAlias.
        const uint32_t choose = command(kFirstAlias + static_cast<uint32_t>(i));
        for (int index = first; index < end; ++index)
            add(menuItem(longName(index).c_str(), choose, index == aliases[i], index), 2);
    }
    return items;
}

void AM_View_SnapshotDial::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, buildDesignItems());
}

bool AM_View_SnapshotDial::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    if (menuId == kPlayMenu && item == command(kAutoSelect))
    {
        autoSelect = !autoSelect;
        return true;
    }
    // The low 16 bits must be 5 and the high 16 bits hold the command number. An item whose value
    // cannot be recovered falls through to the base class.
    if (menuId == kDesignMenu && (item & 0xffff) == 5)
    {
        const uint32_t high = item >> 16;
        int64_t value = 0;
        if (high >= 1 && chosenItem(this, itemIndex, item, &value, nullptr))
        {
            if (high == kAddParameter)
                addSnapshotParameter(static_cast<int>(value));
            else if (high == kRemoveParameter && value >= 0 && value < parameterCount)
            {
                // The last entry takes the removed one's place.
                parameters[value] = parameters[parameterCount - 1];
                aliases[value] = aliases[parameterCount - 1];
                parameters[parameterCount - 1] = aliases[parameterCount - 1] = -1;
                --parameterCount;
            }
            else if (high >= kFirstAlias && high - kFirstAlias < static_cast<uint32_t>(parameterCount))
                aliases[high - kFirstAlias] = static_cast<int32_t>(value);
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// Fills one slot from text of the form module:parameter, split at the first colon. Text without a
// colon changes nothing.
void AM_View_SnapshotDial::setEntry(int32_t* list, int id, const char* valueText)
{
    if (id < 0 || id >= kMaxParameters || !valueText)
        return;
    char moduleName[kNameCapacity] = {};
    char parameterName[kNameCapacity] = {};
    const char* colon = std::strchr(valueText, ':');
    if (!colon)
        return;
    // Longer names are cut to 15 characters. The zeroed buffers supply the terminator that memcpy
    // does not write.
    const size_t moduleLength = std::min(static_cast<size_t>(colon - valueText), sizeof moduleName - 1);
    std::memcpy(moduleName, valueText, moduleLength);
    const size_t parameterLength = std::min(std::strlen(colon + 1), sizeof parameterName - 1);
    std::memcpy(parameterName, colon + 1, parameterLength);
    AM_View_Interface* viewInterface = getViewInterface();
    AM_ParameterInfo* parameter = viewInterface ? viewInterface->findParameter(moduleName, parameterName) : nullptr;
    // A name that is not found stores -1 but still counts below, so later ids keep their slots.
    // Setting only id 5 gives a count of 6 with five empty entries, which chooseSnapshot skips.
    list[id] = parameter ? parameter->index : -1;
    if (list == parameters)
        parameterCount = std::max(parameterCount, id + 1);
}

// The base class sees each property, including the two already handled here.
void AM_View_SnapshotDial::setProperty(const char* propertyName, int id, const char* valueText)
{
    if (propertyName && std::strcmp(propertyName, "s_parameter") == 0)
        setEntry(parameters, id, valueText);
    else if (propertyName && std::strcmp(propertyName, "s_offset") == 0)
        setEntry(aliases, id, valueText);
    AM_ViewControl::setProperty(propertyName, id, valueText);
}

// Writes the list in the form setEntry reads. Entries that cannot be named are left out, alias
// included, while the others keep their index as id.
void AM_View_SnapshotDial::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!file || !viewInterface)
        return;
    const auto names = [&](int index, char* out, int capacity) {
        AM_ParameterInfo* p = viewInterface->getParameterInfo(index, false);
        AM_ViewModuleInfo* m = p ? viewInterface->getModuleInfoByID(p->moduleIndex) : nullptr;
        if (!p || !m)
            return false;
        // The parameter's short name is a fixed-size array that may fill up without a terminator,
        // so it is copied into a buffer one byte longer before formatting.
        char shortName[sizeof p->shortName + 1] = {};
        std::memcpy(shortName, p->shortName, sizeof p->shortName);
        AM_STD::sprintv(out, capacity, "%s:%s", m->shortName, shortName);
        return true;
    };
    char text[64];
    for (int i = 0; i < parameterCount; ++i)
    {
        if (!names(parameters[i], text, sizeof text))
            continue;
        AM_ScriptWriter::writeProperty(file, getName(), "s_parameter", i, text);
        if (aliases[i] > 0 && names(aliases[i], text, sizeof text))
            AM_ScriptWriter::writeProperty(file, getName(), "s_offset", i, text);
    }
}
