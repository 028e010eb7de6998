/*
 * Places a light relative to its control's centre and answers, for a surface point, from which
 * direction and how strongly the light arrives. prepare() fixes the colour and the specular scale
 * that primitives read while shading; position, size and brightness are taken from the settings at
 * each query. illuminate() hands size 1 to illuminateHard(), and both send a ray from the light
 * through AM_ViewPrimitive::intersect() of the context's other primitives. Those primitives must
 * be prepared first, since their geometry is set there.
 */
#include "gui/controls/AM_ViewLight.h"

#include "gui/AM_ViewControlHost.h"
#include "gui/controls/AM_EffectControlKit.h"
#include "gui/controls/AM_ViewPrimitive.h"
#include "gui/render/AM_Colour.h"

#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by enum ColourSlot; the constructor repeats the count in its setup() call.
const AM_ViewControl::SlotName kColourSlots[] = {"Light"};

// Far beyond any pane: where a primitive that reports no point is taken to lie.
const AM_Vec3 kNowhere = {1.0e9f, 1.0e9f, 1.0e9f};
} // namespace

AM_Vec3 AM_Vec3::normalised() const
{
    const float length = std::sqrt(lengthSquared());
    // The negated test also catches a NaN length, so the division runs only for a positive one.
    if (!(length > 0.0f))
        return {};
    return {x / length, y / length, z / length};
}

AM_ControlTypeRecord AM_ViewLight::typeRecord = {"ViewLight", 128.0f, 32.0f, 0, AM_ViewLight::create, nullptr, 0};

AM_ViewControl* AM_ViewLight::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_ViewLight(viewMan, bounds);
}

AM_ViewLight::AM_ViewLight(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "ViewLight %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(AM_ObjectFlag_Object3D, 0, nullptr, 0, nullptr, 1, kColourSlots, 0, nullptr, false);
}

AM_Rect AM_ViewLight::getEffectBounds() const
{
    return AM_EffectKit::parentBounds(*this);
}

void AM_ViewLight::prepare()
{
    effectiveColour = getColour(kColourLight);
    if (!effectiveColour)
        effectiveColour = services()->findColour("white");
    // Each step of softness halves the exponent shade() uses and so widens the highlight: softness
    // 1 gives 0.5, softness 3 gives 0.125.
    specularScale = 1.0f / std::pow(2.0f, AM_EffectKit::limited(softness, 0.0f, 10.0f));
}

float AM_ViewLight::getSpecularity() const
{
    return AM_EffectKit::limited(specularity, 0.0f, 1.0f);
}

AM_Vec3 AM_ViewLight::getPosition() const
{
    using AM_EffectKit::limited;
    // The signed square gives fine steps near the centre and a long reach further out: 3 becomes
    // 9, -20 becomes -400, 100 becomes 10000.
    const float lx = limited(x, -100.0f, 100.0f);
    const float ly = limited(y, -100.0f, 100.0f);
    const float lz = limited(z, -100.0f, 100.0f);
    return {lx * std::fabs(lx) + bounds.x + bounds.width / 2.0f, ly * std::fabs(ly) + bounds.y + bounds.height / 2.0f,
            lz * std::fabs(lz)};
}

