// The preset list of the product's VST 2.4 editor under Xvfb: a preset saved with other values than the sound
// playing is clicked in the list as X input, and the engine takes the preset's values and name. The list is found
// in the opened editor's control tree, its page by clicking the page tabs in turn, and its row by asking the list
// which item lies under a point, so the test holds for any layout of the shipped script.

#include "../vst2/vst2_test_host.h"

#include "AM_Files/AM_PresetList.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include "editor_walk.h"

#include <cstring>
#include <filesystem>

#include "vst2_editor_x11_fixture.h"
#include "x11_test_kit.h"

namespace
{
using editor_walk::findFirst;

class PresetClickX11Test : public Vst2EditorX11Test
{
protected:
    void prepareData() override { copyShippedScripts(); }
    bool open()
    {
        const bool opened = Vst2EditorX11Test::open();
        idle();
        return opened;
    }
    int parameter(const char* module, const char* name)
    {
        const AM_ParameterInfo* info = vst->getAudioMan()->findParameter(module, name);
        return info ? info->index : -1;
    }
    float value(int index) { return vst->getAudioMan()->getParameterValue(index, false); }
};

TEST_F(PresetClickX11Test, AClickOnAPresetInTheListLoadsItsValuesIntoTheEngine)
{
    // The preset: values away from the defaults, saved through the editor as a user does; then the sound goes
    // back to where it was and is saved as the current preset "Plain".
    struct Setting
    {
        int index;
        float preset;
        float before;
    } settings[] = {{parameter("QDXc1", "MS"), 250.0f, 0.0f},
                    {parameter("QDXc1", "FB1"), 40.0f, 0.0f},
                    {parameter("QDXc3", "FB2"), -30.0f, 0.0f}};
    ASSERT_TRUE(open());
    AM_VST_View_Interface* vi = editor()->getViewInterface();
    for (Setting& s : settings)
    {
        ASSERT_GE(s.index, 0);
        s.before = value(s.index);
        ASSERT_NE(s.before, s.preset);
        vi->setParameter(s.index, &s.preset);
    }
    ASSERT_TRUE(vi->savePreset("Wide Echo", nullptr, false));
    for (Setting& s : settings)
    {
        vi->setParameter(s.index, &s.before);
        ASSERT_EQ(value(s.index), s.before);
    }
    ASSERT_TRUE(vi->savePreset("Plain", nullptr, false));
    dispatch(effect, effEditClose);

    // The editor opens on the folder holding the preset.
    ASSERT_TRUE(open());
    vi = editor()->getViewInterface();
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    ASSERT_FALSE(vm->isMessagePaneShown());
    auto* list = findFirst<AM_View_PresetSelector>(vm->getRootPane());
    ASSERT_NE(list, nullptr);
    const Window child = hostWindow->children().at(0);
    // The page showing the list, as a user finds it on the page tabs.
    if (AM_View_LayerSelector* tabs = editor_walk::findPageTabs(vm->getRootPane()))
        for (int t = 0; t < tabs->tabCount() && !list->isVisible(true); ++t)
        {
            int x = 0, y = 0;
            editor_walk::tabPoint(vm, tabs, t, x, y);
            hostWindow->click(child, x, y);
            idle(1);
        }
    ASSERT_TRUE(list->isVisible(true));
    PresetListItem* target = nullptr;
    for (PresetListItem* item = list->firstShown(); item && !target; item = AM_View_PresetSelector::nextShown(item))
        if (std::strcmp(item->name, "Wide Echo") == 0)
            target = item;
    ASSERT_NE(target, nullptr) << "the list shows the saved preset";
    ASSERT_FALSE(target->selected);
    ASSERT_STREQ(vi->getCurrentPresetName(nullptr), "Plain");

    // The middle of the preset's row, as the list itself answers for its points.
    const float x = list->getBounds().x + 24.0f;
    const float y = editor_walk::rowCentre(list, target, x);
    ASSERT_GE(y, 0.0f) << "the preset's row lies inside the list";
    const float scale = vm->getGuiScale();
    const int wx = static_cast<int>(x * scale);
    const int wy = static_cast<int>(y * scale);
    ASSERT_EQ(vm->findControlAt({static_cast<float>(wx), static_cast<float>(wy)}), list);

    hostWindow->click(child, wx, wy);
    idle();
    for (const Setting& s : settings)
        EXPECT_FLOAT_EQ(value(s.index), s.preset);
    EXPECT_TRUE(target->selected);
    EXPECT_STREQ(vi->getCurrentPresetName(nullptr), "Wide Echo");
    char name[kVstMaxProgNameLen + 1] = {};
    dispatch(effect, effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Wide Echo") << "the host shows the preset's name";
}

} // namespace
