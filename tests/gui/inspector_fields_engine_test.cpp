// Inspector value fields in a headless editor on the product engine: the port field's menu lists the owner's
// modules and the parameters its port takes and connects the chosen one, the colour field's menu sets the owner's
// colour slot, and a keyword field's popup sets its value. Each menu is the owner's design menu, so the owner's own
// handler acts on the choice.

#include "editor_test_kit.h"
#include "gui/AM_Menu.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/render/AM_Colour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='Knob' name='Time' bounds='10 10 28 28' parent='root'\n"
                       "PARAMETER control='Time' port='Knob Value' module='QDXc1' parameter='MS'\n";

class InspectorFieldsOnTheEngine : public ::testing::Test
{
protected:
    InspectorFieldsOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        editor.open(AM_Rect{0.0f, 0.0f, 300.0f, 200.0f});
        knob = dynamic_cast<AM_View_Knob*>(root()->findByName("Time"));
        field = static_cast<AM_View_EditMenus*>(viewMan().createControl("EditMenus", nullptr));
        field->setBounds({100, 100, 64, 12});
        root()->addChild(field, 0xffffffffu, false);
    }
    AM_ViewMan& viewMan() { return *editor.viewMan; }
    AM_ViewControl* root() { return viewMan().getRootPane(); }
    const AM_Menu& menu() { return viewMan().getMenu(); }
    AM_ParameterInfo* parameter(const char* module, const char* name)
    {
        return editor.viewInterface->findParameter(module, name);
    }

    ScratchHome home;
    Editor editor{home};
    AM_View_Knob* knob = nullptr;
    AM_View_EditMenus* field = nullptr;
};

TEST_F(InspectorFieldsOnTheEngine, PortFieldConnectsTheChosenParameter)
{
    ASSERT_NE(knob, nullptr);
    AM_ParameterInfo* time = parameter("QDXc1", "MS");
    AM_ParameterInfo* feedback = parameter("QDXc1", "FB1");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(feedback, nullptr);
    ASSERT_EQ(knob->getPort(0)->parameter, time);
    knob->setMenuModule(time->moduleIndex); // the module whose parameters the menu lists
    field->bindPort(knob, 0);
    field->timerTick();
    const std::string shownBefore = field->getText();

    EXPECT_FALSE(field->mouseDown({105, 105}, 0));
    ASSERT_TRUE(viewMan().isMenuShown());
    EXPECT_EQ(viewMan().getMenuOwner(), knob); // the owner's handler acts on the choice
    const AM_ViewModuleInfo* module = editor.viewInterface->getModuleInfoByID(time->moduleIndex);
    ASSERT_NE(module, nullptr);
    EXPECT_GT(menu().findItem((std::string("Module: ") + module->longName).c_str()), 0);
    const int current = menu().findItem(time->longName);
    ASSERT_GT(current, 0);
    EXPECT_TRUE(menu().getItem(current)->flags & AM_MenuItem_Checked);

    viewMan().pickMenuItem(menu().findItem(feedback->longName));
    EXPECT_EQ(knob->getPort(0)->parameter, feedback);
    field->timerTick();
    EXPECT_NE(std::string(field->getText()), shownBefore);
    EXPECT_NE(std::string(field->getText()).find(feedback->longName), std::string::npos);
}

TEST_F(InspectorFieldsOnTheEngine, ColourFieldSetsTheOwnersSlot)
{
    AM_ViewControl* owner = root();
    ASSERT_NE(owner->getColourSlotName(0), nullptr);
    auto* teal = new AM_Colour(&viewMan(), "teal", 0x008080ffu);
    viewMan().registerColour(teal);
    field->bindColour(owner, 0);
    field->mouseDown({105, 105}, 0);
    ASSERT_TRUE(viewMan().isMenuShown());
    EXPECT_EQ(viewMan().getMenuOwner(), owner);
    EXPECT_GT(menu().findItem("standard"), 0);
    viewMan().pickMenuItem(menu().findItem("teal"));
    EXPECT_EQ(owner->getColour(0), teal);
    field->timerTick();
    EXPECT_STREQ(field->getText(), "teal");

    field->mouseDown({105, 105}, 0);
    viewMan().pickMenuItem(menu().findItem("none"));
    EXPECT_EQ(owner->getColour(0), nullptr);

    // A slot the owner does not have opens nothing.
    field->bindColour(owner, 99);
    viewMan().pickMenuItem(0);
    EXPECT_FALSE(field->mouseDown({105, 105}, 0));
    EXPECT_FALSE(viewMan().isMenuShown());
}

