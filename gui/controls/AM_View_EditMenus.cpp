/*
 * Shows and edits one setting of another control, the owner, in a single inspector field. A bind
 * method stores the owner and a kind, and the mouse, wheel, timer and drawing code branches on
 * that kind. Values and properties are changed through a pointer into the owner's data: beginEdit
 * saves the old bytes, the write and commitValue follow, and endEdit closes the undo step, in that
 * order. Colour, graphic and port slots are changed by a menu opened in the owner's name.
 * timerTick brings the field back in line with what the owner holds. The links are raw pointers,
 * so forgetLinksTo must run before an owner goes away.
 */
#include "gui/controls/AM_View_EditMenus.h"

#include "gui/AM_Menu.h"
#include "gui/AM_ScriptWriter.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_ViewControlText.h"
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
#include <string>
#include <vector>

namespace
{
constexpr int kDesignMenu = 0x7fffffff;
constexpr uint32_t kCommandIterate = 1;
// Sits in the low 16 bits of a menu command; the high 16 bits carry the index of the chosen
// keyword.
constexpr uint32_t kCommandValue = 23;
// The owner's design commands the slot menus carry.
constexpr uint32_t kCommandGraphic = 4;
constexpr uint32_t kCommandConnect = 6;
constexpr uint32_t kCommandModule = 7;
constexpr uint32_t kCommandColour = 18;

uint32_t checkFlags(bool checked)
{
    return AM_MenuItem_Checkable | (checked ? uint32_t{AM_MenuItem_Checked} : 0u);
}

// One inspector edit: the bytes of the owner's setting before and after. The owner outlives the history (the
// editor clears the history before its tree is rebuilt).
class FieldUndo : public AM_UndoObject
{
public:
    // The old bytes are copied here, so the object must be made before the first write to the
    // setting. The member setting is declared ahead of before and is therefore already initialised
    // when the copy reads it.
    FieldUndo(AM_ViewControl* owner, void* setting, size_t size)
        : AM_UndoObject("edit value"), owner(owner), setting(static_cast<uint8_t*>(setting)),
          before(this->setting, this->setting + size), after(before)
    {
    }
    // Reads the setting once the edit is over and reports whether any byte differs from the state
    // at construction, so an edit that ends where it began returns false.
    bool commit() override
    {
        std::memcpy(after.data(), setting, after.size());
        return after != before;
    }
    void undo() override { apply(before); }
    void redo() override { apply(after); }

private:
    // Writes the raw bytes back and repaints the owner only. The field has its own copy of the
    // value or text and catches up in timerTick.
    void apply(const std::vector<uint8_t>& bytes)
    {
        std::memcpy(setting, bytes.data(), bytes.size());
        if (owner)
            owner->invalidate();
    }
    AM_ViewControl* owner;
    uint8_t* setting;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
};

// The order has to match the colour indices used in draw, and the number of names is passed as 4
// to setup in the constructor.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text", "HiLite"};

using AM_ValueControlKit::truncated;

// Cuts the source to the smaller of maxLength and capacity - 1 and always terminates it; a null
// source gives an empty string. With capacity 8 and maxLength 6, a source of ten characters leaves
// six and puts the terminator at index 6.
void copyText(char* target, int capacity, const char* source, int maxLength)
{
    const int n = std::min(static_cast<int>(std::strlen(source ? source : "")), std::min(maxLength, capacity - 1));
    if (n > 0)
        std::memcpy(target, source, static_cast<size_t>(n));
    target[std::max(n, 0)] = '\0';
}

// Numbers the parts 0 red, 1 green, 2 blue, 3 alpha and 4 location; anything else reads red.
// commitValue uses 0 to 3 as indices into its rgba array, so the order must stay the same in both.
float componentOf(const AM_Colour* c, int component)
{
    switch (component)
    {
    case 1: return c->getGreen();
    case 2: return c->getBlue();
    case 3: return c->getAlpha();
    case 4: return c->getLocation();
    default: return c->getRed();
    }
}
} // namespace

