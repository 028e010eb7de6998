// Input dispatch of the view manager: window points become GUI points, the control under the point (or the
// tracked control of a running gesture) gets the press, drag, release, wheel, drop and key events; design-mode
// presses select controls, the arrow keys move the keyboard focus, and the design hot keys open the tool panes.
#include "gui/AM_ViewMan.h"

#include "foundation/AM_Debug.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Turns window input into calls on controls, with trackedControl as the state that links the
// events. A press finds the control under the point, makes it tracked and records in tracking
// whether it took the press; drags and the release then follow that control wherever the pointer
// is. Edit-mode presses may instead select, clone or start painting the selection over siblings,
// which leaves tracking false. Keys are refused during a gesture and otherwise go to the design
// keys or the tracked control, whose unused arrow keys search for a neighbour. Undo steps stay
// open across repeated nudges and are committed when another control becomes tracked.
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 28;
constexpr int kKeyRight = 29;
constexpr int kKeyUp = 30;
constexpr int kKeyDown = 31;

// Values of navigationDirection; 0 means no arrow run is in progress, so the next arrow key sets a
// new anchor.
constexpr int kDirectionLeft = 1;
constexpr int kDirectionUp = 2;
constexpr int kDirectionRight = 3;
constexpr int kDirectionDown = 4;

constexpr int kMessageToggleGrid = 48;
constexpr uint32_t kAllLayers = 0xffffffffu;

// Half up, then toward zero; std::trunc keeps far-off points defined where an int cast would not be.
float roundCoordinate(float v)
{
    // 2.5 becomes 3, while -1.7 becomes -1 because the cut after adding one half goes toward zero.
    return std::trunc(v + 0.5f);
}

bool inside(const AM_Point& p, const AM_Rect& r)
{
    // Both edges count as inside, so two touching rectangles share the points on their common
    // border.
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

AM_Point centreOf(const AM_Rect& r)
{
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}

AM_ViewControl* asControl(AM_Tree* node)
{
    return dynamic_cast<AM_ViewControl*>(node);
}

// The tree under (and beside) a control, depth first; invisible controls are skipped with their subtrees.
template <typename Visit>
void walkVisible(AM_Tree* node, Visit&& visit)
{
    // The loop also covers the siblings of the start node, not just its children. A node that is
    // no control is not visited itself, but its subtree still is.
    for (; node != nullptr; node = node->getNextSibling())
    {
        AM_ViewControl* control = asControl(node);
        if (control && !control->isVisible(true))
            continue;
        if (control)
            visit(control);
        walkVisible(node->getFirstChild(), visit);
    }
}
} // namespace

// ---- points and keys -----------------------------------------------------------------------------------------

int AM_ViewMan::translateVirtualKey(int virtualKey)
{
    // Static storage starts at zero, so a code with no entry translates to 0.
    static int table[256];
    static bool built = false;
    if (!built)
    {
        // Digits and capital letters keep their codes: 65 stays 'A'. Small letters come only from
        // the entries at 112 to 116, which matters because handleDesignKey treats 'c' and 'C' as
        // different commands.
        for (int i = 48; i <= 90; ++i)
            table[i] = i;
        table[37] = kKeyLeft;
        table[39] = kKeyRight;
        table[38] = kKeyUp;
        table[40] = kKeyDown;
        table[27] = kKeyEscape;
        table[112] = 'g';
        table[113] = 'c';
        table[114] = 's';
        table[115] = 'i';
        table[116] = 'h';
        built = true;
    }
    // The mask keeps the index within the 256 entries, whatever the caller passes: 256 + 37 reads
    // entry 37.
    return table[virtualKey & 0xff];
}

AM_Point AM_ViewMan::convertPoint(const AM_Point& windowPoint) const
{
    // The origin is in window units, so it comes off before scaling. With origin (10, 20) and an
    // inverse scale of 0.5, window point (111, 60) becomes (101, 40), then (50.5, 20), and rounds
    // to (51, 20).
    AM_Point p{windowPoint.x - viewOrigin.x, windowPoint.y - viewOrigin.y};
    if (guiScale != 1.0f)
    {
        p.x *= inverseGuiScale;
        p.y *= inverseGuiScale;
    }
    return {roundCoordinate(p.x), roundCoordinate(p.y)};
}

