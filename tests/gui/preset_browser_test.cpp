// The preset browser end to end: a GUI script lays out the folder tree, the preset list and a save button in an
// editor of the window back end (headless window system) on the product engine; the presets are real files in a
// scratch home with nested folders. Clicks load presets into the engine, the arrow keys step (hiding Junk),
// tags reach the tag files, drags move or copy presets into folders with their tags, and "Save Preset" writes
// new presets and asks before replacing one. What the tree and the list show is compared with golden PNGs.

#include "window_editor.h"
#include "gui/AM_Menu.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSaver.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/ui_window.h"
#include "support/file_size_limit.h"
#include "support/console_capture.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
std::unique_ptr<platform::UiConnection> makeHeadless()
{
    return std::make_unique<platform::UiHeadless>();
}

// Lets the editor take the queued notices, then what its message of that title says, the lines joined again (the
// dialog breaks them at blanks); "" when no such message is open.
std::string shownMessage(AM_AGG_ViewMan& vm, const char* title)
{
    vm.idle();
    AM_DialogWindow* message = vm.findDialog(title);
    std::string text = message ? message->getLabelText() : "";
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

const char kScript[] = "CONTROL type='PresetManager' name='_PresetFolders' bounds='0 0 150 128' parent='root'\n"
                       "CONTROL type='PresetSelector' name='_ModulePresets' bounds='160 0 200 128' parent='root'\n"
                       "CONTROL type='PresetSaver' name='Save' bounds='370 0 40 12' parent='root'\n";

class PresetBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        AM_View_PresetSelector::setJunkShown(false);
        writeFile(home.scripts() + "QDX2.txt", kScript);
        WindowEditor made(home);
        engine = std::move(made.engine);
        vi = std::move(made.vi);
        vm = std::move(made.vm);
        AM_Rect rect{0.0f, 0.0f, 420.0f, 140.0f};
        vm->openEditor(rect);
        ASSERT_TRUE(vm->openWindow(0x42, 420, 140));

        AM_ViewControl* root = vm->getRootPane();
        ASSERT_NE(root, nullptr);
        tree = dynamic_cast<AM_View_PresetManager*>(root->findByName("_PresetFolders"));
        list = dynamic_cast<AM_View_PresetSelector*>(root->findByName("_ModulePresets"));
        saver = dynamic_cast<AM_View_PresetSaver*>(root->findByName("Save"));
        ASSERT_TRUE(tree && list && saver);
        presets = userPresetFolder(*vi);
        ASSERT_FALSE(presets.empty());
        time = vi->findParameter("QDXc1", "MS")->index;

        // Local: A, B, C; Bass: Low; Bass/Sub/Deep; Keys.
        makeFolders(presets + "Bass/Sub/Deep");
        makeFolders(presets + "Keys");
        vi->rescanPresets(nullptr);
        savePresetWithTime("A", 100.0f);
        savePresetWithTime("B", 200.0f);
        savePresetWithTime("C", 300.0f);
        vi->setCurrentFolder(folder("Bass"), nullptr);
        savePresetWithTime("Low", 400.0f);
        vi->setCurrentFolder(nullptr, nullptr);
        setTime(50.0f);
        vm->redrawAll(); // the controls learn their rows
    }
    void TearDown() override
    {
        closeEditor();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        AM_View_PresetSelector::setJunkShown(false);
    }
    // Closing the editor gives back the tag lists, which writes the tag files.
    void closeEditor()
    {
        vm.reset();
        vi.reset();
        engine.reset();
    }

    void setTime(float ms) { vi->setParameter(time, &ms); }
    float engineTime() { return engine->getParameterValue(time, false); }
    void savePresetWithTime(const char* name, float ms)
    {
        setTime(ms);
        ASSERT_TRUE(vi->savePreset(name, nullptr, false));
    }
    PresetFolder* folder(const char* name)
    {
        PresetFolder* root = vi->getRootFolder(nullptr);
        return root ? root->findByName(name) : nullptr;
    }
    PresetListItem* item(const char* name)
    {
        for (PresetListItem* i = vi->getFirstPreset(nullptr); i; i = i->next)
            if (std::string(i->name) == name)
                return i;
        return nullptr;
    }
    // The centre of row r of the list and of the tree.
    AM_Point listRow(int r) const
    {
        const AM_Rect b = list->getBounds();
        return {b.x + 40.0f, b.y + 16.0f * static_cast<float>(r) + 8.0f};
    }
    AM_Point treeRow(int r) const
    {
        const AM_Rect b = tree->getBounds();
        return {b.x + 60.0f, b.y + 16.0f * static_cast<float>(r) + 8.0f};
    }
    // A right press that opens a menu; a menu window still open is closed first, as a press outside it does.
    void rightClick(AM_ViewControl* control, const AM_Point& at)
    {
        if (AM_PopupMenuWindow* window = vm->getOpenMenu())
            window->cancel();
        control->dispatchMouseDown(at, AM_Input_Secondary);
    }
    // The texts of the editor's menu shown last ("-" for a separator).
    std::vector<std::string> menuTexts()
    {
        std::vector<std::string> texts;
        const AM_Menu& menu = vm->getMenu();
        for (int i = 1; i <= menu.getItemCount(); ++i)
        {
            const AM_MenuItem* item = menu.getItem(i);
            texts.emplace_back(!item ? "" : (item->flags & 0x80000u) ? "-" : item->text ? item->text : "");
        }
        return texts;
    }
    // Picks the item of that text of the menu shown last.
    bool pick(const std::string& text)
    {
        const std::vector<std::string> texts = menuTexts();
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == text)
            {
                // As the menu window does: the pick, then the window closes.
                const bool handled = vm->pickMenuItem(static_cast<int>(i) + 1);
                if (AM_PopupMenuWindow* window = vm->getOpenMenu())
                    window->cancel();
                return handled;
            }
        return false;
    }
    std::vector<std::string> listedNames()
    {
        std::vector<std::string> names;
        for (PresetListItem* i = list->firstShown(); i; i = AM_View_PresetSelector::nextShown(i))
            names.emplace_back(i->name);
        return names;
    }

    LogCapture log;
    ScratchHome home;
    std::unique_ptr<QDX2_AudioMan> engine;
    std::unique_ptr<EngineInterface> vi;
    std::unique_ptr<AM_AGG_ViewMan> vm;
    AM_View_PresetManager* tree = nullptr;
    AM_View_PresetSelector* list = nullptr;
    AM_View_PresetSaver* saver = nullptr;
    std::string presets;
    int time = -1;
};

