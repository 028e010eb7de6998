// The design tools as the product sets them up: the engine asks for design mode, the editor reads the shipped
// editor-setup script, the "x" key shows the transform tools, and what the user sets in the tool fields (grid
// spacing and switch, transform offset and scale, cloning mode, array count) is what snapping, the transform
// action, cloning and the array action then do.

#include "editor_test_kit.h"
#include "support/golden_png.h"

#include "gui/AM_Menu.h"
#include "gui/controls/AM_CompositeView.h"
#include "gui/controls/AM_RootView.h"
#include "gui/controls/AM_View_EditMenus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
const char kProductScript[] =
    "COLOUR name='Back' rgba='303840ff'\n"
    "CONTROL type='Pane' name='Face' bounds='0 0 600 400' parent='root'\n"
    "PROPERTY control='Face' name='colours' id='0' value='Back'\n"
    "CONTROL type='Knob' name='Dial' bounds='440 40 28 28' parent='Face'\n"
    "PARAMETER control='Dial' port='Knob Value' module='QDX2' parameter='Dry'\n"
    "CONTROL type='CompositeView' name='Comp' bounds='40 300 64 64' parent='Face'\n"
    "PROPERTY control='Comp' name='layer' id='0' value='Base'\n"
    "PROPERTY control='Comp' name='layer' id='1' value='Glow'\n"
    "PROPERTY control='Comp' name='layer' id='2' value='Top'\n";

class DesignTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(home.scripts() + "QDX2.txt", kProductScript);
        const std::string setup = readFile(golden::sourcePath("data/QDX2.data/Data/Scripts/EditorSetup.txt"));
        ASSERT_FALSE(setup.empty());
        writeFile(home.scripts() + "EditorSetup.txt", setup);
        editor = std::make_unique<Editor>(home);
        rect = openInDesignMode(*editor, AM_Rect{0.0f, 0.0f, 720.0f, 680.0f});
        ASSERT_TRUE(vm().isDesignMode());
        ASSERT_TRUE(vm().isEditMode());
        rootView = dynamic_cast<AM_RootView*>(vm().getRootView());
        ASSERT_NE(rootView, nullptr);
    }
    HeadlessViewMan& vm() { return *editor->viewMan; }
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(vm().getRootPane()->findByName(name));
    }
    AM_View_EditMenus* field(const char* name) { return dynamic_cast<AM_View_EditMenus*>(control(name)); }
    AM_Point centre(AM_ViewControl* c)
    {
        const AM_Rect& b = c->getBounds();
        return {b.x + b.width / 2.0f, b.y + b.height / 2.0f};
    }
    // Turns the wheel over a field, one notch per step.
    void wheel(const char* name, int steps)
    {
        AM_View_EditMenus* f = field(name);
        ASSERT_NE(f, nullptr) << name;
        for (int i = 0; i < std::abs(steps); ++i)
            vm().handleMouseWheel(centre(f), 0, steps > 0 ? 1.0f : -1.0f);
    }
    // Drags upward from a field's centre (one step per 5 px).
    void dragUp(const char* name, float pixels)
    {
        AM_View_EditMenus* f = field(name);
        ASSERT_NE(f, nullptr) << name;
        const AM_Point start = centre(f);
        vm().handleMouseDown(start, 0);
        vm().handleMouseDrag({start.x, start.y - pixels}, 0);
        vm().handleMouseUp({start.x, start.y - pixels}, 0);
    }
    void showTransformTools()
    {
        ASSERT_TRUE(vm().handleKey('x', 0, 0));
        AM_ViewControl* pane = control("*i*XFormTools");
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(pane->isVisible(false));
    }
    std::vector<AM_ViewControl*> dials()
    {
        std::vector<AM_ViewControl*> out;
        for (AM_ViewControl* c = control("Face")->getFirstChildControl(); c; c = c->getNextSiblingControl())
            if (const AM_ControlTypeRecord* type = c->getTypeRecord(); type && std::strcmp(type->name, "Knob") == 0)
                out.push_back(c);
        return out;
    }

    ScratchHome home;
    std::unique_ptr<Editor> editor;
    AM_Rect rect;
    AM_RootView* rootView = nullptr;
};

