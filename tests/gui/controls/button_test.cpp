// The on/off button: toggling between minimum and the on value, push-only presses, master and slave groups,
// cloning, client panes, actions and MIDI learn, and its script properties.

#include "gui/controls/AM_View_Button.h"

#include "gui/AM_ViewMan.h"
#include "gui/control_test_rig.h"
#include "switch_test_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct ButtonTest : ::testing::Test
{
    rig::Editor editor;
    RecordingSwitchServices services;
    AM_Colour background{nullptr, "background", 0x101010ffu};
    AM_Colour hilite{nullptr, "hilite", 0xf0f0f0ffu};
    AM_Colour text{nullptr, "text", 0x202020ffu};
    AM_Colour textHilite{nullptr, "textHilite", 0xe0e0e0ffu};
    AM_Colour border{nullptr, "border", 0x303030ffu};

    // A button with all colours set, on the integer parameter "Mode" (0 .. 3) when bound.
    std::unique_ptr<AM_View_Button> make(bool bound = true, float onValue = 2.0f)
    {
        auto button = editor.make<AM_View_Button>(AM_Rect{10, 20, 26, 12});
        button->setColour(&background, 0);
        button->setColour(&border, 1);
        button->setColour(&text, 2);
        button->setColour(&hilite, 3);
        button->setColour(&textHilite, 4);
        if (bound)
            button->connectPort(0, editor.viewInterface.record(1));
        button->setOnValue(onValue);
        return button;
    }
    static std::unique_ptr<SwitchContext> drawn(AM_View_Button& button)
    {
        auto context = std::make_unique<SwitchContext>();
        button.draw(context.get());
        return context;
    }
    float modeValue() const { return editor.viewInterface.values[1]; }
};

TEST_F(ButtonTest, ClickTogglesBetweenMinimumAndOnValue)
{
    auto button = make();
    auto off = drawn(*button);
    ASSERT_EQ(off->texts.size(), 1u);
    EXPECT_EQ(off->texts[0].text, "Off");
    EXPECT_FLOAT_EQ(off->texts[0].rect.y, 18.0f); // top moved by the vertical offset -2
    EXPECT_FLOAT_EQ(off->fontSize, 9.0f);
    ASSERT_EQ(off->fills().size(), 1u);
    EXPECT_FLOAT_EQ(off->fills()[0].red, background.getRed());

    EXPECT_FALSE(button->mouseDown({15, 25}, 0)); // a toggle is not tracked
    EXPECT_FLOAT_EQ(modeValue(), 2.0f);
    auto on = drawn(*button);
    EXPECT_EQ(on->texts[0].text, "On");
    EXPECT_FLOAT_EQ(on->texts[0].red, textHilite.getRed());
    EXPECT_FLOAT_EQ(on->fills()[0].red, hilite.getRed());
    // Border frame: moved by half a pixel, shrunk by one.
    ASSERT_EQ(on->calls.size(), 2u);
    EXPECT_TRUE(sameRect(on->calls[1].rect, {10.5f, 20.5f, 25, 11}));

    button->mouseDown({15, 25}, 0);
    EXPECT_FLOAT_EQ(modeValue(), 0.0f);
    EXPECT_EQ(drawn(*button)->texts[0].text, "Off");

    // A value other than the on value counts as off: the next click switches on.
    const float three = 3.0f;
    button->setParameterValue(0, &three);
    EXPECT_EQ(drawn(*button)->texts[0].text, "Off");
    button->mouseDown({15, 25}, 0);
    EXPECT_FLOAT_EQ(modeValue(), 2.0f);
}

TEST_F(ButtonTest, ConnectingCopiesTheParameterRange)
{
    editor.viewInterface.record(1)->minValue = 1.0f;
    auto button = make();
    button->mouseDown({}, 0);
    button->mouseDown({}, 0); // back to the parameter's minimum, not 0
    EXPECT_FLOAT_EQ(modeValue(), 1.0f);
}