TEST_F(PresetBrowser, ClickingAPresetLoadsItAndAFailedLoadKeepsTheSound)
{
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A", "B", "C"}));
    list->dispatchMouseDown(listRow(1), 0);
    list->dispatchMouseUp(listRow(1), 0);
    EXPECT_FLOAT_EQ(engineTime(), 200.0f);
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "B");
    ASSERT_NE(item("B"), nullptr);
    EXPECT_TRUE(item("B")->selected);
    EXPECT_FALSE(item("A")->selected);

    // A preset whose file went away: the sound stays, the row says so.
    ASSERT_EQ(::remove((presets + "C.tvq").c_str()), 0);
    list->dispatchMouseDown(listRow(2), 0);
    list->dispatchMouseUp(listRow(2), 0);
    EXPECT_FLOAT_EQ(engineTime(), 200.0f);
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "B");
    EXPECT_EQ(list->getFailedName(), "C");
    list->dispatchMouseDown(listRow(0), 0);
    EXPECT_FLOAT_EQ(engineTime(), 100.0f);
    EXPECT_EQ(list->getFailedName(), "");
}

TEST_F(PresetBrowser, ArrowKeysStepOverHiddenJunkUntilJunkIsShown)
{
    vi->getPresetList(nullptr)->setTag(item("B"), "Junk", true);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A", "C"}));
    list->dispatchMouseDown(listRow(0), 0);
    ASSERT_FLOAT_EQ(engineTime(), 100.0f);
    EXPECT_TRUE(list->keyPressed(31, 0));
    EXPECT_FLOAT_EQ(engineTime(), 300.0f) << "down skips the Junk preset";
    EXPECT_TRUE(item("C")->selected);
    EXPECT_TRUE(list->keyPressed(30, 0));
    EXPECT_FLOAT_EQ(engineTime(), 100.0f);

    // "show Junk" from the list's menu: the steps include it, for every list of the process.
    rightClick(list, listRow(0));
    ASSERT_TRUE(pick("show Junk"));
    EXPECT_TRUE(AM_View_PresetSelector::isJunkShown());
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(list->keyPressed(31, 0));
    EXPECT_FLOAT_EQ(engineTime(), 200.0f);
    // Left and right belong to the column layout only.
    EXPECT_FALSE(list->keyPressed(28, 0));
}

TEST_F(PresetBrowser, FavouriteFromTheMenuIsMarkedAndReachesTheTagFile)
{
    rightClick(list, listRow(0));
    EXPECT_EQ(menuTexts(),
              (std::vector<std::string>{"make favourite", "mark as junk", "-", "select all", "deselect", "-",
                                        "show Junk", "-", "show in file manager"}));
    ASSERT_TRUE(pick("make favourite"));
    EXPECT_TRUE(item("A")->isFavourite());
    EXPECT_STREQ(vi->getPresetList(nullptr)->getTag(item("A")), "Favourites");

    // Selected presets are tagged together.
    list->dispatchMouseDown(listRow(1), 0);
    list->dispatchMouseDown(listRow(2), AM_Input_Shift);
    rightClick(list, listRow(2));
    EXPECT_EQ(menuTexts().front(), "make selected favourite");
    ASSERT_TRUE(pick("mark selected as Junk"));
    EXPECT_TRUE(item("B")->isJunk());
    EXPECT_TRUE(item("C")->isJunk());
    EXPECT_TRUE(item("A")->isFavourite());

    const std::string root = presets;
    closeEditor();
    const std::string favourites = readFile(root + "Favourites.db.txt");
    const std::string junk = readFile(root + "Junk.db.txt");
    EXPECT_NE(favourites.find("A.tvq"), std::string::npos) << favourites;
    EXPECT_NE(junk.find("B.tvq"), std::string::npos) << junk;
    EXPECT_NE(junk.find("C.tvq"), std::string::npos) << junk;
}