TEST_F(InspectorFieldsOnTheEngine, KeywordFieldPopupSetsTheValue)
{
    static const char keywords[][AM_PropertyDesc::kKeywordSize] = {"red", "green", "blue", ""};
    int32_t setting = 3;
    field->bindValue(knob, "Tint", &setting, keywords, 2, 4);
    field->mouseDown({105, 105}, 0);
    ASSERT_TRUE(viewMan().isMenuShown());
    ASSERT_EQ(viewMan().getMenuOwner(), field);
    EXPECT_TRUE(menu().getItem(menu().findItem("green"))->flags & AM_MenuItem_Checked);
    viewMan().pickMenuItem(menu().findItem("blue"));
    EXPECT_EQ(setting, 4);
    EXPECT_EQ(field->getValue(), 4);

    // A range longer than the keyword list offers only the listed keywords.
    field->bindValue(knob, "Tint", &setting, keywords, 0, 9);
    field->mouseDown({105, 105}, 0);
    EXPECT_EQ(menu().getItemCount(), 3);
}

TEST_F(InspectorFieldsOnTheEngine, DesignMenuTogglesIterate)
{
    viewMan().setEditMode(true);
    field->buildContextMenu({105, 105}, true);
    const int index = menu().findItem("iterate");
    ASSERT_GT(index, 0);
    viewMan().pickMenuItem(index);
    EXPECT_TRUE(field->isIterate());
}

TEST_F(InspectorFieldsOnTheEngine, InspectorEditsAreUndone)
{
    ASSERT_NE(knob, nullptr);
    // The inspector's rows: the name and one field per property of the knob, bound by the knob itself.
    auto addField = [&](const std::string& fieldName) {
        auto* made = static_cast<AM_View_EditMenus*>(viewMan().createControl("EditMenus", nullptr));
        made->setBounds({200, 100, 64, 12});
        made->setName(fieldName.c_str());
        root()->addChild(made, 0xffffffffu, false);
        return made;
    };
    AM_View_EditMenus* nameField = addField("*i*CtrlName");
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    const int count = knob->describeProperties(entries);
    int rotation = -1;
    int blend = -1;
    std::vector<AM_View_EditMenus*> rows;
    for (int l = 0; l < count; ++l)
    {
        rows.push_back(addField("*i*CtrlProperty" + std::to_string(l)));
        rotation = std::strcmp(entries[l].name, "pointerNeedsRotation") == 0 ? l : rotation;
        blend = std::strcmp(entries[l].name, "foreGroundBlend") == 0 ? l : blend;
    }
    ASSERT_GE(rotation, 0);
    ASSERT_GE(blend, 0);
    knob->updateInspector();

    // A boolean property toggled by a press; undo and redo.
    bool* flag = static_cast<bool*>(entries[rotation].setting);
    const bool before = *flag;
    rows[rotation]->mouseDown({205, 105}, 0);
    EXPECT_NE(*flag, before);
    viewMan().undo();
    EXPECT_EQ(*flag, before);
    viewMan().redo();
    EXPECT_NE(*flag, before);

    // A keyword chosen from the field's popup.
    auto* mode = static_cast<int32_t*>(entries[blend].setting);
    const int32_t modeBefore = *mode;
    rows[blend]->mouseDown({205, 105}, 0);
    ASSERT_TRUE(viewMan().isMenuShown());
    viewMan().pickMenuItem(modeBefore == 2 ? 4 : 3); // the third or fourth keyword
    ASSERT_NE(*mode, modeBefore);
    viewMan().undo();
    EXPECT_EQ(*mode, modeBefore);

    // The control's name through the text entry.
    nameField->mouseDoubleClick({205, 105}, 0);
    ASSERT_EQ(viewMan().getTextEntryBuffer(), knob->getName());
    std::strcpy(viewMan().getTextEntryBuffer(), "Delay");
    viewMan().finishTextEntry();
    EXPECT_STREQ(knob->getName(), "Delay");
    viewMan().undo();
    EXPECT_STREQ(knob->getName(), "Time");
}

} // namespace
