// The block editors on the product engine: the shipped engine holds no routing-grid or step-list block, so these
// tests add one module beside the product's own modules ("Blocks": a routing grid, a 16-step list and its step
// count) and open the editors on it through a GUI script. Edits made with the mouse and the menus must land in
// the engine's own parameter memory, and the rack and the module marks must follow the engine's modules.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_GenericStep.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_Rack.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "AudioModulesFrame/AM_AudioObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace editor_test;

namespace
{
// A module with the blocks and nothing to play.
struct RouteState
{
    AM_GridStructure grid;
    float steps[16];
    int32_t numSteps;
};

class RouteModule : public AM_AudioObject
{
public:
    enum : int
    {
        kGrid,
        kSteps,
        kNumSteps,
        kParameterCount
    };
    RouteModule(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name)
    {
        configure(0, kParameterCount, 0, 0, 0);
    }
    int getStateSize() override { return static_cast<int>(sizeof(RouteState)); }
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override
    {
        static const AM_ParameterInfo kParameters[kParameterCount] = {
            {0, "Grid", "Routing Grid", 0x504, 0.0f, 780.0f, 0.0f, 0x0, -1, 0, -1},
            {1, "Stp", "Steps", 0x104, 0.0f, 64.0f, 0.0f, 0x0, -1, 1, -1},
            {2, "NSt", "NumSteps", k_integer, 0.0f, 17.0f, 11.0f, 0x0, -1, 2, -1},
        };
        return localIndex >= 0 && localIndex < kParameterCount ? &kParameters[localIndex] : nullptr;
    }
    void* getParameterAddress(int localIndex) override
    {
        auto* state = static_cast<RouteState*>(getStateMemory());
        if (!state)
            return nullptr;
        switch (localIndex)
        {
        case kGrid: return &state->grid;
        case kSteps: return state->steps;
        case kNumSteps: return &state->numSteps;
        default: return nullptr;
        }
    }
    RouteState* state() { return static_cast<RouteState*>(getStateMemory()); }
};

// The product's modules and the block module.
class EngineWithBlocks : public QDX2_AudioMan
{
public:
    EngineWithBlocks() : QDX2_AudioMan(static_cast<AM_ProductCode>(0x51445832)) {}
    void createModules() override
    {
        QDX2_AudioMan::createModules();
        addModule(new RouteModule(this, "Blocks: Blocks"));
    }
};

struct BlockEditor
{
    explicit BlockEditor(const ScratchHome& home)
    {
        engine = std::make_unique<EngineWithBlocks>();
        engine->setup();
        viewInterface = std::make_unique<EngineInterface>(engine.get());
        viewMan = std::make_unique<HeadlessViewMan>(viewInterface.get());
        viewMan->setProcessDescription(*engine->getPluginInfo());
        viewMan->setPath(3, home.scripts().c_str());
        viewMan->setPath(4, (home.root + "/Images/").c_str());
        viewMan->setPath(5, (home.root + "/Fonts/").c_str());
    }
    ~BlockEditor()
    {
        viewMan.reset();
        viewInterface.reset();
    }
    template <class T> T* find(const char* name) { return findControl<T>(*viewMan, name); }
    RouteModule* route() { return dynamic_cast<RouteModule*>(engine->getModuleByName("Blocks")); }

