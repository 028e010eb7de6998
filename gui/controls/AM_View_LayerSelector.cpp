/*
 * Shows a row or column of tabs and keeps three things in step: the clicked tab, the current layer
 * of an attached client pane, and an integer parameter on port 0. With a client the tabs are its
 * layers; without one they are the parameter's value names. A parameter value selects the client's
 * layer, and a click selects the layer and then sends the value. The client is a borrowed pointer,
 * found by name from the script or chosen in the design menu, and is dropped when its deletion is
 * announced.
 */
#include "gui/controls/AM_View_LayerSelector.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_Pane.h"

#include "gui/AM_Menu.h"
#include "gui/AM_ViewControlText.h"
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

namespace
{
const int32_t kIntegerTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {{0, "integer", 1, kIntegerTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"SelectorBackground", "SelectorForeGround"};
enum
{
    // These values index kColourSlots, so both lists must keep the same order.
    kColourBackground = 0,
    kColourBorder = 1,
    kColourText = 2,
    kColourBackgroundHilite = 3,
    kColourTextHilite = 4,
};
constexpr int kOwnItems = 5;
constexpr int kAttachItems = 16;
// This shares the number 1 with kToggleSkipSelected; handleMenuCommand tells them apart by the
// menu id, 0 for the click menu and kDesignMenu for the other.
constexpr int kSetDefault = 1;
constexpr int kToggleSkipSelected = 1;
constexpr int kToggleVertical = 2;
constexpr uint32_t kCheckItem = 0x20000;
// A checked item carries the check item's bit 0x20000 plus 0x40000.
constexpr uint32_t kCheckedItem = 0x60000;
constexpr uint32_t kSeparator = 0x80000;

// Packs the command into the high word and the item group into the low word: command(2) is
// 0x20005, which handleMenuCommand splits back into 2 and 5.
uint32_t command(int number)
{
    return (static_cast<uint32_t>(number) << 16) | kOwnItems;
}

using AM_ValueControlKit::truncated;
} // namespace

AM_ControlTypeRecord AM_View_LayerSelector::typeRecord = {"LayerSelector", 200.0f, 16.0f, 0,
                                                          AM_View_LayerSelector::create, nullptr, 0};

AM_ViewControl* AM_View_LayerSelector::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_LayerSelector(viewMan, bounds);
}

AM_View_LayerSelector::AM_View_LayerSelector(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[48];
    AM_STD::sprintv(text, sizeof text, "LayerSelector %d", static_cast<int>(getObjectId()));
    setName(text);
    stateFlags |= AM_State_MouseDownInEditMode;
    setFactory(create);
    setup(0, 1, kPorts, 0, nullptr, 5, kColourSlots, 2, kGraphicSlots, false);
}

AM_View_LayerSelector::~AM_View_LayerSelector() = default;

bool AM_View_LayerSelector::portConnected()
{
    AM_ControlPort* port = getPort(0);
    return port && port->parameter;
}

// An index outside the list gives an empty name, so callers need no range check.
const char* AM_View_LayerSelector::valueName(int i) const
{
    return i >= 0 && i < valueNameCount ? valueNames[i] : "";
}

// An attached client takes precedence over the parameter's value names, even when both are
// present.
int AM_View_LayerSelector::tabCount() const
{
    return client ? client->getNumLayers() : valueNameCount;
}

// Leaving out the selected tab never brings the count from one to zero.
int AM_View_LayerSelector::drawnTabCount() const
{
    const int n = tabCount();
    return skipSelected && n > 1 ? n - 1 : n;
}

// Adding 0.5 before truncating rounds to the nearest layer: with minimum 1, a value of 2.9 gives
// 2.4 and so layer 2. The result can lie outside the client's layers, so callers check it.
int AM_View_LayerSelector::layerOfValue(float v) const
{
    return truncated(v - minimum + 0.5f);
}

