// Hit testing, design press/drag/release, selection, undo records and history, cloning, deletion, menus,
// actions, typed entry and renaming, through a real view manager over a small parameter table.
#include "control_test_rig.h"
#include "support/log_capture.h"

#include "gui/AM_ViewControlUndo.h"
#include "gui/AM_ViewMan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using rig::TestControl;

namespace
{
// Builds a view manager over a fake view interface with a small parameter table, puts a design
// root in it, and drives both through the calls an editor would make. The fixture makes the
// manager, the root and the controls. Tests then press, drag, type or pick menu items and read
// back bounds, flags, bindings and the values sent. Undo is the thread through much of it: a
// change is recorded first, made, then committed as one step, and undo and redo are checked
// against the state on either side.
constexpr uint32_t kAll = 0xffffffffu;
// The menu id that design menus carry. The rename test passes it straight to handleMenuCommand to
// reach the design commands without building a menu.
constexpr int kDesignMenu = 0x7fffffff;

// The design-mode root: holds the grid, transform and array settings.
class RootView : public TestControl
{
public:
    RootView(AM_ViewMan* vm, const AM_Rect& b) : TestControl(vm, b) { rootView = true; }
    // Hands out the member itself, so a test that writes root->settings changes what the manager
    // reads on its next drag or action.
    AM_DesignSettings* getDesignSettings() override { return &settings; }
    AM_DesignSettings settings;
};

// A control that records the menu commands it gets.
class MenuControl : public TestControl
{
public:
    using TestControl::TestControl;
    // Records the pick before passing it on, so the base class still carries out the command. The
    // design menu tests depend on that for rebinding, layers and ordering.
    bool handleMenuCommand(const AM_Point& p, int menuId, int index, uint32_t item) override
    {
        picks.push_back({menuId, static_cast<int>(item)});
        return TestControl::handleMenuCommand(p, menuId, index, item);
    }
    // Pairs of menu id and the full command word, in the order the picks arrived.
    std::vector<std::pair<int, int>> picks;
};

// Owns the fake interface and the manager. The interface is declared first and so destroyed last,
// because the manager keeps a pointer to it.
class DesignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig::FakeViewInterface& v = vi;
        // Indexes 9 to 14 are continuous, 0 to 10, in module 1. They leave room above parameter 10
        // for the clone test, where a step of 3 must land on an existing parameter 13.
        for (int i = 9; i <= 14; ++i)
            v.params.push_back(rig::parameter(i, ("P" + std::to_string(i)).c_str(), "Extra", k_continuous, 0.0f,
                                              10.0f, 1));
        // The one integer parameter added here; the step key test uses it to show that whole
        // numbers step differently from continuous ones.
        v.params.push_back(rig::parameter(15, "Int", "Whole", k_integer, 0.0f, 100.0f, 1));
        // Sized after the last push_back so that every parameter has a value slot, starting at
        // zero.
        v.values.assign(v.params.size(), 0.0f);
        vm = std::make_unique<AM_ViewMan>(&vi, nullptr, nullptr);
        // The table must be complete by now: a parameter added later is only bound after another
        // build, as the next-module clone test does.
        vi.build(vm.get());
        root = new RootView(vm.get(), {0, 0, 400, 300});
        vm->addRootPane(root, false);
        vm->setRootView(root);
        root->setVisible(true, kAll, false);
    }
    void TearDown() override
    {
        // The manager goes first, while the resolver and allocator hooks are still set. The hooks
        // are static, so left in place they would carry over into the next test.
        vm.reset();
        AM_ViewControlHost::setResolver(nullptr);
        AM_GuiObject::setObjectIdAllocator(nullptr);
    }
    // Makes a control under the given parent, or under the root when none is given. The tree owns
    // it, so the returned pointer is only borrowed. The flags are assigned and not merged: with
    // edit false the control ends up with no state flags at all.
    template <class C = TestControl> C* add(const AM_Rect& b, AM_ViewControl* parent = nullptr, bool edit = true)
    {
        auto* c = new C(vm.get(), b);
        (parent ? parent : root)->addChild(c, kAll, false);
        c->setStateFlags(edit ? AM_State_EditMode : 0u);
        return c;
    }
    // Adds to the selection and keeps what was selected before; selectControl(nullptr, false) is
    // what empties it.
    void select(AM_ViewControl* c) { vm->selectControl(c, true); }

    rig::FakeViewInterface vi;
    std::unique_ptr<AM_ViewMan> vm;
    RootView* root = nullptr;
};

