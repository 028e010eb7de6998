/*
 * Edits up to four multi-stage envelopes by mouse and menu, and draws the current one over shaded
 * copies of the others. Blocks arrive through setParameterValue into slots. Hit tests, drags and
 * menu commands change slots[current] in place, and sendBlock then passes the whole block on and
 * asks for a redraw. mouseDown picks a drag kind from what lies under the pointer, mouseDrag
 * carries it out step by step, and mouseUp sends once more and clears it. Mouse and drawing code
 * share one mapping between time or level and pixels, which setZoom adjusts. The timer only
 * follows the phase value for the pointer line.
 */
#include "gui/controls/AM_View_MultiStage.h"

#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace AM_ValueControlKit;

namespace
{
// getColour is called with enum values that index this table, so its order has to match that enum;
// a name moved here would give its colour to another part of the drawing.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border",     "Dot",        "Line",     "Text",
                                                 "SelectDot",  "Grid",       "SelectLoop", "LoopRegion", "ShadeEnv",
                                                 "LoopPoint",  "PhaseLine",  "OffLine"};
// Slot 0 is laid over the whole control in draw, and slots 1 to 3 are the mode buttons, fetched as
// mode + 1.
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background", "EnvDrag0", "EnvDrag1", "EnvDrag2", "MultiEnv"};
const int32_t kBlockTypes[] = {AM_View_MultiStage::kEnvelopeTypeWord};
const int32_t kMeterTypes[] = {k_meter};
// Port e carries the block of envelope e and port e + 4 its phase. timerTick relies on this
// offset, so the two groups must stay in step.
const AM_PortDesc kPorts[] = {{0, "MSEG1", 1, kBlockTypes},  {1, "MSEG2", 1, kBlockTypes},
                              {2, "MSEG3", 1, kBlockTypes},  {3, "MSEG4", 1, kBlockTypes},
                              {4, "Phase1", 1, kMeterTypes}, {5, "Phase2", 1, kMeterTypes},
                              {6, "Phase3", 1, kMeterTypes}, {7, "Phase4", 1, kMeterTypes}};
// The index is the envelope number: receiveMessage compares the message text with these names to
// find whose usage flag changed.
const char* const kModuleNames[4] = {"MSEG1", "MSEG2", "MSEG3", "MSEG4"};
constexpr int kModuleUsageChanged = 21;

// These ids travel in the upper 16 bits of a menu item. The snap and pointer entries share one id
// per group and are told apart by the value stored with the item, not by the id.
enum Command : uint32_t
{
    kCopy = 1, kPaste = 2, kHalf = 10, kDouble = 11, kUpsideDown = 12, kUnitSnap = 20, kValueSnap = 21,
    kQuantize = 22, kUnitSpacing = 23, kEvenSpacing = 24, kPointer = 25, kRemovePoint = 30, kLoopStart = 31,
    kLoopEnd = 32
};

// One instance serves every control of this class, because it lives in a function static: a block
// copied in one control, or from one envelope, can be pasted into another.
struct Clipboard
{
    AM_MSEGData block{};
    bool filled = false;
};
Clipboard& clipboard()
{
    static Clipboard c;
    return c;
}

float clamp01(float v)
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; // NaN gives 0
}

bool insideInclusive(const AM_Rect& r, const AM_Point& p)
{
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// Point i sits at time i with level 0. lastPoint 16 makes points 0 to 16 active, which is 16
// segments, with the loop from point 4 to point 12. The zeroed settings word means drag mode 0
// with both snaps off.
void defaultBlock(AM_MSEGData* block)
{
    std::memset(block, 0, sizeof *block);
    block->lastPoint = 16;
    block->loopStart = 4;
    block->loopEnd = 12;
    for (int i = 0; i < 32; ++i)
        block->points[i] = {static_cast<float>(i), 0.0f, 0.0f, -0.3f};
}

// Rounds to the nearest 1/steps for values from 0 up: 1.3 with 4 steps gives 5.2 + 0.5, cut to 5,
// so 1.25. The cap keeps a value that rounds upwards from passing top. steps must not be 0, so
// callers test the snap first.
float snapTo(float v, float steps, float top)
{
    const float snapped = static_cast<float>(truncToInt(v * steps + 0.5f)) / steps;
    return std::min(snapped, top);
}
} // namespace

AM_ControlTypeRecord AM_View_MultiStage::typeRecord = {"MultiStage", 200.0f, 100.0f, 0x1700,
                                                       AM_View_MultiStage::create, nullptr, 0};

AM_ViewControl* AM_View_MultiStage::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_MultiStage(viewMan, bounds);
}

