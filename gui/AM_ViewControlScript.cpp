// Script writing, property setting and the design inspector of AM_ViewControl.
#include "gui/AM_ViewControl.h"

#include "gui/AM_ScriptReader.h"
#include "gui/AM_ScriptWriter.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewControlText.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace AM_ControlText;

namespace
{
// Upper bound of the row loops for colours, graphics and ports. Rows below the control's slot
// count are shown, the others up to this bound are hidden, so a slot with index 32 or above gets
// no row.
constexpr int kInspectorSlotRows = 32;
constexpr int kInspectorPropertyRows = 100;
constexpr float kRowHeight = 20.0f;
constexpr uint32_t kRowShown = 1;
// A hidden row stays in the tree on another layer, so the next update finds it by name and can
// show it again.
constexpr uint32_t kRowHidden = 4;

// Writes the bytes as they are, so a percent sign in a name or value is not taken for a format. A
// null file or an empty text writes nothing.
void writeText(FILE* file, const std::string& text)
{
    if (file && !text.empty())
        std::fwrite(text.data(), 1, text.size(), file);
}

// Names of colours and graphics through their object base (the drawing layer's classes are not linked here).
const char* objectName(const AM_Colour* colour)
{
    return colour ? static_cast<const AM_GuiObject*>(colour)->getName() : nullptr;
}

const char* objectName(const AM_Graphic* graphic)
{
    return graphic ? static_cast<const AM_GuiObject*>(graphic)->getName() : nullptr;
}

// The name is built with the same capacity as in cloneRow, so a clone made in one update is found
// under its name in the next. Null when there is no root, no such name, or when the object found
// is not a control.
AM_ViewControl* findControl(AM_ViewControl* root, const char* format, int number)
{
    if (!root)
        return nullptr;
    char text[AM_GuiObject::kNameCapacity];
    AM_STD::sprintv(text, AM_GuiObject::kNameCapacity, format, number);
    return dynamic_cast<AM_ViewControl*>(root->findByName(text));
}

AM_ViewControl* findControl(AM_ViewControl* root, const char* controlName)
{
    return root ? dynamic_cast<AM_ViewControl*>(root->findByName(controlName)) : nullptr;
}

// Null for a null control and for one that is no inspector row; callers then still show, hide and
// clone the control but hand it no contents.
AM_InspectorRow* asRow(AM_ViewControl* control)
{
    return dynamic_cast<AM_InspectorRow*>(control);
}

void showRow(AM_ViewControl* row, bool shown)
{
    if (!row)
        return;
    row->setLayerMask(shown ? kRowShown : kRowHidden);
    row->invalidate();
}

// A missing row is made from the previous one: a copy one row further down, under the new name.
AM_ViewControl* cloneRow(AM_ViewControl* previous, const char* format, int number, const char* note)
{
    // With no earlier row there is nothing to copy, so the first row of a section has to exist
    // already for the later ones to be made.
    if (!previous)
        return nullptr;
    AM_STD::debugPrint(note);
    AM_ViewControl* row = previous->clone(false, nullptr, 0.0f, kRowHeight);
    if (row)
    {
        char text[AM_GuiObject::kNameCapacity];
        AM_STD::sprintv(text, AM_GuiObject::kNameCapacity, format, number);
        // Rows are only ever looked up by name: without its own name the clone would not be found
        // as row number at the next update.
        row->setName(text);
    }
    return row;
}

void setHeight(AM_ViewControl* control, float height)
{
    AM_Rect b = control->getBounds();
    if (b.height == height)
        return;
    // Invalidated before and after the change: first the old area, which a shrinking control no
    // longer covers, then the new one, which a growing control covers for the first time.
    control->invalidate();
    b.height = height;
    control->setBounds(b);
    control->invalidate();
    control->boundsChanged();
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Reading

void AM_ViewControl::setProperty(const char* propertyName, int id, const char* valueText)
{
    // Three names are handled first and always return, even when the id is out of range or the
    // name is unknown; a described property called prototype, colours or graphics would therefore
    // never be reached. Everything else is looked up in the table of describeProperties, and an
    // unknown property changes nothing.
    if (!propertyName || !valueText)
        return;
    AM_ViewControlHost* host = services();

    if (std::strcmp(propertyName, "prototype") == 0)
    {
        // An unknown control name keeps the present prototype, unlike the slots below, which an
        // unknown name empties.
        if (AM_ViewControl* found = findControl(host->getRootPane(), valueText))
            setPrototype(found);
        return;
    }
    if (std::strcmp(propertyName, "colours") == 0)
    {
        if (id >= 0 && id < colourSlotCount)
        {
            // The registry gives null for an unknown name, which empties the slot. That is how the
            // "none" that writeControl puts down for an empty slot comes back as an empty slot.
            colours[id] = host->findColour(valueText);
            invalidate();
        }
        return;
    }
    if (std::strcmp(propertyName, "graphics") == 0)
    {
        if (id >= 0 && id < graphicSlotCount)
        {
            graphics[id] = host->findGraphic(valueText);
            // The slot now uses the graphic, so it must be told: a picture loads its pixels only
            // then.
            if (graphics[id])
                host->acquireGraphic(graphics[id]);
            invalidate();
        }
        return;
    }

    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    // The count indexes a fixed array, so it is clamped to the array's size whatever
    // describeProperties answers.
    const int count = std::clamp(describeProperties(entries), 0, AM_PropertyDesc::kMaxProperties);
    for (int i = 0; i < count; ++i)
    {
        // Compares no further than the name field, so an entry name that fills the field without a
        // terminator still ends there. The first match wins, and id plays no part.
        if (std::strncmp(entries[i].name, propertyName, AM_PropertyDesc::kNameSize) == 0)
        {
            entries[i].readValue(valueText);
            invalidate();
            return;
        }
    }
}

void AM_ViewControl::copyPropertiesTo(AM_ViewControl* other)
{
    // Copying a control onto itself is a no-op. Entries are paired by position in the two tables,
    // not by name, and only as far as the shorter table goes.
    if (!other || other == this)
        return;
    AM_PropertyDesc source[AM_PropertyDesc::kMaxProperties] = {};
    AM_PropertyDesc target[AM_PropertyDesc::kMaxProperties] = {};
    const int sourceCount = std::clamp(describeProperties(source), 0, AM_PropertyDesc::kMaxProperties);
    const int targetCount = std::clamp(other->describeProperties(target), 0, AM_PropertyDesc::kMaxProperties);
    // Both tables come from the same class; an entry whose kind differs is left alone rather than misread.
    for (int i = 0; i < std::min(sourceCount, targetCount); ++i)
        target[i].copyValueFrom(source[i]);
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

void AM_ViewControl::writeControlTree(FILE* file)
{
    // Siblings are walked in a loop and children by recursion, so the stack grows only with the
    // depth of the tree. Called on a control, this also writes the siblings after it. A parent is
    // written before its children, whose records name it.
    for (AM_ViewControl* control = this; control; control = control->getNextSiblingControl())
    {
        control->writeControl(file);
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->writeControlTree(file);
    }
}

void AM_ViewControl::writePropertiesTree(FILE* file)
{
    // The same walk as writeControlTree but a pass of its own: a prototype or listener record may
    // name a control that comes later in the tree, so the control records have to be out first.
    for (AM_ViewControl* control = this; control; control = control->getNextSiblingControl())
    {
        control->writeProperties(file);
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->writePropertiesTree(file);
    }
}

void AM_ViewControl::writeControl(FILE* file)
{
    // Only reported; the control is written all the same.
    if (isDisposed())
        AM_STD::debugPrint("%s OUTPUTTING DESPITE DISPOSEFLAG!!!!\n", name);
    const AM_ControlTypeRecord* type = getTypeRecord();
    // Without a type record there is no type name to write, so the control gets no record.
    // writeControlTree still goes on to its children.
    if (!type)
    {
        AM_STD::debugPrint("\n# unspecified control %s", name);
        return;
    }
    if (!file)
        return;

    using Q = AM_ScriptReader;
    const std::string ownName = Q::quoted(name);
    // The whole record is collected here and written in one go at the end.
    std::string text;
    std::string line;
    AM_STD::sprintv(line, "\n\nCONTROL type='%s' name='%s'", Q::quoted(boundedText(type->name).c_str()).c_str(),
                    ownName.c_str());
    text += line;
    // Position and size are rounded to two decimals: a width of 33.337 is written as 33.34.
    AM_STD::sprintv(line, " bounds='%.2f %.2f %.2f %.2f'", static_cast<double>(getRelativeX()),
                    static_cast<double>(getRelativeY()), static_cast<double>(bounds.width),
                    static_cast<double>(bounds.height));
    text += line;
    // The attribute is left out when there is no parent or the parent is not a named gui object.
    if (const AM_GuiObject* parentObject = dynamic_cast<const AM_GuiObject*>(parent))
    {
        AM_STD::sprintv(line, " parent='%s'", Q::quoted(parentObject->getName()).c_str());
        text += line;
    }
    // Hexadecimal without prefix: a mask of 20 is written as 14.
    AM_STD::sprintv(line, " layerMask='%x'", layerMask);
    text += line;

    // Empty slots are written too, so that reading the script empties them instead of leaving what
    // the slot held before.
    for (int i = 0; i < colourSlotCount; ++i)
    {
        const char* colourName = objectName(colours[i]);
        AM_ScriptWriter::addProperty(text, name, "colours", i, colourName ? colourName : "none");
    }
    for (int i = 0; i < graphicSlotCount; ++i)
    {
        const char* graphicName = objectName(graphics[i]);
        AM_ScriptWriter::addProperty(text, name, "graphics", i, graphicName ? graphicName : "none");
    }

    AM_View_Interface* viewInterface = getViewInterface();
    // Without a view interface neither parameter nor module can be looked up, so no PARAMETER
    // record is written at all.
    for (int i = 0; i < portCount && viewInterface; ++i)
    {
        const AM_ControlPort& port = ports[i];
        if (!port.parameter || !port.descriptor)
            continue;
        // The base parameter is saved, not the bank it is offset to.
        const AM_ParameterInfo* written = viewInterface->getParameterInfo(port.parameter->index - port.parameterOffset);
        // For a parameter with index 37 and a port offset of 5 the lookup was for 32. When the
        // interface knows none there, the parameter the port has now is written instead.
        if (!written)
            written = port.parameter;
        const AM_ViewModuleInfo* module = viewInterface->getModuleInfoByID(written->moduleIndex);
        if (!module)
            continue;
        AM_STD::sprintv(line, "\nPARAMETER control='%s' port='%s' module='%s' parameter='%s'", ownName.c_str(),
                        Q::quoted(boundedText(port.descriptor->name).c_str()).c_str(),
                        Q::quoted(boundedText(module->shortName).c_str()).c_str(),
                        Q::quoted(boundedText(written->shortName).c_str()).c_str());
        text += line;
        // Continues the PARAMETER line just added, so it must come before anything that starts a
        // new line.
        if (port.formatter)
        {
            AM_STD::sprintv(line, " valuestring='%s'", Q::quoted(port.formatter->getName()).c_str());
            text += line;
        }
    }

    // The settings follow the control's own record: read back, each record finds this control first, even when
    // another control has the same name.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    const int count = std::clamp(describeProperties(entries), 0, AM_PropertyDesc::kMaxProperties);
    std::string value;
    for (int i = 0; i < count; ++i)
    {
        // A setting at its default is left out, so reading the script into a control that already
        // has another value does not reset it. A value that cannot be formatted is left out as
        // well.
        if (entries[i].isDefault() || !entries[i].formatValue(value))
            continue;
        AM_ScriptWriter::addProperty(text, name, boundedText(entries[i].name).c_str(), 0, value.c_str());
    }
    writeText(file, text);
}

// The records that name other controls: written after every control exists.
void AM_ViewControl::writeProperties(FILE* file)
{
    if (!file)
        return;
    using Q = AM_ScriptReader;
    const std::string ownName = Q::quoted(name);
    std::string text;
    std::string line;
    if (prototype)
        AM_ScriptWriter::addProperty(text, name, "prototype", 0, prototype->getName());
    for (int i = 0; i < listenerPortCount; ++i)
    {
        // Ports that listen to nothing, or whose target lacks an owner or descriptor, have no
        // names to write and are skipped.
        const AM_ControlPort* target = listenerLinks[i];
        if (!target || !target->owner || !target->descriptor)
            continue;
        AM_STD::sprintv(line, "\nLISTENER control='%s' port='%s' listento='%s' extport='%s'", ownName.c_str(),
                        Q::quoted(boundedText(listenerPortDescs[i].name).c_str()).c_str(),
                        Q::quoted(target->owner->getName()).c_str(),
                        Q::quoted(boundedText(target->descriptor->name).c_str()).c_str());
        text += line;
    }
    writeText(file, text);
}

// ---------------------------------------------------------------------------------------------------------------
// Inspector

void AM_ViewControl::sizeInspector(AM_ViewControl* rider, AM_ViewControl* pane, int rows)
{
    // Heights count in rows of 20: for 5 rows the pane becomes 100 high and the rider, unless on
    // layer 1, 120 for its own row plus the pane. Without a pane nothing changes; without a rider
    // the pane gets its height but keeps its place.
    if (!pane)
    {
        AM_STD::debugPrint("sizeInsopector inPane NULL");
        return;
    }
    AM_STD::debugPrint("sizeInsopector inPane %s", pane->getName());
    setHeight(pane, kRowHeight * static_cast<float>(rows));
    if (!rider)
    {
        AM_STD::debugPrint("Rider NULL");
        return;
    }
    if (rider->getCurrentLayer() == 1)
    {
        setHeight(rider, kRowHeight);
    }
    else
    {
        const char* layerName = pane->getLayerName(pane->getCurrentLayer());
        // A pane whose current layer is named "-" counts as empty, and the rider shrinks to its
        // own row.
        const bool empty = layerName && std::strcmp(layerName, "-") == 0;
        setHeight(rider, empty ? kRowHeight : kRowHeight + kRowHeight * static_cast<float>(rows));
        if (rider->isVisible(false))
            pane->setVisible(true, 0xffffffffu, false);
    }
    // The pane's top goes one row below the rider's: with the rider at 40 and the pane at 200 the
    // target is 60, a move of -140.
    const float top = rider->getBounds().y + kRowHeight;
    pane->moveBy(0.0f, top - pane->getBounds().y, false, false);
}

// Fills the inspector from this control. Its parts are found by name under the root pane, and a
// part that is missing is skipped. Each section hands its rows their slot, hides the rows not
// needed and then sizes its rider and pane.
void AM_ViewControl::updateInspector()
{
    AM_ViewControl* root = services()->getRootPane();
    if (!root)
        return;

    // Colours: one row per slot and one colour view per slot.
    AM_STD::debugPrint("COLOURS");
    {
        AM_ViewControl* rider = findControl(root, "*i*ColoursRider");
        AM_ViewControl* pane = findControl(root, "*i*CtrlColours");
        AM_ViewControl* previousRow = nullptr;
        AM_ViewControl* previousView = nullptr;
        // Runs past the control's own slots to hide rows that a control with more slots needed
        // before.
        for (int d = 0; d < kInspectorSlotRows; ++d)
        {
            const bool used = d < colourSlotCount;
            AM_ViewControl* row = findControl(root, "*i*CtrlColour%d", d);
            // Only a used slot gets a new row. With three colours and rows 0 and 1 present, row 2
            // is copied from row 1, 20 further down.
            if (!row && used)
                row = cloneRow(previousRow, "*i*CtrlColour%d", d, "creating clone!");
            if (row)
            {
                if (AM_InspectorRow* inspectorRow = asRow(row))
                    inspectorRow->showColourSlot(used ? this : nullptr, d);
                showRow(row, used);
                previousRow = row;
            }
            // The colour views count from 1 while slots count from 0: slot 0 belongs to
            // "*i*Ctrl_Co1". The message still carries the slot number.
            AM_ViewControl* view = findControl(root, "*i*Ctrl_Co%d", d + 1);
            if (!view && used)
                view = cloneRow(previousView, "*i*Ctrl_Co%d", d + 1, "creating clone!");
            else if (view)
                AM_STD::debugPrint("UpdateInspector Colour on existing View");
            if (view)
            {
                // The test of used also keeps colours[d] from being read beyond the control's
                // slots.
                view->receiveMessage(this, AM_Message_ColourSlot, d, used ? colours[d] : nullptr);
                showRow(view, used);
                previousView = view;
            }
        }
        sizeInspector(rider, pane, colourSlotCount);
    }
    AM_STD::debugPrint("/COLOURS");

    // Graphics.
    {
        AM_ViewControl* rider = findControl(root, "*i*GraphicsRider");
        AM_ViewControl* pane = findControl(root, "*i*CtrlGraphics");
        AM_ViewControl* previousRow = nullptr;
        for (int d = 0; d < kInspectorSlotRows; ++d)
        {
            const bool used = d < graphicSlotCount;
            AM_ViewControl* row = findControl(root, "*i*CtrlGraphic%d", d);
            if (!row && used)
                row = cloneRow(previousRow, "*i*CtrlGraphic%d", d, "creating clone for graphics!");
            if (!row)
                continue;
            if (AM_InspectorRow* inspectorRow = asRow(row))
                inspectorRow->showGraphicSlot(used ? this : nullptr, d);
            showRow(row, used);
            // Set only for a row that exists, so the next clone is made from the nearest row
            // before it.
            previousRow = row;
        }
        sizeInspector(rider, pane, graphicSlotCount);
    }

    // Ports.
    {
        AM_ViewControl* rider = findControl(root, "*i*ParamsRider");
        AM_ViewControl* pane = findControl(root, "*i*CtrlParams");
        AM_ViewControl* previousRow = nullptr;
        for (int d = 0; d < kInspectorSlotRows; ++d)
        {
            const bool used = d < portCount;
            AM_ViewControl* row = findControl(root, "*i*CtrlParam%d", d);
            if (!row && used)
                row = cloneRow(previousRow, "*i*CtrlParam%d", d, "creating clone for graphics!");
            if (!row)
                continue;
            if (AM_InspectorRow* inspectorRow = asRow(row))
                inspectorRow->showPort(used ? this : nullptr, d);
            showRow(row, used);
            previousRow = row;
        }
        sizeInspector(rider, pane, portCount);
    }

    // Name and properties.
    {
        AM_ViewControl* rider = findControl(root, "*i*CtrlRider");
        AM_ViewControl* pane = findControl(root, "*i*CtrlProps");
        AM_ViewControl* nameRow = findControl(root, "*i*CtrlName");
        if (nameRow)
        {
            if (AM_InspectorRow* inspectorRow = asRow(nameRow))
                inspectorRow->showText(this, name, kNameCapacity, "Control");
            showRow(nameRow, true);
        }
        AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
        const int count = std::clamp(describeProperties(entries), 0, AM_PropertyDesc::kMaxProperties);
        for (int l = 0; l < count; ++l)
        {
            AM_ViewControl* row = findControl(root, "*i*CtrlProperty%d", l);
            // Property rows are copied from the name row, not from the row before, so the offset
            // is counted from the name row: property 0 goes 20 below it, property 2 goes 60 below.
            if (!row && nameRow)
            {
                AM_STD::debugPrint("creating clone for props!");
                row = nameRow->clone(false, nullptr, 0.0f, 0.0f);
                if (row)
                {
                    char text[kNameCapacity];
                    AM_STD::sprintv(text, kNameCapacity, "*i*CtrlProperty%d", l);
                    row->setName(text);
                    row->moveBy(0.0f, kRowHeight + kRowHeight * static_cast<float>(l), false, false);
                }
            }
            if (!row)
                continue;
            showRow(row, true);
            // The row keeps its own copy of the entry; the setting points into this control.
            if (AM_InspectorRow* inspectorRow = asRow(row))
                inspectorRow->showProperty(this, entries[l]);
        }
        // Hides the rows left from a control with more properties. Rows are made in ascending
        // order, so the first missing number ends the search.
        for (int l = count; l < kInspectorPropertyRows; ++l)
        {
            AM_ViewControl* row = findControl(root, "*i*CtrlProperty%d", l);
            if (!row)
                break;
            showRow(row, false);
        }
        // One row more than the properties, for the name row: 4 properties make 5 rows, a pane 100
        // high.
        sizeInspector(rider, pane, count + 1);
    }
}
