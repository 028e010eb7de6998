// Design mode over the shipped look, as a user reaches it (the engine asks for design mode, the editor reads the
// shipped editor-setup script and the product's look editable): the inspector and the tree view following clicks,
// what the inspector's port rows offer, and the inspector letting go of a control that is freed.

#include "editor_test_kit.h"
#include "support/golden_png.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "gui/AM_Menu.h"
#include "gui/controls/AM_RootView.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/controls/AM_View_TreeGraph.h"
#include "gui/render/AM_AGG_Graphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
class ShippedDesign : public ::testing::Test
{
protected:
    void SetUp() override
    {
        copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
        // The look's author gives the inspector a row for the selected control's first port, and a colour editor
        // for its first colour slot.
        std::ofstream(home.scripts() + "EditorSetup.txt", std::ios::app)
            << "\nCONTROL type='Pane' name='*i*CtrlParams' bounds='0 380 220 30' parent='*i*Inspector'\n"
               "CONTROL type='EditMenus' name='*i*CtrlParam0' bounds='110 6 100 12' parent='*i*CtrlParams'\n"
               "CONTROL type='ColourView' name='*i*Ctrl_Co1' bounds='4 4 22 22' parent='*i*CtrlParams'\n";
        editor = std::make_unique<Editor>(home);
        rect = openInDesignMode(*editor, AM_Rect{0.0f, 0.0f, 1000.0f, 760.0f});
        ASSERT_TRUE(vm().isDesignMode());
        ASSERT_TRUE(vm().isEditMode());
        ASSERT_FALSE(vm().isMessagePaneShown());
        rootView = dynamic_cast<AM_RootView*>(vm().getRootView());
        ASSERT_NE(rootView, nullptr);
    }
    HeadlessViewMan& vm() { return *editor->viewMan; }
    AM_ViewControl* control(const char* name) { return findControl<AM_ViewControl>(vm(), name); }
    AM_View_EditMenus* field(const char* name) { return findControl<AM_View_EditMenus>(vm(), name); }
    static AM_Point centre(const AM_ViewControl* c)
    {
        const AM_Rect& b = c->getBounds();
        return {b.x + b.width / 2.0f, b.y + b.height / 2.0f};
    }
    void click(const AM_Point& p, uint32_t flags = 0)
    {
        vm().handleMouseDown(p, flags);
        vm().handleMouseUp(p, flags);
    }
    // Shows the page of the look that holds the control and selects it as a design click does (the selection and
    // the inspector).
    void select(AM_ViewControl* c)
    {
        ASSERT_NE(c, nullptr);
        vm().selectControl(nullptr, false);
        for (AM_ViewControl* p = c; p; p = p->getParentControl())
            p->setVisible(true, 0xffffffffu, false);
        vm().selectControl(c, true);
        c->updateInspector();
        ASSERT_TRUE(c->isSelected());
    }
    void idle(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            vm().idle();
    }
    // The parameters the open menu offers for the port (its connect items, carrying a parameter record).
    std::vector<const AM_ParameterInfo*> offeredParameters(int port)
    {
        std::vector<const AM_ParameterInfo*> out;
        for (int i = 1; i <= vm().getMenu().getItemCount(); ++i)
            if (const AM_MenuItem* item = vm().getMenuItem(i);
                item && item->data && (item->command & 0xffff) == 6 && (item->command >> 16) == port)
                out.push_back(static_cast<const AM_ParameterInfo*>(item->data));
        return out;
    }

    ScratchHome home;
    std::unique_ptr<Editor> editor;
    AM_Rect rect;
    AM_RootView* rootView = nullptr;
};

