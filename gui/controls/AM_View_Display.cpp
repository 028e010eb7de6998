/*
 * Shows one bound value as an entry name, a parameter's name or a graphic, and lets the user
 * change it by click, wheel, drag or menu. Connecting the first port caches the range and one name
 * per value, and drawing, stepping and the entry menu then work from that cache. A choice made by
 * the user goes through setValueFromUser, while setParameterValue stores the incoming value and
 * moves an attached pane to the matching layer. Menus are built as plain item lists and handed to
 * a services object; the choice comes back later as a packed number in handleMenuCommand. The
 * second port is a meter polled in the timer tick, and it replaces the value in the graphic while
 * bound.
 */
#include "gui/controls/AM_View_Display.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The first port takes two kinds of parameter, and isIntegerPort and isReferencePort decide which
// behaviour applies: an integer steps and has entry names, a reference holds the index of another
// parameter or -1.
const int32_t kIntegerTypes[] = {k_integer, k_parameterReference};
const int32_t kMeterTypes[] = {k_meter};
const AM_PortDesc kPorts[] = {
    {0, "integer", 2, kIntegerTypes},
    {1, "meter", 1, kMeterTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"DisplayBackground", "DisplayValue"};

// This and kModuleInMenu share a number but are tested on different words: this one on a
// parameter's flags, the other on a module's flags, whose low byte holds the menu group.
constexpr uint32_t kHiddenParameter = 0x100;
constexpr uint32_t kModuleInMenu = 0x100;
// The learn commands travel in the upper 16 bits of a menu item with kLearnGroup in the lower 16.
// The design menu uses the same group with 1 and 2, so handleMenuCommand has to look at the menu
// id as well.
constexpr uint32_t kLearnStart = 200;
constexpr uint32_t kLearnStop = 201;

AM_DisplayServices defaultServices;
// Shared by all displays and not owned: whoever installs an object must keep it alive until
// another one, or null, is set.
AM_DisplayServices* installedServices = nullptr;

// Text goes through "%s" so that a percent sign in a name is printed and not taken as a format. An
// item with submenu set opens a menu for the items of level + 1 that follow it.
AM_DisplayMenuItem menuItem(const char* text, uint32_t command, bool checked = false, uint8_t level = 0,
                            bool submenu = false)
{
    AM_DisplayMenuItem item{};
    AM_STD::sprintv(item.text, sizeof item.text, "%s", text ? text : "");
    item.command = command;
    item.checked = checked;
    item.submenu = submenu;
    item.level = level;
    return item;
}

using AM_ValueControlKit::truncated;

void copyName(char* target, int capacity, const char* source)
{
    AM_STD::sprintv(target, capacity, "%s", source ? source : "");
}
} // namespace

AM_ControlTypeRecord AM_View_Display::typeRecord = {"Display", 64.0f, 12.0f, 0x1100, AM_View_Display::create,
                                                    nullptr, 0};

