/*
 * Places a ball on a disc from an angle and a radius, and turns mouse movement back into those two
 * values. The values array is the shared state: setParameterValue fills it, draw and the mouse
 * methods read it, and timerTick feeds its two meter entries. mouseDown must come before
 * mouseDrag, since it picks between moving the ball and turning the angle and records the starting
 * points. ballRect and the radius branch of mouseDrag are inverses of each other, so a change to
 * the geometry of one needs the same change in the other.
 */
#include "gui/controls/AM_View_RadiusDial.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>

using namespace AM_ValueControlKit;

namespace
{
const int32_t kContinuousTypes[] = {k_continuous, k_xyCoordinate};
const int32_t kMeterTypes[] = {k_meter};
const AM_PortDesc kPorts[] = {{0, "RadiusDial Angle", 2, kContinuousTypes},
                              {1, "RadiusDial Radius", 2, kContinuousTypes},
                              {2, "RadiusDial AngleMeter", 1, kMeterTypes},
                              {3, "RadiusDial RadiusMeter", 1, kMeterTypes}};
const AM_ViewControl::SlotName kGraphicSlots[] = {"RadiusDialBackground", "RadiusDialBall", "RadiusDialMeter"};
constexpr double kTwoPi = 6.28318530717958647692;

// Picks the step per pixel of an angle drag, which mouseDrag halves again: a range of 360 gives 4,
// so 2 units per pixel. Ranges from 75 to 130 fall through to 1.
float sensitivityFor(float range)
{
    if (range > 320.0f)
        return 4.0f;
    if (range > 190.0f)
        return 3.0f;
    if (range > 130.0f)
        return 2.0f;
    if (range < 8.0f)
        return 0.04f;
    if (range < 16.0f)
        return 0.2f;
    if (range < 75.0f)
        return 0.4f;
    return 1.0f;
}
} // namespace

AM_ControlTypeRecord AM_View_RadiusDial::typeRecord = {"RadiusDial", 64.0f, 64.0f, 0x1700, AM_View_RadiusDial::create,
                                                       nullptr, 0};

AM_ViewControl* AM_View_RadiusDial::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_RadiusDial(viewMan, bounds);
}

AM_View_RadiusDial::AM_View_RadiusDial(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "RadiusDial %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 4, kPorts, 0, nullptr, 0, nullptr, 3, kGraphicSlots, true);
}

AM_View_RadiusDial::~AM_View_RadiusDial() = default;

void AM_View_RadiusDial::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (parameter && port == kPortAngle)
    {
        // The minimum comes first because it is the fallback for the maximum and the default. A
        // null parameter leaves the previous range in place.
        angleMinimum = finiteOr(parameter->minValue, 0.0f);
        angleMaximum = finiteOr(parameter->maxValue, angleMinimum);
        angleDefault = finiteOr(parameter->defaultValue, angleMinimum);
        sensitivity = sensitivityFor(angleMaximum - angleMinimum);
    }
    else if (parameter && port == kPortRadius)
    {
        radiusMinimum = finiteOr(parameter->minValue, 0.0f);
        radiusMaximum = finiteOr(parameter->maxValue, radiusMinimum);
        radiusDefault = finiteOr(parameter->defaultValue, radiusMinimum);
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_RadiusDial::setParameterValue(int port, const float* value)
{
    if (value && port >= 0 && port < 4)
        values[port] = *value;
    AM_ViewControl::setParameterValue(port, value);
}

float AM_View_RadiusDial::wrapAngle(float v) const
{
    if (!(angleMaximum > 0.0f) || !std::isfinite(v))
        return std::isfinite(v) ? v : 0.0f;
    // Rounding down handles both directions: with a maximum of 100, 250 becomes 50 and -30 becomes
    // 70. A tiny negative value can round up to exactly the maximum, which the next line folds to
    // 0.
    v -= std::floor(v / angleMaximum) * angleMaximum;
    return v >= angleMaximum ? 0.0f : v;
}

AM_Rect AM_View_RadiusDial::ballRect(float angle, float radius, float gw, float gh) const
{
    // A maximum of 0 places the ball at angle 0 and radius 0; NaN never reaches a drawn position.
    const double a = angleMaximum > 0.0f && std::isfinite(angle) ? angle / angleMaximum : 0.0;
    const double q = radiusMaximum > 0.0f && std::isfinite(radius) ? radius / radiusMaximum : 0.0;
    // An eighth of a turn is taken off, so a value of 0 points to the upper left and an eighth of
    // the maximum straight up.
    const double theta = a * kTwoPi - kTwoPi / 8.0;
    // The ball's width is taken off so that it touches the side of the bounds at full radius: 64
    // wide with a ball of 10 leaves a travel of 27.
    const double rho = (bounds.width - gw) / 2.0 * q;
    return AM_Rect{static_cast<float>(bounds.x + (bounds.width - gw) / 2.0 + std::sin(theta) * rho),
                   static_cast<float>(bounds.y + (bounds.height - gh) / 2.0 - std::cos(theta) * rho), gw, gh};
}

void AM_View_RadiusDial::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Graphic* meter = getGraphic(kGraphicMeter))
        meter->drawPlain(context,
                         ballRect(values[kPortAngleMeter], values[kPortRadiusMeter], meter->getWidth(), meter->getHeight()),
                         1.0f);
    if (AM_Graphic* ball = getGraphic(kGraphicBall))
        ball->drawPlain(context, ballRect(values[kPortAngle], values[kPortRadius], ball->getWidth(), ball->getHeight()),
                        1.0f);
}