TEST_F(DesignTools, DesignModeEditsTheProductScriptBesideTheHiddenTools)
{
    // The editable tree under the root view is the product's script; the tools stand beside it, hidden.
    const std::string current = vm().getCurrentScriptPath();
    EXPECT_EQ(current, home.scripts() + "QDX2.txt");
    AM_ViewControl* face = control("Face");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getParentControl(), rootView);
    EXPECT_TRUE(face->isEditMode());
    for (const char* name : {"*i*TreeViewPane", "*i*Inspector", "*i*Colours", "editShapeLabPane", "*i*XFormTools"})
    {
        AM_ViewControl* pane = control(name);
        ASSERT_NE(pane, nullptr) << name;
        EXPECT_EQ(pane->getParentControl(), rootView->getParentControl()) << name;
        EXPECT_FALSE(pane->isVisible(false)) << name;
    }
    EXPECT_EQ(rootView->findByName("*i*TF_x"), control("*i*TF_x")); // the root view finds the fields beside it

    // Escape leaves edit mode and enters it again.
    vm().handleKey(27, 0, 0);
    EXPECT_FALSE(vm().isEditMode());
    EXPECT_FALSE(face->isEditMode());
    vm().handleKey(27, 0, 0);
    EXPECT_TRUE(vm().isEditMode());
    EXPECT_TRUE(face->isEditMode());
}

TEST_F(DesignTools, OpeningTheEditorBindsEveryToolFieldToItsSetting)
{
    struct Case
    {
        const char* name;
        int value; // the setting's default
        int minimum;
        int maximum;
        const char* shown; // keyword shown, or null for a number
    };
    const Case cases[] = {
        {"*i*GridMenu", 20, 8, 32, nullptr},     {"*i*GridSwitch", 0, 0, 1, "off"},
        {"*i*TF_x", 0, -100, 100, nullptr},      {"*i*TF_y", 0, -100, 100, nullptr},
        {"*i*TF_w", 100, 25, 400, nullptr},      {"*i*TF_h", 100, 25, 400, nullptr},
        {"*i*CloneMode", 0, 0, 17, "empty instance"}, {"*i*CloneArray", 8, 2, 16, nullptr},
    };
    showTransformTools();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AM_View_EditMenus* f = field(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getKind(), 0);
        EXPECT_EQ(f->getValue(), c.value);
        // The range: far past either end the field stops at the limit.
        wheel(c.name, 1000);
        EXPECT_EQ(f->getValue(), c.maximum);
        wheel(c.name, -1000);
        EXPECT_EQ(f->getValue(), c.minimum);
    }
}

TEST_F(DesignTools, GridFieldsSetSnappingAndTheGridKeyFollowsThem)
{
    showTransformTools();
    AM_Point offset{0, 0};
    EXPECT_FALSE(vm().snapToGrid({52, 52}, offset)); // the grid is off at first

    // The switch is a 0..1 field: a press turns it on.
    AM_View_EditMenus* toggle = field("*i*GridSwitch");
    vm().handleMouseDown(centre(toggle), 0);
    vm().handleMouseUp(centre(toggle), 0);
    EXPECT_EQ(rootView->getDesignSettings()->gridShown, 1);
    EXPECT_FALSE(vm().snapToGrid({52, 52}, offset)); // 12 past a 20 px line: too far

    wheel("*i*GridMenu", 5); // 25 px: 52 is 2 past a line
    EXPECT_EQ(rootView->getDesignSettings()->gridSize, 25);
    EXPECT_TRUE(vm().snapToGrid({52, 52}, offset));
    EXPECT_EQ(offset.x, -2.0f);
    EXPECT_EQ(offset.y, -2.0f);

    // The grid key switches the grid off; the field follows on its next tick.
    vm().handleKey('g', 0, 0);
    toggle->timerTick();
    EXPECT_EQ(toggle->getValue(), 0);
    EXPECT_FALSE(vm().snapToGrid({52, 52}, offset));
}

// A control between pixels, dragged with the grid shown, lands on the grid.
TEST_F(DesignTools, DraggedControlLandsOnTheGrid)
{
    showTransformTools();
    AM_View_EditMenus* toggle = field("*i*GridSwitch");
    vm().handleMouseDown(centre(toggle), 0);
    vm().handleMouseUp(centre(toggle), 0);
    ASSERT_EQ(rootView->getDesignSettings()->gridShown, 1);
    AM_ViewControl* dial = control("Dial");
    ASSERT_NE(dial, nullptr);
    // A look's bounds are written with two decimals: a control may stand between pixels. The pointer moves by
    // whole pixels.
    dial->setBounds({440.6f, 40.4f, 28, 28});
    const AM_Point start = {454, 54};
    vm().handleMouseDown(start, 0); // the first click selects
    vm().handleMouseUp(start, 0);
    ASSERT_TRUE(dial->isSelected());
    vm().handleMouseDown(start, 0);
    vm().handleMouseDrag({start.x + 7, start.y + 21}, 0); // to (447.6, 61.4): 7.6 and 1.4 past a line
    vm().handleMouseUp({start.x + 7, start.y + 21}, 0);
    EXPECT_EQ(dial->getBounds(), (AM_Rect{440, 60, 28, 28}));
}