// ---- hit tests and geometry --------------------------------------------------------------------------------

TEST_F(DesignTest, HitTestsPreferLaterSiblingsAndNeverHitInvisibleControls)
{
    // Both modes run over the same layout, since they are expected to agree on everything except
    // children that lie outside their parent.
    for (bool edit : {false, true})
    {
        root->setStateFlags(edit ? AM_State_EditMode : 0u);
        TestControl* below = add({10, 10, 40, 40}, nullptr, edit);
        TestControl* above = add({30, 30, 40, 40}, nullptr, edit);
        // The two squares cover 10 to 50 and 30 to 70, so 35 lies in both and 15 only in the lower
        // one. The later sibling wins the overlap.
        EXPECT_EQ(root->getControlInPoint({35, 35}, false), above) << edit;
        EXPECT_EQ(root->getControlInPoint({15, 15}, false), below) << edit;
        above->setVisible(false, kAll, false);
        EXPECT_EQ(root->getControlInPoint({35, 35}, false), below) << edit;
        below->setVisible(false, kAll, false);
        EXPECT_EQ(root->getControlInPoint({35, 35}, false), root) << edit;
        // A child outside its parent is reached only in edit mode.
        TestControl* parent = add({100, 100, 20, 20}, nullptr, edit);
        TestControl* outside = add({150, 150, 10, 10}, parent, edit);
        EXPECT_EQ(root->getControlInPoint({155, 155}, false), edit ? outside : root) << edit;
        // The rectangle runs from 148 to 150 and only touches the child's corner at 150, which is
        // enough for a hit.
        EXPECT_EQ(root->getControlInRect({148, 148, 2, 2}, false), edit ? outside : root) << edit;
        // Empties the root for the second pass. Each child is unlinked before it is deleted, and
        // the first child is fetched anew each time because the previous one is gone.
        while (AM_Tree* first = root->getFirstChild())
        {
            first->unlink();
            delete first;
        }
    }
}

TEST_F(DesignTest, ResizeKeepsAtLeastSixPixels)
{
    TestControl* c = add({10, 10, 50, 50});
    // 50 - 100 would give -50, so both sides stop at 6 while the corner stays at 10, 10.
    c->resizeBy(0, 0, -100, -100, false);
    EXPECT_EQ(c->getBounds(), (AM_Rect{10, 10, 6, 6}));
}

// A control inside a selected container carries its mark (and frame): it is redrawn when it takes the mark and
// again when it loses it, also where it stands outside its container.
TEST_F(DesignTest, InsideSelectedMarkRedrawsWhenItComesAndGoes)
{
    class Counting : public TestControl
    {
    public:
        using TestControl::TestControl;
        void invalidate() override
        {
            ++redraws;
            TestControl::invalidate();
        }
        int redraws = 0;
    };
    TestControl* box = add({10, 10, 40, 40});
    // The container covers 10 to 50 and this child stands at 200, so redrawing the container's own
    // area would not reach it. It has to be invalidated by itself.
    auto* inner = add<Counting>({200, 200, 10, 10}, box);
    vm->handleMouseDown({20, 20}, 0);
    vm->handleMouseUp({20, 20}, 0);
    ASSERT_TRUE(box->isSelected());
    EXPECT_NE(inner->getStateFlags() & AM_State_InsideSelected, 0u);
    EXPECT_GT(inner->redraws, 0);

    // Reset so that the last check counts only the redraws caused by losing the mark.
    inner->redraws = 0;
    vm->handleMouseDown({20, 20}, AM_Input_Shift); // Shift: the container leaves the selection
    vm->handleMouseUp({20, 20}, AM_Input_Shift);
    ASSERT_FALSE(box->isSelected());
    EXPECT_EQ(inner->getStateFlags() & AM_State_InsideSelected, 0u);
    EXPECT_GT(inner->redraws, 0);
}

// ---- design press, drag and release ------------------------------------------------------------------------

