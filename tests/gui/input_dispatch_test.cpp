/*
 * Drives the view manager's input entry points directly and watches what reaches the controls.
 * Each test builds a flat or nested set of recording controls under one root pane, sends presses,
 * drags, wheel steps, keys or drops, and compares the recorded texts. The control under the point
 * becomes the tracked one and receives the rest of the gesture; keys go to the tracked control
 * first and then to navigation or design commands. Edit mode on a control turns presses into
 * selection, which the recording control keeps as a linked chain. Debug output is caught in a
 * global string, because several refusals can be told apart by their message.
 */
#include "gui/AM_ViewMan.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "gui/AM_View_Interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string inputLog;
void captureInputLog(const char* text, int length)
{
    // Appends by the given length, so the text needs no terminating zero.
    inputLog.append(text, static_cast<size_t>(length));
}

// A control that finds itself or its topmost child under a point, records the events it gets and keeps a
// simple selection chain, so the dispatch can be watched from outside.
class InputControl : public AM_ViewControl
{
public:
    InputControl(AM_ViewMan* viewMan, const AM_Rect& bounds, const char* controlName)
        : AM_ViewControl(viewMan, bounds)
    {
        // Clearing all state bits means a test has to ask for edit mode through setEditMode;
        // otherwise presses would select instead of reaching mouseDown.
        stateFlags = 0; // play mode
        setName(controlName);
    }

    // Children are asked before the control's own bounds, so a child lying outside its parent is
    // still found. An invisible control hides its whole subtree. Both edges count as inside:
    // bounds {10, 10, 20, 20} contain (30, 30), which the wheel test relies on.
    AM_ViewControl* getControlInPoint(const AM_Point& p, bool) override
    {
        if (!isVisible(true))
            return nullptr;
        AM_ViewControl* hit = nullptr;
        for (AM_ViewControl* c = getFirstChildControl(); c; c = c->getNextSiblingControl())
            if (AM_ViewControl* h = c->getControlInPoint(p, false))
                hit = h; // later children are drawn on top
        if (hit)
            return hit;
        const AM_Rect& b = getBounds();
        return p.x >= b.x && p.x <= b.x + b.width && p.y >= b.y && p.y <= b.y + b.height ? this : nullptr;
    }
    // The answer decides whether a gesture starts. The text holds the point as whole numbers and
    // then the raw button bits.
    bool mouseDown(const AM_Point& p, uint32_t buttons) override
    {
        events.push_back("down " + pointText(p) + " " + std::to_string(buttons));
        return acceptPress;
    }
    void mouseDrag(const AM_Point& p, uint32_t) override { events.push_back("drag " + pointText(p)); }
    void mouseUp(const AM_Point& p, uint32_t) override { events.push_back("up " + pointText(p)); }
    void mouseDoubleClick(const AM_Point& p, uint32_t) override { events.push_back("double " + pointText(p)); }
    bool mouseWheel(const AM_Point&, float delta, uint32_t) override
    {
        events.push_back("wheel " + std::to_string(static_cast<int>(delta)));
        return true;
    }
    // Recorded first and then passed to the base class, so the base's own edit handling still
    // runs; endEdit does the same.
    void beginWheelEdit() override
    {
        events.push_back("beginWheel");
        AM_ViewControl::beginWheelEdit();
    }
    void endEdit() override
    {
        events.push_back("endEdit");
        AM_ViewControl::endEdit();
    }
    bool keyPressed(int key, uint32_t modifiers, int = 0) override
    {
        events.push_back("key " + std::to_string(key) + " " + std::to_string(modifiers));
        return handlesKeys;
    }
    bool canMidiLearn() override { return learnable; }
    bool dragOver(const AM_Point&, uint32_t, int) override { return true; }
    bool dragLeave() override { return leaveAnswer; }
    // Replaces the base method without calling it: an undo step shows up as a text in events and
    // nowhere else.
    void recordUndo(const char* text, int, bool, bool) override { events.push_back(std::string("undo ") + text); }
    const AM_ControlTypeRecord* getTypeRecord() const override { return typeRecord; }
    AM_ViewControl* clone(bool, AM_ViewControl*, float, float) override
    {
        auto* copy = new InputControl(viewMan, getBounds(), "copy");
        // The copy starts unselected even when the original is selected. It joins the same parent
        // as a later child with the same bounds, so it lies on top of the original for the point
        // lookup.
        copy->setStateFlags(getStateFlags() & ~uint32_t{AM_State_Selected});
        getParentControl()->addChild(copy, 0xffffffffu, false);
        clones.push_back(copy);
        return copy;
    }
    // One value port, bound by hand.
    void addValuePort(AM_ParameterInfo* parameter)
    {
        // The tables are static so that they outlive this call, whatever the control keeps of
        // them. The parameter belongs to the caller and must live as long as the control uses the
        // port.
        static const int32_t types[] = {0, 1, 2, 3};
        static const AM_PortDesc ports[] = {{0, "Value", 4, types}};
        setup(0, 1, ports, 0, nullptr, 0, nullptr, 0, nullptr, false);
        getPort(0)->parameter = parameter;
    }

