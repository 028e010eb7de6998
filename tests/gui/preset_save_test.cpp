// Saving presets as the user does it in the shipped editor: the look's "Save" button opens "Save Preset", the name
// is typed into its field and confirmed with Return, and "Preset exists" is answered with its buttons. The editor
// runs on the product engine with the window back end on the headless window system; the presets are real files
// in a scratch home. Long names, the shipped presets as the current folder, an answer that comes after the user
// went to another folder, and writes that fail (a full disk and a read-only folder, injected in the file layer)
// are driven through it: a preset is never replaced unasked or in part, and a failure is shown to the user.

#include "window_editor.h"

#include "AM_Files/AM_DragPathList.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "foundation/AM_Utf8.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/time.h"
#include "platform/ui_window.h"
#include "support/golden_png.h"
#include "support/log_capture.h"
#include "support/memory_use.h"
#include "support/preset_folders.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace editor_test;
using preset_folders::filesBelow;

namespace
{
const char kShippedScripts[] = "data/QDX2.data/Data/Scripts";

uint32_t fakeNow = 1000;
uint32_t fakeTick() { return fakeNow; }

std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

// n Cyrillic letters (two bytes each).
std::string cyrillic(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "\xD0\x96"; // U+0416
    return text;
}

// The names of a folder's entries.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<platform::FolderEntry> entries;
    platform::listFolder(folder, entries);
    std::vector<std::string> names;
    for (const platform::FolderEntry& e : entries)
        names.push_back(e.name);
    return names;
}

// Line 1's time ("MS" of module "QDXc1") in a preset's text; -1 when the text has none.
float timeInPreset(const std::string& text)
{
    const size_t section = text.find("\n#cm=QDXc1");
    const size_t line = section == std::string::npos ? section : text.find("\nMS=", section);
    if (line == std::string::npos)
        return -1.0f;
    return std::stof(text.substr(line + 4, text.find('\n', line + 1) - line - 4));
}

