/*
 * Composes child controls into one picture, layer by layer, with opacity, masks, effects and blend
 * modes, much like a paint program. Painting starts in paintTree, which rebuilds the picture
 * through recompose and composeLayer and then draws it in place of the children. The layers array
 * is the shared state: the inspector fields are bound to its members, the script reader and writer
 * fill and save it, and composition reads it on every paint. The picture can also be published as
 * a named graphic; drawing sets a flag, and the next timer tick tells the other controls that the
 * graphic has changed.
 */
#include "gui/controls/AM_CompositeView.h"

#include "gui/AM_Menu.h"
#include "gui/AM_ScriptWriter.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_ViewControlText.h"
#include "gui/controls/AM_EffectControlKit.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_CompositeGraphic.h"
#include "gui/render/AM_Context.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const int32_t kAnimTypes[] = {k_integer, k_continuous};
const AM_PortDesc kPorts[] = {{0, "Anim", 2, kAnimTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"CompositeViewBackground", "Text", "Highlight"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Alpha", "Shape"};

// The position in this list is the blendMode value of a layer, while scripts store the word.
// Reordering entries therefore changes how layers already in memory are saved, and renaming one
// makes older scripts lose that setting.
const char kBlendModes[][32] = {"selected", "normal", "multiply",   "screen",     "overlay", "darken",
                                "lighten",  "colourdodge", "colourburn", "difference", "colour"};
// The position is the maskMode value, which composeLayer compares with the kMask constants, so
// list and constants have to keep the same order.
const char kMaskModes[][32] = {"normal", "masked", "behind", "mask only", "intersect", "cut out"};
// The position is the index into a layer's enable array. The words are property names of the
// script, not values.
const char kEnableNames[][32] = {"enable_baseplane_shadow", "enable_diffuse",    "enable_specular",
                                 "enable_opacity",          "enable_reflection", "enable_cast_object_shadow"};

// Keyword lists of the inspector's fields, each ended by an empty entry.
const char kBlendKeywords[][32] = {"selected", "normal",  "multiply",    "screen",     "overlay",
                                   "darken",   "lighten", "colourdodge", "colourburn", "difference", ""};
// Has to keep the order of kMaskModes, because the inspector field and the script work on the same
// maskMode number.
const char kMaskKeywords[][32] = {"normal", "masked", "behind", "mask only", "intersect", "cut out", ""};
const char kEyeKeywords[][32] = {"*", "-", ""};

constexpr int kMessageLayerSelected = 31;
constexpr int kMessageReselectLayer = 87;
constexpr int32_t kControlsMask = 0x800;
constexpr int kDesignMenu = 0x7fffffff;
constexpr uint32_t kCommandRenameLayer = 0x10005;
constexpr uint32_t kCommandShadow = 0x20005;
constexpr uint32_t kCommandAddGraphic = 0x30005;

// Exact, case-sensitive search. The array size N is deduced from the argument, so a list can grow
// without a count to maintain. Null text matches nothing.
template <size_t N> int indexIn(const char (&list)[N][32], const char* text)
{
    for (size_t i = 0; i < N; ++i)
        if (text && std::strcmp(list[i], text) == 0)
            return static_cast<int>(i);
    return -1;
}

// Copies at most 31 bytes, never cutting a UTF-8 sequence in two.
void copyName(char (&target)[32], const char* text)
{
    // Example of a cut: in a 40-byte text whose bytes 30 and 31 form one character, n starts at
    // 31, byte 31 is a continuation byte, so n drops to 30. Byte 30 is a lead byte and ends the
    // loop, and 30 bytes are copied without the split character.
    size_t n = text ? std::strlen(text) : 0;
    if (n > 31)
    {
        n = 31;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
            --n;
    }
    // Null text arrives here with n = 0, and the test keeps memcpy from being given a null source.
    if (n)
        std::memcpy(target, text, n);
    target[n] = '\0';
}

int readInt(const char* text)
{
    // Text that is null or holds no number leaves 0. The callers take only values above 0, so bad
    // input keeps the setting a layer already has.
    int value = 0;
    if (text)
        SScanf(text, "%d", &value);
    return value;
}

// Passed to the graphic's setSourceView as a callback, hence a plain function taking the base
// type. It only clears the view's pointer and does not call the graphic again.
void forgetGraphic(AM_ViewControl* view)
{
    if (auto* composite = dynamic_cast<AM_CompositeView*>(view))
        composite->detachCompositeGraphic();
}

// An effect-parameter field (or its caption) of the layer tools: on the tool pane's shown layer while the chosen
// effect uses it, else on a hidden layer; shown at once with its pane, whether the pane is open already or not.
void showEffectField(AM_ViewControl* field, bool used)
{
    field->setLayerMask(used ? 1u : 4u);
    const AM_ViewControl* pane = field->getParentControl();
    // A field that is in use still stays hidden while its pane is closed; without the pane test it
    // would show up on its own.
    field->setVisible(used && pane && pane->isVisible(false), 0xffffffffu, false);
    field->invalidate();
}
} // namespace

// Repeats the name and the 128 by 128 size of the CompositeView row in the built-in table, so a
// change to one has to be made in the other as well.
AM_ControlTypeRecord AM_CompositeView::typeRecord = {"CompositeView", 128.0f, 128.0f, 0, AM_CompositeView::create,
                                                     nullptr, 0};

AM_ViewControl* AM_CompositeView::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_CompositeView(viewMan, bounds);
}

