// The control tree view in a real editor: rows that fit, scrolling back at the end, selecting with and without
// Shift, reordering by dragging a row onto the upper or lower half of another, painting the collapse state down the
// eye column, and opening a container and going back up.

#include "gui/controls/AM_View_TreeGraph.h"

#include "container_test_kit.h"
#include "gui/render/test_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

class TreeGraphTest : public ::testing::Test
{
protected:
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(400, 300);
    AM_View_Pane* pane = viewMan.add<AM_View_Pane>("Pane", root, {200, 0, 200, 300});
    std::vector<kit::Block*> blocks;
    AM_View_TreeGraph* tree = nullptr;

    // Five blocks in the pane, and a tree view of 24 + 3 rows + 1 listing them.
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i)
        {
            blocks.push_back(kit::addBlock(pane, {210.0f + 10 * i, 10, 8, 8}, 0xff0000ffu));
            blocks.back()->setName(("B" + std::to_string(i)).c_str());
        }
        tree = viewMan.add<AM_View_TreeGraph>("TreeGraph", root, {0, 0, 180, 24 + 40 * 3 + 1});
        tree->setContainer(pane);
    }
    // A point in row r (0 = first row under the header), at x from the left and dy into the row.
    AM_Point inRow(int r, float x = 90.0f, float dy = 10.0f) const
    {
        return {x, 24.0f + 40.0f * static_cast<float>(r) + dy};
    }
    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (AM_ViewControl* c = pane->getFirstChildControl(); c; c = c->getNextSiblingControl())
            names.push_back(c->getName());
        return names;
    }
};

TEST_F(TreeGraphTest, RowsThatFitAndScrollingBack)
{
    EXPECT_EQ(tree->rowAt(0), blocks[0]);
    EXPECT_EQ(tree->rowAt(80), blocks[2]);
    EXPECT_EQ(tree->rowAt(120), nullptr);

    auto* flat = viewMan.add<AM_View_TreeGraph>("TreeGraph", root, {0, 200, 180, 24});
    flat->setContainer(pane);
    EXPECT_EQ(flat->rowAt(0), nullptr);

    // Wheel down far past the end: the scroll comes back so that the last three rows fill the view.
    tree->mouseWheel({}, -10.0f, 0);
    EXPECT_EQ(tree->getScroll(), 2);
    EXPECT_EQ(tree->rowAt(0), blocks[2]);
    EXPECT_EQ(tree->rowAt(80), blocks[4]);
    tree->mouseWheel({}, 5.0f, 0);
    EXPECT_EQ(tree->getScroll(), 0);

    // Invisible children take no row.
    blocks[1]->setVisible(false, 0xffffffffu, false);
    EXPECT_EQ(tree->rowAt(40), blocks[2]);
}

TEST_F(TreeGraphTest, ClicksSelect)
{
    EXPECT_TRUE(tree->mouseDown(inRow(1), 0));
    tree->mouseUp(inRow(1), 0);
    EXPECT_TRUE(blocks[1]->isSelected());
    // Shift adds another.
    tree->mouseDown(inRow(2), AM_Input_Shift);
    tree->mouseUp(inRow(2), AM_Input_Shift);
    EXPECT_TRUE(blocks[1]->isSelected());
    EXPECT_TRUE(blocks[2]->isSelected());
    // A plain click selects its row alone: the previous selection is cleared.
    tree->mouseDown(inRow(0), 0);
    tree->mouseUp(inRow(0), 0);
    EXPECT_TRUE(blocks[0]->isSelected());
    EXPECT_FALSE(blocks[1]->isSelected());
    EXPECT_FALSE(blocks[2]->isSelected());
    // Shift on a selected row removes it.
    tree->mouseDown(inRow(0), AM_Input_Shift);
    tree->mouseUp(inRow(0), AM_Input_Shift);
    EXPECT_FALSE(blocks[0]->isSelected());
}

TEST_F(TreeGraphTest, DraggingARowReorders)
{
    struct Case
    {
        int from;
        int onto;
        float dy; // into the target row
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, 2, 30.0f, {"B1", "B2", "B0", "B3", "B4"}}, // lower half: after
        {2, 0, 5.0f, {"B0", "B1", "B2", "B3", "B4"}},  // upper half: before (B0 back in front)
        {1, 1, 30.0f, {"B0", "B1", "B2", "B3", "B4"}}, // onto itself: nothing moves
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        tree->mouseDown(inRow(c.from), 0);
        EXPECT_EQ(tree->getPaintMode(), AM_View_TreeGraph::kPaintReorder);
        tree->mouseDrag(inRow(c.onto, 90.0f, c.dy), 0);
        tree->mouseUp(inRow(c.onto, 90.0f, c.dy), 0);
        EXPECT_EQ(order(), c.expected);
        EXPECT_EQ(tree->getPaintMode(), AM_View_TreeGraph::kPaintCollapse);
    }
}