TEST_F(ButtonTest, PushOnlySendsOnValueOnPressAndMinimumOnRelease)
{
    auto button = make();
    button->setPushOnly(true);
    EXPECT_TRUE(button->mouseDown({}, 0));
    EXPECT_FLOAT_EQ(modeValue(), 2.0f);
    button->mouseUp({}, 0);
    EXPECT_FLOAT_EQ(modeValue(), 0.0f);

    editor.viewInterface.sent.clear();
    button->mouseDoubleClick({}, 0); // a second press that also gets its release
    ASSERT_EQ(editor.viewInterface.sent.size(), 2u);
    EXPECT_FLOAT_EQ(editor.viewInterface.sent[0].second, 2.0f);
    EXPECT_FLOAT_EQ(editor.viewInterface.sent[1].second, 0.0f);

    // A plain button ignores the release.
    button->setPushOnly(false);
    button->mouseDown({}, 0);
    button->mouseUp({}, 0);
    EXPECT_FLOAT_EQ(modeValue(), 2.0f);
}

TEST_F(ButtonTest, SlaveClickSetsTheGroupValueAndOnlyThatSlaveShowsOn)
{
    auto master = make();
    master->setIsMaster(true);
    std::unique_ptr<AM_View_Button> slaves[3];
    for (int i = 0; i < 3; ++i)
    {
        slaves[i] = make(false, static_cast<float>(i));
        slaves[i]->setMaster(master.get());
    }
    EXPECT_FALSE(slaves[2]->mouseDown({}, 0));
    EXPECT_FLOAT_EQ(modeValue(), 2.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(slaves[i]->getCurrentValue(), 2.0f) << i; // every slave heard the master
        EXPECT_EQ(drawn(*slaves[i])->texts[0].text, i == 2 ? "On" : "Off") << i;
    }
    // A value from the engine reaches the slaves through the master.
    const float one = 1.0f;
    editor.viewInterface.setParameter(1, &one);
    EXPECT_EQ(drawn(*slaves[1])->texts[0].text, "On");
    EXPECT_EQ(drawn(*slaves[2])->texts[0].text, "Off");
    // Messages from a button that is not the master are ignored.
    const float zero = 0.0f;
    slaves[0]->setIsMaster(true);
    slaves[0]->setParameterValue(0, &zero);
    EXPECT_FLOAT_EQ(slaves[1]->getCurrentValue(), 1.0f);
}

TEST_F(ButtonTest, CloneOfMasterBecomesItsSlave)
{
    auto master = make();
    master->setIsMaster(true);
    master->setOnText("Go");
    master->setPushOnly(true);
    std::unique_ptr<AM_ViewControl> copy(master->clone(false, nullptr, 5, 0));
    auto* slave = dynamic_cast<AM_View_Button*>(copy.get());
    ASSERT_NE(slave, nullptr);
    EXPECT_FALSE(slave->isMaster());
    EXPECT_EQ(slave->getMaster(), master.get());
    EXPECT_STREQ(slave->getOnText(), "Go");
    EXPECT_TRUE(slave->isPushOnly());
    EXPECT_FLOAT_EQ(slave->getBounds().x, 15.0f);

    auto plain = make();
    std::unique_ptr<AM_ViewControl> plainCopy(plain->clone(false, nullptr, 0, 0));
    EXPECT_EQ(static_cast<AM_View_Button*>(plainCopy.get())->getMaster(), nullptr);
}

