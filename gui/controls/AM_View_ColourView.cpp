/*
 * Keeps one colour under edit and carries its components both ways between that colour and the
 * controls linked to the four ports. A single component coming in passes through setParameterValue
 * into the colour; a colour chosen as a whole passes through editColour and validateColourChange
 * out to the ports and, in a main editor, to the gradient sliders. Both paths refresh the value
 * display and send AM_Message_ColourModified. linked() and mainEditor set the editor's role: one
 * that is linked or main takes colours offered by others, one that is neither offers what the user
 * picks in it.
 */
#include "gui/controls/AM_View_ColourView.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_ViewControlText.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_EditMenus.h"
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

namespace
{
const int32_t kComponentTypes[] = {k_continuous};
// The port ids equal the Port enum and the places in the rgba arrays of setParameterValue and
// validateColourChange, so this order cannot change in one place alone.
const AM_PortDesc kPorts[] = {
    {0, "Red", 1, kComponentTypes},
    {1, "Green", 1, kComponentTypes},
    {2, "Blue", 1, kComponentTypes},
    {3, "Alpha", 1, kComponentTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
constexpr int kMessageInspectorColour = 86;
constexpr int kMessageOfferColourItem = 43;
// Tells the design menu from the editor's own menu, which has id 0. kCommandRename has a different
// meaning in each, so the id must be tested along with the command.
constexpr int kDesignMenu = 0x7fffffff;
constexpr uint32_t kCommandPick = 18;
constexpr uint32_t kCommandRename = 0x10005; // in the design menu: toggles MainEditor
constexpr uint32_t kCommandNewGradient = 0x20005;
constexpr uint32_t kCommandAddElement = 0x30005;

// Clamps first, so that a component cannot spill into its neighbour's bits when showValue packs
// it, then cuts off the fraction: 0.5 gives 127, 1.7 gives 255.
int byteOf(float v)
{
    return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}
} // namespace

AM_ControlTypeRecord AM_View_ColourView::typeRecord = {"ColourView", 100.0f, 100.0f, 23u << 8,
                                                       AM_View_ColourView::create, nullptr, 0};

AM_ViewControl* AM_View_ColourView::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_ColourView(viewMan, bounds);
}

AM_View_ColourView::AM_View_ColourView(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "ColourView %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 4, kPorts, 0, nullptr, 1, kColourSlots, 1, kGraphicSlots, false);
}

// The red port stands for the whole group. An editor linked only through green, blue or alpha
// counts as not linked here, although validateColourChange tests the four ports one by one.
bool AM_View_ColourView::linked()
{
    const AM_ControlPort* port = getPort(kPortRed);
    return port && (port->isBound() || port->listenerCount > 0);
}

void AM_View_ColourView::showValue()
{
    AM_ViewControlHost* host = services();
    AM_ValueDisplayRecord* record = host->getValueDisplayRecord(1);
    if (!record || !edited)
        return;
    record->source = this;
    std::strncpy(record->label, edited->getName(), sizeof record->label - 1);
    record->label[sizeof record->label - 1] = '\0';
    // Red goes into the top byte: red 1, green 0.5, blue 0 and alpha 1 are shown as FF7F00FF. The
    // casts come before the shifts because 255 << 24 does not fit a signed int.
    const unsigned packed = static_cast<unsigned>(byteOf(edited->getRed())) << 24 |
                            static_cast<unsigned>(byteOf(edited->getGreen())) << 16 |
                            static_cast<unsigned>(byteOf(edited->getBlue())) << 8 |
                            static_cast<unsigned>(byteOf(edited->getAlpha()));
    AM_STD::sprintv(record->text, sizeof record->text, "RGBA: %X", packed);
    host->publishValueDisplay(1, false);
}

// The base class gets the value first, even if it is refused afterwards. Then one component is
// replaced and the other three are read back from the colour. NaN has to be turned away before
// std::clamp, which would let it through.
void AM_View_ColourView::setParameterValue(int port, const float* value)
{
    AM_ViewControl::setParameterValue(port, value);
    if (!edited || !value || port < kPortRed || port > kPortAlpha || !std::isfinite(*value))
        return;
    const float v = std::clamp(*value, 0.0f, 1.0f);
    float rgba[4] = {edited->getRed(), edited->getGreen(), edited->getBlue(), edited->getAlpha()};
    rgba[port] = v;
    edited->setFloats(rgba[0], rgba[1], rgba[2], rgba[3]);
    AM_STD::debugPrint("changing ColourProperty of %s", edited->getName());
    sendMessage(0, AM_Message_ColourModified, 0, edited);
    showValue();
    invalidate();
}

void AM_View_ColourView::validateColourChange()
{
    if (!edited)
        return;
    AM_STD::debugPrint("validateColourChange()");
    // Read once before the loop, so the ports get components of the same state even if a linked
    // control reacts to an earlier push by changing the colour.
    const float rgba[4] = {edited->getRed(), edited->getGreen(), edited->getBlue(), edited->getAlpha()};
    for (int port = kPortRed; port <= kPortAlpha; ++port)
    {
        const AM_ControlPort* p = getPort(port);
        // The base version is named because the override in this class would write the component
        // back into the colour and send the change message once per port.
        if (p && (p->isBound() || p->listenerCount > 0))
            AM_ViewControl::setParameterValue(port, &rgba[port]);
    }
    showValue();
    sendMessage(0, AM_Message_ColourModified, 0, edited);
    if (mainEditor)
        layOutGradientSliders();
}

// Gives each element a band as high as the view is wide, with its five sliders 18 units apart.
// With width 100 and three elements the view becomes 100 x 300 and its pane 256 x 348, and slider
// 2_3 sits 100 + 36 = 136 below the template.
void AM_View_ColourView::layOutGradientSliders()
{
    AM_ViewControl* root = services()->getRootPane();
    if (!root || !edited)
        return;
    auto slider = [root](int element, int component) -> AM_ViewControl* {
        char sliderName[48];
        AM_STD::sprintv(sliderName, sizeof sliderName, "*i*ColSlider_%d_%d", element, component);
        return dynamic_cast<AM_ViewControl*>(root->findByName(sliderName));
    };
    const float w = bounds.width;
    const int elements = std::clamp(edited->getElementCount(), 1, kMaxSliderElements);
    if (AM_ViewControl* pane = getParentControl())
    {
        const AM_Rect p = pane->getBounds();
        pane->invalidate();
        pane->setBounds({p.x, p.y, w + 156.0f, static_cast<float>(elements) * w + 48.0f});
        pane->boundsChanged();
        pane->invalidate();
    }
    setBounds({bounds.x, bounds.y, bounds.width, static_cast<float>(elements) * w});
    boundsChanged();

    AM_ViewControl* sliderTemplate = slider(1, 1);
    // k outlives the loop. It stops past the last element or at the first missing one, and the
    // second loop unbinds the slider groups from there on.
    int k = 1;
    for (; k <= elements; ++k)
    {
        AM_Colour* element = edited->getElement(k - 1);
        if (!element)
        {
            AM_STD::debugPrint("no colour for gradient...");
            break;
        }
        if (!sliderTemplate)
            continue;
        for (int c = 1; c <= kSliderComponents; ++c)
        {
            const float dy = static_cast<float>(k - 1) * w + static_cast<float>(c - 1) * kSliderSpacing;
            AM_ViewControl* control = slider(k, c);
            if (!control)
            {
                // dy is the offset from the template. The clone is renamed at once, because the
                // next layout can find it only by that name.
                control = sliderTemplate->clone(false, nullptr, 0.0f, dy);
                if (!control)
                    continue;
                char sliderName[48];
                AM_STD::sprintv(sliderName, sizeof sliderName, "*i*ColSlider_%d_%d", k, c);
                control->setName(sliderName);
            }
            else
            {
                // An existing slider keeps its place below the template.
                const AM_Rect t = sliderTemplate->getBounds();
                const AM_Rect b = control->getBounds();
                if (b.x != t.x || b.y != t.y + dy)
                    control->moveBy(t.x - b.x, t.y + dy - b.y, false, false);
            }
            if (auto* field = dynamic_cast<AM_View_EditMenus*>(control))
                field->bindColourComponent(this, element, c - 1);
            control->setLayerMask(1);
        }
    }
    for (; k <= kMaxSliderElements; ++k)
        for (int c = 1; c <= kSliderComponents; ++c)
        {
            AM_ViewControl* control = slider(k, c);
            if (!control)
                break;
            if (auto* field = dynamic_cast<AM_View_EditMenus*>(control))
                field->bindColourComponent(this, nullptr, c - 1);
            // k is 1 here only when the first element was missing. Its sliders, the template among
            // them, then stay on layer 1 without a colour, while later groups get mask 4.
            control->setLayerMask(k == 1 ? 1u : 4u);
        }
    if (AM_ViewControl* pane = getParentControl(); pane && pane->isVisible(false))
        pane->setVisible(true, 0xffffffffu, false);
}

// The field is set first because validateColourChange reads it. For null that call returns at
// once: label and picture change, but the ports keep their values and no message goes out.
void AM_View_ColourView::editColour(AM_Colour* colour)
{
    edited = colour;
    setLabelText(colour ? colour->getName() : "no colour");
    validateColourChange();
    invalidate();
}

// Walks from the requester up through its parents, so the link is also dropped when a pane that
// contains the requester goes.
void AM_View_ColourView::forgetLinksTo(AM_ViewControl* gone)
{
    for (const AM_Tree* node = requester; gone && node; node = node->getParent())
        if (node == gone)
        {
            requester = nullptr;
            return;
        }
}

void AM_View_ColourView::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_ControlDeleted && sender && sender == static_cast<AM_Object*>(requester))
        requester = nullptr;
    if (message == AM_Message_ColourModified && data && data == edited)
        invalidate();
    else if (message == kMessageOfferColourItem && value == AM_Message_RequestReply)
    {
        // A colour answering openMenu's request adds itself with its own pointer as item data,
        // which handleMenuCommand passes to chooseColour. Gradient elements and colours that
        // cannot be changed are left out.
        auto* colour = dynamic_cast<AM_Colour*>(sender);
        if (colour && colour->isMutable() && !colour->isElement())
            services()->addMenuItem(0, kCommandPick, colour->getName(), 0, 0, colour);
        return;
    }
    else if (message == AM_Message_TextEntered && data && data == edited)
    {
        // The entry was opened with the colour as its data, so a confirmation that comes after
        // another colour was taken up does not match and renames nothing. An empty text keeps the
        // old name.
        renameBuffer[kNameLength] = '\0';
        if (renameBuffer[0])
            edited->setName(renameBuffer);
        setLabelText(edited->getName());
        invalidate();
        return;
    }
    else if (message == kMessageSelectColour)
    {
        // A value of 0 or more asks for a colour for that slot; the sender is kept for the answer.
        // A negative value is an offer, taken only by a linked or main editor, so a free editor
        // does not react to its own offer.
        bool take = true;
        if (value >= 0)
        {
            requester = dynamic_cast<AM_ViewControl*>(sender);
            requestedSlot = value;
            AM_STD::debugPrint("%s AM_Message_ColourViewSelectColour for %s colour %d", name,
                               requester ? requester->getName() : "", value);
        }
        else
            take = linked() || mainEditor;
        if (take)
        {
            auto* colour = static_cast<AM_Colour*>(data);
            if (colour)
            {
                if (colour->isMutable() || !(linked() && mainEditor))
                    editColour(colour);
            }
            else if (value == 1)
            {
                // A request for slot 1 without a colour clears the editor; with another slot
                // number, or in an offer, a null colour leaves the current one in place.
                edited = nullptr;
                setLabelText("no colour");
                invalidate();
            }
        }
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// A linked editor that is not main goes straight to the menu, while a main editor offers its
// colour even when it is linked. Without a colour the menu opens for both.
bool AM_View_ColourView::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (!(linked() && !mainEditor) && buttons == 0 && edited)
    {
        sendMessage(0, kMessageSelectColour, -1, edited);
        return false;
    }
    return openMenu(point);
}