TEST_F(DesignTools, TransformFieldsMoveAndScaleTheSelection)
{
    showTransformTools();
    AM_ViewControl* dial = control("Dial");
    ASSERT_NE(dial, nullptr);
    const AM_Rect start = dial->getBounds();
    wheel("*i*TF_x", 7);
    wheel("*i*TF_y", -3);
    vm().selectControl(dial, true);
    vm().performAction(AM_ViewMan::actionCode('x', 'f', 'r', 'm'), nullptr, 0);
    EXPECT_EQ(dial->getBounds(), (AM_Rect{start.x + 7, start.y - 3, start.width, start.height}));

    // Back to no offset; width doubled (100 to 200 %: a hundred steps of 5 px upward), height halved.
    wheel("*i*TF_x", -7);
    wheel("*i*TF_y", 3);
    vm().selectControl(nullptr, false);
    dragUp("*i*TF_w", 502.0f);
    EXPECT_EQ(rootView->getDesignSettings()->scaleX, 200);
    wheel("*i*TF_h", -50);
    vm().selectControl(dial, true);
    vm().performAction(AM_ViewMan::actionCode('x', 'f', 'r', 'm'), nullptr, 0);
    EXPECT_EQ(dial->getBounds(), (AM_Rect{start.x + 7, start.y - 3, start.width * 2, start.height / 2}));
}

TEST_F(DesignTools, CloneModeFromItsMenuBindsClonesAndArrayCountMakesThatManyControls)
{
    showTransformTools();
    AM_ViewControl* dial = control("Dial");
    ASSERT_NE(dial, nullptr);
    ASSERT_NE(dial->getPort(0)->parameter, nullptr);
    const int dry = dial->getPort(0)->parameter->index;

    // The cloning field offers the mode names in a menu; "Param +2" binds a clone two parameters further on.
    AM_View_EditMenus* mode = field("*i*CloneMode");
    vm().handleMouseDown(centre(mode), 0);
    vm().handleMouseUp(centre(mode), 0);
    ASSERT_TRUE(vm().isMenuShown());
    int pick = 0;
    for (int i = 1; i < vm().getMenu().getItemCount(); ++i)
        if (const AM_MenuItem* item = vm().getMenuItem(i); item && item->text && !std::strcmp(item->text, "Param +2"))
            pick = i;
    ASSERT_GT(pick, 0);
    vm().pickMenuItem(pick);
    EXPECT_EQ(rootView->getCloneMode(), 2);
    EXPECT_EQ(vm().getDesignOption3(), 2);

    vm().selectControl(dial, true);
    AM_ViewControl* first = dial->clone(false, nullptr, 40, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getPort(0)->parameter, nullptr);
    EXPECT_EQ(first->getPort(0)->parameter->index, dry + 2);

    // Array: 8 at first is lowered to 4; the array action repeats the clone step until there are four dials.
    wheel("*i*CloneArray", -4);
    EXPECT_EQ(rootView->getDesignSettings()->arrayCount, 4);
    vm().selectControl(nullptr, false);
    vm().selectControl(first, true);
    vm().performAction(AM_ViewMan::actionCode('x', 'a', 'r', 'r'), nullptr, 0);
    std::vector<float> xs;
    for (AM_ViewControl* c : dials())
        xs.push_back(c->getBounds().x);
    EXPECT_EQ(xs, (std::vector<float>{440, 480, 520, 560}));
}

TEST_F(DesignTools, EveryToolKeyAndToolMenuItemShowsItsPane)
{
    struct Case
    {
        int key;
        const char* menuItem; // the root view's design menu item that sends the key, if any
        const char* pane;
    };
    const Case cases[] = {
        {'i', "Inspector", "*i*Inspector"},  {'c', "ColurLab", "*i*GradientLab"},
        {'t', "TreeView", "*i*TreeViewPane"}, {'x', "Transform", "*i*XFormTools"},
        {'s', "ShapeLab", "editShapeLabPane"}, {'C', nullptr, "*i*Colours"},
        {'L', nullptr, "*i*CompLayerPane"},  {'l', nullptr, "*i*CompLayerMan"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pane);
        AM_ViewControl* pane = control(c.pane);
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(vm().handleKey(c.key, 0, 0));
        EXPECT_TRUE(pane->isVisible(false));
        EXPECT_TRUE(vm().handleKey(c.key, 0, 0));
        EXPECT_FALSE(pane->isVisible(false));
        if (!c.menuItem)
            continue;
        rootView->buildContextMenu({300, 200}, true);
        const int item = vm().getMenu().findItem(c.menuItem);
        ASSERT_GT(item, 0);
        vm().pickMenuItem(item);
        EXPECT_TRUE(pane->isVisible(false));
        vm().handleKey(c.key, 0, 0);
    }
}

