#pragma once
// AM_ViewLight: a point light of the small ray tracer inside a pane. It draws nothing; its pane registers it with
// the offscreen context it paints its children into, and the pane's lit primitives (AM_ViewPrimitive) ask it how
// much light reaches a point: hard shadows with size 1, softer ones with larger sizes. UI thread only.

#include "gui/AM_ViewControl.h"
#include "gui/render/AM_Context.h"

class AM_Colour;
class AM_ViewPrimitive;

// A 3-vector of the lighting controls.
struct AM_Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    AM_Vec3 operator+(const AM_Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    AM_Vec3 operator-(const AM_Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    AM_Vec3 operator*(float k) const { return {x * k, y * k, z * k}; }
    AM_Vec3 operator-() const { return {-x, -y, -z}; }
    float dot(const AM_Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    float lengthSquared() const { return dot(*this); }
    // The zero vector stays zero.
    AM_Vec3 normalised() const;
};

class AM_ViewLight : public AM_ViewControl, public AM_ContextLight
{
public:
    enum ColourSlot
    {
        kColourLight = 0,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_ViewLight(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    AM_Rect getEffectBounds() const override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // Registration: the effective colour (the "Light" slot, else the colour "white") and the specular scale.
    void prepare() override;

    // Whether light reaches point; direction gets the unit vector from the light towards the point, intensity
    // the light's strength there (reduced by the other primitives of the context in the light's way).
    virtual bool illuminate(AM_Context* context, const AM_ViewPrimitive* asking, const AM_Vec3& point,
                            AM_Vec3& direction, float& intensity);
    // The same with hard shadows: any other primitive hit on the way blocks the light.
    virtual bool illuminateHard(AM_Context* context, const AM_ViewPrimitive* asking, const AM_Vec3& point,
                                AM_Vec3& direction, float& intensity);
    virtual float getSpecularScale() const { return specularScale; }
    virtual float getSpecularity() const;
    // Null only when neither the slot nor "white" holds a colour.
    virtual const AM_Colour* getLightColour() const { return effectiveColour; }
    // Where the light stands: (x |x|, y |y|) from the control's centre, height z |z|.
    AM_Vec3 getPosition() const;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float fallOff = 1.0f; // stored and written back only
    float brightness = 1.0f;
    float specularity = 1.0f;
    float softness = 1.0f;
    float size = 1.0f;

private:
    float specularScale = 0.5f;
    const AM_Colour* effectiveColour = nullptr;
};