TEST_F(DesignTest, DesignPressPicksMoveOrTheHandleEdges)
{
    struct Case
    {
        AM_Rect bounds;
        AM_Point press;
        uint32_t extraState;
        bool liveScale;
        // The drag bits expected after the press: 0x1 moves, 0x6 is the top left corner, 0x10 the
        // bottom edge and 0x18 the bottom right corner, which leaves 0x8 for the right edge.
        uint32_t dragBits;
    };
    const Case cases[] = {
        {{100, 100, 20, 20}, {106, 106}, 0, true, 0x6},             // 7-px handle: top left
        {{100, 100, 20, 20}, {110, 110}, 0, true, 0x1},             // the middle moves
        {{100, 100, 20, 20}, {119, 119}, 0, true, 0x18},            // bottom right
        {{50, 50, 10, 10}, {56, 56}, 0, true, 0x10},                // 5-px handles: bottom middle
        {{50, 50, 10, 10}, {55, 55}, 0, true, 0x1},                 // only the centre is off the handles
        {{100, 100, 20, 20}, {106, 106}, AM_State_MoveOnly, true, 0x1}, // move-only never resizes
        {{100, 100, 20, 20}, {106, 106}, 0, false, 0x1},            // without "Live Scale"
    };
    for (const Case& c : cases)
    {
        vm->setDesignOption1(c.liveScale);
        TestControl* control = add(c.bounds);
        // Merged into the present flags, because assigning extraState alone would drop the edit
        // mode that makes this a design press.
        control->setStateFlags(control->getStateFlags() | c.extraState);
        // Sent to the control itself and not through the manager. Controls from earlier cases stay
        // in the tree at the same bounds, so a hit test is kept out of it.
        EXPECT_TRUE(control->dispatchMouseDown(c.press, 0));
        EXPECT_EQ(control->getStateFlags() & AM_State_DragMask, c.dragBits) << c.press.x << "," << c.press.y;
        control->dispatchMouseUp(c.press, 0);
        EXPECT_EQ(control->getStateFlags() & AM_State_DragMask, 0u);
        // Each case starts with an empty history, free of steps left by the press before it.
        vm->clearUndo();
    }
}

TEST_F(DesignTest, DraggingSnapsToTheGridAndUndoReturnsTheBounds)
{
    // With a 10-pixel grid, a position 3 past a line is pulled back to it, while one 9 past is
    // left alone. The two drags below show one case each.
    root->settings.gridShown = true;
    root->settings.gridSize = 10;
    TestControl* c = add({20, 20, 30, 30});
    select(c);
    // The press is in the middle of the 30-pixel square, off its resize handles, so the drag moves
    // it.
    EXPECT_TRUE(vm->handleMouseDown({35, 35}, 0));
    vm->handleMouseDrag({48, 35}, 0); // 13 px: 33 snaps back to 30
    EXPECT_EQ(c->getBounds(), (AM_Rect{30, 20, 30, 30}));
    const AM_ValueDisplayRecord* record = vm->getValueDisplayRecord(1);
    EXPECT_STREQ(record->label, "Bounds");
    EXPECT_STREQ(record->text, "x/y 30/20 h/w 30x30");
    // The distance counts from the press and not from the last snapped position: 20 + 19 = 39.
    // Counting on from the snapped 30 would give 36.
    vm->handleMouseDrag({54, 35}, 0); // 19 px: 39 is 9 past the line and stays
    EXPECT_EQ(c->getBounds().x, 39.0f);
    vm->handleMouseUp({54, 35}, 0);

    // Both drag steps belong to one gesture, so a single undo goes from 39 back to 20, not to the
    // 30 in between.
    vm->undo();
    EXPECT_EQ(c->getBounds(), (AM_Rect{20, 20, 30, 30}));
    vm->redo();
    EXPECT_EQ(c->getBounds(), (AM_Rect{39, 20, 30, 30}));
}

TEST_F(DesignTest, DraggingTheBottomRightHandleKeepsTheTopLeft)
{
    TestControl* c = add({100, 100, 40, 40});
    select(c);
    // 139 is the last pixel inside 100 to 140, on the bottom right handle. The drag of 10 by 5
    // then makes 40 x 40 into 50 x 45.
    EXPECT_TRUE(vm->handleMouseDown({139, 139}, 0));
    vm->handleMouseDrag({149, 144}, 0);
    vm->handleMouseUp({149, 144}, 0);
    EXPECT_EQ(c->getBounds(), (AM_Rect{100, 100, 50, 45}));
    vm->undo();
    EXPECT_EQ(c->getBounds(), (AM_Rect{100, 100, 40, 40}));
}

// ---- selection ---------------------------------------------------------------------------------------------

