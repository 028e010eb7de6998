// The look a musician picks stays: the shipped editor scripts on the product engine, a theme folder "Paper", and
// the look menu of the editor's GUI switch. The picked look comes back when the editor is opened again on the
// same engine and after the plug-in's state was saved and loaded into a new one; "make default" decides the look
// of an engine that never picked one; a default-theme file that is missing or leads nowhere never leaves the
// editor empty or loops; the designer's editor edits and saves the shipped look in its own file.

#include "editor_test_kit.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "gui/AM_Menu.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_InfoDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

using namespace editor_test;

namespace
{
// The shipped page background, and the one the theme "Paper" paints instead.
constexpr uint32_t kStandardBack = 0x20242a;
constexpr uint32_t kPaperBack = 0xe8dcc0;

class ProductThemes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
        std::string paper = readFile(home.scripts() + "QDX2Standard.txt");
        const std::string back = "COLOUR name='PageBack' rgba='20242aff'";
        const size_t at = paper.find(back);
        ASSERT_NE(at, std::string::npos);
        paper.replace(at, back.size(), "COLOUR name='PageBack' rgba='e8dcc0ff'");
        const std::string theme = home.support() + "Themes/Paper/Scripts/";
        makeFolders(theme);
        writeFile(theme + "QDX2.txt", paper);
    }

    // Opens the editor and tells which look it shows by the page background that fills most of its picture:
    // "Standard", "Paper", or "" for neither (an empty editor or the message pane).
    static std::string openLook(Editor& editor)
    {
        const AM_Rect rect = editor.open(AM_Rect{0.0f, 0.0f, 2000.0f, 2000.0f});
        editor.viewMan->render(rect);
        const AM_AGG_Context& c = *editor.viewMan->context;
        const uint8_t* p = c.getPixels();
        const long pixels = static_cast<long>(c.getWidth()) * c.getHeight();
        long standard = 0, paper = 0;
        for (long i = 0; i < pixels; ++i, p += 4)
        {
            const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            standard += rgb == kStandardBack;
            paper += rgb == kPaperBack;
        }
        if (pixels < 10000)
            return "";
        if (standard > pixels / 10 && paper == 0)
            return "Standard";
        if (paper > pixels / 10 && standard == 0)
            return "Paper";
        return "";
    }

    // Opens the look menu of the editor's GUI switch and picks the item; a theme switches at the next tick.
    static void pickLook(Editor& editor, const char* item)
    {
        HeadlessViewMan& vm = *editor.viewMan;
        auto* look = dynamic_cast<AM_View_GSwitch*>(vm.getRootPane()->findByName("Look"));
        ASSERT_NE(look, nullptr);
        const AM_Rect b = look->getBounds();
        look->mouseDown(AM_Point{b.x + b.width / 2, b.y + b.height / 2}, 0);
        const int row = vm.getMenu().findItem(item);
        ASSERT_GT(row, 0) << "the look menu offers " << item;
        ASSERT_TRUE(vm.pickMenuItem(row));
        vm.idle();
    }

    std::string defaultFile() const { return home.scripts() + "QDX2default.txt"; }

    // The pixels of the status line "Info" as the editor draws them now.
    static std::string statusLine(Editor& editor)
    {
        HeadlessViewMan& vm = *editor.viewMan;
        auto* info = findControl<AM_View_InfoDisplay>(vm, "Info");
        if (!info)
            return "";
        const AM_AGG_Context& c = *vm.context;
        vm.render(AM_Rect{0.0f, 0.0f, static_cast<float>(c.getWidth()), static_cast<float>(c.getHeight())});
        const AM_Rect b = info->getBounds();
        std::string pixels;
        for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.height) && y < c.getHeight(); ++y)
            for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.width) && x < c.getWidth(); ++x)
                pixels.append(reinterpret_cast<const char*>(c.getPixels()) + (static_cast<long>(y) * c.getWidth() + x) * 4, 4);
        return pixels;
    }

    LogCapture log;
    ScratchHome home;
};

