#pragma once
// AM_View_PNoise: fills what its parent pane has painted so far with fractal gradient noise, through the alpha of
// the pane's offscreen buffer (grey, or coloured from the "NoiseGradient" colour). Draws nothing of its own;
// everything painted after it lands on top. UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_PNoise : public AM_ViewControl
{
public:
    enum ColourSlot
    {
        kColourNoiseGradient = 0,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_PNoise(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // The parent's bounds when "ParentBounds" is set and there is a parent, else the own bounds.
    AM_Rect getEffectBounds() const override;
    void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // The texture on a context (logs and does nothing without a buffer).
    void applyNoise(AM_Context* target);

    int32_t octaves = 8;
    float alpha = 2.0f;
    bool parentBounds = true;
    float beta = 2.0f;
    float zoomX = 1.0f;
    float zoomY = 1.0f;
};
