// Opening the editor headless on the product engine: the GUI scale from "GScale", fitting the window to the
// script, themes from the support folder, the default theme, writing scripts and controls back, and the message
// pane that replaces a missing or empty script.

#include "editor_test_kit.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Graphic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace editor_test;

namespace
{
// A single 300 x 200 control, on which the expected window sizes rest: 300 is the width at scale
// 1, and the height is two thirds of the width.
const char kProductScript[] = "CONTROL type='Label' name='Face' bounds='0 0 300 200' parent='root'\n"
                              "PROPERTY control='Face' name='labelTextSize' id='0' value='14'\n";

// Google Test builds a new fixture for each test, so no test sees another's folders or log. The
// editors are locals of the test bodies and are destroyed before the home they read from.
class EditorOpening : public ::testing::Test
{
protected:
    // Gives null when there is no root pane, when no control has the name, or when the object
    // found is not a view control. Tests rely on the null to show that a control has gone. The
    // view manager is a parameter because some tests run two editors.
    AM_ViewControl* control(AM_ViewMan& vm, const char* name)
    {
        return vm.getRootPane() ? dynamic_cast<AM_ViewControl*>(vm.getRootPane()->findByName(name)) : nullptr;
    }
    std::string themeScripts(const std::string& theme) const
    {
        return home.support() + "Themes/" + theme + "/Scripts/";
    }
    // A theme's script has the same file name as the product's, QDX2.txt, and differs only in its
    // folder. The tests make their themes before they build the editor that is to list them.
    void makeTheme(const std::string& theme, const std::string& script)
    {
        makeFolders(themeScripts(theme));
        writeFile(themeScripts(theme) + "QDX2.txt", script);
    }

