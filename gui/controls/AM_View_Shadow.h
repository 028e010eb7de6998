#pragma once
// AM_View_Shadow: lights the image its parent pane has painted so far from one direction: an inner highlight on
// the edges facing the light, an inner shade on the edges facing away, and a black drop shadow behind the content.
// A byte mask of the buffer's size carries the smeared or offset alpha between the passes; it lives from the first
// paint until the control goes and follows the buffer's size. Draws nothing of its own. UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>

class AM_View_Shadow : public AM_ViewControl
{
public:
    enum ColourSlot
    {
        kColourHighlight = 0,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Shadow(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // The parent's bounds when "ParentBounds" is set and there is a parent, else the own bounds.
    AM_Rect getEffectBounds() const override;
    void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // The three passes on a context (logs and does nothing without a buffer).
    virtual void paintShadow(AM_Context* target, const AM_Rect& clip);
    // The mask takes the target's alpha, then is smeared along the direction (in turns) by depth and softness.
    virtual void smearMask(AM_Context* target, int unused1, int unused2, float turns);
    // Four one-pole passes (rows both ways, columns both ways) with coefficient a; each written byte is s x gain.
    virtual void blurMask(float coefficient, float gain);

    int getMaskWidth() const { return maskWidth; }
    int getMaskHeight() const { return maskHeight; }
    const uint8_t* getMask() const { return mask.get(); }

    float angle = 45.0f;
    float distance = 3.0f;
    float blur = 0.5f;
    float alpha = 0.8f;
    bool inside = false; // stored and written back only
    bool parentBounds = true;
    float highLight = 0.0f;
    float shade = 0.0f;
    float depth = 0.0f;
    float softness = 0.0f;

private:
    // Runs s = s + (v - s) x (v >= s ? rise : fall) along count bytes starting at first, stride apart.
    void smearLine(uint8_t* first, int count, long stride, float rise, float fall);

    int maskWidth = 0;
    int maskHeight = 0;
    std::unique_ptr<uint8_t[]> mask;
};