AM_ControlTypeRecord AM_View_EditMenus::typeRecord = {"EditMenus", 64.0f, 12.0f, 0x1100, AM_View_EditMenus::create,
                                                      nullptr, 0};

AM_ViewControl* AM_View_EditMenus::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_EditMenus(viewMan, bounds);
}

AM_View_EditMenus::AM_View_EditMenus(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "EditMenu %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    setup(0, 0, nullptr, 0, nullptr, 4, kColourSlots, 0, nullptr, true);
    usesGestures = true;
}

// ---------------------------------------------------------------------------------------------------------------
// Binding

void AM_View_EditMenus::bindValue(AM_ViewControl* newOwner, const char* label, int32_t* setting,
                                  const char (*keywordList)[AM_PropertyDesc::kKeywordSize], int low, int high)
{
    // low and high are both inclusive, and keywordList[0] names low, not zero. A null label leaves
    // the earlier label standing, and a null setting shows 0.
    owner = newOwner;
    kind = kValue;
    valuePointer = setting;
    keywords = keywordList;
    minimum = low;
    maximum = high;
    if (label)
        setLabelText(label);
    value = setting ? *setting : 0;
    invalidate();
}

void AM_View_EditMenus::bindText(AM_ViewControl* newOwner, char* newText, int maxLength, const char* label)
{
    // The text stays in the owner's buffer. The field keeps only a shortened copy for drawing,
    // made by refreshText, which needs kind and text set first.
    owner = newOwner;
    kind = kText;
    text = newText;
    maxTextLength = maxLength;
    if (label)
        setLabelText(label);
    refreshText();
    invalidate();
}

void AM_View_EditMenus::bindProperty(AM_ViewControl* newOwner, const AM_PropertyDesc& description)
{
    // The description is copied, but its setting and keywords still point at outside data that
    // must outlive the binding. Integers and texts are passed on to bindValue and bindText and
    // take those kinds; the remaining kinds stay kProperty and are read through property.setting
    // whenever they are drawn.
    property = description;
    switch (description.kind)
    {
    case AM_PropertyKind_Integer:
        bindValue(newOwner, description.name, static_cast<int32_t*>(description.setting), description.keywords,
                  truncated(description.minimum), truncated(description.maximum));
        break;
    case AM_PropertyKind_Text:
        // One byte of the buffer is held back for the terminator: a capacity of 32 allows 31
        // characters.
        bindText(newOwner, static_cast<char*>(description.setting), description.textCapacity() - 1, description.name);
        break;
    default:
        owner = newOwner;
        kind = kProperty;
        setLabelText(description.name);
        keywords = description.keywords;
        minimum = truncated(description.minimum);
        maximum = truncated(description.maximum);
        invalidate();
        break;
    }
}

void AM_View_EditMenus::bindSlot(AM_ViewControl* newOwner, int newSlot, Kind newKind, const char* noOwnerText,
                                 const char* slotName)
{
    owner = newOwner;
    slot = newSlot;
    valuePointer = nullptr;
    keywords = nullptr;
    // Without an owner the label is the caller's fallback; with an owner but no name for the slot
    // it is "n/a".
    setLabelText(!owner ? noOwnerText : slotName ? slotName : "n/a");
    kind = newKind;
    // slotObject and refreshText both switch on kind, so kind, owner and slot must be set before
    // this line. Remembering the object now keeps the next timerTick from taking it for a change.
    boundObject = slotObject();
    refreshText();
    invalidate();
}

void AM_View_EditMenus::bindColour(AM_ViewControl* newOwner, int newSlot)
{
    bindSlot(newOwner, newSlot, kColourSlot, "no colour object",
             newOwner ? newOwner->getColourSlotName(newSlot) : nullptr);
}

void AM_View_EditMenus::bindGraphic(AM_ViewControl* newOwner, int newSlot)
{
    bindSlot(newOwner, newSlot, kGraphicSlot, "no graphic object",
             newOwner ? newOwner->getGraphicSlotName(newSlot) : nullptr);
}