bool AM_ViewLight::illuminate(AM_Context* context, const AM_ViewPrimitive* asking, const AM_Vec3& point,
                              AM_Vec3& direction, float& intensity)
{
    const float lightSize = AM_EffectKit::limited(size, 1.0f, 100.0f);
    if (lightSize == 1.0f)
        return illuminateHard(context, asking, point, direction, intensity);
    const AM_Vec3 p = getPosition();
    const AM_Vec3 v = point - p;
    const float g = v.lengthSquared();
    direction = v.normalised();
    // With nothing in the way these starting values remain: for size 2, 1000 / 4 x 1 is limited to
    // 1, which is full brightness.
    float m = 1000.0f;
    float l = g;
    const int count = context ? std::min(context->getPrimitiveCount(), AM_ViewPrimitive::kMaxShadowCasters) : 0;
    for (int i = 0; i < count; ++i)
    {
        const auto* other = dynamic_cast<const AM_ViewPrimitive*>(context->getPrimitive(i));
        // The asking primitive is skipped, or its own surface would shadow the point being shaded.
        if (!other || other == asking)
            continue;
        AM_Vec3 reported = kNowhere;
        float distance = 10000.0f;
        // The result is ignored on purpose: a near miss that reports a point still dims the light
        // through its small positive distance, which makes the soft rim of the shadow.
        other->intersect(p, direction, nullptr, reported, distance, false);
        const float squared = (reported - p).lengthSquared();
        if (squared < g && distance < m)
        {
            m = distance;
            l = squared;
        }
    }
    // A caster close to the light gets a wider rim through g / l. The guard covers a reported
    // point at the light itself, where the sign of m alone decides.
    float t = l > 0.0f ? m / (lightSize * lightSize) * (g / l) : (m < 0.0f ? -1.0f : 1.0f);
    t = std::isnan(t) ? 1.0f : std::clamp(t, -1.0f, 1.0f);
    // Maps t from -1..1 to 0..brightness, so a ray that just grazes a caster (t = 0) gets half the
    // light.
    intensity = AM_EffectKit::limited(brightness, 0.0f, 100.0f) * 0.5f * (t + 1.0f);
    return intensity != 0.0f;
}

bool AM_ViewLight::illuminateHard(AM_Context* context, const AM_ViewPrimitive* asking, const AM_Vec3& point,
                                  AM_Vec3& direction, float& intensity)
{
    const AM_Vec3 p = getPosition();
    const AM_Vec3 v = point - p;
    const float g = v.lengthSquared();
    direction = v.normalised();
    const int count = context ? std::min(context->getPrimitiveCount(), AM_ViewPrimitive::kMaxShadowCasters) : 0;
    for (int i = 0; i < count; ++i)
    {
        const auto* other = dynamic_cast<const AM_ViewPrimitive*>(context->getPrimitive(i));
        if (!other || other == asking)
            continue;
        AM_Vec3 hit = kNowhere;
        float distance = 0.0f;
        // Only a real hit nearer than the point blocks; intensity is then left unset, so callers
        // must check the result first.
        if (other->intersect(p, direction, nullptr, hit, distance, false) && (hit - p).lengthSquared() < g)
            return false;
    }
    intensity = AM_EffectKit::limited(brightness, 0.0f, 100.0f);
    return true;
}

int AM_ViewLight::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    const int n = AM_ViewControl::describeProperties(entries);
    AM_PropertyDesc* e = entries + n;
    // The ranges repeat the limits applied where these values are read, so change both together.
    // The array needs room for eight entries after the base class's.
    e[0] = {AM_PropertyKind_Float, "x", nullptr, &x, -100.0f, 100.0f, 0.0f, 1.0f};
    e[1] = {AM_PropertyKind_Float, "y", nullptr, &y, -100.0f, 100.0f, 0.0f, 1.0f};
    e[2] = {AM_PropertyKind_Float, "z", nullptr, &z, -100.0f, 100.0f, 0.0f, 1.0f};
    e[3] = {AM_PropertyKind_Float, "brightness", nullptr, &brightness, 0.0f, 100.0f, 1.0f, 0.01f};
    e[4] = {AM_PropertyKind_Float, "fallOff", nullptr, &fallOff, 0.0f, 1.0f, 1.0f, 0.01f};
    e[5] = {AM_PropertyKind_Float, "specularity", nullptr, &specularity, 0.0f, 1.0f, 1.0f, 0.01f};
    e[6] = {AM_PropertyKind_Float, "softness", nullptr, &softness, 0.0f, 10.0f, 1.0f, 0.01f};
    e[7] = {AM_PropertyKind_Float, "size", nullptr, &size, 1.0f, 100.0f, 1.0f, 0.01f};
    return n + 8;
}
