// The framework side of a user's work on one control: edit gestures towards the host with their undo steps, wheel
// gestures, typed value entry and the step keys, the hover value report, the design menu and its commands, the
// play-mode assignment and value commands, renaming, and the menu offers through which other controls fill a
// control's menus.
#include "gui/AM_ViewControl.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewControlText.h"
#include "gui/AM_ViewControlUndo.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Graphic.h"

#include <algorithm>
#include <cstring>

using namespace AM_ControlText;

// The control whose name is open for text entry. It is shared by the whole class, so one rename is
// tracked at a time. Menu command 2 sets it, and the text-entered message clears it before the new
// name is judged.
AM_ViewControl* AM_ViewControl::renameTarget = nullptr;
// The name as it was before text entry began. The entry works directly on the control's name
// buffer, so a refused name is restored from this copy.
char AM_ViewControl::renameSavedName[AM_GuiObject::kNameCapacity] = {};

namespace
{
// Parameter flags the editing reads.
constexpr uint32_t kParamPublished = 0x4;
// A continuous parameter with this flag gets an "assign to" submenu in addAssignMenuItems.
constexpr uint32_t kParamMetaAssignable = 0x8;
// Makes typedParameter answer null, which switches off typing, the step keys and the hover value
// report together.
constexpr uint32_t kParamNotTyped = 0x400;
// Keeps a parameter out of the undo group of a mouse press. A wheel edit passes skipNoUndo as
// false and records the parameter all the same.
constexpr uint32_t kParamNoUndo = 0x20000000;

// The menu id handed to beginMenu and tested again in handleMenuCommand. Commands 24 and 25 are
// read under menu id 0 instead, so the two command sets never meet.
constexpr int kDesignMenu = 0x7fffffff;
constexpr int kParameterMenuLimit = 100; // modules x ports above which one module is listed at a time
// The shortest name a rename accepts: "ab" is refused and "abc" passes on to the check for
// duplicates.
constexpr int kMinNameLength = 3;
// Bits 0 to 30 set, bit 31 clear.
constexpr uint32_t kAllLayerBits = 0x7fffffff;

// Tells which base types get an undo step in beginGestures. A parameter of another type can still
// have its edit gesture reported to the host.
bool takesUndo(const AM_ParameterInfo* p)
{
    const int type = p->baseType();
    return type == k_integer || type == k_continuous || type == k_xyCoordinate || type == k_complex ||
           type == k_parameterReference;
}

// The item is checkable in both states, so callers can pass the condition directly and need no
// separate flags for the unchecked case.
uint32_t checkFlags(bool checked)
{
    return AM_MenuItem_Checkable | (checked ? uint32_t{AM_MenuItem_Checked} : 0u);
}

// Fetches the pointer that was stored with a menu item, or null when there is no such item. Null
// is also a real choice: the "none" entries carry it, so a caller has to decide whether null means
// failure or an empty slot.
void* itemData(AM_ViewControlHost* host, int itemIndex)
{
    const AM_MenuItem* item = host->getMenuItem(itemIndex);
    return item ? item->data : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Press, drag, release

void AM_ViewControl::beginGestures(const char* undoText, bool onlyPublished, bool skipNoUndo)
{
    // Opens a gesture on the parameters connected to this control's ports and puts their undo
    // steps into the host's current group. The caller must later run endGestures with the same
    // onlyPublished value, or a gesture stays open or gets an end without a beginning, and then
    // commitUndo to close the group.
    AM_ViewControlHost* host = services();
    AM_View_Interface* vi = getViewInterface();
    for (int i = 0; i < portCount; ++i)
    {
        AM_ParameterInfo* p = ports[i].parameter;
        if (!p)
            continue;
        // The gesture and the undo step are decided separately. An unpublished parameter gets no
        // gesture from a mouse press but can still get an undo step, and undo works even when
        // there is no view interface.
        if (vi && (!onlyPublished || (p->flags & kParamPublished)))
            vi->setEditGesture(p->index, true);
        if (!(skipNoUndo && (p->flags & kParamNoUndo)) && takesUndo(p))
            host->addUndo(new AM_ViewControl_ParameterUndo(viewMan, undoText, p, this));
    }
}

// Counterpart of beginGestures with the same filter. Without a view interface the loop does not
// run at all, since no gesture was begun either.
void AM_ViewControl::endGestures(bool onlyPublished)
{
    AM_View_Interface* vi = getViewInterface();
    for (int i = 0; vi && i < portCount; ++i)
        if (AM_ParameterInfo* p = ports[i].parameter; p && (!onlyPublished || (p->flags & kParamPublished)))
            vi->setEditGesture(p->index, false);
}

// Entry point for a press. In design mode it goes to designMouseDown and opens no gesture;
// otherwise gestures and undo steps are opened before the control's own mouseDown can change a
// value. The result tells whether the press is tracked further.
bool AM_ViewControl::dispatchMouseDown(const AM_Point& point, uint32_t buttons)
{
    // A press ends number entry: with typing off, the next key clears the old digits before it is
    // handled.
    typing = false;
    pressPoint = point;
    pressButtons = buttons;
    if (isEditMode())
    {
        // Drag state left from an earlier press is cleared before designMouseDown picks a new one.
        stateFlags &= ~uint32_t{AM_State_DragMask};
        return designMouseDown(point, buttons);
    }
    // Raised before mouseDown runs, so that a wheel edit started from there on finds the press's
    // gesture already open and begins none of its own.
    mouseGesture = true;
    beginGestures("Change Parameter", true, true);
    if (mouseDown(point, buttons))
        return true;
    // An untracked press is over at once: its undo group closes (dropped when nothing changed).
    services()->commitUndo();
    endGestures(true);
    mouseGesture = false;
    return false;
}

void AM_ViewControl::dispatchMouseDrag(const AM_Point& point, uint32_t buttons)
{
    if (isEditMode())
        designMouseDrag(point);
    else
        mouseDrag(point, buttons);
}

// Closes what dispatchMouseDown opened. The order matters: mouseUp may still change a value, so it
// runs while the gestures and the undo group are open.
void AM_ViewControl::dispatchMouseUp(const AM_Point& point, uint32_t buttons)
{
    if (isEditMode())
    {
        designMouseUp();
        return;
    }
    mouseUp(point, buttons);
    endGestures(true);
    mouseGesture = false;
    services()->commitUndo();
}

// Ends a press without a mouse-up. It can be called at any time and more than once, because the
// flag is tested first and cleared before the gestures end.
void AM_ViewControl::endMouseGesture()
{
    if (!mouseGesture)
        return;
    mouseGesture = false;
    endGestures(true);
    services()->commitUndo();
}

// A wheel turned during a press belongs to the press's gesture: it begins nothing, so its end ends nothing.
void AM_ViewControl::beginWheelEdit()
{
    // A wheel turn arrives as many small steps. The first one opens the gesture, and the later
    // ones return here until endEdit closes it, so the whole turn forms one undo group.
    if (wheelGesture || mouseGesture || !usesEditGestures())
        return;
    wheelGesture = true;
    // Both filters are off: unpublished parameters get a gesture too, and the no-undo flag is
    // ignored. endEdit therefore passes false to endGestures.
    beginGestures("Wheel Parameter", false, false);
}

// Closes a wheel gesture. With none open it does nothing, which also protects the gesture of a
// mouse press from being ended here.
void AM_ViewControl::endEdit()
{
    if (!wheelGesture)
        return;
    wheelGesture = false;
    endGestures(false);
    services()->commitUndo();
}

// ---------------------------------------------------------------------------------------------------------------
// Typed entry and steps

AM_ParameterInfo* AM_ViewControl::typedParameter()
{
    // The single gate for typing and stepping. It looks at port 0 alone and yields its parameter
    // when that is an integer or continuous one without the not-typed flag; its callers treat null
    // as "no keyboard editing here".
    AM_ControlPort* port = getPort(0);
    AM_ParameterInfo* p = port ? port->parameter : nullptr;
    if (!p || (p->flags & kParamNotTyped))
        return nullptr;
    return p->baseType() == k_integer || p->baseType() == k_continuous ? p : nullptr;
}

// Moves the value of port 0 by one step and passes it on through setValueFromUser. The step is 1,
// or 10 with Control, or 0.01 with Shift on a continuous parameter.
void AM_ViewControl::stepValue(bool up, uint32_t modifiers)
{
    AM_ParameterInfo* p = typedParameter();
    const float* current = getPortValue(0);
    if (!p || !current)
    {
        if (up)
            AM_STD::debugPrint("value is NULL");
        return;
    }
    float step = 1.0f;
    // Shift is tested first, so Shift with Control gives 0.01 on a continuous parameter. An
    // integer parameter ignores Shift, and the same keys give it a step of 10.
    if ((modifiers & AM_Input_Shift) && p->baseType() == k_continuous)
        step = 0.01f;
    else if (modifiers & AM_Input_Control)
        step = 10.0f;
    // A step is limited at the end it moves towards: with a maximum of 100, a value of 99.5
    // stepped up by 1 becomes 100.
    const float value = up ? std::min(*current + step, p->maxValue) : std::max(*current - step, p->minValue);
    setValueFromUser(0, &value);
}

// Handles number entry, its confirmation or cancelling, and the step keys. True means the key was
// used. Keys are ignored while the hover info is off or port 0 has no parameter that can be typed.
bool AM_ViewControl::keyPressed(int key, uint32_t modifiers, int /*extra*/)
{
    AM_ViewControlHost* host = services();
    if (!host->isHoverInfoEnabled())
        return false;
    // Digits live on only from one digit key to the next. Each key turns typing off and a digit or
    // point turns it on again, so after "1", "2", "s" the next key starts from an empty text.
    if (!typing)
        typedText[0] = 0;
    typing = false;
    AM_ParameterInfo* p = typedParameter();
    if (!p)
        return false;

    switch (key)
    {
    case 13:
    case 3: {
        // Return without a typed number is not used here, so it stays free for others.
        if (typedText[0] == 0)
            return false;
        float value = 0.0f;
        if (p->baseType() == k_integer)
        {
            // An integer parameter is read as a whole number and then carried as a float, like the
            // values of other parameters.
            int whole = 0;
            SScanf(typedText, "%d", &whole);
            value = static_cast<float>(whole);
        }
        else
            SScanf(typedText, "%f", &value);
        // A typed number is brought into the parameter's range and not refused: 250 in a range of
        // 0 to 100 sets 100.
        value = std::clamp(value, p->minValue, p->maxValue);
        setValueFromUser(0, &value);
        return true;
    }
    case 27:
        // Escape drops a number being typed; the status line shows the value again.
        if (typedText[0] == 0)
            return false;
        typedText[0] = 0;
        showValueInfo();
        invalidate();
        return true;
    case '+':
    case 's':
        stepValue(true, modifiers);
        return true;
    case '-':
    case 'a':
        stepValue(false, modifiers);
        return true;
    // The letter keys add modifiers to those held down: w and q step by 10 unless Shift makes it
    // 0.01 on a continuous parameter, and x and y step by 0.01 on a continuous parameter but by 10
    // on an integer one.
    case 'w':
        stepValue(true, modifiers | AM_Input_Control);
        return true;
    case 'q':
        stepValue(false, modifiers | AM_Input_Control);
        return true;
    case 'x':
        stepValue(true, modifiers | AM_Input_Shift | AM_Input_Control);
        return true;
    case 'y':
        stepValue(false, modifiers | AM_Input_Shift | AM_Input_Control);
        return true;
    default:
        break;
    }
    if (key == '.' || (key >= '0' && key <= '9'))
    {
        const size_t length = std::strlen(typedText);
        // Once the text is full, further digits are dropped, yet the key still counts as used and
        // the entry stays open.
        if (length < kTypedTextCapacity)
        {
            typedText[length] = static_cast<char>(key);
            typedText[length + 1] = 0;
        }
        typing = true;
        if (AM_ValueDisplayRecord* record = host->getValueDisplayRecord(0))
        {
            // The display record now shows typed text and no parameter's value, so its source is
            // cleared before the text is published.
            record->source = nullptr;
            copyText(record->label, AM_ValueDisplayRecord::kTextSize, "Number", 7);
            copyText(record->text, AM_ValueDisplayRecord::kTextSize, typedText, kTypedTextCapacity);
            host->publishValueDisplay(0, true);
        }
        invalidate();
        return true;
    }
    return false;
}

// Besides answering, this drops digits left over from a finished entry. Only a control that is no
// container, has ports and passes typedParameter can learn, and only while the hover info is on.
bool AM_ViewControl::canMidiLearn()
{
    if (!typing)
        typedText[0] = 0;
    return services()->isHoverInfoEnabled() && !container && portCount > 0 && typedParameter() != nullptr;
}

void AM_ViewControl::showValueInfo()
{
    if (!typedParameter())
        return;
    if (const float* value = getPortValue(0))
        reportValue(0, value);
}

// ---------------------------------------------------------------------------------------------------------------
// Menus

void AM_ViewControl::addAssignMenuItems(int submenu)
{
    // Adds an "assign to" submenu for each port with a continuous, assignable parameter, listing
    // the meta parameters by name. A choice comes back as command 24 in handleMenuCommand.
    AM_View_Interface* vi = getViewInterface();
    if (!vi)
        return;
    AM_ViewControlHost* host = services();
    const int metaCount = vi->getNumMetaParameters();
    const int targetCount = vi->getNumMetaTargets();
    if (metaCount <= 0)
        return;
    for (int port = 0; port < portCount; ++port)
    {
        AM_ParameterInfo* p = ports[port].parameter;
        if (!p || p->baseType() != k_continuous || !(p->flags & kParamMetaAssignable))
            continue;
        const int sub = host->addSubMenu(submenu, "assign to", 0);
        vi->getNumMetaParameters(); // restarts the name cursor for this port's list
        // nextMetaParameterName moves a cursor, so it must be called exactly once per j and in
        // order, or names and indices drift apart.
        for (int j = 0; j < metaCount; ++j)
        {
            bool assigned = false;
            // An entry is ticked when one of the meta parameter's target slots already holds this
            // parameter's index; the search stops at the first hit.
            for (int slot = 0; slot < targetCount && !assigned; ++slot)
                assigned = vi->getMetaTarget(j, slot) == p->index;
            // Three values share one number: port in the top eight bits, meta index in the next
            // eight, command in the low sixteen. Port 1 with meta parameter 3 gives 0x01030018,
            // which handleMenuCommand splits into 1, 3 and 24.
            const uint32_t command = (static_cast<uint32_t>(port) << 24) + (static_cast<uint32_t>(j & 0xff) << 16) + 24;
            host->addMenuItem(sub, command, vi->nextMetaParameterName(), 0, checkFlags(assigned), nullptr);
        }
    }
}

// Lists the parameters of one module that the port accepts and ticks the connected one. The port
// travels in the command and the parameter as the item's data, which command 6 hands to
// connectPort.
void AM_ViewControl::addParameterMenuItems(int submenu, int port, int module)
{
    AM_View_Interface* vi = getViewInterface();
    const AM_PortDesc* desc = getPortDesc(port);
    if (!vi || !desc)
        return;
    AM_ViewControlHost* host = services();
    const int count = vi->getNumParameters();
    for (int i = 0; i < count; ++i)
    {
        AM_ParameterInfo* p = vi->getParameterInfo(i);
        if (!p || p->moduleIndex != module || !desc->accepts(p->type))
            continue;
        host->addMenuItem(submenu, (static_cast<uint32_t>(port) << 16) + 6, boundedText(p->longName).c_str(), 0,
                          checkFlags(ports[port].parameter == p), p);
    }
}

// Fills the design menu. With open set it begins the menu with the control's name as first entry
// and shows it at the end; without it, the entries join a menu that the caller has begun and will
// show. Submenu 0 is the top level. Numbers in the commands are read back by handleMenuCommand, so
// both must change together.
void AM_ViewControl::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ViewControlHost* host = services();
    if (open)
    {
        host->beginMenu(this, point, kDesignMenu);
        host->addMenuItem(0, 0, name, 0, 0, nullptr);
    }
    if (host->isEditMode())
    {
        AM_View_Interface* vi = getViewInterface();
        const int moduleCount = vi ? vi->getNumModules() : 0;
        // Gives an empty text for an unknown module. The result is a temporary string, so a
        // c_str() taken from it is valid only until the call it is passed to returns.
        auto moduleName = [vi](int module) -> std::string {
            AM_ViewModuleInfo* info = vi ? vi->getModuleInfoByID(module) : nullptr;
            return info ? boundedText(info->longName) : std::string();
        };
        if (container)
        {
            const int create = host->addSubMenu(0, "create control", 0);
            for (const AM_ControlTypeRecord* type = host->getControlTypes(); type; type = type->next)
                host->addMenuItem(create, 1, boundedText(type->name).c_str(), 0, 0,
                                  const_cast<AM_ControlTypeRecord*>(type));
            host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
            const int modules = host->addSubMenu(0, "module", 0);
            for (int m = 0; m < moduleCount; ++m)
                host->addMenuItem(modules, (static_cast<uint32_t>(m) << 16) + 3, moduleName(m).c_str(), 0, 0,
                                  nullptr);
            host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
            const int reassign = host->addSubMenu(0, "reassign children", 0);
            for (int m = 0; m < moduleCount; ++m)
                host->addMenuItem(reassign, (static_cast<uint32_t>(m) << 16) + 22, moduleName(m).c_str(), 0, 0,
                                  nullptr);
        }
        if (portCount > 0 && moduleCount > 0)
        {
            const int group = host->addSubMenu(0, "Parameters", 0);
            // With 25 modules and 4 ports the product is 100 and all modules are listed; with 30
            // modules it is 120, and only the chosen module's parameters are built, next to a
            // "Select Module" submenu.
            if (moduleCount * portCount > kParameterMenuLimit)
            {
                // menuModule is kept from one menu to the next, so it may lie outside the present
                // module count and then falls back to the first module.
                if (menuModule < 0 || menuModule >= moduleCount)
                    menuModule = 0;
                char text[64];
                AM_STD::sprintv(text, sizeof text, "Module: %s", moduleName(menuModule).c_str());
                host->addMenuItem(group, 0, text, 0, 0, nullptr);
                for (int port = 0; port < portCount; ++port)
                {
                    const int sub = host->addSubMenu(group, boundedText(ports[port].descriptor->name).c_str(), 0);
                    addParameterMenuItems(sub, port, menuModule);
                }
                const int select = host->addSubMenu(group, "Select Module", 0);
                for (int m = 0; m < moduleCount; ++m)
                    host->addMenuItem(select, (static_cast<uint32_t>(m) << 16) + 7, moduleName(m).c_str(), 0,
                                      checkFlags(m == menuModule), nullptr);
            }
            else
            {
                for (int port = 0; port < portCount; ++port)
                {
                    const int sub = host->addSubMenu(group, boundedText(ports[port].descriptor->name).c_str(), 0);
                    for (int m = 0; m < moduleCount; ++m)
                        addParameterMenuItems(host->addSubMenu(sub, moduleName(m).c_str(), 0), port, m);
                }
            }
        }
        if (listenerPortCount > 0)
        {
            const int group = host->addSubMenu(0, "Listeners", 0);
            for (int i = 0; i < listenerPortCount; ++i)
            {
                const int sub = host->addSubMenu(group, boundedText(listenerPortDescs[i].name).c_str(), 0);
                // Other controls fill this submenu. The message carries the listener index as its
                // value and the submenu number packed into the data pointer, and handleEditMessage
                // unpacks both under AM_Message_OfferPorts.
                sendMessage(AM_ObjectFlag_Control, AM_Message_OfferPorts, i,
                            reinterpret_cast<void*>(static_cast<intptr_t>(sub)));
            }
        }
        if (graphicSlotCount > 0)
        {
            const int group = host->addSubMenu(0, "Graphics", 0);
            for (int slot = 0; slot < graphicSlotCount; ++slot)
            {
                const int sub = host->addSubMenu(group, boundedText(graphicSlotNames[slot], kSlotNameSize).c_str(), 0);
                const uint32_t command = (static_cast<uint32_t>(slot) << 16) + 4;
                // This entry has null as its data, so command 4 passes a null graphic for the
                // slot.
                host->addMenuItem(sub, command, "none", 0, 0, nullptr);
                host->addPathMenuItems(sub, command);
            }
        }
        if (colourSlotCount > 0)
        {
            const int group = host->addSubMenu(0, "Colours", 0);
            for (int slot = 0; slot < colourSlotCount; ++slot)
            {
                // The offer lives on the stack for one slot. Colours reply with
                // AM_Message_OfferColour while sendMessage runs, and handleEditMessage then sorts
                // each into one of the three submenus named here.
                AM_ColourOffer offer;
                offer.slotSubmenu = host->addSubMenu(group, boundedText(colourSlotNames[slot], kSlotNameSize).c_str(), 0);
                offer.slot = slot;
                offer.standardSubmenu = host->addSubMenu(offer.slotSubmenu, "standard", 0);
                offer.defaultSubmenu = host->addSubMenu(offer.slotSubmenu, "default", 0);
                host->addMenuItem(offer.slotSubmenu, (static_cast<uint32_t>(slot) << 16) + 18, "none", 0, 0, nullptr);
                sendMessage(AM_ObjectFlag_Colour, AM_Message_RequestReply, AM_Message_OfferColour, &offer);
            }
        }
        {
            const int group = host->addSubMenu(0, "LayerMask", 0);
            AM_ViewControl* parentControl = getParentControl();
            for (int i = 0; i < 32; ++i)
            {
                char text[32];
                // Layer names belong to the parent, since its layers are what this control's mask
                // refers to. Without a parent or a name, the entry is numbered from 1.
                const char* layerName = parentControl ? parentControl->getLayerName(i) : nullptr;
                if (!layerName)
                {
                    AM_STD::sprintv(text, sizeof text, "Layer %d", i + 1);
                    layerName = text;
                }
                host->addMenuItem(group, (static_cast<uint32_t>(i) << 16) + 15, layerName, 0,
                                  checkFlags((layerMask >> i) & 1u), nullptr);
            }
            host->addMenuItem(group, 0, "-", 0, AM_MenuItem_Separator, nullptr);
            // 0x20000f is command 15 with index 32, which lies beyond the single-bit range and so
            // selects the branch that sets all layers.
            host->addMenuItem(group, 0x20000f, "all layers", 0, 0, nullptr);
        }
        if (numLayers > 0)
        {
            const int group = host->addSubMenu(0, "Layers", 0);
            host->addMenuItem(group, 14, "Create New", 0, 0, nullptr);
            host->addMenuItem(group, 0, "-", 0, AM_MenuItem_Separator, nullptr);
            for (int layer = 0; layer < numLayers; ++layer)
            {
                const char* layerName = getLayerName(layer);
                host->addMenuItem(group, (static_cast<uint32_t>(layer) << 16) + 13, layerName ? layerName : "", 0,
                                  0, nullptr);
            }
        }
        // Looks for a filled slot first, so that no empty "size to fit" submenu appears.
        bool anyGraphic = false;
        for (int slot = 0; slot < graphicSlotCount; ++slot)
            anyGraphic = anyGraphic || graphics[slot] != nullptr;
        if (anyGraphic)
        {
            const int group = host->addSubMenu(0, "size to fit", 0);
            for (int slot = 0; slot < graphicSlotCount; ++slot)
                if (graphics[slot])
                    host->addMenuItem(group, 20, graphics[slot]->getName(), 0, 0,
                                      graphics[slot]);
        }
        host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
        // Siblings are painted in list order, so the front is the end of the list: index 0 moves
        // the control last, and 0x1000c, with index 1, moves it first.
        host->addMenuItem(0, 12, "bring to front", 0, 0, nullptr);
        host->addMenuItem(0, 0x1000c, "send to back", 0, 0, nullptr);
        if (!(stateFlags & AM_State_NotSelectable))
            host->addMenuItem(0, 11, "locked", 0, checkFlags(stateFlags & AM_State_PositionLocked), nullptr);
        host->addMenuItem(0, 2, "Rename Control", 0, 0, nullptr);
        if (firstChild)
            host->addMenuItem(0, 8, "Select Children", 0, 0, nullptr);
    }
    if (open)
        host->showMenu();
}

// Carries out a chosen entry. The low sixteen bits of item are the command and bits 16 to 23 an
// index such as a port, slot, layer or module; pointers come from the item's data. Menu id 0 holds
// the play-mode commands, kDesignMenu the design commands, and other ids are declined.
bool AM_ViewControl::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // Entry 0 is the caption with the control's name, so choosing it counts as handled and does
    // nothing.
    if (itemIndex == 0)
        return true;
    AM_ViewControlHost* host = services();
    AM_View_Interface* vi = getViewInterface();
    const uint32_t command = item & 0xffff;
    const int index = static_cast<int>((item >> 16) & 0xff);

