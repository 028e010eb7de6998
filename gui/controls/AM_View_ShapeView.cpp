/*
 * Previews and edits one selected shape, whose pointer is shared by drawing, dragging, menus and
 * colour messages. openMenu packs a command and its argument into each menu item; shapes and
 * colours get their items by answering a message, which receiveMessage handles while the menu is
 * still being built. handleMenuCommand unpacks the choice and creates, selects or recolours. The
 * shape pointer and the cached parameterCount change together, since the strip's cells, the hit
 * test and the drag index all rest on that count.
 */
#include "gui/controls/AM_View_ShapeView.h"

#include "gui/AM_ViewMan.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"
#include "gui/render/AM_Shape.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>

namespace
{
const int32_t kValueTypes[] = {k_continuous, k_integer};
// Port numbers follow the Port enum that setParameterValue switches on; the third field is the
// length of the type list and must follow it.
const AM_PortDesc kPorts[] = {
    {0, "Value", 2, kValueTypes},
    {1, "Preview Width", 2, kValueTypes},
    {2, "Preview Height", 2, kValueTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
// Indexed by the Kind enum, so the order must match it; kinds start at 1, which leaves entry 0
// null.
const char* const kKindNames[] = {nullptr,       "circ",       "rotate tri", "rounded rect",
                                  "lolli rect",  "captioned rect", "star shape", "tick ring"};
constexpr int kMessageSelectColour = 85;
constexpr int kMessageOfferColourItem = 43;
constexpr int kMessageOfferShapeItem = 44;
constexpr int kDesignMenu = 0x7fffffff;
// Commands fill the low 16 bits of a menu item, and the kind or colour slot sits above them:
// creating kind 4 gives (4 << 16) + 5 = 262149. handleMenuCommand splits it the same way, so a
// command must stay below 65536.
constexpr uint32_t kCommandCreate = 5;
constexpr uint32_t kCommandSelect = 17;
constexpr uint32_t kCommandColour = 18;

// What a colour or shape answering the lab's menu request adds to: the submenu and, for colours, the slot.
struct MenuOffer
{
    int submenu = 0;
    int slot = 0;
};

// "create new": the kinds in menu order.
struct CreateItem
{
    const char* text;
    int kind;
};
const CreateItem kCreateItems[] = {
    {"Circ Shape", AM_View_ShapeView::kCirc},         {"Ticks", AM_View_ShapeView::kTickRing},
    {"Rot Triangle", AM_View_ShapeView::kRotateTri},   {"Star Shape", AM_View_ShapeView::kStarShape},
    {"Rounded Rect", AM_View_ShapeView::kRoundedRect}, {"Lolli Rect", AM_View_ShapeView::kLolliRect},
    {"Captioned Rect", AM_View_ShapeView::kCaptionedRect},
};

void frame(AM_Context* context, const AM_Rect& r)
{
    context->setColourPacked(0xFFFFFF40u);
    context->frameRect(r);
}
} // namespace

AM_ControlTypeRecord AM_View_ShapeView::typeRecord = {"ShapeEditView", 300.0f, 100.0f, 23u << 8,
                                                      AM_View_ShapeView::create, nullptr, 0};

AM_ViewControl* AM_View_ShapeView::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_ShapeView(viewMan, bounds);
}

// The counts given to setup must match the port and slot tables above. boundsChanged is called
// here because a base constructor cannot reach this override, and the four rectangles have to be
// set before the first paint or press.
AM_View_ShapeView::AM_View_ShapeView(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "ShapeView %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 3, kPorts, 0, nullptr, 1, kColourSlots, 1, kGraphicSlots, false);
    boundsChanged();
}

void AM_View_ShapeView::boundsChanged()
{
    const float x = bounds.x;
    const float y = bounds.y;
    const float w = bounds.width;
    const float h = bounds.height;
    // The squares take the height above the strip unless the width is smaller. With 300 by 100
    // bounds, s is 84 and e is floor(216 / 2) = 108, so they start at 0, 108 and 216 and the last
    // ends at 300. Narrower bounds than three squares make them overlap.
    const float s = std::max(0.0f, std::min(w, h - kStripHeight));
    const float e = std::floor((w - s) / 2.0f);
    left = {x, y, s, s};
    middle = {x + e, y, s, s};
    right = {x + 2.0f * e, y, s, s};
    strip = {x, y + h - kStripHeight, w, kStripHeight};
}

AM_Rect AM_View_ShapeView::previewRect() const
{
    // An inset of 0.4 on each side leaves a fifth of the square at factor 0 and all of it at
    // factor 1. For a square of 84 and factor 0.5 the inset is floor(16.8 + 0.5) = 17, leaving 50,
    // the same width that setParameterValue gives the shape.
    const float insetX = std::floor(0.4f * middle.width * (1.0f - previewWidth) + 0.5f);
    const float insetY = std::floor(0.4f * middle.height * (1.0f - previewHeight) + 0.5f);
    return {middle.x + insetX, middle.y + insetY, std::max(0.0f, middle.width - 2.0f * insetX),
            std::max(0.0f, middle.height - 2.0f * insetY)};
}

void AM_View_ShapeView::setParameterValue(int port, const float* value)
{
    AM_ViewControl::setParameterValue(port, value);
    if (!value || !std::isfinite(*value))
        return;
    const float v = std::clamp(*value, 0.0f, 1.0f);
    switch (port)
    {
    case kPortValue:
        previewValue = v;
        break;
    case kPortPreviewWidth:
        previewWidth = v;
        // Maps 0 to 1 onto 20 to 100 percent of the middle square, rounded. This sets the width on
        // the shape itself, while previewRect narrows just the middle picture.
        if (shape)
            shape->setWidth(std::floor(middle.width * 0.8f * v + middle.width * 0.2f + 0.5f));
        break;
    case kPortPreviewHeight:
        previewHeight = v;
        if (shape)
            shape->setHeight(std::floor(middle.height * 0.8f * v + middle.height * 0.2f + 0.5f));
        break;
    default:
        return;
    }
    invalidate();
}

bool AM_View_ShapeView::mouseDown(const AM_Point& point, uint32_t)
{
    dragged = -1;
    if (shape && parameterCount > 0 && point.x >= strip.x && point.x < strip.x + strip.width &&
        point.y >= strip.y && point.y < strip.y + strip.height && strip.width > 0.0f)
    {
        // Equal cells, as draw lays them out: with 4 parameters across 300, a press 160 from the
        // left gives 160 * 4 / 300 = 2.13, so index 2. The clamp catches rounding at the right
        // edge.
        const int index = static_cast<int>((point.x - strip.x) * static_cast<float>(parameterCount) / strip.width);
        dragged = std::clamp(index, 0, parameterCount - 1);
        lastPoint = point;
        shape->changeParameter(dragged, 0.0f);
        return true;
    }
    return openMenu(point);
}

bool AM_View_ShapeView::openMenu(const AM_Point& point)
{
    AM_ViewControlHost* host = services();
    host->beginMenu(this, point, 0);
    const int create = host->addSubMenu(0, "create new", 0);
    for (const CreateItem& item : kCreateItems)
        host->addMenuItem(create, (static_cast<uint32_t>(item.kind) << 16) + kCommandCreate, item.text, 0, 0,
                          nullptr);
    MenuOffer shapes;
    shapes.submenu = host->addSubMenu(0, "select shape", 0);
    // The offer is a local whose address travels with the message, so the replies must reach
    // receiveMessage before it goes out of scope. For the colour offers below, that means within
    // one pass of the loop.
    sendMessage(AM_ObjectFlag_Graphic, AM_Message_RequestReply, kMessageOfferShapeItem, &shapes);
    const int colourCount = shape ? std::min(shape->getColourCount(), AM_Shape::kColourSlots) : 0;
    if (colourCount > 0)
    {
        const int slots = host->addSubMenu(0, shape->getName(), 0);
        for (int slot = 0; slot < colourCount; ++slot)
        {
            char text[32];
            AM_STD::sprintv(text, sizeof text, "colour %d", slot + 1);
            MenuOffer colours;
            colours.slot = slot;
            colours.submenu = host->addSubMenu(slots, text, 0);
            host->addMenuItem(colours.submenu, (static_cast<uint32_t>(slot) << 16) + kCommandColour, "no colour", 0,
                              0, nullptr);
            sendMessage(AM_ObjectFlag_Colour, AM_Message_RequestReply, kMessageOfferColourItem, &colours);
        }
    }
    return host->showMenu();
}

void AM_View_ShapeView::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::designMenu(this, point, open, {});
}