AM_CompositeView::AM_CompositeView(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "CompositeView %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // The counts have to match the arrays at the top: one port, three colour slots, two graphic
    // slots.
    setup(0, 1, kPorts, 0, nullptr, 3, kColourSlots, 2, kGraphicSlots, true);
    // The graphic slots start empty: they are held and written, never drawn.
    graphics[0] = graphics[1] = nullptr;
    if (!colours[kColourText])
        colours[kColourText] = services()->findColour("black");
    // All kMaxLayers layers get a name and full opacity now, not just the one in use. addLayer and
    // the script reader can then bring a layer into use by raising numLayers alone; with opacity
    // left at 0, composeLayer would skip it.
    for (int i = 0; i < kMaxLayers; ++i)
    {
        AM_STD::sprintv(layers[i].name, sizeof layers[i].name, "Layer %d", i + 1);
        layers[i].opacity = 100;
    }
    numLayers = 1;
    currentLayer = 0;
    AM_ViewControlHost* host = services();
    // Four buffers of the view's size: the finished picture, the layer being built, a work buffer,
    // and the mask handed from layer to layer. Any of them may be null, which recompose and draw
    // check for.
    picture.reset(host->createOffscreenContext(bounds));
    layerBuffer.reset(host->createOffscreenContext(bounds));
    scratch.reset(host->createOffscreenContext(bounds));
    maskBuffer.reset(host->createOffscreenContext(bounds));
    // A placeholder that lasts until the first recompose, which clears the picture.
    if (picture)
    {
        picture->beginPaint();
        picture->setColour(0.5f, 0.5f, 0.5f, 1.0f);
        picture->setFontSize(40.0f);
        picture->drawText("Hello World", {0.0f, 0.0f, bounds.width, bounds.height}, 1, 1);
    }
}

// Takes the view out of the graphic so that it does not keep a pointer to a destroyed object. The
// graphic itself is not deleted here, since it is registered with the view manager.
AM_CompositeView::~AM_CompositeView()
{
    if (compositeGraphic)
        compositeGraphic->setSourceView(nullptr);
}

// Text entry is reported with the address of the edited buffer in data, and comparing addresses
// tells which name was changed. The graphic's name only matters here while no graphic is attached.
// A finished layer rename returns early; the other messages go on to the base class.
void AM_CompositeView::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_TextEntered && data == compositeGraphicName && !compositeGraphic)
    {
        AM_STD::debugPrint("we gotta create a CompositeGrphic!");
        attachCompositeGraphic();
    }
    else if (message == AM_Message_TextEntered && data == layers[currentLayer & 31].name)
    {
        layers[currentLayer & 31].name[sizeof layers[0].name - 1] = '\0';
        updateInspector();
        invalidate();
        return;
    }
    else if (message == kMessageReselectLayer)
        selectLayer(currentLayer);
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