TEST_F(DesignTest, SelectionChainsSelectedControlsAndMarksTheirInsides)
{
    TestControl* a = add({10, 10, 50, 50});
    TestControl* inner = add({20, 20, 10, 10}, a);
    TestControl* b = add({100, 10, 20, 20});
    select(a);
    select(b);
    // The selection is a chain: getSelection gives its head and getNextSelected leads on from
    // there.
    EXPECT_EQ(vm->getSelection(), a);
    EXPECT_EQ(a->getNextSelected(), b);
    EXPECT_TRUE(vm->isMultiSelection());
    // The mark goes to the child of a selected container, though the child itself was never
    // selected.
    EXPECT_TRUE(inner->getStateFlags() & AM_State_InsideSelected);
    vm->selectControl(root, true); // the root view is never selected
    EXPECT_FALSE(root->isSelected());
    vm->selectControl(nullptr, false);
    EXPECT_EQ(vm->getSelection(), nullptr);
    EXPECT_FALSE(inner->getStateFlags() & AM_State_InsideSelected);
}

// ---- cloning, deletion, reassignment ------------------------------------------------------------------------

TEST_F(DesignTest, CloneBindsByTheCloningMode)
{
    struct Case
    {
        int mode;
        bool alt;
        int expected; // -1 unbound
    };
    // All four start from parameter 10. Mode 3 adds three to the index, 10 + 3 = 13; mode 0 leaves
    // the clone unbound; mode 17 looks for a parameter of the same name one module on and finds
    // none for this one. With Control and Alt held, mode 3 is passed over and the clone keeps 10.
    for (const Case& k : {Case{3, false, 13}, Case{0, false, -1}, Case{3, true, 10}, Case{17, false, -1}})
    {
        TestControl* c = add({10, 10, 20, 20});
        c->connectPort(0, vi.record(10));
        c->fine = 2.5f;
        vm->setDesignOption3(k.mode);
        AM_ViewControl* made = nullptr;
        if (k.alt)
        {
            select(c);
            vm->handleMouseDown({15, 15}, AM_Input_Control | AM_Input_Alt);
            // Read before the release, while the gesture is still tracking the clone it made.
            made = vm->getTrackedControl();
            vm->handleMouseUp({15, 15}, 0);
        }
        else
            made = c->clone(false, nullptr, 5, 0);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made, c);
        AM_ParameterInfo* bound = made->getPort(0)->parameter;
        EXPECT_EQ(bound ? bound->index : -1, k.expected) << k.mode;
        EXPECT_EQ(made->getPrototype(), c);
        // The clone takes over the control's own setting as well as its bounds and link to the
        // prototype.
        EXPECT_EQ(static_cast<TestControl*>(made)->fine, 2.5f);
        vm->selectControl(nullptr, false);
    }
}

TEST_F(DesignTest, CloneToTheNextModuleFindsTheNamesake)
{
    vi.params.push_back(rig::parameter(16, "Gain", "Bank Gain", k_continuous, 0.0f, 1.0f, 1));
    vi.values.push_back(0.0f);
    // Built again so that the new parameter 16 can be found. It shares the name "Gain" with
    // parameter 0 but sits in module 1.
    vi.build(vm.get());
    TestControl* c = add({10, 10, 20, 20});
    c->connectPort(0, vi.record(0)); // "Gain" of module 0
    vm->setDesignOption3(17);
    AM_ViewControl* made = c->clone(false, nullptr, 0, 0);
    ASSERT_NE(made->getPort(0)->parameter, nullptr);
    EXPECT_EQ(made->getPort(0)->parameter->index, 16);

    // Moving the original to module 1 uses the same lookup by name, so it ends on the parameter
    // its clone already has.
    c->reassignModule(1, false);
    EXPECT_EQ(c->getPort(0)->parameter->index, 16);
}

TEST_F(DesignTest, UndoOfDeletingAnOnlyChildRestoresIt)
{
    TestControl* parent = add({10, 10, 100, 100});
    TestControl* only = add({20, 20, 10, 10}, parent);
    only->deleteControl();
    vm->commitUndo();
    EXPECT_EQ(parent->getFirstChild(), nullptr);
    // The pointer is still good here: deleting takes the control out of the tree and marks it, and
    // the undo history keeps the object.
    EXPECT_TRUE(only->isDisposed());

    vm->undo();
    // The very same object comes back, so pointers held elsewhere match again.
    EXPECT_EQ(parent->getFirstChild(), only);
    EXPECT_EQ(only->getParent(), parent);
    EXPECT_FALSE(only->isDisposed());
    // Moved without recording an undo, which leaves the redo of the deletion available for the
    // next step.
    parent->moveBy(5, 0, false, false);
    EXPECT_EQ(only->getBounds().x, 25.0f); // a child again for later moves

    vm->redo();
    EXPECT_EQ(parent->getFirstChild(), nullptr);
    // The history still owns the deleted control: it goes with the view manager.
}

