// The layer selector: which tab a press hits (side by side, skipping the current one), the integer parameter with
// its value names, the remembered default layer, its script properties and what it draws.

#include "gui/controls/AM_View_LayerSelector.h"

#include "gui/controls/container_test_kit.h"

#include "gui/AM_Menu.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// Preferences kept in memory, as the editor's preference lists would.
class PrefViewMan : public kit::ContainerViewMan
{
public:
    using ContainerViewMan::ContainerViewMan;
    // The returned pointer refers to the string held in the map, so it goes stale once that entry
    // is overwritten or erased. A preference that was never set gives null, not an empty string.
    const char* findPreference(const char* type, const char* property, int id) override
    {
        auto it = prefs.find(key(type, property, id));
        return it == prefs.end() ? nullptr : it->second.c_str();
    }
    void setPreference(const char* type, const char* property, const char* value, int id, int) override
    {
        prefs[key(type, property, id)] = value;
    }
    // Joins the three parts with slashes, so the same property under another type or id is a
    // separate entry.
    static std::string key(const char* type, const char* property, int id)
    {
        return std::string(type) + "/" + property + "/" + std::to_string(id);
    }
    std::map<std::string, std::string> prefs;
};

class LayerSelectorTest : public ::testing::Test
{
protected:
    LayerSelectorTest()
    {
        // The range 1 to 4 is what gives the selector four tabs when it has no client pane.
        viewInterface.params.push_back(rig::parameter(9, "Slot", "Slot", k_integer, 1.0f, 4.0f, 0));
        // The value list must be as long as the parameter list before the build. 1.0 is also the
        // lowest value Slot allows.
        viewInterface.values.assign(viewInterface.params.size(), 1.0f);
        viewInterface.build(&viewMan);
        root = viewMan.makeRoot(220, 120);
        pane = viewMan.add<AM_View_Pane>("Pane", root, {10, 30, 200, 80});
        pane->setName("Env");
        pane->setProperty("layer", 0, "Amp");
        pane->setProperty("layer", 1, "Filter");
        pane->setProperty("layer", 2, "Pitch");
        // The selector spans x 10 to 210, so three layers get tabs about 66.7 pixels wide and four
        // values get 50 each.
        selector = viewMan.add<AM_View_LayerSelector>("LayerSelector", root, {10, 10, 200, 16});
    }

    rig::FakeViewInterface viewInterface;
    // Takes the address of viewInterface, which therefore has to be declared first and is
    // destroyed last.
    PrefViewMan viewMan{&viewInterface};
    AM_View_Pane* root = nullptr;
    AM_View_Pane* pane = nullptr;
    AM_View_LayerSelector* selector = nullptr;
};

TEST_F(LayerSelectorTest, PressesSelectTheTabUnderThePointer)
{
    selector->setClientPane(pane);
    // dx counts from the selector's left edge. With all three tabs drawn, 70 / 66.7 falls in tab
    // 1. When the current layer is skipped, two tabs of 100 pixels remain: from layer 2 they stand
    // for layers 0 and 1, so dx 150 picks layer 1.
    const struct
    {
        bool skip;
        int from;
        float dx;
        int layer;
    } cases[] = {
        {false, 0, 70, 1}, {false, 0, 150, 2}, {false, 2, 5, 0}, {false, 1, -5, 1}, // left of the tabs: nothing
        {true, 0, 50, 1},  {true, 0, 150, 2},  {true, 2, 50, 0}, {true, 2, 150, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dx);
        selector->skipSelected = c.skip;
        // Each case sets its own starting layer, which also decides the tab left out when
        // skipping.
        pane->selectLayer(c.from);
        // The press returns false even when it changes the layer.
        EXPECT_FALSE(selector->mouseDown({10 + c.dx, 18}, 0));
        EXPECT_EQ(pane->getCurrentLayer(), c.layer);
    }
    selector->skipSelected = true;
    EXPECT_EQ(selector->drawnTabCount(), 2);
}

TEST_F(LayerSelectorTest, IntegerParameterWithoutClientShowsAndSetsItsValues)
{
    selector->connectPort(0, viewInterface.record(9));
    EXPECT_EQ(selector->tabCount(), 4);
    selector->mouseDown({12, 18}, 0);
    // Stops the test here if nothing was sent, because back() on an empty vector is undefined.
    ASSERT_FALSE(viewInterface.sent.empty());
    EXPECT_EQ(viewInterface.sent.back(), (std::pair<int, float>{9, 1.0f}));
    // 198 pixels into tabs of 50 is index 3, and counting from the minimum of 1 that sends 4.
    selector->mouseDown({208, 18}, 0);
    EXPECT_EQ(viewInterface.sent.back(), (std::pair<int, float>{9, 4.0f}));

    // With a client the parameter drives the layer: value 3 is the third tab.
    selector->setClientPane(pane);
    const float three = 3.0f;
    selector->setParameterValue(0, &three);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
}