bool AM_ViewMan::isInputBlocked(const AM_Point& guiPoint) const
{
    // A width of zero switches the block off; without that test the inclusive edges of inside
    // would still block points on the empty rectangle.
    return inputBlockRect.width > 0.0f && inside(guiPoint, inputBlockRect);
}

AM_ViewControl* AM_ViewMan::findControlAt(const AM_Point& point)
{
    // No view origin is subtracted here, unlike in convertPoint, so the point must already be
    // relative to the view. At scale 1 it is used unrounded.
    AM_Point p = point;
    if (guiScale != 1.0f)
        p = {roundCoordinate(p.x * inverseGuiScale), roundCoordinate(p.y * inverseGuiScale)};
    if (isInputBlocked(p) || !rootPane)
        return nullptr;
    return rootPane->getControlInPoint(p, false);
}

// ---- tracked control and selection ---------------------------------------------------------------------------

void AM_ViewMan::setTrackedControl(AM_ViewControl* control)
{
    // An open nudge step is committed before the delete below, which would otherwise throw away
    // its record.
    if (undoStepOpen)
        commitUndo();
    // A step recorded for the previous control is dropped.
    delete pendingUndo;
    pendingUndo = nullptr;
    AM_ViewControl* previous = trackedControl;
    // Without a root pane the tracked control stays as it was.
    if (rootPane)
        trackedControl = control;
    // Repaints the control losing the tracking so that its highlight can go; tracking the same
    // control again needs no repaint.
    if (previous && previous != control && previous->hasHoverHighlight())
        previous->invalidate();
    if (control)
    {
        if (isHoverInfoEnabled() && !control->isEditMode())
            control->showValueInfo();
        control->showBoundsInfo();
    }
}

void AM_ViewMan::rebuildSelection(AM_ViewControl* clicked, bool reset)
{
    // The head is cleared first, so without any root the selection ends up empty. The list is
    // derived from the controls' state flags, so code that changes AM_State_Selected has to call
    // this afterwards.
    selection = nullptr;
    AM_ViewControl* root = rootView ? rootView : rootPane;
    if (root)
        root->collectSelection(&selection, clicked, false, reset);
}

void AM_ViewMan::selectControl(AM_ViewControl* control, bool select)
{
    // A null control changes no flag and goes straight to a rebuild with reset set.
    if (control)
    {
        if (!control->isMutable())
        {
            AM_STD::debugPrint("Can't select immutable control");
            return;
        }
        // The refusal holds for deselecting as well, and it returns before the rebuild, so the
        // selection list is untouched.
        if ((control->getStateFlags() & (AM_State_PositionLocked | AM_State_NotSelectable)) || control == rootView ||
            control->isRootView())
            return;
        const uint32_t state = control->getStateFlags();
        control->setStateFlags(select ? (state | AM_State_Selected) : (state & ~uint32_t{AM_State_Selected}));
        control->invalidate();
    }
    rebuildSelection(nullptr, control == nullptr);
}

void AM_ViewMan::setEditMode(bool on)
{
    AM_ViewControl* root = rootView ? rootView : rootPane;
    // The first child of the root stands for the mode of the whole view: editMode changes only
    // when that child's mode differs from the requested one, and without a child it stays as it
    // is.
    AM_ViewControl* first = root ? root->getFirstChildControl() : nullptr;
    if (first)
    {
        if (first->isEditMode() && !on)
        {
            editMode = false;
            first->setEditMode(false);
        }
        else if (!first->isEditMode() && on)
        {
            editMode = true;
            first->setEditMode(true);
        }
    }
    // Timers and the root's drawing are refreshed even when the mode did not change.
    updateTimerChain();
    if (root)
        root->invalidate();
}

// ---- mouse ---------------------------------------------------------------------------------------------------