namespace
{
// Without installed services the display asks its editor: the editor's menu model (the choice reaches
// handleMenuCommand when the user makes it), MIDI learn and the "Display" text preferences.
class HostDisplay final : public AM_DisplayServices
{
public:
    explicit HostDisplay(AM_ViewControlHost* host_) : host(host_) {}
    // Turns the flat list into nested host menus. submenuAt[n] is the menu that items of level n
    // join; level 0 stays at 0, the top menu. A submenu at level 0 stores its id in submenuAt[1],
    // so level 1 items land in it until the next level 0 submenu replaces that id. Order in the
    // list therefore decides where an item ends up.
    bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId,
                  const std::vector<AM_DisplayMenuItem>& items) override
    {
        host->beginMenu(control, point, menuId);
        int submenuAt[256] = {};
        for (const AM_DisplayMenuItem& item : items)
        {
            const int parent = submenuAt[item.level];
            // The length is bounded by the array, so a text that fills it without a terminator is
            // not read past its end.
            const std::string label(item.text, strnlen(item.text, sizeof item.text));
            if (item.submenu)
            {
                const int made = host->addSubMenu(parent, label.c_str(), 0);
                // Keeps the write at level + 1 inside the 256 slots.
                if (item.level < 255)
                    submenuAt[item.level + 1] = made;
                continue;
            }
            // A label of "-" gets a flag of its own, and its checked state is ignored.
            const uint32_t flags = label == "-" ? 0x80000u : (item.checked ? 0x20000u | 0x40000u : 0u);
            host->addMenuItem(parent, item.command, label.c_str(), 0, flags, nullptr);
        }
        return host->showMenu();
    }
    void startMidiLearn(int parameterIndex) override { host->startMidiLearn(parameterIndex); }
    void stopMidiLearn(int parameterIndex) override { host->stopMidiLearn(parameterIndex); }
    // What a preference holds is outside input: kept to the values the drawing takes.
    void readTextSettings(AM_DisplayTextSettings& settings) override
    {
        settings.alignment = std::clamp(host->getIntPreference("Display", "displayTextAlignment", 0, 1), 0, 2);
        settings.verticalAlignment = std::clamp(host->getIntPreference("Display", "displayTextVAlignment", 0, 1), 0, 2);
        const float size = host->getFloatPreference("Display", "displayTextSize", 0, 9.0f);
        // Finiteness is tested before clamping because a NaN compares false with both limits and
        // would come out of std::clamp unchanged. An infinite size thus gives 9, not the limit of
        // 100.
        settings.size = std::isfinite(size) ? std::clamp(size, 1.0f, 100.0f) : 9.0f;
        const float offset = host->getFloatPreference("Display", "displayTextVOffset", 0, -2.0f);
        settings.verticalOffset = std::isfinite(offset) ? std::clamp(offset, -20.0f, 20.0f) : -2.0f;
    }

private:
    // Not owned. A HostDisplay is built on the stack for a single call, so it must not be kept by
    // anything that outlives that call.
    AM_ViewControlHost* host;
};
} // namespace

AM_ViewControl* AM_View_Display::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Display(viewMan, bounds);
}

// Null goes back to asking the editor. Clicks and menu commands look the object up each time, but
// the text settings are read once in the constructor, so displays that already exist keep theirs.
void AM_View_Display::setServices(AM_DisplayServices* services)
{
    installedServices = services;
}

// With nothing installed this hands out the shared default object, whereas the constructor,
// mouseDown and handleMenuCommand build a HostDisplay for themselves.
AM_DisplayServices* AM_View_Display::displayServices()
{
    return installedServices ? installedServices : &defaultServices;
}

AM_View_Display::AM_View_Display(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "Display %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    // The counts 2, 3 and 2 must match the lengths of kPorts, kColourSlots and kGraphicSlots;
    // change them together.
    setup(0, 2, kPorts, 0, nullptr, 3, kColourSlots, 2, kGraphicSlots, false);
    usesGestures = true;
    HostDisplay hostDisplay(services());
    (installedServices ? installedServices : &hostDisplay)->readTextSettings(text);
}

AM_View_Display::~AM_View_Display() = default;

// Code that uses clientPane, such as followPane and handleMenuCommand, tests it only for null, so
// clearing it here is what keeps them off a deleted pane. The base class still gets the message.
void AM_View_Display::receiveMessage(AM_Object* sender, int message, int messageValue, void* data)
{
    // The pane is not owned: forget it before it is gone.
    if (message == AM_Message_ControlDeleted && sender && sender == static_cast<AM_Object*>(clientPane))
        clientPane = nullptr;
    AM_ViewControl::receiveMessage(sender, message, messageValue, data);
}

// False while the ports are not set up or nothing is bound, so an unconnected display counts as
// neither integer nor reference and a click on it does nothing.
bool AM_View_Display::isIntegerPort() const
{
    const AM_ControlPort* port = ports ? &ports[kPortInteger] : nullptr;
    return port && port->parameter && port->parameter->baseType() == k_integer;
}

