// Geometry, visibility, redrawing and tree membership of AM_ViewControl.
#include "gui/AM_ViewControl.h"

#include "gui/render/AM_Context.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------------
// Visibility and redrawing

bool AM_ViewControl::siblingWalk = false;

// Reads the mark and clears it in one step. setVisible must call this before it does anything
// else, or a nested call for its children would take the mark as its own and skip their siblings.
bool AM_ViewControl::takeSiblingWalk()
{
    const bool step = siblingWalk;
    siblingWalk = false;
    return step;
}

void AM_ViewControl::setVisibleOnSiblings(bool show, uint32_t mask)
{
    // Each sibling takes the call through its own class (a container keeps its children consistent with its
    // current layer), one after the other: a long row of siblings never deepens the stack.
    for (AM_ViewControl* next = getNextSiblingControl(); next; next = next->getNextSiblingControl())
    {
        // Marks the next call as one step of this walk. With siblings A, B and C, A's loop reaches
        // B and C, and the mark keeps B from starting a second loop over C.
        siblingWalk = true;
        next->setVisible(show, mask, true);
        // Cleared again in case the sibling's own setVisible did not take the mark.
        siblingWalk = false;
    }
}

// Shows or hides a control with its whole subtree if its layers meet the mask. When they do not,
// its state stays as it is, but the siblings are still visited.
void AM_ViewControl::setVisible(bool show, uint32_t mask, bool withSiblings)
{
    const bool stepOfWalk = takeSiblingWalk();
    if (layerMask & mask)
    {
        // Must come before the flag changes, because invalidate does nothing for a hidden control
        // and the old area would stay on screen.
        if (visible && !show)
            invalidate();
        stateFlags &= ~AM_State_Selected;
        visible = show;
        if (AM_ViewControl* child = getFirstChildControl())
            child->setVisible(show, 0xffffffffu, true);
    }
    invalidate();
    if (withSiblings && !stepOfWalk)
        setVisibleOnSiblings(show, mask);
}

// Answers from this control's own flags. Parents are not asked, since setVisible passes the state
// down to the children.
bool AM_ViewControl::isVisible(bool respectCollapsing) const
{
    if (respectCollapsing && (stateFlags & AM_State_Collapsed))
        return false;
    return visible;
}

// Asks the host to redraw the area this control can affect, which depends on the mode and the
// parent. Hidden controls ask for nothing.
void AM_ViewControl::invalidate()
{
    if (!visible)
        return;
    AM_ViewControlHost* host = services();
    if (isEditMode())
    {
        // In design mode children are not clipped and may stick out, so the area covers the whole
        // subtree.
        AM_Rect total = bounds;
        getTotalBounds(total, false);
        host->invalidateRect(total);
        return;
    }
    AM_ViewControl* parentControl = getParentControl();
    if (!parentControl)
    {
        host->invalidateRect(bounds);
        return;
    }
    AM_Rect area = getEffectBounds();
    if (parentControl->isContainer())
    {
        // A container clips its children when painting, so only the part inside it needs
        // redrawing: a child from 90 to 110 in a container ending at 100 yields 90 to 100.
        area.intersect(parentControl->getBounds());
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
    }
    host->invalidateRect(area);
}

// Covers this control, the siblings after it and all their children. There is no switch to leave
// out the siblings.
void AM_ViewControl::setEditMode(bool on)
{
    for (AM_ViewControl* control = this; control; control = control->getNextSiblingControl())
    {
        if (on)
            control->stateFlags |= AM_State_EditMode;
        else
            control->stateFlags &= ~AM_State_EditMode;
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->setEditMode(on);
    }
    invalidate();
}