bool AM_ViewMan::handleMouseDown(const AM_Point& point, uint32_t flags)
{
    const AM_Point p = convertPoint(point);
    // A press ends a running wheel edit, even when the press itself is then blocked. The member is
    // cleared before endEdit, so whatever endEdit calls finds no wheel edit in progress.
    if (wheelControl)
    {
        AM_ViewControl* control = wheelControl;
        wheelCountdown = 0;
        wheelControl = nullptr;
        control->endEdit();
    }
    if (isInputBlocked(p))
        return false;
    if (scheduledTheme >= 0)
    {
        AM_STD::debugPrint("omg... handleMouseDown during timed setup");
        return false;
    }
    if (noDrawing)
    {
        AM_STD::debugPrint("omg... handleMouseDown during absolutelyNoDrawing");
        return false;
    }

    // Gesture state left from the last press is reset before the hit test. A zero direction makes
    // the next arrow key take its anchor from the newly tracked control.
    tracking = false;
    selectionPainting = false;
    navigationDirection = 0;
    AM_ViewControl* control = rootPane ? rootPane->getControlInPoint(p, false) : nullptr;
    // Called for a press on nothing too, so such a press also closes an open undo step.
    setTrackedControl(control);
    if (!control)
        return false;

    // Secondary presses, and presses on controls outside edit mode, skip all selection handling
    // and go straight to the dispatch at the end.
    if (!(flags & AM_Input_Secondary) && control->isEditMode())
    {
        // Read before rebuildSelection can change the flag; the branches below depend on the state
        // before the press.
        const bool wasSelected = control->isSelected();
        // Shift flips the control's selection, and the resulting state becomes the brush: if the
        // press deselected it, dragging over its siblings deselects them too. The true result
        // reports the press as used although tracking stays false.
        if (flags & AM_Input_Shift)
        {
            if (control == rootView || control->isRootView())
                return false;
            control->setStateFlags(control->getStateFlags() ^ AM_State_Selected);
            control->invalidate();
            rebuildSelection(nullptr, false);
            paintingSelects = control->isSelected();
            if (paintingSelects)
                control->updateInspector();
            selectionPainting = true;
            return true;
        }

        if (!wasSelected)
        {
            // A press on the root view leaves the existing selection alone.
            if (control != rootView && !control->isRootView())
                rebuildSelection(control, true);
            AM_ViewControl* parentControl = control->getParentControl();
            if (parentControl && rootPane)
                if (auto* tree = dynamic_cast<AM_ViewControl*>(rootPane->findByName("*i*TreeView")))
                {
                    tree->showNode(parentControl);
                    tree->invalidate();
                }
        }
        else if (control->getStateFlags() & AM_State_InsideSelected)
        {
            // Climbs to the nearest ancestor that is not itself inside a selection, so the gesture
            // acts on the selected container. If A is selected and holds B, which holds C, a press
            // on C goes through B and ends at A.
            AM_ViewControl* outer = control;
            while (outer && (outer->getStateFlags() & AM_State_InsideSelected))
                outer = outer->getParentControl();
            if (outer)
                trackedControl = outer;
        }

        // Control clones the selection and hands the gesture to the copy, leaving the original in
        // place. The cloning flag is set only with Alt held, and just for the duration of this
        // step.
        if ((flags & AM_Input_Control) && selection)
        {
            cloning = (flags & AM_Input_Alt) != 0;
            AM_ViewControl* made = selection->clone(false, nullptr, 0.0f, 0.0f);
            rebuildSelection(nullptr, false);
            if (made)
                trackedControl = made;
            cloning = false;
        }
        else if (!wasSelected && firstClick)
        {
            // With firstClick on, the press that selects a control does not reach it, so it cannot
            // be moved by accident; a drag from here selects siblings instead. A second press
            // finds it selected and is dispatched.
            selectionPainting = true;
            paintingSelects = true;
            return true;
        }
    }

    // trackedControl may by now be the outer container or the clone rather than the control that
    // was hit, so the dispatch goes through the member.
    tracking = trackedControl ? trackedControl->dispatchMouseDown(p, flags) : false;
    return tracking;
}