bool AM_View_ColourView::openMenu(const AM_Point& point)
{
    AM_ViewControlHost* host = services();
    host->beginMenu(this, point, 0);
    // Shares kCommandPick with the listed colours; the null data is what makes chooseColour create
    // a new one.
    host->addMenuItem(0, kCommandPick, "create new Colour", 0, 0, nullptr);
    host->addMenuItem(0, kCommandNewGradient, "create new Gradient", 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
    if (edited)
    {
        char text[64];
        AM_STD::sprintv(text, sizeof text, "Rename %s", edited->getName());
        host->addMenuItem(0, kCommandRename, text, 0, 0, nullptr);
        if (edited->isGradient())
            host->addMenuItem(0, kCommandAddElement, "add Gradient Element", 0, 0, nullptr);
        host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
    }
    // The replies arrive through receiveMessage and add items to the menu being built, so this has
    // to stand after beginMenu and before showMenu.
    sendMessage(AM_ObjectFlag_Colour, AM_Message_RequestReply, kMessageOfferColourItem, nullptr);
    return host->showMenu();
}

void AM_View_ColourView::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    AM_ViewControlHost* host = services();
    host->addMenuItem(0, kCommandRename, "MainEditor", 0,
                      AM_MenuItem_Checkable | (mainEditor ? uint32_t{AM_MenuItem_Checked} : 0u), nullptr);
    AM_ValueControlKit::endDesignMenu(this, open);
}

