/*
 * Draws a preset name field and turns clicks on it into saving, loading or browsing presets.
 * Connecting a text block to port 0 picks the preset list and its key; from then on, values
 * arriving there refresh the shown name. With that port bound, a press links the browser controls
 * in the root pane to this saver, or opens a menu to save or load; unbound, a press saves
 * directly. A preset loaded from the menu sends its name back through port 0. The key must be set
 * by connectPort before the list calls can find the bound parameter's list.
 */
#include "gui/controls/AM_View_PresetSaver.h"

#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSelector.h"

#include "AM_Files/AM_PresetList.h"
#include "gui/AM_ViewControlText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int32_t kTextBlockTypes[] = {AM_ParamType_TextBlock};
const int32_t kIntegerTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {{0, "MPreset", 1, kTextBlockTypes}, {1, "Format", 1, kIntegerTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"PresetSaverBackground", "PresetSaverForeGround"};

using AM_ValueControlKit::command;
// handleMenuCommand first tests the low 16 bits of the item for 5, then compares the whole value
// to tell these two commands apart.
constexpr uint32_t kSaveSettings = command(1);
constexpr uint32_t kLoadPreset = command(2);
constexpr uint32_t kAttachPane = 16;
constexpr int kMaxTextBlock = 65536; // the largest text block handed to a parameter
} // namespace

AM_ControlTypeRecord AM_View_PresetSaver::typeRecord = {"PresetSaver", 26.0f, 12.0f, 0x1700,
                                                        AM_View_PresetSaver::create, nullptr, 0};

AM_ViewControl* AM_View_PresetSaver::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_PresetSaver(viewMan, bounds);
}

// The object id in the default name keeps savers apart, for example "PresetSaver 12". The counts
// given to setup must match the lengths of the port, colour and graphic tables above.
AM_View_PresetSaver::AM_View_PresetSaver(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[48];
    AM_STD::sprintv(text, sizeof text, "PresetSaver %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 2, kPorts, 0, nullptr, 5, kColourSlots, 2, kGraphicSlots, false);
}

AM_View_PresetSaver::~AM_View_PresetSaver() = default;

// The parameter's maxValue is taken as the block size in bytes; without a positive one, the label
// size of 64 is used. Integer division drops a remainder and the two extra floats make up for it:
// 65 bytes give 16 + 2 floats, which is 72 bytes. A null name sends an empty text.
void AM_View_PresetSaver::sendName(AM_ViewControl* control, const char* presetName)
{
    if (!control)
        return;
    AM_ControlPort* port = control->getPort(0);
    int capacity = AM_PresetLabelStyle::kLabelSize;
    // The float is capped before the cast, because converting a value outside the range of int is
    // undefined.
    if (port && port->parameter && port->parameter->maxValue > 0.0f)
        capacity = std::clamp(static_cast<int>(std::min(port->parameter->maxValue, 1.0e6f)), 1, kMaxTextBlock);
    // The engine copies the parameter's whole block: a zero-filled, float-aligned block of that size.
    std::vector<float> block(static_cast<size_t>(capacity) / sizeof(float) + 2, 0.0f);
    AM_ControlText::copyText(reinterpret_cast<char*>(block.data()), capacity, presetName ? presetName : "",
                             static_cast<size_t>(capacity));
    control->setValueFromUser(0, block.data());
}

bool AM_View_PresetSaver::portBound()
{
    AM_ControlPort* port = getPort(0);
    return port && port->parameter;
}

// Null while nothing is bound. The text belongs to the parameter and is not copied.
const char* AM_View_PresetSaver::boundLongName()
{
    AM_ControlPort* port = getPort(0);
    return port && port->parameter ? port->parameter->longName : nullptr;
}

// A parameter of the wrong type returns before the base class is called. A null parameter goes
// straight to the base class and leaves listKey and tuning as they were.
void AM_View_PresetSaver::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == 0 && parameter)
    {
        if (parameter->type != AM_ParamType_TextBlock)
        {
            AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
            return;
        }
        AM_View_Interface* vi = getViewInterface();
        listKey = parameter->longName;
        // The whole name must match: "Tuning 2" is not a tuning list.
        tuning = std::strncmp(parameter->longName, "Tuning", sizeof parameter->longName) == 0;
        if (vi)
        {
            // Tuning lists are keyed by what the view interface returns for the parameter index,
            // so the long name set above is replaced. linkBrowser makes the same distinction.
            if (tuning)
                listKey = vi->ensureTuningList(parameter->index);
            else
                vi->ensurePresetList(listKey, AM_PresetList_Native);
        }
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_PresetSaver::setParameterValue(int port, const float* value)
{
    if (port == 0 && value)
    {
        AM_ControlPort* record = getPort(0);
        // The block holds at most the parameter's size in bytes, maybe without a terminator.
        size_t limit = kTextSize - 2;
        if (record && record->parameter && record->parameter->maxValue > 0.0f)
            limit = std::min(limit, static_cast<size_t>(std::min(record->parameter->maxValue, 1.0e6f)));
        AM_ControlText::copyText(displayText, kTextSize - 1, reinterpret_cast<const char*>(value), limit);
        invalidate();
    }
    else if (port == 1 && value)
    {
        // The number is cut to an integer, kept here and passed to the view interface, so it is
        // not a setting of this control alone.
        format = AM_ValueControlKit::truncToInt(*value);
        if (AM_View_Interface* vi = getViewInterface())
            vi->setPresetFormat(format);
    }
    AM_ViewControl::setParameterValue(port, value);
}

// Painted back to front: a background colour covers the graphic, and the border and text go on
// top. The name is drawn only while port 0 is bound.
void AM_View_PresetSaver::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* g = getGraphic(0))
        g->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        // Half a pixel inwards puts the line on pixel centres: x 10 and width 100 give a frame
        // from 10.5 to 109.5.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
    AM_Colour* text = getColour(kColourText);
    if (text && portBound())
    {
        context->setPaint(text);
        context->setFontSize(textSize);
        context->drawText(displayText, {bounds.x, bounds.y + textVOffset, bounds.width, bounds.height}, textAlignment,
                          textVAlignment);
    }
}