void AM_ViewMan::handleMouseDrag(const AM_Point& point, uint32_t flags)
{
    const AM_Point p = convertPoint(point);
    if (selectionPainting)
    {
        AM_ViewControl* control = rootPane ? rootPane->getControlInPoint(p, false) : nullptr;
        // Painting is limited to siblings of the pressed control. Comparing with the brush state
        // first avoids rebuilding the list on every drag event over a control already done.
        if (control && trackedControl && control != trackedControl &&
            control->getParent() == trackedControl->getParent() && control->isSelected() != paintingSelects)
        {
            const uint32_t state = control->getStateFlags();
            control->setStateFlags(paintingSelects ? (state | AM_State_Selected)
                                                   : (state & ~uint32_t{AM_State_Selected}));
            control->invalidate();
            rebuildSelection(nullptr, false);
        }
        return;
    }
    // No hit test is made here, so a drag that leaves the control's bounds still reaches it.
    if (tracking && trackedControl)
        trackedControl->dispatchMouseDrag(p, flags);
}

void AM_ViewMan::handleMouseUp(const AM_Point& point, uint32_t flags)
{
    // Presses that only selected or painted end here, since they never set tracking.
    if (!tracking)
    {
        AM_STD::debugPrint("MouseUp Without Tracking\n");
        return;
    }
    const AM_Point p = convertPoint(point);
    if (trackedControl)
        trackedControl->dispatchMouseUp(p, flags);
    // Committed after the release is dispatched, so changes the control makes on release can still
    // belong to the step. trackedControl is kept, which lets later keys reach the same control.
    if (pendingUndo)
        commitUndo();
    tracking = false;
}

void AM_ViewMan::handleMouseDoubleClick(const AM_Point& point, uint32_t flags)
{
    const AM_Point p = convertPoint(point);
    AM_ViewControl* control = rootPane ? rootPane->getControlInPoint(p, false) : nullptr;
    if (!control)
        return;
    if (control->isEditMode())
    {
        // The root view has no type and keeps its name.
        if (control == rootView || control->isRootView())
            return;
        const AM_ControlTypeRecord* type = control->getTypeRecord();
        // A control without a type record gets its name edited as well; only a Label goes on to
        // its own double-click handling.
        if (!type || std::strncmp(type->name, "Label", sizeof type->name) != 0)
        {
            // The name is edited in place: the buffer is the object's own name field of kNameCapacity bytes.
            char* nameBuffer = const_cast<char*>(control->AM_GuiObject::getName());
            // The getName call above is qualified with AM_GuiObject to bypass any override,
            // because the text must be written into the base object's field. The capacity passed
            // here has to match that field.
            openTextEntry(control, AM_GuiObject::kNameCapacity, nameBuffer, nullptr, false);
            return;
        }
    }
    control->mouseDoubleClick(p, flags);
}

void AM_ViewMan::handleMouseWheel(const AM_Point& point, uint32_t flags, float delta)
{
    const AM_Point p = convertPoint(point);
    if (isInputBlocked(p))
        return;
    // Successive wheel events over one control share a single edit, which stays open until the
    // pointer turns the wheel elsewhere, a press arrives or the edit is closed otherwise.
    if (wheelControl)
    {
        if (inside(p, wheelControl->getBounds()))
        {
            wheelControl->mouseWheel(p, delta, flags);
            // wheelControl is tested again because mouseWheel may have ended the edit. Each event
            // restarts the countdown.
            if (wheelControl && wheelControl->usesEditGestures())
                wheelCountdown = kWheelTicks;
            return;
        }
        AM_ViewControl* previous = wheelControl;
        wheelControl = nullptr;
        wheelCountdown = 0;
        previous->endEdit();
    }
    AM_ViewControl* control = rootPane ? rootPane->getControlInPoint(p, false) : nullptr;
    if (!control)
        return;
    // The edit is opened before the first value change; only a control that uses edit gestures is
    // remembered for the following events.
    control->beginWheelEdit();
    control->mouseWheel(p, delta, flags);
    if (control->usesEditGestures())
        setWheelControl(control);
}

// ---- drag and drop -------------------------------------------------------------------------------------------

bool AM_ViewMan::handleDragOver(const AM_Point& point, uint32_t flags, int kind)
{
    const AM_Point p = convertPoint(point);
    AM_ViewControl* control = rootPane ? rootPane->getControlInPoint(p, false) : nullptr;
    bool answer = false;
    // The control being left is told before the new one is asked. Its answer is returned only when
    // nothing lies under the point; otherwise dragOver replaces it.
    if (control != trackedControl && trackedControl)
        answer = trackedControl->dragLeave();
    trackedControl = control;
    if (control)
        answer = control->dragOver(p, flags, kind);
    return answer;
}

