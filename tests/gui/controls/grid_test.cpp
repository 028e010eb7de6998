// The grid editor: blocks from the engine (the used area, the tag, sizes and counts from outside), the rack and the
// module marks following the grid, dragging modules, switching them on and off, the object and insert menus, the
// script links and what it draws.

#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_Rack.h"

#include "gui/controls/container_test_kit.h"

#include "gui/AM_Menu.h"
#include "gui/control_test_rig.h"
#include "gui/render/AM_Colour.h"
#include "support/console_capture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using GridObject = AM_GridStructure::GridObject;
constexpr int kGridParameter = 9;
constexpr int32_t kActive = GridObject::kActive;
constexpr int32_t kRemoved = GridObject::kRemoved;
constexpr int32_t kSame = GridObject::kSame;
constexpr int32_t kSideChain = GridObject::kHasSideChain;
constexpr int32_t input(int column) { return 0x100 << column; }

// Modules "Filt" (2), "Drive" (3), "Echo" (4), "Verb" (5), "Chorus" (6) besides the rig's two; parameter 9 is the
// grid block, held in a buffer of exactly its declared size.
class GridInterface : public rig::FakeViewInterface
{
public:
    explicit GridInterface(float size = 780.0f)
    {
        for (const char* m : {"Filt", "Drive", "Echo", "Verb", "Chorus"})
            addModule(m, m);
        params.push_back(rig::parameter(kGridParameter, "Grid", "Routing Grid", 0x504, 0.0f, size, 2));
        values.assign(params.size(), 0.0f);
        block.assign(static_cast<size_t>(size), 0);
    }
    const float* getParameterValue(int index, AM_ViewControl* c) override
    {
        if (index == kGridParameter)
            return reinterpret_cast<const float*>(block.data());
        return FakeViewInterface::getParameterValue(index, c);
    }
    void setParameter(int index, const float* value) override
    {
        if (index != kGridParameter)
            return FakeViewInterface::setParameter(index, value);
        std::memcpy(block.data(), value, block.size());
        ++sends;
        parameterChanged(index, reinterpret_cast<const float*>(block.data()));
    }
    // The engine's block read as a grid (only when it is whole).
    const AM_GridStructure& engineGrid() const { return *reinterpret_cast<const AM_GridStructure*>(block.data()); }
    bool marked(const char* name)
    {
        const AM_ViewModuleInfo* m = getModuleInfo(name);
        return m && (m->flags & AM_ViewModule_Marked);
    }

    std::vector<uint8_t> block;
    int sends = 0;
};

struct Cell
{
    int column, row;
    const char* name;
    int32_t flags;
};

AM_GridStructure makeGrid(int columns, int rows, std::initializer_list<Cell> cells)
{
    AM_GridStructure g{};
    g.tag = AM_GridStructure::kTag;
    g.columns = columns;
    g.rows = rows;
    for (const Cell& c : cells)
    {
        std::strncpy(g.at(c.column, c.row).name, c.name, GridObject::kNameSize);
        g.at(c.column, c.row).flags = c.flags;
    }
    return g;
}

// Records the page messages every control receives.
class PageSpy : public AM_ViewControl
{
public:
    explicit PageSpy(AM_ViewMan* viewMan) : AM_ViewControl(viewMan, {0, 0, 1, 1})
    {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_ShowPage && sender != nullptr &&
            dynamic_cast<AM_View_Grid*>(sender) != nullptr)
            pages.push_back(std::to_string(value) + static_cast<const char*>(data));
        AM_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<std::string> pages;
};