class PresetSaving : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::setTickSource(fakeTick);
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        copyScripts(golden::sourcePath(kShippedScripts), home);
        platform::takeNotices();
    }
    void TearDown() override
    {
        vm.reset();
        vi.reset();
        engine.reset();
        platform::setWriteFaultForTesting(nullptr);
        platform::setFolderWritableOverride(nullptr);
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        platform::setTickSource(nullptr);
    }
    // The shipped editor on a fresh engine, its window open.
    void open()
    {
        WindowEditor made(home);
        engine = std::move(made.engine);
        vi = std::move(made.vi);
        vm = std::move(made.vm);
        vi->setCore("GScale", 0.0f);
        AM_Rect rect{0.0f, 0.0f, 600.0f, 400.0f};
        vm->openEditor(rect);
        ASSERT_TRUE(vm->openWindow(0x42, static_cast<int>(rect.width), static_cast<int>(rect.height)));
        ui = static_cast<platform::UiHeadless*>(vm->getConnection());
        presets = userPresetFolder(*vi);
        ASSERT_FALSE(presets.empty());
        time = vi->findParameter("QDXc1", "MS")->index;
    }
    void setTime(float ms) { vi->setParameter(time, &ms); }

    // A click of the user on a control of the editor, at its centre.
    void clickControl(const char* name)
    {
        auto* control = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName(name));
        ASSERT_NE(control, nullptr) << name;
        const AM_Rect b = control->getBounds();
        clickAt({b.x + b.width / 2.0f, b.y + b.height / 2.0f});
    }
    void clickAt(const AM_Point& at)
    {
        fakeNow += 1000; // never a double click
        vm->handleMouseDown(at, 0);
        vm->handleMouseUp(at, 0);
    }
    // Keys typed into a dialog window, as the window system delivers them.
    void key(AM_DialogWindow* dialog, platform::UiKey k, char32_t c = 0, uint32_t modifiers = 0)
    {
        platform::UiEvent e;
        e.type = platform::UiEventType::Key;
        e.window = dialog->getWindow();
        e.key = k;
        e.character = c;
        e.modifiers = modifiers;
        ui->post(e);
        vm->pump();
    }
    // "Save", the name typed into the emptied name field, Return.
    void saveAs(const std::string& name)
    {
        clickControl("SavePreset");
        AM_DialogWindow* dialog = vm->findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->getFocusField(), 1003);
        dialog->setFieldText(1003, "");
        for (char16_t c : AM_Utf8::toUtf16(name)) // the names here are of the basic plane
            key(dialog, platform::UiKey::NoKey, static_cast<char32_t>(c));
        ASSERT_EQ(dialog->getFieldText(1003), name);
        key(dialog, platform::UiKey::Return);
        ASSERT_EQ(vm->findDialog("Save Preset"), nullptr);
    }
    // Presses a button of the open "Preset exists" dialog; false when none is open.
    bool answer(int button)
    {
        AM_DialogWindow* exists = vm->findDialog("Preset exists");
        if (exists == nullptr)
            return false;
        exists->press(button);
        vm->pump();
        return true;
    }
    // The text of the open message about a failed save ("" when none), which the user then closes.
    std::string takeMessage(const char* title = "Preset not saved")
    {
        AM_DialogWindow* message = vm->findDialog(title);
        if (message == nullptr)
            return "";
        std::string text = message->getTitle();
        message->press(AM_DialogWindow::kButtonOk);
        vm->pump();
        return text;
    }
    // The words of the open message of that title, its lines joined again ("" when none); the user closes it.
    std::string takeMessageText(const char* title)
    {
        AM_DialogWindow* message = vm->findDialog(title);
        if (message == nullptr)
            return "";
        std::string text = message->getLabelText();
        std::replace(text.begin(), text.end(), '\n', ' ');
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        message->press(AM_DialogWindow::kButtonOk);
        vm->pump();
        return text;
    }
    std::string currentName() { return vi->getCurrentPresetName(nullptr); }
    float currentTime() { return *vi->getParameterValue(time); }
    // The preset text of the sound with line 1's time at ms.
    std::string presetWithTime(float ms)
    {
        setTime(ms);
        int length = 0;
        std::unique_ptr<char[]> text = vi->getStateInfo(nullptr, &length);
        return text ? std::string(text.get(), static_cast<size_t>(length)) : std::string();
    }

    // The Presets page of the look, where the user picks folders and presets.
    void showPresetsPage()
    {
        vi->setCore("PAGE", 9.0f);
        vm->redrawAll();
    }
    AM_View_PresetManager* folderTree()
    {
        return dynamic_cast<AM_View_PresetManager*>(vm->getRootPane()->findByName("PresetFolders"));
    }
    AM_View_PresetSelector* presetList()
    {
        return dynamic_cast<AM_View_PresetSelector*>(vm->getRootPane()->findByName("PresetList"));
    }
    // The middle of the folder's row of the folder tree; x < 0 when the tree shows no such folder.
    AM_Point folderPoint(const char* name)
    {
        AM_View_PresetManager* tree = folderTree();
        if (tree == nullptr)
            return {-1.0f, -1.0f};
        const AM_Rect b = tree->getBounds();
        const float x = b.x + b.width / 2.0f;
        float top = -1.0f, bottom = -1.0f;
        for (float y = b.y; y < b.y + b.height; y += 1.0f)
            if (PresetFolder* f = tree->folderAtPoint({x, y}); f && std::strcmp(f->name, name) == 0)
            {
                top = top < 0.0f ? y : top;
                bottom = y;
            }
        return top < 0.0f ? AM_Point{-1.0f, -1.0f} : AM_Point{x, (top + bottom) / 2.0f};
    }
    // The middle of the row of the preset in that file of the folder shown; x < 0 when the list shows none.
    AM_Point presetPoint(const std::string& fileName)
    {
        AM_View_PresetSelector* list = presetList();
        if (list == nullptr)
            return {-1.0f, -1.0f};
        const AM_Rect b = list->getBounds();
        const float x = b.x + 24.0f;
        float top = -1.0f, bottom = -1.0f;
        for (float y = b.y; y < b.y + b.height; y += 1.0f)
        {
            PresetListItem* item = list->itemAtPoint({x, y}, 0);
            if (item && item->file->nativePath().ends_with("/" + fileName))
            {
                top = top < 0.0f ? y : top;
                bottom = y;
            }
        }
        return top < 0.0f ? AM_Point{-1.0f, -1.0f} : AM_Point{x, (top + bottom) / 2.0f};
    }
    // A click in the middle of the folder's row of the folder tree.
    void clickFolder(const char* name)
    {
        const AM_Point at = folderPoint(name);
        ASSERT_GE(at.x, 0.0f) << "the tree shows " << name;
        clickAt(at);
        ASSERT_STREQ(vi->getCurrentFolder(nullptr)->name, name);
    }
    // A click in the middle of the row of the preset in that file of the folder shown; it loads the preset.
    void clickPreset(const std::string& fileName)
    {
        const AM_Point at = presetPoint(fileName);
        ASSERT_GE(at.x, 0.0f) << "the list shows " << fileName;
        clickAt(at);
        ASSERT_TRUE(vi->getCurrentPresetPath(nullptr).ends_with("/" + fileName)) << vi->getCurrentPresetPath(nullptr);
    }
    // The user drags the selected presets from that preset's row onto the folder's row of the tree (with flags
    // held at the release); the files move (Control: are copied) at the tree's next timer tick.
    void dragPresetOntoFolder(const std::string& fileName, const char* folder, uint32_t flags = 0)
    {
        const AM_Point from = presetPoint(fileName);
        const AM_Point to = folderPoint(folder);
        ASSERT_GE(from.x, 0.0f) << "the list shows " << fileName;
        ASSERT_GE(to.x, 0.0f) << "the tree shows " << folder;
        fakeNow += 1000;
        vm->handleMouseDown(from, 0);
        vm->handleMouseDrag(to, 0);
        vm->handleMouseUp(to, flags);
        ASSERT_TRUE(folderTree()->isDropPending()) << "the tree took the drop";
        folderTree()->timerTick();
    }
    // "Save", a name put into the name field as a paste puts it (line ends and all), OK.
    void saveAsPasted(const std::string& name)
    {
        clickControl("SavePreset");
        AM_DialogWindow* dialog = vm->findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        dialog->setFieldText(1003, name);
        dialog->press(AM_DialogWindow::kButtonOk);
        vm->pump();
        ASSERT_EQ(vm->findDialog("Save Preset"), nullptr);
    }
    // Alt+click on the look's "Save": the quick save.
    void quickSave()
    {
        auto* save = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("SavePreset"));
        ASSERT_NE(save, nullptr);
        const AM_Rect b = save->getBounds();
        const AM_Point at{b.x + b.width / 2.0f, b.y + b.height / 2.0f};
        fakeNow += 1000;
        vm->handleMouseDown(at, AM_Input_Alt);
        vm->handleMouseUp(at, AM_Input_Alt);
    }

    static constexpr int kBackup = 1;
    static constexpr int kCancel = 3;
    static constexpr int kOverwrite = 1006;

    LogCapture log;
    ScratchHome home;
    std::unique_ptr<QDX2_AudioMan> engine;
    std::unique_ptr<EngineInterface> vi;
    std::unique_ptr<AM_AGG_ViewMan> vm;
    platform::UiHeadless* ui = nullptr;
    std::string presets;
    int time = -1;
};

