/*
 * Implements an on/off switch and the services it borrows from its editor. Clicks meet in press(),
 * which sends a value through setValueFromUser(), toggles a linked pane or runs an action.
 * setParameterValue() and messages from a master store values, and draw() shows the button as on
 * when the value equals its on value. Pane and master are links the button does not own; deletion
 * messages clear them. Editor work goes through AM_SwitchServices::forControl(), whose fallback
 * object is shared and bound anew on each call. Menu choices return in handleMenuCommand() as
 * packed numbers.
 */
#include "gui/controls/AM_View_Button.h"

#include "gui/AM_Menu.h"
#include "gui/AM_ScriptWriter.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"
#include "platform/made_at_load.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const int32_t kIntegerTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {{0, "Button Value", 1, kIntegerTypes}};
// The order must match the colour and graphic indices below, because draw() fetches slots by
// number. The constructor passes the lengths 5 and 3 by hand, so a new slot means changing all
// three places.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"ButtonBackground", "ButtonForeGround", "ButtonONGraphic"};
enum
{
    kColourBackground = 0,
    kColourBorder = 1,
    kColourText = 2,
    kColourBackgroundHilite = 3,
    kColourTextHilite = 4,
};
enum
{
    kGraphicBackground = 0,
    kGraphicForeground = 1,
    kGraphicOn = 2,
};

