#pragma once
// AM_View_EQ6_View ("EQ6_View"): the EQ curve view of six bands (low shelf, four mid bands, high shelf); its menu
// offers only the equaliser mode. See AM_EQCurveView for ports, curves and gestures. UI thread only.

#include "gui/controls/AM_EQCurveView.h"

class AM_View_EQ6_View : public AM_EQCurveView
{
public:
    static constexpr int kBands = 6;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_EQ6_View(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }

    // The class's clipboard (19 values in port order), shared by every EQ6_View of the process.
    static const float* clipboard();
    static void resetClipboardForTesting();
};