    LogCapture log;
    ScratchHome home;
};

TEST_F(EditorOpening, GuiScaleComesFromTheEngine)
{
    struct Case
    {
        float gscale;
        float scale;
        float width;
        const char* logged;
    };
    // Each width is the script's 300 times the scale: 300 x 2 = 600 and 300 x 0.5 = 150. An engine
    // value of 0 sets no scale, so the window keeps 300 and a different message is logged.
    const Case cases[] = {
        {2.0f, 2.0f, 600.0f, "GUIScale on init 5 -> 2.00"},
        {-3.0f, 0.5f, 150.0f, "GUIScale on init 0 -> 0.50"},
        {0.0f, 1.0f, 300.0f, "NO INITIAL SCALE"},
    };
    writeFile(home.scripts() + "QDX2.txt", kProductScript);
    for (const Case& c : cases)
    {
        Editor editor(home);
        // The value has to be in the engine before open, which reads it once while setting up the
        // view.
        editor.viewInterface->setCore("GScale", c.gscale);
        // The 900 x 900 offered is larger than every expected result, so the size returned shows
        // the fit to the script and not the offer.
        const AM_Rect rect = editor.open(AM_Rect{0.0f, 0.0f, 900.0f, 900.0f});
        EXPECT_FLOAT_EQ(editor.viewMan->getGuiScale(), c.scale) << c.gscale;
        EXPECT_FLOAT_EQ(rect.width, c.width) << c.gscale;
        EXPECT_FLOAT_EQ(rect.height, c.width * 2.0f / 3.0f) << c.gscale;
        // The log lasts for the whole test, across all three editors. The expected texts differ,
        // so a line left by an earlier case cannot satisfy a later one.
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        // The editor is fitted to the script in GUI pixels.
        EXPECT_EQ(editor.viewMan->getRootPane()->getBounds().width, 300.0f);
    }
}

TEST_F(EditorOpening, ThemeFoldersAreThemesInListOrder)
{
    writeFile(home.scripts() + "QDX2.txt", kProductScript);
    makeTheme("A", "CONTROL type='Label' name='FromA' bounds='0 0 100 50' parent='root'\n");
    makeTheme("B", "CONTROL type='Label' name='FromB' bounds='0 0 120 60' parent='root'\n");
    makeFolders(home.support() + "Themes/NoScripts/Images");

    Editor editor(home);
    editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    // getTheme counts list positions from 0 and gives null past the last one, which is also how
    // the loops further down end.
    ASSERT_NE(vm.getTheme(0), nullptr);
    ASSERT_NE(vm.getTheme(1), nullptr);
    EXPECT_EQ(vm.getTheme(2), nullptr); // the folder without scripts is no theme...
    EXPECT_TRUE(fileExists(themeScripts("NoScripts"))); // ...and gets an empty scripts folder
    EXPECT_STREQ(vm.getTheme(0)->name, "A");
    EXPECT_EQ(vm.getTheme(0)->index, 1);
    EXPECT_STREQ(vm.getTheme(1)->name, "B");
    EXPECT_EQ(vm.getTheme(1)->index, 2);

    // switchTheme takes the list position while getCurrentTheme reports the record's index, which
    // is one higher here: position 1 is theme B with index 2.
    vm.switchTheme(1);
    EXPECT_EQ(vm.getCurrentTheme(), 2);
    EXPECT_NE(control(vm, "FromB"), nullptr);
    EXPECT_EQ(control(vm, "Face"), nullptr); // the old root view went
    EXPECT_STREQ(vm.getCurrentScriptPath(), (themeScripts("B") + "QDX2.txt").c_str());
    // The host is asked for a new window size on a switch; the last request is B's own 120 x 60.
    EXPECT_EQ(editor.viewInterface->resized.back(), (std::pair<int, int>{120, 60}));

    vm.switchTheme(7); // unknown: nothing changes
    EXPECT_NE(control(vm, "FromB"), nullptr);
}

TEST_F(EditorOpening, MakeDefaultWritesOneThemeRecordThatDefaultLoads)
{
    writeFile(home.scripts() + "QDX2.txt", kProductScript);
    makeTheme("Dark", "CONTROL type='Label' name='FromDark' bounds='0 0 100 50' parent='root'\n");
    const std::string defaultFile = home.scripts() + "QDX2default.txt";

    Editor editor(home);
    editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    vm.makeDefault(); // the product script is open: nothing is written
    EXPECT_FALSE(fileExists(defaultFile));

    vm.switchTheme(0);
    vm.makeDefault();
    EXPECT_EQ(readFile(defaultFile), "THEME name='Dark'\n");

    // A second editor on the same home has no memory of the switch, so it can learn of Dark only
    // from the file just written.
    Editor next(home);
    next.open();
    // Opening has already built the product script's view, so the root view is reset before the
    // default is loaded.
    next.viewMan->resetRootView();
    next.viewMan->loadSetup("default"); // without "GFile": the default-theme file
    EXPECT_EQ(next.viewMan->getCurrentTheme(), 1);
    EXPECT_NE(control(*next.viewMan, "FromDark"), nullptr);

    // "GFile" naming an alternative picks it instead of the file.
    writeFile(home.scripts() + "Light.txt", "CONTROL type='Label' name='FromLight' parent='root'\n");
    const char alternative[] = "ALTERNATIVE filename='Light.txt' name='Light'";
    // The length passed leaves out the terminating zero. Parsing this line registers Light.txt
    // under the name that "GFile" gives below.
    next.viewMan->parseScript(alternative, static_cast<int>(std::strlen(alternative)), false);
    next.viewInterface->setCoreText("GFile", "Light");
    next.viewMan->resetRootView();
    next.viewMan->loadSetup("default");
    // The default file still names Dark, so finding Light's control shows that "GFile" goes first.
    // An alternative is not a theme folder, and the current theme is therefore 0.
    EXPECT_EQ(next.viewMan->getCurrentTheme(), 0);
    EXPECT_NE(control(*next.viewMan, "FromLight"), nullptr);
}

// Theme folder names with characters the script syntax gives a meaning to are written escaped and load again; a
// name that no script line can hold is refused, and the default stays as it was.
TEST_F(EditorOpening, MakeDefaultWritesThemeNamesThatReadBack)
{
    writeFile(home.scripts() + "QDX2.txt", kProductScript);
    const std::string defaultFile = home.scripts() + "QDX2default.txt";
    for (const char* name : {"Bob's Look", "Dark=Blue", "Tab\tBed", "Back\\slash", "Two\nLines"})
        makeTheme(name, "CONTROL type='Label' name='Mark' bounds='0 0 100 50' parent='root'\n");

    Editor editor(home);
    editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    for (int n = 0; AM_ThemeRecord* theme = vm.getTheme(n); ++n)
    {
        // Theme folders are numbered from 1, so a record with index 0 is not one of the folders
        // made above.
        if (theme->index == 0)
            continue;
        // Copied into a string of its own, so the name stays valid whatever the theme switch does
        // to the record.
        const std::string name = theme->name;
        vm.switchTheme(n);
        // Without this, the file from an earlier pass would still be there: the line break case
        // would fail its check for no file, and a write that did not happen could go unnoticed.
        std::remove(defaultFile.c_str());
        vm.makeDefault();
        if (name.find('\n') != std::string::npos)
        {
            EXPECT_FALSE(fileExists(defaultFile));
            EXPECT_TRUE(log.contains("Default not set: The theme's name holds a line break"));
            continue;
        }
        Editor next(home);
        next.open();
        next.viewMan->resetRootView();
        next.viewMan->loadSetup("default");
        ASSERT_GT(next.viewMan->getCurrentTheme(), 0) << name << ": " << readFile(defaultFile);
        // The current theme is an index and not a list position, so the record is found by
        // comparing indexes. The names are then compared, as the name is what had to survive the
        // escaping.
        AM_ThemeRecord* loaded = nullptr;
        for (int i = 0; AM_ThemeRecord* t = next.viewMan->getTheme(i); ++i)
            if (t->index == next.viewMan->getCurrentTheme())
                loaded = t;
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(std::string(loaded->name), name) << readFile(defaultFile);
    }
}

// What a script made, by name: controls with type, parent and bounds, colours, graphics.
std::map<std::string, std::string> inventory(AM_ViewMan& vm)
{
    // Keys are kind and name, and the map sorts them, so two editors compare equal whatever order
    // they created things in. Names must be unique within a kind, since a later entry replaces an
    // earlier one.
    std::map<std::string, std::string> out;
    // A std::function, because the lambda calls itself: the loop goes along the siblings and the
    // recursion goes down to the children. Starting below the root view means each control visited
    // has a parent to name.
    std::function<void(AM_ViewControl*)> walk = [&](AM_ViewControl* c) {
        for (; c; c = c->getNextSiblingControl())
        {
            const AM_ViewControl* p = c->getParentControl();
            const AM_Rect& b = c->getBounds();
            out[std::string("control ") + c->getName()] =
                std::string(c->getTypeRecord() ? c->getTypeRecord()->name : "?") + " in " + p->getName() + " " +
                std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.width) + " " +
                std::to_string(b.height) + " " + std::to_string(c->getLayerMask());
            walk(c->getFirstChildControl());
        }
    };
    walk(vm.getRootView()->getFirstChildControl());
    // A null name starts at the first colour, and the cast ends the loop when no further colour
    // follows. Each colour's elements are listed with their location, which covers gradient stops
    // such as fadeEnd; elements that are not mutable are left out.
    for (AM_Colour* c = vm.findColour(nullptr); c; c = dynamic_cast<AM_Colour*>(c->getNextSibling()))
        for (int i = 0; i < c->getElementCount(); ++i)
            if (AM_Colour* e = c->getElement(i); e->isMutable())
                out[std::string("colour ") + e->getName()] =
                    std::to_string(e->getPacked()) + " at " + std::to_string(e->getLocation());
    // Graphics are looked up by name and not walked, so a graphic added to the design script below
    // must be added here to be compared.
    for (const char* name : {"ring", "star"})
        if (AM_Graphic* g = vm.findGraphic(name))
            out[std::string("graphic ") + name] = g->getTypeName();
    return out;
}