    // Rebuilds the selection over this control, its later siblings and all their descendants.
    // Flags are settled before the children are visited, because a child needs to know whether
    // something above it is selected. Despite its name, tail receives the first selected control;
    // later ones are hung on the end of the chain.
    void collectSelection(AM_ViewControl** tail, AM_ViewControl* clicked, bool insideSelected, bool reset) override
    {
        for (AM_ViewControl* c = this; c; c = c->getNextSiblingControl())
        {
            uint32_t s = c->getStateFlags();
            // Without reset the earlier selection survives and the clicked control is added to it;
            // with reset the clicked control is the one left selected.
            if (reset)
                s &= ~uint32_t{AM_State_Selected | AM_State_InsideSelected};
            if (c == clicked)
                s |= AM_State_Selected;
            s = insideSelected ? (s | AM_State_InsideSelected) : (s & ~uint32_t{AM_State_InsideSelected});
            c->setStateFlags(s);
            // Old links are cut on the way, before the control is chained again; a leftover link
            // could lead to a control that is no longer selected.
            c->setNextSelected(nullptr);
            // A selected control inside another selected one keeps its flag but stays out of the
            // chain. With group and its child inner both selected, the chain holds group alone, so
            // an action on the chain does not hit inner twice.
            if ((s & AM_State_Selected) && !insideSelected)
            {
                if (!*tail)
                    *tail = c;
                else
                {
                    AM_ViewControl* last = *tail;
                    while (last->getNextSelected())
                        last = last->getNextSelected();
                    last->setNextSelected(c);
                }
            }
            if (AM_ViewControl* child = c->getFirstChildControl())
                child->collectSelection(tail, clicked, insideSelected || (s & AM_State_Selected), reset);
        }
    }

    static std::string pointText(const AM_Point& p)
    {
        return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }
    void useGestures(bool on) { usesGestures = on; }

    std::vector<std::string> events;
    bool acceptPress = true;
    bool handlesKeys = false;
    bool learnable = true;
    bool leaveAnswer = false;
    const AM_ControlTypeRecord* typeRecord = nullptr;
    std::vector<InputControl*> clones;
};

// Answers one value for every parameter and records what is sent.
class RecordingInterface : public AM_View_Interface
{
public:
    // The pointer leads to a member, so it stays valid after the call and shows later changes of
    // current.
    const float* getParameterValue(int, AM_ViewControl*) override { return &current; }
    void setParameter(int index, const float* value) override
    {
        // A null value is noted as -1, which keeps it apart from the 0.25 that the interface
        // reports.
        sent.push_back({index, value ? *value : -1.0f});
    }
    float current = 0.25f;
    std::vector<std::pair<int, float>> sent;
};

class InputViewMan : public AM_ViewMan
{
public:
    explicit InputViewMan(AM_View_Interface* vi) : AM_ViewMan(vi, nullptr, nullptr) {}
    using AM_ViewMan::handleKey;
    // Undo and redo are noted and go no further, so no history is needed. commitUndo and
    // openTextEntry are noted and then run the real code.
    void undo() override { calls.push_back("undo"); }
    void redo() override { calls.push_back("redo"); }
    void commitUndo() override
    {
        calls.push_back("commit");
        AM_ViewMan::commitUndo();
    }
    void openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData,
                       bool multiLine) override
    {
        calls.push_back("textEntry " + std::to_string(maxLength) + " " + buffer);
        AM_ViewMan::openTextEntry(requester, maxLength, buffer, userData, multiLine);
    }
    void setNoDrawing(bool on) { noDrawing = on; }

    std::vector<std::string> calls;
};

class InputDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is global and outlives a test, so text from an earlier one would satisfy a later
        // search.
        inputLog.clear();
        AM_Debug::setDebuggerOutput(captureInputLog);
        root = new InputControl(&vm, {0, 0, 1000, 1000}, "root");
        // The root covers the whole area and would otherwise accept every press that misses the
        // other controls, starting a gesture on itself.
        root->acceptPress = false;
        vm.addRootPane(root, false);
        root->setVisible(true, 0xffffffffu, false);
    }
    void TearDown() override
    {
        // These hooks are static and would stay set for the next test in the process.
        AM_Debug::setDebuggerOutput(nullptr);
        AM_ViewControlHost::setResolver(nullptr);
        AM_GuiObject::setObjectIdAllocator(nullptr);
    }
    InputControl* add(const AM_Rect& bounds, const char* name, InputControl* parent = nullptr)
    {
        auto* c = new InputControl(&vm, bounds, name);
        (parent ? parent : root)->addChild(c, 0xffffffffu, false);
        return c;
    }
    void setEditMode(InputControl* c) { c->setStateFlags(c->getStateFlags() | AM_State_EditMode); }

    // Declared before vm because vm is constructed with its address; members are destroyed in
    // reverse order, so the interface also outlives the view manager.
    RecordingInterface viewInterface;
    InputViewMan vm{&viewInterface};
    InputControl* root = nullptr;
};

TEST_F(InputDispatchTest, WindowPointsBecomeRoundedGuiPoints)
{
    struct Case
    {
        float scale, originX, originY, x, y, expectX, expectY;
    };
    // The first row shows the order: (50 - 10) / 2 = 20 and (60 - 20) / 2 = 20. Scaling before
    // removing the origin would give 50 / 2 - 10 = 15. The last row divides by a half, so 11
    // becomes 22.
    const Case cases[] = {
        {2.0f, 10, 20, 50, 60, 20, 20},   // origin removed, then scale undone
        {1.0f, 0, 0, 2.5f, 3.49f, 3, 3},  // half rounds up
        {1.0f, 0, 0, 0.49f, 0.5f, 0, 1},
        {0.5f, 0, 0, 10, 11, 20, 22},
    };
    for (const Case& c : cases)
    {
        vm.setGuiScale(c.scale);
        vm.setViewOrigin(c.originX, c.originY);
        const AM_Point p = vm.convertPoint({c.x, c.y});
        EXPECT_EQ(p.x, c.expectX) << c.scale << " " << c.x;
        EXPECT_EQ(p.y, c.expectY) << c.scale << " " << c.y;
    }

    // The control gets the converted point.
    InputControl* knob = add({15, 15, 10, 10}, "knob");
    // The loop left a scale of 0.5 behind, so both settings are made again. The knob spans 15 to
    // 25: the converted point (20, 20) hits it, the raw point (50, 60) would not.
    vm.setGuiScale(2.0f);
    vm.setViewOrigin(10, 20);
    EXPECT_TRUE(vm.handleMouseDown({50, 60}, 0));
    ASSERT_EQ(knob->events.size(), 1u);
    EXPECT_EQ(knob->events[0], "down 20,20 0");
}

TEST_F(InputDispatchTest, InputBlockRectangleStopsPressesOnItsEdgesOnly)
{
    InputControl* origin = add({0, 0, 5, 5}, "origin");
    InputControl* wide = add({140, 110, 20, 20}, "wide");
    EXPECT_TRUE(vm.handleMouseDown({0, 0}, 0)); // no block set: reaches the control there
    vm.handleMouseUp({0, 0}, 0);
    EXPECT_EQ(origin->events.front(), "down 0,0 0");

    // The block spans x 100 to 150 and y 100 to 120, and wide spans x 140 to 160 and y 110 to 130.
    // Both presses therefore lie on the same control, and one pixel decides: (150, 120) is the
    // blocked corner, (151, 120) is free.
    const AM_Rect block{100, 100, 50, 20};
    vm.setInputBlockRect(&block);
    EXPECT_FALSE(vm.handleMouseDown({150, 120}, 0));
    EXPECT_TRUE(wide->events.empty());
    EXPECT_TRUE(vm.handleMouseDown({151, 120}, 0));
    EXPECT_EQ(wide->events.front(), "down 151,120 0");
    vm.handleMouseUp({151, 120}, 0);

    // Blocked areas also hide controls from the lookup and refuse keys.
    EXPECT_EQ(vm.findControlAt({120, 110}), nullptr);
    EXPECT_EQ(vm.findControlAt({151, 120}), wide);
    EXPECT_FALSE(vm.handleKey('x', 0, 0));
}

