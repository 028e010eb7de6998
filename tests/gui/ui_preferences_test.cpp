// UI preferences: the store (set, find, typed defaults, cut texts), the V_PROPERTY and DEFAULT records, and the
// preferences file written when the last editor of the product closes and read by the first one that opens.

#include "editor_test_kit.h"
#include "window_editor.h"

#include "gui/render/AM_DialogWindow.h"
#include "platform/notices.h"
#include "platform/pending_writes.h"
#include "platform/ui_window.h"
#include "support/file_size_limit.h"
#include "support/forked_processes.h"
#include "support/hung_lock_holder.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <memory>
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

// Two processes of a host, each with an editor of the product open. One sets a preference and closes; the other,
// which changed nothing, closes before or after it: the preference stays, and so do the file's other records.
// Two processes that each set one and close at the same moment keep both.
TEST_F(UIPreferences, EveryProcessKeepsItsOwnChangesWhateverTheOrderOfClosing)
{
    makeFolders(home.support());
    const std::string start = "V_PROPERTY name='Author' id='0' value='Old'\n"
                              "V_PROPERTY name='Preference' id='2' value='Knob:mode:fine'\n";
    // A process of its own: a fresh preference store, an editor opened as the host opens it.
    auto process = [this](const char* type, const char* value, forked::Barrier* closing) {
        auto editor = std::make_shared<std::unique_ptr<Editor>>();
        std::vector<forked::Child::Step> steps;
        steps.push_back([this, editor] {
            AM_ViewMan::resetProcessPreferencesForTesting();
            *editor = std::make_unique<Editor>(home);
            (*editor)->open();
            return true;
        });
        steps.push_back([editor, type, value] {
            if (type)
                (*editor)->viewMan->setPreference(type, "KeyControl", value, 0, 1);
            return true;
        });
        steps.push_back([editor, closing] {
            if (closing)
                closing->wait();
            editor->reset();
            return true;
        });
        std::vector<forked::Barrier*> barriers;
        if (closing)
            barriers.push_back(closing);
        return std::make_unique<forked::Child>(std::move(steps), barriers);
    };
    for (bool changedClosesFirst : {true, false})
    {
        SCOPED_TRACE(changedClosesFirst ? "the changed one closes first" : "the unchanged one closes first");
        writeFile(prefsFile(), start);
        auto unchanged = process(nullptr, nullptr, nullptr);
        auto changed = process("AllViews", "YES", nullptr);
        ASSERT_TRUE(unchanged->step() && changed->step()); // both editors open, the file read
        ASSERT_TRUE(unchanged->step() && changed->step());
        forked::Child& first = changedClosesFirst ? *changed : *unchanged;
        forked::Child& second = changedClosesFirst ? *unchanged : *changed;
        EXPECT_TRUE(first.step());
        EXPECT_TRUE(second.step());
        EXPECT_TRUE(unchanged->join() && changed->join());
        EXPECT_EQ(readFile(prefsFile()), start + "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n");
    }
    for (int round = 0; round < 5; ++round)
    {
        writeFile(prefsFile(), start);
        forked::Barrier closing;
        auto a = process("AllViews", "YES", &closing);
        auto b = process("Display", "NO", &closing);
        ASSERT_TRUE(a->step() && b->step());
        ASSERT_TRUE(a->step() && b->step());
        ASSERT_TRUE(a->start() && b->start());
        closing.release();
        EXPECT_TRUE(a->answer() && b->answer());
        EXPECT_TRUE(a->join() && b->join());
        const std::string saved = readFile(prefsFile());
        EXPECT_EQ(saved.find(start), 0u) << saved;
        EXPECT_NE(saved.find("value='AllViews:KeyControl:YES'"), std::string::npos) << saved;
        EXPECT_NE(saved.find("value='Display:KeyControl:NO'"), std::string::npos) << saved;
    }
}

