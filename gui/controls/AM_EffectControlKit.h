#pragma once
// Shared pieces of the controls that rework what their parent pane has painted (image filters, noise, lit
// primitives): the clip test, the choice of the context to work on, and the limits applied to script settings
// before they drive a per-pixel loop. Header only; UI thread only.

#include "gui/AM_Rect.h"
#include "gui/AM_ViewControl.h"
#include "gui/render/AM_Context.h"

#include <algorithm>
#include <cmath>

namespace AM_EffectKit
{
// Touching edges count as meeting.
inline bool meets(const AM_Rect& clip, const AM_Rect& b)
{
    return !(clip.x > b.x + b.width || clip.x + clip.width < b.x || clip.y > b.y + b.height ||
             clip.y + clip.height < b.y);
}

// Whether an effect control acts at all: visible, outside design mode, and its test rectangle meets the clip.
inline bool gateOpen(const AM_ViewControl& control, const AM_Rect& clip, const AM_Rect& tested)
{
    return control.isVisible(true) && !control.isEditMode() && meets(clip, tested);
}

// The parent's bounds, or the control's own without a parent.
inline AM_Rect parentBounds(const AM_ViewControl& control)
{
    const AM_ViewControl* parent = control.getParentControl();
    return parent ? parent->getBounds() : control.getBounds();
}

// The context painted into when it holds a buffer of exactly the parent's size; else the parent's offscreen
// context (null when there is none).
inline AM_Context* targetContext(const AM_ViewControl& control, AM_Context* painted)
{
    AM_ViewControl* parent = control.getParentControl();
    if (!parent)
        return nullptr;
    if (painted && painted->getPixels() &&
        static_cast<float>(painted->getBufferWidth()) == parent->getBounds().width &&
        static_cast<float>(painted->getBufferHeight()) == parent->getBounds().height)
        return painted;
    return parent->getOffScreenContext();
}

// A script setting limited to the range its property declares (scripts are outside input: a huge value must not
// overflow an integer conversion or make one redraw take seconds). NaN gives the lower limit.
inline float limited(float value, float low, float high)
{
    return value >= low ? std::min(value, high) : low;
}
} // namespace AM_EffectKit