void AM_CompositeView::buildContextMenu(const AM_Point& point, bool open)
{
    // beginDesignMenu and endDesignMenu bracket the view's own items, so new items have to be
    // added between the two calls.
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    AM_ViewControlHost* host = services();
    char text[48];
    // The longest text fits: 7 characters for "rename " plus a name of at most 31 plus the
    // terminator make 39 of 48 bytes.
    AM_STD::sprintv(text, sizeof text, "rename %s", AM_ControlText::boundedText(layers[currentLayer & 31].name).c_str());
    host->addMenuItem(0, kCommandRenameLayer, text, 0, 0, nullptr);
    host->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr);
    host->addMenuItem(0, kCommandShadow, "hasShadow", 0,
                      AM_MenuItem_Checkable | (hasShadow ? uint32_t{AM_MenuItem_Checked} : 0u), nullptr);
    if (!compositeGraphic)
        host->addMenuItem(0, kCommandAddGraphic, "add Composite Graphic", 0, 0, nullptr);
    AM_ValueControlKit::endDesignMenu(this, open);
}

// Acts only on items of the design menu with a positive index. A command that is not one of the
// three known here falls out of the switch and goes to the base class.
bool AM_CompositeView::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (menuId == kDesignMenu && itemIndex > 0)
    {
        AM_ViewControlHost* host = services();
        switch (item)
        {
        case kCommandRenameLayer: {
            Layer& current = layers[currentLayer & 31];
            current.name[sizeof current.name - 1] = '\0';
            // The buffer serves as start text and as target, and receiveMessage later recognises
            // the edit by this same address.
            host->openTextEntry(this, static_cast<int>(sizeof current.name), current.name, current.name, false);
            return true;
        }
        case kCommandShadow:
            hasShadow = !hasShadow;
            return true;
        case kCommandAddGraphic:
            // The menu offers this command only while no graphic is attached; the test covers a
            // graphic that was attached after the menu had been built.
            if (compositeGraphic)
                return false;
            compositeGraphicName[sizeof compositeGraphicName - 1] = '\0';
            host->openTextEntry(this, static_cast<int>(sizeof compositeGraphicName), compositeGraphicName,
                                compositeGraphicName, false);
            return true;
        default:
            break;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_CompositeView::setParameterValue(int, const float*) {}

// The view has no mouse action of its own. The press is offered to the parent, and its answer is
// kept so that the drag and the release of the same gesture reach the parent only if it accepted
// the press.
bool AM_CompositeView::mouseDown(const AM_Point& point, uint32_t buttons)
{
    AM_ViewControl* parentControl = getParentControl();
    forwardingMouse = parentControl && parentControl->mouseDown(point, buttons);
    return forwardingMouse;
}

void AM_CompositeView::mouseDrag(const AM_Point& point, uint32_t buttons)
{
    if (forwardingMouse)
        if (AM_ViewControl* parentControl = getParentControl())
            parentControl->mouseDrag(point, buttons);
}

void AM_CompositeView::mouseUp(const AM_Point& point, uint32_t buttons)
{
    // The parent is fetched anew for each event and may be null by then. The flag is cleared in
    // every case, so the next gesture starts fresh.
    if (forwardingMouse)
        if (AM_ViewControl* parentControl = getParentControl())
            parentControl->mouseUp(point, buttons);
    forwardingMouse = false;
}

bool AM_CompositeView::keyPressed(int, uint32_t, int)
{
    return false;
}

// Bundles notifications: however often the view was drawn since the last tick, the other controls
// get a single message carrying the graphic. The flag is also cleared when no graphic is attached,
// so attaching one later does not announce old drawings.
void AM_CompositeView::timerTick()
{
    if (pictureChanged && compositeGraphic)
        sendMessage(kControlsMask, AM_Message_GraphicModified, 0, compositeGraphic);
    pictureChanged = false;
}

void AM_CompositeView::draw(AM_Context* context)
{
    if (!picture || !context)
        return;
    picture->drawInto(context, bounds, 0);
    // Set on each drawing, whether or not the content differs from the last one, because paintTree
    // recomposes every time.
    pictureChanged = true;
}

// Replaces the normal tree walk, since children must reach the screen through the composed
// picture. The order is: recompose, draw the picture, run the hooks around the children, then go
// on to the siblings.
void AM_CompositeView::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks,
                                 bool withSiblings)
{
    AM_ViewControl* child = getFirstChildControl();
    if (isVisible(true) && AM_EffectKit::meets(clip, bounds))
    {
        // Has to come before draw, which only copies the finished picture. It runs even when
        // drawSelf is false, so the picture is up to date for other uses.
        recompose();
        if (drawSelf)
            draw(context);
        if (hooks)
            drawBeforeChildren(context);
        // The children show only through the layers; here they paint their design-mode decorations at most.
        if (child)
            child->paintTree(context, clip, false, hooks, true);
        if (hooks)
            drawAfterChildren(context);
    }
    else if (isEditMode() && child)
        child->paintTree(context, clip, drawSelf, hooks, true);
    // Siblings get the caller's drawSelf and not the false given to the children, because they are
    // not part of this composition. They are visited even if this view is hidden or outside the
    // clip.
    if (withSiblings)
        if (AM_ViewControl* next = getNextSiblingControl())
            next->paintTree(context, clip, drawSelf, hooks, true);
}

void AM_CompositeView::boundsChanged()
{
    if (!picture)
        return;
    // Sizes are compared as whole pixels, so going from 100.2 to 100.7 wide keeps the buffers. A
    // pure move keeps them too; recompose sets the origins from the current position anyway.
    const int w = static_cast<int>(bounds.width);
    const int h = static_cast<int>(bounds.height);
    if (w == picture->getWidth() && h == picture->getHeight())
        return;
    // setSize refuses sizes beyond the context's limit (the buffers then stay empty and nothing is drawn).
    for (AM_Context* c : {picture.get(), layerBuffer.get(), scratch.get(), maskBuffer.get()})
        if (c)
            c->setSize(w, h);
    // Passes the new width and height on to the published graphic.
    attachCompositeGraphic();
}

void AM_CompositeView::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset)
{
    // All bits set stands for no particular layer, and the child goes to the selected one. With
    // currentLayer 2 the mask becomes 1 << 2 = 4, the bit composeLayer tests for layer 2. Any
    // other mask is kept as given.
    if (childLayerMask == 0xffffffffu)
        childLayerMask = 1u << (currentLayer & 31);
    AM_ViewControl::addChild(child, childLayerMask, keepOffset);
}

