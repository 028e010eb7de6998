/*
 * Shows the waves of an attached wave editor as a row of thumbnails and lets the user select,
 * reorder, copy and blend them. The edits themselves are carried out by the editor; this control
 * keeps only positions, small curves and the selection. A change marks thumbnails as stale, and
 * the timer fetches their curves again and moves each thumbnail from its shown position towards
 * its target. A mouse press picks the kind of drag, dragging updates the selection or the drop
 * place, and releasing commits a reorder or blend. The link to the editor runs both ways, so each
 * side has to be told when it ends.
 */
#include "gui/controls/AM_View_MultiOrder.h"

#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_Multipoint.h"
#include "gui/AM_Menu.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace AM_ValueControlKit;

namespace
{
// Handed to setup together with kColourCount, so the number of names and that constant must agree.
// draw picks the entries by position.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border",       "Dot",        "Line",
                                                 "Text",       "SelectBorder", "TweenBorder"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
const int32_t kCurveTypes[] = {AM_View_Multipoint::kCurveTypeWord};
const int32_t kClusterTypes[] = {0x304}; // the wave cluster block
const int32_t kSelectTypes[] = {k_continuous};
const int32_t kModeTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {{0, "Curve", 1, kCurveTypes},
                              {1, "Cluster", 1, kClusterTypes},
                              {2, "Select", 1, kSelectTypes},
                              {3, "Mode", 1, kModeTypes}};
constexpr int kWaves = AM_View_MultiOrder::kWaves;
// Low 16 bits of the design-menu items that handleMenuCommand takes as the choice of a wave
// editor.
constexpr int kAttachItems = 16;

// Positions are fractions of the row, not coordinates, so shown and target stay valid when the
// control is resized. The last place is still below 1, which leaves room for the thumbnail's own
// width.
float homePosition(int i)
{
    return static_cast<float>(i) / static_cast<float>(kWaves);
}

// Moves element from of a per-wave array to place to, the elements between shifting by one.
template <class T> void moveElement(T* array, int from, int to)
{
    // Moving 0 to 2 turns A B C D into B C A D, and moving 3 to 1 turns it into A D B C. Equal
    // places change nothing.
    if (from < to)
        std::rotate(array + from, array + from + 1, array + to + 1);
    else if (from > to)
        std::rotate(array + to, array + from, array + from + 1);
}
} // namespace

AM_ControlTypeRecord AM_View_MultiOrder::typeRecord = {"MultiOrder", 200.0f, 16.0f, 0x1700,
                                                       AM_View_MultiOrder::create, nullptr, 0};

AM_ViewControl* AM_View_MultiOrder::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_MultiOrder(viewMan, bounds);
}

AM_View_MultiOrder::AM_View_MultiOrder(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[32];
    AM_STD::sprintv(text, sizeof text, "MultiOrder %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 4, kPorts, 0, nullptr, kColourCount, kColourSlots, 1, kGraphicSlots, true);
    // The thumbnails start together in the middle with a flat curve at half height, and the timer
    // then spreads them out to their places.
    for (int i = 0; i < kWaves; ++i)
    {
        shown[i] = kMiddle;
        target[i] = homePosition(i);
        heights[i].fill(0.5f);
        layoutThumbnail(i);
    }
}

// The editor's pointer is cleared only if it still leads here; by now the editor may have been
// given to another control.
AM_View_MultiOrder::~AM_View_MultiOrder()
{
    if (client && client->getClient() == this)
        client->setClient(nullptr);
    client = nullptr;
}

void AM_View_MultiOrder::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_ControlDeleted && sender && sender == static_cast<AM_Object*>(client))
        client = nullptr; // never keep a deleted client
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// ---- client ---------------------------------------------------------------------------------------------------

void AM_View_MultiOrder::attach(AM_View_Multipoint* editor)
{
    AM_View_Multipoint* old = client;
    client = nullptr;
    if (old && old->getClient() == this)
        old->setClient(nullptr);
    client = editor;
    for (int& mark : marked)
        mark = 1;
    if (client)
        client->setClient(this);
    invalidate();
}