void AM_View_PresetSaver::openSaveDialog(const char* moduleName)
{
    if (AM_ViewMan* manager = getViewMan())
        manager->openSavePresetDialog(moduleName);
}

// The browser controls are found by fixed names, and one that is missing or of another type is
// skipped. Without a root pane nothing happens, not even to the client pane.
void AM_View_PresetSaver::linkBrowser()
{
    const char* key = tuning ? listKey : boundLongName();
    AM_ViewControl* root = services()->getRootPane();
    if (!root)
        return;
    if (auto* tree = dynamic_cast<AM_View_PresetManager*>(root->findByName("_PresetFolders")))
    {
        // The key goes in first, since the tree looks up its current folder in the list that the
        // key selects.
        tree->setListKey(key);
        tree->revealCurrentFolder();
        tree->invalidate();
    }
    bool repeated = false;
    if (auto* list = dynamic_cast<AM_View_PresetSelector*>(root->findByName("_ModulePresets")))
    {
        // Must be read before setLinkedSaver below, which would make it true every time.
        repeated = list->getLinkedSaver() == this;
        list->setListKey(key);
        list->setLinkedSaver(this);
        list->invalidate();
    }
    if (auto* type = dynamic_cast<AM_LabelText*>(root->findByName("_PresetType")))
        type->setText(key ? key : "");
    if (clientPane)
    {
        // A hidden pane is shown. A visible one is hidden only when this saver was already linked,
        // so a second press closes it, while a press on another saver keeps it open and just
        // switches the list.
        if (!clientPane->isVisible(true))
            clientPane->setVisible(true, 0xffffffffu, false);
        else if (repeated)
            clientPane->setVisible(false, 0xffffffffu, false);
    }
}