AM_View_MultiStage::AM_View_MultiStage(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[32];
    AM_STD::sprintv(text, sizeof text, "MultiStage %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 8, kPorts, 0, nullptr, kColourCount, kColourSlots, 5, kGraphicSlots, true);
    for (AM_MSEGData& slot : slots)
        defaultBlock(&slot);
}

bool AM_View_MultiStage::clipboardFilled()
{
    return clipboard().filled;
}

// ---- view mapping ---------------------------------------------------------------------------------------------

AM_Rect AM_View_MultiStage::plotRect() const
{
    // Leaves 5 pixels at each side, 12 above for the loop strip and 16 below for the mode buttons.
    // A control 200 by 100 gets a plot of 190 by 72.
    return AM_Rect{bounds.x + 5.0f, bounds.y + 12.0f, bounds.width - 10.0f, bounds.height - 28.0f};
}

// viewStart falls on the left edge of the plot and viewStart + viewSpan on the right edge. Times
// outside the view give positions outside the plot, so callers do their own clipping. viewSpan has
// to stay above 0, which setZoom sees to.
float AM_View_MultiStage::pixelX(float time) const
{
    const AM_Rect p = plotRect();
    return (time - viewStart) / viewSpan * p.width + p.x;
}

// Level 1 is the top edge of the plot and level 0 the bottom edge, since pixel rows count
// downwards.
float AM_View_MultiStage::pixelY(float level) const
{
    const AM_Rect p = plotRect();
    return (p.y + p.height) - p.height * level;
}

// Inverse of pixelX. A plot without width would divide by zero, so it gives viewStart instead. The
// result is not limited to the envelope's range; callers clamp it.
float AM_View_MultiStage::timeAt(float x) const
{
    const AM_Rect p = plotRect();
    return p.width > 0.0f ? (x - p.x) / p.width * viewSpan + viewStart : viewStart;
}

// Inverse of pixelY, again unclamped: a pointer above the plot gives more than 1. A plot without
// height gives 0.
float AM_View_MultiStage::levelAt(float y) const
{
    const AM_Rect p = plotRect();
    return p.height > 0.0f ? (p.height - (y - p.y)) / p.height : 0.0f;
}

int AM_View_MultiStage::segments() const
{
    // lastPoint is both the index of the last point and the number of segments, so n segments have
    // points 0 to n. Clamping it here keeps the point loops inside the array whatever number the
    // block holds.
    return std::clamp(static_cast<int>(slots[current].lastPoint), 0, AM_MSEGMaxSegments);
}

// Sets the view from a requested span and start. A span that is not positive, a value that is not
// finite or a plot without width leaves the old view in place, which protects the divisions in
// pixelX.
void AM_View_MultiStage::setZoom(float span, float start)
{
    const AM_Rect p = plotRect();
    if (!(span > 0.0f) || !std::isfinite(span) || !std::isfinite(start) || !(p.width > 0.0f))
        return;
    float z = span;
    // e is the width of one time unit in pixels. The span is then changed so that this width is a
    // whole number and the grid lines are evenly spaced: 190 pixels for a span of 16 give 11.875,
    // rounded to 12, so the span becomes about 15.83. Below half a pixel per unit the span is kept
    // as it is.
    const float e = (1.0f - start) / z * p.width + p.x - ((-start) / z * p.width + p.x);
    const int whole = truncToInt(e + 0.5f);
    if (whole >= 1)
        z = z * e / static_cast<float>(whole);
    viewSpan = z;
    viewStart = start + (std::trunc(p.x) - p.x) / p.width * z;
}

// ---- value intake ---------------------------------------------------------------------------------------------

void AM_View_MultiStage::takeSettings()
{
    // The settings travel inside the block: bits 0 to 2 are the drag mode, limited to 2, bits 8 to
    // 14 the unit snap and bits 16 to 22 the value snap. sendEditSettings packs them the same way,
    // so both must change together.
    const uint32_t word = static_cast<uint32_t>(slots[current].editorSettings);
    dragMode = std::min(static_cast<int>(word & 7u), 2);
    unitSnap = static_cast<float>((word >> 8) & 0x7fu);
    valueSnap = static_cast<float>((word >> 16) & 0x7fu);
}

void AM_View_MultiStage::connectPort(int port, AM_ParameterInfo* parameter)
{
    // A null parameter skips the type test and goes straight to the base class, as do the phase
    // ports from 4 up.
    if (parameter && port >= 0 && port < kEnvelopeCount)
    {
        // Only envelope blocks: another kind of block would be read as points.
        if (parameter->type != kEnvelopeTypeWord)
        {
            AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
            return;
        }
        // The lowest connected envelope becomes the current one: connecting port 2 and then port 1
        // ends on 1, while port 1 followed by port 2 stays on 1.
        bool lowerConnected = false;
        for (int lower = 0; lower < port; ++lower)
            if (getPort(lower) && getPort(lower)->parameter)
                lowerConnected = true;
        if (port == 0 || !lowerConnected)
            current = port;
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_MultiStage::setParameterValue(int port, const float* value)
{
    // Phase values are not taken here; timerTick fetches them itself.
    if (port < 0 || port >= kEnvelopeCount)
        return;
    AM_ViewControl::setParameterValue(port, value);
    AM_MSEGData* slot = &slots[port];
    // When the value is the slot itself there is nothing to copy. Otherwise the block is copied
    // and sanitized before the editor reads it, and a missing value or parameter is logged and
    // leaves the slot as it was.
    if (reinterpret_cast<const void*>(value) != slot)
    {
        AM_ControlPort* record = getPort(port);
        if (!record || !record->parameter || !value)
        {
            AM_STD::debugPrint("AM_View_MultiStage::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        }
        else
        {
            copyBlockIn(record->parameter, value, slot, kBlockSize);
            AM_MultiStage::sanitize(slot);
        }
    }
    // The settings come from the current slot even when the block that arrived belongs to another
    // envelope.
    takeSettings();
    invalidate();
}

void AM_View_MultiStage::setVisible(bool visible, uint32_t layerMask, bool withSiblings)
{
    AM_ViewControl::setVisible(visible, layerMask, withSiblings);
    // Hiding the control goes back to envelope 0. Showing it picks the lowest set bit of the layer
    // mask among the first four, so mask 6 selects envelope 1; a mask with none of them keeps the
    // current envelope. Either change needs a connected port.
    int e = 0;
    if (visible)
    {
        e = -1;
        for (int bit = 0; bit < kEnvelopeCount && e < 0; ++bit)
            if (layerMask & (1u << bit))
                e = bit;
        if (e < 0)
            return;
    }
    if (AM_ControlPort* record = getPort(e); record && record->parameter)
    {
        current = e;
        takeSettings();
    }
}

void AM_View_MultiStage::sendBlock()
{
    // The helper of the same name must be qualified, because the member hides it and an
    // unqualified call would not reach it.
    AM_ValueControlKit::sendBlock(this, current, &slots[current], kBlockSize);
    invalidate();
}

void AM_View_MultiStage::sendEditSettings()
{
    // Rebuilds the whole word: drag mode 1 with unit snap 4 and value snap 12 gives 1 + 1024 +
    // 786432 = 787457. The snaps must stay below 128 to fit the seven bits that takeSettings
    // reads.
    slots[current].editorSettings =
        static_cast<int32_t>(dragMode + truncToInt(unitSnap) * 256 + truncToInt(valueSnap) * 65536);
    sendBlock();
}

// ---- point editing --------------------------------------------------------------------------------------------

void AM_View_MultiStage::insertPoint(float time, float level)
{
    // Inserts in time order and does nothing when the envelope is full. The caller sends the
    // block.
    AM_MSEGData& e = slots[current];
    const int n = segments();
    if (n >= AM_MSEGMaxSegments)
        return;
    time = std::clamp(std::isfinite(time) ? time : 0.0f, 0.0f, kMaxTime);
    level = clamp01(level);
    // k is the first point later than the new time, or n + 1 to append. Starting at 1 keeps point
    // 0 in its place, and a point with an equal time stays in front of the new one.
    int k = n + 1;
    for (int i = 1; i <= n; ++i)
    {
        if (e.points[i].time > time)
        {
            k = i;
            break;
        }
    }
    // Runs from the end downwards so that no point is overwritten before it has been moved.
    for (int i = n; i >= k; --i)
        e.points[i + 1] = e.points[i];
    // A segment's bend is stored in its first point, so copying the point before gives both halves
    // of the split segment the same bend.
    e.points[k] = e.points[k - 1];
    e.points[k].time = time;
    e.points[k].value = level;
    // The loop marks are indices and have to follow their points: with times 0, 1, 2 and a new
    // point at 1.5, k is 2, and a mark on point 2 moves to 3.
    if (e.loopStart >= k)
        ++e.loopStart;
    if (e.loopEnd >= k)
        ++e.loopEnd;
    e.lastPoint = n + 1;
}

void AM_View_MultiStage::removePoint(int index)
{
    AM_MSEGData& e = slots[current];
    const int n = segments();
    // Point 0 cannot be removed, as it anchors the envelope at its start.
    if (index < 1 || index > n || n < 1)
        return;
    for (int i = index; i < n; ++i)
        e.points[i] = e.points[i + 1];
    // If the loop start itself is removed, its index stays and now means the following point; a
    // removed loop end falls back to the point before. With a loop from 4 to 12, removing point 4
    // gives 4 to 11. When both marks were on the removed point the start would end up behind the
    // end, hence the last correction.
    if (e.loopStart > index)
        --e.loopStart;
    if (e.loopEnd >= index)
        --e.loopEnd;
    if (e.loopStart > e.loopEnd)
        e.loopStart = e.loopEnd;
    e.lastPoint = n - 1;
}

// ---- hit tests ------------------------------------------------------------------------------------------------

int AM_View_MultiStage::findPointAt(const AM_Point& pointer)
{
    // Finds the nearest point within about 4.5 pixels, as 20 is a squared distance. Of points at
    // equal distance the lowest index wins. It also stores the offset from pointer to point in
    // grabOffset, which the move drag needs; that is left alone when nothing is hit.
    const AM_MSEGData& e = slots[current];
    int best = -1;
    float bestD = 20.0f;
    for (int p = 0; p <= segments(); ++p)
    {
        const float px = pixelX(e.points[p].time);
        const float py = pixelY(e.points[p].value);
        const float d = (px - pointer.x) * (px - pointer.x) + (py - pointer.y) * (py - pointer.y);
        if (d < bestD)
        {
            bestD = d;
            best = p;
            grabOffset = {px - pointer.x, py - pointer.y};
        }
    }
    return best;
}

int AM_View_MultiStage::findSegmentAt(const AM_Point& pointer)
{
    const AM_MSEGData& e = slots[current];
    const int n = segments();
    const float t = timeAt(pointer.x);
    // Times before the first point or from the last point onwards belong to no segment.
    if (n < 1 || t < e.points[0].time)
        return -1;
    int s = -1;
    for (int i = 0; i < n; ++i)
    {
        // The strict comparison passes over segments of zero length.
        if (e.points[i + 1].time > t)
        {
            s = i;
            break;
        }
    }
    if (s < 0)
        return -1;
    // The curve is tested as a chain of boxes around short chords, since the pointer rarely lies
    // exactly on it.
    AM_MSEGCubic c{};
    AM_MultiStage::segmentToCubic(e.points[s], e.points[s + 1], &c);
    auto sample = [&](float u) {
        const float time = ((c.ax * u + c.bx) * u + c.cx) * u + c.x0;
        const float level = ((c.ay * u + c.by) * u + c.cy) * u + c.y0;
        return AM_Point{pixelX(time), pixelY(level)};
    };
    // The first pass covers u from 0 to 1 in five steps. The second is shifted by half a step,
    // from 0.1 to 0.9, so its boxes bridge the corners where those of the first meet.
    const float starts[2] = {0.0f, 0.1f};
    const int steps[2] = {5, 4};
    for (int pass = 0; pass < 2; ++pass)
    {
        float u = starts[pass];
        AM_Point previous = sample(u);
        for (int k = 0; k < steps[pass]; ++k)
        {
            u += 0.2f;
            const AM_Point next = sample(u);
            AM_Rect box{previous.x, std::min(previous.y, next.y), next.x - previous.x, std::fabs(next.y - previous.y)};
            // Nearly flat pieces would be too thin to hit, so they get 2.5 pixels more above and
            // below.
            if (box.height < 5.0f)
            {
                box.y -= 2.5f;
                box.height += 5.0f;
            }
            if (insideInclusive(box, pointer))
                return s;
            previous = next;
        }
    }
    return -1;
}

// ---- mouse ----------------------------------------------------------------------------------------------------

bool AM_View_MultiStage::mouseDown(const AM_Point& point, uint32_t buttons)
{
    // The tests run from the strips at the edges to points, then segments, then empty space; the
    // first hit wins. A drag kind is set on the paths that start a drag, and the ones that finish
    // their work at once return false.
    downPoint = point;
    moved = false;
    AM_MSEGData& e = slots[current];
    // 1. The mode buttons in the bottom strip.
    if (point.y > bounds.y + bounds.height - 14.0f)
    {
        for (int i = 0; i < 3; ++i)
        {
            // The rectangles come from the last draw, so a button counts only once it has been
            // drawn.
            if (modeButtonDrawn[i] && insideInclusive(modeButtons[i], point))
            {
                if (i != dragMode)
                {
                    dragMode = i;
                    sendEditSettings();
                }
                return false;
            }
        }
    }
    // 2. The loop markers in the top strip.
    if (point.y < bounds.y + 10.0f)
    {
        const int n = segments();
        // The marks are clamped to the existing points before they index the array.
        const float ps = pixelX(e.points[std::clamp(static_cast<int>(e.loopStart), 0, n)].time);
        const float pe = pixelX(e.points[std::clamp(static_cast<int>(e.loopEnd), 0, n)].time);
        if (std::fabs(ps - 3.0f - point.x) < 8.0f)
        {
            // When both marks share a point, a press to the right of it takes the end and any
            // other press the start, so that either can be pulled away from the other.
            dragKind = e.loopStart == e.loopEnd && ps < point.x ? kDragLoopEnd : kDragLoopStart;
            invalidate();
            return true;
        }
        if (std::fabs(pe + 3.0f - point.x) < 8.0f)
        {
            dragKind = kDragLoopEnd;
            invalidate();
            return true;
        }
    }
    const int p = findPointAt(point);
    if (p < 0)
    {
        hotPoint = -1;
        // Alt on empty space adds a point there. It is tested before segments, so it also works on
        // the curve itself.
        if (buttons & AM_Input_Alt)
        {
            if (segments() < AM_MSEGMaxSegments)
            {
                insertPoint(timeAt(point.x), levelAt(point.y));
                sendBlock();
            }
            return false;
        }
        hotSegment = findSegmentAt(point);
        if (hotSegment < 0)
        {
            if (buttons & AM_Input_Secondary)
                return showBackgroundMenu(point);
            dragKind = kDragView;
            bendS = bendB = 0.0f;
            return true;
        }
        // A drag starts from the stronger of the two bends and drops the other; on a tie curveB is
        // kept. The change reaches the receiver with the next sendBlock, in mouseDrag or mouseUp.
        AM_MSEGPoint& start = e.points[hotSegment];
        if (std::fabs(start.curveA) > std::fabs(start.curveB))
            start.curveB = 0.0f;
        else
            start.curveA = 0.0f;
        dragKind = kDragBend;
        bendS = start.curveA;
        bendB = start.curveB;
        // With Control held, the bend is applied to all segments of the envelope.
        allSegments = (buttons & AM_Input_Control) != 0;
        invalidate();
        return true;
    }
    // Set before the menu opens, because the remove and loop commands act on hotPoint.
    hotPoint = p;
    if (buttons & AM_Input_Secondary)
        return showPointMenu(point, p);
    if (buttons & AM_Input_Alt)
    {
        // The index would mean another point after the removal. At least one segment has to
        // remain, so an envelope with fewer than two is left alone.
        hotPoint = -1;
        if (segments() < 2)
            return false;
        removePoint(p);
        sendBlock();
        dragKind = kDragErase;
        return true;
    }
    snapSuppressed = (buttons & AM_Input_Shift) != 0;
    // Modes 0 and 1 move the point and mode 2 paints levels; Control swaps the two for this drag.
    bool move = dragMode != 2;
    if (buttons & AM_Input_Control)
        move = !move;
    dragKind = move ? kDragMove : kDragPaint;
    invalidate();
    return true;
}

void AM_View_MultiStage::mouseDrag(const AM_Point& point, uint32_t)
{
    AM_MSEGData& e = slots[current];
    const int n = segments();
    const AM_Rect plot = plotRect();
    // Both differences are positive when the pointer goes left or up.
    const float dx = downPoint.x - point.x;
    const float dy = downPoint.y - point.y;
    switch (dragKind)
    {
    case kDragMove:
    {
        if (hotPoint < 0 || hotPoint > n)
            return;
        AM_MSEGPoint& pt = e.points[hotPoint];
        // grabOffset keeps the point at the distance from the pointer that it had when pressed, so
        // it does not jump on the first move.
        float time = timeAt(point.x + grabOffset.x);
        float level = clamp01(levelAt(point.y + grabOffset.y));
        if (!std::isfinite(time))
            return;
        // Point 0 stays at 0, the others between their neighbours (the later ones follow in drag mode 1).
        auto keepInOrder = [&](float t) {
            if (hotPoint == 0)
                return 0.0f;
            t = std::max(t, e.points[hotPoint - 1].time);
            if (hotPoint < n && dragMode != 1)
                t = std::min(t, e.points[hotPoint + 1].time);
            return std::min(t, kMaxTime);
        };
        time = keepInOrder(time);
        if (time == pt.time && level == pt.value)
            return;
        // Scrolls the view just far enough to keep the dragged point inside it.
        if (time > viewStart + viewSpan)
            viewStart = time - viewSpan;
        else if (time < viewStart)
            viewStart = time;
        // With unit snap 4, a time of 1.3 becomes 1.25; if the point before lies at 1.28, the
        // second keepInOrder raises it to 1.28. Levels have no order to keep, so they are simply
        // snapped.
        if (!snapSuppressed)
        {
            // A snapped time may fall beyond a neighbour that was not snapped: it stays in order, as the engine
            // would otherwise repair its copy and play another curve than the one drawn.
            if (unitSnap > 0.0f)
                time = keepInOrder(snapTo(time, unitSnap, kMaxTime));
            if (valueSnap > 0.0f)
                level = snapTo(level, valueSnap, 1.0f);
        }
        // Mode 1 shifts the dragged point and those after it by the same amount. Points that reach
        // kMaxTime stop there, so their spacing is not restored by dragging back.
        if (dragMode == 1)
        {
            const float change = time - pt.time;
            for (int i = hotPoint; i <= n; ++i)
                e.points[i].time = std::min(e.points[i].time + change, kMaxTime);
        }
        else
        {
            pt.time = time;
        }
        pt.value = level;
        sendBlock();
        break;
    }
    case kDragView:
    {
        // Four pixels of vertical movement change the span by 0.25, and going up widens it: 9
        // pixels give 2 whole steps, so 0.5. downPoint.y moves only after a change, which lets
        // slow movements add up until they count.
        float change = static_cast<float>(truncToInt(dy * 0.25f)) * 0.25f;
        change = std::clamp(requestedSpan + change, 1.0f, kMaxTime) - requestedSpan;
        if (change != 0.0f && plot.width > 0.0f)
        {
            requestedSpan += change;
            // Moves the start against the change in span so that the time under the pointer stays
            // there.
            requestedStart += (plot.x - point.x) * change / plot.width;
            downPoint.y = point.y;
        }
        if (plot.width > 0.0f)
            requestedStart += requestedSpan * dx / plot.width;
        // The requested values are kept apart from viewSpan and viewStart, so the rounding in
        // setZoom does not build up over a long drag.
        requestedStart = std::clamp(requestedStart, 0.0f, kMaxTime - requestedSpan);
        downPoint.x = point.x;
        setZoom(requestedSpan, requestedStart);
        invalidate();
        break;
    }
    case kDragBend:
    {
        if (hotSegment < 0 || hotSegment >= n)
            return;
        // The totals add up unclamped, so a drag back from beyond the range takes effect at once; the points get
        // them clamped.
        bendS += dx * 0.01f;
        // 100 pixels take a bend from 0 to its limit of 1. downPoint moves along because the
        // differences are added up.
        bendB += dy * 0.01f;
        downPoint = point;
        const float curveA = std::clamp(bendS, -1.0f, 1.0f);
        const float curveB = std::clamp(bendB, -1.0f, 1.0f);
        const int from = allSegments ? 0 : hotSegment;
        const int to = allSegments ? n - 1 : hotSegment;
        for (int i = from; i <= to; ++i)
        {
            e.points[i].curveA = curveA;
            e.points[i].curveB = curveB;
        }
        sendBlock();
        moved = true;
        break;
    }
    case kDragPaint:
    {
        // Looks at the horizontal distance alone, within 6 pixels, so the pointer can sweep across
        // at any height. Where several points qualify, the last one wins.
        int target = -1;
        for (int i = 0; i <= n; ++i)
            if (std::fabs(pixelX(e.points[i].time) - point.x) <= 6.0f)
                target = i;
        if (target < 0)
            return;
        const float level = clamp01(levelAt(point.y));
        if (level != e.points[target].value)
        {
            e.points[target].value = level;
            sendBlock();
        }
        break;
    }
    case kDragErase:
    {
        const int p = findPointAt(point);
        if (p >= 1 && n > 1)
        {
            removePoint(p);
            sendBlock();
        }
        break;
    }
    case kDragLoopStart:
    case kDragLoopEnd:
    {
        const float t = timeAt(point.x);
        int& mark = dragKind == kDragLoopStart ? e.loopStart : e.loopEnd;
        const int old = mark;
        // Limiting the start to the end, and the end to the start, keeps the loop from turning
        // round during the drag.
        const int start = std::clamp(static_cast<int>(e.loopStart), 0, n);
        const int end = std::clamp(static_cast<int>(e.loopEnd), start, n);
        if (dragKind == kDragLoopStart)
        {
            // A mark moves once the pointer has passed a point. With points one unit apart and the
            // start on 4, dragging left to 2.5 gives 3, the first point later than the pointer;
            // dragging right to 6.5 gives 6, the last one before it, if the end lies at 6 or
            // beyond.
            if (dx > 0.0f)
            {
                for (int i = 0; i < start; ++i)
                    if (e.points[i].time > t)
                    {
                        mark = i;
                        break;
                    }
            }
            else
            {
                for (int i = end; i > start; --i)
                    if (e.points[i].time < t)
                    {
                        mark = i;
                        break;
                    }
            }
        }
        else
        {
            if (dx > 0.0f)
            {
                for (int i = start; i < end; ++i)
                    if (e.points[i].time > t)
                    {
                        mark = i;
                        break;
                    }
            }
            else
            {
                for (int i = n; i > end; --i)
                    if (e.points[i].time < t)
                    {
                        mark = i;
                        break;
                    }
            }
        }
        if (mark != old)
            sendBlock();
        // The direction is measured from one drag event to the next, not from the press.
        downPoint = point;
        break;
    }
    default:
        break;
    }
}

void AM_View_MultiStage::mouseUp(const AM_Point&, uint32_t)
{
    hotPoint = -1;
    if (dragKind == kDragBend)
    {
        const int n = segments();
        // A click on a segment without dragging resets its bends to 0, or those of all segments
        // when Control was held at the press.
        if (!moved && hotSegment >= 0 && hotSegment < n)
        {
            const int from = allSegments ? 0 : hotSegment;
            const int to = allSegments ? n - 1 : hotSegment;
            for (int i = from; i <= to; ++i)
                slots[current].points[i].curveA = slots[current].points[i].curveB = 0.0f;
        }
        hotSegment = -1;
    }
    // Sent even when nothing moved, which also delivers the bend that mouseDown dropped.
    sendBlock();
    dragKind = kDragNone;
}

void AM_View_MultiStage::mouseDoubleClick(const AM_Point&, uint32_t)
{
    const float last = slots[current].points[segments()].time;
    // Rounds the last time up to a whole unit: 5.3 first gives 5, which is less, so 6. The view
    // then shows the whole envelope from 0, and at least 4 units. The requested values are set
    // too, so that a later view drag goes on from here.
    int z = truncToInt(last + 0.5f);
    if (static_cast<float>(z) < last)
        ++z;
    z = std::max(z, 4);
    requestedSpan = static_cast<float>(z);
    requestedStart = 0.0f;
    setZoom(requestedSpan, 0.0f);
    invalidate();
}

void AM_View_MultiStage::timerTick()
{
    if (!isVisible(true) || pointerMode == 0)
        return;
    AM_ControlPort* phase = getPort(current + kEnvelopeCount);
    if (!phase || !phase->parameter)
        return;
    AM_View_Interface* vi = getViewInterface();
    const float* value = vi ? vi->getParameterValue(phase->parameter->index, this) : nullptr;
    if (!value || !std::isfinite(*value))
        return;
    // Redraws when the phase has moved by more than 0.1 time units in coarse mode or 0.02 in fine
    // mode, which limits the repainting.
    const float threshold = pointerMode == 1 ? 0.1f : 0.02f;
    if (std::fabs(*value - lastPhase) > threshold)
    {
        lastPhase = *value;
        invalidate();
    }
}

void AM_View_MultiStage::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // The data is read as a module name. The usage flag affects drawing alone: an unused envelope
    // is left out of the shaded ones, or takes the off colour when current. The base class gets
    // the message in either case.
    if (message == kModuleUsageChanged && data)
    {
        const char* module = static_cast<const char*>(data);
        for (int e = 0; e < kEnvelopeCount; ++e)
        {
            AM_ControlPort* record = getPort(e);
            if (!record || !record->parameter || std::strcmp(module, kModuleNames[e]) != 0)
                continue;
            if (inUse[e] != value)
            {
                inUse[e] = value;
                invalidate();
            }
            break;
        }
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// ---- menus ----------------------------------------------------------------------------------------------------

bool AM_View_MultiStage::showPointMenu(const AM_Point& point, int p)
{
    // Offers what the point allows: point 0 cannot go, one segment must remain, and a loop mark is
    // offered only where it keeps the start before the end.
    const AM_MSEGData& e = slots[current];
    std::vector<AM_ValueMenuItem> items;
    if (segments() > 1 && p > 0)
        items.push_back(menuItem("remove point", command(kRemovePoint)));
    if (p < e.loopEnd)
        items.push_back(menuItem("loop start", command(kLoopStart)));
    if (p > e.loopStart)
        items.push_back(menuItem("loop end", command(kLoopEnd)));
    return showMenu(this, point, kPlayMenu, items);
}

bool AM_View_MultiStage::showBackgroundMenu(const AM_Point& point)
{
    const AM_MSEGData& e = slots[current];
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("copy", command(kCopy)));
    if (clipboard().filled)
        items.push_back(menuItem("paste", command(kPaste)));
    items.push_back(menuItem("-", 0));
    items.push_back(menuItem("half size", command(kHalf)));
    // A last time of up to 64 doubles to 128 at most; a longer envelope is not offered the entry.
    if (e.points[segments()].time <= 64.0f)
        items.push_back(menuItem("double size", command(kDouble)));
    items.push_back(menuItem("upside down", command(kUpsideDown)));
    items.push_back(menuItem("-", 0));
    static const int kUnitSnaps[] = {0, 3, 4, 6, 8};
    static const char* const kUnitTexts[] = {"Unit snap off", "Unit snap 3", "Unit snap 4", "Unit snap 6",
                                             "Unit snap 8"};
    for (int i = 0; i < 5; ++i)
        items.push_back(menuItem(kUnitTexts[i], command(kUnitSnap), unitSnap == static_cast<float>(kUnitSnaps[i]),
                                 kUnitSnaps[i]));
    items.push_back(menuItem("-", 0));
    static const int kValueSnaps[] = {0, 12, 24, 36, 48, 15};
    static const char* const kValueTexts[] = {"Value snap off", "Value snap 12", "Value snap 24", "Value snap 36",
                                              "Value snap 48",  "Value snap 15"};
    for (int i = 0; i < 6; ++i)
        items.push_back(menuItem(kValueTexts[i], command(kValueSnap), valueSnap == static_cast<float>(kValueSnaps[i]),
                                 kValueSnaps[i]));
    items.push_back(menuItem("-", 0));
    if (unitSnap > 0.0f || valueSnap > 0.0f)
        items.push_back(menuItem("quantize to snap", command(kQuantize)));
    items.push_back(menuItem("unit spacing", command(kUnitSpacing)));
    items.push_back(menuItem("even spacing", command(kEvenSpacing)));
    items.push_back(menuItem("-", 0));
    static const char* const kPointerTexts[] = {"Pointer off", "Pointer coarse", "Pointer fine"};
    for (int i = 0; i < 3; ++i)
        items.push_back(menuItem(kPointerTexts[i], command(kPointer), pointerMode == i, i));
    return showMenu(this, point, kPlayMenu, items);
}

bool AM_View_MultiStage::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return true;
    // The lower 16 bits identify an item as one of this control's commands; the upper ones hold
    // the command id.
    if (menuId == kPlayMenu && (item & 0xffff) == 5)
    {
        AM_MSEGData& e = slots[current];
        const int n = segments();
        int64_t chosenValue = 0;
        const void* chosenData = nullptr;
        const bool chosen = chosenItem(this, itemIndex, item, &chosenValue, &chosenData);
        // Values outside 0 to 127 become -1 and are refused below; the snaps have only seven bits
        // in the settings word.
        const int data = chosen && chosenValue >= 0 && chosenValue < 128 ? static_cast<int>(chosenValue) : -1;
        bool send = false;
        switch (item >> 16)
        {
        case kCopy:
            clipboard().block = e;
            clipboard().filled = true;
            break;
        case kPaste:
            if (clipboard().filled)
            {
                e = clipboard().block;
                // The pasted block is sanitized like one that arrives from outside, before it is
                // used and sent.
                AM_MultiStage::sanitize(&e);
                send = true;
            }
            break;
        case kHalf:
        case kDouble:
            for (int i = 0; i <= n; ++i)
                e.points[i].time = std::min(e.points[i].time * ((item >> 16) == kHalf ? 0.5f : 2.0f), kMaxTime);
            send = true;
            break;
        case kUpsideDown:
            for (int i = 0; i <= n; ++i)
                e.points[i].value = 1.0f - e.points[i].value;
            send = true;
            break;
        case kUnitSnap:
            if (chosen && data >= 0 && data < 128)
            {
                unitSnap = static_cast<float>(data);
                sendEditSettings();
            }
            break;
        case kValueSnap:
            if (chosen && data >= 0 && data < 128)
            {
                valueSnap = static_cast<float>(data);
                sendEditSettings();
            }
            break;
        case kQuantize:
            // Points are snapped one by one. Rounding keeps their order, though close ones can
            // meet: with unit snap 4, both 1.3 and 1.35 become 1.25.
            for (int i = 0; i <= n; ++i)
            {
                if (unitSnap > 0.0f)
                    e.points[i].time = std::clamp(snapTo(e.points[i].time, unitSnap, kMaxTime), 0.0f, kMaxTime);
                if (valueSnap > 0.0f)
                    e.points[i].value = clamp01(snapTo(e.points[i].value, valueSnap, 1.0f));
            }
            send = true;
            break;
        case kUnitSpacing:
            for (int i = 0; i <= n; ++i)
                e.points[i].time = static_cast<float>(i);
            send = true;
            break;
        case kEvenSpacing:
            if (n >= 2)
            {
                // Keeps the first point at 0 and the total length: four segments ending at 6 get a
                // step of 1.5. A single segment has no inner points to spread.
                const float step = e.points[n].time / static_cast<float>(n);
                for (int i = 0; i <= n; ++i)
                    e.points[i].time = static_cast<float>(i) * step;
                send = true;
            }
            break;
        case kPointer:
            if (chosen && data >= 0 && data <= 2)
                pointerMode = data;
            invalidate();
            break;
        case kRemovePoint:
            if (hotPoint >= 1 && hotPoint <= n && n >= 2)
                removePoint(hotPoint);
            hotPoint = -1;
            send = true;
            break;
        case kLoopStart:
        case kLoopEnd:
            if (hotPoint >= 0 && hotPoint <= n)
            {
                // The range is checked again here, so a command that no longer fits the loop
                // changes nothing.
                if ((item >> 16) == kLoopStart && hotPoint <= e.loopEnd)
                    e.loopStart = hotPoint;
                else if ((item >> 16) == kLoopEnd && hotPoint >= e.loopStart)
                    e.loopEnd = hotPoint;
            }
            hotPoint = -1;
            send = true;
            break;
        default:
            break;
        }
        if (send)
            sendBlock();
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// ---- drawing --------------------------------------------------------------------------------------------------

void AM_View_MultiStage::drawModeButton(AM_Context* context, int i)
{
    // Draws the button of mode i and records where, which is what mouseDown tests. The offset uses
    // the graphic's own width, so the images need equal widths to sit side by side.
    AM_Graphic* graphic = getGraphic(i + 1);
    if (!graphic)
        return;
    const float gw = graphic->getWidth();
    const float gh = graphic->getHeight();
    const AM_Rect r{bounds.x + 10.0f + static_cast<float>(i) * gw, bounds.y + bounds.height - gh - 3.0f, gw, gh};
    graphic->drawPlain(context, r, 1.0f);
    modeButtons[i] = r;
    modeButtonDrawn[i] = true;
}

void AM_View_MultiStage::drawBackground(AM_Context* context)
{
    const AM_Rect& b = bounds;
    const AM_MSEGData& e = slots[current];
    const int n = segments();
    AM_Colour* background = getColour(kBackground);
    if (background)
    {
        AM_Colour* loopColour = getColour(kLoopRegion);
        if (!loopColour)
        {
            context->setPaint(background);
            context->fillRect(b);
        }
        else
        {
            if ((dragKind == kDragLoopStart || dragKind == kDragLoopEnd) && getColour(kSelectLoop))
                loopColour = getColour(kSelectLoop);
            const int start = std::clamp(static_cast<int>(e.loopStart), 0, n);
            const int end = std::clamp(static_cast<int>(e.loopEnd), start, n);
            // An empty loop has no width to fill, so a triangle pointing down marks its point.
            // Otherwise the strip is filled in three parts, before, inside and after the loop,
            // each limited to the control.
            if (start == end)
            {
                context->setPaint(background);
                context->fillRect(AM_Rect{b.x, b.y, b.width, 12.0f});
                const float p = pixelX(e.points[start].time);
                if (p > b.x - 8.0f && p < b.x + b.width + 8.0f)
                {
                    const float tri[6] = {p - 8.0f, b.y + 2.0f, p, b.y + 11.0f, p + 8.0f, b.y + 2.0f};
                    context->setPaint(loopColour);
                    context->fillPolygon(tri, 3);
                }
            }
            else
            {
                const float ps = pixelX(e.points[start].time);
                const float pe = pixelX(e.points[end].time);
                const float right = b.x + b.width;
                if (ps > b.x)
                {
                    context->setPaint(background);
                    context->fillRect(AM_Rect{b.x, b.y, std::min(ps, right) - b.x, 12.0f});
                }
                if (ps < right && pe > b.x)
                {
                    const float from = std::max(ps, b.x);
                    context->setPaint(loopColour);
                    // At least 2 pixels wide, so that a very short loop stays visible.
                    context->fillRect(AM_Rect{from, b.y, std::max(std::min(pe, right) - from, 2.0f), 12.0f});
                }
                if (pe < right)
                {
                    const float from = std::max(pe, b.x);
                    context->setPaint(background);
                    context->fillRect(AM_Rect{from, b.y, right - from, 12.0f});
                }
            }
        }
        if (AM_Colour* grid = getColour(kGrid))
        {
            context->setPaint(grid);
            context->drawLine(b.x + 1.5f, b.y + 11.5f, b.x + b.width - 0.5f, b.y + 11.5f, 0.5f);
        }
        context->setPaint(background);
        context->fillRect(AM_Rect{b.x, b.y + 12.0f, b.width, b.height - 12.0f});
        if (AM_Colour* grid = getColour(kGrid))
        {
            context->setPaint(grid);
            context->drawLine(b.x + b.width - 0.5f, b.y + b.height - 15.5f, b.x + 1.5f, b.y + b.height - 15.5f, 0.5f);
        }
    }
    AM_Colour* phaseColour = getColour(kPhaseLine);
    if (pointerMode != 0 && phaseColour && lastPhase >= 0.0f)
    {
        const AM_Rect plot = plotRect();
        // Centred on a pixel so that the line, one pixel wide, stays sharp.
        const float px = std::trunc(pixelX(lastPhase)) + 0.5f;
        context->setPaint(phaseColour);
        context->drawLine(px, plot.y + 1.5f, px, plot.y + plot.height - 3.0f, 1.0f);
    }
}

// Uses the paint the caller has set, which lets draw choose the colour for each envelope. Segments
// entirely left or right of the plot are skipped.
void AM_View_MultiStage::drawSegment(AM_Context* context, int segment, int envelopeIndex)
{
    const AM_MSEGData& e = slots[envelopeIndex];
    const AM_Rect plot = plotRect();
    const AM_MSEGPoint& a = e.points[segment];
    const AM_MSEGPoint& z = e.points[segment + 1];
    const float xs = pixelX(a.time);
    const float xe = pixelX(z.time);
    if (xe < plot.x || xs > plot.x + plot.width)
        return;
    // The ends are converted to pixels before the cubic is built; the curve is then drawn as 21
    // points, 20 steps of 0.05, which fill the 42 floats.
    const AM_MSEGPoint start{xs, pixelY(a.value), a.curveA, a.curveB};
    const AM_MSEGPoint end{xe, pixelY(z.value), 0.0f, 0.0f};
    AM_MSEGCubic c{};
    AM_MultiStage::segmentToCubic(start, end, &c);
    float line[42];
    float t = 0.0f;
    for (int k = 0; k <= 20; ++k, t += 0.05f)
    {
        line[2 * k] = ((c.ax * t + c.bx) * t + c.cx) * t + c.x0 + 0.5f;
        line[2 * k + 1] = ((c.ay * t + c.by) * t + c.cy) * t + c.y0 + 0.5f;
    }
    context->strokePolyline(line, 21, 1.0f, false);
}

void AM_View_MultiStage::drawPoint(AM_Context* context, int p)
{
    const AM_MSEGData& e = slots[current];
    const AM_Rect plot = plotRect();
    const float px = pixelX(e.points[p].time);
    const float py = pixelY(e.points[p].value);
    const AM_Rect square{px - 2.0f, py - 2.0f, 5.0f, 5.0f};
    if (square.x > plot.x + plot.width || square.x + square.width < plot.x || square.y > plot.y + plot.height ||
        square.y + square.height < plot.y)
        return;
    AM_Colour* colour = nullptr;
    // The point being dragged takes precedence over the loop colour, and that over the plain one.
    if (p == hotPoint)
        colour = getColour(kSelectDot);
    else if (p == e.loopStart || p == e.loopEnd)
        colour = getColour(kLoopPoint);
    else
        colour = getColour(kDot);
    if (colour)
        context->setPaint(colour);
    context->fillRect(square);
}

void AM_View_MultiStage::draw(AM_Context* context)
{
    const AM_Rect& b = bounds;
    context->pushClip();
    context->clipTo(b);
    const AM_Rect plot = plotRect();
    // The inactive buttons come before the background, so a background colour covers them, but
    // this call records the rectangles mouseDown needs. The active one is drawn after the
    // background.
    for (int i = 0; i < 3; ++i)
        if (i != dragMode)
            drawModeButton(context, i);
    drawBackground(context);
    if (AM_Colour* border = getColour(kBorder))
    {
        context->setPaint(border);
        context->frameRect(AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f});
    }
    drawModeButton(context, dragMode);
    if (AM_Graphic* graphic = getGraphic(0))
        graphic->drawPlain(context, b, 1.0f);

    // The time grid: a line per unit, every major line reaching into the top strip with its number.
    const int first = truncToInt(viewStart);
    const int last = truncToInt(viewStart + viewSpan);
    // The step between numbered lines doubles until at most 24 steps fit: a range of 60 gives 30,
    // then 15, so every fourth line is numbered. As a power of two it can be tested with a mask.
    int major = 1;
    for (int d = last - first; d > 24; d /= 2)
        major *= 2;
    context->setFontSize(9.0f);
    AM_Colour* grid = getColour(kGrid);
    AM_Colour* text = getColour(kText);
    for (int u = first; u <= last; ++u)
    {
        const float p = pixelX(static_cast<float>(u));
        const bool isMajor = (u & (major - 1)) == 0;
        if (grid)
        {
            context->setPaint(grid);
            context->drawLine(p + 0.5f, plot.y + plot.height + 0.5f, p + 0.5f,
                              isMajor ? plot.y - 12.0f + 0.5f : plot.y + 0.5f, 0.5f);
        }
        // Labels count from 1, so time 0 reads 1. Near the right edge there is no room and the
        // label is left out.
        if (isMajor && p <= plot.x + plot.width - 16.0f && text)
        {
            char label[16];
            AM_STD::sprintv(label, sizeof label, "%d", u + 1);
            context->setPaint(text);
            context->drawText(label, AM_Rect{p + 3.5f, plot.y - 12.0f, 32.0f, 12.0f}, 0, 0);
        }
    }

    // The other envelopes in a shade behind the current one.
    if (AM_Colour* shade = getColour(kShadeEnv))
        context->setPaint(shade);
    for (int e = 0; e < kEnvelopeCount; ++e)
    {
        AM_ControlPort* record = getPort(e);
        if (e == current || !record || !record->parameter || !inUse[e])
            continue;
        // The block is checked here instead of clamped: an envelope with an impossible count is
        // logged and not drawn.
        const int n = slots[e].lastPoint;
        if (n < 0 || n > AM_MSEGMaxSegments)
        {
            AM_STD::debugPrint("env[ %d ].numSegments %d", e, n);
            continue;
        }
        for (int s = 0; s < n; ++s)
            drawSegment(context, s, e);
    }

    AM_Colour* line = getColour(kLine);
    if (!inUse[current] && getColour(kOffLine))
        line = getColour(kOffLine);
    if (line)
        context->setPaint(line);
    const int n = segments();
    for (int s = 0; s < n; ++s)
    {
        // The segment being bent is drawn in the selection colour, after which the line colour has
        // to be set again for the rest.
        if (s == hotSegment && getColour(kSelectDot))
        {
            context->setPaint(getColour(kSelectDot));
            drawSegment(context, s, current);
            if (line)
                context->setPaint(line);
            continue;
        }
        drawSegment(context, s, current);
    }
    // Points come last so that they lie on top of the curves.
    for (int p = 0; p <= n; ++p)
        drawPoint(context, p);
    context->popClip();
}