void AM_View_LayerSelector::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == 0 && parameter)
    {
        // Names of the earlier parameter are dropped first, so one that is not an integer leaves
        // an empty list.
        valueNames.reset();
        valueNameCount = 0;
        if ((parameter->type & 0xff) == k_integer)
        {
            minimum = parameter->minValue;
            maximum = parameter->maxValue;
            // The range comes from the engine: a reversed or huge range gives no or a bounded list of names.
            const int n = std::clamp(truncated(maximum - minimum) + 1, 0, kMaxValueNames);
            if (n > 0)
            {
                // One name is kept for each whole step of the range: 0 to 3 gives four names.
                valueNames = std::make_unique<char[][kNameSize]>(static_cast<size_t>(n));
                valueNameCount = n;
                AM_View_Interface* vi = getViewInterface();
                for (int i = 0; i < n; ++i)
                {
                    char text[AM_View_Interface::kTextSize] = {};
                    // Entry i belongs to the value minimum + i, the same mapping that layerOfValue
                    // reverses.
                    const float v = minimum + static_cast<float>(i);
                    if (vi)
                        vi->getParameterText(parameter->index, &v, text, sizeof text);
                    // Names are cut to kNameSize, the size of one row in the array.
                    AM_ControlText::copyText(valueNames[i], kNameSize, text, sizeof text);
                }
            }
        }
    }
    // The range and names are in place before the base connects the port.
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_LayerSelector::setParameterValue(int port, const float* v)
{
    // The value is kept even without a client, so that setClientPane can apply it when a pane is
    // attached later.
    if (port == 0 && v)
        value = *v;
    AM_ViewControl::setParameterValue(port, v);
    if (port != 0 || !v || !client)
        return;
    const int layer = layerOfValue(value);
    // A value beyond the client's layers leaves the current layer as it is, and a layer already
    // current is not selected again.
    if (layer >= 0 && layer < client->getNumLayers() && layer != client->getCurrentLayer())
        client->selectLayer(layer);
}

