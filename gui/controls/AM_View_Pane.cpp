/*
 * Implements a container whose children sit on up to 32 layers, one of them showing at a time.
 * Parameter changes, added layers and page messages all end in showLayer, which moves currentLayer
 * and sweeps the children's visibility by layer mask. Painting goes straight to the target, or
 * through an offscreen buffer that can be kept between frames, with the children after the last
 * effect drawn live on top. Menu choices travel as one packed number that handleMenuCommand splits
 * again. Layer names are more than labels: "-" collapses a collapsible pane and "#page" names
 * select a page when pressed.
 */
#include "gui/controls/AM_View_Pane.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/controls/AM_View_Surface.h"

#include "gui/AM_ViewControlText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"
#include "gui/render/AM_Shape.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int32_t kIntegerTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {{0, "LayerMem", 1, kIntegerTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "BackHighlight", "Tint"};
// Indices into kColourSlots. The order of the names and these numbers must stay in step, or draw()
// picks up the wrong colour.
enum
{
    kColourBackground = 0,
    kColourBorder = 1,
    kColourBackHighlight = 2,
};
// Slot 0 is the one the generic machinery sees; slots 1 to 31 hold the backgrounds of layers 1 to 31.
const AM_ViewControl::SlotName kGraphicSlots[AM_View_Pane::kMaxLayers] = {
    "PaneBackground", "Layer2",  "Layer3",  "Layer4",  "Layer5",  "Layer6",  "Layer7",  "Layer8",
    "Layer9",         "Layer10", "Layer11", "Layer12", "Layer13", "Layer14", "Layer15", "Layer16",
    "Layer17",        "Layer18", "Layer19", "Layer20", "Layer21", "Layer22", "Layer23", "Layer24",
    "Layer25",        "Layer26", "Layer27", "Layer28", "Layer29", "Layer30", "Layer31", "Layer32",
};
// The row index is the blend mode number: the BlendMode property and the context menu both rely on
// it, so a row may not be moved on its own.
const char kBlendModeNames[AM_View_Pane::kBlendModeCount + 1][AM_PropertyDesc::kKeywordSize] = {
    "selected", "normal", "multiply", "screen", "overlay", "darken", "lighten", "colourdodge", "colourburn",
    "difference", "colour", ""};

// The item kinds fill the low half of a menu command and tell handleMenuCommand what the number in
// the high half refers to.
constexpr int kOwnItems = 5;
constexpr int kModuleItems = 22;
constexpr int kThemeItems = 23;
constexpr int kMakeDefault = 999;
constexpr int kMaxThemeItems = 1000;
constexpr size_t kThemeNameSize = 32; // a theme's name holds 31 characters
constexpr uint32_t kCheckItem = 0x20000;
constexpr uint32_t kCheckedItem = 0x60000;
constexpr uint32_t kSeparator = 0x80000;
constexpr int kGuiSizeCount = 7;
// The order counts: a menu item's number is its index + 1, and the GScale parameter gets that
// number minus 4. So "cute" gives -3, "normal" (index 3, number 4) gives 0 and "cinematic" gives
// 3.
const struct
{
    const char* name;
    float scale;
} kGuiSizes[kGuiSizeCount] = {{"cute", 0.5f},  {"tiny", 0.6667f}, {"small", 0.75f},   {"normal", 1.0f},
                              {"large", 1.5f}, {"huge", 2.0f},    {"cinematic", 2.5f}};

// Packs the number into the upper 16 bits and the kind into the lower 16. Number 3 of kind 5
// becomes 0x30005. A kind above 0xffff would spill into the number.
uint32_t menuCommand(int number, int kind)
{
    return (static_cast<uint32_t>(number) << 16) | static_cast<uint32_t>(kind);
}

// The view manager behind a control when it is a real one (tests may give a stand-in host).
AM_ViewMan* realViewMan(AM_ViewControl* control)
{
    AM_ViewMan* v = control->getViewMan();
    return v && static_cast<AM_ViewControlHost*>(v) == control->services() ? v : nullptr;
}

void copyName(char* target, const char* text)
{
    AM_ControlText::copyText(target, AM_View_Pane::kLayerNameSize, text, AM_View_Pane::kLayerNameSize);
}

// Edges count as contact: a rectangle from x 0 to 10 meets one from x 10 to 20 if they also meet
// vertically.
bool meets(const AM_Rect& a, const AM_Rect& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Composites a buffer onto a target at the rectangle in the target's blend mode.
void composite(AM_Context* source, AM_Context* target, const AM_Rect& rect)
{
    if (!source || !target)
        return;
    const int mode = target->getBlendMode();
    // Modes 0 and 1 are both passed on as 0; modes from 2 upwards go through unchanged.
    source->drawInto(target, rect, mode <= 1 ? 0 : mode);
}

// Prepares a buffer for a region of the view: its size, its origin, transparent, the whole buffer as clip.
void prepareBuffer(AM_Context* buffer, const AM_Rect& area)
{
    buffer->setSize(AM_pixelsOf(area.width), AM_pixelsOf(area.height));
    // The negated corner lets controls go on drawing in view coordinates: with an area at x 40,
    // view position 40 lands on column 0 of the buffer.
    buffer->setOrigin(-area.x, -area.y);
    buffer->clear();
    buffer->beginPaint();
}
} // namespace

// Turns a length into whole pixels by cutting off the fraction, so 10.9 gives 10. Lengths beyond
// the limit come back as one more than it, not as a silently shortened size.
int AM_pixelsOf(float size)
{
    // Written as a negated test so that a NaN also ends here and gives 0, as zero and negative
    // sizes do.
    if (!(size > 0.0f))
        return 0;
    if (size > static_cast<float>(AM_Context::kMaxDimension))
        return AM_Context::kMaxDimension + 1; // refused by the context
    // The limit test has to come first, because converting a float that does not fit into an int
    // is undefined.
    return static_cast<int>(size);
}

AM_ControlTypeRecord AM_View_Pane::paneRecord = {"Pane", 200.0f, 200.0f, 0, AM_View_Pane::create, nullptr, 0};
AM_ControlTypeRecord AM_View_Pane::collPaneRecord = {"CollPane", 200.0f, 200.0f, 0, AM_View_Pane::createCollapsible,
                                                     nullptr, 0};
AM_ControlTypeRecord AM_View_Pane::roundedPaneRecord = {"RoundedPane", 200.0f, 200.0f, 0,
                                                        AM_View_Pane::createRounded, nullptr, 0};

const char (*AM_View_Pane::blendModeNames())[32]
{
    return kBlendModeNames;
}

AM_ViewControl* AM_View_Pane::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Pane(viewMan, bounds);
}

// One class serves plain and collapsible panes. getTypeRecord tells them apart by the collapsible
// flag, so no subclass is needed.
AM_ViewControl* AM_View_Pane::createCollapsible(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    auto* pane = new AM_View_Pane(viewMan, bounds);
    pane->makeCollapsible();
    return pane;
}