// Control and Alt chords are commands, not text, in every field of "Save Preset" (one line and several): Control+A,
// End and Control+C, or Alt+x, leave a field as it was; Control+A selects the field, so that what is typed next
// replaces it. Characters typed without them (AltGr's are) still type.
TEST_F(PresetSaving, ControlAndAltChordsTypeNothingIntoTheSaveDialog)
{
    open();
    clickControl("SavePreset");
    AM_DialogWindow* dialog = vm->findDialog("Save Preset");
    ASSERT_NE(dialog, nullptr);
    const uint32_t control = platform::UiMod_Control;
    const uint32_t alt = platform::UiMod_Alt;
    for (const int field : {1003, 1004})
    {
        dialog->focusField(field);
        dialog->setFieldText(field, "Tape Echo");
        const std::string before = dialog->getFieldText(field);
        key(dialog, platform::UiKey::NoKey, U'a', control);
        key(dialog, platform::UiKey::End);
        key(dialog, platform::UiKey::NoKey, U'c', control);
        key(dialog, platform::UiKey::NoKey, U'x', alt);
        key(dialog, platform::UiKey::NoKey, U'v', control | platform::UiMod_Shift);
        key(dialog, platform::UiKey::NoKey, U'e', control | alt);
        EXPECT_EQ(dialog->getFieldText(field), before) << field;
        key(dialog, platform::UiKey::NoKey, U'a', control);
        for (const char c : std::string("MyTime"))
            key(dialog, platform::UiKey::NoKey, static_cast<char32_t>(c));
        key(dialog, platform::UiKey::NoKey, U'\u20ac'); // the euro sign, as AltGr+e types it
        EXPECT_EQ(dialog->getFieldText(field), "MyTime\xE2\x82\xAC") << field;
    }
    key(dialog, platform::UiKey::Escape);
    EXPECT_EQ(vm->findDialog("Save Preset"), nullptr);
}

// The header's preset label names the preset as the preset list does, without the file's extension: after a save
// (a name with a dot in it too) and after a load from the list, a name that fills a list item included.
TEST_F(PresetSaving, TheHeaderNamesThePresetAsTheListDoes)
{
    const std::string p63(63, 'P');
    open();
    writeFile(presets + p63 + ".tvq", presetWithTime(110.0f));
    vi->rescanPresets(nullptr);
    showPresetsPage();
    auto* header = dynamic_cast<AM_View_Label*>(vm->getRootPane()->findByName("PresetName"));
    ASSERT_NE(header, nullptr);
    // The name the list shows in the row of that file.
    const auto listed = [&](const std::string& fileName) {
        const AM_Point at = presetPoint(fileName);
        PresetListItem* item = at.x < 0.0f ? nullptr : presetList()->itemAtPoint(at, 0);
        return item ? std::string(item->name) : std::string("(not listed)");
    };

    for (const std::string name : {"Warm Pad", "v1.2 Echo"})
    {
        SCOPED_TRACE(name);
        saveAs(name);
        ASSERT_EQ(currentName(), name);
        EXPECT_EQ(header->getShownText(), name);
        EXPECT_EQ(listed(name + ".tvq"), name);
    }
    for (const std::string& file : {std::string("Warm Pad.tvq"), p63 + ".tvq"})
    {
        SCOPED_TRACE(file);
        clickPreset(file);
        EXPECT_EQ(header->getShownText(), listed(file));
        EXPECT_EQ(header->getShownText(), currentName());
    }
}

// Names longer than a preset list item holds are still found: the second save of a name asks, and only the
// answer replaces the file. A name longer than a file name holds is cut on a character boundary.
TEST_F(PresetSaving, EveryNameLengthIsAskedAboutBeforeItIsReplaced)
{
    open();
    struct Case
    {
        std::string typed;
        std::string file; // the file's name without ".tvq"
    };
    const Case cases[] = {
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'b'), std::string(64, 'b')},
        {cyrillic(37), cyrillic(37)},                 // 74 bytes
        {"x" + cyrillic(127), "x" + cyrillic(125)},   // 255 bytes: 251 and ".tvq" fill a file name
    };
    const auto cut = [](const Case& c) { return c.file != c.typed; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed.size());
        const std::string path = presets + c.file + ".tvq";
        setTime(100.0f);
        saveAs(c.typed);
        EXPECT_FALSE(answer(kOverwrite)) << "a new name is not asked about";
        const std::string first = readFile(path);
        ASSERT_FALSE(first.empty());
        // A name cut to fit says so, with the name the file got.
        std::string told = takeMessageText("Preset name shortened");
        std::erase(told, ' '); // the message breaks a long word where it must
        EXPECT_EQ(told.empty(), !cut(c));
        if (cut(c))
        {
            EXPECT_NE(told.find("\"" + c.file + ".tvq\""), std::string::npos) << told;
        }

        setTime(700.0f);
        saveAs(c.typed);
        ASSERT_TRUE(answer(kCancel)) << "the second save asks";
        EXPECT_EQ(readFile(path), first);
        saveAs(c.typed);
        ASSERT_TRUE(answer(kOverwrite));
        EXPECT_NE(readFile(path), first);
        EXPECT_EQ(takeMessage(), "");
    }
}

// A system-wide install lists the shipped presets as "Factory Presets"; saving while they are the current folder
// writes to the user's root folder, asks about the user's preset of that name there and backs up the user's file.
TEST_F(PresetSaving, SavingFromTheShippedPresetsAsksAboutAndBacksUpTheUsersPreset)
{
    const std::string data = home.root + "/lib/QDX2.data";
    makeFolders(data + "/Presets/QDX2");
    writeFile(data + "/Presets/QDX2/Lead.tvq", "shipped lead");
    platform::setFolderWritableOverride([data](const std::string& p) -> std::optional<bool> {
        if (p.rfind(data, 0) == 0)
            return false;
        return std::nullopt;
    });
    open();
    writeFile(presets + "Lead.tvq", "the user's lead");
    PresetFolder* factory = vi->getRootFolder(nullptr)->findByName("Factory Presets");
    ASSERT_NE(factory, nullptr);
    vi->setCurrentFolder(factory, nullptr);
    ASSERT_NE(vi->doesPresetExist("Lead", "tvq", nullptr), nullptr) << "the shipped Lead is listed";

    setTime(640.0f);
    saveAs("Lead");
    ASSERT_TRUE(answer(kBackup)) << "the user's Lead is asked about";
    EXPECT_EQ(readFile(presets + "Lead.tvq.bak0"), "the user's lead");
    EXPECT_NE(readFile(presets + "Lead.tvq"), "the user's lead");
    EXPECT_EQ(readFile(data + "/Presets/QDX2/Lead.tvq"), "shipped lead");
    EXPECT_EQ(entriesOf(data + "/Presets/QDX2"), std::vector<std::string>{"Lead.tvq"});
    // The list shows the folder written, with the saved preset current in it.
    EXPECT_EQ(vi->getCurrentFolder(nullptr), vi->getRootFolder(nullptr));
    PresetListItem* saved = vi->doesPresetExist("Lead", "tvq", nullptr);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->file->nativePath(), presets + "Lead.tvq");
    EXPECT_EQ(currentName(), "Lead");
}

