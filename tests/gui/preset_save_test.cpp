// Saving presets as the user does it in the shipped editor: the look's "Save" button opens "Save Preset", the name
// is typed into its field and confirmed with Return, and "Preset exists" is answered with its buttons. The editor
// runs on the product engine with the window back end on the headless window system; the presets are real files
// in a scratch home. Long names, the shipped presets as the current folder, an answer that comes after the user
// went to another folder, and writes that fail (a full disk and a read-only folder, injected in the file layer)
// are driven through it: a preset is never replaced unasked or in part, and a failure is shown to the user.

#include "window_editor.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "foundation/AM_Utf8.h"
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
#include "support/preset_folders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
    // A click in the middle of the folder's row of the folder tree.
    void clickFolder(const char* name)
    {
        auto* tree = dynamic_cast<AM_View_PresetManager*>(vm->getRootPane()->findByName("PresetFolders"));
        ASSERT_NE(tree, nullptr);
        const AM_Rect b = tree->getBounds();
        const float x = b.x + b.width / 2.0f;
        float top = -1.0f, bottom = -1.0f;
        for (float y = b.y; y < b.y + b.height; y += 1.0f)
            if (PresetFolder* f = tree->folderAtPoint({x, y}); f && std::strcmp(f->name, name) == 0)
            {
                top = top < 0.0f ? y : top;
                bottom = y;
            }
        ASSERT_GE(top, 0.0f) << "the tree shows " << name;
        clickAt({x, (top + bottom) / 2.0f});
        ASSERT_STREQ(vi->getCurrentFolder(nullptr)->name, name);
    }
    // A click in the middle of the row of the preset in that file of the folder shown; it loads the preset.
    void clickPreset(const std::string& fileName)
    {
        auto* list = dynamic_cast<AM_View_PresetSelector*>(vm->getRootPane()->findByName("PresetList"));
        ASSERT_NE(list, nullptr);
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
        ASSERT_GE(top, 0.0f) << "the list shows " << fileName;
        clickAt({x, (top + bottom) / 2.0f});
        ASSERT_TRUE(vi->getCurrentPresetPath(nullptr).ends_with("/" + fileName)) << vi->getCurrentPresetPath(nullptr);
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
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed.size());
        const std::string path = presets + c.file + ".tvq";
        setTime(100.0f);
        saveAs(c.typed);
        EXPECT_FALSE(answer(kOverwrite)) << "a new name is not asked about";
        const std::string first = readFile(path);
        ASSERT_FALSE(first.empty());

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

} // namespace
