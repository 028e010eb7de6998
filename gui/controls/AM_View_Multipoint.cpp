/*
 * Edits a bank of waves kept in two forms, a point curve joined by cubic segments and a table of
 * samples; the mode decides which form the mouse, the menus and the strip work on. Blocks come in
 * through setParameterValue, are copied and bounded, changed in place, and go back whole through
 * sendCurve or sendTable. Point edits share the selection flags and their count, which must agree,
 * and a drag relies on the pointer state that mouseDown prepared. The attached strip and this
 * editor hold pointers to each other, so each has to be told when the other goes away. Its
 * thumbnails are rendered here into one shared buffer.
 */
#include "gui/controls/AM_View_Multipoint.h"

#include "gui/AM_ViewControlUndo.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_MultiOrder.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace AM_ValueControlKit;

namespace
{
// Matched by position with the colour indices given to getColour, so a new or moved name needs the
// same change in that enumeration.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border",    "Dot",       "Line",
                                                 "Text",       "SelectDot", "MorphCurve"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
// The control base matches the low byte (a data block); connectPort tells the kinds of block apart.
const int32_t kCurveTypes[] = {AM_View_Multipoint::kCurveTypeWord};
const int32_t kTableTypes[] = {AM_View_Multipoint::kTableTypeWord};
const int32_t kSelectTypes[] = {k_continuous};
const int32_t kModeTypes[] = {k_integer};
// The first number of each entry is the port index that setParameterValue switches on, and setup
// is given the length of this array as a literal 4.
const AM_PortDesc kPorts[] = {{0, "Curve", 1, kCurveTypes},
                              {1, "Wavetables", 1, kTableTypes},
                              {2, "Select", 1, kSelectTypes},
                              {3, "Mode", 1, kModeTypes}};

constexpr int kWaves = AM_View_Multipoint::kWaves;
constexpr int kMaxPoints = AM_View_Multipoint::kMaxPoints;
constexpr int kSamples = AM_View_Multipoint::kSamples;
// The weight of a smooth point. segmentOf multiplies weights by three, so this value makes a
// tangent aim exactly at the neighbouring point, as in a Catmull-Rom spline.
constexpr float kOneThird = 0.33333334f;

// Holds both forms of the bank, so a paste works whichever mode the receiving editor is in. The
// flag stays false until the first copy and keeps the paste items out of the menus until then.
struct Clipboard
{
    AM_WaveCurveBlock curve{};
    AM_WaveTableBlock table{};
    bool filled = false;
};
// A function-local static is built on first use and shared by the editors of the process, which is
// what lets a bank be copied from one editor to another.
Clipboard& clipboard()
{
    static Clipboard c;
    return c;
}

// One buffer serves all editors. Whatever renderWave puts here lasts until the next render, so a
// caller must use or copy the values before asking for another wave.
float* thumbnailBuffer()
{
    static float buffer[AM_View_Multipoint::kThumbnailSamples];
    return buffer;
}

// v within low..high; NaN becomes 0 first.
float bounded(float v, float low, float high)
{
    // NaN has to be replaced before the clamp: comparisons with NaN are false, so std::clamp would
    // hand it back unchanged.
    return std::clamp(std::isnan(v) ? 0.0f : v, low, high);
}

// Right and bottom edges count as inside, so even a rectangle of zero size contains its own
// corner.
bool insideInclusive(const AM_Rect& r, const AM_Point& p)
{
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// One wave's points, either a wave of the block or a blend of two.
struct WaveView
{
    // These point into a block owned by someone else; the view must not outlive that block.
    const float* position;
    const float* level;
    const float* inWeight;
    const float* outWeight;
    // The count belongs to the whole block: all waves have the same number of points.
    int count;
    bool oneShot;
};

// Each wave owns a run of kMaxPoints entries in every array, used or not, so wave 2 starts at
// entry 64 when there are 32 per wave. The mask wraps the wave index instead of rejecting it.
WaveView viewOf(const AM_WaveCurveBlock& block, int wave, int mode)
{
    const int base = (wave & 15) * kMaxPoints;
    return {block.position + base, block.level + base, block.inWeight + base, block.outWeight + base, block.count,
            mode == AM_View_Multipoint::kOneShot};
}

// What the end of a one-shot cycle counts as, and how the last tangents are formed.
enum class Ends
{
    Drawn,    // one-shot: the end and the point after it at +1
    Inserted, // one-shot: the end and the point after it at 0
    Rendered  // cyclic: the point after the end at 0; one-shot: the last two segments aim at +1
};

// A segment from point i to its end k (k = count: the end of the cycle at position 1) as a cubic Hermite curve.
struct Segment
{
    // Start and end level (p), start and end position (x) and the two tangents (m). The tangents
    // are measured over the whole segment, per unit of t, not per unit of position.
    float p0, x0, p1, x1, m0, m1;

    // Evaluates the Hermite polynomial by nested multiplication, giving p0 at t = 0 and p1 at t =
    // 1. With p0 = 0, p1 = 1 and both tangents 1, a and b become 0 and the result is simply t, a
    // straight line.
    float at(float t) const
    {
        const float a = 2.0f * (p0 - p1) + m0 + m1;
        const float b = a + (p0 - p1) + m0;
        return ((a * t - b) * t + m0) * t + p0;
    }
    // Two points at the same position form a segment without width; the middle is returned there
    // instead of dividing by zero. Positions outside the segment are not clamped.
    float tAt(float x) const { return x1 == x0 ? 0.5f : (x - x0) / (x1 - x0); }
};

// Builds the curve from point i to point k, which is normally i + 1. insertPoint uses i + 2 to
// look past a point it has just added, and k equal to the count means the end of the cycle. Index
// i must be a valid point. The levels just outside the segment shape its tangents through the
// weights.
Segment segmentOf(const WaveView& w, int i, int k, Ends ends)
{
    const int n = w.count;
    const float endLevel = ends == Ends::Inserted ? 0.0f : 1.0f; // one-shot only
    Segment s{};
    s.p0 = w.level[i];
    s.x0 = w.position[i];
    float inWeight = 0.0f;
    if (k >= n)
    {
        s.x1 = 1.0f;
        s.p1 = w.oneShot ? endLevel : w.level[0];
        // The end of the cycle has no entry of its own; point 0 stands in for it, so its in weight
        // shapes the arrival there.
        inWeight = w.inWeight[0];
    }
    else
    {
        s.x1 = w.position[k];
        s.p1 = w.level[k];
        inWeight = w.inWeight[k];
    }
    // Before point 0 a cyclic wave continues backwards to its last point. A one-shot wave has
    // nothing there, so the point's own level is repeated.
    const float prev = i > 0 ? w.level[i - 1] : (w.oneShot ? w.level[0] : w.level[n - 1]);
    // The level beyond the segment's end. After the last point comes the end of the cycle, and
    // after that end a cyclic wave goes on with point 1, because point 0 is the end itself; the
    // Rendered case takes 0 there.
    float next = 0.0f;
    if (k < n - 1)
        next = w.level[k + 1];
    else if (k == n - 1)
        next = w.oneShot ? endLevel : w.level[0];
    else
        next = w.oneShot ? endLevel : (ends == Ends::Rendered ? 0.0f : w.level[1]);

    // 2 * p0 - p1 is where a straight line would have come from, and the weight moves that aim
    // toward or away from the previous level. With p0 = 0, p1 = 0.5 and prev = 0.5, weight 0 aims
    // at -0.5 and gives m0 = 0.5, a straight start; weight 1/3 aims at 0.5 and gives m0 = 0;
    // weight -1 aims at -3.5 and gives m0 = 2, a steep start.
    const float a = (2.0f * s.p0 - s.p1) + 3.0f * w.outWeight[i] * (prev - (2.0f * s.p0 - s.p1));
    s.m0 = (s.p1 - a) * 0.5f;
    float b = (2.0f * s.p1 - s.p0) + 3.0f * inWeight * (next - (2.0f * s.p1 - s.p0));
    // This replaces the weighted aim, so in weights have no influence on the end tangents of these
    // two segments.
    if (ends == Ends::Rendered && w.oneShot && k >= n - 1)
        b = 1.0f;
    s.m1 = (b - s.p0) * 0.5f;
    return s;
}

// Two passes of a three-tap filter over one wave's values (indices wrap), rescaled to the largest magnitude it had.
void filterWave(float* values, float side, float middle)
{
    // The filter changes the overall loudness, so the peak is remembered here and restored at the
    // end.
    float largestBefore = 0.0f;
    for (int s = 0; s < kSamples; ++s)
        largestBefore = std::max(largestBefore, std::fabs(values[s]));
    float scratch[kSamples];
    // With side 0.25 and middle 0.5, a single 1 among zeros becomes 0.0625, 0.25, 0.375, 0.25,
    // 0.0625 after both passes. The rescaling then brings the 0.375 back to 1.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Each result needs the unfiltered values of both neighbours, so a pass reads from a copy
        // while it writes in place.
        std::memcpy(scratch, values, sizeof scratch);
        // Adding kSamples - 1 rather than subtracting 1 keeps the index of the left neighbour from
        // going negative at sample 0.
        for (int s = 0; s < kSamples; ++s)
            values[s] = side * scratch[(s + kSamples - 1) % kSamples] + middle * scratch[s] +
                        side * scratch[(s + 1) % kSamples];
    }
    float largestAfter = 0.0f;
    for (int s = 0; s < kSamples; ++s)
        largestAfter = std::max(largestAfter, std::fabs(values[s]));
    // A wave of zeros stays as it is; there is no peak to divide by.
    if (largestAfter > 0.0f)
    {
        const float scale = largestBefore / largestAfter;
        for (int s = 0; s < kSamples; ++s)
            values[s] *= scale;
    }
}

// Moves the slots of wave from to wave to in one array of per-wave slots, the waves between shifting by one.
void moveSlots(float* array, int stride, int from, int to)
{
    // The moving slot is saved first because the shift overwrites it. Moving 2 to 5 shifts slots
    // 3, 4 and 5 down to 2, 3 and 4, then writes the saved slot into 5. Equal indices shift
    // nothing and the slot is written back onto itself.
    std::vector<float> saved(array + from * stride, array + (from + 1) * stride);
    if (from < to)
        std::memmove(array + from * stride, array + (from + 1) * stride,
                     sizeof(float) * static_cast<size_t>((to - from) * stride));
    else if (from > to)
        std::memmove(array + (to + 1) * stride, array + to * stride,
                     sizeof(float) * static_cast<size_t>((from - to) * stride));
    std::memcpy(array + to * stride, saved.data(), sizeof(float) * static_cast<size_t>(stride));
}

// Fills the slots strictly between lo and hi with a linear blend of the two, which stay untouched.
// For lo = 2 and hi = 6, wave 3 takes a quarter of the way to wave 6 and wave 5 three quarters.
// Only the end slots are read, so the order of filling does not matter. Neighbouring or equal
// slots leave nothing to do.
void blendSlots(float* array, int stride, int lo, int hi)
{
    for (int k = 1; k < hi - lo; ++k)
    {
        const float f = static_cast<float>(k) / static_cast<float>(hi - lo);
        for (int i = 0; i < stride; ++i)
        {
            const float a = array[lo * stride + i];
            const float b = array[hi * stride + i];
            array[(lo + k) * stride + i] = a + (b - a) * f;
        }
    }
}

// A point block from outside: the point count within 4..32 and every stored quantity finite and in its range.
void makeSafe(AM_WaveCurveBlock* block)
{
    // The count limits nearly every loop and index over the points, so it has to be in range
    // before anything else uses the block.
    block->count = std::clamp(block->count, static_cast<int32_t>(AM_WaveCurveBlock::kMinPoints),
                              static_cast<int32_t>(AM_WaveCurveBlock::kMaxPoints));
    // Entries beyond the count are bounded as well, because the morph blend and the strip's
    // operations run over whole slots.
    for (int i = 0; i < kWaves * kMaxPoints; ++i)
    {
        block->position[i] = bounded(block->position[i], 0.0f, 1.0f);
        block->level[i] = bounded(block->level[i], -1.0f, 1.0f);
        block->inWeight[i] = bounded(block->inWeight[i], -1.0f, 1.0f);
        block->outWeight[i] = bounded(block->outWeight[i], -1.0f, 1.0f);
    }
}

// Samples need only the level range; the table has no count or order to keep.
void makeSafe(AM_WaveTableBlock* block)
{
    for (float& v : block->value)
        v = bounded(v, -1.0f, 1.0f);
}
} // namespace