// "Preset exists" is about one file: answered after the user went to another folder, the answer finishes the save
// of the file it asked about; the preset of that name in the folder now shown is left alone.
TEST_F(PresetSaving, AnAnswerAfterAFolderChangeActsOnTheFileItAskedAbout)
{
    open();
    makeFolders(presets + "Bass");
    writeFile(presets + "Lead.tvq", "local lead");
    writeFile(presets + "Bass/Lead.tvq", "bass lead");
    vi->rescanPresets(nullptr);
    vi->setCore("PAGE", 9.0f); // the Presets page, where the user clicks the folder
    vm->redrawAll();

    struct Case
    {
        int button;
        bool replaced;
    };
    for (const Case c : {Case{kBackup, true}, Case{kOverwrite, true}, Case{kCancel, false}})
    {
        SCOPED_TRACE(c.button);
        vi->setCurrentFolder(nullptr, nullptr);
        const std::string before = readFile(presets + "Lead.tvq");
        setTime(300.0f + static_cast<float>(c.button));
        saveAs("Lead");
        ASSERT_NE(vm->findDialog("Preset exists"), nullptr);
        // Row 1 of the tree is Bass.
        auto* tree = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("PresetFolders"));
        ASSERT_NE(tree, nullptr);
        const AM_Rect b = tree->getBounds();
        clickAt({b.x + 60.0f, b.y + 16.0f + 8.0f});
        ASSERT_STREQ(vi->getCurrentFolder(nullptr)->name, "Bass");
        ASSERT_TRUE(answer(c.button));
        EXPECT_EQ(readFile(presets + "Bass/Lead.tvq"), "bass lead");
        EXPECT_EQ(entriesOf(presets + "Bass"), std::vector<std::string>{"Lead.tvq"});
        EXPECT_EQ(readFile(presets + "Lead.tvq") != before, c.replaced);
        if (c.button == kBackup)
        {
            EXPECT_EQ(readFile(presets + "Lead.tvq.bak0"), "local lead");
        }
        if (c.replaced)
        {
            EXPECT_STREQ(vi->getCurrentFolder(nullptr)->name, "Local") << "the folder written is shown";
            EXPECT_EQ(currentName(), "Lead");
        }
    }
}

// A write that fails (the disk full after 2,048 bytes; a folder that can't be written) leaves the old preset byte
// for byte and no stray file, tells the user, and keeps the current preset name.
TEST_F(PresetSaving, AFailedWriteKeepsTheOldFileAndTheNameAndIsShown)
{
    open();
    setTime(150.0f);
    saveAs("Other");
    setTime(250.0f);
    saveAs("Keep");
    const std::string other = readFile(presets + "Other.tvq");
    ASSERT_GT(other.size(), 2048u);
    ASSERT_EQ(currentName(), "Keep");
    const std::vector<std::string> entries = entriesOf(presets);

    struct Case
    {
        const char* what;
        bool readOnly;
    };
    for (const Case c : {Case{"disk full", false}, Case{"read-only folder", true}})
    {
        SCOPED_TRACE(c.what);
        const std::string folder = presets;
        if (c.readOnly)
        {
            platform::setFolderWritableOverride([folder](const std::string& p) -> std::optional<bool> {
                if (p == folder || p + "/" == folder)
                    return false;
                return std::nullopt;
            });
            platform::setWriteFaultForTesting([folder](const std::string& p) {
                platform::WriteFault fault;
                if (p.rfind(folder, 0) == 0)
                    fault.createError = platform::kFileAccessDenied;
                return fault;
            });
        }
        else
        {
            platform::setWriteFaultForTesting([folder](const std::string& p) {
                platform::WriteFault fault;
                if (p.rfind(folder, 0) == 0)
                    fault.byteLimit = 2048;
                return fault;
            });
        }
        setTime(900.0f);
        saveAs("Other");
        if (!c.readOnly)
        {
            ASSERT_TRUE(answer(kOverwrite));
        }
        EXPECT_EQ(readFile(presets + "Other.tvq"), other);
        EXPECT_EQ(takeMessage(), "Preset not saved");
        EXPECT_EQ(currentName(), "Keep");

        saveAs("Fresh");
        EXPECT_FALSE(fileExists(presets + "Fresh.tvq"));
        EXPECT_EQ(takeMessage(), "Preset not saved");
        EXPECT_EQ(currentName(), "Keep");
        EXPECT_EQ(entriesOf(presets), entries) << "no file left behind";

        platform::setWriteFaultForTesting(nullptr);
        platform::setFolderWritableOverride(nullptr);
    }
    // Writable again: the same save goes through.
    saveAs("Other");
    ASSERT_TRUE(answer(kOverwrite));
    EXPECT_NE(readFile(presets + "Other.tvq"), other);
    EXPECT_EQ(currentName(), "Other");
}

