/*
 * Lays noise over the offscreen buffer of the parent control as one step of the paint walk. When
 * the effect kit's gate opens for the clip and the effect bounds, painting fetches the parent's
 * buffer and hands it to the noise renderer with limited settings; the base class walk then
 * carries on with the context it was given. The noise goes to the parent's buffer and not to the
 * passed context, so a parent without a buffer gets none.
 */
#include "gui/controls/AM_View_PNoise.h"

#include "gui/controls/AM_EffectControlKit.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Noise.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>

namespace
{
const AM_ViewControl::SlotName kColourSlots[] = {"NoiseGradient"};
} // namespace

AM_ControlTypeRecord AM_View_PNoise::typeRecord = {"PNoise", 128.0f, 32.0f, 0, AM_View_PNoise::create, nullptr, 0};

AM_ViewControl* AM_View_PNoise::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_PNoise(viewMan, bounds);
}

AM_View_PNoise::AM_View_PNoise(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "PNoise %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // The image filter flag is read outside this class: a pane counts the children that carry it
    // and draws live once the last of them has painted.
    setup(AM_ObjectFlag_ImageFilter, 0, nullptr, 0, nullptr, 1, kColourSlots, 0, nullptr, false);
}

AM_Rect AM_View_PNoise::getEffectBounds() const
{
    const AM_ViewControl* parent = getParentControl();
    return parentBounds && parent ? parent->getBounds() : bounds;
}

void AM_View_PNoise::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks,
                               bool withSiblings)
{
    if (AM_EffectKit::gateOpen(*this, clip, getEffectBounds()))
        if (AM_ViewControl* parent = getParentControl())
            if (AM_Context* target = parent->getOffScreenContext())
                applyNoise(target);
    AM_ViewControl::paintTree(context, clip, drawSelf, hooks, withSiblings);
}

void AM_View_PNoise::applyNoise(AM_Context* target)
{
    if (!target || !target->getPixels())
    {
        AM_STD::debugPrint("Perlin on NULL");
        return;
    }
    AM_STD::debugPrint("start perlin");
    using AM_EffectKit::limited;
    // The fields are public and can be set without passing the property table's ranges, so each
    // value is limited again here, just before use.
    const int n = std::clamp(octaves, 0, AM_Noise::kMaxOctaves);
    const float a = limited(alpha, 0.0f, 9.0f);
    const float b = limited(beta, 0.0f, 9.0f);
    const float zx = limited(zoomX, 0.0f, 100.0f);
    const float zy = limited(zoomY, 0.0f, 100.0f);
    if (const AM_Colour* gradient = getColour(kColourNoiseGradient))
        AM_Noise::renderPerlinNoiseGradient(target, zx, zy, a, b, n, gradient);
    else
        AM_Noise::renderPerlinNoise(target, zx, zy, a, b, n);
    AM_STD::debugPrint("finish perlin");
}

int AM_View_PNoise::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    // The base class fills the first n entries and these six follow, so the array needs room for n
    // + 6. The entries point at the fields themselves, so the control must outlive them.
    const int n = AM_ViewControl::describeProperties(entries);
    AM_PropertyDesc* e = entries + n;
    e[0] = {AM_PropertyKind_Integer, "Octaves", nullptr, &octaves, 1.0f, 9.0f, 8.0f, 1.0f};
    e[1] = {AM_PropertyKind_Float, "Alpha", nullptr, &alpha, 0.0f, 9.0f, 2.0f, 0.1f};
    e[2] = {AM_PropertyKind_Float, "Beta", nullptr, &beta, 0.0f, 9.0f, 2.0f, 0.1f};
    e[3] = {AM_PropertyKind_Float, "zoomX", nullptr, &zoomX, 0.0f, 100.0f, 1.0f, 0.1f};
    e[4] = {AM_PropertyKind_Float, "zoomY", nullptr, &zoomY, 0.0f, 100.0f, 1.0f, 0.1f};
    e[5] = {AM_PropertyKind_Bool, "ParentBounds", nullptr, &parentBounds, 0.0f, 1.0f, 1.0f, 1.0f};
    return n + 6;
}
