// The quick save (Alt+click on the look's "Save") in both plug-in formats under Xvfb, on a read-only install: the
// data folder beside the library can't be written (the file layer refuses it, as root too), so the shipped presets
// are listed under "Factory Presets" and the user's presets live in the user's own folder. Every step is an X
// click as a user makes it: the Presets page on the page tabs, a folder in the folder tree, a preset in the list,
// then Alt+click "Save".

#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/render/AM_DialogWindow.h"
#include "platform/files.h"
#include "support/preset_folders.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "editor_walk.h"
#include "editor_formats_x11.h"

namespace
{
using namespace editor_formats;
using editor_walk::findFirst;
using preset_folders::filesBelow;

template <typename Format>
class QuickSaveX11Test : public Format
{
protected:
    // The shipped data folder, with the shipped folder "Pads" holding "Mine", made read-only.
    void prepareData() override
    {
        Format::prepareData();
        data = std::string(std::getenv("HOME")) + "/QDX2.data";
        shipped = data + "/Presets/QDX2/";
        std::filesystem::create_directories(shipped + "Pads");
        std::filesystem::copy_file(shipped + "default.tvq", shipped + "Pads/Mine.tvq");
        preset_folders::refuseWritesBelow({data});
        resetFolderDiscoveryForTesting();
    }
    void TearDown() override
    {
        Format::TearDown();
        platform::setWriteFaultForTesting(nullptr);
        platform::setFolderWritableOverride(nullptr);
    }

    // The editor open on the Presets page, with the user's own "Mine" and "Own" in the user's root folder.
    void openOnThePresetsPage()
    {
        ASSERT_TRUE(this->openEditor());
        this->pump(2);
        vi = this->viewInterface();
        vm = this->viewMan();
        PresetFolder* root = vi->getRootFolder(nullptr);
        ASSERT_TRUE(root && root->directory);
        user = root->directory->nativePath();
        if (user.back() != '/')
            user += '/';
        ASSERT_EQ(user.rfind(data, 0), std::string::npos) << "the user's presets are outside the data folder";
        time = this->parameter("QDXc1", "MS");
        writePreset(user + "Mine.tvq", 230.0f);
        writePreset(user + "Own.tvq", 240.0f);
        vi->rescanPresets(nullptr);
        this->pump(1);

        list = findFirst<AM_View_PresetSelector>(vm->getRootPane());
        tree = findFirst<AM_View_PresetManager>(vm->getRootPane());
        AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm->getRootPane());
        ASSERT_TRUE(list && tree && tabs);
        for (int t = 0; t < tabs->tabCount() && !list->isVisible(true); ++t)
        {
            int x = 0, y = 0;
            editor_walk::tabPoint(vm, tabs, t, x, y);
            this->window().click(this->editorWindow(), x, y);
            this->pump(1);
        }
        ASSERT_TRUE(list->isVisible(true));
    }
    // The preset text of the sound with line 1's time at ms, written to path.
    void writePreset(const std::string& path, float ms)
    {
        vi->setParameter(time, &ms);
        this->pump(1);
        int length = 0;
        std::unique_ptr<char[]> text = vi->getStateInfo(nullptr, &length);
        ASSERT_TRUE(text && length > 0);
        std::ofstream(path, std::ios::binary).write(text.get(), length);
    }
    void setTime(float ms)
    {
        vi->setParameter(time, &ms);
        this->pump(1);
    }
    void clickAtGui(float x, float y, unsigned state = 0)
    {
        const float scale = vm->getGuiScale();
        const int wx = static_cast<int>(x * scale);
        const int wy = static_cast<int>(y * scale);
        this->window().send(this->editorWindow(), ButtonPress, wx, wy, 1, state);
        this->window().send(this->editorWindow(), ButtonRelease, wx, wy, 1, state | Button1Mask);
        this->pump(2);
    }
    void clickFolder(const char* name)
    {
        const AM_Rect b = tree->getBounds();
        const float x = b.x + b.width * 0.5f;
        const float y = editor_walk::folderRowCentre(tree, name, x);
        ASSERT_GE(y, 0.0f) << "the folder tree shows " << name;
        clickAtGui(x, y);
        ASSERT_STREQ(vi->getCurrentFolder(nullptr)->name, name);
    }
    void clickPreset(const char* name)
    {
        PresetListItem* target = nullptr;
        for (PresetListItem* i = list->firstShown(); i && !target; i = AM_View_PresetSelector::nextShown(i))
            if (std::strcmp(i->name, name) == 0)
                target = i;
        ASSERT_NE(target, nullptr) << "the list shows " << name;
        const float x = list->getBounds().x + 24.0f;
        const float y = editor_walk::rowCentre(list, target, x);
        ASSERT_GE(y, 0.0f);
        clickAtGui(x, y);
        ASSERT_STREQ(vi->getCurrentPresetName(nullptr), name);
    }
    void quickSave()
    {
        auto* save = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("SavePreset"));
        ASSERT_NE(save, nullptr);
        const AM_Rect b = save->getBounds();
        clickAtGui(b.x + b.width * 0.5f, b.y + b.height * 0.5f, Mod1Mask);
    }
    std::map<std::string, std::string> allPresets() { return filesBelow({user, shipped}); }
    // The header's preset name.
    std::string header()
    {
        auto* label = dynamic_cast<AM_View_Label*>(vm->getRootPane()->findByName("PresetName"));
        return label ? label->getLongText() : "?";
    }

    std::string data, shipped, user;
    AM_View_Interface* vi = nullptr;
    AM_AGG_ViewMan* vm = nullptr;
    AM_View_PresetSelector* list = nullptr;
    AM_View_PresetManager* tree = nullptr;
    int time = -1;
};