// Files edited by hand: records that the reader takes apart (a lone CR, a zero byte between them) are taken apart
// by the save too, so a changed preference replaces its own record only, and the next process reads the others.
TEST_F(UIPreferences, AChangedPreferenceReplacesOnlyItsOwnRecord)
{
    makeFolders(home.support());
    const std::string a = "V_PROPERTY name='Preference' id='0' value='A:x:1'";
    const std::string b = "V_PROPERTY name='Preference' id='0' value='B:y:2'";
    const std::string changedA = "V_PROPERTY name='Preference' id='0' value='A:x:5'";
    struct Case
    {
        const char* name;
        std::string file;
        std::string written;
    };
    const Case cases[] = {
        {"joined by a lone CR", a + "\r" + b + "\n", changedA + "\r" + b + "\n"},
        {"joined by a zero byte", a + std::string(1, '\0') + b + "\n", changedA + std::string(1, '\0') + b + "\n"},
        {"CR LF, the last line without one", b + "\r\n" + a, b + "\r\n" + changedA + "\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(prefsFile(), c.file);
        AM_ViewMan::resetProcessPreferencesForTesting();
        {
            Editor editor(home);
            editor.open();
            ASSERT_STREQ(editor.viewMan->findPreference("B", "y", 0), "2");
            editor.viewMan->setPreference("A", "x", "5", 0, 1);
        }
        EXPECT_EQ(readFile(prefsFile()), c.written);
        AM_ViewMan::resetProcessPreferencesForTesting();
        Editor next(home);
        next.open();
        const char* valueA = next.viewMan->findPreference("A", "x", 0);
        const char* valueB = next.viewMan->findPreference("B", "y", 0);
        EXPECT_STREQ(valueA ? valueA : "(none)", "5");
        EXPECT_STREQ(valueB ? valueB : "(none)", "2");
    }
}

// Another process that hangs while it saves (it keeps the support folder's lock) holds the last editor's close up
// once, for a bounded time. The preference is kept: an editor opened meanwhile shows it, and it is written, merged
// with the file as it is then, as soon as the lock is free. No notice: nothing was lost.
TEST_F(UIPreferences, ALockKeptByAHungProcessDelaysThePreferenceButNeverDropsIt)
{
    makeFolders(home.support());
    const std::string author = "V_PROPERTY name='Author' id='0' value='Old'\n";
    writeFile(prefsFile(), author + "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:NO'\n");
    platform::takeNotices();
    forked::HungLockHolder holder(prefsFile());
    ASSERT_TRUE(holder.locked());
    platform::setFileLockWaitForTesting(300);
    {
        Editor editor(home);
        editor.open();
        editor.viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1);
    }
    EXPECT_EQ(readFile(prefsFile()), author + "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:NO'\n");
    {
        Editor editor(home); // reads the file, which still says NO
        editor.open();
        const char* value = editor.viewMan->findPreference("AllViews", "KeyControl", 0);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "YES");
        editor.viewMan->setPreference("Display", "size", "2", 0, 1);
    }
    // Another process saves meanwhile.
    writeFile(prefsFile(), author + "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:NO'\n"
                                    "V_PROPERTY name='Preference' id='1' value='Knob:mode:fine'\n");
    platform::setFileLockWaitForTesting(0);
    EXPECT_TRUE(holder.release());
    EXPECT_TRUE(platform::waitForPendingWrites(5000));
    EXPECT_EQ(readFile(prefsFile()), author + "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n"
                                              "V_PROPERTY name='Preference' id='1' value='Knob:mode:fine'\n"
                                              "V_PROPERTY name='Preference' id='0' value='Display:size:2'\n");
    EXPECT_TRUE(platform::takeNotices().empty());
}

