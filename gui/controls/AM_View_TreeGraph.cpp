/*
 * Lists the visible children of one container as rows and turns clicks and drags on them into
 * selection, collapsing, navigation and reordering. Painting and hit testing both go through
 * rowAt, which also falls back to the root view and corrects the scroll. mouseDown picks a
 * paintMode from the place of the press, mouseDrag repeats that operation on the rows it passes,
 * and mouseUp carries out a reorder and resets the mode. The container and the dragged row are
 * borrowed pointers, so receiveMessage and forgetLinksTo clear them when their controls go away.
 */
#include "gui/controls/AM_View_TreeGraph.h"

#include "gui/AM_ViewMan.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>

namespace
{
const AM_ViewControl::SlotName kColourSlots[] = {"BackGround", "Border", "Text", "Cell back", "Cell selected"};

// Counts direct children including hidden ones, so the number on a row can be higher than the rows
// seen after opening it.
int childCount(const AM_ViewControl* control)
{
    int n = 0;
    for (const AM_ViewControl* c = control->getFirstChildControl(); c; c = c->getNextSiblingControl())
        ++n;
    return n;
}

// Draws a graphic at its own size, vertically centred at the left of rect; rect then loses that much on the left.
bool drawIcon(AM_Context* context, AM_Graphic* graphic, AM_Rect& rect, float advance)
{
    // A missing graphic leaves rect as it was, so the rest of the row moves left into its place.
    if (!graphic)
        return false;
    const float w = graphic->getWidth();
    const float h = graphic->getHeight();
    graphic->draw(context, {rect.x, rect.y + (rect.height - h) / 2.0f, w, h}, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // The advance comes from the caller and need not be the graphic's width: draw passes the row's
    // inner height for the eye, which keeps the next column in line whatever the image size.
    rect.x += advance;
    rect.width -= advance;
    return true;
}
} // namespace

AM_ControlTypeRecord AM_View_TreeGraph::typeRecord = {"TreeGraph", 24.0f, 24.0f, 0x1700, AM_View_TreeGraph::create,
                                                      nullptr, 0};

AM_ViewControl* AM_View_TreeGraph::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_TreeGraph(viewMan, bounds);
}

AM_View_TreeGraph::AM_View_TreeGraph(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "TreeGraph %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 0, nullptr, 0, nullptr, 5, kColourSlots, 0, nullptr, false);
}

// Turns y into a row number, then walks the visible children to the one at scroll plus that
// number. With rows 40 high, y = 95 is row 2, and with scroll 3 the sixth visible child is
// returned.
AM_ViewControl* AM_View_TreeGraph::rowAt(float y)
{
    // The negated comparison rejects NaN as well as negative values.
    if (!(y >= 0.0f) || rowHeight <= 0)
        return nullptr;
    const int r = static_cast<int>(y / static_cast<float>(rowHeight));
    // Only whole rows count. A height of 200 less a header of 24 leaves 176, so n is 4 and a y in
    // the last 16 units gives null.
    const int n = static_cast<int>((bounds.height - static_cast<float>(headerHeight)) / static_cast<float>(rowHeight));
    if (r >= n)
        return nullptr;
    // The root view is stored, not just used, so getContainer reports it from then on.
    if (!container)
        container = services()->getRootView();
    if (!container)
        return nullptr;
    int visibleCount = 0;
    for (AM_ViewControl* c = container->getFirstChildControl(); c; c = c->getNextSiblingControl())
        visibleCount += c->isVisible(false) ? 1 : 0;
    // The window reaches past the last child, so the scroll drops to the last full page. With 10
    // visible children, 4 rows and scroll 8, 10 is less than 12 and the scroll becomes 6; with 3
    // children it becomes 0.
    if (visibleCount < n + scroll)
    {
        const int pulled = std::max(0, visibleCount - n);
        if (pulled != scroll)
        {
            scroll = pulled;
            invalidate();
        }
    }
    const int wanted = scroll + r;
    int index = 0;
    for (AM_ViewControl* c = container->getFirstChildControl(); c; c = c->getNextSiblingControl())
    {
        // Hidden children are passed over before the index advances, so they take up no row.
        if (!c->isVisible(false))
            continue;
        if (index++ == wanted)
            return c;
    }
    return nullptr;
}