// What a design menu or an inspector port row offers for a port: only parameters whose whole type word the port
// takes. The envelope editor's envelope port (0x504) is offered no text blocks (0x604), and the preset name label's
// text port no envelope block, whatever module is chosen.
TEST_F(ShippedDesign, PortMenusOfferOnlyDataBlocksOfThePortsKind)
{
    struct Case
    {
        const char* module; // the module whose parameters are offered, by one of its parameters
        const char* parameter;
    };
    const Case modules[] = {{"MSEG1", "Env"}, {"PCore", "PFile"}};
    // The open menu's item that makes the case's module the one offered (command (module << 16) | 7).
    const auto moduleItem = [&](const Case& c) {
        const AM_ParameterInfo* p = editor->viewInterface->findParameter(c.module, c.parameter);
        for (int i = 1; p && i <= vm().getMenu().getItemCount(); ++i)
            if (const AM_MenuItem* item = vm().getMenuItem(i);
                item && item->command == ((p->moduleIndex << 16) | 7) && !(item->flags & AM_MenuItem_OpensSubmenu))
                return i;
        return -1;
    };

    // The envelope editor's own design menu (a right press in design mode), port 0: one module at a time, chosen
    // in its "Select Module" list.
    AM_ViewControl* envelopes = control("EnvEdit1");
    ASSERT_NE(envelopes, nullptr);
    // The menus' module choice is the process's: it goes back to what it was.
    struct KeepMenuModule
    {
        AM_ViewControl* any;
        int kept = any->getMenuModule();
        ~KeepMenuModule() { any->setMenuModule(kept); }
    } keep{envelopes};
    std::vector<const AM_ParameterInfo*> envelopeBlocks;
    for (const Case& c : modules)
    {
        SCOPED_TRACE(c.module);
        envelopes->buildContextMenu(centre(envelopes), true);
        const int pick = moduleItem(c);
        ASSERT_GT(pick, 0);
        vm().pickMenuItem(pick);
        envelopes->buildContextMenu(centre(envelopes), true);
        for (const AM_ParameterInfo* p : offeredParameters(0))
        {
            EXPECT_EQ(p->type, 0x504) << p->longName;
            envelopeBlocks.push_back(p);
        }
        vm().pickMenuItem(0);
    }
    EXPECT_EQ(envelopeBlocks, std::vector<const AM_ParameterInfo*>{editor->viewInterface->findParameter("MSEG1", "Env")});

    // A port row of the inspector (a look's editor setup may add them): the preset name label's text port.
    ASSERT_TRUE(vm().handleKey('i', 0, 0));
    select(control("PresetName"));
    AM_View_EditMenus* row = field("*i*CtrlParam0");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(vm().getRootPane()->getControlInPoint(centre(row), false), row);
    std::vector<const AM_ParameterInfo*> texts;
    for (const Case& c : modules)
    {
        SCOPED_TRACE(c.module);
        click(centre(row));
        ASSERT_TRUE(vm().isMenuShown());
        const int pick = moduleItem(c);
        ASSERT_GT(pick, 0);
        vm().pickMenuItem(pick);
        click(centre(row));
        ASSERT_TRUE(vm().isMenuShown());
        for (const AM_ParameterInfo* p : offeredParameters(0))
        {
            EXPECT_EQ(p->type, 0x604) << p->longName;
            texts.push_back(p);
        }
        vm().pickMenuItem(0);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), editor->viewInterface->findParameter("PCore", "PFile")),
              texts.end());
}

// A design click on a control points the tree view at the control's container; a click in another container
// follows it there.
TEST_F(ShippedDesign, TreeViewFollowsTheClickedControl)
{
    ASSERT_TRUE(vm().handleKey('t', 0, 0));
    auto* tree = dynamic_cast<AM_View_TreeGraph*>(control("*i*TreeView"));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->isVisible(false));
    for (const char* name : {"PresetCap", "Time1", "PresetCap"})
    {
        SCOPED_TRACE(name);
        AM_ViewControl* c = control(name);
        ASSERT_NE(c, nullptr);
        const AM_Point at = centre(c);
        ASSERT_EQ(vm().getRootPane()->getControlInPoint(at, false), c);
        vm().selectControl(nullptr, false);
        click(at);
        EXPECT_TRUE(c->isSelected());
        EXPECT_EQ(tree->getContainer(), c->getParentControl());
        EXPECT_EQ(tree->getScroll(), 0);
    }
    // Its rows list the container's children.
    EXPECT_EQ(tree->rowAt(0), control("PresetCap")->getParentControl()->getFirstChildControl());
}