// A preset whose file name holds a line break cannot be kept in the tag file: "make favourite" leaves it untagged
// and the editor says why in a message.
TEST_F(PresetBrowser, AFavouriteTheTagFileCannotHoldIsRefusedWithAMessage)
{
    platform::takeNotices();
    writeFile(presets + "two\nlines.tvq", "x");
    vi->rescanPresets(nullptr);
    vm->redrawAll();
    const std::vector<std::string> names = listedNames();
    const auto row = std::find(names.begin(), names.end(), "two\nlines");
    ASSERT_NE(row, names.end());
    rightClick(list, listRow(static_cast<int>(row - names.begin())));
    ASSERT_TRUE(pick("make favourite"));
    EXPECT_FALSE(item("two\nlines")->isFavourite());
    const std::string said = shownMessage(*vm, "Tag not set");
    EXPECT_EQ(said.rfind("\"two lines.tvq\" was not tagged as Favourites: the tag file cannot hold a name with a line "
                         "break",
                         0),
              0u)
        << said;

    const std::string root = presets;
    closeEditor();
    EXPECT_FALSE(fileExists(root + "Favourites.db.txt"));
}

// The last editor closes on a full disk (a file-size limit stands in for it): the tag file keeps every old byte,
// and the next editor that opens says the tags were not saved.
TEST_F(PresetBrowser, TagsThatCannotBeSavedKeepTheOldFileAndTheNextEditorSaysSo)
{
    platform::takeNotices();
    const std::string root = presets;
    std::string old = "\\\n";
    for (int i = 0; i < 20; ++i)
        old += "Some preset " + std::to_string(i) + ".tvq\n";
    writeFile(root + "Favourites.db.txt", old);
    vi->rescanPresets(nullptr);
    rightClick(list, listRow(0));
    ASSERT_TRUE(pick("make favourite"));
    {
        FileSizeLimit fullDisk(old.size() / 2);
        ASSERT_TRUE(fullDisk.isActive());
        closeEditor();
    }
    EXPECT_EQ(readFile(root + "Favourites.db.txt"), old);

    WindowEditor next(home);
    AM_Rect rect{0.0f, 0.0f, 420.0f, 140.0f};
    next.vm->openEditor(rect);
    ASSERT_TRUE(next.vm->openWindow(0x42, 420, 140));
    const std::string said = shownMessage(*next.vm, "Preset tags not saved");
    EXPECT_EQ(said.rfind("\"Favourites.db.txt\" could not be written (the file would be too large). The tags saved "
                         "before stay as they were",
                         0),
              0u)
        << said;
}

