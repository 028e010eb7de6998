// The built-in control vocabulary: its shape, and an editor's registry filled through initBuiltins making the
// built classes by name.

#include "gui/controls/AM_BuiltinControls.h"

#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_ViewGraphicControl.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_Meter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// Checks the built-in control vocabulary at two levels. The first test reads the static table
// directly and needs no editor. The other two use a fixture that installs the built-ins, fills a
// fresh registry for a view manager, and then compares the registry's linked list and the controls
// it creates with literal tables. Because the list of built-in types is shared static state, the
// fixture saves it before each test and puts it back afterwards. A change to a name, default size,
// anchor or position in the vocabulary has to be matched in these tables.
TEST(BuiltinControlsTest, VocabularyHoldsFiftyDistinctBoundedNames)
{
    auto types = AM_builtinControlTypes();
    // Fatal on purpose: front() and back() below need a table that is not empty.
    ASSERT_EQ(types.size(), 50u);
    std::set<std::string> names;
    for (const AM_BuiltinControlType& t : types)
    {
        SCOPED_TRACE(t.name);
        // strlen leaves out the terminator, so a name of exactly kMaxNameLength characters still
        // passes.
        EXPECT_LE(std::strlen(t.name), static_cast<size_t>(AM_ControlTypeRegistry::kMaxNameLength));
        EXPECT_TRUE(t.labelAnchor == 0 || t.labelAnchor == 17 || t.labelAnchor == 23);
        EXPECT_GT(t.defaultWidth, 0.0f);
        EXPECT_GT(t.defaultHeight, 0.0f);
        // A factory and an object size come together or not at all; an entry with just one of them
        // fails.
        EXPECT_EQ(t.factory != nullptr, t.objectSize > 0);
        names.insert(t.name);
    }
    // The set drops repeats, so two entries sharing a name would leave 49 names against 50 types.
    EXPECT_EQ(names.size(), types.size());
    EXPECT_STREQ(types.front().name, "Knob");
    EXPECT_STREQ(types.back().name, "TreeGraph");
}

class BuiltinRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be read before the install call, or TearDown would have no earlier value to put
        // back and the change would carry over into later tests in the same process.
        previous = AM_ControlTypeRegistry::getBuiltinTypes();
        AM_installBuiltinControls();
        AM_initBuiltins(&viewMan, registry);
    }
    void TearDown() override { AM_ControlTypeRegistry::setBuiltinTypes(previous); }

    AM_ControlTypeRegistry::BuiltinTypes previous = nullptr;
    // Declared before the registry, so it is destroyed after it; the registry is filled with this
    // object's address.
    AM_ViewMan viewMan{nullptr, nullptr, nullptr};
    AM_ControlTypeRegistry registry;
};

TEST_F(BuiltinRegistryTest, RegistersTheBuiltClassesInVocabularyOrder)
{
    struct Row
    {
        // Held as a string so that the comparison below is by text and not by pointer.
        std::string name;
        float w, h;
        int anchor;
    };
    std::vector<Row> rows;
    // Walks the registry's linked list from its head to the null link, so the rows keep
    // registration order and an entry in the wrong place fails even if its values are right.
    for (const AM_ControlTypeRecord* e = registry.getControlTypes(); e; e = e->next)
        rows.push_back({e->name, e->defaultWidth, e->defaultHeight, e->labelAnchor()});
    // Only the kinds whose class exists, in the vocabulary's order, with the vocabulary's sizes and anchors.
    const std::vector<Row> expected = {
        {"Knob", 28, 28, 23},
        {"Pane", 200, 200, 0},            {"RoundedPane", 200, 200, 0},
        {"Display", 64, 12, 17},          {"Label", 64, 12, 0},  {"EditMenus", 64, 12, 17},
        {"LayerSelector", 200, 16, 0},
        {"Meter", 103, 16, 23},           {"Button On-Off", 26, 12, 23},    {"Radio/Buttongroup", 30, 100, 23},
        {"Wire Out", 24, 24, 23},         {"Wire In", 24, 24, 23},          {"DataGraph", 128, 128, 23},
        {"Slider", 24, 103, 23},          {"PresetManager", 400, 400, 0}, {"PresetSelector", 400, 400, 0},
        {"PresetSaver", 26, 12, 23},      {"Keyboard", 720, 108, 23},       {"MetaXY", 28, 28, 23}, {"CompositeView", 128, 128, 0},
        {"Surface", 32, 32, 0},           {"ViewPrimitive", 128, 32, 23}, {"ViewLight", 128, 32, 0},
        {"StandardFilter", 128, 32, 0},   {"Shadow", 128, 32, 0}, {"PNoise", 128, 32, 0},
        {"BumpFilter", 128, 32, 0},       {"RadiusDial", 64, 64, 23},
        {"EQView", 221, 117, 23},         {"EQ6_View", 221, 117, 23},
        {"SnapshotDial", 129, 129, 23},
        {"MultiPoint", 200, 100, 23},     {"MultiOrder", 200, 16, 23},
        {"Grid", 200, 100, 23},
        {"Rack", 200, 400, 0},
        {"Scale4", 132, 68, 23},
        {"CollPane", 200, 200, 0},         {"MultiStage", 200, 100, 23},
        {"XY", 167, 167, 23},             {"MetaRange", 167, 167, 23}, {"Rec_Knob", 28, 28, 23},
        {"GenericStep", 132, 68, 23},
        {"FaderBox16", 161, 103, 23},     {"InfoDisplay", 200, 24, 0},
        {"GSwitch", 16, 16, 17},          {"ColourView", 100, 100, 23}, {"ShapeEditView", 300, 100, 23},
        {"Hotspot", 24, 24, 23},          {"GraphicControl", 128, 128, 23},
        {"TreeGraph", 24, 24, 23},
    };
    // Fatal because the loop indexes both vectors by the same i; a shorter expected list would
    // otherwise be read past its end.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        // Exact float comparison works here because the sizes are whole numbers small enough for a
        // float to hold without rounding.
        EXPECT_EQ(rows[i].w, expected[i].w);
        EXPECT_EQ(rows[i].h, expected[i].h);
        EXPECT_EQ(rows[i].anchor, expected[i].anchor);
    }

    // The size is looked up by the create function, not by name, and must equal the real class
    // size.
    EXPECT_EQ(registry.getControlTypeSize(AM_View_Label::create), static_cast<int>(sizeof(AM_View_Label)));
    EXPECT_EQ(registry.getControlTypeSize(AM_View_Meter::create), static_cast<int>(sizeof(AM_View_Meter)));
}