// Accepts each index below kMaxLayers, not just those below numLayers. Besides storing the index
// it informs the other controls, points the inspector fields at the new layer and asks for a
// repaint; setting currentLayer directly would leave the fields bound to the old layer.
void AM_CompositeView::selectLayer(int index)
{
    if (index < 0 || index >= kMaxLayers)
        return;
    currentLayer = static_cast<uint8_t>(index);
    sendMessage(kControlsMask, kMessageLayerSelected, index, nullptr);
    updateInspector();
    invalidate();
}

const char* AM_CompositeView::getLayerName(int i)
{
    // The pointer leads into the layer itself, so it follows later renames and must not outlive
    // the view. Layers beyond numLayers answer with their name too.
    return i >= 0 && i < kMaxLayers ? layers[i].name : nullptr;
}

// Connects the inspector to this view. Fields are looked up by name under the root pane and given
// the addresses of the current layer's members, so they edit the layer directly. A field that is
// not found is skipped, which lets a GUI script leave parts of the tools out.
void AM_CompositeView::updateInspector()
{
    AM_ViewControl::updateInspector();
    AM_ViewControl* root = services()->getRootPane();
    if (!root)
        return;
    auto field = [root](const char* format, int a, int b) -> AM_View_EditMenus* {
        char fieldName[kNameCapacity];
        AM_STD::sprintv(fieldName, sizeof fieldName, format, a, b);
        return dynamic_cast<AM_View_EditMenus*>(root->findByName(fieldName));
    };
    // The effect names as a keyword list: each name field fits an entry whole, with room for its terminator.
    static char effectKeywords[kEffectKinds + 1][AM_PropertyDesc::kKeywordSize] = {};
    static_assert(sizeof kEffects[0].name < AM_PropertyDesc::kKeywordSize);
    // Filled on the first call only, recognised by the empty first entry. The array is static and
    // one row longer than the effect list, so the last row stays zero and ends the list.
    if (!effectKeywords[0][0])
        for (int k = 0; k < kEffectKinds; ++k)
            std::memcpy(effectKeywords[k], kEffects[k].name, sizeof kEffects[k].name);

    const int count = std::clamp(static_cast<int>(numLayers), 0, kMaxLayers);
    for (int k = 1; k <= count; ++k)
    {
        // One pane per layer, cloned from the first: its value field selects the layer, the next one is the eye.
        char paneName[kNameCapacity];
        AM_STD::sprintv(paneName, sizeof paneName, "*i*CompLayer_Pane%d", k);
        auto* pane = dynamic_cast<AM_ViewControl*>(root->findByName(paneName));
        auto* first = dynamic_cast<AM_ViewControl*>(root->findByName("*i*CompLayer_Pane1"));
        // Clones only if the pane for this layer does not exist yet. For k = 1 both lookups find
        // the same pane, so the first one is never cloned.
        if (!pane && first)
        {
            pane = first->clone(false, nullptr, 0.0f, 0.0f);
            if (pane)
            {
                pane->setName(paneName);
                pane->setLayerMask(1);
                AM_ViewControl* child = pane->getFirstChildControl();
                // Roles in the clone go by order: the first edit field becomes the layer selector,
                // and the control right after it becomes the eye. A template pane with a different
                // order gets its names on the wrong controls.
                while (child && !dynamic_cast<AM_View_EditMenus*>(child))
                    child = child->getNextSiblingControl();
                if (child)
                {
                    char childName[kNameCapacity];
                    AM_STD::sprintv(childName, sizeof childName, "*i*Comp_LayerSelector%d", k);
                    child->setName(childName);
                    if (AM_ViewControl* next = child->getNextSiblingControl())
                    {
                        AM_STD::sprintv(childName, sizeof childName, "*i*CompLayer_Eye%d", k);
                        next->setName(childName);
                    }
                    else
                        AM_STD::debugPrint("can't set up next of %s", child->getName());
                }
                else if (AM_ViewControl* other = pane->getFirstChildControl())
                {
                    const AM_ControlTypeRecord* type = other->getTypeRecord();
                    AM_STD::debugPrint("getControlTypeInfo says %s", type ? type->name : "");
                }
                else
                    AM_STD::debugPrint("it's NULL");
            }
        }
        // Field names count from 1 and layers from 0: *i*Comp_LayerSelector3 is bound to layer 2.
        // This runs for existing panes as well as new ones.
        if (AM_View_EditMenus* selector = field("*i*Comp_LayerSelector%d", k, 0))
            selector->bindLayer(this, k - 1);
        if (AM_View_EditMenus* eye = field("*i*CompLayer_Eye%d", k, 0))
        {
            Layer& l = layers[k - 1];
            l.hidden = l.hidden ? 1 : 0; // the eye shows and toggles 0 and 1
            eye->bindValue(this, nullptr, &l.hidden, kEyeKeywords, 0, 1);
        }
    }
    Layer& current = layers[currentLayer & 31];
    current.name[sizeof current.name - 1] = '\0';
    if (AM_View_EditMenus* f = field("*i*CompLayerName", 0, 0))
        f->bindText(this, current.name, static_cast<int>(sizeof current.name), nullptr);
    // The keyword list ends at 9, so the range does too; value 10, "colour", exists only in the
    // script's list kBlendModes.
    if (AM_View_EditMenus* f = field("*i*CompLayerBlend", 0, 0))
        f->bindValue(this, "TransferMode", &current.blendMode, kBlendKeywords, 0, 9);
    if (AM_View_EditMenus* f = field("*i*CompLayerAlpha", 0, 0))
        f->bindValue(this, "Alpha", &current.opacity, nullptr, 0, 100);
    if (AM_View_EditMenus* f = field("*i*CompLayerMask", 0, 0))
        f->bindValue(this, "Mask", &current.maskMode, kMaskKeywords, 0, 5);
    for (int d = 1; d <= kEffectSlots; ++d)
    {
        if (AM_View_EditMenus* f = field("*i*CompFX%d", d, 0))
            f->bindValue(this, "FX", &current.effectType[d - 1], effectKeywords, 0, kEffectKinds - 1);
        // effectType is used as an index into kEffects, so it is clamped first. The declared
        // parameter count is clamped likewise, to stay inside effectParameter.
        const int type = std::clamp(static_cast<int>(current.effectType[d - 1]), 0, kEffectKinds - 1);
        const int declared = std::clamp(static_cast<int>(kEffects[type].parameterCount), 0, kEffectParameters);
        for (int p = 1; p <= kEffectParameters; ++p)
        {
            const bool used = p <= declared;
            // One byte longer than the name field and zeroed, so a parameter name that fills its
            // whole field still ends in a terminator.
            char parameterName[sizeof kEffects[0].parameterNames[0] + 1] = {};
            if (used)
                std::memcpy(parameterName, kEffects[type].parameterNames[p - 1], sizeof kEffects[0].parameterNames[0]);
            // *i*CompFX2_P3 edits effectParameter[1][2]. A parameter the effect does not use keeps
            // its old binding and is just hidden.
            if (AM_View_EditMenus* f = field("*i*CompFX%d_P%d", d, p))
            {
                if (used)
                    f->bindValue(this, parameterName, &current.effectParameter[d - 1][p - 1], nullptr, 0, 100);
                showEffectField(f, used);
            }
            char labelName[kNameCapacity];
            AM_STD::sprintv(labelName, sizeof labelName, "*Label_FX%d_%d", d, p);
            if (auto* label = dynamic_cast<AM_ViewControl*>(root->findByName(labelName)))
            {
                if (auto* text = dynamic_cast<AM_LabelText*>(label); text && used)
                    text->setText(parameterName);
                showEffectField(label, used);
            }
        }
    }
}