bool AM_ViewMan::handleDrop(const AM_Point& point, uint32_t flags, int kind, int size, const char* data)
{
    const AM_Point p = convertPoint(point);
    AM_ViewControl* control = rootPane ? rootPane->getControlInPoint(p, false) : nullptr;
    if (!control)
        return false;
    // A payload without data has no length to read.
    // Taken when the control took the drop or its dragLeave answers so.
    const bool taken = control->drop(p, flags, kind, data ? (size > 0 ? size : 0) : 0, data);
    // dragLeave stands first so that it runs after every drop; behind the || it would be skipped
    // whenever the drop was taken.
    return control->dragLeave() || taken;
}

// ---- keys ----------------------------------------------------------------------------------------------------

void AM_ViewMan::handleKey(const char* shortcut, int extra)
{
    if (!shortcut)
        return;
    // Prefixes may come in any order and number: "@u" gives Alt with 'u', "^@r" gives Shift and
    // Alt with 'r'. Only the first character after them is used, and a string of prefixes alone
    // does nothing.
    uint32_t flags = 0;
    const char* c = shortcut;
    for (; *c == '@' || *c == '^'; ++c)
        flags |= *c == '@' ? uint32_t{AM_Input_Alt} : uint32_t{AM_Input_Shift};
    if (*c == 0)
        return;
    // The cast keeps characters above 127 from becoming negative key codes.
    handleKey(static_cast<unsigned char>(*c), flags, extra);
}

bool AM_ViewMan::handleKey(int key, uint32_t flags, int extra)
{
    // Keys have no position, so an active block rectangle stops them all.
    if (inputBlockRect.width > 0.0f)
        return false;
    if (tracking)
    {
        AM_STD::debugPrint("no key events while mousing please!");
        return false;
    }
    // Undo and redo are checked before the design keys and before the control, so neither can
    // claim these combinations.
    if (flags & AM_Input_Alt)
    {
        if (key == 'r')
        {
            redo();
            return true;
        }
        if (key == 'u')
        {
            undo();
            return true;
        }
    }
    if (designMode)
        return handleDesignKey(key, flags);

    if (!trackedControl)
        return false;
    // The control gets the key first; arrow keys move the focus only when it does not use them.
    if (trackedControl->keyPressed(key, flags, extra))
        return true;

    if (!navigationAnchor)
        navigationAnchor = trackedControl;
    if (key == kKeyLeft || key == kKeyRight)
    {
        // The anchor is renewed only when the axis changes. Going right and then left keeps it, so
        // a run along a row stays tied to the row where it began.
        if (navigationDirection != kDirectionLeft && navigationDirection != kDirectionRight)
        {
            navigationAnchor = trackedControl;
            navigationDirection = key == kKeyLeft ? kDirectionLeft : kDirectionRight;
        }
    }
    else if (key == kKeyUp || key == kKeyDown)
    {
        if (navigationDirection != kDirectionUp && navigationDirection != kDirectionDown)
        {
            navigationAnchor = trackedControl;
            navigationDirection = key == kKeyUp ? kDirectionUp : kDirectionDown;
        }
    }
    else
    {
        // Any other unused key ends the run.
        navigationDirection = 0;
        return false;
    }

    const AM_Rect t = trackedControl->getBounds();
    const AM_Rect a = navigationAnchor->getBounds();
    AM_Rect s;
    if (key == kKeyLeft || key == kKeyRight)
    {
        // The search strip starts at the tracked control's edge, but its cross position comes from
        // the anchor, so small misalignments do not add up. An anchor at y 40 with height 20 gives
        // a strip from 35 to 65; moving right from x 100 with width 30 searches from 130 to 1130.
        s.x = key == kKeyLeft ? t.x - 1000.0f : t.x + t.width;
        s.width = 1000.0f;
        s.y = a.y - a.height / 4.0f;
        s.height = 1.5f * a.height;
    }
    else
    {
        s.y = key == kKeyUp ? t.y - 1000.0f : t.y + t.height;
        s.height = 1000.0f;
        s.x = a.x - a.width / 4.0f;
        s.width = 1.5f * a.width;
    }

    if (AM_ViewControl* found = findNavigationTarget(s))
    {
        AM_ControlPort* port = found->getPort(0);
        if (port && port->parameter && viewInterface)
        {
            const int index = port->parameter->index;
            // Setting the current value again shows it in the value display.
            if (const float* value = viewInterface->getParameterValue(index, found))
                viewInterface->setParameter(index, value);
        }
        // This leaves navigationAnchor unchanged, which is what keeps the strip in place for the
        // next arrow key.
        setTrackedControl(found);
        found->invalidate();
    }
    // The arrow key counts as used even when no neighbour was found.
    return true;
}