TEST_F(DesignTest, DeletingTheTrackedControlForgetsIt)
{
    TestControl* c = add({10, 10, 20, 20});
    select(c);
    // Tracked by hand so that the deletion has to clear both references to the control, the
    // tracked one and the selection.
    vm->setTrackedControl(c);
    c->deleteControl();
    vm->commitUndo();
    EXPECT_EQ(vm->getTrackedControl(), nullptr);
    EXPECT_EQ(vm->getSelection(), nullptr);
    // The history was the last owner. Had tracking or selection still pointed at the control, they
    // would dangle from here on.
    vm->clearUndo(); // destroys the control
    EXPECT_EQ(root->getFirstChild(), nullptr);
}

// ---- actions -----------------------------------------------------------------------------------------------

TEST_F(DesignTest, ArrayRepeatsTheCloneStep)
{
    TestControl* prototype = add({10, 10, 20, 20});
    select(prototype);
    AM_ViewControl* first = prototype->clone(false, nullptr, 30, 0);
    // Cleared so that only the clone is selected; the action works out its step from the clone and
    // the prototype behind it.
    vm->selectControl(nullptr, false);
    select(first);
    // The count covers the whole row, including the prototype and the first clone. The step is 40
    // - 10 = 30, so six more controls follow, the last at 10 + 7 * 30 = 220.
    root->settings.arrayCount = 8;
    vm->performAction(AM_ViewMan::actionCode('x', 'a', 'r', 'r'), nullptr, 0);
    std::vector<float> xs;
    for (AM_ViewControl* c = root->getFirstChildControl(); c; c = c->getNextSiblingControl())
        xs.push_back(c->getBounds().x);
    EXPECT_EQ(xs, (std::vector<float>{10, 40, 70, 100, 130, 160, 190, 220}));
}

TEST_F(DesignTest, AlignNeedsSeveralSelectedControls)
{
    TestControl* a = add({10, 10, 20, 20});
    TestControl* b = add({50, 40, 20, 20});
    const uint32_t alignLeft = AM_ViewMan::actionCode('a', 'l', 'n', 'l');
    select(b);
    // With a single control selected there is nothing to align to, so it stays at 50.
    vm->performAction(alignLeft, nullptr, 0);
    EXPECT_EQ(b->getBounds().x, 50.0f);
    select(a);
    vm->performAction(alignLeft, nullptr, 0); // the first selected (a) is the reference
    // b was picked first, yet it is the one that moves, so the order of picking does not choose
    // the reference. Only x changes; y stays at 40.
    EXPECT_EQ(b->getBounds(), (AM_Rect{10, 40, 20, 20}));
    vm->undo();
    EXPECT_EQ(b->getBounds().x, 50.0f);
}

TEST_F(DesignTest, TransformMovesAndScalesTheSelection)
{
    TestControl* a = add({10, 10, 20, 20});
    add({15, 15, 10, 10}, a);
    select(a);
    root->settings.offsetX = 5;
    // In percent, so 200 doubles the width.
    root->settings.scaleX = 200;
    vm->performAction(AM_ViewMan::actionCode('x', 'f', 'r', 'm'), nullptr, 0);
    EXPECT_EQ(a->getBounds(), (AM_Rect{15, 10, 40, 20}));
    // The child starts 5 to the right of its parent; doubled, that is 10 from the parent's new
    // corner: 15 + 10 = 25. The y values have neither offset nor scale and stay.
    EXPECT_EQ(a->getFirstChildControl()->getBounds(), (AM_Rect{25, 15, 20, 10})); // scaled about a's corner
    vm->undo();
    EXPECT_EQ(a->getBounds(), (AM_Rect{10, 10, 20, 20}));
    EXPECT_EQ(a->getFirstChildControl()->getBounds(), (AM_Rect{15, 15, 10, 10}));
}