    std::unique_ptr<EngineWithBlocks> engine;
    std::unique_ptr<EngineInterface> viewInterface;
    std::unique_ptr<HeadlessViewMan> viewMan;
};

// The grid places the product's modulation modules: the two envelopes in column 0, the LFOs in column 1.
const char kGridScript[] =
    "CONTROL type='Grid' name='Routing' bounds='10 10 240 120' parent='root'\n"
    "PARAMETER control='Routing' port='Grid Structure' module='Blocks' parameter='Grid'\n"
    "COLOUR control='Routing' slot='Background' colour='defaultBackground'\n"
    "CONTROL type='Rack' name='Panels' bounds='10 140 240 200' parent='root'\n"
    "PROPERTY control='Panels' name='layer' id='0' value='MSEG1'\n"
    "PROPERTY control='Panels' name='layer' id='1' value='MSEG2'\n"
    "PROPERTY control='Panels' name='layer' id='2' value='LFO1'\n"
    "PROPERTY control='Panels' name='layer' id='3' value='LFO2'\n"
    "PROPERTY control='Routing' name='clientRack' id='1' value='Panels'\n";

using GridObject = AM_GridStructure::GridObject;

void place(AM_GridStructure& g, int column, int row, const char* name, int32_t flags)
{
    std::strncpy(g.at(column, row).name, name, GridObject::kNameSize);
    g.at(column, row).flags = flags;
}

class GridOnTheEngine : public ::testing::Test
{
protected:
    GridOnTheEngine()
    {
        // The engine's block before the editor opens.
        AM_GridStructure& g = editor.route()->state()->grid;
        g.tag = AM_GridStructure::kTag;
        g.columns = 2;
        g.rows = 3;
        place(g, 0, 0, "MSEG1", GridObject::kActive | 0x100);
        place(g, 0, 1, "MSEG2", 0x100);
        place(g, 1, 0, "LFO1", GridObject::kActive | 0x200);
        place(g, 1, 2, "LFO2", GridObject::kRemoved);
        writeFile(home.scripts() + "QDX2.txt", kGridScript);
        AM_Rect rect{0.0f, 0.0f, 260.0f, 360.0f};
        editor.viewMan->openEditor(rect);
    }
    AM_Point centre(AM_View_Grid* grid, int column, int row)
    {
        const AM_Rect r = grid->cellRect(column, row);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    bool marked(const char* name)
    {
        const AM_ViewModuleInfo* m = editor.viewInterface->getModuleInfo(name);
        return m && (m->flags & AM_ViewModule_Marked);
    }

    LogCapture log;
    ScratchHome home;
    BlockEditor editor{home};
};

TEST_F(GridOnTheEngine, EditingACellChangesTheEnginesGridAndTheRackFollows)
{
    auto* grid = editor.find<AM_View_Grid>("Routing");
    auto* rack = editor.find<AM_View_Rack>("Panels");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(grid->getClientRack(), rack);
    const AM_GridStructure& engineGrid = editor.route()->state()->grid;
    EXPECT_EQ(std::memcmp(&grid->structure(), &engineGrid, sizeof engineGrid), 0);
    // The rack shows the panels of the active modules; the module marks follow.
    EXPECT_TRUE(rack->getOpenLayers() & 0x1u);
    EXPECT_FALSE(rack->getOpenLayers() & 0x2u);
    EXPECT_FALSE(marked("MSEG2"));
    EXPECT_TRUE(marked("LFO1"));

    // A double-click switches "MSEG2" on in the engine.
    grid->mouseDoubleClick(centre(grid, 0, 1), 0);
    EXPECT_EQ(engineGrid.at(0, 1).flags & GridObject::kActive, GridObject::kActive);
    EXPECT_TRUE(rack->getOpenLayers() & 0x2u);
    EXPECT_TRUE(marked("MSEG2"));

    // The LFO's menu routes its input from column 1 to column 0.
    EXPECT_FALSE(grid->dispatchMouseDown(centre(grid, 1, 0), AM_Input_Secondary));
    editor.viewMan->pickMenuItem(editor.viewMan->getMenu().findItem("Input 1"));
    EXPECT_EQ(engineGrid.at(1, 0).flags, GridObject::kActive | 0x100);

    // Dragging "MSEG1" into the empty place below "LFO1" moves it there in the engine.
    ASSERT_TRUE(grid->dispatchMouseDown(centre(grid, 0, 0), 0));
    grid->dispatchMouseDrag(centre(grid, 1, 1), 0);
    grid->dispatchMouseUp(centre(grid, 1, 1), 0);
    EXPECT_STREQ(engineGrid.at(1, 1).name, "MSEG1");
    EXPECT_STREQ(engineGrid.at(0, 0).name, "");

    // The removed LFO goes back into the freed place from the insert menu.
    EXPECT_FALSE(grid->dispatchMouseDown(centre(grid, 0, 0), 0));
    editor.viewMan->pickMenuItem(editor.viewMan->getMenu().findItem("LFO2"));
    EXPECT_STREQ(engineGrid.at(0, 0).name, "LFO2");
    EXPECT_EQ(engineGrid.at(0, 0).flags, GridObject::kActive | 0x100);
    EXPECT_TRUE(rack->getOpenLayers() & 0x8u);

    // A block from the engine (a preset, the host) reaches the editor.
    AM_GridStructure changed = engineGrid;
    changed.at(1, 1).flags &= ~GridObject::kActive;
    editor.viewInterface->setParameter(grid->getPort(0)->parameter->index, reinterpret_cast<const float*>(&changed));
    EXPECT_EQ(grid->structure().at(1, 1).flags & GridObject::kActive, 0);
    EXPECT_FALSE(marked("MSEG1"));
}

const char kStepScript[] =
    "CONTROL type='GenericStep' name='Sequence' bounds='10 10 170 110' parent='root'\n"
    "PARAMETER control='Sequence' port='Steps' module='Blocks' parameter='Stp'\n"
    "PARAMETER control='Sequence' port='NumSteps' module='Blocks' parameter='NSt'\n";

class StepsOnTheEngine : public ::testing::Test
{
protected:
    StepsOnTheEngine()
    {
        RouteState* state = editor.route()->state();
        for (int i = 0; i < 16; ++i)
            state->steps[i] = 0.5f;
        editor.engine->setParameterValue(editor.viewInterface->findParameter("Blocks", "NSt")->index, 11.0f, false);
        writeFile(home.scripts() + "QDX2.txt", kStepScript);
        editor.viewMan->openEditor(rect);
        editor.viewMan->render(rect); // lays out the plot
    }
    AM_Rect rect{0.0f, 0.0f, 200.0f, 140.0f};
    LogCapture log;
    ScratchHome home;
    BlockEditor editor{home};
};

TEST_F(StepsOnTheEngine, DrawnStepsAndMenuCommandsReachTheEnginesBlock)
{
    auto* steps = editor.find<AM_View_GenericStep>("Sequence");
    ASSERT_NE(steps, nullptr);
    RouteState* state = editor.route()->state();
    // NumSteps (0..17) picks from the table: entry 11 is 16 steps.
    ASSERT_TRUE(steps->usesStepTable());
    ASSERT_EQ(steps->getStepCount(), 16);
    EXPECT_EQ(steps->getSteps()[15], 0.5f);

    // The plot is 160 x 100: steps 10 wide, value v at 50 v above the middle.
    const AM_Rect plot = steps->plot();
    ASSERT_EQ(plot.width, 160.0f);
    const auto at = [&](int step, float value) {
        return AM_Point{plot.x + 5.0f + 10.0f * step, plot.y + 50.0f - 50.0f * value};
    };
    ASSERT_TRUE(steps->dispatchMouseDown(at(2, -0.5f), 0));
    steps->dispatchMouseDrag(at(4, 0.5f), 0);
    steps->dispatchMouseUp(at(4, 0.5f), 0);
    EXPECT_NEAR(state->steps[2], -0.5f, 1e-5);
    EXPECT_NEAR(state->steps[3], 0.0f, 1e-5);
    EXPECT_NEAR(state->steps[4], 0.5f, 1e-5);

    // "Quantize 4" and "reset" from the menu; the step count "32" goes to NumSteps as its table index.
    EXPECT_FALSE(steps->dispatchMouseDown(at(8, 0.0f), AM_Input_Secondary));
    editor.viewMan->pickMenuItem(editor.viewMan->getMenu().findItem("Quantize 4"));
    EXPECT_EQ(state->steps[0], 0.5f);
    EXPECT_EQ(state->steps[3], 0.0f);
    steps->dispatchMouseDown(at(8, 0.0f), AM_Input_Secondary);
    editor.viewMan->pickMenuItem(editor.viewMan->getMenu().findItem("32"));
    EXPECT_EQ(state->numSteps, 13);
    EXPECT_EQ(steps->getStepCount(), 32);
    steps->dispatchMouseDown(at(8, 0.0f), AM_Input_Secondary);
    editor.viewMan->pickMenuItem(editor.viewMan->getMenu().findItem("reset"));
    for (float s : state->steps)
        EXPECT_EQ(s, 0.0f);
}

} // namespace
