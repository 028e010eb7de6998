#pragma once
// AM_View_StandardFilter: reworks the image its parent pane has painted so far (its parent's drawing and every
// earlier sibling): brightness and contrast, gamma, Gaussian blur, repeatable noise, a hue / saturation / value
// shift, a colour overlay with a blend mode, and a final fade. It draws nothing of its own; everything painted
// after it lands on top unfiltered. The pixel work covers the whole target buffer. UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_StandardFilter : public AM_ViewControl
{
public:
    enum ColourSlot
    {
        kColourOverlay = 0,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_StandardFilter(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // The parent's bounds (own bounds without a parent).
    AM_Rect getEffectBounds() const override;
    void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // Runs the filter chain on a context (nothing without a buffer).
    void applyFilter(AM_Context* target);

    float brightness = 0.0f;
    float contrast = 0.0f;
    float gammaValue = 1.0f;
    float noise = 0.0f;
    float gauss = 1.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    float alpha = 1.0f;
    int32_t blendMode = 4; // "overlay"
};
