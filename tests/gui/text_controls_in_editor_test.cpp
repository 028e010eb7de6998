// The label and the value display in a real editor. The label takes its text settings from the UI preferences,
// writes its alignment only when it differs from the preference, and opens the text entry on a double click.

#include "editor_test_kit.h"
#include "support/log_capture.h"

#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_Label.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace editor_test;

namespace
{
class TextControlsInEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(home.scripts() + "QDX2.txt", "// no controls\n");
        editor.open();
    }
    AM_View_Label* makeLabel(const char* script, const char* name)
    {
        editor.viewMan->parseScript(script, static_cast<int>(std::strlen(script)), true);
        return dynamic_cast<AM_View_Label*>(editor.viewMan->getRootPane()->findByName(name));
    }
    std::string written(AM_View_Label* label)
    {
        const std::string path = home.root + "/label.txt";
        FILE* file = std::fopen(path.c_str(), "w");
        label->writeControl(file);
        std::fclose(file);
        return readFile(path);
    }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
};

TEST_F(TextControlsInEditor, TextSettingsComeFromThePreferences)
{
    AM_ViewMan& vm = *editor.viewMan;
    vm.setPreference("Label", "labelTextAlignment", "2", 0, 1);
    vm.setPreference("Label", "labelTextSize", "12", 0, 1);
    vm.setPreference("Label", "labelTextVOffset", "nan", 0, 1); // a text that is no number reads as 0
    AM_View_Label* label = makeLabel("CONTROL type='Label' name='Caption' parent='root'", "Caption");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getAlignment(), 2);
    EXPECT_EQ(label->getTextSize(), 12.0f);
    EXPECT_EQ(label->getVerticalOffset(), 0.0f);
    EXPECT_STREQ(vm.findPreference("Label", "labelTextVAlignment", 0), "1"); // asked for: a default now

    EXPECT_EQ(written(label).find("labelTextAlignment"), std::string::npos); // equal to the preference
    label->setAlignment(0);
    EXPECT_NE(written(label).find("name='labelTextAlignment' id='0' value='0'"), std::string::npos);
}

TEST_F(TextControlsInEditor, DoubleClickEditsTheTextInDesignModeOnly)
{
    AM_ViewMan& vm = *editor.viewMan;
    AM_View_Label* label = makeLabel("CONTROL type='Label' name='Caption' parent='root'\n"
                                     "PROPERTY control='Caption' name='labeltext' id='0' value='Cutoff'",
                                     "Caption");
    ASSERT_NE(label, nullptr);
    label->mouseDoubleClick(AM_Point{1, 1}, 0);
    ASSERT_NE(vm.getTextEntryBuffer(), nullptr);
    EXPECT_STREQ(vm.getTextEntryBuffer(), "Cutoff");
    EXPECT_EQ(vm.getTextEntryMaxLength(), 32);
    std::strcpy(vm.getTextEntryBuffer(), "Resonance");
    vm.finishTextEntry();
    EXPECT_STREQ(label->getText(), "Resonance");

    label->setEditMode(false);
    label->mouseDoubleClick(AM_Point{1, 1}, 0); // play mode without a text parameter: no entry
    EXPECT_EQ(vm.getTextEntryBuffer(), nullptr);
}
} // namespace

namespace
{
// The value display in the same editor: its text settings from the "Display" preferences, and a right click on an
// integer display shows its menu through the editor's menu model.
TEST_F(TextControlsInEditor, DisplayTextSettingsAndMenuComeFromTheEditor)
{
    AM_ViewMan& vm = *editor.viewMan;
    vm.setPreference("Display", "displayTextSize", "11", 0, 1);
    vm.setPreference("Display", "displayTextAlignment", "7", 0, 1); // out of range: kept to right-aligned
    const char script[] = "CONTROL type='Display' name='Mode' bounds='10 10 64 12' parent='root'\n"
                          "PARAMETER control='Mode' port='integer' module='PCore' parameter='MidiL'";
    vm.parseScript(script, static_cast<int>(std::strlen(script)), false);
    auto* display = dynamic_cast<AM_View_Display*>(vm.getRootPane()->findByName("Mode"));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getTextSettings().size, 11.0f);
    EXPECT_EQ(display->getTextSettings().alignment, 2);
    EXPECT_STREQ(vm.findPreference("Display", "displayTextVOffset", 0), "-2.00"); // asked for: a default now

    display->mouseDown(AM_Point{12, 12}, AM_Input_Secondary);
    EXPECT_TRUE(vm.isMenuShown());
    EXPECT_EQ(vm.getMenuOwner(), display);
    const int learn = vm.getMenu().findItem("MidiLearn");
    ASSERT_GT(learn, 0);
    vm.pickMenuItem(learn); // learning starts in the engine
    const AM_ParameterInfo* midiC = editor.engine->findParameter("PCore", "MidiC");
    const auto* request = static_cast<const int32_t*>(editor.engine->getParameterValueComplex(midiC->index));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request[0], editor.engine->findParameter("PCore", "MidiL")->index);
    EXPECT_EQ(request[1], 1);
}
} // namespace
