// The GUI switch in a real editor on the product engine: its menu lists the editor's themes, "make default" and
// the sizes; a size sets "GScale" in the engine and rescales, a theme sets "GFile" and switches at the next tick.

#include "editor_test_kit.h"
#include "support/log_capture.h"

#include "gui/AM_Menu.h"
#include "gui/controls/AM_View_GSwitch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
TEST(GSwitchInEditor, LooksAreTheEditorsThemesAndSizes)
{
    LogCapture log;
    ScratchHome home;
    writeFile(home.scripts() + "QDX2.txt",
              "CONTROL type='Label' name='Face' bounds='0 0 400 300' parent='root'\n"
              "CONTROL type='GSwitch' name='Look' bounds='10 10 16 16' parent='root'\n");
    for (const char* theme : {"Dark", "Light"})
    {
        const std::string scripts = home.support() + "Themes/" + theme + "/Scripts/";
        makeFolders(scripts);
        writeFile(scripts + "QDX2.txt", std::string("CONTROL type='Label' name='From") + theme +
                                            "' bounds='0 0 200 100' parent='root'\n");
    }
    Editor editor(home);
    editor.open();
    HeadlessViewMan& vm = *editor.viewMan;
    auto* look = dynamic_cast<AM_View_GSwitch*>(vm.getRootPane()->findByName("Look"));
    ASSERT_NE(look, nullptr);

    auto openMenu = [&]() {
        look->mouseDown(AM_Point{12, 12}, 0);
        std::vector<std::string> texts;
        for (int i = 1; i <= vm.getMenu().getItemCount(); ++i)
            texts.emplace_back(vm.getMenu().getItem(i)->text);
        return texts;
    };
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Dark", "Light", "-", "make default", "-", "cute - 200 x 150",
                                                    "tiny - 266 x 200", "small - 300 x 225", "normal - 400 x 300",
                                                    "large - 600 x 450", "huge - 800 x 600",
                                                    "cinematic - 1000 x 750"}));
    EXPECT_TRUE(vm.getMenu().getItem(vm.getMenu().findItem("normal - 400 x 300"))->flags & AM_MenuItem_Checked);

    ASSERT_TRUE(vm.pickMenuItem(vm.getMenu().findItem("large - 600 x 450")));
    EXPECT_FLOAT_EQ(vm.getGuiScale(), 1.5f);
    const AM_ParameterInfo* gscale = editor.engine->findParameter("PCore", "GScale");
    EXPECT_EQ(editor.engine->getParameterValue(gscale->index, false), 1.0f);

    openMenu();
    ASSERT_TRUE(vm.pickMenuItem(vm.getMenu().findItem("Light")));
    const AM_ParameterInfo* gfile = editor.engine->findParameter("PCore", "GFile");
    EXPECT_STREQ(static_cast<const char*>(editor.engine->getParameterValueComplex(gfile->index)), "Light");
    vm.idle(); // the switch happens at the next tick
    EXPECT_EQ(vm.getCurrentTheme(), 2);
    EXPECT_NE(vm.getRootPane()->findByName("FromLight"), nullptr);
    EXPECT_EQ(vm.getRootPane()->findByName("Look"), nullptr); // went with the old root view

    vm.makeDefault();
    EXPECT_EQ(readFile(home.scripts() + "QDX2default.txt"), "THEME name='Light'\n");
}
} // namespace

namespace
{
// A button bound to an engine parameter: a right click shows the learn menu through the editor's menu model and
// picking "MidiLearn" starts learning that parameter in the engine.
TEST(ButtonInEditor, LearnMenuStartsMidiLearnInTheEngine)
{
    LogCapture log;
    ScratchHome home;
    writeFile(home.scripts() + "QDX2.txt",
              "CONTROL type='Button On-Off' name='Pages' bounds='10 10 26 12' parent='root'\n"
              "PARAMETER control='Pages' port='Button Value' module='PCore' parameter='PagesOn'\n");
    Editor editor(home);
    editor.open();
    HeadlessViewMan& vm = *editor.viewMan;
    auto* button = dynamic_cast<AM_ViewControl*>(vm.getRootPane()->findByName("Pages"));
    ASSERT_NE(button, nullptr);
    button->mouseDown(AM_Point{12, 12}, AM_Input_Secondary);
    ASSERT_TRUE(vm.isMenuShown());
    const int learn = vm.getMenu().findItem("MidiLearn");
    ASSERT_GT(learn, 0);
    EXPECT_GT(vm.getMenu().findItem("MidiUnLearn"), learn);
    vm.pickMenuItem(learn);
    const AM_ParameterInfo* pages = editor.engine->findParameter("PCore", "PagesOn");
    const AM_ParameterInfo* midiC = editor.engine->findParameter("PCore", "MidiC");
    ASSERT_NE(midiC, nullptr);
    const auto* request = static_cast<const int32_t*>(editor.engine->getParameterValueComplex(midiC->index));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request[0], pages->index);
    EXPECT_EQ(request[1], 1);
}
} // namespace