AM_ViewControl* AM_ViewMan::findNavigationTarget(const AM_Rect& search)
{
    AM_ViewControl* best = nullptr;
    float bestDistance = 0.0f;
    // The caller must have a tracked control; it is read here without a check.
    const AM_Point from = centreOf(trackedControl->getBounds());
    walkVisible(rootPane, [&](AM_ViewControl* control) {
        if (control == trackedControl || !control->canMidiLearn())
            return;
        const AM_Point c = centreOf(control->getBounds());
        // The centre has to lie in the strip, so a control that merely overlaps it is passed over.
        if (!inside(c, search))
            return;
        const float dx = c.x - from.x;
        const float dy = c.y - from.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // At equal distance the control met first in the tree wins.
        if (!best || distance < bestDistance)
        {
            best = control;
            bestDistance = distance;
        }
    });
    return best;
}

namespace
{
// The design tools are laid out for a window of one size: in a smaller one, a tool past the window's right or
// bottom edge moves in as far as it fits (one larger than the window keeps its top left corner inside).
void keepInside(AM_ViewControl* pane, const AM_Rect& area)
{
    const AM_Rect& b = pane->getBounds();
    // The max is applied last so that the top left corner wins. In an area 800 wide from 0, a pane
    // 200 wide at 700 moves to 600; one 1000 wide would get -200 and is held at 0.
    const float x = std::max(area.x, std::min(b.x, area.x + area.width - b.width));
    const float y = std::max(area.y, std::min(b.y, area.y + area.height - b.height));
    if (x != b.x || y != b.y)
        pane->moveBy(x - b.x, y - b.y, false, false);
}
} // namespace

// The result says whether the pane exists, not whether it is now shown.
bool AM_ViewMan::togglePane(const char* paneName)
{
    auto* pane = rootPane ? dynamic_cast<AM_ViewControl*>(rootPane->findByName(paneName)) : nullptr;
    if (!pane)
        return false;
    if (pane->isVisible(false))
    {
        // The area is marked for repainting while the pane is still visible.
        pane->invalidate();
        pane->setVisible(false, kAllLayers, false);
    }
    else
    {
        // Last among its siblings, so it is drawn over them.
        pane->moveToLast();
        keepInside(pane, rootPane->getBounds());
        pane->setVisible(true, kAllLayers, false);
        pane->invalidate();
    }
    return true;
}