TEST_F(ButtonTest, ClientPaneFollowsTheButtonWithoutAParameter)
{
    auto pane = editor.make(AM_Rect{0, 100, 50, 50});
    auto button = make(false, 1.0f);
    button->setClientPane(pane.get());
    EXPECT_TRUE(editor.host.wasDirty(pane->getBounds()));
    EXPECT_EQ(drawn(*button)->texts[0].text, "On"); // the pane is visible
    button->mouseDown({}, 0);
    EXPECT_FALSE(pane->isVisible(true));
    EXPECT_EQ(drawn(*button)->texts[0].text, "Off");
    button->mouseDown({}, 0);
    EXPECT_TRUE(pane->isVisible(true));
    EXPECT_EQ(drawn(*button)->texts[0].text, "On");

    // A deleted pane leaves no dangling link.
    button->receiveMessage(pane.get(), AM_Message_ControlDeleted, 0, nullptr);
    EXPECT_EQ(button->getClientPane(), nullptr);
    button->mouseDown({}, 0);
}

TEST_F(ButtonTest, ActionCodesDecideTrackingAndWhatRuns)
{
    const uint32_t other = AM_FourCC('s', 'a', 'v', 'e');
    struct Case
    {
        uint32_t code;
        bool pushOnly;
        bool tracked;
        const char* action; // expected performAction text, or null for none
        int linkMenus;
    };
    const Case cases[] = {
        {0, false, false, nullptr, 0},
        {0, true, true, nullptr, 0},
        {other, false, false, "<null>", 0},
        {other, true, true, "<null>", 0},
        {AM_View_Button::kActionLink, true, false, "On", 0},
        {AM_View_Button::kActionWeb, true, false, nullptr, 1},
    };
    for (const Case& c : cases)
    {
        services.actions.clear();
        services.linkMenus = 0;
        auto button = make();
        button->setActionCode(c.code);
        button->setPushOnly(c.pushOnly);
        EXPECT_EQ(button->mouseDown({}, 0), c.tracked) << c.code;
        if (c.action)
        {
            ASSERT_EQ(services.actions.size(), 1u) << c.code;
            EXPECT_EQ(services.actions[0].first, c.code == other ? other : AM_View_Button::kActionLink);
            EXPECT_EQ(services.actions[0].second, c.action);
        }
        else
            EXPECT_TRUE(services.actions.empty()) << c.code;
        EXPECT_EQ(services.linkMenus, c.linkMenus);
        EXPECT_FLOAT_EQ(modeValue(), 2.0f) << "the value still toggles";
        const float zero = 0.0f;
        editor.viewInterface.setParameter(1, &zero);
    }
}

TEST_F(ButtonTest, RightClickAndMenuCommandsDriveMidiLearn)
{
    auto unbound = make(false);
    unbound->mouseDown({}, AM_Input_Secondary);
    EXPECT_EQ(services.learnMenus, 0);
    EXPECT_FLOAT_EQ(unbound->getCurrentValue(), 0.0f) << "a right click does not toggle";

    auto button = make();
    EXPECT_FALSE(button->mouseDown({}, AM_Input_Secondary));
    EXPECT_EQ(services.learnMenus, 1);
    EXPECT_TRUE(editor.viewInterface.sent.empty());

    button->handleMenuCommand({}, 0, 0, (200u << 16) + 5);
    button->handleMenuCommand({}, 0, 1, (201u << 16) + 5);
    button->handleMenuCommand({}, 0, -1, (200u << 16) + 5); // no selected item
    EXPECT_EQ(services.learnStarted, std::vector<int>{1});
    EXPECT_EQ(services.learnStopped, std::vector<int>{1});

    // The '_web' menu: a name that is a web address is the link, else the default web action.
    button->handleMenuCommand({}, 0, 0, (616u << 16) + 5);
    EXPECT_EQ(services.defaultWeb, 1);
    button->setName("https://example.org");
    button->handleMenuCommand({}, 0, 0, (616u << 16) + 5);
    ASSERT_EQ(services.actions.size(), 1u);
    EXPECT_EQ(services.actions[0].second, "https://example.org");
    button->handleMenuCommand({}, 0, 0, (621u << 16) + 5);
    EXPECT_EQ(services.supportFolder, 1);

    // Design menu: push only toggles, action codes and panes come from the item's data.
    button->handleMenuCommand({}, AM_View_Button::kDesignMenu, 0, (100u << 16) + 5);
    EXPECT_TRUE(button->isPushOnly());
    AM_ViewMan::ActionRecord action{static_cast<int32_t>(AM_FourCC('a', 'b', 'c', 'd')), "abcd"};
    services.itemData = &action; // the editor's action items carry their record
    button->handleMenuCommand({}, AM_View_Button::kDesignMenu, 3, (1u << 16) + 5);
    EXPECT_EQ(button->getActionCode(), AM_FourCC('a', 'b', 'c', 'd'));
    auto pane = editor.make(AM_Rect{0, 0, 5, 5});
    services.itemData = pane.get();
    button->handleMenuCommand({}, AM_View_Button::kDesignMenu, 0, 16);
    EXPECT_EQ(button->getClientPane(), pane.get());
}

