// The shape lab in a real editor: the parameter strip (which parameter a press picks, drags that change it), the
// preview size ports, creating and selecting shapes, and the colour editors it keeps showing the shape's slots.

#include "gui/controls/AM_View_ColourView.h"
#include "gui/controls/AM_View_ShapeView.h"
#include "gui/render/AM_Shape.h"

#include "container_test_kit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// A shape with five parameters that records the lab's changes.
class RecordingShape : public AM_Shape
{
public:
    using AM_Shape::AM_Shape;
    int getParameterCount() override { return 5; }
    int getColourCount() const override { return 2; }
    void changeParameter(int index, float delta) override { changes.emplace_back(index, delta); }
    std::vector<std::pair<int, float>> changes;
};

// The index of the item with the text and command word in the view manager's menu, or -1.
int menuItem(const AM_ViewMan& viewMan, const char* text, uint32_t command)
{
    const AM_Menu& menu = viewMan.getMenu();
    for (int i = 1; i <= menu.getItemCount(); ++i)
    {
        const AM_MenuItem* item = menu.getItem(i);
        if (item && item->text && std::strcmp(item->text, text) == 0 && static_cast<uint32_t>(item->command) == command)
            return i;
    }
    return -1;
}

class ShapeViewTest : public ::testing::Test
{
protected:
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(400, 300);
    AM_View_ShapeView* lab = viewMan.add<AM_View_ShapeView>("ShapeEditView", root, {0, 0, 300, 100});
    RecordingShape shape{&viewMan, 0};
};

TEST_F(ShapeViewTest, StripPicksAndDragsAParameter)
{
    lab->selectShape(&shape);
    const AM_Rect strip = lab->getStrip();
    EXPECT_EQ(strip.y, 84.0f);
    EXPECT_TRUE(lab->mouseDown({strip.x + 0.45f * strip.width, strip.y + 8}, 0));
    EXPECT_EQ(lab->getDraggedParameter(), 2);
    lab->mouseDrag({strip.x + 0.45f * strip.width, strip.y - 2}, 0); // 10 up
    lab->mouseDrag({strip.x + 0.45f * strip.width, strip.y - 2}, 0); // no move: nothing
    lab->mouseUp({}, 0);
    EXPECT_EQ(shape.changes, (std::vector<std::pair<int, float>>{{2, 0.0f}, {2, 10.0f}}));
    // Above the strip nothing is dragged.
    EXPECT_FALSE(lab->mouseDown({150, 40}, 0));
    EXPECT_EQ(lab->getDraggedParameter(), -1);
}

TEST_F(ShapeViewTest, PreviewSizePorts)
{
    lab->selectShape(&shape);
    const float zero = 0.0f;
    const float full = 1.0f;
    const float s = lab->getMiddle().width; // 84
    lab->setParameterValue(AM_View_ShapeView::kPortPreviewWidth, &zero);
    EXPECT_EQ(shape.getWidth(), std::floor(s * 0.2f + 0.5f));
    lab->setParameterValue(AM_View_ShapeView::kPortPreviewHeight, &full);
    EXPECT_EQ(shape.getHeight(), std::floor(s + 0.5f));
}

TEST_F(ShapeViewTest, CreatingAndSelectingShapes)
{
    AM_Shape* star = lab->createShape(AM_View_ShapeView::kStarShape);
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(lab->getShape(), star);
    EXPECT_EQ(viewMan.findGraphic(star->getName()), star); // registered: the view manager owns it
    EXPECT_EQ(star->getPathIndex(), 1);
    EXPECT_EQ(lab->createShape(99), nullptr);
    lab->selectShape(nullptr);
    EXPECT_EQ(lab->getShape(), nullptr);
    viewMan.paint(); // "no shape selected"
    lab->selectShape(star);
    viewMan.paint(); // the three previews and the strip
}

