// The "Presets" page of the shipped look in both plug-in formats under Xvfb, with X clicks as a user makes them:
// the page is picked on the page tabs; a click on a preset loads it and the editor stays on the page (the page
// pane and the engine's "PAGE" agree); one preset pressed and dragged onto a folder of the folder tree moves its
// file there; a preset clicked and at once right-clicked opens its menu.
//
// The presets are saved through the editor beforehand, with a folder beside them; the list, the folder tree and
// their rows are found by asking the controls, so the test holds for any layout of the page.

#include "AM_Files/AM_PresetList.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSelector.h"

#include <cstring>
#include <filesystem>

#include "editor_walk.h"
#include "editor_formats_x11.h"

namespace
{
using namespace editor_formats;
using editor_walk::findFirst;

template <typename Format>
class PresetPageX11Test : public Format
{
protected:
    struct Setting
    {
        int index;
        float preset;
        float before;
    };

    void SetUp() override
    {
        Format::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(savePresets());
        ASSERT_NO_FATAL_FAILURE(openOnThePresetsPage());
    }

    // "Wide Echo" with other values than the sound playing, "Move Me" and "Plain" with the sound's own, and the
    // folder "Keep" beside them; then the editor is opened again, on the folder holding them.
    void savePresets()
    {
        ASSERT_TRUE(this->openEditor());
        this->pump(2);
        settings = {{this->parameter("QDXc1", "MS"), 250.0f, 0.0f},
                    {this->parameter("QDXc1", "FB1"), 40.0f, 0.0f},
                    {this->parameter("QDXc3", "FB2"), -30.0f, 0.0f}};
        AM_View_Interface* vi = this->viewInterface();
        for (Setting& s : settings)
        {
            ASSERT_GE(s.index, 0);
            s.before = this->value(s.index);
            ASSERT_NE(s.before, s.preset);
            vi->setParameter(s.index, &s.preset);
        }
        this->pump(1);
        for (const Setting& s : settings)
            ASSERT_EQ(this->value(s.index), s.preset);
        ASSERT_TRUE(vi->savePreset("Wide Echo", nullptr, false));
        for (Setting& s : settings)
            vi->setParameter(s.index, &s.before);
        this->pump(1);
        for (const Setting& s : settings)
            ASSERT_EQ(this->value(s.index), s.before);
        ASSERT_TRUE(vi->savePreset("Move Me", nullptr, false));
        ASSERT_TRUE(vi->savePreset("Plain", nullptr, false));
        vi->createPresetFolder("Keep", nullptr);
        this->closeEditor();
        ASSERT_TRUE(this->openEditor());
        this->pump(3);
    }

    // The page showing the preset list, as a user finds it on the page tabs.
    void openOnThePresetsPage()
    {
        AM_AGG_ViewMan* vm = this->viewMan();
        ASSERT_FALSE(vm->isMessagePaneShown());
        list = findFirst<AM_View_PresetSelector>(vm->getRootPane());
        tree = findFirst<AM_View_PresetManager>(vm->getRootPane());
        AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm->getRootPane());
        ASSERT_TRUE(list && tree && tabs);
        pages = tabs->getClientPane();
        for (int t = 0; t < tabs->tabCount() && !list->isVisible(true); ++t)
        {
            int x = 0, y = 0;
            editor_walk::tabPoint(vm, tabs, t, x, y);
            this->window().click(this->editorWindow(), x, y);
            this->pump(1);
        }
        ASSERT_TRUE(list->isVisible(true));
        ASSERT_TRUE(tree->isVisible(true));
        presetsPage = pages->getCurrentLayer();
        ASSERT_GT(presetsPage, 0);
        ASSERT_EQ(this->value(this->parameter("PCore", "PAGE")), static_cast<float>(presetsPage));
        ASSERT_STREQ(this->viewInterface()->getCurrentPresetName(nullptr), "Plain");
    }