bool AM_View_ShapeView::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (menuId == 0 && itemIndex > 0)
    {
        const uint32_t command = item & 0xffffu;
        const int argument = static_cast<int>(item >> 16);
        // Select and colour items carry their object in the item's data; null there stands for no
        // shape or no colour.
        const AM_MenuItem* chosen = services()->getMenuItem(itemIndex);
        void* data = chosen ? chosen->data : nullptr;
        switch (command)
        {
        case kCommandCreate:
            createShape(argument);
            return true;
        case kCommandSelect:
            // The cast holds because receiveMessage stored an AM_Shape pointer in this item; the
            // colour case relies on an AM_Colour pointer in the same way.
            selectShape(static_cast<AM_Shape*>(data));
            return true;
        case kCommandColour:
            setShapeColour(argument, static_cast<AM_Colour*>(data));
            invalidate();
            return true;
        default:
            break;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_ShapeView::mouseDrag(const AM_Point& point, uint32_t)
{
    if (dragged < 0 || !shape || point.y == lastPoint.y)
        return;
    // Screen y grows downwards, so moving from 100 up to 97 gives a change of +3. Each step is
    // measured from the last point taken, and purely sideways moves are ignored.
    shape->changeParameter(dragged, lastPoint.y - point.y);
    lastPoint = point;
    invalidate();
}

void AM_View_ShapeView::mouseUp(const AM_Point&, uint32_t)
{
    dragged = -1;
}

void AM_View_ShapeView::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* background = getGraphic(0))
        background->drawPlain(context, bounds, 1.0f);
    if (const AM_Colour* colour = getColour(0))
    {
        const AM_Rect r = {bounds.x + 1.0f, bounds.y + 1.0f, bounds.width - 2.0f, bounds.height - 2.0f};
        const float corners[8] = {r.x, r.y, r.x + r.width, r.y, r.x + r.width, r.y + r.height, r.x, r.y + r.height};
        context->setPaint(colour);
        context->fillPolygon(corners, 4);
    }
    if (!shape)
    {
        context->setFontSize(24.0f);
        context->setColourPacked(0xFFFFFF40u);
        context->drawText("no shape selected", bounds, 1, 1);
        return;
    }
    context->setFontSize(8.0f);
    frame(context, left);
    shape->drawPlain(context, left, 0.0f);
    frame(context, right);
    shape->drawPlain(context, right, 1.0f);
    const AM_Rect preview = previewRect();
    frame(context, preview);
    shape->drawPlain(context, preview, previewValue);
    if (parameterCount > 0)
    {
        const float cell = strip.width / static_cast<float>(parameterCount);
        for (int i = 0; i < parameterCount; ++i)
        {
            const AM_Rect r = {strip.x + cell * static_cast<float>(i), strip.y, cell, strip.height};
            frame(context, r);
            context->setColourPacked(0xFFFFFFC0u);
            context->drawText(shape->getParameterName(i), r, 1, 1);
        }
    }
}