void AM_View_EditMenus::bindPort(AM_ViewControl* newOwner, int port)
{
    // A port without a descriptor still binds and gets the label "n/a"; a null owner gives "no
    // parameters".
    const AM_PortDesc* descriptor = newOwner ? newOwner->getPortDesc(port) : nullptr;
    bindSlot(newOwner, port, kPortSlot, "no parameters", descriptor ? descriptor->name : nullptr);
}

void AM_View_EditMenus::bindColourComponent(AM_ViewControl* newOwner, AM_Colour* newColour, int newComponent)
{
    static const char* const kTextColours[] = {"trans red", "trans green", "trans blue", "trans black", "trans white"};
    owner = newOwner;
    colour = newColour;
    // Components outside 1 to 4 fall back to 0, red, which also keeps the index into kTextColours
    // in range.
    component = newComponent >= 1 && newComponent <= 4 ? newComponent : 0;
    minimum = 0;
    maximum = 255;
    keywords = nullptr;
    if (colour)
    {
        setColour(services()->findColour(kTextColours[component]), kColourText);
        // Adding 0.5 rounds to the nearest step of the 0 to 255 scale: a component of 0.5 gives
        // 127.5 + 0.5 = 128.
        value = truncated(componentOf(colour, component) * 255.0f + 0.5f);
    }
    kind = kColourComponent;
    invalidate();
}

// Climbs from the owner through its parents, so the links are also dropped when gone is an
// ancestor whose removal takes the owner with it. A null gone, or one outside that chain, changes
// nothing.
void AM_View_EditMenus::forgetLinksTo(AM_ViewControl* gone)
{
    const AM_Tree* node = owner;
    while (node && node != gone)
        node = node->getParent();
    if (!gone || !node)
        return;
    // An open edit step stays with the pending undo group, which closes while the control still exists (the
    // deletion's record keeps it); the field only stops editing.
    editOpen = false;
    // Has to be read before the switch: its default branch ends in bindText, which turns the field
    // into kText whatever it was before.
    const bool textBound = kind == kText;
    switch (kind)
    {
    case kColourSlot:
        // Binding again with a null owner clears the remembered object and shows the fallback
        // label, while the slot number is kept.
        bindColour(nullptr, slot);
        break;
    case kGraphicSlot:
        bindGraphic(nullptr, slot);
        break;
    case kPortSlot:
        bindPort(nullptr, slot);
        break;
    default:
        // Shown blank and inert until bound again.
        valuePointer = nullptr;
        keywords = nullptr;
        colour = nullptr;
        property = {};
        value = 0;
        bindText(nullptr, nullptr, 0, nullptr);
        break;
    }
    if (textBound)
        services()->forgetControl(this); // an entry open on the text would write into the control
}

void AM_View_EditMenus::bindLayer(AM_ViewControl* newOwner, int layer)
{
    owner = newOwner;
    slot = layer;
    kind = kLayer;
    invalidate();
}

// Returns the object now in the slot purely as an identity to compare with boundObject; it is
// never dereferenced through this pointer. An empty slot, a missing port and a missing owner all
// give null.
const void* AM_View_EditMenus::slotObject() const
{
    if (!owner)
        return nullptr;
    switch (kind)
    {
    case kColourSlot:
        return owner->getColour(slot);
    case kGraphicSlot:
        return owner->getGraphic(slot);
    case kPortSlot:
    {
        AM_ControlPort* port = owner->getPort(slot);
        return port ? port->parameter : nullptr;
    }
    default:
        return nullptr;
    }
}

