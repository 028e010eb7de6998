// A look's author at work in the shipped editor with the window back end on the headless window system: names
// typed into the inspector's name row, the look saved from the design menu and "make default" from the look menu.
// A name the look cannot keep apart is refused with a message; a save that the disk cannot take (a file-size limit
// stands in for a full disk) leaves the file saved before byte for byte and says so; a theme whose name the
// default file cannot hold is refused where the user sees it.

#include "window_editor.h"

#include "gui/AM_Menu.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/time.h"
#include "platform/ui_window.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace editor_test;

namespace
{
uint32_t fakeNow = 1000;
uint32_t fakeTick() { return fakeNow; }

std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

// While it lives, no file of the process grows past limit bytes and a write beyond it fails (as on a full disk)
// instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previous)(int) = SIG_DFL;
};

class LookAuthor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::setTickSource(fakeTick);
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
    }
    void TearDown() override
    {
        closeEditor();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        platform::setTickSource(nullptr);
    }
    // The shipped editor on a fresh engine, its window open; design mode as the engine's developer flag asks.
    void open(bool design)
    {
        closeEditor();
        WindowEditor made(home);
        engine = std::move(made.engine);
        vi = std::move(made.vi);
        vm = std::move(made.vm);
        if (design)
        {
            engine->setDebugFlag(0, 1);
            vm->setProcessDescription(*engine->getPluginInfo());
        }
        AM_Rect rect{0.0f, 0.0f, 1000.0f, 760.0f};
        vm->openEditor(rect);
        ASSERT_TRUE(vm->openWindow(0x42, static_cast<int>(rect.width), static_cast<int>(rect.height)));
        ASSERT_EQ(vm->isDesignMode(), design);
    }
    void closeEditor()
    {
        vm.reset();
        vi.reset();
        engine.reset();
    }
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName(name));
    }
    static AM_Point centre(const AM_ViewControl* c)
    {
        const AM_Rect& b = c->getBounds();
        return {b.x + b.width / 2.0f, b.y + b.height / 2.0f};
    }
    // Selects the control as a design click does and shows the inspector on it.
    void select(AM_ViewControl* c)
    {
        ASSERT_NE(c, nullptr);
        vm->selectControl(nullptr, false);
        vm->selectControl(c, true);
        c->updateInspector();
    }
    // A double-click on the inspector's name row, the name typed into the emptied field of "Enter Text", Return.
    void typeName(const std::string& name)
    {
        auto* row = dynamic_cast<AM_View_EditMenus*>(control("*i*CtrlName"));
        ASSERT_NE(row, nullptr);
        fakeNow += 1000;
        row->mouseDoubleClick(centre(row), 0);
        AM_DialogWindow* dialog = vm->findDialog("Enter Text");
        ASSERT_NE(dialog, nullptr);
        dialog->setFieldText(1003, "");
        for (char c : name)
            typeKey(*vm, dialog, platform::UiKey::NoKey, static_cast<char32_t>(c));
        ASSERT_EQ(dialog->getFieldText(1003), name);
        typeKey(*vm, dialog, platform::UiKey::Return);
        ASSERT_EQ(vm->findDialog("Enter Text"), nullptr);
    }
    // Whether a message of that title is open; it is closed as the user would.
    bool takeMessage(const char* title)
    {
        AM_DialogWindow* message = vm->findDialog(title);
        if (message == nullptr)
            return false;
        message->press(AM_DialogWindow::kButtonOk);
        vm->pump();
        return true;
    }
    // "save changes" from the root view's design menu.
    void saveFromDesignMenu()
    {
        AM_ViewControl* root = vm->getRootView();
        ASSERT_NE(root, nullptr);
        root->buildContextMenu({300, 200}, true);
        const int save = vm->getMenu().findItem("save changes");
        ASSERT_GT(save, 0);
        vm->pickMenuItem(save);
    }
    // An item of the look menu of the editor's GUI switch; a theme switches at the next tick.
    void pickLook(const char* item)
    {
        auto* look = dynamic_cast<AM_View_GSwitch*>(control("Look"));
        ASSERT_NE(look, nullptr);
        look->mouseDown(centre(look), 0);
        const int row = vm->getMenu().findItem(item);
        ASSERT_GT(row, 0) << item;
        ASSERT_TRUE(vm->pickMenuItem(row));
        vm->idle();
    }
    void addTheme(const std::string& name)
    {
        const std::string folder = home.support() + "Themes/" + name + "/Scripts/";
        makeFolders(folder);
        writeFile(folder + "QDX2.txt", readFile(home.scripts() + "QDX2Standard.txt"));
    }
    std::string defaultFile() const { return home.scripts() + "QDX2default.txt"; }

    LogCapture log;
    ScratchHome home;
    std::unique_ptr<QDX2_AudioMan> engine;
    std::unique_ptr<EngineInterface> vi;
    std::unique_ptr<AM_AGG_ViewMan> vm;
};