TEST_F(InputDispatchTest, GestureKeepsTheTrackedControlUntilRelease)
{
    InputControl* knob = add({10, 10, 20, 20}, "knob");
    InputControl* other = add({100, 10, 20, 20}, "other");
    // In play mode the control key does not clone; its bit is passed on to the control, hence the
    // 4 in the recorded press.
    EXPECT_TRUE(vm.handleMouseDown({15, 15}, AM_Input_Control));
    EXPECT_TRUE(vm.isTracking());
    EXPECT_EQ(vm.getTrackedControl(), knob);

    vm.handleMouseDrag({105, 15}, 0); // over another control: still the tracked one
    // Standard output is captured to show that the message goes through the debugger hook and is
    // not printed as well.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(vm.handleKey('x', 0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(inputLog.find("no key events while mousing please!"), std::string::npos);
    vm.handleMouseUp({105, 16}, 0);
    EXPECT_FALSE(vm.isTracking());
    EXPECT_EQ(knob->events, (std::vector<std::string>{"down 15,15 4", "drag 105,15", "up 105,16"}));
    EXPECT_TRUE(other->events.empty());

    // A second release has no gesture to end: it is logged, and the knob's count stays at three
    // events.
    vm.handleMouseUp({105, 16}, 0);
    EXPECT_NE(inputLog.find("MouseUp Without Tracking\n"), std::string::npos);
    EXPECT_EQ(knob->events.size(), 3u);

    // A refused press starts no gesture: drags go nowhere.
    knob->acceptPress = false;
    EXPECT_FALSE(vm.handleMouseDown({15, 15}, 0));
    vm.handleMouseDrag({16, 16}, 0);
    EXPECT_EQ(knob->events.back(), "down 15,15 0");

    // Nothing under the point.
    root->setVisible(false, 0xffffffffu, false);
    EXPECT_FALSE(vm.handleMouseDown({15, 15}, 0));
    EXPECT_EQ(vm.getTrackedControl(), nullptr);
}

TEST_F(InputDispatchTest, PressesDuringAThemeSwitchAreRefused)
{
    InputControl* knob = add({10, 10, 20, 20}, "knob");
    vm.scheduleThemeSwitch(1);
    EXPECT_FALSE(vm.handleMouseDown({15, 15}, 0));
    EXPECT_NE(inputLog.find("omg... handleMouseDown during timed setup"), std::string::npos);
    // -1 cancels the pending switch. Without this the next press would be refused for the switch
    // again and never reach the drawing check.
    vm.scheduleThemeSwitch(-1);
    vm.setNoDrawing(true);
    EXPECT_FALSE(vm.handleMouseDown({15, 15}, 0));
    EXPECT_NE(inputLog.find("omg... handleMouseDown during absolutelyNoDrawing"), std::string::npos);
    EXPECT_TRUE(knob->events.empty());
}

TEST_F(InputDispatchTest, WheelGestureStaysInsideItsControl)
{
    InputControl* a = add({10, 10, 20, 20}, "a");
    InputControl* b = add({100, 10, 20, 20}, "b");
    a->useGestures(true);
    b->useGestures(true);

    // The first wheel step opens the gesture with beginWheel; the second, still within the bounds,
    // is sent alone and leaves the countdown at its full value.
    vm.handleMouseWheel({15, 15}, 0, 1);
    vm.handleMouseWheel({30, 30}, 0, -1); // edge of a: still inside
    EXPECT_EQ(vm.getWheelControl(), a);
    EXPECT_EQ(vm.getWheelCountdown(), AM_ViewMan::kWheelTicks);
    EXPECT_EQ(a->events, (std::vector<std::string>{"beginWheel", "wheel 1", "wheel -1"}));

    vm.handleMouseWheel({105, 15}, 0, 1); // outside: a ends, b begins
    EXPECT_EQ(a->events.back(), "endEdit");
    EXPECT_EQ(b->events, (std::vector<std::string>{"beginWheel", "wheel 1"}));
    EXPECT_EQ(vm.getWheelControl(), b);

    // A press ends the wheel gesture.
    vm.handleMouseDown({15, 15}, 0);
    EXPECT_EQ(b->events.back(), "endEdit");
    EXPECT_EQ(vm.getWheelControl(), nullptr);
    vm.handleMouseUp({15, 15}, 0);

    // A control without edit gestures gets the wheel but no gesture.
    InputControl* plain = add({200, 10, 20, 20}, "plain");
    vm.handleMouseWheel({205, 15}, 0, 1);
    // beginWheel is called here too; the difference is that no wheel control is remembered, so no
    // endEdit is owed later.
    EXPECT_EQ(plain->events, (std::vector<std::string>{"beginWheel", "wheel 1"}));
    EXPECT_EQ(vm.getWheelControl(), nullptr);
}

