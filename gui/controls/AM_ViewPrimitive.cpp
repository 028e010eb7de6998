/*
 * Traces one vertical ray per pixel against a sphere, cylinder or box and writes the shaded hits
 * into the offscreen buffer. prepare() turns settings and bounds into cached colours and geometry,
 * which render(), the ray tests and shade() then share. render() calls intersect() for the hit and
 * its normal and passes both to shade(), which asks each light for its strength; the lights in
 * turn call intersect() on the other primitives to find shadows. The ray tests therefore serve two
 * callers: view rays need a normal, while shadow rays pass null for it and depend on the reported
 * point and distance.
 */
#include "gui/controls/AM_ViewPrimitive.h"

#include "gui/AM_ViewControlHost.h"
#include "gui/controls/AM_EffectControlKit.h"
#include "gui/render/AM_Colour.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>

namespace
{
const int32_t kValueTypes[] = {k_integer, k_continuous};
const AM_PortDesc kPorts[] = {{0, "Value", 2, kValueTypes}};
// Both slot lists are registered by the constructor with their counts; the colours are looked up
// by enum ColourSlot, so the order here must match it.
const AM_ViewControl::SlotName kColourSlots[] = {"Diffuse", "Specular", "Ambient", "Reflection"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Shape", "ReflectionMap"};

bool straightDown(const AM_Vec3& d)
{
    // Exact comparison works because render() passes this very vector; nearly vertical shadow rays
    // take the general path.
    return d.x == 0.0f && d.y == 0.0f && d.z == -1.0f;
}

// Where the ray crosses the plane z = level: false when it runs parallel to it (a ray lying in the plane crosses at
// its origin, parameter 0).
bool crossPlane(const AM_Vec3& origin, const AM_Vec3& direction, float level, float& t, AM_Vec3& point)
{
    // Flatter rays count as parallel, which keeps t from growing huge. From z = 1000 straight down
    // to level 10, t is 990; a negative t means the plane lies behind the origin.
    if (std::fabs(direction.z) >= 0.001f)
    {
        t = (level - origin.z) / direction.z;
        point = origin + direction * t;
        return true;
    }
    if (origin.z == level)
    {
        t = 0.0f;
        point = origin;
        return true;
    }
    return false;
}

float xyDistance(const AM_Vec3& a, const AM_Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}
} // namespace

AM_ControlTypeRecord AM_ViewPrimitive::typeRecord = {"ViewPrimitive", 128.0f, 32.0f, 23u << 8,
                                                     AM_ViewPrimitive::create, nullptr, 0};

AM_ViewControl* AM_ViewPrimitive::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_ViewPrimitive(viewMan, bounds);
}

AM_ViewPrimitive::AM_ViewPrimitive(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "ViewPrimitive %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(AM_ObjectFlag_Object3D, 1, kPorts, 0, nullptr, 4, kColourSlots, 2, kGraphicSlots, false);
}

const float* AM_ViewPrimitive::getPortValue(int, AM_ViewControl*)
{
    return nullptr;
}

bool AM_ViewPrimitive::mouseWheel(const AM_Point&, float, uint32_t)
{
    return false;
}

AM_Rect AM_ViewPrimitive::getEffectBounds() const
{
    return AM_EffectKit::parentBounds(*this);
}

// Worked out from the current settings at each call, unlike the cylinder and box sizes that
// prepare() caches. A radius of 0.5 on a control 128 wide gives 64, so the sphere just spans the
// width.
float AM_ViewPrimitive::sphereRadius() const
{
    return AM_EffectKit::limited(radius, 0.2f, 10.0f) * bounds.width;
}

