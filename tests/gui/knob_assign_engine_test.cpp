// The "assign to" items of a knob's learn menu in the shipped look, on a product engine that has meta parameters
// (two XY coordinates with two targets each): one item per meta parameter, checked when it already holds the
// knob's parameter, and choosing one assigns the parameter to the meta parameter or takes it back.

#include "editor_test_kit.h"
#include "support/golden_png.h"

#include "gui/AM_Menu.h"
#include "gui/controls/AM_View_Knob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace editor_test;

namespace
{

struct MenuEntry
{
    int index;
    std::string text;
    uint32_t command;
    bool checked;
};

// The items of submenu s of the menu the view manager holds.
std::vector<MenuEntry> itemsOf(const AM_Menu& menu, int submenu)
{
    std::vector<MenuEntry> out;
    for (int i = 1; i <= menu.getItemCount(); ++i)
    {
        const AM_MenuItem* item = menu.getItem(i);
        if (item && static_cast<int>(item->flags & 0xff) == submenu)
            out.push_back({i, item->text ? item->text : "", static_cast<uint32_t>(item->command),
                           (item->flags & AM_MenuItem_Checked) != 0});
    }
    return out;
}

TEST(KnobLearnMenu, AssignItemsListTheMetaParametersAndAssignTheKnobsParameter)
{
    ScratchHome home;
    copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
    auto engine = std::make_unique<QDX2_AudioMan>(static_cast<AM_ProductCode>(0x51445832));
    engine->setXYPadLayout(2, 2);
    engine->setup();
    EngineInterface vi(engine.get());
    HeadlessViewMan vm(&vi);
    vm.setProcessDescription(*engine->getPluginInfo());
    vm.setPath(3, home.scripts().c_str());
    AM_Rect rect{0.0f, 0.0f, 600.0f, 400.0f};
    vm.openEditor(rect);
    ASSERT_EQ(vi.getNumMetaParameters(), 2);
    auto* knob = findControl<AM_View_Knob>(vm, "Time1");
    ASSERT_NE(knob, nullptr);
    const int time = parameterIndex(vi, "QDXc1", "MS");
    const AM_Rect b = knob->getBounds();
    const AM_Point centre{b.x + b.width * 0.5f, b.y + b.height * 0.5f};

    auto openMenu = [&] {
        EXPECT_FALSE(vm.handleMouseDown(centre, AM_Input_Secondary));
        const AM_Menu& menu = vm.getMenu();
        std::vector<MenuEntry> top = itemsOf(menu, 0);
        EXPECT_EQ(top.size(), 3u);
        EXPECT_EQ(top.at(0).text, "MidiLearn");
        EXPECT_EQ(top.at(1).text, "MidiUnLearn");
        EXPECT_EQ(top.at(2).text, "assign to");
        return itemsOf(menu, static_cast<int>(top.at(2).command));
    };

    std::vector<MenuEntry> metas = openMenu();
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_FALSE(metas[0].text.empty());
    EXPECT_NE(metas[0].text, metas[1].text);
    EXPECT_FALSE(metas[1].checked);
    // Port 0, meta parameter 1, command 24.
    EXPECT_EQ(metas[1].command, (1u << 16) + 24u);
    EXPECT_TRUE(knob->handleMenuCommand(centre, 0, metas[1].index, metas[1].command));
    EXPECT_EQ(vi.getMetaTarget(1, 0), time);
    EXPECT_EQ(vi.getMetaTarget(0, 0), -1);

    metas = openMenu();
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_TRUE(metas[1].checked);
    EXPECT_FALSE(metas[0].checked);
    EXPECT_TRUE(knob->handleMenuCommand(centre, 0, metas[1].index, metas[1].command));
    EXPECT_EQ(vi.getMetaTarget(1, 0), -1);
}

} // namespace