// The tag file cannot be written when the last editor closes (the user made it read-only). With another editor of
// the process open, that editor shows the notice; with none left to show it, a line on stderr names the file and
// says why, whether or not the log is on.
TEST_F(PresetBrowser, TagsNotSavedWhenNoEditorIsLeftAreToldOnStderr)
{
    ScopedLogVariable noLog(nullptr);
    platform::takeNotices();
    const std::string file = presets + "Favourites.db.txt";
    writeFile(file, "\\\nB.tvq\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    vi->rescanPresets(nullptr);
    const std::string told = "\"Favourites.db.txt\" could not be written (the file is read-only). The tags saved "
                             "before stay as they were; the tags changed since the editor was opened are not kept.";

    auto other = std::make_unique<WindowEditor>(home);
    ASSERT_TRUE(other->vm->openWindow(0x43, 100, 100));
    rightClick(list, listRow(0));
    ASSERT_TRUE(pick("make favourite"));
    EXPECT_EQ(stderrOf([this] { closeEditor(); }), "");
    EXPECT_EQ(shownMessage(*other->vm, "Preset tags not saved").rfind(told, 0), 0u);
    other.reset();

    WindowEditor last(home);
    AM_Rect rect{0.0f, 0.0f, 420.0f, 140.0f};
    last.vm->openEditor(rect);
    ASSERT_TRUE(last.vm->openWindow(0x42, 420, 140));
    auto* shown = dynamic_cast<AM_View_PresetSelector*>(last.vm->getRootPane()->findByName("_ModulePresets"));
    ASSERT_NE(shown, nullptr);
    list = shown;
    vm = std::move(last.vm);
    vi = std::move(last.vi);
    engine = std::move(last.engine);
    rightClick(list, listRow(0));
    ASSERT_TRUE(pick("make favourite"));
    EXPECT_EQ(stderrOf([this] { closeEditor(); }), "QDX2: Preset tags not saved: " + file + ": " + told + "\n");
    EXPECT_EQ(readFile(file), "\\\nB.tvq\n");
    platform::takeNotices();
}

TEST_F(PresetBrowser, DraggingPresetsOntoAFolderMovesOrCopiesThemWithTheirTags)
{
    vi->getPresetList(nullptr)->setTag(item("A"), "Favourites", true);
    // Rows of the tree: Local, Bass, Sub, Deep, Keys.
    struct Case
    {
        const char* name;
        int row;
        uint32_t flags;
        bool copied;
    };
    for (const Case c : {Case{"A", 0, 0u, false}, Case{"B", 0, uint32_t{AM_Input_Control}, true}})
    {
        SCOPED_TRACE(c.name);
        const int row = c.row;
        ASSERT_TRUE(list->dispatchMouseDown(listRow(row), 0)) << "a selected preset offers a drag";
        list->dispatchMouseDrag(treeRow(4), 0);
        EXPECT_EQ(tree->getHoverFolder(), folder("Keys"));
        list->dispatchMouseUp(treeRow(4), c.flags);
        EXPECT_EQ(tree->getHoverFolder(), nullptr);
        EXPECT_TRUE(tree->isDropPending()) << "the files move at the next timer tick";
        EXPECT_FALSE(fileExists(presets + "Keys/" + c.name + ".tvq"));
        tree->timerTick();
        EXPECT_FALSE(tree->isDropPending());
        EXPECT_TRUE(fileExists(presets + "Keys/" + c.name + ".tvq"));
        EXPECT_EQ(fileExists(presets + c.name + ".tvq"), c.copied);
    }
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"B", "C"}));
    // The favourite tag moved with A.
    tree->dispatchMouseDown(treeRow(4), 0);
    EXPECT_EQ(vi->getCurrentFolder(nullptr), folder("Keys"));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(item("A")->isFavourite());

    // A dropped line that names no file, and a preset whose name the folder has already, overwrite nothing.
    setTime(1000.0f);
    ASSERT_TRUE(vi->savePreset("B", nullptr, true)); // Keys/B differs from Local/B now
    const std::string localB = readFile(presets + "B.tvq");
    const std::string payload = presets + "Keys/..\n" + presets + "Keys/B.tvq";
    tree->drop(treeRow(0), 0, 1, static_cast<int>(payload.size()), payload.c_str());
    tree->timerTick();
    EXPECT_EQ(readFile(presets + "B.tvq"), localB);
    EXPECT_TRUE(fileExists(presets + "Keys")) << "a name that is no file name is skipped";
}

TEST_F(PresetBrowser, TheDragNamesTheSelectedPresetsShownEachWhole)
{
    // A preset whose file name holds a line break, beside files named like its two halves.
    writeFile(presets + "Two\nLines.tvq", readFile(presets + "A.tvq"));
    writeFile(presets + "Two", "not a preset");
    vi->rescanPresets(nullptr);
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"A", "B", "C", "Two\nLines"}));
    vi->getPresetList(nullptr)->setTag(item("B"), "Junk", true);

    // Junk shown: everything selected; hidden again, the Junk preset stays selected but is not dragged.
    AM_View_PresetSelector::setJunkShown(true);
    rightClick(list, listRow(0));
    ASSERT_TRUE(pick("select all"));
    AM_View_PresetSelector::setJunkShown(false);
    ASSERT_TRUE(item("B")->selected);
    list->dispatchMouseDown(listRow(0), AM_Input_Alt); // A out of the selection
    uint32_t length = 0;
    std::unique_ptr<char[]> data(list->getDragData(&length));
    ASSERT_NE(data, nullptr);
    const std::string expected = presets + "C.tvq\n" + "file://" + presets + "Two%0ALines.tvq";
    EXPECT_EQ(std::string(data.get()), expected);
    EXPECT_EQ(length, expected.size() + 1);

    // Dragged onto Keys: exactly those two move.
    ASSERT_TRUE(list->dispatchMouseDown(listRow(1), 0));
    list->dispatchMouseDrag(treeRow(4), 0);
    list->dispatchMouseUp(treeRow(4), 0);
    tree->timerTick();
    EXPECT_TRUE(fileExists(presets + "Keys/C.tvq"));
    EXPECT_TRUE(fileExists(presets + "Keys/Two\nLines.tvq"));
    for (const char* stays : {"A.tvq", "B.tvq", "Two"})
        EXPECT_TRUE(fileExists(presets + stays)) << stays;
    EXPECT_FALSE(fileExists(presets + "Keys/B.tvq"));
    EXPECT_FALSE(fileExists(presets + "Keys/Two"));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"A"}));
}

TEST_F(PresetBrowser, ARefusedDropIsToldInTheStatusLine)
{
    // Files from another program: a FIFO (reading it would wait for a writer) and a device.
    makeFolders(home.root + "/Drops");
    const std::string fifo = home.root + "/Drops/pipe.tvq";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::string payload;
        const char* label;
        const char* text;
    };
    const Case cases[] = {{fifo, "Not dropped: pipe.tvq", "not a regular file"},
                          {"/dev/zero\n" + fifo, "2 files not dropped", "not a regular file"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.payload);
        ASSERT_TRUE(tree->drop(treeRow(4), 0, 1, static_cast<int>(c.payload.size()), c.payload.c_str()));
        tree->timerTick();
        const AM_ValueDisplayRecord* record = vm->getValueDisplayRecord(0);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->shown);
        EXPECT_STREQ(record->label, c.label);
        EXPECT_STREQ(record->text, c.text);
    }
    EXPECT_FALSE(fileExists(presets + "Keys/pipe.tvq"));
    EXPECT_FALSE(fileExists(presets + "Keys/zero"));
}