// Port 0 decides the meaning of a press. Bound: the secondary button opens the menu, any other
// press links the browser. Unbound: Alt saves quickly, any other press opens the save dialog
// without a module name.
bool AM_View_PresetSaver::mouseDown(const AM_Point& point, uint32_t buttons)
{
    AM_View_Interface* vi = getViewInterface();
    if (portBound())
    {
        if (buttons & AM_Input_Secondary)
        {
            using AM_ValueControlKit::menuItem;
            std::vector<AM_ValueMenuItem> items;
            char text[64];
            AM_STD::sprintv(text, sizeof text, "save %s settings", boundLongName());
            items.push_back(menuItem(text, kSaveSettings));
            PresetListItem* first = vi ? vi->getFirstPreset(listKey) : nullptr;
            if (first)
            {
                items.push_back(menuItem("-", 0));
                // Junk presets after the first are left out.
                for (PresetListItem* i = first; i; i = i->getNext(false))
                    items.push_back(menuItem(AM_ControlText::boundedText(i->name).c_str(), kLoadPreset, false, 0, i));
            }
            AM_ValueControlKit::showMenu(this, point, AM_ValueControlKit::kPlayMenu, items);
            return false;
        }
        linkBrowser();
        return false;
    }
    if (buttons & AM_Input_Alt)
    {
        // The step follows a save: while the save asks (or failed), the sound being edited stays.
        if (vi && vi->quickSavePreset(listKey))
        {
            // Control wins when Shift is held as well.
            if (buttons & AM_Input_Control)
                vi->previousPreset(listKey);
            else if (buttons & AM_Input_Shift)
                vi->nextPreset(listKey);
        }
        return false;
    }
    openSaveDialog(nullptr);
    return false;
}

bool AM_View_PresetSaver::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // No item was chosen; the command counts as handled.
    if (itemIndex <= 0)
        return true;
    if (menuId == AM_ValueControlKit::kPlayMenu && (item & 0xffff) == 5)
    {
        if (item == kSaveSettings && portBound())
            openSaveDialog(boundLongName());
        else if (item == kLoadPreset)
        {
            AM_View_Interface* vi = getViewInterface();
            const void* data = nullptr;
            AM_ValueControlKit::chosenItem(this, itemIndex, item, nullptr, &data);
            // The item must still be one of the list's items (the folder may have been rescanned).
            PresetListItem* target = nullptr;
            // The pointer from the menu is only compared, never followed, until it matches a list
            // item. A match also proves that vi is not null, so it is used below without a test.
            for (PresetListItem* i = vi ? vi->getFirstPreset(listKey) : nullptr; i && data; i = i->next)
                if (i == data)
                    target = i;
            if (target)
            {
                // Copied before loading, so the name sent does not depend on the item outliving
                // the load. It is sent only if the load succeeds.
                const std::string presetName = AM_ControlText::boundedText(target->name);
                if (vi->loadPreset(target, listKey))
                    sendName(this, presetName.c_str());
            }
        }
        return true;
    }
    if (menuId == AM_ValueControlKit::kDesignMenu && (item & 0xffff) == kAttachPane)
    {
        AM_STD::debugPrint("adding clientPane to %s\n", name);
        const void* data = nullptr;
        // The cast from void holds only if the menu stored the pane as an AM_ViewControl pointer.
        if (AM_ValueControlKit::chosenItem(this, itemIndex, item, nullptr, &data))
            setClientPane(static_cast<AM_ViewControl*>(const_cast<void*>(data)));
        AM_STD::debugPrint("done adding clientPane to %s\n", name);
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_PresetSaver::buildContextMenu(const AM_Point& point, bool open)
{
    // After the base items, "Attach Pane": every container offers itself, the current client pane checked.
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    AM_ValueControlKit::attachMenu(this, "Attach Pane", AM_Message_OfferRootTarget, clientPane);
    AM_ValueControlKit::endDesignMenu(this, open);
}

// The pane is not owned, and null clears it. receiveMessage drops the pointer when the pane is
// deleted.
void AM_View_PresetSaver::setClientPane(AM_ViewControl* pane)
{
    clientPane = pane;
    invalidate();
}

void AM_View_PresetSaver::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_ControlDeleted && sender && clientPane && sender == static_cast<AM_Object*>(clientPane))
        clientPane = nullptr; // never keep a deleted pane
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

void AM_View_PresetSaver::writeProperties(FILE* file)
{
    AM_ViewControl::writeProperties(file);
    // Saved as a reference by name under "clientpane", the property that setProperty reads back.
    AM_ValueControlKit::writeControlReference(file, name, "clientpane", clientPane);
}

// The base class sees each property first. The pane is looked up by name at once, so it must
// already be under the root pane; if it is not found, the current client pane is cleared.
void AM_View_PresetSaver::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || std::strcmp(propertyName, "clientpane") != 0)
        return;
    AM_ViewControl* root = services()->getRootPane();
    auto* found = root && valueText ? dynamic_cast<AM_ViewControl*>(root->findByName(valueText)) : nullptr;
    if (!found)
        AM_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name,
                           valueText ? valueText : "");
    setClientPane(found);
}
