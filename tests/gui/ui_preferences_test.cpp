// UI preferences: the store (set, find, typed defaults, cut texts), the V_PROPERTY and DEFAULT records, and the
// preferences file written when the last editor of the product closes and read by the first one that opens.

#include "editor_test_kit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <string>

using namespace editor_test;

namespace
{
class UIPreferences : public ::testing::Test
{
protected:
    std::string prefsFile() const { return home.support() + "com.Varnel.QDX2.UIprefs.txt"; }
    int countRecords(const AM_PreferenceRecord* record)
    {
        int n = 0;
        for (; record; record = record->next)
            ++n;
        return n;
    }

    LogCapture log;
    ScratchHome home;
};

TEST_F(UIPreferences, TypedLookupsStoreTheirDefault)
{
    Editor editor(home);
    AM_ViewMan& vm = *editor.viewMan;
    EXPECT_EQ(vm.getIntPreference("Display", "displayTextSize", 0, 9), 9);
    ASSERT_EQ(countRecords(vm.getDefaults()), 1);
    EXPECT_STREQ(vm.getDefaults()->value, "9");
    EXPECT_EQ(vm.getDefaults()->scope, 2);
    EXPECT_EQ(vm.getIntPreference("Display", "displayTextSize", 0, 5), 9); // found now
    EXPECT_EQ(countRecords(vm.getDefaults()), 1);
    EXPECT_FLOAT_EQ(vm.getFloatPreference("Label", "size", 3, 1.5f), 1.5f);
    EXPECT_STREQ(vm.getStringPreference("Label", "font", 0, "Vera"), "Vera");
    EXPECT_EQ(vm.findPreference("Label", "font", 1), nullptr); // the id is part of the key

    const std::string forty(40, 'x');
    vm.setPreference("AllViews", "Long", forty.c_str(), 0, 1);
    EXPECT_EQ(std::strlen(vm.findPreference("AllViews", "Long", 0)), 31u);
    vm.setPreference("AllViews", "Long", "short", 0, 1);
    EXPECT_STREQ(vm.findPreference("AllViews", "Long", 0), "short");
    EXPECT_TRUE(log.contains("Preference exists, updating from"));
}

TEST_F(UIPreferences, PreferenceRecordsSplitAtUnescapedColons)
{
    struct Case
    {
        const char* value;
        const char* type;     // null: ignored
        const char* property;
        const char* stored;
    };
    const Case cases[] = {
        {"Knob:mode:2", "Knob", "mode", "2"},
        {"Knob:a:b:c", nullptr, nullptr, nullptr},           // four texts
        {"Knob:a\\:b:c", "Knob", "a\\:b", "c"},              // an escaped colon does not split
        {":lead:x", nullptr, nullptr, nullptr},              // a leading colon does not split: two texts
    };
    Editor editor(home);
    AM_ViewMan& vm = *editor.viewMan;
    for (const Case& c : cases)
    {
        const std::string line = std::string("V_PROPERTY name='Preference' id='4' value='") + c.value + "'";
        vm.parseScript(line.c_str(), static_cast<int>(line.size()), false);
        if (c.type)
        {
            const char* found = vm.findPreference(c.type, c.property, 4);
            ASSERT_NE(found, nullptr) << c.value;
            EXPECT_STREQ(found, c.stored) << c.value;
        }
        else
            EXPECT_TRUE(log.contains(std::string("Detected strange number of strings for prefs property '") +
                                     c.value + "'"))
                << c.value;
    }
    const char script[] = "V_PROPERTY name='Author' id='0' value='Jo Smith'\n"
                          "V_PROPERTY name='ObjectInstance' id='0' value='700'\n"
                          "DEFAULT type='Label' property='align' id='2' value='1'\n"
                          "DEFAULT type='Label' id='2' value='1'\n";
    vm.parseScript(script, static_cast<int>(sizeof script - 1), false);
    EXPECT_STREQ(AM_ViewMan::getAuthor(), "Jo Smith");
    EXPECT_EQ(vm.allocateObjectId(), 700u);
    ASSERT_NE(vm.getDefaults(), nullptr);
    EXPECT_STREQ(vm.getDefaults()->property, "align");
    EXPECT_EQ(vm.getDefaults()->id, 2);
    EXPECT_TRUE(log.contains("property NULL"));
}

TEST_F(UIPreferences, OnlyTheLastEditorToCloseWritesTheFile)
{
    auto first = std::make_unique<Editor>(home);
    auto second = std::make_unique<Editor>(home);
    auto neverOpened = std::make_unique<Editor>(home);
    first->open();
    second->open();
    first->viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1);
    AM_ViewMan::setAuthor("Ann");
    second.reset();
    neverOpened.reset(); // counted no editor in: takes nothing off the count
    EXPECT_FALSE(fileExists(prefsFile()));
    first.reset();
    EXPECT_EQ(readFile(prefsFile()), "V_PROPERTY name='Author' id='0' value='Ann'\n"
                                     "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n");
}

TEST_F(UIPreferences, APreferenceSetInOneProcessIsReadInTheNext)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        {
            Editor editor(home);
            editor.open();
            editor.viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1);
        }
        _exit(fileExists(prefsFile()) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Editor editor(home);
    EXPECT_EQ(editor.viewMan->findPreference("AllViews", "KeyControl", 0), nullptr); // nothing before opening
    editor.open();
    const char* value = editor.viewMan->findPreference("AllViews", "KeyControl", 0);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "YES");
}

TEST_F(UIPreferences, AFailedWriteKeepsTheOldFile)
{
    makeFolders(home.support());
    writeFile(prefsFile(), "V_PROPERTY name='Author' id='0' value='Old'\n");
    makeFolders(prefsFile() + ".new"); // the new file cannot be made
    {
        Editor editor(home);
        editor.open();
        editor.viewMan->setPreference("AllViews", "KeyControl", "NO", 0, 1);
    }
    EXPECT_EQ(readFile(prefsFile()), "V_PROPERTY name='Author' id='0' value='Old'\n");
    EXPECT_TRUE(log.contains("Can't store UI Preferences"));
}
} // namespace
