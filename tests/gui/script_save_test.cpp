// Looks written back by design mode: a saved script, read and saved again, gives the same text, and every control
// keeps its own place and settings (orphans, controls of one name, the message pane, the order of the defaults).

#include "editor_test_kit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace editor_test;

namespace
{
class SavedLooks : public ::testing::Test
{
protected:
    void SetUp() override { writeFile(home.scripts() + "QDX2.txt", "// an editor without controls\n"); }

    // The script read as the look in design mode by a new editor, then saved: the saved text.
    std::string readAndSave(const std::string& script, const std::string& savedName)
    {
        const std::string in = home.scripts() + savedName + ".in";
        const std::string out = home.scripts() + savedName;
        writeFile(in, script);
        Editor editor(home);
        editor.open();
        editor.viewMan->resetRootView();
        editor.viewMan->loadScriptFile(in.c_str(), 1);
        editor.viewMan->setPath(6, out.c_str());
        editor.viewMan->saveScript();
        return readFile(out);
    }
    float labelTextSize(AM_ViewControl* label)
    {
        AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
        return label && label->describeProperties(entries) > 0 ? *static_cast<float*>(entries[0].setting) : -1.0f;
    }

    LogCapture log;
    ScratchHome home;
};

TEST_F(SavedLooks, SavingWhatWasSavedGivesTheSameText)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* inFirstSave; // null: nothing asked
        const char* neverSaved;  // null: nothing asked
    };
    const Case cases[] = {
        {"orphan",
         "CONTROL type='Label' name='L' bounds='0 30 40 10' parent='root'\n"
         "CONTROL type='Knob' name='Orphan' bounds='0 0 20 20' parent='nowhere'\n",
         "CONTROL type='Knob' name='Orphan' bounds='0.00 0.00 20.00 20.00' parent='root'", nullptr},
        {"duplicates",
         "CONTROL type='Label' name='A' bounds='0 0 60 12' parent='root'\n"
         "PROPERTY control='A' name='labelTextSize' id='0' value='12'\n"
         "CONTROL type='Label' name='A' bounds='0 20 60 12' parent='root'\n"
         "PROPERTY control='A' name='labelTextSize' id='0' value='14'\n",
         nullptr, nullptr},
        {"message pane", "INCLUDE filename='Lost.txt'\nCONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n",
         "name='L'", "MsgPane"},
        {"defaults", "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n", "DEFAULT type='Label'",
         nullptr},
        {"texts", "CONTROL type='Label' name='Bob''s' bounds='0 0 40 10' parent='root'\n"
                  "PROPERTY control='Bob''s' name='labeltext' id='0' value='a\\=b http:/\\/x O''Neil'\n",
         "value='a\\=b http:\\//x O''Neil'", nullptr},
    };
    for (const Case& c : cases)
    {
        const std::string first = readAndSave(c.script, "First.txt");
        const std::string second = readAndSave(first, "Second.txt");
        EXPECT_EQ(second, first) << c.name;
        if (c.inFirstSave)
        {
            EXPECT_NE(first.find(c.inFirstSave), std::string::npos) << c.name << "\n" << first;
        }
        if (c.neverSaved)
        {
            EXPECT_EQ(first.find(c.neverSaved), std::string::npos) << c.name << "\n" << first;
        }
    }
}

TEST_F(SavedLooks, ControlsOfOneNameKeepTheirOwnSettings)
{
    const std::string saved = readAndSave("CONTROL type='Label' name='A' bounds='0 0 60 12' parent='root'\n"
                                          "PROPERTY control='A' name='labelTextSize' id='0' value='12'\n"
                                          "CONTROL type='Label' name='A' bounds='0 20 60 12' parent='root'\n"
                                          "PROPERTY control='A' name='labelTextSize' id='0' value='14'\n",
                                          "Saved.txt");
    writeFile(home.scripts() + "Saved.txt", saved);
    Editor editor(home);
    editor.open();
    editor.viewMan->resetRootView();
    editor.viewMan->loadScriptFile((home.scripts() + "Saved.txt").c_str(), 1);
    AM_ViewControl* first = editor.viewMan->getRootView()->getFirstChildControl();
    ASSERT_NE(first, nullptr);
    AM_ViewControl* second = first->getNextSiblingControl();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(labelTextSize(first), 12.0f);
    EXPECT_EQ(labelTextSize(second), 14.0f);
}
} // namespace
