// The rack: stacking the children of the open layers with easing, the scroll bar and the wheel, opening and
// closing layers by module usage, revealing a page, its script lines and what it draws.

#include "gui/controls/AM_View_Rack.h"

#include "gui/controls/container_test_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using kit::Block;

// Records the page messages every control receives.
class PageSpy : public AM_ViewControl
{
public:
    PageSpy(AM_ViewMan* viewMan) : AM_ViewControl(viewMan, {0, 0, 1, 1})
    {
        // No module, graphics or ports are needed here, since the spy only has to sit in the
        // control tree and be sent messages.
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        // The data of this message is the page name. Value and name are joined, so showing
        // "RackUnit 3" is stored as "1RackUnit 3" and leaving it as "0RackUnit 3", and one vector
        // comparison checks both content and order.
        if (message == AM_Message_ShowPage)
            pages.push_back(std::to_string(value) + static_cast<const char*>(data));
        AM_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<std::string> pages;
};

class RackTest : public ::testing::Test
{
protected:
    // A rack of the height with three 100-pixel children, each in a layer of its own.
    void build(float height)
    {
        // The rack covers y 10 to 10 + height, and the children need 300 pixels together. The
        // height passed in therefore decides whether there is anything to scroll: 250 leaves 50
        // pixels over, 150 leaves 150.
        rack = viewMan.add<AM_View_Rack>("Rack", root, {10, 10, 200, height});
        for (int i = 0; i < 3; ++i)
            units.push_back(kit::addBlock(rack, {10, 10, 150, 100}, 0x808080ffu));
        settle();
    }
    void settle()
    {
        // Each tick moves the children only part of the way to their targets. Tests compare the
        // final positions exactly, so there must be enough ticks for the easing to end.
        for (int i = 0; i < 40; ++i)
            rack->timerTick();
    }

    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(220, 300);
    AM_View_Rack* rack = nullptr;
    std::vector<Block*> units;
};

TEST_F(RackTest, StacksTheChildrenAndScrollsWhenTheyDoNotFit)
{
    build(250);
    EXPECT_EQ(rack->getNumLayers(), 3);
    // The third child is in layer index 2, and the mask has one bit per layer: 1 << 2 = 0x4.
    EXPECT_EQ(units[2]->getLayerMask(), 0x4u);
    EXPECT_EQ(rack->getContentHeight(), 300.0f);
    EXPECT_FALSE(rack->contentFitsInside());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(units[static_cast<size_t>(i)]->getBounds(), (AM_Rect{10, 10 + 100.0f * i, 150, 100})) << i;
    // A wheel notch scrolls 30 pixels, and the offset stops at 250 - 300 = -50. The second notch
    // would reach -60 and is clamped; the third changes nothing but still counts as handled.
    const float expected[] = {-30, -50, -50};
    for (float offset : expected)
    {
        EXPECT_TRUE(rack->mouseWheel({100, 100}, -1.0f, 0));
        EXPECT_EQ(rack->getScrollOffset(), offset);
    }
    EXPECT_EQ(viewMan.getWheelControl(), rack);
}

TEST_F(RackTest, ClosingALayerHidesItsChildAndEasesTheNextOneUp)
{
    build(250);
    rack->setLayerState("RackUnit 2", 0);
    // A single layout pass, not settle(), so that the position after exactly one easing step can
    // be checked: from 210 towards 110, 75 of the 100 pixels are done and the child is at 135.
    rack->layoutLayers();
    EXPECT_FALSE(units[1]->isVisible(false));
    EXPECT_EQ(units[2]->getBounds().y, 10 + 200 - 75.0f); // the first step does 75 % of the distance
    EXPECT_EQ(units[2]->getBounds().x, 16.0f);           // no scroll bar any more: 6 pixels in
    EXPECT_TRUE(rack->contentFitsInside());
    settle();
    EXPECT_EQ(units[2]->getBounds().y, 110.0f);
    // The 0.75 share holds for the first step only; once settled, the factor is back at 0.35.
    EXPECT_EQ(rack->getEasing(), 0.35f);
    // Module usage opens it again.
    rack->receiveMessage(nullptr, AM_View_Pane::kModuleUsageChanged, 1, const_cast<char*>("RackUnit 2"));
    settle();
    EXPECT_TRUE(units[1]->isVisible(false));
    EXPECT_EQ(units[2]->getBounds().y, 210.0f);
}

TEST_F(RackTest, ChildrenBelowTheBottomStayHiddenUntilScrolledIn)
{
    build(150);
    // The visible area ends at y = 160 and the third child starts at 210.
    EXPECT_FALSE(units[2]->isVisible(false));
    rack->mouseWheel({0, 0}, -1.0f, 0);
    rack->mouseWheel({0, 0}, -1.0f, 0);
    settle();
    // Two notches give an offset of -60, which puts the child at 150, so its top 10 pixels are
    // inside and it becomes visible.
    EXPECT_EQ(units[2]->getBounds().y, 10 + 200 - 60.0f);
    EXPECT_TRUE(units[2]->isVisible(false));
    // Dragging the scroll bar: 15 pixels down move the content by 15 x 300 / 150.
    EXPECT_TRUE(rack->mouseDown({205, 50}, 0));
    rack->mouseDrag({205, 65}, 0);
    // The drag adds 30 pixels to the -60 left by the wheel.
    EXPECT_EQ(rack->getScrollOffset(), -90.0f);
    // A press over the children, away from the bar at the right edge, is not taken by the rack.
    EXPECT_FALSE(rack->mouseDown({50, 50}, 0));
}

TEST_F(RackTest, ShowingALayerAnnouncesThePageAndRevealsItsChild)
{
    auto* spy = new PageSpy(&viewMan);
    root->addChild(spy, 0xffffffffu, false);
    build(150);
    rack->revealMode = AM_View_Rack::kRevealOnTop;
    // Scrolls away from 0 first, otherwise the reset to 0 checked below would pass without the
    // reveal doing anything.
    rack->mouseWheel({0, 0}, -1.0f, 0);
    rack->setLayerState("RackUnit 3", 2);
    EXPECT_EQ(rack->getScrollOffset(), 0.0f);
    // Revealing on top reorders the children themselves, so the shown one becomes the first child
    // instead of being scrolled to.
    EXPECT_EQ(rack->getFirstChildControl(), units[2]);
    settle();
    EXPECT_EQ(units[2]->getBounds().y, 10.0f);
    rack->setLayerState("RackUnit 1", 2);
    rack->setLayerState("RackUnit 1", 2); // the same page again: no messages, revealed again
    // The page being left is announced with 0 before the new one is announced with 1.
    EXPECT_EQ(spy->pages, (std::vector<std::string>{"1RackUnit 3", "0RackUnit 3", "1RackUnit 1"}));
    EXPECT_STREQ(rack->getShownPage(), "RackUnit 1");

    // Auto scroll (chosen in the play menu) centres a child that is partly outside.
    rack->mouseDown({50, 50}, AM_Input_Secondary);
    viewMan.pickMenuItem(viewMan.getMenu().findItem("auto scroll"));
    EXPECT_EQ(rack->revealMode, AM_View_Rack::kRevealAutoScroll);
    settle();
    const AM_Rect& last = rack->getFirstChildControl()->getNextSiblingControl()->getNextSiblingControl()->getBounds();
    // Guards the next step: auto scroll only has work to do if the last child really reaches past
    // the rack's bottom edge at 160.
    ASSERT_GT(last.y + last.height, 160.0f);
    rack->setLayerState("RackUnit 2", 2);
    // Centring the last child, 200 to 300 in the content, would need 75 - 250 = -175.
    EXPECT_EQ(rack->getScrollOffset(), -150.0f); // clamped: 150 - 300
}

TEST_F(RackTest, ScriptLinesAndLayersStayWithinThirtyTwo)
{
    rack = viewMan.add<AM_View_Rack>("Rack", root, {0, 0, 100, 100});
    rack->setName("Modules");
    // Naming index 1 first also creates layer 0, which gets the default name "RackUnit 1" seen in
    // the script below. Index 40 is beyond the 32 layers and is ignored.
    rack->setProperty("layer", 1, "Delay");
    rack->setProperty("layer", 40, "Nope");
    rack->setProperty("movable", 0, "YES");
    rack->setProperty("allowSwapping", 0, "NO");
    EXPECT_EQ(rack->getNumLayers(), 2);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    rack->writeControl(file);
    // The stream must be closed before buffer and size are read, because open_memstream only
    // brings them up to date on a flush or close. The buffer then belongs to the caller, who frees
    // it.
    std::fclose(file);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_NE(text.find("CONTROL type='Rack' name='Modules'"), std::string::npos);
    EXPECT_NE(text.find("\nPROPERTY control='Modules' name='layer' id='0' value='RackUnit 1'"
                        "\nPROPERTY control='Modules' name='layer' id='1' value='Delay'"
                        "\nPROPERTY control='Modules' name='movable' id='0' value='YES'"
                        "\nPROPERTY control='Modules' name='allowSwapping' id='0' value='NO'"),
              std::string::npos);

    // Two layers exist already, so the first child added gets index 2. Thirty children use up
    // indices 2 to 31, and the last ten must not create more.
    for (int i = 0; i < 40; ++i)
        kit::addBlock(rack, {0, 0, 10, 10}, 0xff);
    EXPECT_EQ(rack->getNumLayers(), 32);
    EXPECT_EQ(rack->getFirstChildControl()->getLayerMask(), 1u << 2);

    // A member reassigned to a module moves into that module's layer.
    AM_ViewControl* member = rack->getFirstChildControl();
    // The sender is the member to move and the data names its new module; "Delay" is layer 1,
    // hence mask 0x2.
    rack->receiveMessage(member, AM_View_Pane::kRackMemberModuleChanged, 0, const_cast<char*>("Delay"));
    EXPECT_EQ(member->getLayerMask(), 0x2u);
}

TEST_F(RackTest, DrawsBackgroundBorderAndScrollBar)
{
    root->setProperty("colours", 0, "white");
    build(150);
    rack->setProperty("colours", 0, "greyC0");
    rack->setProperty("colours", 1, "black");
    rack->setProperty("colours", 2, "grey");
    rack->setProperty("colours", 3, "blue");
    units[0]->rgba = 0xff0000ffu;
    units[1]->rgba = 0x00a000ffu;
    rack->mouseWheel({0, 0}, -1.0f, 0);
    // The picture must be taken at rest, or it would depend on how far the easing had got.
    settle();
    viewMan.paint();
    EXPECT_EQ(viewMan.golden("rack"), "");
}

} // namespace