void AM_View_EditMenus::refreshText()
{
    switch (kind)
    {
    case kColourSlot:
    case kGraphicSlot:
    {
        // The two getters return different types, so both branches are cast to the common base
        // before the conditional can join them. An empty slot shows " . ".
        const auto* object = static_cast<const AM_GuiObject*>(
            kind == kColourSlot ? static_cast<const AM_GuiObject*>(owner ? owner->getColour(slot) : nullptr)
                                : static_cast<const AM_GuiObject*>(owner ? owner->getGraphic(slot) : nullptr));
        copyText(textBuffer, kTextSize, object ? object->getName() : " . ", kTextSize - 1);
        break;
    }
    case kPortSlot:
    {
        AM_ControlPort* port = owner ? owner->getPort(slot) : nullptr;
        if (!port || !port->parameter)
        {
            copyText(textBuffer, kTextSize, " . ", kTextSize - 1);
            break;
        }
        AM_View_Interface* vi = owner->getViewInterface();
        if (const AM_ViewModuleInfo* module = vi ? vi->getModuleInfoByID(port->parameter->moduleIndex) : nullptr)
        {
            std::string shown;
            AM_STD::sprintv(shown, "%s: %s", module->shortName, port->parameter->longName);
            copyText(textBuffer, kTextSize, shown.c_str(), kTextSize - 1);
        }
        break;
    }
    case kText:
        // timerTick shortens the text with the same limit before it compares. If the two limits
        // differed, a long text would look changed on every tick.
        copyText(textBuffer, kTextSize, text, kTextSize - 2);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Editing

void AM_View_EditMenus::commitValue()
{
    switch (kind)
    {
    case kValue:
        // std::clamp requires an upper bound no lower than the lower one; taking the larger of the
        // two covers a reversed range, which then pins the value to minimum.
        value = std::clamp(value, minimum, std::max(minimum, maximum));
        if (valuePointer && *valuePointer != value)
        {
            *valuePointer = value;
            invalidate();
        }
        if (owner)
            owner->invalidate();
        break;
    case kColourComponent:
        value = std::clamp(value, 0, 255);
        if (colour)
        {
            // The factor is about 1/255, the inverse of the scaling in bindColourComponent: 255
            // becomes about 1.0 and 51 about 0.2.
            const float v = static_cast<float>(value) * 0.003921569f;
            if (componentOf(colour, component) != v)
            {
                // The location is not one of the four colour channels and has its own setter. For
                // a channel, the other three are read back first so that setFloats leaves them as
                // they were.
                if (component == 4)
                    colour->setLocation(v);
                else
                {
                    float rgba[4] = {colour->getRed(), colour->getGreen(), colour->getBlue(), colour->getAlpha()};
                    rgba[component] = v;
                    colour->setFloats(rgba[0], rgba[1], rgba[2], rgba[3]);
                }
                invalidate();
            }
        }
        if (owner)
            owner->mouseWheel({}, 0.0f, 0);
        break;
    case kProperty:
        if (owner)
            owner->invalidate();
        break;
    default:
        break;
    }
    // Sent for every commit, even when clamping left the setting as it was, so the owner must not
    // take the message as proof of a change.
    if (owner)
        owner->receiveMessage(this, kMessageFieldEdited, 0, nullptr);
    invalidate();
}

bool AM_View_EditMenus::mouseDown(const AM_Point& point, uint32_t)
{
    switch (kind)
    {
    case kValue:
    case kColourComponent:
        // A range of exactly 0 to 1 works as a switch: a press flips it with 1 - value and
        // completes its undo step at once, without a menu or a drag. This test comes before the
        // keyword test, so a two-entry keyword list toggles as well.
        if (minimum == 0 && maximum == 1)
        {
            beginEdit();
            value = 1 - value;
            commitValue();
            endEdit();
            return false;
        }
        if (keywords)
        {
            services()->beginMenu(this, point, 0);
            addValueItems();
            return services()->showMenu();
        }
        lastMouse = point;
        beginEdit(); // closed by the release
        // Lets the component jump to the pressed position at once instead of waiting for the first
        // movement.
        if (kind == kColourComponent)
            mouseDrag(point, 0);
        return true;
    case kColourSlot:
    case kGraphicSlot:
    case kPortSlot:
        return openSlotMenu(point);
    case kLayer:
        // Picking a layer goes straight to the owner and records no undo step here.
        if (owner)
            owner->selectLayer(slot);
        invalidate();
        return false;
    case kProperty:
        if (property.kind == AM_PropertyKind_Bool && property.setting)
        {
            beginEdit();
            bool* flag = static_cast<bool*>(property.setting);
            *flag = !*flag;
            commitValue();
            endEdit();
        }
        return false;
    default:
        return false;
    }
}

// Opens at most one undo step and must run before the setting is written, because FieldUndo saves
// the old bytes when it is made. An integer, a property or a text yields a setting; the other
// kinds leave editOpen false, which turns the matching endEdit into a no-op.
void AM_View_EditMenus::beginEdit()
{
    if (editOpen || !owner)
        return;
    void* setting = nullptr;
    size_t size = 0;
    if (kind == kValue && valuePointer)
    {
        setting = valuePointer;
        size = sizeof(int32_t);
    }
    else if (kind == kProperty && property.setting)
    {
        setting = property.setting;
        // The size must match the real type behind the pointer, since undo copies exactly that
        // many bytes back into the owner's data.
        size = property.kind == AM_PropertyKind_Bool ? sizeof(bool) : sizeof(float);
    }
    else if (kind == kText && text && maxTextLength > 0)
    {
        setting = text;
        size = static_cast<size_t>(maxTextLength);
    }
    if (!setting)
        return;
    editOpen = true;
    services()->addUndo(new FieldUndo(owner, setting, size));
}

void AM_View_EditMenus::endEdit()
{
    if (!editOpen)
        return;
    editOpen = false;
    services()->commitUndo();
}

int AM_View_EditMenus::addValueItems()
{
    if (!keywords)
        return 0;
    AM_ViewControlHost* host = services();
    int current = 0;
    // Keywords are indexed from minimum. With a range of 2 to 5, value 4 uses keywords[2] and gets
    // the command (2 << 16) | 23, which handleMenuCommand turns back into 2 + 2 = 4.
    for (int i = minimum; i <= maximum; ++i)
    {
        const char* keyword = keywords[i - minimum];
        if (!keyword[0])
            break; // the list ends before the range does
        const int index = host->addMenuItem(0, (static_cast<uint32_t>(i - minimum) << 16) | kCommandValue, keyword,
                                            0, checkFlags(i == value), nullptr);
        if (i == value)
            current = index;
    }
    return current;
}

bool AM_View_EditMenus::openSlotMenu(const AM_Point& point)
{
    if (!owner)
        return false;
    AM_ViewControlHost* host = services();
    const uint32_t slotBits = static_cast<uint32_t>(slot) << 16;
    switch (kind)
    {
    case kColourSlot: {
        if (!owner->getColourSlotName(slot))
            return false;
        // The menu is opened for the owner, not for this field, so the chosen command is carried
        // out by the owner and the slot number travels in its high 16 bits.
        host->beginMenu(owner, point, kDesignMenu);
        host->addMenuItem(0, slotBits | kCommandColour, "none", 0, 0, nullptr);
        host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
        AM_ColourOffer offer;
        offer.slot = slot;
        // Both submenus have to exist before the message goes out, because the offer carries their
        // indices to whoever adds the colours.
        offer.standardSubmenu = host->addSubMenu(0, "standard", 0);
        offer.defaultSubmenu = host->addSubMenu(0, "default", 0);
        owner->sendMessage(AM_ObjectFlag_Colour, AM_Message_RequestReply, AM_Message_OfferColour, &offer);
        break;
    }
    case kGraphicSlot:
        if (!owner->getGraphicSlotName(slot))
            return false;
        host->beginMenu(owner, point, kDesignMenu);
        host->addMenuItem(0, slotBits | kCommandGraphic, "none", 0, 0, nullptr);
        host->addPathMenuItems(0, slotBits | kCommandGraphic);
        break;
    case kPortSlot: {
        AM_ControlPort* port = owner->getPort(slot);
        if (!port)
            return false;
        host->beginMenu(owner, point, kDesignMenu);
        AM_View_Interface* vi = owner->getViewInterface();
        const int modules = vi ? vi->getNumModules() : 0;
        int module = owner->getMenuModule();
        // The owner's remembered module may no longer exist; an index outside 0 to modules - 1
        // falls back to the first module.
        if (module < 0 || module >= modules)
            module = 0;
        auto moduleName = [vi](int m) -> std::string {
            const AM_ViewModuleInfo* info = vi ? vi->getModuleInfoByID(m) : nullptr;
            return info ? AM_ControlText::boundedText(info->longName) : std::string();
        };
        char title[96];
        AM_STD::sprintv(title, sizeof title, "Module: %s", moduleName(module).c_str());
        const int moduleMenu = host->addSubMenu(0, title, 0);
        for (int m = 0; m < modules; ++m)
            host->addMenuItem(moduleMenu, (static_cast<uint32_t>(m) << 16) | kCommandModule, moduleName(m).c_str(), 0,
                              checkFlags(m == module), nullptr);
        AM_STD::debugPrint("index %d", slot);
        const AM_PortDesc* desc = owner->getPortDesc(slot);
        if (!desc)
            AM_STD::debugPrint("menu error - ctrl port null");
        // Without an interface or a port descriptor the count is 0, so the parameter loop is
        // skipped and desc is not dereferenced.
        const int count = vi && desc ? vi->getNumParameters() : 0;
        for (int i = 0; i < count; ++i)
        {
            AM_ParameterInfo* p = vi->getParameterInfo(i);
            // Lists only parameters of the selected module whose type the port accepts. Another
            // module's parameters appear once that module has been picked in the submenu and the
            // menu is opened again.
            if (!p || p->moduleIndex != module || !desc->accepts(p->type))
                continue;
            host->addMenuItem(0, slotBits | kCommandConnect, AM_ControlText::boundedText(p->longName).c_str(), 0,
                              checkFlags(port->parameter == p), p);
        }
        break;
    }
    default:
        return false;
    }
    const bool chosen = host->showMenu();
    // Compares the slot at once, so a new choice shows without waiting for the next tick.
    timerTick();
    return chosen;
}

bool AM_View_EditMenus::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex <= 0)
        return false;
    const AM_MenuItem* chosen = services()->getMenuItem(itemIndex);
    // An item that carries data is not taken for the iterate switch, even when its command number
    // is the same.
    if (menuId == kDesignMenu && item == kCommandIterate && chosen && !chosen->data)
    {
        iterate = !iterate;
        return true;
    }
    // Only the low 16 bits name the command; the rest is the keyword index. The whole edit runs
    // here as one undo step, and the inspector is refreshed last, when the new value is already
    // stored.
    if (menuId == 0 && (item & 0xffffu) == kCommandValue)
    {
        if (kind != kValue)
            return false;
        beginEdit();
        value = minimum + static_cast<int>(item >> 16);
        commitValue();
        endEdit();
        if (owner)
            owner->updateInspector();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_EditMenus::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    AM_ViewControlHost* host = services();
    host->addMenuItem(0, kCommandIterate, "iterate", 0, checkFlags(iterate), nullptr);
    AM_ValueControlKit::endDesignMenu(this, open);
}

void AM_View_EditMenus::mouseUp(const AM_Point&, uint32_t)
{
    endEdit();
}

void AM_View_EditMenus::mouseDrag(const AM_Point& point, uint32_t)
{
    if (kind == kValue)
    {
        // Five units of movement make one step, and moving towards smaller y raises the value:
        // from y 100 to y 90 adds 2. lastMouse advances only when a step is made, so slow movement
        // adds up instead of being lost.
        const int steps = truncated((lastMouse.y - point.y) * 0.2f);
        if (steps != 0)
        {
            lastMouse = point;
            value += steps;
            commitValue();
        }
    }
    else if (kind == kColourComponent && bounds.width > 0.0f)
    {
        lastMouse = point;
        // Maps the position across the field to 0 to 255: in a field 100 wide, 20 from the left
        // edge gives 51. Positions beyond the edges are clamped in commitValue.
        value = truncated((point.x - bounds.x) * 255.0f / bounds.width);
        commitValue();
    }
}

bool AM_View_EditMenus::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    // NaN or infinity must not reach the arithmetic below: clamping does not remove a NaN, and it
    // would be stored in the owner's setting. The event still counts as handled.
    if (!std::isfinite(delta))
        return true;
    if (kind == kValue || kind == kColourComponent)
    {
        beginEdit();
        value += truncated(delta);
        commitValue();
        endEdit();
    }
    else if (kind == kProperty && property.kind == AM_PropertyKind_Float && property.setting)
    {
        beginEdit();
        float* setting = static_cast<float*>(property.setting);
        // One wheel unit moves the setting by property.step: with a step of 0.5 and a delta of 3,
        // 1.0 becomes 2.5, then the property's limits apply.
        const float moved = *setting + delta * property.step;
        *setting = std::clamp(moved, property.minimum, std::max(property.minimum, property.maximum));
        commitValue();
        endEdit();
    }
    return true;
}