bool AM_View_Display::isReferencePort() const
{
    const AM_ControlPort* port = ports ? &ports[kPortInteger] : nullptr;
    return port && port->parameter && port->parameter->baseType() == k_parameterReference;
}

// Null for an index outside the names, or when there are none; copyName turns that null into an
// empty text.
const char* AM_View_Display::getEntryName(int k) const
{
    return entryNames && k >= 0 && k < entryCount ? entryNames[k] : nullptr;
}

// Builds this class's caches first and calls the base class last, also for a null or refused
// parameter. The old names are dropped on any change of the first port, so a display rebound to a
// reference cannot go on showing the entries of the former integer.
void AM_View_Display::connectPort(int port, AM_ParameterInfo* parameter)
{
    const AM_PortDesc* desc = getPortDesc(port);
    const bool accepted = parameter && desc && desc->accepts(parameter->type);
    if (port == kPortInteger)
    {
        entryNames.reset();
        entryCount = 0;
        if (accepted && parameter->baseType() == k_integer)
        {
            minimum = parameter->minValue;
            maximum = parameter->maxValue;
            defaultValue = parameter->defaultValue;
            // The range comes from the engine: an absurd one gets no more than kMaxEntries names.
            const float span = maximum - minimum;
            // Both ends count: a range of 0 to 3 has span 3 and gets 4 names. The span is limited
            // while still a float, since converting a float too large for an int is undefined. A
            // reversed or non-finite range gives 0 and leaves entryNames null.
            const int count = std::isfinite(span) && span >= 0.0f
                                  ? static_cast<int>(std::min(span, static_cast<float>(kMaxEntries - 1))) + 1
                                  : 0;
            if (count > 0)
            {
                entryNames = std::make_unique<char[][kNameSize]>(static_cast<size_t>(count));
                entryCount = count;
                AM_View_Interface* vi = getViewInterface();
                for (int i = 0; i < count; ++i)
                {
                    // Cleared for each entry, so without an interface the name is simply empty.
                    // The texts are a snapshot taken on connecting; drawing does not ask again.
                    char buffer[AM_View_Interface::kTextSize] = {};
                    const float v = minimum + static_cast<float>(i);
                    if (vi)
                        vi->getParameterText(parameter->index, &v, buffer, sizeof buffer);
                    copyName(entryNames[i], kNameSize, buffer);
                }
                // Applied after the engine's texts so that script names win, whether they were set
                // before or after connecting.
                applyOwnEntryNames();
            }
        }
    }
    else if (port == kPortMeter && accepted)
    {
        // The meter has its own range and starts at 0 until the first timer tick reads it; without
        // the timer it would stay there.
        meterMinimum = parameter->minValue;
        meterMaximum = parameter->maxValue;
        meterValue = 0.0f;
        setTimerActive(true);
    }
    AM_ViewControl::connectPort(port, parameter);
}

// The key is the entry's index, not its value: with a minimum of 5, index 0 names the value 5. The
// name is kept in ownEntryNames as well as applied, so it survives reconnecting and can be written
// back to the script.
void AM_View_Display::setOwnEntryName(int k, const char* name)
{
    // Script text is outside input: an index past what a display keeps, or no text, names nothing.
    if (k < 0 || k >= kMaxEntries || !name)
        return;
    // Cut to the entry size before storing, so the kept, shown and written names agree.
    char kept[kNameSize];
    AM_Utf8::copyBounded(kept, sizeof kept, name);
    ownEntryNames[k] = kept;
    applyOwnEntryNames();
    invalidate();
}

// Names beyond the current range are skipped but stay in the map, ready for a later connection
// with more entries. Negative keys cannot occur because setOwnEntryName refuses them.
void AM_View_Display::applyOwnEntryNames()
{
    if (!entryNames)
        return;
    for (const auto& [k, name] : ownEntryNames)
        if (k < entryCount)
            AM_Utf8::copyBounded(entryNames[k], kNameSize, name.c_str());
}