TYPED_TEST_SUITE(QuickSaveX11Test, EditorFormats, FormatName);

// A shipped preset quick-saved asks about the user's preset of that name and writes nothing else; the user's own
// preset quick-saved is overwritten without asking.
TYPED_TEST(QuickSaveX11Test, AltClickSaveWritesOnlyWhatTheUserAsked)
{
    ASSERT_NO_FATAL_FAILURE(this->openOnThePresetsPage());
    ASSERT_NO_FATAL_FAILURE(this->clickFolder("Pads"));
    ASSERT_NO_FATAL_FAILURE(this->clickPreset("Mine"));
    const auto before = this->allPresets();
    this->quickSave();
    AM_DialogWindow* exists = this->vm->findDialog("Preset exists");
    ASSERT_NE(exists, nullptr) << "the user's Mine is asked about";
    EXPECT_EQ(this->allPresets(), before);
    exists->press(3); // Cancel
    this->pump(2);
    EXPECT_EQ(this->allPresets(), before);

    ASSERT_NO_FATAL_FAILURE(this->clickFolder("Local"));
    ASSERT_NO_FATAL_FAILURE(this->clickPreset("Own"));
    const std::string loadedHeader = this->header();
    this->setTime(250.0f);
    this->quickSave();
    EXPECT_EQ(this->vm->findDialog("Preset exists"), nullptr);
    EXPECT_EQ(this->vm->findDialog("Preset not saved"), nullptr);
    auto expected = before;
    const auto after = this->allPresets();
    ASSERT_EQ(after.count(this->user + "Own.tvq"), 1u);
    EXPECT_NE(after.at(this->user + "Own.tvq"), before.at(this->user + "Own.tvq"));
    expected[this->user + "Own.tvq"] = after.at(this->user + "Own.tvq");
    EXPECT_EQ(after, expected) << "every other preset byte for byte as it was";
    this->pump(2);
    EXPECT_EQ(this->header(), loadedHeader) << "the header shows the saved preset as the load showed it";

    // The editor closed and opened again: the preset's own file is still the one overwritten unasked.
    this->closeEditor();
    ASSERT_TRUE(this->openEditor());
    this->pump(3);
    this->vi = this->viewInterface();
    this->vm = this->viewMan();
    const std::string saved = this->allPresets().at(this->user + "Own.tvq");
    this->setTime(260.0f);
    this->quickSave();
    EXPECT_EQ(this->vm->findDialog("Preset exists"), nullptr);
    expected[this->user + "Own.tvq"] = this->allPresets().at(this->user + "Own.tvq");
    EXPECT_NE(expected[this->user + "Own.tvq"], saved);
    EXPECT_EQ(this->allPresets(), expected);
}

} // namespace
