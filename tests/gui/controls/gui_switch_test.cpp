// The GUI switch: its look menu (themes, "make default", the seven sizes with window sizes), and how a choice
// reaches the engine's GUI parameters and the editor; wheel, design-menu commands and drawing.

#include "gui/controls/AM_View_GSwitch.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Drives the switch between two fakes: LookViewInterface takes the parameter values and theme
// texts it sends, and FakeLook answers its requests for theme names, the scale and menus. A press
// goes from mouseDown to FakeLook's showMenu, which can feed the chosen item's command straight
// back into handleMenuCommand; other tests call handleMenuCommand directly. The tests then read
// what both fakes recorded. The services are set for the class, not for one switch, so the fixture
// installs them before a test makes a switch and clears them afterwards.
constexpr int kGFile = 9;
constexpr int kGScale = 10;

// Adds the "PCore" module with the two GUI parameters; text blocks sent to GFile are kept as strings.
class LookViewInterface : public rig::FakeViewInterface
{
public:
    std::vector<std::string> files;

    LookViewInterface()
    {
        addModule("PCore", "Plugin Core");
        // Pushed in the order of their numbers, 9 then 10, which setParameter and the tests use to
        // tell the two apart.
        params.push_back(rig::parameter(kGFile, "GFile", "GUI File", AM_ParamType_TextBlock, 0.0f, 32.0f, 2));
        params.push_back(rig::parameter(kGScale, "GScale", "GUI Scale", k_integer, -3.0f, 3.0f, 2));
        // Done after both pushes, so that the new parameters have values too; it also sets all the
        // others to 0.
        values.assign(params.size(), 0.0f);
    }
    void setParameter(int index, const float* value) override
    {
        if (index == kGFile)
        {
            // The theme name arrives as raw bytes behind the float pointer. Reading stops at 32,
            // the block's size, so an unterminated text would come out 32 characters long and fail
            // the long-name test, which expects 31.
            const char* text = reinterpret_cast<const char*>(value);
            files.emplace_back(text, strnlen(text, 32));
            // Texts end here and are not passed to the base class, so engine.sent can be checked
            // for scale values alone.
            return;
        }
        rig::FakeViewInterface::setParameter(index, value);
    }
};

// Records requests without acting on them: setGuiScale leaves scale as it was, so a test that
// wants another size checked in the menu must set scale itself.
class FakeLook : public AM_GSwitchServices
{
public:
    std::vector<std::string> themes;
    float scale = 1.0f;
    std::vector<float> scalesSet;
    std::vector<int> switches;
    int defaults = 0;
    std::vector<AM_GSwitchMenuItem> shown;
    int shownMenu = -1;
    int choose = -1; // item of the shown menu to choose

    const char* getThemeName(int theme) override
    {
        // A number outside the list gives null, which is how a caller learns that there is no such
        // theme.
        return theme >= 0 && theme < static_cast<int>(themes.size()) ? themes[static_cast<size_t>(theme)].c_str()
                                                                       : nullptr;
    }
    float getGuiScale() override { return scale; }
    void setGuiScale(float s) override { scalesSet.push_back(s); }
    void makeDefault() override { ++defaults; }
    void scheduleThemeSwitch(int theme) override { switches.push_back(theme); }
    bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId,
                  const std::vector<AM_GSwitchMenuItem>& items) override
    {
        shown = items;
        shownMenu = menuId;
        // A negative choice stands for a menu closed without a pick; any other value must be a
        // valid index into items.
        if (choose < 0)
            return false;
        // The command runs before showMenu returns, so once mouseDown is back a test can check all
        // its effects.
        return control->handleMenuCommand(point, menuId, 1, items[static_cast<size_t>(choose)].command);
    }
};

// Member order matters: root needs the editor's view manager, so editor comes before it, and
// engine comes before editor so that it outlives the host that points to it.
struct GSwitchTest : ::testing::Test
{
    LookViewInterface engine;
    rig::Editor editor;
    FakeLook look;
    rig::Row root{editor.viewMan(), AM_Rect{0, 0, 800, 590}, "root"};

    GSwitchTest()
    {
        editor.host.viewInterface = &engine;
        // The parameter records must exist before make() runs, because the switch binds its ports
        // to them in its constructor.
        engine.build(editor.viewMan());
        editor.host.root = &root;
        AM_View_GSwitch::setServices(&look);
    }
    // Runs while look is still alive, so the class is not left with a pointer to a destroyed
    // object.
    ~GSwitchTest() override { AM_View_GSwitch::setServices(nullptr); }

    std::unique_ptr<AM_View_GSwitch> make() { return editor.make<AM_View_GSwitch>(AM_Rect{10, 10, 16, 16}); }