void AM_View_EditMenus::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (kind == kText && text)
    {
        // The step stays open while the user types; the AM_Message_TextEntered branch of
        // receiveMessage closes it.
        beginEdit(); // closed when the entry is confirmed
        services()->openTextEntry(this, maxTextLength, text, nullptr, false);
    }
    else if (kind == kProperty && property.kind == AM_PropertyKind_Float && property.setting)
    {
        beginEdit();
        *static_cast<float*>(property.setting) = property.defaultValue;
        commitValue();
        endEdit();
    }
}

// Picks up changes made elsewhere, such as an undo or a menu command run by the owner, and
// repaints only when something differs. Hidden fields skip the work and catch up on their first
// visible tick.
void AM_View_EditMenus::timerTick()
{
    if (!isVisible(false))
        return;
    switch (kind)
    {
    case kValue:
        if (valuePointer && *valuePointer != value)
        {
            value = *valuePointer;
            invalidate();
        }
        break;
    case kColourSlot:
    case kGraphicSlot:
    case kPortSlot:
        // Compares which object is in the slot, not its name, so the text is rebuilt when another
        // object takes its place.
        if (const void* current = slotObject(); current != boundObject)
        {
            boundObject = current;
            refreshText();
            invalidate();
        }
        break;
    case kText:
    {
        char shown[kTextSize];
        copyText(shown, kTextSize, text, kTextSize - 2);
        if (std::strcmp(shown, textBuffer) != 0)
        {
            refreshText();
            invalidate();
        }
        break;
    }
    default:
        break;
    }
}