void AM_ViewPrimitive::prepare()
{
    using AM_EffectKit::limited;
    // The diffuse colour has to be settled first because the three others fall back to it. It can
    // still be null when "white" is not found, which is why shade() tests its colours.
    diffuseColour = getColour(kColourDiffuse);
    if (!diffuseColour)
        diffuseColour = services()->findColour("white");
    specularColour = getColour(kColourSpecular) ? getColour(kColourSpecular) : diffuseColour;
    ambientColour = getColour(kColourAmbient) ? getColour(kColourAmbient) : diffuseColour;
    reflectionColour = getColour(kColourReflection) ? getColour(kColourReflection) : diffuseColour;
    // Squaring spreads the setting over a wide range of exponents: specular 5 gives 2 and then 4,
    // specular 100 gives 40 and then 1600.
    const float s = limited(specular, 0.0f, 100.0f) * 0.4f;
    specularExponent = s * s;
    height = limited(extrusion, 0.0f, 100.0f);
    const float w = bounds.width;
    const float h = bounds.height;
    // The centre lies in the top plane, not halfway up: cylinder and box reach from z = 0 to
    // height, while the sphere is centred on that plane.
    centre = {bounds.x + w / 2.0f, bounds.y + h / 2.0f, height};
    const float e1 = limited(extent1, 0.1f, 1.0f);
    const float e2 = limited(extent2, 0.1f, 1.0f);
    // The extents are half sizes, so 0.5 makes the box as large as the control and 1.0 twice as
    // large.
    boxMin = {centre.x - w * e1, centre.y - h * e2, 0.0f};
    boxMax = {centre.x + w * e1, centre.y + h * e2, height};
    bevelWidth = w * 0.2f * limited(bevel, 0.0f, 1.0f);
    // The radius is taken from the width alone, so the cylinder stays round on a control that is
    // not square: 0.4 on 128 gives 51.2.
    cylinderRadius = e2 * w;
    rippleDensity = limited(anisotropyDensity, 0.0f, 4.0f);
    rippleHeight = limited(anisotropyHeight, 0.0f, 2.0f);
    // Nothing in this class clears the flag again. After a change of settings or bounds, the
    // cached values stay as they were until prepare() is called from outside.
    prepared = true;
}

AM_Vec3 AM_ViewPrimitive::capNormal(const AM_Vec3& c, const AM_Vec3& point) const
{
    // The callers pass a point in the plane of c, so d is in effect a horizontal offset.
    const AM_Vec3 d = c - point;
    switch (capStyle)
    {
    case 0:
    {
        const float rd = sphereRadius();
        // The height of a spherical surface above the offset: with radius 64 and an offset of (30,
        // 40), q is 4096 - 2500 = 1596 and z about 40. The radius comes from the sphere's setting,
        // not from the cylinder or box, so their outer parts can lie beyond it and are treated as
        // flat.
        const float q = rd * rd - d.lengthSquared();
        if (q >= 0.0f)
            return AM_Vec3{d.x, d.y, std::sqrt(q)}.normalised();
        return {0.0f, 0.0f, 1.0f};
    }
    case 1:
    {
        // Rings around the centre, repeating every 2 pi / rippleDensity units. A larger
        // rippleHeight raises z and flattens them: a quarter of the way through a ring, height 2
        // gives (1, 2) before normalising, or about 0.45 sideways and 0.89 up.
        const float length = std::sqrt(d.lengthSquared());
        const float a = length * rippleDensity;
        // At the exact centre there is no direction to divide out, so the sideways parts become
        // zero.
        const float ux = length > 0.0f ? d.x / length : 0.0f;
        const float uy = length > 0.0f ? d.y / length : 0.0f;
        return AM_Vec3{ux * std::sin(a), uy * std::sin(a), (std::cos(a) + 1.0f) * rippleHeight}.normalised();
    }
    default:
        return {0.0f, 0.0f, 1.0f};
    }
}

