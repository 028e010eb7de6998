/*
 * Holds the table that ties each control name of the GUI script to a default size, a label anchor,
 * a factory and an object size, and feeds that table to the control type registry. Installing only
 * hands over a function pointer; the registry calls that function with itself as argument, and the
 * loop then turns each table row into one record. Callers that only want to read the vocabulary
 * get a view of the same table, so the list they see and the list that is registered have the same
 * rows in the same order.
 */
#include "gui/controls/AM_BuiltinControls.h"

#include "gui/controls/AM_CompositeView.h"
#include "gui/controls/AM_ViewGraphicControl.h"
#include "gui/controls/AM_ViewLight.h"
#include "gui/controls/AM_ViewPrimitive.h"
#include "gui/controls/AM_View_BumpFilter.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_ColourView.h"
#include "gui/controls/AM_View_DataGraph.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_EQ6_View.h"
#include "gui/controls/AM_View_EQView.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_GenericStep.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_FaderBox.h"
#include "gui/controls/AM_View_Hotspot.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_LayerSelector.h"
#include "gui/controls/AM_View_Meter.h"
#include "gui/controls/AM_View_MetaRange.h"
#include "gui/controls/AM_View_MetaXY.h"
#include "gui/controls/AM_View_MultiOrder.h"
#include "gui/controls/AM_View_MultiStage.h"
#include "gui/controls/AM_View_Multipoint.h"
#include "gui/controls/AM_View_PNoise.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSaver.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/controls/AM_View_RadiusDial.h"
#include "gui/controls/AM_View_Radio.h"
#include "gui/controls/AM_View_Rec_Knob.h"
#include "gui/controls/AM_View_Scale4.h"
#include "gui/controls/AM_View_Shadow.h"
#include "gui/controls/AM_View_ShapeView.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_SnapshotDial.h"
#include "gui/controls/AM_View_StandardFilter.h"
#include "gui/controls/AM_View_TreeGraph.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/AM_View_Surface.h"
#include "gui/controls/AM_View_XY.h"

#include <cstring>

