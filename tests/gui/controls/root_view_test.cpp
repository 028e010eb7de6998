// The design-mode root view: the grid's snapping through the view manager, toggling the grid with its report,
// the font faces of its listener port, the grid-spacing and cloning menus, its LISTENER lines outside edit mode
// and what it draws in design mode.

#include "gui/controls/AM_RootView.h"

#include "gui/controls/container_test_kit.h"

#include "gui/AM_Menu.h"
#include "gui/render/AM_AGG_Context.h"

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

    // Points between pixels land on the line itself, fraction and all.
    const struct
    {
        AM_Point point;
        AM_Point landing;
    } fractional[] = {
        {{47.6f, 61.4f}, {40, 60}}, {{-3.5f, 30}, {0, 30}}, {{19.75f, 7.9f}, {19.75f, 0}}, {{-21.25f, 80.5f}, {-20, 80}},
    };
    for (const auto& c : fractional)
    {
        SCOPED_TRACE(c.point.x);
        AM_Point got{0, 0};
        EXPECT_TRUE(viewMan.snapToGrid(c.point, got));
        EXPECT_EQ(c.point.x + got.x, c.landing.x);
        EXPECT_EQ(c.point.y + got.y, c.landing.y);
    }
}

TEST_F(RootViewTest, GridToggleReportsItsStateInTheValueDisplay)
{
    rootView->receiveMessage(nullptr, AM_View_Pane::kToggleGrid, 0, nullptr);
    AM_ValueDisplayRecord* record = viewMan.getValueDisplayRecord(0);
    EXPECT_STREQ(record->label, "Grid ON");
    EXPECT_STREQ(record->text, "pix: 20");
    EXPECT_EQ(record->source, nullptr); // the status line would read a module's name from it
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

// The "Gamma" and "FontWeight" listener ports set the editor context's shape gamma (v x 2) and font weight
// (v x 0.2 - 0.1): a lower gamma darkens the anti-aliased edge of a shape, a heavier weight covers more of an
// outline glyph.
TEST_F(RootViewTest, GammaAndFontWeightPortsChangeWhatTheContextDraws)
{
    auto* context = dynamic_cast<AM_AGG_Context*>(viewMan.getContext());
    ASSERT_NE(context, nullptr);
    const auto edgeCoverage = [&] {
        context->beginPaint();
        context->clear();
        context->setColour(1.0f, 1.0f, 1.0f, 1.0f);
        const float triangle[6] = {10.3f, 10.3f, 100.7f, 20.2f, 30.1f, 80.6f};
        context->fillPolygon(triangle, 3);
        long sum = 0;
        const uint8_t* bits = context->getPixelMap().bits();
        for (size_t i = 3; i < context->getPixelMap().byteSize(); i += 4)
            sum += bits[i] != 0 && bits[i] != 255 ? bits[i] : 0;
        return sum;
    };
    const auto outlineInk = [&] {
        context->beginPaint();
        context->clear();
        context->setGlyphRendering(2);
        context->setColour(1.0f, 1.0f, 1.0f, 1.0f);
        context->setFontSize(16.0f);
        context->drawText("HWM", {0, 0, 120, 90}, 0, 1);
        long sum = 0;
        const uint8_t* bits = context->getPixelMap().bits();
        for (size_t i = 3; i < context->getPixelMap().byteSize(); i += 4)
            sum += bits[i];
        return sum;
    };
    const long linearEdge = edgeCoverage();
    const long plainInk = outlineInk();
    ASSERT_GT(plainInk, 0);

    const float half = 0.5f; // gamma 1: nothing changes
    rootView->listenerValueChanged(0, &half);
    EXPECT_EQ(context->getGamma(), 1.0f);
    EXPECT_EQ(edgeCoverage(), linearEdge);
    const float quarter = 0.25f; // gamma 0.5
    rootView->listenerValueChanged(0, &quarter);
    EXPECT_EQ(context->getGamma(), 0.5f);
    EXPECT_GT(edgeCoverage(), linearEdge);

    const float heavy = 1.0f; // weight 0.1
    rootView->listenerValueChanged(2, &heavy);
    EXPECT_FLOAT_EQ(context->getFontWeight(), 0.1f);
    EXPECT_GT(outlineInk(), plainInk);
    const float light = 0.0f; // weight -0.1
    rootView->listenerValueChanged(2, &light);
    EXPECT_LT(outlineInk(), plainInk);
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