// ---- undo history ------------------------------------------------------------------------------------------

TEST_F(DesignTest, UndoThenANewChangeDiscardsTheRedo)
{
    TestControl* c = add({10, 10, 20, 20});
    auto move = [&](float dx) {
        // Recorded before the move, since the step needs the old bounds to return to; the commit
        // afterwards closes it.
        c->recordUndo("move", 1, false, false);
        c->moveBy(dx, 0, false, false);
        vm->commitUndo();
    };
    move(5);
    move(5);
    vm->undo();
    EXPECT_EQ(c->getBounds().x, 15.0f);
    // A new change at 15 replaces the undone step, so the position is 115 and the redo below does
    // nothing.
    move(100);
    EXPECT_FALSE(vm->canRedo());
    vm->redo();
    EXPECT_EQ(c->getBounds().x, 115.0f);
    vm->undo();
    vm->undo();
    EXPECT_EQ(c->getBounds().x, 10.0f);
    EXPECT_FALSE(vm->canUndo());

    c->recordUndo("move", 1, false, false); // nothing changes: the group is dropped
    vm->commitUndo();
    // The dropped step must not cost the redo list. Both moves are undone at this point, so redo
    // applies the first one again: 10 + 5 = 15.
    vm->redo();
    EXPECT_EQ(c->getBounds().x, 15.0f);
}

TEST_F(DesignTest, ParameterUndoRestoresTheValue)
{
    TestControl* c = add({10, 10, 20, 20}, nullptr, false);
    const float v = 7.0f;
    // Made before the value changes, so that it can hold the old 0; the new 7 is in place by the
    // time the step is committed.
    vm->addUndo(new AM_ViewControl_ParameterUndo(vm.get(), "Change Parameter", vi.record(0), c));
    vi.setParameter(0, &v);
    vm->commitUndo();

    vm->undo();
    EXPECT_EQ(vi.values[0], 0.0f);
    vm->redo();
    EXPECT_EQ(vi.values[0], 7.0f);

}

TEST_F(DesignTest, EditModeChangesOnceAndTheDesignFlagComesFromTheProcess)
{
    TestControl* c = add({10, 10, 20, 20}, nullptr, false);
    vm->setEditMode(true);
    EXPECT_TRUE(vm->isEditMode());
    EXPECT_TRUE(c->isEditMode());
    // Asking for the mode already in force must leave it on, not toggle it.
    vm->setEditMode(true);
    EXPECT_TRUE(c->isEditMode());
    vm->setEditMode(false);
    EXPECT_FALSE(c->isEditMode());

    // The design flag comes from the process description.
    AM_PluginInfo info;
    info.editorFlag = 1;
    vm->setProcessDescription(info);
    EXPECT_TRUE(vm->isDesignMode());
    info.editorFlag = 0;
    vm->setProcessDescription(info);
    EXPECT_FALSE(vm->isDesignMode());
}

// ---- menus -------------------------------------------------------------------------------------------------

TEST_F(DesignTest, MenuSeparatorsAndTheItemLimit)
{
    MenuControl* c = add<MenuControl>({10, 10, 20, 20});
    vm->beginMenu(c, {0, 0}, 0);
    // Slot 0 holds the menu's title and is not counted, so the real items start at 1.
    EXPECT_STREQ(vm->getMenuItem(0)->text, "MainMenu");
    EXPECT_EQ(vm->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr), 1);
    // A separator straight after another is refused, and the refusal shows as index 0.
    EXPECT_EQ(vm->addMenuItem(0, 0, "-", 0, AM_MenuItem_Separator, nullptr), 0);
    EXPECT_EQ(vm->getMenu().getItemCount(), 1);

    // Adds 8190 items to the one separator, which brings the menu to its limit of 8191.
    for (int i = 1; i < 8191; ++i)
        vm->addMenuItem(0, static_cast<uint32_t>(i), "item", 0, 0, nullptr);
    EXPECT_EQ(vm->getMenu().getItemCount(), 8191);
    {
        LogCapture log;
        testing::internal::CaptureStdout();
        // A full menu takes the new item by overwriting its last slot, so the index stays 8191 and
        // the text there becomes "last". The warning goes to the log and not to standard output.
        EXPECT_EQ(vm->addMenuItem(0, 77, "last", 0, 0, nullptr), 8191);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(log.collected(), "WARNING: more than max MenuItems!\n");
    }
    EXPECT_STREQ(vm->getMenuItem(8191)->text, "last");
    EXPECT_EQ(vm->getMenuItem(8191)->command, 77);

    // Beginning a menu again empties the full one; otherwise the count below could not be 11.
    vm->beginMenu(c, {0, 0}, 0);
    vm->addActionMenuItems(0, 9);
    EXPECT_EQ(vm->getMenu().getItemCount(), 11);
    EXPECT_STREQ(vm->getMenuItem(1)->text, "next preset");
    EXPECT_STREQ(vm->getMenuItem(11)->text, "go website");
}

