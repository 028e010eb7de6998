#pragma once
// AM_View_BumpFilter: embosses the image of its parent pane's offscreen context, taking the alpha channel as a
// height map lit from the upper left: slopes facing the light are lightened with white, slopes facing away are
// darkened with black. Works in place over the whole buffer; draws nothing of its own. UI thread only.

#include "gui/AM_ViewControl.h"

class AM_View_BumpFilter : public AM_ViewControl
{
public:
    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_BumpFilter(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    AM_Rect getEffectBounds() const override;
    void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // The emboss pass on a context (logs and does nothing without a buffer).
    virtual void applyBump(AM_Context* target);

    float highLight = 1.0f;
    float shade = 1.0f;
};
