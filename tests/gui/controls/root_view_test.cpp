// The design-mode root view: the grid's snapping through the view manager, toggling the grid with its report,
// the font faces of its listener port, the grid-spacing and cloning menus, its LISTENER lines outside edit mode
// and what it draws in design mode.

#include "gui/controls/AM_RootView.h"

#include "gui/controls/container_test_kit.h"

#include "gui/AM_Menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

class RootViewTest : public ::testing::Test
{
protected:
    RootViewTest()
    {
        root = viewMan.makeRoot(120, 90);
        viewMan.resetRootView();
        rootView = dynamic_cast<AM_RootView*>(viewMan.getRootView());
    }
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = nullptr;
    AM_RootView* rootView = nullptr;
};

TEST_F(RootViewTest, GridSnapsOnlyTowardTheLineAtOrBeforeThePoint)
{
    ASSERT_NE(rootView, nullptr);
    EXPECT_STREQ(rootView->getName(), "root");
    EXPECT_TRUE(rootView->isContainer());
    AM_Point offset{99, 99};
    EXPECT_FALSE(viewMan.snapToGrid({47, 61}, offset)); // grid hidden
    EXPECT_EQ(offset.x, 99.0f);
    rootView->receiveMessage(nullptr, AM_View_Pane::kToggleGrid, 0, nullptr);
    const struct
    {
        AM_Point point;
        bool snapped;
        AM_Point offset;
    } cases[] = {
        {{47, 61}, true, {-7, -1}}, {{50, 70}, false, {0, 0}}, {{55, 45}, true, {0, -5}}, {{-3, 30}, true, {3, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.point.x);
        AM_Point got{0, 0};
        EXPECT_EQ(viewMan.snapToGrid(c.point, got), c.snapped);
        EXPECT_EQ(got.x, c.offset.x);
        EXPECT_EQ(got.y, c.offset.y);
    }
}

TEST_F(RootViewTest, GridToggleReportsItsStateInTheValueDisplay)
{
    rootView->receiveMessage(nullptr, AM_View_Pane::kToggleGrid, 0, nullptr);
    AM_ValueDisplayRecord* record = viewMan.getValueDisplayRecord(0);
    EXPECT_STREQ(record->label, "Grid ON");
    EXPECT_STREQ(record->text, "pix: 20");
    EXPECT_EQ(record->source, rootView);
    rootView->receiveMessage(nullptr, AM_View_Pane::kToggleGrid, 0, nullptr);
    EXPECT_STREQ(record->label, "Grid OFF");
    EXPECT_FALSE(rootView->getDesignSettings()->gridShown);
}

TEST_F(RootViewTest, FontFacesFallBackToVeraOnThisSystem)
{
    const struct
    {
        float value;
        const char* face;
    } cases[] = {{0.5f, "#l_10646.ttf"}, {0.0f, "Vera.ttf"},  {0.09f, "Share-Regular.ttf"},
                 {0.97f, "LiberationSans-Regular.ttf"}, {2.0f, "Vera.ttf"}, {-1.0f, "Vera.ttf"}};
    for (const auto& c : cases)
        EXPECT_STREQ(AM_RootView::fontFaceOf(c.value), c.face) << c.value;

    // A face the data folder's fonts lack becomes Vera, a bold one VeraBd.
    const float bold = 0.33f; // "DroidSans-Bold.ttf"
    rootView->listenerValueChanged(4, &bold);
    EXPECT_STREQ(viewMan.getContext()->getFontFileName(), "VeraBd.ttf");
    const float plain = 0.17f; // "DroidSans.ttf"
    rootView->listenerValueChanged(4, &plain);
    EXPECT_STREQ(viewMan.getContext()->getFontFileName(), "Vera.ttf");
}

TEST_F(RootViewTest, MenuOffersTwentyFiveSpacingsAndTheCloningModes)
{
    rootView->buildContextMenu({10, 10}, true);
    const AM_Menu& menu = viewMan.getMenu();
    int spacings = 0;
    for (int i = 1; i <= menu.getItemCount(); ++i)
    {
        const AM_MenuItem* item = menu.getItem(i);
        spacings += item && item->command == static_cast<int32_t>((2u << 16) | 5u);
    }
    EXPECT_EQ(spacings, 25);
    viewMan.pickMenuItem(menu.findItem("32px"));
    EXPECT_EQ(rootView->getDesignSettings()->gridSize, 32);

    rootView->buildContextMenu({10, 10}, true);
    viewMan.pickMenuItem(viewMan.getMenu().findItem("Param +3"));
    EXPECT_EQ(rootView->getCloneMode(), 3);
    EXPECT_EQ(viewMan.getDesignOption3(), 3);
    rootView->buildContextMenu({10, 10}, true);
    viewMan.pickMenuItem(viewMan.getMenu().findItem("show Grid"));
    EXPECT_TRUE(rootView->getDesignSettings()->gridShown);
}

TEST_F(RootViewTest, DrawsTheDesignBackgroundAndGrid)
{
    viewMan.setEditMode(true);
    rootView->receiveMessage(nullptr, AM_View_Pane::kToggleGrid, 0, nullptr);
    viewMan.paint();
    EXPECT_EQ(viewMan.golden("root_view_grid"), "");
}

} // namespace