    static std::vector<std::string> texts(const std::vector<AM_GSwitchMenuItem>& items)
    {
        std::vector<std::string> out;
        for (const AM_GSwitchMenuItem& item : items)
            out.emplace_back(item.text);
        return out;
    }
};

TEST_F(GSwitchTest, ConstructorBindsTheGuiParameters)
{
    auto gswitch = make();
    EXPECT_EQ(gswitch->getParamInfo(AM_View_GSwitch::kPortFile), engine.record(kGFile));
    EXPECT_EQ(gswitch->getParamInfo(AM_View_GSwitch::kPortScale), engine.record(kGScale));
    EXPECT_STREQ(gswitch->getTypeRecord()->name, "GSwitch");
    EXPECT_EQ(gswitch->getTypeRecord()->flags, 0x1100u);
    // Finding the prefix at position 0 checks only how the name starts; what follows it is left
    // open.
    EXPECT_EQ(std::string(gswitch->getName()).rfind("GSwitch ", 0), 0u);
}

TEST_F(GSwitchTest, WithoutThemesTheMenuHoldsTheSevenSizesOfTheRootPane)
{
    auto gswitch = make();
    const std::vector<AM_GSwitchMenuItem> items = gswitch->buildLookMenu();
    EXPECT_EQ(texts(items), (std::vector<std::string>{"cute - 400 x 295", "tiny - 533 x 393", "small - 600 x 442",
                                                      "normal - 800 x 590", "large - 1200 x 885",
                                                      "huge - 1600 x 1180", "cinematic - 2000 x 1475"}));
    for (size_t i = 0; i < items.size(); ++i)
    {
        // The upper 16 bits hold the size number, counted from 1, and the lower 16 the group, 5
        // for sizes. "cute" at index 0 is therefore (1 << 16) + 5.
        EXPECT_EQ(items[i].command, ((i + 1) << 16) + 5u) << i;
        EXPECT_EQ(items[i].checked, i == 3) << i;
    }

    look.scale = 1.5f;
    const std::vector<AM_GSwitchMenuItem> large = gswitch->buildLookMenu();
    EXPECT_TRUE(large[4].checked);
    EXPECT_FALSE(large[3].checked);
}

TEST_F(GSwitchTest, ThemesComeFirstWithMakeDefault)
{
    look.themes = {"Dark", "Light"};
    auto gswitch = make();
    const std::vector<AM_GSwitchMenuItem> items = gswitch->buildLookMenu();
    // Two themes, a separator, "make default", another separator and the seven sizes make 12.
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(texts({items.begin(), items.begin() + 5}),
              (std::vector<std::string>{"Dark", "Light", "-", "make default", "-"}));
    // Theme numbers start at 0, unlike size numbers, so the first theme's command is just its
    // group, 23. "make default" shares that group under number 999.
    EXPECT_EQ(items[0].command, 23u);
    EXPECT_EQ(items[1].command, (1u << 16) + 23u);
    EXPECT_EQ(items[3].command, (999u << 16) + 23u);
    EXPECT_STREQ(items[5].text, "cute - 400 x 295");
}

// With no themes, item 4 is the fifth size, command (5 << 16) + 5. It sends step 1 to the engine
// and scale 1.5 to the services.
TEST_F(GSwitchTest, PressShowsTheMenuAndAChosenSizeRescales)
{
    auto gswitch = make();
    look.choose = 4; // "large"
    EXPECT_TRUE(gswitch->mouseDown({12, 12}, 0));
    EXPECT_EQ(look.shownMenu, 0);
    ASSERT_EQ(engine.sent.size(), 1u);
    EXPECT_EQ(engine.sent[0], std::make_pair(kGScale, 1.0f));
    EXPECT_EQ(look.scalesSet, std::vector<float>{1.5f});

    // Every size sends its step and scale.
    const float steps[] = {-3, -2, -1, 0, 1, 2, 3};
    // Commands count from 1 but both tables from 0, hence i - 1: command 1 gives step -3, command
    // 7 step 3.
    for (uint32_t i = 1; i <= 7; ++i)
    {
        engine.sent.clear();
        EXPECT_TRUE(gswitch->handleMenuCommand({}, 0, 1, (i << 16) + 5));
        ASSERT_EQ(engine.sent.size(), 1u);
        EXPECT_EQ(engine.sent[0].second, steps[i - 1]);
        EXPECT_EQ(look.scalesSet.back(), AM_View_GSwitch::kSizes[i - 1].scale);
    }

    // Size numbers outside the table are not handled.
    engine.sent.clear();
    // These are the number below the first size, the one just after the last, and the largest that
    // 16 bits hold.
    for (uint32_t bad : {0u, 8u, 0xffffu})
        EXPECT_FALSE(gswitch->handleMenuCommand({}, 0, 1, (bad << 16) + 5)) << bad;
    EXPECT_TRUE(engine.sent.empty());
}