bool AM_ViewPrimitive::intersectCylinder(const AM_Vec3& origin, const AM_Vec3& direction, AM_Vec3* normal,
                                         AM_Vec3& hit, float& distance) const
{
    const float r = cylinderRadius;
    float t = 0.0f;
    AM_Vec3 top;
    const bool crossesTop = crossPlane(origin, direction, height, t, top);
    // The case of the view rays from render(), and the only place in this test that writes the
    // normal. Other hits leave the caller's value alone, which suits shadow rays as they pass
    // null. The distance is negative inside: 20 from the axis with radius 51.2 gives -31.2.
    if (crossesTop && straightDown(direction) && xyDistance(top, centre) < r)
    {
        hit = top;
        if (normal)
            *normal = capNormal(centre, top);
        distance = std::sqrt((top - centre).lengthSquared()) - r;
        return true;
    }

    // Closest approach of the ray line to the axis (centre + ta x (0, 0, 1)).
    const AM_Vec3 w0 = origin - centre;
    const float a = direction.dot(direction);
    const float b = direction.z;
    const float dd = direction.dot(w0);
    const float ee = w0.z;
    // The squared horizontal part of the direction. It vanishes for a vertical ray, which is
    // equally far from the axis all along; tr = 0 and the origin's own height then stand in.
    const float denominator = a - b * b;
    float tr = 0.0f;
    float ta = ee;
    if (std::fabs(denominator) > 1.0e-12f)
    {
        tr = (b * ee - dd) / denominator;
        ta = (a * ee - b * dd) / denominator;
    }
    // tr is the ray parameter of the closest approach and ta its height relative to the top: 0 is
    // the top plane, -height the base.
    const AM_Vec3 p = origin + direction * tr;
    const AM_Vec3 onAxis = {centre.x, centre.y, centre.z + ta};
    const float closest = std::sqrt((p - onAxis).lengthSquared());
    const float e = closest - r;
    distance = e;

    // A practically level ray that misses the top plane can only enter through the side, so ta
    // decides whether it passes above, below or between the ends.
    if (!crossesTop)
    {
        hit = p;
        if (ta > 0.0f)
        {
            distance = std::max(closest, -ta);
            return false;
        }
        if (height + ta < 0.0f)
        {
            distance = std::max(closest, -(height + ta));
            return false;
        }
        if (e < 0.0f)
        {
            // Steps back half the chord from the closest point to where the ray enters: radius 5
            // and closest 3 give 4. This holds for a direction of unit length, as the lights pass.
            hit = p - direction * std::sqrt(r * r - closest * closest);
            return true;
        }
        return false;
    }

    float s = 0.0f;
    AM_Vec3 base;
    const bool crossesBase = crossPlane(origin, direction, 0.0f, s, base);
    const AM_Vec3 baseCentre = {centre.x, centre.y, 0.0f};
    // Entry through the top disc. When the closest approach to the axis comes before the crossing,
    // it lies above the solid, so the distance is measured in the disc instead.
    if (direction.z < 0.0f && xyDistance(top, centre) < r)
    {
        hit = top;
        if (t > tr && e != 0.0f)
            distance = std::sqrt((top - centre).lengthSquared()) - r;
        return true;
    }
    // The mirrored case: a rising ray entering through the base disc.
    if (crossesBase && direction.z > 0.0f && xyDistance(base, baseCentre) < r)
    {
        hit = base;
        if (s > tr && e != 0.0f)
            distance = std::sqrt((base - baseCentre).lengthSquared()) - r;
        return true;
    }
    const float low = std::min(t, s);
    const float high = std::max(t, s);
    // Neither end was entered, so the side counts only if the closest approach falls between the
    // two planes. The closest point is reported for a miss as well, because illuminate() shades
    // soft rims from it.
    if (crossesBase && tr > low && tr < high)
    {
        hit = p;
        return e < 0.0f;
    }
    // Beyond the 1000 that illuminate() starts from, so this miss dims nothing; hit stays
    // untouched.
    distance = 10000.0f;
    return false;
}