void AM_View_TreeGraph::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_ControlDeleted && sender)
    {
        if (sender == static_cast<AM_Object*>(container))
        {
            container = nullptr; // the next row looked up lists the root view again
            scroll = 0;
        }
        // Clearing the pointer is enough to stop a reorder, because draw and mouseUp test it
        // together with the mode.
        if (sender == static_cast<AM_Object*>(dragged))
            dragged = nullptr;
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// Asking for the container already listed changes nothing, so the user's scroll position survives
// repeated calls.
void AM_View_TreeGraph::showNode(AM_ViewControl* node)
{
    if (node && node != container)
        setContainer(node);
}

// Covers a whole subtree: the container or the dragged row may lie at some depth below the control
// that goes away, which the address comparison in receiveMessage would not notice.
void AM_View_TreeGraph::forgetLinksTo(AM_ViewControl* gone)
{
    // Climbs from node towards the root and stops at gone or past the top. It is true when gone
    // was met, also when node is gone itself, and false for a null node.
    const auto inside = [gone](const AM_Tree* node) {
        while (node && node != gone)
            node = node->getParent();
        return node != nullptr;
    };
    if (!gone)
        return;
    if (inside(container))
    {
        container = nullptr; // the next row looked up lists the root view again
        scroll = 0;
    }
    if (inside(dragged))
    {
        dragged = nullptr;
        paintMode = kPaintCollapse;
    }
}

void AM_View_TreeGraph::scrollBy(int rows)
{
    // Positive rows move towards the first child: scroll 5 becomes 3 for rows = 2 and 6 for rows =
    // -1. The lower limit is applied here.
    scroll = std::max(0, scroll - rows);
    // Called only for its side effect of pulling the scroll back from beyond the last child; the
    // row it returns is not needed.
    rowAt(0.0f);
    invalidate();
}

bool AM_View_TreeGraph::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    // The clamp keeps the cast to int in range and a non-finite delta counts as 0. The cast cuts
    // towards zero, so a delta of 0.5 does not scroll.
    const float d = std::isfinite(delta) ? std::clamp(delta, -1.0e6f, 1.0e6f) : 0.0f;
    scrollBy(static_cast<int>(d));
    return true;
}

void AM_View_TreeGraph::select(AM_ViewControl* control, bool on)
{
    // Only a real editor keeps a selection.
    if (AM_ViewControl* root = services()->getRootView(); root || services()->getRootPane())
        viewMan->selectControl(control, on);
}