    if (menuId == 0)
    {
        if (command == 24)
        {
            // Command 24 uses the top eight bits for the port. It is checked again here because
            // the menu item is only a number by now.
            const int port = static_cast<int>(item >> 24);
            if (port >= portCount)
            {
                AM_STD::debugPrint("AssignMeta Parameter Port exceeded");
                return false;
            }
            if (!ports[port].parameter)
            {
                AM_STD::debugPrint("AssignMeta Parameter Port empty");
                return false;
            }
            if (vi)
                vi->assignMetaTarget(index, ports[port].parameter->index, -1);
            return true;
        }
        if (command == 25)
        {
            auto* p = static_cast<AM_ParameterInfo*>(itemData(host, itemIndex));
            // Command 25 has no separate index: the upper sixteen bits as a whole are the value,
            // from 0 to 65535.
            const int value = static_cast<int>(item >> 16);
            if (!p)
                return false;
            AM_STD::debugPrint("setting Param %d to %d", p->index, value);
            const float v = static_cast<float>(value);
            if (vi)
                vi->setParameter(p->index, &v);
            return true;
        }
        return false;
    }
    if (menuId != kDesignMenu)
        return false;

    void* data = itemData(host, itemIndex);
    switch (command)
    {
    case 1: {
        auto* type = static_cast<const AM_ControlTypeRecord*>(data);
        if (!type || !type->factory)
            return false;
        // The rectangle is relative to this container, because addChild adds the container's
        // position afterwards. A click at x 150 in a container at x 100 gives 50, and the child
        // ends at 150 again.
        AM_ViewControl* made = type->factory(
            viewMan, AM_Rect{point.x - bounds.x, point.y - bounds.y, type->defaultWidth, type->defaultHeight});
        if (!made)
            return false;
        addChild(made, 0xffffffffu, true);
        // The new control was not there when setEditMode walked the tree, so it needs the design
        // flag set by hand.
        made->setStateFlags(made->getStateFlags() | AM_State_EditMode);
        made->setVisible(true, 0xffffffffu, false);
        invalidate();
        if (type->flags & 0x3f00)
            made->addLabel(static_cast<int>(type->flags & 0x3f00));
        return true;
    }
    case 2:
        AM_STD::debugPrint("AM_EditMenuCmd_RenameControl, ok\n");
        // The old name must be saved before the text entry opens, since the entry writes into the
        // same buffer.
        std::memcpy(renameSavedName, name, sizeof renameSavedName);
        renameTarget = this;
        host->openTextEntry(this, kNameCapacity, name, name, false);
        return true;
    case 3:
        host->createDefaultControls(this, index);
        return true;
    case 4:
        setGraphic(static_cast<AM_Graphic*>(data), index);
        return true;
    case 6:
        connectPort(index, static_cast<AM_ParameterInfo*>(data));
        return true;
    // Only remembers the module; the next menu that is built lists its parameters.
    case 7:
        menuModule = index;
        return true;
    case 8:
        for (AM_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
            if (child->isVisible(false))
                host->selectControl(child, true);
        return true;
    case 11:
        stateFlags ^= AM_State_PositionLocked;
        return true;
    case 12:
        if (index == 1)
            moveToFirst();
        else
            moveToLast();
        invalidate();
        return true;
    case 13:
        selectLayer(index);
        return true;
    case 14:
        addLayer(nullptr);
        return true;
    case 15:
        if (index < 31)
        {
            // With mask 5, index 0 leaves 4. Index 2 would then leave nothing, so the mask stays
            // 4.
            const uint32_t bit = 1u << index;
            // The last set bit stays: a control is always on some layer.
            if ((layerMask & ~bit) != 0 || !(layerMask & bit))
                layerMask ^= bit;
        }
        else
            layerMask = kAllLayerBits;
        invalidate();
        return true;
    case 18:
        setColour(static_cast<AM_Colour*>(data), index);
        updateInspector();
        return true;
    case 19:
        setListenerLink(index, static_cast<AM_ControlPort*>(data));
        return true;
    case 20: {
        auto* graphic = static_cast<AM_Graphic*>(data);
        if (!graphic)
            return false;
        // The undo step is created while the bounds still have their old size, and commitUndo
        // closes the group after the resize.
        host->addUndo(new AM_ViewControl_BoundsUndo(this, "size to fit", true));
        // The differences move the right and bottom edges only, so the top left corner stays. A
        // graphic 80 wide in a control 100 wide gives -20.
        resizeBy(0.0f, 0.0f, graphic->getWidth() - bounds.width, graphic->getHeight() - bounds.height, true);
        host->commitUndo();
        return false;
    }
    case 21:
        menuChoice = static_cast<uint32_t>(index);
        return true;
    case 22:
        if (AM_ViewControl* child = getFirstChildControl())
            child->reassignModule(index, true);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Menu offers and the end of a rename

void AM_ViewControl::handleEditMessage(AM_Object* sender, int message, int value, void* data)
{
    // Answers messages that arrive while some control builds its menu, by adding items to that
    // menu, and takes the result of a rename. For the target offers, value is the submenu to fill.
    AM_ViewControlHost* host = services();
    switch (message)
    {
    case AM_Message_OfferLayerTarget:
    case AM_Message_OfferRootTarget:
        // data is the target chosen at present and is only compared, to tick its entry. A layer
        // target needs at least two layers; a root target may be any container still in use.
        if (container && !isDisposed() && (message == AM_Message_OfferRootTarget || numLayers >= 2))
            host->addMenuItem(value, 16, name, 0, checkFlags(data == this), this);
        break;
    case AM_Message_OfferTypeTarget: {
        auto* offer = static_cast<const AM_TypeTargetOffer*>(data);
        const AM_ControlTypeRecord* type = getTypeRecord();
        // The comparison is limited to the size of the offer's name field, so no byte beyond that
        // field is read.
        if (offer && type && !isDisposed() &&
            std::strncmp(type->name, offer->typeName, sizeof offer->typeName) == 0)
            host->addMenuItem(value, 16, name, 0, checkFlags(offer->current == this), this);
        break;
    }
    case AM_Message_OfferColour: {
        auto* offer = static_cast<const AM_ColourOffer*>(data);
        auto* colour = dynamic_cast<AM_Colour*>(sender);
        // The slot comes from the offer and is used as an array index below, so it is checked
        // against the colour slots first.
        if (!offer || !colour || offer->slot < 0 || offer->slot >= colourSlotCount)
            break;
        // Colours that cannot be changed go under "standard", changeable ones whose name starts
        // with "default" under "default", and the rest directly into the slot's submenu.
        int submenu = offer->slotSubmenu;
        if (!colour->isMutable())
            submenu = offer->standardSubmenu;
        else if (std::strncmp(colour->getName(), "default", 7) == 0)
            submenu = offer->defaultSubmenu;
        host->addMenuItem(submenu, (static_cast<uint32_t>(offer->slot) << 16) + 18, colour->getName(), 0,
                          checkFlags(colours[offer->slot] == colour), colour);
        break;
    }
    case AM_Message_OfferPorts: {
        auto* asking = dynamic_cast<AM_ViewControl*>(sender);
        // Only controls whose name starts with an underscore offer their ports to listeners.
        if (!asking || isDisposed() || name[0] != '_')
            break;
        AM_STD::debugPrint("potential PortProvider: %s", name);
        const AM_PortDesc* listener = asking->getListenerPortDesc(value);
        if (!listener)
            break;
        const int listenerSubmenu = static_cast<int>(reinterpret_cast<intptr_t>(data));
        // The submenu is made at the first matching port, so a control without a match leaves no
        // empty entry behind.
        int providerSubmenu = -1;
        for (int i = 0; i < portCount; ++i)
        {
            AM_STD::debugPrint("testing for Port %d", i);
            const AM_PortDesc* desc = ports[i].descriptor;
            bool match = false;
            // A port fits as soon as it shares one type with the listener; both loops stop at that
            // first match.
            for (int a = 0; desc && a < listener->acceptedTypeCount && !match; ++a)
            {
                AM_STD::debugPrint("testing for ListenerParamType %d, being %d", a,
                                   static_cast<int>(listener->acceptedTypes[a]));
                for (int b = 0; b < desc->acceptedTypeCount && !match; ++b)
                {
                    AM_STD::debugPrint("testing for ProviderParamType %d which is %d", b,
                                       static_cast<int>(desc->acceptedTypes[b]));
                    match = desc->acceptedTypes[b] == listener->acceptedTypes[a];
                }
            }
            if (!match)
            {
                AM_STD::debugPrint("fail");
                continue;
            }
            AM_STD::debugPrint("found...");
            if (providerSubmenu < 0)
                providerSubmenu = host->addSubMenu(listenerSubmenu, name, 0);
            // The item holds the address of the port itself, which command 19 passes to
            // setListenerLink, so the ports must not move while the menu is open.
            host->addMenuItem(providerSubmenu, (static_cast<uint32_t>(value & 0xff) << 16) + 19,
                              boundedText(desc->name).c_str(), 0, 0, &ports[i]);
        }
        break;
    }
    case AM_Message_TextEntered:
        // Comparing data with the name buffer tells a finished rename from text entered for
        // something else.
        if (renameTarget == this && data == name && isEditMode())
        {
            // Cleared first, so the rename is over on each path below and a repeated message is
            // ignored.
            renameTarget = nullptr;
            name[kNameCapacity - 1] = 0;
            if (std::strcmp(name, renameSavedName) == 0)
                break;
            if (std::strlen(name) < kMinNameLength)
            {
                // The old name is put back before the message is built, so the message quotes the
                // name that the control keeps.
                std::memcpy(name, renameSavedName, sizeof renameSavedName);
                invalidate();
                std::string text;
                AM_STD::sprintv(text, "A control's name needs at least %d characters. The control keeps the name \"%s\".",
                                kMinNameLength, name);
                host->showMessage("Name not changed", text.c_str());
                break;
            }
            char wanted[kNameCapacity];
            std::memcpy(wanted, name, sizeof wanted);
            // The control takes a placeholder name during the search. Otherwise findByName could
            // find this very control under the wanted name and report it as taken.
            setName("#");
            AM_ViewControl* root = host->getRootPane();
            AM_GuiObject* taken = root ? root->findByName(wanted) : nullptr;
            if (taken)
            {
                AM_STD::debugPrint("A Control called %s already exists!\n", wanted);
                std::memcpy(name, renameSavedName, sizeof renameSavedName);
            }
            else
                std::memcpy(name, wanted, sizeof wanted);
            invalidate();
        }
        break;
    default:
        break;
    }
}
