// The pane's menus: GUI sizes in play mode, the design menu's flags, blend modes, layer renaming, the two
// child-editing helpers, and a rack member's module.

#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Rack.h"

#include "gui/controls/container_test_kit.h"

#include "gui/AM_Menu.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The engine's "PCore" module with the GUI scale and theme-file parameters.
class CoreViewInterface : public rig::FakeViewInterface
{
public:
    // The value list is sized after the parameter is pushed, so the parameter has a slot and
    // starts at 0.
    CoreViewInterface()
    {
        addModule("PCore", "Preset Core");
        params.push_back(rig::parameter(9, "GScale", "GUI Scale", k_integer, -4.0f, 4.0f, 2));
        values.assign(params.size(), 0.0f);
    }
    // Only the pair "PCore" and "GScale" resolves; anything else gives null. The 9 must stay the
    // id registered in the constructor.
    AM_ParameterInfo* findParameter(const char* module, const char* name) override
    {
        return std::string(module) == "PCore" && std::string(name) == "GScale" ? record(9) : nullptr;
    }
};

class PaneMenuTest : public ::testing::Test
{
protected:
    PaneMenuTest()
    {
        viewInterface.build(&viewMan);
        root = viewMan.makeRoot(200, 120);
        pane = viewMan.add<AM_View_Pane>("Pane", root, {10, 10, 150, 100});
        pane->setName("Main");
    }
    // Opens the pane's design menu and picks the item with that text.
    void design(const char* text)
    {
        // The menu is built afresh for every pick, so a caller that wants to read the marks after
        // a toggle has to build it once more.
        pane->buildContextMenu({20, 20}, true);
        pick(text);
    }
    void pick(const char* text)
    {
        // ASSERT_GT leaves only this helper, so a missing item records a failure and the calling
        // test runs on. Index 0 counts as missing too.
        const int index = viewMan.getMenu().findItem(text);
        ASSERT_GT(index, 0) << text;
        viewMan.pickMenuItem(index);
    }
    // False means either an unmarked item or no item at all.
    bool checked(const char* text)
    {
        const AM_MenuItem* item = viewMan.getMenu().getItem(viewMan.getMenu().findItem(text));
        return item && (item->flags & AM_MenuItem_Checked);
    }

    // Declared before viewMan, which takes its address on construction and so must also be
    // destroyed first.
    CoreViewInterface viewInterface;
    kit::ContainerViewMan viewMan{&viewInterface};
    AM_View_Pane* root = nullptr;
    AM_View_Pane* pane = nullptr;
};

TEST_F(PaneMenuTest, GuiSizesShowTheEditorSizeAndSetTheScale)
{
    // The click reports false although it opens the menu. The sizes come from the 200 x 120 root,
    // not from the clicked pane: half gives 100 x 60, one and a half gives 300 x 180.
    EXPECT_FALSE(pane->mouseDown({20, 20}, AM_Input_Secondary));
    EXPECT_GT(viewMan.getMenu().findItem("cute - 100 x 60"), 0);
    EXPECT_TRUE(checked("normal - 200 x 120"));
    pick("large - 300 x 180");
    EXPECT_FLOAT_EQ(viewMan.getGuiScale(), 1.5f);
    ASSERT_FALSE(viewInterface.sent.empty());
    // What goes out is parameter id 9 with the value 1, not the scale factor 1.5.
    EXPECT_EQ(viewInterface.sent.back(), (std::pair<int, float>{9, 1.0f}));
    // The upper sixteen bits carry the chosen entry and the lower ones the command, here entry 8
    // of command 5.
    EXPECT_FALSE(pane->handleMenuCommand({0, 0}, 0, 1, (8u << 16) | 5u)); // no eighth size
}

