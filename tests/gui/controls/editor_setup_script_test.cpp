// The shipped editor-setup script read by a real view manager: it makes the design tools (control tree view,
// inspector fields, colour editors, shape lab, transform tools) under their names, and they work on the editor's
// controls.

#include "gui/controls/AM_View_ColourView.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/controls/AM_View_ShapeView.h"
#include "gui/controls/AM_View_TreeGraph.h"

#include "container_test_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(EditorSetupScript, MakesTheDesignTools)
{
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(800, 600);
    root->setName("root");
    auto* target = kit::addBlock(root, {700, 500, 20, 20}, 0xff0000ffu);
    target->setName("Target");
    viewMan.loadScriptFile(golden::sourcePath("data/QDX2.data/Data/Scripts/EditorSetup.txt").c_str(), 0);

    auto find = [&](const char* name) { return dynamic_cast<AM_ViewControl*>(root->findByName(name)); };
    auto* tree = dynamic_cast<AM_View_TreeGraph*>(find("*i*TreeView"));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(dynamic_cast<AM_View_EditMenus*>(find("*i*CtrlName")), nullptr);
    for (int i = 0; i < 16; ++i)
    {
        // The inspector numbers its property rows from 0, the colour swatches from 1.
        const std::string property = "*i*CtrlProperty" + std::to_string(i);
        const std::string colour = "*i*Col_Co" + std::to_string(i + 1);
        EXPECT_NE(dynamic_cast<AM_View_EditMenus*>(find(property.c_str())), nullptr) << property;
        EXPECT_NE(dynamic_cast<AM_View_ColourView*>(find(colour.c_str())), nullptr) << colour;
    }
    auto* mainEditor = dynamic_cast<AM_View_ColourView*>(find("*i*ColourEditor"));
    ASSERT_NE(mainEditor, nullptr);
    EXPECT_TRUE(mainEditor->isMainEditor());
    ASSERT_NE(dynamic_cast<AM_View_ShapeView*>(find("*i*ShapeLab")), nullptr);
    for (const char* pane : {"*i*TreeViewPane", "*i*Inspector", "*i*Colours", "editShapeLabPane", "*i*XFormTools"})
        EXPECT_NE(find(pane), nullptr) << pane;

    // The tree view lists the editor's controls; a click on a row selects that control.
    tree->setContainer(root);
    const AM_Rect b = tree->getBounds();
    ASSERT_EQ(tree->rowAt(0), target);
    tree->mouseDown({b.x + 100.0f, b.y + tree->getHeaderHeight() + 10.0f}, 0);
    tree->mouseUp({b.x + 100.0f, b.y + tree->getHeaderHeight() + 10.0f}, 0);
    EXPECT_TRUE(target->isSelected());

    // An inspector field bound to a setting edits it.
    auto* field = dynamic_cast<AM_View_EditMenus*>(find("*i*CtrlProperty0"));
    int32_t setting = 3;
    field->bindValue(target, "count", &setting, nullptr, 0, 10);
    field->mouseWheel({}, 2.0f, 0);
    EXPECT_EQ(setting, 5);
}

} // namespace