bool AM_ViewMan::handleDesignKey(int key, uint32_t flags)
{
    AM_ViewControl* root = rootView ? rootView : rootPane;
    // A pane the key toggles, with what is logged first and what is logged when it is missing.
    auto pane = [&](const char* opening, const char* paneName, const char* missing) {
        if (opening)
            AM_STD::debugPrint("%s", opening);
        if (togglePane(paneName))
            return true;
        if (missing)
            AM_STD::debugPrint("%s", missing);
        return false;
    };
    // Tells opening from closing, since the toggle above returns true for both.
    auto paneShown = [&](const char* paneName) {
        auto* p = rootPane ? dynamic_cast<AM_ViewControl*>(rootPane->findByName(paneName)) : nullptr;
        return p && p->isVisible(false);
    };

    bool handled = true;
    switch (key)
    {
    case kKeyBackspace:
        if (selection)
        {
            if (undoStepOpen)
                commitUndo();
            AM_ViewControl* doomed = selection;
            // Pointers to the control are dropped before it is deleted, so later keys and drags do
            // not follow them to a deleted object.
            if (trackedControl == doomed)
                trackedControl = nullptr;
            if (navigationAnchor == doomed)
                navigationAnchor = nullptr;
            doomed->deleteControl();
            rebuildSelection(nullptr, false);
        }
        break;
    case kKeyTab:
        // Stepping works only from a single selected control.
        if (selection && !selection->getNextSelected())
        {
            AM_ViewControl* current = selection;
            AM_ViewControl* parentControl = current->getParentControl();
            AM_ViewControl* first = parentControl ? parentControl->getFirstChildControl() : nullptr;
            if (!first)
            {
                // A top-level control goes round to the start of its own chain.
                AM_Tree* node = current;
                while (node->getPrevSibling())
                    node = node->getPrevSibling();
                first = asControl(node);
            }
            AM_ViewControl* next = current->getNextSiblingControl();
            // Hidden siblings are skipped and the end of the chain wraps to its start. With A, a
            // hidden B and C, Tab on A goes to C, and Tab on C goes back to A.
            for (;; next = next->getNextSiblingControl())
            {
                if (!next)
                    next = first;
                // A lone control, or a loop back to the start with no other visible sibling.
                if (!next || next == current)
                {
                    next = nullptr;
                    break;
                }
                if (next->isVisible(false))
                    break;
            }
            if (next)
            {
                // The old control is deselected first, so the selection holds one control again
                // and the next Tab can work.
                selectControl(current, false);
                selectControl(next, true);
                next->updateInspector();
            }
        }
        break;
    case kKeyEscape:
        setEditMode(!editMode);
        break;
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
        if (selection)
        {
            // The state is recorded once, before the first nudge; while the step stays open
            // further nudges add to it. Five presses of the right arrow move by 5 units and undo
            // together.
            if (!undoStepOpen)
            {
                selection->recordUndo("move", 0, false, false);
                undoStepOpen = true;
            }
            const float dx = key == kKeyLeft ? -1.0f : key == kKeyRight ? 1.0f : 0.0f;
            const float dy = key == kKeyUp ? -1.0f : key == kKeyDown ? 1.0f : 0.0f;
            selection->moveBy(dx, dy, false, true);
        }
        break;
    case 'C':
        handled = pane("opening Colours Panel!", "*i*Colours", "no ColoursPane detected!\n");
        break;
    case 'L':
        handled = pane("opening Composite Layer!", "*i*CompLayerPane", "no CompositeLab detected!\n");
        break;
    case 'c':
        handled = pane("opening ColourLab!", "*i*GradientLab", "no colourlab detected!\n");
        break;
    case 'f':
        firstClick = !firstClick;
        // Returns at once, past the undo commit and redraw at the end.
        return true;
    case 'g':
        if (root)
            root->receiveMessage(this, kMessageToggleGrid, 0, nullptr);
        break;
    case 'h':
        constructionHistory = !constructionHistory;
        break;
    case 'i':
        handled = pane(nullptr, "*i*Inspector", nullptr);
        // The message is sent only after the pane was opened, not when the key closed it.
        if (handled && paneShown("*i*Inspector") && root)
            root->receiveMessage(this, AM_Message_EditorLoaded, 0, nullptr);
        break;
    case 'l':
        handled = pane("opening Layers!", "*i*CompLayerMan", "no CompositeLayers detected!\n");
        break;
    case 's':
        handled = pane(nullptr, "editShapeLabPane", nullptr);
        break;
    case 't':
        handled = pane("opening Tree View!", "*i*TreeViewPane", "no TreeViewPane detected!\n");
        break;
    case 'x':
        handled = pane(nullptr, "*i*XFormTools", "no XForms tool available");
        if (handled && paneShown("*i*XFormTools") && root)
            root->receiveMessage(this, AM_Message_EditorLoaded, 0, nullptr);
        break;
    default:
        // Keys that are no design command still reach the tracked control.
        handled = trackedControl ? trackedControl->keyPressed(key, flags) : false;
        break;
    }

    // A step recorded by this key is closed here, but an open nudge step is left for the next
    // arrow key.
    if (pendingUndo && !undoStepOpen)
        commitUndo();
    if (anythingDirty)
        redraw(nullptr);
    return handled;
}