// All rounded panes of an editor share one graphic, looked up by name and made when the first pane
// asks for it. If it is neither found nor made, the pane is returned without a graphic and draws
// as a plain one.
AM_ViewControl* AM_View_Pane::createRounded(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    auto* pane = new AM_View_Pane(viewMan, bounds);
    AM_ViewControlHost* host = pane->services();
    AM_Graphic* shape = host->findGraphic("defaultRoundRect");
    // The shape is made only when the view manager itself is the host, since it is the view
    // manager's registry that takes the shape over.
    if (!shape && viewMan && host == static_cast<AM_ViewControlHost*>(viewMan))
    {
        // Made once per editor and owned by its graphics registry.
        auto* roundRect = new AM_RoundRect(viewMan, 0);
        roundRect->setName("defaultRoundRect");
        if (AM_Colour* c = host->findColour("defaultBackground"))
            roundRect->setColour(0, c);
        if (AM_Colour* c = host->findColour("defaultBorder"))
            roundRect->setColour(1, c);
        viewMan->registerGraphic(roundRect);
        shape = roundRect;
    }
    if (shape)
        pane->setGraphic(shape, 0);
    return pane;
}

AM_View_Pane::AM_View_Pane(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[48];
    AM_STD::sprintv(text, sizeof text, "Pane %d", static_cast<int>(getObjectId()));
    setName(text);
    // All 32 names are filled at once, counted from 1, so a layer added later without a name
    // already has one: index 2 reads "Layer 3".
    for (int i = 0; i < kMaxLayers; ++i)
        std::snprintf(layerNames[i], kLayerNameSize, "Layer %d", i + 1);
    container = true;
    // There is at least one layer from the start, because showLayer falls back to layer 0 for any
    // value out of range.
    numLayers = 1;
    setFactory(create);
    // Setup is given the full 32 graphic slots and the count is lowered only afterwards. draw()
    // indexes the graphics by layer and needs them all.
    setup(0, 1, kPorts, 0, nullptr, 4, kColourSlots, kMaxLayers, kGraphicSlots, false);
    // Only slot 0 is written, cloned and offered; the others are the backgrounds of the further layers.
    graphicSlotCount = 1;
}

AM_View_Pane::~AM_View_Pane() = default;

// The record follows the current flag, so switching "collapsible" in the menu also changes the
// type the pane reports. A pane from createRounded reports itself as "Pane" while it is not
// collapsible.
const AM_ControlTypeRecord* AM_View_Pane::getTypeRecord() const
{
    return collapsible ? &collPaneRecord : &paneRecord;
}

char* AM_View_Pane::layerNameBuffer(int layer)
{
    // The limit is the capacity, not numLayers, so names of layers that are not in use yet can be
    // reached too. Anything outside gives null.
    return layer >= 0 && layer < kMaxLayers ? layerNames[layer] : nullptr;
}

const char* AM_View_Pane::getLayerName(int layer)
{
    return layerNameBuffer(layer);
}

// Renaming the layer that is showing selects it again, because the name itself can collapse or
// expand a collapsible pane.
void AM_View_Pane::setLayerName(int layer, const char* layerName)
{
    char* buffer = layerNameBuffer(layer);
    if (!buffer)
        return;
    copyName(buffer, layerName);
    if (layer == currentLayer)
        selectLayer(layer);
}

// Appends a layer and shows it. A null name keeps the default text, and a full pane logs the
// refusal and stays as it is.
void AM_View_Pane::addLayer(const char* layerName)
{
    if (numLayers >= kMaxLayers)
    {
        AM_STD::debugPrint("%s has %d layers already", name, kMaxLayers);
        return;
    }
    // The count must grow before selectLayer runs: showLayer takes an index at or above numLayers
    // as invalid and would show layer 0 instead.
    const int layer = numLayers++;
    if (layerName)
        copyName(layerNames[layer], layerName);
    selectLayer(layer);
}

// Sends the choice to the parameter bound to port 0, if there is one, and then applies it locally,
// so that the parameter and the pane agree and a pane without a binding switches as well.
void AM_View_Pane::selectLayer(int layer)
{
    const float value = static_cast<float>(layer);
    AM_ControlPort* port = getPort(0);
    if (port && port->parameter)
        if (AM_View_Interface* vi = getViewInterface())
            vi->setParameter(port->parameter->index, &value);
    setParameterValue(0, &value);
}

// Port 0 carries the layer number as a float. The base class handles the value first, and a null
// value leaves the layer alone.
void AM_View_Pane::setParameterValue(int port, const float* value)
{
    AM_ViewControl::setParameterValue(port, value);
    if (port == 0 && value)
        showLayer(*value);
}

// The one place where currentLayer changes. It handles the collapse, swaps the children's
// visibility, tells the controls and asks for a repaint, in that order.
void AM_View_Pane::showLayer(float value)
{
    int layer = 0;
    // The fraction is cut off and anything out of range selects layer 0. With 4 layers, 2.7 shows
    // layer 2, while 4.0, -1 and NaN all show layer 0. The test precedes the cast, so the
    // conversion stays in range.
    if (value >= 0.0f && value < static_cast<float>(numLayers))
        layer = static_cast<int>(value);
    if (collapsible)
        applyCollapse(layerNames[layer]);
    // The old layer is hidden while currentLayer still names it, and the new one is shown after
    // the change. A child that is on both layers is hidden first and then shown, so it ends up
    // visible; the other order would lose it.
    if (AM_ViewControl* child = getFirstChildControl())
        child->setVisible(false, 1u << currentLayer, true);
    currentLayer = static_cast<uint8_t>(layer);
    // Passes the pane's own visibility rather than true, so that switching layers in a hidden pane
    // does not bring its children up.
    if (AM_ViewControl* child = getFirstChildControl())
        child->setVisible(visible, 1u << currentLayer, true);
    sendMessage(kBroadcastControls, kLayerChanged, layer, nullptr);
    invalidate();
}

// Shrinks or grows the parent by this pane's height. Take a parent from y 0 with height 100 and a
// pane at y 80 with height 20: "-" finds 95 < 100 and cuts the parent to 80; another name later
// finds 80 < 95 and restores 100. Repeating either name changes nothing, since the test then
// fails.
void AM_View_Pane::applyCollapse(const char* layerName)
{
    AM_ViewControl* parentControl = getParentControl();
    const bool dash = std::strcmp(layerName, "-") == 0;
    if (parentControl)
    {
        const AM_Rect& p = parentControl->getBounds();
        AM_Rect grown = p;
        if (dash && bounds.y + bounds.height - 5.0f < p.y + p.height)
        {
            // Invalidated before the shrinking so that the strip about to be given up is still
            // covered; when growing, the call comes after setBounds for the same reason.
            parentControl->invalidate();
            grown.height -= bounds.height;
            parentControl->setBounds(grown);
        }
        else if (!dash && p.y + p.height < bounds.y + bounds.height - 5.0f)
        {
            grown.height += bounds.height;
            parentControl->setBounds(grown);
            parentControl->invalidate();
        }
    }
    // Set even without a parent. While it is set, draw() leaves out the background and border.
    collapsed = dash;
}

