/*
 * Sets up the four-band form of AM_EQCurveView with its own slot names, frequency tables and
 * process-wide class data, and leaves curves and gestures to the base class.
 */
#include "gui/controls/AM_View_EQView.h"

#include "foundation/AM_STD_Format.h"
#include "platform/made_at_load.h"

namespace
{
// 3 * 4 + 1 = 13 values; changing kBands changes this length, and the tables below have to follow.
constexpr int kBasePorts = 3 * AM_View_EQView::kBands + 1;
const AM_ViewControl::SlotName kGraphicSlots[] = {"EQViewBackground", "EQViewHandle1", "EQViewHandle2",
                                                  "EQViewHandle3",    "EQViewHandle4", "EQViewGainHandle"};
const float kFrequencies[] = {20.0f, 40.0f, 60.0f, 80.0f};
const float kModulatedFrequencies[] = {20.0f, 40.0f, 60.0f, 80.0f};
// Before the first copy: the shelves at 20 and 80 with slope 50, the mid bands at 40 and 60 with Q 25, no gain.
const float kInitialClipboard[kBasePorts] = {20, 40, 60, 80, 0, 0, 0, 0, 50, 25, 25, 50, 0};

AM_EQCurveView::ClassData<AM_View_EQView::kBands>& classData()
{
    // This object is separate from the one of the six-band view, so the two clipboards never mix.
    // Later calls return the same object and do not read kInitialClipboard again.
    static AM_EQCurveView::ClassData<AM_View_EQView::kBands> data(kInitialClipboard);
    return data;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiControls)]] void makeAtLoad() { classData(); }
} // namespace

AM_ControlTypeRecord AM_View_EQView::typeRecord = {"EQView", 221.0f, 117.0f, 0x1700, AM_View_EQView::create, nullptr, 0};

AM_ViewControl* AM_View_EQView::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_EQView(viewMan, bounds);
}

AM_View_EQView::AM_View_EQView(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_EQCurveView(viewMan, b, Layout{kBands, classData().ports, kGraphicSlots, 5, classData().clipboard,
                                        kFrequencies, kModulatedFrequencies})
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "EQView %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
}

// Points at the live clipboard, not at a snapshot: the values behind the pointer change with a
// later copy or reset.
const float* AM_View_EQView::clipboard()
{
    return classData().clipboard;
}

void AM_View_EQView::resetClipboardForTesting()
{
    classData().resetClipboard();
}