TEST_F(DesignTools, CompositeLayerToolsEditTheSelectedView)
{
    auto* comp = dynamic_cast<AM_CompositeView*>(control("Comp"));
    ASSERT_NE(comp, nullptr);
    ASSERT_TRUE(vm().handleKey('l', 0, 0));
    ASSERT_TRUE(vm().handleKey('L', 0, 0));
    // A design click selects the view, and its inspector binds the layer tools.
    const AM_Point inside = centre(comp);
    vm().handleMouseDown(inside, 0);
    vm().handleMouseUp(inside, 0);
    ASSERT_TRUE(comp->isSelected());

    // One row per layer in the rack, each selecting its own layer.
    std::vector<float> rows;
    for (int k = 1; k <= 3; ++k)
    {
        const std::string n = std::to_string(k);
        AM_ViewControl* row = control(("*i*CompLayer_Pane" + n).c_str());
        ASSERT_NE(row, nullptr) << k;
        rows.push_back(row->getBounds().y);
    }
    EXPECT_EQ(control("*i*CompLayer_Pane4"), nullptr);
    for (int tick = 0; tick < 60; ++tick)
        vm().idle();
    for (int k = 1; k <= 3; ++k)
        rows[k - 1] = control(("*i*CompLayer_Pane" + std::to_string(k)).c_str())->getBounds().y;
    EXPECT_LT(rows[0], rows[1]);
    EXPECT_LT(rows[1], rows[2]);

    AM_View_EditMenus* selector = field("*i*Comp_LayerSelector2");
    ASSERT_NE(selector, nullptr);
    vm().handleMouseDown(centre(selector), 0);
    vm().handleMouseUp(centre(selector), 0);
    EXPECT_EQ(comp->getCurrentLayer(), 1);
    EXPECT_STREQ(field("*i*CompLayerName")->getText(), "Glow");

    const int before = comp->layer(1).opacity;
    wheel("*i*CompLayerAlpha", -5);
    EXPECT_EQ(comp->layer(1).opacity, before - 5);
    EXPECT_EQ(comp->layer(0).opacity, before);
}

// The layer tools show the parameter fields (and their captions) of the effect a slot holds and no others: none
// for "none", and the pane keeps them hidden or shown whether it was opened before or after the view was selected.
TEST_F(DesignTools, CompositeLayerToolsShowOnlyTheParametersOfTheChosenEffect)
{
    auto* comp = dynamic_cast<AM_CompositeView*>(control("Comp"));
    ASSERT_NE(comp, nullptr);
    ASSERT_TRUE(vm().handleKey('L', 0, 0));
    ASSERT_TRUE(control("*i*CompLayerPane")->isVisible(false));
    vm().handleMouseDown(centre(comp), 0);
    vm().handleMouseUp(centre(comp), 0);
    ASSERT_TRUE(comp->isSelected());
    // The shown parameter fields of effect slot 1, with their captions' texts.
    const auto shown = [&] {
        std::vector<std::string> out;
        for (int p = 1; p <= 4; ++p)
        {
            const std::string n = std::to_string(p);
            AM_ViewControl* f = control(("*i*CompFX1_P" + n).c_str());
            auto* caption = dynamic_cast<AM_LabelText*>(control(("*Label_FX1_" + n).c_str()));
            EXPECT_TRUE(f && caption) << p;
            if (!f || !caption)
                return out;
            EXPECT_EQ(f->isVisible(false), control(("*Label_FX1_" + n).c_str())->isVisible(false)) << p;
            if (f->isVisible(false))
                out.push_back(caption->getText());
        }
        return out;
    };
    struct Case
    {
        int steps; // wheel notches on the slot's effect field from the case before
        int effect;
        std::vector<std::string> parameters;
    };
    const Case cases[] = {
        {0, 0, {}}, // none
        {2, 2, {"blur", "direction"}},
        {-1, 1, {"size", "offset-x", "offset-y", "alpha"}}, // shadow
        {2, 3, {"sharpen"}},
        {-3, 0, {}},
    };
    for (const Case& c : cases)
    {
        wheel("*i*CompFX1", c.steps);
        ASSERT_EQ(comp->layer(0).effectType[0], c.effect);
        EXPECT_EQ(shown(), c.parameters) << c.effect;
    }
    // Another slot of the same layer is untouched: still "none", nothing shown.
    EXPECT_FALSE(control("*i*CompFX2_P1")->isVisible(false));
    EXPECT_FALSE(control("*Label_FX2_1")->isVisible(false));
}