TEST_F(EditorOpening, SavedScriptRebuildsTheSameEditor)
{
    writeFile(home.scripts() + "QDX2.txt", kProductScript);
    // One example of each thing that has to survive saving: a plain colour, a gradient with a
    // second stop, two graphics, a nested control, a layer mask, a property and a type default.
    writeFile(home.scripts() + "Design.txt",
              "COLOUR name='panel' rgba='203040ff'\n"
              "COLOUR name='fade' rgba='ffffffff'\nCOL_ELEMENT name='fadeEnd' parent='fade' rgba='ff' location='1'\n"
              "GRAPHIC name='ring' path='2' type='tick ring'\nGRAPHIC name='star' type='star shape'\n"
              "CONTROL type='Label' name='Top' bounds='10 10 200 100' parent='root' layerMask='3'\n"
              "CONTROL type='Label' name='Child' bounds='5 6 40 12' parent='Top'\n"
              "PROPERTY control='Child' name='labelTextSize' id='0' value='12'\n"
              "CONTROL type='Display' name='Value' bounds='20 40 64 12' parent='root'\n"
              "DEFAULT type='Display' property='displayTextSize' id='0' value='11'\n");
    Editor first(home);
    first.open();
    first.viewMan->resetRootView();
    first.viewMan->loadScriptFile((home.scripts() + "Design.txt").c_str(), 1);
    const auto before = inventory(*first.viewMan);
    // Guards the comparison below, which two empty inventories would also pass.
    ASSERT_EQ(before.count("control Child"), 1u);
    // Points the save at a new file, so that the second editor reads what was saved and not the
    // original design.
    first.viewMan->setPath(6, (home.scripts() + "Saved.txt").c_str());
    first.viewMan->saveScript();

    Editor second(home);
    second.open();
    second.viewMan->resetRootView();
    second.viewMan->loadScriptFile((home.scripts() + "Saved.txt").c_str(), 1);
    EXPECT_EQ(inventory(*second.viewMan), before);
    // The default came back through the saved script, as a default of the second editor.
    EXPECT_NE(readFile(home.scripts() + "Saved.txt")
                  .find("DEFAULT type='Display' property='displayTextSize' id='0' value='11'"),
              std::string::npos);
    // The defaults form a linked list. The search joins type and property into one key and stops
    // at null if the default did not come back.
    const AM_PreferenceRecord* readBack = second.viewMan->getDefaults();
    while (readBack && std::string(readBack->type) + "." + readBack->property != "Display.displayTextSize")
        readBack = readBack->next;
    ASSERT_NE(readBack, nullptr);
    EXPECT_STREQ(readBack->value, "11");
    EXPECT_STREQ(second.viewMan->findPreference("Display", "displayTextSize", 0), "11");
    // The inventory holds no control properties, so the label's text size is checked here. The
    // array has room for the maximum number of entries, and setting points to the value itself, a
    // float for this property.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    AM_ViewControl* child = control(*second.viewMan, "Child");
    ASSERT_GT(child->describeProperties(entries), 0);
    EXPECT_EQ(*static_cast<float*>(entries[0].setting), 12.0f);
}

