#pragma once
// Small helpers shared by the shape sources: safe float-to-int conversion (shape values come from GUI scripts
// and may be huge or odd), a clamp that is defined for any bounds, and the shapes' polar points.

#include "gui/AM_Rect.h"
#include "gui/render/AM_ContextMath.h"

#include <cmath>

namespace AM_ShapeMath
{
constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180.0f;

// Truncated toward zero and pinned to +-2^30; NaN gives 0.
inline int truncToInt(float v)
{
    return AM_ContextMath::truncToInt(v);
}

// lo when v is below lo (or NaN), hi when above hi; lo wins when the bounds cross.
inline float clampTo(float v, float lo, float hi)
{
    if (v > hi)
        v = hi;
    if (!(v >= lo))
        v = lo;
    return v;
}

inline int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A rectangle worth drawing: positive, finite width and height and a finite position.
inline bool isDrawable(const AM_Rect& r)
{
    return r.width > 0.0f && r.height > 0.0f && std::isfinite(r.width) && std::isfinite(r.height) &&
           std::isfinite(r.x) && std::isfinite(r.y);
}

// Every coordinate finite (values from scripts can reach infinity).
inline bool allFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// The point at angle degrees (clockwise from straight up) and distance r from (cx, cy).
inline void polarPoint(float* out, float cx, float cy, float r, float degrees)
{
    const float a = degrees * kDegToRad;
    out[0] = cx + r * std::sin(a);
    out[1] = cy - r * std::cos(a);
}

// Rectangle inset by d on every side (d may be negative).
inline AM_Rect inset(const AM_Rect& r, float d)
{
    return {r.x + d, r.y + d, r.width - 2.0f * d, r.height - 2.0f * d};
}
} // namespace AM_ShapeMath
