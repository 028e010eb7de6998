/*
 * Connects a control to parameters, to other controls and to its colours and graphics. A user
 * change goes through setValueFromUser to the view interface and the value display, then into the
 * port; binding a port or shifting its bank fetches the value and enters at setParameterValue.
 * There the port's stored float is updated, linked controls are told and a repaint is requested.
 * setup has to run before ports or slots are used, since it allocates their arrays. Controls hold
 * raw pointers to each other, so the destructor and the ControlDeleted message must clear them.
 */
#include "gui/AM_ViewControl.h"

#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewControlText.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cstring>

int AM_ViewControl::menuModule = 0;
char AM_ViewControl::typedText[AM_ViewControl::kTypedTextCapacity + 1] = {};
bool AM_ViewControl::typing = false;

using namespace AM_ControlText;

namespace
{
bool isStoredType(int32_t baseType)
{
    // Only these types are copied into the port as a float; for others the stored value stays as
    // it was.
    return baseType == k_integer || baseType == k_continuous || baseType == k_xyCoordinate;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction and set-up

AM_ViewControl::AM_ViewControl(AM_ViewMan* owner, const AM_Rect& initialBounds)
    : AM_GuiObject(owner), bounds(initialBounds)
{
    flags |= AM_ObjectFlag_Control;
    char text[kNameCapacity];
    // Built from the object's id, so id 12 is named "Control 12" until another name is set.
    AM_STD::sprintv(text, kNameCapacity, "Control %d", static_cast<int>(objectId));
    setName(text);
    // The flag is shared by all controls, so creating any control ends a typing state elsewhere.
    typing = false;
}

// Descriptor and name tables are kept by pointer and must outlive the control. Counts are limited
// to 0..255, so 300 becomes 255. Call this before ports are bound or linked: the view interface
// and listener links hold addresses inside the port array, which is replaced here.
void AM_ViewControl::setup(int32_t extraFlags, int numPorts, const AM_PortDesc* portDescs, int numListenerPorts,
                           const AM_PortDesc* listenerDescs, int numColourSlots, const SlotName* colourNames,
                           int numGraphicSlots, const SlotName* graphicNames, bool timer)
{
    // Counts are stored in bytes; a table without descriptors or names has no entries.
    auto count = [](int n, const void* table) { return table ? static_cast<uint8_t>(std::clamp(n, 0, 255)) : 0; };

    flags |= extraFlags;
    if (timer)
        flags |= AM_ObjectFlag_TimerChain;

    AM_ViewControlHost* host = services();
    // The extra 8 bytes hold the 7 letters of "default" and the final zero.
    char slotName[kSlotNameSize + 8];

    colourSlotCount = count(numColourSlots, colourNames);
    colourSlotNames = colourNames;
    colours.reset(colourSlotCount ? new AM_Colour*[colourSlotCount]() : nullptr);
    for (int i = 0; i < colourSlotCount; ++i)
    {
        AM_STD::sprintv(slotName, static_cast<int>(sizeof slotName), "default%s",
                        boundedText(colourNames[i], kSlotNameSize).c_str());
        // A slot named "Back" starts with the colour registered as "defaultBack".
        colours[i] = host->findColour(slotName);
    }

    graphicSlotCount = count(numGraphicSlots, graphicNames);
    graphicSlotNames = graphicNames;
    graphics.reset(graphicSlotCount ? new AM_Graphic*[graphicSlotCount]() : nullptr);
    // A container gets no default graphics; its slots stay null until one is set.
    for (int i = 0; i < graphicSlotCount && !container; ++i)
    {
        AM_STD::sprintv(slotName, static_cast<int>(sizeof slotName), "default%s",
                        boundedText(graphicNames[i], kSlotNameSize).c_str());
        // A lookup may find nothing, so only a graphic that exists is acquired.
        graphics[i] = host->findGraphic(slotName);
        if (graphics[i])
            host->acquireGraphic(graphics[i]);
    }

    portCount = count(numPorts, portDescs);
    ports.reset(portCount ? new AM_ControlPort[portCount]() : nullptr);
    for (int i = 0; i < portCount; ++i)
    {
        ports[i].descriptor = &portDescs[i];
        // The owner is known from the start, so a listener link to a port that is not bound yet is counted.
        ports[i].owner = this;
    }

    listenerPortCount = count(numListenerPorts, listenerDescs);
    listenerPortDescs = listenerDescs;
    // The trailing parentheses zero the array, so each listener port starts without a link.
    listenerLinks.reset(listenerPortCount ? new AM_ControlPort*[listenerPortCount]() : nullptr);
}

AM_ViewControl::~AM_ViewControl()
{
    // Whatever destroys the control, nothing of the editor keeps pointing at it.
    services()->controlDestroyed(this);
    if (renameTarget == this)
        renameTarget = nullptr;
    AM_View_Interface* viewInterface = getViewInterface();
    for (int i = 0; i < portCount; ++i)
    {
        // Withdrawn for each port, bound or not, while the port array still exists, because the
        // interface was given the address of the port itself.
        if (viewInterface)
            viewInterface->registerListener(&ports[i], -1, false);
        ports[i].parameter = nullptr;
    }

    // Drops every state bit except Disposed before the host and other controls are called. The
    // block below therefore runs only for a control that was disposed of before its destruction.
    stateFlags &= AM_State_Disposed;
    if (stateFlags & AM_State_Disposed)
    {
        AM_ViewControlHost* host = services();
        if (flags & AM_ObjectFlag_TimerChain)
        {
            // The flag is cleared before the host rebuilds the chain, so a rebuild that goes by
            // the flag leaves this control out.
            flags &= ~AM_ObjectFlag_TimerChain;
            AM_STD::debugPrint("%s ViewMan->updateTimerChain();\n", name);
            host->updateTimerChain();
        }
        if (flags & AM_ObjectFlag_DisplayChain)
        {
            flags &= ~AM_ObjectFlag_DisplayChain;
            AM_STD::debugPrint("%s ViewMan->updateDisplayChain();\n", name);
            host->updateDisplayChain();
        }
        // Receivers drop their prototype and listener links to this control. Dropping a link calls
        // back into changeListenerCount and indexOfPort here, so the message has to go out while
        // the ports are still alive.
        sendMessage(0, AM_Message_ControlDeleted, 0, nullptr);
    }
    // The arrays go with the members; AM_Tree then deletes the children and the following siblings.
}

// ---------------------------------------------------------------------------------------------------------------
// Tree helpers

AM_ViewControl* AM_ViewControl::getParentControl() const
{
    // The cast gives null both for a missing node and for one that is no control; callers of these
    // three helpers cannot tell the two apart.
    return dynamic_cast<AM_ViewControl*>(parent);
}

AM_ViewControl* AM_ViewControl::getFirstChildControl() const
{
    return dynamic_cast<AM_ViewControl*>(firstChild);
}

AM_ViewControl* AM_ViewControl::getNextSiblingControl() const
{
    return dynamic_cast<AM_ViewControl*>(nextSibling);
}

int AM_ViewControl::indexOfPort(const AM_ControlPort* port) const
{
    if (!port || !ports)
        return -1;
    for (int i = 0; i < portCount; ++i)
    {
        // Compared by address, so a port of another control gives -1, which changeListenerCount
        // ignores.
        if (&ports[i] == port)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Ports

const AM_PortDesc* AM_ViewControl::getPortDesc(int port) const
{
    return port >= 0 && port < portCount ? ports[port].descriptor : nullptr;
}

AM_ControlPort* AM_ViewControl::findPort(const char* portName)
{
    if (!portName)
        return nullptr;
    for (int i = 0; i < portCount; ++i)
    {
        // The comparison is limited to the field size, so a name that fills its field without a
        // final zero is still matched.
        if (ports[i].descriptor && std::strncmp(ports[i].descriptor->name, portName, AM_PortDesc::kNameSize) == 0)
            return &ports[i];
    }
    return nullptr;
}

AM_ControlPort* AM_ViewControl::getPort(int port)
{
    return port >= 0 && port < portCount ? &ports[port] : nullptr;
}

void AM_ViewControl::changeListenerCount(int port, bool add)
{
    if (port < 0 || port >= portCount)
        return;
    // The count decides whether setParameterValue sends ValueChanged at all. It stops at zero, so
    // a surplus removal cannot make it negative.
    if (add)
        ++ports[port].listenerCount;
    else if (ports[port].listenerCount > 0)
        --ports[port].listenerCount;
}

const float* AM_ViewControl::getPortValue(int port, AM_ViewControl* caller)
{
    AM_ControlPort* record = getPort(port);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!record || !record->parameter || !viewInterface)
        return nullptr;
    // Asks the view interface for the current value, whereas getValue returns the copy stored in
    // the port.
    return viewInterface->getParameterValue(record->parameter->index, caller);
}

// Binds a port to a parameter, or unbinds it when parameter is null. A parameter of a type the
// port does not accept is refused and the earlier binding stays as it was.
void AM_ViewControl::connectPort(int port, AM_ParameterInfo* parameter)
{
    AM_ControlPort* record = getPort(port);
    if (!record)
        return;
    AM_View_Interface* viewInterface = getViewInterface();

    if (!parameter)
    {
        // Index -1 with false is the form used throughout this class to withdraw a port's
        // registration.
        if (viewInterface)
            viewInterface->registerListener(record, -1, false);
        record->parameter = nullptr;
        return;
    }

    const int32_t type = parameter->baseType();
    // The descriptor judges the full type, while the choices further down use the base type.
    if (!record->descriptor || !record->descriptor->accepts(parameter->type))
    {
        AM_STD::debugPrint("trying to connect wrong parameter type! %s %d %s\n", name, port,
                           boundedText(parameter->longName).c_str());
        return;
    }

    // The old registration is withdrawn while the port still names the old parameter. Binding the
    // same parameter again skips this step.
    if (record->parameter && record->parameter != parameter && viewInterface)
        viewInterface->registerListener(record, -1, false);
    record->owner = this;
    record->parameter = parameter;
    // Meters are not told of changes: their controls poll them in timerTick.
    if (type != k_meter && viewInterface)
        viewInterface->registerListener(record, parameter->index, true);

    // A formatter chosen earlier, as connectParameter does, is kept if it accepts the parameter.
    // An integer port gets no default, and without a formatter reportValue shows nothing for it.
    if ((!record->formatter || !record->formatter->acceptsParameter(parameter)) &&
        (type == k_continuous || type == k_xyCoordinate))
    {
        record->formatter = services()->findValueFormatter("generic");
    }

    // Fetches the starting value, so the control does not show that of the previous binding.
    // Without an interface null is passed: the stored value stays, but listeners and the display
    // are still refreshed.
    setParameterValue(port, viewInterface ? viewInterface->getParameterValue(parameter->index, this) : nullptr);

    // The label is named after the lowest bound port: binding port 2 while port 0 is bound leaves
    // the text alone.
    for (int lower = 0; lower < port; ++lower)
    {
        if (ports[lower].parameter)
            return;
    }
    setLabelText(boundedText(parameter->longName).c_str());
}

void AM_ViewControl::connectParameter(const char* portName, const char* moduleName, const char* parameterName,
                                      const char* formatterName)
{
    AM_ControlPort* record = findPort(portName);
    if (!record)
    {
        AM_STD::debugPrint("AM_ViewControl::connectParameter wrong port!\n");
        return;
    }
    AM_View_Interface* viewInterface = getViewInterface();
    // All three are needed for the lookup; if one is missing the parameter stays null and the port
    // is not touched.
    AM_ParameterInfo* parameter = viewInterface && moduleName && parameterName
                                      ? viewInterface->findParameter(moduleName, parameterName)
                                      : nullptr;
    if (!parameter)
    {
        AM_STD::debugPrint("AM_ViewControl::connectParameter no target -> '%s' '%s'!!!\n", moduleName,
                           parameterName);
        return;
    }
    // Set before connectPort runs, which would otherwise fill an empty formatter with "generic".
    // An unknown formatter, or one that refuses the parameter, is passed over.
    if (formatterName && formatterName[0])
    {
        AM_ValueToStringObject* formatter = services()->findValueFormatter(formatterName);
        if (formatter && formatter->acceptsParameter(parameter))
            record->formatter = formatter;
    }
    connectPort(indexOfPort(record), parameter);
}

// ---------------------------------------------------------------------------------------------------------------
// Value flow

void AM_ViewControl::setParameterValue(int inNumPort, const float* inValue)
{
    AM_ControlPort* record = getPort(inNumPort);
    if (!record)
        return;
    if (record->parameter && inValue && isStoredType(record->parameter->baseType()))
        std::memcpy(&record->value, inValue, sizeof record->value);
    // Skipped when nobody is linked, which saves a message on each change. The value is passed as
    // received, so listeners may get null. The const is cast away only for the message's data
    // pointer; the receiver reads it as const again.
    if (record->listenerCount != 0)
        sendMessage(AM_ObjectFlag_Control, AM_Message_ValueChanged, inNumPort, const_cast<float*>(inValue));
    invalidate();
}

void AM_ViewControl::setValueFromUser(int port, const float* value)
{
    // The interface and the value display come first, then the control's own copy, its listeners
    // and the repaint. On an unbound port the first call does nothing, while the second still
    // notifies and repaints.
    sendValue(port, value);
    setParameterValue(port, value);
}

void AM_ViewControl::sendValue(int port, const float* value)
{
    AM_ControlPort* record = getPort(port);
    if (!record || !record->parameter)
        return;
    // Does not change the port's stored value; a caller that wants that too uses setValueFromUser.
    if (AM_View_Interface* viewInterface = getViewInterface())
        viewInterface->setParameter(record->parameter->index, value);
    reportValue(port, value);
}

// Gives the display record to fill, with its source module already set, or null when the port is
// unbound, reports are suppressed or the host has no record. The caller fills in the texts and
// publishes.
AM_ValueDisplayRecord* AM_ViewControl::valueDisplayFor(int port)
{
    const AM_ControlPort* record = getPort(port);
    if (!record || !record->parameter)
        return nullptr;
    AM_ViewControlHost* host = services();
    if (host->isValueReportSuppressed())
        return nullptr;
    AM_ValueDisplayRecord* display = host->getValueDisplayRecord(0);
    if (!display)
        return nullptr;
    AM_View_Interface* viewInterface = getViewInterface();
    display->source = viewInterface ? viewInterface->getModuleInfoByID(record->parameter->moduleIndex) : nullptr;
    return display;
}

void AM_ViewControl::reportValue(int port, const float* value)
{
    AM_ControlPort* record = getPort(port);
    // The parameter is not tested here because valueDisplayFor returns null for an unbound port,
    // so the uses below are reached only with one.
    if (!record || !record->formatter)
        return;
    AM_ValueDisplayRecord* display = valueDisplayFor(port);
    if (!display)
        return;
    copyText(display->label, AM_ValueDisplayRecord::kTextSize, record->parameter->longName,
             sizeof record->parameter->longName);
    // Emptied first because formatValue may write nothing, for example when value is null; the
    // text of an earlier report would otherwise stay.
    display->text[0] = 0;
    record->formatter->formatValue(record->parameter, value, display->text, AM_ValueDisplayRecord::kTextSize);
    services()->publishValueDisplay(0, true);
}

float AM_ViewControl::getValue(int inPort)
{
    // The cast turns a negative port into a huge number, -1 into 4294967295, so one comparison
    // rejects both ends.
    if (static_cast<unsigned>(inPort) >= portCount)
    {
        AM_STD::debugPrint("AM_ViewControl::getValue( int inPort ) exceeds port in %s", name);
        return 0.0f;
    }
    return ports[inPort].value;
}

float AM_ViewControl::getMinValue(int inPort)
{
    if (static_cast<unsigned>(inPort) >= portCount)
    {
        AM_STD::debugPrint("AM_ViewControl::getMinValue( int inPort ) exceeds port in %s", name);
        return 0.0f;
    }
    return ports[inPort].parameter ? ports[inPort].parameter->minValue : 0.0f;
}

float AM_ViewControl::getMaxValue(int inPort)
{
    if (static_cast<unsigned>(inPort) >= portCount)
    {
        AM_STD::debugPrint("AM_ViewControl::getMaxValue( int inPort ) exceeds port in %s", name);
        return 0.0f;
    }
    // An unbound port has the range 0 to 1. A port number out of range gets 0 from both
    // getMinValue and getMaxValue, a range of no width.
    return ports[inPort].parameter ? ports[inPort].parameter->maxValue : 1.0f;
}

AM_ParameterInfo* AM_ViewControl::getParamInfo(int inPort)
{
    if (static_cast<unsigned>(inPort) >= portCount)
    {
        AM_STD::debugPrint("AM_ViewControl::getParamInfo( int inPort ) exceeds port in %s", name);
        return nullptr;
    }
    return ports[inPort].parameter;
}

// ---------------------------------------------------------------------------------------------------------------
// Listener ports

const AM_PortDesc* AM_ViewControl::getListenerPortDesc(int i) const
{
    return i >= 0 && i < listenerPortCount ? &listenerPortDescs[i] : nullptr;
}

AM_ControlPort* AM_ViewControl::getListenerLink(int i) const
{
    return i >= 0 && i < listenerPortCount ? listenerLinks[i] : nullptr;
}

// Replaces a listener link and keeps the listener counts of both ends in step, so links must be
// changed here and not in the array. The old target is dereferenced, so it must still exist.
// Linking the same port again takes its count from 1 to 0 and back to 1.
void AM_ViewControl::setListenerLink(int i, AM_ControlPort* target)
{
    if (i < 0 || i >= listenerPortCount)
        return;
    if (AM_ControlPort* old = listenerLinks[i]; old && old->owner)
        old->owner->changeListenerCount(old->owner->indexOfPort(old), false);
    listenerLinks[i] = target;
    if (target && target->owner)
        target->owner->changeListenerCount(target->owner->indexOfPort(target), true);
}

int AM_ViewControl::findListenerPort(const char* portName) const
{
    if (!portName)
        return -1;
    for (int i = 0; i < listenerPortCount; ++i)
    {
        // The first descriptor with the name wins if several carry it.
        if (std::strncmp(listenerPortDescs[i].name, portName, AM_PortDesc::kNameSize) == 0)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Colour and graphic slots

void AM_ViewControl::setGraphic(AM_Graphic* graphic, int slot)
{
    // On a selected control the change applies to the whole selection. It is passed on by slot
    // name, since the same number can mean another slot in another control. setGraphicByName
    // writes the slots directly and does not come back here, so there is no recursion.
    if (isSelected())
    {
        const char* slotName = getGraphicSlotName(slot);
        if (AM_ViewControl* selection = services()->getSelection(); selection && slotName)
            selection->setGraphicByName(graphic, boundedText(slotName, kSlotNameSize).c_str());
        return;
    }
    if (slot < 0 || slot >= graphicSlotCount)
        return;
    AM_ViewControlHost* host = services();
    graphics[slot] = graphic;
    // Null empties the slot and needs no acquire.
    if (graphic)
        host->acquireGraphic(graphic);
    invalidate();
    // A control whose prototype is this one answers by calling setGraphic with the same slot,
    // which passes the change on to the controls derived from it in turn.
    if (host->isPropagationEnabled())
        sendMessage(AM_ObjectFlag_Control, AM_Message_PrototypeGraphicChanged, slot, graphic);
}

void AM_ViewControl::setColour(AM_Colour* colour, int slot)
{
    // Same rule as in setGraphic: a selected control hands the change to the selection by name and
    // leaves its own slot number unused.
    if (isSelected())
    {
        const char* slotName = getColourSlotName(slot);
        if (AM_ViewControl* selection = services()->getSelection(); selection && slotName)
            selection->setColourByName(colour, boundedText(slotName, kSlotNameSize).c_str());
        return;
    }
    if (slot < 0 || slot >= colourSlotCount)
        return;
    colours[slot] = colour;
    invalidate();
    if (services()->isPropagationEnabled())
        sendMessage(AM_ObjectFlag_Control, AM_Message_PrototypeColourChanged, slot, colour);
}

void AM_ViewControl::setGraphicByName(AM_Graphic* graphic, const char* slotName)
{
    // Starts at this control and follows nextSelected, so it is meant to be called on the head of
    // the selection. An unselected control without a successor changes only itself.
    for (AM_ViewControl* control = this; control; control = control->nextSelected)
    {
        AM_ViewControlHost* host = control->services();
        bool changed = false;
        for (int i = 0; slotName && i < control->graphicSlotCount; ++i)
        {
            // There is no stop at the first match: every slot with this name gets the graphic, and
            // each one acquires it.
            if (std::strncmp(control->graphicSlotNames[i], slotName, kSlotNameSize) != 0)
                continue;
            control->graphics[i] = graphic;
            if (graphic)
                host->acquireGraphic(graphic);
            changed = true;
            if (host->isPropagationEnabled())
                control->sendMessage(AM_ObjectFlag_Control, AM_Message_PrototypeGraphicChanged, i, graphic);
        }
        // One repaint per control, however many of its slots matched.
        if (changed)
            control->invalidate();
        // The chain may end in null or lead back to the start; this test ends the second case.
        if (control->nextSelected == this)
            break;
    }
}

void AM_ViewControl::setColourByName(AM_Colour* colour, const char* slotName)
{
    for (AM_ViewControl* control = this; control; control = control->nextSelected)
    {
        bool changed = false;
        // A null slot name matches nothing, so the walk passes over the controls without changing
        // them.
        for (int i = 0; slotName && i < control->colourSlotCount; ++i)
        {
            if (std::strncmp(control->colourSlotNames[i], slotName, kSlotNameSize) != 0)
                continue;
            control->colours[i] = colour;
            changed = true;
        }
        if (changed)
            control->invalidate();
        if (control->nextSelected == this)
            break;
    }
}

const char* AM_ViewControl::getGraphicSlotName(int slot) const
{
    return slot >= 0 && slot < graphicSlotCount ? graphicSlotNames[slot] : nullptr;
}

AM_Graphic* AM_ViewControl::getGraphic(int slot) const
{
    return slot >= 0 && slot < graphicSlotCount ? graphics[slot] : nullptr;
}

const char* AM_ViewControl::getColourSlotName(int slot) const
{
    return slot >= 0 && slot < colourSlotCount ? colourSlotNames[slot] : nullptr;
}

AM_Colour* AM_ViewControl::getColour(int slot) const
{
    return slot >= 0 && slot < colourSlotCount ? colours[slot] : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

void AM_ViewControl::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // Handles the messages between controls; unlisted ones go to handleEditMessage. Whatever the
    // branch did, the message is then passed to the base class, so the cases leave with break and
    // not return.
    switch (message)
    {
    case AM_Message_RequestSelectedReply:
        // Here value is the number of the message to answer with, and the request's own number
        // goes back as the reply's value.
        if (isSelected() && sender)
            sender->receiveMessage(this, value, AM_Message_RequestSelectedReply, data);
        break;
    case AM_Message_PurgeDisposed:
        // A disposed control announces its end while it still exists, so that others can let go of
        // it before it is deleted.
        if (isDisposed())
            sendMessage(0, AM_Message_ControlDeleted, 0, nullptr);
        break;
    case AM_Message_ControlDeleted:
        if (sender && sender != this)
        {
            // Falls back one step in the prototype chain: if C follows B and B follows A, deleting
            // B makes C follow A.
            if (prototype && prototype == sender)
                prototype = prototype->getPrototype();
            for (int i = 0; i < listenerPortCount; ++i)
            {
                // Cleared through setListenerLink so that the sender's listener count is lowered
                // too.
                if (listenerLinks[i] && listenerLinks[i]->owner == sender)
                    setListenerLink(i, nullptr);
            }
        }
        break;
    case AM_Message_WriteControls:
        // Only controls in edit mode that are not disposed write themselves; data is the open
        // FILE.
        if (!isDisposed() && isEditMode())
            writeControl(static_cast<FILE*>(data));
        break;
    case AM_Message_WriteProperties:
        if (!isDisposed() && isEditMode())
            writeProperties(static_cast<FILE*>(data));
        break;
    case AM_Message_PrototypeResized:
        // A selected control does not follow its prototype's resize. data must point to four
        // floats.
        if (sender && sender == prototype && !isSelected() && data)
        {
            const float* d = static_cast<const float*>(data);
            resizeBy(d[0], d[1], d[2], d[3], false);
        }
        break;
    case AM_Message_PrototypeGraphicChanged:
        if (sender && sender == prototype)
            setGraphic(static_cast<AM_Graphic*>(data), value);
        break;
    case AM_Message_PrototypeColourChanged:
        if (sender && sender == prototype)
            setColour(static_cast<AM_Colour*>(data), value);
        break;
    case AM_Message_ValueChanged:
        for (int i = 0; i < listenerPortCount; ++i)
        {
            AM_ControlPort* link = listenerLinks[i];
            // value is the sender's port number. Owner and number must both match, so a listener
            // port hears only the port it is linked to, though the message reaches it for every
            // port of that sender.
            if (link && sender && link->owner == sender && link->owner->indexOfPort(link) == value)
                listenerValueChanged(i, static_cast<const float*>(data));
        }
        break;
    case AM_Message_GraphicModified:
        for (int i = 0; data && i < graphicSlotCount; ++i)
        {
            if (static_cast<void*>(graphics[i]) == data)
            {
                // One repaint covers the whole control, so the search ends at the first slot that
                // uses the graphic.
                invalidate();
                break;
            }
        }
        break;
    case AM_Message_ColourModified:
        for (int i = 0; data && i < colourSlotCount; ++i)
        {
            if (static_cast<void*>(colours[i]) == data)
            {
                invalidate();
                break;
            }
        }
        break;
    case AM_Message_PortOffsetChanged:
        if (data)
            applyPortOffset(value, *static_cast<const int32_t*>(data));
        break;
    case AM_Message_RevealControl:
        // A hidden control passes the request to its parent with itself as sender, so the parent
        // learns which child to reveal.
        if (!isVisible(true) && parent)
            parent->receiveMessage(this, AM_Message_RevealControl, value, data);
        break;
    case AM_Message_AddTypeSize:
        if (data)
            *static_cast<int32_t*>(data) += services()->getControlTypeSize(factory);
        break;
    case AM_Message_InspectorColour:
        setColour(static_cast<AM_Colour*>(data), value);
        updateInspector();
        break;
    default:
        handleEditMessage(sender, message, value, data);
        break;
    }
    AM_GuiObject::receiveMessage(sender, message, value, data);
}

// Moves ports to another bank of parameters. base is the index without offset: a port on parameter
// 12 with offset 0 goes to 20 for offset 8, and for offset 16 it is recognised again by 20 - 8 =
// 12 and goes to 28.
void AM_ViewControl::applyPortOffset(int base, int32_t offset)
{
    AM_View_Interface* viewInterface = getViewInterface();
    if (!viewInterface)
        return;
    for (int i = 0; i < portCount; ++i)
    {
        AM_ControlPort& port = ports[i];
        // Skips unbound ports, ports with another base and ports already at this offset.
        if (!port.parameter || port.parameter->index - port.parameterOffset != base || port.parameterOffset == offset)
            continue;
        // A bank beyond the parameter table leaves the port where it is.
        AM_ParameterInfo* target = viewInterface->getParameterInfo(base + offset);
        if (!target)
            continue;
        port.parameterOffset = offset;
        // As in connectPort, a meter is polled, so its port is not registered.
        if (target->baseType() != k_meter)
            viewInterface->registerListener(&port, base + offset, true);
        else
            viewInterface->registerListener(&port, -1, false);
        port.parameter = target;
        // Must follow the assignment above, because setParameterValue looks at the port's
        // parameter to decide whether the value is stored.
        setParameterValue(i, viewInterface->getParameterValue(base + offset, this));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Timer chain

void AM_ViewControl::setTimerActive(bool on)
{
    // Without a change no update is requested, so a control may call this freely.
    if (on == isTimerActive())
        return;
    if (on)
        flags |= AM_ObjectFlag_TimerChain;
    else
        flags &= ~AM_ObjectFlag_TimerChain;
    services()->requestTimerChainUpdate();
}

// Ticks the controls linked through nextInTimerChain, starting here. The next link is read after
// the tick, so a timerTick must not delete its own control.
void AM_ViewControl::runTimerChain()
{
    for (AM_ViewControl* control = this; control; control = control->nextInTimerChain)
    {
        // A control still marked busy has already been ticked in this run, so the chain has
        // looped. For A, B, C and back to B, each is ticked once.
        if (control->timerBusy)
        {
            AM_STD::debugPrint("circular timer!");
            break;
        }
        control->timerBusy = true;
        control->timerTick();
    }
    // Clears the marks and stops at the first control without one, so this pass also ends on a
    // looped chain.
    for (AM_ViewControl* control = this; control && control->timerBusy; control = control->nextInTimerChain)
        control->timerBusy = false;
}

// ---------------------------------------------------------------------------------------------------------------
// Labels

AM_ViewControl* AM_ViewControl::addLabel(int anchor)
{
    // The host creates the label by class name and may fail, in which case null is returned and
    // nothing is attached.
    AM_ViewControl* label = services()->createControl("Label", nullptr);
    if (!label)
        return nullptr;
    if (AM_LabelText* text = dynamic_cast<AM_LabelText*>(label))
    {
        text->setText(name);
        text->setParentLabel(true);
    }
    addChild(label, 0xffffffffu, true);
    // The anchor code sits in bits 8 to 13 of anchor: 0x1500 gives 21, which AM_Rect reads as 3 x
    // 6 + 3, centred in both directions.
    label->alignTo(bounds, (anchor >> 8) & 0x3f, false);
    label->setStateFlags(label->getStateFlags() | AM_State_EditMode);
    label->setVisible(true, 0xffffffffu, false);
    label->invalidate();
    return label;
}

void AM_ViewControl::setLabelText(const char* text)
{
    // A container's children are left alone, even when the first of them is a label.
    if (container)
        return;
    // Only the first child is looked at; a label further down the sibling chain keeps its text.
    if (AM_LabelText* label = dynamic_cast<AM_LabelText*>(firstChild))
        label->setText(text);
}

const char* AM_ViewControl::getLabelText()
{
    // A control that is itself a label answers with its own text before any child is considered.
    // Null means there is no label, which differs from an empty text.
    if (AM_LabelText* self = dynamic_cast<AM_LabelText*>(this))
        return self->getText();
    if (AM_LabelText* label = dynamic_cast<AM_LabelText*>(firstChild))
        return label->getText();
    return nullptr;
}