void AM_View_RadiusDial::send(int port, float v)
{
    // Only a bound parameter that is not usable blocks sending; a port with no parameter still
    // goes through setValueFromUser.
    const AM_ControlPort* record = getPort(port);
    if (record && record->parameter && !usableParameter(this, port))
        return;
    setValueFromUser(port, &v);
}

bool AM_View_RadiusDial::mouseDown(const AM_Point& point, uint32_t)
{
    dialPressPoint = point;
    lastPoint = point;
    if (AM_Graphic* ball = getGraphic(kGraphicBall))
    {
        const AM_Rect r = ballRect(values[kPortAngle], values[kPortRadius], ball->getWidth(), ball->getHeight());
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height)
        {
            sendValue(kPortRadius, &values[kPortRadius]);
            radiusDrag = true;
            // Dragging moves this centre by the mouse's steps, so grabbing the ball off its middle
            // does not make it jump.
            ballCentre = AM_Point{r.x + r.width * 0.5f, r.y + r.height * 0.5f};
            return true;
        }
    }
    radiusDrag = false;
    dragStartAngle = values[kPortAngle];
    sendValue(kPortAngle, &values[kPortAngle]);
    return true;
}

void AM_View_RadiusDial::mouseDrag(const AM_Point& point, uint32_t)
{
    if (radiusDrag)
    {
        // The centre is not held inside the rim, so after overshooting, the ball leaves the rim
        // only once the pointer has come back.
        ballCentre.x += point.x - lastPoint.x;
        ballCentre.y += point.y - lastPoint.y;
        lastPoint = point;
        AM_Graphic* ball = getGraphic(kGraphicBall);
        const float gw = ball ? ball->getWidth() : 0.0f;
        const double dx = bounds.x + bounds.width * 0.5 - ballCentre.x;
        const double dy = bounds.y + bounds.height * 0.5 - ballCentre.y;
        const double rim = (bounds.width - gw) / 2.0;
        // Distance relative to the rim, capped at the maximum: 13.5 of a 27 rim gives half the
        // radius. A ball as wide as the bounds leaves no rim to divide by.
        const float radius = rim > 0.0 ? std::min(radiusMaximum, static_cast<float>(std::sqrt(dx * dx + dy * dy) / rim *
                                                                                      radiusMaximum))
                                       : radiusMaximum;
        // Undoes ballRect's angle. With a maximum of 100, a ball straight right of the centre
        // gives 37.5, and one straight left gives -12.5, which wraps to 87.5.
        const float angle = wrapAngle(static_cast<float>(-(std::atan2(dx, dy) / kTwoPi - 0.125) * angleMaximum));
        send(kPortAngle, angle);
        send(kPortRadius, radius);
        return;
    }
    // Measured from the press point, so rounding does not build up over a drag. From 95 with
    // sensitivity 1 and a maximum of 100, moving up 20 pixels gives 105, which wraps to 5.
    const float angle = wrapAngle(dragStartAngle + (dialPressPoint.y - point.y) * 0.5f * sensitivity);
    if (angle != values[kPortAngle])
        send(kPortAngle, angle);
}

void AM_View_RadiusDial::mouseUp(const AM_Point& point, uint32_t buttons)
{
    mouseDrag(point, buttons);
}

bool AM_View_RadiusDial::mouseWheel(const AM_Point&, float, uint32_t)
{
    return true;
}

void AM_View_RadiusDial::timerTick()
{
    AM_View_Interface* viewInterface = getViewInterface();
    if (!viewInterface)
        return;
    for (int port : {kPortAngleMeter, kPortRadiusMeter})
    {
        AM_ParameterInfo* parameter = usableParameter(this, port);
        const float* v = parameter ? viewInterface->getParameterValue(parameter->index, this) : nullptr;
        const float threshold = port == kPortAngleMeter ? 0.01f : 1.0f;
        // The comparison is with the last stored value, so slow drift still shows once it adds up
        // to more than the threshold. A NaN reading fails the comparison and is ignored.
        if (v && std::fabs(*v - values[port]) > threshold)
            setParameterValue(port, v);
    }
}