bool AM_ViewPrimitive::intersectBox(const AM_Vec3& origin, const AM_Vec3& direction, AM_Vec3* normal, AM_Vec3& hit,
                                    float& distance) const
{
    // For a vertical ray only x and y matter. The box reports fixed distances, 100 for a miss and
    // -100 for a hit, and a miss leaves hit alone, so near misses of a box do not soften its
    // shadow.
    if (straightDown(direction))
    {
        const float x = origin.x;
        const float y = origin.y;
        if (!(boxMin.x < x && x < boxMax.x && boxMin.y < y && y < boxMax.y))
        {
            distance = 100.0f;
            return false;
        }
        hit = {x, y, height};
        distance = -100.0f;
        if (normal)
        {
            AM_Vec3 n = capNormal(centre, hit);
            const float e = bevelWidth;
            // Within bevelWidth of an edge the slope replaces the cap normal: at the edge it
            // points straight outwards, at the inner end straight up, and at a quarter of the
            // width it is (-0.75, 0, 0.25) on the left side before normalising.
            if (e > 0.0f)
            {
                if (const float d = x - boxMin.x; d < e)
                {
                    n.x = d / e - 1.0f;
                    n.z = d / e;
                }
                if (const float d = boxMax.x - x; d < e)
                {
                    n.x = 1.0f - d / e;
                    n.z = d / e;
                }
                if (const float d = y - boxMin.y; d < e)
                {
                    n.y = d / e - 1.0f;
                    // Multiplying keeps the slope already set for x, so both combine in a corner:
                    // halfway in on both sides z is 0.5 x 0.5 = 0.25.
                    n.z *= d / e;
                }
                if (const float d = boxMax.y - y; d < e)
                {
                    n.y = 1.0f - d / e;
                    n.z *= d / e;
                }
            }
            *normal = n.z == 1.0f ? n : n.normalised();
        }
        return true;
    }

    // The general test works on a segment of 4000 direction lengths; the limit on t below must
    // stay in step with it.
    const AM_Vec3 end = origin + direction * 4000.0f;
    const float from[3] = {origin.x, origin.y, origin.z};
    const float to[3] = {end.x, end.y, end.z};
    const float low[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float high[3] = {boxMax.x, boxMax.y, boxMax.z};
    distance = 100.0f;
    // Both ends beyond the same side of the box means the segment cannot touch it.
    for (int axis = 0; axis < 3; ++axis)
        if ((from[axis] < low[axis] && to[axis] < low[axis]) || (from[axis] > high[axis] && to[axis] > high[axis]))
            return false;
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis)
        inside = inside && from[axis] > low[axis] && from[axis] < high[axis];
    // A light inside the box is reported as hitting at its own position, so this box blocks it in
    // all directions.
    if (inside)
    {
        hit = origin;
        distance = -100.0f;
        return true;
    }
    const float dir[3] = {direction.x, direction.y, direction.z};
    for (const int axis : {2, 0, 1})
    {
        if (dir[axis] == 0.0f)
            continue;
        // Only the face turned towards the ray can be an entry: the low one when moving up the
        // axis, the high one when moving down. A ray enters a box through one face at most, so the
        // axis order does not change the result.
        const float plane = dir[axis] > 0.0f ? low[axis] : high[axis];
        const float t = (plane - from[axis]) / dir[axis];
        // Written as a negation so that a NaN is rejected too.
        if (!(t >= 0.0f && t <= 4000.0f))
            continue;
        const AM_Vec3 q = origin + direction * t;
        const float point[3] = {q.x, q.y, q.z};
        bool withinFace = true;
        for (int other = 0; other < 3; ++other)
            if (other != axis)
                withinFace = withinFace && point[other] > low[other] && point[other] < high[other];
        if (withinFace)
        {
            hit = q;
            distance = -100.0f;
            return true;
        }
    }
    return false;
}

bool AM_ViewPrimitive::intersect(const AM_Vec3& origin, const AM_Vec3& direction, AM_Vec3* normal, AM_Vec3& hit,
                                 float& distance, bool) const
{
    // Any baseShape other than cylinder and box is traced as a sphere, including the 3 that the
    // property range admits.
    switch (baseShape)
    {
    case kCylinder:
        return intersectCylinder(origin, direction, normal, hit, distance);
    case kBox:
        return intersectBox(origin, direction, normal, hit, distance);
    default:
    {
        // Sphere around the centre.
        const float r = sphereRadius();
        const float a = direction.dot(direction);
        // The parameter of the point nearest the centre. A zero direction, which arises when the
        // shaded point coincides with the light, falls back to testing the origin.
        const float t = a > 0.0f ? (centre - origin).dot(direction) / a : 0.0f;
        const AM_Vec3 closest = origin + direction * t;
        const float m = std::sqrt((centre - closest).lengthSquared());
        distance = m - r;
        // A miss still reports its closest point and positive distance, from which illuminate()
        // derives the soft rim.
        if (m > r)
        {
            hit = closest;
            return false;
        }
        // Goes back half the chord to the near side: radius 5 and m = 3 give 4. A tangent ray (m =
        // r) counts as a hit.
        hit = closest - direction.normalised() * std::sqrt(r * r - m * m);
        if (normal)
            *normal = (hit - centre).normalised();
        return true;
    }
    }
}