TEST_F(DesignTest, APickReachesTheOwnerUnlessItWasDeleted)
{
    MenuControl* c = add<MenuControl>({10, 10, 20, 20});
    vm->beginMenu(c, {12, 12}, 0);
    const int sub = vm->addSubMenu(0, "more", 0);
    // The command holds two halves, 3 in the upper 16 bits and 5 in the lower. The owner gets the
    // whole word, not just one half.
    const int item = vm->addMenuItem(sub, (3u << 16) | 5, "three", 0, 0, nullptr);
    EXPECT_FALSE(vm->pickMenuItem(item)); // not shown yet
    vm->showMenu();
    vm->pickMenuItem(item);
    EXPECT_EQ(c->picks, (std::vector<std::pair<int, int>>{{0, (3 << 16) | 5}}));

    vm->showMenu();
    // The owner goes while its menu is still open. The history keeps the object, so its picks can
    // still be read, but the pick must not reach it.
    c->deleteControl();
    vm->commitUndo();
    EXPECT_FALSE(vm->pickMenuItem(item));
    EXPECT_EQ(c->picks.size(), 1u);
}

TEST_F(DesignTest, DesignMenuOffersTheControlsCommands)
{
    MenuControl* parent = add<MenuControl>({10, 10, 100, 100}, nullptr, false);
    MenuControl* c = add<MenuControl>({20, 20, 30, 30}, parent, false);
    // Both controls were made without edit mode; switching the manager over reaches the whole
    // tree.
    vm->setEditMode(true);
    c->connectPort(0, vi.record(1));
    c->buildContextMenu({25, 25}, true);
    ASSERT_TRUE(vm->isMenuShown());
    EXPECT_EQ(vm->getMenu().getMenuId(), kDesignMenu);
    EXPECT_STREQ(vm->getMenuItem(1)->text, c->getName());
    for (const char* text : {"Parameters", "Listeners", "Graphics", "Colours", "LayerMask", "bring to front",
                             "send to back", "locked", "Rename Control"})
        EXPECT_GT(vm->getMenu().findItem(text), 0) << text;
    // This control has no children, so the item is left out; -1 is the answer for a text that is
    // not in the menu.
    EXPECT_EQ(vm->getMenu().findItem("Select Children"), -1);
    const AM_MenuItem* mode = vm->getMenuItem(vm->getMenu().findItem("Main Mode"));
    ASSERT_NE(mode, nullptr);
    // The item of the parameter now bound to the port carries the check mark.
    EXPECT_EQ(mode->flags & AM_MenuItem_Checked, AM_MenuItem_Checked);

    // Binding another parameter through the menu.
    EXPECT_TRUE(vm->pickMenuItem(vm->getMenu().findItem("Main Gain")));
    EXPECT_EQ(c->getPort(0)->parameter, vi.record(0));

    // The layer mask keeps its last bit.
    c->setLayerMask(0x8);
    c->buildContextMenu({25, 25}, true);
    EXPECT_TRUE(vm->pickMenuItem(vm->getMenu().findItem("Layer 4")));
    // Layer 4 is bit 3, 0x8, and the only one set. Switching it off would leave no layer, so the
    // pick is taken but the mask stays.
    EXPECT_EQ(c->getLayerMask(), 0x8u);
    c->buildContextMenu({25, 25}, true);
    EXPECT_TRUE(vm->pickMenuItem(vm->getMenu().findItem("Layer 1")));
    // Another layer is simply added: 0x8 | 0x1 = 0x9.
    EXPECT_EQ(c->getLayerMask(), 0x9u);

    // "send to back" and "bring to front".
    MenuControl* second = add<MenuControl>({60, 20, 10, 10}, parent);
    second->buildContextMenu({61, 21}, true);
    EXPECT_TRUE(vm->pickMenuItem(vm->getMenu().findItem("send to back")));
    // Later siblings lie on top, so the back is the first place among the children.
    EXPECT_EQ(parent->getFirstChild(), second);
}

