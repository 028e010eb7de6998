/*
 * Stacks the child controls of a rack from top to bottom and scrolls them when they are taller
 * than the rack. Each child belongs to layers through its layer mask, and only children on a layer
 * whose bit is set in openLayers take part in the stack. Input, messages and menus do not place
 * children themselves: they change openLayers, scrollOffset, easing or the child order, and
 * layoutLayers then moves the children towards their places, one step per timer tick. Layers are
 * addressed by name in messages and scripts and by index or bit inside the class.
 */
#include "gui/controls/AM_View_Rack.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/controls/AM_View_Pane.h"

#include "gui/AM_ViewControlText.h"
#include "gui/AM_ViewMan.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// The order must match the enum below, because draw fetches the colours by these indices, and the
// counts passed to setup in the constructor must match the lengths of both tables.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "ScrollBorder", "ScrollBar"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"RackBackground"};
enum
{
    kColourBackground = 0,
    kColourBorder = 1,
    kColourScrollBorder = 2,
    kColourScrollBar = 3,
};
constexpr int kOwnItems = 5;
constexpr float kIndent = 6.0f;
constexpr uint32_t kAllLayers = 0xffffffffu;
constexpr uint32_t kCheckItem = 0x20000;
constexpr uint32_t kCheckedItem = 0x60000;
constexpr uint32_t kSeparator = 0x80000;

// Packs the command number into the high 16 bits and kOwnItems into the low 16, so command(2) is
// 0x20005. handleMenuCommand splits it the same way. Both menus reuse the same numbers, and the
// menu id tells them apart.
uint32_t command(int number)
{
    return (static_cast<uint32_t>(number) << 16) | kOwnItems;
}
} // namespace

AM_ControlTypeRecord AM_View_Rack::typeRecord = {"Rack", 200.0f, 400.0f, 0, AM_View_Rack::create, nullptr, 0};

AM_ViewControl* AM_View_Rack::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Rack(viewMan, bounds);
}

AM_View_Rack::AM_View_Rack(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[48];
    AM_STD::sprintv(text, sizeof text, "Rack %d", static_cast<int>(getObjectId()));
    setName(text);
    container = true;
    numLayers = 0;
    // Every slot gets a name up front, index 0 being "RackUnit 1", so a layer added without a name
    // already has one.
    for (int i = 0; i < kMaxLayers; ++i)
        std::snprintf(layerNames[i], kLayerNameSize, "RackUnit %d", i + 1);
    setFactory(create);
    setup(0, 0, nullptr, 0, nullptr, 4, kColourSlots, 1, kGraphicSlots, true);
}

AM_View_Rack::~AM_View_Rack() = default;

// Searches all kMaxLayers names, not just the numLayers in use, so the default name of an unused
// slot is found too. With duplicate names the lowest index wins. A null or unknown name gives -1,
// which callers must test before shifting a bit by it.
int AM_View_Rack::findLayer(const char* layerName) const
{
    if (!layerName)
        return -1;
    for (int i = 0; i < kMaxLayers; ++i)
        if (std::strncmp(layerNames[i], layerName, kLayerNameSize) == 0)
            return i;
    return -1;
}

const char* AM_View_Rack::getLayerName(int layer)
{
    return layer >= 0 && layer < kMaxLayers ? layerNames[layer] : nullptr;
}

// Takes the next free slot and makes it the current layer; a null name keeps the one the slot
// already has. When the rack is full, nothing changes and the current layer stays selected. The
// new layer is not opened here.
void AM_View_Rack::addLayer(const char* layerName)
{
    if (numLayers >= kMaxLayers)
    {
        AM_STD::debugPrint("%s has %d layers already", name, kMaxLayers);
        return;
    }
    const int layer = numLayers++;
    if (layerName)
        AM_ControlText::copyText(layerNames[layer], kLayerNameSize, layerName, kLayerNameSize);
    selectLayer(layer);
}

void AM_View_Rack::selectLayer(int layer)
{
    currentLayer = static_cast<uint8_t>(std::clamp(layer, 0, kMaxLayers - 1));
    sendMessage(AM_View_Pane::kBroadcastControls, AM_View_Pane::kLayerChanged, currentLayer, nullptr);
    invalidate();
}