// Values reach the group messages as integers; NaN and out-of-range values must not be undefined behaviour.
int truncToInt(float v)
{
    if (!(v == v))
        return 0;
    // 2147483520 is the largest float below 2^31, so everything a cast could overflow on saturates
    // here. Values in between lose their fraction: 2.9 gives 2 and -2.9 gives -2.
    if (v >= 2147483520.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

AM_SwitchServices nullServices;
// Not owned: install() just stores the pointer, so the installer must keep the object alive until
// it installs another or null.
AM_SwitchServices* installedServices = nullptr;

// Without installed services a switch asks its editor: actions, MIDI learn, the learn menu through the editor's
// menu model (the choice reaches handleMenuCommand when the user makes it) and the data of a chosen item.
class HostSwitch final : public AM_SwitchServices
{
public:
    void performAction(uint32_t code, const char* text) override { host->performAction(code, text, 0); }
    void startMidiLearn(int parameterIndex) override { host->startMidiLearn(parameterIndex); }
    void stopMidiLearn(int parameterIndex) override { host->stopMidiLearn(parameterIndex); }
    void openLearnMenu(AM_ViewControl* control, const AM_Point& point) override
    {
        // beginMenu() has to come first and showMenu() last. Each item number holds the command in
        // its upper 16 bits and the group in the lower: (200 << 16) + 5 is kLearnCommand in
        // kOwnMenuGroup, which handleMenuCommand() takes apart again.
        host->beginMenu(control, point, 0);
        host->addMenuItem(0, (200u << 16) + 5u, "MidiLearn", 0, 0, nullptr);
        host->addMenuItem(0, (201u << 16) + 5u, "MidiUnLearn", 0, 0, nullptr);
        host->showMenu();
    }
    void* menuItemData(int, int itemIndex) override
    {
        const AM_MenuItem* item = host->getMenuItem(itemIndex);
        return item ? item->data : nullptr;
    }
    // The product's web page, the pages the plug-in information names, and the user guide (the support folder).
    void openLinkMenu(AM_ViewControl* control, const AM_Point& point) override
    {
        const AM_PluginInfo info = pluginInfo();
        siteLabel = std::string(info.productName) + " Web Site";
        host->beginMenu(control, point, 0);
        host->addMenuItem(0, command(AM_View_Button::kFirstLinkCommand), siteLabel.c_str(), 0, 0, nullptr);
        host->addMenuItem(0, command(AM_View_Button::kLastLinkCommand), "User Guide", 0, 0, nullptr);
        // All four items are added, even for a link without label or address, which is then called
        // "Link". Position i becomes command 617 + i, and linkText() reverses this: 619 is
        // webLinks[2].
        for (int i = 0; i < kLinkCount; ++i)
        {
            const AM_PluginInfo::WebLink& link = info.webLinks[i];
            linkLabels[i] = link.label[0] ? link.label : (link.address[0] ? link.address : "Link");
            host->addMenuItem(0, command(kFirstConfiguredLink + i), linkLabels[i].c_str(), 0, 0, nullptr);
        }
        host->showMenu();
    }
    void openDefaultWeb() override { host->performAction(AM_View_Button::kActionWeb, nullptr, 0); }
    const char* linkText(int linkCommand) override
    {
        const int i = linkCommand - kFirstConfiguredLink;
        if (i < 0 || i >= kLinkCount)
            return nullptr;
        // Kept in a member so that the returned pointer outlives the temporary plug-in
        // information; the next linkText() call overwrites it.
        linkAddress = pluginInfo().webLinks[i].address;
        return linkAddress.empty() ? nullptr : linkAddress.c_str();
    }
    void revealSupportFolder() override
    {
        AM_View_Interface* vi = host->getViewInterface();
        if (!vi)
            return;
        // The maker's and product's names the view manager holds.
        const AM_PluginInfo info = pluginInfo();
        AM_FileErr err = 0;
        AM_Directory folder;
        getSpecialFolder(err, folder, AM_FolderKind_Support2, 2, AM_String(info.vendorName),
                         AM_String(info.productName));
        if (err != 0)
        {
            AM_STD::debugPrint("no support folder (%d)", static_cast<int>(err));
            return;
        }
        vi->revealFile(&folder);
    }

    // Borrowed, and set by forControl(). The methods that call the editor use it without a check,
    // so reach them through forControl() and not through hostSwitch() directly.
    AM_ViewControlHost* host = nullptr;

private:
    static constexpr int kFirstConfiguredLink = 617; // 617 .. 620
    static constexpr int kLinkCount = 4;
    static constexpr uint32_t command(int number)
    {
        return (static_cast<uint32_t>(number) << 16) | AM_View_Button::kOwnMenuGroup;
    }
    // The plug-in information the control's view manager holds (its texts terminated); none without one.
    AM_PluginInfo pluginInfo()
    {
        const auto* viewMan = dynamic_cast<AM_ViewMan*>(host);
        return viewMan ? viewMan->getProcessDescription() : AM_PluginInfo{};
    }

    // Menu texts stay alive until the menu is gone.
    std::string siteLabel;
    std::string linkLabels[kLinkCount];
    std::string linkAddress;
};

// UI thread only; bound to the asking control's editor on every call.
HostSwitch& hostSwitch()
{
    // One instance serves every control that falls back to it, so its host, labels and link text
    // belong to the control that asked last.
    static HostSwitch instance;
    return instance;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiControls)]] void makeAtLoad() { hostSwitch(); }
} // namespace

AM_SwitchServices* AM_SwitchServices::get()
{
    return installedServices ? installedServices : &nullServices;
}

AM_SwitchServices* AM_SwitchServices::forControl(AM_ViewControl* control)
{
    // Installed services win over the editor, and a null control has no editor to ask, so both
    // cases end in get().
    if (installedServices || !control)
        return get();
    HostSwitch& bound = hostSwitch();
    // The binding lasts until another control calls forControl(), so callers should use the result
    // at once and not store it.
    bound.host = control->services();
    return &bound;
}

void AM_SwitchServices::install(AM_SwitchServices* services)
{
    installedServices = services;
}

AM_ControlTypeRecord AM_View_Button::typeRecord = {"Button On-Off", 26.0f, 12.0f, 0x1700, AM_View_Button::create,
                                                   nullptr, 0};

AM_ViewControl* AM_View_Button::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Button(viewMan, bounds);
}

AM_View_Button::AM_View_Button(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "Button %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    setup(0, 1, kPorts, 0, nullptr, 5, kColourSlots, 3, kGraphicSlots, false);
}

AM_View_Button::~AM_View_Button() = default;

void AM_View_Button::setOffText(const char* text)
{
    AM_Utf8::copyBounded(offText, kTextSize, text);
    invalidate();
}