TEST_F(LayerSelectorTest, DefaultLayerIsRememberedAndShownWhenTheEditorOpens)
{
    selector->setClientPane(pane);
    pane->selectLayer(2);
    // The pointer is over the first tab, yet this button must only open the menu. If it also
    // selected layer 0, that would be stored as the default and the check for layer 2 would fail.
    selector->mouseDown({20, 18}, AM_Input_Secondary);
    viewMan.pickMenuItem(viewMan.getMenu().findItem("set current to default"));
    pane->selectLayer(0);
    selector->receiveMessage(root, AM_Message_EditorLoaded, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    // A stored name that is no layer of the client selects nothing.
    viewMan.prefs.begin()->second = "Gone";
    // Layer 1 is neither the earlier default nor the first layer, so falling back to either would
    // be noticed.
    pane->selectLayer(1);
    selector->receiveMessage(root, AM_Message_EditorLoaded, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 1);
}

TEST_F(LayerSelectorTest, DesignMenuAttachesAContainerWithLayers)
{
    auto* single = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 20, 20});
    single->setName("Single");
    selector->buildContextMenu({20, 18}, true);
    const AM_Menu& menu = viewMan.getMenu();
    EXPECT_LT(menu.findItem("Single"), 0); // one layer: not offered
    viewMan.pickMenuItem(menu.findItem("Env"));
    EXPECT_EQ(selector->getClientPane(), pane);
    selector->buildContextMenu({20, 18}, true);
    viewMan.pickMenuItem(viewMan.getMenu().findItem("vertical"));
    EXPECT_TRUE(selector->vertical);
}

TEST_F(LayerSelectorTest, ScriptPropertiesAndADeletedClient)
{
    selector->setName("Tabs");
    selector->setProperty("clientpane", 1, "Nowhere");
    EXPECT_EQ(selector->getClientPane(), nullptr);
    selector->setProperty("clientpane", 1, "Env");
    EXPECT_EQ(selector->getClientPane(), pane);
    // The upper-case value leaves the flag off, while lower-case "yes" switches skipselected on
    // below.
    selector->setProperty("vertical", 1, "YES");
    EXPECT_FALSE(selector->vertical);
    selector->setProperty("skipselected", 1, "yes");
    EXPECT_TRUE(selector->skipSelected);

    // The flags follow the selector's CONTROL line; the pane it names comes after every control.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    selector->writeControl(file);
    // The stream's buffer and size are only dependable after a flush or close, and the caller must
    // free the buffer.
    std::fclose(file);
    const std::string own(buffer, size);
    std::free(buffer);
    EXPECT_NE(own.find("\nPROPERTY control='Tabs' name='skipselected' id='1' value='yes'"), std::string::npos) << own;
    // Naming the pane here would be too early: as shown above, a name that matches no pane
    // attaches nothing.
    EXPECT_EQ(own.find("clientpane"), std::string::npos) << own;
    buffer = nullptr;
    file = open_memstream(&buffer, &size);
    selector->writeProperties(file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, size), "\nPROPERTY control='Tabs' name='clientpane' id='1' value='Env'");
    std::free(buffer);

    // Only the message is sent and the pane itself lives on. The selector has to drop its pointer
    // on the message alone.
    selector->receiveMessage(pane, AM_Message_ControlDeleted, 0, nullptr);
    EXPECT_EQ(selector->getClientPane(), nullptr);
}

TEST_F(LayerSelectorTest, DrawsTabsWithTheCurrentLayerHighlighted)
{
    root->setProperty("colours", 0, "white");
    selector->setProperty("colours", 0, "greyC0");
    selector->setProperty("colours", 1, "black");
    selector->setProperty("colours", 2, "black");
    selector->setProperty("colours", 3, "orange");
    selector->setProperty("colours", 4, "white");
    selector->setClientPane(pane);
    auto* vertical = viewMan.add<AM_View_LayerSelector>("LayerSelector", root, {10, 40, 60, 60});
    for (int slot = 0; slot < 5; ++slot)
        vertical->setColour(selector->getColour(slot), slot);
    vertical->vertical = true;
    // Without a client this one shows the four parameter values, so one picture covers both
    // sources of tabs and both directions.
    vertical->connectPort(0, viewInterface.record(9));
    const float two = 2.0f;
    vertical->setParameterValue(0, &two);
    pane->selectLayer(1);
    viewMan.paint();
    EXPECT_EQ(viewMan.golden("layer_selector"), "");
}

} // namespace
