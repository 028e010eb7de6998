/*
 * Sets up the six-band form of AM_EQCurveView: it supplies the slot names, the frequency tables
 * and one class data object for the whole process, and adds no drawing or gestures of its own.
 */
#include "gui/controls/AM_View_EQ6_View.h"

#include "foundation/AM_STD_Format.h"
#include "platform/made_at_load.h"

namespace
{
// Three values for each band plus one more: 3 * 6 + 1 = 19, the length the initial clipboard must
// have.
constexpr int kBasePorts = 3 * AM_View_EQ6_View::kBands + 1;
const AM_ViewControl::SlotName kGraphicSlots[] = {"EQ6_ViewBackground", "EQ6_ViewHandle1", "EQ6_ViewHandle2",
                                                  "EQ6_ViewHandle3",    "EQ6_ViewHandle4", "EQ6_ViewHandle5",
                                                  "EQ6_ViewHandle6",    "EQ6_ViewGainHandle"};
const float kFrequencies[] = {0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f};
const float kModulatedFrequencies[] = {20.0f, 40.0f, 60.0f, 80.0f, 20.0f, 40.0f};
// Before the first copy: the first four bands at 20, 40, 60 and 80 (Q or slope 50, 25, 25, 50), everything else 0.
const float kInitialClipboard[kBasePorts] = {20, 40, 60, 80, 0, 0, 0, 0, 0, 0, 0, 0, 50, 25, 25, 50, 0, 0, 0};

AM_EQCurveView::ClassData<AM_View_EQ6_View::kBands>& classData()
{
    // Built on the first call, whether the load-time hook or a view makes it. kInitialClipboard
    // holds constants only, so it is filled before any code of the library runs.
    static AM_EQCurveView::ClassData<AM_View_EQ6_View::kBands> data(kInitialClipboard);
    return data;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiControls)]] void makeAtLoad() { classData(); }
} // namespace

AM_ControlTypeRecord AM_View_EQ6_View::typeRecord = {"EQ6_View", 221.0f, 117.0f, 0x1700, AM_View_EQ6_View::create,
                                                     nullptr, 0};

AM_ViewControl* AM_View_EQ6_View::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_EQ6_View(viewMan, bounds);
}

// All instances take their ports and clipboard from the one class data object, so values copied in
// one view are there for the others.
AM_View_EQ6_View::AM_View_EQ6_View(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_EQCurveView(viewMan, b, Layout{kBands, classData().ports, kGraphicSlots, 1, classData().clipboard,
                                        kFrequencies, kModulatedFrequencies})
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "EQ6_View %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
}

const float* AM_View_EQ6_View::clipboard()
{
    return classData().clipboard;
}

void AM_View_EQ6_View::resetClipboardForTesting()
{
    classData().resetClipboard();
}
