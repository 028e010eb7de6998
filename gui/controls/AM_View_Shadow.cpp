/*
 * Adds an edge highlight, an edge shade and a drop shadow to the pixels already in an off-screen
 * buffer, all derived from the buffer's alpha channel. paintTree runs the effect first and then
 * the normal painting. paintShadow works in three optional stages that share one mask buffer, each
 * refilling it before use: highlight and shade through smearMask, the drop shadow through a
 * shifted alpha copy and blurMask. The order of the stages matters, since each reads the pixels
 * and alpha left by the one before.
 */
#include "gui/controls/AM_View_Shadow.h"

#include "gui/AM_ViewControlHost.h"
#include "gui/controls/AM_EffectControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
const AM_ViewControl::SlotName kColourSlots[] = {"Highlight"};

// Puts byte 0 in the lowest bits whatever the machine's byte order: 11 22 33 44 (hex) becomes
// 0x44332211. Byte 3 is the one used as alpha below.
uint32_t packed(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
} // namespace

AM_ControlTypeRecord AM_View_Shadow::typeRecord = {"Shadow", 128.0f, 32.0f, 0, AM_View_Shadow::create, nullptr, 0};

AM_ViewControl* AM_View_Shadow::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Shadow(viewMan, bounds);
}

AM_View_Shadow::AM_View_Shadow(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Shadow %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(AM_ObjectFlag_ImageFilter, 0, nullptr, 0, nullptr, 1, kColourSlots, 0, nullptr, false);
}

AM_Rect AM_View_Shadow::getEffectBounds() const
{
    // Without a parent the control's own bounds are used even when parentBounds is set.
    const AM_ViewControl* parent = getParentControl();
    return parentBounds && parent ? parent->getBounds() : bounds;
}

void AM_View_Shadow::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks,
                               bool withSiblings)
{
    // Both the gate and the target context must be there for the effect to run; otherwise it is
    // skipped without a message.
    if (AM_EffectKit::gateOpen(*this, clip, AM_EffectKit::parentBounds(*this)))
        if (AM_Context* target = AM_EffectKit::targetContext(*this, context))
            paintShadow(target, clip);
    // Called whether or not the effect ran, so a closed gate does not stop the rest of the tree
    // from being painted.
    AM_ViewControl::paintTree(context, clip, drawSelf, hooks, withSiblings);
}

void AM_View_Shadow::smearLine(uint8_t* first, int count, long stride, float rise, float fall)
{
    float s = 0.0f;
    uint8_t* p = first;
    for (int i = 0; i < count; ++i, p += stride)
    {
        const float v = static_cast<float>(*p);
        s = s + (v - s) * (v >= s ? rise : fall);
        // Transparent pixels restart the follower and stay 0, so each shape separated by a gap
        // gets an edge of its own.
        if (*p == 0)
            s = 0.0f;
        *p = static_cast<uint8_t>(std::clamp(s, 0.0f, 255.0f));
    }
}

void AM_View_Shadow::smearMask(AM_Context* target, int, int, float turns)
{
    if (!target || !mask)
        return;
    // The smaller of both sizes keeps reads inside the target and writes inside the mask.
    const int w = std::min(maskWidth, target->getBufferWidth());
    const int h = std::min(maskHeight, target->getBufferHeight());
    uint8_t px[4];
    // The mask is taken afresh from the target's alpha, because an earlier stage has overwritten
    // it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[static_cast<size_t>(y) * maskWidth + x] = target->getPixel(px, x, y)[3];
    const float b = turns * 3.1415927f * 2.0f;
    // The factor 2, together with the limit to 1 below, gives an axis full strength once its sine
    // or cosine reaches 0.5. At 0.125 turns both values are about 1.41, so both axes count fully.
    const float gh = 2.0f * std::sin(b);
    const float gv = 2.0f * std::cos(b);
    AM_STD::debugPrint("h/v %f %f", static_cast<double>(gh), static_cast<double>(gv));
    const float d = AM_EffectKit::limited(depth, 0.0f, 1.0f);
    const float soft = AM_EffectKit::limited(softness, 0.0f, 1.0f);
    const long rowStride = maskWidth;
    if (gh != 0.0f)
    {
        // Both branches compute 1 - min(|gh|, 1) * d. With depth 0.5 at full strength rise is 0.5,
        // and softness 0.5 makes fall 0.25; a depth of 0 gives rise 1, which follows rising alpha
        // at once.
        const float rise = gh > 0.0f ? 1.0f - std::min(gh, 1.0f) * d : 1.0f + std::max(gh, -1.0f) * d;
        for (int y = 0; y < h; ++y)
        {
            uint8_t* row = mask.get() + static_cast<size_t>(y) * maskWidth;
            // The sign selects the side: positive runs from the left and lowers the mask at left
            // edges, negative starts at the last pixel and lowers it at right edges.
            if (gh > 0.0f)
                smearLine(row, w, 1, rise, rise * soft);
            else if (w > 0)
                smearLine(row + w - 1, w, -1, rise, rise * soft);
        }
    }
    // Works on the result of the horizontal pass, so corners facing both directions are lowered
    // twice. Positive runs from the top down.
    if (gv != 0.0f)
    {
        const float rise = gv > 0.0f ? 1.0f - std::min(gv, 1.0f) * d : 1.0f + std::max(gv, -1.0f) * d;
        for (int x = 0; x < w; ++x)
        {
            if (gv > 0.0f)
                smearLine(mask.get() + x, h, rowStride, rise, rise * soft);
            else if (h > 0)
                smearLine(mask.get() + static_cast<size_t>(h - 1) * maskWidth + x, h, -rowStride, rise, rise * soft);
        }
    }
}