TEST_F(ProductThemes, PickedLookComesBackOnReopeningAndWithTheSavedState)
{
    Editor editor(home);
    ASSERT_EQ(openLook(editor), "Standard");
    EXPECT_EQ(editor.viewMan->getCurrentTheme(), 0);
    ASSERT_NO_FATAL_FAILURE(pickLook(editor, "Paper"));
    EXPECT_GT(editor.viewMan->getCurrentTheme(), 0);

    // The host closes the editor and opens it again on the same engine.
    editor.reopen();
    EXPECT_EQ(openLook(editor), "Paper");
    EXPECT_GT(editor.viewMan->getCurrentTheme(), 0);

    // The project is saved and loaded into a new instance of the plug-in (a load right after the instance was made:
    // the adapters load it as a song, which brings the editor's look and size along).
    int length = 0;
    const char* state = editor.engine->getState(&length);
    ASSERT_TRUE(state && length > 0);
    std::string saved(state, static_cast<size_t>(length));
    Editor restored(home);
    restored.engine->setState(saved.data(), length, 1);
    EXPECT_EQ(openLook(restored), "Paper");

    // Back to the shipped look, which stays too: "Standard" names the look itself, so it is read once.
    ASSERT_NO_FATAL_FAILURE(pickLook(restored, "Standard"));
    EXPECT_EQ(restored.viewMan->getCurrentTheme(), 0);
    restored.reopen();
    EXPECT_EQ(openLook(restored), "Standard");
    EXPECT_FALSE(log.contains("being read already"));
    // Nothing of that touched the default-theme file.
    EXPECT_EQ(readFile(defaultFile()), "INCLUDE filename='QDX2Standard.txt'\n");
}

TEST_F(ProductThemes, MakeDefaultDecidesTheLookOfAnEngineThatPickedNone)
{
    {
        Editor editor(home);
        ASSERT_EQ(openLook(editor), "Standard");
        ASSERT_NO_FATAL_FAILURE(pickLook(editor, "Paper"));
        ASSERT_NO_FATAL_FAILURE(pickLook(editor, "make default"));
        EXPECT_EQ(readFile(defaultFile()), "THEME name='Paper'\n");
    }
    {
        Editor fresh(home);
        EXPECT_EQ(openLook(fresh), "Paper");
        // A look picked in a project wins over the default.
        ASSERT_NO_FATAL_FAILURE(pickLook(fresh, "Standard"));
        fresh.reopen();
        EXPECT_EQ(openLook(fresh), "Standard");
        // And made default in turn: the record names the shipped look, as the data folder ships it.
        ASSERT_NO_FATAL_FAILURE(pickLook(fresh, "make default"));
        EXPECT_EQ(readFile(defaultFile()), "INCLUDE filename='QDX2Standard.txt'\n");
    }
    Editor fresh(home);
    EXPECT_EQ(openLook(fresh), "Standard");
}

// A default-theme file that is missing, empty, leads to itself or to nothing, or is a FIFO (never read, nothing
// waits on it): the editor opens on a look or with its message.
TEST_F(ProductThemes, ADefaultThemeFileThatLeadsNowhereNeitherEmptiesTheEditorNorLoops)
{
    struct Case
    {
        const char* what;
        const char* content; // null: no file
        const char* look;    // what the editor opens on
        const char* message; // the message pane's text, or null
        bool fifo = false;   // the file is a FIFO: never read, nothing waits on it
    };
    const Case cases[] = {
        {"missing", nullptr, "", "Installation Issue: No GUI resources"},
        {"a FIFO", nullptr, "", "Installation Issue: No GUI resources", true},
        {"empty", "", "", "Installation Issue: GUI Script empty"},
        {"a theme whose folder is gone", "THEME name='Gone'\n", "Standard", nullptr},
        {"itself", "INCLUDE filename='QDX2default.txt'\n", "Standard", nullptr},
        {"the script the editor opens", "INCLUDE filename='QDX2.txt'\n", "Standard", nullptr},
        {"a script that is not there", "INCLUDE filename='Lost.txt'\n", "", "Installation Issue: No GUI resources"},
    };
    for (const Case& c : cases)
    {
        std::remove(defaultFile().c_str());
        if (c.content)
            writeFile(defaultFile(), c.content);
        if (c.fifo)
        {
            ASSERT_EQ(::mkfifo(defaultFile().c_str(), 0644), 0);
        }
        Editor editor(home);
        EXPECT_EQ(openLook(editor), c.look) << c.what;
        HeadlessViewMan& vm = *editor.viewMan;
        EXPECT_EQ(vm.isMessagePaneShown(), c.message != nullptr) << c.what;
        if (c.message)
        {
            auto* label = dynamic_cast<AM_LabelText*>(vm.getRootPane()->findByName("Message"));
            ASSERT_NE(label, nullptr) << c.what;
            EXPECT_STREQ(label->getText(), c.message) << c.what;
        }
        // A look picked in the project does not depend on the file.
        editor.viewInterface->setCoreText("GFile", "Paper");
        editor.reopen();
        EXPECT_EQ(openLook(editor), "Paper") << c.what;
    }
}

