#pragma once
// AM_View_Surface: a marker child of a pane that splits the pane's children into compositing groups. While an
// offscreen pane paints, each surface decides how the children after it (up to the next surface) are drawn: into
// the pane's buffer with another blend mode (0 "switch blendmode"), into the surface's own buffer that is then
// composited onto the pane with the surface's blend mode (1 "offscreen buffer"), or live onto the final target
// (2 "live drawing"). The pane's paint loop acts on it (AM_View_Pane); it can also draw a background graphic over
// its parent's area, which is also the area it invalidates.
//
// Ownership: owns its offscreen context. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>

class AM_Context;

class AM_View_Surface : public AM_ViewControl
{
public:
    enum Compositing : int32_t
    {
        kSwitchBlendMode = 0,
        kOffscreenBuffer = 1,
        kLiveDrawing = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Surface(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Surface() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // The parent's bounds when there is a parent.
    AM_Rect getEffectBounds() const override;
    void draw(AM_Context* context) override;
    AM_Context* getOffScreenContext() override { return offscreen.get(); }
    void boundsChanged() override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // A buffer of the parent's area; without a parent only a log line.
    virtual void addOffScreenContext();

    int32_t compositing = kSwitchBlendMode;
    int32_t blendMode = 0;
    bool cacheValid = false;
    bool keepOffscreenCached = true;

private:
    std::unique_ptr<AM_Context> offscreen;
};