// Every tool a design key shows lies inside the editor's window: the VST3 editor's design window (800 x 590) and
// the VST 2.4 one (1024 x 800) show each whole, a tool past the window's edge moved in as far as it fits; in a
// window smaller than a tool its top left corner is inside. Hidden and shown again, a tool stays where it was.
TEST(DesignToolsInTheWindow, EveryToolShownLiesInsideTheWindow)
{
    ScratchHome home;
    writeFile(home.scripts() + "QDX2.txt", kProductScript);
    writeFile(home.scripts() + "EditorSetup.txt",
              readFile(golden::sourcePath("data/QDX2.data/Data/Scripts/EditorSetup.txt")));
    const char* const tools[][2] = {{"t", "*i*TreeViewPane"}, {"i", "*i*Inspector"},   {"C", "*i*Colours"},
                                    {"c", "*i*GradientLab"},  {"s", "editShapeLabPane"}, {"x", "*i*XFormTools"},
                                    {"L", "*i*CompLayerPane"}, {"l", "*i*CompLayerMan"}};
    for (const AM_Rect window : {AM_Rect{0, 0, 800, 590}, AM_Rect{0, 0, 1024, 800}, AM_Rect{0, 0, 300, 200}})
    {
        SCOPED_TRACE(window.width);
        Editor editor(home);
        openInDesignMode(editor, window);
        HeadlessViewMan& vm = *editor.viewMan;
        for (const auto& tool : tools)
        {
            SCOPED_TRACE(tool[1]);
            auto* pane = findControl<AM_ViewControl>(vm, tool[1]);
            ASSERT_NE(pane, nullptr);
            ASSERT_TRUE(vm.handleKey(tool[0][0], 0, 0));
            ASSERT_TRUE(pane->isVisible(false));
            const AM_Rect b = pane->getBounds();
            EXPECT_GE(b.x, 0.0f);
            EXPECT_GE(b.y, 0.0f);
            if (b.width <= window.width)
            {
                EXPECT_LE(b.x + b.width, window.width);
            }
            if (b.height <= window.height)
            {
                EXPECT_LE(b.y + b.height, window.height);
            }
            ASSERT_TRUE(vm.handleKey(tool[0][0], 0, 0));
            ASSERT_TRUE(vm.handleKey(tool[0][0], 0, 0));
            EXPECT_EQ(pane->getBounds().x, b.x);
            EXPECT_EQ(pane->getBounds().y, b.y);
        }
        if (window.width == 800.0f)
        {
            // The VST3 window with every tool shown: the layer tools whole at its bottom edge.
            vm.render(window);
            AM_AGG_Context& picture = *vm.context;
            EXPECT_EQ(golden::compare("tests/gui/golden/design_tools_in_800x590.png", picture.getPixels(),
                                      picture.getWidth(), picture.getHeight()),
                      "");
        }
    }
}

TEST_F(DesignTools, TransformAndLayerToolsOverTheEditorWithItsGrid)
{
    showTransformTools();
    AM_View_EditMenus* toggle = field("*i*GridSwitch");
    vm().handleMouseDown(centre(toggle), 0);
    vm().handleMouseUp(centre(toggle), 0);
    wheel("*i*GridMenu", 4);
    wheel("*i*TF_x", 12);
    wheel("*i*CloneArray", 4);
    // The composite layer tools beside them, on the selected composite view's second layer.
    ASSERT_TRUE(vm().handleKey('L', 0, 0));
    ASSERT_TRUE(vm().handleKey('l', 0, 0));
    AM_ViewControl* comp = control("Comp");
    vm().handleMouseDown(centre(comp), 0);
    vm().handleMouseUp(centre(comp), 0);
    for (int tick = 0; tick < 60; ++tick)
        vm().idle();
    AM_View_EditMenus* selector = field("*i*Comp_LayerSelector2");
    ASSERT_NE(selector, nullptr);
    vm().handleMouseDown(centre(selector), 0);
    vm().handleMouseUp(centre(selector), 0);
    vm().render(rect);
    AM_AGG_Context& picture = *vm().context;
    EXPECT_EQ(golden::compare("tests/gui/golden/design_tools.png", picture.getPixels(), picture.getWidth(),
                              picture.getHeight()),
              "");
}
} // namespace