TEST_F(ButtonTest, ScriptPropertiesRoundTripAndUnknownLinksStayEmpty)
{
    // Links resolve by name from the root pane down; the root owns its children.
    auto root = editor.make(AM_Rect{0, 0, 200, 200});
    root->setName("Root");
    auto* pane = new rig::TestControl(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    pane->setName("Pane A");
    auto* master = new AM_View_Button(editor.viewMan(), AM_Rect{0, 0, 26, 12});
    master->setName("Boss");
    root->appendChild(pane);
    root->appendChild(master);
    editor.host.root = root.get();

    auto button = make();
    button->setName("Btn");
    button->setProperty("clientpane", 1, "Pane A");
    button->setProperty("master", 1, "Boss");
    button->setProperty("ActionID", 1, "5F6C6E6B");
    button->setProperty("PushOnly", 1, "Yes");
    EXPECT_EQ(button->getClientPane(), pane);
    EXPECT_EQ(button->getMaster(), master);
    EXPECT_EQ(button->getActionCode(), AM_View_Button::kActionLink);
    EXPECT_TRUE(button->isPushOnly());

    // Its own settings follow its CONTROL line; the controls it names come after every control.
    rig::ScriptCapture script;
    button->writeControl(script.get());
    button->writeProperties(script.get());
    const std::string written = script.text();
    for (const char* line : {"\nPROPERTY control='Btn' name='clientpane' id='1' value='Pane A'",
                             "\nPROPERTY control='Btn' name='master' id='1' value='Boss'",
                             "\nPROPERTY control='Btn' name='ActionID' id='1' value='5F6C6E6B'",
                             "\nPROPERTY control='Btn' name='PushOnly' id='1' value='Yes'"})
        EXPECT_NE(written.find(line), std::string::npos) << line;

    // Unknown names, a master that is no button and other PushOnly texts.
    auto fresh = make();
    fresh->setProperty("clientpane", 1, "Nowhere");
    fresh->setProperty("master", 1, "Pane A");
    fresh->setProperty("ActionID", 1, "zz");
    fresh->setProperty("PushOnly", 1, "yes");
    EXPECT_EQ(fresh->getClientPane(), nullptr);
    EXPECT_EQ(fresh->getMaster(), nullptr);
    EXPECT_EQ(fresh->getActionCode(), 0u);
    EXPECT_FALSE(fresh->isPushOnly());
    rig::ScriptCapture empty;
    fresh->writeControl(empty.get());
    fresh->writeProperties(empty.get());
    for (const char* name : {"'clientpane'", "'master'", "'ActionID'", "'PushOnly'"})
        EXPECT_EQ(empty.text().find(name), std::string::npos) << empty.text();

    // The on value's range follows the master for a slave.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    ASSERT_EQ(button->describeProperties(entries), 2);
    EXPECT_STREQ(entries[1].name, "onValue");
    master->connectPort(0, editor.viewInterface.record(1));
    button->describeProperties(entries);
    EXPECT_FLOAT_EQ(entries[1].maximum, 3.0f);
}

} // namespace