// What the file layer could not do reaches the user: its queued notices are shown by the editor's idle tick.
TEST_F(PresetSaving, TheFileLayersNoticesAreShownByTheEditor)
{
    open();
    resetPermissionNoticesForTesting();
    const std::string folder = presets;
    platform::setWriteFaultForTesting([folder](const std::string& p) {
        platform::WriteFault fault;
        if (p.rfind(folder, 0) == 0)
            fault.createError = platform::kFileAccessDenied;
        return fault;
    });
    AM_Directory directory{AM_String(presets.c_str())};
    AM_File file;
    AM_FileErr err = 0;
    directory.createFile(err, AM_String("Tags.txt"), file, true);
    EXPECT_NE(err, 0);
    vm->idle();
    EXPECT_EQ(takeMessage("Varnel Error 1"), "Varnel Error 1");
    resetPermissionNoticesForTesting();
}

// The quick save overwrites the loaded preset's own file, found by its folder and whole name: not a preset of its
// name cut to 63 bytes (nor a new file of the cut name), not the preset of that name in the folder shown since.
// Nothing else changes and nothing is asked.
TEST_F(PresetSaving, TheQuickSaveOverwritesTheLoadedPresetsOwnFile)
{
    const std::string p63(63, 'P');
    const std::string q63(63, 'Q');
    open();
    makeFolders(presets + "Bass");
    makeFolders(presets + "Lead");
    writeFile(presets + p63 + ".tvq", presetWithTime(110.0f));
    writeFile(presets + p63 + " Warm Pad.tvq", presetWithTime(120.0f));
    writeFile(presets + q63 + " Warm Pad.tvq", presetWithTime(130.0f));
    writeFile(presets + "Bass/A.tvq", presetWithTime(140.0f));
    writeFile(presets + "Lead/A.tvq", presetWithTime(150.0f));
    vi->rescanPresets(nullptr);
    showPresetsPage();

    struct Case
    {
        const char* folder;       // clicked before the preset
        std::string file;         // the preset clicked, in that folder
        const char* folderAfter;  // clicked after the preset (null: none)
        std::string path;         // the file that must change
    };
    const Case cases[] = {
        {"Local", p63 + " Warm Pad.tvq", nullptr, presets + p63 + " Warm Pad.tvq"},
        {"Local", q63 + " Warm Pad.tvq", nullptr, presets + q63 + " Warm Pad.tvq"},
        {"Bass", "A.tvq", "Lead", presets + "Bass/A.tvq"},
    };
    float ms = 500.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        clickFolder(c.folder);
        clickPreset(c.file);
        if (c.folderAfter)
            clickFolder(c.folderAfter);
        std::map<std::string, std::string> expected = filesBelow({presets});
        ms += 10.0f;
        setTime(ms);
        quickSave();
        EXPECT_EQ(vm->findDialog("Preset exists"), nullptr) << "the preset's own file is not asked about";
        EXPECT_EQ(takeMessage(), "");
        const std::map<std::string, std::string> after = filesBelow({presets});
        ASSERT_EQ(after.count(c.path), 1u);
        EXPECT_EQ(timeInPreset(after.at(c.path)), ms) << "the loaded file holds the sound";
        expected[c.path] = after.at(c.path);
        EXPECT_EQ(after, expected) << "every other preset byte for byte as it was, and no new file";
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), c.path);
    }
}

// A read-only install: the loaded preset's file can't be written (a shipped preset, a folder of the user's made
// read-only; the file layer refuses them, as root too). The quick save goes to the user's root folder under the
// whole name and asks about the user's preset of that name there; from then on that file is the current preset,
// and the next quick save overwrites it without asking.
TEST_F(PresetSaving, TheQuickSaveOfAPresetThatCantBeWrittenAsksAboutTheUsersPreset)
{
    const std::string data = home.root + "/lib/QDX2.data";
    const std::string shipped = data + "/Presets/QDX2/";
    makeFolders(shipped + "Pads");
    writeFile(shipped + "Pads/Mine.tvq", "");
    preset_folders::refuseWritesBelow({data});
    open();
    const std::string locked = presets + "Locked";
    makeFolders(locked);
    writeFile(shipped + "Pads/Mine.tvq", presetWithTime(210.0f));
    writeFile(locked + "/Mine.tvq", presetWithTime(220.0f));
    preset_folders::refuseWritesBelow({data, locked});
    showPresetsPage();

    struct Case
    {
        const char* folder;
        float loaded;
    };
    for (const Case c : {Case{"Pads", 210.0f}, Case{"Locked", 220.0f}})
    {
        SCOPED_TRACE(c.folder);
        writeFile(presets + "Mine.tvq", presetWithTime(230.0f));
        vi->rescanPresets(nullptr);
        clickFolder(c.folder);
        clickPreset("Mine.tvq");
        ASSERT_EQ(currentTime(), c.loaded);
        const std::map<std::string, std::string> before = filesBelow({presets, shipped});

        quickSave();
        ASSERT_TRUE(answer(kCancel)) << "the user's Mine is asked about";
        EXPECT_EQ(filesBelow({presets, shipped}), before);
        quickSave();
        ASSERT_TRUE(answer(kOverwrite));
        std::map<std::string, std::string> after = filesBelow({presets, shipped});
        EXPECT_EQ(timeInPreset(after[presets + "Mine.tvq"]), c.loaded);
        std::map<std::string, std::string> expected = before;
        expected[presets + "Mine.tvq"] = after[presets + "Mine.tvq"];
        EXPECT_EQ(after, expected);
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), presets + "Mine.tvq");

        setTime(240.0f);
        quickSave();
        EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
        EXPECT_EQ(timeInPreset(readFile(presets + "Mine.tvq")), 240.0f);
        EXPECT_EQ(takeMessage(), "");
        EXPECT_EQ(readFile(shipped + "Pads/Mine.tvq"), before.at(shipped + "Pads/Mine.tvq"));
        EXPECT_EQ(readFile(locked + "/Mine.tvq"), before.at(locked + "/Mine.tvq"));
    }
}