TEST_F(EditorOpening, SaveControlsWritesTheContainerBesideTheScript)
{
    writeFile(home.scripts() + "QDX2.txt",
              "CONTROL type='Label' name='Env' bounds='0 0 200 100' parent='root'\n"
              "CONTROL type='Label' name='Attack' bounds='10 10 40 12' parent='Env'\n"
              "CONTROL type='Label' name='Decay' bounds='60 10 40 12' parent='Env'\n");
    Editor editor(home);
    editor.open();
    AM_ViewControl* env = control(*editor.viewMan, "Env");
    ASSERT_NE(env, nullptr);
    // The file name is the script's base name followed by the control's: QDX2 and Env give
    // QDX2Env.txt.
    editor.viewMan->saveControls(env);
    const std::string saved = readFile(home.scripts() + "QDX2Env.txt");
    EXPECT_NE(saved.find("CONTROL type='Label' name='Attack'"), std::string::npos) << saved;
    // The children are written under a placeholder parent, so the file does not mention Env. The
    // last check makes sure that the live control still has its own name after the save.
    EXPECT_NE(saved.find("parent='*placeholder*'"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("name='Env'"), std::string::npos) << saved;
    EXPECT_STREQ(env->getName(), "Env");
}

TEST_F(EditorOpening, MessagePaneReplacesAMissingOrEmptyScript)
{
    struct Case
    {
        const char* script; // null: no file
        const char* message;
        const char* golden;
    };
    const Case cases[] = {
        {nullptr, "Installation Issue: No GUI resources", "tests/gui/golden/message_pane_no_resources.png"},
        {"", "Installation Issue: GUI Script empty", "tests/gui/golden/message_pane_script_empty.png"},
    };
    for (const Case& c : cases)
    {
        ::remove((home.scripts() + "QDX2.txt").c_str());
        // A null script leaves the file missing, while an empty one creates a file with nothing in
        // it; the two cases must give different messages.
        if (c.script)
            writeFile(home.scripts() + "QDX2.txt", c.script);
        Editor editor(home);
        const AM_Rect rect = editor.open();
        AM_ViewMan& vm = *editor.viewMan;
        EXPECT_TRUE(vm.isMessagePaneShown());
        AM_ViewControl* pane = control(vm, "MsgPane");
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->getParentControl(), vm.getRootView());
        auto* message = dynamic_cast<AM_LabelText*>(control(vm, "Message"));
        auto* title = dynamic_cast<AM_LabelText*>(control(vm, "Message3"));
        ASSERT_NE(message, nullptr);
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(message->getText(), c.message);
        EXPECT_STREQ(title->getText(), "QDX2");

        // The picture is read from the context, so the pane has to be rendered first.
        editor.viewMan->render(rect);
        AM_AGG_Context& picture = *editor.viewMan->context;
        EXPECT_EQ(golden::compare(c.golden, picture.getPixels(), picture.getWidth(), picture.getHeight()), "");
    }
}
} // namespace