// Two installs of the product (its two plug-in formats, each with a support folder of its own) whose preferences
// files are links to one shared file: two processes of each install set a preference each and close at the same
// moment, round after round. Every preference is in the shared file; the links stay links.
TEST_F(UIPreferences, InstallsLinkedToOnePreferencesFileKeepEveryPreference)
{
    ScratchHome second; // the environment now names this home: each process below names its own
    const std::string shared = home.root + "/shared.UIprefs.txt";
    writeFile(shared, "V_PROPERTY name='Author' id='0' value='Old'\n");
    for (const ScratchHome* install : {&home, &second})
    {
        makeFolders(install->support());
        ASSERT_EQ(::symlink(shared.c_str(), (install->support() + "com.Varnel.QDX2.UIprefs.txt").c_str()), 0);
    }
    int lost = 0;
    for (int round = 0; round < 10; ++round)
    {
        forked::Barrier closing;
        std::vector<std::unique_ptr<forked::Child>> children;
        for (int i = 0; i < 4; ++i)
        {
            const ScratchHome& install = i < 2 ? home : second;
            const std::string type = "R" + std::to_string(round) + "P" + std::to_string(i);
            auto editor = std::make_shared<std::unique_ptr<Editor>>();
            std::vector<forked::Child::Step> steps;
            steps.push_back([&install, editor, type] {
                ::setenv("HOME", install.root.c_str(), 1);
                ::setenv("XDG_DATA_HOME", (install.root + "/share").c_str(), 1);
                platform::setModulePathOverride(install.root + "/lib/QDX2.so");
                resetFolderDiscoveryForTesting();
                AM_ViewMan::resetProcessPreferencesForTesting();
                *editor = std::make_unique<Editor>(install);
                (*editor)->open();
                (*editor)->viewMan->setPreference(type.c_str(), "KeyControl", "YES", 0, 1);
                return true;
            });
            steps.push_back([&closing, editor] {
                closing.wait();
                editor->reset();
                return platform::waitForPendingWrites(10000);
            });
            children.push_back(
                std::make_unique<forked::Child>(std::move(steps), std::vector<forked::Barrier*>{&closing}));
        }
        EXPECT_TRUE(forked::firstInTurnThenTogether(children, closing));
        const std::string saved = readFile(shared);
        for (int i = 0; i < 4; ++i)
            if (saved.find("value='R" + std::to_string(round) + "P" + std::to_string(i) + ":KeyControl:YES'") ==
                std::string::npos)
                ++lost;
    }
    std::printf("2 installs linked to one preferences file, 4 processes closing at once, 10 rounds: %d of 40 "
                "preferences lost\n", lost);
    EXPECT_EQ(lost, 0);
    struct stat st;
    for (const ScratchHome* install : {&home, &second})
    {
        ASSERT_EQ(::lstat((install->support() + "com.Varnel.QDX2.UIprefs.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// The last editor closes on a full disk (a file-size limit stands in for it): the file saved before keeps every
// byte, and a notice waits for the next editor to show.
TEST_F(UIPreferences, AFailedWriteKeepsTheOldFileAndTheUserIsTold)
{
    makeFolders(home.support());
    const std::string old = "V_PROPERTY name='Author' id='0' value='Old'\n";
    writeFile(prefsFile(), old);
    platform::takeNotices();
    auto editor = std::make_unique<Editor>(home);
    editor->open();
    editor->viewMan->setPreference("AllViews", "KeyControl", "NO", 0, 1);
    {
        FileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.isActive());
        editor.reset();
    }
    EXPECT_EQ(readFile(prefsFile()), old);
    EXPECT_TRUE(log.contains("Can't store UI Preferences"));
    const std::vector<platform::Notice> notices = platform::takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Preferences not saved");
    EXPECT_EQ(notices[0].text, "\"com.Varnel.QDX2.UIprefs.txt\" could not be written (the file would be too large). "
                               "The preferences saved before stay as they were.");
}

// What the last editor writes, the next first editor reads back: the same author, the same preferences in the same
// order, and the same file when it closes in turn.
TEST_F(UIPreferences, TheFileReadsBackAsItWasWritten)
{
    // A label of the look asks for its defaults before the file is read: a preference of the same key still
    // belongs to the user.
    writeFile(home.scripts() + "QDX2.txt", "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n");
    makeFolders(home.support());
    writeFile(prefsFile(), "V_PROPERTY name='Author' id='0' value='x'\n"
                           "V_PROPERTY name='Preference' id='0' value='Label:labelTextSize:12'\n");
    const char author[] = "O'Neil = a\tb //c /*d*/ \\";
    std::string first;
    {
        Editor editor(home);
        editor.open();
        EXPECT_STREQ(editor.viewMan->findPreference("Label", "labelTextSize", 0), "12");
        EXPECT_TRUE(AM_ViewMan::setAuthor(author));
        editor.viewMan->setPreference("Wire In", "Wire Style", "it's = /*x*/", 0, 0);
        editor.viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1);
    }
    first = readFile(prefsFile());
    EXPECT_NE(first.find("Label:labelTextSize:12"), std::string::npos) << first;

    AM_ViewMan::resetProcessPreferencesForTesting(); // a new process
    {
        Editor editor(home);
        editor.open();
        EXPECT_STREQ(AM_ViewMan::getAuthor(), author);
        EXPECT_STREQ(editor.viewMan->findPreference("Wire In", "Wire Style", 0), "it's = /*x*/");
        EXPECT_STREQ(editor.viewMan->findPreference("AllViews", "KeyControl", 0), "YES");
        EXPECT_STREQ(editor.viewMan->findPreference("Label", "labelTextSize", 0), "12");
    }
    EXPECT_EQ(readFile(prefsFile()), first);
}

// Preferences the file could not give back are refused when they are set, with a line in the log.
TEST_F(UIPreferences, PreferencesTheFileCannotHoldAreRefused)
{
    Editor editor(home);
    editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    const struct
    {
        const char* type;
        const char* property;
        const char* value;
    } refused[] = {{"LayerSel:2", "default", "Layer 1"}, {"", "default", "Layer 2"}, {"T", ":p", "v"},
                   {"T", "p", ":v"},                     {"T\\", "p", "v"},       {"T", "p", "two\nlines"}};
    for (const auto& c : refused)
    {
        vm.setPreference(c.type, c.property, c.value, 0, 0);
        EXPECT_EQ(vm.findPreference(c.type, c.property, 0), nullptr) << c.type << " " << c.property;
    }
    EXPECT_TRUE(log.contains("not kept: the preferences file cannot hold it"));
    // The headless editor has no dialog; its base shows the message in the log.
    EXPECT_TRUE(log.contains("Setting not kept: This setting cannot be remembered: the preferences file cannot hold "
                             "a colon in \"LayerSel:2\"."));
    EXPECT_TRUE(log.contains("cannot hold a setting of a control without a name."));
    EXPECT_TRUE(log.contains("cannot hold a line break in \"two lines\"."));
    EXPECT_TRUE(log.contains("cannot hold a backslash at the end of \"T\\\"."));
    vm.setPreference("T", "a\\:b", "y\\:z", 0, 0); // escaped colons stay, backslash and all
    EXPECT_STREQ(vm.findPreference("T", "a\\:b", 0), "y\\:z");
    vm.setPreference("T", "", "", 0, 0);
    EXPECT_STREQ(vm.findPreference("T", "", 0), "");

    AM_ViewMan::setAuthor("Ann");
    EXPECT_FALSE(AM_ViewMan::setAuthor("two\nlines"));
    EXPECT_STREQ(AM_ViewMan::getAuthor(), "Ann");
}
// In the shipped look whose first page is named "c:d" by its author, the user makes the page tabs' current page
// the default: the preferences file cannot hold it, and the editor says so at once in a message.
TEST(UIPreferencesInTheShippedLook, APageTheFileCannotHoldIsRefusedWithAMessage)
{
    LogCapture log;
    ScratchHome home;
    platform::takeNotices();
    AM_AGG_ViewMan::setConnectionFactory(
        []() -> std::unique_ptr<platform::UiConnection> { return std::make_unique<platform::UiHeadless>(); });
    struct FactoryReset
    {
        ~FactoryReset() { AM_AGG_ViewMan::setConnectionFactory(nullptr); }
    } factoryReset;
    copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
    const std::string look = home.scripts() + "QDX2Standard.txt";
    std::string text = readFile(look);
    const std::string firstPage = "PROPERTY control='Pages' name='layer' id='0' value='Lines'";
    const size_t at = text.find(firstPage);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, firstPage.size(), "PROPERTY control='Pages' name='layer' id='0' value='c:d'");
    writeFile(look, text);
    {
        WindowEditor editor(home);
        AM_AGG_ViewMan& vm = *editor.vm;
        editor.vi->setCore("GScale", 0.0f);
        AM_Rect rect{0.0f, 0.0f, 600.0f, 400.0f};
        vm.openEditor(rect);
        ASSERT_TRUE(vm.openWindow(0x42, 600, 400));
        auto* tabs = dynamic_cast<AM_ViewControl*>(vm.getRootPane()->findByName("PageTabs"));
        ASSERT_NE(tabs, nullptr);
        const AM_Rect b = tabs->getBounds();
        const AM_Point firstTab{b.x + 4.0f, b.y + b.height / 2.0f};
        vm.handleMouseDown(firstTab, 0); // the first page is the current one
        vm.handleMouseUp(firstTab, 0);
        vm.handleMouseDown(firstTab, AM_Input_Secondary);
        vm.handleMouseUp(firstTab, AM_Input_Secondary);
        ASSERT_TRUE(vm.isMenuShown());
        vm.pickMenuItem(vm.getMenu().findItem("set current to default"));
        vm.pump();

        AM_DialogWindow* message = vm.findDialog("Setting not kept");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->getLabelText(),
                  "This setting cannot be remembered: the preferences file\ncannot hold a colon in \"c:d\".\n");
        EXPECT_EQ(vm.findPreference("PageTabs", "default", 0), nullptr);
        message->press(AM_DialogWindow::kButtonOk);
        vm.pump();
        EXPECT_EQ(vm.findDialog("Setting not kept"), nullptr);

        // A page the file can hold is taken without a word.
        const AM_Point secondTab{b.x + b.width * 0.15f, b.y + b.height / 2.0f};
        vm.handleMouseDown(secondTab, 0);
        vm.handleMouseUp(secondTab, 0);
        vm.handleMouseDown(secondTab, AM_Input_Secondary);
        vm.handleMouseUp(secondTab, AM_Input_Secondary);
        vm.pickMenuItem(vm.getMenu().findItem("set current to default"));
        vm.pump();
        EXPECT_STREQ(vm.findPreference("PageTabs", "default", 0), "Filters");
        EXPECT_EQ(vm.findDialog("Setting not kept"), nullptr);
    }
}

} // namespace