TEST_F(GSwitchTest, ThemeChoiceSchedulesTheSwitchAndSendsTheName)
{
    look.themes = {"Dark", "A theme name far longer than the block"};
    auto gswitch = make();

    EXPECT_TRUE(gswitch->handleMenuCommand({}, 0, 1, (0u << 16) + 23));
    EXPECT_EQ(look.switches, std::vector<int>{0});
    EXPECT_EQ(engine.files, std::vector<std::string>{"Dark"});

    // A name longer than the text block is cut, terminated, inside the block.
    EXPECT_TRUE(gswitch->handleMenuCommand({}, 0, 1, (1u << 16) + 23));
    ASSERT_EQ(engine.files.size(), 2u);
    // The name has 38 characters; 31 of them and the terminator fill the 32 bytes.
    EXPECT_EQ(engine.files[1], std::string("A theme name far longer than the block").substr(0, 31));

    // A theme that does not exist is still scheduled (the view manager decides), but no name is sent.
    EXPECT_TRUE(gswitch->handleMenuCommand({}, 0, 1, (7u << 16) + 23));
    EXPECT_EQ(look.switches.back(), 7);
    EXPECT_EQ(engine.files.size(), 2u);

    EXPECT_TRUE(gswitch->handleMenuCommand({}, 0, 1, (999u << 16) + 23));
    EXPECT_EQ(look.defaults, 1);
    // Only the three theme commands were scheduled; "make default" added none.
    EXPECT_EQ(look.switches.size(), 3u);
}

// The menu id decides: the first command would pick "cute" in menu 0, but here it is reported as
// handled and changes nothing.
TEST_F(GSwitchTest, DesignMenuSwallowsItsOwnCommands)
{
    auto gswitch = make();
    EXPECT_TRUE(gswitch->handleMenuCommand({}, AM_View_GSwitch::kDesignMenu, 1, (1u << 16) + 5));
    EXPECT_TRUE(gswitch->handleMenuCommand({}, AM_View_GSwitch::kDesignMenu, 1, (3u << 16) + 16));
    EXPECT_TRUE(engine.sent.empty());
    EXPECT_TRUE(look.scalesSet.empty());
}

TEST_F(GSwitchTest, WheelIsNeitherUsedNorPassedOn)
{
    auto parent = editor.make<rig::WheelParent>(AM_Rect{0, 0, 100, 100});
    AM_View_GSwitch* gswitch = new AM_View_GSwitch(editor.viewMan(), AM_Rect{10, 10, 16, 16});
    parent->addChild(gswitch, 0xffffffffu, false);
    // Without this link the parent's count of 0 would prove nothing about the wheel being held
    // back.
    ASSERT_EQ(gswitch->getParentControl(), parent.get());
    EXPECT_FALSE(gswitch->mouseWheel({12, 12}, 1.0f, 0));
    EXPECT_EQ(parent->wheels, 0);
    EXPECT_TRUE(engine.sent.empty());
}

TEST_F(GSwitchTest, DrawsBackgroundGraphicFillAndInsetFrame)
{
    auto gswitch = make();
    RecordingGraphic graphic(16, 16);
    AM_Colour background{nullptr, "bg", 0x102030ffu};
    AM_Colour border{nullptr, "border", 0xff0000ffu};
    gswitch->setGraphic(&graphic, AM_View_GSwitch::kGraphicBackground);
    gswitch->setColour(&background, AM_View_GSwitch::kColourBackground);
    gswitch->setColour(&border, AM_View_GSwitch::kColourBorder);

    RectContext context;
    gswitch->draw(&context);
    ASSERT_EQ(graphic.draws.size(), 1u);
    EXPECT_TRUE(sameRect(graphic.draws[0].rect, {10, 10, 16, 16}));
    EXPECT_EQ(graphic.draws[0].value, 1.0f);
    ASSERT_EQ(context.calls.size(), 2u);
    EXPECT_EQ(context.calls[0].op, "fillRect");
    EXPECT_TRUE(sameRect(context.calls[0].rect, {10, 10, 16, 16}));
    EXPECT_EQ(context.calls[1].op, "frameRect");
    // The frame is moved in by half a unit on each side: it starts at 10.5 and ends at 25.5,
    // inside the fill's 10 to 26.
    EXPECT_TRUE(sameRect(context.calls[1].rect, {10.5f, 10.5f, 15, 15}));
}

} // namespace
