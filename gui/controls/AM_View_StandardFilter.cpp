/*
 * Applies a chain of image adjustments to pixels that are already in the target buffer. paintTree
 * runs applyFilter before it hands over to the base class, and that order decides what gets
 * filtered. The settings are public fields exposed by address through describeProperties, so
 * applyFilter limits each number again when it uses it. A setting at its neutral value skips its
 * stage.
 */
#include "gui/controls/AM_View_StandardFilter.h"

#include "gui/controls/AM_EffectControlKit.h"
#include "gui/render/AM_Blend.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

namespace
{
const AM_ViewControl::SlotName kColourSlots[] = {"Overlay"};
// The position of a name is the blendMode number, 0 to 10, so the order must not change. Index 4
// is the field's initial "overlay".
const char kBlendModes[][AM_PropertyDesc::kKeywordSize] = {
    "selected", "normal", "multiply",   "screen",     "overlay", "darken", "lighten",
    "colourdodge", "colourburn", "difference", "colour", ""};
} // namespace

AM_ControlTypeRecord AM_View_StandardFilter::typeRecord = {
    "StandardFilter", 128.0f, 32.0f, 0, AM_View_StandardFilter::create, nullptr, 0};

AM_ViewControl* AM_View_StandardFilter::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_StandardFilter(viewMan, bounds);
}

AM_View_StandardFilter::AM_View_StandardFilter(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Standard Filter %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(AM_ObjectFlag_ImageFilter, 0, nullptr, 0, nullptr, 1, kColourSlots, 0, nullptr, false);
}

AM_Rect AM_View_StandardFilter::getEffectBounds() const
{
    return AM_EffectKit::parentBounds(*this);
}

// The gate is tested against the parent's rectangle, since that is the area affected, not the
// filter's own bounds. Painting continues through the base class whether or not the filter ran.
void AM_View_StandardFilter::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks,
                                       bool withSiblings)
{
    if (AM_EffectKit::gateOpen(*this, clip, getEffectBounds()))
        if (AM_Context* target = AM_EffectKit::targetContext(*this, context))
            applyFilter(target);
    AM_ViewControl::paintTree(context, clip, drawSelf, hooks, withSiblings);
}

// Each stage works on the result of the one before, so reordering them changes the picture. The
// check for pixels matters even after paintTree's own null test, because a context can exist
// without a buffer.
void AM_View_StandardFilter::applyFilter(AM_Context* target)
{
    if (!target || !target->getPixels())
    {
        AM_STD::debugPrint("Standard on NULL");
        return;
    }
    AM_STD::debugPrint("start standard");
    using AM_EffectKit::limited;
    if (brightness != 0.0f || contrast != 0.0f)
        target->brightnessContrast(limited(brightness, -1.0f, 1.0f), limited(contrast, -1.0f, 1.0f));
    if (gammaValue != 1.0f)
        target->gamma(limited(gammaValue, 0.0f, 2.0f));
    // Here 1 is the neutral value, not 0, and smaller values also mean no blur.
    if (gauss > 1.0f)
        target->gaussianBlur(limited(gauss, 1.0f, 10.0f));
    if (noise > 0.0f)
        target->addNoise(limited(noise, 0.0f, 1.0f), bounds.y * 1000.0f + bounds.x);
    if (hue != 0.0f || saturation != 0.0f || value != 0.0f)
        target->adjustHsv(limited(hue, -1.0f, 1.0f) * 360.0f, limited(saturation, -1.0f, 1.0f) + 1.0f,
                          limited(value, -1.0f, 1.0f) + 1.0f);
    if (const AM_Colour* overlay = getColour(kColourOverlay))
    {
        const AM_Rect p = AM_EffectKit::parentBounds(*this);
        // Four x, y pairs running around the parent's rectangle, which confines the overlay to it.
        const float corners[8] = {p.x, p.y, p.x + p.width, p.y, p.x + p.width, p.y + p.height, p.x, p.y + p.height};
        // The target is shared with whatever is painted next, so its blend mode is put back after
        // the fill.
        const int saved = target->getBlendMode();
        target->setBlendMode(blendMode >= 0 && blendMode <= 10 ? blendMode : AM_Blend_Overlay);
        target->fillPolygonSoftware(corners, 4, overlay);
        target->setBlendMode(saved);
    }
    if (alpha < 1.0f)
        target->fade(limited(alpha, 0.0f, 1.0f));
    AM_STD::debugPrint("finish standard");
}

// The array needs room for the base class's entries plus ten. The entries point into this object
// and must not be used after it is gone.
int AM_View_StandardFilter::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    const int n = AM_ViewControl::describeProperties(entries);
    AM_PropertyDesc* e = entries + n;
    e[0] = {AM_PropertyKind_Float, "alpha", nullptr, &alpha, 0.0f, 1.0f, 1.0f, 0.01f};
    e[1] = {AM_PropertyKind_Float, "brightness", nullptr, &brightness, -1.0f, 1.0f, 0.0f, 0.01f};
    e[2] = {AM_PropertyKind_Float, "contrast", nullptr, &contrast, -1.0f, 1.0f, 0.0f, 0.01f};
    e[3] = {AM_PropertyKind_Float, "gamma", nullptr, &gammaValue, 0.0f, 2.0f, 1.0f, 0.01f};
    e[4] = {AM_PropertyKind_Float, "noise", nullptr, &noise, 0.0f, 1.0f, 0.0f, 0.01f};
    e[5] = {AM_PropertyKind_Float, "gauss", nullptr, &gauss, 1.0f, 10.0f, 1.0f, 0.05f};
    e[6] = {AM_PropertyKind_Float, "hue", nullptr, &hue, -1.0f, 1.0f, 0.0f, 0.01f};
    e[7] = {AM_PropertyKind_Float, "saturation", nullptr, &saturation, -1.0f, 1.0f, 0.0f, 0.01f};
    e[8] = {AM_PropertyKind_Float, "value", nullptr, &value, -1.0f, 1.0f, 0.0f, 0.01f};
    e[9] = {AM_PropertyKind_Integer, "Colour BlendMode", kBlendModes, &blendMode, 0.0f, 10.0f, 0.0f, 1.0f};
    return n + 10;
}