// Tests the zones in order: the header, the right end of a row with children, the eye column, then
// the rest of the row. Navigation and misses return false; the other cases set paintMode for the
// drag that follows and return true.
bool AM_View_TreeGraph::mouseDown(const AM_Point& point, uint32_t buttons)
{
    // Dropped before anything else, so a press on the header or an empty area cannot go on with
    // the row of an earlier gesture.
    dragged = nullptr;
    invalidate();
    const float header = static_cast<float>(headerHeight);
    if (point.y - bounds.y < header)
    {
        // Until a row lookup has settled on the root view there is no container to climb from, and
        // a container without a parent control stays listed.
        if (container)
            if (AM_ViewControl* up = container->getParentControl())
            {
                container = up;
                scroll = 0;
            }
        return false;
    }
    AM_ViewControl* s = rowAt(point.y - bounds.y - header);
    if (!s)
        return false;
    AM_STD::debugPrint("TOUCH %s", s->getName());
    const float rowSize = static_cast<float>(rowHeight);
    // The opening zone is as wide as a row is high: with width 200 and row height 40 it begins
    // just past 160. A row without children falls through, so there the same spot selects.
    if (point.x - bounds.x > bounds.width - rowSize && s->getFirstChildControl())
    {
        container = s;
        scroll = 0;
        return false;
    }
    if (point.x - bounds.x < rowSize)
    {
        // Read before the toggle: a row that was collapsed sets kPaintExpand, and the drag then
        // expands the rows it passes whatever their own state.
        const uint32_t state = s->getStateFlags();
        s->setStateFlags(state ^ AM_State_Collapsed);
        s->invalidate();
        paintMode = (state & AM_State_Collapsed) ? kPaintExpand : kPaintCollapse;
        return true;
    }
    const bool shift = (buttons & AM_Input_Shift) != 0;
    // A press on a selected row leaves the other selected rows alone. Shift takes this row out and
    // lets the drag deselect more; without Shift the press only prepares a reorder.
    if (s->isSelected())
    {
        if (shift)
        {
            select(s, false);
            paintMode = kPaintDeselect;
        }
        else
        {
            paintMode = kPaintReorder;
            dragged = s;
            dragY = point.y;
        }
        return true;
    }
    paintMode = kPaintSelect;
    // Without Shift the old selection is dropped and the new row can be dragged at once. With
    // Shift the mode stays kPaintSelect, so the drag adds the rows it passes.
    if (!shift)
    {
        select(nullptr, false);
        paintMode = kPaintReorder;
        dragged = s;
        dragY = point.y;
    }
    select(s, true);
    s->updateInspector();
    return true;
}

// Over the header or below the last row each call scrolls one step and does nothing else, which
// brings rows outside the window within reach during a drag. Positions left or right of the list
// are ignored.
void AM_View_TreeGraph::mouseDrag(const AM_Point& point, uint32_t)
{
    AM_STD::debugPrint("AM_View_TreeGraph::mouseDrag");
    if (point.x < bounds.x || point.x > bounds.x + bounds.width)
        return;
    const float header = static_cast<float>(headerHeight);
    if (point.y - bounds.y < header)
    {
        scrollBy(1);
        return;
    }
    AM_ViewControl* s = rowAt(point.y - bounds.y - header);
    if (!s)
    {
        scrollBy(-1);
        return;
    }
    switch (paintMode)
    {
    case kPaintCollapse:
    case kPaintExpand:
        // Sets or clears the flag instead of toggling it, so moving back and forth over one row
        // has no further effect.
        s->setStateFlags(paintMode == kPaintCollapse ? (s->getStateFlags() | AM_State_Collapsed)
                                                     : (s->getStateFlags() & ~uint32_t{AM_State_Collapsed}));
        s->invalidate();
        invalidate();
        break;
    case kPaintSelect:
        AM_STD::debugPrint("k_TreeViewPaintMode_Select");
        if (!s->isSelected())
        {
            AM_STD::debugPrint("yep");
            select(s, true);
            s->invalidate();
            s->updateInspector();
            invalidate();
        }
        break;
    case kPaintDeselect:
        if (s->isSelected())
        {
            select(s, false);
            s->invalidate();
            invalidate();
        }
        break;
    case kPaintReorder:
        // Only the position is recorded for the marker in draw; the tree stays unchanged until
        // mouseUp.
        dragY = point.y;
        invalidate();
        break;
    default:
        break;
    }
}