TEST_F(InputDispatchTest, VirtualKeysTranslateByTable)
{
    // Codes 48 to 90 pass unchanged, with 47 and 91 testing both borders. The codes 37 to 40
    // become 28 to 31 in the order left, right, up, down, which the navigation tests send
    // directly. A higher bit does not matter: 0x100 + 65 gives 65. A code outside the table gives
    // 0.
    const int cases[][2] = {{48, 48}, {90, 90}, {58, 58}, {37, 28}, {39, 29}, {38, 30}, {40, 31},
                            {27, 27}, {112, 'g'}, {113, 'c'}, {114, 's'}, {115, 'i'}, {116, 'h'},
                            {200, 0}, {47, 0}, {91, 0}, {117, 0}, {0x100 + 65, 65}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AM_ViewMan::translateVirtualKey(c[0]), c[1]) << c[0];
}

TEST_F(InputDispatchTest, KeyShortcutTextsSetModifiers)
{
    InputControl* knob = add({10, 10, 20, 20}, "knob");
    // A full press and release leaves the knob tracked without an open gesture. Both are needed:
    // keys go to the tracked control, and they are refused while the mouse is down.
    vm.handleMouseDown({15, 15}, 0);
    vm.handleMouseUp({15, 15}, 0);
    knob->events.clear();
    vm.calls.clear();

    // The leading marks are modifiers and the last character is the key. "@@u" ends in undo before
    // the knob sees it; "^x" reaches the knob as key 120 with modifier 1.
    char undoText[] = "@@u";
    vm.receiveMessage(nullptr, AM_Message_KeyShortcut, 0, undoText);
    EXPECT_EQ(vm.calls, (std::vector<std::string>{"undo"}));
    EXPECT_TRUE(knob->events.empty());

    char shiftX[] = "^x";
    knob->handlesKeys = true;
    vm.receiveMessage(nullptr, AM_Message_KeyShortcut, 0, shiftX);
    EXPECT_EQ(knob->events, (std::vector<std::string>{"key 120 1"}));

    // Marks without a key, like a null text, send nothing, so the knob's count stays at one.
    char onlyPrefix[] = "@^";
    vm.receiveMessage(nullptr, AM_Message_KeyShortcut, 0, onlyPrefix);
    vm.receiveMessage(nullptr, AM_Message_KeyShortcut, 0, nullptr);
    EXPECT_EQ(knob->events.size(), 1u);
}

TEST_F(InputDispatchTest, ArrowKeysMoveFocusToNearestLearnableControl)
{
    InputControl* knob = add({10, 10, 28, 28}, "knob");
    // Right of the knob the search band is x 38..1038, y 3..45 (centres).
    InputControl* edge = add({60, 35, 20, 20}, "edge");      // centre y 45: inside
    InputControl* below = add({50, 36, 20, 20}, "below");    // centre y 46: outside, though nearer
    InputControl* far = add({300, 10, 28, 28}, "far");
    InputControl* near = add({100, 10, 28, 28}, "near");
    InputControl* deaf = add({45, 10, 28, 28}, "deaf");      // nearest, but cannot learn
    deaf->learnable = false;
    // Nearer still than deaf, with its centre at x 54 against 59, but it must be passed over
    // because it is not visible.
    InputControl* hidden = add({40, 10, 28, 28}, "hidden");
    hidden->setVisible(false, 0xffffffffu, false);
    (void)below;
    (void)far;

    vm.handleMouseDown({20, 20}, 0);
    vm.handleMouseUp({20, 20}, 0);
    ASSERT_EQ(vm.getTrackedControl(), knob);

    // From the knob's centre (24, 24), edge lies 46 across and 21 down, about 51 away, and near
    // lies 90 across. Edge wins although near is exactly level with the knob.
    EXPECT_TRUE(vm.handleKey(29, 0, 0));
    EXPECT_EQ(vm.getTrackedControl(), edge);
    EXPECT_EQ(vm.getNavigationAnchor(), knob);
    EXPECT_EQ(vm.getNavigationDirection(), 3);

    // The second right press keeps the knob's band: near (centre y 24) is found from edge.
    EXPECT_TRUE(vm.handleKey(29, 0, 0));
    EXPECT_EQ(vm.getTrackedControl(), near);
    EXPECT_EQ(vm.getNavigationAnchor(), knob);

    // Down re-anchors at the current control; nothing below it still counts as handled.
    EXPECT_TRUE(vm.handleKey(31, 0, 0));
    EXPECT_EQ(vm.getNavigationAnchor(), near);
    EXPECT_EQ(vm.getNavigationDirection(), 4);
    EXPECT_EQ(vm.getTrackedControl(), near);

    // A key the control does not take and that is no arrow resets the direction.
    EXPECT_FALSE(vm.handleKey('A', 0, 0));
    EXPECT_EQ(vm.getNavigationDirection(), 0);
    EXPECT_EQ(near->events.back(), "key 65 0");

    // A key the control takes never moves the focus.
    near->handlesKeys = true;
    // The tracked control is offered the key before navigation; its true answer ends the handling
    // there.
    EXPECT_TRUE(vm.handleKey(28, 0, 0));
    EXPECT_EQ(vm.getTrackedControl(), near);
}