class GridTest : public ::testing::Test
{
protected:
    explicit GridTest(float blockSize = 780.0f) : viewInterface(blockSize)
    {
        viewInterface.build(&viewMan);
        root = viewMan.makeRoot(260, 420);
        rack = viewMan.add<AM_View_Rack>("Rack", root, {0, 110, 260, 300});
        rack->setName("Modules");
        for (int unit = 0; unit < 5; ++unit)
            kit::addBlock(rack, {0, 0, 200, 40}, 0x808080ffu, 0, 0xffffffffu);
        int i = 0;
        for (const char* layer : {"Filt", "Drive", "Echo", "Verb", "Chorus"})
            rack->setProperty("layer", i++, layer);
        spy = new PageSpy(&viewMan);
        root->addChild(spy, 0xffffffffu, false);
        grid = viewMan.add<AM_View_Grid>("Grid", root, {0, 0, 200, 100});
    }
    // The engine holds the block; the grid is bound to it and attached to the rack.
    void load(const AM_GridStructure& g)
    {
        std::memcpy(viewInterface.block.data(), &g, std::min(viewInterface.block.size(), sizeof g));
        grid->connectPort(0, viewInterface.record(kGridParameter));
        grid->setProperty("clientRack", 1, "Modules");
        viewInterface.sends = 0;
    }
    bool open(const char* layer) const { return (rack->getOpenLayers() >> rack->findLayer(layer)) & 1u; }
    AM_Point centre(int column, int row) const
    {
        const AM_Rect r = grid->cellRect(column, row);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    void pick(const char* text)
    {
        const int index = viewMan.getMenu().findItem(text);
        ASSERT_GT(index, 0) << text;
        viewMan.pickMenuItem(index);
    }
    std::vector<std::string> menuTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 1; i <= viewMan.getMenu().getItemCount(); ++i)
            if (const AM_MenuItem* item = viewMan.getMenu().getItem(i); item && item->text)
                texts.emplace_back(item->text);
        return texts;
    }
    bool checked(const char* text) const
    {
        const AM_MenuItem* item = viewMan.getMenu().getItem(viewMan.getMenu().findItem(text));
        return item && (item->flags & AM_MenuItem_Checked);
    }
    const GridObject& engineAt(int column, int row) const { return viewInterface.engineGrid().at(column, row); }

    LogCapture log;
    GridInterface viewInterface;
    kit::ContainerViewMan viewMan{&viewInterface};
    AM_View_Pane* root = nullptr;
    AM_View_Rack* rack = nullptr;
    PageSpy* spy = nullptr;
    AM_View_Grid* grid = nullptr;
};

TEST_F(GridTest, OnlyActiveModulesInTheUsedAreaAreShownAndMarked)
{
    // Two columns and three rows in use: "Echo" is active but in row 5, "Verb" active but in column 3.
    load(makeGrid(2, 3, {{0, 0, "Filt", kActive}, {1, 2, "Drive", 0}, {0, 5, "Echo", kActive},
                         {3, 0, "Verb", kActive}}));
    EXPECT_EQ(grid->getShownColumns(), 2);
    EXPECT_EQ(grid->getShownRows(), 3);
    const AM_Rect place = grid->cellRect(1, 2);
    EXPECT_EQ(place.x, 104.0f);
    EXPECT_EQ(place.width, 92.0f);
    EXPECT_NEAR(place.y, 2 * 100.0f / 3 + 3, 1e-4);
    EXPECT_NEAR(place.height, 100.0f / 3 - 6, 1e-4);
    struct Expect
    {
        const char* name;
        bool on;
    };
    for (const Expect& e : {Expect{"Filt", true}, Expect{"Drive", false}, Expect{"Echo", false},
                            Expect{"Verb", false}, Expect{"Chorus", true}})
    {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(open(e.name), e.on); // "Chorus" is not in the grid: its layer stays as it was
        if (std::strcmp(e.name, "Chorus") != 0)
        {
            EXPECT_EQ(viewInterface.marked(e.name), e.on);
        }
    }
}