// "Preset exists" does not block: the user may load another preset before answering. The answer saves the sound
// the user asked to save, and the preset loaded meanwhile stays the current one.
TEST_F(PresetSaving, ALateAnswerSavesTheSoundAskedAbout)
{
    open();
    writeFile(presets + "Lead.tvq", presetWithTime(310.0f));
    writeFile(presets + "Other.tvq", presetWithTime(320.0f));
    vi->rescanPresets(nullptr);
    showPresetsPage();

    for (const int button : {kOverwrite, kBackup})
    {
        SCOPED_TRACE(button);
        const std::string old = readFile(presets + "Lead.tvq");
        const float asked = 330.0f + static_cast<float>(button % 100);
        setTime(asked);
        saveAs("Lead");
        ASSERT_NE(vm->findDialog("Preset exists"), nullptr);
        clickPreset("Other.tvq");
        ASSERT_EQ(currentTime(), 320.0f);
        ASSERT_TRUE(answer(button));
        EXPECT_EQ(timeInPreset(readFile(presets + "Lead.tvq")), asked);
        if (button == kBackup)
        {
            EXPECT_EQ(readFile(presets + "Lead.tvq.bak0"), old);
        }
        EXPECT_EQ(currentName(), "Other") << "the preset playing stays current";
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), presets + "Other.tvq");
        EXPECT_EQ(currentTime(), 320.0f);
    }
}

// Click Bass, click A, drag A onto Lead: the moved file stays the loaded preset. The quick save writes it there,
// never the old place, whether that is empty or another program has put another A into it since.
TEST_F(PresetSaving, TheQuickSaveFollowsTheLoadedPresetMovedByADrag)
{
    open();
    makeFolders(presets + "Bass");
    makeFolders(presets + "Lead");
    showPresetsPage();
    for (const bool outsideFile : {false, true})
    {
        SCOPED_TRACE(outsideFile ? "another A put into Bass" : "Bass left empty");
        std::remove((presets + "Lead/A.tvq").c_str());
        writeFile(presets + "Bass/A.tvq", presetWithTime(140.0f));
        vi->rescanPresets(nullptr);
        clickFolder("Bass");
        clickPreset("A.tvq");
        dragPresetOntoFolder("A.tvq", "Lead");
        ASSERT_TRUE(fileExists(presets + "Lead/A.tvq"));
        ASSERT_FALSE(fileExists(presets + "Bass/A.tvq"));
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), presets + "Lead/A.tvq");
        if (outsideFile)
            writeFile(presets + "Bass/A.tvq", "another program's A");
        std::map<std::string, std::string> expected = filesBelow({presets});

        const float ms = outsideFile ? 520.0f : 510.0f;
        setTime(ms);
        quickSave();
        EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
        EXPECT_EQ(vm->findDialog("Save Preset"), nullptr);
        EXPECT_EQ(takeMessage(), "");
        const std::map<std::string, std::string> after = filesBelow({presets});
        ASSERT_EQ(after.count(presets + "Lead/A.tvq"), 1u);
        EXPECT_EQ(timeInPreset(after.at(presets + "Lead/A.tvq")), ms) << "the moved file holds the sound";
        expected[presets + "Lead/A.tvq"] = after.at(presets + "Lead/A.tvq");
        EXPECT_EQ(after, expected) << "the old place as it was: empty, or the other program's A byte for byte";
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), presets + "Lead/A.tvq");
        std::remove((presets + "Bass/A.tvq").c_str());
    }
}

// Another program takes the loaded preset's file away (moves it out, or puts another file at its place, as a
// sync tool or another editor's save does): the quick save writes nothing unasked. Another file there is offered
// as "Preset exists" ("Cancel" keeps it); with none there, "Save Preset" asks for the name.
TEST_F(PresetSaving, TheQuickSaveOfAPresetTakenAwayByAnotherProgramAsks)
{
    open();
    makeFolders(presets + "Lead");
    makeFolders(home.root + "/Elsewhere");
    showPresetsPage();
    enum Outside { kMovedOut, kReplaced };
    for (const Outside outside : {kMovedOut, kReplaced})
    {
        SCOPED_TRACE(outside == kMovedOut ? "moved out" : "replaced");
        writeFile(presets + "Lead/A.tvq", presetWithTime(150.0f));
        vi->rescanPresets(nullptr);
        clickFolder("Lead");
        clickPreset("A.tvq");
        if (outside == kMovedOut)
        {
            ASSERT_EQ(std::rename((presets + "Lead/A.tvq").c_str(), (home.root + "/Elsewhere/A.tvq").c_str()), 0);
        }
        else
        {
            writeFile(home.root + "/Elsewhere/New.tvq", "another program's A");
            ASSERT_EQ(std::rename((home.root + "/Elsewhere/New.tvq").c_str(), (presets + "Lead/A.tvq").c_str()), 0);
        }
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), "") << "the file is no longer the loaded preset's";
        const std::map<std::string, std::string> before = filesBelow({presets});

        setTime(530.0f);
        quickSave();
        if (outside == kReplaced)
        {
            ASSERT_TRUE(answer(kCancel)) << "the file now there is asked about";
        }
        else
        {
            AM_DialogWindow* dialog = vm->findDialog("Save Preset");
            ASSERT_NE(dialog, nullptr) << "the user names the preset";
            EXPECT_EQ(dialog->getFieldText(1003), "A");
            dialog->press(AM_DialogWindow::kButtonCancel);
            vm->pump();
        }
        EXPECT_EQ(filesBelow({presets}), before) << "nothing written";
        EXPECT_EQ(currentTime(), 530.0f) << "the sound being edited stays";
        std::remove((presets + "Lead/A.tvq").c_str());
        std::remove((home.root + "/Elsewhere/A.tvq").c_str());
    }
}