// The slot argument is ignored: the graphic goes to the layer that is showing. A null graphic
// clears the entry.
void AM_View_Pane::setGraphic(AM_Graphic* graphic, int /*slot*/)
{
    graphics[currentLayer] = graphic;
    if (graphic)
        services()->acquireGraphic(graphic);
    invalidate();
}

// Applies a visibility change to this pane if it is on one of the masked layers, then brings its
// children in line with the result, and starts the walk over the siblings if asked to.
void AM_View_Pane::setVisible(bool show, uint32_t mask, bool withSiblings)
{
    // Tells a call that is one step of a sibling walk from one that has to start the walk. Without
    // it, every pane reached by the walk would start another.
    const bool stepOfWalk = takeSiblingWalk();
    if (hideOnInit && withSiblings)
    {
        // A sweep over siblings never shows this pane; a direct call does.
        setVisible(false, mask, false);
        if (!stepOfWalk)
            setVisibleOnSiblings(show, mask);
        return;
    }
    if (layerMask & mask)
    {
        if (visible && !show)
            invalidate();
        // Any change that reaches this pane also drops its selection, whether it shows or hides
        // the pane.
        stateFlags &= ~AM_State_Selected;
        visible = show;
    }
    if (AM_ViewControl* child = getFirstChildControl())
    {
        // Runs even if the mask missed this pane. Hiding the other layers comes first and the
        // current one second, so a child on several layers keeps the state of the layer that is
        // showing.
        const uint32_t shown = 1u << currentLayer;
        child->setVisible(false, ~shown, true);
        child->setVisible(visible, shown, true);
    }
    if (withSiblings && !stepOfWalk)
        setVisibleOnSiblings(show, mask);
    invalidate();
}

void AM_View_Pane::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset)
{
    if (!child)
        return;
    // A mask with all bits set stands for "the layer showing now" and not for every layer: with
    // currentLayer 2 it becomes 4.
    if (childLayerMask == 0xffffffffu)
        childLayerMask = 1u << currentLayer;
    AM_ViewControl::addChild(child, childLayerMask, keepOffset);
    // A child arriving in a hidden pane or on a layer that is not showing is hidden at once. The
    // siblings are left out, since they already have their state.
    if (!visible || !(childLayerMask & (1u << currentLayer)))
        child->setVisible(false, 0xffffffffu, false);
}

// Copies the layer names and the rack and collapse settings; another kind of control is left
// untouched. The first name overwrites the layer a new pane starts with and the rest are appended,
// so the copy is expected to have just that one.
void AM_View_Pane::copySettingsTo(AM_ViewControl* other)
{
    auto* copy = dynamic_cast<AM_View_Pane*>(other);
    if (!copy)
        return;
    copy->setLayerName(0, layerNames[0]);
    for (int i = 1; i < numLayers; ++i)
        copy->addLayer(layerNames[i]);
    copy->rackMember = rackMember;
    // Comes last so that, for a copy that is not collapsible yet, the layer selections above do
    // not resize its parent.
    if (collapsible)
        copy->makeCollapsible();
}

// ---------------------------------------------------------------------------------------------------------------
// Offscreen buffer

void AM_View_Pane::addOffScreenContext()
{
    AM_STD::debugPrint("%s adding OffscreenContext", name);
    // Replaces any earlier buffer. Creation can fail and leave the pointer null, which the callers
    // test before they paint through it.
    offscreen.reset(services()->createOffscreenContext(bounds));
    if (!offscreen)
        return;
    offscreen->setOrigin(-bounds.x, -bounds.y);
    offscreen->setName(name);
    // This cannot go round in circles: boundsChanged creates a buffer only when there is none, and
    // by now there is one.
    boundsChanged();
}

void AM_View_Pane::boundsChanged()
{
    if (!useOffscreen)
        return;
    if (!offscreen)
    {
        addOffScreenContext();
        return;
    }
    const int w = AM_pixelsOf(bounds.width);
    const int h = AM_pixelsOf(bounds.height);
    if (offscreen->getWidth() != w || offscreen->getHeight() != h)
        offscreen->setSize(w, h);
    // Set even when the size is unchanged, because moving the pane alters the origin alone.
    offscreen->setOrigin(-bounds.x, -bounds.y);
}

// ---------------------------------------------------------------------------------------------------------------
// Painting

void AM_View_Pane::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings)
{
    if (!context)
    {
        AM_ViewControl::paintTree(context, clip, drawSelf, hooks, false);
    }
    else
    {
        // The mode is saved here and put back after the pane has painted, so that its blend mode
        // does not carry over to the siblings painted next.
        const int savedBlendMode = context->getBlendMode();
        // Mode 0 leaves the context's mode as the caller set it; 1 to 10 replace it for this pane
        // and what it paints.
        if (blendMode >= 1 && blendMode <= 10)
            context->setBlendMode(blendMode);
        if (useOffscreen && !offscreen)
        {
            addOffScreenContext();
            boundsChanged();
            // A new buffer holds no picture yet, so the cache must not count as filled.
            cacheValid = false;
        }
        // Edit mode paints straight to the context. The cache is dropped so that the first frame
        // after editing is built again and shows the changes.
        if (!offscreen || isEditMode())
        {
            cacheValid = false;
            AM_ViewControl::paintTree(context, clip, drawSelf, hooks, false);
        }
        else if (isVisible(true) && meets(bounds, clip))
        {
            paintOffscreen(context, clip, drawSelf, hooks);
        }
        context->setBlendMode(savedBlendMode);
    }
    // The siblings one after the other, each through its own class.
    if (withSiblings)
        for (AM_ViewControl* next = getNextSiblingControl(); next; next = next->getNextSiblingControl())
            next->paintTree(context, clip, drawSelf, hooks, false);
}