void AM_View_Button::setOnText(const char* text)
{
    AM_Utf8::copyBounded(onText, kTextSize, text);
    invalidate();
}

void AM_View_Button::receiveMessage(AM_Object* sender, int message, int messageValue, void* data)
{
    AM_ViewControl::receiveMessage(sender, message, messageValue, data);
    // Only the button's own master is heeded, so the broadcasts of other groups pass by.
    if (message == AM_Message_MasterButtonSwitched && master && sender == master)
    {
        AM_STD::debugPrint("receiving AM_Message_MasterButtonSwitched\n");
        value = static_cast<float>(messageValue);
        invalidate();
    }
    else if (message == AM_Message_ControlDeleted && sender && sender != this)
    {
        // The links are not owned: drop them before they dangle.
        if (sender == clientPane)
            clientPane = nullptr;
        if (sender == master)
            master = nullptr;
    }
}

void AM_View_Button::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == 0 && parameter)
    {
        // The minimum doubles as the value that press() and mouseUp() send for "off", so it has to
        // follow the parameter. A null parameter leaves the previous range in place.
        minimum = parameter->minValue;
        maximum = parameter->maxValue;
        defaultValue = parameter->defaultValue;
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Button::setParameterValue(int port, const float* newValue)
{
    // Stored before the broadcast below, so that a slave reacting to the message already finds the
    // new value in its master.
    if (port == 0 && newValue)
        value = *newValue;
    AM_ViewControl::setParameterValue(port, newValue);
    if (port == 0 && masterFlag)
    {
        AM_STD::debugPrint("sending AM_Message_MasterButtonSwitched\n");
        sendMessage(0, AM_Message_MasterButtonSwitched, truncToInt(value), nullptr);
    }
}

float AM_View_Button::shownValue() const
{
    // A client pane outranks a master. With the default on value of 1 the button is lit while the
    // pane is visible; an on value of 0 would light it while the pane is hidden.
    if (clientPane)
        return clientPane->isVisible(true) ? 1.0f : 0.0f;
    if (master)
        return master->value;
    return value;
}

bool AM_View_Button::press(const AM_Point& point, uint32_t buttons)
{
    // The secondary button never changes the value: it offers MIDI learn when port 0 is bound and
    // otherwise does nothing.
    if (buttons & AM_Input_Secondary)
    {
        AM_ControlPort* port = getPort(0);
        if (port && port->isBound())
            AM_SwitchServices::forControl(this)->openLearnMenu(this, point);
        return false;
    }
    if (masterFlag)
    {
        AM_STD::debugPrint("am I the master?\n");
        sendMessage(0, AM_Message_MasterButtonSwitched, truncToInt(onValue), nullptr);
    }
    // A slave sends its own on value here, never the minimum, so clicking a lit one repeats the
    // same value. With slaves standing for 1, 2 and 3, a click on the second gives the master 2,
    // which matches that slave alone. The early return means a slave's own pane and action are not
    // used.
    if (master)
    {
        // Every slave of the master (this one included) hears the new value, then the master sends it.
        master->sendMessage(0, AM_Message_MasterButtonSwitched, truncToInt(onValue), nullptr);
        const float v = onValue;
        master->setValueFromUser(0, &v);
        invalidate();
        return false;
    }
    // A button without a master toggles: with a range of 0 to 1 and an on value of 1, a lit one
    // sends 0 and an unlit one 1. The comparison is exact, so a current value of 0.5 counts as
    // off.
    const float v = isOn() ? minimum : onValue;
    setValueFromUser(0, &v);
    if (clientPane)
    {
        // The pane's actual visibility decides the toggle, not the value just sent, so the button
        // still works correctly after something else has shown or hidden the pane.
        const bool shown = clientPane->isVisible(true);
        value = shown ? 1.0f : 0.0f;
        clientPane->invalidate();
        clientPane->setVisible(!shown, 0xffffffffu, false);
        invalidate();
    }
    // Actions come last, after value and pane. The two link actions answer false even on a
    // push-only button; the other codes answer with the push-only state.
    if (actionCode == 0)
        return pushOnly != 0;
    if (actionCode == kActionWeb)
    {
        AM_SwitchServices::forControl(this)->openLinkMenu(this, point);
        return false;
    }
    if (actionCode == kActionLink)
    {
        AM_SwitchServices::forControl(this)->performAction(kActionLink, onText);
        return false;
    }
    AM_SwitchServices::forControl(this)->performAction(actionCode, nullptr);
    return pushOnly != 0;
}

bool AM_View_Button::mouseDown(const AM_Point& point, uint32_t buttons)
{
    return press(point, buttons);
}

void AM_View_Button::mouseUp(const AM_Point&, uint32_t)
{
    // Without push-only a release sends nothing, because the press has already toggled the value.
    if (pushOnly)
    {
        const float v = minimum;
        setValueFromUser(0, &v);
    }
}

void AM_View_Button::mouseDoubleClick(const AM_Point& point, uint32_t buttons)
{
    // The double click counts as a press of its own, and a push-only button gets its release right
    // here. The secondary button is left out because its press sent no on value to take back.
    press(point, buttons);
    if (pushOnly && !(buttons & AM_Input_Secondary))
        mouseUp(point, buttons);
}

// 616 is the web site, 617 to 620 are the configured pages, and 621 is the user guide item, which
// reveals the support folder. handleMenuCommand() lets no other numbers through.
void AM_View_Button::runLinkCommand(int command)
{
    AM_SwitchServices* services = AM_SwitchServices::forControl(this);
    if (command == kFirstLinkCommand)
    {
        // A name that is a web address is the button's own link.
        if (std::strncmp(getName(), "http://", 7) == 0 || std::strncmp(getName(), "https://", 8) == 0)
            services->performAction(kActionLink, getName());
        else
            services->openDefaultWeb();
    }
    else if (command >= 617 && command <= 620)
    {
        // An item without a configured page opens nothing.
        if (const char* link = services->linkText(command); link && link[0])
            services->performAction(actionCode, link);
        else
            AM_STD::debugPrint("no page for link item %d", command);
    }
    else if (command == kLastLinkCommand)
        services->revealSupportFolder();
}

bool AM_View_Button::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex < 0)
        return false;
    // Reverses the packing used when the menus are built: 13107205 is (200 << 16) + 5, so the
    // group is 5 and the command 200.
    const int group = static_cast<int>(item & 0xffff);
    const int command = static_cast<int>(item >> 16);
    // Choices from this menu still run on to the base class at the end, while the design menu
    // choices handled below return true at once.
    if (menuId == 0 && group == kOwnMenuGroup)
    {
        AM_ControlPort* port = getPort(0);
        const int parameterIndex = port && port->parameter ? port->parameter->index : -1;
        if (command == kLearnCommand && parameterIndex >= 0)
            AM_SwitchServices::forControl(this)->startMidiLearn(parameterIndex);
        else if (command == kUnlearnCommand && parameterIndex >= 0)
            AM_SwitchServices::forControl(this)->stopMidiLearn(parameterIndex);
        else if (command >= kFirstLinkCommand && command <= kLastLinkCommand)
            runLinkCommand(command);
    }
    else if (menuId == kDesignMenu)
    {
        // The group decides what the data points to: an action record for kOwnMenuGroup, a pane
        // for kPaneMenuGroup. The casts are unchecked, so code that adds items must store exactly
        // these types.
        void* data = AM_SwitchServices::forControl(this)->menuItemData(menuId, itemIndex);
        // Action items must keep their commands below kPushOnlyCommand (100) to be recognised
        // here. An item without a record sets the code to 0, which removes the action.
        if (group == kOwnMenuGroup && command < kPushOnlyCommand)
        {
            // The editor's action items carry their action record.
            const auto* action = static_cast<const AM_ViewMan::ActionRecord*>(data);
            actionCode = action ? static_cast<uint32_t>(action->code) : 0u;
            return true;
        }
        if (group == kOwnMenuGroup && command == kPushOnlyCommand)
        {
            pushOnly = pushOnly ? 0 : 1;
            return true;
        }
        if (group == kPaneMenuGroup)
        {
            setClientPane(static_cast<AM_ViewControl*>(data));
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Button::buildContextMenu(const AM_Point& point, bool open)
{
    using namespace AM_ValueControlKit;
    // Items are added between beginDesignMenu() and endDesignMenu(). Their command numbers are the
    // ones handleMenuCommand() compares against, so change both together.
    beginDesignMenu(this, point, open,
                    {menuItem("-", 0), menuItem("Push Only", command(kPushOnlyCommand), pushOnly != 0),
                     menuItem("-", 0)});
    // Every pane offers itself; the current client pane is checked.
    attachMenu(this, "Attach Pane", kMessageOfferPane, clientPane);
    appendMenuItems(this, {menuItem("-", 0)});
    services()->addActionMenuItems(0, command(kFirstActionCommand), static_cast<int32_t>(actionCode));
    endDesignMenu(this, open);
}

void AM_View_Button::draw(AM_Context* context)
{
    if (!context)
        return;
    // A linked button takes its state from the pane or master at every draw; isOn() below and in
    // the next press() relies on this refreshed value.
    if (clientPane || master)
        value = shownValue();
    const bool on = isOn();
    // Later layers cover earlier ones: graphics, colour fill, border, text. An empty slot is
    // skipped, and a missing hilite colour falls back to the normal one.
    if (AM_Graphic* g = getGraphic(kGraphicBackground))
        g->drawPlain(context, bounds, 1.0f);
    if (AM_Graphic* g = getGraphic(kGraphicForeground))
        g->drawPlain(context, bounds, on ? 1.0f : 0.0f);
    if (AM_Graphic* g = getGraphic(kGraphicOn); g && on)
        g->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        AM_Colour* hilite = getColour(kColourBackgroundHilite);
        context->setPaint(on && hilite ? hilite : background);
        context->fillRect(bounds);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        // The half-pixel inset keeps a one-pixel line centred on this rectangle inside the bounds:
        // 26 by 12 at the origin becomes 25 by 11 at (0.5, 0.5).
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
    if (AM_Colour* text = getColour(kColourText))
    {
        context->setFontSize(textSize);
        AM_Colour* hilite = getColour(kColourTextHilite);
        context->setPaint(on && hilite ? hilite : text);
        context->drawText(on ? onText : offText,
                          AM_Rect{bounds.x, bounds.y + verticalOffset, bounds.width, bounds.height}, alignment,
                          vAlignment);
    }
}

void AM_View_Button::setClientPane(AM_ViewControl* pane)
{
    clientPane = pane;
    if (clientPane)
        clientPane->invalidate();
    invalidate();
}

void AM_View_Button::copySettingsTo(AM_ViewControl* other)
{
    AM_View_Button* button = dynamic_cast<AM_View_Button*>(other);
    if (!button || button == this)
        return;
    button->minimum = minimum;
    button->maximum = maximum;
    button->defaultValue = defaultValue;
    button->value = value;
    button->onValue = onValue;
    std::memcpy(button->offText, offText, sizeof offText);
    std::memcpy(button->onText, onText, sizeof onText);
    button->alignment = alignment;
    button->vAlignment = vAlignment;
    button->textSize = textSize;
    button->verticalOffset = verticalOffset;
    button->pushOnly = pushOnly;
    button->actionCode = actionCode;
    // The links are copied as plain pointers, so both buttons then drive the same pane and follow
    // the same master.
    button->clientPane = clientPane;
    button->masterFlag = masterFlag;
    button->master = master;
}

AM_ViewControl* AM_View_Button::clone(bool withSiblings, AM_ViewControl* newParent, float dx, float dy)
{
    AM_ViewControl* copy = AM_ViewControl::clone(withSiblings, newParent, dx, dy);
    if (!copy)
    {
        // Until the design unit clones trees, make the copy here.
        copy = create(getViewMan(), AM_Rect{bounds.x + dx, bounds.y + dy, bounds.width, bounds.height});
        copy->setHost(getHost());
        if (newParent)
            newParent->addChild(copy, layerMask, false);
    }
    if (AM_View_Button* button = dynamic_cast<AM_View_Button*>(copy))
    {
        // This must come before the master check, because it overwrites masterFlag and master in
        // the copy. The clone of a slave simply keeps the same master.
        copySettingsTo(button);
        if (masterFlag)
        {
            // The clone of a master joins its group as a slave.
            button->masterFlag = false;
            button->master = this;
        }
    }
    return copy;
}

// The button's own settings follow its CONTROL line, so that two buttons of one name keep their own.
void AM_View_Button::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file || !getTypeRecord())
        return;
    // Zero means no action and is left out, as a new button starts with it. Other codes are
    // written as bare hex digits, which setProperty() reads in base 16: '_web' becomes 5F776562.
    if (actionCode != 0)
    {
        char hex[16];
        AM_STD::sprintv(hex, sizeof hex, "%X", static_cast<unsigned>(actionCode));
        AM_ScriptWriter::writeProperty(file, getName(), "ActionID", 1, hex);
    }
    if (pushOnly)
        AM_ScriptWriter::writeProperty(file, getName(), "PushOnly", 1, "Yes");
}