// State 0 closes the layer, 1 opens it and 2 brings it into view without changing openLayers.
// Opening and closing only flip the bit; the next layoutLayers shows, hides and moves the
// children.
void AM_View_Rack::setLayerState(const char* layerName, int state)
{
    easing = 0.75f;
    const int layer = findLayer(layerName);
    if (layer < 0)
        return;
    switch (state)
    {
    case 0:
        openLayers &= ~(1u << layer);
        invalidate();
        break;
    case 1:
        openLayers |= 1u << layer;
        invalidate();
        break;
    case 2:
        // Asking again for the page already shown sends no messages and only reveals it. Otherwise
        // the old page is announced as hidden before the copy, since the message carries the
        // shownPage buffer itself and would name the new page afterwards.
        if (std::strncmp(layerNames[layer], shownPage, kLayerNameSize) != 0)
        {
            if (shownPage[0])
                sendMessage(AM_View_Pane::kBroadcastControls, AM_Message_ShowPage, 0, shownPage);
            std::memcpy(shownPage, layerNames[layer], kLayerNameSize);
            sendMessage(AM_View_Pane::kBroadcastControls, AM_Message_ShowPage, 1, shownPage);
        }
        reveal(layer);
        break;
    default:
        break;
    }
}

void AM_View_Rack::clampScroll()
{
    // The offset runs from 0 (top) down to a negative limit: with a rack height of 400 and
    // contents of 1000 it is -600. For contents of 300 the min gives 0 instead of 100, which keeps
    // the clamp's lower bound from exceeding its upper one.
    const float lowest = std::min(bounds.height - contentHeight, 0.0f);
    scrollOffset = std::clamp(scrollOffset, lowest, 0.0f);
}