void AM_View_Display::followPane(float v)
{
    if (!clientPane)
        return;
    // Adding 0.5 picks the nearest layer: with minimum 1, a value of 2.9999 gives 2.4999 and so
    // layer 2, the same as 3 does.
    const float position = v - minimum + 0.5f;
    if (!std::isfinite(position))
        return;
    const int k = truncated(position);
    // The current layer is not selected again, and a value without a matching layer leaves the
    // pane as it is.
    if (k >= 0 && k < clientPane->getNumLayers() && k != clientPane->getCurrentLayer())
        clientPane->selectLayer(k);
}

// Only the first port's value is stored; a null or a meter value leaves it alone. The pane is then
// matched against the stored value, whichever port the call was for.
void AM_View_Display::setParameterValue(int port, const float* newValue)
{
    if (port == kPortInteger && newValue)
        value = *newValue;
    AM_ViewControl::setParameterValue(port, newValue);
    followPane(value);
}

// The base class handles the change first, so the early returns below skip only the published
// label and text, not the change itself.
void AM_View_Display::setValueFromUser(int port, const float* newValue)
{
    AM_ViewControl::setValueFromUser(port, newValue);
    const AM_ControlPort* record = getPort(kPortInteger);
    if (port != kPortInteger || !newValue || !record || !record->parameter)
        return;
    AM_ValueDisplayRecord* display = valueDisplayFor(kPortInteger);
    if (!display)
        return;
    const AM_ParameterInfo* parameter = record->parameter;
    // One byte longer than the source and zeroed, so a name that fills its whole array still ends
    // with a terminator. The other module and parameter names are copied in the same way.
    char longName[sizeof parameter->longName + 1] = {};
    std::memcpy(longName, parameter->longName, sizeof parameter->longName);
    copyName(display->label, AM_ValueDisplayRecord::kTextSize, longName);
    if (entryNames)
    {
        // Entry names are looked up by distance from the minimum: with minimum 1, the value 3 is
        // entry 2. Without names the plain number is published.
        const char* entry = getEntryName(truncated(*newValue - parameter->minValue, -1));
        copyName(display->text, AM_ValueDisplayRecord::kTextSize, entry);
    }
    else
        AM_STD::sprintv(display->text, AM_ValueDisplayRecord::kTextSize, "%d", truncated(*newValue));
    services()->publishValueDisplay(0, true);
}

// Goes to the next whole value and wraps: in a range of 0 to 3, 3 becomes 4, which is over the
// maximum, and so 0. The wheel, in contrast, stops at the ends.
void AM_View_Display::step()
{
    float next = static_cast<float>(truncated(value)) + 1.0f;
    if (next > maximum)
        next = minimum;
    setValueFromUser(kPortInteger, &next);
}

void AM_View_Display::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (isIntegerPort() && iterate)
        step();
}

// The secondary button opens the learn menu for integers only. The primary button steps in iterate
// mode and otherwise opens the entry or target menu. True is returned only after a step; opening a
// menu returns false, as the choice arrives separately in handleMenuCommand.
bool AM_View_Display::mouseDown(const AM_Point& point, uint32_t buttons)
{
    HostDisplay hostDisplay(services());
    AM_DisplayServices* menus = installedServices ? installedServices : &hostDisplay;
    if (buttons & AM_Input_Secondary)
    {
        if (isIntegerPort())
            menus->showMenu(this, point, 0, buildLearnMenu());
        return false;
    }
    if (isIntegerPort())
    {
        if (!iterate)
        {
            menus->showMenu(this, point, 0, buildEntryMenu());
            return false;
        }
        step();
        return true;
    }
    if (isReferencePort())
        menus->showMenu(this, point, 0, buildTargetMenu());
    return false;
}