TEST_F(PresetBrowser, TreeRowsCollapseSelectAndFoldTheMenu)
{
    std::vector<std::string> names;
    for (PresetFolder* f = vi->getRootFolder(nullptr); f; f = f->next)
        names.push_back(std::string(f->name) + ":" + std::to_string(f->depth));
    EXPECT_EQ(names, (std::vector<std::string>{"Local:0", "Bass:1", "Sub:2", "Deep:3", "Keys:1", "MIDI Programs:1"}));
    // A press left of the name on a folder with subfolders only opens or closes it.
    tree->dispatchMouseDown({2.0f + 10.0f, 16.0f + 8.0f}, 0);
    EXPECT_TRUE(folder("Bass")->collapsed);
    EXPECT_EQ(vi->getCurrentFolder(nullptr), vi->getRootFolder(nullptr));
    vm->redrawAll();
    EXPECT_EQ(tree->getFolderCount(), 4); // Local, Bass, Keys, MIDI Programs
    tree->dispatchMouseDown(treeRow(2), 0);
    EXPECT_EQ(vi->getCurrentFolder(nullptr), folder("Keys"));

    // The menu: "create new folder" only on a folder; the name typed lands in the current folder.
    rightClick(tree, treeRow(0));
    EXPECT_EQ(menuTexts(),
              (std::vector<std::string>{"refresh", "-", "create new folder", "show in file manager"}));
    rightClick(tree, {tree->getBounds().x + 140.0f, 8.0f});
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"refresh", "show in file manager"}));
    rightClick(tree, treeRow(0));
    ASSERT_TRUE(pick("create new folder"));
    AM_DialogWindow* entry = vm->findDialog("Enter Text");
    ASSERT_NE(entry, nullptr);
    entry->setFieldText(1003, "Pads");
    entry->press(AM_DialogWindow::kButtonOk);
    EXPECT_TRUE(fileExists(presets + "Keys/Pads"));
    EXPECT_NE(folder("Pads"), nullptr);
}