void AM_View_EditMenus::receiveMessage(AM_Object* sender, int message, int messageValue, void* data)
{
    // A rename from the design menu edits the control's name: the base finishes it.
    if (message == AM_Message_TextEntered && data != getName())
    {
        // The entry has already finished with the owner's text here, so closing the step records
        // the new bytes.
        endEdit();
        if (!isEditMode())
            refreshText();
        invalidate();
        return;
    }
    AM_ViewControl::receiveMessage(sender, message, messageValue, data);
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing and script

const char* AM_View_EditMenus::keywordForValue() const
{
    if (!keywords)
        return nullptr;
    const int index = value - minimum;
    // The list ends at an empty keyword, and entries after it must not be read, so the scan walks
    // up to the index instead of jumping there. With two keywords and index 5 it stops at entry 2
    // and returns null; a negative index also gives null.
    for (int i = 0; i <= index; ++i)
        if (!keywords[i][0])
            return nullptr; // past the end of the list
    return index >= 0 ? keywords[index] : nullptr;
}

void AM_View_EditMenus::draw(AM_Context* context)
{
    if (!context)
        return;
    context->setFontSize(fontSize);
    if (const AM_Colour* background = getColour(kColourBackground))
    {
        context->setColourAt(background, 0.0f);
        context->fillRect(bounds);
    }
    if (const AM_Colour* border = getColour(kColourBorder))
    {
        context->setColourAt(border, 0.0f);
        // Insetting by half a unit keeps the line, one unit wide, inside the bounds: with x 10 and
        // width 64 the path runs from 10.5 to 73.5 and the line covers 10 to 74.
        const float x = bounds.x + 0.5f, y = bounds.y + 0.5f, w = bounds.width - 1.0f, h = bounds.height - 1.0f;
        const float outline[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
        context->strokePolyline(outline, 4, 1.0f, true);
    }
    // Without a text colour one must still be set, or the text would take the colour last used for
    // the border or background.
    if (const AM_Colour* textColour = getColour(kColourText))
        context->setColourAt(textColour, 0.0f);
    else
        context->setColourPacked(0x000000FFu);
    const AM_Rect r = {bounds.x, bounds.y + textOffsetY, bounds.width, bounds.height};
    // Properties are left out because they format their own setting below. For the rest a value
    // without a keyword draws no text, not its number.
    if (keywords && kind != kProperty)
    {
        if (const char* keyword = keywordForValue())
            context->drawText(keyword, r, hAlign, vAlign);
        return;
    }
    char shown[64];
    switch (kind)
    {
    case kValue:
        AM_STD::sprintv(shown, sizeof shown, "%d", static_cast<int>(value));
        context->drawText(shown, r, hAlign, vAlign);
        break;
    case kColourSlot:
    case kGraphicSlot:
    case kPortSlot:
    case kText:
        context->drawText(textBuffer, r, hAlign, vAlign);
        break;
    case kColourComponent:
    {
        // Reads the colour itself, so changes made elsewhere show at the next repaint. Without a
        // colour the stored value is scaled instead, with a zero maximum giving 0 rather than a
        // division by zero.
        const float fraction = colour ? componentOf(colour, component)
                                      : (maximum ? static_cast<float>(value) / static_cast<float>(maximum) : 0.0f);
        context->fillRect({bounds.x + 1.0f, bounds.y + 1.0f, (bounds.width - 2.0f) * std::clamp(fraction, 0.0f, 1.0f),
                           bounds.height - 2.0f});
        break;
    }
    case kLayer:
    {
        // The name comes from the owner, so past the null check below the owner is known to exist.
        const char* layerName = owner ? owner->getLayerName(slot) : nullptr;
        if (!layerName)
        {
            AM_STD::debugPrint("eeek, layername is NULL");
            break;
        }
        AM_STD::sprintv(shown, sizeof shown, owner->getCurrentLayer() == slot ? "* %s" : "%s", layerName);
        context->drawText(shown, r, 0, vAlign);
        break;
    }
    case kProperty:
        if (!property.setting)
            break;
        // Fine steps need more digits to be visible: a step of 0.001 shows 0.125 as 0.1250, while
        // a step of 0.1 shows 0.5 as 0.50.
        if (property.kind == AM_PropertyKind_Bool)
            AM_STD::sprintv(shown, sizeof shown, "%s", *static_cast<bool*>(property.setting) ? "YES" : "NO");
        else
            AM_STD::sprintv(shown, sizeof shown, property.step < 0.01f ? "%.4f" : "%.2f",
                            static_cast<double>(*static_cast<float*>(property.setting)));
        context->drawText(shown, r, 0, vAlign);
        break;
    default:
        break;
    }
}

void AM_View_EditMenus::copySettingsTo(AM_ViewControl* other)
{
    // Copies the look and the iterate flag but not the binding, so the other field keeps its own
    // owner and setting. A control of another type is left untouched.
    if (auto* field = dynamic_cast<AM_View_EditMenus*>(other))
    {
        field->iterate = iterate;
        field->hAlign = hAlign;
        field->vAlign = vAlign;
        field->fontSize = fontSize;
        field->textOffsetY = textOffsetY;
    }
}

void AM_View_EditMenus::writeControl(FILE* file)
{
    // The base writes the control first, so the property line that refers to it by name comes
    // after it.
    AM_ViewControl::writeControl(file);
    if (file && iterate && getTypeRecord())
        AM_ScriptWriter::writeProperty(file, name, "iterate", 1, "yes");
}

void AM_View_EditMenus::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    // The value text is not read: the property being present turns the flag on, which matches
    // writeControl, where it is written only when set.
    if (propertyName && std::strcmp(propertyName, "iterate") == 0)
        iterate = true;
}