// Names with line ends, escape sequences, other control characters, bytes that are no UTF-8 and a leading dot save
// to file names without them, and such a preset drags as one file: the drag's path list reads back to its path,
// and dropped onto a folder the file arrives there whole. The names come as the user pastes them into "Save
// Preset" (whose one-line field keeps no line end), or as a host names its program, which the quick save then saves
// by name.
TEST_F(PresetSaving, NamesWithControlCharactersSaveToSafeFileNamesThatDragWhole)
{
    open();
    makeFolders(presets + "Bass");
    vi->rescanPresets(nullptr);
    showPresetsPage();
    struct Case
    {
        bool hostsName; // the host's program name, quick-saved; else pasted into "Save Preset"
        std::string name;
        std::string file; // without ".tvq"
    };
    const Case cases[] = {
        {true, "Two\nLines", "Two_Lines"},
        {true, "\x1b[31mRed\x1b[0m", "_[31mRed_[0m"},
        {true, "Tab\tCR\r\nDEL\x7f", "Tab_CR__DEL_"},
        {false, "\x1b[1mBold\x1b[0m", "_[1mBold_[0m"},
        {false, "Caf\xe9 \xC2\x9B" "1m", "Caf_ _1m"},           // a Latin-1 byte, and C1's escape (U+009B)
        {false, "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB9", "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB9"}, // kept as typed
        // A leading dot would hide the file from listings; dots inside the name stay.
        {true, "...", "_.."},
        {false, ".Hidden", "_Hidden"},
        {false, "Pad v1.2 .b", "Pad v1.2 .b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        setTime(600.0f);
        if (c.hostsName)
        {
            vi->externSetPresetName(c.name.c_str());
            quickSave();
        }
        else
        {
            saveAsPasted(c.name);
        }
        EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
        EXPECT_EQ(takeMessage(), "");
        const std::string path = presets + c.file + ".tvq";
        ASSERT_TRUE(fileExists(path)) << ::testing::PrintToString(entriesOf(presets));
        EXPECT_EQ(vi->getCurrentPresetPath(nullptr), path);
        clickPreset(c.file + ".tvq");

        uint32_t length = 0;
        std::unique_ptr<char[]> data(presetList()->getDragData(&length));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(data.get()), path) << "a plain path";
        EXPECT_EQ(AM_DragPathList::decode(data.get()), std::vector<std::string>{path});

        dragPresetOntoFolder(c.file + ".tvq", "Bass");
        EXPECT_FALSE(fileExists(path));
        EXPECT_TRUE(fileExists(presets + "Bass/" + c.file + ".tvq"));
        clickFolder("Local");
    }
    for (const std::string& name : entriesOf(presets + "Bass"))
        for (const unsigned char b : name)
            EXPECT_GE(b, 0x20u) << name;
}