TEST_F(PresetBrowser, ScrollBarThumbsDragByWholeRowsAndStopAtTheEnds)
{
    // Eight rows show in each control; twelve folders and twelve presets make both scroll.
    for (int i = 0; i < 6; ++i)
        makeFolders(presets + "More" + std::to_string(i));
    vi->rescanPresets(nullptr);
    for (int i = 0; i < 9; ++i)
        savePresetWithTime(("P" + std::to_string(i)).c_str(), 10.0f);
    vm->redrawAll();
    ASSERT_EQ(tree->getFolderCount(), 12);
    ASSERT_EQ(list->getItemCount(), 12);

    struct Case
    {
        AM_ViewControl* control;
        AM_Point thumb; // on the thumb while the first row shows
        int (*firstRow)(AM_ViewControl*);
    };
    const Case cases[] = {
        {tree, {tree->getBounds().x + tree->getBounds().width - 8.0f, 6.0f},
         [](AM_ViewControl* c) { return static_cast<AM_View_PresetManager*>(c)->getFirstRow(); }},
        {list, {list->getBounds().x + list->getBounds().width - 8.0f, 6.0f},
         [](AM_ViewControl* c) { return static_cast<AM_View_PresetSelector*>(c)->getFirstRow(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control == tree ? "tree" : "list");
        ASSERT_EQ(c.firstRow(c.control), 0);
        c.control->dispatchMouseDown(c.thumb, 0);
        // Less than a row moves nothing: 12 rows with 8 shown give about 10 px of thumb travel a row.
        c.control->dispatchMouseDrag({c.thumb.x, c.thumb.y + 5.0f}, 0);
        EXPECT_EQ(c.firstRow(c.control), 0);
        c.control->dispatchMouseDrag({c.thumb.x, c.thumb.y + 30.0f}, 0);
        EXPECT_EQ(c.firstRow(c.control), 2);
        // Far past the end: the last row shows at the bottom, no further.
        c.control->dispatchMouseDrag({c.thumb.x, c.thumb.y + 1000.0f}, 0);
        EXPECT_EQ(c.firstRow(c.control), 4);
        // And back past the top.
        c.control->dispatchMouseDrag({c.thumb.x, c.thumb.y - 1000.0f}, 0);
        EXPECT_EQ(c.firstRow(c.control), 0);
        c.control->dispatchMouseUp({c.thumb.x, c.thumb.y - 1000.0f}, 0);
    }
}

TEST_F(PresetBrowser, SavePresetWritesMetaTextsAndAsksBeforeReplacing)
{
    saver->dispatchMouseDown({375.0f, 5.0f}, 0);
    AM_DialogWindow* dialog = vm->findDialog("Save Preset");
    ASSERT_NE(dialog, nullptr);
    dialog->setFieldText(1003, "Fresh");
    dialog->setFieldText(1005, "Ann Author");
    dialog->setFieldText(1004, "Warm echoes");
    setTime(600.0f);
    dialog->press(AM_DialogWindow::kButtonOk);
    const std::string fresh = readFile(presets + "Fresh.tvq");
    EXPECT_NE(fresh.find("Ann Author"), std::string::npos);
    EXPECT_NE(fresh.find("Warm echoes"), std::string::npos);
    EXPECT_NE(item("Fresh"), nullptr) << "the list shows the new preset";

    // The same name again: "Preset exists" decides.
    struct Case
    {
        int button;
        float time;
        bool replaced;
        bool backup;
    };
    std::string before = readFile(presets + "A.tvq");
    for (const Case c : {Case{3, 700.0f, false, false}, Case{1006, 800.0f, true, false}, Case{1, 900.0f, true, true}})
    {
        SCOPED_TRACE(c.button);
        saver->dispatchMouseDown({375.0f, 5.0f}, 0);
        dialog = vm->findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        dialog->setFieldText(1003, "A");
        setTime(c.time);
        dialog->press(AM_DialogWindow::kButtonOk);
        AM_DialogWindow* exists = vm->findDialog("Preset exists");
        ASSERT_NE(exists, nullptr);
        exists->press(c.button);
        const std::string after = readFile(presets + "A.tvq");
        EXPECT_EQ(after != before, c.replaced);
        EXPECT_EQ(fileExists(presets + "A.tvq.bak0"), c.backup);
        if (c.backup) {
            EXPECT_EQ(readFile(presets + "A.tvq.bak0"), before) << "the replaced preset was kept as a backup";
        }
        before = after;
    }
}

TEST_F(PresetBrowser, SaversPointTheBrowserAtTheirListAndToggleThePanel)
{
    // Two module savers bound to text parameters, and the panel they share.
    const char script[] = "CONTROL type='Pane' name='Panel' bounds='0 20 100 100' parent='root'\n"
                          "CONTROL type='Label' name='_PresetType' bounds='0 130 100 12' parent='root'\n"
                          "CONTROL type='PresetSaver' name='SaveA' bounds='200 130 40 12' parent='root'\n"
                          "PARAMETER control='SaveA' port='MPreset' module='PCore' parameter='MetaA'\n"
                          "PROPERTY control='SaveA' name='clientpane' id='1' value='Panel'\n"
                          "CONTROL type='PresetSaver' name='SaveB' bounds='250 130 40 12' parent='root'\n"
                          "PARAMETER control='SaveB' port='MPreset' module='PCore' parameter='MetaD'\n"
                          "PROPERTY control='SaveB' name='clientpane' id='1' value='Panel'\n";
    vm->parseScript(script, static_cast<int>(sizeof script - 1), false);
    AM_ViewControl* root = vm->getRootPane();
    auto* a = dynamic_cast<AM_View_PresetSaver*>(root->findByName("SaveA"));
    auto* b = dynamic_cast<AM_View_PresetSaver*>(root->findByName("SaveB"));
    auto* panel = dynamic_cast<AM_ViewControl*>(root->findByName("Panel"));
    ASSERT_TRUE(a && b && panel);
    ASSERT_STREQ(a->getListKey(), "MetaA");
    ASSERT_EQ(a->getClientPane(), panel);
    panel->setVisible(false, 0xffffffffu, false);

    a->dispatchMouseDown({205.0f, 135.0f}, 0);
    EXPECT_TRUE(panel->isVisible(true));
    EXPECT_STREQ(list->getListKey(), "MetaA");
    EXPECT_EQ(list->getLinkedSaver(), a);
    EXPECT_STREQ(tree->getListKey(), "MetaA");
    b->dispatchMouseDown({255.0f, 135.0f}, 0);
    EXPECT_TRUE(panel->isVisible(true)) << "another saver keeps the panel open";
    EXPECT_STREQ(list->getListKey(), "MetaD");
    b->dispatchMouseDown({255.0f, 135.0f}, 0);
    EXPECT_FALSE(panel->isVisible(true)) << "the same saver again closes it";
    a->dispatchMouseDown({205.0f, 135.0f}, 0);
    EXPECT_TRUE(panel->isVisible(true));
    EXPECT_STREQ(list->getListKey(), "MetaA");

    // A text longer than the display keeps 62 characters.
    AM_View_PresetSaver::sendName(a, std::string(100, 'x').c_str());
    EXPECT_EQ(std::string(a->getDisplayText()), std::string(62, 'x'));
}

TEST(PresetSelectorNames, FormatsOfTheShownName)
{
    struct Case
    {
        const char* extension;
        const char* shown;
    };
    for (const Case c : {Case{"tvq", "Pad"}, Case{"fxp", "Pad (VST)"}, Case{"vstpreset", "Pad (VST3)"},
                         Case{"aupreset", "Pad (AU)"}, Case{"txt", "Pad.txt"}, Case{"FXP", "Pad.FXP"}})
    {
        PresetListItem item(nullptr, nullptr);
        std::strcpy(item.name, "Pad");
        std::strcpy(item.extension, c.extension);
        EXPECT_EQ(AM_View_PresetSelector::displayName(&item), c.shown);
    }
}

// ---- What a user sees ----

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

Picture render(AM_ViewControl& control)
{
    const AM_Rect b = control.getBounds();
    Picture picture;
    picture.width = static_cast<int>(std::ceil(b.width));
    picture.height = static_cast<int>(std::ceil(b.height));
    // Drawn in editor coordinates, then the control's rectangle is cut out.
    const int left = static_cast<int>(b.x);
    const int top = static_cast<int>(b.y);
    const int fullWidth = left + picture.width;
    AM_AGG_Context context(fullWidth, top + picture.height);
    context.beginPaint();
    control.draw(&context);
    context.endPaint();
    const uint8_t* pixels = context.getPixels();
    for (int y = 0; y < picture.height; ++y)
    {
        const uint8_t* row = pixels + (static_cast<size_t>(top + y) * static_cast<size_t>(fullWidth) + left) * 4;
        picture.rgba.insert(picture.rgba.end(), row, row + static_cast<size_t>(picture.width) * 4);
    }
    return picture;
}

TEST_F(PresetBrowser, GoldenTreeAndListWithASelectionAndAFavourite)
{
    AM_Colour background(nullptr, "bg", 0x1e2227ffu);
    AM_Colour text(nullptr, "text", 0xd8dde2ffu);
    AM_Colour hiliteBack(nullptr, "hb", 0x3a6ea5ffu);
    AM_Colour hiliteText(nullptr, "ht", 0xffffffffu);
    AM_Colour favText(nullptr, "fav", 0xf0b040ffu);
    AM_Colour junkText(nullptr, "junk", 0x707880ffu);
    AM_Colour border(nullptr, "border", 0x5a626cffu);
    AM_Colour bar(nullptr, "bar", 0x8a929cffu);
    tree->setColour(&background, AM_View_PresetManager::kColourBackground);
    tree->setColour(&text, AM_View_PresetManager::kColourText);
    tree->setColour(&hiliteBack, AM_View_PresetManager::kColourHiliteBack);
    tree->setColour(&hiliteText, AM_View_PresetManager::kColourHiliteText);
    tree->setColour(&border, AM_View_PresetManager::kColourScrollBorder);
    tree->setColour(&bar, AM_View_PresetManager::kColourScrollBar);
    list->setColour(&background, AM_View_PresetSelector::kColourBackground);
    list->setColour(&text, AM_View_PresetSelector::kColourText);
    list->setColour(&hiliteBack, AM_View_PresetSelector::kColourHiliteBack);
    list->setColour(&hiliteText, AM_View_PresetSelector::kColourHiliteText);
    list->setColour(&favText, AM_View_PresetSelector::kColourFavText);
    list->setColour(&junkText, AM_View_PresetSelector::kColourJunkText);

    // Sub collapsed; Bass current. A favourite and a selected preset in Bass.
    makeFolders(presets + "Bass/Mid");
    vi->rescanPresets(nullptr);
    vi->setCurrentFolder(folder("Bass"), nullptr);
    savePresetWithTime("Round", 500.0f);
    savePresetWithTime("Sharp", 510.0f);
    vi->getPresetList(nullptr)->setTag(item("Round"), "Favourites", true);
    folder("Sub")->collapsed = 1;
    list->dispatchMouseDown(listRow(2), 0); // Sharp (after Low and Round)
    ASSERT_STREQ(vi->getCurrentPresetName(nullptr), "Sharp");

    // Mid and Sub under Bass; tree 150 x 128: 8 rows, no scrollbar.
    const Picture treePicture = render(*tree);
    EXPECT_EQ(golden::compare("tests/gui/golden/preset_tree.png", treePicture.rgba.data(), treePicture.width,
                              treePicture.height),
              "");
    const Picture listPicture = render(*list);
    EXPECT_EQ(golden::compare("tests/gui/golden/preset_list.png", listPicture.rgba.data(), listPicture.width,
                              listPicture.height),
              "");
    tree->setColour(nullptr, AM_View_PresetManager::kColourBackground);
    for (int slot = 0; slot < 6; ++slot)
        tree->setColour(nullptr, slot);
    for (int slot = 0; slot < 14; ++slot)
        list->setColour(nullptr, slot);
}
// With the scroll bar shown, a long name (cut in its middle to fit) ends before the scroll bar's column, in the
// single column and in each column of two; the name still fills its cell up to there.
TEST_F(PresetBrowser, LongNamesStopBeforeTheScrollBar)
{
    AM_Colour background(nullptr, "bg", 0x000000ffu);
    AM_Colour text(nullptr, "text", 0xff2020ffu);
    AM_Colour border(nullptr, "border", 0x808080ffu);
    AM_Colour bar(nullptr, "bar", 0xc0c0c0ffu);
    list->setColour(&background, AM_View_PresetSelector::kColourBackground);
    list->setColour(&text, AM_View_PresetSelector::kColourText);
    list->setColour(&border, AM_View_PresetSelector::kColourScrollBorder);
    list->setColour(&bar, AM_View_PresetSelector::kColourScrollBar);
    const std::string longName = "A long name with many words in it that the list cuts in its middle";
    savePresetWithTime(longName.substr(0, 60).c_str(), 10.0f);
    for (int i = 0; i < 9; ++i)
        savePresetWithTime(("P" + std::to_string(i)).c_str(), 10.0f);
    vm->redrawAll();
    ASSERT_EQ(list->getItemCount(), 13);
    const std::vector<std::string> names = listedNames();
    ASSERT_LT(std::find(names.begin(), names.end(), longName.substr(0, 60)) - names.begin(), 8) << "on a row shown";

    // Pixels of the names' colour (red well above green) in columns [from, to) of the rows of the list.
    auto redIn = [](const Picture& p, int from, int to) {
        int count = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = std::max(0, from); x < std::min(p.width, to); ++x)
            {
                const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
                count += px[0] > px[1] + 24 ? 1 : 0;
            }
        return count;
    };
    const int width = static_cast<int>(list->getBounds().width);
    {
        SCOPED_TRACE("one column with a vertical scroll bar");
        const Picture picture = render(*list);
        const int cellRight = width - 16; // the scroll bar's column is the last 16 pixels
        EXPECT_EQ(redIn(picture, cellRight, width), 0);
        EXPECT_GT(redIn(picture, cellRight - 24, cellRight), 0) << "the cut name reaches the end of its cell";
    }
    {
        SCOPED_TRACE("two columns");
        list->setColumns(2);
        const Picture picture = render(*list);
        const int column = width / 2;
        EXPECT_EQ(redIn(picture, column, column + 16), 0) << "the first column's names stop at its end";
        EXPECT_GT(redIn(picture, column - 24, column), 0);
    }
    for (int slot = 0; slot < 14; ++slot)
        list->setColour(nullptr, slot);
}
} // namespace