void AM_View_ShapeView::updateColourViews()
{
    AM_ViewControl* root = services()->getRootPane();
    // View names count from 1 and slots from 0. With a three-colour shape, editors 1 to 3 get
    // slots 0 to 2 and the others get null; a missing editor, or no root pane, is logged and
    // skipped.
    for (int n = 1; n <= kColourViews; ++n)
    {
        char viewName[32];
        AM_STD::sprintv(viewName, sizeof viewName, "*i*Col_Co%d", n);
        auto* view = root ? dynamic_cast<AM_ViewControl*>(root->findByName(viewName)) : nullptr;
        if (!view)
        {
            AM_STD::debugPrint("no colour view %s", viewName);
            continue;
        }
        AM_Colour* colour = nullptr;
        if (shape && n - 1 < shape->getColourCount())
        {
            colour = shape->getColour(n - 1);
            AM_STD::debugPrint("setting colour for shape c #%d", n - 1);
        }
        view->receiveMessage(this, kMessageSelectColour, n - 1, colour);
    }
}

AM_Shape* AM_View_ShapeView::createShape(int kind)
{
    // The range check also keeps the index inside kKindNames and off its null entry.
    if (kind < kCirc || kind > kTickRing || !viewMan)
        return nullptr;
    AM_Shape* made = AM_Shape::createByTypeName(viewMan, kKindNames[kind], viewMan->getCurrentTheme());
    if (!made)
        return nullptr;
    made->setPathIndex(1);
    made->setFlags(made->getFlags() | AM_ObjectFlag_Editable);
    viewMan->registerGraphic(made); // the view manager owns it from now on
    // The cached count is refreshed along with the pointer, because draw and mouseDown use it
    // without asking the shape again.
    shape = made;
    parameterCount = shape->getParameterCount();
    setLabelText(shape->getName());
    invalidate();
    return made;
}