bool AM_View_ColourView::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    AM_ViewControlHost* host = services();
    if (menuId == kDesignMenu && itemIndex > 0 && item == kCommandRename)
    {
        // Only the flag changes here; the sliders are laid out at the next validateColourChange.
        mainEditor = !mainEditor;
        return true;
    }
    if (menuId == 0 && itemIndex > 0)
    {
        const AM_MenuItem* chosen = host->getMenuItem(itemIndex);
        switch (item)
        {
        case kCommandPick:
            chooseColour(static_cast<AM_Colour*>(chosen ? chosen->data : nullptr));
            return true;
        case kCommandRename:
            if (!edited)
                return false;
            // A name longer than 32 characters is cut for the entry. The buffer is a member
            // because receiveMessage reads it after this call has returned.
            std::strncpy(renameBuffer, edited->getName(), kNameLength);
            renameBuffer[kNameLength] = '\0';
            host->openTextEntry(this, kNameLength + 1, renameBuffer, edited, false);
            return true;
        case kCommandNewGradient: {
            if (!viewMan)
                return false;
            auto* gradient = new AM_Colour(viewMan, "GRADIENT");
            viewMan->registerColour(gradient); // the view manager owns it from now on
            gradient->setFloats(1.0f, 1.0f, 1.0f, 1.0f);
            gradient->addElement(new AM_Colour(viewMan, nullptr), 1.0f); // the gradient owns its stops
            editColour(gradient);
            if (!(linked() || mainEditor))
                sendMessage(0, kMessageSelectColour, -1, gradient);
            return true;
        }
        case kCommandAddElement:
            addGradientElement();
            return true;
        default:
            break;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// Adds a fresh colour, not the edited one. Nothing here tests for a gradient; openMenu offers the
// command only when the edited colour is one.
void AM_View_ColourView::addGradientElement()
{
    if (!edited || !viewMan)
        return;
    auto* stop = new AM_Colour(viewMan, nullptr);
    edited->addElement(stop, 1.0f); // owned by the gradient
    AM_STD::debugPrint("adding colour %s to %s", stop->getName(), edited->getName());
    validateColourChange();
    invalidate();
}

void AM_View_ColourView::chooseColour(AM_Colour* colour)
{
    if (!colour)
    {
        if (!viewMan)
            return;
        colour = new AM_Colour(viewMan, nullptr);
        viewMan->registerColour(colour); // the view manager owns it from now on
    }
    editColour(colour);
    if (!(linked() || mainEditor))
        sendMessage(0, kMessageSelectColour, -1, colour);
    // Answers the last slot request directly, with the slot number it came with. The requester is
    // kept, so a second choice goes to the same slot again.
    if (requester)
        requester->receiveMessage(this, kMessageInspectorColour, requestedSlot, colour);
}

// The list does not wrap. With colours A, B, C and B under edit, up finds C and down finds A; up
// from C and down from A find nothing. With no colour under edit, up starts at A and down at C.
bool AM_View_ColourView::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    if (delta == 0.0f)
    {
        // A slider bound to one of the colour's elements changed it: show and announce the change.
        if (edited)
        {
            showValue();
            sendMessage(0, AM_Message_ColourModified, 0, edited);
            invalidate();
        }
        return true;
    }
    AM_ViewControlHost* host = services();
    AM_Colour* first = host->findColour(nullptr);
    AM_Colour* candidate = nullptr;
    if (delta > 0.0f)
    {
        if (edited)
            candidate = dynamic_cast<AM_Colour*>(edited->getNextSibling());
        if (!candidate)
            candidate = edited ? nullptr : first;
    }
    else if (delta < 0.0f)
    {
        // The one before the edited colour, or the last.
        AM_Colour* previous = nullptr;
        for (AM_Colour* c = first; c; c = dynamic_cast<AM_Colour*>(c->getNextSibling()))
        {
            if (c == edited)
                break;
            previous = c;
        }
        candidate = previous;
    }
    if (!candidate)
        return true;
    // An editor that is linked or main keeps its colour; for it the steps below only push and
    // announce that same colour again.
    if (!linked() && !mainEditor)
        edited = candidate;
    setLabelText(edited ? edited->getName() : "no colour");
    validateColourChange();
    invalidate();
    if (edited && !linked())
        sendMessage(0, kMessageSelectColour, -1, edited);
    return true;
}

void AM_View_ColourView::draw(AM_Context* context)
{
    if (!context)
        return;
    const AM_Rect inner = {bounds.x + 1.0f, bounds.y + 1.0f, bounds.width - 2.0f, bounds.height - 2.0f};
    if (AM_Graphic* graphic = getGraphic(0))
        graphic->drawPlain(context, bounds, 1.0f);
    else
    {
        // Two white quarters on black make a checkerboard, against which the transparency of the
        // colours painted later can be seen.
        context->setColourPacked(0x000000FFu);
        context->fillRect(inner);
        context->setColourPacked(0xFFFFFFFFu);
        context->fillRect({inner.x, inner.y, inner.width / 2.0f, inner.height / 2.0f});
        context->fillRect({inner.x + inner.width / 2.0f, inner.y + inner.height / 2.0f, inner.width / 2.0f,
                           inner.height / 2.0f});
    }
    const float corners[8] = {inner.x, inner.y, inner.x + inner.width, inner.y, inner.x + inner.width,
                              inner.y + inner.height, inner.x, inner.y + inner.height};
    for (const AM_Colour* paint : {static_cast<const AM_Colour*>(getColour(0)), static_cast<const AM_Colour*>(edited)})
    {
        if (!paint)
            continue;
        context->setPaint(paint);
        context->fillPolygon(corners, 4);
    }
}

void AM_View_ColourView::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    std::string text;
    if (edited)
        AM_ScriptWriter::addProperty(text, name, "editColour", 0,
                                     AM_ControlText::boundedText(edited->getName(), 32).c_str());
    if (mainEditor)
        AM_ScriptWriter::addProperty(text, name, "MainEditor", 0, "YES");
    std::fputs(text.c_str(), file);
}

// Sets the fields directly instead of calling editColour, so loading pushes nothing to the ports
// and announces nothing. Whatever its text, MainEditor switches the flag on, so writeControl
// writes that property only for a main editor.
void AM_View_ColourView::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName)
        return;
    // A null text is replaced because findColour(nullptr) stands for the first colour of the list,
    // as mouseWheel uses it.
    if (std::strcmp(propertyName, "editColour") == 0)
        edited = services()->findColour(valueText ? valueText : "");
    else if (std::strcmp(propertyName, "MainEditor") == 0)
        mainEditor = true;
}