TEST_F(InputDispatchTest, NavigationShowsTheBoundValueOfTheNewFocus)
{
    AM_ParameterInfo parameter{};
    parameter.index = 17;
    InputControl* knob = add({10, 10, 28, 28}, "knob");
    InputControl* bound = add({60, 10, 28, 28}, "bound");
    bound->addValuePort(&parameter);
    vm.handleMouseDown({20, 20}, 0);
    vm.handleMouseUp({20, 20}, 0);
    ASSERT_EQ(vm.getTrackedControl(), knob);
    EXPECT_TRUE(vm.handleKey(29, 0, 0));
    EXPECT_EQ(vm.getTrackedControl(), bound);
    // The value is read from the interface and sent back unchanged: index 17 with the 0.25 that
    // the interface reports. The move thus announces the parameter without altering it.
    EXPECT_EQ(viewInterface.sent, (std::vector<std::pair<int, float>>{{17, 0.25f}}));
    // Back to the unbound knob: nothing is sent.
    EXPECT_TRUE(vm.handleKey(28, 0, 0));
    EXPECT_EQ(vm.getTrackedControl(), knob);
    EXPECT_EQ(viewInterface.sent.size(), 1u);
}

TEST_F(InputDispatchTest, ControlPressClonesTheSelectionAndTracksTheClone)
{
    InputControl* a = add({10, 10, 20, 20}, "a");
    setEditMode(a);
    vm.handleMouseDown({15, 15}, 0); // selects a
    ASSERT_EQ(vm.getSelection(), a);
    // The control was selected by the press before, which matters because it is the selection that
    // gets cloned. Tracking moves to the clone, so a following drag would move the copy and leave
    // a in place.
    vm.handleMouseDown({15, 15}, AM_Input_Control | AM_Input_Alt);
    ASSERT_EQ(a->clones.size(), 1u);
    EXPECT_EQ(vm.getTrackedControl(), a->clones[0]);
    EXPECT_FALSE(vm.isCloning());
}

TEST_F(InputDispatchTest, DesignPressesSelectAndPaintTheSelection)
{
    InputControl* a = add({10, 10, 20, 20}, "a");
    InputControl* b = add({40, 10, 20, 20}, "b");
    InputControl* c = add({70, 10, 20, 20}, "c");
    // The root gets edit mode as well, so that the later drag over it is turned down for not being
    // a sibling and not for its mode.
    for (InputControl* x : {root, a, b, c})
        setEditMode(x);

    // Shift-press selects without reaching the control; drags select siblings one by one.
    EXPECT_TRUE(vm.handleMouseDown({15, 15}, AM_Input_Shift));
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(vm.isSelectionPainting());
    EXPECT_TRUE(vm.isPaintingSelects());
    vm.handleMouseDrag({45, 15}, 0);
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(c->isSelected());
    vm.handleMouseDrag({75, 15}, 0);
    EXPECT_TRUE(c->isSelected());
    vm.handleMouseDrag({500, 500}, 0); // over the parent: not a sibling
    EXPECT_FALSE(root->isSelected());
    EXPECT_EQ(vm.getSelection(), a);
    EXPECT_EQ(a->getNextSelected(), b);
    EXPECT_TRUE(a->events.empty());

    // Shift-press on a selected control starts deselecting.
    EXPECT_TRUE(vm.handleMouseDown({45, 15}, AM_Input_Shift));
    EXPECT_FALSE(b->isSelected());
    EXPECT_FALSE(vm.isPaintingSelects());
    vm.handleMouseDrag({75, 15}, 0);
    EXPECT_FALSE(c->isSelected());
    EXPECT_TRUE(a->isSelected());

    // A plain press on an unselected control makes it the only selection ("First Click" on: no pass-on).
    EXPECT_TRUE(vm.handleMouseDown({75, 15}, 0));
    EXPECT_TRUE(c->isSelected());
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(vm.getSelection(), c);
    EXPECT_EQ(c->getNextSelected(), nullptr);

    // The secondary button skips the design selection.
    EXPECT_FALSE(vm.handleMouseDown({15, 15}, AM_Input_Secondary));
    EXPECT_FALSE(a->isSelected());
}