// Copies this display's value to the neighbour under the pointer, so dragging across a row of
// equal controls paints them all with it. The neighbour must have the same parent.
void AM_View_Display::mouseDrag(const AM_Point& point, uint32_t)
{
    if (!iterate)
        return;
    AM_ViewControl* parent = getParentControl();
    if (!parent)
        return;
    AM_ViewControl* under = parent->getControlInPoint(point, false);
    if (!under || under == this || under->getParentControl() != parent)
        return;
    const AM_Rect& other = under->getBounds();
    // Likeness is judged by exact width and height alone; the value goes to the neighbour's port
    // with the number of kPortInteger.
    if (other.width == bounds.width && other.height == bounds.height)
        under->setValueFromUser(kPortInteger, &value);
}

bool AM_View_Display::mouseWheel(const AM_Point& point, float delta, uint32_t buttons)
{
    if (isReferencePort())
        return true; // the wheel steps integers only; a parameter target is chosen from the menu
    if (!isIntegerPort())
        return AM_ViewControl::mouseWheel(point, delta, buttons);
    // One event moves at most one step: 3.0 becomes 1, while 0.4 is cut to 0 and does not step. A
    // non-finite delta counts as 0.
    const int d = std::isfinite(delta) ? static_cast<int>(std::clamp(delta, -1.0f, 1.0f)) : 0;
    // The upper limit is raised to at least the lower one because std::clamp is undefined when its
    // limits are reversed.
    const int n = std::clamp(truncated(value) + d, truncated(minimum), std::max(truncated(minimum), truncated(maximum)));
    const float next = static_cast<float>(n);
    if (next != value)
        setValueFromUser(kPortInteger, &next);
    return true;
}

void AM_View_Display::timerTick()
{
    // A hidden display does not read its meter; the first tick after it becomes visible picks up
    // the current value.
    if (!isVisible(true))
        return;
    const AM_ControlPort* port = getPort(kPortMeter);
    if (!port || !port->isBound())
        return;
    const float* read = AM_ViewControl::getPortValue(kPortMeter, this);
    // Redraws only when the reading has changed, so a steady meter costs no drawing.
    if (read && *read != meterValue)
    {
        meterValue = *read;
        invalidate();
    }
}

// Each command packs the entry index above the group: entry 2 is (2 << 16) + kEntryGroup, and
// handleMenuCommand shifts it back and adds the minimum. With minimum 1 and value 3, entry 2 is
// the checked one.
void AM_View_Display::addEntryItems(std::vector<AM_DisplayMenuItem>& menu)
{
    if (!entryNames)
        return;
    const int first = truncated(minimum);
    // first - 1 lies below the number of the first entry, so it matches none of them.
    const int current = truncated(value, first - 1);
    for (int k = 0; k < entryCount; ++k)
        menu.push_back(menuItem(entryNames[k], (static_cast<uint32_t>(k) << 16) + kEntryGroup, first + k == current));
}

std::vector<AM_DisplayMenuItem> AM_View_Display::buildEntryMenu()
{
    std::vector<AM_DisplayMenuItem> menu;
    addEntryItems(menu);
    return menu;
}

std::vector<AM_DisplayMenuItem> AM_View_Display::buildLearnMenu()
{
    std::vector<AM_DisplayMenuItem> menu;
    // In iterate mode the primary button steps and opens no menu, so the entries are offered here
    // instead.
    if (iterate)
    {
        addEntryItems(menu);
        menu.push_back(menuItem("-", 0));
    }
    menu.push_back(menuItem("MidiLearn", (kLearnStart << 16) + kLearnGroup));
    menu.push_back(menuItem("MidiUnLearn", (kLearnStop << 16) + kLearnGroup));
    return menu;
}