// A release over the header or below the rows scrolls one step and resets the mode without
// reordering. A release beside the list skips the reorder as well.
void AM_View_TreeGraph::mouseUp(const AM_Point& point, uint32_t)
{
    const float header = static_cast<float>(headerHeight);
    if (point.x >= bounds.x && point.x <= bounds.x + bounds.width)
    {
        if (point.y - bounds.y < header)
        {
            scrollBy(1);
            paintMode = kPaintCollapse;
            return;
        }
        AM_ViewControl* s = rowAt(point.y - bounds.y - header);
        if (!s)
        {
            scrollBy(-1);
            paintMode = kPaintCollapse;
            return;
        }
        if (paintMode == kPaintReorder && dragged)
        {
            // Only rows with the same parent trade places, so a drop cannot move a control into
            // another container.
            if (s == dragged)
                AM_STD::debugPrint("on same!");
            else if (s->getParent() == dragged->getParent())
            {
                // The fraction within the row picks the side. With rows 40 high, a dragY of 100
                // below the header gives 2.5, so f is 0.5 and the row goes after s; at 90 it gives
                // 2.25 and the row goes before s.
                const float position = (dragY - (header + bounds.y)) / static_cast<float>(rowHeight);
                const float f = position - std::floor(position);
                // Leaves its old place before it is linked next to s. The test above made sure
                // that s is another control, so s is still in the list to serve as the anchor.
                dragged->unlink();
                if (f >= 0.5f)
                {
                    AM_STD::debugPrint("inserting after %s", s->getName());
                    dragged->insertAfter(s);
                }
                else
                {
                    AM_STD::debugPrint("inserting before %s", s->getName());
                    dragged->insertBefore(s);
                }
            }
        }
    }
    paintMode = kPaintCollapse;
    dragged = nullptr;
    invalidate();
    // The reorder changed the container's own children, so the container is redrawn along with
    // this list.
    if (container)
        container->invalidate();
}

