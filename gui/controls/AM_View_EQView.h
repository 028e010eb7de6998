#pragma once
// AM_View_EQView ("EQView"): the EQ curve view of four bands (low shelf, two mid bands, high shelf), with all five
// curve modes in its menu. See AM_EQCurveView for ports, curves and gestures. UI thread only.

#include "gui/controls/AM_EQCurveView.h"

class AM_View_EQView : public AM_EQCurveView
{
public:
    static constexpr int kBands = 4;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_EQView(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }

    // The class's clipboard (13 values in port order), shared by every EQView of the process.
    static const float* clipboard();
    static void resetClipboardForTesting();
};