// Lists "none", then for each module group a separator and one submenu per module with the
// parameters that can be chosen. The resulting value of the port is the parameter's index, or -1
// for "none".
std::vector<AM_DisplayMenuItem> AM_View_Display::buildTargetMenu()
{
    std::vector<AM_DisplayMenuItem> menu;
    menu.push_back(menuItem("none", (kNoTarget << 16) + kEntryGroup, value == -1.0f));
    AM_View_Interface* vi = getViewInterface();
    if (!vi)
        return menu;
    // Starts at -1 so that without modules the group loop does not run. The group is the low byte
    // of the module's flags.
    int highestGroup = -1;
    const int modules = vi->getNumModules();
    for (int m = 0; m < modules; ++m)
        if (const AM_ViewModuleInfo* module = vi->getModuleInfoByID(m))
            highestGroup = std::max(highestGroup, static_cast<int>(module->flags & 0xff));
    // Indices stop below kNoTarget, so no parameter can have the same command as "none".
    const int count = std::min(vi->getNumParameters(false), static_cast<int>(kNoTarget));
    const int current = truncated(value, -1);
    // Modules in the order their first parameter appears; each gets one submenu even if its parameters are not
    // contiguous.
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
    {
        const AM_ParameterInfo* p = vi->getParameterInfo(i, false);
        if (p && std::find(order.begin(), order.end(), p->moduleIndex) == order.end())
            order.push_back(p->moduleIndex);
    }
    for (int group = 0; group <= highestGroup; ++group)
    {
        menu.push_back(menuItem("-", 0));
        for (int moduleIndex : order)
        {
            const AM_ViewModuleInfo* module = vi->getModuleInfoByID(moduleIndex);
            if (!module || !(module->flags & kModuleInMenu) || static_cast<int>(module->flags & 0xff) != group)
                continue;
            char moduleName[sizeof module->longName + 1] = {};
            std::memcpy(moduleName, module->longName, sizeof module->longName);
            // The module's parameters must follow directly at level 1, because showMenu puts them
            // into the submenu opened last.
            menu.push_back(menuItem(moduleName, 0, false, 0, true));
            for (int i = 0; i < count; ++i)
            {
                const AM_ParameterInfo* p = vi->getParameterInfo(i, false);
                // Only continuous parameters that are not hidden can be targets. A module without
                // one still gets its submenu, then empty.
                if (!p || p->moduleIndex != moduleIndex || p->baseType() != k_continuous || (p->flags & kHiddenParameter))
                    continue;
                char longName[sizeof p->longName + 1] = {};
                std::memcpy(longName, p->longName, sizeof p->longName);
                menu.push_back(menuItem(longName, (static_cast<uint32_t>(i) << 16) + kEntryGroup, i == current, 1));
            }
        }
    }
    return menu;
}

std::vector<AM_ValueMenuItem> AM_View_Display::buildDesignItems()
{
    using AM_ValueControlKit::toggleItem;
    // A placeholder that marks the position: buildContextMenu recognises it by its submenu flag
    // and puts the real list of panes there.
    AM_ValueMenuItem attach = AM_ValueControlKit::menuItem("Attach Pane", 0);
    attach.submenu = true;
    return {AM_ValueControlKit::menuItem("-", 0), attach, AM_ValueControlKit::menuItem("-", 0),
            toggleItem("iterate", (1u << 16) + kLearnGroup, iterate),
            toggleItem("invisible Default", (2u << 16) + kLearnGroup, invisibleDefault)};
}