// The four words a script line uses for its attributes and a name another control holds are refused with a
// message, the control keeping its name; a name with a quote is taken, and the look saved with it keeps the
// control's settings when read again.
TEST_F(LookAuthor, InspectorRefusesNamesTheLookCannotKeepApart)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    ASSERT_TRUE(vm->handleKey('i', 0, 0));
    auto* title = dynamic_cast<AM_View_Label*>(control("Title"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(control("EnvEdit1"), nullptr);
    const int alignment = title->getAlignment();
    const int vAlignment = title->getVAlignment();
    const std::string text = title->getText();
    ASSERT_NO_FATAL_FAILURE(select(title));
    for (const char* refused : {"EnvEdit1", "value", "name", "id", "control"})
    {
        ASSERT_NO_FATAL_FAILURE(typeName(refused));
        EXPECT_STREQ(title->getName(), "Title") << refused;
        EXPECT_TRUE(takeMessage("Name not changed")) << refused;
    }
    EXPECT_TRUE(log.contains("Another control is already called \"EnvEdit1\""));
    EXPECT_TRUE(log.contains("\"control\" is a word of the look's script"));

    ASSERT_NO_FATAL_FAILURE(typeName("Bob's"));
    EXPECT_STREQ(title->getName(), "Bob's");
    EXPECT_FALSE(takeMessage("Name not changed"));
    ASSERT_NO_FATAL_FAILURE(saveFromDesignMenu());
    EXPECT_FALSE(takeMessage("Look not saved"));

    ASSERT_NO_FATAL_FAILURE(open(true));
    auto* renamed = dynamic_cast<AM_View_Label*>(control("Bob's"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(control("Title"), nullptr);
    EXPECT_EQ(renamed->getAlignment(), alignment);
    EXPECT_EQ(renamed->getVAlignment(), vAlignment);
    EXPECT_EQ(renamed->getText(), text);
}

// "Rename Control" from a control's design menu: a name too short to find the control again is refused with a
// message, as the inspector's refusals are.
TEST_F(LookAuthor, RenameMenuRefusesAShortNameWithAMessage)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    for (const char* name : {"Title", "Level1"})
    {
        auto* renamed = control(name);
        ASSERT_NE(renamed, nullptr) << name;
        renamed->buildContextMenu(centre(renamed), true);
        const int rename = vm->getMenu().findItem("Rename Control");
        ASSERT_GT(rename, 0) << name;
        // As the menu window does: the pick, then the window closes.
        ASSERT_TRUE(vm->pickMenuItem(rename)) << name;
        if (AM_PopupMenuWindow* window = vm->getOpenMenu())
            window->cancel();
        AM_DialogWindow* dialog = vm->findDialog("Enter Text");
        ASSERT_NE(dialog, nullptr) << name;
        dialog->setFieldText(1003, "");
        for (char c : std::string("ab"))
            typeKey(*vm, dialog, platform::UiKey::NoKey, static_cast<char32_t>(c));
        typeKey(*vm, dialog, platform::UiKey::Return);
        ASSERT_EQ(vm->findDialog("Enter Text"), nullptr) << name;
        EXPECT_STREQ(renamed->getName(), name);
        EXPECT_TRUE(takeMessage("Name not changed")) << name;
    }
}

// The disk takes fewer bytes than the look needs: the look saved before stays whole and the author is told.
TEST_F(LookAuthor, LookSavedOnAFullDiskKeepsTheFileSavedBefore)
{
    ASSERT_NO_FATAL_FAILURE(open(true));
    const std::string path = vm->getCurrentScriptPath();
    const std::string before = readFile(path);
    ASSERT_GT(before.size(), 2000u);
    control("Title")->moveBy(5.0f, 0.0f, true, false); // a change worth saving
    {
        FileSizeLimit full(1000);
        ASSERT_NO_FATAL_FAILURE(saveFromDesignMenu());
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(takeMessage("Look not saved"));

    // With room again the same save goes through.
    ASSERT_NO_FATAL_FAILURE(saveFromDesignMenu());
    EXPECT_FALSE(takeMessage("Look not saved"));
    EXPECT_NE(readFile(path), before);
}

// "make default" on a full disk keeps the default-theme file; on a theme whose name holds a line break, which the
// file cannot keep, it is refused with a message and the file stays too.
TEST_F(LookAuthor, MakeDefaultThatCannotBeWrittenKeepsTheDefaultAndSaysSo)
{
    addTheme("Paper");
    addTheme("Line\nBreak");
    const std::string before = readFile(defaultFile());
    ASSERT_FALSE(before.empty());
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_NO_FATAL_FAILURE(pickLook("Paper"));
    ASSERT_GT(vm->getCurrentTheme(), 0);
    {
        FileSizeLimit full(4);
        ASSERT_NO_FATAL_FAILURE(pickLook("make default"));
    }
    EXPECT_EQ(readFile(defaultFile()), before);
    EXPECT_TRUE(takeMessage("Default not set"));

    int position = -1;
    for (int n = 0; AM_ThemeRecord* theme = vm->getTheme(n); ++n)
        if (theme->index > 0 && std::string(theme->name) == "Line\nBreak")
            position = n;
    ASSERT_GE(position, 0);
    vm->switchTheme(position);
    ASSERT_NO_FATAL_FAILURE(pickLook("make default"));
    EXPECT_EQ(readFile(defaultFile()), before);
    EXPECT_TRUE(takeMessage("Default not set"));
    EXPECT_TRUE(log.contains("Default not set: The theme's name holds a line break"));
}
// A look and the default-theme file that the user keeps elsewhere through symbolic links are saved into the links'
// targets, and the links stay. A look the user made read-only is kept byte for byte and the message says why.
TEST_F(LookAuthor, LooksSavedThroughALinkKeepTheLinkAndAReadOnlyLookIsKept)
{
    auto isLink = [](const std::string& path) {
        struct stat st = {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    addTheme("Paper");
    const std::string elsewhere = home.root + "/elsewhere/";
    makeFolders(elsewhere);
    ASSERT_EQ(::rename(defaultFile().c_str(), (elsewhere + "default.txt").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "default.txt").c_str(), defaultFile().c_str()), 0);
    const std::string defaultBefore = readFile(elsewhere + "default.txt");

    ASSERT_NO_FATAL_FAILURE(open(true));
    const std::string path = vm->getCurrentScriptPath();
    ASSERT_EQ(::rename(path.c_str(), (elsewhere + "look.txt").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "look.txt").c_str(), path.c_str()), 0);
    const std::string lookBefore = readFile(path);
    control("Title")->moveBy(5.0f, 0.0f, true, false);
    ASSERT_NO_FATAL_FAILURE(saveFromDesignMenu());
    EXPECT_FALSE(takeMessage("Look not saved"));
    EXPECT_TRUE(isLink(path));
    const std::string saved = readFile(elsewhere + "look.txt");
    EXPECT_NE(saved, lookBefore);

    ASSERT_EQ(::chmod((elsewhere + "look.txt").c_str(), 0444), 0);
    control("Title")->moveBy(5.0f, 0.0f, true, false);
    ASSERT_NO_FATAL_FAILURE(saveFromDesignMenu());
    AM_DialogWindow* message = vm->findDialog("Look not saved");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->getLabelText().find("read-only"), std::string::npos) << message->getLabelText();
    EXPECT_TRUE(takeMessage("Look not saved"));
    EXPECT_EQ(readFile(elsewhere + "look.txt"), saved);
    EXPECT_TRUE(isLink(path));

    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_NO_FATAL_FAILURE(pickLook("Paper"));
    ASSERT_NO_FATAL_FAILURE(pickLook("make default"));
    EXPECT_FALSE(takeMessage("Default not set"));
    EXPECT_TRUE(isLink(defaultFile()));
    EXPECT_NE(readFile(elsewhere + "default.txt"), defaultBefore);
}
} // namespace