// Ignores the name it is given; the layer keeps the one it already has. With one layer in use,
// numLayers becomes 2 and layer 1 is selected. At kMaxLayers the call does nothing.
void AM_CompositeView::addLayer(const char*)
{
    if (numLayers >= kMaxLayers)
        return;
    ++numLayers;
    selectLayer(numLayers - 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Composition

void AM_CompositeView::recompose()
{
    // Builds the picture from layer 0 upwards, so later layers lie on top of earlier ones.
    if (!picture)
        return;
    // Each buffer shows the view's bounds: origin at their top-left corner, the whole buffer as clip.
    picture->setOrigin(-bounds.x, -bounds.y);
    picture->clear();
    picture->beginPaint();
    if (maskBuffer)
    {
        // Cleared once per run and not once per layer, because the mask left by one layer is what
        // the next ones are masked with.
        maskBuffer->setOrigin(-bounds.x, -bounds.y);
        maskBuffer->clear();
        maskBuffer->beginPaint();
    }
    // Without a complete set of buffers the picture stays cleared, so the view shows nothing
    // rather than an old state.
    if (!layerBuffer || !scratch || !maskBuffer)
        return;
    for (int i = 0; i < numLayers && i < kMaxLayers; ++i)
    {
        // A hidden layer leaves no mask either; the layers above then use the mask of the last
        // visible layer that set one.
        if (layers[i].hidden)
            continue;
        // The two work buffers are wiped for each layer, or the content of the layer below would
        // be composed a second time.
        for (AM_Context* c : {layerBuffer.get(), scratch.get()})
        {
            c->setOrigin(-bounds.x, -bounds.y);
            c->clear();
            c->beginPaint();
        }
        composeLayer(i);
    }
}

// The order of steps decides the result: draw the children, apply the intersect or cut out mask,
// run the effects, apply opacity and the other masks, save the new mask, blend into the picture.
void AM_CompositeView::composeLayer(int index)
{
    if (index < 0 || index >= kMaxLayers || !picture || !layerBuffer || !maskBuffer)
        return;
    Layer& l = layers[index];
    // Full transparency ends the work before the mask is touched, so the mask of the layers below
    // stays in force.
    if (l.opacity == 0)
        return;
    // Percent to factor: 50 gives 0.5, and values above 100 are held at 1.
    const float x = std::min(static_cast<float>(l.opacity) * 0.01f, 1.0f);
    const int m = l.maskMode;
    // A child can be on several layers. With mask 6 (bits 1 and 2) it is drawn for layer 1 and
    // again for layer 2.
    for (AM_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
        if (child->getLayerMask() & (1u << index))
            child->drawAll(layerBuffer.get(), false);
    // These two modes mask before the effects, so an effect works on the cut shape. Masked and
    // behind are applied after the effects, so the effect's result is cut as well.
    if (m == kMaskIntersect)
        layerBuffer->applyAlphaMask(maskBuffer.get(), x, false);
    else if (m == kMaskCutOut)
        layerBuffer->applyAlphaMask(maskBuffer.get(), x, true);
    applyLayerEffects(index);
    // Opacity 40 in normal mode gives x = 0.4 and a plain fade. Masked and behind pass x along
    // with the mask instead of fading separately. Layer 0 has nothing beneath it to supply a mask,
    // so there these two modes only fade.
    if ((l.opacity != 100 || m > 0) && x >= 0.0f)
    {
        if ((m == kMaskNormal || index == 0) && x < 1.0f)
            layerBuffer->fade(x);
        else if (index > 0 && m == kMaskMasked)
            layerBuffer->applyAlphaMask(maskBuffer.get(), x, false);
        else if (index > 0 && m == kMaskBehind)
            layerBuffer->applyAlphaMask(maskBuffer.get(), x, true);
    }
    // The other modes leave the mask as it is, so several layers in a row can share one: with
    // layer 0 normal and layers 1 and 2 masked, both are cut by layer 0. The copy is taken after
    // effects and fading, so both shape the mask.
    if (m == kMaskNormal || m == kMaskOnly)
        maskBuffer->copyAlphaAsGrey(layerBuffer.get());
    // A mask only layer has done its work with the copy above and never appears in the picture
    // itself.
    if (m != kMaskOnly)
        layerBuffer->drawInto(picture.get(), bounds, internalMode(picture.get(), l.blendMode));
}

// ---------------------------------------------------------------------------------------------------------------
// The published graphic

void AM_CompositeView::attachCompositeGraphic()
{
    // Looks for a graphic of this name first, so a view and the controls using its graphic can be
    // created in either order. If nothing is found, or the graphic found is of another kind, the
    // cast gives null and a new one is created and registered. Creating needs a view manager;
    // without one the view stays unattached.
    if (!compositeGraphic)
    {
        auto* manager = viewMan;
        AM_Graphic* registered = services()->findGraphic(compositeGraphicName);
        compositeGraphic = dynamic_cast<AM_CompositeGraphic*>(registered);
        if (!compositeGraphic)
        {
            if (!manager)
                return;
            compositeGraphic = new AM_CompositeGraphic(manager, 0);
            manager->registerGraphic(compositeGraphic);
        }
    }
    // Runs for a graphic that is already attached too, which is how a new name or size reaches it.
    compositeGraphic->setName(compositeGraphicName);
    compositeGraphic->setSourceView(this, forgetGraphic);
    compositeGraphic->setWidth(bounds.width);
    compositeGraphic->setHeight(bounds.height);
}

void AM_CompositeView::detachCompositeGraphic()
{
    // Drops the pointer without touching the graphic. From then on the menu offers adding one
    // again, and timerTick sends nothing.
    compositeGraphic = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Script

void AM_CompositeView::writeControl(FILE* file)
{
    // The base class writes its part first; the layer properties follow, gathered in one string
    // and written in a single call. The id of each property is the layer index, which setProperty
    // uses to find the layer again.
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    std::string text;
    auto put = [&](const char* property, int id, const char* value) {
        AM_ScriptWriter::addProperty(text, name, property, id, value);
    };
    auto putInt = [&](const char* property, int id, int value) {
        AM_ScriptWriter::addProperty(text, name, property, id, std::to_string(value).c_str());
    };
    for (int i = 0; i < numLayers && i < kMaxLayers; ++i)
    {
        const Layer& l = layers[i];
        // The name is written for each layer in use, even an unchanged one, because reading this
        // line is what raises numLayers.
        put("layer", i, AM_ControlText::boundedText(l.name).c_str());
        // Value 0 is the default and is left out. The upper bound keeps a value outside the list
        // from being used as an index; the mask mode below is handled the same way.
        if (l.blendMode > 0 && l.blendMode <= 10)
            put("BlendMode", i, kBlendModes[l.blendMode]);
        if (l.maskMode > 0 && l.maskMode <= 5)
            put("MaskMode", i, kMaskModes[l.maskMode]);
        for (int s = 0; s < kEffectSlots; ++s)
        {
            if (l.effectType[s] <= 0 || l.effectType[s] >= kEffectKinds)
                continue;
            char property[32];
            // Slots count from 0 and parameters from 1 in the property names, so the first
            // parameter of the first slot is FX_0_param_1. setProperty takes the names apart by
            // the same rule.
            AM_STD::sprintv(property, sizeof property, "FX_%d_type", s);
            put(property, i, kEffects[l.effectType[s]].name);
            for (int p = 0; p < kEffectParameters; ++p)
            {
                AM_STD::sprintv(property, sizeof property, "FX_%d_param_%d", s, p + 1);
                putInt(property, i, l.effectParameter[s][p]);
            }
        }
        if (l.rayDepth)
            putInt("rayDepth", i, l.rayDepth);
        if (l.oversampling)
            putInt("oversampling", i, l.oversampling);
        // Only switches that are on are written. The reader turns a switch on whatever the value
        // says, so writing "NO" for the others would turn them on.
        for (int e = 0; e < 6; ++e)
            if (l.enable[e])
                put(kEnableNames[e], i, "YES");
    }
    // Written only while a graphic is attached, since reading this property attaches one.
    if (compositeGraphic)
        put("CompositeGraphic", 0, AM_ControlText::boundedText(compositeGraphicName).c_str());
    std::fputs(text.c_str(), file);
}

void AM_CompositeView::setProperty(const char* propertyName, int id, const char* valueText)
{
    // The base class gets to see each property first, including those handled below.
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText)
        return;
    // Belongs to the whole view, so it is handled before the id is checked as a layer index.
    if (std::strcmp(propertyName, "CompositeGraphic") == 0)
    {
        copyName(compositeGraphicName, valueText);
        attachCompositeGraphic();
        return;
    }
    if (id < 0 || id >= kMaxLayers)
        return;
    Layer& l = layers[id];
    if (std::strcmp(propertyName, "layer") == 0)
    {
        copyName(l.name, valueText);
        // Naming layer 3 while one layer is in use raises numLayers to 4; layers 1 and 2 keep
        // their default names. The other properties do not raise the count, they only store their
        // value.
        if (id >= numLayers)
            numLayers = static_cast<uint8_t>(id + 1);
    }
    else if (std::strcmp(propertyName, "BlendMode") == 0)
    {
        // An unknown word gives -1 and the first entry gives 0; both leave the layer's mode
        // unchanged.
        if (const int k = indexIn(kBlendModes, valueText); k > 0)
            l.blendMode = k;
    }
    else if (std::strcmp(propertyName, "MaskMode") == 0)
    {
        if (const int k = indexIn(kMaskModes, valueText); k > 0)
            l.maskMode = k;
    }
    else if (std::strcmp(propertyName, "rayDepth") == 0)
    {
        if (const int v = readInt(valueText); v > 0)
            l.rayDepth = v;
    }
    else if (std::strcmp(propertyName, "oversampling") == 0)
    {
        if (const int v = readInt(valueText); v > 0)
            l.oversampling = v;
    }
    else if (const int e = indexIn(kEnableNames, propertyName); e >= 0)
        l.enable[e] = 1;
    else
    {
        int slot = -1;
        int parameter = -1;
        char rest[16] = {};
        // The checks run from left to right and stop at the first mismatch, so a short name is
        // never read past its terminator. FX_2_param_3 gives slot 2, rest "param_3" and parameter
        // index 2. The digits 0 to 3 here and 1 to 4 below are fixed, while writeControl loops up
        // to kEffectSlots and kEffectParameters, so a change to those constants needs a change
        // here too.
        if (std::strncmp(propertyName, "FX_", 3) != 0 || propertyName[3] < '0' || propertyName[3] > '3' ||
            propertyName[4] != '_')
            return;
        slot = propertyName[3] - '0';
        std::strncpy(rest, propertyName + 5, sizeof rest - 1);
        if (std::strcmp(rest, "type") == 0)
        {
            // Starts at 1 because entry 0 is never written. A name that matches no effect leaves
            // the slot as it was.
            for (int k = 1; k < kEffectKinds; ++k)
                if (std::strcmp(kEffects[k].name, valueText) == 0)
                    l.effectType[slot] = k;
            return;
        }
        if (std::strncmp(rest, "param_", 6) == 0 && rest[6] >= '1' && rest[6] <= '4' && rest[7] == '\0')
        {
            parameter = rest[6] - '1';
            if (const int v = readInt(valueText); v > 0)
                l.effectParameter[slot][parameter] = v;
        }
    }
}