// Only forgets the pointer and calls nothing on the editor. A notice from an editor that is no
// longer the client is ignored.
void AM_View_MultiOrder::clientGone(AM_View_Multipoint* editor)
{
    if (editor && editor == client)
        client = nullptr;
}

// Does not call selectWave, unlike a selection by mouse, so an editor can report its own selection
// here without starting a loop. It also drops a highlighted range.
void AM_View_MultiOrder::setCurrentWave(int wave)
{
    if (wave < 0 || wave >= kWaves)
        return;
    current = rangeEnd = wave;
    invalidate();
}

// Only sets a mark; timerTick fetches the curve later. An index out of range is ignored, so
// callers need not check.
void AM_View_MultiOrder::refreshThumbnail(int wave)
{
    if (wave >= 0 && wave < kWaves)
        marked[wave] = 1;
}

// The two ends are left out: 3 and 7 mark 4, 5 and 6, in either order. Equal or neighbouring waves
// mark nothing.
void AM_View_MultiOrder::markBetween(int a, int b)
{
    for (int i = std::min(a, b) + 1; i < std::max(a, b); ++i)
        refreshThumbnail(i);
}

// ---- layout and animation -------------------------------------------------------------------------------------

void AM_View_MultiOrder::layoutThumbnail(int wave)
{
    if (wave < 0 || wave >= kWaves)
        return;
    // With a width of 200, a position of 0.5 puts the left edge at 3.5 + 194 * 0.5 = 100.5, and
    // each thumbnail is 164 / 16 = 10.25 wide.
    rects[wave] = AM_Rect{bounds.x + 3.5f + (bounds.width - 6.0f) * shown[wave], bounds.y + 0.5f,
                          (bounds.width - 36.0f) / 16.0f, bounds.height - 1.0f};
}

void AM_View_MultiOrder::boundsChanged()
{
    for (int i = 0; i < kWaves; ++i)
        layoutThumbnail(i);
}

void AM_View_MultiOrder::setVisible(bool visible, uint32_t layerMask, bool withSiblings)
{
    // The row flies out from the middle each time it is shown.
    for (int i = 0; i < kWaves; ++i)
    {
        shown[i] = kMiddle;
        target[i] = homePosition(i);
        marked[i] = 1;
        layoutThumbnail(i);
    }
    AM_ViewControl::setVisible(visible, layerMask, withSiblings);
}

// Does three jobs per tick: moves thumbnails, shrinks the blend range, and refreshes at most one
// stale curve.
void AM_View_MultiOrder::timerTick()
{
    bool moved = false;
    for (int i = 0; i < kWaves; ++i)
    {
        if (shown[i] == target[i])
            continue;
        // Far away, each tick covers 40 percent of the distance: 0.5 shrinks to 0.3, 0.18, 0.108
        // and so on. Close by, that would never quite arrive, so 0.0084 loses a fixed 0.005 and
        // the remaining 0.0034 is taken whole. This makes shown equal to target, which the test
        // above needs to stop the movement.
        const float d = target[i] - shown[i];
        float step = 0.0f;
        if (std::fabs(d) > 0.01f)
            step = 0.4f * d;
        else if (std::fabs(d) < 0.005f)
            step = d;
        else
            step = d > 0.0f ? 0.005f : -0.005f;
        shown[i] += step;
        layoutThumbnail(i);
        moved = true;
    }
    // After a blend the highlighted range shrinks back to the current wave, faster when it is long.
    if (dragKind == kDragSelect && rangeEnd != current)
    {
        if (--countdown < 1)
        {
            // The enclosing condition keeps distance from being zero in the division below.
            // Integer division makes the next wait 0 for a distance of 4 or more, 1 for 2 or 3,
            // and 2 for 1.
            const int distance = std::abs(rangeEnd - current);
            rangeEnd += rangeEnd < current ? 1 : -1;
            countdown = (1 - (-3 / distance)) / 2;
        }
        invalidate();
    }
    if (client)
    {
        // The loop stops after the first marked wave, which spreads the fetching over several
        // ticks when the whole row is stale.
        for (int i = 0; i < kWaves; ++i)
        {
            if (!marked[i])
                continue;
            const float* values = client->getWaveThumbnail(i, kHeights);
            // Turns a value into a height measured from the top: 1 becomes 0.1, 0 becomes 0.5 and
            // -1 becomes 0.9, which leaves a margin above and below.
            for (int k = 0; k < kHeights; ++k)
                heights[i][k] = 0.5f - values[k] * 0.4f;
            marked[i] = 0;
            invalidate();
            break;
        }
    }
    if (moved)
        invalidate();
}