// Decodes a choice by menu id, group (lower 16 bits) and number (upper 16 bits). Item index 0 is
// taken as no choice, and what is not handled here goes to the base class.
bool AM_View_Display::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    const uint32_t group = item & 0xffff;
    const uint32_t high = item >> 16;
    if (menuId == 0 && group == kLearnGroup)
    {
        const AM_ControlPort* port = getPort(kPortInteger);
        if (port && port->parameter)
        {
            HostDisplay hostDisplay(services());
            AM_DisplayServices* learn = installedServices ? installedServices : &hostDisplay;
            if (high == kLearnStart)
                learn->startMidiLearn(port->parameter->index);
            else if (high == kLearnStop)
                learn->stopMidiLearn(port->parameter->index);
        }
        // The base class sees learn commands too, after the learn request has been passed on.
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    }
    if (menuId == 0 && group == kEntryGroup)
    {
        // For an integer the number is an entry index: index 2 with minimum 1 gives 3. For a
        // reference it is the parameter index itself, and kNoTarget or above becomes -1.
        float x = static_cast<float>(high);
        if (isIntegerPort())
            x += minimum;
        else if (isReferencePort() && high >= kNoTarget)
            x = -1.0f;
        if (x != value)
            setValueFromUser(kPortInteger, &x);
        // Done even if the value did not change, so choosing the checked entry again brings back
        // its layer after the pane was switched by other means.
        if (clientPane && static_cast<int>(high) < clientPane->getNumLayers() &&
            static_cast<int>(high) != clientPane->getCurrentLayer())
            clientPane->selectLayer(static_cast<int>(high));
        return true;
    }
    if (menuId == kDesignMenu)
    {
        if (group == kLearnGroup && (high == 1 || high == 2))
        {
            if (high == 1)
                iterate = !iterate;
            else
                invisibleDefault = !invisibleDefault;
            invalidate();
            return true;
        }
        // The offered pane travels as the item's data.
        if (group == kPaneGroup)
        {
            const void* data = nullptr;
            // The cast back from void* is valid only if the pointer was stored as an
            // AM_ViewControl pointer, so the offering side has to keep to that type.
            if (AM_ValueControlKit::chosenItem(this, itemIndex, item, nullptr, &data))
                setClientPane(static_cast<AM_ViewControl*>(const_cast<void*>(data)));
            invalidate();
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Display::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::beginDesignMenu(this, point, open, {});
    for (const AM_ValueMenuItem& item : buildDesignItems())
    {
        // "Attach Pane": every container with two or more layers offers itself, the current client pane checked.
        if (item.submenu)
            AM_ValueControlKit::attachMenu(this, item.text, AM_Message_OfferLayerTarget, clientPane);
        else
            AM_ValueControlKit::appendMenuItems(this, {item});
    }
    AM_ValueControlKit::endDesignMenu(this, open);
}

// Leaves an empty text whenever nothing can be named, and draw then skips the text. Entry names
// come first; a reference shows "none" for -1, else the module's short name and the parameter's
// long name, as in "short: long".
void AM_View_Display::getShownText(char* out, int capacity)
{
    if (!out || capacity < 1)
        return;
    out[0] = 0;
    if (entryNames)
    {
        copyName(out, capacity, getEntryName(truncated(value - minimum, -1)));
        return;
    }
    if (!isReferencePort())
        return;
    if (value == -1.0f)
    {
        copyName(out, capacity, "none");
        return;
    }
    AM_View_Interface* vi = getViewInterface();
    if (!vi || !std::isfinite(value))
        return;
    // The stored index may have no parameter behind it; target and module are then null and the
    // text stays empty.
    const AM_ParameterInfo* target = vi->getParameterInfo(truncated(value, -1), false);
    const AM_ViewModuleInfo* module = target ? vi->getModuleInfoByID(target->moduleIndex) : nullptr;
    if (!module)
        return;
    char shortName[sizeof module->shortName + 1] = {};
    std::memcpy(shortName, module->shortName, sizeof module->shortName);
    char longName[sizeof target->longName + 1] = {};
    std::memcpy(longName, target->longName, sizeof target->longName);
    AM_STD::sprintv(out, capacity, "%s: %s", shortName, longName);
}

// Paints back to front: background graphic, background colour, border, then either the value
// graphic or the text. A colour that covers fully therefore hides the background graphic.
void AM_View_Display::draw(AM_Context* context)
{
    if (!context)
        return;
    if (invisibleDefault && value == defaultValue)
        return;
    context->setFontSize(text.size);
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
        // The half pixel inset runs the line through the middle of the edge pixels: with x 10 and
        // width 40 it goes from 10.5 to 49.5, so a line one pixel wide stays inside the bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
    if (AM_Graphic* graphic = getGraphic(kGraphicValue))
    {
        const AM_ControlPort* meter = getPort(kPortMeter);
        // A bound meter takes over both the range and the value of the graphic.
        const bool metered = meter && meter->isBound();
        const float low = metered ? meterMinimum : minimum;
        const float range = (metered ? meterMaximum : maximum) - low;
        // The position within the range: 3 in a range of 1 to 5 gives (3 - 1) / 4 = 0.5. An empty
        // range gives 0 instead of dividing by zero. The result is not limited to 0 to 1 here.
        const float fraction = range != 0.0f ? ((metered ? meterValue : value) - low) / range : 0.0f;
        graphic->drawPlain(context, bounds, std::isfinite(fraction) ? fraction : 0.0f);
        return;
    }
    char shown[AM_View_Interface::kTextSize];
    getShownText(shown, sizeof shown);
    if (!shown[0])
        return;
    if (AM_Colour* colour = getColour(kColourText))
        context->setPaint(colour);
    else
        context->setColour(0.0f, 0.0f, 0.0f, 1.0f);
    // The offset moves the top edge and the height makes up for it, so the bottom edge stays put:
    // -2 starts the text area 2 higher and makes it 2 taller.
    const AM_Rect rect{bounds.x, bounds.y + text.verticalOffset, bounds.width, bounds.height - text.verticalOffset};
    context->drawText(shown, rect, text.alignment, text.verticalAlignment);
}

// Copies settings only; the value, the port connections and the client pane stay the other
// display's own. A control of another type is left untouched.
void AM_View_Display::copySettingsTo(AM_ViewControl* other)
{
    AM_View_Display* display = dynamic_cast<AM_View_Display*>(other);
    if (!display)
        return;
    display->iterate = iterate;
    display->invisibleDefault = invisibleDefault;
    display->text = text;
    display->ownEntryNames = ownEntryNames;
    // The map alone changes nothing on screen; a display that is already connected needs the names
    // written into its entries.
    display->applyOwnEntryNames();
}

// The switches are written only when on, because setProperty turns them on by their mere presence
// and ignores the text. Each entry name is written with its index as the id.
void AM_View_Display::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file || !getTypeRecord())
        return;
    if (iterate)
        AM_ScriptWriter::writeProperty(file, getName(), "iterate", 1, "yes");
    if (invisibleDefault)
        AM_ScriptWriter::writeProperty(file, getName(), "invisibleDefault", 1, "yes");
    for (const auto& [k, name] : ownEntryNames)
        AM_ScriptWriter::writeProperty(file, getName(), "entryName", k, name.c_str());
}