// Marks or unmarks a subtree. withSiblings counts for the top row only; below it, whole rows are
// always included.
void AM_ViewControl::setDisposed(bool on, bool withSiblings)
{
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        if (on)
            control->stateFlags |= AM_State_Disposed;
        else
            control->stateFlags &= ~AM_State_Disposed;
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->setDisposed(on, true);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Geometry

void AM_ViewControl::moveBy(float dx, float dy, bool withSiblings, bool withSelection)
{
    // Bounds are in one shared coordinate system and not relative to the parent, so the children
    // have to be moved by the same distance.
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        // Redraw is requested before and after the change, to cover both the old place and the new
        // one.
        control->invalidate();
        control->bounds.x += dx;
        control->bounds.y += dy;
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->moveBy(dx, dy, true, false);
        control->invalidate();
        control->boundsChanged();
    }
    if (withSelection && isSelected() && nextSelected && nextSelected != this)
        nextSelected->moveBy(dx, dy, false, true);
}

void AM_ViewControl::moveTo(const AM_Point& point, bool withSelection)
{
    moveBy(point.x - bounds.x, point.y - bounds.y, false, withSelection);
}

// Positive values push an edge outwards. With x 100 and width 50, a dLeft of 10 gives x 90 and
// width 60, so the right edge stays at 150. Width and height never fall below 6, and children keep
// their bounds.
void AM_ViewControl::resizeBy(float dLeft, float dTop, float dRight, float dBottom, bool withSelection)
{
    invalidate();
    bounds.x -= dLeft;
    bounds.y -= dTop;
    bounds.width = std::max(bounds.width + dLeft + dRight, 6.0f);
    bounds.height = std::max(bounds.height + dTop + dBottom, 6.0f);
    invalidate();
    boundsChanged();
    if (withSelection && nextSelected && nextSelected != this)
        nextSelected->resizeBy(dLeft, dTop, dRight, dBottom, true);
    if (services()->isPropagationEnabled())
    {
        // The array lives only during this call, so receivers must use the values while the
        // message is handled.
        float deltas[4] = {dLeft, dTop, dRight, dBottom};
        sendMessage(AM_ObjectFlag_Control, AM_Message_PrototypeResized, 0, deltas);
    }
}

// Scales sizes and the children's distances from the control's top left corner, which itself stays
// in place.
void AM_ViewControl::scaleBy(float sx, float sy, bool withSiblings, bool withSelection)
{
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        control->invalidate();
        control->bounds.width *= sx;
        control->bounds.height *= sy;
        for (AM_ViewControl* child = control->getFirstChildControl(); child; child = child->getNextSiblingControl())
        {
            child->scaleBy(sx, sy, false, false);
            // The child's position is still the old one here, as scaleBy changes sizes only. A
            // child at 120 in a control at 100 has a distance of 20; doubled, it moves by 20 to
            // 140, taking its own children along.
            child->moveBy((sx - 1.0f) * (child->bounds.x - control->bounds.x),
                          (sy - 1.0f) * (child->bounds.y - control->bounds.y), false, false);
        }
        control->invalidate();
        control->boundsChanged();
    }
    if (withSelection && isSelected() && nextSelected && nextSelected != this)
        nextSelected->scaleBy(sx, sy, false, true);
}

void AM_ViewControl::alignTo(const AM_Rect& rect, int anchor, bool withSelection)
{
    // The alignment is worked out on a copy and applied as a move, so that children follow and
    // redraw and boundsChanged take place.
    AM_Rect target = bounds;
    target.alignTo(rect, anchor);
    moveBy(target.x - bounds.x, target.y - bounds.y, false, false);
    if (withSelection && isSelected() && nextSelected && nextSelected != this)
        nextSelected->alignTo(rect, anchor, true);
}

// A bare shift without redraw or boundsChanged. It also moves the siblings after this control.
void AM_ViewControl::offsetBy(const AM_Point& delta)
{
    for (AM_ViewControl* control = this; control; control = control->getNextSiblingControl())
    {
        control->bounds.x += delta.x;
        control->bounds.y += delta.y;
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->offsetBy(delta);
    }
}

float AM_ViewControl::getRelativeX() const
{
    const AM_ViewControl* parentControl = getParentControl();
    return parentControl ? bounds.x - parentControl->bounds.x : bounds.x;
}