// ---- typed entry and renaming ------------------------------------------------------------------------------

TEST_F(DesignTest, TypedEntryAndStepKeys)
{
    vm->setHoverInfoEnabled(true);
    TestControl* c = add({10, 10, 20, 20}, nullptr, false);
    c->connectPort(0, vi.record(0)); // continuous 0..10
    // Set by hand, so the keys find their control without a mouse press.
    vm->setTrackedControl(c);
    for (int key : {'1', '2'})
        EXPECT_TRUE(vm->handleKey(key, 0, 0));
    EXPECT_TRUE(vi.sent.empty()); // nothing is sent while typing
    EXPECT_STREQ(vm->getValueDisplayRecord(0)->label, "Number");
    EXPECT_STREQ(vm->getValueDisplayRecord(0)->text, "12");
    // 13 is the Enter key, which ends the entry and sends the number, limited to the parameter's
    // range.
    EXPECT_TRUE(vm->handleKey(13, 0, 0));
    EXPECT_EQ(vi.values[0], 10.0f); // clamped from 12

    const float five = 5.0f;
    vi.setParameter(0, &five);
    vm->handleKey('x', 0, 0);
    // On this continuous 0 to 10 parameter the key adds 0.01; on the integer one below the same
    // key adds 10.
    EXPECT_FLOAT_EQ(vi.values[0], 5.01f);
    vm->handleKey('.', 0, 0); // unreadable: 0
    vm->handleKey(13, 0, 0);
    EXPECT_EQ(vi.values[0], 0.0f);
    vm->handleKey('q', 0, 0); // down by 10, limited to the minimum
    EXPECT_EQ(vi.values[0], 0.0f);

    c->connectPort(0, vi.record(15)); // integer 0..100
    vm->handleKey('x', 0, 0);
    EXPECT_EQ(vi.values[15], 10.0f);
    vm->handleKey('+', 0, 0);
    EXPECT_EQ(vi.values[15], 11.0f);
    const float top = 100.0f;
    vi.setParameter(15, &top);
    // Cleared so that the list shows only what the next key sends.
    vi.sent.clear();
    vm->handleKey('s', 0, 0); // stays at the maximum and is still sent
    EXPECT_EQ(vi.sent, (std::vector<std::pair<int, float>>{{15, 100.0f}}));
}

TEST_F(DesignTest, RenameRefusesShortAndTakenNames)
{
    vm->setEditMode(true);
    TestControl* other = add({60, 10, 20, 20});
    other->setName("taken");
    TestControl* c = add({10, 10, 20, 20});
    c->setName("knob");
    // Renames as the menu would: the command opens the text entry, the text is written into its
    // buffer, and finishing applies or refuses it. An ASSERT in here leaves only the lambda, not
    // the test.
    auto rename = [&](const char* text) {
        EXPECT_TRUE(c->handleMenuCommand({0, 0}, kDesignMenu, 1, 2));
        ASSERT_NE(vm->getTextEntryBuffer(), nullptr);
        EXPECT_EQ(vm->getTextEntryMaxLength(), 32);
        std::strcpy(vm->getTextEntryBuffer(), text);
        vm->finishTextEntry();
    };
    // Two letters are too short, and the next name belongs to another control. Both refusals leave
    // the old name standing.
    rename("ab");
    EXPECT_STREQ(c->getName(), "knob");
    rename("taken");
    EXPECT_STREQ(c->getName(), "knob");
    rename("level");
    EXPECT_STREQ(c->getName(), "level");
}

// ---- gestures ----------------------------------------------------------------------------------------------

TEST_F(DesignTest, AnUntrackedClickCommitsAtOnceAndDropsAnUnchangedStep)
{
    TestControl* c = add({10, 10, 20, 20}, nullptr, false);
    c->connectPort(0, vi.record(0));
    // The press is not tracked, so no release is awaited to close its undo step. It is committed
    // at once, and since the value has not changed, nothing is kept, neither pending nor in the
    // history.
    EXPECT_FALSE(vm->handleMouseDown({15, 15}, 0));
    EXPECT_EQ(vm->getPendingUndo(), nullptr);
    EXPECT_FALSE(vm->canUndo());
}

} // namespace