// Paints the children through the buffer. A first pass collects lights, primitives and the number
// of effects; a second sends each child to the buffer, to a surface's own buffer or to the
// context. With children A, filter, B, a fresh frame paints A and the filter into the buffer,
// composites it and draws B live. With a valid cache, A and the filter are skipped, the kept
// picture is composited and B is still drawn live.
void AM_View_Pane::paintOffscreen(AM_Context* context, const AM_Rect& /*clip*/, bool drawSelf, bool hooks)
{
    // Remembered from the start of the frame, so that the surfaces below are judged by the state
    // the frame began with.
    const bool validOnEntry = cacheValid;
    AM_Context* buffer = offscreen.get();
    buffer->setSize(AM_pixelsOf(bounds.width), AM_pixelsOf(bounds.height));
    buffer->setOrigin(-bounds.x, -bounds.y);
    // Lights and primitives are gathered anew for each frame. Without the clearing they would pile
    // up, and entries of removed children would stay behind.
    buffer->clearLights();
    buffer->clearPrimitives();
    for (int i = 0; i < context->getLightCount(); ++i)
        buffer->addLight(context->getLight(i));

    // Counted up here and down in the painting loop, so that the loop can tell when the last
    // effect has painted. The separate pass also makes a light known to the buffer before the
    // first child paints, wherever it sits among the siblings.
    int effects = 0;
    for (AM_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
    {
        const int32_t kinds = child->getFlags();
        if (kinds & (AM_ObjectFlag_ImageFilter | AM_ObjectFlag_Object3D))
            ++effects;
        if (kinds & AM_ObjectFlag_Object3D)
        {
            const AM_ControlTypeRecord* type = child->getTypeRecord();
            if (type && std::strcmp(type->name, "ViewLight") == 0)
            {
                AM_STD::debugPrint("%s adds Light %s", name, child->getName());
                // The type name alone does not prove the interface, so a child that does not
                // implement it is left out.
                if (auto* light = dynamic_cast<AM_ContextLight*>(child))
                    buffer->addLight(light);
            }
            else if (type && std::strcmp(type->name, "ViewPrimitive") == 0)
            {
                AM_STD::debugPrint("%s adds Primitive %s", name, child->getName());
                if (auto* primitive = dynamic_cast<AM_ContextPrimitive*>(child))
                    buffer->addPrimitive(primitive);
            }
        }
    }

    // "current" receives the next child and may be null, which skips it. "base" is where children
    // outside a surface's own buffer go: the buffer, later the context, or null as long as the
    // cached picture stands for them.
    AM_Context* current = nullptr;
    AM_Context* base = nullptr;
    // With filtersOnBackground off, the background goes straight to the context, out of reach of
    // filters that work on the buffer. It is then drawn each frame, cached or not.
    if (!filtersOnBackground)
        draw(context);
    // With a valid cache both targets stay null, so the buffer keeps its picture and the children
    // that made it are not painted again.
    if (!cacheValid)
    {
        buffer->clear();
        buffer->beginPaint();
        if (filtersOnBackground)
            draw(buffer);
        current = base = buffer;
    }

    bool flushed = false;
    // Composites the buffer at most once in a frame; a second time would blend the same picture
    // over itself.
    auto flush = [&] {
        if (!flushed)
            composite(buffer, context, bounds);
        flushed = true;
    };
    AM_View_Surface* pending = nullptr;
    // Puts the finished group of the last buffered surface onto the base, or onto the context when
    // the cached picture has left no base. The surface's blend mode applies to the group as a
    // whole and is taken back afterwards.
    auto compositePending = [&] {
        if (!pending || !pending->getOffScreenContext())
            return;
        AM_Context* onto = base ? base : context;
        const int saved = onto->getBlendMode();
        onto->setBlendMode(pending->blendMode);
        composite(pending->getOffScreenContext(), onto, bounds);
        onto->setBlendMode(saved);
        if (pending->keepOffscreenCached)
            pending->cacheValid = true;
    };

    for (AM_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
    {
        // A surface acts as a switch among its siblings: it decides where it and the children
        // after it are painted, up to the next surface.
        auto* surface = (child->getFlags() & AM_ObjectFlag_DesignFrameKind) ? dynamic_cast<AM_View_Surface*>(child)
                                                                            : nullptr;
        if (surface)
        {
            // The previous group must be laid down before a new one starts, or the siblings would
            // overlap in the wrong order.
            compositePending();
            switch (surface->compositing)
            {
            case AM_View_Surface::kOffscreenBuffer:
                pending = surface;
                if (!surface->getOffScreenContext())
                {
                    surface->addOffScreenContext();
                    surface->cacheValid = false;
                }
                // The surface's kept picture is used only if the pane's cache was valid as well.
                // After the pane has been invalidated, its buffered surfaces are painted again
                // too.
                if (surface->keepOffscreenCached && surface->cacheValid && validOnEntry)
                    current = nullptr; // the cached image stands for the group
                else if (AM_Context* own = surface->getOffScreenContext())
                {
                    // The buffer covers the pane's area, not the surface's, because the siblings
                    // that follow the surface are painted into it as well.
                    prepareBuffer(own, bounds);
                    // Inside the group the children blend normally; the surface's own mode comes
                    // in only when the group is composited.
                    own->setBlendMode(1);
                    current = own;
                }
                else
                    current = nullptr;
                break;
            case AM_View_Surface::kLiveDrawing:
                // The buffer has to reach the context before live drawing begins, otherwise it
                // would later cover what was drawn.
                flush();
                context->setBlendMode(surface->blendMode);
                current = base = context;
                pending = nullptr;
                break;
            default:
                // In a cached frame there may be no base; the children of this group are then
                // already in the kept picture and are skipped.
                if (base)
                    base->setBlendMode(surface->blendMode);
                current = base;
                pending = nullptr;
                break;
            }
        }
        if (current)
            child->paintTree(current, bounds, drawSelf, hooks, false);
        if (child->getFlags() & (AM_ObjectFlag_ImageFilter | AM_ObjectFlag_Object3D))
        {
            // In a cached frame current and base are both null and therefore equal, so this also
            // ends the skipping. Inside a surface's own buffer they differ, and the switch to live
            // drawing does not take place.
            if (--effects == 0 && current == base && !flushed)
            {
                // Everything after the last effect child is drawn live every frame.
                flush();
                current = base = context;
            }
        }
    }
    // The open group goes first: its base may still be the buffer, and once the buffer has been
    // composited the group would no longer reach the context.
    compositePending();
    flush();
    // Set only after the whole pass, when the buffer's picture is complete.
    if (keepOffscreenCached)
        cacheValid = true;
    // Drawn on the context and not into the buffer, so it does not become part of the cached
    // picture.
    if (hooks)
        drawAfterChildren(context);
}

// Paints the pane's own face: highlight or background first, then the graphic or a border, and
// last the rounded highlight. A collapsed pane paints none of it.
void AM_View_Pane::draw(AM_Context* context)
{
    if (!context || collapsed)
        return;
    // The inset is taken off every side: an inset of 2 turns a 100 by 50 pane at the origin into
    // 96 by 46 at (2, 2).
    AM_Rect r = bounds;
    if (inset > 0.0f)
        r = {r.x + inset, r.y + inset, r.width - 2.0f * inset, r.height - 2.0f * inset};
    // A layer without a graphic of its own falls back to slot 0, which so serves as the common
    // background.
    AM_Graphic* layerGraphic = graphics ? graphics[currentLayer] : nullptr;
    AM_Graphic* slotGraphic = graphics ? graphics[0] : nullptr;
    const bool hasGraphic = layerGraphic || slotGraphic;
    AM_Colour* background = getColour(kColourBackground);
    AM_Colour* border = getColour(kColourBorder);
    AM_Colour* highlight = getColour(kColourBackHighlight);
    // A highlightLayer equal to kMaxLayers means "off"; showPage sets it to that.
    const bool highlighted = highlight && highlightLayer < kMaxLayers;

    // Square panes show the highlight as a filled area in place of the background. Rounded ones
    // get an outline at the end, so that it lies on top of the graphic.
    if (highlighted && radius == 0.0f)
    {
        context->setPaint(highlight);
        context->fillRect(r);
    }
    else if (!hasGraphic && background)
    {
        context->setPaint(background);
        context->fillRect(r);
    }
    if (layerGraphic)
        layerGraphic->draw(context, r, 1.0f, 0.0f, 1.0f, background, border);
    else if (slotGraphic)
        slotGraphic->draw(context, r, 1.0f, 0.0f, 1.0f, background, border);
    else if (border)
    {
        context->setPaint(border);
        // Half a unit inwards centres a line one unit wide on the outermost pixels: edges at 0 and
        // 100 become 0.5 and 99.5.
        context->frameRect({r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f});
    }
    if (highlighted && radius > 0.0f)
    {
        float points[AM_Shape::kRoundRectMaxPoints * 2];
        // One unit inwards keeps the stroke of width 2 inside the pane, since half of it falls on
        // either side of the outline.
        const int n = AM_Shape::roundRectOutline(points, {r.x + 1.0f, r.y + 1.0f, r.width - 2.0f, r.height - 2.0f},
                                                 radius);
        context->setPaint(highlight);
        context->strokePolyline(points, n, 2.0f, true);
    }
}

void AM_drawLayerLabel(AM_Context* context, AM_ViewControl* control)
{
    if (!context || !control || !control->isEditMode())
        return;
    char text[64];
    // Layers are counted from 0 in the code and from 1 in the label, which matches the default
    // layer names.
    AM_STD::sprintv(text, sizeof text, "%s - Layer %d", control->getName(), control->getCurrentLayer() + 1);
    context->setFontSize(12.0f);
    context->setColour(0.0f, 0.0f, 0.4f, 0.2f);
    context->drawText(text, control->getBounds(), 1, 0);
}

void AM_View_Pane::drawBeforeChildren(AM_Context* context)
{
    AM_ViewControl::drawBeforeChildren(context);
    AM_drawLayerLabel(context, this);
}

// ---------------------------------------------------------------------------------------------------------------
// Mouse

bool AM_View_Pane::mouseDown(const AM_Point& point, uint32_t buttons)
{
    // Handles a press in order of priority: the menu, a page jump, dragging, restacking in a rack,
    // and last the parent. The result tells the caller whether the press was taken.
    if (buttons & AM_Input_Secondary)
        return showPlayMenu(point);
    const char* layerName = layerNames[currentLayer];
    if (layerName[0] == '#')
    {
        int page = 0;
        // A layer named "#page3" selects page 3. A name without a number, or with 0, selects
        // nothing. Either way the press goes on to the handling below.
        if (std::sscanf(layerName, "#page%d", &page) == 1 && page != 0)
            if (AM_View_Interface* vi = getViewInterface())
                vi->selectPage(page);
    }
    AM_ViewControl* parentControl = getParentControl();
    if (movable)
    {
        // The start point and bounds are kept because mouseDrag works from the total distance. The
        // pane moves to the end of its siblings, so it is painted after them.
        dragStart = point;
        dragStartBounds = bounds;
        moveToLast();
        invalidate();
        return true;
    }
    if (rackMember)
    {
        // A rack member has a strip 7 units high at its top and bottom for changing places. With y
        // 100 and height 50, a press above 107 moves it before the previous visible sibling and
        // one below 143 moves it after the next.
        if (point.y - bounds.y < 7.0f)
        {
            // Hidden siblings are passed over, as changing places with one would show no effect.
            // The loop must end after the insertion, which alters the very links it walks along.
            for (AM_Tree* node = getPrevSibling(); node; node = node->getPrevSibling())
                if (auto* sibling = dynamic_cast<AM_ViewControl*>(node); sibling && sibling->isVisible(false))
                {
                    insertBefore(sibling);
                    if (parentControl)
                        parentControl->invalidate();
                    break;
                }
            return false;
        }
        if (bounds.y + bounds.height - point.y < 7.0f)
        {
            for (AM_ViewControl* sibling = getNextSiblingControl(); sibling; sibling = sibling->getNextSiblingControl())
                if (sibling->isVisible(false))
                {
                    insertAfter(sibling);
                    if (parentControl)
                        parentControl->invalidate();
                    break;
                }
            return false;
        }
    }
    // Remembered so that drags and the release reach the parent only if it took the press.
    parentTracksMouse = parentControl ? parentControl->mouseDown(point, buttons) : false;
    return parentTracksMouse;
}

void AM_View_Pane::mouseDrag(const AM_Point& point, uint32_t buttons)
{
    AM_ViewControl* parentControl = getParentControl();
    if (movable)
    {
        // Measured from the start of the drag and not from the last step, so rounding errors do
        // not add up. The distance is rounded to whole units: 2.6 gives 3 and -2.6 gives -3.
        float x = dragStartBounds.x + std::floor(point.x - dragStart.x + 0.5f);
        float y = dragStartBounds.y + std::floor(point.y - dragStart.y + 0.5f);
        if (parentControl)
        {
            const AM_Rect& p = parentControl->getBounds();
            // The lower bound is applied last and wins: a pane 150 wide in a parent 100 wide at x
            // 0 stays at 0 instead of going to -50.
            x = std::max(p.x, std::min(x, p.x + p.width - bounds.width));
            y = std::max(p.y, std::min(y, p.y + p.height - bounds.height));
        }
        moveBy(x - bounds.x, y - bounds.y, false, false);
        return;
    }
    if (parentTracksMouse && parentControl)
        parentControl->mouseDrag(point, buttons);
}

void AM_View_Pane::mouseUp(const AM_Point& point, uint32_t buttons)
{
    if (parentTracksMouse)
        if (AM_ViewControl* parentControl = getParentControl())
            parentControl->mouseUp(point, buttons);
    // Cleared on every release, so a later drag is not sent to a parent that has not taken a new
    // press.
    parentTracksMouse = false;
}

bool AM_View_Pane::showPlayMenu(const AM_Point& point)
{
    AM_ViewControlHost* host = services();
    host->beginMenu(this, point, 0);
    // Themes are offered only if index 1 has a name, so a single theme brings no list. The list
    // ends at the first index without a name.
    if (host->getThemeName(1))
    {
        for (int i = 0; i < kMaxThemeItems; ++i)
        {
            const char* theme = host->getThemeName(i);
            if (!theme)
                break;
            host->addMenuItem(0, menuCommand(i, kThemeItems), theme, 0, 0, nullptr);
        }
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
        host->addMenuItem(0, menuCommand(kMakeDefault, kThemeItems), "make default", 0, 0, nullptr);
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    }
    AM_ViewControl* root = host->getRootPane();
    // The sizes are worked out from the root pane, as the scale applies to the whole editor.
    // Without a root, this pane's bounds stand in.
    const AM_Rect editor = root ? root->getBounds() : bounds;
    const float scale = host->getGuiScale();
    for (int i = 0; i < kGuiSizeCount; ++i)
    {
        char text[64];
        // Shows the size each scale would give: an 800 by 600 editor reads "small - 600 x 450".
        // The clamp comes before the conversion so that the value fits an int.
        AM_STD::sprintv(text, sizeof text, "%s - %d x %d", kGuiSizes[i].name,
                        static_cast<int>(std::clamp(editor.width * kGuiSizes[i].scale, 0.0f, 1.0e6f)),
                        static_cast<int>(std::clamp(editor.height * kGuiSizes[i].scale, 0.0f, 1.0e6f)));
        // Compared with a tolerance, since a scale such as 0.6667 need not come back from the host
        // with exactly the same bits.
        const bool current = std::fabs(scale - kGuiSizes[i].scale) < 0.001f;
        host->addMenuItem(0, menuCommand(i + 1, kOwnItems), text, 0, current ? kCheckedItem : 0, nullptr);
    }
    return host->showMenu();
}

// With open set, the method begins and shows the menu itself. Otherwise it only adds items to a
// menu that the caller has begun and will show.
void AM_View_Pane::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ViewControlHost* host = services();
    if (open)
    {
        host->beginMenu(this, point, kDesignMenu);
        host->addMenuItem(0, 0, name, 0, 0, nullptr);
    }
    // Called with false so that the base class adds its items to this menu instead of starting its
    // own.
    AM_ViewControl::buildContextMenu(point, false);
    if (host->getSelection())
    {
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
        const int selection = host->addSubMenu(0, "Selection", 0);
        host->addMenuItem(selection, menuCommand(2, kOwnItems), "embed to Layer", 0, 0, nullptr);
    }
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    const std::string rename =
        "rename " + AM_ControlText::boundedText(layerNames[currentLayer], kLayerNameSize);
    host->addMenuItem(0, menuCommand(4, kOwnItems), rename.c_str(), 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    // These numbers are case labels in runDesignCommand. Rows may change places, but a new number
    // has to be changed there too.
    const struct
    {
        int number;
        const char* text;
        bool on;
    } checks[] = {{1, "movable", movable},
                  {3, "hideOnInit", hideOnInit},
                  {5, "RackMember", rackMember},
                  {6, "collapsible", collapsible},
                  {10, "keepOffscreenCached", keepOffscreenCached},
                  {12, "filtersOnBackground", filtersOnBackground}};
    for (const auto& c : checks)
        host->addMenuItem(0, menuCommand(c.number, kOwnItems), c.text, 0, c.on ? kCheckedItem : kCheckItem, nullptr);
    const int blend = host->addSubMenu(0, "Blendmode", 0);
    // Blend modes are numbered from 100 upwards to keep clear of the other commands;
    // runDesignCommand takes the 100 off again.
    for (int i = 0; i < kBlendModeCount; ++i)
        host->addMenuItem(blend, menuCommand(100 + i, kOwnItems), kBlendModeNames[i], 0,
                          i == blendMode ? kCheckedItem : kCheckItem, nullptr);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    const struct
    {
        int number;
        const char* text;
    } actions[] = {{7, "save to file"},         {8, "edit script"}, {9, "enumerate children"},
                   {11, "integerize children"}, {13, "resize"},     {14, "un-cache"}};
    for (const auto& a : actions)
        host->addMenuItem(0, menuCommand(a.number, kOwnItems), a.text, 0, 0, nullptr);
    if (open)
        host->showMenu();
}

bool AM_View_Pane::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // No item was chosen, so the command counts as handled and nothing changes.
    if (itemIndex <= 0)
        return true;
    // Undoes menuCommand: 0x40005 splits into kind 5 and number 4.
    const int kind = static_cast<int>(item & 0xffff);
    const int number = static_cast<int>(item >> 16);
    AM_ViewControlHost* host = services();
    AM_View_Interface* vi = getViewInterface();
    // Menu 0 is the play menu, where this kind means an editor size. In the design menu the same
    // kind means a pane command, so menuId has to be tested along with it.
    if (menuId == 0 && kind == kOwnItems)
    {
        if (number < 1 || number > kGuiSizeCount)
            return false;
        if (vi)
            if (AM_ParameterInfo* gscale = vi->findParameter("PCore", "GScale"))
            {
                // Centres the parameter on the normal size: number 4 gives 0, number 1 gives -3
                // and number 7 gives 3. It is a step number, while the host receives the scale
                // factor itself.
                const float v = static_cast<float>(number - 4);
                vi->setParameter(gscale->index, &v);
            }
        host->setGuiScale(kGuiSizes[number - 1].scale);
        return true;
    }
    if (menuId == 0 && kind == kThemeItems)
    {
        if (number == kMakeDefault)
        {
            host->makeDefault();
            return true;
        }
        host->scheduleThemeSwitch(number);
        const char* theme = host->getThemeName(number);
        AM_ParameterInfo* file = theme && vi ? vi->findParameter("PCore", "GFile") : nullptr;
        if (file)
        {
            // A text parameter takes as many bytes as its size: the name goes into a zeroed block of that size.
            const size_t size = static_cast<size_t>(std::clamp(file->maxValue, 64.0f, 65536.0f));
            // The size is rounded up to whole floats: 64 bytes take 16 of them, 65 take 17. A
            // vector of floats gives the alignment that a float pointer needs.
            std::vector<float> block((size + sizeof(float) - 1) / sizeof(float), 0.0f);
            AM_ControlText::copyText(reinterpret_cast<char*>(block.data()), static_cast<int>(size), theme,
                                     kThemeNameSize);
            vi->setParameter(file->index, block.data());
        }
        return true;
    }
    if (menuId == kDesignMenu && kind == kOwnItems)
    {
        runDesignCommand(number);
        return true;
    }
    // Goes on to the base class afterwards, unlike the pane's own commands, which return at once.
    if (menuId == kDesignMenu && kind == kModuleItems && rackMember)
        takeModule(number);
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Pane::runDesignCommand(int number)
{
    AM_ViewControlHost* host = services();
    switch (number)
    {
    case 1:
        movable = !movable;
        break;
    case 2:
        // The selection is made to send the message, so it arrives here with the selection as the
        // sender, and receiveMessage embeds that sender into the layers of the mask.
        if (AM_ViewControl* selection = host->getSelection())
            selection->sendMessageTo(this, kEmbedToLayerReply, static_cast<int>(1u << currentLayer), nullptr);
        break;
    case 3:
        hideOnInit = !hideOnInit;
        break;
    case 4:
        // The name buffer itself is handed over as the target. receiveMessage later knows the
        // entry by this address.
        host->openTextEntry(this, kLayerNameSize, layerNames[currentLayer], layerNames[currentLayer], false);
        break;
    case 5:
        rackMember = !rackMember;
        break;
    case 6:
        collapsible = !collapsible;
        break;
    case 7:
        if (AM_ViewMan* manager = realViewMan(this))
            manager->saveControls(this);
        break;
    case 9:
    {
        int counter = 0;
        enumerateChildren(getFirstChildControl(), name, counter);
        break;
    }
    case 10:
        keepOffscreenCached = !keepOffscreenCached;
        break;
    case 11:
        integerizeChildren(getFirstChildControl());
        break;
    case 12:
        filtersOnBackground = !filtersOnBackground;
        break;
    case 13:
        boundsChanged();
        if (!offscreen)
            AM_STD::debugPrint("getOffScreenContext() == NULL");
        break;
    case 14:
        cacheValid = false;
        break;
    default:
        // Command 102 sets blend mode 2. Numbers outside the range are ignored.
        if (number > 100 && number < 100 + kBlendModeCount)
        {
            blendMode = number - 100;
            invalidate();
        }
        break;
    }
}

// Names layer 0 after the module and lets the parent do the rest. An unknown module changes
// nothing.
void AM_View_Pane::takeModule(int moduleId)
{
    AM_STD::debugPrint("reassigning Rackmember!");
    AM_View_Interface* vi = getViewInterface();
    const AM_ViewModuleInfo* module = vi ? vi->getModuleInfoByID(moduleId) : nullptr;
    if (!module)
        return;
    // The array size is passed along, so that a name filling the whole array is not read past its
    // end.
    const std::string moduleName = AM_ControlText::boundedText(module->shortName, sizeof module->shortName);
    AM_STD::debugPrint("setting first layer name to %s", moduleName.c_str());
    copyName(layerNames[0], moduleName.c_str());
    AM_STD::debugPrint("asking parent to set us straight from %X", layerMask);
    // The text belongs to a local string and is gone when this method returns, so a receiver that
    // wants to keep it has to copy it. The cast only satisfies the message's untyped pointer.
    if (AM_ViewControl* parentControl = getParentControl())
        parentControl->receiveMessage(this, kRackMemberModuleChanged, 0, const_cast<char*>(moduleName.c_str()));
    AM_STD::debugPrint("to %X", layerMask);
}

void AM_View_Pane::mouseDoubleClick(const AM_Point& /*point*/, uint32_t /*buttons*/)
{
    if (isEditMode())
        services()->openTextEntry(this, kNameCapacity, name, nullptr, false);
}

void AM_View_Pane::enumerateChildren(AM_ViewControl* first, const char* prefix, int& counter)
{
    // Each level's controls are renamed in order before the levels below them, the last control's children
    // first (as a recursion over siblings would), without recursing along the siblings.
    std::vector<AM_ViewControl*> level;
    for (AM_ViewControl* c = first; c; c = c->getNextSiblingControl())
        level.push_back(c);
    for (AM_ViewControl* c : level)
    {
        const AM_ControlTypeRecord* type = c->getTypeRecord();
        // The first two letters of the type name go into the new name, with "_" for a missing one.
        // With prefix "Rack" and counter 0, a "Pane" becomes "RackPa0" and a "CollPane" after it
        // "RackCo1".
        const char a = type && type->name[0] ? type->name[0] : '_';
        const char b = type && type->name[0] && type->name[1] ? type->name[1] : '_';
        char text[96];
        AM_STD::sprintv(text, sizeof text, "%s%c%c%d", prefix, a, b, counter);
        // If the name is too long, the letters and counter move to the front. The cut below then
        // takes the end of the prefix and leaves the part that tells the controls apart.
        if (std::strlen(text) >= static_cast<size_t>(kNameCapacity))
            AM_STD::sprintv(text, sizeof text, "%c%c%d%s", a, b, counter, prefix);
        text[kNameCapacity - 1] = 0;
        c->setName(text);
        ++counter;
    }
    // The counter is shared by reference through all levels, so a number is not given twice in one
    // run.
    for (auto it = level.rbegin(); it != level.rend(); ++it)
        enumerateChildren((*it)->getFirstChildControl(), prefix, counter);
}

// Cuts positions and sizes down to whole units, for the given control, its later siblings and all
// their descendants. Fractions are dropped towards zero: 10.7 becomes 10 and -10.7 becomes -10.
void AM_View_Pane::integerizeChildren(AM_ViewControl* first)
{
    for (AM_ViewControl* c = first; c; c = c->getNextSiblingControl())
    {
        const AM_Rect& b = c->getBounds();
        c->moveTo({std::trunc(b.x), std::trunc(b.y)}, false);
        // Read again after the move, so that setBounds does not put the old position back.
        AM_Rect r = c->getBounds();
        r.width = std::trunc(r.width);
        r.height = std::trunc(r.height);
        // Sides that differ by one unit at most are made equal to the height, so a square does not
        // turn into a 31 by 30 rectangle through the cutting.
        if (std::fabs(r.width - r.height) <= 1.0f)
            r.width = r.height;
        c->setBounds(r);
        c->boundsChanged();
        integerizeChildren(c->getFirstChildControl());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

void AM_View_Pane::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // The cases act first and then pass the message on to the base class. The exception is an
    // entry into this pane's layer name, which ends here.
    switch (message)
    {
    case kEmbedToLayerReply:
        AM_embedChild(this, sender, static_cast<uint32_t>(value));
        break;
    case AM_Message_TextEntered:
        // Compares addresses, not text: the entry is this pane's own only if it was made into the
        // buffer of the layer showing now.
        if (data == layerNames[currentLayer])
        {
            invalidate();
            return;
        }
        break;
    case AM_Message_EditorLoaded:
        if (hideOnInit)
            setVisible(false, 0xffffffffu, false);
        break;
    case AM_Message_ShowPage:
        showPage(static_cast<const char*>(data), value);
        break;
    case AM_Message_RevealControl:
        // Only a direct child can be revealed, since its layer mask refers to the layers of this
        // pane.
        if (auto* child = dynamic_cast<AM_ViewControl*>(sender); child && child->getParentControl() == this)
            revealChild(child);
        break;
    default:
        break;
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// Moves a control under a new host on the given layers. It refuses a sender that is not a control,
// the host itself, and any control that contains the host, as that would close the tree into a
// loop.
void AM_embedChild(AM_ViewControl* host, AM_Object* sender, uint32_t layers)
{
    auto* child = dynamic_cast<AM_ViewControl*>(sender);
    if (!child || child == host || (host->getStateFlags() & AM_State_InsideSelected))
        return;
    // A control that holds the host may not become its child.
    for (const AM_ViewControl* p = host->getParentControl(); p; p = p->getParentControl())
        if (p == child)
            return;
    const float before = child->getBounds().x;
    // Both calls come before addChild: the old place is marked for repainting while the control is
    // still attached there, and it leaves its old parent before it joins the new one.
    child->invalidate();
    child->unlink();
    host->addChild(child, layers, false);
    AM_STD::debugPrint("%s - %f %f", child->getName(), static_cast<double>(before),
                       static_cast<double>(child->getBounds().x));
}

// Reacts to a page being shown or left, on every layer that bears its name. Without a highlight
// colour the pane switches to that layer; with one it marks itself, and also switches unless the
// match is layer 0.
void AM_View_Pane::showPage(const char* pageName, int value)
{
    if (!pageName)
        return;
    bool matched = false;
    AM_Colour* highlight = getColour(kColourBackHighlight);
    for (int i = 0; i < numLayers; ++i)
    {
        if (std::strncmp(layerNames[i], pageName, kLayerNameSize) != 0)
            continue;
        matched = true;
        if (!highlight)
        {
            // A value of 0 means the page is being left, which does not switch layers here.
            if (numLayers > 1 && value != 0 && i != currentLayer)
                selectLayer(i);
            continue;
        }
        // Leaving the page turns the highlight off. A match on layer 0 turns it on without
        // changing the layer, so a pane whose first layer is named after the page acts as a
        // marker.
        if (value == 0)
            highlightLayer = kMaxLayers;
        else if (i == 0)
            highlightLayer = 1;
        else
        {
            highlightLayer = i;
            if (i != currentLayer)
                selectLayer(i);
        }
        if (isVisible(true))
            invalidate();
    }
    // A match in a hidden pane is reported to the parent, which can then turn to a layer that
    // holds this pane.
    if (matched && !isVisible(true))
        if (AM_ViewControl* parentControl = getParentControl())
            parentControl->receiveMessage(this, AM_Message_RevealControl, 0, nullptr);
}

// Switches to a layer on which the child can be seen, and does nothing if the current one already
// is.
void AM_View_Pane::revealChild(AM_ViewControl* child)
{
    const uint32_t mask = child->getLayerMask();
    if (mask & (1u << currentLayer))
        return;
    // Takes the lowest matching layer in use: a mask of binary 1100 in a pane with four layers
    // gives layer 2. Without a match it stays at 0.
    int target = 0;
    for (int i = 0; i < numLayers; ++i)
        if (mask & (1u << i))
        {
            target = i;
            break;
        }
    // The control under the mouse must stay visible.
    for (AM_ViewControl* c = services()->getTrackedControl(); c; c = c->getParentControl())
    {
        // Climbs from the tracked control to the ancestor that is a direct child of this pane, as
        // only that one's mask refers to these layers. If the tracked control lies elsewhere, the
        // loop runs out and nothing blocks the switch.
        if (c->getParentControl() != this)
            continue;
        if (!(c->getLayerMask() & (1u << target)))
        {
            AM_STD::debugPrint("Can not switch layer because current control would become invisible");
            return;
        }
        break;
    }
    selectLayer(target);
}

// ---------------------------------------------------------------------------------------------------------------
// Script and properties

void AM_View_Pane::writeControl(FILE* file)
{
    // The base class writes its part straight to the file, so the pane's own properties, gathered
    // in a string first, come after it.
    AM_ViewControl::writeControl(file);
    if (!file || !getTypeRecord())
        return;
    std::string text;
    for (int i = 0; i < numLayers; ++i)
    {
        AM_ScriptWriter::addProperty(text, name, "layer", i,
                                     std::string(layerNames[i], strnlen(layerNames[i], kLayerNameSize)).c_str());
        // Slot 0 is left out because the generic machinery already writes it.
        if (i > 0 && graphics[i])
            AM_ScriptWriter::addProperty(text, name, "graphics", i, graphics[i]->getName());
    }
    const struct
    {
        bool set;
        const char* key;
    } flagsToWrite[] = {{movable, "movable"}, {hideOnInit, "hideOnInit"}, {rackMember, "RackMember"}};
    // Only set flags are written. On reading, "YES" switches one on and nothing else switches it
    // off, so a missing line leaves the default.
    for (const auto& f : flagsToWrite)
        if (f.set)
            AM_ScriptWriter::addProperty(text, name, f.key, 0, "YES");
    std::fputs(text.c_str(), file);
}

void AM_View_Pane::setProperty(const char* propertyName, int id, const char* valueText)
{
    if (!propertyName)
        return;
    if (std::strcmp(propertyName, "graphics") == 0)
    {
        // id is the layer whose background it is; only slot 0 goes through the generic machinery.
        if (id > 0 && id < kMaxLayers)
        {
            AM_Graphic* graphic = services()->findGraphic(valueText);
            graphics[id] = graphic;
            if (graphic)
                services()->acquireGraphic(graphic);
            invalidate();
            return;
        }
        if (id != 0)
            return;
    }
    // The base class sees every property that gets this far, including those handled below.
    AM_ViewControl::setProperty(propertyName, id, valueText);
    const bool yes = valueText && std::strcmp(valueText, "YES") == 0;
    if (std::strcmp(propertyName, "layer") == 0)
    {
        if (id < 0 || id >= kMaxLayers)
        {
            AM_STD::debugPrint("%s: layer %d ignored, a pane holds %d layers", name, id, kMaxLayers);
            return;
        }
        // Layers may arrive in any order. An id of 4 in a pane with one layer raises the count to
        // 5, and the layers between keep their default names until their own lines come.
        if (id >= numLayers)
            numLayers = static_cast<uint8_t>(id + 1);
        copyName(layerNames[id], valueText);
        // The name was copied directly and not through setLayerName, so a collapse it calls for
        // has to be applied here.
        if (collapsible && id == currentLayer)
            applyCollapse(layerNames[id]);
    }
    else if (std::strcmp(propertyName, "movable") == 0)
        movable = movable || yes;
    else if (std::strcmp(propertyName, "hideOnInit") == 0)
        hideOnInit = hideOnInit || yes;
    else if (std::strcmp(propertyName, "RackMember") == 0)
        rackMember = rackMember || yes;
    else if (std::strcmp(propertyName, "OScache") == 0 && valueText && std::strcmp(valueText, "NO") == 0)
        keepOffscreenCached = false;
    else if (std::strcmp(propertyName, "FxOnback") == 0 && valueText && std::strcmp(valueText, "NO") == 0)
        filtersOnBackground = false;
}

// Lists only the pane's own settings and does not call the base class. The array must hold six
// entries; each points at a field, so an edit through the table writes straight into the pane.
int AM_View_Pane::describeProperties(AM_PropertyDesc* e)
{
    int n = 0;
    e[n++] = {AM_PropertyKind_Integer, "BlendMode", kBlendModeNames, &blendMode, 0.0f, 10.0f, 0.0f, 1.0f};
    e[n++] = {AM_PropertyKind_Float, "Inset", nullptr, &inset, 0.0f, 10.0f, 0.0f, 1.0f};
    e[n++] = {AM_PropertyKind_Float, "Radius", nullptr, &radius, 0.0f, 30.0f, 0.0f, 0.1f};
    e[n++] = {AM_PropertyKind_Bool, "useOffscreen", nullptr, &useOffscreen, 0.0f, 1.0f, 0.0f, 1.0f};
    e[n++] = {AM_PropertyKind_Bool, "keepOffscreenCached", nullptr, &keepOffscreenCached, 0.0f, 1.0f, 1.0f, 1.0f};
    e[n++] = {AM_PropertyKind_Bool, "filtersOnBackground", nullptr, &filtersOnBackground, 0.0f, 1.0f, 1.0f, 1.0f};
    return n;
}