TEST_F(PaneMenuTest, DesignItemsToggleFlagsAndChooseTheBlendMode)
{
    const struct
    {
        const char* text;
        bool AM_View_Pane::*flag;
    } toggles[] = {{"movable", &AM_View_Pane::movable},
                   {"hideOnInit", &AM_View_Pane::hideOnInit},
                   {"RackMember", &AM_View_Pane::rackMember},
                   {"keepOffscreenCached", &AM_View_Pane::keepOffscreenCached},
                   {"filtersOnBackground", &AM_View_Pane::filtersOnBackground}};
    for (const auto& t : toggles)
    {
        SCOPED_TRACE(t.text);
        // Compared with the earlier value instead of true, so the test holds whatever default a
        // flag has.
        const bool before = pane->*t.flag;
        design(t.text);
        EXPECT_NE(pane->*t.flag, before);
        pane->buildContextMenu({20, 20}, true);
        EXPECT_EQ(checked(t.text), pane->*t.flag);
    }
    design("collapsible");
    EXPECT_TRUE(pane->isCollapsible());

    design("multiply");
    EXPECT_EQ(pane->blendMode, 2);
    // Picking "selected" keeps the mode at 2.
    design("selected");
    EXPECT_EQ(pane->blendMode, 2);
    design("normal");
    EXPECT_EQ(pane->blendMode, 1);

    pane->setProperty("useOffscreen", 0, "YES");
    // The loop above has toggled this flag, so it is set outright here. The paint must come first,
    // or there would be no valid cache to drop.
    pane->keepOffscreenCached = true;
    viewMan.paint();
    EXPECT_TRUE(pane->isCacheValid());
    design("un-cache");
    EXPECT_FALSE(pane->isCacheValid());
}

TEST_F(PaneMenuTest, RenamingTheCurrentLayerStoresTheTypedName)
{
    pane->setProperty("layer", 1, "Two");
    pane->selectLayer(1);
    // The item's text contains the current layer's name, so the layer has to be named and selected
    // before the menu is built.
    design("rename Two");
    // The text entry types into the layer's own name buffer and reports back.
    std::strcpy(pane->layerNameBuffer(1), "Second");
    viewMan.finishTextEntry();
    EXPECT_STREQ(pane->getLayerName(1), "Second");
}

TEST_F(PaneMenuTest, EnumerateAndIntegerizeChildren)
{
    auto* a = viewMan.add("Label", pane, {10.6f, 20.2f, 30.9f, 30.2f});
    auto* b = viewMan.add("Label", pane, {40, 40, 40.5f, 20.7f});
    auto* inner = viewMan.add("Pane", pane, {50, 50, 20, 20});
    auto* deep = viewMan.add("Label", inner, {55, 55, 5, 5});
    // A name is the pane's name, two letters of the child's type and a counter. One counter serves
    // all types and runs on into nested panes, so the label inside the third child gets 3.
    design("enumerate children");
    EXPECT_STREQ(a->getName(), "MainLa0");
    EXPECT_STREQ(b->getName(), "MainLa1");
    EXPECT_STREQ(inner->getName(), "MainPa2");
    EXPECT_STREQ(deep->getName(), "MainLa3");

    // Each number is cut, not rounded: 30.9 becomes 30 and 20.7 becomes 20.
    design("integerize children");
    EXPECT_EQ(a->getBounds(), (AM_Rect{10, 20, 30, 30}));
    EXPECT_EQ(b->getBounds(), (AM_Rect{40, 40, 40, 20}));

    // A long prefix puts the counter first and keeps within the name.
    pane->setName(std::string(30, 'p').c_str());
    // 30 letters plus "La0" would make 33 characters, but 31 are kept. With the counter in front,
    // the cut takes two letters of the prefix and the names stay distinct.
    design("enumerate children");
    EXPECT_EQ(std::string(a->getName()), "La0" + std::string(28, 'p'));
}

TEST_F(PaneMenuTest, RackMemberTakesTheModuleAsItsLayer)
{
    auto* rack = viewMan.add<AM_View_Rack>("Rack", root, {0, 0, 200, 120});
    rack->setProperty("layer", 0, "Main");
    rack->setProperty("layer", 1, "Bank");
    auto* member = viewMan.add<AM_View_Pane>("Pane", rack, {0, 0, 100, 50}, 0x1);
    member->setProperty("RackMember", 0, "YES");
    // The member starts on the rack's layer 0 (mask 0x1). Choosing module 1 must change both its
    // own first layer name and its mask, which becomes 1 << 1 = 0x2.
    member->handleMenuCommand({0, 0}, AM_View_Pane::kDesignMenu, 1, (1u << 16) | 22u); // module 1: "Bank"
    EXPECT_STREQ(member->getLayerName(0), "Bank");
    EXPECT_EQ(member->getLayerMask(), 0x2u);
}

} // namespace