// The designer's editor (the process's design flag): the design tools and, editable, the look the product script
// leads to; saving writes that look's own file and leaves the script the editor opens and the tools' script alone.
TEST_F(ProductThemes, DesignModeEditsAndSavesTheShippedLookInItsOwnFile)
{
    const std::string opened = readFile(home.scripts() + "QDX2.txt");
    const std::string tools = readFile(home.scripts() + "EditorSetup.txt");
    {
        Editor editor(home);
        AM_PluginInfo info = *editor.engine->getPluginInfo();
        info.editorFlag = 1;
        editor.viewMan->setProcessDescription(info);
        editor.open(AM_Rect{0.0f, 0.0f, 2000.0f, 2000.0f});
        HeadlessViewMan& vm = *editor.viewMan;
        ASSERT_TRUE(vm.isDesignMode());
        auto* look = dynamic_cast<AM_ViewControl*>(vm.getRootPane()->findByName("Look"));
        ASSERT_NE(look, nullptr);
        EXPECT_TRUE(look->getStateFlags() & AM_State_EditMode);
        EXPECT_NE(vm.getRootPane()->findByName("*i*Inspector"), nullptr);
        EXPECT_EQ(std::string(vm.getCurrentScriptPath()), home.scripts() + "QDX2Standard.txt");
        std::remove((home.scripts() + "QDX2Standard.txt").c_str());
        vm.saveScript();
    }
    EXPECT_EQ(readFile(home.scripts() + "QDX2.txt"), opened);
    EXPECT_EQ(readFile(home.scripts() + "EditorSetup.txt"), tools);
    EXPECT_NE(readFile(home.scripts() + "QDX2Standard.txt").find("name='Look'"), std::string::npos);
    Editor editor(home);
    EXPECT_EQ(openLook(editor), "Standard");
}

// The status line of the new look shows its idle view (the version) from the switch on, not a blank line until the
// display's start-up countdown ends; a parameter touched right after the switch shows at once too.
TEST_F(ProductThemes, StatusLineShowsTheVersionAtOnceAfterASwitch)
{
    Editor editor(home);
    ASSERT_EQ(openLook(editor), "Standard");
    ASSERT_NO_FATAL_FAILURE(pickLook(editor, "Paper"));
    HeadlessViewMan& vm = *editor.viewMan;
    auto* info = findControl<AM_View_InfoDisplay>(vm, "Info");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getVersionText(), "QDX 2.2");
    const std::string atOnce = statusLine(editor);
    ASSERT_FALSE(atOnce.empty());
    for (int i = 0; i < AM_View_InfoDisplay::kQuietTicks + 2; ++i)
        vm.idle();
    EXPECT_TRUE(statusLine(editor) == atOnce) << "the status line changed after the switch had settled";

    ASSERT_NO_FATAL_FAILURE(pickLook(editor, "Standard"));
    AM_ValueDisplayRecord* record = vm.getValueDisplayRecord(0);
    ASSERT_NE(record, nullptr);
    std::snprintf(record->label, sizeof record->label, "%s", "Feedback");
    std::snprintf(record->text, sizeof record->text, "%s", "42 %");
    vm.publishValueDisplay(0, true);
    info = findControl<AM_View_InfoDisplay>(vm, "Info"); // the switch built a new one
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getRecordIndex(), 0);
    EXPECT_GT(info->getShowCountdown(), 0);
}
} // namespace