AM_Vec3 AM_ViewPrimitive::shade(AM_Context* context, const AM_Vec3& viewDirection, const AM_Vec3& point,
                                const AM_Vec3& normal)
{
    const float ambientWeight = AM_EffectKit::limited(ambient, 0.0f, 1.0f);
    const float diffuseWeight = AM_EffectKit::limited(diffuse, 0.0f, 1.0f);
    AM_Vec3 colour;
    // Ambient light is added once, before the lights, so a fully shadowed point keeps this colour.
    if (ambientColour)
        colour = AM_Vec3{ambientColour->getRed(), ambientColour->getGreen(), ambientColour->getBlue()} * ambientWeight;
    const int count = context ? std::min(context->getLightCount(), kMaxShadingLights) : 0;
    for (int i = 0; i < count; ++i)
    {
        auto* light = dynamic_cast<AM_ViewLight*>(context->getLight(i));
        AM_Vec3 toPoint;
        float intensity = 0.0f;
        // A blocked light ends here; toPoint and intensity are used only after a positive answer.
        if (!light || !light->illuminate(context, this, point, toPoint, intensity))
            continue;
        const AM_Colour* c = light->getLightColour();
        if (!c)
            continue;
        intensity *= c->getAlpha();
        const AM_Vec3 lightColour = {c->getRed(), c->getGreen(), c->getBlue()};
        if (diffuseColour)
        {
            // toPoint runs from the light to the surface, hence the negated normal: the product is
            // positive only where the surface faces the light.
            const float k = toPoint.dot(-normal) * diffuseColour->getAlpha() * diffuseWeight;
            if (k > 0.0f)
            {
                const float f = k * diffuseWeight * intensity;
                colour = colour + AM_Vec3{lightColour.x * diffuseColour->getRed(), lightColour.y * diffuseColour->getGreen(),
                                          lightColour.z * diffuseColour->getBlue()} * f;
            }
        }
        if (specularColour)
        {
            // toPoint and viewDirection both run towards the surface, so their halfway vector does
            // too and is compared with the negated normal. A light straight above a flat top gives
            // a = 1, the full highlight.
            const AM_Vec3 halfway = (toPoint + viewDirection).normalised();
            const float a = halfway.dot(-normal);
            if (a > 0.0f)
            {
                // With softness 1 and specular 5 the exponent is 0.5 x 4 = 2, so a = 0.9 yields
                // 0.81.
                const float f = light->getSpecularity() * std::pow(a, light->getSpecularScale() * specularExponent) *
                                intensity * specularColour->getAlpha();
                colour = colour + AM_Vec3{lightColour.x * specularColour->getRed(), lightColour.y * specularColour->getGreen(),
                                          lightColour.z * specularColour->getBlue()} * f;
            }
        }
    }
    return colour;
}