TEST_F(ShapeViewTest, ColourEditorsShowTheSlotsAndHandChoicesBack)
{
    AM_Colour red{nullptr, "red", 0xff0000ffu};
    AM_Colour green{nullptr, "green", 0x00ff00ffu};
    shape.setColour(0, &red);
    shape.setColour(1, &green);
    auto* first = viewMan.add<AM_View_ColourView>("ColourView", root, {0, 200, 40, 40});
    first->setName("*i*Col_Co1");
    auto* second = viewMan.add<AM_View_ColourView>("ColourView", root, {50, 200, 40, 40});
    second->setName("*i*Col_Co2");
    LogCapture log;
    lab->selectShape(&shape);
    EXPECT_EQ(first->getEditedColour(), &red);
    EXPECT_EQ(second->getEditedColour(), &green);
    EXPECT_TRUE(log.contains("no colour view *i*Col_Co3"));

    // The user picks blue in the second editor: the lab's shape takes it in slot 1.
    AM_Colour blue{nullptr, "blue", 0x0000ffffu};
    second->chooseColour(&blue);
    EXPECT_EQ(shape.getColour(1), &blue);
    // Slots beyond the shape's colours are left alone.
    lab->receiveMessage(second, 86, 5, &blue);
    EXPECT_EQ(shape.getColour(5), nullptr);
}

} // namespace

namespace
{

TEST_F(ShapeViewTest, MenuCreatesSelectsAndColoursShapes)
{
    // A press outside the strip opens the lab's menu; "create new" makes a shape of the kind and selects it.
    EXPECT_FALSE(lab->mouseDown({150, 40}, 0));
    ASSERT_TRUE(viewMan.isMenuShown());
    ASSERT_EQ(viewMan.getMenuOwner(), lab);
    viewMan.pickMenuItem(menuItem(viewMan, "Circ Shape", 0x10005));
    AM_Shape* circ = lab->getShape();
    ASSERT_NE(circ, nullptr);
    lab->mouseDown({150, 40}, 0);
    viewMan.pickMenuItem(menuItem(viewMan, "Star Shape", 0x60005));
    AM_Shape* star = lab->getShape();
    ASSERT_NE(star, nullptr);
    ASSERT_NE(star, circ);
    EXPECT_EQ(viewMan.findGraphic(star->getName()), star);

    // "select shape" lists the editor's shapes.
    lab->mouseDown({150, 40}, 0);
    EXPECT_GT(menuItem(viewMan, star->getName(), 17), 0);
    viewMan.pickMenuItem(menuItem(viewMan, circ->getName(), 17));
    EXPECT_EQ(lab->getShape(), circ);

    // One submenu per colour slot: the editor's colours and "no colour".
    auto* teal = new AM_Colour(&viewMan, "teal", 0x008080ffu);
    viewMan.registerColour(teal);
    lab->selectShape(&shape);
    lab->mouseDown({150, 40}, 0);
    EXPECT_GT(viewMan.getMenu().findItem("colour 2"), 0);
    EXPECT_LT(viewMan.getMenu().findItem("colour 3"), 0); // the shape has two colours
    viewMan.pickMenuItem(menuItem(viewMan, "teal", (1u << 16) + 18));
    EXPECT_EQ(shape.getColour(1), teal);
    EXPECT_EQ(shape.getColour(0), nullptr);
    lab->mouseDown({150, 40}, 0);
    viewMan.pickMenuItem(menuItem(viewMan, "no colour", (1u << 16) + 18));
    EXPECT_EQ(shape.getColour(1), nullptr);
}

TEST_F(ShapeViewTest, ColourEditorMenuHandsThePickToTheLab)
{
    auto* teal = new AM_Colour(&viewMan, "teal", 0x008080ffu);
    viewMan.registerColour(teal);
    auto* editor = viewMan.add<AM_View_ColourView>("ColourView", root, {50, 200, 40, 40});
    editor->setName("*i*Col_Co1");
    lab->selectShape(&shape); // the editor now serves slot 0 of the shape
    ASSERT_FALSE(editor->mouseDown({55, 205}, AM_Input_Secondary));
    ASSERT_EQ(viewMan.getMenuOwner(), editor);
    EXPECT_GT(viewMan.getMenu().findItem("create new Colour"), 0);
    viewMan.pickMenuItem(menuItem(viewMan, "teal", 18));
    EXPECT_EQ(editor->getEditedColour(), teal);
    EXPECT_EQ(shape.getColour(0), teal);
    EXPECT_EQ(lab->getColour(0), nullptr); // the lab's own "Background" slot is left alone
}

} // namespace