TEST_F(InputDispatchTest, DesignPressOnChildOfSelectionTracksOutermostSelected)
{
    InputControl* group = add({10, 10, 100, 100}, "group");
    InputControl* inner = add({20, 20, 20, 20}, "inner", group);
    setEditMode(group);
    setEditMode(inner);
    // The point (50, 50) lies in group, which spans 10 to 110, but beyond inner, which ends at 40.
    vm.handleMouseDown({50, 50}, 0); // selects the group
    vm.selectControl(inner, true);   // inner is selected and lies inside a selected control
    ASSERT_TRUE(inner->getStateFlags() & AM_State_InsideSelected);
    // The press lands on inner, but tracking climbs to group, so that a drag moves the selected
    // parent with its content instead of shifting the child inside it.
    vm.handleMouseDown({25, 25}, 0);
    EXPECT_EQ(vm.getTrackedControl(), group);
}

TEST_F(InputDispatchTest, DoubleClickRenamesInDesignModeOnly)
{
    // Static, because the control keeps just the pointer. The knob has no type record at all and
    // can still be renamed.
    static const AM_ControlTypeRecord labelType{"Label", 10, 10, 0, nullptr, nullptr, 0};
    InputControl* knob = add({10, 10, 20, 20}, "knob");
    InputControl* label = add({40, 10, 20, 20}, "caption");
    label->typeRecord = &labelType;

    vm.handleMouseDoubleClick({15, 15}, 0);
    EXPECT_EQ(knob->events, (std::vector<std::string>{"double 15,15"}));
    EXPECT_TRUE(vm.calls.empty());

    setEditMode(knob);
    setEditMode(label);
    vm.handleMouseDoubleClick({15, 15}, 0);
    // The text entry opens with a limit of 32 and the control's present name as its starting text.
    EXPECT_EQ(vm.calls, (std::vector<std::string>{"textEntry 32 knob"}));
    vm.handleMouseDoubleClick({45, 15}, 0); // a label is not renamed this way
    EXPECT_EQ(label->events, (std::vector<std::string>{"double 45,15"}));
    vm.handleMouseDoubleClick({900, 900}, 0); // nothing there but the root pane, which is not in edit mode
    EXPECT_EQ(root->events, (std::vector<std::string>{"double 900,900"}));
}