namespace
{
// A system-wide install: the data folder beside the library can't be written. Its presets are listed as a branch
// of the tree and load; saves and tags stay in the user's folders.
TEST(PresetBrowserShipped, ReadOnlyInstallListsTheShippedPresetsAndWritesOnlyTheUsersFolder)
{
    LogCapture log;
    ScratchHome home;
    const std::string data = home.root + "/lib/QDX2.data";
    makeFolders(data + "/Presets/QDX2/Pads");
    platform::setFolderWritableOverride([data](const std::string& p) -> std::optional<bool> {
        if (p == data || p == data + "/")
            return false;
        return std::nullopt;
    });
    {
        Editor editor(home);
        // A shipped preset made from the engine's own state with a time of 321 ms.
        const int time = editor.viewInterface->findParameter("QDXc1", "MS")->index;
        float ms = 321.0f;
        editor.viewInterface->setParameter(time, &ms);
        int length = 0;
        const std::unique_ptr<char[]> state = editor.viewInterface->getStateInfo(nullptr, &length);
        writeFile(data + "/Presets/QDX2/Pads/Shipped.tvq", std::string(state.get(), static_cast<size_t>(length)));
        ms = 50.0f;
        editor.viewInterface->setParameter(time, &ms);

        editor.open();
        EngineInterface* vi = editor.viewInterface.get();
        PresetFolder* root = vi->getRootFolder(nullptr);
        ASSERT_NE(root, nullptr);
        const std::string user = root->directory->nativePath();
        EXPECT_EQ(user.rfind(data, 0), std::string::npos) << "the user's folder is the root";
        PresetFolder* factory = root->findByName("Factory Presets");
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->depth, 1);
        PresetFolder* pads = root->findByName("Pads");
        ASSERT_NE(pads, nullptr);
        EXPECT_EQ(pads->depth, 2);
        EXPECT_EQ(pads->previous, factory);

        vi->setCurrentFolder(pads, nullptr);
        PresetListItem* shipped = vi->getFirstPreset(nullptr);
        ASSERT_NE(shipped, nullptr);
        EXPECT_STREQ(shipped->name, "Shipped");
        EXPECT_TRUE(vi->loadPreset(shipped, nullptr));
        EXPECT_FLOAT_EQ(editor.engine->getParameterValue(time, false), 321.0f);
        vi->getPresetList(nullptr)->setTag(shipped, "Favourites", true);

        // Saving while the shipped folder is current writes into the user's folder.
        EXPECT_TRUE(vi->savePreset("Mine", nullptr, false));
        EXPECT_TRUE(fileExists((user.back() == '/' ? user : user + "/") + "Mine.tvq"));
        EXPECT_FALSE(fileExists(data + "/Presets/QDX2/Pads/Mine.tvq"));
    }
    platform::setFolderWritableOverride(nullptr);
    EXPECT_FALSE(fileExists(data + "/Presets/QDX2/Favourites.db.txt"));
    EXPECT_FALSE(fileExists(data + "/Presets/QDX2/Pads/Favourites.db.txt"));
}
} // namespace