AM_ControlTypeRecord AM_View_Multipoint::typeRecord = {"MultiPoint", 200.0f, 100.0f, 0x1700,
                                                       AM_View_Multipoint::create, nullptr, 0};

AM_ViewControl* AM_View_Multipoint::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Multipoint(viewMan, bounds);
}

AM_View_Multipoint::AM_View_Multipoint(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[32];
    AM_STD::sprintv(text, sizeof text, "Multipoint %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // The counts given here must match the arrays beside them: four ports, no second list,
    // kColourCount colours and one graphic.
    setup(0, 4, kPorts, 0, nullptr, kColourCount, kColourSlots, 1, kGraphicSlots, false);
    static const float kPositions[4] = {0.0f, 0.1f, 0.5f, 0.9f};
    static const float kLevels[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    // Gives each wave the same valid four-point cycle, so drawing and editing work before a block
    // has arrived.
    curve.count = 4;
    for (int w = 0; w < kWaves; ++w)
        for (int j = 0; j < 4; ++j)
        {
            curve.position[w * kMaxPoints + j] = kPositions[j];
            curve.level[w * kMaxPoints + j] = kLevels[j];
        }
}

// Without this the strip would keep a pointer to a deleted editor. receiveMessage handles the
// opposite case, where the strip goes first.
AM_View_Multipoint::~AM_View_Multipoint()
{
    if (strip)
        strip->clientGone(this);
}

bool AM_View_Multipoint::clipboardFilled()
{
    return clipboard().filled;
}

void AM_View_Multipoint::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // The cast compares both sides as AM_Object pointers. Once the strip is forgotten, the
    // destructor and the thumbnail calls no longer reach it; the message still goes on to the base
    // class.
    if (message == AM_Message_ControlDeleted && sender && sender == static_cast<AM_Object*>(strip))
        strip = nullptr; // never keep a deleted strip
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// ---- geometry -------------------------------------------------------------------------------------------------

AM_Rect AM_View_Multipoint::plotRect() const
{
    // The margin of 5 leaves room for the point squares, which reach past the plot when a point
    // sits at its edge.
    return AM_Rect{bounds.x + 5.0f, bounds.y + 5.0f, bounds.width - 10.0f, bounds.height - 10.0f};
}

AM_Point AM_View_Multipoint::pointPixel(int j) const
{
    const AM_Rect p = plotRect();
    const int base = current * kMaxPoints;
    const int i = j >= curve.count ? 0 : std::max(j, 0);
    const float position = j >= curve.count ? 1.0f : curve.position[base + i];
    return {p.x + p.width * position, p.y + (curve.level[base + i] + 1.0f) * p.height * 0.5f};
}

// Looks at the end handle too and reports it as point 0, since both are the same point. Where
// squares overlap the lowest index wins; -1 means nothing was hit.
int AM_View_Multipoint::findPointAt(const AM_Point& pointer) const
{
    for (int j = 0; j <= curve.count; ++j)
    {
        const AM_Point px = pointPixel(j);
        if (insideInclusive(AM_Rect{px.x - 2.0f, px.y - 2.0f, 5.0f, 5.0f}, pointer))
            return j >= curve.count ? 0 : j;
    }
    return -1;
}

// ---- value intake and sending ---------------------------------------------------------------------------------

void AM_View_Multipoint::connectPort(int port, AM_ParameterInfo* parameter)
{
    // Only the port's own kind of block: another kind would be read as points or values.
    if (parameter && (port == kCurvePort || port == kTablePort) &&
        parameter->type != (port == kCurvePort ? kCurveTypeWord : kTableTypeWord))
    {
        AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
        return;
    }
    // A null parameter passes the check above and reaches the base class as well.
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Multipoint::setParameterValue(int port, const float* value)
{
    switch (port)
    {
    case kCurvePort:
    case kTablePort:
    {
        AM_ViewControl::setParameterValue(port, value);
        void* own = port == kCurvePort ? static_cast<void*>(&curve) : static_cast<void*>(&table);
        // When the pointer is this editor's own block the data is already here and only the
        // display needs refreshing; copying a block onto itself is avoided.
        if (reinterpret_cast<const void*>(value) != own)
        {
            AM_ControlPort* record = getPort(port);
            if (!record || !record->parameter || !value)
            {
                AM_STD::debugPrint("AM_View_Multipoint::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
                return;
            }
            if (port == kCurvePort)
            {
                copyBlockIn(record->parameter, value, &curve, sizeof curve);
                // Must follow the copy at once, since the thumbnails and the drawing below index
                // by the new count.
                makeSafe(&curve);
            }
            else
            {
                if (record->parameter->maxValue != static_cast<float>(sizeof table))
                    AM_STD::debugPrint("oops... Wavevalues size is %d\n", truncToInt(record->parameter->maxValue));
                copyBlockIn(record->parameter, value, &table, sizeof table);
                makeSafe(&table);
            }
        }
        // A new block may differ in any wave, not just the current one.
        refreshAllThumbnails();
        invalidate();
        break;
    }
    case kSelectPort:
    {
        AM_ViewControl::setParameterValue(port, value);
        AM_ControlPort* record = getPort(port);
        if (!record || !record->parameter || !value)
            break;
        // Position 15.5 and beyond shows wave 15 blending toward wave 0; nothing reaches past it.
        wavePosition = bounded(*value - record->parameter->minValue, 0.0f, static_cast<float>(kWaves));
        // Rounds to the nearest wave for editing, while wavePosition keeps its fraction for the
        // morph display. At 3.6 the edited wave has index 4 and the morph curve lies 60 percent of
        // the way from 3 to 4. From 15.5 on the rounding would reach 16, so it is held at the last
        // wave.
        const int wave = std::min(truncToInt(wavePosition + 0.5f), kWaves - 1);
        if (wave != current)
        {
            current = wave;
            if (strip)
                strip->setCurrentWave(current);
        }
        invalidate();
        break;
    }
    case kModePort:
    {
        if (!value)
            break;
        // The small offset keeps a value just below a whole number, such as 0.99999, from being
        // truncated to the mode beneath it.
        int newMode = truncToInt(*value + 0.1f);
        // Values 2 and 3 both select the table; a value other than 0 to 3 falls back to the cyclic
        // curve.
        newMode = newMode == 0 || newMode == 1 ? newMode : (newMode == 2 || newMode == 3 ? kTable : kCyclic);
        // The thumbnails depend on the mode, because it selects both the form and the treatment of
        // the cycle's end.
        if (newMode != mode)
        {
            mode = newMode;
            refreshAllThumbnails();
            invalidate();
        }
        break;
    }
    default:
        break;
    }
}

// Sends the complete block, whatever part was changed. It makes no request for thumbnails itself;
// mouseUp, for instance, asks for the one of the edited wave when a drag is over.
void AM_View_Multipoint::sendCurve()
{
    sendBlock(this, kCurvePort, &curve, sizeof curve);
    invalidate();
}

void AM_View_Multipoint::sendTable()
{
    sendBlock(this, kTablePort, &table, sizeof table);
    invalidate();
}

// For the strip's operations, which change just the form that the mode shows; the other block is
// left alone.
void AM_View_Multipoint::sendModeBlock()
{
    if (mode == kTable)
        sendTable();
    else
        sendCurve();
}

// Records both blocks, because a paste replaces both; an unconnected port is skipped. Call it
// before changing anything and follow it with endBlockEdit, which commits the records.
void AM_View_Multipoint::beginBlockEdit(const char* undoText)
{
    for (int port : {kCurvePort, kTablePort})
        if (AM_ControlPort* record = getPort(port); record && record->parameter)
            services()->addUndo(new AM_ViewControl_ParameterUndo(viewMan, undoText, record->parameter, this));
}

void AM_View_Multipoint::endBlockEdit()
{
    services()->commitUndo();
}

void AM_View_Multipoint::refreshThumbnail(int wave)
{
    if (strip)
        strip->refreshThumbnail(wave);
}

void AM_View_Multipoint::refreshAllThumbnails()
{
    for (int w = 0; w < kWaves; ++w)
        refreshThumbnail(w);
}

// ---- point editing --------------------------------------------------------------------------------------------

void AM_View_Multipoint::clearSelection()
{
    // Flags and count are reset together, since selected has to equal the number of non-zero
    // flags.
    std::fill(std::begin(selection), std::end(selection), 0);
    selected = 0;
}

// Moves a complete point, weights included. The selection flags belong to the current wave and are
// swapped for that wave alone; if each of the sixteen waves swapped them, an even number of swaps
// would put them back where they started.
void AM_View_Multipoint::swapPoints(int a, int b, int wave)
{
    if (a < 0 || b < 0 || a >= kMaxPoints || b >= kMaxPoints || wave < 0 || wave >= kWaves)
        return;
    const int base = wave * kMaxPoints;
    std::swap(curve.position[base + a], curve.position[base + b]);
    std::swap(curve.level[base + a], curve.level[base + b]);
    std::swap(curve.inWeight[base + a], curve.inWeight[base + b]);
    std::swap(curve.outWeight[base + a], curve.outWeight[base + b]);
    if (wave == current)
        std::swap(selection[a], selection[b]);
}

// The end may equal the count, meaning the end of the cycle. Indices out of range give 0.
// insertPoint uses this to find the level at which a new point leaves a wave's course in place.
float AM_View_Multipoint::waveCurveValue(int start, int end, int wave, float position) const
{
    const int n = curve.count;
    if (start < 0 || start >= n || end < 0 || end > n || wave < 0 || wave >= kWaves)
        return 0.0f;
    const Segment s = segmentOf(viewOf(curve, wave, mode), start, end, Ends::Inserted);
    return s.at(s.tAt(position));
}

// Adds a point to all waves, since they share one count, and leaves it as the only selected one. A
// full block is left unchanged. Unlike removePoint it does not send; the callers do that
// afterwards.
void AM_View_Multipoint::insertPoint(float position, float level)
{
    int n = curve.count;
    if (n >= kMaxPoints)
        return;
    // Positions above 1 become 0.999 and negative ones 0.001, so a point placed outside the plot
    // lands just inside the cycle.
    const float x = position > 1.0f ? 0.999f : (position >= 0.0f ? position : 0.001f); // NaN reads as below 0
    const float y = bounded(level, -1.0f, 1.0f);
    clearSelection();
    // The point starts in the first free slot at the end. Its flag is set there so that swapPoints
    // carries it along while the current wave is sorted.
    selection[n] = 1;
    selected = 1;
    // Raised before the loop, because waveCurveValue checks its end index against the new count.
    curve.count = ++n;
    for (int w = 0; w < kWaves; ++w)
    {
        const int base = w * kMaxPoints;
        curve.position[base + n - 1] = x;
        curve.level[base + n - 1] = y;
        curve.inWeight[base + n - 1] = curve.outWeight[base + n - 1] = 0.0f;
        int q = n - 1;
        // Sinks the point to its place by position. Stopping at 1 keeps point 0 as the start of
        // the cycle, and the strict comparison puts the new point after others at the same
        // position.
        while (q > 1 && curve.position[base + q - 1] > x)
        {
            swapPoints(q - 1, q, w);
            --q;
        }
        // The other waves keep their shape: the new point lies on their curve.
        if (w != current)
            curve.level[base + q] = waveCurveValue(q - 1, q + 1, w, x);
    }
}

// Carries the point to the end of each wave by swapping neighbours, then shortens the count, so
// the remaining points keep their order. Does nothing at the minimum count. The block is sent from
// here.
void AM_View_Multipoint::removePoint(int index)
{
    const int n = curve.count;
    if (index < 0 || index >= n || n <= kMinPoints)
        return;
    // The flag has to be cleared before the swaps, which would otherwise carry it into the slot
    // that is dropped.
    if (selection[index])
        --selected;
    selection[index] = 0;
    for (int w = 0; w < kWaves; ++w)
        for (int q = index; q < n - 1; ++q)
            swapPoints(q, q + 1, w);
    refreshAllThumbnails();
    curve.count = n - 1;
    sendCurve();
}

// An empty selection means all points, as the menu labels say. In and out weight become equal, so
// both sides of a point bend alike.
void AM_View_Multipoint::setAllWeights(float weight)
{
    const int base = current * kMaxPoints;
    for (int j = 0; j < kMaxPoints; ++j)
        if (selected == 0 || selection[j])
            curve.inWeight[base + j] = curve.outWeight[base + j] = weight;
}

// ---- mouse ----------------------------------------------------------------------------------------------------

float AM_View_Multipoint::tableValueAt(float y) const
{
    // Sub mode 2 erases: wherever the pointer is, the sample becomes 0.
    if (subMode == 2)
        return 0.0f;
    const AM_Rect p = plotRect();
    const float half = p.height * 0.5f;
    // In the table up is positive, the reverse of the point curves: the top edge gives 1, the
    // middle 0, the bottom edge -1. A plot without height gives 0.
    return half > 0.0f ? bounded(((p.y + half) - y) / half, -1.0f, 1.0f) : 0.0f;
}

// Prepares the state that mouseDrag and mouseUp depend on. Paths that expect dragging return true,
// those that finish their work at once, such as toggling a point, return false, and the menu paths
// return what showMenu reports.
bool AM_View_Multipoint::mouseDown(const AM_Point& point, uint32_t buttons)
{
    const AM_Rect p = plotRect();
    if (mode == kTable)
    {
        if (buttons & AM_Input_Secondary)
            return showTableMenu(point);
        // Forgets the previous stroke, so that the first sample of this one is not joined to it by
        // a line.
        lastSample = -1;
        // Alt erases, Control draws straight lines from the first sample, and without either the
        // pointer draws freely. Alt wins if both are held.
        subMode = (buttons & AM_Input_Alt) ? 2 : ((buttons & AM_Input_Control) ? 1 : 0);
        if (insideInclusive(p, point) && p.width > 0.0f)
        {
            const int s = truncToInt((point.x - p.x) * 127.0f / p.width);
            if (s >= 0 && s < kSamples)
            {
                table.value[current * kSamples + s] = tableValueAt(point.y);
                lastSample = s;
                sendTable();
            }
        }
        return true;
    }

    const int n = curve.count;
    const int hit = findPointAt(point);
    if (buttons & AM_Input_Secondary)
    {
        if (buttons & AM_Input_Alt)
        {
            // Hit 0 is excluded, which protects the start of the cycle and also its end handle,
            // since findPointAt reports that as 0.
            if (hit > 0 && n > kMinPoints)
            {
                removePoint(hit);
                return false;
            }
            if (hit < 0 && n < kMaxPoints && p.width > 0.0f && p.height > 0.0f)
            {
                // The inverse of pointPixel: the middle of the plot becomes level 0 and the bottom
                // edge level 1.
                insertPoint((point.x - p.x) / p.width, 2.0f * (point.y - p.y) / p.height - 1.0f);
                sendCurve();
                refreshAllThumbnails();
                return false;
            }
        }
        return showPointMenu(point, hit);
    }

    lastPointer = point;
    subMode = 0;
    if (hit < 0)
    {
        // Shift keeps the existing selection, so the band adds to it.
        if (!(buttons & AM_Input_Shift))
            clearSelection();
        rubberBand = true;
        area = AM_Rect{point.x, point.y, 0.0f, 0.0f};
        invalidate();
        return true;
    }
    if (buttons & AM_Input_Shift)
    {
        // The flag is flipped first, so the count then goes by the new state.
        selection[hit] = selection[hit] ? 0 : 1;
        selected += selection[hit] ? 1 : -1;
        invalidate();
        return false;
    }
    // Pressing a point that is already selected keeps the whole group, which makes it possible to
    // drag several points together.
    if (!selection[hit])
    {
        clearSelection();
        selection[hit] = 1;
        selected = 1;
    }
    // In curve mode the sub mode is a pair of bits: 1 adjusts in weights, 2 out weights, and both
    // modifiers together adjust both. Zero moves the points.
    if (buttons & AM_Input_Control)
        subMode |= 1;
    if (buttons & AM_Input_Alt)
        subMode |= 2;
    // The pointer's allowed area: no selected point may leave the cycle or the level range.
    const int base = current * kMaxPoints;
    // Offsets still open to the whole selection, narrowed point by point. With selected points at
    // 0.2 and 0.7, lo ends at -0.2 and hi at 0.3, so the pointer may go a fifth of the width left
    // and three tenths right. The group thus stops together instead of being squeezed.
    float lo = -1.0f, hi = 1.0f, ylo = -2.0f, yhi = 2.0f;
    for (int j = 0; j < n; ++j)
    {
        if (!selection[j])
            continue;
        // Point 0 does not move sideways in a drag, so its position sets no limit; its level still
        // does.
        if (j > 0)
        {
            lo = std::max(lo, -curve.position[base + j]);
            hi = std::min(hi, 1.0f - curve.position[base + j]);
        }
        ylo = std::max(ylo, -(curve.level[base + j] + 1.0f));
        yhi = std::min(yhi, 1.0f - curve.level[base + j]);
    }
    area = AM_Rect{point.x + lo * p.width, point.y + ylo * p.height * 0.5f, (hi - lo) * p.width,
                   (yhi - ylo) * p.height * 0.5f};
    rubberBand = false;
    invalidate();
    return true;
}

// Applies the movement since the last call and then advances lastPointer. For a rubber band
// lastPointer is not advanced, as it marks the corner where the press happened.
void AM_View_Multipoint::dragStep(const AM_Point& point)
{
    float dx = lastPointer.x - point.x;
    float dy = lastPointer.y - point.y;
    if (rubberBand)
    {
        area = AM_Rect{std::min(point.x, lastPointer.x) - 1.0f, std::min(point.y, lastPointer.y) - 1.0f,
                       std::fabs(dx) + 2.0f, std::fabs(dy) + 2.0f};
        invalidate();
        return;
    }
    const AM_Rect p = plotRect();
    if (!(p.width > 0.0f) || !(p.height > 0.0f))
        return;
    const int n = curve.count;
    const int base = current * kMaxPoints;
    if (subMode == 0)
    {
        // Movement is measured from the clamped pointer. Once the pointer leaves the area the
        // points rest at the limit, and they follow again only when it has come back inside.
        const float x = std::clamp(point.x, area.x, area.x + std::max(area.width, 0.0f));
        const float y = std::clamp(point.y, area.y, area.y + std::max(area.height, 0.0f));
        dx = lastPointer.x - x;
        dy = lastPointer.y - y;
        // A flag of 2 means selected but not yet moved in this step. Flags travel with their
        // points through swapPoints, so a point that changes its index is neither moved twice nor
        // missed.
        for (int j = 0; j < n; ++j)
            if (selection[j])
                selection[j] = 2;
        for (int taken = 0; taken < selected; ++taken)
        {
            int j = 0;
            while (j < n && selection[j] != 2)
                ++j;
            if (j >= n)
                break;
            selection[j] = 1;
            float* position = curve.position + base;
            // The level range is 2 high, hence the factor. Moving the pointer down 10 in a plot
            // 100 high makes dy -10 and raises the level by 0.2.
            curve.level[base + j] = bounded(curve.level[base + j] - 2.0f * dy / p.height, -1.0f, 1.0f);
            if (j == 0)
                continue;
            const float change = -dx / p.width;
            if (change > 0.0f)
            {
                position[j] = std::min(position[j] + change, 1.0f);
                // Moving past a neighbour swaps the two, which keeps positions ascending; equal
                // positions are left in their order.
                while (j < n - 1 && position[j] > position[j + 1])
                {
                    swapPoints(j, j + 1, current);
                    ++j;
                }
            }
            else if (change < 0.0f)
            {
                position[j] = std::max(position[j] + change, 0.0f);
                while (j > 0 && position[j] < position[j - 1])
                {
                    swapPoints(j, j - 1, current);
                    --j;
                }
            }
        }
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            if (!selection[j])
                continue;
            // A hundred pixels change a weight by 1, and dragging down increases it.
            if (subMode & 1)
                curve.inWeight[base + j] = bounded(curve.inWeight[base + j] - dy * 0.01f, -1.0f, 1.0f);
            if (subMode & 2)
                curve.outWeight[base + j] = bounded(curve.outWeight[base + j] - dy * 0.01f, -1.0f, 1.0f);
        }
    }
    sendCurve();
    // Leaves lastPointer at the position just applied, which for moved points is the clamped one.
    lastPointer.x -= dx;
    lastPointer.y -= dy;
}

// Writes the sample under the pointer and bridges the gap to the previous one. A pointer beyond
// the sides of the plot changes nothing.
void AM_View_Multipoint::drawStep(const AM_Point& point)
{
    const AM_Rect p = plotRect();
    if (!(p.width > 0.0f))
        return;
    const int s = truncToInt((point.x - p.x) * 128.0f / p.width);
    if (s < 0 || s >= kSamples)
        return;
    float* values = table.value + current * kSamples;
    const float v = tableValueAt(point.y);
    values[s] = v;
    if (lastSample < 0 || lastSample >= kSamples)
    {
        lastSample = s;
    }
    else if (s != lastSample)
    {
        // The pointer can skip samples between two events, so those in between are interpolated.
        // From sample 10 at 0 to sample 14 at 0.8, samples 11, 12 and 13 become 0.2, 0.4 and 0.6.
        const float from = values[lastSample];
        const int step = s > lastSample ? 1 : -1;
        for (int i = lastSample + step; i != s; i += step)
            values[i] = from + (v - from) * static_cast<float>(i - lastSample) / static_cast<float>(s - lastSample);
    }
    // In sub mode 1 the first sample stays the anchor, so each step draws a line from the start of
    // the stroke.
    if (subMode != 1)
        lastSample = s;
    sendTable();
}

void AM_View_Multipoint::mouseDrag(const AM_Point& point, uint32_t)
{
    if (mode == kTable)
        drawStep(point);
    else
        dragStep(point);
}

// Repeats the drag step first, so the final pointer position counts even if no drag event reported
// it.
void AM_View_Multipoint::mouseUp(const AM_Point& point, uint32_t)
{
    if (mode == kTable)
    {
        drawStep(point);
        refreshThumbnail(current);
        return;
    }
    dragStep(point);
    if (rubberBand)
    {
        for (int j = 0; j <= curve.count; ++j)
        {
            // The end handle stands for point 0. The test of the flag keeps that point from being
            // counted twice when the band covers both of its squares.
            const int i = j >= curve.count ? 0 : j;
            if (insideInclusive(area, pointPixel(j)) && !selection[i])
            {
                selection[i] = 1;
                ++selected;
            }
        }
    }
    else
    {
        // Points may have changed here, while a rubber band alters only the selection.
        refreshThumbnail(current);
    }
    rubberBand = false;
    subMode = 0;
    invalidate();
}

// ---- menus ----------------------------------------------------------------------------------------------------

bool AM_View_Multipoint::showPointMenu(const AM_Point& point, int p)
{
    const int n = curve.count;
    std::vector<AM_ValueMenuItem> items;
    if (p < 0)
    {
        const AM_Rect r = plotRect();
        // The command arrives later through handleMenuCommand, so the place is kept until then,
        // already converted to position and level.
        menuPosition = r.width > 0.0f ? (point.x - r.x) / r.width : 0.0f;
        menuLevel = r.height > 0.0f ? 2.0f * (point.y - r.y) / r.height - 1.0f : 0.0f;
        if (n <= kMaxPoints - 1)
            items.push_back(menuItem("insert point", command(kInsertPoint)));
    }
    else
    {
        // Remembered for the remove command in the same way.
        menuPoint = p;
        if (n >= kMinPoints + 1)
            items.push_back(menuItem("remove point", command(kRemovePoint)));
    }
    items.push_back(menuItem("-", 0));
    items.push_back(menuItem(selected ? "smooth selected" : "all smooth", command(kSmooth)));
    items.push_back(menuItem(selected ? "linear selected" : "all linear", command(kLinear)));
    items.push_back(menuItem(selected ? "peaks selected" : "all peaks", command(kPeaks)));
    items.push_back(menuItem("-", 0));
    items.push_back(menuItem("distribute all", command(kDistribute)));
    // This condition must agree with the one in the kLineUp branch, which flattens the wave when
    // two or fewer points are selected.
    items.push_back(menuItem(selected > 2 ? "line up selected" : "clear", command(kLineUp)));
    items.push_back(menuItem("-", 0));
    items.push_back(menuItem("copy waveset", command(kCopyWaveset)));
    if (clipboard().filled)
        items.push_back(menuItem("paste waveset", command(kPasteWaveset)));
    return showMenu(this, point, kPlayMenu, items);
}

bool AM_View_Multipoint::showTableMenu(const AM_Point& point)
{
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("blur", command(kBlur)));
    items.push_back(menuItem("sharpen", command(kSharpen)));
    items.push_back(menuItem("maximize", command(kMaximize)));
    items.push_back(menuItem("-", 0));
    items.push_back(menuItem("copy waveset", command(kCopyWaveset)));
    if (clipboard().filled)
        items.push_back(menuItem("Paste waveset", command(kPasteWaveset)));
    return showMenu(this, point, kPlayMenu, items);
}

bool AM_View_Multipoint::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // Index 0 is answered here without a change and without an undo record.
    if (itemIndex == 0)
        return true;
    // An item carries its command in the upper 16 bits, and the low 16 bits must be 5. Other items
    // belong to the base class.
    if (menuId != kPlayMenu || (item & 0xffff) != 5)
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    const int n = curve.count;
    const int base = current * kMaxPoints;
    float* position = curve.position + base;
    float* level = curve.level + base;
    // The branches below all leave the switch by break, so endBlockEdit is reached even when a
    // command finds nothing to do. A return added there would leave the undo records uncommitted.
    beginBlockEdit("Change Parameter");
    switch (item >> 16)
    {
    case kCopyWaveset:
        // The clipboard holds copies: it outlives any editor.
        clipboard().curve = curve;
        clipboard().table = table;
        clipboard().filled = true;
        break;
    case kPasteWaveset:
        if (!clipboard().filled)
            break;
        curve = clipboard().curve;
        table = clipboard().table;
        makeSafe(&curve);
        makeSafe(&table);
        sendCurve();
        sendTable();
        // The flags refer to the points that were just replaced.
        clearSelection();
        refreshAllThumbnails();
        break;
    case kInsertPoint:
        if (n < kMaxPoints)
        {
            insertPoint(menuPosition, menuLevel);
            sendCurve();
            refreshAllThumbnails();
        }
        break;
    case kRemovePoint:
        if (n > kMinPoints)
            removePoint(menuPoint);
        break;
    case kSmooth:
    case kLinear:
    case kPeaks:
        // In segmentOf, 1/3 aims tangents at the neighbouring points, 0 makes straight lines, and
        // -1 aims away from the neighbours and gives sharp peaks.
        setAllWeights((item >> 16) == kSmooth ? kOneThird : ((item >> 16) == kLinear ? 0.0f : -1.0f));
        sendCurve();
        break;
    case kDistribute:
    {
        // Point 0 stays where it is and the others follow at equal steps: four points put 1 to 3
        // at 0.25, 0.5 and 0.75, leaving the same step to the end of the cycle.
        float x = 0.0f;
        const float step = 1.0f / static_cast<float>(n);
        for (int k = 1; k < n; ++k)
        {
            x += step;
            position[k] = x;
        }
        sendCurve();
        break;
    }
    case kLineUp:
        if (selected <= 2)
        {
            for (int k = 1; k < n; ++k)
                level[k] = level[0];
        }
        else
        {
            // First and last selected point; the selected ones between them go onto the line
            // joining them. From level -0.4 at 0.2 to 0.4 at 0.6, a point at 0.3 gets -0.2.
            int a = -1, e = -1;
            for (int j = 0; j < n; ++j)
                if (selection[j])
                {
                    if (a < 0)
                        a = j;
                    e = j;
                }
            if (a < 0)
            {
                AM_STD::debugPrint("damn, havn't found selected start...\n");
                break;
            }
            float dx = position[e] - position[a];
            float dy = level[e] - level[a];
            // Both ends may share a position; a tiny width avoids the division by zero, and the
            // clamp below bounds the result.
            if (dx == 0.0f)
                dx = 1e-9f;
            // When the line starts at point 0 its slope is set to zero, so the other selected
            // points take the level of point 0.
            if (a == 0)
            {
                dx = 1.0f;
                dy = 0.0f;
            }
            for (int j = a + 1; j < n; ++j)
                if (selection[j])
                    level[j] = bounded(level[a] + (position[j] - position[a]) * dy / dx, -1.0f, 1.0f);
        }
        sendCurve();
        break;
    case kBlur:
        filterWave(table.value + current * kSamples, 0.25f, 0.5f);
        sendTable();
        break;
    case kSharpen:
        // These taps add up to 0.6 and would make the wave quieter; filterWave restores the peak.
        filterWave(table.value + current * kSamples, -0.1f, 0.8f);
        sendTable();
        break;
    case kMaximize:
    {
        float* values = table.value + current * kSamples;
        // Starting at 0 keeps the zero line within the range that is stretched.
        float hi = 0.0f, lo = 0.0f;
        for (int s = 0; s < kSamples; ++s)
        {
            hi = std::max(hi, values[s]);
            lo = std::min(lo, values[s]);
        }
        // Centres the range and stretches it to -1..1: with lo = -0.2 and hi = 0.6, the value 0.6
        // becomes 1 and -0.2 becomes -1. A wave of zeros has no range and is left alone.
        if (hi - lo > 0.0f)
            for (int s = 0; s < kSamples; ++s)
                values[s] = (values[s] - (lo + hi) * 0.5f) * 2.0f / (hi - lo);
        sendTable();
        break;
    }
    default:
        break;
    }
    endBlockEdit();
    return true;
}

// ---- the strip's operations -----------------------------------------------------------------------------------

void AM_View_Multipoint::selectWave(int wave)
{
    if (wave < 0 || wave >= kWaves)
        return;
    // Set before the value is sent: if it comes back through setParameterValue, the wave is
    // already current and the strip is not called again.
    current = wave;
    if (AM_ControlPort* record = getPort(kSelectPort); record && record->parameter)
    {
        // Adds the parameter's minimum, which setParameterValue subtracts on the way in.
        const float value = static_cast<float>(wave) + record->parameter->minValue;
        setValueFromUser(kSelectPort, &value);
    }
    invalidate();
}

void AM_View_Multipoint::moveWave(int from, int to)
{
    if (from < 0 || from >= kWaves || to < 0 || to >= kWaves)
        return;
    if (mode == kTable)
    {
        moveSlots(table.value, kSamples, from, to);
    }
    else
    {
        // The four arrays describe the same points and have to move together, or levels and
        // weights would end up on other waves' positions.
        for (float* array : {curve.position, curve.level, curve.inWeight, curve.outWeight})
            moveSlots(array, kMaxPoints, from, to);
    }
    sendModeBlock();
}

void AM_View_Multipoint::copyWave(int from, int to)
{
    // Equal indices are refused too; there is nothing to copy, and memcpy must not be given
    // overlapping memory.
    if (from < 0 || from >= kWaves || to < 0 || to >= kWaves || from == to)
        return;
    if (mode == kTable)
    {
        std::memcpy(table.value + to * kSamples, table.value + from * kSamples, sizeof(float) * kSamples);
    }
    else
    {
        for (float* array : {curve.position, curve.level, curve.inWeight, curve.outWeight})
            std::memcpy(array + to * kMaxPoints, array + from * kMaxPoints, sizeof(float) * kMaxPoints);
    }
    sendModeBlock();
}

// The two waves may be given in either order and remain unchanged; without a wave between them
// nothing is sent.
void AM_View_Multipoint::morphWaves(int a, int b)
{
    if (a < 0 || a >= kWaves || b < 0 || b >= kWaves)
        return;
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    if (hi - lo <= 1)
        return;
    if (mode == kTable)
    {
        blendSlots(table.value, kSamples, lo, hi);
    }
    else
    {
        for (float* array : {curve.position, curve.level, curve.inWeight, curve.outWeight})
            blendSlots(array, kMaxPoints, lo, hi);
    }
    sendModeBlock();
}

void AM_View_Multipoint::setClient(AM_View_MultiOrder* newStrip)
{
    // One strip at a time: a strip replaced by another forgets this editor.
    if (strip && strip != newStrip)
        strip->clientGone(this);
    // A null strip simply detaches. A new one is told the current wave at once, so that both agree
    // from the start.
    strip = newStrip;
    if (strip)
        strip->setCurrentWave(current);
}

// Fills the shared buffer with one cycle, positive values upwards in both modes. An index out of
// range leaves it at zero.
void AM_View_Multipoint::renderWave(int wave)
{
    float* buffer = thumbnailBuffer();
    std::fill(buffer, buffer + kThumbnailSamples, 0.0f);
    if (wave < 0 || wave >= kWaves)
        return;
    if (mode == kTable)
    {
        for (int s = 0; s < kThumbnailSamples; ++s)
        {
            const int i = truncToInt(static_cast<float>(s) / 256.0f * 127.0f);
            buffer[s] = i < kSamples ? table.value[wave * kSamples + i] : 0.0f;
        }
        return;
    }
    const WaveView view = viewOf(curve, wave, mode);
    const int n = view.count;
    for (int j = 0; j < n; ++j)
    {
        // The first segment starts at sample 0 and the last runs to the end whatever the positions
        // say, so the cycle has no gap at either side. Points at 0.25 and 0.5 give samples 64 to
        // 127.
        const int start = j == 0 ? 0 : std::clamp(truncToInt(256.0f * view.position[j]), 0, kThumbnailSamples);
        const int end = j == n - 1 ? kThumbnailSamples
                                   : std::clamp(truncToInt(256.0f * view.position[j + 1]), 0, kThumbnailSamples);
        // Points closer than one sample have no samples between them; skipping them also avoids a
        // division by zero for the step.
        if (end <= start)
            continue;
        const Segment s = segmentOf(view, j, j + 1, Ends::Rendered);
        const float step = 1.0f / static_cast<float>(end - start);
        float t = 0.0f;
        // Point levels grow downwards on screen, so the sign is turned to match the table.
        for (int i = start; i < end; ++i, t += step)
            buffer[i] = -s.at(t);
    }
}

// Reduces the cycle to count values, taking from each bucket the value of largest magnitude with
// its sign, so narrow peaks survive. With 256 samples and a count of 100, the first buckets cover
// samples 0 to 1, 2 to 4 and 5 to 6. The result occupies the start of the shared buffer and is
// overwritten by the next render.
const float* AM_View_Multipoint::getWaveThumbnail(int wave, int count)
{
    renderWave(wave);
    float* buffer = thumbnailBuffer();
    count = std::clamp(count, 1, kThumbnailSamples);
    const float share = static_cast<float>(kThumbnailSamples) / static_cast<float>(count);
    float sum = 0.0f;
    int from = 0;
    for (int i = 0; i < count; ++i)
    {
        sum += share;
        const int to = std::min(truncToInt(sum), kThumbnailSamples);
        float largest = 0.0f;
        for (int s = from; s < to; ++s)
            if (std::fabs(buffer[s]) > std::fabs(largest))
                largest = buffer[s];
        buffer[i] = largest; // bucket i starts at or after i: nothing still to be read is overwritten
        from = std::max(from, to);
    }
    return buffer;
}

// ---- drawing --------------------------------------------------------------------------------------------------

namespace
{
// The segment from point j of the wave drawn as pieces line pieces from its first pixel.
void strokeSegment(AM_Context* context, const AM_Rect& plot, const WaveView& view, int j, int pieces)
{
    const Segment s = segmentOf(view, j, j + 1, Ends::Drawn);
    float line[2 * 26];
    // The array holds 26 points, enough for 25 pieces; this clamp keeps the loop inside it and the
    // divisor above zero.
    pieces = std::clamp(pieces, 1, 25);
    for (int k = 0; k <= pieces; ++k)
    {
        const float t = static_cast<float>(k) / static_cast<float>(pieces);
        line[2 * k] = plot.x + 0.5f + plot.width * (s.x0 + (s.x1 - s.x0) * t);
        line[2 * k + 1] = plot.y + (s.at(t) + 1.0f) * plot.height * 0.5f;
    }
    context->strokePolyline(line, pieces + 1, 1.0f, false);
}
} // namespace

// The blended wave sits in slot 0 of the scratch block. The caller has already set the paint.
void AM_View_Multipoint::drawMorphSegment(AM_Context* context, int j, const AM_WaveCurveBlock& blend)
{
    strokeSegment(context, plotRect(), viewOf(blend, 0, mode), j, 10);
}

void AM_View_Multipoint::drawSegment(AM_Context* context, int j)
{
    const WaveView view = viewOf(curve, current, mode);
    const AM_Rect p = plotRect();
    const float x1 = j + 1 < view.count ? view.position[j + 1] : 1.0f;
    const float width = p.width * (x1 - view.position[j]);
    // Wide segments get more pieces to stay smooth and narrow ones fewer. A segment without width
    // is a vertical jump, for which one piece is enough.
    int pieces = 10;
    if (width > 80.0f)
        pieces = 25;
    else if (width == 0.0f)
        pieces = 1;
    else if (width < 10.0f)
        pieces = 8;
    strokeSegment(context, p, view, j, pieces);
}

void AM_View_Multipoint::drawPoint(AM_Context* context, int j)
{
    const AM_Rect p = plotRect();
    const int n = curve.count;
    const int i = j >= n ? 0 : j;
    const int base = current * kMaxPoints;
    const float position = j >= n ? 1.0f : curve.position[base + i];
    // The end handle of a one-shot wave is drawn at +1, where Ends::Drawn lets the curve finish;
    // otherwise it has the level of point 0.
    const float level = j >= n && mode == kOneShot ? 1.0f : curve.level[base + i];
    const float px = p.x + 0.5f + p.width * position;
    const float py = p.y + (level + 1.0f) * p.height * 0.5f;
    AM_Colour* colour = getColour(selection[i] ? kSelectDot : kDot);
    if (!colour)
        return;
    context->setPaint(colour);
    context->fillRect(AM_Rect{px - 2.0f, py - 2.0f, 5.0f, 5.0f});
}

// Paints from back to front: background, border, graphic, title, morph curve, current curve,
// points and rubber band. A colour that is not set leaves out its layer. The clip pushed here must
// be popped at the end, so no path may return early.
void AM_View_Multipoint::draw(AM_Context* context)
{
    const AM_Rect& b = bounds;
    context->pushClip();
    context->clipTo(b);
    plot = plotRect();
    if (AM_Colour* background = getColour(kBackground))
    {
        context->setPaint(background);
        context->fillRect(b);
    }
    if (AM_Colour* border = getColour(kBorder))
    {
        context->setPaint(border);
        context->frameRect(AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f});
    }
    if (AM_Graphic* graphic = getGraphic(0))
        graphic->drawPlain(context, b, 1.0f);
    if (AM_Colour* text = getColour(kText))
    {
        char title[16];
        AM_STD::sprintv(title, sizeof title, "Wave %d", current + 1);
        context->setPaint(text);
        context->setFontSize(32.0f);
        context->drawText(title, plot, 1, 2);
    }

    // wavePosition may reach 16. The index then stays at 15 and the fraction becomes 1, which
    // shows the full blend.
    const int u = std::clamp(truncToInt(wavePosition), 0, kWaves - 1);
    const float f = std::clamp(wavePosition - static_cast<float>(u), 0.0f, 1.0f);
    const int n = curve.count;
    if (mode != kTable)
    {
        if (AM_Colour* morph = getColour(kMorphCurve))
        {
            // Every stored quantity of waves u and u + 1 blended, wave 15 toward wave 0; the blend is wave 0 of
            // a scratch block.
            auto blend = std::make_unique<AM_WaveCurveBlock>();
            const int v = (u + 1) % kWaves;
            // Sources and targets are paired by index, so both lists must keep the same order.
            const float* sources[4] = {curve.position, curve.level, curve.inWeight, curve.outWeight};
            float* targets[4] = {blend->position, blend->level, blend->inWeight, blend->outWeight};
            for (int a = 0; a < 4; ++a)
                for (int i = 0; i < kMaxPoints; ++i)
                {
                    const float q0 = sources[a][u * kMaxPoints + i];
                    targets[a][i] = q0 + (sources[a][v * kMaxPoints + i] - q0) * f;
                }
            blend->count = curve.count;
            context->setPaint(morph);
            for (int j = 0; j < n; ++j)
                drawMorphSegment(context, j, *blend);
        }
        if (AM_Colour* line = getColour(kLine))
        {
            context->setPaint(line);
            for (int j = 0; j < n; ++j)
                drawSegment(context, j);
        }
        // Runs one past the last point in order to draw the end handle as well.
        for (int j = 0; j <= n; ++j)
            drawPoint(context, j);
    }
    else
    {
        // Unlike the point curves, the last table does not wrap to wave 0 but blends with itself
        // and stays unchanged.
        const int u1 = u == kWaves - 1 ? u : u + 1;
        const float middle = plot.y + plot.height * 0.5f;
        if (AM_Colour* morph = getColour(kMorphCurve))
        {
            float line[2 * kSamples];
            for (int s = 0; s < kSamples; ++s)
            {
                const float a = table.value[u * kSamples + s];
                const float v = a + (table.value[u1 * kSamples + s] - a) * f;
                // The factor is 1/127, which puts sample 127 on the right edge of the plot.
                line[2 * s] = plot.x + 0.5f + static_cast<float>(s) * plot.width * 0.007874016f;
                line[2 * s + 1] = middle + 0.5f - v * plot.height * 0.5f;
            }
            context->setPaint(morph);
            context->strokePolyline(line, kSamples, 1.0f, false);
        }
        if (AM_Colour* stems = getColour(kLine))
        {
            context->setPaint(stems);
            for (int s = 0; s < kSamples; ++s)
            {
                const float x = plot.x + 0.5f + static_cast<float>(s) * plot.width * 0.007874016f;
                const float v = table.value[u * kSamples + s];
                // A stem runs from the zero line in the middle to the sample's level, upwards for
                // positive values.
                context->drawLine(x, middle, x, middle - v * plot.height * 0.5f, 1.0f);
            }
        }
    }
    if (rubberBand)
        if (AM_Colour* band = getColour(kSelectDot))
        {
            context->setPaint(band);
            // Outside a rubber band the same rectangle holds the pointer's limits for a drag, so
            // it may be drawn only while the band is active.
            context->frameRect(area);
        }
    context->popClip();
}