namespace
{
// Narrows sizeof to the int32_t that objectSize holds. It needs the complete class, which is why
// the header of each control in the table is included above, and it costs nothing at run time.
template <class Control>
constexpr int32_t sizeOf()
{
    return static_cast<int32_t>(sizeof(Control));
}

// The row order is the registration order, so a new kind placed in the middle shifts the ones
// after it. One class may serve several rows: AM_View_Pane stands behind Pane, RoundedPane and
// CollPane, which differ in their factory and share one object size. The names are the words used
// in scripts, so changing one breaks the scripts that use it. Name, factory and sizeOf of a row
// have to belong together; the compiler does not check that they name the same class.
const AM_BuiltinControlType kVocabulary[] = {
    {"Knob", 28, 28, 23, AM_View_Knob::create, sizeOf<AM_View_Knob>()},
    {"Pane", 200, 200, 0, AM_View_Pane::create, sizeOf<AM_View_Pane>()},
    {"RoundedPane", 200, 200, 0, AM_View_Pane::createRounded, sizeOf<AM_View_Pane>()},
    {"Display", 64, 12, 17, AM_View_Display::create, sizeOf<AM_View_Display>()},
    {"Label", 64, 12, 0, AM_View_Label::create, sizeOf<AM_View_Label>()},
    {"EditMenus", 64, 12, 17, AM_View_EditMenus::create, sizeOf<AM_View_EditMenus>()},
    {"LayerSelector", 200, 16, 0, AM_View_LayerSelector::create, sizeOf<AM_View_LayerSelector>()},
    {"Meter", 103, 16, 23, AM_View_Meter::create, sizeOf<AM_View_Meter>()},
    {"Button On-Off", 26, 12, 23, AM_View_Button::create, sizeOf<AM_View_Button>()},
    {"Radio/Buttongroup", 30, 100, 23, AM_View_Radio::create, sizeOf<AM_View_Radio>()},
    {"Wire Out", 24, 24, 23, AM_View_WireOut::create, sizeOf<AM_View_WireOut>()},
    {"Wire In", 24, 24, 23, AM_View_WireIn::create, sizeOf<AM_View_WireIn>()},
    {"DataGraph", 128, 128, 23, AM_View_DataGraph::create, sizeOf<AM_View_DataGraph>()},
    {"Slider", 24, 103, 23, AM_View_Slider::create, sizeOf<AM_View_Slider>()},
    {"PresetManager", 400, 400, 0, AM_View_PresetManager::create, sizeOf<AM_View_PresetManager>()},
    {"PresetSelector", 400, 400, 0, AM_View_PresetSelector::create, sizeOf<AM_View_PresetSelector>()},
    {"PresetSaver", 26, 12, 23, AM_View_PresetSaver::create, sizeOf<AM_View_PresetSaver>()},
    {"Keyboard", 720, 108, 23, AM_View_Keyboard::create, sizeOf<AM_View_Keyboard>()},
    {"MetaXY", 28, 28, 23, AM_View_MetaXY::create, sizeOf<AM_View_MetaXY>()},
    {"CompositeView", 128, 128, 0, AM_CompositeView::create, sizeOf<AM_CompositeView>()},
    {"Surface", 32, 32, 0, AM_View_Surface::create, sizeOf<AM_View_Surface>()},
    {"ViewPrimitive", 128, 32, 23, AM_ViewPrimitive::create, sizeOf<AM_ViewPrimitive>()},
    {"ViewLight", 128, 32, 0, AM_ViewLight::create, sizeOf<AM_ViewLight>()},
    {"StandardFilter", 128, 32, 0, AM_View_StandardFilter::create, sizeOf<AM_View_StandardFilter>()},
    {"Shadow", 128, 32, 0, AM_View_Shadow::create, sizeOf<AM_View_Shadow>()},
    {"PNoise", 128, 32, 0, AM_View_PNoise::create, sizeOf<AM_View_PNoise>()},
    {"BumpFilter", 128, 32, 0, AM_View_BumpFilter::create, sizeOf<AM_View_BumpFilter>()},
    {"RadiusDial", 64, 64, 23, AM_View_RadiusDial::create, sizeOf<AM_View_RadiusDial>()},
    {"EQView", 221, 117, 23, AM_View_EQView::create, sizeOf<AM_View_EQView>()},
    {"EQ6_View", 221, 117, 23, AM_View_EQ6_View::create, sizeOf<AM_View_EQ6_View>()},
    {"SnapshotDial", 129, 129, 23, AM_View_SnapshotDial::create, sizeOf<AM_View_SnapshotDial>()},
    {"MultiPoint", 200, 100, 23, AM_View_Multipoint::create, sizeOf<AM_View_Multipoint>()},
    {"MultiOrder", 200, 16, 23, AM_View_MultiOrder::create, sizeOf<AM_View_MultiOrder>()},
    {"Grid", 200, 100, 23, AM_View_Grid::create, sizeOf<AM_View_Grid>()},
    {"Rack", 200, 400, 0, AM_View_Rack::create, sizeOf<AM_View_Rack>()},
    {"Scale4", 132, 68, 23, AM_View_Scale4::create, sizeOf<AM_View_Scale4>()},
    {"CollPane", 200, 200, 0, AM_View_Pane::createCollapsible, sizeOf<AM_View_Pane>()},
    {"MultiStage", 200, 100, 23, AM_View_MultiStage::create, sizeOf<AM_View_MultiStage>()},
    {"XY", 167, 167, 23, AM_View_XY::create, sizeOf<AM_View_XY>()},
    {"MetaRange", 167, 167, 23, AM_View_MetaRange::create, sizeOf<AM_View_MetaRange>()},
    {"Rec_Knob", 28, 28, 23, AM_View_Rec_Knob::create, sizeOf<AM_View_Rec_Knob>()},
    {"GenericStep", 132, 68, 23, AM_View_GenericStep::create, sizeOf<AM_View_GenericStep>()},
    {"FaderBox16", 161, 103, 23, AM_View_FaderBox::create, sizeOf<AM_View_FaderBox>()},
    {"InfoDisplay", 200, 24, 0, AM_View_InfoDisplay::create, sizeOf<AM_View_InfoDisplay>()},
    {"GSwitch", 16, 16, 17, AM_View_GSwitch::create, sizeOf<AM_View_GSwitch>()},
    {"ColourView", 100, 100, 23, AM_View_ColourView::create, sizeOf<AM_View_ColourView>()},
    {"ShapeEditView", 300, 100, 23, AM_View_ShapeView::create, sizeOf<AM_View_ShapeView>()},
    {"Hotspot", 24, 24, 23, AM_View_Hotspot::create, sizeOf<AM_View_Hotspot>()},
    {"GraphicControl", 128, 128, 23, AM_ViewGraphicControl::create, sizeOf<AM_ViewGraphicControl>()},
    {"TreeGraph", 24, 24, 23, AM_View_TreeGraph::create, sizeOf<AM_View_TreeGraph>()},
};
} // namespace

// The span points straight at the static table, so it stays valid as long as the program runs and
// the caller has nothing to free.
std::span<const AM_BuiltinControlType> AM_builtinControlTypes()
{
    return kVocabulary;
}

// Copies each row into a fresh record and passes it on at once. The object size is not part of
// what is filled in here; it travels as a separate argument.
void AM_registerBuiltinControls(AM_ControlTypeRegistry& registry)
{
    for (const AM_BuiltinControlType& type : kVocabulary)
    {
        // A row with a null factory would be left out of the registry while AM_builtinControlTypes
        // still listed it. As the table stands, no row is skipped.
        if (!type.factory)
            continue;
        // The braces zero the whole record. The strncpy below relies on this: it writes at most
        // one byte less than the field holds, so the last byte stays zero and even a name that is
        // too long ends properly, though cut.
        AM_ControlTypeRecord record{};
        std::strncpy(record.name, type.name, sizeof record.name - 1);
        record.defaultWidth = type.defaultWidth;
        record.defaultHeight = type.defaultHeight;
        // The anchor sits above the low eight bits, which stay zero. Anchor 23 gives 23 * 256 =
        // 5888 (0x1700), anchor 17 gives 4352 (0x1100), and 0 leaves the flags empty, meaning no
        // automatic label.
        record.flags = static_cast<uint32_t>(type.labelAnchor) << 8;
        record.factory = type.factory;
        registry.registerControlType(&record, type.objectSize);
    }
}

void AM_installBuiltinControls()
{
    // Nothing is registered at this point. Only the function's address is stored, so this has to
    // run before the registry sets up its built-in types.
    AM_ControlTypeRegistry::setBuiltinTypes(AM_registerBuiltinControls);
}