void AM_View_Display::writeProperties(FILE* file)
{
    AM_ViewControl::writeProperties(file);
    // The pane is referred to by name, which setProperty resolves again when the script is read.
    AM_ValueControlKit::writeControlReference(file, getName(), "clientpane", clientPane);
}

// The base class gets each property first, then the display's own names are compared.
void AM_View_Display::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName)
        return;
    if (std::strcmp(propertyName, "clientpane") == 0)
    {
        AM_ViewControl* root = services()->getRootPane();
        // The pane is searched by name from the root, so it must already exist when this property
        // is read. If it is not found, a message is printed and the former pane is kept.
        AM_ViewControl* pane = root && valueText ? dynamic_cast<AM_ViewControl*>(root->findByName(valueText)) : nullptr;
        if (!pane)
        {
            AM_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", getName(),
                               valueText ? valueText : "");
            return;
        }
        clientPane = pane;
        const AM_ControlPort* port = getPort(kPortInteger);
        // With a bound port the pane jumps to the layer of the current value at once; otherwise it
        // waits for the next setParameterValue.
        if (port && port->isBound())
            followPane(value);
    }
    else if (std::strcmp(propertyName, "iterate") == 0)
        iterate = true;
    else if (std::strcmp(propertyName, "invisibleDefault") == 0)
        invisibleDefault = true;
    else if (std::strcmp(propertyName, "entryName") == 0)
        setOwnEntryName(id, valueText);
}