float AM_ViewControl::getRelativeY() const
{
    const AM_ViewControl* parentControl = getParentControl();
    return parentControl ? bounds.y - parentControl->bounds.y : bounds.y;
}

// With withSiblings off, out starts as this control's bounds; with it on, the row is added to what
// out already holds. Children count in design mode only.
void AM_ViewControl::getTotalBounds(AM_Rect& out, bool withSiblings)
{
    if (!withSiblings)
        out = bounds;
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        if (withSiblings)
            out.unite(control->bounds);
        if (control->isEditMode())
        {
            if (AM_ViewControl* child = control->getFirstChildControl())
                child->getTotalBounds(out, true);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Tree membership and direct messages

void AM_ViewControl::addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset)
{
    if (!child)
        return;
    // The child must stand last in the row when offsetBy runs, as that call would shift any
    // sibling after it too.
    appendChild(child);
    if (keepOffset)
        child->offsetBy(AM_Point{bounds.x, bounds.y});
    // The layer mask has to be set before setVisible, which tests it.
    child->setLayerMask(childLayerMask);
    services()->addRootPane(child, true);
    child->setVisible(visible, 0xffffffffu, false);
}

void AM_ViewControl::sendMessageTo(AM_Object* target, int message, int value, void* data)
{
    if (!target)
        return;
    // Sends the message once for each control in the selection chain, with that control as the
    // sender. The walk ends at a null link or when the chain leads back here.
    for (AM_ViewControl* control = this; control; control = control->nextSelected)
    {
        target->receiveMessage(control, message, value, data);
        if (control->nextSelected == this)
            break;
    }
}

bool AM_ViewControl::mouseWheel(const AM_Point& point, float delta, uint32_t buttons)
{
    // A wheel turn that a control does not handle itself climbs from parent to parent; at the top
    // it is reported as unused.
    AM_ViewControl* parentControl = getParentControl();
    return parentControl ? parentControl->mouseWheel(point, delta, buttons) : false;
}

// ---------------------------------------------------------------------------------------------------------------
// Painting

void AM_ViewControl::paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings)
{
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        if (control != this)
        {
            // A sibling paints through its own class (a pane paints through its offscreen buffer).
            control->paintTree(context, clip, drawSelf, hooks, false);
            continue;
        }
        // A hidden or collapsed control takes its whole subtree out of the painting.
        if (!control->isVisible(true))
            continue;
        const AM_Rect& b = control->bounds;
        // Touching edges count as meeting: a control starting at 100 is painted for a clip that
        // ends at 100.
        const bool meets = b.x <= clip.x + clip.width && clip.x <= b.x + b.width && b.y <= clip.y + clip.height &&
                           clip.y <= b.y + b.height;
        AM_ViewControl* child = control->getFirstChildControl();
        // Outside design mode a container clips its children to its own bounds.
        const bool clips = child && context && control->isContainer() && !control->isEditMode();
        if (meets)
        {
            if (drawSelf)
                control->draw(context);
            if (hooks)
                control->drawBeforeChildren(context);
            if (child)
            {
                if (clips)
                {
                    context->pushClip();
                    context->clipTo(b);
                }
                // Children are painted between the two hooks, so drawAfterChildren can draw on top
                // of them.
                child->paintTree(context, clip, drawSelf, hooks, true);
                if (clips)
                    context->popClip();
            }
            if (hooks)
                control->drawAfterChildren(context);
        }
        else if (child && (control->isEditMode() || !control->isContainer()))
        {
            // Children of an ordinary control may lie outside it; a container's lie within it.
            child->paintTree(context, clip, drawSelf, hooks, true);
        }
    }
}

// Draws the whole subtree without regard to visibility, clipping or hooks, unlike paintTree.
void AM_ViewControl::drawAll(AM_Context* context, bool withSiblings)
{
    for (AM_ViewControl* control = this; control; control = withSiblings ? control->getNextSiblingControl() : nullptr)
    {
        control->draw(context);
        if (AM_ViewControl* child = control->getFirstChildControl())
            child->drawAll(context, true);
    }
}
