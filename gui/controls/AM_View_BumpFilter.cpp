/*
 * Gives the picture in the parent's offscreen buffer a raised look by treating its alpha channel
 * as a height map. paintTree() finds that buffer and runs applyBump() on it before the normal
 * painting continues. For each pixel, applyBump() derives a surface normal from the 3 x 3
 * neighbourhood, compares it with a light from the upper left, and blends the pixel towards white
 * or black. The result goes back into the same buffer, so the scan order is part of the effect.
 */
#include "gui/controls/AM_View_BumpFilter.h"

#include "gui/controls/AM_EffectControlKit.h"
#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
struct Vec3
{
    float x, y, z;
};

Vec3 minus(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 normalised(const Vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// The eight triangles of the 3 x 3 neighbourhood (index = 3 x row + column).
const int kTriangles[8][3] = {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2}, {3, 6, 7}, {3, 7, 4}, {4, 7, 8}, {4, 8, 5}};

// Expects v of 0 or more, as both callers ensure; only the upper end is limited, and 0.5 gives
// 127.
int opacityByte(float v)
{
    return static_cast<int>(std::min(1.0f, v) * 255.0f);
}
} // namespace

AM_ControlTypeRecord AM_View_BumpFilter::typeRecord = {"BumpFilter", 128.0f, 32.0f, 0, AM_View_BumpFilter::create,
                                                       nullptr, 0};

AM_ViewControl* AM_View_BumpFilter::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_BumpFilter(viewMan, bounds);
}

AM_View_BumpFilter::AM_View_BumpFilter(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Bump %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(AM_ObjectFlag_ImageFilter, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
}

AM_Rect AM_View_BumpFilter::getEffectBounds() const
{
    return AM_EffectKit::parentBounds(*this);
}

void AM_View_BumpFilter::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks,
                                   bool withSiblings)
{
    // Without an open gate, a parent or its offscreen buffer the bump is left out, but painting
    // goes on. The bump runs before the base call, so whatever that call paints is not part of its
    // input.
    if (AM_EffectKit::gateOpen(*this, clip, getEffectBounds()))
        if (AM_ViewControl* parent = getParentControl())
            if (AM_Context* target = parent->getOffScreenContext())
                applyBump(target);
    AM_ViewControl::paintTree(context, clip, drawSelf, hooks, withSiblings);
}

void AM_View_BumpFilter::applyBump(AM_Context* target)
{
    if (!target || !target->getPixels())
    {
        AM_STD::debugPrint("Bump on NULL");
        return;
    }
    AM_STD::debugPrint("start bump");
    const float up = AM_EffectKit::limited(highLight, 0.0f, 10.0f);
    const float down = AM_EffectKit::limited(shade, 0.0f, 10.0f);
    const float k = 1.0f / std::sqrt(2.0f);
    // Points towards the light at the upper left, as y grows downwards. With z = 0 a flat area
    // gives d = 0 and is neither lightened nor darkened.
    const Vec3 light = {-k, -k, 0.0f};
    const int w = target->getBufferWidth();
    const int h = target->getBufferHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Neighbours are read in place: those above and to the left already hold their new values.
            Vec3 p[9];
            uint8_t px[4];
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                {
                    // At the borders this asks for positions -1, w and h, so it relies on
                    // getPixel() accepting coordinates outside the buffer.
                    target->getPixel(px, x + column - 1, y + row - 1);
                    p[3 * row + column] = {static_cast<float>(column - 1), static_cast<float>(row - 1),
                                           static_cast<float>(px[3]) / 255.0f};
                }
            Vec3 sum = {0.0f, 0.0f, 0.0f};
            for (const auto& t : kTriangles)
            {
                const Vec3 a = minus(p[t[0]], p[t[1]]);
                const Vec3 b = minus(p[t[1]], p[t[2]]);
                const Vec3 c = cross(a, b);
                // Negated so that the normals point up, given the corner order in kTriangles.
                // Normalising each one first gives all eight triangles equal weight.
                const Vec3 n = normalised({-c.x, -c.y, -c.z});
                sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
            }
            const Vec3 normal = normalised(sum);
            // Positive where alpha rises to the right or downwards, that is on left and upper
            // edges. A rise of 0.5 per pixel to the right gives about 0.32; with highLight 1 that
            // makes c = 80.
            const float d = normal.x * light.x + normal.y * light.y + normal.z * light.z;
            uint8_t bytes[4];
            target->getPixel(bytes, x, y);
            if (d >= 0.0f)
            {
                const int c = opacityByte(d * up);
                // Lays white of opacity c over all four channels: 100 with c = 127 becomes 127 +
                // 50 = 177. Adding 255 before the shift returns the byte unchanged for c = 0, and
                // the sum cannot exceed 255.
                for (uint8_t& b : bytes)
                    b = static_cast<uint8_t>(c + ((b * (255 - c) + 255) >> 8));
            }
            else
            {
                const int c = opacityByte(-d * down);
                // Black adds nothing to the colours, so they only shrink, while alpha below still
                // gains c as in the white case.
                for (int i = 0; i < 3; ++i)
                    bytes[i] = static_cast<uint8_t>((bytes[i] * (255 - c) + 255) >> 8);
                bytes[3] = static_cast<uint8_t>(c + ((bytes[3] * (255 - c) + 255) >> 8));
            }
            target->setPixel(x, y,
                             static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        }
    AM_STD::debugPrint("finish bump");
}

int AM_View_BumpFilter::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    const int n = AM_ViewControl::describeProperties(entries);
    // The ranges match the limits in applyBump(); the array needs two free entries after the base
    // class's.
    entries[n] = {AM_PropertyKind_Float, "highLight", nullptr, &highLight, 0.0f, 10.0f, 0.5f, 0.01f};
    entries[n + 1] = {AM_PropertyKind_Float, "shade", nullptr, &shade, 0.0f, 10.0f, 0.5f, 0.01f};
    return n + 2;
}