    PresetListItem* item(const char* name)
    {
        for (PresetListItem* i = list->firstShown(); i; i = AM_View_PresetSelector::nextShown(i))
            if (std::strcmp(i->name, name) == 0)
                return i;
        return nullptr;
    }
    // The window point in the middle of the preset's row, as the list answers for its points.
    void rowPoint(const char* name, int& wx, int& wy)
    {
        PresetListItem* target = item(name);
        ASSERT_NE(target, nullptr) << "the list shows " << name;
        const float x = list->getBounds().x + 24.0f;
        const float y = editor_walk::rowCentre(list, target, x);
        ASSERT_GE(y, 0.0f) << name << "'s row lies inside the list";
        const float scale = this->viewMan()->getGuiScale();
        wx = static_cast<int>(x * scale);
        wy = static_cast<int>(y * scale);
        ASSERT_EQ(this->viewMan()->findControlAt({static_cast<float>(wx), static_cast<float>(wy)}), list);
    }
    // The window point in the middle of the folder's row of the folder tree.
    void folderPoint(const char* name, int& wx, int& wy, PresetFolder*& folder)
    {
        const AM_Rect b = tree->getBounds();
        const float x = b.x + b.width * 0.5f;
        folder = nullptr;
        float top = -1.0f;
        float bottom = -1.0f;
        for (float y = b.y; y < b.y + b.height; y += 1.0f)
            if (PresetFolder* f = tree->folderAtPoint({x, y}); f && std::strcmp(f->name, name) == 0)
            {
                folder = f;
                if (top < 0.0f)
                    top = y;
                bottom = y;
            }
        ASSERT_NE(folder, nullptr) << "the folder tree shows " << name;
        const float scale = this->viewMan()->getGuiScale();
        wx = static_cast<int>(x * scale);
        wy = static_cast<int>((top + bottom) * 0.5f * scale);
        ASSERT_EQ(this->viewMan()->findControlAt({static_cast<float>(wx), static_cast<float>(wy)}), tree);
    }
    // The page shown is the page the engine holds, and it is the Presets page.
    void expectThePresetsPage()
    {
        EXPECT_EQ(pages->getCurrentLayer(), presetsPage);
        EXPECT_EQ(this->value(this->parameter("PCore", "PAGE")), static_cast<float>(presetsPage));
        EXPECT_TRUE(list->isVisible(true));
    }

    std::vector<Setting> settings;
    AM_View_PresetSelector* list = nullptr;
    AM_View_PresetManager* tree = nullptr;
    AM_ViewControl* pages = nullptr;
    int presetsPage = -1;
};

TYPED_TEST_SUITE(PresetPageX11Test, EditorFormats, FormatName);

TYPED_TEST(PresetPageX11Test, AClickOnAPresetLoadsItAndTheEditorStaysOnThePage)
{
    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(this->rowPoint("Wide Echo", x, y));
    this->window().click(this->editorWindow(), x, y);
    this->pump(4);
    for (const auto& s : this->settings)
        EXPECT_FLOAT_EQ(this->value(s.index), s.preset);
    EXPECT_STREQ(this->viewInterface()->getCurrentPresetName(nullptr), "Wide Echo");
    this->expectThePresetsPage();
}

TYPED_TEST(PresetPageX11Test, OnePresetDraggedOntoAFolderMovesThere)
{
    PresetListItem* moved = this->item("Move Me");
    ASSERT_NE(moved, nullptr);
    const std::string fileName = std::string(moved->name) + "." + moved->extension;
    const std::filesystem::path from = this->viewInterface()->getCurrentFolder(nullptr)->fullPath;
    ASSERT_TRUE(std::filesystem::exists(from / fileName));
    int x = 0, y = 0, fx = 0, fy = 0;
    PresetFolder* keep = nullptr;
    ASSERT_NO_FATAL_FAILURE(this->rowPoint("Move Me", x, y));
    ASSERT_NO_FATAL_FAILURE(this->folderPoint("Keep", fx, fy, keep));
    const std::filesystem::path to = keep->fullPath;

    // Pressed (the press loads it), dragged in steps with the editor's ticks in between, released on the folder.
    const Window child = this->editorWindow();
    this->window().send(child, ButtonPress, x, y);
    this->pump(1);
    for (int step = 1; step <= 6; ++step)
    {
        this->window().send(child, MotionNotify, x + (fx - x) * step / 6, y + (fy - y) * step / 6, 1, Button1Mask);
        this->pump(1);
    }
    this->window().send(child, ButtonRelease, fx, fy, 1, Button1Mask);
    this->pump(4);
    EXPECT_TRUE(std::filesystem::exists(to / fileName));
    EXPECT_FALSE(std::filesystem::exists(from / fileName));
    this->expectThePresetsPage();
}

TYPED_TEST(PresetPageX11Test, APresetClickedAndAtOnceRightClickedOpensItsMenu)
{
    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(this->rowPoint("Wide Echo", x, y));
    this->window().click(this->editorWindow(), x, y);
    this->window().click(this->editorWindow(), x, y, 3);
    this->pump(2);
    EXPECT_EQ(this->window().popups().size(), 1u);
    EXPECT_NE(this->viewMan()->getOpenMenu(), nullptr);
    this->expectThePresetsPage();
}

} // namespace