TEST_F(InputDispatchTest, DesignHotKeys)
{
    // Design mode and edit mode are separate: this enables the hot keys, while isEditMode stays
    // false until Escape is pressed further down.
    vm.setDesignMode(true);
    InputControl* a = add({10, 10, 20, 20}, "a");
    InputControl* b = add({40, 10, 20, 20}, "b");
    InputControl* tree = add({500, 500, 100, 100}, "*i*TreeViewPane");
    InputControl* later = add({600, 600, 10, 10}, "later");
    tree->setVisible(false, 0xffffffffu, false);
    (void)later;

    // A hidden pane is brought to the end of its siblings and shown; again hides it.
    EXPECT_TRUE(vm.handleKey('t', 0, 0));
    EXPECT_TRUE(tree->isVisible(false));
    // Being last among its siblings puts the pane on top of later for drawing and for the point
    // lookup; before the key, later came after it.
    EXPECT_EQ(tree->getNextSibling(), nullptr);
    EXPECT_NE(inputLog.find("opening Tree View!"), std::string::npos);
    EXPECT_TRUE(vm.handleKey('t', 0, 0));
    EXPECT_FALSE(tree->isVisible(false));

    // A missing pane leaves the key unhandled and says so.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(vm.handleKey('C', 0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(inputLog.find("no ColoursPane detected!\n"), std::string::npos);

    const bool firstClick = vm.isFirstClick();
    // The setting is flipped, so the test compares with the value read before and does not depend
    // on the default.
    EXPECT_TRUE(vm.handleKey('f', 0, 0));
    EXPECT_NE(vm.isFirstClick(), firstClick);

    // Arrows move the selection by one pixel and record one undo step per run.
    vm.selectControl(a, true);
    // Right takes x from 10 to 11 and down takes y from 10 to 11. Both arrows belong to one run,
    // so a single "undo move" is recorded.
    EXPECT_TRUE(vm.handleKey(29, 0, 0));
    EXPECT_TRUE(vm.handleKey(31, 0, 0));
    EXPECT_EQ(a->getBounds(), (AM_Rect{11, 11, 20, 20}));
    EXPECT_EQ(a->events, (std::vector<std::string>{"undo move"}));

    // Tab selects the next visible sibling.
    EXPECT_TRUE(vm.handleKey(9, 0, 0));
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(vm.getSelection(), b);

    // Escape switches the tree's edit mode.
    EXPECT_FALSE(vm.isEditMode());
    EXPECT_TRUE(vm.handleKey(27, 0, 0));
    EXPECT_TRUE(vm.isEditMode());
    EXPECT_TRUE(a->isEditMode());
    EXPECT_TRUE(vm.handleKey(27, 0, 0));
    EXPECT_FALSE(b->isEditMode());

    // Alt-u still undoes in design mode.
    EXPECT_TRUE(vm.handleKey('u', AM_Input_Alt, 0));
    // The list holds undo alone, which also proves that neither Tab nor Escape has closed the step
    // of the arrow run.
    EXPECT_EQ(vm.calls, (std::vector<std::string>{"undo"}));

    // The move step of the arrow run stays open until the next press tracks a control.
    vm.handleMouseDown({45, 15}, 0);
    EXPECT_EQ(vm.calls, (std::vector<std::string>{"undo", "commit"}));
}

TEST_F(InputDispatchTest, TabGoesRoundToTheFirstVisibleSibling)
{
    vm.setDesignMode(true);
    InputControl* a = add({10, 10, 20, 20}, "a");
    InputControl* hidden = add({40, 10, 20, 20}, "hidden");
    InputControl* last = add({70, 10, 20, 20}, "last");
    hidden->setVisible(false, 0xffffffffu, false);
    vm.selectControl(last, true);
    // The search starts after last, finds no further sibling and begins again at the first one,
    // which is a.
    EXPECT_TRUE(vm.handleKey(9, 0, 0));
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(last->isSelected());
    EXPECT_TRUE(vm.handleKey(9, 0, 0)); // skips the hidden one
    EXPECT_TRUE(last->isSelected());

    // An only child: nothing changes.
    InputControl* only = add({10, 10, 5, 5}, "only", a);
    // The old selection is dropped first, so that only is the sole selected control. Tab then
    // finds no other sibling and leaves it selected.
    vm.selectControl(last, false);
    vm.selectControl(only, true);
    EXPECT_TRUE(vm.handleKey(9, 0, 0));
    EXPECT_EQ(vm.getSelection(), only);
}

TEST_F(InputDispatchTest, DragOverAndDropReachTheControlUnderThePoint)
{
    InputControl* a = add({10, 10, 20, 20}, "a");
    EXPECT_TRUE(vm.handleDragOver({15, 15}, 0, 1));
    EXPECT_EQ(vm.getTrackedControl(), a);
    // Each drag-over looks up the control again and tracks it, unlike a mouse drag, which stays
    // with the pressed one.
    EXPECT_TRUE(vm.handleDragOver({900, 900}, 0, 1));
    EXPECT_EQ(vm.getTrackedControl(), root);
    // The false comes from leaveAnswer, which starts out false; a's dragOver would have accepted.
    EXPECT_FALSE(vm.handleDrop({15, 15}, 0, 1, -5, nullptr));
    a->leaveAnswer = true; // the drop's answer is the one of dragLeave
    EXPECT_TRUE(vm.handleDrop({15, 15}, 0, 1, 0, nullptr));
    // A hidden root makes the lookup return null everywhere. The tracked control has to be cleared
    // then, or a later drop could reach a control the pointer has left.
    root->setVisible(false, 0xffffffffu, false);
    EXPECT_FALSE(vm.handleDragOver({15, 15}, 0, 1));
    EXPECT_EQ(vm.getTrackedControl(), nullptr);
}

} // namespace