// The controls it names exist only once every control is read: these lines come after all of them.
void AM_View_Button::writeProperties(FILE* file)
{
    AM_ViewControl::writeProperties(file);
    if (!file)
        return;
    const char* name = getName();
    // Both links are saved by name, and the two property words must match the ones setProperty()
    // compares with.
    AM_ValueControlKit::writeControlReference(file, name, "clientpane", clientPane);
    AM_ValueControlKit::writeControlReference(file, name, "master", master);
}

void AM_View_Button::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText)
        return;
    if (std::strcmp(propertyName, "clientpane") == 0 || std::strcmp(propertyName, "master") == 0)
    {
        const bool wantsPane = propertyName[0] == 'c';
        AM_ViewControl* root = services()->getRootPane();
        AM_GuiObject* found = root ? root->findByName(valueText) : nullptr;
        // A button passes both casts, so it can serve as a client pane too, whereas a control of
        // another type cannot become a master. A missing root or unknown name leaves both null,
        // and the earlier link then stays as it was.
        AM_ViewControl* pane = dynamic_cast<AM_ViewControl*>(found);
        AM_View_Button* button = dynamic_cast<AM_View_Button*>(found);
        // A button is never its own master or pane.
        if (found == this)
            pane = button = nullptr;
        if (wantsPane ? !pane : !button)
        {
            AM_STD::debugPrint(wantsPane ? "WOOOPS... %s wants clientpane %s, but it doesn't exist...\n"
                                         : "WOOOPS... %s wants master %s, but it doesn't exist...\n",
                               getName(), valueText);
            return;
        }
        if (wantsPane)
            clientPane = pane;
        else
            master = button;
    }
    else if (std::strcmp(propertyName, "ActionID") == 0)
    {
        char* end = nullptr;
        const unsigned long code = std::strtoul(valueText, &end, 16);
        // Text without hex digits leaves end at the start, and the comparison rejects codes beyond
        // 32 bits where long is wider; either way the old code stays.
        if (end != valueText && code <= 0xffffffffUL)
            actionCode = static_cast<uint32_t>(code);
    }
    else if (std::strcmp(propertyName, "PushOnly") == 0)
        pushOnly = std::strcmp(valueText, "Yes") == 0 ? 1 : 0;
}

int AM_View_Button::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    // A slave may stand for any value in its master's range, for instance 0 to 3; a button without
    // a master is offered 0 to 1.
    const float low = master ? master->minimum : 0.0f;
    const float high = master ? master->maximum : 1.0f;
    // The entries point straight at the button's fields, so a write through them bypasses the
    // setters. The caller's array needs room for two entries, and the returned count must match
    // the number filled.
    entries[0] = {AM_PropertyKind_Bool, "isMaster", nullptr, &masterFlag, 0.0f, 1.0f, 0.0f, 1.0f};
    entries[1] = {AM_PropertyKind_Float, "onValue", nullptr, &onValue, low, high, 1.0f, 1.0f};
    return 2;
}