void AM_View_Rack::reveal(int layer)
{
    if (revealMode == kRevealNone)
        return;
    const uint32_t bit = 1u << layer;
    for (AM_ViewControl* child = getFirstChildControl(); child;)
    {
        // Fetched before the child is handled, because moveToFirst changes the chain being walked.
        AM_ViewControl* next = child->getNextSiblingControl();
        if (child->getLayerMask() & bit)
        {
            const AM_Rect& c = child->getBounds();
            if (revealMode == kRevealAutoScroll)
            {
                const bool outside = c.y < bounds.y || c.y + c.height > bounds.y + bounds.height;
                if (outside && contentHeight > bounds.height)
                {
                    // Centres the child. In a rack at y 0 with height 400, a child at y 500 with
                    // height 100 adds -500 + 150 = -350, which puts it at y 150. Near either end
                    // clampScroll limits this.
                    scrollOffset += (bounds.y - c.y) + (bounds.height - c.height) * 0.5f;
                    clampScroll();
                    invalidate();
                }
            }
            else if (revealMode == kRevealOnTop)
            {
                // The child becomes the head of the stack, so the scroll position must return to
                // the top for it to be seen.
                scrollOffset = 0.0f;
                child->moveToFirst();
                invalidate();
            }
        }
        child = next;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

void AM_View_Rack::layoutLayers()
{
    AM_ViewControlHost* host = services();
    // The clip rectangle set here is cleared on the last line, so the function must not return in
    // between.
    host->setClipRect(&bounds);
    // Based on the height measured by the previous pass. If this pass finds that the contents now
    // fit, or no longer do, the end of the function corrects the children's x position.
    const float indent = contentHeight <= bounds.height ? kIndent : 0.0f;
    float top = bounds.y + scrollOffset;
    bool moved = false;
    float total = 0.0f;
    AM_ViewControl* first = getFirstChildControl();
    for (AM_ViewControl* child = first; child; child = child->getNextSiblingControl())
    {
        if (!(child->getLayerMask() & openLayers))
        {
            if (child->isVisible(false))
                child->setVisible(false, kAllLayers, false);
            continue;
        }
        const AM_Rect& c = child->getBounds();
        const float dx = bounds.x + indent - c.x;
        float dy = top - c.y;
        if (dx != 0.0f || dy != 0.0f)
        {
            // Long distances are covered in parts: 100 pixels at an easing of 0.35 moves 35 in
            // this tick. Distances up to 10 are covered at once, because an eased remainder of 2
            // would give 0.7, truncate to 0 and never arrive.
            if (dy > 10.0f || dy < -10.0f)
                dy *= easing;
            dy = std::trunc(dy);
            child->moveBy(dx, dy, false, false);
            moved = true;
        }
        const AM_Rect& placed = child->getBounds();
        // The next target follows from this child's target and height, not from where easing has
        // left it, so all children head for their final places at the same time.
        top += placed.height;
        total += placed.height;
        // Children scrolled wholly out of the rack are hidden, though their height still counts.
        // Comparing with the current state avoids a setVisible call on every tick.
        const bool show = placed.y <= bounds.y + bounds.height && placed.y + placed.height >= bounds.y;
        if (child->isVisible(false) != show)
            child->setVisible(show, kAllLayers, false);
    }
    // Once everything is in place, the faster easing set by a wheel turn, a drag or a layer change
    // ends, and later moves use the slow default.
    if (!moved)
        easing = 0.35f;
    contentHeight = total;
    // Closing a layer can shorten the contents below the current scroll position; this pulls the
    // offset back so that no gap stays under the last child.
    if (contentHeight > bounds.height)
        scrollOffset = std::max(scrollOffset, bounds.height - contentHeight);
    else
        scrollOffset = 0.0f;
    const bool fitsNow = contentHeight <= bounds.height;
    if (first && (indent == kIndent) != fitsNow)
    {
        // The scroll bar came or went: the children make room for it or take the room back.
        if (contentFits != fitsNow)
            invalidate();
        contentFits = fitsNow;
        for (AM_ViewControl* child = first; child; child = child->getNextSiblingControl())
            child->moveBy(fitsNow ? kIndent : -kIndent, 0.0f, false, false);
    }
    host->setClipRect(nullptr);
}

void AM_View_Rack::timerTick()
{
    if (isVisible(true))
        layoutLayers();
}

// A mask of all layers means that the caller chose none: the child gets a new layer of its own, or
// joins the current layer if the rack is full. A child that is not on an open layer, or is added
// while the rack is hidden, starts hidden.
void AM_View_Rack::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset)
{
    if (!child)
        return;
    if (childLayerMask == kAllLayers)
    {
        addLayer(nullptr);
        childLayerMask = 1u << currentLayer;
    }
    AM_ViewControl::addChild(child, childLayerMask, keepOffset);
    if (visible && (childLayerMask & openLayers))
        layoutLayers();
    else
        child->setVisible(false, kAllLayers, false);
}

void AM_View_Rack::setVisible(bool show, uint32_t mask, bool withSiblings)
{
    // Asked first, so that a call which is itself one step of a walk over siblings does not start
    // another walk below.
    const bool stepOfWalk = takeSiblingWalk();
    if (layerMask & mask)
    {
        if (visible && !show)
            invalidate();
        stateFlags &= ~AM_State_Selected;
        visible = show;
    }
    if (AM_ViewControl* child = getFirstChildControl())
    {
        // Two passes over the children: those on closed layers are hidden, then those on open
        // layers take the rack's own visibility. This order matters for a child on both kinds of
        // layer, which must end up following the open one.
        child->setVisible(false, ~openLayers, true);
        child->setVisible(visible, openLayers, true);
    }
    if (withSiblings && !stepOfWalk)
        setVisibleOnSiblings(show, mask);
    invalidate();
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void AM_View_Rack::draw(AM_Context* context)
{
    if (!context)
        return;
    // The clip stays pushed while the children are drawn and is popped in drawAfterChildren. Both
    // functions skip a null context, so push and pop stay paired.
    context->pushClip();
    context->clipTo(bounds);
    if (AM_Graphic* g = getGraphic(0))
        g->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* c = getColour(kColourBackground))
    {
        context->setPaint(c);
        context->fillRect(bounds);
    }
    if (AM_Colour* c = getColour(kColourBorder))
    {
        context->setPaint(c);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
    const float trackX = bounds.x + 0.5f + bounds.width - kScrollBarWidth;
    if (AM_Colour* c = getColour(kColourScrollBorder))
    {
        context->setPaint(c);
        context->frameRect({trackX, bounds.y + 0.5f, kScrollBarWidth, bounds.height - 1.0f});
    }
    AM_Colour* bar = getColour(kColourScrollBar);
    if (bar && contentHeight > bounds.height)
    {
        // The bar's length and position share one ratio. A rack of 400 with contents of 1000 gives
        // 0.4, so a scroll offset of -300 puts the bar 120 pixels down. The offset is negative,
        // hence the minus sign.
        const float r = bounds.height / contentHeight;
        context->setPaint(bar);
        context->fillRect({trackX + 1.0f, bounds.y + 0.5f + 1.0f - r * scrollOffset, 10.0f, (bounds.height - 3.0f) * r});
    }
}

void AM_View_Rack::drawBeforeChildren(AM_Context* context)
{
    AM_ViewControl::drawBeforeChildren(context);
    AM_drawLayerLabel(context, this);
}

void AM_View_Rack::drawAfterChildren(AM_Context* context)
{
    if (context)
        context->popClip();
}

// ---------------------------------------------------------------------------------------------------------------
// Input and menus

bool AM_View_Rack::mouseWheel(const AM_Point& /*point*/, float delta, uint32_t /*buttons*/)
{
    // A delta that is not finite must not reach scrollOffset: a NaN would pass through the clamp
    // and spoil every later position.
    if (!(contentHeight > bounds.height) || !std::isfinite(delta))
        return false;
    scrollOffset += delta * 30.0f;
    clampScroll();
    invalidate();
    // Full easing makes the next layout cover the whole distance, so the contents follow the wheel
    // without lag; dragging does the same.
    easing = 1.0f;
    services()->setWheelControl(this);
    return true;
}

bool AM_View_Rack::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (buttons & AM_Input_Secondary)
        return showPlayMenu(point);
    press = point;
    // The press is claimed only on the scroll bar strip and only when there is something to
    // scroll.
    if (point.x >= bounds.x + bounds.width - kScrollBarWidth && contentHeight > bounds.height)
    {
        easing = 1.0f;
        return true;
    }
    return false;
}

void AM_View_Rack::mouseDrag(const AM_Point& point, uint32_t /*buttons*/)
{
    if (!(contentHeight > bounds.height) || !(bounds.height > 0.0f))
        return;
    // Pointer movement is scaled up to content movement: with contents of 1000 in a rack of 400,
    // dragging 10 pixels down scrolls by 25. Moving press along makes each event count only its
    // own distance.
    scrollOffset = std::trunc(scrollOffset - (point.y - press.y) * contentHeight / bounds.height);
    clampScroll();
    invalidate();
    easing = 1.0f;
    press = point;
}

bool AM_View_Rack::showPlayMenu(const AM_Point& point)
{
    AM_ViewControlHost* host = services();
    host->beginMenu(this, point, 0);
    host->addMenuItem(0, command(1), "auto scroll", 0, revealMode == kRevealAutoScroll ? kCheckedItem : kCheckItem,
                      nullptr);
    host->addMenuItem(0, command(2), "selected on top", 0, revealMode == kRevealOnTop ? kCheckedItem : kCheckItem,
                      nullptr);
    return host->showMenu();
}

// With open set, this begins and shows the menu itself; otherwise it only appends to a menu
// already begun. The base class is therefore called with false, to add its items to this one.
void AM_View_Rack::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ViewControlHost* host = services();
    if (open)
    {
        host->beginMenu(this, point, kDesignMenu);
        host->addMenuItem(0, 0, name, 0, 0, nullptr);
    }
    AM_ViewControl::buildContextMenu(point, false);
    if (host->getSelection())
    {
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
        const int selection = host->addSubMenu(0, "Selection", 0);
        host->addMenuItem(selection, command(2), "embed to Layer", 0, 0, nullptr);
    }
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    std::string text = "rename ";
    text += std::string(layerNames[currentLayer], strnlen(layerNames[currentLayer], kLayerNameSize));
    host->addMenuItem(0, command(4), text.c_str(), 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    host->addMenuItem(0, command(1), "movable", 0, movable ? kCheckedItem : kCheckItem, nullptr);
    host->addMenuItem(0, command(3), "hideOnInit", 0, hideOnInit ? kCheckedItem : kCheckItem, nullptr);
    if (open)
        host->showMenu();
}

bool AM_View_Rack::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // A negative index means no item was picked, so the command ends here with nothing changed.
    if (itemIndex < 0)
        return true;
    const int kind = static_cast<int>(item & 0xffff);
    const int number = static_cast<int>(item >> 16);
    if (menuId == 0)
    {
        // Picking the checked mode again turns revealing off. Both modes share one field, so
        // choosing one clears the other.
        if (kind == kOwnItems && number == 1)
            revealMode = revealMode == kRevealAutoScroll ? kRevealNone : kRevealAutoScroll;
        else if (kind == kOwnItems && number == 2)
            revealMode = revealMode == kRevealOnTop ? kRevealNone : kRevealOnTop;
        return true;
    }
    if (menuId == kDesignMenu && kind == kOwnItems)
    {
        switch (number)
        {
        case 1:
            movable = !movable;
            break;
        case 2:
            // The message is sent in the name of the selected control, so it comes back to this
            // rack's receiveMessage with that control as sender and the current layer's bit as
            // value, and is embedded there.
            if (AM_ViewControl* selection = services()->getSelection())
                selection->sendMessageTo(this, AM_View_Pane::kEmbedToLayerReply,
                                         static_cast<int>(1u << currentLayer), nullptr);
            break;
        case 3:
            hideOnInit = !hideOnInit;
            break;
        case 4:
            // The text entry gets the layer's name buffer itself with its size. When
            // AM_Message_TextEntered arrives, the rack only redraws and copies nothing.
            services()->openTextEntry(this, kLayerNameSize, layerNames[currentLayer], nullptr, false);
            break;
        default:
            break;
        }
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Rack::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    switch (message)
    {
    case AM_View_Pane::kModuleUsageChanged:
        // Names without a layer here are dropped before the call, because setLayerState changes
        // the easing before it looks the name up.
        if (findLayer(static_cast<const char*>(data)) >= 0)
            setLayerState(static_cast<const char*>(data), value);
        break;
    case AM_View_Pane::kEmbedToLayerReply:
        AM_embedChild(this, sender, static_cast<uint32_t>(value));
        break;
    case AM_Message_TextEntered:
        invalidate();
        break;
    case AM_Message_EditorLoaded:
        if (hideOnInit)
            setVisible(false, kAllLayers, false);
        break;
    case AM_Message_ShowPage:
        if (value > 0 && revealMode > 0)
        {
            const int layer = findLayer(static_cast<const char*>(data));
            if (layer >= 0)
                reveal(layer);
        }
        break;
    case AM_View_Pane::kRackMemberModuleChanged:
        // Only a direct child of this rack is moved to the named layer, and its mask is replaced
        // rather than extended. A null sender fails the cast and is ignored.
        if (auto* child = dynamic_cast<AM_ViewControl*>(sender); child && child->getParentControl() == this)
        {
            const int layer = findLayer(static_cast<const char*>(data));
            if (layer >= 0)
                child->setLayerMask(1u << layer);
        }
        break;
    default:
        break;
    }
    // Handled messages reach the base class as well, since every case ends in a break.
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------------------------------------------
// Script

void AM_View_Rack::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    std::string text;
    // Only the layers in use are written. strnlen bounds the read to the field, so a name filling
    // it completely needs no terminator.
    for (int i = 0; i < numLayers; ++i)
        AM_ScriptWriter::addProperty(text, name, "layer", i,
                                     std::string(layerNames[i], strnlen(layerNames[i], kLayerNameSize)).c_str());
    // A flag is written only in the state that setProperty acts on: "YES" for movable and
    // hideOnInit, "NO" for allowSwapping. Other values leave the flag as it is.
    if (movable)
        AM_ScriptWriter::addProperty(text, name, "movable", 0, "YES");
    if (hideOnInit)
        AM_ScriptWriter::addProperty(text, name, "hideOnInit", 0, "YES");
    if (!allowSwapping)
        AM_ScriptWriter::addProperty(text, name, "allowSwapping", 0, "NO");
    std::fputs(text.c_str(), file);
}

void AM_View_Rack::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText)
        return;
    if (std::strcmp(propertyName, "layer") == 0)
    {
        if (id < 0 || id >= kMaxLayers)
        {
            AM_STD::debugPrint("%s: layer %d ignored, a rack holds %d layers", name, id, kMaxLayers);
            return;
        }
        // The highest id read sets the count, so the lines may come in any order. Reading layer 4
        // into an empty rack gives five layers, with the first four keeping their default names.
        if (id >= numLayers)
            numLayers = static_cast<uint8_t>(id + 1);
        AM_ControlText::copyText(layerNames[id], kLayerNameSize, valueText, kLayerNameSize);
    }
    else if (std::strcmp(propertyName, "movable") == 0 && std::strcmp(valueText, "YES") == 0)
        movable = true;
    else if (std::strcmp(propertyName, "hideOnInit") == 0 && std::strcmp(valueText, "YES") == 0)
        hideOnInit = true;
    else if (std::strcmp(propertyName, "allowSwapping") == 0 && std::strcmp(valueText, "NO") == 0)
        allowSwapping = false;
}