TEST_F(GridTest, BlocksThatAreNoGridOrOddlySizedAreReadSafely)
{
    load(makeGrid(4, 4, {{0, 0, "Filt", kActive}}));
    const AM_GridStructure before = grid->structure();
    AM_GridStructure other = makeGrid(4, 4, {{1, 1, "Drive", kActive}});
    other.tag = 0x454E5645; // an envelope, say
    const std::string out = stdoutOf([&] {
        grid->setParameterValue(0, reinterpret_cast<const float*>(&other));
        grid->connectPort(0, nullptr);
        grid->setParameterValue(0, reinterpret_cast<const float*>(&other));
        grid->setProperty("clientRack", 1, "Nowhere");
    });
    EXPECT_EQ(out, "") << "errors go to the debug log";
    EXPECT_TRUE(log.contains("AM_View_Grid::setParameterValue encountered non-Grid parameter structure"));
    EXPECT_TRUE(log.contains("AM_View_Grid::setParameterValue ( int inNumPort, void* inValue ) value NULL"));
    EXPECT_EQ(std::memcmp(&grid->structure(), &before, sizeof before), 0) << "the previous copy stays";

    // Counts outside 1..4 and 1..16 are used clamped; a name of 8 characters without terminator stays 8.
    struct Case
    {
        int columns, rows, shownColumns, shownRows;
    };
    for (const Case& c : {Case{0, 0, 1, 1}, Case{9, 40, 4, 16}, Case{-3, 16, 1, 16}})
    {
        SCOPED_TRACE(c.columns);
        load(makeGrid(c.columns, c.rows, {{0, 0, "Chorus12", kActive}}));
        EXPECT_EQ(grid->getShownColumns(), c.shownColumns);
        EXPECT_EQ(grid->getShownRows(), c.shownRows);
        grid->mouseDoubleClick(centre(c.shownColumns - 1, c.shownRows - 1), 0); // in range whatever was given
    }
    ASSERT_TRUE(grid->mouseDown(centre(0, 0), 0));
    EXPECT_STREQ(grid->getSelectedName(), "Chorus12");
}

class SmallGridBlock : public GridTest
{
protected:
    SmallGridBlock() : GridTest(100.0f) {}
};

TEST_F(SmallGridBlock, OnlyTheDeclaredBytesAreReadAndWritten)
{
    // The engine's block is 100 bytes (the first 7 places): the grid reads no further, and its edits write no
    // further (the buffer is exactly that size, so an overrun would be caught).
    load(makeGrid(4, 3, {{0, 2, "Drive", kActive}, {0, 0, "Filt", kActive}}));
    EXPECT_STREQ(grid->structure().at(0, 0).name, "Filt");
    EXPECT_STREQ(grid->structure().at(0, 2).name, "");
    grid->mouseDoubleClick(centre(0, 0), 0);
    EXPECT_EQ(viewInterface.sends, 1);
    EXPECT_EQ(engineAt(0, 0).flags, 0);
}

TEST_F(GridTest, ReleasingADraggedModuleSwapsThePlacesAndFollowsItsColumnWhenSame)
{
    struct Case
    {
        int32_t flags;
        int32_t inputAfter;
    };
    for (const Case& c : {Case{kActive | kSame | input(0), input(2)}, Case{kActive | input(0), input(0)}})
    {
        SCOPED_TRACE(c.flags);
        load(makeGrid(4, 4, {{0, 1, "Filt", c.flags}, {2, 3, "Echo", kActive | input(2)}}));
        ASSERT_TRUE(grid->dispatchMouseDown(centre(0, 1), 0));
        grid->dispatchMouseDrag(centre(1, 2), 0);
        grid->dispatchMouseDrag(centre(2, 3), 0);
        grid->dispatchMouseUp(centre(2, 3), 0);
        EXPECT_EQ(viewInterface.sends, 1);
        EXPECT_STREQ(engineAt(2, 3).name, "Filt");
        EXPECT_EQ(engineAt(2, 3).flags & GridObject::kInputMask, c.inputAfter);
        EXPECT_STREQ(engineAt(0, 1).name, "Echo") << "the records are exchanged";
    }
    // A plain press on an active module selects it: the rack shows its page.
    EXPECT_EQ(rack->getShownPage(), std::string("Filt"));
    EXPECT_STREQ(grid->getSelectedName(), "Filt");
}