// The look's opaque picture (the keyboard's background) counts as having alpha while designing, so the opaque fast
// copies are not used; the same picture in the played editor is opaque.
TEST_F(ShippedDesign, OpaquePicturesCountAsTransparentWhileDesigning)
{
    const auto keyboardPicture = [](AM_ViewMan& viewMan) {
        auto* picture = dynamic_cast<AM_AGG_Graphic*>(viewMan.findGraphic("KeyboardBackground"));
        EXPECT_NE(picture, nullptr);
        if (picture && !picture->getPixelMap())
            picture->acquire();
        return picture;
    };
    AM_AGG_Graphic* designed = keyboardPicture(vm());
    ASSERT_TRUE(designed && designed->getPixelMap());
    EXPECT_TRUE(designed->hasAlpha());

    Editor played(home); // a second instance, played
    played.open();
    ASSERT_FALSE(played.viewMan->isDesignMode());
    AM_AGG_Graphic* shown = keyboardPicture(*played.viewMan);
    ASSERT_TRUE(shown && shown->getPixelMap());
    EXPECT_FALSE(shown->hasAlpha());
}

enum class FreedBy
{
    SaveAfterDelete,       // the save clears the undo history that held the deleted control
    LookSwitchAfterDelete, // so does a switch of the look
    LookSwitch,            // the switch takes the whole tree, the shown control with it
};

// The inspector shows a control, which is then freed for good. The rows let go of it: the idle ticks that follow,
// a double-click on the name row, a wheel on a property row and a colour chosen in the colour slot's editor touch
// nothing of it.
class InspectorOfAFreedControl : public ShippedDesign, public ::testing::WithParamInterface<FreedBy>
{
};

TEST_P(InspectorOfAFreedControl, RowsLetGoOfIt)
{
    const FreedBy how = GetParam();
    ASSERT_TRUE(vm().handleKey('i', 0, 0));
    AM_ViewControl* dial = control("EnvEdit1");
    select(dial);
    AM_View_EditMenus* nameRow = field("*i*CtrlName");
    AM_View_EditMenus* portRow = field("*i*CtrlParam0");
    ASSERT_TRUE(nameRow && portRow);
    EXPECT_STREQ(nameRow->getText(), "EnvEdit1");
    EXPECT_STRNE(portRow->getText(), " . ");
    idle(3);

    if (how != FreedBy::LookSwitch)
    {
        ASSERT_TRUE(vm().handleKey(8, 0, 0)); // backspace deletes the selection
        EXPECT_EQ(control("EnvEdit1"), nullptr);
    }
    if (how == FreedBy::SaveAfterDelete)
    {
        rootView->buildContextMenu({300, 200}, true);
        const int save = vm().getMenu().findItem("save changes");
        ASSERT_GT(save, 0);
        vm().pickMenuItem(save);
    }
    else
        vm().switchTheme(0);
    idle(3);
    vm().render(rect);

    EXPECT_STREQ(nameRow->getText(), "");
    EXPECT_STREQ(portRow->getText(), " . ");
    vm().handleMouseDoubleClick(centre(nameRow), 0);
    if (AM_View_EditMenus* property = field("*i*CtrlProperty1"))
        vm().handleMouseWheel(centre(property), 0, 1.0f);
    AM_ViewControl* colourEditor = control("*i*Ctrl_Co1");
    ASSERT_NE(colourEditor, nullptr);
    ASSERT_EQ(vm().getRootPane()->getControlInPoint(centre(colourEditor), false), colourEditor);
    click(centre(colourEditor), AM_Input_Secondary);
    ASSERT_TRUE(vm().isMenuShown());
    const int create = vm().getMenu().findItem("create new Colour");
    ASSERT_GT(create, 0);
    vm().pickMenuItem(create);
    idle(3);
}