// ---- drawing --------------------------------------------------------------------------------------------------

void AM_View_MultiOrder::draw(AM_Context* context)
{
    if (AM_Graphic* graphic = getGraphic(0))
        graphic->drawPlain(context, bounds, 1.0f);
    AM_ViewControlHost* host = services();
    // A colour set on the control wins over the host's named one. Both may be missing, so the
    // result has to be tested before use.
    auto pick = [&](int slot, const char* fallback) {
        AM_Colour* own = getColour(slot);
        return own ? own : host->findColour(fallback);
    };
    AM_Colour* fill = pick(kBackground, "trans black");
    AM_Colour* border = pick(kBorder, "grey");
    AM_Colour* selectBorder = pick(kSelectBorder, "orange");
    AM_Colour* rangeBorder = pick(kTweenBorder, "yellow");
    const int lo = std::min(current, rangeEnd);
    const int hi = std::max(current, rangeEnd);
    // With five waves and current 2 the order is 0, 1, 3, 4, 2, so neighbours passing by in the
    // animation do not cover the current one.
    for (int k = 0; k < kWaves; ++k)
    {
        // Every wave but the current one in index order, then the current one on top.
        const int i = k < current ? k : (k < kWaves - 1 ? k + 1 : current);
        const AM_Rect& r = rects[i];
        if (fill)
        {
            context->setPaint(fill);
            context->fillRect(r);
        }
        // The frame's paint also draws the curve, so a wave without a frame colour shows neither.
        AM_Colour* frame = i == current ? selectBorder : (i >= lo && i <= hi ? rangeBorder : border);
        if (!frame)
            continue;
        context->setPaint(frame);
        context->frameRect(r);
        float line[2 * kHeights];
        // Dividing by the number of gaps rather than points puts the first point one unit inside
        // the left edge and the last one unit inside the right.
        const float step = (r.width - 2.0f) / static_cast<float>(kHeights - 1);
        for (int h = 0; h < kHeights; ++h)
        {
            line[2 * h] = r.x + 1.0f + step * static_cast<float>(h);
            line[2 * h + 1] = r.y + 1.0f + (r.height - 2.0f) * heights[i][h];
        }
        context->strokePolyline(line, kHeights, 0.5f, false);
    }
}

// ---- mouse ----------------------------------------------------------------------------------------------------

int AM_View_MultiOrder::thumbnailAt(const AM_Point& point, bool edgesCount) const
{
    for (int i = 0; i < kWaves; ++i)
    {
        const AM_Rect& r = rects[i];
        if (edgesCount)
        {
            if (point.x >= r.x && point.x <= r.x + r.width && point.y >= r.y && point.y <= r.y + r.height)
                return i;
        }
        else if (point.x > r.x && point.x < r.x + r.width)
        {
            return i;
        }
    }
    return -1;
}

