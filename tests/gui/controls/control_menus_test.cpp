// The own menus of the graphic control, meter, button, radio group, label, preset saver and snapshot dial in a real editor: a
// right click opens them (the design menu in edit mode), an item is picked by its place in the submenus, and the
// pick shows in the control and as the check mark of the next open.

#include "gui/controls/AM_ViewGraphicControl.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/AM_View_Meter.h"
#include "gui/controls/AM_View_PresetSaver.h"
#include "gui/controls/AM_View_Radio.h"
#include "gui/controls/AM_View_SnapshotDial.h"
#include "gui/render/AM_Blend.h"

#include "container_test_kit.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace
{

// The menu id the tests expect in edit mode. The control's own menu in play mode has the id 0.
constexpr int kDesignMenu = 0x7fffffff;

class ControlMenusTest : public ::testing::Test
{
protected:
    // Declared before the view manager, which takes its address in the constructor, so it is built
    // first and destroyed last.
    rig::FakeViewInterface vi;
    kit::ContainerViewMan viewMan{&vi};
    AM_View_Pane* root = nullptr;

    void SetUp() override
    {
        // The interface needs the finished view manager to build itself, and the root pane is made
        // after that. Tests add their controls only once both exist.
        vi.build(&viewMan);
        root = viewMan.makeRoot(400, 300);
    }
    template <class T> T* add(const char* type, const AM_Rect& b) { return viewMan.add<T>(type, root, b); }

    // A right click at the point; true when a menu of the control opened.
    bool open(AM_ViewControl* control, const AM_Point& at)
    {
        // Goes through the view manager's mouse handling and not straight to the control, so the
        // point has to lie on the control in window coordinates. Checking the owner rules out a
        // menu opened by the pane behind it.
        viewMan.handleMouseDown(at, AM_Input_Secondary);
        return viewMan.isMenuShown() && viewMan.getMenuOwner() == control;
    }
    // The item reached through the submenus named by the path; -1 when there is none.
    int find(std::initializer_list<const char*> path) const
    {
        const AM_Menu& menu = viewMan.getMenu();
        // The menu is one flat list in which an item's flags hold the number of the submenu it
        // belongs to; 0 is the top level.
        int submenu = 0;
        int index = -1;
        for (const char* text : path)
        {
            // Reset for each part of the path, so a failed search cannot return the index found
            // for the part before it.
            index = -1;
            // Items are numbered from 1, which leaves 0 free to mean no choice. The search ends at
            // the first item with the text.
            for (int i = 1; i <= menu.getItemCount() && index < 0; ++i)
            {
                const AM_MenuItem* item = menu.getItem(i);
                // The submenu has to match as well as the text, since the same text may occur in
                // several submenus. The text is tested for null before a string is made from it,
                // as std::string cannot be built from null.
                if (static_cast<int>(item->flags & AM_MenuItem_SubmenuMask) == submenu && item->text &&
                    std::string(item->text) == text)
                    index = i;
            }
            if (index < 0)
                return -1;
            // An item that opens a submenu keeps that submenu's number in its command. For
            // {"Blendmode", "multiply"} the first round finds "Blendmode" at the top level, and
            // the second looks for "multiply" only under the number stored there.
            if (menu.getItem(index)->flags & AM_MenuItem_OpensSubmenu)
                submenu = menu.getItem(index)->command;
        }
        return index;
    }
    bool checked(std::initializer_list<const char*> path) const
    {
        // A missing item counts as unchecked, so an EXPECT_FALSE on this function does not show
        // that the item exists.
        const int index = find(path);
        return index > 0 && (viewMan.getMenu().getItem(index)->flags & AM_MenuItem_Checked);
    }
    // Opens the control's menu and picks the item of the path; false when either is missing.
    bool pick(AM_ViewControl* control, const AM_Point& at, std::initializer_list<const char*> path)
    {
        if (!open(control, at))
            return false;
        // Searched only after the menu is open, because the indexes belong to the menu just built
        // and may differ the next time.
        const int index = find(path);
        if (index <= 0)
            return false;
        viewMan.pickMenuItem(index);
        return true;
    }
    // The items of one submenu, in order.
    int countIn(std::initializer_list<const char*> path) const
    {
        const int index = find(path);
        if (index <= 0)
            return -1;
        // The path has to name an item that opens a submenu. For an ordinary item the command
        // would be taken for a submenu number and the count would mean nothing.
        const int submenu = viewMan.getMenu().getItem(index)->command;
        int n = 0;
        // Adds 1 for each item whose submenu number matches. Items of submenus nested deeper carry
        // another number and are not counted.
        for (int i = 1; i <= viewMan.getMenu().getItemCount(); ++i)
            n += static_cast<int>(viewMan.getMenu().getItem(i)->flags & AM_MenuItem_SubmenuMask) == submenu;
        return n;
    }
    static std::string script(AM_ViewControl* control)
    {
        rig::ScriptCapture capture;
        control->writeControl(capture.get());
        return capture.text();
    }
};

TEST_F(ControlMenusTest, GraphicControlMenuChoosesWheelParameterBlendModeAndScaleAlgorithm)
{
    auto* control = add<AM_ViewGraphicControl>("GraphicControl", {10, 10, 100, 100});
    const AM_Point at{50, 50};
    ASSERT_TRUE(open(control, at));
    EXPECT_EQ(viewMan.getMenu().getMenuId(), 0);
    // The command packs two numbers, 50 in the upper 16 bits and 5 in the lower ones: 50 * 65536 +
    // 5 = 3276805.
    EXPECT_EQ(viewMan.getMenu().getItem(1)->command, static_cast<int32_t>((50u << 16) | 5u));
    EXPECT_TRUE(checked({"scale"}));
    EXPECT_TRUE(checked({"Blendmode", "normal"}));
    EXPECT_TRUE(checked({"Scale Algorithm", "Cubic"}));
    // Compared with the enum counts, so a mode added without a menu item is noticed.
    EXPECT_EQ(countIn({"Blendmode"}), AM_BlendModeCount);
    EXPECT_EQ(countIn({"Scale Algorithm"}), AM_ScaleAlgorithmCount);

    ASSERT_TRUE(pick(control, at, {"WorleyZoom"}));
    EXPECT_EQ(control->getWheelParameter(), AM_ViewGraphicControl::kWorleyZoom);
    // Turning the wheel after the pick shows that the choice really redirects the wheel and does
    // not only move the check mark.
    control->mouseWheel(at, 1.0f, 0);
    EXPECT_EQ(control->getWheelValue(AM_ViewGraphicControl::kWorleyZoom), 2.0f);

    ASSERT_TRUE(pick(control, at, {"Blendmode", "multiply"}));
    EXPECT_EQ(control->getBlendMode(), AM_Blend_Multiply);
    EXPECT_NE(script(control).find("name='blendMode' id='0' value='multiply'"), std::string::npos);

    ASSERT_TRUE(pick(control, at, {"Scale Algorithm", "Mitchell 2pass"}));
    EXPECT_EQ(control->getScaleAlgorithm(), AM_Scale_Mitchell2Pass);

    // The check marks are set while a menu is built, so the menu has to be opened again to see the
    // new choices.
    ASSERT_TRUE(open(control, at));
    EXPECT_TRUE(checked({"WorleyZoom"}));
    EXPECT_FALSE(checked({"scale"}));
    EXPECT_TRUE(checked({"Blendmode", "multiply"}));
    EXPECT_FALSE(checked({"Blendmode", "normal"}));
    EXPECT_TRUE(checked({"Scale Algorithm", "Mitchell 2pass"}));
    EXPECT_FALSE(checked({"Scale Algorithm", "Cubic"}));

    // A left click opens nothing.
    viewMan.pickMenuItem(0);
    // Picking item 0 has just closed the menu without a choice. Otherwise the menu left open by
    // the checks above could be mistaken for one opened by this click.
    viewMan.handleMouseDown(at, 0);
    EXPECT_FALSE(viewMan.isMenuShown());
}

// A design-menu flag: its item text and how the control shows it.
struct Toggle
{
    const char* text;
    // A std::function lets getters of different control classes share one table behind the common
    // base class.
    std::function<bool(AM_ViewControl*)> isOn;
};

TEST_F(ControlMenusTest, MeterAndLabelDesignTogglesFlipAndShowTheirCheck)
{
    auto* meter = add<AM_View_Meter>("Meter", {10, 10, 100, 16});
    auto* label = add<AM_View_Label>("Label", {10, 50, 100, 16});
    viewMan.setEditMode(true);
    // The cast is unchecked, so a row of the table must pair a control with a getter of its own
    // class. The rows' lambdas hold these two helpers by reference, which works because the table
    // is used only within this test.
    auto asMeter = [](AM_ViewControl* c) { return static_cast<AM_View_Meter*>(c); };
    auto asLabel = [](AM_ViewControl* c) { return static_cast<AM_View_Label*>(c); };
    const struct
    {
        AM_ViewControl* control;
        AM_Point at;
        Toggle toggle;
    } cases[] = {
        {meter, {50, 18}, {"vertical", [&](AM_ViewControl* c) { return asMeter(c)->isVertical(); }}},
        {meter, {50, 18}, {"ModuleUpdate", [&](AM_ViewControl* c) { return asMeter(c)->hasModuleUpdate(); }}},
        {meter, {50, 18}, {"Dimming", [&](AM_ViewControl* c) { return asMeter(c)->isDimming(); }}},
        {meter, {50, 18}, {"RunningLight", [&](AM_ViewControl* c) { return asMeter(c)->isRunningLight(); }}},
        {label, {50, 58}, {"parentClickThrough", [&](AM_ViewControl* c) { return asLabel(c)->isForwarding(); }}},
        {label, {50, 58}, {"metaDisplay", [&](AM_ViewControl* c) { return asLabel(c)->isMetaDisplay(); }}},
        {label, {50, 58}, {"hasShadow", [&](AM_ViewControl* c) { return asLabel(c)->hasShadowText(); }}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.toggle.text);
        ASSERT_TRUE(open(c.control, c.at));
        // In edit mode the same right click brings up the design menu, whose first item shows the
        // control's name.
        EXPECT_EQ(viewMan.getMenu().getMenuId(), kDesignMenu);
        EXPECT_STREQ(viewMan.getMenu().getItem(1)->text, c.control->getName());
        // The control's own items follow the control base's.
        EXPECT_GT(find({c.toggle.text}), find({"Rename Control"}));
        EXPECT_FALSE(checked({c.toggle.text}));
        // Picks from the menu opened at the top of the loop, which is still showing.
        viewMan.pickMenuItem(find({c.toggle.text}));
        EXPECT_TRUE(c.toggle.isOn(c.control));
        ASSERT_TRUE(open(c.control, c.at));
        EXPECT_TRUE(checked({c.toggle.text}));
        viewMan.pickMenuItem(find({c.toggle.text}));
        // The second pick turns the flag off again, so the next row on the same control starts
        // from the state the fixture gave it.
        EXPECT_FALSE(c.toggle.isOn(c.control));
    }
}

TEST_F(ControlMenusTest, LabelAlignmentItemsSetTheAlignmentAndCheckOnlyIt)
{
    auto* label = add<AM_View_Label>("Label", {10, 50, 100, 16});
    viewMan.setEditMode(true);
    const AM_Point at{50, 58};
    // Right, left, center: the order makes each pick after the first a real change of the
    // alignment.
    const struct
    {
        const char* text;
        int alignment;
    } cases[] = {{"align right", 2}, {"align left", 0}, {"align center", 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(pick(label, at, {c.text}));
        EXPECT_EQ(label->getAlignment(), c.alignment);
        ASSERT_TRUE(open(label, at));
        // Goes through all three items after each pick. The chosen one must be checked and the
        // other two must have lost their mark, as these items exclude each other.
        for (const auto& other : cases)
            EXPECT_EQ(checked({other.text}), other.alignment == c.alignment) << other.text;
        viewMan.pickMenuItem(0);
    }
}

TEST_F(ControlMenusTest, ButtonDesignMenuSetsPushOnlyClientPaneAndAction)
{
    auto* drawer = add<AM_View_Pane>("Pane", {200, 100, 100, 100});
    // The pane appears in "Attach Pane" under this name, so it has to be set before the menu is
    // opened.
    drawer->setName("Drawer");
    auto* button = add<AM_View_Button>("Button On-Off", {10, 10, 40, 20});
    auto* radio = add<AM_View_Radio>("Radio/Buttongroup", {10, 150, 30, 100});
    viewMan.setEditMode(true);
    const AM_Point at{20, 20};

    ASSERT_TRUE(open(button, at));
    EXPECT_STREQ(viewMan.getMenu().getItem(1)->text, button->getName());
    EXPECT_GT(find({"Push Only"}), find({"Rename Control"}));
    // Both the named pane and the root pane offer themselves, so a button can be attached to the
    // pane it sits in as well.
    EXPECT_GT(find({"Attach Pane", "Drawer"}), 0);
    EXPECT_GT(find({"Attach Pane", "Root"}), 0);
    EXPECT_GT(find({"go website"}), find({"Attach Pane"}));
    viewMan.pickMenuItem(0);

    ASSERT_TRUE(pick(button, at, {"Push Only"}));
    EXPECT_TRUE(button->isPushOnly());
    ASSERT_TRUE(pick(button, at, {"Attach Pane", "Drawer"}));
    EXPECT_EQ(button->getClientPane(), drawer);
    ASSERT_TRUE(pick(button, at, {"prev preset"}));
    // The four letters are packed with the first in the top byte: p, v, p, r are 70, 76, 70, 72 in
    // hex. The script line below therefore holds 70767072.
    EXPECT_EQ(button->getActionCode(), static_cast<uint32_t>(AM_ViewMan::actionCode('p', 'v', 'p', 'r')));
    rig::ScriptCapture written;
    button->writeControl(written.get());
    EXPECT_NE(written.text().find("name='ActionID' id='1' value='70767072'"), std::string::npos);

    ASSERT_TRUE(open(button, at));
    EXPECT_TRUE(checked({"Push Only"}));
    EXPECT_TRUE(checked({"Attach Pane", "Drawer"}));
    EXPECT_FALSE(checked({"Attach Pane", "Root"}));
    EXPECT_TRUE(checked({"prev preset"}));
    EXPECT_FALSE(checked({"next preset"}));
    viewMan.pickMenuItem(0);

    // The radio group's design menu: its name, then the control base's items, nothing of its own.
    ASSERT_TRUE(open(radio, {20, 160}));
    // The point (20, 160) lies in the radio group, whose bounds start at (10, 150), and away from
    // the button.
    EXPECT_EQ(viewMan.getMenu().getMenuId(), kDesignMenu);
    EXPECT_STREQ(viewMan.getMenu().getItem(1)->text, radio->getName());
    // Item 1 is the name, so the base's items have to come after it.
    EXPECT_GT(find({"Rename Control"}), 1);
}

// The preset saver's design menu: after the base items a separator and "Attach Pane", where every container offers
// itself (one with a single layer too), the current client pane checked; a pick attaches that pane.
TEST_F(ControlMenusTest, PresetSaverAttachPaneListsTheContainersAndSetsTheClientPane)
{
    auto* panel = add<AM_View_Pane>("Pane", {200, 100, 100, 100});
    panel->setName("Panel");
    auto* pages = add<AM_View_Pane>("Pane", {200, 0, 100, 80});
    pages->setName("Pages");
    // Two named layers set this pane apart from the other one, so the list is tested with both
    // kinds of container.
    pages->setProperty("layer", 0, "One");
    pages->setProperty("layer", 1, "Two");
    auto* saver = add<AM_View_PresetSaver>("PresetSaver", {10, 10, 40, 12});
    viewMan.setEditMode(true);
    const AM_Point at{20, 14};

    ASSERT_TRUE(open(saver, at));
    const AM_Menu& menu = viewMan.getMenu();
    EXPECT_EQ(menu.getMenuId(), kDesignMenu);
    EXPECT_STREQ(menu.getItem(1)->text, saver->getName());
    const int attach = find({"Attach Pane"});
    ASSERT_GT(attach, find({"Rename Control"}));
    // The separator has to be the item directly before "Attach Pane", since the test looks at the
    // index just below it.
    EXPECT_TRUE(menu.getItem(attach - 1)->flags & AM_MenuItem_Separator);
    // Root, Panel and Pages, and nothing else. The saver is a control too, but it must not turn up
    // in its own list.
    EXPECT_EQ(countIn({"Attach Pane"}), 3);
    for (const char* pane : {"Root", "Panel", "Pages"})
    {
        SCOPED_TRACE(pane);
        EXPECT_GT(find({"Attach Pane", pane}), attach);
        EXPECT_FALSE(checked({"Attach Pane", pane}));
    }
    EXPECT_LT(find({"Attach Pane", saver->getName()}), 0) << "only containers offer themselves";
    viewMan.pickMenuItem(0);
    // Opening the menu and closing it with 0 must not attach a pane.
    EXPECT_EQ(saver->getClientPane(), nullptr);

    ASSERT_TRUE(pick(saver, at, {"Attach Pane", "Panel"}));
    EXPECT_EQ(saver->getClientPane(), panel);
    ASSERT_TRUE(open(saver, at));
    EXPECT_TRUE(checked({"Attach Pane", "Panel"}));
    EXPECT_FALSE(checked({"Attach Pane", "Pages"}));
    viewMan.pickMenuItem(0);
    rig::ScriptCapture written;
    saver->writeProperties(written.get());
    EXPECT_NE(written.text().find("name='clientpane' id='1' value='Panel'"), std::string::npos);

    ASSERT_TRUE(pick(saver, at, {"Attach Pane", "Pages"}));
    // A second pick replaces the first pane; there is one client pane at a time.
    EXPECT_EQ(saver->getClientPane(), pages);
    // A pick that no longer names an offered item keeps the pane.
    EXPECT_TRUE(saver->handleMenuCommand(at, kDesignMenu, 999, 16));
    // Command 999 fits none of the three offered panes. The call still reports the command as
    // handled, but Pages stays attached instead of being replaced or cleared.
    EXPECT_EQ(saver->getClientPane(), pages);
}

TEST_F(ControlMenusTest, SnapshotDialMenuAddsRemovesAndAliasesParameters)
{
    vi.params[7].flags |= 0x100; // "Bank Two" is not offered
    // Fills the list up to 45 parameters. Starting at 9 relies on the interface having built the
    // numbers 0 to 8, so that a parameter's number and its place in the list agree.
    for (int i = 9; i < 45; ++i)
        vi.params.push_back(rig::parameter(i, "X", ("Extra " + std::to_string(i)).c_str(), k_continuous, 0, 1, 1));
    // The values are stored apart from the parameters, so they have to grow with the list or the
    // added parameters would have none.
    vi.values.assign(vi.params.size(), 0.0f);
    auto* dial = add<AM_View_SnapshotDial>("SnapshotDial", {10, 10, 129, 129});
    viewMan.setEditMode(true);
    const AM_Point at{70, 70};

    ASSERT_TRUE(open(dial, at));
    EXPECT_EQ(countIn({"add SnapShotParam", "Main Module"}), 5);
    // The flag set above hides "Bank Two" from the add menu, while its neighbour "Bank Three" is
    // still offered. The hidden one is absent and not just disabled.
    EXPECT_EQ(find({"add SnapShotParam", "Bank Module", "Bank Two"}), -1);
    EXPECT_GT(find({"add SnapShotParam", "Bank Module", "Bank Three"}), 0);
    // Nothing to remove or alias yet.
    EXPECT_EQ(find({"remove SnapShotParam"}), -1);
    EXPECT_EQ(find({"set AliasParam"}), -1);
    viewMan.pickMenuItem(0);

    ASSERT_TRUE(pick(dial, at, {"add SnapShotParam", "Main Module", "Main Gain"}));
    ASSERT_TRUE(pick(dial, at, {"add SnapShotParam", "Bank Module", "Bank Zero"}));
    ASSERT_EQ(dial->getParameterCount(), 2);
    // The entries keep the order in which they were picked and store parameter numbers: Main Gain
    // is 0 and Bank Zero is 5.
    EXPECT_EQ(dial->getSnapshotParameter(0), 0);
    EXPECT_EQ(dial->getSnapshotParameter(1), 5);
    // -1 stands for an entry without an alias.
    EXPECT_EQ(dial->getAliasParameter(1), -1);

    // The alias choices: the entry's parameter and the ones after it, 32 in all.
    ASSERT_TRUE(open(dial, at));
    // Bank Zero is parameter 5, so 32 choices run from 5 to 36, and "Extra 37" is the first one
    // left out. By that count "Bank Two" is among the choices here, although the add menu hides
    // it.
    EXPECT_EQ(countIn({"set AliasParam", "Bank Zero"}), 32);
    EXPECT_GT(find({"set AliasParam", "Bank Zero", "Extra 36"}), 0);
    EXPECT_EQ(find({"set AliasParam", "Bank Zero", "Extra 37"}), -1);
    EXPECT_EQ(countIn({"set AliasParam", "Main Gain"}), 32);
    viewMan.pickMenuItem(find({"set AliasParam", "Bank Zero", "Bank One"}));
    EXPECT_EQ(dial->getAliasParameter(1), 6);
    // The alias belongs to one entry. Setting it for Bank Zero must leave Main Gain's alone.
    EXPECT_EQ(dial->getAliasParameter(0), -1);

    ASSERT_TRUE(open(dial, at));
    EXPECT_TRUE(checked({"set AliasParam", "Bank Zero", "Bank One"}));
    // Main Gain's choices run from 0 to 31 and so include Bank One as well, but only the submenu
    // of the entry that has the alias may show the check.
    EXPECT_FALSE(checked({"set AliasParam", "Main Gain", "Bank One"}));

    // Removing the first entry moves the last into its place, alias and all.
    viewMan.pickMenuItem(find({"remove SnapShotParam", "Main Gain"}));
    // Bank Zero moves from place 1 to place 0. Its parameter 5 and alias 6 have to move together,
    // or the entry would end up with the alias of the removed one.
    ASSERT_EQ(dial->getParameterCount(), 1);
    EXPECT_EQ(dial->getSnapshotParameter(0), 5);
    EXPECT_EQ(dial->getAliasParameter(0), 6);
    // The script line has the id 0, the entry's new place, so the move also shows in what is
    // written out.
    EXPECT_NE(script(dial).find("name='s_offset' id='0' value='Bank:B1'"), std::string::npos);
}

} // namespace