TEST_F(GridTest, AltClickAndDoubleClickSwitchAModuleOnAndOff)
{
    load(makeGrid(4, 4, {{1, 0, "Drive", kActive}, {2, 0, "Echo", 0}, {3, 0, "Verb", kRemoved | kActive}}));
    ASSERT_TRUE(grid->dispatchMouseDown(centre(1, 0), 0));
    grid->dispatchMouseUp(centre(1, 0), 0);
    spy->pages.clear();
    viewInterface.sends = 0;

    // Alt-click on the active module: off, deselected (its page is left), the block sent, no drag.
    EXPECT_FALSE(grid->dispatchMouseDown(centre(1, 0), AM_Input_Alt));
    EXPECT_EQ(engineAt(1, 0).flags & kActive, 0);
    EXPECT_EQ(spy->pages, (std::vector<std::string>{"0Drive"}));
    EXPECT_STREQ(grid->getSelectedName(), "");
    EXPECT_FALSE(open("Drive"));
    EXPECT_FALSE(viewInterface.marked("Drive"));
    EXPECT_EQ(viewInterface.sends, 1);

    // Double-click on the inactive one: on, selected, shown.
    grid->mouseDoubleClick(centre(2, 0), 0);
    EXPECT_EQ(engineAt(2, 0).flags & kActive, kActive);
    EXPECT_EQ(spy->pages.back(), "1Echo");
    EXPECT_TRUE(open("Echo"));
    EXPECT_TRUE(viewInterface.marked("Echo"));

    // A removed place or an empty one neither drags nor toggles; another modifier only cancels.
    viewInterface.sends = 0;
    grid->mouseDoubleClick(centre(3, 0), 0);
    grid->mouseDoubleClick(centre(0, 3), 0);
    EXPECT_FALSE(grid->dispatchMouseDown(centre(2, 0), AM_Input_Shift));
    EXPECT_EQ(viewInterface.sends, 0);
}

TEST_F(GridTest, TheModuleMenuChoosesInputsSideChainsAndRemoves)
{
    load(makeGrid(3, 4, {{1, 1, "Drive", kActive | input(1)}, {2, 2, "Echo", kActive | kSame | input(2)}}));
    EXPECT_FALSE(grid->dispatchMouseDown(centre(1, 1), AM_Input_Secondary));
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"Input 1", "Input 2", "Input 3", "same", "-", "active", "-",
                                                     "remove"}));
    EXPECT_TRUE(checked("Input 2"));
    EXPECT_TRUE(checked("active"));
    pick("Input 3");
    EXPECT_EQ(engineAt(1, 1).flags, kActive | input(2));

    // "same" takes the column of the module whose menu is open; a side chain is offered only where there is one.
    grid->dispatchMouseDown(centre(1, 1), AM_Input_Secondary);
    pick("same");
    EXPECT_EQ(engineAt(1, 1).flags, kActive | kSame | input(1));
    grid->dispatchMouseDown(centre(2, 2), AM_Input_Secondary);
    EXPECT_FALSE(checked("Input 3")) << "with same, no input is marked";
    EXPECT_TRUE(checked("same"));
    EXPECT_EQ(viewMan.getMenu().findItem("SideChain 1"), -1);

    load(makeGrid(4, 4, {{1, 1, "Drive", kActive | kSideChain | 0x4000}}));
    grid->dispatchMouseDown(centre(1, 1), AM_Input_Secondary);
    EXPECT_TRUE(checked("SideChain 1"));
    pick("SideChain 4");
    EXPECT_EQ(engineAt(1, 1).flags, kActive | kSideChain | (0x4000 << 3));
    grid->dispatchMouseDown(centre(1, 1), AM_Input_Secondary);
    pick("remove");
    EXPECT_EQ(engineAt(1, 1).flags & (kActive | kRemoved), kRemoved);
    EXPECT_STREQ(engineAt(1, 1).name, "Drive") << "the name stays";
    EXPECT_FALSE(open("Drive"));
}