bool AM_View_MultiOrder::mouseDown(const AM_Point& point, uint32_t buttons)
{
    downPoint = point;
    const int hit = thumbnailAt(point, true);
    // The menu acts between the current wave and the one clicked, which menuWave keeps for
    // handleMenuCommand. On the current wave itself there is nothing to pair, so the press goes on
    // as a normal selection.
    if ((buttons & AM_Input_Secondary) && hit >= 0 && hit != current)
    {
        menuWave = hit;
        const std::vector<AM_ValueMenuItem> items = {menuItem("morph", command(kMorph)),
                                                     menuItem("duplicate", command(kDuplicate)),
                                                     menuItem("exchange", command(kExchange))};
        return showMenu(this, point, kPlayMenu, items);
    }
    // Copies without selecting: it returns before current or dragKind changes. This has to be
    // tested before the single modifier keys below.
    if ((buttons & AM_Input_Control) && (buttons & AM_Input_Alt) && hit >= 0)
    {
        if (client)
        {
            client->beginBlockEdit("Change Parameter");
            client->copyWave(current, hit);
            client->endBlockEdit();
        }
        return false;
    }
    dragKind = kDragSelect;
    // Keeps the old selection before current changes, because a blend runs from there. With
    // current 2, an Alt press on 6 leaves rangeEnd at 2 and current at 6. Without Alt the range is
    // collapsed again below.
    rangeEnd = current;
    if (hit >= 0)
    {
        current = hit;
        if (client)
            client->selectWave(hit);
        invalidate();
    }
    if (!(buttons & AM_Input_Alt))
    {
        rangeEnd = current;
        if (buttons & AM_Input_Control)
        {
            dragKind = kDragReorder;
            // Makes shown equal to target so that timerTick leaves this thumbnail alone; otherwise
            // the animation would pull it back while mouseDrag moves its rectangle directly.
            target[current] = shown[current];
        }
    }
    else
    {
        dragKind = kDragMorph;
    }
    return true;
}

void AM_View_MultiOrder::mouseDrag(const AM_Point& point, uint32_t)
{
    // Between two thumbnails the current wave is kept, so crossing a gap changes nothing.
    int h = thumbnailAt(point, false);
    if (h < 0)
        h = current;
    switch (dragKind)
    {
    case kDragReorder:
    {
        AM_Rect& r = rects[current];
        // The shift is measured from the previous event, since downPoint is updated at the end of
        // each call, and the rectangle is held within the bounds.
        r.x += point.x - downPoint.x;
        r.x = std::max(std::min(r.x, bounds.x + bounds.width - r.width), bounds.x);
        // The thumbnail's centre decides the slot: at x 100.5 with width 10.25 in a row 200 wide,
        // 105.625 * 16 / 200 = 8.45 gives slot 8.
        const float slot = bounds.width > 0.0f ? (r.x + r.width * 0.5f - bounds.x) * 16.0f / bounds.width : 0.0f;
        dropSlot = std::clamp(truncToInt(slot), 0, kWaves - 1);
        // The others make room where the dragged thumbnail will land.
        int place = 0;
        // The drop slot is passed over when places are handed out. With five waves, current 1 and
        // drop slot 3, waves 0, 2, 3 and 4 go to places 0, 1, 2 and 4.
        for (int i = 0; i < kWaves; ++i)
        {
            if (i == current)
                continue;
            if (place == dropSlot)
                ++place;
            target[i] = homePosition(place++);
        }
        invalidate();
        break;
    }
    // Only the current end of the range follows the pointer; rangeEnd stays, and the blend itself
    // waits for mouseUp.
    case kDragMorph:
        if (h != current)
        {
            current = h;
            if (client)
                client->selectWave(h);
        }
        invalidate();
        break;
    default:
        if (h != current)
        {
            current = rangeEnd = h;
            invalidate();
            if (client)
                client->selectWave(h);
        }
        break;
    }
    downPoint = point;
}

