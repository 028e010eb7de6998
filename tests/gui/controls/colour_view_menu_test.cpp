// The colour editor's menus in a real editor: creating colours and gradients, adding gradient elements, renaming
// through the text entry, the colours it offers, and the design menu's "MainEditor" toggle.

#include "gui/controls/AM_View_ColourView.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/render/AM_Colour.h"

#include "container_test_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

class ColourViewMenuTest : public ::testing::Test
{
protected:
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(300, 200);
    AM_View_ColourView* view = viewMan.add<AM_View_ColourView>("ColourView", root, {0, 0, 100, 100});

    // Opens the editor's own menu (a right click) and picks the item with the text; false when it is missing.
    bool pick(const char* text)
    {
        view->mouseDown({10, 10}, AM_Input_Secondary);
        if (!viewMan.isMenuShown() || viewMan.getMenuOwner() != view)
            return false;
        const int index = viewMan.getMenu().findItem(text);
        return index > 0 && viewMan.pickMenuItem(index);
    }
};

TEST_F(ColourViewMenuTest, GradientsElementsAndRename)
{
    ASSERT_TRUE(pick("create new Gradient"));
    AM_Colour* gradient = view->getEditedColour();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(std::strncmp(gradient->getName(), "Gradient ", 9), 0);
    EXPECT_EQ(viewMan.findColour(gradient->getName()), gradient); // registered with the editor
    EXPECT_EQ(gradient->getPacked(), 0xFFFFFFFFu);
    ASSERT_EQ(gradient->getElementCount(), 2);
    EXPECT_TRUE(gradient->getElement(1)->isElement());

    ASSERT_TRUE(pick("add Gradient Element"));
    EXPECT_EQ(gradient->getElementCount(), 3);
    EXPECT_EQ(gradient->getElement(2)->getLocation(), 1.0f);

    // The menu offers the editable colours, not the gradient's stops nor the locked built-in ones.
    view->mouseDown({10, 10}, AM_Input_Secondary);
    EXPECT_GT(viewMan.getMenu().findItem(gradient->getName()), 0);
    EXPECT_LT(viewMan.getMenu().findItem(gradient->getElement(1)->getName()), 0);
    EXPECT_LT(viewMan.getMenu().findItem("black"), 0);

    const std::string rename = std::string("Rename ") + gradient->getName();
    ASSERT_TRUE(pick(rename.c_str()));
    char* buffer = viewMan.getTextEntryBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(viewMan.getTextEntryMaxLength(), AM_View_ColourView::kNameLength + 1);
    std::strcpy(buffer, "Sunset");
    viewMan.finishTextEntry();
    EXPECT_STREQ(gradient->getName(), "Sunset");
}

TEST_F(ColourViewMenuTest, NewColourAndThePlainMenuWithoutAColour)
{
    // Without a colour there is nothing to rename.
    view->mouseDown({10, 10}, 0);
    ASSERT_TRUE(viewMan.isMenuShown());
    EXPECT_LT(viewMan.getMenu().findItem("add Gradient Element"), 0);
    ASSERT_TRUE(pick("create new Colour"));
    AM_Colour* made = view->getEditedColour();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::strncmp(made->getName(), "Colour ", 7), 0);
    EXPECT_EQ(viewMan.findColour(made->getName()), made);
    EXPECT_FALSE(made->isGradient());
}

TEST_F(ColourViewMenuTest, DesignMenuTogglesMainEditor)
{
    viewMan.setEditMode(true);
    view->buildContextMenu({10, 10}, true);
    const AM_Menu& menu = viewMan.getMenu();
    EXPECT_GT(menu.findItem("Rename Control"), 0); // the control base's design items come first
    const int index = menu.findItem("MainEditor");
    ASSERT_GT(index, menu.findItem("Rename Control"));
    EXPECT_FALSE(menu.getItem(index)->flags & AM_MenuItem_Checked);
    viewMan.pickMenuItem(index);
    EXPECT_TRUE(view->isMainEditor());
    view->buildContextMenu({10, 10}, true);
    EXPECT_TRUE(viewMan.getMenu().getItem(viewMan.getMenu().findItem("MainEditor"))->flags & AM_MenuItem_Checked);
}

} // namespace

namespace
{

// The main editor's gradient sliders: value fields cloned from "*i*ColSlider_1_1", five per element.
TEST(ColourViewSliders, OneGroupPerGradientElement)
{
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(400, 400);
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 220, 220});
    pane->setName("*i*Colours");
    auto* editor = viewMan.add<AM_View_ColourView>("ColourView", pane, {8, 8, 40, 40});
    editor->setProperty("MainEditor", 0, "YES");
    auto* first = viewMan.add<AM_View_EditMenus>("EditMenus", pane, {60, 8, 100, 12});
    first->setName("*i*ColSlider_1_1");
    auto slider = [&](int k, int c) {
        const std::string sliderName = "*i*ColSlider_" + std::to_string(k) + "_" + std::to_string(c);
        return dynamic_cast<AM_View_EditMenus*>(root->findByName(sliderName.c_str()));
    };

    auto* gradient = new AM_Colour(&viewMan, "GRADIENT");
    viewMan.registerColour(gradient);
    gradient->addElement(new AM_Colour(&viewMan, nullptr, 0x000000ffu), 0.5f);
    gradient->addElement(new AM_Colour(&viewMan, nullptr, 0x000000ffu), 1.0f);
    editor->editColour(gradient);
    for (int k = 1; k <= 3; ++k)
        for (int c = 1; c <= 5; ++c)
        {
            AM_View_EditMenus* field = slider(k, c);
            ASSERT_NE(field, nullptr) << k << "_" << c;
            EXPECT_EQ(field->getKind(), AM_View_EditMenus::kColourComponent);
            EXPECT_EQ(field->getLayerMask(), 1u);
            EXPECT_EQ(field->getBounds().y, 8.0f + 40.0f * (k - 1) + 18.0f * (c - 1));
        }
    EXPECT_EQ(slider(4, 1), nullptr);
    EXPECT_EQ(editor->getBounds().height, 120.0f);
    EXPECT_EQ(pane->getBounds().height, 168.0f);

    // Dragging the second element's red slider to its right end makes that stop's red full.
    AM_View_EditMenus* red = slider(2, 1);
    const AM_Rect b = red->getBounds();
    red->mouseDown({b.x + 1, b.y + 4}, 0);
    red->mouseDrag({b.x + b.width, b.y + 4}, 0);
    red->mouseUp({b.x + b.width, b.y + 4}, 0);
    EXPECT_EQ(gradient->getElement(1)->getRed(), 1.0f);
    EXPECT_EQ(gradient->getElement(2)->getRed(), 0.0f);

    // A plain colour: the groups of elements 2 and 3 are unbound and moved off the shown layer.
    auto* plain = new AM_Colour(&viewMan, "plain", 0x336699ffu);
    viewMan.registerColour(plain);
    editor->editColour(plain);
    EXPECT_EQ(slider(1, 3)->getLayerMask(), 1u);
    EXPECT_EQ(slider(2, 1)->getLayerMask(), 4u);
    EXPECT_EQ(slider(3, 5)->getLayerMask(), 4u);
    slider(2, 1)->mouseWheel({}, 5.0f, 0); // unbound: edits nothing
    EXPECT_EQ(gradient->getElement(1)->getRed(), 1.0f);
    EXPECT_EQ(editor->getBounds().height, 40.0f);
}

} // namespace