// Smooths the mask with a one-pole filter run in both directions along rows and then columns, so
// the trail of one pass is balanced by its opposite. With a = 1 nothing is blurred; with a = 0 the
// mask becomes empty. The gain acts in all four passes: 0.8 turns a solid 255 into 204, 163, 130
// and finally 104.
void AM_View_Shadow::blurMask(float a, float gain)
{
    if (!mask)
        return;
    auto pass = [&](uint8_t* first, int count, long stride) {
        float s = 0.0f;
        uint8_t* p = first;
        for (int i = 0; i < count; ++i, p += stride)
        {
            // The filter state is kept without the gain; only the stored value is scaled.
            s = s + (static_cast<float>(*p) - s) * a;
            *p = static_cast<uint8_t>(std::clamp(s * gain, 0.0f, 255.0f));
        }
    };
    const int w = maskWidth;
    const int h = maskHeight;
    if (w < 1 || h < 1)
        return;
    for (int y = 0; y < h; ++y)
        pass(mask.get() + static_cast<size_t>(y) * w, w, 1);
    for (int y = 0; y < h; ++y)
        pass(mask.get() + static_cast<size_t>(y) * w + w - 1, w, -1);
    for (int x = 0; x < w; ++x)
        pass(mask.get() + x, h, w);
    for (int x = 0; x < w; ++x)
        pass(mask.get() + static_cast<size_t>(h - 1) * w + x, h, -static_cast<long>(w));
}