INSTANTIATE_TEST_SUITE_P(SaveOrLookSwitch, InspectorOfAFreedControl,
                         ::testing::Values(FreedBy::SaveAfterDelete, FreedBy::LookSwitchAfterDelete,
                                           FreedBy::LookSwitch));
} // namespace

namespace
{
// A parameter flagged "no undo" (0x20000000) gets no undo step from a press on its knob, but the wheel's edit of it
// can be undone like any other.
TEST(ShippedPlay, TheWheelUndoesParametersThatPressesLeaveOut)
{
    ScratchHome home;
    copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
    Editor editor(home);
    editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    AM_ParameterInfo* dry = editor.viewInterface->findParameter("QDX2", "Dry");
    ASSERT_NE(dry, nullptr);
    dry->flags |= 0x20000000u;
    auto* knob = findControl<AM_ViewControl>(vm, "OutDry");
    ASSERT_NE(knob, nullptr);
    const AM_Rect& b = knob->getBounds();
    const AM_Point at{b.x + b.width / 2.0f, b.y + b.height / 2.0f};
    const float start = *editor.viewInterface->getParameterValue(dry->index, nullptr);

    vm.handleMouseDown(at, 0);
    vm.handleMouseDrag({at.x, at.y - 20.0f}, 0);
    vm.handleMouseUp({at.x, at.y - 20.0f}, 0);
    const float pressed = *editor.viewInterface->getParameterValue(dry->index, nullptr);
    ASSERT_NE(pressed, start);
    EXPECT_FALSE(vm.canUndo());

    for (int notch = 0; notch < 3; ++notch)
        vm.handleMouseWheel(at, 0, -1.0f);
    for (int tick = 0; tick < 2 * AM_ViewMan::kWheelTicks; ++tick)
        vm.idle();
    ASSERT_NE(*editor.viewInterface->getParameterValue(dry->index, nullptr), pressed);
    ASSERT_TRUE(vm.canUndo());
    vm.undo();
    EXPECT_EQ(*editor.viewInterface->getParameterValue(dry->index, nullptr), pressed);
}
} // namespace

namespace
{
// The design tools over the shipped look as its author opens them: a knob of the Lines page clicked, then "i" and
// "t" typed. The tree view and the inspector are drawn opaque in the tools' own colours, with captions on the
// inspector's rows, at every GUI size: the look under them shows through nowhere (their pixels stay the same when
// every colour of the look changes), and at the normal size the picture is the golden one.
class ShippedDesignTools : public ::testing::TestWithParam<int> // the GUI size step, "cute" -3 to "cinematic" 3
{
protected:
    void SetUp() override { copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home); }
    // The pixels inside the control's rectangle in the picture.
    static std::vector<uint8_t> pixelsOf(const AM_AGG_Context& picture, const AM_ViewControl* control, float scale)
    {
        const AM_Rect& b = control->getBounds();
        const int x0 = static_cast<int>(std::ceil(b.x * scale)) + 1;
        const int y0 = static_cast<int>(std::ceil(b.y * scale)) + 1;
        const int x1 = std::min(static_cast<int>((b.x + b.width) * scale) - 1, picture.getWidth());
        const int y1 = std::min(static_cast<int>((b.y + b.height) * scale) - 1, picture.getHeight());
        std::vector<uint8_t> out;
        for (int y = y0; y < y1; ++y)
            out.insert(out.end(), picture.getPixels() + (static_cast<size_t>(y) * picture.getWidth() + x0) * 4,
                       picture.getPixels() + (static_cast<size_t>(y) * picture.getWidth() + x1) * 4);
        return out;
    }

    ScratchHome home;
};

