#pragma once
// AM_ViewPrimitive: a 3-D solid (sphere, cylinder or bevelled box) seen straight from above, ray traced into the
// offscreen context of its pane and shaded with ambient, diffuse and specular light from the pane's lights
// (AM_ViewLight), which the other primitives of the pane may shadow. Its pane registers it with that context before
// painting; registration (prepare) takes the colours and the geometry from the settings. Rays that miss leave
// their pixels as they are; hits are written opaque. UI thread only.

#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_ViewLight.h"
#include "gui/render/AM_Context.h"

#include <cstdint>

class AM_ViewPrimitive : public AM_ViewControl, public AM_ContextPrimitive
{
public:
    // A pixel is shaded by at most this many of the context's lights, and a light's way to it is tested against at
    // most this many primitives (all the context holds).
    static constexpr int kMaxShadingLights = AM_Context::kMaxLights;
    static constexpr int kMaxShadowCasters = AM_Context::kMaxPrimitives;

    enum ColourSlot
    {
        kColourDiffuse = 0,
        kColourSpecular = 1,
        kColourAmbient = 2,
        kColourReflection = 3,
    };
    enum BaseShape
    {
        kSphere = 0,
        kCylinder = 1,
        kBox = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_ViewPrimitive(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // None: the primitive is never polled.
    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    // The wheel does nothing here.
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    AM_Rect getEffectBounds() const override;
    void draw(AM_Context* context) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // Registration: effective colours (an empty "Diffuse" slot takes "white", the other empty slots the diffuse
    // colour), the specular exponent, the centre and the box corners from the bounds.
    void prepare() override;

    // The normal of the top surface at point by the cap style (dome, ripples, flat).
    AM_Vec3 capNormal(const AM_Vec3& centre, const AM_Vec3& point) const;
    // Ray tests. hit gets the hit point (or, for a miss, a point the test reports); distance the signed distance
    // by which the ray misses the solid; normal, when given, the surface normal of a hit straight from above.
    bool intersectCylinder(const AM_Vec3& origin, const AM_Vec3& direction, AM_Vec3* normal, AM_Vec3& hit,
                           float& distance) const;
    bool intersectBox(const AM_Vec3& origin, const AM_Vec3& direction, AM_Vec3* normal, AM_Vec3& hit,
                      float& distance) const;
    bool intersect(const AM_Vec3& origin, const AM_Vec3& direction, AM_Vec3* normal, AM_Vec3& hit, float& distance,
                   bool flag) const;
    // The colour (R, G, B, not limited) at a hit point with its normal, lit by the context's lights.
    AM_Vec3 shade(AM_Context* context, const AM_Vec3& viewDirection, const AM_Vec3& point, const AM_Vec3& normal);
    // One ray straight down per pixel the solid can cover; hits become opaque shaded pixels.
    void render(AM_Context* context);

    const AM_Vec3& getCentre() const { return centre; }

    int32_t baseShape = kCylinder;
    int32_t capStyle = 2;
    float extent1 = 0.5f;
    float extent2 = 0.4f;
    float specular = 5.0f;
    float specDepth = 0.3f;  // stored and written back only
    float ambient = 0.1f;
    float diffuse = 0.6f;
    float reflection = 0.1f; // stored and written back only
    float radius = 0.5f;
    float bevel = 0.0f;
    float extrusion = 10.0f;
    bool parentBounds = false; // stored and written back only
    float anisotropyDensity = 0.01f;
    float anisotropyHeight = 2.0f;

private:
    // The settings limited to their ranges, taken at registration.
    float sphereRadius() const;

    AM_Vec3 centre;
    const AM_Colour* diffuseColour = nullptr;
    const AM_Colour* specularColour = nullptr;
    const AM_Colour* ambientColour = nullptr;
    const AM_Colour* reflectionColour = nullptr;
    float specularExponent = 4.0f;
    AM_Vec3 boxMin;
    AM_Vec3 boxMax;
    float bevelWidth = 0.0f;
    float height = 10.0f;
    float cylinderRadius = 0.0f;
    float rippleDensity = 0.01f;
    float rippleHeight = 2.0f;
    bool prepared = false;
};