TEST_F(BuiltinRegistryTest, MakesEachBuiltClassByItsName)
{
    struct Case
    {
        const char* name;
        AM_Rect expected;
    };
    // Off the origin, and 50 by 30 matches no default size in the table, so a control that ignored
    // the given rectangle could not pass by chance.
    const AM_Rect given{10, 20, 50, 30};
    const Case cases[] = {
        {"Label", {0, 0, 64, 12}},
        {"Meter", {0, 0, 103, 16}},
        {"DataGraph", {0, 0, 128, 128}},
        {"MultiPoint", {0, 0, 200, 100}},
        {"MultiOrder", {0, 0, 200, 16}},
        {"Keyboard", {0, 0, 720, 108}},
        {"GraphicControl", {0, 0, 128, 128}},
        {"Display", {0, 0, 64, 12}},
        {"Button On-Off", {0, 0, 26, 12}},
        {"Radio/Buttongroup", {0, 0, 30, 100}},
        {"GSwitch", {0, 0, 16, 16}},
        {"Pane", {0, 0, 200, 200}},
        {"CollPane", {0, 0, 200, 200}},
        {"Surface", {0, 0, 32, 32}},
        {"StandardFilter", {0, 0, 128, 32}},
        {"Shadow", {0, 0, 128, 32}},
        {"BumpFilter", {0, 0, 128, 32}},
        {"PNoise", {0, 0, 128, 32}},
        {"Hotspot", {0, 0, 24, 24}},
        {"ColourView", {0, 0, 100, 100}},
        {"EditMenus", {0, 0, 64, 12}},
        {"ShapeEditView", {0, 0, 300, 100}},
        {"TreeGraph", {0, 0, 24, 24}},
        {"ViewPrimitive", {0, 0, 128, 32}},
        {"ViewLight", {0, 0, 128, 32}},
        {"LayerSelector", {0, 0, 200, 16}},
        {"Rack", {0, 0, 200, 400}},
        {"Grid", {0, 0, 200, 100}},
        {"GenericStep", {0, 0, 132, 68}},
        {"Knob", {0, 0, 28, 28}},
        {"Slider", {0, 0, 24, 103}},
        {"XY", {0, 0, 167, 167}},
        {"FaderBox16", {0, 0, 161, 103}},
        {"Rec_Knob", {0, 0, 28, 28}},
        {"InfoDisplay", {0, 0, 200, 24}},
        {"MetaXY", {0, 0, 28, 28}},
        {"RadiusDial", {0, 0, 64, 64}},
        {"MetaRange", {0, 0, 167, 167}},
        {"SnapshotDial", {0, 0, 129, 129}},
        {"EQView", {0, 0, 221, 117}},
        {"EQ6_View", {0, 0, 221, 117}},
        {"Scale4", {0, 0, 132, 68}},
    };
    // A kind is created here only if it has a row in this table; adding it to the ordered list in
    // the test above does not cover its creation.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With a null rectangle the control takes its type's default size at the origin, so
        // "Label" gives {0, 0, 64, 12}. The unique_ptr deletes the control at the end of each
        // pass, while the fixture's view manager is still alive.
        std::unique_ptr<AM_ViewControl> byDefault(registry.createControl(&viewMan, c.name, nullptr));
        ASSERT_NE(byDefault, nullptr);
        EXPECT_EQ(byDefault->getBounds(), c.expected);
        // The factory belongs to the class the name stands for.
        ASSERT_NE(byDefault->getTypeRecord(), nullptr);
        EXPECT_STREQ(byDefault->getTypeRecord()->name, c.name);

        std::unique_ptr<AM_ViewControl> placed(registry.createControl(&viewMan, c.name, &given));
        ASSERT_NE(placed, nullptr);
        // The whole rectangle has to survive, size as well as position: {10, 20, 50, 30} replaces
        // the default entirely.
        EXPECT_EQ(placed->getBounds(), given);
    }
    // Wrong spellings make nothing.
    for (const char* name : {"knob", "label", "Meter "})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(registry.createControl(&viewMan, name, nullptr), nullptr);
    }
}

} // namespace