TEST_F(GridTest, AnEmptyPlaceOffersTheRemovedModulesInModuleOrderAndInsertsThem)
{
    // Removed: "Verb" (module 5) before "Drive" (3) in the grid, "Drive" twice, and one the engine does not know.
    load(makeGrid(4, 4, {{0, 0, "Verb", kRemoved}, {1, 0, "Drive", kRemoved | input(1)}, {2, 0, "Nope", kRemoved},
                         {3, 3, "Drive", kRemoved}, {0, 1, "Filt", kActive}}));
    EXPECT_FALSE(grid->dispatchMouseDown(centre(3, 1), 0));
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{"Drive", "Verb"}));
    pick("Drive");
    EXPECT_TRUE(log.contains("inserting GridObject at 3 - 1"));
    EXPECT_STREQ(engineAt(3, 1).name, "Drive");
    EXPECT_EQ(engineAt(3, 1).flags, kActive | input(3));
    EXPECT_STREQ(engineAt(1, 0).name, "") << "the empty record took the module's place";
    EXPECT_STREQ(grid->getSelectedName(), "Drive");
    EXPECT_EQ(spy->pages.back(), "1Drive");
}

TEST_F(GridTest, ScriptLinksAreWrittenFoundByNameAndDroppedWithTheirControl)
{
    load(makeGrid(4, 4, {{0, 0, "Filt", kActive}}));
    grid->setName("Routing");
    grid->setProperty("clientPane", 1, "Root");
    rig::ScriptCapture script;
    grid->writeProperties(script.get());
    EXPECT_NE(script.text().find("\nPROPERTY control='Routing' name='clientRack' id='1' value='Modules'"),
              std::string::npos);
    EXPECT_NE(script.text().find("\nPROPERTY control='Routing' name='clientPane' id='1' value='Root'"),
              std::string::npos);

    grid->setProperty("clientRack", 1, "Nowhere");
    EXPECT_TRUE(log.contains("WOOOPS... Routing wants clientpane Nowhere, but it doesn't exist..."));
    EXPECT_EQ(grid->getClientRack(), nullptr);

    // The design menu attaches a rack; deleting it drops the link.
    grid->buildContextMenu({5, 5}, true);
    pick("Modules");
    EXPECT_EQ(grid->getClientRack(), rack);
    grid->receiveMessage(rack, AM_Message_ControlDeleted, 0, nullptr);
    EXPECT_EQ(grid->getClientRack(), nullptr);
}

TEST_F(GridTest, Picture)
{
    AM_Colour background{nullptr, "bg", 0x202428ffu}, border{nullptr, "border", 0x8090a0ffu},
        line{nullptr, "line", 0xf0c040ffu}, text{nullptr, "text", 0x101010ffu}, back{nullptr, "back", 0x70a0d0ffu},
        frame{nullptr, "frame", 0x506070ffu}, shade{nullptr, "shade", 0xffffffffu},
        select{nullptr, "select", 0xe0f0ffffu}, textOff{nullptr, "off", 0x90a0b0ffu};
    const std::pair<AM_Colour*, int> slots[] = {
        {&background, AM_View_Grid::kBackground}, {&border, AM_View_Grid::kBorder},
        {&line, AM_View_Grid::kLine},             {&text, AM_View_Grid::kText},
        {&back, AM_View_Grid::kModuleBack},       {&frame, AM_View_Grid::kModuleBorder},
        {&shade, AM_View_Grid::kModuleShade},     {&select, AM_View_Grid::kModuleSelect},
        {&textOff, AM_View_Grid::kTextOff}};
    for (const auto& [colour, slot] : slots)
        grid->setColour(colour, slot);
    rack->setVisible(false, 0xffffffffu, false);
    grid->setBounds({10, 10, 240, 160});
    // Column 0 feeds column 1 in the same row (a curve to the left), column 1 runs straight down, "Echo" takes a
    // side chain from column 1, "Verb" is off, row 3 of column 2 is being dragged over.
    load(makeGrid(3, 4, {{0, 0, "Filt", kActive | input(0)},
                         {0, 2, "Drive", kActive | input(0)},
                         {1, 2, "Echo", kActive | input(0) | kSideChain | (0x4000 << 1)},
                         {1, 0, "Chorus", kActive | input(1)},
                         {2, 1, "Verb", input(2)}}));
    grid->dispatchMouseDown(centre(1, 0), 0);
    grid->dispatchMouseDrag({centre(2, 3).x + 6, centre(2, 3).y + 2}, 0);
    viewMan.paint();
    EXPECT_EQ(viewMan.golden("grid"), "");
}

} // namespace