TEST_P(ShippedDesignTools, TreeViewAndInspectorAreOpaqueAndCaptioned)
{
    const int step = GetParam();
    Editor editor(home);
    editor.viewInterface->setCore("GScale", static_cast<float>(step));
    openInDesignMode(editor, AM_Rect{0.0f, 0.0f, 2000.0f, 2000.0f});
    HeadlessViewMan& vm = *editor.viewMan;
    ASSERT_TRUE(vm.isEditMode());
    const float scale = vm.getGuiScale();
    // The look's own size: the tools open over its top left corner.
    const AM_Rect rect{0.0f, 0.0f, std::ceil(760.0f * scale), std::ceil(464.0f * scale)};

    AM_ViewControl* knob = findControl<AM_ViewControl>(vm, "Level1");
    ASSERT_NE(knob, nullptr);
    const AM_Rect& b = knob->getBounds();
    const AM_Point at{b.x + b.width / 2.0f, b.y + b.height / 2.0f};
    ASSERT_EQ(vm.getRootPane()->getControlInPoint(at, false), knob);
    const AM_Point pressed{at.x * scale, at.y * scale}; // the window's pixels
    vm.handleMouseDown(pressed, 0);
    vm.handleMouseUp(pressed, 0);
    ASSERT_TRUE(knob->isSelected());
    ASSERT_TRUE(vm.handleKey('i', 0, 0));
    ASSERT_TRUE(vm.handleKey('t', 0, 0));
    AM_ViewControl* inspector = findControl<AM_ViewControl>(vm, "*i*Inspector");
    AM_ViewControl* tree = findControl<AM_ViewControl>(vm, "*i*TreeViewPane");
    ASSERT_TRUE(inspector && tree);
    ASSERT_TRUE(inspector->isVisible(false) && tree->isVisible(false));

    // Every row the inspector shows is the look's own row, with its caption.
    auto* nameRow = findControl<AM_View_EditMenus>(vm, "*i*CtrlName");
    ASSERT_NE(nameRow, nullptr);
    EXPECT_STREQ(nameRow->getText(), "Level1");
    EXPECT_STREQ(nameRow->getLabelText(), "Control");
    AM_PropertyDesc properties[AM_PropertyDesc::kMaxProperties] = {};
    const int count = knob->describeProperties(properties);
    ASSERT_GT(count, 0);
    for (int l = 0; l < count; ++l)
    {
        const std::string name = "*i*CtrlProperty" + std::to_string(l);
        auto* row = findControl<AM_View_EditMenus>(vm, name.c_str());
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->getParentControl(), findControl<AM_ViewControl>(vm, "*i*CtrlProps")) << name;
        EXPECT_TRUE(row->isVisible(false)) << name;
        EXPECT_STREQ(row->getLabelText(), properties[l].name) << name;
    }

    for (int i = 0; i < 12; ++i)
        vm.idle();
    vm.render(rect);
    const AM_AGG_Context& picture = *vm.context;
    if (step == 0)
    {
        EXPECT_EQ(golden::compare("tests/gui/golden/design_tree_and_inspector.png", picture.getPixels(),
                                  picture.getWidth(), picture.getHeight()),
                  "");
    }
    const std::vector<uint8_t> before[2] = {pixelsOf(picture, tree, scale), pixelsOf(picture, inspector, scale)};

    // Every colour of the look changes; the tools' pixels stay as they were.
    for (const char* name : {"PageBack", "RowBack", "Track", "Accent", "Light", "Caption", "Title", "ModText",
                             "DisplayBack", "DisplayText", "Frame", "TabBack", "ListBack", "Hilite", "HiliteText",
                             "Grid"})
    {
        AM_Colour* colour = vm.findColour(name);
        ASSERT_NE(colour, nullptr) << name;
        colour->setPacked(0x40ff20ffu);
    }
    vm.render(rect);
    EXPECT_TRUE(pixelsOf(picture, tree, scale) == before[0]) << "the look shows through the tree view";
    EXPECT_TRUE(pixelsOf(picture, inspector, scale) == before[1]) << "the look shows through the inspector";
}

INSTANTIATE_TEST_SUITE_P(EveryGuiSize, ShippedDesignTools, ::testing::Range(-3, 4));
} // namespace