void AM_View_Shadow::paintShadow(AM_Context* target, const AM_Rect&)
{
    if (!target || !target->getPixels())
    {
        AM_STD::debugPrint("AM_View_Shadow::paintShadow without OffScreenContext");
        return;
    }
    const int w = target->getBufferWidth();
    const int h = target->getBufferHeight();
    // The mask is kept between paints and replaced only when the buffer size changes.
    if (!mask || w != maskWidth || h != maskHeight)
    {
        // The old mask is freed and the size zeroed before allocating. If that fails, the effect
        // is left out for this paint and the next paint tries again.
        mask.reset();
        maskWidth = maskHeight = 0;
        mask.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h]());
        if (!mask)
            return;
        maskWidth = w;
        maskHeight = h;
    }
    using AM_EffectKit::limited;
    const float direction = limited(angle, 0.0f, 360.0f);
    uint8_t px[4];
    auto maskAt = [&](int x, int y) -> uint8_t& { return mask[static_cast<size_t>(y) * maskWidth + x]; };

    if (highLight > 0.0f)
    {
        smearMask(target, 0, 0, direction / 360.0f);
        // Fixed point with 8 fraction bits: a highLight of 1 gives 255, or nearly 1.0, and the
        // maximum of 4 gives 1020.
        const int e = static_cast<int>(limited(highLight, 0.0f, 4.0f) * 255.0f);
        const AM_Colour* colour = getColour(kColourHighlight);
        // If the slot is empty, the named colour "white" is tried; if that is missing too, the
        // 255s set in c below serve as white.
        if (!colour)
            colour = services()->findColour("white");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int m = maskAt(x, y);
                // A full mask value means no edge here, so the pixel stays as it is.
                if (m >= 255)
                    continue;
                target->getPixel(px, x, y);
                // Strength grows with the mask's shortfall and the pixel's alpha, so fully
                // transparent pixels get none. For m = 127, alpha 255 and e = 255 it is 127 after
                // the first shift and 126 after the second.
                const int g = std::min(255, ((((255 - m) * px[3]) >> 8) * e) >> 8);
                uint8_t c[4] = {255, 255, 255, 255};
                if (colour)
                    colour->getRGBA8At(c, static_cast<float>(g) / 255.0f);
                // Scales colour and alpha alike by g. Adding 255 before the shift makes 255 * 255
                // come out as 255 rather than 254.
                for (uint8_t& b : c)
                    b = static_cast<uint8_t>((b * g + 255) >> 8);
                if (c[3] == 0)
                    continue;
                // Adds the two values and subtracts their product, which cannot exceed 255: 200
                // and 126 give 200 + 126 - 99 = 227. Alpha is blended in the same way.
                for (int i = 0; i < 4; ++i)
                    px[i] = static_cast<uint8_t>(px[i] + c[i] - ((px[i] * c[i] + 255) >> 8));
                target->setPixel(x, y, packed(px));
            }
    }
    if (shade > 0.0f)
    {
        // Half a turn further on lies the side opposite the highlight. The sum may exceed one
        // turn, which sine and cosine allow.
        smearMask(target, 0, 0, direction / 360.0f + 0.5f);
        const int d = static_cast<int>(limited(shade, 0.0f, 4.0f) * 255.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int m = maskAt(x, y);
                if (m >= 255)
                    continue;
                target->getPixel(px, x, y);
                const int g = std::min(255, ((((255 - m) * px[3]) >> 8) * d) >> 8);
                if (g <= 0)
                    continue;
                // Lays black of strength g over the pixel: with g = 126 a component of 200 becomes
                // 101, while alpha 255 stays 255 below.
                for (int i = 0; i < 3; ++i)
                    px[i] = static_cast<uint8_t>((px[i] * (255 - g) + 255) >> 8);
                px[3] = static_cast<uint8_t>(px[3] + g - ((g * px[3] + 255) >> 8));
                target->setPixel(x, y, packed(px));
            }
    }
    AM_STD::debugPrint("done painting Highlight %d %d", w, h);

    if (alpha > 0.0f)
    {
        const float r = direction * (1.0f / 360.0f) * 3.1415927f * 2.0f;
        const float offset = limited(distance, 0.0f, 20.0f);
        // The mask is sampled at this offset, so the shadow falls the opposite way. Angle 45 and
        // distance 3 give -2 and -2 after truncation, which moves the shadow 2 pixels right and
        // down.
        const int dx = static_cast<int>(-(std::sin(r) * offset));
        const int dy = static_cast<int>(-(std::cos(r) * offset));
        AM_STD::debugPrint("painting Shadow %d %d", dx, dy);
        // The whole mask is filled before any pixel is written; in a single loop, pixels already
        // shadowed would cast shadows themselves.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                maskAt(x, y) = target->getPixel(px, x + dx, y + dy)[3];
        // The blur amount is inverted into the filter's step, so a blur of 0 keeps the shape sharp
        // and a blur of 1 leaves no shadow.
        blurMask(1.0f - limited(blur, 0.0f, 1.0f), limited(alpha, 0.0f, 1.0f));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                target->getPixel(px, x, y);
                const int m = maskAt(x, y);
                // Only alpha is raised, by the share the pixel leaves uncovered. An opaque pixel
                // does not change, and an empty one with m = 104 gets alpha 104, so the shadow
                // shows only behind the picture.
                px[3] = static_cast<uint8_t>(px[3] + ((m * (255 - px[3]) + 255) >> 8));
                target->setPixel(x, y, packed(px));
            }
        AM_STD::debugPrint("done painting Shadow %d %d", maskWidth, maskHeight);
    }
}

// Appends to the base class's entries, so the array needs room for those plus ten more. The
// entries point straight at this control's members and must not be used after it is gone.
int AM_View_Shadow::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    const int n = AM_ViewControl::describeProperties(entries);
    AM_PropertyDesc* e = entries + n;
    // The first two numbers of the float entries match the limits applied while painting; a
    // changed range has to be changed in both places.
    e[0] = {AM_PropertyKind_Float, "angle", nullptr, &angle, 0.0f, 360.0f, 45.0f, 5.0f};
    e[1] = {AM_PropertyKind_Float, "distance", nullptr, &distance, 0.0f, 20.0f, 3.0f, 1.0f};
    e[2] = {AM_PropertyKind_Float, "blur", nullptr, &blur, 0.0f, 1.0f, 0.5f, 0.01f};
    e[3] = {AM_PropertyKind_Float, "alpha", nullptr, &alpha, 0.0f, 1.0f, 0.8f, 0.01f};
    e[4] = {AM_PropertyKind_Bool, "inside", nullptr, &inside, 0.0f, 1.0f, 1.0f, 1.0f};
    e[5] = {AM_PropertyKind_Bool, "ParentBounds", nullptr, &parentBounds, 0.0f, 1.0f, 1.0f, 1.0f};
    e[6] = {AM_PropertyKind_Float, "highLight", nullptr, &highLight, 0.0f, 4.0f, 0.0f, 0.01f};
    e[7] = {AM_PropertyKind_Float, "shade", nullptr, &shade, 0.0f, 4.0f, 0.0f, 0.01f};
    e[8] = {AM_PropertyKind_Float, "depth", nullptr, &depth, 0.0f, 1.0f, 0.5f, 0.01f};
    e[9] = {AM_PropertyKind_Float, "softness", nullptr, &softness, 0.0f, 1.0f, 0.5f, 0.01f};
    // Must equal the number of entries filled above.
    return n + 10;
}