void AM_ViewPrimitive::render(AM_Context* context)
{
    // Pixels are written directly, so a context without a buffer cannot be served.
    if (!context || !context->getPixels())
    {
        AM_STD::debugPrint("but not offscreen...");
        return;
    }
    // Must come before the covered area is worked out, which reads the cached geometry.
    if (!prepared)
        prepare();
    const int w = context->getBufferWidth();
    const int h = context->getBufferHeight();
    const int ox = static_cast<int>(context->getOriginX());
    const int oy = static_cast<int>(context->getOriginY());
    // Only pixels the solid can cover are traced (the others' rays miss): its box seen from above, one pixel wider.
    float left = boxMin.x, right = boxMax.x, top = boxMin.y, bottom = boxMax.y;
    if (baseShape == kCylinder)
    {
        left = centre.x - cylinderRadius;
        right = centre.x + cylinderRadius;
        top = centre.y - cylinderRadius;
        bottom = centre.y + cylinderRadius;
    }
    else if (baseShape != kBox)
    {
        const float r = sphereRadius();
        left = centre.x - r;
        right = centre.x + r;
        top = centre.y - r;
        bottom = centre.y + r;
    }
    // Limiting before the cast keeps huge values within int range. The range -1..w also leaves the
    // loop empty for a solid outside the buffer: one entirely to the left gets c1 = -1 with c0 =
    // 0.
    const auto column = [&](float v, float k) { return std::clamp(std::floor(v) + k, -1.0f, static_cast<float>(w)); };
    const auto row = [&](float v, float k) { return std::clamp(std::floor(v) + k, -1.0f, static_cast<float>(h)); };
    const int c0 = std::max(0, static_cast<int>(column(left + static_cast<float>(ox), -1.0f)));
    const int c1 = std::min(w - 1, static_cast<int>(column(right + static_cast<float>(ox), 1.0f)));
    const int r0 = std::max(0, static_cast<int>(row(top + static_cast<float>(oy), -1.0f)));
    const int r1 = std::min(h - 1, static_cast<int>(row(bottom + static_cast<float>(oy), 1.0f)));
    const AM_Vec3 down = {0.0f, 0.0f, -1.0f};
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
        {
            // Turns a buffer pixel back into control coordinates; 1000 lies well above the
            // greatest extrusion of 100.
            const AM_Vec3 origin = {static_cast<float>(c - ox), static_cast<float>(r - oy), 1000.0f};
            AM_Vec3 normal{0.0f, 0.0f, 1.0f};
            AM_Vec3 hit;
            float distance = 0.0f;
            if (!intersect(origin, down, &normal, hit, distance, true))
                continue;
            const AM_Vec3 colour = shade(context, down, hit, normal);
            auto byte = [](float v) {
                // Limits the open-ended result of shade() and rounds to the nearest step: 0.5
                // becomes 128.
                return static_cast<uint32_t>(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
            };
            context->setPixel(c, r, byte(colour.x) | byte(colour.y) << 8 | byte(colour.z) << 16 | 0xff000000u);
        }
}

void AM_ViewPrimitive::draw(AM_Context* context)
{
    render(context);
}

int AM_ViewPrimitive::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    const int n = AM_ViewControl::describeProperties(entries);
    AM_PropertyDesc* e = entries + n;
    // Each kind must match the type of the field it points to: int32_t for the integers, bool for
    // "parent bounds". Values that prepare() caches, such as extrusion or extent1, show only after
    // it has run again, whereas shade() reads ambient and diffuse directly. The array needs room
    // for 15 entries after the base class's.
    e[0] = {AM_PropertyKind_Float, "specular", nullptr, &specular, 0.0f, 100.0f, 50.0f, 1.0f};
    e[1] = {AM_PropertyKind_Float, "specDepth", nullptr, &specDepth, 0.0f, 1.0f, 0.1f, 0.01f};
    e[2] = {AM_PropertyKind_Float, "ambient", nullptr, &ambient, 0.0f, 1.0f, 0.8f, 0.01f};
    e[3] = {AM_PropertyKind_Float, "diffuse", nullptr, &diffuse, 0.0f, 1.0f, 0.1f, 0.01f};
    e[4] = {AM_PropertyKind_Float, "reflection", nullptr, &reflection, 0.0f, 1.0f, 0.0f, 0.01f};
    e[5] = {AM_PropertyKind_Integer, "baseShape", nullptr, &baseShape, 0.0f, 3.0f, 0.0f, 1.0f};
    e[6] = {AM_PropertyKind_Integer, "capStyle", nullptr, &capStyle, 0.0f, 2.0f, 0.0f, 1.0f};
    e[7] = {AM_PropertyKind_Float, "radius", nullptr, &radius, 0.2f, 10.0f, 1.0f, 0.1f};
    e[8] = {AM_PropertyKind_Float, "bevel", nullptr, &bevel, 0.0f, 1.0f, 0.1f, 0.01f};
    e[9] = {AM_PropertyKind_Float, "extrusion", nullptr, &extrusion, 0.0f, 100.0f, 10.0f, 1.0f};
    e[10] = {AM_PropertyKind_Float, "extent1", nullptr, &extent1, 0.1f, 1.0f, 0.5f, 0.01f};
    e[11] = {AM_PropertyKind_Float, "extent2", nullptr, &extent2, 0.1f, 1.0f, 0.4f, 0.01f};
    e[12] = {AM_PropertyKind_Bool, "parent bounds", nullptr, &parentBounds, 0.0f, 1.0f, 1.0f, 1.0f};
    e[13] = {AM_PropertyKind_Float, "anisotropy_density", nullptr, &anisotropyDensity, 0.1f, 4.0f, 1.0f, 0.01f};
    e[14] = {AM_PropertyKind_Float, "anisotropy_height", nullptr, &anisotropyHeight, 0.0f, 2.0f, 1.0f, 0.01f};
    return n + 15;
}
