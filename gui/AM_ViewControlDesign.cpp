// The design-mode operations of AM_ViewControl: hit tests, the design frame and hover frame, the design half of
// press, drag and release (moving and resizing with the grid), the selection chain, bounds reports, undo records,
// cloning, deletion and module reassignment.
#include "gui/AM_ViewControl.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "gui/AM_ViewControlText.h"
#include "gui/AM_ViewControlUndo.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Context.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace AM_ControlText;

namespace
{
// Both marks are cleared as a pair when a selection is reset, so no child keeps an inside mark
// from an ancestor that is no longer selected.
constexpr uint32_t kSelectionBits = AM_State_Selected | AM_State_InsideSelected;
// Indexed by the result of hitTestHandles and ORed into stateFlags. Even entries hold two edge
// bits and odd ones a single bit: handle 0 gives 0x6, the bits of entries 7 (0x2) and 1 (0x4)
// together. The order runs round the frame, unlike the row by row order in which
// drawBeforeChildren paints the handles.
constexpr uint32_t kHandleEdges[8] = {0x6, 0x4, 0xc, 0x8, 0x18, 0x10, 0x12, 0x2};
constexpr int kBoundsRecord = 1;

// All four borders count as inside: with x 10 and width 20, both 10 and 30 are hits. Two controls
// that share a border therefore both accept a point on it, and the search order decides between
// them.
bool inside(const AM_Point& p, const AM_Rect& r)
{
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// Rectangles that merely touch along an edge or at a corner count as meeting, in line with the
// inclusive borders of inside().
bool meets(const AM_Rect& a, const AM_Rect& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

uint32_t frameColour(int32_t objectFlags, uint32_t state)
{
    const bool selected = (state & AM_State_Selected) != 0;
    const bool insideSelected = (state & AM_State_InsideSelected) != 0;
    // Selected adds 1 and inside a selected control adds 2, so a control with both marks uses
    // column 3.
    const int column = (selected ? 1 : 0) + (insideSelected ? 2 : 0);
    static constexpr uint32_t kObject3D[4] = {0x80ff8040, 0x00ff00ff, 0x80ff80a0, 0x00ff00a0};
    static constexpr uint32_t kFilter[4] = {0x80ffff40, 0x00ffffff, 0x8080ffa0, 0x00ffffa0};
    static constexpr uint32_t kPlain[4] = {0x8080ff40, 0xff0000ff, 0x8080ffa0, 0xff0000a0};
    // The order of the tests matters for an object with several flags: Object3D wins over the
    // filter and frame kinds.
    if (objectFlags & AM_ObjectFlag_Object3D)
        return kObject3D[column];
    if (objectFlags & (AM_ObjectFlag_DesignFrameKind | AM_ObjectFlag_ImageFilter))
        return kFilter[column];
    return kPlain[column];
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Hit tests

AM_ViewControl* AM_ViewControl::hitTestOne(const AM_Point& point)
{
    // A hidden control is left before its children are looked at, so it takes its whole subtree
    // out of the hit test.
    if (!isVisible(true))
        return nullptr;
    AM_ViewControl* child = getFirstChildControl();
    if (!isEditMode())
    {
        // Outside edit mode the control's own bounds clip its children: a child that sticks out
        // can't be hit there.
        if (!inside(point, bounds))
            return nullptr;
        AM_ViewControl* hit = child ? child->getControlInPoint(point, false) : nullptr;
        return hit ? hit : this;
    }
    // In edit mode children may lie outside their parent and are still reachable.
    if (AM_ViewControl* hit = child ? child->getControlInPoint(point, false) : nullptr)
        return hit;
    // Reached only when no child took the point, so the control itself is the last candidate.
    return inside(point, bounds) ? this : nullptr;
}

// Returns the deepest control under the point among this control and its later siblings. Earlier
// siblings aren't asked, so a caller who wants a whole level starts at its first child, as
// hitTestOne does. The relative argument only causes a log line; the point is used unconverted.
AM_ViewControl* AM_ViewControl::getControlInPoint(const AM_Point& point, bool relative)
{
    if (relative)
        AM_STD::debugPrint("getControlInPoint RELATIVE");
    // A later sibling lies on top: the chain is asked from its end back to this control.
    AM_ViewControl* last = this;
    while (AM_ViewControl* next = last->getNextSiblingControl())
        last = next;
    for (AM_ViewControl* control = last;; control = dynamic_cast<AM_ViewControl*>(control->getPrevSibling()))
    {
        if (AM_ViewControl* hit = control->hitTestOne(point))
            return hit;
        if (control == this || !control)
            break;
    }
    return nullptr;
}

// Unlike getControlInPoint, this walks forward, so among overlapping siblings the earliest in the
// chain wins, not the topmost.
AM_ViewControl* AM_ViewControl::getControlInRect(const AM_Rect& rect, bool relative)
{
    if (relative)
        AM_STD::debugPrint("getControlInRect RELATIVE");
    for (AM_ViewControl* control = this; control; control = control->getNextSiblingControl())
    {
        if (!control->isVisible(true))
            continue;
        AM_Rect area = control->bounds;
        // In edit mode getTotalBounds supplies the area to test instead of the plain bounds.
        if (control->isEditMode())
            control->getTotalBounds(area, false);
        if (!meets(area, rect))
            continue;
        AM_ViewControl* child = control->getFirstChildControl();
        AM_ViewControl* hit = child ? child->getControlInRect(rect, false) : nullptr;
        // The first sibling that meets the rectangle ends the search, even if none of its children
        // do; later siblings are then not examined.
        return hit ? hit : control;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// Design frame and hover frame

void AM_ViewControl::drawBeforeChildren(AM_Context* context)
{
    if (!context)
        return;
    AM_ViewControlHost* host = services();
    // Inset by half a unit so that a line one unit wide stays within the bounds: x 10 and width 20
    // give a frame from 10.5 to 29.5, whose strokes cover 10 to 11 and 29 to 30.
    const AM_Rect frame{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f};
    if (!isEditMode())
    {
        // Outside edit mode, only the control the host is tracking gets a highlight, and only if
        // it can be MIDI-learned.
        if (host->isHoverInfoEnabled() && host->getTrackedControl() == this && canMidiLearn())
        {
            context->setColourPacked(0xff800080u);
            // The smaller side sets the radius, so a 40 by 20 frame gets a centred circle of
            // radius 10 that doesn't spill over.
            if (isRound())
                context->strokeCircle(frame.x + frame.width / 2.0f, frame.y + frame.height / 2.0f,
                                      std::min(frame.width, frame.height) / 2.0f, 1.0f);
            else
                context->frameRect(frame);
            hoverHighlightDrawn = true;
        }
        return;
    }
    const uint32_t colour = frameColour(flags, stateFlags);
    context->setColourPacked(colour);
    context->frameRect(frame);
    // Handles appear only on an outermost selected control. designMouseDown checks the same design
    // option, the move-only flag and the position lock before it starts a resize.
    if ((stateFlags & AM_State_Selected) && !(stateFlags & AM_State_InsideSelected) &&
        !(stateFlags & (AM_State_PositionLocked | AM_State_NotSelectable | AM_State_MoveOnly)) &&
        host->getDesignOption1())
    {
        const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
        // Each handle is a 5 by 5 square kept within the bounds. With w at 100 the three columns
        // start at x, x + 48 and x + 95, the last ending exactly on the right border.
        const AM_Point corners[8] = {{x, y},
                                     {x + w / 2.0f - 2.0f, y},
                                     {x + w - 5.0f, y},
                                     {x, y + h / 2.0f - 2.0f},
                                     {x + w - 5.0f, y + h / 2.0f - 2.0f},
                                     {x, y + h - 5.0f},
                                     {x + w / 2.0f - 2.0f, y + h - 5.0f},
                                     {x + w - 5.0f, y + h - 5.0f}};
        for (const AM_Point& c : corners)
            context->fillRect(AM_Rect{c.x, c.y, 5.0f, 5.0f});
    }
    if (flags & (AM_ObjectFlag_DesignFrameKind | AM_ObjectFlag_ImageFilter | AM_ObjectFlag_Object3D))
    {
        context->setFontSize(10.0f);
        context->drawText(name, frame, 1, 1);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Design press, drag and release

bool AM_ViewControl::designMouseDown(const AM_Point& point, uint32_t buttons)
{
    // The secondary button opens the menu and returns before any undo record or drag flag is made.
    // The method returns true only when a move or resize has begun.
    if (buttons & AM_Input_Secondary)
    {
        buildContextMenu(point, true);
        return false;
    }
    // Controls with this flag also get their ordinary press in edit mode, ahead of the lock check,
    // so it reaches position-locked ones too.
    if (stateFlags & AM_State_MouseDownInEditMode)
        mouseDown(point, buttons);
    showBoundsInfo();
    if (stateFlags & AM_State_PositionLocked)
        return false;
    // The drag measures from this copy and not from the previous step, so rounding to the grid
    // doesn't build up over many small mouse moves.
    boundsAtPress = bounds;
    AM_ViewControlHost* host = services();
    AM_ViewControl* selection = host->getSelection();
    // Starting at the head of the selection lets recordUndo follow nextSelected and cover every
    // linked control; without a selection only this control is recorded.
    AM_ViewControl* recorder = selection ? selection : this;
    // The handles tested are those of the pressed control, even when the selection head is a
    // different one. A negative result means no handle was hit, and the press becomes a move.
    const int handle = bounds.hitTestHandles(point.x, point.y);
    if ((stateFlags & AM_State_MoveOnly) || !host->getDesignOption1() || handle < 0)
    {
        // Recorded before the first drag step, while the bounds are still the old ones. Kind 1
        // stands for a move and kind 0 for a resize.
        recorder->recordUndo("move", 1, false, false);
        stateFlags |= AM_State_DragMove;
    }
    else
    {
        recorder->recordUndo("resize", 0, false, false);
        // A corner sets two edge bits, so designMouseDrag then runs two of its resize branches on
        // each step.
        stateFlags |= kHandleEdges[handle];
    }
    return true;
}

void AM_ViewControl::designMouseDrag(const AM_Point& point)
{
    AM_ViewControlHost* host = services();
    AM_ViewControl* selection = host->getSelection();
    AM_ViewControl* target = selection ? selection : this;
    const float dx = point.x - pressPoint.x;
    const float dy = point.y - pressPoint.y;
    // snapToGrid delivers a correction, not a position: if it yields -3 for 13, the result is 10.
    // Callers that need one axis pass 0 for the other and ignore that half.
    auto snapped = [host](float x, float y) {
        AM_Point offset;
        host->snapToGrid(AM_Point{x, y}, offset);
        return AM_Point{x + offset.x, y + offset.y};
    };

    if (stateFlags & AM_State_DragMove)
    {
        // The snapped goal belongs to the pressed control, and the difference from its current
        // position is passed on to the selection. If the goal is 110 and bounds.x is already 105,
        // the step is 5.
        const AM_Point to = snapped(boundsAtPress.x + dx, boundsAtPress.y + dy);
        target->moveBy(to.x - bounds.x, to.y - bounds.y, false, true);
    }
    if (stateFlags & AM_State_DragLeft)
    {
        const float left = snapped(boundsAtPress.x + dx, 0.0f).x;
        // The sign is turned because growth to the left is positive here: an edge going from 100
        // to 90 passes 10.
        target->resizeBy(-(left - bounds.x), 0.0f, 0.0f, 0.0f, true);
    }
    if (stateFlags & AM_State_DragTop)
    {
        const float top = snapped(0.0f, boundsAtPress.y + dy).y;
        target->resizeBy(0.0f, -(top - bounds.y), 0.0f, 0.0f, true);
    }
    if (stateFlags & AM_State_DragRight)
    {
        // The edge itself is snapped, not the width: a press at x 100 with width 50 and a drag of
        // 7 snaps 157, and the step is taken from the current right edge.
        const float right = snapped(boundsAtPress.x + boundsAtPress.width + dx, 0.0f).x;
        target->resizeBy(0.0f, 0.0f, right - (bounds.x + bounds.width), 0.0f, true);
    }
    if (stateFlags & AM_State_DragBottom)
    {
        const float bottom = snapped(0.0f, boundsAtPress.y + boundsAtPress.height + dy).y;
        target->resizeBy(0.0f, 0.0f, 0.0f, bottom - (bounds.y + bounds.height), true);
    }
    writeBoundsRecord(true);
}

void AM_ViewControl::designMouseUp()
{
    // A press only ORs drag bits in, so leftovers would combine with those of the next press.
    stateFlags &= ~uint32_t{AM_State_DragMask};
}

void AM_ViewControl::writeBoundsRecord(bool shown)
{
    AM_ViewControlHost* host = services();
    AM_ValueDisplayRecord* record = host->getValueDisplayRecord(kBoundsRecord);
    // Without a record the report is silently skipped; the drag itself isn't affected.
    if (!record)
        return;
    record->source = this;
    copyText(record->label, AM_ValueDisplayRecord::kTextSize, "Bounds", 7);
    AM_STD::sprintv(record->text, AM_ValueDisplayRecord::kTextSize, "x/y %.0f/%.0f h/w %.0fx%.0f",
                    static_cast<double>(bounds.x), static_cast<double>(bounds.y), static_cast<double>(bounds.width),
                    static_cast<double>(bounds.height));
    host->publishValueDisplay(kBoundsRecord, shown);
}

void AM_ViewControl::showBoundsInfo()
{
    // Refreshes the record with shown set to false, whereas a running drag publishes it with true.
    if (isEditMode())
        writeBoundsRecord(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Selection

void AM_ViewControl::collectSelection(AM_ViewControl** tail, AM_ViewControl* clicked, bool insideSelected, bool reset)
{
    // Rebuilds the nextSelected chain over this control, its later siblings and all their
    // descendants. Despite its name, *tail holds the head of the chain: a null *tail receives the
    // first selected control, and later ones are appended.
    for (AM_ViewControl* control = this; control; control = control->getNextSiblingControl())
    {
        // Clearing comes before the test for clicked, so with reset set the clicked control ends
        // up as the only one selected.
        if (reset && (control->stateFlags & kSelectionBits))
        {
            control->invalidate();
            control->stateFlags &= ~kSelectionBits;
        }
        if (control == clicked)
        {
            control->stateFlags |= AM_State_Selected;
            control->invalidate();
            control->updateInspector();
        }
        const bool wasInside = (control->stateFlags & AM_State_InsideSelected) != 0;
        if (insideSelected != wasInside)
        {
            control->stateFlags ^= AM_State_InsideSelected;
            control->invalidate(); // its frame changes either way
        }
        // Old links are dropped as each control is reached, before it can be appended, so stale
        // ones don't leak into the new chain.
        control->nextSelected = nullptr;
        const bool selected = (control->stateFlags & AM_State_Selected) != 0;
        // Only outermost selected controls are linked. A selected child of a selected parent stays
        // out; otherwise clone() would copy it twice, once with the parent and once by itself.
        if (selected && !insideSelected && tail)
        {
            if (!*tail)
                *tail = control;
            else
            {
                AM_ViewControl* last = *tail;
                while (last->nextSelected)
                    last = last->nextSelected;
                last->nextSelected = control;
            }
        }
        // The inside mark passes down through every level: under a selected A, its child B and B's
        // children all get it.
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->collectSelection(tail, clicked, insideSelected || selected, reset);
    }
}

void AM_ViewControl::onSelected()
{
    for (AM_ViewControl* control = this; control; control = control->nextSelected)
        AM_STD::debugPrint("selected: %s\n", control->name);
}

// ---------------------------------------------------------------------------------------------------------------
// Undo records, deletion

void AM_ViewControl::recordUndo(const char* text, int kind, bool withChildren, bool withSiblings)
{
    // Kinds 0, 1 and 4 produce a record; any other kind still walks the controls but adds nothing.
    // The continuation along nextSelected passes false for children and siblings, so those are
    // covered only from the control the call began with.
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        AM_UndoObject* record = nullptr;
        if (kind == 0 || kind == 1)
            record = new AM_ViewControl_BoundsUndo(control, text, kind == 0);
        else if (kind == 4)
            record = new AM_ViewControl_DeleteUndo(control, text);
        // The new record is handed to the host's addUndo and not kept or deleted here.
        if (record)
            control->services()->addUndo(record);
        // Siblings are switched on for the child call, since it starts at the first child and must
        // cover the whole level.
        if (withChildren)
            if (AM_ViewControl* child = control->getFirstChildControl())
                child->recordUndo(text, kind, true, true);
    }
    // Called on the first selected control, this makes one group for the whole selection.
    if (nextSelected && nextSelected != this)
        nextSelected->recordUndo(text, kind, false, false);
}

void AM_ViewControl::deleteControl()
{
    // This method removes nothing directly; it works through records of kind 4, one for this
    // control and one for each further control on the nextSelected chain.
    recordUndo("delete control", 4, false, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Cloning

AM_ViewControl* AM_ViewControl::cloneOne(AM_ViewControl* newParent, float dx, float dy)
{
    if (!factory)
        return nullptr;
    // The position is relative to the parent, so the clone keeps its place under a new parent
    // apart from the offset dx, dy.
    AM_ViewControl* made =
        factory(viewMan, AM_Rect{getRelativeX() + dx, getRelativeY() + dy, bounds.width, bounds.height});
    if (!made)
        return nullptr;
    AM_ViewControlHost* host = services();
    made->visible = visible;
    // The smaller count limits the copy, because the factory may return a control with a different
    // number of slots. Graphics and ports follow the same rule.
    for (int i = 0; i < colourSlotCount && i < made->colourSlotCount; ++i)
        made->colours[i] = colours[i];
    for (int i = 0; i < graphicSlotCount && i < made->graphicSlotCount; ++i)
    {
        made->graphics[i] = graphics[i];
        // The clone uses the same graphic pointer as the source, so the host is told of this
        // additional use.
        if (graphics[i])
            host->acquireGraphic(graphics[i]);
    }
    AM_ViewControl* into = newParent ? newParent : getParentControl();
    if (into)
        into->addChild(made, layerMask, true);
    // The flags are copied before Selected is cleared on the source, which hands the selection
    // mark over to the clone. In the reverse order neither would be selected.
    made->stateFlags = stateFlags;
    made->prototype = this;
    stateFlags &= ~uint32_t{AM_State_Selected};
    copyPropertiesTo(made);

    AM_View_Interface* vi = getViewInterface();
    const int mode = host->getDesignOption3();
    for (int i = 0; i < portCount && i < made->portCount; ++i)
    {
        AM_ParameterInfo* parameter = ports[i].parameter;
        if (!parameter || !vi)
            continue;
        AM_ParameterInfo* target = nullptr;
        // While the host is cloning, the port keeps its parameter. Otherwise modes 1 to 16 shift
        // the index, so index 20 with mode 2 looks up 22, and higher modes look for the same short
        // name in the next module. Mode 0 or a failed lookup leaves the clone's port unconnected.
        if (host->isCloning())
            target = parameter;
        else if (mode >= 1 && mode <= 16)
            target = vi->getParameterInfo(parameter->index + mode);
        else if (mode > 16)
        {
            AM_ViewModuleInfo* next = vi->getModuleInfoByID(parameter->moduleIndex + 1);
            if (next)
                target = vi->findParameter(boundedText(next->shortName).c_str(),
                                           boundedText(parameter->shortName).c_str());
        }
        if (target)
            made->connectPort(i, target);
    }

    std::vector<AM_ViewControl*> children;
    for (AM_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
        children.push_back(child);
    // Children are placed relative to their parent, so only the outermost clone takes the offset.
    // The recursion copies the whole subtree, and a child that can't be cloned is logged without
    // giving up the rest.
    for (AM_ViewControl* child : children)
        if (!child->cloneOne(made, 0.0f, 0.0f))
            AM_STD::debugPrint("ERROR: couldn't clone child of %s\n", name);
    copySettingsTo(made);
    return made;
}

AM_ViewControl* AM_ViewControl::clone(bool withSiblings, AM_ViewControl* newParent, float dx, float dy)
{
    // The chains are taken before anything is made: clones join the same sibling chain.
    std::vector<AM_ViewControl*> siblings;
    if (withSiblings)
        for (AM_ViewControl* s = getNextSiblingControl(); s; s = s->getNextSiblingControl())
            siblings.push_back(s);
    std::vector<AM_ViewControl*> selected;
    // Stops at this control as well as at null, so a chain that leads back here doesn't loop.
    for (AM_ViewControl* s = nextSelected; s && s != this; s = s->nextSelected)
        selected.push_back(s);

    AM_ViewControl* first = cloneOne(newParent, dx, dy);
    AM_ViewControl* siblingParent = newParent ? newParent : getParentControl();
    for (AM_ViewControl* s : siblings)
        s->cloneOne(siblingParent, dx, dy);
    // Other selected controls are cloned into their own parents; newParent applies only to this
    // control and its siblings.
    for (AM_ViewControl* s : selected)
        s->cloneOne(nullptr, dx, dy);
    // Only the clone of this control is returned, and it may be null although others were made.
    return first;
}

// ---------------------------------------------------------------------------------------------------------------
// Module reassignment

void AM_ViewControl::reassignModule(int module, bool withSiblings)
{
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        AM_View_Interface* vi = control->getViewInterface();
        // An unknown module skips the ports of this control, but the walk still goes on to its
        // children and siblings.
        AM_ViewModuleInfo* info = vi ? vi->getModuleInfoByID(module) : nullptr;
        for (int i = 0; info && i < control->portCount; ++i)
        {
            AM_ParameterInfo* parameter = control->ports[i].parameter;
            if (!parameter)
                continue;
            AM_ParameterInfo* target =
                vi->findParameter(boundedText(info->shortName).c_str(), boundedText(parameter->shortName).c_str());
            // The match is by the parameter's short name in the new module. It is looked up before
            // the port is released, so a port without a counterpart keeps its old connection.
            if (!target)
                continue;
            control->connectPort(i, nullptr);
            control->connectPort(i, target);
            AM_STD::debugPrint("%s port %d reassigned to %s:%s\n", control->name, i,
                               boundedText(info->shortName).c_str(), boundedText(target->longName).c_str());
        }
        // Passing true covers all children at each level, whatever withSiblings was for the first
        // call.
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->reassignModule(module, true);
    }
}