void AM_View_ShapeView::selectShape(AM_Shape* newShape)
{
    shape = newShape;
    parameterCount = shape ? shape->getParameterCount() : 0;
    setLabelText(shape ? shape->getName() : "shape lab");
    updateColourViews();
    invalidate();
}

// Slot numbers also arrive in messages, unchecked until here. A null colour is passed on to the
// shape as it is.
void AM_View_ShapeView::setShapeColour(int slot, AM_Colour* colour)
{
    if (shape && slot >= 0 && slot < shape->getColourCount())
        shape->setColour(slot, colour);
}

void AM_View_ShapeView::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // Either the sender or the data may name the shape. This message still goes on to the base,
    // unlike those in the branches below, which return.
    if (message == AM_Message_GraphicModified && shape && (sender == shape || data == shape))
        invalidate();
    else if (message == AM_Message_InspectorColour)
    {
        // The colour belongs to the shape's slot, not to the lab's own "Background" slot.
        setShapeColour(value, static_cast<AM_Colour*>(data));
        invalidate();
        return;
    }
    else if (message == kMessageOfferShapeItem && value == AM_Message_RequestReply && data)
    {
        // The request is addressed to graphics in general, so a sender must prove to be a shape,
        // by type and by kind, before it gets a menu item.
        auto* offered = dynamic_cast<AM_Shape*>(sender);
        if (offered && offered->getKind() == AM_GraphicKind_Shape)
            services()->addMenuItem(static_cast<const MenuOffer*>(data)->submenu, kCommandSelect, offered->getName(),
                                    0, 0, offered);
        return;
    }
    else if (message == kMessageOfferColourItem && value == AM_Message_RequestReply && data)
    {
        if (auto* colour = dynamic_cast<AM_Colour*>(sender))
        {
            const auto* offer = static_cast<const MenuOffer*>(data);
            services()->addMenuItem(offer->submenu, (static_cast<uint32_t>(offer->slot) << 16) + kCommandColour,
                                    colour->getName(), 0, 0, colour);
        }
        return;
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}
