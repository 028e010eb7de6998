#pragma once
// AM_View_RadiusDial: a ball on a disc placed by angle (port 0) and radius (port 1), two parameters at once
// (script type "RadiusDial"); a second ball shows their modulated values polled from the meters on ports 2 and
// 3. Dragging the ball moves it (angle and radius); dragging elsewhere turns the angle, endlessly. The wheel stops
// here.
//
// Threads: UI thread only. An axis bound to a parameter outside the engine's table is drawn and never sent.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_RadiusDial : public AM_ViewControl
{
public:
    enum Port
    {
        kPortAngle = 0,
        kPortRadius = 1,
        kPortAngleMeter = 2,
        kPortRadiusMeter = 3,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicBall = 1,
        kGraphicMeter = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_RadiusDial(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_RadiusDial() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    void draw(AM_Context* context) override;

    // Where a ball of size gw x gh sits for these values (its rectangle).
    AM_Rect ballRect(float angle, float radius, float gw, float gh) const;
    float getAngle() const { return values[kPortAngle]; }
    float getRadius() const { return values[kPortRadius]; }
    float getSensitivity() const { return sensitivity; }

private:
    void send(int port, float v);
    // v brought into 0..maximum by whole turns (v unchanged for a maximum that is not positive).
    float wrapAngle(float v) const;

    float angleMinimum = 0.0f;
    float angleMaximum = 100.0f;
    float angleDefault = 50.0f;
    float radiusMinimum = 0.0f;
    float radiusMaximum = 100.0f;
    float radiusDefault = 50.0f;
    float values[4] = {50.0f, 50.0f, 0.0f, 0.0f};
    float dragStartAngle = 0.0f;
    AM_Point dialPressPoint;
    AM_Point lastPoint;
    AM_Point ballCentre;
    bool radiusDrag = false;
    float sensitivity = 1.0f;
};