TEST_F(TreeGraphTest, DraggingDownTheEyeColumnPaintsTheCollapseState)
{
    blocks[0]->setStateFlags(blocks[0]->getStateFlags() | AM_State_Collapsed);
    tree->mouseDown(inRow(0, 10.0f), 0); // the eye of a collapsed row: expands it, and so every row passed
    EXPECT_FALSE(blocks[0]->getStateFlags() & AM_State_Collapsed);
    blocks[1]->setStateFlags(blocks[1]->getStateFlags() | AM_State_Collapsed);
    blocks[2]->setStateFlags(blocks[2]->getStateFlags() | AM_State_Collapsed);
    tree->mouseDrag(inRow(1, 10.0f), 0);
    tree->mouseDrag(inRow(2, 10.0f), 0);
    tree->mouseUp(inRow(2, 10.0f), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(blocks[i]->getStateFlags() & AM_State_Collapsed) << i;
    // Starting on an open row collapses.
    tree->mouseDown(inRow(0, 10.0f), 0);
    tree->mouseDrag(inRow(1, 10.0f), 0);
    tree->mouseUp(inRow(1, 10.0f), 0);
    EXPECT_TRUE(blocks[0]->getStateFlags() & AM_State_Collapsed);
    EXPECT_TRUE(blocks[1]->getStateFlags() & AM_State_Collapsed);
}

TEST_F(TreeGraphTest, OpeningAContainerAndGoingUp)
{
    auto* inner = viewMan.add<AM_View_Pane>("Pane", pane, {300, 100, 50, 50});
    kit::addBlock(inner, {305, 105, 5, 5}, 0x00ff00ffu);
    // The right-hand square of a row with children opens it; the header goes back up.
    EXPECT_TRUE(tree->mouseDown(inRow(2, 175.0f), 0)); // B2 has no children: a plain press
    tree->mouseUp(inRow(2, 175.0f), 0);
    tree->mouseWheel({}, -10.0f, 0); // the sixth child, the inner pane, in the last row
    ASSERT_EQ(tree->rowAt(80), inner);
    EXPECT_FALSE(tree->mouseDown(inRow(2, 175.0f), 0));
    EXPECT_EQ(tree->getContainer(), inner);
    EXPECT_EQ(tree->getScroll(), 0);
    EXPECT_FALSE(tree->mouseDown({90.0f, 5.0f}, 0));
    EXPECT_EQ(tree->getContainer(), pane);

    // Drawing walks the rows without trouble.
    viewMan.paint();
}

} // namespace

// Deleting the listed container (or the row being dragged) while the tree view lists it leaves no pointer to it.
TEST_F(TreeGraphTest, ForgetsADeletedContainerAndDraggedRow)
{
    tree->mouseDown(inRow(1), 0); // starts dragging B1
    blocks[1]->setDisposed(true, false); // as the editor's delete leaves it before the purge
    blocks[1]->unlink();
    delete blocks[1];
    tree->mouseUp(inRow(2), 0); // no reorder onto a deleted row
    EXPECT_EQ(order(), (std::vector<std::string>{"B0", "B2", "B3", "B4"}));

    pane->setDisposed(true, false);
    pane->unlink();
    delete pane;
    pane = nullptr;
    EXPECT_EQ(tree->getContainer(), nullptr);
    EXPECT_EQ(tree->getScroll(), 0);
    tree->rowAt(0);
    tree->mouseDown({90, 5}, 0); // the header: up one level from wherever the view now lists
}

namespace
{
// A row's name comes after the eye, the type icon, a 12-unit gap and the miniature of the child in its container.
TEST_F(TreeGraphTest, NamesStartRightAfterTheMiniature)
{
    TestContext context(180, 200);
    tree->draw(&context);
    const TestContext::DrawnText* name = nullptr;
    for (const TestContext::DrawnText& d : context.drawn)
        if (d.text == "B0" && !name)
            name = &d;
    ASSERT_NE(name, nullptr);
    // No eye and no icon graphics here; inner row 38 high; the container (200 x 300) holds the block, so the
    // miniature's scale is (38 - 4) / 300 and its width 200 times that.
    const float inner = 2.0f;
    const float miniature = 200.0f * (38.0f - 4.0f) / 300.0f;
    EXPECT_NEAR(name->rect.x, inner + 12.0f + miniature, 1e-3f);
}
} // namespace