void AM_View_MultiOrder::mouseUp(const AM_Point&, uint32_t)
{
    if (dragKind == kDragReorder)
    {
        const int from = current;
        const int to = dropSlot;
        // Has to be read before the layout loop below recalculates the rectangles. It later
        // becomes the moved thumbnail's shown position, so it glides into place from about where
        // it was dropped.
        const float landedAt = bounds.width > 0.0f ? (rects[from].x - bounds.x) / bounds.width : kMiddle;
        // The four per-wave arrays must be moved alike, or curves, marks and positions would
        // belong to different waves. As the curves move along, none has to be fetched again.
        moveElement(shown, from, to);
        moveElement(target, from, to);
        moveElement(heights, from, to);
        moveElement(marked, from, to);
        if (client)
        {
            client->beginBlockEdit("Change Parameter");
            client->moveWave(from, to);
            client->endBlockEdit();
            client->selectWave(to);
        }
        current = rangeEnd = to;
        shown[to] = landedAt;
        for (int i = 0; i < kWaves; ++i)
        {
            target[i] = homePosition(i);
            layoutThumbnail(i);
        }
        invalidate();
    }
    else if (dragKind == kDragMorph)
    {
        // Sets the wait before the highlighted range begins to shrink. timerTick starts on it only
        // once dragKind is back to kDragSelect below.
        countdown = 2;
        if (client)
        {
            client->beginBlockEdit("Change Parameter");
            client->morphWaves(rangeEnd, current);
            client->endBlockEdit();
        }
        markBetween(rangeEnd, current);
    }
    dragKind = kDragSelect;
}

// ---- menus ----------------------------------------------------------------------------------------------------

bool AM_View_MultiOrder::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // Index 0 counts as handled whichever menu it comes from, and nothing is changed.
    if (itemIndex == 0)
        return true;
    const uint32_t kind = item & 0xffff;
    if (menuId == kDesignMenu && kind == kAttachItems)
    {
        const AM_MenuItem* chosen = services()->getMenuItem(itemIndex);
        auto* control = chosen ? static_cast<AM_ViewControl*>(chosen->data) : nullptr;
        // An item without a control, or with one that is not a wave editor, yields null here and
        // so detaches the present client.
        attach(dynamic_cast<AM_View_Multipoint*>(control));
        return true;
    }
    if (menuId == kPlayMenu && kind == 5)
    {
        if (client)
            client->beginBlockEdit("Change Parameter");
        switch (item >> 16)
        {
        case kMorph:
            countdown = 2;
            // Highlights the blended range from the clicked wave to the current one, which
            // timerTick then shrinks as after a drag.
            rangeEnd = menuWave;
            if (client)
                client->morphWaves(menuWave, current);
            markBetween(menuWave, current);
            invalidate();
            break;
        case kDuplicate:
            if (client)
                client->copyWave(current, menuWave);
            refreshThumbnail(menuWave);
            break;
        case kExchange:
            if (client)
                client->moveWave(current, menuWave);
            refreshThumbnail(current);
            refreshThumbnail(menuWave);
            break;
        default:
            break;
        }
        // Stands after the switch so that the block edit opened above is closed for every command,
        // even an unknown one.
        if (client)
            client->endBlockEdit();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_MultiOrder::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    // Every wave editor offers itself; the present client is checked.
    AM_ValueControlKit::attachTypeMenu(this, "Attach MultiPoint", "MultiPoint", client);
    AM_ValueControlKit::endDesignMenu(this, open);
}

// ---- script ---------------------------------------------------------------------------------------------------

void AM_View_MultiOrder::writeProperties(FILE* file)
{
    AM_ViewControl::writeProperties(file);
    // The link is stored as a reference to the editor under the property name that setProperty
    // looks for.
    writeControlReference(file, name, "clientmultipoint", client);
}

void AM_View_MultiOrder::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || std::strcmp(propertyName, "clientmultipoint") != 0)
        return;
    // Detaches first, so a name that cannot be found leaves the control without a client instead
    // of with the old one.
    attach(nullptr);
    AM_ViewControl* root = services()->getRootPane();
    // The editor is looked up by name below the root pane, so it must already exist when this
    // property is read. A control of another type with that name counts as not found.
    auto* found = root && valueText ? dynamic_cast<AM_View_Multipoint*>(root->findByName(valueText)) : nullptr;
    if (!found)
    {
        AM_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name,
                           valueText ? valueText : "");
        return;
    }
    attach(found);
}