// As a user (nobody, when the tests run as root), with the look's buttons: a preset the user made read-only, and
// (under root) a link to another user's preset, are never replaced: neither the quick save nor the save dialog's
// overwrite touches them, nothing is asked, and a message says why. A preset reached through the user's own link
// is saved into the link's target and the link stays.
TEST_F(PresetSaving, ProtectedPresetsAreNeverReplacedAndLinksStay)
{
    open();
    const bool root = ::geteuid() == 0;
    writeFile(presets + "RO.tvq", presetWithTime(410.0f));
    ASSERT_EQ(::chmod((presets + "RO.tvq").c_str(), 0444), 0);
    const std::string elsewhere = home.root + "/elsewhere/";
    makeFolders(elsewhere);
    writeFile(elsewhere + "Mine.tvq", presetWithTime(420.0f));
    ASSERT_EQ(::symlink((elsewhere + "Mine.tvq").c_str(), (presets + "Linked.tvq").c_str()), 0);
    const std::string theirs = home.root + "/theirs/Theirs.tvq";
    if (root)
    {
        // Another user's preset (root's, to nobody) in a folder of theirs, linked from the user's folder.
        makeFolders(home.root + "/theirs");
        writeFile(theirs, presetWithTime(430.0f));
        ASSERT_EQ(::symlink(theirs.c_str(), (presets + "Theirs.tvq").c_str()), 0);
    }
    vi->rescanPresets(nullptr);
    showPresetsPage();
    if (root)
    {
        // Everything of the user's becomes nobody's; the other user's file and folder stay root's.
        std::vector<std::string> mine;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root))
            if (entry.path().string().rfind(home.root + "/theirs", 0) != 0)
                mine.push_back(entry.path().string());
        mine.push_back(home.root);
        unprivileged::giveToUser(mine);
    }
    struct stat theirsBefore = {};
    ASSERT_TRUE(!root || ::stat(theirs.c_str(), &theirsBefore) == 0);
    const std::map<std::string, std::string> before = filesBelow({presets, elsewhere, home.root + "/theirs"});

    unprivileged::run([&] {
        std::vector<std::string> locked = {"RO.tvq"};
        if (root)
            locked.push_back("Theirs.tvq");
        for (const std::string& file : locked)
        {
            SCOPED_TRACE(file);
            clickPreset(file);
            setTime(440.0f);
            quickSave();
            EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
            AM_DialogWindow* message = vm->findDialog("Preset not saved");
            ASSERT_NE(message, nullptr) << "the user is told";
            EXPECT_NE(message->getLabelText().find(file), std::string::npos) << message->getLabelText();
            EXPECT_NE(message->getLabelText().find(root && file == "Theirs.tvq" ? "another user" : "read-only"),
                      std::string::npos)
                << message->getLabelText();
            takeMessage();

            // "Save Preset" with its name: not asked about as if it could be overwritten; refused and told.
            saveAs(file.substr(0, file.size() - 4));
            EXPECT_EQ(vm->findDialog("Preset exists"), nullptr);
            EXPECT_EQ(takeMessage(), "Preset not saved");
        }
        EXPECT_EQ(filesBelow({presets, elsewhere, home.root + "/theirs"}), before);

        clickPreset("Linked.tvq");
        setTime(450.0f);
        quickSave();
        EXPECT_EQ(takeMessage(), "");
        struct stat link = {};
        ASSERT_EQ(::lstat((presets + "Linked.tvq").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays";
        EXPECT_EQ(timeInPreset(readFile(elsewhere + "Mine.tvq")), 450.0f);
    });
    struct stat ro = {};
    ASSERT_EQ(::stat((presets + "RO.tvq").c_str(), &ro), 0);
    EXPECT_EQ(ro.st_mode & 0777, 0444u);
    EXPECT_EQ(readFile(presets + "RO.tvq"), before.at(presets + "RO.tvq"));
    EXPECT_EQ(timeInPreset(readFile(elsewhere + "Mine.tvq")), 450.0f);
    if (root)
    {
        struct stat after = {};
        ASSERT_EQ(::stat(theirs.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, theirsBefore.st_ino);
        EXPECT_EQ(after.st_uid, theirsBefore.st_uid);
        EXPECT_EQ(readFile(theirs), before.at(theirs));
    }
}

// A FIFO where the editor reads a user file: as the preferences file the editor still opens; in a preset folder it
// is not listed, so nothing waits on it. A watchdog fails the test instead of letting it hang.
TEST_F(PresetSaving, FifosAreNeverReadAsUserFiles)
{
    makeFolders(home.support());
    const std::string prefs = home.support() + "com.Varnel.QDX2.UIprefs.txt";
    ASSERT_EQ(::mkfifo(prefs.c_str(), 0644), 0);
    std::signal(SIGALRM, [](int) {
        static const char text[] = "the editor waited on a FIFO\n";
        (void)!::write(2, text, sizeof text - 1);
        ::_exit(4);
    });
    ::alarm(60);
    open();
    ASSERT_EQ(::mkfifo((presets + "Pipe.tvq").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("Pipe.tvq", (presets + "ToPipe.tvq").c_str()), 0);
    writeFile(presets + "Plain.tvq", presetWithTime(510.0f));
    vi->rescanPresets(nullptr);
    showPresetsPage();
    std::vector<std::string> listed;
    for (PresetListItem* item = vi->getFirstPreset(nullptr); item != nullptr; item = item->next)
        listed.push_back(item->file->nativePath());
    EXPECT_EQ(listed, std::vector<std::string>{presets + "Plain.tvq"});
    setTime(520.0f);
    clickPreset("Plain.tvq");
    EXPECT_EQ(currentTime(), 510.0f);
    vm.reset(); // closing writes the preferences: refused, the FIFO stays
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
    struct stat st = {};
    ASSERT_EQ(::lstat(prefs.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// One editor stays open while the user saves the same preset again and again, replacing it each time: what the
// process holds stops growing after the first saves (a save keeps nothing of the saves before it).
TEST_F(PresetSaving, SavingAgainAndAgainHoldsNoMoreMemory)
{
    AM_Debug::setDebuggerOutput([](const char*, int) {}); // the log capture would hold every line
    open();
    saveAs("a");
    auto saveAgain = [this] {
        saveAs("a");
        ASSERT_TRUE(answer(kOverwrite));
        vm->idle(); // the editor's timer: the refresh after a save
    };
    for (int i = 0; i < 100; ++i)
        saveAgain();
    const size_t after100 = memory_use::heldBytes();
    for (int i = 100; i < 1000; ++i)
        saveAgain();
    const size_t after1000 = memory_use::heldBytes();
    RecordProperty("heldBytesAfter100", std::to_string(after100));
    RecordProperty("heldBytesAfter1000", std::to_string(after1000));
    EXPECT_LT(after1000, after100 + (2u << 20)) << after100 << " bytes after 100 saves, " << after1000
                                                << " after 1000";
}

// Presets and folders taken away by another program while the editor shows them: a click on such a preset, a save
// into such a folder and a drop onto it say that it is gone (not that permissions are wrong), and the folder the
// drop was for leaves the tree.
TEST_F(PresetSaving, PresetsAndFoldersTakenAwayAreSaidToBeGone)
{
    open();
    makeFolders(presets + "Lead");
    makeFolders(presets + "Keys");
    writeFile(presets + "A.tvq", presetWithTime(110.0f));
    writeFile(presets + "B.tvq", presetWithTime(120.0f));
    writeFile(presets + "Lead/L.tvq", presetWithTime(130.0f));
    vi->rescanPresets(nullptr);
    showPresetsPage();
    platform::takeNotices();
    resetPermissionNoticesForTesting();

    clickFolder("Local");
    AM_Point row = presetPoint("B.tvq");
    ASSERT_GE(row.x, 0.0f);
    std::remove((presets + "B.tvq").c_str());
    clickAt(row);
    EXPECT_EQ(takeMessageText("Preset not loaded"), "\"B.tvq\" is gone: it was moved or removed by another program.");

    clickFolder("Lead");
    row = presetPoint("L.tvq");
    ASSERT_GE(row.x, 0.0f);
    std::remove((presets + "Lead/L.tvq").c_str());
    ASSERT_EQ(::rmdir((presets + "Lead").c_str()), 0);
    clickAt(row);
    EXPECT_EQ(takeMessageText("Preset not loaded"),
              "The folder \"Lead\" is gone, and \"L.tvq\" with it: it was moved or removed by another program.");
    EXPECT_TRUE(platform::takeNotices().empty()) << "no word of file permissions";

    saveAs("New");
    EXPECT_EQ(takeMessageText("Preset not saved"),
              "The folder \"Lead\" is gone: it was moved or removed by another program. \"New.tvq\" was not saved.");

    clickFolder("Local");
    ASSERT_EQ(::rmdir((presets + "Keys").c_str()), 0);
    const std::map<std::string, std::string> before = filesBelow({presets});
    dragPresetOntoFolder("A.tvq", "Keys");
    EXPECT_EQ(takeMessageText("Presets not dropped"),
              "The folder \"Keys\" is gone: it was moved or removed by another program. Nothing was dropped.");
    EXPECT_EQ(filesBelow({presets}), before);
    vm->redrawAll();
    EXPECT_LT(folderPoint("Keys").x, 0.0f) << "the tree no longer shows it";
    EXPECT_LT(folderPoint("Lead").x, 0.0f);
    EXPECT_GE(folderPoint("Local").x, 0.0f);
}

} // namespace