void AM_View_TreeGraph::draw(AM_Context* context)
{
    if (!context)
        return;
    AM_ViewControlHost* host = services();
    if (const AM_Colour* background = getColour(kColourBackground))
    {
        context->setColourAt(background, 0.0f);
        context->fillRect(bounds);
    }
    // If the host has no black either, text is null and the names are drawn in whatever colour was
    // set last.
    const AM_Colour* text = getColour(kColourText) ? getColour(kColourText) : host->findColour("black");
    context->setFontSize(12.0f);
    const float rowSize = static_cast<float>(rowHeight);
    const float header = static_cast<float>(headerHeight);
    AM_Rect row = {bounds.x + 1.0f, bounds.y + header, bounds.width - 2.0f, rowSize};
    const int rows = rowHeight > 0 ? static_cast<int>((bounds.height - header - 1.0f) / rowSize) : 0;
    for (int i = 0; i < rows; ++i, row.y += rowSize)
    {
        // The first lookup may lower the scroll; the rows after it then use the corrected value.
        AM_ViewControl* s = rowAt(static_cast<float>(i) * rowSize);
        if (!s)
            break;
        if (const AM_Colour* fill = getColour(s->isSelected() ? kColourCellSelected : kColourCellBack))
        {
            context->setColourAt(fill, 0.0f);
            context->fillRect(row);
        }
        if (const AM_Colour* border = getColour(kColourBorder))
        {
            context->setColourAt(border, 0.0f);
            context->drawLine(row.x, row.y, row.x + row.width, row.y, 1.0f);
            context->setColour(0.0f, 0.0f, 0.0f, 1.0f);
            context->drawLine(row.x, row.y + rowSize - 1.0f, row.x + row.width, row.y + rowSize - 1.0f, 1.0f);
        }
        AM_Rect inner = {row.x + 1.0f, row.y + 1.0f, row.width - 2.0f, row.height - 2.0f};
        const bool collapsed = (s->getStateFlags() & AM_State_Collapsed) != 0;
        if (!drawIcon(context, host->findGraphic(collapsed ? "empty" : "eye"), inner, inner.height))
            AM_STD::debugPrint("no eye");
        // A control without a type record keeps the general icon name. A type named Surface is
        // tried as GUI_ItemIconSurface first, and the general icon is used when that is not found.
        char iconName[96] = "GUI_ItemIcon";
        if (const AM_ControlTypeRecord* type = s->getTypeRecord())
            AM_STD::sprintv(iconName, sizeof iconName, "GUI_ItemIcon%s", type->name);
        AM_Graphic* icon = host->findGraphic(iconName);
        if (!icon)
            icon = host->findGraphic("GUI_ItemIcon");
        if (!drawIcon(context, icon, inner, icon ? icon->getWidth() : 0.0f))
            AM_STD::debugPrint("no icon");
        if (const AM_ViewControl* parent = s->getParentControl())
        {
            inner.x += 12.0f;
            inner.width -= 12.0f;
            AM_Rect u = parent->getBounds();
            const AM_Rect& sb = s->getBounds();
            // The miniature is scaled to the union of both bounds, so a child that sticks out of
            // its parent is taken into account.
            const float right = std::max(u.x + u.width, sb.x + sb.width);
            const float bottom = std::max(u.y + u.height, sb.y + sb.height);
            u.x = std::min(u.x, sb.x);
            u.y = std::min(u.y, sb.y);
            u.width = right - u.x;
            u.height = bottom - u.y;
            // An empty union would lead to a division by zero in the scale.
            if (u.width > 0.0f && u.height > 0.0f)
            {
                // One scale for both axes keeps the proportions; the tighter limit wins. With an
                // inner height of 38, a union of 400 by 200 gives the smaller of 34 / 200 and 76 /
                // 400, which is 0.17.
                const float m = std::min((inner.height - 4.0f) / u.height, 2.0f * inner.height / u.width);
                const AM_Rect& pb = parent->getBounds();
                const float pw = pb.width * m;
                const float ph = pb.height * m;
                // The half unit puts the thin frame lines on pixel centres.
                const AM_Rect frame = {std::floor(inner.x) + 0.5f, std::floor(inner.y + (inner.height - ph) / 2.0f) + 0.5f,
                                       pw, ph};
                context->setColour(0.0f, 0.0f, 0.0f, 1.0f);
                context->frameRect(frame);
                // Placed relative to the parent's frame with the same scale; the minimum of 2
                // keeps a tiny control visible.
                const AM_Rect own = {frame.x + (sb.x - pb.x) * m, frame.y + (sb.y - pb.y) * m,
                                     std::max(2.0f, sb.width * m), std::max(2.0f, sb.height * m)};
                context->setColour(1.0f, 1.0f, 1.0f, 1.0f);
                context->frameRect(own);
                inner.x += pw;
                inner.width -= pw;
            }
        }
        if (s->getFlags() & 0x1C000)
            context->setColourPacked(0x4000FFu);
        else if (text)
            context->setColourAt(text, 0.0f);
        const char* shown = nullptr;
        // The first bound port with a parameter gives the caption. Without one the label text is
        // used, and if that is empty too the name is drawn alone.
        for (int p = 0; p < s->getNumPorts() && !shown; ++p)
            if (const AM_ControlPort* port = s->getPort(p); port && port->isBound() && port->parameter)
                shown = port->parameter->longName;
        if (!shown)
            shown = s->getLabelText();
        if (shown && shown[0])
        {
            context->drawText(shown, {inner.x, inner.y + 3.0f, inner.width, inner.height}, 0, 1);
            context->setFontSize(10.0f);
            context->drawText(s->getName(), inner, 2, 1);
            context->setFontSize(12.0f);
        }
        else
            context->drawText(s->getName(), inner, 1, 1);
        if (const int children = childCount(s))
        {
            char count[32];
            AM_STD::sprintv(count, sizeof count, "> %d", children);
            context->drawText(count, inner, 1, 1);
        }
    }
    if (paintMode == kPaintReorder && dragged)
    {
        context->setColourPacked(0xFFFFFF40u);
        context->fillRect({bounds.x, dragY - rowSize / 2.0f, bounds.width, rowSize});
        // Rounds to the nearest row edge, matching the side mouseUp picks: 90 below the header is
        // 2.25 rows and gives edge 2, above row 2, while 100 is 2.5 rows and gives edge 3, below
        // it.
        const float boundary =
            bounds.y + header + rowSize * std::floor((dragY - bounds.y - header) / rowSize + 0.5f);
        context->setColour(0.0f, 0.0f, 0.0f, 1.0f);
        context->drawLine(bounds.x, boundary, bounds.x + bounds.width, boundary, 2.0f);
    }
}