void AM_View_LayerSelector::setClientPane(AM_ViewControl* newClient)
{
    client = newClient;
    if (client && portConnected())
    {
        // On attaching, the parameter decides: the pane is moved to the layer of the stored value.
        // Without a connected parameter the pane keeps its layer.
        const int layer = layerOfValue(value);
        if (layer >= 0 && layer < client->getNumLayers() && layer != client->getCurrentLayer())
            client->selectLayer(layer);
    }
    invalidate();
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void AM_View_LayerSelector::draw(AM_Context* context)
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
    context->setFontSize(9.0f);
    const int n = tabCount();
    // Without a client the selected tab follows the parameter's offset from its minimum.
    const int current = client ? client->getCurrentLayer() : truncated(value - minimum);
    AM_Colour* border = getColour(kColourBorder);
    // The tabs, labels and dividing lines are drawn only when a border colour is set.
    if (border)
    {
        const AM_Rect area{bounds.x + 1.5f, bounds.y + 1.5f, bounds.width - 3.0f, bounds.height - 3.0f};
        context->setPaint(border);
        context->frameRect(area);
        // At least one tab is assumed, which avoids a division by zero when there are none.
        const int m = std::max(drawnTabCount(), 1);
        // With a width of 200 the area is 197 wide: four tabs get 49.25 each, or 65.67 each when
        // the selected one is left out.
        const float step = (vertical ? area.height : area.width) / static_cast<float>(m);
        AM_Colour* text = getColour(kColourText);
        AM_Colour* textHilite = getColour(kColourTextHilite);
        AM_Colour* backgroundHilite = getColour(kColourBackgroundHilite);
        float pos = vertical ? area.y : area.x;
        for (int i = 0; i < n; ++i)
        {
            const bool selected = i == current;
            // The position is not advanced here, so the remaining tabs close up without a gap.
            if (selected && skipSelected)
                continue;
            const AM_Rect tab = vertical ? AM_Rect{area.x, pos, area.width, step} : AM_Rect{pos, area.y, step, area.height};
            if (selected)
            {
                // Without a highlight colour the tab is filled with the border colour, which is
                // still the current paint.
                if (backgroundHilite)
                    context->setPaint(backgroundHilite);
                context->fillRect(tab);
                // The border paint is restored because the dividing line below uses whatever paint
                // is current.
                context->setPaint(border);
            }
            if (text)
            {
                context->setPaint(selected && textHilite ? textHilite : text);
                const char* label = client ? client->getLayerName(i) : valueName(i);
                context->drawText(label ? label : "", {tab.x, tab.y - 2.0f, tab.width, tab.height}, 1, 1);
                context->setPaint(border);
            }
            if (vertical)
                context->drawLine(tab.x, tab.y, tab.x + tab.width, tab.y, 1.0f);
            else
                context->drawLine(tab.x, tab.y, tab.x, tab.y + tab.height, 1.0f);
            pos += step;
        }
    }
    if (AM_Graphic* g = getGraphic(1))
    {
        float position = 0.5f;
        // The layers are spread over 0 to 1, so layer 1 of 3 gives 0.5. Counting at least two
        // layers keeps the divisor from being zero.
        if (client)
            position = static_cast<float>(current) / static_cast<float>(std::max(n, 2) - 1);
        // A connected parameter overrides the position taken from the client. With a range of 0 to
        // 4 there are five values, and value 1 gives 0.25.
        if (portConnected())
        {
            const int values = truncated(maximum - minimum + 1.0f);
            position = (value - minimum) / static_cast<float>(std::max(values, 2) - 1);
        }
        g->drawPlain(context, bounds, position);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Input and menus

bool AM_View_LayerSelector::mouseDown(const AM_Point& point, uint32_t buttons)
{
    // Clicks are measured along the tab direction only, from one unit inside the edge.
    const float start = vertical ? bounds.y + 1.0f : bounds.x + 1.0f;
    const float length = vertical ? bounds.height - 2.0f : bounds.width - 2.0f;
    const float p = vertical ? point.y : point.x;
    if (client)
    {
        // The secondary button opens the menu only with a client, since the default it stores is
        // the name of one of the client's layers.
        if (buttons & AM_Input_Secondary)
        {
            AM_ViewControlHost* host = services();
            host->beginMenu(this, point, 0);
            host->addMenuItem(0, command(kSetDefault), "set current to default", 0, 0, nullptr);
            return host->showMenu();
        }
        const int n = client->getNumLayers();
        const int m = drawnTabCount();
        if (length > 0.0f && m > 0)
        {
            int t = truncated((p - start) * static_cast<float>(m) / length);
            // Tabs from the left-out one onwards stand one place early. With four layers and layer
            // 1 current, the drawn tabs are 0, 2 and 3, so a click on the second gives 1, raised
            // to 2.
            if (skipSelected && t >= client->getCurrentLayer())
                ++t;
            // Clicks before the first tab or past the last layer select nothing. A single left-out
            // layer gives index 1, which fails the test too.
            if (p >= start && t >= 0 && t < n)
                client->selectLayer(t);
        }
    }
    if (portConnected() && length > 0.0f)
    {
        // The length is divided evenly among the values: with a range of 0 to 3 and a length of
        // 198, a click 100 in gives 2.02 and so 2. The far end gives 4, which the clamp below
        // brings back to 3.
        float v = static_cast<float>(truncated((maximum - minimum + 1.0f) * (p - start) / length + minimum));
        v = std::clamp(v, minimum, maximum);
        setValueFromUser(0, &v);
    }
    return false;
}

void AM_View_LayerSelector::storeDefault()
{
    if (!client)
        return;
    // The default is stored as a layer name, not an index, so it still finds its layer after the
    // order changes.
    const char* layerName = client->getLayerName(client->getCurrentLayer());
    services()->setPreference(name, "default", layerName ? layerName : "", 0, 0);
}

bool AM_View_LayerSelector::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // A negative index means no item was picked; it counts as handled and changes nothing.
    if (itemIndex < 0)
        return true;
    const int kind = static_cast<int>(item & 0xffff);
    const int number = static_cast<int>(item >> 16);
    if (menuId == 0)
    {
        if (kind == kOwnItems && number == kSetDefault)
            storeDefault();
        return true;
    }
    if (menuId == kDesignMenu && kind == kAttachItems)
    {
        const AM_MenuItem* chosen = services()->getMenuItem(itemIndex);
        // The item's data is cast back from void*, so whoever adds the item must store an
        // AM_ViewControl pointer in it.
        if (chosen && chosen->data)
            client = static_cast<AM_ViewControl*>(chosen->data);
        invalidate();
        return true;
    }
    if (menuId == kDesignMenu && kind == kOwnItems)
    {
        if (number == kToggleSkipSelected)
            skipSelected = !skipSelected;
        else if (number == kToggleVertical)
            vertical = !vertical;
        invalidate();
        return true;
    }
    // Other design items belong to the base.
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_LayerSelector::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    // Own items are added between beginDesignMenu and endDesignMenu, so they join the same menu.
    AM_ViewControlHost* host = services();
    // Every container with two or more layers offers itself.
    AM_ValueControlKit::attachMenu(this, "Attach Pane", AM_Message_OfferLayerTarget, client);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    host->addMenuItem(0, command(kToggleVertical), "vertical", 0, vertical ? kCheckedItem : kCheckItem, nullptr);
    host->addMenuItem(0, command(kToggleSkipSelected), "skip selected", 0, skipSelected ? kCheckedItem : kCheckItem,
                      nullptr);
    AM_ValueControlKit::endDesignMenu(this, open);
}

void AM_View_LayerSelector::receiveMessage(AM_Object* sender, int message, int v, void* data)
{
    // Only the attached client's layer change matters; other senders do not cause a redraw here.
    if (message == AM_View_Pane::kLayerChanged && sender && sender == client)
        invalidate();
    else if (message == AM_Message_EditorLoaded && client)
    {
        // The stored default is applied once the editor is loaded, and therefore after the script
        // has named the client. Without a stored name, or when no layer matches, the current layer
        // stays.
        if (const char* wanted = services()->findPreference(name, "default", 0))
            for (int i = 0; i < client->getNumLayers(); ++i)
            {
                const char* layerName = client->getLayerName(i);
                // The comparison covers at most kNameSize characters, and the first matching layer
                // wins when names repeat.
                if (layerName && std::strncmp(layerName, wanted, kNameSize) == 0)
                {
                    client->selectLayer(i);
                    break;
                }
            }
    }
    else if (message == AM_Message_ControlDeleted && sender && sender == client)
        client = nullptr; // never keep a deleted client
    // The base also receives the messages handled above.
    AM_ViewControl::receiveMessage(sender, message, v, data);
}

// ---------------------------------------------------------------------------------------------------------------
// Script

void AM_View_LayerSelector::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    // The switches are written only when on, so a script without them leaves both at their initial
    // state.
    if (!file || !getTypeRecord())
        return;
    if (skipSelected)
        AM_ScriptWriter::writeProperty(file, name, "skipselected", 1, "yes");
    if (vertical)
        AM_ScriptWriter::writeProperty(file, name, "vertical", 1, "yes");
}

// The client pane may come after the selector: it is named once every control is read.
void AM_View_LayerSelector::writeProperties(FILE* file)
{
    AM_ViewControl::writeProperties(file);
    AM_ValueControlKit::writeControlReference(file, name, "clientpane", client);
}

void AM_View_LayerSelector::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName)
        return;
    // Anything but "yes", including a missing value, switches the flag off, unlike a property that
    // is left out.
    const bool yes = valueText && std::strcmp(valueText, "yes") == 0;
    if (std::strcmp(propertyName, "clientpane") == 0)
    {
        AM_ViewControl* root = services()->getRootPane();
        // The pane is looked up by name from the root, so it must already exist when this property
        // is read.
        auto* found = root ? dynamic_cast<AM_ViewControl*>(root->findByName(valueText)) : nullptr;
        if (!found)
            AM_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name,
                               valueText ? valueText : "");
        // A name that is not found passes null, which detaches any earlier client.
        setClientPane(found);
    }
    else if (std::strcmp(propertyName, "skipselected") == 0)
        skipSelected = yes;
    else if (std::strcmp(propertyName, "vertical") == 0)
        vertical = yes;
}
